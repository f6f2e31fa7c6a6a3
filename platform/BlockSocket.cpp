/*
 * Wraps IPv4 stream and datagram sockets so that one thread can wait on a socket while another
 * closes it. Calls return 0 or an error code and, with few exceptions, also record it for
 * LastError. A client runs SetPeer, then ConnectPeer; a server runs Bind, Listen and Accept, and
 * the accepted handle goes to a stream object through SetSocket. The handle and the dead flag are
 * atomics, while the mutex guards the error, both addresses and the moments when a handle is
 * stored or released. Closing is final: the object then refuses new sockets, and its handle number
 * stays reserved until the destructor runs.
 */
#include "platform/BlockSocket.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <ctime>
#include <unistd.h>

namespace {

// The handle that a closed socket's number is pointed at until the object is freed.
int NullHandle()
{
    // Opened once, on first use, and shared by all sockets of the process. A failed open leaves a
    // negative value for good, which Release tests for.
    static const int fd = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    return fd;
}

sockaddr_in ToSockAddr(const TSinAddr &a)
{
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(a.Addr);
    sa.sin_port = htons(a.Port);
    return sa;
}

TSinAddr FromSockAddr(const sockaddr_in &sa)
{
    TSinAddr a;
    a.Addr = ntohl(sa.sin_addr.s_addr);
    a.Port = ntohs(sa.sin_port);
    return a;
}

// Waits for events on fd; restarts after a signal. Returns poll's result.
int PollFd(int fd, short events, int timeoutMs, short *revents)
{
    // A negative timeoutMs waits without limit. A restart after a signal waits the full timeoutMs
    // again, so a caller with a fixed deadline has to work out the remaining time itself, as
    // SendBuffer does.
    pollfd p{fd, events, 0};
    int r;
    do {
        r = ::poll(&p, 1, timeoutMs);
    } while (r < 0 && errno == EINTR);
    if (revents)
        *revents = p.revents;
    return r;
}

} // namespace

QString TSinAddr::IpText() const
{
    in_addr ia{};
    ia.s_addr = htonl(Addr);
    char buf[INET_ADDRSTRLEN] = {0};
    ::inet_ntop(AF_INET, &ia, buf, sizeof buf);
    return QString::fromLatin1(buf);
}

// --- TBlockSocket ------------------------------------------------------------------------

TBlockSocket::TBlockSocket(int type) : m_type(type) {}

TBlockSocket::~TBlockSocket()
{
    // After a close or abort the number refers to the null device, and closing it here is what
    // gives it back to the process. The exchange leaves -1 behind, so the handle is closed once.
    const int fd = m_fd.exchange(-1);
    if (fd >= 0)
        ::close(fd);
}

QString TBlockSocket::ErrorText(int code)
{
    if (code == 0)
        return QString();
    // PeerClosedCode is this class's own code for an orderly end of stream, so it gets its text
    // before strerror_r is asked.
    if (code == PeerClosedCode)
        return QStringLiteral("Connection closed by peer");
    char buf[256] = {0};
    // This form of strerror_r may return a pointer to a fixed text and leave buf untouched, so the
    // returned pointer is what counts.
    const char *s = ::strerror_r(code, buf, sizeof buf);
    return QString::fromLocal8Bit(s ? s : buf);
}

bool TBlockSocket::IsNumericHost(const QString &ip)
{
    const QByteArray h = ip.trimmed().toLatin1();
    in_addr ia{};
    // An empty host counts as numeric because Resolve turns it into the wildcard or loopback
    // address without looking up a host name.
    return h.isEmpty() || ::inet_pton(AF_INET, h.constData(), &ia) == 1;
}

// Returns its code so that a failing call can record and return in one statement. It takes m_mtx,
// which is not recursive, so code that already holds the lock writes m_error directly instead.
// Code 0 with no text clears the previous error.
int TBlockSocket::SetError(int code, const QString &text)
{
    std::lock_guard<std::mutex> lk(m_mtx);
    m_error = code;
    m_errorText = text;
    return code;
}

int TBlockSocket::LastError() const
{
    std::lock_guard<std::mutex> lk(m_mtx);
    return m_error;
}

QString TBlockSocket::LastErrorDesc() const
{
    std::lock_guard<std::mutex> lk(m_mtx);
    // A specific text, such as the one Resolve builds with the host name, wins over the general
    // text for the code.
    return m_errorText.isEmpty() ? ErrorText(m_error) : m_errorText;
}

void TBlockSocket::ApplyOptions(int fd)
{
    const int ms = m_timeout.load();
    // Splits milliseconds into seconds and microseconds: 1500 becomes 1 s and 500000 µs. Zero in
    // both fields means that the kernel waits without limit.
    timeval tv{ms / 1000, (ms % 1000) * 1000};
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    if (m_type == SOCK_STREAM) {
        // Every block goes out as soon as it is sent.
        const int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    }
}

// Creates the socket on first need and leaves an existing one alone, so callers may run it before
// each operation. A closed object gets EBADF instead of a new socket.
int TBlockSocket::EnsureSocket()
{
    if (m_dead.load())
        return SetError(EBADF);
    if (m_fd.load() >= 0)
        return 0;
    const int fd = ::socket(AF_INET, m_type | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return SetError(errno);
    if (m_type == SOCK_STREAM) {
        // A server can listen again at once after a close, whatever connections linger.
        const int one = 1;
        ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    }
    ApplyOptions(fd);
    std::lock_guard<std::mutex> lk(m_mtx);
    // Release sets m_dead under this same lock. Either it finds the handle stored below and shuts
    // it, or this second test sees the flag and closes the new socket; without it, a close during
    // creation would leave an open socket behind.
    if (m_dead.load()) {
        ::close(fd);
        m_error = EBADF;
        return EBADF;
    }
    m_fd.store(fd);
    return 0;
}

// Turns host and port texts into one IPv4 address. A numeric port is range-checked here (70000
// gives EINVAL), while a name such as "http" goes to getaddrinfo. With an empty host and a numeric
// or empty port no lookup is made: the result is the wildcard address for a passive socket,
// otherwise loopback.
int TBlockSocket::Resolve(const QString &ip, const QString &port, bool passive, TSinAddr *out)
{
    const QString host = ip.trimmed();
    const QString serv = port.trimmed();
    bool ok = false;
    const int num = serv.toInt(&ok);
    quint16 portNum = 0;
    if (serv.isEmpty()) {
        portNum = 0;
    } else if (ok) {
        if (num < 0 || num > 65535)
            return SetError(EINVAL, QStringLiteral("Invalid port: %1").arg(serv));
        portNum = static_cast<quint16>(num);
    }
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = m_type;
    if (passive)
        hints.ai_flags = AI_PASSIVE;
    const QByteArray h = host.toUtf8();
    const QByteArray s = (serv.isEmpty() || ok) ? QByteArray() : serv.toUtf8();
    if (h.isEmpty() && s.isEmpty()) {
        out->Addr = passive ? INADDR_ANY : INADDR_LOOPBACK;
        out->Port = portNum;
        return 0;
    }
    addrinfo *res = nullptr;
    const int rc =
        ::getaddrinfo(h.isEmpty() ? nullptr : h.constData(), s.isEmpty() ? nullptr : s.constData(), &hints, &res);
    if (rc != 0 || !res) {
        // EAI_SYSTEM means that the real reason is in errno, so it is read before any other call
        // can change it.
        const QString what = rc == EAI_SYSTEM ? ErrorText(errno) : QString::fromLocal8Bit(::gai_strerror(rc));
        if (res)
            ::freeaddrinfo(res);
        return SetError(EADDRNOTAVAIL, what + QStringLiteral(": ") + (host.isEmpty() ? serv : host));
    }
    // The first result is taken. The AF_INET hint ensures that it is a sockaddr_in, which makes
    // the cast valid.
    const auto *sa = reinterpret_cast<const sockaddr_in *>(res->ai_addr);
    *out = FromSockAddr(*sa);
    // Without a service name getaddrinfo leaves the port at 0, so the number parsed above is
    // filled in.
    if (s.isEmpty())
        out->Port = portNum;
    ::freeaddrinfo(res);
    return 0;
}

void TBlockSocket::ReadLocal()
{
    const int fd = m_fd.load();
    sockaddr_in sa{};
    socklen_t len = sizeof sa;
    if (fd >= 0 && ::getsockname(fd, reinterpret_cast<sockaddr *>(&sa), &len) == 0) {
        std::lock_guard<std::mutex> lk(m_mtx);
        m_local = FromSockAddr(sa);
    }
}

void TBlockSocket::SetRemote(const TSinAddr &a)
{
    std::lock_guard<std::mutex> lk(m_mtx);
    m_remote = a;
}

int TBlockSocket::Bind(const QString &ip, const QString &port)
{
    TSinAddr a;
    // The address is resolved before a socket exists, so a bad host or port creates none.
    if (int e = Resolve(ip, port, true, &a))
        return e;
    if (int e = EnsureSocket())
        return e;
    const sockaddr_in sa = ToSockAddr(a);
    if (::bind(m_fd.load(), reinterpret_cast<const sockaddr *>(&sa), sizeof sa) != 0)
        return SetError(errno);
    // With port 0 the kernel picks the port; reading the address back makes the real one known.
    ReadLocal();
    return SetError(0);
}

// True means that a receive would not wait, not that data is there: an end of stream or a pending
// error also makes poll return. A time-out gives false with ETIMEDOUT as the last error.
bool TBlockSocket::CanRead(int timeoutMs)
{
    if (m_dead.load() || m_fd.load() < 0) {
        SetError(EBADF);
        return false;
    }
    short rev = 0;
    const int r = PollFd(m_fd.load(), POLLIN, timeoutMs, &rev);
    if (r < 0) {
        SetError(errno);
        return false;
    }
    if (r == 0) {
        SetError(ETIMEDOUT);
        return false;
    }
    if (m_dead.load() || (rev & POLLNVAL)) {
        SetError(EBADF);
        return false;
    }
    SetError(0);
    return true;
}

// An empty result is ambiguous, since a datagram may be empty; the code in *error tells that case
// (0) from a failure.
QByteArray TBlockSocket::RecvPacket(int timeoutMs, int *error, TSinAddr *from)
{
    QByteArray buf;
    const int code = RecvPacketInto(buf, timeoutMs, from);
    if (error)
        *error = code;
    return buf;
}

// Asks how many bytes are pending, and if there are none waits once with poll and asks again. Only
// when the socket is readable yet still shows no bytes does it probe for the cause. On failure buf
// is emptied, so no bytes of an earlier packet remain in it.
int TBlockSocket::RecvPacketInto(QByteArray &buf, int timeoutMs, TSinAddr *from)
{
    auto fail = [&](int code) {
        buf.resize(0);
        return SetError(code);
    };
    const int fd = m_fd.load();
    if (m_dead.load() || fd < 0)
        return fail(EBADF);
    // The probe below must follow a poll. On an idle socket it would find nothing at once and
    // report a time-out without having waited.
    bool waited = false;
    for (;;) {
        int avail = 0;
        if (::ioctl(fd, FIONREAD, &avail) < 0)
            return fail(m_dead.load() ? EBADF : errno);
        sockaddr_in sa{};
        socklen_t sl = sizeof sa;
        if (avail > 0) {
            // A stream is read in chunks of at most StreamChunkMax, so a flood reuses one
            // buffer of that size, warm in the caches, instead of growing fresh memory for
            // each larger backlog; a datagram is read whole.
            if (m_type == SOCK_STREAM && avail > StreamChunkMax)
                avail = StreamChunkMax;
            buf.resize(avail);
            const ssize_t n = ::recvfrom(fd, buf.data(), avail, MSG_DONTWAIT, reinterpret_cast<sockaddr *>(&sa), &sl);
            if (n < 0) {
                // The data counted a moment ago may be gone, for instance taken by another reader,
                // so the count is asked afresh.
                if (errno == EINTR || errno == EAGAIN)
                    continue;
                return fail(errno);
            }
            // Fewer bytes than announced may arrive; the cut removes the unused tail.
            buf.resize(static_cast<qsizetype>(n));
            if (from && m_type == SOCK_DGRAM)
                *from = FromSockAddr(sa);
            return SetError(0);
        }
        if (waited) {
            // Readable, but nothing to read: the peer's end of stream, an empty datagram or a
            // pending error.
            char c;
            // For a stream one byte is only peeked at, so data that has just arrived stays for the
            // next round. For a datagram the read is a real one: it takes the empty packet off the
            // queue and yields its sender.
            const ssize_t n = m_type == SOCK_STREAM
                                  ? ::recv(fd, &c, 1, MSG_DONTWAIT | MSG_PEEK)
                                  : ::recvfrom(fd, &c, 0, MSG_DONTWAIT, reinterpret_cast<sockaddr *>(&sa), &sl);
            if (n < 0) {
                if (errno == EINTR) {
                    continue;
                }
                if (errno == EAGAIN)
                    return fail(ETIMEDOUT);
                return fail(m_dead.load() ? EBADF : errno);
            }
            if (m_type == SOCK_STREAM) {
                if (n == 0)
                    return fail(PeerClosedCode);
                continue; // data came in meanwhile
            }
            if (from)
                *from = FromSockAddr(sa);
            buf.resize(0);
            return SetError(0);
        }
        short rev = 0;
        const int r = PollFd(fd, POLLIN, timeoutMs, &rev);
        if (r < 0)
            return fail(errno);
        if (r == 0)
            return fail(ETIMEDOUT);
        // A close in another thread wakes the poll. The flag is tested before the handle is used
        // again, because the number may by now refer to the null device.
        if (m_dead.load() || (rev & POLLNVAL))
            return fail(EBADF);
        waited = true;
    }
}

void TBlockSocket::SetTimeout(int ms)
{
    // Stored first, so that a socket created later gets the value from EnsureSocket. Zero, or a
    // negative value turned into zero, means no limit.
    m_timeout.store(ms < 0 ? 0 : ms);
    const int fd = m_fd.load();
    if (fd >= 0 && !m_dead.load())
        ApplyOptions(fd);
}

// Marks the object dead and drops its socket without freeing the handle number. If the number were
// closed here, another open in the process could receive it while a waiting thread still uses it,
// and that thread would then read or write a foreign file. The lock keeps EnsureSocket and
// SetSocket from storing a handle halfway through.
void TBlockSocket::Release(bool reset)
{
    std::lock_guard<std::mutex> lk(m_mtx);
    if (m_dead.exchange(true))
        return;
    const int fd = m_fd.load();
    if (fd < 0)
        return;
    // Lingering for zero seconds makes the final close discard unsent data and reset the
    // connection. It must be set before dup3 drops the socket, and only the read side is shut down
    // below, since shutting the write side would begin an orderly end.
    if (reset && m_type == SOCK_STREAM) {
        linger lg{1, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &lg, sizeof lg);
    }
    // The shutdown wakes a thread that waits on the socket; pointing the handle at the null
    // device drops the socket itself now, while the number stays taken until the object goes.
    ::shutdown(fd, reset ? SHUT_RD : SHUT_RDWR);
    const int nul = NullHandle();
    if (nul >= 0)
        ::dup3(nul, fd, O_CLOEXEC);
    // Without a null device the socket stays shut down until the object is freed.
}

void TBlockSocket::CloseSocket()
{
    Release(false);
}

void TBlockSocket::AbortSocket()
{
    Release(true);
}

QString TBlockSocket::GetLocalSinIP() const
{
    return LocalSin().IpText();
}
int TBlockSocket::GetLocalSinPort() const
{
    return LocalSin().Port;
}
QString TBlockSocket::GetRemoteSinIP() const
{
    return RemoteSin().IpText();
}
int TBlockSocket::GetRemoteSinPort() const
{
    return RemoteSin().Port;
}

// Once the object is closed the handle no longer names the socket, so the address last saved by
// ReadLocal is returned. Holding the lock keeps Release from swapping the handle between the test
// and getsockname.
TSinAddr TBlockSocket::LocalSin() const
{
    // Read afresh: a datagram socket gets its local port with its first send.
    std::lock_guard<std::mutex> lk(m_mtx);
    const int fd = m_fd.load();
    sockaddr_in sa{};
    socklen_t len = sizeof sa;
    if (fd >= 0 && !m_dead.load() && ::getsockname(fd, reinterpret_cast<sockaddr *>(&sa), &len) == 0)
        return FromSockAddr(sa);
    return m_local;
}

TSinAddr TBlockSocket::RemoteSin() const
{
    std::lock_guard<std::mutex> lk(m_mtx);
    return m_remote;
}

// --- TTCPBlockSocket ---------------------------------------------------------------------

TTCPBlockSocket::TTCPBlockSocket() : TBlockSocket(SOCK_STREAM) {}

int TTCPBlockSocket::Connect(const QString &ip, const QString &port)
{
    if (int e = SetPeer(ip, port))
        return e;
    // -1 means no wake handle: only the result or the time-out ends the wait.
    return ConnectPeer(-1);
}

int TTCPBlockSocket::SetPeer(const QString &ip, const QString &port)
{
    TSinAddr a;
    if (int e = Resolve(ip, port, false, &a))
        return e;
    // Stored before the socket is made, so the peer's address can be read even if that step fails.
    SetRemote(a);
    if (int e = EnsureSocket())
        return e;
    return SetError(0);
}

// Connects in non-blocking mode, so that the wait can honour the time-out and also end when wakeFd
// becomes readable. SetPeer must have run before, as it supplies both the address and the socket.
int TTCPBlockSocket::ConnectPeer(int wakeFd)
{
    const int fd = m_fd.load();
    if (m_dead.load() || fd < 0)
        return SetError(EBADF);
    const sockaddr_in sa = ToSockAddr(RemoteSin());
    const int flags = ::fcntl(fd, F_GETFL);
    ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
    int err = 0;
    if (::connect(fd, reinterpret_cast<const sockaddr *>(&sa), sizeof sa) != 0) {
        err = errno;
        // After EINTR too the connect goes on in the background, so it is awaited like
        // EINPROGRESS; the outcome is read from SO_ERROR.
        if (err == EINPROGRESS || err == EINTR) {
            const int to = m_timeout.load();
            pollfd p[2] = {{fd, POLLOUT, 0}, {wakeFd, POLLIN, 0}};
            int r;
            do {
                r = ::poll(p, wakeFd >= 0 ? 2 : 1, to > 0 ? to : -1);
            } while (r < 0 && errno == EINTR);
            if (r < 0) {
                err = errno;
            } else if (r == 0) {
                err = ETIMEDOUT;
            } else if (m_dead.load() || (p[0].revents & POLLNVAL)) {
                // The order of the tests matters: a close comes first, then a wake-up with no
                // event on the socket. If the connect and wakeFd are ready together, the connect's
                // result counts.
                err = EBADF;
            } else if (p[0].revents == 0) {
                err = ECANCELED; // woken before the connect ended
            } else {
                socklen_t len = sizeof err;
                if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0)
                    err = errno;
            }
        }
    }
    ::fcntl(fd, F_SETFL, flags);
    if (err != 0)
        return SetError(err);
    ReadLocal();
    return SetError(0);
}

int TTCPBlockSocket::Listen()
{
    if (int e = EnsureSocket())
        return e;
    if (::listen(m_fd.load(), SOMAXCONN) != 0)
        return SetError(errno);
    // If no Bind came before, the kernel chooses the port when listening starts, and it becomes
    // known here.
    ReadLocal();
    return SetError(0);
}

// Returns a bare handle that the caller owns and must pass to SetSocket or close; -1 means
// failure, with the reason in LastError. The listener's own remote address becomes that of the
// latest peer.
int TTCPBlockSocket::Accept()
{
    const int fd = m_fd.load();
    if (m_dead.load() || fd < 0) {
        SetError(EBADF);
        return -1;
    }
    sockaddr_in sa{};
    socklen_t len = sizeof sa;
    int h;
    do {
        // accept4 overwrites len, so each attempt starts with the full size.
        len = sizeof sa;
        h = ::accept4(fd, reinterpret_cast<sockaddr *>(&sa), &len, SOCK_CLOEXEC);
    } while (h < 0 && errno == EINTR);
    if (h < 0) {
        SetError(m_dead.load() ? EBADF : errno);
        return -1;
    }
    SetRemote(FromSockAddr(sa));
    SetError(0);
    return h;
}

// Takes ownership of handle, whatever the result. A given acceptedPeer is saved first, so the
// peer's address remains known if the connection has already ended and getpeername fails.
int TTCPBlockSocket::SetSocket(int handle, const TSinAddr *acceptedPeer)
{
    if (acceptedPeer)
        SetRemote(*acceptedPeer);
    {
        std::lock_guard<std::mutex> lk(m_mtx);
        if (m_dead.load() || m_fd.load() >= 0) {
            // Closed before it took the handle over (or already holds one): the handle is
            // closed at once, so it never leaks.
            if (handle >= 0)
                ::close(handle);
            m_error = EBADF;
            return EBADF;
        }
        m_fd.store(handle);
    }
    if (handle < 0)
        return SetError(EBADF);
    ApplyOptions(handle);
    ReadLocal();
    sockaddr_in sa{};
    socklen_t len = sizeof sa;
    if (::getpeername(handle, reinterpret_cast<sockaddr *>(&sa), &len) != 0)
        return SetError(errno);
    SetRemote(FromSockAddr(sa));
    return SetError(0);
}

// Sends the whole buffer or returns an error; after an error part of the data may already have
// gone out. MSG_NOSIGNAL turns a write to a broken connection into an error code instead of a
// signal that could end the process.
int TTCPBlockSocket::SendBuffer(const void *data, qint64 len)
{
    const int fd = m_fd.load();
    if (m_dead.load() || fd < 0)
        return SetError(EBADF);
    const char *p = static_cast<const char *>(data);
    const int timeout = m_timeout.load();
    if (timeout <= 0) {
        while (len > 0) {
            const ssize_t n = ::send(fd, p, static_cast<size_t>(len), MSG_NOSIGNAL);
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                if (errno == EAGAIN || errno == EWOULDBLOCK)
                    return SetError(ETIMEDOUT);
                return SetError(m_dead.load() ? EBADF : errno);
            }
            // The kernel may take only part: if 4000 of 10000 bytes go, the next round sends the
            // remaining 6000 from the advanced pointer.
            p += n;
            len -= n;
        }
        return SetError(0);
    }
    // One deadline for the whole send: a peer that keeps taking a little at a time cannot
    // hold the sender longer than the time-out.
    timespec start{};
    ::clock_gettime(CLOCK_MONOTONIC, &start);
    // Uses the monotonic clock, so setting the system time does not move the deadline. With a
    // start at 12300 ms and a time-out of 5000 the deadline is 17300; at 16000 a full socket is
    // waited on for at most 1300 ms more.
    const qint64 deadline = qint64(start.tv_sec) * 1000 + start.tv_nsec / 1000000 + timeout;
    while (len > 0) {
        const ssize_t n = ::send(fd, p, static_cast<size_t>(len), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n >= 0) {
            p += n;
            len -= n;
            continue;
        }
        if (errno == EINTR)
            continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK)
            return SetError(m_dead.load() ? EBADF : errno);
        timespec now{};
        ::clock_gettime(CLOCK_MONOTONIC, &now);
        const qint64 left = deadline - (qint64(now.tv_sec) * 1000 + now.tv_nsec / 1000000);
        if (left <= 0)
            return SetError(ETIMEDOUT);
        short rev = 0;
        const int r = PollFd(fd, POLLOUT, static_cast<int>(left), &rev);
        if (r < 0)
            return SetError(m_dead.load() ? EBADF : errno);
        if (m_dead.load() || (rev & POLLNVAL))
            return SetError(EBADF);
        // Writable, an error or a hang-up: the next send tells which.
    }
    return SetError(0);
}

// Sends what the socket takes now and never waits. A full socket is no error: the result is 0 and
// *sent, possibly 0, tells the caller where to resume. After an error *sent still counts the bytes
// that went before it.
int TBlockSocket::SendSome(const void *data, qint64 len, qint64 *sent)
{
    *sent = 0;
    const int fd = m_fd.load();
    if (m_dead.load() || fd < 0)
        return SetError(EBADF);
    const char *p = static_cast<const char *>(data);
    while (len > 0) {
        const ssize_t n = ::send(fd, p, static_cast<size_t>(len), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK)
                break; // full: the rest goes when the socket takes it
            return SetError(m_dead.load() ? EBADF : errno);
        }
        p += n;
        len -= n;
        *sent += n;
    }
    return 0;
}

// Waits for the socket or wakeFd, whichever is ready first. A result of 0 with both flags false
// means that wakeFd woke it; nothing is read from wakeFd here, so the caller has to drain it or
// the next wait ends at once.
int TBlockSocket::WaitIo(int wakeFd, bool wantWrite, int timeoutMs, bool *readable, bool *writable)
{
    *readable = false;
    *writable = false;
    const int fd = m_fd.load();
    if (m_dead.load() || fd < 0)
        return SetError(EBADF);
    pollfd p[2] = {{fd, static_cast<short>(POLLIN | (wantWrite ? POLLOUT : 0)), 0}, {wakeFd, POLLIN, 0}};
    int r;
    do {
        r = ::poll(p, wakeFd >= 0 ? 2 : 1, timeoutMs);
    } while (r < 0 && errno == EINTR);
    if (r < 0)
        return SetError(errno);
    if (m_dead.load() || (p[0].revents & POLLNVAL))
        return SetError(EBADF);
    // Returned without SetError, so a quiet interval does not replace the last recorded error.
    if (r == 0)
        return ETIMEDOUT;
    // An end or an error shows as readable: the receive reports it.
    *readable = (p[0].revents & (POLLIN | POLLHUP | POLLERR)) != 0;
    *writable = (p[0].revents & POLLOUT) != 0;
    return 0;
}

// --- TUDPBlockSocket ---------------------------------------------------------------------

TUDPBlockSocket::TUDPBlockSocket() : TBlockSocket(SOCK_DGRAM) {}

// Only stores the default peer and creates the socket. The kernel socket is not connected, so
// datagrams from other senders are received as well.
int TUDPBlockSocket::Connect(const QString &ip, const QString &port)
{
    if (int e = SetRemoteSin(ip, port))
        return e;
    if (int e = EnsureSocket())
        return e;
    return SetError(0);
}

int TUDPBlockSocket::SetRemoteSin(const QString &ip, const QString &port)
{
    TSinAddr a;
    if (int e = Resolve(ip, port, false, &a))
        return e;
    SetRemote(a);
    return 0;
}

void TUDPBlockSocket::SetRemoteSin(const TSinAddr &peer)
{
    SetRemote(peer);
}

int TUDPBlockSocket::SendBuffer(const void *data, qint64 len)
{
    return SendBufferTo(data, len, RemoteSin());
}

// Sends one datagram and makes peer the default for later SendBuffer calls. A negative len is sent
// as an empty datagram. A full socket gives EAGAIN with noWait, and otherwise ETIMEDOUT once the
// send time-out has run out.
int TUDPBlockSocket::SendBufferTo(const void *data, qint64 len, const TSinAddr &peer, bool noWait)
{
    SetRemote(peer);
    if (int e = EnsureSocket())
        return e;
    const int fd = m_fd.load();
    const sockaddr_in sa = ToSockAddr(peer);
    ssize_t n;
    do {
        n = ::sendto(fd, data, static_cast<size_t>(len < 0 ? 0 : len), MSG_NOSIGNAL | (noWait ? MSG_DONTWAIT : 0),
                     reinterpret_cast<const sockaddr *>(&sa), sizeof sa);
    } while (n < 0 && errno == EINTR);
    if (n < 0) {
        if (errno == EAGAIN || errno == EWOULDBLOCK)
            return SetError(noWait ? EAGAIN : ETIMEDOUT);
        return SetError(m_dead.load() ? EBADF : errno);
    }
    return SetError(0);
}

// Returns the error code without recording it; both callers pass it through SetError. INADDR_ANY
// leaves the choice of network interface to the kernel.
static int Membership(int fd, quint32 group, int opt)
{
    ip_mreq mr{};
    mr.imr_multiaddr.s_addr = htonl(group);
    mr.imr_interface.s_addr = htonl(INADDR_ANY);
    if (::setsockopt(fd, IPPROTO_IP, opt, &mr, sizeof mr) != 0)
        return errno;
    return 0;
}

int TUDPBlockSocket::AddMulticast(const QString &group)
{
    TSinAddr g;
    if (int e = Resolve(group, QString(), false, &g))
        return e;
    if (int e = EnsureSocket())
        return e;
    return SetError(Membership(m_fd.load(), g.Addr, IP_ADD_MEMBERSHIP));
}

int TUDPBlockSocket::DropMulticast(const QString &group)
{
    TSinAddr g;
    if (int e = Resolve(group, QString(), false, &g))
        return e;
    // No socket is created here, unlike in AddMulticast: a new one would have no membership to
    // drop.
    if (m_dead.load() || m_fd.load() < 0)
        return SetError(EBADF);
    return SetError(Membership(m_fd.load(), g.Addr, IP_DROP_MEMBERSHIP));
}
