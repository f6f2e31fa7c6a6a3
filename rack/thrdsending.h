// TSendigThread: the rack program's sending thread. It drains the send queue (SendQueue,
// rack/rackdefs.h) that the sequence windows, the single-message windows, the proxies and the
// automatic-response thread fill, and sends every telegram through its target rack client.
//
// Passes. The thread sleeps while the queue is empty and wakes when something is queued (the
// queue's own wait). A pass takes at most 100 entries off the front of the queue under the
// queue's lock and sends them after releasing it, so producers (the GUI thread among them)
// never wait for a send; the next pass follows at once while entries are left. Queue order is
// kept.
//
// One entry: when it names a processor (ProcIdx not -1) that the processor table knows, the
// text goes through that processor (CallStartDataProcessorMsg with the processor's process
// parameters; a result 0 replaces the text, anything else keeps it). The table loads each
// processor's library once, from its own copy in "Procs_0_110/" of the configuration directory,
// and hands every call its own TLibHandle, so a processor deleted meanwhile (Forget) stays
// loaded until the call under way returns; a library that does not load is tried again by the
// next entry. Then the entry goes to its target slot (IsHex = not IsText); an entry whose slot
// does not exist is freed unsent; a failure is logged ("send queued telegram failed: ...") and
// the next entry goes on.
//
// The table is filled by the GUI thread (Publish, with the processor list as it stands, and
// Forget from the processor-deletion hook); every access holds its lock.
#pragma once

#include "core/gen_datadefs.h"
#include "platform/TThread.h"
#include "platform/TThreadList.h"
#include "rack/rackdefs.h"

#include <QList>
#include <QString>
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>

class TSendProcessors {
public:
    struct TProc {
        qint32 idx = -1;
        QString DllFn;
        QString ProcessParams;
    };
    void Publish(const QList<TProc> &Procs);
    // The processor list as it stands (GUI thread).
    void PublishFrom(const QList<PPreProcessor> &List);
    void Forget(qint32 Idx);
    void Clear();
    // Any thread: the loaded library of processor Idx and its process parameters; empty when
    // there is no such processor or its library does not load.
    TLibHandle Get(qint32 Idx, QString &Params);
    qint32 Loads() const { return m_loads; }

private:
    struct TLoaded {
        TPreProcessor Proc;
        TClSvrPreProcessor Use;
    };
    std::mutex m_mutex;
    std::map<qint32, TProc> m_published;
    std::map<qint32, std::unique_ptr<TLoaded>> m_loaded;
    std::atomic<qint32> m_loads{0};
};

class TSendigThread : public TThread {
public:
    // Sends one telegram to the slot with that index number; false when there is no such slot.
    using TSendFn = std::function<bool(qint32 SlotIndex, const QString &Text, bool IsHex)>;
    // Without Send the telegrams go to the rack clients (rack/rackclientreg.h).
    explicit TSendigThread(TThreadList<TRackInOutMsg> &Queue, TSendFn Send = {});
    ~TSendigThread() override;

    TSendProcessors &Processors() { return m_procs; }
    // Asks the thread to end and wakes it (the owner then deletes it, which waits).
    void Stop();
    // Called on the thread with the number of entries of every pass (tests).
    std::function<void(qint32)> OnPass;
    // Sends an entry meant for one peer (ToPeer: an automatic response to the peer that asked);
    // false when there is no such slot. Set before Start; without it such an entry goes to
    // SendToRackSlotPeer when the thread sends to the rack clients, else through Send.
    using TSendPeerFn = std::function<bool(const TRackInOutMsg &Entry, bool IsHex)>;
    TSendPeerFn SendPeer;

    static constexpr qint32 MaxPerPass = 100;

protected:
    void Execute() override;

private:
    void sendOne(TRackInOutMsg &Entry);

    TThreadList<TRackInOutMsg> &m_queue;
    TSendFn m_send;
    bool m_toRack = false; // m_send is SendToRackSlot
    TSendProcessors m_procs;
};

// Sends through the rack client of the slot (rack/rackclientreg.h).
bool SendToRackSlot(qint32 SlotIndex, const QString &Text, bool IsHex);
// Sends Entry's text to its peer through the rack client of its slot (TZelRackClient::SendToPeer).
bool SendToRackSlotPeer(const TRackInOutMsg &Entry, bool IsHex);
