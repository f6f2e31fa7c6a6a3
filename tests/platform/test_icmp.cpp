// The raw-socket echo request: real ICMP on loopback and in network namespaces of the test's
// own (root only; skipped otherwise).
#include "platform/Icmp.h"

#include <gtest/gtest.h>

#include <QString>
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <future>
#include <thread>
#include <vector>

namespace {

// GTEST_SKIP returns from the function it stands in, so this has to be called directly in a test
// body and before any socket or namespace is made. In a helper it would leave only the helper and
// the test would go on.
#define NEED_ROOT()                                                                                                    \
    do {                                                                                                               \
        if (geteuid() != 0)                                                                                            \
            GTEST_SKIP() << "raw ICMP sockets need root";                                                              \
    } while (0)

// Gives back the raw status of std::system, so callers test for 0 alone. The command passes
// through a shell unquoted: names built into it must hold no blanks or shell characters.
int sh(const std::string &cmd)
{
    return std::system((cmd + " >/dev/null 2>&1").c_str());
}

// Runs fn on a thread of its own that has entered the network namespace ns.
template <typename F>
auto inNamespace(const std::string &ns, F fn) -> decltype(fn())
{
    // setns moves only the calling thread, so the test's own thread stays in its first namespace.
    // launch::async rules out a deferred run on the caller. get() waits, which keeps the reference
    // captures valid, and rethrows what the thread threw.
    return std::async(std::launch::async,
                      [&] {
                          const int fd = ::open(("/run/netns/" + ns).c_str(), O_RDONLY | O_CLOEXEC);
                          if (fd < 0 || setns(fd, CLONE_NEWNET) != 0)
                              throw std::runtime_error("setns failed");
                          ::close(fd);
                          // A socket belongs to the namespace its thread is in when it is created,
                          // so fn must open its sockets itself, after setns.
                          return fn();
                      })
        .get();
}

// Namespaces made for one test and removed after it.
struct TNetns {
    std::vector<std::string> names;
    // Returns the full name, or an empty string if the namespace could not be made, on which the
    // tests skip. The process id keeps test runs side by side apart.
    std::string add(const std::string &tag)
    {
        const std::string n = "zicmp" + std::to_string(getpid()) + tag;
        // Removes a leftover of the same name from a run that never got to its destructor. Failure
        // is the normal case and is ignored.
        sh("ip netns del " + n);
        if (sh("ip netns add " + n) != 0)
            return {};
        sh("ip netns exec " + n + " ip link set lo up");
        names.push_back(n);
        return n;
    }
    // Runs on a skip or a failed ASSERT too, since both return from the test. Links inside a
    // namespace go with it, so the veth pair needs no removal of its own.
    ~TNetns()
    {
        for (const auto &n : names)
            sh("ip netns del " + n);
    }
};

} // namespace

TEST(Icmp, LoopbackAnswersWithTheTargetAddressAndTtl64)
{
    NEED_ROOT();
    struct Case {
        const char *host;
        TIcmpFamily family;
        const char *reply;
    } cases[] = {
        {"127.0.0.1", TIcmpFamily::V4, "127.0.0.1"},
        {"127.0.0.77", TIcmpFamily::V4, "127.0.0.77"},
        {"::1", TIcmpFamily::V6, "::1"},
        {"localhost", TIcmpFamily::V4, "127.0.0.1"},
    };
    for (const Case &c : cases) {
        const TIcmpReply r = IcmpPing(QString::fromLatin1(c.host), c.family, 2000, 128);
        EXPECT_TRUE(r.SocketError.isEmpty()) << c.host << " " << r.SocketError.toStdString();
        EXPECT_TRUE(r.Answered) << c.host;
        EXPECT_EQ(r.Error, IE_NoError) << c.host;
        EXPECT_EQ(r.ReplyAddr.toStdString(), c.reply);
        EXPECT_EQ(r.Ttl, 64) << c.host;
    }
}

TEST(Icmp, RequestsCarryTheirTtl)
{
    NEED_ROOT();
    // A raw socket of the test's own sees every echo request on lo with its IP header.
    const int s = ::socket(AF_INET, SOCK_RAW, IPPROTO_ICMP);
    ASSERT_GE(s, 0);
    // The socket is already open here, so the requests queue on it while IcmpPing runs. Neither
    // value is the usual default of 64, so an unset TTL cannot pass.
    for (int ttl : {2, 128}) {
        const TIcmpReply r = IcmpPing(QStringLiteral("127.0.3.9"), TIcmpFamily::V4, 2000, ttl);
        EXPECT_TRUE(r.Answered);
        int seen = -1;
        unsigned char buf[1500];
        // At most 200 polls of 50 ms, about 10 seconds. If no request is found, seen stays -1 and
        // the comparison fails.
        for (int i = 0; i < 200 && seen < 0; ++i) {
            pollfd p{s, POLLIN, 0};
            if (::poll(&p, 1, 50) <= 0)
                continue;
            sockaddr_in from{};
            socklen_t fl = sizeof from;
            const ssize_t n = ::recvfrom(s, buf, sizeof buf, 0, reinterpret_cast<sockaddr *>(&from), &fl);
            // The low four bits of the first byte give the IP header length in 32-bit words: 5
            // means 20 bytes, so the ICMP type is then at buf[20].
            const int ihl = (buf[0] & 0x0F) * 4;
            in_addr dst{};
            inet_pton(AF_INET, "127.0.3.9", &dst);
            // Type 8 is an echo request, bytes 16 to 19 are the destination and byte 8 is the TTL.
            // This passes over echo replies (type 0) and other tests' traffic on lo.
            if (n > ihl && buf[ihl] == 8 && std::memcmp(buf + 16, &dst, 4) == 0)
                seen = buf[8];
        }
        EXPECT_EQ(seen, ttl);
    }
    ::close(s);
}

TEST(Icmp, ParallelRequestsToOneAddressEachGetTheirOwnReply)
{
    NEED_ROOT();
    std::vector<std::future<TIcmpReply>> all;
    // Twelve requests go to each address at once. A raw ICMP socket is also handed the replies
    // meant for the others, so each call has to pick out its own.
    for (int i = 0; i < 24; ++i)
        all.push_back(std::async(std::launch::async, [i] {
            return IcmpPing(i % 2 ? QStringLiteral("127.0.0.1") : QStringLiteral("::1"),
                            i % 2 ? TIcmpFamily::V4 : TIcmpFamily::V6, 3000, 64);
        }));
    for (auto &f : all) {
        const TIcmpReply r = f.get();
        EXPECT_TRUE(r.Answered);
        EXPECT_EQ(r.Error, IE_NoError);
    }
}

TEST(Icmp, SilentHostsAndTheOwnRequestAreNoAnswer)
{
    NEED_ROOT();
    TNetns ns;
    const std::string n = ns.add("q");
    if (n.empty())
        GTEST_SKIP() << "ip netns not available";
    // The setting belongs to the namespace, so the machine's own echo replies are not affected.
    ASSERT_EQ(sh("ip netns exec " + n + " sysctl -w net.ipv4.icmp_echo_ignore_all=1"), 0);
    // Inside it 127.0.0.1 ignores echo: the request looped back from 127.0.0.1 is no reply.
    const TIcmpReply r =
        inNamespace(n, [] { return IcmpPing(QStringLiteral("127.0.0.1"), TIcmpFamily::V4, 600, 128); });
    EXPECT_FALSE(r.Answered);
    // The wait is 600 ms; 500 leaves room for timer differences and still shows that the call did
    // not end early on its own looped-back request.
    EXPECT_GE(r.Msec, 500);
    EXPECT_EQ(r.Error, IE_Other);
}

TEST(Icmp, RouterErrorsGiveTheirKinds)
{
    NEED_ROOT();
    TNetns ns;
    const std::string a = ns.add("a"), r = ns.add("r");
    if (a.empty() || r.empty())
        GTEST_SKIP() << "ip netns not available";
    // Linux allows 15 characters for an interface name; the remainder keeps these at 7 or fewer.
    const std::string va = "za" + std::to_string(getpid() % 100000), vr = "zr" + std::to_string(getpid() % 100000);
    ASSERT_EQ(sh("ip link add " + va + " netns " + a + " type veth peer name " + vr + " netns " + r), 0);
    const std::string ea = "ip netns exec " + a + " ", er = "ip netns exec " + r + " ";
    sh(ea + "ip addr add 10.77.0.2/24 dev " + va);
    sh(ea + "ip link set " + va + " up");
    sh(ea + "ip route add default via 10.77.0.1");
    sh(er + "ip addr add 10.77.0.1/24 dev " + vr);
    sh(er + "ip link set " + vr + " up");
    // Without forwarding the router would drop packets for other hosts silently and no error would
    // come back.
    sh(er + "sysctl -w net.ipv4.ip_forward=1");
    // The kernel answers a prohibit route with "administratively prohibited" and an unreachable
    // route with "host unreachable", which have to arrive as two different kinds.
    sh(er + "ip route add prohibit 10.78.1.0/24");
    sh(er + "ip route add unreachable 10.78.2.0/24");
    // Routed on through the link it came from: a request with TTL 1 dies at the router.
    sh(er + "ip route add 10.78.3.0/24 dev " + vr);
    // The link must be up on both ends before the first request.
    TIcmpReply warm;
    // Up to 50 tries of 200 ms, about 10 seconds in all, ending at the first answer.
    for (int i = 0; i < 50 && !warm.Answered; ++i)
        warm = inNamespace(a, [] { return IcmpPing(QStringLiteral("10.77.0.1"), TIcmpFamily::V4, 200, 64); });
    ASSERT_TRUE(warm.Answered);
    struct Case {
        const char *host;
        int ttl;
        qint32 kind;
    } cases[] = {
        {"10.78.1.5", 64, IE_UnreachAdmin},
        {"10.78.2.5", 64, IE_UnreachAddr},
        {"10.78.3.5", 1, IE_TTLExceed},
    };
    for (const Case &c : cases) {
        const TIcmpReply rep =
            inNamespace(a, [&] { return IcmpPing(QString::fromLatin1(c.host), TIcmpFamily::V4, 2000, c.ttl); });
        // An ICMP error counts as an answer too: Error tells the kind, and ReplyAddr is the router
        // that sent it, not the target.
        EXPECT_TRUE(rep.Answered) << c.host;
        EXPECT_EQ(rep.Error, c.kind) << c.host;
        EXPECT_EQ(rep.ReplyAddr.toStdString(), "10.77.0.1") << c.host;
    }
}

TEST(Icmp, AddressTextsAndReverseLookup)
{
    EXPECT_EQ(ExpandIpv6(QStringLiteral("::1")).toStdString(), "0:0:0:0:0:0:0:1");
    // Different spellings of one address expand to the same text, so expanded forms can be
    // compared as strings.
    EXPECT_EQ(ExpandIpv6(QStringLiteral("0000:0:0:0:0:0:0:0001")), ExpandIpv6(QStringLiteral("::1")));
    EXPECT_EQ(ExpandIpv6(QStringLiteral("fe80::AB:1")).toStdString(), "fe80:0:0:0:0:0:ab:1");
    EXPECT_TRUE(ExpandIpv6(QStringLiteral("127.0.0.1")).isEmpty());
    EXPECT_TRUE(IsIpv4Text(QStringLiteral("10.1.2.3")));
    EXPECT_FALSE(IsIpv4Text(QStringLiteral("host")));
    EXPECT_TRUE(IsIpv6Text(QStringLiteral("::1")));
    EXPECT_FALSE(IcmpReverseLookup(QStringLiteral("127.0.0.1")).isEmpty());
    EXPECT_TRUE(IcmpReverseLookup(QStringLiteral("not-an-address")).isEmpty());
    // A name the resolver refuses by its form (a label may not start with "-"): it fails as any
    // unknown name does, but no query leaves the machine for it.
    const TIcmpReply bad = IcmpPing(QStringLiteral("-no-such-host-.invalid"), TIcmpFamily::Any, 100, 64);
    // A name that does not resolve is reported in ResolveError and leaves Answered false.
    EXPECT_FALSE(bad.ResolveError.isEmpty());
    EXPECT_FALSE(bad.Answered);
}
