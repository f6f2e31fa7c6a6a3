// Internals shared by the units of the connection layer (nxNetwork.cpp: the connection's
// state and operations; nxNetwork_send.cpp: the sends; nxNetwork_threads.cpp: the threads):
// the link that ties a connection to its threads, an accepted client's socket with its send
// queue, and small helpers. Nothing here is for the owners of a connection.
#pragma once

#include "core/nxNetwork.h"
#include "core/nxNetwork_sendqueue.h"

#include <condition_variable>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

namespace nxnet {

// The tie between a connection and its threads. A thread reaches the connection only between
// Enter and Leave; the connection's destructor detaches the link and waits until no other
// thread is inside, so no callback runs once it returns.
class TConnLink {
public:
    explicit TConnLink(TConnection *c) : m_conn(c) {}

    TConnection *Enter()
    {
        std::lock_guard<std::mutex> lk(m_mtx);
        if (!m_conn)
            return nullptr;
        const auto id = std::this_thread::get_id();
        ++m_total;
        for (auto &e : m_inside) {
            if (e.first == id) {
                ++e.second;
                return m_conn;
            }
        }
        m_inside.emplace_back(id, 1);
        return m_conn;
    }

    void Leave()
    {
        std::lock_guard<std::mutex> lk(m_mtx);
        const auto id = std::this_thread::get_id();
        for (size_t i = 0; i < m_inside.size(); ++i) {
            if (m_inside[i].first == id) {
                if (--m_inside[i].second == 0) {
                    m_inside[i] = m_inside.back();
                    m_inside.pop_back();
                }
                break;
            }
        }
        --m_total;
        if (m_draining)
            m_cv.notify_all();
    }

    void DetachAndDrain()
    {
        std::unique_lock<std::mutex> lk(m_mtx);
        m_conn = nullptr;
        m_draining = true;
        const bool gui = TThread::IsGuiThread();
        const auto id = std::this_thread::get_id();
        for (;;) {
            int mine = 0;
            for (const auto &e : m_inside)
                if (e.first == id)
                    mine = e.second;
            if (m_total - mine <= 0)
                break;
            if (gui) {
                // A callback may be waiting for the GUI thread.
                lk.unlock();
                TThread::CheckSynchronize();
                lk.lock();
                m_cv.wait_for(lk, std::chrono::milliseconds(5));
            } else {
                m_cv.wait(lk);
            }
        }
    }

    // Sends that run without the slot lock mark the socket they use; a socket is freed only
    // once no send uses it (a close has woken them by then).
    void SendBegin(const TBlockSocket *s)
    {
        std::lock_guard<std::mutex> lk(m_sendMtx);
        ++m_sending[s];
    }
    void SendEnd(const TBlockSocket *s)
    {
        std::lock_guard<std::mutex> lk(m_sendMtx);
        if (--m_sending[s] <= 0)
            m_sending.erase(s);
        m_sendCv.notify_all();
    }
    void WaitNoSend(const TBlockSocket *s)
    {
        std::unique_lock<std::mutex> lk(m_sendMtx);
        m_sendCv.wait(lk, [&] { return m_sending.find(s) == m_sending.end(); });
    }

private:
    std::mutex m_sendMtx;
    std::condition_variable m_sendCv;
    std::unordered_map<const TBlockSocket *, int> m_sending;
    std::mutex m_mtx;
    std::condition_variable m_cv;
    TConnection *m_conn;
    std::vector<std::pair<std::thread::id, int>> m_inside;
    int m_total = 0;
    bool m_draining = false;
};

// The socket of one accepted client and its send queue (whose WriteMutex keeps the blocking
// sends and the queue's writes apart). Shared between the client's thread and the sends in
// progress, so a send that runs without the slot lock never reaches a freed socket.
struct TClientSocket {
    TTCPBlockSocket Socket;
    TSendQueue Queue;
};

class TConnGuard {
public:
    explicit TConnGuard(const std::shared_ptr<TConnLink> &l) : m_link(l.get()), m_conn(l->Enter()) {}
    ~TConnGuard()
    {
        if (m_conn)
            m_link->Leave();
    }
    TConnGuard(const TConnGuard &) = delete;
    TConnGuard &operator=(const TConnGuard &) = delete;
    explicit operator bool() const { return m_conn != nullptr; }
    TConnection *operator->() const { return m_conn; }
    TConnection *get() const { return m_conn; }

private:
    TConnLink *m_link;
    TConnection *m_conn;
};

// The address as the callbacks give it.
inline qint32 AddrNum(const TSinAddr &a)
{
    return static_cast<qint32>(a.Addr);
}

// Connection threads that have not yet ended (ConnectionThreadCount).
extern std::atomic<qint32> g_threadCount;

// A send that succeeded clears the code reported last, also for a ceError handler of c that
// sent it.
void ClearReportedCode(const TConnection *c);

} // namespace nxnet
