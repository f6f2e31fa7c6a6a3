// The log queue: the bounds of traffic and status lines, the line that tells of drops, level
// threshold, threads, and the exact form of log lines.
#include "core/datadefs_log.h"
#include "core/trafficlog.h"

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

// The two kinds of entries and their bounds.
struct TKindCase {
    const char *name;
    bool traffic;
    qsizetype cap, byteCap;
};
const TKindCase Kinds[] = {
    {"traffic", true, LogQueueCap, LogQueueByteCap},
    {"status", false, LogStatusQueueCap, LogStatusByteCap},
};

// Queues text as a line of the kind (a traffic line without data forms: its text is its head).
void queueKind(bool traffic, const QString &text, TLogLevel level = lvInfo)
{
    if (traffic)
        QueueTrafficLog(text, QByteArray(), false, false, level);
    else
        QueueLog(text, level);
}

// The n of a "<n> log lines dropped" line, -1 for any other text.
qsizetype droppedCount(const QString &text)
{
    static const QRegularExpression rx(QStringLiteral("^(\\d+) log lines dropped$"));
    const QRegularExpressionMatch m = rx.match(text);
    return m.hasMatch() ? m.captured(1).toLongLong() : -1;
}

} // namespace

// Without a consumer each kind keeps its newest cap + 1 entries; the drops are told by one line
// when room returns.
TEST_F(LogQueueTest, CapKeepsTheNewestOfEachKind)
{
    for (const TKindCase &k : Kinds) {
        for (qsizetype i = 0; i < k.cap + 1000; ++i)
            queueKind(k.traffic, QString::number(i));
        EXPECT_EQ(LogQueueCount(), k.cap + 1) << k.name;
        EXPECT_EQ(LogQueueDropped(), 999) << k.name;
        const QList<TLogListEntry> got = TakeLogEntries();
        ASSERT_EQ(got.size(), k.cap + 2) << k.name;
        // The first 999 are gone; the rest are kept in order; the drops are told last.
        for (qsizetype i = 0; i < k.cap + 1; ++i)
            ASSERT_EQ(got[i].Text, QString::number(999 + i)) << k.name;
        EXPECT_EQ(got.last().Text, QStringLiteral("999 log lines dropped")) << k.name;
        EXPECT_EQ(got.last().Level, lvWarn);
        EXPECT_FALSE(got.last().IsTrafficLine());
        EXPECT_EQ(LogQueueCount(), 0);
        EXPECT_EQ(LogQueueDropped(), 0);
        EXPECT_TRUE(TakeLogEntries().isEmpty()) << k.name;
    }
}

// Several entries queued at once keep their order among the single ones, each goes through the
// level threshold and the empty-text rule, and each kind keeps its own bounds.
TEST_F(LogQueueTest, EntriesQueuedAtOnceAreKeptAsSingleOnes)
{
    LogProps.LogLevel = lvInfo;
    QueueLog(QStringLiteral("before"), lvInfo);
    QList<TLogListEntry> batch;
    batch.append(TLogListEntry{QStringLiteral("one"), lvInfo});
    batch.append(TLogListEntry{QStringLiteral("debug, above the level"), lvDebug});
    batch.append(TLogListEntry{QString(), lvInfo});
    batch.append(TLogListEntry{QStringLiteral("two"), lvError});
    QueueLogEntries(std::move(batch));
    EXPECT_TRUE(batch.isEmpty());
    QueueLog(QStringLiteral("after"), lvInfo);
    QStringList texts;
    for (const TLogListEntry &e : TakeLogEntries())
        texts << e.Text;
    EXPECT_EQ(texts, (QStringList{"before", "one", "two", "after"}));

    // A batch of traffic lines beyond their bound: the oldest go and are told, a status line
    // among them stays.
    QList<TLogListEntry> flood;
    for (qsizetype i = 0; i < LogQueueCap + 11; ++i) {
        TLogListEntry e{QString::number(i), lvInfo};
        e.TrafficLine = i != 5;
        flood.append(std::move(e));
    }
    QueueLogEntries(std::move(flood));
    EXPECT_EQ(LogQueueStatusCount(), 1);
    EXPECT_EQ(LogQueueCount(), LogQueueCap + 2);
    EXPECT_EQ(LogQueueDropped(), 9);
    const QList<TLogListEntry> got = TakeLogEntries();
    ASSERT_EQ(got.size(), LogQueueCap + 3);
    EXPECT_EQ(got.first().Text, QStringLiteral("5"));
    EXPECT_EQ(got[1].Text, QStringLiteral("10"));
    EXPECT_EQ(got.last().Text, QStringLiteral("9 log lines dropped"));
    EXPECT_EQ(LogQueueStatusCount(), 0);
}

// A flood of traffic lines never pushes the program's own lines out: the connect, the errors
// and the disconnect stay in their places, the oldest traffic lines go and are counted.
TEST_F(LogQueueTest, TrafficFloodKeepsTheStatusLines)
{
    const int flood = 6000;
    QueueLog(QStringLiteral("Client joined"), lvInfo);
    const QByteArray data("AB\r\n");
    for (int i = 0; i < flood; ++i) {
        QueueTrafficLog(QStringLiteral("rcvd: [%1]").arg(i), data, true, true, lvInfo);
        if (i % 1000 == 500)
            QueueLog(QStringLiteral("error %1").arg(i), lvError);
    }
    QueueLog(QStringLiteral("Socket closed"), lvInfo);
    const QList<TLogListEntry> got = TakeLogEntries();
    QStringList status;
    qsizetype traffic = 0, told = 0, firstTraffic = -1;
    for (const TLogListEntry &e : got) {
        if (droppedCount(e.Text) >= 0) {
            told += droppedCount(e.Text);
            EXPECT_EQ(&e, &got.last());
        } else if (e.IsTrafficLine()) {
            if (firstTraffic < 0)
                firstTraffic = e.Text.mid(7).section(QLatin1Char(']'), 0, 0).toLongLong();
            EXPECT_TRUE(e.Text.endsWith(QStringLiteral("] 41420D0A AB.."))) << qPrintable(e.Text);
            ++traffic;
        } else {
            status << e.Text;
        }
    }
    EXPECT_EQ(status, (QStringList{"Client joined", "error 500", "error 1500", "error 2500", "error 3500", "error 4500",
                                   "error 5500", "Socket closed"}));
    EXPECT_EQ(got.first().Text, QStringLiteral("Client joined"));
    EXPECT_EQ(traffic, LogQueueCap + 1);
    EXPECT_EQ(firstTraffic, flood - (LogQueueCap + 1)); // the newest were kept
    EXPECT_EQ(told + traffic, flood);
}

// The byte bound of traffic lines: large blocks are dropped oldest first, the status lines
// between them stay, and every dropped block is counted.
TEST_F(LogQueueTest, TrafficByteBoundKeepsTheStatusLines)
{
    const QByteArray block(1024 * 1024, 'x');
    const int blocks = 100;
    for (int i = 0; i < blocks; ++i) {
        QueueLog(QStringLiteral("status %1").arg(i), lvInfo);
        QueueTrafficLog(QStringLiteral("rcvd: [1048576] %1").arg(i), block, true, true, lvInfo);
        EXPECT_LE(LogQueueBytes(), LogQueueByteCap + i * 40 + 40);
    }
    const qsizetype told = LogQueueDropped();
    EXPECT_GT(told, 0);
    // A slice makes room: the drops are told behind what is queued then, and only once.
    const QList<TLogListEntry> first = TakeLogEntries(1, 0);
    ASSERT_EQ(first.size(), 1);
    EXPECT_EQ(first[0].Text, QStringLiteral("status 0"));
    EXPECT_EQ(LogQueueDropped(), 0);
    QList<TLogListEntry> rest;
    for (QList<TLogListEntry> s; !(s = TakeLogEntries(16, LogQueueByteCap)).isEmpty();)
        rest += s;
    ASSERT_FALSE(rest.isEmpty());
    EXPECT_EQ(rest.last().Text, LogDroppedText(told));
    qsizetype status = 1, traffic = 0;
    for (const TLogListEntry &e : std::as_const(rest)) {
        if (e.IsTrafficLine()) {
            EXPECT_EQ(e.Data.size(), block.size());
            ++traffic;
        } else if (droppedCount(e.Text) < 0) {
            EXPECT_EQ(e.Text, QStringLiteral("status %1").arg(status));
            ++status;
        }
    }
    EXPECT_EQ(status, blocks);
    EXPECT_EQ(traffic + told, blocks);
    EXPECT_EQ(LogQueueCount(), 0);
}

// A producer floods while a consumer drains in slices, as the log window does: every traffic
// line is either taken or counted in a "<n> log lines dropped" line, and every status line is
// taken, in order.
TEST_F(LogQueueTest, EveryLineTakenOrCountedWhileDraining)
{
    const QByteArray block(256 * 1024, 'y');
    const int flood = 3000, statusEvery = 50;
    std::atomic<int> queued{0};
    std::thread producer([&] {
        for (int i = 0; i < flood; ++i) {
            if (i % statusEvery == 0)
                QueueLog(QStringLiteral("status %1").arg(i / statusEvery), lvInfo);
            QueueTrafficLog(QStringLiteral("rcvd: [262144]"), block, true, false, lvInfo);
            queued = i + 1;
        }
    });
    // The consumer starts behind a full queue, so drops happen for sure.
    while (queued.load() < flood / 2)
        std::this_thread::yield();
    qsizetype traffic = 0, told = 0, notes = 0;
    int nextStatus = 0;
    for (;;) {
        const bool done = queued.load() == flood;
        const QList<TLogListEntry> slice = TakeLogEntries(64, qsizetype(4) * 1024 * 1024);
        for (const TLogListEntry &e : slice) {
            if (e.IsTrafficLine()) {
                ++traffic;
            } else if (const qsizetype n = droppedCount(e.Text); n >= 0) {
                told += n;
                ++notes;
            } else {
                EXPECT_EQ(e.Text, QStringLiteral("status %1").arg(nextStatus));
                ++nextStatus;
            }
        }
        if (done && slice.isEmpty())
            break;
    }
    producer.join();
    EXPECT_EQ(nextStatus, flood / statusEvery);
    EXPECT_GT(notes, 0);
    EXPECT_EQ(traffic + told, flood);
    EXPECT_EQ(LogQueueDropped(), 0);
}

// The lines a dropped entry counts for are the lines it gives in the file.
TEST_F(LogQueueTest, LineCountMatchesTheLineForm)
{
    struct Row {
        const char *text;
        bool traffic;
    };
    const Row rows[] = {{"a", false},     {"a\r\nb", false},   {"a\n", false},       {"a\r\n\r\nb\r\n", false},
                        {"\nb\r", false}, {"rcvd: [2]", true}, {"two\nlines", true}, {"", true}};
    for (const Row &r : rows) {
        TLogListEntry e{QString::fromLatin1(r.text), lvInfo, true, SampleTime};
        if (r.traffic) {
            e.Data = QByteArray("\x01\n");
            e.DataHex = e.DataText = e.TrafficLine = true;
        }
        EXPECT_EQ(LogEntryLineCount(e), FormatLogLines(e).size()) << r.text;
    }
    // A status line of three lines pushed out by the status bound counts three.
    for (qsizetype i = 0; i <= LogStatusQueueCap; ++i)
        QueueLog(i == 0 ? QStringLiteral("one\ntwo\nthree") : QStringLiteral("x"), lvInfo);
    QueueLog(QStringLiteral("last"), lvInfo);
    EXPECT_EQ(LogQueueDropped(), 3);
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
            QueueLog(QStringLiteral("begin %1").arg(t), lvInfo);
            for (int i = 0; i < PerThread; ++i)
                QueueTrafficLog(QStringLiteral("%1:%2").arg(t).arg(i), QByteArray(), false, false, lvWarn);
            QueueLog(QStringLiteral("end %1").arg(t), lvInfo);
            ++done;
        });
    // A watcher sees the queue between appends (traffic lines and the two status lines each).
    std::thread watcher([&] {
        while (done.load() < Threads)
            if (LogQueueCount() > LogQueueCap + 1 + 2 * Threads)
                overCap = true;
    });
    for (auto &p : producers)
        p.join();
    watcher.join();
    EXPECT_FALSE(overCap.load());

    QList<TLogListEntry> got = TakeLogEntries();
    ASSERT_EQ(got.size(), LogQueueCap + 1 + 2 * Threads + 1);
    EXPECT_EQ(got.takeLast().Text, LogDroppedText(Threads * PerThread - (LogQueueCap + 1)));
    // Per thread the kept entries are its newest ones, consecutive and in order, and its status
    // lines are all there, around them.
    std::vector<int> last(Threads, -1), count(Threads, 0);
    std::vector<int> begun(Threads, 0), ended(Threads, 0);
    const TLogListEntry *newestTraffic = nullptr;
    for (const TLogListEntry &e : std::as_const(got)) {
        if (!e.IsTrafficLine()) {
            const int t = e.Text.section(QLatin1Char(' '), 1).toInt();
            ASSERT_GE(t, 0);
            ASSERT_LT(t, Threads);
            if (e.Text.startsWith(QStringLiteral("begin "))) {
                EXPECT_EQ(count[t], 0) << "thread " << t;
                ++begun[t];
            } else {
                ++ended[t];
            }
            continue;
        }
        newestTraffic = &e;
        EXPECT_EQ(e.Level, lvWarn);
        const QStringList parts = e.Text.split(QLatin1Char(':'));
        ASSERT_EQ(parts.size(), 2);
        const int t = parts[0].toInt(), i = parts[1].toInt();
        ASSERT_GE(t, 0);
        ASSERT_LT(t, Threads);
        EXPECT_EQ(ended[t], 0) << "thread " << t;
        if (last[t] >= 0) {
            EXPECT_EQ(i, last[t] + 1) << "thread " << t;
        }
        last[t] = i;
        ++count[t];
    }
    for (int t = 0; t < Threads; ++t) {
        EXPECT_EQ(begun[t], 1) << "thread " << t;
        EXPECT_EQ(ended[t], 1) << "thread " << t;
        if (count[t] > 0) {
            EXPECT_EQ(last[t], PerThread - 1) << "thread " << t;
        }
    }
    // The newest traffic line is the newest of all.
    ASSERT_NE(newestTraffic, nullptr);
    EXPECT_EQ(newestTraffic->Text.split(QLatin1Char(':'))[1].toInt(), PerThread - 1);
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

// Large texts: the byte bound drops the oldest of the kind before the count cap would.
TEST_F(LogQueueTest, ByteBoundDropsTheOldest)
{
    for (const TKindCase &k : Kinds) {
        const qsizetype chars = 1024 * 1024; // 2 MiB of text each
        const qsizetype fit = k.byteCap / (chars * 2);
        for (int i = 0; i < fit + 10; ++i)
            queueKind(k.traffic, QString::number(i).leftJustified(chars, QLatin1Char('.')));
        EXPECT_EQ(LogQueueCount(), fit) << k.name;
        EXPECT_LE(LogQueueBytes(), k.byteCap);
        EXPECT_EQ(LogQueueBytes(), fit * chars * 2);
        const QList<TLogListEntry> got = TakeLogEntries();
        ASSERT_EQ(got.size(), fit + 1) << k.name;
        for (qsizetype i = 0; i < fit; ++i)
            ASSERT_TRUE(got[i].Text.startsWith(QString::number(10 + i) + QLatin1Char('.'))) << i;
        EXPECT_EQ(got.last().Text, QStringLiteral("10 log lines dropped"));
        EXPECT_EQ(LogQueueBytes(), 0);

        // One entry above the bound is kept, alone; small ones after it push it out again.
        queueKind(k.traffic, QStringLiteral("small"));
        queueKind(k.traffic, QString(k.byteCap / 2 + 1, QLatin1Char('x')));
        EXPECT_EQ(LogQueueCount(), 1);
        EXPECT_EQ(LogQueueBytes(), k.byteCap + 2);
        queueKind(k.traffic, QStringLiteral("after"));
        const QList<TLogListEntry> rest = TakeLogEntries();
        ASSERT_EQ(rest.size(), 2);
        EXPECT_EQ(rest.first().Text, QStringLiteral("after"));
        EXPECT_EQ(rest.last().Text, QStringLiteral("2 log lines dropped"));
    }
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
