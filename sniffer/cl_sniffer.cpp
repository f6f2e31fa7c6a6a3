/*
 * Captures frames from a packet socket, keeps the IPv4 datagrams that match a filter and prints a
 * queued one as a hex dump. The thread opens the socket in Execute and reads through a mapped
 * receive ring, or frame by frame when no ring can be set up. Both loops pass frames to takeFrame,
 * which finds the IP header, has ParseDatagram fill an entry and choose its filter, and collects
 * the match in a batch private to the thread. queueBatch then moves the batch into the shared
 * packet queue under its lock, dropping the oldest entries when the bounds are passed. Whoever
 * takes an entry from that queue can turn it into text with DumpPacket.
 */
#include "sniffer/cl_sniffer.h"

#include "core/sniffsettings.h"

#include <QDateTime>
#include <utility>
#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <linux/if_arp.h>
#include <linux/if_ether.h>
#include <linux/if_packet.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr qint32 EtherHeader = 14;
constexpr qint32 IpHeaderLen = 20;
constexpr int WakeMs = 100; // longest wait for a frame before the stop request is checked

// The low 13 bits of FragOff are the fragment offset in units of 8 bytes; the mask removes the
// flags. 0x2000 (more fragments, offset 0) is a first fragment, 0x00B9 (offset 185, byte 1480) is
// not.
bool isFirstFragment(const TIPHeader &ip)
{
    return (ntohs(ip.FragOff) & 0x1FFF) == 0;
}

// All conditions that are set must hold; an address or port of 0 in the settings stands for any
// value. The settings hold host byte order, so the header's addresses are converted before
// comparing.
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
    // An unknown protocol setting matches nothing, rather than everything.
    default: return false;
    }
    if (f.DestIp != 0 && f.DestIp != ntohl(e.IpHeader.DestAddr))
        return false;
    if (f.SrcIp != 0 && f.SrcIp != ntohl(e.IpHeader.SrcAddr))
        return false;
    // Ports are compared only for TCP and UDP. Under prsAll an ICMP datagram therefore passes even
    // when the filter names a port.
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

// Source port in host byte order. The result is 0 when the datagram carried no ports, for example
// a later fragment, so callers need not check HasPorts first.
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
        // Other protocols are shown as two upper-case hex digits: 47 gives "unk (0x2F)", 2 gives
        // "unk (0x02)".
        return QStringLiteral("unk (0x%1)")
            .arg(QString::number(protocol, 16).toUpper().rightJustified(2, QLatin1Char('0')));
    }
}

// Fills e from the n bytes at data and returns the first matching filter in list order, or null.
// On an early null only e.Filter has been reset, so the other fields of a reused entry may still
// describe an earlier datagram.
TZelSniffFlt *ParseDatagram(const char *data, qint32 n, const QList<PZelSniffFlt> &filters, TIpPcktEntry &e,
                            bool copyPayload)
{
    e.Filter = nullptr;
    // 0x45 is version 4 with a header of 5 words, 20 bytes. Headers with options are refused,
    // which lets the code below use a fixed header length.
    if (!data || n <= IpHeaderLen || quint8(data[0]) != 0x45)
        return nullptr;
    std::memcpy(&e.IpHeader, data, sizeof e.IpHeader);
    // The entry may have been used for a rejected frame before. Clearing the headers also makes
    // the bytes a cut-off header lacks read as zero.
    e.IcmpHeader = {};
    e.TcpHeader = {};
    e.UdpHeader = {};
    e.HasPorts = false;
    e.Payload.clear();

    // The datagram ends at its total length, or at the end of what was received; bytes
    // behind it (frame padding) are no part of any header or payload.
    const qint32 total = ntohs(e.IpHeader.TotalLen);
    // With 46 bytes received and a total length of 40, end is 40 and the 6 bytes of padding are
    // left out. A total length below 20 counts as 20, so nothing behind the IP header is read.
    const qint32 end = total < IpHeaderLen ? IpHeaderLen : qMin(total, n);
    const qint32 behind = end - IpHeaderLen; // bytes behind the IP header
    qint32 offset = IpHeaderLen;
    // Copies as much of the header as is present and returns whether it was complete; qMin keeps
    // the read inside the datagram.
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
        // A later UDP fragment has no UDP header: its payload starts directly behind the IP
        // header, so offset stays at 20.
        if (isFirstFragment(e.IpHeader)) {
            e.HasPorts = copyHeader(&e.UdpHeader, sizeof(TUDPHeader));
            offset += sizeof(TUDPHeader);
        }
        break;
    default: break;
    }
    // Negative when the transport header is cut: 8 bytes behind the IP header of a TCP datagram
    // give 28 - 40 = -12. The test for > 0 below must therefore stay.
    const qint32 payloadLen = end - offset;

    // The first match wins, so the order of the filters decides which one a datagram is assigned
    // to.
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

// ---- packet queue ---------------------------------------------------------------------------

TPacketQueue::~TPacketQueue()
{
    FreeAllEntries();
}

void TPacketQueue::FreeAllEntries()
{
    FreeAll([](PIpPcktEntry e) { delete e; });
    // Bytes is the sum of Len over the queued entries, which queueBatch tests against its bound;
    // it has to return to zero together with the entries.
    Bytes.store(0);
}

// ---- link layers --------------------------------------------------------------------------

qint32 FindIpv4Offset(const char *frame, qint32 len, quint16 hatype, quint16 protocol, qint32 netOffset)
{
    if (!frame || len <= 0)
        return -1;
    const auto *f = reinterpret_cast<const unsigned char *>(frame);
    switch (hatype) {
    case ARPHRD_ETHER:
    case ARPHRD_LOOPBACK: {
        if (len < EtherHeader)
            return -1;
        qint32 off = EtherHeader;
        // The type field is big-endian at bytes 12 and 13. With one VLAN tag the real type is read
        // from bytes 16 and 17 and off becomes 18.
        quint16 type = quint16((f[12] << 8) | f[13]);
        // At most two VLAN tags (802.1Q, 802.1ad) lie between the addresses and the type of
        // what they carry.
        for (int tags = 0; tags < 2 && (type == ETH_P_8021Q || type == ETH_P_8021AD); ++tags) {
            // Checked before the tag is read, so a frame that ends inside a tag is rejected
            // instead of read past its end.
            if (off + 4 > len)
                return -1;
            type = quint16((f[off + 2] << 8) | f[off + 3]);
            off += 4;
        }
        // After a third VLAN tag type is still a VLAN type, so such a frame gives -1. Only one
        // byte behind off is assured here; takeFrame checks for a full IP header.
        return type == ETH_P_IP && off < len ? off : -1;
    }
    case ARPHRD_NONE:   // tun, wireguard
    case ARPHRD_RAWIP:  // raw IP devices
    case ARPHRD_PPP:    // the PPP header is gone on a packet socket
    case ARPHRD_TUNNEL: // ipip
    // These devices deliver no link header: the datagram starts at byte 0, and the upper half of
    // that byte is the IP version.
    case ARPHRD_SIT: return (f[0] >> 4) == 4 ? 0 : -1;
    default:
        // Other link types: the kernel's own network header, when it says IPv4.
        if (protocol == ETH_P_IP && netOffset >= 0 && netOffset < len && (f[netOffset] >> 4) == 4)
            return netOffset;
        return -1;
    }
}

// ---- the thread ---------------------------------------------------------------------------

namespace {

// The receive ring: blocks handed over when full or after BlockRetireMs.
constexpr unsigned RingBlockSize = 1u << 20;
// 32 blocks of 1 MiB make a ring of 32 MiB.
constexpr unsigned RingBlocks = 32;
constexpr unsigned RingFrameSize = 2048;
constexpr unsigned BlockRetireMs = 10;

} // namespace

TSnifferThread::TSnifferThread(bool createSuspended, const QString &adapterIp, const QList<PZelSniffFlt> &filters,
                               TPacketQueue &packets, TSniffLogQueue &log)
    : TThread(createSuspended), m_adapterIp(adapterIp), m_filters(filters), m_packets(packets), m_log(log)
{
    SetStackSize(4 * 1024 * 1024);
}

TSnifferThread::~TSnifferThread()
{
    // The running thread reads the mapped ring, so it must have ended before CloseSocket unmaps
    // it. After a normal run Execute has already released both and the call finds nothing to do.
    if (Started()) {
        Terminate();
        WaitFor(-1);
    }
    CloseSocket(0);
}

void TSnifferThread::Log(const QString &text)
{
    m_log.QueueLog(text, lvSys);
}

bool TSnifferThread::OpenSocket()
{
    m_counter.store(0);
    m_status.store(0);
    m_socket = socket(AF_PACKET, SOCK_RAW | SOCK_CLOEXEC, htons(ETH_P_ALL));
    if (m_socket < 0) {
        // Saved at once, because the calls that follow may change errno.
        const int err = errno;
        m_status.store(2);
        Log(QStringLiteral("no socket"));
        CloseSocket(err);
        return false;
    }
    openRing();
    if (!m_ring) {
        // Without a ring every frame is received on its own: room for bursts while the
        // thread is busy; root may pass the system's limit.
        const int buf = 32 * 1024 * 1024;
        // The forced size needs a privilege; without it the call fails and the plain option takes
        // what the system's limit allows.
        if (setsockopt(m_socket, SOL_SOCKET, SO_RCVBUFFORCE, &buf, sizeof buf) != 0)
            setsockopt(m_socket, SOL_SOCKET, SO_RCVBUF, &buf, sizeof buf);
    }
    return true;
}

// m_ring is set only at the very end, so it stays null on each failure; OpenSocket and Execute
// choose frame-by-frame reception by that.
void TSnifferThread::openRing()
{
    // The version has to be set before the ring is requested, because it decides how the kernel
    // reads req.
    int version = TPACKET_V3;
    if (setsockopt(m_socket, SOL_PACKET, PACKET_VERSION, &version, sizeof version) != 0) {
        Log(QStringLiteral("no receive ring (%1), frames are received one by one").arg(errno));
        return;
    }
    tpacket_req3 req{};
    req.tp_block_size = RingBlockSize;
    req.tp_block_nr = RingBlocks;
    req.tp_frame_size = RingFrameSize;
    // The kernel refuses a ring whose frame count does not fit its blocks: 1 MiB / 2048 = 512
    // frames per block, times 32 blocks = 16384.
    req.tp_frame_nr = RingBlockSize / RingFrameSize * RingBlocks;
    req.tp_retire_blk_tov = BlockRetireMs;
    if (setsockopt(m_socket, SOL_PACKET, PACKET_RX_RING, &req, sizeof req) != 0) {
        Log(QStringLiteral("no receive ring (%1), frames are received one by one").arg(errno));
        version = TPACKET_V1;
        setsockopt(m_socket, SOL_PACKET, PACKET_VERSION, &version, sizeof version);
        return;
    }
    const size_t size = size_t(RingBlockSize) * RingBlocks;
    void *map = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_LOCKED, m_socket, 0);
    if (map == MAP_FAILED) // locked pages may be limited
        map = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, m_socket, 0);
    if (map == MAP_FAILED) {
        Log(QStringLiteral("no receive ring (%1), frames are received one by one").arg(errno));
        // A ring that is set up but not mapped would take every frame: the socket starts anew.
        ::close(m_socket);
        m_socket = socket(AF_PACKET, SOCK_RAW | SOCK_CLOEXEC, htons(ETH_P_ALL));
        if (m_socket < 0)
            m_status.store(2);
        return;
    }
    m_ring = static_cast<char *>(map);
    m_ringSize = size;
}

// A nonzero errorCode is logged as a plain number. Both handles are reset after release, so a
// repeated call does nothing more.
void TSnifferThread::CloseSocket(int errorCode)
{
    if (errorCode != 0)
        Log(QString::number(errorCode));
    if (m_ring) {
        munmap(m_ring, m_ringSize);
        m_ring = nullptr;
        m_ringSize = 0;
    }
    if (m_socket >= 0) {
        ::close(m_socket);
        m_socket = -1;
    }
}

bool TSnifferThread::takeFrame(const char *frame, qint32 len, const sockaddr_ll &from, qint32 netOffset, qint64 timeMs)
{
    // Loopback hands every frame over twice: keep the copy as received.
    if (from.sll_hatype == ARPHRD_LOOPBACK && from.sll_pkttype == PACKET_OUTGOING)
        return false;
    // sll_protocol is in network byte order, while FindIpv4Offset compares with host order
    // constants.
    const qint32 off = FindIpv4Offset(frame, len, from.sll_hatype, ntohs(from.sll_protocol), netOffset);
    if (off < 0)
        return false;
    const char *ip = frame + off;
    const qint32 n = len - off;
    if (n <= IpHeaderLen)
        return false;
    // One spare entry is reused until a frame matches, so rejected frames cost no allocation.
    if (!m_spare)
        m_spare = new TIpPcktEntry;
    TIpPcktEntry *e = m_spare;
    if (!ParseDatagram(ip, n, m_filters, *e))
        return false;
    // A deep copy, needed because the ring block or receive buffer is overwritten later. Data and
    // Len cover everything behind the link header, including padding that Payload leaves out.
    e->Data = QByteArray(ip, n);
    e->Len = n;
    e->Time = timeMs;
    m_batch.append(e);
    // The batch owns the entry now; the next frame gets a new one.
    m_spare = nullptr;
    return true;
}

void TSnifferThread::queueBatch()
{
    if (m_batch.isEmpty())
        return;
    {
        // The lock is taken once per batch rather than once per frame, which keeps the queue free
        // for its reader while frames are parsed.
        TPacketQueue::Guard q(m_packets);
        for (PIpPcktEntry e : std::as_const(m_batch)) {
            // The oldest entries give way to the new one. The loop ends at an empty queue, so an
            // entry larger than the byte bound by itself is still appended.
            while (!q->isEmpty() &&
                   (q->size() > SniffPacketQueueCap || m_packets.Bytes.load() + e->Len > SniffPacketQueueBytes)) {
                PIpPcktEntry old = q->takeFirst();
                m_packets.Bytes.fetch_sub(old->Len);
                delete old;
                m_queueDropped.fetch_add(1);
            }
            m_packets.Bytes.fetch_add(e->Len);
            // Numbers are given at queueing and are not reused after a drop: if entries 0 and 1
            // are pushed out, the reader sees 2 first, and the gap shows the loss.
            e->Counter = m_counter.load();
            q->append(e);
            m_counter.fetch_add(1);
        }
    }
    // Only the pointers are cleared; the entries belong to the queue now.
    m_batch.clear();
}

void TSnifferThread::Execute()
{
    if (!OpenSocket())
        return;
    if (m_ring)
        ringLoop();
    else
        recvLoop();
    queueBatch();
    delete m_spare;
    m_spare = nullptr;
    CloseSocket(0);
}

void TSnifferThread::ringLoop()
{
    unsigned block = 0;
    while (!Terminated()) {
        auto *bd = reinterpret_cast<tpacket_block_desc *>(m_ring + size_t(block) * RingBlockSize);
        // Without the user bit the block still belongs to the kernel. The acquire load makes sure
        // the block's contents are read only after its status. The wait is bounded by WakeMs so
        // that a stop request is noticed on a quiet network.
        if ((__atomic_load_n(&bd->hdr.bh1.block_status, __ATOMIC_ACQUIRE) & TP_STATUS_USER) == 0) {
            pollfd p{m_socket, POLLIN | POLLERR, 0};
            poll(&p, 1, WakeMs);
            continue;
        }
        const tpacket_hdr_v1 &bh = bd->hdr.bh1;
        const char *pkt = reinterpret_cast<const char *>(bd) + bh.offset_to_first_pkt;
        for (quint32 i = 0; i < bh.num_pkts; ++i) {
            const auto *h = reinterpret_cast<const tpacket3_hdr *>(pkt);
            const auto *from = reinterpret_cast<const sockaddr_ll *>(pkt + TPACKET_ALIGN(sizeof(tpacket3_hdr)));
            // A frame is whole in the ring (a block holds the largest one); tp_snaplen is the
            // received length.
            const qint32 netOffset = h->tp_net >= h->tp_mac ? qint32(h->tp_net - h->tp_mac) : -1;
            // tp_mac and tp_net count from the packet header, takeFrame wants the offset within
            // the frame: 82 and 96 give 14. The kernel's time stamp becomes milliseconds: 5 s and
            // 250000000 ns give 5250.
            takeFrame(pkt + h->tp_mac, qint32(h->tp_snaplen), *from, netOffset,
                      qint64(h->tp_sec) * 1000 + h->tp_nsec / 1000000);
            if (h->tp_next_offset == 0)
                break;
            pkt += h->tp_next_offset;
        }
        queueBatch();
        // From this store on the kernel may overwrite the block, so it must come after the last
        // read from it. The release order keeps those reads in front.
        __atomic_store_n(&bd->hdr.bh1.block_status, TP_STATUS_KERNEL, __ATOMIC_RELEASE);
        // The kernel fills the blocks in ring order, so they must be visited in the same order;
        // block 31 is followed by block 0.
        block = (block + 1) % RingBlocks;
    }
}

void TSnifferThread::recvLoop()
{
    // One buffer serves all frames; a frame longer than SniffFrameMax is cut to that length.
    QByteArray frame(SniffFrameMax, Qt::Uninitialized);
    while (!Terminated()) {
        pollfd p{m_socket, POLLIN, 0};
        const int pr = poll(&p, 1, WakeMs);
        if (pr <= 0 || !(p.revents & POLLIN))
            continue;
        // Every frame that waits, then the next wait.
        for (int k = 0; k < 256 && !Terminated(); ++k) {
            sockaddr_ll from{};
            socklen_t fromLen = sizeof from;
            // Does not block: when no frame is left it returns -1 and ends the round. The limit of
            // 256 frames per round makes the batch reach the queue even when traffic never pauses.
            const ssize_t r = recvfrom(m_socket, frame.data(), size_t(frame.size()), MSG_DONTWAIT,
                                       reinterpret_cast<sockaddr *>(&from), &fromLen);
            if (r < 0)
                break;
            // There is no kernel network offset on this path, hence -1, and the time is that of
            // reading, not of arrival.
            takeFrame(frame.constData(), qint32(r), from, -1, QDateTime::currentMSecsSinceEpoch());
        }
        queueBatch();
    }
}

// ---- the dump -----------------------------------------------------------------------------

QString TSnifferThread::DumpPacket(const TIpPcktEntry *e)
{
    // An entry whose Len does not fit its Data gives an empty string, since the loops below index
    // Data up to Len.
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
    // Ports print as 0 for datagrams without them, such as ICMP.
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
            // Pads a short last row so its text column lines up. A missing byte takes 3 columns,
            // and with 8 or fewer bytes the "| " separator is missing too: 8 bytes give 24 + 2 =
            // 26, 9 bytes give 21.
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
