// The connection layer over real loopback sockets: events and their order, client ids and
// slots, sends, UDP peers, multicast, closing and freeing.
#include "core/nxNetwork.h"
#include "tests/common/testutil.h"

#include <QFile>
#include <QtEndian>
#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <climits>
#include <cstring>
#include <gtest/gtest.h>
#include <memory>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kBound = 10000; // generous bound of every wait

// --- what a connection reported ----------------------------------------------------------

struct TEv {
    TConnectionEvent Ev;
    qint32 Id, Ip, Port, Code;
    qint32 Slot; // ceError: the slot that client held while its error was reported, else -1
};

class TRecorder {
public:
    void Attach(TConnection *c)
    {
        c->OnEvent = [this](TConnection *s, TConnectionEvent e, qint32 id, qint32 ip, qint32 port) {
            const qint32 code = e == ceError ? s->LastError() : 0;
            const qint32 slot = e == ceError ? s->FindClientSlot(id) : -1;
            std::lock_guard<std::mutex> lk(m_mtx);
            m_events.push_back({e, id, ip, port, code, slot});
        };
        c->OnData = [this](TConnection *, const char *d, qint32 n, qint32 id, qint32 ip, qint32 port) {
            std::lock_guard<std::mutex> lk(m_mtx);
            m_data[id].append(d, n);
            m_chunks.push_back({id, ip, port, QByteArray(d, n)});
        };
    }
    std::vector<TEv> Events()
    {
        std::lock_guard<std::mutex> lk(m_mtx);
        return m_events;
    }
    // The kinds of the events that pred picks, in the order they were reported.
    template <typename Pred>
    std::vector<TConnectionEvent> Order(Pred pred)
    {
        std::vector<TConnectionEvent> r;
        for (const TEv &e : Events())
            if (pred(e))
                r.push_back(e.Ev);
        return r;
    }
    // Events of one kind, optionally of one id.
    std::vector<TEv> Of(TConnectionEvent e, qint32 id = INT_MIN)
    {
        std::vector<TEv> r;
        for (const TEv &x : Events())
            if (x.Ev == e && (id == INT_MIN || x.Id == id))
                r.push_back(x);
        return r;
    }
    bool WaitFor(TConnectionEvent e, size_t n, qint32 id = INT_MIN)
    {
        return zeltest::waitFor([&] { return Of(e, id).size() >= n; }, kBound);
    }
    QByteArray DataOf(qint32 id)
    {
        std::lock_guard<std::mutex> lk(m_mtx);
        return m_data.value(id);
    }
    struct TChunk {
        qint32 Id, Ip, Port;
        QByteArray Bytes;
    };
    std::vector<TChunk> Chunks()
    {
        std::lock_guard<std::mutex> lk(m_mtx);
        return m_chunks;
    }

private:
    std::mutex m_mtx;
    std::vector<TEv> m_events;
    QHash<qint32, QByteArray> m_data;
    std::vector<TChunk> m_chunks;
};

// --- peers -------------------------------------------------------------------------------

const qint32 kLoopback = IpToLongInt(QStringLiteral("127.0.0.1"));

struct TFd {
    int fd = -1;
    explicit TFd(int f = -1) : fd(f) {}
    ~TFd() { reset(); }
    TFd(const TFd &) = delete;
    TFd &operator=(const TFd &) = delete;
    void reset()
    {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }
};

sockaddr_in Addr(const char *host, quint16 port)
{
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(port);
    ::inet_pton(AF_INET, host, &sa.sin_addr);
    return sa;
}

int TcpConnect(quint16 port, const char *host = "127.0.0.1")
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_in sa = Addr(host, port);
    if (::connect(fd, reinterpret_cast<const sockaddr *>(&sa), sizeof sa) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// A peer with a small receive buffer, so that a peer that stops reading soon holds up a sender.
int SlowPeerConnect(quint16 port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int small = 4096;
    ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    const sockaddr_in sa = Addr("127.0.0.1", port);
    if (::connect(fd, reinterpret_cast<const sockaddr *>(&sa), sizeof sa) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

quint16 LocalPort(int fd)
{
    sockaddr_in sa{};
    socklen_t len = sizeof sa;
    ::getsockname(fd, reinterpret_cast<sockaddr *>(&sa), &len);
    return ntohs(sa.sin_port);
}

void Send(int fd, const QByteArray &b)
{
    ASSERT_EQ(::send(fd, b.constData(), b.size(), MSG_NOSIGNAL), b.size());
}

// Reads until n bytes came, the stream ended or the bound passed.
QByteArray RecvN(int fd, int n)
{
    QByteArray got;
    while (got.size() < n) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, kBound) <= 0)
            break;
        char buf[4096];
        const ssize_t r = ::recv(fd, buf, std::min<int>(sizeof buf, n - int(got.size())), 0);
        if (r <= 0)
            break;
        got.append(buf, int(r));
    }
    return got;
}

// True when the peer closed (end of stream or reset) within the bound; data is skipped.
bool WaitClosed(int fd)
{
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, kBound) <= 0)
            return false;
        char buf[4096];
        const ssize_t r = ::recv(fd, buf, sizeof buf, 0);
        if (r <= 0)
            return true;
    }
}

void ResetClose(TFd &s)
{
    linger lg{1, 0};
    ::setsockopt(s.fd, SOL_SOCKET, SO_LINGER, &lg, sizeof lg);
    s.reset();
}

// A TCP listener on 127.0.0.1 with a free port (-1 where it cannot be made); a receive
// buffer size other than 0 is set before listening, so that accepted sockets take it over.
int TcpListener(int rcvBuf = 0)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (rcvBuf > 0)
        ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &rcvBuf, sizeof rcvBuf);
    const sockaddr_in sa = Addr("127.0.0.1", 0);
    if (::bind(fd, reinterpret_cast<const sockaddr *>(&sa), sizeof sa) != 0 || ::listen(fd, 4) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

int UdpPeer()
{
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    const sockaddr_in sa = Addr("127.0.0.1", 0);
    ::bind(fd, reinterpret_cast<const sockaddr *>(&sa), sizeof sa);
    return fd;
}

void UdpSend(int fd, quint16 port, const QByteArray &b, const char *host = "127.0.0.1")
{
    const sockaddr_in sa = Addr(host, port);
    ASSERT_EQ(::sendto(fd, b.constData(), b.size(), 0, reinterpret_cast<const sockaddr *>(&sa), sizeof sa), b.size());
}

QByteArray UdpRecv(int fd, quint16 *fromPort = nullptr)
{
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, kBound) <= 0)
        return QByteArray("<none>");
    char buf[65536];
    sockaddr_in sa{};
    socklen_t len = sizeof sa;
    const ssize_t r = ::recvfrom(fd, buf, sizeof buf, 0, reinterpret_cast<sockaddr *>(&sa), &len);
    if (fromPort)
        *fromPort = ntohs(sa.sin_port);
    return r < 0 ? QByteArray("<error>") : QByteArray(buf, int(r));
}

// A TCP server of the layer, opened on port 0, with its events recorded; port is the one it got.
struct TServerFixture {
    TRecorder rec; // outlives the server, whose threads report into it
    std::unique_ptr<TTCPServer> srv;
    quint16 port = 0;
    explicit TServerFixture(qint32 maxClients = 100)
    {
        srv = std::make_unique<TTCPServer>(QStringLiteral("127.0.0.1"), QStringLiteral("0"));
        srv->MaxClients.store(maxClients);
        rec.Attach(srv.get());
    }
    bool Open()
    {
        const bool ok = srv->Open();
        if (ok)
            port = quint16(srv->GetLocalPort());
        return ok;
    }
    // Connects a peer and waits until the server has taken it in; returns its id. A slow
    // peer has a small receive buffer.
    qint32 Join(TFd &peer, bool slow = false)
    {
        const size_t before = rec.Of(ceJoined).size();
        peer.fd = slow ? SlowPeerConnect(port) : TcpConnect(port);
        if (peer.fd < 0 || !rec.WaitFor(ceJoined, before + 1))
            return -1;
        return rec.Of(ceJoined).back().Id;
    }
    // Connects n peers one after the other; true when they joined with the ids 1 to n.
    bool JoinInOrder(TFd *peers, int n)
    {
        for (int i = 0; i < n; ++i)
            if (Join(peers[i]) != i + 1)
                return false;
        return true;
    }
    std::vector<qint32> SlotIds()
    {
        TConnection::TClientsLock lk(srv.get());
        std::vector<qint32> ids;
        for (qint32 i = 0; i < srv->ClientCount; ++i)
            ids.push_back(srv->Clients[i]->ClientId);
        return ids;
    }
};

} // namespace

// --- plain routines ----------------------------------------------------------------------

TEST(NxNetworkTypes, AddressNumbersHaveTheFirstOctetHigh)
{
    const struct {
        const char *text;
        qint32 num;
    } cases[] = {
        {"127.0.0.1", 2130706433}, {"0.0.0.0", 0},          {"", 0},
        {"1.2", 16908288},         {"10.x.0.5", 167772165}, {"192.168.1.1", -1062731519},
        {"255.255.255.255", -1},   {"128.0.0.0", INT_MIN},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(IpToLongInt(QString::fromLatin1(c.text)), c.num) << c.text;
    }
    for (const char *t : {"127.0.0.1", "192.168.1.1", "255.255.255.255", "10.20.30.40", "0.0.0.0", "1.0.0.9",
                          "9.10.99.100", "100.200.250.255", "128.0.0.0", "101.110.199.209"})
        EXPECT_EQ(LongIntToIp(IpToLongInt(QString::fromLatin1(t))), QString::fromLatin1(t));
    // The first octet is the highest byte, also when the number is negative.
    EXPECT_EQ(LongIntToIp(INT_MIN), QStringLiteral("128.0.0.0"));
    EXPECT_EQ(LongIntToIp(-1), QStringLiteral("255.255.255.255"));
    EXPECT_EQ(LongIntToIp(0x0A000105), QStringLiteral("10.0.1.5"));
}

TEST(NxNetworkTypes, EventTexts)
{
    const char *texts[] = {"Connected",         "Disconnected",      "Error",
                           "Client joined",     "Socket closed",     "Listening",
                           "Opened new socket", "Authentication OK", "Authentication Failed",
                           "Debug event",       "Exit code"};
    for (int e = 0; e <= 10; ++e)
        EXPECT_EQ(TConnection::GetEventText(TConnectionEvent(e)), QString::fromLatin1(texts[e])) << e;
    for (int e : {-1, 11, 42})
        EXPECT_EQ(TConnection::GetEventText(TConnectionEvent(e)), QStringLiteral("Unknown event")) << e;
}

TEST(NxNetworkTypes, SlotCapacityAndIdCounter)
{
    TTCPServer srv(QStringLiteral("127.0.0.1"), QStringLiteral("0"));
    const struct {
        qint32 count, capacity;
    } caps[] = {{3, 4}, {5, 8}, {2, 2}, {1, 1}, {9, 16}, {16, 16}, {0, 0}};
    for (const auto &c : caps) {
        srv.SetClientCount(c.count);
        EXPECT_EQ(srv.ClientCount, c.count);
        EXPECT_EQ(srv.ClientCapacity, c.capacity) << c.count;
        EXPECT_EQ(srv.Clients.size(), c.capacity) << c.count;
    }
    EXPECT_EQ(RoundUpToPowerOf2(5), 8);
    EXPECT_EQ(RoundUpToPowerOf2(-5), -8);

    srv.ClientIdCounter = INT_MAX;
    EXPECT_EQ(srv.NextClientId(), 0);
    EXPECT_EQ(srv.NextClientId(), 1);
    srv.ClientIdCounter = -7;
    EXPECT_EQ(srv.NextClientId(), 0);
}

TEST(NxNetworkTypes, ConstructionAndStopOnError)
{
    std::unique_ptr<TClient> tcp(TClient::CreateTCP(QStringLiteral("127.0.0.1"), QStringLiteral("1")));
    std::unique_ptr<TClient> udp(TClient::CreateUDP(QStringLiteral("127.0.0.1"), QStringLiteral("1")));
    TUDPServer us(QStringLiteral("5000"));
    TTCPServer ts(QStringLiteral("1.2.3.4"), QStringLiteral("5001"));
    EXPECT_TRUE(tcp->IsTcp && tcp->IsClient() && tcp->StopOnError && tcp->TcpSocket && !tcp->UdpSocket);
    EXPECT_EQ(tcp->LocalAddr, QStringLiteral("0.0.0.0/0"));
    EXPECT_TRUE(udp->IsUdp() && udp->IsClient() && udp->StopOnError && udp->UdpSocket);
    EXPECT_EQ(us.Ip, QStringLiteral("0.0.0.0"));
    EXPECT_EQ(us.MaxClients, 100);
    EXPECT_EQ(ts.Ip, QStringLiteral("1.2.3.4"));
    EXPECT_FALSE(ts.Active || ts.Connected);
    tcp->SetStopOnError(false);
    udp->SetStopOnError(false);
    EXPECT_TRUE(tcp->StopOnError);
    EXPECT_FALSE(udp->StopOnError);
    EXPECT_EQ(ts.GetLocalIp(), QString());
    EXPECT_EQ(ts.GetLocalPort(), 0);
}

// --- TCP server --------------------------------------------------------------------------

TEST(TcpServer, ListensOnLoopbackUnlessBindIsSet)
{
    TServerFixture f;
    ASSERT_TRUE(f.Open());
    EXPECT_EQ(f.srv->GetLocalIp(), QStringLiteral("127.0.0.1"));
    EXPECT_EQ(f.srv->GetLocalPort(), f.port);
    EXPECT_LT(TcpConnect(f.port, "127.0.0.2"), 0);
    // Another open of an open server changes nothing and reports nothing.
    const size_t events = f.rec.Events().size();
    EXPECT_FALSE(f.srv->Open());
    EXPECT_TRUE(f.srv->Active);
    EXPECT_EQ(f.rec.Events().size(), events);

    TServerFixture b;
    b.srv->Ip = QStringLiteral("127.0.0.2");
    b.srv->SetBind(true);
    ASSERT_TRUE(b.Open());
    TFd on2(TcpConnect(b.port, "127.0.0.2"));
    EXPECT_GE(on2.fd, 0);
    EXPECT_LT(TcpConnect(b.port, "127.0.0.1"), 0);

    std::unique_ptr<TUDPServer> u(new TUDPServer(QStringLiteral("0")));
    ASSERT_TRUE(u->Open());
    EXPECT_EQ(u->GetLocalIp(), QStringLiteral("127.0.0.1"));
    EXPECT_GT(u->GetLocalPort(), 0);
}

TEST(TcpServer, EndChunkEndsTheClientButEndWithLineFeedIsData)
{
    TServerFixture f;
    ASSERT_TRUE(f.Open());
    ASSERT_EQ(f.rec.Of(ceListening).size(), 1u);
    TFd a;
    const qint32 id = f.Join(a);
    ASSERT_EQ(id, 1);
    const auto joined = f.rec.Of(ceJoined).back();
    EXPECT_EQ(joined.Ip, kLoopback);
    EXPECT_EQ(joined.Port, LocalPort(a.fd));
    ASSERT_EQ(f.rec.Of(ceNewSocket, 1).size(), 1u);

    Send(a.fd, "#End#\n");
    ASSERT_TRUE(zeltest::waitFor([&] { return f.rec.DataOf(1) == "#End#\n"; }, kBound));
    EXPECT_TRUE(f.rec.Of(ceExitCode).empty());

    Send(a.fd, "#End#");
    ASSERT_TRUE(f.rec.WaitFor(ceDisconnected, 1));
    EXPECT_TRUE(WaitClosed(a.fd));
    EXPECT_EQ(f.rec.DataOf(1), "#End#\n"); // the end chunk is not data

    // Order of everything the server reported for this client.
    const std::vector<TConnectionEvent> order = f.rec.Order([](const TEv &) { return true; });
    const std::vector<TConnectionEvent> want = {ceListening, ceNewSocket, ceJoined, ceExitCode, ceLeft, ceDisconnected};
    EXPECT_EQ(order, want);
    EXPECT_EQ(f.srv->ClientCount, 0);
    EXPECT_FALSE(f.srv->Connected);
    EXPECT_TRUE(f.srv->Active);
}

// A callback that keeps its blocks takes the receive buffer over: every block it kept holds its
// own bytes while the thread reads on into a new buffer, and all of them together are the
// stream in order. A second take of the same block, part of it, or bytes outside a callback
// are copies.
TEST(TcpServer, TakenReceiveBuffersKeepTheirBytes)
{
    TServerFixture f;
    std::mutex m;
    QList<QByteArray> kept;
    std::atomic<int> badCopies{0};
    f.srv->OnData = [&](TConnection *, const char *d, qint32 n, qint32, qint32, qint32) {
        const QByteArray block = TConnection::TakeReceivedBlock(d, n);
        const QByteArray again = TConnection::TakeReceivedBlock(d, n);
        const QByteArray part = TConnection::TakeReceivedBlock(d, n > 1 ? n - 1 : n);
        if (again != block || part != block.left(part.size()) || again.constData() == block.constData())
            ++badCopies;
        std::lock_guard<std::mutex> lk(m);
        kept.append(block);
    };
    ASSERT_TRUE(f.Open());
    TFd a;
    ASSERT_GT(f.Join(a), 0);
    QByteArray sent(6 * 1024 * 1024 + 777, Qt::Uninitialized);
    for (qsizetype i = 0; i < sent.size(); ++i)
        sent[i] = char((i * 131 + i / 4093) & 0xFF);
    std::thread writer([&] {
        qsizetype done = 0;
        while (done < sent.size()) {
            const ssize_t n = ::send(a.fd, sent.constData() + done, size_t(sent.size() - done), MSG_NOSIGNAL);
            if (n <= 0)
                break;
            done += n;
        }
    });
    writer.join();
    auto total = [&] {
        std::lock_guard<std::mutex> lk(m);
        qsizetype t = 0;
        for (const QByteArray &b : kept)
            t += b.size();
        return t;
    };
    ASSERT_TRUE(zeltest::waitFor([&] { return total() >= sent.size(); }, kBound));
    QByteArray got;
    {
        std::lock_guard<std::mutex> lk(m);
        for (const QByteArray &b : kept)
            got += b;
    }
    ASSERT_EQ(got.size(), sent.size());
    EXPECT_TRUE(got == sent);
    EXPECT_EQ(badCopies.load(), 0);
    const char outside[] = "abc";
    const QByteArray c = TConnection::TakeReceivedBlock(outside, 3);
    EXPECT_EQ(c, QByteArray("abc"));
    EXPECT_NE(c.constData(), outside);
}

TEST(TcpServer, SendToAllReachesEveryClientOnceAndAMissingIdNone)
{
    TServerFixture f;
    ASSERT_TRUE(f.Open());
    TFd c[3];
    ASSERT_TRUE(f.JoinInOrder(c, 3));
    EXPECT_EQ(f.SlotIds(), (std::vector<qint32>{1, 2, 3}));

    f.srv->SendStringToClient(99, "missing");
    EXPECT_TRUE(f.rec.Of(ceError).empty());
    f.srv->SendStringToClient(-1, "all");
    f.srv->SendStringToClient(2, "two");
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(RecvN(c[i].fd, i == 1 ? 6 : 3), i == 1 ? QByteArray("alltwo") : QByteArray("all")) << i;
    EXPECT_EQ(f.srv->LastError(), 0);
}

TEST(TcpServer, FailedSendDropsThatClientAndTheWalkMissesNoOther)
{
    TServerFixture f;
    ASSERT_TRUE(f.Open());
    TFd c[3];
    ASSERT_TRUE(f.JoinInOrder(c, 3));
    {
        // Holding the slot lock keeps the slots as they are while the first one fails.
        TConnection::TClientsLock lk(f.srv.get());
        f.srv->Clients[0]->Socket->CloseSocket();
        f.srv->SendStringToClient(-1, "x");
        EXPECT_EQ(f.srv->ClientCount, 2);
        EXPECT_EQ(f.srv->Clients[0]->ClientId, 3); // the last slot moved into the gap
        EXPECT_EQ(f.srv->Clients[0]->SlotIndex, 0);
    }
    EXPECT_EQ(RecvN(c[1].fd, 1), "x");
    EXPECT_EQ(RecvN(c[2].fd, 1), "x");
    EXPECT_TRUE(WaitClosed(c[0].fd));
    const auto errors = f.rec.Of(ceError);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].Id, 1);
    EXPECT_EQ(errors[0].Port, LocalPort(c[0].fd));
    EXPECT_EQ(errors[0].Slot, 0); // reported first, then the slot was given up
    ASSERT_TRUE(f.rec.WaitFor(ceLeft, 1, 1));
    const std::vector<TConnectionEvent> order = f.rec.Order([](const TEv &e) { return e.Id == 1; });
    EXPECT_EQ(order, (std::vector<TConnectionEvent>{ceNewSocket, ceJoined, ceError, ceLeft}));
    f.srv->SendStringToClient(-1, "y");
    EXPECT_EQ(RecvN(c[1].fd, 1), "y");
    EXPECT_EQ(RecvN(c[2].fd, 1), "y");
}

TEST(TcpServer, PeerThatStopsReadingHoldsUpNoOtherSendAndCloseWakesItsSend)
{
    TServerFixture f;
    ASSERT_TRUE(f.Open());
    TFd slow, quick;
    ASSERT_EQ(f.Join(slow, true), 1);
    ASSERT_EQ(f.Join(quick), 2);
    const QByteArray big(32 * 1024 * 1024, 'z'); // far more than the socket buffers take
    std::atomic<bool> slowSendDone{false};
    std::thread sender([&] {
        f.srv->SendStringToClient(1, big);
        slowSendDone = true;
    });
    // Wait until the send to the slow peer is stuck: the peer's buffer is full.
    ASSERT_TRUE(zeltest::waitFor(
        [&] {
            int queued = 0;
            return ::ioctl(slow.fd, FIONREAD, &queued) == 0 && queued > 0;
        },
        kBound));
    // The other client's send goes out while the slow one still waits (before, it waited for
    // the slow send to give up), also from a thread of its own.
    f.srv->SendStringToClient(2, "quick");
    EXPECT_EQ(RecvN(quick.fd, 5), "quick");
    std::thread other([&] { f.srv->SendStringToClient(2, "again"); });
    other.join();
    EXPECT_EQ(RecvN(quick.fd, 5), "again");
    EXPECT_FALSE(slowSendDone) << "the slow send ended before the other sends";
    // Closing does not wait for the slow send: it wakes it, and that client is ended by the
    // close, not by its send time-out.
    f.srv->Close();
    sender.join();
    EXPECT_TRUE(WaitClosed(quick.fd));
    for (const TEv &e : f.rec.Of(ceError))
        EXPECT_NE(e.Code, ETIMEDOUT) << "client " << e.Id;
}

TEST(TcpServer, SendTimeOutBoundsTheWholeSendToAPeerThatReadsSlowly)
{
    TServerFixture f;
    ASSERT_TRUE(f.Open());
    TFd slow;
    ASSERT_EQ(f.Join(slow, true), 1);
    // The peer keeps reading a little at a time, so every single write makes some progress.
    std::atomic<bool> stop{false};
    std::atomic<qint64> read{0};
    std::thread reader([&] {
        char buf[16384];
        while (!stop) {
            pollfd p{slow.fd, POLLIN, 0};
            if (::poll(&p, 1, 20) > 0) {
                const ssize_t n = ::recv(slow.fd, buf, sizeof buf, 0);
                if (n <= 0)
                    break;
                read += n;
            }
            TThread::Sleep(20);
        }
    });
    const QByteArray big(96 * 1024 * 1024, 'q');
    f.srv->SendStringToClient(1, big);
    const bool reported = f.rec.WaitFor(ceError, 1, 1);
    stop = true;
    reader.join();
    ASSERT_TRUE(reported);
    EXPECT_EQ(f.rec.Of(ceError, 1)[0].Code, ETIMEDOUT);
    EXPECT_GT(read.load(), 0);
    EXPECT_LT(read.load(), big.size());
    ASSERT_TRUE(f.rec.WaitFor(ceLeft, 1, 1)); // the client is dropped after its error
    EXPECT_EQ(f.rec.Order([](const TEv &e) { return e.Id == 1; }),
              (std::vector<TConnectionEvent>{ceNewSocket, ceJoined, ceError, ceLeft}));
}

TEST(TcpServer, PeerThatResetsBeforeItsThreadStartsKeepsItsAddress)
{
    TServerFixture f;
    ASSERT_TRUE(f.Open());
    TFd first, peer;
    ASSERT_EQ(f.Join(first), 1); // the accept thread runs
    quint16 peerPort = 0;
    {
        // With the slot lock held the accepted connection waits for its thread.
        TConnection::TClientsLock lk(f.srv.get());
        peer.fd = TcpConnect(f.port);
        ASSERT_GE(peer.fd, 0);
        peerPort = LocalPort(peer.fd);
        ASSERT_TRUE(zeltest::waitFor([&] { return f.srv->ServerThread->AcceptedSocket.load() > 0; }, kBound));
        ResetClose(peer);
        TThread::Sleep(50); // the reset reaches the accepted end
    }
    ASSERT_TRUE(f.rec.WaitFor(ceLeft, 1, 2));
    for (const TEv &e : f.rec.Events()) {
        if (e.Id != 2)
            continue;
        EXPECT_EQ(e.Ip, kLoopback) << TConnection::GetEventText(e.Ev).toStdString();
        EXPECT_EQ(e.Port, peerPort) << TConnection::GetEventText(e.Ev).toStdString();
    }
}

TEST(TcpServer, MiddleClientLeavesAndTheLastTakesItsSlot)
{
    TServerFixture f;
    ASSERT_TRUE(f.Open());
    TFd c[3];
    ASSERT_TRUE(f.JoinInOrder(c, 3));
    c[1].reset();
    ASSERT_TRUE(f.rec.WaitFor(ceLeft, 1, 2));
    ASSERT_TRUE(zeltest::waitFor([&] { return f.srv->ClientCount == 2; }, kBound));
    EXPECT_EQ(f.SlotIds(), (std::vector<qint32>{1, 3}));
    const auto err = f.rec.Of(ceError, 2);
    ASSERT_EQ(err.size(), 1u);
    EXPECT_EQ(err[0].Code, TBlockSocket::PeerClosedCode);
    f.srv->SendStringToClient(3, "to3");
    EXPECT_EQ(RecvN(c[2].fd, 3), "to3");
    EXPECT_TRUE(f.srv->Connected);
}

TEST(TcpServer, ClientOverTheLimitIsClosedAtOnce)
{
    TServerFixture f(2);
    ASSERT_TRUE(f.Open());
    TFd a, b;
    ASSERT_EQ(f.Join(a), 1);
    ASSERT_EQ(f.Join(b), 2);
    TFd third(TcpConnect(f.port));
    ASSERT_GE(third.fd, 0);
    EXPECT_TRUE(WaitClosed(third.fd));
    EXPECT_EQ(f.srv->ClientCount, 2);
    for (const TEv &e : f.rec.Events())
        EXPECT_TRUE(e.Id == -1 || e.Id == 1 || e.Id == 2) << e.Id;
    // A free slot is served again.
    a.reset();
    ASSERT_TRUE(zeltest::waitFor([&] { return f.srv->ClientCount == 1; }, kBound));
    TFd d;
    EXPECT_EQ(f.Join(d), 3);
}

TEST(TcpServer, PeerCloseAndResetEndThatClient)
{
    for (bool reset : {false, true}) {
        TServerFixture f;
        ASSERT_TRUE(f.Open());
        TFd a, b;
        ASSERT_EQ(f.Join(a), 1);
        ASSERT_EQ(f.Join(b), 2);
        if (reset)
            ResetClose(a);
        else
            a.reset();
        ASSERT_TRUE(f.rec.WaitFor(ceDisconnected, 1)) << reset;
        const std::vector<TConnectionEvent> order =
            f.rec.Order([](const TEv &e) { return e.Id == 1 || e.Ev == ceDisconnected; });
        const std::vector<TConnectionEvent> want = {ceNewSocket, ceJoined, ceError, ceLeft, ceDisconnected};
        EXPECT_EQ(order, want) << reset;
        // An orderly close is told apart from a reset.
        EXPECT_EQ(f.rec.Of(ceError, 1).at(0).Code, reset ? 104 : TBlockSocket::PeerClosedCode) << reset;
        EXPECT_EQ(f.SlotIds(), std::vector<qint32>{2});
        EXPECT_TRUE(f.srv->Active);
    }
}

TEST(TcpServer, CloseEndsEveryClientAndTheServerCanOpenAgainAtOnce)
{
    TServerFixture f;
    ASSERT_TRUE(f.Open());
    TFd c[3];
    ASSERT_TRUE(f.JoinInOrder(c, 3));
    f.srv->Close();
    EXPECT_FALSE(f.srv->Active);
    EXPECT_EQ(f.srv->ClientCount, 0);
    ASSERT_TRUE(f.rec.WaitFor(ceDisconnected, 4));
    EXPECT_EQ(f.rec.Of(ceLeft).size(), 3u);
    EXPECT_TRUE(f.rec.Of(ceError).empty());
    for (auto &p : c)
        EXPECT_TRUE(WaitClosed(p.fd));

    ASSERT_TRUE(f.Open());
    EXPECT_EQ(f.rec.Of(ceListening).size(), 2u);
    TFd again;
    EXPECT_EQ(f.Join(again), 1); // ids start over with every open
    EXPECT_EQ(f.rec.Of(ceDisconnected).size(), 4u);
}

TEST(TcpServer, IdsHeldByLiveSlotsAreSkipped)
{
    TServerFixture f;
    ASSERT_TRUE(f.Open());
    TFd a, b;
    ASSERT_EQ(f.Join(a), 1);
    {
        TConnection::TClientsLock lk(f.srv.get());
        f.srv->ClientIdCounter = 0;
    }
    EXPECT_EQ(f.Join(b), 2);
    QString ip;
    qint32 port = 0;
    ASSERT_TRUE(f.srv->GetClientPeer(2, &ip, &port));
    EXPECT_EQ(ip, QStringLiteral("127.0.0.1"));
    EXPECT_EQ(port, LocalPort(b.fd));
    EXPECT_EQ(f.srv->FindClientSlot(2), 1);
    // The owner closes a client's socket: the client ends without an error.
    ASSERT_TRUE(f.srv->CloseClientSocket(2));
    EXPECT_TRUE(WaitClosed(b.fd));
    ASSERT_TRUE(f.rec.WaitFor(ceLeft, 1, 2));
    EXPECT_TRUE(f.rec.Of(ceError).empty());
    EXPECT_EQ(f.SlotIds(), std::vector<qint32>{1});
}

TEST(TcpServer, FreeingReportsNothingAndWaitsForARunningCallback)
{
    // Threads of earlier cases in this process end first.
    ASSERT_TRUE(zeltest::waitFor([] { return ConnectionThreadCount() == 0; }, kBound)) << ConnectionThreadCount();
    std::atomic<bool> entered{false}, done{false}, lateEvent{false}, freed{false};
    auto srv = std::make_unique<TTCPServer>(QStringLiteral("127.0.0.1"), QStringLiteral("0"));
    srv->OnData = [&](TConnection *, const char *, qint32, qint32, qint32, qint32) {
        entered = true;
        TThread::Sleep(300);
        done = true;
    };
    srv->OnEvent = [&](TConnection *, TConnectionEvent, qint32, qint32, qint32) {
        if (freed)
            lateEvent = true;
    };
    ASSERT_TRUE(srv->Open());
    const quint16 port = quint16(srv->GetLocalPort());
    TFd a(TcpConnect(port));
    TFd b(TcpConnect(port));
    ASSERT_TRUE(zeltest::waitFor([&] { return srv->ClientCount == 2; }, kBound));
    Send(a.fd, "x");
    ASSERT_TRUE(zeltest::waitFor([&] { return entered.load(); }, kBound));
    srv.reset();
    freed = true;
    EXPECT_TRUE(done); // the callback had finished when the destructor returned
    EXPECT_TRUE(WaitClosed(a.fd));
    EXPECT_TRUE(WaitClosed(b.fd));
    EXPECT_TRUE(zeltest::waitFor([&] { return ConnectionThreadCount() == 0; }, kBound)) << ConnectionThreadCount();
    EXPECT_FALSE(lateEvent);
}

// --- TCP client --------------------------------------------------------------------------

TEST(TcpClient, RefusedConnectReportsTheErrorAndStaysClosed)
{
    // A port held by a socket that is bound but does not listen: a connect is refused.
    TFd held(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    const sockaddr_in any = Addr("127.0.0.1", 0);
    ASSERT_EQ(::bind(held.fd, reinterpret_cast<const sockaddr *>(&any), sizeof any), 0);
    const quint16 port = LocalPort(held.fd);
    TRecorder rec;
    std::unique_ptr<TClient> c(TClient::CreateTCP(QStringLiteral("127.0.0.1"), QString::number(port)));
    rec.Attach(c.get());
    EXPECT_FALSE(c->Open());
    EXPECT_FALSE(c->Active);
    const auto ev = rec.Events();
    ASSERT_EQ(ev.size(), 1u);
    EXPECT_EQ(ev[0].Ev, ceError);
    EXPECT_EQ(ev[0].Code, 111);
    EXPECT_EQ(ev[0].Ip, kLoopback);
    EXPECT_EQ(ev[0].Port, port);
    EXPECT_EQ(c->LastError(), 111);
    EXPECT_EQ(c->LastErrorText(), QStringLiteral("Connection refused"));
}

TEST(TcpClient, ExchangesDataAndReportsThePeersEnd)
{
    for (bool reset : {false, true}) {
        TFd lst(TcpListener());
        ASSERT_GE(lst.fd, 0);
        const quint16 port = LocalPort(lst.fd);
        TRecorder rec;
        std::unique_ptr<TClient> c(TClient::CreateTCP(QStringLiteral("127.0.0.1"), QString::number(port)));
        rec.Attach(c.get());
        ASSERT_TRUE(c->Open());
        TFd peer(::accept(lst.fd, nullptr, nullptr));
        ASSERT_GE(peer.fd, 0);
        const auto ev = rec.Events();
        ASSERT_FALSE(ev.empty());
        EXPECT_EQ(ev[0].Ev, ceConnected);
        EXPECT_EQ(ev[0].Port, port);
        sockaddr_in pa{};
        socklen_t pl = sizeof pa;
        ::getpeername(peer.fd, reinterpret_cast<sockaddr *>(&pa), &pl);
        EXPECT_EQ(c->LocalAddr, QStringLiteral("127.0.0.1/%1").arg(ntohs(pa.sin_port)));

        c->SendString("ping"); // right after the open
        EXPECT_EQ(RecvN(peer.fd, 4), "ping");
        EXPECT_EQ(c->LastError(), 0);
        Send(peer.fd, "pong");
        ASSERT_TRUE(zeltest::waitFor([&] { return rec.DataOf(-1) == "pong"; }, kBound));

        if (reset)
            ResetClose(peer);
        else
            peer.reset();
        ASSERT_TRUE(rec.WaitFor(ceDisconnected, 1)) << reset;
        const auto all = rec.Events();
        ASSERT_EQ(all.size(), 3u);
        EXPECT_EQ(all[1].Ev, ceError);
        EXPECT_EQ(all[1].Code, reset ? 104 : TBlockSocket::PeerClosedCode);
        EXPECT_EQ(c->LastErrorText().toStdString(), reset ? "Connection reset by peer" : "Connection closed by peer");
        EXPECT_EQ(all[2].Ev, ceDisconnected);
        EXPECT_FALSE(c->Active);
        EXPECT_FALSE(c->Connected);
    }
}

TEST(TcpClient, CloseWakesASendToAPeerThatStopsReading)
{
    TFd lst(TcpListener(4096)); // a small receive buffer, taken over by accept
    ASSERT_GE(lst.fd, 0);
    TRecorder rec;
    std::unique_ptr<TClient> c(TClient::CreateTCP(QStringLiteral("127.0.0.1"), QString::number(LocalPort(lst.fd))));
    rec.Attach(c.get());
    ASSERT_TRUE(c->Open());
    TFd peer(::accept(lst.fd, nullptr, nullptr));
    ASSERT_GE(peer.fd, 0);
    const QByteArray big(32 * 1024 * 1024, 'c');
    std::atomic<bool> sendDone{false};
    std::thread sender([&] {
        c->SendString(big);
        sendDone = true;
    });
    ASSERT_TRUE(zeltest::waitFor(
        [&] {
            int queued = 0;
            return ::ioctl(peer.fd, FIONREAD, &queued) == 0 && queued > 0;
        },
        kBound));
    EXPECT_FALSE(sendDone);
    // The close does not wait for the stuck send's time-out; the send it ends reports nothing.
    c->Close();
    sender.join();
    ASSERT_TRUE(rec.WaitFor(ceDisconnected, 1));
    EXPECT_TRUE(rec.Of(ceError).empty()) << rec.Of(ceError)[0].Code;
    EXPECT_TRUE(WaitClosed(peer.fd));
}

TEST(TcpClient, OwnCloseReportsOnlyDisconnected)
{
    TFd lst(TcpListener());
    ASSERT_GE(lst.fd, 0);
    TRecorder rec;
    std::unique_ptr<TClient> c(TClient::CreateTCP(QStringLiteral("127.0.0.1"), QString::number(LocalPort(lst.fd))));
    rec.Attach(c.get());
    ASSERT_TRUE(c->Open());
    TFd peer(::accept(lst.fd, nullptr, nullptr));
    c->Close();
    EXPECT_FALSE(c->Active);
    EXPECT_TRUE(WaitClosed(peer.fd));
    ASSERT_TRUE(rec.WaitFor(ceDisconnected, 1));
    EXPECT_TRUE(rec.Of(ceError).empty());
    c->SendString("late"); // closed: nothing happens
    EXPECT_TRUE(rec.Of(ceError).empty());
    // It opens again with the same settings.
    ASSERT_TRUE(c->Open());
    TFd peer2(::accept(lst.fd, nullptr, nullptr));
    c->SendString("again");
    EXPECT_EQ(RecvN(peer2.fd, 5), "again");
}

// --- UDP ---------------------------------------------------------------------------------

TEST(UdpServer, ReportsEachSenderAndRepliesToTheLastPeer)
{
    TRecorder rec;
    std::unique_ptr<TUDPServer> s(new TUDPServer(QStringLiteral("0")));
    rec.Attach(s.get());
    ASSERT_TRUE(s->Open());
    const quint16 port = quint16(s->GetLocalPort());
    s->Port = QString::number(port); // every open below takes the same port again
    EXPECT_FALSE(s->Connected);
    TFd p1(UdpPeer()), p2(UdpPeer());
    UdpSend(p1.fd, port, "one");
    ASSERT_TRUE(zeltest::waitFor([&] { return rec.Chunks().size() == 1; }, kBound));
    UdpSend(p2.fd, port, "two");
    ASSERT_TRUE(zeltest::waitFor([&] { return rec.Chunks().size() == 2; }, kBound));
    const auto ch = rec.Chunks();
    EXPECT_EQ(ch[0].Bytes, "one");
    EXPECT_EQ(ch[0].Port, LocalPort(p1.fd));
    EXPECT_EQ(ch[1].Bytes, "two");
    EXPECT_EQ(ch[1].Port, LocalPort(p2.fd));
    EXPECT_EQ(ch[1].Ip, kLoopback);
    EXPECT_EQ(ch[1].Id, -1);
    EXPECT_TRUE(s->Connected);

    s->ReplyString("r2");
    quint16 from = 0;
    EXPECT_EQ(UdpRecv(p2.fd, &from), "r2");
    EXPECT_EQ(from, port);
    s->SendTo("to1", 3, kLoopback, LocalPort(p1.fd));
    EXPECT_EQ(UdpRecv(p1.fd), "to1");
    s->ReplyString("r1"); // the last SendTo peer is the reply peer now
    EXPECT_EQ(UdpRecv(p1.fd), "r1");
    EXPECT_EQ(s->LastError(), 0);
    EXPECT_TRUE(rec.Of(ceError).empty());

    // Closing and opening again on the same port works at once.
    s->Close();
    ASSERT_TRUE(rec.WaitFor(ceDisconnected, 1));
    ASSERT_TRUE(s->Open());
    UdpSend(p1.fd, port, "three");
    ASSERT_TRUE(zeltest::waitFor([&] { return rec.Chunks().size() == 3; }, kBound));
    // Also while the receive thread of the open before is still leaving its socket.
    for (int i = 0; i < 500; ++i) {
        s->Close();
        ASSERT_TRUE(s->Open()) << i << ": " << s->LastErrorText().toStdString();
    }
    UdpSend(p1.fd, port, "four");
    ASSERT_TRUE(zeltest::waitFor([&] { return rec.Chunks().size() == 4; }, kBound));
}

TEST(UdpServer, FailedSendToKeepsItOpenAndASendThatSucceedsClearsTheCode)
{
    TFd peer(UdpPeer());
    qint32 reported = -1, afterSend = -1;
    std::unique_ptr<TUDPServer> s(new TUDPServer(QStringLiteral("0")));
    s->OnEvent = [&](TConnection *c, TConnectionEvent e, qint32, qint32, qint32) {
        if (e != ceError)
            return;
        reported = c->LastError();
        c->SendTo("ok", 2, kLoopback, LocalPort(peer.fd)); // from inside the report
        afterSend = c->LastError();
    };
    ASSERT_TRUE(s->Open());
    s->SendTo("x", 1, kLoopback, 0); // no datagram goes to port 0
    EXPECT_EQ(reported, EINVAL);
    EXPECT_EQ(afterSend, 0);
    EXPECT_EQ(UdpRecv(peer.fd), "ok");
    EXPECT_TRUE(s->Active);
    EXPECT_EQ(s->LastError(), 0);
}

TEST(UdpClient, SendsToItsPeerAndReportsEverySender)
{
    TFd peer(UdpPeer()), other(UdpPeer());
    TRecorder rec;
    std::unique_ptr<TClient> c(TClient::CreateUDP(QStringLiteral("127.0.0.1"), QString::number(LocalPort(peer.fd))));
    rec.Attach(c.get());
    ASSERT_TRUE(c->Open());
    ASSERT_EQ(rec.Of(ceConnected).size(), 1u);
    c->SendString("hi");
    quint16 clientPort = 0;
    EXPECT_EQ(UdpRecv(peer.fd, &clientPort), "hi");
    EXPECT_EQ(c->GetLocalPort(), clientPort);
    UdpSend(other.fd, clientPort, "from other");
    ASSERT_TRUE(zeltest::waitFor([&] { return rec.Chunks().size() == 1; }, kBound));
    EXPECT_EQ(rec.Chunks()[0].Port, LocalPort(other.fd));
    // A stray sender does not change where the client's data goes.
    c->SendString("again");
    EXPECT_EQ(UdpRecv(peer.fd), "again");
    c->Close();
    ASSERT_TRUE(rec.WaitFor(ceDisconnected, 1));
    EXPECT_TRUE(rec.Of(ceError).empty());
}

namespace {
// Whether the group is joined on some interface, per the kernel's list.
bool GroupJoined(quint32 group)
{
    QFile f(QStringLiteral("/proc/net/igmp"));
    if (!f.open(QIODevice::ReadOnly))
        return false;
    const QByteArray all = f.readAll();
    const QByteArray le = QByteArray::number(qToBigEndian(group), 16).rightJustified(8, '0').toUpper();
    return all.contains(le);
}
} // namespace

TEST(Multicast, ServerAndClientJoinAndLeaveTheGroup)
{
    // A group of this process's own, so parallel runs do not meet in one group.
    const pid_t pid = ::getpid();
    const QString group = QStringLiteral("239.255.%1.%2").arg((pid >> 8) & 255).arg(pid & 255);
    const quint32 g = quint32(IpToLongInt(group));
    TRecorder rec;
    std::unique_ptr<TUDPServer> s(new TUDPServer(QStringLiteral("0")));
    rec.Attach(s.get());
    s->SetBind(true);
    s->SetBindIp(QStringLiteral("0.0.0.0"));
    s->SetMulticast(true);
    s->SetMcastIp(group);
    if (!s->Open() && s->LastError() == ENODEV)
        GTEST_SKIP() << "no interface for multicast here";
    ASSERT_TRUE(s->Active);
    EXPECT_TRUE(GroupJoined(g));
    const quint16 port = quint16(s->GetLocalPort());

    // A datagram to the group with time-to-live 0 never leaves this host.
    TFd snd(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    const unsigned char ttl = 0;
    ::setsockopt(snd.fd, IPPROTO_IP, IP_MULTICAST_TTL, &ttl, sizeof ttl);
    UdpSend(snd.fd, port, "to group", group.toLatin1().constData());
    ASSERT_TRUE(zeltest::waitFor([&] { return rec.Chunks().size() == 1; }, kBound));
    EXPECT_EQ(rec.Chunks()[0].Bytes, "to group");

    // A multicast client joins too and sends to the group.
    std::unique_ptr<TClient> c(TClient::CreateUDP(QStringLiteral("127.0.0.1"), QString::number(port)));
    c->SetMulticast(true);
    c->SetMcastIp(group);
    ASSERT_TRUE(c->Open());
    const unsigned char cttl = 0;
    ::setsockopt(c->UdpSocket->Socket(), IPPROTO_IP, IP_MULTICAST_TTL, &cttl, sizeof cttl);
    c->SendString("from client");
    ASSERT_TRUE(zeltest::waitFor([&] { return rec.Chunks().size() == 2; }, kBound));
    EXPECT_EQ(rec.Chunks()[1].Bytes, "from client");
    c->Close();
    s->Close();
    EXPECT_TRUE(zeltest::waitFor([&] { return !GroupJoined(g); }, kBound));
}

// --- opening without waiting and queued sends ---------------------------------------------

namespace {

using TClock = std::chrono::steady_clock;

qint64 MsSince(TClock::time_point t0)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(TClock::now() - t0).count();
}

// A listener that never accepts, its backlog filled by non-blocking connects, so that a
// further connect to it is never answered (its SYN is dropped).
struct TFullListener {
    TFd lst;
    std::vector<std::unique_ptr<TFd>> fills;
    quint16 port = 0;
    bool Make()
    {
        lst.fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const sockaddr_in sa = Addr("127.0.0.1", 0);
        if (::bind(lst.fd, reinterpret_cast<const sockaddr *>(&sa), sizeof sa) != 0 || ::listen(lst.fd, 0) != 0)
            return false;
        port = LocalPort(lst.fd);
        const sockaddr_in to = Addr("127.0.0.1", port);
        for (int i = 0; i < 64; ++i) {
            fills.push_back(std::make_unique<TFd>(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0)));
            const int fd = fills.back()->fd;
            if (::connect(fd, reinterpret_cast<const sockaddr *>(&to), sizeof to) != 0 && errno != EINPROGRESS)
                return false;
            pollfd p{fd, POLLOUT, 0};
            if (::poll(&p, 1, 500) == 0)
                return true; // this one stays unanswered: the backlog is full
        }
        return false;
    }
};

// Block i of a queued stream: its number and a fill of its own, so a lost, doubled or
// reordered block shows.
QByteArray Block(int i, int size)
{
    QByteArray b(size, char('a' + i % 26));
    const QByteArray head = QByteArray::number(i) + ':';
    b.replace(0, head.size(), head);
    return b;
}

// Queues blocks through send until one is refused (at most max blocks); the accepted
// bytes in order. pending is checked against the bound after every call.
template <typename Send, typename Pending>
QByteArray FillQueue(Send send, Pending pending, qint64 limit, bool *refused, int blockSize = 8192, int max = 4000)
{
    QByteArray accepted;
    *refused = false;
    for (int i = 0; i < max; ++i) {
        const QByteArray b = Block(i, blockSize);
        const qint64 before = pending();
        if (!send(b)) {
            *refused = true;
            EXPECT_GT(before + b.size(), limit); // refused only when it would pass the bound
            break;
        }
        accepted.append(b);
        EXPECT_LE(pending(), limit);
    }
    return accepted;
}

} // namespace

TEST(TcpClientAsync, ConnectToAFullBacklogReturnsAtOnceThenReportsTheTimeOut)
{
    TFullListener full;
    ASSERT_TRUE(full.Make());
    TRecorder rec;
    std::unique_ptr<TClient> c(TClient::CreateTCP(QStringLiteral("127.0.0.1"), QString::number(full.port)));
    rec.Attach(c.get());
    const auto t0 = TClock::now();
    ASSERT_TRUE(c->OpenAsync());
    // The fault's signature: an open that connects on the caller's thread waits here for the
    // connect time-out (5 s).
    EXPECT_LT(MsSince(t0), 1000);
    EXPECT_TRUE(c->Active);
    EXPECT_FALSE(c->Connected);
    EXPECT_FALSE(c->QueueSend("early")); // not connected yet: refused, nothing queued
    EXPECT_EQ(c->PendingSendBytes(), 0);
    EXPECT_FALSE(c->OpenAsync()); // already Active
    ASSERT_TRUE(rec.WaitFor(ceDisconnected, 1));
    const auto ev = rec.Events();
    ASSERT_EQ(ev.size(), 2u);
    EXPECT_EQ(ev[0].Ev, ceError);
    EXPECT_EQ(ev[0].Code, ETIMEDOUT);
    EXPECT_EQ(ev[0].Port, full.port);
    EXPECT_EQ(ev[1].Ev, ceDisconnected);
    EXPECT_FALSE(c->Active);
    EXPECT_EQ(c->LastError(), ETIMEDOUT);
    EXPECT_EQ(c->LastErrorText(), QStringLiteral("Connection timed out"));

    // Closed during the connect (at once, and after the connect has begun): the attempt ends
    // and nothing is reported, neither an error nor the end.
    for (int waitMs : {0, 300}) {
        TRecorder r2;
        std::unique_ptr<TClient> c2(TClient::CreateTCP(QStringLiteral("127.0.0.1"), QString::number(full.port)));
        r2.Attach(c2.get());
        ASSERT_TRUE(c2->OpenAsync());
        if (waitMs)
            std::this_thread::sleep_for(std::chrono::milliseconds(waitMs));
        c2->Close();
        EXPECT_FALSE(c2->Active);
        ASSERT_TRUE(zeltest::waitFor([&] { return ConnectionThreadCount() == 0; }, kBound)) << waitMs;
        EXPECT_TRUE(r2.Events().empty()) << waitMs << ": " << r2.Events()[0].Ev;
    }
}

TEST(TcpClientAsync, ConnectsToALiveListenerAndExchangesData)
{
    // An address, and a host name, which the connecting thread looks up.
    for (const char *host : {"127.0.0.1", "localhost"}) {
        SCOPED_TRACE(host);
        TFd lst(TcpListener());
        ASSERT_GE(lst.fd, 0);
        const quint16 port = LocalPort(lst.fd);
        TRecorder rec;
        std::unique_ptr<TClient> c(TClient::CreateTCP(QString::fromLatin1(host), QString::number(port)));
        rec.Attach(c.get());
        ASSERT_TRUE(c->OpenAsync());
        ASSERT_TRUE(rec.WaitFor(ceConnected, 1));
        EXPECT_TRUE(c->Connected);
        EXPECT_EQ(rec.Events()[0].Ip, kLoopback);
        EXPECT_EQ(rec.Events()[0].Port, port);
        TFd peer(::accept(lst.fd, nullptr, nullptr));
        ASSERT_GE(peer.fd, 0);
        sockaddr_in pa{};
        socklen_t pl = sizeof pa;
        ::getpeername(peer.fd, reinterpret_cast<sockaddr *>(&pa), &pl);
        EXPECT_EQ(c->LocalAddr, QStringLiteral("127.0.0.1/%1").arg(ntohs(pa.sin_port)));
        EXPECT_TRUE(c->QueueSend("queued "));
        EXPECT_TRUE(c->QueueSend("in order"));
        EXPECT_EQ(RecvN(peer.fd, 15), "queued in order");
        c->SendString("blocking"); // the blocking send still works next to the queue
        EXPECT_EQ(RecvN(peer.fd, 8), "blocking");
        Send(peer.fd, "pong");
        ASSERT_TRUE(zeltest::waitFor([&] { return rec.DataOf(-1) == "pong"; }, kBound));
        c->Close();
        ASSERT_TRUE(rec.WaitFor(ceDisconnected, 1));
        EXPECT_TRUE(rec.Of(ceError).empty());
        EXPECT_FALSE(c->QueueSend("late"));
    }

    // Settings that cannot work: refused at once with the error reported.
    std::unique_ptr<TClient> bad(TClient::CreateTCP(QStringLiteral("127.0.0.1"), QStringLiteral("70000")));
    TRecorder rb;
    rb.Attach(bad.get());
    EXPECT_FALSE(bad->OpenAsync());
    EXPECT_FALSE(bad->Active);
    ASSERT_EQ(rb.Events().size(), 1u);
    EXPECT_EQ(rb.Events()[0].Ev, ceError);
    EXPECT_EQ(rb.Events()[0].Code, EINVAL);
}

TEST(QueuedSend, ClientPeerThatNeverReadsFillsOnlyItsBoundAndGetsExactlyTheAcceptedBytes)
{
    TFd lst(TcpListener(4096)); // a small receive buffer, taken over by accept
    ASSERT_GE(lst.fd, 0);
    TRecorder rec;
    std::unique_ptr<TClient> c(TClient::CreateTCP(QStringLiteral("127.0.0.1"), QString::number(LocalPort(lst.fd))));
    rec.Attach(c.get());
    const qint64 limit = 256 * 1024;
    c->SendQueueLimit = limit;
    ASSERT_TRUE(c->Open());
    TFd peer(::accept(lst.fd, nullptr, nullptr));
    ASSERT_GE(peer.fd, 0);
    bool refused = false;
    const auto t0 = TClock::now();
    const QByteArray accepted = FillQueue([&](const QByteArray &b) { return c->QueueSend(b); },
                                          [&] { return c->PendingSendBytes(); }, limit, &refused);
    // The fault's signature: a send that waits for the peer blocks for the 5 s send time-out.
    EXPECT_LT(MsSince(t0), 2500);
    ASSERT_TRUE(refused);
    EXPECT_GT(c->PendingSendBytes(), 0);
    EXPECT_LE(c->PendingSendBytes(), limit);
    // The thread that waits to write still receives.
    Send(peer.fd, "ping");
    ASSERT_TRUE(zeltest::waitFor([&] { return rec.DataOf(-1) == "ping"; }, kBound));
    // Reading now, the peer gets exactly the accepted bytes in order, then what comes next.
    const QByteArray got = RecvN(peer.fd, int(accepted.size()));
    EXPECT_TRUE(got == accepted) << got.size() << " of " << accepted.size();
    EXPECT_TRUE(c->QueueSend("END"));
    EXPECT_EQ(RecvN(peer.fd, 3), "END");
    EXPECT_TRUE(zeltest::waitFor([&] { return c->PendingSendBytes() == 0; }, kBound));
    EXPECT_TRUE(rec.Of(ceError).empty());
}

TEST(QueuedSend, ServerClientThatNeverReadsHoldsUpNoOtherClient)
{
    TServerFixture f;
    const qint64 limit = 256 * 1024;
    f.srv->SendQueueLimit = limit;
    ASSERT_TRUE(f.Open());
    TFd slow, fast;
    const qint32 slowId = f.Join(slow, true);
    const qint32 fastId = f.Join(fast);
    ASSERT_GT(slowId, 0);
    ASSERT_GT(fastId, 0);
    bool refused = false;
    const auto t0 = TClock::now();
    const QByteArray accepted = FillQueue([&](const QByteArray &b) { return f.srv->QueueSendToClient(slowId, b); },
                                          [&] { return f.srv->PendingSendBytes(slowId); }, limit, &refused);
    EXPECT_LT(MsSince(t0), 2500); // the fault's signature: 5 s per send to a full peer
    ASSERT_TRUE(refused);
    EXPECT_LE(f.srv->PendingSendBytes(slowId), limit);
    EXPECT_EQ(f.srv->PendingSendBytes(-1), f.srv->PendingSendBytes(slowId) + f.srv->PendingSendBytes(fastId));
    EXPECT_FALSE(f.srv->QueueSendToClient(9999, "nobody"));
    EXPECT_FALSE(f.srv->QueueSend("a server has no peer of its own"));
    // The other client gets its data while the first one's queue is full.
    ASSERT_TRUE(f.srv->QueueSendToClient(fastId, "hello"));
    EXPECT_EQ(RecvN(fast.fd, 5), "hello");
    const QByteArray got = RecvN(slow.fd, int(accepted.size()));
    EXPECT_TRUE(got == accepted) << got.size() << " of " << accepted.size();
    EXPECT_TRUE(f.srv->QueueSendToClient(slowId, "END"));
    EXPECT_EQ(RecvN(slow.fd, 3), "END");
    EXPECT_TRUE(f.rec.Of(ceError).empty());
}

TEST(QueuedSend, CloseOrFailureWhileBytesWaitDropsThemAtOnce)
{
    enum TEnd { ClientClose, ClientPeerReset, ServerClose, ServerFree, ClientFree };
    for (TEnd end : {ClientClose, ClientPeerReset, ServerClose, ServerFree, ClientFree}) {
        SCOPED_TRACE(int(end));
        const bool server = end == ServerClose || end == ServerFree;
        TServerFixture f;
        TFd lst, peer;
        TRecorder rec;
        std::unique_ptr<TClient> c;
        bool refused = false;
        if (server) {
            ASSERT_TRUE(f.Open());
            const qint32 id = f.Join(peer, true);
            ASSERT_GT(id, 0);
            FillQueue([&](const QByteArray &b) { return f.srv->QueueSendToClient(id, b); },
                      [&] { return f.srv->PendingSendBytes(id); }, SendQueueLimitDefault, &refused, 65536);
        } else {
            lst.fd = TcpListener(4096);
            c.reset(TClient::CreateTCP(QStringLiteral("127.0.0.1"), QString::number(LocalPort(lst.fd))));
            rec.Attach(c.get());
            ASSERT_TRUE(c->Open());
            peer.fd = ::accept(lst.fd, nullptr, nullptr);
            FillQueue([&](const QByteArray &b) { return c->QueueSend(b); }, [&] { return c->PendingSendBytes(); },
                      SendQueueLimitDefault, &refused, 65536);
        }
        ASSERT_TRUE(refused);
        switch (end) {
        case ClientClose:
            c->Close();
            EXPECT_EQ(c->PendingSendBytes(), 0);
            EXPECT_FALSE(c->QueueSend("late"));
            ASSERT_TRUE(rec.WaitFor(ceDisconnected, 1));
            EXPECT_TRUE(rec.Of(ceError).empty());
            break;
        case ClientPeerReset:
            // The failing write (or receive) reports the error, then the end; the queue is gone.
            ResetClose(peer);
            ASSERT_TRUE(rec.WaitFor(ceDisconnected, 1));
            ASSERT_EQ(rec.Events().size(), 3u); // ceConnected, ceError, ceDisconnected
            EXPECT_EQ(rec.Events()[1].Ev, ceError);
            EXPECT_EQ(c->PendingSendBytes(), 0);
            EXPECT_FALSE(c->QueueSend("late"));
            break;
        case ServerClose:
            f.srv->Close();
            EXPECT_EQ(f.srv->PendingSendBytes(), 0);
            ASSERT_TRUE(f.rec.WaitFor(ceLeft, 1));
            EXPECT_TRUE(f.rec.Of(ceError).empty());
            break;
        case ServerFree: f.srv.reset(); break;
        case ClientFree: c.reset(); break;
        }
        if (peer.fd >= 0)
            EXPECT_TRUE(WaitClosed(peer.fd));
        f.srv.reset();
        c.reset();
        EXPECT_TRUE(zeltest::waitFor([&] { return ConnectionThreadCount() == 0; }, kBound));
    }
}

TEST(QueuedSend, UdpSendsAreWrittenAtOnce)
{
    TFd peer(UdpPeer());
    std::unique_ptr<TClient> c(TClient::CreateUDP(QStringLiteral("127.0.0.1"), QString::number(LocalPort(peer.fd))));
    EXPECT_FALSE(c->QueueSend("closed"));
    ASSERT_TRUE(c->Open());
    EXPECT_TRUE(c->QueueSend("hi"));
    quint16 clientPort = 0;
    EXPECT_EQ(UdpRecv(peer.fd, &clientPort), "hi");
    EXPECT_EQ(c->PendingSendBytes(), 0);
    c->SendQueueLimit = 4;
    EXPECT_FALSE(c->QueueSend("too long"));

    std::unique_ptr<TUDPServer> s(new TUDPServer(QStringLiteral("0")));
    EXPECT_FALSE(s->QueueSendTo("closed", kLoopback, clientPort));
    ASSERT_TRUE(s->Open());
    EXPECT_TRUE(s->QueueSendTo("to peer", kLoopback, LocalPort(peer.fd)));
    EXPECT_EQ(UdpRecv(peer.fd), "to peer");
    EXPECT_FALSE(s->QueueSendTo("x", kLoopback, 0)); // no datagram goes to port 0
    EXPECT_EQ(s->LastError(), EINVAL);
    EXPECT_TRUE(s->Active);
}

TEST(QueuedSend, ADatagramLongerThanUdpCarriesIsRefusedAloneAndTheConnectionStays)
{
    TFd peer(UdpPeer());
    const QByteArray huge(100000, 'x'); // beyond the 65507 bytes of one IPv4 datagram
    struct TCase {
        const char *Name;
        bool Server;
    };
    for (const TCase &k : {TCase{"client", false}, TCase{"server", true}}) {
        SCOPED_TRACE(k.Name);
        TRecorder rec;
        std::unique_ptr<TConnection> c;
        if (k.Server)
            c.reset(new TUDPServer(QStringLiteral("0")));
        else
            c.reset(TClient::CreateUDP(QStringLiteral("127.0.0.1"), QString::number(LocalPort(peer.fd))));
        rec.Attach(c.get());
        ASSERT_TRUE(c->Open());
        auto send = [&](const QByteArray &b, TSendRefusal *why) {
            return k.Server ? c->QueueSendTo(b, kLoopback, LocalPort(peer.fd), why) : c->QueueSend(b, why);
        };
        TSendRefusal why = srNone;
        EXPECT_FALSE(send(huge, &why));
        EXPECT_EQ(why, srTooLong);
        EXPECT_EQ(SendRefusalText(why), QStringLiteral("too long for UDP"));
        // An error of that datagram only: nothing reported, the connection stays open and
        // the next datagram goes out.
        EXPECT_TRUE(rec.Of(ceError).empty());
        EXPECT_TRUE(rec.Of(ceDisconnected).empty());
        EXPECT_TRUE(c->Active);
        EXPECT_TRUE(send("after", nullptr));
        EXPECT_EQ(UdpRecv(peer.fd), "after");
    }
}

TEST(QueuedSend, ARefusalSaysWhy)
{
    TFd peer(UdpPeer());
    std::unique_ptr<TClient> c(TClient::CreateUDP(QStringLiteral("127.0.0.1"), QString::number(LocalPort(peer.fd))));
    TSendRefusal why = srNone;
    EXPECT_FALSE(c->QueueSend("closed", &why));
    EXPECT_EQ(why, srNotConnected);
    ASSERT_TRUE(c->Open());
    c->SendQueueLimit = 4;
    EXPECT_FALSE(c->QueueSend("too long", &why));
    EXPECT_EQ(why, srQueueFull);
    TServerFixture f;
    EXPECT_FALSE(f.srv->QueueSendToClient(9999, "nobody", &why));
    EXPECT_EQ(why, srNotConnected);
    EXPECT_EQ(SendRefusalText(srQueueFull), QStringLiteral("send queue full"));
    EXPECT_EQ(SendRefusalText(srNotConnected), QStringLiteral("not connected"));
}
