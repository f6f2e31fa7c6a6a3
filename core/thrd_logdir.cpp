#include "core/thrd_logdir.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <map>

namespace {

// A daily log file: instance number, "_", year "_" month "_" day, ".log".
const QRegularExpression &dailyName()
{
    static const QRegularExpression re(QStringLiteral("^(\\d+)_(\\d{4})_(\\d{2})_(\\d{2})\\.log$"));
    return re;
}

bool removeFile(const QString &path)
{
    if (!QFileInfo::exists(path))
        return true; // already gone: no error
    if (QFile::remove(path))
        return true;
    QueueLog("delete log file failed: " + path, lvWarn);
    return false;
}

} // namespace

TLogDirThread::TLogDirThread(bool createSuspended, const TLogProperties &props, const QString &logFile,
                             const QStringList &files)
    : TThread(createSuspended), Props(props), LogFile(logFile), Files(files)
{
    SetStackSize(4 * 1024 * 1024);
}

TLogDirThread::~TLogDirThread()
{
    // Also when not freed with delete: the thread ends before the members go.
    EndAndWait();
}

QString TLogDirThread::ArchiveNameOf(const QString &logFileName)
{
    QString n = logFileName;
    n.replace(QStringLiteral(".log"), QStringLiteral(".zip"));
    return QStringLiteral("log_") + n;
}

void TLogDirThread::Execute()
{
    try {
        RunPass();
    } catch (...) {
        QueueLog(QStringLiteral("log directory maintenance general error"), lvError);
    }
}

void TLogDirThread::RunPass()
{
    const QFileInfo logInfo(LogFile);
    const QDir dir = logInfo.absoluteDir();
    const QString ownName = logInfo.fileName();

    // Several instances may share one directory: the daily files that another instance may
    // still be writing (those of the new file's day or later) are neither archived nor deleted.
    const QRegularExpressionMatch own = dailyName().match(ownName);
    auto inUseElsewhere = [&](const QString &name) {
        if (!own.hasMatch())
            return false;
        const QRegularExpressionMatch m = dailyName().match(name);
        if (!m.hasMatch() || m.captured(1).toLongLong() == own.captured(1).toLongLong())
            return false;
        const QString date = m.captured(2) + m.captured(3) + m.captured(4);
        const QString ownDate = own.captured(2) + own.captured(3) + own.captured(4);
        return date >= ownDate;
    };

    // 1, 2: candidates in age order, oldest first.
    std::map<QString, QString> keys; // hex seconds + path -> path
    std::map<QString, qint64> times;
    const QStringList names = dir.entryList(QDir::Files | QDir::Hidden, QDir::Name);
    for (const QString &name : names) {
        if (!MatchesFileMask(name, QStringLiteral("*.log;log_*.zip")) || inUseElsewhere(name))
            continue;
        const QString path = dir.filePath(name);
        if (Accept && !Accept(path))
            continue;
        const QDateTime mt = QFileInfo(path).lastModified();
        if (!mt.isValid())
            continue;
        const qint64 secs = mt.toSecsSinceEpoch();
        if (secs == 0)
            continue;
        const QString key = QStringLiteral("%1").arg(quint64(secs), 16, 16, QLatin1Char('0')).toUpper() + path;
        keys[key] = path;
        times[key] = secs;
    }

    // 3: count limit.
    if (Props.NoOfFiles > 0)
        while (qint64(keys.size()) > Props.NoOfFiles && !Terminated()) {
            auto it = keys.begin();
            removeFile(it->second);
            keys.erase(it);
        }

    // 4: age limit, oldest first; the first file that is young enough ends the step.
    if (Props.OldestFile > 0) {
        const qint64 now = (Now ? Now() : QDateTime::currentDateTime()).toSecsSinceEpoch();
        while (!keys.empty() && !Terminated()) {
            auto it = keys.begin();
            const qint64 age = now - times[it->first];
            if (age < 0 || age / 86400 <= Props.OldestFile)
                break;
            removeFile(it->second);
            keys.erase(it);
        }
    }

    // 5: archives.
    if (!Props.ZipArchive)
        return;
    QStringList todo;
    for (const QString &f : Files) {
        const QFileInfo fi(QFileInfo(f).isAbsolute() ? f : dir.filePath(f));
        const QString name = fi.fileName();
        // The file being written now is never packed, nor one another instance writes.
        if (name.isEmpty() || name == ownName || inUseElsewhere(name) || !fi.isFile() ||
            (Accept && !Accept(fi.absoluteFilePath()))) {
            todo << QString();
            continue;
        }
        QString error;
        if (!ZipOneFile(fi.absoluteDir().filePath(ArchiveNameOf(name)), fi.absoluteFilePath(), &error)) {
            QueueLog("zip log file failed: " + error, lvError);
            todo << QString(); // the file stays
            continue;
        }
        todo << fi.absoluteFilePath();
    }
    for (const QString &path : todo)
        if (!path.isEmpty() && QFileInfo(path).isFile())
            removeFile(path);
}
