#include "sniffer/cl_sniffer.h"

#include "core/sniffsettings.h"

#include <QDateTime>
#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <linux/if_arp.h>
#include <linux/if_ether.h>
#include <linux/if_packet.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr qint32 EtherHeader = 14;
constexpr qint32 IpHeaderLen = 20;
constexpr int WakeMs = 100; // longest wait for a frame before the stop request is checked

bool isFirstFragment(const TIPHeader &ip)
{
    return (ntohs(ip.FragOff) & 0x1FFF) == 0;
}

bool matchFilter(const TZelSniffFlt &flt, const TIpPcktEntry &e)
{
    const TSniffFilterSettings &f = flt.Settings;
    const quint8 proto = e.IpHeader.Protocol;
    switch (f.Protocol) {
    case prsAll: break;
    case prsIcmp:
        if (proto != 1)
            return false;
        break;
    case prsTcp:
        if (proto != 6)
            return false;
        break;
    case prsUdp:
        if (proto != 17)
            return false;
        break;
    default: return false;
    }
    if (f.DestIp != 0 && f.DestIp != ntohl(e.IpHeader.DestAddr))
        return false;
    if (f.SrcIp != 0 && f.SrcIp != ntohl(e.IpHeader.SrcAddr))
        return false;
    if ((proto == 6 || proto == 17) && (f.SrcPort != 0 || f.DestPort != 0)) {
        // A datagram whose ports are not in it matches no port condition.
        if (!e.HasPorts)
            return false;
        if (f.SrcPort != 0 && f.SrcPort != EntrySrcPort(e))
            return false;
        if (f.DestPort != 0 && f.DestPort != EntryDestPort(e))
            return false;
    }
    return true;
}

} // namespace

quint16 EntrySrcPort(const TIpPcktEntry &e)
{
    if (!e.HasPorts)
        return 0;
    if (e.IpHeader.Protocol == 6)
        return ntohs(e.TcpHeader.SrcPort);
    if (e.IpHeader.Protocol == 17)
        return ntohs(e.UdpHeader.SrcPort);
    return 0;
}

quint16 EntryDestPort(const TIpPcktEntry &e)
{
    if (!e.HasPorts)
        return 0;
    if (e.IpHeader.Protocol == 6)
        return ntohs(e.TcpHeader.DestPort);
    if (e.IpHeader.Protocol == 17)
        return ntohs(e.UdpHeader.DestPort);
    return 0;
}

QString IpProtocolName(quint8 protocol)
{
    switch (protocol) {
    case 1: return QStringLiteral("ICMP");
    case 6: return QStringLiteral("TCP");
    case 17: return QStringLiteral("UDP");
    default:
        return QStringLiteral("unk (0x%1)")
            .arg(QString::number(protocol, 16).toUpper().rightJustified(2, QLatin1Char('0')));
    }
}

TZelSniffFlt *ParseDatagram(const char *data, qint32 n, const QList<PZelSniffFlt> &filters, TIpPcktEntry &e,
                            bool copyPayload)
{
    e.Filter = nullptr;
    if (!data || n <= IpHeaderLen || quint8(data[0]) != 0x45)
        return nullptr;
    std::memcpy(&e.IpHeader, data, sizeof e.IpHeader);
    e.IcmpHeader = {};
    e.TcpHeader = {};
    e.UdpHeader = {};
    e.HasPorts = false;
    e.Payload.clear();

    // The datagram ends at its total length, or at the end of what was received; bytes
    // behind it (frame padding) are no part of any header or payload.
    const qint32 total = ntohs(e.IpHeader.TotalLen);
    const qint32 end = total < IpHeaderLen ? IpHeaderLen : qMin(total, n);
    const qint32 behind = end - IpHeaderLen; // bytes behind the IP header
    qint32 offset = IpHeaderLen;
    auto copyHeader = [&](void *dst, qint32 size) {
        std::memcpy(dst, data + IpHeaderLen, size_t(qMin(size, behind)));
        return behind >= size;
    };
    switch (e.IpHeader.Protocol) {
    case 1:
        copyHeader(&e.IcmpHeader, sizeof(TICMPHeader));
        offset += sizeof(TICMPHeader);
        break;
    case 6:
        // Ports only from a first fragment that holds them; options count as payload.
        e.HasPorts = copyHeader(&e.TcpHeader, sizeof(TTCPHeader)) && isFirstFragment(e.IpHeader);
        offset += sizeof(TTCPHeader);
        break;
    case 17:
        if (isFirstFragment(e.IpHeader)) {
            e.HasPorts = copyHeader(&e.UdpHeader, sizeof(TUDPHeader));
            offset += sizeof(TUDPHeader);
        }
        break;
    default: break;
    }
    const qint32 payloadLen = end - offset;

    for (TZelSniffFlt *f : filters) {
        if (f && matchFilter(*f, e)) {
            if (payloadLen > 0 && copyPayload)
                e.Payload = QByteArray(data + offset, payloadLen);
            e.Filter = f;
            return f;
        }
    }
    return nullptr;
}

// ---- the thread ---------------------------------------------------------------------------

TSnifferThread::TSnifferThread(bool createSuspended, const QString &adapterIp, QList<PZelSniffFlt> *filters)
    : TThread(createSuspended), m_adapterIp(adapterIp), m_filters(filters)
{
    SetStackSize(4 * 1024 * 1024);
}

TSnifferThread::~TSnifferThread()
{
    if (Started()) {
        Terminate();
        WaitFor(-1);
    }
    CloseSocket(0);
}

void TSnifferThread::Log(const QString &text)
{
    SniffQueueLog(text, lvSys);
}

bool TSnifferThread::OpenSocket()
{
    m_counter.store(0);
    m_status.store(0);
    m_socket = socket(AF_PACKET, SOCK_RAW | SOCK_CLOEXEC, htons(ETH_P_ALL));
    if (m_socket < 0) {
        const int err = errno;
        m_status.store(2);
        Log(QStringLiteral("no socket"));
        CloseSocket(err);
        return false;
    }
    // Room for bursts while the thread is busy; root may pass the system's limit.
    const int buf = 32 * 1024 * 1024;
    if (setsockopt(m_socket, SOL_SOCKET, SO_RCVBUFFORCE, &buf, sizeof buf) != 0)
        setsockopt(m_socket, SOL_SOCKET, SO_RCVBUF, &buf, sizeof buf);
    return true;
}

void TSnifferThread::CloseSocket(int errorCode)
{
    if (errorCode != 0)
        Log(QString::number(errorCode));
    if (m_socket >= 0) {
        ::close(m_socket);
        m_socket = -1;
    }
}

void TSnifferThread::Execute()
{
    if (!OpenSocket())
        return;
    QByteArray frame(SniffFrameMax, Qt::Uninitialized);
    while (!Terminated()) {
        pollfd p{m_socket, POLLIN, 0};
        const int pr = poll(&p, 1, WakeMs);
        if (pr <= 0 || !(p.revents & POLLIN))
            continue;
        // Take every frame that is waiting before the next wait. Each is first looked at by
        // its headers only; a frame that matches no filter is dropped without being copied,
        // so heavy traffic of others costs little.
        while (!Terminated()) {
            char head[EtherHeader + 64];
            sockaddr_ll from{};
            socklen_t fromLen = sizeof from;
            const ssize_t full = recvfrom(m_socket, head, sizeof head, MSG_PEEK | MSG_TRUNC | MSG_DONTWAIT,
                                          reinterpret_cast<sockaddr *>(&from), &fromLen);
            if (full < 0)
                break; // nothing more waiting, or a receive error
            // Loopback hands every frame over twice: keep the copy as received.
            const bool skip = (from.sll_hatype == ARPHRD_LOOPBACK && from.sll_pkttype == PACKET_OUTGOING) ||
                              full - EtherHeader <= IpHeaderLen;
            TIpPcktEntry probe;
            if (skip || !ParseDatagram(head + EtherHeader, qint32(qMin<ssize_t>(full, SniffFrameMax) - EtherHeader),
                                       *m_filters, probe, false)) {
                char drop;
                recv(m_socket, &drop, 1, MSG_DONTWAIT | MSG_TRUNC);
                continue;
            }
            const ssize_t r = recv(m_socket, frame.data(), size_t(frame.size()), MSG_DONTWAIT);
            if (r < 0)
                break;
            const qint32 n = qint32(r) - EtherHeader;
            if (n <= IpHeaderLen)
                continue;
            const char *ip = frame.constData() + EtherHeader;
            auto *e = new TIpPcktEntry;
            if (!ParseDatagram(ip, n, *m_filters, *e)) {
                delete e;
                continue;
            }
            e->Data = QByteArray(ip, n);
            e->Len = n;
            {
                TThreadList<PIpPcktEntry>::Guard q(PacketQueue);
                while (q->size() > SniffPacketQueueCap)
                    delete q->takeFirst();
                e->Time = QDateTime::currentMSecsSinceEpoch();
                e->Counter = m_counter.load();
                q->append(e);
                m_counter.fetch_add(1);
            }
        }
    }
    CloseSocket(0);
}

// ---- the dump -----------------------------------------------------------------------------

QString TSnifferThread::DumpPacket(const TIpPcktEntry *e)
{
    if (!e || e->Len <= 0 || e->Len > SniffFrameMax || e->Data.size() < e->Len)
        return QString();
    QByteArray s;
    s.reserve(200 + (e->Len / 16 + 1) * 80);
    s += QByteArray(78, '=') + '\n';
    char line[256];
    std::snprintf(line, sizeof line, "ID : %-5lld      size: %-5d     type: %s        TTL: %d\n",
                  static_cast<long long>(e->Counter), e->Len,
                  IpProtocolName(e->IpHeader.Protocol).toLatin1().constData(), int(e->IpHeader.Ttl));
    s += line;
    std::snprintf(line, sizeof line, "Src: %15s:%d          Dest: %15s:%d\n",
                  SniffNumToIp(ntohl(e->IpHeader.SrcAddr)).toLatin1().constData(), int(EntrySrcPort(*e)),
                  SniffNumToIp(ntohl(e->IpHeader.DestAddr)).toLatin1().constData(), int(EntryDestPort(*e)));
    s += line;
    s += "-------00-01-02-03-04-05-06-07-|-08-09-0A-0B-0C-0D-0E-0F-----0123456789ABCDEF\n";
    static const char hex[] = "0123456789ABCDEF";
    const auto *d = reinterpret_cast<const unsigned char *>(e->Data.constData());
    for (qint32 row = 0; row < e->Len; row += 16) {
        const qint32 k = qMin(16, e->Len - row);
        std::snprintf(line, sizeof line, "%06X ", unsigned(row));
        s += line;
        for (qint32 i = 0; i < k; ++i) {
            if (i == 8)
                s += "| ";
            s += hex[d[row + i] >> 4];
            s += hex[d[row + i] & 15];
            s += ' ';
        }
        if (k < 16) {
            qint32 pad = (16 - k) * 3;
            if (pad > 23)
                pad += 2;
            s += QByteArray(pad, ' ');
        }
        s += "    ";
        // Only printable ASCII reaches the terminal; everything else (control bytes, escape
        // sequences, DEL, bytes above 127) stands as ".".
        for (qint32 i = 0; i < k; ++i) {
            const unsigned char c = d[row + i];
            s += (c >= 32 && c <= 126) ? char(c) : '.';
        }
        s += '\n';
    }
    s += QByteArray(78, '-') + '\n';
    return QString::fromLatin1(s);
}
