// A list shared between threads: LockList() hands out the list under the lock, UnlockList()
// gives it back. TThreadList<T>::Guard does both for one scope.
#pragma once

#include <QList>
#include <mutex>

template <typename T>
class TThreadList {
public:
    QList<T> *LockList()
    {
        m_mutex.lock();
        return &m_list;
    }
    void UnlockList() { m_mutex.unlock(); }

    void Add(const T &item)
    {
        std::lock_guard<std::recursive_mutex> lk(m_mutex);
        m_list.append(item);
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
};
