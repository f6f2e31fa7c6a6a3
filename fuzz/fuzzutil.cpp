// See fuzzutil.h.
#include "fuzz/fuzzutil.h"

#include "core/datadefs.h"
#include "core/datadefs_log.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <cstdio>
#include <memory>

namespace {

// Prepares the process once for all runs, provides scratch files and plays either end of a
// loopback connection. FuzzSetup puts ConfigDir inside the folder that FuzzDir makes on demand and
// FuzzWriteFile fills. TFuzzPeer listens from its construction on; its serving thread waits on the
// listening socket and on an eventfd that Finish makes readable to stop it. A scratch file or
// socket that cannot be made aborts the process, so no run goes on without it.
void quietHandler(QtMsgType, const QMessageLogContext &, const QString &) {}

// QCoreApplication keeps references to argc and argv, so they must outlive it and cannot be locals
// of FuzzSetup.
int g_argc = 1;
char g_arg0[] = "zelfuzz";
char *g_argv[] = {g_arg0, nullptr};

} // namespace

void FuzzSetup()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    qInstallMessageHandler(quietHandler);
    if (!QCoreApplication::instance())
        new QCoreApplication(g_argc, g_argv); // lives as long as the process
    // The configuration directory the readers name their companion files after (a rack
    // client's processor list, processor copies): in the private folder, never the working one.
    ConfigDir = FuzzDir() + QStringLiteral("/config/");
    QDir().mkpath(ConfigDir);
}

void FuzzEndRun()
{
    for (const TLogListEntry &e : TakeLogEntries())
        (void)LogEntryText(e);
}

QString FuzzDir()
{
    // The destructor removes the folder at a normal exit; std::abort skips it.
    static std::unique_ptr<QTemporaryDir> dir;
    if (!dir) {
        // $ZEL_FUZZ_SCRATCH (scripts/fuzz: a folder it removes after the run, also when the
        // target ended on a fault), else memory-backed where the system has it: the list
        // writers sync every file they write.
        QString base = qEnvironmentVariable("ZEL_FUZZ_SCRATCH");
        if (base.isEmpty())
            base = QFileInfo(QStringLiteral("/dev/shm")).isWritable() ? QStringLiteral("/dev/shm") : QDir::tempPath();
        // QTemporaryDir replaces the X's with random letters, so processes running side by side
        // get separate folders.
        dir = std::make_unique<QTemporaryDir>(base + QStringLiteral("/zelfuzz-XXXXXX"));
        if (!dir->isValid()) {
            std::fprintf(stderr, "fuzz: make the temporary folder failed\n");
            std::abort();
        }
    }
    return dir->path();
}

// A name may contain a subfolder, but that must exist already, since QFile creates none. A short
// write is treated like a failed open.
QString FuzzWriteFile(const QString &name, const QByteArray &data)
{
    const QString path = FuzzDir() + QLatin1Char('/') + name;
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(data) != data.size()) {
        std::fprintf(stderr, "fuzz: write %s failed\n", qPrintable(path));
        std::abort();
    }
    return path;
}

// ---- the loopback peer -------------------------------------------------------------------

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

// Defined here so that the header gets by with a forward declaration and does not include
// <thread>.
struct TFuzzPeer::Thread {
    std::thread T;
};

TFuzzPeer::TFuzzPeer()
{
    m_listen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    m_stop = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    // The port stays 0, which lets the system choose a free one at bind; getsockname then reads
    // the choice back into a.
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (m_listen < 0 || m_stop < 0 || ::bind(m_listen, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0 ||
        ::listen(m_listen, 16) != 0 || ::getsockname(m_listen, reinterpret_cast<sockaddr *>(&a), &len) != 0) {
        std::fprintf(stderr, "fuzz: listen on the loopback address failed\n");
        std::abort();
    }
    m_port = ntohs(a.sin_port);
}

TFuzzPeer::~TFuzzPeer()
{
    // The thread must be joined before the descriptors it polls are closed.
    Finish();
    ::close(m_listen);
    ::close(m_stop);
}

void TFuzzPeer::Start(const QByteArray &script)
{
    Finish();
    quint64 v = 0;
    // The serving thread only polls m_stop, so the count from the last Finish is still there and
    // would end the new thread at once. One read resets it to 0, and the next fails instead of
    // waiting because the eventfd is non-blocking.
    while (::read(m_stop, &v, sizeof v) > 0) {
    }
    m_thread = new Thread;
    // The script is captured by value, so the caller's array may go while the thread runs.
    m_thread->T = std::thread([this, script] { serve(script); });
}

void TFuzzPeer::Finish()
{
    if (!m_thread)
        return;
    const quint64 one = 1;
    // The eventfd stays readable until it is read, so the stop is noticed in serve and in serveOne
    // alike, even if it comes between their polls.
    if (::write(m_stop, &one, sizeof one) != sizeof one)
        std::fprintf(stderr, "fuzz: wake the peer failed\n");
    m_thread->T.join();
    delete m_thread;
    m_thread = nullptr;
}

void TFuzzPeer::serve(QByteArray script)
{
    // Every connection that comes until the end gets the script: a reader that gives up and
    // connects anew (a mailer's next log-on) hears the same peer again.
    for (;;) {
        pollfd p[2] = {{m_listen, POLLIN, 0}, {m_stop, POLLIN, 0}};
        const int r = ::poll(p, 2, -1);
        if (r < 0 && errno == EINTR)
            continue; // libFuzzer's timer
        // The stop is checked before the listener: when both are ready, the waiting connection is
        // not served.
        if (r <= 0 || (p[1].revents & POLLIN))
            return;
        if (!(p[0].revents & POLLIN))
            continue;
        // Non-blocking, so that send and recv cannot hold the thread where it would miss the stop.
        const int fd = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0)
            continue;
        const bool stopped = serveOne(fd, script);
        ::close(fd);
        if (stopped)
            return;
    }
}

bool TFuzzPeer::serveOne(int fd, const QByteArray &script)
{
    qsizetype sent = 0;
    bool writing = true;
    for (;;) {
        // Closes only the sending side, so the reader sees the end of the script but can still
        // send. An empty script gets here on the first pass.
        if (writing && sent >= script.size()) {
            ::shutdown(fd, SHUT_WR);
            writing = false;
        }
        // Reading goes on while the script is sent, so two sides that both send a lot do not block
        // each other. POLLOUT is dropped after the last byte, or the writable socket would wake
        // poll endlessly.
        pollfd q[2] = {{fd, short(POLLIN | (writing ? POLLOUT : 0)), 0}, {m_stop, POLLIN, 0}};
        const int r = ::poll(q, 2, -1);
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0 || (q[1].revents & POLLIN))
            return true;
        if (q[0].revents & POLLOUT) {
            const ssize_t n = ::send(fd, script.constData() + sent, size_t(script.size() - sent), MSG_NOSIGNAL);
            // A partial send is normal: if 4000 of 10000 bytes are taken, the next send starts at
            // offset 4000. After a real error only the reading continues.
            if (n > 0)
                sent += n;
            else if (n < 0 && errno != EAGAIN && errno != EINTR)
                writing = false;
        }
        if (q[0].revents & (POLLIN | POLLHUP | POLLERR)) {
            char b[4096];
            const ssize_t n = ::recv(fd, b, sizeof b, 0);
            if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR))
                return false;
        }
    }
}

int FuzzConnect(int fd, const void *addr, unsigned len)
{
    if (::connect(fd, static_cast<const sockaddr *>(addr), socklen_t(len)) == 0)
        return 0;
    if (errno != EINTR && errno != EINPROGRESS)
        return errno;
    for (;;) {
        pollfd p{fd, POLLOUT, 0};
        const int r = ::poll(&p, 1, -1);
        if (r < 0 && errno == EINTR)
            continue;
        int err = 0;
        socklen_t len = sizeof err;
        // The socket becomes writable when the connect ends, whether it worked or not; SO_ERROR
        // tells which, with 0 for success.
        if (r < 0 || ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0)
            return errno;
        return err;
    }
}

int FuzzConnectLoopback(quint16 port)
{
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port);
    for (int attempt = 0;; ++attempt) {
        // Each attempt takes a new socket, because the state of one whose connect failed is not
        // dependable.
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0) {
            std::fprintf(stderr, "fuzz: make a socket failed: %s\n", std::strerror(errno));
            std::abort();
        }
        const int err = FuzzConnect(fd, &a, sizeof a);
        if (err == 0)
            return fd;
        ::close(fd);
        // Attempts 0 to 2000 with a pause of a millisecond between them give a lasting refusal
        // about two seconds before the process ends.
        if (attempt >= 2000 || (err != EADDRNOTAVAIL && err != ECONNREFUSED && err != EAGAIN)) {
            std::fprintf(stderr, "fuzz: connect to 127.0.0.1:%u failed: %s\n", unsigned(port), std::strerror(err));
            std::abort();
        }
        ::usleep(1000);
    }
}

// An error other than an interruption also ends the reading, without a report. On a non-blocking
// fd it would return as soon as no data is waiting.
void FuzzDrain(int fd)
{
    char b[4096];
    for (;;) {
        const ssize_t n = ::recv(fd, b, sizeof b, 0);
        if (n > 0 || (n < 0 && errno == EINTR))
            continue;
        return;
    }
}
