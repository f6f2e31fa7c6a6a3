#include "core/datadefs_log.h"
#include "core/localnow.h"

#include "core/trafficlog.h"
#include "platform/IniFile.h"

#include <QDir>
#include <QFileInfo>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

TLogProperties LogProps;
QString MirvolaExe;
QString LogIniFile;
QString LogFilterFile;
QString DefaultLogDir;

// Both kinds of entries, each in its own FIFO with its own bounds; a sequence number keeps the
// order of the whole queue, so the consumers take the older of the two heads each time. The
// entries are held by value in rings that keep their room, so that neither a producer nor a
// consumer allocates or frees memory while it holds the lock (an allocator's lock waited for
// there would hold up every other producer); what leaves the queue is freed after the lock.
struct TLogQueue {
    struct TItem {
        std::uint64_t Seq = 0;
        TLogListEntry Entry;
    };
    // A FIFO in a buffer of a power-of-two size that grows (rarely: the room is kept) when full.
    class TRing {
    public:
        bool empty() const { return m_size == 0; }
        qsizetype size() const { return qsizetype(m_size); }
        TItem &front() { return m_buf[m_head]; }
        const TItem &front() const { return m_buf[m_head]; }
        // The front item's entry moved out; the slot keeps nothing that needs freeing.
        TLogListEntry takeFront()
        {
            TLogListEntry e = std::move(m_buf[m_head].Entry);
            m_buf[m_head].Entry = TLogListEntry{};
            m_head = (m_head + 1) & (m_buf.size() - 1);
            --m_size;
            return e;
        }
        void push_back(std::uint64_t seq, TLogListEntry &&e)
        {
            if (m_size == m_buf.size())
                grow();
            TItem &slot = m_buf[(m_head + m_size) & (m_buf.size() - 1)];
            slot.Seq = seq;
            slot.Entry = std::move(e);
            ++m_size;
        }
        // Swaps the whole content with other's (no copy, no allocation).
        void swap(TRing &other) noexcept
        {
            m_buf.swap(other.m_buf);
            std::swap(m_head, other.m_head);
            std::swap(m_size, other.m_size);
        }
        // A ring that holds much more room than entries gives the room up: into spare, freed by
        // the caller after the lock.
        void shrinkInto(TRing &spare)
        {
            if (m_size == 0 && m_buf.size() > ShrinkAbove)
                swap(spare);
        }

    private:
        static constexpr size_t ShrinkAbove = 16384;
        void grow()
        {
            std::vector<TItem> bigger(std::max<size_t>(m_buf.size() * 2, 1024));
            for (size_t i = 0; i < m_size; ++i)
                bigger[i] = std::move(m_buf[(m_head + i) & (m_buf.size() - 1)]);
            m_buf.swap(bigger);
            m_head = 0;
        }
        std::vector<TItem> m_buf;
        size_t m_head = 0;
        size_t m_size = 0;
    };
    struct TKind {
        TRing Items;
        qsizetype Bytes = 0;
        qsizetype Cap;
        qsizetype ByteCap;
    };
    std::mutex Lock;
    TKind Status{{}, 0, LogStatusQueueCap, LogStatusByteCap};
    TKind Traffic{{}, 0, LogQueueCap, LogQueueByteCap};
    std::uint64_t NextSeq = 0;
    // Lines dropped since the last "<n> log lines dropped" line.
    qsizetype Dropped = 0;
    // The number of queued entries, set under the lock at every change and read without it, so
    // that producers that wait for room do not contend for the lock with the drain.
    std::atomic<qsizetype> Count{0};
    // The same for the status lines alone.
    std::atomic<qsizetype> StatusCount{0};

    // Entries that nobody drained are freed when the program ends.
    ~TLogQueue() { ClearLogQueue(); }
};

TLogQueue LogQueue;

namespace {

using TKind = TLogQueue::TKind;
using TRing = TLogQueue::TRing;

// The queue's lock. Its holders are short (no allocation, no formatting): a producer that finds
// it taken tries again for a moment before it sleeps, as a sleep and a wake cost more than the
// wait, and a loaded machine may be slow to run a woken thread again.
std::unique_lock<std::mutex> lockQueue()
{
    std::unique_lock<std::mutex> lk(LogQueue.Lock, std::try_to_lock);
    for (int i = 0; i < 200 && !lk.owns_lock(); ++i) {
#if defined(__x86_64__) || defined(__i386__)
        __builtin_ia32_pause();
#endif
        lk.try_lock();
    }
    if (!lk.owns_lock())
        lk.lock();
    return lk;
}

// Under the lock: the count readable without it.
void storeCount(TLogQueue &q)
{
    q.Count.store(q.Status.Items.size() + q.Traffic.Items.size(), std::memory_order_relaxed);
    q.StatusCount.store(q.Status.Items.size(), std::memory_order_relaxed);
}

// Under the lock: the kind whose head is the oldest queued entry; nullptr when empty.
TKind *oldestKind(TLogQueue &q)
{
    if (q.Status.Items.empty())
        return q.Traffic.Items.empty() ? nullptr : &q.Traffic;
    if (q.Traffic.Items.empty())
        return &q.Status;
    return q.Status.Items.front().Seq < q.Traffic.Items.front().Seq ? &q.Status : &q.Traffic;
}

// Under the lock: takes the head entry of a kind out and keeps its byte count.
TLogListEntry takeHead(TKind &k)
{
    TLogListEntry e = k.Items.takeFront();
    k.Bytes = k.Items.empty() ? 0 : std::max<qsizetype>(k.Bytes - LogEntryBytes(e), 0);
    return e;
}

// Under the lock: appends the entry, then trims its kind to its bounds from the head, oldest
// first; the new entry (now last) is never dropped. The dropped entries are counted and moved
// to dropped (reserved by the caller), for freeing after the lock.
void appendLocked(TLogQueue &q, TLogListEntry &&entry, std::vector<TLogListEntry> &dropped)
{
    struct TCountOnExit {
        TLogQueue &q;
        ~TCountOnExit() { storeCount(q); }
    } countOnExit{q};
    TKind &k = entry.IsTrafficLine() ? q.Traffic : q.Status;
    k.Bytes += LogEntryBytes(entry);
    k.Items.push_back(q.NextSeq, std::move(entry));
    ++q.NextSeq;
    while (k.Items.size() > 1 && (k.Items.size() - 1 > k.Cap || k.Bytes > k.ByteCap)) {
        dropped.push_back(takeHead(k));
        q.Dropped += LogEntryLineCount(dropped.back());
    }
}

// Under the lock, after a take: the number of lines dropped since the last line that told of
// drops (0: none), for the caller to tell.
qsizetype takeDropCount(TLogQueue &q)
{
    const qsizetype n = q.Dropped;
    q.Dropped = 0;
    return n;
}

// The line that tells of n dropped lines: without a time, stamped when it is written, right
// after room returned.
TLogListEntry dropNote(qsizetype n)
{
    return TLogListEntry{LogDroppedText(n), lvWarn, true, QDateTime()};
}

bool queueable(const TLogListEntry &e)
{
    return (!e.Text.isEmpty() || e.IsTraffic()) &&
           static_cast<unsigned>(e.Level) <= static_cast<unsigned>(LogProps.LogLevel);
}

} // namespace

QString LogDroppedText(qsizetype lines)
{
    return QString::number(lines) + QStringLiteral(" log lines dropped");
}

qsizetype LogEntryLineCount(const TLogListEntry &entry)
{
    const QString &t = entry.Text;
    qsizetype breaks = 0;
    for (qsizetype i = 0; i < t.size(); ++i) {
        const char16_t c = t[i].unicode();
        if (c == u'\r' || c == u'\n') {
            ++breaks;
            if (c == u'\r' && i + 1 < t.size() && t[i + 1].unicode() == u'\n')
                ++i;
        }
    }
    // A traffic line's data part (never empty: it starts with a blank) goes on its last line.
    const bool openLast = !t.isEmpty() && t.back() != QLatin1Char('\r') && t.back() != QLatin1Char('\n');
    return breaks + (openLast || entry.IsTraffic() ? 1 : 0);
}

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
    if (!queueable(e))
        return;
    std::vector<TLogListEntry> dropped;
    try {
        dropped.reserve(4);
        auto lk = lockQueue();
        appendLocked(LogQueue, std::move(e), dropped);
    } catch (const std::exception &ex) {
        // Out of memory: the entry is lost, the caller goes on.
        std::fprintf(stderr, "queue log entry failed: %s\n", ex.what());
    }
    // Large texts are released after the lock (dropped goes here), so other producers do not
    // wait for it.
}

void QueueLogEntries(QList<TLogListEntry> &&entries)
{
    std::vector<TLogListEntry> dropped;
    try {
        dropped.reserve(4);
        auto lk = lockQueue();
        for (TLogListEntry &e : entries)
            if (queueable(e))
                appendLocked(LogQueue, std::move(e), dropped);
    } catch (const std::exception &ex) {
        // Out of memory: the entries not yet queued are lost, the caller goes on.
        std::fprintf(stderr, "queue log entries failed: %s\n", ex.what());
    }
    // What was moved out and dropped is freed here, after the lock.
    entries.clear();
}

QList<TLogListEntry> TakeLogEntries()
{
    // Fresh rings swap in for the full ones: the lock is held for a few moves of pointers.
    TRing status, traffic;
    qsizetype dropCount = 0;
    {
        auto lk = lockQueue();
        status.swap(LogQueue.Status.Items);
        traffic.swap(LogQueue.Traffic.Items);
        LogQueue.Status.Bytes = LogQueue.Traffic.Bytes = 0;
        storeCount(LogQueue);
        if (!status.empty() || !traffic.empty())
            dropCount = takeDropCount(LogQueue);
    }
    QList<TLogListEntry> out;
    out.reserve(status.size() + traffic.size() + 1);
    while (!status.empty() || !traffic.empty()) {
        const bool fromStatus = traffic.empty() || (!status.empty() && status.front().Seq < traffic.front().Seq);
        TLogListEntry e = (fromStatus ? status : traffic).takeFront();
        if (e.IsTraffic()) {
            e.Text = LogEntryText(e);
            e.Data.clear();
            e.DataHex = e.DataText = false;
        }
        out.append(std::move(e));
    }
    if (dropCount > 0)
        out.append(dropNote(dropCount));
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
    // The list has its room before the lock: under it the entries are only moved.
    QList<TLogListEntry> out;
    out.reserve(std::clamp<qsizetype>(maxEntries, 0, LogQueueCount() + 64));
    std::vector<TLogListEntry> dropped;
    TRing spareStatus, spareTraffic;
    {
        auto lk = lockQueue();
        qsizetype bytes = 0;
        while (out.size() < maxEntries) {
            TKind *k = oldestKind(LogQueue);
            if (!k)
                break;
            const qsizetype b = LogEntryBytes(k->Items.front().Entry);
            if (!out.isEmpty() && bytes + b > maxBytes)
                break;
            bytes += b;
            out.append(takeHead(*k));
        }
        LogQueue.Status.Items.shrinkInto(spareStatus);
        LogQueue.Traffic.Items.shrinkInto(spareTraffic);
        storeCount(LogQueue);
        // Room has returned: the drops are told behind what is queued now (made here only
        // after drops, as they are rare).
        if (!out.isEmpty())
            if (const qsizetype n = takeDropCount(LogQueue); n > 0)
                appendLocked(LogQueue, dropNote(n), dropped);
    }
    return out;
}

qsizetype LogQueueCount()
{
    return LogQueue.Count.load(std::memory_order_relaxed);
}

qsizetype LogQueueStatusCount()
{
    return LogQueue.StatusCount.load(std::memory_order_relaxed);
}

qsizetype LogQueueBytes()
{
    auto lk = lockQueue();
    return LogQueue.Status.Bytes + LogQueue.Traffic.Bytes;
}

qsizetype LogQueueDropped()
{
    auto lk = lockQueue();
    return LogQueue.Dropped;
}

void FreeLogListEntry(PLogListEntry entry)
{
    delete entry;
}

void ClearLogQueue()
{
    TRing status, traffic;
    {
        auto lk = lockQueue();
        status.swap(LogQueue.Status.Items);
        traffic.swap(LogQueue.Traffic.Items);
        LogQueue.Status.Bytes = LogQueue.Traffic.Bytes = 0;
        LogQueue.Dropped = 0;
        storeCount(LogQueue);
    }
    // The entries are freed here, after the lock.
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

namespace {

// Writes "dd.MM.yyyy HH:mm:ss,zzz" (with LogProps.DateTime) or "HH:mm:ss,zzz" to p, digit by
// digit (the locale's formatter costs more than the rest of a log line); returns the end, or
// nullptr for a year that does not fit four digits.
char *writeLogTime(char *p, const QDateTime &t)
{
    const QDate d = t.date();
    const QTime c = t.time();
    auto two = [&p](int v) {
        *p++ = char('0' + v / 10 % 10);
        *p++ = char('0' + v % 10);
    };
    if (LogProps.DateTime) {
        const int y = d.year();
        if (y < 0 || y > 9999)
            return nullptr;
        two(d.day());
        *p++ = '.';
        two(d.month());
        *p++ = '.';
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
    return p;
}

const char *levelTag(TLogLevel level)
{
    switch (level) {
    case lvSys: return "[sys]";
    case lvError: return "[err]";
    case lvWarn: return "[wrn]";
    case lvInfo: return "[inf]";
    case lvDebug: return "[dbg]";
    }
    return nullptr;
}

} // namespace

void FormatLogTime(QString &s, const QDateTime &time)
{
    const QDateTime t = time.isValid() ? time : LocalNow();
    char buf[32];
    const char *end = writeLogTime(buf, t);
    if (!end)
        s = t.toString(QStringLiteral("dd.MM.yyyy HH:mm:ss,zzz"));
    else
        s = QString::fromLatin1(buf, end - buf);
}

void AppendLogPrefix(QString &s, const QDateTime &time, TLogLevel level)
{
    const QDateTime t = time.isValid() ? time : LocalNow();
    char buf[48];
    char *end = writeLogTime(buf, t);
    const char *tag = levelTag(level);
    if (!end || !tag) {
        s += FormatLogTime(t) + QLatin1Char(' ') + LogLevelTag(level);
        return;
    }
    *end++ = ' ';
    for (; *tag; ++tag)
        *end++ = *tag;
    s.append(QLatin1StringView(buf, end - buf));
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

QString RealLogDirOf(const QString &path, const QString &legacyName, const QString &program)
{
    QString p = path;
    while (p.endsWith(QLatin1Char('/')))
        p.chop(1);
    const QString old = legacyName + QStringLiteral("\\Log");
    if (!p.endsWith(old, Qt::CaseInsensitive))
        return path;
    const QString dir = p.left(p.size() - old.size());
    if (!dir.isEmpty() && !dir.endsWith(QLatin1Char('/')))
        return path; // a name that only ends like it
    return dir + QStringLiteral("Karvento/") + program + QStringLiteral("/Log/");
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
