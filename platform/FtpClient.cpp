/*
 * Speaks the FTP control protocol over a blocking socket and fetches listings over a second,
 * passive connection. Requests go through command, which sends one line and lets readReply collect
 * lines from readLine until the parser has a whole reply. Waits for connects and incoming data
 * pass through waitFor, which also watches an eventfd that Abort signals. Commands and replies are
 * paired only by order, so a reply left unread would answer the next command; several failure
 * paths close the connection for that reason.
 */
#include "platform/FtpClient.h"
#include "platform/errnotext.h"

#include <QRegularExpression>

#include <arpa/inet.h>
#include <chrono>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

bool resolveIpv4(const QString &host, quint16 port, sockaddr_in &a)
{
    a = sockaddr_in{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    // A dotted address is taken as it is; only a name goes to the resolver, whose first IPv4
    // result is used.
    if (inet_pton(AF_INET, host.toLatin1().constData(), &a.sin_addr) == 1)
        return true;
    addrinfo hints{}, *res = nullptr;
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    if (getaddrinfo(host.toUtf8().constData(), nullptr, &hints, &res) != 0 || !res)
        return false;
    a.sin_addr = reinterpret_cast<sockaddr_in *>(res->ai_addr)->sin_addr;
    freeaddrinfo(res);
    return true;
}

qint64 steadyMs()
{
    // The steady clock does not jump when the system time is set, so deadlines built on it keep
    // their length.
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Clears the deadline when the call that set it ends.
struct DeadlineScope {
    qint64 &Deadline;
    ~DeadlineScope() { Deadline = 0; }
};

} // namespace

// The eventfd is non-blocking so that ResetAbort can drain it without waiting when no abort was
// signalled.
TFtpClient::TFtpClient() : m_abortFd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

TFtpClient::~TFtpClient()
{
    const int fd = m_fd.exchange(-1);
    if (fd >= 0)
        ::close(fd);
    if (m_abortFd >= 0)
        ::close(m_abortFd);
}

// Returns poll's result, with errno telling the cause: ECANCELED after an abort, ETIMEDOUT when
// the time passed. Callers put errno straight into their error text, so nothing that changes it
// may come in between.
int TFtpClient::waitFor(int fd, short events)
{
    if (m_aborted.load()) {
        errno = ECANCELED;
        return -1;
    }
    pollfd p[2] = {{fd, events, 0}, {m_abortFd, POLLIN, 0}};
    int r;
    do {
        int wait = TimeoutMs;
        // The remaining time is worked out again on each round, so a signal that interrupts poll
        // does not extend the deadline. A deadline already past gives a wait of 0, which still
        // reports data that is ready.
        if (m_deadline) {
            const qint64 left = m_deadline - steadyMs();
            wait = int(qBound<qint64>(0, left, qint64(INT32_MAX)));
        }
        r = ::poll(p, m_abortFd >= 0 ? 2 : 1, wait);
    } while (r < 0 && errno == EINTR);
    if (m_aborted.load() || (r > 0 && (p[1].revents & POLLIN))) {
        errno = ECANCELED;
        return -1;
    }
    if (r == 0) {
        // Kept apart from errno because readReply and List decide later, after other calls,
        // whether the connection must be closed.
        m_timedOut = true;
        errno = ETIMEDOUT;
    }
    return r;
}

// A non-blocking connect bounded by TimeoutMs (and ended by Abort); the socket is blocking
// again afterwards.
bool TFtpClient::connectBounded(int fd, const void *addr)
{
    const auto &a = *static_cast<const sockaddr_in *>(addr);
    const int fl = fcntl(fd, F_GETFL);
    fcntl(fd, F_SETFL, fl | O_NONBLOCK);
    int r = ::connect(fd, reinterpret_cast<const sockaddr *>(&a), sizeof a);
    if (r != 0 && errno == EINPROGRESS) {
        // This exit leaves the socket non-blocking; both callers close it when the connect fails.
        if (waitFor(fd, POLLOUT) <= 0)
            return false;
        // Becoming writable only means that the attempt has ended. SO_ERROR holds its outcome,
        // which is moved to errno for the caller's message.
        int err = 0;
        socklen_t l = sizeof err;
        getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &l);
        errno = err;
        r = err == 0 ? 0 : -1;
    }
    fcntl(fd, F_SETFL, fl);
    return r == 0;
}

void TFtpClient::setDeadline()
{
    m_deadline = steadyMs() + qMax(0, TimeoutMs);
    // 0 stands for no deadline, so a sum that happens to be 0 is moved to 1.
    if (m_deadline == 0)
        m_deadline = 1;
}

bool TFtpClient::fail(const QString &text)
{
    m_error = text;
    return false;
}

bool TFtpClient::Connect(const QString &host, quint16 port, const QString &bindIp, quint16 bindPort)
{
    Disconnect();
    // Bytes left over from an earlier connection would otherwise be read as the new server's
    // greeting.
    m_in.clear();
    sockaddr_in a{};
    if (!resolveIpv4(host, port, a))
        return fail(QStringLiteral("host not found: %1").arg(host));
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return fail(ErrnoText(errno));
    if (!bindIp.isEmpty() || bindPort) {
        const int one = 1;
        // Lets a fixed local port be bound again while an earlier connection from it is still in
        // TIME_WAIT.
        setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in l{};
        l.sin_family = AF_INET;
        l.sin_port = htons(bindPort);
        l.sin_addr.s_addr = htonl(INADDR_ANY);
        if ((!bindIp.isEmpty() && inet_pton(AF_INET, bindIp.toLatin1().constData(), &l.sin_addr) != 1) ||
            ::bind(fd, reinterpret_cast<sockaddr *>(&l), sizeof l) != 0) {
            const QString e = ErrnoText(errno);
            ::close(fd);
            return fail(QStringLiteral("bind failed: %1").arg(e));
        }
    }
    if (!connectBounded(fd, &a)) {
        const QString e = ErrnoText(errno);
        ::close(fd);
        return fail(e);
    }
    // The handle is published only once connected: readLine needs it for the greeting, and from
    // here on Abort can also shut the socket down.
    m_fd = fd;
    m_host = host;
    TFtpReply r;
    if (!readReply(r) || r.Code != 220) {
        Disconnect();
        // A code of 0 means that no usable reply came; readReply has then already put the reason
        // in m_error.
        return fail(r.Code ? QStringLiteral("%1 %2").arg(r.Code).arg(r.Text()) : m_error);
    }
    return true;
}

void TFtpClient::Abort()
{
    // The flag is set before the wake-up, so a thread that returns from poll already sees it. The
    // eventfd stays readable until ResetAbort, and the shutdown below also ends a send that is
    // blocked on the control connection.
    m_aborted = true;
    if (m_abortFd >= 0) {
        const quint64 one = 1;
        [[maybe_unused]] const ssize_t n = ::write(m_abortFd, &one, sizeof one);
    }
    const int fd = m_fd.load();
    if (fd >= 0)
        ::shutdown(fd, SHUT_RDWR);
}

void TFtpClient::ResetAbort()
{
    if (m_abortFd >= 0) {
        quint64 v = 0;
        [[maybe_unused]] const ssize_t n = ::read(m_abortFd, &v, sizeof v);
    }
    m_aborted = false;
}

void TFtpClient::Disconnect()
{
    const int fd = m_fd.load();
    if (fd < 0)
        return;
    // QUIT is sent without waiting and its reply is not read, so a full send buffer or a silent
    // server cannot hold the caller.
    const QByteArray q = "QUIT\r\n";
    ::send(fd, q.constData(), size_t(q.size()), MSG_NOSIGNAL | MSG_DONTWAIT);
    // Cleared before the close, so an Abort that loads the handle from now on finds -1 and not a
    // number the system may have given to another file.
    m_fd = -1;
    ::close(fd);
}

bool TFtpClient::readLine(QString &line)
{
    // One recv may bring several lines or part of one. What follows the first line break stays in
    // m_in for the next call, so the buffer is searched before the socket is read.
    for (;;) {
        const qsizetype nl = m_in.indexOf('\n');
        if (nl >= 0) {
            QByteArray l = m_in.left(nl);
            if (l.endsWith('\r'))
                l.chop(1);
            m_in.remove(0, nl + 1);
            line = QString::fromUtf8(l);
            return true;
        }
        const int fd = m_fd.load();
        if (fd < 0)
            return fail(QStringLiteral("not connected"));
        if (m_in.size() > 65536)
            return fail(QStringLiteral("reply line too long"));
        if (waitFor(fd, POLLIN) <= 0)
            return fail(ErrnoText(errno));
        char b[4096];
        const ssize_t n = ::recv(fd, b, sizeof b, 0);
        if (n <= 0) {
            Disconnect();
            return fail(QStringLiteral("connection closed by the server"));
        }
        m_in.append(b, n);
    }
}

bool TFtpClient::readReply(TFtpReply &reply)
{
    TFtpReplyParser p;
    QString line;
    // One deadline covers all lines of the reply; the scope object clears it on every return, so a
    // later connect is bounded by TimeoutMs again.
    setDeadline();
    DeadlineScope scope{m_deadline};
    m_timedOut = false;
    qsizetype bytes = 0;
    while (readLine(line)) {
        // The 2 stands for the line ending, so blank lines count as well and a flood of them still
        // reaches the limit.
        bytes += line.size() + 2;
        if (bytes > MaxReplyBytes) {
            Disconnect();
            return fail(QStringLiteral("reply too long"));
        }
        if (p.Feed(line, reply)) {
            m_last = reply;
            if (reply.Code == 0)
                return fail(QStringLiteral("protocol error: %1").arg(line));
            return true;
        }
    }
    // Past the time-out the rest of the reply may still come: it would answer the next command.
    if (m_timedOut)
        Disconnect();
    return false;
}

bool TFtpClient::command(const QByteArray &line, TFtpReply &reply)
{
    const int fd = m_fd.load();
    if (fd < 0)
        return fail(QStringLiteral("not connected"));
    // A name holding a line break would smuggle a command of its own.
    if (line.contains('\r') || line.contains('\n'))
        return fail(QStringLiteral("line break in a command argument"));
    const QByteArray l = line + "\r\n";
    qsizetype done = 0;
    while (done < l.size()) {
        // send may take only part of the line, so the loop goes on from done. MSG_NOSIGNAL turns a
        // broken connection into an error return instead of a SIGPIPE that would end the process.
        const ssize_t n = ::send(fd, l.constData() + done, size_t(l.size() - done), MSG_NOSIGNAL);
        if (n <= 0) {
            if (n < 0 && errno == EINTR)
                continue;
            Disconnect();
            return fail(QStringLiteral("connection closed by the server"));
        }
        done += n;
    }
    return readReply(reply);
}

bool TFtpClient::Login(const QString &user, const QString &password)
{
    TFtpReply r;
    if (!command("USER " + user.toUtf8(), r))
        return false;
    // A server that answers USER with 230 wants no password, and PASS is then not sent.
    if (r.Code == 331 || r.Code == 332) {
        QByteArray pw = "PASS " + password.toUtf8();
        const bool ok = command(pw, r);
        pw.fill('\0');
        if (!ok)
            return false;
    }
    if (r.Code != 230 && r.Code != 202)
        return fail(QStringLiteral("%1 %2").arg(r.Code).arg(r.Text()));
    TFtpReply t;
    command("TYPE I", t);
    return true;
}

// Returns a connected data socket that the caller must close, or -1 with the error set. EPSV is
// tried first; without a usable port from it, PASV is asked.
int TFtpClient::openData()
{
    TFtpReply r;
    quint16 port = 0;
    sockaddr_in peer{};
    socklen_t pl = sizeof peer;
    getpeername(m_fd.load(), reinterpret_cast<sockaddr *>(&peer), &pl);
    if (command("EPSV", r) && r.Code == 229) {
        // The EPSV reply carries only a port: "(|||6446|)" gives 6446.
        static const QRegularExpression re(QStringLiteral("\\(\\|\\|\\|(\\d+)\\|\\)"));
        const auto m = re.match(r.Text());
        if (m.hasMatch())
            port = quint16(m.captured(1).toUInt());
    }
    if (!port) {
        if (!command("PASV", r) || r.Code != 227) {
            fail(QStringLiteral("%1 %2").arg(r.Code).arg(r.Text()));
            return -1;
        }
        // Six numbers separated by commas are searched for anywhere in the text. In
        // "(10,0,0,5,19,137)" the last two give port 19 * 256 + 137 = 5001.
        static const QRegularExpression re(QStringLiteral("(\\d+),(\\d+),(\\d+),(\\d+),(\\d+),(\\d+)"));
        const auto m = re.match(r.Text());
        if (!m.hasMatch()) {
            fail(QStringLiteral("bad passive reply: %1").arg(r.Text()));
            return -1;
        }
        // The data connection goes to the control connection's peer, whatever address the
        // reply names (a reply may not send us elsewhere).
        port = quint16(m.captured(5).toUInt() * 256 + m.captured(6).toUInt());
    }
    sockaddr_in a = peer;
    a.sin_port = htons(port);
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0 || !connectBounded(fd, &a)) {
        fail(ErrnoText(errno));
        if (fd >= 0)
            ::close(fd);
        return -1;
    }
    return fd;
}

bool TFtpClient::List(QList<TFtpListItem> &items)
{
    items.clear();
    // In passive mode the client opens the data connection, here before LIST is sent.
    const int d = openData();
    if (d < 0)
        return false;
    TFtpReply r;
    if (!command("LIST", r) || (r.Code != 150 && r.Code != 125)) {
        ::close(d);
        return fail(QStringLiteral("%1 %2").arg(r.Code).arg(r.Text()));
    }
    QByteArray data;
    char b[65536];
    bool ok = true;
    {
        setDeadline();
        DeadlineScope scope{m_deadline};
        m_timedOut = false;
        for (;;) {
            if (waitFor(d, POLLIN) <= 0) {
                ::close(d);
                if (m_timedOut) {
                    // The server's closing reply to LIST is still outstanding and would be taken
                    // for the answer to the next command.
                    Disconnect();
                    return fail(QStringLiteral("listing: %1").arg(ErrnoText(ETIMEDOUT)));
                }
                ok = false;
                break;
            }
            const ssize_t n = ::recv(d, b, sizeof b, 0);
            if (n <= 0)
                break;
            if (data.size() + n > MaxListBytes) {
                ::close(d);
                Disconnect();
                return fail(QStringLiteral("listing too long"));
            }
            data.append(b, n);
        }
    }
    // After a failed wait the loop has already closed the data socket; closing the number again
    // could hit another file.
    if (ok)
        ::close(d);
    // The transfer is followed by a second reply on the control connection, which must be read
    // even when the data part failed, to keep commands and replies in step.
    if (!readReply(r))
        return false;
    if (!ok || (r.Code != 226 && r.Code != 250))
        return fail(QStringLiteral("%1 %2").arg(r.Code).arg(r.Text()));
    // Taken once, so all entries without a year are dated against the same moment.
    const QDateTime now = QDateTime::currentDateTime();
    for (const QByteArray &raw : data.split('\n')) {
        QByteArray l = raw;
        if (l.endsWith('\r'))
            l.chop(1);
        TFtpListItem it;
        if (FtpParseListLine(QString::fromUtf8(l), it, now))
            items << it;
    }
    return true;
}

bool TFtpClient::ChangeDir(const QString &dir)
{
    TFtpReply r;
    if (!command("CWD " + dir.toUtf8(), r))
        return false;
    return r.Code == 250 || r.Code == 200 ? true : fail(QStringLiteral("%1 %2").arg(r.Code).arg(r.Text()));
}

bool TFtpClient::ChangeDirUp()
{
    TFtpReply r;
    if (!command("CDUP", r))
        return false;
    return r.Code == 250 || r.Code == 200 ? true : fail(QStringLiteral("%1 %2").arg(r.Code).arg(r.Text()));
}

bool TFtpClient::PrintWorkingDir(QString &dir)
{
    TFtpReply r;
    if (!command("PWD", r) || r.Code != 257)
        return false;
    const QString t = r.Text();
    const qsizetype a = t.indexOf(QLatin1Char('"'));
    const qsizetype b = t.lastIndexOf(QLatin1Char('"'));
    // The path stands between the first and the last quote, with a quote inside it doubled:
    // "/a""b" becomes /a"b. Without a pair of quotes the whole text is returned.
    dir = a >= 0 && b > a ? t.mid(a + 1, b - a - 1).replace(QStringLiteral("\"\""), QStringLiteral("\"")) : t;
    return true;
}
