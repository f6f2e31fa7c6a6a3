// The rack program's automatic responses: the shared pass and thread of engine/thrdAutoResp.h
// over the rack's route (TRackAutoRespRoute).
//
// Input: AutoRespInputQueue, filled by the rack clients with AutoRespAct and at least one index
// (a client without indices never queues); each record names the receiving slot by its index
// number and, for a server kind, the peer the block came from. The input keeps at most
// AutoRespInputKeep + 1 records; what the cap drops is counted (AutoRespInputDropped) and logged
// by the thread as "<n> received blocks dropped (automatic-response input full)".
//
// Entries: those of the receiving client's index list (a copy taken under the client's lock,
// so the client dialog may change the list while the thread runs), in that list's order, each
// looked up by its idx in AutoRespList; an index without an entry is skipped. The first active
// entry that matches answers (the shared matcher, processors and answer text). An
// acknowledge-only entry marks the client (TZelRackClient::MarkAcknowledged) and queues nothing.
//
// Answers: appended to SendQueue once per pass under one hold of its lock as {answer, the
// entry's text flag, processor -1, the slot, the asking peer (ToPeer), AutoAnswer}; the sending
// thread sends each through that slot's client to that peer only. The thread caps only its own
// answers: while more than AutoRespOutMax of them wait, the oldest of them is dropped (so at most
// AutoRespOutMax + 1 wait); sequence, single-message and proxy telegrams are never touched. The
// drops are counted and logged as "<n> automatic responses dropped (send queue full)". Both
// drop lines come at most once a second. After a pass with answers MsgNoRackAction is posted
// with codes 8 and 9 (lParam 0), which the main window ignores.
//
// Passes: at most AutoRespPassMax records, evaluated with no lock held; full passes follow
// each other at once while input waits; an idle thread wakes when a record is queued (at the
// latest after the pass period). Lock order: AutoRespInputQueue, SendQueue, a client's locks;
// the route never holds two of them at once. AutoRespList itself changes only while the
// thread is stopped (the main window's SetAutoRespThread around the settings window).
#pragma once

#include "engine/thrdAutoResp.h"
#include "platform/TThreadList.h"
#include "platform/winmsg.h"
#include "rack/rackdefs.h"

#include <QList>
#include <functional>
#include <memory>

// Action codes the thread posts after a pass with answers.
constexpr qint32 RackActAutoRespAnswers = 8;
constexpr qint32 RackActAutoRespData = 9;

class TRackAutoRespRoute final : public TAutoRespRoute {
public:
    TRackAutoRespRoute(TThreadList<TRackInOutMsg> &Input, TThreadList<TRackInOutMsg> &Output, HWND MainWnd);

    // The index list of a slot's client (default: through the rack client table); empty when
    // the slot is gone.
    std::function<QList<quint32>(qint32 SlotIndex)> RespIdx;
    // Marks a slot's client acknowledged (default: through the rack client table).
    std::function<void(qint32 SlotIndex)> MarkAcknowledged;

    int TakeInputs(int Max) override;
    QString InputHex(int Pos) const override { return m_batch.at(Pos).Text; }
    QList<PAutoListEntry> InputEntries(int Pos) override;
    void Acknowledge(int Pos) override;
    void Answer(int Pos, const QString &Answer, bool Text) override;
    void EndPass() override;
    void AnswersQueued() override;
    bool WaitInput(int Ms) override { return m_in.WaitNotEmpty(Ms); }
    qsizetype InputCount() override { return m_in.Count(); }
    void WakeInput() override { m_in.Wake(); }

    // Totals since the route was made (any thread).
    qint64 AnswersDropped() const { return m_droppedTotal.load(); }
    qint64 AnswersQueuedTotal() const { return m_queuedTotal.load(); }

private:
    void reportDrops(bool Force);

    TThreadList<TRackInOutMsg> &m_in;
    TThreadList<TRackInOutMsg> &m_out;
    const HWND m_wnd;
    QList<TRackInOutMsg> m_batch;
    QList<TRackInOutMsg> m_answers;
    qint64 m_dropPending = 0, m_inDropPending = 0;
    qint64 m_lastReport = 0;
    std::atomic<qint64> m_droppedTotal{0}, m_queuedTotal{0};
};

// The rack's automatic-response thread over a TRackAutoRespRoute of AutoRespInputQueue and
// SendQueue. GUI thread.
class TRackAutoResp {
public:
    ~TRackAutoResp() { Stop(); }
    // Starts the thread posting to MainWnd when none runs; false when it could not start.
    bool Start(HWND MainWnd);
    // Ends the thread and waits for it; nothing when none runs.
    void Stop();
    bool Running() const { return bool(m_ctl); }
    TRackAutoRespRoute *Route() const { return m_route.get(); }

private:
    std::shared_ptr<TRackAutoRespRoute> m_route;
    std::shared_ptr<TThreadControl> m_ctl;
};
