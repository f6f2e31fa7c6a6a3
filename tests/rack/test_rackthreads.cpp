// The rack's sending and keep-alive threads with a test sink in place of the network: queue
// order, passes of at most 100, a processor applied and loaded once, entries without target,
// failures that do not stop the pass; keep-alive schedules (due at once when switched on, the
// last time moving on for a client that is not ready, changes taken without stopping the
// thread, a deleted message never sent again, many clients switched on together spread over
// their interval with none skipped and none sent before its interval); and the real path
// through a rack client (hex "0a0B" goes out as 0A 0B, a slot freed while the threads run,
// keep-alive activity notices handed to the GUI thread per pass).
#include "core/datadefs.h"
#include "rack/cl_ZelRack.h"
#include "rack/cl_ZelRackClient.h"
#include "rack/rackclientreg.h"
#include "rack/rackdefs.h"
#include "rack/thrdAyt.h"
#include "rack/thrdsending.h"
#include "tests/rack/racktest.h"

#include <QCoreApplication>
#include <QMutex>
#include <QStringList>
#include <QThread>
#include <gtest/gtest.h>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <stdexcept>
#include <vector>

using namespace racktest;

namespace {

struct TSent {
    qint32 Slot;
    QString Text;
    bool Hex;
};

class TSink {
public:
    bool Send(qint32 slot, const QString &text, bool hex)
    {
        QMutexLocker l(&m_mutex);
        if (text == QStringLiteral("boom"))
            throw std::runtime_error("sink refused");
        m_sent.append({slot, text, hex});
        return true;
    }
    QList<TSent> Sent()
    {
        QMutexLocker l(&m_mutex);
        return m_sent;
    }
    qsizetype Count()
    {
        QMutexLocker l(&m_mutex);
        return m_sent.size();
    }

private:
    QMutex m_mutex;
    QList<TSent> m_sent;
};

QString pluginPath(const char *kind)
{
    return QStringLiteral(ZEL_FIXTURE_DIR "/plugins/libzelproc_") + QString::fromLatin1(kind) + QStringLiteral(".so");
}

class RackThreads : public ::testing::Test {
protected:
    void SetUp() override
    {
        RackConfigDir() = m_home.path() + QStringLiteral("/");
        ConfigDir = RackConfigDir();
    }
    void TearDown() override
    {
        RackConfigDir().clear();
        ConfigDir.clear();
    }
    zeltest::TempHome m_home;
    TSink m_sink;
    TLogLines m_log;
};

} // namespace

TEST_F(RackThreads, SendingThreadKeepsQueueOrderInPassesOfAtMostOneHundred)
{
    TThreadList<TRackInOutMsg> queue;
    {
        TThreadList<TRackInOutMsg>::Guard g(queue);
        for (int i = 0; i < 250; ++i)
            g->append({QString::number(i), true, -1, 7});
    }
    QList<qint32> passes;
    QMutex pm;
    TSendigThread t(queue, [&](qint32 s, const QString &x, bool h) { return m_sink.Send(s, x, h); });
    t.OnPass = [&](qint32 n) {
        QMutexLocker l(&pm);
        passes << n;
    };
    t.Start();
    ASSERT_TRUE(zeltest::waitFor([&] { return m_sink.Count() == 250; }));
    t.Stop();
    EXPECT_EQ(passes, (QList<qint32>{100, 100, 50}));
    const QList<TSent> sent = m_sink.Sent();
    for (int i = 0; i < 250; ++i) {
        EXPECT_EQ(sent[i].Text, QString::number(i));
        EXPECT_EQ(sent[i].Slot, 7);
        EXPECT_FALSE(sent[i].Hex); // text flag set: sent as text
    }
    EXPECT_EQ(TThreadList<TRackInOutMsg>::Guard(queue)->size(), 0);
}

TEST_F(RackThreads, SendingThreadWakesForLaterEntriesDropsTargetlessOnesAndGoesOnAfterAFailure)
{
    TThreadList<TRackInOutMsg> queue;
    TSendigThread t(queue, [&](qint32 s, const QString &x, bool h) { return m_sink.Send(s, x, h); });
    t.Start();
    queue.Add({QStringLiteral("first"), false, -1, 1});
    ASSERT_TRUE(zeltest::waitFor([&] { return m_sink.Count() == 1; }));
    queue.Add({QStringLiteral("nobody"), true, -1, -1});
    queue.Add({QStringLiteral("boom"), true, -1, 2});
    queue.Add({QStringLiteral("last"), true, -1, 3});
    ASSERT_TRUE(zeltest::waitFor([&] { return m_sink.Count() == 2; }));
    EXPECT_TRUE(m_log.WaitFor("send queued telegram failed: sink refused"));
    const QList<TSent> sent = m_sink.Sent();
    EXPECT_EQ(sent[0].Text, "first");
    EXPECT_TRUE(sent[0].Hex);
    EXPECT_EQ(sent[1].Text, "last");
    EXPECT_TRUE(zeltest::waitFor([&] { return TThreadList<TRackInOutMsg>::Guard(queue)->isEmpty(); }));
}

TEST_F(RackThreads, ProcessorIsAppliedAndItsLibraryLoadedOnceForTwoTelegrams)
{
    TThreadList<TRackInOutMsg> queue;
    TSendigThread t(queue, [&](qint32 s, const QString &x, bool h) { return m_sink.Send(s, x, h); });
    t.Processors().Publish({{4, pluginPath("upper"), QString()}, {5, QStringLiteral("/nonexistent/libx.so"), {}}});
    {
        TThreadList<TRackInOutMsg>::Guard g(queue);
        g->append({QStringLiteral("abc"), true, 4, 1});
        g->append({QStringLiteral("def"), true, 4, 1});
        g->append({QStringLiteral("ghi"), true, 5, 1});  // does not load: sent unprocessed
        g->append({QStringLiteral("jkl"), true, 99, 1}); // no such processor: unprocessed
    }
    t.Start();
    ASSERT_TRUE(zeltest::waitFor([&] { return m_sink.Count() == 4; }));
    const QList<TSent> sent = m_sink.Sent();
    EXPECT_EQ(sent[0].Text, "ABC");
    EXPECT_EQ(sent[1].Text, "DEF");
    EXPECT_EQ(sent[2].Text, "ghi");
    EXPECT_EQ(sent[3].Text, "jkl");
    EXPECT_EQ(t.Processors().Loads(), 2); // upper once, the missing one once
    // The library is loaded from the thread's own copy, not from the file the list names.
    EXPECT_TRUE(QFileInfo::exists(RackConfigDir() + QStringLiteral("Procs_0_110/libzelproc_upper.so")));
    // A processor deleted meanwhile is let go; later entries go out unprocessed.
    t.Processors().Forget(4);
    queue.Add({QStringLiteral("mno"), true, 4, 1});
    ASSERT_TRUE(zeltest::waitFor([&] { return m_sink.Count() == 5; }));
    EXPECT_EQ(m_sink.Sent()[4].Text, "mno");
}

TEST_F(RackThreads, KeepAliveSlotSendsAtOnceWhenSwitchedOnAndTakesChangesWithoutStopping)
{
    TThreadList<qint32> list;
    TAytSchedule sched(list);
    TAytThread t(
        sched, [](qint32) { return true; }, [&](qint32 s, const QString &m, bool h) { m_sink.Send(s, m, h); });
    t.Start();
    TAytSchedule::TSlot s;
    s.Act = true;
    s.Interval = 3600000;
    s.HasMsg = true;
    s.MsgIdx = 3;
    s.Msg = QStringLiteral("68656C6C6F");
    s.Bin = true;
    sched.Put(11, s);
    ASSERT_TRUE(zeltest::waitFor([&] { return m_sink.Count() == 1; }));
    EXPECT_EQ(m_sink.Sent()[0].Slot, 11);
    EXPECT_TRUE(m_sink.Sent()[0].Hex);
    // Updating the slot keeps its last time: no second message within the hour.
    s.Msg = QStringLiteral("changed");
    sched.Put(11, s);
    // A second slot added while the thread runs is served at once.
    TAytSchedule::TSlot fast = s;
    fast.Interval = 50;
    fast.MsgIdx = 4;
    fast.Msg = QStringLiteral("fast");
    sched.Put(12, fast);
    ASSERT_TRUE(zeltest::waitFor([&] {
        int n = 0;
        for (const TSent &x : m_sink.Sent())
            n += x.Slot == 12;
        return n >= 3;
    }));
    for (const TSent &x : m_sink.Sent()) {
        if (x.Slot == 11) {
            EXPECT_EQ(x.Text, "68656C6C6F");
        }
    }
    // The fast slot's message is deleted: it sends nothing more, the thread runs on.
    sched.DropMessage(4);
    const qsizetype after = m_sink.Count();
    sched.Put(13, fast); // message 4 is gone for 12; 13 still has it as given
    ASSERT_TRUE(zeltest::waitFor([&] {
        int n = 0;
        for (const TSent &x : m_sink.Sent())
            n += x.Slot == 13;
        return n >= 2;
    }));
    QList<TSent> sent = m_sink.Sent();
    int late12 = 0;
    for (qsizetype i = after; i < sent.size(); ++i)
        late12 += sent[i].Slot == 12;
    EXPECT_LE(late12, 1); // at most one that was already taken when the message went
    t.Stop();
}

TEST_F(RackThreads, KeepAliveSlotThatIsNotReadyIsNotSentToAndItsTimeMovesOn)
{
    TThreadList<qint32> list;
    TAytSchedule sched(list);
    std::atomic<int> asked{0};
    std::atomic<bool> ready{false};
    TAytThread t(
        sched,
        [&](qint32) {
            ++asked;
            return ready.load();
        },
        [&](qint32 s, const QString &m, bool h) { m_sink.Send(s, m, h); });
    TAytSchedule::TSlot s;
    s.Act = true;
    s.Interval = 200;
    s.HasMsg = true;
    s.Msg = QStringLiteral("x");
    sched.Put(1, s);
    TAytSchedule::TSlot off = s;
    off.Act = false;
    sched.Put(2, off); // listed but switched off: never asked
    t.Start();
    ASSERT_TRUE(zeltest::waitFor([&] { return asked >= 3; }));
    EXPECT_EQ(m_sink.Count(), 0);
    ready = true;
    ASSERT_TRUE(zeltest::waitFor([&] { return m_sink.Count() >= 2; }));
    t.Stop();
    for (const TSent &x : m_sink.Sent())
        EXPECT_EQ(x.Slot, 1);
    // Asked once per interval, not once per wake-up: the time moved on while it was not ready.
    EXPECT_LT(asked.load(), 100);
}

TEST_F(RackThreads, KeepAliveSlotsSwitchedOnTogetherAreSpreadOverTheirIntervalAndNoneIsSkipped)
{
    // 1000 clients switched on at once: all send their first message (in several full passes,
    // none skipped), and their next due times are spread over the interval instead of staying
    // one burst, each still more than the interval after the slot's last time.
    using TClock = std::chrono::steady_clock;
    constexpr qint32 N = 1000;
    constexpr qint32 IntervalMs = 20000; // no second message within the test
    std::vector<std::atomic<int>> count(N);
    TThreadList<qint32> list;
    TAytSchedule sched(list);
    TAytThread t(
        sched, [](qint32) { return true; }, [&](qint32 s, const QString &, bool) { ++count[size_t(s)]; });
    TAytSchedule::TSlot s;
    s.Act = true;
    s.Interval = IntervalMs;
    s.HasMsg = true;
    s.Msg = QStringLiteral("68656C6C6F0A");
    for (qint32 i = 0; i < N; ++i)
        sched.Put(i, s);
    t.Start();
    auto allStamped = [&] {
        TThreadList<qint32>::Guard g(sched.List());
        return std::all_of(sched.Slots().begin(), sched.Slots().end(),
                           [](const auto &kv) { return kv.second.Last != TClock::time_point{}; });
    };
    ASSERT_TRUE(zeltest::waitFor(allStamped, 60000));
    std::vector<TClock::time_point> due;
    {
        TThreadList<qint32>::Guard g(sched.List());
        for (const auto &[idx, slot] : sched.Slots()) {
            EXPECT_FALSE(slot.Newcomer) << "slot " << idx;
            // Never at the interval or before it, and less than one interval later.
            EXPECT_GT(slot.Due - slot.Last, std::chrono::milliseconds(IntervalMs)) << "slot " << idx;
            EXPECT_LT(slot.Due - slot.Last, std::chrono::milliseconds(2 * IntervalMs)) << "slot " << idx;
            due.push_back(slot.Due);
        }
    }
    for (qint32 i = 0; i < N; ++i)
        EXPECT_EQ(count[size_t(i)].load(), 1) << "client " << i;
    t.Stop();
    // However the first messages were bunched, no tenth of the interval holds much more than a
    // tenth of the clients' next messages (one burst would put all of them in one).
    std::sort(due.begin(), due.end());
    size_t most = 0;
    for (size_t a = 0, b = 0; b < due.size(); ++b) {
        while (due[b] - due[a] >= std::chrono::milliseconds(IntervalMs / 10))
            ++a;
        most = std::max(most, b - a + 1);
    }
    EXPECT_LE(most, size_t(N / 10 + N / TAytThread::MaxPerPass + 2));
}

TEST_F(RackThreads, KeepAliveSlotsSwitchedOnTogetherKeepSendingAndNeverAtAPassPace)
{
    // 300 clients at 50 ms and one at 20 ms beside them, all switched on together: every client
    // goes on sending, and no client's messages follow each other at a pass's pace.
    using TClock = std::chrono::steady_clock;
    constexpr qint32 N = 301;
    QMutex mutex;
    std::vector<std::vector<TClock::time_point>> stamps(N);
    TThreadList<qint32> list;
    TAytSchedule sched(list);
    TAytThread t(
        sched, [](qint32) { return true; },
        [&](qint32 s, const QString &, bool) {
            const TClock::time_point now = TClock::now();
            QMutexLocker l(&mutex);
            stamps[size_t(s)].push_back(now);
        });
    TAytSchedule::TSlot s;
    s.Act = true;
    s.Interval = 50;
    s.HasMsg = true;
    s.Msg = QStringLiteral("68656C6C6F0A");
    for (qint32 i = 0; i < N; ++i) {
        s.Interval = i == N - 1 ? 20 : 50;
        sched.Put(i, s);
    }
    t.Start();
    ASSERT_TRUE(zeltest::waitFor(
        [&] {
            QMutexLocker l(&mutex);
            return std::all_of(stamps.begin(), stamps.end(), [](const auto &v) { return v.size() >= 6; });
        },
        120000));
    t.Stop();
    QMutexLocker l(&mutex);
    // The sink's stamps come a little after the thread's own clock, so half the interval is the
    // bound checked here (a pass's pace is far below it).
    for (qint32 i = 0; i < N; ++i)
        for (size_t k = 1; k < stamps[size_t(i)].size(); ++k)
            ASSERT_GT(stamps[size_t(i)][k] - stamps[size_t(i)][k - 1], std::chrono::milliseconds(i == N - 1 ? 10 : 25))
                << "client " << i << " message " << k;
}

TEST_F(RackThreads, RealClientGetsHexBytesAndAFreedSlotIsNeverSentThrough)
{
    TPeer peer(true);
    TMsgSink wnd;
    TZelRack rack(0, 0);
    rack.SetName(QStringLiteral("R1"));
    auto slot = std::make_unique<TRackClientListEntry>();
    slot->Index = 501;
    slot->Rack = &rack;
    slot->Client = std::make_unique<TZelRackClient>(0, wnd.Handle(), 501, &rack);
    slot->Client->SetProtocol(protUdp);
    slot->Client->SetDestIpPort(peer.Port());
    slot->Client->Connect();
    ASSERT_TRUE(slot->Client->Connected());
    RackClients().Register(501, slot->Client.get());
    TThreadList<TRackInOutMsg> queue;
    TSendigThread t(queue);
    t.Start();
    queue.Add({QStringLiteral("0a0B"), false, -1, 501});
    EXPECT_EQ(peer.Recv(2), QByteArray("\x0a\x0b", 2));
    // The keep-alive thread and the sending thread keep sending while the slot is freed.
    TThreadList<qint32> list;
    TAytSchedule sched(list);
    TAytThread ayt(sched);
    TAytSchedule::TSlot s;
    s.Act = true;
    s.Interval = 1;
    s.HasMsg = true;
    s.Msg = QStringLiteral("41");
    sched.Put(501, s);
    ayt.Start();
    for (int i = 0; i < 200; ++i)
        queue.Add({QStringLiteral("42"), false, -1, 501});
    ASSERT_FALSE(peer.Recv(4).isEmpty());
    slot.reset(); // unregisters first, then frees the client
    EXPECT_FALSE(RackClients().With(501, [](TZelRackClient &) {}));
    for (int i = 0; i < 50; ++i)
        queue.Add({QStringLiteral("43"), false, -1, 501});
    EXPECT_TRUE(zeltest::waitFor([&] { return TThreadList<TRackInOutMsg>::Guard(queue)->isEmpty(); }));
    ayt.Stop();
    t.Stop();
}

TEST_F(RackThreads, KeepAliveActivityNoticesReachTheClientsOnTheGuiThreadAndSkipFreedOnes)
{
    // The keep-alive thread gathers its pass's activity notices and hands them to the GUI
    // thread in one queued call: every client hears of its sends there, and a client freed
    // before the call ran is left out.
    constexpr qint32 N = 20;
    TPeer peer(true);
    TMsgSink wnd;
    TZelRack rack(0, 0);
    rack.SetName(QStringLiteral("R1"));
    std::vector<std::unique_ptr<TRackClientListEntry>> entries;
    QList<qint32> notified;
    bool elsewhere = false;
    TThreadList<qint32> list;
    TAytSchedule sched(list);
    TAytThread ayt(sched);
    TAytSchedule::TSlot s;
    s.Act = true;
    s.Interval = 20;
    s.HasMsg = true;
    s.Msg = QStringLiteral("41");
    for (qint32 i = 0; i < N; ++i) {
        auto slot = std::make_unique<TRackClientListEntry>();
        slot->Index = 700 + i;
        slot->Rack = &rack;
        slot->Client = std::make_unique<TZelRackClient>(i, wnd.Handle(), 700 + i, &rack);
        slot->Client->SetProtocol(protUdp);
        slot->Client->SetDestIpPort(peer.Port());
        slot->Client->OnData = [&](TZelRackClient *c, qint32 idx) {
            // Only this (the GUI) thread touches the list.
            if (QThread::currentThread() != QCoreApplication::instance()->thread()) {
                elsewhere = true;
                return;
            }
            notified.append(idx);
            c->ActivityShown();
        };
        slot->Client->Connect();
        ASSERT_TRUE(slot->Client->Connected());
        RackClients().Register(700 + i, slot->Client.get());
        sched.Put(700 + i, s);
        entries.push_back(std::move(slot));
    }
    ayt.Start();
    ASSERT_TRUE(zeltest::waitFor([&] {
        for (qint32 i = 0; i < N; ++i)
            if (notified.count(700 + i) < 2)
                return false;
        return true;
    }));
    EXPECT_FALSE(elsewhere);
    // Freed while notices of theirs may be on their way: none reaches them.
    for (qint32 i = 0; i < N / 2; ++i) {
        sched.Remove(700 + i);
        entries[size_t(i)].reset();
    }
    notified.clear();
    ASSERT_TRUE(zeltest::waitFor([&] { return notified.count(700 + N - 1) >= 3; }));
    ayt.Stop();
    for (qint32 i = 0; i < N / 2; ++i)
        EXPECT_EQ(notified.count(700 + i), 0) << "client " << i;
}

TEST_F(RackThreads, SendTheConnectionRefusesIsLoggedAndNotCountedAsSent)
{
    // A send the connection layer refuses (no room under its bound) gets its error line and is
    // not counted; the next one that fits is counted.
    for (const bool udp : {false, true}) {
        SCOPED_TRACE(udp ? "UDP client" : "TCP client");
        TPeer peer(udp);
        if (!udp)
            ASSERT_TRUE(peer.Listen()); // accepts, never reads
        TMsgSink wnd;
        TZelRack rack(0, 0);
        rack.SetName(QStringLiteral("R1"));
        TZelRackClient c(0, wnd.Handle(), 801, &rack);
        c.SetProtocol(udp ? protUdp : protTcp);
        c.SetDestIpPort(peer.Port());
        c.Connect();
        ASSERT_TRUE(zeltest::waitFor([&] { return c.Connected(); }));
        ASSERT_NE(c.Connection(), nullptr);
        c.Connection()->SendQueueLimit = 16;
        m_log.Take().clear();
        c.SendBytes(QByteArray(100, 'x'));
        ASSERT_TRUE(m_log.WaitFor(QStringLiteral("send: [100] not sent - send queue full")));
        EXPECT_EQ(c.SendData(), 0);
        c.SendBytes(QByteArray(10, 'y'));
        EXPECT_EQ(c.SendData(), 10);
        if (udp)
            EXPECT_EQ(peer.Recv(10), QByteArray(10, 'y'));
        EXPECT_EQ(m_log.CountOf(QStringLiteral("not sent")), 1);
        c.Disconnect();
    }
}
