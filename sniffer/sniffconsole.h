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
#pragma once

#include <QByteArray>

class TSniffConsole {
public:
    TSniffConsole();
    ~TSniffConsole();
    TSniffConsole(const TSniffConsole &) = delete;
    TSniffConsole &operator=(const TSniffConsole &) = delete;

    // Single-key mode (only when standard input is a terminal).
    void Raw();
    // The saved mode back (safe to call more than once).
    static void Restore();

    // Waits up to ms for a key or a stop request and reads the keys waiting (-1: none).
    int ReadKey(int ms);
    // Waits for a line from standard input (Enter), its end, or a stop request.
    void WaitForEnter();

    static bool StopRequested();
    static bool IsTerminal();
};

// Writes text to standard output in full (no buffering).
void ConsoleWrite(const QByteArray &text);
