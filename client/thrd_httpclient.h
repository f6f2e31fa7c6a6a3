// One HTTP or HTTPS request of the client's URL list, on a thread of its own (libcurl).
//
// The HTTP page creates a THttpClientThread suspended for one entry id, makes it free itself
// on termination and starts it. The thread looks the entry up, sends GET or POST, saves the
// answer body in the documents directory and reports to the page's window by posting 0xAB92
// (wParam 3: upload size, 1: answer length, 2: finished, lParam the thread as a number that
// is only compared, never used as a pointer). It reads and writes its entry only under the URL
// list's lock, by id, so an entry freed meanwhile is simply not found. Once asked to
// terminate it aborts its transfer within a tenth of a second (its transfer loop looks at the
// flag between waits), updates nothing and posts nothing more. Certificates are checked (peer
// and host name); a CA file given in SSL_CERT_FILE is used by OpenSSL as the trust store.
//
// A request counts as a success only when the whole transfer succeeded and the status is 200;
// a transfer that breaks (a truncated body after "200", a reset, a time-out) is an error
// whatever status line came first, and writes no file. The answer body goes to a temporary
// file beside the result file as it arrives (nothing of it is held in memory); at most
// KeepBytes of it are kept, the rest is counted, so the answer length is always the whole
// body. The result file (rw-r--r--) replaces the old one only when the transfer succeeded, by
// one rename. The temporary file has no name (O_TMPFILE) until then where the file system
// allows, so a request locks the documents directory only to name and rename its answer, and
// one that fails leaves nothing behind; elsewhere it is a hidden ".answer_XXXXXX" file.
// ReqTime and RespTime are taken in UTC (they are moments; only their difference is shown),
// so the many request threads need no time-zone look-up.
//
// Resources: every thread alive is counted (LiveCount, from construction to destruction), so
// the page can bound the requests in flight by what the open-file limit allows
// (HttpRequestLimit) and wait at its close until every thread has ended
// (WaitForHttpRequestThreads).
#pragma once

#include "platform/TThread.h"
#include "platform/winmsg.h"

#include <QDateTime>
#include <QString>
#include <memory>

struct TUrlListEntry;

constexpr quint32 WM_HTTPCLIENT_THREAD = 0xAB92;
enum THttpThreadMsg : qint32 { htmAnswer = 1, htmFinished = 2, htmUpload = 3 };

class THttpClientThread : public TThread {
public:
    THttpClientThread(bool createSuspended, HWND notifyWnd, quint32 entryId);
    ~THttpClientThread() override;

    // Set before Start: the directory of the answer files (ends with "/"), whether every answer
    // gets a file of its own ("HttpDocAll"), the time-out of the whole request in seconds and
    // how much of an answer body is kept in its file.
    QString DocsDir;
    bool DocAll = false;
    int TimeoutSec = 60;
    qint64 KeepBytes = HttpAnswerKeepMax;

    // Request threads constructed and not yet destroyed (any thread may ask).
    static int LiveCount();

    static constexpr qint64 HttpAnswerKeepMax = 64 * 1024 * 1024;

protected:
    void Execute() override;

private:
    void post(qint32 w, qintptr l);
    // The request of the entry taken (GET or POST, its transfer and its result); nothing is
    // noted once the thread is told to end.
    void request(const TUrlListEntry &entry);
    // A request that failed here, before any answer: an error without a result code.
    void noteLocalFailure();
    HWND m_notify;
    quint32 m_entryId;
};

// One running request of the HTTP page. The thread frees itself, so the record keeps the
// thread's control block (never the object) to ask it to terminate.
struct THttpClientThrdListEntry {
    std::shared_ptr<TThreadControl> Thread;
    qintptr ThreadKey = 0; // the value the thread posts as lParam
    quint32 EntryId = 0;
    QDateTime Start;
};
using PHttpClientThrdListEntry = THttpClientThrdListEntry *;

// Asks a running thread to terminate and frees the record (nothing for nullptr).
void FreeThrdListEntry(PHttpClientThrdListEntry entry);

// The answer file's name for an entry: "<id>_<ddmmyyyy>_<hhnnsszzz>.html" with docAll,
// else "result_<id>.html".
QString HttpResultFileName(quint32 id, bool docAll, const QDateTime &now = QDateTime::currentDateTime());

// Raises the soft limit of open files to the hard one (as the server does at start); returns
// the soft limit now in force. Called when the HTTP page is made.
quint64 RaiseFileLimit();
// Open files a request may hold at once: its socket, the transfer's wake-up pair, the answer
// file and the upload file.
constexpr int HttpFilesPerRequest = 5;
// Requests the page lets run at once: what the soft open-file limit leaves after a reserve
// for the rest of the program (a quarter of the limit, at most 256 files), at least 1 and at
// most HttpMaxRequestsInFlight.
constexpr int HttpMaxRequestsInFlight = 1000;
int HttpRequestLimit();
int HttpRequestLimitFor(quint64 softLimit);
// Waits up to ms until no request thread is alive; true when none is.
bool WaitForHttpRequestThreads(int ms);
