/*
 * Switches the terminal between its saved mode and single-key mode, and writes output through a
 * buffer emptied by a second thread. The terminal state is global because signal handlers, the
 * exit hook and the terminate hook must reach it without an object. A stop signal sets a flag and
 * writes a byte to a pipe, which wakes whichever poll is waiting for keys. TConsoleWriter shares
 * its buffer under one mutex: Write appends and wakes the thread, which takes the whole buffer and
 * writes it with the mutex released.
 */
#include "sniffer/sniffconsole.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <exception>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <termios.h>
#include <unistd.h>

namespace {

termios g_saved{};
volatile std::sig_atomic_t g_haveSaved = 0;
volatile std::sig_atomic_t g_raw = 0;
volatile std::sig_atomic_t g_stop = 0;
int g_pipe[2] = {-1, -1};
bool g_stdinOpen = true;

// Does nothing unless a mode was saved and single-key mode is on, so the handlers, the hooks and
// the destructor can all call it in any order.
void restoreMode()
{
    if (g_haveSaved && g_raw) {
        // Keys typed in single-key mode are dropped; what comes after stays for the line.
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &g_saved);
        g_raw = 0;
    }
}

// Interrupted code may still be about to read errno, so it is put back at the end. The signal is
// blocked while its own handler runs, so the one raised here for a second request ends the program
// when the handler returns.
void onStopSignal(int sig)
{
    const int saved = errno;
    if (g_stop) {
        // A second request: out at once, the terminal as it was.
        restoreMode();
        signal(sig, SIG_DFL);
        raise(sig);
    }
    g_stop = 1;
    if (g_pipe[1] >= 0) {
        const char c = 1;
        (void)!write(g_pipe[1], &c, 1);
    }
    errno = saved;
}

void onCrashSignal(int sig)
{
    restoreMode();
    signal(sig, SIG_DFL);
    raise(sig);
}

void onTerminate()
{
    restoreMode();
    std::abort();
}

void install(int sig, void (*handler)(int))
{
    struct sigaction sa {};
    sa.sa_handler = handler;
    sigemptyset(&sa.sa_mask);
    // Interrupted reads and writes resume by themselves, but poll still fails with EINTR, so its
    // callers have to expect that.
    sa.sa_flags = SA_RESTART;
    sigaction(sig, &sa, nullptr);
}

} // namespace

TSniffConsole::TSniffConsole()
{
    // Non-blocking at both ends: a full pipe cannot hang the signal handler, and the read loop in
    // ReadKey ends once the pipe is empty.
    if (pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0)
        g_pipe[0] = g_pipe[1] = -1;
    if (isatty(STDIN_FILENO) && tcgetattr(STDIN_FILENO, &g_saved) == 0)
        g_haveSaved = 1;
    for (int sig : {SIGTERM, SIGHUP, SIGINT, SIGQUIT})
        install(sig, onStopSignal);
    for (int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT})
        install(sig, onCrashSignal);
    // With SIGPIPE ignored, writing to a closed pipe returns an error that the write loops handle,
    // instead of ending the program.
    signal(SIGPIPE, SIG_IGN);
    std::atexit(restoreMode);
    std::set_terminate(onTerminate);
}

TSniffConsole::~TSniffConsole()
{
    Restore();
}

bool TSniffConsole::IsTerminal()
{
    return g_haveSaved != 0;
}

bool TSniffConsole::StopRequested()
{
    return g_stop != 0;
}

void TSniffConsole::Raw(bool dropTyped)
{
    if (!g_haveSaved)
        return;
    termios t = g_saved;
    t.c_lflag &= ~tcflag_t(ICANON | ECHO | ISIG | IEXTEN);
    t.c_iflag &= ~tcflag_t(IXON);
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    // Set before the mode changes, so a signal arriving between the two lines still restores the
    // terminal.
    g_raw = 1;
    tcsetattr(STDIN_FILENO, dropTyped ? TCSAFLUSH : TCSANOW, &t);
}

void TSniffConsole::Restore()
{
    restoreMode();
}

// Returns the last byte read, except that byte 3 wins over whatever follows it: "a", 3, "b" gives
// 3, while "a", "b" gives "b". A stop request alone also returns -1, so the caller must check
// StopRequested. After the end of input the descriptor is passed as -1, which poll skips;
// otherwise poll would return at once each time.
int TSniffConsole::ReadKey(int ms)
{
    pollfd p[2] = {{g_stdinOpen ? STDIN_FILENO : -1, POLLIN, 0}, {g_pipe[0], POLLIN, 0}};
    if (poll(p, 2, ms) <= 0)
        return -1;
    if (p[1].revents & POLLIN) {
        char buf[16];
        while (read(g_pipe[0], buf, sizeof buf) > 0) {
        }
    }
    int key = -1;
    if (p[0].revents & (POLLIN | POLLHUP | POLLERR)) {
        unsigned char buf[64];
        const ssize_t n = read(STDIN_FILENO, buf, sizeof buf);
        if (n <= 0) {
            if (n == 0 || (errno != EINTR && errno != EAGAIN))
                g_stdinOpen = false; // its end: no more keys
            return -1;
        }
        for (ssize_t i = 0; i < n; ++i) {
            key = buf[i];
            if (key == 3)
                break;
        }
    }
    return key;
}

void TSniffConsole::WaitForAnyKey()
{
    if (!g_haveSaved) {
        Restore();
        return;
    }
    // Single-key mode for the one key (a key typed since the prompt counts); the mode of the
    // terminal back afterwards.
    Raw(false);
    while (!g_stop && g_stdinOpen) {
        pollfd p[2] = {{STDIN_FILENO, POLLIN, 0}, {g_pipe[0], POLLIN, 0}};
        if (poll(p, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        if (p[1].revents & POLLIN)
            break;
        if (p[0].revents & (POLLIN | POLLHUP | POLLERR)) {
            char buf[64];
            const ssize_t n = read(STDIN_FILENO, buf, sizeof buf);
            if (n < 0 && (errno == EINTR || errno == EAGAIN))
                continue;
            if (n <= 0)
                g_stdinOpen = false;
            break;
        }
    }
    Restore();
}

void ConsoleWrite(const QByteArray &text)
{
    qsizetype off = 0;
    while (off < text.size()) {
        const ssize_t n = write(STDOUT_FILENO, text.constData() + off, size_t(text.size() - off));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return; // standard output gone: nothing to be done
        off += n;
    }
}

// ---- TConsoleWriter --------------------------------------------------------------------------

TConsoleWriter::TConsoleWriter(int fd) : m_fd(fd)
{
    m_thread = std::thread([this] { run(); });
}

TConsoleWriter::~TConsoleWriter()
{
    Drain();
    {
        std::lock_guard<std::mutex> g(m_lock);
        m_stop = true;
    }
    m_wake.notify_all();
    m_thread.join();
}

void TConsoleWriter::Write(const QByteArray &text)
{
    if (text.isEmpty())
        return;
    {
        std::lock_guard<std::mutex> g(m_lock);
        if (m_failed)
            return;
        m_buf += text;
    }
    m_wake.notify_one();
}

bool TConsoleWriter::HasRoom(qsizetype more) const
{
    std::lock_guard<std::mutex> g(m_lock);
    // Bytes being written count as well as those waiting: with 200 KiB in the buffer and 50 KiB
    // under way, 6 KiB more still fit and 7 KiB do not. After a write failure nothing fits.
    return !m_failed && m_buf.size() + m_writing + more <= Bound;
}

qsizetype TConsoleWriter::Pending() const
{
    std::lock_guard<std::mutex> g(m_lock);
    return m_buf.size() + m_writing;
}

void TConsoleWriter::Drain()
{
    std::unique_lock<std::mutex> g(m_lock);
    m_drained.wait(g, [this] { return m_failed || (m_buf.isEmpty() && m_writing == 0); });
}

void TConsoleWriter::run()
{
    // The signals that end the program are taken by the main thread.
    sigset_t all;
    sigemptyset(&all);
    for (int sig : {SIGTERM, SIGHUP, SIGINT, SIGQUIT, SIGPIPE})
        sigaddset(&all, sig);
    pthread_sigmask(SIG_BLOCK, &all, nullptr);

    std::unique_lock<std::mutex> g(m_lock);
    for (;;) {
        // A stop request alone does not end the thread: text still in the buffer is written first.
        m_wake.wait(g, [this] { return m_stop || !m_buf.isEmpty(); });
        if (m_buf.isEmpty())
            return; // the end asked and nothing left
        QByteArray chunk;
        chunk.swap(m_buf);
        // Keeps the swapped-out bytes visible to HasRoom, Pending and Drain while the mutex is
        // released.
        m_writing = chunk.size();
        g.unlock();
        // A blocking write: a console that is not read holds up this thread only.
        qsizetype off = 0;
        bool failed = false;
        while (off < chunk.size()) {
            const ssize_t n = write(m_fd, chunk.constData() + off, size_t(chunk.size() - off));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                failed = true; // standard output gone: what follows is dropped
                break;
            }
            off += n;
        }
        g.lock();
        m_writing = 0;
        if (failed) {
            m_failed = true;
            m_buf.clear();
        }
        // Text added during the write leaves the buffer non-empty, so Drain sleeps on until a
        // later round. After a failure the buffer was just cleared, so waiters are always woken.
        if (m_buf.isEmpty())
            m_drained.notify_all();
    }
}
