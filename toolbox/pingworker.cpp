/*
 * Carries one ping pass from its copied settings to a filled result record. The constructor takes
 * what the pass needs, then Execute runs the echo series, the ICMP processor and the IP probe in
 * that order on the worker thread. The stages share FResult: the series leaves successCount there
 * and the processor stage decides by it whether to start. A stop request is looked for between the
 * steps, so a pass can end early with a partly filled record. Only the live count and the socket
 * log flag are shared between passes.
 */
#include "toolbox/pingworker.h"

#include "core/datadefs_log.h"
#include "engine/cl_dataproc.h"
#include "platform/Icmp.h"
#include "toolbox/ipprobe.h"
#include "toolbox/main.h"
#include "toolbox/tbsettings.h"

#include <chrono>
#include <cmath>
#include <exception>

using namespace zeltoolbox;

namespace {

// One flag for all passes, because they run in parallel: exchange(true) returns the old value, so
// of several threads failing at once just one sees false and writes the line.
std::atomic<bool> g_socketErrorLogged{false};

void logLine(const QString &Text, bool Debug = false)
{
    TZelmora_MainForm::LogMsg(Text, Debug ? lvDebug : lvInfo);
}

// Gives an empty handle when the processor is switched off, has no index or is not in PreProcList.
// It searches that list, so it is called from the constructor and not from the running pass.
TLibHandle processorLibrary(const TDataProcessor &Dp)
{
    if (!Dp.ActProcAct || Dp.ActPreProcIdx == -1)
        return {};
    const PPreProcessor p = FindPreProcByIdx(Dp.ActPreProcIdx, &PreProcList);
    return p ? p->LibHandle : TLibHandle();
}

} // namespace

namespace zeltoolbox {

QString ActionProcWord(qint32 Code)
{
    switch (Code) {
    case -1: return QStringLiteral(" a_pp failed");
    case 0: return QStringLiteral(" a_pp ok");
    case 1: return QStringLiteral(" a_pp runs");
    case 2: return QStringLiteral(" a_pp pause");
    case 3: return QStringLiteral(" a_pp errts");
    case 4: return QStringLiteral(" a_pp wait");
    default: return {};
    }
}

// The values are in days, so the difference is scaled by 86400000 to milliseconds. 90 s gives
// 90000.5 / 60000 = 1.5 and so 1 minute; the half millisecond keeps a span of exactly one minute
// from falling to 0 through rounding of the doubles. The order of a and b does not matter.
qint64 MinutesBetween(TDateTime a, TDateTime b)
{
    const double ms = std::fabs(a - b) * 86400000.0 + 0.5;
    return qint64(ms / 60000.0);
}

} // namespace zeltoolbox

// Counts objects, not running threads: a pass that is still suspended, or finished but not yet
// freed, is included.
std::atomic<int> TPingThread::s_live{0};

// Copies selected fields instead of the whole record. The run counters and last-run times must
// come along because the processor gates compare against them, while the outcome fields start as
// "no result" so that nothing from the previous pass shows through.
TPingThread::TPingThread(const TPingResult &Result, qint32 Timeout, qint32 Count, qint32 Ttl, const TIpPing &IpPing)
    : TThread(true), FTimeout(Timeout), FCount(Count), FTtl(Ttl), FIpPing(IpPing)
{
    SetStackSize(4194304);
    FAddr = Result.sAddr;
    FResult.sAddr = Result.sAddr;
    FResult.bActivePing = Result.bActivePing;
    FResult.bResolve = Result.bResolve;
    FResult.bArp = Result.bArp;
    FResult.bInit = Result.bInit;
    FResult.IpAddrType = Result.IpAddrType;
    FResult.icmpProc = Result.icmpProc;
    FResult.icmpProcRuns = Result.icmpProcRuns;
    FResult.icmpProcLastRun = Result.icmpProcLastRun;
    FResult.icmpProcErrors = Result.icmpProcErrors;
    FResult.ipResult.procRuns = Result.ipResult.procRuns;
    FResult.ipResult.procLastRun = Result.ipResult.procLastRun;
    FResult.ipResult.procErrors = Result.ipResult.procErrors;
    FResult.icmpError = -1;
    FResult.icmpProcStatus = -1;
    FResult.ipResult.procStatus = -1;
    FResult.bFinished = false;
    FResult.bManualPing = Result.bManualPing;
    // Stays 0 when no echo is answered.
    FResult.ttl = 0;
    PreTimeMs = TbSettings.IniPingPreTime;
    DebugLog = LogProps.LogLevel == lvDebug;
    FIcmpLib = processorLibrary(FResult.icmpProc);
    FIpLib = processorLibrary(FIpPing.DataProcessor);
    if (FIpPing.bDataEval && FIpPing.EvalRuleIdx != -1)
        FRuleEntry = FindAutoListEntry(quint32(FIpPing.EvalRuleIdx));
    s_live.fetch_add(1);
}

TPingThread::~TPingThread()
{
    s_live.fetch_sub(1);
}

void TPingThread::Abandon()
{
    Terminate();
    SetFreeOnTerminate(true);
}

void TPingThread::ResetRunNotes()
{
    g_socketErrorLogged.store(false);
}

void TPingThread::Execute()
{
    // An exception must not leave the thread function. After one, bFinished stays false, which
    // tells such a pass from one that reached its end.
    try {
        FResult.pingTime = -1;
        FResult.successCount = 0;
        FResult.resName.clear();
        if (FResult.bActivePing) {
            // The series has to come first: IcmpActionProc reads the successCount it leaves.
            IcmpSeries();
            IcmpActionProc();
        }
        if (FIpPing.bActiveIp && !StopRequested()) {
            TIpProbe probe(*this);
            probe.Run();
        }
        // Also set when a stop request cut the stages short, so it does not prove that all echoes
        // were sent.
        FResult.bFinished = true;
    } catch (const std::exception &ex) {
        logLine(QStringLiteral("ping : ") + FAddr + QStringLiteral(" general error : ") + QString::fromUtf8(ex.what()));
    }
}

void TPingThread::IcmpSeries()
{
    const TIcmpFamily family = FResult.IpAddrType == ipt4   ? TIcmpFamily::V4
                               : FResult.IpAddrType == ipt6 ? TIcmpFamily::V6
                                                            : TIcmpFamily::Any;
    // Expanded once for the whole series. An empty expansion matches no reply, see the test below.
    const QString target6 = FResult.IpAddrType == ipt6 ? ExpandIpv6(FAddr) : QString();
    qint64 sum = 0;
    for (qint32 i = 0; i < FCount; ++i) {
        // The pause is slept in slices so that a stop request is noticed within about 50 ms: 120
        // ms becomes 50, 50 and 20. There is no pause before the first echo.
        if (i > 0 && PreTimeMs > 0)
            for (qint32 slept = 0; slept < PreTimeMs && !StopRequested(); slept += 50)
                TThread::Sleep(std::min<qint32>(50, PreTimeMs - slept));
        if (StopRequested())
            break;
        const TIcmpReply r = IcmpPing(FAddr, family, FTimeout, FTtl, [this] { return StopRequested(); });
        if (!r.SocketError.isEmpty()) {
            if (!g_socketErrorLogged.exchange(true))
                logLine(QStringLiteral("ping : raw ICMP socket failed : ") + r.SocketError);
            FResult.icmpError = -1;
            break;
        }
        bool ok = false;
        if (r.Answered && r.Error == IE_NoError) {
            switch (FResult.IpAddrType) {
            case ipt4: ok = r.ReplyAddr == FAddr; break;
            case ipt6: ok = !target6.isEmpty() && ExpandIpv6(r.ReplyAddr) == target6; break;
            default:
                ok = IsIpv4Text(r.ReplyAddr) || IsIpv6Text(r.ReplyAddr);
                if (ok)
                    FResult.replyAddr = r.ReplyAddr.left(100);
                break;
            }
        }
        if (ok) {
            FResult.successCount += 1;
            FResult.lastPingOk = NowDateTime();
        }
        // Overwritten by each echo, so the last one decides: -1 when the name did not resolve,
        // IE_Other without an answer, else the reply's own code. A series with successes can
        // therefore still end with an error here.
        FResult.icmpError = r.ResolveError.isEmpty() ? (r.Answered ? r.Error : qint32(IE_Other)) : -1;
        // Unanswered echoes add their time too. Times of 0, 12 and 3 ms add up to 1 + 12 + 3 = 16.
        sum += std::max<qint32>(1, r.Msec);
        if (r.Answered)
            FResult.ttl = r.Ttl;
        // Waits for the first success, because a URI entry has no replyAddr to look up before
        // that. While the name is still empty, the lookup is repeated after later echoes.
        if (FResult.bResolve && FResult.resName.isEmpty() && FResult.successCount > 0) {
            const QString who = FResult.IpAddrType == iptUri ? FResult.replyAddr : FAddr;
            FResult.resName = IcmpReverseLookup(who);
        }
    }
    if (IsIpv4Text(FResult.resName) || IsIpv6Text(FResult.resName))
        FResult.resName.clear();
    // The total of the series, not an average; pingCount is the requested count, even if the
    // series ended early.
    FResult.pingTime = qint32(sum);
    FResult.pingCount = std::max<qint32>(0, FCount);
}

void TPingThread::IcmpActionProc()
{
    const TDataProcessor &dp = FResult.icmpProc;
    const bool ok = FResult.successCount > 0;
    // Without bStartOk the processor starts on a failed series, with it on a successful one;
    // bForceProc starts it on both. ActProcAct must be set in each case.
    const bool trigger = dp.ActProcAct && ((!ok && !dp.bStartOk) || (ok && dp.bStartOk) || dp.bForceProc);
    if (!trigger || !DataProcessorLoaded(FIcmpLib) || StopRequested())
        return;
    {
        bool run = true;
        if (dp.iDataError > 0) {
            // With iDataError = 3 and a counter starting at 0 that is carried from pass to pass,
            // three failed passes only count up to 3 and the fourth runs. The -1 set here becomes
            // 0 again through the increment at the end of that failed pass.
            run = FResult.icmpProcErrors >= dp.iDataError;
            if (run)
                FResult.icmpProcErrors = -1;
        }
        // iSequence limits the number of runs, 0 meaning no limit: with 2, the counts 0 and 1
        // still run and 2 does not.
        if (run && dp.iSequence != 0 && FResult.icmpProcRuns >= dp.iSequence)
            run = false;
        // Whole minutes are compared, so with iSequenceTime = 10 a last run 9 min 30 s ago counts
        // as 9 and holds the processor back.
        if (run && dp.iSequenceTime > 0 && MinutesBetween(NowDateTime(), FResult.icmpProcLastRun) < dp.iSequenceTime)
            run = false;
        if (run) {
            logLine(QStringLiteral("icmp_proc: ") + FAddr + QStringLiteral(" start"));
            const QString input = (ok ? QStringLiteral("icmp=0") : QStringLiteral("icmp=1")) + QStringLiteral("\n") +
                                  QStringLiteral("addr: ") + FAddr + QStringLiteral("\n");
            const auto start = std::chrono::steady_clock::now();
            if (DebugLog) {
                logLine(QStringLiteral("icmp_proc: inpmsg: ") + input, true);
                logLine(QStringLiteral("icmp_proc: params: ") + dp.ActPreProcParam, true);
            }
            QByteArray out;
            qint32 result = CallStartDataProcessorMsg(FIcmpLib, input.toUtf8(), dp.ActPreProcParam, out);
            if (result == 0) {
                FResult.icmpProcTime = NowDateTime();
                bool isNum = false;
                const qint32 n = QString::fromUtf8(out).trimmed().toInt(&isNum);
                // Output such as "2" with a line end becomes the status, and the logged result as
                // well. Output that is not a number leaves icmpProcStatus at the -1 set in the
                // constructor.
                if (dp.bSetStatus && isNum) {
                    FResult.icmpProcStatus = n;
                    result = n;
                }
            }
            const qint64 ms =
                std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
            const qsizetype zero = out.indexOf('\0');
            const QString head = QStringLiteral("icmp_proc: ") + FAddr + QStringLiteral(" finished : time=") +
                                 QString::number(ms) + QStringLiteral(" result=") + QString::number(result);
            if (DebugLog)
                logLine(head + QStringLiteral(" [") + QString::fromUtf8(zero >= 0 ? out.left(zero) : out) +
                            QLatin1Char(']'),
                        true);
            else
                logLine(head);
            // Updated whatever the call returned, so a failed call also uses up one run and
            // restarts the waiting time.
            FResult.icmpProcLastRun = NowDateTime();
            FResult.icmpProcRuns += 1;
        }
    }
    // The failure counter of the error threshold counts every failed pass that got this far.
    if (!ok)
        FResult.icmpProcErrors += 1;
}
