// The TFTP server's transfer side on a hostile client: TTftpServer (as the server's TFTP page
// runs it) takes a read or write request from a loopback socket and then reads what the
// client sends to the transfer's own port (ACK, DATA, ERROR and anything else). The first
// byte chooses the request (read or write, octet or netascii, the options); the rest is a
// sequence of datagrams, each a length byte and that many bytes. The file read is 1300 bytes
// (three blocks of 512); a write goes to /dev/null. Short time-outs keep a run short.
#include "fuzz/fuzzutil.h"
#include "platform/TftpServer.h"

#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// A server of its own for each run: its Stop() at the end waits for every transfer thread, so
// nothing of a run is still at work when the next begins (or when the leak check looks).
std::unique_ptr<TTftpServer> server()
{
    auto srv = std::make_unique<TTftpServer>();
    srv->BindIp = QStringLiteral("127.0.0.1");
    srv->Port = 0;
    srv->TimeoutMs = 20;
    srv->Retries = 2;
    srv->MaxTransfers = 64;
    srv->MaxTransfersPerPeer = 64;
    srv->MaxOptionTimeoutS = 1;
    srv->UnansweredMs = 200;
    const QString file = FuzzWriteFile(QStringLiteral("tftp-file.bin"), QByteArray(1300, 'z'));
    srv->OnReadFile = [file](const TTftpRequest &, QString *) {
        return ::open(file.toLocal8Bit().constData(), O_RDONLY | O_CLOEXEC);
    };
    srv->OnWriteFile = [](const TTftpRequest &, QString *) { return ::open("/dev/null", O_WRONLY | O_CLOEXEC); };
    int err = 0;
    QString why;
    if (!srv->Start(&err, &why)) {
        std::fprintf(stderr, "fuzz: start the TFTP server failed: %s\n", qPrintable(why));
        std::abort();
    }
    return srv;
}

// Waits up to ms for a datagram on fd; its sender's port, 0 when none came.
quint16 receiveFrom(int fd, int ms)
{
    pollfd p{fd, POLLIN, 0};
    for (;;) {
        const int r = ::poll(&p, 1, ms);
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
            return 0;
        break;
    }
    char b[70000];
    sockaddr_in from{};
    socklen_t len = sizeof from;
    if (::recvfrom(fd, b, sizeof b, 0, reinterpret_cast<sockaddr *>(&from), &len) < 0)
        return 0;
    return ntohs(from.sin_port);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzSetup();
    if (size == 0)
        return 0;
    const std::unique_ptr<TTftpServer> srv = server();
    const quint8 sel = data[0];
    QByteArray req;
    req += char(0);
    req += (sel & 1) ? char(2) : char(1);
    req += "tftp-file.bin";
    req += char(0);
    req += (sel & 2) ? "netascii" : "octet";
    req += char(0);
    if (sel & 4)
        req += QByteArray("blksize") + char(0) + QByteArray::number(8 << ((sel >> 4) & 7)) + char(0);
    if (sel & 8)
        req += QByteArray("tsize") + char(0) + "0" + char(0) + QByteArray("timeout") + char(0) + "1" + char(0);

    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0) {
        std::fprintf(stderr, "fuzz: make a UDP socket failed\n");
        std::abort();
    }
    a.sin_port = htons(srv->BoundPort());
    ::sendto(fd, req.constData(), size_t(req.size()), 0, reinterpret_cast<sockaddr *>(&a), sizeof a);
    // The transfer answers from a port of its own.
    const quint16 port = receiveFrom(fd, 1000);
    if (port) {
        a.sin_port = htons(port);
        size_t at = 1;
        while (at < size) {
            const size_t len = qMin<size_t>(data[at], size - at - 1);
            ::sendto(fd, data + at + 1, len, 0, reinterpret_cast<sockaddr *>(&a), sizeof a);
            at += 1 + len;
            receiveFrom(fd, 0);
        }
        // What the transfer still sends until it gives up.
        while (receiveFrom(fd, 60)) {
        }
    }
    ::close(fd);
    srv->Stop();
    FuzzEndRun();
    return 0;
}
