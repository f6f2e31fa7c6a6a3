#include "core/datadefs_log.h"
#include "core/ui/fr_setrecording.h"
#include "core/progprofile.h"
#include "core/thrdrecording.h"
#include "tests/common/testutil.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QRadioButton>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <cstring>
#include <sys/resource.h>
#include <thread>
#include <vector>

namespace {

class Receiver : public QObject {
public:
    Receiver() { handle = RegisterWindowHandle(this); }
    bool event(QEvent *e) override
    {
        if (TWinMessageEvent *m = AsWinMessage(e)) {
            if (m->Msg == ProgramProfile().MsgAction && m->WParam == RecordingStopCode)
                ++stops;
            return true;
        }
        return QObject::event(e);
    }
    int stops = 0;
    HWND handle = 0;
};

struct RecordingFixture : ::testing::Test {
    QTemporaryDir dir;
    Receiver wnd;
    void SetUp() override
    {
        RecordingProps = TRecordingProps();
        RecordingProps.Active = true;
        RecordingProps.In = true;
        RecordingProps.Raw = true;
        RecordingProps.Sec = 30;
        RecordingProps.Size = 100;
    }
    void TearDown() override
    {
        StopRecordingRun();
        ClearRecordingQueue();
        TakeLogEntries();
    }
    QString file(const QString &name = "1_ip_20261216_223945.rec") const { return dir.filePath("Record_1/" + name); }
    // Waits until the writer has taken every queued block.
    static bool drained()
    {
        return zeltest::waitFor([] { return RecordingQueue.Count() == 0; }, 10000);
    }
    int pumpedStops()
    {
        QCoreApplication::processEvents();
        return wnd.stops;
    }
};

QByteArray allBytes()
{
    QByteArray b;
    for (int i = 0; i < 256; ++i)
        b.append(char(i));
    return b;
}

} // namespace

TEST(Recording, FileNameFromStart)
{
    EXPECT_EQ(RecordFileName(1, QDateTime(QDate(2026, 12, 16), QTime(22, 39, 45))),
              QString("1_ip_20261216_223945.rec"));
    EXPECT_EQ(RecordFileName(3, QDateTime(QDate(2027, 1, 2), QTime(3, 4, 5))), QString("3_ip_20270102_030405.rec"));
}

// Raw without header: the file is exactly the received bytes, in order; only what the
// producers' rules let through is queued.
TEST_F(RecordingFixture, RawRunIsExactConcatenation)
{
    ASSERT_TRUE(OpenRecordingRun(file()));
    EXPECT_FALSE(QueueRecordingBlock("before the writer")); // recording not on yet
    ASSERT_TRUE(StartRecordingWriter(wnd.handle));
    EXPECT_TRUE(Recording);
    QByteArray expect;
    for (int i = 0; i < 200; ++i) {
        const QByteArray block = allBytes() + QByteArray::number(i) + "\r\n";
        ASSERT_TRUE(QueueRecordingBlock(block));
        expect += block;
    }
    EXPECT_FALSE(QueueRecordingBlock(QByteArray())); // empty blocks are not recorded
    RecordingProps.In = false;
    EXPECT_FALSE(QueueRecordingBlock("not while In is off"));
    RecordingProps.In = true;
    ASSERT_TRUE(QueueRecordingBlock("last"));
    expect += "last";
    // Stopping writes what was queued before the stop, then releases the file.
    StopRecordingRun();
    EXPECT_FALSE(Recording);
    EXPECT_FALSE(RecordingRunOpen());
    EXPECT_EQ(zeltest::readFile(file()), expect);
    EXPECT_FALSE(QueueRecordingBlock("after the stop"));
}

// A receive callback's bytes are copied (large blocks into buffers the writer hands back and
// the next blocks reuse); a block that only points at the caller's memory is copied too.
TEST_F(RecordingFixture, CopiedBlocksKeepTheirBytesWhileBuffersAreReused)
{
    ASSERT_TRUE(OpenRecordingRun(file()));
    ASSERT_TRUE(StartRecordingWriter(wnd.handle));
    QByteArray expect;
    QByteArray scratch(300 * 1024, Qt::Uninitialized);
    for (int i = 0; i < 300; ++i) {
        const qsizetype n = (i % 3 == 0) ? 100 : (i % 3 == 1) ? 70 * 1024 : 300 * 1024;
        for (qsizetype k = 0; k < n; ++k)
            scratch[k] = char('A' + (i + k) % 26);
        // The caller's buffer is overwritten right after the call, as a receive buffer is.
        if (i % 2 == 0) {
            ASSERT_TRUE(QueueRecordingBlock(scratch.constData(), qint32(n)));
        } else {
            ASSERT_TRUE(QueueRecordingBlock(QByteArray::fromRawData(scratch.constData(), n)));
        }
        expect += scratch.left(n);
        if (i % 50 == 0) {
            ASSERT_TRUE(drained());
        }
    }
    EXPECT_FALSE(QueueRecordingBlock(nullptr, 5));
    EXPECT_FALSE(QueueRecordingBlock(scratch.constData(), 0));
    StopRecordingRun();
    const QByteArray got = zeltest::readFile(file());
    ASSERT_EQ(got.size(), expect.size());
    EXPECT_TRUE(got == expect);
}

// Header on, hex data: time stamp, ">> " and the hex text; a line break only between blocks.
TEST_F(RecordingFixture, HeaderAndHexLines)
{
    RecordingProps.Raw = false;
    RecordingProps.Header = true;
    ASSERT_TRUE(OpenRecordingRun(file()));
    Recording = true;
    RecordingThreadData = TRecordingThreadData();
    RecordingThreadData.Header = true;
    TRecordingThread w(true, wnd.handle); // never started: passes run by hand
    const QDateTime t1(QDate(2026, 12, 16), QTime(22, 39, 45, 7));
    ASSERT_TRUE(QueueRecordingBlock(QByteArray("\x01\xab\xff", 3), t1));
    w.ProcessQueue();
    ASSERT_TRUE(QueueRecordingBlock("AZ", t1.addMSecs(1005)));
    w.ProcessQueue();
    EXPECT_EQ(zeltest::readFile(file()),
              QByteArray("2026/12/16 22:39:45,007 >> 01ABFF\r\n2026/12/16 22:39:46,012 >> 415A"));
}

// Time limit 30 s: the first block sets the start, a block at 30 s is still written, one at
// 31 s is dropped and posts the stop code, and every later block posts again.
TEST_F(RecordingFixture, TimeLimitStopsAfterLimitSeconds)
{
    ASSERT_TRUE(OpenRecordingRun(file()));
    Recording = true;
    RecordingThreadData = TRecordingThreadData();
    RecordingThreadData.Raw = true;
    RecordingThreadData.TimeLimit = 30;
    QDateTime now(QDate(2026, 12, 16), QTime(10, 0, 0));
    TRecordingThread w(true, wnd.handle);
    w.Now = [&] { return now; };
    auto block = [&](const QByteArray &data, qint64 atSec) {
        now = QDateTime(QDate(2026, 12, 16), QTime(10, 0, 0)).addMSecs(atSec);
        QueueRecordingBlock(data);
        w.ProcessQueue();
    };
    block("a", 0);
    block("b", 30999); // 30 whole seconds
    EXPECT_EQ(pumpedStops(), 0);
    block("c", 31000);
    EXPECT_EQ(pumpedStops(), 1);
    block("d", 31500);
    EXPECT_EQ(pumpedStops(), 2);
    EXPECT_EQ(zeltest::readFile(file()), QByteArray("ab"));
}

TEST_F(RecordingFixture, SizeLimitStopsAtWholeMiB)
{
    ASSERT_TRUE(OpenRecordingRun(file()));
    Recording = true;
    RecordingThreadData = TRecordingThreadData();
    RecordingThreadData.Raw = true;
    RecordingThreadData.SizeLimit = 1;
    TRecordingThread w(true, wnd.handle);
    const QByteArray quarter(256 * 1024 - 1, 'q');
    for (int i = 0; i < 5; ++i) {
        QueueRecordingBlock(quarter);
        w.ProcessQueue();
    }
    // Four blocks stay below 1 MiB, so the fifth is still written.
    EXPECT_EQ(pumpedStops(), 0);
    QueueRecordingBlock("x");
    w.ProcessQueue();
    EXPECT_EQ(pumpedStops(), 1);
    QueueRecordingBlock("y");
    w.ProcessQueue();
    EXPECT_EQ(pumpedStops(), 2);
    EXPECT_EQ(zeltest::readFile(file()).size(), 5 * quarter.size());
}

// Restarting a run: the old writer has ended and written its blocks before its file is
// released; the new file holds only the new run's blocks. A same-second restart truncates.
TEST_F(RecordingFixture, RestartEndsOldWriterBeforeClosingItsFile)
{
    ASSERT_TRUE(OpenRecordingRun(file("a.rec")));
    ASSERT_TRUE(StartRecordingWriter(wnd.handle));
    const auto oldWriter = RecordingWriterControl();
    ASSERT_NE(oldWriter, nullptr);
    QByteArray a;
    for (int i = 0; i < 2000; ++i) {
        const QByteArray b = "A" + QByteArray::number(i) + ";";
        QueueRecordingBlock(b);
        a += b;
    }
    ASSERT_TRUE(OpenRecordingRun(file("b.rec")));
    EXPECT_TRUE(oldWriter->Finished()) << "the old writer ended before its file was released";
    EXPECT_EQ(zeltest::readFile(file("a.rec")), a);
    EXPECT_FALSE(QueueRecordingBlock("no writer yet, recording is off"));
    ASSERT_TRUE(StartRecordingWriter(wnd.handle));
    EXPECT_NE(RecordingWriterControl(), oldWriter);
    QueueRecordingBlock("B1");
    ASSERT_TRUE(drained());
    // Starting the writer twice keeps one writer running.
    const auto second = RecordingWriterControl();
    ASSERT_TRUE(StartRecordingWriter(wnd.handle));
    EXPECT_TRUE(second->Finished());
    QueueRecordingBlock("B2");
    StopRecordingRun();
    EXPECT_EQ(zeltest::readFile(file("b.rec")), QByteArray("B1B2"));

    ASSERT_TRUE(OpenRecordingRun(file("b.rec")));
    StopRecordingRun();
    EXPECT_EQ(zeltest::readFile(file("b.rec")), QByteArray()) << "a new run truncates a file of the same name";
}

// A writer that outlived its stop leaves the blocks of the next run to that run's writer.
TEST_F(RecordingFixture, LateOldWriterLeavesTheNewRunsBlocks)
{
    ASSERT_TRUE(OpenRecordingRun(file("a.rec")));
    TRecordingThread old(true, wnd.handle); // never started: passes run by hand
    old.ProcessQueue();                     // takes the run's file
    ASSERT_TRUE(OpenRecordingRun(file("b.rec")));
    Recording = true;
    ASSERT_TRUE(QueueRecordingBlock("B1"));
    old.ProcessQueue();
    EXPECT_EQ(RecordingQueue.Count(), 1) << "the new run's block is not taken by the old writer";
    ASSERT_TRUE(StartRecordingWriter(wnd.handle));
    StopRecordingRun();
    EXPECT_EQ(zeltest::readFile(file("b.rec")), QByteArray("B1"));
    EXPECT_EQ(zeltest::readFile(file("a.rec")), QByteArray());
}

// A write error posts the stop code, is logged, and ends the queuing: the queue cannot grow.
TEST_F(RecordingFixture, WriteErrorStopsTheRunVisibly)
{
    TakeLogEntries();
    ASSERT_TRUE(OpenRecordingRun("/dev/full"));
    ASSERT_TRUE(StartRecordingWriter(wnd.handle));
    ASSERT_TRUE(QueueRecordingBlock(QByteArray(100000, 'z')));
    ASSERT_TRUE(zeltest::waitFor([&] { return pumpedStops() > 0; }, 10000));
    EXPECT_TRUE(RecordingRunFailed());
    EXPECT_FALSE(QueueRecordingBlock("more")) << "nothing is queued after the failure";
    EXPECT_EQ(RecordingQueue.Count(), 0);
    bool logged = false;
    for (const TLogListEntry &e : TakeLogEntries())
        logged = logged || (e.Text.startsWith("write record file failed") && e.Level == lvError);
    EXPECT_TRUE(logged);
    StopRecordingRun();
    EXPECT_FALSE(RecordingRunFailed());
}

// Receive threads queue while the GUI thread starts and stops runs: the flag and the thread
// data are shared between them. Every block a producer had accepted is in one of the files,
// whole, and nothing else is.
TEST_F(RecordingFixture, ProducersOnOtherThreadsWhileRunsStartAndStop)
{
    std::atomic<bool> done{false};
    std::atomic<qint64> accepted{0};
    auto produce = [&](char tag) {
        const QByteArray block(1000, tag);
        while (!done.load())
            if (QueueRecordingBlock(block))
                accepted += block.size();
    };
    std::vector<std::thread> producers;
    for (char tag : {'a', 'b', 'c', 'd'})
        producers.emplace_back(produce, tag);
    QStringList files;
    for (int run = 0; run < 20; ++run) {
        const QString fn = file(QStringLiteral("run%1.rec").arg(run));
        ASSERT_TRUE(OpenRecordingRun(fn));
        RecordingProps.Header = run % 2 == 1; // header runs too (hex lines)
        RecordingProps.Raw = run % 2 == 0;
        ASSERT_TRUE(StartRecordingWriter(wnd.handle));
        QThread::msleep(20);
        StopRecordingRun();
        files << fn;
    }
    done = true;
    for (std::thread &t : producers)
        t.join();
    qint64 recorded = 0;
    for (int run = 0; run < files.size(); ++run) {
        const QByteArray data = zeltest::readFile(files.at(run));
        if (run % 2 == 0) {
            for (char c : data)
                ASSERT_TRUE(c >= 'a' && c <= 'd') << "run " << run;
            recorded += data.size();
        } else if (!data.isEmpty()) {
            for (const QByteArray &line : data.split('\n')) {
                const qsizetype at = line.indexOf(">> ");
                ASSERT_GE(at, 0) << "run " << run;
                const QByteArray hex = line.mid(at + 3).trimmed();
                ASSERT_EQ(hex.size(), 2000) << "run " << run;
                recorded += hex.size() / 2;
            }
        }
    }
    EXPECT_EQ(recorded, accepted.load());
}

// The program switches recording on before it starts the writer, so blocks can be queued for
// the file before a raw run without headers starts and writes its blocks into ranges of the
// file itself. The blocks queued before the start stay first, and no later block is written
// over them, whichever way (shared, or the receive callback's bytes) it came.
TEST_F(RecordingFixture, BlocksQueuedBeforeTheStartOfARawRunStayFirst)
{
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        const QString fn = file(QStringLiteral("early%1.rec").arg(round));
        ASSERT_TRUE(OpenRecordingRun(fn));
        Recording = true;
        QByteArray expect;
        for (char c : {'p', 'q', 'r'}) {
            const QByteArray early(500 + round, c);
            ASSERT_TRUE(QueueRecordingBlock(early));
            expect += early;
        }
        ASSERT_TRUE(StartRecordingWriter(wnd.handle));
        for (int i = 0; i < 50; ++i) {
            const QByteArray late = QByteArray(100 + i, char('a' + i % 26));
            ASSERT_TRUE(i % 2 == 0 ? QueueRecordingBlock(late)
                                   : QueueRecordingBlock(late.constData(), qint32(late.size())));
            expect += late;
        }
        StopRecordingRun();
        const QByteArray got = zeltest::readFile(fn);
        ASSERT_EQ(got.size(), expect.size());
        ASSERT_TRUE(got == expect);
    }
}

// A record file that cannot be created starts no run.
TEST_F(RecordingFixture, RunThatCannotStartIsNotOpen)
{
    ASSERT_TRUE(zeltest::writeFile(dir.filePath("plainfile"), "x"));
    QString err;
    EXPECT_FALSE(OpenRecordingRun(dir.filePath("plainfile/sub/1.rec"), &err));
    EXPECT_FALSE(err.isEmpty());
    EXPECT_FALSE(RecordingRunOpen());
    Recording = true;
    EXPECT_FALSE(QueueRecordingBlock("data")) << "no block is queued without a file";
    Recording = false;
}

// Ten receive threads record a raw run at once, each its own numbered blocks of many sizes.
// Every block is in the file once, whole, and each thread's blocks are in the order it
// received them.
TEST_F(RecordingFixture, ParallelProducersKeepBlocksWholeAndInOrder)
{
    ASSERT_TRUE(OpenRecordingRun(file()));
    ASSERT_TRUE(StartRecordingWriter(wnd.handle));
    constexpr int Clients = 10;
    constexpr int Blocks = 60;
    // A block: client, sequence number and length (4 bytes each), then bytes made from them.
    auto makeBlock = [](int client, int seq) {
        const qint32 len = 12 + (seq * 7919 + client * 104729) % (300 * 1024);
        QByteArray b(len, Qt::Uninitialized);
        const qint32 head[3] = {client, seq, len};
        std::memcpy(b.data(), head, sizeof head);
        for (qint32 i = 12; i < len; ++i)
            b[i] = char((client * 31 + seq * 17 + i) & 0xFF);
        return b;
    };
    std::atomic<int> refused{0};
    std::vector<std::thread> producers;
    for (int c = 0; c < Clients; ++c)
        producers.emplace_back([&, c] {
            QByteArray scratch;
            for (int seq = 0; seq < Blocks; ++seq) {
                const QByteArray b = makeBlock(c, seq);
                // Half through a receive buffer that is overwritten right after the call.
                bool ok;
                if (seq % 2 == 0) {
                    scratch = b;
                    ok = QueueRecordingBlock(scratch.constData(), qint32(scratch.size()));
                    scratch.fill('\0');
                } else {
                    ok = QueueRecordingBlock(b);
                }
                if (!ok)
                    ++refused;
            }
        });
    for (std::thread &t : producers)
        t.join();
    StopRecordingRun();
    EXPECT_EQ(refused.load(), 0);
    const QByteArray got = zeltest::readFile(file());
    std::vector<int> next(Clients, 0);
    qsizetype at = 0;
    while (at < got.size()) {
        ASSERT_LE(at + 12, got.size()) << "a block cut off at " << at;
        qint32 head[3];
        std::memcpy(head, got.constData() + at, sizeof head);
        ASSERT_TRUE(head[0] >= 0 && head[0] < Clients) << "no block starts at " << at;
        ASSERT_EQ(head[1], next[head[0]]) << "client " << head[0] << " out of order at " << at;
        const QByteArray want = makeBlock(head[0], head[1]);
        ASSERT_EQ(head[2], want.size());
        ASSERT_LE(at + want.size(), got.size());
        ASSERT_TRUE(got.mid(at, want.size()) == want) << "block " << head[1] << " of client " << head[0];
        ++next[head[0]];
        at += want.size();
    }
    for (int c = 0; c < Clients; ++c)
        EXPECT_EQ(next[c], Blocks) << "client " << c;
}

// The limits of a running raw run, as a writer decides them per block: a block at 30 s is
// still written, one at 31 s is dropped and posts the stop code; by size, blocks are written
// until the file holds 1 MiB, and every later one posts again.
TEST_F(RecordingFixture, LimitsOfARunningRawRun)
{
    const QDateTime t0(QDate(2026, 12, 16), QTime(10, 0, 0));
    RecordingProps.Limit = rlTime;
    RecordingProps.Sec = 30;
    ASSERT_TRUE(OpenRecordingRun(file("time.rec")));
    ASSERT_TRUE(StartRecordingWriter(wnd.handle));
    EXPECT_TRUE(QueueRecordingBlock("a", t0));
    EXPECT_TRUE(QueueRecordingBlock("b", t0.addMSecs(30999)));
    EXPECT_EQ(pumpedStops(), 0);
    QueueRecordingBlock("c", t0.addMSecs(31000));
    EXPECT_EQ(pumpedStops(), 1);
    QueueRecordingBlock("d", t0.addMSecs(1000)); // reached stays reached
    EXPECT_EQ(pumpedStops(), 2);
    StopRecordingRun();
    EXPECT_EQ(zeltest::readFile(file("time.rec")), QByteArray("ab"));

    wnd.stops = 0;
    RecordingProps.Limit = rlSize;
    RecordingProps.Size = 1;
    ASSERT_TRUE(OpenRecordingRun(file("size.rec")));
    ASSERT_TRUE(StartRecordingWriter(wnd.handle));
    const QByteArray quarter(256 * 1024 - 1, 'q');
    for (int i = 0; i < 5; ++i)
        QueueRecordingBlock(quarter);
    EXPECT_EQ(pumpedStops(), 0);
    QueueRecordingBlock("x");
    EXPECT_EQ(pumpedStops(), 1);
    QueueRecordingBlock("y");
    EXPECT_EQ(pumpedStops(), 2);
    StopRecordingRun();
    EXPECT_EQ(zeltest::readFile(file("size.rec")).size(), 5 * quarter.size());
}

// A writer restarted on the same file with other settings goes on at the file's end,
// whichever way the blocks before were written.
TEST_F(RecordingFixture, RestartWithOtherSettingsAppends)
{
    ASSERT_TRUE(OpenRecordingRun(file()));
    ASSERT_TRUE(StartRecordingWriter(wnd.handle));
    QueueRecordingBlock("AB");
    RecordingProps.Raw = false;
    RecordingProps.Header = true;
    ASSERT_TRUE(StartRecordingWriter(wnd.handle));
    QueueRecordingBlock("C", QDateTime(QDate(2026, 12, 16), QTime(22, 39, 45, 7)));
    RecordingProps.Raw = true;
    RecordingProps.Header = false;
    ASSERT_TRUE(StartRecordingWriter(wnd.handle));
    QueueRecordingBlock("DE");
    StopRecordingRun();
    EXPECT_EQ(zeltest::readFile(file()), QByteArray("AB\r\n2026/12/16 22:39:45,007 >> 43DE"));
}

// A record file that cannot grow (the file-size limit of the process) while ten threads
// record: the failure is logged and stops the run, and the file holds a gapless prefix of
// what was taken, every block in it whole up to where the file ends.
TEST_F(RecordingFixture, FullFileWhileThreadsRecordLeavesNoGap)
{
    TakeLogEntries();
    ASSERT_TRUE(OpenRecordingRun(file()));
    ASSERT_TRUE(StartRecordingWriter(wnd.handle));
    constexpr qsizetype Cap = 3 * 1024 * 1024 + 12345;
    rlimit old{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    const auto oldSig = std::signal(SIGXFSZ, SIG_IGN);
    rlimit cap = old;
    cap.rlim_cur = Cap;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &cap), 0);
    std::vector<std::thread> producers;
    for (int c = 0; c < 10; ++c)
        producers.emplace_back([c] {
            const QByteArray block(64 * 1024 + c * 100, char('a' + c));
            // Written by this thread, and handed to the writer.
            for (int i = 0; i < 20; ++i)
                if (i % 2 == 0)
                    QueueRecordingBlock(block.constData(), qint32(block.size()));
                else
                    QueueRecordingBlock(block);
        });
    for (std::thread &t : producers)
        t.join();
    EXPECT_TRUE(zeltest::waitFor([] { return RecordingRunFailed(); }, 10000));
    EXPECT_TRUE(Recording);
    EXPECT_FALSE(QueueRecordingBlock("more")) << "nothing is taken after the failure";
    StopRecordingWriter();
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldSig);
    ASSERT_TRUE(zeltest::waitFor([&] { return pumpedStops() > 0; }, 10000));
    bool logged = false;
    for (const TLogListEntry &e : TakeLogEntries())
        logged = logged || (e.Text.startsWith("write record file failed") && e.Level == lvError);
    EXPECT_TRUE(logged);
    CloseRecordingRun();
    const QByteArray got = zeltest::readFile(file());
    EXPECT_GT(got.size(), 0);
    EXPECT_LE(got.size(), Cap);
    // Runs of one letter, each a whole block but perhaps the last.
    qsizetype at = 0;
    while (at < got.size()) {
        const char c = got.at(at);
        ASSERT_TRUE(c >= 'a' && c <= 'j') << "a gap at " << at;
        const qsizetype len = 64 * 1024 + (c - 'a') * 100;
        const qsizetype end = std::min(at + len, got.size());
        for (qsizetype k = at; k < end; ++k)
            ASSERT_EQ(got.at(k), c) << "a block cut at " << k;
        at = end;
    }
}

TEST(RecordingFrame, DefaultsAndRoundTrip)
{
    TRecordingSet_Frame f;
    f.SetDefaults();
    ASSERT_NE(f.findChild<QCheckBox *>("ActRecording_CB"), nullptr);
    EXPECT_EQ(f.findChild<QCheckBox *>("ActRecording_CB")->text(), QString("Activate"));
    EXPECT_EQ(f.findChild<QRadioButton *>("Raw_RB")->text(), QString("Raw Data"));
    EXPECT_EQ(f.findChild<QSpinBox *>("Size_SE")->singleStep(), 10);
    TRecordingProps d = f.GetSettings();
    EXPECT_FALSE(d.Active);
    EXPECT_EQ(d.Limit, rlNone);
    EXPECT_EQ(d.Sec, 30);
    EXPECT_EQ(d.Size, 100);
    EXPECT_TRUE(d.In);
    EXPECT_FALSE(d.Out);
    EXPECT_FALSE(d.Header);
    EXPECT_TRUE(d.Raw);

    TRecordingProps p;
    p.Active = true;
    p.Auto = true;
    p.Limit = rlTime;
    p.Hour = 1;
    p.Min = 2;
    p.Sec = 3;
    p.Size = 500;
    p.In = false;
    p.Out = true;
    p.Header = true;
    p.Raw = false;
    f.SetSettings(p);
    const TRecordingProps q = f.GetSettings();
    EXPECT_TRUE(q.Active && q.Auto && q.Out && q.Header);
    EXPECT_FALSE(q.In || q.Raw);
    EXPECT_EQ(q.Limit, rlTime);
    EXPECT_EQ(q.Hour * 3600 + q.Min * 60 + q.Sec, 3723);
    EXPECT_EQ(q.Size, 500);
    // The two groups of radio buttons are independent.
    EXPECT_TRUE(f.Time_RB->isChecked());
    EXPECT_TRUE(f.Hex_RB->isChecked());
    // An unknown limit leaves the buttons as they are.
    p.Limit = static_cast<TRecordingLimit>(7);
    f.SetSettings(p);
    EXPECT_EQ(f.GetSettings().Limit, rlTime);
    // Spin ranges bound the values.
    p.Sec = 0;
    p.Hour = 500;
    f.SetSettings(p);
    EXPECT_EQ(f.GetSettings().Sec, 1);
    EXPECT_EQ(f.GetSettings().Hour, 100);
}
