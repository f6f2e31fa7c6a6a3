/*
 * Runs the page that receives text messages over IPC and forwards them through the main window.
 * Connecting creates and starts the IPC server; a timer then polls it on the GUI thread, and the
 * library's callback hands each string to IpcReceiverOnMsg. While forwarding is active, messages
 * go into IpcMsgQueue, from which a worker thread takes them when due and has the GUI thread send
 * them. Otherwise the newest message is kept for the memo. Action codes posted to the main
 * window's handle, answered in HandleAction, light the LEDs and show that message. Disconnecting
 * stops the polling, the server and the thread.
 */
#include "engine/ui/frIpcClient.h"

#include "controls/BevelLabel.h"
#include "controls/LedLabel.h"
#include "core/ipcbinding.h"
#include "core/progprofile.h"
#include "core/ui/frm_shared.h"
#include "engine/gen_datadefs_clserv.h"
#include "engine/ui/fr_preproc.h"
#include "engine/ui/fr_sendfmt.h"
#include "engine/ui/msgmemorout.h"

#include <QDateTime>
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

namespace {

// The page whose receiver is being polled (the library's callback carries no page).
TIpcClient_Frame *g_polling = nullptr;

// The library calls this with just the string, so the page comes from g_polling, which Poll sets
// around the library call. Outside a poll the string is dropped.
void onIpcString(const char *s)
{
    if (g_polling)
        g_polling->IpcReceiverOnMsg(s);
}

} // namespace

// ---- forwarding thread --------------------------------------------------------------------------

TIpcSendDataThread::TIpcSendDataThread(bool CreateSuspended, HWND Wnd, TThreadList<PIpcMsg> *Queue, qint32 DelayMs,
                                       std::function<void(const QString &)> Send)
    : TThread(true), m_wnd(Wnd), m_queue(Queue), m_delay(DelayMs), m_send(std::move(Send))
{
    SetStackSize(4 * 1024 * 1024);
    // The thread object deletes itself when Execute ends, so the page keeps its shared control
    // object and not a pointer to the thread.
    SetFreeOnTerminate(true);
    // The base class is always created suspended, so that the members are set before Execute can
    // read them; the caller's wish is applied only here.
    if (!CreateSuspended)
        Start();
}

// Looks at the queue about every 10 ms. Only the first message is tested for its age, as messages
// are appended in order of arrival. With a delay of 500, one stamped 12:00:00.000 is taken at the
// first look from 12:00:00.500 on; with 0 it is due at once.
void TIpcSendDataThread::Execute()
{
    while (!Terminated()) {
        for (;;) {
            bool taken = false;
            {
                TThreadList<PIpcMsg>::Guard g(*m_queue);
                if (!g->isEmpty()) {
                    PIpcMsg m = g->first();
                    const bool due = m_delay <= 0 ||
                                     m->MsgTime.msecsTo(QDateTime::currentDateTime()) >= qint64(m_delay);
                    if (due) {
                        // Removing the entry under the lock makes this thread its owner, so
                        // ClearIpcMsgList or the size limit in IpcReceiverOnMsg cannot delete it
                        // as well.
                        g->removeFirst();
                        CurrentText = m->sMsg;
                        ProcessedText = m->sMsg;
                        delete m;
                        taken = true;
                    }
                }
            }
            if (!taken)
                break;
            // No lock is held while the GUI thread sends.
            const std::shared_ptr<TThreadControl> ctl = Control();
            const QString text = CurrentText;
            const std::function<void(const QString &)> send = m_send;
            // The lambda holds copies, so it does not touch the thread object. The test runs on
            // the GUI thread, where stopThread is called too: once a stop was requested, a message
            // already taken is dropped instead of being sent through a page that may be gone.
            TThread::Synchronize([ctl, text, send] {
                if (!ctl->Terminated() && send)
                    send(text);
            });
            // With a delay, one message is sent per pass, so the 10 ms sleep spaces them. Without
            // one, the inner loop goes on until the queue is empty.
            if (m_delay > 0 || Terminated())
                break;
        }
        TThread::Sleep(10);
    }
    Q_UNUSED(m_wnd);
}

// ---- page ---------------------------------------------------------------------------------------

TIpcClient_Frame::TIpcClient_Frame(QWidget *Owner, PClSvrPreProcessor Slot, TClSvrSettings &Values)
    : QWidget(Owner), TSlotProcessorPage(Slot, Owner, Values), Settings(Values)
{
    // The constructor only builds the controls and connects them; InitFrame loads the stored
    // values into them later.
    auto *v = SetupSendPage(this, "IpcClient_Frame");
    auto *top = NewPageRow(this, "Top_Panel", Top_Panel, QMargins(4, 2, 6, 2), 1);
    Connect_TB =
        NewToolButton(Top_Panel, "Connect_TB", QStringLiteral("Connect"), QStringLiteral("Activate IPC-Server "));
    Connect_TB->setCheckable(true);
    Disconnect_TB =
        NewToolButton(Top_Panel, "Disconnect_TB", QStringLiteral("Close"), QStringLiteral("Close IPC-Server"));
    Clear_TB = NewMemoTool(Top_Panel, TMemoTool::Clear);
    Ascii_TB = NewMemoTool(Top_Panel, TMemoTool::Ascii);
    Bin_TB = NewMemoTool(Top_Panel, TMemoTool::Bin);
    Hex_TB = NewMemoTool(Top_Panel, TMemoTool::Hex);
    for (QToolButton *b : {Connect_TB, Disconnect_TB, Clear_TB, Ascii_TB, Bin_TB, Hex_TB})
        top->addWidget(b);
    top->addStretch(1);
    v->addWidget(Top_Panel);

    // Two rows, so the page fits the main window's default width: delay, the LEDs and the
    // send buttons; under them the counters and the send format.
    Ipc_Panel = new QWidget(this);
    Ipc_Panel->setObjectName(QStringLiteral("Ipc_Panel"));
    auto *rows = new QVBoxLayout(Ipc_Panel);
    rows->setContentsMargins(4, 2, 4, 2);
    rows->setSpacing(2);
    auto *ip = new QHBoxLayout;
    rows->addLayout(ip);
    ip->addWidget(new QLabel(QStringLiteral("Delay [ms]"), Ipc_Panel));
    DelayTime_SpinEdit = new QSpinBox(Ipc_Panel);
    DelayTime_SpinEdit->setObjectName(QStringLiteral("DelayTime_SpinEdit"));
    DelayTime_SpinEdit->setRange(0, 60000);
    DelayTime_SpinEdit->setSingleStep(10);
    ip->addWidget(DelayTime_SpinEdit);
    ip->addSpacing(6);
    ip->addWidget(NewCaptionedLed(Ipc_Panel, "IpcConnect_Led", QStringLiteral("Server"), QStringLiteral("IPC-Server"),
                                  IpcConnect_Led));
    ip->addWidget(
        NewCaptionedLed(Ipc_Panel, "IpcData_Led", QStringLiteral("Receive"), QStringLiteral("Receive"), IpcData_Led));
    ip->addWidget(
        NewCaptionedLed(Ipc_Panel, "SendData_Led", QStringLiteral("Send"), QStringLiteral("Send"), SendData_Led));
    ip->addWidget(NewCaptionedLed(Ipc_Panel, "Start_Led", QStringLiteral("Start"), QStringLiteral("Start"), Start_Led));
    // Each message switches these two LEDs on and nothing here switches them off, so the 200 ms
    // limit turns them into a short flash.
    IpcData_Led->SetLedAutoOff(200);
    SendData_Led->SetLedAutoOff(200);
    ip->addStretch(1);
    Send_Panel = NewSendPanel(Ipc_Panel, Send_Btn, Start_TB);
    ip->addWidget(Send_Panel);
    auto *ip2 = new QHBoxLayout;
    rows->addLayout(ip2);
    Auto_Label = new TBevelLabel(Ipc_Panel);
    Auto_Label->setObjectName(QStringLiteral("Auto_Label"));
    Auto_Label->setToolTip(QStringLiteral("Auto"));
    Auto_Label->setMinimumSize(50, 20);
    Auto_Label->SetCaption(QStringLiteral("Auto"));
    ip2->addWidget(Auto_Label, 0, Qt::AlignBottom);
    ip2->addWidget(NewCaptionedValue(Ipc_Panel, "Len_Label", QStringLiteral("Len [bytes]"), 70, Len_Label));
    ip2->addWidget(NewCaptionedValue(Ipc_Panel, "Msg_Label", QStringLiteral("Msg"), 60, Msg_Label));
    ip2->addWidget(NewCaptionedValue(Ipc_Panel, "Pending_Label", QStringLiteral("Pend."), 60, Pending_Label));
    SendFmt_Frame1 = new TSendFmt_Frame(Ipc_Panel);
    SendFmt_Frame1->setObjectName(QStringLiteral("SendFmt_Frame1"));
    ip2->addWidget(SendFmt_Frame1);
    ip2->addStretch(1);
    v->addWidget(Ipc_Panel);

    Msg_GB = NewMsgMemoGroup(this, QStringLiteral("IPC Message Data"), Msg_Memo);
    v->addWidget(Msg_GB, 1);
    Bin_GB = NewBinMemoGroup(this, Bin_Memo, false);
    v->addWidget(Bin_GB, 1);
    Msg_Memo->installEventFilter(new THexKeyFilter(this, Hex_TB));

    Status_Timer = new QTimer(this);
    Status_Timer->setObjectName(QStringLiteral("Status_Timer"));
    Status_Timer->setInterval(1000);
    Poll_Timer = new QTimer(this);
    Poll_Timer->setObjectName(QStringLiteral("Poll_Timer"));
    Poll_Timer->setInterval(20);

    connect(Connect_TB, &QToolButton::clicked, this, [this] {
        // Qt toggles a checkable button before it emits clicked, so isChecked is already the
        // wanted state. ConnectReceiverOk takes the check mark back if it fails.
        if (Connect_TB->isChecked())
            ConnectReceiverOk();
        else
            DisconnectReceiver();
    });
    connect(Disconnect_TB, &QToolButton::clicked, this, [this] { DisconnectReceiver(); });
    connect(Start_TB, &QToolButton::clicked, this, [this] { SetActive(Start_TB->isChecked()); });
    connect(Send_Btn, &QPushButton::clicked, this, [this] { Send_BtnClick(); });
    // Also runs when InitFrame sets the value, so a stored delay above the range is corrected:
    // 90000 is cut to 60000 by the spin box and written back as 60000.
    connect(DelayTime_SpinEdit, &QSpinBox::valueChanged, this, [this](int val) { Settings.IpcDatTime = val; });
    connect(Hex_TB, &QToolButton::clicked, this, [this] {
        NormalizeHexMemo();
        Settings.IpcDatHex = Hex_TB->isChecked();
    });
    connect(Clear_TB, &QToolButton::clicked, this, [this] { ClearMessage(); });
    connect(Bin_TB, &QToolButton::clicked, this, [this] { ArrangeMsgPanels(); });
    connect(Ascii_TB, &QToolButton::clicked, this, [this] {
        InsertAsciiConvHex(Msg_Memo);
        ShowByteCountLabel(Msg_Memo, Len_Label, Hex_TB->isChecked());
    });
    connect(Msg_Memo, &QPlainTextEdit::textChanged, this, [this] {
        NormalizeHexMemo();
        updateLen();
        if (Bin_GB->isVisible())
            UpdateBinMemo();
    });
    connect(Status_Timer, &QTimer::timeout, this, [this] { ShowPending(); });
    connect(Poll_Timer, &QTimer::timeout, this, [this] { Poll(); });
}

// The thread is told to stop first, because its send function holds a pointer to this page.
// g_polling is cleared so that the callback can't reach a destroyed page.
TIpcClient_Frame::~TIpcClient_Frame()
{
    stopThread();
    if (g_polling == this)
        g_polling = nullptr;
    freeServer();
}

// Without a main window the text goes to the general log queue, so the message isn't lost.
void TIpcClient_Frame::log(const QString &Text, TLogLevel Level)
{
    if (MainWindow)
        MainWindow->LogClientMsg(Text, nullptr, Level);
    else
        QueueLog(Text, Level);
}

void TIpcClient_Frame::InitFrame()
{
    InitProcessorBar(Top_Panel);
    Start_TB->setText(QStringLiteral("Start"));
    ClearMessage();
    SendFmt_Frame1->InitFrame();
    // IpcDatText is the opposite of the binary flag, hence the negation here and in the handler.
    // The handler is attached after this, so that on the first run loading the mode does not write
    // to the settings.
    SendFmt_Frame1->SetBinary(!Settings.IpcDatText);
    SendFmt_Frame1->OnChange = [this](TSendFmt_Frame *) {
        Settings.IpcDatText = !SendFmt_Frame1->Bin_RB->isChecked();
        updateLen();
    };
    Msg_Memo->setPlainText(Settings.IpcDatMsg);
    DelayTime_SpinEdit->setValue(Settings.IpcDatTime);
    Bin_TB->setChecked(false);
    ArrangeMsgPanels();
    Bin_Memo->setPlainText(HexToStrText(Msg_Memo->toPlainText()));
    Hex_TB->setChecked(Settings.IpcDatHex);
    // Setting the memo text above already normalised it, but with the old state of Hex_TB.
    // setChecked does not emit clicked, so the restored state has to be applied by hand.
    NormalizeHexMemo();
    updateLen();
    SetAutoLabel(Settings.AutoIpc);
    IpcConnect_Led->SetLedOn(false);
    Connect_TB->setChecked(false);
    ReceivedCount = 0;
    ShowReceivedCount();
    // Both buttons stay disabled until ConnectReceiverOk succeeds.
    Send_Btn->setEnabled(false);
    Start_TB->setEnabled(false);
}

void TIpcClient_Frame::DoneFrame()
{
    // Disconnecting comes first because it ends forwarding and switches the processor off through
    // SetActive(false), which belongs before the processor bar is taken down.
    DisconnectReceiver();
    DoneProcessorBar();
}

// Creates the server, starts it under the configured id and, on success, enables sending and
// polling. Returns true if a server is running afterwards. Each failure path unchecks Connect_TB,
// so the button shows the real state.
bool TIpcClient_Frame::ConnectReceiverOk()
{
    bool ok = false;
    // A second call while connected must not create another server, as that would overwrite the
    // handle of the first.
    if (ReceiverHandle) {
        Connect_TB->setChecked(true);
        return true;
    }
    if (!sIpcCreateServer) {
        log(QStringLiteral("IPC-Receiver: create general error"), lvError);
        Connect_TB->setChecked(false);
        return false;
    }
    void *h = nullptr;
    // A result of 1 or more means failure, and so does a null handle with a good result. The start
    // call below uses the same scale: 0 is success, 1 is failure.
    if (sIpcCreateServer(&h) >= 1 || !h) {
        log(QStringLiteral("IPC-Receiver: create failed"), lvError);
        Connect_TB->setChecked(false);
        return false;
    }
    // Stored before the start so that freeServer can release the handle if starting fails.
    ReceiverHandle = h;
    if (!sIpcStartServer) {
        log(QStringLiteral("IPC-Receiver: start general error 0"), lvError);
        Connect_TB->setChecked(false);
        freeServer();
        ShowReceivedCount();
        return false;
    }
    // The local byte array keeps the UTF-8 text alive for the whole call; a pointer into a
    // temporary would dangle after its statement.
    const QByteArray id = Settings.IpcClientId.toUtf8();
    const int r = sIpcStartServer(ReceiverHandle, id.constData());
    if (r < 1) {
        ReceivedCount = 0;
        ok = true;
        IpcConnect_Led->SetLedOn(true);
        log(QStringLiteral("IPC-Receiver: connected : [ID=") + Settings.IpcClientId + QLatin1Char(']'), lvInfo);
        Send_Btn->setEnabled(true);
        Start_TB->setEnabled(true);
        Connect_TB->setChecked(true);
        Poll_Timer->start();
    } else {
        log(QStringLiteral("IPC-Receiver: start failed"), lvError);
        Connect_TB->setChecked(false);
        freeServer();
    }
    ShowReceivedCount();
    return ok;
}

void TIpcClient_Frame::freeServer()
{
    if (!ReceiverHandle)
        return;
    if (!sIpcFreeServer)
        log(QStringLiteral("IPC-Receiver: free general error"), lvError);
    else if (sIpcFreeServer(ReceiverHandle) != 0)
        log(QStringLiteral("IPC-Receiver: free failed"), lvError);
    // Cleared even if freeing failed, so the same handle is not freed twice and the next connect
    // makes a new one.
    ReceiverHandle = nullptr;
}

// Also works when nothing is connected: the handle part is skipped and the controls return to
// their idle state.
void TIpcClient_Frame::DisconnectReceiver()
{
    ReceivedCount = 0;
    ClearIpcMsgList();
    Connect_TB->setChecked(false);
    // Polling ends before the handle is freed, so that no later tick passes a freed handle to the
    // library.
    Poll_Timer->stop();
    if (ReceiverHandle) {
        if (!sIpcFreeServer)
            log(QStringLiteral("IPC-Receiver: free general error"), lvError);
        else if (sIpcFreeServer(ReceiverHandle) != 0)
            log(QStringLiteral("IPC-Receiver: free failed"), lvError);
        else
            log(QStringLiteral("IPC-Receiver: disconnected"), lvInfo);
    }
    // Must be null before SetActive(false) below, which enables Send_Btn according to this handle.
    ReceiverHandle = nullptr;
    IpcConnect_Led->SetLedOn(false);
    ClearMessage();
    Start_TB->setChecked(false);
    SetActive(false);
    Start_Led->SetLedOn(false);
    stopThread();
    Send_Btn->setEnabled(false);
    Start_TB->setEnabled(false);
    ShowReceivedCount();
}

void TIpcClient_Frame::Poll()
{
    if (!Connect_TB->isChecked() || !ReceiverHandle)
        return;
    if (!sIpcExecOnMsg) {
        log(QStringLiteral("IPC-Receiver: OnMsg general error"), lvError);
        return;
    }
    // The previous page is remembered and put back, so a poll of one page nested inside that of
    // another leaves the outer one with the right target.
    TIpcClient_Frame *before = g_polling;
    g_polling = this;
    const int r = sIpcExecOnMsg(ReceiverHandle, 10, 10, onIpcString, nullptr, nullptr, nullptr, nullptr);
    g_polling = before;
    if (r != 0)
        log(QStringLiteral("IPC-Receiver: OnMsg failed"), lvError);
}

// Called through onIpcString during a poll, thus on the GUI thread. A null or empty string is
// ignored and not counted.
void TIpcClient_Frame::IpcReceiverOnMsg(const char *Msg)
{
    const QString text = QString::fromUtf8(Msg ? Msg : "");
    if (text.isEmpty())
        return;
    ++ReceivedCount;
    if (MainWindow)
        PostMessage(MainWindow->Handle(), ProgramProfile().MsgAction, ProgramProfile().ActIpcReceived, 0);
    // The text is taken as hex with two digits per byte, so "0A1B2C" with its 6 characters is
    // logged as 3 bytes.
    log(QStringLiteral("IPC-Receiver: received ") + QString::number(text.size() / 2) + QStringLiteral(" bytes"),
        lvInfo);
    if (Settings.IpcDatAct) {
        TThreadList<PIpcMsg>::Guard g(IpcMsgQueue);
        // Drops the oldest messages when forwarding falls behind. The trim comes before the
        // append, so the queue holds at most 101: with 101 waiting, one is deleted and the new one
        // brings it back to 101.
        while (g->size() > 100)
            delete g->takeFirst();
        auto *m = new TIpcMsg;
        m->sMsg = text;
        m->MsgTime = QDateTime::currentDateTime();
        g->append(m);
    } else {
        // Only the newest text is kept. The post is handled later, so if one poll delivers several
        // messages, the memo shows the last of them.
        m_lastMsg = text;
        if (MainWindow)
            PostMessage(MainWindow->Handle(), ProgramProfile().MsgAction, ProgramProfile().ActIpcLastMsg, 0);
    }
    ShowReceivedCount();
}

// Only requests the end and lets go of the control object; it does not wait for the thread, which
// could itself be waiting for the GUI thread in Synchronize.
void TIpcClient_Frame::stopThread()
{
    if (SendThread) {
        SendThread->Terminate();
        SendThread.reset();
    }
}

// Runs on the GUI thread by way of Synchronize, so it may use the controls. Both the processed and
// the received text are passed on, and the text/binary choice is read for each message, so a
// change applies from the next one.
void TIpcClient_Frame::sendCurrent(const QString &Text)
{
    const QString processed = ProcessTextThrough(ProcessorFrame, Text);
    if (MainWindow) {
        MainWindow->SendToClient(processed, Text, SendFmt_Frame1->Text_RB->isChecked(), nullptr, nullptr);
        PostMessage(MainWindow->Handle(), ProgramProfile().MsgAction, ProgramProfile().ActIpcForwarded, 0);
    }
}

// Switches forwarding on or off, from the Start button or from DisconnectReceiver. IpcDatAct is
// what makes IpcReceiverOnMsg queue messages instead of keeping the last one.
void TIpcClient_Frame::SetActive(bool Active)
{
    if (Active) {
        Send_Btn->setEnabled(false);
        Settings.IpcDatAct = true;
        Start_Led->SetLedOn(true);
        Start_TB->setText(QStringLiteral("Stop"));
        Start_TB->setChecked(true);
        // The thread gets a copy of the delay when it is made, so a change during forwarding would
        // have no effect on it.
        DelayTime_SpinEdit->setEnabled(false);
        Status_Timer->start();
        // Ends a thread left from an earlier activation; otherwise two would take messages from
        // the same queue.
        stopThread();
        auto *t = new TIpcSendDataThread(true, MainWindow ? MainWindow->Handle() : 0, &IpcMsgQueue, Settings.IpcDatTime,
                                         [this](const QString &text) { sendCurrent(text); });
        // Fetched while the thread is still suspended: once started, it may finish and delete
        // itself at any time.
        SendThread = t->Control();
        if (!t->Start()) {
            log(QStringLiteral("IPC-Receiver: start thread failed"), lvError);
            SendThread.reset();
        }
    } else {
        stopThread();
        Start_TB->setChecked(false);
        Send_Btn->setEnabled(ReceiverHandle != nullptr);
        Settings.IpcDatAct = false;
        Start_Led->SetLedOn(false);
        Start_TB->setText(QStringLiteral("Start"));
        DelayTime_SpinEdit->setEnabled(true);
        ClearIpcMsgList();
        // Shows the emptied queue at once, since the timer that refreshes the count stops on the
        // next line.
        ShowPending();
        Status_Timer->stop();
    }
    SetProcessorActive(Active);
    ShowReceivedCount();
}

void TIpcClient_Frame::ShowReceivedCount()
{
    Msg_Label->SetCaption(QString::number(ReceivedCount));
}

void TIpcClient_Frame::ShowPending()
{
    qsizetype n = 0;
    {
        // The lock covers only the reading of the size, so the worker is not held up while the
        // label is redrawn.
        TThreadList<PIpcMsg>::Guard g(IpcMsgQueue);
        n = g->size();
    }
    Pending_Label->SetCaption(QString::number(n));
}

void TIpcClient_Frame::ShowLastMsg()
{
    Msg_Memo->setPlainText(m_lastMsg);
    NormalizeHexMemo();
}

void TIpcClient_Frame::ClearMessage()
{
    Msg_Memo->clear();
    Bin_Memo->clear();
    updateLen();
}

void TIpcClient_Frame::NormalizeHexMemo()
{
    NormalizeHexMemoText(Msg_Memo, Hex_TB->isChecked());
}

void TIpcClient_Frame::ArrangeMsgPanels()
{
    ShowBinMemoGroup(Bin_GB, Bin_TB->isChecked(), Msg_Memo, Bin_Memo);
}

void TIpcClient_Frame::updateLen()
{
    ShowByteCountLabel(Msg_Memo, Len_Label, SendFmt_Frame1->Binary);
}

void TIpcClient_Frame::Send_BtnClick()
{
    // An empty memo sends nothing. This button is disabled while forwarding is active, so manual
    // and forwarded messages don't mix.
    if (Msg_Memo->toPlainText().isEmpty())
        return;
    SendToPeers(Msg_Memo->toPlainText(), SendFmt_Frame1->Text_RB->isChecked());
}

void TIpcClient_Frame::SetAutoLabel(bool Green)
{
    SetBevelLabelGreen(Auto_Label, Green);
}

// Returns true if the code belongs to this page, false so that the caller can tell it was not
// handled. The codes come from the program profile at run time, so they can't be case labels of a
// switch.
bool TIpcClient_Frame::HandleAction(WPARAM Code, LPARAM Param)
{
    Q_UNUSED(Param);
    const TProgramProfile &p = ProgramProfile();
    if (qint64(Code) == p.ActIpcReceived) {
        IpcData_Led->SetLedOn(true);
        return true;
    }
    if (qint64(Code) == p.ActIpcForwarded) {
        SendData_Led->SetLedOn(true);
        return true;
    }
    if (qint64(Code) == p.ActIpcLastMsg) {
        ShowLastMsg();
        return true;
    }
    return false;
}

void TIpcClient_Frame::UpdateLabels()
{
    SendFmt_Frame1->UpdateLabels();
}

// Registers the factory under pgIpcClient, the page by which CreateClSvrPageFrames looks it up.
// The caller takes over the new frame and frees it with FreeClSvrPageFrames.
ZEL_REGISTER_CLSVR_PAGE(pgIpcClient,
                        [](QWidget *Owner, PClSvrPreProcessor Slot, TClSvrSettings &Settings) -> TClSvrPageFrame * {
                            return new TIpcClient_Frame(Owner, Slot, Settings);
                        });
