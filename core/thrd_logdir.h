// Log directory maintenance: one pass over the directory of a new daily log file, run in the
// background each time the log window starts a new daily file. The oldest log files and
// archives beyond the count limit are deleted, files older than the age limit are deleted,
// and with archiving on each older daily file is packed into a zip archive of its own
// ("log_" + its name with ".zip" for ".log") and removed.
//
// The archive routines of this unit are those of platform/Archive.h.
#pragma once

#include "core/datadefs_log.h"
#include "platform/Archive.h"
#include "platform/TThread.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <functional>

class TLogDirThread : public TThread {
public:
    // Copies the three arguments. Files: the "*.log" files (paths, or names in the directory
    // of logFile) that were in the log directory just before logFile was created.
    TLogDirThread(bool createSuspended, const TLogProperties &props, const QString &logFile, const QStringList &files);
    ~TLogDirThread() override;

    // The archive of a daily file: "log_" + its name with every ".log" replaced by ".zip".
    static QString ArchiveNameOf(const QString &logFileName);

    TLogProperties Props;
    QString LogFile;
    QStringList Files;
    // The current time for the age limit; replaceable before the thread starts (tests).
    std::function<QDateTime()> Now;
    // When set, the pass counts, deletes and packs only the files it accepts (full path), so
    // a program that shares its log directory with others touches only files of its own.
    std::function<bool(const QString &path)> Accept;

    // The pass itself, run by Execute (callable directly).
    void RunPass();

protected:
    void Execute() override;
};
