// What a finished run hands on (the ping frame's part): the Nagios report and its answer, the
// groups' result processors and the notification mails. GUI thread only; the Nagios worker
// gets a snapshot of every value it reports, made here when the report starts.
#include "toolbox/clNagiosThread.h"
#include "toolbox/fr_mailaccount.h"
#include "toolbox/fr_ping.h"
#include "toolbox/pingrun.h"
#include "toolbox/main.h"
#include "toolbox/tbsettings.h"
#include "toolbox/thrd_sendmail.h"

#include "controls/BevelLabel.h"
#include "core/gen_listfiles.h"
#include "core/progprofile.h"
#include "engine/cl_dataproc.h"

#include <cmath>

namespace zeltoolbox {

// Replaces the time source for the result processors and the mails; while it is empty, resultsNow
// uses the system time.
std::function<TDateTime()> TPing_Frame::ResultsClock;

namespace {

TDateTime resultsNow()
{
    return TPing_Frame::ResultsClock ? TPing_Frame::ResultsClock() : NowDateTime();
}

// Whole minutes between two times: the absolute span plus half a millisecond, truncated.
qint64 wholeMinutes(TDateTime a, TDateTime b)
{
    // A TDateTime counts days, hence the factor of 86400000 milliseconds. The half millisecond
    // keeps exactly 5 minutes, computed as 299999.9999, from dropping to 4. Ninety seconds still
    // give 1.
    const double ms = std::fabs(a - b) * 86400000.0 + 0.5;
    return qint64(ms / 60000.0);
}

void postAction(WPARAM code, LPARAM value)
{
    // Without a main window the action is dropped. PostMessage only queues it, so the caller goes
    // on before the window reacts.
    TZelmora_MainForm *w = Zelmora_MainForm;
    if (w && w->Handle())
        PostMessage(w->Handle(), ProgramProfile().MsgAction, code, value);
}

void logInfo(const QString &t)
{
    TZelmora_MainForm::LogMsg(t, lvInfo);
}

} // namespace

// ---- rows and counts -------------------------------------------------------------------------

qint32 TPing_Frame::CountActive(const TPingTreeItem *GroupRow)
{
    if (!GroupRow)
        return 0;
    qint32 n = 0;
    // Looks at direct children only: for a group row this counts active entries, for the top row
    // active groups.
    for (int i = 0; i < GroupRow->childCount(); ++i) {
        const TPingTreeItem *c = static_cast<const TPingTreeItem *>(GroupRow->child(i));
        if ((c->Data.NodeKind == nkGroup && c->Data.group && c->Data.group->bActive) ||
            (c->Data.NodeKind == nkEntry && c->Data.entry && c->Data.entry->bActive))
            ++n;
    }
    return n;
}

qint32 TPing_Frame::CountAnswering(const TPingTreeItem *GroupRow)
{
    if (!GroupRow)
        return 0;
    qint32 n = 0;
    for (int i = 0; i < GroupRow->childCount(); ++i) {
        const TPingTreeItem *c = static_cast<const TPingTreeItem *>(GroupRow->child(i));
        const TPingNodeData &d = c->Data;
        if (d.NodeKind != nkEntry || !d.entry || !d.entry->bActive)
            continue;
        // One failed check rules the entry out, even if another check of it answered.
        if (d.IcmpLevel == 1 || d.IpLevel == 1 || d.Dp1Level == 1 || d.Dp2Level == 1)
            continue;
        const TPingListEntry &e = *d.entry;
        // A level counts only if its check is switched on, and a data processor only if it may
        // also set the status. ICMP and the processors pass with 2 or 3, the IP check only with 3:
        // an entry whose sole result is IpLevel 2 is not counted.
        const bool ok =
            (e.bActivePing && (d.IcmpLevel == 2 || d.IcmpLevel == 3)) || (e.IpPing.bActiveIp && d.IpLevel == 3) ||
            (e.DataProcessor.ActProcAct && e.DataProcessor.bSetStatus && (d.Dp1Level == 2 || d.Dp1Level == 3)) ||
            (e.IpPing.DataProcessor.ActProcAct && e.IpPing.DataProcessor.bSetStatus &&
             (d.Dp2Level == 2 || d.Dp2Level == 3));
        if (ok)
            ++n;
    }
    return n;
}

qint32 TPing_Frame::GetGroupLevel(PGroupListEntry Group) const
{
    const TPingTreeItem *r = FindGroupNode(Group);
    if (!r)
        return -1;
    // The lowest level from 1 to 3 wins, so a failure outweighs everything else: 3, 2, 0, 0 gives
    // 2 and 3, 1, 2, 0 gives 1. With no such level, or no row for the group, the answer is -1.
    const qint32 l[4] = {r->Data.IcmpLevel, r->Data.IpLevel, r->Data.Dp1Level, r->Data.Dp2Level};
    for (qint32 want : {1, 2, 3})
        for (qint32 v : l)
            if (v == want)
                return want;
    return -1;
}

qint32 TPing_Frame::GetGroupActiveCount(PGroupListEntry Group) const
{
    return CountActive(FindGroupNode(Group));
}

qint32 TPing_Frame::GetGroupAnsweringCount(PGroupListEntry Group) const
{
    return CountAnswering(FindGroupNode(Group));
}

QString TPing_Frame::GetGroupOkErrText(PGroupListEntry Group) const
{
    const TPingTreeItem *r = FindGroupNode(Group);
    if (!r)
        return QString();
    // Only active entries can be counted as answering, so the difference is never negative. Five
    // active entries with three answering give "ok=3/err=2;". Active entries without a result yet
    // fall under err.
    const qint32 k = CountAnswering(r), n = CountActive(r);
    return QStringLiteral("ok=") + QString::number(k) + QStringLiteral("/err=") + QString::number(n - k) +
           QLatin1Char(';');
}

QStringList TPing_Frame::GetGroupFailedList(PGroupListEntry Group) const
{
    QStringList failed;
    if (Group && Group->PingEntries)
        for (qsizetype i = 0; i < Group->PingEntries->Count(); ++i) {
            // Failures are read from the rows through EntryHasError, but the order is that of the
            // group's list.
            PPingListEntry e = Group->PingEntries->Entry(i);
            if (e && EntryHasError(e))
                failed << EntryKey(*e);
        }
    return failed;
}

bool TPing_Frame::EntryHasError(PPingListEntry Entry) const
{
    const TPingTreeItem *r = FindEntryNode(Entry);
    // An entry without a row counts as having no error, so it is missing from the failed list.
    if (!r)
        return false;
    const TPingNodeData &d = r->Data;
    return d.IcmpLevel == 1 || d.IpLevel == 1 || d.Dp1Level == 1 || d.Dp2Level == 1;
}

qint32 TPing_Frame::GetEntryIcmpLevel(PPingListEntry Entry) const
{
    const TPingTreeItem *r = FindEntryNode(Entry);
    // -1 tells a caller that the entry has no row, as opposed to a level the row holds.
    return r ? r->Data.IcmpLevel : -1;
}

qint32 TPing_Frame::GetEntryIpLevel(PPingListEntry Entry) const
{
    const TPingTreeItem *r = FindEntryNode(Entry);
    return r ? r->Data.IpLevel : -1;
}

// ---- Nagios ----------------------------------------------------------------------------------

void TPing_Frame::ShowNagiosPostCount()
{
    postAction(TbActNagiosState, NagiosShowPostCount);
}

void TPing_Frame::FreeNagiosWorker()
{
    // delete ends the request (its abort is asked now and then) and waits for the thread.
    delete NagiosWorker;
    // Must be cleared, because SendNagiosResults and HandleNagiosResult take a non-null pointer
    // for a worker they may use. Deleting a null pointer does nothing, so callers need not test
    // first.
    NagiosWorker = nullptr;
}

void TPing_Frame::SendNagiosResults()
{
    if (!TbSettings.Nagios_Act)
        return;
    TNagiosReport rep;
    {
        // The guard lives only in this block. It is gone before FreeNagiosWorker is called, so the
        // queue is not held while a thread is waited for.
        TThreadList<PNagiosResultEntry>::Guard q(Lists.NagiosQueue);
        if (q->isEmpty())
            return;
        if (NagiosWorker && !NagiosWorker->Finished()) {
            // Never waited for on this thread: the report of this run is skipped.
            logInfo(QStringLiteral("Nagios report skipped: the previous report is still being sent"));
            return;
        }
        for (PNagiosResultEntry r : *q) {
            if (!r)
                continue;
            TNagiosReportItem it;
            it.Name = r->sHost;
            // Only a group with bMonitor set is reported as a group; other results go out without
            // the counts and the failed list.
            it.IsGroup = r->Group && r->Group->bMonitor;
            it.PingState = r->PingState;
            it.IpState = r->IpState;
            it.Dp1State = r->Dp1State;
            it.Dp2State = r->Dp2State;
            it.SendPing = r->bSendPing;
            it.SendIp = r->bSendIp;
            it.SendDp1 = r->bSendDp1;
            it.SendDp2 = r->bSendDp2;
            if (r->pPingEntry) {
                it.IpAddr = r->pPingEntry->ipAddr;
                it.AddrText = r->pPingEntry ? EntryKey(*r->pPingEntry) : QString();
            }
            if (it.IsGroup) {
                // These values come from the tree rows, so they are worked out here on the GUI
                // thread and handed over as finished numbers and texts.
                it.GroupLevel = GetGroupLevel(r->Group);
                it.ActiveCount = GetGroupActiveCount(r->Group);
                it.AnsweringCount = GetGroupAnsweringCount(r->Group);
                it.OkErrText = GetGroupOkErrText(r->Group);
                it.Failed = GetGroupFailedList(r->Group);
            }
            rep.Items << it;
        }
    }
    // If a worker is still there, it has finished, since a busy one led to the return above; the
    // wait inside is therefore short.
    FreeNagiosWorker();
    rep.Url = TbSettings.Nagios_Url;
    rep.Cont = TbSettings.Nagios_Cont;
    rep.Token = TbSettings.Nagios_Token;
    rep.Cmd = TbSettings.Nagios_Cmd;
    rep.Service = TbSettings.Nagios_Service;
    rep.Grafana = TbSettings.Nagios_Grafana;
    // A timeout of zero or less is replaced by 5 seconds.
    rep.TimeoutSec = TbSettings.Nagios_Timeout > 0 ? TbSettings.Nagios_Timeout : 5;
    rep.RunElapsed = Run->RunElapsed;
    // Remembers the last address warned about, so the warning comes once and not after every run.
    // It returns when the address changes, also when it changes back.
    static QString warnedUrl;
    if (!rep.Token.isEmpty() && rep.Url.trimmed().startsWith(QLatin1String("http://"), Qt::CaseInsensitive) &&
        warnedUrl != rep.Url) {
        warnedUrl = rep.Url;
        TZelmora_MainForm::LogMsg(QStringLiteral("Nagios: the token is sent unencrypted to a plain http:// address"),
                                  lvWarn);
    }
    TZelmora_MainForm *w = Zelmora_MainForm;
    // Each worker gets a serial number of its own, by which HandleNagiosResult tells its
    // completion from that of an earlier worker.
    NagiosWorker = new TNagiosThread(true, rep, w ? w->Handle() : 0, ++NagiosSerial);
    NagiosWorker->SetPriority(1);
    if (!NagiosWorker->Start()) {
        logInfo(QStringLiteral("Nagios HTTP Request failed : the report thread could not be started"));
        // A worker that never started must not stay behind, or it would be taken for a report
        // under way.
        FreeNagiosWorker();
    }
}

void TPing_Frame::HandleNagiosResult(qint64 Serial)
{
    if (!NagiosWorker)
        return;
    // If worker 4 was freed and 5 is running, a queued message with serial 4 ends here and does
    // not free 5. A serial of 0 or less skips the comparison and means the present worker.
    if (Serial > 0 && Serial != NagiosWorker->Serial())
        return; // a late completion of a worker already freed
    TZelmora_MainForm *w = Zelmora_MainForm;
    postAction(TbActNagiosState, NagiosDataLedOn);
    // The texts and the status are fetched now because the worker is freed at the end of this
    // method.
    const QString sent = NagiosWorker->RequestText();
    const QString answer = NagiosWorker->ResponseText();
    const qint32 status = NagiosWorker->Status();
    // Why a report failed: the worker's error text (token-free), or the answer's status.
    const QString error = NagiosWorker->ErrorText();
    // The worker's error text takes precedence, then a status above 0; with neither, the line says
    // that no answer came.
    const QString failed = QStringLiteral("Nagios HTTP Request failed") +
                           (!error.isEmpty() ? QStringLiteral(" : ") + error
                            : status > 0     ? QStringLiteral(" : HTTP status ") + QString::number(status)
                                             : QStringLiteral(" : no answer"));
    if (TbSettings.Nagios_DebugHttp)
        logInfo(QStringLiteral("Nagios HTTP sent : [") + TbSettings.Nagios_Url + QStringLiteral("] ") +
                NagiosDebugText(sent));
    else
        logInfo(QStringLiteral("Nagios HTTP sent : ") + QString::number(sent.toUtf8().size()) +
                QStringLiteral(" bytes"));
    // Counts the post on the main window, if there is one, and then asks for the new number to be
    // displayed.
    auto count = [&] {
        if (w)
            ++w->NagiosPostCount;
        ShowNagiosPostCount();
    };
    if (TbSettings.Nagios_Proxy) {
        // Only the JSON check is skipped: the transport must have ended with a 2xx status.
        if (status >= 200 && status <= 299) {
            postAction(TbActNagiosState, NagiosErrLedOff);
            logInfo(QStringLiteral("Nagios HTTP result OK - send to Proxy"));
            count();
        } else {
            postAction(TbActNagiosState, NagiosErrLedOn);
            logInfo(failed);
        }
    } else if (!answer.isEmpty()) {
        switch (NagiosReadResult(answer)) {
        case nrFailed:
            postAction(TbActNagiosState, NagiosErrLedOn);
            logInfo(QStringLiteral("Nagios HTTP result : ") + answer);
            break;
        case nrOk:
            postAction(TbActNagiosState, NagiosErrLedOff);
            logInfo(QStringLiteral("Nagios HTTP result OK"));
            break;
        case nrUnreadable:
            logInfo(QStringLiteral("Nagios HTTP result: general error"));
            postAction(TbActNagiosState, NagiosErrLedOn);
            break;
        // Leaves the error LED as it was, since the answer gave no verdict either way.
        case nrNoResult: break;
        }
        if (TbSettings.Nagios_DebugHttp)
            logInfo(QStringLiteral("Nagios HTTP result : ") + answer);
        else
            logInfo(QStringLiteral("Nagios HTTP result : ") + QString::number(answer.toUtf8().size()) +
                    QStringLiteral(" bytes"));
        // Every report with a non-empty answer is counted, including one whose result was a
        // failure.
        count();
    } else {
        postAction(TbActNagiosState, NagiosErrLedOn);
        logInfo(failed);
    }
    // The worker has posted its completion as its last step: freeing it waits only for its end.
    FreeNagiosWorker();
}

// ---- group result processors -----------------------------------------------------------------

void TPing_Frame::RunGroupResultProcessors()
{
    // One time serves all groups, so a slow processor does not shift the interval check of the
    // groups after it.
    const TDateTime now = resultsNow();
    for (PGroupListEntry g : Lists.ActionGroupList) {
        if (!g || !g->DataProcessor.ActProcAct || !g->bAuto)
            continue;
        TDataProcessor &p = g->DataProcessor;
        bool run = true;
        // With iDataError at 3 and the count at 0, three passes without an answering entry are
        // held back while the count climbs to 3. The fourth may run and sets the count to -1,
        // which the increment at the end brings back to 0.
        if (p.iDataError > 0) {
            run = false;
            if (p.iErrorCount >= p.iDataError) {
                run = true;
                p.iErrorCount = -1;
            }
        }
        // An iSequence of 0 means no limit; otherwise the processor stops once it has run that
        // many times.
        if (p.iSequence != 0 && p.iRunCount >= p.iSequence)
            run = false;
        // A processor that has never run is measured from time 0, which makes the span so long
        // that the interval does not hold it back.
        if (p.iSequenceTime > 0 && run &&
            wholeMinutes(now, p.lastRun.isValid() ? DateTimeFromQt(p.lastRun) : 0) < p.iSequenceTime)
            run = false;
        const TPingTreeItem *row = FindGroupNode(g);
        if (run && p.ActPreProcIdx != -1) {
            PPreProcessor proc = FindPreProcByIdx(p.ActPreProcIdx, &PreProcList);
            if (proc && PreProcLibLoaded(proc)) {
                logInfo(QStringLiteral("Group-ResultProcessor : ") + g->sName);
                QByteArray input;
                // Three answering entries out of five active ones give two lines, "succ=3" and
                // "act=5". Without a row the processor is called with empty input.
                if (row)
                    input = "succ=" + QByteArray::number(CountAnswering(row)) +
                            "\r\nact=" + QByteArray::number(CountActive(row));
                logInfo(QStringLiteral("proc_input: ") + QString::fromUtf8(input));
                logInfo(QStringLiteral("proc_params: ") + p.ActPreProcParam);
                QByteArray out;
                const qint32 r = CallStartDataProcessorMsg(GetPreProcLibHandle(proc), input, p.ActPreProcParam, out);
                logInfo(QStringLiteral("Group-ResultProcessor - result: ") + QString::number(r) +
                        QStringLiteral(" output: ") + QString::fromUtf8(out));
                // The time and the run count advance only after a real call, whatever it returned.
                // A pass held back, or one whose library is not loaded, uses up nothing.
                p.lastRun = DateTimeToQt(now);
                ++p.iRunCount;
            }
        }
        // Done even when the processor was held back, since this is how the count reaches
        // iDataError. A group without a row counts as not answering.
        if (!row || CountAnswering(row) == 0)
            ++p.iErrorCount;
    }
    // Emptied so that the next run does not handle the same groups again.
    Lists.ActionGroupList.clear();
}

// ---- notification mails ----------------------------------------------------------------------

QString TPing_Frame::NotifyLine(const TPingListEntry &Entry, qint32 IcmpLevel, qint32 IpLevel)
{
    return TPingRun::NotifyLine(Entry, IcmpLevel, IpLevel);
}

void TPing_Frame::TriggerNotificationMails()
{
    // The groups in the order of their rows; the run reads the levels the rows show.
    QList<PGroupListEntry> groups;
    // Taken from the tree instead of a list because the row order is wanted; children that are not
    // groups are left out.
    if (TPingTreeItem *top = TopRow())
        for (int i = 0; i < top->childCount(); ++i) {
            TPingTreeItem *r = Row(top->child(i));
            if (r->Data.NodeKind == nkGroup && r->Data.group)
                groups << r->Data.group;
        }
    // Set before the mails are triggered, so that they use the same clock as the result
    // processors, including one put in ResultsClock.
    Run->MailClock = resultsNow;
    Run->TriggerNotificationMails(groups);
}

} // namespace zeltoolbox
