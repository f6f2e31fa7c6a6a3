// The ping frame's cycle in process with stand-in passes (they answer when the test opens a
// gate): the thread limit and the refills, "Stop" with running and waiting entries, a group
// due again during a run, finished passes collected by the end, the statistics of the run's
// groups only, the Nagios records, the watchdog, the refusals, the report and the two views.
#include "toolbox/fr_ping.h"
#include "toolbox/pingrun.h"
#include "toolbox/main.h"
#include "toolbox/pingworker.h"
#include "toolbox/tbsettings.h"
#include "toolbox/tbstartup.h"

#include "controls/BevelLabel.h"
#include "core/datadefs_log.h"
#include "tests/common/testutil.h"

#include <QDir>
#include <QRegularExpression>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <gtest/gtest.h>

#include <atomic>
#include <unistd.h>

using namespace zeltoolbox;

namespace {

// Shared by the test thread and the worker threads, hence atomic. While it is false, passes hang
// in Execute and keep their thread slots; setting it to true releases them together, which lets a
// test fix the moment when a batch finishes.
std::atomic<bool> g_gate{false};

// A pass that waits for the gate (or a stop request), then reports every request answered.
class TStandInPass : public TPingThread {
public:
    using TPingThread::TPingThread;

protected:
    // The result is filled in the same way after a stop request as after the gate opens. A stopped
    // pass therefore ends with 1/1 in its own FResult, and the tests can tell whether that result
    // was carried over to the entry.
    void Execute() override
    {
        // The Terminated() check lets a stopped pass end while the gate is still closed. Without
        // it the wait for LiveCount() == 0 in the "Stop" test, which leaves the gate closed, would
        // run out.
        while (!g_gate.load() && !Terminated())
            TThread::Sleep(2);
        FResult.successCount = FResult.pingCount = 1;
        FResult.pingTime = 1;
        FResult.icmpError = 0;
        FResult.ttl = 64;
        FResult.lastPingOk = NowDateTime();
        FResult.bFinished = true;
    }
};

// Draining empties the queue, so each call returns just the lines logged since the call before.
// Tests use that to throw away earlier lines before the step they check.
QStringList takeLines()
{
    QStringList out;
    for (const TLogListEntry &e : TakeLogEntries())
        out << e.Text;
    return out;
}

// Fixture with a real ping frame over its own lists, but with workers and refusal messages
// replaced through the frame's hooks. The tests call the timer handlers by hand, so ticks happen
// where the test puts them and not when a timer fires.
class ToolboxCycle : public ::testing::Test {
protected:
    void SetUp() override
    {
        ResetSettings(QString());
        AppClosing = false; // an earlier window test of this process may have closed it
        g_gate.store(false);
        frame = new TPing_Frame(lists, nullptr);
        frame->RootUser = true;
        frame->Run->MakeWorker = [this](PPingListEntry E, const TPingResult &R) {
            ++made;
            return new TStandInPass(R, E->iTimeout, E->iCount, E->iTtl, E->IpPing);
        };
        frame->ShowRefusal = [this](const QString &t) { refusals << t; };
        // Drops what was logged before the test body, so that line counts and exact comparisons
        // cover the test's own actions.
        takeLines();
    }
    // The order matters: end the run, open the gate, wait until no pass is alive, and just then
    // delete the frame and the groups. The wait is an EXPECT, so the cleanup goes on even if it
    // times out.
    void TearDown() override
    {
        frame->StopPing(false);
        g_gate.store(true);
        EXPECT_TRUE(zeltest::waitFor([] { return TPingThread::LiveCount() == 0; }, 30000));
        delete frame;
        // The loop ends because ReleaseGroupEntry takes the group out of the list it is given;
        // first() is a different group on each turn.
        while (!lists.GroupList.isEmpty())
            ReleaseGroupEntry(lists.GroupList.first(), &lists.GroupList, 0);
        lists.NagiosQueue.FreeAll([](PNagiosResultEntry e) { delete e; });
        // Cleared without deleting anything, because the groups themselves were released in the
        // loop above.
        lists.ActionGroupList.clear();
    }
    // Builds a group with ICMP-only entries and appends it to the lists, which own it until
    // TearDown; the returned pointer is borrowed. Call it before BuildTree, since the tests look
    // up rows by the order in which groups were added.
    PGroupListEntry addGroup(const QString &name, int entries, bool autoPing = false)
    {
        auto *g = new TGroupListEntry;
        InitGroupEntry(g, lists.GroupList.size());
        g->sName = name;
        g->bAuto = autoPing;
        g->bSeconds = true;
        // With an interval of zero an automatic group is due at every tick. Tests that want a
        // group to stay out of a run raise the interval and set lastAutoPing to now.
        g->iInterval = 0;
        lists.GroupList.append(g);
        for (int i = 0; i < entries; ++i) {
            auto *e = new TPingListEntry;
            InitPingListEntry(g, e);
            e->ipAddr =
                StrToIp(QStringLiteral("10.%1.%2.%3").arg(lists.GroupList.size()).arg(i / 250).arg(i % 250 + 1));
            e->bActive = true;
            e->bActivePing = true;
            // Leaves the IP check off, which is why the Nagios test expects IpState to be nsUnk
            // while PingState is nsOK.
            e->IpPing.bActiveIp = false;
            // The key is computed from the entry, so the address and flags are filled in before
            // this call.
            g->PingEntries->Add(EntryKey(*e), e);
        }
        return g;
    }
    // Returns a copy of the pointers in the group's order. The entries still belong to the group,
    // so the list must not outlive it.
    QList<PPingListEntry> entries(PGroupListEntry g)
    {
        QList<PPingListEntry> l;
        for (qsizetype i = 0; i < g->PingEntries->Count(); ++i)
            l << g->PingEntries->Entry(i);
        return l;
    }
    // Counts passes that have ended but are not collected yet: once a tick or a stop has taken the
    // result, PingThread is null and the entry no longer counts. The guard holds the job list's
    // lock for the whole loop.
    int finishedPasses()
    {
        int n = 0;
        TThreadList<PPingListEntry>::Guard g(lists.PingJobList);
        for (PPingListEntry e : *g)
            n += e->PingThread && e->PingThread->Finished() ? 1 : 0;
        return n;
    }
    // Counts entries that hold a thread, including finished ones waiting for collection. Waiting
    // entries have a null PingThread, so this is the number to compare with the thread limit. When
    // it equals finishedPasses(), the whole batch is ready for one tick.
    int running()
    {
        int n = 0;
        TThreadList<PPingListEntry>::Guard g(lists.PingJobList);
        for (PPingListEntry e : *g)
            n += e->PingThread ? 1 : 0;
        return n;
    }
    // Usable after BuildTree; index i follows the order of the addGroup calls, counting from 0.
    TPingTreeItem *groupRow(int i) { return TPing_Frame::Row(frame->TopRow()->child(i)); }

    TToolboxLists lists;
    TPing_Frame *frame = nullptr;
    std::atomic<int> made{0};
    QStringList refusals;
};

TEST_F(ToolboxCycle, ThreadLimitAndRefills)
{
    PGroupListEntry g = addGroup(QStringLiteral("big"), 120);
    frame->BuildTree();
    TbSettings.IniPingThreads = 50;
    frame->Start_TBClick();
    // The limit lets 50 of the 120 entries start. The other 70 are in the job list without a
    // thread, so the list already counts 120.
    EXPECT_EQ(made.load(), 50);
    EXPECT_EQ(lists.PingJobList.Count(), 120);
    g_gate.store(true);
    // Passes created after each tick and refill: 50 + 50 = 100, then the last 20 make 120, and the
    // third round finds nothing left to start and stays at 120.
    const int expected[] = {100, 120, 120};
    for (int step : expected) {
        ASSERT_TRUE(zeltest::waitFor([&] { return finishedPasses() == running(); }, 30000));
        // The tick has to come before the refill: it collects the finished passes and so frees
        // their slots. Refilling first would find all 50 slots still taken.
        frame->Result_TimerTimer();
        frame->RefillThreads();
        EXPECT_EQ(made.load(), step);
        EXPECT_LE(running(), 50);
    }
    ASSERT_TRUE(zeltest::waitFor([&] { return finishedPasses() == running(); }, 30000));
    frame->Result_TimerTimer();
    EXPECT_EQ(frame->Run->RunPending, 0);
    frame->StopPing(true);
    EXPECT_EQ(lists.PingJobList.Count(), 0);
    const QStringList lines = takeLines();
    // 70 is what is left of 120 after the first 50 passes are collected; the count reaches 0 after
    // the last batch.
    EXPECT_TRUE(lines.contains(QStringLiteral("ping : thread_count=70")));
    EXPECT_TRUE(lines.contains(QStringLiteral("ping : thread_count=0")));
    EXPECT_EQ(lines.filter(QStringLiteral("ICMP-ping : ")).size(), 120);
    EXPECT_TRUE(lines.contains(QStringLiteral("ICMP-ping : 10.1.0.1 result=1/1/0")));
    for (PPingListEntry e : entries(g)) {
        EXPECT_EQ(e->PingResult.successCount, 1);
        EXPECT_EQ(e->PingThread, nullptr);
    }
    // Without a limit every entry starts at once.
    TbSettings.IniPingThreads = 0;
    // The counter is cumulative over the test, so it is reset to count the second run alone. The
    // gate is closed again to keep all 120 passes alive while they are counted.
    made = 0;
    g_gate.store(false);
    frame->Start_TBClick();
    EXPECT_EQ(made.load(), 120);
}

TEST_F(ToolboxCycle, StopWithRunningAndWaitingEntries)
{
    PGroupListEntry g = addGroup(QStringLiteral("big"), 120);
    frame->BuildTree();
    TbSettings.IniPingThreads = 50;
    frame->Start_TBClick();
    // The gate stays closed, so at this point 50 passes hang and 70 entries wait, which are the
    // two cases "Stop" has to handle.
    ASSERT_EQ(running(), 50);
    frame->Stop_TBClick();
    const QStringList lines = takeLines();
    // One kill line for each entry that had a thread; the 70 waiting entries have nothing to kill
    // and log none.
    EXPECT_EQ(lines.filter(QStringLiteral(" - kill ping-thread")).size(), 50);
    EXPECT_EQ(lists.PingJobList.Count(), 0);
    EXPECT_EQ(frame->Run->RunPending, 0);
    for (PPingListEntry e : entries(g)) {
        // Running and waiting entries end in the same state: marked finished, without a thread and
        // with no success. The 1/1 that a stopped pass writes into its own result must not show up
        // here.
        EXPECT_TRUE(e->PingResult.bFinished);
        EXPECT_EQ(e->PingThread, nullptr);
        EXPECT_EQ(e->PingResult.successCount, 0);
    }
    // The abandoned passes end on their own and free themselves.
    EXPECT_TRUE(zeltest::waitFor([] { return TPingThread::LiveCount() == 0; }, 30000));
}

TEST_F(ToolboxCycle, GroupDueAgainDuringARunIsQueuedOnce)
{
    PGroupListEntry a = addGroup(QStringLiteral("a"), 3, true);
    PGroupListEntry b = addGroup(QStringLiteral("b"), 2, true);
    for (PGroupListEntry g : {a, b}) {
        // With these two fields set the groups are registered in ActionGroupList when they start,
        // which the size checks below rely on.
        g->DataProcessor.ActProcAct = true;
        g->DataProcessor.ActPreProcIdx = 1;
    }
    frame->BuildTree();
    frame->AutoPing_TB->setChecked(true);
    frame->SetAutoPing(true);
    frame->Auto_TimerTimer();
    EXPECT_EQ(made.load(), 5);
    EXPECT_EQ(lists.ActionGroupList.size(), 2); // two groups due in one tick: both registered
    frame->Auto_TimerTimer();                   // due again (interval 0) while running: not idle
    EXPECT_EQ(made.load(), 5);
    EXPECT_EQ(lists.PingJobList.Count(), 5);
    g_gate.store(true);
    // All five passes have ended, but no tick has collected them yet, so the next steps can
    // separate "pass done" from "run ended".
    ASSERT_TRUE(zeltest::waitFor([&] { return finishedPasses() == 5; }, 30000));
    frame->Result_TimerTimer();
    frame->Auto_TimerTimer(); // done but the run has not ended: the group waits
    EXPECT_EQ(made.load(), 5);
    EXPECT_EQ(lists.PingJobList.Count(), 5);
    frame->StopPing(true);
    EXPECT_EQ(lists.ActionGroupList.size(), 2); // kept for the steps after the run
    for (PPingListEntry e : entries(a)) {
        // Each entry took part in one run and is counted once, although its group came due on
        // three ticks.
        EXPECT_EQ(e->Statistics.iPingTotal, 1);
        EXPECT_EQ(e->Statistics.iPingOkTotal, 1);
    }
    frame->Auto_TimerTimer(); // a new run
    EXPECT_EQ(made.load(), 10);
    // The group's own total goes up once per run, not per entry: it is 2 after the second start,
    // although the group has three entries.
    EXPECT_EQ(a->Statistics.iPingTotal, 2);
}

// "thrd : <address>" is logged once for each pass that starts, with the entry's own address
// text: a group that joins a running run logs only its own entries.
TEST_F(ToolboxCycle, StartLinesOnlyForPassesThatStart)
{
    PGroupListEntry a = addGroup(QStringLiteral("a"), 2);
    PGroupListEntry b = addGroup(QStringLiteral("b"), 1);
    // The address type decides which field supplies the logged text: sIp6 for ipt6 and sUri for
    // iptUri. These entries still hold the numeric address from addGroup, which must not appear in
    // their lines.
    PPingListEntry v6 = entries(a).last();
    v6->IpAddrType = ipt6;
    v6->sIp6 = QStringLiteral("fd00::5");
    PPingListEntry uri = entries(b).first();
    uri->IpAddrType = iptUri;
    uri->sUri = QStringLiteral("printer.example");
    frame->BuildTree();
    frame->StartNodePing(groupRow(0), false);
    ASSERT_EQ(made.load(), 2);
    frame->StartNodePing(groupRow(1), false); // joins the run while a's passes still run
    ASSERT_EQ(made.load(), 3);
    // Both starts are covered by one drain, so a line logged again when group b joins would show
    // up as an extra element. Sorting makes the comparison independent of the order in which the
    // passes started.
    QStringList starts = takeLines().filter(QRegularExpression(QStringLiteral("^thrd : ")));
    starts.sort();
    EXPECT_EQ(starts, (QStringList{QStringLiteral("thrd : 10.1.0.1"), QStringLiteral("thrd : fd00::5"),
                                   QStringLiteral("thrd : printer.example")}));
}

TEST_F(ToolboxCycle, StopCollectsAFinishedPass)
{
    PGroupListEntry g = addGroup(QStringLiteral("one"), 1);
    frame->BuildTree();
    // The gate is open before the start, so the pass finishes by itself. No tick is called
    // afterwards, which leaves the result uncollected when StopPing runs.
    g_gate.store(true);
    frame->Start_TBClick();
    ASSERT_TRUE(zeltest::waitFor([&] { return finishedPasses() == 1; }, 30000));
    frame->StopPing(true);
    PPingListEntry e = entries(g).first();
    EXPECT_EQ(e->PingThread, nullptr);
    // A success count of 1 shows that the stop took over the finished result. A pass stopped in
    // mid-run leaves 0 instead, as the "Stop" test checks.
    EXPECT_EQ(e->PingResult.successCount, 1);
    // Level 3 is what a fully answered ping gives; the row must be updated by the stop as well,
    // not just by a tick.
    EXPECT_EQ(TPing_Frame::Row(groupRow(0)->child(0))->Data.IcmpLevel, 3);
    EXPECT_TRUE(takeLines().contains(QStringLiteral("ICMP-ping : 10.1.0.1 result=1/1/0")));
}

TEST_F(ToolboxCycle, OnlyTheRunsGroupsCountAFailedRun)
{
    PGroupListEntry a = addGroup(QStringLiteral("a"), 1, true);
    PGroupListEntry b = addGroup(QStringLiteral("b"), 1, true);
    // A long interval that has just begun keeps b from being due, so the automatic tick below
    // starts a alone.
    b->iInterval = 1000;
    b->lastAutoPing = NowDateTime();
    frame->BuildTree();
    // b's entry shows an error from an earlier run.
    TPing_Frame::Row(groupRow(1)->child(0))->Data.IcmpLevel = 1;
    frame->AutoPing_TB->setChecked(true);
    frame->SetAutoPing(true);
    frame->Stop_TBClick(); // nothing running: an empty end counts nothing
    frame->Auto_TimerTimer();
    // One queued entry proves that b stayed out of the run; without this the error counts below
    // would say nothing.
    ASSERT_EQ(lists.PingJobList.Count(), 1);
    frame->Stop_TBClick(); // a's entry did not answer
    EXPECT_EQ(a->Statistics.iErrorTotal, 1);
    // Group b must stay at 0 although its row still shows level 1: errors are counted over the
    // groups of the run, not over every row in the tree.
    EXPECT_EQ(b->Statistics.iErrorTotal, 0);
}

// Covers both ways to monitor: a flag on the group gives one record for the whole group, a flag on
// an entry gives one record for that entry. Group a adds 1 and group b adds 2, so three records
// are expected from four pings.
TEST_F(ToolboxCycle, NagiosRecordsOfAnAutomaticRunOnly)
{
    TbSettings.Nagios_Act = true;
    PGroupListEntry a = addGroup(QString(), 2, true);
    a->bMonitor = true;
    PGroupListEntry b = addGroup(QStringLiteral("b"), 2, true);
    for (PPingListEntry e : entries(b))
        e->bMonitor = true;
    entries(b).first()->sDescr = QStringLiteral("printer");
    frame->BuildTree();
    g_gate.store(true);
    frame->AutoPing_TB->setChecked(true);
    frame->SetAutoPing(true);
    frame->Auto_TimerTimer();
    ASSERT_TRUE(zeltest::waitFor([&] { return finishedPasses() == 4; }, 30000));
    frame->Result_TimerTimer();
    frame->StopPing(true);
    {
        // The block limits how long the queue stays locked; the second run and the Count() call
        // below use the same queue.
        TThreadList<PNagiosResultEntry>::Guard q(lists.NagiosQueue);
        ASSERT_EQ(q->size(), 3);
        EXPECT_EQ(q->at(0)->sHost, QStringLiteral("group_0.0.0.0"));
        // A group record stands for several entries and so points to none of them.
        EXPECT_EQ(q->at(0)->pPingEntry, nullptr);
        EXPECT_EQ(q->at(1)->sHost, QStringLiteral("printer"));
        EXPECT_EQ(q->at(1)->PingState, nsOK);
        EXPECT_EQ(q->at(1)->IpState, nsUnk);
        // This entry has no description, so its address serves as the host name; the first entry
        // of b is reported by its description "printer".
        EXPECT_EQ(q->at(2)->sHost, QStringLiteral("10.2.0.2"));
        EXPECT_EQ(q->at(2)->iSent, 1);
    }
    frame->SetAutoPing(false);
    frame->Start_TBClick(); // manual: none
    ASSERT_TRUE(zeltest::waitFor([&] { return finishedPasses() == 4; }, 30000));
    frame->StopPing(true);
    // Zero also means that the three records of the automatic run are gone by now, not just that
    // the manual run added none.
    EXPECT_EQ(lists.NagiosQueue.Count(), 0);
}

TEST_F(ToolboxCycle, WatchdogGivesUpByTheEntrysOwnLimit)
{
    PGroupListEntry g = addGroup(QStringLiteral("w"), 2);
    QList<PPingListEntry> es = entries(g);
    // Gives the second entry a much longer allowance, 5 x 9000 = 45000 ms, so that one skew value
    // can be past the limit of the first entry and within that of the second.
    es[1]->iCount = 5;
    es[1]->iTimeout = 9000;
    frame->BuildTree();
    frame->Start_TBClick();
    // The skew makes the passes look older without waiting. 29000 stays below the 30000 ms
    // minimum, so the first check kills nothing; 31500 is beyond it and the first entry is given
    // up.
    frame->Run->WatchdogSkewMs = 29000;
    frame->ThrdCheck_TimerTimer();
    frame->Run->WatchdogSkewMs = 31500;
    frame->ThrdCheck_TimerTimer();
    const QStringList lines = takeLines();
    // The lines of both checks are read together: the first check ends with 0 threads killed, the
    // second with 1.
    EXPECT_TRUE(lines.contains(QStringLiteral("start thread-check (2 threads)")));
    EXPECT_TRUE(lines.contains(QStringLiteral("stop thread-check (0 threads killed)")));
    EXPECT_TRUE(lines.contains(QStringLiteral("10.1.0.1 - ping-thread timeout")));
    EXPECT_TRUE(lines.contains(QStringLiteral("10.1.0.1 - kill ping-thread")));
    EXPECT_TRUE(lines.contains(QStringLiteral("stop thread-check (1 threads killed)")));
    EXPECT_FALSE(lines.contains(QStringLiteral("10.1.0.2 - ping-thread timeout"))); // 5 x 9000 ms allowed
    EXPECT_TRUE(es[0]->PingResult.bFinished);
    EXPECT_EQ(es[0]->PingThread, nullptr);
    EXPECT_NE(es[1]->PingThread, nullptr);

    TPingListEntry e;
    InitPingListEntry(nullptr, &e);
    e.bActivePing = true;
    e.iCount = 1;
    e.iTimeout = 2000;
    // One request of 2000 ms would need far less, so the result is the lower limit of 30000 ms.
    EXPECT_EQ(TPing_Frame::PassLimitMs(e), 30000);
    e.iCount = 100;
    e.iTimeout = 9000;
    // Each request is allowed its timeout plus 500 ms: 100 x 9500 = 950000 ms, well above the
    // minimum.
    EXPECT_GE(TPing_Frame::PassLimitMs(e), 100 * 9500);
    e.iCount = 1;
    e.IpPing.bActiveIp = true;
    e.IpPing.ipProtocol = protUdp;
    e.IpPing.iTimeoutIp = 9000;
    e.IpPing.bDataEval = true;
    e.IpPing.iDataTimeOut = 9000;
    EXPECT_GE(TPing_Frame::PassLimitMs(e), 2000 + 500 + 9000 + 9000);
    // After the run the timer ticks without a line.
    frame->StopPing(true);
    takeLines();
    frame->ThrdCheck_TimerTimer();
    EXPECT_TRUE(takeLines().isEmpty());
}

TEST_F(ToolboxCycle, RefusalsAndEmptyStarts)
{
    addGroup(QStringLiteral("r"), 1);
    frame->BuildTree();
    frame->Start_TBClick();
    frame->Start_TBClick();
    // Comparing the whole list shows that the first start was accepted and just the second one
    // refused.
    EXPECT_EQ(refusals, QStringList{QStringLiteral("ERROR : Last operation is still running!")});
    // The run has to end first; otherwise the next start could be refused as still running before
    // the root check is seen.
    frame->StopPing(true);
    frame->RootUser = false;
    frame->Start_TBClick();
    EXPECT_EQ(refusals.last(), QStringLiteral("ERROR : PING requires root privileges!"));
    frame->RootUser = true;
    frame->Ping_VST->setCurrentItem(nullptr);
    frame->Ping_TBClick(); // no focused row: nothing queued
    EXPECT_EQ(lists.PingJobList.Count(), 0);
}

TEST_F(ToolboxCycle, ReportLinesAndViews)
{
    PGroupListEntry g = addGroup(QStringLiteral("office"), 4);
    QList<PPingListEntry> es = entries(g);
    // s and p are the successful and the sent pings, descr and res the description and the
    // resolved name, ok the time of the last answer, where 0 stands for none. The rows cover the
    // four outcomes: 0/0 gives n/a, 0/4 error, 4/4 ok and 2/4 warn.
    struct Case {
        int s, p;
        const char *descr, *res;
        TDateTime ok;
    } cases[] = {
        {0, 0, "", "", 0},
        {0, 4, "printer", "", 0},
        {4, 4, "", "host.lan", 46372.5},
        {2, 4, "", "", 46372.0},
    };
    for (int i = 0; i < 4; ++i) {
        es[i]->PingResult.successCount = cases[i].s;
        es[i]->PingResult.pingCount = cases[i].p;
        es[i]->sDescr = QString::fromLatin1(cases[i].descr);
        es[i]->resname = QString::fromLatin1(cases[i].res);
        es[i]->Statistics.statLastPingOk = cases[i].ok;
    }
    frame->BuildTree();
    // The current row is a single entry, yet the report is expected to cover its whole group.
    frame->Ping_VST->setCurrentItem(TPing_Frame::Row(groupRow(0)->child(2)));
    takeLines();
    frame->Report_TBClick();
    const QStringList lines = takeLines();
    // One heading, one group line and four entry lines. It is an ASSERT because the checks below
    // index into the list.
    ASSERT_EQ(lines.size(), 6);
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("====== REPORT : ")));
    EXPECT_TRUE(lines[0].endsWith(QStringLiteral(" ======")));
    EXPECT_EQ(lines[1], QStringLiteral("group : office"));
    EXPECT_EQ(lines[2], QStringLiteral("IP: 10.1.0.1 - lastOK: n/a - result: 0/0 - n/a"));
    EXPECT_EQ(lines[3], QStringLiteral("IP: 10.1.0.2 - name: printer - lastOK: n/a - result: 0/4 - error"));
    // The expected time goes through DateTimeText as well, so the test does not depend on the date
    // format. The name is the resolved one here because this entry has no description.
    EXPECT_EQ(lines[4], QStringLiteral("IP: 10.1.0.3 - name: host.lan - lastOK: ") + DateTimeText(46372.5) +
                            QStringLiteral(" - result: 4/4 - ok"));
    EXPECT_EQ(lines[5], QStringLiteral("IP: 10.1.0.4 - lastOK: ") + DateTimeText(46372.0) +
                            QStringLiteral(" - result: 2/4 - warn"));
    frame->Ping_VST->setCurrentItem(nullptr);
    // Without a current row there is no group to report, and not even the heading is logged.
    frame->Report_TBClick();
    EXPECT_TRUE(takeLines().isEmpty());

    // Views: levels 1 / 3 / 2 / 1-in-DP2.
    const qint32 icmp[] = {1, 3, 2, 3}, dp2[] = {-1, -1, -1, 1};
    // Sets the levels on the rows directly, so the views are tested without a run. Row 3 is the
    // mixed case: its ICMP level is 3, but its Dp2Level is 1.
    for (int i = 0; i < 4; ++i) {
        TPingTreeItem *r = TPing_Frame::Row(groupRow(0)->child(i));
        r->Data.IcmpLevel = icmp[i];
        r->Data.IpLevel = -1;
        r->Data.Dp2Level = dp2[i];
    }
    // One flag per entry row in tree order; true means the current view leaves the row out.
    auto hidden = [&] {
        QList<bool> h;
        for (int i = 0; i < 4; ++i)
            h << groupRow(0)->child(i)->isHidden();
        return h;
    };
    // Focuses the row with ICMP level 3, which the failure view hides, to check where the focus
    // goes.
    frame->Ping_VST->setCurrentItem(groupRow(0)->child(1));
    frame->Fail_TB->click();
    // Level 1 in either check counts as a failure, so rows 0 and 3 stay visible. The level 2 of
    // row 2 does not count.
    EXPECT_EQ(hidden(), (QList<bool>{false, true, true, false}));
    EXPECT_EQ(frame->Ping_VST->currentItem(), frame->TopRow()); // the focused row went out of view
    frame->Success_TB->click();                                 // releases Fail_TB
    EXPECT_FALSE(frame->Fail_TB->isChecked());
    // The success view is the exact opposite: row 2 with level 2 is shown, and row 3 is hidden
    // because of its Dp2Level despite a good ICMP level.
    EXPECT_EQ(hidden(), (QList<bool>{true, false, false, true}));
    // A second click releases the button; with neither view active every row is visible again.
    frame->Success_TB->click();
    EXPECT_EQ(hidden(), (QList<bool>{false, false, false, false}));
}

} // namespace

namespace {

// "Ping All" in the real main window over a list of loopback entries (raw ICMP: root only).
TEST(ToolboxPingAll, LoopbackEntriesEndToEnd)
{
    // Skipped, not failed, so that an ordinary user can still run the whole test program.
    if (geteuid() != 0)
        GTEST_SKIP() << "raw ICMP sockets need root";
    // The temporary home and runtime directory must be in place before ToolboxStart, so that the
    // program reads the list written below and not the user's own files.
    zeltest::TempHome home;
    zeltest::EnvVar runtime{"XDG_RUNTIME_DIR", home.path().toUtf8()};
    const QString conf = home.path() + QStringLiteral("/Karvento/ZelToolbox/");
    QDir().mkpath(conf);
    QByteArray xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Zelmora_PingList><GroupEntry><sName>lo</sName>"
                     "<PingEntries>";
    // Six IPv4 loopback entries with two requests each. The second one is given a TTL of 2, yet
    // its response column is expected to end in 64 like the others, so that column does not show
    // the configured value.
    for (int i = 1; i <= 6; ++i)
        xml += "<PingEntry><ipAddr>127.0.4." + QByteArray::number(i) +
               "</ipAddr><bActive>1</bActive><bActivePing>1</bActivePing><iCount>2</iCount><iTtl>" +
               (i == 2 ? "2" : "128") + "</iTtl></PingEntry>";
    // The IPv6 entry is selected by its address type and has no iCount element; the default of one
    // request is why 1/1 is expected for it below.
    xml += "<PingEntry><ipAddr>0.0.0.0</ipAddr><IpAddrType>1</IpAddrType><sIp6>::1</sIp6><bActive>1</bActive>"
           "<bActivePing>1</bActivePing></PingEntry>";
    xml += "</PingEntries></GroupEntry></Zelmora_PingList>\n";
    ASSERT_TRUE(zeltest::writeFile(conf + QStringLiteral("ping_0.xml"), xml));
    TZelmora_MainForm *form = ToolboxStart({});
    ASSERT_TRUE(form);
    // ToolboxStart may return before the frame and its tree exist, so the test waits for both
    // before using them.
    ASSERT_TRUE(zeltest::waitFor([&] { return form->Ping_Frame && form->Ping_Frame->TopRow(); }));
    TPing_Frame *f = form->Ping_Frame;
    // From here the program's own timers collect, refill and end the run; no handler is called by
    // hand as in the fixture tests.
    f->Start_TB->click();
    ASSERT_TRUE(
        zeltest::waitFor([&] { return form->Lists.PingJobList.Count() == 0 && !f->Result_Timer->isActive(); }, 60000));
    TPingTreeItem *g = TPing_Frame::Row(f->TopRow()->child(0));
    ASSERT_EQ(g->childCount(), 7);
    for (int i = 0; i < 7; ++i) {
        TPingTreeItem *r = TPing_Frame::Row(g->child(i));
        // The six IPv4 rows read "2/2 [OK]" and the IPv6 row, last in the group, "1/1 [OK]".
        const int n = i < 6 ? 2 : 1;
        EXPECT_EQ(f->Ping_VSTGetText(r, colResult),
                  QString::number(n) + QLatin1Char('/') + QString::number(n) + QStringLiteral(" [OK]"))
            << i;
        EXPECT_TRUE(f->Ping_VSTGetText(r, colResponse).endsWith(QStringLiteral(" / 64"))) << i;
        EXPECT_EQ(r->Data.IcmpLevel, 3) << i;
    }
    EXPECT_EQ(f->Thrd_Label->Caption(), QStringLiteral("0 / 0"));
    // The run's time is counted from its start on the frame's clock.
    EXPECT_GE(f->Run->RunElapsed, 0);
    EXPECT_LE(f->Run->RunElapsed, 60000);
    EXPECT_EQ(f->Time_Label->Caption(), QString::number(f->Run->RunElapsed));
    // Comes last because the checks above still read from the form and its frame.
    ToolboxEnd();
}

} // namespace

namespace {

// A worker's lines wait for the drain while the queue is near its bound: nothing is dropped.
TEST(ToolboxLog, WorkerLinesWaitForTheDrainNearTheBound)
{
    AppClosing = false;
    // Starts from an empty queue, so the fill below reaches exactly the intended level and "fill
    // 0" is the oldest line.
    ClearLogQueue();
    // Stops ten lines short of nine tenths of the bound. With a bound of 1000 it would be 1000 -
    // 100 - 10 = 890 lines, leaving the worker room for ten lines before the mark at 900.
    const qsizetype fill = LogStatusQueueCap - LogStatusQueueCap / 10 - 10;
    for (qsizetype i = 0; i < fill; ++i)
        QueueLog(QStringLiteral("fill ") + QString::number(i), lvInfo);
    constexpr int lines = 15000;
    std::atomic<bool> done{false};
    // Stored after LogMsg returns, so a value that stands still while `done` is false means the
    // worker is held inside LogMsg.
    std::atomic<int> progress{0};
    TFuncThread worker([&](TFuncThread &) {
        for (int i = 0; i < lines; ++i) {
            TZelmora_MainForm::LogMsg(QStringLiteral("worker ") + QString::number(i), lvInfo);
            progress.store(i + 1);
        }
        done.store(true);
    });
    ASSERT_TRUE(worker.Start());
    // Nothing is drained until the worker has stopped at the bound (or, without the wait, has
    // queued everything and pushed lines out).
    ASSERT_TRUE(zeltest::waitFor(
        [&] {
            // Two readings 100 ms apart that agree mean the worker has stopped. Asking for at
            // least 10 keeps a thread that has not got going yet from being taken for a waiting
            // one.
            const int p = progress.load();
            TThread::Sleep(100);
            return done.load() || (p >= 10 && progress.load() == p);
        },
        120000));
    QStringList taken;
    // The log window's part: drain now and then until the worker has queued every line.
    ASSERT_TRUE(zeltest::waitFor(
        [&] {
            TThread::Sleep(20);
            // Each drain makes room, which lets the waiting worker go on. Without it the worker
            // could not finish and `done` would stay false.
            for (const TLogListEntry &e : TakeLogEntries())
                taken << e.Text;
            return done.load();
        },
        120000));
    worker.WaitFor();
    // Picks up lines queued between the last drain and the worker's end; the count below would be
    // short without them.
    for (const TLogListEntry &e : TakeLogEntries())
        taken << e.Text;
    EXPECT_EQ(LogQueueDropped(), 0);
    EXPECT_EQ(taken.filter(QStringLiteral("log lines dropped")).size(), 0);
    // The oldest line would be the first to be pushed out of a full queue, so finding it in front
    // confirms that nothing was lost there.
    EXPECT_EQ(taken.value(0), QStringLiteral("fill 0"));
    EXPECT_EQ(taken.filter(QRegularExpression(QStringLiteral("^worker \\d+$"))).size(), lines);
}

} // namespace
