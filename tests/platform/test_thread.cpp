#include "platform/TThread.h"
#include "platform/TThreadList.h"
#include "platform/winmsg.h"
#include "tests/common/testutil.h"

#include <QCoreApplication>
#include <QFile>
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
        void Execute() override
        {
            while (!Terminated())
                Sleep(2);
        }
    };
    auto *t = new Self;
    t->SetFreeOnTerminate(true);
    auto ctl = t->Control();
    ASSERT_TRUE(t->Start());
    ctl->Terminate();
    EXPECT_TRUE(ctl->WaitFor(10000));
    EXPECT_EQ(destroyed.load(), 1);
}

namespace {
// A thread whose Execute works on a member of its own subclass, and whose destructor marks the
// member dead and gives a still running Execute time to notice.
std::atomic<int> g_sawDeadMember{0};
struct MemberWorker : TThread {
    std::atomic<quint32> Alive{0xA11FE};
    std::vector<int> Data = std::vector<int>(64, 1);
    ~MemberWorker() override
    {
        Alive.store(0);
        TThread::Sleep(2);
    }
    void Execute() override
    {
        while (!Terminated()) {
            if (Alive.load() != 0xA11FE)
                ++g_sawDeadMember;
            volatile int sum = 0;
            for (int v : Data)
                sum = sum + v;
        }
    }
};

long vmSizeKiB()
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &l : f.readAll().split('\n'))
        if (l.startsWith("VmSize:"))
            return l.mid(7).trimmed().split(' ').first().toLong();
    return -1;
}
} // namespace

// Freed by the owner right after Start (and a while later): the thread has ended before any
// part of the subclass goes, through a base pointer, a unique_ptr and a stack object alike.
TEST(TThread, OwnerFreedAtOnceEndsBeforeTheSubclassGoes)
{
    g_sawDeadMember = 0;
    for (int i = 0; i < 200; ++i) {
        TThread *t = new MemberWorker;
        ASSERT_TRUE(t->Start());
        if (i % 4 == 1)
            TThread::Sleep(1);
        delete t;
    }
    for (int i = 0; i < 100; ++i) {
        auto t = std::make_unique<MemberWorker>();
        ASSERT_TRUE(t->Start());
    }
    EXPECT_EQ(g_sawDeadMember.load(), 0);

    std::atomic<int> ran{0};
    for (int i = 0; i < 200; ++i) {
        auto state = std::make_shared<std::vector<int>>(16, 1);
        {
            // The function (and what it holds) goes with the stack object.
            TFuncThread t([state, &ran](TFuncThread &self) {
                ++ran;
                while (!self.Terminated())
                    EXPECT_EQ(state->size(), 16u);
            });
            ASSERT_TRUE(t.Start());
        }
        EXPECT_EQ(state.use_count(), 1);
    }
    EXPECT_GT(ran.load(), 0);
}

// Made free-on-terminate after Start, the thread frees itself and leaves no stack behind;
// made so after it has ended, the object is freed at once.
TEST(TThread, FreeOnTerminateAfterStartDetachesTheThread)
{
    static std::atomic<int> destroyed{0};
    struct Big : TThread {
        std::atomic<bool> Go{false};
        Big() { SetStackSize(16 * 1024 * 1024); }
        ~Big() override { ++destroyed; }
        void Execute() override
        {
            while (!Go.load())
                Sleep(1);
            // touch the stack so it is really there
            volatile char buf[64 * 1024];
            buf[0] = 1;
            buf[sizeof buf - 1] = buf[0];
        }
    };
    destroyed = 0;
    const long before = vmSizeKiB();
    ASSERT_GT(before, 0);
    const int n = 60;
    for (int i = 0; i < n; ++i) {
        auto *t = new Big;
        ASSERT_TRUE(t->Start());
        auto ctl = t->Control();
        t->SetFreeOnTerminate(true);
        t->Go = true;
        ASSERT_TRUE(ctl->WaitFor(10000));
    }
    ASSERT_TRUE(zeltest::waitFor([&] { return destroyed.load() == n; }));
    // Joinable threads nobody joins keep their 16 MiB stacks: 960 MiB for all of them (the
    // rest of the growth is the allocator's per-thread arenas, 64 MiB each, reused).
    EXPECT_LT(vmSizeKiB() - before, 400 * 1024);

    auto *late = new Big;
    ASSERT_TRUE(late->Start());
    auto ctl = late->Control();
    late->Go = true;
    ASSERT_TRUE(ctl->WaitFor(10000));
    late->SetFreeOnTerminate(true);
    EXPECT_EQ(destroyed.load(), n + 1);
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

namespace {
// A window whose destructor serves events, as a destructor that waits for a thread does.
class DyingWindow : public QObject {
public:
    TWindowHandle WinHandle{this};
    std::vector<int> *Data = new std::vector<int>(4, 7);
    int ReachedWhileDying = 0;
    int ReachedAlive = 0;
    bool PostDuringDestructor = true;
    int *Report = nullptr;
    ~DyingWindow() override
    {
        WinHandle.Drop();
        delete Data;
        Data = nullptr;
        // Another thread posts while the destructor runs.
        const HWND gone = m_handleSeen;
        TFuncThread poster([&](TFuncThread &) { PostDuringDestructor = PostMessage(gone, 0xA512, 1, 1); });
        poster.Start();
        poster.WaitFor(-1);
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(this);
        if (Report) {
            Report[0] = ReachedWhileDying;
            Report[1] = PostDuringDestructor ? 1 : 0;
        }
    }
    void Remember() { m_handleSeen = WinHandle.Handle(); }
    bool event(QEvent *e) override
    {
        if (auto *m = AsWinMessage(e)) {
            if (!Data)
                ++ReachedWhileDying;
            else if (m->Msg == 0xA512)
                ++ReachedAlive;
            return true;
        }
        return QObject::event(e);
    }

private:
    HWND m_handleSeen = 0;
};
} // namespace

// Messages queued before the window's destruction and posts made while it runs never reach
// the half-destroyed window; the handle is dead from the destructor's first line on.
TEST(WinMsg, WindowDropsItsHandleFirstThingInItsDestructor)
{
    int report[2] = {-1, -1};
    auto *w = new DyingWindow;
    w->Report = report;
    w->Remember();
    const HWND h = w->WinHandle.Handle();
    ASSERT_NE(h, HWND(0));
    EXPECT_EQ(ObjectFromHandle(h), w);
    ASSERT_TRUE(PostMessage(h, 0xA512, 0, 0));
    QCoreApplication::sendPostedEvents(w);
    EXPECT_EQ(w->ReachedAlive, 1);
    // Queued, not yet handled, when the window goes.
    for (int i = 0; i < 5; ++i)
        ASSERT_TRUE(PostMessage(h, 0xA512, i, i));
    delete w;
    EXPECT_EQ(report[0], 0) << "messages reached the window while it was being destroyed";
    EXPECT_EQ(report[1], 0) << "a post during the destructor was accepted";
    EXPECT_EQ(ObjectFromHandle(h), nullptr);
    EXPECT_FALSE(SendMessage(h, 0xA512, 0, 0));
}
