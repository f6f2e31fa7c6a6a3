/*
 * Sets up what the tests need around them: a private home directory, ports, bounded waits, child
 * processes and whole-file access. For a port, the kernel's range fixes how many candidates there
 * are, a locked counter file says where to start, and a trial bind decides whether a candidate is
 * taken. When the range is too small, the counter file cannot be opened or no candidate binds, the
 * kernel picks the port instead.
 */
#include "testutil.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QProcess>
#include <QTcpServer>
#include <QThread>
#include <QUdpSocket>
#include <algorithm>
#include <arpa/inet.h>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <unistd.h>

namespace zeltest {

TempHome::TempHome()
{
    // Whether the variable was set is kept apart from its value, so that the destructor can put
    // back an empty variable but remove one that did not exist.
    m_hadHome = qEnvironmentVariableIsSet("HOME");
    m_oldHome = qgetenv("HOME");
    m_hadXdg = qEnvironmentVariableIsSet("XDG_CONFIG_HOME");
    m_oldXdg = qgetenv("XDG_CONFIG_HOME");
    qputenv("HOME", m_dir.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", (m_dir.path() + "/.config").toUtf8());
}

TempHome::~TempHome()
{
    if (m_hadHome)
        qputenv("HOME", m_oldHome);
    else
        qunsetenv("HOME");
    if (m_hadXdg)
        qputenv("XDG_CONFIG_HOME", m_oldXdg);
    else
        qunsetenv("XDG_CONFIG_HOME");
}

namespace {

// Ports come from below the kernel's range for outgoing connections and port 0, handed out once
// in turn through a counter file that every test of the suite locks (the scripts' free_port too).
constexpr int kPortFirst = 20000;

int portSpan()
{
    // Used when the range file is missing or does not start with a number.
    int low = 32768;
    if (FILE *f = std::fopen("/proc/sys/net/ipv4/ip_local_port_range", "r")) {
        if (std::fscanf(f, "%d", &low) != 1)
            low = 32768;
        std::fclose(f);
    }
    // A range starting at 32768 leaves 12768 ports, 20000 to 32767; one starting at 1024 gives 0
    // instead of a negative count.
    return std::max(0, std::min(low, 65536) - kPortFirst);
}

bool bindable(int port)
{
    // The port must bind for both protocols. The probe sockets are closed again, so a true result
    // reserves nothing.
    for (const int kind : {SOCK_STREAM, SOCK_DGRAM}) {
        const int fd = ::socket(AF_INET, kind, 0);
        if (fd < 0)
            return false;
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(quint16(port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        const bool ok = ::bind(fd, reinterpret_cast<const sockaddr *>(&a), sizeof a) == 0;
        ::close(fd);
        if (!ok)
            return false;
    }
    return true;
}

// Asks for port 0 and reads back the number. The socket closes on return, and only the requested
// protocol was tried.
quint16 kernelPort(bool udp)
{
    if (udp) {
        QUdpSocket s;
        s.bind(QHostAddress::LocalHost, 0);
        return s.localPort();
    }
    QTcpServer s;
    s.listen(QHostAddress::LocalHost, 0);
    return s.serverPort();
}

} // namespace

quint16 freePort(bool udp)
{
    const int span = portSpan();
    if (span < 1000) // an unusual port range: the kernel's choice
        return kernelPort(udp);
    const QByteArray path = QFile::encodeName(QDir::tempPath()) + "/zeltest-ports-" + QByteArray::number(::getuid());
    const int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return kernelPort(udp);
    ::flock(fd, LOCK_EX);
    // Reading one byte less than the zeroed buffer holds keeps the text terminated for atoi. A
    // new, empty file counts as 0.
    char buf[32] = {};
    const ssize_t got = ::pread(fd, buf, sizeof buf - 1, 0);
    int n = got > 0 ? std::atoi(buf) : 0;
    n = n < 0 ? 0 : n;
    quint16 port = 0;
    // Goes round the span at most once: with a span of 12768 and a count of 12767 it tries port
    // 32767, then 20000.
    for (int i = 0; i < span && !port; ++i) {
        const int k = (n + i) % span;
        if (!bindable(kPortFirst + k))
            continue;
        port = quint16(kPortFirst + k);
        // The count moves past the port while the lock is held, so the next caller starts behind
        // it; closing the descriptor releases the lock.
        const QByteArray next = QByteArray::number((k + 1) % span) + '\n';
        if (::ftruncate(fd, 0) != 0 || ::pwrite(fd, next.constData(), size_t(next.size()), 0) != next.size())
            break;
    }
    ::close(fd);
    return port ? port : kernelPort(udp);
}

bool waitFor(const std::function<bool()> &pred, int boundMs)
{
    QDeadlineTimer dl(boundMs);
    while (!pred()) {
        // Asks once more at the deadline, so a condition met at the last moment still counts.
        if (dl.hasExpired())
            return pred();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(5);
    }
    return true;
}

int runProgram(const QString &program, const QStringList &args, QByteArray *out, QByteArray *err, int boundMs)
{
    QProcess p;
    p.start(program, args);
    if (!p.waitForStarted(10000))
        return -1;
    // A child that reads its standard input sees the end at once instead of waiting until the
    // bound.
    p.closeWriteChannel();
    if (!p.waitForFinished(boundMs)) {
        p.kill();
        p.waitForFinished(5000);
        return -1;
    }
    if (out)
        *out = p.readAllStandardOutput();
    if (err)
        *err = p.readAllStandardError();
    // A crash gives -1, the same as a failed start or a timeout.
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

QByteArray readFile(const QString &path)
{
    QFile f(path);
    // A file that cannot be opened gives the same empty result as an empty file.
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

bool writeFile(const QString &path, const QByteArray &data)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    return f.write(data) == data.size();
}

QString binDir()
{
    return QStringLiteral(ZEL_BIN_DIR);
}
QString fixtureDir()
{
    return QStringLiteral(ZEL_FIXTURE_DIR);
}
QString sourceDir()
{
    return QStringLiteral(ZEL_SOURCE_DIR);
}

} // namespace zeltest
