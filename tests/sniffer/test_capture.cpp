// Splitting and matching of captured datagrams, and the packet dump.
#include "sniffer/cl_sniffer.h"

#include <QByteArray>
#include <QStringList>
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <memory>

namespace {

// An IPv4 datagram: 20-byte header (protocol, total length, fragment word) and a body.
QByteArray datagram(quint8 proto, const QByteArray &body, int totalLen = -1, quint16 frag = 0, quint32 src = 0x0A000001,
                    quint32 dst = 0x0A000002)
{
    QByteArray d(20, '\0');
    d[0] = char(0x45);
    const quint16 total = quint16(totalLen < 0 ? 20 + body.size() : totalLen);
    d[2] = char(total >> 8);
    d[3] = char(total & 0xFF);
    d[6] = char(frag >> 8);
    d[7] = char(frag & 0xFF);
    d[8] = char(64);
    d[9] = char(proto);
    for (int i = 0; i < 4; ++i) {
        d[12 + i] = char((src >> (24 - 8 * i)) & 0xFF);
        d[16 + i] = char((dst >> (24 - 8 * i)) & 0xFF);
    }
    return d + body;
}

QByteArray ports(quint16 s, quint16 d)
{
    QByteArray b(4, '\0');
    b[0] = char(s >> 8);
    b[1] = char(s & 0xFF);
    b[2] = char(d >> 8);
    b[3] = char(d & 0xFF);
    return b;
}

QByteArray udp(quint16 s, quint16 d, const QByteArray &payload)
{
    return ports(s, d) + QByteArray::fromHex("00000000") + payload;
}

QByteArray tcp(quint16 s, quint16 d, const QByteArray &rest)
{
    return ports(s, d) + QByteArray(16, '\x11') + rest;
}

struct Filters {
    std::vector<std::unique_ptr<TZelSniffFlt>> own;
    QList<PZelSniffFlt> list;
    TZelSniffFlt *add(qint32 proto, qint32 srcPort = 0, qint32 dstPort = 0, quint32 srcIp = 0, quint32 dstIp = 0)
    {
        own.push_back(std::make_unique<TZelSniffFlt>());
        TZelSniffFlt *f = own.back().get();
        f->Index = qint32(own.size());
        f->Settings.Protocol = proto;
        f->Settings.SrcPort = srcPort;
        f->Settings.DestPort = dstPort;
        f->Settings.SrcIp = srcIp;
        f->Settings.DestIp = dstIp;
        list << f;
        return f;
    }
};

TZelSniffFlt *parse(const QByteArray &d, const Filters &f, TIpPcktEntry &e, int n = -1)
{
    return ParseDatagram(d.constData(), n < 0 ? qint32(d.size()) : n, f.list, e);
}

} // namespace

TEST(SniffCapture, DropsWhatIsNoIpv4WithAPlainHeader)
{
    Filters f;
    f.add(prsAll);
    TIpPcktEntry e;
    QByteArray d = datagram(17, udp(1, 2, "x"));
    EXPECT_EQ(parse(d.left(20), f, e), nullptr); // 20 bytes: only a header
    EXPECT_NE(parse(d.left(21), f, e), nullptr); // 21 bytes: kept
    QByteArray opts = d;
    opts[0] = char(0x46);
    EXPECT_EQ(parse(opts, f, e), nullptr); // IP options
    QByteArray v6 = d;
    v6[0] = char(0x60);
    EXPECT_EQ(parse(v6, f, e), nullptr);
    Filters none;
    EXPECT_EQ(parse(d, none, e), nullptr); // no filters: nothing kept
}

// A datagram shorter than its headers: no header field is read beyond its bytes.
TEST(SniffCapture, ShortDatagramsHaveNoPortsAndMatchNoPortFilter)
{
    const struct {
        const char *name;
        QByteArray data;
        int n;
    } cases[] = {
        {"udp header cut", datagram(17, udp(1234, 80, QByteArray())).left(24), -1},
        {"tcp header cut", datagram(6, tcp(1234, 80, QByteArray())).left(30), -1},
        // The frame holds bytes behind the datagram (padding): they are no header.
        {"udp in padding", datagram(17, udp(1234, 80, "abc"), 24), -1},
        // A later fragment carries data where the ports would be.
        {"later fragment", datagram(17, udp(1234, 80, "abcdef"), -1, 0x0010), -1},
    };
    for (const auto &c : cases) {
        Filters f;
        f.add(prsUdp, 0, 80);
        f.add(prsTcp, 1234, 0);
        TZelSniffFlt *all = f.add(prsAll);
        TIpPcktEntry e;
        EXPECT_EQ(parse(c.data, f, e, c.n), all) << c.name;
        EXPECT_FALSE(e.HasPorts) << c.name;
        EXPECT_EQ(EntrySrcPort(e), 0) << c.name;
        EXPECT_EQ(EntryDestPort(e), 0) << c.name;
    }
}

TEST(SniffCapture, PayloadAndPortsOfWholeDatagrams)
{
    Filters f;
    TZelSniffFlt *u = f.add(prsUdp, 1234, 80);
    TZelSniffFlt *t = f.add(prsTcp, 0, 443);
    TIpPcktEntry e;
    ASSERT_EQ(parse(datagram(17, udp(1234, 80, "hello")), f, e), u);
    EXPECT_TRUE(e.HasPorts);
    EXPECT_EQ(e.Payload, QByteArray("hello"));
    EXPECT_EQ(EntrySrcPort(e), 1234);

    // Ethernet padding behind a short datagram is not payload.
    QByteArray padded = datagram(17, udp(1234, 80, "hi")) + QByteArray(20, '\0');
    ASSERT_EQ(parse(padded, f, e), u);
    EXPECT_EQ(e.Payload, QByteArray("hi"));

    // TCP options count as payload.
    ASSERT_EQ(parse(datagram(6, tcp(5, 443, QByteArray(12, '\x01') + "GET")), f, e), t);
    EXPECT_EQ(e.Payload, QByteArray(12, '\x01') + "GET");

    // A total length below the headers: empty payload, still queued when it matches.
    ASSERT_EQ(parse(datagram(17, udp(1234, 80, "xyz"), 22), f, e), nullptr); // ports unknown
    Filters all;
    all.add(prsUdp);
    ASSERT_NE(parse(datagram(17, udp(1234, 80, "xyz"), 22), all, e), nullptr);
    EXPECT_TRUE(e.Payload.isEmpty());

    // A later UDP fragment: its payload starts behind the IP header.
    ASSERT_NE(parse(datagram(17, "abcdefghij", -1, 0x0001), all, e), nullptr);
    EXPECT_EQ(e.Payload, QByteArray("abcdefghij"));
}

TEST(SniffCapture, FilterOrderAddressesAndOtherProtocols)
{
    Filters f;
    TZelSniffFlt *a = f.add(prsAll, 0, 80);
    TZelSniffFlt *b = f.add(prsAll);
    TIpPcktEntry e;
    // Port conditions do not apply to ICMP (nor other protocols).
    EXPECT_EQ(parse(datagram(1, QByteArray(12, '\0') + "ping"), f, e), a);
    EXPECT_EQ(e.Payload, QByteArray("ping"));
    EXPECT_EQ(parse(datagram(2, "igmp"), f, e), a);
    // The first match wins.
    EXPECT_EQ(parse(datagram(17, udp(9, 80, "")), f, e), a);
    EXPECT_EQ(parse(datagram(17, udp(9, 81, "")), f, e), b);

    Filters g;
    TZelSniffFlt *d = g.add(prsAll, 0, 0, 0, 0x0A010203);
    TZelSniffFlt *s = g.add(prsAll, 0, 0, 0xC0A80001, 0);
    g.add(7); // no protocol value: matches nothing
    EXPECT_EQ(parse(datagram(17, udp(1, 2, ""), -1, 0, 0x01010101, 0x0A010203), g, e), d);
    EXPECT_EQ(parse(datagram(17, udp(1, 2, ""), -1, 0, 0xC0A80001, 0x0A010204), g, e), s);
    EXPECT_EQ(parse(datagram(17, udp(1, 2, ""), -1, 0, 0xC0A80002, 0x0A010204), g, e), nullptr);
}

TEST(SniffCapture, ProtocolNames)
{
    EXPECT_EQ(IpProtocolName(1), QStringLiteral("ICMP"));
    EXPECT_EQ(IpProtocolName(6), QStringLiteral("TCP"));
    EXPECT_EQ(IpProtocolName(17), QStringLiteral("UDP"));
    EXPECT_EQ(IpProtocolName(2), QStringLiteral("unk (0x02)"));
    EXPECT_EQ(IpProtocolName(0xAB), QStringLiteral("unk (0xAB)"));
}

TEST(SniffDump, RowsPaddingAndHeaderLines)
{
    Filters f;
    f.add(prsAll);
    TIpPcktEntry e;
    const QByteArray d = datagram(17, udp(1234, 80, "A")).left(21);
    ASSERT_NE(parse(d, f, e), nullptr);
    e.Data = d;
    e.Len = qint32(d.size());
    e.Counter = 4;
    const QStringList lines = TSnifferThread::DumpPacket(&e).split(QLatin1Char('\n'));
    ASSERT_EQ(lines.size(), 8); // six lines and the empty rest after the last LF
    EXPECT_EQ(lines[0], QString(78, QLatin1Char('=')));
    EXPECT_EQ(lines[1], QStringLiteral("ID : 4          size: 21        type: UDP        TTL: 64"));
    EXPECT_EQ(lines[2], QStringLiteral("Src:        10.0.0.1:0          Dest:        10.0.0.2:0"));
    EXPECT_EQ(lines[3],
              QStringLiteral("-------00-01-02-03-04-05-06-07-|-08-09-0A-0B-0C-0D-0E-0F-----0123456789ABCDEF"));
    EXPECT_EQ(lines[4],
              QStringLiteral("000000 45 00 00 1D 00 00 00 00 | 40 11 00 00 0A 00 00 01     E.......@......."));
    EXPECT_EQ(lines[5],
              QStringLiteral("000010 0A 00 00 02 04 ") + QString(39, QLatin1Char(' ')) + QStringLiteral("....."));
    EXPECT_EQ(lines[6], QString(78, QLatin1Char('-')));
    EXPECT_TRUE(lines[7].isEmpty());

    TIpPcktEntry empty;
    EXPECT_TRUE(TSnifferThread::DumpPacket(nullptr).isEmpty());
    EXPECT_TRUE(TSnifferThread::DumpPacket(&empty).isEmpty());
}

// Only printable ASCII reaches the console: no control byte, escape or DEL.
TEST(SniffDump, TextColumnHoldsOnlyPrintableCharacters)
{
    QByteArray body;
    for (int i = 0; i < 256; ++i)
        body += char(i);
    Filters f;
    f.add(prsAll);
    TIpPcktEntry e;
    const QByteArray d = datagram(99, body);
    ASSERT_NE(parse(d, f, e), nullptr);
    e.Data = d;
    e.Len = qint32(d.size());
    const QString dump = TSnifferThread::DumpPacket(&e);
    for (QChar c : dump)
        EXPECT_TRUE(c == QLatin1Char('\n') || (c.unicode() >= 32 && c.unicode() <= 126)) << int(c.unicode());
    const QStringList lines = dump.split(QLatin1Char('\n'));
    QString text;
    for (qsizetype i = 4; i < lines.size() - 2; ++i)
        text += lines[i].mid(61);
    QString expect;
    for (unsigned char c : d)
        expect += (c >= 32 && c <= 126) ? QChar(c) : QLatin1Char('.');
    EXPECT_EQ(text, expect);
    EXPECT_TRUE(lines[2].startsWith(QStringLiteral("Src:")));
    EXPECT_TRUE(lines[1].contains(QStringLiteral("type: unk (0x63)")));
}

// The IPv4 header is found by the interface's link type; only IPv4 is taken, a VLAN tag is
// skipped to what it carries, and every other ethertype is no IPv4.
TEST(SniffCapture, Ipv4IsFoundByTheLinkType)
{
    const QByteArray ip = datagram(17, udp(1, 2, "x"));
    const QByteArray macs(12, '\xAA');
    auto eth = [&](const char *typeHex, const QByteArray &body) { return macs + QByteArray::fromHex(typeHex) + body; };
    struct Case {
        const char *name;
        QByteArray frame;
        quint16 hatype;
        quint16 protocol;
        qint32 netOffset;
        qint32 offset; // -1: no IPv4
    };
    const Case cases[] = {
        {"ethernet IPv4", eth("0800", ip), 1, 0x0800, 14, 14},
        {"loopback IPv4", eth("0800", ip), 772, 0x0800, 14, 14},
        {"VLAN with IPv4", eth("8100", QByteArray::fromHex("00070800") + ip), 1, 0x8100, 14, 18},
        {"two VLAN tags with IPv4", eth("88A8", QByteArray::fromHex("000581000007") + QByteArray::fromHex("0800") + ip),
         1, 0x88A8, 14, 22},
        {"ARP", eth("0806", ip), 1, 0x0806, 14, -1},
        {"ethertype 0x88B5", eth("88B5", ip), 1, 0x88B5, 14, -1},
        {"VLAN with ARP", eth("8100", QByteArray::fromHex("00070806") + ip), 1, 0x8100, 14, -1},
        {"IPv6", eth("86DD", ip), 1, 0x86DD, 14, -1},
        {"truncated VLAN", eth("8100", QByteArray::fromHex("00")), 1, 0x8100, 14, -1},
        {"tun (no link header)", ip, 0xFFFE, 0x0800, 0, 0},
        {"raw IP", ip, 519, 0x0800, 0, 0},
        {"tun with IPv6", QByteArray::fromHex("60000000") + ip, 0xFFFE, 0x86DD, 0, -1},
        {"cooked IPv4 (other link type)", QByteArray(6, '\x01') + ip, 824, 0x0800, 6, 6},
        {"cooked, not IPv4", QByteArray(6, '\x01') + ip, 824, 0x0806, 6, -1},
        {"cooked, network header unknown", QByteArray(6, '\x01') + ip, 824, 0x0800, -1, -1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(FindIpv4Offset(c.frame.constData(), qint32(c.frame.size()), c.hatype, c.protocol, c.netOffset),
                  c.offset);
    }
}

// A frame of the largest datagram fits the receive buffer whole behind its link header.
TEST(SniffCapture, LargestDatagramFitsBehindALinkHeader)
{
    EXPECT_GE(SniffFrameMax, 65535 + 14 + 8);
}
