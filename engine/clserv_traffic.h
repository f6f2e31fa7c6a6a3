// The traffic lines that the server and the client main window log for every block they
// receive or send: the peer prefix "[<id>]-a.b.c.d.<port> ", the kind ("rcvd", "send") with
// the length, then the hex text and the printable text as the log settings EntryHex and
// EntryStr ask. Control characters of the text part become ".", so a received CR or LF never
// starts a line that reads as a log entry of its own. Also the 500 ms throttle of the activity
// posts. Pure functions, safe on any thread.
#pragma once

#include "engine/gen_datadefs_clserv.h"

#include <QByteArray>
#include <QString>
#include <atomic>

// "[<id>]-a.b.c.d.<port> " (without the id part when the id is -1); empty without a client.
QString ClSvrClientPrefix(PClientListEntry Client);

// Appends the bytes as text (UTF-8 when valid, else Latin-1), control characters as ".".
void AppendPrintableText(QString &Out, const QByteArray &Data);

// "<prefix><Kind>: [<len>]" with " <hex>" (EntryHex; Hex, or made from Data when empty) and
// " <text>" (EntryStr).
QString ClSvrTrafficLine(const char *Kind, const QByteArray &Data, const QString &Hex, PClientListEntry Client);

// Milliseconds of a monotonic clock.
qint64 ClSvrMonoMs();
// True when more than 500 ms passed since Stamp; renews Stamp then (any thread).
bool ClSvrActivityDue(std::atomic<qint64> &Stamp);
