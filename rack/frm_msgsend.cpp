// The rack's message player (see rack/frm_msgsend.h).
#include "rack/frm_msgsend.h"

#include "rack/rackwinbuttons.h"

#include "controls/LedLabel.h"
#include "controls/OwnMsgDlg.h"
#include "core/datadefs_log.h"
#include "core/progprofile.h"
#include "core/regsettings.h"
#include "core/ui/formgeometry.h"
#include "core/ui/frm_shared.h"
#include "core/ui/frm_wait.h"
#include "rack/cl_ZelRackClient.h"
#include "rack/frm_setmsg.h"
#include "rack/mainform.h"
#include "rack/rackclientreg.h"
#include "rack/rackdefs.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QCloseEvent>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QSpinBox>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>
#include <QVBoxLayout>
#include <algorithm>

namespace {

// The order here matches the captions given to the list model and the cases in cellData. ColInfo
// stays last because the header stretches the last section, so loadColumnWidths and
// saveColumnWidths handle columns 0 to 6 only. SelMsg_TBClick takes ColCount - 1 as the right edge
// of a row.
enum : int { ColNo, ColName, ColLen, ColRack, ColClient, ColDelay, ColPreProc, ColInfo, ColCount };

const QString ZeroRunTime = QStringLiteral("00.00.0000 00:00:00 [000:00:00]");

// Only the result 1 counts as consent; the callers treat anything else as a refusal.
bool confirm(const QString &Text)
{
    return ShowOwnMsgDlg(mtConfirmation, QStringLiteral("Zel-Rack"), Text, QStringLiteral("Yes"),
                         QStringLiteral("Cancel"), QString(), 0, 0, -1, 1) == 1;
}

QString procName(qint32 Idx)
{
    PPreProcessor p = FindPreProcByIdx(Idx, &PreProcList);
    return p ? p->sName : QStringLiteral("Msg_???");
}

} // namespace

// Builds the widgets and connects them, but reads no message file. m_list points at the shared
// main list from the start, so it is never null; SetRack then chooses the list, the file name and
// the title.
TMsgSend_Form::TMsgSend_Form(TZelRack_MainForm *Host, TSeqDialogs *Dialogs, QWidget *parent)
    : QWidget(parent, Qt::Window), m_host(Host), m_dialogs(Dialogs), m_list(&MainMsgList())
{
    setObjectName(QStringLiteral("MsgSend_Form"));
    setWindowTitle(QStringLiteral("Message-Player"));
    auto *v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);

    Top_Panel = new QWidget(this);
    Top_Panel->setObjectName(QStringLiteral("Top_Panel"));
    Top_Panel->setFixedHeight(34);
    // Also used for the two run buttons in Status_Panel. Those sit in a layout and keep their
    // natural size; the top bar has no layout, so layoutTopPanel adds up the fixed button widths
    // and moves the buttons by hand.
    auto tb = [&](QWidget *parentW, const char *name, const QString &text, const QString &hint, bool toggle) {
        QToolButton *b = NewToolButton(parentW, name, text, hint);
        b->setCheckable(toggle);
        b->adjustSize();
        // The eleven buttons of the top bar share 500 px: each as wide as its caption needs.
        if (parentW == Top_Panel)
            b->setFixedWidth(qMin(b->width(), b->fontMetrics().horizontalAdvance(text) + 12));
        return b;
    };
    AddMsg_TB = tb(Top_Panel, "AddMsg_TB", QStringLiteral("Add"), QStringLiteral("Add Message"), false);
    EditMsg_TB = tb(Top_Panel, "EditMsg_TB", QStringLiteral("Edit"), QStringLiteral("Edit Message"), false);
    DelMesg_TB = tb(Top_Panel, "DelMesg_TB", QStringLiteral("Del"), QStringLiteral("Delete Message"), false);
    Load_TB = tb(Top_Panel, "Load_TB", QStringLiteral("Load"), QStringLiteral("Load Message Sequence"), false);
    Save_TB = tb(Top_Panel, "Save_TB", QStringLiteral("Save"), QStringLiteral("Save Message Sequence"), false);
    Import_TB = tb(Top_Panel, "Import_TB", QStringLiteral("Import"), QStringLiteral("Import Message Sequence"), false);
    SelMsg_TB = tb(Top_Panel, "SelMsg_TB", QStringLiteral("Select"), QStringLiteral("Select Messages"), false);
    OnTop_TB = tb(Top_Panel, "OnTop_TB", QStringLiteral("Top"), QStringLiteral("stay on top"), true);
    MainWin_TB = tb(Top_Panel, "MainWin_TB", QStringLiteral("Main"), QStringLiteral("show/hide Main-Window"), true);
    Config_TB = tb(Top_Panel, "Config_TB", QStringLiteral("Config"), QStringLiteral("Settings"), false);
    Exit_TB = tb(Top_Panel, "Exit_TB", QStringLiteral("Exit"), QStringLiteral("Exit"), false);
    v->addWidget(Top_Panel);

    m_model =
        new TRecordListModel<PMsgNodeData>({QString(), QStringLiteral("Name"), QStringLiteral("Len"),
                                            QStringLiteral("Rack"), QStringLiteral("Client"), QStringLiteral("Delay"),
                                            QStringLiteral("PreProc"), QStringLiteral("Info")},
                                           this);
    // The row records hold only the row number, the name and a short text. The other cells are
    // read from m_list through Node->Row when painted, so each change to the list needs a matching
    // change to the rows and their numbers.
    m_model->CellData = [this](const PMsgNodeData &n, int c, int r) { return cellData(n, c, r); };
    Msg_VST = new QTreeView(this);
    Msg_VST->setObjectName(QStringLiteral("Msg_VST"));
    SetupRecordListView(Msg_VST, m_model, 0xFFFFFF, 0x000000);
    // Several rows can be selected at once: edit and delete work on the whole selection from two
    // rows up. During a run the selection also marks the row being sent.
    Msg_VST->setSelectionMode(QAbstractItemView::ExtendedSelection);
    Msg_VST->header()->setStretchLastSection(true);
    Msg_VST->setContextMenuPolicy(Qt::CustomContextMenu);
    v->addWidget(Msg_VST, 1);

    // Two rows, so the whole start time and run time fit the default width: the lamps and the
    // times above, the send and run buttons below.
    Status_Panel = new QWidget(this);
    Status_Panel->setObjectName(QStringLiteral("Status_Panel"));
    auto *rows = new QVBoxLayout(Status_Panel);
    rows->setContentsMargins(4, 2, 2, 2);
    rows->setSpacing(2);
    auto *s = new QHBoxLayout;
    s->setSpacing(2);
    rows->addLayout(s);
    auto led = [&](const char *name, const QString &caption) {
        auto *l = new TLedLabel(Status_Panel);
        l->setObjectName(QLatin1String(name));
        l->setFixedSize(16, 16);
        s->addWidget(l);
        s->addWidget(new QLabel(caption, Status_Panel));
        return l;
    };
    Start_LED = led("Start_LED", QStringLiteral("On"));
    Start_LED->LedColor->SetllColor(lcdGreen);
    Data_LED = led("Data_LED", QStringLiteral("Data"));
    // The lamp goes out by itself, so the send tick only ever switches it on.
    Data_LED->SetLedAutoOff(300);
    auto *times = new QVBoxLayout;
    auto *heads = new QHBoxLayout;
    heads->addWidget(new QLabel(QStringLiteral("Start"), Status_Panel));
    heads->addStretch(1);
    heads->addWidget(new QLabel(QStringLiteral("Duration"), Status_Panel));
    times->addLayout(heads);
    TestTime_Label = new QLabel(ZeroRunTime, Status_Panel);
    TestTime_Label->setObjectName(QStringLiteral("TestTime_Label"));
    TestTime_Label->setFrameShape(QFrame::Panel);
    TestTime_Label->setFrameShadow(QFrame::Sunken);
    times->addWidget(TestTime_Label);
    s->addSpacing(8);
    s->addLayout(times);
    s->addStretch(1);
    s = new QHBoxLayout;
    s->setSpacing(2);
    rows->addLayout(s);
    s->addStretch(1);
    auto btn = [&](const char *name, const QString &text) {
        auto *b = new QPushButton(text, Status_Panel);
        b->setObjectName(QLatin1String(name));
        b->setFixedWidth(56);
        s->addWidget(b);
        return b;
    };
    Back_BitBtn = btn("Back_BitBtn", QStringLiteral("Back"));
    Send_BitBtn = btn("Send_BitBtn", QStringLiteral("Send"));
    Fwd_BitBtn = btn("Fwd_BitBtn", QStringLiteral("Fwd"));
    s->addSpacing(10);
    Pause_TB = tb(Status_Panel, "Pause_TB", QStringLiteral("Pause"), QStringLiteral("Pause"), true);
    StartStop_TB = tb(Status_Panel, "StartStop_TB", QStringLiteral("Start"), QStringLiteral("Start"), true);
    s->addWidget(Pause_TB);
    s->addWidget(StartStop_TB);
    v->addWidget(Status_Panel);

    PopupMenu1 = new QMenu(this);
    for (const QString &t :
         {QStringLiteral("Copy original Message to Clipboard"), QStringLiteral("Copy processed Message to Clipboard")})
        connect(PopupMenu1->addAction(t), &QAction::triggered, this, [this] {
            const qint32 f = FocusedRow();
            if (f >= 0 && f < qint32(m_list->size()))
                QApplication::clipboard()->setText((*m_list)[size_t(f)].sMsg);
        });
    connect(Msg_VST, &QWidget::customContextMenuRequested, this,
            [this](const QPoint &p) { PopupMenu1->popup(Msg_VST->viewport()->mapToGlobal(p)); });

    // Gets no interval here; StartSending sets one from the start message before it starts the
    // timer.
    Action_Timer = new QTimer(this);
    Action_Timer->setObjectName(QStringLiteral("Action_Timer"));
    Status_Timer = new QTimer(this);
    Status_Timer->setObjectName(QStringLiteral("Status_Timer"));
    Status_Timer->setInterval(1000);
    connect(Action_Timer, &QTimer::timeout, this, [this] { Action_TimerTimer(); });
    // Runs once a second for the whole life of the window. The "On" lamp follows the send timer,
    // and the duration is refreshed between sends even when the send interval is long.
    connect(Status_Timer, &QTimer::timeout, this, [this] {
        Start_LED->SetLedOn(Action_Timer->isActive());
        if (m_start.isValid())
            ShowRunTime();
    });
    Status_Timer->start();

    connect(AddMsg_TB, &QToolButton::clicked, this, [this] { AddMsg_TBClick(); });
    connect(EditMsg_TB, &QToolButton::clicked, this, [this] { EditMsg_TBClick(); });
    connect(DelMesg_TB, &QToolButton::clicked, this, [this] { DelMesg_TBClick(); });
    connect(Load_TB, &QToolButton::clicked, this, [this] { Load_TBClick(); });
    connect(Save_TB, &QToolButton::clicked, this, [this] { Save_TBClick(); });
    connect(Import_TB, &QToolButton::clicked, this, [this] { Import_TBClick(); });
    connect(SelMsg_TB, &QToolButton::clicked, this, [this] { SelMsg_TBClick(); });
    connect(Config_TB, &QToolButton::clicked, this, [this] { Config_TBClick(); });
    connect(Exit_TB, &QToolButton::clicked, this, [this] { close(); });
    ConnectStayOnTop(OnTop_TB, this);
    ConnectMainWindowToggle(MainWin_TB, m_host);
    connect(StartStop_TB, &QToolButton::clicked, this, [this] { StartStop_TBClick(); });
    connect(Pause_TB, &QToolButton::clicked, this, [this] { Pause_TBClick(); });
    connect(Send_BitBtn, &QPushButton::clicked, this, [this] { Send_BitBtnClick(); });
    connect(Fwd_BitBtn, &QPushButton::clicked, this, [this] { Fwd_BitBtnClick(); });
    connect(Back_BitBtn, &QPushButton::clicked, this, [this] { Back_BitBtnClick(); });
    connect(Msg_VST, &QTreeView::doubleClicked, this, [this] { EditMsg_TBClick(); });
    // Pause is usable only during a run: StartSending enables it, StopSending disables it.
    Pause_TB->setEnabled(false);
    setMinimumWidth(500);
}

// Qt deletes the child timers, view and model after this class's own members are gone. The timer
// is therefore stopped and the rows dropped here, while m_list can still be read by the cell
// callback.
TMsgSend_Form::~TMsgSend_Form()
{
    Action_Timer->stop();
    m_model->Clear();
}

// Switches the window between one rack's own list and the main list (Rack null). The run is
// stopped first because StopSending and the send tick use the rows and the list that are about to
// be replaced.
void TMsgSend_Form::SetRack(PZelRackListEntry Rack)
{
    StopSending();
    m_rack = Rack;
    const QString mainFile = m_host ? m_host->MainMsgFile : RackConfigDir() + QStringLiteral("ZelRackMainMsg.xml");
    if (Rack) {
        m_rackNo = Rack->Number;
        m_list = &m_ownList;
        // The rack's file lies in the same folder as the main message file, for example
        // ZelRackMsg_3.xml for rack 3.
        m_fileName = QFileInfo(mainFile).absolutePath() + QStringLiteral("/ZelRackMsg_%1.xml").arg(Rack->Number);
        setWindowTitle(QStringLiteral("Sender-Rack-%1 [%2]").arg(Rack->Number).arg(QFileInfo(m_fileName).fileName()));
        m_ownList.clear();
        QString err;
        // A failed read is logged only when it comes with an error text; the window then shows
        // whatever the list holds.
        if (!ReadRackMsgList(m_fileName, m_ownList, &err) && !err.isEmpty())
            QueueLog(QStringLiteral("read rack message list failed: ") + err, lvError);
    } else {
        // Number 0 stands for the main list in the keys for the window geometry and the column
        // widths.
        m_rackNo = 0;
        // The main list is used as it stands in memory; unlike a rack's list it is not read from
        // its file here.
        m_list = &MainMsgList();
        m_fileName = mainFile;
        setWindowTitle(QStringLiteral("Sender-Main [") + QFileInfo(m_fileName).fileName() + QStringLiteral("]"));
    }
    FillTree();
}

// ---- sending --------------------------------------------------------------------------------------

void TMsgSend_Form::SendMessage(const TIpMsg &Msg, qint32 Row)
{
    // What goes out is sSend, not sMsg, so a caller must copy the text first, as StartSending and
    // sendFocused do. An empty message is logged and skipped, and a run goes on with the next row.
    if (Msg.sSend.isEmpty()) {
        QueueLog(QStringLiteral("Msg empty [%1]").arg(Row), lvInfo);
        return;
    }
    // 0 no such client, 1 not active, 2 not connected, 3 ready.
    int state = 0;
    RackClients().With(Msg.iClient, [&](TZelRackClient &c) {
        // The message stores a client index together with its rack and kind. If the client at that
        // index now belongs to another rack or is of the other kind, state stays 0 and nothing is
        // queued.
        if (c.RackNumber() != Msg.iRack || c.RackClientType() != Msg.rclType)
            return;
        state = !c.Active() ? 1 : !c.Connected() ? 2 : 3;
    });
    // The log and the queue are used only after With has returned, so the callback does no more
    // than read the client's state.
    if (state == 1)
        QueueLog(QStringLiteral("Rack-Client [%1] not active").arg(Msg.iClient), lvInfo);
    else if (state == 2)
        QueueLog(QStringLiteral("Rack-Client [%1] not connected").arg(Msg.iClient), lvInfo);
    else if (state == 3)
        SendQueue().Add(TRackInOutMsg{Msg.sSend, !Msg.bHex, Msg.proc_idx, Msg.iClient});
}

// A valid start time marks a run, not the timer. StartSending sets it and StopSending clears it,
// so a paused run still counts as running.
bool TMsgSend_Form::Running() const
{
    return m_start.isValid();
}

// The rack's own setting applies when a rack is chosen, otherwise the program-wide one. 0 means no
// limit: the run repeats until it is stopped.
qint32 TMsgSend_Form::Cycles() const
{
    return m_rack ? m_rack->Rack->SendCycles : RackSettings().SendCycles;
}

// Upper limit for the number of lines one import takes over.
qint32 TMsgSend_Form::MaxMessages() const
{
    return m_rack ? m_rack->Rack->SendMaxMsg : RackSettings().SendMaxMsg;
}

qint32 TMsgSend_Form::RunInterval() const
{
    return Action_Timer->isActive() ? Action_Timer->interval() : 0;
}

void TMsgSend_Form::StartStop_TBClick()
{
    // The click has already toggled the button, so checked means that a start is wanted.
    // StartSending releases the button again when it can't start.
    if (StartStop_TB->isChecked()) {
        StartSending();
        return;
    }
    // Released by hand.
    StopSending();
    // StopSending returns early when nothing runs, so the Pause button is reset here for that case
    // too.
    Pause_TB->setChecked(false);
    Pause_TB->setEnabled(false);
}

void TMsgSend_Form::Pause_TBClick()
{
    // Pausing does not stop the timer: its ticks go on and Action_TimerTimer ignores them while
    // Pause is down. setChecked emits no clicked signal, so StartStop_TBClick does not run and the
    // position in the list is kept.
    StartStop_TB->setChecked(!Pause_TB->isChecked());
}

void TMsgSend_Form::StartSending()
{
    // With a run already going or an empty list nothing starts; the button was pressed down by the
    // click and has to come up again. The code below relies on at least one message being there.
    if (Running() || m_list->empty()) {
        StartStop_TB->setChecked(false);
        return;
    }
    // The run begins at the focused row, else at the first selected one, else at row 0.
    qint32 start = FocusedRow();
    if (start < 0) {
        const QList<qint32> sel = SelectedRows();
        start = sel.isEmpty() ? 0 : sel.first();
    }
    if (m_host)
        m_host->ShowWait();
    // Fixes the text of every message for this run; the ticks send this copy.
    for (TIpMsg &m : *m_list)
        m.sSend = m.sMsg;
    if (m_host)
        m_host->CloseWait();
    // No row has been sent yet, so the first tick has no earlier row to deselect.
    m_prevRow = -1;
    m_cycle = 0;
    m_nextRow = start;
    selectRow(start, true);
    // The start row's own delay sets the interval for the whole run, as the ticks do not change
    // it. A delay of 0 takes the default: with iDelay 0 and a rack SendTime of 500 the timer runs
    // at 500 ms.
    qint32 interval = (*m_list)[size_t(start)].iDelay;
    if (interval == 0)
        interval = m_rack ? m_rack->Rack->SendTime : RackSettings().SendTimer;
    // A QTimer with interval 0 would fire on every pass of the event loop and flood the send
    // queue, so at least 1 ms is kept.
    Action_Timer->setInterval(std::max(1, interval));
    // The first message goes out one interval after the start, not at once. No tick can arrive
    // before this method returns, so setting m_start a little later does no harm.
    Action_Timer->start();
    QueueLog(QStringLiteral("Start Send-Msg"), lvInfo);
    m_start = QDateTime::currentDateTime();
    ShowRunTime();
    Pause_TB->setEnabled(true);
    Pause_TB->setChecked(false);
    StartStop_TB->setChecked(true);
    StartStop_TB->setText(QStringLiteral("Stop"));
}

// Does nothing when no run is active, so the edit, file and settings handlers call it first
// without asking. That way the list and its row numbers don't change under a running send timer.
void TMsgSend_Form::StopSending()
{
    if (!Running())
        return;
    // Taken before the run's marks are removed below, so that one row is still selected and
    // focused afterwards.
    const QList<qint32> sel = SelectedRows();
    const qint32 keep = sel.isEmpty() ? -1 : sel.first();
    Action_Timer->stop();
    QueueLog(QStringLiteral("Stop Test"), lvInfo);
    // Must be cleared before ShowRunTime, which shows the zero text only for an invalid start
    // time.
    m_start = QDateTime();
    ShowRunTime();
    // Either row may be -1, at the end of a pass or before the first send; selectRow ignores that.
    selectRow(m_nextRow, false);
    selectRow(m_prevRow, false);
    StartStop_TB->setChecked(false);
    StartStop_TB->setText(QStringLiteral("Start"));
    Pause_TB->setEnabled(false);
    Pause_TB->setChecked(false);
    if (keep >= 0)
        FocusRow(keep);
}

// Sends one message per tick. For example, with 3 rows, start row 1 and 2 cycles, the ticks send
// rows 1, 2, then 0, 1, 2, and the next tick stops the run: the first pass counts as a full cycle
// even when it starts in the middle.
void TMsgSend_Form::Action_TimerTimer()
{
    if (Pause_TB->isChecked())
        return;
    const qint32 n = RowCount();
    // -1 was left by the tick that sent the last row. The cycle limit is checked here and not
    // there, so the run ends one interval after its last message.
    if (m_nextRow < 0) {
        if (Cycles() != 0 && m_cycle >= Cycles()) {
            StopSending();
            return;
        }
        m_nextRow = 0;
    }
    // The list may be the shared main list, so its size is checked as well as the row count before
    // the index is used.
    if (n == 0 || m_nextRow >= n || m_nextRow >= qint32(m_list->size())) {
        StopSending();
        return;
    }
    selectRow(m_nextRow, true);
    // In a list with one row the previous and the next row are the same, and deselecting it would
    // remove the mark just set.
    if (m_prevRow >= 0 && m_prevRow != m_nextRow)
        selectRow(m_prevRow, false);
    Msg_VST->scrollTo(m_model->index(m_nextRow, 0));
    SendMessage((*m_list)[size_t(m_nextRow)], m_nextRow);
    if (!Data_LED->LedOn())
        Data_LED->SetLedOn(true);
    m_prevRow = m_nextRow;
    // After the last row -1 marks the end of the pass: with n = 3, row 1 leads to 2 and row 2 to
    // -1.
    m_nextRow = m_nextRow + 1 < n ? m_nextRow + 1 : -1;
    if (m_nextRow < 0)
        ++m_cycle;
    ShowRunTime();
}

void TMsgSend_Form::ShowRunTime()
{
    if (!m_start.isValid()) {
        TestTime_Label->setText(ZeroRunTime);
        return;
    }
    // Hours are not wrapped into days: 3725 seconds show as [001:02:05], and from 1000 hours on
    // the field simply grows wider.
    const qint64 secs = m_start.secsTo(QDateTime::currentDateTime());
    const QLocale loc;
    TestTime_Label->setText(loc.toString(m_start.date(), QLocale::ShortFormat) + QLatin1Char(' ') +
                            loc.toString(m_start.time(), QStringLiteral("hh:mm:ss")) +
                            QStringLiteral(" [%1:%2:%3]")
                                .arg(secs / 3600, 3, 10, QLatin1Char('0'))
                                .arg((secs / 60) % 60, 2, 10, QLatin1Char('0'))
                                .arg(secs % 60, 2, 10, QLatin1Char('0')));
}

// Sends the focused message once, outside the timer. Step 0 leaves the focus where it is; another
// step moves it on by that many rows.
void TMsgSend_Form::sendFocused(qint32 Step)
{
    const qint32 f = FocusedRow();
    const qint32 n = RowCount();
    if (f < 0 || f >= n || f >= qint32(m_list->size()))
        return;
    TIpMsg &m = (*m_list)[size_t(f)];
    // Takes the current text, so a message edited since the last run goes out as it is now.
    m.sSend = m.sMsg;
    SendMessage(m, f);
    if (Step == 0)
        return;
    // FocusRow adds to the selection instead of replacing it, so the old row is deselected first;
    // otherwise each step would leave one more row selected.
    selectRow(f, false);
    // Adding n keeps the sum from going negative at the top: with 5 rows, row 0 and step -1 give
    // 4, and row 4 with step 1 gives 0.
    FocusRow((f + Step + n) % n);
}

// ---- rows -----------------------------------------------------------------------------------------

PMsgNodeData TMsgSend_Form::newNode(qint32 Row) const
{
    // Row must already exist in m_list, so a new message is appended to the list before its row is
    // made.
    auto node = std::make_shared<TMsgNodeData>();
    node->Row = Row;
    const TIpMsg &m = (*m_list)[size_t(Row)];
    // The substitute name lives only in the row record; the message itself stays unnamed and is
    // written that way.
    node->Name = m.sName.isEmpty() ? QStringLiteral("msg_%1").arg(Row) : m.sName;
    // This preview is also what the search by info text looks at, so text beyond the first 100
    // characters is not found.
    node->Info = m.sMsg.left(100);
    return node;
}

// Replaces all rows with new records made from the list. Needed whenever the list was exchanged or
// several entries were removed; smaller changes update single rows.
void TMsgSend_Form::FillTree()
{
    ++m_fills;
    QList<PMsgNodeData> rows;
    rows.reserve(qsizetype(m_list->size()));
    for (qint32 i = 0; i < qint32(m_list->size()); ++i)
        rows.append(newNode(i));
    m_model->Reset(rows);
}

// Removing one row shifts those below it, and cellData finds the message through Row. Without this
// the cells would show the data of the wrong message.
void TMsgSend_Form::renumber()
{
    for (qint32 i = 0; i < qint32(m_model->Count()); ++i)
        m_model->At(i)->Row = i;
    m_model->RefreshAll();
}

qint32 TMsgSend_Form::RowCount() const
{
    return qint32(m_model->Count());
}

QString TMsgSend_Form::CellText(qint32 Row, int Column) const
{
    return m_model->data(m_model->index(Row, Column), Qt::DisplayRole).toString();
}

QVariant TMsgSend_Form::cellData(const PMsgNodeData &Node, int Column, int Role) const
{
    if (Role == Qt::ForegroundRole)
        return QColor(Qt::black);
    if (Role == Qt::FontRole) {
        QFont f = Msg_VST->font();
        f.setPointSize(8);
        return f;
    }
    // A row number outside the list gives an empty cell, which covers a moment when list and rows
    // differ in length.
    if (Role != Qt::DisplayRole || Node->Row < 0 || Node->Row >= qint32(m_list->size()))
        return {};
    const TIpMsg &m = (*m_list)[size_t(Node->Row)];
    switch (Column) {
    case ColNo: return QStringLiteral("%1").arg(Node->Row, 4, 10, QLatin1Char('0'));
    case ColName: return Node->Name;
    // Counts the characters of the stored text, also for a hex message, and not the bytes that
    // will be sent.
    case ColLen: return QString::number(m.sMsg.size());
    case ColRack:
        return QStringLiteral("[%1]").arg(m.iRack) + (m_host ? m_host->Store().GetRackName(m.iRack) : QString());
    case ColClient: {
        // A message without a client kind has no target yet, so the cell stays empty.
        if (m.rclType == rctUnk)
            return QString();
        QString name;
        // The name is added only when the client at this index is still of the message's kind.
        // Otherwise just the index and kind show, as in "[4_cl]", so the name of a different
        // client never appears.
        if (m_host)
            if (PRackClientListEntry s = m_host->Store().FindRackClientByIdx(m.iClient))
                if (s->Client->RackClientType() == m.rclType)
                    name = s->Client->Name();
        return QStringLiteral("[%1_%2]").arg(m.iClient).arg(m.rclType == rctClient ? QStringLiteral("cl")
                                                                                   : QStringLiteral("sv")) +
               name;
    }
    case ColDelay:
        // Shows the delay in effect, so a message with delay 0 shows the rack's or the program's
        // default. That is why the settings dialog is followed by a refresh of all rows.
        return QString::number(m.iDelay != 0 ? m.iDelay : m_rack ? m_rack->Rack->SendTime : RackSettings().SendTimer);
    case ColPreProc: return m.proc_idx == -1 ? QString() : procName(m.proc_idx);
    case ColInfo: return Node->Info;
    default: return {};
    }
}

// The current row is independent of the selection: a row can have the focus without being
// selected. -1 means there is none.
qint32 TMsgSend_Form::FocusedRow() const
{
    const QModelIndex i = Msg_VST->selectionModel()->currentIndex();
    return i.isValid() ? i.row() : -1;
}

QList<qint32> TMsgSend_Form::SelectedRows() const
{
    QList<qint32> rows;
    for (const QModelIndex &i : Msg_VST->selectionModel()->selectedRows())
        rows << i.row();
    // Qt makes no promise about the order of the selected rows. Callers rely on ascending numbers:
    // first() is the topmost row, and deleting walks backwards from the highest.
    std::sort(rows.begin(), rows.end());
    return rows;
}

// Changes the selection only and leaves the focus alone. A row out of range, such as the -1 used
// during a run, is ignored.
void TMsgSend_Form::selectRow(qint32 Row, bool On)
{
    if (Row < 0 || Row >= RowCount())
        return;
    Msg_VST->selectionModel()->select(m_model->index(Row, 0),
                                      (On ? QItemSelectionModel::Select : QItemSelectionModel::Deselect) |
                                          QItemSelectionModel::Rows);
}

void TMsgSend_Form::FocusRow(qint32 Row)
{
    if (Row < 0 || Row >= RowCount())
        return;
    const QModelIndex i = m_model->index(Row, 0);
    // Select without Clear keeps the other selected rows; a caller that wants a single row must
    // clear or deselect first.
    Msg_VST->selectionModel()->setCurrentIndex(i, QItemSelectionModel::Select | QItemSelectionModel::Rows);
    Msg_VST->scrollTo(i);
}

void TMsgSend_Form::SelectRows(const QList<qint32> &Rows)
{
    Msg_VST->selectionModel()->clearSelection();
    for (qint32 r : Rows)
        selectRow(r, true);
}

// ---- editing --------------------------------------------------------------------------------------

bool TMsgSend_Form::WriteList()
{
    // Writes to the file now in use, which is the last one chosen by SetRack, load or save. A
    // failure is only logged and the list in memory stays as it is.
    QString err;
    if (WriteRackMsgList(m_fileName, m_list, &err))
        return true;
    QueueLog(QStringLiteral("write rack message list failed: ") + err, lvError);
    return false;
}

void TMsgSend_Form::AddMsg_TBClick()
{
    StopSending();
    if (!m_dialogs || !m_dialogs->SetupMsg)
        return;
    TIpMsg msg;
    InitIpMsg(msg);
    TSetupMsg_Form *d = m_dialogs->SetupMsg;
    d->SetImportMode(false);
    // The dialog edits this local message through a pointer. The pointer is reset straight after
    // exec, because the dialog outlives this method and the message does not.
    d->Msg = &msg;
    d->FixedRack = m_rack;
    const bool ok = d->exec() == QDialog::Accepted;
    d->Msg = nullptr;
    if (!ok)
        return;
    // The list comes first, since newNode reads the message from it.
    m_list->push_back(msg);
    m_model->Append(newNode(qint32(m_list->size()) - 1));
    WriteList();
}

void TMsgSend_Form::EditMsg_TBClick()
{
    StopSending();
    if (!m_dialogs)
        return;
    const QList<qint32> sel = SelectedRows();
    const qint32 focused = FocusedRow();
    // With fewer than two rows selected the focused message is edited in full; from two rows on
    // the collective dialog sets chosen fields in all of them.
    if (sel.size() < 2) {
        if (focused < 0 || focused >= qint32(m_list->size()) || !m_dialogs->SetupMsg)
            return;
        TSetupMsg_Form *d = m_dialogs->SetupMsg;
        d->SetImportMode(false);
        // Points into the list itself, so an accepted edit needs no copying back. The list must
        // not grow or shrink while the dialog is open, or the pointer would no longer be valid.
        d->Msg = &(*m_list)[size_t(focused)];
        d->FixedRack = m_rack;
        const bool ok = d->exec() == QDialog::Accepted;
        d->Msg = nullptr;
        if (ok) {
            // The row shows the edited name and text.
            const PMsgNodeData fresh = newNode(focused);
            m_model->At(focused)->Name = fresh->Name;
            m_model->At(focused)->Info = fresh->Info;
            m_model->RefreshRow(focused);
            WriteList();
        }
        return;
    }
    TSetupMsgColl_Form *d = m_dialogs->SetupMsgColl;
    if (!d)
        return;
    d->Rack = m_rack;
    if (d->exec() != QDialog::Accepted)
        return;
    if (m_host)
        m_host->ShowWait();
    TZelRackClientType kind = rctUnk;
    // Index and kind are read together and set together below, because SendMessage and the client
    // column accept a client only if both match.
    const qint32 client = d->SelectedClient(&kind);
    for (qint32 r : sel) {
        if (r >= qint32(m_list->size()))
            continue;
        TIpMsg &m = (*m_list)[size_t(r)];
        // Each field is changed only when its own box is ticked; the others keep the value they
        // have in each message.
        if (d->NameAct_CB->isChecked())
            m.sName = d->Name_Edit->text().left(IpMsgNameMax);
        if (d->RackAct_CB->isChecked() && d->SelectedRack() >= 0)
            m.iRack = d->SelectedRack();
        if (d->ClientAct_CB->isChecked() && client >= 0) {
            m.iClient = client;
            m.rclType = kind;
        }
        if (d->DelayAct_CB->isChecked())
            m.iDelay = d->Time_SpinEdit->value();
        // Ticked without a chosen preprocessor means to remove it: -1 stands for none.
        if (d->PreprocAct_CB->isChecked())
            m.proc_idx = d->ChosenProc ? d->ChosenProc->idx : -1;
        if (d->FormatAct_CB->isChecked())
            m.bHex = d->Hex_RB->isChecked();
        // The collective dialog does not touch the message text, so only the name in the row
        // record can be out of date.
        const PMsgNodeData fresh = newNode(r);
        m_model->At(r)->Name = fresh->Name;
    }
    WriteList();
    if (m_host)
        m_host->CloseWait();
    m_model->RefreshAll();
    // Drops the multiple selection, so that just the row that had the focus is selected
    // afterwards.
    Msg_VST->selectionModel()->clearSelection();
    FocusRow(focused);
}

void TMsgSend_Form::DelMesg_TBClick()
{
    StopSending();
    const QList<qint32> sel = SelectedRows();
    if (sel.size() < 2) {
        const qint32 f = FocusedRow();
        if (f < 0 || f >= qint32(m_list->size()))
            return;
        if (!confirm(QStringLiteral("Delete selected Message! Are you sure?")))
            return;
        // List and rows lose the same entry, then the rows below are renumbered.
        m_list->erase(m_list->begin() + f);
        m_model->RemoveAt(f);
        renumber();
    } else {
        if (!confirm(QStringLiteral("Delete selecteded Messages! Are you sure?")))
            return;
        if (m_host)
            m_host->ShowWait();
        // From the highest row down, because erasing shifts the later entries: for rows 1 and 3,
        // erasing 3 first leaves 1 in place, while the other way round the old row 4 would go.
        for (auto it = sel.crbegin(); it != sel.crend(); ++it)
            if (*it < qint32(m_list->size()))
                m_list->erase(m_list->begin() + *it);
        FillTree();
        if (m_host)
            m_host->CloseWait();
    }
    WriteList();
}

// Asks before the present messages are dropped. An empty list needs no question and reports Go
// true with Cleared false. On Yes both list and rows are emptied, but only in memory: the file is
// not written here.
void TMsgSend_Form::askClearList(bool *Cleared, bool *Go)
{
    *Cleared = false;
    *Go = true;
    if (m_list->empty())
        return;
    if (confirm(QStringLiteral("Delete current Message Sequence? Are you sure?"))) {
        m_list->clear();
        m_model->Clear();
        *Cleared = true;
    } else {
        *Go = false;
    }
}

void TMsgSend_Form::Load_TBClick()
{
    StopSending();
    bool cleared = false, go = true;
    askClearList(&cleared, &go);
    QString chosen;
    if (!SelectFileFilterDlg(this, QStringLiteral("Load Message Sequence"), QFileInfo(m_fileName).absolutePath(),
                             QStringLiteral("XML (*.xml);;All (*.*)"), false, QString(), &chosen))
        return;
    // The chosen file becomes the current one, so later edits are written to it.
    m_fileName = chosen;
    QString err;
    if (!ReadRackMsgList(m_fileName, *m_list, &err) && !err.isEmpty())
        QueueLog(QStringLiteral("read rack message list failed: ") + err, lvError);
    FillTree();
}

void TMsgSend_Form::Save_TBClick()
{
    StopSending();
    QString chosen;
    if (!SelectFileFilterDlg(this, QStringLiteral("Save Message Sequence"), QFileInfo(m_fileName).absolutePath(),
                             QStringLiteral("XML (*.xml);;All (*.*)"), true, QStringLiteral("xml"), &chosen))
        return;
    // From here on each edit writes to this file, not to the one used before.
    m_fileName = chosen;
    WriteList();
}

void TMsgSend_Form::Import_TBClick()
{
    StopSending();
    bool cleared = false, go = true;
    askClearList(&cleared, &go);
    if (!go)
        return;
    QString chosen;
    if (!SelectFileFilterDlg(this, QStringLiteral("Import Message Sequence"), QFileInfo(m_fileName).absolutePath(),
                             QStringLiteral("Text (*.txt);;All (*.*)"), false, QString(), &chosen))
        return;
    QFile f(chosen);
    if (!f.open(QIODevice::ReadOnly)) {
        QueueLog(QStringLiteral("import message sequence failed: ") + f.errorString(), lvError);
        return;
    }
    // A final line break leaves an empty last piece: "A\nB\n" splits into "A", "B" and "". Only
    // that one is dropped; empty lines in between become messages with no text, which SendMessage
    // skips.
    QList<QByteArray> lines = f.readAll().split('\n');
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    // The dialog fills this template once; each imported line then becomes a copy of it with its
    // own text and name.
    TIpMsg tmpl;
    InitIpMsg(tmpl);
    if (!m_dialogs || !m_dialogs->SetupMsg)
        return;
    TSetupMsg_Form *d = m_dialogs->SetupMsg;
    // The dialog is shared with add and edit, so import mode is switched off again on cancel and
    // after the import.
    d->SetImportMode(true);
    d->Msg = &tmpl;
    d->FixedRack = m_rack;
    const bool ok = d->exec() == QDialog::Accepted;
    d->Msg = nullptr;
    if (!ok) {
        d->SetImportMode(false);
        return;
    }
    if (m_host)
        m_host->ShowWait();
    const qint32 count = qint32(lines.size());
    // Lines beyond the limit are left out. A negative limit imports nothing, which is why reserve
    // below guards against a negative count.
    const qint32 n = std::min(count, MaxMessages());
    const qint32 first = qint32(m_list->size());
    m_list->reserve(m_list->size() + size_t(std::max(0, n)));
    const QString name = tmpl.proc_idx == -1 ? QString() : procName(tmpl.proc_idx);
    qint32 lastPct = -1;
    for (qint32 i = 0; i < n; ++i) {
        QByteArray l = lines[i];
        // Files with Windows line ends keep a carriage return after the split at the line feed; it
        // must not become part of the message.
        if (l.endsWith('\r'))
            l.chop(1);
        TIpMsg m = tmpl;
        m.sMsg = QString::fromUtf8(l);
        m.sSend.clear();
        // Without a preprocessor the names count from "Msg_0"; with one, every imported message
        // carries the preprocessor's name.
        m.sName = tmpl.proc_idx == -1 ? QStringLiteral("Msg_%1").arg(i) : name;
        m_list->push_back(std::move(m));
        const qint32 pct = qint32(qRound(double(i) * 100.0 / count));
        // Posts only when the whole percent changes, so 10000 lines cause about a hundred
        // messages, not 10000. The share is taken of all lines in the file, so a limited import
        // ends below 100.
        if (pct != lastPct && Wait_Form && Wait_Form->isVisible()) {
            lastPct = pct;
            PostMessage(Wait_Form->Handle(), MsgNoRackWait, WPARAM(pct), 0);
        }
    }
    QList<PMsgNodeData> rows;
    for (qint32 i = first; i < qint32(m_list->size()); ++i)
        rows.append(newNode(i));
    // The rows are added in one step after the loop, so the view is not updated for each line.
    m_model->AppendAll(rows);
    ++m_fills;
    WriteList();
    if (m_host)
        m_host->CloseWait();
    d->SetImportMode(false);
}

void TMsgSend_Form::SelMsg_TBClick()
{
    StopSending();
    if (!m_dialogs || !m_dialogs->SelMsg || m_dialogs->SelMsg->exec() != QDialog::Accepted)
        return;
    // The search terms are read from the settings after the dialog was accepted. An empty text
    // would match every row, so it leaves the selection unchanged.
    const QString text = RackSettings().SelMsgTxt;
    if (text.isEmpty())
        return;
    const bool info = RackSettings().SelMsgInfo;
    const Qt::CaseSensitivity cs = RackSettings().SelMsgCase ? Qt::CaseSensitive : Qt::CaseInsensitive;
    // The hits are collected and applied in one call, so the selection changes once. It replaces
    // the old selection, and with no hit nothing stays selected.
    QItemSelection sel;
    for (qint32 i = 0; i < RowCount(); ++i) {
        const PMsgNodeData &n = m_model->At(i);
        if ((info ? n->Info : n->Name).contains(text, cs))
            sel.select(m_model->index(i, 0), m_model->index(i, ColCount - 1));
    }
    Msg_VST->selectionModel()->select(sel, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

void TMsgSend_Form::Config_TBClick()
{
    StopSending();
    if (!m_dialogs || !m_dialogs->SendOpt)
        return;
    // Null makes the dialog work without a rack, which is the case for the main list.
    m_dialogs->SendOpt->Rack = m_rack ? m_rack->Rack.get() : nullptr;
    if (m_dialogs->SendOpt->exec() == QDialog::Accepted) {
        if (m_rack && m_host)
            m_host->WriteRackList(false);
        // The delay column shows the default for messages without their own delay, and that
        // default may just have changed.
        m_model->RefreshAll();
    }
}

// ---- window ---------------------------------------------------------------------------------------

QString TMsgSend_Form::prefix() const
{
    // Each rack has its own window position; the main list uses "zelrack_msg_0".
    return QStringLiteral("zelrack_msg_%1").arg(m_rackNo);
}

void TMsgSend_Form::showEvent(QShowEvent *e)
{
    QWidget::showEvent(e);
    // A spontaneous event comes from the window system, for example when a minimised window is
    // restored. Reloading then would reset the geometry and throw away the selection.
    if (e->spontaneous())
        return;
    qint32 top = 0, left = 0, w = 500, h = 400;
    if (LoadFormGeometry(prefix(), top, left, w, h)) {
        setGeometry(left, top, w, h);
    } else {
        resize(500, 400);
        // 250 and 200 are half of the default size 500 x 400, which puts the window in the middle
        // of the screen.
        if (QScreen *s = screen())
            move(s->availableGeometry().center() - QPoint(250, 200));
    }
    ShowRunTime();
    // The list may have changed while the window was hidden, so the rows are built anew.
    FillTree();
    loadColumnWidths();
    Pause_TB->setEnabled(false);
    Pause_TB->setChecked(false);
    layoutTopPanel();
}

// Closing ends a run. Geometry and widths are saved under the present rack number, the same one
// showEvent loads them with.
void TMsgSend_Form::closeEvent(QCloseEvent *e)
{
    StopSending();
    const QRect g = geometry();
    SaveFormGeometry(prefix(), g.top(), g.left(), g.width(), g.height());
    saveColumnWidths();
    ReleaseWindowToggles(Opener_TB, MainWin_TB, m_host);
    e->accept();
}

void TMsgSend_Form::resizeEvent(QResizeEvent *e)
{
    QWidget::resizeEvent(e);
    layoutTopPanel();
}

void TMsgSend_Form::layoutTopPanel()
{
    const std::initializer_list<QToolButton *> left = {AddMsg_TB, EditMsg_TB, DelMesg_TB, Load_TB,   Save_TB,
                                                       Import_TB, SelMsg_TB,  OnTop_TB,   MainWin_TB};
    // These four buttons open a new group and get a gap in front; the division by 4 below depends
    // on that count.
    auto groupStart = [&](QToolButton *b) {
        return b == Load_TB || b == SelMsg_TB || b == OnTop_TB || b == MainWin_TB;
    };
    // The group gaps (8) narrow when the left buttons would otherwise run under Config and Exit.
    qint32 need = 4 + 4 + Exit_TB->width() + 2 + Config_TB->width() + 2;
    for (QToolButton *b : left)
        need += b->width() + 2 + (groupStart(b) ? 8 : 0);
    const qint32 over = need - Top_Panel->width();
    // Shares the missing width among the four gaps, rounded up. 10 px too many give (10 + 3) / 4 =
    // 3, so each gap shrinks from 8 to 5 and 12 px are won. From 29 px on the gaps are 0.
    const qint32 gap = over > 0 ? qMax(0, 8 - (over + 3) / 4) : 8;
    qint32 x = 4;
    for (QToolButton *b : left) {
        if (groupStart(b))
            x += gap;
        b->move(x, 2);
        x += b->width() + 2;
    }
    // Placed from the right edge inwards, Exit first, because Config takes its position from it.
    Exit_TB->move(Top_Panel->width() - 4 - Exit_TB->width(), 2);
    Config_TB->move(Exit_TB->x() - 2 - Config_TB->width(), 2);
}

void TMsgSend_Form::loadColumnWidths()
{
    // Column 0 shows the four-digit row number whole.
    const int numberWidth = Msg_VST->fontMetrics().horizontalAdvance(QStringLiteral("0000")) + 14;
    // One default for each of columns 0 to 6; the loop below reads exactly seven. The last column
    // has none because it fills the remaining width.
    const int defaults[] = {qMax(20, numberWidth), 100, 50, 100, 100, 80, 80};
    for (int c = 0; c < 7; ++c)
        Msg_VST->setColumnWidth(c, ReadRegInteger(GetInstanceRegKey(),
                                                  QStringLiteral("w_%1_msgvst_%2").arg(c).arg(m_rackNo), defaults[c]));
}

// Uses the same key pattern as loading: column 1 of rack 3 is kept as "w_1_msgvst_3". Both sides
// must change together or saved widths are lost.
void TMsgSend_Form::saveColumnWidths()
{
    for (int c = 0; c < 7; ++c)
        WriteRegInteger(GetInstanceRegKey(), QStringLiteral("w_%1_msgvst_%2").arg(c).arg(m_rackNo),
                        Msg_VST->columnWidth(c));
}
