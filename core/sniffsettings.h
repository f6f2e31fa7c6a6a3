// The sniffer's settings file: sections "General", "Log" and "Filter_<n>".
//
// One table of keys (section, key, kind, the sniffer's default, the setup program's default,
// whether the setup program writes it) serves both users of the file: the console sniffer
// (sniffer/), which only reads it (`-f`), and the sniffer setup program (setup/sniff/), which
// reads and writes it. It is non-visual core code (zelcore) so that neither program reaches
// into the other's folder. The table fills and stores a plain settings record; one filter's
// values are a TSniffFilterSettings, which each program's filter record holds as one value
// (the sniffer's TZelSniffFlt, the setup program's TZelSniffFltSetup), so a filter travels
// between file and program whole. What each program then does with the values (log directory
// checks, IPC senders, frames) is its own business.
//
// Plain functions without state; one call works on its own record and file, so any thread may
// call them. Nothing here throws or shows a message.
#pragma once

#include "core/datadefs_log.h"

#include <QList>
#include <QString>
#include <QtGlobal>

// One filter section "Filter_<n>": every value the table reads and writes of a filter.
struct TSniffFilterSettings {
    qint32 Protocol = 0; // 0 all, 1 ICMP, 2 TCP, 3 UDP
    quint32 DestIp = 0;  // first octet in the high byte; 0 = any
    quint32 SrcIp = 0;
    qint32 DestPort = 0; // 0 = any
    qint32 SrcPort = 0;
    qint32 Ipc = 0;     // non-zero: forward over IPC
    qint32 IpFrame = 0; // non-zero: forward the whole IP datagram

    friend bool operator==(const TSniffFilterSettings &, const TSniffFilterSettings &) = default;
};

// Who reads the file: the two programs differ in the defaults of AdapterIp and Logging.
enum class TSniffSettingsUser { Sniffer, Setup };

struct TSniffSettings {
    // "General"
    qint32 NoOfFilters = 1;
    quint32 AdapterIp = 0;
    qint32 DumpFrame = 1;
    qint32 Logging = 0;
    bool AddLf = false;
    // "Log": the log settings record; EntryAct is a key of the section that the record
    // does not hold, kept beside it.
    TLogProperties Log;
    bool EntryAct = false;
    // One record per filter section read, n = 1..NoOfFilters (never more than
    // SniffMaxFilters are read).
    QList<TSniffFilterSettings> Filters;
};

// Most filter sections read from one file (a larger NoOfFilters is read as this many).
constexpr qint32 SniffMaxFilters = 1000;

extern const QString SniffSecGeneral; // "General"
extern const QString SniffSecLog;     // "Log"
// "Filter_<n>".
QString SniffFilterSection(qint32 n);

// The defaults of every key for the given reader, no filters.
TSniffSettings DefaultSniffSettings(TSniffSettingsUser user);

// Reads the file into s (every key; a missing key or a value that is not a number takes the
// user's default; a missing file reads as empty). One filter record per n = 1..NoOfFilters,
// a missing section giving the default filter. A LogPath of the setup program's old default
// "<home>/zelsniff\Log" (one folder name holding a backslash) reads as
// "<home>/Karvento/ZelSniff/Log/". False, with the reason in *error, when the file exists but
// could not be read; s then holds the defaults.
bool LoadSniffSettings(const QString &fileName, TSniffSettings &s, TSniffSettingsUser user, QString *error = nullptr);

// Writes what the setup program writes: in "Log" LogPath, LogLevel, DiskSize, NoOfFiles,
// OldestFile and ZipArchive; in "General" NoOfFilters (the number of records in Filters),
// AdapterIp, DumpFrame, Logging and AddLf; every filter record as "Filter_<n>" with all seven
// keys (addresses as dotted text). With asRead (the values as they were read from this
// file), a key the file holds is written only when its value differs from the one read, so a
// value nobody changed keeps its text. Every other line of an existing file stays as it was.
// The file is written whole (temporary file and rename) and is owner-only (0600) afterwards,
// also when it was wider before and nothing changed. False, with the reason in *error, when
// the file could not be written or an existing file could not be read (it is kept then).
bool SaveSniffSettings(const QString &fileName, const TSniffSettings &s, QString *error = nullptr,
                       const TSniffSettings *asRead = nullptr);

// Dotted text to a number: the dot-separated parts (at most four) as decimal numbers, the
// first in the high byte; a part that is not a number 0..255 counts as 0, missing parts too.
quint32 SniffIpToNum(const QString &text);
// A number to dotted decimal text ("0.0.0.0" for 0).
QString SniffNumToIp(quint32 ip);
