// The connection layer over real loopback sockets, the other kinds: the TCP client, UDP
// servers and clients, multicast, opening without waiting and queued sends.
#include "tests/core/test_nxnetwork_util.h"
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

using namespace nxnettest;

namespace {

// A TCP client of ours connected to a peer that does not read: the listener's small receive
// buffer is taken over by the accepted end, so the client's sends back up soon.
struct TNonReadingPeer {
    TFd lst;
    TRecorder rec;
    std::unique_ptr<TClient> c;
    TFd peer;
    // Makes the client and connects it; a send queue bound other than 0 is set before it opens.
    void Connect(qint64 limit = 0)
    {
        lst.fd = TcpListener(4096);
        ASSERT_GE(lst.fd, 0);
        c.reset(TClient::CreateTCP(QStringLiteral("127.0.0.1"), QString::number(LocalPort(lst.fd))));
        rec.Attach(c.get());
        if (limit > 0)
            c->SendQueueLimit = limit;
        ASSERT_TRUE(c->Open());
        peer.fd = ::accept(lst.fd, nullptr, nullptr);
        ASSERT_GE(peer.fd, 0);
    }
};

} // namespace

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
    TNonReadingPeer l;
    ASSERT_NO_FATAL_FAILURE(l.Connect());
    std::unique_ptr<TClient> &c = l.c;
    TRecorder &rec = l.rec;
    TFd &peer = l.peer;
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
    const qint64 limit = 256 * 1024;
    TNonReadingPeer l;
    ASSERT_NO_FATAL_FAILURE(l.Connect(limit));
    std::unique_ptr<TClient> &c = l.c;
    TRecorder &rec = l.rec;
    TFd &peer = l.peer;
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
        TNonReadingPeer l; // the server's kinds use only its peer end
        TFd &peer = l.peer;
        TRecorder &rec = l.rec;
        std::unique_ptr<TClient> &c = l.c;
        bool refused = false;
        if (server) {
            ASSERT_TRUE(f.Open());
            const qint32 id = f.Join(peer, true);
            ASSERT_GT(id, 0);
            FillQueue([&](const QByteArray &b) { return f.srv->QueueSendToClient(id, b); },
                      [&] { return f.srv->PendingSendBytes(id); }, SendQueueLimitDefault, &refused, 65536);
        } else {
            ASSERT_NO_FATAL_FAILURE(l.Connect());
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
