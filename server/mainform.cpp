// The server main window: building the form, its create, show and close handlers, the
// first-show timer, the window layout, the toolbar and the edge panels.
#include "server/mainform.h"

#include "controls/BevelLabel.h"
#include "controls/CFrames.h"
#include "controls/LedLabel.h"
#include "controls/ctrltypes.h"
#include "core/cl_appdownloader.h"
#include "core/datadefs.h"
#include "core/gen_listfiles.h"
#include "core/osroutines.h"
#include "core/progprofile.h"
#include "core/regsettings.h"
#include "core/thrdCheckDiskSpace.h"
#include "core/thrdrecording.h"
#include "core/ui/monitors.h"
#include "core/ui/formgeometry.h"
#include "core/ui/frm_about.h"
#include "core/ui/frm_log.h"
#include "core/ui/frm_shared.h"
#include "engine/thrdAutoResp.h"
#include "engine/ui/clserv_app.h"
#include "engine/ui/clserv_layout.h"
#include "engine/ui/clserv_mainrout.h"
#include "server/srvsettings.h"
#include "server/startup.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFile>
#include <QGridLayout>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QScreen>
#include <QSerialPort>
#include <QSplitter>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <cstdio>
#include <openssl/ssl.h>
#include <unistd.h>

using namespace zelserver;

// Empty until main assigns ShowSettingsDialog to it, which happens before RunClSvrMainWindow
// creates the form. Being static, it belongs to the program and not to one window.
std::function<bool(QWidget *, TClSvrSettings &)> TZelServer_MainForm::SettingsDialog;

namespace {

// formLook hands out just a pointer to this array, so it has to have static lifetime; a local
// array would be gone when the look is used.
const char *const kPageCaptions[7] = {"     Single Msg     ", "      Keep Alive      ", "     Sequence       ",
                                      "  Auto-Responder  ",   "     IPC Data    ",      "        FTP Server        ",
                                      "   HTTP Server   "};

// The labels of the server's header are light grey.
constexpr qint32 kLabelFontColor = 0xE0E0E0;

// Edges and log panel in $574431, the fan frame 330 pixels wide, light grey header labels.
TClSvrFormLook formLook()
{
    TClSvrFormLook look;
    // The value in the remark is written blue-green-red, while QColor takes red, green, blue:
    // $574431 has blue 0x57, green 0x44 and red 0x31, hence the reversed order here.
    look.EdgeColor = QColor(0x31, 0x44, 0x57); // $574431
    look.PageCaptions = kPageCaptions;
    look.LogPanelColor = QColor(0x31, 0x44, 0x57);
    look.LogPanelHeight = 67;
    look.FanFrameWidth = 330;
    look.HeaderLabelFontColor = kLabelFontColor;
    look.ActiveLabelFontColor = 0x80FFFF;
    return look;
}

} // namespace

// ---- building the form ------------------------------------------------------------------------

TZelServer_MainForm::TZelServer_MainForm(TClSvrSettings &Settings, QWidget *parent)
    : TZelServer_MainForm(Settings, TServerStartup(), parent)
{}

// The steps build on each other: the session exists before the body runs, buildForm then makes the
// widgets and timers, and FormCreate fills them with settings and status. FormCreate cannot move
// up, since it writes to labels such as Admin_Label without checking for null.
TZelServer_MainForm::TZelServer_MainForm(TClSvrSettings &Settings, const TServerStartup &Startup, QWidget *parent)
    : TClSvrMainForm(parent, std::make_unique<TClSvrServerSession>(Settings)), m_startup(Startup)
{
    // The static_cast holds because the initializer above created the session as exactly this
    // type. m_srv is a typed second pointer to it and does not own it.
    m_srv = static_cast<TClSvrServerSession *>(Session());
    wireSession();
    attachWindow();
    // The window is still hidden here, so Qt delivers the resize event later, before the first
    // show. That matters because resizeEvent uses Fan_CF and the toolbar buttons, which buildForm
    // has yet to make. FormShow centres by the same 930 x 500.
    resize(930, 500);
    buildForm();
    FormCreate();
}

// A window deleted without a completed close is closed here, so that settings are saved and the
// instance lock is released on this path too. After a normal close m_closed is set and just the
// detaching remains.
TZelServer_MainForm::~TZelServer_MainForm()
{
    if (!m_closed)
        FormClose();
    detachWindow();
}

// Builds from the outside in: the frame first, then the toolbar on Top_Panel and the header in
// Main_ColorFrame, and last the timers that act on the finished form.
void TZelServer_MainForm::buildForm()
{
    Log_PanelP = buildFrame(formLook());

    buildToolbar();
    buildHeader();

    // Makes a timer with its interval but does not start it. The form is its parent and frees it.
    auto timer = [this](const char *name, int ms) {
        auto *t = Named(new QTimer(this), name);
        t->setInterval(ms);
        return t;
    };
    buildCommonTimers();
    TestConn_Timer = timer("TestConn_Timer", 1000);
    TpcReconnect_Timer = timer("TpcReconnect_Timer", 10000);
    IpcRackAck_Timer = timer("IpcRackAck_Timer", 5000);
    connect(TestConn_Timer, &QTimer::timeout, this, [this] { TestConn_TimerTimer(); });
    connect(TpcReconnect_Timer, &QTimer::timeout, this, [this] { TpcReconnect_TimerTimer(); });
}

// Creates the buttons and connects their clicks. Positions are left half done: the height is set
// here, the horizontal place comes from ArrangeTopButtons, which runs at each resize and keeps y
// as it finds it.
void TZelServer_MainForm::buildToolbar()
{
    Clients_TB = MakeCanvasButton(Top_Panel, "Clients_TB", QStringLiteral("C"), QStringLiteral("Client Connections"));
    Msg_TB = MakeCanvasButton(Top_Panel, "Msg_TB", QStringLiteral("M"), QStringLiteral("Messages"));
    Reset_TB = MakeCanvasButton(Top_Panel, "Reset_TB", QStringLiteral("R"), QStringLiteral("Reset Server"));
    Log_TB = MakeCanvasButton(Top_Panel, "Log_TB", QStringLiteral("L"), QStringLiteral("Show/Hide Log"));
    Config_TB = MakeCanvasButton(Top_Panel, "Config_TB", QStringLiteral("S"), QStringLiteral("Settings"));
    Help_TB = MakeCanvasButton(Top_Panel, "Help_TB", QStringLiteral("?"), QStringLiteral("Help"));
    About_TB = MakeCanvasButton(Top_Panel, "About_TB", QStringLiteral("i"), QStringLiteral("About"));
    Exit_TB = MakeCanvasButton(Top_Panel, "Exit_TB", QStringLiteral("X"), QStringLiteral("Exit"));
    Min_TB = MakeCanvasButton(Top_Panel, "Min_TB", QStringLiteral("_"), QStringLiteral("Compact View"));
    Action_TB =
        MakeCanvasButton(Top_Panel, "Action_TB", QStringLiteral("A"), QStringLiteral("Show/Hide  Message Handler"));
    // The hidden button still takes part in ArrangeTopButtons. It is the last one placed there, so
    // hiding it leaves no gap between the others.
    Action_TB->hide();
    for (TCanvasPanelEx *b : {Clients_TB, Msg_TB, Reset_TB, Log_TB, Config_TB, Help_TB, About_TB, Exit_TB, Min_TB})
        b->move(b->x(), 3);
    // Settings and About release their button once their action is done.
    for (TCanvasPanelEx *b : {Config_TB, About_TB})
        connect(b, &TMouseControl::OnMouseUp, this,
                [b](QObject *, Qt::MouseButton, Qt::KeyboardModifiers, int, int) { SetTag(b, 0); });
    connect(Clients_TB, &TMouseControl::OnClick, this, [this] { Clients_TBClick(); });
    connect(Msg_TB, &TMouseControl::OnClick, this, [this] {
        if (!StartMsgLibEditor())
            post(ActMsgWindowClosed);
    });
    connect(Reset_TB, &TMouseControl::OnClick, this, [this] { Reset_TBClick(); });
    connect(Log_TB, &TMouseControl::OnClick, this, [this] { Log_TBClick(); });
    // The button's address travels in the posted message to tell which button is meant; Help,
    // About and Config1_TB use the same message. It is posted after OpenSettings has returned.
    connect(Config_TB, &TMouseControl::OnClick, this, [this] {
        OpenSettings();
        post(SrvActButtonIdle, LPARAM(Config_TB));
    });
    connect(Help_TB, &TMouseControl::OnClick, this, [this] {
        LogClientMsg(QStringLiteral("Zel-Server do help"), nullptr, lvInfo);
        post(SrvActButtonIdle, LPARAM(Help_TB));
    });
    connect(About_TB, &TMouseControl::OnClick, this, [this] {
        LogClientMsg(QStringLiteral("Zel-Server do about"), nullptr, lvInfo);
        TAbout_Form about(this);
        // exec runs its own event loop and returns when the dialog is closed, so the idle message
        // below is not posted while the dialog is open.
        about.exec();
        post(SrvActButtonIdle, LPARAM(About_TB));
    });
    // Goes through the window's close event, the same way as the close button of the title bar, so
    // the orderly shutdown is not bypassed.
    connect(Exit_TB, &TMouseControl::OnClick, this, [this] { close(); });
    connect(Min_TB, &TMouseControl::OnClick, this, [this] {
        SetMiniView(true);
        if (!HeaderMinimized)
            SetHeaderMinimized(true);
    });
    // Switches to the compact view and leaves the header as it was. A minimized header is opened
    // first and minimized again afterwards, so SetMiniView runs with the full header; with a
    // header already open just SetMiniView(true) is called.
    connect(Top_Panel, &TMouseControl::OnDblClick, this, [this] {
        const bool wasMin = HeaderMinimized;
        if (wasMin)
            SetHeaderMinimized(false);
        SetMiniView(true);
        if (wasMin)
            SetHeaderMinimized(true);
    });
}

// Works in three stages: create the labels and indicators, arrange them with setHeaderRows, then
// connect the clicks. A new label needs both the creation and an entry in one of the two rows.
void TZelServer_MainForm::buildHeader()
{
    buildHeaderRow(formLook());

    // The status labels inside the header frame: port, listening address, bind address,
    // active clients and start time; below them the byte counts and the indicators.
    IpPort_Label = headerLabel("IpPort_Label");
    LocalIpAddr_Label = headerLabel("LocalIpAddr_Label");
    Bind_Led = MakeLed(Main_ColorFrame, "Bind_Led", lcdGreen, 0);
    BindAddr_Label = headerLabel("BindAddr_Label");
    Conn_Label = headerLabel("Conn_Label", QStringLiteral("0"));
    StartTime_Label = headerLabel("StartTime_Label");
    Data_Label = headerLabel("Data_Label", QStringLiteral("Data [bytes]"));
    RcvdData_Label = headerLabel("RcvdData_Label", QStringLiteral("0"));
    SendData_Label = headerLabel("SendData_Label", QStringLiteral("0"));
    Ayt_Label = headerLabel("Ayt_Label", QStringLiteral("AYT"));
    AytData_Led = MakeLed(Main_ColorFrame, "AytData_Led", lcdYellow, 100);
    Seq_Label = headerLabel("Seq_Label", QStringLiteral("Seq"));
    ListData_Led = MakeLed(Main_ColorFrame, "ListData_Led", lcdYellow, 100);
    Auto_Label = headerLabel("Auto_Label", QStringLiteral("Auto"));
    AutoRespData_Led = MakeLed(Main_ColorFrame, "AutoRespData_Led", lcdYellow, 100);
    RecIn_Led = MakeLed(Main_ColorFrame, "RecIn_Led", lcdOrange, 0);
    Admin_Label = headerLabel("Admin_Label", QStringLiteral("ROOT"));
    MCast_Label = headerLabel("MCast_Label", QStringLiteral("MCast"));
    const QString address = QStringLiteral("255.255.255.255");
    const QString count = QStringLiteral("9.999.999.999");
    // The texts in these rows are long samples, not the captions: Conn_Label starts with "0" but
    // is listed with "99999", and Data_Label shows "Data [bytes]" but is listed with the longer
    // "DataRate [bit/s]". The indicators have no text and give the number 14 instead. When a label
    // may show something longer, its sample here should grow too.
    setHeaderRows({{IpPort_Label, QStringLiteral("ttyUSB00")},
                   {LocalIpAddr_Label, address},
                   {Bind_Led, {}, 14, 0, 6},
                   {BindAddr_Label, address, 0, 0, 6},
                   {Conn_Label, QStringLiteral("99999")},
                   {StartTime_Label, QStringLiteral("00.00.0000 00:00:00"), 0, 1}},
                  {{Data_Label, QStringLiteral("DataRate [bit/s]")},
                   {RcvdData_Label, count, 0, 1},
                   {SendData_Label, count, 0, 1},
                   {Ayt_Label, QStringLiteral("AYT"), 0, 0, 2},
                   {AytData_Led, {}, 14, 0, 1},
                   {Seq_Label, QStringLiteral("Seq"), 0, 0, 3},
                   {ListData_Led, {}, 14, 0, 1},
                   {Auto_Label, QStringLiteral("Auto"), 0, 0, 3},
                   {AutoRespData_Led, {}, 14, 0, 1},
                   {RecIn_Led, {}, 14, 0, 3},
                   {Admin_Label, QStringLiteral("ROOT"), 0, 0, 2},
                   {MCast_Label, QStringLiteral("MCast"), 0, 0, 2}});

    connect(Connect_TB, &TMouseControl::OnClick, this, [this] { Connect_TBClick(); });
    connectHeaderControls();
    connect(Config1_TB, &TMouseControl::OnClick, this, [this] {
        OpenSettings();
        post(SrvActButtonIdle, LPARAM(Config1_TB));
    });
    connect(Config1_TB, &TMouseControl::OnMouseUp, this,
            [this](QObject *, Qt::MouseButton, Qt::KeyboardModifiers, int, int) { SetTag(Config1_TB, 0); });
    // The server leaves the compact view on the header panel too.
    connect(IpMain_Panel, &TMouseControl::OnDblClick, this, [this] {
        // In the normal view a double click on this panel does nothing; this handler leaves the
        // compact view but never enters it.
        if (MiniViewActive)
            SetMiniView(false);
    });
    connect(SeqMin_Label, &TMouseControl::OnClick, this, [this] { ToggleSeq(); });
    // Sets the running total back to zero; the label's text is not touched here.
    connect(SendData_Label, &TMouseControl::OnDblClick, this, [this] { SentTotal = 0; });
}

// ---- create, show, close ----------------------------------------------------------------------

void TZelServer_MainForm::FormCreate()
{
    // The effective user id decides, so a program started by an ordinary user but running with
    // root rights counts as root.
    RootFlag = ::geteuid() == 0;
    Admin_Label->SetCaption(QStringLiteral("ROOT"));
    // Has to exist before LoadSettings below, which applies the stored serial settings to this
    // object.
    Serial = Named(new QSerialPort(this), "Serial");
    initFrameParts();

    // The instance lock, held from here to the close handler.
    takeInstanceLock(InstanceIpc_Server, ServerLockId(GetInstanceNo()));

    SetTag(ConnectIpc_TB, 0);
    IPC_Led->SetLedOn(false);
    // With instance number 2 the title reads "[2] Zel-Server", which keeps several servers on one
    // desktop apart.
    const QString caption = QLatin1Char('[') + QString::number(GetInstanceNo()) + QStringLiteral("] Zel-Server");
    setWindowTitle(caption);
    QGuiApplication::setApplicationDisplayName(caption);

    // Settings come before the log form, the status display and the message list, so those steps
    // run with the stored values. The ini file name they depend on was set by main from the
    // instance number.
    LoadSettings();
    ReadClSvrSettings();
    SetupLogForm();

    ResetStatusDisplay();
    ReadMsgListXml(MsgListFileName);
    for (TBevelLabel *l : {Ayt_Label, Seq_Label, Auto_Label})
        SetBevelLabelGreen(l, false);
    MiniViewActive = false;

    showHeaderCaption(caption, QStringLiteral("Zel_Server_") + QString::number(GetInstanceNo()));

    connect(Serial, &QSerialPort::readyRead, this, [this] { OnSerialRxData(); });
    readProcLists();
    TlsAvailable = false;
    finishFormCreate();
}

// Qt sends a show event each time the window is shown again after being hidden. m_shown lets the
// start-up work in FormShow run at the first one and not again.
void TZelServer_MainForm::showEvent(QShowEvent *e)
{
    QWidget::showEvent(e);
    if (!m_shown) {
        m_shown = true;
        FormShow();
    }
}

// Start-up work that needs a visible window: geometry, log and client windows, pages, view and
// TLS. Connecting is left to Show_TimerTimer, which runs from the event loop after this.
void TZelServer_MainForm::FormShow()
{
    LogClientMsg(QStringLiteral("start application : ") + m_startup.CmdLine, nullptr, lvInfo);

    // Geometry: the stored one, else 600 x 500 placed as the design size would be centred.
    qint32 top = 0, left = 0, width = 0, height = 0;
    // closeFramesAndSave builds the same key when it stores the geometry. Change both together, or
    // the stored geometry is no longer found.
    const QString key = QStringLiteral("tcpserver_main_") + QString::number(GetInstanceNo());
    QScreen *s = screen() ? screen() : QGuiApplication::primaryScreen();
    const QRect wa = s ? s->availableGeometry() : QRect(0, 0, 1024, 768);
    // A stored entry with a zero or negative size is treated like a missing one, so the window
    // cannot come up without an area.
    if (LoadFormGeometry(key, top, left, width, height) && width > 0 && height > 0) {
        setGeometry(left, top, width, height);
    } else {
        // On an available area of 1920 x 1080 this gives x = 960 - 465 = 495 and y = 540 - 250 =
        // 290. The narrower 600 pixel window then starts where the left edge of the 930 pixel
        // design would be, so it sits left of the middle.
        move(wa.width() / 2 - 930 / 2, wa.height() / 2 - 500 / 2);
        resize(600, 500);
    }

    ShowClientsWindow(Settings().ShowClients);
    showLogFormAtStart();
    Msg_PageControl->setFocus();
    // The timeout is delivered by the event loop, not from this call, so the server is not
    // connected in the middle of the show event.
    Show_Timer->start();
    ShowServerName();

    createFrames();
    SetProtocol(Settings().IpProtocol);

    if (m_startup.MiniView) {
        SetMiniView(true);
        SetHeaderMinimized(true);
    } else {
        HeaderMinimized = false;
        SetHeaderMinimized(false);
    }
    startLogForm();
    showFrameAutoLabels();
    showPagesAtStart();

    // Without working TLS the HTTPS setting is switched off, so that later code does not rely on
    // it.
    if (!initTls())
        Settings().Https = false;
}

void TZelServer_MainForm::Show_TimerTimer()
{
    // A QTimer repeats by default; stopping it first makes this a one-time step.
    Show_Timer->stop();
    // Either the stored setting or the start option is enough to connect. The pages below are told
    // about the start option alone, not about the stored setting.
    if (Settings().ServerAutoStart || m_startup.AutoStart)
        DoConnect();
    startPagesAfterShow(m_startup.AutoStart);
    UpdateStatus();
    Status_Timer->start(1000);
    SetTestTimer(true);
    // The start option overrides the stored IPC settings. This must come before
    // startServicesAfterShow, so that the services start with the changed values.
    if (m_startup.IpcOption) {
        Settings().IpcAct = true;
        Settings().IpcAutoConn = true;
    }
    startServicesAfterShow();
}

void TZelServer_MainForm::FormClose()
{
    // The destructor's path: whatever of the close is left, without waiting for peers (freeing
    // the server ends its threads).
    if (m_closed)
        return;
    // If the close has already begun, BeginClose is not repeated and just the second half runs.
    // Its return value is ignored here, because this path does not wait.
    if (!m_closing) {
        m_closing = true;
        BeginClose();
    }
    FinishClose();
}

// First half of the close: stops ongoing activity, saves and starts the disconnect. True means the
// session still has an action pending, so the caller can wait before FinishClose. After an
// exception the result stays false, and the close is not held up by a wait for something that may
// never come.
bool TZelServer_MainForm::BeginClose()
{
    if (Log_Form)
        Log_Form->WriteLog(QStringLiteral("Zel-Server do close"), lvInfo);
    // For the benchmark: how late the status timer came at worst.
    if (qEnvironmentVariableIsSet("ZELSERVER_STATUS_GAP"))
        std::fprintf(stderr, "status timer largest gap: %lld ms\n", static_cast<long long>(StatusGapMax));
    ShowWaitForm(1, this);
    bool waits = false;
    try {
        // Stopped before anything is taken down, so that neither a connection test nor a reconnect
        // starts during the close.
        TpcReconnect_Timer->stop();
        TestConn_Timer->stop();
        SetRecording(false, 0);
        if (RecordingRunOpen())
            StopRecording();
        SetDataRateThread(false);
        // A page may have no frame, so the pointer is checked before use.
        if (auto *f = m_frames[pgSingleMsg])
            f->SetFileSending(false);
        // Taken while the pages still exist and before closeFramesAndSave writes the settings; set
        // later, the current tab would be missing from the file.
        Settings().IniTab = Msg_PageControl->currentIndex();
        // Settings and lists are written before the wait for the peers' end.
        closeFramesAndSave();
        DoDisconnect();
        waits = m_srv->PendingAction() != actNone;
    } catch (const std::exception &ex) {
        QueueLog(QStringLiteral("close general error: ") + QString::fromLocal8Bit(ex.what()), lvError);
    }
    return waits;
}

// Winds the pages down before writing: automatic responses are stopped first, then the frames are
// finished, and the files follow. The log and the window geometry come last.
void TZelServer_MainForm::closeFramesAndSave()
{
    if (m_clientsWindow && m_clientsWindow->Window()->isVisible())
        m_clientsWindow->Window()->close();
    SetAutoRespRunning(false);
    doneFrames({pgAutoResp, pgList, pgSingleMsg, pgAyt, pgFtp, pgHttp, pgIpcClient, pgTftp});

    SaveSettings();
    WriteClSvrSettings();
    saveAutoUpdate();
    WriteMsgListXml(MsgListFileName);
    // The sequence and automatic-response lists are read by their pages (or, for the
    // automatic responses, by the window without that page); a list nobody read is never
    // written over its file.
    writePageLists();
    closeLogAndSaveGeometry(QStringLiteral("tcpserver_main_") + QString::number(GetInstanceNo()));
}

// Second half of the close, which frees what BeginClose left running. The server goes first, then
// frames and the client window, and the lists they may refer to last. If one step throws, the rest
// of the try block is skipped, but the lines after it still run.
void TZelServer_MainForm::FinishClose()
{
    if (m_closed)
        return;
    // Set before the work and not after it, so that a nested call or the destructor does not free
    // things a second time, even when a step below throws.
    m_closed = true;
    try {
        closeSerial();
        IpcRackAck_Timer->stop();
        TpcReconnect_Timer->stop();
        MainIpc_Client.Disconnect();
        // The log window drains once more before its timer stops.
        drainLogForm();
        SendBuffer.clear();
        stopCommonTimers();
        FreeServer();

        freeFramesAndLists();
        // The pointer may be null when no client window could be made; delete accepts that.
        // Clearing it afterwards keeps later null checks valid.
        delete m_clientsWindow;
        m_clientsWindow = nullptr;
        ClearMsgList();
        ClearAutoList();
        ClearClientList();
    } catch (const std::exception &ex) {
        QueueLog(QStringLiteral("close general error: ") + QString::fromLocal8Bit(ex.what()), lvError);
    }
    // The log window writes the lines still queued when it goes; the program main frees it,
    // so a docked one leaves the log panel before the window goes.
    undockLogForm();
    // Gives back the instance lock taken in FormCreate. It stands outside the try block so that a
    // failed step above cannot keep the instance number occupied, and after FreeServer, so that a
    // new process with this number does not start while this server is being freed.
    InstanceIpc_Server.StopServer();
    freeSendTimers();
    // Counterpart of ShowWaitForm in BeginClose, also reached after an exception, so the wait
    // window does not stay behind.
    CloseWaitForm();
}

// ---- frames ---------------------------------------------------------------------------------

void TZelServer_MainForm::createFrames()
{
    // Yields null for an index the list does not have, so a short list is no error: with three
    // entries, slot(3) for the HTTP page is null while slots 0 to 2 are used. The list order is
    // not the page order, as IPC has index 2 and HTTP index 3.
    auto slot = [](int i) { return i < ClSvrProcList.size() ? ClSvrProcList.at(i) : nullptr; };
    createPageFrames({{pgSingleMsg, slot(0)},
                      {pgAyt, slot(1)},
                      {pgAutoResp, nullptr},
                      {pgList, nullptr},
                      {pgFtp, nullptr},
                      {pgHttp, slot(3)},
                      {pgTftp, nullptr},
                      {pgIpcClient, slot(2)}});
}

void TZelServer_MainForm::showPage(QWidget *Sheet, bool Show)
{
    // indexOf gives -1 for a widget that is not a page of this control. Hiding keeps the page in
    // place, so the indexes of the other tabs, and with them the saved IniTab, do not shift.
    const int i = Msg_PageControl->indexOf(Sheet);
    if (i >= 0)
        Msg_PageControl->setTabVisible(i, Show);
}

// ---- layout -----------------------------------------------------------------------------------

void TZelServer_MainForm::ArrangeTopButtons()
{
    // Three buttons run from the left edge to the right, the others from the right edge to the
    // left, each placed from its neighbour's position and width. With a 600 pixel panel and 24
    // pixel buttons, Exit is at 600 - 24 - 4 = 572, Min at 547 and About at 522. The order of the
    // loop's list is therefore the order on screen, read from the right.
    Clients_TB->move(4, Clients_TB->y());
    Msg_TB->move(Clients_TB->x() + Clients_TB->width() + 1, Msg_TB->y());
    Reset_TB->move(Msg_TB->x() + Msg_TB->width() + 1, Reset_TB->y());
    Exit_TB->move(Top_Panel->width() - Exit_TB->width() - 4, Exit_TB->y());
    TCanvasPanelEx *prev = Exit_TB;
    for (TCanvasPanelEx *b : {Min_TB, About_TB, Help_TB, Config_TB, Log_TB, Action_TB}) {
        b->move(prev->x() - b->width() - 1, b->y());
        prev = b;
    }
}

void TZelServer_MainForm::resizeEvent(QResizeEvent *e)
{
    QWidget::resizeEvent(e);
    // Fills the space right of the main frame, with 4 pixels between them and 6 at the window
    // edge. If the frame ends at 504 in a 930 pixel window, x is 508 and the width 416, which ends
    // at 924. A window too narrow for that gives width 0 instead of a negative one.
    Fan_CF->setGeometry(Main_ColorFrame->x() + Main_ColorFrame->width() + 4, Fan_CF->y(),
                        std::max(0, width() - (Main_ColorFrame->x() + Main_ColorFrame->width()) - 10),
                        Fan_CF->height());
    ArrangeTopButtons();
}

void TZelServer_MainForm::ArrangeLogPanel()
{
    arrangeLogSplitter();
}

void TZelServer_MainForm::Log_TBClick()
{
    LogClientMsg(QStringLiteral("Zel-Server do log"), nullptr, lvInfo);
    // A log that is open as its own window is restored and brought to the front, not hidden, since
    // it may be covered or minimized. A docked log is no window of its own and is toggled below.
    if (GetTag(Log_TB) == 1 && Log_Form && Log_Form->isVisible() && Log_Form->isWindow()) {
        Log_Form->showNormal();
        Log_Form->raise();
        return;
    }
    const bool on = GetTag(Log_TB) != 1;
    ShowLogWindow(on);
    ArrangeLogPanel();
}

void TZelServer_MainForm::ShowClientsWindow(bool Show)
{
    // Made at the first call, shown or not: its check runs for the whole run.
    if (!m_clientsWindow)
        if (const TClSvrClientsFactory f = FindClSvrClientsWindow()) {
            m_clientsWindow = f(this);
            if (m_clientsWindow) {
                // Keeps the toolbar button in step when the window is closed by other means than
                // the button.
                m_clientsWindow->OnClosed = [this] {
                    SetTag(Clients_TB, 0);
                    CanvasBtnSetOff(Clients_TB);
                };
                // These callbacks read the settings at each call, so a changed limit takes effect
                // without setting them again.
                m_clientsWindow->ActClientTimeOutSetting = [this] { return Settings().ActClientTimeOut; };
                m_clientsWindow->MaxInactClientsSetting = [this] { return Settings().MaxInactClients; };
                m_clientsWindow->PeerConnected = [this](PClientListEntry c) {
                    return m_srv && m_srv->PeerConnected(c);
                };
            }
        }
    if (Show) {
        if (m_clientsWindow)
            m_clientsWindow->ShowClients();
        // The button is marked on even if there is no client window. The next click then finds tag
        // 1 but nothing visible, skips the raise in Clients_TBClick and switches the button off
        // again.
        SetTag(Clients_TB, 1);
        CanvasBtnSetOn(Clients_TB);
    } else {
        if (m_clientsWindow)
            m_clientsWindow->Window()->close();
        SetTag(Clients_TB, 0);
        CanvasBtnSetOff(Clients_TB);
    }
}

void TZelServer_MainForm::Clients_TBClick()
{
    LogClientMsg(QStringLiteral("Zel-Server do open clients"), nullptr, lvInfo);
    // As with the log, a visible window is brought forward and not closed by a second click. If
    // the tag is 1 but the window is not visible, the click falls through and turns the button
    // off.
    if (GetTag(Clients_TB) == 1 && m_clientsWindow && m_clientsWindow->Window()->isVisible()) {
        m_clientsWindow->Window()->showNormal();
        m_clientsWindow->Window()->raise();
        return;
    }
    ShowClientsWindow(GetTag(Clients_TB) != 1);
}

// ---- settings ---------------------------------------------------------------------------------

void TZelServer_MainForm::LoadSettings()
{
    ReadServerSettings();
    // Reading comes first, as this copies the values just read to the serial port object.
    ApplySerialSettings(SerialSettings, Serial);
}

void TZelServer_MainForm::SaveSettings()
{
    // Covers the server's own settings; closeFramesAndSave writes the shared ones separately with
    // WriteClSvrSettings.
    WriteServerSettings();
}
