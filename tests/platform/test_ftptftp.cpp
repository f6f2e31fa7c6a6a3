// The FTP and TFTP server layers and the shared FTP reply and listing code, against real
// clients on loopback: Python's ftplib, curl and tftp-hpa.
#include "platform/FtpClient.h"
#include "platform/FtpServer.h"
#include "platform/TftpClient.h"
#include "platform/TftpServer.h"

#include "../common/testutil.h"

#include <QDir>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

using namespace zeltest;

namespace {

// Pure functions only, with no server or socket: reply formatting, the reply parser, listing lines
// and path resolving. The client and the server share this code, so a change for one side shows
// here first.
TEST(FtpCommon, RepliesAndListingsRoundTrip)
{
    EXPECT_EQ(FtpFormatReply(220, QString("ready")), QByteArray("220 ready\r\n"));
    // Every line but the last gets the code and a hyphen, and the last gets the code and a space,
    // which is how a reader finds the end. The entry " SIZE" keeps its own leading space behind
    // the hyphen.
    EXPECT_EQ(FtpFormatReply(211, QStringList{"Features:", " SIZE", "End"}),
              QByteArray("211-Features:\r\n211- SIZE\r\n211 End\r\n"));
    // The CR and the LF each become a space, hence the two spaces in the result. If they went out
    // as they are, the text behind them would reach the client as a second reply line.
    EXPECT_EQ(FtpFormatReply(550, QString("a\r\n550 b")), QByteArray("550 a  550 b\r\n"));

    // The parser keeps an unfinished reply between calls, and Feed returns true only on the line
    // that completes one. "211-not yet" carries the right code, but its hyphen means more follows,
    // so the reply ends at "211 End" with four lines. The same object then takes the next reply,
    // and a line without a code completes at once with code 0.
    TFtpReplyParser p;
    TFtpReply r;
    EXPECT_FALSE(p.Feed("211-Features:", r));
    EXPECT_FALSE(p.Feed(" SIZE", r));
    EXPECT_FALSE(p.Feed("211-not yet", r));
    ASSERT_TRUE(p.Feed("211 End", r));
    EXPECT_EQ(r.Code, 211);
    EXPECT_EQ(r.Lines.size(), 4);
    ASSERT_TRUE(p.Feed("230 ok", r));
    EXPECT_EQ(r.Code, 230);
    ASSERT_TRUE(p.Feed("garbage", r));
    EXPECT_EQ(r.Code, 0);

    // The clock is passed in so that the result does not depend on the day of the run. An entry 16
    // days old is listed with its time of day. One from 2020 is listed with its year and no time,
    // so that sample has to sit at midnight to survive the round trip.
    const QDateTime now(QDate(2026, 12, 17), QTime(12, 0));
    for (const TFtpListItem &in :
         {TFtpListItem{"file name.txt", 1234, QDateTime(QDate(2026, 12, 1), QTime(1, 30)), false},
          TFtpListItem{"old", 0, QDateTime(QDate(2020, 3, 4), QTime(0, 0)), true}}) {
        TFtpListItem out;
        ASSERT_TRUE(FtpParseListLine(FtpFormatListLine(in, now), out, now)) << FtpFormatListLine(in, now).toStdString();
        EXPECT_EQ(out.Name, in.Name);
        EXPECT_EQ(out.Size, in.Size);
        EXPECT_EQ(out.IsDir, in.IsDir);
        EXPECT_EQ(out.Modified, in.Modified);
    }
    TFtpListItem x;
    // The "total" line that ls prints first is no entry and has to be rejected. For a symbolic
    // link the name ends before the arrow, so the target does not become part of it.
    EXPECT_FALSE(FtpParseListLine("total 12", x));
    ASSERT_TRUE(FtpParseListLine("lrwxrwxrwx 1 a b 4 Jan 02 2020 ln -> target", x));
    EXPECT_EQ(x.Name, QString("ln"));

    QString res;
    // Backslashes count as separators and doubled ones collapse, so the C++ literal, which reads
    // \x\\y, is absolute and replaces "/a". A ".." that climbs above the root makes the call fail
    // instead of stopping at "/".
    EXPECT_TRUE(FtpResolvePath("/a/b", "../c", res));
    EXPECT_EQ(res, QString("/a/c"));
    EXPECT_TRUE(FtpResolvePath("/a", "\\x\\\\y", res));
    EXPECT_EQ(res, QString("/x/y"));
    EXPECT_FALSE(FtpResolvePath("/a", "../../etc", res));
    EXPECT_FALSE(FtpResolvePath("/", "..", res));
}

TEST(FtpCommon, RealPathsStayInsideTheRoot)
{
    QTemporaryDir t;
    const QString root = t.path() + "/root";
    QDir().mkpath(root + "/sub");
    writeFile(root + "/sub/f", "x");
    writeFile(t.path() + "/outside", "y");
    // Two ways out of the root that the text of a path does not show: a link to the directory
    // above it, and a link whose target does not exist yet. Creating a file through the second
    // would make the target outside the root.
    QFile::link(t.path(), root + "/up");
    QFile::link(t.path() + "/nothere", root + "/dangling");
    QString r;
    EXPECT_TRUE(RealPathInRoot(root, "/sub/f", true, &r));
    EXPECT_TRUE(RealPathInRoot(root, "/sub/new", false, &r));
    // The result is built on the canonical root, so the expected value has to be as well: the
    // temporary directory may itself be reached through a symbolic link.
    EXPECT_EQ(r, QFileInfo(root).canonicalFilePath() + "/sub/new");
    EXPECT_FALSE(RealPathInRoot(root, "/up/outside", true, &r));
    EXPECT_FALSE(RealPathInRoot(root, "/up/newfile", false, &r));
    EXPECT_FALSE(RealPathInRoot(root, "/dangling", false, &r));
    EXPECT_FALSE(RealPathInRoot(root, "/../outside", true, &r));
    // With false as the third argument only the last part of the path may be missing; the
    // directory that is to hold it has to exist.
    EXPECT_FALSE(RealPathInRoot(root, "/nodir/new", false, &r));
}

// A minimal root-directory FTP server for the protocol tests.
class FtpLayerTest : public ::testing::Test {
protected:
    // Each handler maps the client's path into root through RealPathInRoot and refuses with false
    // or -1. The server starts last, with its handlers in place. A test that needs other settings
    // stops it, changes them and starts it again.
    void SetUp() override
    {
        root = tmp.path() + "/root";
        QDir().mkpath(root);
        srv.Port = 0;
        srv.PassivePortMin = 0; // any free port
        srv.PassivePortMax = 0;
        // A failed login is answered after this delay, so it is kept to a few milliseconds for the
        // tests that log in wrongly on purpose.
        srv.LoginFailDelayMs = 10;
        srv.OnUserLogin = [](TFtpSession &, const QString &u, const QString &p) { return u == "bob" && p == "pw"; };
        srv.OnChangeDirectory = [this](TFtpSession &, const QString &d) {
            QString r;
            return RealPathInRoot(root, d, true, &r) && QFileInfo(r).isDir();
        };
        srv.OnListDirectory = [this](TFtpSession &, const QString &, const QString &path, const QString &,
                                     QList<TFtpListItem> &items) {
            QString r;
            if (!RealPathInRoot(root, path, true, &r))
                return false;
            for (const QFileInfo &fi : QDir(r).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot))
                items << TFtpListItem{fi.fileName(), fi.size(), fi.lastModified(), fi.isDir()};
            return true;
        };
        srv.OnRetrieveFile = [this](TFtpSession &, const QString &path) {
            QString r;
            return RealPathInRoot(root, path, true, &r) ? ::open(r.toLocal8Bit().constData(), O_RDONLY | O_CLOEXEC)
                                                        : -1;
        };
        srv.OnStoreFile = [this](TFtpSession &, const QString &path, bool append) {
            QString r;
            // The first lookup admits a name that is yet to be created, the second a file that
            // exists, and r holds the path from the one that succeeded. O_NOFOLLOW makes the open
            // fail if the last part of the path is a symbolic link by then.
            return RealPathInRoot(root, path, false, &r) || RealPathInRoot(root, path, true, &r)
                       ? ::open(r.toLocal8Bit().constData(),
                                O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC | (append ? O_APPEND : O_TRUNC), 0644)
                       : -1;
        };
        srv.OnMakeDirectory = [this](TFtpSession &, const QString &d) {
            QString r;
            return RealPathInRoot(root, d, false, &r) && QDir().mkdir(r);
        };
        srv.OnRemoveDirectory = [this](TFtpSession &, const QString &d) {
            QString r;
            return RealPathInRoot(root, d, true, &r) && QDir(r).removeRecursively();
        };
        srv.OnFileInfo = [this](TFtpSession &, const QString &p, qint64 *size, QDateTime *t) {
            QString r;
            if (!RealPathInRoot(root, p, true, &r) || !QFileInfo(r).isFile())
                return false;
            *size = QFileInfo(r).size();
            *t = QFileInfo(r).lastModified();
            return true;
        };
        srv.OnDeleteFile = [this](TFtpSession &, const QString &p) {
            QString r;
            return RealPathInRoot(root, p, true, &r) && QFile::remove(r);
        };
        srv.OnStoreDone = [this](TFtpSession &, const QString &, bool, bool ok) {
            // Runs on a server thread while the test body waits on its own socket, which is why
            // the two counters are atomic.
            ok ? ++storesDone : ++storesBroken;
            return true;
        };
        ASSERT_TRUE(srv.Start());
    }
    // Runs the script with ftplib, sys and io imported and PORT set to the bound port, and returns
    // the exit code. The port is filled in before the script is appended, so percent signs in the
    // script are left alone. When the exit code is not zero, the script's error output becomes a
    // test failure.
    int python(const QString &script, QByteArray *out)
    {
        QByteArray err;
        const int rc = runProgram("/usr/bin/python3",
                                  {"-c", QString("import ftplib,sys,io\nPORT=%1\n").arg(srv.BoundPort()) + script}, out,
                                  &err);
        if (rc != 0)
            ADD_FAILURE() << err.constData();
        return rc;
    }
    // Members are destroyed in reverse order, so the server goes before the directory it serves.
    QTemporaryDir tmp;
    QString root;
    TFtpServer srv;
    std::atomic<int> storesDone{0}, storesBroken{0};
};

// A bare control connection for what no client library does on purpose: a client that
// stops reading its data connection, a resumed upload.
struct RawFtp {
    int fd = -1;
    // Bytes received but not yet handed out by line(). They have to outlive the call, because one
    // recv can bring more than one reply.
    QByteArray in;
    ~RawFtp()
    {
        if (fd >= 0)
            ::close(fd);
    }
    // Returns a new socket that the caller has to close, or -1. The control connection and the
    // passive data connections are both made here.
    static int connectTo(quint16 port)
    {
        const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(port);
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(s, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0) {
            ::close(s);
            return -1;
        }
        return s;
    }
    // Takes the greeting off the connection as well, so that the first cmd() reads its own reply
    // and not the 220.
    bool open(quint16 port)
    {
        fd = connectTo(port);
        return fd >= 0 && line().startsWith("220");
    }
    // One reply line (empty when none comes within the bound).
    QByteArray line(int boundMs = 60000)
    {
        // The buffer is looked at before the socket. If "150 ...\r\n226 ...\r\n" arrives in one
        // piece, this call returns the 150 line and the next one returns the 226 without waiting.
        // The bound applies to each wait for data, not to the whole call. A closed connection
        // gives an empty line just as a time-out does.
        for (;;) {
            const qsizetype nl = in.indexOf('\n');
            if (nl >= 0) {
                const QByteArray l = in.left(nl + 1);
                in.remove(0, nl + 1);
                return l;
            }
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, boundMs) <= 0)
                return QByteArray();
            char b[4096];
            const ssize_t n = ::recv(fd, b, sizeof b, 0);
            if (n <= 0)
                return QByteArray();
            in.append(b, n);
        }
    }
    // Reads exactly one line per command. After a transfer command that line is the 150, and the
    // closing reply has to be fetched with line() before the next cmd(), or each later command
    // would be matched with the reply of the one before.
    QByteArray cmd(const QByteArray &c)
    {
        const QByteArray l = c + "\r\n";
        if (::send(fd, l.constData(), size_t(l.size()), MSG_NOSIGNAL) != l.size())
            return QByteArray();
        return line();
    }
    bool login() { return cmd("USER bob").startsWith("331") && cmd("PASS pw").startsWith("230"); }
    // EPSV and the data connection to the port it names; -1 when that fails.
    int passive()
    {
        const QByteArray r = cmd("EPSV");
        // The port stands between the three bars and the last one. In "(|||40001|)" the three bars
        // start at a and the last bar is at a + 8, so five characters are taken from a + 3. If b
        // is not beyond a + 3 there is no number between them.
        const qsizetype a = r.indexOf("|||"), b = r.lastIndexOf('|');
        if (!r.startsWith("229") || a < 0 || b <= a + 3)
            return -1;
        return connectTo(quint16(r.mid(a + 3, b - a - 3).toUInt()));
    }
};

// A sparse file of the given size in the server's root, and its RETR started on a passive
// data connection that is returned unread (-1 where any step fails).
int startBigDownload(RawFtp &c, const QString &root, quint16 port, qint64 bytes)
{
    // resize() extends the file without writing to it, so even 512 MiB need next to no disk space
    // where the file system supports holes.
    QFile f(root + "/big.bin");
    if (!f.open(QIODevice::WriteOnly) || !f.resize(bytes)) {
        ADD_FAILURE() << "cannot make " << f.fileName().toStdString();
        return -1;
    }
    f.close();
    if (!c.open(port) || !c.login()) {
        ADD_FAILURE() << "no session";
        return -1;
    }
    const int d = c.passive();
    if (d < 0) {
        ADD_FAILURE() << "no passive data connection";
        return -1;
    }
    const QByteArray r = c.cmd("RETR big.bin");
    if (!r.startsWith("150")) {
        ADD_FAILURE() << r.constData();
        ::close(d);
        return -1;
    }
    // The 150 has been read, but the reply that closes the transfer has not: it is the next line
    // on c. The caller also has to close the returned socket.
    return d;
}

TEST_F(FtpLayerTest, PythonClientStoresListsAndRetrieves)
{
    QByteArray data(300000, '\0');
    // Random bytes include line ends, zeros and values above 127, so a text conversion or a cut at
    // a zero byte on either way would show in the final comparison.
    for (auto &c : data)
        c = char(QRandomGenerator::global()->bounded(256));
    writeFile(tmp.path() + "/up.bin", data);
    QByteArray out;
    // One session goes through nearly all the fixture's handlers. The source and the downloaded
    // copy lie beside the server's root, not in it, so they cannot turn up in a listing.
    ASSERT_EQ(
        python(QString(
                   "f=ftplib.FTP()\n"
                   "print(f.connect('127.0.0.1',PORT))\n"
                   "f.login('bob','pw')\n"
                   "f.mkd('d1')\n"
                   "f.storbinary('STOR d1/up.bin',open('%1/up.bin','rb'))\n"
                   "f.cwd('d1')\n"
                   "print(f.pwd())\n"
                   "lines=[];f.retrlines('LIST',lines.append);print(lines)\n"
                   "b=io.BytesIO();f.retrbinary('RETR up.bin',b.write);open('%1/down.bin','wb').write(b.getvalue())\n"
                   "print('size', f.size('up.bin'))\n"
                   "f.delete('up.bin');f.cwd('..');f.rmd('d1')\n"
                   "print(sorted(f.nlst()))\n"
                   "f.quit()\n")
                   .arg(tmp.path()),
               &out),
        0);
    EXPECT_TRUE(out.startsWith("220 Zelmora FTP Server ready.")) << out.constData();
    EXPECT_TRUE(out.contains("\n/d1\n"));
    EXPECT_TRUE(out.contains("up.bin"));
    EXPECT_TRUE(out.contains(" 300000 "));
    EXPECT_TRUE(out.contains("\nsize 300000\n")) << out.constData();
    // The last thing printed is the name list of the root after the file and its directory were
    // removed, so it has to be the empty Python list.
    EXPECT_TRUE(out.trimmed().endsWith("[]"));
    EXPECT_EQ(readFile(tmp.path() + "/down.bin"), data);
}

TEST_F(FtpLayerTest, AClientThatDropsADownloadGetsTheAbortReply)
{
    RawFtp c;
    // 256 MiB are more than the socket buffers take, so the server is still sending when the data
    // connection goes away.
    const int d = startBigDownload(c, root, srv.BoundPort(), qint64(256) << 20);
    ASSERT_GE(d, 0);
    char b[4096];
    ASSERT_GT(::recv(d, b, sizeof b, 0), 0);
    // Gone in the middle (unread bytes make the close a reset). The server, and the process
    // that runs it, live on.
    ::close(d);
    // The 150 was consumed when the download started, so this is the transfer's closing reply. The
    // NOOP then shows that only the transfer ended and not the session.
    EXPECT_TRUE(c.line().startsWith("426"));
    EXPECT_TRUE(c.cmd("NOOP").startsWith("200"));
}

TEST_F(FtpLayerTest, StopEndsADownloadThatTheClientStoppedReading)
{
    // Far more than the socket buffers of both ends hold.
    RawFtp c;
    const int d = startBigDownload(c, root, srv.BoundPort(), qint64(512) << 20);
    ASSERT_GE(d, 0);
    // The data connection is never read. Stop must still end the session.
    std::atomic<bool> stopped{false};
    // Stop runs in a thread of its own, so that a Stop that hangs can be seen and reported by the
    // waiting test instead of blocking it.
    std::thread t([&] {
        srv.Stop();
        stopped = true;
    });
    const bool ended = waitFor([&] { return stopped.load(); }, 60000);
    ::close(d); // frees a stuck server, so the test ends either way
    t.join();
    EXPECT_TRUE(ended);
}

TEST_F(FtpLayerTest, ADownloadThatTheClientStopsReadingRunsIntoTheDataTimeOut)
{
    // The time-out is changed while the server is stopped. Port is 0, so the restart may bind
    // another port: BoundPort() has to be read again after Start.
    srv.Stop();
    srv.DataTimeoutMs = 1000;
    ASSERT_TRUE(srv.Start());
    RawFtp c;
    const int d = startBigDownload(c, root, srv.BoundPort(), qint64(512) << 20);
    ASSERT_GE(d, 0);
    // Nothing is read: the server gives up, says so, and the session goes on.
    const QByteArray r = c.line(120000);
    ::close(d);
    EXPECT_TRUE(r.startsWith("426")) << r.constData();
    EXPECT_TRUE(c.cmd("NOOP").startsWith("200"));
}

TEST_F(FtpLayerTest, AnUploadResumedWithRestContinuesAtItsOffset)
{
    // The first part arrived before the connection broke; the client resumes behind it.
    writeFile(root + "/part.bin", "0123456789");
    writeFile(tmp.path() + "/rest.bin", "ABCDEF");
    QByteArray out;
    // With rest=4 ftplib sends REST 4 before STOR: "0123" stays, and the six new bytes take the
    // place of "456789". The file is then ten bytes long, so an offset of 99 lies behind its end.
    // ftplib raises error_perm for replies in the 500s, which prints as "beyond 5...".
    ASSERT_EQ(python(QString(
                         "f=ftplib.FTP();f.connect('127.0.0.1',PORT);f.login('bob','pw')\n"
                         "print(f.storbinary('STOR part.bin',open('%1/rest.bin','rb'),rest=4))\n"
                         "try:\n f.storbinary('STOR part.bin',open('%1/rest.bin','rb'),rest=99);print('beyond ok')\n"
                         "except ftplib.error_perm as e:\n print('beyond',e)\n"
                         "f.quit()\n")
                         .arg(tmp.path()),
                     &out),
              0);
    EXPECT_TRUE(out.contains("226")) << out.constData();
    EXPECT_EQ(readFile(root + "/part.bin"), QByteArray("0123ABCDEF"));
    // An offset behind the end of the file would leave a hole: refused, the file as it was.
    EXPECT_TRUE(out.contains("beyond 5")) << out.constData();
    EXPECT_EQ(readFile(root + "/part.bin"), QByteArray("0123ABCDEF"));
}

TEST_F(FtpLayerTest, ActiveModeConnectsOnlyToTheClientsOwnAddressAndUnprivilegedPorts)
{
    // A client that defaults to active mode stores, lists and retrieves.
    QByteArray out;
    // With set_pasv(False) ftplib listens itself and the server has to connect to it. The payload
    // is 6 letters times 1000, the 6000 bytes expected below.
    ASSERT_EQ(python(QString(
                         "f=ftplib.FTP();f.connect('127.0.0.1',PORT);f.login('bob','pw');f.set_pasv(False)\n"
                         "print(f.storbinary('STOR act.bin',io.BytesIO(b'active'*1000)))\n"
                         "b=io.BytesIO();print(f.retrbinary('RETR act.bin',b.write));print('got',len(b.getvalue()))\n"
                         "print('names',f.nlst())\n"
                         "f.quit()\n"),
                     &out),
              0);
    EXPECT_EQ(readFile(root + "/act.bin"), QByteArray("active").repeated(1000));
    EXPECT_TRUE(out.contains("got 6000")) << out.constData();
    EXPECT_TRUE(out.contains("names ['act.bin']")) << out.constData();
    // Anywhere else is refused before any connection is made: another host, another loopback
    // address, a privileged port, an address family the server does not speak, nonsense.
    struct Case {
        const char *cmd;
        const char *reply;
    };
    const Case cases[] = {
        {"PORT 10,1,2,3,156,64", "501"},     {"PORT 127,0,0,2,156,64", "501"},
        {"PORT 127,0,0,1,0,21", "501"},      {"PORT 127,0,0,1,3,255", "501"},
        {"EPRT |1|192.0.2.1|40000|", "501"}, {"EPRT |1|127.0.0.1|80|", "501"},
        {"EPRT |2|::1|40000|", "522"},       {"PORT 127,0,0,1,300,1", "501"},
        {"EPRT |1|127.0.0.1|", "501"},       {"PORT", "501"},
    };
    RawFtp c;
    ASSERT_TRUE(c.open(srv.BoundPort()));
    ASSERT_TRUE(c.login());
    for (const Case &k : cases) {
        EXPECT_TRUE(c.cmd(k.cmd).startsWith(k.reply)) << k.cmd;
        // Nothing prepared: a transfer asks for a data connection first.
        EXPECT_TRUE(c.cmd("LIST").startsWith("425")) << k.cmd;
    }
    // The first port that is not privileged, on the client's own address, is taken.
    const int l = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // The port stays 0 for bind, so the system picks a free one. getsockname then writes the
    // choice into a, in network byte order, and EPRT needs it as a plain decimal number.
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(l, reinterpret_cast<sockaddr *>(&a), sizeof a), 0);
    // The system completes a connection to a listening socket before accept is called. The test
    // can therefore read the 150 first and accept afterwards without holding up the server.
    ASSERT_EQ(::listen(l, 1), 0);
    socklen_t al = sizeof a;
    ::getsockname(l, reinterpret_cast<sockaddr *>(&a), &al);
    const quint16 p = ntohs(a.sin_port);
    writeFile(root + "/e.txt", "eprt");
    EXPECT_TRUE(c.cmd(QByteArray("EPRT |1|127.0.0.1|") + QByteArray::number(p) + "|").startsWith("200"));
    EXPECT_TRUE(c.cmd("RETR e.txt").startsWith("150"));
    // accept alone would block for ever if the server did not connect; the poll turns that into a
    // failure after 30 seconds.
    pollfd pl{l, POLLIN, 0};
    ASSERT_EQ(::poll(&pl, 1, 30000), 1);
    const int d = ::accept(l, nullptr, nullptr);
    ::close(l);
    ASSERT_GE(d, 0);
    QByteArray got;
    char b[64];
    // In stream mode the end of the file is the closing of the data connection, so the loop reads
    // until recv returns 0.
    for (ssize_t n; (n = ::recv(d, b, sizeof b, 0)) > 0;)
        got.append(b, n);
    ::close(d);
    EXPECT_EQ(got, QByteArray("eprt"));
    EXPECT_TRUE(c.line().startsWith("226"));
}

TEST_F(FtpLayerTest, ResumedRetrievesNameTheRestAndAnOffsetBehindTheEndIsRefused)
{
    writeFile(root + "/r.bin", "0123456789");
    RawFtp c;
    ASSERT_TRUE(c.open(srv.BoundPort()));
    ASSERT_TRUE(c.login());
    struct Case {
        int rest;
        const char *first; // the reply to RETR
        QByteArray data;   // what the data connection brings
        const char *last;  // the reply after the transfer (none for a refusal)
    };
    // The announced size is what is left to send: 10 - 4 = 6 bytes at offset 4. An offset equal to
    // the file size is still valid and gives an empty transfer, so 10 and 11 pin the limit from
    // both sides.
    const Case cases[] = {
        {0, "150 Opening BINARY mode data connection for r.bin (10 bytes).", "0123456789", "226"},
        {4, "150 Opening BINARY mode data connection for r.bin (6 bytes).", "456789", "226"},
        {10, "150 Opening BINARY mode data connection for r.bin (0 bytes).", "", "226"},
        {11, "554", "", nullptr},
        {99, "554", "", nullptr},
    };
    for (const Case &k : cases) {
        if (k.rest)
            ASSERT_TRUE(c.cmd("REST " + QByteArray::number(k.rest)).startsWith("350"));
        const int d = c.passive();
        ASSERT_GE(d, 0);
        const QByteArray r = c.cmd("RETR r.bin");
        EXPECT_TRUE(r.startsWith(k.first)) << k.rest << ": " << r.constData();
        QByteArray got;
        char b[64];
        pollfd p{d, POLLIN, 0};
        // A refused transfer never opens the data connection; the passive port is closed.
        while (::poll(&p, 1, 30000) == 1) {
            // An orderly end and an error both leave the loop, because the connection of a refused
            // transfer may be closed either way.
            const ssize_t n = ::recv(d, b, sizeof b, 0);
            if (n <= 0)
                break;
            got.append(b, n);
        }
        ::close(d);
        EXPECT_EQ(got, k.data) << k.rest;
        if (k.last)
            EXPECT_TRUE(c.line().startsWith(k.last)) << k.rest;
        // No late "226" for a refused one: the next reply is the NOOP's.
        EXPECT_TRUE(c.cmd("NOOP").startsWith("200")) << k.rest;
    }
}

TEST_F(FtpLayerTest, AnUploadCutOffIsReportedAsBrokenBeforeTheReply)
{
    RawFtp c;
    ASSERT_TRUE(c.open(srv.BoundPort()));
    ASSERT_TRUE(c.login());
    // Whole: reported done.
    int d = c.passive();
    ASSERT_GE(d, 0);
    ASSERT_TRUE(c.cmd("STOR whole.bin").startsWith("150"));
    ASSERT_EQ(::send(d, "abc", 3, MSG_NOSIGNAL), 3);
    ::close(d);
    EXPECT_TRUE(c.line().startsWith("226"));
    // Checked right after the 226 and without waiting, so the server has to call OnStoreDone
    // before it sends the reply.
    EXPECT_EQ(storesDone.load(), 1);
    // Cut off by a reset: reported broken, and the reply says so.
    d = c.passive();
    ASSERT_GE(d, 0);
    ASSERT_TRUE(c.cmd("STOR cut.bin").startsWith("150"));
    ASSERT_EQ(::send(d, "abc", 3, MSG_NOSIGNAL), 3);
    // Lingering switched on with a time of 0 makes close send a reset instead of the normal end of
    // stream. A normal close is how every complete upload ends in stream mode, so only the reset
    // tells the server that this one was cut off.
    const linger lg{1, 0};
    ::setsockopt(d, SOL_SOCKET, SO_LINGER, &lg, sizeof lg);
    ::close(d);
    const QByteArray r = c.line();
    EXPECT_FALSE(r.startsWith("226")) << r.constData();
    EXPECT_EQ(storesBroken.load(), 1);
    EXPECT_EQ(storesDone.load(), 1);
}

TEST_F(FtpLayerTest, TheUserReplyEchoesOnlyThePrintableCharactersOfTheName)
{
    RawFtp c;
    ASSERT_TRUE(c.open(srv.BoundPort()));
    // The replies are compared whole, line end included. Spaces and the two bytes of the UTF-8
    // letter are kept; control characters are dropped without a substitute. A hex escape in a
    // literal swallows all hex digits behind it, so a new case with such a character after an
    // escape needs the literal split.
    const struct {
        QByteArray user;
        QByteArray reply;
    } cases[] = {
        {"bob", "331 Password required for bob.\r\n"},
        {"Ann Lee", "331 Password required for Ann Lee.\r\n"},
        {"J\xc3\xbcrgen", "331 Password required for J\xc3\xbcrgen.\r\n"},
        // A CR, an escape sequence, a bell, a tab and DEL never go back out.
        {"a\rFORGED", "331 Password required for aFORGED.\r\n"},
        {"\x1b[2J\x1b]0;t\x07x", "331 Password required for [2J]0;tx.\r\n"},
        {"t\tab\x7f\x01z", "331 Password required for tabz.\r\n"},
    };
    for (const auto &k : cases)
        EXPECT_EQ(c.cmd("USER " + k.user), k.reply) << k.user.toStdString();
    // The session goes on as before.
    EXPECT_TRUE(c.login());
}

TEST_F(FtpLayerTest, AnUploadWithoutADataConnectionLeavesTheFileAsItWas)
{
    writeFile(root + "/keep.txt", "stored before");
    RawFtp c;
    ASSERT_TRUE(c.open(srv.BoundPort()));
    ASSERT_TRUE(c.login());
    // No PASV first (as after a refused PORT, or a second upload on the first's passive port).
    for (const QByteArray &cmd : {QByteArray("STOR keep.txt"), QByteArray("APPE keep.txt")}) {
        // The fixture opens the file for STOR with O_TRUNC, so asking it for the file before there
        // is a data connection would already have emptied it.
        EXPECT_TRUE(c.cmd(cmd).startsWith("425")) << cmd.constData();
        EXPECT_EQ(readFile(root + "/keep.txt"), QByteArray("stored before")) << cmd.constData();
    }
    // A passive port that the client never reaches (a firewall between them): the upload
    // fails, the file stays.
    srv.Stop();
    srv.DataTimeoutMs = 1000;
    ASSERT_TRUE(srv.Start());
    RawFtp b;
    ASSERT_TRUE(b.open(srv.BoundPort()));
    ASSERT_TRUE(b.login());
    // Sends EPSV by hand, because passive() would also connect to the port and the point here is
    // that nobody does.
    ASSERT_TRUE(b.cmd("EPSV").startsWith("229"));
    QByteArray r = b.cmd("STOR keep.txt");
    // The server may announce the transfer first and fail afterwards, or refuse it at once. Either
    // way the final answer has to be the 425.
    if (r.startsWith("150"))
        r = b.line();
    EXPECT_TRUE(r.startsWith("425")) << r.constData();
    EXPECT_EQ(readFile(root + "/keep.txt"), QByteArray("stored before"));
}

TEST_F(FtpLayerTest, AClientThatNeverTakesItsRepliesIsDroppedAfterTheIdleTime)
{
    srv.Stop();
    srv.IdleTimeoutMs = 1000;
    ASSERT_TRUE(srv.Start());
    RawFtp c;
    ASSERT_TRUE(c.open(srv.BoundPort()));
    // Commands without end, not one reply read: once both ends' buffers are full the server
    // cannot send, and the session must not wait for ever.
    const QByteArray noops = QByteArray("NOOP\r\n").repeated(100000);
    // Each round offers 600000 bytes. Once the server is stuck on its replies it stops reading,
    // the buffers fill up, and MSG_DONTWAIT makes send fail instead of blocking the test, which
    // ends the loop early.
    for (int i = 0; i < 200; ++i)
        if (::send(c.fd, noops.constData(), size_t(noops.size()), MSG_NOSIGNAL | MSG_DONTWAIT) < 0)
            break;
    // The client keeps its socket open throughout, so the count can only fall to 0 because the
    // server gave up on the session.
    EXPECT_TRUE(waitFor([&] { return srv.SessionCount() == 0; }, 120000)) << srv.SessionCount();
}

TEST_F(FtpLayerTest, WrongLoginsAndEscapesAreRefused)
{
    QByteArray out;
    // "PW" differs from the password only in case. The right login then follows on the same
    // connection, so a refusal must not end it. ftplib sends CDUP for a plain ".." and CWD for the
    // other two, so both commands are tried at the root.
    ASSERT_EQ(python("f=ftplib.FTP();f.connect('127.0.0.1',PORT)\n"
                     "try:\n f.login('bob','PW');print('in')\nexcept ftplib.error_perm as e:\n print('refused',e)\n"
                     "f.login('bob','pw')\n"
                     "for d in ['..','../..','/..']:\n"
                     " try:\n  f.cwd(d);print('cwd',d,f.pwd())\n except ftplib.error_perm as e:\n  print('no',d)\n"
                     "try:\n f.sendcmd('PORT 127,0,0,1,1,1');print('port ok')\nexcept ftplib.error_perm as e:\n "
                     "print('port',e)\n"
                     "f.quit()\n",
                     &out),
              0);
    EXPECT_TRUE(out.contains("refused 530")) << out.constData();
    EXPECT_TRUE(out.contains("no ..\n"));
    EXPECT_TRUE(out.contains("no ../..\n"));
    EXPECT_TRUE(out.contains("no /..\n"));
    EXPECT_TRUE(out.contains("port 501")) << out.constData(); // port 257: privileged
}

TEST_F(FtpLayerTest, AnonymousLoginFollowsTheSetting)
{
    QByteArray out;
    // The fixture's OnUserLogin accepts only bob, so this 230 comes from the server's anonymous
    // setting. The two halves use the two customary names, ftp and anonymous.
    ASSERT_EQ(python("f=ftplib.FTP();f.connect('127.0.0.1',PORT);print(f.login('ftp','me@x'))\n", &out), 0);
    EXPECT_TRUE(out.contains("230")) << out.constData();
    srv.Stop();
    srv.AllowAnonymous = false;
    ASSERT_TRUE(srv.Start());
    ASSERT_EQ(python("f=ftplib.FTP();f.connect('127.0.0.1',PORT)\n"
                     "try:\n f.login('anonymous','x');print('in')\nexcept ftplib.error_perm as e:\n print('refused')\n",
                     &out),
              0);
    EXPECT_TRUE(out.contains("refused"));
}

TEST_F(FtpLayerTest, TheConnectionLimitIsAnswered421)
{
    srv.Stop();
    srv.MaxConnections = 1;
    ASSERT_TRUE(srv.Start());
    QByteArray out;
    // connect() in ftplib reads the greeting, so the first client is counted before the second one
    // tries, and the variable a keeps it connected. The 421 takes the place of the greeting and
    // makes connect() raise.
    ASSERT_EQ(
        python("a=ftplib.FTP();a.connect('127.0.0.1',PORT)\n"
               "b=ftplib.FTP()\n"
               "try:\n b.connect('127.0.0.1',PORT);print('second in')\nexcept ftplib.Error as e:\n print('second',e)\n",
               &out),
        0);
    EXPECT_TRUE(out.contains("second 421 Too many connections. Try again later.")) << out.constData();
}

TEST_F(FtpLayerTest, CurlListsAndFetches)
{
    writeFile(root + "/a.txt", "hello ftp\n");
    QByteArray out;
    QByteArray dbg;
    ASSERT_EQ(runProgram("curl",
                         {"-s", "--max-time", "30", QString("ftp://bob:pw@127.0.0.1:%1/a.txt").arg(srv.BoundPort())},
                         &out, &dbg),
              0)
        << dbg.constData();
    EXPECT_EQ(out, QByteArray("hello ftp\n"));
    // The slash at the end of the URL makes curl ask for a directory listing instead of a file.
    ASSERT_EQ(runProgram("curl", {"-s", "--max-time", "30", QString("ftp://bob:pw@127.0.0.1:%1/").arg(srv.BoundPort())},
                         &out),
              0);
    EXPECT_TRUE(out.contains(" a.txt\n")) << out.constData();
}

TEST_F(FtpLayerTest, OwnClientLogsInListsAndChangesDirectory)
{
    QDir().mkpath(root + "/sub/deeper");
    writeFile(root + "/sub/f.txt", "12345");
    TFtpClient c;
    c.TimeoutMs = 10000;
    ASSERT_TRUE(c.Connect("127.0.0.1", srv.BoundPort())) << c.LastError().toStdString();
    // The refused login has to leave the connection usable: the next Login goes out on it without
    // a new Connect.
    EXPECT_FALSE(c.Login("bob", "nope"));
    EXPECT_EQ(c.LastReply().Code, 530);
    ASSERT_TRUE(c.Login("bob", "pw"));
    ASSERT_TRUE(c.ChangeDir("sub"));
    QList<TFtpListItem> items;
    ASSERT_TRUE(c.List(items)) << c.LastError().toStdString();
    // The order is part of the check. The fixture lists with QDir, which sorts by name unless told
    // otherwise, so "deeper" comes before "f.txt".
    ASSERT_EQ(items.size(), 2);
    EXPECT_EQ(items[0].Name, QString("deeper"));
    EXPECT_TRUE(items[0].IsDir);
    EXPECT_EQ(items[1].Name, QString("f.txt"));
    EXPECT_EQ(items[1].Size, 5);
    // A line break in the argument would turn one command into two, and the extra reply would put
    // the later ones out of step. The working directory check that follows would then read the
    // wrong answer.
    EXPECT_FALSE(c.ChangeDir("x\r\nDELE f.txt"));
    ASSERT_TRUE(c.ChangeDirUp());
    QString pwd;
    ASSERT_TRUE(c.PrintWorkingDir(pwd));
    EXPECT_EQ(pwd, QString("/"));
    c.Disconnect();
    EXPECT_FALSE(c.Connected());
}

// A peer that shares no code with this program, so a mistake made alike in the formatter and the
// parser cannot cancel itself out. It needs the pyftpdlib module for the system's Python. The
// script prints its port first, which tells the test that the server is listening.
TEST(FtpClientPeer, ListsAPyftpdlibServer)
{
    QTemporaryDir t;
    QDir().mkpath(t.path() + "/d");
    writeFile(t.path() + "/x.bin", QByteArray(1234567, 'x'));
    QProcess py;
    py.start("/usr/bin/python3", {"-c",
                                  "import sys\n"
                                  "from pyftpdlib.authorizers import DummyAuthorizer\n"
                                  "from pyftpdlib.handlers import FTPHandler\n"
                                  "from pyftpdlib.servers import FTPServer\n"
                                  "a=DummyAuthorizer();a.add_user('u','p',sys.argv[1],perm='elr')\n"
                                  "h=FTPHandler;h.authorizer=a\n"
                                  "s=FTPServer(('127.0.0.1',0),h)\n"
                                  "print(s.address[1],flush=True)\n"
                                  "s.serve_forever()\n",
                                  t.path()});
    ASSERT_TRUE(py.waitForReadyRead(20000));
    const quint16 port = quint16(py.readLine().trimmed().toUInt());
    TFtpClient c;
    ASSERT_TRUE(c.Connect("127.0.0.1", port)) << c.LastError().toStdString();
    EXPECT_FALSE(c.Login("u", "wrong"));
    // Connect is called again without a Disconnect in between, so it has to drop the old session
    // and begin a new one.
    ASSERT_TRUE(c.Connect("127.0.0.1", port));
    ASSERT_TRUE(c.Login("u", "p")) << c.LastError().toStdString();
    QList<TFtpListItem> items;
    ASSERT_TRUE(c.List(items)) << c.LastError().toStdString();
    // Keyed by name because the other server's listing order is not something to rely on.
    QMap<QString, TFtpListItem> byName;
    for (const auto &i : items)
        byName[i.Name] = i;
    EXPECT_TRUE(byName["d"].IsDir);
    EXPECT_EQ(byName["x.bin"].Size, 1234567);
    EXPECT_TRUE(byName["x.bin"].Modified.isValid());
    ASSERT_TRUE(c.ChangeDir("d"));
    ASSERT_TRUE(c.ChangeDirUp());
    c.Disconnect();
    py.kill();
    py.waitForFinished();
}

TEST(TftpClientBinding, OpensAndClosesItsSocket)
{
    TTftpClient c;
    // Port 0 lets the system choose the local port, which LocalPort() then reports. The second
    // client asks for exactly that number, so it has to fail while the first holds it and succeed
    // once the first is closed.
    ASSERT_TRUE(c.Open("127.0.0.1", 0));
    EXPECT_TRUE(c.Active());
    EXPECT_NE(c.LocalPort(), 0);
    const quint16 p = c.LocalPort();
    TTftpClient d;
    int err = 0;
    EXPECT_FALSE(d.Open("127.0.0.1", p, &err));
    EXPECT_EQ(err, EADDRINUSE);
    c.Close();
    EXPECT_FALSE(c.Active());
    EXPECT_TRUE(d.Open("127.0.0.1", p));
}

// A TFTP peer of its own making, for what real clients do only by mishap: stale ACKs,
// unanswered packets, repeated requests.
struct RawTftp {
    int fd = -1;
    // The request goes to this address, but the transfer answers from a port of its own. The
    // socket is therefore left unconnected and the two addresses are kept apart.
    sockaddr_in server{};
    sockaddr_in tid{}; // where the transfer's packets come from
    explicit RawTftp(quint16 port)
    {
        fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        // The port is left at 0 for the bind, so the system picks one, and it stays the same for
        // the life of the object. Requests sent twice through one object thus come from the same
        // port, as a client's repetition would.
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a);
        server = a;
        server.sin_port = htons(port);
    }
    ~RawTftp() { ::close(fd); }
    // TFTP numbers are two bytes, high one first: 258 becomes 01 02.
    static QByteArray u16(quint16 v) { return QByteArray(1, char(v >> 8)) + char(v & 0xFF); }
    // The casts to uchar keep a byte such as 0xFF from being taken as a negative char. 01 02 gives
    // 1 * 256 + 2 = 258. The packet must hold at least i + 2 bytes.
    static quint16 at16(const QByteArray &p, int i) { return quint16((uchar(p[i]) << 8) | uchar(p[i + 1])); }
    void request(quint16 op, const QByteArray &name, const QList<QByteArray> &options = {})
    {
        // A request is the opcode (1 to read, 2 to write), the file name and the mode, with a zero
        // byte behind each string. Options follow as a flat list of name, value, name, value. The
        // zeros are appended as characters, because a string literal holding only a zero would add
        // nothing.
        QByteArray p = u16(op) + name + '\0' + "octet" + '\0';
        for (const QByteArray &o : options)
            p += o + '\0';
        ::sendto(fd, p.constData(), size_t(p.size()), 0, reinterpret_cast<const sockaddr *>(&server), sizeof server);
    }
    // Sends to whatever port the last packet came from, so next() has to have returned a packet
    // before this or ack() is used.
    void toTid(const QByteArray &p)
    {
        ::sendto(fd, p.constData(), size_t(p.size()), 0, reinterpret_cast<const sockaddr *>(&tid), sizeof tid);
    }
    void ack(quint16 block) { toTid(u16(4) + u16(block)); }
    // The next packet (empty when none comes within the bound); its sender becomes the TID.
    QByteArray next(int boundMs = 30000, sockaddr_in *from = nullptr)
    {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, boundMs) <= 0)
            return QByteArray();
        // Larger than any UDP datagram, so recvfrom cannot cut a packet short.
        QByteArray b(70000, '\0');
        sockaddr_in f{};
        socklen_t l = sizeof f;
        const ssize_t n = ::recvfrom(fd, b.data(), size_t(b.size()), 0, reinterpret_cast<sockaddr *>(&f), &l);
        if (n < 0)
            return QByteArray();
        // Each packet overwrites this, even one from an unexpected port. A test that has to tell
        // two senders apart asks for the address through from and keeps its own copy.
        tid = f;
        if (from)
            *from = f;
        return b.left(n);
    }
};

class TftpLayerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        srv.Port = 0;
        srv.OnReadFile = [this](const TTftpRequest &r, QString *) {
            // Only the last part of the requested name is used, so whatever path the client sends,
            // the file is looked up directly in tmp. open returns -1 for a missing file, and that
            // goes back to the server as it is.
            return ::open((tmp.path() + "/" + QFileInfo(r.FileName).fileName()).toLocal8Bit().constData(),
                          O_RDONLY | O_CLOEXEC);
        };
        srv.OnWriteFile = [this](const TTftpRequest &r, QString *) {
            ++writes;
            return ::open((tmp.path() + "/" + QFileInfo(r.FileName).fileName()).toLocal8Bit().constData(),
                          O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        };
        // Called from the server's side while the test body runs, so tests wait for these counters
        // rather than reading them right after the client has finished.
        srv.OnTransferComplete = [this](const TTftpRequest &, bool ok) { ok ? ++good : ++bad; };
        ASSERT_TRUE(srv.Start());
    }
    QString url(const QString &name) const { return QString("tftp://127.0.0.1:%1/%2").arg(srv.BoundPort()).arg(name); }
    QTemporaryDir tmp;
    TTftpServer srv;
    std::atomic<int> good{0}, bad{0}, writes{0};
};

TEST_F(TftpLayerTest, CurlGetsAndPutsByteForByte)
{
    // 716817 bytes: with blocks of 512 that is 1400 full ones and a last one of 17 bytes. With
    // blocks of 8 it is 89602 full ones and a last byte, well beyond the 65535 that a 16-bit block
    // number can count.
    QByteArray data(700 * 1024 + 17, '\0');
    for (auto &c : data)
        c = char(QRandomGenerator::global()->bounded(256));
    writeFile(tmp.path() + "/src.bin", data);
    QByteArray out;
    ASSERT_EQ(runProgram("curl", {"-s", "--max-time", "120", url("src.bin")}, &out), 0);
    EXPECT_EQ(out, data);
    // Block size 8: more than 65535 blocks, so the block number rolls over.
    ASSERT_EQ(runProgram("curl", {"-s", "--max-time", "300", "--tftp-blksize", "8", url("src.bin")}, &out), 0);
    EXPECT_EQ(out.size(), data.size());
    EXPECT_EQ(out, data);
    ASSERT_EQ(runProgram("curl", {"-s", "--max-time", "120", "-T", tmp.path() + "/src.bin", url("put.bin")}), 0);
    EXPECT_EQ(readFile(tmp.path() + "/put.bin"), data);
    // Two downloads and one upload. The server may count the last one only after curl has exited,
    // hence the wait.
    EXPECT_TRUE(waitFor([&] { return good.load() == 3; })) << good.load();
}

TEST_F(TftpLayerTest, TftpHpaInNetasciiAndAMissingFile)
{
    writeFile(tmp.path() + "/text.txt", "line1\nline2\r\nend");
    const QString port = QString::number(srv.BoundPort());
    QByteArray out, err;
    const QString got = tmp.path() + "/got.txt";
    // On the wire netascii writes a line feed as CR LF and a lone CR as CR NUL. The text mixes
    // both line ends, so it comes back unchanged only if the server encodes the CR and the LF
    // separately. The -c option has to come last because it takes the rest of the command line.
    runProgram("tftp", {"127.0.0.1", port, "-m", "netascii", "-c", "get", "text.txt", got}, &out, &err);
    EXPECT_EQ(readFile(got), QByteArray("line1\nline2\r\nend")) << err.constData();
    const QString missing = tmp.path() + "/missing.txt";
    runProgram("tftp", {"127.0.0.1", port, "-c", "get", "nothere.txt", missing}, &out, &err);
    // The message is looked for in both output streams together, so it does not matter which of
    // them the client writes errors to.
    EXPECT_TRUE((out + err).contains("File not found")) << (out + err).constData();
}

TEST_F(TftpLayerTest, APeerRepeatingAStaleAckDoesNotHoldTheTransferOpen)
{
    // Two blocks, 512 and 488 bytes, so the transfer cannot finish while block 1 is
    // unacknowledged.
    writeFile(tmp.path() + "/two.bin", QByteArray(1000, 'x'));
    RawTftp c(srv.BoundPort());
    c.request(1, "two.bin");
    QByteArray p = c.next();
    ASSERT_EQ(RawTftp::at16(p, 0), 3);
    ASSERT_EQ(RawTftp::at16(p, 2), 1);
    // Block 1 is never acknowledged, only the request over and over: the server sends block 1
    // again, then gives up as it would for a silent peer.
    int resent = 0;
    const bool gaveUp = waitFor(
        [&] {
            // An ACK of block 0 goes out at least every 50 ms or so. If it restarted the server's
            // wait for the right ACK, the transfer would go on for as long as the peer kept
            // sending.
            c.ack(0);
            const QByteArray q = c.next(50);
            if (q.size() >= 4 && RawTftp::at16(q, 0) == 3 && RawTftp::at16(q, 2) == 1)
                ++resent;
            return bad.load() == 1;
        },
        120000);
    EXPECT_TRUE(gaveUp);
    EXPECT_GE(resent, 1);
    EXPECT_EQ(good.load(), 0);
}

TEST_F(TftpLayerTest, StopDoesNotWaitOutTheTimeOutThePeerAskedFor)
{
    srv.Stop();
    // Raises the server's limit so that it accepts the 255 seconds; the OACK below confirms that
    // the option was taken up.
    srv.MaxOptionTimeoutS = 255;
    ASSERT_TRUE(srv.Start());
    writeFile(tmp.path() + "/f.bin", QByteArray(1000, 'x'));
    RawTftp c(srv.BoundPort());
    c.request(1, "f.bin", {"timeout", "255"});
    QByteArray p = c.next();
    ASSERT_EQ(RawTftp::at16(p, 0), 6) << p.toHex().constData(); // OACK
    // Answered once, so the agreed 255 s hold; block 1 is left unanswered.
    c.ack(0);
    // The ACK of block 0 confirms the OACK, and only then does the first data block come. From
    // here on the server is waiting with the long time-out.
    p = c.next();
    ASSERT_EQ(RawTftp::at16(p, 0), 3) << p.toHex().constData();
    std::atomic<bool> stopped{false};
    std::thread t([&] {
        srv.Stop();
        stopped = true;
    });
    // Bounded far below the 255 s the peer asked for.
    EXPECT_TRUE(waitFor([&] { return stopped.load(); }, 60000));
    t.join();
    // Read without waiting: by the time Stop returns, the transfer it broke off must have been
    // reported as failed.
    EXPECT_EQ(bad.load(), 1);
}

TEST_F(TftpLayerTest, AFileThatCannotBeReadEndsTheTransferAsFailed)
{
    // The fixture opens what is asked for; a directory opens but does not read.
    ASSERT_TRUE(QDir().mkpath(tmp.path() + "/adir"));
    RawTftp c(srv.BoundPort());
    // Opening a directory read-only succeeds, so the failure comes only with the first read, after
    // the request has been accepted.
    c.request(1, "adir");
    const QByteArray p = c.next();
    ASSERT_GE(p.size(), 4);
    EXPECT_EQ(RawTftp::at16(p, 0), 5) << p.toHex().constData();
    // A careless peer that acknowledges block 1 all the same gets no end of file after the
    // error: the transfer counts as failed.
    c.ack(1);
    const QByteArray more = c.next(3000);
    // An empty data packet here would look to the client like the regular end of an empty or
    // complete file, and the failed read would pass for a success.
    EXPECT_FALSE(more.size() >= 2 && RawTftp::at16(more, 0) == 3) << more.toHex().constData();
    c.ack(1);
    // Waits for the sum of both counters, so a transfer wrongly counted as good ends the wait as
    // well and is caught by the next check.
    EXPECT_TRUE(waitFor([&] { return good.load() + bad.load() == 1; }, 60000));
    EXPECT_EQ(good.load(), 0);
    EXPECT_EQ(bad.load(), 1);
}

TEST_F(TftpLayerTest, ARepeatedRequestIsServedByTheTransferUnderWay)
{
    RawTftp c(srv.BoundPort());
    // A client whose first request seemed lost sends it again from the same port.
    c.request(2, "dup.bin");
    // Sent before any answer is read, so the second request meets a transfer that is still waiting
    // for its first data block.
    c.request(2, "dup.bin");
    sockaddr_in first{}, other{};
    const QByteArray p = c.next(30000, &first);
    ASSERT_GE(p.size(), 4);
    ASSERT_EQ(RawTftp::at16(p, 0), 4);
    c.tid = first;
    // Opcode 3 is data. 100 bytes are less than a full block of 512, so block 1 is also the last
    // one.
    c.toTid(RawTftp::u16(3) + RawTftp::u16(1) + QByteArray(100, 'd'));
    // The last block is acknowledged, and no second transfer answers from a port of its own
    // or opens the file a second time.
    bool acked = false;
    // Reads on until nothing has come for 3 seconds. The ACK of block 0 may be repeated before
    // that of block 1, and a second transfer would only show itself by a packet from another port.
    for (QByteArray q = c.next(3000, &other); !q.isEmpty(); q = c.next(3000, &other)) {
        EXPECT_EQ(other.sin_port, first.sin_port) << q.toHex().constData();
        if (other.sin_port == first.sin_port && q.size() >= 4 && RawTftp::at16(q, 0) == 4 && RawTftp::at16(q, 2) == 1)
            acked = true;
    }
    EXPECT_TRUE(acked);
    EXPECT_TRUE(waitFor([&] { return good.load() == 1; }, 60000));
    EXPECT_EQ(writes.load(), 1);
    EXPECT_EQ(readFile(tmp.path() + "/dup.bin"), QByteArray(100, 'd'));
}

TEST_F(TftpLayerTest, RequestsFromPortsThatNeverAnswerCannotLockOthersOut)
{
    writeFile(tmp.path() + "/f.bin", QByteArray(100, 'x'));
    std::atomic<int> refused{0};
    // The server calls OnRefused from its own side while the test reads the list, and a string
    // list, unlike the counter, needs a lock for that.
    std::mutex reasonLock;
    QStringList reasons;
    srv.Stop();
    srv.OnRefused = [&](const TTftpRequest &, const QString &reason, int notReported) {
        // A report stands for itself and for the refusals left out since the one before: with
        // notReported at 4 it adds 5.
        refused += 1 + notReported;
        std::lock_guard<std::mutex> g(reasonLock);
        reasons << reason;
    };
    ASSERT_TRUE(srv.Start());
    // As many requests as there are slots, each asking for the longest time-out, from ports
    // that never answer.
    std::vector<std::unique_ptr<RawTftp>> silent;
    // One socket for each request, so that each comes from a different port and counts as a new
    // transfer, not a repetition. They are held by pointer because a copied RawTftp would close
    // the same descriptor twice.
    for (int i = 0; i < srv.MaxTransfers; ++i) {
        silent.push_back(std::make_unique<RawTftp>(srv.BoundPort()));
        silent.back()->request(1, "f.bin", {"timeout", "255"});
    }
    // The time-out is not taken up: the answer is the data, not an OACK naming 255 s.
    const QByteArray first = silent.front()->next();
    ASSERT_GE(first.size(), 4);
    EXPECT_EQ(RawTftp::at16(first, 0), 3) << first.toHex().constData();
    // Another host is served at once.
    RawTftp other(srv.BoundPort());
    // Swaps the peer's socket for one bound to 127.0.0.2. On Linux the whole 127 network is
    // loopback, so the server sees a different host on the same machine. The destructor then
    // closes the new descriptor.
    sockaddr_in a2{};
    a2.sin_family = AF_INET;
    inet_pton(AF_INET, "127.0.0.2", &a2.sin_addr);
    ::close(other.fd);
    other.fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ASSERT_EQ(::bind(other.fd, reinterpret_cast<sockaddr *>(&a2), sizeof a2), 0);
    other.request(1, "f.bin");
    const QByteArray p = other.next();
    ASSERT_GE(p.size(), 4);
    EXPECT_EQ(RawTftp::at16(p, 0), 3) << p.toHex().constData();
    // The file is 100 bytes long, so block 1 is the last one and this ACK completes the transfer
    // and frees its slot.
    other.ack(1);
    // The refusals of the flood's own address were reported (the first at once, the rest
    // counted into later reports).
    EXPECT_TRUE(waitFor([&] { return refused.load() >= 1; }, 60000));
    {
        std::lock_guard<std::mutex> g(reasonLock);
        ASSERT_FALSE(reasons.isEmpty());
        EXPECT_EQ(reasons.front(), QString("Too many transfers from this address"));
    }
    // The flood's own address gets its slots back once its unanswered transfers are given
    // up, long before the time-out it asked for.
    bool served = false;
    waitFor(
        [&] {
            // A new socket for each attempt, so each request comes from a new port and is judged
            // afresh. A refused or unanswered one costs at most 2 seconds before the next try, and
            // a served one is acknowledged so that it ends properly.
            RawTftp again(srv.BoundPort());
            again.request(1, "f.bin");
            const QByteArray q = again.next(2000);
            served = q.size() >= 4 && RawTftp::at16(q, 0) == 3;
            if (served)
                again.ack(1);
            return served;
        },
        60000);
    EXPECT_TRUE(served);
}

} // namespace
