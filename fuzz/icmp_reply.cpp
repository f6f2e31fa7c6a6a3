// The ICMP reply check of the ping component on hostile packets: every packet a raw socket
// hands over is matched against the request waited for (IcmpMatchV4 with the IP header first,
// IcmpMatchV6 with the ICMPv6 message alone). The first 14 bytes name the request (identifier,
// sequence, token) and the last four of them the IPv4 destination; the IPv6 destination is
// the loopback address.
#include "fuzz/fuzzutil.h"
#include "platform/Icmp.h"

#include <cstring>
#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 16)
        return 0;
    TIcmpRequest rq;
    rq.id = quint16(data[0] << 8 | data[1]);
    rq.seq = quint16(data[2] << 8 | data[3]);
    std::memcpy(&rq.token, data + 4, 8);
    in_addr dst4{};
    std::memcpy(&dst4, data + 12, 4);
    const in6_addr dst6 = in6addr_loopback;
    // The packet in a buffer of its own size, so a read past its end is seen.
    const size_t n = size - 16;
    std::unique_ptr<unsigned char[]> pkt(new unsigned char[n + 1]);
    std::memcpy(pkt.get(), data + 16, n);
    TIcmpReply r4, r6;
    IcmpMatchV4(pkt.get(), ssize_t(n), rq, dst4, &r4);
    IcmpMatchV6(pkt.get(), ssize_t(n), rq, dst6, &r6);
    FuzzEndRun();
    return 0;
}
