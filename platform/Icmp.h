// One ICMP echo request over a raw socket, IPv4 (ICMP) or IPv6 (ICMPv6), with the reverse name
// lookup of an address: the ping component of the toolbox's workers.
//
// IcmpPing resolves the host (a dotted IPv4 text, an IPv6 text or a host name), opens a raw
// socket of the address's family for this one request, sends one echo request with the given
// time-to-live (IP_TTL, IPV6_UNICAST_HOPS) and waits at most TimeoutMs for what concerns it:
//   - an echo reply to this very request (type, identifier, sequence and the request's own
//     payload token all equal): Error IE_NoError;
//   - an ICMP error (destination unreachable, time exceeded) whose embedded original header is
//     this request's (identifier and sequence): Error by kind (TIcmpError);
// everything else on the raw socket is skipped. The kernel filter (ICMP_FILTER,
// ICMP6_FILTER) passes only echo replies and those two errors, so a request that loops back on
// lo (the host's own echo request, also "from" 127.0.0.1) is never taken for an answer.
// Several requests may run at once on different threads, also to one address: each has its
// own identifier, sequence and token. A send refused locally (a prohibit or unreachable route
// of this host) answers at once with the matching kind and the host's own address.
//
// ReplyAddr is the text of the answering address (IPv6 in the compressed form of inet_ntop);
// Ttl the reply's TTL or hop limit. Opening a raw socket needs CAP_NET_RAW: without it
// SocketError holds the reason and nothing was sent. Abort, when given, is asked about every
// 50 ms while waiting and ends the wait early (Answered false).
//
// Thread-safe; blocking (name lookups and the wait): never on the GUI thread.
#pragma once

#include <QString>
#include <QtGlobal>
#include <functional>
#include <netinet/in.h>
#include <sys/types.h>

// Reply-error kinds, in the ping component's order.
enum TIcmpError : qint32 {
    IE_NoError = 0,
    IE_Other = 1,
    IE_TTLExceed = 2,
    IE_UnreachOther = 3,
    IE_UnreachRoute = 4,
    IE_UnreachAdmin = 5,
    IE_UnreachAddr = 6,
    IE_UnreachPort = 7,
};

// Which family a host text is resolved to.
enum class TIcmpFamily { Any, V4, V6 };

struct TIcmpReply {
    bool Answered = false;   // an echo reply or an ICMP error about the request came
    qint32 Error = IE_Other; // its kind; IE_Other when nothing came
    QString ReplyAddr;       // the answering address, empty when nothing came
    qint32 Ttl = 0;          // TTL / hop limit of the answer
    qint32 Msec = 0;         // from the send to the answer (or the end of the wait)
    QString SocketError;     // not empty: the raw socket could not be opened (nothing sent)
    QString ResolveError;    // not empty: the host could not be resolved (nothing sent)
};

TIcmpReply IcmpPing(const QString &Host, TIcmpFamily Family, int TimeoutMs, int Ttl,
                    const std::function<bool()> &Abort = {});

// One echo request as its answers must name it: identifier, sequence and the payload token.
struct TIcmpRequest {
    quint16 id = 0, seq = 0;
    quint64 token = 0;
};
// Whether a packet of n bytes read from the raw socket concerns the request to dst: IPv4 with
// its IP header first, IPv6 the ICMPv6 message alone. True for an echo reply to this very
// request or an ICMP error that embeds it; r then holds the kind (and, IPv4, the TTL).
bool IcmpMatchV4(const unsigned char *p, ssize_t n, const TIcmpRequest &rq, const in_addr &dst, TIcmpReply *r);
bool IcmpMatchV6(const unsigned char *icmp, ssize_t n, const TIcmpRequest &rq, const in6_addr &dst, TIcmpReply *r);

// The host name of an address (getnameinfo with NI_NAMEREQD); empty when there is none or the
// text is not an address.
QString IcmpReverseLookup(const QString &Addr);

// The full eight-group form of an IPv6 text ("::1" -> "0:0:0:0:0:0:0:1", groups without
// leading zeros, lower case); empty when Text is no IPv6 address.
QString ExpandIpv6(const QString &Text);
bool IsIpv4Text(const QString &Text);
bool IsIpv6Text(const QString &Text);
