// The log queue: cap, level threshold, threads, and the exact form of log lines.
#include "core/datadefs_log.h"

#include <gtest/gtest.h>

#include <QRegularExpression>

#include <atomic>
#include <thread>
#include <vector>

namespace {

class LogQueueTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        saved = LogProps;
        LogProps = TLogProperties();
        ClearLogQueue();
    }
    void TearDown() override
    {
        ClearLogQueue();
        LogProps = saved;
    }
    TLogProperties saved;
};

const QDateTime SampleTime(QDate(2024, 3, 7), QTime(9, 5, 4, 21));

} // namespace

TEST_F(LogQueueTest, CapKeepsTheNewest5001)
{
    for (int i = 0; i < 6000; ++i)
        QueueLog(QString::number(i), lvInfo);
    EXPECT_EQ(LogQueueCount(), 5001);
    const QList<TLogListEntry> got = TakeLogEntries();
    ASSERT_EQ(got.size(), 5001);
    // The first 999 are gone; the rest are kept in order.
    for (int i = 0; i < got.size(); ++i)
        ASSERT_EQ(got[i].Text, QString::number(999 + i));
    EXPECT_EQ(LogQueueCount(), 0);
    EXPECT_TRUE(TakeLogEntries().isEmpty());
}

TEST_F(LogQueueTest, ManyThreadsWithoutConsumer)
{
    constexpr int Threads = 8;
    constexpr int PerThread = 4000;
    std::atomic<bool> overCap{false};
    std::atomic<int> done{0};
    std::vector<std::thread> producers;
    for (int t = 0; t < Threads; ++t)
        producers.emplace_back([t, &done] {
            for (int i = 0; i < PerThread; ++i)
                QueueLog(QStringLiteral("%1:%2").arg(t).arg(i), lvWarn);
            ++done;
        });
    // A watcher sees the queue between appends.
    std::thread watcher([&] {
        while (done.load() < Threads)
            if (LogQueueCount() > LogQueueCap + 1)
                overCap = true;
    });
    for (auto &p : producers)
        p.join();
    watcher.join();
    EXPECT_FALSE(overCap.load());

    const QList<TLogListEntry> got = TakeLogEntries();
    ASSERT_EQ(got.size(), LogQueueCap + 1);
    // Per thread the kept entries are its newest ones, consecutive and in order.
    std::vector<int> last(Threads, -1), count(Threads, 0);
    for (const TLogListEntry &e : got) {
        EXPECT_EQ(e.Level, lvWarn);
        const QStringList parts = e.Text.split(QLatin1Char(':'));
        ASSERT_EQ(parts.size(), 2);
        const int t = parts[0].toInt(), i = parts[1].toInt();
        ASSERT_GE(t, 0);
        ASSERT_LT(t, Threads);
        if (last[t] >= 0) {
            EXPECT_EQ(i, last[t] + 1) << "thread " << t;
        }
        last[t] = i;
        ++count[t];
    }
    for (int t = 0; t < Threads; ++t) {
        if (count[t] > 0) {
            EXPECT_EQ(last[t], PerThread - 1) << "thread " << t;
        }
    }
    // The very last entry is the newest of all.
    const QStringList lastParts = got.last().Text.split(QLatin1Char(':'));
    EXPECT_EQ(lastParts[1].toInt(), PerThread - 1);
}

TEST_F(LogQueueTest, LevelThresholdForEveryLevel)
{
    const TLogLevel levels[] = {lvSys, lvError, lvWarn, lvInfo, lvDebug};
    for (TLogLevel threshold : levels) {
        LogProps.LogLevel = threshold;
        for (TLogLevel level : levels)
            QueueLog(QStringLiteral("x"), level);
        const QList<TLogListEntry> got = TakeLogEntries();
        ASSERT_EQ(got.size(), int(threshold) + 1) << "threshold " << threshold;
        for (int i = 0; i < got.size(); ++i)
            EXPECT_EQ(got[i].Level, levels[i]);
    }
    // Default threshold is Info: Debug is dropped.
    LogProps = TLogProperties();
    EXPECT_EQ(LogProps.LogLevel, lvInfo);
    QueueLog(QStringLiteral("dbg"), lvDebug);
    EXPECT_EQ(LogQueueCount(), 0);
    // A level beyond lvDebug is above every threshold.
    LogProps.LogLevel = lvDebug;
    QueueLog(QStringLiteral("bad"), static_cast<TLogLevel>(5));
    EXPECT_EQ(LogQueueCount(), 0);
    // An empty text is never queued.
    LogProps.LogLevel = lvDebug;
    for (TLogLevel level : levels)
        QueueLog(QString(), level);
    EXPECT_EQ(LogQueueCount(), 0);
}

TEST_F(LogQueueTest, EntryCarriesItsFields)
{
    QueueLog(QStringLiteral("one"), lvError, false, SampleTime);
    QueueLog(QStringLiteral("two"), lvInfo, true, QDateTime());
    QueueLog(QStringLiteral("three"), lvInfo);
    const QList<TLogListEntry> got = TakeLogEntries();
    ASSERT_EQ(got.size(), 3);
    EXPECT_EQ(got[0].Level, lvError);
    EXPECT_FALSE(got[0].Flag);
    EXPECT_EQ(got[0].Time, SampleTime);
    EXPECT_FALSE(got[1].Time.isValid()); // stamped when written
    EXPECT_TRUE(got[2].Flag);
    EXPECT_TRUE(got[2].Time.isValid());
    EXPECT_LE(qAbs(got[2].Time.secsTo(QDateTime::currentDateTime())), 3600);
}

TEST_F(LogQueueTest, TimeStampAndTags)
{
    LogProps.DateTime = false;
    EXPECT_EQ(FormatLogTime(SampleTime), QStringLiteral("09:05:04,021"));
    LogProps.DateTime = true;
    EXPECT_EQ(FormatLogTime(SampleTime), QStringLiteral("07.03.2024 09:05:04,021"));
    QString s;
    FormatLogTime(s, SampleTime);
    EXPECT_EQ(s, QStringLiteral("07.03.2024 09:05:04,021"));

    // A null time is the time of writing.
    const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
    const QDateTime stamped =
        QDateTime::fromString(FormatLogTime(QDateTime()), QStringLiteral("dd.MM.yyyy HH:mm:ss,zzz"));
    ASSERT_TRUE(stamped.isValid());
    EXPECT_GE(stamped, before.addSecs(-1));
    EXPECT_LE(stamped, QDateTime::currentDateTime().addSecs(1));

    const struct {
        TLogLevel level;
        const char *tag;
    } tags[] = {{lvSys, "[sys]"}, {lvError, "[err]"}, {lvWarn, "[wrn]"}, {lvInfo, "[inf]"}, {lvDebug, "[dbg]"}};
    LogProps.DateTime = false;
    for (const auto &t : tags) {
        EXPECT_EQ(LogLevelTag(t.level), QLatin1String(t.tag));
        const TLogListEntry e{QStringLiteral("text"), t.level, true, SampleTime};
        EXPECT_EQ(FormatLogFileText(e),
                  QStringLiteral("09:05:04,021 ") + QLatin1String(t.tag) + QStringLiteral(" text\r\n"));
    }
}

TEST_F(LogQueueTest, ContinuationLines)
{
    struct Row {
        const char *text;
        bool date;
        QString file;
    };
    const QString six(6, QLatin1Char(' '));
    const Row rows[] = {
        {"a\r\nb", false, QStringLiteral("09:05:04,021 [wrn] a\r\n") + six + QStringLiteral("b\r\n")},
        {"a\nb\rc", true,
         QStringLiteral("07.03.2024 09:05:04,021 [wrn] a\r\n") + six + QStringLiteral("b\r\n") + six +
             QStringLiteral("c\r\n")},
        // An empty line inside still writes its prefix; a final line break adds no line.
        {"a\r\n\r\nb\r\n", false,
         QStringLiteral("09:05:04,021 [wrn] a\r\n") + six + QStringLiteral("\r\n") + six + QStringLiteral("b\r\n")},
        {"\nb", false, QStringLiteral("09:05:04,021 [wrn] \r\n") + six + QStringLiteral("b\r\n")},
    };
    for (const Row &r : rows) {
        LogProps.DateTime = r.date;
        const TLogListEntry e{QString::fromLatin1(r.text), lvWarn, true, SampleTime};
        EXPECT_EQ(FormatLogFileText(e), r.file) << r.text;
    }

    // List lines: prefix, blank, text, no line break; the line's own text is kept apart.
    LogProps.DateTime = false;
    const QList<TLogLine> lines = FormatLogLines({QStringLiteral("first\r\nsecond"), lvInfo, true, SampleTime});
    ASSERT_EQ(lines.size(), 2);
    EXPECT_EQ(lines[0].ListLine(), QStringLiteral("09:05:04,021 [inf] first"));
    EXPECT_EQ(lines[1].ListLine(), QStringLiteral("      second"));
    EXPECT_EQ(lines[1].Text, QStringLiteral("second"));
    EXPECT_EQ(lines[1].Prefix, QString(5, QLatin1Char(' ')));

    EXPECT_EQ(SplitLogText(QStringLiteral("x\r\ny\n\rz")),
              (QStringList{QStringLiteral("x"), QStringLiteral("y"), QString(), QStringLiteral("z")}));
}

TEST_F(LogQueueTest, ClearFreesEverything)
{
    for (int i = 0; i < 10; ++i)
        QueueLog(QStringLiteral("e"), lvSys);
    ClearLogQueue();
    EXPECT_EQ(LogQueueCount(), 0);
    FreeLogListEntry(nullptr);
    // The queue works on after a clear.
    QueueLog(QStringLiteral("again"), lvSys);
    EXPECT_EQ(TakeLogEntries().size(), 1);
}

// Large texts: the byte bound drops the oldest before the count cap would.
TEST_F(LogQueueTest, ByteBoundDropsTheOldest)
{
    const qsizetype chars = 1024 * 1024; // 2 MiB of text each
    const qsizetype fit = LogQueueByteCap / (chars * 2);
    for (int i = 0; i < fit + 10; ++i)
        QueueLog(QString::number(i).leftJustified(chars, QLatin1Char('.')), lvInfo);
    EXPECT_EQ(LogQueueCount(), fit);
    EXPECT_LE(LogQueueBytes(), LogQueueByteCap);
    EXPECT_EQ(LogQueueBytes(), fit * chars * 2);
    const QList<TLogListEntry> got = TakeLogEntries();
    ASSERT_EQ(got.size(), fit);
    for (qsizetype i = 0; i < got.size(); ++i)
        ASSERT_TRUE(got[i].Text.startsWith(QString::number(10 + i) + QLatin1Char('.'))) << i;
    EXPECT_EQ(LogQueueBytes(), 0);

    // One entry above the bound is kept, alone; small ones after it push it out again.
    QueueLog(QStringLiteral("small"), lvInfo);
    QueueLog(QString(LogQueueByteCap / 2 + 1, QLatin1Char('x')), lvInfo);
    EXPECT_EQ(LogQueueCount(), 1);
    EXPECT_EQ(LogQueueBytes(), LogQueueByteCap + 2);
    QueueLog(QStringLiteral("after"), lvInfo);
    const QList<TLogListEntry> rest = TakeLogEntries();
    ASSERT_EQ(rest.size(), 1);
    EXPECT_EQ(rest.first().Text, QStringLiteral("after"));
}

// A consumer's slice: at most so many entries and, after the first, so many bytes, oldest first.
TEST_F(LogQueueTest, SlicesTakeTheOldestWithinTheirBounds)
{
    for (int i = 0; i < 10; ++i)
        QueueLog(QString::number(i).repeated(50), lvInfo); // 100 bytes each
    struct Slice {
        qsizetype maxEntries, maxBytes;
        QList<int> want;
    };
    const Slice slices[] = {
        {3, 1000, {0, 1, 2}}, // by count
        {10, 250, {3, 4}},    // by bytes
        {10, 0, {5}},         // the first is always taken
        {10, 1000, {6, 7, 8, 9}},
        {10, 1000, {}},
    };
    for (const Slice &s : slices) {
        const QList<TLogListEntry> got = TakeLogEntries(s.maxEntries, s.maxBytes);
        QList<int> texts;
        for (const TLogListEntry &e : got)
            texts << e.Text.left(1).toInt();
        EXPECT_EQ(texts, s.want) << s.maxEntries << " " << s.maxBytes;
    }
    EXPECT_EQ(LogQueueBytes(), 0);
}

TEST_F(LogQueueTest, LineWalkMatchesTheSplit)
{
    const char *texts[] = {"", "a", "a\r\nb", "a\nb\rc", "a\r\n\r\nb\r\n", "\n", "\r\r\n\n", "x\r\ny\n\rz", "end\r"};
    for (const char *t : texts) {
        const QString text = QString::fromLatin1(t);
        QStringList walked;
        qsizetype expectIndex = 0;
        ForEachLogLine(text, [&](qsizetype i, QStringView line) {
            EXPECT_EQ(i, expectIndex++);
            walked << line.toString();
        });
        EXPECT_EQ(walked, SplitLogText(text)) << t;
    }
}
