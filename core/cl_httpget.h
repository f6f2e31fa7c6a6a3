// One HTTP(S) request on libcurl (a GET, or a POST of a body with headers of the caller's),
// and a one-shot thread that runs a GET away from the GUI thread. Only http and https URLs are fetched (also after a redirection, at most 5 are
// followed); connecting and every stall of the transfer are bounded by the I/O time-out.
// The body is kept up to a limit; a longer body ends the transfer there and is marked
// truncated. A request counts as good only with status 200.
//
// THttpGetThread is not free-on-terminate: its owner starts it, looks at Finished() (from a
// timer, say), reads Result() and frees it. Terminate() ends a running request within a
// fraction of a second; the destructor does that and waits. The thread touches no widget.
#pragma once

#include "platform/TThread.h"

#include <QByteArray>
#include <QString>
#include <QtGlobal>
#include <QList>
#include <QPair>
#include <functional>
#include <mutex>

struct THttpGetResult {
    bool Ok = false;        // the request ran and answered status 200
    qint32 Status = 0;      // HTTP status, 0 when no answer came
    QByteArray Body;        // the body (at most the limit)
    bool Truncated = false; // the body was longer than the limit
    qint64 Msec = 0;        // time from sending to the end of the body
    QString Error;          // why it failed; empty when Ok
};

// What to ask. With a non-empty Method of "POST" the Body goes out as it stands; Headers are
// sent as given ("Name", "value"), a header libcurl would add by itself is replaced. Tls12Only
// restricts an https request to TLS 1.2. The peer and its host name are always verified.
struct THttpRequest {
    QString Url;
    QByteArray Method = "GET"; // "GET" or "POST"
    QByteArray Body;
    QList<QPair<QByteArray, QByteArray>> Headers;
    int IoTimeoutMs = 5000;
    qsizetype MaxBody = 1 << 20;
    bool Tls12Only = false;
    // Above 0: the whole request (connect, send, answer) ends after this many ms.
    int TotalTimeoutMs = 0;
};

// Runs the request on the calling thread. abort, when given, is asked now and then and ends
// the request when it answers true.
THttpGetResult HttpRequestUrl(const THttpRequest &req, const std::function<bool()> &abort = {});

// A GET of url: HttpRequestUrl with the defaults above.
THttpGetResult HttpGetUrl(const QString &url, int ioTimeoutMs, qsizetype maxBody,
                          const std::function<bool()> &abort = {});

class THttpGetThread : public TThread {
public:
    THttpGetThread(const QString &url, int ioTimeoutMs, qsizetype maxBody);
    ~THttpGetThread() override;

    // The outcome; valid once Finished() is true.
    THttpGetResult Result() const;
    QString Url() const { return m_url; }

protected:
    void Execute() override;

private:
    QString m_url;
    int m_timeout;
    qsizetype m_maxBody;
    mutable std::mutex m_mtx;
    THttpGetResult m_result;
};
