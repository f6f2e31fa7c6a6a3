/*
 * Keeps two kinds of locked, bounded lists and builds and frees the filters that use them. Both
 * lists make room by freeing their oldest entries under the same lock as the append, so a slow
 * reader costs old records and not memory. A filter goes from InitFilter through
 * FreeSenderWithoutIpc, once its settings are filled in, to FreeFilter, and at each step the queue
 * outlives the sender that was handed its pointer.
 */
#include "sniffer/datadefs_sniff.h"

#include "sniffer/cl_sender.h"

#include <QDateTime>
#include <utility>

// ---- forwarding queue ----------------------------------------------------------------------

TSniffIpcQueue::~TSniffIpcQueue()
{
    FreeAllEntries();
}

void TSniffIpcQueue::Push(PSnifferIpcEntry entry)
{
    if (!entry)
        return;
    Guard q(*this);
    // An empty queue ends the loop, so a record larger than the byte bound is still queued, alone.
    // With 16384 records waiting, one is freed and counted, and the append brings the size back to
    // 16384.
    while (!q->isEmpty() && (q->size() >= SniffIpcQueueCap || m_bytes + entry->Data.size() > SniffIpcQueueBytes)) {
        PSnifferIpcEntry old = q->takeFirst();
        m_bytes -= old->Data.size();
        delete old;
        m_dropped.fetch_add(1);
    }
    m_bytes += entry->Data.size();
    q->append(entry);
}

// The records returned no longer belong to the queue: the caller has to free them.
QList<PSnifferIpcEntry> TSniffIpcQueue::Take(qsizetype max, qsizetype *rest)
{
    Guard q(*this);
    const qsizetype n = qMin(max, q->size());
    QList<PSnifferIpcEntry> out = q->mid(0, n);
    q->remove(0, n);
    for (PSnifferIpcEntry e : out)
        m_bytes -= e->Data.size();
    if (rest)
        *rest = q->size();
    return out;
}

void TSniffIpcQueue::FreeAllEntries()
{
    FreeAll([](PSnifferIpcEntry e) { delete e; });
    Guard q(*this);
    m_bytes = 0;
}

// ---- filters --------------------------------------------------------------------------------

QString SnifferIpcId(qint32 instance, qint32 n)
{
    return QStringLiteral("Karvento_sniffer_ipc_%1_%2").arg(instance).arg(n);
}

void InitFilter(TZelSniffFlt *f, qint32 instance, qint32 n, TSniffLogQueue &log)
{
    if (!f)
        return;
    f->Index = n;
    f->Settings = TSniffFilterSettings();
    f->IpcId = SnifferIpcId(instance, n);
    f->Config = TConfigData{f->IpcId, sniff::protIpc, 5};
    if (!f->Queue)
        f->Queue = new TSniffIpcQueue;
    if (!f->Sender)
        f->Sender = new TProxySender(n, f->Config, f->Queue, log);
}

void FreeSenderWithoutIpc(TZelSniffFlt *f)
{
    if (!f || f->Settings.Ipc != 0)
        return;
    // The sender goes before the queue it was handed, and both become nullptr because FreeFilter
    // deletes them again later.
    delete f->Sender;
    f->Sender = nullptr;
    delete f->Queue;
    f->Queue = nullptr;
}

void FreeFilter(TZelSniffFlt *f)
{
    if (!f)
        return;
    delete f->Sender; // its thread has ended when this returns
    delete f->Queue;
    delete f;
}

void FreeFilterList(QList<PZelSniffFlt> &filters)
{
    for (PZelSniffFlt f : std::as_const(filters))
        FreeFilter(f);
    filters.clear();
}

// ---- log queue --------------------------------------------------------------------------------

TSniffLogQueue::~TSniffLogQueue()
{
    FreeAllEntries();
}

void TSniffLogQueue::QueueLog(const QString &text, TLogLevel level)
{
    auto *e = new TLogListEntry;
    e->Text = text;
    e->Level = level;
    e->Flag = false;
    e->Time = QDateTime::currentDateTime();
    Guard q(*this);
    while (q->size() > SniffLogQueueCap)
        FreeLogListEntry(q->takeFirst());
    q->append(e);
}

void TSniffLogQueue::FreeAllEntries()
{
    FreeAll([](PLogListEntry e) { FreeLogListEntry(e); });
}
