// The console sniffer's frame decoder on hostile frames: the IPv4 datagram found in a frame
// of every link type the capture takes (FindIpv4Offset), split into its headers, ports and
// payload and matched against a filter list (ParseDatagram, with and without the payload),
// and the hex dump of what was taken.
//
// Input: one byte choosing the link type, one byte of flags, two filters of eight bytes each,
// then the frame.
#include "fuzz/fuzzutil.h"
#include "sniffer/cl_sniffer.h"
#include "sniffer/datadefs_sniff.h"
#include "sniffer/zelsniff.h"

#include <cstring>
#include <linux/if_arp.h>
#include <linux/if_ether.h>
#include <memory>

namespace {

const quint16 LinkTypes[] = {ARPHRD_ETHER,      ARPHRD_LOOPBACK, ARPHRD_NONE,    ARPHRD_PPP,   ARPHRD_TUNNEL,
                             ARPHRD_TUNNEL6,    ARPHRD_IPGRE,    ARPHRD_SIT,     ARPHRD_RAWIP, ARPHRD_IEEE80211,
                             ARPHRD_INFINIBAND, ARPHRD_VOID,     ARPHRD_IEEE802, ARPHRD_FDDI,  0xFFFF};

quint32 be32(const uint8_t *p)
{
    return quint32(p[0]) << 24 | quint32(p[1]) << 16 | quint32(p[2]) << 8 | p[3];
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzSetup();
    if (size < 18)
        return 0;
    const quint16 hatype = LinkTypes[data[0] % (sizeof LinkTypes / sizeof LinkTypes[0])];
    const quint8 flags = data[1];
    TZelSniffFlt filters[2];
    QList<PZelSniffFlt> list;
    for (int i = 0; i < 2; ++i) {
        const uint8_t *f = data + 2 + 8 * i;
        TSniffFilterSettings &s = filters[i].Settings;
        filters[i].Index = i + 1;
        s.Protocol = f[0] % 4;
        s.SrcIp = (f[1] & 1) ? be32(f + 2) : 0;
        s.DestIp = (f[1] & 2) ? be32(f + 2) : 0;
        s.SrcPort = (f[1] & 4) ? (f[6] << 8 | f[7]) : 0;
        s.DestPort = (f[1] & 8) ? (f[6] << 8 | f[7]) : 0;
        if (i == 0 || (flags & 4))
            list << &filters[i];
    }
    // The frame in a buffer of its own size, so a read past its end is seen.
    const qint32 len = qint32(size - 18);
    std::unique_ptr<char[]> frame(new char[size_t(len) + 1]);
    std::memcpy(frame.get(), data + 18, size_t(len));
    const quint16 protocol = (flags & 1) ? ETH_P_IP : quint16(ETH_P_IPV6);
    const qint32 netOffset = (flags & 2) ? qint32(flags >> 3) : -1;
    const qint32 off = FindIpv4Offset(frame.get(), len, hatype, protocol, netOffset);
    if (off < 0 || off > len)
        return 0;
    for (const bool copy : {false, true}) {
        TIpPcktEntry entry;
        ParseDatagram(frame.get() + off, len - off, list, entry, copy);
        EntrySrcPort(entry);
        EntryDestPort(entry);
        IpProtocolName(entry.IpHeader.Protocol);
        QByteArray hex;
        AppendHex(hex, entry.Payload.constData(), entry.Payload.size());
    }
    FuzzEndRun();
    return 0;
}
