// The HTTP server's listener and connection handling.
//
// TTCPHttpDaemon (free-on-terminate) listens on one address and port and hands each accepted
// connection, as a TTCPHttpThrd, to one of its pool threads, which reads one request, answers
// it in HTTP/1.0 form, closes the connection and takes the next one. The pool grows on demand
// up to MaxHttpThreads threads (a pool thread idle for a while ends), so no thread is made or
// reaped per connection. The listener frees served connections on its next pass and all of
// them when it ends. At most MaxHttpThreads connections are open at once; further ones wait in
// the listen backlog until one ends, so a crowd of slow clients cannot grow the thread count
// or the memory without bound. At the close (THttpDaemonState::ShutdownConnections, called by
// the server object's stop and by the ending listener) the socket of every open connection is
// shut down, which wakes a pool thread that waits in a read for a peer that sends nothing, so
// the pool ends at once instead of after the read time-out; a connection taken after that is
// shut down as it is listed. The server's log lines wait while the program's log queue is
// nearly full (HttpLogQueueRoom), so a burst of requests slows down rather than pushing lines
// out of it.
//
// Threads: the callbacks (OnLogNotify, OnHttpPreProc, ReadyForPreProc) run on the listener
// and the pool threads, several at a time; their receivers must be thread-safe. All threads of
// one start read the same configuration snapshot, which nothing changes after the start. The
// window notifications are posted, never sent. A listener that was told to terminate delivers
// no more callbacks to the object that set them up (the shared THttpCallbacks block is
// switched off first), so that object may be freed at once.
#pragma once

#include "core/datadefs_http.h"
#include "core/datadefs_log.h"
#include "platform/TThread.h"
#include "platform/TThreadList.h"
#include "platform/winmsg.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <vector>

class TTlsServerContext;
class TTCPBlockSocket;

// Custom message of the server's main window and the codes the HTTP server posts with it.
constexpr quint32 WM_HTTP_NOTIFY = 0xA511;
enum THttpNotifyCode : qint32 {
    hncBindError = 3,
    hncRequest = 26,
    hncResponse = 27,
    hncError = 28,
    hncSendError = 29,
    hncThreads = 30,
};

// The server's log lines wait while this many entries are queued for the log window, for
// HttpLogWaitMs at most; the rest of the queue's room is left to the other producers.
constexpr qsizetype HttpLogQueueRoom = LogQueueCap - 1000;
constexpr int HttpLogWaitMs = 2000;
// Most connection threads that run at once.
constexpr int MaxHttpThreads = 256;
// Read time-out for request lines and the body.
constexpr int HttpReadTimeoutMs = 120000;
// Longest request or header line, and most header bytes of one request.
constexpr int HttpMaxLineLen = 16384;
constexpr int HttpMaxHeaderBytes = 256 * 1024;

// The pre-processing hook's record: the engine fills it with the request path and False; the
// hook may replace the text and its length and set the flag.
struct THttpUri {
    QString Text;
    qint32 Length = 0;
    bool Processed = false;
};

// Callback types. The log callback takes over the entry (a receiver that does not keep it
// frees it with FreeLogListEntry).
using TOnLogNotify = std::function<void(void *sender, PLogListEntry log)>;
using TOnHttpPreProc = std::function<void(void *sender, THttpUri *uri)>;

// The snapshot handed to the listener at each start, and copied into each connection thread.
struct THttpDaemonConfig {
    quint32 Ip = 0x7F000001; // IPv4 address, first octet in the high byte
    qint32 Port = 80;
    THttpServerConfig Http; // root, default URI, TLS files, upload and authentication
    HWND NotifyWindow = 0;
    // True while a processor is chosen and its library loaded: the request path then goes
    // through the hook. Unset means plain serving.
    std::function<bool()> ReadyForPreProc;
    // The TLS context made from the files at the start (HTTPS only); shared, read-only.
    std::shared_ptr<TTlsServerContext> Tls;
    QString TlsSetupError; // why the context could not be made, else empty
    // Real path of the web root, resolved at the start; empty when it does not exist.
    QString RealRoot;
};

// Callbacks shared between the server object and its threads. Switched off (under its lock)
// when the server stops, so a thread that outlives the stop reports nothing more.
struct THttpCallbacks {
    // Held shared by every callback while it runs and exclusively by the switch-off, so the
    // threads never wait for each other here.
    std::shared_mutex Lock;
    std::atomic<bool> On{true};
    void *Sender = nullptr;
    TOnLogNotify OnLogNotify;
    TOnHttpPreProc OnHttpPreProc;
    std::function<void()> OnLogQueueFull; // set before the start, never changed after it
    void Log(const QString &text, TLogLevel level);
    void PreProc(THttpUri *uri);
    void SwitchOff();
    // Waits while the program's log queue is nearly full (see HttpLogQueueRoom).
    void WaitForLogRoom();
};
using PHttpCallbacks = std::shared_ptr<THttpCallbacks>;

class TTCPHttpThrd;
using PHttpDaemonConfig = std::shared_ptr<const THttpDaemonConfig>;

// One open connection: its handler (owned), when it was accepted and its index. The pool
// thread that serves it owns the entry; the daemon's thread list only points at it.
struct THttpThreadListEntry {
    std::unique_ptr<TTCPHttpThrd> Thread;
    QDateTime Start;
    qint64 Index = 0;
};
using PHttpThreadListEntry = THttpThreadListEntry *;

// What the listener learnt about its binding; shared with the server object so that it never
// has to touch a listener that may have freed itself already.
struct THttpDaemonState {
    std::atomic<bool> ThreadError{false};
    std::atomic<bool> Bound{false};
    std::atomic<int> BindError{0};
    std::atomic<int> BoundPort{0};
    std::atomic<int> ActiveThreads{0};
    // The listening socket while the listener runs; closed by the stop so that the port is
    // free again at once.
    std::mutex SockLock;
    std::shared_ptr<TTCPBlockSocket> Sock;
    void CloseListener();

    // The sockets of the open connections. A socket leaves the list and is closed under the
    // same lock, so the shutdown never reaches a number that went to another file since.
    // Lists fd; once the close has begun the socket is shut down at once as well.
    void AddConnection(int fd);
    // Takes fd off the list and closes it.
    void CloseConnection(int fd);
    // Shuts down (shutdown(2), both ways) every listed socket and every one listed from now on.
    void ShutdownConnections();

private:
    std::mutex m_connLock;
    QList<int> m_connections;
    bool m_closing = false;
};
using PHttpDaemonState = std::shared_ptr<THttpDaemonState>;

class THttpPoolThread;

class TTCPHttpDaemon : public TThread {
public:
    TTCPHttpDaemon(const THttpDaemonConfig &config, PHttpCallbacks callbacks, PHttpDaemonState state);
    ~TTCPHttpDaemon() override;
    // Number of entries in the thread list (open connections).
    int ActiveThreads();
    // The shared state (binding outcome, thread count).
    PHttpDaemonState State() const { return m_state; }
    // Pool threads that exist at the moment.
    int PoolThreads();

protected:
    void Execute() override;

private:
    friend class THttpPoolThread;
    void checkThreads(bool final);
    void post(qint32 code, qint64 param);
    // A pool thread's loop: takes connections from the listening socket and serves them, one
    // at a time, until the pool stops or the thread has idled for HttpPoolIdleMs.
    void poolLoop(const std::shared_ptr<TTCPBlockSocket> &sock);
    // One accepted connection: listed, served, closed and taken off the list.
    void serveConnection(int handle);
    // Adds a pool thread while fewer than MaxHttpThreads exist. False when none could be made.
    bool addPoolThread();
    void stopPool();
    PHttpDaemonConfig m_config;
    PHttpCallbacks m_cb;
    PHttpDaemonState m_state;
    TThreadList<PHttpThreadListEntry> m_threads;
    std::shared_ptr<TTCPBlockSocket> m_sock;
    // The pool: its threads, how many wait in accept, and the end request.
    std::mutex m_poolLock;
    std::vector<std::unique_ptr<THttpPoolThread>> m_pool;
    int m_poolLive = 0; // threads not yet ended or about to end
    std::atomic<int> m_idle{0};
    std::atomic<bool> m_poolStop{false};
    std::atomic<int> m_postedCount{0}; // the count the window heard of last
};

// Handles one connection: reads one request and answers it. Runs on a pool thread. The handle
// is listed in state (THttpDaemonState::AddConnection) by the caller; Execute, or else the
// destructor, closes it through CloseConnection.
class TTCPHttpThrd {
public:
    TTCPHttpThrd(int handle, PHttpDaemonConfig config, PHttpCallbacks callbacks, PHttpDaemonState state);
    ~TTCPHttpThrd();
    TTCPHttpThrd(const TTCPHttpThrd &) = delete;
    TTCPHttpThrd &operator=(const TTCPHttpThrd &) = delete;
    // Serves the connection and closes it.
    void Execute();

private:
    class Conn;
    struct Head;
    enum class TEnd { Ok, Failed, SendFailed, Quiet };
    // One request: its head, its body, the answer chosen and sent. Each step returns the end
    // of the connection when it cannot go on.
    TEnd serve(Conn &c);
    std::optional<TEnd> readRequestLine(Conn &c, Head &h);
    std::optional<TEnd> readHeaderLines(Conn &c, Head &h);
    std::optional<TEnd> readBody(Conn &c, const Head &h);
    // The status of the answer, with its header lines and body set.
    int chooseAnswer(const Head &h);
    int preProcAnswer(const Head &h);
    TEnd sendAnswer(int status, Conn &c);
    // The method handlers.
    int handleRequest(const QString &method, const QString &path);
    int handlePost();
    int handleGet(const QString &path);
    int handleNotImplemented();
    bool storeUpload();
    bool checkAuthorization() const;
    // The real path of a regular file under the web root, and its size.
    bool resolveUnderRoot(const QString &path, QString *real, qint64 *size) const;
    void log(const QString &text, TLogLevel level) { m_cb->Log(text, level); }
    void post(qint32 code, qint64 param);

    int m_handle;
    PHttpDaemonConfig m_configRef;
    const THttpDaemonConfig &m_config;
    PHttpCallbacks m_cb;
    PHttpDaemonState m_state;
    QByteArray m_request;       // the request record: request line, marker, header lines
    QStringList m_headers;      // the request's header lines, then the answer's own
    QByteArray m_authorization; // value of the "Authorization" line, never logged or stored
    QByteArray m_input;         // the request body
    QByteArray m_output;        // the answer body held in memory
    QString m_outputFile;       // or the file whose bytes are the answer body
    qint64 m_outputFileSize = 0;
    bool m_hasProtocol = false;
    bool m_bodyTooLarge = false;
    bool m_peerCert = false;
    QString m_peerName;
};

// Most time a pool thread waits for a connection before it ends, and how many stay anyway.
constexpr int HttpPoolIdleMs = 30000;
constexpr int HttpPoolKeep = 4;

// The current local time, and its RFC 822 form with a numeric zone for the Date line; both
// look the time zone up once a second per thread only.
QDateTime HttpLocalNow();
QByteArray HttpDateText();
// Counts and sizes the regular files of dir (not recursive).
void CountUploadDir(const QString &dir, qint64 *files, qint64 *bytes);
// Constant-time comparison of two byte strings (the time depends on the lengths only).
bool SameSecret(const QByteArray &a, const QByteArray &b);
