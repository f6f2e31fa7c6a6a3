// The daily log file of a program instance, without any window: every line goes to
// "<dir><prefix>_<yyyy>_<mm>_<dd>.log" of its own date (CR LF line ends, written unbuffered, so
// readers see the lines as soon as they are written). When a line creates a new daily file, the
// "*.log" files that were in the directory just before are kept for one log-directory upkeep pass
// (core/thrd_logdir.h), started by StartUpkeep. The disk guard (CheckDiskSpace) pauses file
// logging while less than 2 x 1014 MiB are free and writes its marker once.
//
// Threads: the owner's thread decides everything (which file a line belongs to, opening it, the
// disk guard, the signals FileOpened and NewDailyFile); the unit's writer thread only turns the
// entries handed to it (QueueEntry, WriteQueued) into file lines and writes them, many lines per
// write, in the order they were handed over; a drain's slice reaches it in one locked step and
// wakes it once (BeginSlice, EndSlice), not once per entry. The direct writes (WriteLine, WriteEntry) and Close
// first wait for the writer (Flush), so every line keeps its place. FileError may come from the
// writer thread (queued to receivers on other threads). What the writer holds is bounded by
// WriterBacklogMax: the queue drains take no more while it is full, so the rest waits in the log
// queue under its own bounds (which drop traffic lines only, and tell how many by a line of their
// own that the drains write like any other).
//
// The log window owns one and runs it from its own timers; the headless host and the console
// sniffer run it from the unit's own timers (SetQueueTimer, StartTimers). Other threads only
// queue log entries (core/datadefs_log.h). The upkeep runs are owned by the unit: freed when
// finished, at the next start, and waited for when it goes; the writer thread writes everything
// handed to it and ends when the unit goes.
#pragma once

#include "core/datadefs_log.h"

#include <QDate>
#include <QDateTime>
#include <QFile>
#include <QObject>
#include <QString>
#include <QStringList>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class QTimer;
class TLogDirThread;

class TDailyLogFile : public QObject {
    Q_OBJECT
public:
    explicit TDailyLogFile(QObject *parent = nullptr);
    ~TDailyLogFile() override;

    // Where the files go: logDir (a final "/" is added) and the prefix of the file names (the
    // instance number). Nothing is opened before the first line. Without Open the unit follows the
    // log settings: LogProps.LogPath, else DefaultLogDir, with the prefix of SetInstanceNo.
    void Open(const QString &logDir, const QString &namePrefix);
    void Open(const QString &logDir, qint32 instanceNo);
    // The prefix of the file names, the directory still following the log settings.
    void SetInstanceNo(qint32 n);
    // The directory written now (with a final "/"); empty when there is none.
    QString LogDir() const;
    // The daily file of a day; empty without a directory.
    QString FileNameFor(const QDate &day) const;

    // Each line of an entry (line form of core/datadefs_log.h) into the file of the entry's own
    // date, at once; an entry without a time is stamped with Now() first.
    void WriteEntry(const TLogListEntry &entry);
    // One file line as it stands (line end included) into the daily file of day, at once. A day
    // before the newest one written whose file is gone (archived by the upkeep) goes to the
    // newest day's file instead of making the old file again. False when the line was not stored.
    bool WriteLine(const QString &fileLine, const QDate &day);
    // The same for file lines already in UTF-8 (several lines at once, line ends included).
    bool WriteBytes(const QByteArray &fileLines, const QDate &day);
    // Hands an entry to the writer thread: its file (of the entry's own date; an entry without a
    // time is stamped with Now() first) is chosen and opened here and now, the writer formats and
    // writes its lines after everything handed over before. False when the entry is not stored
    // (no file could be opened, or the disk guard pauses file logging).
    bool QueueEntry(const TLogListEntry &entry);
    // The same with the first line's prefix (time stamp, blank, level tag) already made by the
    // caller; entry.Time must be valid.
    bool QueueEntry(const TLogListEntry &entry, const QString &firstPrefix);
    // Hands every queued log entry (core/datadefs_log.h) to the writer, oldest first, waiting
    // for room while the writer's backlog is full.
    void WriteQueued();
    // Between these two, entries handed over (QueueEntry) are collected on the owner's thread
    // without the writer's lock; the end hands all of them to the writer in one locked step and
    // wakes it once (a drain's slice). A direct write, Flush or Close within the slice hands the
    // collected entries over first, so every line keeps its place. Owner's thread; they do not
    // nest.
    void BeginSlice();
    void EndSlice();
    // Waits until the writer has written everything handed to it.
    void Flush();
    // Bytes of text handed to the writer and not yet written (two per character, as the log
    // queue counts them), those collected by an open slice among them. Owner's thread.
    qsizetype PendingBytes() const;
    // The most the writer holds before the queue drains wait or leave entries in the log queue.
    static constexpr qsizetype WriterBacklogMax = qsizetype(32) * 1024 * 1024;
    // Closes the open file after the writer is done with it (the next line opens it again).
    void Close();

    // One disk-guard check (only while the log directory exists): measured on DiskProbeDir().
    void CheckDiskSpace();
    // The directory whose disk the guard measures: the one set, else (following the log
    // settings) DefaultLogDir, else the log directory.
    void SetDiskProbeDir(const QString &dir) { m_probeDir = dir; }
    QString DiskProbeDir() const;

    // One upkeep pass over the directory of the newest daily file with a copy of LogProps and
    // the files found when it was created. Finished runs are freed; one still running is kept
    // until it ends. False (logged) when the pass could not start.
    bool StartUpkeep();

    // The unit's own timers, for owners without a log window: the disk guard every second and
    // one upkeep pass upkeepDelayMs after a new daily file was created.
    void StartTimers(int upkeepDelayMs = 500);
    void StopTimers();
    // Drains the log queue every interval ms into the file when enabled; a tick hands over only
    // what fits into the writer's backlog and leaves the rest for the next one.
    void SetQueueTimer(bool enabled, quint32 interval);

    // Owner-only files (core/ownerfile.h: directories 0700, files 0600, never reached through a
    // link) for logs that hold captured traffic; off by default.
    void SetOwnerOnly(bool on) { m_ownerOnly = on; }
    // Whether FileError texts are also printed on standard error (on by default).
    void SetErrorsToStderr(bool on) { m_errorsToStderr = on; }

    QString LogFileName() const { return m_fileName; } // the file open now (or last tried)
    bool IsOpen() const { return m_stream != nullptr; }
    bool FileLogging() const { return m_fileLogging; }        // cleared by the disk guard
    QStringList NewFiles() const { return m_newFiles; }       // older "*.log" files of the newest file
    TLogDirThread *LogDirThread() const { return m_lastRun; } // the last upkeep run

    // The clock of entries without a time and the free space of a disk in bytes (-1 unknown);
    // replaceable (tests).
    std::function<QDateTime()> Now;
    std::function<qint64(const QString &)> FreeSpace;

    // The disk guard's marker, written without time stamp and line end.
    static const QString DiskFullText;

signals:
    // A daily file was opened (for the status line).
    void FileOpened(const QString &fileName);
    // A new daily file was created: its upkeep pass is due.
    void NewDailyFile(const QString &fileName);
    // A file could not be opened or written (reported once until a line is stored again; also
    // printed on standard error).
    void FileError(const QString &text);

private:
    // One piece of work of the writer: an entry's text with its first prefix, or raw bytes.
    struct TWriteItem {
        std::shared_ptr<QFile> File;
        QString Prefix;
        TLogListEntry Entry;
        QByteArray Raw;
        bool IsRaw = false;
        qsizetype Bytes = 0;
    };
    bool openFile(const QString &fileName);
    // Makes the file of day the open one (day changes, the late-line rule, opening); false when
    // there is none. day may be moved to the newest day.
    bool selectFile(QDate &day);
    void dropFile();
    void reportError(const QString &text);
    void clearError();
    QDateTime now() const;
    void enqueue(TWriteItem item);
    // Under m_writerMutex: starts the writer thread when it is not running.
    void startWriterLocked();
    // Under m_writerMutex: moves the items collected by the open slice to the writer's.
    void handOverSliceLocked();
    void writerLoop();
    void writeBatch(std::vector<TWriteItem> &batch, QByteArray &buf);
    void stopWriter();
    void drainQueueTick();
    // Hands the next slice of the log queue to the writer; false when the queue was empty.
    bool queueLogSlice();

    bool m_followSettings = true;
    bool m_ownerOnly = false;
    bool m_errorsToStderr = true;
    QString m_dir;
    QString m_prefix = QStringLiteral("0");
    // FileNameFor's last answer and what it was made of.
    mutable QString m_nameCache, m_nameDir, m_namePrefix;
    mutable QDate m_nameDay;
    QString m_probeDir;
    QString m_fileName;
    std::shared_ptr<QFile> m_stream;
    QDate m_newestDay;
    bool m_fileLogging = true;
    QStringList m_newFiles;
    QString m_reportedError;
    TLogDirThread *m_lastRun = nullptr;
    std::vector<std::unique_ptr<TLogDirThread>> m_runs;
    QTimer *m_diskTimer = nullptr;
    QTimer *m_upkeepTimer = nullptr;
    QTimer *m_queueTimer = nullptr;

    // The writer: its items, oldest first, and their bytes, under m_writerMutex.
    mutable std::mutex m_writerMutex;
    std::condition_variable m_writerWake;
    std::condition_variable m_writerIdle;
    // The writer's items and those of an open slice are vectors that trade buffers with the
    // writer's batch, so their room is kept and the threads free no memory of each other's.
    std::vector<TWriteItem> m_items;
    qsizetype m_pendingBytes = 0;
    bool m_writerBusy = false;
    bool m_writerStop = false;
    bool m_inSlice = false; // BeginSlice .. EndSlice (owner's thread)
    // The items of the open slice and their bytes, not yet the writer's (owner's thread only).
    std::vector<TWriteItem> m_sliceItems;
    qsizetype m_sliceBytes = 0;
    std::thread m_writer;
    std::mutex m_errorMutex;
};
