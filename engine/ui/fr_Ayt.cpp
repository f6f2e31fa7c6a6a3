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
#include "engine/ui/sendpagerout.h"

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

TAYT_Frame::TAYT_Frame(QWidget *Owner, PClSvrPreProcessor Slot) : QWidget(Owner), ProcessorSlot(Slot), m_owner(Owner)
{
    setObjectName(QStringLiteral("AYT_Frame"));
    // The page never holds the main window wider or taller than its own layout allows.
    setMinimumSize(160, 80);
    auto *v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    Top_Panel = new QWidget(this);
    Top_Panel->setObjectName(QStringLiteral("Top_Panel"));
    auto *top = new QHBoxLayout(Top_Panel);
    top->setContentsMargins(4, 2, 6, 2);
    top->setSpacing(2);
    Get_TB = NewToolButton(Top_Panel, "Get_TB", QStringLiteral("Get"), QStringLiteral("Get Message"));
    Ascii_TB = NewToolButton(Top_Panel, "Ascii_TB", QStringLiteral("ASCII"), QStringLiteral("insert ASCII data"));
    Clear_TB = NewToolButton(Top_Panel, "Clear_TB", QStringLiteral("Clear"), QStringLiteral("clear Message"));
    Bin_TB = NewToolButton(Top_Panel, "Bin_TB", QStringLiteral("Bin"), QStringLiteral("show binary data"));
    Bin_TB->setCheckable(true);
    AddMsg_TB = NewToolButton(Top_Panel, "AddMsg_TB", QStringLiteral("Add"), QStringLiteral("Add this Message"));
    Hex_TB = NewToolButton(Top_Panel, "Hex_TB", QStringLiteral("Hex"), QStringLiteral("HEX Data"));
    Hex_TB->setCheckable(true);
    for (QToolButton *b : {Get_TB, AddMsg_TB, Clear_TB, Ascii_TB, Bin_TB, Hex_TB})
        top->addWidget(b);
    top->addStretch(1);
    v->addWidget(Top_Panel);

    Ayt_Panel = new QWidget(this);
    Ayt_Panel->setObjectName(QStringLiteral("Ayt_Panel"));
    auto *ap = new QHBoxLayout(Ayt_Panel);
    ap->setContentsMargins(4, 2, 4, 2);
    Ayt_LED = new TLedLabel(Ayt_Panel);
    Ayt_LED->setObjectName(QStringLiteral("Ayt_LED"));
    Ayt_LED->setToolTip(QStringLiteral("On"));
    AytData_LED = new TLedLabel(Ayt_Panel);
    AytData_LED->setObjectName(QStringLiteral("AytData_LED"));
    AytData_LED->setToolTip(QStringLiteral("Data"));
    AytData_LED->SetLedAutoOff(200);
    Auto_Label = new TBevelLabel(Ayt_Panel);
    Auto_Label->setObjectName(QStringLiteral("Auto_Label"));
    Auto_Label->SetCaption(QStringLiteral("Auto"));
    for (QWidget *w : {static_cast<QWidget *>(Ayt_LED), static_cast<QWidget *>(AytData_LED),
                       static_cast<QWidget *>(Auto_Label)}) {
        w->setMinimumSize(40, 20);
        ap->addWidget(w);
    }
    Interval_Panel = new QWidget(Ayt_Panel);
    Interval_Panel->setObjectName(QStringLiteral("Interval_Panel"));
    auto *ip = new QHBoxLayout(Interval_Panel);
    ip->setContentsMargins(2, 0, 0, 0);
    ip->addWidget(new QLabel(QStringLiteral("Interval [ms]"), Interval_Panel));
    AytTime_SpinEdit = new QSpinBox(Interval_Panel);
    AytTime_SpinEdit->setObjectName(QStringLiteral("AytTime_SpinEdit"));
    AytTime_SpinEdit->setRange(10, 60000);
    AytTime_SpinEdit->setSingleStep(10);
    ip->addWidget(AytTime_SpinEdit);
    ip->addWidget(new QLabel(QStringLiteral("Length [bytes]"), Interval_Panel));
    Len_Label = new TBevelLabel(Interval_Panel);
    Len_Label->setObjectName(QStringLiteral("Len_Label"));
    Len_Label->setMinimumSize(60, 20);
    ip->addWidget(Len_Label);
    ap->addWidget(Interval_Panel);
    ap->addStretch(1);
    Send_Panel = new QWidget(Ayt_Panel);
    Send_Panel->setObjectName(QStringLiteral("Send_Panel"));
    auto *sp = new QHBoxLayout(Send_Panel);
    sp->setContentsMargins(4, 0, 4, 0);
    Send_Btn = new QPushButton(QStringLiteral("Send"), Send_Panel);
    Send_Btn->setObjectName(QStringLiteral("Send_Btn"));
    Start_TB = NewToolButton(Send_Panel, "Start_TB", QStringLiteral("Start"), QStringLiteral("Start"));
    Start_TB->setCheckable(true);
    sp->addWidget(Send_Btn);
    sp->addWidget(Start_TB);
    ap->addWidget(Send_Panel);
    v->addWidget(Ayt_Panel);

    Msg_GB = new QGroupBox(QStringLiteral("Keep-Alive Message Data"), this);
    Msg_GB->setObjectName(QStringLiteral("Msg_GB"));
    (new QVBoxLayout(Msg_GB))->addWidget(Msg_Memo = new QPlainTextEdit(Msg_GB));
    Msg_Memo->setObjectName(QStringLiteral("Msg_Memo"));
    v->addWidget(Msg_GB, 1);
    Bin_GB = new QGroupBox(QStringLiteral("Message Binary Data"), this);
    Bin_GB->setObjectName(QStringLiteral("Bin_GB"));
    (new QVBoxLayout(Bin_GB))->addWidget(Bin_Memo = new QPlainTextEdit(Bin_GB));
    Bin_Memo->setObjectName(QStringLiteral("Bin_Memo"));
    Bin_Memo->setReadOnly(true);
    v->addWidget(Bin_GB, 1);
    Msg_Memo->installEventFilter(new THexKeyFilter(this, Hex_TB));
    InstallBinMemoDblClick(Bin_Memo, Msg_Memo);

    connect(Start_TB, &QToolButton::clicked, this, [this] { SetRunning(Start_TB->isChecked()); });
    connect(AytTime_SpinEdit, &QSpinBox::valueChanged, this, [this](int val) { AytTime_SpinEditChange(val); });
    connect(Msg_Memo, &QPlainTextEdit::textChanged, this, [this] { Msg_MemoChange(); });
    connect(Hex_TB, &QToolButton::clicked, this, [this] {
        NormalizeHexMemo();
        AytHex = Hex_TB->isChecked();
    });
    connect(Clear_TB, &QToolButton::clicked, this, [this] { ClearMessage(); });
    connect(Bin_TB, &QToolButton::clicked, this, [this] { ArrangeMsgPanels(); });
    connect(Ascii_TB, &QToolButton::clicked, this, [this] {
        InsertAsciiConvText(this, Msg_Memo);
        updateLen();
    });
    connect(Get_TB, &QToolButton::clicked, this, [this] { Get_TBClick(); });
    connect(AddMsg_TB, &QToolButton::clicked, this, [this] { AddMsg_TBClick(); });
    connect(Send_Btn, &QPushButton::clicked, this, [this] { Send_BtnClick(); });
}

TAYT_Frame::~TAYT_Frame()
{
    delete SendFmtFrame;
    SendFmtFrame = nullptr;
}

void TAYT_Frame::InitFrame()
{
    m_busy = true;
    ProcessorFrame = new TPreProcessor_Frame(this);
    ProcessorFrame->OnProcessorChanged = [this] { TakeSlotProcessor(ProcessorFrame, ProcessorSlot); };
    ProcessorFrame->OnParamsChanged = [this] { TakeSlotProcessorParams(ProcessorFrame, ProcessorSlot); };
    Top_Panel->layout()->addWidget(ProcessorFrame);
    ProcessorFrame->InitFrame();
    ShowSlotProcessor(ProcessorFrame, ProcessorSlot, m_owner);
    Start_TB->setText(QStringLiteral("Start"));
    ClearMessage();
    SendFmtFrame = new TSendFmt_Frame(nullptr);
    SendFmtFrame->InitFrame();
    SendFmtFrame->SetBinary(!AytText);
    SendFmtFrame->OnChange = [this](TSendFmt_Frame *) {
        AytText = !SendFmtFrame->Binary;
        updateLen();
    };
    SendFmtFrame->setParent(Ayt_Panel);
    static_cast<QHBoxLayout *>(Ayt_Panel->layout())->insertWidget(3, SendFmtFrame);
    SendFmtFrame->show();
    Msg_Memo->setPlainText(AytMsg);
    AytTime_SpinEdit->setValue(AytTime);
    Bin_TB->setChecked(false);
    ArrangeMsgPanels();
    Bin_Memo->setPlainText(HexToStrText(Msg_Memo->toPlainText()));
    Hex_TB->setChecked(AytHex);
    NormalizeHexMemo();
    updateLen();
    SetAutoLabel(AutoAyt);
    m_busy = false;
}

void TAYT_Frame::DoneFrame()
{
    SetRunning(false);
    if (ProcessorFrame) {
        ProcessorFrame->SetProcessorActive(false);
        delete ProcessorFrame;
        ProcessorFrame = nullptr;
    }
    delete SendFmtFrame;
    SendFmtFrame = nullptr;
}

void TAYT_Frame::SetRunning(bool Start)
{
    if (AytTimer)
        AytTimer->stop();
    if (Start) {
        if (AytTimer)
            AytTimer->setInterval(AytTime);
        if (AytTime > 0 && !AytMsg.isEmpty() && AytTimer) {
            AytTimer->start();
            Send_Btn->setEnabled(false);
            AytAct = true;
            Ayt_LED->SetLedOn(true);
            Start_TB->setText(QStringLiteral("Stop"));
            Start_TB->setChecked(true);
            if (ProcessorFrame)
                ProcessorFrame->SetProcessorActive(true);
            return;
        }
        Start_TB->setChecked(false);
    }
    Start_TB->setChecked(false);
    Send_Btn->setEnabled(true);
    AytAct = false;
    Ayt_LED->SetLedOn(false);
    Start_TB->setText(QStringLiteral("Start"));
    if (ProcessorFrame)
        ProcessorFrame->SetProcessorActive(false);
}

bool TAYT_Frame::IsRunning() const
{
    return AytTimer && AytTimer->isActive();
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

void TAYT_Frame::AytTime_SpinEditChange(int Value)
{
    if (m_busy)
        return;
    AytTime = Value;
    SetRunning(false);
}

void TAYT_Frame::updateLen()
{
    ShowByteCountLabel(Msg_Memo, Len_Label, SendFmtFrame ? SendFmtFrame->Binary : !AytText);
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

void TAYT_Frame::UpdateBinMemo()
{
    UpdateBinMemoText(Msg_Memo, Bin_Memo);
}

void TAYT_Frame::ArrangeMsgPanels()
{
    if (Bin_TB->isChecked()) {
        UpdateBinMemo();
        Bin_GB->show();
    } else {
        Bin_GB->hide();
    }
}

void TAYT_Frame::Msg_MemoChange()
{
    // While the page fills itself the memo's changes are not the user's.
    if (m_busy)
        return;
    NormalizeHexMemo();
    updateLen();
    const QString text = Msg_Memo->toPlainText();
    if (!text.isEmpty()) {
        Bin_Memo->setPlainText(HexToStrText(text));
        AytMsg = text;
        if (Bin_GB->isVisible())
            UpdateBinMemo();
    } else {
        AytMsg.clear();
    }
}

void TAYT_Frame::Send_BtnClick()
{
    if (Msg_Memo->toPlainText().isEmpty() || !MainWindow)
        return;
    const QString plain = Msg_Memo->toPlainText();
    MainWindow->SendToClient(ProcessTextThrough(ProcessorFrame, plain), plain,
                             SendFmtFrame && SendFmtFrame->Text_RB->isChecked(), nullptr, nullptr);
}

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
        AytMsg = e->sData;
    }
    updateLen();
}

void TAYT_Frame::AddMsg_TBClick()
{
    if (RemoveSpaces(Msg_Memo->toPlainText()).isEmpty())
        return;
    TMsg_Form *f = GetMsgForm();
    TEditMsg_Form *ed = GetEditMsgForm();
    if (!f || !ed)
        return;
    if (!f->isVisible())
        f->FillTree();
    auto *e = new TMsgListEntry;
    e->bCat = false;
    e->bText = !SendFmtFrame->Binary;
    e->sData = Msg_Memo->toPlainText();
    ed->SetMessage(e);
    if (ed->exec() == QDialog::Accepted) {
        if (!f->AddMessage(e, mltAyt))
            delete e;
    } else {
        delete e;
    }
    updateLen();
}

QString TAYT_Frame::ProcessData(const QString &Data)
{
    return ProcessTextThrough(ProcessorFrame, Data);
}

void TAYT_Frame::UpdateLabels()
{
    if (SendFmtFrame)
        SendFmtFrame->UpdateLabels();
}

bool TAYT_Frame::IsProcessorLoaded() const
{
    return ProcessorFrame && ProcessorFrame->IsProcessorLoaded();
}

void TAYT_Frame::SetProcessorActive(bool Active)
{
    if (ProcessorFrame)
        ProcessorFrame->SetProcessorActive(Active);
}

void TAYT_Frame::ClearProcessor()
{
    if (!ProcessorFrame)
        return;
    ProcessorFrame->SetProcessorActive(false);
    ProcessorFrame->Processor = nullptr;
    ProcessorFrame->UpdateView();
}

ZEL_REGISTER_CLSVR_PAGE(pgAyt, [](QWidget *Owner, PClSvrPreProcessor Slot) -> TClSvrPageFrame * {
    return new TAYT_Frame(Owner, Slot);
});
