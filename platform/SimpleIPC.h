// Small fixed-name IPC servers and clients: the instance locks ("Karvento_ZelServer_<n>" ...) and
// the receiver of the rack IPC protocol. A server is known by its id; only one server per id
// and user can run, so StartServer() failing tells that another instance holds the id.
//
// The socket is a Unix-domain stream socket file "<id>.s" in the user's private directory
// (SimpleIPCDirectory), the first of: "$XDG_RUNTIME_DIR/simpleipc" when that variable holds an
// absolute path; "/run/user/<uid>/simpleipc" when "/run/user/<uid>" is a directory of the user
// that nobody else can write in; "/tmp/simpleipc-<uid>"; and, when that name in /tmp is taken
// by something that is not the user's own directory (another local user can make it first),
// "<home>/.simpleipc-<host>" below the user's home ($HOME, else the password entry), which
// nobody else can write in (a one-time warning names both). Directories are created 0700; a
// directory that is not a real directory of the user is refused, a looser mode is tightened.
// When no place is usable, the reason says which directory is not the user's own (never that
// an instance runs). So no other local user can take an id first or block the servers.
// Characters of the id other than letters, digits, "_", "-" and "." are written as %XX. A
// socket file left by an instance that died is taken over; anything else in its place is
// refused and left alone. A lock file "<id>.l" beside it keeps two starts apart. Root started
// with a user's environment works in that user's directory, as the IPC library does.
// Both sides check each other's user id (SO_PEERCRED): a server accepts only peers of its own
// uid or root, and a client sends only to a server of its own uid or root.
//
// Everything works on worker threads without a Qt event loop (poll on plain sockets). A server
// may be peeked on one thread while another thread stops it.
//
// Framing on the socket: 4 bytes message type, 4 bytes data length (both little-endian), then
// the data. A length above SimpleIPCMaxMessage closes that connection.
#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>
#include <atomic>
#include <deque>
#include <functional>
#include <mutex>
#include <vector>

// Message types as the class library numbers them.
constexpr qint32 mtUnknown = 0; // general message (the rack protocol sends type 0)
constexpr qint32 mtString = 1;  // UTF-8 text (SendStringMessage)

// Largest message data accepted (bytes).
constexpr qint32 SimpleIPCMaxMessage = 16 * 1024 * 1024;

// The private directory of the servers (made and checked); empty, with the reason in *error,
// when it is missing, foreign or unsafe.
QString SimpleIPCDirectory(QString *error = nullptr);
// The socket file of a server id; empty when the directory is unusable or the id is empty or
// too long for a socket name.
QString SimpleIPCSocketPath(const QString &serverId, QString *error = nullptr);

class TSimpleIPCServer {
public:
    TSimpleIPCServer() = default;
    explicit TSimpleIPCServer(const QString &serverId) : m_serverId(serverId) {}
    // Stops the server.
    ~TSimpleIPCServer();
    TSimpleIPCServer(const TSimpleIPCServer &) = delete;
    TSimpleIPCServer &operator=(const TSimpleIPCServer &) = delete;

    // Set before StartServer; changing it while active has no effect until the next start.
    void SetServerID(const QString &id);
    QString ServerID() const;

    // Starts listening. False when the id is already taken (another instance runs: IdTaken())
    // or the socket cannot be made (LastError). True when already active.
    bool StartServer();
    // True when the last StartServer failed because another server holds the id (not because
    // the directory or the socket could not be made).
    bool IdTaken() const;
    // Stops listening and drops every connection and unread message. Safe from any thread,
    // also while another thread waits in PeekMessage (that call then returns false).
    void StopServer();
    bool Active() const { return m_active.load(); }

    // Waits up to timeoutMs (0: look once without waiting; -1: until a message or StopServer)
    // for a message. True when one is there. With readIt the message is taken: MsgType(),
    // MsgData() and StringMessage() then give it, and OnMessage is called (on this thread).
    bool PeekMessage(int timeoutMs, bool readIt);
    // Takes the next message already received, without waiting; false when none.
    bool ReadMessage();

    // The message last taken.
    qint32 MsgType() const;
    QByteArray MsgData() const;
    QString StringMessage() const; // MsgData as UTF-8 text

    // Called by PeekMessage/ReadMessage after a message was taken, on the calling thread, with
    // no lock held (it may call MsgData() or StopServer()).
    std::function<void(TSimpleIPCServer &)> OnMessage;

    // Messages and peers refused so far (foreign uid, oversized frame).
    qint64 RefusedCount() const { return m_refused.load(); }
    QString LastError() const;

private:
    struct Conn {
        int fd = -1;
        QByteArray buf;
    };
    bool pollOnce(int timeoutMs); // m_io held; true when a message was queued
    void acceptAll();
    bool readConn(Conn &c); // false: drop the connection
    void closeAll();
    void setError(const QString &e);
    bool takeMessage(); // moves the first queued message to the current one

    QString m_serverId;
    std::atomic<bool> m_active{false};
    std::atomic<bool> m_stopping{false};
    std::atomic<qint64> m_refused{0};
    int m_listenFd = -1;
    QByteArray m_sockPath, m_lockPath; // the socket file while listening, and its lock file
    quint64 m_sockDev = 0, m_sockIno = 0;
    int m_wakeFd = -1; // eventfd that ends a waiting poll on StopServer
    std::vector<Conn> m_conns;
    mutable std::mutex m_io;   // sockets and connections
    mutable std::mutex m_data; // queue, current message, id, error
    struct Msg {
        qint32 type = 0;
        QByteArray data;
    };
    std::deque<Msg> m_queue;
    Msg m_current;
    QString m_lastError;
    bool m_idTaken = false;
};

class TSimpleIPCClient {
public:
    TSimpleIPCClient() = default;
    explicit TSimpleIPCClient(const QString &serverId) : m_serverId(serverId) {}
    ~TSimpleIPCClient();
    TSimpleIPCClient(const TSimpleIPCClient &) = delete;
    TSimpleIPCClient &operator=(const TSimpleIPCClient &) = delete;

    // Changing the id drops an open connection.
    void SetServerID(const QString &id);
    QString ServerID() const { return m_serverId; }

    // True when a server with this id is listening (for this user's name).
    bool ServerRunning() const;
    // Connects to the server; false when none runs or it belongs to another user.
    bool Connect();
    void Disconnect();
    bool Active() const { return m_fd >= 0; }

    // Sends one message (connecting first when needed). False when no server takes it or the
    // data is larger than SimpleIPCMaxMessage. A write never waits longer than a few seconds.
    bool SendMessage(qint32 msgType, const QByteArray &data);
    // mtString with the text as UTF-8.
    bool SendStringMessage(const QString &msg);

    QString LastError() const { return m_lastError; }

private:
    bool writeAll(const QByteArray &frame, bool &nothingWritten);

    QString m_serverId;
    int m_fd = -1;
    QString m_lastError;
};

// Convenience: true when a server with this id is listening.
bool SimpleIPCServerRunning(const QString &serverId);
