// The sniffer's terminal: single-key mode while it captures, and the terminal's own mode back
// on every way out.
//
// TSniffConsole::Raw() switches a terminal on standard input to single key presses without
// echo and without signal keys, so Ctrl-C arrives as the key 3. The saved mode is restored by
// Restore(), by the destructor, at exit, on std::terminate and from the handlers of the
// signals that end a program (SIGTERM, SIGHUP, SIGINT, SIGQUIT, and the crash signals, which
// then take their default course). SIGTERM, SIGHUP and SIGINT are first taken as a request
// to stop (StopRequested), which ends the console loop as Ctrl-C does; a second one ends the
// program at once.
//
// Standard input that is not a terminal is read as keys as well (a pipe carrying byte 3 stops
// the sniffer; its end is ignored). Everything here belongs to the main thread, except the
// signal handlers, which only restore the mode, set a flag and write one byte to a pipe.
//
// TConsoleWriter writes standard output on a thread of its own, so a console that is not read
// (a paused terminal, a slow remote session, a pipe into a pager) never holds up the thread
// that hands it text. Text that must be seen (headers, messages, the end) is always taken;
// packet lines are taken only while less than Bound bytes wait, and the caller counts and
// reports the rest. The writer owns its buffer and thread; Drain waits until all taken text
// is written (or standard output is gone).
#pragma once

#include <QByteArray>
#include <condition_variable>
#include <mutex>
#include <thread>

class TSniffConsole {
public:
    TSniffConsole();
    ~TSniffConsole();
    TSniffConsole(const TSniffConsole &) = delete;
    TSniffConsole &operator=(const TSniffConsole &) = delete;

    // Single-key mode (only when standard input is a terminal); dropTyped drops the keys typed
    // before.
    void Raw(bool dropTyped = true);
    // The saved mode back (safe to call more than once).
    static void Restore();

    // Waits up to ms for a key or a stop request and reads the keys waiting (-1: none).
    int ReadKey(int ms);
    // "press any key": on a terminal waits for one key (or a stop request); standard input
    // that is not a terminal has nobody to press one, so it returns at once.
    void WaitForAnyKey();

    static bool StopRequested();
    static bool IsTerminal();
};

// Writes text to standard output in full (no buffering).
void ConsoleWrite(const QByteArray &text);

class TConsoleWriter {
public:
    // Bytes that may wait before packet lines are refused.
    static constexpr qsizetype Bound = 256 * 1024;

    // fd: the descriptor written (standard output in the program).
    explicit TConsoleWriter(int fd = 1);
    // Writes what waits (as Drain) and ends the thread.
    ~TConsoleWriter();
    TConsoleWriter(const TConsoleWriter &) = delete;
    TConsoleWriter &operator=(const TConsoleWriter &) = delete;

    // Text that must be seen: always taken.
    void Write(const QByteArray &text);
    // Whether `more` bytes of packet lines fit below Bound now.
    bool HasRoom(qsizetype more) const;
    // Waits until every byte taken is written or the descriptor fails.
    void Drain();
    // Bytes taken and not yet written.
    qsizetype Pending() const;

private:
    void run();

    int m_fd;
    mutable std::mutex m_lock;
    std::condition_variable m_wake;    // text waits or the end is asked
    std::condition_variable m_drained; // the buffer is written
    QByteArray m_buf;
    qsizetype m_writing = 0; // bytes in the write under way
    bool m_stop = false;
    bool m_failed = false;
    std::thread m_thread;
};
