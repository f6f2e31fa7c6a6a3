// TMsgSend_Form: the message player of the rack program. It plays a sequence of prepared
// messages (TIpMsg, rack/racklists.h) through the rack clients, one message per tick of its run
// timer, in cycles, with pause, single send, step forward and step back. The program has one
// window for the main sequence ("Sender-Main [ZelRackMainMsg.xml]", over MainMsgList, shown by
// the main window's SendMsg_TB) and one per rack ("Sender-Rack-<n> [ZelRackMsg_<n>.xml]", the
// file beside the main one, its list owned by the window, which lives as long as its rack;
// shown by that rack tree's SendMsg_TB). The list file is written whenever the list changes.
//
// Sending. The window never sends itself: SendMessage turns a message into one TRackInOutMsg of
// SendQueue for the sending thread. SendMessage runs on any thread (the proxies call it on the
// main window from their own): it looks the target up in the slot table (RackClients(), under
// that table's lock: the slot with number iClient, of kind rclType, in the rack numbered
// iRack) and touches no list of the GUI. It logs "Msg empty [<row>]" (Row is the caller's row
// of the message; callers without a row give 0), "Rack-Client [<n>] not active" or
// "Rack-Client [<n>] not connected"; a message whose rack or client does not exist is skipped
// silently.
//
// Run. Start takes the focused row, else the first selected, else the first. The timer's
// interval is the start row's iDelay, or when that is 0 the rack's SendTime in a rack window and
// the SendTimer setting in the main window; it holds for the whole run. A rack window counts its
// rack's SendCycles and imports at most its rack's SendMaxMsg; the main window uses the
// settings SendCycles and SendMaxMsg (0 cycles: until stopped). A tick selects and scrolls one
// row and never refills the tree. Every editing action stops a run first ("Stop Test").
//
// Rows. A flat list of TMsgNodeData (row number, name text, info text taken when the row is
// made); the message of row i is entry i of the list, and the other cells read it when drawn.
// Geometry is kept under "zelrack_msg_<n>", column widths as "w_<c>_msgvst_<n>" (n = 0 for the
// main window). GUI thread only, except SendMessage.
#pragma once

#include "engine/ui/recordlistmodel.h"
#include "rack/racklists.h"
#include "rack/rackstore.h"

#include <QDateTime>
#include <QWidget>
#include <memory>
#include <vector>

class QLabel;
class QMenu;
class QTimer;
class QToolButton;
class QPushButton;
class QTreeView;
class TLedLabel;
class TZelRack_MainForm;
struct TSeqDialogs;

struct TMsgNodeData {
    qint32 Row = 0;
    QString Name;
    QString Info;
};
using PMsgNodeData = std::shared_ptr<TMsgNodeData>;

class TMsgSend_Form : public QWidget {
public:
    TMsgSend_Form(TZelRack_MainForm *Host, TSeqDialogs *Dialogs, QWidget *parent = nullptr);
    ~TMsgSend_Form() override;

    // Binds the window to Rack (its own list and file, read here) or, without one, to the main
    // sequence (MainMsgList, already read, and the main file).
    void SetRack(PZelRackListEntry Rack);
    PZelRackListEntry Rack() const { return m_rack; }
    qint32 RackNumber() const { return m_rackNo; }
    std::vector<TIpMsg> &MsgList() { return *m_list; }
    const QString &FileName() const { return m_fileName; }

    // Any thread: queues one message or logs why not (see the header).
    void SendMessage(const TIpMsg &Msg, qint32 Row = 0);

    void FillTree();
    void StartSending();
    void StopSending();
    bool Running() const;
    void Action_TimerTimer();
    void ShowRunTime();
    void StartStop_TBClick();
    void Pause_TBClick();
    void Send_BitBtnClick() { sendFocused(0); }
    void Fwd_BitBtnClick() { sendFocused(1); }
    void Back_BitBtnClick() { sendFocused(-1); }
    void AddMsg_TBClick();
    void EditMsg_TBClick();
    void DelMesg_TBClick();
    void Load_TBClick();
    void Save_TBClick();
    void Import_TBClick();
    void SelMsg_TBClick();
    void Config_TBClick();
    // Writes the list to the window's file (a failure is logged).
    bool WriteList();

    // Cell text of a row (tests read what is drawn).
    QString CellText(qint32 Row, int Column) const;
    qint32 RowCount() const;
    qint32 FocusedRow() const;
    QList<qint32> SelectedRows() const;
    void FocusRow(qint32 Row);
    void SelectRows(const QList<qint32> &Rows);
    // The interval of the run under way (ms), 0 when idle.
    qint32 RunInterval() const;
    qint32 Cycles() const;
    qint32 MaxMessages() const;
    // How often the tree was filled (a tick never fills it).
    qint32 FillCount() const { return m_fills; }

    QWidget *Top_Panel = nullptr, *Status_Panel = nullptr;
    QToolButton *AddMsg_TB = nullptr, *EditMsg_TB = nullptr, *DelMesg_TB = nullptr, *Load_TB = nullptr,
                *Save_TB = nullptr, *Import_TB = nullptr, *SelMsg_TB = nullptr, *OnTop_TB = nullptr,
                *MainWin_TB = nullptr, *Config_TB = nullptr, *Exit_TB = nullptr, *StartStop_TB = nullptr,
                *Pause_TB = nullptr;
    QPushButton *Fwd_BitBtn = nullptr, *Send_BitBtn = nullptr, *Back_BitBtn = nullptr;
    TLedLabel *Start_LED = nullptr, *Data_LED = nullptr;
    QLabel *TestTime_Label = nullptr;
    QTreeView *Msg_VST = nullptr;
    QMenu *PopupMenu1 = nullptr;
    QTimer *Action_Timer = nullptr, *Status_Timer = nullptr;
    // The toggle button that opened the window (released at close).
    QToolButton *Opener_TB = nullptr;

protected:
    void showEvent(QShowEvent *e) override;
    void closeEvent(QCloseEvent *e) override;
    void resizeEvent(QResizeEvent *e) override;

private:
    QVariant cellData(const PMsgNodeData &Node, int Column, int Role) const;
    PMsgNodeData newNode(qint32 Row) const;
    void renumber();
    void sendFocused(qint32 Step);
    void selectRow(qint32 Row, bool On);
    void askClearList(bool *Cleared, bool *Go);
    void layoutTopPanel();
    void loadColumnWidths();
    void saveColumnWidths();
    QString prefix() const;

    TZelRack_MainForm *m_host;
    TSeqDialogs *m_dialogs;
    PZelRackListEntry m_rack = nullptr;
    qint32 m_rackNo = 0;
    std::vector<TIpMsg> m_ownList;
    std::vector<TIpMsg> *m_list;
    QString m_fileName;
    TRecordListModel<PMsgNodeData> *m_model = nullptr;
    QDateTime m_start;
    qint32 m_cycle = 0;
    qint32 m_prevRow = -1;
    qint32 m_nextRow = -1;
    qint32 m_fills = 0;
    bool m_geometryLoaded = false;
};
