// A small FTP server (RFC 959 with the passive-mode and size extensions common clients use),
// with the events a program's FTP page handles: connect and disconnect, login, listing,
// directory changes, making and removing directories, deleting, renaming, retrieving and
// storing files. The program decides every file-system matter in its handlers; the server
// speaks the protocol, moves the data and answers with the reply that fits each outcome.
//
// Threads: Start() opens the listening socket on the caller's thread and starts a listener
// thread; every control connection gets a thread of its own, and all events run on those
// session threads, several at a time, so handlers must be thread-safe. Stop() (and the
// destructor) closes every socket and waits for every thread: when it returns no event runs
// any more. Never call Stop() from inside an event.
//
// Data connections: passive (PASV, EPSV; ports taken from PassivePortMin..PassivePortMax, a
// connection accepted only from the control connection's own address) or active (PORT, EPRT;
// accepted only for the control connection's own address and a port of 1024 or above, so a
// client can never make the server connect to a third host or to a privileged service).
//
// Data connections send with a buffer of FtpDataSendBuffer bytes from their start where the
// system's socket-buffer limit (net.core.wmem_max) allows it, else with the kernel's own tuning.
//
// Transfers: RETR after REST starts at the offset and its 150 reply names the bytes that
// remain; an offset behind the end of the file is answered 554 and sends nothing. A STOR that
// is not resumed is reported by OnStoreDone before its reply, so the program can write to a
// temporary file and put it in place only once every byte came (an upload cut off, or ended by
// Stop(), then never stands under the target name).
#pragma once

#include "platform/FtpCommon.h"

#include <QString>
#include <QtGlobal>
#include <atomic>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <thread>

constexpr int FtpDataSendBuffer = 4 * 1024 * 1024;

// What a handler knows of the session that raised the event.
struct TFtpSession {
    QString PeerIp;
    quint16 PeerPort = 0;
    QString UserName;
    QString CurrentDir = QStringLiteral("/"); // virtual path, "/" is the FTP root
    bool Anonymous = false;
};

class TFtpServer {
public:
    TFtpServer();
    ~TFtpServer();
    TFtpServer(const TFtpServer &) = delete;
    TFtpServer &operator=(const TFtpServer &) = delete;

    // Settings, read at Start().
    QString BindIp = QStringLiteral("127.0.0.1");
    quint16 Port = 21;
    int MaxConnections = 50;
    quint16 PassivePortMin = 11000;
    quint16 PassivePortMax = 11050;
    bool AllowAnonymous = true;
    QString Greeting = QStringLiteral("Zelmora FTP Server ready.");
    // Idle time after which a control connection is closed: no command came, or a reply
    // was not taken.
    int IdleTimeoutMs = 300000;
    // Wait for a data connection, and for a data connection that neither takes nor brings
    // bytes, before the transfer is given up.
    int DataTimeoutMs = 60000;
    // Pause after a failed login.
    int LoginFailDelayMs = 1000;

    // Events. Paths are virtual: absolute, "/" for the root, "." and ".." resolved (a path
    // that would climb above the root never reaches a handler).
    std::function<void(TFtpSession &)> OnConnect;
    std::function<void(TFtpSession &)> OnDisconnect;
    // True when user and password may log in (anonymous names are handled before it).
    std::function<bool(TFtpSession &, const QString &user, const QString &password)> OnUserLogin;
    std::function<void(TFtpSession &)> OnAfterUserLogin;
    // Fills items for the directory (or the single file) path; false: no such directory.
    std::function<bool(TFtpSession &, const QString &command, const QString &path, const QString &switches,
                       QList<TFtpListItem> &items)>
        OnListDirectory;
    // The directory the session wants; false leaves it where it is.
    std::function<bool(TFtpSession &, const QString &dir)> OnChangeDirectory;
    std::function<bool(TFtpSession &, const QString &dir)> OnMakeDirectory;
    std::function<bool(TFtpSession &, const QString &dir)> OnRemoveDirectory;
    std::function<bool(TFtpSession &, const QString &path)> OnDeleteFile;
    std::function<bool(TFtpSession &, const QString &from, const QString &to)> OnRenameFile;
    // Size and time of a file; false when it is no file.
    std::function<bool(TFtpSession &, const QString &path, qint64 *size, QDateTime *modified)> OnFileInfo;
    // An open file descriptor to read from (the server closes it), or -1.
    std::function<int(TFtpSession &, const QString &path)> OnRetrieveFile;
    // An open file descriptor to write to (the server closes it), or -1. Asked only once the
    // client's data connection is there. append: APPE, or a STOR resumed with REST (the
    // server then cuts the file back to the offset and writes from there).
    std::function<int(TFtpSession &, const QString &path, bool append)> OnStoreFile;
    // The end of a store whose file OnStoreFile opened, after the descriptor is closed and
    // before the reply: ok tells whether every byte came. Its answer (true: the file is in
    // place) decides between 226 and 451 for an upload that came whole.
    std::function<bool(TFtpSession &, const QString &path, bool append, bool ok)> OnStoreDone;

    // Opens the listening socket and starts serving; false with the reason (errno in *error).
    bool Start(int *error = nullptr, QString *errorText = nullptr);
    void Stop();
    bool Active() const { return m_listenFd >= 0; }
    // The port actually bound (useful with Port 0).
    quint16 BoundPort() const { return m_boundPort; }
    int SessionCount();

private:
    struct Session;
    // One session's commands, one routine per verb (FtpServer.cpp).
    class SessionRun;
    void listenLoop();
    void runSession(const std::shared_ptr<Session> &s);
    void reap(bool all);

    int m_listenFd = -1;
    int m_wakePipe[2] = {-1, -1};
    quint16 m_boundPort = 0;
    std::atomic<bool> m_stop{false};
    std::thread m_listener;
    std::mutex m_lock; // guards m_sessions
    std::list<std::shared_ptr<Session>> m_sessions;
    std::atomic<unsigned> m_nextPassive{0};
};

// The real path of root + virtualPath when it exists and lies inside the real root (symbolic
// links resolved); for a path that need not exist (a new file or directory) its parent must
// exist inside the root and its last part must not be a link. False otherwise.
bool RealPathInRoot(const QString &root, const QString &virtualPath, bool mustExist, QString *real);
