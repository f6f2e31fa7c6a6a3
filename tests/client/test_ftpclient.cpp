// The client's FTP and TFTP pages in the real main window: logging in to pyftpdlib, the rows
// of its listing (sizes grouped, no ".", ".." bold maroon without image, no date, link and
// device types, a summary line skipped), double-clicks into a directory and on ".." as the
// server sees them, a wrong password, a server that never greets and a disconnect that does
// not wait for it, the TFTP binding as the system lists it, and the FTP client's bounds on a
// greeting or listing that never ends (at full speed or a trickle).
#include "client/fr_ftpclient.h"
#include "client/fr_tftpclient.h"
#include "client/mainform.h"
#include "controls/LedLabel.h"
#include "core/datadefs.h"
#include "core/progprofile.h"
#include "core/regsettings.h"
#include "core/ui/frm_log.h"
#include "core/ui/frm_wait.h"
#include "engine/gen_datadefs_clserv.h"
#include "tests/common/clsvrtest.h"
#include "tests/common/testutil.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeView>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

using namespace zelclient;

namespace {

// pyftpdlib serving a directory to the account u / Pw-secret-1, logging every command to a
// file; every listing starts with a summary line, "." and ".." and a few entries no real
// directory here has (a link, a device, a line without a date).
const char *kPyFtpd = R"PY(
import logging, sys
from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.filesystems import AbstractedFS
from pyftpdlib.handlers import FTPHandler
from pyftpdlib.servers import FTPServer
logging.basicConfig(filename=sys.argv[2], level=logging.DEBUG)
EXTRA = ["total 42", "drwxr-xr-x 2 u u 4096 Jan 01 10:00 .", "drwxr-xr-x 2 u u 4096 Jan 01 10:00 ..",
         "lrwxrwxrwx 1 u u 6 Jan 02 2020 ln -> target", "crw-rw-rw- 1 u u 0 Mar 04 2021 tty",
         "-rw-r--r-- 1 u u 5 Xyz 04 2021 nodate"]
class FS(AbstractedFS):
    def format_list(self, basedir, listing, ignore_err=True):
        for l in EXTRA:
            yield (l + "\r\n").encode()
        yield from super().format_list(basedir, listing, ignore_err)
a = DummyAuthorizer()
a.add_user("u", "Pw-secret-1", sys.argv[1], perm="elr")
h = FTPHandler
h.authorizer = a
h.abstracted_fs = FS
s = FTPServer(("127.0.0.1", 0), h)
print(s.address[1], flush=True)
s.serve_forever()
)PY";

// Runs the Python server on a directory of its own. Start() must have returned true before port is
// used, and the server ends with this object.
class FtpPeer {
public:
    // Members are destroyed after the destructor's body, so the server is already dead when this
    // directory is removed.
    QTemporaryDir dir;
    QString root;
    QString logFile;
    QProcess py;
    quint16 port = 0;

    // Creates the files the tests look for, starts the server and waits for its port. The log lies
    // beside root and not in it, so it does not turn up in the listing. False means that a file
    // could not be made or the server gave no usable port.
    bool Start()
    {
        root = dir.path() + "/root";
        logFile = dir.path() + "/ftpd.log";
        QDir().mkpath(root + "/sub/deeper");
        QFile big(root + "/big.bin");
        // Setting the size is enough, since the content is not read. The listing then shows
        // 1234567 bytes, which the page must display as "1.234.567".
        if (!big.open(QIODevice::WriteOnly) || !big.resize(1234567))
            return false;
        big.close();
        if (!zeltest::writeFile(root + "/small.txt", QByteArray(999, 's')))
            return false;
        // With -c the script sees root as sys.argv[1] and the log file as sys.argv[2].
        py.start("/usr/bin/python3", {"-c", QString::fromUtf8(kPyFtpd), root, logFile});
        if (!py.waitForReadyRead(20000))
            return false;
        // The server binds to port 0 and prints the port the system gave it, so tests do not
        // collide on a fixed number. Text that is not a number turns into 0 and makes Start()
        // fail.
        port = quint16(py.readLine().trimmed().toUInt());
        return port != 0;
    }
    ~FtpPeer()
    {
        // The script serves forever, so it has to be killed; the wait collects the process before
        // its directory goes away.
        py.kill();
        py.waitForFinished();
    }
    // The commands the server received, in order ("CWD sub", "CDUP", ...).
    QStringList Commands() const
    {
        QStringList out;
        for (const QByteArray &l : zeltest::readFile(logFile).split('\n')) {
            // In pyftpdlib's log "] <- " stands before a command received from the client. The
            // marker is 5 characters long, and what follows it is the command with its argument.
            const qsizetype i = l.indexOf("] <- ");
            if (i >= 0)
                out << QString::fromUtf8(l.mid(i + 5)).trimmed();
        }
        return out;
    }
};

class ClientFtpPage : public zeltest::ClSvrWindowTest<TZelServer_MainForm> {
protected:
    // The settings file must be in place before the window is made. The server's port is part of
    // that text, so the peer has to be running first.
    void start(const QString &clsvr)
    {
        prepareHome(profiles::Client(), 1, QStringLiteral("ZelClient"));
        ASSERT_TRUE(zeltest::writeFile(ClSvrSettings.ClSvrIniFile, clsvr.toUtf8()));
        createWindow();
        showWindow();
    }
    void TearDown() override
    {
        closeWindow();
        DoneClSvrDefs();
    }
    // Goes from the window's general page interface to the FTP page itself. The result is null if
    // no such page was placed, which the first test checks.
    TFtpClient_Frame *ftp() const { return dynamic_cast<TFtpClient_Frame *>(form->PageFrame(pgFtp)); }
    // Reads the model and not the painted rows, so scrolling does not matter. The columns are 0
    // name, 1 date, 2 size and 3 type.
    QString text(int row, int col) const
    {
        const QAbstractItemModel *m = ftp()->Ftp_VST->model();
        return m->data(m->index(row, col), Qt::DisplayRole).toString();
    }
    QStringList names() const
    {
        QStringList n;
        for (int r = 0; r < ftp()->Ftp_VST->model()->rowCount(); ++r)
            n << text(r, 0);
        return n;
    }
    // Gives -1 for a name that is not listed. The model index made from it is invalid, which
    // doubleClick() reports as a failure.
    int rowOf(const QString &name) const { return int(names().indexOf(name)); }
    void doubleClick(const QString &name)
    {
        QTreeView *v = ftp()->Ftp_VST;
        const QModelIndex i = v->model()->index(rowOf(name), 0);
        ASSERT_TRUE(i.isValid()) << name.toStdString();
        // The rectangle is in the viewport's coordinates, and the viewport is also the widget that
        // receives an item view's mouse events.
        const QPoint at = v->visualRect(i).center();
        QTest::mouseClick(v->viewport(), Qt::LeftButton, {}, at);
        QTest::mouseDClick(v->viewport(), Qt::LeftButton, {}, at);
    }
    // Both conditions are needed: while a command runs, the rows of the previous directory may
    // still be shown.
    bool listed(const QString &name) const { return !ftp()->Busy() && names().contains(name); }
};

TEST_F(ClientFtpPage, LogsInListsAndChangesDirectoriesOnPyftpdlib)
{
    FtpPeer peer;
    ASSERT_TRUE(peer.Start());
    start(QStringLiteral("[General]\nIpProtocol=3\nIpAddr=2130706433\nFtpPort=%1\nFtpUser=u\nFtpPw=Pw-secret-1\n")
              .arg(peer.port));
    ASSERT_NE(ftp(), nullptr);
    EXPECT_EQ(form->Msg_PageControl->currentWidget(), form->TabSheet_Ftp);
    form->ToggleConnection();
    // The connect runs in the background, so the test waits for a known file to appear, with ample
    // time for a slow machine.
    ASSERT_TRUE(zeltest::waitFor([&] { return listed("big.bin"); }, 30000)) << names().join(',').toStdString();
    EXPECT_TRUE(ftp()->IsRunning());
    form->UpdateStatus();
    EXPECT_TRUE(form->Connect_Led->LedOn());

    // The summary line and "." are no rows; ".." is.
    const QStringList n = names();
    EXPECT_FALSE(n.contains("."));
    EXPECT_FALSE(n.contains("total 42"));
    // The server itself adds one ".." line to the listing, and the page must neither drop it nor
    // add a second.
    EXPECT_EQ(n.count(".."), 1);
    // A null size is not checked, because the size of a real directory depends on the file system.
    struct Row {
        const char *name, *size, *type;
        bool bold, image, date;
    };
    // The rows ".." and those from "ln" on come from the lines the script adds, the others from
    // real files. In "nodate" the month is "Xyz", which must cost the row its date but not its
    // size of 5.
    const Row rows[] = {
        {"..", "4.096", "DIR", true, false, true},
        {"sub", nullptr, "DIR", true, true, true},
        {"big.bin", "1.234.567", "File", false, true, true},
        {"small.txt", "999", "File", false, true, true},
        {"ln", "6", "SymbLk", false, true, true},
        {"tty", "0", "ChrDev", false, true, true},
        {"nodate", "5", "File", false, true, false},
    };
    const QAbstractItemModel *m = ftp()->Ftp_VST->model();
    for (const Row &r : rows) {
        const int row = rowOf(r.name);
        ASSERT_GE(row, 0) << r.name;
        if (r.size) {
            EXPECT_EQ(text(row, 2), QString::fromLatin1(r.size)) << r.name;
        }
        EXPECT_EQ(text(row, 3), QString::fromLatin1(r.type)) << r.name;
        EXPECT_EQ(!text(row, 1).isEmpty(), r.date) << r.name << " " << text(row, 1).toStdString();
        const QFont f = m->data(m->index(row, 0), Qt::FontRole).value<QFont>();
        EXPECT_EQ(f.bold(), r.bold) << r.name;
        EXPECT_EQ(f.pointSize(), 8) << r.name;
        // The colour is read from the date column while the bold font was read from the name
        // column, so the marking of directories is seen to cover more than the name.
        const QColor c = m->data(m->index(row, 1), Qt::ForegroundRole).value<QColor>();
        EXPECT_EQ(c, r.bold ? QColor(128, 0, 0) : QColor(Qt::black)) << r.name;
        EXPECT_EQ(m->data(m->index(row, 0), Qt::DecorationRole).isValid(), r.image) << r.name;
        EXPECT_FALSE(m->data(m->index(row, 1), Qt::DecorationRole).isValid()) << r.name;
    }

    // A file row does nothing.
    const qsizetype before = peer.Commands().size();
    doubleClick("small.txt");
    EXPECT_FALSE(ftp()->Busy());
    // Gives a command sent by mistake time to reach the server's log before the count is compared.
    QTest::qWait(300);
    EXPECT_EQ(peer.Commands().size(), before);

    doubleClick("sub");
    // The name "deeper" exists only inside sub, so its appearance means the new listing has
    // arrived. That big.bin is gone shows the rows were replaced and not appended.
    ASSERT_TRUE(zeltest::waitFor([&] { return listed("deeper"); }, 30000)) << names().join(',').toStdString();
    EXPECT_FALSE(names().contains("big.bin"));
    EXPECT_TRUE(peer.Commands().contains("CWD sub")) << peer.Commands().join('|').toStdString();

    doubleClick("..");
    ASSERT_TRUE(zeltest::waitFor([&] { return listed("big.bin"); }, 30000)) << names().join(',').toStdString();
    const QStringList cmds = peer.Commands();
    // Going up has to be sent as CDUP and not as a change to a directory named "..".
    EXPECT_EQ(cmds.count("CDUP"), 1) << cmds.join('|').toStdString();
    EXPECT_GT(cmds.lastIndexOf("CDUP"), cmds.lastIndexOf("CWD sub"));
    for (const QString &c : cmds)
        EXPECT_FALSE(c.contains("Pw-secret-1"));

    // Disconnect: the listing stays until the protocol is chosen again.
    form->ToggleConnection();
    EXPECT_FALSE(ftp()->IsRunning());
    EXPECT_TRUE(names().contains("big.bin"));
    // The QUIT may reach the log after ToggleConnection() has returned, so it is waited for.
    ASSERT_TRUE(zeltest::waitFor([&] { return peer.Commands().contains("QUIT"); }));
    form->SetProtocol(protFtp);
    EXPECT_EQ(ftp()->Ftp_VST->model()->rowCount(), 0);
}

TEST_F(ClientFtpPage, WrongPasswordLightsTheErrorAndStaysDisconnected)
{
    FtpPeer peer;
    ASSERT_TRUE(peer.Start());
    start(QStringLiteral("[General]\nIpProtocol=3\nIpAddr=2130706433\nFtpPort=%1\nFtpUser=u\nFtpPw=wrong-one\n")
              .arg(peer.port));
    form->ToggleConnection();
    ASSERT_TRUE(zeltest::waitFor([&] { return form->Error_Led->LedOn(); }, 30000));
    EXPECT_FALSE(ftp()->Busy());
    EXPECT_FALSE(ftp()->IsRunning());
    EXPECT_EQ(ftp()->Ftp_VST->model()->rowCount(), 0);
    // A refused login must end the sequence before a listing is requested.
    EXPECT_FALSE(peer.Commands().contains("LIST"));
    // The button is still down: the next click is the disconnect, then a connect may follow.
    form->ToggleConnection();
    EXPECT_FALSE(ftp()->IsRunning());
}

TEST_F(ClientFtpPage, DisconnectDoesNotWaitForAServerThatNeverGreets)
{
    // Accepts the connection at the TCP level but sends nothing, so the client stays in its wait
    // for the greeting.
    QTcpServer silent;
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost, 0));
    start(QStringLiteral("[General]\nIpProtocol=3\nIpAddr=2130706433\nFtpPort=%1\nFtpUser=u\nFtpPw=x\n")
              .arg(silent.serverPort()));
    // Far longer than the test may take: only the abort can end the wait.
    ftp()->IdFTP1.TimeoutMs = 3600 * 1000;
    form->ToggleConnection();
    ASSERT_TRUE(silent.waitForNewConnection(10000));
    // The window goes on while the call waits on its worker.
    bool ticked = false;
    // The timer fires in the window's event loop. If the connect blocked that thread, the tick
    // could not come while the page is still busy.
    QTimer::singleShot(50, form, [&] { ticked = true; });
    ASSERT_TRUE(zeltest::waitFor([&] { return ticked; }));
    EXPECT_TRUE(ftp()->Busy());
    EXPECT_TRUE(ftp()->IsRunning());
    form->ToggleConnection();
    // Checked straight after the toggle with no wait in between: the disconnect must have stopped
    // the page by the time it returns. Ending the wait this way is the user's wish, so the error
    // light stays off.
    EXPECT_FALSE(ftp()->Busy());
    EXPECT_FALSE(ftp()->IsRunning());
    EXPECT_FALSE(form->Error_Led->LedOn());
    // The page stopped at once, so a close that waits for the disconnect does not wait.
    EXPECT_TRUE(form->Disconnected());
}

// Tells whether this process holds a UDP socket on the port, according to the system's ss tool.
// Output without a matching line, or no output, gives false.
bool udpPortListed(quint16 port)
{
    QByteArray out;
    zeltest::runProgram("ss", {"-uanpH"}, &out);
    // The comma ends the number, so that pid 12 does not match 123. The space after the port below
    // does the same: port 69 does not match 6970.
    const QByteArray pid = "pid=" + QByteArray::number(::getpid()) + ",";
    for (const QByteArray &l : out.split('\n'))
        if (l.contains(":" + QByteArray::number(port) + " ") && l.contains(pid))
            return true;
    return false;
}

TEST_F(ClientFtpPage, TftpOpensItsUdpBindingOnConnectAndClosesItOnDisconnect)
{
    start(QStringLiteral("[General]\nIpProtocol=5\n"));
    auto *t = dynamic_cast<TTftpClient_Frame *>(form->PageFrame(pgTftp));
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->PageControl1->tabText(0), QStringLiteral("GET Files"));
    EXPECT_EQ(t->PageControl1->tabText(1), QStringLiteral("PUT Files"));
    // This is the server's well-known TFTP port. The client's own port is a different one and is
    // known only once the binding is open.
    EXPECT_EQ(t->IdTrivialFTPClient.Port, 69);
    form->ToggleConnection();
    ASSERT_TRUE(t->IsRunning());
    // Kept in a variable because the check after the disconnect needs the number when the binding
    // is closed.
    const quint16 port = t->IdTrivialFTPClient.LocalPort();
    ASSERT_NE(port, 0);
    EXPECT_TRUE(udpPortListed(port));
    form->ToggleConnection();
    EXPECT_FALSE(t->IsRunning());
    EXPECT_FALSE(udpPortListed(port));
    EXPECT_TRUE(form->Disconnected());
    // Off while off only logs and posts.
    t->SetTftpActive(false);
    EXPECT_FALSE(t->IsRunning());
    EXPECT_FALSE(form->Error_Led->LedOn());
}

// A peer whose greeting or listing never ends: "flood" sends as fast as it can, "trickle" a
// line a second, so no single read waits long.
const char *kEndlessPeer = R"PY(
import socket, sys, threading, time
mode = sys.argv[1]
ls = socket.socket(); ls.bind(("127.0.0.1", 0)); ls.listen(4)
ds = socket.socket(); ds.bind(("127.0.0.1", 0)); ds.listen(1)
print(ls.getsockname()[1], flush=True)
def endless(c, first, line):
    try:
        if first:
            c.sendall(first)
        while True:
            c.sendall(line * (4096 if mode.endswith("flood") else 1))
            if mode.endswith("trickle"):
                time.sleep(1)
    except OSError:
        pass
c, _ = ls.accept()
if mode.startswith("greet"):
    endless(c, None, b"220-welcome and more welcome\r\n")
else:
    f = c.makefile("rb")
    c.sendall(b"220 hi\r\n")
    for line in f:
        cmd = line.strip().split(b" ")[0].upper()
        if cmd == b"USER":
            c.sendall(b"230 in\r\n")
        elif cmd == b"EPSV":
            c.sendall(b"229 here (|||%d|)\r\n" % ds.getsockname()[1])
        elif cmd == b"LIST":
            c.sendall(b"150 coming\r\n")
            d, _ = ds.accept()
            endless(d, None, b"-rw-r--r-- 1 u u 5 Jan 01 2020 file\r\n")
        else:
            c.sendall(b"200 ok\r\n")
)PY";

TEST(FtpClientBounds, AGreetingOrListingThatNeverEndsFailsWithinItsBounds)
{
    // The mode's first part says where the peer never ends, in the greeting or in the listing, and
    // the second part how. A flood has to hit the limit on length, a trickle the limit on time.
    const struct {
        const char *mode;
        const char *error; // part of the failure's text
    } cases[] = {{"greet-flood", "reply too long"},
                 {"greet-trickle", "timed out"},
                 {"list-flood", "listing too long"},
                 {"list-trickle", "timed out"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.mode);
        QProcess py;
        // Each case gets a fresh peer, because the script accepts a single control connection.
        py.start("/usr/bin/python3", {"-c", QString::fromUtf8(kEndlessPeer), QString::fromLatin1(c.mode)});
        ASSERT_TRUE(py.waitForReadyRead(20000));
        const quint16 port = quint16(py.readLine().trimmed().toUInt());
        ASSERT_NE(port, 0);
        TFtpClient ftp;
        // The trickled lines are a second apart, so a limit that started anew with each read would
        // not be reached. The expected "timed out" needs one that covers the whole reply or
        // listing.
        ftp.TimeoutMs = 3000; // every trickled line comes well within it
        // Only a client without bounds would still be reading then.
        std::atomic<bool> done{false};
        // Safety net for a client that hangs: after 1200 steps of 100 milliseconds, about two
        // minutes, it aborts the client from this second thread. The short steps let it end soon
        // after done is set.
        std::thread guard([&] {
            for (int i = 0; i < 1200 && !done; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            if (!done)
                ftp.Abort();
        });
        // In the greet cases Connect() fails and Login() is not called. In the list cases the peer
        // answers USER with 230, so the login succeeds and List() is where the failure has to
        // come.
        bool ok = ftp.Connect("127.0.0.1", port) && ftp.Login("u", "p");
        QList<TFtpListItem> items;
        if (ok)
            ok = ftp.List(items);
        // Must be set before the join, or the join would last until the guard's two minutes are
        // over.
        done = true;
        guard.join();
        EXPECT_FALSE(ok);
        EXPECT_TRUE(ftp.LastError().contains(QLatin1String(c.error))) << ftp.LastError().toStdString();
        EXPECT_FALSE(ftp.Connected());
        // File lines did arrive in the list cases, but a listing that failed must not hand out the
        // part already read.
        EXPECT_TRUE(items.isEmpty());
        // The script may still be running when the client has given up, so it is ended before the
        // next case starts.
        py.kill();
        py.waitForFinished();
    }
}

TEST(FtpRowTexts, SizesTypesAndDates)
{
    // Groups of three digits are separated by dots, starting at 1000. The last value does not fit
    // in 32 bits and shows that sizes are handled in 64.
    const struct {
        qint64 size;
        const char *text;
    } sizes[] = {{0, "0"}, {999, "999"}, {1000, "1.000"}, {1234567, "1.234.567"}, {123456789012LL, "123.456.789.012"}};
    for (const auto &s : sizes)
        EXPECT_EQ(FtpSizeText(s.size), QString::fromLatin1(s.text));
    // A text's position is its type number, so the order of this array matters. The numbers 8 and
    // -1 just outside it must give an empty text.
    const char *types[] = {"DIR", "File", "SymbLk", "SymbLD", "BlkDev", "ChrDev", "FIFO", "Socket"};
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(FtpTypeText(i), QString::fromLatin1(types[i]));
    EXPECT_TRUE(FtpTypeText(8).isEmpty());
    EXPECT_TRUE(FtpTypeText(-1).isEmpty());
    // An invalid date gives an empty text, the result the "nodate" row of the listing relies on.
    // For a valid one only the year is checked, which leaves the format open.
    EXPECT_TRUE(FtpDateText(QDateTime()).isEmpty());
    EXPECT_TRUE(FtpDateText(QDateTime(QDate(2024, 5, 6), QTime(7, 8, 9))).contains("2024"));
    // The first character of a line decides the type, except for links, where the target counts
    // too: "l -> t" is a plain link, and "l -> t/" with its closing slash is a link to a
    // directory.
    const struct {
        const char *line;
        qint32 type;
    } lines[] = {{"drwxr-xr-x 2 a b 4096 Jan 01 2020 d", ditDirectory},
                 {"-rw-r--r-- 1 a b 1 Jan 01 2020 f", ditFile},
                 {"lrwxrwxrwx 1 a b 1 Jan 01 2020 l -> t", ditSymbolicLink},
                 {"lrwxrwxrwx 1 a b 1 Jan 01 2020 l -> t/", ditSymbolicLinkDir},
                 {"brw-rw---- 1 a b 0 Jan 01 2020 b", ditBlockDev},
                 {"crw-rw---- 1 a b 0 Jan 01 2020 c", ditCharDev},
                 {"prw-rw---- 1 a b 0 Jan 01 2020 p", ditFIFO},
                 {"srw-rw---- 1 a b 0 Jan 01 2020 s", ditSocket}};
    for (const auto &l : lines) {
        TFtpListItem it;
        ASSERT_TRUE(FtpParseListLine(QString::fromLatin1(l.line), it)) << l.line;
        EXPECT_EQ(FtpItemType(it), l.type) << l.line;
    }
}

} // namespace
