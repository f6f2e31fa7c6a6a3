/*
 * Starts other programs through QProcess, either detached or with a wait for their end and output.
 * Both ways first pass through prepare(), which checks the program and sets arguments, directory
 * and environment, so a refused request starts nothing. RunProcess() measures starting, feeding
 * input and waiting against one shared deadline and kills the child when it runs out.
 */
#include "platform/Process.h"

#include <QDeadlineTimer>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>

namespace {

bool prepare(QProcess &p, const QString &program, const QStringList &args, const TProcessOptions &options,
             QString &error)
{
    if (program.isEmpty()) {
        error = QStringLiteral("no program given");
        return false;
    }
    if (options.RequireAbsolute && !QFileInfo(program).isAbsolute()) {
        error = QStringLiteral("%1: program path is not absolute").arg(program);
        return false;
    }
    p.setProgram(program);
    p.setArguments(args);
    if (!options.WorkDir.isEmpty())
        p.setWorkingDirectory(options.WorkDir);
    // The entries are laid over this process's own environment, not used in place of it. "A=b=c"
    // sets A to "b=c"; an entry without "=" or without a name is skipped.
    if (!options.Environment.isEmpty()) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const QString &e : options.Environment) {
            const qsizetype eq = e.indexOf(QLatin1Char('='));
            if (eq <= 0)
                continue;
            env.insert(e.left(eq), e.mid(eq + 1));
        }
        p.setProcessEnvironment(env);
    }
    return true;
}

} // namespace

bool StartProcessDetached(const QString &program, const QStringList &args, const TProcessOptions &options, qint64 *pid,
                          QString *error)
{
    QProcess p;
    QString err;
    if (!prepare(p, program, args, options, err)) {
        if (error)
            *error = err;
        return false;
    }
    // Detached children get no stdin of ours and inherit nothing that could block us.
    p.setStandardInputFile(QProcess::nullDevice());
    // The caller's pid is written only after a successful start and keeps its old value on
    // failure.
    qint64 childPid = 0;
    if (!p.startDetached(&childPid)) {
        if (error)
            *error = QStringLiteral("%1: %2").arg(program, p.errorString());
        return false;
    }
    if (pid)
        *pid = childPid;
    if (error)
        error->clear();
    return true;
}

bool StartProcessDetached(const QString &program, const QStringList &args, const QString &workDir, qint64 *pid,
                          QString *error)
{
    TProcessOptions o;
    o.WorkDir = workDir;
    return StartProcessDetached(program, args, o, pid, error);
}

TProcessResult RunProcess(const QString &program, const QStringList &args, int boundMs, const TProcessOptions &options,
                          const QByteArray &input)
{
    TProcessResult res;
    QProcess p;
    if (!prepare(p, program, args, options, res.ErrorText))
        return res;
    QDeadlineTimer deadline(boundMs < 0 ? QDeadlineTimer(QDeadlineTimer::Forever) : QDeadlineTimer(boundMs));
    // Gives the rest of the bound in ms: -1 without a bound, 0 once it is used up.
    auto left = [&]() -> int {
        if (deadline.isForever())
            return -1;
        return static_cast<int>(qMax<qint64>(0, deadline.remainingTime()));
    };
    p.start(QIODevice::ReadWrite);
    // Even without a bound the start may take no more than 30 seconds.
    if (!p.waitForStarted(deadline.isForever() ? 30000 : qMax(1, left()))) {
        res.ErrorText = QStringLiteral("%1: %2").arg(program, p.errorString());
        p.kill();
        p.waitForFinished(5000);
        return res;
    }
    res.Started = true;
    if (!input.isEmpty()) {
        p.write(input);
        // Waits in slices of at most a second, so a child that ends without reading its input is
        // noticed and does not hold the loop.
        while (p.bytesToWrite() > 0 && p.state() == QProcess::Running) {
            const int ms = left();
            if (ms == 0)
                break;
            p.waitForBytesWritten(ms < 0 ? 1000 : qMin(ms, 1000));
        }
    }
    // Done without input too: a child that reads to the end of its input would otherwise wait
    // forever.
    p.closeWriteChannel();
    bool finished = false;
    for (;;) {
        const int ms = left();
        if (p.waitForFinished(ms < 0 ? 1000 : qMax(1, ms))) {
            finished = true;
            break;
        }
        // waitForFinished() also returns false when the child had already ended, for example while
        // input was written, so the state decides here.
        if (p.state() == QProcess::NotRunning) {
            finished = true;
            break;
        }
        if (ms >= 0 && left() == 0)
            break;
    }
    if (!finished) {
        // The wait after the kill comes on top of boundMs, so the call can last up to five seconds
        // longer.
        p.kill();
        p.waitForFinished(5000);
        res.ErrorText = QStringLiteral("%1: still running after %2 ms, killed").arg(program).arg(boundMs);
    } else {
        res.Finished = true;
        res.Crashed = p.exitStatus() == QProcess::CrashExit;
        // After a signal there is no valid exit code, so -1 stands in. A nonzero code from a
        // normal end sets no ErrorText.
        res.ExitCode = res.Crashed ? -1 : p.exitCode();
        if (res.Crashed)
            res.ErrorText = QStringLiteral("%1: ended by a signal").arg(program);
    }
    // Read after a kill as well, so the caller gets what the child wrote until then.
    res.Output = p.readAllStandardOutput();
    res.ErrorOutput = p.readAllStandardError();
    return res;
}
