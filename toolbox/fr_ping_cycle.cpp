// The ping frame's ping cycle: starts (manual and automatic), the run in PingJobList with its
// thread limit and refills, the result tick, the end of a run (StopPing) and the watchdog.
//
// A run: entries are queued once per run (an entry already queued is left where it is); the
// run's groups are noted, so the end counts only them; ActionGroupList is emptied when a run
// begins (not when a start joins one) and holds each group once. A group is idle for the
// automatic cycle only while none of its entries is in the list, so a group whose entries are
// done waits for the end of the run. Rows are found through one map per pass over the list.
// Workers that do not finish in time, or are still running at "Stop", are abandoned: they free
// themselves and never touch an entry again; finished ones are collected, also by StopPing.
#include "toolbox/fr_ping.h"

#include "controls/BevelLabel.h"
#include "controls/LedLabel.h"
#include "core/progprofile.h"
#include "core/ui/frm_shared.h"
#include "core/ui/startuprefusal.h"
#include "engine/ui/clserv_mainrout.h"
#include "toolbox/main.h"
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

qint64 cycleMs()
{
    // The steady clock that RunStart and the watchdog share (fr_ping.cpp, fr_ping_cycle.cpp).
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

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

TDateTime qtToDateTime(const QDateTime &t)
{
    return t.isValid() ? DateTimeFromQt(t) : 0;
}

QDateTime dateTimeToQt(TDateTime t)
{
    return t == 0 ? QDateTime() : DateTimeToQt(t);
}

TNagiosServState dpState(qint32 Level)
{
    switch (Level) {
    case 1: return nsErr;
    case 2: return nsWarn;
    case 3: return nsOK;
    default: return nsUnk;
    }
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
    connect(Result_Timer, &QTimer::timeout, this, [this] { Result_TimerTimer(); });
    connect(Auto_Timer, &QTimer::timeout, this, [this] { Auto_TimerTimer(); });
    connect(ThrdCheck_Timer, &QTimer::timeout, this, [this] { ThrdCheck_TimerTimer(); });
    MakeWorker = [](PPingListEntry E, const TPingResult &Prepared) {
        return new TPingThread(Prepared, E->iTimeout, E->iCount, E->iTtl, E->IpPing);
    };
    ShowRefusal = [](const QString &Text) {
        log(Text);
        if (MessageBoxAnswerable())
            ShowAppMessageBox(Text, QStringLiteral("Zel-Toolbox"), mtError);
    };
}

// ---- automatic cycle ------------------------------------------------------------------------

void TPing_Frame::SetAutoPing(bool On)
{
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
    if (w)
        w->NagiosPostCount = 0;
    post(TbActNagiosState, NagiosShowPostCount);
    if (On) {
        const TDateTime now = NowDateTime();
        for (PGroupListEntry g : GroupList) {
            if (!g)
                continue;
            g->DataProcessor.iRunCount = 0;
            g->DataProcessor.lastRun = QDateTime();
            g->DataProcessor.iErrorCount = 0;
            g->bAutoActive = g->bAuto;
            if (g->bInitStatistics)
                g->Statistics = TPingStatistics();
            g->Statistics.statStart = now;
            for (qsizetype i = 0; i < g->PingEntries->Count(); ++i) {
                PPingListEntry e = g->PingEntries->Entry(i);
                if (e->bInitStatistics)
                    e->Statistics = TPingStatistics();
                e->Statistics.statStart = now;
            }
        }
    }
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
    bool anyAuto = false;
    if (AutoPing_TB->isChecked()) {
        // A copy: a start may not change GroupList, but the walk must not depend on it.
        const QList<PGroupListEntry> groups = GroupList;
        for (PGroupListEntry g : groups) {
            if (!g || !g->bAuto)
                continue;
            anyAuto = true;
            TPingTreeItem *row = FindGroupNode(g);
            const TDateTime now = NowDateTime();
            const double ms = (now - g->lastAutoPing) * 86400000.0 + 0.5;
            const qint64 units = qint64(ms / (g->bSeconds ? 1000.0 : 60000.0));
            if (units >= g->iInterval && IsGroupIdle(g)) {
                g->lastAutoPing = now;
                g->Statistics.iPingTotal += 1;
                if (row)
                    StartNodePing(row, true);
            }
        }
    }
    UpdateAutoLed(anyAuto);
    if (focused) {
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
    if (!RootUser) {
        if (ShowErrors && ShowRefusal)
            ShowRefusal(QStringLiteral("ERROR : PING requires root privileges!"));
        return false;
    }
    TThreadList<PPingListEntry>::Guard g(PingJobList);
    for (PPingListEntry e : *g)
        if (e->PingThread && !e->PingThread->Finished()) {
            if (ShowErrors && ShowRefusal)
                ShowRefusal(QStringLiteral("ERROR : Last operation is still running!"));
            return false;
        }
    return true;
}

bool TPing_Frame::IsGroupIdle(PGroupListEntry Group)
{
    TThreadList<PPingListEntry>::Guard g(PingJobList);
    for (PPingListEntry e : *g)
        if (e->Group == Group)
            return false;
    return true;
}

int TPing_Frame::GetSelectedCount() const
{
    return int(Ping_VST->selectedItems().size());
}

void TPing_Frame::Start_TBClick()
{
    if (!CanStartPing(true))
        return;
    ManualStart = true;
    TZelmora_MainForm *w = Zelmora_MainForm;
    if (w)
        ShowWaitForm(1, w);
    if (TopRow())
        StartNodePing(TopRow(), false);
    else
        CloseWaitForm();
    ManualStart = false;
}

void TPing_Frame::Ping_TBClick()
{
    if (!CanStartPing(true))
        return;
    ManualStart = true;
    TZelmora_MainForm *w = Zelmora_MainForm;
    if (w)
        ShowWaitForm(1, w);
    TPingTreeItem *f = Row(Ping_VST->currentItem());
    if (f) {
        RefocusNode = f;
        StartNodePing(f, false);
    } else {
        CloseWaitForm();
    }
    ManualStart = false;
}

void TPing_Frame::StartNodePing(TPingTreeItem *Node, bool Auto)
{
    if (!Node)
        return;
    // A new run begins with an empty list of group processors; a start that joins a run keeps
    // the groups the run has registered so far.
    if (PingJobList.Count() == 0)
        ActionGroupList.clear();
    switch (Node->Data.NodeKind) {
    case nkTop:
        for (int i = 0; i < Node->childCount(); ++i)
            StartGroupPing(Row(Node->child(i)), Auto);
        break;
    case nkGroup: StartGroupPing(Node, Auto); break;
    case nkEntry:
    case nkMac:
        if (GetSelectedCount() < 2) {
            if (Node->Data.NodeKind != nkEntry)
                break;
            PPingListEntry e = Node->Data.entry;
            if (e && e->bActive) {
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
    if (g->DataProcessor.ActProcAct && g->DataProcessor.ActPreProcIdx != -1 && !ActionGroupList.contains(g))
        ActionGroupList.append(g);
    QList<TPingTreeItem *> children;
    for (int i = 0; i < GroupNode->childCount(); ++i)
        children.append(Row(GroupNode->child(i)));
    for (TPingTreeItem *c : children) {
        PPingListEntry e = c->Data.entry;
        if (c->Data.NodeKind == nkEntry && e && e->bActive) {
            e->bAutoCycle = Auto;
            if (e->bActivePing || e->IpPing.bActiveIp)
                QueueEntry(e);
            DropInfoNode(c);
        }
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
    if (!Entry || m_queued.contains(Entry))
        return; // once per run: its result is not reset under a run that counts it
    if (TZelmora_MainForm *w = Zelmora_MainForm)
        w->InitPingResult(Entry->PingResult);
    else
        InitPingResult(Entry->PingResult);
    if (ManualStart)
        Entry->PingResult.bManualPing = true;
    PingJobList.Add(Entry);
    m_queued.insert(Entry);
    RunGroups.insert(Entry->Group);
    m_groupUnstarted[Entry->Group] += 1;
}

void TPing_Frame::StartRun()
{
    TThreadList<PPingListEntry>::Guard g(PingJobList);
    RunTotal = RunPending = qint32(g->size());
    if (g->isEmpty()) {
        CloseWaitForm();
        return;
    }
    Start_LED->SetLedOn(true);
    Result_Timer->start();
    ThrdCheck_Timer->start();
    RunStart = cycleMs();
    RunElapsed = 0;
    Time_Label->SetCaption(QStringLiteral("0"));
    qsizetype n = g->size();
    if (TbSettings.IniPingThreads > 0 && TbSettings.IniPingThreads < n)
        n = TbSettings.IniPingThreads;
    const QList<PPingListEntry> first = g->mid(0, n);
    for (PPingListEntry e : first)
        StartEntryThread(e);
    UpdateThreadLabels();
}

void TPing_Frame::StartEntryThread(PPingListEntry Entry)
{
    log(QStringLiteral("thrd : ") + IpToStr(Entry->ipAddr));
    if (Entry->PingThread || Entry->PingResult.bFinished)
        return;
    TPingResult &r = Entry->PingResult;
    r.IpAddrType = Entry->IpAddrType;
    r.sAddr = Entry->IpAddrType == ipt4   ? IpToStr(Entry->ipAddr)
              : Entry->IpAddrType == ipt6 ? Entry->sIp6
                                          : Entry->sUri;
    PGroupListEntry g = Entry->Group;
    if (!Entry->bAutoCycle || (g && g->bAutoActive)) {
        if (TZelmora_MainForm *w = Zelmora_MainForm)
            w->ClearResolvedNames(Entry);
        r.bResolve = Entry->bResolve;
    } else {
        r.bResolve = false;
    }
    r.icmpProc = Entry->DataProcessor;
    r.icmpProcRuns = Entry->DataProcessor.iRunCount;
    r.icmpProcLastRun = qtToDateTime(Entry->DataProcessor.lastRun);
    r.icmpProcErrors = Entry->DataProcessor.iErrorCount;
    r.ipResult.procRuns = Entry->IpPing.DataProcessor.iRunCount;
    r.ipResult.procLastRun = qtToDateTime(Entry->IpPing.DataProcessor.lastRun);
    r.ipResult.procErrors = Entry->IpPing.DataProcessor.iErrorCount;
    r.bActivePing = Entry->bActivePing;
    r.icmpProcTime = 0;
    r.ipProcTime = 0;
    TPingThread *t = MakeWorker ? MakeWorker(Entry, r) : nullptr;
    if (!t)
        return;
    Entry->PingThread = t;
    Entry->lastPing = NowDateTime();
    m_passStart[Entry] = cycleMs();
    t->SetPriority(0);
    if (!t->Start()) {
        log(QStringLiteral("ping : ") + GetEntryLabel(Entry) + QStringLiteral(" : thread start failed"));
        Entry->PingThread = nullptr;
        delete t;
        r.bFinished = true;
        return;
    }
    // Every entry of the group's run resolves its name; then the request is used up.
    if (g && --m_groupUnstarted[g] <= 0 && Entry->bAutoCycle)
        g->bAutoActive = false;
    log(QStringLiteral("ping : ") + GetEntryLabel(Entry) + QStringLiteral(" : thread start"));
}

void TPing_Frame::RefillThreads()
{
    EvaluateLevels();
    TThreadList<PPingListEntry>::Guard g(PingJobList);
    qint32 waiting = 0, running = 0;
    for (PPingListEntry e : *g) {
        if (e->PingThread)
            ++running;
        else if (!e->PingResult.bFinished)
            ++waiting;
    }
    if (waiting == 0)
        return;
    qint32 free = TbSettings.IniPingThreads > 0 ? std::min(waiting, TbSettings.IniPingThreads - running) : waiting;
    const QList<PPingListEntry> all = *g;
    for (PPingListEntry e : all) {
        if (free <= 0)
            break;
        if (!e->PingThread && !e->PingResult.bFinished) {
            StartEntryThread(e);
            --free;
        }
    }
}

QString TPing_Frame::GetEntryLabel(PPingListEntry Entry)
{
    switch (Entry->IpAddrType) {
    case ipt4: return IpToStr(Entry->ipAddr);
    case ipt6:
    case iptUri: {
        QString label = Entry->IpAddrType == ipt6 ? Entry->sIp6 : Entry->sUri;
        // The answering address is read only from a finished worker.
        if (Entry->PingThread && Entry->PingThread->Finished()) {
            const QString answered = Entry->PingThread->Result().replyAddr;
            if (!answered.isEmpty()) {
                label += QStringLiteral(" [") + answered + QLatin1Char(']');
                Entry->sInfo = answered;
            }
        }
        return label;
    }
    default: return QString();
    }
}

// ---- results --------------------------------------------------------------------------------

QHash<PPingListEntry, TPingTreeItem *> TPing_Frame::entryRows() const
{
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

void TPing_Frame::collectEntry(PPingListEntry E)
{
    TPingThread *t = E->PingThread;
    const QString label = GetEntryLabel(E);
    log(QStringLiteral("ping : ") + label + QStringLiteral(" : thread finished"));
    const TPingResult &w = t->Result();
    TPingResult &r = E->PingResult;
    r.sAddr = w.sAddr;
    r.pingTime = w.pingTime;
    r.successCount = w.successCount;
    r.pingCount = w.pingCount;
    r.ttl = w.ttl;
    r.icmpError = w.icmpError;
    r.replyAddr = w.replyAddr;
    r.bFinished = true;
    if (!w.resName.isEmpty()) {
        E->resname = w.resName;
        r.resName = w.resName;
    }
    r.ipResult.bIpOk = w.ipResult.bIpOk;
    r.ipResult.bIpError = w.ipResult.bIpError;
    r.ipResult.responseTime = w.ipResult.responseTime;
    r.ipResult.lastIpOk = w.ipResult.lastIpOk;
    r.ipResult.procRuns = w.ipResult.procRuns;
    r.ipResult.procLastRun = w.ipResult.procLastRun;
    r.ipResult.procErrors = w.ipResult.procErrors;
    r.ipResult.procStatus = w.ipResult.procStatus;
    TDataProcessor &ipDp = E->IpPing.DataProcessor;
    ipDp.iRunCount = w.ipResult.procRuns;
    ipDp.lastRun = dateTimeToQt(w.ipResult.procLastRun);
    ipDp.iErrorCount = w.ipResult.procErrors;
    E->DataProcessor.iRunCount = w.icmpProcRuns;
    E->DataProcessor.lastRun = dateTimeToQt(w.icmpProcLastRun);
    E->DataProcessor.iErrorCount = w.icmpProcErrors;
    r.icmpProcRuns = w.icmpProcRuns;
    r.icmpProcLastRun = w.icmpProcLastRun;
    r.icmpProcErrors = w.icmpProcErrors;
    r.icmpProcStatus = w.icmpProcStatus;
    r.icmpProcTime = w.icmpProcTime;
    r.ipProcTime = w.ipProcTime;
    TPingStatistics &st = E->Statistics;
    if (w.lastPingOk != 0) {
        st.statLastPingOk = w.lastPingOk;
        r.lastPingOk = w.lastPingOk;
    }
    if (w.ipResult.lastIpOk != 0)
        st.statLastIpPingOk = w.ipResult.lastIpOk;
    if (w.icmpProcTime != 0) {
        st.statLastDpIcmp = w.icmpProcTime;
        st.iDpIcmpTotal += 1;
        if (r.icmpProc.bSetStatus && w.icmpProcStatus == 3)
            st.statLastDp1Ok = NowDateTime();
    }
    if (w.ipProcTime != 0) {
        st.statLastDpIp = w.ipProcTime;
        st.iDpIpTotal += 1;
        if (ipDp.bSetStatus && w.ipResult.procStatus == 3)
            st.statLastDp2Ok = NowDateTime();
    }
    delete t; // finished: freeing does not wait
    E->PingThread = nullptr;
    m_passStart.remove(E);
    if (E->bActivePing)
        log(QStringLiteral("ICMP-ping : ") + label + QStringLiteral(" result=") + QString::number(r.successCount) +
            QLatin1Char('/') + QString::number(r.pingCount) + QLatin1Char('/') + QString::number(r.icmpError));
}

void TPing_Frame::Result_TimerTimer()
{
    post(TbActDataLed);
    qint32 pending = 0;
    {
        TThreadList<PPingListEntry>::Guard g(PingJobList);
        const QList<PPingListEntry> all = *g;
        for (PPingListEntry e : all)
            if (e->PingThread && e->PingThread->Finished())
                collectEntry(e);
        for (PPingListEntry e : all)
            if (!e->PingResult.bFinished)
                ++pending;
        RunPending = pending;
        log(QStringLiteral("ping : thread_count=") + QString::number(pending));
    }
    UpdateThreadLabels();
    if (pending == 0) {
        // One end per run: no second tick posts it again before the end runs.
        Result_Timer->stop();
        post(TbActRunEnded);
    } else {
        post(TbActRefillThreads);
    }
}

void TPing_Frame::setEntryLevels(PPingListEntry e, TPingTreeItem *row)
{
    TPingNodeData &d = row->Data;
    const TPingResult &r = e->PingResult;
    if (e->PingThread) {
        d.IcmpLevel = 1;
        if (e->IpPing.bActiveIp)
            d.IpLevel = 1;
    } else if (!r.bFinished) {
        d.IcmpLevel = r.bActivePing ? 1 : -1;
        d.IpLevel = e->IpPing.bActiveIp ? 1 : -1;
    } else {
        d.IcmpLevel = !r.bActivePing ? -1 : r.successCount < 1 ? 1 : r.successCount == r.pingCount ? 3 : 2;
        d.IpLevel = !e->IpPing.bActiveIp ? -1 : r.ipResult.bIpOk ? 3 : 1;
    }
}

void TPing_Frame::EvaluateLevels()
{
    {
        const QHash<PPingListEntry, TPingTreeItem *> rows = entryRows();
        TThreadList<PPingListEntry>::Guard g(PingJobList);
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
    Result_Timer->stop();
    EvaluateLevels();
    if (TZelmora_MainForm *w = Zelmora_MainForm)
        w->ClearNagiosQueue();
    else
        NagiosQueue.FreeAll([](PNagiosResultEntry n) { delete n; });
    const QHash<PPingListEntry, TPingTreeItem *> rows = entryRows();
    {
        TThreadList<PPingListEntry>::Guard g(PingJobList);
        while (!g->isEmpty()) {
            PPingListEntry e = g->first();
            if (e->PingThread && !e->PingThread->Finished()) {
                log(IpToStr(e->ipAddr) + QStringLiteral(" - kill ping-thread"));
                e->PingThread->Abandon();
                e->PingThread = nullptr;
                m_passStart.remove(e);
            } else if (e->PingThread) {
                collectEntry(e); // finished but not collected yet: its result belongs to this run
            }
            e->PingResult.bFinished = true;
            TPingTreeItem *row = rows.value(e);
            if (row)
                setEntryLevels(e, row);
            if (!e->mac.isEmpty() && row)
                AddMacNode(row);
            PGroupListEntry grp = e->Group;
            const TPingResult &r = e->PingResult;
            if (grp && grp->bAuto) {
                e->Statistics.iPingTotal += r.pingCount;
                e->Statistics.iPingOkTotal += r.successCount;
                if (r.pingCount != r.successCount)
                    e->Statistics.statLastError = NowDateTime();
            }
            if (TbSettings.Nagios_Act && !r.bManualPing && grp && grp->bAuto) {
                TThreadList<PNagiosResultEntry>::Guard nq(NagiosQueue);
                if (!grp->bMonitor && e->bMonitor) {
                    auto *n = new TNagiosResultEntry;
                    n->sHost = e->sDescr.isEmpty() ? IpToStr(e->ipAddr) : e->sDescr;
                    n->PingState = !e->bActivePing                 ? nsUnk
                                   : r.successCount < 1            ? nsErr
                                   : r.successCount == r.pingCount ? nsOK
                                                                   : nsWarn;
                    n->IpState = !e->IpPing.bActiveIp ? nsUnk : r.ipResult.bIpOk ? nsOK : nsErr;
                    n->Dp1State = r.icmpProc.ActProcAct && r.icmpProc.bSetStatus && e->bActivePing
                                      ? dpState(r.icmpProcStatus)
                                      : nsUnk;
                    const TDataProcessor &ipDp = e->IpPing.DataProcessor;
                    n->Dp2State = ipDp.ActProcAct && ipDp.bSetStatus && e->IpPing.bActiveIp
                                      ? dpState(r.ipResult.procStatus)
                                      : nsUnk;
                    n->bSendPing = e->bNagiosPing;
                    n->bSendIp = e->bNagiosIp;
                    n->bSendDp1 = e->bNagiosDp1;
                    n->bSendDp2 = e->bNagiosDp2;
                    n->iSent = r.pingCount;
                    n->iAnswered = r.successCount;
                    n->Group = grp;
                    n->pPingEntry = e;
                    nq->append(n);
                } else if (grp->bMonitor) {
                    bool queued = false;
                    for (PNagiosResultEntry x : *nq)
                        queued = queued || x->Group == grp;
                    if (!queued) {
                        auto *n = new TNagiosResultEntry;
                        n->sHost = grp->sName.isEmpty() ? QStringLiteral("group_") + IpToStr(qint32(nq->size()))
                                                        : grp->sName;
                        n->bSendPing = grp->bNagiosPing;
                        n->bSendIp = grp->bNagiosIp;
                        n->bSendDp1 = grp->bNagiosDp1;
                        n->bSendDp2 = grp->bNagiosDp2;
                        n->Group = grp;
                        nq->append(n);
                    }
                }
            }
            g->removeFirst();
        }
    }
    RunPending = 0;
    RunTotal = 0;
    Start_LED->SetLedOn(false);
    AggregateLevels();
    // Only the groups of this run are counted: levels of an earlier run count once.
    if (TPingTreeItem *top = TopRow()) {
        for (int i = 0; i < top->childCount(); ++i) {
            TPingTreeItem *gr = Row(top->child(i));
            PGroupListEntry grp = gr->Data.group;
            if (!grp || !grp->bAuto || !RunGroups.contains(grp))
                continue;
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
        for (QTreeWidgetItemIterator it(Ping_VST); *it; ++it)
            if (*it == RefocusNode) {
                SelectNode(RefocusNode, false, true);
                break;
            }
        RefocusNode = nullptr;
    }
    post(TbActFailFilter, Fail_TB->isChecked() ? 1 : 0);
    post(TbActSuccessFilter, Success_TB->isChecked() ? 1 : 0);
    UpdateThreadLabels();
    post(TbActAggregate);
    m_queued.clear();
    m_groupUnstarted.clear();
    RunGroups.clear();
    TPingThread::ResetRunNotes();
}

void TPing_Frame::ForgetEntry(PPingListEntry Entry)
{
    if (!Entry)
        return;
    TThreadList<PPingListEntry>::Guard g(PingJobList);
    if (TPingThread *t = Entry->PingThread) {
        if (t->Finished())
            delete t;
        else
            t->Abandon();
        Entry->PingThread = nullptr;
    }
    g->removeAll(Entry);
    m_queued.remove(Entry);
    m_passStart.remove(Entry);
    if (RefocusNode && RefocusNode->Data.entry == Entry)
        RefocusNode = nullptr;
}

// ---- watchdog -------------------------------------------------------------------------------

qint64 TPing_Frame::PassLimitMs(const TPingListEntry &E)
{
    qint64 ms = 0;
    if (E.bActivePing)
        ms += qint64(std::max(0, E.iCount)) *
              (qint64(std::max(0, E.iTimeout)) + std::max(0, TbSettings.IniPingPreTime));
    if (E.IpPing.bActiveIp) {
        const TIpPing &p = E.IpPing;
        if (p.ipProtocol == protHttp)
            ms += std::max(0, p.iTimeoutIp);
        else // connect (5 s), the wait for the receiver, the sends and the answer's wait
            ms += 5000 + 600 + std::max(0, p.iTimeoutIp) + 500 + (p.bDataEval ? std::max(0, p.iDataTimeOut) : 0);
    }
    ms += 10000; // name lookups and the processors
    return std::max<qint64>(30000, ms);
}

void TPing_Frame::ThrdCheck_TimerTimer()
{
    TThreadList<PPingListEntry>::Guard g(PingJobList);
    if (g->isEmpty())
        return;
    log(QStringLiteral("start thread-check (") + QString::number(g->size()) + QStringLiteral(" threads)"));
    int killed = 0;
    const qint64 now = cycleMs() + WatchdogSkewMs;
    for (PPingListEntry e : *g) {
        if (!e->PingThread || e->PingThread->Finished())
            continue;
        const qint64 seconds = (now - m_passStart.value(e, now)) / 1000;
        if (seconds <= PassLimitMs(*e) / 1000)
            continue;
        ++killed;
        log(IpToStr(e->ipAddr) + QStringLiteral(" - ping-thread timeout"));
        e->PingThread->Abandon();
        e->PingThread = nullptr;
        m_passStart.remove(e);
        e->PingResult.bFinished = true;
        log(IpToStr(e->ipAddr) + QStringLiteral(" - kill ping-thread"));
    }
    log(QStringLiteral("stop thread-check (") + QString::number(killed) + QStringLiteral(" threads killed)"));
}

} // namespace zeltoolbox
