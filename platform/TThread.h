// Worker threads in the style the suite was designed on: a thread runs Execute() until it
// sees Terminated(), can be waited for with a bound, can free itself when it ends, and can
// run a call on the GUI thread with Synchronize().
//
// Freeing: `delete` of a thread its owner frees (not free-on-terminate) requests the end,
// waits for it and reaps the system thread before any destructor runs, so no subclass part
// is ever destroyed under a running Execute (TThread's own operator delete does it; nothing
// is asked of subclass authors). A thread object that is not freed with delete (on the
// stack, as a plain member) is ended by EndAndWait() first thing in its most derived
// destructor, as TFuncThread does. A free-on-terminate thread is detached and frees itself.
#pragma once

#include <QtGlobal>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <new>

// State that outlives a free-on-terminate thread object: owners keep this to request the end
// and to wait for it without ever touching a thread object that may already be freed.
class TThreadControl {
public:
    void Terminate() { terminated.store(true); }
    bool Terminated() const { return terminated.load(); }
    bool Finished() const { return finished.load(); }
    // Waits until the thread has ended, at most ms milliseconds (-1: no bound).
    // On the GUI thread pending Synchronize() calls are served while waiting.
    bool WaitFor(int ms = -1);

    std::atomic<bool> terminated{false};
    std::atomic<bool> finished{false};
    // Opened by Start() once it no longer touches the thread object, so a quick
    // free-on-terminate thread cannot free itself under Start().
    bool startGate = false;
    std::mutex mtx;
    std::condition_variable cv;
};

class TThread {
public:
    explicit TThread(bool createSuspended = true);
    virtual ~TThread();
    // delete: ends and reaps the thread (EndAndWait), then destroys and frees the object.
    static void operator delete(TThread *p, std::destroying_delete_t);
    // The allocation that matches it (the global one), and the release a new-expression uses
    // when a constructor throws.
    static void *operator new(std::size_t size);
    static void operator delete(void *p);
    TThread(const TThread &) = delete;
    TThread &operator=(const TThread &) = delete;

    // Starts the thread (once). Returns false when the system refused the thread.
    bool Start();
    void Terminate() { m_ctl->Terminate(); }
    bool Terminated() const { return m_ctl->Terminated(); }
    bool Finished() const { return m_ctl->Finished(); }
    bool Started() const { return m_started; }
    // Waits until Execute has returned; ms = -1 waits without bound. Never call this on a
    // free-on-terminate thread: keep Control() and wait on that.
    bool WaitFor(int ms = -1) { return m_ctl->WaitFor(ms); }
    std::shared_ptr<TThreadControl> Control() const { return m_ctl; }

    // When set before the thread ends, the object deletes itself after Execute and OnTerminate
    // (a thread already running is detached then). Set after the thread has ended, the object
    // is freed at once.
    void SetFreeOnTerminate(bool v);
    bool FreeOnTerminate() const { return m_freeOnTerminate.load(); }
    // Stack size of the thread in bytes, set before Start (default 256 KiB; 0 = system default).
    void SetStackSize(size_t bytes) { m_stackSize = bytes; }
    // Kept for the designs that set it; Linux threads of one process share one priority here.
    void SetPriority(int p) { m_priority = p; }
    int Priority() const { return m_priority; }

    // Called on the thread after Execute returns (before the object may free itself).
    std::function<void()> OnTerminate;

    // Runs fn on the GUI thread and waits until it has run. Runs it directly when called on the
    // GUI thread or when no application object exists.
    static void Synchronize(const std::function<void()> &fn);
    // Serves the Synchronize calls waiting for the GUI thread; returns true when it ran one.
    static bool CheckSynchronize();
    static bool IsGuiThread();
    static void Sleep(int ms);

protected:
    virtual void Execute() = 0;
    // Requests the end, waits for it without bound and reaps the system thread; nothing for a
    // thread not started, already reaped, free-on-terminate, or when called on the thread
    // itself. A subclass object that is destroyed without delete calls it first thing in its
    // destructor.
    void EndAndWait();

private:
    static void *ThreadMain(void *arg);
    std::shared_ptr<TThreadControl> m_ctl;
    std::atomic<bool> m_freeOnTerminate{false};
    // Guards the hand-over of the object at the thread's end (m_endChecked, m_detached).
    std::mutex m_endMutex;
    bool m_endChecked = false; // the thread has decided whether it frees the object
    bool m_detached = false;   // nobody may join the system thread any more
    bool m_reaped = false;     // joined (or detached and ended)
    bool m_started = false;
    size_t m_stackSize = 256 * 1024;
    int m_priority = 0;
    unsigned long m_handle = 0;
};

// A thread that runs a given function; handy for one-shot jobs and tests.
class TFuncThread : public TThread {
public:
    explicit TFuncThread(std::function<void(TFuncThread &)> fn) : TThread(true), m_fn(std::move(fn)) {}
    // Also on the stack: ends the thread before the function goes.
    ~TFuncThread() override { EndAndWait(); }

protected:
    void Execute() override
    {
        if (m_fn)
            m_fn(*this);
    }

private:
    std::function<void(TFuncThread &)> m_fn;
};
