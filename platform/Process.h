// Starting other programs: always with an argument list, never through a shell, so an argument
// reaches the program exactly as given (blanks, ";", "$", quotes and all).
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QtGlobal>

struct TProcessOptions {
    // Working directory of the new process (empty: the caller's).
    QString WorkDir;
    // Refuse a program path that is not absolute (no PATH search).
    bool RequireAbsolute = false;
    // Extra environment entries "NAME=value" added to (or replacing in) the caller's environment.
    QStringList Environment;
};

// Starts program detached (it outlives the caller). True when it started; pid (when given)
// receives its process id. On failure error (when given) holds the reason.
bool StartProcessDetached(const QString &program, const QStringList &args,
                          const TProcessOptions &options = TProcessOptions(), qint64 *pid = nullptr,
                          QString *error = nullptr);
// Short form with a working directory.
bool StartProcessDetached(const QString &program, const QStringList &args, const QString &workDir,
                          qint64 *pid = nullptr, QString *error = nullptr);

struct TProcessResult {
    bool Started = false;   // the program could be started
    bool Finished = false;  // it ended within the bound (false: it was killed at the bound)
    bool Crashed = false;   // it ended by a signal
    int ExitCode = -1;      // its exit code when Finished and not Crashed, else -1
    QByteArray Output;      // everything it wrote to stdout
    QByteArray ErrorOutput; // everything it wrote to stderr
    QString ErrorText;      // why it failed to start or did not finish; empty on success
    bool Ok() const { return Started && Finished && !Crashed && ExitCode == 0; }
};

// Runs program, feeds it input on stdin (then closes stdin), waits at most boundMs
// (-1: no bound) and collects its output. A program still running at the bound is killed.
// Works on any thread, with or without an event loop.
TProcessResult RunProcess(const QString &program, const QStringList &args, int boundMs,
                          const TProcessOptions &options = TProcessOptions(), const QByteArray &input = QByteArray());
