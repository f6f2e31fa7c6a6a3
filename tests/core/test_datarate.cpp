#include "core/AvgCtr.h"
#include "core/thrdDatarate.h"
#include "tests/common/testutil.h"

#include <gtest/gtest.h>
#include <atomic>

TEST(AvgCtr, RingSkipsLeadingZerosAndKeepsLastValues)
{
    TAverageCounter c;
    EXPECT_EQ(c.Mode(), actInteger);
    EXPECT_EQ(c.WriteIndex(), -1);
    EXPECT_FLOAT_EQ(c.GetAverage(), 0.0f);
    EXPECT_TRUE(c.AddInteger(5)); // Size 0: ignored
    EXPECT_EQ(c.ValueCount(), 0);

    c.SetSize(3);
    for (int v : {0, 0, 3, 0, 6})
        c.AddInteger(v);
    EXPECT_EQ(c.ValueCount(), 3);
    EXPECT_FLOAT_EQ(c.GetAverage(), 3.0f); // 3, 0, 6
    c.AddInteger(9);                       // replaces the oldest (3)
    EXPECT_FLOAT_EQ(c.GetAverage(), 5.0f);
    EXPECT_EQ(c.WriteIndex(), 0);

    c.SetSize(2); // fewer than held: emptied
    EXPECT_EQ(c.ValueCount(), 0);
    EXPECT_EQ(c.WriteIndex(), -1);

    c.AddInteger(4);
    c.SetMode(actInteger); // same mode: nothing changes
    EXPECT_EQ(c.ValueCount(), 1);
    c.SetMode(actSingle);
    EXPECT_EQ(c.ValueCount(), 0);
}

TEST(AvgCtr, WrongModeIsRefusedWithItsMessage)
{
    TAverageCounter c;
    c.SetMode(actSingle);
    c.SetSize(4);
    EXPECT_FALSE(c.AddInteger(3));
    EXPECT_EQ(c.LastError(), QString("AverageCounter operates in Integer Mode"));
    EXPECT_EQ(c.ValueCount(), 0);
    EXPECT_TRUE(c.AddSingle(1.5f));
    c.SetMode(actInteger);
    EXPECT_FALSE(c.AddSingle(1.0f));
    EXPECT_EQ(c.LastError(), QString("AverageCounter operates in Single Mode"));
}

namespace {

// A rate thread that is never started: passes are run by hand on a clock the test moves.
struct RateFixture : ::testing::Test {
    qint64 clock = 1000000;
    TDataRateThread *t = new TDataRateThread(true);
    void SetUp() override
    {
        t->Clock = [this] { return clock; };
    }
    void TearDown() override { delete t; }
    void pass(qint64 advanceMs)
    {
        clock += advanceMs;
        t->SamplePass();
    }
};

} // namespace

TEST_F(RateFixture, BytesOfOneSecondGiveBitsPerSecond)
{
    t->UpdateTotals(0, 0, 0);
    t->UpdateTotals(0, 1250, 500);
    pass(1000);
    float rx = -1, tx = -1;
    ASSERT_TRUE(t->GetRates(0, rx, tx));
    EXPECT_FLOAT_EQ(rx, 10000.0f);
    EXPECT_FLOAT_EQ(tx, 4000.0f);
    // Below one second since the last sample: left alone.
    t->UpdateTotals(0, 2500, 500);
    pass(999);
    t->GetRates(0, rx, tx);
    EXPECT_FLOAT_EQ(rx, 10000.0f);
    // Unknown ids answer false with zeros.
    EXPECT_FALSE(t->GetRates(7, rx, tx));
    EXPECT_EQ(rx, 0.0f);
    EXPECT_FALSE(t->GetAverageRates(7, rx, tx));
    EXPECT_FALSE(t->HasEntry(7));
    EXPECT_TRUE(t->HasEntry(0));
    EXPECT_TRUE(t->HasEntryRec(t->FindEntry(0)));
    EXPECT_FALSE(t->HasEntryRec(nullptr));
}

TEST_F(RateFixture, AverageSkipsLeadingZeroAndCoversLastTen)
{
    t->UpdateTotals(1, 0, 0);
    qint64 total = 0;
    float rx = 0, tx = 0;
    for (qint64 bytes : {0, 0, 100, 200}) { // 0, 0, 800, 1600 bit/s
        total += bytes;
        t->UpdateTotals(1, total, 0);
        pass(1000);
    }
    ASSERT_TRUE(t->GetAverageRates(1, rx, tx));
    EXPECT_FLOAT_EQ(rx, 1200.0f);
    EXPECT_FLOAT_EQ(tx, 0.0f);

    // Eleven further non-zero samples: only the last ten count (10..19 -> 80..152 bit/s avg).
    t->ResetEntry(1);
    total = 0;
    pass(1000); // skipped once after the reset
    for (int i = 9; i < 20; ++i) {
        total += i;
        t->UpdateTotals(1, total, 0);
        pass(1000);
    }
    t->GetAverageRates(1, rx, tx);
    EXPECT_FLOAT_EQ(rx, 8.0f * 14.5f);
}

TEST_F(RateFixture, ShrinkingTotalNeverGoesBelowZero)
{
    t->UpdateTotals(2, 1000, 1000);
    t->UpdateTotals(2, 1300, 1000); // 300 pending
    t->UpdateTotals(2, 1100, 0);    // restarted counters: 100 pending, tx 0
    pass(1000);
    float rx = 0, tx = 0;
    t->GetRates(2, rx, tx);
    EXPECT_FLOAT_EQ(rx, 800.0f);
    EXPECT_FLOAT_EQ(tx, 0.0f);
}

TEST_F(RateFixture, ResetSkipsOnePassThenMeasuresSinceReset)
{
    t->UpdateTotals(0, 5000, 0);
    t->UpdateTotals(0, 6000, 0); // 1000 bytes pending, not yet sampled
    pass(500);
    ASSERT_NE(t->ResetEntry(0), nullptr);
    EXPECT_EQ(t->ResetEntry(9), nullptr);
    t->UpdateTotals(0, 100, 0);
    pass(1500);
    float rx = -1, tx = -1;
    t->GetRates(0, rx, tx);
    EXPECT_FLOAT_EQ(rx, 0.0f) << "the pass after the reset leaves the entry alone";
    pass(500); // 2000 ms since the reset
    t->GetRates(0, rx, tx);
    EXPECT_FLOAT_EQ(rx, 400.0f) << "only the bytes counted since the reset";
}

// The real thread samples on its own and ends when terminated.
TEST(DataRateThread, SamplesOnItsOwnUntilTerminated)
{
    auto *t = new TDataRateThread(true);
    t->Interval = 20;
    auto ctl = t->Control();
    t->UpdateTotals(0, 0, 0);
    ASSERT_TRUE(t->Start());
    qint64 total = 0;
    float rx = 0, tx = 0;
    EXPECT_TRUE(zeltest::waitFor(
        [&] {
            total += 1000;
            t->UpdateTotals(0, total, 0);
            t->GetRates(0, rx, tx);
            return rx > 0;
        },
        20000));
    ctl->Terminate();
    EXPECT_TRUE(ctl->WaitFor(10000));
}
