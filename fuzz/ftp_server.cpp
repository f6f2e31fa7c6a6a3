// The FTP server's command reader on a hostile client: TFtpServer (as the server's FTP page
// runs it) serves a loopback connection that sends the input as its commands. Logins succeed
// for every name; the handlers answer from a scratch root (listing, sizes and times, one file
// to retrieve, uploads into /dev/null) and change nothing on disk. Data connections go to the
// loopback address only (the server allows no other).
#include "fuzz/fuzzutil.h"
#include "platform/FtpServer.h"

#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

TFtpServer *server()
{
    static TFtpServer *srv = nullptr;
    if (srv)
        return srv;
    srv = new TFtpServer; // lives as long as the process
    srv->BindIp = QStringLiteral("127.0.0.1");
    srv->Port = 0;
    srv->DataTimeoutMs = 20;
    srv->LoginFailDelayMs = 0;
    srv->IdleTimeoutMs = 2000;
    const QString file = FuzzWriteFile(QStringLiteral("ftp-file.txt"), QByteArray("zelmora\r\n"));
    srv->OnUserLogin = [](TFtpSession &, const QString &, const QString &) { return true; };
    srv->OnListDirectory = [](TFtpSession &, const QString &, const QString &, const QString &,
                              QList<TFtpListItem> &items) {
        TFtpListItem f;
        f.Name = QStringLiteral("ftp-file.txt");
        f.Size = 9;
        f.Modified = QDateTime(QDate(2026, 12, 1), QTime(10, 0));
        items << f;
        return true;
    };
    srv->OnChangeDirectory = [](TFtpSession &, const QString &dir) { return dir.size() < 64; };
    srv->OnMakeDirectory = [](TFtpSession &, const QString &) { return true; };
    srv->OnRemoveDirectory = [](TFtpSession &, const QString &) { return false; };
    srv->OnDeleteFile = [](TFtpSession &, const QString &) { return true; };
    srv->OnRenameFile = [](TFtpSession &, const QString &, const QString &) { return true; };
    srv->OnFileInfo = [](TFtpSession &, const QString &path, qint64 *size, QDateTime *modified) {
        *size = 9;
        *modified = QDateTime(QDate(2026, 12, 1), QTime(10, 0));
        return path.endsWith(QLatin1String(".txt"));
    };
    srv->OnRetrieveFile = [file](TFtpSession &, const QString &) {
        return ::open(file.toLocal8Bit().constData(), O_RDONLY | O_CLOEXEC);
    };
    srv->OnStoreFile = [](TFtpSession &, const QString &, bool) { return ::open("/dev/null", O_WRONLY | O_CLOEXEC); };
    srv->OnStoreDone = [](TFtpSession &, const QString &, bool, bool ok) { return ok; };
    int err = 0;
    QString why;
    if (!srv->Start(&err, &why)) {
        std::fprintf(stderr, "fuzz: start the FTP server failed: %s\n", qPrintable(why));
        std::abort();
    }
    return srv;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzSetup();
    TFtpServer *srv = server();
    const int fd = FuzzConnectLoopback(srv->BoundPort());
    // The commands and the end of the input, while the replies are read, until the server closes.
    ::fcntl(fd, F_SETFL, O_NONBLOCK);
    size_t sent = 0;
    bool writing = true;
    for (;;) {
        if (writing && sent >= size) {
            ::shutdown(fd, SHUT_WR);
            writing = false;
        }
        pollfd p{fd, short(POLLIN | (writing ? POLLOUT : 0)), 0};
        const int r = ::poll(&p, 1, -1);
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
            break;
        if (p.revents & POLLOUT) {
            const ssize_t n = ::send(fd, data + sent, size - sent, MSG_NOSIGNAL);
            if (n > 0)
                sent += size_t(n);
            else if (errno != EAGAIN && errno != EINTR)
                writing = false;
        }
        if (p.revents & (POLLIN | POLLHUP | POLLERR)) {
            char b[4096];
            const ssize_t n = ::recv(fd, b, sizeof b, 0);
            if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR))
                break;
        }
    }
    ::close(fd);
    FuzzEndRun();
    return 0;
}
