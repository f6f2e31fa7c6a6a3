// libquillipc.so under load: a server at its connection limit refuses new senders visibly and
// never leaves a message answered 0 waiting in front of it, unfinished frames of many peers
// stay within a bounded amount of memory, and a peer that stops in the middle of a frame is
// dropped.
#include "ipctestutil.h"

#include <QFile>

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <thread>
#include <cstring>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

using namespace ipctest;

namespace {

constexpr int32_t kOk = 0;
constexpr int32_t kErrFull = 13; // the server runs but takes no more connections

// A raw peer of the library's wire format on a non-blocking socket; -1 when it cannot connect.
int rawPeer(const QString &socketPath, bool greet = true)
{
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    const QByteArray p = socketPath.toUtf8();
    std::memcpy(a.sun_path, p.constData(), size_t(p.size()));
    if (::connect(fd, reinterpret_cast<const sockaddr *>(&a), sizeof a) != 0) {
        ::close(fd);
        return -1;
    }
    if (greet && ::send(fd, "QIP1", 4, MSG_NOSIGNAL) != 4) {
        ::close(fd);
        return -1;
    }
    return fd;
}

QByteArray frameHeader(quint32 len)
{
    QByteArray h(5, '\0');
    h[0] = 1;
    for (int i = 0; i < 4; ++i)
        h[1 + i] = char((len >> (8 * i)) & 0xFF);
    return h;
}

// True when the server closed the peer's connection (end of stream or reset).
bool closedByServer(int fd)
{
    char c;
    const ssize_t n = ::recv(fd, &c, 1, MSG_DONTWAIT);
    return n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK);
}

qint64 peakRssKiB()
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &l : f.readAll().split('\n'))
        if (l.startsWith("VmHWM:"))
            return l.mid(6).trimmed().split(' ').value(0).toLongLong();
    return -1;
}

std::vector<size_t> &gotSizes()
{
    static std::vector<size_t> g;
    return g;
}
void onSize(const char *s)
{
    gotSizes().push_back(std::strlen(s));
}

void poll1(void *srv, void (*cb)(const char *) = &Sink::onString)
{
    sIpcExecOnMsg(srv, 20, 20, cb, nullptr, nullptr, nullptr, nullptr);
}

struct Fds {
    std::vector<int> fds;
    ~Fds()
    {
        for (int fd : fds)
            if (fd >= 0)
                ::close(fd);
    }
};

} // namespace

TEST_F(IpcTest, AtTheConnectionLimitANewSenderIsRefusedAndServedOnceThereIsRoom)
{
    // 1024 peers and their accepted ends live in this process.
    rlimit rl{};
    ::getrlimit(RLIMIT_NOFILE, &rl);
    if (rl.rlim_cur < 4096) {
        rl.rlim_cur = std::min<rlim_t>(rl.rlim_max, 4096);
        ::setrlimit(RLIMIT_NOFILE, &rl);
        ::getrlimit(RLIMIT_NOFILE, &rl);
    }
    if (rl.rlim_cur < 2200)
        GTEST_SKIP() << "needs about 2200 file handles";
    void *srv = startServer("limit_test");
    ASSERT_NE(srv, nullptr);
    const QString sock = ipcDir() + "/limit_test.s";
    Fds peers;
    // Connected in batches, so the backlog never fills while the server is below its limit.
    while (peers.fds.size() < 1024) {
        for (int i = 0; i < 64 && peers.fds.size() < 1024; ++i) {
            const int fd = rawPeer(sock);
            ASSERT_GE(fd, 0) << peers.fds.size();
            peers.fds.push_back(fd);
        }
        poll1(srv);
    }
    poll1(srv);
    // The server is full now. A connect that still finds room in the kernel's queue is not
    // left waiting there: what it sent is delivered by the next poll. Every further sender is
    // refused and told so.
    void *queued = nullptr;
    ASSERT_EQ(sIpcCreateClient(&queued), 0);
    const int32_t queuedStart = sIpcStartClient(queued, "limit_test");
    void *refused = nullptr;
    ASSERT_EQ(sIpcCreateClient(&refused), 0);
    EXPECT_EQ(sIpcStartClient(refused, "limit_test"), kErrFull);
    EXPECT_EQ(sIpcSendStringMsg(refused, "lost"), kErrFull);
    EXPECT_EQ(sIpcServerRunning(refused), 1); // it runs, it is only full
    QStringList answeredZero;
    if (queuedStart == kOk) {
        ASSERT_EQ(sIpcSendStringMsg(queued, "waited"), kOk);
        answeredZero << "waited";
    }
    poll1(srv);
    EXPECT_EQ(Sink::got(), answeredZero);
    // Its connection is closed now; its next message connects anew: through the free place in
    // the queue (then delivered) or refused, never answered 0 and left waiting.
    const int32_t again = sIpcSendStringMsg(queued, "again");
    EXPECT_TRUE(again == kOk || again == kErrFull) << again;
    if (again == kOk)
        answeredZero << "again";
    poll1(srv);
    EXPECT_EQ(Sink::got(), answeredZero);
    Sink::got().clear();

    // Two peers leave: the refused sender gets a place.
    for (int i = 0; i < 2; ++i) {
        ::close(peers.fds.back());
        peers.fds.pop_back();
    }
    poll1(srv);
    EXPECT_EQ(sIpcSendStringMsg(refused, "now"), 0);
    ASSERT_TRUE(pollUntil(srv, 1));
    EXPECT_EQ(Sink::got(), QStringList{"now"});
    sIpcFreeClient(queued);
    sIpcFreeClient(refused);
    sIpcFreeServer(srv);
}

TEST_F(IpcTest, UnfinishedLargeFramesOfManyPeersStayBoundedAndAllArrive)
{
    void *srv = startServer("memory_test");
    ASSERT_NE(srv, nullptr);
    const QString sock = ipcDir() + "/memory_test.s";
    constexpr int kPeers = 8;
    constexpr quint32 kLen = 48u << 20;
    const QByteArray payload(int(kLen), 'm');
    const QByteArray header = frameHeader(kLen);
    Fds peers;
    for (int i = 0; i < kPeers; ++i) {
        const int fd = rawPeer(sock);
        ASSERT_GE(fd, 0);
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
        peers.fds.push_back(fd);
    }
    const qint64 before = peakRssKiB();
    gotSizes().clear();
    // Every peer writes its whole frame on a thread of its own while the server is polled.
    std::vector<std::thread> writers;
    std::atomic<int> failedWrites{0};
    for (int i = 0; i < kPeers; ++i) {
        writers.emplace_back([&, fd = peers.fds[size_t(i)]] {
            for (const QByteArray *part : {&header, &payload}) {
                qint64 off = 0;
                while (off < part->size()) {
                    const ssize_t n = ::send(fd, part->constData() + off, size_t(part->size() - off), MSG_NOSIGNAL);
                    if (n <= 0) {
                        ++failedWrites;
                        return;
                    }
                    off += n;
                }
            }
        });
    }
    const bool all = zeltest::waitFor(
        [&] {
            poll1(srv, &onSize);
            return gotSizes().size() == size_t(kPeers);
        },
        120000);
    if (!all)
        for (int fd : peers.fds)
            ::shutdown(fd, SHUT_RDWR);
    for (std::thread &t : writers)
        t.join();
    ASSERT_TRUE(all) << gotSizes().size() << " of " << kPeers << " frames arrived";
    EXPECT_EQ(failedWrites, 0);
    for (size_t n : gotSizes())
        EXPECT_EQ(n, size_t(kLen));
        // Eight frames held at once would take 384 MiB; one at a time takes about one frame.
        // (AddressSanitizer keeps freed blocks in quarantine, so its peak says nothing here.)
#if defined(__SANITIZE_ADDRESS__)
    (void)before;
#else
    const qint64 grown = peakRssKiB() - before;
    EXPECT_LT(grown, 200 * 1024) << "peak grew by " << grown << " KiB";
#endif
    sIpcFreeServer(srv);
}

TEST_F(IpcTest, PeerThatStopsInTheMiddleOfAFrameIsDropped)
{
    void *srv = startServer("stall_test");
    ASSERT_NE(srv, nullptr);
    const QString sock = ipcDir() + "/stall_test.s";
    Fds peers;
    const int stalled = rawPeer(sock);
    ASSERT_GE(stalled, 0);
    peers.fds.push_back(stalled);
    const QByteArray part = frameHeader(1000) + QByteArray(10, 's');
    ASSERT_EQ(::send(stalled, part.constData(), size_t(part.size()), MSG_NOSIGNAL), part.size());
    const int idle = rawPeer(sock); // greeted and silent: a client between its messages
    ASSERT_GE(idle, 0);
    peers.fds.push_back(idle);
    ASSERT_TRUE(zeltest::waitFor(
        [&] {
            poll1(srv);
            return closedByServer(stalled);
        },
        30000));
    EXPECT_FALSE(closedByServer(idle));
    // The idle peer still delivers.
    const QByteArray msg = frameHeader(4) + "live";
    ASSERT_EQ(::send(idle, msg.constData(), size_t(msg.size()), MSG_NOSIGNAL), msg.size());
    ASSERT_TRUE(pollUntil(srv, 1));
    EXPECT_EQ(Sink::got(), QStringList{"live"});
    sIpcFreeServer(srv);
}
