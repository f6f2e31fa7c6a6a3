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
        auto it = m_slots.find(SlotIndex);
        const TClock::time_point last = it == m_slots.end() ? TClock::time_point{} : it->second.Last;
        const TClock::time_point due = it == m_slots.end() ? TClock::time_point{} : it->second.Due;
        TSlot &s = m_slots[SlotIndex];
        s = Slot;
        s.Last = last;
        s.Due = due;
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
// interval.
TTime dueOf(const TAytSchedule::TSlot &S)
{
    if (S.Last == TTime{})
        return TTime{};
    return S.Last + std::chrono::milliseconds(std::max<qint32>(S.Interval, 0)) + std::chrono::nanoseconds(1);
}

struct THeapEntry {
    TTime Due;
    qint32 Slot;
};

bool laterDue(const THeapEntry &A, const THeapEntry &B)
{
    return A.Due > B.Due;
}

// The pacing's floor (messages per second), so slots with long intervals switched on together
// still go out at once, and at most this many at once.
constexpr double MinRate = 2000.0;
constexpr double MinBurst = 16.0;

} // namespace

void TAytThread::Execute()
{
    struct TTaken {
        qint32 Slot;
        bool HasMsg;
        QString Msg;
        QByteArray Bytes;
        bool Bin;
        TTime At;
    };
    std::vector<THeapEntry> heap;
    std::vector<TTaken> taken;
    quint64 built = ~quint64(0);
    double rate = MinRate, burst = MinBurst, tokens = MinBurst;
    TTime refilled = TClock::now();
    const auto passGap = std::chrono::microseconds(PassGapUs);
    auto pushSlot = [&](qint32 Idx, TAytSchedule::TSlot &S) {
        S.Due = dueOf(S);
        heap.push_back({S.Due, Idx});
        std::push_heap(heap.begin(), heap.end(), laterDue);
    };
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
                double own = 0.0;
                for (qint32 idx : *g) {
                    auto it = table.find(idx);
                    if (it == table.end() || !it->second.Act)
                        continue;
                    it->second.Due = dueOf(it->second);
                    heap.push_back({it->second.Due, idx});
                    if (it->second.HasMsg)
                        own += 1000.0 / std::max<qint32>(it->second.Interval, 1);
                }
                std::make_heap(heap.begin(), heap.end(), laterDue);
                built = seen;
                rate = std::max(MinRate, own * RateFactor);
                burst = std::max(MinBurst, rate * 0.002);
                tokens = std::min(tokens, burst);
            }
            passStart = TClock::now();
            tokens = std::min(burst, tokens + rate * std::chrono::duration<double>(passStart - refilled).count());
            refilled = passStart;
            while (!heap.empty() && heap.front().Due <= passStart) {
                const THeapEntry top = heap.front();
                auto it = table.find(top.Slot);
                const bool current = it != table.end() && it->second.Act && it->second.Due == top.Due;
                if (current && it->second.HasMsg && tokens < 1.0)
                    break; // paced: the rest in the next passes
                std::pop_heap(heap.begin(), heap.end(), laterDue);
                heap.pop_back();
                if (!current)
                    continue; // removed, switched off or changed: its entry is a new one
                TAytSchedule::TSlot &s = it->second;
                if (s.HasMsg)
                    tokens -= 1.0;
                // Out of the heap until its send is done (then back with its new time).
                s.Due = TTime::max();
                taken.push_back({top.Slot, s.HasMsg, s.Msg, s.Bytes, s.Bin, passStart});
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
        {
            TThreadList<qint32>::Guard g(m_schedule.List());
            auto &table = m_schedule.Slots();
            // Sent or not, each taken slot's time is the instant just before its own send.
            for (const TTaken &d : taken) {
                auto it = table.find(d.Slot);
                if (it == table.end() || !it->second.Act)
                    continue;
                it->second.Last = d.At;
                pushSlot(d.Slot, it->second);
            }
            if (!heap.empty())
                next = std::min(next, heap.front().Due);
        }
        if (tokens < 1.0)
            next = std::max(next, passStart + std::chrono::duration_cast<TClock::duration>(
                                                  std::chrono::duration<double>((1.0 - tokens) / rate)));
        next = std::max(next, passStart + passGap);
        if (!Terminated())
            m_schedule.WaitUntil(next, seen);
    }
}
