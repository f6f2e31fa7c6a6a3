#include "platform/TThread.h"
#include "platform/TThreadList.h"
#include "platform/winmsg.h"
#include "tests/common/testutil.h"

#include <QCoreApplication>
#include <QObject>
#include <QThread>
#include <atomic>
#include <gtest/gtest.h>

TEST(TThread, TerminateAndBoundedWait)
{
    std::atomic<int> passes{0};
    TFuncThread t([&](TFuncThread &self) {
        while (!self.Terminated()) {
            ++passes;
            TThread::Sleep(5);
        }
    });
    ASSERT_TRUE(t.Start());
    EXPECT_FALSE(t.WaitFor(50));
    t.Terminate();
    EXPECT_TRUE(t.WaitFor(10000));
    EXPECT_TRUE(t.Finished());
    EXPECT_GT(passes.load(), 0);
}

TEST(TThread, FreeOnTerminateIsNeverTouchedAfterwards)
{
    static std::atomic<int> destroyed{0};
    struct Self : TThread {
        ~Self() override { ++destroyed; }
        void Execute() override { while (!Terminated()) Sleep(2); }
    };
    auto *t = new Self;
    t->SetFreeOnTerminate(true);
    auto ctl = t->Control();
    ASSERT_TRUE(t->Start());
    ctl->Terminate();
    EXPECT_TRUE(ctl->WaitFor(10000));
    EXPECT_EQ(destroyed.load(), 1);
}

TEST(TThread, SynchronizeRunsOnGuiThreadWhileOwnerWaits)
{
    QThread *gui = QThread::currentThread();
    QThread *ranOn = nullptr;
    TFuncThread t([&](TFuncThread &) { TThread::Synchronize([&] { ranOn = QThread::currentThread(); }); });
    ASSERT_TRUE(t.Start());
    // The owner waits on the GUI thread; the wait must serve the Synchronize call.
    EXPECT_TRUE(t.WaitFor(10000));
    EXPECT_EQ(ranOn, gui);
}

TEST(TThreadList, GuardLocksAcrossThreads)
{
    TThreadList<int> list;
    std::vector<std::unique_ptr<TFuncThread>> threads;
    for (int i = 0; i < 4; ++i) {
        threads.push_back(std::make_unique<TFuncThread>([&](TFuncThread &) {
            for (int k = 0; k < 1000; ++k) {
                TThreadList<int>::Guard g(list);
                g->append(k);
            }
        }));
        threads.back()->Start();
    }
    for (auto &t : threads)
        t->WaitFor(-1);
    EXPECT_EQ(list.Count(), 4000);
}

TEST(TThreadList, FreeAllHandsOverEachItemOnceInOrderAndEmpties)
{
    TThreadList<int *> list;
    for (int i = 0; i < 5; ++i)
        list.Add(new int(i));
    std::vector<int> freed;
    list.FreeAll([&](int *p) {
        // The list is still locked by this thread: the recursive lock lets it look.
        EXPECT_EQ(list.Count(), 5);
        freed.push_back(*p);
        delete p;
    });
    EXPECT_EQ(freed, std::vector<int>({0, 1, 2, 3, 4}));
    EXPECT_EQ(list.Count(), 0);
    // An empty list hands over nothing.
    list.FreeAll([&](int *) { ADD_FAILURE() << "an empty list has no items"; });
}

namespace {
class Receiver : public QObject {
public:
    QList<std::tuple<quint32, WPARAM, LPARAM>> got;
    bool event(QEvent *e) override
    {
        if (auto *m = AsWinMessage(e)) {
            got.append({m->Msg, m->WParam, m->LParam});
            return true;
        }
        return QObject::event(e);
    }
};
} // namespace

TEST(WinMsg, PostFromThreadArrivesInOrderAndDeadHandleIsRefused)
{
    auto *r = new Receiver;
    HWND h = RegisterWindowHandle(r);
    EXPECT_EQ(RegisterWindowHandle(r), h);
    TFuncThread t([&](TFuncThread &) {
        for (int i = 0; i < 10; ++i)
            PostMessage(h, 0xA511, i, -i);
    });
    t.Start();
    t.WaitFor(-1);
    ASSERT_TRUE(zeltest::waitFor([&] { return r->got.size() == 10; }));
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(r->got[i], std::make_tuple(quint32(0xA511), WPARAM(i), LPARAM(-i)));
    delete r;
    EXPECT_FALSE(PostMessage(h, 0xA511, 1, 2));
    EXPECT_EQ(ObjectFromHandle(h), nullptr);
}
