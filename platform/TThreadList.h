// A list shared between threads: LockList() hands out the list under the lock, UnlockList()
// gives it back. TThreadList<T>::Guard does both for one scope.
//
// A consumer may wait for work instead of polling: WaitNotEmpty(ms) returns as soon as the
// list holds an item, when Wake() is called, or after ms milliseconds. Every way of filling
// the list wakes it, so producers need nothing of their own: Add(), and every release of the
// lock (UnlockList(), the end of a Guard) that leaves items in the list while someone waits.
// A release that leaves the list empty, and a list nobody waits on, cost no notification. The
// owner of a waiting thread ends it with its terminate flag first, then Wake(); the thread
// sees the flag when the wait returns. A thread that holds the list's lock must not wait on it
// (the lock is recursive: a wait would keep the outer hold and the producers would stall).
#pragma once

#include <QList>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

template <typename T>
class TThreadList {
public:
    QList<T> *LockList()
    {
        m_mutex.lock();
        return &m_list;
    }
    void UnlockList()
    {
        const bool wake = m_waiters.load(std::memory_order_relaxed) > 0 && !m_list.isEmpty();
        m_mutex.unlock();
        if (wake)
            m_cv.notify_all();
    }

    void Add(const T &item)
    {
        bool wake = false;
        {
            std::lock_guard<std::recursive_mutex> lk(m_mutex);
            m_list.append(item);
            wake = m_waiters.load(std::memory_order_relaxed) > 0;
        }
        if (wake)
            m_cv.notify_all();
    }
    void Remove(const T &item)
    {
        std::lock_guard<std::recursive_mutex> lk(m_mutex);
        m_list.removeOne(item);
    }
    void Clear()
    {
        std::lock_guard<std::recursive_mutex> lk(m_mutex);
        m_list.clear();
    }
    // Hands every item to freeItem under the lock, in order, then empties the list. The
    // owners' free-all routines of pointer lists go through here.
    template <typename F>
    void FreeAll(F freeItem)
    {
        std::lock_guard<std::recursive_mutex> lk(m_mutex);
        for (const T &item : m_list)
            freeItem(item);
        m_list.clear();
    }
    qsizetype Count()
    {
        std::lock_guard<std::recursive_mutex> lk(m_mutex);
        return m_list.size();
    }

    // Waits at most ms milliseconds (0: only looks) until the list holds an item or Wake() is
    // called. True when the list holds an item on return. Never while holding the list's lock.
    bool WaitNotEmpty(int ms)
    {
        std::unique_lock<std::recursive_mutex> lk(m_mutex);
        if (!m_list.isEmpty() || ms <= 0)
            return !m_list.isEmpty();
        const quint64 woken = m_wakes;
        m_waiters.fetch_add(1, std::memory_order_relaxed);
        m_cv.wait_for(lk, std::chrono::milliseconds(ms), [&] { return !m_list.isEmpty() || m_wakes != woken; });
        m_waiters.fetch_sub(1, std::memory_order_relaxed);
        return !m_list.isEmpty();
    }
    // Ends every wait now (WaitNotEmpty returns whether items wait).
    void Wake()
    {
        {
            std::lock_guard<std::recursive_mutex> lk(m_mutex);
            ++m_wakes;
        }
        m_cv.notify_all();
    }

    class Guard {
    public:
        explicit Guard(TThreadList &l) : m_owner(l), m_list(l.LockList()) {}
        ~Guard() { m_owner.UnlockList(); }
        Guard(const Guard &) = delete;
        Guard &operator=(const Guard &) = delete;
        QList<T> *operator->() const { return m_list; }
        QList<T> &operator*() const { return *m_list; }
        QList<T> *list() const { return m_list; }

    private:
        TThreadList &m_owner;
        QList<T> *m_list;
    };

private:
    std::recursive_mutex m_mutex;
    QList<T> m_list;
    // The wait: waiters are counted under the lock, so a producer that sees none under the
    // lock has nobody to notify; m_wakes counts the Wake() calls.
    std::condition_variable_any m_cv;
    std::atomic<int> m_waiters{0};
    quint64 m_wakes = 0;
};
