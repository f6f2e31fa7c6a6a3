// TNagiosThread: delivers one ping run's results to a Nagios receiver as passive service check
// results: one POST to Nagios_Url with "User-Agent" (a fixed browser identification),
// "Content-Type" Nagios_Cont and "Accept" "application/json", and the form fields cmd, token
// and JSONDATA (each value URL-encoded; JSONDATA a compact JSON document written by a JSON
// writer: {"checkresults":[{"checkresult":{"type":"service","checktype":"1"},"hostname":..,
// "servicename":..,"state":..,"output":..},...]}).
//
// The ping frame hands the thread a snapshot (TNagiosReport) made on the GUI thread when the
// report starts: every value the report needs (states, flags, addresses, group levels and
// counts, failed lists, the run's duration, the settings), so the thread reads nothing the GUI
// thread may change. Nagios_Timeout bounds connecting and the whole request; a redirection is
// followed only to the same scheme, host and port; certificates and host names are verified.
// When done it posts 0xA701 code 6 with its Serial as lParam, so a late completion is never
// taken for another worker's. Terminate() ends a request in progress within a short time.
#pragma once

#include "platform/TThread.h"
#include "platform/winmsg.h"
#include "toolbox/tbdatadefs.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <mutex>

namespace zeltoolbox {

struct TNagiosReportItem {
    QString Name; // servicename
    bool IsGroup = false;
    // entry record
    TNagiosServState PingState = nsUnk, IpState = nsUnk, Dp1State = nsUnk, Dp2State = nsUnk;
    bool SendPing = false, SendIp = false, SendDp1 = false, SendDp2 = false;
    qint32 IpAddr = 0;
    QString AddrText; // the entry's own address text (IPv4, IPv6 or URI); IpAddr when empty
    // group record (the ping frame's values)
    qint32 GroupLevel = -1;
    qint32 ActiveCount = 0;
    qint32 AnsweringCount = 0;
    QString OkErrText;
    QStringList Failed; // address texts of the group's entries in error, group order
};

struct TNagiosReport {
    QString Url, Cont, Token, Cmd, Service;
    bool Grafana = false;
    qint32 TimeoutSec = 5;
    qint32 RunElapsed = 0;
    QList<TNagiosReportItem> Items;
};

// The output and state of one check result.
void NagiosCheckResult(const TNagiosReport &Report, const TNagiosReportItem &Item, int *State, QString *Output);
// The JSON document and the form body of a report.
QByteArray NagiosJson(const TNagiosReport &Report);
QByteArray NagiosRequestBody(const TNagiosReport &Report);
// The body with the token's value replaced by "***".
QString MaskNagiosToken(const QString &Body);
// The body for the debug log: every field decoded ("cmd=...&token=***&JSONDATA={...}"), the
// token's value replaced by "***" before anything is decoded.
QString NagiosDebugText(const QString &Body);

// What the receiver's answer says: its "result" object's "status" (a number or a text) is
// "0" (nrOk) or another value (nrFailed); an answer that is no JSON object, or whose status
// is neither, is nrUnreadable; an object without "result" is nrNoResult.
enum TNagiosResult { nrNoResult, nrOk, nrFailed, nrUnreadable };
TNagiosResult NagiosReadResult(const QString &Answer);

class TNagiosThread : public TThread {
public:
    TNagiosThread(bool CreateSuspended, TNagiosReport Report, HWND WndHandle, qint64 Serial);
    ~TNagiosThread() override;

    qint64 Serial() const { return m_serial; }
    // Valid once the completion was posted.
    QString RequestText() const;
    QString ResponseText() const;
    // The answer's HTTP status (0 without one) and the transport's error text (token-free).
    qint32 Status() const;
    QString ErrorText() const;

protected:
    void Execute() override;

private:
    TNagiosReport m_report;
    HWND WndHandle;
    qint64 m_serial;
    mutable std::mutex m_mtx;
    QString m_request, m_response, m_error;
    qint32 m_status = 0;
};

} // namespace zeltoolbox
