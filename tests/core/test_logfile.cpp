// The daily log file without a window: file names, each line in the file of its own date (also
// across midnight and after the upkeep packed the old day away), the hand-off of the older files
// to the upkeep pass, the disk guard, failures reported once, and the unit's own timers.
#include "core/logfile.h"
#include "core/thrd_logdir.h"
#include "tests/core/test_logwin_util.h"

#include <QDir>
#include <QSignalSpy>
#include <gtest/gtest.h>

namespace {

const QDate kDay(2026, 12, 16);

class DailyLogFile : public ::testing::Test {
protected:
    void SetUp() override
    {
        logDir = home.path() + "/logs/";
        ClearLogQueue();
        LogProps = TLogProperties();
        DefaultLogDir.clear();
        file.Now = [this] { return clock; };
        file.FreeSpace = [this](const QString &path) {
            probed = path;
            return freeMiB < 0 ? qint64(-1) : freeMiB * 1024 * 1024;
        };
        file.Open(logDir, 7);
    }
    void TearDown() override { ClearLogQueue(); }
    QString dayFile(const QDate &d) const { return logDir + "7_" + d.toString("yyyy_MM_dd") + ".log"; }
    static TLogListEntry at(const QString &text, const QDate &d, const QTime &t)
    {
        return TLogListEntry{text, lvInfo, true, QDateTime(d, t)};
    }

    zeltest::TempHome home;
    QString logDir;
    QDateTime clock{kDay, QTime(12, 0)};
    qint64 freeMiB = 100000;
    QString probed;
    TDailyLogFile file;
};

TEST_F(DailyLogFile, NamesAndLineForm)
{
    EXPECT_EQ(file.LogDir(), logDir);
    EXPECT_EQ(file.FileNameFor(QDate(2024, 5, 1)), logDir + "7_2024_05_01.log");
    file.WriteEntry(at("a\r\nb", kDay, QTime(9, 8, 7, 6)));
    EXPECT_EQ(file.LogFileName(), dayFile(kDay));
    EXPECT_EQ(logtest::readText(dayFile(kDay)), "09:08:07,006 [inf] a\r\n      b\r\n");
    // Without Open the file follows the log settings: LogPath, else the default directory.
    TDailyLogFile follows;
    follows.SetInstanceNo(2);
    DefaultLogDir = home.path() + "/Log_2/";
    EXPECT_EQ(follows.FileNameFor(kDay), DefaultLogDir + "2_2026_12_16.log");
    LogProps.LogPath = home.path() + "/other";
    EXPECT_EQ(follows.FileNameFor(kDay), home.path() + "/other/2_2026_12_16.log");
}

// Each line lands in the file of its own date, whatever the clock says when it is written.
TEST_F(DailyLogFile, EachLineInTheFileOfItsOwnDate)
{
    const QDate next = kDay.addDays(1);
    struct Step {
        QDate clockDay;
        TLogListEntry entry;
    };
    const Step steps[] = {
        {kDay, at("noon", kDay, QTime(12, 0))},
        {next, at("just before midnight", kDay, QTime(23, 59, 59, 999))},
        {next, at("after midnight", next, QTime(0, 0, 0, 1))},
        {next, at("late again", kDay, QTime(23, 59, 59, 999))},
        {next, TLogListEntry{"no stamp", lvWarn, true, QDateTime()}},
    };
    for (const Step &s : steps) {
        clock = QDateTime(s.clockDay, QTime(0, 0, 0, 500));
        file.WriteEntry(s.entry);
    }
    EXPECT_EQ(logtest::readText(dayFile(kDay)), "12:00:00,000 [inf] noon\r\n"
                                                "23:59:59,999 [inf] just before midnight\r\n"
                                                "23:59:59,999 [inf] late again\r\n");
    EXPECT_EQ(logtest::readText(dayFile(next)), "00:00:00,001 [inf] after midnight\r\n"
                                                "00:00:00,500 [wrn] no stamp\r\n");
}

TEST_F(DailyLogFile, NewFileHandsTheOlderOnesToTheUpkeep)
{
    QSignalSpy newFile(&file, &TDailyLogFile::NewDailyFile);
    ASSERT_TRUE(zeltest::writeFile(dayFile(kDay.addDays(-1)), "yesterday\r\n"));
    ASSERT_TRUE(zeltest::writeFile(logDir + "notes.txt", "x"));
    file.WriteEntry(at("today", kDay, QTime(8, 0)));
    ASSERT_EQ(newFile.count(), 1);
    EXPECT_EQ(newFile.at(0).at(0).toString(), dayFile(kDay));
    EXPECT_EQ(file.NewFiles(), QStringList({QFileInfo(dayFile(kDay.addDays(-1))).fileName()}));

    LogProps.ZipArchive = true;
    ASSERT_TRUE(file.StartUpkeep());
    ASSERT_NE(file.LogDirThread(), nullptr);
    EXPECT_TRUE(zeltest::waitFor([&] { return file.LogDirThread()->Finished(); }, 20000));
    EXPECT_FALSE(QFile::exists(dayFile(kDay.addDays(-1))));
    EXPECT_TRUE(QFile::exists(logDir + "log_7_2026_12_15.zip"));

    // A late line of the day the upkeep packed away goes to the newest file: the old file is
    // not made again, and no second pass would pack today's file.
    file.WriteEntry(at("late for yesterday", kDay.addDays(-1), QTime(23, 59, 59)));
    EXPECT_FALSE(QFile::exists(dayFile(kDay.addDays(-1))));
    EXPECT_TRUE(logtest::readText(dayFile(kDay)).endsWith("23:59:59,000 [inf] late for yesterday\r\n"));
    EXPECT_EQ(newFile.count(), 1);

    // The same day again (another run of the program) appends without a pass.
    TDailyLogFile again;
    again.Open(logDir, 7);
    QSignalSpy againNew(&again, &TDailyLogFile::NewDailyFile);
    again.WriteEntry(at("restart", kDay, QTime(9, 0)));
    EXPECT_EQ(againNew.count(), 0);
    EXPECT_TRUE(again.NewFiles().isEmpty());
}

TEST_F(DailyLogFile, DiskGuardMarksOnceAndResumes)
{
    file.WriteEntry(at("stored", kDay, QTime(1, 0)));
    struct Step {
        qint64 freeMiB;
        bool logging;
    };
    for (const Step &s : {Step{2027, false}, Step{-1, false}, Step{2028, true}, Step{0, false}}) {
        freeMiB = s.freeMiB;
        file.CheckDiskSpace();
        EXPECT_EQ(file.FileLogging(), s.logging) << s.freeMiB;
        EXPECT_EQ(file.WriteLine(QStringLiteral("at %1\r\n").arg(s.freeMiB), kDay), s.logging) << s.freeMiB;
    }
    EXPECT_EQ(logtest::readText(dayFile(kDay)), "01:00:00,000 [inf] stored\r\n"
                                                "Disk full : lower than 2GB free"
                                                "at 2028\r\n"
                                                "Disk full : lower than 2GB free");
    // An opened directory is its own probe.
    EXPECT_EQ(probed, logDir);
    // A full disk before any file is open: nothing is stored once a file opens either.
    TDailyLogFile fresh;
    fresh.Open(home.path() + "/fresh", 1);
    QDir().mkpath(home.path() + "/fresh");
    fresh.FreeSpace = [](const QString &) { return qint64(10) * 1024 * 1024; };
    fresh.CheckDiskSpace();
    EXPECT_FALSE(fresh.FileLogging());
    EXPECT_FALSE(fresh.WriteLine("lost\r\n", kDay));
    EXPECT_EQ(logtest::readText(home.path() + "/fresh/1_2026_12_16.log"), "");
}

TEST_F(DailyLogFile, FailuresReportedOnceAndTriedAgain)
{
    // The log directory's place is taken by a file.
    ASSERT_TRUE(zeltest::writeFile(home.path() + "/blocked", "x"));
    file.Open(home.path() + "/blocked", 7);
    QSignalSpy errors(&file, &TDailyLogFile::FileError);
    EXPECT_FALSE(file.WriteLine("one\r\n", kDay));
    EXPECT_FALSE(file.WriteLine("two\r\n", kDay));
    ASSERT_EQ(errors.count(), 1);
    EXPECT_TRUE(errors.at(0).at(0).toString().startsWith("open log file failed: " + home.path() + "/blocked/"));
    EXPECT_FALSE(file.IsOpen());
    // Once the place is free the next line is stored.
    ASSERT_TRUE(QFile::remove(home.path() + "/blocked"));
    EXPECT_TRUE(file.WriteLine("three\r\n", kDay));
    EXPECT_EQ(logtest::readText(home.path() + "/blocked/7_2026_12_16.log"), "three\r\n");

    // No directory at all: nothing is written anywhere, reported once.
    TDailyLogFile none;
    QSignalSpy noneErrors(&none, &TDailyLogFile::FileError);
    EXPECT_FALSE(none.WriteLine("x\r\n", kDay));
    EXPECT_FALSE(none.WriteLine("y\r\n", kDay));
    ASSERT_EQ(noneErrors.count(), 1);
    EXPECT_EQ(noneErrors.at(0).at(0).toString(), "write log file failed: no log directory");
    EXPECT_TRUE(none.LogFileName().isEmpty());
}

// The writer thread: what is handed over reaches the files in order, in the form of the direct
// writes, each entry in the file of its own date, the disk guard's marker in its place.
TEST_F(DailyLogFile, WriterKeepsTheLineFormAndTheOrder)
{
    const QString six(6, QLatin1Char(' '));
    struct Case {
        QString text;
        QDate day;
    };
    const Case cases[] = {
        {"a\r\nb", kDay},
        {"\n", kDay},
        {"x\r\n\r\ny\r\n", kDay},
        {"late for yesterday", kDay.addDays(-1)},
        {QString::fromUtf8("\xC3\xA4\xE2\x82\xAC \xF0\x9F\x98\x80"), kDay},
        {"next day", kDay.addDays(1)},
        {"back", kDay},
    };
    // The same entries written directly into a second directory give the expected files.
    TDailyLogFile direct;
    direct.Now = file.Now;
    direct.FreeSpace = file.FreeSpace;
    direct.Open(home.path() + "/direct", 7);
    for (const Case &c : cases) {
        EXPECT_TRUE(file.QueueEntry(at(c.text, c.day, QTime(9, 0, 1, 2))));
        direct.WriteEntry(at(c.text, c.day, QTime(9, 0, 1, 2)));
    }
    file.Flush();
    EXPECT_EQ(file.PendingBytes(), 0);
    for (const QDate &d : {kDay.addDays(-1), kDay, kDay.addDays(1)}) {
        const QString name = QFileInfo(dayFile(d)).fileName();
        EXPECT_EQ(zeltest::readFile(dayFile(d)), zeltest::readFile(home.path() + "/direct/" + name))
            << qPrintable(name);
    }
    EXPECT_EQ(logtest::readText(dayFile(kDay)), "09:00:01,002 [inf] a\r\n" + six +
                                                    "b\r\n"
                                                    "09:00:01,002 [inf] \r\n"
                                                    "09:00:01,002 [inf] x\r\n" +
                                                    six + "\r\n" + six + "y\r\n" +
                                                    // yesterday's file was never made: the late line stays in today's
                                                    "09:00:01,002 [inf] late for yesterday\r\n"
                                                    "09:00:01,002 [inf] " +
                                                    cases[4].text +
                                                    "\r\n"
                                                    "09:00:01,002 [inf] back\r\n");

    // The disk guard's marker follows the lines handed over before the check; lines handed over
    // while it pauses are not stored.
    EXPECT_TRUE(file.QueueEntry(at("before full", kDay, QTime(10, 0))));
    freeMiB = 100;
    file.CheckDiskSpace();
    EXPECT_FALSE(file.QueueEntry(at("while full", kDay, QTime(10, 1))));
    freeMiB = 100000;
    file.CheckDiskSpace();
    EXPECT_TRUE(file.QueueEntry(at("after full", kDay, QTime(10, 2))));
    file.Flush();
    EXPECT_TRUE(logtest::readText(dayFile(kDay))
                    .endsWith("10:00:00,000 [inf] before full\r\nDisk full : lower than 2GB free"
                              "10:02:00,000 [inf] after full\r\n"));
    // A direct write comes after everything handed over before it.
    EXPECT_TRUE(file.QueueEntry(at("handed over", kDay, QTime(11, 0))));
    EXPECT_TRUE(file.WriteLine("direct\r\n", kDay));
    EXPECT_TRUE(logtest::readText(dayFile(kDay)).endsWith("11:00:00,000 [inf] handed over\r\ndirect\r\n"));
}

// Entries handed over within a slice are written after it, in their order, and a direct write
// or a flush within the slice still finds them written first.
TEST_F(DailyLogFile, SliceHandsItsEntriesOverInOrder)
{
    file.BeginSlice();
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(file.QueueEntry(at(QStringLiteral("slice %1").arg(i), kDay, QTime(9, 0))));
    // A direct write waits for the writer: it comes after the slice's entries.
    EXPECT_TRUE(file.WriteLine("direct\r\n", kDay));
    EXPECT_TRUE(file.QueueEntry(at("last", kDay, QTime(9, 1))));
    file.EndSlice();
    file.Flush();
    EXPECT_EQ(logtest::readText(dayFile(kDay)), "09:00:00,000 [inf] slice 0\r\n"
                                                "09:00:00,000 [inf] slice 1\r\n"
                                                "09:00:00,000 [inf] slice 2\r\n"
                                                "direct\r\n"
                                                "09:01:00,000 [inf] last\r\n");
    // What an open slice holds counts in the backlog, and is written when the unit goes.
    {
        TDailyLogFile other;
        other.Now = file.Now;
        other.FreeSpace = file.FreeSpace;
        other.Open(logDir, 8);
        other.BeginSlice();
        EXPECT_TRUE(other.QueueEntry(at("open slice", kDay, QTime(9, 2))));
        EXPECT_EQ(other.PendingBytes(), QString("open slice").size() * 2);
    }
    EXPECT_EQ(logtest::readText(logDir + "8_2026_12_16.log"), "09:02:00,000 [inf] open slice\r\n");
}

// A flood larger than the writer's backlog: WriteQueued hands over every queued entry, and the
// file holds all of them, whole and in order.
TEST_F(DailyLogFile, FloodReachesTheFileWholeAndInOrder)
{
    const int count = 1500;
    const qsizetype chars = 20000; // 1500 x 40 000 bytes: above the writer's backlog, within the queue's bounds
    ASSERT_GT(count * chars * 2, TDailyLogFile::WriterBacklogMax);
    ASSERT_LT(count * chars * 2, LogQueueByteCap);
    for (int i = 0; i < count; ++i)
        QueueLog(QString::number(i).leftJustified(chars, QLatin1Char('-')), lvInfo, true, QDateTime(kDay, QTime(8, 0)));
    ASSERT_EQ(LogQueueCount(), count);
    file.WriteQueued();
    EXPECT_EQ(LogQueueCount(), 0);
    EXPECT_LE(file.PendingBytes(), TDailyLogFile::WriterBacklogMax + chars * 2 * 256);
    file.Flush();
    const QByteArray all = zeltest::readFile(dayFile(kDay));
    const QList<QByteArray> lines = all.split('\n');
    ASSERT_EQ(lines.size(), count + 1); // the last line end leaves an empty rest
    for (int i = 0; i < count; ++i) {
        const QByteArray want = "08:00:00,000 [inf] " +
                                QString::number(i).leftJustified(chars, QLatin1Char('-')).toLatin1() + "\r";
        ASSERT_EQ(lines[i], want) << i;
    }
}

// The unit's own timers, as an owner without a log window runs them.
TEST_F(DailyLogFile, OwnTimersDrainTheQueueAndStartTheUpkeep)
{
    ASSERT_TRUE(zeltest::writeFile(dayFile(kDay.addDays(-1)), "yesterday\r\n"));
    LogProps.ZipArchive = true;
    file.StartTimers(50);
    file.SetQueueTimer(true, 20);
    QueueLog("queued", lvInfo, true, QDateTime(kDay, QTime(10, 0)));
    EXPECT_TRUE(zeltest::waitFor([&] { return logtest::readText(dayFile(kDay)).contains("queued"); }));
    EXPECT_TRUE(zeltest::waitFor([&] { return QFile::exists(logDir + "log_7_2026_12_15.zip"); }, 20000));
    EXPECT_TRUE(zeltest::waitFor([&] { return file.LogDirThread() && file.LogDirThread()->Finished(); }, 20000));
    // The disk guard runs each second.
    freeMiB = 1;
    EXPECT_TRUE(zeltest::waitFor([&] { return !file.FileLogging(); }));
    file.StopTimers();
    file.SetQueueTimer(false, 0);
}

} // namespace
