// The address text of a ping entry as the operator entered it: the dotted IPv4 address, the
// IPv6 text or the URI, by the entry's address kind. Alarm texts and reports name an entry by
// this text, so an IPv6 or URI entry never shows as the empty IPv4 number "0.0.0.0". Pure;
// safe on any thread for an entry the caller may read.
#pragma once

#include "toolbox/tbdatadefs.h"

#include <QString>

namespace zeltoolbox {

QString EntryAddrText(const TPingListEntry *Entry);

} // namespace zeltoolbox
