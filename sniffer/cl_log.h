// The sniffer's logger: one file per day "<instance>_<yyyy>_<mm>_<dd>.log" in the log
// directory, lines ending in CR LF.
//
// Two kinds of input: console lines the program writes through WriteEntry (no prefix), and
// the entries of the log queue it was handed (capture and sender messages) and of the core's
// log queue (the upkeep thread), which QueueTimer drains with a time stamp and level tag. The
// lines of one console pass are collected and written together by Flush(), which the console
// loop calls after every pass, so the file is never more than one pass behind.
//
// DiskTimer watches the free space of the log directory's disk; below 2028 MiB it writes
// "Disk full : lower than 2GB free" once and pauses the log until the space is back.
// Creating a new daily file starts the log-directory upkeep one second later; the upkeep
// touches only the sniffer's own daily files and their archives.
//
// Everything here runs on the main thread: the timers fire when the console loop processes
// pending events. The files are the suite's daily log files (core/logfile.h, each line into the
// file of its own date) in their owner-only form (no links followed).
#pragma once

#include "core/datadefs_log.h"
#include "core/logfile.h"
#include "core/ownerfile.h"
#include "sniffer/datadefs_sniff.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <functional>
#include <memory>

class TLogDirThread;

class TLogger {
public:
    // queue belongs to the caller and outlives the logger.
    TLogger(qint32 instance, const QString &logPath, bool queueTimerOn, TSniffLogQueue &queue);
    // Writes what is pending, stops the timers, waits for an upkeep pass, closes the file and
    // drops the entries still queued.
    ~TLogger();
    TLogger(const TLogger &) = delete;
    TLogger &operator=(const TLogger &) = delete;

    void SetQueueTimer(bool enabled, int interval);

    // Splits text into lines; with withPrefix the first line gets the time stamp (timeMs, or
    // now for 0) and the level tag, further lines five blanks; every line ends with CR LF.
    // The lines go to the file of the current day with the next Flush().
    void WriteEntry(const QString &text, qint32 level, bool flag, bool withPrefix, qint64 timeMs = 0);
    // One line without prefix (the console's lines); the same as WriteEntry without prefix for
    // a text without line breaks, made for the console loop's rate.
    void WriteLine(const QByteArray &line);
    // Writes the collected lines.
    void Flush();

    // The timer handlers.
    void QueueTimerTimer();
    void DiskTimerTimer();
    void LogDirTimerTimer();

    // The sniffer's own daily files and their archives ("<n>_<y>_<m>_<d>.log",
    // "log_<n>_<y>_<m>_<d>.zip"), regular files of this user with one link.
    static bool IsOwnLogFile(const QString &path);

    QTimer DiskTimer;
    QTimer LogDirTimer;
    QTimer QueueTimer;
    QStringList Files; // own daily files found when the current file was created
    QString FileName;  // the file now open
    qint32 Instance;
    bool DiskOk = true;
    TLogDirThread *DirThread = nullptr;
    TLogProperties Props;

    // Free bytes of the log directory's file system (replaceable by tests); -1 unknown.
    std::function<qint64(const QString &)> FreeSpace;
    // The current time (tests set it; empty: the system clock).
    std::function<QDateTime()> Now;
    // Where failures are told (once per kind until the next success); stderr when empty.
    std::function<void(const QString &)> OnError;

private:
    QDateTime now() const;
    // The date of now; cached for the day when Now is the system clock.
    QDate today();
    // Starts collecting lines of day (what was collected for another day is written first);
    // false while the disk guard pauses the log.
    bool ready(const QDate &day);
    void writeBytes(const QByteArray &bytes, const QDate &day);
    // Tells text unless the kind told last is the same.
    void error(const QString &kind, const QString &text);
    // Tells text through OnError, or on stderr without one.
    void tell(const QString &text);

    TSniffLogQueue &m_queue;
    std::unique_ptr<TDailyLogFile> m_file;
    QString m_filePath;   // the log path m_file was opened with
    QByteArray m_pending; // lines of m_pendingDay not yet written
    QDate m_pendingDay;
    QString m_lastError;
    QDate m_day;
    qint64 m_dayStartMs = 0;
    qint64 m_dayEndMs = 0;
};
