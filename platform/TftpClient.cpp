/*
 * Keeps one IPv4 UDP socket in m_fd, where -1 means closed, and Open closes the previous one
 * first, so a second call leaks nothing.
 */
#include "platform/TftpClient.h"

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

bool TTftpClient::Open(const QString &bindIp, quint16 bindPort, int *error)
{
    Close();
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        if (error)
            *error = errno;
        return false;
    }
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(bindPort);
    a.sin_addr.s_addr = htonl(INADDR_ANY);
    if ((!bindIp.isEmpty() && inet_pton(AF_INET, bindIp.toLatin1().constData(), &a.sin_addr) != 1) ||
        ::bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0) {
        if (error)
            *error = bindIp.isEmpty() || errno ? errno : EINVAL;
        ::close(fd);
        return false;
    }
    // Stored only after bind succeeded, so a failed Open leaves the object closed.
    m_fd = fd;
    return true;
}

void TTftpClient::Close()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
}

quint16 TTftpClient::LocalPort() const
{
    if (m_fd < 0)
        return 0;
    sockaddr_in a{};
    socklen_t l = sizeof a;
    // Open with port 0 lets the kernel choose; this reads back the port it chose.
    getsockname(m_fd, reinterpret_cast<sockaddr *>(&a), &l);
    return ntohs(a.sin_port);
}
