// The client main window: building the form, its create, show and close handlers, the
// deferred first-show work, the window layout, the toolbar and the log-window coupling.
#include "client/mainform.h"

#include "client/clsettings.h"
#include "client/fr_httpclient.h"
#include "client/frm_seturl.h"
#include "client/startup.h"
#include "controls/BevelLabel.h"
#include "controls/CFrames.h"
#include "controls/CanvasPanelEx.h"
#include "controls/LedLabel.h"
#include "controls/ctrltypes.h"
#include "core/cl_appdownloader.h"
#include "core/datadefs.h"
#include "core/gen_listfiles.h"
#include "core/osroutines.h"
#include "core/progprofile.h"
#include "core/regsettings.h"
#include "core/sharedrout.h"
#include "core/thrdCheckDiskSpace.h"
#include "core/thrdDatarate.h"
#include "core/thrdrecording.h"
#include "core/ui/formgeometry.h"
#include "core/ui/frm_about.h"
#include "core/ui/frm_log.h"
#include "core/ui/frm_shared.h"
#include "core/ui/monitors.h"
#include "engine/ipcsender.h"
#include "engine/thrdAutoResp.h"
#include "engine/ui/clserv_app.h"
#include "engine/ui/clserv_layout.h"
#include "engine/ui/clserv_mainrout.h"

#include <QCursor>

#include <QApplication>
#include <QCloseEvent>
#include <QGridLayout>
#include <QGuiApplication>
#include <QScreen>
#include <QSplitter>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <openssl/ssl.h>
#include <unistd.h>

using namespace zelclient;

// One hook for the whole program, empty until someone assigns it; calling an empty std::function
// throws.
std::function<bool(QWidget *)> TZelServer_MainForm::SettingsDialog;

namespace {

// The blanks belong to the captions and widen them. The array has static storage, so pointers to
// it stay valid after formLook returns.
const char *const kPageCaptions[7] = {"     Single Msg     ",
                                      "      Keep Alive      ",
                                      "     Sequence       ",
                                      "  Auto-Responder  ",
                                      "     IPC Data    ",
                                      "        FTP        ",
                                      "   HTTP   "};

// Black edges, no fan frame, light grey header labels, active labels near white.
TClSvrFormLook formLook()
{
    TClSvrFormLook look;
    look.EdgeColor = Qt::black;
    look.PageCaptions = kPageCaptions;
    look.FanFrameWidth = 0;
    look.ActiveLabelFontColor = 0xF0FBFF;
    look.HeaderLabelFontColor = 0xE0E0E0;
    return look;
}

// Instance 2 gives "tcpClient_main_2". FormShow loads the window position under this key and
// closeFramesAndSave stores it, so both must keep using the same function.
QString geometryKey()
{
    return QStringLiteral("tcpClient_main_") + QString::number(GetInstanceNo());
}

} // namespace

// ---- building the form ------------------------------------------------------------------------

TZelServer_MainForm::TZelServer_MainForm(TClSvrSettings &Settings, QWidget *parent)
    : TZelServer_MainForm(Settings, TClSvrStartup(), parent)
{}

// The session is made here and handed to the base class before any control exists. buildForm must
// run before FormCreate, which already writes to the labels and lights.
TZelServer_MainForm::TZelServer_MainForm(TClSvrSettings &Settings, const TClSvrStartup &Startup, QWidget *parent)
    : TClSvrMainForm(parent, std::make_unique<TClSvrClientSession>(Settings)), m_startup(Startup)
{
    // The cast needs no check, because the initialiser list above created the session as exactly
    // this type.
    m_cl = static_cast<TClSvrClientSession *>(Session());
    wireSession();
    attachWindow();
    resize(600, 500);
    buildForm();
    FormCreate();
}

// m_closed is set by FinishClose, so a window that was closed in the normal way skips the close
// here. detachWindow is the counterpart of attachWindow in the constructor and comes after the
// close steps.
TZelServer_MainForm::~TZelServer_MainForm()
{
    if (!m_closed)
        FormClose();
    detachWindow();
}

void TZelServer_MainForm::buildForm()
{
    // The frame comes first because the toolbar buttons are children of Top_Panel and the header
    // fields children of Main_ColorFrame.
    buildFrame(formLook());

    buildToolbar();
    buildHeader();

    buildCommonTimers();
    // Only prepared here with a period of one second, not started; BeginClose stops it.
    Reconnect_Timer = Named(new QTimer(this), "Reconnect_Timer");
    Reconnect_Timer->setInterval(1000);
    connect(Reconnect_Timer, &QTimer::timeout, this, [this] { Reconnect_TimerTimer(); });
}

void TZelServer_MainForm::buildToolbar()
{
    Msg_TB = MakeCanvasButton(Top_Panel, "Msg_TB", QStringLiteral("M"), QStringLiteral("Messages"));
    Reset_TB = MakeCanvasButton(Top_Panel, "Reset_TB", QStringLiteral("R"), QStringLiteral("Reset"));
    Log_TB = MakeCanvasButton(Top_Panel, "Log_TB", QStringLiteral("L"), QStringLiteral("Show/Hide Log"));
    Config_TB = MakeCanvasButton(Top_Panel, "Config_TB", QStringLiteral("S"), QStringLiteral("Settings"));
    Help_TB = MakeCanvasButton(Top_Panel, "Help_TB", QStringLiteral("?"), QStringLiteral("Help"));
    About_TB = MakeCanvasButton(Top_Panel, "About_TB", QStringLiteral("i"), QStringLiteral("About"));
    Exit_TB = MakeCanvasButton(Top_Panel, "Exit_TB", QStringLiteral("X"), QStringLiteral("Exit"));
    Min_TB = MakeCanvasButton(Top_Panel, "Min_TB", QStringLiteral("_"), QStringLiteral("Minimize"));
    // Only the height is settled here. The horizontal places come from ArrangeTopButtons, which
    // runs at each resize and keeps y.
    for (TCanvasPanelEx *b : {Msg_TB, Reset_TB, Log_TB, Config_TB, Help_TB, About_TB, Exit_TB, Min_TB})
        b->move(b->x(), 3);
    connect(Msg_TB, &TMouseControl::OnClick, this, [this] {
        LogClientMsg(QStringLiteral("Zel-Client do open messages"), nullptr, lvInfo);
        // If the editor does not start, no window will close later, so the message that reports
        // its closing is posted from here.
        if (!StartMsgLibEditor())
            post(ActMsgWindowClosed);
    });
    connect(Reset_TB, &TMouseControl::OnClick, this, [this] { Reset_TBClick(); });
    connect(Log_TB, &TMouseControl::OnClick, this, [this] { Log_TBClick(); });
    connect(Config_TB, &TMouseControl::OnClick, this, [this] {
        OpenSettings();
        // Posted after OpenSettings returns; the button itself travels as the message parameter,
        // since Config1_TB in the header opens the same window and sends its own address.
        post(ClActButtonIdle, LPARAM(Config_TB));
    });
    connect(Help_TB, &TMouseControl::OnClick, this,
            [this] { LogClientMsg(QStringLiteral("Zel-Client do help"), nullptr, lvInfo); });
    connect(About_TB, &TMouseControl::OnClick, this, [this] {
        LogClientMsg(QStringLiteral("Zel-Client do about"), nullptr, lvInfo);
        TAbout_Form about(this);
        about.exec();
        post(ClActButtonIdle, LPARAM(About_TB));
    });
    connect(Exit_TB, &TMouseControl::OnClick, this, [this] { close(); });
    connect(Min_TB, &TMouseControl::OnClick, this, [this] { showMinimized(); });
    // The title bar moves the window (a press there makes no click): a press and release at
    // one place on the screen is the click that leaves the compact view.
    connect(Top_Panel, &TMouseControl::OnMouseDown, this, [this](QObject *, Qt::MouseButton b) {
        if (b == Qt::LeftButton)
            m_titlePress = QCursor::pos();
    });
    // A drag changes the cursor position: a press at 100,50 with the release at 140,50 is ignored,
    // while a release at 100,50 leaves the compact view. The test uses screen coordinates because
    // the window moves along with the cursor, so window coordinates would look unchanged.
    connect(Top_Panel, &TMouseControl::OnMouseUp, this, [this](QObject *, Qt::MouseButton b) {
        if (b == Qt::LeftButton && QCursor::pos() == m_titlePress && MiniViewActive)
            SetMiniView(false);
    });
    connect(Top_Panel, &TMouseControl::OnDblClick, this, [] { SetMiniView(true); });
}

void TZelServer_MainForm::buildHeader()
{
    buildHeaderRow(formLook());
    IpBkgnd_Panel = Named(new TCanvasPanelEx(Main_ColorFrame), "IpBkgnd_Panel");
    IpBkgnd_Panel->hide();

    // The header frame: the server's address and port, the bind address and port, the start
    // time; below them the byte counts and the indicators.
    IpAddr_Label = headerLabel("IpAddr_Label");
    IpPort_Label = headerLabel("IpPort_Label");
    Bind_Led = MakeLed(Main_ColorFrame, "Bind_Led", lcdGreen, 0);
    BindAddr_Label = headerLabel("BindAddr_Label");
    BindPort_Label = headerLabel("BindPort_Label");
    LocalIpAddr_Label = headerLabel("LocalIpAddr_Label");
    LocalIpPort_Label = headerLabel("LocalIpPort_Label");
    Reconn_Led = MakeLed(Main_ColorFrame, "Reconn_Led", lcdGreen, 0);
    StartTime_Label = headerLabel("StartTime_Label");
    Data_Label = headerLabel("Data_Label", QStringLiteral("Data [bytes]"));
    RcvdData_Label = headerLabel("RcvdData_Label", QStringLiteral("0"));
    SendData_Label = headerLabel("SendData_Label", QStringLiteral("0"));
    Ayt_Label = headerLabel("Ayt_Label", QStringLiteral("KA"));
    AytData_Led = MakeLed(Main_ColorFrame, "AytData_Led", lcdYellow, 100);
    Seq_Label = headerLabel("Seq_Label", QStringLiteral("Seq"));
    ListData_Led = MakeLed(Main_ColorFrame, "ListData_Led", lcdYellow, 100);
    Auto_Label = headerLabel("Auto_Label", QStringLiteral("Resp"));
    AutoRespData_Led = MakeLed(Main_ColorFrame, "AutoRespData_Led", lcdYellow, 100);
    RecIn_Led = MakeLed(Main_ColorFrame, "RecIn_Led", lcdOrange, 0);
    Admin_Label = headerLabel("Admin_Label", QStringLiteral("Admin"));
    MCast_Label = headerLabel("MCast_Label", QStringLiteral("MCast"));
    // The local address and port have no room of their own (width 0, not shown).
    for (TBevelLabel *l : {LocalIpAddr_Label, LocalIpPort_Label})
        l->setGeometry(0, 0, 0, 0);
    // Long sample texts for the fields, for example 15 characters for an IPv4 address and ten
    // digits with separators for a byte count. setHeaderRows gets them in place of the live
    // captions, which start out as short as "0".
    const QString address = QStringLiteral("255.255.255.255");
    const QString port = QStringLiteral("65535");
    const QString count = QStringLiteral("9.999.999.999");
    // Each entry pairs a control with its sample text, and the lights have an empty one.
    // Data_Label starts as "Data [bytes]" but is given the longer "DataRate [bit/s]". A control
    // added to the header needs an entry here too.
    setHeaderRows({{IpAddr_Label, address},
                   {IpPort_Label, port},
                   {Bind_Led, {}, 14, 0, 6},
                   {BindAddr_Label, address, 0, 0, 6},
                   {BindPort_Label, port},
                   {Reconn_Led, {}, 14, 0, 6},
                   {StartTime_Label, QStringLiteral("00.00.0000 00:00:00"), 0, 1, 6}},
                  {{Data_Label, QStringLiteral("DataRate [bit/s]")},
                   {RcvdData_Label, count, 0, 1},
                   {SendData_Label, count, 0, 1},
                   {Ayt_Label, QStringLiteral("KA"), 0, 0, 4},
                   {AytData_Led, {}, 14, 0, 1},
                   {Seq_Label, QStringLiteral("Seq"), 0, 0, 3},
                   {ListData_Led, {}, 14, 0, 1},
                   {Auto_Label, QStringLiteral("Resp"), 0, 0, 3},
                   {AutoRespData_Led, {}, 14, 0, 1},
                   {RecIn_Led, {}, 14, 0, 3},
                   {Admin_Label, QStringLiteral("Admin"), 0, 0, 3},
                   {MCast_Label, QStringLiteral("MCast")}});

    connect(Connect_TB, &TMouseControl::OnClick, this, [this] { ToggleConnection(); });
    connectHeaderControls();
    connect(Config1_TB, &TMouseControl::OnClick, this, [this] {
        OpenSettings();
        post(ClActButtonIdle, LPARAM(Config1_TB));
    });
    connect(SeqMin_Label, &TMouseControl::OnDblClick, this, [this] { ToggleSeq(); });
    // Clicking the sent count restarts its total from zero; the received total is left alone.
    connect(SendData_Label, &TMouseControl::OnClick, this, [this] { SentTotal = 0; });
}

// ---- create, show, close ----------------------------------------------------------------------

void TZelServer_MainForm::FormCreate()
{
    initFrameParts();

    // The instance lock, held from here to the close handler.
    takeInstanceLock(SimpleIPCServer1, ClientLockId(GetInstanceNo()));

    // Instance 2 gets "[2] Zel Client", which tells windows of several instances apart.
    const QString caption = QLatin1Char('[') + QString::number(GetInstanceNo()) + QStringLiteral("] Zel Client");
    setWindowTitle(caption);
    // Qt appends the application display name to window titles on some platforms, and falls back
    // to the application name if none was set. An explicitly empty one keeps the title as it is.
    QGuiApplication::setApplicationDisplayName(QString());
    // Replaces the general name set in main by the one with the instance number.
    QCoreApplication::setApplicationName(caption);

    // Both groups of settings are read before the log form and the display are set up.
    // closeFramesAndSave writes the same two back.
    LoadSettings();
    ReadClSvrSettings();
    SetupLogForm();

    // The one client-list entry standing for the connection's peer.
    auto *peer = new TClientListEntry;
    InitClientListEntry(peer);
    peer->ClientId = 0;
    {
        // The guard holds the list's lock just for the append; the block ends before the session
        // is given the entry.
        TThreadList<PClientListEntry>::Guard g(ClientList);
        g->append(peer);
    }
    // The session keeps this pointer while the entry sits in ClientList, so FinishClose resets it
    // to null before it clears the list.
    m_cl->SetPeerEntry(peer);

    ResetStatusDisplay();
    SetTag(ConnectIpc_TB, 0);
    IPC_Led->SetLedOn(false);
    for (TBevelLabel *l : {Ayt_Label, Seq_Label, Auto_Label})
        SetBevelLabelGreen(l, false);

    MiniViewActive = false;
    showHeaderCaption(caption, QStringLiteral("Zel_Client_") + QString::number(GetInstanceNo()));

    readProcLists();
    LocalIpAddr_Label->setFixedWidth(0);
    LocalIpPort_Label->setFixedWidth(0);
    finishFormCreate();
}

void TZelServer_MainForm::showEvent(QShowEvent *e)
{
    QWidget::showEvent(e);
    // Show events come again whenever the window is hidden and shown. The flag is set before
    // FormShow, so the start work runs once even if it throws or triggers another show.
    if (!m_shown) {
        m_shown = true;
        // Exceptions must not travel through Qt's event dispatch, so a failed start step ends up
        // in the log and the window stays open, with the steps after it left out.
        try {
            FormShow();
        } catch (const std::exception &ex) {
            QueueLog(QStringLiteral("show general error: ") + QString::fromLocal8Bit(ex.what()), lvError);
        }
    }
}

void TZelServer_MainForm::FormShow()
{
    ReadMsgListXml(MsgListFileName);
    LogClientMsg(QStringLiteral("start Zel-Client"), nullptr, lvInfo);

    qint32 top = 0, left = 0, width = 0, height = 0;
    // Falls back from the window's own screen to the primary one, and to an assumed 1024 x 768
    // area if there is none, so the centring below has numbers to work with.
    QScreen *s = screen() ? screen() : QGuiApplication::primaryScreen();
    const QRect wa = s ? s->availableGeometry() : QRect(0, 0, 1024, 768);
    // Stored values count only with a positive width and height. Otherwise the window is centred
    // at 600 x 500: on a free area of 1920 x 1080 at 0,0 it goes to 660,290.
    if (LoadFormGeometry(geometryKey(), top, left, width, height) && width > 0 && height > 0) {
        setGeometry(left, top, width, height);
    } else {
        resize(600, 500);
        move(wa.x() + (wa.width() - 600) / 2, wa.y() + (wa.height() - 500) / 2);
    }

    SetTimeLabel(StartTime_Label, QDateTime());
    showLogFormAtStart();
    // The timeout is delivered by the event loop, so Show_TimerTimer does its work after this
    // method has returned and finds the pages, the protocol and the TLS outcome in place.
    Show_Timer->start();

    // Looks up the process list entry by its application number. The numbers 0, 1, 4 and 5 must
    // match those in the list; the pages given nullptr have no such entry.
    auto slot = [](qint32 appId) { return FindClSvrProcByAppId(appId); };
    createPageFrames({{pgSingleMsg, slot(0)},
                      {pgAyt, slot(1)},
                      {pgAutoResp, nullptr},
                      {pgList, nullptr},
                      {pgFtp, nullptr},
                      {pgTftp, nullptr},
                      {pgIpcClient, slot(4)},
                      {pgHttp, slot(5)}});

    startLogForm();
    SetHeaderMinimized(false);
    SetProtocol(Settings().IpProtocol);
    // The command line can ask for the compact view. It is applied after SetHeaderMinimized(false)
    // above, which would otherwise undo the minimised header.
    if (m_startup.MiniView) {
        SetMiniView(true);
        SetHeaderMinimized(true);
    }
    showFrameAutoLabels();
    ShowClientName();
    showPagesAtStart();

    // A failed TLS start clears the option in the live settings, not just in the display, so code
    // that reads Https later sees it off.
    if (!initTls())
        Settings().Https = false;
    // The HTTP page's SSL light and the URL dialog's scheme choice read the outcome.
    THttpClient_Frame::TlsAvailable = TlsAvailable;
    // A static flag, so it can be set although the URL dialog is made only at its first use.
    TSetupUrl_Form::TlsAvailable = TlsAvailable;
}

void TZelServer_MainForm::Show_TimerTimer()
{
    // Stopping the timer makes this a one-time step after the first show.
    Show_Timer->stop();
    // Either the stored option or the start parameter is enough. Nothing has been connected yet at
    // this point, so the toggle opens the connection.
    if (Settings().ClientAutoStart || m_startup.AutoStart)
        ToggleConnection();
    startPagesAfterShow(m_startup.AutoStart);
    UpdateStatus();
    Status_Timer->start(1000);
    // The start parameter switches both IPC options on in the settings, ahead of
    // startServicesAfterShow at the end of this method.
    if (m_startup.IpcOption) {
        Settings().IpcAct = true;
        Settings().IpcAutoConn = true;
    }
    // The effective user id is tested, so a program started with raised rights counts as root
    // whoever started it.
    RootFlag = ::geteuid() == 0;
    Admin_Label->SetCaption(QStringLiteral("ROOT"));
    startServicesAfterShow();
}

void TZelServer_MainForm::FormClose()
{
    // The destructor's path: whatever of the close is left, without waiting for the peer
    // (freeing the connection ends its thread).
    if (m_closed)
        return;
    // If a normal close has already begun and is still waiting for the connection, its first half
    // has been done and just FinishClose is left.
    if (!m_closing) {
        m_closing = true;
        BeginClose();
    }
    FinishClose();
}

// First half of the close: stops activity, saves and asks the connection to end. True means a
// disconnect is still pending and FinishClose has to wait for it; false means it can follow at
// once.
bool TZelServer_MainForm::BeginClose()
{
    m_cl->Closing = true;
    if (Log_Form)
        Log_Form->WriteLog(QStringLiteral("Zel-Client do close"), lvInfo);
    // Stopped before the connection is closed, so no reconnect attempt starts in the middle of the
    // shutdown.
    Reconnect_Timer->stop();
    stopCommonTimers();
    MainIpc_Client.Disconnect();
    // Has to be read while the pages still stand and before closeFramesAndSave writes the
    // settings.
    Settings().IniTab = Msg_PageControl->currentIndex();
    saveAutoUpdate();

    // Stays up across the wait for the peer; CloseWaitForm in FinishClose removes it.
    ShowWaitForm(1, this);
    bool waits = false;
    try {
        if (IpcSenderState.bConnected)
            IpcSenderDisconnect();
        if (RecordingRunOpen())
            StopRecording();
        SetDataRateThread(false);
        drainLogForm();
        // The page may not exist if the window is closed before FormShow created the frames.
        if (auto *f = m_frames[pgSingleMsg])
            f->SetFileSending(false);
        // Settings and lists are written before the wait for the connection's end.
        closeFramesAndSave();
        // An open connection ends by its disconnect event (or the guard); the close goes on
        // from there.
        waits = (Settings().IpProtocol == protUdp || Settings().IpProtocol == protTcp) && m_cl->IsActive();
        // IsActive is read before this call because closing may end the connection at once. In
        // that case no action is pending afterwards and the line below turns waits to false, so
        // the caller does not wait for an event that has already passed.
        CloseConnection(true);
        waits = waits && m_cl->PendingAction() != actNone;
    } catch (const std::exception &ex) {
        QueueLog(QStringLiteral("close general error: ") + QString::fromLocal8Bit(ex.what()), lvError);
    }
    return waits;
}

void TZelServer_MainForm::closeFramesAndSave()
{
    // The automatic answers are stopped before their page is finished in the next step.
    SetAutoRespRunning(false);
    // The pages finish before anything is written below, so a value that a page stores while
    // finishing still reaches the files.
    doneFrames({pgAutoResp, pgList, pgSingleMsg, pgAyt, pgFtp, pgTftp, pgIpcClient, pgHttp});

    SaveSettings();
    WriteClSvrSettings();
    WriteMsgListXml(MsgListFileName);
    // The sequence and URL lists are read by their pages, the automatic-response list by its
    // page or the window; a list nobody read is never written over its file.
    writePageLists();
    // The URL list is written by its page (DoneFrame above), and only after a change.
    closeLogAndSaveGeometry(geometryKey());
}

void TZelServer_MainForm::FinishClose()
{
    if (m_closed)
        return;
    // Set before the work starts, so the destructor or a repeated call does not run the clean-up
    // twice, even if a step below throws.
    m_closed = true;
    try {
        // The connection goes first: freeing it ends its thread, which could otherwise still be
        // using the frames and lists cleared next.
        FreeConnection();
        freeFramesAndLists();
        ClearMsgList();
        ClearUrlList();
        ClearAutoList();
        m_cl->SetPeerEntry(nullptr);
        ClearClientList();
    } catch (const std::exception &ex) {
        QueueLog(QStringLiteral("close general error: ") + QString::fromLocal8Bit(ex.what()), lvError);
    }
    // The program main frees the log window; a docked one leaves the log panel first.
    undockLogForm();
    // Gives up the instance lock taken in FormCreate. By now the settings and lists have been
    // written, so a new program with the same number cannot start while they are being saved.
    SimpleIPCServer1.StopServer();
    CloseWaitForm();
    freeSendTimers();
}

// ---- layout -----------------------------------------------------------------------------------

void TZelServer_MainForm::ArrangeTopButtons()
{
    Msg_TB->move(4, Msg_TB->y());
    Reset_TB->move(Msg_TB->x() + Msg_TB->width() + 1, Reset_TB->y());
    Exit_TB->move(Top_Panel->width() - Exit_TB->width() - 4, Exit_TB->y());
    TCanvasPanelEx *prev = Exit_TB;
    // Places the buttons from right to left, each one pixel from its neighbour. With a panel 600
    // wide and buttons 30 wide, Exit sits at 566, Minimize at 535 and About at 504.
    for (TCanvasPanelEx *b : {Min_TB, About_TB, Help_TB, Config_TB, Log_TB}) {
        b->move(prev->x() - b->width() - 1, b->y());
        prev = b;
    }
}

void TZelServer_MainForm::resizeEvent(QResizeEvent *e)
{
    // The constructor calls resize before the controls exist. Qt holds back the resize event of a
    // hidden widget until it is shown, so Main_ColorFrame and Fan_CF are there when this runs.
    QWidget::resizeEvent(e);
    const int left = Main_ColorFrame->x() + Main_ColorFrame->width();
    // The fan frame fills the space from the header frame to 10 pixels before the window's edge.
    // With left at 400, a width of 600 gives 190; a width of 380 would give -30 and is held at 0.
    Fan_CF->setGeometry(left, Fan_CF->y(), std::max(0, width() - left - 10), Fan_CF->height());
    ArrangeTopButtons();
}

void TZelServer_MainForm::ArrangeLogPanel()
{
    arrangeLogSplitter();
    ShowClientName();
}

void TZelServer_MainForm::Log_TBClick()
{
    LogClientMsg(QStringLiteral("Zel-Client do log"), nullptr, lvInfo);
    // A log window that is switched on but minimised is restored by the click. Without this case
    // the click would count as switching it off.
    if (GetTag(Log_TB) == 1 && Log_Form && Log_Form->isWindow() && Log_Form->isMinimized()) {
        Log_Form->showNormal();
        return;
    }
    // Tag 1 on the button means the log is on, so the call asks for the opposite state.
    ShowLogWindow(GetTag(Log_TB) != 1);
    ArrangeLogPanel();
}

void TZelServer_MainForm::ShowClientName()
{
    // An empty name falls back to one made from the instance number, such as Zel_Client_2.
    Name_Label->SetCaption(Settings().Name.isEmpty() ? QStringLiteral("Zel_Client_") + QString::number(GetInstanceNo())
                                                     : Settings().Name);
}

// ---- settings ---------------------------------------------------------------------------------

void TZelServer_MainForm::LoadSettings()
{
    ReadClientSettings();
}

// Covers the client's own settings only. A full save also needs WriteClSvrSettings, as
// closeFramesAndSave does.
void TZelServer_MainForm::SaveSettings()
{
    WriteClientSettings();
}
