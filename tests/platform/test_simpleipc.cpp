// Fixed-name IPC servers: instance lock, messages from worker threads, framing limits and the
// user-id checks on both sides.
#include "platform/SimpleIPC.h"
#include "platform/Process.h"
#include "platform/TThread.h"
#include "tests/common/testutil.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QProcess>
#include <QThread>
#include <gtest/gtest.h>

#include <pwd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace {

// The process id separates parallel runs and the counter separates calls within one run, giving
// for example ZelTest_lock_4242_0 for the first call in process 4242.
QString uniqueId(const char *what)
{
    static std::atomic<int> n{0};
    return QStringLiteral("ZelTest_%1_%2_%3").arg(what).arg(getpid()).arg(n.fetch_add(1));
}

// Takes messages until pred holds or the bound passes.
bool peekUntil(TSimpleIPCServer &s, const std::function<bool()> &pred, int boundMs = 20000)
{
    return zeltest::waitFor(
        [&] {
            // Each round waits up to 50 ms and reads a message if one is there. OnMessage runs
            // inside this call, so pred can look at what it changed without a lock.
            s.PeekMessage(50, true);
            return pred();
        },
        boundMs);
}

// A private runtime directory for one test, so its servers live apart from every other run.
struct TRuntime {
    // Declared before env, whose initial value is taken from dir.path(); swapping the two would
    // use dir before it is constructed. On destruction env goes first and the directory after it.
    QTemporaryDir dir;
    zeltest::EnvVar env{"XDG_RUNTIME_DIR", dir.path().toUtf8()};
    QString ipcDir() const { return dir.path() + "/simpleipc"; }
};

// Connects a raw socket to a server's socket file; -1 when it cannot.
int rawConnect(const QString &id)
{
    // Bypasses TSimpleIPCClient so that a test can send bytes the client would never produce. The
    // caller owns the returned descriptor and closes it.
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    const QByteArray path = SimpleIPCSocketPath(id).toUtf8();
    std::memcpy(addr.sun_path, path.constData(), size_t(path.size()));
    // An empty path must not reach connect: Linux takes an address beginning with a zero byte as
    // an abstract name, not as a file.
    if (path.isEmpty() || ::connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// lstat looks at a link itself, not at its target. A missing path gives 0, which can never equal
// the 0700 the tests expect.
unsigned modeOf(const QString &path)
{
    struct stat st {};
    return ::lstat(path.toLocal8Bit().constData(), &st) == 0 ? unsigned(st.st_mode & 07777) : 0u;
}

// Only root can start a helper under another user id, and setpriv does the switch; tests that need
// a second user skip themselves otherwise.
bool canSwitchUser()
{
    return geteuid() == 0 && QFile::exists("/usr/bin/setpriv");
}

TEST(SimpleIPC, SecondServerWithTheSameIdFails)
{
    const TRuntime rt;
    const QString id = uniqueId("lock");
    TSimpleIPCClient probe(id);
    // Both ways of asking, through a client object and through the free function, must say no
    // before a server exists.
    EXPECT_FALSE(probe.ServerRunning());
    EXPECT_FALSE(SimpleIPCServerRunning(id));

    TSimpleIPCServer first(id);
    ASSERT_TRUE(first.StartServer()) << first.LastError().toStdString();
    EXPECT_TRUE(first.Active());
    EXPECT_TRUE(first.StartServer()); // already active

    TSimpleIPCServer second(id);
    // Both servers live in this one process, so the lock must belong to the server object; a lock
    // held per process would let the second one in.
    EXPECT_FALSE(second.StartServer());
    EXPECT_FALSE(second.Active());
    EXPECT_TRUE(second.LastError().contains("already running")) << second.LastError().toStdString();
    EXPECT_TRUE(probe.ServerRunning());

    // many probes that nobody accepts still answer "running"
    for (int i = 0; i < 200; ++i)
        ASSERT_TRUE(probe.ServerRunning()) << i;

    // Stopping has to give the name up at once: the same second object that was refused above can
    // start right after it.
    first.StopServer();
    EXPECT_FALSE(first.Active());
    EXPECT_FALSE(probe.ServerRunning());
    EXPECT_TRUE(second.StartServer());
    EXPECT_TRUE(probe.ServerRunning());
    // another id is another lock
    TSimpleIPCServer other(id + "_2");
    EXPECT_TRUE(other.StartServer());
    // The server is a socket file of the id in the private directory, gone when it stops.
    EXPECT_EQ(SimpleIPCSocketPath(id), rt.ipcDir() + "/" + id + ".s");
    EXPECT_TRUE(QFileInfo(SimpleIPCSocketPath(id)).exists());
    EXPECT_EQ(modeOf(rt.ipcDir()), 0700u);
    second.StopServer();
    EXPECT_FALSE(QFileInfo::exists(SimpleIPCSocketPath(id)));
    // The id becomes a single file name: "/" turns into %2F and the space into %20, while the dots
    // stay. Without this, "a/../b c" would name a path outside the directory's flat list.
    EXPECT_EQ(SimpleIPCSocketPath(QStringLiteral("a/../b c")), rt.ipcDir() + "/a%2F..%2Fb%20c.s");
}

TEST(SimpleIPC, MessagesFromWorkerThreadsArriveInOrder)
{
    const TRuntime rt;
    const QString id = uniqueId("msgs");
    TSimpleIPCServer server(id);
    ASSERT_TRUE(server.StartServer());

    struct Got {
        qint32 type;
        QByteArray data;
    };
    // Guards got, which the receiver thread fills from OnMessage while the main thread polls its
    // size.
    std::mutex mtx;
    QList<Got> got;
    server.OnMessage = [&](TSimpleIPCServer &s) {
        std::lock_guard<std::mutex> lk(mtx);
        // Type and data are copied out here because the server's accessors follow the latest
        // message it has read.
        got.append({s.MsgType(), s.MsgData()});
    };

    const int kCount = 300;
    // Computed from the index alone, so the receiving side can rebuild what it expects. For
    // example, 45 gives "45" plus 8 bytes of value 45, and 256 gives "256" plus 34 zero bytes,
    // which shows that lengths and not terminators delimit messages.
    auto payload = [](int i) {
        if (i == 7)
            return QByteArray(1024 * 1024, 'x'); // larger than a socket buffer
        if (i % 10 == 0)
            return QByteArray(); // empty messages count too
        return QByteArray::number(i) + QByteArray(i % 37, char(i));
    };
    std::atomic<bool> sent{false}, sendOk{true};
    // sender on a plain worker thread, receiver on a TThread: no event loop anywhere
    std::thread sender([&] {
        TSimpleIPCClient c(id);
        for (int i = 0; i < kCount; ++i)
            if (!c.SendMessage(i % 3, payload(i)))
                sendOk = false;
        if (!c.SendStringMessage(QString::fromUtf8("Grüße")))
            sendOk = false;
        sent = true;
    });
    // The 100 ms bound lets the loop notice Terminate() soon, even when no more messages come.
    TFuncThread receiver([&](TFuncThread &t) {
        while (!t.Terminated())
            server.PeekMessage(100, true);
    });
    ASSERT_TRUE(receiver.Start());
    // The outcome is kept and asserted only after both threads have ended: returning from the test
    // with a joinable std::thread would terminate the program.
    const bool all = zeltest::waitFor(
        [&] {
            std::lock_guard<std::mutex> lk(mtx);
            return got.size() == kCount + 1;
        },
        30000);
    // The sender is joined while the receiver still runs, since a sender facing a full socket
    // buffer needs someone to keep reading.
    sender.join();
    receiver.Terminate();
    ASSERT_TRUE(receiver.WaitFor(10000));
    EXPECT_TRUE(sendOk.load());
    ASSERT_TRUE(all) << got.size();
    // The receiver has ended by now, so got is read without the lock.
    for (int i = 0; i < kCount; ++i) {
        EXPECT_EQ(got[i].type, i % 3) << i;
        EXPECT_EQ(got[i].data, payload(i)) << i;
    }
    EXPECT_EQ(got[kCount].type, mtString);
    // The text was sent last, so it is still the server's current message.
    EXPECT_EQ(server.StringMessage(), QString::fromUtf8("Grüße"));
}

TEST(SimpleIPC, PeekWithoutReadingAndStopWhileWaiting)
{
    const TRuntime rt;
    const QString id = uniqueId("peek");
    TSimpleIPCServer server(id);
    ASSERT_TRUE(server.StartServer());
    int calls = 0;
    server.OnMessage = [&](TSimpleIPCServer &) { ++calls; };
    // A bound of 0 means look once and return.
    EXPECT_FALSE(server.PeekMessage(0, true)); // nothing there: no wait, no message

    TSimpleIPCClient c;
    c.SetServerID(id);
    ASSERT_TRUE(c.Connect()) << c.LastError().toStdString();
    EXPECT_TRUE(c.Active());
    ASSERT_TRUE(c.SendMessage(mtUnknown, "one"));
    ASSERT_TRUE(c.SendMessage(mtUnknown, "two"));
    // With false the message is only noticed: it stays queued and OnMessage is not called, which
    // the next two checks confirm.
    ASSERT_TRUE(zeltest::waitFor([&] { return server.PeekMessage(50, false); }, 20000));
    EXPECT_EQ(calls, 0);
    EXPECT_TRUE(server.PeekMessage(0, false)); // still there
    // Takes exactly one message and calls OnMessage for it; "two" must remain for the next read.
    EXPECT_TRUE(server.ReadMessage());
    EXPECT_EQ(server.MsgData(), "one");
    EXPECT_EQ(calls, 1);
    ASSERT_TRUE(peekUntil(server, [&] { return calls == 2; }));
    EXPECT_EQ(server.MsgData(), "two");

    // a receiver waiting without bound returns once the server is stopped from elsewhere
    std::atomic<int> result{-1};
    // A bound of -1 waits until a message comes or the server stops. The initial -1 in result
    // means "not back yet", so 0 can only come from a call that returned false.
    std::thread waiter([&] { result = server.PeekMessage(-1, true) ? 1 : 0; });
    // Gives the waiter time to be inside the wait, so that StopServer has to wake it and not
    // merely precede it.
    QThread::msleep(100);
    server.StopServer();
    EXPECT_TRUE(zeltest::waitFor([&] { return result.load() != -1; }, 20000));
    waiter.join();
    EXPECT_EQ(result.load(), 0);
    EXPECT_FALSE(server.Active());

    // the client's connection went with the server; the next send finds no server
    EXPECT_FALSE(c.SendMessage(mtUnknown, "three"));
    // a restarted server is reached again through a fresh connection
    ASSERT_TRUE(server.StartServer());
    // No Connect() is called here: after losing its connection the client opens a new one by
    // itself when sending.
    EXPECT_TRUE(c.SendMessage(mtUnknown, "four"));
    ASSERT_TRUE(peekUntil(server, [&] { return server.MsgData() == "four"; }));
}

TEST(SimpleIPC, OversizedFrameDropsOnlyThatPeer)
{
    const TRuntime rt;
    const QString id = uniqueId("big");
    TSimpleIPCServer server(id);
    ASSERT_TRUE(server.StartServer());

    TSimpleIPCClient c(id);
    // One byte over the cap is refused by the client itself.
    EXPECT_FALSE(c.SendMessage(mtUnknown, QByteArray(SimpleIPCMaxMessage + 1, 'a')));

    // a raw peer announcing more than the cap
    const int fd = rawConnect(id);
    ASSERT_GE(fd, 0);
    // Four bytes of type and four of length, lowest byte first: type 0 and a length of 0x7FFFFFFF,
    // that is 2147483647. No payload follows, so the server must refuse on the header alone
    // instead of waiting or reserving memory for the rest.
    const unsigned char hdr[8] = {0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0x7F};
    ASSERT_EQ(::write(fd, hdr, sizeof(hdr)), ssize_t(sizeof(hdr)));
    EXPECT_TRUE(peekUntil(server, [&] { return server.RefusedCount() == 1; }));
    ::close(fd);

    // The refused peer must not affect others, and the client's own refusal above must not have
    // spoiled it for further messages.
    ASSERT_TRUE(c.SendMessage(mtUnknown, "fine"));
    EXPECT_TRUE(peekUntil(server, [&] { return server.MsgData() == "fine"; }));
}

TEST(SimpleIPC, AnotherUserCanNeitherReachNorTakeAName)
{
    const TRuntime rt;
    if (!canSwitchUser())
        GTEST_SKIP() << "needs root and setpriv";
    const QString id = uniqueId("uid");
    TSimpleIPCServer server(id);
    ASSERT_TRUE(server.StartServer());
    bool gotOne = false;
    // Records any delivery, so a message from the other user would show even if it were read at
    // some other point.
    server.OnMessage = [&](TSimpleIPCServer &) { gotOne = true; };

    // Another user can neither connect to the server nor bind the name of another id.
    const QString script =
        QStringLiteral("import socket, struct, sys\n"
                       "for path, act in ((sys.argv[1], 'connect'), (sys.argv[2], 'bind')):\n"
                       "    s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)\n"
                       "    try:\n"
                       "        getattr(s, act)(path)\n"
                       "        if act == 'connect': s.sendall(struct.pack('<iI', 0, 5) + b'hello')\n"
                       "        print(act, 'done')\n"
                       "    except OSError as e:\n"
                       "        print(act, 'failed', e.errno)\n");
    const QString other = uniqueId("taken");
    // The script catches its errors and still exits with 0, so Ok() only says that it ran. What
    // counts is its output: errno 13 is EACCES, the system denying access to the directory before
    // any server code is involved.
    TProcessResult r = RunProcess("/usr/bin/setpriv",
                                  {"--reuid=65534", "--regid=65534", "--clear-groups", "/usr/bin/python3", "-c", script,
                                   SimpleIPCSocketPath(id), SimpleIPCSocketPath(other)},
                                  60000);
    ASSERT_TRUE(r.Ok()) << r.ErrorText.toStdString() << r.ErrorOutput.toStdString();
    EXPECT_TRUE(r.Output.contains("connect failed 13")) << r.Output.toStdString();
    EXPECT_TRUE(r.Output.contains("bind failed 13")) << r.Output.toStdString();
    EXPECT_FALSE(server.PeekMessage(200, true));
    EXPECT_FALSE(gotOne);
    // The failed bind left nothing behind, so the second name can still be taken by its rightful
    // user.
    TSimpleIPCServer mine(other);
    EXPECT_TRUE(mine.StartServer()) << mine.LastError().toStdString();

    // our own peers still get through
    TSimpleIPCClient c(id);
    // Sent last to show that the silence before came from the refusal and not from a server that
    // had stopped receiving.
    ASSERT_TRUE(c.SendMessage(mtUnknown, "own"));
    EXPECT_TRUE(peekUntil(server, [&] { return gotOne; }));
}

TEST(SimpleIPC, ForeignSocketInThePlaceOfAServerGetsNoDataAndIsLeftAlone)
{
    const TRuntime rt;
    if (!canSwitchUser())
        GTEST_SKIP() << "needs root and setpriv";
    const QString id = uniqueId("squat");
    // A socket of another user that got into the directory (only root could put it there).
    QTemporaryDir theirs;
    // A temporary directory is owner-only at first; the other user needs write access to create a
    // socket in it.
    ASSERT_EQ(::chmod(theirs.path().toLocal8Bit().constData(), 0777), 0);
    const QString theirSock = theirs.path() + "/s";
    QProcess squatter;
    // Listens under the other user id and then blocks on its input, so the socket stays alive
    // until the test closes that channel.
    squatter.start("/usr/bin/setpriv", {"--reuid=65534", "--regid=65534", "--clear-groups", "/usr/bin/python3", "-c",
                                        "import socket, sys\n"
                                        "s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)\n"
                                        "s.bind(sys.argv[1]); s.listen(8)\n"
                                        "print('ready', flush=True)\n"
                                        "sys.stdin.read()\n",
                                        theirSock});
    ASSERT_TRUE(squatter.waitForStarted(30000));
    // "ready" is printed after listen, so from here on a connection attempt meets a listening
    // socket.
    ASSERT_TRUE(zeltest::waitFor([&] { return squatter.readAllStandardOutput().contains("ready"); }, 30000));
    // Asking for the path also has to create the directory: no server has started yet, and the
    // rename below needs it.
    const QString path = SimpleIPCSocketPath(id);
    ASSERT_FALSE(path.isEmpty());
    // Renaming keeps the socket's owner and its listener, so connecting to the new path reaches
    // the other user's process.
    ASSERT_EQ(::rename(theirSock.toLocal8Bit().constData(), path.toLocal8Bit().constData()), 0);
    TSimpleIPCClient c(id);
    EXPECT_TRUE(c.ServerRunning()); // the name is taken
    EXPECT_FALSE(c.Connect());      // but nothing is sent to it
    // The connection itself can be made; the client gives it up after finding that the peer runs
    // under another user id.
    EXPECT_TRUE(c.LastError().contains("refused")) << c.LastError().toStdString();
    EXPECT_FALSE(c.SendMessage(mtUnknown, "secret"));
    TSimpleIPCServer mine(id);
    // The server must fail and also leave the socket file: it may remove only what is a dead
    // leftover, not something another process still listens on.
    EXPECT_FALSE(mine.StartServer());
    EXPECT_TRUE(QFileInfo::exists(path));
    // End of input lets the script's read return, so the helper exits on its own.
    squatter.closeWriteChannel();
    squatter.waitForFinished(30000);
}

TEST(SimpleIPC, StaleSocketIsTakenOverAndAnythingElseInItsPlaceRefused)
{
    const TRuntime rt;
    const QString id = uniqueId("stale");
    const QString path = SimpleIPCSocketPath(id);
    ASSERT_FALSE(path.isEmpty());
    // An instance that died without cleaning up leaves its socket file.
    TProcessResult r = RunProcess("/usr/bin/python3",
                                  {"-c",
                                   "import socket, sys, os\n"
                                   "s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)\n"
                                   "s.bind(sys.argv[1]); s.listen(1)\n"
                                   "os._exit(0)\n",
                                   path},
                                  60000);
    ASSERT_TRUE(r.Ok()) << r.ErrorOutput.toStdString();
    // Closing a Unix socket does not remove its file, so the dead process leaves one that nobody
    // listens on.
    ASSERT_TRUE(QFileInfo::exists(path));
    // The existence of the file is therefore not enough to count as running; something must answer
    // on it.
    EXPECT_FALSE(SimpleIPCServerRunning(id));
    TSimpleIPCServer server(id);
    ASSERT_TRUE(server.StartServer()) << server.LastError().toStdString();
    TSimpleIPCClient c(id);
    ASSERT_TRUE(c.SendMessage(mtUnknown, "taken over"));
    EXPECT_TRUE(peekUntil(server, [&] { return server.MsgData() == "taken over"; }));
    // Frees the path so that a plain file can be put there.
    server.StopServer();

    // A plain file in the place of the socket is nobody's server: refused, and kept.
    ASSERT_TRUE(zeltest::writeFile(path, "keep me"));
    // Only a stale socket may be replaced. A file of another kind could be someone's data, so the
    // start fails and its content must survive.
    EXPECT_FALSE(server.StartServer());
    EXPECT_TRUE(server.LastError().contains("in the way")) << server.LastError().toStdString();
    EXPECT_EQ(zeltest::readFile(path), "keep me");
    EXPECT_FALSE(SimpleIPCServerRunning(id));
}

TEST(SimpleIPC, DirectoryThatIsNotTheUsersOwnIsRefusedAndALooseOneTightened)
{
    {
        const TRuntime rt;
        // Looser than owner-only: tightened, then used.
        ASSERT_TRUE(QDir().mkpath(rt.ipcDir()));
        // Set explicitly, because the mode mkpath leaves depends on the umask.
        ASSERT_EQ(::chmod(rt.ipcDir().toLocal8Bit().constData(), 0777), 0);
        TSimpleIPCServer s(uniqueId("mode"));
        EXPECT_TRUE(s.StartServer()) << s.LastError().toStdString();
        EXPECT_EQ(modeOf(rt.ipcDir()), 0700u);
    }
    {
        const TRuntime rt;
        // A link in its place, even to a directory of the user's own.
        QTemporaryDir elsewhere;
        // The target belongs to this user and would pass on its own, so the refusal shows that the
        // check looks at the link itself.
        ASSERT_TRUE(QFile::link(elsewhere.path(), rt.ipcDir()));
        TSimpleIPCServer s(uniqueId("link"));
        EXPECT_FALSE(s.StartServer());
        EXPECT_TRUE(s.LastError().contains("not a private directory")) << s.LastError().toStdString();
        // QDir::System is needed to list sockets; without it a socket created through the link
        // would go unnoticed.
        EXPECT_TRUE(QDir(elsewhere.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::System).isEmpty());
        // The client applies the same directory rule, so it does not send through a link either.
        EXPECT_FALSE(TSimpleIPCClient(s.ServerID()).SendMessage(mtUnknown, "x"));
    }
    // Giving a directory to another user needs root, so this part is left out in an ordinary run.
    if (geteuid() == 0) {
        const TRuntime rt;
        // A directory of another user (made first under the name).
        ASSERT_TRUE(QDir().mkpath(rt.ipcDir()));
        // Even root, who could write there, must refuse it: the owner counts, not whether access
        // would succeed.
        ASSERT_EQ(::chown(rt.ipcDir().toLocal8Bit().constData(), 65534, 65534), 0);
        TSimpleIPCServer s(uniqueId("owner"));
        EXPECT_FALSE(s.StartServer());
        EXPECT_TRUE(s.LastError().contains("not a private directory")) << s.LastError().toStdString();
        EXPECT_TRUE(QDir(rt.ipcDir()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::System).isEmpty());
    }
}

// Child half of TheTmpNameTakenByAnotherUserNeitherBlocksNorMisleads: starts a server without
// XDG_RUNTIME_DIR, sends itself a message and prints what happened.
TEST(SimpleIPCChild, StartWithoutRuntimeDirectory)
{
    // Set only by the parent test, which also chooses the user, the home and the missing runtime
    // directory.
    if (qEnvironmentVariableIsEmpty("ZEL_SIPC_CHILD"))
        GTEST_SKIP() << "runs only as a child of TheTmpNameTakenByAnotherUserNeitherBlocksNorMisleads";
    ASSERT_TRUE(qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR"));
    TSimpleIPCServer server(QStringLiteral("ZelTest_squat"));
    const bool started = server.StartServer();
    bool got = false;
    if (started) {
        TSimpleIPCClient c(server.ServerID());
        // The message is awaited only if it was sent, and got stays false when the server did not
        // start.
        got = c.SendMessage(mtUnknown, "through") && peekUntil(
                                                         server, [&] { return server.MsgData() == "through"; }, 10000);
    }
    QString dirError;
    const QString dir = SimpleIPCDirectory(&dirError);
    // The parent searches this text for exact pieces such as "started=1 got=1", so the two must be
    // changed together. A failed start is printed and not asserted, because one of the parent's
    // cases expects it.
    printf("started=%d got=%d taken=%d\ndir=%s\nerror=%s\ndirerror=%s\n", int(started), int(got), int(server.IdTaken()),
           qPrintable(dir), qPrintable(server.LastError()), qPrintable(dirError));
    fflush(stdout);
}

TEST(SimpleIPC, TheTmpNameTakenByAnotherUserNeitherBlocksNorMisleads)
{
    if (!canSwitchUser())
        GTEST_SKIP() << "needs root and setpriv";
    // A user without an entry whose name in /tmp is free, and another user who takes it first.
    uid_t victim = 54100;
    // All three must be free: a user entry, the name in /tmp and a runtime directory. The test
    // then touches nothing that belongs to a real user, and it is the one that creates the last
    // two.
    while (getpwuid(victim) || QFileInfo::exists(QStringLiteral("/tmp/simpleipc-%1").arg(victim)) ||
           QFileInfo::exists(QStringLiteral("/run/user/%1").arg(victim)))
        ++victim;
    const QString v = QString::number(victim);
    const QString taken = "/tmp/simpleipc-" + v;
    // Made by user 65534, so the directory has the victim's name but the wrong owner.
    TProcessResult squat = RunProcess("/usr/bin/setpriv",
                                      {"--reuid=65534", "--regid=65534", "--clear-groups", "/bin/mkdir", taken}, 30000);
    ASSERT_TRUE(squat.Ok()) << squat.ErrorText.toStdString() << squat.ErrorOutput.toStdString();
    // Its destructor also runs when an ASSERT leaves the test early. run stays empty until the
    // test has made that directory, so nothing is removed before then.
    struct Cleanup {
        QString taken, run;
        ~Cleanup()
        {
            QDir(taken).removeRecursively();
            if (!run.isEmpty())
                QDir(run).removeRecursively();
        }
    } cleanup{taken, QString()};

    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    // The directory was made by root for root alone; the victim must own it to use it as a home.
    ASSERT_EQ(::chown(home.path().toLocal8Bit().constData(), victim, victim), 0);
    // Runs this test binary as the victim with the given home and without XDG_RUNTIME_DIR, and
    // returns what the child printed. The child exits with 0 even when its server could not start,
    // so Ok() holds in each case below.
    auto runChild = [&](const QString &homeDir) {
        TProcessResult r =
            RunProcess("/usr/bin/setpriv",
                       {"--reuid=" + v, "--regid=" + v, "--clear-groups", "/usr/bin/env", "-u", "XDG_RUNTIME_DIR",
                        "HOME=" + homeDir, "ZEL_SIPC_CHILD=1", QCoreApplication::applicationFilePath(),
                        "--gtest_filter=SimpleIPCChild.StartWithoutRuntimeDirectory"},
                       60000);
        EXPECT_TRUE(r.Ok()) << r.ErrorText.toStdString() << r.Output.toStdString() << r.ErrorOutput.toStdString();
        return QString::fromUtf8(r.Output);
    };

    // Its home takes the servers: they start and get their messages.
    QString out = runChild(home.path());
    EXPECT_TRUE(out.contains("started=1 got=1")) << out.toStdString();
    // Only the start of the name is compared, so whatever follows the dash is left open.
    EXPECT_TRUE(out.contains("dir=" + home.path() + "/.simpleipc-")) << out.toStdString();
    EXPECT_TRUE(QDir(taken).isEmpty()) << "nothing goes into the other user's directory";

    // Without a usable home the start fails and says why, not that an instance runs.
    out = runChild(QStringLiteral("/"));
    // taken=0 is the point here: a directory problem must not look like a name held by a running
    // instance, or a caller would wrongly assume that one exists.
    EXPECT_TRUE(out.contains("started=0 got=0 taken=0")) << out.toStdString();
    // The message names the directory in /tmp and its owner, the obstacle that a user can act on.
    EXPECT_TRUE(out.contains("error=directory " + taken +
                             " is not a private directory of this user: it belongs "
                             "to user id 65534"))
        << out.toStdString();
    EXPECT_FALSE(out.contains("already running")) << out.toStdString();

    // The user's runtime directory comes first, also without the variable.
    const QString run = "/run/user/" + v;
    // Where /run/user cannot be written, this last part is skipped without failing.
    if (QDir().mkpath(run)) {
        // Noted before the next assertions, so a failure there still removes the directory.
        cleanup.run = run;
        ASSERT_EQ(::chown(run.toLocal8Bit().constData(), victim, victim), 0);
        // Owner-only, as a login session would have it.
        ASSERT_EQ(::chmod(run.toLocal8Bit().constData(), 0700), 0);
        out = runChild(home.path());
        EXPECT_TRUE(out.contains("started=1 got=1")) << out.toStdString();
        // The line break pins the end of the name, so a longer name starting the same way would
        // not pass. The home is usable in this run as well, which proves the order of preference.
        EXPECT_TRUE(out.contains("dir=" + run + "/simpleipc\n")) << out.toStdString();
    }
}

} // namespace
