// The ping list file "ping_<n>.xml": root "Zelmora_PingList", one "GroupEntry" per group with
// its fields, its e-mail settings and "PingEntries" holding one "PingEntry" per member. Every
// field is a child element holding its value as text: Booleans "1"/"0" (read as a decimal
// integer whose low byte counts: "2" true, "256" false), integers signed decimal, date-times
// "dd.mm.yyyy hh:nn:ss" (the date alone at midnight, never as 30.12.1899), ipAddr dotted,
// iBindIpIp as a signed number, ec_receiverList as its lines each ended by LF.
//
// Reading appends to the given list (the caller empties it first), in one pass over the file:
// fields may come in any order (the first of a name counts); a field that is missing, empty or
// does not convert keeps its initial value and the reading goes on ("ActPreProcIdx" and
// "ipActPreProcIdx" alike); a processor whose idx PreProcList lacks is switched off; only
// "PingEntry" elements are entries (comments and foreign elements are passed over); an entry
// with an unknown IpAddrType and a group without "PingEntries" are dropped. A file that does
// not parse, or whose root is another element, reads nothing: it is logged and marked, so the
// next save first keeps it as "<name>.bad" (platform/XmlList.h). A missing file reads nothing and logs nothing.
//
// One walk over the fields of a group and of an entry drives both the reader and the writer.
// Writing replaces the file whole or not at all, in the field order of the format, with
// "bExpanded" taken from the tree (IsExpanded). GUI thread (the records are the GUI's).
#pragma once

#include "toolbox/tbdatadefs.h"

#include <QByteArray>
#include <functional>

namespace zeltoolbox {

enum class TPingListRead { Missing, Read, Failed };

// Appends the file's groups to List (group names counted from List's size at each group).
TPingListRead ReadPingListFile(const QString &FileName, QList<PGroupListEntry> &List, QString *Error = nullptr);
// The same for a file's bytes (no file, no .bad mark).
bool ReadPingListData(const QByteArray &Data, QList<PGroupListEntry> &List, QString *Error = nullptr);

using TIsExpanded = std::function<bool(PGroupListEntry)>;
QByteArray SerialisePingList(const QList<PGroupListEntry> &List, const TIsExpanded &IsExpanded);
bool WritePingListFile(const QString &FileName, const QList<PGroupListEntry> &List, const TIsExpanded &IsExpanded,
                       QString *Error = nullptr);

} // namespace zeltoolbox
