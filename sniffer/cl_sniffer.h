// The capture thread of the console sniffer and the dump of a captured packet.
//
// TSnifferThread opens one AF_PACKET raw socket that receives every frame of every interface,
// finds the IPv4 datagram in it by the interface's link type (FindIpv4Offset: Ethernet and
// loopback with VLAN tags skipped, tun/wireguard/raw IP without a link header, the kernel's
// network header for other link types), keeps the datagrams with a 20-byte header that match
// a filter of the filter list it was handed, and queues them as TIpPcktEntry on the packet
// queue it was handed for the console loop (main thread), which frees them. Frames come through a shared receive ring
// (PACKET_RX_RING, TPACKET_V3: 32 blocks of 1 MiB, a block handed over when full or after
// 10 ms), so the thread wakes per block and not per frame, and a whole 65,535-byte datagram
// fits; without a ring it receives frame by frame into a buffer of SniffFrameMax bytes. The
// matches of one block are queued under one lock; the queue bound's drops are counted
// (QueueDropped). It waits at most 100 ms at a time, so a stop request is seen at once also
// on a quiet interface. The thread does not free itself: the program reads its
// Status and Counter and frees it after it has ended.
//
// Loopback delivers every frame twice (as sent and as received): the copy as sent is
// skipped there, so each datagram is seen and counted once, as on every other interface.
//
// ParseDatagram and DumpPacket are plain routines (no state) that the thread and the console
// loop use and tests call directly.
#pragma once

#include "sniffer/datadefs_sniff.h"

#include "platform/TThread.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QtGlobal>
#include <atomic>

struct sockaddr_ll;

enum TSnifferProtocol { prsAll = 0, prsIcmp = 1, prsTcp = 2, prsUdp = 3 };

// Byte-exact copies of the wire headers; multi-byte fields stay in network byte order.
#pragma pack(push, 1)
struct TIPHeader {
    quint8 VerLen;
    quint8 Tos;
    quint16 TotalLen;
    quint16 Ident;
    quint16 FragOff;
    quint8 Ttl;
    quint8 Protocol;
    quint16 Checksum;
    quint32 SrcAddr;
    quint32 DestAddr;
};
struct TICMPHeader {
    quint8 Type;
    quint8 Code;
    quint16 Checksum;
    quint16 Ident;
    quint16 SeqNo;
    quint32 Rest;
};
struct TTCPHeader {
    quint16 SrcPort;
    quint16 DestPort;
    quint32 SeqNo;
    quint32 AckNo;
    quint8 DataOff;
    quint8 Flags;
    quint16 Window;
    quint16 Checksum;
    quint16 UrgPtr;
};
struct TUDPHeader {
    quint16 SrcPort;
    quint16 DestPort;
    quint16 Length;
    quint16 Checksum;
};
#pragma pack(pop)
static_assert(sizeof(TIPHeader) == 20 && sizeof(TICMPHeader) == 12 && sizeof(TTCPHeader) == 20 &&
              sizeof(TUDPHeader) == 8);

// Largest frame received: a 65,535-byte datagram behind the longest link header (Ethernet
// with two VLAN tags, or a cooked header of another link type).
constexpr qint32 SniffFrameMax = 65535 + 64;
// Most packets and datagram bytes waiting for the console: an append first drops the oldest
// while more are queued (or the bytes would pass the bound), so at most SniffPacketQueueCap + 1
// wait. The count absorbs a whole ring block of small frames handed over at once; the bytes
// keep the memory of large ones bounded.
constexpr qsizetype SniffPacketQueueCap = 16384;
constexpr qint64 SniffPacketQueueBytes = 64ll * 1024 * 1024;

// One captured packet; allocated by the capture thread, freed by the console loop.
struct TIpPcktEntry {
    QByteArray Data;    // the IP datagram (the frame without its link header)
    qint32 Len = 0;     // Data.size()
    qint64 Counter = 0; // packets queued before this one
    qint64 Time = 0;    // ms since the epoch when it was captured
    TIPHeader IpHeader{};
    TICMPHeader IcmpHeader{};
    TTCPHeader TcpHeader{};
    TUDPHeader UdpHeader{};
    // The ports of TcpHeader / UdpHeader are the datagram's own: the header lies wholly
    // inside the datagram (and it is its first fragment). Otherwise the ports count as 0 and
    // the datagram matches no filter with a port condition.
    bool HasPorts = false;
    QByteArray Payload;             // empty when there is none
    TZelSniffFlt *Filter = nullptr; // the first filter that matched
};
using PIpPcktEntry = TIpPcktEntry *;

// The packet queue: filled by the capture thread, drained by the console loop; the entries
// belong to the queue.
class TPacketQueue : public TThreadList<PIpPcktEntry> {
public:
    ~TPacketQueue();
    // Frees every entry.
    void FreeAllEntries();
    // Datagram bytes in the queue now: added by the capture thread under the queue's lock,
    // taken off by whoever removes an entry under it.
    std::atomic<qint64> Bytes{0};
};

// Splits a datagram of n bytes into entry (headers, ports, payload) and matches the filters
// in order; the first match is set as entry.Filter and returned (nullptr: none matched, or
// the datagram is not IPv4 with a 20-byte header, or is 20 bytes or less). Nothing beyond the
// n bytes, nor beyond the datagram's total length, is read as a header field.
// With copyPayload false only the headers are read (data then needs to hold the first
// min(n, 40) bytes only): the capture thread so decides before it takes a frame whole.
// The offset of the IPv4 header in a frame of len bytes from an interface of link type
// hatype (sll_hatype), or -1 when the frame carries no IPv4 datagram. Ethernet and loopback:
// behind the 14-byte header, skipping up to two VLAN tags, when the type is 0x0800 (ARP,
// other ethertypes and VLANs that carry them are no IPv4). Interfaces without a link header
// (tun, wireguard, raw IP, PPP, IP tunnels): at 0 when the version is 4. Other link types:
// at netOffset (the kernel's network header, -1 unknown) when protocol (sll_protocol, host
// order) is IPv4.
qint32 FindIpv4Offset(const char *frame, qint32 len, quint16 hatype, quint16 protocol, qint32 netOffset = -1);

TZelSniffFlt *ParseDatagram(const char *data, qint32 n, const QList<PZelSniffFlt> &filters, TIpPcktEntry &entry,
                            bool copyPayload = true);

// Source and destination port of a TCP or UDP entry (0 otherwise or when unknown).
quint16 EntrySrcPort(const TIpPcktEntry &e);
quint16 EntryDestPort(const TIpPcktEntry &e);
// "ICMP", "TCP", "UDP" or "unk (0xNN)".
QString IpProtocolName(quint8 protocol);

class TSnifferThread : public TThread {
public:
    // filters, packets and log belong to the caller and outlive the thread.
    TSnifferThread(bool createSuspended, const QString &adapterIp, const QList<PZelSniffFlt> &filters,
                   TPacketQueue &packets, TSniffLogQueue &log);
    ~TSnifferThread() override;

    // 0 socket open (or not yet tried), 1 the socket layer failed, 2 no raw socket.
    qint32 Status() const { return m_status.load(); }
    // Packets matched so far (including those the queue bound dropped).
    qint64 Counter() const { return m_counter.load(); }
    // Packets the queue bound dropped before the console printed them.
    qint64 QueueDropped() const { return m_queueDropped.load(); }
    // Whether frames come through the shared receive ring (else one receive per frame).
    bool RingMapped() const { return m_ring != nullptr; }
    QString AdapterIp() const { return m_adapterIp; }

    bool OpenSocket();
    void CloseSocket(int errorCode);

    // The dump of one packet; empty for nullptr, Len 0 or Len above 65536.
    static QString DumpPacket(const TIpPcktEntry *entry);

protected:
    void Execute() override;

private:
    // Queues a capture message for the logger.
    void Log(const QString &text);
    void openRing();
    void ringLoop();
    void recvLoop();
    // One received frame: a matching IPv4 datagram joins the batch (true).
    bool takeFrame(const char *frame, qint32 len, const sockaddr_ll &from, qint32 netOffset, qint64 timeMs);
    // Appends the batch to the packet queue under one lock.
    void queueBatch();

    QString m_adapterIp;
    const QList<PZelSniffFlt> &m_filters;
    TPacketQueue &m_packets;
    TSniffLogQueue &m_log;
    int m_socket = -1;
    char *m_ring = nullptr; // the mapped receive ring, nullptr without one
    size_t m_ringSize = 0;
    TIpPcktEntry *m_spare = nullptr; // parsed into; kept while it matches nothing
    QList<PIpPcktEntry> m_batch;     // matched, not yet queued
    std::atomic<qint64> m_counter{0};
    std::atomic<qint64> m_queueDropped{0};
    std::atomic<qint32> m_status{0};
};
