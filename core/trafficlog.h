// The data part of the traffic log lines ("rcvd: [<len>] <hex>", "send: [<len>] <hex>").
//
// A received chunk may be several megabytes, but a log line shows at most EntryLen characters
// of its text; so only the bytes a line can show are turned into hex text, and a flood is
// logged at the cost of its lines, not of its bytes. The length in brackets stays the whole
// chunk's. Plain functions without state, safe on any thread.
#pragma once

#include <QString>
#include <QtGlobal>

// Marks a data text that was cut to the log line's length.
inline constexpr char TrafficLogCutMark[] = "...";

// The hex text of the first bytes of data that fill maxChars characters (two per byte, an odd
// maxChars rounded up), followed by TrafficLogCutMark when the chunk is longer; the whole hex
// text when it fits. Empty for no data; only the mark when maxChars is 0 or less.
QString TrafficLogHex(const char *data, qint32 size, qint32 maxChars);
