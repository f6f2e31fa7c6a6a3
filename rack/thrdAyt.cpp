// The rack program's keep-alive thread (see the header).
#include "rack/thrdAyt.h"

#include "core/datadefs_log.h"
#include "rack/cl_ZelRackClient.h"
#include "rack/rackclientreg.h"

#include <algorithm>
#include <exception>
#include <vector>

using TClock = std::chrono::steady_clock;

void TAytSchedule::Put(qint32 SlotIndex, const TSlot &Slot)
{
    {
        TThreadList<qint32>::Guard g(m_list);
        if (!g->contains(SlotIndex))
            g->append(SlotIndex);
        // The thread's own fields of a listed slot stay as they are.
        auto it = m_slots.find(SlotIndex);
        const TSlot kept = it == m_slots.end() ? TSlot{} : it->second;
        TSlot &s = m_slots[SlotIndex];
        s = Slot;
        s.Last = kept.Last;
        s.Due = kept.Due;
        s.Spread = kept.Spread;
        s.Newcomer = kept.Newcomer;
        s.Bytes = TZelRackClient::TelegramBytes(s.Msg, s.Bin);
    }
    Wake();
}

void TAytSchedule::Remove(qint32 SlotIndex)
{
    {
        TThreadList<qint32>::Guard g(m_list);
        g->removeAll(SlotIndex);
        m_slots.erase(SlotIndex);
    }
    Wake();
}

void TAytSchedule::DropMessage(qint64 MsgIdx)
{
    {
        TThreadList<qint32>::Guard g(m_list);
        for (auto &[idx, s] : m_slots)
            if (s.HasMsg && s.MsgIdx == MsgIdx) {
                s.HasMsg = false;
                s.MsgIdx = -1;
                s.Msg.clear();
                s.Bytes.clear();
            }
    }
    Wake();
}

void TAytSchedule::UpdateMessage(qint64 MsgIdx, const QString &Msg, bool Bin)
{
    {
        TThreadList<qint32>::Guard g(m_list);
        for (auto &[idx, s] : m_slots)
            if (s.HasMsg && s.MsgIdx == MsgIdx) {
                s.Msg = Msg;
                s.Bin = Bin;
                s.Bytes = TZelRackClient::TelegramBytes(Msg, Bin);
            }
    }
    Wake();
}

void TAytSchedule::Clear()
{
    {
        TThreadList<qint32>::Guard g(m_list);
        g->clear();
        m_slots.clear();
    }
    Wake();
}

quint64 TAytSchedule::ChangeCount()
{
    std::lock_guard<std::mutex> lk(m_wakeMutex);
    return m_changes;
}

void TAytSchedule::WaitUntil(TClock::time_point Deadline, quint64 Seen)
{
    std::unique_lock<std::mutex> lk(m_wakeMutex);
    m_wakeCv.wait_until(lk, Deadline, [&] { return m_changes != Seen; });
}

void TAytSchedule::Wake()
{
    {
        std::lock_guard<std::mutex> lk(m_wakeMutex);
        ++m_changes;
    }
    m_wakeCv.notify_all();
}

// ---- thread -------------------------------------------------------------------------------------

TAytThread::TAytThread(TAytSchedule &Schedule, TReadyFn Ready, TSendFn Send)
    : TThread(true), m_schedule(Schedule), m_ready(std::move(Ready)), m_send(std::move(Send))
{
    SetStackSize(4194304);
    m_ownSend = !m_ready && !m_send;
    if (!m_ready)
        m_ready = [](qint32) { return true; };
    if (!m_send)
        m_send = [](qint32 slot, const QString &msg, bool hex) {
            RackClients().With(slot, [&](TZelRackClient &c) { c.Send(msg, hex); });
        };
}

TAytThread::~TAytThread()
{
    Stop();
    EndAndWait();
}

void TAytThread::Stop()
{
    Terminate();
    m_schedule.Wake();
}

namespace {

using TTime = TClock::time_point;

// The instant a slot is due: at once when it never sent, else the first instant after its
// interval (and after its share of the spread, once, when it was switched on in a group).
TTime dueOf(const TAytSchedule::TSlot &S)
{
    if (S.Last == TTime{})
        return TTime{};
    return S.Last + std::chrono::milliseconds(std::max<qint32>(S.Interval, 0)) + S.Spread + std::chrono::nanoseconds(1);
}

struct THeapEntry {
    TTime Due;
    qint32 Slot;
};

bool laterDue(const THeapEntry &A, const THeapEntry &B)
{
    return A.Due > B.Due;
}

} // namespace

void TAytThread::Execute()
{
    struct TTaken {
        qint32 Slot;
        bool HasMsg;
        QString Msg;
        QByteArray Bytes;
        bool Bin;
        bool Newcomer;
        TTime At;
    };
    std::vector<THeapEntry> heap;
    std::vector<TTaken> taken;
    taken.reserve(MaxPerPass);
    quint64 built = ~quint64(0);
    const auto passGap = std::chrono::microseconds(PassGapUs);
    const auto noticeGap = std::chrono::milliseconds(TZelRackClient::NoticeFlushMs);
    // The activity notices of the sends, handed to the window together (see TNoticeBatch).
    TZelRackClient::TNoticeBatch notices;
    TTime flushed = TClock::now();
    while (!Terminated()) {
        taken.clear();
        const quint64 seen = m_schedule.ChangeCount();
        TTime passStart;
        {
            TThreadList<qint32>::Guard g(m_schedule.List());
            auto &table = m_schedule.Slots();
            if (seen != built) {
                // The schedule changed: the heap is made anew from the slots.
                heap.clear();
                for (qint32 idx : *g) {
                    auto it = table.find(idx);
                    if (it == table.end() || !it->second.Act)
                        continue;
                    it->second.Due = dueOf(it->second);
                    heap.push_back({it->second.Due, idx});
                }
                std::make_heap(heap.begin(), heap.end(), laterDue);
                built = seen;
            }
            passStart = TClock::now();
            while (!heap.empty() && heap.front().Due <= passStart && qint32(taken.size()) < MaxPerPass) {
                const THeapEntry top = heap.front();
                std::pop_heap(heap.begin(), heap.end(), laterDue);
                heap.pop_back();
                auto it = table.find(top.Slot);
                if (it == table.end() || !it->second.Act || it->second.Due != top.Due)
                    continue; // removed, switched off or taken anew: its entry is a stale one
                TAytSchedule::TSlot &s = it->second;
                taken.push_back({top.Slot, s.HasMsg, s.Msg, s.Bytes, s.Bin, s.Newcomer, passStart});
            }
        }
        for (TTaken &d : taken) {
            if (Terminated())
                return;
            d.At = TClock::now();
            if (!d.HasMsg || d.Msg.isEmpty())
                continue;
            try {
                if (m_ownSend) {
                    RackClients().With(d.Slot, [&](TZelRackClient &c) {
                        if (c.IsSendReady())
                            c.SendBytes(d.Bytes);
                    });
                } else if (m_ready(d.Slot)) {
                    m_send(d.Slot, d.Msg, d.Bin);
                }
            } catch (const std::exception &ex) {
                QueueLog(QStringLiteral("send keep-alive failed: ") + QString::fromUtf8(ex.what()), lvError);
            }
        }
        TTime next = TClock::now() + std::chrono::seconds(1);
        bool more = false;
        {
            TThreadList<qint32>::Guard g(m_schedule.List());
            auto &table = m_schedule.Slots();
            // Slots switched on together and taken in this pass: from their second message on,
            // each one gets its own share of its interval, so they do not stay one burst.
            qint32 newcomers = 0;
            for (const TTaken &d : taken)
                newcomers += d.Newcomer;
            const bool spread = newcomers >= SpreadMinGroup;
            qint32 rank = 0;
            // Sent or not, each taken slot's time is the instant just before its own send.
            for (const TTaken &d : taken) {
                auto it = table.find(d.Slot);
                if (it == table.end() || !it->second.Act)
                    continue;
                TAytSchedule::TSlot &s = it->second;
                s.Last = d.At;
                s.Spread = TClock::duration::zero();
                if (d.Newcomer && s.Newcomer) {
                    s.Newcomer = false;
                    if (spread)
                        s.Spread = std::chrono::duration_cast<TClock::duration>(
                                       std::chrono::milliseconds(std::max<qint32>(s.Interval, 0))) *
                                   rank / newcomers;
                    ++rank;
                }
                s.Due = dueOf(s);
                heap.push_back({s.Due, d.Slot});
                std::push_heap(heap.begin(), heap.end(), laterDue);
            }
            if (!heap.empty()) {
                next = std::min(next, heap.front().Due);
                more = qint32(taken.size()) >= MaxPerPass && heap.front().Due <= TClock::now();
            }
        }
        // Slots due close together go out in one pass: at most one wake-up per PassGapUs.
        next = more ? TTime{} : std::max(next, passStart + passGap);
        if (!notices.IsEmpty()) {
            const TTime now = TClock::now();
            if (now - flushed >= noticeGap || next - now >= noticeGap) {
                notices.Flush();
                flushed = now;
            } else {
                next = std::min(next, flushed + noticeGap);
            }
        }
        if (more)
            continue; // a full pass: the slots still due go out at once, none is skipped
        if (!Terminated())
            m_schedule.WaitUntil(next, seen);
    }
}
