// TAytThread: the rack program's keep-alive thread. It serves the keep-alive client list
// (AytClientList: the index numbers of the slots whose keep-alive is on, each at most once) and
// sends each slot's keep-alive message when more than its interval has passed since its last
// one.
//
// What the thread reads of a slot is the slot's schedule (TAytSchedule::TSlot): on, interval,
// the message text and its hex flag, and the last time. The GUI thread puts it there, under the
// list's lock, whenever a slot is added or changed or a keep-alive entry is edited or deleted
// (Put, Remove, DropMessage), and the thread never reads a slot or a keep-alive entry itself, so
// neither is ever read after it was freed. The thread is not stopped for such changes: each
// change wakes it, and it goes on with the new schedule.
//
// A pass, under the list's lock: the slots are kept in the order of their due times (a heap the
// thread makes anew after every change of the schedule), and every slot that is on and whose
// gap since its last time is more than its interval (never exactly the interval) is due, at
// most MaxPerPass of them in one pass (a full pass is followed at once by the next, so no due
// slot is skipped). A slot whose last time is 0 (just switched on) is due at once. Then,
// without the lock, every due slot with a message whose client is ready (IsSendReady:
// connected and, for a server, with a peer) gets its message through its client (the bytes the
// schedule made of the entry's text and bBin once, TZelRackClient::SendBytes), and the slot's
// last time becomes the instant just before its own send (sent or not), so the time a send
// waited in its pass never shortens that client's next gap. The thread then sleeps until the
// next slot is due or the schedule changes, and at least PassGapUs from the start of its last
// pass, so slots due close together go out in one pass (one wake-up, not one per slot): a
// client's gap is its interval plus at most that and the wake-up, and a 50 ms client gets
// about 20 messages a second.
//
// Spread: slots switched on together (at least SpreadMinGroup taken in one pass for their first
// time, e.g. 1000 at the program's start) send their first message at once, and after it each
// one's next due time gets its own share of its interval (the k-th of n: k/n of it), once. So
// they do not stay one burst sent on one thread in one go every interval, whose length,
// stretched by whatever else runs on the machine, would land in the gaps of the clients at its
// end; each later pass carries an even share. That one gap of each such client is longer than
// its interval (by less than one interval); no gap is ever shorter than the interval.
//
// The activity notices of the sends (TZelRackClient's OnData) are gathered and handed to the
// GUI thread together, at most every TZelRackClient::NoticeFlushMs (TNoticeBatch).
//
// Sends are queued by the connection layer (TZelRackClient::Send does not wait), so a client
// whose peer stops reading never delays the others; that client's own keep-alives go on into
// its connection's send queue, and once that is full each one fails with the client's error
// line ("send: [<n>] not sent - send queue full"). The processor chosen for a keep-alive entry
// is not applied: the message goes out as stored.
#pragma once

#include "platform/TThread.h"
#include "platform/TThreadList.h"

#include <QByteArray>
#include <QString>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <unordered_map>

class TAytSchedule {
public:
    struct TSlot {
        bool Act = false;
        qint32 Interval = 1000; // ms
        bool HasMsg = false;
        qint64 MsgIdx = -1;
        QString Msg;
        bool Bin = true;
        std::chrono::steady_clock::time_point Last{}; // epoch = never
        // Made by the schedule from Msg and Bin (what the client's Send would make of them).
        QByteArray Bytes;
        // The thread's own (Put keeps them for a listed slot): the due time its heap entry was
        // made with, the share of the interval added once after its first time, and whether
        // it still has to take its first time.
        std::chrono::steady_clock::time_point Due{};
        std::chrono::steady_clock::duration Spread{};
        bool Newcomer = true;
    };
    explicit TAytSchedule(TThreadList<qint32> &List) : m_list(List) {}

    TThreadList<qint32> &List() { return m_list; }
    // GUI thread: adds the slot (once) or updates it; its last time is kept when it was listed.
    void Put(qint32 SlotIndex, const TSlot &Slot);
    void Remove(qint32 SlotIndex);
    // Every slot whose message is the keep-alive entry MsgIdx loses its message.
    void DropMessage(qint64 MsgIdx);
    // Every slot whose message is MsgIdx gets its new text.
    void UpdateMessage(qint64 MsgIdx, const QString &Msg, bool Bin);
    void Clear();
    // Only under the list's lock.
    std::unordered_map<qint32, TSlot> &Slots() { return m_slots; }

    // The thread's sleep: until Deadline, or a change or Wake after Seen (ChangeCount).
    quint64 ChangeCount();
    void WaitUntil(std::chrono::steady_clock::time_point Deadline, quint64 Seen);
    void Wake();

private:
    TThreadList<qint32> &m_list;
    std::unordered_map<qint32, TSlot> m_slots;
    std::mutex m_wakeMutex;
    std::condition_variable m_wakeCv;
    quint64 m_changes = 0;
};

class TAytThread : public TThread {
public:
    using TReadyFn = std::function<bool(qint32 SlotIndex)>;
    using TSendFn = std::function<void(qint32 SlotIndex, const QString &Msg, bool IsHex)>;
    // Without Ready and Send the slots' rack clients are used (rack/rackclientreg.h).
    explicit TAytThread(TAytSchedule &Schedule, TReadyFn Ready = {}, TSendFn Send = {});
    ~TAytThread() override;
    void Stop();

    // The shortest time from the start of one pass to the next while slots are due one after
    // the other; the most slots one pass takes; the smallest group of slots switched on
    // together whose next due times are spread over their intervals.
    static constexpr qint64 PassGapUs = 500;
    static constexpr qint32 MaxPerPass = 256;
    static constexpr qint32 SpreadMinGroup = 8;

protected:
    void Execute() override;

private:
    TAytSchedule &m_schedule;
    TReadyFn m_ready;
    TSendFn m_send;
    bool m_ownSend = false; // no hooks given: the slots' rack clients
};
