// Log records and the log queue.
//
// Any thread hands a log entry to QueueLog(); the entry goes into the locked LogQueue and the
// log window's timer on the GUI thread takes the entries out (TakeLogEntries), formats them
// into lines (FormatLogLines) and writes them. The producer does no formatting and no I/O.
//
// The queue holds two kinds of entries in one order: traffic lines (the "rcvd"/"send" lines of
// core/trafficlog.h, TrafficLine) and status lines (every other entry: connects, disconnects,
// errors, the program's own messages). Each kind has its own bounds, by entries and by bytes:
// a flood of traffic lines is trimmed at LogQueueCap / LogQueueByteCap, oldest traffic line
// first, and never pushes a status line out; status lines have bounds far larger than any
// burst needs (LogStatusQueueCap / LogStatusByteCap), trimmed the same way only when even those
// are reached. So a flood costs a bounded amount of memory however slowly it is drained. No line
// goes silently: the lines dropped are counted, and when a consumer next takes entries out (room
// returns) one status line "<n> log lines dropped" (lvWarn, without a time: stamped when it is
// written) is queued at the tail, behind what is queued then; TakeLogEntries() that empties the
// queue hands it over at once, last. The queue's lock is held only to move entries in and out
// (no allocation or freeing under it but when its rings grow), and a producer that finds it
// taken spins for a moment before it sleeps, so many producers on a loaded machine do not
// queue up behind one that waits to run again.
#pragma once

#include "core/localnow.h"

#include "platform/TThreadList.h"

#include <QtGlobal>

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <atomic>
#include <cstdint>

enum TLogLevel { lvSys = 0, lvError = 1, lvWarn = 2, lvInfo = 3, lvDebug = 4 };

// The threshold of TLogProperties. Producers on every thread (the web server's pool threads
// among them) compare with LogProps.LogLevel while the GUI thread may set it, so it is an
// atomic; it is copied, assigned, converted and compared as a TLogLevel.
class TAtomicLogLevel {
public:
    constexpr TAtomicLogLevel(TLogLevel Level = lvInfo) noexcept : m_level(Level) {}
    TAtomicLogLevel(const TAtomicLogLevel &Other) noexcept : m_level(Other.load()) {}
    TAtomicLogLevel &operator=(const TAtomicLogLevel &Other) noexcept
    {
        store(Other.load());
        return *this;
    }
    TAtomicLogLevel &operator=(TLogLevel Level) noexcept
    {
        store(Level);
        return *this;
    }
    operator TLogLevel() const noexcept { return load(); }
    TLogLevel load() const noexcept { return m_level.load(std::memory_order_relaxed); }
    void store(TLogLevel Level) noexcept { m_level.store(Level, std::memory_order_relaxed); }

private:
    std::atomic<TLogLevel> m_level;
};

// One queued entry; the queue holds it by value (moved in by the producer, out by the consumer).
struct TLogListEntry {
    QString Text; // may hold several lines separated by line breaks
    TLogLevel Level = lvInfo;
    bool Flag = true; // carried along; not evaluated by the log window
    QDateTime Time;   // time of the event; a null QDateTime stands for the time of writing
    // A traffic entry (core/trafficlog.h): Text is the head, and the whole text goes on with
    // the data as hex text and/or as text, made by the consumers (LogEntryText).
    QByteArray Data = {};
    bool DataHex = false;
    bool DataText = false;
    bool IsTraffic() const { return DataHex || DataText; }
    // A traffic line (QueueTrafficLog, with or without data forms): the kind of entry the
    // queue's traffic bounds drop in a flood. Every other entry is a status line.
    bool TrafficLine = false;
    bool IsTrafficLine() const { return TrafficLine || IsTraffic(); }
};
using PLogListEntry = TLogListEntry *;

// The object attached to each line of the log list box.
struct TLogLbEntry {
    QString Text; // the line's own text, without prefix; a line longer than
                  // LogDetailTextMax keeps only that many characters and "..."
    TLogLevel Level = lvInfo;
};

// Most characters of its own text a list line keeps for the detail pane; the daily file keeps
// every line whole.
constexpr qsizetype LogDetailTextMax = 2048;
using PLogLbEntry = TLogLbEntry *;

// The log settings (one global instance, and copies in the settings frame and the
// log-directory runs). Initial values are those used when the log INI lacks a key.
struct TLogProperties {
    QString LogPath;              // directory of the daily log files, ending in "/" when not empty
    QString MirvolaPath;          // directory of the external log viewer, ending in "/" when not empty
    TAtomicLogLevel LogLevel;     // threshold (lvInfo): entries with a larger level are not queued
    qint32 DiskSize = 1000;       // minimum free disk space in MByte; stored only
    qint32 NoOfFiles = 500;       // most log files and archives kept (0 = no limit)
    qint32 OldestFile = 500;      // age in days beyond which files are deleted (0 = no limit)
    bool ShowLog = false;         // show the log window at start
    bool FilterAct = false;       // log filter switched on when the window is shown
    bool ZipArchive = false;      // older daily files are packed into zip archives
    qint32 EntryLen = 1000;       // characters of text shown per list line after the prefix
    bool EntryHex = true;         // traffic lines carry the data as hex text
    bool EntryStr = true;         // traffic lines carry the data as text
    bool HexEntrySupport = false; // the program logs traffic in both forms; not stored
    bool DateTime = false;        // the time stamp carries the date
    bool EntryColor = false;      // list lines coloured by level
    qint32 NoOfEntries = 5000;    // most lines kept in the log list box
};

// Which parts of the log settings frame a program shows.
struct TDisplayProperties {
    bool ViewerGroup = true;
    bool ShowLogBox = true;
    bool FilterActBox = true;
    bool DateTimeBox = false;
    bool ColorBox = false;
    bool AsciiBox = false;
    bool HexBox = false;
    bool LogEntryGroup = false;
};

// Globals of the unit, one set per program. LogProps is written on the GUI thread only and
// read by producers without a lock (its LogLevel atomically).
extern TLogProperties LogProps;
extern QString MirvolaExe;    // full path of the external viewer; empty when not found
extern QString LogIniFile;    // per-instance "log_<n>.ini"
extern QString LogFilterFile; // per-instance "logfltlist_<n>.xml"
extern QString DefaultLogDir; // per-instance "Log_<n>/"

// Bounds of the traffic lines: the producer drops the oldest traffic lines while more than
// LogQueueCap of them are queued, so at most LogQueueCap + 1 are queued after an append.
constexpr qsizetype LogQueueCap = 5000;
// Most bytes of traffic lines queued (LogEntryBytes): before an append of a traffic line the
// producer also drops the oldest traffic lines while their bytes and the new one's together
// would exceed this. A single traffic line larger than the bound is still queued, alone.
constexpr qsizetype LogQueueByteCap = qsizetype(64) * 1024 * 1024;
// The same two bounds for status lines, far above what a burst of them needs (a status line
// is a short text): the program's own lines are dropped only when these are reached.
constexpr qsizetype LogStatusQueueCap = 100000;
constexpr qsizetype LogStatusByteCap = qsizetype(64) * 1024 * 1024;
// The text of the line queued when room returns after drops.
QString LogDroppedText(qsizetype lines);

// The locked queue of entries, oldest first, both kinds in the order they were queued; it owns
// the entries it holds. It exists for the whole run, so every thread may queue at any time; it
// is reached only through the functions below.
struct TLogQueue;
extern TLogQueue LogQueue;

// Thread-safe producer: ignores an empty text and a level greater than LogProps.LogLevel
// (compared as unsigned ordinals); otherwise drops the oldest entries of the new entry's kind
// while its bounds (above) would be exceeded, and appends the new entry. Entries queued here
// are status lines.
void QueueLog(const QString &text, TLogLevel level, bool flag = true, const QDateTime &time = LocalNow());
// The same for a filled entry (a traffic entry of core/trafficlog.h, or a status line).
void QueueLogEntry(TLogListEntry &&entry);
// The same for several entries at once, in their order, under one lock (a producer that makes
// many lines in a row, as a web request does, contends for the queue once).
void QueueLogEntries(QList<TLogListEntry> &&entries);
// The whole text of an entry (a traffic entry's head with its data part).
QString LogEntryText(const TLogListEntry &entry);
// The lines an entry gives in the file (FormatLogLines), counted without building them.
qsizetype LogEntryLineCount(const TLogListEntry &entry);

// Consumer: takes every queued entry out under the lock, oldest first, each with its whole text
// (traffic entries are made plain); after drops the "<n> log lines dropped" line comes last.
QList<TLogListEntry> TakeLogEntries();
// Consumer of one slice: takes the oldest entries out as they are (traffic entries with their
// data), at most maxEntries of them and, after the first, only while they stay within maxBytes
// (LogEntryBytes). After drops, a slice that took anything queues the "<n> log lines dropped"
// line at the tail.
QList<TLogListEntry> TakeLogEntries(qsizetype maxEntries, qsizetype maxBytes);
// Number of queued entries (both kinds), and the bytes of text they hold.
qsizetype LogQueueCount();
// Number of queued status lines alone (read without the lock, as LogQueueCount): what a
// producer of status lines that waits for room looks at, as traffic lines never push them out.
qsizetype LogQueueStatusCount();
qsizetype LogQueueBytes();
// Lines dropped by the bounds and not yet told by a "<n> log lines dropped" line.
qsizetype LogQueueDropped();
// The bytes an entry counts for in the bounds: two per character of Text, one per byte of Data.
inline qsizetype LogEntryBytes(const TLogListEntry &entry)
{
    return entry.Text.size() * 2 + entry.Data.size();
}
// Releases one entry (nothing for nullptr).
void FreeLogListEntry(PLogListEntry entry);
// Empties the queue and forgets the drops under the queue lock; the entries are freed after it.
void ClearLogQueue();

// Level tag of a line: "[sys]", "[err]", "[wrn]", "[inf]", "[dbg]".
QString LogLevelTag(TLogLevel level);
// Time stamp of a line: "dd.mm.yyyy hh:nn:ss,zzz" with the DateTime option of LogProps, else
// "hh:nn:ss,zzz". A null time is replaced by the current time.
void FormatLogTime(QString &s, const QDateTime &time);
QString FormatLogTime(const QDateTime &time);
// Appends a line's first prefix, FormatLogTime(time) + " " + LogLevelTag(level), made at once.
void AppendLogPrefix(QString &s, const QDateTime &time, TLogLevel level);

// One formatted line of an entry: the first line's prefix is the time stamp, a blank and the
// level tag; every further line's prefix is five blanks.
struct TLogLine {
    QString Prefix;
    QString Text;
    // The line of the log file, prefix, blank, text, CR LF.
    QString FileLine() const { return Prefix + QLatin1Char(' ') + Text + QStringLiteral("\r\n"); }
    // The line of the list box (not yet shortened), prefix, blank, text.
    QString ListLine() const { return Prefix + QLatin1Char(' ') + Text; }
};
// Splits a text into its lines at CR LF, LF or CR; a line break at the very end starts no
// further line.
QStringList SplitLogText(const QString &text);
// The same without copies: f(index, line) for each line of text, in order.
template <typename F>
void ForEachLogLine(QStringView text, F &&f)
{
    const QChar *const begin = text.data();
    const qsizetype n = text.size();
    qsizetype start = 0, i = 0, index = 0;
    while (i < n) {
        const char16_t c = begin[i].unicode();
        if (c == u'\r' || c == u'\n') {
            f(index++, text.sliced(start, i - start));
            if (c == u'\r' && i + 1 < n && begin[i + 1].unicode() == u'\n')
                ++i;
            start = ++i;
        } else {
            ++i;
        }
    }
    if (start < n)
        f(index, text.sliced(start));
}
// The lines of an entry, one per line of its text (empty lines included: they still write
// their prefix to the file; only non-empty lines go to the list box).
QList<TLogLine> FormatLogLines(const TLogListEntry &entry);
// All file lines of an entry joined.
QString FormatLogFileText(const TLogListEntry &entry);

// ---- log settings (the log INI "log_<n>.ini", section "General") ------------------------------

// path with a final "/" added (an empty path stays empty).
QString LogPathWithSlash(const QString &path);
// True when path is not empty and names an existing directory.
bool IsExistingLogDir(const QString &path);
// A log folder as older setup programs named it by default, "<dir>/<legacyName>\Log" (one
// folder whose name holds a backslash), read as the real folder "<dir>/Karvento/<program>/Log/"
// it stood for; any other path is answered as it is.
QString RealLogDirOf(const QString &path, const QString &legacyName, const QString &program);

// The ranges of the numbers, as the log settings frame edits them.
constexpr qint32 LogDiskSizeMin = 100, LogDiskSizeMax = 1000000;
constexpr qint32 LogNoOfFilesMin = 0, LogNoOfFilesMax = 1000;
constexpr qint32 LogOldestFileMin = 0, LogOldestFileMax = 1000;
constexpr qint32 LogEntryLenMin = 10, LogEntryLenMax = 1000;
constexpr qint32 LogNoOfEntriesMin = 1000, LogNoOfEntriesMax = 100000;

// The log properties as read from a log INI: the reading defaults for missing keys, numbers held
// to the ranges above, a level outside the enumeration read as 3; HexEntrySupport (not stored)
// stays false. An unreadable file is logged and reads as the defaults (ok false).
TLogProperties ReadLogIni(const QString &fileName, bool *ok = nullptr);
// Writes the stored fields in their fixed key order; false (logged) when the file could not be
// written.
bool WriteLogIni(const QString &fileName, const TLogProperties &props);
// MirvolaExe := MirvolaPath + "mirvola64" when MirvolaPath of props is an existing directory (a
// final "/" is added to it), else empty.
void BuildViewerPath(TLogProperties &props);
// LogProps from LogIniFile, as a program without a log window sets them up (the log window does
// the same through its settings frame): a LogPath that is no existing directory becomes
// DefaultLogDir, a MirvolaPath that is none becomes empty, MirvolaExe is built; HexEntrySupport
// keeps its value.
void LoadLogProperties();
