// The rack's automatic responses: the shared pass over the rack's route (entries of the
// client's index list in its order, acknowledge-only entries, the cap on the thread's own
// answers), and the whole path on loopback (a TCP-server rack client answering the peer that
// asked, through the automatic-response and sending threads). Also the rack's connections
// window over a server client's peers.
#include "core/GenRout.h"
#include "engine/thrdAutoResp.h"
#include "engine/ui/frm_clientconn.h"
#include "rack/cl_ZelRack.h"
#include "rack/cl_ZelRackClient.h"
#include "rack/frm_connclients.h"
#include "rack/rackclientreg.h"
#include "rack/rackdefs.h"
#include "rack/thrdAutoResp_rack.h"
#include "rack/thrdsending.h"
#include "tests/rack/racktest.h"

#include <QHash>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>

#include <cerrno>

#include <memory>

using namespace racktest;

namespace {

PAutoListEntry addEntry(quint32 Idx, const QString &Answer, bool Ackn = false)
{
    auto *e = new TAutoListEntry;
    e->idx = Idx;
    e->sName = QStringLiteral("e") + QString::number(Idx);
    e->sData = Answer;
    e->bText = true;
    e->bAckn = Ackn;
    AutoRespList.append(e);
    return e;
}

class RackAutoResp : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_oldDir = RackConfigDir();
        RackConfigDir() = m_dir.path() + QLatin1Char('/');
        ClearAutoList();
        AutoRespInputQueue().Clear();
        SendQueue().Clear();
        AutoRespInputDropped() = 0;
        addEntry(5, QStringLiteral("FIVE"));
        addEntry(2, QStringLiteral("TWO"));
        addEntry(7, QString(), true);
    }
    void TearDown() override
    {
        ClearAutoList();
        AutoRespInputQueue().Clear();
        SendQueue().Clear();
        RackConfigDir() = m_oldDir;
    }
    // A route over local queues whose slots have the index lists of m_idx.
    std::shared_ptr<TRackAutoRespRoute> route(HWND Wnd = 0)
    {
        auto r = std::make_shared<TRackAutoRespRoute>(m_in, m_out, Wnd);
        r->RespIdx = [this](qint32 slot) { return m_idx.value(slot); };
        r->MarkAcknowledged = [this](qint32 slot) { m_acked.append(slot); };
        return r;
    }
    static TRackInOutMsg input(qint32 Slot, const QByteArray &Data)
    {
        TRackInOutMsg m;
        m.Text = BufferToHex(Data);
        m.TargetSlot = Slot;
        return m;
    }

    QTemporaryDir m_dir;
    QString m_oldDir;
    TThreadList<TRackInOutMsg> m_in, m_out;
    QHash<qint32, QList<quint32>> m_idx;
    QList<qint32> m_acked;
};

} // namespace

TEST_F(RackAutoResp, EntriesOfTheClientsIndexListAreTriedInItsOrder)
{
    struct {
        QList<quint32> Idx;
        const char *Answer; // nullptr: no answer
        bool Acked;
    } cases[] = {
        {{5, 2}, "FIVE", false}, {{2, 5}, "TWO", false}, {{9, 2}, "TWO", false}, // 9 has no entry
        {{7, 5}, nullptr, true},                                                 // acknowledge-only first
        {{9}, nullptr, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "first index " << c.Idx.first());
        m_idx = {{11, c.Idx}};
        m_acked.clear();
        m_out.Clear();
        auto r = route();
        TRackInOutMsg in = input(11, "PING");
        in.ToPeer = true;
        in.PeerId = 4;
        in.PeerIp = 0x7f000001;
        in.PeerPort = 5555;
        m_in.Add(in);
        int taken = 0;
        EXPECT_EQ(AutoRespRoutePass(*r, &taken), c.Answer != nullptr);
        EXPECT_EQ(taken, 1);
        TThreadList<TRackInOutMsg>::Guard g(m_out);
        EXPECT_EQ(m_acked.size(), c.Acked ? 1 : 0);
        if (!c.Answer) {
            EXPECT_TRUE(g->isEmpty());
            continue;
        }
        ASSERT_EQ(g->size(), 1);
        const TRackInOutMsg &a = g->first();
        EXPECT_EQ(a.Text, QString::fromLatin1(c.Answer));
        EXPECT_TRUE(a.IsText);
        EXPECT_EQ(a.ProcIdx, -1);
        EXPECT_EQ(a.TargetSlot, 11);
        // The answer goes to the peer that asked.
        EXPECT_TRUE(a.ToPeer);
        EXPECT_EQ(a.PeerId, 4);
        EXPECT_EQ(a.PeerIp, 0x7f000001);
        EXPECT_EQ(a.PeerPort, 5555);
        EXPECT_TRUE(a.AutoAnswer);
    }
}

TEST_F(RackAutoResp, APassTakesElevenInputsAndReadsTheIndexListAsItStandsForEachInput)
{
    m_idx = {{1, {5}}};
    auto r = route();
    for (int i = 0; i < 30; ++i)
        m_in.Add(input(1, "x"));
    int taken = 0;
    AutoRespRoutePass(*r, &taken);
    EXPECT_EQ(taken, AutoRespPassMax);
    EXPECT_EQ(m_out.Count(), AutoRespPassMax);
    // The list is read per input, as it stands: a client whose indices were cleared answers no more.
    m_idx = {{1, {}}};
    AutoRespRoutePass(*r, &taken);
    EXPECT_EQ(m_out.Count(), AutoRespPassMax);
}

TEST_F(RackAutoResp, TheCapDropsOnlyTheThreadsOwnOldestAnswersAndLogsThem)
{
    TakeLogEntries();
    m_idx = {{1, {5}}};
    TRackInOutMsg seq;
    seq.Text = QStringLiteral("SEQ");
    seq.IsText = true;
    seq.TargetSlot = 1;
    m_out.Add(seq);
    auto r = route();
    for (int i = 0; i < 150; ++i) {
        TRackInOutMsg in = input(1, "PING");
        in.PeerPort = i; // tells the answers apart
        m_in.Add(in);
        if (i == 70)
            m_out.Add(seq); // a sequence telegram queued meanwhile
    }
    while (m_in.Count() > 0)
        AutoRespRoutePass(*r);
    TThreadList<TRackInOutMsg>::Guard g(m_out);
    int own = 0, seqs = 0;
    for (const TRackInOutMsg &e : *g)
        e.AutoAnswer ? ++own : ++seqs;
    EXPECT_EQ(own, AutoRespOutMax + 1);
    EXPECT_EQ(seqs, 2);
    EXPECT_EQ(r->AnswersDropped(), 150 - (AutoRespOutMax + 1));
    // The oldest were dropped: the first answer left is that of request 49.
    for (const TRackInOutMsg &e : *g)
        if (e.AutoAnswer) {
            EXPECT_EQ(e.PeerPort, 49);
            break;
        }
    // Reported at most once a second: the lines of the passes that follow add up to the drops.
    const QRegularExpression rx(QStringLiteral("(\\d+) automatic responses dropped \\(send queue full\\)"));
    int reported = 0;
    EXPECT_TRUE(zeltest::waitFor([&] {
        AutoRespRoutePass(*r);
        for (const TLogListEntry &e : TakeLogEntries()) {
            const QRegularExpressionMatch m = rx.match(LogEntryText(e));
            if (m.hasMatch())
                reported += m.captured(1).toInt();
        }
        return reported >= 49;
    }));
    EXPECT_EQ(reported, 49);
}

TEST_F(RackAutoResp, HeldSendingThreadGetsTheCappedAnswersAndTheSequenceTelegram)
{
    // The answers of 150 requests wait while the sending thread is not running.
    m_idx = {{1, {5}}};
    auto r = std::make_shared<TRackAutoRespRoute>(AutoRespInputQueue(), SendQueue(), 0);
    r->RespIdx = [this](qint32 slot) { return m_idx.value(slot); };
    std::shared_ptr<TThreadControl> ctl = StartAutoResponsThread(r);
    ASSERT_TRUE(ctl);
    for (int i = 0; i < 150; ++i)
        AutoRespInputQueue().Add(input(1, "PING"));
    TRackInOutMsg seq;
    seq.Text = QStringLiteral("SEQ");
    seq.IsText = true;
    seq.TargetSlot = 1;
    SendQueue().Add(seq);
    ASSERT_TRUE(zeltest::waitFor([&] { return r->AnswersQueuedTotal() == 150; }, 20000));
    StopAutoResponsThread(ctl, r.get());
    EXPECT_EQ(SendQueue().Count(), AutoRespOutMax + 2);

    std::mutex m;
    QStringList sent;
    TSendigThread t(SendQueue(), [&](qint32, const QString &text, bool) {
        std::lock_guard<std::mutex> lk(m);
        sent << text;
        return true;
    });
    t.Start();
    ASSERT_TRUE(zeltest::waitFor([&] {
        std::lock_guard<std::mutex> lk(m);
        return sent.size() == AutoRespOutMax + 2;
    }));
    t.Stop();
    EXPECT_EQ(sent.count(QStringLiteral("SEQ")), 1);
    EXPECT_EQ(sent.count(QStringLiteral("FIVE")), AutoRespOutMax + 1);
}

namespace {

// A TCP-server rack client on an ephemeral port, entered in the rack client table.
class RackAutoRespNet : public RackAutoResp {
protected:
    void SetUp() override
    {
        RackAutoResp::SetUp();
        m_rack = std::make_unique<TZelRack>(0, 0);
        m_rack->SetName(QStringLiteral("R1"));
    }
    void TearDown() override
    {
        for (auto &s : m_slots)
            s.reset();
        RackAutoResp::TearDown();
    }
    TZelRackClient &server(qint32 Index, TIpProtocol Prot = protTcp)
    {
        auto slot = std::make_unique<TRackClientListEntry>();
        slot->Index = Index;
        slot->Rack = m_rack.get();
        slot->Client = std::make_unique<TZelRackClient>(0, m_sink.Handle(), Index, m_rack.get());
        TZelRackClient &c = *slot->Client;
        c.SetProtocol(Prot);
        c.SetRackClientType(rctServer);
        c.SetDestIpPort(0);
        c.Connect();
        EXPECT_TRUE(c.Connected());
        RackClients().Register(Index, &c);
        m_slots.push_back(std::move(slot));
        return c;
    }
    static int port(TZelRackClient &c) { return c.Connection() ? c.Connection()->GetLocalPort() : 0; }

    std::unique_ptr<TZelRack> m_rack;
    TMsgSink m_sink;
    std::vector<std::unique_ptr<TRackClientListEntry>> m_slots;
};

} // namespace

TEST_F(RackAutoRespNet, OnlyAClientWithAutoResponseAndIndicesQueuesItsBlocksWithThePeer)
{
    TZelRackClient &with = server(601);
    with.SetAutoRespAct(true);
    with.AddRespIdx(5);
    TZelRackClient &without = server(602);
    without.SetAutoRespAct(true);
    TPeer a(false), b(false);
    ASSERT_TRUE(a.Connect(port(with)));
    ASSERT_TRUE(b.Connect(port(without)));
    ASSERT_TRUE(b.Send("PING"));
    ASSERT_TRUE(zeltest::waitFor([&] { return without.RcvdData() == 4; }));
    ASSERT_TRUE(a.Send("PING"));
    ASSERT_TRUE(zeltest::waitFor([&] { return with.RcvdData() == 4; }));
    TThreadList<TRackInOutMsg>::Guard g(AutoRespInputQueue());
    ASSERT_EQ(g->size(), 1);
    const TRackInOutMsg &in = g->first();
    EXPECT_EQ(in.TargetSlot, 601);
    EXPECT_EQ(in.Text, QStringLiteral("50494E47"));
    EXPECT_TRUE(in.ToPeer);
    EXPECT_EQ(in.PeerPort, a.Port());
    EXPECT_GE(in.PeerId, 0);
}

TEST_F(RackAutoRespNet, TcpServerAnswersOnlyThePeerThatAsked)
{
    ClearAutoList();
    addEntry(5, QStringLiteral("PONG"));
    TZelRackClient &c = server(611);
    c.SetAutoRespAct(true);
    c.AddRespIdx(5);
    TRackAutoResp resp;
    ASSERT_TRUE(resp.Start(m_sink.Handle()));
    TSendigThread sender(SendQueue());
    sender.Start();
    TPeer a(false), b(false);
    ASSERT_TRUE(a.Connect(port(c)));
    ASSERT_TRUE(b.Connect(port(c)));
    ASSERT_TRUE(zeltest::waitFor([&] { return c.NoOfClients() == 2; }));
    ASSERT_TRUE(a.Send("PING"));
    EXPECT_EQ(a.Recv(4), QByteArray("PONG"));
    ASSERT_TRUE(b.Send("PING"));
    EXPECT_EQ(b.Recv(4), QByteArray("PONG"));
    // Had the answers gone to every peer, each would hold a second one by now.
    EXPECT_EQ(a.Recv(8, 300), QByteArray());
    EXPECT_EQ(b.Recv(8, 300), QByteArray());
    // Codes 8 and 9 follow a pass with answers.
    EXPECT_TRUE(zeltest::waitFor([&] { return m_sink.Count(RackActAutoRespData) > 0; }));
    EXPECT_GT(m_sink.Count(RackActAutoRespAnswers), 0);
    resp.Stop();
    sender.Stop();
}

TEST_F(RackAutoRespNet, ConnectionsWindowListsThePeersAndAnUntickedPeerIsNotSentTo)
{
    TZelRackClient &c = server(621);
    TPeer a(false), b(false);
    ASSERT_TRUE(a.Connect(port(c)));
    ASSERT_TRUE(zeltest::waitFor([&] { return c.NoOfClients() == 1; }));
    ASSERT_TRUE(b.Connect(port(c)));
    ASSERT_TRUE(zeltest::waitFor([&] { return c.NoOfClients() == 2; }));
    TZelRackListEntry rack;
    rack.Number = 3;
    rack.Rack = std::make_unique<TZelRack>(0, 3);
    rack.Rack->SetName(QStringLiteral("RackA"));
    std::unique_ptr<TConn_Form> f = NewRackConnForm(&rack);
    EXPECT_FALSE(f->Check_Timer->isActive());
    BindRackConnForm(f.get(), &rack, m_slots.back().get());
    EXPECT_EQ(f->windowTitle(), QStringLiteral("Connected Clients - RackA 127.0.0.1:0"));
    ASSERT_EQ(f->Model()->Count(), 2);
    auto *model = f->Model();
    EXPECT_EQ(model->data(model->index(1, 1)).toString(), QString::number(b.Port()));
    EXPECT_EQ(model->data(model->index(0, 0), Qt::CheckStateRole).toInt(), Qt::Checked);
    // Unticking b: a gets the next telegram, b does not.
    ASSERT_TRUE(model->setData(model->index(1, 0), Qt::Unchecked, Qt::CheckStateRole));
    c.Send(QStringLiteral("X"), false);
    EXPECT_EQ(a.Recv(1), QByteArray("X"));
    f->SetAllSelected(true);
    c.Send(QStringLiteral("Y"), false);
    EXPECT_EQ(a.Recv(1), QByteArray("Y"));
    EXPECT_EQ(b.Recv(1), QByteArray("Y")); // its first byte: the X never came

    // b leaves: its row outlives its peer until the refill, and a tick on it changes nothing.
    const int bPort = b.Port();
    b.Close();
    ASSERT_TRUE(zeltest::waitFor([&] { return c.Peers().size() == 1; }));
    EXPECT_EQ(model->data(model->index(1, 1)).toString(), QString::number(bPort));
    model->setData(model->index(1, 0), Qt::Unchecked, Qt::CheckStateRole);
    EXPECT_TRUE(c.Peers().first().selected);
    f->RefillRows();
    EXPECT_EQ(model->Count(), 1);

    // The client deleted while the window is open: no rows, and the window's actions reach
    // nothing (no client to act on, nothing to crash on).
    m_slots.back().reset();
    f->RefillRows();
    EXPECT_EQ(model->Count(), 0);
    f->SetAllSelected(false);
    f->DeleteInactivePeers();
    EXPECT_EQ(model->Count(), 0);
}

TEST_F(RackAutoRespNet, DeleteInactiveRemovesOnlyTheInactivePeers)
{
    TZelRackClient &c = server(631, protUdp);
    TPeer a(true), b(true), d(true);
    for (TPeer *p : {&a, &b, &d})
        ASSERT_TRUE(p->Send("hi", port(c)));
    ASSERT_TRUE(zeltest::waitFor([&] { return c.NoOfClients() == 3; }));
    TZelRackListEntry rack;
    rack.Number = 4;
    rack.Rack = std::make_unique<TZelRack>(0, 4);
    std::unique_ptr<TConn_Form> f = NewRackConnForm(&rack);
    BindRackConnForm(f.get(), &rack, m_slots.back().get());
    ASSERT_EQ(f->Model()->Count(), 3);
    // The connection reports a failed send to b alone (as for a peer that cannot be reached):
    // b's record turns inactive.
    ASSERT_NE(c.Connection(), nullptr);
    c.Connection()->DoError(EHOSTUNREACH, QStringLiteral("No route to host"), -1, 0x7F000001, b.Port());
    auto activeOf = [&](int Port) {
        for (const TSvrClientListEntry &p : c.Peers())
            if (p.port == Port)
                return p.active ? 1 : 0;
        return -1; // gone
    };
    ASSERT_TRUE(zeltest::waitFor([&] { return activeOf(b.Port()) == 0; }));
    ASSERT_EQ(activeOf(a.Port()), 1);
    f->DeleteInactivePeers();
    EXPECT_EQ(activeOf(b.Port()), -1);
    EXPECT_EQ(activeOf(a.Port()), 1);
    EXPECT_EQ(activeOf(d.Port()), 1);
    ASSERT_EQ(f->Model()->Count(), 2);
    auto *model = f->Model();
    EXPECT_EQ(model->data(model->index(0, 1)).toString(), QString::number(a.Port()));
    EXPECT_EQ(model->data(model->index(1, 1)).toString(), QString::number(d.Port()));
    // Nothing inactive is left: a second delete keeps both.
    f->DeleteInactivePeers();
    EXPECT_EQ(c.Peers().size(), 2);
    c.Send(QStringLiteral("on"), false);
    EXPECT_EQ(a.Recv(2), QByteArray("on"));
    EXPECT_EQ(d.Recv(2), QByteArray("on"));
}
