#include "core/datadefs_log.h"

#include "core/trafficlog.h"
#include "platform/IniFile.h"

#include <QDir>
#include <QFileInfo>
#include <algorithm>
#include <atomic>

TLogProperties LogProps;
QString MirvolaExe;
QString LogIniFile;
QString LogFilterFile;
QString DefaultLogDir;

TThreadList<PLogListEntry> LogQueue;

namespace {
// Bytes of text in LogQueue; changed only under the queue's lock.
qsizetype QueuedBytes = 0;
// The number of queued entries, set under the lock at every change and read without it, so
// that producers that wait for room do not contend for the lock with the drain.
std::atomic<qsizetype> QueuedCount{0};

// Under the lock: takes the head entry out and keeps the byte count.
PLogListEntry takeHead(QList<PLogListEntry> &list)
{
    PLogListEntry e = list.takeFirst();
    QueuedBytes = list.isEmpty() ? 0 : std::max<qsizetype>(QueuedBytes - LogEntryBytes(*e), 0);
    QueuedCount.store(list.size(), std::memory_order_relaxed);
    return e;
}

// Entries that nobody drained are freed when the program ends (before the queue itself goes).
struct TLogQueueCleanup {
    ~TLogQueueCleanup() { ClearLogQueue(); }
} LogQueueCleanup;
} // namespace

void QueueLog(const QString &text, TLogLevel level, bool flag, const QDateTime &time)
{
    if (text.isEmpty())
        return;
    if (static_cast<unsigned>(level) > static_cast<unsigned>(LogProps.LogLevel))
        return;
    QueueLogEntry(TLogListEntry{text, level, flag, time});
}

void QueueLogEntry(TLogListEntry &&e)
{
    if (e.Text.isEmpty() && !e.IsTraffic())
        return;
    if (static_cast<unsigned>(e.Level) > static_cast<unsigned>(LogProps.LogLevel))
        return;
    PLogListEntry entry = nullptr;
    try {
        entry = new TLogListEntry(std::move(e));
        const qsizetype bytes = LogEntryBytes(*entry);
        QList<PLogListEntry> dropped;
        {
            TThreadList<PLogListEntry>::Guard list(LogQueue);
            // Trim from the head, oldest first, then append.
            while (list->size() > LogQueueCap || (!list->isEmpty() && QueuedBytes + bytes > LogQueueByteCap)) {
                dropped.append(list->first());
                takeHead(*list);
            }
            list->append(entry);
            QueuedBytes += bytes;
            QueuedCount.store(list->size(), std::memory_order_relaxed);
        }
        // Large texts are released after the lock, so other producers do not wait for it.
        for (PLogListEntry e : std::as_const(dropped))
            delete e;
    } catch (...) {
        // Out of memory: the entry is lost, the caller goes on (the guard has unlocked).
        delete entry;
    }
}

QList<TLogListEntry> TakeLogEntries()
{
    QList<PLogListEntry> taken;
    {
        TThreadList<PLogListEntry>::Guard list(LogQueue);
        taken.swap(*list);
        QueuedBytes = 0;
        QueuedCount.store(0, std::memory_order_relaxed);
    }
    QList<TLogListEntry> out;
    out.reserve(taken.size());
    for (PLogListEntry e : taken) {
        if (e->IsTraffic()) {
            e->Text = LogEntryText(*e);
            e->Data.clear();
            e->DataHex = e->DataText = false;
        }
        out.append(std::move(*e));
        delete e;
    }
    return out;
}

QString LogEntryText(const TLogListEntry &entry)
{
    if (!entry.IsTraffic())
        return entry.Text;
    QString s;
    s.reserve(entry.Text.size() + 2 + (entry.DataHex ? entry.Data.size() * 2 : 0) +
              (entry.DataText ? entry.Data.size() : 0));
    s += entry.Text;
    AppendTrafficData(s, entry);
    return s;
}

QList<TLogListEntry> TakeLogEntries(qsizetype maxEntries, qsizetype maxBytes)
{
    QList<PLogListEntry> taken;
    {
        TThreadList<PLogListEntry>::Guard list(LogQueue);
        qsizetype bytes = 0;
        while (!list->isEmpty() && taken.size() < maxEntries) {
            const qsizetype b = LogEntryBytes(*list->first());
            if (!taken.isEmpty() && bytes + b > maxBytes)
                break;
            bytes += b;
            taken.append(list->first());
            takeHead(*list);
        }
    }
    QList<TLogListEntry> out;
    out.reserve(taken.size());
    for (PLogListEntry e : taken) {
        out.append(std::move(*e));
        delete e;
    }
    return out;
}

qsizetype LogQueueCount()
{
    return QueuedCount.load(std::memory_order_relaxed);
}

qsizetype LogQueueBytes()
{
    TThreadList<PLogListEntry>::Guard list(LogQueue);
    return QueuedBytes;
}

void FreeLogListEntry(PLogListEntry entry)
{
    delete entry;
}

void ClearLogQueue()
{
    TThreadList<PLogListEntry>::Guard list(LogQueue);
    LogQueue.FreeAll(FreeLogListEntry);
    QueuedBytes = 0;
    QueuedCount.store(0, std::memory_order_relaxed);
}

QString LogLevelTag(TLogLevel level)
{
    switch (level) {
    case lvSys: return QStringLiteral("[sys]");
    case lvError: return QStringLiteral("[err]");
    case lvWarn: return QStringLiteral("[wrn]");
    case lvInfo: return QStringLiteral("[inf]");
    case lvDebug: return QStringLiteral("[dbg]");
    }
    return QStringLiteral("[%1]").arg(int(level));
}

void FormatLogTime(QString &s, const QDateTime &time)
{
    const QDateTime t = time.isValid() ? time : QDateTime::currentDateTime();
    // Fixed forms "dd.MM.yyyy HH:mm:ss,zzz" and "HH:mm:ss,zzz", written digit by digit (the
    // locale's formatter costs more than the rest of a log line).
    const QDate d = t.date();
    const QTime c = t.time();
    char buf[32];
    char *p = buf;
    auto two = [&p](int v) {
        *p++ = char('0' + v / 10 % 10);
        *p++ = char('0' + v % 10);
    };
    if (LogProps.DateTime) {
        two(d.day());
        *p++ = '.';
        two(d.month());
        *p++ = '.';
        const int y = d.year();
        if (y < 0 || y > 9999) {
            s = t.toString(QStringLiteral("dd.MM.yyyy HH:mm:ss,zzz"));
            return;
        }
        two(y / 100);
        two(y % 100);
        *p++ = ' ';
    }
    two(c.hour());
    *p++ = ':';
    two(c.minute());
    *p++ = ':';
    two(c.second());
    *p++ = ',';
    const int ms = c.msec();
    *p++ = char('0' + ms / 100);
    two(ms % 100);
    s = QString::fromLatin1(buf, p - buf);
}

QString FormatLogTime(const QDateTime &time)
{
    QString s;
    FormatLogTime(s, time);
    return s;
}

QStringList SplitLogText(const QString &text)
{
    QStringList lines;
    qsizetype start = 0;
    const qsizetype n = text.size();
    qsizetype i = 0;
    while (i < n) {
        const QChar c = text[i];
        if (c == QLatin1Char('\r') || c == QLatin1Char('\n')) {
            lines.append(text.mid(start, i - start));
            if (c == QLatin1Char('\r') && i + 1 < n && text[i + 1] == QLatin1Char('\n'))
                ++i;
            start = ++i;
        } else {
            ++i;
        }
    }
    if (start < n)
        lines.append(text.mid(start));
    return lines;
}

QList<TLogLine> FormatLogLines(const TLogListEntry &entry)
{
    QList<TLogLine> out;
    const QStringList lines = SplitLogText(LogEntryText(entry));
    out.reserve(lines.size());
    const QString cont(5, QLatin1Char(' '));
    for (qsizetype i = 0; i < lines.size(); ++i) {
        TLogLine l;
        l.Prefix = i == 0 ? FormatLogTime(entry.Time) + QLatin1Char(' ') + LogLevelTag(entry.Level) : cont;
        l.Text = lines[i];
        out.append(l);
    }
    return out;
}

QString FormatLogFileText(const TLogListEntry &entry)
{
    QString out;
    for (const TLogLine &l : FormatLogLines(entry))
        out += l.FileLine();
    return out;
}

// ---- log settings ------------------------------------------------------------------------------

namespace {

const QString kSection = QStringLiteral("General");

} // namespace

QString LogPathWithSlash(const QString &path)
{
    if (!path.isEmpty() && !path.endsWith(QLatin1Char('/')))
        return path + QLatin1Char('/');
    return path;
}

bool IsExistingLogDir(const QString &path)
{
    return !path.isEmpty() && QFileInfo(path).isDir();
}

TLogProperties ReadLogIni(const QString &fileName, bool *ok)
{
    TLogProperties p;
    TIniFile ini(fileName);
    if (ok)
        *ok = !ini.ReadFailed();
    if (ini.ReadFailed())
        QueueLog(QStringLiteral("read log settings failed: ") + ini.LastError(), lvError);
    p.LogPath = LogPathWithSlash(ini.ReadString(kSection, QStringLiteral("LogPath"), QString()));
    // A level outside the enumeration keeps the default, so a damaged value can neither let
    // every debug line through nor hide the errors.
    const qint32 level = ini.ReadInteger(kSection, QStringLiteral("LogLevel"), 3);
    p.LogLevel = level >= lvSys && level <= lvDebug ? static_cast<TLogLevel>(level) : lvInfo;
    p.DiskSize = ini.ReadInteger(kSection, QStringLiteral("DiskSize"), 1000);
    p.NoOfFiles = ini.ReadInteger(kSection, QStringLiteral("NoOfFiles"), 500);
    p.OldestFile = ini.ReadInteger(kSection, QStringLiteral("OldestFile"), 500);
    p.ShowLog = ini.ReadBool(kSection, QStringLiteral("ShowLog"), false);
    p.FilterAct = ini.ReadBool(kSection, QStringLiteral("FilterAct"), false);
    p.ZipArchive = ini.ReadBool(kSection, QStringLiteral("ZipArchive"), false);
    p.EntryLen = ini.ReadInteger(kSection, QStringLiteral("EntryLen"), 1000);
    p.EntryHex = ini.ReadBool(kSection, QStringLiteral("EntryHex"), true);
    p.EntryStr = ini.ReadBool(kSection, QStringLiteral("EntryStr"), true);
    p.DateTime = ini.ReadBool(kSection, QStringLiteral("DateTime"), false);
    p.EntryColor = ini.ReadBool(kSection, QStringLiteral("EntryColor"), false);
    p.NoOfEntries = ini.ReadInteger(kSection, QStringLiteral("NoOfEntries"), 5000);
    p.MirvolaPath = LogPathWithSlash(ini.ReadString(kSection, QStringLiteral("MirvolaPath"), QString()));
    // The numbers are held to the ranges the settings frame edits, so what is shown is what is
    // used and saved (a stored NoOfEntries of 0 would keep the list empty for good).
    p.DiskSize = std::clamp(p.DiskSize, LogDiskSizeMin, LogDiskSizeMax);
    p.NoOfFiles = std::clamp(p.NoOfFiles, LogNoOfFilesMin, LogNoOfFilesMax);
    p.OldestFile = std::clamp(p.OldestFile, LogOldestFileMin, LogOldestFileMax);
    p.EntryLen = std::clamp(p.EntryLen, LogEntryLenMin, LogEntryLenMax);
    p.NoOfEntries = std::clamp(p.NoOfEntries, LogNoOfEntriesMin, LogNoOfEntriesMax);
    return p;
}

void BuildViewerPath(TLogProperties &props)
{
    MirvolaExe.clear();
    if (IsExistingLogDir(props.MirvolaPath)) {
        props.MirvolaPath = LogPathWithSlash(props.MirvolaPath);
        MirvolaExe = props.MirvolaPath + QStringLiteral("mirvola64");
    }
}

void LoadLogProperties()
{
    const bool hexSupport = LogProps.HexEntrySupport;
    LogProps = ReadLogIni(LogIniFile);
    LogProps.HexEntrySupport = hexSupport;
    if (!IsExistingLogDir(LogProps.LogPath))
        LogProps.LogPath = DefaultLogDir;
    if (!IsExistingLogDir(LogProps.MirvolaPath))
        LogProps.MirvolaPath.clear();
    BuildViewerPath(LogProps);
}

bool WriteLogIni(const QString &fileName, const TLogProperties &p)
{
    const QString dir = QFileInfo(fileName).absolutePath();
    if (!dir.isEmpty())
        QDir().mkpath(dir);
    TIniFile ini(fileName);
    ini.SetCacheUpdates(true);
    ini.WriteString(kSection, QStringLiteral("LogPath"), p.LogPath);
    ini.WriteInteger(kSection, QStringLiteral("LogLevel"), qint32(p.LogLevel));
    ini.WriteInteger(kSection, QStringLiteral("DiskSize"), p.DiskSize);
    ini.WriteInteger(kSection, QStringLiteral("NoOfFiles"), p.NoOfFiles);
    ini.WriteInteger(kSection, QStringLiteral("OldestFile"), p.OldestFile);
    ini.WriteBool(kSection, QStringLiteral("ShowLog"), p.ShowLog);
    ini.WriteBool(kSection, QStringLiteral("FilterAct"), p.FilterAct);
    ini.WriteBool(kSection, QStringLiteral("ZipArchive"), p.ZipArchive);
    ini.WriteInteger(kSection, QStringLiteral("EntryLen"), p.EntryLen);
    ini.WriteBool(kSection, QStringLiteral("EntryHex"), p.EntryHex);
    ini.WriteBool(kSection, QStringLiteral("EntryStr"), p.EntryStr);
    ini.WriteBool(kSection, QStringLiteral("DateTime"), p.DateTime);
    ini.WriteBool(kSection, QStringLiteral("EntryColor"), p.EntryColor);
    ini.WriteInteger(kSection, QStringLiteral("NoOfEntries"), p.NoOfEntries);
    ini.WriteString(kSection, QStringLiteral("MirvolaPath"), p.MirvolaPath);
    if (!ini.UpdateFile()) {
        QueueLog(QStringLiteral("write log settings failed: ") + ini.LastError(), lvError);
        return false;
    }
    return true;
}
