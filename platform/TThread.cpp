#include "platform/TThread.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>
#include <chrono>
#include <deque>
#include <pthread.h>
#include <thread>

namespace {

struct SyncRequest {
    std::function<void()> fn;
    bool done = false;
};

std::mutex g_syncMutex;
std::condition_variable g_syncCv;
std::deque<SyncRequest *> g_syncQueue;

} // namespace

bool TThreadControl::WaitFor(int ms)
{
    using namespace std::chrono;
    const auto deadline = steady_clock::now() + milliseconds(ms < 0 ? 0 : ms);
    const bool gui = TThread::IsGuiThread();
    std::unique_lock<std::mutex> lk(mtx);
    while (!finished.load()) {
        if (ms >= 0 && steady_clock::now() >= deadline)
            return false;
        if (gui) {
            // Serve the thread's Synchronize calls, or it could never finish.
            lk.unlock();
            TThread::CheckSynchronize();
            lk.lock();
            cv.wait_for(lk, milliseconds(5));
        } else if (ms < 0) {
            cv.wait(lk);
        } else {
            cv.wait_until(lk, deadline);
        }
    }
    return true;
}

TThread::TThread(bool createSuspended) : m_ctl(std::make_shared<TThreadControl>())
{
    Q_UNUSED(createSuspended);
}

TThread::~TThread()
{
    if (m_started && !m_freeOnTerminate.load()) {
        // A thread object freed by its owner: end and reap the thread first.
        m_ctl->Terminate();
        m_ctl->WaitFor(-1);
        pthread_join(static_cast<pthread_t>(m_handle), nullptr);
    }
}

bool TThread::Start()
{
    if (m_started)
        return true;
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    if (m_stackSize > 0)
        pthread_attr_setstacksize(&attr, std::max<size_t>(m_stackSize, PTHREAD_STACK_MIN));
    // A free-on-terminate thread can never be joined by anyone: let it detach.
    if (m_freeOnTerminate.load())
        pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    pthread_t h;
    m_started = true;
    const int rc = pthread_create(&h, &attr, &TThread::ThreadMain, this);
    pthread_attr_destroy(&attr);
    if (rc != 0) {
        m_started = false;
        return false;
    }
    m_handle = static_cast<unsigned long>(h);
    // From here on the object may be gone at any moment: only the control block is used.
    std::shared_ptr<TThreadControl> ctl = m_ctl;
    {
        std::lock_guard<std::mutex> lk(ctl->mtx);
        ctl->startGate = true;
    }
    ctl->cv.notify_all();
    return true;
}

void *TThread::ThreadMain(void *arg)
{
    auto *self = static_cast<TThread *>(arg);
    std::shared_ptr<TThreadControl> ctl = self->m_ctl;
    {
        std::unique_lock<std::mutex> lk(ctl->mtx);
        ctl->cv.wait(lk, [&] { return ctl->startGate; });
    }
    try {
        self->Execute();
    } catch (...) {
        // No exception leaves a thread.
    }
    try {
        if (self->OnTerminate)
            self->OnTerminate();
    } catch (...) {
    }
    const bool freeSelf = self->m_freeOnTerminate.load();
    if (freeSelf)
        delete self; // the destructor does not join a free-on-terminate thread
    {
        std::lock_guard<std::mutex> lk(ctl->mtx);
        ctl->finished.store(true);
    }
    ctl->cv.notify_all();
    return nullptr;
}

bool TThread::IsGuiThread()
{
    QCoreApplication *app = QCoreApplication::instance();
    return !app || QThread::currentThread() == app->thread();
}

void TThread::Sleep(int ms)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

void TThread::Synchronize(const std::function<void()> &fn)
{
    if (!fn)
        return;
    QCoreApplication *app = QCoreApplication::instance();
    if (!app || IsGuiThread()) {
        fn();
        return;
    }
    SyncRequest req;
    req.fn = fn;
    {
        std::lock_guard<std::mutex> lk(g_syncMutex);
        g_syncQueue.push_back(&req);
    }
    QMetaObject::invokeMethod(app, [] { TThread::CheckSynchronize(); }, Qt::QueuedConnection);
    std::unique_lock<std::mutex> lk(g_syncMutex);
    g_syncCv.wait(lk, [&] { return req.done; });
}

bool TThread::CheckSynchronize()
{
    bool ran = false;
    for (;;) {
        SyncRequest *req = nullptr;
        {
            std::lock_guard<std::mutex> lk(g_syncMutex);
            if (g_syncQueue.empty())
                break;
            req = g_syncQueue.front();
            g_syncQueue.pop_front();
        }
        try {
            req->fn();
        } catch (...) {
        }
        ran = true;
        {
            std::lock_guard<std::mutex> lk(g_syncMutex);
            req->done = true;
        }
        g_syncCv.notify_all();
    }
    return ran;
}
