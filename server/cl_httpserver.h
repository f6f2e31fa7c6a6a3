// The server program's web server: settings, start and stop of the listener thread.
//
// THttpServer lives on the GUI thread. SetActive(true) hands a snapshot of the settings to a
// new listener (server/http.h) and returns when the binding outcome is known (a few
// milliseconds; HttpBindWaitMs at most, without a nested event loop). A start that cannot serve
// is a failed start: when the port cannot be bound, or HTTPS is on and the certificate or key
// cannot be used, the error is logged, code 3 (error indicator on) is posted to the notify
// window and Active() stays false, so the owner neither reports listening nor shows the
// server connected. SetActive(false) and the destructor tell the listener to end and forget it at once:
// from then on no callback of the old listener reaches this object, so it may be freed at
// once. The stop also shuts down the socket of every open connection of that listener
// (THttpDaemonState::ShutdownConnections): a pool thread that waits in a read for a peer that
// connected and sends nothing ends at once, so the listener and its pool end within about a
// second (the pool's accept time-out) rather than after the read time-out, and the destructor's
// bounded wait for ending listeners (HttpEndWaitMs) is not spent on idle peers. The two
// callbacks run on the listener and connection threads.
#pragma once

#include <QList>

#include "server/http.h"

#include <atomic>
#include <memory>

class THttpServer {
public:
    THttpServer(const QString &root, HWND notifyWindow);
    ~THttpServer();
    THttpServer(const THttpServer &) = delete;
    THttpServer &operator=(const THttpServer &) = delete;

    bool Active() const { return m_active; }
    void SetActive(bool on);

    bool Https = false;
    qint32 Port = 80;
    qint32 Ip() const { return qint32(m_ip); }
    // A value whose dotted form is no valid IPv4 address becomes 127.0.0.1.
    void SetIp(qint32 ip);
    QString Root;
    QString DefUri = QStringLiteral("index.html");
    QString CertCAFile;
    QString CertificateFile;
    QString PrivateKeyFile;
    QString KeyPassword;
    bool UploadAct = false;
    QString UploadDir;
    qint32 UploadSize = 10;
    qint32 UploadFiles = 1000;
    bool UploadFull = true;
    bool Auth = false;
    QString User;
    QString Password;
    // True while a processor is chosen and loaded (see THttpDaemonConfig::ReadyForPreProc).
    std::function<bool()> ReadyForPreProc;

    TOnLogNotify OnLogNotify;
    // A connection's lines at once (see THttpCallbacks::LogLines); unset, each goes to OnLogNotify.
    TOnLogLinesNotify OnLogLinesNotify;
    TOnHttpPreProc OnHttpPreProc;
    // Called (on a server thread, without any lock, often: it should only ask once until its
    // drain ran) when the log queue fills up (HttpLogDrainMark entries and more) and while a log
    // line waits because it is nearly full; the owner may have the queue drained sooner. Must
    // not touch the owner object itself: it may run just after the stop.
    std::function<void()> OnLogQueueFull;

    // Request counters; the main window raises them from the notifications.
    std::atomic<qint32> HttpRequestCount{0};
    std::atomic<qint32> HttpResponseCount{0};
    std::atomic<qint32> HttpErrorCount{0};
    std::atomic<qint32> HttpSendErrorCount{0};

    // The whole-head and handshake deadlines of each connection (server/http.h).
    int HeadTimeoutMs = HttpHeadTimeoutMs;
    int HandshakeTimeoutMs = HttpHandshakeTimeoutMs;

    // What the running listener's connections counted since the last call (GUI thread, on the
    // hncCounts notice): raised into the counters above as well.
    THttpCounts TakeCounts();

    // The port the running listener is bound to (0 when none).
    int BoundPort() const;
    // Connection threads of the running listener.
    int ActiveThreads() const;

private:
    void start();
    void stop();
    // Switches the callbacks off, tells the listener to end and keeps its control block.
    void endListener();
    // Reports a start that cannot serve (code 3), lets its listener go and stays inactive.
    void failStart();
    static constexpr int HttpBindWaitMs = 5000;
    // How long the server, when it goes, waits for listeners that are still ending.
    static constexpr int HttpEndWaitMs = 5000;
    void log(const QString &text, TLogLevel level);

    bool m_active = false;
    quint32 m_ip = 0x7F000001;
    HWND m_notify = 0;
    PHttpCallbacks m_cb;
    PHttpDaemonState m_state;
    std::shared_ptr<TThreadControl> m_listener;
    // Listeners told to end (they free themselves and their pool); the server waits a bounded
    // time for them when it goes, so nothing they hold outlives it.
    QList<std::shared_ptr<TThreadControl>> m_ending;
};
