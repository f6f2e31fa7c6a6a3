#include "sniffer/sniffconsole.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <exception>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

namespace {

termios g_saved{};
volatile std::sig_atomic_t g_haveSaved = 0;
volatile std::sig_atomic_t g_raw = 0;
volatile std::sig_atomic_t g_stop = 0;
int g_pipe[2] = {-1, -1};
bool g_stdinOpen = true;

void restoreMode()
{
    if (g_haveSaved && g_raw) {
        // Keys typed in single-key mode are dropped; what comes after stays for the line.
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &g_saved);
        g_raw = 0;
    }
}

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
    sa.sa_flags = SA_RESTART;
    sigaction(sig, &sa, nullptr);
}

} // namespace

TSniffConsole::TSniffConsole()
{
    if (pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0)
        g_pipe[0] = g_pipe[1] = -1;
    if (isatty(STDIN_FILENO) && tcgetattr(STDIN_FILENO, &g_saved) == 0)
        g_haveSaved = 1;
    for (int sig : {SIGTERM, SIGHUP, SIGINT, SIGQUIT})
        install(sig, onStopSignal);
    for (int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT})
        install(sig, onCrashSignal);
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

void TSniffConsole::Raw()
{
    if (!g_haveSaved)
        return;
    termios t = g_saved;
    t.c_lflag &= ~tcflag_t(ICANON | ECHO | ISIG | IEXTEN);
    t.c_iflag &= ~tcflag_t(IXON);
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    g_raw = 1;
    tcsetattr(STDIN_FILENO, TCSAFLUSH, &t);
}

void TSniffConsole::Restore()
{
    restoreMode();
}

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

void TSniffConsole::WaitForEnter()
{
    Restore();
    while (!g_stop && g_stdinOpen) {
        pollfd p[2] = {{STDIN_FILENO, POLLIN, 0}, {g_pipe[0], POLLIN, 0}};
        if (poll(p, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        if (p[1].revents & POLLIN)
            return;
        if (p[0].revents & (POLLIN | POLLHUP | POLLERR)) {
            char buf[256];
            const ssize_t n = read(STDIN_FILENO, buf, sizeof buf);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                g_stdinOpen = false;
                return;
            }
            for (ssize_t i = 0; i < n; ++i)
                if (buf[i] == '\n' || buf[i] == '\r')
                    return;
        }
    }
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
