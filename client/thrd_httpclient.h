// One HTTP or HTTPS request of the client's URL list, on a thread of its own (libcurl).
//
// The HTTP page creates a THttpClientThread suspended for one entry id, makes it free itself
// on termination and starts it. The thread looks the entry up, sends GET or POST, saves the
// answer body in the documents directory and reports to the page's window by posting 0xAB92
// (wParam 3: upload size, 1: answer length, 2: finished, lParam the thread as a number that
// is only compared, never used as a pointer). It reads and writes its entry only under the URL
// list's lock, by id, so an entry freed meanwhile is simply not found. Once asked to
// terminate it aborts its transfer at once (libcurl's progress callback), updates nothing and
// posts nothing more. Certificates are checked (peer and host name); a CA file given in
// SSL_CERT_FILE is used by OpenSSL as the trust store.
#pragma once

#include "platform/TThread.h"
#include "platform/TThreadList.h"
#include "platform/winmsg.h"

#include <QDateTime>
#include <QString>
#include <memory>

constexpr quint32 WM_HTTPCLIENT_THREAD = 0xAB92;
enum THttpThreadMsg : qint32 { htmAnswer = 1, htmFinished = 2, htmUpload = 3 };

class THttpClientThread : public TThread {
public:
    THttpClientThread(bool createSuspended, HWND notifyWnd, quint32 entryId);
    ~THttpClientThread() override = default;

    // Set before Start: the directory of the answer files (ends with "/"), whether every answer
    // gets a file of its own ("HttpDocAll"), and the time-out of the whole request in seconds.
    QString DocsDir;
    bool DocAll = false;
    int TimeoutSec = 60;

protected:
    void Execute() override;

private:
    void post(qint32 w, qintptr l);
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

extern TThreadList<PHttpClientThrdListEntry> HttpClientThrdList;

// Asks a running thread to terminate and frees the record (nothing for nullptr).
void FreeThrdListEntry(PHttpClientThrdListEntry entry);
// Under the list's lock frees every record and empties the list.
void FreeAllThrdListEntries();

// The answer file's name for an entry: "<id>_<ddmmyyyy>_<hhnnsszzz>.html" with docAll,
// else "result_<id>.html".
QString HttpResultFileName(quint32 id, bool docAll, const QDateTime &now = QDateTime::currentDateTime());
