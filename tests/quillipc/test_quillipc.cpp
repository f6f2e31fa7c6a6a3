// libquillipc.so and quillipc-tool: exports, exchange between processes, the wire checks, the
// private directory and the user-id check.
#include "ipctestutil.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QTemporaryDir>

#include <csignal>
#include <pwd.h>
#include <stdexcept>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

using namespace ipctest;

namespace {

constexpr const char *kPython = "/usr/bin/python3";

// A raw peer speaking the library's wire format (or breaking it) from Python.
const char *kRawPeer = R"PY(
import socket, struct, sys
path, mode = sys.argv[1], sys.argv[2]
def frame(b): return b'\x01' + struct.pack('<I', len(b)) + b
s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
s.connect(path)
try:
    if mode == 'badgreeting':
        s.sendall(b'XXXX' + frame(b'never'))
    elif mode == 'zero':
        s.sendall(b'QIP1' + frame(b'ab\x00cd') + frame(b'next'))
    elif mode == 'oversize':
        s.sendall(b'QIP1' + frame(b'before') + b'\x01' + struct.pack('<I', 0x7fffffff) + frame(b'after'))
    elif mode == 'plain':
        s.sendall(b'QIP1' + frame(sys.argv[3].encode()))
except OSError:
    pass
s.close()
)PY";

// With -c, Python puts socketPath in sys.argv[1], mode in sys.argv[2] and extra from sys.argv[3]
// on. The connect stands outside the script's try, so an exit code of 0 proves that a connection
// was made; errors while sending are swallowed, so it does not prove that the server took the
// data. For "plain" with "last" the bytes are QIP1, 01, 04 00 00 00 and then the four letters.
int runRawPeer(const QString &socketPath, const QString &mode, const QStringList &extra = {})
{
    return zeltest::runProgram(kPython, QStringList{"-c", kRawPeer, socketPath, mode} + extra);
}

bool isRoot()
{
    return geteuid() == 0;
}

} // namespace

TEST_F(IpcTest, ExportsExactlyTheElevenEntryPoints)
{
    QByteArray out;
    ASSERT_EQ(zeltest::runProgram("nm", {"-D", "--defined-only", libPath()}, &out), 0);
    QSet<QString> names;
    // A symbol line of nm has an address, a type letter and a name. The empty piece after the
    // final line break gives fewer than three columns and is skipped.
    for (const QByteArray &line : out.split('\n')) {
        const QList<QByteArray> cols = line.simplified().split(' ');
        if (cols.size() >= 3)
            names.insert(QString::fromLatin1(cols.last()));
    }
    const QSet<QString> expected{"sIpcCreateServer",  "sIpcStartServer",   "sIpcFreeServer", "sIpcExecOnMsg",
                                 "sIpcExecOnMsgExt",  "sIpcCreateClient",  "sIpcFreeClient", "sIpcStartClient",
                                 "sIpcSendStringMsg", "sIpcServerRunning", "sIpcLibVersion"};
    // Comparing whole sets makes the test fail on an additional export as well as on a lacking
    // one.
    EXPECT_EQ(names, expected);
}

TEST_F(IpcTest, ToolReceivesWhatThisProcessSends)
{
    QProcess recv;
    // The receiver has to listen before the client starts, because sIpcStartClient fails for an id
    // without a server. The count of 3 matches msgs below, so the tool ends by itself and
    // waitForFinished can succeed.
    ASSERT_TRUE(startReceiver(recv, "Zel_Server_IPC_1", 3));
    void *cli = nullptr;
    ASSERT_EQ(sIpcCreateClient(&cli), 0);
    ASSERT_EQ(sIpcStartClient(cli, "Zel_Server_IPC_1"), 0);
    EXPECT_EQ(sIpcServerRunning(cli), 1);
    const QList<QByteArray> msgs{"0102AABB", "text with blanks; \"quotes\" $HOME", "Grüße ☃"};
    for (const QByteArray &m : msgs)
        EXPECT_EQ(sIpcSendStringMsg(cli, m.constData()), 0);
    ASSERT_TRUE(recv.waitForFinished(20000));
    EXPECT_EQ(recv.exitCode(), 0);
    // The tool prints one message per line. The comparison is made on bytes, so blanks, quotes and
    // the UTF-8 text must come through unchanged.
    EXPECT_EQ(recv.readAllStandardOutput(), msgs.join('\n') + '\n');
    EXPECT_EQ(sIpcFreeClient(cli), 0);
}

TEST_F(IpcTest, ExecDeliversToolMessagesOnTheCallingThread)
{
    void *srv = startServer("IPC_Sender_1");
    ASSERT_NE(srv, nullptr);
    for (const char *t : {"first", "second message"}) {
        QByteArray err;
        EXPECT_EQ(zeltest::runProgram(toolPath(), {"send", "IPC_Sender_1", t}, nullptr, &err), 0) << err.constData();
    }
    ASSERT_TRUE(pollUntil(srv, 2));
    QStringList got = Sink::got();
    // The two texts come from separate processes over separate connections, so the test sorts them
    // and does not depend on their order of arrival.
    got.sort();
    EXPECT_EQ(got, (QStringList{"first", "second message"}));
    // The callback must have run on the thread that polled, not on one belonging to the library.
    EXPECT_EQ(Sink::thread(), std::this_thread::get_id());
    // Nothing pending: the poll returns empty-handed.
    Sink::got().clear();
    EXPECT_EQ(sIpcExecOnMsg(srv, 0, 0, &Sink::onString, nullptr, nullptr, nullptr, nullptr), 0);
    EXPECT_TRUE(Sink::got().isEmpty());
    EXPECT_EQ(sIpcFreeServer(srv), 0);

    // Sending to an id without server fails with its own exit code.
    EXPECT_EQ(zeltest::runProgram(toolPath(), {"send", "IPC_Sender_1", "x"}), 2);
}

namespace {
bool g_thrown = false;
void onStringThrowing(const char *s)
{
    if (std::string(s) == "boom") {
        // The flag is set before the throw because this message does not reach Sink; without it
        // the test could not tell that "boom" had been handled.
        g_thrown = true;
        throw std::runtime_error("callback failure");
    }
    Sink::onString(s);
}
} // namespace

// A callback that throws loses its own message only: the failure is written on standard
// error, the poll answers success and the other messages are delivered.
TEST_F(IpcTest, ThrowingCallbackIsReportedAndTheOtherMessagesDelivered)
{
    void *srv = startServer("IPC_Throw_1");
    ASSERT_NE(srv, nullptr);
    for (const char *t : {"before", "boom", "after"})
        ASSERT_EQ(zeltest::runProgram(toolPath(), {"send", "IPC_Throw_1", t}), 0);
    g_thrown = false;
    testing::internal::CaptureStderr();
    // Waiting for both the flag and two delivered texts covers the case in which "boom" is handled
    // last. The poll that meets the exception has to answer 0 like the others.
    const bool arrived = zeltest::waitFor([&] {
        EXPECT_EQ(sIpcExecOnMsg(srv, 50, 10, &onStringThrowing, nullptr, nullptr, nullptr, nullptr), 0);
        return g_thrown && Sink::got().size() >= 2;
    });
    // The capture is ended before the first ASSERT that follows it; a failed ASSERT returns at
    // once and would leave standard error redirected for later tests.
    const std::string err = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(arrived);
    QStringList got = Sink::got();
    got.sort();
    EXPECT_EQ(got, (QStringList{"after", "before"}));
    EXPECT_NE(err.find("quillipc: message callback failed"), std::string::npos) << err;
    EXPECT_EQ(sIpcFreeServer(srv), 0);
}

TEST_F(IpcTest, WireFaultsAreRefusedAndTextsEndAtTheirFirstZeroByte)
{
    void *srv = startServer("proxy_ipc_0");
    ASSERT_NE(srv, nullptr);
    const QString sock = ipcDir() + "/proxy_ipc_0.s";
    ASSERT_TRUE(QFileInfo::exists(sock));

    EXPECT_EQ(runRawPeer(sock, "badgreeting"), 0);
    EXPECT_EQ(runRawPeer(sock, "zero"), 0);
    EXPECT_EQ(runRawPeer(sock, "oversize"), 0);
    EXPECT_EQ(runRawPeer(sock, "plain", {"last"}), 0);
    // Four messages are due: "ab" and "next" from the zero peer, "before" from the oversize peer
    // and "last" from the plain one.
    ASSERT_TRUE(pollUntil(srv, 4));
    // The predicate returns false on purpose, so polling goes on for the whole bound. A message
    // that should not arrive, such as "never" or "after", gets time to show up before the list is
    // compared.
    zeltest::waitFor(
        [&] {
            sIpcExecOnMsg(srv, 20, 10, &Sink::onString, nullptr, nullptr, nullptr, nullptr);
            return false;
        },
        300);
    // The zero byte cuts its message; an oversized frame ends its connection ("after" is
    // lost) but the server goes on; a wrong greeting delivers nothing.
    EXPECT_EQ(Sink::got(), (QStringList{"ab", "next", "before", "last"}));

    // A C string cannot carry the rest either.
    void *cli = nullptr;
    ASSERT_EQ(sIpcCreateClient(&cli), 0);
    ASSERT_EQ(sIpcStartClient(cli, "proxy_ipc_0"), 0);
    // The array holds six bytes, but as a C string it ends at index 2, so "12" is what the library
    // can see.
    const char cut[] = {'1', '2', '\0', '3', '4', '\0'};
    Sink::got().clear();
    EXPECT_EQ(sIpcSendStringMsg(cli, cut), 0);
    ASSERT_TRUE(pollUntil(srv, 1));
    EXPECT_EQ(Sink::got(), QStringList{"12"});
    sIpcFreeClient(cli);
    sIpcFreeServer(srv);
}

TEST_F(IpcTest, OneServerPerIdAndStaleSocketsAreReplaced)
{
    int32_t code = -1;
    void *first = startServer("Karvento_sniffer_ipc_1_0", &code);
    ASSERT_NE(first, nullptr);
    // The first server is still running here, so the same id must be refused and the reason handed
    // back through code.
    void *second = startServer("Karvento_sniffer_ipc_1_0", &code);
    EXPECT_EQ(second, nullptr);
    EXPECT_EQ(code, 6); // id in use
    EXPECT_EQ(sIpcFreeServer(first), 0);
    // A regular free removes the socket file, so the file found after the kill further down was
    // left by the killed receiver and not by this server.
    EXPECT_FALSE(QFileInfo::exists(ipcDir() + "/Karvento_sniffer_ipc_1_0.s"));

    // A receiver killed hard leaves its socket file behind; the next server takes the id.
    QProcess recv;
    ASSERT_TRUE(startReceiver(recv, "Karvento_sniffer_ipc_1_0"));
    ::kill(pid_t(recv.processId()), SIGKILL);
    // SIGKILL cannot be caught, so the receiver has no chance to remove its file. Waiting for its
    // end matters: while it still held the id, the third start could be refused like the second.
    ASSERT_TRUE(recv.waitForFinished(10000));
    EXPECT_TRUE(QFileInfo::exists(ipcDir() + "/Karvento_sniffer_ipc_1_0.s"));
    void *third = startServer("Karvento_sniffer_ipc_1_0", &code);
    ASSERT_NE(third, nullptr) << code;
    EXPECT_EQ(zeltest::runProgram(toolPath(), {"send", "Karvento_sniffer_ipc_1_0", "again"}), 0);
    ASSERT_TRUE(pollUntil(third, 1));
    EXPECT_EQ(Sink::got(), QStringList{"again"});
    sIpcFreeServer(third);
}

TEST_F(IpcTest, ClientNoticesAServerThatWentAndFollowsItsRestart)
{
    void *srv = startServer("zel_rack_ipc_1");
    ASSERT_NE(srv, nullptr);
    void *cli = nullptr;
    ASSERT_EQ(sIpcCreateClient(&cli), 0);
    EXPECT_EQ(sIpcServerRunning(cli), 0); // not started yet
    ASSERT_EQ(sIpcStartClient(cli, "zel_rack_ipc_1"), 0);
    EXPECT_EQ(sIpcServerRunning(cli), 1);
    ASSERT_EQ(sIpcFreeServer(srv), 0);
    EXPECT_EQ(sIpcServerRunning(cli), 0);
    EXPECT_NE(sIpcSendStringMsg(cli, "lost"), 0);

    srv = startServer("zel_rack_ipc_1");
    ASSERT_NE(srv, nullptr);
    // The client is not started again: the same handle failed to send a moment ago, and this send
    // has to connect to the new server by itself.
    EXPECT_EQ(sIpcSendStringMsg(cli, "after restart"), 0);
    ASSERT_TRUE(pollUntil(srv, 1));
    // The exact list also shows that "lost", whose send was answered with an error, was not kept
    // and sent later.
    EXPECT_EQ(Sink::got(), QStringList{"after restart"});
    EXPECT_EQ(sIpcFreeClient(cli), 0);
    EXPECT_NE(sIpcFreeClient(cli), 0); // freed handles are refused, not reused
    sIpcFreeServer(srv);
}

namespace {
void *g_extSeen = nullptr;
QStringList g_extGot;
// The text is copied into g_extGot before the server is freed, so nothing reads s once its server
// is gone.
void onStringExtFree(void *srv, const char *s)
{
    g_extSeen = srv;
    g_extGot << QString::fromUtf8(s);
    sIpcFreeServer(srv); // the callback may end its own server
}
} // namespace

TEST_F(IpcTest, ExtCallbackGetsItsServerAndMayFreeIt)
{
    void *srv = startServer("proxy_ipc_7");
    ASSERT_NE(srv, nullptr);
    // Both messages are sent before the first poll, so "two" can already be waiting when the
    // callback for "one" frees the server.
    for (const char *t : {"one", "two"})
        ASSERT_EQ(zeltest::runProgram(toolPath(), {"send", "proxy_ipc_7", t}), 0);
    g_extGot.clear();
    ASSERT_TRUE(zeltest::waitFor([&] {
        sIpcExecOnMsgExt(srv, 50, 50, &onStringExtFree, nullptr, nullptr, nullptr, nullptr);
        // The wait stops as soon as one text has been recorded, since srv is a freed handle from
        // then on. The call after the wait uses it deliberately and expects the answer 1.
        return !g_extGot.isEmpty();
    }));
    EXPECT_EQ(g_extSeen, srv);
    EXPECT_EQ(g_extGot.size(), 1); // delivery stops once the server is gone
    EXPECT_EQ(sIpcExecOnMsgExt(srv, 0, 0, &onStringExtFree, nullptr, nullptr, nullptr, nullptr), 1);
}

TEST_F(IpcTest, UnknownHandlesAndArgumentsAreRefused)
{
    // The address belongs to no object, so the calls below must recognise the handle as unknown
    // without following the pointer.
    void *bogus = reinterpret_cast<void *>(uintptr_t(0xDEADBEEF));
    EXPECT_NE(sIpcStartServer(bogus, "x"), 0);
    EXPECT_NE(sIpcFreeServer(bogus), 0);
    EXPECT_NE(sIpcExecOnMsg(bogus, 0, 0, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
    EXPECT_NE(sIpcStartClient(bogus, "x"), 0);
    EXPECT_NE(sIpcSendStringMsg(bogus, "x"), 0);
    EXPECT_NE(sIpcFreeClient(bogus), 0);
    // This call answers a yes-or-no question, so an unknown handle gives 0 for "not running",
    // while the calls around it report refusal with a nonzero code.
    EXPECT_EQ(sIpcServerRunning(bogus), 0);
    EXPECT_NE(sIpcCreateServer(nullptr), 0);
    EXPECT_NE(sIpcCreateClient(nullptr), 0);

    void *srv = nullptr;
    ASSERT_EQ(sIpcCreateServer(&srv), 0);
    EXPECT_EQ(sIpcExecOnMsg(srv, 0, 0, &Sink::onString, nullptr, nullptr, nullptr, nullptr), 7); // not started
    EXPECT_NE(sIpcStartServer(srv, ""), 0);
    EXPECT_NE(sIpcStartServer(srv, nullptr), 0);
    // A Unix socket address on Linux has room for 108 bytes of path, so 300 characters cannot fit
    // even without the directory in front.
    EXPECT_NE(sIpcStartServer(srv, QByteArray(300, 'x').constData()), 0); // too long for a socket name
    void *cli = nullptr;
    ASSERT_EQ(sIpcCreateClient(&cli), 0);
    EXPECT_NE(sIpcSendStringMsg(cli, "never started"), 0);
    EXPECT_NE(sIpcSendStringMsg(cli, nullptr), 0);
    EXPECT_NE(sIpcStartClient(cli, "nobody_listens"), 0);
    sIpcFreeClient(cli);
    sIpcFreeServer(srv);
    EXPECT_STREQ(sIpcLibVersion(), "quillipc 1.0.0");
}

TEST_F(IpcTest, RuntimeDirectoryIsPrivateAndIdsStayInsideIt)
{
    void *srv = startServer("../escape/..");
    ASSERT_NE(srv, nullptr);
    struct stat st {};
    // lstat does not follow a symbolic link, so a link standing in for the directory would fail
    // the S_ISDIR check.
    ASSERT_EQ(::lstat(QFile::encodeName(ipcDir()).constData(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_EQ(st.st_uid, geteuid());
    // With quillipc as the sole entry, the dots and slashes of the id have created nothing beside
    // it.
    EXPECT_EQ(QDir(runtimeDir()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList{"quillipc"});
    // The slashes become %2F and the dots stay: "../escape/.." turns into "..%2Fescape%2F..", and
    // the suffix ".s" then gives three dots in a row. Without slashes it is one plain file name
    // inside the directory.
    EXPECT_TRUE(QFileInfo::exists(ipcDir() + "/..%2Fescape%2F...s"));
    EXPECT_EQ(zeltest::runProgram(toolPath(), {"send", "../escape/..", "inside"}), 0);
    ASSERT_TRUE(pollUntil(srv, 1));
    sIpcFreeServer(srv);

    // A directory loosened by hand is made private again by the next start.
    ASSERT_EQ(::chmod(QFile::encodeName(ipcDir()).constData(), 0755), 0);
    srv = startServer("again");
    ASSERT_NE(srv, nullptr);
    ASSERT_EQ(::lstat(QFile::encodeName(ipcDir()).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    sIpcFreeServer(srv);

    // Giving a directory to another user needs root. The checks above still count for an ordinary
    // user, so the test returns here instead of being skipped.
    if (!isRoot())
        return;
    // A directory that belongs to someone else is not used.
    ASSERT_EQ(::chown(QFile::encodeName(ipcDir()).constData(), 65534, 65534), 0);
    int32_t code = 0;
    // Root could write into this directory whatever its owner, so the refusal comes from the
    // library's own ownership check and not from the kernel.
    EXPECT_EQ(startServer("foreign", &code), nullptr);
    EXPECT_EQ(code, 3);
    void *cli = nullptr;
    ASSERT_EQ(sIpcCreateClient(&cli), 0);
    EXPECT_EQ(sIpcStartClient(cli, "again"), 3);
    sIpcFreeClient(cli);
}

TEST_F(IpcTest, WithoutRuntimeDirTheUsersTmpDirectoryIsUsed)
{
    EnvVar noXdg("XDG_RUNTIME_DIR", QByteArray());
    // This test works in a directory shared with other programs of the user, so the process id in
    // the name keeps parallel runs apart.
    const QString id = QStringLiteral("zeltest_fallback_%1").arg(getpid());
    // The user's runtime directory is taken when there is one, else the user's name in /tmp.
    const QString run = QStringLiteral("/run/user/%1").arg(geteuid());
    struct stat rst {};
    // The directory counts if it is a real one, belongs to this user and is not writable by group
    // or others. Mode 0700 & 022 gives 0 and passes; 0775 & 022 gives 020, and the /tmp path is
    // expected instead.
    const bool ownRun = ::lstat(QFile::encodeName(run).constData(), &rst) == 0 && S_ISDIR(rst.st_mode) &&
                        rst.st_uid == geteuid() && (rst.st_mode & 022) == 0;
    const QString sock = ownRun ? run + "/quillipc/" + id + ".s"
                                : QStringLiteral("/tmp/quillipc-%1/%2.s").arg(geteuid()).arg(id);
    void *srv = startServer(id.toUtf8().constData());
    ASSERT_NE(srv, nullptr);
    EXPECT_TRUE(QFileInfo::exists(sock));
    EXPECT_EQ(zeltest::runProgram(toolPath(), {"send", id, "via tmp"}), 0);
    ASSERT_TRUE(pollUntil(srv, 1));
    EXPECT_EQ(Sink::got(), QStringList{"via tmp"});
    sIpcFreeServer(srv);
    EXPECT_FALSE(QFileInfo::exists(sock));
}

TEST_F(IpcTest, TheTmpNameTakenByAnotherUserDoesNotBlockTheReceiver)
{
    if (!isRoot() || !QFileInfo::exists("/usr/bin/setpriv"))
        GTEST_SKIP() << "needs root and setpriv";
    // A user without an entry whose name in /tmp is free, and another user who takes it first.
    uid_t victim = 54200;
    // The name below /run/user has to be free as well, because a usable directory there would be
    // preferred and the name in /tmp would not be tried.
    while (::getpwuid(victim) || QFileInfo::exists(QStringLiteral("/tmp/quillipc-%1").arg(victim)) ||
           QFileInfo::exists(QStringLiteral("/run/user/%1").arg(victim)))
        ++victim;
    const QString v = QString::number(victim);
    const QString taken = "/tmp/quillipc-" + v;
    // mkdir runs under user id 65534 so that the directory belongs to neither root nor the victim.
    ASSERT_EQ(zeltest::runProgram("/usr/bin/setpriv",
                                  {"--reuid=65534", "--regid=65534", "--clear-groups", "/bin/mkdir", taken}),
              0);
    // The destructor also runs when a failed ASSERT leaves the test early, so the directory does
    // not stay behind in /tmp.
    struct Cleanup {
        QString dir;
        ~Cleanup() { QDir(dir).removeRecursively(); }
    } cleanup{taken};
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    // The temporary directory was created by root; the victim must own it before a process of that
    // user can create anything inside.
    ASSERT_EQ(::chown(QFile::encodeName(home.path()).constData(), victim, victim), 0);
    // The list reads from the outside in: setpriv switches to the victim, env drops
    // XDG_RUNTIME_DIR and sets HOME, and then the tool runs with its own arguments.
    auto asVictim = [&](const QString &homeDir, const QStringList &toolArgs) {
        return QStringList{"--reuid=" + v, "--regid=" + v,    "--clear-groups",  "/usr/bin/env",
                           "-u",           "XDG_RUNTIME_DIR", "HOME=" + homeDir, toolPath()} +
               toolArgs;
    };

    // The receiver starts below the user's home and gets what the user's sender sends.
    QProcess recv;
    recv.start("/usr/bin/setpriv", asVictim(home.path(), {"recv", "squat_rcv", "1"}));
    ASSERT_TRUE(recv.waitForStarted(10000));
    QByteArray err;
    ASSERT_TRUE(zeltest::waitFor(
        [&] {
            // Output may come in pieces, so it is collected in err. The wait also ends when the
            // process quits, so that a failed start shows its message at once instead of using up
            // the bound.
            recv.waitForReadyRead(20);
            err += recv.readAllStandardError();
            return err.contains("listening") || recv.state() == QProcess::NotRunning;
        },
        20000));
    ASSERT_TRUE(err.contains("listening")) << err.constData();
    EXPECT_TRUE(err.contains(taken.toUtf8() + " is not a private directory of this user; using " +
                             home.path().toUtf8() + "/.quillipc-"))
        << err.constData();
    // The sender is told just the id, so it has to find the same fallback directory as the
    // receiver by itself.
    EXPECT_EQ(zeltest::runProgram("/usr/bin/setpriv", asVictim(home.path(), {"send", "squat_rcv", "hello"})), 0);
    ASSERT_TRUE(recv.waitForFinished(20000));
    EXPECT_EQ(recv.exitCode(), 0);
    EXPECT_EQ(recv.readAllStandardOutput(), "hello\n");
    EXPECT_TRUE(QDir(taken).isEmpty()) << "nothing goes into the other user's directory";

    // Without a usable home the start fails with the reason, never as "in use".
    err.clear();
    // The root directory serves as a home in which the victim cannot create anything, which rules
    // out the last fallback.
    EXPECT_EQ(zeltest::runProgram("/usr/bin/setpriv", asVictim("/", {"recv", "squat_rcv", "1"}), nullptr, &err), 2);
    EXPECT_TRUE(err.contains(taken.toUtf8() + " is not a private directory of this user")) << err.constData();
    EXPECT_TRUE(err.contains("failed : 3")) << err.constData(); // QIPC_ERR_DIR, not QIPC_ERR_INUSE
}

TEST_F(IpcTest, AnotherUserCannotConnect)
{
    if (!isRoot() || !QFileInfo::exists("/usr/bin/setpriv"))
        GTEST_SKIP() << "needs root and setpriv";
    const QStringList asNobody{"--reuid=65534", "--regid=65534", "--clear-groups"};
    // The parent directory is opened for passage so that the other user is stopped by the
    // library's directory and by the server, not already on the way there.
    ASSERT_EQ(::chmod(QFile::encodeName(runtimeDir()).constData(), 0755), 0);
    void *srv = startServer("Zel_Server_IPC_2");
    ASSERT_NE(srv, nullptr);

    // Through the library the other user finds no usable directory.
    QByteArray err;
    EXPECT_NE(zeltest::runProgram("/usr/bin/setpriv",
                                  asNobody + QStringList{toolPath(), "send", "Zel_Server_IPC_2", "intruder"}, nullptr,
                                  &err),
              0);
    // Even with the directory and socket opened up, the server refuses the peer.
    const QString sock = ipcDir() + "/Zel_Server_IPC_2.s";
    ASSERT_EQ(::chmod(QFile::encodeName(ipcDir()).constData(), 0755), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(sock).constData(), 0777), 0);
    // The script goes straight to the socket and so bypasses the library's directory check. Exit
    // code 0 says that the connect worked; whether the peer was refused shows only in what the
    // server delivers.
    EXPECT_EQ(zeltest::runProgram("/usr/bin/setpriv",
                                  asNobody + QStringList{kPython, "-c", kRawPeer, sock, "plain", "raw intruder"}),
              0);
    // Polling lasts for the whole bound, so a text that slipped through would have time to arrive
    // before Sink is found empty.
    zeltest::waitFor(
        [&] {
            sIpcExecOnMsg(srv, 20, 10, &Sink::onString, nullptr, nullptr, nullptr, nullptr);
            return false;
        },
        500);
    EXPECT_TRUE(Sink::got().isEmpty()) << Sink::got().join('|').toStdString();

    // The server's own user (here root) still gets through.
    EXPECT_EQ(runRawPeer(sock, "plain", {"from root"}), 0);
    ASSERT_TRUE(pollUntil(srv, 1));
    EXPECT_EQ(Sink::got(), QStringList{"from root"});
    sIpcFreeServer(srv);
}
