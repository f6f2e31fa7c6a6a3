/*
 * Writes the sniffer's daily log files. Threads put entries into the shared queue; a timer takes
 * them out, WriteEntry formats them into m_pending, and Flush hands the collected bytes to the
 * daily file in one piece. A second timer watches the free disk space, and while DiskOk is false
 * new lines are dropped. When the daily file reports a new file, a third timer starts the upkeep
 * pass over the older ones in a thread of its own. The timers need the event loop of the thread
 * that created the logger.
 */
#include "sniffer/cl_log.h"

#include "core/thrd_logdir.h"
#include "sniffer/datadefs_sniff.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <cstdio>
#include <exception>
#include <utility>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace {

const QByteArray DiskFullText = QByteArrayLiteral("Disk full : lower than 2GB free\r\n");

// An unknown level gets no tag, which leaves two spaces between the time stamp and the text.
QString levelTag(qint32 level)
{
    switch (level) {
    case lvSys: return QStringLiteral("[sys]");
    case lvError: return QStringLiteral("[err]");
    case lvWarn: return QStringLiteral("[wrn]");
    case lvInfo: return QStringLiteral("[inf]");
    case lvDebug: return QStringLiteral("[dbg]");
    default: return QString();
    }
}

// f_bavail counts the blocks an ordinary user may still use, in units of f_frsize: 1000000 blocks
// of 4096 bytes are 4096000000 bytes. The answer is -1 when the path cannot be queried.
qint64 statFree(const QString &path)
{
    struct statvfs s {};
    if (statvfs(QFile::encodeName(path).constData(), &s) != 0)
        return -1;
    return qint64(s.f_bavail) * qint64(s.f_frsize);
}

} // namespace

TLogger::TLogger(qint32 instance, const QString &logPath, bool queueTimerOn, TSniffLogQueue &queue)
    : Instance(instance), m_queue(queue), m_file(std::make_unique<TDailyLogFile>())
{
    m_file->SetOwnerOnly(true);
    // Failures are told through OnError (the console), once until a line is stored again.
    m_file->SetErrorsToStderr(false);
    QObject::connect(m_file.get(), &TDailyLogFile::FileError, [this](const QString &text) { tell(text); });
    QObject::connect(m_file.get(), &TDailyLogFile::NewDailyFile, [this](const QString &) {
        // The upkeep pass gets the sniffer's own daily files only.
        const QDir dir(QFileInfo(m_file->LogFileName()).absolutePath());
        // The list is rebuilt for each new daily file. The pass itself starts a second later from
        // the timer, outside the write that raised this signal.
        Files.clear();
        for (const QString &f : m_file->NewFiles())
            if (IsOwnLogFile(dir.filePath(f)))
                Files << dir.filePath(f);
        LogDirTimer.start();
    });
    Props = TLogProperties();
    Props.LogPath = logPath;
    if (!Props.LogPath.isEmpty() && !Props.LogPath.endsWith(QLatin1Char('/')))
        Props.LogPath += QLatin1Char('/');
    Props.LogLevel = lvInfo;
    Props.DiskSize = 1000;
    Props.NoOfFiles = 500;
    Props.OldestFile = 500;
    Props.ZipArchive = true;
    Props.DateTime = true;
    Props.ShowLog = false;
    Props.FilterAct = false;
    Props.EntryLen = 0;
    Props.EntryHex = false;
    Props.EntryStr = false;
    Props.EntryColor = false;
    Props.NoOfEntries = 0;
    // A replaceable function, so the disk check can be given other numbers than those of the real
    // disk.
    FreeSpace = statFree;

    DiskTimer.setInterval(1000);
    QObject::connect(&DiskTimer, &QTimer::timeout, [this] { DiskTimerTimer(); });
    DiskTimer.start();
    LogDirTimer.setInterval(1000);
    LogDirTimer.setSingleShot(true);
    QObject::connect(&LogDirTimer, &QTimer::timeout, [this] { LogDirTimerTimer(); });
    QueueTimer.setInterval(1000);
    QObject::connect(&QueueTimer, &QTimer::timeout, [this] { QueueTimerTimer(); });
    if (queueTimerOn)
        QueueTimer.start();
}

// The order matters: the timers stop first so that no new pass starts, then the queue is written,
// then the upkeep thread is waited for before it is deleted, and the file is closed after the last
// write.
TLogger::~TLogger()
{
    DiskTimer.stop();
    LogDirTimer.stop();
    QueueTimer.stop();
    // What the threads queued until now still reaches the file.
    QueueTimerTimer();
    Flush();
    if (DirThread) {
        DirThread->WaitFor(-1);
        delete DirThread;
        DirThread = nullptr;
    }
    m_file->Close();
    m_queue.FreeAllEntries();
}

// With the timer off, queued entries wait until QueueTimerTimer is called directly or the logger
// is destroyed.
void TLogger::SetQueueTimer(bool enabled, int interval)
{
    if (enabled) {
        QueueTimer.setInterval(interval);
        QueueTimer.start();
    } else {
        QueueTimer.stop();
    }
}

// Decides which files the upkeep may touch. The pattern is anchored at both ends, so a name such
// as "0_YYYY_MM_DD.log.bak" does not match even with digits for the date.
bool TLogger::IsOwnLogFile(const QString &path)
{
    static const QRegularExpression re(
        QStringLiteral("^(\\d+_\\d{4}_\\d{2}_\\d{2}\\.log|log_\\d+_\\d{4}_\\d{2}_\\d{2}\\.zip)$"));
    if (!re.match(QFileInfo(path).fileName()).hasMatch())
        return false;
    // lstat looks at the entry itself, so a symbolic link with a fitting name is seen as a link
    // and refused.
    struct stat st {};
    if (lstat(QFile::encodeName(path).constData(), &st) != 0)
        return false;
    // Only a regular file of the effective user with a single name passes; a second hard link
    // would mean that the same content is also in use elsewhere.
    return S_ISREG(st.st_mode) && st.st_uid == geteuid() && st.st_nlink == 1;
}

// Only the last kind is remembered: "entry" twice in a row is told once, but "entry", "upkeep",
// "entry" is told three times.
void TLogger::error(const QString &kind, const QString &text)
{
    // Told once until the next success.
    if (m_lastError == kind)
        return;
    m_lastError = kind;
    tell(text);
}

void TLogger::tell(const QString &text)
{
    if (OnError)
        OnError(text);
    else
        std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData());
}

QDateTime TLogger::now() const
{
    return Now ? Now() : QDateTime::currentDateTime();
}

// Asked for each line, so the date is worked out only when the time leaves the cached day, also
// backwards when the clock is set back. The end is the next local midnight and not the start plus
// 24 hours, since a day with a clock change has 23 or 25.
QDate TLogger::today()
{
    if (Now)
        return Now().date();
    const qint64 ms = QDateTime::currentMSecsSinceEpoch();
    if (!m_day.isValid() || ms < m_dayStartMs || ms >= m_dayEndMs) {
        m_day = QDateTime::fromMSecsSinceEpoch(ms).date();
        m_dayStartMs = QDateTime(m_day, QTime(0, 0)).toMSecsSinceEpoch();
        m_dayEndMs = QDateTime(m_day.addDays(1), QTime(0, 0)).toMSecsSinceEpoch();
    }
    return m_day;
}

// Has to be asked before anything is added to m_pending. The flush comes before m_pendingDay
// changes, because Flush writes under that day: lines collected before midnight still go into the
// old day's file.
bool TLogger::ready(const QDate &day)
{
    if (!DiskOk)
        return false;
    if (day != m_pendingDay) {
        // A new day starts a new file.
        Flush();
        m_pendingDay = day;
    }
    return true;
}

// A timeMs of 0 means now. The stamp shows the entry's own time, but the file is chosen by today's
// date, so an entry queued just before midnight may stand in the new day's file.
void TLogger::WriteEntry(const QString &text, qint32 level, bool flag, bool withPrefix, qint64 timeMs)
{
    Q_UNUSED(flag);
    if (text.isEmpty())
        return;
    const QStringList lines = SplitLogText(text);
    const QList<QString> one = lines.isEmpty() ? QList<QString>{QString()} : lines;
    QString stamp;
    if (withPrefix) {
        const QDateTime t = timeMs != 0 ? QDateTime::fromMSecsSinceEpoch(timeMs) : now();
        stamp = t.toString(Props.DateTime ? QStringLiteral("dd.MM.yyyy hh:mm:ss,zzz") : QStringLiteral("hh:mm:ss,zzz"));
    }
    const QDate day = today();
    for (qsizetype i = 0; i < one.size(); ++i) {
        if (!ready(day))
            continue;
        QString line;
        // Only the first line carries stamp and level; the following ones are indented by six
        // spaces, so "a\nb" at lvInfo gives "<stamp> [inf] a" and "      b".
        if (withPrefix)
            line = (i == 0 ? stamp + QLatin1Char(' ') + levelTag(level) : QStringLiteral("     ")) + QLatin1Char(' ') +
                   one.at(i);
        else
            line = one.at(i);
        m_pending += line.toUtf8();
        m_pending += "\r\n";
    }
}

// Bytes without a line break are taken over unchanged. Others go through WriteEntry without a
// prefix, so that each part ends in its own CR LF.
void TLogger::WriteLine(const QByteArray &line)
{
    if (line.contains('\r') || line.contains('\n')) {
        WriteEntry(QString::fromUtf8(line), lvSys, false, false);
        return;
    }
    if (!ready(today()))
        return;
    m_pending += line;
    m_pending += "\r\n";
}

void TLogger::writeBytes(const QByteArray &bytes, const QDate &day)
{
    // The file is opened at the first write and again when Props.LogPath has changed, so a new
    // path takes effect with the next flush.
    if (m_filePath != Props.LogPath) {
        m_filePath = Props.LogPath;
        m_file->Open(m_filePath, QString::number(Instance));
    }
    // The file unit tells a failure once and tries again with the next lines.
    m_file->WriteBytes(bytes, day);
    FileName = m_file->IsOpen() ? m_file->LogFileName() : QString();
}

void TLogger::Flush()
{
    if (m_pending.isEmpty())
        return;
    // m_pending is emptied before the write, so a Flush called from a signal during the write
    // finds nothing to write twice. The lines are not put back if the write fails.
    const QByteArray lines = std::exchange(m_pending, QByteArray());
    writeBytes(lines, m_pendingDay);
}

void TLogger::QueueTimerTimer()
{
    QList<PLogListEntry> taken;
    {
        // The guard is held only while the pointers are taken over. Formatting and writing happen
        // after it is released, so threads adding entries do not wait for the disk.
        TSniffLogQueue::Guard q(m_queue);
        taken = *q;
        q->clear();
    }
    for (PLogListEntry e : taken) {
        try {
            WriteEntry(e->Text, e->Level, e->Flag, true, e->Time.isValid() ? e->Time.toMSecsSinceEpoch() : 0);
        } catch (const std::exception &) {
            error(QStringLiteral("entry"), QStringLiteral("write log entry general error"));
        }
        // The entries belong to this method once they are out of the queue. Exceptions are caught
        // per entry, so a failing one is freed as well and the rest still get written.
        FreeLogListEntry(e);
    }
    // Messages of the shared units (the log-directory upkeep).
    for (const TLogListEntry &e : TakeLogEntries()) {
        try {
            WriteEntry(e.Text, e.Level, e.Flag, true, e.Time.isValid() ? e.Time.toMSecsSinceEpoch() : 0);
        } catch (const std::exception &) {
            error(QStringLiteral("entry"), QStringLiteral("write log entry general error"));
        }
    }
    Flush();
}

// Only one pass runs at a time; a finished thread object is deleted here, when the next pass is
// due.
void TLogger::LogDirTimerTimer()
{
    LogDirTimer.stop();
    if (DirThread) {
        if (!DirThread->Finished()) {
            // The last pass is still busy: the next one follows when it has ended.
            LogDirTimer.start();
            return;
        }
        delete DirThread;
        DirThread = nullptr;
    }
    DirThread = new TLogDirThread(true, Props, FileName, Files);
    // The thread gets the same check as the list above, so it can test a file again at the moment
    // it handles it.
    DirThread->Accept = IsOwnLogFile;
    DirThread->SetPriority(-1);
    if (!DirThread->Start()) {
        error(QStringLiteral("upkeep"), QStringLiteral("start log directory maintenance failed"));
        delete DirThread;
        DirThread = nullptr;
    }
}

// An unknown state (no directory, a failed query) leaves DiskOk as it was, so a short failure does
// not stop the logging.
void TLogger::DiskTimerTimer()
{
    if (Props.LogPath.isEmpty() || !QFileInfo(Props.LogPath).isDir())
        return;
    const qint64 free = FreeSpace ? FreeSpace(Props.LogPath) : -1;
    if (free < 0)
        return;
    const qint64 mib = free / (1024 * 1024);
    if (mib / 1014 < 2) {
        if (DiskOk) {
            // The pending lines go out first, so the notice stands after them. It is written
            // directly and only into a file already open, and just once, when DiskOk changes from
            // true to false.
            Flush();
            if (m_file->IsOpen())
                writeBytes(DiskFullText, today());
        }
        DiskOk = false;
    } else {
        DiskOk = true;
    }
}
