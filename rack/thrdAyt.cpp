// The rack program's keep-alive thread (see the header).
#include "rack/thrdAyt.h"

#include "core/datadefs_log.h"
#include "rack/cl_ZelRackClient.h"
#include "rack/rackclientreg.h"

#include <QList>
#include <exception>

using TClock = std::chrono::steady_clock;

void TAytSchedule::Put(qint32 SlotIndex, const TSlot &Slot)
{
    {
        TThreadList<qint32>::Guard g(m_list);
        if (!g->contains(SlotIndex))
            g->append(SlotIndex);
        auto it = m_slots.find(SlotIndex);
        const TClock::time_point last = it == m_slots.end() ? TClock::time_point{} : it->second.Last;
        TSlot &s = m_slots[SlotIndex];
        s = Slot;
        s.Last = last;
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
    if (!m_ready)
        m_ready = [](qint32 slot) {
            bool ready = false;
            RackClients().With(slot, [&](TZelRackClient &c) { ready = c.IsSendReady(); });
            return ready;
        };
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

void TAytThread::Execute()
{
    struct TDue {
        qint32 Slot;
        QString Msg;
        bool Bin;
    };
    QList<TDue> due;
    while (!Terminated()) {
        due.clear();
        const quint64 seen = m_schedule.ChangeCount();
        TClock::time_point next = TClock::now() + std::chrono::seconds(1);
        {
            TThreadList<qint32>::Guard g(m_schedule.List());
            const TClock::time_point now = TClock::now();
            for (qint32 idx : *g) {
                auto it = m_schedule.Slots().find(idx);
                if (it == m_schedule.Slots().end() || !it->second.Act)
                    continue;
                TAytSchedule::TSlot &s = it->second;
                const auto interval = std::chrono::milliseconds(s.Interval);
                if (s.Last == TClock::time_point{} || now - s.Last > interval) {
                    s.Last = now;
                    if (s.HasMsg)
                        due.append({idx, s.Msg, s.Bin});
                }
                // Due again at the first instant after the interval.
                next = std::min(next, s.Last + interval + std::chrono::microseconds(1));
            }
        }
        for (const TDue &d : due) {
            if (Terminated())
                break;
            try {
                if (m_ready(d.Slot))
                    m_send(d.Slot, d.Msg, d.Bin);
            } catch (const std::exception &ex) {
                QueueLog(QStringLiteral("send keep-alive failed: ") + QString::fromUtf8(ex.what()), lvError);
            }
        }
        if (!Terminated())
            m_schedule.WaitUntil(next, seen);
    }
}
