// The sniffer's shared records: its filters with their IPC targets, the forwarding queue of a
// filter, and the log queue that the capture thread, the senders and the logger meet on.
//
// The program object (TZelSniff) owns the filter list, the packet queue and the log queue and
// hands them by reference to the capture thread, the senders and the logger it makes; each of
// those ends before the list or queue it was handed goes. The filter list is filled on the main
// thread before the capture thread starts and is not changed while it runs; the capture thread
// reads it without a lock. The packet queue, the log queue and each forwarding queue are locked
// lists. The filters own their sender and their forwarding queue and are freed on the main
// thread after the capture thread has ended.
#pragma once

#include "core/datadefs_log.h"
#include "core/sniffsettings.h"
#include "platform/TThreadList.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QtGlobal>
#include <atomic>

class TProxySender;
struct TIpPcktEntry;

namespace sniff {
// The sniffer's own protocol choice of an IPC target (not the shared one).
enum TIpProtocol { protUdp = 0, protTcp = 1, protSerial = 2, protIpc = 3 };
} // namespace sniff

// The IPC target of one filter.
struct TConfigData {
    QString IpcId;
    sniff::TIpProtocol Protocol = sniff::protIpc;
    qint32 ReconnectTime = 5; // seconds
};

// One forwarded packet: the hex text of its payload or of its whole datagram.
struct TSnifferIpcEntry {
    QByteArray Data; // upper-case hex digits, no separators
    qint32 Len = 0;  // Data.size()
    qint64 Time = 0; // capture time, ms since the epoch
};
using PSnifferIpcEntry = TSnifferIpcEntry *;

// Most records and hex bytes one forwarding queue holds. A record that would pass either
// bound first drops the oldest ones, which are counted in Dropped.
constexpr qsizetype SniffIpcQueueCap = 16384;
constexpr qint64 SniffIpcQueueBytes = 64ll * 1024 * 1024;

// The forwarding queue of a filter: oldest first; the entries belong to the queue.
class TSniffIpcQueue : public TThreadList<PSnifferIpcEntry> {
public:
    ~TSniffIpcQueue();
    // Appends under the lock, dropping the oldest records while a bound would be passed.
    void Push(PSnifferIpcEntry entry);
    // Takes up to max records, oldest first; rest tells how many stay queued.
    QList<PSnifferIpcEntry> Take(qsizetype max, qsizetype *rest = nullptr);
    // Frees every record.
    void FreeAllEntries();
    qint64 Dropped() const { return m_dropped.load(); }

private:
    qint64 m_bytes = 0; // under the list lock
    std::atomic<qint64> m_dropped{0};
};

// One filter of the program's filter list: its values as the settings file holds them
// (Protocol is a TSnifferProtocol value; Ipc non-zero forwards, IpFrame non-zero forwards the
// whole datagram) and what the program adds for forwarding.
struct TZelSniffFlt {
    qint32 Index = 0; // filter number, from 1
    TSniffFilterSettings Settings;
    TProxySender *Sender = nullptr; // nullptr when IPC is off
    QString IpcId;
    TSniffIpcQueue *Queue = nullptr; // nullptr when IPC is off
    TConfigData Config;
};
using PZelSniffFlt = TZelSniffFlt *;

// The sniffer's log queue: capture and sender messages for the logger, oldest first; the
// entries belong to the queue. At most SniffLogQueueCap + 1 wait: an append first drops the
// oldest.
constexpr qsizetype SniffLogQueueCap = 100;
class TSniffLogQueue : public TThreadList<PLogListEntry> {
public:
    ~TSniffLogQueue();
    // Queues text with the time of now, under the lock (any thread).
    void QueueLog(const QString &text, TLogLevel level = lvSys);
    // Frees every entry.
    void FreeAllEntries();
};

// "Karvento_sniffer_ipc_<instance>_<n>".
QString SnifferIpcId(qint32 instance, qint32 n);

// Prepares a filter for number n of the running instance: every value 0, the IPC id and
// target, a forwarding queue and a sender that tells its failures to log.
void InitFilter(TZelSniffFlt *filter, qint32 instance, qint32 n, TSniffLogQueue &log);
// A filter with Ipc 0 loses its sender and queue.
void FreeSenderWithoutIpc(TZelSniffFlt *filter);
// Frees a filter with its sender (whose thread has ended then) and its queue.
void FreeFilter(TZelSniffFlt *filter);
// Frees every filter of the list and empties it.
void FreeFilterList(QList<PZelSniffFlt> &filters);
