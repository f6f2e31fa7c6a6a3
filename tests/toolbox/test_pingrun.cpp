// The run control alone, without a ping frame or any window: a run with its thread limit,
// refill, end and statistics, heard through its signals; the Nagios records of an automatic
// run; the automatic cycle's tick; the watchdog; the mails of a run from the levels the hook
// gives. Stand-in passes answer when the test opens a gate.
#include "toolbox/fr_mailaccount.h"
#include "toolbox/main.h"
#include "toolbox/pingrun.h"
#include "toolbox/pingworker.h"
#include "toolbox/tbsettings.h"

#include "tests/common/testutil.h"

#include <QSignalSpy>
#include <QTimer>
#include <gtest/gtest.h>

#include <atomic>

using namespace zeltoolbox;

namespace {

// Holds the passes of this file's tests until one opens it; atomic because the worker threads poll
// it while the test thread writes it.
std::atomic<bool> g_open{false};

// A pass that waits for the gate (or a stop request), then reports every request answered.
class TGatedPass : public TPingThread {
public:
    using TPingThread::TPingThread;

protected:
    void Execute() override
    {
        // Either condition ends the wait, so TearDown can stop passes of a test that did not open
        // the gate.
        while (!g_open.load() && !Terminated())
            TThread::Sleep(2);
        FResult.successCount = FResult.pingCount = 1;
        FResult.pingTime = 1;
        FResult.icmpError = 0;
        FResult.lastPingOk = NowDateTime();
        FResult.bFinished = true;
    }
};

// Fixture for TPingRun by itself. The test plays the part of the frame: it queues entries, calls
// Tick and Refill, and listens to the signals.
class ToolboxRun : public ::testing::Test {
protected:
    void SetUp() override
    {
        ResetSettings(QString());
        g_open.store(false);
        run.MailQueue = &mailQueue;
        run.MakeWorker = [this](PPingListEntry E, const TPingResult &R) {
            ++made;
            return new TGatedPass(R, E->iTimeout, E->iCount, E->iTtl, E->IpPing);
        };
    }
    void TearDown() override
    {
        // Stop ends the passes and EndRun then forgets the run's groups. Both come before the
        // groups are released, so the run keeps no pointer to a deleted group.
        run.Stop();
        run.EndRun();
        g_open.store(true);
        EXPECT_TRUE(zeltest::waitFor([] { return TPingThread::LiveCount() == 0; }, 30000));
        while (!lists.GroupList.isEmpty())
            ReleaseGroupEntry(lists.GroupList.first(), &lists.GroupList, 0);
        lists.NagiosQueue.FreeAll([](PNagiosResultEntry e) { delete e; });
        // Mails are freed through the main form's own function, the Nagios records above with a
        // plain delete; each queue needs its matching way.
        mailQueue.FreeAll([](PSendEmail e) { TZelmora_MainForm::FreeMailQueueEntry(e); });
        FreeAccountList(lists.MailAccountList);
        lists.ActionGroupList.clear();
        // The settings are global and the tests change them, so they are reset for whatever runs
        // next in this process.
        ResetSettings(QString());
    }
    PGroupListEntry addGroup(const QString &name, int entries, bool autoPing)
    {
        auto *g = new TGroupListEntry;
        InitGroupEntry(g, lists.GroupList.size());
        g->sName = name;
        g->bAuto = autoPing;
        g->bSeconds = true;
        g->iInterval = 0;
        lists.GroupList.append(g);
        for (int i = 0; i < entries; ++i) {
            auto *e = new TPingListEntry;
            InitPingListEntry(g, e);
            // List data only: the stand-in passes send nothing.
            e->ipAddr = StrToIp(QStringLiteral("10.9.%1.%2").arg(lists.GroupList.size()).arg(i + 1));
            e->bActive = e->bActivePing = true;
            g->PingEntries->Add(EntryKey(*e), e);
        }
        return g;
    }
    QList<PPingListEntry> entries(PGroupListEntry g)
    {
        QList<PPingListEntry> l;
        for (qsizetype i = 0; i < g->PingEntries->Count(); ++i)
            l << g->PingEntries->Entry(i);
        return l;
    }
    // Waiting entries have no thread and are passed over, so this means "nothing is still
    // working", not "the run is complete". It is also true for an empty job list.
    bool allFinished()
    {
        TThreadList<PPingListEntry>::Guard g(lists.PingJobList);
        for (PPingListEntry e : *g)
            if (e->PingThread && !e->PingThread->Finished())
                return false;
        return true;
    }

    TThreadList<PSendEmail> mailQueue;
    TToolboxLists lists;
    // Declared after `lists`, which it works on, so it is destroyed before them.
    TPingRun run{lists};
    std::atomic<int> made{0};
};

// Three entries with a limit of two need two rounds: two passes start, the first tick collects
// them and leaves one pending, the refill starts the third, and the second tick ends the run.
TEST_F(ToolboxRun, RunWithLimitRefillEndAndStatistics)
{
    TbSettings.IniPingThreads = 2;
    TbSettings.Nagios_Act = true;
    PGroupListEntry g = addGroup(QStringLiteral("a"), 3, true);
    for (PPingListEntry e : entries(g))
        e->bMonitor = true;
    QSignalSpy started(&run, &TPingRun::Started), ended(&run, &TPingRun::Ended), refill(&run, &TPingRun::RefillWanted),
        done(&run, &TPingRun::EntryDone);
    EXPECT_FALSE(run.Start()); // nothing queued
    for (PPingListEntry e : entries(g)) {
        run.Queue(e);
        run.Queue(e); // once per run
    }
    ASSERT_TRUE(run.Start());
    EXPECT_EQ(started.count(), 1);
    EXPECT_EQ(made.load(), 2);
    // The total is 3 although each entry was queued twice and just two passes have started.
    EXPECT_EQ(run.RunTotal, 3);
    EXPECT_TRUE(run.Result_Timer->isActive());
    EXPECT_FALSE(run.IsGroupIdle(g));
    g_open.store(true);
    ASSERT_TRUE(zeltest::waitFor([&] { return allFinished(); }, 30000));
    run.Tick();
    EXPECT_EQ(run.RunPending, 1);
    // The tick merely asks for a refill through the signal; `made` goes up to 3 when Refill is
    // called below.
    EXPECT_EQ(refill.count(), 1);
    run.Refill();
    EXPECT_EQ(made.load(), 3);
    ASSERT_TRUE(zeltest::waitFor([&] { return allFinished(); }, 30000));
    run.Tick();
    EXPECT_EQ(run.RunPending, 0);
    // The end is announced by the tick that collects the last pass, before Stop is called, and the
    // result timer stops with it.
    EXPECT_EQ(ended.count(), 1);
    EXPECT_FALSE(run.Result_Timer->isActive());
    run.Stop();
    // One signal per entry over both rounds; the Stop on a run that is already complete adds none.
    EXPECT_EQ(done.count(), 3);
    EXPECT_EQ(lists.PingJobList.Count(), 0);
    for (PPingListEntry e : entries(g)) {
        EXPECT_EQ(e->PingThread, nullptr);
        EXPECT_EQ(e->Statistics.iPingTotal, 1);
        EXPECT_EQ(e->Statistics.iPingOkTotal, 1);
        EXPECT_NE(e->Statistics.statLastPingOk, 0.0);
    }
    EXPECT_EQ(lists.NagiosQueue.Count(), 3);
    EXPECT_TRUE(run.RunGroups.contains(g)); // kept for the counting after the end
    run.EndRun();
    EXPECT_TRUE(run.RunGroups.isEmpty());
    EXPECT_TRUE(run.IsGroupIdle(g));
}

// Three groups cover the conditions for being due: "due" meets them, "later" is automatic but its
// interval has just begun, and "manual" is not automatic.
TEST_F(ToolboxRun, AutoTickNamesDueIdleGroupsOnly)
{
    PGroupListEntry due = addGroup(QStringLiteral("due"), 1, true);
    PGroupListEntry later = addGroup(QStringLiteral("later"), 1, true);
    later->iInterval = 1000;
    later->lastAutoPing = NowDateTime();
    addGroup(QStringLiteral("manual"), 1, false);
    QSignalSpy dueSpy(&run, &TPingRun::GroupDue);
    EXPECT_FALSE(run.AutoTick(false)); // the cycle switched off
    EXPECT_EQ(dueSpy.count(), 0);
    EXPECT_TRUE(run.AutoTick(true));
    ASSERT_EQ(dueSpy.count(), 1);
    EXPECT_EQ(dueSpy.at(0).at(0).value<PGroupListEntry>(), due);
    // A group with an entry in the run is not idle: not due again.
    run.Queue(entries(due).first());
    run.AutoTick(true);
    EXPECT_EQ(dueSpy.count(), 1);
}

TEST_F(ToolboxRun, WatchdogGivesUpAnOldPass)
{
    PGroupListEntry g = addGroup(QStringLiteral("slow"), 1, false);
    PPingListEntry e = entries(g).first();
    run.Queue(e);
    ASSERT_TRUE(run.Start());
    ASSERT_TRUE(e->PingThread);
    // The pass hangs at the closed gate and has just started, so its age is far below the limit.
    run.Watchdog(); // young: kept
    EXPECT_TRUE(e->PingThread);
    // Taking the entry's own limit plus 2000 ms puts the pass past it without waiting and without
    // a fixed number in the test.
    run.WatchdogSkewMs = TPingRun::PassLimitMs(*e) + 2000;
    run.Watchdog();
    EXPECT_EQ(e->PingThread, nullptr);
    EXPECT_TRUE(e->PingResult.bFinished);
}

TEST_F(ToolboxRun, MailsReadTheLevelsOfTheHook)
{
    TbSettings.NotifyAct = true;
    auto *a = new TMailAccount;
    InitAccount(a, lists.MailAccountList.size());
    a->Name = QStringLiteral("acc");
    lists.MailAccountList.append(a);
    PGroupListEntry g = addGroup(QStringLiteral("g"), 2, true);
    g->EmailConfig.bActive = true;
    g->EmailConfig.accountIdx = a->idx;
    // The threshold is 10, and the clock set below stands 11 minutes after the last answer, just
    // past it.
    g->EmailConfig.eventThresh = 10;
    *g->EmailConfig.receiverList = QStringList{QStringLiteral("ops@example.com")};
    const TDateTime start = 46000.0;
    for (PPingListEntry e : entries(g)) {
        e->bNotfyIcmp = true;
        // Both entries get the same last answer, so the levels from the hook are the one thing
        // that tells them apart.
        e->Statistics.statLastPingOk = start;
    }
    PPingListEntry down = entries(g).first();
    // The pair holds the ICMP level and the second level: (1, -1) for the entry that is down and
    // (3, -1) for the other.
    run.EntryLevels = [down](PPingListEntry e) { return std::make_pair(e == down ? 1 : 3, -1); };
    // Times are in days, so 11.0 / 1440.0 is 11 minutes. The fixed clock makes the result
    // independent of the real time.
    run.MailClock = [start] { return start + 11.0 / 1440.0; };
    run.TriggerNotificationMails(lists.GroupList);
    TThreadList<PSendEmail>::Guard q(mailQueue);
    // Two entries ask for notification, but one mail is expected because the other entry has level
    // 3.
    ASSERT_EQ(q->size(), 1);
    EXPECT_EQ(q->at(0)->Msg, TPingRun::NotifyLine(*down, 1, -1));
    // Spells the text out as well, since the check above would still pass if NotifyLine changed.
    // Level 1 reads "error", and the -1 leaves the part after the bar empty.
    EXPECT_EQ(q->at(0)->Msg, QStringLiteral("10.9.1.1 [] : icmp = error | \n"));
}

} // namespace
