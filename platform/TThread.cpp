#include "platform/TThread.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>
#include <chrono>
#include <deque>
#include <exception>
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
    if (m_started && !m_reaped && !m_freeOnTerminate.load() &&
        !pthread_equal(pthread_self(), static_cast<pthread_t>(m_handle))) {
        // Only a thread object destroyed without delete gets here running; its subclass part
        // is gone already, so at least the system thread is ended and reaped.
        qCritical("TThread: a running thread was destroyed without delete or EndAndWait()");
        EndAndWait();
    }
}

void TThread::operator delete(TThread *p, std::destroying_delete_t)
{
    // Runs before any destructor: the thread has ended when the subclass part goes.
    p->EndAndWait();
    void *whole = dynamic_cast<void *>(p);
    p->~TThread();
    ::operator delete(whole);
}

void *TThread::operator new(std::size_t size)
{
    return ::operator new(size);
}

void TThread::operator delete(void *p)
{
    ::operator delete(p);
}

void TThread::EndAndWait()
{
    if (!m_started || m_reaped)
        return;
    const pthread_t h = static_cast<pthread_t>(m_handle);
    if (pthread_equal(pthread_self(), h))
        return; // a thread cannot wait for itself
    bool detached = false;
    {
        std::lock_guard<std::mutex> lk(m_endMutex);
        if (m_freeOnTerminate.load())
            return; // it frees itself; the owner reaches it through Control() only
        detached = m_detached;
    }
    m_ctl->Terminate();
    m_ctl->WaitFor(-1);
    if (!detached)
        pthread_join(h, nullptr);
    m_reaped = true;
}

void TThread::SetFreeOnTerminate(bool v)
{
    bool freeNow = false;
    bool detached = false;
    {
        std::lock_guard<std::mutex> lk(m_endMutex);
        m_freeOnTerminate.store(v);
        // The thread has already decided to leave the object to its owner: free it here.
        freeNow = v && m_started && m_endChecked && !m_reaped;
        detached = m_detached;
    }
    if (!freeNow)
        return;
    m_ctl->WaitFor(-1);
    if (!detached)
        pthread_join(static_cast<pthread_t>(m_handle), nullptr);
    m_reaped = true;
    delete this;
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
    m_detached = m_freeOnTerminate.load();
    if (m_detached)
        pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    pthread_t h;
    m_started = true;
    const int rc = pthread_create(&h, &attr, &TThread::ThreadMain, this);
    pthread_attr_destroy(&attr);
    if (rc != 0) {
        m_started = false;
        m_detached = false;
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
    } catch (const std::exception &e) {
        qCritical("thread general error: %s", e.what());
    } catch (...) {
        qCritical("thread general error");
    }
    try {
        if (self->OnTerminate)
            self->OnTerminate();
    } catch (...) {
        qCritical("thread end general error");
    }
    bool freeSelf = false;
    {
        std::lock_guard<std::mutex> lk(self->m_endMutex);
        self->m_endChecked = true;
        freeSelf = self->m_freeOnTerminate.load();
        // Made free-on-terminate after Start: nobody will join it, so its stack goes with it.
        if (freeSelf && !self->m_detached) {
            pthread_detach(pthread_self());
            self->m_detached = true;
        }
    }
    // Not freeing: from here on the object belongs to its owner and is not touched again.
    if (freeSelf)
        delete self; // EndAndWait does nothing on the thread itself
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
    QMetaObject::invokeMethod(
        app, [] { TThread::CheckSynchronize(); }, Qt::QueuedConnection);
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
            qCritical("Synchronize general error");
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
