/*
 * Checks time formatting, the instance number, the waiting function Delay and the counter that
 * hands out thread indexes. The Delay tests queue work first and then look at which of it was done
 * when the call returns, since serving the event loop is what sets it apart from a plain sleep.
 * The counter and the instance number are shared by the whole process, so their tests depend on
 * what ran before or put the old value back.
 */
#include "core/datadefs.h"
#include "core/datadefs_http.h"
#include "platform/TThread.h"
#include "platform/winmsg.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

TEST(DataDefs, FormatTimeMs)
{
    const QDate day(2024, 3, 9);
    // Milliseconds are padded to three digits, so 89 becomes "089" after the comma.
    EXPECT_EQ(FormatTimeMs(QDateTime(day, QTime(13, 5, 7, 89))), "13:05:07,089");
    EXPECT_EQ(FormatTimeMs(QDateTime(day, QTime(0, 0, 0, 0))), "00:00:00,000");
    EXPECT_EQ(FormatTimeMs(QDateTime(day, QTime(23, 59, 59, 999))), "23:59:59,999");
    // An invalid date-time gives zeros, not an empty string.
    EXPECT_EQ(FormatTimeMs(QDateTime()), "00:00:00,000");
}

TEST(DataDefs, InstanceNumber)
{
    const qint32 old = GetInstanceNo();
    SetInstanceNo(17);
    EXPECT_EQ(GetInstanceNo(), 17);
    SetInstanceNo(old);
}

// The wait keeps the program running: queued calls, timers, posted window messages and a
// worker's Synchronize call are all served before Delay returns.
TEST(DataDefs, DelayKeepsTheEventLoopAlive)
{
    bool queued = false;
    QMetaObject::invokeMethod(
        qApp, [&] { queued = true; }, Qt::QueuedConnection);
    int ticks = 0;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] { ++ticks; });
    timer.start(5);

    struct Receiver : QObject {
        int got = 0;
        bool event(QEvent *e) override
        {
            if (auto *m = AsWinMessage(e)) {
                got = int(m->WParam);
                return true;
            }
            return QObject::event(e);
        }
    } receiver;
    const HWND h = RegisterWindowHandle(&receiver);
    // The message is only posted here; the receiver sees its WPARAM of 42 once Delay processes
    // events.
    ASSERT_TRUE(PostMessage(h, 0xA511, 42, 0));

    QElapsedTimer elapsed;
    elapsed.start();
    Delay(100);
    EXPECT_GE(elapsed.elapsed(), 100);
    EXPECT_TRUE(queued);
    EXPECT_GT(ticks, 0);
    EXPECT_EQ(receiver.got, 42);

    // A worker that waits for the GUI thread gets served while the GUI thread waits in Delay.
    std::atomic<bool> served{false};
    TFuncThread worker([&](TFuncThread &) { TThread::Synchronize([&] { served = true; }); });
    ASSERT_TRUE(worker.Start());
    // The deadline keeps a worker that is never served from hanging the test; each Delay(20) gives
    // it another chance.
    QDeadlineTimer bound(30000);
    while (!worker.Finished() && !bound.hasExpired())
        Delay(20);
    EXPECT_TRUE(served.load());
    EXPECT_TRUE(worker.WaitFor(10000));
}

TEST(DataDefs, DelayZeroReturnsAtOnce)
{
    bool queued = false;
    QMetaObject::invokeMethod(
        qApp, [&] { queued = true; }, Qt::QueuedConnection);
    Delay(0);
    Delay(-5);
    EXPECT_FALSE(queued); // nothing was waited for, so nothing was processed
    QCoreApplication::processEvents();
    EXPECT_TRUE(queued);
}

TEST(DataDefsHttp, NextThreadIndexCountsFromZeroAcrossThreads)
{
    // Expecting 0 requires that nothing else in the process has taken an index before this test.
    EXPECT_EQ(NextThreadIndex(), 0);
    // The vector has its full size from the start and each thread writes only its own thousand
    // slots, thread 2 for instance 2000 to 2999, so no lock is needed.
    std::vector<qint32> got(4000);
    std::vector<std::unique_ptr<TFuncThread>> threads;
    for (int t = 0; t < 4; ++t) {
        threads.push_back(std::make_unique<TFuncThread>([&got, t](TFuncThread &) {
            for (int i = 0; i < 1000; ++i)
                got[size_t(t * 1000 + i)] = NextThreadIndex();
        }));
        ASSERT_TRUE(threads.back()->Start());
    }
    for (auto &th : threads)
        ASSERT_TRUE(th->WaitFor(30000));
    // Threads interleave freely, so only the sorted values are predictable: 1 to 4000 without gap
    // or duplicate. With the 0 taken earlier, the next index is 4001.
    std::sort(got.begin(), got.end());
    for (size_t i = 0; i < got.size(); ++i)
        ASSERT_EQ(got[i], qint32(i + 1));
    EXPECT_EQ(NextThreadIndex(), 4001);
}
