#include "client/thrd_httpclient.h"

#include "core/datadefs_log.h"
#include "core/gen_datadefs.h"

#include <QFile>
#include <QRegularExpression>
#include <QSaveFile>

#include <curl/curl.h>

#include <cstdio>
#include <functional>

TThreadList<PHttpClientThrdListEntry> HttpClientThrdList;

namespace {

// Runs fn on the entry with that id under the URL list's lock; false when it is gone.
bool withEntry(quint32 id, const std::function<void(TUrlListEntry &)> &fn)
{
    TThreadList<PUrlListEntry>::Guard l(UrlList);
    for (PUrlListEntry e : *l) {
        if (e && e->Id == id) {
            fn(*e);
            return true;
        }
    }
    return false;
}

struct Transfer {
    THttpClientThread *Thread = nullptr;
    std::shared_ptr<TThreadControl> Ctl;
    QByteArray Body;
    FILE *Upload = nullptr;
    bool TooLarge = false;
};

// Answers above this size are not kept in memory.
constexpr qsizetype MaxAnswerBytes = 256 * 1024 * 1024;

size_t onWrite(char *data, size_t size, size_t n, void *user)
{
    auto *t = static_cast<Transfer *>(user);
    const size_t len = size * n;
    if (t->Body.size() + qsizetype(len) > MaxAnswerBytes) {
        t->TooLarge = true;
        return 0; // aborts the transfer
    }
    t->Body.append(data, qsizetype(len));
    return len;
}

size_t onRead(char *buf, size_t size, size_t n, void *user)
{
    auto *t = static_cast<Transfer *>(user);
    return fread(buf, 1, size * n, t->Upload);
}

int onProgress(void *user, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    auto *t = static_cast<Transfer *>(user);
    return t->Ctl->Terminated() ? 1 : 0; // a stop ends the request at once
}

} // namespace

QString HttpResultFileName(quint32 id, bool docAll, const QDateTime &now)
{
    if (docAll)
        return QStringLiteral("%1_%2_%3.html")
            .arg(id)
            .arg(now.toString(QStringLiteral("ddMMyyyy")), now.toString(QStringLiteral("hhmmsszzz")));
    return QStringLiteral("result_%1.html").arg(id);
}

THttpClientThread::THttpClientThread(bool createSuspended, HWND notifyWnd, quint32 entryId)
    : TThread(createSuspended), m_notify(notifyWnd), m_entryId(entryId)
{
    SetStackSize(4 * 1024 * 1024);
}

void THttpClientThread::post(qint32 w, qintptr l)
{
    if (!Terminated() && m_notify && ObjectFromHandle(m_notify))
        PostMessage(m_notify, WM_HTTPCLIENT_THREAD, w, l);
}

void THttpClientThread::Execute()
{
    const qintptr key = reinterpret_cast<qintptr>(this);
    std::optional<TUrlListEntry> found = FindUrlListEntry(m_entryId);
    if (!found) {
        post(htmFinished, key);
        return;
    }
    const TUrlListEntry entry = *found;
    withEntry(m_entryId, [](TUrlListEntry &e) {
        e.Stats.ReqCount++;
        e.ReqTime = QDateTime::currentDateTime();
    });

    Transfer t;
    t.Thread = this;
    t.Ctl = Control();
    CURL *curl = curl_easy_init();
    if (!curl) {
        QueueLog(QStringLiteral("HTTP request failed: no HTTP client"), lvError);
        post(htmFinished, key);
        return;
    }
    curl_slist *headers = nullptr;
    const QByteArray url = entry.reqUrl.toUtf8();
    curl_easy_setopt(curl, CURLOPT_URL, url.constData());
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, long(TimeoutSec > 0 ? TimeoutSec : 60));
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, long(TimeoutSec > 0 ? TimeoutSec : 60));
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, onWrite);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &t);
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, onProgress);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &t);
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    const QByteArray caFile = qgetenv("SSL_CERT_FILE");
    if (!caFile.isEmpty())
        curl_easy_setopt(curl, CURLOPT_CAINFO, caFile.constData());

    bool send = true;
    QByteArray userAgent, mime;
    QList<QByteArray> lines;
    if (entry.reqMethod == httpPost) {
        const QByteArray fn = entry.sUploadFn.toLocal8Bit();
        t.Upload = fopen(fn.constData(), "rb");
        if (!t.Upload) {
            // Reported at once as a local error rather than left for the time-out sweep.
            QueueLog(QStringLiteral("HTTP request failed: upload file cannot be opened: %1").arg(entry.sUploadFn),
                     lvError);
            withEntry(m_entryId, [&](TUrlListEntry &e) {
                if (Terminated())
                    return;
                e.RespTime = QDateTime::currentDateTime();
                e.ResultCode = 0;
                e.Stats.ErrCount++;
            });
            curl_easy_cleanup(curl);
            post(htmFinished, key);
            return;
        }
        fseek(t.Upload, 0, SEEK_END);
        const qint64 size = ftell(t.Upload);
        fseek(t.Upload, 0, SEEK_SET);
        if (!entry.Header.sUserAgent.isEmpty()) {
            userAgent = entry.Header.sUserAgent.toUtf8();
            curl_easy_setopt(curl, CURLOPT_USERAGENT, userAgent.constData());
        }
        if (!entry.Header.sMimeType.isEmpty())
            mime = "Content-Type: " + entry.Header.sMimeType.toUtf8();
        for (const QString &l :
             entry.Header.sAddLines.split(QRegularExpression(QStringLiteral("\r\n|\r|\n")), Qt::SkipEmptyParts))
            lines << l.toUtf8();
        if (!mime.isEmpty())
            headers = curl_slist_append(headers, mime.constData());
        QByteArray joined;
        for (const QByteArray &l : lines) {
            headers = curl_slist_append(headers, l.constData());
            joined += l + "\r\n";
        }
        curl_easy_setopt(curl, CURLOPT_POST, 1L);
        curl_easy_setopt(curl, CURLOPT_READFUNCTION, onRead);
        curl_easy_setopt(curl, CURLOPT_READDATA, &t);
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(size));
        if (headers)
            curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
        post(htmUpload, qintptr(size + joined.size()));
    } else if (entry.reqMethod == httpGet) {
        curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
    } else {
        send = false;
    }

    if (send) {
        const CURLcode rc = curl_easy_perform(curl);
        long code = 0;
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &code);
        if (!Terminated()) {
            if (rc == CURLE_OK) {
                const QString name = DocsDir + HttpResultFileName(m_entryId, DocAll);
                QSaveFile f(name);
                if (!(f.open(QIODevice::WriteOnly) && f.write(t.Body) == t.Body.size() && f.commit()))
                    QueueLog(QStringLiteral("HTTP save result file failed: %1").arg(name), lvError);
                withEntry(m_entryId, [&](TUrlListEntry &e) {
                    e.RespTime = QDateTime::currentDateTime();
                    e.ResultCode = qint32(code);
                    e.sResultFn = name;
                    e.RespSize = qint32(qMin<qsizetype>(t.Body.size(), INT32_MAX));
                    code == 200 ? e.Stats.OkCount++ : e.Stats.ErrCount++;
                });
                post(htmAnswer, qintptr(t.Body.size()));
            } else {
                const bool cert = rc == CURLE_PEER_FAILED_VERIFICATION || rc == CURLE_SSL_CACERT_BADFILE;
                QueueLog(QStringLiteral("HTTP request %1 failed: %2%3")
                             .arg(entry.reqUrl, cert ? QStringLiteral("certificate verification failed: ") : QString(),
                                  QString::fromUtf8(curl_easy_strerror(rc))),
                         lvError);
                withEntry(m_entryId, [&](TUrlListEntry &e) {
                    e.RespTime = QDateTime::currentDateTime();
                    e.ResultCode = qint32(code);
                    code == 200 ? e.Stats.OkCount++ : e.Stats.ErrCount++;
                });
            }
        }
    }
    if (headers)
        curl_slist_free_all(headers);
    if (t.Upload)
        fclose(t.Upload);
    curl_easy_cleanup(curl);
    post(htmFinished, key);
}

void FreeThrdListEntry(PHttpClientThrdListEntry entry)
{
    if (!entry)
        return;
    if (entry->Thread && !entry->Thread->Finished())
        entry->Thread->Terminate();
    delete entry;
}

void FreeAllThrdListEntries()
{
    TThreadList<PHttpClientThrdListEntry>::Guard l(HttpClientThrdList);
    while (!l->isEmpty())
        FreeThrdListEntry(l->takeFirst());
}
