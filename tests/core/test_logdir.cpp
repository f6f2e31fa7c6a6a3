/*
 * Checks what a pass of TLogDirThread leaves in a directory of log files. A test stages files with
 * chosen modification times, sets limits in props, and calls run, which starts the thread and
 * waits for it to end. The test then compares the surviving names with the expected list. Files,
 * limits and clock must be in place before run, since the pass works on whatever it finds then.
 * The archiving tests also look inside the archives or block one from being made.
 */
#include "core/thrd_logdir.h"
#include "tests/common/testutil.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// A log directory staged with files of given ages (in days, with the clock fixed).
struct LogDirFixture : ::testing::Test {
    QTemporaryDir tmp;
    QString dir;
    // Taken once per test, so staged ages and the thread's clock share one reference. The minute's
    // offset keeps files of age 0 in the past.
    QDateTime now = QDateTime::currentDateTime().addSecs(-60);
    TLogProperties props;

    void SetUp() override
    {
        dir = tmp.filePath("Log_1");
        QDir().mkpath(dir);
        // Zero switches a limit off, as NoLimitsDeleteNothing checks with a file 2000 days old.
        props.NoOfFiles = 0;
        props.OldestFile = 0;
        props.ZipArchive = false;
    }
    QString stage(const QString &name, double ageDays, const QByteArray &content = "line\r\n")
    {
        const QString p = dir + "/" + name;
        zeltest::writeFile(p, content);
        QFile f(p);
        // setFileTime needs an open file, and ReadWrite opens it without truncating the content.
        // The time is set after the write, which would otherwise reset it.
        f.open(QIODevice::ReadWrite);
        f.setFileTime(now.addSecs(qint64(-ageDays * 86400)), QFileDevice::FileModificationTime);
        return p;
    }
    QStringList names() const { return QDir(dir).entryList(QDir::Files, QDir::Name); }
    void run(const QString &logFile, const QStringList &files = {})
    {
        TLogDirThread t(true, props, dir + "/" + logFile, files);
        // Must be set before Start so that the pass measures ages against the fixed clock. A
        // failing ASSERT below leaves only run, and the calling test goes on.
        t.Now = [this] { return now; };
        ASSERT_TRUE(t.Start());
        ASSERT_TRUE(t.WaitFor(60000));
    }
};

} // namespace

TEST(LogDir, ArchiveNames)
{
    EXPECT_EQ(TLogDirThread::ArchiveNameOf("1_2026_12_15.log"), QString("log_1_2026_12_15.zip"));
    // Both occurrences of .log turn into .zip, not just the last.
    EXPECT_EQ(TLogDirThread::ArchiveNameOf("a.log.log"), QString("log_a.zip.zip"));
}

TEST_F(LogDirFixture, CountLimitDeletesOldestWhateverTheirKind)
{
    stage("log_1_2026_12_10.zip", 6);
    stage("1_2026_12_11.log", 5);
    stage("log_1_2026_12_12.zip", 4);
    stage("1_2026_12_13.log", 3);
    stage("1_2026_12_16.log", 0);
    stage("notes.txt", 30); // not a candidate
    // The current log counts towards the limit: of five candidates the two oldest go, one zip and
    // one log.
    props.NoOfFiles = 3;
    run("1_2026_12_16.log");
    EXPECT_EQ(names(), QStringList({"1_2026_12_13.log", "1_2026_12_16.log", "log_1_2026_12_12.zip", "notes.txt"}));
}

TEST_F(LogDirFixture, AgeLimitKeepsFilesOfExactlyTheLimit)
{
    stage("1_2026_12_01.log", 15);
    stage("1_2026_12_08.log", 8);
    stage("1_2026_12_09.log", 7.5); // seven whole days
    stage("1_2026_12_10.log", 7);
    stage("1_2026_12_16.log", 0);
    // Ages count in whole days and must exceed the limit: 7.5 counts as 7 and stays, 8 goes.
    props.OldestFile = 7;
    run("1_2026_12_16.log");
    EXPECT_EQ(names(), QStringList({"1_2026_12_09.log", "1_2026_12_10.log", "1_2026_12_16.log"}));
}

TEST_F(LogDirFixture, NoLimitsDeleteNothing)
{
    stage("1_2020_01_01.log", 2000);
    stage("log_1_2020_01_02.zip", 1999);
    stage("1_2026_12_16.log", 0);
    run("1_2026_12_16.log");
    EXPECT_EQ(names().size(), 3);
}

// Archiving packs each older daily file under its bare name and removes it; `unzip` reads
// the result.
TEST_F(LogDirFixture, ArchivingPacksAndRemovesOlderFiles)
{
    const QByteArray content = "12:00:00,000 [inf] yesterday\r\n";
    const QString y = stage("1_2026_12_15.log", 1, content);
    const QString odd = stage("a.log.log", 2, "odd");
    stage("1_2026_12_16.log", 0);
    props.ZipArchive = true;
    // Four cases in one list: a full path, a bare name, the current log, which must stay unpacked,
    // and a file that does not exist.
    run("1_2026_12_16.log", {y, "a.log.log", dir + "/1_2026_12_16.log", dir + "/gone.log"});
    EXPECT_EQ(names(), QStringList({"1_2026_12_16.log", "log_1_2026_12_15.zip", "log_a.zip.zip"}));

    QByteArray out;
    ASSERT_EQ(zeltest::runProgram("unzip", {"-l", dir + "/log_1_2026_12_15.zip"}, &out), 0);
    EXPECT_TRUE(out.contains(" 1_2026_12_15.log")) << out.toStdString();
    EXPECT_FALSE(out.contains("/1_2026_12_15.log")) << "entries carry no directory part";
    ASSERT_EQ(zeltest::runProgram("unzip", {"-p", dir + "/log_1_2026_12_15.zip", "1_2026_12_15.log"}, &out), 0);
    EXPECT_EQ(out, content);
    Q_UNUSED(odd);

    // The archives are candidates of the next pass.
    for (const char *a : {"log_1_2026_12_15.zip", "log_a.zip.zip"}) {
        // Dates the archives a day before the current log, so that a limit of one removes them and
        // not the log.
        QFile f(dir + "/" + QString::fromLatin1(a));
        f.open(QIODevice::ReadWrite);
        f.setFileTime(now.addDays(-1), QFileDevice::FileModificationTime);
    }
    props.ZipArchive = false;
    props.NoOfFiles = 1;
    run("1_2026_12_16.log");
    EXPECT_EQ(names(), QStringList({"1_2026_12_16.log"}));
}

TEST_F(LogDirFixture, FailedArchiveKeepsTheLogFile)
{
    const QString y = stage("1_2026_12_15.log", 1);
    QDir().mkpath(dir + "/log_1_2026_12_15.zip/blocker"); // the archive cannot be written
    stage("1_2026_12_14.log", 2);
    stage("1_2026_12_16.log", 0);
    props.ZipArchive = true;
    run("1_2026_12_16.log", {y, dir + "/1_2026_12_14.log"});
    EXPECT_TRUE(QFileInfo(y).isFile()) << "a file that could not be packed stays";
    EXPECT_TRUE(QFileInfo(dir + "/log_1_2026_12_14.zip").isFile()) << "the failure is confined to one file";
    EXPECT_FALSE(QFileInfo(dir + "/1_2026_12_14.log").exists());
}

// Two instances logging into one directory: the pass of instance 1 leaves the daily file
// that instance 2 is still writing alone, by count and by archiving.
TEST_F(LogDirFixture, SharedDirectoryKeepsOtherInstancesCurrentFile)
{
    stage("2_2026_12_16.log", 0.2);
    stage("2_2026_12_10.log", 6);
    stage("1_2026_12_15.log", 1);
    stage("1_2026_12_16.log", 0);
    // Three files survive a limit of two, because the other instance's current log is kept
    // regardless. Its old log from six days ago still goes.
    props.NoOfFiles = 2;
    props.ZipArchive = true;
    run("1_2026_12_16.log", {dir + "/2_2026_12_16.log", dir + "/1_2026_12_15.log"});
    EXPECT_EQ(names(), QStringList({"1_2026_12_16.log", "2_2026_12_16.log", "log_1_2026_12_15.zip"}));
}
