// The rack program's automatic-response route (see the header).
#include "rack/thrdAutoResp_rack.h"

#include "core/datadefs_log.h"
#include "core/gen_datadefs.h"
#include "core/progprofile.h"
#include "rack/cl_ZelRackClient.h"
#include "rack/rackclientreg.h"

#include <chrono>

namespace {

// A monotonic clock, so changing the system time cannot upset the spacing of the drop reports.
qint64 steadyMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

PAutoListEntry findEntry(quint32 Idx)
{
    for (PAutoListEntry e : AutoRespList)
        if (e && e->idx == Idx)
            return e;
    return nullptr;
}

} // namespace

TRackAutoRespRoute::TRackAutoRespRoute(TThreadList<TRackInOutMsg> &Input, TThreadList<TRackInOutMsg> &Output,
                                       HWND MainWnd)
    : m_in(Input), m_out(Output), m_wnd(MainWnd)
{
    RespIdx = [](qint32 Slot) {
        QList<quint32> idx;
        RackClients().With(Slot, [&](TZelRackClient &c) { idx = c.RespIdxList(); });
        return idx;
    };
    MarkAcknowledged = [](qint32 Slot) { RackClients().With(Slot, [](TZelRackClient &c) { c.MarkAcknowledged(); }); };
}

// Moves up to Max records into m_batch: with 5 waiting and Max 3 it returns 3 and leaves 2. The
// Pos of InputEntries, Acknowledge and Answer indexes this batch, so it is valid only until
// EndPass or the next call.
int TRackAutoRespRoute::TakeInputs(int Max)
{
    m_batch.clear();
    m_answers.clear();
    TThreadList<TRackInOutMsg>::Guard g(m_in);
    const qsizetype n = std::min<qsizetype>(g->size(), Max);
    m_batch = g->mid(0, n);
    g->remove(0, n);
    return int(n);
}

QList<PAutoListEntry> TRackAutoRespRoute::InputEntries(int Pos)
{
    QList<PAutoListEntry> entries;
    for (quint32 idx : RespIdx(m_batch.at(Pos).TargetSlot))
        if (PAutoListEntry e = findEntry(idx))
            entries.append(e);
    return entries;
}

void TRackAutoRespRoute::Acknowledge(int Pos)
{
    MarkAcknowledged(m_batch.at(Pos).TargetSlot);
}

// Only collects; EndPass moves the answers to the send queue, so that its lock is not taken for
// each one.
void TRackAutoRespRoute::Answer(int Pos, const QString &Answer, bool Text)
{
    const TRackInOutMsg &in = m_batch.at(Pos);
    TRackInOutMsg a;
    a.Text = Answer;
    a.IsText = Text;
    a.ProcIdx = -1;
    a.TargetSlot = in.TargetSlot;
    a.ToPeer = in.ToPeer;
    a.PeerId = in.PeerId;
    a.PeerIp = in.PeerIp;
    a.PeerPort = in.PeerPort;
    a.AutoAnswer = true;
    m_answers.append(a);
}

void TRackAutoRespRoute::EndPass()
{
    m_batch.clear();
    if (!m_answers.isEmpty()) {
        qint64 dropped = 0;
        {
            TThreadList<TRackInOutMsg>::Guard g(m_out);
            QList<TRackInOutMsg> &q = *g;
            qsizetype own = 0;
            for (const TRackInOutMsg &e : q)
                if (e.AutoAnswer)
                    ++own;
            qsizetype from = 0; // no answer of ours lies before it
            for (const TRackInOutMsg &a : m_answers) {
                // Tested before appending. With exactly AutoRespOutMax waiting nothing is dropped
                // and one more is added; the next answer then removes the oldest first.
                while (own > AutoRespOutMax) {
                    while (from < q.size() && !q.at(from).AutoAnswer)
                        ++from;
                    if (from >= q.size())
                        break;
                    // The index stays, since the following element moves into its place.
                    q.removeAt(from);
                    --own;
                    ++dropped;
                }
                q.append(a);
                ++own;
            }
        }
        m_queuedTotal += m_answers.size();
        m_droppedTotal += dropped;
        m_dropPending += dropped;
        m_answers.clear();
    }
    // Reads and clears in one atomic step, so a drop counted meanwhile by a client is kept for the
    // next pass.
    m_inDropPending += AutoRespInputDropped().exchange(0);
    reportDrops(false);
}

void TRackAutoRespRoute::reportDrops(bool Force)
{
    if (!m_dropPending && !m_inDropPending)
        return;
    const qint64 now = steadyMs();
    // Within the second the counts are kept and added up: after a report, 2 drops at 400 ms and 1
    // at 1200 ms give one line with 3. The first report is not delayed.
    if (!Force && m_lastReport && now - m_lastReport < 1000)
        return;
    m_lastReport = now;
    if (m_inDropPending)
        QueueLog(QString::number(m_inDropPending) +
                     QStringLiteral(" received blocks dropped (automatic-response input full)"),
                 lvError);
    if (m_dropPending)
        QueueLog(QString::number(m_dropPending) + QStringLiteral(" automatic responses dropped (send queue full)"),
                 lvError);
    m_inDropPending = 0;
    m_dropPending = 0;
}

void TRackAutoRespRoute::AnswersQueued()
{
    // The second message is posted only if the first was accepted.
    if (m_wnd && PostMessage(m_wnd, MsgNoRackAction, RackActAutoRespAnswers, 0))
        PostMessage(m_wnd, MsgNoRackAction, RackActAutoRespData, 0);
}

bool TRackAutoResp::Start(HWND MainWnd)
{
    if (m_ctl)
        return true;
    // The route must exist before the thread that works on it.
    m_route = std::make_shared<TRackAutoRespRoute>(AutoRespInputQueue(), SendQueue(), MainWnd);
    m_ctl = StartAutoResponsThread(m_route);
    return bool(m_ctl);
}

void TRackAutoResp::Stop()
{
    if (!m_ctl)
        return;
    StopAutoResponsThread(m_ctl, m_route.get());
    // Released only after the stop call, because the thread uses the route until it ends; Route()
    // returns null from here on.
    m_route.reset();
}
