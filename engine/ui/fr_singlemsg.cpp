/*
 * Sends either the text of a memo or a whole file to the connected side, and shows the progress of
 * a file run. In file mode a TFileSendThread queues packets in the shared link and posts codes to
 * the page; event passes them to HandleThreadMsg, and sendQueued runs the packets through the
 * processor and out through MainWindow on the GUI thread. SetFileSending starts, resumes and stops
 * a run, PauseSending holds it. The controls write straight into the shared Settings, guarded by
 * Busy while InitFrame loads them; DoneFrame ends what InitFrame began.
 */
#include "engine/ui/fr_singlemsg.h"

#include "controls/BevelLabel.h"
#include "controls/LedLabel.h"
#include "core/GenRout.h"
#include "platform/TThread.h"
#include "core/progprofile.h"
#include "core/ui/frm_shared.h"
#include "engine/gen_datadefs_clserv.h"
#include "engine/ui/clserv_layout.h"
#include "engine/ui/clserv_mainrout.h"
#include "engine/ui/fr_preproc.h"
#include "engine/ui/fr_sendfmt.h"
#include "engine/ui/frm_setsinglemsg.h"
#include "engine/ui/msgmemorout.h"

#include <QCheckBox>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// Thousands grouped from the right ("61.538", "3.159.000").
QString grouped(qint64 v)
{
    return GroupHexStr(QString::number(v), 3, QLatin1Char('.'));
}

// The page's own message code: a line count of the send file has finished.
constexpr WPARAM LineCountCode = 140;

QToolButton *tool(QWidget *parent, const char *name, const QString &text, const QString &hint, bool toggle = false)
{
    QToolButton *b = NewToolButton(parent, name, text, hint);
    b->setCheckable(toggle);
    return b;
}

QSpinBox *spin(QWidget *parent, const char *name, int lo, int hi)
{
    auto *s = new QSpinBox(parent);
    s->setObjectName(QLatin1String(name));
    s->setRange(lo, hi);
    return s;
}

QTimer *timer(QObject *parent, const char *name, int ms)
{
    auto *t = new QTimer(parent);
    t->setObjectName(QLatin1String(name));
    t->setInterval(ms);
    return t;
}

} // namespace

// Builds the controls without loading anything. SendFmtFrame stays null until InitFrame, which is
// why the methods that can run earlier test it. Settings is a reference to the caller's object, so
// a change made on the page is visible to the other users of that object at once.
TSingleMsg_Frame::TSingleMsg_Frame(QWidget *Owner, PClSvrPreProcessor Slot, TClSvrSettings &Values)
    : QWidget(Owner), TSlotProcessorPage(Slot, Owner, Values), Settings(Values), m_handle(this)
{
    auto *v = SetupSendPage(this, "SingleMsg_Frame");
    v->setSpacing(2);

    v->addWidget(newTopPanel());
    v->addWidget(newMsgGroup(), 1);
    Bin_GB = NewBinMemoGroup(this, Bin_Memo, false);
    v->addWidget(Bin_GB, 1);
    v->addWidget(newSendPanel());
    newTimers();
    Msg_Memo->installEventFilter(new THexKeyFilter(this, Hex_TB));
    InstallBinMemoDblClick(Bin_Memo, Msg_Memo);
    connectControls();
}

QWidget *TSingleMsg_Frame::newTopPanel()
{
    auto *top = NewPageRow(this, "Top_Panel", Top_Panel, QMargins(8, 2, 6, 2), 2);
    Clear_TB = NewMemoTool(Top_Panel, TMemoTool::Clear);
    Ascii_TB = NewMemoTool(Top_Panel, TMemoTool::Ascii);
    Bin_TB = NewMemoTool(Top_Panel, TMemoTool::Bin);
    Hex_TB = NewMemoTool(Top_Panel, TMemoTool::Hex);
    OnTop_TB = tool(Top_Panel, "OnTop_TB", QStringLiteral("Top"), QStringLiteral("stay on top"));
    Settings_TB = tool(Top_Panel, "Settings_TB", QStringLiteral("Settings"), QStringLiteral("Settings"));
    for (QWidget *w :
         {static_cast<QWidget *>(Clear_TB), static_cast<QWidget *>(Ascii_TB), static_cast<QWidget *>(Bin_TB),
          static_cast<QWidget *>(Hex_TB), static_cast<QWidget *>(OnTop_TB), static_cast<QWidget *>(Settings_TB)})
        top->addWidget(w);
    Msg_RB = new QRadioButton(QStringLiteral("Message"), Top_Panel);
    Msg_RB->setObjectName(QStringLiteral("Msg_RB"));
    File_RB = new QRadioButton(QStringLiteral("File"), Top_Panel);
    File_RB->setObjectName(QStringLiteral("File_RB"));
    top->addSpacing(12);
    top->addWidget(Msg_RB);
    top->addWidget(File_RB);
    top->addStretch(1);
    return Top_Panel;
}

// The memo and the file panel live in the same group box, and ApplyMode shows one of them at a
// time.
QGroupBox *TSingleMsg_Frame::newMsgGroup()
{
    Msg_GB = NewMsgMemoGroup(this, QStringLiteral("Message Data"), Msg_Memo);

    SendFile_Panel = new QWidget(Msg_GB);
    SendFile_Panel->setObjectName(QStringLiteral("SendFile_Panel"));
    auto *fp = new QVBoxLayout(SendFile_Panel);
    fp->setContentsMargins(2, 2, 2, 2);
    File_ProgressBar = new QProgressBar(SendFile_Panel);
    File_ProgressBar->setObjectName(QStringLiteral("File_ProgressBar"));
    // The bar runs in thousandths for smooth movement, while its text is a percentage that
    // showProgress writes as the format string.
    File_ProgressBar->setRange(0, 1000);
    File_ProgressBar->setFormat(QStringLiteral("0%"));
    fp->addWidget(File_ProgressBar);
    auto *row1 = new QHBoxLayout;
    File_TB = tool(SendFile_Panel, "File_TB", QStringLiteral("..."), QStringLiteral("choose file"));
    File_Label = new QLabel(SendFile_Panel);
    File_Label->setObjectName(QStringLiteral("File_Label"));
    TextFile_RB = new QRadioButton(QStringLiteral("Text"), SendFile_Panel);
    TextFile_RB->setObjectName(QStringLiteral("TextFile_RB"));
    BinFile_RB = new QRadioButton(QStringLiteral("Binary"), SendFile_Panel);
    BinFile_RB->setObjectName(QStringLiteral("BinFile_RB"));
    Hex_CB = new QCheckBox(QStringLiteral("send as binary"), SendFile_Panel);
    Hex_CB->setObjectName(QStringLiteral("Hex_CB"));
    row1->addWidget(File_TB);
    row1->addWidget(File_Label, 1);
    row1->addWidget(TextFile_RB);
    row1->addWidget(BinFile_RB);
    row1->addWidget(Hex_CB);
    fp->addLayout(row1);
    auto *row2 = new QHBoxLayout;
    row2->addWidget(new QLabel(QStringLiteral("Delay [msec]"), SendFile_Panel));
    Pcktdelay_SpinEdit = spin(SendFile_Panel, "Pcktdelay_SpinEdit", 1, 10000);
    row2->addWidget(Pcktdelay_SpinEdit);
    Lines_Label = new QLabel(QStringLiteral("Lines"), SendFile_Panel);
    Lines_Label->setObjectName(QStringLiteral("Lines_Label"));
    row2->addWidget(Lines_Label);
    Lines_SpinEdit = spin(SendFile_Panel, "Lines_SpinEdit", 1, 100);
    Modulo_SpinEdit = spin(SendFile_Panel, "Modulo_SpinEdit", 1, 10);
    row2->addWidget(Lines_SpinEdit);
    row2->addWidget(Modulo_SpinEdit);
    Time_Panel = new QLabel(SendFile_Panel);
    Time_Panel->setObjectName(QStringLiteral("Time_Panel"));
    DR_Panel = new QLabel(SendFile_Panel);
    DR_Panel->setObjectName(QStringLiteral("DR_Panel"));
    DR_Panel->setToolTip(QStringLiteral("DataRate [bit/s]"));
    row2->addWidget(Time_Panel);
    row2->addWidget(new QLabel(QStringLiteral("DataRate [bit/s]"), SendFile_Panel));
    row2->addWidget(DR_Panel, 1);
    fp->addLayout(row2);
    // The rows stay together at the top; what the page has over goes below them.
    fp->addStretch(1);
    Msg_GB->layout()->addWidget(SendFile_Panel);
    return Msg_GB;
}

QWidget *TSingleMsg_Frame::newSendPanel()
{
    auto *sp = NewPageRow(this, "Send_Panel", Send_Panel, QMargins(4, 2, 4, 2), 4);
    NewPageRow(Send_Panel, "Panel1", Panel1, QMargins(3, 0, 0, 0));
    sp->addWidget(Panel1);
    sp->addWidget(NewCaptionedValue(Send_Panel, "Len_Label", QStringLiteral("Bytes"), 72, Len_Label));
    Len_Label->SetCaption(QStringLiteral("0"));
    // The file-mode indicators: the two LEDs one above the other, then loop, run and pause
    // clocks, each under its caption.
    auto *lp = NewPageRow(Send_Panel, "Led_Panel", Led_Panel, QMargins(2, 0, 0, 0), 4);
    auto *leds = new QWidget(Led_Panel);
    auto *ledCol = new QVBoxLayout(leds);
    ledCol->setContentsMargins(0, 0, 0, 0);
    ledCol->setSpacing(2);
    ledCol->addWidget(NewCaptionedLed(leds, "File_LED", QStringLiteral("On"), QStringLiteral("On"), File_LED));
    ledCol->addWidget(
        NewCaptionedLed(leds, "FileData_LED", QStringLiteral("Data"), QStringLiteral("Data"), FileData_LED));
    // HandleThreadMsg only switches this LED on, for progress and for resent packets; going dark
    // again is left to this setting.
    FileData_LED->SetLedAutoOff(200);
    lp->addWidget(leds);
    lp->addWidget(NewCaptionedValue(Led_Panel, "Cycle_Label", QStringLiteral("Loop"), 36, Cycle_Label));
    lp->addWidget(NewCaptionedValue(Led_Panel, "Time_Label", QStringLiteral("Time"), 62, Time_Label));
    lp->addWidget(NewCaptionedValue(Led_Panel, "Pause_Label", QStringLiteral("Pause"), 62, Pause_Label));
    Cycle_Label->SetCaption(QStringLiteral("0"));
    Time_Label->SetCaption(QStringLiteral("00:00:00"));
    Pause_Label->SetCaption(QStringLiteral("00:00:00"));
    sp->addWidget(Led_Panel);
    sp->addStretch(1);
    Start_TB = tool(Send_Panel, "Start_TB", QStringLiteral("Start"), QStringLiteral("Start"));
    Pause_TB = tool(Send_Panel, "Pause_TB", QStringLiteral("Pause"), QStringLiteral("Pause"));
    Stop_TB = tool(Send_Panel, "Stop_TB", QStringLiteral("Stop"), QStringLiteral("Stop"));
    Send_Btn = new QPushButton(QStringLiteral("Send"), Send_Panel);
    Send_Btn->setObjectName(QStringLiteral("Send_Btn"));
    sp->addWidget(Start_TB);
    sp->addWidget(Pause_TB);
    sp->addWidget(Stop_TB);
    sp->addWidget(Send_Btn);
    return Send_Panel;
}

// The timers are created stopped. Pause_Timer runs at half a second because it blinks the LED and
// counts a second on every other tick. Wait_Timer is single-shot, so a timed pause ends once.
// Link_Timer is the short one, as it carries the connection state over to the sending thread.
void TSingleMsg_Frame::newTimers()
{
    Pause_Timer = timer(this, "Pause_Timer", 500);
    Play_Timer = timer(this, "Play_Timer", 1000);
    Wait_Timer = timer(this, "Wait_Timer", 1000);
    Wait_Timer->setSingleShot(true);
    AutoFile_Timer = timer(this, "AutoFile_Timer", 1000);
    m_linkTimer = timer(this, "Link_Timer", 10);
}

// The radio buttons use clicked, which setChecked does not raise, so code that sets them has to
// call ApplyMode or ApplyFileMode itself. The spin boxes use valueChanged, which setValue does
// raise, so their handlers test Busy to keep loading from writing back into the settings.
void TSingleMsg_Frame::connectControls()
{
    connect(Send_Btn, &QPushButton::clicked, this, [this] { Send_BtnClick(); });
    connect(Clear_TB, &QToolButton::clicked, this, [this] { ClearMessage(); });
    connect(Ascii_TB, &QToolButton::clicked, this, [this] {
        InsertAsciiConvHex(Msg_Memo);
        updateLen();
    });
    connect(Bin_TB, &QToolButton::clicked, this, [this] { ArrangeMsgPanels(); });
    connect(Hex_TB, &QToolButton::clicked, this, [this] {
        NormalizeHexMemo();
        Settings.ManuHex = Hex_TB->isChecked();
        updateLen();
        emit HexInputChanged(Hex_TB->isChecked());
    });
    connect(Settings_TB, &QToolButton::clicked, this, [this] { Settings_TBClick(); });
    connect(Msg_Memo, &QPlainTextEdit::textChanged, this, [this] { Msg_MemoChange(); });
    connect(Msg_RB, &QRadioButton::clicked, this, [this] {
        if (!Busy)
            ApplyMode();
    });
    connect(File_RB, &QRadioButton::clicked, this, [this] {
        if (!Busy)
            ApplyMode();
    });
    connect(TextFile_RB, &QRadioButton::clicked, this, [this] {
        if (Busy)
            return;
        Settings.Manu_TextFile = true;
        ApplyFileMode();
    });
    connect(BinFile_RB, &QRadioButton::clicked, this, [this] {
        if (Busy)
            return;
        Settings.Manu_TextFile = false;
        ApplyFileMode();
    });
    // No Busy test is needed: InitFrame sets the box from this same setting, so the handler writes
    // back the value just read.
    connect(Hex_CB, &QCheckBox::toggled, this, [this](bool on) { Settings.IniManu_FileHex = on; });
    connect(Pcktdelay_SpinEdit, &QSpinBox::valueChanged, this, [this](int val) {
        if (Busy)
            return;
        Settings.Manu_FilePdelay = val;
        ShowEstimate();
    });
    connect(Lines_SpinEdit, &QSpinBox::valueChanged, this, [this](int val) {
        if (Busy)
            return;
        Settings.Manu_Lines = val;
        ShowEstimate();
    });
    connect(Modulo_SpinEdit, &QSpinBox::valueChanged, this, [this](int val) {
        if (Busy)
            return;
        Settings.Manu_Modulo = val;
        ShowEstimate();
    });
    connect(File_TB, &QToolButton::clicked, this, [this] { File_TBClick(); });
    connect(Start_TB, &QToolButton::clicked, this, [this] { SetFileSending(true, false); });
    connect(Pause_TB, &QToolButton::clicked, this, [this] { PauseSending(true); });
    connect(Stop_TB, &QToolButton::clicked, this, [this] { SetFileSending(false, false); });
    connect(Play_Timer, &QTimer::timeout, this, [this] { ShowElapsed(++ElapsedSeconds, Time_Label); });
    // A run sets the LED on before it can pause, so the first tick at 500 ms turns it off and the
    // second at 1000 ms turns it on and counts 1. Counting on one half of the blink gives whole
    // seconds.
    connect(Pause_Timer, &QTimer::timeout, this, [this] {
        if (File_LED->LedOn()) {
            File_LED->SetLedOn(false);
        } else {
            File_LED->SetLedOn(true);
            ++PauseSeconds;
        }
        ShowTime(PauseSeconds, Pause_Label);
    });
    // The end of a timed pause takes the same way as the Start button; SetFileSending finds the
    // thread still there and resumes it.
    connect(Wait_Timer, &QTimer::timeout, this, [this] { SetFileSending(true, false); });
    connect(AutoFile_Timer, &QTimer::timeout, this, [this] { AutoFile_TimerTimer(); });
    // The connection state is read here on the GUI thread and handed over in the link, so the
    // sending thread need not ask the main window for it.
    connect(m_linkTimer, &QTimer::timeout, this, [this] {
        if (m_link)
            m_link->ConnectionActive = IsConnectionActive();
    });
}

TSingleMsg_Frame::~TSingleMsg_Frame()
{
    // The line count thread is flagged and not waited for: it holds its job by shared pointer and
    // captures no page pointer, so it may finish after the page is gone. Link and thread control
    // may already be null if DoneFrame ran first.
    m_handle.Drop();
    if (m_lineCount)
        m_lineCount->Cancel = true;
    if (m_link)
        m_link->Close();
    if (m_ctl)
        m_ctl->Terminate();
    delete SendFmtFrame;
    SendFmtFrame = nullptr;
}

void TSingleMsg_Frame::InitFrame()
{
    // While Busy is set, Msg_MemoChange returns at once. Without it, clearing a filled memo below
    // would empty Settings.ManuMsg before it is loaded, and a spin box that clamps a stored value
    // to its range would write the clamped one back.
    Busy = true;
    Pause_Timer->stop();
    Wait_Timer->stop();
    File_LED->LedColor->SetllColor(lcdGreen);
    InitProcessorBar(Top_Panel);
    ClearMessage();

    SendFmtFrame = new TSendFmt_Frame(nullptr);
    SendFmtFrame->InitFrame();
    SendFmtFrame->SetBinary(!Settings.ManuText);
    // Hooked up after SetBinary, so loading the stored format neither writes the setting nor emits
    // FormatChanged.
    SendFmtFrame->OnChange = [this](TSendFmt_Frame *) {
        Settings.ManuText = !SendFmtFrame->Binary;
        updateLen();
        emit FormatChanged(SendFmtFrame->Binary);
    };
    SendFmtFrame->setParent(Panel1);
    Panel1->layout()->addWidget(SendFmtFrame);
    SendFmtFrame->show();

    Msg_Memo->setPlainText(Settings.ManuMsg);
    Bin_TB->setChecked(false);
    ArrangeMsgPanels();
    Bin_Memo->setPlainText(HexToStrText(Msg_Memo->toPlainText()));
    Hex_TB->setChecked(Settings.ManuHex);
    NormalizeHexMemo();
    OnTop_TB->hide();

    // Setting File_RB to false has no effect if it is the checked button of the pair; checking
    // Msg_RB on the next line is what switches over then.
    File_RB->setChecked(!Settings.Manu_MsgMode);
    Msg_RB->setChecked(!File_RB->isChecked());
    // A remembered file that has disappeared is forgotten in the settings too, so the page does
    // not offer to send it.
    if (!Settings.Manu_FileNameBin.isEmpty() && !QFileInfo::exists(Settings.Manu_FileNameBin))
        Settings.Manu_FileNameBin.clear();
    if (!Settings.Manu_FileNameTxt.isEmpty() && !QFileInfo::exists(Settings.Manu_FileNameTxt))
        Settings.Manu_FileNameTxt.clear();
    Pcktdelay_SpinEdit->setValue(Settings.Manu_FilePdelay);
    ShowFileSize();
    ResetCounters(0);
    m_progress = 0;
    showProgress();
    Lines_SpinEdit->setValue(Settings.Manu_Lines);
    Modulo_SpinEdit->setValue(Settings.Manu_Modulo);
    // Runs after ShowFileSize because both write Len_Label: in message mode updateLen replaces the
    // file size with the byte count of the memo.
    ApplyMode();
    ShowTime(0, Time_Label);
    ShowTime(0, Pause_Label);
    TextFile_RB->setChecked(Settings.Manu_TextFile);
    BinFile_RB->setChecked(!Settings.Manu_TextFile);
    if (Settings.Manu_TextFile)
        ApplyFileMode();
    Hex_CB->setChecked(Settings.IniManu_FileHex);
    // The ban may have been set before InitFrame, and the stored mode has just checked File_RB
    // again, so it is applied once more.
    if (!m_fileAllowed)
        SetFileSendingAllowed(false);
    Busy = false;
}

// Taking file sending away while "File" is selected switches the page to message mode. ApplyMode
// then stores that mode in the settings, so a file mode saved earlier is overwritten.
void TSingleMsg_Frame::SetFileSendingAllowed(bool Allowed)
{
    m_fileAllowed = Allowed;
    File_RB->setEnabled(Allowed);
    // Fixed on "Message": the choice is not offered, which leaves room for the processor bar.
    File_RB->setVisible(Allowed);
    Msg_RB->setVisible(Allowed);
    Settings_TB->setVisible(Allowed);
    if (!Allowed && File_RB->isChecked()) {
        Msg_RB->setChecked(true);
        const bool busy = Busy;
        Busy = false;
        ApplyMode();
        Busy = busy;
    }
}

QString TSingleMsg_Frame::ProcessedSendText()
{
    return ProcessTextThrough(ProcessorFrame, GetSendText());
}

// The stored setting stands in before InitFrame and after DoneFrame, when there is no format
// switch to ask.
bool TSingleMsg_Frame::BinaryFormat() const
{
    return SendFmtFrame ? SendFmtFrame->Binary : !Settings.ManuText;
}

// The timers stop first so that none can restart a run during the teardown. The quiet stop posts
// no counter reset to a page that is closing, and it comes before DoneProcessorBar because it
// still switches the processor off. Nulling SendFmtFrame makes later calls skip it and keeps the
// destructor from deleting it twice.
void TSingleMsg_Frame::DoneFrame()
{
    for (QTimer *t : {Pause_Timer, Play_Timer, Wait_Timer, AutoFile_Timer, m_linkTimer})
        t->stop();
    SetFileSending(false, true);
    DoneProcessorBar();
    delete SendFmtFrame;
    SendFmtFrame = nullptr;
}

bool TSingleMsg_Frame::event(QEvent *e)
{
    // Posted window messages arrive as Qt events. One with another message number is swallowed as
    // well; other events take the normal widget path.
    if (TWinMessageEvent *m = AsWinMessage(e)) {
        if (m->Msg == ProgramProfile().MsgSingle)
            HandleThreadMsg(m->WParam, m->LParam);
        return true;
    }
    return QWidget::event(e);
}

void TSingleMsg_Frame::updateLen()
{
    ShowByteCountLabel(Msg_Memo, Len_Label, SendFmtFrame ? SendFmtFrame->Binary : !Settings.ManuText);
}

// Everything that depends on the mode is first hidden or disabled, then the chosen branch brings
// back its own part, so the result does not depend on the mode before. The radio buttons decide,
// and Settings.Manu_MsgMode is written from them. It has to be written before ArrangeMsgPanels,
// which reads it.
void TSingleMsg_Frame::ApplyMode()
{
    Msg_Memo->hide();
    SendFile_Panel->hide();
    for (QToolButton *b : {Ascii_TB, Clear_TB, Bin_TB, Hex_TB, Settings_TB})
        b->setEnabled(false);
    Send_Btn->hide();
    Start_TB->hide();
    Pause_TB->hide();
    Stop_TB->hide();
    Led_Panel->hide();
    Msg_GB->setTitle(QStringLiteral("Message Data"));
    if (File_RB->isChecked()) {
        SendFile_Panel->show();
        Settings.Manu_MsgMode = false;
        Bin_GB->hide();
        Start_TB->show();
        Pause_TB->show();
        Stop_TB->show();
        Pause_TB->setEnabled(false);
        Stop_TB->setEnabled(false);
        // The page can be rebuilt during a run; Start stays off then, since there is a thread
        // already.
        Start_TB->setEnabled(SendThread == nullptr);
        Led_Panel->show();
        Settings_TB->setEnabled(true);
        ShowFileSize();
        if (SendFmtFrame)
            SendFmtFrame->SetFormatEnabled(false);
        Msg_GB->setTitle(QStringLiteral("File"));
        ApplyFileMode();
    } else {
        Msg_Memo->show();
        Settings.Manu_MsgMode = true;
        for (QToolButton *b : {Ascii_TB, Clear_TB, Bin_TB, Hex_TB})
            b->setEnabled(true);
        Send_Btn->show();
        ArrangeMsgPanels();
        updateLen();
        if (SendFmtFrame)
            SendFmtFrame->SetFormatEnabled(true);
    }
    if (ClSvrMainForm)
        AdjustMsgPageControl(Settings.Manu_MsgMode);
}

// Lines_SpinEdit and Modulo_SpinEdit take turns behind the same caption label: lines per packet
// for a text file, a factor on the packet length for a binary one. The estimate is renewed at the
// end because both the file and the formula change with the type.
void TSingleMsg_Frame::ApplyFileMode()
{
    Modulo_SpinEdit->hide();
    Lines_SpinEdit->hide();
    Hex_CB->hide();
    File_Label->clear();
    if (Settings.Manu_TextFile) {
        Lines_SpinEdit->show();
        Lines_Label->setText(QStringLiteral("Lines"));
        Hex_CB->show();
        ShowShortPath(File_Label, Settings.Manu_FileNameTxt, 430);
    } else {
        Modulo_SpinEdit->show();
        Lines_Label->setText(QStringLiteral("Packets"));
        ShowShortPath(File_Label, Settings.Manu_FileNameBin, 430);
    }
    ShowEstimate();
}

void TSingleMsg_Frame::ClearMessage()
{
    Msg_Memo->clear();
    Bin_Memo->clear();
    updateLen();
}

void TSingleMsg_Frame::NormalizeHexMemo()
{
    NormalizeHexMemoText(Msg_Memo, Hex_TB->isChecked());
    if (SendFmtFrame)
        SendFmtFrame->Bin_RB->setEnabled(true);
}

void TSingleMsg_Frame::ArrangeMsgPanels()
{
    // The toggle alone is not enough: in file mode the group stays hidden, and the button keeps
    // its state for the return to message mode.
    ShowBinMemoGroup(Bin_GB, Bin_TB->isChecked() && Settings.Manu_MsgMode, Msg_Memo, Bin_Memo);
}

// Runs on each change of the memo, typed or set by code. The text is normalised first, so that the
// byte count, the stored message and the signal use the cleaned form. An emptied memo clears the
// stored message but emits no MessageChanged.
void TSingleMsg_Frame::Msg_MemoChange()
{
    // While the page fills itself the memo's changes are not the user's.
    if (Busy)
        return;
    NormalizeHexMemo();
    updateLen();
    const QString text = Msg_Memo->toPlainText();
    if (!text.isEmpty()) {
        Settings.ManuMsg = text;
        emit MessageChanged(text);
        // A hidden binary memo is filled too, so its contents are current when the group is
        // opened.
        if (Bin_GB->isVisible())
            UpdateBinMemo();
        else
            Bin_Memo->setPlainText(HexToStrText(text));
    } else {
        Settings.ManuMsg.clear();
    }
}

QString TSingleMsg_Frame::GetSendText() const
{
    // A selection is sent in place of the whole text. Qt separates the lines of selectedText with
    // U+2029 and not with a line feed, so a selection of "AA" and "BB" on two lines would
    // otherwise carry that character between them.
    const QString sel = Msg_Memo->textCursor().selectedText();
    if (!sel.isEmpty())
        return QString(sel).replace(QChar(0x2029), QLatin1Char('\n'));
    return Msg_Memo->toPlainText();
}

void TSingleMsg_Frame::Send_BtnClick()
{
    if (Msg_Memo->toPlainText().isEmpty())
        return;
    // With OwnerSends set the page just reports the click, and the receiver of the signal does the
    // sending. Otherwise the processed text goes out together with the plain one.
    if (OwnerSends) {
        emit SendRequested();
        Msg_Memo->setFocus();
        return;
    }
    // An exception must not leave a slot and pass through Qt's event loop, so it ends as a log
    // entry.
    try {
        const QString plain = GetSendText();
        const QString data = ProcessTextThrough(ProcessorFrame, plain);
        if (MainWindow)
            MainWindow->SendToClient(data, plain, SendFmtFrame && SendFmtFrame->Text_RB->isChecked(), nullptr, nullptr);
    } catch (const std::exception &ex) {
        QueueLog(QStringLiteral("send general error: ") + QString::fromLocal8Bit(ex.what()), lvError);
    }
    Msg_Memo->setFocus();
}

// A guess from the first 1000 bytes: one byte of 128 or more means not text, so UTF-8 text with an
// accented letter near the start counts as binary, while control characters pass. A missing or
// unreadable file gives true and leaves Size untouched.
bool TSingleMsg_Frame::IsTextFile(const QString &FileName, qint64 *Size)
{
    QFile f(FileName);
    if (!f.exists())
        return true;
    if (!f.open(QIODevice::ReadOnly))
        return true;
    if (Size)
        *Size = f.size();
    const QByteArray head = f.read(1000);
    for (char c : head)
        if (static_cast<unsigned char>(c) >= 128)
            return false;
    return true;
}

void TSingleMsg_Frame::File_TBClick()
{
    QString chosen;
    const QString cur = Settings.Manu_TextFile ? Settings.Manu_FileNameTxt : Settings.Manu_FileNameBin;
    if (!SelectFileDlg(this, QStringLiteral("Open"), QFileInfo(cur).absolutePath(), &chosen))
        return;
    if (Settings.Manu_TextFile) {
        qint64 size = 0;
        // The question is asked only when the check fails. An answer other than the first button
        // leaves the earlier file name in place.
        if (!IsTextFile(chosen, &size) &&
            ShowOwnMsgDlg(mtConfirmation, ProgramProfile().DisplayName,
                          QStringLiteral("Perhaps not a text-file - loading anyway?"), QStringLiteral("Yes"),
                          QStringLiteral("No"), QString(), 0, 0, -1, 1) != 1)
            return;
        Settings.Manu_FileNameTxt = chosen;
    } else {
        Settings.Manu_FileNameBin = chosen;
    }
    ShowFileName();
    ShowEstimate();
    ShowFileSize();
}

void TSingleMsg_Frame::ShowFileName()
{
    if (Settings.Manu_MsgMode)
        return;
    // A reference, so the clear below empties the stored setting and not a copy.
    QString &name = Settings.Manu_TextFile ? Settings.Manu_FileNameTxt : Settings.Manu_FileNameBin;
    if (!name.isEmpty() && QFileInfo::exists(name)) {
        ShowShortPath(File_Label, name, 430);
    } else {
        File_Label->clear();
        name.clear();
    }
}

// Shares Len_Label with the byte count of message mode, so whichever ran last is shown. With no
// usable file the label stays empty.
void TSingleMsg_Frame::ShowFileSize()
{
    Len_Label->SetCaption(QString());
    const QString name = Settings.Manu_TextFile ? Settings.Manu_FileNameTxt : Settings.Manu_FileNameBin;
    QFileInfo fi(name);
    if (!name.isEmpty() && fi.exists()) {
        FileSize = fi.size();
        Len_Label->SetCaption(grouped(FileSize));
    }
}

// Runs on the counting thread and touches no control. Returns -1 when cancelled and 0 for a file
// that does not open. The four lines "a", empty, two blanks and "b" count as 4, or as 2 with
// SkipEmpty, since a line of blanks is empty after trimming. A line feed at the very end adds no
// line.
qint64 TSingleMsg_Frame::CountFileLines(const QString &FileName, bool SkipEmpty, const std::atomic<bool> *Cancel)
{
    ++LineCountPasses;
    QFile f(FileName);
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    qint64 n = 0;
    while (!f.atEnd()) {
        if (Cancel && Cancel->load())
            return -1;
        QByteArray line = f.readLine();
        while (line.endsWith('\n') || line.endsWith('\r'))
            line.chop(1);
        if (SkipEmpty && line.trimmed().isEmpty())
            continue;
        ++n;
    }
    return n;
}

// Returns the cached count while path, empty-line setting, size and modification time are
// unchanged; if one differs, the old job is cancelled and a new one started. A negative result
// means the count is still running. When it finishes, LineCountCode comes back to the page,
// ShowEstimate calls here again and finds the number in the job.
qint64 TSingleMsg_Frame::CountSendLines()
{
    if (!Settings.Manu_TextFile || Settings.Manu_FileNameTxt.isEmpty() || !QFileInfo::exists(Settings.Manu_FileNameTxt))
        return 0;
    const QFileInfo fi(Settings.Manu_FileNameTxt);
    const bool skipEmpty = Settings.Manu_EmptyLine;
    const std::shared_ptr<TLineCountJob> job = m_lineCount;
    if (job && job->FileName == fi.absoluteFilePath() && job->SkipEmpty == skipEmpty && job->Size == fi.size() &&
        job->Modified == fi.lastModified())
        return job->Count.load();
    // A new file (or a changed one): counted once, on a thread of its own; the page shows the
    // estimate when the count comes back.
    if (job)
        job->Cancel = true;
    auto next = std::make_shared<TLineCountJob>();
    next->FileName = fi.absoluteFilePath();
    next->SkipEmpty = skipEmpty;
    next->Size = fi.size();
    next->Modified = fi.lastModified();
    m_lineCount = next;
    const HWND wnd = Handle();
    const WPARAM code = ProgramProfile().MsgSingle;
    // The thread gets the job, the handle and the code by value and not the page, so it does not
    // depend on the page staying alive.
    auto *t = new TFuncThread([next, wnd, code](TFuncThread &) {
        const qint64 n = CountFileLines(next->FileName, next->SkipEmpty, &next->Cancel);
        if (n < 0)
            return;
        // Stored before the message goes out, so the handler finds the finished number.
        next->Count = n;
        PostMessage(wnd, code, LineCountCode, 0);
    });
    t->SetFreeOnTerminate(true);
    if (!t->Start()) {
        QueueLog(QStringLiteral("count lines of send file failed"), lvError);
        // Without a thread no message would come, and the page would go on showing a running
        // count; 0 ends that.
        next->Count = 0;
    }
    return next->Count.load();
}

// Estimates how long the file will take, from the controls and not from a run. Time_Label is
// shared with the elapsed time, so this is meant for the idle page. With no file the time is zero
// and the rate empty.
void TSingleMsg_Frame::ShowEstimate()
{
    DR_Panel->clear();
    const QString name = Settings.Manu_TextFile ? Settings.Manu_FileNameTxt : Settings.Manu_FileNameBin;
    if (name.isEmpty() || !QFileInfo::exists(name)) {
        ShowTime(0, Time_Label);
        return;
    }
    const qint64 size = QFileInfo(name).size();
    qint64 seconds = 0;
    if (Settings.Manu_TextFile) {
        const qint64 lines = CountSendLines();
        if (lines < 0) {
            // still being counted
            Time_Label->SetCaption(QStringLiteral("--:--:--"));
            DR_Panel->setText(QStringLiteral("..."));
            return;
        }
        // 1000 lines at 2 per packet and a delay of 100 ms give 1000 / 2 * 100 / 1000 = 50
        // seconds. For a file of 50000 bytes the rate below is then 50000 * 8 / 50, shown as
        // "8.000".
        seconds = qint64(double(lines) / std::max(1, Lines_SpinEdit->value()) * Pcktdelay_SpinEdit->value() / 1000.0);
    } else {
        // The extra packet covers the rest that the division drops: 10000 bytes with a packet
        // length of 1000 and factor 2 give 5 + 1 = 6. A packet length of 0 skips the division and
        // counts as one packet.
        const qint64 packets = (Settings.Manu_PckLen > 0
                                    ? size / (qint64(Settings.Manu_PckLen) * std::max(1, Modulo_SpinEdit->value()))
                                    : 0) +
                               1;
        seconds = packets * Pcktdelay_SpinEdit->value() / 1000;
    }
    ShowTime(qint32(seconds), Time_Label);
    // Below one second the whole seconds are 0, and the rate shows "n/a" instead of dividing by
    // it.
    DR_Panel->setText(seconds > 0 ? grouped(size * 8 / seconds) : QStringLiteral("n/a"));
}

// 3725 seconds show as "01:02:05". Hours are not wrapped at a day; from 100 on they take a third
// digit.
void TSingleMsg_Frame::ShowTime(qint32 Seconds, TBevelLabel *Label)
{
    auto two = [](qint32 v) { return QString::number(v).rightJustified(2, QLatin1Char('0')); };
    Label->SetCaption(two(Seconds / 3600) + QLatin1Char(':') + two((Seconds % 3600) / 60) + QLatin1Char(':') +
                      two(Seconds % 60));
}

void TSingleMsg_Frame::ShowElapsed(qint32 Seconds, TBevelLabel *Label)
{
    ShowTime(Seconds, Label);
    // Painted at once and not at the next pass of the event loop, so the clock moves even when the
    // page is busy sending.
    Label->repaint();
}

// Called with the loop number at the start of each pass and with 0 at the end. It clears progress
// and elapsed time but not the total size or the pause clock.
void TSingleMsg_Frame::ResetCounters(qint32 Cycle)
{
    Cycle_Label->SetCaption(QString::number(Cycle));
    m_progress = 0;
    showProgress();
    ElapsedSeconds = 0;
    ShowElapsed(0, Time_Label);
}

void TSingleMsg_Frame::ShowDataRate(qint64 Value)
{
    // The value arrives in thousands of the unit shown, so 9 appears as "9.000".
    DR_Panel->setText(grouped(Value * 1000));
}

// A total of 0, as before the first size message, shows as 0 and avoids the division. The bar
// rounds down and the text rounds to nearest: 2 of 3 bytes give 666 on the bar and "67%". Progress
// beyond the total is held at the end of the bar.
void TSingleMsg_Frame::showProgress()
{
    const int permille = m_progressMax > 0 ? int(std::min<qint64>(1000, m_progress * 1000 / m_progressMax)) : 0;
    File_ProgressBar->setValue(permille);
    const int pct = m_progressMax > 0 ? int(std::llround(double(m_progress) / double(m_progressMax) * 100.0)) : 0;
    File_ProgressBar->setFormat(QString::number(pct) + QLatin1Char('%'));
}

// With Start set and a file present, it resumes the thread that exists or creates a new one. With
// Start set but no file, it falls back to a full stop, so the page returns to idle. Without Start
// it stops. The timers are halted first in all these cases, and the branches start again just what
// they need; a leftover Wait_Timer could otherwise restart a run that was stopped.
void TSingleMsg_Frame::SetFileSending(bool Start, bool Quiet)
{
    File_LED->LedColor->SetllColor(lcdGreen);
    for (QTimer *t : {Pause_Timer, Play_Timer, Wait_Timer, AutoFile_Timer})
        t->stop();
    const WPARAM single = ProgramProfile().MsgSingle;
    // Closes the link, terminates the thread and lets go of both. SendThread is cleared and not
    // deleted, and its null value marks the page as idle: HandleThreadMsg then drops late end and
    // pause codes of the old run.
    auto stopThread = [this] {
        if (m_link)
            m_link->Close();
        if (m_ctl)
            m_ctl->Terminate();
        m_link.reset();
        m_ctl.reset();
        SendThread = nullptr;
        m_linkTimer->stop();
    };
    // Puts the controls back to their idle state. The elapsed seconds are zeroed, but Time_Label
    // itself is left to the cycle message or a later estimate.
    auto idleControls = [this] {
        Send_Btn->setEnabled(true);
        File_RB->setEnabled(true);
        Msg_RB->setEnabled(true);
        Start_TB->setEnabled(true);
        File_TB->setEnabled(true);
        File_LED->SetLedOn(false);
        Stop_TB->setEnabled(false);
        Pause_TB->setEnabled(false);
        m_progress = 0;
        showProgress();
        ElapsedSeconds = 0;
        StartTime = QDateTime();
        PauseSeconds = 0;
        ShowTime(0, Pause_Label);
    };
    if (Start) {
        File_RB->setEnabled(false);
        Msg_RB->setEnabled(false);
        const QString name = Settings.Manu_TextFile ? Settings.Manu_FileNameTxt : Settings.Manu_FileNameBin;
        if (!name.isEmpty() && QFileInfo::exists(name)) {
            if (SendThread) {
                // Resuming keeps the thread, its place in the file and ElapsedSeconds; lifting the
                // flag in the link is enough.
                m_link->Paused = false;
                if (Settings.PauseMsgAct && Settings.PauseMsgAyt && MainWindow)
                    PostMessage(MainWindow->Handle(), ProgramProfile().MsgAction, ProgramProfile().ActAytPauseEnd, 0);
                Play_Timer->start();
            } else {
                m_progress = 0;
                showProgress();
                m_lastMsg.clear();
                m_link = std::make_shared<TFileSendLink>();
                // Set before the thread starts, so its first look at the link finds the real state
                // and not one from before the first timer tick.
                m_link->ConnectionActive = IsConnectionActive();
                auto *t = new TFileSendThread(true, Handle(), m_link, TFileSendSettings::FromSettings(Settings));
                // Taken before Start, so that stopThread has a control to work with when the start
                // fails.
                m_ctl = t->Control();
                SendThread = t;
                m_linkTimer->start();
                if (!t->Start()) {
                    QueueLog(QStringLiteral("start file sending failed"), lvError);
                    stopThread();
                    idleControls();
                    return;
                }
                // Posted to the page itself, so the loop label changes to 1 and the counters reset
                // from the event loop, after this method is done.
                PostMessage(Handle(), single, FileSendCodeCycle, 1);
                Play_Timer->start();
                ElapsedSeconds = 0;
                StartTime = QDateTime::currentDateTime();
            }
            Send_Btn->setEnabled(false);
            File_LED->SetLedOn(true);
            Start_TB->setEnabled(false);
            Stop_TB->setEnabled(true);
            Pause_TB->setEnabled(true);
            File_TB->setEnabled(false);
            if (ClSvrMainForm)
                ClSvrMainForm->ResetSentBytes();
            if (Settings.DataProc && ProcessorFrame)
                ProcessorFrame->SetProcessorActive(true);
            ShowTime(0, Pause_Label);
            return;
        }
        if (ProcessorFrame)
            ProcessorFrame->SetProcessorActive(false);
        stopThread();
        idleControls();
        // The 0 resets the loop label and clock by way of ResetCounters; a quiet stop leaves this
        // out.
        if (!Quiet)
            PostMessage(Handle(), single, FileSendCodeCycle, 0);
        if (Settings.PauseMsgAct && Settings.PauseMsgAyt && MainWindow)
            PostMessage(MainWindow->Handle(), ProgramProfile().MsgAction, ProgramProfile().ActAytPauseEnd, 0);
        return;
    }
    if (ProcessorFrame)
        ProcessorFrame->SetProcessorActive(false);
    stopThread();
    idleControls();
    Play_Timer->stop();
    if (!Quiet)
        PostMessage(Handle(), single, FileSendCodeCycle, 0);
}

// AllowStart tells who ends the pause: true for the button and for an endless pause, where the
// user presses Start, false for a timed one, where Wait_Timer does it. A second call during a
// pause leaves the link alone and merely restarts the pause clock.
void TSingleMsg_Frame::PauseSending(bool AllowStart)
{
    if (!SendThread || !m_link)
        return;
    if (!m_link->Paused.load()) {
        m_link->Paused = true;
        if (Settings.PauseMsgAct) {
            // With the pause message on, the link tells the thread whether to ask for the last
            // packet again and at what interval; otherwise resending is turned off, which also
            // undoes the choice of an earlier pause.
            m_link->ResendWhilePaused = Settings.PauseMsgLast;
            m_link->ResendInterval = Settings.PauseMsgInterval;
            if (Settings.PauseMsgAyt && MainWindow)
                PostMessage(MainWindow->Handle(), ProgramProfile().MsgAction, ProgramProfile().ActAytPauseStart,
                            Settings.PauseMsgInterval);
        } else {
            m_link->ResendWhilePaused = false;
        }
    }
    PauseSeconds = 0;
    Start_TB->setEnabled(AllowStart);
    Pause_TB->setEnabled(false);
    File_LED->LedColor->SetllColor(lcdOrange);
    Pause_Timer->start();
    Play_Timer->stop();
    ShowTime(0, Pause_Label);
}

void TSingleMsg_Frame::sendPacket(QByteArray Data)
{
    if (ProcessorFrame && ProcessorFrame->IsProcessorLoaded()) {
        QByteArray out;
        ProcessorFrame->ProcessData(out, Data);
        Data = out;
    }
    // Kept after processing and before the length test, because sendQueued takes it as the packet
    // to repeat during a pause.
    m_lastMsg = Data;
    TDataPacket p;
    p.Data = Data;
    p.Len = qint32(Data.size());
    // A processor may return nothing for a packet; nothing is sent then. The bytes travel in the
    // packet, so the two text arguments stay empty.
    if (MainWindow && p.Len > 0)
        MainWindow->SendToClient(QString(), QString(), Settings.ManuText, nullptr, &p);
}

// Empties the queue in one go and sends in order. An exception is logged for its own item, and the
// loop goes on with the next.
void TSingleMsg_Frame::sendQueued()
{
    if (!m_link)
        return;
    std::deque<TFileSendItem> items = m_link->Take();
    for (TFileSendItem &it : items) {
        if (!m_link)
            return; // stopped while sending (a send can end the connection)
        try {
            if (!it.Resend) {
                // A resend request can still be in the queue when the pause ends, so the state is
                // checked again here and an outdated request is dropped.
                sendPacket(std::move(it.Data));
            } else if (m_link->Paused.load() && m_link->ResendWhilePaused.load()) {
                if (ProcessorFrame) {
                    QByteArray out;
                    ProcessorFrame->ProcessData(out, m_lastMsg);
                    m_lastMsg = out;
                }
                TDataPacket p;
                p.Data = m_lastMsg;
                p.Len = qint32(m_lastMsg.size());
                if (MainWindow && p.Len > 0)
                    MainWindow->SendToClient(QString(), QString(), Settings.ManuText, nullptr, &p);
                // Called directly, since this already runs on the GUI thread; it lights the data
                // LED.
                HandleThreadMsg(FileSendCodeResent, 0);
            }
        } catch (const std::exception &ex) {
            QueueLog(QStringLiteral("file send general error: ") + QString::fromLocal8Bit(ex.what()), lvError);
        }
    }
}

void TSingleMsg_Frame::HandleThreadMsg(WPARAM Code, LPARAM Value)
{
    switch (Code) {
    case FileSendCodeEnded:
        // A stop already let go of its thread; only the end of the current run counts.
        if (SendThread && m_link && m_link->Ended.load()) {
            // What is still queued goes out before SetFileSending drops the link, or the last
            // packets of the file would be lost.
            sendQueued();
            SetFileSending(false, false);
            ResetCounters(0);
        }
        break;
    case FileSendCodeProgress:
        // Value is the amount added since the last message and not the position in the file.
        m_progress += Value;
        showProgress();
        FileData_LED->SetLedOn(true);
        break;
    case FileSendCodeSize:
        m_progressMax = Value;
        showProgress();
        break;
    case FileSendCodeCycle: ResetCounters(qint32(Value)); break;
    case FileSendCodeRate: ShowDataRate(Value); break;
    case FileSendCodePause:
        if (!SendThread)
            break;
        // A value of 5000 pauses for five seconds with Start disabled and then resumes by
        // Wait_Timer. Zero or less pauses until the user presses Start.
        if (Value > 0) {
            PauseSending(false);
            Wait_Timer->setInterval(int(Value));
            Wait_Timer->start();
            if (MainWindow)
                MainWindow->LogClientMsg(QStringLiteral("event: pause=") + QString::number(Value), nullptr, lvInfo);
        } else {
            PauseSending(true);
            if (MainWindow)
                MainWindow->LogClientMsg(QStringLiteral("event: pause=endless"), nullptr, lvInfo);
        }
        break;
    case FileSendCodeResent: FileData_LED->SetLedOn(true); break;
    case FileSendCodeData: sendQueued(); break;
    case LineCountCode:
        // During a run Time_Label shows the elapsed time, so a count that finishes late must not
        // overwrite it with the estimate.
        if (!SendThread)
            ShowEstimate();
        break;
    default: break;
    }
}

void TSingleMsg_Frame::Settings_TBClick()
{
    // A running send is stopped first, because its thread took its options from the settings at
    // the start and would not follow changes made in the dialog.
    SetFileSending(false, false);
    TSetupSingleMsg_Form dlg(this, Settings);
    dlg.exec();
    // The dialog may have changed the file type: the page shows the one now set.
    TextFile_RB->setChecked(Settings.Manu_TextFile);
    BinFile_RB->setChecked(!Settings.Manu_TextFile);
    // Called explicitly because setChecked raises no clicked signal, so the handlers of the two
    // buttons do not run.
    ApplyFileMode();
    ShowFileSize();
}

void TSingleMsg_Frame::StartAutoFileTimer()
{
    AutoFile_Timer->start();
}

// Looks once per timer tick for a connection. The timer stops before the start, so one call of
// StartAutoFileTimer leads to one automatic run.
void TSingleMsg_Frame::AutoFile_TimerTimer()
{
    if (MainWindow && MainWindow->IsConnectionActive()) {
        AutoFile_Timer->stop();
        SetFileSending(true, false);
    }
}

void TSingleMsg_Frame::UpdateLabels()
{
    if (SendFmtFrame)
        SendFmtFrame->UpdateLabels();
}

// Registers a factory for this page. The frame it returns is built but not loaded; it needs
// InitFrame before use.
ZEL_REGISTER_CLSVR_PAGE(pgSingleMsg,
                        [](QWidget *Owner, PClSvrPreProcessor Slot, TClSvrSettings &Settings) -> TClSvrPageFrame * {
                            return new TSingleMsg_Frame(Owner, Slot, Settings);
                        });
