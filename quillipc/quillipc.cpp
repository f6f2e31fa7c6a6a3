// quillipc: string messages between the programs of one user over Unix-domain sockets.
//
// Wire format on a connection (client to server only): the four bytes "QIP1", then frames of
// one kind byte, the payload length (4 bytes, little-endian) and the payload. A string
// payload is the text without its terminating NUL. A frame larger than kMaxPayload, an
// unknown kind or a wrong greeting closes the connection.
//
// Memory: every connection may hold up to kSmallFrame bytes of a frame still arriving; one
// connection at a time (the holder of the large-frame turn) may hold a larger frame up to
// kMaxPayload, the others wait unread in their sockets until the turn is free. A connection
// that stalls for kStallMs in the middle of a frame (or of its greeting) is closed.
//
// Connection limit: at kMaxConns connections the server keeps no more and shrinks its
// listening backlog to nothing, so a new client's connect fails (the sender gets
// QIPC_ERR_FULL). The one connection the kernel still queues is not left waiting: the next
// poll accepts it, shuts it for reading (its sender can add nothing more: a later send fails
// and reconnects), delivers what it sent before and closes it. So a send answered 0 put its
// message into a connection the server reads at its next poll, never into one that waits for
// room. Below the limit the backlog is restored.
#include "quillipc/quillipc.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <new>
#include <poll.h>
#include <pwd.h>
#include <string>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <unordered_map>
#include <vector>
#include <atomic>

namespace {

constexpr char kVersion[] = "quillipc 1.0.0";
constexpr char kMagic[4] = {'Q', 'I', 'P', '1'};
constexpr size_t kHeader = 5;
constexpr uint32_t kMaxPayload = 64u << 20;              // largest message accepted
constexpr size_t kMaxReadPerPoll = 16u << 20;            // bytes read in one poll call at most
constexpr int kSendStallMs = 5000;                       // a send gives up after this long without progress
constexpr size_t kMaxConns = 1024;                       // connections one server keeps
constexpr size_t kMaxServedOnce = 64;                    // connections beyond it served in one poll
constexpr size_t kSmallFrame = 64u << 10;                // unfinished bytes any connection may hold
constexpr size_t kMaxUnfinished = kMaxPayload + kHeader; // the large-frame turn's holder at most
constexpr int kStallMs = 5000;                           // a frame begun must go on within this time

enum Kind : uint8_t { kString = 1, kInt32 = 2, kXY = 3, kInts = 4, kIntStr = 5 };

int64_t nowMs()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

void put32(char *p, uint32_t v)
{
    p[0] = char(v & 0xFF);
    p[1] = char((v >> 8) & 0xFF);
    p[2] = char((v >> 16) & 0xFF);
    p[3] = char((v >> 24) & 0xFF);
}

uint32_t get32(const char *p)
{
    const auto *u = reinterpret_cast<const unsigned char *>(p);
    return uint32_t(u[0]) | (uint32_t(u[1]) << 8) | (uint32_t(u[2]) << 16) | (uint32_t(u[3]) << 24);
}

// ---- the per-user directory --------------------------------------------------------------

struct RunDir {
    std::string path;
    uid_t owner = 0; // the user the directory belongs to
};

// A directory that exists, is no symbolic link, belongs to uid and nobody else may write in.
bool ownDir(const std::string &path, uid_t uid)
{
    struct stat st {};
    return lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == uid && (st.st_mode & 022) == 0;
}

enum class DirState { Ok, Foreign, Failed };

// Makes dir (0700) unless it exists, then checks that it is a private directory of owner and
// tightens a looser mode. Foreign: something that is not the user's own directory is there.
DirState prepareDir(const std::string &dir, uid_t owner)
{
    const uid_t euid = geteuid();
    if (mkdir(dir.c_str(), 0700) == 0) {
        if (owner != euid && chown(dir.c_str(), owner, gid_t(-1)) != 0) {
            rmdir(dir.c_str());
            return DirState::Failed;
        }
    } else if (errno != EEXIST) {
        return DirState::Failed;
    }
    struct stat st {};
    if (lstat(dir.c_str(), &st) != 0)
        return DirState::Failed;
    if (!S_ISDIR(st.st_mode) || st.st_uid != owner)
        return DirState::Foreign;
    if ((st.st_mode & 077) != 0 && chmod(dir.c_str(), 0700) != 0)
        return DirState::Failed;
    return DirState::Ok;
}

// The second place when the name in /tmp is taken by another user: below the user's home,
// which nobody else can write in, one directory per host (a home may be shared).
bool homeDir(std::string &dir, uid_t euid)
{
    const char *h = std::getenv("HOME");
    std::string home = h && h[0] == '/' ? std::string(h) : std::string();
    if (home.empty()) {
        // getpwuid_r: the entry lives in our buffers, not in one the C library shares.
        passwd entry{};
        passwd *pw = nullptr;
        char buf[4096];
        if (getpwuid_r(euid, &entry, buf, sizeof buf, &pw) == 0 && pw && pw->pw_dir)
            home = pw->pw_dir;
    }
    while (home.size() > 1 && home.back() == '/')
        home.pop_back();
    if (home.empty() || home[0] != '/' || !ownDir(home, euid))
        return false;
    char host[256] = {};
    if (gethostname(host, sizeof host - 1) != 0 || !host[0])
        std::strcpy(host, "localhost");
    dir = home + "/.quillipc-" + host;
    return true;
}

int resolveDir(RunDir &out)
{
    const uid_t euid = geteuid();
    const char *xdg = std::getenv("XDG_RUNTIME_DIR");
    uid_t owner = euid;
    std::string dir;
    if (xdg && xdg[0] == '/') {
        struct stat pst {};
        if (stat(xdg, &pst) != 0 || !S_ISDIR(pst.st_mode))
            return QIPC_ERR_DIR;
        // Root started with a user's environment works in that user's directory.
        if (euid == 0)
            owner = pst.st_uid;
        dir = std::string(xdg) + "/quillipc";
        if (prepareDir(dir, owner) != DirState::Ok)
            return QIPC_ERR_DIR;
    } else if (const std::string run = "/run/user/" + std::to_string(euid); ownDir(run, euid)) {
        // The user's runtime directory also without the variable.
        dir = run + "/quillipc";
        if (prepareDir(dir, owner) != DirState::Ok)
            return QIPC_ERR_DIR;
    } else {
        dir = "/tmp/quillipc-" + std::to_string(euid);
        const DirState st = prepareDir(dir, owner);
        if (st == DirState::Failed)
            return QIPC_ERR_DIR;
        if (st == DirState::Foreign) {
            // Another user made the name first: the home directory instead.
            const std::string taken = dir;
            static std::atomic<bool> told{false};
            if (!homeDir(dir, euid) || prepareDir(dir, owner) != DirState::Ok) {
                if (!told.exchange(true))
                    std::fprintf(stderr, "quillipc: directory %s is not a private directory of this user\n",
                                 taken.c_str());
                return QIPC_ERR_DIR;
            }
            if (!told.exchange(true))
                std::fprintf(stderr, "quillipc: directory %s is not a private directory of this user; using %s\n",
                             taken.c_str(), dir.c_str());
        }
    }
    out.path = dir;
    out.owner = owner;
    return QIPC_OK;
}

// Socket and lock file of an id. Characters other than letters, digits, "_", "-" and "."
// are written as %XX, so every id maps to one file name inside the directory.
bool idPaths(const RunDir &d, const char *id, std::string &sock, std::string &lock)
{
    if (!id || !*id)
        return false;
    std::string name;
    for (const unsigned char *p = reinterpret_cast<const unsigned char *>(id); *p; ++p) {
        const unsigned char c = *p;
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
        if (name.size() > 200)
            return false;
    }
    sock = d.path + "/" + name + ".s";
    lock = d.path + "/" + name + ".l";
    return sock.size() < sizeof(sockaddr_un::sun_path);
}

sockaddr_un unixAddr(const std::string &path)
{
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::memcpy(a.sun_path, path.c_str(), path.size() + 1);
    return a;
}

bool peerUid(int fd, uid_t &uid)
{
    ucred cr{};
    socklen_t len = sizeof cr;
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cr, &len) != 0 || len != sizeof cr)
        return false;
    uid = cr.uid;
    return true;
}

// A server that listens but takes no connection now (its backlog is full or it is at its
// connection limit).
constexpr int kFull = -1;

// Connects to the socket; a full backlog is retried for about a second, then answered with
// kFull.
int rawConnect(const std::string &path, int &fdOut)
{
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return QIPC_ERR_SYSTEM;
    const sockaddr_un a = unixAddr(path);
    for (int tries = 0;; ++tries) {
        if (connect(fd, reinterpret_cast<const sockaddr *>(&a), sizeof a) == 0)
            break;
        const int e = errno;
        if (e == EINTR)
            continue;
        if (e == EAGAIN && tries < 100) {
            usleep(10000);
            continue;
        }
        close(fd);
        if (e == EACCES || e == EPERM)
            return QIPC_ERR_PEER;
        if (e == EAGAIN)
            return kFull;
        return QIPC_ERR_NOSERVER;
    }
    fdOut = fd;
    return QIPC_OK;
}

// Connects a client to the server of the id, checks whose server it is and greets it. A
// server that takes no connection now answers kFull.
int connectToId(const std::string &id, int &fdOut)
{
    RunDir d;
    int r = resolveDir(d);
    if (r != QIPC_OK)
        return r;
    std::string sock, lock;
    if (!idPaths(d, id.c_str(), sock, lock))
        return QIPC_ERR_ID;
    int fd = -1;
    r = rawConnect(sock, fd);
    if (r != QIPC_OK)
        return r;
    uid_t uid = 0;
    const uid_t euid = geteuid();
    if (!peerUid(fd, uid) || !(uid == euid || uid == 0 || uid == d.owner)) {
        close(fd);
        return QIPC_ERR_PEER;
    }
    if (send(fd, kMagic, sizeof kMagic, MSG_NOSIGNAL) != ssize_t(sizeof kMagic)) {
        close(fd);
        return QIPC_ERR_NOSERVER;
    }
    fdOut = fd;
    return QIPC_OK;
}

// Writes all bytes; gives up when the peer takes nothing for kSendStallMs.
int sendAll(int fd, const char *data, size_t len, bool &anyWritten)
{
    size_t off = 0;
    int64_t deadline = nowMs() + kSendStallMs;
    while (off < len) {
        const ssize_t n = send(fd, data + off, len - off, MSG_NOSIGNAL);
        if (n > 0) {
            off += size_t(n);
            anyWritten = true;
            deadline = nowMs() + kSendStallMs;
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            const int64_t left = deadline - nowMs();
            if (left <= 0)
                return QIPC_ERR_SEND;
            pollfd p{fd, POLLOUT, 0};
            poll(&p, 1, int(left));
            continue;
        }
        return QIPC_ERR_SEND;
    }
    return QIPC_OK;
}

// ---- objects and handles ---------------------------------------------------------------

struct Client {
    std::mutex mtx;
    std::string id;
    int fd = -1;
    std::vector<char> frame;
    void drop()
    {
        if (fd >= 0)
            close(fd);
        fd = -1;
    }
    ~Client() { drop(); }
};

struct Msg {
    uint8_t kind;
    std::string data;
};

struct Conn {
    int fd = -1;
    bool greeted = false;
    bool dead = false;
    bool waiting = false;     // holds an unfinished large frame but not the turn: not read now
    int64_t lastProgress = 0; // when bytes last came (or the wait for the turn ended)
    std::string in;
};

struct Server {
    std::mutex mtx;
    std::string sock, lock;
    int lfd = -1;
    dev_t dev = 0;
    ino_t ino = 0;
    std::vector<Conn> conns;
    int bigTurn = -1;     // fd of the connection holding the large-frame turn, -1 none
    bool atLimit = false; // accepting paused, backlog shrunk
    std::atomic<bool> inExec{false};
    std::atomic<uint64_t> generation{0}; // changes on every start, stop and free

    void stopLocked();
    int startLocked(const char *id);
    void collectLocked(int32_t t1, int32_t t2, std::vector<Msg> &msgs);
    void acceptAll(std::vector<Msg> &msgs);
    void serveOnce(int fd, std::vector<Msg> &msgs);
    void readConn(Conn &c, std::vector<Msg> &msgs, size_t &bytes, bool &progress);
    size_t allowance(Conn &c);
    void parse(Conn &c, std::vector<Msg> &msgs);
    void dropDeadAndStalled();
    ~Server() { stopLocked(); }
};

std::mutex g_regMtx;
uintptr_t g_nextHandle = 1;
std::unordered_map<uintptr_t, std::shared_ptr<Server>> g_servers;
std::unordered_map<uintptr_t, std::shared_ptr<Client>> g_clients;

template <typename T>
std::shared_ptr<T> findIn(std::unordered_map<uintptr_t, std::shared_ptr<T>> &map, void *h)
{
    std::lock_guard<std::mutex> lk(g_regMtx);
    auto it = map.find(reinterpret_cast<uintptr_t>(h));
    return it == map.end() ? nullptr : it->second;
}

template <typename T>
std::shared_ptr<T> takeFrom(std::unordered_map<uintptr_t, std::shared_ptr<T>> &map, void *h)
{
    std::lock_guard<std::mutex> lk(g_regMtx);
    auto it = map.find(reinterpret_cast<uintptr_t>(h));
    if (it == map.end())
        return nullptr;
    auto p = it->second;
    map.erase(it);
    return p;
}

template <typename T>
void *addTo(std::unordered_map<uintptr_t, std::shared_ptr<T>> &map, std::shared_ptr<T> p)
{
    std::lock_guard<std::mutex> lk(g_regMtx);
    const uintptr_t h = g_nextHandle++;
    map.emplace(h, std::move(p));
    return reinterpret_cast<void *>(h);
}

// Holds the lock file of an id while a socket is checked, bound or removed.
class IdLock {
public:
    explicit IdLock(const std::string &path)
    {
        m_fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (m_fd >= 0)
            while (flock(m_fd, LOCK_EX) != 0 && errno == EINTR) {
            }
    }
    ~IdLock()
    {
        if (m_fd >= 0)
            close(m_fd); // releases the lock
    }
    bool ok() const { return m_fd >= 0; }
    IdLock(const IdLock &) = delete;
    IdLock &operator=(const IdLock &) = delete;

private:
    int m_fd = -1;
};

void Server::stopLocked()
{
    ++generation;
    for (Conn &c : conns)
        if (c.fd >= 0)
            close(c.fd);
    conns.clear();
    bigTurn = -1;
    atLimit = false;
    if (lfd < 0)
        return;
    {
        IdLock lk(lock);
        struct stat st {};
        // Remove the socket file only while it is still ours.
        if (lstat(sock.c_str(), &st) == 0 && st.st_dev == dev && st.st_ino == ino)
            unlink(sock.c_str());
    }
    close(lfd);
    lfd = -1;
}

int Server::startLocked(const char *id)
{
    stopLocked();
    RunDir d;
    int r = resolveDir(d);
    if (r != QIPC_OK)
        return r;
    std::string s, l;
    if (!idPaths(d, id, s, l))
        return QIPC_ERR_ID;
    IdLock lk(l);
    if (!lk.ok())
        return QIPC_ERR_DIR;
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return QIPC_ERR_SYSTEM;
    const sockaddr_un a = unixAddr(s);
    if (bind(fd, reinterpret_cast<const sockaddr *>(&a), sizeof a) != 0) {
        if (errno != EADDRINUSE) {
            close(fd);
            return QIPC_ERR_SYSTEM;
        }
        // The name exists: a running server keeps it, a stale socket file is replaced.
        int probe = -1;
        const int pr = rawConnect(s, probe);
        if (pr == QIPC_OK || pr == kFull) {
            if (probe >= 0)
                close(probe);
            close(fd);
            return QIPC_ERR_INUSE;
        }
        struct stat st {};
        if (lstat(s.c_str(), &st) != 0 || !S_ISSOCK(st.st_mode) || unlink(s.c_str()) != 0 ||
            bind(fd, reinterpret_cast<const sockaddr *>(&a), sizeof a) != 0) {
            close(fd);
            return QIPC_ERR_INUSE;
        }
    }
    struct stat st {};
    if (chmod(s.c_str(), 0600) != 0 || listen(fd, SOMAXCONN) != 0 || lstat(s.c_str(), &st) != 0) {
        unlink(s.c_str());
        close(fd);
        return QIPC_ERR_SYSTEM;
    }
    lfd = fd;
    sock = s;
    lock = l;
    dev = st.st_dev;
    ino = st.st_ino;
    ++generation;
    return QIPC_OK;
}

void Server::acceptAll(std::vector<Msg> &msgs)
{
    const uid_t euid = geteuid();
    for (size_t servedOnce = 0; servedOnce < kMaxServedOnce;) {
        const int fd = accept4(lfd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EINTR || errno == ECONNABORTED)
                continue;
            break;
        }
        uid_t uid = 0;
        if (!peerUid(fd, uid) || !(uid == euid || uid == 0)) {
            close(fd);
            continue;
        }
        if (conns.size() < kMaxConns) {
            Conn c;
            c.fd = fd;
            c.lastProgress = nowMs();
            conns.push_back(std::move(c));
            continue;
        }
        serveOnce(fd, msgs);
        ++servedOnce;
    }
    if (!atLimit && conns.size() >= kMaxConns) {
        // Full: new connects are refused; the one the kernel still queues is served once.
        listen(lfd, 0);
        atLimit = true;
    }
}

// A connection beyond the limit: shut for reading first, so its sender cannot add to it (a
// later send fails and reconnects), then what it sent before is delivered and it is closed.
// A frame left unfinished is dropped; its sender's send fails too.
void Server::serveOnce(int fd, std::vector<Msg> &msgs)
{
    shutdown(fd, SHUT_RD);
    Conn c;
    c.fd = fd;
    char buf[65536];
    while (!c.dead && c.in.size() <= kMaxUnfinished) {
        const ssize_t n = recv(fd, buf, sizeof buf, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        c.in.append(buf, size_t(n));
        parse(c, msgs);
    }
    close(fd);
}

// The bytes c may still take into its buffer; 0 when it must wait.
size_t Server::allowance(Conn &c)
{
    size_t limit = kSmallFrame;
    if (c.greeted) {
        // The frame in front: once its header is in, its whole size is known.
        if (c.in.size() >= kHeader) {
            const size_t frame = kHeader + get32(c.in.data() + 1);
            if (frame > kSmallFrame && frame <= kMaxUnfinished) {
                if (bigTurn < 0 || bigTurn == c.fd) {
                    if (bigTurn < 0)
                        c.in.reserve(frame); // one allocation for the frame, no doubling
                    bigTurn = c.fd;
                    limit = frame;
                }
            }
        }
    }
    const bool wait = c.in.size() >= limit;
    if (c.waiting && !wait)
        c.lastProgress = nowMs(); // waiting for the turn is not a stall of the peer
    c.waiting = wait;
    return wait ? 0 : limit - c.in.size();
}

void Server::readConn(Conn &c, std::vector<Msg> &msgs, size_t &bytes, bool &progress)
{
    char buf[65536];
    for (;;) {
        const size_t room = allowance(c);
        if (room == 0)
            break;
        const size_t want = room < sizeof buf ? room : sizeof buf;
        const ssize_t n = recv(c.fd, buf, want, 0);
        if (n > 0) {
            c.in.append(buf, size_t(n));
            bytes += size_t(n);
            progress = true;
            c.lastProgress = nowMs();
            parse(c, msgs);
            if (c.dead || size_t(n) < want || bytes >= kMaxReadPerPoll)
                break;
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            break;
        c.dead = true; // end of stream or error: what arrived before is still delivered
        break;
    }
    allowance(c);
}

void Server::parse(Conn &c, std::vector<Msg> &msgs)
{
    size_t pos = 0;
    if (!c.greeted) {
        const size_t have = c.in.size() < sizeof kMagic ? c.in.size() : sizeof kMagic;
        if (std::memcmp(c.in.data(), kMagic, have) != 0) {
            c.dead = true;
            c.in.clear();
            return;
        }
        if (have < sizeof kMagic)
            return;
        c.greeted = true;
        pos = sizeof kMagic;
    }
    while (c.in.size() - pos >= kHeader) {
        const uint8_t kind = uint8_t(c.in[pos]);
        const uint32_t len = get32(c.in.data() + pos + 1);
        if (len > kMaxPayload || kind < kString || kind > kIntStr) {
            c.dead = true;
            break;
        }
        if (c.in.size() - pos - kHeader < len)
            break;
        msgs.push_back(Msg{kind, c.in.substr(pos + kHeader, len)});
        pos += kHeader + len;
        if (bigTurn == c.fd && kHeader + len > kSmallFrame)
            bigTurn = -1; // the large frame is complete: the turn is free for another
    }
    c.in.erase(0, pos);
    if (bigTurn == c.fd && c.in.size() < kHeader)
        bigTurn = -1;
    if (c.in.capacity() > 2 * kSmallFrame && c.in.size() <= kSmallFrame)
        c.in.shrink_to_fit();
}

void Server::dropDeadAndStalled()
{
    const int64_t now = nowMs();
    for (size_t i = conns.size(); i-- > 0;) {
        Conn &c = conns[i];
        // Unfinished bytes with no progress: the peer stopped in the middle of a frame.
        if (!c.dead && !c.waiting && (!c.in.empty() || !c.greeted) && now - c.lastProgress > kStallMs)
            c.dead = true;
        if (c.dead) {
            if (bigTurn == c.fd)
                bigTurn = -1;
            close(c.fd);
            conns.erase(conns.begin() + long(i));
        }
    }
    if (atLimit && conns.size() < kMaxConns) {
        listen(lfd, SOMAXCONN); // room again: the backlog is served on the next poll
        atLimit = false;
    }
}

void Server::collectLocked(int32_t t1, int32_t t2, std::vector<Msg> &msgs)
{
    const int64_t deadline1 = nowMs() + (t1 > 0 ? t1 : 0);
    int64_t deadline2 = 0;
    bool reading = false;
    size_t bytes = 0;
    std::vector<pollfd> pfds;
    for (;;) {
        int timeout = 0;
        const int64_t now = nowMs();
        if (!reading) {
            const int64_t left = deadline1 - now;
            timeout = left > 0 ? int(left) : 0;
        } else if (now >= deadline2 || bytes >= kMaxReadPerPoll) {
            break;
        }
        // A connection that waits for the large-frame turn is not read; once a stall could
        // end one, the wait is cut short so it is noticed.
        pfds.clear();
        pfds.push_back(pollfd{lfd, POLLIN, 0});
        bool unfinished = false;
        for (Conn &c : conns) {
            allowance(c);
            pfds.push_back(pollfd{c.waiting ? -1 : c.fd, POLLIN, 0});
            unfinished = unfinished || !c.in.empty() || !c.greeted;
        }
        if (unfinished && (timeout > 1000 || timeout < 0))
            timeout = 1000;
        const int r = poll(pfds.data(), nfds_t(pfds.size()), timeout);
        if (r < 0) {
            if (errno == EINTR && nowMs() < deadline1)
                continue;
            break;
        }
        bool progress = false;
        const size_t nConns = conns.size();
        for (size_t i = 0; i < nConns; ++i)
            if (pfds[i + 1].revents != 0)
                readConn(conns[i], msgs, bytes, progress);
        dropDeadAndStalled();
        if (r == 0 && (reading || nowMs() >= deadline1))
            break;
        if (pfds[0].revents & POLLIN) {
            acceptAll(msgs);
            progress = true;
        }
        if (!msgs.empty() && !reading) {
            reading = true;
            deadline2 = nowMs() + (t2 > 0 ? t2 : 0);
        } else if (reading && !progress) {
            break;
        }
        if (!reading && nowMs() >= deadline1)
            break;
    }
}

int32_t readInt(const std::string &d, size_t at)
{
    return int32_t(get32(d.data() + at));
}

struct Callbacks {
    quillipc_cb_string s = nullptr;
    quillipc_cb_int32 i = nullptr;
    quillipc_cb_xy xy = nullptr;
    quillipc_cb_ints ints = nullptr;
    quillipc_cb_intstr is = nullptr;
    quillipc_cb_string_ext se = nullptr;
    quillipc_cb_int32_ext ie = nullptr;
    quillipc_cb_xy_ext xye = nullptr;
    quillipc_cb_ints_ext intse = nullptr;
    quillipc_cb_intstr_ext ise = nullptr;
};

// Calls the callback of the message's kind; a kind without callback, or a payload of the
// wrong size, is dropped.
void deliver(void *h, const Msg &m, const Callbacks &cb)
{
    const std::string &d = m.data;
    switch (m.kind) {
    case kString:
        if (cb.s)
            cb.s(d.c_str());
        if (cb.se)
            cb.se(h, d.c_str());
        break;
    case kInt32:
        if (d.size() != 4)
            break;
        if (cb.i)
            cb.i(readInt(d, 0));
        if (cb.ie)
            cb.ie(h, readInt(d, 0));
        break;
    case kXY:
        if (d.size() != 8)
            break;
        if (cb.xy)
            cb.xy(readInt(d, 0), readInt(d, 4));
        if (cb.xye)
            cb.xye(h, readInt(d, 0), readInt(d, 4));
        break;
    case kInts:
        if (d.size() != 16)
            break;
        if (cb.ints)
            cb.ints(readInt(d, 0), readInt(d, 4), readInt(d, 8), readInt(d, 12));
        if (cb.intse)
            cb.intse(h, readInt(d, 0), readInt(d, 4), readInt(d, 8), readInt(d, 12));
        break;
    case kIntStr:
        if (d.size() < 4)
            break;
        if (cb.is)
            cb.is(readInt(d, 0), d.c_str() + 4);
        if (cb.ise)
            cb.ise(h, readInt(d, 0), d.c_str() + 4);
        break;
    default: break;
    }
}

int32_t execOnMsg(void *h, int32_t t1, int32_t t2, const Callbacks &cb)
{
    auto s = findIn(g_servers, h);
    if (!s)
        return QIPC_ERR_HANDLE;
    if (s->inExec.exchange(true))
        return QIPC_ERR_BUSY;
    struct Done {
        Server &srv;
        ~Done() { srv.inExec.store(false); }
    } done{*s};
    std::vector<Msg> msgs;
    uint64_t gen = 0;
    {
        std::lock_guard<std::mutex> lk(s->mtx);
        if (s->lfd < 0)
            return QIPC_ERR_NOTSTARTED;
        gen = s->generation.load();
        s->collectLocked(t1, t2, msgs);
    }
    // Delivered without the lock, so a callback may stop or free this server.
    for (const Msg &m : msgs) {
        if (s->generation.load() != gen)
            break;
        // A callback that throws costs its own message only; the others are still delivered.
        try {
            deliver(h, m, cb);
        } catch (...) {
            std::fputs("quillipc: message callback failed\n", stderr);
        }
    }
    return QIPC_OK;
}

} // namespace

extern "C" {

int32_t sIpcCreateServer(void **srv)
{
    if (!srv)
        return QIPC_ERR_HANDLE;
    try {
        *srv = addTo(g_servers, std::make_shared<Server>());
        return QIPC_OK;
    } catch (...) {
        *srv = nullptr;
        return QIPC_ERR_MEMORY;
    }
}

int32_t sIpcStartServer(void *srv, const char *id)
{
    try {
        auto s = findIn(g_servers, srv);
        if (!s)
            return QIPC_ERR_HANDLE;
        std::lock_guard<std::mutex> lk(s->mtx);
        return s->startLocked(id);
    } catch (...) {
        return QIPC_ERR_MEMORY;
    }
}

int32_t sIpcFreeServer(void *srv)
{
    try {
        auto s = takeFrom(g_servers, srv);
        if (!s)
            return QIPC_ERR_HANDLE;
        std::lock_guard<std::mutex> lk(s->mtx);
        s->stopLocked();
        return QIPC_OK;
    } catch (...) {
        return QIPC_ERR_MEMORY;
    }
}

int32_t sIpcExecOnMsg(void *srv, int32_t t1, int32_t t2, quillipc_cb_string onString, quillipc_cb_int32 onInt32,
                      quillipc_cb_xy onXY, quillipc_cb_ints onInts, quillipc_cb_intstr onIntStr)
{
    try {
        Callbacks cb;
        cb.s = onString;
        cb.i = onInt32;
        cb.xy = onXY;
        cb.ints = onInts;
        cb.is = onIntStr;
        return execOnMsg(srv, t1, t2, cb);
    } catch (...) {
        return QIPC_ERR_MEMORY;
    }
}

int32_t sIpcExecOnMsgExt(void *srv, int32_t t1, int32_t t2, quillipc_cb_string_ext onString,
                         quillipc_cb_int32_ext onInt32, quillipc_cb_xy_ext onXY, quillipc_cb_ints_ext onInts,
                         quillipc_cb_intstr_ext onIntStr)
{
    try {
        Callbacks cb;
        cb.se = onString;
        cb.ie = onInt32;
        cb.xye = onXY;
        cb.intse = onInts;
        cb.ise = onIntStr;
        return execOnMsg(srv, t1, t2, cb);
    } catch (...) {
        return QIPC_ERR_MEMORY;
    }
}

int32_t sIpcCreateClient(void **cli)
{
    if (!cli)
        return QIPC_ERR_HANDLE;
    try {
        *cli = addTo(g_clients, std::make_shared<Client>());
        return QIPC_OK;
    } catch (...) {
        *cli = nullptr;
        return QIPC_ERR_MEMORY;
    }
}

int32_t sIpcStartClient(void *cli, const char *serverId)
{
    try {
        auto c = findIn(g_clients, cli);
        if (!c)
            return QIPC_ERR_HANDLE;
        if (!serverId || !*serverId)
            return QIPC_ERR_ID;
        std::lock_guard<std::mutex> lk(c->mtx);
        c->drop();
        c->id = serverId;
        const int r = connectToId(c->id, c->fd);
        return r == kFull ? QIPC_ERR_FULL : r;
    } catch (...) {
        return QIPC_ERR_MEMORY;
    }
}

int32_t sIpcSendStringMsg(void *cli, const char *msg)
{
    try {
        auto c = findIn(g_clients, cli);
        if (!c || !msg)
            return QIPC_ERR_HANDLE;
        const size_t len = std::strlen(msg);
        if (len > kMaxPayload)
            return QIPC_ERR_SEND;
        std::lock_guard<std::mutex> lk(c->mtx);
        if (c->id.empty())
            return QIPC_ERR_NOTCONNECTED;
        c->frame.resize(kHeader + len);
        c->frame[0] = char(kString);
        put32(c->frame.data() + 1, uint32_t(len));
        std::memcpy(c->frame.data() + kHeader, msg, len);
        // A connection found broken before anything of the message went out is made once
        // more, so a restarted server gets the message.
        for (int attempt = 0; attempt < 2; ++attempt) {
            if (c->fd < 0) {
                const int r = connectToId(c->id, c->fd);
                if (r != QIPC_OK)
                    return r == kFull ? QIPC_ERR_FULL : QIPC_ERR_NOTCONNECTED;
            }
            bool any = false;
            if (sendAll(c->fd, c->frame.data(), c->frame.size(), any) == QIPC_OK)
                return QIPC_OK;
            c->drop();
            if (any)
                return QIPC_ERR_SEND;
        }
        return QIPC_ERR_SEND;
    } catch (...) {
        return QIPC_ERR_MEMORY;
    }
}

int32_t sIpcFreeClient(void *cli)
{
    try {
        auto c = takeFrom(g_clients, cli);
        if (!c)
            return QIPC_ERR_HANDLE;
        std::lock_guard<std::mutex> lk(c->mtx);
        c->drop();
        return QIPC_OK;
    } catch (...) {
        return QIPC_ERR_MEMORY;
    }
}

int32_t sIpcServerRunning(void *cli)
{
    try {
        auto c = findIn(g_clients, cli);
        if (!c)
            return 0;
        std::lock_guard<std::mutex> lk(c->mtx);
        if (c->fd >= 0) {
            // The server never writes to a client: readiness means it has gone.
            pollfd p{c->fd, POLLIN | POLLRDHUP, 0};
            if (poll(&p, 1, 0) == 0)
                return 1;
            c->drop();
        }
        if (c->id.empty())
            return 0;
        const int r = connectToId(c->id, c->fd);
        return r == QIPC_OK || r == kFull ? 1 : 0;
    } catch (...) {
        return 0;
    }
}

const char *sIpcLibVersion(void)
{
    return kVersion;
}

} // extern "C"
