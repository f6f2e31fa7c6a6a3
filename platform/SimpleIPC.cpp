/*
 * Carries typed messages between processes through Unix-domain sockets that are found by an id.
 * Server and client both turn the id into a socket path with idPaths, which first settles on a
 * private directory. The client writes framed messages; PeekMessage on the server polls, accepts
 * peers, cuts whole frames out of the byte stream into a queue and takes messages from there. In
 * the server m_io covers sockets and connections and m_data the queue, id and error; where both
 * are held, m_io is locked first. Neither mutex is recursive, so setError and ServerID must be
 * called without m_data held.
 */
#include "platform/SimpleIPC.h"
#include "platform/errnotext.h"

#include <QDeadlineTimer>
#include <QThread>

#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <pwd.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// SendMessage builds frames with this size and readConn parses with it: type at offset 0, data
// length at offset 4.
constexpr int kHeaderSize = 8;
constexpr size_t kMaxConnections = 64; // peers connected at once
constexpr size_t kMaxQueued = 1000;    // received messages not yet taken
constexpr int kSendTimeoutMs = 5000;

QString errText(int e)
{
    return ErrnoText(e);
}

// A directory that exists, is no symbolic link, belongs to uid and nobody else may write in.
bool ownDir(const QByteArray &path, uid_t uid)
{
    // lstat looks at the name itself, so a link to a proper directory fails here. The mask 022
    // covers writing by group and others: 0755 passes, 0775 does not.
    struct stat st {};
    return ::lstat(path.constData(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == uid && (st.st_mode & 022) == 0;
}

enum class DirState { Ok, Foreign, Failed };

// Makes dir (0700) unless it exists, then checks that it is a private directory of owner and
// tightens a looser mode. Foreign: something that is not the user's own directory is there.
DirState prepareDir(const QByteArray &dir, uid_t owner, QString &error)
{
    const uid_t euid = geteuid();
    const QString name = QString::fromLocal8Bit(dir);
    // Creating first and checking afterwards leaves no gap between a test for existence and the
    // creation. A new directory goes through the same checks below as one that was already there.
    if (::mkdir(dir.constData(), 0700) == 0) {
        // Differs only when root works for another user. The group is left as it is by passing -1.
        if (owner != euid && ::chown(dir.constData(), owner, gid_t(-1)) != 0) {
            ::rmdir(dir.constData());
            error = QStringLiteral("directory %1: %2").arg(name, errText(errno));
            return DirState::Failed;
        }
    } else if (errno != EEXIST) {
        error = QStringLiteral("directory %1: %2").arg(name, errText(errno));
        return DirState::Failed;
    }
    // The type and owner checks must come before the chmod further down, because chmod follows a
    // symbolic link and would change its target.
    struct stat st {};
    if (::lstat(dir.constData(), &st) != 0) {
        error = QStringLiteral("directory %1: %2").arg(name, errText(errno));
        return DirState::Failed;
    }
    if (!S_ISDIR(st.st_mode)) {
        error = QStringLiteral("%1 is not a private directory of this user: it is no directory").arg(name);
        return DirState::Foreign;
    }
    if (st.st_uid != owner) {
        error = QStringLiteral("directory %1 is not a private directory of this user: it belongs to user id %2")
                    .arg(name)
                    .arg(st.st_uid);
        return DirState::Foreign;
    }
    // Any bit for group or others counts: 0755 & 077 is 055, so the mode is reset, while 0700
    // gives 0 and is left alone.
    if ((st.st_mode & 077) != 0 && ::chmod(dir.constData(), 0700) != 0) {
        error = QStringLiteral("directory %1 cannot be made private").arg(name);
        return DirState::Failed;
    }
    return DirState::Ok;
}

// The second place when the one in /tmp is taken by another user: below the user's home,
// which nobody else can write in, one directory per host (a home may be shared).
bool homeDir(QByteArray &dir, uid_t euid, QString &error)
{
    QByteArray home = qgetenv("HOME");
    // An unset, empty or relative HOME ends up here, and the password entry is asked instead.
    if (!home.startsWith('/')) {
        // getpwuid_r: the entry lives in our buffers, not in one the C library shares.
        passwd entry{};
        passwd *pw = nullptr;
        char buf[4096];
        home = ::getpwuid_r(euid, &entry, buf, sizeof buf, &pw) == 0 && pw && pw->pw_dir ? QByteArray(pw->pw_dir)
                                                                                         : QByteArray();
    }
    // With a trailing slash lstat would follow a symbolic link, so "/home/x//" becomes "/home/x"
    // before ownDir looks at it. A plain "/" is kept.
    while (home.size() > 1 && home.endsWith('/'))
        home.chop(1);
    if (!home.startsWith('/') || !ownDir(home, euid)) {
        error = QStringLiteral("no home directory of this user to use instead");
        return false;
    }
    char host[256] = {};
    // One byte less than the buffer is offered, so the zeroed last byte ends the name even if
    // gethostname cuts it off.
    if (::gethostname(host, sizeof host - 1) != 0 || !host[0])
        std::strcpy(host, "localhost");
    dir = home + "/.simpleipc-" + QByteArray(host);
    return true;
}

// The directory and the user it belongs to; false with the reason in error.
bool resolveDir(QByteArray &dir, uid_t &owner, QString &error)
{
    const uid_t euid = geteuid();
    owner = euid;
    const char *xdg = std::getenv("XDG_RUNTIME_DIR");
    // A variable with an absolute path is binding: if that directory is missing the call fails and
    // does not move on to the other places, so server and client with the same environment cannot
    // end up in different ones.
    if (xdg && xdg[0] == '/') {
        struct stat pst {};
        // stat follows links here, so the runtime directory may be reached through one. The
        // directory made inside it is checked with lstat by prepareDir.
        if (::stat(xdg, &pst) != 0 || !S_ISDIR(pst.st_mode)) {
            error = QStringLiteral("runtime directory %1 is missing").arg(QString::fromLocal8Bit(xdg));
            return false;
        }
        // Root started with a user's environment works in that user's directory.
        if (euid == 0)
            owner = pst.st_uid;
        dir = QByteArray(xdg) + "/simpleipc";
        return prepareDir(dir, owner, error) == DirState::Ok;
    }
    // The user's runtime directory also without the variable.
    const QByteArray run = "/run/user/" + QByteArray::number(euid);
    if (ownDir(run, euid)) {
        dir = run + "/simpleipc";
        return prepareDir(dir, owner, error) == DirState::Ok;
    }
    // For user id 1000 this is /tmp/simpleipc-1000. Anyone can create names in /tmp, which is why
    // only this place has a fallback.
    dir = "/tmp/simpleipc-" + QByteArray::number(euid);
    const DirState st = prepareDir(dir, owner, error);
    // Only Foreign leads on to the home directory. A Failed result, such as a full disk, ends the
    // search with its own reason.
    if (st != DirState::Foreign)
        return st == DirState::Ok;
    // Another user made the name first: the home directory instead.
    const QString taken = error;
    QByteArray second;
    QString why;
    if (!homeDir(second, euid, why) || prepareDir(second, owner, why) != DirState::Ok) {
        error = taken + QStringLiteral("; ") + why;
        return false;
    }
    // exchange returns the old value, so the warning appears once per process even if several
    // threads arrive together.
    static std::atomic<bool> told{false};
    if (!told.exchange(true))
        qWarning("simpleipc: %s; using %s", qPrintable(taken), second.constData());
    dir = second;
    return true;
}

// The socket and lock files of an id; false with the reason in error.
bool idPaths(const QString &serverId, QByteArray &sock, QByteArray &lock, uid_t &owner, QString &error)
{
    if (serverId.isEmpty()) {
        error = QStringLiteral("no server id given");
        return false;
    }
    QByteArray dir;
    if (!resolveDir(dir, owner, error))
        return false;
    QByteArray name;
    // Works on UTF-8 bytes, so "a b" becomes "a%20b" and "é" becomes "%C3%A9". A slash turns into
    // %2F and cannot lead out of the directory, and "%" itself turns into %25, so two different
    // ids never share a name.
    for (const char ch : serverId.toUtf8()) {
        const unsigned char c = static_cast<unsigned char>(ch);
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
                           c == '-' || c == '.';
        if (plain) {
            name += char(c);
        } else {
            static const char hex[] = "0123456789ABCDEF";
            name += '%';
            name += hex[c >> 4];
            name += hex[c & 15];
        }
    }
    sock = dir + '/' + name + ".s";
    lock = dir + '/' + name + ".l";
    // Equality is refused too, since the path needs a terminating zero inside sun_path. The copies
    // in makeAddress and StartServer rely on this check for their length.
    if (sock.size() >= static_cast<qsizetype>(sizeof(sockaddr_un::sun_path))) {
        error = QStringLiteral("server id %1 is too long").arg(serverId);
        return false;
    }
    return true;
}

// Fills addr with the socket file of the id; false when there is none to use.
bool makeAddress(const QString &serverId, sockaddr_un &addr, socklen_t &len, QString &error)
{
    QByteArray sock, lock;
    uid_t owner = 0;
    if (!idPaths(serverId, sock, lock, owner, error))
        return false;
    // Zeroing the whole structure supplies the terminator that the memcpy below does not copy.
    std::memset(&addr, 0, sizeof(addr));
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, sock.constData(), static_cast<size_t>(sock.size()));
    len = static_cast<socklen_t>(sizeof(addr));
    return true;
}

// Holds the lock file of an id while its socket file is checked, bound or removed.
class IdLock {
public:
    explicit IdLock(const QByteArray &path)
    {
        // The flock belongs to this open file and ends when the destructor closes it. The lock
        // file itself stays on disk: if it were removed, two processes could each lock a different
        // file under the same name.
        m_fd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (m_fd >= 0)
            while (::flock(m_fd, LOCK_EX) != 0 && errno == EINTR) {
            }
    }
    ~IdLock()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    bool ok() const { return m_fd >= 0; }
    // A copy would close the same descriptor a second time and release the lock early.
    IdLock(const IdLock &) = delete;
    IdLock &operator=(const IdLock &) = delete;

private:
    int m_fd = -1;
};

// The kernel supplies these credentials, recorded when the peer called connect or listen, so the
// other side cannot choose them. On failure uid keeps its old value.
bool peerUid(int fd, uid_t &uid)
{
    ucred cred{};
    socklen_t l = sizeof(cred);
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &l) != 0)
        return false;
    uid = cred.uid;
    return true;
}

// One rule for both directions: acceptAll applies it to clients and Connect applies it to the
// server.
bool uidAccepted(uid_t uid)
{
    return uid == geteuid() || uid == 0;
}

// Shifting makes the byte order independent of the machine: 258 is stored as 02 01 00 00.
void putLe32(char *p, quint32 v)
{
    p[0] = static_cast<char>(v & 0xFF);
    p[1] = static_cast<char>((v >> 8) & 0xFF);
    p[2] = static_cast<char>((v >> 16) & 0xFF);
    p[3] = static_cast<char>((v >> 24) & 0xFF);
}

// Reading through unsigned char matters where char is signed: a byte FF would otherwise widen to
// FFFFFFFF and overwrite the higher bytes.
quint32 getLe32(const char *p)
{
    const auto *u = reinterpret_cast<const unsigned char *>(p);
    return quint32(u[0]) | (quint32(u[1]) << 8) | (quint32(u[2]) << 16) | (quint32(u[3]) << 24);
}

// Connects fd (non-blocking) to addr; a full backlog is retried for a short while.
int connectTo(const sockaddr_un &addr, socklen_t len, int &err)
{
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        err = errno;
        return -1;
    }
    // On a non-blocking Unix socket a full backlog gives EAGAIN at once instead of waiting. Up to
    // 100 pauses of 20 ms give the server about 2 seconds to accept; other errors except EINTR end
    // the loop immediately.
    for (int attempt = 0;; ++attempt) {
        if (::connect(fd, reinterpret_cast<const sockaddr *>(&addr), len) == 0) {
            err = 0;
            return fd;
        }
        err = errno;
        if (err == EINTR)
            continue;
        if (err != EAGAIN || attempt >= 100)
            break;
        QThread::msleep(20);
    }
    ::close(fd);
    return -1;
}

} // namespace

// Asking for the path also creates the directory if needed, because resolveDir prepares what it
// returns. The local string lets callers pass a null error.
QString SimpleIPCDirectory(QString *error)
{
    QByteArray dir;
    uid_t owner = 0;
    QString e;
    if (!resolveDir(dir, owner, e)) {
        if (error)
            *error = e;
        return QString();
    }
    return QString::fromLocal8Bit(dir);
}

QString SimpleIPCSocketPath(const QString &serverId, QString *error)
{
    QByteArray sock, lock;
    uid_t owner = 0;
    QString e;
    if (!idPaths(serverId, sock, lock, owner, e)) {
        if (error)
            *error = e;
        return QString();
    }
    return QString::fromLocal8Bit(sock);
}

bool SimpleIPCServerRunning(const QString &serverId)
{
    return TSimpleIPCClient(serverId).ServerRunning();
}

// ---------------------------------------------------------------- server

TSimpleIPCServer::~TSimpleIPCServer()
{
    StopServer();
}

void TSimpleIPCServer::SetServerID(const QString &id)
{
    std::lock_guard<std::mutex> lk(m_data);
    m_serverId = id;
}

QString TSimpleIPCServer::ServerID() const
{
    std::lock_guard<std::mutex> lk(m_data);
    return m_serverId;
}

bool TSimpleIPCServer::IdTaken() const
{
    std::lock_guard<std::mutex> lk(m_data);
    return m_idTaken;
}

QString TSimpleIPCServer::LastError() const
{
    std::lock_guard<std::mutex> lk(m_data);
    return m_lastError;
}

void TSimpleIPCServer::setError(const QString &e)
{
    std::lock_guard<std::mutex> lk(m_data);
    m_lastError = e;
}

bool TSimpleIPCServer::StartServer()
{
    std::lock_guard<std::mutex> io(m_io);
    if (m_active.load())
        return true;
    {
        // The block ends the lock before ServerID() is called, which takes m_data again.
        std::lock_guard<std::mutex> lk(m_data);
        m_idTaken = false;
    }
    const QString id = ServerID();
    QByteArray sockPath, lockPath;
    uid_t owner = 0;
    QString err;
    if (!idPaths(id, sockPath, lockPath, owner, err)) {
        setError(err);
        return false;
    }
    // Held until the function returns. Between bind and listen a socket refuses connections just
    // like a dead one, so without this lock a second start could probe in that moment and remove
    // the file of a server that is just coming up.
    IdLock idLock(lockPath);
    if (!idLock.ok()) {
        setError(QStringLiteral("server %1: lock file: %2").arg(id, errText(errno)));
        return false;
    }
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, sockPath.constData(), static_cast<size_t>(sockPath.size()));
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        setError(QStringLiteral("server %1: %2").arg(id, errText(errno)));
        return false;
    }
    // Closes the new socket only. Callers build the text, and with it read errno, before the close
    // can change it; once the socket file has been bound they unlink it themselves.
    auto fail = [&](const QString &text) {
        ::close(fd);
        setError(text);
        return false;
    };
    if (::bind(fd, reinterpret_cast<const sockaddr *>(&addr), sizeof(addr)) != 0) {
        const int e = errno;
        if (e != EADDRINUSE)
            return fail(QStringLiteral("server %1: %2").arg(id, errText(e)));
        // The name exists: a running server keeps it; the socket of an instance that died is
        // taken over; anything else is left alone.
        struct stat st {};
        if (::lstat(sockPath.constData(), &st) != 0 || !S_ISSOCK(st.st_mode) || st.st_uid != owner)
            return fail(QStringLiteral("server %1: %2 is in the way").arg(id, QString::fromLocal8Bit(sockPath)));
        // Connecting is the test for a live server: success or a full backlog means somebody
        // listens, while ECONNREFUSED means the file was left without a listener.
        const int probe = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        int rc;
        do {
            rc = probe < 0 ? -1 : ::connect(probe, reinterpret_cast<const sockaddr *>(&addr), sizeof(addr));
        } while (rc != 0 && errno == EINTR);
        // Saved before the probe is closed, because close may change errno.
        const int pe = rc == 0 ? 0 : errno;
        if (probe >= 0)
            ::close(probe);
        if (rc == 0 || pe == EAGAIN || pe == EINPROGRESS) {
            {
                std::lock_guard<std::mutex> lk(m_data);
                m_idTaken = true;
            }
            return fail(QStringLiteral("server %1 is already running").arg(id));
        }
        // An unclear result does not justify removing the file, so only a definite refusal leads
        // to the unlink below.
        if (pe != ECONNREFUSED)
            return fail(QStringLiteral("server %1: %2").arg(id, errText(pe)));
        if (::unlink(sockPath.constData()) != 0 ||
            ::bind(fd, reinterpret_cast<const sockaddr *>(&addr), sizeof(addr)) != 0)
            return fail(QStringLiteral("server %1: %2").arg(id, errText(errno)));
    }
    struct stat own {};
    // The mode is set before listen, so no peer can connect while the file still has the looser
    // mode from bind. Device and inode are noted for closeAll to recognize the file later.
    if (::chmod(sockPath.constData(), 0600) != 0 || ::listen(fd, 64) != 0 || ::lstat(sockPath.constData(), &own) != 0) {
        const int e = errno;
        ::unlink(sockPath.constData());
        return fail(QStringLiteral("server %1: %2").arg(id, errText(e)));
    }
    // StopServer writes to this descriptor and nothing reads it back, so it stays readable and
    // also ends a poll that begins after the write.
    const int wfd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wfd < 0) {
        const int e = errno;
        ::unlink(sockPath.constData());
        return fail(QStringLiteral("server %1: %2").arg(id, errText(e)));
    }
    {
        // StopServer looks at m_wakeFd without holding m_io, so it has to be published under
        // m_data.
        std::lock_guard<std::mutex> lk(m_data);
        m_wakeFd = wfd;
        m_queue.clear();
        m_lastError.clear();
    }
    m_listenFd = fd;
    m_sockPath = sockPath;
    m_lockPath = lockPath;
    m_sockDev = quint64(own.st_dev);
    m_sockIno = quint64(own.st_ino);
    // m_active is set last, once the descriptors and paths that a PeekMessage on another thread
    // depends on are in place.
    m_stopping.store(false);
    m_active.store(true);
    return true;
}

void TSimpleIPCServer::StopServer()
{
    {
        // wake a PeekMessage waiting in poll, so the sockets can be closed at once
        std::lock_guard<std::mutex> lk(m_data);
        // Makes a second stop, or the destructor of a server that never started, do nothing.
        if (!m_active.load() && m_wakeFd < 0)
            return;
        // The flag and the write come before m_io is requested, because a PeekMessage inside poll
        // holds m_io and would otherwise keep this thread waiting, without end for a timeout of
        // -1. Holding m_data keeps closeAll from closing the descriptor between the check and the
        // write.
        m_stopping.store(true);
        if (m_wakeFd >= 0) {
            const quint64 one = 1;
            const ssize_t w = ::write(m_wakeFd, &one, sizeof(one));
            (void)w;
        }
    }
    std::lock_guard<std::mutex> io(m_io);
    closeAll();
    // Both flags change under m_io, so a PeekMessage that was waiting for the lock finds m_active
    // false and returns.
    m_active.store(false);
    m_stopping.store(false);
}

// The caller holds m_io. Messages still queued are dropped, but the message last taken stays
// readable through MsgType and MsgData.
void TSimpleIPCServer::closeAll()
{
    for (Conn &c : m_conns)
        if (c.fd >= 0)
            ::close(c.fd);
    m_conns.clear();
    if (m_listenFd >= 0) {
        {
            // The socket file goes only while it is still this server's.
            IdLock lk(m_lockPath);
            // If the file was deleted meanwhile and another server bound the same path, device or
            // inode differ from those noted at the start, and the newer file stays.
            struct stat st {};
            if (::lstat(m_sockPath.constData(), &st) == 0 && quint64(st.st_dev) == m_sockDev &&
                quint64(st.st_ino) == m_sockIno)
                ::unlink(m_sockPath.constData());
        }
        ::close(m_listenFd);
        m_listenFd = -1;
    }
    std::lock_guard<std::mutex> lk(m_data);
    if (m_wakeFd >= 0) {
        ::close(m_wakeFd);
        m_wakeFd = -1;
    }
    m_queue.clear();
}

void TSimpleIPCServer::acceptAll()
{
    // Takes every waiting peer until accept4 reports EAGAIN; this relies on the listening socket
    // being non-blocking. The flags are given again because accepted sockets do not inherit them.
    for (;;) {
        const int fd = ::accept4(m_listenFd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EINTR)
                continue;
            return; // EAGAIN: no more waiting; other errors: try again on the next poll
        }
        uid_t uid = 0;
        if (!peerUid(fd, uid) || !uidAccepted(uid)) {
            ::close(fd);
            m_refused.fetch_add(1);
            setError(QStringLiteral("server %1: peer of user id %2 refused").arg(ServerID()).arg(uid));
            continue;
        }
        // Accepting and closing takes the peer out of the backlog. Left there, it would make each
        // later poll return at once.
        if (m_conns.size() >= kMaxConnections) {
            ::close(fd);
            m_refused.fetch_add(1);
            setError(QStringLiteral("server %1: too many peers, connection refused").arg(ServerID()));
            continue;
        }
        Conn c;
        c.fd = fd;
        m_conns.push_back(std::move(c));
    }
}

bool TSimpleIPCServer::readConn(Conn &c)
{
    char chunk[65536];
    for (;;) {
        {
            // Unread bytes stay in the socket, so a full queue in the end slows the sender down.
            // The limit is tested before each read and not for each frame, so one chunk with many
            // small frames can push the queue above it.
            std::lock_guard<std::mutex> lk(m_data);
            if (m_queue.size() >= kMaxQueued)
                return true; // read the rest once messages have been taken
        }
        const ssize_t n = ::read(c.fd, chunk, sizeof(chunk));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return errno == EAGAIN || errno == EWOULDBLOCK;
        }
        if (n == 0)
            return false; // peer closed; a frame it left unfinished is dropped
        // A read may end anywhere in a frame. With 13 bytes buffered and a frame of 8 + 2 bytes at
        // the front, 10 are taken and the other 3 wait for the next read.
        c.buf.append(chunk, n);
        while (c.buf.size() >= kHeaderSize) {
            const qint32 type = static_cast<qint32>(getLe32(c.buf.constData()));
            const quint32 len = getLe32(c.buf.constData() + 4);
            // Checked as soon as the header is complete, so an oversized frame is never collected.
            // The stream cannot be resumed after it, hence the connection is dropped.
            if (len > static_cast<quint32>(SimpleIPCMaxMessage)) {
                m_refused.fetch_add(1);
                setError(QStringLiteral("server %1: message of %2 bytes refused").arg(ServerID()).arg(len));
                return false;
            }
            if (c.buf.size() < kHeaderSize + static_cast<qsizetype>(len))
                break;
            Msg m;
            m.type = type;
            m.data = c.buf.mid(kHeaderSize, static_cast<qsizetype>(len));
            c.buf.remove(0, kHeaderSize + static_cast<qsizetype>(len));
            std::lock_guard<std::mutex> lk(m_data);
            m_queue.push_back(std::move(m));
        }
    }
}

bool TSimpleIPCServer::pollOnce(int timeoutMs)
{
    // With a full queue the connections are left out of the poll; readConn would not read them,
    // and their pending data would make poll return immediately again and again.
    bool queueFull;
    {
        std::lock_guard<std::mutex> lk(m_data);
        queueFull = m_queue.size() >= kMaxQueued;
    }
    std::vector<pollfd> fds;
    fds.reserve(m_conns.size() + 2);
    int wfd;
    {
        std::lock_guard<std::mutex> lk(m_data);
        wfd = m_wakeFd;
    }
    // The order is fixed: wake descriptor at 0, listening socket at 1, connection i at i + 2. The
    // checks below depend on it.
    fds.push_back({wfd, POLLIN, 0});
    fds.push_back({m_listenFd, POLLIN, 0});
    if (!queueFull)
        for (const Conn &c : m_conns)
            fds.push_back({c.fd, POLLIN, 0});
    int rc;
    do {
        rc = ::poll(fds.data(), fds.size(), timeoutMs);
    } while (rc < 0 && errno == EINTR && !m_stopping.load());
    if (rc <= 0 || m_stopping.load() || (fds[0].revents & POLLIN))
        return false;

    // acceptAll appends to m_conns, and the new entries have no slot in fds. Only indexes below
    // this count may be looked up there.
    const size_t before = m_conns.size();
    if (fds[1].revents & POLLIN)
        acceptAll();
    std::vector<bool> keep(m_conns.size(), true);
    if (!queueFull)
        for (size_t i = 0; i < before; ++i)
            if (fds[i + 2].revents & (POLLIN | POLLHUP | POLLERR))
                keep[i] = readConn(m_conns[i]);
    // fresh peers may have written already
    for (size_t i = before; i < m_conns.size(); ++i)
        keep[i] = readConn(m_conns[i]);
    // Connections are removed only after all reads, since removing one earlier would shift the
    // indexes shared by m_conns, fds and keep.
    std::vector<Conn> rest;
    rest.reserve(m_conns.size());
    for (size_t i = 0; i < m_conns.size(); ++i) {
        if (keep[i])
            rest.push_back(std::move(m_conns[i]));
        else
            ::close(m_conns[i].fd);
    }
    m_conns.swap(rest);
    std::lock_guard<std::mutex> lk(m_data);
    return !m_queue.empty();
}

bool TSimpleIPCServer::takeMessage()
{
    std::lock_guard<std::mutex> lk(m_data);
    if (m_queue.empty())
        return false;
    // From here the message exists only as the current one; the next take overwrites it.
    m_current = std::move(m_queue.front());
    m_queue.pop_front();
    return true;
}

bool TSimpleIPCServer::ReadMessage()
{
    if (!takeMessage())
        return false;
    if (OnMessage)
        OnMessage(*this);
    return true;
}

bool TSimpleIPCServer::PeekMessage(int timeoutMs, bool readIt)
{
    // Messages already received are handed out without m_io, so this works even while another
    // thread sits in poll.
    auto queued = [this]() {
        std::lock_guard<std::mutex> lk(m_data);
        return !m_queue.empty();
    };
    if (!queued()) {
        if (!m_active.load() || m_stopping.load())
            return false;
        // Started before m_io is requested, so time spent waiting for the lock counts too. If it
        // runs out there, one poll with 0 ms still takes place.
        QDeadlineTimer deadline(timeoutMs < 0 ? QDeadlineTimer(QDeadlineTimer::Forever) : QDeadlineTimer(timeoutMs));
        std::lock_guard<std::mutex> io(m_io);
        for (;;) {
            if (!m_active.load() || m_stopping.load() || m_listenFd < 0)
                return false;
            int ms = 0;
            if (timeoutMs < 0)
                ms = -1;
            else if (timeoutMs > 0)
                ms = static_cast<int>(qMax<qint64>(0, deadline.remainingTime()));
            // pollOnce also returns false when just a new peer or part of a frame arrived. With a
            // timeout of 500 ms and such an event after 200, the next round waits the remaining
            // 300.
            if (pollOnce(ms))
                break;
            if (timeoutMs == 0 || (timeoutMs > 0 && deadline.hasExpired()))
                return false;
        }
    }
    // m_io was released with the block above. ReadMessage must run without it, because OnMessage
    // may call StopServer, which locks it.
    if (!readIt)
        return true;
    return ReadMessage();
}

// Type and data are fetched under separate locks, so they belong together only while no other
// thread takes a message in between.
qint32 TSimpleIPCServer::MsgType() const
{
    std::lock_guard<std::mutex> lk(m_data);
    return m_current.type;
}

QByteArray TSimpleIPCServer::MsgData() const
{
    std::lock_guard<std::mutex> lk(m_data);
    return m_current.data;
}

QString TSimpleIPCServer::StringMessage() const
{
    return QString::fromUtf8(MsgData());
}

// ---------------------------------------------------------------- client

TSimpleIPCClient::~TSimpleIPCClient()
{
    Disconnect();
}

// Without the disconnect, Connect would see an open socket and keep sending to the server of the
// old id. The client has no mutex, so callers on several threads must take turns.
void TSimpleIPCClient::SetServerID(const QString &id)
{
    if (id != m_serverId)
        Disconnect();
    m_serverId = id;
}

bool TSimpleIPCClient::ServerRunning() const
{
    sockaddr_un addr;
    socklen_t len = 0;
    QString err;
    if (!makeAddress(m_serverId, addr, len, err))
        return false;
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return false;
    // This is a real connection that is closed at once; a running server accepts it, reads end of
    // file and drops it without queuing anything.
    int rc;
    do {
        rc = ::connect(fd, reinterpret_cast<const sockaddr *>(&addr), len);
    } while (rc != 0 && errno == EINTR);
    // a full backlog (EAGAIN) still means that somebody listens under this name
    const bool running = rc == 0 || errno == EAGAIN;
    ::close(fd);
    return running;
}

bool TSimpleIPCClient::Connect()
{
    // An open descriptor does not prove that the server still lives; SendMessage finds that out
    // when it writes.
    if (m_fd >= 0)
        return true;
    sockaddr_un addr;
    socklen_t len = 0;
    if (!makeAddress(m_serverId, addr, len, m_lastError))
        return false;
    int err = 0;
    const int fd = connectTo(addr, len, err);
    if (fd < 0) {
        m_lastError = QStringLiteral("connect to %1 failed: %2").arg(m_serverId, errText(err));
        return false;
    }
    uid_t uid = 0;
    // Checked before any data leaves, so a message is never handed to a server of a foreign user.
    if (!peerUid(fd, uid) || !uidAccepted(uid)) {
        ::close(fd);
        m_lastError = QStringLiteral("connect to %1 failed: server of user id %2 refused").arg(m_serverId).arg(uid);
        return false;
    }
    // blocking writes with a bound, so a server that stopped reading cannot hang the sender
    const int fl = fcntl(fd, F_GETFL);
    if (fl >= 0)
        fcntl(fd, F_SETFL, fl & ~O_NONBLOCK);
    // The timeout has effect only on a blocking socket, hence the cleared O_NONBLOCK above. 5000
    // ms gives 5 s and 0 µs; it bounds each send call, and one that expires with nothing sent
    // fails with EAGAIN, which writeAll reports as an error.
    timeval tv{kSendTimeoutMs / 1000, (kSendTimeoutMs % 1000) * 1000};
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof(tv));
    m_fd = fd;
    m_lastError.clear();
    return true;
}

void TSimpleIPCClient::Disconnect()
{
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
}

bool TSimpleIPCClient::writeAll(const QByteArray &frame, bool &nothingWritten)
{
    nothingWritten = true;
    qsizetype off = 0;
    while (off < frame.size()) {
        // Without MSG_NOSIGNAL, writing to a closed connection would raise SIGPIPE and by default
        // end the process. A send may take part of the frame, so the loop continues at off.
        const ssize_t n = ::send(m_fd, frame.constData() + off, static_cast<size_t>(frame.size() - off), MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            m_lastError = QStringLiteral("send to %1 failed: %2").arg(m_serverId, errText(errno));
            return false;
        }
        off += n;
        nothingWritten = false;
    }
    return true;
}

bool TSimpleIPCClient::SendMessage(qint32 msgType, const QByteArray &data)
{
    // Refused before connecting, because the server would answer such a length by closing the
    // connection.
    if (data.size() > SimpleIPCMaxMessage) {
        m_lastError =
            QStringLiteral("send to %1 failed: message of %2 bytes is too large").arg(m_serverId).arg(data.size());
        return false;
    }
    QByteArray frame(kHeaderSize, '\0');
    // A negative type survives the cast: -1 travels as FF FF FF FF and readConn casts it back to
    // -1.
    putLe32(frame.data(), static_cast<quint32>(msgType));
    putLe32(frame.data() + 4, static_cast<quint32>(data.size()));
    frame += data;
    for (int attempt = 0; attempt < 2; ++attempt) {
        // An old connection may have died unnoticed, so a failure on it with nothing written earns
        // a second try on a new one. Success means the socket took the whole frame, not that the
        // server has read it.
        const bool fresh = m_fd < 0;
        if (!Connect())
            return false;
        bool nothing = true;
        if (writeAll(frame, nothing))
            return true;
        // Also needed after a partial write: the next frame on the same connection would be read
        // as the rest of the broken one.
        Disconnect();
        // a connection to a server that has gone since is replaced once; a frame partly
        // written is not sent again
        if (fresh || !nothing)
            return false;
    }
    return false;
}

bool TSimpleIPCClient::SendStringMessage(const QString &msg)
{
    return SendMessage(mtString, msg.toUtf8());
}
