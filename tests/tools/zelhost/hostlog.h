// The daily log of zelhost: "--log" writes every line zelhost prints into the daily log file of
// instance 1 under the home directory (~/Karvento/ZelServer/Log_1/1_<yyyy>_<mm>_<dd>.log unless
// the log INI ~/Karvento/ZelServer/log_1.ini names another directory), as the server program
// does, through the non-visual daily log file (core/logfile.h) and no window at all. "--gui"
// writes the same file through the program's log window and shows it, so a user can watch a bare
// server log its traffic; without --tcp/--udp it listens on TCP port 50001, the server's default
// for instance 1.
#pragma once

#include <QCoreApplication>
#include <QString>
#include <QStringList>
#include <atomic>
#include <memory>

struct THostLogOptions {
    bool Log = false; // --log (or --gui): log window and daily file
    bool Gui = false; // --gui: the window is shown
};

// Takes --log and --gui out of args (the others stay for the host's own parsers).
QString TakeLogOptions(QStringList *args, THostLogOptions *opts);

// The application object: a QApplication when the log window is shown (--gui), else a
// QCoreApplication.
std::unique_ptr<QCoreApplication> CreateHostApplication(int &argc, char **argv);

// Set while the log window runs: every printed line is also queued for it.
extern std::atomic<bool> HostLogQueueing;

class TDailyLogFile;
class TLog_Form;

class THostLog {
public:
    explicit THostLog(const THostLogOptions &opts);
    ~THostLog();
    // Sets the instance's log paths and log settings, creates the daily log file (or the log
    // window with --gui) and starts its drain timer.
    bool Start(qint32 instance);
    // Writes the lines still queued and the closing line, then frees the file or window.
    void Stop();

private:
    THostLogOptions m_opts;
    std::unique_ptr<TLog_Form> m_form;
    std::unique_ptr<TDailyLogFile> m_file;
};
