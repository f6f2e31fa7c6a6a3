// TTreeRack_Frame: the rack tree of one rack, on the rack's tab sheet. A flat check-box list
// (Rack_VST, a QTreeView over TRecordListModel of the rack's slots, sorted through a proxy) and
// the rack's tool bar (Top_Panel): add, edit and delete clients, add many, start, stop, reset.
//
// Rows. One row per slot of the rack, in the rack's order; a row holds the slot (by pointer:
// the frame deletes a slot's row before the rack frees it, all on the GUI thread) and nothing
// else: every text, image and colour is computed from the client when the row is drawn. The
// tick (the client should run) and the activity mark (set by MarkActivity, cleared by Data_Timer
// once it is older than 299 ms) are kept by slot number. Columns 0..13: "IP", "Rack-Client",
// "Prot.", "IP-Addr/Port/ID", "Source", "Binding", "Info", "D", "App", "Clients", "R-Data",
// "S-Data", "KA", "AR"; shown in the order 8, 0, 7, 12, 13, 1, 2, 3, 9, 4, 5, 10, 11, 6 after
// SetRack's moves. Black for an active client, grey (80 80 80) for an inactive one; the name
// bold, maroon when active. A click on the header of "Rack-Client" sorts by name without regard
// to case, of "IP-Addr/Port/ID" by the signed address; the other columns keep the order.
//
// Actions. Start and Stop act on every active client of the rack when fewer than two rows are
// selected, else on the selected ones. The box of an inactive client springs back. A rack holds
// at most MaxRackClients (5000): the 5001st add is refused with "Max. number of Rack-Clients
// reached!" (caption "Zel-Rack Error"), and adding many stops there. Deleting asks "Delete
// selected Rack-Client! Are you sure?" or, for two or more rows, "Delete selecteded Rack-Clients!
// Are you sure?" (caption "Zel-Rack"); a deleted slot is taken out of the main window's lists
// (reconnection, keep-alive) before it is freed, and one action writes the rack list file once.
// Editing one row (the client dialog) or two or more selected rows (EditMulti, the multi-set
// form rack/frm_ipsetmulti.h) stops only the edited clients that run, for as long as the dialog
// is open; on OK the multi-set form, with the keep-alive thread stopped, applies the ticked
// parameters to the selected clients in tree order and writes the rack list file once. OK or
// Cancel, what ran before starts again (unless the edit made it inactive). Adding one client or
// many writes the list once after the action. ClientList_TB (enabled while a TCP or UDP server kind has the focus) shows and
// hides the rack's connections window over that client's peers (rack/frm_connclients.h). The
// windows of SendMsg_TB and SingleMsg_TB land later and are disabled; RackForm_TB ("Open Rack")
// is hidden and inert.
//
// Timers: Data_Timer (300 ms), Status_Timer (1 s: the row count in the status bar) and
// IpcCheck_Timer (5 s: a ticked active IPC client that is connected checks its server, one that
// is not connects again; both run off the GUI thread in the client). Column widths are kept
// under the instance key as "w_<c>_rackvst_<n>" (c = 1, 3, 4, 5, 10, 11; n the rack's number).
// GUI thread only.
#pragma once

#include "engine/ui/recordlistmodel.h"
#include "rack/rackstore.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QWidget>

class QLabel;
class QSortFilterProxyModel;
class QStatusBar;
class QTimer;
class QToolButton;
class QTreeView;
class TZelRack_MainForm;
class QIcon;

// The rack's state images (also the proxy windows'): 0 idle, 1 error, 2 data, 3 connected,
// 8 server, 9 client, 12 on, 13 rack.
QIcon RackStateImage(int Index);

class TTreeRack_Frame : public QWidget {
public:
    TTreeRack_Frame(TZelRack_MainForm *Host, QWidget *parent);
    ~TTreeRack_Frame() override;

    enum : int { ColCount = 14 };

    void SetRack(PZelRackListEntry RackEntry);
    PZelRackListEntry RackEntry() const { return m_rack; }
    void DoneFrame();
    void RebuildRows();
    void AddClientRow(PRackClientListEntry Slot);
    // The source row of the slot, -1 when none.
    qint32 FindRow(PRackClientListEntry Slot) const;
    qint32 FindRowByIndex(qint32 SlotIndex) const;
    void RefreshRow(PRackClientListEntry Slot);
    void UncheckRow(PRackClientListEntry Slot);
    void MarkActivity(PRackClientListEntry Slot);
    void UpdateCheckStates();
    void StartStopRow(qint32 Row, bool Repaint);
    qint32 CollectConnectedSelection(QList<PRackClientListEntry> &List) const;
    void LoadColumnWidths();
    void SaveColumnWidths();

    bool IsTicked(PRackClientListEntry Slot) const;
    void SetTicked(PRackClientListEntry Slot, bool On);
    bool IsMarked(PRackClientListEntry Slot) const;
    qint32 RowCount() const;
    // The slots of the selected rows in view order.
    QList<PRackClientListEntry> SelectedSlots() const;
    // Selects the rows of these slots (tests, edit).
    void SelectSlots(const QList<PRackClientListEntry> &Slots);
    // The slot shown at view row Row.
    PRackClientListEntry SlotAtViewRow(qint32 Row) const;

    // Handlers.
    void Rack_VSTChecked(PRackClientListEntry Slot, bool Checked);
    void Start_TBClick() { startStop(true); }
    void Stop_TBClick() { startStop(false); }
    void AddClient_TBClick();
    void AddMulti_TBClick();
    void DelClient_TBClick();
    void EditClient_TBClick();
    // The edit of two or more selected rows (see the header).
    void EditMulti();
    void Reset_TBClick();
    // Down: the rack's connections window over the focused server kind; up: it closes.
    void ClientList_TBClick(bool Down);
    void Data_TimerTimer();
    void Status_TimerTimer();
    void IpcCheck_TimerTimer();
    // Adds Clients client-kind then Servers server-kind slots of protocol Prot; stops at the
    // limit. Answers how many were added.
    qint32 AddClients(qint32 Clients, qint32 Servers, TIpProtocol Prot);

    QWidget *Top_Panel = nullptr;
    QToolButton *AddClient_TB = nullptr, *EditClient_TB = nullptr, *DelClient_TB = nullptr, *AddMulti_TB = nullptr,
                *Start_TB = nullptr, *Stop_TB = nullptr, *SendMsg_TB = nullptr, *SingleMsg_TB = nullptr,
                *ClientList_TB = nullptr, *Reset_TB = nullptr, *RackForm_TB = nullptr;
    QTreeView *Rack_VST = nullptr;
    QStatusBar *StatusBar1 = nullptr;
    QLabel *StatusPanel0 = nullptr, *StatusPanel1 = nullptr;
    QTimer *Status_Timer = nullptr, *Data_Timer = nullptr, *IpcCheck_Timer = nullptr, *Msg_Timer = nullptr;

protected:
    bool eventFilter(QObject *o, QEvent *e) override;

private:
    QVariant cellData(PRackClientListEntry Slot, int Column, int Role) const;
    void layoutTopPanel();
    void startStop(bool Start);
    void deleteSlot(PRackClientListEntry Slot);
    void focusChanged();
    bool refuseLimit() const;
    PRackClientListEntry focusedSlot() const;
    void updateClientListButton();
    // Stops the clients of Slots that run (or should run) and answers them; resumeAfterEdit
    // starts those of them again that are still in the rack and active.
    QList<PRackClientListEntry> holdForEdit(const QList<PRackClientListEntry> &Slots);
    void resumeAfterEdit(const QList<PRackClientListEntry> &Running);

    TZelRack_MainForm *m_host;
    PZelRackListEntry m_rack = nullptr;
    TRecordListModel<PRackClientListEntry> *m_model = nullptr;
    QSortFilterProxyModel *m_proxy = nullptr;
    QSet<qint32> m_ticked;
    QHash<qint32, qint64> m_marks; // slot number → ms since the epoch
    TZelRackClientType m_selKind = rctUnk;
    bool m_inSelection = false;
};
