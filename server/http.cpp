#include "server/http.h"
#include "core/localnow.h"

#include "platform/BlockSocket.h"
#include "platform/TlsLayer.h"
#include "core/trafficlog.h"

#include <QDir>
#include <QFileInfo>

#include <cctype>
#include <chrono>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

// ---- callbacks ------------------------------------------------------------------------------

void THttpCallbacks::Log(const QString &text, TLogLevel level)
{
    // Entries above the configured level would only be freed by the receiver: skip them here.
    if (quint32(level) > quint32(LogProps.LogLevel))
        return;
    WaitForLogRoom();
    PLogListEntry e = new TLogListEntry;
    e->Text = text;
    e->Level = level;
    e->Flag = true;
    e->Time = HttpLocalNow();
    {
        std::shared_lock<std::shared_mutex> g(Lock);
        if (On && OnLogNotify) {
            OnLogNotify(Sender, e);
            return;
        }
    }
    FreeLogListEntry(e);
}

void THttpCallbacks::LogLines(QList<TLogListEntry> &lines)
{
    if (lines.isEmpty())
        return;
    WaitForLogRoom();
    QList<TLogListEntry> out;
    out.swap(lines);
    std::shared_lock<std::shared_mutex> g(Lock);
    if (!On)
        return;
    if (OnLogLinesNotify) {
        OnLogLinesNotify(Sender, std::move(out));
        return;
    }
    if (OnLogNotify)
        for (TLogListEntry &l : out)
            OnLogNotify(Sender, new TLogListEntry(std::move(l)));
}

void THttpCallbacks::WaitForLogRoom()
{
    // The owner is asked for a drain well before the lines have to wait, so that it comes
    // while there is room still (the hook asks once until the drain ran).
    if (LogQueueStatusCount() >= HttpLogDrainMark && OnLogQueueFull && On.load(std::memory_order_relaxed))
        OnLogQueueFull();
    if (LogQueueStatusCount() < HttpLogQueueRoom)
        return;
    // A burst of requests must not push lines out of the log queue (it drops the oldest when
    // full): while it is nearly full the server's threads wait for the log window's drain, a
    // few seconds at most, and not at all once switched off. One of them at a time looks for
    // room, a millisecond at a time; the others wait at the gate without taking a processor
    // from the drain they wait for.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(HttpLogWaitMs);
    std::unique_lock<std::timed_mutex> gate(RoomGate, std::defer_lock);
    if (!gate.try_lock_until(deadline))
        return;
    while (On.load(std::memory_order_relaxed) && LogQueueStatusCount() >= HttpLogQueueRoom &&
           std::chrono::steady_clock::now() < deadline) {
        if (OnLogQueueFull)
            OnLogQueueFull();
        TThread::Sleep(1);
    }
}

void THttpCallbacks::PreProc(THttpUri *uri)
{
    // The hook may take long (a processor call): it runs outside the lock.
    TOnHttpPreProc hook;
    void *sender;
    {
        std::shared_lock<std::shared_mutex> g(Lock);
        if (!On || !OnHttpPreProc)
            return;
        hook = OnHttpPreProc;
        sender = Sender;
    }
    hook(sender, uri);
}

void THttpCallbacks::SwitchOff()
{
    std::unique_lock<std::shared_mutex> g(Lock);
    On = false;
}

// ---- helpers --------------------------------------------------------------------------------

bool SameSecret(const QByteArray &a, const QByteArray &b)
{
    const qsizetype n = qMax(a.size(), b.size());
    unsigned diff = unsigned(a.size() ^ b.size());
    for (qsizetype i = 0; i < n; ++i) {
        const unsigned char x = i < a.size() ? uchar(a[i]) : 0;
        const unsigned char y = i < b.size() ? uchar(b[i]) : 0;
        diff |= unsigned(x ^ y);
    }
    return diff == 0;
}

void CountUploadDir(const QString &dir, qint64 *files, qint64 *bytes)
{
    qint64 f = 0, b = 0;
    const QFileInfoList list = QDir(dir).entryInfoList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoSymLinks);
    for (const QFileInfo &fi : list) {
        ++f;
        b += fi.size();
    }
    if (files)
        *files = f;
    if (bytes)
        *bytes = b;
}

QDateTime HttpLocalNow()
{
    return LocalNow();
}

QByteArray HttpDateText()
{
    return LocalSecond(time(nullptr)).Rfc822;
}

// Whether debug lines reach the log at all: the per-request ones build their texts (some hold a
// whole page) only then.
static bool debugLogged()
{
    return quint32(lvDebug) <= quint32(LogProps.LogLevel);
}

qint64 HttpMonotonicMs()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return qint64(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

QString HttpPeerText(const QString &text)
{
    // The peer's bytes came in as Latin-1; a text with other characters (the configured
    // default page) has its control characters replaced one by one.
    bool latin1 = true;
    for (const QChar ch : text)
        if (ch.unicode() > 0xFF) {
            latin1 = false;
            break;
        }
    if (latin1) {
        QString out;
        AppendTrafficText(out, text.toLatin1());
        return out;
    }
    QString out = text;
    for (QChar &ch : out)
        if (ch.unicode() < 0x20 || ch.unicode() == 0x7F)
            ch = QLatin1Char('.');
    return out;
}

// The request line's parts as the head's reader and its parser both see them: method, then
// path, then protocol (the rest of the line), split at blanks and trimmed.
static void splitRequestLine(const QString &line, QString *method, QString *path, QString *protocol)
{
    const QString t = line.trimmed();
    const qsizetype b1 = t.indexOf(QLatin1Char(' '));
    *method = (b1 < 0 ? t : t.left(b1)).trimmed();
    const QString rest = b1 < 0 ? QString() : t.mid(b1 + 1).trimmed();
    const qsizetype b2 = rest.indexOf(QLatin1Char(' '));
    *path = (b2 < 0 ? rest : rest.left(b2)).trimmed();
    *protocol = b2 < 0 ? QString() : rest.mid(b2 + 1).trimmed();
}

static bool hasDotDotSegment(const QString &path)
{
    const QStringList parts = path.split(QLatin1Char('/'));
    for (const QString &p : parts)
        if (p == QLatin1String(".."))
            return true;
    return false;
}

// ---- the connection: plain or TLS, with a read buffer ----------------------------------------

class TTCPHttpThrd::Conn {
public:
    explicit Conn(int fd) : m_fd(fd) {}
    int m_fd;
    TTlsSession *Tls = nullptr;
    QByteArray Buf;
    qsizetype Pos = 0;
    int Error = 0;
    QString ErrorText;
    // While set (HttpMonotonicMs), no read waits past it: the head's whole deadline.
    qint64 DeadlineMs = 0;
    // The head's reader: where the next unscanned line starts, whether the request line was
    // seen, and the bytes of the header lines seen.
    qsizetype ScanPos = 0;
    bool ScanLineDone = false;
    qint64 ScanHeaderBytes = 0;

    // Whether Buf holds a whole head as the parser reads it (or more than its limits allow,
    // or a request line after which no header lines are read).
    bool headComplete()
    {
        for (;;) {
            const qsizetype nl = Buf.indexOf('\n', ScanPos);
            if (nl < 0)
                return Buf.size() - ScanPos > HttpMaxLineLen;
            qsizetype end = nl;
            if (end > ScanPos && Buf[end - 1] == '\r')
                --end;
            const qsizetype len = end - ScanPos;
            const QByteArray line = Buf.mid(ScanPos, len);
            ScanPos = nl + 1;
            if (!ScanLineDone) {
                ScanLineDone = true;
                QString method, path, protocol;
                splitRequestLine(QString::fromLatin1(line), &method, &path, &protocol);
                if (method.isEmpty() || path.isEmpty() || protocol.isEmpty() ||
                    !protocol.startsWith(QLatin1String("HTTP/")))
                    return true;
                continue;
            }
            if (len == 0)
                return true;
            ScanHeaderBytes += len + 2;
            if (ScanHeaderBytes > HttpMaxHeaderBytes)
                return true;
        }
    }

    bool fill(int timeoutMs)
    {
        if (Pos > 0 && Pos == Buf.size()) {
            Buf.clear();
            Pos = 0;
        }
        if (DeadlineMs > 0) {
            const qint64 left = DeadlineMs - HttpMonotonicMs();
            if (left <= 0) {
                setError(ETIMEDOUT);
                return false;
            }
            timeoutMs = int(qMin<qint64>(timeoutMs, left));
        }
        char tmp[HttpBodyChunk];
        qint64 n;
        if (Tls) {
            n = Tls->Read(tmp, sizeof tmp, timeoutMs, &Error, &ErrorText);
        } else {
            pollfd p{m_fd, POLLIN, 0};
            int r;
            do {
                r = poll(&p, 1, timeoutMs);
            } while (r < 0 && errno == EINTR);
            if (r == 0) {
                setError(ETIMEDOUT);
                return false;
            }
            do {
                n = ::recv(m_fd, tmp, sizeof tmp, 0);
            } while (n < 0 && errno == EINTR);
            if (n < 0) {
                setError(errno == EAGAIN ? ETIMEDOUT : errno);
                return false;
            }
        }
        if (n == 0) {
            setError(ECONNRESET);
            return false;
        }
        if (n < 0)
            return false;
        Buf.append(tmp, n);
        return true;
    }
    void setError(int code)
    {
        Error = code == ETIMEDOUT ? 110 : code;
        ErrorText = QString::fromLocal8Bit(strerror(code));
    }
    // One line without its CR LF (a bare LF ends a line too). False on an error, a time-out
    // or a line longer than maxLen.
    bool readLine(QByteArray &line, int maxLen)
    {
        for (;;) {
            const qsizetype nl = Buf.indexOf('\n', Pos);
            if (nl >= 0) {
                qsizetype end = nl;
                if (end > Pos && Buf[end - 1] == '\r')
                    --end;
                line = Buf.mid(Pos, end - Pos);
                Pos = nl + 1;
                return true;
            }
            if (Buf.size() - Pos > maxLen) {
                Error = 90; // EMSGSIZE
                ErrorText = QStringLiteral("line too long");
                return false;
            }
            if (!fill(HttpReadTimeoutMs))
                return false;
        }
    }
    bool waitWritable()
    {
        pollfd p{m_fd, POLLOUT, 0};
        int r;
        do {
            r = poll(&p, 1, HttpReadTimeoutMs);
        } while (r < 0 && errno == EINTR);
        if (r == 0) {
            setError(ETIMEDOUT);
            return false;
        }
        return true;
    }
    // After a send that failed with errno: true when it may go on (interrupted, or the socket
    // became writable again within the time-out), false with the error set.
    bool resumeSend()
    {
        if (errno == EINTR)
            return true;
        if (errno == EAGAIN || errno == EWOULDBLOCK)
            return waitWritable();
        setError(errno);
        return false;
    }
    // more: further bytes follow at once (the answer's body after its head), so the kernel
    // may put them into the same packets.
    bool write(const char *data, qint64 len, bool more = false)
    {
        if (Tls) {
            if (!Tls->Write(data, len, HttpReadTimeoutMs, &ErrorText)) {
                Error = 104;
                return false;
            }
            return true;
        }
        qint64 done = 0;
        while (done < len) {
            const ssize_t n = ::send(m_fd, data + done, size_t(len - done), MSG_NOSIGNAL | (more ? MSG_MORE : 0));
            if (n >= 0) {
                done += n;
                continue;
            }
            if (!resumeSend())
                return false;
        }
        return true;
    }
    bool write(const QByteArray &b, bool more = false) { return write(b.constData(), b.size(), more); }
    // Sends len bytes of the open file fd from its start.
    bool sendFile(int fileFd, qint64 len)
    {
        off_t off = 0;
        if (!Tls) {
            while (off < len) {
                const ssize_t n = ::sendfile(m_fd, fileFd, &off, size_t(qMin<qint64>(len - off, 1 << 30)));
                if (n > 0)
                    continue;
                if (n == 0) {
                    setError(EIO); // the file became shorter
                    return false;
                }
                if (!resumeSend())
                    return false;
            }
            return true;
        }
        QByteArray chunk(1 << 18, Qt::Uninitialized);
        while (off < len) {
            const ssize_t n = ::pread(fileFd, chunk.data(), size_t(qMin<qint64>(len - off, chunk.size())), off);
            if (n <= 0) {
                setError(n == 0 ? EIO : errno);
                return false;
            }
            if (!write(chunk.constData(), n))
                return false;
            off += n;
        }
        return true;
    }
};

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
    m_connections.append(Listed{fd, 0});
    if (m_closing)
        ::shutdown(fd, SHUT_RDWR);
}

void THttpDaemonState::CloseConnection(int fd)
{
    std::lock_guard<std::mutex> g(m_connLock);
    m_connections.removeIf([fd](const Listed &l) { return l.Fd == fd; });
    ::close(fd);
}

void THttpDaemonState::ShutdownConnections()
{
    std::lock_guard<std::mutex> g(m_connLock);
    m_closing = true;
    for (const Listed &l : std::as_const(m_connections))
        ::shutdown(l.Fd, SHUT_RDWR);
}

void THttpDaemonState::SetDeadline(int fd, qint64 deadlineMs)
{
    std::lock_guard<std::mutex> g(m_connLock);
    for (Listed &l : m_connections)
        if (l.Fd == fd)
            l.DeadlineMs = deadlineMs;
}

void THttpFd::Reset(int fd)
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = fd;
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
    for (Listed &l : m_connections)
        if (l.DeadlineMs > 0 && nowMs >= l.DeadlineMs) {
            ::shutdown(l.Fd, SHUT_RDWR);
            l.DeadlineMs = 0;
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

void TTCPHttpDaemon::takeInbox(std::vector<POwnedEntry> &waiting)
{
    std::vector<POwnedEntry> in;
    {
        std::lock_guard<std::mutex> g(m_inboxLock);
        in.swap(m_inbox);
    }
    for (POwnedEntry &e : in) {
        if (qsizetype(waiting.size()) >= HttpMaxWaitingHeads) {
            m_cb->Log(QStringLiteral("HTTP connection closed: %1 connections wait for their request")
                          .arg(HttpMaxWaitingHeads),
                      lvWarn);
            finishEntry(std::move(waiting.front()));
            waiting.erase(waiting.begin());
        }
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
        if (qsizetype(waiting.size()) >= HttpMaxWaitingHeads) {
            m_cb->Log(QStringLiteral("HTTP connection closed: %1 connections wait for their request")
                          .arg(HttpMaxWaitingHeads),
                      lvWarn);
            finishEntry(std::move(waiting.front()));
            waiting.erase(waiting.begin());
        }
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
        m_cb->Log(QStringLiteral("HTTP-Thread binding error: %1").arg(err), lvError);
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

// ---- connection ---------------------------------------------------------------------------------

TTCPHttpThrd::TTCPHttpThrd(int handle, PHttpDaemonConfig config, PHttpCallbacks callbacks, PHttpDaemonState state)
    : m_handle(handle), m_configRef(std::move(config)), m_config(*m_configRef), m_cb(std::move(callbacks)),
      m_state(std::move(state)), m_conn(std::make_unique<Conn>(handle))
{
    m_headDeadline = HttpMonotonicMs() +
                     qMax(1, m_config.Http.bHttps ? m_config.HandshakeTimeoutMs : m_config.HeadTimeoutMs);
}

TTCPHttpThrd::~TTCPHttpThrd()
{
    if (m_handle >= 0)
        m_state->CloseConnection(m_handle);
    flushLog();
}

void TTCPHttpThrd::log(const QString &text, TLogLevel level)
{
    // Entries above the configured level would only be freed by the receiver: skip them here.
    if (quint32(level) > quint32(LogProps.LogLevel))
        return;
    m_logLines.append(TLogListEntry{text, level, true, HttpLocalNow()});
    if (m_logLines.size() >= HttpLogLinesMax)
        flushLog();
}

void TTCPHttpThrd::flushLog()
{
    try {
        m_cb->LogLines(m_logLines);
    } catch (const std::exception &ex) {
        std::fprintf(stderr, "HTTP log lines failed: %s\n", ex.what());
        m_logLines.clear();
    }
    // The window hears of what the lines tell once they are in the log queue.
    if (!m_counts.Empty()) {
        m_state->AddCounts(m_counts, m_config.NotifyWindow);
        m_counts = THttpCounts{};
    }
}

qint64 TTCPHttpThrd::HeadBytes() const
{
    return m_conn->Buf.size();
}

bool TTCPHttpThrd::PollHead()
{
    if (m_config.Http.bHttps) {
        // The handshake runs on a pool thread, once its first bytes are here (or the peer went).
        pollfd p{m_handle, POLLIN, 0};
        return ::poll(&p, 1, 0) > 0;
    }
    Conn &c = *m_conn;
    char tmp[16384];
    for (;;) {
        const ssize_t n = ::recv(m_handle, tmp, sizeof tmp, MSG_DONTWAIT);
        if (n > 0) {
            c.Buf.append(tmp, n);
            if (c.headComplete())
                return true;
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        // Nothing more for now; or the peer went or failed, which the parser reports.
        return !(n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK));
    }
}

void TTCPHttpThrd::post(qint32 code, qint64 param)
{
    // Counted here and handed over with the lines (flushLog), so the window gets one notice
    // for many requests.
    switch (code) {
    case hncRequest:
        ++m_counts.Requests;
        m_counts.RequestBytes += param;
        break;
    case hncResponse:
        ++m_counts.Responses;
        m_counts.ResponseBytes += param;
        break;
    case hncError: ++m_counts.Errors; break;
    case hncSendError: ++m_counts.SendErrors; break;
    default:
        if (m_config.NotifyWindow)
            PostMessage(m_config.NotifyWindow, WM_HTTP_NOTIFY, WPARAM(code), LPARAM(param));
        break;
    }
}

void TTCPHttpThrd::Execute()
{
    TEnd end = TEnd::Failed;
    Conn &c = *m_conn;
    TTlsSession tls;
    try {
        if (m_config.Http.bHttps) {
            QString err;
            const qint64 left = m_headDeadline - HttpMonotonicMs();
            if (!m_config.Tls || !m_config.Tls->Ready()) {
                log(QStringLiteral("Error while accepting SSL connection: %1")
                        .arg(m_config.TlsSetupError.isEmpty() ? QStringLiteral("no TLS context")
                                                              : m_config.TlsSetupError),
                    lvError);
                end = TEnd::Failed;
            } else if (left <= 0) {
                log(QStringLiteral("Error while accepting SSL connection: TLS handshake timed out"), lvError);
                end = TEnd::Failed;
            } else {
                // The handshake's deadline holds as a whole: the listener shuts the socket down
                // when it passes, however the peer doles out its bytes.
                m_state->SetDeadline(m_handle, m_headDeadline);
                m_deadlineListed = true;
                // The handshake may take its time: the connection is in the log before it.
                flushLog();
                if (!tls.Accept(*m_config.Tls, m_handle, int(left), &err)) {
                    log(QStringLiteral("Error while accepting SSL connection: %1").arg(err), lvError);
                    end = TEnd::Failed;
                } else {
                    c.Tls = &tls;
                    m_peerCert = tls.HasPeerCertificate();
                    m_peerName = HttpPeerText(tls.PeerCommonName());
                    m_headDeadline = HttpMonotonicMs() + qMax(1, m_config.HeadTimeoutMs);
                    m_state->SetDeadline(m_handle, m_headDeadline);
                    end = serve(c);
                }
            }
        } else {
            end = serve(c);
        }
    } catch (...) {
        log(QStringLiteral("HTTP connection general error"), lvError);
        end = TEnd::Quiet;
    }
    if (c.Tls)
        tls.Shutdown();
    m_outputFd.Reset();
    if (end == TEnd::Failed)
        post(hncError, 0);
    else if (end == TEnd::SendFailed)
        post(hncSendError, m_outputFile.isEmpty() ? m_output.size() : m_outputFileSize);
    // The request's lines, and the window's counts after them, are handed over with the
    // connection's last line when its entry goes (TTCPHttpDaemon::finishEntry), which then
    // closes the connection: the peer sees the end of its answer once they are in the log queue.
}

void TTCPHttpThrd::Close()
{
    if (m_handle < 0)
        return;
    ::shutdown(m_handle, SHUT_RDWR);
    m_state->CloseConnection(m_handle);
    m_handle = -1;
}

bool TTCPHttpThrd::checkAuthorization() const
{
    const QByteArray v = m_authorization.trimmed();
    QByteArray user, pw;
    if (v.size() > 6 && v.left(6).toLower() == "basic ") {
        const QByteArray dec = QByteArray::fromBase64(v.mid(6).trimmed());
        const qsizetype colon = dec.indexOf(':');
        if (colon >= 0) {
            user = dec.left(colon);
            pw = dec.mid(colon + 1);
        }
    }
    // Both parts are always compared, so the time taken tells nothing about which was wrong.
    const bool u = SameSecret(user, m_config.Http.sUser.toUtf8());
    const bool p = SameSecret(pw, m_config.Http.sPw.toUtf8());
    return !v.isEmpty() && u && p;
}

bool TTCPHttpThrd::resolveUnderRoot(const QString &path, QString *real, qint64 *size, int *fd) const
{
    if (m_config.RealRoot.isEmpty())
        return false;
    const QByteArray local = path.toLocal8Bit();
    char buf[PATH_MAX];
    // The path is looked up once (O_PATH: the file itself is not opened, so a device or a pipe
    // that a link points at is not touched); the kernel tells where it led, and that file is
    // the one opened. A system without /proc resolves the path by its parts (realpath).
    THttpFd at;
    at.Reset(::open(local.constData(), O_PATH | O_CLOEXEC));
    if (at.Get() < 0)
        return false;
    char link[32];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", at.Get());
    const ssize_t n = ::readlink(link, buf, sizeof buf - 1);
    if (n > 0 && n < ssize_t(sizeof buf) - 1)
        buf[n] = 0;
    else if (!::realpath(local.constData(), buf))
        return false;
    const QString r = QString::fromLocal8Bit(buf);
    const QString root = m_config.RealRoot;
    if (r != root && !r.startsWith(root.endsWith(QLatin1Char('/')) ? root : root + QLatin1Char('/')))
        return false;
    struct stat st {};
    if (::fstat(at.Get(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    if (fd) {
        // Opened through the looked-up file, so it is the one checked even if the path changed.
        *fd = ::open(link, O_RDONLY | O_CLOEXEC);
        if (*fd < 0)
            return false;
    }
    if (real)
        *real = r;
    if (size)
        *size = qint64(st.st_size);
    return true;
}

// ---- uploads -----------------------------------------------------------------------------------

// One POST body on its way into the upload directory: the file is made when the first bytes
// come (after the directory's limits are checked), each piece is written as it arrives, and a
// file that is not finished is removed again. Status tells the answer: 200, or 507 when the
// limits leave no room, or 500 when the file could not be written.
class TTCPHttpThrd::Upload {
public:
    Upload(TTCPHttpThrd &t, const QString &dir, qint64 declared) : m_t(t), m_dir(dir), m_declared(declared)
    {
        m_maxFiles = t.m_config.Http.iUploadFiles > 0 ? t.m_config.Http.iUploadFiles : 1000;
        m_maxBytes = qint64(t.m_config.Http.iUploadSize > 0 ? t.m_config.Http.iUploadSize : 10) * 1024 * 1024;
    }
    ~Upload()
    {
        unreserve();
        if (m_fd >= 0) {
            ::close(m_fd);
            ::unlink(m_name.constData());
        }
    }
    Upload(const Upload &) = delete;
    Upload &operator=(const Upload &) = delete;

    int Status = 200;

    void Write(const char *data, qsizetype len)
    {
        if (Status != 200 || len <= 0)
            return;
        if (m_fd < 0 && !open())
            return;
        if (m_declared < 0 && m_base + m_written + len > m_maxBytes) {
            // A chunked body has no length to check first: it stops at the limit.
            fail(507);
            m_t.log(
                QStringLiteral("HTTP upload not stored: size limit reached (%1 MB)").arg(m_maxBytes / (1024 * 1024)),
                lvWarn);
            return;
        }
        if (!writeAll(data, len))
            return;
        if (m_reserved > 0) {
            std::lock_guard<std::mutex> g(m_t.m_state->UploadLock);
            const qint64 d = qMin<qint64>(m_reserved, len);
            m_t.m_state->UploadPending -= d;
            m_reserved -= d;
        }
    }
    // Closes the file. True when it holds the whole body.
    bool Finish()
    {
        if (Status != 200 || m_fd < 0)
            return Status == 200;
        const int fd = m_fd;
        m_fd = -1;
        unreserve();
        if (::close(fd) != 0) {
            const int e = errno;
            ::unlink(m_name.constData());
            writeFailed(e);
            return false;
        }
        return true;
    }

private:
    bool open()
    {
        std::lock_guard<std::mutex> g(m_t.m_state->UploadLock);
        qint64 files = 0, bytes = 0;
        CountUploadDir(m_dir, &files, &bytes);
        bytes += m_t.m_state->UploadPending;
        const QByteArray prefix = m_t.m_config.Http.bUploadFull ? m_t.m_request + "<! CONTENT BEGIN !>\n"
                                                                : QByteArray();
        if (files >= m_maxFiles) {
            Status = 507;
            m_t.log(QStringLiteral("HTTP upload not stored: file limit reached (%1 files)").arg(m_maxFiles), lvWarn);
            return false;
        }
        if (bytes + prefix.size() + qMax<qint64>(m_declared, 0) > m_maxBytes) {
            Status = 507;
            m_t.log(
                QStringLiteral("HTTP upload not stored: size limit reached (%1 MB)").arg(m_maxBytes / (1024 * 1024)),
                lvWarn);
            return false;
        }
        const QString base = m_dir + QDateTime::currentDateTime().toString(QStringLiteral("ddMMyyyy_hhmmsszzz"));
        for (int n = 0; n < 100000; ++n) {
            const QString name = n == 0 ? base : base + QStringLiteral("_%1").arg(n);
            const QByteArray fn = name.toLocal8Bit();
            const int fd = ::open(fn.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
            if (fd < 0) {
                if (errno == EEXIST)
                    continue;
                Status = 500;
                writeFailed(errno);
                return false;
            }
            m_fd = fd;
            m_name = fn;
            m_base = bytes;
            if (m_declared > 0) {
                m_reserved = m_declared;
                m_t.m_state->UploadPending += m_reserved;
            }
            return prefix.isEmpty() || writeAll(prefix.constData(), prefix.size());
        }
        Status = 500;
        m_t.log(QStringLiteral("HTTP upload write failed: no free file name"), lvError);
        return false;
    }
    bool writeAll(const char *data, qsizetype len)
    {
        qsizetype done = 0;
        while (done < len) {
            const ssize_t w = ::write(m_fd, data + done, size_t(len - done));
            if (w < 0 && errno == EINTR)
                continue;
            if (w <= 0) {
                const int e = w < 0 ? errno : ENOSPC;
                fail(500);
                writeFailed(e);
                return false;
            }
            done += w;
        }
        m_written += len;
        return true;
    }
    void fail(int status)
    {
        Status = status;
        if (m_fd >= 0) {
            ::close(m_fd);
            ::unlink(m_name.constData());
            m_fd = -1;
        }
        unreserve();
    }
    void unreserve()
    {
        if (m_reserved <= 0)
            return;
        std::lock_guard<std::mutex> g(m_t.m_state->UploadLock);
        m_t.m_state->UploadPending -= m_reserved;
        m_reserved = 0;
    }
    void writeFailed(int e)
    {
        m_t.log(QStringLiteral("HTTP upload write failed: %1").arg(QString::fromLocal8Bit(strerror(e))), lvError);
    }

    TTCPHttpThrd &m_t;
    QString m_dir;
    qint64 m_declared; // the body's length, -1 when it comes in chunks
    qint64 m_maxFiles = 0, m_maxBytes = 0;
    int m_fd = -1;
    QByteArray m_name;
    qint64 m_base = 0;     // the directory's bytes when the file was made
    qint64 m_written = 0;  // bytes written to the file
    qint64 m_reserved = 0; // announced bytes not yet written, counted in UploadPending
};

// ---- method handlers ------------------------------------------------------------------------

int TTCPHttpThrd::handleRequest(Conn &c, Head &h, const QString &method, const QString &path)
{
    m_output.clear();
    m_outputFile.clear();
    m_outputFd.Reset();
    if (method == QLatin1String("POST"))
        return handlePost(c, h);
    if (method == QLatin1String("GET"))
        return handleGet(path);
    return handleNotImplemented();
}

int TTCPHttpThrd::handleGet(const QString &path)
{
    if (path == QLatin1String("/")) {
        m_headers = {QStringLiteral("Content-type: Text/Html")};
        QString page =
            QStringLiteral("<html>\n<head></head>\n<body>\nRequest Uri: %1\n<br>\nKarvento Web-Server\n").arg(path);
        page += m_peerCert ? QStringLiteral("Client certificate received from %1\n").arg(m_peerName)
                           : QStringLiteral("No client certificate received\n");
        page += QStringLiteral("</body>\n</html>\n");
        m_output = page.toUtf8();
        if (debugLogged())
            log(QStringLiteral("output data: %1").arg(page), lvDebug);
        return 200;
    }
    QString real;
    const QString full = m_config.Http.sRootDir + path;
    qint64 size = 0;
    int fd = -1;
    if (!hasDotDotSegment(path) && resolveUnderRoot(full, &real, &size, &fd)) {
        m_outputFd.Reset(fd);
        m_headers = {QStringLiteral("Content-type: Text/Html")};
        m_outputFile = real;
        m_outputFileSize = size;
        if (debugLogged())
            log(QStringLiteral("output data load from uri: %1").arg(HttpPeerText(full)), lvDebug);
        return 200;
    }
    const QString page =
        QStringLiteral("<html><head><title>Error</title></head><body><h1>404 - not found</h1></body></html>\n");
    m_output = page.toUtf8();
    if (debugLogged())
        log(QStringLiteral("output data: %1").arg(page), lvDebug);
    m_headers.clear();
    return 404;
}

int TTCPHttpThrd::handleNotImplemented()
{
    // HEAD and every other method.
    m_headers.clear();
    return 501;
}

// ---- the request ------------------------------------------------------------------------------

struct TTCPHttpThrd::Head {
    QString Method;
    QString Path;
    QString Protocol;
    qint64 BodyLen = -1;  // from the Content-Length line; -1 without one
    bool Chunked = false; // "Transfer-Encoding: chunked": the body comes in chunks
    QString OtherCoding;  // a transfer coding that is not read, as sent
    bool BodyRead = false;
    TBody BodyResult = TBody::Ok;
};

int TTCPHttpThrd::handlePost(Conn &c, Head &h)
{
    QString dir = m_config.Http.sUploadDir;
    // A missing directory silently skips storing.
    const bool store = m_config.Http.bUploadAct && !dir.isEmpty() && QFileInfo(dir).isDir();
    if (!dir.endsWith(QLatin1Char('/')))
        dir += QLatin1Char('/');
    std::optional<Upload> up;
    if (store)
        up.emplace(*this, dir, h.Chunked ? -1 : h.BodyLen);
    const TBody b = readBody(c, h, up ? &*up : nullptr);
    if (b != TBody::Ok)
        return bodyFailure(b, h); // an unfinished upload file goes with up
    log(QStringLiteral("POST inputdata_size: %1").arg(m_inputSize), lvInfo);
    int status = 200;
    if (m_config.Http.bUploadAct && m_inputSize > 0) {
        if (up && !up->Finish())
            status = up->Status;
        post(hncRequest, m_inputSize);
    }
    m_headers.clear();
    return status;
}

TTCPHttpThrd::TEnd TTCPHttpThrd::serve(Conn &c)
{
    Head h;
    c.DeadlineMs = m_headDeadline;
    if (const auto end = readRequestLine(c, h))
        return *end;
    if (const auto end = readHeaderLines(c, h))
        return *end;
    // The head is in: the body's reads have their own time-outs.
    c.DeadlineMs = 0;
    if (m_deadlineListed)
        m_state->SetDeadline(m_handle, 0);
    const int status = chooseAnswer(c, h);
    if (status == 0)
        return TEnd::Failed;
    return sendAnswer(status, c);
}

std::optional<TTCPHttpThrd::TEnd> TTCPHttpThrd::readRequestLine(Conn &c, Head &h)
{
    m_request.clear();
    QByteArray raw;
    if (!c.readLine(raw, HttpMaxLineLen)) {
        log(QStringLiteral("socket error: %1").arg(c.ErrorText), lvError);
        return TEnd::Failed;
    }
    const QString line = QString::fromLatin1(raw);
    m_request += raw + '\n';
    if (line.trimmed().isEmpty()) {
        log(QStringLiteral("empty string received"), lvDebug);
        return TEnd::Failed;
    }
    if (debugLogged())
        log(QStringLiteral("received: %1").arg(HttpPeerText(line)), lvDebug);
    post(hncRequest, raw.size());

    splitRequestLine(line, &h.Method, &h.Path, &h.Protocol);
    if (h.Method.isEmpty() || h.Path.isEmpty()) {
        log(QStringLiteral("method empty"), lvDebug);
        return TEnd::Quiet;
    }
    if (debugLogged())
        log(QStringLiteral("method received: %1").arg(HttpPeerText(h.Method)), lvDebug);
    if (debugLogged())
        log(QStringLiteral("uri received: %1").arg(HttpPeerText(h.Path)), lvDebug);
    if (h.Path.isEmpty() || h.Path == QLatin1String("/"))
        h.Path = QLatin1Char('/') + m_config.Http.sDefUri;
    log(QStringLiteral("uri: %1").arg(HttpPeerText(h.Path)), lvInfo);
    if (debugLogged())
        log(QStringLiteral("protocol received: %1").arg(HttpPeerText(h.Protocol)), lvDebug);
    return std::nullopt;
}

std::optional<TTCPHttpThrd::TEnd> TTCPHttpThrd::readHeaderLines(Conn &c, Head &h)
{
    m_headers.clear();
    m_hasProtocol = !h.Protocol.isEmpty();
    if (!m_hasProtocol)
        return std::nullopt;
    if (!h.Protocol.startsWith(QLatin1String("HTTP/"))) {
        log(QStringLiteral("protocol error: \"HTTP/\" not found"), lvError);
        return TEnd::Failed;
    }
    m_request += "<! HEADER BEGIN !>\n";
    qint64 headerBytes = 0;
    for (;;) {
        QByteArray line;
        if (!c.readLine(line, HttpMaxLineLen)) {
            log(QStringLiteral("socket error: %1").arg(c.ErrorText), lvError);
            return TEnd::Failed;
        }
        headerBytes += line.size() + 2;
        if (headerBytes > HttpMaxHeaderBytes) {
            log(QStringLiteral("socket error: header too long"), lvError);
            return TEnd::Failed;
        }
        if (line.isEmpty()) {
            m_request += '\n';
            return std::nullopt;
        }
        const QString hs = QString::fromLatin1(line);
        if (hs.startsWith(QLatin1String("Authorization"), Qt::CaseInsensitive)) {
            const qsizetype colon = line.indexOf(':');
            m_authorization = colon >= 0 ? line.mid(colon + 1) : QByteArray();
            m_request += "Authorization:\n";
            log(QStringLiteral("received: Authorization"), lvDebug);
            continue;
        }
        m_request += line + '\n';
        m_headers.append(hs);
        if (debugLogged())
            log(QStringLiteral("received: %1").arg(HttpPeerText(hs)), lvDebug);
        const QString upper = hs.toUpper();
        if (upper.startsWith(QLatin1String("CONTENT-LENGTH:"))) {
            const qsizetype blank = hs.indexOf(QLatin1Char(' '));
            bool ok = false;
            const qint64 v = blank < 0 ? -1 : hs.mid(blank + 1).trimmed().toLongLong(&ok);
            h.BodyLen = ok && v >= 0 ? v : -1;
        } else if (upper.startsWith(QLatin1String("TRANSFER-ENCODING:"))) {
            // The last coding decides: a chunked body is read chunk by chunk, any other not at all.
            const QString value = hs.mid(hs.indexOf(QLatin1Char(':')) + 1).trimmed();
            const QString last = value.split(QLatin1Char(',')).last().trimmed();
            h.Chunked = last.compare(QLatin1String("chunked"), Qt::CaseInsensitive) == 0;
            h.OtherCoding = h.Chunked ? QString() : value;
        }
    }
}

TTCPHttpThrd::TBody TTCPHttpThrd::readBody(Conn &c, Head &h, Upload *sink)
{
    if (h.BodyRead)
        return h.BodyResult;
    h.BodyRead = true;
    if (!h.Chunked && h.BodyLen < 0)
        return TBody::Ok;
    // The body may come slowly: the head's lines are not held back for it.
    flushLog();
    const qint64 maxBody = qint64(m_config.Http.iUploadSize > 0 ? m_config.Http.iUploadSize : 10) * 1024 * 1024;
    // Takes len bytes from the connection into the sink, piece by piece as they come.
    auto take = [&](qint64 len) {
        while (len > 0) {
            if (c.Pos < c.Buf.size()) {
                const qsizetype n = qsizetype(qMin<qint64>(len, c.Buf.size() - c.Pos));
                if (sink)
                    sink->Write(c.Buf.constData() + c.Pos, n);
                c.Pos += n;
                m_inputSize += n;
                len -= n;
                continue;
            }
            if (!c.fill(HttpReadTimeoutMs))
                return false;
        }
        return true;
    };
    TBody r = TBody::Ok;
    if (!h.Chunked) {
        if (!take(h.BodyLen))
            r = TBody::SocketError;
    } else {
        for (;;) {
            QByteArray line;
            if (!c.readLine(line, 1024)) {
                r = c.Error == 90 ? TBody::BadChunk : TBody::SocketError;
                break;
            }
            const qsizetype semi = line.indexOf(';');
            const QByteArray hex = (semi < 0 ? line : line.left(semi)).trimmed();
            bool ok = !hex.isEmpty() && hex.size() <= 15;
            for (const char ch : hex)
                ok = ok && std::isxdigit(uchar(ch));
            const qint64 n = ok ? hex.toLongLong(&ok, 16) : 0;
            if (!ok) {
                r = TBody::BadChunk;
                break;
            }
            if (n == 0) {
                // The trailer lines, up to the empty one, are read and dropped.
                qint64 trailer = 0;
                while (r == TBody::Ok) {
                    if (!c.readLine(line, HttpMaxLineLen))
                        r = c.Error == 90 ? TBody::BadChunk : TBody::SocketError;
                    else if (line.isEmpty())
                        break;
                    else if ((trailer += line.size() + 2) > HttpMaxHeaderBytes)
                        r = TBody::BadChunk;
                }
                break;
            }
            if (m_inputSize + n > maxBody) {
                r = TBody::TooLarge;
                break;
            }
            if (!take(n)) {
                r = TBody::SocketError;
                break;
            }
            if (!c.readLine(line, 2) || !line.isEmpty()) {
                r = c.Error == 90 || !line.isEmpty() ? TBody::BadChunk : TBody::SocketError;
                break;
            }
        }
    }
    log(QStringLiteral("input data len: %1").arg(m_inputSize), lvInfo);
    if (r == TBody::SocketError)
        log(QStringLiteral("socket error: %1").arg(c.ErrorText), lvError);
    h.BodyResult = r;
    return r;
}

int TTCPHttpThrd::bodyFailure(TBody b, const Head &h)
{
    m_output.clear();
    m_outputFile.clear();
    m_headers.clear();
    switch (b) {
    case TBody::TooLarge: {
        const qint64 maxBody = qint64(m_config.Http.iUploadSize > 0 ? m_config.Http.iUploadSize : 10) * 1024 * 1024;
        log(QStringLiteral("HTTP request body too large: %1 bytes, limit %2")
                .arg(h.Chunked ? m_inputSize : h.BodyLen)
                .arg(maxBody),
            lvWarn);
        return 413;
    }
    case TBody::BadChunk: log(QStringLiteral("HTTP request body: broken chunked coding"), lvError); return 400;
    case TBody::SocketError:
    case TBody::Ok: break;
    }
    return 0;
}

// ---- the answer -------------------------------------------------------------------------------

int TTCPHttpThrd::chooseAnswer(Conn &c, Head &h)
{
    m_output.clear();
    m_outputFile.clear();
    const qint64 maxBody = qint64(m_config.Http.iUploadSize > 0 ? m_config.Http.iUploadSize : 10) * 1024 * 1024;
    const bool tooLarge = !h.Chunked && h.BodyLen > maxBody;
    if (m_config.Http.bAuth && !checkAuthorization()) {
        // A body within the limit is read and dropped, so the peer sees the answer.
        if (!tooLarge && h.OtherCoding.isEmpty() && readBody(c, h, nullptr) == TBody::SocketError)
            return 0;
        m_headers = {QStringLiteral("WWW-Authenticate: Basic realm=\"Zelmora\"")};
        return 401;
    }
    if (tooLarge)
        return bodyFailure(TBody::TooLarge, h);
    if (!h.OtherCoding.isEmpty()) {
        log(QStringLiteral("HTTP request body in a transfer coding that is not read: %1")
                .arg(HttpPeerText(h.OtherCoding)),
            lvWarn);
        m_headers.clear();
        return 411;
    }
    int status = (!m_config.ReadyForPreProc || !m_config.ReadyForPreProc()) ? handleRequest(c, h, h.Method, h.Path)
                                                                            : preProcAnswer(c, h);
    // A body the answer did not use is read and dropped.
    if (status != 0 && !h.BodyRead) {
        const TBody b = readBody(c, h, nullptr);
        if (b != TBody::Ok)
            status = bodyFailure(b, h);
    }
    return status;
}

int TTCPHttpThrd::preProcAnswer(Conn &c, Head &h)
{
    THttpUri uri;
    uri.Text = h.Path;
    uri.Length = qint32(h.Path.size());
    uri.Processed = false;
    log(QStringLiteral("start HTTP preproc"), lvInfo);
    m_cb->PreProc(&uri);
    if (uri.Length < 1 && !uri.Processed)
        return handleRequest(c, h, h.Method, h.Path);
    if (uri.Length < 1) {
        log(QStringLiteral("HTTP preproc output empty"), lvError);
        m_headers.clear();
        return 500;
    }
    log(QStringLiteral("HTTP preproc output len: %1").arg(uri.Length), lvInfo);
    if (debugLogged())
        log(QStringLiteral("HTTP preproc output: %1").arg(uri.Text), lvDebug);
    m_headers.clear();
    if (!hasDotDotSegment(h.Path) && resolveUnderRoot(m_config.Http.sRootDir + h.Path, nullptr, nullptr))
        return handleRequest(c, h, QStringLiteral("GET"), uri.Text);
    // The hook's text is the page: its lines with LF ends, without a last empty one.
    QString out;
    const QStringList lines = uri.Text.split(QLatin1Char('\n'));
    for (qsizetype i = 0; i < lines.size(); ++i) {
        QString l = lines[i];
        if (l.endsWith(QLatin1Char('\r')))
            l.chop(1);
        if (i == lines.size() - 1 && l.isEmpty())
            break;
        out += l + QLatin1Char('\n');
    }
    m_output = out.toUtf8();
    if (debugLogged())
        log(QStringLiteral("output data: %1").arg(out), lvDebug);
    return 200;
}

TTCPHttpThrd::TEnd TTCPHttpThrd::sendAnswer(int status, Conn &c)
{
    log(QStringLiteral("HTTP Result: %1").arg(status), lvInfo);
    const qint64 bodySize = m_outputFile.isEmpty() ? m_output.size() : m_outputFileSize;
    // The answer file was opened when its path was checked.
    THttpFd file;
    if (!m_outputFile.isEmpty()) {
        file.Reset(m_outputFd.Release());
        if (file.Get() < 0) {
            const QByteArray fn = m_outputFile.toLocal8Bit();
            file.Reset(::open(fn.constData(), O_RDONLY | O_CLOEXEC));
        }
        if (file.Get() < 0) {
            log(QStringLiteral("HTTP file read failed: %1").arg(QString::fromLocal8Bit(strerror(errno))), lvError);
            return TEnd::Quiet;
        }
    }
    const int fileFd = file.Get();
    QByteArray head = "HTTP/1.0 " + QByteArray::number(status) + "\r\n";
    if (m_hasProtocol) {
        m_headers.append(QStringLiteral("Content-length: %1").arg(bodySize));
        m_headers.append(QStringLiteral("Connection: close"));
        m_headers.append(QStringLiteral("Date: ") + QString::fromLatin1(HttpDateText()));
        m_headers.append(QString());
        for (const QString &h : std::as_const(m_headers)) {
            head += h.toLatin1() + "\r\n";
            if (debugLogged())
                log(QStringLiteral("send headers: %1").arg(h), lvDebug);
        }
    }
    if (!c.write(head, bodySize > 0)) {
        log(QStringLiteral("socket error: %1").arg(c.ErrorText), lvError);
        return TEnd::SendFailed;
    }
    if (bodySize > 0) {
        // A long transfer: what the request logged so far is not held back for its end.
        if (bodySize > HttpLogFlushBody)
            flushLog();
        const bool ok = fileFd >= 0 ? c.sendFile(fileFd, bodySize) : c.write(m_output);
        if (!ok) {
            log(QStringLiteral("socket error: %1").arg(c.ErrorText), lvError);
            return TEnd::SendFailed;
        }
        log(QStringLiteral("output data len: %1").arg(bodySize), lvInfo);
    }
    log(QStringLiteral("thread executed"), lvInfo);
    // Counted with the lines: the window hears of the answer once they are in the log queue.
    post(hncResponse, bodySize);
    return TEnd::Ok;
}
