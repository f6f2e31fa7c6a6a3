// The toolbox's run control (see pingrun.h): starts, the result tick, the end of a run with its
// statistics and Nagios records, the watchdog, the automatic cycle's tick and the notification
// mails. A run: entries are queued once per run (an entry already queued is left where it is);
// the run's groups are noted, so the end counts only them; a group is idle for the automatic
// cycle only while none of its entries is in the list, so a group whose entries are done waits
// for the end of the run.
#include "toolbox/pingrun.h"

#include "toolbox/fr_mailaccount.h"
#include "toolbox/main.h"
#include "toolbox/pingworker.h"
#include "toolbox/tbsettings.h"
#include "toolbox/thrd_sendmail.h"

#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cmath>

namespace zeltoolbox {

namespace {

void log(const QString &Text)
{
    TZelmora_MainForm::LogMsg(Text, lvInfo);
}

// An invalid QDateTime becomes 0, the value that stands for "no time" wherever this code tests a
// TDateTime with != 0.
TDateTime qtToDateTime(const QDateTime &t)
{
    return t.isValid() ? DateTimeFromQt(t) : 0;
}

// The way back: 0 gives a null QDateTime, so a processor that has not run yet still has no last
// run after its values went through a worker and returned in collect.
QDateTime dateTimeToQt(TDateTime t)
{
    return t == 0 ? QDateTime() : DateTimeToQt(t);
}

// Maps a processor's status level to a Nagios state: 1 is an error, 2 a warning, 3 good. Any other
// level, 0 included, is reported as unknown rather than as a failure.
TNagiosServState dpState(qint32 Level)
{
    switch (Level) {
    case 1: return nsErr;
    case 2: return nsWarn;
    case 3: return nsOK;
    default: return nsUnk;
    }
}

// Whole minutes between two times: the absolute span plus half a millisecond, truncated.
qint64 wholeMinutes(TDateTime a, TDateTime b)
{
    // A TDateTime counts days, so the factor turns days into milliseconds. The half millisecond
    // absorbs floating-point error: a span of exactly 5 minutes that comes out a hair short still
    // gives 5, not 4, while 90 seconds give 1.
    const double ms = std::fabs(a - b) * 86400000.0 + 0.5;
    return qint64(ms / 60000.0);
}

} // namespace

// The timers are children of this object, so Qt frees them with it. None runs yet: Start switches
// on the result tick and the watchdog.
TPingRun::TPingRun(TToolboxLists &Lists, QObject *parent) : QObject(parent), Lists(Lists)
{
    setObjectName(QStringLiteral("PingRun"));
    auto timer = [this](const char *name, int ms) {
        auto *t = new QTimer(this);
        t->setObjectName(QLatin1String(name));
        t->setInterval(ms);
        return t;
    };
    Result_Timer = timer("Result_Timer", 1000);
    Auto_Timer = timer("Auto_Timer", 1000);
    ThrdCheck_Timer = timer("ThrdCheck_Timer", 5000);
    connect(Result_Timer, &QTimer::timeout, this, &TPingRun::Tick);
    connect(ThrdCheck_Timer, &QTimer::timeout, this, &TPingRun::Watchdog);
    // The default worker factory. It can be replaced, and StartEntry starts nothing when it is
    // unset or returns null.
    MakeWorker = [](PPingListEntry E, const TPingResult &Prepared) {
        return new TPingThread(Prepared, E->iTimeout, E->iCount, E->iTtl, E->IpPing);
    };
}

TPingRun::~TPingRun() = default;

// A monotonic clock, so setting the system time neither ends a pass early nor keeps a hung one
// alive. Only differences between two values mean anything.
qint64 TPingRun::NowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// ---- starts ---------------------------------------------------------------------------------

void TPingRun::Queue(PPingListEntry Entry)
{
    if (!Entry || m_queued.contains(Entry))
        return; // once per run: its result is not reset under a run that counts it
    if (TZelmora_MainForm *w = Zelmora_MainForm)
        w->InitPingResult(Entry->PingResult);
    else
        InitPingResult(Entry->PingResult);
    // Set after the result was initialised, so that the initialisation cannot undo it. Stop reads
    // the flag to keep manual pings out of the Nagios queue.
    if (ManualStart)
        Entry->PingResult.bManualPing = true;
    Lists.PingJobList.Add(Entry);
    m_queued.insert(Entry);
    RunGroups.insert(Entry->Group);
    // Counts the group's entries that have not started yet. StartEntry counts down and, at zero,
    // ends the group's name resolving.
    m_groupUnstarted[Entry->Group] += 1;
}

// Starts the first batch of the queued entries and returns false, with no timer started, when
// nothing is queued. The rest follows through Refill as workers finish. The batch is copied under
// the lock and started after it is released.
bool TPingRun::Start()
{
    QList<PPingListEntry> first;
    {
        TThreadList<PPingListEntry>::Guard g(Lists.PingJobList);
        RunTotal = RunPending = qint32(g->size());
        if (g->isEmpty())
            return false;
        // A thread setting of 0 or less means no limit. With 10 queued entries and a limit of 4,
        // the first 4 start here and 6 wait; with a limit of 20 all 10 start.
        qsizetype n = g->size();
        if (TbSettings.IniPingThreads > 0 && TbSettings.IniPingThreads < n)
            n = TbSettings.IniPingThreads;
        first = g->mid(0, n);
    }
    Result_Timer->start();
    ThrdCheck_Timer->start();
    RunStart = NowMs();
    RunElapsed = 0;
    emit Started();
    for (PPingListEntry e : first)
        StartEntry(e);
    emit Progress();
    return true;
}

// Prepares the entry's result, makes its worker and starts it. Whatever the worker needs from the
// result must be filled in before MakeWorker is called, since the result is handed over there.
void TPingRun::StartEntry(PPingListEntry Entry)
{
    if (Entry->PingThread || Entry->PingResult.bFinished)
        return; // running or done: no pass starts here
    TPingResult &r = Entry->PingResult;
    r.IpAddrType = Entry->IpAddrType;
    r.sAddr = EntryKey(*Entry);
    PGroupListEntry g = Entry->Group;
    // Names are resolved for entries outside the automatic cycle and, inside it, only while the
    // group's request bAutoActive stands. ResetForAutoCycle sets that request, so later runs of
    // the cycle skip the lookups and keep the names already found.
    if (!Entry->bAutoCycle || (g && g->bAutoActive)) {
        if (TZelmora_MainForm *w = Zelmora_MainForm)
            w->ClearResolvedNames(Entry);
        r.bResolve = Entry->bResolve;
    } else {
        r.bResolve = false;
    }
    // The processor counters travel with the worker and come back in collect, so the run and error
    // counts carry on from pass to pass instead of starting at zero.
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
    log(QStringLiteral("thrd : ") + EntryKey(*Entry));
    Entry->PingThread = t;
    Entry->lastPing = NowDateTime();
    // The watchdog measures the age of the pass from this moment.
    m_passStart[Entry] = NowMs();
    t->SetPriority(0);
    if (!t->Start()) {
        log(QStringLiteral("ping : ") + EntryLabel(Entry) + QStringLiteral(" : thread start failed"));
        // A worker that did not start is freed here and its entry marked finished. Without that
        // mark Tick would count the entry as pending for good and the run would not end by itself.
        Entry->PingThread = nullptr;
        delete t;
        r.bFinished = true;
        return;
    }
    // Every entry of the group's run resolves its name; then the request is used up.
    if (g && --m_groupUnstarted[g] <= 0 && Entry->bAutoCycle)
        g->bAutoActive = false;
    log(QStringLiteral("ping : ") + EntryLabel(Entry) + QStringLiteral(" : thread start"));
}

// Fills the free worker slots from the waiting entries, in list order. It counts and copies under
// the lock and starts the workers after releasing it.
void TPingRun::Refill()
{
    QList<PPingListEntry> all;
    qint32 waiting = 0, running = 0;
    {
        TThreadList<PPingListEntry>::Guard g(Lists.PingJobList);
        for (PPingListEntry e : *g) {
            // A worker that has finished but is not collected yet still holds its slot.
            if (e->PingThread)
                ++running;
            else if (!e->PingResult.bFinished)
                ++waiting;
        }
        all = *g;
    }
    if (waiting == 0)
        return;
    // With a limit of 4, 3 running and 5 waiting, one entry starts. If the limit was lowered below
    // the number running, the result is negative and the loop ends at once.
    qint32 free = TbSettings.IniPingThreads > 0 ? std::min(waiting, TbSettings.IniPingThreads - running) : waiting;
    for (PPingListEntry e : all) {
        if (free <= 0)
            break;
        if (!e->PingThread && !e->PingResult.bFinished) {
            StartEntry(e);
            --free;
        }
    }
}

bool TPingRun::IsGroupIdle(PGroupListEntry Group) const
{
    TThreadList<PPingListEntry>::Guard g(Lists.PingJobList);
    for (PPingListEntry e : *g)
        if (e->Group == Group)
            return false;
    return true;
}

// Unlike IsGroupIdle this asks for live workers, not for list membership: waiting entries and
// finished, uncollected workers do not count.
bool TPingRun::AnyPassRunning() const
{
    TThreadList<PPingListEntry>::Guard g(Lists.PingJobList);
    for (PPingListEntry e : *g)
        if (e->PingThread && !e->PingThread->Finished())
            return true;
    return false;
}

// ---- the run --------------------------------------------------------------------------------

void TPingRun::collect(PPingListEntry E)
{
    TPingThread *t = E->PingThread;
    // Taken while the worker still exists, because EntryLabel reads the answering address from it
    // and stores it in sInfo.
    const QString label = EntryLabel(E);
    log(QStringLiteral("ping : ") + label + QStringLiteral(" : thread finished"));
    // This refers to data inside the worker, so every read through it has to come before the
    // delete below.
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
    // A pass that resolved no name leaves the entry's earlier name in place.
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
    // A time of 0 means this pass had no success, so the older time stays. The notification mails
    // measure how long an entry has been down from it.
    if (w.lastPingOk != 0) {
        st.statLastPingOk = w.lastPingOk;
        r.lastPingOk = w.lastPingOk;
    }
    if (w.ipResult.lastIpOk != 0)
        st.statLastIpPingOk = w.ipResult.lastIpOk;
    // A nonzero processing time shows that the processor ran in this pass. Its last good time
    // moves only if the processor is allowed to set the status and reported level 3.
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

// Collects the finished workers, counts what is left and then either ends the run or asks for a
// refill. Those signals go out after the lock's block has closed.
void TPingRun::Tick()
{
    emit Ticked();
    qint32 pending = 0;
    {
        TThreadList<PPingListEntry>::Guard g(Lists.PingJobList);
        const QList<PPingListEntry> all = *g;
        for (PPingListEntry e : all)
            if (e->PingThread && e->PingThread->Finished())
                collect(e);
        // Counted after collecting, so entries finished by this tick, by a failed start or by the
        // watchdog no longer hold the run open. Entries still waiting for a slot do.
        for (PPingListEntry e : all)
            if (!e->PingResult.bFinished)
                ++pending;
        RunPending = pending;
        log(QStringLiteral("ping : thread_count=") + QString::number(pending));
    }
    // Once the result timer has stopped, the elapsed time keeps its last value.
    if (Result_Timer->isActive())
        RunElapsed = qint32(NowMs() - RunStart);
    emit Progress();
    if (pending == 0) {
        // One end per run: no second tick posts it again before the end runs.
        Result_Timer->stop();
        emit Ended();
    } else {
        emit RefillWanted();
    }
}

// Empties the job list, whether the run has ended or is being broken off. Live workers are
// abandoned without waiting, finished ones are collected, and entries that never started are just
// marked finished. Each entry is then announced, counted and, where wanted, queued for Nagios.
void TPingRun::Stop()
{
    Result_Timer->stop();
    TThreadList<PPingListEntry>::Guard g(Lists.PingJobList);
    while (!g->isEmpty()) {
        PPingListEntry e = g->first();
        if (e->PingThread && !e->PingThread->Finished()) {
            log(EntryKey(*e) + QStringLiteral(" - kill ping-thread"));
            e->PingThread->Abandon();
            e->PingThread = nullptr;
            m_passStart.remove(e);
        } else if (e->PingThread) {
            collect(e); // finished but not collected yet: its result belongs to this run
        }
        e->PingResult.bFinished = true;
        // Sent while the entry is still on the list and before its totals are updated, so a
        // receiver sees the final result but the totals of the earlier runs.
        emit EntryDone(e);
        PGroupListEntry grp = e->Group;
        const TPingResult &r = e->PingResult;
        // Only automatic groups feed the totals. A pass with 3 answers to 4 pings adds 4 and 3 and
        // sets the time of the last error; one with 0 of 0 sets no error. The recovery mail later
        // waits for that time to be old enough.
        if (grp && grp->bAuto) {
            e->Statistics.iPingTotal += r.pingCount;
            e->Statistics.iPingOkTotal += r.successCount;
            if (r.pingCount != r.successCount)
                e->Statistics.statLastError = NowDateTime();
        }
        if (TbSettings.Nagios_Act && !r.bManualPing && grp && grp->bAuto)
            queueNagios(e);
        // Removed last, so the group does not count as idle while its entry is still being
        // handled.
        g->removeFirst();
    }
    RunPending = 0;
    RunTotal = 0;
    emit Progress();
}

// Queues one record per entry, or a single one for a group that is monitored as a whole. If
// neither the group nor the entry is monitored, nothing is queued. The entry's group must not be
// null; Stop checks that.
void TPingRun::queueNagios(PPingListEntry e)
{
    PGroupListEntry grp = e->Group;
    const TPingResult &r = e->PingResult;
    TThreadList<PNagiosResultEntry>::Guard nq(Lists.NagiosQueue);
    if (!grp->bMonitor && e->bMonitor) {
        auto *n = new TNagiosResultEntry;
        n->sHost = e->sDescr.isEmpty() ? EntryKey(*e) : e->sDescr;
        // The order of the tests matters: 0 of 4 is an error, 4 of 4 is good, 3 of 4 a warning. 0
        // of 0 is an error too, because the test for no answers comes before the one for equal
        // counts.
        n->PingState = !e->bActivePing                 ? nsUnk
                       : r.successCount < 1            ? nsErr
                       : r.successCount == r.pingCount ? nsOK
                                                       : nsWarn;
        n->IpState = !e->IpPing.bActiveIp ? nsUnk : r.ipResult.bIpOk ? nsOK : nsErr;
        // The ICMP processor's settings come from the copy made when the pass started; those of
        // the IP processor below are the entry's current ones. A processor that is off, may not
        // set the status or whose ping is off reports unknown.
        n->Dp1State = r.icmpProc.ActProcAct && r.icmpProc.bSetStatus && e->bActivePing ? dpState(r.icmpProcStatus)
                                                                                       : nsUnk;
        const TDataProcessor &ipDp = e->IpPing.DataProcessor;
        n->Dp2State = ipDp.ActProcAct && ipDp.bSetStatus && e->IpPing.bActiveIp ? dpState(r.ipResult.procStatus)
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
        // Stop calls this for each entry of the group, so the group's record is added only if the
        // queue holds none for it yet.
        bool queued = false;
        for (PNagiosResultEntry x : *nq)
            queued = queued || x->Group == grp;
        if (!queued) {
            auto *n = new TNagiosResultEntry;
            n->sHost = grp->sName.isEmpty() ? QStringLiteral("group_") + IpToStr(qint32(nq->size())) : grp->sName;
            n->bSendPing = grp->bNagiosPing;
            n->bSendIp = grp->bNagiosIp;
            n->bSendDp1 = grp->bNagiosDp1;
            n->bSendDp2 = grp->bNagiosDp2;
            n->Group = grp;
            nq->append(n);
        }
    }
}

// Forgets which entries and groups the run had. The job list is not touched, so it must be emptied
// with Stop first; otherwise an entry still listed could be queued a second time.
void TPingRun::EndRun()
{
    m_queued.clear();
    m_groupUnstarted.clear();
    RunGroups.clear();
    TPingThread::ResetRunNotes();
}

// Drops every pointer to the entry from the job list and the maps kept per entry, as is needed
// before the entry is freed. Its result is discarded, not collected.
void TPingRun::Forget(PPingListEntry Entry)
{
    if (!Entry)
        return;
    TThreadList<PPingListEntry>::Guard g(Lists.PingJobList);
    if (TPingThread *t = Entry->PingThread) {
        // A finished worker is deleted here; a running one is abandoned and must not be touched
        // afterwards.
        if (t->Finished())
            delete t;
        else
            t->Abandon();
        Entry->PingThread = nullptr;
    }
    g->removeAll(Entry);
    m_queued.remove(Entry);
    m_passStart.remove(Entry);
}

void TPingRun::ForgetGroup(PGroupListEntry Group)
{
    RunGroups.remove(Group);
    m_groupUnstarted.remove(Group);
}

// ---- watchdog -------------------------------------------------------------------------------

qint64 TPingRun::PassLimitMs(const TPingListEntry &E)
{
    qint64 ms = 0;
    if (E.bActivePing)
        ms += qint64(std::max(0, E.iCount)) *
              (qint64(std::max(0, E.iTimeout)) + std::max(0, TbSettings.IniPingPreTime));
    if (E.IpPing.bActiveIp) {
        const TIpPing &p = E.IpPing;
        // For HTTP the timeout covers the whole request. For the other protocols, a timeout of
        // 2000 with an answer wait of 3000 gives 5000 + 600 + 2000 + 500 + 3000 = 11100 ms.
        if (p.ipProtocol == protHttp)
            ms += std::max(0, p.iTimeoutIp);
        else // connect (5 s), the wait for the receiver, the sends and the answer's wait
            ms += 5000 + 600 + std::max(0, p.iTimeoutIp) + 500 + (p.bDataEval ? std::max(0, p.iDataTimeOut) : 0);
    }
    ms += 10000; // name lookups and the processors
    // Never below 30 seconds. 4 pings of 1000 ms without a pre-time make 14000 ms and are raised
    // to 30000; 10 pings of 5000 ms make 60000 and stay.
    return std::max<qint64>(30000, ms);
}

// Gives up workers that have run longer than their limit, without waiting for them. The entry is
// marked finished with no result collected, so the next tick sees it as done and its slot is free.
void TPingRun::Watchdog()
{
    TThreadList<PPingListEntry>::Guard g(Lists.PingJobList);
    if (g->isEmpty())
        return;
    log(QStringLiteral("start thread-check (") + QString::number(g->size()) + QStringLiteral(" threads)"));
    int killed = 0;
    const qint64 now = NowMs() + WatchdogSkewMs;
    for (PPingListEntry e : *g) {
        if (!e->PingThread || e->PingThread->Finished())
            continue;
        // An entry without a noted start gets an age of 0 and is left alone. Both sides are cut to
        // whole seconds, so with a limit of 30 s a pass is given up when its age reaches 31 s.
        const qint64 seconds = (now - m_passStart.value(e, now)) / 1000;
        if (seconds <= PassLimitMs(*e) / 1000)
            continue;
        ++killed;
        log(EntryKey(*e) + QStringLiteral(" - ping-thread timeout"));
        e->PingThread->Abandon();
        e->PingThread = nullptr;
        m_passStart.remove(e);
        e->PingResult.bFinished = true;
        log(EntryKey(*e) + QStringLiteral(" - kill ping-thread"));
    }
    log(QStringLiteral("stop thread-check (") + QString::number(killed) + QStringLiteral(" threads killed)"));
}

// ---- the automatic cycle --------------------------------------------------------------------

void TPingRun::ResetForAutoCycle()
{
    const TDateTime now = NowDateTime();
    for (PGroupListEntry g : Lists.GroupList) {
        if (!g)
            continue;
        g->DataProcessor.iRunCount = 0;
        g->DataProcessor.lastRun = QDateTime();
        g->DataProcessor.iErrorCount = 0;
        // Requests one run with name resolving for each automatic group; StartEntry uses the
        // request up.
        g->bAutoActive = g->bAuto;
        if (g->bInitStatistics)
            g->Statistics = TPingStatistics();
        // Set after the possible reset, which would wipe it. Time-based mails measure their first
        // interval from here.
        g->Statistics.statStart = now;
        for (qsizetype i = 0; i < g->PingEntries->Count(); ++i) {
            PPingListEntry e = g->PingEntries->Entry(i);
            if (e->bInitStatistics)
                e->Statistics = TPingStatistics();
            e->Statistics.statStart = now;
        }
    }
}

// Announces each automatic group whose interval is over and which has no entry on the job list.
// Returns whether there is any automatic group at all, due or not, and false when the cycle is
// disabled.
bool TPingRun::AutoTick(bool Enabled)
{
    bool anyAuto = false;
    if (!Enabled)
        return false;
    // A copy: a start may not change GroupList, but the walk must not depend on it.
    const QList<PGroupListEntry> groups = Lists.GroupList;
    for (PGroupListEntry g : groups) {
        if (!g || !g->bAuto)
            continue;
        anyAuto = true;
        const TDateTime now = NowDateTime();
        // Elapsed time is cut to whole units: with an interval of 5 minutes, 4 minutes 59 seconds
        // give 4 and the group waits. A group that was never pinged has 0 as its last time and is
        // due at once. If the clock was set back, the span is negative and nothing is due until it
        // catches up.
        const double ms = (now - g->lastAutoPing) * 86400000.0 + 0.5;
        const qint64 units = qint64(ms / (g->bSeconds ? 1000.0 : 60000.0));
        // A group that is due but still busy keeps its old time, so it starts on the first tick
        // after its entries have left the list rather than a full interval later.
        if (units >= g->iInterval && IsGroupIdle(g)) {
            g->lastAutoPing = now;
            g->Statistics.iPingTotal += 1;
            emit GroupDue(g);
        }
    }
    return anyAuto;
}

// ---- notification mails ---------------------------------------------------------------------

QString TPingRun::NotifyLine(const TPingListEntry &Entry, qint32 IcmpLevel, qint32 IpLevel)
{
    static const char *const icmp[] = {"icmp = n/a", "icmp = error", "icmp = warning", "icmp = ok"};
    static const char *const ip[] = {"ip = n/a", "ip = error", "ip = warning", "ip = ok"};
    QString l = EntryKey(Entry) + QStringLiteral(" [") + Entry.sDescr + QStringLiteral("] : ");
    if (IcmpLevel >= 0 && IcmpLevel <= 3)
        l += QString::fromLatin1(icmp[IcmpLevel]);
    l += QStringLiteral(" | ");
    if (IpLevel >= 0 && IpLevel <= 3)
        l += QString::fromLatin1(ip[IpLevel]);
    return l + QLatin1Char('\n');
}

// Decides for each entry of the active automatic groups whether an alarm or a recovery is to be
// reported and gathers the lines into one mail per group. An event alarm is open while lastMailErr
// is set and lastMailOk is 0.
void TPingRun::TriggerNotificationMails(const QList<PGroupListEntry> &Groups)
{
    Lists.ActionGroupList.clear();
    // The mail thread drops every job while notification is off: nothing is marked as sent.
    if (!TbSettings.NotifyAct)
        return;
    for (PGroupListEntry g : Groups)
        if (g && g->bActive && g->bAuto)
            Lists.ActionGroupList.append(g);
    // MailClock, when set, replaces the system time, and one value serves the whole pass.
    const TDateTime now = MailClock ? MailClock() : NowDateTime();
    for (PGroupListEntry g : Lists.ActionGroupList) {
        TEmailConfig &c = g->EmailConfig;
        if (!c.bActive || !g->PingEntries)
            continue;
        PMailAccount account = FindMailAccount(Lists.MailAccountList, c.accountIdx);
        if (!account) {
            // Nothing changes for its entries: no alarm is marked as sent that never went.
            TZelmora_MainForm::LogMsg(QStringLiteral("eMail notification: no mail account for group ") + g->sName,
                                      lvWarn);
            continue;
        }
        QString body;
        for (qsizetype i = 0; i < g->PingEntries->Count(); ++i) {
            PPingListEntry e = g->PingEntries->Entry(i);
            if (!e || !(e->bActivePing || e->IpPing.bActiveIp))
                continue;
            TPingStatistics &s = e->Statistics;
            const auto [l1, l2] = EntryLevels ? EntryLevels(e) : std::pair<qint32, qint32>(-1, -1);
            if (c.bTimeBased) {
                // Before the first mail the interval runs from the start of the group's
                // statistics, afterwards from the last mail. With a threshold of 60, nothing goes
                // out at 59 whole minutes.
                const bool pass = c.lastMail == 0 ? wholeMinutes(now, g->Statistics.statStart) >= c.timeThresh
                                                  : wholeMinutes(now, c.lastMail) >= c.timeThresh;
                if (!pass)
                    continue;
            }
            // With elErr only level 1 is a problem, otherwise level 2 is one as well. Each side
            // counts only if its own notify flag is set; the unknown levels 0 and -1 never raise
            // an alarm.
            const bool problem =
                c.iLevel == elErr ? ((l1 == 1 && e->bNotfyIcmp) || (l2 == 1 && e->bNotfyIp))
                                  : (((l1 == 1 || l1 == 2) && e->bNotfyIcmp) || ((l2 == 1 || l2 == 2) && e->bNotfyIp));
            if (problem) {
                if (c.bTimeBased) {
                    c.lastMail = now;
                    ++g->Statistics.iMailTotal;
                    body += NotifyLine(*e, l1, l2);
                    continue;
                }
                // The first alarm waits until the last success is eventThresh minutes old; an
                // entry that has never succeeded has no such time and raises none. After that the
                // alarm repeats at the same distance unless bSingleMail is set: with a threshold
                // of 10 and the last success at 12:00, mails are due at 12:10 and 12:20.
                const bool due = (s.lastMailErr == 0 && s.statLastPingOk != 0 &&
                                  wholeMinutes(now, s.statLastPingOk) >= c.eventThresh && e->bNotfyIcmp) ||
                                 (s.lastMailErr == 0 && s.statLastIpPingOk != 0 &&
                                  wholeMinutes(now, s.statLastIpPingOk) >= c.eventThresh && e->bNotfyIp) ||
                                 (s.lastMailErr != 0 && wholeMinutes(now, s.lastMailErr) >= c.eventThresh &&
                                  (e->bNotfyIcmp || e->bNotfyIp) && !c.bSingleMail);
                if (due) {
                    s.lastMailErr = now;
                    s.lastMailOk = 0;
                    ++s.iMailTotal;
                    s.bMailErr = true;
                    body += NotifyLine(*e, l1, l2);
                }
                continue;
            }
            // Only an entry with an open alarm can recover; one that was never reported sends no
            // recovery line.
            if (!(s.lastMailOk == 0 && s.lastMailErr != 0))
                continue;
            // The last error must be eventThresh minutes old, so an entry that keeps failing now
            // and then does not swing between alarm and recovery mails.
            const bool settled = wholeMinutes(now, s.statLastError) >= c.eventThresh;
            // One good side with its notify flag set is enough. With elErr a warning already
            // counts as recovered, otherwise only level 3 does.
            const bool okAgain = settled &&
                                 (c.iLevel == elErr ? ((l1 > 1 && e->bNotfyIcmp) || (l2 > 1 && e->bNotfyIp))
                                                    : ((l1 > 2 && e->bNotfyIcmp) || (l2 > 2 && e->bNotfyIp)));
            if (!okAgain)
                continue;
            if (c.bStateOk && s.bMailErr && !c.bTimeBased) {
                s.lastMailOk = now;
                s.lastMailErr = 0;
                ++s.iMailTotal;
                body += NotifyLine(*e, l1, l2);
                s.bMailErr = false;
            } else {
                // Closes the alarm without a mail. With lastMailErr back at 0, the next failure is
                // treated as a first alarm again.
                s.lastMailOk = 0;
                s.lastMailErr = 0;
            }
        }
        // One job per group: its own receivers, subject and lines.
        if (!body.isEmpty() && MailQueue)
            MailQueue->Add(NewMailJob(*account, c.sSubject, c.receiverList ? *c.receiverList : QStringList(), body));
    }
    Lists.ActionGroupList.clear();
}

// Gives the entry's address as text for the log, or an empty string for an unknown type. It also
// has a side effect: for IPv6 and URI entries with a finished worker, the answering address is
// added in brackets and stored in sInfo.
QString TPingRun::EntryLabel(PPingListEntry Entry)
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

} // namespace zeltoolbox
