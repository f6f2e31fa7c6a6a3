// The client/server session driven without any window: a server session on port 0 and a
// client session to an in-test listener, over real loopback sockets; received and sent
// totals, client records, reset, close and the signals seen with QSignalSpy; which peers a
// send reaches once the connections window found them quiet (and pruned its records), and the
// log line of a send that reached no one.
#include "core/datadefs_log.h"
#include "engine/clserv_session.h"
#include "engine/gen_datadefs_clserv.h"
#include "engine/ui/frm_clientconn.h"
#include "tests/common/testutil.h"
#include "tests/engine_ui/uitestutil.h"

#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUdpSocket>
#include <QNetworkDatagram>
#include <gtest/gtest.h>

namespace {

class SessionTest : public ::testing::Test {
protected:
    void SetUp() override { ClearClientList(); }
    void TearDown() override { ClearClientList(); }
    static TClSvrEndpoint loopback(quint16 Port)
    {
        TClSvrEndpoint ep;
        ep.Port = QString::number(Port);
        return ep;
    }
};

TEST_F(SessionTest, ServerReceivesSendsCountsAndResets)
{
    TClSvrServerSession s(ClSvrSettings);
    QSignalSpy added(&s, &TClSvrSession::ClientAdded);
    QSignalSpy done(&s, &TClSvrSession::ActionDone);
    s.CreateTcpServer(loopback(0));
    ASSERT_TRUE(s.Open(loopback(0)));
    const quint16 port = quint16(s.Server()->GetLocalPort());
    ASSERT_NE(port, 0);

    QTcpSocket peer;
    peer.connectToHost(QStringLiteral("127.0.0.1"), port);
    ASSERT_TRUE(peer.waitForConnected(5000));
    peer.write("hello");
    peer.flush();
    ASSERT_TRUE(zeltest::waitFor([&] { return s.ReceivedTotal.load() == 5; }));
    ASSERT_TRUE(zeltest::waitFor([&] { return added.count() == 1; }));
    EXPECT_EQ(s.CountActiveClients(), 1);

    // An answer to every client and one to the record: both counted, both arrive.
    TClSvrTelegram t;
    ASSERT_TRUE(ClSvrPrepareTelegram(QStringLiteral("AB"), QString(), true, nullptr, true, &t));
    EXPECT_EQ(t.Bytes, QByteArray("AB\n"));
    EXPECT_EQ(s.SendToAllClients(t), 1);
    PClientListEntry c = nullptr;
    {
        TThreadList<PClientListEntry>::Guard g(ClientList);
        c = g->at(0);
    }
    EXPECT_TRUE(s.SendToClientEntry(t, c));
    EXPECT_EQ(s.SentTotal.load(), 6);
    QByteArray got;
    ASSERT_TRUE(zeltest::waitFor([&] {
        peer.waitForReadyRead(50);
        got += peer.readAll();
        return got.size() >= 6;
    })) << got.toStdString();
    EXPECT_EQ(got, QByteArray("AB\nAB\n"));

    // A reset of the open server waits for its end and replaces the object, not opened.
    EXPECT_TRUE(s.Reset());
    ASSERT_TRUE(zeltest::waitFor([&] { return done.count() == 1; }));
    EXPECT_EQ(s.PendingAction(), actNone);
    EXPECT_NE(s.Connection(), nullptr);
    EXPECT_FALSE(s.IsActive());
    EXPECT_EQ(s.CountActiveClients(), 0);

    s.ResetTotals();
    EXPECT_EQ(s.ReceivedTotal.load(), 0);
    EXPECT_EQ(s.SentTotal.load(), 0);
}

// The lines of the log queue that hold Text (the queue emptied).
QStringList loggedContaining(const QString &Text)
{
    QStringList out;
    for (const TLogListEntry &e : TakeLogEntries())
        if (e.Text.contains(Text))
            out << e.Text;
    return out;
}

TEST_F(SessionTest, QuietTcpPeersStillGetSendsAndANoneReachedSendSaysWhy)
{
    uitest::ConfigHome home;
    TClSvrServerSession s(ClSvrSettings);
    s.CreateTcpServer(loopback(0));
    ASSERT_TRUE(s.Open(loopback(0)));
    const quint16 port = quint16(s.Server()->GetLocalPort());
    QTcpSocket a, b;
    for (QTcpSocket *p : {&a, &b}) {
        p->connectToHost(QStringLiteral("127.0.0.1"), port);
        ASSERT_TRUE(p->waitForConnected(5000));
        p->write("hi");
        p->flush();
    }
    ASSERT_TRUE(zeltest::waitFor([&] { return ClientList.Count() == 2 && s.ReceivedTotal.load() == 4; }));
    PClientListEntry ra = nullptr, rb = nullptr;
    {
        TThreadList<PClientListEntry>::Guard g(ClientList);
        for (PClientListEntry c : *g) {
            (c->IpPort == a.localPort() ? ra : rb) = c;
            // Their last data lies beyond the connections window's time-out.
            c->LastTime = QDateTime::currentDateTime().addSecs(-120);
        }
    }
    ASSERT_TRUE(ra && rb);
    TConn_Form window;
    window.ClientList = &ClientList;
    window.ActClientTimeOutSetting = [] { return 60; };
    window.PruneInactiveClients();
    ASSERT_FALSE(ra->bActive);
    ASSERT_FALSE(rb->bActive);
    EXPECT_EQ(s.CountActiveClients(), 2);

    // Both quiet peers are still connected: a send to all and one to a record reach them, and
    // their records count as active again.
    TClSvrTelegram t;
    ASSERT_TRUE(ClSvrPrepareTelegram(QStringLiteral("AB"), QString(), true, nullptr, true, &t));
    ClearLogQueue();
    EXPECT_EQ(s.SendToAllClients(t), 2);
    EXPECT_TRUE(s.SendToClientEntry(t, rb));
    EXPECT_TRUE(ra->bActive);
    auto readAll = [](QTcpSocket &p, int want) {
        QByteArray got;
        zeltest::waitFor([&] {
            p.waitForReadyRead(50);
            got += p.readAll();
            return got.size() >= want;
        });
        return got;
    };
    EXPECT_EQ(readAll(a, 3), QByteArray("AB\n"));
    EXPECT_EQ(readAll(b, 6), QByteArray("AB\nAB\n"));

    // A peer that left is no target, even while its connection slot is still being freed.
    a.disconnectFromHost();
    ASSERT_TRUE(zeltest::waitFor([&] { return s.CountActiveClients() == 1; }));
    EXPECT_EQ(s.SendToAllClients(t), 1);
    EXPECT_FALSE(s.SendToClientEntry(t, ra));

    // The one peer there is not selected: nothing goes out and the log names it, once.
    {
        TThreadList<PClientListEntry>::Guard g(ClientList);
        rb->bChecked = false;
    }
    ClearLogQueue();
    EXPECT_EQ(s.SendToAllClients(t), 0);
    EXPECT_EQ(s.SendToAllClients(t), 0);
    EXPECT_EQ(loggedContaining(QStringLiteral("not sent")),
              QStringList{QStringLiteral("send: [3] not sent - not selected: 127.0.0.1:") +
                          QString::number(b.localPort())});

    // No peer there at all: "send aborted - no Client connected".
    b.disconnectFromHost();
    ASSERT_TRUE(zeltest::waitFor([&] { return s.CountActiveClients() == 0; }));
    {
        TThreadList<PClientListEntry>::Guard g(ClientList);
        rb->bChecked = true;
    }
    ClearLogQueue();
    EXPECT_EQ(s.SendToAllClients(t), 0);
    EXPECT_EQ(loggedContaining(QStringLiteral("send aborted")),
              QStringList{QStringLiteral("send aborted - no Client connected")});
    s.FreeServer();
}

// The connections window removes records of peers that left, beyond MaxInactClients (here 0)
// by its check and all of them by Del_TB; a quiet peer that is still connected keeps its record
// through both, so a send still reaches it without its sending first.
TEST_F(SessionTest, PruningKeepsTheRecordsOfConnectedQuietPeers)
{
    uitest::ConfigHome home;
    TClSvrServerSession s(ClSvrSettings);
    s.CreateTcpServer(loopback(0));
    ASSERT_TRUE(s.Open(loopback(0)));
    const quint16 port = quint16(s.Server()->GetLocalPort());
    TConn_Form window;
    window.ClientList = &ClientList;
    window.ActClientTimeOutSetting = [] { return 60; };
    window.MaxInactClientsSetting = [] { return 0; };
    window.PeerConnected = [&s](PClientListEntry c) { return s.PeerConnected(c); };
    TClSvrTelegram t;
    ASSERT_TRUE(ClSvrPrepareTelegram(QStringLiteral("AB"), QString(), true, nullptr, true, &t));

    QTcpSocket quiet;
    quiet.connectToHost(QStringLiteral("127.0.0.1"), port);
    ASSERT_TRUE(quiet.waitForConnected(5000));
    quiet.write("hi");
    quiet.flush();
    ASSERT_TRUE(zeltest::waitFor([&] { return ClientList.Count() == 1 && s.ReceivedTotal.load() == 2; }));
    QByteArray got;
    struct Removal {
        const char *name;
        void (TConn_Form::*run)();
    };
    for (const Removal &r :
         {Removal{"check", &TConn_Form::PruneInactiveClients}, Removal{"Del_TB", &TConn_Form::DeleteInactiveClients}}) {
        SCOPED_TRACE(r.name);
        // A peer that says a word and leaves.
        const qint64 before = s.ReceivedTotal.load();
        {
            QTcpSocket gone;
            gone.connectToHost(QStringLiteral("127.0.0.1"), port);
            ASSERT_TRUE(gone.waitForConnected(5000));
            gone.write("x");
            gone.flush();
            ASSERT_TRUE(
                zeltest::waitFor([&] { return ClientList.Count() == 2 && s.ReceivedTotal.load() == before + 1; }));
            gone.disconnectFromHost();
        }
        ASSERT_TRUE(zeltest::waitFor([&] { return s.CountActiveClients() == 1; }));
        PClientListEntry q = nullptr;
        {
            TThreadList<PClientListEntry>::Guard g(ClientList);
            for (PClientListEntry c : *g) {
                // The last data of both lies beyond the time-out: the check marks both inactive.
                c->LastTime = QDateTime::currentDateTime().addSecs(-120);
                if (c->IpPort == quiet.localPort())
                    q = c;
            }
        }
        ASSERT_NE(q, nullptr);
        window.RefreshClients();
        ASSERT_EQ(window.Model()->Count(), 2);
        window.PruneInactiveClients();
        (window.*r.run)();
        {
            TThreadList<PClientListEntry>::Guard g(ClientList);
            ASSERT_EQ(g->size(), 1);
            EXPECT_EQ(g->at(0), q);
            EXPECT_FALSE(q->bActive);
        }
        EXPECT_EQ(window.Model()->Count(), 1);
        // The quiet peer gets the send and is active again.
        EXPECT_EQ(s.SendToAllClients(t), 1);
        EXPECT_TRUE(q->bActive);
        const qsizetype want = got.size() + 3;
        zeltest::waitFor([&] {
            quiet.waitForReadyRead(50);
            got += quiet.readAll();
            return got.size() >= want;
        });
        EXPECT_EQ(got.right(3), QByteArray("AB\n"));
    }
    EXPECT_EQ(got, QByteArray("AB\nAB\n"));
    s.FreeServer();
}

TEST(SessionTelegram, HexTelegramsKeepEveryByte)
{
    // A 00 byte is data: neither form cuts the telegram there.
    struct Case {
        const char *hex;
        QByteArray want;
    };
    for (const Case &c : {Case{"41 00 42", QByteArray("A\0B", 3)}, Case{"00FF", QByteArray("\0\xff", 2)},
                          Case{"4142", QByteArray("AB")}, Case{"48 65 6C 6C 6F 0D 0A", QByteArray("Hello\r\n")}}) {
        TClSvrTelegram server, client;
        ASSERT_TRUE(ClSvrPrepareTelegram(QString::fromLatin1(c.hex), QString(), false, nullptr, false, &server));
        ASSERT_TRUE(ClSvrPrepareClientTelegram(QString::fromLatin1(c.hex), QString(), false, nullptr, false, &client));
        EXPECT_EQ(server.Bytes, c.want) << c.hex;
        EXPECT_EQ(client.Bytes, c.want) << c.hex;
    }
}

// A hex message with a character that is no hex digit is not sent as the digits it holds
// ("GG1" is no 01), and the refusal is logged; as text it goes out as typed.
TEST(SessionTelegram, HexTelegramWithOtherCharactersIsRefused)
{
    ClearLogQueue();
    for (const char *hex : {"GG1", "41 4Z", "0x41"}) {
        TClSvrTelegram server, client;
        EXPECT_FALSE(ClSvrPrepareTelegram(QString::fromLatin1(hex), QString(), false, nullptr, false, &server)) << hex;
        EXPECT_FALSE(ClSvrPrepareClientTelegram(QString::fromLatin1(hex), QString(), false, nullptr, false, &client))
            << hex;
        EXPECT_TRUE(client.Bytes.isEmpty()) << hex;
    }
    const QList<TLogListEntry> logged = TakeLogEntries();
    ASSERT_EQ(logged.size(), 6);
    EXPECT_EQ(logged.first().Text, QStringLiteral("send: not sent - not a hex text: GG1"));
    EXPECT_EQ(logged.first().Level, lvError);
    TClSvrTelegram text;
    ASSERT_TRUE(ClSvrPrepareClientTelegram(QStringLiteral("GG1"), QString(), true, nullptr, false, &text));
    EXPECT_EQ(text.Bytes, QByteArray("GG1"));
    // What the key filter leaves of a typed "GG1" is the digit "1": it goes out as 01, and the
    // log says why.
    TClSvrTelegram odd;
    ASSERT_TRUE(ClSvrPrepareClientTelegram(QStringLiteral("1"), QString(), false, nullptr, false, &odd));
    EXPECT_EQ(odd.Bytes, QByteArray("\x01", 1));
    const QList<TLogListEntry> warned = TakeLogEntries();
    ASSERT_EQ(warned.size(), 1);
    EXPECT_EQ(warned.first().Text, QStringLiteral("send: odd number of hex digits - a 0 is put in front: 1"));
    EXPECT_EQ(warned.first().Level, lvWarn);
}

TEST_F(SessionTest, ServerBlockReceivedIsAnsweredOnTheReceivingThread)
{
    TClSvrServerSession s(ClSvrSettings);
    // A direct receiver answers each block at once, as the headless host's echo does.
    QList<QByteArray> blocks;
    QObject::connect(
        &s, &TClSvrSession::BlockReceived, &s,
        [&](TConnection *sender, const QByteArray &block, PClientListEntry client) {
            blocks.append(block);
            EXPECT_TRUE(s.SendReply(sender, block, client));
        },
        Qt::DirectConnection);
    s.CreateTcpServer(loopback(0));
    ASSERT_TRUE(s.Open(loopback(0)));
    QTcpSocket peer;
    peer.connectToHost(QStringLiteral("127.0.0.1"), quint16(s.Server()->GetLocalPort()));
    ASSERT_TRUE(peer.waitForConnected(5000));
    const QByteArray block("ping\0pong", 9);
    peer.write(block);
    peer.flush();
    QByteArray got;
    ASSERT_TRUE(zeltest::waitFor([&] {
        peer.waitForReadyRead(50);
        got += peer.readAll();
        return got.size() >= block.size();
    }));
    EXPECT_EQ(got, block);
    EXPECT_EQ(s.ReceivedTotal.load(), block.size());
    // The answer is counted on the receiving thread just after it went out,
    // so the peer may read it a moment before the total moves.
    EXPECT_TRUE(zeltest::waitFor([&] { return s.SentTotal.load() == block.size(); }));
    EXPECT_EQ(s.SentTotal.load(), block.size());
    s.FreeServer();
    EXPECT_EQ(blocks, QList<QByteArray>{block});
}

TEST_F(SessionTest, ServerStopWaitsForTheEventAndANotOpenOneDoesNot)
{
    TClSvrServerSession s(ClSvrSettings);
    QSignalSpy done(&s, &TClSvrSession::ActionDone);
    s.CreateUdpServer(loopback(0));
    EXPECT_FALSE(s.StopDelayed()); // not open: nothing waits
    ASSERT_TRUE(s.Open(loopback(0)));
    EXPECT_TRUE(s.StopDelayed());
    ASSERT_TRUE(zeltest::waitFor([&] { return done.count() == 1; }));
    EXPECT_FALSE(s.IsActive());
    EXPECT_FALSE(s.GuardTimer()->isActive());
}

TEST_F(SessionTest, ClientConnectsReceivesSendsAndIsLost)
{
    QTcpServer listener;
    ASSERT_TRUE(listener.listen(QHostAddress::LocalHost, 0));
    auto *peer = new TClientListEntry;
    InitClientListEntry(peer);
    peer->ClientId = 0;
    ClientList.Add(peer);

    TClSvrClientSession s(ClSvrSettings);
    s.SetPeerEntry(peer);
    QSignalSpy lost(&s, &TClSvrSession::ConnectionLost);
    QSignalSpy reconnect(&s, &TClSvrSession::ReconnectWanted);
    s.CreateConnection(true, loopback(listener.serverPort()));
    ASSERT_TRUE(s.Open(loopback(listener.serverPort())));
    ASSERT_TRUE(listener.waitForNewConnection(5000));
    QTcpSocket *other = listener.nextPendingConnection();
    ASSERT_NE(other, nullptr);
    ASSERT_TRUE(zeltest::waitFor([&] { return s.Client()->Connected.load(); }));

    TClSvrTelegram t;
    ASSERT_TRUE(ClSvrPrepareClientTelegram(QStringLiteral("41 42"), QString(), false, nullptr, false, &t));
    ASSERT_TRUE(s.Send(t, peer));
    EXPECT_EQ(s.SentTotal.load(), 2);
    QByteArray got;
    ASSERT_TRUE(zeltest::waitFor([&] {
        if (other->waitForReadyRead(50))
            got += other->readAll();
        return got.size() >= 2;
    }));
    EXPECT_EQ(got, QByteArray("AB"));

    other->write("xyz");
    other->flush();
    ASSERT_TRUE(zeltest::waitFor([&] { return s.ReceivedTotal.load() == 3; }));
    EXPECT_EQ(peer->RxBytes, 3);

    // The peer goes: the session reports the loss and asks for a reconnect.
    other->close();
    ASSERT_TRUE(zeltest::waitFor([&] { return lost.count() == 1 && reconnect.count() >= 1; }));
    EXPECT_TRUE(s.Close(true) == false || zeltest::waitFor([&] { return s.Disconnected(); }));
    s.FreeConnection();
}

TEST_F(SessionTest, ClientClosedByTheOwnerIsNotReconnected)
{
    QTcpServer listener;
    ASSERT_TRUE(listener.listen(QHostAddress::LocalHost, 0));
    TClSvrClientSession s(ClSvrSettings);
    auto *peer = new TClientListEntry;
    InitClientListEntry(peer);
    ClientList.Add(peer);
    s.SetPeerEntry(peer);
    QSignalSpy done(&s, &TClSvrSession::ActionDone);
    QSignalSpy reconnect(&s, &TClSvrSession::ReconnectWanted);
    s.CreateConnection(true, loopback(listener.serverPort()));
    ASSERT_TRUE(s.Open(loopback(listener.serverPort())));
    ASSERT_TRUE(zeltest::waitFor([&] { return s.Client()->Connected.load(); }));
    EXPECT_TRUE(s.Close(true));
    ASSERT_TRUE(zeltest::waitFor([&] { return s.Disconnected(); }));
    EXPECT_GE(done.count(), 1);
    EXPECT_EQ(reconnect.count(), 0);
    // Closed, a second close has nothing to wait for.
    EXPECT_FALSE(s.Close(true));
}

TEST_F(SessionTest, UdpClientRefusesADatagramTooLongForUdpAndStaysConnected)
{
    QUdpSocket peer;
    ASSERT_TRUE(peer.bind(QHostAddress::LocalHost, 0));
    auto *entry = new TClientListEntry;
    InitClientListEntry(entry);
    ClientList.Add(entry);
    TClSvrClientSession s(ClSvrSettings);
    s.SetPeerEntry(entry);
    QSignalSpy lost(&s, &TClSvrSession::ConnectionLost);
    QSignalSpy reconnect(&s, &TClSvrSession::ReconnectWanted);
    TClSvrEndpoint ep = loopback(peer.localPort());
    ep.StopOnError = true;
    s.CreateConnection(false, ep);
    ASSERT_TRUE(s.Open(ep));
    TakeLogEntries();
    TClSvrTelegram huge;
    huge.Bytes = QByteArray(100000, 'x');
    EXPECT_FALSE(s.Send(huge, entry));
    QStringList lines;
    for (const TLogListEntry &e : TakeLogEntries())
        lines << LogEntryText(e);
    EXPECT_TRUE(lines.join('\n').contains(QStringLiteral("send: [100000] not sent - too long for UDP")))
        << lines.join('\n').toStdString();
    EXPECT_EQ(s.SentTotal.load(), 0);
    EXPECT_TRUE(s.IsActive());
    TClSvrTelegram small;
    small.Bytes = "after";
    EXPECT_TRUE(s.Send(small, entry));
    ASSERT_TRUE(zeltest::waitFor([&] { return peer.hasPendingDatagrams(); }));
    EXPECT_EQ(peer.receiveDatagram().data(), QByteArray("after"));
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(lost.count(), 0);
    EXPECT_EQ(reconnect.count(), 0);
    s.FreeConnection();
}

// A session with settings of its own, as a rack runs hundreds of them in one process: its
// traffic lines follow its own switches whatever the program's log settings say, the owner's
// receive path counts and logs under the owner's prefix and keeps no record in ClientList, and
// one activity notice is raised per owner's flag until the owner clears it.
TEST_F(SessionTest, OwnSettingsSessionLogsByItsOwnSwitchesAndRaisesOneNoticePerFlag)
{
    class TOwnSession : public TClSvrSession {
    public:
        using TClSvrSession::TClSvrSession;
        TConnection *Connection() const override { return nullptr; }

    protected:
        void runPendingReset() override {}
    };
    std::atomic<bool> hex{true}, str{false};
    const bool progHex = LogProps.EntryHex, progStr = LogProps.EntryStr;
    LogProps.EntryHex = false;
    LogProps.EntryStr = true;
    TOwnSession s(TClSvrOwnLog{&hex, &str});
    EXPECT_TRUE(s.HasOwnSettings());
    std::atomic<bool> pending{false};
    std::atomic<int> notices{0};
    // Without a listener the flag stays clear.
    TakeLogEntries();
    EXPECT_EQ(s.ReceiveOwnBlock(QStringLiteral("[P] "), QStringLiteral("rcvd: [3]"), QByteArray("A\rB"), pending), 3);
    EXPECT_FALSE(pending.load());
    TakeLogEntries();
    s.OnOwnActivity = [&] { ++notices; };

    struct TCase {
        bool Hex, Str;
        const char *Line;
    } cases[] = {
        {true, false, "[P] rcvd: [3] 410D42"},
        {false, true, "[P] rcvd: [3] A.B"},
        {true, true, "[P] rcvd: [3] 410D42 A.B"},
    };
    qint64 total = 3;
    for (const TCase &c : cases) {
        hex = c.Hex;
        str = c.Str;
        total += 3;
        EXPECT_EQ(s.ReceiveOwnBlock(QStringLiteral("[P] "), QStringLiteral("rcvd: [3]"), QByteArray("A\rB"), pending),
                  total);
        QStringList lines;
        for (const TLogListEntry &e : TakeLogEntries())
            lines << LogEntryText(e);
        EXPECT_EQ(lines, QStringList{QLatin1String(c.Line)});
    }
    EXPECT_EQ(s.ReceivedTotal.load(), 12);
    EXPECT_EQ(notices.load(), 1);
    pending = false;
    s.RaiseOwnActivity(pending);
    EXPECT_EQ(notices.load(), 2);
    // An empty prefix logs nothing; nothing went into the program's client records.
    s.QueueOwnTraffic(QString(), QStringLiteral("send: [1]"), QByteArray("x"));
    TClSvrSession::LogOwnLine(QString(), QStringLiteral("x"), lvInfo);
    EXPECT_TRUE(TakeLogEntries().isEmpty());
    {
        TThreadList<PClientListEntry>::Guard g(ClientList);
        EXPECT_TRUE(g->isEmpty());
    }
    LogProps.EntryHex = progHex;
    LogProps.EntryStr = progStr;
}

} // namespace

// The session kind that owns its connection with settings of its own (the rack's clients): a
// TCP client whose peer goes is down; with the owner's reconnect it asks for it and leaves the
// close to the owner's thread, without it only reports the state. A send it cannot queue is
// logged with its reason and not counted.
TEST_F(SessionTest, OwnConnectionSessionDecidesWhatAnErrorEndsAndLogsRefusals)
{
    struct TCase {
        const char *Name;
        bool Reconnect;
    };
    static const std::atomic<bool> off{false};
    for (const TCase &k : {TCase{"with reconnect", true}, TCase{"without", false}}) {
        SCOPED_TRACE(k.Name);
        QTcpServer listener;
        ASSERT_TRUE(listener.listen(QHostAddress::LocalHost, 0));
        TClSvrOwnSession s(TClSvrOwnLog{&off, &off});
        s.OwnPrefix = [] { return QStringLiteral("[own] "); };
        s.OwnReconnects = [&k] { return k.Reconnect; };
        QSignalSpy lost(&s, &TClSvrSession::ConnectionLost);
        QSignalSpy reconnect(&s, &TClSvrSession::ReconnectWanted);
        QSignalSpy state(&s, &TClSvrOwnSession::StateChanged);
        TClSvrEndpoint ep = loopback(listener.serverPort());
        TakeLogEntries();
        EXPECT_FALSE(s.SendOwn("abc")); // no connection object yet
        ASSERT_TRUE(s.CreateOwn(true, false, ep));
        ASSERT_TRUE(s.OpenOwn(ep));
        EXPECT_FALSE(s.Up.load()); // a TCP client is up by its connect event
        ASSERT_TRUE(listener.waitForNewConnection(5000));
        QTcpSocket *peer = listener.nextPendingConnection();
        ASSERT_NE(peer, nullptr);
        ASSERT_TRUE(zeltest::waitFor([&] { return s.Up.load(); }));
        ASSERT_TRUE(s.SendOwn("hello"));
        EXPECT_EQ(s.SentTotal.load(), 5);
        peer->abort(); // the peer goes
        ASSERT_TRUE(zeltest::waitFor([&] { return s.Failed.load() && !s.Up.load(); }));
        EXPECT_EQ(lost.count(), k.Reconnect ? 1 : 0);
        EXPECT_EQ(reconnect.count(), k.Reconnect ? 1 : 0);
        EXPECT_GE(state.count(), 2);
        EXPECT_EQ(s.ClosePending.load(), k.Reconnect);
        EXPECT_EQ(s.CloseWentDown(), k.Reconnect);
        EXPECT_FALSE(s.CloseWentDown());
        s.CloseOwn();
        EXPECT_FALSE(s.SendOwn("late"));
        EXPECT_EQ(s.SentTotal.load(), 5);
        QStringList lines;
        for (const TLogListEntry &e : TakeLogEntries())
            lines << LogEntryText(e);
        const QString all = lines.join('\n');
        EXPECT_TRUE(all.contains(QStringLiteral("[own] send: [3] not sent - not connected"))) << all.toStdString();
        EXPECT_TRUE(all.contains(QStringLiteral("[own] send: [4] not sent - not connected"))) << all.toStdString();
        EXPECT_TRUE(all.contains(QStringLiteral("[own] error:"))) << all.toStdString();
        s.FreeOwn();
    }
}
