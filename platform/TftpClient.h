// The TFTP client's UDP binding: opened on connect and closed on disconnect; it sends no
// request. Port and receive time-out are kept as settings for a later transfer.
// Threads: one thread uses an object.
#pragma once

#include <QString>
#include <QtGlobal>

class TTftpClient {
public:
    TTftpClient() = default;
    ~TTftpClient() { Close(); }
    TTftpClient(const TTftpClient &) = delete;
    TTftpClient &operator=(const TTftpClient &) = delete;

    quint16 Port = 69;
    int ReceiveTimeoutMs = 4000;

    // Opens the UDP socket (bound to bindIp:bindPort, any when empty / 0). False with errno.
    bool Open(const QString &bindIp = QString(), quint16 bindPort = 0, int *error = nullptr);
    void Close();
    bool Active() const { return m_fd >= 0; }
    quint16 LocalPort() const;

private:
    int m_fd = -1;
};
