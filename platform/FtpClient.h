// A small FTP client: connect (optionally from a bound local address and port), log in, list
// the current directory (passive mode), change directory, go up, quit. Every call blocks its
// caller until the server answers or the time-out passes; no call throws. The password is only
// ever sent to the server, never logged or kept after Login returns.
//
// Bounds: TimeoutMs bounds the connect, every whole reply (the greeting too) and the whole
// listing, not each read, so a server that trickles never holds a call longer. A reply holds at
// most MaxReplyBytes, a listing at most MaxListBytes; beyond either, or past its time-out, the
// call fails ("reply too long", "listing too long", the time-out's text) and the connection is
// closed, since what the server still sends would be read as the next reply.
//
// Threads: one thread uses an object at a time; Connected() and Abort() may be called from any
// thread. Abort() makes the blocking call in progress (connect, reply or data wait) return at
// once, and every later call fail, until ResetAbort() (call it when no call is in progress).
#pragma once

#include "platform/FtpCommon.h"

#include <QByteArray>
#include <QString>
#include <atomic>

class TFtpClient {
public:
    TFtpClient();
    ~TFtpClient();
    TFtpClient(const TFtpClient &) = delete;
    TFtpClient &operator=(const TFtpClient &) = delete;

    // Time-out in ms of the connect, of each whole reply and of each whole listing.
    int TimeoutMs = 30000;
    static constexpr qsizetype MaxReplyBytes = 256 * 1024;
    static constexpr qsizetype MaxListBytes = 16 * 1024 * 1024;

    // Connects and reads the greeting. bindIp empty: any local address; bindPort 0: any.
    bool Connect(const QString &host, quint16 port, const QString &bindIp = QString(), quint16 bindPort = 0);
    bool Login(const QString &user, const QString &password);
    // The current directory's entries, parsed from a Unix-style LIST (lines that are no entry
    // are skipped).
    bool List(QList<TFtpListItem> &items);
    bool ChangeDir(const QString &dir);
    // CDUP; the replies 200 and 250 both mean success.
    bool ChangeDirUp();
    bool PrintWorkingDir(QString &dir);
    // QUIT (best effort) and close.
    void Disconnect();
    void Abort();
    void ResetAbort();
    bool Aborted() const { return m_aborted.load(); }
    bool Connected() const { return m_fd >= 0; }

    // The last reply, and a text for the last failure.
    const TFtpReply &LastReply() const { return m_last; }
    QString LastError() const { return m_error; }

private:
    bool command(const QByteArray &line, TFtpReply &reply);
    bool readReply(TFtpReply &reply);
    bool readLine(QString &line);
    int openData();
    bool fail(const QString &text);
    // poll() on fd that also wakes on Abort(): >0 ready, 0 time-out, <0 error or aborted. Waits
    // until the deadline when one is set, else TimeoutMs.
    int waitFor(int fd, short events);
    void setDeadline();
    bool connectBounded(int fd, const void *addr);

    std::atomic<int> m_fd{-1};
    int m_abortFd = -1;
    std::atomic<bool> m_aborted{false};
    QByteArray m_in;
    TFtpReply m_last;
    QString m_error;
    QString m_host;
    qint64 m_deadline = 0; // steady clock in ms; 0: none
    bool m_timedOut = false;
};
