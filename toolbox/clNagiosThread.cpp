/*
 * Turns the snapshot of one ping run into check results, sends them in one form POST from a worker
 * thread and reads the receiver's answer. NagiosRequestBody calls NagiosJson, which asks
 * NagiosCheckResult for the state and text of each item. Execute sends that body and stores
 * request, answer, status and error under m_mtx before it posts the completion message; the
 * getters take the same lock one by one, so their values belong together only after that message.
 * NagiosReadResult, MaskNagiosToken and NagiosDebugText are plain text functions that Execute does
 * not call.
 */
#include "toolbox/clNagiosThread.h"

#include "core/cl_httpget.h"
#include "core/progprofile.h"
#include "toolbox/main.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>

namespace zeltoolbox {

namespace {
const char *const kUserAgent = "Mozilla/5.0 (Windows NT 10.0; Win64; x64; rv:98.0) Gecko/20100101 Firefox/98.0";
const char *const kNoMonitoring = "no monitoring active - no status info available";

// Encodes &, = and + as well, so a value can neither end its field nor start another.
QByteArray formValue(const QString &v)
{
    return QUrl::toPercentEncoding(v);
}
} // namespace

// The state numbers are those of Nagios: 0 OK, 1 warning, 2 critical, 3 unknown. An entry takes
// the worst of its checks, a group takes its state from GroupLevel alone. State and Output may
// each be null.
void NagiosCheckResult(const TNagiosReport &Report, const TNagiosReportItem &Item, int *State, QString *Output)
{
    QString out;
    int state = 3;
    if (!Item.IsGroup) {
        struct TCheck {
            bool send;
            TNagiosServState st;
            const char *label;
        };
        const TCheck checks[] = {{Item.SendPing, Item.PingState, "icmp"},
                                 {Item.SendDp1, Item.Dp1State, "dp1"},
                                 {Item.SendDp2, Item.Dp2State, "dp2"},
                                 {Item.SendIp, Item.IpState, "ip"}};
        int worst = -1;
        QString text;
        for (const TCheck &c : checks) {
            if (!c.send || c.st == nsUnk)
                continue;
            static const char *const words[] = {"=ok;", "=warn;", "=err;"};
            // c.st indexes words here and heads below and becomes the state sent, so nsOK to nsErr
            // have to be numbered 0 to 2.
            if (c.st >= nsOK && c.st <= nsErr) {
                worst = qMax(worst, int(c.st));
                text += QLatin1Char(' ') + QString::fromLatin1(c.label) + QString::fromLatin1(words[c.st]);
            }
        }
        if (worst < 0) {
            state = 3;
            out = QString::fromLatin1(kNoMonitoring) +
                  (Report.Grafana ? QStringLiteral("; | 'ok'=0;;; ") : QStringLiteral("; "));
        } else {
            state = worst;
            static const char *const heads[] = {"OK:", "WARNING:", "ERROR:"};
            text.chop(1);
            const QString addr = Item.AddrText.isEmpty() ? IpToStr(Item.IpAddr) : Item.AddrText;
            out = QString::fromLatin1(heads[worst]) + QStringLiteral(" IP:") + addr + QLatin1Char(';') + text;
            // Nagios reads what follows the bar as performance data; a warning gives 'ok'=0 just
            // as an error does.
            if (Report.Grafana)
                out += worst == 0 ? QStringLiteral("; | 'ok'=1;;; ") : QStringLiteral("; | 'ok'=0;;; ");
            else
                out += QStringLiteral("; ");
        }
    } else {
        const qint32 n = Item.ActiveCount, k = Item.AnsweringCount;
        const QString failed = QLatin1Char('[') + Item.Failed.join(QLatin1Char(';')) + QLatin1Char(']');
        QString descr = QStringLiteral("[]");
        // Only level 1 names the failed entries; 2 and 3 both report OK, and other values, the
        // default -1 included, give state 3.
        if (Item.GroupLevel == 1) {
            state = 2;
            out = QStringLiteral("ERROR: ") + Item.OkErrText + QStringLiteral(" time=") +
                  QString::number(Report.RunElapsed) + QStringLiteral("msec;") + QStringLiteral(" failed=") + failed;
            descr = failed;
        } else if (Item.GroupLevel == 2 || Item.GroupLevel == 3) {
            state = 0;
            out = QStringLiteral("OK: ") + Item.OkErrText + QStringLiteral(" time=") +
                  QString::number(Report.RunElapsed) + QStringLiteral("msec; failed=[]");
        } else {
            state = 3;
            out = QString::fromLatin1(kNoMonitoring);
        }
        // With 5 active and 3 answering entries this adds count=5 ok=3 err=2.
        if (Report.Grafana)
            out += QStringLiteral("| count=") + QString::number(n) + QStringLiteral(" ok=") + QString::number(k) +
                   QStringLiteral(" err=") + QString::number(n - k) + QStringLiteral(" descr=") + descr;
        out += QLatin1Char(';');
    }
    if (State)
        *State = state;
    if (Output)
        *Output = out;
}

QByteArray NagiosJson(const TNagiosReport &Report)
{
    QJsonArray results;
    for (const TNagiosReportItem &item : Report.Items) {
        int state = 3;
        QString output;
        NagiosCheckResult(Report, item, &state, &output);
        QJsonObject cr;
        cr.insert(QStringLiteral("type"), QStringLiteral("service"));
        cr.insert(QStringLiteral("checktype"), QStringLiteral("1"));
        QJsonObject o;
        o.insert(QStringLiteral("checkresult"), cr);
        o.insert(QStringLiteral("hostname"), Report.Service);
        o.insert(QStringLiteral("servicename"), item.Name);
        o.insert(QStringLiteral("state"), QString::number(state));
        o.insert(QStringLiteral("output"), output);
        results.append(o);
    }
    // Qt writes object members sorted by name; the member order inside a check result is
    // fixed here by writing each object by hand from the sorted pieces.
    QByteArray json = "{\"checkresults\":[";
    for (qsizetype i = 0; i < results.size(); ++i) {
        const QJsonObject o = results.at(i).toObject();
        auto str = [](const QJsonValue &v) {
            // A one-element array gives the JSON text of the string with its escapes.
            QByteArray a = QJsonDocument(QJsonArray{v}).toJson(QJsonDocument::Compact);
            // Cuts the brackets but keeps the quotes: ["ab"] becomes "ab", so the text around it
            // must not add its own.
            return a.mid(1, a.size() - 2);
        };
        if (i > 0)
            json += ',';
        json += "{\"checkresult\":{\"type\":\"service\",\"checktype\":\"1\"},\"hostname\":" +
                str(o.value(QStringLiteral("hostname"))) +
                ",\"servicename\":" + str(o.value(QStringLiteral("servicename"))) +
                ",\"state\":" + str(o.value(QStringLiteral("state"))) +
                ",\"output\":" + str(o.value(QStringLiteral("output"))) + '}';
    }
    json += "]}";
    return json;
}

QByteArray NagiosRequestBody(const TNagiosReport &Report)
{
    return "cmd=" + formValue(Report.Cmd) + "&token=" + formValue(Report.Token) +
           "&JSONDATA=" + QUrl::toPercentEncoding(QString::fromUtf8(NagiosJson(Report)));
}

QString MaskNagiosToken(const QString &Body)
{
    // Values are percent-encoded, so a raw "token=" can only be the field's name and the next &
    // ends its value. In "cmd=x&token=abc&JSONDATA=1" t is 6, start 12 and amp 15, which gives
    // "cmd=x&token=***&JSONDATA=1".
    const qsizetype t = Body.indexOf(QLatin1String("token="));
    if (t < 0)
        return Body;
    const qsizetype start = t + 6;
    const qsizetype amp = Body.indexOf(QLatin1Char('&'), start);
    return Body.left(start) + QStringLiteral("***") + (amp < 0 ? QString() : Body.mid(amp));
}

QString NagiosDebugText(const QString &Body)
{
    QStringList fields;
    // Split before decoding, because a decoded value may itself hold & or =. The result is
    // therefore for reading, not for sending.
    for (const QString &pair : Body.split(QLatin1Char('&'))) {
        const qsizetype eq = pair.indexOf(QLatin1Char('='));
        const QString name = eq < 0 ? pair : pair.left(eq);
        if (name == QLatin1String("token")) {
            fields << QStringLiteral("token=***");
            continue;
        }
        // Form values carry "+" for blanks only when a sender wrote them so; ours are %20.
        const QString value = eq < 0 ? QString() : QUrl::fromPercentEncoding(pair.mid(eq + 1).toUtf8());
        fields << (eq < 0 ? name : name + QLatin1Char('=') + value);
    }
    return fields.join(QLatin1Char('&'));
}

TNagiosThread::TNagiosThread(bool CreateSuspended, TNagiosReport Report, HWND WndHandle_, qint64 Serial)
    : TThread(CreateSuspended), m_report(std::move(Report)), WndHandle(WndHandle_), m_serial(Serial)
{}

TNagiosThread::~TNagiosThread() = default;

TNagiosResult NagiosReadResult(const QString &Answer)
{
    QJsonParseError pe;
    const QJsonDocument doc = QJsonDocument::fromJson(Answer.toUtf8(), &pe);
    if (pe.error != QJsonParseError::NoError || !doc.isObject())
        return nrUnreadable;
    const QJsonObject o = doc.object();
    if (!o.contains(QStringLiteral("result")))
        return nrNoResult;
    const QJsonValue res = o.value(QStringLiteral("result"));
    // A result that is no object gives a null value here, which fits neither branch below and ends
    // as nrUnreadable.
    const QJsonValue st = res.isObject() ? res.toObject().value(QStringLiteral("status")) : QJsonValue();
    QString s;
    // Numbers and texts meet in one text comparison: 0 and "0" give nrOk, while 1 or "00" give
    // nrFailed.
    if (st.isString())
        s = st.toString();
    else if (st.isDouble())
        s = QString::number(st.toDouble());
    else
        return nrUnreadable;
    return s != QLatin1String("0") ? nrFailed : nrOk;
}

QString TNagiosThread::RequestText() const
{
    // The caller's copy is made while the lock is held, as Execute may be writing the fields on
    // the worker thread.
    std::lock_guard<std::mutex> lk(m_mtx);
    return m_request;
}

QString TNagiosThread::ResponseText() const
{
    std::lock_guard<std::mutex> lk(m_mtx);
    return m_response;
}

qint32 TNagiosThread::Status() const
{
    std::lock_guard<std::mutex> lk(m_mtx);
    return m_status;
}

QString TNagiosThread::ErrorText() const
{
    std::lock_guard<std::mutex> lk(m_mtx);
    return m_error;
}

void TNagiosThread::Execute()
{
    const QByteArray body = NagiosRequestBody(m_report);
    THttpRequest req;
    req.Url = m_report.Url;
    req.Method = "POST";
    req.Body = body;
    req.Headers = {{"User-Agent", kUserAgent},
                   {"Content-Type", m_report.Cont.toUtf8()},
                   {"Accept", "application/json"}};
    // A setting of 0 or less becomes 1 second; 5 becomes 5000 ms, for a single wait and the whole
    // request alike.
    const int timeoutMs = qMax(1, m_report.TimeoutSec) * 1000;
    req.IoTimeoutMs = timeoutMs;
    req.TotalTimeoutMs = timeoutMs;
    req.SameOriginRedirects = true;
    const THttpGetResult r = HttpRequestUrl(req, [this] { return Terminated(); });
    {
        std::lock_guard<std::mutex> lk(m_mtx);
        // Kept as sent, token included; MaskNagiosToken or NagiosDebugText make the form to show.
        m_request = QString::fromUtf8(body);
        m_status = r.Status;
        // An answer of any status is handed on; no answer (or a cut transfer) leaves it empty.
        const bool answered = r.Status > 0 && (r.Error.isEmpty() || r.Error.startsWith(QLatin1String("status")) ||
                                               r.Error.startsWith(QLatin1String("redirection")));
        // The prefixes tested above are the wording of the HTTP code's error texts, so a change
        // there alters which answers reach ResponseText.
        m_response = answered ? QString::fromUtf8(r.Body) : QString();
        m_error = r.Error;
        // The guard matters: QString::replace with an empty search text would insert *** around
        // every character. Both spellings are masked, as an error text may quote the token raw or
        // encoded.
        if (!m_report.Token.isEmpty()) {
            m_error.replace(m_report.Token, QStringLiteral("***"));
            m_error.replace(QString::fromLatin1(QUrl::toPercentEncoding(m_report.Token)), QStringLiteral("***"));
        }
    }
    // Posted after the results are stored and the lock is released, so the window can read them at
    // once. A terminated thread posts nothing, so its owner must not wait for the message.
    if (WndHandle && !Terminated())
        PostMessage(WndHandle, ProgramProfile().MsgAction, TbActNagiosDone, LPARAM(m_serial));
}

} // namespace zeltoolbox
