/*
 * Builds the keep-alive page and ties its widgets to the settings value it was given and to the
 * send timer of the main window. Edits of the memo, the interval and the send format go straight
 * into Settings, so a start checks Settings and not the widgets. The constructor makes the widgets
 * and connections, InitFrame fills them and makes the send-format frame, and DoneFrame stops the
 * timer before it frees that frame. While InitFrame runs, m_busy keeps the memo and interval
 * handlers from taking the fill for user input.
 */
#include "engine/ui/fr_Ayt.h"

#include "controls/BevelLabel.h"
#include "controls/LedLabel.h"
#include "core/GenRout.h"
#include "core/progprofile.h"
#include "core/ui/frm_shared.h"
#include "engine/gen_datadefs_clserv.h"
#include "engine/ui/clserv_mainrout.h"
#include "engine/ui/fr_preproc.h"
#include "engine/ui/fr_sendfmt.h"
#include "engine/ui/frm_editmsg.h"
#include "engine/ui/frm_msg.h"
#include "engine/ui/msgmemorout.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

TAYT_Frame::TAYT_Frame(QWidget *Owner, PClSvrPreProcessor Slot, TClSvrSettings &Values)
    : QWidget(Owner), TSlotProcessorPage(Slot, Owner, Values), Settings(Values)
{
    auto *v = SetupSendPage(this, "AYT_Frame");
    auto *top = NewPageRow(this, "Top_Panel", Top_Panel, QMargins(4, 2, 6, 2), 2);
    Get_TB = NewToolButton(Top_Panel, "Get_TB", QStringLiteral("Get"), QStringLiteral("Get Message"));
    Ascii_TB = NewMemoTool(Top_Panel, TMemoTool::Ascii);
    Clear_TB = NewMemoTool(Top_Panel, TMemoTool::Clear);
    Bin_TB = NewMemoTool(Top_Panel, TMemoTool::Bin);
    AddMsg_TB = NewToolButton(Top_Panel, "AddMsg_TB", QStringLiteral("Add"), QStringLiteral("Add this Message"));
    Hex_TB = NewMemoTool(Top_Panel, TMemoTool::Hex);
    for (QToolButton *b : {Get_TB, AddMsg_TB, Clear_TB, Ascii_TB, Bin_TB, Hex_TB})
        top->addWidget(b);
    top->addStretch(1);
    v->addWidget(Top_Panel);

    // Two rows, so the page fits the main window's default width: the indicators, the send
    // format and the send buttons; under them the interval and the length.
    Ayt_Panel = new QWidget(this);
    Ayt_Panel->setObjectName(QStringLiteral("Ayt_Panel"));
    auto *rows = new QVBoxLayout(Ayt_Panel);
    rows->setContentsMargins(4, 2, 4, 2);
    rows->setSpacing(2);
    auto *ap = new QHBoxLayout;
    rows->addLayout(ap);
    // InitFrame puts the send-format frame into this row later, by position.
    m_fmtRow = ap;
    AddRunIndicators(Ayt_Panel, ap, "Ayt_LED", "AytData_LED", Ayt_LED, AytData_LED, Auto_Label);
    ap->addStretch(1);
    Send_Panel = NewSendPanel(Ayt_Panel, Send_Btn, Start_TB);
    ap->addWidget(Send_Panel);
    auto *ip = NewPageRow(Ayt_Panel, "Interval_Panel", Interval_Panel, QMargins(0, 0, 0, 0));
    ip->addWidget(new QLabel(QStringLiteral("Interval [ms]"), Interval_Panel));
    AytTime_SpinEdit = new QSpinBox(Interval_Panel);
    AytTime_SpinEdit->setObjectName(QStringLiteral("AytTime_SpinEdit"));
    AytTime_SpinEdit->setRange(10, 60000);
    AytTime_SpinEdit->setSingleStep(10);
    ip->addWidget(AytTime_SpinEdit);
    ip->addSpacing(8);
    ip->addWidget(new QLabel(QStringLiteral("Length [bytes]"), Interval_Panel));
    Len_Label = NewValueLabel(Interval_Panel, "Len_Label", 60);
    ip->addWidget(Len_Label);
    ip->addStretch(1);
    rows->addWidget(Interval_Panel);
    v->addWidget(Ayt_Panel);

    Msg_GB = NewMsgMemoGroup(this, QStringLiteral("Keep-Alive Message Data"), Msg_Memo);
    v->addWidget(Msg_GB, 1);
    Bin_GB = NewBinMemoGroup(this, Bin_Memo, false);
    v->addWidget(Bin_GB, 1);
    Msg_Memo->installEventFilter(new THexKeyFilter(this, Hex_TB));
    InstallBinMemoDblClick(Bin_Memo, Msg_Memo);

    // setChecked does not emit clicked, so SetRunning can correct the button without calling
    // itself again.
    connect(Start_TB, &QToolButton::clicked, this, [this] { SetRunning(Start_TB->isChecked()); });
    connect(AytTime_SpinEdit, &QSpinBox::valueChanged, this, [this](int val) { AytTime_SpinEditChange(val); });
    connect(Msg_Memo, &QPlainTextEdit::textChanged, this, [this] { Msg_MemoChange(); });
    connect(Hex_TB, &QToolButton::clicked, this, [this] {
        NormalizeHexMemo();
        Settings.AytHex = Hex_TB->isChecked();
    });
    connect(Clear_TB, &QToolButton::clicked, this, [this] { ClearMessage(); });
    connect(Bin_TB, &QToolButton::clicked, this, [this] { ArrangeMsgPanels(); });
    connect(Ascii_TB, &QToolButton::clicked, this, [this] {
        InsertAsciiConvHex(Msg_Memo);
        updateLen();
    });
    connect(Get_TB, &QToolButton::clicked, this, [this] { Get_TBClick(); });
    connect(AddMsg_TB, &QToolButton::clicked, this, [this] { AddMsg_TBClick(); });
    connect(Send_Btn, &QPushButton::clicked, this, [this] { Send_BtnClick(); });
}

// Defined here and not in the header because the unique_ptr member needs the complete type of
// TSendFmt_Frame to delete it.
TAYT_Frame::~TAYT_Frame() = default;

void TAYT_Frame::InitFrame()
{
    // Must be set before ClearMessage: clearing the memo fires textChanged, and Msg_MemoChange
    // would then empty Settings.AytMsg before it is read below.
    m_busy = true;
    InitProcessorBar(Top_Panel);
    Start_TB->setText(QStringLiteral("Start"));
    ClearMessage();
    SendFmtFrame = std::make_unique<TSendFmt_Frame>(nullptr);
    SendFmtFrame->InitFrame();
    SendFmtFrame->SetBinary(!Settings.AytText);
    // Connected after SetBinary, so applying the stored format cannot write it back. AytText is
    // the opposite of Binary.
    SendFmtFrame->OnChange = [this](TSendFmt_Frame *) {
        Settings.AytText = !SendFmtFrame->Binary;
        updateLen();
    };
    // From here the frame has a Qt parent as well as the unique_ptr. The page's members are
    // destroyed before its QWidget base deletes the children, so the pointer frees the frame first
    // and the frame leaves the parent's child list.
    SendFmtFrame->setParent(Ayt_Panel);
    // The index counts the row's items from zero and so depends on what AddRunIndicators added;
    // check it when the indicators change.
    m_fmtRow->insertWidget(3, SendFmtFrame.get());
    // setParent hides a widget, so it has to be shown again.
    SendFmtFrame->show();
    Msg_Memo->setPlainText(Settings.AytMsg);
    AytTime_SpinEdit->setValue(Settings.AytTime);
    Bin_TB->setChecked(false);
    ArrangeMsgPanels();
    // Msg_MemoChange returns early while m_busy is set, so the second memo is filled by hand here.
    Bin_Memo->setPlainText(HexToStrText(Msg_Memo->toPlainText()));
    Hex_TB->setChecked(Settings.AytHex);
    NormalizeHexMemo();
    updateLen();
    SetAutoLabel(Settings.AutoAyt);
    m_busy = false;
}

void TAYT_Frame::DoneFrame()
{
    SetRunning(false);
    DoneProcessorBar();
    SendFmtFrame.reset();
}

// Leaves button, LED, AytAct and the send button either all running or all stopped. The timer is
// stopped first in both cases, so a start while running is a restart with the current interval.
void TAYT_Frame::SetRunning(bool Start)
{
    if (AytTimer())
        AytTimer()->stop();
    if (Start) {
        if (AytTimer())
            AytTimer()->setInterval(Settings.AytTime);
        // A start that cannot work falls through to the stopped state. With an empty AytMsg, for
        // example, the click has already checked Start_TB, and the code below unchecks it again.
        if (Settings.AytTime > 0 && !Settings.AytMsg.isEmpty() && AytTimer()) {
            AytTimer()->start();
            Send_Btn->setEnabled(false);
            Settings.AytAct = true;
            Ayt_LED->SetLedOn(true);
            Start_TB->setText(QStringLiteral("Stop"));
            Start_TB->setChecked(true);
            SetProcessorActive(true);
            return;
        }
        Start_TB->setChecked(false);
    }
    Start_TB->setChecked(false);
    Send_Btn->setEnabled(true);
    Settings.AytAct = false;
    Ayt_LED->SetLedOn(false);
    Start_TB->setText(QStringLiteral("Start"));
    SetProcessorActive(false);
}

// The timer itself is the running state, not Settings.AytAct.
bool TAYT_Frame::IsRunning() const
{
    return AytTimer() && AytTimer()->isActive();
}

void TAYT_Frame::SetAutoLabel(bool Green)
{
    SetBevelLabelGreen(Auto_Label, Green);
}

bool TAYT_Frame::HandleAction(WPARAM Code, LPARAM Param)
{
    Q_UNUSED(Param);
    if (qint64(Code) == ProgramProfile().ActAytData) {
        AytData_LED->SetLedOn(true);
        return true;
    }
    return false;
}

// A running send stops here, because the timer gets its interval only in SetRunning(true); the new
// value counts from the next start.
void TAYT_Frame::AytTime_SpinEditChange(int Value)
{
    if (m_busy)
        return;
    Settings.AytTime = Value;
    SetRunning(false);
}

void TAYT_Frame::updateLen()
{
    // Before InitFrame and after DoneFrame there is no format frame, and the stored setting
    // decides how bytes are counted.
    ShowByteCountLabel(Msg_Memo, Len_Label, SendFmtFrame ? SendFmtFrame->Binary : !Settings.AytText);
}

void TAYT_Frame::ClearMessage()
{
    Msg_Memo->clear();
    Bin_Memo->clear();
    updateLen();
}

void TAYT_Frame::NormalizeHexMemo()
{
    NormalizeHexMemoText(Msg_Memo, Hex_TB->isChecked());
}

void TAYT_Frame::ArrangeMsgPanels()
{
    ShowBinMemoGroup(Bin_GB, Bin_TB->isChecked(), Msg_Memo, Bin_Memo);
}

void TAYT_Frame::Msg_MemoChange()
{
    // While the page fills itself the memo's changes are not the user's.
    if (m_busy)
        return;
    // This may rewrite the memo, so the text is read only afterwards.
    NormalizeHexMemo();
    updateLen();
    const QString text = Msg_Memo->toPlainText();
    if (!text.isEmpty()) {
        Bin_Memo->setPlainText(HexToStrText(text));
        // The timer is not stopped: its tick sends AytMsg, so an edit during a run goes out with
        // the next tick.
        Settings.AytMsg = text;
        if (Bin_GB->isVisible())
            UpdateBinMemo();
    } else {
        Settings.AytMsg.clear();
    }
}

void TAYT_Frame::Send_BtnClick()
{
    if (Msg_Memo->toPlainText().isEmpty())
        return;
    SendToPeers(Msg_Memo->toPlainText(), SendFmtFrame && SendFmtFrame->Text_RB->isChecked());
}

// Takes the selection of the message window if it is already open, otherwise opens it modally and
// uses only an accepted choice. Without a choice the message and format stay as they are.
void TAYT_Frame::Get_TBClick()
{
    TMsg_Form *f = GetMsgForm();
    if (!f)
        return;
    PMsgListEntry e = nullptr;
    if (f->isVisible()) {
        e = f->GetSelectedMessage();
    } else if (f->ShowModal() == QDialog::Accepted) {
        e = f->SelectedMsg;
    }
    if (e) {
        Msg_Memo->setPlainText(e->sData);
        SendFmtFrame->SetBinary(!e->bText);
        Settings.AytMsg = e->sData;
    }
    updateLen();
}

void TAYT_Frame::AddMsg_TBClick()
{
    // A memo holding nothing but spaces is not filed.
    if (RemoveSpaces(Msg_Memo->toPlainText()).isEmpty())
        return;
    TMsg_Form *f = GetMsgForm();
    TEditMsg_Form *ed = GetEditMsgForm();
    if (!f || !ed)
        return;
    if (!f->isVisible())
        f->FillTree();
    auto e = std::make_unique<TMsgListEntry>();
    e->bCat = false;
    e->bText = !SendFmtFrame->Binary;
    e->sData = Msg_Memo->toPlainText();
    // The dialog works on the entry through a plain pointer, so e must live until exec has
    // returned.
    ed->SetMessage(e.get());
    // The library takes the message over when it files it; otherwise it goes here.
    if (ed->exec() == QDialog::Accepted && f->AddMessage(e.get(), mltAyt))
        static_cast<void>(e.release()); // now the library's
    updateLen();
}

void TAYT_Frame::UpdateLabels()
{
    if (SendFmtFrame)
        SendFmtFrame->UpdateLabels();
}

ZEL_REGISTER_CLSVR_PAGE(pgAyt,
                        [](QWidget *Owner, PClSvrPreProcessor Slot, TClSvrSettings &Settings) -> TClSvrPageFrame * {
                            return new TAYT_Frame(Owner, Slot, Settings);
                        });

// Looked up at each call instead of being stored; callers must test for nullptr, as there may be
// no main window.
QTimer *TAYT_Frame::AytTimer() const
{
    return ClSvrMainForm ? ClSvrMainForm->AytTimer : nullptr;
}
