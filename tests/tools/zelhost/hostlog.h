// The output of zelhost: every line it prints is an entry of the program's log queue
// (core/datadefs_log.h), put there by the server session, the automatic responses and the host
// itself (HostLine). THostLog drains the queue on the GUI thread and prints each entry to
// standard output, one flushed line each; a traffic entry is printed as the server program's
// line without the text part: "<client>rcvd: [<len>] <hex>" (the hex text as far as a log line
// keeps it, LogProps.EntryLen characters and a cut mark; none with --nohex).
//
// "--log" also writes every printed line into the daily log file of instance 1 under the home
// directory (~/Karvento/ZelServer/Log_1/1_<yyyy>_<mm>_<dd>.log unless the log INI
// ~/Karvento/ZelServer/log_1.ini names another directory), as the server program does, through
// the non-visual daily log file (core/logfile.h) and no window at all. "--gui" writes the same
// file through the program's log window and shows it, so a user can watch a bare server log
// its traffic; without --tcp/--udp it listens on TCP port 50001, the server's default for
// instance 1.
//
// The queue drops its oldest entries when it is full; the host's receive path waits while the
// queue is nearly full (HostWaitForLogRoom), so no line of a flood is lost.
#pragma once

#include <QCoreApplication>
#include <QString>
#include <QStringList>
#include <memory>

class QTimer;

struct THostLogOptions {
    bool Log = false; // --log (or --gui): log window and daily file
    bool Gui = false; // --gui: the window is shown
};

// Takes --log and --gui out of args (the others stay for the host's own parsers).
QString TakeLogOptions(QStringList *args, THostLogOptions *opts);

// The application object: a QApplication when the log window is shown (--gui), else a
// QCoreApplication.
std::unique_ptr<QCoreApplication> CreateHostApplication(int &argc, char **argv);

// A line of the host's own (any thread): queued as every other log entry.
void HostLine(const QString &line);
// Prints (and logs) every queued entry now; GUI thread. Nothing happens before THostLog::Start
// or after THostLog::Stop.
void HostDrainLog();
// Waits while the log queue is nearly full (a receive thread, so the printer keeps up).
void HostWaitForLogRoom();

class TDailyLogFile;
class TLog_Form;

class THostLog {
public:
    explicit THostLog(const THostLogOptions &opts);
    ~THostLog();
    // Sets the log settings (with --log: the instance's log paths and log INI) and starts the
    // printer; with --log it creates the daily log file (or the log window with --gui).
    bool Start(qint32 instance);
    // Prints the lines still queued, writes the closing line, then frees the file or window.
    void Stop();
    // One pass of the printer: every queued entry printed and logged.
    void Drain();

private:
    THostLogOptions m_opts;
    bool m_running = false;
    std::unique_ptr<QTimer> m_timer;
    std::unique_ptr<TLog_Form> m_form;
    std::unique_ptr<TDailyLogFile> m_file;
};
