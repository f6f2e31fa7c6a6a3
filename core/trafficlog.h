// The data part of the traffic log lines ("rcvd: [<len>] <hex> <text>", "send: [<len>] <hex>").
//
// A received chunk may be several megabytes, but a log line shows at most EntryLen characters
// of its text; so only the bytes a line can show are turned into hex text, and a flood is
// logged at the cost of its lines, not of its bytes. The length in brackets stays the whole
// chunk's. A traffic entry (QueueTrafficLog) carries its data raw: the file's writer turns it
// into the line's bytes (TrafficLogAppendUtf8) and the list takes only the start it shows
// (TrafficLogTextStart), so the producer on a network thread only copies a reference to the
// data. Plain functions without state, safe on any thread.
#pragma once

#include "core/localnow.h"

#include "core/datadefs_log.h"

#include <QByteArray>
#include <QString>
#include <QtGlobal>

// Marks a data text that was cut to the log line's length.
inline constexpr char TrafficLogCutMark[] = "...";

// The hex text of the first bytes of data that fill maxChars characters (two per byte, an odd
// maxChars rounded up), followed by TrafficLogCutMark when the chunk is longer; the whole hex
// text when it fits. Empty for no data; only the mark when maxChars is 0 or less.
QString TrafficLogHex(const char *data, qint32 size, qint32 maxChars);

// The data as hex text: two upper-case digits per byte, no separators.
void AppendTrafficHex(QString &out, const QByteArray &data);
// The data as text: the bytes as UTF-8 when they are valid UTF-8, else byte by byte as Latin-1;
// control characters (below 0x20 and 0x7F) become "." so a received CR or LF can never start a
// line of its own in the log.
void AppendTrafficText(QString &out, const QByteArray &data);

// Queues a traffic entry: its text is head, then, when withHex, a blank and the data as hex
// text, then, when withText, a blank and the data as text (the forms above). The data is kept
// as it is (implicitly shared) until the log's consumers format it. Same threshold as QueueLog;
// the entry is a traffic line (TrafficLine), held to the traffic bounds of the log queue, so a
// flood drops (and counts) the oldest traffic lines, never a status line; thread-safe.
void QueueTrafficLog(const QString &head, const QByteArray &data, bool withHex, bool withText, TLogLevel level,
                     const QDateTime &time = LocalNow());

// The whole text of a traffic entry's data part as it follows the head (nothing for an entry
// without data forms).
void AppendTrafficData(QString &out, const TLogListEntry &entry);
// The bytes of the data part (UTF-8), as AppendTrafficData would give them encoded.
void TrafficLogAppendUtf8(QByteArray &out, const TLogListEntry &entry);
// The first maxChars characters of the entry's whole text (head and data part); *cut is set
// when the whole text is longer.
QString TrafficLogTextStart(const TLogListEntry &entry, qsizetype maxChars, bool *cut);
