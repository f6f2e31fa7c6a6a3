// The HTTP server's listener and its pool (see server/http.h for the whole design): the
// listening socket, the pool threads that wait on it in their own epoll sets and serve the
// connections they accept, the listener's poll loop over the connections whose heads are not
// complete yet, the hand-overs between them, and the shared state (THttpDaemonState: the open
// connections' sockets and deadlines, the counts for the window, the upload reservations).
//
// Threads and ownership: TTCPHttpDaemon runs on its own thread and owns the pool threads; a
// connection's entry (THttpThreadListEntry) is owned by the thread that holds it at the time
// (a pool thread, the listener's waiting list, the pool's work queue or the listener's inbox),
// and the daemon's thread list only points at it. THttpDaemonState is shared with the server
// object and locks each of its parts on its own.
#include "server/http.h"

#include "platform/BlockSocket.h"

#include <cerrno>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

void THttpDaemonState::CloseListener()
{
    std::lock_guard<std::mutex> g(SockLock);
    if (Sock)
        Sock->CloseSocket();
    Sock.reset();
}

void THttpDaemonState::AddConnection(int fd)
{
    std::lock_guard<std::mutex> g(m_connLock);
    m_connections.insert_or_assign(fd, qint64(0));
    if (m_closing)
        ::shutdown(fd, SHUT_RDWR);
}

void THttpDaemonState::CloseConnection(int fd)
{
    {
        std::lock_guard<std::mutex> g(m_connLock);
        m_connections.erase(fd);
    }
    // Off the list, nothing shuts the number down any more: it is closed outside the lock (a
    // close takes a while), and a number the kernel hands out again is listed anew.
    ::close(fd);
}

void THttpDaemonState::ShutdownConnections()
{
    std::lock_guard<std::mutex> g(m_connLock);
    m_closing = true;
    for (const auto &l : m_connections)
        ::shutdown(l.first, SHUT_RDWR);
}

void THttpDaemonState::SetDeadline(int fd, qint64 deadlineMs)
{
    std::lock_guard<std::mutex> g(m_connLock);
    if (const auto it = m_connections.find(fd); it != m_connections.end())
        it->second = deadlineMs;
}

void THttpDaemonState::AddCounts(const THttpCounts &c, HWND window)
{
    if (c.Empty())
        return;
    m_requests += c.Requests;
    m_requestBytes += c.RequestBytes;
    m_responses += c.Responses;
    m_responseBytes += c.ResponseBytes;
    m_errors += c.Errors;
    m_sendErrors += c.SendErrors;
    // The additions come first: a window that let the next notice go (TakeCounts) before this
    // exchange takes them with the notice posted here, one that did not with the one on its way.
    if (window && !m_countsNoticed.exchange(true))
        PostMessage(window, WM_HTTP_NOTIFY, WPARAM(hncCounts), 0);
}

THttpCounts THttpDaemonState::TakeCounts()
{
    m_countsNoticed.store(false);
    THttpCounts c;
    c.Requests = m_requests.exchange(0);
    c.RequestBytes = m_requestBytes.exchange(0);
    c.Responses = m_responses.exchange(0);
    c.ResponseBytes = m_responseBytes.exchange(0);
    c.Errors = m_errors.exchange(0);
    c.SendErrors = m_sendErrors.exchange(0);
    return c;
}

void THttpDaemonState::ExpireDeadlines(qint64 nowMs)
{
    std::lock_guard<std::mutex> g(m_connLock);
    for (auto &l : m_connections)
        if (l.second > 0 && nowMs >= l.second) {
            ::shutdown(l.first, SHUT_RDWR);
            l.second = 0;
        }
}

// ---- pool threads ---------------------------------------------------------------------------

TTCPHttpDaemon::TEventFd::TEventFd() : Fd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

TTCPHttpDaemon::TEventFd::~TEventFd()
{
    if (Fd >= 0)
        ::close(Fd);
}

void TTCPHttpDaemon::TEventFd::Signal() const
{
    const eventfd_t one = 1;
    ssize_t n;
    do {
        n = ::write(Fd, &one, sizeof one);
    } while (n < 0 && errno == EINTR);
}

void TTCPHttpDaemon::TEventFd::Clear() const
{
    eventfd_t v;
    ssize_t n;
    do {
        n = ::read(Fd, &v, sizeof v);
    } while (n < 0 && errno == EINTR);
}

class THttpPoolThread : public TThread {
public:
    explicit THttpPoolThread(TTCPHttpDaemon *owner) : TThread(true), m_owner(owner) {}

protected:
    void Execute() override { m_owner->poolLoop(); }

private:
    TTCPHttpDaemon *m_owner;
};

bool TTCPHttpDaemon::addPoolThread(bool onlyWhenNoneWaits)
{
    std::lock_guard<std::mutex> g(m_poolLock);
    if (m_poolStop.load() || m_poolLive >= MaxHttpThreads)
        return true;
    if (onlyWhenNoneWaits && m_idle.load() + m_starting.load() > 0)
        return true;
    auto t = std::make_unique<THttpPoolThread>(this);
    ++m_starting;
    if (!t->Start()) {
        --m_starting;
        return false;
    }
    m_pool.push_back(std::move(t));
    ++m_poolLive;
    return true;
}

void TTCPHttpDaemon::keepOneWaiting()
{
    // A thread made just now counts as waiting already.
    if (m_idle.load() + m_starting.load() > 0)
        return;
    if (!addPoolThread(true)) {
        m_cb->Log(QStringLiteral("HTTP-Thread  general error"), lvError);
        m_state->ThreadError.store(true);
    }
}

void TTCPHttpDaemon::postCount(int count)
{
    const qint64 now = HttpMonotonicMs();
    qint64 next = m_nextCountPostMs.load(std::memory_order_relaxed);
    if (now < next || !m_nextCountPostMs.compare_exchange_strong(next, now + HttpThreadsPostMs))
        return;
    if (m_postedCount.exchange(count) != count)
        post(hncThreads, count);
}

void TTCPHttpDaemon::serveEntry(POwnedEntry e)
{
    try {
        e->Thread->Execute();
    } catch (...) {
        m_cb->Log(QStringLiteral("HTTP connection general error"), lvError);
    }
    finishEntry(std::move(e));
}

bool TTCPHttpDaemon::acceptOne()
{
    const int listenFd = m_listenFd.load();
    if (listenFd < 0)
        return false;
    int handle;
    do {
        handle = ::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    } while (handle < 0 && (errno == EINTR || errno == ECONNABORTED || errno == EPROTO));
    if (handle < 0) {
        if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
            // Out of handles: the listener lets the connection that waited longest for its
            // head make room; meanwhile this thread does not spin on the waiting connection.
            m_makeRoom.store(true);
            m_inboxEvent.Signal();
            TThread::Sleep(20);
        }
        return false;
    }
    POwnedEntry e = listConnection(handle);
    if (!e)
        return true;
    // The request mostly comes with the connection or right after it: then it is answered here
    // and now. A peer that has sent nothing yet gets a moment before it goes to the listener.
    bool complete = e->Thread->PollHead();
    if (!complete && e->Thread->HeadBytes() == 0 && !m_deferredAccept) {
        pollfd p{e->Thread->Handle(), POLLIN, 0};
        if (::poll(&p, 1, HttpFirstBytesWaitMs) > 0)
            complete = e->Thread->PollHead();
    }
    if (complete) {
        keepOneWaiting();
        // A handed connection that this thread was woken for as well goes to another one.
        if (m_workCount.load() > 0)
            m_workEvent.Signal();
        // Its "created" line goes to the log with the request's lines.
        serveEntry(std::move(e));
    } else {
        // A connection that waits for its request is in the log at once.
        e->Thread->FlushLog();
        handToListener(std::move(e));
    }
    return true;
}

void TTCPHttpDaemon::poolLoop()
{
    // This thread's own waiting set: the listening socket and the work counter wake one waiting
    // pool thread each (EPOLLEXCLUSIVE), the end wakes all.
    const int ep = ::epoll_create1(EPOLL_CLOEXEC);
    struct EpGuard {
        int fd;
        ~EpGuard()
        {
            if (fd >= 0)
                ::close(fd);
        }
    } epGuard{ep};
    bool listening = false;
    if (ep >= 0) {
        epoll_event ev{};
        ev.events = EPOLLIN;
        ev.data.fd = m_stopEvent.Fd;
        ::epoll_ctl(ep, EPOLL_CTL_ADD, m_stopEvent.Fd, &ev);
        ev.events = EPOLLIN | EPOLLEXCLUSIVE;
        ev.data.fd = m_workEvent.Fd;
        ::epoll_ctl(ep, EPOLL_CTL_ADD, m_workEvent.Fd, &ev);
        const int listenFd = m_listenFd.load();
        ev.data.fd = listenFd;
        listening = listenFd >= 0 && ::epoll_ctl(ep, EPOLL_CTL_ADD, listenFd, &ev) == 0;
    }
    --m_starting;
    qint64 idleSince = HttpMonotonicMs();
    // What woke the thread last: a new connection goes first then (another waiting thread is
    // woken for the work in its place); otherwise the handed connections go first.
    bool wokeForConnection = false;
    for (;;) {
        if (m_poolStop.load())
            return;
        if (wokeForConnection) {
            wokeForConnection = false;
            if (listening && acceptOne()) {
                idleSince = HttpMonotonicMs();
                continue;
            }
        }
        POwnedEntry work;
        if (m_workCount.load() > 0) {
            std::lock_guard<std::mutex> g(m_poolLock);
            if (!m_work.empty()) {
                work = std::move(m_work.front());
                m_work.pop_front();
                m_workCount.store(int(m_work.size()));
            }
            // The counter stays readable only while connections wait in m_work.
            if (m_work.empty())
                m_workEvent.Clear();
        }
        if (work) {
            serveEntry(std::move(work));
            idleSince = HttpMonotonicMs();
            continue;
        }
        if (listening && acceptOne()) {
            idleSince = HttpMonotonicMs();
            continue;
        }
        // Nothing to do: wait for a connection, work or the end.
        ++m_idle;
        const qint64 left = idleSince + HttpPoolIdleMs - HttpMonotonicMs();
        epoll_event evs[4];
        int n = 0;
        if (ep >= 0) {
            n = ::epoll_wait(ep, evs, 4, int(qBound(qint64(0), left, qint64(HttpPoolIdleMs))));
        } else {
            // Without a waiting set of its own the thread looks again every few milliseconds.
            TThread::Sleep(5);
            n = 1;
        }
        --m_idle;
        if (m_poolStop.load())
            return;
        if (n == 0 && HttpMonotonicMs() - idleSince >= HttpPoolIdleMs) {
            std::lock_guard<std::mutex> g(m_poolLock);
            if (m_poolLive > HttpPoolKeep) {
                --m_poolLive; // the listener's next pass frees this thread
                return;
            }
            idleSince = HttpMonotonicMs();
        }
        for (int i = 0; i < n && ep >= 0; ++i) {
            if (evs[i].data.fd != m_listenFd.load())
                continue;
            if (evs[i].events & (EPOLLERR | EPOLLHUP)) {
                // The listening socket was closed: only handed connections come from now on.
                ::epoll_ctl(ep, EPOLL_CTL_DEL, evs[i].data.fd, nullptr);
                listening = false;
            } else {
                wokeForConnection = true;
            }
        }
    }
}

void TTCPHttpDaemon::handOver(POwnedEntry e)
{
    bool more;
    {
        std::lock_guard<std::mutex> g(m_poolLock);
        m_work.push_back(std::move(e));
        m_workCount.store(int(m_work.size()));
        m_workEvent.Signal();
        more = qsizetype(m_work.size()) > m_idle.load() + m_starting.load();
    }
    // Nobody is left waiting for the next connection: one more thread, within the cap.
    if (more && !addPoolThread()) {
        m_cb->Log(QStringLiteral("HTTP-Thread  general error"), lvError);
        m_state->ThreadError.store(true);
    }
}

void TTCPHttpDaemon::handToListener(POwnedEntry e)
{
    {
        std::lock_guard<std::mutex> g(m_inboxLock);
        m_inbox.push_back(std::move(e));
    }
    m_inboxEvent.Signal();
}

void TTCPHttpDaemon::makeRoomForHead(std::vector<POwnedEntry> &waiting)
{
    if (qsizetype(waiting.size()) < HttpMaxWaitingHeads)
        return;
    m_cb->Log(QStringLiteral("HTTP connection closed: %1 connections wait for their request").arg(HttpMaxWaitingHeads),
              lvWarn);
    finishEntry(std::move(waiting.front()));
    waiting.erase(waiting.begin());
}

void TTCPHttpDaemon::takeInbox(std::vector<POwnedEntry> &waiting)
{
    std::vector<POwnedEntry> in;
    {
        std::lock_guard<std::mutex> g(m_inboxLock);
        in.swap(m_inbox);
    }
    for (POwnedEntry &e : in) {
        makeRoomForHead(waiting);
        waiting.push_back(std::move(e));
    }
}

void TTCPHttpDaemon::finishEntry(POwnedEntry e)
{
    if (!e)
        return;
    int count;
    {
        TThreadList<PHttpThreadListEntry>::Guard l(m_threads);
        l->removeOne(e.get());
        count = int(l->size());
        m_state->ActiveThreads.store(count);
    }
    // The line goes with the connection's last ones, all handed over at once; then the
    // connection is closed at once rather than at the listener's next pass.
    e->Thread->KeepLine(QStringLiteral("HTTP thread finished idx=%1").arg(e->Index), lvInfo);
    e->Thread->FlushLog();
    e->Thread->Close();
    e.reset();
}

TTCPHttpDaemon::POwnedEntry TTCPHttpDaemon::listConnection(int handle)
{
    POwnedEntry e;
    try {
        m_state->AddConnection(handle);
        e = std::make_unique<THttpThreadListEntry>();
        e->Thread = std::make_unique<TTCPHttpThrd>(handle, m_config, m_cb, m_state);
        handle = -1; // the connection's now
        e->Start = HttpLocalNow();
        e->Index = NextThreadIndex();
        int count;
        {
            TThreadList<PHttpThreadListEntry>::Guard l(m_threads);
            l->append(e.get());
            count = int(l->size());
            m_state->ActiveThreads.store(count);
        }
        postCount(count);
        // Kept with the connection's lines: handed over with its request's when it is served at
        // once, else as soon as it waits (see acceptOne and acceptConnections).
        e->Thread->KeepLine(QStringLiteral("HTTP thread created idx=%1").arg(e->Index), lvInfo);
        return e;
    } catch (...) {
        m_cb->Log(QStringLiteral("HTTP-Thread  general error"), lvError);
        m_state->ThreadError.store(true);
        if (e) {
            TThreadList<PHttpThreadListEntry>::Guard l(m_threads);
            l->removeOne(e.get());
        }
        e.reset(); // a handler made closes its handle
        if (handle >= 0)
            m_state->CloseConnection(handle);
    }
    return nullptr;
}

void TTCPHttpDaemon::acceptConnections(int listenFd, std::vector<POwnedEntry> &waiting)
{
    for (int n = 0; n < 64 && !Terminated(); ++n) {
        int handle = ::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (handle < 0) {
            if (errno == EINTR)
                continue;
            if ((errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) && !waiting.empty()) {
                // Out of handles: the connection that waited longest for its head makes room.
                m_cb->Log(QStringLiteral("HTTP connection closed: no handle left for a new one"), lvWarn);
                finishEntry(std::move(waiting.front()));
                waiting.erase(waiting.begin());
                continue;
            }
            if (errno != EAGAIN && errno != EWOULDBLOCK && errno != ECONNABORTED && errno != EPROTO)
                TThread::Sleep(20);
            return;
        }
        makeRoomForHead(waiting);
        POwnedEntry e = listConnection(handle);
        if (!e)
            continue;
        e->Thread->FlushLog();
        // The request often came with the connection already.
        if (e->Thread->PollHead())
            handOver(std::move(e));
        else
            waiting.push_back(std::move(e));
    }
}

void TTCPHttpDaemon::stopPool()
{
    {
        std::lock_guard<std::mutex> g(m_poolLock);
        m_poolStop.store(true);
    }
    m_stopEvent.Signal();
    std::vector<std::unique_ptr<THttpPoolThread>> pool;
    std::deque<POwnedEntry> work;
    {
        std::lock_guard<std::mutex> g(m_poolLock);
        pool.swap(m_pool);
        m_poolLive = 0;
    }
    // A pool thread serving a connection serves it to its end (a connection whose socket the
    // close shut down ends at once); freeing waits for that.
    pool.clear();
    {
        std::lock_guard<std::mutex> g(m_poolLock);
        work.swap(m_work);
        m_workCount.store(0);
    }
    for (POwnedEntry &e : work)
        finishEntry(std::move(e));
    // Connections a pool thread handed to the listener after its last pass.
    std::vector<POwnedEntry> in;
    {
        std::lock_guard<std::mutex> g(m_inboxLock);
        in.swap(m_inbox);
    }
    for (POwnedEntry &e : in)
        finishEntry(std::move(e));
}

int TTCPHttpDaemon::PoolThreads()
{
    std::lock_guard<std::mutex> g(m_poolLock);
    return int(m_pool.size());
}

// ---- listener -------------------------------------------------------------------------------

TTCPHttpDaemon::TTCPHttpDaemon(const THttpDaemonConfig &config, PHttpCallbacks callbacks, PHttpDaemonState state)
    : TThread(true), m_config(std::make_shared<const THttpDaemonConfig>(config)), m_cb(std::move(callbacks)),
      m_state(std::move(state))
{}

TTCPHttpDaemon::~TTCPHttpDaemon()
{
    if (Started() && !FreeOnTerminate()) {
        Terminate();
        WaitFor();
    }
    stopPool();
}

int TTCPHttpDaemon::ActiveThreads()
{
    TThreadList<PHttpThreadListEntry>::Guard l(m_threads);
    return int(l->size());
}

void TTCPHttpDaemon::post(qint32 code, qint64 param)
{
    if (m_config->NotifyWindow)
        PostMessage(m_config->NotifyWindow, WM_HTTP_NOTIFY, WPARAM(code), LPARAM(param));
}

void TTCPHttpDaemon::checkThreads(bool final)
{
    int count;
    {
        TThreadList<PHttpThreadListEntry>::Guard l(m_threads);
        count = int(l->size());
    }
    m_cb->Log(QStringLiteral("HTTP threads= %1").arg(count), final ? lvInfo : lvDebug);
    if (final) {
        // Every connection is served to its end and taken off the list by its pool thread.
        stopPool();
        count = 0;
        m_state->ActiveThreads.store(0);
    } else {
        // Pool threads that ended after idling are reaped here.
        std::vector<std::unique_ptr<THttpPoolThread>> ended;
        {
            std::lock_guard<std::mutex> g(m_poolLock);
            for (auto it = m_pool.begin(); it != m_pool.end();) {
                if ((*it)->Finished()) {
                    ended.push_back(std::move(*it));
                    it = m_pool.erase(it);
                } else {
                    ++it;
                }
            }
        }
        ended.clear();
    }
    // The window hears of the count when it changed, not on every pass.
    if (m_postedCount.exchange(count) != count || final)
        post(hncThreads, count);
}

void TTCPHttpDaemon::Execute()
{
    auto sp = std::make_shared<TTCPBlockSocket>();
    TTCPBlockSocket &sock = *sp;
    {
        std::lock_guard<std::mutex> g(m_state->SockLock);
        m_state->Sock = sp;
    }
    m_sock = sp;
    const QString ip = TSinAddr{m_config->Ip, 0}.IpText();
    int err = sock.Bind(ip, QString::number(m_config->Port));
    if (err == 0)
        err = sock.Listen();
    if (err != 0) {
        m_state->BindError.store(err);
        m_cb->Log(QStringLiteral("HTTP-Thread binding error: %1 (%2)").arg(TBlockSocket::ErrorText(err)).arg(err),
                  lvError);
        m_state->ThreadError.store(true);
        return;
    }
    // The stop's close points the number at the null device, so it stays taken while the
    // socket object lives; the loop then sees the end request within a pass.
    const int listenFd = sock.Socket();
    ::fcntl(listenFd, F_SETFL, ::fcntl(listenFd, F_GETFL) | O_NONBLOCK);
    // A connection comes out of the accept once its first bytes are there, so the pool thread
    // that takes it mostly finds its whole head and answers at once; one whose peer sends
    // nothing comes out about a second after its connect all the same.
    const int deferSec = 1;
    m_deferredAccept = ::setsockopt(listenFd, IPPROTO_TCP, TCP_DEFER_ACCEPT, &deferSec, sizeof deferSec) == 0;
    m_state->BoundPort.store(sock.GetLocalSinPort());
    m_listenFd.store(listenFd);
    m_state->Bound.store(true);
    if (!addPoolThread()) {
        m_cb->Log(QStringLiteral("HTTP-Thread  general error"), lvError);
        m_state->ThreadError.store(true);
    }
    // The connections that wait for their heads, oldest first.
    std::vector<POwnedEntry> waiting;
    std::vector<pollfd> fds;
    qint64 nextCheck = 0;
    while (!Terminated()) {
        const qint64 now = HttpMonotonicMs();
        if (now >= nextCheck) {
            m_cb->Log(QStringLiteral("HTTP check threads"), lvDebug);
            checkThreads(false);
            if (PoolThreads() == 0 && !addPoolThread()) {
                m_cb->Log(QStringLiteral("HTTP-Thread  general error"), lvError);
                m_state->ThreadError.store(true);
            }
            nextCheck = now + 1000;
        }
        m_state->ExpireDeadlines(now);
        // A head whose deadline passed goes to the pool, whose parser reports the time-out.
        qint64 held = 0;
        {
            std::vector<POwnedEntry> still;
            still.reserve(waiting.size());
            for (POwnedEntry &e : waiting) {
                if (now >= e->Thread->HeadDeadline()) {
                    handOver(std::move(e));
                } else {
                    held += e->Thread->HeadBytes();
                    still.push_back(std::move(e));
                }
            }
            waiting.swap(still);
        }
        // Over the budget the heads wait in the kernel's buffers until the pool took some.
        const short want = held < HttpHeadBytesBudget ? short(POLLIN) : short(0);
        // The pool threads accept; the listener only while all of them are busy at the cap.
        bool poolFull;
        {
            std::lock_guard<std::mutex> g(m_poolLock);
            poolFull = m_poolLive >= MaxHttpThreads && m_idle.load() + m_starting.load() == 0;
        }
        constexpr size_t First = 2; // the listening socket and the inbox come first
        fds.clear();
        fds.push_back(pollfd{listenFd, short(poolFull ? POLLIN : 0), 0});
        fds.push_back(pollfd{m_inboxEvent.Fd, POLLIN, 0});
        for (const POwnedEntry &e : waiting)
            fds.push_back(pollfd{e->Thread->Handle(), want, 0});
        int r;
        do {
            r = ::poll(fds.data(), nfds_t(fds.size()), 100);
        } while (r < 0 && errno == EINTR && !Terminated());
        if (r <= 0 || Terminated())
            continue;
        {
            std::vector<POwnedEntry> still;
            still.reserve(waiting.size());
            for (size_t i = 0; i < waiting.size(); ++i) {
                if (fds[i + First].revents != 0 && waiting[i]->Thread->PollHead())
                    handOver(std::move(waiting[i]));
                else
                    still.push_back(std::move(waiting[i]));
            }
            waiting.swap(still);
        }
        if (fds[1].revents != 0) {
            m_inboxEvent.Clear();
            if (m_makeRoom.exchange(false) && !waiting.empty()) {
                // A pool thread found no handle left: the connection that waited longest for
                // its head makes room.
                m_cb->Log(QStringLiteral("HTTP connection closed: no handle left for a new one"), lvWarn);
                finishEntry(std::move(waiting.front()));
                waiting.erase(waiting.begin());
            }
            takeInbox(waiting);
        }
        if (fds[0].revents != 0)
            acceptConnections(listenFd, waiting);
    }
    m_state->CloseListener();
    m_state->ShutdownConnections();
    takeInbox(waiting);
    for (POwnedEntry &e : waiting)
        finishEntry(std::move(e));
    checkThreads(true);
}
