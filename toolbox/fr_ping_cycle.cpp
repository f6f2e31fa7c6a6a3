// The ping frame's side of the ping cycle: the start commands pick the rows' entries and hand
// them to the run (TPingRun, toolbox/pingrun.h), which runs the passes, ticks, ends and watches
// them; the frame hears it by signals and shows what it did in the rows and indicators.
// ActionGroupList is emptied when a run begins (not when a start joins one) and holds each
// group once. Rows are found through one map per pass over the list.
#include "toolbox/fr_ping.h"

#include "controls/BevelLabel.h"
#include "controls/LedLabel.h"
#include "core/progprofile.h"
#include "core/ui/frm_shared.h"
#include "core/ui/startuprefusal.h"
#include "engine/ui/clserv_mainrout.h"
#include "toolbox/main.h"
#include "toolbox/pingrun.h"
#include "toolbox/pingworker.h"
#include "toolbox/tbsettings.h"
#include "toolbox/tbstartup.h"

#include <QElapsedTimer>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidgetItemIterator>

#include <chrono>
#include <cmath>

namespace zeltoolbox {

namespace {

// PostMessage queues the message and returns at once, so its effect comes after the current code
// has finished. Without a main form or a window handle the message is dropped.
void post(WPARAM Code, LPARAM Value = 0)
{
    TZelmora_MainForm *w = Zelmora_MainForm;
    if (w && w->Handle())
        PostMessage(w->Handle(), ProgramProfile().MsgAction, Code, Value);
}

void log(const QString &Text)
{
    TZelmora_MainForm::LogMsg(Text, lvInfo);
}

} // namespace

void TPing_Frame::connectPingCycle()
{
    connect(Start_TB, &QPushButton::clicked, this, [this] { Start_TBClick(); });
    connect(Ping_TB, &QPushButton::clicked, this, [this] { Ping_TBClick(); });
    connect(Stop_TB, &QPushButton::clicked, this, [this] { Stop_TBClick(); });
    connect(AutoPing_TB, &QToolButton::clicked, this, [this] { AutoPing_TBClick(); });
    connect(Report_TB, &QToolButton::clicked, this, [this] { Report_TBClick(); });
    connect(Success_TB, &QToolButton::clicked, this, [this] { Success_TBClick(); });
    connect(Fail_TB, &QToolButton::clicked, this, [this] { Fail_TBClick(); });
    connect(Auto_Timer, &QTimer::timeout, this, [this] { Auto_TimerTimer(); });
    // What the run tells: the program's messages go on as before, the rows show the results.
    connect(Run, &TPingRun::Started, this, [this] {
        Start_LED->SetLedOn(true);
        Time_Label->SetCaption(QStringLiteral("0"));
    });
    connect(Run, &TPingRun::Ticked, this, [] { post(TbActDataLed); });
    connect(Run, &TPingRun::Progress, this, [this] {
        UpdateThreadLabels();
        FitColumnsToText();
    });
    // The end of a run and the wish for more threads are posted and not handled inside the signal,
    // so the run's own code can return before anything acts on them.
    connect(Run, &TPingRun::Ended, this, [] { post(TbActRunEnded); });
    connect(Run, &TPingRun::RefillWanted, this, [] { post(TbActRefillThreads); });
    // A group that has come due starts through its row; one without a row is passed over. The true
    // marks its entries as automatic, which makes DropInfoNode leave their info rows alone.
    connect(Run, &TPingRun::GroupDue, this, [this](PGroupListEntry g) {
        if (TPingTreeItem *row = FindGroupNode(g))
            StartNodePing(row, true);
    });
    // Levels are kept in the rows, so the run asks for them through this callback and needs no
    // knowledge of the tree.
    Run->EntryLevels = [this](PPingListEntry e) { return std::make_pair(GetEntryIcmpLevel(e), GetEntryIpLevel(e)); };
    // The text is logged in every case, but a box appears only when somebody can answer it;
    // otherwise it could wait forever.
    ShowRefusal = [](const QString &Text) {
        log(Text);
        if (MessageBoxAnswerable())
            ShowAppMessageBox(Text, QStringLiteral("Zel-Toolbox"), mtError);
    };
}
// ---- automatic cycle ------------------------------------------------------------------------

void TPing_Frame::SetAutoPing(bool On)
{
    // The edit commands call this with false before and true after their work. Both calls also
    // stop the report timer, drop a report under way and set the post count to zero, so each
    // starts from a clear state.
    AutoPingOn = On;
    TZelmora_MainForm *w = Zelmora_MainForm;
    if (On)
        Auto_Timer->start();
    else
        Auto_Timer->stop();
    Nagios_Timer->stop();
    // A report still on its way belongs to the cycle that ends or begins here.
    FreeNagiosWorker();
    post(TbActNagiosState, NagiosErrLedOff);
    // The count is cleared before the message that shows it is posted, so the display gets 0.
    if (w)
        w->NagiosPostCount = 0;
    post(TbActNagiosState, NagiosShowPostCount);
    if (On)
        Run->ResetForAutoCycle();
    // The light needs both the cycle and the button: switching the cycle on after an edit leaves
    // it dark while AutoPing_TB is up.
    if (Auto_Led)
        Auto_Led->SetLedOn(On && AutoPing_TB->isChecked());
}

void TPing_Frame::AutoPing_TBClick()
{
    SetAutoPing(AutoPing_TB->isChecked());
}

void TPing_Frame::UpdateAutoLed(bool AnyAuto)
{
    Auto_Led->SetLedOn(AnyAuto && AutoPing_TB->isChecked());
}

void TPing_Frame::Auto_TimerTimer()
{
    QTreeWidgetItem *focused = Ping_VST->currentItem();
    UpdateAutoLed(Run->AutoTick(AutoPing_TB->isChecked()));
    if (focused) {
        // The tick can start pings and so change rows. The remembered pointer is therefore only
        // compared with the rows still in the tree, and used once it has been found there.
        for (QTreeWidgetItemIterator it(Ping_VST); *it; ++it)
            if (*it == focused) {
                focused->setSelected(true);
                break;
            }
    }
    Ping_VST->viewport()->update();
}
// ---- starts ---------------------------------------------------------------------------------

bool TPing_Frame::CanStartPing(bool ShowErrors)
{
    // Both manual start commands ask here first; with ShowErrors false the answer is the same but
    // no text is shown. StartNodePing doesn't ask, so a group that comes due can join a run
    // already going.
    if (!RootUser) {
        if (ShowErrors && ShowRefusal)
            ShowRefusal(QStringLiteral("ERROR : PING requires root privileges!"));
        return false;
    }
    if (Run->AnyPassRunning()) {
        if (ShowErrors && ShowRefusal)
            ShowRefusal(QStringLiteral("ERROR : Last operation is still running!"));
        return false;
    }
    return true;
}

bool TPing_Frame::IsGroupIdle(PGroupListEntry Group)
{
    return Run->IsGroupIdle(Group);
}
int TPing_Frame::GetSelectedCount() const
{
    return int(Ping_VST->selectedItems().size());
}

void TPing_Frame::Start_TBClick()
{
    if (!CanStartPing(true))
        return;
    // Set before anything is queued and cleared once StartNodePing returns, so it covers just the
    // start and not the run that follows.
    Run->ManualStart = true;
    TZelmora_MainForm *w = Zelmora_MainForm;
    // The wait form opened here has three ends: the branch below when there is no row, StartRun
    // when nothing starts, and StopPing when it is called with HideWait.
    if (w)
        ShowWaitForm(1, w);
    if (TopRow())
        StartNodePing(TopRow(), false);
    else
        CloseWaitForm();
    Run->ManualStart = false;
}

void TPing_Frame::Ping_TBClick()
{
    if (!CanStartPing(true))
        return;
    Run->ManualStart = true;
    TZelmora_MainForm *w = Zelmora_MainForm;
    if (w)
        ShowWaitForm(1, w);
    TPingTreeItem *f = Row(Ping_VST->currentItem());
    if (f) {
        // StopPing clears the selection at the end of a run; this row is remembered so that it can
        // be selected again.
        RefocusNode = f;
        StartNodePing(f, false);
    } else {
        CloseWaitForm();
    }
    Run->ManualStart = false;
}

void TPing_Frame::StartNodePing(TPingTreeItem *Node, bool Auto)
{
    if (!Node)
        return;
    // A new run begins with an empty list of group processors; a start that joins a run keeps
    // the groups the run has registered so far.
    if (Lists.PingJobList.Count() == 0)
        Lists.ActionGroupList.clear();
    switch (Node->Data.NodeKind) {
    case nkTop:
        for (int i = 0; i < Node->childCount(); ++i)
            StartGroupPing(Row(Node->child(i)), Auto);
        break;
    case nkGroup: StartGroupPing(Node, Auto); break;
    case nkEntry:
    case nkMac:
        // With fewer than two rows selected, only Node itself counts, and only if it is an entry.
        // With more, the selection decides what is started.
        if (GetSelectedCount() < 2) {
            if (Node->Data.NodeKind != nkEntry)
                break;
            PPingListEntry e = Node->Data.entry;
            if (e && e->bActive) {
                // The flag must be cleared before DropInfoNode, which keeps the info row of an
                // entry marked as automatic.
                e->bAutoCycle = false;
                if (e->bActivePing || e->IpPing.bActiveIp)
                    QueueEntry(e);
                DropInfoNode(Node);
            }
        } else {
            QList<TPingTreeItem *> rows;
            for (QTreeWidgetItemIterator it(Ping_VST, QTreeWidgetItemIterator::Selected); *it; ++it)
                rows.append(Row(*it));
            for (TPingTreeItem *r : rows) {
                // Groups within a multiple selection are passed over, so their entries start only
                // if they are selected themselves.
                if (r->Data.NodeKind != nkEntry && r->Data.NodeKind != nkMac)
                    continue;
                PPingListEntry e = r->Data.entry;
                if (e && e->bActive) {
                    e->bAutoCycle = false;
                    if (e->bActivePing || e->IpPing.bActiveIp)
                        QueueEntry(e);
                }
            }
        }
        break;
    default: break;
    }
    StartRun();
    AggregateLevels();
}

void TPing_Frame::StartGroupPing(TPingTreeItem *GroupNode, bool Auto)
{
    if (!GroupNode || !GroupNode->Data.group)
        return;
    PGroupListEntry g = GroupNode->Data.group;
    // A group is registered only when its processor is switched on and an index other than -1 is
    // chosen. The contains test keeps it to one place in the list when several starts join a run.
    if (g->DataProcessor.ActProcAct && g->DataProcessor.ActPreProcIdx != -1 && !Lists.ActionGroupList.contains(g))
        Lists.ActionGroupList.append(g);
    QList<TPingTreeItem *> children;
    for (int i = 0; i < GroupNode->childCount(); ++i)
        children.append(Row(GroupNode->child(i)));
    for (TPingTreeItem *c : children) {
        PPingListEntry e = c->Data.entry;
        if (c->Data.NodeKind == nkEntry && e && e->bActive) {
            e->bAutoCycle = Auto;
            // An active entry with both probes off is not queued, yet its old info row still goes
            // below unless the start is automatic.
            if (e->bActivePing || e->IpPing.bActiveIp)
                QueueEntry(e);
            DropInfoNode(c);
        }
        // These two levels are reset for every child row, inactive ones included, so no value from
        // an earlier run remains.
        c->Data.Dp1Level = -1;
        c->Data.Dp2Level = -1;
    }
}

void TPing_Frame::DropInfoNode(TPingTreeItem *Node)
{
    if (!Node || Node->Data.NodeKind != nkEntry || !Node->Data.entry || Node->Data.entry->bAutoCycle)
        return;
    if (Node->childCount() > 0)
        DeleteNodes(Row(Node->child(0)), false);
}

void TPing_Frame::QueueEntry(PPingListEntry Entry)
{
    Run->Queue(Entry);
}
void TPing_Frame::StartRun()
{
    // A false result is taken to mean that no run began. No run will then end and close the wait
    // form, so it is closed here.
    if (!Run->Start())
        CloseWaitForm();
}
void TPing_Frame::StartEntryThread(PPingListEntry Entry)
{
    Run->StartEntry(Entry);
}
void TPing_Frame::RefillThreads()
{
    // The levels are brought up to date first, since they are read from the entries in
    // PingJobList, and Refill may go on to change that list.
    EvaluateLevels();
    Run->Refill();
}
QString TPing_Frame::GetEntryLabel(PPingListEntry Entry)
{
    return TPingRun::EntryLabel(Entry);
}
// ---- results --------------------------------------------------------------------------------

QHash<PPingListEntry, TPingTreeItem *> TPing_Frame::entryRows() const
{
    // One walk over the tree serves a whole pass: 200 entries then cost 200 lookups and not 200
    // walks. If an entry has several rows the first one counts, as in FindEntryNode. The map is
    // valid only while its rows exist.
    QHash<PPingListEntry, TPingTreeItem *> map;
    for (QTreeWidgetItemIterator it(Ping_VST); *it; ++it) {
        TPingTreeItem *r = Row(*it);
        if (r->Data.NodeKind == nkEntry && r->Data.entry && !map.contains(r->Data.entry))
            map.insert(r->Data.entry, r);
    }
    return map;
}

TPingTreeItem *TPing_Frame::FindEntryNode(PPingListEntry Entry) const
{
    if (!Entry)
        return nullptr;
    for (QTreeWidgetItemIterator it(Ping_VST); *it; ++it) {
        TPingTreeItem *r = Row(*it);
        if (r->Data.NodeKind == nkEntry && r->Data.entry == Entry)
            return r;
    }
    return nullptr;
}

void TPing_Frame::Result_TimerTimer()
{
    Run->Tick();
}
void TPing_Frame::setEntryLevels(PPingListEntry e, TPingTreeItem *row)
{
    TPingNodeData &d = row->Data;
    const TPingResult &r = e->PingResult;
    // While a thread is at work the level is 1, whatever the last result says. For a finished
    // result -1 means the probe was off, 1 no success, 2 partial and 3 full success.
    if (e->PingThread) {
        d.IcmpLevel = 1;
        if (e->IpPing.bActiveIp)
            d.IpLevel = 1;
    } else if (!r.bFinished) {
        d.IcmpLevel = r.bActivePing ? 1 : -1;
        d.IpLevel = e->IpPing.bActiveIp ? 1 : -1;
    } else {
        // With a pingCount of 4, no success gives 1, two give 2 and four give 3. The test for no
        // success comes before the comparison, so 0 of 0 counts as 1 and not as full success.
        d.IcmpLevel = !r.bActivePing ? -1 : r.successCount < 1 ? 1 : r.successCount == r.pingCount ? 3 : 2;
        d.IpLevel = !e->IpPing.bActiveIp ? -1 : r.ipResult.bIpOk ? 3 : 1;
    }
}

void TPing_Frame::EvaluateLevels()
{
    {
        // The map is built before the job list is guarded, which keeps the guarded part down to
        // lookups and level changes. Entries without a row give null and are passed over.
        const QHash<PPingListEntry, TPingTreeItem *> rows = entryRows();
        TThreadList<PPingListEntry>::Guard g(Lists.PingJobList);
        for (PPingListEntry e : *g)
            if (TPingTreeItem *row = rows.value(e))
                setEntryLevels(e, row);
    }
    AggregateLevels();
    UpdateThreadLabels();
}

void TPing_Frame::StopPing(bool HideWait)
{
    log(QStringLiteral("stop ping"));
    if (HideWait)
        CloseWaitForm();
    // The timer stops first so that no further tick reaches the run while it is being taken down.
    Run->Result_Timer->stop();
    EvaluateLevels();
    if (TZelmora_MainForm *w = Zelmora_MainForm)
        w->ClearNagiosQueue();
    else
        Lists.NagiosQueue.FreeAll([](PNagiosResultEntry n) { delete n; });
    const QHash<PPingListEntry, TPingTreeItem *> rows = entryRows();
    // Each entry that leaves the run shows its result in its row.
    const QMetaObject::Connection shown = connect(Run, &TPingRun::EntryDone, this, [this, &rows](PPingListEntry e) {
        TPingTreeItem *row = rows.value(e);
        if (!row)
            return;
        setEntryLevels(e, row);
        if (!e->mac.isEmpty())
            AddMacNode(row);
    });
    Run->Stop();
    disconnect(shown);
    Start_LED->SetLedOn(false);
    AggregateLevels();
    // Only the groups of this run are counted: levels of an earlier run count once.
    if (TPingTreeItem *top = TopRow()) {
        for (int i = 0; i < top->childCount(); ++i) {
            TPingTreeItem *gr = Row(top->child(i));
            PGroupListEntry grp = gr->Data.group;
            if (!grp || !grp->bAuto || !Run->RunGroups.contains(grp))
                continue;
            // A group with fewer answering than active entries counts as one error, however many
            // are silent: 5 active and 3 answering add 1, 5 and 5 add nothing.
            if (CountActive(gr) > CountAnswering(gr)) {
                grp->Statistics.iErrorTotal += 1;
                grp->Statistics.statLastError = NowDateTime();
            }
        }
    }
    Ping_VST->clearSelection();
    Ping_VST->viewport()->update();
    RestoreExpanded();
    if (RefocusNode) {
        // The remembered row may have been deleted during the run, so it is looked for in the tree
        // and only used if it is still there.
        for (QTreeWidgetItemIterator it(Ping_VST); *it; ++it)
            if (*it == RefocusNode) {
                SelectNode(RefocusNode, false, true);
                break;
            }
        RefocusNode = nullptr;
    }
    FitColumnsToText();
    // The filters and the aggregate are posted, so they are handled in this order once this method
    // has returned, and therefore after EndRun.
    post(TbActFailFilter, Fail_TB->isChecked() ? 1 : 0);
    post(TbActSuccessFilter, Success_TB->isChecked() ? 1 : 0);
    UpdateThreadLabels();
    post(TbActAggregate);
    Run->EndRun();
}

void TPing_Frame::ForgetEntry(PPingListEntry Entry)
{
    if (!Entry)
        return;
    // Call this before the entry is freed. The focus row is compared by its entry, so a row of
    // another kind that carries the same entry is dropped too.
    Run->Forget(Entry);
    if (RefocusNode && RefocusNode->Data.entry == Entry)
        RefocusNode = nullptr;
}
// ---- watchdog -------------------------------------------------------------------------------

qint64 TPing_Frame::PassLimitMs(const TPingListEntry &E)
{
    return TPingRun::PassLimitMs(E);
}
void TPing_Frame::ThrdCheck_TimerTimer()
{
    Run->Watchdog();
}
} // namespace zeltoolbox
