/*
 * Runs a list of messages that is edited in a tree and sent out by timer ticks. The frame owns the
 * records in SeqList, while the model keeps one check mark per row beside them, so a change to the
 * list has to be told to the model as well. InitFrame reads the file and fills the tree, and
 * DoneFrame stops the sending and stores the column widths. SetRunning is the one place that
 * starts and stops the timer, and add, edit, delete, clear and load first call it with false.
 * While it runs, SeqTimerTick hands each tick to tickDirect or tickAcknowledged, depending on
 * Settings.SeqAckn.
 */
#include "engine/ui/fr_listMsg.h"

#include "controls/BevelLabel.h"
#include "controls/LedLabel.h"
#include "core/progprofile.h"
#include "core/regsettings.h"
#include "core/ui/frm_shared.h"
#include "engine/gen_datadefs_clserv.h"
#include "engine/thrdAutoResp.h"
#include "engine/ui/clserv_mainrout.h"
#include "engine/ui/fr_sendfmt.h"
#include "engine/ui/frm_editmsg.h"
#include "engine/ui/sendpagerout.h"

#include <QDateTime>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>
#include <QVBoxLayout>

// ---- model ----------------------------------------------------------------------------------------

TSeqListModel::TSeqListModel(const QList<PMsgListEntry> *List, QObject *Parent)
    : QAbstractTableModel(Parent), m_list(List)
{}

// Counts the check marks, not the records: the two differ for a moment while a row is added or
// removed, and the view may see a new count only between the model's begin and end calls.
int TSeqListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_checks.size());
}

int TSeqListModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : 3;
}

QVariant TSeqListModel::data(const QModelIndex &index, int role) const
{
    const int r = index.row();
    // The row is tested against the record list because Clear and Load free the records before
    // Fill resets the model; until then the view may still know rows that have no record.
    if (!index.isValid() || r < 0 || r >= m_list->size())
        return {};
    PMsgListEntry e = m_list->at(r);
    if (role == Qt::DisplayRole) {
        switch (index.column()) {
        case 0: return e->sName;
        case 1: return e->bText ? QStringLiteral("Txt") : QStringLiteral("Bin");
        case 2: return e->sData;
        default: return {};
        }
    }
    if (role == Qt::CheckStateRole && index.column() == 0)
        return Checked(r) ? Qt::Checked : Qt::Unchecked;
    if (role == Qt::ForegroundRole)
        return QColor(Qt::darkBlue);
    return {};
}

// A click changes only m_checks. The record's own bChecked follows later, when NextCheckedMsg
// copies the mark into it.
bool TSeqListModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (role != Qt::CheckStateRole || !index.isValid() || index.column() != 0 || index.row() >= m_checks.size())
        return false;
    m_checks[index.row()] = value.toInt() == Qt::Checked;
    emit dataChanged(index, index);
    return true;
}

Qt::ItemFlags TSeqListModel::flags(const QModelIndex &index) const
{
    Qt::ItemFlags f = QAbstractTableModel::flags(index);
    if (index.column() == 0)
        f |= Qt::ItemIsUserCheckable;
    return f;
}

QVariant TSeqListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    switch (section) {
    case 0: return QStringLiteral("Name");
    case 1: return QStringLiteral("Type");
    case 2: return QStringLiteral("Data");
    default: return {};
    }
}

// Needed after SeqList was read or emptied as a whole, since the model cannot notice that by
// itself. The reset also drops the view's current row and selection.
void TSeqListModel::Fill()
{
    beginResetModel();
    m_checks.clear();
    for (PMsgListEntry e : *m_list)
        m_checks.append(e->bChecked);
    endResetModel();
}

// The caller puts the record into the list first: the new row is last in both, and data looks it
// up there as soon as the view asks for it.
void TSeqListModel::Append(PMsgListEntry Entry)
{
    const int r = int(m_checks.size());
    beginInsertRows(QModelIndex(), r, r);
    m_checks.append(Entry->bChecked);
    endInsertRows();
}

void TSeqListModel::Remove(int Row)
{
    beginRemoveRows(QModelIndex(), Row, Row);
    m_checks.removeAt(Row);
    endRemoveRows();
}

// Repaints the existing rows after a record was edited, without a reset, so the selection stays.
// With 3 rows the range runs from (0,0) to (2,2); an empty model has no valid corner and is left
// alone.
void TSeqListModel::Refresh()
{
    if (!m_checks.isEmpty())
        emit dataChanged(index(0, 0), index(int(m_checks.size()) - 1, 2));
}

// ---- frame ----------------------------------------------------------------------------------------

TListMsg_Frame::TListMsg_Frame(QWidget *Owner, TClSvrSettings &Values) : QWidget(Owner), Settings(Values)
{
    auto *v = SetupSendPage(this, "ListMsg_Frame");
    auto *top = NewPageRow(this, "Top_Panel", Top_Panel, QMargins(4, 2, 4, 2));
    Add_TB = NewToolButton(Top_Panel, "Add_TB", QStringLiteral("Add"), QStringLiteral("add message"));
    Edit_TB = NewToolButton(Top_Panel, "Edit_TB", QStringLiteral("Edit"), QStringLiteral("edit selected message"));
    Del_TB = NewToolButton(Top_Panel, "Del_TB", QStringLiteral("Delete"), QStringLiteral("delete selected message"));
    Clear_TB = NewToolButton(Top_Panel, "Clear_TB", QStringLiteral("Clear"), QStringLiteral("clear list"));
    Load_TB = NewToolButton(Top_Panel, "Load_TB", QStringLiteral("Load"), QStringLiteral("load message-list"));
    Save_TB = NewToolButton(Top_Panel, "Save_TB", QStringLiteral("Save"), QStringLiteral("save message-list"));
    for (QToolButton *b : {Add_TB, Edit_TB, Del_TB, Clear_TB, Load_TB, Save_TB})
        top->addWidget(b);
    top->addStretch(1);
    v->addWidget(Top_Panel);

    // Two rows, so the page fits the main window's default width: the indicators, the
    // Direct/Act switch and the send buttons; under them interval, loops and position.
    Control_Panel = new QWidget(this);
    Control_Panel->setObjectName(QStringLiteral("Control_Panel"));
    auto *rows = new QVBoxLayout(Control_Panel);
    rows->setContentsMargins(4, 2, 4, 2);
    rows->setSpacing(2);
    auto *cp = new QHBoxLayout;
    rows->addLayout(cp);
    AddRunIndicators(Control_Panel, cp, "List_LED", "SeqData_LED", List_LED, SeqData_LED, Auto_Label);
    SendFmt_Frame1 = new TSendFmt_Frame(Control_Panel);
    SendFmt_Frame1->setObjectName(QStringLiteral("SendFmt_Frame1"));
    cp->addWidget(SendFmt_Frame1);
    cp->addStretch(1);
    Send_Panel = NewSendPanel(Control_Panel, Send_Btn, Start_TB);
    cp->addWidget(Send_Panel);
    auto *cp2 = new QHBoxLayout;
    rows->addLayout(cp2);
    cp2->addWidget(new QLabel(QStringLiteral("Interval [ms]"), Control_Panel));
    Interval_SpinEdit = new QSpinBox(Control_Panel);
    Interval_SpinEdit->setObjectName(QStringLiteral("Interval_SpinEdit"));
    // The range also limits a stored value: when InitFrame sets 90000, the box takes 60000 and the
    // valueChanged handler writes that back to Settings.SeqTime.
    Interval_SpinEdit->setRange(10, 60000);
    Interval_SpinEdit->setSingleStep(10);
    cp2->addWidget(Interval_SpinEdit);
    cp2->addSpacing(8);
    cp2->addWidget(new QLabel(QStringLiteral("Loop"), Control_Panel));
    Loop_SpinEdit = new QSpinBox(Control_Panel);
    Loop_SpinEdit->setObjectName(QStringLiteral("Loop_SpinEdit"));
    Loop_SpinEdit->setRange(0, 1000000);
    cp2->addWidget(Loop_SpinEdit);
    cp2->addSpacing(8);
    cp2->addWidget(new QLabel(QStringLiteral("Msg/Loop"), Control_Panel));
    ML_Label = NewValueLabel(Control_Panel, "ML_Label", 70);
    cp2->addWidget(ML_Label);
    cp2->addStretch(1);
    v->addWidget(Control_Panel);

    List_VST = new QTreeView(this);
    List_VST->setObjectName(QStringLiteral("List_VST"));
    List_VST->setRootIsDecorated(false);
    List_VST->setSelectionMode(QAbstractItemView::SingleSelection);
    List_VST->setSelectionBehavior(QAbstractItemView::SelectRows);
    Model = new TSeqListModel(&SeqList, this);
    List_VST->setModel(Model);
    v->addWidget(List_VST, 1);

    connect(Add_TB, &QToolButton::clicked, this, [this] { Add_TBClick(); });
    connect(Edit_TB, &QToolButton::clicked, this, [this] { Edit_TBClick(); });
    connect(List_VST, &QTreeView::doubleClicked, this, [this] { Edit_TBClick(); });
    connect(Del_TB, &QToolButton::clicked, this, [this] { Del_TBClick(); });
    connect(Clear_TB, &QToolButton::clicked, this, [this] { Clear_TBClick(); });
    connect(Load_TB, &QToolButton::clicked, this, [this] { Load_TBClick(); });
    connect(Save_TB, &QToolButton::clicked, this, [this] { Save_TBClick(); });
    connect(Send_Btn, &QPushButton::clicked, this, [this] { Send_BtnClick(); });
    // The clicked signal comes from the user only, so the setChecked calls inside SetRunning do
    // not lead back here.
    connect(Start_TB, &QToolButton::clicked, this, [this] { SetRunning(Start_TB->isChecked()); });
    connect(Interval_SpinEdit, &QSpinBox::valueChanged, this, [this](int val) { Settings.SeqTime = val; });
    connect(Loop_SpinEdit, &QSpinBox::valueChanged, this, [this](int val) { Settings.SeqLoop = val; });
}

TListMsg_Frame::~TListMsg_Frame()
{
    // The view and the model go before the list they show.
    delete List_VST;
    // As a child of the frame the model would otherwise live until the base class destructor, when
    // the SeqList member it points to is already gone. Deleting it here also takes it off the
    // frame's child list, so it is not freed twice.
    delete Model;
    ClearMsgEntries(&SeqList);
}

void TListMsg_Frame::InitFrame()
{
    LoadColumnWidths();
    SendFmt_Frame1->InitAckSwitch();
    ReadListFile();
    // The model takes its rows from the records, so this has to follow the reading of the file.
    FillTree();
    Interval_SpinEdit->setValue(Settings.SeqTime);
    Loop_SpinEdit->setValue(Settings.SeqLoop);
    // Binary is the opposite of SeqAckn: true selects direct sending, false sending by
    // acknowledgement. It is set before OnChange is assigned, so the first setting does not write
    // back to Settings.
    SendFmt_Frame1->SetBinary(!Settings.SeqAckn);
    SendFmt_Frame1->SetPropLabelVisible(false);
    SendFmt_Frame1->OnChange = [this](TSendFmt_Frame *) { Settings.SeqAckn = !SendFmt_Frame1->Binary; };
    ML_Label->SetCaption(QStringLiteral("0/0"));
    Start_TB->setText(QStringLiteral("Start"));
    SetAutoLabel(Settings.AutoSeq);
}

void TListMsg_Frame::DoneFrame()
{
    SetRunning(false);
    SaveColumnWidths();
}

// Each column has its own value, w_0_102 to w_2_102, and SaveColumnWidths must use the same names.
// The defaults apply as long as nothing has been stored.
void TListMsg_Frame::LoadColumnWidths()
{
    const QString key = GetProgramRegKey();
    for (int c = 0; c < 3; ++c) {
        static const int def[3] = {200, 40, 100};
        List_VST->setColumnWidth(c, ReadRegInteger(key, QStringLiteral("w_%1_102").arg(c), def[c]));
    }
}

void TListMsg_Frame::SaveColumnWidths()
{
    const QString key = GetProgramRegKey();
    for (int c = 0; c < 3; ++c)
        WriteRegInteger(key, QStringLiteral("w_%1_102").arg(c), List_VST->columnWidth(c));
}

// Touches the records only; both callers run FillTree afterwards to bring the rows and check marks
// in line.
bool TListMsg_Frame::ReadListFile()
{
    return ReadSeqListXml(Settings.SeqListFn, &SeqList);
}

bool TListMsg_Frame::WriteListFile()
{
    return WriteSeqListXml(Settings.SeqListFn, SeqList);
}

void TListMsg_Frame::FillTree()
{
    Model->Fill();
}

// A tree can keep a current row that is not selected, so both are tested. The result is -1 when no
// row is selected, which callers must rule out before they index SeqList.
int TListMsg_Frame::selectedRow() const
{
    const QModelIndex i = List_VST->currentIndex();
    return i.isValid() && List_VST->selectionModel()->isRowSelected(i.row(), QModelIndex()) ? i.row() : -1;
}

// Result 1 stands for Yes; any other result counts as a refusal.
bool TListMsg_Frame::confirm(const QString &Text) const
{
    return ShowOwnMsgDlg(mtConfirmation, ProgramProfile().DisplayName, Text, QStringLiteral("Yes"),
                         QStringLiteral("No"), QString(), 0, 0, -1, 1) == 1;
}

// Stops the timer first in either case, then starts anew or falls through to the stopped state. A
// start without a timer or with a SeqTime below 1 falls through too, which releases the pressed
// button again. Calling it with false while nothing runs is harmless, and the edit handlers rely
// on that.
void TListMsg_Frame::SetRunning(bool Start)
{
    if (SeqTimer())
        SeqTimer()->stop();
    ML_Label->SetCaption(QStringLiteral("0/0"));
    if (Start && SeqTimer()) {
        SeqTimer()->setInterval(Settings.SeqTime);
        Position = 0;
        Rounds = 0;
        if (Settings.SeqTime >= 1) {
            if (Settings.SeqAckn) {
                // Here the clients carry their own position and loop count, so these are reset
                // instead of relying on Position and Rounds. The timer then only polls for
                // acknowledgements once a second, and SeqTime no longer sets the pace.
                ResetClientSequences(Settings.SeqLoop);
                SeqTimer()->setInterval(1000);
            }
            SeqTimer()->start();
            // Locking the two boxes keeps SeqTime and SeqLoop fixed during a run, since their
            // handlers write straight into the settings that the ticks read.
            for (QWidget *w : {static_cast<QWidget *>(Send_Btn), static_cast<QWidget *>(Interval_SpinEdit),
                               static_cast<QWidget *>(Loop_SpinEdit)})
                w->setEnabled(false);
            SendFmt_Frame1->SetFormatEnabled(false);
            List_LED->SetLedOn(true);
            Start_TB->setText(QStringLiteral("Stop"));
            Start_TB->setChecked(true);
            return;
        }
    }
    Start_TB->setChecked(false);
    for (QWidget *w : {static_cast<QWidget *>(Send_Btn), static_cast<QWidget *>(Interval_SpinEdit),
                       static_cast<QWidget *>(Loop_SpinEdit), static_cast<QWidget *>(List_VST)})
        w->setEnabled(true);
    SendFmt_Frame1->SetFormatEnabled(true);
    List_LED->SetLedOn(false);
    Start_TB->setText(QStringLiteral("Start"));
}

bool TListMsg_Frame::IsRunning() const
{
    return SeqTimer() && SeqTimer()->isActive();
}

void TListMsg_Frame::SetAutoLabel(bool Green)
{
    SetBevelLabelGreen(Auto_Label, Green);
}

bool TListMsg_Frame::HandleAction(WPARAM Code, LPARAM Param)
{
    Q_UNUSED(Param);
    // Both tick functions post this code after sending, at most twice a second. True tells the
    // caller that the action was taken.
    if (qint64(Code) == ProgramProfile().ActSeqData) {
        SeqData_LED->SetLedOn(true);
        return true;
    }
    return false;
}

// Returns the next record whether it is checked or not; the caller looks at bChecked. Null ends
// the run: the list is empty or the rounds are used up. With 3 records and SeqLoop 2, calls 1 to 6
// return records 0, 1, 2, 0, 1, 2, and call 7 raises Rounds to 2 and returns null. SeqLoop 0
// repeats without end.
PMsgListEntry TListMsg_Frame::NextCheckedMsg()
{
    const qint32 count = qint32(SeqList.size());
    if (Position >= count) {
        ++Rounds;
        Position = 0;
        if (Settings.SeqLoop != 0 && Rounds >= Settings.SeqLoop)
            return nullptr;
    }
    if (count == 0)
        return nullptr;
    PMsgListEntry e = SeqList.at(Position);
    // The mark is taken from the model at this moment, so a box ticked or cleared during a direct
    // run counts from the next visit to its row.
    e->bChecked = Model->Checked(Position);
    ++Position;
    return e;
}

// Works on the caller's index alone, so each client can stand at another place in the list. On
// return Index names the following record, and 0 means that the one returned was the last: with 3
// records, Index 2 returns record 2 and becomes 0. An index outside the list starts again at 0.
PMsgListEntry TListMsg_Frame::NextClientMsg(qint32 &Index) const
{
    const qint32 count = qint32(SeqList.size());
    if (count == 0)
        return nullptr;
    if (Index < 0 || Index >= count)
        Index = 0;
    PMsgListEntry e = SeqList.at(Index);
    ++Index;
    if (Index >= count)
        Index = 0;
    return e;
}

void TListMsg_Frame::SeqTimerTick()
{
    if (Settings.SeqAckn)
        tickAcknowledged();
    else
        tickDirect();
}

// Sends at most one message per tick and passes over unchecked records within the same tick, so
// they cost no waiting time.
void TListMsg_Frame::tickDirect()
{
    qint32 tries = qint32(SeqList.size());
    PMsgListEntry e = nullptr;
    for (;;) {
        e = NextCheckedMsg();
        if (e && e->bChecked) {
            if (MainWindow)
                MainWindow->SendToClient(e->sData, e->sData, e->bText, nullptr, nullptr);
            const qint64 now = QDateTime::currentMSecsSinceEpoch();
            // The indicator message is limited to one per 500 ms, so a short interval does not
            // flood the window's message queue. m_postStamp is shared with tickAcknowledged.
            if (now - m_postStamp >= 500 && MainWindow) {
                m_postStamp = now;
                PostMessage(MainWindow->Handle(), ProgramProfile().MsgAction, ProgramProfile().ActSeqData, 0);
            }
            // The pause counts from this message to the next one. With SeqTime 100 and iPause 500
            // on the first record, the second goes out 500 ms after the first, and later ones
            // without a pause of their own are 100 ms apart again. The isActive test keeps a timer
            // that has been stopped meanwhile from being started again.
            const int interval = e->iPause != 0 ? e->iPause : Settings.SeqTime;
            if (SeqTimer() && SeqTimer()->interval() != interval && SeqTimer()->isActive()) {
                SeqTimer()->stop();
                SeqTimer()->setInterval(interval);
                SeqTimer()->start();
            }
            break;
        }
        if (!e)
            break;
        // Ends the search when nothing is checked; with SeqLoop 0 it would otherwise never finish.
        // With 3 unchecked records tries goes 2, 1, 0, -1, so each record has been looked at
        // before the run is given up.
        if (--tries < 0) {
            e = nullptr;
            break;
        }
    }
    // Position has already moved on, so it reads as a count from 1: after the second message of
    // the first round the label shows 2/1. If the run ends here, SetRunning puts it back to 0/0.
    ML_Label->SetCaption(QString::number(Position) + QLatin1Char('/') + QString::number(Rounds + 1));
    if (!e)
        SetRunning(false);
}

void TListMsg_Frame::tickAcknowledged()
{
    bool queued = false;
    {
        // The lock is held for the whole walk, because the loop changes SeqIdx, SeqLoops and the
        // acknowledgement flag in the client records.
        TThreadList<PClientListEntry>::Guard clients(ClientList);
        for (PClientListEntry c : *clients) {
            PMsgListEntry e = nullptr;
            // An index of -1 marks a client that has not been served yet. It gets the first record
            // without an acknowledgement, since there is no earlier message it could have
            // confirmed.
            if (c->SeqIdx == -1) {
                qint32 index = 0;
                e = NextClientMsg(index);
                c->SeqIdx = index;
                c->AutoResp.bAckn = false;
            } else if (c->AutoResp.bAckn) {
                qint32 index = c->SeqIdx;
                e = NextClientMsg(index);
                c->SeqIdx = index;
                // Cleared before the next message is queued, so one acknowledgement releases at
                // most one message.
                c->AutoResp.bAckn = false;
                if (Settings.SeqLoop > 0 && index == 0) {
                    if (c->SeqLoops <= 0)
                        e = nullptr;
                    else
                        --c->SeqLoops;
                }
            }
            if (e && e->bChecked) {
                TThreadList<PInOutMsgListEntry>::Guard out(AutoRespOutList);
                // Bounds the queue when answers leave it more slowly than they come in: the oldest
                // entries are freed until 100 are left, so it holds at most 101 after the append.
                while (out->size() > 100)
                    delete out->takeFirst();
                out->append(new TInOutMsgListEntry(e->sData, e->bText, c));
                queued = true;
            }
        }
    }
    // Posted after both locks are released, and once per tick however many clients were served.
    if (queued && MainWindow) {
        PostMessage(MainWindow->Handle(), ProgramProfile().MsgAction, ProgramProfile().ActSendAnswers, 0);
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        if (now - m_postStamp >= 500) {
            m_postStamp = now;
            PostMessage(MainWindow->Handle(), ProgramProfile().MsgAction, ProgramProfile().ActSeqData, 0);
        }
    }
}

void TListMsg_Frame::Add_TBClick()
{
    // The dialog runs its own event loop, in which timer ticks would still arrive; with the run
    // stopped, none of them walks the list while it is being changed.
    SetRunning(false);
    TEditMsg_Form *ed = GetEditMsgForm();
    if (!ed)
        return;
    TMsgListEntry e;
    ed->SetMessage(&e);
    if (ed->exec() != QDialog::Accepted)
        return;
    // The dialog works on a local entry, so cancelling leaves no trace. Only an accepted one is
    // copied to the heap, and SeqList owns that copy from then on.
    auto *copy = new TMsgListEntry(e);
    SeqList.append(copy);
    WriteListFile();
    Model->Append(copy);
}

void TListMsg_Frame::Edit_TBClick()
{
    SetRunning(false);
    const int r = selectedRow();
    TEditMsg_Form *ed = GetEditMsgForm();
    if (r < 0 || r >= SeqList.size() || !ed)
        return;
    ed->SetMessage(SeqList.at(r));
    if (ed->exec() == QDialog::Accepted)
        WriteListFile();
    Model->Refresh();
}

void TListMsg_Frame::Del_TBClick()
{
    SetRunning(false);
    const int r = selectedRow();
    if (r < 0 || r >= SeqList.size())
        return;
    if (!confirm(QStringLiteral("The selected Message will be deleted! Are you sure?")))
        return;
    // The row leaves the view while its record still exists; only then is the record taken out and
    // freed.
    Model->Remove(r);
    delete SeqList.takeAt(r);
    WriteListFile();
}

void TListMsg_Frame::Clear_TBClick()
{
    SetRunning(false);
    if (SeqList.isEmpty())
        return;
    if (!confirm(QStringLiteral("The whole Message List will be deleted! Are you sure?")))
        return;
    ClearMsgEntries(&SeqList);
    FillTree();
    // Clearing empties the list file as well, not just the tree.
    WriteListFile();
}

void TListMsg_Frame::Load_TBClick()
{
    SetRunning(false);
    if (!SeqList.isEmpty()) {
        if (!confirm(QStringLiteral("The current Message-List will be replaced! Are you sure?")))
            return;
        if (confirm(QStringLiteral("Do you want save the current Message-List?")))
            Save_TBClick();
    }
    // The records are gone before a file is chosen, so a cancelled dialog leaves the page empty,
    // while the file on disk is not touched here.
    ClearMsgEntries(&SeqList);
    FillTree();
    QString chosen;
    if (SelectFileFilterDlg(this, QStringLiteral("Open"), QFileInfo(Settings.SeqListFn).absolutePath(),
                            QStringLiteral("[*.xml] (*.xml);;All (*.*)"), false, QStringLiteral("xml"), &chosen)) {
        Settings.SeqListFn = chosen;
        ReadListFile();
        FillTree();
    }
}

void TListMsg_Frame::Save_TBClick()
{
    QString chosen;
    if (!SelectFileFilterDlg(this, QStringLiteral("Save"), QFileInfo(Settings.SeqListFn).absolutePath(),
                             QStringLiteral("[*.xml] (*.xml);;All (*.*)"), true, QStringLiteral("xml"), &chosen))
        return;
    // The chosen file becomes the current one, so later edits are written there too. Cancelling
    // changes neither the name nor a file.
    Settings.SeqListFn = chosen;
    WriteListFile();
}

// Sends the selected record even if it is unchecked, and leaves Position and Rounds alone.
void TListMsg_Frame::Send_BtnClick()
{
    const int r = selectedRow();
    if (r < 0 || r >= SeqList.size() || !MainWindow)
        return;
    PMsgListEntry e = SeqList.at(r);
    MainWindow->SendToClient(e->sData, e->sData, e->bText, nullptr, nullptr);
}

ZEL_REGISTER_CLSVR_PAGE(pgList, [](QWidget *Owner, PClSvrPreProcessor, TClSvrSettings &Settings) -> TClSvrPageFrame * {
    return new TListMsg_Frame(Owner, Settings);
});

QTimer *TListMsg_Frame::SeqTimer() const
{
    return ClSvrMainForm ? ClSvrMainForm->SeqTimer : nullptr;
}
