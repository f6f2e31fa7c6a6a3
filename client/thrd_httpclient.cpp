#include "client/thrd_httpclient.h"

#include "core/datadefs_log.h"
#include "core/gen_datadefs.h"
#include "platform/TThreadList.h"

#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QRegularExpression>

#include <curl/curl.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <functional>
#include <mutex>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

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

std::atomic<int> g_live{0};

// The answer body's file beside the result file (rw-r--r--), put in place under the result
// file's name or dropped. It is made without a name (O_TMPFILE) where the file system allows, so
// the directory is locked only to name it and to rename it when the answer is whole, and a
// failed request leaves no trace in it; elsewhere it is a new file of a unique name. Plain
// descriptor writes. Many requests at once place their files side by side in the one directory.
class TAnswerFile {
public:
    explicit TAnswerFile(const QString &dir)
        : m_dir(QFile::encodeName(dir)), m_template(dir + QStringLiteral(".answer_XXXXXX"))
    {
        m_fd = ::open(m_dir.isEmpty() ? "." : m_dir.constData(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0644);
        if (m_fd < 0) {
            m_name = QFile::encodeName(m_template);
            m_fd = ::mkostemp(m_name.data(), O_CLOEXEC);
        }
        if (m_fd >= 0)
            ::fchmod(m_fd, 0644);
    }
    ~TAnswerFile()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        if (!m_name.isEmpty() && !m_placed)
            ::unlink(m_name.constData());
    }
    TAnswerFile(const TAnswerFile &) = delete;
    TAnswerFile &operator=(const TAnswerFile &) = delete;

    bool IsOpen() const { return m_fd >= 0; }
    const QString &Template() const { return m_template; }
    bool Write(const char *data, qint64 len)
    {
        while (len > 0) {
            const ssize_t n = ::write(m_fd, data, size_t(len));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return false;
            data += n;
            len -= n;
        }
        return true;
    }
    // Renames the file to name (an older file of that name is replaced at once); false when it
    // could not be named or renamed.
    bool PutAs(const QString &name)
    {
        if (m_fd < 0)
            return false;
        // One request at a time names and renames: both lock the directory, and hundreds of
        // threads that meet at that lock in the kernel spin on it; here they wait asleep.
        static std::mutex placing;
        const std::lock_guard<std::mutex> g(placing);
        if (m_name.isEmpty() && !nameIt())
            return false;
        m_placed = ::rename(m_name.constData(), QFile::encodeName(name).constData()) == 0;
        return m_placed;
    }

private:
    // Gives the unnamed file a unique hidden name beside the result file.
    bool nameIt()
    {
        const QByteArray self = "/proc/self/fd/" + QByteArray::number(m_fd);
        for (int i = 0; i < 100; ++i) {
            QByteArray name = QFile::encodeName(m_template);
            name.chop(6);
            name += QByteArray::number(QRandomGenerator::global()->generate() & 0xffffff, 36).rightJustified(6, '0');
            if (::linkat(AT_FDCWD, self.constData(), AT_FDCWD, name.constData(), AT_SYMLINK_FOLLOW) == 0) {
                m_name = name;
                return true;
            }
            if (errno != EEXIST)
                return false;
        }
        return false;
    }
    QByteArray m_dir;
    QString m_template;
    QByteArray m_name; // empty while the file has no name
    int m_fd = -1;
    bool m_placed = false;
};

struct Transfer {
    TAnswerFile *Answer = nullptr; // the body as it arrives; none when it cannot be made
    qint64 Keep = 0;               // bytes of the body that go into the file
    qint64 Received = 0;           // the whole body
    bool WriteFailed = false;
    FILE *Upload = nullptr;
};

size_t onWrite(char *data, size_t size, size_t n, void *user)
{
    auto *t = static_cast<Transfer *>(user);
    const size_t bytes = size * n; // libcurl passes size 1
    const qint64 len = qint64(bytes);
    const qint64 room = qMax<qint64>(0, t->Keep - t->Received);
    const qint64 put = qMin(room, len);
    if (put > 0 && t->Answer && !t->WriteFailed && !t->Answer->Write(data, put))
        t->WriteFailed = true;
    t->Received += len; // the rest is counted, not kept
    return bytes;
}

size_t onRead(char *buf, size_t size, size_t n, void *user)
{
    auto *t = static_cast<Transfer *>(user);
    return fread(buf, 1, size * n, t->Upload);
}

// Counts the entry's request and copies it in one pass under the list's lock; false when it is
// gone.
bool takeEntry(quint32 id, TUrlListEntry &entry)
{
    return withEntry(id, [&entry](TUrlListEntry &e) {
        e.Stats.ReqCount++;
        e.ReqTime = QDateTime::currentDateTimeUtc(); // a moment; UTC needs no time-zone look-up
        entry = e;
    });
}

// The libcurl side of one request: the handles, the header list and the transfer's state, freed
// in the order libcurl needs when the request object goes.
class TCurlRequest {
public:
    TCurlRequest() : m_curl(curl_easy_init()), m_multi(m_curl ? curl_multi_init() : nullptr) {}
    ~TCurlRequest()
    {
        if (m_headers)
            curl_slist_free_all(m_headers);
        if (T.Upload)
            fclose(T.Upload);
        if (m_multi)
            curl_multi_cleanup(m_multi);
        if (m_curl)
            curl_easy_cleanup(m_curl);
    }
    TCurlRequest(const TCurlRequest &) = delete;
    TCurlRequest &operator=(const TCurlRequest &) = delete;

    Transfer T;

    // False when libcurl gave no handles.
    bool IsReady() const { return m_multi != nullptr; }

    // The options of every request: the URL, the time-outs, the certificate checks, the body's
    // sink and the schemes allowed.
    void SetCommon(const QString &url, int timeoutSec)
    {
        m_url = url.toUtf8();
        const long timeout = long(timeoutSec > 0 ? timeoutSec : 60);
        curl_easy_setopt(m_curl, CURLOPT_URL, m_url.constData());
        curl_easy_setopt(m_curl, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(m_curl, CURLOPT_TIMEOUT, timeout);
        curl_easy_setopt(m_curl, CURLOPT_CONNECTTIMEOUT, timeout);
        curl_easy_setopt(m_curl, CURLOPT_SSL_VERIFYPEER, 1L);
        curl_easy_setopt(m_curl, CURLOPT_SSL_VERIFYHOST, 2L);
        curl_easy_setopt(m_curl, CURLOPT_WRITEFUNCTION, onWrite);
        curl_easy_setopt(m_curl, CURLOPT_WRITEDATA, &T);
        curl_easy_setopt(m_curl, CURLOPT_PROTOCOLS_STR, "http,https");
        const QByteArray caFile = qgetenv("SSL_CERT_FILE");
        if (!caFile.isEmpty())
            curl_easy_setopt(m_curl, CURLOPT_CAINFO, caFile.constData());
    }

    void SetGet() { curl_easy_setopt(m_curl, CURLOPT_HTTPGET, 1L); }

    // A POST of the entry's upload file with its user agent, content type and header lines;
    // upload gets the size of what goes up (file and header lines). False when the upload file
    // cannot be opened.
    bool SetPost(const TUrlListEntry &entry, qint64 &upload)
    {
        const QByteArray fn = entry.sUploadFn.toLocal8Bit();
        T.Upload = fopen(fn.constData(), "rbe");
        if (!T.Upload)
            return false;
        fseek(T.Upload, 0, SEEK_END);
        const qint64 size = ftell(T.Upload);
        fseek(T.Upload, 0, SEEK_SET);
        if (!entry.Header.sUserAgent.isEmpty()) {
            m_userAgent = entry.Header.sUserAgent.toUtf8();
            curl_easy_setopt(m_curl, CURLOPT_USERAGENT, m_userAgent.constData());
        }
        if (!entry.Header.sMimeType.isEmpty())
            m_headers = curl_slist_append(m_headers, ("Content-Type: " + entry.Header.sMimeType.toUtf8()).constData());
        QByteArray joined;
        for (const QString &l :
             entry.Header.sAddLines.split(QRegularExpression(QStringLiteral("\r\n|\r|\n")), Qt::SkipEmptyParts)) {
            const QByteArray line = l.toUtf8();
            m_headers = curl_slist_append(m_headers, line.constData());
            joined += line + "\r\n";
        }
        curl_easy_setopt(m_curl, CURLOPT_POST, 1L);
        curl_easy_setopt(m_curl, CURLOPT_READFUNCTION, onRead);
        curl_easy_setopt(m_curl, CURLOPT_READDATA, &T);
        curl_easy_setopt(m_curl, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(size));
        if (m_headers)
            curl_easy_setopt(m_curl, CURLOPT_HTTPHEADER, m_headers);
        upload = size + joined.size();
        return true;
    }

    // Runs the transfer in steps of at most 100 ms, so a stop ends it at once, also while it
    // waits for a connect that is never answered. Returns the transfer's result
    // (CURLE_ABORTED_BY_CALLBACK when stopped).
    CURLcode Run(const std::function<bool()> &stopped)
    {
        CURLcode rc = CURLE_ABORTED_BY_CALLBACK;
        curl_multi_add_handle(m_multi, m_curl);
        for (;;) {
            int running = 0;
            if (curl_multi_perform(m_multi, &running) != CURLM_OK) {
                rc = CURLE_OUT_OF_MEMORY;
                break;
            }
            bool done = false;
            int queued = 0;
            while (CURLMsg *m = curl_multi_info_read(m_multi, &queued))
                if (m->msg == CURLMSG_DONE && m->easy_handle == m_curl) {
                    rc = m->data.result;
                    done = true;
                }
            if (done || stopped())
                break;
            curl_multi_poll(m_multi, nullptr, 0, 100, nullptr);
        }
        curl_multi_remove_handle(m_multi, m_curl);
        return rc;
    }

    // The status of the answer (0 without one).
    long ResponseCode() const
    {
        long code = 0;
        curl_easy_getinfo(m_curl, CURLINFO_RESPONSE_CODE, &code);
        return code;
    }

private:
    CURL *m_curl;
    CURLM *m_multi;
    curl_slist *m_headers = nullptr;
    QByteArray m_url, m_userAgent;
};

// The transfer succeeded: the body's file takes the result file's name, and the entry its
// result (a success only with status 200).
void noteAnswer(quint32 id, const QString &name, const QString &url, long code, const Transfer &t)
{
    const bool saved = t.Answer && !t.WriteFailed && t.Answer->PutAs(name);
    if (!saved)
        QueueLog(QStringLiteral("HTTP save result file failed: %1").arg(name), lvError);
    if (t.Received > t.Keep)
        QueueLog(QStringLiteral("HTTP answer of %1 kept in part: %2 of %3 bytes").arg(url).arg(t.Keep).arg(t.Received),
                 lvWarn);
    withEntry(id, [&](TUrlListEntry &e) {
        e.RespTime = QDateTime::currentDateTimeUtc();
        e.ResultCode = qint32(code);
        e.sResultFn = name;
        e.RespSize = qint32(qMin<qint64>(t.Received, INT32_MAX));
        code == 200 ? e.Stats.OkCount++ : e.Stats.ErrCount++;
    });
}

// The transfer broke: an error whatever status line came before the break; the result shows
// no answer (a time-out as 408, like the page's own).
void noteBrokenTransfer(quint32 id, const QString &url, CURLcode rc, long code)
{
    const bool cert = rc == CURLE_PEER_FAILED_VERIFICATION || rc == CURLE_SSL_CACERT_BADFILE;
    QueueLog(QStringLiteral("HTTP request %1 failed: %2%3")
                 .arg(url, cert ? QStringLiteral("certificate verification failed: ") : QString(),
                      QString::fromUtf8(curl_easy_strerror(rc))),
             lvError);
    withEntry(id, [&](TUrlListEntry &e) {
        e.RespTime = QDateTime::currentDateTimeUtc();
        e.ResultCode = rc == CURLE_OPERATION_TIMEDOUT ? 408 : (code == 200 ? 0 : qint32(code));
        e.Stats.ErrCount++;
    });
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
    g_live.fetch_add(1);
}

THttpClientThread::~THttpClientThread()
{
    g_live.fetch_sub(1);
}

int THttpClientThread::LiveCount()
{
    return g_live.load();
}

void THttpClientThread::post(qint32 w, qintptr l)
{
    if (!Terminated() && m_notify && ObjectFromHandle(m_notify))
        PostMessage(m_notify, WM_HTTPCLIENT_THREAD, w, l);
}

void THttpClientThread::Execute()
{
    TUrlListEntry entry;
    if (takeEntry(m_entryId, entry))
        request(entry);
    post(htmFinished, reinterpret_cast<qintptr>(this));
}

void THttpClientThread::noteLocalFailure()
{
    withEntry(m_entryId, [&](TUrlListEntry &e) {
        if (Terminated())
            return;
        e.RespTime = QDateTime::currentDateTimeUtc();
        e.ResultCode = 0;
        e.Stats.ErrCount++;
    });
}

void THttpClientThread::request(const TUrlListEntry &entry)
{
    TCurlRequest r;
    r.T.Keep = qMax<qint64>(0, KeepBytes);
    if (!r.IsReady()) {
        QueueLog(QStringLiteral("HTTP request failed: no HTTP client"), lvError);
        noteLocalFailure();
        return;
    }
    // The body goes to a file beside the result file as it arrives; the file is renamed to its
    // name only when the transfer succeeded.
    TAnswerFile answer(DocsDir);
    if (answer.IsOpen())
        r.T.Answer = &answer;
    else
        QueueLog(QStringLiteral("HTTP save result file failed: %1").arg(answer.Template()), lvError);

    r.SetCommon(entry.reqUrl, TimeoutSec);
    if (entry.reqMethod == httpPost) {
        qint64 upload = 0;
        if (!r.SetPost(entry, upload)) {
            // Reported at once as a local error rather than left for the time-out sweep.
            QueueLog(QStringLiteral("HTTP request failed: upload file cannot be opened: %1").arg(entry.sUploadFn),
                     lvError);
            noteLocalFailure();
            return;
        }
        post(htmUpload, qintptr(upload));
    } else if (entry.reqMethod == httpGet) {
        r.SetGet();
    } else {
        return;
    }

    const CURLcode rc = r.Run([this] { return Terminated(); });
    if (Terminated())
        return;
    const long code = r.ResponseCode();
    if (rc == CURLE_OK) {
        noteAnswer(m_entryId, DocsDir + HttpResultFileName(m_entryId, DocAll), entry.reqUrl, code, r.T);
        post(htmAnswer, qintptr(r.T.Received));
    } else {
        noteBrokenTransfer(m_entryId, entry.reqUrl, rc, code);
    }
}

void FreeThrdListEntry(PHttpClientThrdListEntry entry)
{
    if (!entry)
        return;
    if (entry->Thread && !entry->Thread->Finished())
        entry->Thread->Terminate();
    delete entry;
}

quint64 RaiseFileLimit()
{
    rlimit rl{};
    if (getrlimit(RLIMIT_NOFILE, &rl) != 0)
        return 1024;
    if (rl.rlim_cur < rl.rlim_max) {
        rlimit up = rl;
        up.rlim_cur = rl.rlim_max;
        if (setrlimit(RLIMIT_NOFILE, &up) == 0)
            rl = up;
    }
    return rl.rlim_cur == RLIM_INFINITY ? quint64(1) << 20 : quint64(rl.rlim_cur);
}

int HttpRequestLimitFor(quint64 softLimit)
{
    const quint64 reserve = qMin<quint64>(256, softLimit / 4);
    const quint64 room = softLimit > reserve ? softLimit - reserve : 0;
    return int(qBound<quint64>(1, room / HttpFilesPerRequest, HttpMaxRequestsInFlight));
}

int HttpRequestLimit()
{
    rlimit rl{};
    if (getrlimit(RLIMIT_NOFILE, &rl) != 0)
        return HttpRequestLimitFor(1024);
    return HttpRequestLimitFor(rl.rlim_cur == RLIM_INFINITY ? quint64(1) << 20 : quint64(rl.rlim_cur));
}

bool WaitForHttpRequestThreads(int ms)
{
    QElapsedTimer clock;
    clock.start();
    while (g_live.load() > 0) {
        if (clock.elapsed() >= ms)
            return false;
        TThread::Sleep(5);
    }
    return true;
}
