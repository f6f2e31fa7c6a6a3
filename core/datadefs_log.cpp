#include "core/datadefs_log.h"

TLogProperties LogProps;
QString MirvolaExe;
QString LogIniFile;
QString LogFilterFile;
QString DefaultLogDir;

TThreadList<PLogListEntry> LogQueue;

namespace {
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
    PLogListEntry entry = nullptr;
    try {
        entry = new TLogListEntry{text, level, flag, time};
        TThreadList<PLogListEntry>::Guard list(LogQueue);
        // Trim from the head, oldest first, then append.
        while (list->size() > LogQueueCap)
            delete list->takeFirst();
        list->append(entry);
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
    return LogQueue.Count();
}

void FreeLogListEntry(PLogListEntry entry)
{
    delete entry;
}

void ClearLogQueue()
{
    LogQueue.FreeAll(FreeLogListEntry);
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
    // Fixed forms; the time separator is the colon of common locales.
    s = t.toString(LogProps.DateTime ? QStringLiteral("dd.MM.yyyy HH:mm:ss,zzz")
                                     : QStringLiteral("HH:mm:ss,zzz"));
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
    const QStringList lines = SplitLogText(entry.Text);
    out.reserve(lines.size());
    const QString cont(5, QLatin1Char(' '));
    for (qsizetype i = 0; i < lines.size(); ++i) {
        TLogLine l;
        l.Prefix = i == 0 ? FormatLogTime(entry.Time) + QLatin1Char(' ') + LogLevelTag(entry.Level)
                          : cont;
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
