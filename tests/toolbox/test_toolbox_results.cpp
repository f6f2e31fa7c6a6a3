// What a toolbox run hands on, against real peers on loopback: the notification trigger with
// an injected clock, the group result processor with the echo plug-in, and the Nagios report
// against a Python http.server stand-in.
#include "tests/toolbox/test_toolbox_peers.h"
#include "toolbox/clNagiosThread.h"
#include "toolbox/fr_mailaccount.h"
#include "toolbox/fr_ping.h"
#include "toolbox/pingrun.h"
#include "toolbox/frm_editaccount.h"
#include "toolbox/frm_settings.h"
#include "toolbox/main.h"
#include "toolbox/tbsettings.h"
#include "toolbox/tbstartup.h"
#include "toolbox/thrd_sendmail.h"
#include "toolbox/xmailer.h"

#include "core/datadefs.h"
#include "core/datadefs_log.h"
#include "core/gen_listfiles.h"
#include "platform/DynLib.h"
#include "platform/TThread.h"
#include "tests/common/looktest.h"
#include "tests/common/testutil.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpServer>
#include <QThread>
#include <QTreeView>
#include <QUrlQuery>
#include <gtest/gtest.h>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/stat.h>

using namespace zeltoolbox;
using namespace toolboxtest;

namespace {

// ---- the ping frame's steps ------------------------------------------------------------------

class ToolboxResults : public ::testing::Test {
protected:
    // The mail queue handed to the frame's run object is the fixture's own, so a test reads what
    // was queued without a mail being sent. The frame is built on lists by reference and has no
    // parent, which is why TearDown deletes it by hand.
    void SetUp() override
    {
        ResetSettings(QString());
        FreeAccountList(lists.MailAccountList);
        frame = new TPing_Frame(lists, nullptr);
        frame->Run->MailQueue = &mailQueue;
        openLog();
    }
    void TearDown() override
    {
        // The frame goes first: it was built on lists and finds its rows by entry pointer, so it
        // must not outlive the groups and entries released below.
        delete frame;
        // The loop ends because ReleaseGroupEntry takes the group at index 0 out of the list; a
        // release that left the list unchanged would make it run forever.
        while (!lists.GroupList.isEmpty())
            ReleaseGroupEntry(lists.GroupList.first(), &lists.GroupList, 0);
        // The queues hold bare pointers, so FreeAll is told how to free one element. A Nagios
        // record is a plain object for delete, while a mail goes through the main form's own
        // release function.
        lists.NagiosQueue.FreeAll([](PNagiosResultEntry e) { delete e; });
        mailQueue.FreeAll([](PSendEmail e) { TZelmora_MainForm::FreeMailQueueEntry(e); });
        FreeAccountList(lists.MailAccountList);
        lists.ActionGroupList.clear();
        // The clock is a static of the frame class and outlives this fixture. Left set, it would
        // make a later test run at the time of the last step here.
        TPing_Frame::ResultsClock = nullptr;
        ResetSettings(QString());
    }
    // Builds a group that is active and automatic and hands it to the list, which holds it from
    // then on. Its index is the list size before the append, so the first group gets 0 and the
    // next 1.
    PGroupListEntry addGroup(const QString &name)
    {
        auto *g = new TGroupListEntry;
        InitGroupEntry(g, lists.GroupList.size());
        g->sName = name;
        g->bActive = true;
        g->bAuto = true;
        lists.GroupList.append(g);
        return g;
    }
    // Adds an active ICMP entry to a group. It has no tree row until the next BuildTree, so a test
    // builds its entries first, then the tree, and sets levels last.
    PPingListEntry addEntry(PGroupListEntry g, const QString &ip, const QString &descr = QString())
    {
        auto *e = new TPingListEntry;
        InitPingListEntry(g, e);
        e->ipAddr = StrToIp(ip);
        e->sDescr = descr;
        e->bActive = true;
        e->bActivePing = true;
        // The key is computed from the entry at this moment, so the address has to be set before.
        // A test that changes the address type afterwards leaves the entry under its old key.
        g->PingEntries->Add(EntryKey(*e), e);
        return e;
    }
    TPingTreeItem *entryRow(PPingListEntry e) { return frame->FindEntryNode(e); }
    // Puts results into the entry's row in place of a real ping run: 1 is an error, 2 a warning
    // and 3 an answer. The IP level defaults to -1, for which the mail line leaves out the ip
    // part. It needs the row, so BuildTree must have run; the assertion ends this helper but not
    // the calling test.
    void levels(PPingListEntry e, qint32 icmp, qint32 ip = -1)
    {
        TPingTreeItem *r = entryRow(e);
        ASSERT_TRUE(r);
        r->Data.IcmpLevel = icmp;
        r->Data.IpLevel = ip;
    }
    PMailAccount addAccount(const QString &name)
    {
        auto *a = new TMailAccount;
        InitAccount(a, lists.MailAccountList.size());
        a->Name = name;
        lists.MailAccountList.append(a);
        return a;
    }
    // Copies the queued mails under the queue's lock, so they can be compared after it is
    // released. The receivers pointer is cleared in the copy, so that nothing reaches through it
    // once the queue is emptied; receiversOf reads that list from the queue.
    QList<TSendEmail> jobs()
    {
        QList<TSendEmail> r;
        TThreadList<PSendEmail>::Guard q(mailQueue);
        for (PSendEmail j : *q) {
            TSendEmail c = *j;
            c.Receivers = nullptr;
            r << c;
        }
        return r;
    }
    // Returns the receivers by value while the lock is held. The mail must still be queued, so
    // call it before the queue is freed, and with an index below the size of jobs().
    QStringList receiversOf(int i)
    {
        TThreadList<PSendEmail>::Guard q(mailQueue);
        return *q->at(i)->Receivers;
    }

    TToolboxLists lists;
    TPing_Frame *frame = nullptr;
    TDateTime now = 46000.0; // a fixed day
};

// TDateTime counts in days and a day has 1440 minutes, so now + 10 * kMinute is ten minutes after
// the start.
constexpr double kMinute = 1.0 / 1440.0;

// Each case walks one entry through a few moments on the injected clock and checks at every step
// whether a mail was queued. The entry's statistics live on between the steps of a case, so a step
// depends on the mails sent before it.
TEST_F(ToolboxResults, NotificationTriggerCases)
{
    TbSettings.NotifyAct = true;
    PMailAccount acc = addAccount(QStringLiteral("acc"));
    // One notification setup and its timeline. The threshold is written to both the time and the
    // event setting, and timeBased chooses which of the two counts.
    struct TCase {
        const char *name;
        bool timeBased;
        TEmailLevel level;
        bool stateOk, single;
        qint32 thresh;
        // steps: minutes after the start, ICMP level, whether a line is expected and its text
        struct TStep {
            // A negative value ends the list, so a case may use fewer than the five slots.
            double minutes;
            qint32 icmp;
            const char *line; // nullptr: no mail
        } steps[5];
    };
    // The minutes show the rule. In the first case the last answer is at 0: at 5 the threshold of
    // 10 is not reached, at 10 a mail goes, at 15 that mail is five minutes old, at 20 the next is
    // due. In the third the last error is at 10, so the recovery is too fresh at 12 and is
    // reported at 21. In the fourth the warning at 25 renews the error time without a second mail,
    // so the OK has to wait until after 35 and comes at 36.
    const TCase cases[] = {
        {"event based after 10 minutes, repeats",
         false,
         elErr,
         false,
         false,
         10,
         {{5, 1, nullptr},
          {10, 1, "10.0.0.1 [web] : icmp = error | \n"},
          {15, 1, nullptr},
          {20, 1, "10.0.0.1 [web] : icmp = error | \n"},
          {-1, 0, nullptr}}},
        {"single notify sends once",
         false,
         elErr,
         false,
         true,
         10,
         {{10, 1, "10.0.0.1 [web] : icmp = error | \n"}, {20, 1, nullptr}, {40, 1, nullptr}, {-1, 0, nullptr}}},
        {"state OK after the failure settled",
         false,
         elErr,
         true,
         true,
         10,
         {{10, 1, "10.0.0.1 [web] : icmp = error | \n"},
          {12, 3, nullptr},
          {21, 3, "10.0.0.1 [web] : icmp = ok | \n"},
          {40, 3, nullptr},
          {-1, 0, nullptr}}},
        {"warning counts with erlWrn, OK only at level 3",
         false,
         erlWrn,
         true,
         true,
         10,
         {{10, 2, "10.0.0.1 [web] : icmp = warning | \n"},
          {25, 2, nullptr},
          {36, 3, "10.0.0.1 [web] : icmp = ok | \n"},
          {-1, 0, nullptr}}},
        {"warning alone is no problem with elErr",
         false,
         elErr,
         false,
         false,
         10,
         {{10, 2, nullptr}, {30, 2, nullptr}, {-1, 0, nullptr}}},
        {"time based once per period",
         true,
         elErr,
         false,
         false,
         60,
         {{30, 1, nullptr},
          {60, 1, "10.0.0.1 [web] : icmp = error | \n"},
          {90, 1, nullptr},
          {120, 1, "10.0.0.1 [web] : icmp = error | \n"},
          {-1, 0, nullptr}}},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.name);
        PGroupListEntry g = addGroup(QStringLiteral("g"));
        PPingListEntry e = addEntry(g, QStringLiteral("10.0.0.1"), QStringLiteral("web"));
        e->bNotfyIcmp = true;
        g->EmailConfig.bActive = true;
        g->EmailConfig.accountIdx = acc->idx;
        g->EmailConfig.bTimeBased = c.timeBased;
        g->EmailConfig.iLevel = c.level;
        g->EmailConfig.bStateOk = c.stateOk;
        g->EmailConfig.bSingleMail = c.single;
        g->EmailConfig.timeThresh = c.thresh;
        g->EmailConfig.eventThresh = c.thresh;
        g->EmailConfig.sSubject = QStringLiteral("alarm");
        *g->EmailConfig.receiverList = QStringList{QStringLiteral("ops@example.com")};
        // The start of the statistics and the last answer are both put at minute 0, so the step
        // minutes can be read directly as elapsed time.
        g->Statistics.statStart = now;
        e->Statistics.statLastPingOk = now; // the last answer was at the start
        frame->BuildTree();
        for (const auto &s : c.steps) {
            if (s.minutes < 0)
                break;
            SCOPED_TRACE(s.minutes);
            const TDateTime t = now + s.minutes * kMinute;
            // The lambda takes t by value because the clock is static and stays set after this
            // step's local variable is gone.
            TPing_Frame::ResultsClock = [t] { return t; };
            levels(e, s.icmp);
            // The error time is written by hand since no ping run does it here. Levels 1 and 2
            // renew it; at level 3 the old time stays, and the wait before an OK mail is measured
            // from it.
            if (s.icmp == 1 || s.icmp == 2)
                e->Statistics.statLastError = t;
            frame->TriggerNotificationMails();
            const QList<TSendEmail> j = jobs();
            if (s.line) {
                // Asserted, not just expected, because the next lines read the first element,
                // which an empty list does not have.
                ASSERT_EQ(j.size(), 1);
                EXPECT_EQ(j[0].Msg, QString::fromLatin1(s.line));
                EXPECT_EQ(j[0].Subject, QStringLiteral("alarm"));
                EXPECT_EQ(receiversOf(0), QStringList{"ops@example.com"});
            } else {
                EXPECT_EQ(j.size(), 0);
            }
            // The queue is emptied after each step, so a size of one means that this very step
            // queued the mail. The entry itself is left alone: it has to remember the mail for the
            // repeat and single-mail rules.
            mailQueue.FreeAll([](PSendEmail x) { TZelmora_MainForm::FreeMailQueueEntry(x); });
            EXPECT_TRUE(lists.ActionGroupList.isEmpty());
        }
        // The next case starts with a new group and a new frame. The old frame is deleted before
        // its groups are released, and the mail queue has to be attached again because the run
        // object belongs to the new frame.
        delete frame;
        frame = new TPing_Frame(lists, nullptr);
        frame->Run->MailQueue = &mailQueue;
        while (!lists.GroupList.isEmpty())
            ReleaseGroupEntry(lists.GroupList.first(), &lists.GroupList, 0);
    }
}

// Mail lines and the failed list name each entry by its own address text.
TEST_F(ToolboxResults, EntriesAreNamedByTheirOwnAddress)
{
    // The address type decides which field gives the name: the IPv4 number, sIp6 or sUri. The
    // tables' texts must come back unchanged, port and path of the URI included.
    struct TCase {
        TIpAddrType type;
        const char *address;
    };
    const TCase cases[] = {{ipt4, "10.0.0.7"}, {ipt6, "fd00::7"}, {iptUri, "https://web.example:8443/state"}};
    PGroupListEntry g = addGroup(QStringLiteral("g"));
    QList<PPingListEntry> es;
    for (const TCase &c : cases) {
        PPingListEntry e = addEntry(g, QStringLiteral("10.0.0.7"), QStringLiteral("web"));
        e->IpAddrType = c.type;
        if (c.type == ipt6)
            e->sIp6 = QString::fromLatin1(c.address);
        if (c.type == iptUri)
            e->sUri = QString::fromLatin1(c.address);
        es << e;
        // NotifyLine gets its levels as arguments, so it works before the tree exists: 1 gives
        // "icmp = error" and 3 gives "ip = ok".
        EXPECT_EQ(TPing_Frame::NotifyLine(*e, 1, 3),
                  QString::fromLatin1(c.address) + QStringLiteral(" [web] : icmp = error | ip = ok\n"));
    }
    addEntry(g, QStringLiteral("10.0.0.8")); // answers: not in the list
    frame->BuildTree();
    for (PPingListEntry e : es)
        levels(e, 1);
    // Index 3 is the fourth entry added. This holds because the list keeps the three entries with
    // equal keys side by side instead of replacing them.
    levels(g->PingEntries->Entry(3), 3);
    EXPECT_EQ(frame->GetGroupFailedList(g), (QStringList{"10.0.0.7", "fd00::7", "https://web.example:8443/state"}));
}

TEST_F(ToolboxResults, OneMailPerGroupAndNothingChangesWithoutAccountOrNotify)
{
    PMailAccount acc = addAccount(QStringLiteral("shared"));
    // Makes a group with one failing candidate. The name is also the entry's description and part
    // of the subject, so a mail that mixed up two groups would show it in its text, its subject or
    // its receiver.
    auto group = [&](const QString &name, const QString &ip, const QString &rcpt, qint32 accountIdx) {
        PGroupListEntry g = addGroup(name);
        PPingListEntry e = addEntry(g, ip, name);
        e->bNotfyIcmp = true;
        e->Statistics.statLastPingOk = now;
        g->EmailConfig.bActive = true;
        g->EmailConfig.accountIdx = accountIdx;
        g->EmailConfig.eventThresh = 10;
        g->EmailConfig.bSingleMail = false;
        g->EmailConfig.sSubject = QStringLiteral("subject ") + name;
        *g->EmailConfig.receiverList = QStringList{rcpt};
        return e;
    };
    PPingListEntry a =
        group(QStringLiteral("A"), QStringLiteral("10.0.0.1"), QStringLiteral("a@example.com"), acc->idx);
    PPingListEntry b =
        group(QStringLiteral("B"), QStringLiteral("10.0.0.2"), QStringLiteral("b@example.com"), acc->idx);
    // Index 999999 belongs to no account made here, so this group has something to report but no
    // account to send it from.
    PPingListEntry c = group(QStringLiteral("C"), QStringLiteral("10.0.0.3"), QStringLiteral("c@example.com"), 999999);
    frame->BuildTree();
    for (PPingListEntry e : {a, b, c})
        levels(e, 1);
    // Eleven minutes after the last answer lies beyond the event threshold of 10, so a mail is due
    // for all three entries at once.
    const TDateTime t = now + 11 * kMinute;
    TPing_Frame::ResultsClock = [t] { return t; };
    // Notification off: nothing is queued and nothing is marked as sent.
    TbSettings.NotifyAct = false;
    frame->TriggerNotificationMails();
    EXPECT_TRUE(jobs().isEmpty());
    // The mark must still be 0 here. If the switched-off call had set it, the call below at the
    // same clock time would treat the failure as just mailed and queue nothing for group A.
    EXPECT_EQ(a->Statistics.lastMailErr, 0.0);
    TbSettings.NotifyAct = true;
    frame->TriggerNotificationMails();
    const QList<TSendEmail> j = jobs();
    // Two mails and not one: groups A and B share an account but are not merged, and they come in
    // the order of the group list. Group C adds none.
    ASSERT_EQ(j.size(), 2);
    EXPECT_EQ(j[0].Subject, QStringLiteral("subject A"));
    EXPECT_EQ(receiversOf(0), QStringList{"a@example.com"});
    EXPECT_EQ(j[0].Msg, QStringLiteral("10.0.0.1 [A] : icmp = error | \n"));
    EXPECT_EQ(j[1].Subject, QStringLiteral("subject B"));
    EXPECT_EQ(receiversOf(1), QStringList{"b@example.com"});
    EXPECT_EQ(j[1].Msg, QStringLiteral("10.0.0.2 [B] : icmp = error | \n"));
    EXPECT_EQ(j[0].Account.Name, QStringLiteral("shared"));
    // The group without an account: logged, its entry unchanged.
    EXPECT_EQ(c->Statistics.lastMailErr, 0.0);
    EXPECT_EQ(c->Statistics.iMailTotal, 0);
    EXPECT_TRUE(logHas(QStringLiteral("no mail account for group C")));
    // The mark carries the injected clock's time, not the real one; the gap to the next mail is
    // measured from it.
    EXPECT_EQ(a->Statistics.lastMailErr, t);
}

// Drives one group through the conditions that decide whether its processor runs: run count,
// minimum gap and failed runs. The same group and plug-in serve all parts, so the counters are set
// back by hand between them.
TEST_F(ToolboxResults, GroupResultProcessorInputAndGate)
{
    TDynLib::SetLoadGuard(nullptr);
    auto *proc = new TPreProcessor;
    proc->idx = 77;
    proc->sName = QStringLiteral("echo");
    proc->sDllFn = zeltest::fixtureDir() + QStringLiteral("/plugins/libzelproc_echo.so");
    // The group names its processor by number, so the plug-in has to be in this global list under
    // 77 to be found.
    PreProcList.append(proc);
    ASSERT_TRUE(LoadPreProcLib(proc));
    PGroupListEntry g = addGroup(QStringLiteral("grp"));
    PPingListEntry e1 = addEntry(g, QStringLiteral("10.0.0.1"));
    PPingListEntry e2 = addEntry(g, QStringLiteral("10.0.0.2"));
    frame->BuildTree();
    TDataProcessor &p = g->DataProcessor;
    p.ActProcAct = true;
    p.ActPreProcIdx = 77;
    p.ActPreProcParam = QStringLiteral("par=1");
    // One pass at a given minute. The second entry fails throughout, so answering decides whether
    // one entry or none answers. The log is reopened before the call, which makes the return value
    // speak of this pass alone.
    auto pass = [&](double minutes, bool answering) {
        const TDateTime t = now + minutes * kMinute;
        TPing_Frame::ResultsClock = [t] { return t; };
        levels(e1, answering ? 3 : 1);
        levels(e2, 1);
        // RunGroupResultProcessors works off this list and leaves it empty, so the group has to be
        // put in again for every pass.
        lists.ActionGroupList = {g};
        openLog();
        frame->RunGroupResultProcessors();
        EXPECT_TRUE(lists.ActionGroupList.isEmpty());
        return logHas(QStringLiteral("Group-ResultProcessor : grp"));
    };
    // The exact input and the lines.
    ASSERT_TRUE(pass(0, true));
    // Two entries are active and one stands at level 3, which gives succ=1 and act=2. The echo
    // plug-in hands its input back, so the same text appears once more as the output below.
    EXPECT_TRUE(logHas(QStringLiteral("proc_input: succ=1\r\nact=2")));
    EXPECT_TRUE(logHas(QStringLiteral("proc_params: par=1")));
    EXPECT_TRUE(logHas(QStringLiteral("Group-ResultProcessor - result: 0 output: succ=1\r\nact=2")));
    // iSequence 3: three runs, then none until monitoring restarts the counters.
    p.iSequence = 3;
    // The pass above has already run the processor, so the counter goes back to 0 before the limit
    // of three is tested. The passes with i = 0, 1 and 2 then run, 3 and 4 do not.
    p.iRunCount = 0;
    int runs = 0;
    for (int i = 0; i < 5; ++i)
        runs += pass(i, true) ? 1 : 0;
    EXPECT_EQ(runs, 3);
    // iSequenceTime 5: at most once in five minutes; the first run is never held back.
    p.iSequence = 0;
    p.iSequenceTime = 5;
    // An invalid time means that there was no run yet, so the pass at 100 fires at once. At 102
    // and 104.9 only 2 and 4.9 minutes have gone by; 105.1 is past the five and starts a new gap,
    // which holds back 106.
    p.lastRun = QDateTime();
    QList<bool> fired;
    for (double m : {100.0, 102.0, 104.9, 105.1, 106.0})
        fired << pass(m, true);
    EXPECT_EQ(fired, (QList<bool>{true, false, false, true, false}));
    // iDataError 2: fires in the pass after the second run without an answer.
    p.iSequenceTime = 0;
    p.iDataError = 2;
    p.iErrorCount = 0;
    fired.clear();
    // The failures are counted in passes 1 and 3, and the answer in pass 2 does not clear them.
    // Pass 4 finds two and fires, without being counted itself. Passes 5 and 6 fill the counter
    // again, so pass 7 fires although an entry answers.
    for (bool answering : {false, true, false, false, false, false, true})
        fired << pass(200, answering);
    EXPECT_EQ(fired, (QList<bool>{false, false, false, true, false, false, true}));
    // Off: never handed on, counters unchanged.
    p.ActProcAct = false;
    // Saved to show that a failing pass does not touch the counter while the processor is off;
    // otherwise switching it on later could make it fire at once.
    const qint32 errors = p.iErrorCount;
    EXPECT_FALSE(pass(300, false));
    EXPECT_EQ(p.iErrorCount, errors);
    // Taken out of the global list before it is unloaded and freed, so the list never holds a
    // pointer to a deleted processor.
    PreProcList.removeOne(proc);
    UnloadPreProcLib(proc);
    delete proc;
}

// ---- Nagios ----------------------------------------------------------------------------------

class ToolboxNagios : public ToolboxResults {
protected:
    // The base set-up comes first because it resets the settings and would wipe the Nagios values
    // written below.
    void SetUp() override
    {
        ToolboxResults::SetUp();
        save = home.file(QStringLiteral("posts"));
        ASSERT_TRUE(QDir().mkpath(save));
        TbSettings.Nagios_Act = true;
        TbSettings.Nagios_Cmd = QStringLiteral("submitcheck");
        // The token holds an ampersand and an equals sign on purpose. Sent without encoding, they
        // would split it into further form fields at the receiver.
        TbSettings.Nagios_Token = QStringLiteral("T0k&en=x");
        TbSettings.Nagios_Service = QStringLiteral("zelhost");
        TbSettings.Nagios_Cont = QStringLiteral("application/x-www-form-urlencoded");
        TbSettings.Nagios_Timeout = 3;
    }
    // Starts the Python receiver, which saves what it gets below the posts folder, and points the
    // report at it. The port is known only once the peer runs, so the URL is set afterwards.
    bool startPeer(const QString &mode, TPeer &p, const QStringList &more = {})
    {
        if (!p.Start(script("nagiospeer.py"),
                     QStringList{QStringLiteral("--save"), save, QStringLiteral("--mode"), mode} + more, home.path()))
            return false;
        TbSettings.Nagios_Url = QStringLiteral("http://127.0.0.1:%1/nagios/api").arg(p.Port);
        return true;
    }
    // Queues one record for a single entry and one for a monitoring group, the two kinds a report
    // is made of. It needs settled levels, so the tree is built between adding the entries and
    // marking the rows.
    void queueRecords()
    {
        PGroupListEntry g = addGroup(QStringLiteral("G1"));
        // The description contains quotes and a piece of JSON. If it were pasted into the report
        // unescaped, it would add a state field of its own; the test expects it back as one plain
        // text.
        PPingListEntry e = addEntry(g, QStringLiteral("10.1.1.1"), QStringLiteral("x\",\"state\":\"0"));
        PGroupListEntry mg = addGroup(QStringLiteral("Mon"));
        mg->bMonitor = true;
        PPingListEntry m1 = addEntry(mg, QStringLiteral("10.0.0.4"));
        PPingListEntry m2 = addEntry(mg, QStringLiteral("10.0.0.5"));
        PPingListEntry m3 = addEntry(mg, QStringLiteral("10.0.0.6"));
        frame->BuildTree();
        levels(m1, 3);
        levels(m2, 1);
        levels(m3, 3);
        // The group's own level is set by hand, as no run works it out from its entries. With 1
        // the group counts as failed, and RunElapsed below becomes "time=350msec" in its output.
        frame->FindGroupNode(mg)->Data.IcmpLevel = 1;
        frame->Run->RunElapsed = 350;
        // Ping is fine and the IP check failed, and both are to be sent, so the entry's state has
        // to come out as the worse of the two.
        auto *r = new TNagiosResultEntry;
        r->sHost = e->sDescr;
        r->PingState = nsOK;
        r->IpState = nsErr;
        r->bSendPing = true;
        r->bSendIp = true;
        r->Group = g;
        r->pPingEntry = e;
        lists.NagiosQueue.Add(r);
        // The group record carries just the name and the group; counts, time and failed list come
        // from the group's entries and the run.
        auto *gr = new TNagiosResultEntry;
        gr->sHost = mg->sName;
        gr->Group = mg;
        lists.NagiosQueue.Add(gr);
    }
    // Starts a report and takes its answer once its worker is done.
    void report()
    {
        // The completion is delivered by hand: wait until the worker has finished, then pass its
        // serial number to the frame. The frame drops the worker there, and that is what lets the
        // next report start.
        frame->SendNagiosResults();
        ASSERT_TRUE(frame->NagiosWorker);
        ASSERT_TRUE(zeltest::waitFor([&] { return frame->NagiosWorker->Finished(); }, 60000));
        frame->HandleNagiosResult(frame->NagiosWorker->Serial());
        EXPECT_EQ(frame->NagiosWorker, nullptr);
    }
    // The peer writes its n-th request to n.json, counted from 1. Text that is not JSON gives an
    // empty object, so a test can check for a missing request with isEmpty.
    QJsonObject post(int n)
    {
        return QJsonDocument::fromJson(zeltest::readFile(save + QStringLiteral("/%1.json").arg(n))).object();
    }
    zeltest::TempHome home;
    QString save;
};

TEST_F(ToolboxNagios, ReportFieldsOutputsAndAcceptedAnswer)
{
    TPeer p;
    ASSERT_TRUE(startPeer(QStringLiteral("ok"), p));
    queueRecords();
    TbSettings.Nagios_DebugHttp = true;
    report();
    const QJsonObject rec = post(1);
    ASSERT_FALSE(rec.isEmpty());
    const QJsonObject h = rec.value(QStringLiteral("headers")).toObject();
    EXPECT_EQ(h.value(QStringLiteral("User-Agent")).toString(),
              QStringLiteral("Mozilla/5.0 (Windows NT 10.0; Win64; x64; rv:98.0) Gecko/20100101 Firefox/98.0"));
    EXPECT_EQ(h.value(QStringLiteral("Content-Type")).toString(), TbSettings.Nagios_Cont);
    EXPECT_EQ(h.value(QStringLiteral("Accept")).toString(), QStringLiteral("application/json"));
    QUrlQuery q(rec.value(QStringLiteral("body")).toString());
    // Exactly three fields prove that the ampersand in the token was encoded and did not start a
    // fourth.
    EXPECT_EQ(q.queryItems().size(), 3);
    EXPECT_EQ(q.queryItemValue(QStringLiteral("cmd"), QUrl::FullyDecoded), QStringLiteral("submitcheck"));
    EXPECT_EQ(q.queryItemValue(QStringLiteral("token"), QUrl::FullyDecoded), QStringLiteral("T0k&en=x"));
    // The field is decoded before it is parsed, because the JSON travels percent-encoded inside
    // the form body.
    const QJsonArray results =
        QJsonDocument::fromJson(q.queryItemValue(QStringLiteral("JSONDATA"), QUrl::FullyDecoded).toUtf8())
            .object()
            .value(QStringLiteral("checkresults"))
            .toArray();
    ASSERT_EQ(results.size(), 2);
    const QJsonObject e = results[0].toObject();
    EXPECT_EQ(e.value(QStringLiteral("servicename")).toString(), QStringLiteral("x\",\"state\":\"0"));
    EXPECT_EQ(e.value(QStringLiteral("hostname")).toString(), QStringLiteral("zelhost"));
    // The state is a text, not a number: 2 stands for the error of the IP check, although the ping
    // was fine.
    EXPECT_EQ(e.value(QStringLiteral("state")).toString(), QStringLiteral("2"));
    EXPECT_EQ(e.value(QStringLiteral("output")).toString(), QStringLiteral("ERROR: IP:10.1.1.1; icmp=ok; ip=err; "));
    EXPECT_EQ(e.value(QStringLiteral("checkresult")).toObject().value(QStringLiteral("checktype")).toString(),
              QStringLiteral("1"));
    const QJsonObject g = results[1].toObject();
    EXPECT_EQ(g.value(QStringLiteral("state")).toString(), QStringLiteral("2"));
    // Three entries at levels 3, 1 and 3 give ok=2 and err=1, and the failed list names the one at
    // level 1.
    EXPECT_EQ(g.value(QStringLiteral("output")).toString(),
              QStringLiteral("ERROR: ok=2/err=1; time=350msec; failed=[10.0.0.5];"));
    EXPECT_TRUE(logHas(QStringLiteral("Nagios HTTP result OK")));
    // The debug line is the body decoded, the token masked.
    EXPECT_TRUE(logHas(QStringLiteral("] cmd=submitcheck&token=***&JSONDATA={\"checkresults\":[{\"checkresult\":")));
    EXPECT_TRUE(logHas(QStringLiteral("\"output\":\"ERROR: IP:10.1.1.1; icmp=ok; ip=err; \"")));
    // %22 is an encoded quote, so finding it would mean that the debug line shows the raw body
    // instead of the decoded one.
    EXPECT_FALSE(logHas(QStringLiteral("%22")));
    EXPECT_FALSE(logHas(QStringLiteral("T0k")));
    EXPECT_TRUE(logHas(QStringLiteral("Nagios: the token is sent unencrypted")));
}

// IPv6 and URI entries are named by their own address text in the entry's output and in the
// group's failed list (the addresses are list data only: the report goes to the local peer).
TEST_F(ToolboxNagios, Ipv6AndUriEntriesAreNamedByTheirAddressText)
{
    TPeer p;
    ASSERT_TRUE(startPeer(QStringLiteral("ok"), p));
    PGroupListEntry mg = addGroup(QStringLiteral("Mon"));
    mg->bMonitor = true;
    // Unlike addEntry, this sets type and text before the key is computed, so each entry is listed
    // under its own address.
    auto make = [&](TIpAddrType type, const QString &text) {
        auto *e = new TPingListEntry;
        InitPingListEntry(mg, e);
        e->IpAddrType = type;
        (type == ipt6 ? e->sIp6 : e->sUri) = text;
        e->bActive = true;
        e->bActivePing = true;
        mg->PingEntries->Add(EntryKey(*e), e);
        return e;
    };
    PPingListEntry v6 = make(ipt6, QStringLiteral("fd00::5")), uri = make(iptUri, QStringLiteral("printer.example"));
    frame->BuildTree();
    levels(v6, 1);
    levels(uri, 1);
    frame->FindGroupNode(mg)->Data.IcmpLevel = 1;
    for (PPingListEntry e : {v6, uri}) {
        auto *r = new TNagiosResultEntry;
        r->sHost = EntryKey(*e);
        r->PingState = nsErr;
        // Only the ping part is requested, so the expected output ends after "icmp=err; " and has
        // no ip part.
        r->bSendPing = true;
        r->pPingEntry = e;
        lists.NagiosQueue.Add(r);
    }
    auto *gr = new TNagiosResultEntry;
    gr->sHost = mg->sName;
    gr->Group = mg;
    lists.NagiosQueue.Add(gr);
    report();
    QUrlQuery q(post(1).value(QStringLiteral("body")).toString());
    const QJsonArray results =
        QJsonDocument::fromJson(q.queryItemValue(QStringLiteral("JSONDATA"), QUrl::FullyDecoded).toUtf8())
            .object()
            .value(QStringLiteral("checkresults"))
            .toArray();
    ASSERT_EQ(results.size(), 3);
    EXPECT_EQ(results[0].toObject().value(QStringLiteral("output")).toString(),
              QStringLiteral("ERROR: IP:fd00::5; icmp=err; "));
    EXPECT_EQ(results[1].toObject().value(QStringLiteral("output")).toString(),
              QStringLiteral("ERROR: IP:printer.example; icmp=err; "));
    // The check looks for the failed list alone. Its names are joined with a semicolon, in the
    // order in which the entries were added.
    EXPECT_TRUE(results[2]
                    .toObject()
                    .value(QStringLiteral("output"))
                    .toString()
                    .contains(QStringLiteral("failed=[fd00::5;printer.example]")))
        << results[2].toObject().value(QStringLiteral("output")).toString().toStdString();
    // This is the text of a zero IPv4 address. Neither entry has an IPv4 address set, so it would
    // show that one was named by the wrong field.
    EXPECT_FALSE(QString::fromUtf8(q.toString(QUrl::FullyDecoded).toUtf8()).contains(QStringLiteral("0.0.0.0")));
}

// A report that fails says why: refused, timed out, a redirection elsewhere; the token never
// shows in the reason.
TEST_F(ToolboxNagios, FailuresNameTheirReason)
{
    struct TCase {
        const char *what;
        const char *mode; // the peer's mode, nullptr: a port nobody listens on
        const char *reason;
    } cases[] = {
        {"refused", nullptr, "Nagios HTTP Request failed : "},
        {"silent", "hang", "Nagios HTTP Request failed : "},
        {"redirect elsewhere", "redirect", "Nagios HTTP Request failed : "},
    };
    // A short limit, so that the peer that never answers holds up the test for a moment only.
    TbSettings.Nagios_Timeout = 1;
    queueRecords();
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.what);
        TPeer p, other;
        if (c.mode) {
            QStringList more;
            if (QByteArray(c.mode) == "redirect") {
                ASSERT_TRUE(other.Start(script("nagiospeer.py"),
                                        {QStringLiteral("--save"), home.file(QStringLiteral("other")),
                                         QStringLiteral("--mode"), QStringLiteral("ok")},
                                        home.path()));
                more = {QStringLiteral("--redirect-port"), QString::number(other.Port)};
            }
            ASSERT_TRUE(startPeer(QString::fromLatin1(c.mode), p, more));
        } else {
            // Listening on port 0 lets the system choose a free port. Closing the server again
            // leaves a port number on which nobody answers, so the connection is refused.
            QTcpServer closed;
            ASSERT_TRUE(closed.listen(QHostAddress::LocalHost, 0));
            TbSettings.Nagios_Url = QStringLiteral("http://127.0.0.1:%1/nagios/api").arg(closed.serverPort());
            closed.close();
        }
        openLog();
        report();
        QString line;
        for (const QString &l : logLines())
            if (l.startsWith(QLatin1String("Nagios HTTP Request failed")))
                line = l;
        EXPECT_TRUE(line.startsWith(QLatin1String(c.reason))) << line.toStdString();
        // More than three characters must follow the fixed prefix, so a line that breaks off
        // without giving a reason fails.
        EXPECT_GT(line.size(), qsizetype(strlen(c.reason)) + 3) << line.toStdString();
        EXPECT_FALSE(logHas(QStringLiteral("T0k")));
    }
}

TEST_F(ToolboxNagios, GrafanaTailsAndEntryStates)
{
    // The report is filled by hand and judged directly, without queue, worker or peer. Only the
    // Grafana switch changes between the rows.
    TNagiosReport rep;
    rep.Grafana = true;
    rep.RunElapsed = 350;
    TNagiosReportItem ok;
    ok.SendPing = ok.SendIp = true;
    ok.PingState = ok.IpState = nsOK;
    ok.IpAddr = StrToIp(QStringLiteral("10.1.1.1"));
    // With neither part requested there is nothing to judge, which gives state 3, unknown, and not
    // 0.
    TNagiosReportItem none;
    TNagiosReportItem grp;
    grp.IsGroup = true;
    grp.GroupLevel = 1;
    grp.ActiveCount = 3;
    grp.AnsweringCount = 2;
    grp.OkErrText = QStringLiteral("ok=2/err=1;");
    grp.Failed = {QStringLiteral("10.0.0.5")};
    // The same counts and failed address at level 2. A warning is reported as OK with state 0, and
    // the failed list stays empty although the item names an address.
    TNagiosReportItem warnGroup = grp;
    warnGroup.GroupLevel = 2;
    struct TRow {
        const TNagiosReportItem *item;
        bool grafana;
        int state;
        const char *output;
    } rows[] = {
        {&ok, false, 0, "OK: IP:10.1.1.1; icmp=ok; ip=ok; "},
        {&ok, true, 0, "OK: IP:10.1.1.1; icmp=ok; ip=ok; | 'ok'=1;;; "},
        {&none, false, 3, "no monitoring active - no status info available; "},
        {&grp, false, 2, "ERROR: ok=2/err=1; time=350msec; failed=[10.0.0.5];"},
        {&grp, true, 2, "ERROR: ok=2/err=1; time=350msec; failed=[10.0.0.5]| count=3 ok=2 err=1 descr=[10.0.0.5];"},
        {&warnGroup, false, 0, "OK: ok=2/err=1; time=350msec; failed=[];"},
    };
    for (const TRow &r : rows) {
        rep.Grafana = r.grafana;
        // Starts at a value that no row expects, so a call that left the state unset would be
        // noticed.
        int state = -1;
        QString out;
        NagiosCheckResult(rep, *r.item, &state, &out);
        EXPECT_EQ(state, r.state) << r.output;
        EXPECT_EQ(out, QString::fromLatin1(r.output));
    }
}

TEST_F(ToolboxNagios, AnswersAreJudged)
{
    // Each mode makes the peer answer differently, and the log line tells how the answer was
    // judged. One set of records serves all the reports.
    struct TCase {
        const char *mode;
        const char *line; // expected line
    } cases[] = {
        {"oknum", "Nagios HTTP result OK"},
        {"refused", "Nagios HTTP result : {\"result\":{\"status\":\"-1\""},
        {"emptyobj", "Nagios HTTP result : 2 bytes"},
        {"notjson", "Nagios HTTP result: general error"},
        {"empty500", "Nagios HTTP Request failed"},
    };
    queueRecords();
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.mode);
        TPeer p;
        ASSERT_TRUE(startPeer(QString::fromLatin1(c.mode), p));
        openLog();
        report();
        EXPECT_TRUE(logHas(QString::fromLatin1(c.line)));
        EXPECT_TRUE(logHas(QStringLiteral("Nagios HTTP sent : ")));
        // The answer is an object without content, two bytes long. It is logged by its size and
        // must not be taken for text that cannot be parsed.
        if (QByteArray(c.mode) == "emptyobj") {
            EXPECT_FALSE(logHas(QStringLiteral("general error")));
        }
        QDir(save).removeRecursively();
        QDir().mkpath(save);
    }
}

TEST_F(ToolboxNagios, RedirectElsewhereIsNotFollowedAndProxyJudgesTransport)
{
    TPeer other;
    ASSERT_TRUE(other.Start(script("nagiospeer.py"),
                            {QStringLiteral("--save"), home.file(QStringLiteral("other")), QStringLiteral("--mode"),
                             QStringLiteral("ok")},
                            home.path()));
    QDir().mkpath(home.file(QStringLiteral("other")));
    TPeer p;
    ASSERT_TRUE(
        startPeer(QStringLiteral("redirect"), p, {QStringLiteral("--redirect-port"), QString::number(other.Port)}));
    queueRecords();
    // The proxy switch is on to show that a failed transport counts as failure here too, and that
    // no success line for the proxy is logged.
    TbSettings.Nagios_Proxy = true;
    report();
    EXPECT_TRUE(logHas(QStringLiteral("Nagios HTTP Request failed")));
    EXPECT_FALSE(logHas(QStringLiteral("send to Proxy")));
    // The other peer would save a request in this folder. No file there means that the body with
    // the token did not reach the foreign port.
    EXPECT_TRUE(QDir(home.file(QStringLiteral("other"))).entryList(QDir::Files).isEmpty());
}

TEST_F(ToolboxNagios, RedirectToTheSameServerIsFollowed)
{
    TPeer p;
    ASSERT_TRUE(startPeer(QStringLiteral("redirectself"), p));
    queueRecords();
    report();
    EXPECT_TRUE(logHas(QStringLiteral("Nagios HTTP result OK")));
    // The second request is the one sent after the redirection. It must still carry the whole
    // body, so the token is compared once more at the new path.
    const QJsonObject second = post(2);
    EXPECT_EQ(second.value(QStringLiteral("path")).toString(), QStringLiteral("/final"));
    EXPECT_EQ(QUrlQuery(second.value(QStringLiteral("body")).toString())
                  .queryItemValue(QStringLiteral("token"), QUrl::FullyDecoded),
              TbSettings.Nagios_Token);
}

TEST_F(ToolboxNagios, SilentReceiverTimesOutAndTheNextReportGoes)
{
    TPeer p;
    ASSERT_TRUE(startPeer(QStringLiteral("hangfirst"), p));
    queueRecords();
    TbSettings.Nagios_Timeout = 2;
    frame->SendNagiosResults();
    ASSERT_TRUE(frame->NagiosWorker);
    // The number is kept to tell the first worker from a later one: if the second call had
    // replaced the worker, it would differ.
    const qint64 first = frame->NagiosWorker->Serial();
    // A second run's report while the first still waits: skipped, the GUI thread never waits.
    frame->SendNagiosResults();
    EXPECT_EQ(frame->NagiosWorker->Serial(), first);
    EXPECT_TRUE(logHas(QStringLiteral("Nagios report skipped")));
    ASSERT_TRUE(zeltest::waitFor([&] { return frame->NagiosWorker->Finished(); }, 60000));
    // A stale completion number changes nothing.
    frame->HandleNagiosResult(first + 100);
    // The worker is still there after the wrong number; only its own number below releases it.
    ASSERT_TRUE(frame->NagiosWorker);
    frame->HandleNagiosResult(first);
    EXPECT_TRUE(logHas(QStringLiteral("Nagios HTTP Request failed")));
    // The log is reopened so that the OK found below belongs to the second report and not to
    // anything logged before.
    openLog();
    report();
    EXPECT_TRUE(logHas(QStringLiteral("Nagios HTTP result OK")));
    EXPECT_TRUE(QFile::exists(save + QStringLiteral("/2.json")));
}

TEST_F(ToolboxNagios, OffStartsNothing)
{
    TPeer p;
    ASSERT_TRUE(startPeer(QStringLiteral("ok"), p));
    queueRecords();
    // Switched off after the records are queued and with a peer ready, so the switch is the one
    // thing that can stop the report.
    TbSettings.Nagios_Act = false;
    frame->SendNagiosResults();
    EXPECT_EQ(frame->NagiosWorker, nullptr);
    EXPECT_FALSE(logHas(QStringLiteral("Nagios")));
}

} // namespace
