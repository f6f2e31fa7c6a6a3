#include "server/http.h"

#include "platform/BlockSocket.h"
#include "platform/TlsLayer.h"

#include <QDir>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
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

void THttpCallbacks::WaitForLogRoom()
{
    // A burst of requests must not push lines out of the log queue (it drops the oldest when
    // full): while it is nearly full the server's threads wait for the log window's drain, a
    // millisecond at a time and a few seconds at most, and not at all once switched off.
    for (int waited = 0; waited < HttpLogWaitMs && On.load(std::memory_order_relaxed); ++waited) {
        if (LogQueueCount() < HttpLogQueueRoom)
            return;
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

namespace {

// This thread's local offset from UTC for the current second, so that the time of a log entry
// and the Date line cost no time-zone lookup (which takes a process-wide lock) each.
struct TLocalSecond {
    time_t Sec = -1;
    int Offset = 0;    // seconds east of UTC
    QByteArray Rfc822; // "Thu, 17 Dec 2026 01:30:32 +0000"
};

const TLocalSecond &localSecond(time_t now)
{
    thread_local TLocalSecond c;
    if (c.Sec != now) {
        static const char days[7][4] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
        static const char months[12][4] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                           "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
        struct tm t {};
        localtime_r(&now, &t);
        const long off = t.tm_gmtoff;
        const long a = (off < 0 ? -off : off) / 60;
        char buf[64];
        const int n = snprintf(buf, sizeof buf, "%s, %02d %s %04d %02d:%02d:%02d %c%02ld%02ld", days[t.tm_wday % 7],
                               t.tm_mday, months[t.tm_mon % 12], t.tm_year + 1900, t.tm_hour, t.tm_min, t.tm_sec,
                               off < 0 ? '-' : '+', a / 60, a % 60);
        c.Rfc822 = QByteArray(buf, n > 0 ? qMin<int>(n, int(sizeof buf) - 1) : 0);
        c.Offset = int(off);
        c.Sec = now;
    }
    return c;
}

} // namespace

QDateTime HttpLocalNow()
{
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    const TLocalSecond &l = localSecond(ts.tv_sec);
    return QDateTime::fromMSecsSinceEpoch(qint64(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000, Qt::OffsetFromUTC, l.Offset);
}

QByteArray HttpDateText()
{
    return localSecond(time(nullptr)).Rfc822;
}

// Whether debug lines reach the log at all: the per-request ones build their texts (some hold a
// whole page) only then.
static bool debugLogged()
{
    return quint32(lvDebug) <= quint32(LogProps.LogLevel);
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

    bool fill(int timeoutMs)
    {
        if (Pos > 0 && Pos == Buf.size()) {
            Buf.clear();
            Pos = 0;
        }
        char tmp[65536];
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
    bool readExact(QByteArray &out, qint64 len)
    {
        out.clear();
        out.reserve(len);
        while (out.size() < len) {
            if (Pos < Buf.size()) {
                const qsizetype take = qsizetype(qMin<qint64>(len - out.size(), Buf.size() - Pos));
                out.append(Buf.constData() + Pos, take);
                Pos += take;
                continue;
            }
            if (!fill(HttpReadTimeoutMs))
                return false;
        }
        return true;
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
    m_connections.append(fd);
    if (m_closing)
        ::shutdown(fd, SHUT_RDWR);
}

void THttpDaemonState::CloseConnection(int fd)
{
    std::lock_guard<std::mutex> g(m_connLock);
    m_connections.removeOne(fd);
    ::close(fd);
}

void THttpDaemonState::ShutdownConnections()
{
    std::lock_guard<std::mutex> g(m_connLock);
    m_closing = true;
    for (const int fd : std::as_const(m_connections))
        ::shutdown(fd, SHUT_RDWR);
}

// ---- pool threads ---------------------------------------------------------------------------

class THttpPoolThread : public TThread {
public:
    THttpPoolThread(TTCPHttpDaemon *owner, std::shared_ptr<TTCPBlockSocket> sock)
        : TThread(true), m_owner(owner), m_sock(std::move(sock))
    {}

protected:
    void Execute() override { m_owner->poolLoop(m_sock); }

private:
    TTCPHttpDaemon *m_owner;
    std::shared_ptr<TTCPBlockSocket> m_sock;
};

bool TTCPHttpDaemon::addPoolThread()
{
    std::lock_guard<std::mutex> g(m_poolLock);
    if (m_poolStop.load() || m_poolLive >= MaxHttpThreads)
        return true;
    auto t = std::make_unique<THttpPoolThread>(this, m_sock);
    if (!t->Start())
        return false;
    m_pool.push_back(std::move(t));
    ++m_poolLive;
    return true;
}

void TTCPHttpDaemon::poolLoop(const std::shared_ptr<TTCPBlockSocket> &sock)
{
    // The listening socket waits at most a second in accept (SO_RCVTIMEO), and the stop's
    // shutdown wakes it at once; its number stays taken while the socket object lives.
    const int fd = sock->Socket();
    int idleMs = 0;
    while (!m_poolStop.load()) {
        m_idle.fetch_add(1);
        int h;
        do {
            h = ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
        } while (h < 0 && errno == EINTR && !m_poolStop.load());
        const int err = errno;
        const int idleNow = m_idle.fetch_sub(1) - 1;
        if (h < 0) {
            if (err == EAGAIN || err == EWOULDBLOCK) {
                idleMs += 1000;
                if (idleMs >= HttpPoolIdleMs) {
                    std::lock_guard<std::mutex> g(m_poolLock);
                    if (m_poolLive > HttpPoolKeep) {
                        --m_poolLive; // the listener's next pass frees this thread
                        return;
                    }
                    idleMs = 0;
                }
            } else if (err != ECONNABORTED && err != EPROTO) {
                // Out of handles or memory, or the socket closed by the stop: a short pause.
                TThread::Sleep(20);
            }
            continue;
        }
        idleMs = 0;
        if (m_poolStop.load()) {
            ::close(h);
            break;
        }
        // Nobody is left waiting for the next connection: one more thread, within the cap.
        if (idleNow <= 0 && !addPoolThread()) {
            m_cb->Log(QStringLiteral("HTTP-Thread  general error"), lvError);
            m_state->ThreadError.store(true);
        }
        serveConnection(h);
    }
}

void TTCPHttpDaemon::serveConnection(int handle)
{
    std::unique_ptr<THttpThreadListEntry> owned;
    PHttpThreadListEntry e = nullptr;
    try {
        m_state->AddConnection(handle);
        owned = std::make_unique<THttpThreadListEntry>();
        e = owned.get();
        e->Thread = std::make_unique<TTCPHttpThrd>(handle, m_config, m_cb, m_state);
        handle = -1; // the connection's now
        e->Start = HttpLocalNow();
        e->Index = NextThreadIndex();
        int count;
        {
            TThreadList<PHttpThreadListEntry>::Guard l(m_threads);
            l->append(e);
            count = int(l->size());
            m_state->ActiveThreads.store(count);
        }
        post(hncThreads, count);
        m_cb->Log(QStringLiteral("HTTP thread created idx=%1").arg(e->Index), lvInfo);
    } catch (...) {
        m_cb->Log(QStringLiteral("HTTP-Thread  general error"), lvError);
        m_state->ThreadError.store(true);
        if (e) {
            TThreadList<PHttpThreadListEntry>::Guard l(m_threads);
            l->removeOne(e);
        }
        owned.reset(); // a handler made closes its handle
        if (handle >= 0)
            m_state->CloseConnection(handle);
        return;
    }
    try {
        e->Thread->Execute();
    } catch (...) {
        m_cb->Log(QStringLiteral("HTTP connection general error"), lvError);
    }
    // Served: the entry goes off the list at once; the window hears of the new count from the
    // listener's next pass.
    {
        TThreadList<PHttpThreadListEntry>::Guard l(m_threads);
        l->removeOne(e);
        m_state->ActiveThreads.store(int(l->size()));
    }
    m_cb->Log(QStringLiteral("HTTP thread finished idx=%1").arg(e->Index), lvInfo);
}

void TTCPHttpDaemon::stopPool()
{
    m_poolStop.store(true);
    if (m_sock)
        m_sock->CloseSocket(); // wakes every pool thread that waits in accept
    std::vector<std::unique_ptr<THttpPoolThread>> pool;
    {
        std::lock_guard<std::mutex> g(m_poolLock);
        pool.swap(m_pool);
        m_poolLive = 0;
    }
    // A pool thread serving a connection serves it to its end (a connection whose socket the
    // close shut down ends at once); freeing waits for that.
    pool.clear();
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
    sock.SetTimeout(1000);
    m_state->BoundPort.store(sock.GetLocalSinPort());
    m_state->Bound.store(true);
    if (!addPoolThread()) {
        m_cb->Log(QStringLiteral("HTTP-Thread  general error"), lvError);
        m_state->ThreadError.store(true);
    }
    while (!Terminated()) {
        m_cb->Log(QStringLiteral("HTTP check threads"), lvDebug);
        checkThreads(false);
        if (PoolThreads() == 0 && !addPoolThread()) {
            m_cb->Log(QStringLiteral("HTTP-Thread  general error"), lvError);
            m_state->ThreadError.store(true);
        }
        for (int waited = 0; waited < 1000 && !Terminated(); waited += 50)
            TThread::Sleep(50);
    }
    m_state->CloseListener();
    m_state->ShutdownConnections();
    checkThreads(true);
}

// ---- connection ---------------------------------------------------------------------------------

TTCPHttpThrd::TTCPHttpThrd(int handle, PHttpDaemonConfig config, PHttpCallbacks callbacks, PHttpDaemonState state)
    : m_handle(handle), m_configRef(std::move(config)), m_config(*m_configRef), m_cb(std::move(callbacks)),
      m_state(std::move(state))
{}

TTCPHttpThrd::~TTCPHttpThrd()
{
    if (m_handle >= 0)
        m_state->CloseConnection(m_handle);
}

void TTCPHttpThrd::post(qint32 code, qint64 param)
{
    if (m_config.NotifyWindow)
        PostMessage(m_config.NotifyWindow, WM_HTTP_NOTIFY, WPARAM(code), LPARAM(param));
}

void TTCPHttpThrd::Execute()
{
    TEnd end = TEnd::Failed;
    Conn c(m_handle);
    TTlsSession tls;
    try {
        const int fl = fcntl(m_handle, F_GETFL);
        fcntl(m_handle, F_SETFL, fl | O_NONBLOCK);
        if (m_config.Http.bHttps) {
            QString err;
            if (!m_config.Tls || !m_config.Tls->Ready()) {
                log(QStringLiteral("Error while accepting SSL connection: %1")
                        .arg(m_config.TlsSetupError.isEmpty() ? QStringLiteral("no TLS context")
                                                              : m_config.TlsSetupError),
                    lvError);
                end = TEnd::Failed;
            } else if (!tls.Accept(*m_config.Tls, m_handle, HttpReadTimeoutMs, &err)) {
                log(QStringLiteral("Error while accepting SSL connection: %1").arg(err), lvError);
                end = TEnd::Failed;
            } else {
                c.Tls = &tls;
                m_peerCert = tls.HasPeerCertificate();
                m_peerName = tls.PeerCommonName();
                end = serve(c);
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
    // The answer is complete: close at once rather than at the listener's next pass.
    ::shutdown(m_handle, SHUT_RDWR);
    m_state->CloseConnection(m_handle);
    m_handle = -1;
    if (end == TEnd::Failed)
        post(hncError, 0);
    else if (end == TEnd::SendFailed)
        post(hncSendError, m_outputFile.isEmpty() ? m_output.size() : m_outputFileSize);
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

bool TTCPHttpThrd::resolveUnderRoot(const QString &path, QString *real, qint64 *size) const
{
    if (m_config.RealRoot.isEmpty())
        return false;
    const QByteArray local = path.toLocal8Bit();
    char buf[PATH_MAX];
    if (!::realpath(local.constData(), buf))
        return false;
    const QString r = QString::fromLocal8Bit(buf);
    const QString root = m_config.RealRoot;
    if (r != root && !r.startsWith(root.endsWith(QLatin1Char('/')) ? root : root + QLatin1Char('/')))
        return false;
    struct stat st {};
    if (::stat(buf, &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    if (real)
        *real = r;
    if (size)
        *size = qint64(st.st_size);
    return true;
}

bool TTCPHttpThrd::storeUpload()
{
    QString dir = m_config.Http.sUploadDir;
    if (dir.isEmpty() || !QFileInfo(dir).isDir())
        return false; // a missing directory silently skips storing
    if (!dir.endsWith(QLatin1Char('/')))
        dir += QLatin1Char('/');
    const QByteArray &data = m_config.Http.bUploadFull ? m_request : m_input;
    qint64 files = 0, bytes = 0;
    CountUploadDir(dir, &files, &bytes);
    const qint64 maxFiles = m_config.Http.iUploadFiles > 0 ? m_config.Http.iUploadFiles : 1000;
    const qint64 maxBytes = qint64(m_config.Http.iUploadSize > 0 ? m_config.Http.iUploadSize : 10) * 1024 * 1024;
    if (files >= maxFiles) {
        log(QStringLiteral("HTTP upload not stored: file limit reached (%1 files)").arg(maxFiles), lvWarn);
        return false;
    }
    if (bytes + data.size() > maxBytes) {
        log(QStringLiteral("HTTP upload not stored: size limit reached (%1 MB)").arg(maxBytes / (1024 * 1024)), lvWarn);
        return false;
    }
    const QDateTime now = QDateTime::currentDateTime();
    const QString base = dir + now.toString(QStringLiteral("ddMMyyyy_hhmmsszzz"));
    for (int n = 0; n < 100000; ++n) {
        const QString name = n == 0 ? base : base + QStringLiteral("_%1").arg(n);
        const QByteArray fn = name.toLocal8Bit();
        const int fd = ::open(fn.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (fd < 0) {
            if (errno == EEXIST)
                continue;
            log(QStringLiteral("HTTP upload write failed: %1").arg(QString::fromLocal8Bit(strerror(errno))), lvError);
            return false;
        }
        qint64 done = 0;
        bool ok = true;
        while (done < data.size()) {
            const ssize_t w = ::write(fd, data.constData() + done, size_t(data.size() - done));
            if (w < 0 && errno == EINTR)
                continue;
            if (w <= 0) {
                ok = false;
                break;
            }
            done += w;
        }
        if (::close(fd) != 0)
            ok = false;
        if (!ok) {
            const int e = errno;
            ::unlink(fn.constData());
            log(QStringLiteral("HTTP upload write failed: %1").arg(QString::fromLocal8Bit(strerror(e))), lvError);
            return false;
        }
        return true;
    }
    log(QStringLiteral("HTTP upload write failed: no free file name"), lvError);
    return false;
}

// ---- method handlers ------------------------------------------------------------------------

int TTCPHttpThrd::handleRequest(const QString &method, const QString &path)
{
    m_output.clear();
    m_outputFile.clear();
    if (method == QLatin1String("POST"))
        return handlePost();
    if (method == QLatin1String("GET"))
        return handleGet(path);
    return handleNotImplemented();
}

int TTCPHttpThrd::handlePost()
{
    log(QStringLiteral("POST inputdata_size: %1").arg(m_input.size()), lvInfo);
    if (m_config.Http.bUploadAct && !m_input.isEmpty()) {
        if (m_config.Http.bUploadFull) {
            m_request += "<! CONTENT BEGIN !>\n";
            m_request += m_input;
        }
        storeUpload();
        post(hncRequest, m_input.size());
    }
    m_headers.clear();
    return 200;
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
    if (!hasDotDotSegment(path) && resolveUnderRoot(full, &real, &size)) {
        m_headers = {QStringLiteral("Content-type: Text/Html")};
        m_outputFile = real;
        m_outputFileSize = size;
        log(QStringLiteral("output data load from uri: %1").arg(full), lvDebug);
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
    qint64 BodyLen = -1; // from the Content-Length line; -1 without one
};

TTCPHttpThrd::TEnd TTCPHttpThrd::serve(Conn &c)
{
    Head h;
    if (const auto end = readRequestLine(c, h))
        return *end;
    if (const auto end = readHeaderLines(c, h))
        return *end;
    if (const auto end = readBody(c, h))
        return *end;
    return sendAnswer(chooseAnswer(h), c);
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
        log(QStringLiteral("received: %1").arg(line), lvDebug);
    post(hncRequest, raw.size());

    const QString t = line.trimmed();
    const qsizetype b1 = t.indexOf(QLatin1Char(' '));
    h.Method = (b1 < 0 ? t : t.left(b1)).trimmed();
    const QString rest = b1 < 0 ? QString() : t.mid(b1 + 1).trimmed();
    if (h.Method.isEmpty() || rest.isEmpty()) {
        log(QStringLiteral("method empty"), lvDebug);
        return TEnd::Quiet;
    }
    const qsizetype b2 = rest.indexOf(QLatin1Char(' '));
    h.Path = (b2 < 0 ? rest : rest.left(b2)).trimmed();
    h.Protocol = b2 < 0 ? QString() : rest.mid(b2 + 1).trimmed();
    if (debugLogged())
        log(QStringLiteral("method received: %1").arg(h.Method), lvDebug);
    if (debugLogged())
        log(QStringLiteral("uri received: %1").arg(h.Path), lvDebug);
    if (h.Path.isEmpty() || h.Path == QLatin1String("/"))
        h.Path = QLatin1Char('/') + m_config.Http.sDefUri;
    log(QStringLiteral("uri: %1").arg(h.Path), lvInfo);
    if (debugLogged())
        log(QStringLiteral("protocol received: %1").arg(h.Protocol), lvDebug);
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
            log(QStringLiteral("received: %1").arg(hs), lvDebug);
        if (hs.toUpper().startsWith(QLatin1String("CONTENT-LENGTH:"))) {
            const qsizetype blank = hs.indexOf(QLatin1Char(' '));
            bool ok = false;
            const qint64 v = blank < 0 ? -1 : hs.mid(blank + 1).trimmed().toLongLong(&ok);
            h.BodyLen = ok && v >= 0 ? v : -1;
        }
    }
}

std::optional<TTCPHttpThrd::TEnd> TTCPHttpThrd::readBody(Conn &c, const Head &h)
{
    const qint64 maxBody = qint64(m_config.Http.iUploadSize > 0 ? m_config.Http.iUploadSize : 10) * 1024 * 1024;
    m_bodyTooLarge = h.BodyLen > maxBody;
    if (h.BodyLen < 0 || m_bodyTooLarge)
        return std::nullopt;
    const bool ok = c.readExact(m_input, h.BodyLen);
    log(QStringLiteral("input data len: %1").arg(m_input.size()), lvInfo);
    if (!ok) {
        log(QStringLiteral("socket error: %1").arg(c.ErrorText), lvError);
        return TEnd::Failed;
    }
    return std::nullopt;
}

// ---- the answer -------------------------------------------------------------------------------

int TTCPHttpThrd::chooseAnswer(const Head &h)
{
    m_output.clear();
    m_outputFile.clear();
    if (m_config.Http.bAuth && !checkAuthorization()) {
        m_headers = {QStringLiteral("WWW-Authenticate: Basic realm=\"Zelmora\"")};
        return 401;
    }
    if (m_bodyTooLarge) {
        const qint64 maxBody = qint64(m_config.Http.iUploadSize > 0 ? m_config.Http.iUploadSize : 10) * 1024 * 1024;
        log(QStringLiteral("HTTP request body too large: %1 bytes, limit %2").arg(h.BodyLen).arg(maxBody), lvWarn);
        m_headers.clear();
        return 413;
    }
    if (!m_config.ReadyForPreProc || !m_config.ReadyForPreProc())
        return handleRequest(h.Method, h.Path);
    return preProcAnswer(h);
}

int TTCPHttpThrd::preProcAnswer(const Head &h)
{
    THttpUri uri;
    uri.Text = h.Path;
    uri.Length = qint32(h.Path.size());
    uri.Processed = false;
    log(QStringLiteral("start HTTP preproc"), lvInfo);
    m_cb->PreProc(&uri);
    if (uri.Length < 1 && !uri.Processed)
        return handleRequest(h.Method, h.Path);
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
        return handleRequest(QStringLiteral("GET"), uri.Text);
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
    int fileFd = -1;
    if (!m_outputFile.isEmpty()) {
        const QByteArray fn = m_outputFile.toLocal8Bit();
        fileFd = ::open(fn.constData(), O_RDONLY | O_CLOEXEC);
        if (fileFd < 0) {
            log(QStringLiteral("HTTP file read failed: %1").arg(QString::fromLocal8Bit(strerror(errno))), lvError);
            return TEnd::Quiet;
        }
    }
    struct FdGuard {
        int fd;
        ~FdGuard()
        {
            if (fd >= 0)
                ::close(fd);
        }
    } guard{fileFd};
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
        const bool ok = fileFd >= 0 ? c.sendFile(fileFd, bodySize) : c.write(m_output);
        if (!ok) {
            log(QStringLiteral("socket error: %1").arg(c.ErrorText), lvError);
            return TEnd::SendFailed;
        }
        log(QStringLiteral("output data len: %1").arg(bodySize), lvInfo);
    }
    post(hncResponse, bodySize);
    log(QStringLiteral("thread executed"), lvInfo);
    return TEnd::Ok;
}
