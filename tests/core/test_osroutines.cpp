#include "core/osroutines.h"
#include "core/ui/wndroutines.h"
#include "platform/winmsg.h"
#include "tests/common/testutil.h"

#include <QCoreApplication>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QStandardPaths>
#include <QWindow>
#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>
#include <memory>

namespace {

// Runs one test of this binary in a child process with an extra environment variable, through
// an optional prefix command (setpriv ...); returns its exit code and standard output.
int runChild(const QStringList &prefix, const QString &filter, const QString &envName, const QString &envValue,
             QByteArray *out, const QString &display = QString())
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(envName, envValue);
    if (!display.isEmpty()) {
        env.insert("QT_QPA_PLATFORM", "xcb");
        env.insert("DISPLAY", display);
    }
    env.insert("HOME", "/tmp"); // a home every user can reach
    p.setProcessEnvironment(env);
    QStringList args = prefix;
    args << QCoreApplication::applicationFilePath() << "--gtest_filter=" + filter;
    p.start(args.takeFirst(), args);
    if (!p.waitForStarted(10000))
        return -1;
    if (!p.waitForFinished(120000)) {
        p.kill();
        p.waitForFinished(5000);
        return -1;
    }
    *out = p.readAllStandardOutput() + p.readAllStandardError();
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

} // namespace

// Child half of CheckRootUserByRealUid: prints the answer.
TEST(OsRoutinesChild, PrintRootCheck)
{
    if (qEnvironmentVariableIsEmpty("ZEL_OSR_ROOTCHECK"))
        GTEST_SKIP() << "runs only as a child of CheckRootUserByRealUid";
    printf("CheckRootUser=%d\n", CheckRootUser());
    fflush(stdout);
}

TEST(OsRoutines, CheckRootUserByRealUid)
{
    if (getuid() != 0)
        GTEST_SKIP() << "needs root to switch to other users";
    EXPECT_EQ(CheckRootUser(), 0);
    if (QStandardPaths::findExecutable("setpriv").isEmpty())
        GTEST_SKIP() << "setpriv missing";

    // A uid with an entry that is not root answers 1; a uid without an entry answers 2.
    uid_t noEntry = 54321;
    while (getpwuid(noEntry))
        ++noEntry;
    const struct {
        uid_t uid;
        int want;
    } cases[] = {{65534, 1}, {noEntry, 2}};
    for (const auto &c : cases) {
        const QString id = QString::number(c.uid);
        QByteArray out;
        const int rc = runChild({"setpriv", "--reuid=" + id, "--regid=" + id, "--clear-groups"},
                                "OsRoutinesChild.PrintRootCheck", "ZEL_OSR_ROOTCHECK", "1", &out);
        EXPECT_EQ(rc, 0) << out.constData();
        EXPECT_TRUE(out.contains("CheckRootUser=" + QByteArray::number(c.want)))
            << "uid " << c.uid << ": " << out.constData();
    }
}

TEST(OsRoutines, WindowOfHandle)
{
    QWindow win;
    QObject notAWindow;
    const HWND h = RegisterWindowHandle(&win);
    const HWND other = RegisterWindowHandle(&notAWindow);
    EXPECT_EQ(GetGdkWindowOfHandle(h), &win);
    EXPECT_TRUE(IsGdkWindowOfHandle(h));
    EXPECT_EQ(GetGdkWindowOfHandle(other), nullptr);
    EXPECT_FALSE(IsGdkWindowOfHandle(other));
    EXPECT_EQ(GetGdkWindowOfHandle(0), nullptr);
    EXPECT_EQ(GetGdkWindowOfHandle(h + other + 1000), nullptr);

    EXPECT_TRUE(IsGdkWindow(&win));
    EXPECT_TRUE(IsGdkWindowInt(reinterpret_cast<qintptr>(&win)));
    int local = 0;
    EXPECT_FALSE(IsGdkWindow(&local)); // never dereferenced
    EXPECT_FALSE(IsGdkWindow(&notAWindow));
    EXPECT_FALSE(IsGdkWindow(nullptr));
    EXPECT_FALSE(IsGdkWindowInt(12345));

    // A window that is gone is no window any more.
    HWND gone = 0;
    {
        QWindow tmp;
        gone = RegisterWindowHandle(&tmp);
        EXPECT_TRUE(IsGdkWindowOfHandle(gone));
    }
    EXPECT_FALSE(IsGdkWindowOfHandle(gone));

    if (QGuiApplication::platformName() != "xcb") {
        // Without X11 there is no X11 id and no foreign window.
        EXPECT_EQ(GetXidOfHandle(h), 0u);
        EXPECT_EQ(GetForeignGdkWindow(0x400001), nullptr);
    }
    EXPECT_EQ(GetForeignGdkWindow(0), nullptr);
}

TEST(OsRoutines, ReparentWindow)
{
    QWindow parent, child, grandChild;
    ASSERT_TRUE(ReparentGdkWindow(&child, &parent, 10, 20));
    EXPECT_EQ(child.parent(), &parent);
    EXPECT_EQ(child.position(), QPoint(10, 20));
    ASSERT_TRUE(ReparentGdkWindow(&grandChild, &child, 1, 2));

    // No window into itself or into its own descendant; nothing that is not a window.
    EXPECT_FALSE(ReparentGdkWindow(&parent, &parent, 0, 0));
    EXPECT_FALSE(ReparentGdkWindow(&parent, &grandChild, 0, 0));
    EXPECT_EQ(parent.parent(), nullptr);
    int junk[16] = {};
    EXPECT_FALSE(ReparentGdkWindow(reinterpret_cast<QWindow *>(junk), &parent, 0, 0));
    EXPECT_FALSE(ReparentGdkWindow(&child, reinterpret_cast<QWindow *>(junk), 0, 0));
    EXPECT_FALSE(ReparentGdkWindow(nullptr, &parent, 0, 0));
    EXPECT_EQ(child.parent(), &parent);

    // No new parent: back to the top level.
    ASSERT_TRUE(ReparentGdkWindow(&child, nullptr, 5, 6));
    EXPECT_EQ(child.parent(), nullptr);
    EXPECT_EQ(child.position(), QPoint(5, 6));
}

// Child half of X11Routines: runs on the xcb platform of an Xvfb server.
TEST(OsRoutinesChild, X11Routines)
{
    if (qEnvironmentVariableIsEmpty("ZEL_OSR_XCB"))
        GTEST_SKIP() << "runs only as a child of X11Routines";
    ASSERT_EQ(QGuiApplication::platformName(), "xcb");
    QWindow top;
    top.resize(200, 100);
    top.show();
    const HWND h = RegisterWindowHandle(&top);
    const quint32 xid = GetXidOfHandle(h);
    ASSERT_NE(xid, 0u);
    EXPECT_EQ(xid, quint32(top.winId()));

    std::unique_ptr<QWindow> foreign(GetForeignGdkWindow(xid));
    ASSERT_NE(foreign, nullptr);
    EXPECT_TRUE(IsGdkWindow(foreign.get()));
    EXPECT_EQ(quint32(foreign->winId()), xid);

    // Another window of ours is embedded in the foreign one.
    QWindow inner;
    inner.resize(50, 50);
    EXPECT_TRUE(ReparentGdkWindow(&inner, foreign.get(), 3, 4));
    EXPECT_EQ(inner.parent(), foreign.get());
    inner.show();
    EXPECT_NE(GetXidOfWindow(&inner), 0u);
    EXPECT_TRUE(ReparentGdkWindow(&inner, nullptr, 0, 0));
    printf("X11_ROUTINES_DONE\n");
    fflush(stdout);
}

TEST(OsRoutines, X11Routines)
{
    const QString xvfb = QStandardPaths::findExecutable("Xvfb");
    if (xvfb.isEmpty())
        GTEST_SKIP() << "Xvfb missing";
    // Xvfb picks a free display and writes its number to the given descriptor (its stdout).
    QProcess server;
    server.start(xvfb, {"-displayfd", "1", "-nolisten", "tcp", "-screen", "0", "800x600x24"});
    ASSERT_TRUE(server.waitForStarted(10000));
    QByteArray num;
    ASSERT_TRUE(zeltest::waitFor(
        [&] {
            server.waitForReadyRead(50);
            num += server.readAllStandardOutput();
            return num.contains('\n') || server.state() == QProcess::NotRunning;
        },
        60000));
    ASSERT_TRUE(num.contains('\n')) << server.readAllStandardError().constData();
    const QString display = ":" + QString::fromLatin1(num.trimmed());

    QByteArray out;
    const int rc = runChild({}, "OsRoutinesChild.X11Routines", "ZEL_OSR_XCB", "1", &out, display);
    server.terminate();
    server.waitForFinished(10000);
    EXPECT_EQ(rc, 0) << out.constData();
    EXPECT_TRUE(out.contains("X11_ROUTINES_DONE")) << out.constData();
}
