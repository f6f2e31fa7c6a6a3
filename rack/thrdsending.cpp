// The rack program's sending thread (see the header).
#include "rack/thrdsending.h"

#include "core/datadefs_log.h"
#include "engine/cl_dataproc.h"
#include "rack/cl_ZelRackClient.h"
#include "rack/rackclientreg.h"

#include <exception>

// ---- processor table ----------------------------------------------------------------------------

void TSendProcessors::Publish(const QList<TProc> &Procs)
{
    std::lock_guard<std::mutex> lk(m_mutex);
    m_published.clear();
    // With a repeated idx the later entry of Procs wins.
    for (const TProc &p : Procs)
        m_published[p.idx] = p;
    // A loaded copy whose processor changed its library or went away is let go.
    for (auto it = m_loaded.begin(); it != m_loaded.end();) {
        auto p = m_published.find(it->first);
        if (p == m_published.end() || p->second.DllFn != it->second->Proc.sDllFn)
            it = m_loaded.erase(it);
        else {
            // Get reads the loaded copy before the published one, so changed parameters must be
            // written into it too; the library itself stays loaded.
            it->second->Proc.ProcessParams = p->second.ProcessParams;
            ++it;
        }
    }
}

// Null entries are skipped. The fields are copied by value first, so the table keeps no pointer
// into the list.
void TSendProcessors::PublishFrom(const QList<PPreProcessor> &List)
{
    QList<TProc> procs;
    for (PPreProcessor p : List)
        if (p)
            procs.append({p->idx, p->sDllFn, p->ProcessParams});
    Publish(procs);
}

// Both maps must lose the entry: left in m_published it would be loaded again by the next Get,
// left in m_loaded it would go on being handed out.
void TSendProcessors::Forget(qint32 Idx)
{
    std::lock_guard<std::mutex> lk(m_mutex);
    m_published.erase(Idx);
    m_loaded.erase(Idx);
}

void TSendProcessors::Clear()
{
    std::lock_guard<std::mutex> lk(m_mutex);
    m_published.clear();
    m_loaded.clear();
}

// A loaded copy answers at once; otherwise the published entry is loaded under the lock, so two
// callers cannot load one processor twice, but Publish and Forget wait meanwhile. Params is
// written only when a library is returned.
TLibHandle TSendProcessors::Get(qint32 Idx, QString &Params)
{
    std::lock_guard<std::mutex> lk(m_mutex);
    auto l = m_loaded.find(Idx);
    if (l != m_loaded.end()) {
        Params = l->second->Proc.ProcessParams;
        return l->second->Use.LibHandle;
    }
    auto p = m_published.find(Idx);
    if (p == m_published.end())
        return nullptr;
    // Use.Proc points at Proc in the same object. On the heap both keep their address when the
    // pointer moves into m_loaded.
    auto loaded = std::make_unique<TLoaded>();
    loaded->Proc.idx = Idx;
    loaded->Proc.sDllFn = p->second.DllFn;
    loaded->Proc.ProcessParams = p->second.ProcessParams;
    InitClSvrPreProcessor(&loaded->Use, 110, 0);
    loaded->Use.idx = Idx;
    loaded->Use.Proc = &loaded->Proc;
    // Counts attempts, so a failed load raises it too.
    ++m_loads;
    if (!LoadDataProcessorCopy(&loaded->Use)) {
        QueueLog(QStringLiteral("load data processor failed: ") + p->second.DllFn, lvError);
        return nullptr; // the next entry tries again
    }
    Params = loaded->Proc.ProcessParams;
    TLibHandle lib = loaded->Use.LibHandle;
    m_loaded[Idx] = std::move(loaded);
    return lib;
}

// ---- thread -------------------------------------------------------------------------------------

bool SendToRackSlot(qint32 SlotIndex, const QString &Text, bool IsHex)
{
    return RackClients().With(SlotIndex, [&](TZelRackClient &c) { c.Send(Text, IsHex); });
}

bool SendToRackSlotPeer(const TRackInOutMsg &Entry, bool IsHex)
{
    return RackClients().With(Entry.TargetSlot, [&](TZelRackClient &c) {
        c.SendToPeer(Entry.Text, IsHex, Entry.PeerId, Entry.PeerIp, Entry.PeerPort);
    });
}

TSendigThread::TSendigThread(TThreadList<TRackInOutMsg> &Queue, TSendFn Send)
    : TThread(true), m_queue(Queue), m_send(Send ? std::move(Send) : TSendFn(SendToRackSlot)), m_toRack(!Send)
{
    SetStackSize(4194304);
}

// Execute works on the members, so its end is awaited before they are destroyed.
TSendigThread::~TSendigThread()
{
    Stop();
    EndAndWait();
}

void TSendigThread::Stop()
{
    // The flag comes first: a thread woken before it was set would find the loop condition
    // unchanged and wait again.
    Terminate();
    m_queue.Wake();
}

void TSendigThread::sendOne(TRackInOutMsg &Entry)
{
    if (Entry.ProcIdx != -1) {
        QString params;
        TLibHandle lib = m_procs.Get(Entry.ProcIdx, params);
        if (lib) {
            QByteArray out;
            if (CallStartDataProcessorMsg(lib, Entry.Text.toLatin1(), params, out) == 0)
                Entry.Text = QString::fromLatin1(out);
        }
    }
    // Checked after the processor step, so an entry without a target still runs through its
    // processor.
    if (Entry.TargetSlot < 0)
        return;
    if (Entry.ToPeer && SendPeer)
        SendPeer(Entry, !Entry.IsText);
    else if (Entry.ToPeer && m_toRack)
        SendToRackSlotPeer(Entry, !Entry.IsText);
    else
        m_send(Entry.TargetSlot, Entry.Text, !Entry.IsText);
}

void TSendigThread::Execute()
{
    while (!Terminated()) {
        if (!m_queue.WaitNotEmpty(1000))
            continue;
        QList<TRackInOutMsg> pass;
        {
            TThreadList<TRackInOutMsg>::Guard g(m_queue);
            // With 250 entries waiting the passes take 100, 100 and 50.
            const qsizetype n = std::min<qsizetype>(g->size(), MaxPerPass);
            pass = g->mid(0, n);
            g->remove(0, n);
        }
        if (OnPass)
            OnPass(qint32(pass.size()));
        // Stop does not cut a pass short: entries already taken off the queue are still sent.
        for (TRackInOutMsg &e : pass) {
            try {
                sendOne(e);
            } catch (const std::exception &ex) {
                QueueLog(QStringLiteral("send queued telegram failed: ") + QString::fromUtf8(ex.what()), lvError);
            }
        }
    }
}
