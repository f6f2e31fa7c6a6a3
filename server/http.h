// The HTTP server's listener and connection handling.
//
// TTCPHttpDaemon (free-on-terminate) listens on one address and port with a pool of threads
// that grows on demand up to MaxHttpThreads (a pool thread idle for a while ends). An idle pool
// thread waits for a new connection on the listening socket (each arrival wakes one of them)
// or for a connection handed to the pool. The kernel hands out a connection once its first
// bytes came (TCP_DEFER_ACCEPT; a peer that sends nothing comes out about a second after its
// connect all the same; where that is not to be had, the accepting thread waits
// HttpFirstBytesWaitMs for a peer that has sent nothing yet). The thread that accepts a
// connection lists it (THttpThreadListEntry, logged "HTTP thread created idx=") and reads what
// the peer sent, without waiting: when that is the whole head (request line and header lines) it
// serves the connection itself at once, with no hand-off to another thread; before it does, it
// starts one more pool thread when none is left waiting for the next connection. A connection
// whose head is not complete yet goes to the listener thread, which reads the heads of all such
// connections at once in one poll loop: a connection holds no serving thread while its peer is
// slow or silent. The head has one deadline as a whole (HttpHeadTimeoutMs from the accept; with
// HTTPS the handshake has its own, HttpHandshakeTimeoutMs from the accept, and the head's
// starts after it). A connection whose head is complete, whose peer went or whose deadline
// passed is handed back to the pool, whose threads parse the head, read the body, answer in
// HTTP/1.0 form and close the connection. While every pool thread is busy and the pool is at
// its cap, the listener accepts new connections itself, so they are listed and their deadlines
// run. With HTTPS the pool thread runs the handshake once the peer's first bytes came; a
// deadline that passes while a pool thread waits shuts the socket down
// (THttpDaemonState::ExpireDeadlines), so no peer holds a thread past it. At most
// HttpMaxWaitingHeads connections wait for their heads in the listener (a newer one pushes the
// oldest out) and their unread head bytes are bounded by HttpHeadBytesBudget together.
//
// Bodies: a POST body is written to its upload file as it arrives (Content-Length or
// "Transfer-Encoding: chunked"), and any other body is read and dropped, HttpBodyChunk bytes at
// a time, so the body bytes held in memory are at most MaxHttpThreads * HttpBodyChunk for all
// connections together. A stored upload is answered 200; a body over the size limit 413, an
// upload the directory's limits (UploadSize MB, UploadFiles files) leave no room for 507, an
// upload file that cannot be written 500, a body in another transfer coding 411, a broken
// chunked body 400.
//
// At the close (THttpDaemonState::ShutdownConnections, called by the server object's stop and
// by the ending listener) the socket of every open connection is shut down, so the pool ends
// at once instead of after a read time-out; a connection taken after that is shut down as it
// is listed. A connection keeps its lines, from its "HTTP thread created" line to its "HTTP
// thread finished" line, and hands them over at once (OnLogLinesNotify, one lock of the log
// queue for a request served at once) when its entry goes, before a body is read or a large one
// sent, at HttpLogLinesMax lines, and as soon as it waits for its head or its handshake; each
// line keeps the time it was made. The server's log lines wait while the program's log queue
// holds nearly as many status lines as it keeps (HttpLogQueueRoom), so a burst of requests
// slows down rather than pushing lines out of it; one waiting thread at a time looks for room,
// the others sleep at a gate, so the waiters take no processor from the drain. The owner is
// asked for a drain (OnLogQueueFull) from HttpLogDrainMark status lines on already. Traffic
// lines in the queue count for neither.
// The window's counters (requests, answers, failures, bytes) are counted by each connection
// and handed over with its lines (THttpDaemonState::AddCounts); one hncCounts notice at a time
// is on its way, and the window takes all counts that came meanwhile (TakeCounts). An answer
// file is opened once, as its path is checked against the web root.
// Every text a peer controls (request line, path, header lines, certificate name) reaches the
// log through the traffic lines' control-character rule (AppendTrafficText): a control
// character shows as ".".
//
// Threads: the callbacks (OnLogNotify, OnHttpPreProc, ReadyForPreProc) run on the listener
// and the pool threads, several at a time; their receivers must be thread-safe. The window
// hears of the count of open connections (hncThreads) when it changed, at most every
// HttpThreadsPostMs from the pool threads and at each pass of the listener's check. All threads of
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
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <unordered_map>
#include <vector>

class TTlsServerContext;
class TTCPBlockSocket;

// An open file descriptor, closed when the holder goes or takes another.
class THttpFd {
public:
    THttpFd() = default;
    ~THttpFd() { Reset(); }
    THttpFd(const THttpFd &) = delete;
    THttpFd &operator=(const THttpFd &) = delete;
    int Get() const { return m_fd; }
    void Reset(int fd = -1);
    // Gives the descriptor up to the caller (-1 when none).
    int Release()
    {
        const int fd = m_fd;
        m_fd = -1;
        return fd;
    }

private:
    int m_fd = -1;
};

// Custom message of the server's main window and the codes the HTTP server posts with it.
constexpr quint32 WM_HTTP_NOTIFY = 0xA511;
enum THttpNotifyCode : qint32 {
    hncBindError = 3,
    hncRequest = 26,
    hncResponse = 27,
    hncError = 28,
    hncSendError = 29,
    hncThreads = 30,
    // The counters and byte totals of THttpCounts changed: the window takes them
    // (THttpDaemonState::TakeCounts). One notice at a time is on its way, however many
    // requests end meanwhile.
    hncCounts = 33,
};

// What the window hears of the requests: counts of the notices a request used to post one by
// one (a request line or an upload: Requests and RequestBytes; an answer sent: Responses and
// ResponseBytes; a failed connection; a failed send) and their byte totals.
struct THttpCounts {
    qint64 Requests = 0;
    qint64 RequestBytes = 0;
    qint64 Responses = 0;
    qint64 ResponseBytes = 0;
    qint64 Errors = 0;
    qint64 SendErrors = 0;
    bool Empty() const { return !Requests && !Responses && !Errors && !SendErrors; }
};

// The server's log lines (status lines of the log queue) wait while this many status lines are
// queued for the log window, for HttpLogWaitMs at most; the rest of their room is left to the
// other producers. Traffic lines are not counted: the queue drops them by their own bounds and
// they never push a status line out.
constexpr qsizetype HttpLogQueueRoom = LogStatusQueueCap - 10000;
constexpr int HttpLogWaitMs = 2000;
// Most lines a connection keeps before it hands them over; a body larger than
// HttpLogFlushBody is sent only after the request's lines went out.
constexpr qsizetype HttpLogLinesMax = 64;
constexpr qint64 HttpLogFlushBody = qint64(1) << 20;
// From this many queued status lines on, each line asks the owner for a drain (OnLogQueueFull)
// without waiting, so that the drain comes before the lines would have to wait.
constexpr qsizetype HttpLogDrainMark = 1000;
// Most connection threads that run at once.
constexpr int MaxHttpThreads = 256;
// Read time-out for each read of the body.
constexpr int HttpReadTimeoutMs = 120000;
// The whole head of a request (request line and header lines) must arrive within this time
// from the accept, or from the end of the TLS handshake; the handshake within its own.
constexpr int HttpHeadTimeoutMs = 30000;
constexpr int HttpHandshakeTimeoutMs = 10000;
// Most connections that wait for their heads, and the most head bytes they hold together.
constexpr int HttpMaxWaitingHeads = 4096;
constexpr qint64 HttpHeadBytesBudget = 64 * 1024 * 1024;
// The most bytes of a body one connection holds in memory at a time.
constexpr int HttpBodyChunk = 65536;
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
// The lines of one request at once, in their order (the receiver takes them over).
using TOnLogLinesNotify = std::function<void(void *sender, QList<TLogListEntry> &&lines)>;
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
    // The web root opened at the start (O_PATH), shared read-only by every connection of the
    // start: answer files are looked up beneath it. Null or -1 when it could not be opened.
    std::shared_ptr<THttpFd> RootDir;
    // The head's and the handshake's deadlines (HttpHeadTimeoutMs, HttpHandshakeTimeoutMs).
    int HeadTimeoutMs = HttpHeadTimeoutMs;
    int HandshakeTimeoutMs = HttpHandshakeTimeoutMs;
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
    // Takes a connection's lines at once; unset, each goes to OnLogNotify.
    TOnLogLinesNotify OnLogLinesNotify;
    TOnHttpPreProc OnHttpPreProc;
    // Asks the owner for a drain of the log queue (see HttpLogDrainMark); set before the
    // start, never changed after it.
    std::function<void()> OnLogQueueFull;
    void Log(const QString &text, TLogLevel level);
    // A connection's lines, stamped when they were made: one wait for room, then all at once
    // (OnLogLinesNotify) or one by one (OnLogNotify). Lines is emptied.
    void LogLines(QList<TLogListEntry> &lines);
    void PreProc(THttpUri *uri);
    void SwitchOff();
    // Waits while the program's log queue is nearly full (see HttpLogQueueRoom), HttpLogWaitMs
    // at most; one waiting thread at a time looks for room (RoomGate), the others sleep.
    void WaitForLogRoom();
    std::timed_mutex RoomGate;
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

    // The sockets of the open connections. A socket leaves the list before it is closed, so
    // the shutdown never reaches a number that went to another file since.
    // Lists fd; once the close has begun the socket is shut down at once as well.
    void AddConnection(int fd);
    // Takes fd off the list and closes it.
    void CloseConnection(int fd);
    // Shuts down (shutdown(2), both ways) every listed socket and every one listed from now on.
    void ShutdownConnections();
    // A listed socket's deadline (HttpMonotonicMs; 0 for none): ExpireDeadlines shuts down
    // every listed socket whose deadline has passed, which ends a wait of its pool thread.
    void SetDeadline(int fd, qint64 deadlineMs);
    void ExpireDeadlines(qint64 nowMs);

    // Bytes that uploads being written have announced (Content-Length) and not yet written:
    // counted with the directory's size, so uploads at the same time keep to the limit too.
    std::mutex UploadLock;
    qint64 UploadPending = 0;

    // The counts the window has not taken yet. AddCounts adds a connection's and posts one
    // hncCounts notice to window unless one is on its way already; TakeCounts (the window, on
    // that notice) takes them all and lets the next addition post again. So the window is
    // woken once per pass of its event loop, not once per request, and nothing is lost.
    void AddCounts(const THttpCounts &c, HWND window);
    THttpCounts TakeCounts();

private:
    std::atomic<qint64> m_requests{0}, m_requestBytes{0}, m_responses{0}, m_responseBytes{0}, m_errors{0},
        m_sendErrors{0};
    std::atomic<bool> m_countsNoticed{false};
    std::mutex m_connLock;
    std::unordered_map<int, qint64> m_connections; // socket -> its deadline (0: none)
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
    using POwnedEntry = std::unique_ptr<THttpThreadListEntry>;
    void checkThreads(bool final);
    void post(qint32 code, qint64 param);
    // Accepts the waiting connections (a few dozen a pass) and lists them (the listener's own
    // accepts, while the pool is busy at its cap).
    void acceptConnections(int listenFd, std::vector<POwnedEntry> &waiting);
    // At the limit of waiting heads the one that waited longest is closed, with a log line.
    void makeRoomForHead(std::vector<POwnedEntry> &waiting);
    // Lists a connection just accepted: its entry, the count, the log line. Null when it could
    // not be made (logged; the handle is closed then).
    POwnedEntry listConnection(int handle);
    // Hands a connection whose head phase is over to the pool.
    void handOver(POwnedEntry e);
    // Hands a connection whose head is not complete yet to the listener's poll loop.
    void handToListener(POwnedEntry e);
    // Takes the connections handed to the listener into its waiting list, oldest out first
    // beyond HttpMaxWaitingHeads.
    void takeInbox(std::vector<POwnedEntry> &waiting);
    // Serves a connection on this pool thread to its end and frees it.
    void serveEntry(POwnedEntry e);
    // Takes a connection off the list and frees it (which closes it), with its log line.
    void finishEntry(POwnedEntry e);
    // A pool thread's loop: serves handed-over connections and the ones it accepts, one at a
    // time, until the pool stops or the thread has idled for HttpPoolIdleMs.
    void poolLoop();
    // A pool thread's accept of one connection (none when nothing waits); true when it took
    // one. A complete head is served on this thread, any other connection goes to the listener.
    bool acceptOne();
    // Adds a pool thread while fewer than MaxHttpThreads exist (and, with onlyWhenNoneWaits,
    // while no other waits for work or is starting). False when none could be made.
    bool addPoolThread(bool onlyWhenNoneWaits = false);
    // Adds a pool thread when none is left waiting for the next connection.
    void keepOneWaiting();
    // Posts the count of open connections when it changed, at most every HttpThreadsPostMs.
    void postCount(int count);
    void stopPool();
    PHttpDaemonConfig m_config;
    PHttpCallbacks m_cb;
    PHttpDaemonState m_state;
    TThreadList<PHttpThreadListEntry> m_threads;
    std::shared_ptr<TTCPBlockSocket> m_sock;
    // The pool: its threads, the connections handed to it, how many threads wait for one, and
    // the end request.
    std::mutex m_poolLock;
    std::vector<std::unique_ptr<THttpPoolThread>> m_pool;
    std::deque<POwnedEntry> m_work;
    int m_poolLive = 0;              // threads not yet ended or about to end
    std::atomic<int> m_workCount{0}; // m_work's size, read without the lock
    std::atomic<int> m_idle{0};      // threads waiting for work or a connection
    std::atomic<int> m_starting{0};  // threads made that have not looked for work yet
    std::atomic<bool> m_poolStop{false};
    std::atomic<int> m_postedCount{0}; // the count the window heard of last
    std::atomic<qint64> m_nextCountPostMs{0};
    // The listening socket's number while the listener runs (-1 before the bind).
    std::atomic<int> m_listenFd{-1};
    // The kernel hands out a connection once its first bytes came (or a while after the
    // connect without them), so the accepting thread finds the head there already.
    std::atomic<bool> m_deferredAccept{false};
    // Event counters (eventfd): work for the pool (readable while m_work holds connections),
    // the pool's end (readable for good once set), connections or a request for the listener.
    struct TEventFd {
        int Fd = -1;
        TEventFd();
        ~TEventFd();
        TEventFd(const TEventFd &) = delete;
        TEventFd &operator=(const TEventFd &) = delete;
        void Signal() const;
        void Clear() const;
    };
    TEventFd m_workEvent, m_stopEvent, m_inboxEvent;
    // Connections the pool threads handed to the listener, and a pool thread's request that the
    // connection that waited longest for its head makes room (no handle left).
    std::mutex m_inboxLock;
    std::vector<POwnedEntry> m_inbox;
    std::atomic<bool> m_makeRoom{false};
};

// Handles one connection: its head is read by the thread that accepted it and, when it did
// not come whole at once, by the listener (PollHead); the rest on a pool thread (Execute). The handle is listed in state (THttpDaemonState::AddConnection) by the
// caller; the daemon (Close, once the connection's lines went out), or else the destructor,
// closes it through CloseConnection.
class TTCPHttpThrd {
public:
    TTCPHttpThrd(int handle, PHttpDaemonConfig config, PHttpCallbacks callbacks, PHttpDaemonState state);
    ~TTCPHttpThrd();
    TTCPHttpThrd(const TTCPHttpThrd &) = delete;
    TTCPHttpThrd &operator=(const TTCPHttpThrd &) = delete;
    int Handle() const { return m_handle; }
    // The end of the head phase (HttpMonotonicMs).
    qint64 HeadDeadline() const { return m_headDeadline; }
    // Head bytes read and not yet parsed.
    qint64 HeadBytes() const;
    // Reads what the peer sent, without waiting. True when the head phase is over: the head
    // is complete or over its limits, the peer went, or (HTTPS) the handshake's first bytes
    // came; the pool thread goes on from there.
    bool PollHead();
    // Serves the connection and closes it.
    void Execute();
    // A line of the connection's own (kept with the request's lines, see log) and the hand-over
    // of what it kept (lines, then counts). The daemon logs the connection's "created" and
    // "finished" lines through these, so a request served at once takes the log queue's lock
    // once.
    void KeepLine(const QString &text, TLogLevel level) { log(text, level); }
    void FlushLog() { flushLog(); }
    // Shuts the connection down and closes it (once; the destructor does it otherwise).
    void Close();

private:
    class Conn;
    struct Head;
    class Upload;
    enum class TEnd { Ok, Failed, SendFailed, Quiet };
    // What reading a body came to.
    enum class TBody { Ok, SocketError, TooLarge, BadChunk };
    // One request: its head, its body, the answer chosen and sent. Each step returns the end
    // of the connection when it cannot go on.
    TEnd serve(Conn &c);
    std::optional<TEnd> readRequestLine(Conn &c, Head &h);
    std::optional<TEnd> readHeaderLines(Conn &c, Head &h);
    // Reads the whole body (by its length or its chunks) and hands it to sink piece by piece
    // (nullptr drops it); logs "input data len: <n>". Reads it only once.
    TBody readBody(Conn &c, Head &h, Upload *sink);
    // The status of the answer, with its header lines and body set; 0 when the connection
    // failed (logged) and gets no answer.
    int chooseAnswer(Conn &c, Head &h);
    int preProcAnswer(Conn &c, Head &h);
    TEnd sendAnswer(int status, Conn &c);
    // The method handlers.
    int handleRequest(Conn &c, Head &h, const QString &method, const QString &path);
    int handlePost(Conn &c, Head &h);
    int handleGet(const QString &path);
    int handleNotImplemented();
    // The status for a body that could not be read whole; 0 for a socket error.
    int bodyFailure(TBody b, const Head &h);
    bool checkAuthorization() const;
    // The real path of a regular file under the web root, and its size. With fd, the file is
    // opened for reading as it was checked (*fd, the caller's to close).
    bool resolveUnderRoot(const QString &path, QString *real, qint64 *size, int *fd = nullptr) const;
    // The common case of resolveUnderRoot in one lookup beneath the root's handle (RootDir):
    // 1 found, 0 no regular file there, -1 when the full lookup must decide (a link that leaves
    // the root on its way, a path not under sRootDir, no openat2).
    int openBeneathRoot(const QString &path, QString *real, qint64 *size, int *fd) const;
    // A line of this connection: kept (stamped now) and handed over with the others of the
    // request at its end (flushLog), before a body is read or a large one sent, and at
    // HttpLogLinesMax lines, so a request contends for the log queue once.
    void log(const QString &text, TLogLevel level);
    void flushLog();
    void post(qint32 code, qint64 param);

    int m_handle;
    PHttpDaemonConfig m_configRef;
    const THttpDaemonConfig &m_config;
    PHttpCallbacks m_cb;
    PHttpDaemonState m_state;
    std::unique_ptr<Conn> m_conn; // the socket's reader, from the accept on
    qint64 m_headDeadline = 0;
    bool m_deadlineListed = false; // a deadline was listed in state (SetDeadline)
    QByteArray m_request;          // the request record: request line, marker, header lines
    QStringList m_headers;         // the request's header lines, then the answer's own
    QByteArray m_authorization;    // value of the "Authorization" line, never logged or stored
    qint64 m_inputSize = 0;        // bytes of the request body read
    QByteArray m_output;           // the answer body held in memory
    QString m_outputFile;          // or the file whose bytes are the answer body
    qint64 m_outputFileSize = 0;
    bool m_hasProtocol = false;
    bool m_peerCert = false;
    QString m_peerName;
    QList<TLogListEntry> m_logLines; // the lines not yet handed over
    THttpCounts m_counts;            // the window's counts not yet handed over (with the lines)
    THttpFd m_outputFd;              // the answer file, opened when it was resolved
};

// A monotonic clock in milliseconds, for the deadlines.
qint64 HttpMonotonicMs();
// A text a peer controls as the log shows it: control characters as "." (AppendTrafficText).
QString HttpPeerText(const QString &text);

// Most time a pool thread waits for a connection before it ends, and how many stay anyway.
constexpr int HttpPoolIdleMs = 30000;
constexpr int HttpPoolKeep = 4;
// Least time between two posts of the connection count from the pool threads.
constexpr int HttpThreadsPostMs = 100;
// How long the thread that accepted a connection waits for its first bytes before the
// connection goes to the listener to wait there.
constexpr int HttpFirstBytesWaitMs = 2;

// The current local time, and its RFC 822 form with a numeric zone for the Date line; both
// look the time zone up once a second per thread only.
QDateTime HttpLocalNow();
QByteArray HttpDateText();
// Counts and sizes the regular files of dir (not recursive).
void CountUploadDir(const QString &dir, qint64 *files, qint64 *bytes);
// Constant-time comparison of two byte strings (the time depends on the lengths only).
bool SameSecret(const QByteArray &a, const QByteArray &b);
