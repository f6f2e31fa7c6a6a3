/*
 * Picks a ping entry's address text by its kind; null gives an empty text, unknown kinds IPv4.
 */
#include "toolbox/entryaddr.h"

namespace zeltoolbox {

QString EntryAddrText(const TPingListEntry *Entry)
{
    if (!Entry)
        return QString();
    switch (Entry->IpAddrType) {
    case ipt6: return Entry->sIp6;
    case iptUri: return Entry->sUri;
    case ipt4:
    default: return IpToStr(Entry->ipAddr);
    }
}

} // namespace zeltoolbox
