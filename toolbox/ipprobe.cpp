/*
 * Runs the IP stage of a ping pass: one entry is probed over HTTP or a socket, the answer is
 * judged and an action processor may be called. Run picks the probe, which leaves its verdict in
 * atomic flags; Run then copies these into the pass's result record and settles logging, the
 * processor call and the error count. In a socket probe the worker sends and sleeps while the
 * connection's callbacks set the flags that end its loop. With data evaluation the processor is
 * called from the callback itself, so the connection must be freed before Run touches the record.
 */
#include "toolbox/ipprobe.h"

#include "core/GenRout.h"
#include "core/cl_httpget.h"
#include "core/nxNetwork.h"
#include "engine/cl_dataproc.h"
#include "platform/Icmp.h"
#include "toolbox/dataeval.h"
#include "toolbox/main.h"

#include <chrono>
#include <exception>
#include <memory>

namespace zeltoolbox {

namespace {

// Taken from the steady clock, so a change of the system time during a probe can't stretch or cut
// a time-out. The value has no calendar meaning and serves only for differences.
qint64 nowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

constexpr qint32 JudgedBytesMax = 1024;
constexpr char NoMessageByte = 0x0A;

} // namespace

// Sets the zero point for both time-outs and response times. A socket probe calls it only once
// connected, so connecting isn't part of its response time; an HTTP probe calls it before the
// request, so there it is.
void TIpProbe::restart()
{
    FStartMs.store(nowMs());
}

qint32 TIpProbe::msSinceStart() const
{
    return qint32(nowMs() - FStartMs.load());
}

void TIpProbe::log(const QString &Text, bool Debug) const
{
    TZelmora_MainForm::LogMsg(Text, Debug ? lvDebug : lvInfo);
}

// Builds the URL in two steps, base and then message. With port 8080 and the message "status" the
// host is followed by ":8080/status"; with port 80 or one outside 1..65535 no port is written.
QString TIpProbe::HttpUrl(const TIpPing &IpPing, const QString &Addr, TIpAddrType Type)
{
    auto fullUrl = [](const QString &t) {
        return t.startsWith(QLatin1String("http://"), Qt::CaseInsensitive) ||
               t.startsWith(QLatin1String("https://"), Qt::CaseInsensitive);
    };
    // A URI entry may also hold a bare IPv6 literal. Without brackets its colons could not be told
    // from the one before the port.
    const bool literal6 = Type == ipt6 || (Type == iptUri && IsIpv6Text(Addr));
    QString url;
    if (Type == iptUri && fullUrl(Addr)) {
        // A URI entry that is a full URL names its own scheme and port.
        url = Addr;
        // Trailing slashes go because the message is joined with exactly one slash of its own
        // below.
        while (url.endsWith(QLatin1Char('/')))
            url.chop(1);
    } else {
        url = QStringLiteral("http://") + (literal6 ? QLatin1Char('[') + Addr + QLatin1Char(']') : Addr);
        // The entry's port, unless it is the scheme's own (a full URL in the message names its own).
        if (IpPing.ipPort > 0 && IpPing.ipPort <= 65535 && IpPing.ipPort != 80)
            url += QLatin1Char(':') + QString::number(IpPing.ipPort);
    }
    if (IpPing.bSendIp && !IpPing.sSendMsg.isEmpty()) {
        const QString m = IpPing.sSendMsg;
        // The message replaces everything built so far, the entry's address and port included.
        if (fullUrl(m))
            return m;
        url += m.startsWith(QLatin1Char('/')) ? m : QLatin1Char('/') + m;
    }
    return url;
}

void TIpProbe::Run()
{
    TPingResult &R = P.FResult;
    const TIpPing &I = P.FIpPing;
    const QString &addr = P.FAddr;
    bool cancelled = false;
    // An ICMP stage that ran without a single reply makes the IP probe pointless, unless
    // bForceIpPing asks for it. The cancelled probe skips the processor but still counts as an
    // error at the end, since FIpOk was never set.
    if (!I.bForceIpPing && R.bActivePing && R.successCount == 0) {
        log(QStringLiteral("IP-ping : ") + addr + QStringLiteral(" canceled"));
        cancelled = true;
    } else if (I.bClient && !P.StopRequested()) {
        // An exception ends only the probe: the flags keep what they held, and the result and the
        // processor call below are still worked out from them.
        try {
            if (I.ipProtocol == protHttp)
                httpProbe();
            else
                socketProbe();
        } catch (const std::exception &ex) {
            log(QStringLiteral("IP-ping: ") + addr + QStringLiteral(" general error : ") +
                QString::fromUtf8(ex.what()));
        }
    }
    // Plain fields can be written here because socketProbe has freed its connection on every way
    // out, so no callback is still using the record.
    R.ipResult.bIpOk = FIpOk.load();
    R.ipResult.bIpError = FIpError.load();
    R.ipResult.responseTime = FResponseTime.load();
    if (!cancelled) {
        bool run = false;
        if (!I.bDataEval) {
            if (R.ipResult.bIpOk) {
                R.ipResult.responseTime = msSinceStart();
                R.ipResult.lastIpOk = NowDateTime();
                log(QStringLiteral("IP-ping: ") + addr + QStringLiteral(" OK"));
            } else {
                log(QStringLiteral("IP-ping: ") + addr + QStringLiteral(" error"));
            }
            const TDataProcessor &dp = I.DataProcessor;
            // bStartOk chooses the outcome that starts the processor: true for a success, false
            // for a failure. bForceProc starts it for both.
            run = (R.ipResult.bIpOk && dp.bStartOk) || (!R.ipResult.bIpOk && !dp.bStartOk) || dp.bForceProc;
        } else if (!FDataRcvd.load()) {
            log(QStringLiteral("IP-ping: ") + addr + QStringLiteral(" error - no data received"));
            // Silence starts the processor whatever bStartOk says. A socket answer that was judged
            // has already had its call in ClientData, so none is made for it here.
            run = true;
        } else if (R.ipResult.bIpOk) {
            // The evaluation said OK: this is the service's last OK as well.
            R.ipResult.lastIpOk = NowDateTime();
        }
        if (run && I.DataProcessor.ActProcAct && !P.StopRequested()) {
            // FResponse is filled by httpProbe alone; after a socket probe the processor gets an
            // empty "resp: " line from here.
            const qint32 code = RunIpActionProc(FResponse);
            const QString word = ActionProcWord(code);
            if (!word.isEmpty())
                log(QStringLiteral("IP-ping : ") + addr + word);
        }
    }
    // Counted after the processor's gate has read procErrors, so the gate sees the failures of
    // earlier passes only. A success leaves the count as it is.
    if (!R.ipResult.bIpOk)
        R.ipResult.procErrors += 1;
}

void TIpProbe::httpProbe()
{
    TPingResult &R = P.FResult;
    const TIpPing &I = P.FIpPing;
    const QString &addr = P.FAddr;
    restart();
    THttpRequest req;
    req.Url = HttpUrl(I, addr, R.IpAddrType);
    // At least 100 ms: an iTimeoutIp of 0 or 20 still gives the request 100 ms.
    const int limit = std::max(100, I.iTimeoutIp);
    req.IoTimeoutMs = limit;
    req.TotalTimeoutMs = limit;
    if (I.bHttpPost) {
        log(QStringLiteral("IP-ping HTTP-POST: ") + addr + QLatin1Char(' ') + req.Url);
        req.Method = "POST";
        req.Body = QByteArray(4095, '\0');
        req.Headers.append(qMakePair(QByteArray("Content-Type"), QByteArray("application/octet-stream")));
    } else {
        log(QStringLiteral("IP-ping HTTP-GET: ") + addr + QLatin1Char(' ') + req.Url);
    }
    const THttpGetResult res = HttpRequestUrl(req, [this] { return P.StopRequested(); });
    // A successful request counts as data received even with an empty body, so Run doesn't report
    // "no data received" for it.
    FIpOk.store(res.Ok);
    if (res.Ok)
        FDataRcvd.store(true);
    FResponseTime.store(msSinceStart());
    const QByteArray body = res.Ok ? res.Body : QByteArray();
    if (P.DebugLog)
        log(QStringLiteral("IP-ping response: ") + addr + QLatin1Char(' ') + QString::fromUtf8(body), true);
    else
        log(QStringLiteral("IP-ping response: ") + addr + QStringLiteral(" (") + QString::number(body.size()) +
            QStringLiteral(" bytes)"));
    FResponse = QString::fromUtf8(body);
    // An abandoned pass no longer reads the rule list (it may change once the run has ended).
    if (I.bDataEval && I.EvalRuleIdx != -1 && P.FRuleEntry && !P.StopRequested() && P.FRuleEntry->bAct) {
        // The rules get the answer as hex, just as for a socket answer. Their verdict replaces the
        // request's own success, so a page that loaded can still end as a failed probe.
        FResponse = BufferToHex(body);
        FIpOk.store(EvaluateRules(P.FRuleEntry, FResponse));
    }
}

void TIpProbe::socketProbe()
{
    const TIpPing &I = P.FIpPing;
    const QString &addr = P.FAddr;
    const QString port = QString::number(I.ipPort);
    std::unique_ptr<TClient> c(I.ipProtocol == protTcp ? TClient::CreateTCP(addr, port)
                                                       : TClient::CreateUDP(addr, port));
    // The handlers are set before Open, so that an event or data arriving right after connecting
    // finds them in place.
    c->OnEvent = [this](TConnection *, TConnectionEvent Event, qint32, qint32, qint32) { ClientEvent(Event); };
    c->OnData = [this](TConnection *, const char *Data, qint32 Len, qint32, qint32, qint32) { ClientData(Data, Len); };
    c->SetBind(I.bBindIp);
    c->SetBindIp(LongIntToIp(I.iBindIpIp));
    c->SetBindPort(QString::number(I.iBindPortIp));
    // This and the next two early returns leave FIpOk unset, which Run turns into a failed probe.
    if (!c->Open()) {
        log(QStringLiteral("IP-ping: ") + addr + QStringLiteral(" Client connect error"));
        return;
    }
    if (!c->Active.load()) {
        log(QStringLiteral("IP-ping: ") + addr + QStringLiteral(" Client connected error"));
        return;
    }
    // Waits for the connection in six steps of 100 ms, at most about 600 ms, whatever iTimeoutIp
    // is.
    for (int i = 0; i < 6 && !c->Connected.load(); ++i)
        TThread::Sleep(100);
    if (!c->Connected.load()) {
        log(QStringLiteral("IP-ping: ") + addr + QStringLiteral(" Client opened error"));
        return;
    }
    FWaiting.store(true);
    restart();
    if (I.ipProtocol == protTcp && !I.bSendIp && !I.bDataEval) {
        FIpOk.store(true);
        FResponseTime.store(msSinceStart());
        return;
    }
    // The bytes of one send and their log text.
    QByteArray bytes;
    QString logText;
    if (I.bSendIp) {
        // Without a message of its own the probe sends the text "AYT", in either mode.
        const QString msg = I.sSendMsg.isEmpty() ? QStringLiteral("AYT") : I.sSendMsg;
        if (I.bSendBin && !I.sSendMsg.isEmpty()) {
            logText = NormalizeHexStr(msg);
            qint32 len = 0;
            HexToBuffer(logText, bytes, len);
        } else {
            bytes = msg.toUtf8();
            logText = BufferToHex(bytes);
        }
    } else {
        bytes = QByteArray(1, NoMessageByte);
        logText = QStringLiteral("0x0A");
    }
    // FIpError is tested beside FWaiting because a disconnect may come before FWaiting was set to
    // true above; its own clearing of FWaiting would then be lost.
    while (FWaiting.load() && !FIpError.load() && !P.StopRequested()) {
        c->SendBuffer(bytes.constData(), qint32(bytes.size()));
        if (P.DebugLog)
            log(QStringLiteral("IP-ping send: ") + addr + QStringLiteral(" - ") + logText, true);
        else if (!I.bSendIp)
            log(QStringLiteral("IP-ping send: ") + addr + QStringLiteral(" - 1 byte"));
        else
            log(QStringLiteral("IP-ping send: ") + addr + QStringLiteral(" - ") + QString::number(bytes.size()) +
                QStringLiteral(" byte(s)"));
        // Tested after the send, so the last send still gets its pause for an answer. With
        // iTimeoutIp 800 and no evaluation, sends go out at about 0, 500 and 1000 ms; the third
        // finds the limit passed, waits once more and ends the loop.
        if (msSinceStart() > I.iTimeoutIp)
            FWaiting.store(false);
        if (!I.bDataEval) {
            // Sleeping in 50 ms slices lets an answer or a stop request end the pause early.
            for (int slept = 0; slept < 500 && !P.StopRequested() && !FDataRcvd.load(); slept += 50)
                TThread::Sleep(50);
            if (FDataRcvd.load())
                FWaiting.store(false);
        } else {
            // iDataTimeOut runs from this send, not from the connection. Each way out of the wait
            // also ends the outer loop: an answer or the time-out clears FWaiting, and a stop
            // request fails the loop's condition. That keeps it to one send.
            restart();
            while (!FDataRcvd.load() && !P.StopRequested()) {
                TThread::Sleep(100);
                if (msSinceStart() > I.iDataTimeOut) {
                    FWaiting.store(false);
                    break;
                }
            }
            if (FDataRcvd.load())
                FWaiting.store(false);
        }
    }
    // Freeing the connection waits for a callback in progress; none runs afterwards.
    c.reset();
}

// Collects chunks until enough have come, then judges them once. Anything after an accepted answer
// is ignored.
void TIpProbe::ClientData(const char *Data, qint32 Len)
{
    if (FIpOk.load() || Len <= 0)
        return;
    const TIpPing &I = P.FIpPing;
    const QString &addr = P.FAddr;
    FRcvdCount += Len;
    FRcvdData.append(Data, Len);
    FResponseTime.store(msSinceStart());
    // With iRcvdBytes 10 and two chunks of 6 bytes, the first returns here and the second, at 12,
    // is judged. With 0 the first chunk is enough.
    if (I.iRcvdBytes != 0 && FRcvdCount < I.iRcvdBytes)
        return;
    if (FDataRcvd.exchange(true))
        return; // judged already (a later chunk of a wrong answer)
    const QByteArray answer = FRcvdData.left(JudgedBytesMax);
    const QString hex = BufferToHex(answer);
    if (P.DebugLog)
        log(QStringLiteral("IP-ping: ") + addr + QStringLiteral(" ev=data len=") + QString::number(answer.size()) +
                QStringLiteral(" - ") + hex,
            true);
    else
        log(QStringLiteral("IP-ping: ") + addr + QStringLiteral(" ev=data len=") + QString::number(Len));
    if (!I.bDataEval) {
        FWaiting.store(false);
        FIpOk.store(true);
        FResponseTime.store(msSinceStart());
        return;
    }
    if (P.StopRequested())
        return;
    // Without a rule entry any answer is right.
    const bool right = !P.FRuleEntry || EvaluateRules(P.FRuleEntry, hex);
    const TDataProcessor &dp = I.DataProcessor;
    // Matters for a right answer only; a wrong one starts the processor in any case, as the test
    // below shows.
    const bool forced = dp.bForceProc || (right && dp.bStartOk);
    if (right) {
        FWaiting.store(false);
        // Must be set before the processor call below, which reads FIpOk to report "ip=0" or
        // "ip=1".
        FIpOk.store(true);
        FResponseTime.store(msSinceStart());
        log(QStringLiteral("IP-ping: ") + addr + QStringLiteral(" OK"));
    } else {
        log(QStringLiteral("IP-ping: ") + addr + QStringLiteral(" error - wrong data"));
    }
    if ((!right || forced) && dp.ActProcAct && !P.StopRequested()) {
        const qint32 code = RunIpActionProc(hex);
        const QString word = ActionProcWord(code);
        if (!word.isEmpty())
            log(QStringLiteral("IP-ping : ") + addr + word);
    }
}

// Only a disconnect or an error ends the wait; other events are ignored. FIpOk is left alone, so a
// disconnect after a good answer gives a record with both bIpOk and bIpError set.
void TIpProbe::ClientEvent(TConnectionEvent Event)
{
    if (Event != ceDisconnected && Event != ceError)
        return;
    FIpError.store(true);
    FWaiting.store(false);
    log(QStringLiteral("IP-ping: ") + P.FAddr +
        (Event == ceDisconnected ? QStringLiteral(" ev=Disconnected") : QStringLiteral(" ev=Error")));
}

// Three optional gates are passed in turn: error count, number of runs, minutes since the last
// run. The first that refuses decides the code returned (4, 1 or 2) and the later ones aren't
// looked at; -1 means that no processor is loaded.
qint32 TIpProbe::RunIpActionProc(const QString &Response)
{
    TPingResult &R = P.FResult;
    TIpPingResult &ir = R.ipResult;
    const TIpPing &I = P.FIpPing;
    const TDataProcessor &dp = I.DataProcessor;
    const QString &addr = P.FAddr;
    if (!DataProcessorLoaded(P.FIpLib))
        return -1;
    bool run = true, counted = false, timed = false;
    qint32 code = 0;
    if (dp.iDataError > 0) {
        run = false;
        code = 4;
        if (ir.procErrors >= dp.iDataError) {
            run = true;
            // Run adds 1 after a failed probe, which brings the count back to 0. With iDataError 3
            // and a count starting at 0, three failures return 4 and the fourth gets through. The
            // count restarts even if a later gate refuses.
            ir.procErrors = -1;
        }
    }
    if (dp.iSequence != 0 && run) {
        counted = true;
        code = 4;
        // With iSequence 3 and procRuns starting at 0, three calls are made and further ones
        // return 1.
        if (ir.procRuns >= dp.iSequence) {
            run = false;
            code = 1;
        }
    }
    if (dp.iSequenceTime > 0 && run) {
        timed = true;
        code = 4;
        if (MinutesBetween(NowDateTime(), ir.procLastRun) < dp.iSequenceTime) {
            run = false;
            code = 2;
        }
    }
    if (!run)
        return code;
    const QString nl = QStringLiteral("\n");
    // The state comes from FIpOk and not from the record, because a call from ClientData happens
    // before Run has filled in bIpOk. In both lines -1 means not active, 0 good and 1 failed.
    const QString input = (!R.bActivePing        ? QStringLiteral("icmp=-1")
                           : R.successCount == 0 ? QStringLiteral("icmp=1")
                                                 : QStringLiteral("icmp=0")) +
                          nl +
                          (!I.bActiveIp    ? QStringLiteral("ip=-1")
                           : !FIpOk.load() ? QStringLiteral("ip=1")
                                           : QStringLiteral("ip=0")) +
                          nl + QStringLiteral("addr: ") + addr + nl + QStringLiteral("port: ") +
                          QString::number(I.ipPort) + nl + QStringLiteral("prot: ") +
                          QString::number(qint32(I.ipProtocol)) + nl + QStringLiteral("resp: ") + Response + nl;
    if (P.DebugLog)
        log(QStringLiteral("act_pp: ") + addr + QStringLiteral(" start [inpmsg: ") + input +
                QStringLiteral("  params: ") + dp.ActPreProcParam + QLatin1Char(']'),
            true);
    else
        log(QStringLiteral("act_pp: ") + addr + QStringLiteral(" start"));
    QByteArray out;
    qint32 result = CallStartDataProcessorMsg(P.FIpLib, input.toUtf8(), dp.ActPreProcParam, out);
    // Only a call that returned 0 has its output read as a status. With bSetStatus an output of "
    // 7 " sets procStatus to 7 and makes 7 the returned code; text that is no number leaves 0.
    if (result == 0) {
        R.ipProcTime = NowDateTime();
        bool ok = false;
        const qint32 n = QString::fromUtf8(out).trimmed().toInt(&ok);
        if (dp.bSetStatus && ok) {
            ir.procStatus = n;
            result = n;
        }
    }
    // Only the logged text is cut at the first zero byte.
    const qsizetype zero = out.indexOf('\0');
    const QString shown = QString::fromUtf8(zero >= 0 ? out.left(zero) : out);
    if (P.DebugLog)
        log(QStringLiteral("act_pp: ") + addr + QStringLiteral(" result: ") + QString::number(result) +
                QStringLiteral(" [") + shown + QLatin1Char(']'),
            true);
    else
        log(QStringLiteral("act_pp: ") + addr + QStringLiteral(" result: ") + QString::number(result));
    // The time and the count advance whatever the call returned, so a failing processor uses up
    // its runs too. The interval is measured from the end of the call.
    if (timed)
        ir.procLastRun = NowDateTime();
    if (counted)
        ir.procRuns += 1;
    return result;
}

} // namespace zeltoolbox
