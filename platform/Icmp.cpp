/*
 * Sends one ICMP or ICMPv6 echo request over a raw socket, waits for the packet that answers it,
 * and offers a few helpers for address text and reverse names. IcmpPing resolves the host, opens
 * and filters the socket, sends, then reads packets until a matcher accepts one, the time is up or
 * the caller aborts. A raw socket also receives replies meant for other programs, so the matchers
 * compare identifier, sequence and, in echo replies, a random token before a packet counts. ICMP
 * errors quote the request, and the quoted header is what ties them to it. Each call has its own
 * socket; calls share just the atomic counters behind the identifier and sequence.
 */
#include "platform/Icmp.h"
#include "platform/errnotext.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/icmp6.h>
#include <netinet/in.h>
#include <netinet/ip.h>
#include <netinet/ip_icmp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QStringList>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <random>

// The raw ICMP socket's type filter (a set bit drops that type), from the kernel's API.
#ifndef ICMP_FILTER
#define ICMP_FILTER 1
#endif
struct icmp_filter {
    // The bit position is the ICMP type, so one word covers types 0 to 31.
    quint32 data;
};

namespace {

// Must stay at least 8, because the token fills the first 8 payload bytes and the matchers read it
// back from there.
constexpr int PayloadLen = 56;

// A socket closed when it goes.
struct TFd {
    // -1 owns nothing. A copy would close the same descriptor a second time, so keep one object
    // per socket.
    int fd = -1;
    ~TFd()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

quint64 randomToken()
{
    // One generator per thread, so concurrent pings need no lock here.
    thread_local std::mt19937_64 gen{std::random_device{}()};
    return gen();
}

// The identifier base is random per process, the sequence counts up per request: two
// requests of this process never share both, requests of other processes rarely do, and the
// token in the payload tells those apart.
quint16 nextId()
{
    static const quint16 base = quint16(std::random_device{}());
    static std::atomic<quint32> n{0};
    // The identifier moves on once per 65536 requests: calls 0 to 65535 get base, call 65536 gets
    // base + 1, just as the 16-bit sequence comes round to its first value again.
    return quint16(base + (n.fetch_add(1) >> 16));
}
quint16 nextSeq()
{
    static std::atomic<quint32> n{quint32(std::random_device{}())};
    return quint16(n.fetch_add(1));
}

// The Internet checksum: the one's complement of the one's complement sum of big-endian 16-bit
// words. The result is a plain number, which the caller stores high byte first. The packet's own
// checksum field must be zero while this runs.
quint16 checksum(const unsigned char *p, size_t n)
{
    quint32 sum = 0;
    for (size_t i = 0; i + 1 < n; i += 2)
        sum += quint32(p[i] << 8 | p[i + 1]);
    // An odd last byte counts as the high half of a word padded with zero.
    if (n & 1)
        sum += quint32(p[n - 1] << 8);
    // Folding can carry again, hence a loop: 0x1FFFF gives 0xFFFF + 1 = 0x10000, which gives 1,
    // and the result is 0xFFFE.
    while (sum >> 16)
        sum = (sum & 0xFFFF) + (sum >> 16);
    return quint16(~sum);
}

// IcmpMatchV4 passes just the two error types tested here. Unreachable codes without a case of
// their own, such as "fragmentation needed", end as IE_UnreachOther.
qint32 kindV4(int type, int code)
{
    if (type == ICMP_TIME_EXCEEDED)
        return IE_TTLExceed;
    if (type != ICMP_DEST_UNREACH)
        return IE_Other;
    switch (code) {
    case ICMP_NET_UNREACH:
    case ICMP_NET_UNKNOWN: return IE_UnreachRoute;
    case ICMP_HOST_UNREACH:
    case ICMP_HOST_UNKNOWN: return IE_UnreachAddr;
    case ICMP_PORT_UNREACH: return IE_UnreachPort;
    case ICMP_NET_ANO:
    case ICMP_HOST_ANO:
    case ICMP_PKT_FILTERED: return IE_UnreachAdmin;
    default: return IE_UnreachOther;
    }
}

qint32 kindV6(int type, int code)
{
    if (type == ICMP6_TIME_EXCEEDED)
        return IE_TTLExceed;
    if (type != ICMP6_DST_UNREACH)
        return IE_Other;
    switch (code) {
    case ICMP6_DST_UNREACH_NOROUTE: return IE_UnreachRoute;
    case ICMP6_DST_UNREACH_ADMIN:
    case 5:                         // source address failed ingress/egress policy
    case 6: return IE_UnreachAdmin; // reject route
    case ICMP6_DST_UNREACH_ADDR: return IE_UnreachAddr;
    case ICMP6_DST_UNREACH_NOPORT: return IE_UnreachPort;
    default: return IE_UnreachOther;
    }
}

// A send the host itself refused.
qint32 kindOfErrno(int err)
{
    switch (err) {
    case ENETUNREACH: return IE_UnreachRoute;
    case EHOSTUNREACH: return IE_UnreachAddr;
    case EACCES:
    case EPERM: return IE_UnreachAdmin;
    default: return IE_Other;
    }
}

QString addrText(const sockaddr_storage &a)
{
    char buf[INET6_ADDRSTRLEN] = {};
    if (a.ss_family == AF_INET)
        inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in &>(a).sin_addr, buf, sizeof buf);
    else if (a.ss_family == AF_INET6)
        inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6 &>(a).sin6_addr, buf, sizeof buf);
    return QString::fromLatin1(buf);
}

// Takes the first address the resolver returns, so with neither family forced the system's address
// ordering picks IPv4 or IPv6. On failure *err holds the reason and *out is untouched.
bool resolve(const QString &Host, TIcmpFamily Family, sockaddr_storage *out, socklen_t *len, QString *err)
{
    addrinfo hints{};
    hints.ai_family = Family == TIcmpFamily::V4 ? AF_INET : Family == TIcmpFamily::V6 ? AF_INET6 : AF_UNSPEC;
    hints.ai_socktype = SOCK_RAW;
    addrinfo *res = nullptr;
    const QByteArray h = Host.trimmed().toUtf8();
    // A blank host fails here without asking the resolver.
    const int rc = h.isEmpty() ? EAI_NONAME : getaddrinfo(h.constData(), nullptr, &hints, &res);
    if (rc != 0 || !res) {
        *err = QString::fromUtf8(gai_strerror(rc));
        return false;
    }
    std::memcpy(out, res->ai_addr, res->ai_addrlen);
    *len = res->ai_addrlen;
    freeaddrinfo(res);
    return true;
}

} // namespace

// IPv4: the packet as read from the raw socket (IP header first). True when it concerns the
// request; Reply then holds kind and TTL.
bool IcmpMatchV4(const unsigned char *p, ssize_t n, const TIcmpRequest &rq, const in_addr &dst, TIcmpReply *r)
{
    if (n < 20)
        return false;
    // The header length field counts 32-bit words: 5 means 20 bytes, and options can raise it to
    // 60, so the ICMP part has no fixed offset.
    const int ihl = (p[0] & 0x0F) * 4;
    if (n < ihl + 8)
        return false;
    const unsigned char *icmp = p + ihl;
    const ssize_t icmpLen = n - ihl;
    const int type = icmp[0], code = icmp[1];
    if (type == ICMP_ECHOREPLY) {
        if (icmpLen < 8 + 8)
            return false;
        const quint16 id = quint16(icmp[4] << 8 | icmp[5]), seq = quint16(icmp[6] << 8 | icmp[7]);
        quint64 token = 0;
        // The token is copied in memory order, as IcmpPing wrote it; both ends are this host, so
        // no byte swap is needed.
        std::memcpy(&token, icmp + 8, 8);
        if (id != rq.id || seq != rq.seq || token != rq.token)
            return false;
        r->Error = IE_NoError;
    } else if (type == ICMP_DEST_UNREACH || type == ICMP_TIME_EXCEEDED) {
        // The original datagram: its IP header, then at least 8 bytes of our echo request.
        const unsigned char *orig = icmp + 8;
        const ssize_t origLen = icmpLen - 8;
        if (origLen < 20)
            return false;
        const int oihl = (orig[0] & 0x0F) * 4;
        if (origLen < oihl + 8 || orig[9] != IPPROTO_ICMP)
            return false;
        // Bytes 16 to 19 of the quoted header are the destination, which must be the address we
        // pinged. The token is not compared here, since an error need not quote more than the
        // first 8 bytes of our ICMP message.
        if (std::memcmp(orig + 16, &dst, 4) != 0)
            return false;
        const unsigned char *oicmp = orig + oihl;
        if (oicmp[0] != ICMP_ECHO || quint16(oicmp[4] << 8 | oicmp[5]) != rq.id ||
            quint16(oicmp[6] << 8 | oicmp[7]) != rq.seq)
            return false;
        r->Error = kindV4(type, code);
    } else {
        return false;
    }
    // This is the TTL left in the packet that arrived, from the outer header, not the one the
    // request was sent with.
    r->Ttl = p[8];
    return true;
}

// A raw ICMPv6 socket delivers the message without its IPv6 header, so icmp starts at the type
// byte. The hop limit is therefore not available here, and IcmpPing fills in Ttl itself.
bool IcmpMatchV6(const unsigned char *icmp, ssize_t n, const TIcmpRequest &rq, const in6_addr &dst, TIcmpReply *r)
{
    if (n < 8)
        return false;
    const int type = icmp[0], code = icmp[1];
    if (type == ICMP6_ECHO_REPLY) {
        if (n < 16)
            return false;
        const quint16 id = quint16(icmp[4] << 8 | icmp[5]), seq = quint16(icmp[6] << 8 | icmp[7]);
        quint64 token = 0;
        std::memcpy(&token, icmp + 8, 8);
        if (id != rq.id || seq != rq.seq || token != rq.token)
            return false;
        r->Error = IE_NoError;
        return true;
    }
    if (type != ICMP6_DST_UNREACH && type != ICMP6_TIME_EXCEEDED)
        return false;
    // The original packet: a fixed 40-byte IPv6 header (no extension headers of ours), then
    // our echo request.
    const unsigned char *orig = icmp + 8;
    // 56 bytes are the error header, the quoted IPv6 header and the quoted echo header. In the
    // quoted header, byte 6 is the next header and bytes 24 to 39 are the destination.
    if (n < 8 + 40 + 8 || orig[6] != IPPROTO_ICMPV6 || std::memcmp(orig + 24, &dst, 16) != 0)
        return false;
    const unsigned char *oicmp = orig + 40;
    if (oicmp[0] != ICMP6_ECHO_REQUEST || quint16(oicmp[4] << 8 | oicmp[5]) != rq.id ||
        quint16(oicmp[6] << 8 | oicmp[7]) != rq.seq)
        return false;
    r->Error = kindV6(type, code);
    return true;
}

// Blocks the calling thread, on which Abort is called too. A failed lookup or socket returns early
// with ResolveError or SocketError filled.
TIcmpReply IcmpPing(const QString &Host, TIcmpFamily Family, int TimeoutMs, int Ttl, const std::function<bool()> &Abort)
{
    TIcmpReply r;
    sockaddr_storage dst{};
    socklen_t dstLen = 0;
    if (!resolve(Host, Family, &dst, &dstLen, &r.ResolveError))
        return r;
    const bool v6 = dst.ss_family == AF_INET6;
    TFd s;
    s.fd = ::socket(v6 ? AF_INET6 : AF_INET, SOCK_RAW | SOCK_CLOEXEC, v6 ? IPPROTO_ICMPV6 : IPPROTO_ICMP);
    if (s.fd < 0) {
        r.SocketError = ErrnoText(errno);
        return r;
    }
    // A TTL outside 1 to 255 becomes 128: 0 and 300 both do, while 1 is kept, as a route trace
    // needs.
    const int ttl = Ttl >= 1 && Ttl <= 255 ? Ttl : 128;
    if (v6) {
        icmp6_filter f;
        ICMP6_FILTER_SETBLOCKALL(&f);
        ICMP6_FILTER_SETPASS(ICMP6_ECHO_REPLY, &f);
        ICMP6_FILTER_SETPASS(ICMP6_DST_UNREACH, &f);
        ICMP6_FILTER_SETPASS(ICMP6_TIME_EXCEEDED, &f);
        setsockopt(s.fd, IPPROTO_ICMPV6, ICMP6_FILTER, &f, sizeof f);
        setsockopt(s.fd, IPPROTO_IPV6, IPV6_UNICAST_HOPS, &ttl, sizeof ttl);
        const int on = 1;
        // Asks for the hop limit as a control message with each packet; without it the loop below
        // would find none to report.
        setsockopt(s.fd, IPPROTO_IPV6, IPV6_RECVHOPLIMIT, &on, sizeof on);
    } else {
        icmp_filter f;
        // Types 0, 3 and 11 give the mask 0x809, and its inverse 0xFFFFF7F6 drops the rest. On a
        // ping to this host, that also keeps our own echo request from coming back to us.
        f.data = ~((1U << ICMP_ECHOREPLY) | (1U << ICMP_DEST_UNREACH) | (1U << ICMP_TIME_EXCEEDED));
        setsockopt(s.fd, SOL_RAW, ICMP_FILTER, &f, sizeof f);
        setsockopt(s.fd, IPPROTO_IP, IP_TTL, &ttl, sizeof ttl);
    }

    TIcmpRequest rq{nextId(), nextSeq(), randomToken()};
    unsigned char pkt[8 + PayloadLen] = {};
    pkt[0] = v6 ? ICMP6_ECHO_REQUEST : ICMP_ECHO;
    pkt[4] = rq.id >> 8;
    pkt[5] = rq.id & 0xFF;
    pkt[6] = rq.seq >> 8;
    pkt[7] = rq.seq & 0xFF;
    std::memcpy(pkt + 8, &rq.token, 8);
    // Bytes 16 to 63 each hold their own offset; the matchers do not look at them.
    for (int i = 16; i < int(sizeof pkt); ++i)
        pkt[i] = static_cast<unsigned char>(i);
    if (!v6) { // the kernel fills in the ICMPv6 checksum
        // Must come after every other byte is set, with bytes 2 and 3 still zero from the
        // initializer.
        const quint16 c = checksum(pkt, sizeof pkt);
        pkt[2] = c >> 8;
        pkt[3] = c & 0xFF;
    }

    using clock = std::chrono::steady_clock;
    const auto start = clock::now();
    auto elapsed = [&] {
        return qint32(std::chrono::duration_cast<std::chrono::milliseconds>(clock::now() - start).count());
    };
    if (::sendto(s.fd, pkt, sizeof pkt, 0, reinterpret_cast<const sockaddr *>(&dst), dstLen) < 0) {
        // Saved first, because the calls below may change errno.
        const int e = errno;
        // A refused send counts as an answer from the host itself, with the destination as
        // ReplyAddr.
        r.Answered = true;
        r.Error = kindOfErrno(e);
        r.ReplyAddr = addrText(dst);
        r.Msec = elapsed();
        return r;
    }

    const int timeout = std::max(1, TimeoutMs);
    unsigned char buf[1500];
    unsigned char ctl[256];
    for (;;) {
        const int left = timeout - elapsed();
        if (left <= 0 || (Abort && Abort()))
            break;
        pollfd pfd{s.fd, POLLIN, 0};
        // Waits at most 50 ms at a time so that Abort is asked often, and less near the end: with
        // 30 ms left it waits 30.
        const int pr = ::poll(&pfd, 1, std::min(left, 50));
        if (pr < 0 && errno != EINTR)
            break;
        // Timeouts and interrupted waits go round again, where the remaining time is computed
        // afresh.
        if (pr <= 0)
            continue;
        sockaddr_storage from{};
        iovec iov{buf, sizeof buf};
        // Built anew for each packet, since recvmsg overwrites the name and control lengths.
        msghdr mh{};
        mh.msg_name = &from;
        mh.msg_namelen = sizeof from;
        mh.msg_iov = &iov;
        mh.msg_iovlen = 1;
        mh.msg_control = ctl;
        mh.msg_controllen = sizeof ctl;
        // Does not block even if the packet poll announced is gone, so the timeout holds.
        const ssize_t n = ::recvmsg(s.fd, &mh, MSG_DONTWAIT);
        if (n <= 0)
            continue;
        // A scratch reply, so that a packet that does not match leaves r alone.
        TIcmpReply got;
        const bool hit = v6 ? IcmpMatchV6(buf, n, rq, reinterpret_cast<const sockaddr_in6 &>(dst).sin6_addr, &got)
                            : IcmpMatchV4(buf, n, rq, reinterpret_cast<const sockaddr_in &>(dst).sin_addr, &got);
        if (!hit)
            continue;
        if (v6) {
            for (cmsghdr *c = CMSG_FIRSTHDR(&mh); c; c = CMSG_NXTHDR(&mh, c))
                if (c->cmsg_level == IPPROTO_IPV6 && c->cmsg_type == IPV6_HOPLIMIT) {
                    int hl = 0;
                    std::memcpy(&hl, CMSG_DATA(c), sizeof hl);
                    got.Ttl = hl;
                }
        }
        r.Answered = true;
        r.Error = got.Error;
        r.Ttl = got.Ttl;
        // The sender of the packet: for an exceeded TTL this is the router that dropped the
        // request, not the target.
        r.ReplyAddr = addrText(from);
        break;
    }
    // After a timeout or an abort this is the time waited, and Answered was not set.
    r.Msec = elapsed();
    return r;
}

// Takes a numeric address, not a host name; other text gives an empty string. The lookup blocks
// until the resolver answers or gives up.
QString IcmpReverseLookup(const QString &Addr)
{
    sockaddr_storage a{};
    socklen_t len = 0;
    const QByteArray t = Addr.trimmed().toLatin1();
    auto *a4 = reinterpret_cast<sockaddr_in *>(&a);
    auto *a6 = reinterpret_cast<sockaddr_in6 *>(&a);
    if (inet_pton(AF_INET, t.constData(), &a4->sin_addr) == 1) {
        a4->sin_family = AF_INET;
        len = sizeof(sockaddr_in);
    } else if (inet_pton(AF_INET6, t.constData(), &a6->sin6_addr) == 1) {
        a6->sin6_family = AF_INET6;
        len = sizeof(sockaddr_in6);
    } else {
        return {};
    }
    char host[NI_MAXHOST] = {};
    // NI_NAMEREQD makes an address without a name fail, where the call would otherwise return the
    // address text as if it were a name.
    if (getnameinfo(reinterpret_cast<sockaddr *>(&a), len, host, sizeof host, nullptr, 0, NI_NAMEREQD) != 0)
        return {};
    return QString::fromUtf8(host);
}

bool IsIpv4Text(const QString &Text)
{
    in_addr a{};
    return inet_pton(AF_INET, Text.trimmed().toLatin1().constData(), &a) == 1;
}

bool IsIpv6Text(const QString &Text)
{
    in6_addr a{};
    return inet_pton(AF_INET6, Text.trimmed().toLatin1().constData(), &a) == 1;
}

// Writes out all eight groups in lower-case hex without leading zeros: "2001:db8::1" becomes
// "2001:db8:0:0:0:0:0:1". Text that is not an IPv6 address gives an empty string.
QString ExpandIpv6(const QString &Text)
{
    in6_addr a{};
    if (inet_pton(AF_INET6, Text.trimmed().toLatin1().constData(), &a) != 1)
        return {};
    QStringList groups;
    // Each group joins two address bytes, high byte first: 0x0d and 0xb8 give 0x0db8, printed as
    // "db8".
    for (int i = 0; i < 8; ++i)
        groups << QString::number(quint16(a.s6_addr[2 * i] << 8 | a.s6_addr[2 * i + 1]), 16);
    return groups.join(QLatin1Char(':'));
}
