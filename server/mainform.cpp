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

std::atomic<bool> MainFormClosing{false};
TZelServer_MainForm *ZelServer_MainForm = nullptr;
std::function<bool(QWidget *)> TZelServer_MainForm::SettingsDialog;

namespace {

const char *const kPageCaptions[7] = {"     Single Msg     ", "      Keep Alive      ", "     Sequence       ",
                                      "  Auto-Responder  ",  "     IPC Data    ",      "        FTP Server        ",
                                      "   HTTP Server   "};

template <typename T>
T *named(T *w, const char *name)
{
    w->setObjectName(QString::fromLatin1(name));
    return w;
}

// The header labels of the server are light grey on the shared bevel labels.
TBevelLabel *bevel(QWidget *parent, const char *name, const QString &caption = QString())
{
    TBevelLabel *l = MakeBevel(parent, name, caption);
    l->SetFontColor(0xE0E0E0);
    return l;
}

} // namespace


// ---- building the form ------------------------------------------------------------------------

TZelServer_MainForm::TZelServer_MainForm(QWidget *parent) : QWidget(parent, Qt::Window | Qt::FramelessWindowHint)
{
    setObjectName(QStringLiteral("ZelServer_MainForm"));
    Form = this;
    ZelServer_MainForm = this;
    ClSvrMainForm = this;
    MainWindow = this;
    m_handle = RegisterWindowHandle(this);
    resize(930, 500);
    buildForm();
    FormCreate();
}

TZelServer_MainForm::~TZelServer_MainForm()
{
    if (!m_closed)
        FormClose();
    if (ClSvrMainForm == this)
        ClSvrMainForm = nullptr;
    if (MainWindow == this)
        MainWindow = nullptr;
    if (ZelServer_MainForm == this)
        ZelServer_MainForm = nullptr;
    UnregisterWindowHandle(m_handle);
}

void TZelServer_MainForm::buildForm()
{
    auto *grid = new QGridLayout(this);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(0);
    auto edge = [this](const char *name, Qt::CursorShape c) {
        auto *p = named(new zelserver::TPanel(this), name);
        p->setCursor(c);
        QPalette pal = p->palette();
        pal.setColor(QPalette::Window, QColor(0x31, 0x44, 0x57)); // $574431
        p->setPalette(pal);
        return p;
    };
    auto *rt = edge("RT_Panel", Qt::SizeVerCursor);
    auto *rb = edge("RB_Panel", Qt::SizeVerCursor);
    auto *rl = edge("RL_Panel", Qt::SizeHorCursor);
    auto *rr = edge("RR_Panel", Qt::SizeHorCursor);
    RT_Panel = rt;
    RB_Panel = rb;
    RL_Panel = rl;
    RR_Panel = rr;
    Main_Panel = named(new QWidget(this), "Main_Panel");
    grid->addWidget(rt, 0, 0, 1, 3);
    grid->addWidget(rl, 1, 0);
    grid->addWidget(Main_Panel, 1, 1);
    grid->addWidget(rr, 1, 2);
    grid->addWidget(rb, 2, 0, 1, 3);

    auto *v = new QVBoxLayout(Main_Panel);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);
    Top_Panel = named(new TCanvasPanelEx(Main_Panel), "Top_Panel");
    Top_Panel->setFixedHeight(TopPanelHeight);
    Top_Panel->setCursor(Qt::PointingHandCursor);
    IpMain_Panel = named(new TCanvasPanelEx(Main_Panel), "IpMain_Panel");
    IpMain_Panel->setFixedHeight(105);
    Main_Splitter = named(new QSplitter(Qt::Vertical, Main_Panel), "Main_Splitter");
    Main_Splitter->setHandleWidth(5);
    Main_Splitter->setChildrenCollapsible(false);
    Main_Splitter->setStyleSheet(QStringLiteral("QSplitter::handle { background: navy; }"));
    v->addWidget(Top_Panel);
    v->addWidget(IpMain_Panel);
    v->addWidget(Main_Splitter, 1);

    Msg_PageControl = named(new QTabWidget(Main_Splitter), "Msg_PageControl");
    const char *const sheets[7] = {"TabSheet_Manu", "TabSheet_Ayt", "TabSheet_List", "TabSheet_AutoResp",
                                   "TabSheet_IpcClient", "TabSheet_Ftp", "TabSheet_Http"};
    QWidget **targets[7] = {&TabSheet_Manu, &TabSheet_Ayt, &TabSheet_List, &TabSheet_AutoResp,
                            &TabSheet_IpcClient, &TabSheet_Ftp, &TabSheet_Http};
    for (int i = 0; i < 7; ++i) {
        QWidget *sheet = named(new QWidget(Msg_PageControl), sheets[i]);
        auto *l = new QVBoxLayout(sheet);
        l->setContentsMargins(0, 0, 0, 0);
        *targets[i] = sheet;
        Msg_PageControl->addTab(sheet, QString::fromLatin1(kPageCaptions[i]));
    }
    Log_PanelP = named(new zelserver::TPanel(Main_Splitter), "Log_Panel");
    Log_Panel = Log_PanelP;
    {
        QPalette pal = Log_Panel->palette();
        pal.setColor(QPalette::Window, QColor(0x31, 0x44, 0x57));
        Log_Panel->setPalette(pal);
        auto *l = new QVBoxLayout(Log_Panel);
        l->setContentsMargins(0, 0, 0, 0);
    }
    Log_Panel->resize(Log_Panel->width(), 67);
    Main_Splitter->addWidget(Msg_PageControl);
    Main_Splitter->addWidget(Log_Panel);
    connect(Msg_PageControl, &QTabWidget::currentChanged, this, [] { AdjustMsgPageControl(); });

    buildToolbar();
    buildHeader();

    auto timer = [this](const char *name, int ms) {
        auto *t = named(new QTimer(this), name);
        t->setInterval(ms);
        return t;
    };
    Status_Timer = timer("Status_Timer", 1000);
    Show_Timer = timer("Show_Timer", 1000);
    ServerAction_Timer = timer("ServerAction_Timer", 1000);
    TestConn_Timer = timer("TestConn_Timer", 1000);
    TpcReconnect_Timer = timer("TpcReconnect_Timer", 10000);
    IpcRackAck_Timer = timer("IpcRackAck_Timer", 5000);
    connect(Status_Timer, &QTimer::timeout, this, [this] { UpdateStatus(); });
    connect(Show_Timer, &QTimer::timeout, this, [this] { Show_TimerTimer(); });
    connect(ServerAction_Timer, &QTimer::timeout, this, [this] { ServerAction_TimerTimer(); });
    connect(TestConn_Timer, &QTimer::timeout, this, [this] { TestConn_TimerTimer(); });
    connect(TpcReconnect_Timer, &QTimer::timeout, this, [this] { TpcReconnect_TimerTimer(); });
}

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
    Min_TB = MakeCanvasButton(Top_Panel, "Min_TB", QStringLiteral("_"), QStringLiteral("Show/Hide Log"));
    Action_TB = MakeCanvasButton(Top_Panel, "Action_TB", QStringLiteral("A"), QStringLiteral("Show/Hide  Message Handler"));
    Action_TB->hide();
    for (TCanvasPanelEx *b : {Clients_TB, Msg_TB, Reset_TB, Log_TB, Config_TB, Help_TB, About_TB, Exit_TB, Min_TB})
        b->move(b->x(), 3);
    // Settings and About release their button once their action is done.
    for (TCanvasPanelEx *b : {Config_TB, About_TB})
        connect(b, &TMouseControl::OnMouseUp, this, [b](QObject *, Qt::MouseButton, Qt::KeyboardModifiers, int, int) {
            SetTag(b, 0);
        });
    connect(Clients_TB, &TMouseControl::OnClick, this, [this] { Clients_TBClick(); });
    connect(Msg_TB, &TMouseControl::OnClick, this, [this] {
        if (!StartMsgLibEditor())
            post(12);
    });
    connect(Reset_TB, &TMouseControl::OnClick, this, [this] { Reset_TBClick(); });
    connect(Log_TB, &TMouseControl::OnClick, this, [this] { Log_TBClick(); });
    connect(Config_TB, &TMouseControl::OnClick, this, [this] {
        OpenSettings();
        post(31, LPARAM(Config_TB));
    });
    connect(Help_TB, &TMouseControl::OnClick, this, [this] {
        LogClientMsg(QStringLiteral("Zel-Server do help"), nullptr, lvInfo);
        post(31, LPARAM(Help_TB));
    });
    connect(About_TB, &TMouseControl::OnClick, this, [this] {
        LogClientMsg(QStringLiteral("Zel-Server do about"), nullptr, lvInfo);
        TAbout_Form about(this);
        about.exec();
        post(31, LPARAM(About_TB));
    });
    connect(Exit_TB, &TMouseControl::OnClick, this, [this] { close(); });
    connect(Min_TB, &TMouseControl::OnClick, this, [] {
        SetMiniView(true);
        if (!HeaderMinimized)
            SetHeaderMinimized(true);
    });
    connect(Top_Panel, &TMouseControl::OnDblClick, this, [] {
        const bool wasMin = HeaderMinimized;
        if (wasMin)
            SetHeaderMinimized(false);
        SetMiniView(true);
        if (wasMin)
            SetHeaderMinimized(true);
    });
}

void TZelServer_MainForm::buildHeader()
{
    QWidget *h = IpMain_Panel;
    Main_ColorFrame = named(new TColorFrames(h), "Main_ColorFrame");
    Main_ColorFrame->setGeometry(6, 16, 580, HeaderFrameHeight);
    Fan_CF = named(new TColorFrames(h), "Fan_CF");
    Fan_CF->setGeometry(590, 16, 330, HeaderFrameHeight);
    Slt = named(new TCanvasPanelEx(h), "Slt");
    Srt = named(new TCanvasPanelEx(h), "Srt");
    Slb = named(new TCanvasPanelEx(h), "Slb");
    Srb = named(new TCanvasPanelEx(h), "Srb");
    for (TCanvasPanelEx *c : {Slt, Srt, Slb, Srb})
        c->resize(5, 5);

    // The header row.
    Prot_Label = bevel(h, "Prot_Label", QStringLiteral("TCP"));
    Name_Label = bevel(h, "Name_Label");
    Fan_Panel = named(new TCanvasPanelEx(h), "Fan_Panel");
    Connect_TB = MakeCanvasButton(h, "Connect_TB", QStringLiteral("On"), QStringLiteral("Connect/Disconnect"));
    IpcLed_Panel = named(new TCanvasPanelEx(h), "IpcLed_Panel");
    ConnectIpc_TB = MakeCanvasButton(h, "ConnectIpc_TB", QStringLiteral("IPC"), QStringLiteral("IPC Connect/Disconnect"));
    Rec_TB = MakeCanvasButton(h, "Rec_TB", QStringLiteral("Rec"), QStringLiteral("Start/Stop Recording"));
    AytMin_Label = named(new TCanvasPanelEx(h), "AytMin_Label");
    AytMin_Label->SetCaption(QStringLiteral("K"));
    SeqMin_Label = named(new TCanvasPanelEx(h), "SeqMin_Label");
    SeqMin_Label->SetCaption(QStringLiteral("S"));
    AutoMin_Label = named(new TCanvasPanelEx(h), "AutoMin_Label");
    AutoMin_Label->SetCaption(QStringLiteral("R"));
    Config1_TB = MakeCanvasButton(h, "Config1_TB", QStringLiteral("S"), QStringLiteral("Settings"));
    Minimize_TB = MakeCanvasButton(h, "Minimize_TB", QStringLiteral("^"), QStringLiteral("Minimize/Maximize"));
    for (QWidget *w : std::initializer_list<QWidget *>{Prot_Label, Name_Label, Fan_Panel, Connect_TB, IpcLed_Panel,
                                                       ConnectIpc_TB, Rec_TB, AytMin_Label, SeqMin_Label,
                                                       AutoMin_Label, Config1_TB, Minimize_TB})
        w->setGeometry(0, 8, 20, 18);
    for (TCanvasPanelEx *w : {Minimize_TB, Config1_TB})
        w->raise();

    // Connection LEDs and IPC LEDs in their panels.
    auto *fl = new QHBoxLayout(Fan_Panel);
    fl->setContentsMargins(2, 2, 2, 2);
    fl->setSpacing(1);
    Connect_Led = MakeLed(Fan_Panel, "Connect_Led", lcdGreen, 0);
    Data_Led = MakeLed(Fan_Panel, "Data_Led", lcdYellow, 100);
    Error_Led = MakeLed(Fan_Panel, "Error_Led", lcdRed, 0);
    for (TLedLabel *l : {Connect_Led, Data_Led, Error_Led})
        fl->addWidget(l);
    auto *il = new QHBoxLayout(IpcLed_Panel);
    il->setContentsMargins(2, 2, 2, 2);
    il->setSpacing(1);
    IPC_Led = MakeLed(IpcLed_Panel, "IPC_Led", lcdBlue, 0);
    IPCData_Led = MakeLed(IpcLed_Panel, "IPCData_Led", lcdYellow, 100);
    IpcError_Led = MakeLed(IpcLed_Panel, "IpcError_Led", lcdRed, 0);
    for (TLedLabel *l : {IPC_Led, IPCData_Led, IpcError_Led})
        il->addWidget(l);

    // The status labels inside the header frame.
    auto *g = new QGridLayout(Main_ColorFrame);
    g->setContentsMargins(8, 16, 8, 6);
    g->setHorizontalSpacing(3);
    g->setVerticalSpacing(3);
    IpPort_Label = bevel(Main_ColorFrame, "IpPort_Label");
    LocalIpAddr_Label = bevel(Main_ColorFrame, "LocalIpAddr_Label");
    Bind_Led = MakeLed(Main_ColorFrame, "Bind_Led", lcdGreen, 0);
    BindAddr_Label = bevel(Main_ColorFrame, "BindAddr_Label");
    Conn_Label = bevel(Main_ColorFrame, "Conn_Label", QStringLiteral("0"));
    StartTime_Label = bevel(Main_ColorFrame, "StartTime_Label");
    Data_Label = bevel(Main_ColorFrame, "Data_Label", QStringLiteral("Data [bytes]"));
    RcvdData_Label = bevel(Main_ColorFrame, "RcvdData_Label", QStringLiteral("0"));
    SendData_Label = bevel(Main_ColorFrame, "SendData_Label", QStringLiteral("0"));
    Ayt_Label = bevel(Main_ColorFrame, "Ayt_Label", QStringLiteral("AYT"));
    AytData_Led = MakeLed(Main_ColorFrame, "AytData_Led", lcdYellow, 100);
    Seq_Label = bevel(Main_ColorFrame, "Seq_Label", QStringLiteral("Seq"));
    ListData_Led = MakeLed(Main_ColorFrame, "ListData_Led", lcdYellow, 100);
    Auto_Label = bevel(Main_ColorFrame, "Auto_Label", QStringLiteral("Auto"));
    AutoRespData_Led = MakeLed(Main_ColorFrame, "AutoRespData_Led", lcdYellow, 100);
    RecIn_Led = MakeLed(Main_ColorFrame, "RecIn_Led", lcdOrange, 0);
    Admin_Label = bevel(Main_ColorFrame, "Admin_Label", QStringLiteral("ROOT"));
    MCast_Label = bevel(Main_ColorFrame, "MCast_Label", QStringLiteral("MCast"));
    g->addWidget(IpPort_Label, 0, 0, 1, 2);
    g->addWidget(LocalIpAddr_Label, 0, 2, 1, 3);
    g->addWidget(Bind_Led, 0, 5);
    g->addWidget(BindAddr_Label, 0, 6, 1, 3);
    g->addWidget(Conn_Label, 0, 9);
    g->addWidget(StartTime_Label, 0, 10, 1, 4);
    g->addWidget(Data_Label, 1, 0, 1, 2);
    g->addWidget(RcvdData_Label, 1, 2, 1, 2);
    g->addWidget(SendData_Label, 1, 4, 1, 2);
    g->addWidget(Ayt_Label, 1, 6);
    g->addWidget(AytData_Led, 1, 7);
    g->addWidget(Seq_Label, 1, 8);
    g->addWidget(ListData_Led, 1, 9);
    g->addWidget(Auto_Label, 1, 10);
    g->addWidget(AutoRespData_Led, 1, 11);
    g->addWidget(RecIn_Led, 1, 12);
    g->addWidget(Admin_Label, 1, 13);
    g->addWidget(MCast_Label, 1, 14);

    connect(Connect_TB, &TMouseControl::OnClick, this, [this] { Connect_TBClick(); });
    connect(Rec_TB, &TMouseControl::OnClick, this, [this] { SetRecordingOn(GetTag(Rec_TB) != 1); });
    connect(ConnectIpc_TB, &TMouseControl::OnClick, this, [this] { SetIpcSender(GetTag(ConnectIpc_TB) != 1); });
    connect(Config1_TB, &TMouseControl::OnClick, this, [this] {
        OpenSettings();
        post(31, LPARAM(Config1_TB));
    });
    connect(Config1_TB, &TMouseControl::OnMouseUp, this,
            [this](QObject *, Qt::MouseButton, Qt::KeyboardModifiers, int, int) { SetTag(Config1_TB, 0); });
    connect(Minimize_TB, &TMouseControl::OnClick, this, [] { SetHeaderMinimized(!HeaderMinimized); });
    auto leaveMini = [] {
        if (MiniViewActive)
            SetMiniView(false);
    };
    connect(IpMain_Panel, &TMouseControl::OnDblClick, this, leaveMini);
    connect(Name_Label, &TMouseControl::OnDblClick, this, leaveMini);
    connect(Ayt_Label, &TMouseControl::OnDblClick, this, [this] { ToggleAyt(); });
    connect(AytMin_Label, &TMouseControl::OnDblClick, this, [this] { ToggleAyt(); });
    connect(Seq_Label, &TMouseControl::OnDblClick, this, [this] { ToggleSeq(); });
    connect(SeqMin_Label, &TMouseControl::OnClick, this, [this] { ToggleSeq(); });
    connect(Auto_Label, &TMouseControl::OnDblClick, this, [this] { ToggleAuto(); });
    connect(AutoMin_Label, &TMouseControl::OnDblClick, this, [this] { ToggleAuto(); });
    connect(RcvdData_Label, &TMouseControl::OnDblClick, this, [this] { ReceivedTotal = 0; });
    connect(SendData_Label, &TMouseControl::OnDblClick, this, [this] { SentTotal = 0; });
}

QWidget *TZelServer_MainForm::pageOf(TClSvrPage Page) const
{
    switch (Page) {
    case pgSingleMsg: return TabSheet_Manu;
    case pgAyt: return TabSheet_Ayt;
    case pgList: return TabSheet_List;
    case pgAutoResp: return TabSheet_AutoResp;
    case pgIpcClient: return TabSheet_IpcClient;
    case pgFtp:
    case pgTftp: return TabSheet_Ftp;
    case pgHttp: return TabSheet_Http;
    default: return nullptr;
    }
}

TClSvrPageFrame *TZelServer_MainForm::PageFrame(TClSvrPage Page) const
{
    return Page >= 0 && Page < pgCount ? m_frames[Page] : nullptr;
}

void TZelServer_MainForm::post(WPARAM Code, LPARAM Param) const
{
    PostMessage(m_handle, ProgramProfile().MsgAction, Code, Param);
}

// ---- create, show, close ----------------------------------------------------------------------

void TZelServer_MainForm::FormCreate()
{
    RootFlag = ::geteuid() == 0;
    Admin_Label->SetCaption(QStringLiteral("ROOT"));
    Serial = named(new QSerialPort(this), "Serial");
    for (TCanvasPanelEx *p : {AytMin_Label, SeqMin_Label, AutoMin_Label})
        p->hide();
    static_cast<zelserver::TPanel *>(RL_Panel)->ResizeKind = 3;
    static_cast<zelserver::TPanel *>(RR_Panel)->ResizeKind = 5;
    static_cast<zelserver::TPanel *>(RT_Panel)->ResizeKind = 4;
    static_cast<zelserver::TPanel *>(RB_Panel)->ResizeKind = 6;

    // The instance lock, held from here to the close handler.
    InstanceIpc_Server.SetServerID(ServerLockId(GetInstanceNo()));
    m_lockHeld = InstanceIpc_Server.StartServer();
    if (!m_lockHeld)
        QueueLog(QStringLiteral("create instance lock failed: ") + InstanceIpc_Server.LastError(), lvError);

    SetTag(ConnectIpc_TB, 0);
    IPC_Led->SetLedOn(false);
    const QString caption = QLatin1Char('[') + QString::number(GetInstanceNo()) + QStringLiteral("] Zel-Server");
    setWindowTitle(caption);
    QGuiApplication::setApplicationDisplayName(caption);

    LoadSettings();
    ReadClSvrSettings();
    SetupLogForm();

    ResetStatusDisplay();
    ReadMsgListXml(MsgListFileName);
    for (TBevelLabel *l : {Ayt_Label, Seq_Label, Auto_Label})
        SetBevelLabelGreen(l, false);
    MiniViewActive = false;

    Top_Panel->SetCaption(caption);
    ShowBorderPanels();
    ArrangeHeaderControls();
    QCoreApplication::instance()->setObjectName(QStringLiteral("Zel_Server_") + QString::number(GetInstanceNo()));

    ReadPreprocListXml(PreProcListFileName, &PreProcList);
    connect(Serial, &QSerialPort::readyRead, this, [this] { OnSerialRxData(); });
    ReadClSvrProcsXml(ClSvrProcFile, &ClSvrProcList);
    if (ClSvrProcList.size() < 6)
        AddDefaultClSvrProcs(&ClSvrProcList);

    AutoUpdate = ReadRegBool(QStringLiteral("SOFTWARE\\Karvento\\Zelmora"), QStringLiteral("AutoUpdate"), false);
    CreateClSvrUpdateLauncher(qint32(m_handle));
    TlsAvailable = false;
    CreateSendTimers(this, [this] { AytTimerTimer(); }, [this] { SeqTimerTimer(); });
    SetBevelLabelGreen(Admin_Label, false);
    SetBevelLabelGreen(MCast_Label, false);
}

void TZelServer_MainForm::showEvent(QShowEvent *e)
{
    QWidget::showEvent(e);
    if (!m_shown) {
        m_shown = true;
        FormShow();
    }
}

void TZelServer_MainForm::FormShow()
{
    LogClientMsg(QStringLiteral("start application : ") + ServerStartup.CmdLine, nullptr, lvInfo);

    // Geometry: the stored one, else 600 x 500 placed as the design size would be centred.
    qint32 top = 0, left = 0, width = 0, height = 0;
    const QString key = QStringLiteral("tcpserver_main_") + QString::number(GetInstanceNo());
    QScreen *s = screen() ? screen() : QGuiApplication::primaryScreen();
    const QRect wa = s ? s->availableGeometry() : QRect(0, 0, 1024, 768);
    if (LoadFormGeometry(key, top, left, width, height) && width > 0 && height > 0) {
        setGeometry(left, top, width, height);
    } else {
        move(wa.width() / 2 - 930 / 2, wa.height() / 2 - 500 / 2);
        resize(600, 500);
    }

    ShowClientsWindow(ShowClients);
    ShowLogWindow(LogProps.ShowLog);
    if (Log_Form) {
        if (LogProps.FilterAct && Log_Form->Filter_TB) {
            Log_Form->Filter_TB->setChecked(true);
            Log_Form->UpdateFilterButton();
        }
        if (Log_Form->Dock_TB && !Log_Form->Dock_TB->isChecked())
            Log_Form->DockLogWindow(true);
    }
    Msg_PageControl->setFocus();
    Show_Timer->start();
    ShowServerName();

    createFrames();
    // Without its page the window keeps the automatic-response list itself.
    m_autoResp.SetPage(m_frames[pgAutoResp]);
    m_autoResp.ReadListWithoutPage();
    SetProtocol(IpProtocol);

    if (ServerStartup.MiniView) {
        SetMiniView(true);
        SetHeaderMinimized(true);
    } else {
        HeaderMinimized = false;
        SetHeaderMinimized(false);
    }
    if (Log_Form) {
        if (Log_Form->Dock_TB)
            connect(Log_Form->Dock_TB, &QToolButton::clicked, this, [this] { ArrangeLogPanel(); });
        Log_Form->SetLogTimer(true, 500);
    }
    if (auto *f = m_frames[pgAyt])
        f->SetAutoLabel(AutoAyt);
    if (auto *f = m_frames[pgAutoResp])
        f->SetAutoLabel(AutoResp);
    if (auto *f = m_frames[pgList])
        f->SetAutoLabel(AutoSeq);
    if (auto *f = m_frames[pgIpcClient])
        f->SetAutoLabel(AutoIpc);
    if (DiskSpaceThread && !DiskSpaceThread->Started())
        DiskSpaceThread->Start();
    Rec_TB->setVisible(RecordingProps.Active);
    IpcLed_Panel->setVisible(IpcSenderActive);
    ConnectIpc_TB->setVisible(IpcSenderActive);
    AdjustMsgPageControl();

    int page = 0;
    switch (IpProtocol) {
    case protHttp: page = 6; break;
    case protFtp:
    case protTFtp: page = 5; break;
    default: page = IniTab >= 0 && IniTab < 5 ? IniTab : 0; break;
    }
    if (!Msg_PageControl->isTabVisible(page))
        for (int i = 0; i < Msg_PageControl->count(); ++i)
            if (Msg_PageControl->isTabVisible(i)) {
                page = i;
                break;
            }
    Msg_PageControl->setCurrentIndex(page);
    ArrangeLogPanel();

    if (OPENSSL_init_ssl(0, nullptr) == 1) {
        LogClientMsg(QStringLiteral("SSL initialization successful"), nullptr, lvInfo);
        TlsAvailable = true;
    } else {
        LogClientMsg(QStringLiteral("SSL initialization failed"), nullptr, lvError);
        Https = false;
    }
}

void TZelServer_MainForm::Show_TimerTimer()
{
    Show_Timer->stop();
    if (ServerAutoStart || ServerStartup.AutoStart)
        DoConnect();
    if (auto *f = m_frames[pgSingleMsg])
        if (!Manu_MsgMode && (AutoFile || ServerStartup.AutoStart))
            f->StartAutoFileTimer();
    if (IpcClientConnect)
        if (auto *f = m_frames[pgIpcClient])
            f->ConnectReceiver();
    UpdateStatus();
    Status_Timer->start(1000);
    SetTestTimer(true);
    if (ServerStartup.IpcOption) {
        IpcAct = true;
        IpcAutoConn = true;
    }
    SetDataRateThread(true);
    if (AppDownloader && AppDownloader->UpdaterExists() && AutoUpdate && GetInstanceNo() == 1)
        StartUpdateCheck(false, GetMonitorIdxAt(x(), y()));
    SetBevelLabelGreen(Admin_Label, RootFlag);
    SetBevelLabelGreen(MCast_Label, Multicast);
}

void TZelServer_MainForm::closeEvent(QCloseEvent *e)
{
    if (!m_closed)
        FormClose();
    e->accept();
    QCoreApplication::quit();
}

void TZelServer_MainForm::FormClose()
{
    if (m_closed)
        return;
    m_closed = true;
    if (Log_Form)
        Log_Form->WriteLog(QStringLiteral("Zel-Server do close"), lvInfo);
    // For the benchmark: how late the status timer came at worst.
    if (qEnvironmentVariableIsSet("ZELSERVER_STATUS_GAP"))
        std::fprintf(stderr, "status timer largest gap: %lld ms\n", static_cast<long long>(StatusGapMax));
    ShowWaitForm(1, this);
    try {
        MainFormClosing = true;
        TpcReconnect_Timer->stop();
        SetRecording(false, 0);
        if (RecordingRunOpen())
            StopRecording();
        SetDataRateThread(false);
        if (auto *f = m_frames[pgSingleMsg])
            f->SetFileSending(false);

        DoDisconnect();
        Delay(1000);
        closeSerial();

        IpcRackAck_Timer->stop();
        TpcReconnect_Timer->stop();
        MainIpc_Client.Disconnect();
        // The log window drains once more before its timer stops.
        if (Log_Form) {
            Log_Form->Log_TimerTimer();
            Log_Form->SetLogTimer(false, 1000);
        }
        SendBuffer.clear();
        IniTab = Msg_PageControl->currentIndex();

        Status_Timer->stop();
        if (AytTimer)
            AytTimer->stop();
        ServerAction_Timer->stop();
        Show_Timer->stop();
        if (SeqTimer)
            SeqTimer->stop();
        FreeServer();

        if (m_clientsWindow && m_clientsWindow->Window()->isVisible())
            m_clientsWindow->Window()->close();
        SetAutoRespRunning(false);
        for (TClSvrPage p : {pgAutoResp, pgList, pgSingleMsg, pgAyt, pgFtp, pgHttp, pgIpcClient, pgTftp})
            if (m_frames[p])
                m_frames[p]->DoneFrame();
        Delay(1000);

        SaveSettings();
        WriteClSvrSettings();
        WriteRegBool(QStringLiteral("SOFTWARE\\Karvento\\Zelmora"), QStringLiteral("AutoUpdate"), AutoUpdate);
        WriteMsgListXml(MsgListFileName);
        // The sequence and automatic-response lists are read by their pages (or, for the
        // automatic responses, by the window without that page); a list nobody read is never
        // written over its file.
        if (m_frames[pgList])
            WriteSeqListXml(SeqListFn);
        if (m_autoResp.ListOwned())
            WriteAutoListXml(AutoListFn);

        if (Log_Form && Log_Form->isVisible() && Log_Form->isWindow())
            Log_Form->close();
        const QRect g = geometry();
        SaveFormGeometry(QStringLiteral("tcpserver_main_") + QString::number(GetInstanceNo()), g.top(), g.left(),
                         g.width(), g.height());

        WriteClSvrProcsXml(ClSvrProcFile, &ClSvrProcList);
        ClearClSvrProcList(&ClSvrProcList);
        ClearPreProcList(&PreProcList);

        ClearAutoRespInList();
        ClearAutoRespOutList();
        FreeClSvrPageFrames(m_frames);
        delete m_clientsWindow;
        m_clientsWindow = nullptr;
        ClearMsgList();
        ClearSeqList();
        ClearAutoList();
        ClearClientList();
    } catch (const std::exception &ex) {
        QueueLog(QStringLiteral("close general error: ") + QString::fromLocal8Bit(ex.what()), lvError);
    }
    // The log window writes the lines still queued when it goes; the program main frees it,
    // so a docked one leaves the log panel before the window goes.
    if (Log_Form && Log_Form->parentWidget()) {
        Log_Form->hide();
        Log_Form->setParent(nullptr);
    }
    InstanceIpc_Server.StopServer();
    delete AytTimer;
    AytTimer = nullptr;
    delete SeqTimer;
    SeqTimer = nullptr;
    CloseWaitForm();
}

// ---- frames ---------------------------------------------------------------------------------

void TZelServer_MainForm::createFrames()
{
    auto slot = [](int i) { return i < ClSvrProcList.size() ? ClSvrProcList.at(i) : nullptr; };
    CreateClSvrPageFrames(this,
                          {{pgSingleMsg, slot(0)},
                           {pgAyt, slot(1)},
                           {pgAutoResp, nullptr},
                           {pgList, nullptr},
                           {pgFtp, nullptr},
                           {pgHttp, slot(3)},
                           {pgTftp, nullptr},
                           {pgIpcClient, slot(2)}},
                          [this](TClSvrPage p) { return pageOf(p); }, m_frames);
}

void TZelServer_MainForm::showPage(QWidget *Sheet, bool Show)
{
    const int i = Msg_PageControl->indexOf(Sheet);
    if (i >= 0)
        Msg_PageControl->setTabVisible(i, Show);
}

void TZelServer_MainForm::hideAllPages()
{
    for (int p = 0; p < pgCount; ++p)
        if (m_frames[p] && m_frames[p]->FrameWidget())
            m_frames[p]->FrameWidget()->hide();
    for (int i = 0; i < Msg_PageControl->count(); ++i)
        Msg_PageControl->setTabVisible(i, false);
}

void TZelServer_MainForm::placeFrame(TClSvrPage Page, bool Visible)
{
    showPage(pageOf(Page), Visible);
    if (m_frames[Page] && m_frames[Page]->FrameWidget())
        m_frames[Page]->FrameWidget()->setVisible(Visible);
}

// ---- layout -----------------------------------------------------------------------------------

void TZelServer_MainForm::ShowBorderPanels()
{
    RL_Panel->setFixedWidth(3);
    RR_Panel->setFixedWidth(3);
    RT_Panel->setFixedHeight(3);
    RB_Panel->setFixedHeight(3);
}

void TZelServer_MainForm::ArrangeTopButtons()
{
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
    Fan_CF->setGeometry(Main_ColorFrame->x() + Main_ColorFrame->width() + 4, Fan_CF->y(),
                        std::max(0, width() - (Main_ColorFrame->x() + Main_ColorFrame->width()) - 10),
                        Fan_CF->height());
    ArrangeTopButtons();
}

void TZelServer_MainForm::ArrangeLogPanel()
{
    const bool docked = Log_Form && Log_Form->Dock_TB && Log_Form->Dock_TB->isChecked() && !Log_Form->isWindow();
    if (docked && GetTag(Log_TB) == 1) {
        Log_Panel->show();
        const int h = (height() - Top_Panel->height()) / 2;
        const int total = std::max(Main_Splitter->height(), h + 40);
        Main_Splitter->setSizes({h, std::max(1, total - h)});
    } else {
        Log_Panel->hide();
    }
}

void TZelServer_MainForm::ShowLogWindow(bool Show)
{
    if (!Log_Form)
        return;
    if (Show) {
        Log_Form->show();
        SetTag(Log_TB, 1);
        CanvasBtnSetOn(Log_TB);
    } else {
        Log_Form->hide();
        SetTag(Log_TB, 0);
        CanvasBtnSetOff(Log_TB);
    }
}

void TZelServer_MainForm::Log_TBClick()
{
    LogClientMsg(QStringLiteral("Zel-Server do log"), nullptr, lvInfo);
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
                m_clientsWindow->OnClosed = [this] {
                    SetTag(Clients_TB, 0);
                    CanvasBtnSetOff(Clients_TB);
                };
                m_clientsWindow->ActClientTimeOutSetting = [] { return ::ActClientTimeOut; };
                m_clientsWindow->MaxInactClientsSetting = [] { return ::MaxInactClients; };
            }
        }
    if (Show) {
        if (m_clientsWindow)
            m_clientsWindow->ShowClients();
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
    ApplySerialSettings(SerialSettings, Serial);
}

void TZelServer_MainForm::SaveSettings()
{
    WriteServerSettings();
}
