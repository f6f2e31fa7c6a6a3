// The rack client on loopback: defaults, its log lines, the server kinds' peers and send rules,
// a peer that leaves, errors and reconnection requests, and the IPC client.
#include "core/ipcbinding.h"
#include "core/progprofile.h"
#include "rack/cl_ZelRack.h"
#include "rack/cl_ZelRackClient.h"
#include "rack/rackdefs.h"
#include "tests/rack/racktest.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <vector>

using namespace racktest;

namespace {

class RackClient : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The rack's own files go to the temporary folder, never to the working directory.
        RackConfigDir() = m_dir.path() + QStringLiteral("/");
        m_rack = std::make_unique<TZelRack>(0, 0);
        m_rack->SetName(QStringLiteral("R1"));
    }
    std::unique_ptr<TZelRackClient> make(TIpProtocol prot, TZelRackClientType type, qint32 port = 0)
    {
        auto c = std::make_unique<TZelRackClient>(0, m_sink.Handle(), 42, m_rack.get());
        c->SetProtocol(prot);
        c->SetRackClientType(type);
        c->SetDestIpPort(port);
        return c;
    }
    static int localPort(TZelRackClient &c) { return c.Connection() ? c.Connection()->GetLocalPort() : 0; }
    void connectServer(TZelRackClient &c)
    {
        c.Connect();
        ASSERT_TRUE(c.Connected());
        ASSERT_GT(localPort(c), 0);
    }

    QTemporaryDir m_dir;
    std::unique_ptr<TZelRack> m_rack;
    TMsgSink m_sink;
    TLogLines m_log;
};

} // namespace

TEST_F(RackClient, NewClientIsAUdpClientToLocalhostAtDestPort)
{
    RackSettings().DestPort = 30123;
    TZelRackClient c(3, 0, 7, m_rack.get());
    RackSettings().DestPort = 30000;
    EXPECT_EQ(c.Protocol(), protUdp);
    EXPECT_EQ(c.RackClientType(), rctClient);
    EXPECT_EQ(LongIntToIp(c.DestIpAddr()), "127.0.0.1");
    EXPECT_EQ(LongIntToIp(c.BindIpAddr()), "127.0.0.1");
    EXPECT_EQ(c.DestIpPort(), 30123);
    EXPECT_EQ(c.Name(), "RackSlot_3");
    EXPECT_EQ(c.IpcId(), "zel_rack_ipc_3");
    EXPECT_EQ(c.ReconnectTime(), 500);
    EXPECT_EQ(c.LastData(), -1);
    ASSERT_NE(c.Connection(), nullptr);
    EXPECT_TRUE(c.Connection()->IsClient() && c.Connection()->IsUdp());
    EXPECT_EQ(c.LogPrefix(), "[Rack: R1] UDP-Client: 127.0.0.1.30123 ");
    // Bind off resets the bind address.
    c.SetBind(true);
    c.SetBindIpAddr(IpToLongInt("192.168.1.1"));
    c.SetBind(false);
    EXPECT_EQ(LongIntToIp(c.BindIpAddr()), "127.0.0.1");
    // The prefix of every kind.
    struct {
        TIpProtocol P;
        TZelRackClientType T;
        const char *Prefix;
    } kinds[] = {{protUdp, rctServer, "[Rack: R1] UDP-Server: 127.0.0.1.30123 "},
                 {protTcp, rctClient, "[Rack: R1] TCP-Client: 10.0.0.2.30123 "},
                 {protTcp, rctServer, "[Rack: R1] TCP-Server: 127.0.0.1.30123 "},
                 {protIpc, rctClient, "[Rack: R1] IPC-Client: zel_rack_ipc_3 "},
                 {protHttp, rctClient, ""}};
    c.SetDestIpAddr(IpToLongInt("10.0.0.2"));
    for (const auto &k : kinds) {
        c.SetProtocol(k.P);
        c.SetRackClientType(k.T);
        EXPECT_EQ(c.LogPrefix(), k.Prefix);
        EXPECT_EQ(c.Connection() != nullptr, k.P == protUdp || k.P == protTcp);
    }
}

TEST_F(RackClient, NothingHappensWithoutConnectionOrData)
{
    auto c = make(protUdp, rctClient, 9);
    c->Send(QStringLiteral("abc"), false); // not connected
    c->Disconnect();                       // only clears ConnectErr
    EXPECT_FALSE(c->ConnectErr());
    c->Connect();
    ASSERT_TRUE(c->Connected());
    zeltest::waitFor([&] { return false; }, 200);
    const int posted = m_sink.Msgs.size();
    c->Connect(); // connected already: nothing, no message
    c->Send(QString(), false);
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(m_sink.Msgs.size(), posted);
    EXPECT_EQ(c->SendData(), 0);
    EXPECT_EQ(m_log.CountOf("send:"), 0);
}

TEST_F(RackClient, TcpServerLogsPeersAndOutlivesAPeerThatLeaves)
{
    auto c = make(protTcp, rctServer);
    connectServer(*c);
    TPeer p1(false);
    ASSERT_TRUE(p1.Connect(localPort(*c)));
    ASSERT_TRUE(p1.Send("ABCDE"));
    const QString line = "[Rack: R1] TCP-Server: 127.0.0.1.0 rcvd: [len:5 client:127.0.0.1:" +
                         QString::number(p1.Port()) + "] 4142434445 ABCDE";
    ASSERT_TRUE(m_log.WaitFor(line)) << m_log.Take().join("\n").toStdString();
    EXPECT_EQ(c->RcvdData(), 5);
    // The first peer leaves; the server goes on and a second peer gets through.
    p1.Close();
    ASSERT_TRUE(zeltest::waitFor([&] { return c->Peers().isEmpty(); }));
    EXPECT_TRUE(c->Connected());
    TPeer p2(false);
    ASSERT_TRUE(p2.Connect(localPort(*c)));
    ASSERT_TRUE(p2.Send("xy"));
    ASSERT_TRUE(m_log.WaitFor("client:127.0.0.1:" + QString::number(p2.Port()) + "] 7879 xy"));
    EXPECT_TRUE(c->Connected());
    EXPECT_EQ(c->NoOfClients(), 1);
    // Sending reaches the selected peers only.
    ASSERT_TRUE(zeltest::waitFor([&] { return c->IsSendReady(); }));
    c->Send(QStringLiteral("3132"), true);
    EXPECT_EQ(p2.Recv(2), "12");
    c->SetPeerSelected(0, false);
    c->Send(QStringLiteral("zz"), false);
    EXPECT_EQ(p2.Recv(1, 300), QByteArray());
    EXPECT_EQ(c->SendData(), 2);
    EXPECT_EQ(m_log.CountOf("send: [len:2 client:127.0.0.1:" + QString::number(p2.Port()) + "] 3132 12"), 1);
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(m_sink.Count(RackActWentDown), 0);
    for (const auto &m : m_sink.Msgs)
        EXPECT_EQ(m.second, 42); // every message names the slot by its number
}

// A rack's TCP server serves far more peers than the connection layer's default of 100.
TEST_F(RackClient, TcpServerServesMoreThanAHundredPeers)
{
    auto c = make(protTcp, rctServer);
    connectServer(*c);
    std::vector<std::unique_ptr<TPeer>> peers;
    for (int i = 0; i < 150; ++i) {
        peers.push_back(std::make_unique<TPeer>(false));
        ASSERT_TRUE(peers.back()->Connect(localPort(*c)));
        ASSERT_TRUE(peers.back()->Send("p"));
    }
    EXPECT_TRUE(zeltest::waitFor([&] { return c->NoOfClients() == 150 && c->RcvdData() == 150; }, 30000))
        << c->NoOfClients() << " peers, " << c->RcvdData() << " bytes";
}

// The server kind finds a block's peer by its id or address: after a peer in the middle of the
// list leaves, every other peer's lines and totals still name that peer, and a new peer joins
// at the end.
TEST_F(RackClient, TcpServerPeersKeepTheirRecordsWhenAnotherLeaves)
{
    auto c = make(protTcp, rctServer);
    connectServer(*c);
    std::vector<std::unique_ptr<TPeer>> peers;
    for (int i = 0; i < 4; ++i) {
        peers.push_back(std::make_unique<TPeer>(false));
        ASSERT_TRUE(peers.back()->Connect(localPort(*c)));
        ASSERT_TRUE(peers.back()->Send("a"));
        ASSERT_TRUE(m_log.WaitFor("client:127.0.0.1:" + QString::number(peers.back()->Port()) + "] 61 a"));
    }
    peers[1]->Close();
    ASSERT_TRUE(zeltest::waitFor([&] { return c->Peers().size() == 3; }));
    peers.push_back(std::make_unique<TPeer>(false));
    ASSERT_TRUE(peers.back()->Connect(localPort(*c)));
    const QByteArray texts[] = {"b0", "", "b2", "b3", "b4"};
    for (int i = 0; i < 5; ++i) {
        if (i == 1)
            continue;
        ASSERT_TRUE(peers[size_t(i)]->Send(texts[i]));
        const QString line = "rcvd: [len:2 client:127.0.0.1:" + QString::number(peers[size_t(i)]->Port()) + "] " +
                             QString::fromLatin1(texts[i].toHex().toUpper()) + " " + QString::fromLatin1(texts[i]);
        ASSERT_TRUE(m_log.WaitFor(line)) << m_log.Take().join("\n").toStdString();
        // The record of the peer that sent carries the total this block made.
        const int port = peers[size_t(i)]->Port();
        EXPECT_TRUE(zeltest::waitFor([&] {
            for (const TSvrClientListEntry &p : c->Peers())
                if (p.port == port)
                    return p.active && p.rcvd == c->RcvdData();
            return false;
        })) << i;
    }
    const QList<TSvrClientListEntry> list = c->Peers();
    ASSERT_EQ(list.size(), 4);
    EXPECT_EQ(list.last().port, peers.back()->Port());
    EXPECT_EQ(c->RcvdData(), 4 + 8);
}

// A window that marks every notice at once would be woken once per block of a flood: a
// client's notices are at least ActivityNoticeGapMs apart, and the first block after a quiet
// spell is always noticed.
TEST_F(RackClient, AFloodPostsAFewActivityNoticesNotOnePerBlock)
{
    auto c = make(protTcp, rctServer);
    std::atomic<int> notices{0};
    c->OnData = [&](TZelRackClient *Sender, qint32) {
        ++notices;
        Sender->ActivityShown(); // a window that shows the mark at once
    };
    connectServer(*c);
    TPeer p(false);
    ASSERT_TRUE(p.Connect(localPort(*c)));
    const auto t0 = std::chrono::steady_clock::now();
    constexpr int blocks = 60;
    for (int i = 0; i < blocks; ++i) {
        ASSERT_TRUE(p.Send("x"));
        ASSERT_TRUE(zeltest::waitFor([&] { return c->RcvdData() == i + 1; }));
    }
    const qint64 spanMs =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count();
    EXPECT_GE(notices.load(), 1);
    EXPECT_LE(notices.load(), 1 + spanMs / TZelRackClient::ActivityNoticeGapMs) << spanMs << " ms";
    // After a quiet spell the next block is noticed again.
    const int before = notices.load();
    zeltest::waitFor([] { return false; }, int(TZelRackClient::ActivityNoticeGapMs) + 50);
    ASSERT_TRUE(p.Send("y"));
    EXPECT_TRUE(zeltest::waitFor([&] { return notices.load() > before; }));
}

TEST_F(RackClient, UdpServerSeesTwoSourcePortsAsTwoPeersAndSendsToEveryActivePeer)
{
    auto c = make(protUdp, rctServer);
    connectServer(*c);
    TPeer a(true), b(true);
    ASSERT_TRUE(a.Send("one", localPort(*c)));
    ASSERT_TRUE(b.Send("two", localPort(*c)));
    ASSERT_TRUE(zeltest::waitFor([&] { return c->NoOfClients() == 2; }));
    EXPECT_TRUE(m_log.WaitFor("UDP-Server: 127.0.0.1.0 rcvd: [len:3 client:127.0.0.1:" + QString::number(a.Port())));
    EXPECT_TRUE(m_log.WaitFor("rcvd: [len:3 client:127.0.0.1:" + QString::number(b.Port()) + "] 74776F two"));
    c->SetPeerSelected(0, false); // the box does not matter for UDP
    c->Send(QStringLiteral("hi"), false);
    EXPECT_EQ(a.Recv(2), "hi");
    EXPECT_EQ(b.Recv(2), "hi");
    EXPECT_EQ(c->SendData(), 4);
    // Pruning keeps active peers.
    c->PrunePeers();
    EXPECT_EQ(c->Peers().size(), 2);
    c->Disconnect();
    EXPECT_TRUE(c->Peers().isEmpty());
    QCoreApplication::sendPostedEvents();
    EXPECT_GE(m_sink.Count(RackActPeerAdded), 2);
    EXPECT_GE(m_sink.Count(RackActPeersRemoved), 1);
}

TEST_F(RackClient, ReceivedControlCharactersNeverStartALine)
{
    auto c = make(protUdp, rctServer);
    connectServer(*c);
    TPeer a(true);
    ASSERT_TRUE(a.Send("ab\r\n[Rack: X] forged", localPort(*c)));
    ASSERT_TRUE(m_log.WaitFor("rcvd: [len:20"));
    for (const QString &l : m_log.Take()) {
        EXPECT_FALSE(l.contains('\n') || l.contains('\r')) << l.toStdString();
        if (l.contains("rcvd")) {
            EXPECT_TRUE(l.endsWith("ab..[Rack: X] forged")) << l.toStdString();
        }
    }
}

TEST_F(RackClient, TcpClientErrorWithReconnectIsClosedOnTheGuiThreadAndAsksOnce)
{
    TPeer listener(false);
    ASSERT_TRUE(listener.Listen());
    auto c = make(protTcp, rctClient, listener.Port());
    c->Reconnect = true;
    c->Connect(); // returns at once; connected by the event
    ASSERT_TRUE(zeltest::waitFor([&] { return c->Connected(); }));
    const int fd = listener.Accept();
    ASSERT_GE(fd, 0);
    ::write(fd, "hello", 5);
    ASSERT_TRUE(
        m_log.WaitFor("TCP-Client: 127.0.0.1." + QString::number(listener.Port()) + " rcvd: [5] 68656C6C6F hello"));
    ::close(fd); // the peer goes: an error of the connection
    ASSERT_TRUE(zeltest::waitFor([&] {
        QCoreApplication::sendPostedEvents();
        return m_sink.Count(RackActReconnect) == 1;
    }));
    EXPECT_FALSE(c->Connected());
    EXPECT_TRUE(c->ConnectErr());
    EXPECT_EQ(m_sink.Count(RackActWentDown), 1);
    c->HandleWentDown();
    EXPECT_FALSE(c->Connection()->Active);
    // Connecting again reaches the listener.
    c->Connect();
    ASSERT_TRUE(zeltest::waitFor([&] { return c->Connected(); }));
}

TEST_F(RackClient, TcpClientConnectTowardsASilentPeerDoesNotWait)
{
    // A listener that never accepts, its backlog filled: the connect hangs until its time-out.
    TPeer listener(false);
    ASSERT_TRUE(listener.Listen(0));
    std::vector<std::unique_ptr<TPeer>> fill;
    for (int i = 0; i < 4; ++i) {
        fill.push_back(std::make_unique<TPeer>(false));
        ::fcntl(fill.back()->Fd(), F_SETFL, O_NONBLOCK);
        fill.back()->Connect(listener.Port());
    }
    auto c = make(protTcp, rctClient, listener.Port());
    c->Connect();
    EXPECT_FALSE(c->Connected());
    // Deleting it while the connect is under way ends it at once.
    c.reset();
}

TEST_F(RackClient, HexSendingAndTheIpcZeroByteRule)
{
    TPeer peer(true);
    auto c = make(protUdp, rctClient, peer.Port());
    c->Connect();
    ASSERT_TRUE(c->Connected());
    c->Send(QStringLiteral("1"), true); // one digit: the byte 01
    EXPECT_EQ(peer.Recv(1), QByteArray("\x01", 1));
    c->Send(QStringLiteral("xyz"), true); // no digit: logged with length 0
    EXPECT_TRUE(m_log.WaitFor("send: [0]"));
    EXPECT_EQ(c->SendData(), 1);
}

TEST_F(RackClient, ADatagramTooLongForUdpIsRefusedAndTheClientStaysConnected)
{
    // 100 000 bytes: beyond one IPv4 datagram, so the system refuses that datagram alone.
    const QString huge(100000, QLatin1Char('x'));
    struct TCase {
        const char *Name;
        TZelRackClientType Type;
    };
    for (const TCase &k : {TCase{"UDP-Client", rctClient}, TCase{"UDP-Server", rctServer}}) {
        SCOPED_TRACE(k.Name);
        TPeer peer(true);
        auto c = make(protUdp, k.Type, k.Type == rctClient ? peer.Port() : 0);
        c->SetUdpDiscOnErr(true);
        c->Reconnect = true;
        c->Connect();
        ASSERT_TRUE(c->Connected());
        if (k.Type == rctServer) {
            ASSERT_TRUE(peer.Send("hello", localPort(*c)));
            ASSERT_TRUE(zeltest::waitFor([&] { return c->NoOfClients() == 1; }));
        }
        c->Send(huge, false);
        EXPECT_TRUE(m_log.WaitFor(QString::fromLatin1(k.Name) + ": 127.0.0.1." +
                                  QString::number(k.Type == rctClient ? peer.Port() : 0) +
                                  " send: [100000] not sent - too long for UDP"));
        EXPECT_EQ(c->SendData(), 0);
        // The client stays up and its peer stays active: the next telegram goes out.
        EXPECT_TRUE(c->Connected());
        EXPECT_EQ(c->NoOfClients(), k.Type == rctServer ? 1 : 0);
        c->Send(QStringLiteral("after"), false);
        EXPECT_EQ(peer.Recv(5), "after");
        EXPECT_EQ(c->SendData(), 5);
        EXPECT_FALSE(m_log.Has("not connected"));
        EXPECT_FALSE(m_log.Has("error:"));
        QCoreApplication::sendPostedEvents();
        EXPECT_EQ(m_sink.Count(RackActWentDown), 0);
        EXPECT_EQ(m_sink.Count(RackActReconnect), 0);
        c->Disconnect();
        m_sink.Msgs.clear();
    }
}

namespace {

QStringList g_ipcReceived;
void onIpcString(const char *s)
{
    g_ipcReceived << QString::fromUtf8(s);
}

class RackIpcClient : public RackClient {
protected:
    void SetUp() override
    {
        RackClient::SetUp();
        ASSERT_TRUE(m_rt.isValid());
        m_env = std::make_unique<zeltest::EnvVar>("XDG_RUNTIME_DIR", m_rt.path().toUtf8());
        g_ipcReceived.clear();
    }
    void TearDown() override
    {
        m_client.reset();
        if (m_srv)
            sIpcFreeServer(m_srv);
        UnloadIpcLibrary();
    }
    QTemporaryDir m_rt;
    std::unique_ptr<zeltest::EnvVar> m_env;
    void *m_srv = nullptr;
    // The real library with a server under the client's id, and the client connected to it.
    void connectToServer()
    {
        ASSERT_TRUE(LoadIpcLibraryFrom(zeltest::binDir() + "/libquillipc.so"));
        ASSERT_EQ(sIpcCreateServer(&m_srv), 0);
        ASSERT_EQ(sIpcStartServer(m_srv, "zel_rack_ipc_0"), 0);
        m_client = make(protIpc, rctClient);
        m_client->Connect();
        ASSERT_TRUE(zeltest::waitFor([&] { return m_client->Connected(); }));
    }
    std::unique_ptr<TZelRackClient> m_client;
};

} // namespace

TEST_F(RackIpcClient, WithoutTheLibraryConnectFails)
{
    UnloadIpcLibrary();
    m_client = make(protIpc, rctClient);
    m_client->Connect();
    m_client->WaitIpcConnect();
    EXPECT_FALSE(m_client->Connected());
    EXPECT_TRUE(m_client->ConnectErr());
    EXPECT_TRUE(m_log.Has("[Rack: R1] IPC-Client: zel_rack_ipc_0 create IPC-Client general error"));
}

TEST_F(RackIpcClient, ConnectsSendsAndRefusesATelegramHoldingZero)
{
    ASSERT_NO_FATAL_FAILURE(connectToServer());
    EXPECT_TRUE(m_log.Has("[Rack: R1] IPC-Client: zel_rack_ipc_0 IPC connected : [ID=zel_rack_ipc_0]"));
    m_client->Send(QStringLiteral("414200"), true);
    EXPECT_TRUE(m_log.Has("IPC-Client: zel_rack_ipc_0 send IPC failed"));
    EXPECT_EQ(m_client->SendData(), 0);
    m_client->Send(QStringLiteral("hello"), false);
    EXPECT_EQ(m_client->SendData(), 5);
    ASSERT_TRUE(zeltest::waitFor([&] {
        sIpcExecOnMsg(m_srv, 20, 10, &onIpcString, nullptr, nullptr, nullptr, nullptr);
        return !g_ipcReceived.isEmpty();
    }));
    EXPECT_EQ(g_ipcReceived, QStringList{"hello"});
    m_client->Disconnect();
    EXPECT_FALSE(m_client->Connected());
    EXPECT_TRUE(m_log.Has("IPC-Client: zel_rack_ipc_0 IPC-Client disconnected"));
}

TEST_F(RackIpcClient, ASendTheLibraryRefusesIsLoggedAndNotCounted)
{
    ASSERT_NO_FATAL_FAILURE(connectToServer());
    // The server goes: the library refuses the next telegram.
    ASSERT_EQ(sIpcFreeServer(m_srv), 0);
    m_srv = nullptr;
    m_client->Send(QStringLiteral("lost"), false);
    EXPECT_TRUE(m_log.Has("[Rack: R1] IPC-Client: zel_rack_ipc_0 send IPC failed"));
    EXPECT_EQ(m_client->SendData(), 0);
    EXPECT_TRUE(m_client->ConnectErr());
}
