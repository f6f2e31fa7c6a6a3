/*
 * Serves FTP over IPv4: one thread accepts control connections, and each session runs on a thread
 * of its own that handles one command completely before it reads the next. A session looks the
 * verb up in a table, resolves the argument to a virtual path and passes it to the owner's
 * callbacks, which do the file work and hand back descriptors or lists. A transfer takes two
 * steps: PASV, EPSV, PORT or EPRT prepares a data connection, and the next LIST, RETR or STOR
 * opens it and uses it up. Stop() raises m_stop and shuts the sockets down from outside, so
 * sessions change the descriptors it looks at under m_lock. The listener is joined first and then
 * the sessions, because only the listener adds sessions.
 */
#include "platform/FtpServer.h"
#include "platform/errnotext.h"

#include <QFile>
#include <QFileInfo>

#include <arpa/inet.h>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pthread.h>
#include <csignal>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Limit in bytes for received input that holds no line feed. readLine tests it before each read of
// up to 4096 bytes, so the buffer can reach 8192 + 4096 = 12288 bytes before the session is ended.
constexpr int MaxLine = 8192;

// Returns what poll returns: positive when something happened, 0 after the time-out, negative on
// failure. Positive also covers an error or a hang-up, which the caller learns from its next call
// on the descriptor. A signal starts the wait again with the full time-out.
int pollOne(int fd, short events, int timeoutMs)
{
    pollfd p{fd, events, 0};
    int r;
    do {
        r = poll(&p, 1, timeoutMs);
    } while (r < 0 && errno == EINTR);
    return r;
}

// Made for non-blocking sockets: when the send buffer is full it waits until the socket is
// writable again. The time-out limits each such wait, not the whole transfer, so a slow peer that
// keeps taking bytes is not cut off. A length of 0 succeeds without a send.
bool sendAll(int fd, const char *data, qint64 len, int timeoutMs)
{
    qint64 done = 0;
    while (done < len) {
        // Without MSG_NOSIGNAL a peer that has closed its end would raise SIGPIPE; with it the
        // call fails with EPIPE and the function returns false.
        const ssize_t n = ::send(fd, data + done, size_t(len - done), MSG_NOSIGNAL);
        if (n > 0) {
            done += n;
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && pollOne(fd, POLLOUT, timeoutMs) > 0)
            continue;
        return false;
    }
    return true;
}

// Returns a listening descriptor that the caller owns, or -1 with the errno value in *error, which
// must not be null. An empty ip listens on every local IPv4 address. With port 0 the kernel picks
// a free port, which localPort then tells.
int listenOn(const QString &ip, quint16 port, int *error)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        *error = errno;
        return -1;
    }
    const int one = 1;
    // Lets a restarted server bind its port again while connections of the previous run are still
    // in TIME_WAIT; otherwise bind would fail with EADDRINUSE.
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    if (ip.isEmpty())
        a.sin_addr.s_addr = htonl(INADDR_ANY);
    else if (inet_pton(AF_INET, ip.toLatin1().constData(), &a.sin_addr) != 1) {
        ::close(fd);
        *error = EINVAL;
        return -1;
    }
    if (::bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0 || ::listen(fd, 64) != 0) {
        *error = errno;
        ::close(fd);
        return -1;
    }
    return fd;
}

// A data connection sends with a fixed large buffer (FtpDataSendBuffer; the kernel doubles
// it) instead of the kernel's tuned one, which starts small and ends at net.ipv4.tcp_wmem's
// maximum: each sendfile call moves more and the sender is woken less often (a download of a
// large file on loopback runs about a sixth faster). Only where the system's limit for socket
// buffers allows that size; elsewhere the tuning stays, as a smaller fixed buffer would be
// slower than the tuned one.
void tuneDataSocket(int fd)
{
    // Evaluated once, at the first data connection, and kept for the life of the process, so a
    // later change of the system limit has no effect until a restart. A file that cannot be opened
    // counts as not allowed.
    static const bool allowed = [] {
        QFile f(QStringLiteral("/proc/sys/net/core/wmem_max"));
        return f.open(QIODevice::ReadOnly) && f.readAll().trimmed().toLongLong() >= FtpDataSendBuffer;
    }();
    if (!allowed)
        return;
    const int size = FtpDataSendBuffer;
    setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
}

// Asks the socket itself instead of trusting the requested number, since a socket bound to port 0
// has got another one. If the query fails the zeroed address gives 0.
quint16 localPort(int fd)
{
    sockaddr_in a{};
    socklen_t l = sizeof a;
    getsockname(fd, reinterpret_cast<sockaddr *>(&a), &l);
    return ntohs(a.sin_port);
}

// Dotted decimal text of the address. Peer checks compare these strings, so both sides of such a
// comparison have to come from this function to have the same form.
QString ipOf(const sockaddr_in &a)
{
    char b[INET_ADDRSTRLEN] = {0};
    inet_ntop(AF_INET, &a.sin_addr, b, sizeof b);
    return QString::fromLatin1(b);
}

// Tells only whether the name is one of the anonymous ones, in any letter case. Whether such a
// login is allowed is decided by the callers, which test AllowAnonymous first.
bool isAnonymousName(const QString &u)
{
    return u.compare(QLatin1String("anonymous"), Qt::CaseInsensitive) == 0 ||
           u.compare(QLatin1String("ftp"), Qt::CaseInsensitive) == 0 ||
           u.compare(QLatin1String("guest"), Qt::CaseInsensitive) == 0;
}

// A name the peer sent, as a reply may echo it: its printable characters only, so that no
// control character (a CR, an escape sequence) of the peer's goes back out in our reply.
QString printableOnly(const QString &text)
{
    QString out;
    out.reserve(text.size());
    for (const QChar ch : text)
        if (ch.isPrint())
            out += ch;
    return out;
}

} // namespace

// Maps a virtual path to the real one below root and returns false when it leads outside. An
// existing entry is judged by its fully resolved path; a new one, allowed only without mustExist,
// by its resolved parent. real may be null and is written only on success. The root itself must
// exist, as it is resolved too.
bool RealPathInRoot(const QString &root, const QString &virtualPath, bool mustExist, QString *real)
{
    char rb[PATH_MAX];
    if (!::realpath(root.toLocal8Bit().constData(), rb))
        return false;
    const QString realRoot = QString::fromLocal8Bit(rb);
    // The slash after the root keeps siblings out: with the root /srv/ftp the path /srv/ftp/a is
    // inside, but /srv/ftp2 is not, although it starts with the same text. A root of "/" already
    // ends in a slash and gets no second one.
    auto inside = [&](const QString &p) {
        return p == realRoot ||
               p.startsWith(realRoot.endsWith(QLatin1Char('/')) ? realRoot : realRoot + QLatin1Char('/'));
    };
    QString v = virtualPath;
    v.replace(QLatin1Char('\\'), QLatin1Char('/'));
    // Refuses every ".." part, even one that would stay below the root, such as /a/../b.
    // Backslashes were turned into slashes just before, so a\..\b is caught as well.
    for (const QString &part : v.split(QLatin1Char('/'), Qt::SkipEmptyParts))
        if (part == QLatin1String(".."))
            return false;
    const QString full = realRoot + QLatin1Char('/') + v;
    char pb[PATH_MAX];
    // realpath follows symbolic links, so a link inside the root that points to /etc yields /etc
    // here and fails the test. It also fails for an entry that does not exist, which leads to the
    // steps for a new one.
    if (::realpath(full.toLocal8Bit().constData(), pb)) {
        const QString r = QString::fromLocal8Bit(pb);
        if (!inside(r))
            return false;
        if (real)
            *real = r;
        return true;
    }
    if (mustExist)
        return false;
    // A new entry: its parent must exist inside the root, and the name must not be a link
    // (a dangling link would point anywhere).
    const QFileInfo fi(full);
    struct stat st {};
    // lstat looks at the entry itself and does not follow it. If it succeeds after realpath
    // failed, the name is taken by something that cannot be resolved, such as a dangling link or a
    // loop of links.
    if (::lstat(full.toLocal8Bit().constData(), &st) == 0)
        return false;
    // A path that ends in a slash has an empty file name here, so /new/ is refused as a new entry
    // while /new is accepted.
    const QString name = fi.fileName();
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        return false;
    if (!::realpath(fi.path().toLocal8Bit().constData(), pb))
        return false;
    const QString parent = QString::fromLocal8Bit(pb);
    if (!inside(parent))
        return false;
    // Built from the resolved parent and the bare name, so no link is left in the directory part
    // of the result.
    if (real)
        *real = parent + QLatin1Char('/') + name;
    return true;
}

// ---- session ----------------------------------------------------------------------------------

struct TFtpServer::Session {
    // The control connection. The listener sets it before the session's thread starts; run()
    // closes it under m_lock and puts -1 here, so Stop() cannot touch a number that the system has
    // given to another file.
    int Fd = -1;
    // The listening socket of PASV or EPSV, -1 when there is none. It serves one data connection
    // and is closed once that is accepted.
    int PasvFd = -1;
    int DataFd = -1; // the open data connection (non-blocking), so Stop() can end a transfer
    TFtpSession Info;
    std::thread Thread;
    // Set by the session's thread as its last step and read by other threads, hence atomic. From
    // then on the session no longer counts as connected, and reap() may join its thread without a
    // long wait.
    std::atomic<bool> Done{false};
    // Bytes received but not yet handed out as lines. A client may send several commands at once;
    // the later ones stay here until readLine is called again.
    QByteArray In;
    bool LoggedIn = false;
    QString PendingUser;
    // True from USER until the next PASS, which uses it up whether the login succeeds or not, so
    // each attempt needs a new USER.
    bool HaveUser = false;
    // The virtual path of the last accepted RNFR, empty when none is pending.
    QString RenameFrom;
    // The position given by REST. The next RETR, STOR or APPE takes it and sets it back to 0, even
    // when that transfer fails; other commands leave it as it is.
    qint64 RestOffset = 0;
    // The address a PORT or EPRT named for the next transfer (the control peer's own).
    bool ActiveSet = false;
    sockaddr_in ActiveAddr{};
    // Failed logins over the whole connection. A successful login does not reset it, and the fifth
    // failure ends the session.
    int Failures = 0;
};

TFtpServer::TFtpServer() = default;

TFtpServer::~TFtpServer()
{
    Stop();
}

// Ends a running server first, so a second call restarts it with the current settings. On failure
// nothing stays open and the errno value and its text go to error and errorText, either of which
// may be null. On success the listener is already running.
bool TFtpServer::Start(int *error, QString *errorText)
{
    Stop();
    int err = 0;
    m_listenFd = listenOn(BindIp, Port, &err);
    if (m_listenFd < 0) {
        if (error)
            *error = err;
        if (errorText)
            *errorText = ErrnoText(err);
        return false;
    }
    m_boundPort = localPort(m_listenFd);
    // The pipe exists to wake the listener: a byte written by Stop() makes its poll return at once
    // instead of after up to a second. Non-blocking, so that the write can never hold up Stop().
    if (pipe2(m_wakePipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        err = errno;
        ::close(m_listenFd);
        m_listenFd = -1;
        if (error)
            *error = err;
        if (errorText)
            *errorText = ErrnoText(err);
        return false;
    }
    // Cleared before the thread starts, as listenLoop tests it first and would leave at once if it
    // were still set from an earlier Stop().
    m_stop = false;
    m_listener = std::thread([this] { listenLoop(); });
    return true;
}

// Returns only when the listener and the sessions have ended, and does nothing on a server that is
// not running. It must not be called from a callback that runs on a session's thread, because that
// thread would then have to join itself.
void TFtpServer::Stop()
{
    if (m_listenFd < 0 && !m_listener.joinable())
        return;
    // Raised before the sockets are shut down. A session that opens a data connection after the
    // loop below has passed takes m_lock later than this and therefore finds the flag set.
    m_stop = true;
    if (m_wakePipe[1] >= 0) {
        const char c = 1;
        (void)!::write(m_wakePipe[1], &c, 1);
    }
    {
        // The sockets are shut down and not closed: that wakes a thread waiting on one of them,
        // while the number stays taken until the owning session closes it under this lock.
        std::lock_guard<std::mutex> g(m_lock);
        for (auto &s : m_sessions) {
            if (s->Fd >= 0)
                ::shutdown(s->Fd, SHUT_RDWR);
            if (s->PasvFd >= 0)
                ::shutdown(s->PasvFd, SHUT_RDWR);
            if (s->DataFd >= 0)
                ::shutdown(s->DataFd, SHUT_RDWR);
        }
    }
    // The listener has to end before the list is emptied, or it could add another session
    // afterwards. One that it added after the loop above is shut down by reap(true).
    if (m_listener.joinable())
        m_listener.join();
    reap(true);
    // Closed only now, since the listener used the socket and the pipe in its poll until it was
    // joined.
    if (m_listenFd >= 0)
        ::close(m_listenFd);
    m_listenFd = -1;
    for (int &p : m_wakePipe) {
        if (p >= 0)
            ::close(p);
        p = -1;
    }
    m_boundPort = 0;
}

// Leaves out sessions that have ended but are not joined yet, so they do not take up places under
// MaxConnections.
int TFtpServer::SessionCount()
{
    std::lock_guard<std::mutex> g(m_lock);
    int n = 0;
    for (auto &s : m_sessions)
        if (!s->Done)
            ++n;
    return n;
}

// Joins and drops the sessions that are done, or with all set every session, after shutting its
// control connection down. The entries first move to a local list under the lock and are joined
// outside it: a session needs m_lock to close its socket, so joining with the lock held would
// deadlock.
void TFtpServer::reap(bool all)
{
    std::list<std::shared_ptr<Session>> ended;
    {
        std::lock_guard<std::mutex> g(m_lock);
        for (auto it = m_sessions.begin(); it != m_sessions.end();) {
            if (all || (*it)->Done) {
                if (all && (*it)->Fd >= 0)
                    ::shutdown((*it)->Fd, SHUT_RDWR);
                ended.push_back(*it);
                it = m_sessions.erase(it);
            } else {
                ++it;
            }
        }
    }
    for (auto &s : ended)
        if (s->Thread.joinable())
            s->Thread.join();
}

// Waits for a connection or the wake pipe, one second at most, so threads of ended sessions are
// joined even when no new client comes.
void TFtpServer::listenLoop()
{
    while (!m_stop) {
        pollfd p[2] = {{m_listenFd, POLLIN, 0}, {m_wakePipe[0], POLLIN, 0}};
        const int r = poll(p, 2, 1000);
        reap(false);
        if (m_stop)
            break;
        // Covers the time-out, an interrupted poll and a wake-up through the pipe alone; in these
        // cases there is no connection to accept.
        if (r <= 0 || !(p[0].revents & POLLIN))
            continue;
        sockaddr_in peer{};
        socklen_t pl = sizeof peer;
        // Non-blocking, so that a reply that the client does not take runs into the idle time.
        const int fd = ::accept4(m_listenFd, reinterpret_cast<sockaddr *>(&peer), &pl, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0)
            continue;
        const int one = 1;
        // Replies are short, and without this Nagle's algorithm could hold one back until the
        // client has acknowledged the previous one.
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        // With MaxConnections at 10 the eleventh client gets the 421 and is closed without a
        // session or a thread. The short limit of 2 seconds per wait is there because this runs on
        // the accepting thread, where every other new client has to wait meanwhile.
        if (SessionCount() >= MaxConnections) {
            const QByteArray r421 = FtpFormatReply(421, QStringLiteral("Too many connections. Try again later."));
            sendAll(fd, r421.constData(), r421.size(), 2000);
            ::close(fd);
            continue;
        }
        auto s = std::make_shared<Session>();
        s->Fd = fd;
        s->Info.PeerIp = ipOf(peer);
        s->Info.PeerPort = ntohs(peer.sin_port);
        // The session enters the list before its thread runs, so Stop() can find the socket of
        // every running session.
        std::lock_guard<std::mutex> g(m_lock);
        m_sessions.push_back(s);
        // The thread holds its own shared_ptr, so the session stays alive until runSession
        // returns, even after reap() has taken it from the list.
        s->Thread = std::thread([this, s] { runSession(s); });
    }
}

// ---- one control connection -------------------------------------------------------------------

// Runs one session on its thread: reads the commands and hands each to the routine of its
// verb (a table of verbs; the few that need no login come first). Every routine answers its
// command itself and tells whether the session goes on.
class TFtpServer::SessionRun {
public:
    SessionRun(TFtpServer &server, Session &session) : m_srv(server), S(session) {}
    void run();

private:
    // End makes run() leave its loop after the current command; a refused or failed command
    // normally returns Go, so that the client can try again.
    enum class TNext { Go, End };
    using TVerb = TNext (SessionRun::*)(const QString &cmd, const QString &arg);
    struct TVerbEntry {
        const char *Name;
        TVerb Run;
        bool NeedsLogin;
    };
    static const TVerbEntry Verbs[];
    TNext dispatch(const QString &cmd, const QString &arg);

    // A reply that cannot go out (the client takes none) ends the session.
    bool reply(int code, const QString &text);
    bool replyLines(int code, const QStringList &lines);
    bool readLine(QByteArray &line);
    // Callbacks therefore get absolute virtual paths with "." and ".." already resolved. False
    // means that the argument climbs above the root.
    bool resolve(const QString &arg, QString &out) const { return FtpResolvePath(S.Info.CurrentDir, arg, out); }
    // Forgets the data connection prepared for the next transfer (passive port or active
    // address).
    void closePasv();
    quint16 openPasv();
    // Tells only that a passive port or an active address is prepared, not that the client is
    // connected. It lets the transfer verbs answer 425 without waiting for a connection that
    // cannot come.
    bool dataReady() const { return S.PasvFd >= 0 || S.ActiveSet; }
    void closeData();
    // The data connection of the next transfer: accepted on the passive port, or made to the
    // address of PORT/EPRT; -1 when it does not come about.
    int openData();
    int acceptData();
    int connectActive();
    // The data connection's part of LIST, RETR and STOR: true when every byte went.
    bool sendFileData(int d, int f, qint64 offset, qint64 size);
    bool receiveFileData(int d, int f);
    // The 226 reply, or the failure's own, after a transfer.
    void transferEnd(bool ok, int failCode, const QString &failText);

    TNext doQuit(const QString &, const QString &);
    TNext doUser(const QString &, const QString &arg);
    TNext doPass(const QString &, const QString &arg);
    TNext doNoop(const QString &, const QString &);
    TNext doSyst(const QString &, const QString &);
    TNext doFeat(const QString &, const QString &);
    TNext doOpts(const QString &, const QString &);
    TNext doPwd(const QString &, const QString &);
    TNext doCwd(const QString &cmd, const QString &arg);
    TNext doType(const QString &, const QString &arg);
    TNext doMode(const QString &, const QString &arg);
    TNext doStru(const QString &, const QString &arg);
    TNext doPasv(const QString &, const QString &);
    TNext doEpsv(const QString &, const QString &arg);
    TNext doActive(const QString &, const QString &);
    TNext doRest(const QString &, const QString &arg);
    TNext doList(const QString &cmd, const QString &arg);
    TNext doRetr(const QString &, const QString &arg);
    TNext doStor(const QString &cmd, const QString &arg);
    TNext doFileInfo(const QString &cmd, const QString &arg);
    TNext doDele(const QString &, const QString &arg);
    TNext doMkd(const QString &, const QString &arg);
    TNext doRmd(const QString &, const QString &arg);
    TNext doRnfr(const QString &, const QString &arg);
    TNext doRnto(const QString &, const QString &arg);
    TNext doAbor(const QString &, const QString &);
    TNext doSite(const QString &, const QString &);

    TFtpServer &m_srv;
    Session &S;
    // Set by the first reply that fails and never cleared; run() tests it before it reads another
    // command.
    bool m_replyFailed = false;
};

// One routine may serve several verbs, which is why it receives the command word too. The names
// are in upper case because run() converts the word before the lookup, and dispatch compares
// exactly.
const TFtpServer::SessionRun::TVerbEntry TFtpServer::SessionRun::Verbs[] = {
    {"QUIT", &SessionRun::doQuit, false},    {"USER", &SessionRun::doUser, false},
    {"PASS", &SessionRun::doPass, false},    {"NOOP", &SessionRun::doNoop, false},
    {"SYST", &SessionRun::doSyst, false},    {"FEAT", &SessionRun::doFeat, false},
    {"OPTS", &SessionRun::doOpts, false},    {"PWD", &SessionRun::doPwd, true},
    {"XPWD", &SessionRun::doPwd, true},      {"CWD", &SessionRun::doCwd, true},
    {"XCWD", &SessionRun::doCwd, true},      {"CDUP", &SessionRun::doCwd, true},
    {"XCUP", &SessionRun::doCwd, true},      {"TYPE", &SessionRun::doType, true},
    {"MODE", &SessionRun::doMode, true},     {"STRU", &SessionRun::doStru, true},
    {"PASV", &SessionRun::doPasv, true},     {"EPSV", &SessionRun::doEpsv, true},
    {"PORT", &SessionRun::doActive, true},   {"EPRT", &SessionRun::doActive, true},
    {"REST", &SessionRun::doRest, true},     {"LIST", &SessionRun::doList, true},
    {"NLST", &SessionRun::doList, true},     {"RETR", &SessionRun::doRetr, true},
    {"STOR", &SessionRun::doStor, true},     {"APPE", &SessionRun::doStor, true},
    {"SIZE", &SessionRun::doFileInfo, true}, {"MDTM", &SessionRun::doFileInfo, true},
    {"DELE", &SessionRun::doDele, true},     {"MKD", &SessionRun::doMkd, true},
    {"XMKD", &SessionRun::doMkd, true},      {"RMD", &SessionRun::doRmd, true},
    {"XRMD", &SessionRun::doRmd, true},      {"RNFR", &SessionRun::doRnfr, true},
    {"RNTO", &SessionRun::doRnto, true},     {"ABOR", &SessionRun::doAbor, true},
    {"SITE", &SessionRun::doSite, true},
};

void TFtpServer::runSession(const std::shared_ptr<Session> &s)
{
    // sendfile() knows no MSG_NOSIGNAL: a client that drops a download would raise SIGPIPE,
    // which ends the whole process unless the program ignores it. Blocked on this thread the
    // signal stays pending here (and goes with the thread); the call fails with EPIPE.
    sigset_t pipeSig;
    sigemptyset(&pipeSig);
    sigaddset(&pipeSig, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipeSig, nullptr);
    SessionRun(*this, *s).run();
}

// The whole life of a session on its own thread, which also runs the callbacks. It ends on QUIT,
// on too many failed logins, on a stop, on a failed reply, or when readLine gives up because of
// idle time, a closed connection or an overlong line.
void TFtpServer::SessionRun::run()
{
    if (m_srv.OnConnect)
        m_srv.OnConnect(S.Info);
    reply(220, m_srv.Greeting);
    QByteArray raw;
    while (!m_srv.m_stop && !m_replyFailed && readLine(raw)) {
        const QString line = QString::fromUtf8(raw);
        const qsizetype sp = line.indexOf(QLatin1Char(' '));
        // Only the first space separates, so names with spaces survive: "retr my file.txt" gives
        // RETR and "my file.txt". A line that is empty or starts with a space has no command word
        // and is skipped without a reply.
        const QString cmd = (sp < 0 ? line : line.left(sp)).toUpper();
        const QString arg = sp < 0 ? QString() : line.mid(sp + 1);
        if (cmd.isEmpty())
            continue;
        if (dispatch(cmd, arg) == TNext::End)
            break;
    }
    // Only a prepared connection can be left over here, as each transfer closes its data
    // connection before it returns.
    closePasv();
    if (m_srv.OnDisconnect)
        m_srv.OnDisconnect(S.Info);
    ::shutdown(S.Fd, SHUT_RDWR);
    {
        // Close and reset form one step for Stop() and reap(), which read Fd under the same lock.
        std::lock_guard<std::mutex> g(m_srv.m_lock);
        ::close(S.Fd);
        S.Fd = -1;
    }
    // Has to come last: once it is set the session is counted as gone and its thread is joined, so
    // the callbacks and the closing must be behind it.
    S.Done = true;
}

TFtpServer::SessionRun::TNext TFtpServer::SessionRun::dispatch(const QString &cmd, const QString &arg)
{
    const TVerbEntry *verb = nullptr;
    for (const TVerbEntry &v : Verbs) {
        if (cmd == QLatin1String(v.Name)) {
            verb = &v;
            break;
        }
    }
    // Before the login only the verbs that need none are known; everything else, unknown
    // words too, asks for the login.
    if (verb && !verb->NeedsLogin)
        return (this->*verb->Run)(cmd, arg);
    if (!S.LoggedIn) {
        reply(530, QStringLiteral("Please login with USER and PASS."));
        return TNext::Go;
    }
    if (verb)
        return (this->*verb->Run)(cmd, arg);
    reply(500, QStringLiteral("Unknown Command"));
    return TNext::Go;
}

// ---- replies, lines and the data connection ----------------------------------------------------

bool TFtpServer::SessionRun::reply(int code, const QString &text)
{
    const QByteArray r = FtpFormatReply(code, text);
    // Part of the reply may already be out when the send fails, so it cannot be repeated without
    // confusing the client; ending the session is the only way on.
    if (!sendAll(S.Fd, r.constData(), r.size(), m_srv.IdleTimeoutMs))
        m_replyFailed = true;
    return !m_replyFailed;
}

bool TFtpServer::SessionRun::replyLines(int code, const QStringList &lines)
{
    const QByteArray r = FtpFormatReply(code, lines);
    if (!sendAll(S.Fd, r.constData(), r.size(), m_srv.IdleTimeoutMs))
        m_replyFailed = true;
    return !m_replyFailed;
}

// Hands out the next line without its line end, first from what is already buffered, and receives
// more only when no complete line is there. A bare LF is accepted as well as CR LF. False means
// that the session should end.
bool TFtpServer::SessionRun::readLine(QByteArray &line)
{
    for (;;) {
        const qsizetype nl = S.In.indexOf('\n');
        if (nl >= 0) {
            line = S.In.left(nl);
            if (line.endsWith('\r'))
                line.chop(1);
            S.In.remove(0, nl + 1);
            return true;
        }
        if (S.In.size() > MaxLine)
            return false;
        // The idle time starts anew with each piece received, not with each complete line.
        if (pollOne(S.Fd, POLLIN, m_srv.IdleTimeoutMs) <= 0)
            return false;
        char b[4096];
        const ssize_t n = ::recv(S.Fd, b, sizeof b, 0);
        if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK))
            continue;
        // 0 means that the client has closed the connection; an unfinished line in the buffer is
        // then dropped.
        if (n <= 0)
            return false;
        S.In.append(b, n);
    }
}

// Drops both kinds of preparation, and may be called when there is none. It takes m_lock itself,
// so a caller must not hold it.
void TFtpServer::SessionRun::closePasv()
{
    S.ActiveSet = false;
    std::lock_guard<std::mutex> g(m_srv.m_lock);
    if (S.PasvFd >= 0)
        ::close(S.PasvFd);
    S.PasvFd = -1;
}

// Opens a passive listening socket; returns its port or 0.
quint16 TFtpServer::SessionRun::openPasv()
{
    // Only one preparation is in force at a time, and an earlier passive port of this session
    // becomes free for the search below.
    closePasv();
    // A maximum below the minimum counts as equal to it, so span is at least 1 and the remainder
    // below never divides by 0.
    const int lo = m_srv.PassivePortMin, hi = qMax<int>(m_srv.PassivePortMin, m_srv.PassivePortMax);
    const int span = hi - lo + 1;
    // The counter is shared by the sessions, so they start their search at different ports. For
    // the range 50000 to 50009 and a start of 13 the first try is 50000 + 13 % 10 = 50003, then
    // upward to 50009 and on from 50000 to 50002. Being unsigned, it wraps around without harm.
    const unsigned start = m_srv.m_nextPassive.fetch_add(1);
    for (int i = 0; i < span; ++i) {
        int err = 0;
        const int fd = listenOn(m_srv.BindIp, quint16(lo + int((start + unsigned(i)) % unsigned(span))), &err);
        if (fd >= 0) {
            std::lock_guard<std::mutex> g(m_srv.m_lock);
            S.PasvFd = fd;
            return localPort(fd);
        }
    }
    return 0;
}

void TFtpServer::SessionRun::closeData()
{
    std::lock_guard<std::mutex> g(m_srv.m_lock);
    if (S.DataFd >= 0)
        ::close(S.DataFd);
    S.DataFd = -1;
}

int TFtpServer::SessionRun::openData()
{
    // The two kinds never stand side by side: openPasv clears the active address through
    // closePasv, and doActive closes the passive port before it stores an address.
    return S.PasvFd >= 0 ? acceptData() : connectActive();
}

// The data connection of an active session: to the address PORT or EPRT named (checked there to
// be the control peer's own), from the control connection's local address. Non-blocking and
// known to Stop() from the start, so neither a peer that never answers nor a stop waits longer
// than the data time-out.
int TFtpServer::SessionRun::connectActive()
{
    if (!S.ActiveSet)
        return -1;
    // Used up even if the connection fails, so each active transfer needs its own PORT or EPRT.
    S.ActiveSet = false;
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return -1;
    tuneDataSocket(fd);
    sockaddr_in local{};
    socklen_t ll = sizeof local;
    if (::getsockname(S.Fd, reinterpret_cast<sockaddr *>(&local), &ll) == 0) {
        // Only the address is taken over; port 0 lets the kernel pick a free one instead of the
        // control connection's port.
        local.sin_port = 0;
        // From the control connection's address where it can be; else the kernel chooses.
        (void)::bind(fd, reinterpret_cast<sockaddr *>(&local), sizeof local);
    }
    {
        // Test and store happen under one lock: either this sees m_stop, or Stop() comes later and
        // finds DataFd to shut down.
        std::lock_guard<std::mutex> g(m_srv.m_lock);
        if (m_srv.m_stop) {
            ::close(fd);
            return -1;
        }
        S.DataFd = fd;
    }
    int r;
    do {
        r = ::connect(fd, reinterpret_cast<const sockaddr *>(&S.ActiveAddr), sizeof S.ActiveAddr);
    } while (r != 0 && errno == EINTR);
    // EINPROGRESS is the normal answer of a non-blocking connect and means that the result is
    // still to come; other errors are final.
    if (r != 0 && errno != EINPROGRESS) {
        closeData();
        return -1;
    }
    if (r != 0) {
        // In slices, so a stop is seen at once even where the shutdown does not wake the wait.
        const int slices = qMax(1, m_srv.DataTimeoutMs / 100);
        int w = 0;
        // Each turn waits 100 ms, so a time-out of 30000 ms makes 300 turns. At least one turn is
        // made for a time-out below 100 ms, and the loop ends as soon as poll reports anything.
        for (int i = 0; i < slices && !m_srv.m_stop && w == 0; ++i)
            w = pollOne(fd, POLLOUT, 100);
        int soErr = 0;
        socklen_t el = sizeof soErr;
        // A failed connect makes the socket writable too, so poll alone proves nothing; SO_ERROR
        // holds the real result and is 0 only when the connection stands.
        if (w <= 0 || m_srv.m_stop || ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &soErr, &el) != 0 || soErr != 0) {
            closeData();
            return -1;
        }
    }
    return fd;
}

// The data connection of a passive session, from the control connection's own address. It is
// non-blocking, so that a client that stops reading or sending runs into the data time-out,
// and it is known to Stop().
int TFtpServer::SessionRun::acceptData()
{
    if (S.PasvFd < 0)
        return -1;
    for (;;) {
        // When nobody comes in time the passive port is given up, and the client has to send PASV
        // or EPSV again.
        if (pollOne(S.PasvFd, POLLIN, m_srv.DataTimeoutMs) <= 0) {
            closePasv();
            return -1;
        }
        sockaddr_in peer{};
        socklen_t pl = sizeof peer;
        const int fd = ::accept4(S.PasvFd, reinterpret_cast<sockaddr *>(&peer), &pl, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0) {
            closePasv();
            return -1;
        }
        if (ipOf(peer) != S.Info.PeerIp) {
            ::close(fd); // somebody else: not this session's data connection
            continue;
        }
        tuneDataSocket(fd);
        // Taken over under the lock, so a Stop() now or before either finds it or has
        // already raised m_stop.
        std::lock_guard<std::mutex> g(m_srv.m_lock);
        ::close(S.PasvFd);
        S.PasvFd = -1;
        S.DataFd = fd;
        // The descriptor is still returned after the shutdown: the transfer then fails or ends at
        // once and closes it in the usual way.
        if (m_srv.m_stop)
            ::shutdown(fd, SHUT_RDWR);
        return fd;
    }
}

// sendfile moves the bytes inside the kernel and advances pos itself, so the loop just repeats
// until pos reaches size. One call is asked for 1 GiB at most (1 << 30). The data time-out applies
// to each wait for a client that has stopped reading.
bool TFtpServer::SessionRun::sendFileData(int d, int f, qint64 offset, qint64 size)
{
    off_t pos = off_t(offset);
    while (pos < size && !m_srv.m_stop) {
        const ssize_t n = ::sendfile(d, f, &pos, size_t(qMin<qint64>(size - pos, 1 << 30)));
        if (n > 0)
            continue;
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno == EAGAIN && pollOne(d, POLLOUT, m_srv.DataTimeoutMs) > 0)
            continue;
        // 0 means the end of the file; before size is reached that happens when the file has
        // become shorter meanwhile. It counts as a failure, since the announced bytes did not all
        // go out.
        return n == 0 && pos >= size;
    }
    // Also reached when a stop broke the loop off, so the caller has to test m_stop too before it
    // reports success.
    return true;
}

// In stream mode the client marks the end of the file by closing the data connection, so a receive
// of 0 bytes is success, while an error or a silence beyond the time-out is failure. What was
// written until then stays in the file.
bool TFtpServer::SessionRun::receiveFileData(int d, int f)
{
    QByteArray buf(1 << 18, Qt::Uninitialized);
    for (;;) {
        if (pollOne(d, POLLIN, m_srv.DataTimeoutMs) <= 0)
            return false;
        const ssize_t n = ::recv(d, buf.data(), size_t(buf.size()), 0);
        if (n == 0)
            return true;
        if (n < 0) {
            if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)
                continue;
            return false;
        }
        qint64 w = 0;
        // write may take only part of a block, for instance on a nearly full disk, so the rest is
        // offered again from w until the block is stored or an error comes.
        while (w < n) {
            const ssize_t k = ::write(f, buf.constData() + w, size_t(n - w));
            if (k < 0 && errno == EINTR)
                continue;
            if (k <= 0)
                return false;
            w += k;
        }
    }
}

// The connection is closed before the reply because for LIST and RETR the close is what tells the
// client that the data has ended.
void TFtpServer::SessionRun::transferEnd(bool ok, int failCode, const QString &failText)
{
    closeData();
    reply(ok ? 226 : failCode, ok ? QStringLiteral("Transfer complete.") : failText);
}

// ---- login and session verbs ------------------------------------------------------------------

TFtpServer::SessionRun::TNext TFtpServer::SessionRun::doQuit(const QString &, const QString &)
{
    reply(221, QStringLiteral("Goodbye."));
    return TNext::End;
}

// A new USER ends the current login at once, until a PASS succeeds. The login handler is not asked
// here, so the reply does not tell whether the account exists.
TFtpServer::SessionRun::TNext TFtpServer::SessionRun::doUser(const QString &, const QString &arg)
{
    S.PendingUser = arg;
    S.HaveUser = true;
    S.LoggedIn = false;
    if (m_srv.AllowAnonymous && isAnonymousName(arg))
        reply(331, QStringLiteral("Anonymous login ok, send your e-mail address as password."));
    else
        reply(331, QStringLiteral("Password required for %1.").arg(printableOnly(arg)));
    return TNext::Go;
}

// Anonymous names are accepted with any password when AllowAnonymous is set, and OnUserLogin does
// not see them. Other names need that handler; without one they are refused.
TFtpServer::SessionRun::TNext TFtpServer::SessionRun::doPass(const QString &, const QString &arg)
{
    if (!S.HaveUser) {
        reply(503, QStringLiteral("Login with USER first."));
        return TNext::Go;
    }
    bool ok = false;
    bool anon = false;
    if (m_srv.AllowAnonymous && isAnonymousName(S.PendingUser)) {
        ok = anon = true;
    } else if (m_srv.OnUserLogin) {
        ok = m_srv.OnUserLogin(S.Info, S.PendingUser, arg);
    }
    S.HaveUser = false;
    if (!ok) {
        ++S.Failures;
        // A pure delay: no event is asked for, so input does not end it, but a hang-up or an error
        // is still reported, which lets the shutdown by Stop() cut it short.
        if (m_srv.LoginFailDelayMs > 0)
            pollOne(S.Fd, 0, m_srv.LoginFailDelayMs);
        reply(530, QStringLiteral("Login incorrect."));
        return S.Failures >= 5 ? TNext::End : TNext::Go;
    }
    S.LoggedIn = true;
    S.Info.UserName = S.PendingUser;
    S.Info.Anonymous = anon;
    // Each login starts at the root, also when an earlier user of the same connection had moved
    // elsewhere.
    S.Info.CurrentDir = QStringLiteral("/");
    if (m_srv.OnAfterUserLogin)
        m_srv.OnAfterUserLogin(S.Info);
    reply(230, QStringLiteral("User logged in, proceed."));
    return TNext::Go;
}

TFtpServer::SessionRun::TNext TFtpServer::SessionRun::doNoop(const QString &, const QString &)
{
    reply(200, QStringLiteral("NOOP command successful."));
    return TNext::Go;
}

TFtpServer::SessionRun::TNext TFtpServer::SessionRun::doSyst(const QString &, const QString &)
{
    reply(215, QStringLiteral("UNIX Type: L8"));
    return TNext::Go;
}

TFtpServer::SessionRun::TNext TFtpServer::SessionRun::doFeat(const QString &, const QString &)
{
    // Feature lines start with a space, which sets them apart from the first and the last line of
    // the reply.
    replyLines(211, QStringList{QStringLiteral("Features:"), QStringLiteral(" EPSV"), QStringLiteral(" PASV"),
                                QStringLiteral(" SIZE"), QStringLiteral(" MDTM"), QStringLiteral(" REST STREAM"),
                                QStringLiteral(" UTF8"), QStringLiteral("End")});
    return TNext::Go;
}

TFtpServer::SessionRun::TNext TFtpServer::SessionRun::doOpts(const QString &, const QString &)
{
    reply(200, QStringLiteral("OK"));
    return TNext::Go;
}

TFtpServer::SessionRun::TNext TFtpServer::SessionRun::doType(const QString &, const QString &arg)
{
    // The type is acknowledged but not stored: transfers go byte for byte in either type, without
    // conversion of line ends. Only the first letter counts and is echoed, so "a n" is answered
    // with A.
    const QString t = arg.trimmed().toUpper();
    if (t.startsWith(QLatin1Char('A')) || t.startsWith(QLatin1Char('I')) || t.startsWith(QLatin1Char('L')))
        reply(200, QStringLiteral("Type set to %1.").arg(t.left(1)));
    else
        reply(504, QStringLiteral("Type not supported."));
    return TNext::Go;
}

TFtpServer::SessionRun::TNext TFtpServer::SessionRun::doMode(const QString &, const QString &arg)
{
    // Stream mode is the only one served; the text is the same for acceptance and refusal, and
    // only the code differs.
    reply(arg.trimmed().toUpper() == QLatin1String("S") ? 200 : 504, QStringLiteral("Mode %1.").arg(arg.trimmed()));
    return TNext::Go;
}

TFtpServer::SessionRun::TNext TFtpServer::SessionRun::doStru(const QString &, const QString &arg)
{
    reply(arg.trimmed().toUpper() == QLatin1String("F") ? 200 : 504,
          QStringLiteral("Structure %1.").arg(arg.trimmed()));
    return TNext::Go;
}

TFtpServer::SessionRun::TNext TFtpServer::SessionRun::doSite(const QString &, const QString &)
{
    reply(500, QStringLiteral("Invalid SITE command."));
    return TNext::Go;
}

// ---- directories ------------------------------------------------------------------------------

TFtpServer::SessionRun::TNext TFtpServer::SessionRun::doPwd(const QString &, const QString &)
{
    QString d = S.Info.CurrentDir;
    // A quote inside the path is doubled, as the client takes a single one for the end of the
    // name: the directory a"b goes out as "/a""b".
    d.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    reply(257, QStringLiteral("\"%1\" is the current directory.").arg(d));
    return TNext::Go;
}

// CWD and XCWD, CDUP and XCUP.
TFtpServer::SessionRun::TNext TFtpServer::SessionRun::doCwd(const QString &cmd, const QString &arg)
{
    QString target;
    // CDUP and XCUP contain "UP", CWD and XCWD do not. They become a change to "..", which at the
    // root cannot be resolved and gives the 550.
    const QString a = cmd.contains(QLatin1String("UP")) ? QStringLiteral("..") : arg;
    if (!resolve(a, target)) {
        reply(550, QStringLiteral("%1: No such directory.").arg(arg));
        return TNext::Go;
    }
    // The handler decides whether the directory exists and may be entered; CurrentDir changes only
    // when it agrees. Without a handler every change is refused.
    if (m_srv.OnChangeDirectory && m_srv.OnChangeDirectory(S.Info, target)) {
        S.Info.CurrentDir = target;
        reply(250, QStringLiteral("CWD command successful."));
    } else {
        reply(550, QStringLiteral("%1: No such directory.").arg(a));
    }
    return TNext::Go;
}

TFtpServer::SessionRun::TNext TFtpServer::SessionRun::doMkd(const QString &, const QString &arg)
{
    QString path;
    if (resolve(arg, path) && m_srv.OnMakeDirectory && m_srv.OnMakeDirectory(S.Info, path)) {
        QString q = path;
        q.replace(QLatin1Char('"'), QStringLiteral("\"\""));
        reply(257, QStringLiteral("\"%1\" directory created.").arg(q));
    } else {
        reply(550, QStringLiteral("%1: Cannot create the directory.").arg(arg));
    }
    return TNext::Go;
}

TFtpServer::SessionRun::TNext TFtpServer::SessionRun::doRmd(const QString &, const QString &arg)
{
    QString path;
    // The root is refused before the handler is asked, in whatever form the argument names it,
    // because the resolved path is compared.
    if (resolve(arg, path) && path != QLatin1String("/") && m_srv.OnRemoveDirectory &&
        m_srv.OnRemoveDirectory(S.Info, path))
        reply(250, QStringLiteral("RMD command successful."));
    else
        reply(550, QStringLiteral("%1: Cannot remove the directory.").arg(arg));
    return TNext::Go;
}

// ---- passive mode -----------------------------------------------------------------------------

TFtpServer::SessionRun::TNext TFtpServer::SessionRun::doPasv(const QString &, const QString &)
{
    const quint16 p = openPasv();
    if (!p) {
        reply(425, QStringLiteral("Cannot open a passive connection."));
        return TNext::Go;
    }
    sockaddr_in a{};
    socklen_t l = sizeof a;
    // The reply must name an address the client can reach. BindIp may be empty and so mean every
    // address, therefore the local address of the control connection is used, over which this
    // client has already come.
    getsockname(S.Fd, reinterpret_cast<sockaddr *>(&a), &l);
    QString ip = ipOf(a);
    ip.replace(QLatin1Char('.'), QLatin1Char(','));
    // The port goes out as two bytes: 50003 gives 50003 >> 8 = 195 and 50003 & 0xFF = 83, because
    // 195 * 256 + 83 = 50003.
    reply(227, QStringLiteral("Entering Passive Mode (%1,%2,%3).").arg(ip).arg(p >> 8).arg(p & 0xFF));
    return TNext::Go;
}

// The reply names only the port; the client uses the address of its control connection. The
// argument ALL is acknowledged without opening a port.
TFtpServer::SessionRun::TNext TFtpServer::SessionRun::doEpsv(const QString &, const QString &arg)
{
    if (arg.trimmed().toUpper() == QLatin1String("ALL")) {
        reply(200, QStringLiteral("EPSV ALL ok."));
        return TNext::Go;
    }
    const quint16 p = openPasv();
    if (!p)
        reply(425, QStringLiteral("Cannot open a passive connection."));
    else
        reply(229, QStringLiteral("Entering Extended Passive Mode (|||%1|)").arg(p));
    return TNext::Go;
}

// PORT ("h1,h2,h3,h4,p1,p2") and EPRT ("|1|address|port|", any delimiter). Only the control
// peer's own address and ports from 1024 are taken: anything else would let a client use the
// server against a third host or a privileged service (the FTP bounce).
TFtpServer::SessionRun::TNext TFtpServer::SessionRun::doActive(const QString &cmd, const QString &arg)
{
    // Done before the argument is checked, so after a refused PORT or EPRT no earlier preparation
    // is left in force.
    closePasv();
    QString ip;
    int port = -1;
    const QString a = arg.trimmed();
    if (cmd == QLatin1String("PORT")) {
        const QStringList n = a.split(QLatin1Char(','));
        bool ok = n.size() == 6;
        int v[6] = {0};
        for (int i = 0; ok && i < 6; ++i) {
            v[i] = n[i].trimmed().toInt(&ok);
            ok = ok && v[i] >= 0 && v[i] <= 255;
        }
        if (ok) {
            ip = QStringLiteral("%1.%2.%3.%4").arg(v[0]).arg(v[1]).arg(v[2]).arg(v[3]);
            port = v[4] * 256 + v[5];
        }
    } else if (a.size() >= 2) {
        const QStringList f = a.split(a[0]);
        if (f.size() == 5 && f[0].isEmpty() && f[4].isEmpty()) {
            if (f[1] != QLatin1String("1")) {
                reply(522, QStringLiteral("Network protocol not supported, use (1)"));
                return TNext::Go;
            }
            bool ok = false;
            port = f[3].toInt(&ok);
            // A larger number would be cut by the later conversion to 16 bits and name another
            // port: 65536 + 2000 would become 2000.
            if (!ok || port > 65535)
                port = -1;
            ip = f[2];
        }
    }
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    // Both forms end here: port is still -1 when the layout was wrong, and inet_pton accepts only
    // a numeric IPv4 address, so no host name is looked up.
    if (port < 0 || inet_pton(AF_INET, ip.toLatin1().constData(), &addr.sin_addr) != 1) {
        reply(501, QStringLiteral("Syntax error in parameters or arguments."));
        return TNext::Go;
    }
    if (ipOf(addr) != S.Info.PeerIp || port < 1024) {
        reply(501, QStringLiteral("Data connection only to your own address and to ports from 1024."));
        return TNext::Go;
    }
    addr.sin_port = htons(quint16(port));
    S.ActiveAddr = addr;
    S.ActiveSet = true;
    reply(200, QStringLiteral("%1 command successful.").arg(cmd));
    return TNext::Go;
}

TFtpServer::SessionRun::TNext TFtpServer::SessionRun::doAbor(const QString &, const QString &)
{
    // Commands are read only between transfers, so no transfer is running when this is reached;
    // only a prepared connection is dropped.
    closePasv();
    reply(226, QStringLiteral("ABOR command successful."));
    return TNext::Go;
}

// ---- transfers --------------------------------------------------------------------------------

TFtpServer::SessionRun::TNext TFtpServer::SessionRun::doRest(const QString &, const QString &arg)
{
    // The position is only stored here. Whether it fits the file is tested by the transfer that
    // uses it, as the file is not known yet.
    bool ok = false;
    const qint64 off = arg.trimmed().toLongLong(&ok);
    if (!ok || off < 0) {
        reply(501, QStringLiteral("Invalid restart position."));
        return TNext::Go;
    }
    S.RestOffset = off;
    reply(350, QStringLiteral("Restarting at %1.").arg(off));
    return TNext::Go;
}

// LIST and NLST.
TFtpServer::SessionRun::TNext TFtpServer::SessionRun::doList(const QString &cmd, const QString &arg)
{
    QString switches;
    QStringList rest;
    // Words with a leading "-" count as switches only before the first other word: "-la my dir"
    // gives the switches "-la" and the path "my dir", while in "my -dir" both words belong to the
    // path.
    for (const QString &t : arg.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        if (rest.isEmpty() && t.startsWith(QLatin1Char('-')))
            switches += (switches.isEmpty() ? QString() : QStringLiteral(" ")) + t;
        else
            rest << t;
    }
    const QString pathArg = rest.join(QLatin1Char(' '));
    QString path;
    QList<TFtpListItem> items;
    // The list is fetched before anything is opened, so a bad path gets a plain 550, and the
    // prepared connection is dropped along with it.
    if (!resolve(pathArg, path) || !m_srv.OnListDirectory ||
        !m_srv.OnListDirectory(S.Info, cmd, path, switches, items)) {
        closePasv();
        reply(550, QStringLiteral("%1: No such file or directory.").arg(pathArg));
        return TNext::Go;
    }
    if (!dataReady()) {
        reply(425, QStringLiteral("Use PORT or PASV first."));
        return TNext::Go;
    }
    // Goes out before openData, which may have to wait for the client.
    reply(150, QStringLiteral("Opening data connection for directory list."));
    const int d = openData();
    if (d < 0) {
        reply(425, QStringLiteral("Cannot open data connection."));
        return TNext::Go;
    }
    QByteArray out;
    // Taken once, so that the choice between time and year follows the same moment in every line
    // of the listing.
    const QDateTime now = QDateTime::currentDateTime();
    for (const TFtpListItem &it : items)
        out += (cmd == QLatin1String("NLST") ? it.Name : FtpFormatListLine(it, now)).toUtf8() + "\r\n";
    // An empty directory sends no bytes and still counts as a complete transfer.
    const bool ok = sendAll(d, out.constData(), out.size(), m_srv.DataTimeoutMs) && !m_srv.m_stop;
    transferEnd(ok, 426, QStringLiteral("Connection closed; transfer aborted."));
    return TNext::Go;
}

TFtpServer::SessionRun::TNext TFtpServer::SessionRun::doRetr(const QString &, const QString &arg)
{
    QString path;
    // Taken and reset before anything can fail, so a position never carries over to a later,
    // unrelated transfer.
    const qint64 off = S.RestOffset;
    S.RestOffset = 0;
    // The handler returns an open descriptor that belongs to this routine from here on, so each
    // way out below has to close it. -1 stands for a path that does not resolve, a missing handler
    // or a refusal.
    const int f = resolve(arg, path) && m_srv.OnRetrieveFile ? m_srv.OnRetrieveFile(S.Info, path) : -1;
    if (f < 0) {
        closePasv();
        reply(550, QStringLiteral("%1: No such file.").arg(arg));
        return TNext::Go;
    }
    struct stat st {};
    // Asks the open descriptor and not the path, so the size belongs to the very file that is
    // sent. It fixes the end of the transfer: bytes appended later are not sent.
    fstat(f, &st);
    if (!dataReady()) {
        ::close(f);
        reply(425, QStringLiteral("Use PORT or PASV first."));
        return TNext::Go;
    }
    const qint64 size = qint64(st.st_size);
    // A position equal to the size is valid: a client that already has all 1000 bytes of a file
    // and asks for 1000 gets 0 bytes and a 226, while 1001 is refused.
    if (off > size) {
        // Nothing lies there: no data, and no "complete" for a transfer that never happened.
        ::close(f);
        closePasv();
        reply(554, QStringLiteral("Invalid restart position for %1.").arg(arg));
        return TNext::Go;
    }
    // The bytes that will come: a resuming client (curl -C -) takes this number as the length
    // of the transfer.
    reply(150, QStringLiteral("Opening BINARY mode data connection for %1 (%2 bytes).").arg(arg).arg(size - off));
    const int d = openData();
    if (d < 0) {
        ::close(f);
        reply(425, QStringLiteral("Cannot open data connection."));
        return TNext::Go;
    }
    const bool ok = sendFileData(d, f, off, size) && !m_srv.m_stop;
    ::close(f);
    transferEnd(ok, 426, QStringLiteral("Connection closed; transfer aborted."));
    return TNext::Go;
}

// STOR and APPE.
TFtpServer::SessionRun::TNext TFtpServer::SessionRun::doStor(const QString &cmd, const QString &arg)
{
    QString path;
    // A resumed upload (REST before STOR) goes on at the offset in the file that is there:
    // opened as for an append and cut back to the offset.
    const qint64 off = S.RestOffset;
    S.RestOffset = 0;
    // True tells the handler to keep the existing content; with false it may start with an empty
    // file, and a resumed upload would lose its first part.
    const bool append = cmd == QLatin1String("APPE") || off > 0;
    // The handler is asked only once the data connection is there: it creates or empties the
    // file, which must not happen for data that cannot come (no passive port, or one the
    // client never reaches, as through a firewall).
    if (!dataReady()) {
        reply(425, QStringLiteral("Use PORT or PASV first."));
        return TNext::Go;
    }
    if (!resolve(arg, path) || !m_srv.OnStoreFile) {
        closePasv();
        reply(553, QStringLiteral("%1: Cannot store the file.").arg(arg));
        return TNext::Go;
    }
    const int d = openData();
    if (d < 0) {
        reply(425, QStringLiteral("Cannot open data connection."));
        return TNext::Go;
    }
    // The descriptor belongs to this routine from here on. For an APPE without REST no position is
    // set below, so the handler has to return a descriptor that writes at the end of the file.
    const int f = m_srv.OnStoreFile(S.Info, path, append);
    if (f < 0) {
        closeData();
        reply(553, QStringLiteral("%1: Cannot store the file.").arg(arg));
        return TNext::Go;
    }
    if (off > 0) {
        struct stat st {};
        // With a file of 1000 bytes REST 600 cuts it to 600 and the new data follows there. A
        // position of 1001 is refused, as ftruncate would otherwise fill the gap with zero bytes.
        // The seek is needed because cutting does not move the write position.
        if (::fstat(f, &st) != 0 || off > qint64(st.st_size) || ::ftruncate(f, off_t(off)) != 0 ||
            ::lseek(f, off_t(off), SEEK_SET) < 0) {
            ::close(f);
            closeData();
            // Once OnStoreFile has returned a descriptor, OnStoreDone follows on every way out,
            // here with false, so the owner can rely on the pair to finish or clean up.
            if (m_srv.OnStoreDone)
                m_srv.OnStoreDone(S.Info, path, append, false);
            reply(554, QStringLiteral("Invalid restart position for %1.").arg(arg));
            return TNext::Go;
        }
    }
    // Sent only when the connection, the file and the position are settled, so a client that waits
    // for the 150 sends no data for an upload that is refused.
    reply(150, QStringLiteral("Opening BINARY mode data connection for %1.").arg(arg));
    bool ok = receiveFileData(d, f);
    // Some file systems report a delayed write error only at close, so a failure here makes the
    // upload fail.
    if (::close(f) != 0)
        ok = false;
    ok = ok && !m_srv.m_stop;
    // Told before the reply, so a client that reads 226 finds the file in place.
    if (m_srv.OnStoreDone && !m_srv.OnStoreDone(S.Info, path, append, ok))
        ok = false;
    transferEnd(ok, 451, QStringLiteral("Transfer aborted: local error."));
    return TNext::Go;
}

// ---- files ------------------------------------------------------------------------------------

// SIZE and MDTM.
TFtpServer::SessionRun::TNext TFtpServer::SessionRun::doFileInfo(const QString &cmd, const QString &arg)
{
    QString path;
    qint64 size = 0;
    QDateTime t;
    if (!m_srv.OnFileInfo) {
        reply(502, QStringLiteral("Command not implemented."));
        return TNext::Go;
    }
    if (!resolve(arg, path) || !m_srv.OnFileInfo(S.Info, path, &size, &t)) {
        reply(550, QStringLiteral("%1: No such file.").arg(arg));
        return TNext::Go;
    }
    // SIZE answers in plain decimal. MDTM answers in UTC whatever zone the handler used: a file
    // changed at 14:07:09 in a zone one hour ahead of UTC gets a time that ends in 130709.
    if (cmd == QLatin1String("SIZE"))
        reply(213, QString::number(size));
    else
        reply(213, t.toUTC().toString(QStringLiteral("yyyyMMddhhmmss")));
    return TNext::Go;
}

TFtpServer::SessionRun::TNext TFtpServer::SessionRun::doDele(const QString &, const QString &arg)
{
    QString path;
    if (resolve(arg, path) && m_srv.OnDeleteFile && m_srv.OnDeleteFile(S.Info, path))
        reply(250, QStringLiteral("DELE command successful."));
    else
        reply(550, QStringLiteral("%1: No such file.").arg(arg));
    return TNext::Go;
}

TFtpServer::SessionRun::TNext TFtpServer::SessionRun::doRnfr(const QString &, const QString &arg)
{
    QString path;
    // The path is only checked for its form and kept; the handler gets both names together with
    // RNTO. The root cannot be renamed.
    if (!resolve(arg, path) || path == QLatin1String("/")) {
        reply(550, QStringLiteral("%1: No such file or directory.").arg(arg));
        return TNext::Go;
    }
    S.RenameFrom = path;
    reply(350, QStringLiteral("File exists, ready for destination name."));
    return TNext::Go;
}

TFtpServer::SessionRun::TNext TFtpServer::SessionRun::doRnto(const QString &, const QString &arg)
{
    QString path;
    // Taken and cleared first, so one RNFR serves one RNTO, successful or not. The path was made
    // absolute at RNFR, so a CWD between the two does not change which file is meant.
    const QString from = S.RenameFrom;
    S.RenameFrom.clear();
    // A resolved path starts with "/", so an empty one can only mean that no RNFR is pending.
    if (from.isEmpty())
        reply(503, QStringLiteral("Bad sequence of commands."));
    else if (resolve(arg, path) && path != QLatin1String("/") && m_srv.OnRenameFile &&
             m_srv.OnRenameFile(S.Info, from, path))
        reply(250, QStringLiteral("Rename successful."));
    else
        reply(553, QStringLiteral("Rename failed."));
    return TNext::Go;
}
