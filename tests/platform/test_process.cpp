// Program starts with an argument list, never through a shell.
#include "platform/Process.h"
#include "tests/common/testutil.h"

#include <QFile>
#include <gtest/gtest.h>

namespace {

// Absolute path, so the RequireAbsolute checks below can contrast it with a bare "python3".
const QString kPython = QStringLiteral("/usr/bin/python3");

TEST(Process, ArgumentsReachTheProgramUnchanged)
{
    zeltest::TempHome home;
    // The child reports three fields split by '|': its arguments, its directory and ZEL_X.
    // Arguments are joined with NUL, which no argument can contain, so the empty one still shows
    // up as its own part.
    const QStringList args = {"-c",
                              "import sys, os; sys.stdout.write('\\x00'.join(sys.argv[1:]) + '|' + os.getcwd() + '|' + "
                              "os.environ.get('ZEL_X', ''))",
                              "two words",
                              "a;touch " + home.file("pwned"),
                              "$(id)",
                              "'q\"",
                              "",
                              "*"};
    TProcessOptions o;
    o.WorkDir = home.path();
    o.Environment = {"ZEL_X=set by test"};
    TProcessResult r = RunProcess(kPython, args, 60000, o);
    ASSERT_TRUE(r.Ok()) << r.ErrorText.toStdString() << r.ErrorOutput.toStdString();
    const QList<QByteArray> parts = r.Output.split('|');
    ASSERT_EQ(parts.size(), 3);
    const QList<QByteArray> got = parts[0].split('\0');
    // With -c, sys.argv[1:] starts after the script text, so six of the eight list entries come
    // back.
    ASSERT_EQ(got.size(), 6);
    EXPECT_EQ(got[0], "two words");
    EXPECT_EQ(QString::fromUtf8(got[1]), "a;touch " + home.file("pwned"));
    EXPECT_EQ(got[2], "$(id)");
    EXPECT_EQ(got[3], "'q\"");
    EXPECT_EQ(got[4], "");
    EXPECT_EQ(got[5], "*");
    EXPECT_EQ(QString::fromUtf8(parts[1]), home.path());
    EXPECT_EQ(parts[2], "set by test");
    // A shell would have split at the semicolon and run touch, creating this file.
    EXPECT_FALSE(QFile::exists(home.file("pwned")));
}

TEST(Process, ExitCodeInputBoundAndRefusals)
{
    // sys.stdin.read() returns only at end of input, so RunProcess has to close the child's input
    // after writing "abc". Exit code 3 then shows that Ok() asks for more than a finished run.
    TProcessResult r = RunProcess(kPython,
                                  {"-c", "import sys; d=sys.stdin.read(); sys.stderr.write(d.upper()); sys.exit(3)"},
                                  60000, TProcessOptions(), "abc");
    EXPECT_TRUE(r.Started);
    EXPECT_TRUE(r.Finished);
    EXPECT_EQ(r.ExitCode, 3);
    EXPECT_EQ(r.ErrorOutput, "ABC");
    EXPECT_FALSE(r.Ok());

    // a program still running at the bound is killed
    r = RunProcess(kPython, {"-c", "import time; time.sleep(600)"}, 300);
    // The bound is 300 ms against a 600 s sleep, so Started and Finished differ here.
    EXPECT_TRUE(r.Started);
    EXPECT_FALSE(r.Finished);
    EXPECT_FALSE(r.ErrorText.isEmpty());

    // A bare name could be looked up in PATH; with this option both start functions refuse it
    // before anything runs.
    TProcessOptions abs;
    abs.RequireAbsolute = true;
    r = RunProcess("python3", {"-c", "pass"}, 60000, abs);
    EXPECT_FALSE(r.Started);
    EXPECT_TRUE(r.ErrorText.contains("not absolute"));
    QString err;
    EXPECT_FALSE(StartProcessDetached("python3", {"-c", "pass"}, abs, nullptr, &err));
    EXPECT_FALSE(err.isEmpty());

    r = RunProcess("/nonexistent/program", {}, 60000);
    EXPECT_FALSE(r.Started);
    EXPECT_FALSE(StartProcessDetached("/nonexistent/program", {}, QString(), nullptr, &err));
}

TEST(Process, DetachedStartRunsInItsDirectory)
{
    zeltest::TempHome home;
    const QString out = home.file("out.txt");
    qint64 pid = 0;
    QString err;
    // The script opens a relative name, so the file lands at out only if the working directory was
    // applied.
    ASSERT_TRUE(StartProcessDetached(kPython, {"-c", "import os; open('out.txt','w').write(os.getcwd() + ' ok; $x')"},
                                     home.path(), &pid, &err))
        << err.toStdString();
    EXPECT_GT(pid, 0);
    // A detached child gives no completion signal. Waiting for the final text, not just for the
    // file, covers the moment between open and write when it is still empty.
    EXPECT_TRUE(zeltest::waitFor([&] { return zeltest::readFile(out).endsWith(" ok; $x"); }, 30000));
    EXPECT_EQ(QString::fromUtf8(zeltest::readFile(out)), home.path() + " ok; $x");
}

} // namespace
