// The waitable thread list: a consumer waiting with WaitNotEmpty is woken by every way of
// filling the list (Add, a Guard, LockList/UnlockList, a nested Guard once the outer one
// ends) and by Wake(); a release that leaves the list empty does not end the wait.
#include "platform/TThread.h"
#include "platform/TThreadList.h"
#include "tests/common/testutil.h"

#include <atomic>
#include <functional>
#include <gtest/gtest.h>
#include <memory>

namespace {

// Far longer than any bound here: a wait that returns within the bound was woken.
constexpr int LongWaitMs = 120000;
constexpr int BoundMs = 30000;

// WaitNotEmpty(ms) on a thread of its own.
struct Waiter {
    Waiter(TThreadList<int> &list, int ms)
        : m_list(list), thread([&list, ms, this](TFuncThread &) {
              result = list.WaitNotEmpty(ms);
              done = true;
          })
    {
        EXPECT_TRUE(thread.Start());
    }
    // A test that failed leaves no thread waiting out its time-out.
    ~Waiter() { m_list.Wake(); }
    bool ended(int boundMs = BoundMs) const
    {
        return zeltest::waitFor([this] { return done.load(); }, boundMs);
    }
    TThreadList<int> &m_list;
    std::atomic<bool> result{false};
    std::atomic<bool> done{false};
    TFuncThread thread;
};

// Time for the waiter to enter its wait (a waiter that is late finds the item at once).
void letWaiterWait()
{
    zeltest::waitFor([] { return false; }, 100);
}

struct ProducerCase {
    const char *name;
    std::function<void(TThreadList<int> &)> produce;
};

void PrintTo(const ProducerCase &c, std::ostream *os)
{
    *os << c.name;
}

class WaitableListProducer : public ::testing::TestWithParam<ProducerCase> {};

TEST_P(WaitableListProducer, WakesTheWaiter)
{
    TThreadList<int> list;
    Waiter w(list, LongWaitMs);
    letWaiterWait();
    GetParam().produce(list);
    ASSERT_TRUE(w.ended());
    EXPECT_TRUE(w.result.load());
    EXPECT_EQ(list.Count(), 1);
}

INSTANTIATE_TEST_SUITE_P(Table, WaitableListProducer,
                         ::testing::Values(ProducerCase{"Add", [](TThreadList<int> &l) { l.Add(7); }},
                                           ProducerCase{"GuardAppend",
                                                        [](TThreadList<int> &l) {
                                                            TThreadList<int>::Guard g(l);
                                                            g->append(7);
                                                        }},
                                           ProducerCase{"LockListInsert",
                                                        [](TThreadList<int> &l) {
                                                            l.LockList()->insert(0, 7);
                                                            l.UnlockList();
                                                        }},
                                           ProducerCase{"NestedGuard",
                                                        [](TThreadList<int> &l) {
                                                            TThreadList<int>::Guard outer(l);
                                                            {
                                                                TThreadList<int>::Guard inner(l);
                                                                inner->append(7);
                                                            }
                                                            // The waiter cannot return while the outer hold lasts.
                                                            zeltest::waitFor([] { return false; }, 50);
                                                            EXPECT_EQ(outer->size(), 1);
                                                        }}),
                         [](const ::testing::TestParamInfo<ProducerCase> &i) { return std::string(i.param.name); });

TEST(WaitableList, FilledListAndZeroWaitAnswerAtOnce)
{
    TThreadList<int> list;
    EXPECT_FALSE(list.WaitNotEmpty(0));
    EXPECT_FALSE(list.WaitNotEmpty(20)); // an empty list: the time-out passes
    list.Add(1);
    Waiter w(list, LongWaitMs);
    ASSERT_TRUE(w.ended());
    EXPECT_TRUE(w.result.load());
    EXPECT_TRUE(list.WaitNotEmpty(0));
}

TEST(WaitableList, EmptyingReleaseKeepsWaitingUntilWake)
{
    TThreadList<int> list;
    Waiter w(list, LongWaitMs);
    letWaiterWait();
    {
        TThreadList<int>::Guard g(list);
        g->append(1);
        g->takeFirst();
    }
    EXPECT_FALSE(w.ended(200));
    // Wake ends the wait of an empty list; it answers that nothing waits.
    list.Wake();
    ASSERT_TRUE(w.ended());
    EXPECT_FALSE(w.result.load());
}

TEST(WaitableList, WakeEndsEveryWaiter)
{
    TThreadList<int> list;
    Waiter a(list, LongWaitMs), b(list, LongWaitMs);
    letWaiterWait();
    list.Wake();
    ASSERT_TRUE(a.ended());
    ASSERT_TRUE(b.ended());
    EXPECT_FALSE(a.result.load());
    EXPECT_FALSE(b.result.load());
}

} // namespace
