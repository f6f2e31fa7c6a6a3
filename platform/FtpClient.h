// A small FTP client: connect (optionally from a bound local address and port), log in, list
// the current directory (passive mode), change directory, go up, quit. Every call blocks its
// caller until the server answers or the time-out passes; no call throws. The password is only
// ever sent to the server, never logged or kept after Login returns.
//
// Threads: one thread uses an object at a time; Abort() may be called from any thread and
// makes a blocking call return at once.
#pragma once

#include "platform/FtpCommon.h"

#include <QByteArray>
#include <QString>
#include <atomic>

class TFtpClient {
public:
    TFtpClient() = default;
    ~TFtpClient();
    TFtpClient(const TFtpClient &) = delete;
    TFtpClient &operator=(const TFtpClient &) = delete;

    // Time-out of every wait in ms (connect and each reply).
    int TimeoutMs = 30000;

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

    std::atomic<int> m_fd{-1};
    QByteArray m_in;
    TFtpReply m_last;
    QString m_error;
    QString m_host;
};
