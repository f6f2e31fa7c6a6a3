/*
 * Performs one blocking HTTP or HTTPS request with libcurl and gathers the reply in memory up to a
 * size limit. HttpRequestUrl() checks the request, sets up a handle and runs it; during the run
 * libcurl calls writeBody() and progress(), which share a TGetState on that function's stack.
 * HttpGetUrl() is the short form for a plain GET, and THttpGetThread runs it in the background,
 * with its terminate flag as the abort condition and a mutex around the stored result.
 */
#include "core/cl_httpget.h"

#include <QElapsedTimer>
#include <curl/curl.h>
#include <mutex>

namespace {

struct TGetState {
    QByteArray body;
    qsizetype maxBody = 0;
    bool truncated = false;
    const std::function<bool()> *abort = nullptr;
};

// Returning less than was offered makes libcurl stop with a write error. With a limit of 100 and
// 90 bytes held, a block of 20 adds 10 and sets truncated; a block of 10 fits exactly and does
// not.
size_t writeBody(char *data, size_t size, size_t count, void *user)
{
    auto *st = static_cast<TGetState *>(user);
    const size_t n = size * count;
    const qsizetype room = st->maxBody - st->body.size();
    if (qsizetype(n) > room) {
        if (room > 0)
            st->body.append(data, room);
        st->truncated = true;
        return 0; // ends the transfer: the rest is not wanted
    }
    st->body.append(data, qsizetype(n));
    return n;
}

int progress(void *user, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    auto *st = static_cast<TGetState *>(user);
    // A non-zero return aborts the transfer. An empty std::function is tested for first, because
    // calling it would throw.
    return (st->abort && *st->abort && (*st->abort)()) ? 1 : 0;
}

void globalInit()
{
    static std::once_flag once;
    // Threads may make their first requests at the same time; call_once runs the initialization
    // once and makes the others wait for it.
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

} // namespace

THttpGetResult HttpRequestUrl(const THttpRequest &req, const std::function<bool()> &abort)
{
    const int ioTimeoutMs = req.IoTimeoutMs;
    THttpGetResult r;
    const QString u = req.Url.trimmed();
    if (!u.startsWith(QLatin1String("http://"), Qt::CaseInsensitive) &&
        !u.startsWith(QLatin1String("https://"), Qt::CaseInsensitive)) {
        r.Error = QStringLiteral("not an http or https URL");
        return r;
    }
    const bool post = req.Method.compare("POST", Qt::CaseInsensitive) == 0;
    // An empty method means GET; anything other than GET and POST is refused before a handle
    // exists.
    if (!post && !req.Method.isEmpty() && req.Method.compare("GET", Qt::CaseInsensitive) != 0) {
        r.Error = QStringLiteral("unsupported method ") + QString::fromLatin1(req.Method);
        return r;
    }
    globalInit();
    CURL *c = curl_easy_init();
    if (!c) {
        r.Error = QStringLiteral("curl_easy_init failed");
        return r;
    }
    TGetState st;
    st.maxBody = qMax<qsizetype>(0, req.MaxBody);
    // Only a pointer is kept, which is enough because the transfer ends before this function
    // returns.
    st.abort = &abort;
    const QByteArray u8 = u.toUtf8();
    char errbuf[CURL_ERROR_SIZE] = {0};
    curl_easy_setopt(c, CURLOPT_URL, u8.constData());
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errbuf);
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    // Redirects are held to the same two schemes, so a server cannot send the request on to a
    // local file or another protocol.
    curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(c, CURLOPT_MAXREDIRS, 5L);
    // Keeps libcurl from using signals for its time-outs, which matters as requests also run on
    // worker threads.
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, long(ioTimeoutMs));
    // No byte for the whole time-out counts as a stalled transfer.
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
    // The option takes whole seconds, so the time is rounded up: 1500 ms gives 2. The lower bound
    // of 1 matters because 0 would switch the stall check off.
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, long(qMax(1, (ioTimeoutMs + 999) / 1000)));
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, writeBody);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &st);
    curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, progress);
    curl_easy_setopt(c, CURLOPT_XFERINFODATA, &st);
    // Without this libcurl never calls progress(), and the abort condition would go unnoticed.
    curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
    // The system's authorities, or those of SSL_CERT_FILE as OpenSSL's own tools take them.
    const QByteArray caFile = qgetenv("SSL_CERT_FILE");
    if (!caFile.isEmpty())
        curl_easy_setopt(c, CURLOPT_CAINFO, caFile.constData());
    // Zero or less sets no overall limit; a slow transfer that keeps delivering may then run on.
    if (req.TotalTimeoutMs > 0)
        curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, long(req.TotalTimeoutMs));
    // The first constant sets the lowest version and the second the highest, which pins the
    // connection to TLS 1.2.
    if (req.Tls12Only)
        curl_easy_setopt(c, CURLOPT_SSLVERSION, long(CURL_SSLVERSION_TLSv1_2) | long(CURL_SSLVERSION_MAX_TLSv1_2));
    if (post) {
        curl_easy_setopt(c, CURLOPT_POST, 1L);
        // libcurl keeps this pointer without copying, so req.Body must stay unchanged until the
        // transfer ends. The explicit size lets the body contain zero bytes.
        curl_easy_setopt(c, CURLOPT_POSTFIELDS, req.Body.constData());
        curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(req.Body.size()));
    }
    curl_slist *headers = nullptr;
    for (const auto &h : req.Headers) {
        // A line break in a name or a value would add a header of its own: such a header is left out.
        if (h.first.isEmpty() || h.first.contains('\r') || h.first.contains('\n') || h.first.contains(':') ||
            h.second.contains('\r') || h.second.contains('\n'))
            continue;
        // For libcurl a name followed by a bare colon removes a header; the semicolon form is how
        // a header with an empty value gets sent.
        const QByteArray line = h.first + (h.second.isEmpty() ? QByteArray(";") : QByteArray(": ") + h.second);
        headers = curl_slist_append(headers, line.constData());
    }
    if (headers)
        curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers);

    QElapsedTimer t;
    t.start();
    const CURLcode rc = curl_easy_perform(c);
    r.Msec = t.elapsed();
    long status = 0;
    // The status has to be read before the cleanup destroys the handle. It stays 0 when no
    // response arrived.
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
    curl_easy_cleanup(c);
    curl_slist_free_all(headers);

    r.Status = qint32(status);
    r.Body = st.body;
    r.Truncated = st.truncated;
    // Stopping at the size limit shows up as a write error but is intended, so a cut-off reply
    // with status 200 still counts as Ok.
    const bool transferOk = rc == CURLE_OK || (rc == CURLE_WRITE_ERROR && st.truncated);
    if (!transferOk)
        r.Error = QString::fromUtf8(errbuf[0] ? errbuf : curl_easy_strerror(rc));
    else if (status != 200)
        r.Error = QStringLiteral("status %1").arg(status);
    // Only 200 is a success; a 204, for example, gives Ok false and the error "status 204", with
    // the body still handed over.
    r.Ok = transferOk && status == 200;
    return r;
}

THttpGetResult HttpGetUrl(const QString &url, int ioTimeoutMs, qsizetype maxBody, const std::function<bool()> &abort)
{
    THttpRequest req;
    req.Url = url;
    req.IoTimeoutMs = ioTimeoutMs;
    req.MaxBody = maxBody;
    return HttpRequestUrl(req, abort);
}

// The thread is created suspended and sends nothing until it is started.
THttpGetThread::THttpGetThread(const QString &url, int ioTimeoutMs, qsizetype maxBody)
    : TThread(true), m_url(url), m_timeout(ioTimeoutMs), m_maxBody(maxBody)
{}

THttpGetThread::~THttpGetThread()
{
    // Execute() uses members of this object, so they must not go away while it runs. Terminate()
    // makes the abort condition true, which ends the transfer at the next progress call.
    if (Started()) {
        Terminate();
        WaitFor(-1);
    }
}

THttpGetResult THttpGetThread::Result() const
{
    // Returns a copy taken under the lock; before the request has finished it is a
    // default-constructed result.
    std::lock_guard<std::mutex> lk(m_mtx);
    return m_result;
}

void THttpGetThread::Execute()
{
    // The request runs without the lock, so Result() is not held up during the transfer; the lock
    // covers just the assignment.
    THttpGetResult r = HttpGetUrl(m_url, m_timeout, m_maxBody, [this] { return Terminated(); });
    std::lock_guard<std::mutex> lk(m_mtx);
    m_result = r;
}
