// The sniffer's daily log: line forms, day change, disk guard, owner-only files that are
// never reached through a link, and an upkeep that leaves foreign files alone.
#include "sniffer/cl_log.h"
#include "sniffer/datadefs_sniff.h"
#include "core/thrd_logdir.h"

#include "tests/common/testutil.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Uses lstat, so a link reports its own mode and not that of its target. The mask drops the file
// type but keeps setuid, setgid and sticky, so comparing with 0700 also fails when one of those
// bits is set.
mode_t modeOf(const QString &path)
{
    // Zeroed because EXPECT_EQ does not leave the function: when lstat fails, the mode returned is
    // 0 and not leftover stack bytes.
    struct stat st {};
    EXPECT_EQ(lstat(QFile::encodeName(path).constData(), &st), 0) << path.toStdString();
    return st.st_mode & 07777;
}

// The logger is declared after the queue and the temporary directory, and members are destroyed in
// reverse order, so it goes while both still exist.
struct LogFixture : ::testing::Test {
    QTemporaryDir tmp;
    QString dir;
    // The logger's clock. The Now hook reads this member at each call, so a test moves the logger
    // to another day just by assigning here.
    QDateTime now = QDateTime(QDate(2024, 5, 1), QTime(12, 0, 0, 5));
    TSniffLogQueue queue;
    std::unique_ptr<TLogger> log;
    QStringList errors;

    void SetUp() override
    {
        // None of these three levels exists yet; the logger has to create them itself.
        dir = tmp.filePath(QStringLiteral("a/b/log"));
        // The 3 becomes the first part of the daily file name, as in "3_2024_05_01.log", which
        // file() rebuilds.
        log = std::make_unique<TLogger>(3, dir, false, queue);
        log->Now = [this] { return now; };
        log->OnError = [this](const QString &t) { errors << t; };
    }
    QString file(const QDate &d = QDate(2024, 5, 1)) const
    {
        return dir + QStringLiteral("/3_") + d.toString(QStringLiteral("yyyy_MM_dd")) + QStringLiteral(".log");
    }
    QByteArray text(const QDate &d = QDate(2024, 5, 1)) { return zeltest::readFile(file(d)); }
};

} // namespace

TEST_F(LogFixture, LineFormsEndWithCrLf)
{
    // Differs on purpose from the fixture's clock at 12:00:00,005, so the expected 13:04:05,067
    // shows that the time passed in is the one stamped.
    const qint64 t = QDateTime(QDate(2024, 5, 1), QTime(13, 4, 5, 67)).toMSecsSinceEpoch();
    log->WriteEntry(QStringLiteral("console line"), lvSys, false, false);
    // LF and CR LF both count as one break. Only the first line gets stamp and level; the
    // following ones are indented by six spaces.
    log->WriteEntry(QStringLiteral("one\ntwo\r\nthree"), lvError, false, true, t);
    // Level 7 has no tag. The tag's place stays empty, which is why two spaces follow the stamp in
    // the expected text.
    log->WriteEntry(QStringLiteral("odd level"), 7, false, true, t);
    // This call and the next, with a null string, leave exactly one blank line between them in the
    // expected text.
    log->WriteEntry(QStringLiteral("\n"), lvSys, false, false);
    log->WriteEntry(QString(), lvSys, false, false);
    // Changed on the live logger: lines written from here on lose the date but keep the time with
    // milliseconds.
    log->Props.DateTime = false;
    log->WriteEntry(QStringLiteral("short stamp"), lvDebug, false, true, t);
    log->Flush();
    EXPECT_EQ(text(), QByteArray("console line\r\n"
                                 "01.05.2024 13:04:05,067 [err] one\r\n"
                                 "      two\r\n"
                                 "      three\r\n"
                                 "01.05.2024 13:04:05,067  odd level\r\n"
                                 "\r\n"
                                 "13:04:05,067 [dbg] short stamp\r\n"));
    EXPECT_TRUE(errors.isEmpty()) << errors.join(QLatin1Char('|')).toStdString();
}

TEST_F(LogFixture, OwnerOnlyDirectoriesAndFiles)
{
    log->WriteEntry(QStringLiteral("x"), lvSys, false, false);
    log->Flush();
    // The topmost created folder is checked as well as the last one, because a loose parent would
    // let others swap what lies below it.
    EXPECT_EQ(modeOf(tmp.filePath(QStringLiteral("a"))), 0700u);
    EXPECT_EQ(modeOf(dir), 0700u);
    EXPECT_EQ(modeOf(file()), 0600u);

    // A file found looser is tightened; appending keeps what was there.
    log.reset();
    // Done while no logger exists, so the next one has to open a file that is already there with
    // mode 0644.
    ASSERT_EQ(chmod(QFile::encodeName(file()).constData(), 0644), 0);
    log = std::make_unique<TLogger>(3, dir, false, queue);
    // The hooks set in SetUp went with the old logger. Without this one the line would not be tied
    // to 1 May 2024, the day file() names.
    log->Now = [this] { return now; };
    log->WriteEntry(QStringLiteral("y"), lvSys, false, false);
    log->Flush();
    EXPECT_EQ(modeOf(file()), 0600u);
    EXPECT_EQ(text(), QByteArray("x\r\ny\r\n"));
}

TEST_F(LogFixture, NeverFollowsALink)
{
    ASSERT_TRUE(QDir().mkpath(dir));
    const QString target = tmp.filePath(QStringLiteral("target"));
    ASSERT_TRUE(zeltest::writeFile(target, "keep"));
    // The link takes the name of today's log before the first line is written, so the very first
    // open runs into it.
    ASSERT_TRUE(QFile::link(target, file()));
    log->WriteEntry(QStringLiteral("secret"), lvSys, false, false);
    // A second refused line, so that the count below can tell one report per failure from one
    // report per line.
    log->WriteEntry(QStringLiteral("secret 2"), lvSys, false, false);
    log->Flush();
    EXPECT_EQ(zeltest::readFile(target), QByteArray("keep"));
    ASSERT_EQ(errors.size(), 1); // told once
    EXPECT_TRUE(errors[0].startsWith(QStringLiteral("open log file failed: "))) << errors[0].toStdString();

    // Once the link is gone, the next line gets a file of its own.
    ASSERT_TRUE(QFile::remove(file()));
    log->WriteEntry(QStringLiteral("after"), lvSys, false, false);
    log->Flush();
    EXPECT_EQ(text(), QByteArray("after\r\n"));
}

TEST_F(LogFixture, NewDayNewFile)
{
    // The two lines are 2 ms apart across midnight, and there is one Flush after both. The first
    // must therefore reach the old day's file although the logger has already moved on.
    now = QDateTime(QDate(2024, 5, 1), QTime(23, 59, 59, 999));
    log->WriteEntry(QStringLiteral("late"), lvSys, false, false);
    now = QDateTime(QDate(2024, 5, 2), QTime(0, 0, 0, 1));
    log->WriteEntry(QStringLiteral("early"), lvSys, false, false);
    log->Flush();
    EXPECT_EQ(text(QDate(2024, 5, 1)), QByteArray("late\r\n"));
    EXPECT_EQ(text(QDate(2024, 5, 2)), QByteArray("early\r\n"));
}

TEST_F(LogFixture, DiskFullOnceWithLineEndThenPause)
{
    // Captured by reference in the hook, so changing the variable later changes what the next disk
    // check sees.
    qint64 free = 100ll * 1024 * 1024;
    log->FreeSpace = [&](const QString &) { return free; };
    log->WriteEntry(QStringLiteral("before"), lvSys, false, false);
    log->Flush();
    // The check runs twice while space is short; the notice must still appear once in the file.
    log->DiskTimerTimer();
    log->DiskTimerTimer();
    // Written during the pause, this line is discarded and not held back: it is still absent after
    // writing resumes.
    log->WriteEntry(QStringLiteral("lost"), lvSys, false, false);
    log->Flush();
    EXPECT_EQ(text(), QByteArray("before\r\nDisk full : lower than 2GB free\r\n"));
    // 2028 MiB are 2,126,512,128 bytes. That is less than 2048 MiB but already enough to resume,
    // so the "2GB" of the notice is not to be taken as 2048 MiB.
    free = 2028ll * 1024 * 1024;
    log->DiskTimerTimer();
    log->WriteEntry(QStringLiteral("back"), lvSys, false, false);
    log->Flush();
    EXPECT_EQ(text(), QByteArray("before\r\nDisk full : lower than 2GB free\r\nback\r\n"));
}

TEST_F(LogFixture, QueueTimerWritesCaptureMessages)
{
    for (int i = 0; i < 150; ++i)
        queue.QueueLog(QStringLiteral("m%1").arg(i));
    // The queue settles at one above its cap. Of m0 to m149 the newest 101 remain, m49 to m149.
    EXPECT_EQ(queue.Count(), SniffLogQueueCap + 1);
    log->QueueTimerTimer();
    const QList<QByteArray> lines = text().split('\n');
    // 101 lines plus the empty rest after the last LF make 102. Splitting at LF leaves the CR on
    // each line, hence the "\r" in the checks.
    ASSERT_EQ(lines.size(), 102);
    EXPECT_TRUE(lines[0].endsWith(" [sys] m49\r")) << lines[0].constData();
    EXPECT_TRUE(lines[100].endsWith(" [sys] m149\r"));
    EXPECT_EQ(queue.Count(), 0);
}

// The upkeep counts and deletes only the sniffer's own daily files and archives.
TEST_F(LogFixture, UpkeepTouchesOnlyOwnFiles)
{
    ASSERT_TRUE(QDir().mkpath(dir));
    const QStringList own = {QStringLiteral("3_2020_01_01.log"), QStringLiteral("3_2020_01_02.log"),
                             QStringLiteral("log_3_2019_12_31.zip")};
    const QStringList foreign = {QStringLiteral("syslog.log"), QStringLiteral("other_2020.log"),
                                 QStringLiteral("log_x.zip"), QStringLiteral("notes.txt")};
    for (const QString &n : own + foreign)
        ASSERT_TRUE(zeltest::writeFile(dir + QLatin1Char('/') + n, "old"));
    // A link named like a daily file is no file of the sniffer's.
    const QString target = tmp.filePath(QStringLiteral("elsewhere.log"));
    ASSERT_TRUE(zeltest::writeFile(target, "keep"));
    ASSERT_TRUE(QFile::link(target, dir + QStringLiteral("/3_2020_01_03.log")));
    // 1000 days is well beyond the limit of 500 set below, for foreign files too. Age alone would
    // condemn them, so only their names can save them.
    const QDateTime old = QDateTime::currentDateTime().addDays(-1000);
    for (const QString &n : own + foreign) {
        QFile f(dir + QLatin1Char('/') + n);
        // setFileTime works only on an open file.
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        ASSERT_TRUE(f.setFileTime(old, QFileDevice::FileModificationTime));
    }
    log->Props.NoOfFiles = 1;
    log->Props.OldestFile = 500;
    log->Props.ZipArchive = true;
    // File ages are relative to the real date here, so the logger's clock must leave 2024 as well.
    now = QDateTime::currentDateTime();
    log->WriteEntry(QStringLiteral("new day"), lvSys, false, false);
    log->Flush();
    EXPECT_TRUE(log->LogDirTimer.isActive());
    // The handler is called directly instead of waiting for the timer, which the written line has
    // started.
    log->LogDirTimerTimer();
    ASSERT_NE(log->DirThread, nullptr);
    // Deleting happens in the thread, so the directory may be examined only after it has ended.
    ASSERT_TRUE(log->DirThread->WaitFor(30000));
    for (const QString &n : own)
        EXPECT_FALSE(QFileInfo::exists(dir + QLatin1Char('/') + n)) << n.toStdString();
    for (const QString &n : foreign)
        EXPECT_TRUE(QFileInfo::exists(dir + QLatin1Char('/') + n)) << n.toStdString();
    // Asks for the link itself; QFileInfo::exists would follow it and answer for the target.
    EXPECT_TRUE(QFileInfo(dir + QStringLiteral("/3_2020_01_03.log")).isSymLink());
    EXPECT_EQ(zeltest::readFile(target), QByteArray("keep"));
    EXPECT_FALSE(QFileInfo::exists(dir + QStringLiteral("/log_3_2020_01_03.zip")));
    // Today's file survives even with a limit of one file.
    EXPECT_TRUE(QFileInfo::exists(log->FileName));
}

TEST(SniffLogDirs, MakeOwnerOnlyDirs)
{
    QTemporaryDir tmp;
    QString err;
    EXPECT_TRUE(MakeOwnerOnlyDirs(tmp.filePath(QStringLiteral("x/y/z")), &err)) << err.toStdString();
    EXPECT_EQ(modeOf(tmp.filePath(QStringLiteral("x/y"))), 0700u);
    // A plain file where a folder is needed: the path cannot be completed and the reason is
    // returned in err.
    ASSERT_TRUE(zeltest::writeFile(tmp.filePath(QStringLiteral("f")), "x"));
    EXPECT_FALSE(MakeOwnerOnlyDirs(tmp.filePath(QStringLiteral("f/g")), &err));
    EXPECT_FALSE(err.isEmpty());
}

// A folder of the log path that its owner swapped for a link is not followed: nothing lands in
// the folder the link points to, and the line is refused with the reason. A folder of another
// user (root runs the sniffer) is refused as well.
TEST(SniffLogDirs, LinksInTheLogPathAreNotFollowed)
{
    QTemporaryDir tmp;
    const QString rootOnly = tmp.filePath(QStringLiteral("rootonly"));
    ASSERT_TRUE(QDir().mkpath(rootOnly));
    // The link sits in the middle of the path, not at its end, so checking just the last component
    // would miss it.
    ASSERT_TRUE(QFile::link(rootOnly, tmp.filePath(QStringLiteral("user"))));
    const QString logDir = tmp.filePath(QStringLiteral("user/log"));
    QString err;
    EXPECT_FALSE(MakeOwnerOnlyDirs(logDir, &err));
    EXPECT_TRUE(err.endsWith(QStringLiteral("/user is a link"))) << err.toStdString();
    // Opening a file checks the folders above it in the same way; -1 stands for no descriptor.
    EXPECT_EQ(OpenOwnerOnlyAppend(tmp.filePath(QStringLiteral("user/x.log")), &err), -1);
    EXPECT_TRUE(err.endsWith(QStringLiteral("/user is a link"))) << err.toStdString();

    TSniffLogQueue queue;
    TLogger log(1, logDir, false, queue);
    QStringList errors;
    log.OnError = [&](const QString &t) { errors << t; };
    log.WriteEntry(QStringLiteral("captured"), lvSys, false, false);
    log.Flush();
    // Looks into the real folder, where a followed link would have left "log" or a file.
    EXPECT_TRUE(QDir(rootOnly).isEmpty()) << QDir(rootOnly).entryList().join(' ').toStdString();
    EXPECT_EQ(errors.size(), 1);

    // GTEST_SKIP returns from the test, so the checks that work for any user have to stand before
    // it.
    if (geteuid() != 0)
        GTEST_SKIP() << "a folder of another user needs root";
    const QString foreign = tmp.filePath(QStringLiteral("foreign"));
    ASSERT_TRUE(QDir().mkpath(foreign));
    ASSERT_EQ(::chown(QFile::encodeName(foreign).constData(), 65534, 65534), 0);
    EXPECT_FALSE(MakeOwnerOnlyDirs(foreign + QStringLiteral("/log"), &err));
    EXPECT_TRUE(err.endsWith(QStringLiteral("/foreign belongs to another user (uid 65534)"))) << err.toStdString();
    EXPECT_FALSE(QFileInfo::exists(foreign + QStringLiteral("/log")));
    // Unless that user started the sniffer.
    qputenv("SUDO_UID", "65534");
    // The same folder is accepted once SUDO_UID names its owner, so ownership is judged against
    // the invoking user too.
    EXPECT_TRUE(MakeOwnerOnlyDirs(foreign + QStringLiteral("/log"), &err)) << err.toStdString();
    // Removed again, since later tests in this process would otherwise accept folders of uid
    // 65534.
    qunsetenv("SUDO_UID");
}
