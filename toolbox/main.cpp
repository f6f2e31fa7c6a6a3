/*
 * Builds the main window of the ping toolbox and ties together the ping frame, the log window, the
 * tray icon, the data processors, the mail thread and the updater. The constructor creates the
 * widgets and reads the stored data, the first show creates the ping frame and starts the timers,
 * and one tick of Show_Timer then starts the updater and the mail thread. Posted messages enter
 * through event() and are sorted by code to the frame or the status lights. Closing runs through
 * CloseApplication, which sets AppClosing and then stops, saves and frees in a fixed order. The
 * record functions at the end detach a ping entry from its worker before the entry is released.
 */
#include "toolbox/main.h"

#include "controls/BevelLabel.h"
#include "controls/LedLabel.h"
#include "controls/OwnMsgDlg.h"
#include "controls/ctrltypes.h"
#include "core/cl_appdownloader.h"
#include "core/datadefs.h"
#include "core/datadefs_log.h"
#include "core/gen_listfiles.h"
#include "core/progprofile.h"
#include "core/regsettings.h"
#include "core/ui/formgeometry.h"
#include "core/ui/frm_about.h"
#include "core/ui/frm_log.h"
#include "core/ui/frm_shared.h"
#include "core/ui/monitors.h"
#include "core/ui/startuprefusal.h"
#include "engine/ui/clserv_mainrout.h"
#include "platform/DynLib.h"
#include "platform/TThread.h"
#include "toolbox/fr_ping.h"
#include "toolbox/frm_scanip.h"
#include "toolbox/pingworker.h"
#include "toolbox/pingrun.h"
#include "toolbox/tbsettings.h"
#include "toolbox/tbstartup.h"
#include "toolbox/thrd_sendmail.h"

#include <QApplication>
#include <QCloseEvent>
#include <QElapsedTimer>
#include <QFontMetrics>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QScreen>
#include <QSplitter>
#include <QSslSocket>
#include <QSystemTrayIcon>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <cstdio>
#include <stdexcept>
#include <unistd.h>

namespace zeltoolbox {

// Atomic because LogMsg reads it on worker threads while the GUI thread sets it. Once it is true,
// log lines are dropped and the settings chain gives up at its next step.
std::atomic<bool> AppClosing{false};
QPointer<TZelmora_MainForm> Zelmora_MainForm;
// Returns true when the new settings are to be kept and written. While it is unset, the settings
// command behaves as if the dialog had been cancelled.
std::function<bool(TZelmora_MainForm *)> TZelmora_MainForm::SettingsDialog;

namespace {

const QString kZelmoraKey = QStringLiteral("SOFTWARE\\Karvento\\Zelmora");
// The update descriptor on the maker's web host.
const QString kUpdateUrl = QStringLiteral("https://www.karvento.de/zelmora/update/zelmora.xml");

// The clock starts at the first call, so values are only good for differences. Being monotonic, it
// is not disturbed when the system time is changed.
qint64 monoMs()
{
    static QElapsedTimer t = [] {
        QElapsedTimer e;
        e.start();
        return e;
    }();
    return t.elapsed();
}

QToolButton *toolButton(QWidget *parent, const char *name, const QString &text, const QString &hint)
{
    auto *b = new QToolButton(parent);
    b->setObjectName(QLatin1String(name));
    b->setText(text);
    b->setToolTip(hint);
    b->setAutoRaise(true);
    // The text width plus 12 pixels, but at least 23: a text of 8 pixels would need 20 and gets
    // 23, one of 20 pixels gets 32.
    b->setFixedSize(std::max(23, QFontMetrics(b->font()).horizontalAdvance(text) + 12), 22);
    return b;
}

// A data-processor library is loaded into the root program only when it and every folder on
// its path belong to root and nobody else may write them (the update launcher's rule for its
// updater); the loader maps the descriptor that was checked, not the name.
bool trustedLibrary(const QString &FileName, int *Fd, QString *Why)
{
    QString why;
    const int fd = TAppDownloader::OpenTrusted(FileName, nullptr, &why);
    if (fd >= 0) {
        // With Fd given, the open descriptor passes to the caller. Without it only the verdict was
        // wanted, and the descriptor is closed here so that it does not leak.
        if (Fd)
            *Fd = fd;
        else
            ::close(fd);
        return true;
    }
    const QString text = QStringLiteral("load library skipped : ") + FileName + QStringLiteral(" - ") + why;
    TZelmora_MainForm::LogMsg(text, lvWarn);
    if (Why)
        *Why = why;
    return false;
}

} // namespace

// FormCreate is called last because it reaches into widgets made here, such as TrayIcon1,
// SysErr_Led and Log_Panel. The ping frame is not made here but in FormShow, so code that can run
// earlier has to test Ping_Frame.
TZelmora_MainForm::TZelmora_MainForm(const TToolboxStartState &Start, QWidget *parent)
    : QMainWindow(parent), Start(Start), m_handle(this)
{
    Zelmora_MainForm = this;
    InstallMailThreadHooks(this);
    setObjectName(QStringLiteral("Zelmora_MainForm"));
    setWindowTitle(QStringLiteral("Zel-Toolbox"));
    resize(900, 414);
    setMinimumSize(900, 300);

    auto *central = new QWidget(this);
    auto *v = new QVBoxLayout(central);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);
    Top_Panel = new QFrame(central);
    Top_Panel->setObjectName(QStringLiteral("Top_Panel"));
    Top_Panel->setFixedHeight(28);
    static_cast<QFrame *>(Top_Panel)->setFrameStyle(QFrame::Panel | QFrame::Raised);
    // The five buttons belong to no layout; Top_PanelResize sets their positions.
    Log_TB = toolButton(Top_Panel, "Log_TB", QStringLiteral("Log"), QStringLiteral("Show/Hide Log"));
    Log_TB->setCheckable(true);
    Config_TB = toolButton(Top_Panel, "Config_TB", QStringLiteral("Set"), QStringLiteral("Settings"));
    Help_TB = toolButton(Top_Panel, "Help_TB", QStringLiteral("?"), QStringLiteral("Help"));
    About_TB = toolButton(Top_Panel, "About_TB", QStringLiteral("i"), QStringLiteral("About"));
    Exit_TB = toolButton(Top_Panel, "Exit_TB", QStringLiteral("X"), QStringLiteral("Exit"));
    connect(Log_TB, &QToolButton::clicked, this, &TZelmora_MainForm::Log_TBClick);
    connect(Config_TB, &QToolButton::clicked, this, &TZelmora_MainForm::Config_TBClick);
    connect(Help_TB, &QToolButton::clicked, this, &TZelmora_MainForm::Help_TBClick);
    connect(About_TB, &QToolButton::clicked, this, &TZelmora_MainForm::About_TBClick);
    connect(Exit_TB, &QToolButton::clicked, this, &TZelmora_MainForm::Exit_TBClick);
    v->addWidget(Top_Panel);

    Main_Splitter = new QSplitter(Qt::Vertical, central);
    Main_Splitter->setObjectName(QStringLiteral("Main_Splitter"));
    Main_Splitter->setHandleWidth(5);
    Main_Panel = new QWidget(Main_Splitter);
    Main_Panel->setObjectName(QStringLiteral("Main_Panel"));
    auto *mp = new QVBoxLayout(Main_Panel);
    mp->setContentsMargins(0, 0, 0, 0);
    mp->setSpacing(0);
    PageControl1 = new QTabWidget(Main_Panel);
    PageControl1->setObjectName(QStringLiteral("PageControl1"));
    QFont pf(QStringLiteral("Verdana"));
    pf.setPixelSize(11);
    pf.setBold(true);
    PageControl1->setFont(pf);
    TabSheet_Ping = new QWidget;
    TabSheet_Ping->setObjectName(QStringLiteral("TabSheet_Ping"));
    // A layout constructed with a widget installs itself there; FormShow adds the ping frame to it
    // later.
    new QVBoxLayout(TabSheet_Ping);
    TabSheet_Ping->layout()->setContentsMargins(0, 0, 0, 0);
    TabSheet_IpAddr = new QWidget;
    TabSheet_IpAddr->setObjectName(QStringLiteral("TabSheet_IpAddr"));
    IpAddr_Panel = new QWidget(TabSheet_IpAddr);
    IpAddr_Panel->setObjectName(QStringLiteral("IpAddr_Panel"));
    // Another page closes the ping tree's search dialog.
    connect(PageControl1, &QTabWidget::currentChanged, this, [this] {
        // The first addTab below already changes the current page, before FormShow has created the
        // frame, hence the test.
        if (Ping_Frame)
            Ping_Frame->SetSearchVisible(false);
    });
    // The tabs start without titles; FormShow sets them by index, so the order of these two calls
    // matters.
    PageControl1->addTab(TabSheet_Ping, QString());
    PageControl1->addTab(TabSheet_IpAddr, QString());
    mp->addWidget(PageControl1, 1);
    Panel2 = new QWidget(Main_Panel);
    Panel2->setObjectName(QStringLiteral("Panel2"));
    Panel2->setFixedHeight(21);
    // Without this a plain child widget would let its parent show through and the black palette
    // colour would not be painted.
    Panel2->setAutoFillBackground(true);
    QPalette p2 = Panel2->palette();
    p2.setColor(QPalette::Window, Qt::black);
    Panel2->setPalette(p2);
    auto *sb = new QHBoxLayout(Panel2);
    sb->setContentsMargins(2, 1, 2, 1);
    Admin_Label = new TBevelLabel(Panel2);
    Admin_Label->setObjectName(QStringLiteral("Admin_Label"));
    Admin_Label->SetCaption(QStringLiteral("Admin"));
    Admin_Label->setFixedSize(60, 19);
    Admin_Label->setCursor(Qt::PointingHandCursor);
    Label11 = new QLabel(QStringLiteral("Sys-Error"), Panel2);
    Label11->setObjectName(QStringLiteral("Label11"));
    Label11->setStyleSheet(QStringLiteral("color: #80FFFF"));
    SysErr_Led = new TLedLabel(Panel2);
    SysErr_Led->setObjectName(QStringLiteral("SysErr_Led"));
    SysErr_Led->LedColor->SetllColor(lcdRed);
    SysErr_Led->setFixedSize(14, 14);
    Label12 = new QLabel(QStringLiteral("Config:"), Panel2);
    Label12->setObjectName(QStringLiteral("Label12"));
    Label12->setStyleSheet(QStringLiteral("color: #80FFFF"));
    ConfigFn_Label = new QLabel(Panel2);
    ConfigFn_Label->setObjectName(QStringLiteral("ConfigFn_Label"));
    ConfigFn_Label->setStyleSheet(QStringLiteral("color: #C0C0C0"));
    sb->addWidget(Admin_Label);
    sb->addWidget(Label11);
    sb->addWidget(SysErr_Led);
    sb->addSpacing(8);
    sb->addWidget(Label12);
    sb->addWidget(ConfigFn_Label, 1);
    mp->addWidget(Panel2);
    Log_Panel = new QWidget(Main_Splitter);
    Log_Panel->setObjectName(QStringLiteral("Log_Panel"));
    Log_Panel->resize(Log_Panel->width(), 115);
    new QVBoxLayout(Log_Panel);
    Log_Panel->layout()->setContentsMargins(0, 0, 0, 0);
    Main_Splitter->addWidget(Main_Panel);
    Main_Splitter->addWidget(Log_Panel);
    // Only the upper part stretches, so extra window height goes to the pages and the log keeps
    // its size.
    Main_Splitter->setStretchFactor(0, 1);
    v->addWidget(Main_Splitter, 1);
    setCentralWidget(central);

    Status_Timer = new QTimer(this);
    Status_Timer->setObjectName(QStringLiteral("Status_Timer"));
    Status_Timer->setInterval(500);
    connect(Status_Timer, &QTimer::timeout, this, &TZelmora_MainForm::Status_TimerTimer);
    Show_Timer = new QTimer(this);
    Show_Timer->setObjectName(QStringLiteral("Show_Timer"));
    // Used as a one-shot: its handler stops it on the first tick.
    Show_Timer->setInterval(100);
    connect(Show_Timer, &QTimer::timeout, this, &TZelmora_MainForm::Show_TimerTimer);

    TrayIcon1 = new QSystemTrayIcon(this);
    TrayIcon1->setObjectName(QStringLiteral("TrayIcon1"));
    TrayIcon1->setToolTip(QStringLiteral("Zel-Toolbox"));
    TrayIcon1->setIcon(QApplication::windowIcon());
    PopupMenu1 = new QMenu(this);
    PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
    MenuItem1 = PopupMenu1->addAction(QStringLiteral("Show/Hide"));
    MenuItem1->setObjectName(QStringLiteral("MenuItem1"));
    PopupMenu1->addSeparator();
    MenuItem2 = PopupMenu1->addAction(QStringLiteral("Exit"));
    MenuItem2->setObjectName(QStringLiteral("MenuItem2"));
    // The tray icon does not take ownership of the menu, which is freed as a child of the window.
    TrayIcon1->setContextMenu(PopupMenu1);
    connect(MenuItem1, &QAction::triggered, this, &TZelmora_MainForm::MenuItem1Click);
    connect(MenuItem2, &QAction::triggered, this, &TZelmora_MainForm::MenuItem2Click);
    connect(TrayIcon1, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason r) {
        if (r == QSystemTrayIcon::DoubleClick)
            TrayIcon1DblClick();
    });

    m_settingsWait = new QTimer(this);
    // Polls once a second for the end of a running ping pass; Config_TBClick starts it and
    // settingsWaitTick stops it.
    m_settingsWait->setInterval(1000);
    connect(m_settingsWait, &QTimer::timeout, this, &TZelmora_MainForm::settingsWaitTick);

    FormCreate();
}

// Serves two cases. After a complete CloseApplication the lists are already freed and saved;
// otherwise the block under m_closeDone frees them without saving anything.
TZelmora_MainForm::~TZelmora_MainForm()
{
    m_handle.Drop();
    // The log window lives until the program's end, not with its dock site.
    if (Log_Form && Log_Form->parent()) {
        // Cutting the parent link keeps Qt's deletion of child widgets from destroying the log
        // window together with Log_Panel.
        if (QLayout *l = Log_Panel->layout())
            l->removeWidget(Log_Form);
        Log_Form->hide();
        Log_Form->setParent(nullptr);
    }
    if (!m_closeDone) {
        // Created but never closed (a failed start): free what the creation made, write nothing.
        AppClosing = true;
        // The frame goes before the groups. With the pointer null, ClearGroupList ends up in the
        // branch of StopPingThread that works on PingJobList directly instead of calling the
        // frame.
        delete Ping_Frame;
        Ping_Frame = nullptr;
        ClearGroupList();
        ClearNagiosQueue();
        ClearMailQueue();
        ClearPreProcList(&PreProcList);
        ClearAutoList();
        m_lock.StopServer();
    }
    // The frame refers to Lists, which goes before the window's children: it goes first.
    delete Ping_Frame;
    Ping_Frame = nullptr;
    // The global is left alone if another window has put itself there in the meantime.
    if (Zelmora_MainForm == this)
        Zelmora_MainForm = nullptr;
}

// May be called from worker threads and the GUI thread alike: the text is only queued here, and
// the log window takes it from the queue later.
void TZelmora_MainForm::LogMsg(const QString &Text, TLogLevel Level)
{
    if (AppClosing)
        return;
    // A worker's line waits while the queue is near its bound for status lines, until the log
    // window's drain makes room, so a run of thousands of entries pushes no earlier line out.
    // The GUI thread (which drains) never waits; the wait is bounded.
    if (!TThread::IsGuiThread()) {
        // Nine tenths of the bound: a cap of 1000 would make workers wait from 900 lines on.
        constexpr qsizetype nearCap = LogStatusQueueCap - LogStatusQueueCap / 10;
        // At most 3000 sleeps of 10 ms, about 30 seconds. After that, or as soon as closing
        // begins, the line is queued even if the queue is still nearly full.
        for (int i = 0; i < 3000 && LogQueueCount() >= nearCap && !AppClosing; ++i)
            TThread::Sleep(10);
    }
    TLog_Form::QueueLog(Text, Level, true);
}

// ---- creation -------------------------------------------------------------------------------

void TZelmora_MainForm::FormCreate()
{
    // A window created after an earlier one was closed in the same process would otherwise start
    // with logging switched off.
    AppClosing = false;
    m_lock.SetServerID(ToolboxLockId());
    // The lock is taken before any file is read, so a start that fails here leaves the lists empty
    // and the files untouched.
    if (!m_lock.StartServer())
        return; // the caller refuses the start (LockHeld false)
    if (Log_Form) {
        // The zero timer lets the click be handled completely before LogDockChanged looks at the
        // new state. With this window as context, the call is dropped if the window goes first.
        connect(Log_Form->Dock_TB, &QToolButton::clicked, this,
                [this] { QTimer::singleShot(0, this, [this] { LogDockChanged(); }); });
        Log_Form->SetLogTimer(true, 1000);
    }
    Lists.GroupList.clear();
    Lists.PingJobList.Clear();
    InitDataProcessor(&TbSettings.ActionProcessor);
    ReadIniFile(IniFileName, Start.Files.PingFileName); // throws for an unreadable file
    SetupLogForm();
    VendorList.Load();
    Lists.NagiosQueue.Clear();
    ApplyTrayIconSetting();
    SysErr_Led->SetLedOn(false);
    // Must come before the rules are read, because it installs the load guard that also decides on
    // the rules' own processors.
    loadProcessors();
    Lists.ActionGroupList.clear();
    ClearAutoList();
    QString err;
    // A missing rules file is a normal state and is passed over silently. A file that exists but
    // cannot be read is logged, and the start goes on.
    if (QFileInfo::exists(Start.Files.RulesFileName) && !ReadAutoListXml(Start.Files.RulesFileName, &err))
        LogMsg(QStringLiteral("read rules failed : ") + Start.Files.RulesFileName + QStringLiteral(" (") + err +
                   QLatin1Char(')'),
               lvError);
    AutoUpdate = ReadRegBool(kZelmoraKey, QStringLiteral("AutoUpdate"), false);
    // The downloader is only configured here; Show_TimerTimer decides whether it is started.
    AppDownloader = std::make_unique<TAppDownloader>(QStringLiteral("Zelmora"));
    AppDownloader->SetUpdUrl(kUpdateUrl);
    AppDownloader->SetCurrVersion(GetFileVersion());
    AppDownloader->SetAppHwnd(qint32(Handle()));
    AppDownloader->SetAppSetup(true);
    AppDownloader->SetAutoStart(true);
    AppDownloader->SetFlags(1);
    AppDownloader->SetUpdaterFn(GetExeDir() + QStringLiteral("zelupd"));
    AppDownloader->SetAppVerHint(false);
    // Only noted at this point. The user is told from Show_TimerTimer, when the window is already
    // on screen.
    SslAvailable = QSslSocket::supportsSsl();
    MailQueue->Clear();
}

void TZelmora_MainForm::loadProcessors()
{
    // Libraries run inside a root program: only trusted files are loaded (the guard is asked by
    // every load of the processor list and of the rules' processors).
    TDynLib::SetLoadGuard(trustedLibrary);
    ClearPreProcList(&PreProcList);
    QString err;
    if (QFileInfo::exists(PreProcListFileName) && !ReadPreprocListXml(PreProcListFileName, &PreProcList, &err))
        LogMsg(QStringLiteral("read processor list failed : ") + PreProcListFileName + QStringLiteral(" (") + err +
                   QLatin1Char(')'),
               lvError);
    // Runs after a failed read as well, on whatever entries the list holds by then.
    LoadPreProcLibs(&PreProcList);
}

// Called at creation and again after each accepted settings dialog, so every step has to bear
// repetition.
void TZelmora_MainForm::SetupLogForm()
{
    if (Log_Form) {
        Log_Form->SetInstanceNo(0);
        Log_Form->setWindowTitle(QStringLiteral("Zel-Toolbox Log"));
        Log_Form->SetDockSite(Log_Panel);
        Log_Form->SetNotifyHandle(Handle());
        Log_Form->SetFilterListFile(LogFilterFile);
    }
    // A configured log directory that does not exist is replaced in LogProps by the one from the
    // start state, even when there is no log window.
    if (!IsExistingLogDir(LogProps.LogPath))
        LogProps.LogPath = Start.Files.LogDir;
}

void TZelmora_MainForm::ApplyTrayIconSetting()
{
    TrayIcon1->setVisible(TbSettings.TrayIcon);
}

// Shows a state through font, border, fill and caption shadow, and keeps it in the label's tag as
// 1 or 0.
void TZelmora_MainForm::SetBevelLabelState(TBevelLabel *Label, bool Active)
{
    if (!Label)
        return;
    // Colours as the suite stores them (blue, green, red from the high byte down).
    if (Active) {
        Label->SetFontColor(0x80FF80);
        Label->LabelBorder->SetfpColor(0x00FF00);
        Label->LabelFill->SetfpColor2(0x00CE00);
    } else {
        Label->SetFontColor(0x808080);
        // Read in that byte order, 0xA4A0A0 is blue A4, green A0 and red A0, a grey with a slight
        // blue tint.
        Label->LabelBorder->SetfpColor(0xA4A0A0);
        Label->LabelFill->SetfpColor2(0x808080);
    }
    Label->CaptionProp->cpShadow()->SetspShadow(Active);
    SetTag(Label, Active ? 1 : 0);
}

// ---- first show -----------------------------------------------------------------------------

void TZelmora_MainForm::showEvent(QShowEvent *e)
{
    QMainWindow::showEvent(e);
    // Show events come again whenever the window returns from the tray. The flag limits FormShow
    // to the first one, since a second run would create another ping frame, and it is set before
    // the call so that a nested show event cannot enter either.
    if (!m_shown) {
        m_shown = true;
        FormShow();
    }
}

void TZelmora_MainForm::FormShow()
{
    PageControl1->setTabText(0, QStringLiteral("         Ping         "));
    PageControl1->setTabText(1, QStringLiteral("       IP-Addr        "));
    Admin_Label->SetCaption(QStringLiteral("Root"));
    PageControl1->setTabVisible(1, false);
    SetBevelLabelState(Admin_Label, Start.RootUser);
    LogMsg(QStringLiteral("start application"), lvInfo);
    const QRect scr = screen() ? screen()->geometry() : QRect(0, 0, 1024, 768);
    // Start values that centre the current size: on a 1920 by 1080 screen a window of 900 by 414
    // gets left 960 - 450 = 510 and top 540 - 207 = 333.
    qint32 left = scr.width() / 2 - width() / 2, top = scr.height() / 2 - height() / 2;
    qint32 w = width(), h = height();
    if (LoadFormGeometry(QStringLiteral("zelmora_main_") + QString::number(0), top, left, w, h)) {
        // A stored size is raised to the window's minimum, so a saved width of 700 becomes 900.
        setGeometry(left, top, std::max(w, 900), std::max(h, 300));
    } else {
        setGeometry(left, top, 900, 600);
    }
    Ping_Frame = new TPing_Frame(Lists, this);
    Ping_Frame->RootUser = Start.RootUser;
    // The frame's run only borrows the queue, which stays owned by this window. Both this and
    // RootUser are set before InitFrame so that it already finds them.
    Ping_Frame->Run->MailQueue = MailQueue.get();
    TabSheet_Ping->layout()->addWidget(Ping_Frame);
    try {
        // A failure here is logged and the start continues with the frame as far as it got.
        Ping_Frame->InitFrame();
    } catch (const std::exception &ex) {
        LogMsg(QStringLiteral("general error : ") + QString::fromUtf8(ex.what()), lvInfo);
    }
    // Docked before it is shown, so that no window of its own flashes up at start.
    if (Log_Form && !Log_Form->Dock_TB->isChecked())
        Log_Form->DockLogWindow(true);
    ShowLogWindow(LogProps.ShowLog);
    Show_Timer->start();
    Status_Timer->start();
    m_lastTick = monoMs();
    TrayIcon1->setVisible(true);
    // Depends on the docked state and on the tag that ShowLogWindow sets, so it has to follow
    // both.
    ArrangeLogPanel();
    // Posted, not called, so that the window is hidden after this show event has ended.
    // ToggleMainWindow then finds it visible and hides it.
    if (Start.StartMinimized)
        PostMessage(Handle(), ProgramProfile().MsgAction, TbActToggleWindow, 0);
}

void TZelmora_MainForm::Show_TimerTimer()
{
    // Stopped before anything else, because a message box runs its own event loop, in which the
    // timer would fire again.
    Show_Timer->stop();
    if (!SslAvailable) {
        // Where nobody can answer the box (offscreen, headless) it goes to standard error only.
        if (MessageBoxAnswerable())
            ShowAppMessageBox(QStringLiteral("SSL could not be initialized!"), QStringLiteral("Error"), mtError);
        else
            std::fprintf(stderr, "Error: SSL could not be initialized!\n");
    }
    if (ShowScanWindow)
        ShowScanWindow();
    PageControl1->setCurrentIndex(0);
    // Updates are looked for only by instance 0, with the option switched on and the updater
    // program present. The monitor under the window's corner is passed along.
    if (AppDownloader && AppDownloader->UpdaterExists() && AutoUpdate && Start.InstanceNo == 0)
        AppDownloader->Start(GetMonitorIdxAt(x(), y()));
    if (StartMailThread)
        StartMailThread();
}

void TZelmora_MainForm::Status_TimerTimer()
{
    const qint64 now = monoMs();
    // Keeps the longest pause between two ticks as a measure of how long the GUI thread was
    // blocked: ticks at 1000, 1500 and 4000 ms give gaps of 500 and 2500, and 2500 remains.
    if (m_lastTick > 0)
        m_tickMaxGap = std::max(m_tickMaxGap, now - m_lastTick);
    m_lastTick = now;
    if (!Ping_Frame)
        return;
    Ping_Frame->UpdateThreadLabels();
    Ping_Frame->Nagios_Led->SetLedOn(TbSettings.Nagios_Act);
    // The error lights are only switched off here, when their function is disabled. While it is
    // active, the message handler alone sets them, so a tick does not wipe out a reported error.
    if (!TbSettings.Nagios_Act)
        Ping_Frame->NagiosErr_Led->SetLedOn(false);
    Ping_Frame->Notify_Led->SetLedOn(TbSettings.NotifyAct);
    if (!TbSettings.NotifyAct)
        Ping_Frame->NotifyErr_Led->SetLedOn(false);
}

// ---- log view -------------------------------------------------------------------------------

void TZelmora_MainForm::ArrangeLogPanel()
{
    const bool docked = Log_Form && Log_Form->Dock_TB->isChecked();
    // The panel is needed only for a log that is both docked and wanted. An undocked log has its
    // own window, and an empty panel would just take room from the pages.
    if (docked && GetTag(Log_TB) == 1) {
        Log_Panel->setVisible(true);
        // The log takes a third: the tree keeps the greater part of the page.
        const int total = std::max(0, height() - Top_Panel->height());
        // With a window height of 628 and the 28 pixel top panel, 600 remain: 200 for the log and
        // 400 for the pages.
        const int log = total / 3;
        Main_Splitter->setSizes({total - log, log});
    } else {
        Log_Panel->setVisible(false);
    }
}

// Sets the wanted state but does not arrange the splitter; callers follow with ArrangeLogPanel,
// which reads the tag. setChecked emits no clicked signal, so Log_TBClick is not entered again.
void TZelmora_MainForm::ShowLogWindow(bool Show)
{
    if (Log_Form) {
        if (Show)
            Log_Form->show();
        else
            Log_Form->close();
    }
    SetTag(Log_TB, Show ? 1 : 0);
    Log_TB->setChecked(Show);
}

void TZelmora_MainForm::Log_TBClick()
{
    LogMsg(QStringLiteral("Zelmora do log"), lvInfo);
    // A log window that floats minimised counts as shown. A click brings it back instead of
    // closing it.
    if (GetTag(Log_TB) == 1 && Log_Form && Log_Form->isWindow() && Log_Form->isMinimized()) {
        Log_Form->showNormal();
        // The click has already flipped the checkable button to off, so it is set again to match
        // the tag.
        Log_TB->setChecked(true);
        return;
    }
    SetTag(Log_TB, GetTag(Log_TB) == 1 ? 0 : 1);
    ShowLogWindow(GetTag(Log_TB) == 1);
    ArrangeLogPanel();
}

// Places the buttons by hand from the right edge leftwards. On a 900 pixel panel a 23 pixel wide
// Exit_TB lands at 900 - 23 - 4 = 873.
void TZelmora_MainForm::Top_PanelResize()
{
    int x = Top_Panel->width() - Exit_TB->width() - 4;
    for (QToolButton *b : {Exit_TB, About_TB, Help_TB, Config_TB, Log_TB}) {
        b->move(x, 3);
        x -= b->width() + 4;
    }
}

void TZelmora_MainForm::resizeEvent(QResizeEvent *e)
{
    QMainWindow::resizeEvent(e);
    Top_PanelResize();
}

void TZelmora_MainForm::About_TBClick()
{
    if (About_Form)
        About_Form->exec();
}

// ---- settings command -----------------------------------------------------------------------

void TZelmora_MainForm::Config_TBClick()
{
    // The busy flag spans the whole chain from this click through the wait to the end of the
    // dialog. Each way out of the chain must clear it, or the button stays dead.
    if (m_settingsBusy || AppClosing)
        return;
    m_settingsBusy = true;
    // Switched off first so that no new automatic pass follows the one being waited for.
    if (Ping_Frame)
        Ping_Frame->AutoPing_TB->setChecked(false);
    LogMsg(QStringLiteral("stop AutoPing"), lvInfo);
    m_settingsWaitShown = false;
    if (Lists.PingJobList.Count() > 0) {
        // The running pass ends first; the wait goes on from the timer, the GUI stays live.
        ShowWaitForm(1, this);
        m_settingsWaitShown = true;
        m_settingsWait->start();
        return;
    }
    QTimer::singleShot(100, this, &TZelmora_MainForm::settingsShowDialog);
}

void TZelmora_MainForm::settingsWaitTick()
{
    if (AppClosing || Lists.PingJobList.Count() == 0) {
        m_settingsWait->stop();
        // Closes the wait window only if Config_TBClick opened it for this wait.
        if (m_settingsWaitShown)
            CloseWaitForm();
        m_settingsWaitShown = false;
        if (AppClosing) {
            m_settingsBusy = false;
            return;
        }
        QTimer::singleShot(100, this, &TZelmora_MainForm::settingsShowDialog);
    }
}

void TZelmora_MainForm::settingsShowDialog()
{
    // Tested again because closing can begin during the 100 ms before this call.
    if (AppClosing) {
        m_settingsBusy = false;
        return;
    }
    // The libraries are out while the dialog is open and are loaded again below, after an accepted
    // and a cancelled dialog alike.
    UnloadPreProcLibs(&PreProcList);
    const bool ok = SettingsDialog ? SettingsDialog(this) : false;
    // The program may have been closed while the dialog was open. CloseApplication has then
    // already written the settings and emptied the processor list, so neither is touched again.
    if (AppClosing) {
        m_settingsBusy = false;
        return;
    }
    if (ok) {
        SetupLogForm();
        QString err;
        if (!WriteIniFile(IniFileName, &err))
            LogMsg(QStringLiteral("write settings failed : ") + IniFileName + QStringLiteral(" (") + err +
                       QLatin1Char(')'),
                   lvError);
        // AutoUpdate lives in the registry and not in the settings file, so it is written
        // separately.
        WriteRegBool(kZelmoraKey, QStringLiteral("AutoUpdate"), AutoUpdate);
    }
    LoadPreProcLibs(&PreProcList);
    if (Ping_Frame) {
        // Follows the setting, not the state the button had before Config_TBClick switched it off.
        Ping_Frame->AutoPing_TB->setChecked(TbSettings.PingAuto);
        Ping_Frame->UpdateButtons();
    }
    ApplyTrayIconSetting();
    LogMsg(QStringLiteral("re-start AutoPing"), lvInfo);
    m_settingsBusy = false;
}

// ---- keys and tray --------------------------------------------------------------------------

void TZelmora_MainForm::keyPressEvent(QKeyEvent *e)
{
    // The modifiers must match exactly, so Ctrl+Shift+F is not taken here. Ctrl+F itself is
    // swallowed even when there is no frame.
    if (e->key() == Qt::Key_F && e->modifiers() == Qt::ControlModifier) {
        if (Ping_Frame)
            Ping_Frame->ShowSearch(true);
        return;
    }
    if (e->key() == Qt::Key_Escape && PageControl1->currentIndex() == 0) {
        if (Ping_Frame)
            Ping_Frame->EscapePressed();
        return;
    }
    QMainWindow::keyPressEvent(e);
}

void TZelmora_MainForm::ToggleMainWindow()
{
    // Qt counts a minimised window as visible, so toggling one hides it, and only the next call
    // restores it, raises it and gives it the focus.
    if (isVisible()) {
        hide();
    } else {
        showNormal();
        setVisible(true);
        raise();
        activateWindow();
    }
}

// ---- messages -------------------------------------------------------------------------------

bool TZelmora_MainForm::event(QEvent *e)
{
    if (TWinMessageEvent *m = AsWinMessage(e)) {
        // Qt does not support exceptions passing through its event loop, so a failing handler is
        // logged here and the program goes on.
        try {
            if (m->Msg == ProgramProfile().MsgAction)
                HandleToolboxMessage(m->WParam, m->LParam);
            else if (m->Msg == ProgramProfile().MsgLogWindow)
                HandleLogWindowMessage(m->WParam, m->LParam);
            else if (m->Msg == MsgNoToolboxClose)
                HandleCloseMessage();
        } catch (const std::exception &ex) {
            LogMsg(QStringLiteral("general error : ") + QString::fromUtf8(ex.what()), lvInfo);
        }
        // Window messages count as handled even when their number matches none of the three.
        return true;
    }
    return QMainWindow::event(e);
}

void TZelmora_MainForm::HandleToolboxMessage(WPARAM Code, LPARAM Value)
{
    // Messages can arrive before FormShow has created the frame or after the close has deleted it,
    // so each case that uses the frame tests it.
    TPing_Frame *f = Ping_Frame;
    switch (Code) {
    case TbActDataLed:
        if (f)
            f->Data_Led->SetLedOn(true);
        break;
    case TbActRunEnded:
        if (f) {
            // The run is ended first, and only then are its results sent, processed per group and
            // checked for notification mails.
            f->StopPing(true);
            f->SendNagiosResults();
            f->RunGroupResultProcessors();
            f->TriggerNotificationMails();
        }
        break;
    case TbActRefillThreads:
        if (f)
            f->RefillThreads();
        break;
    case TbActFrameEnable:
        if (f)
            f->setEnabled(Value != 0);
        break;
    case TbActScanUndocked: ScanWindowUndocked(qint32(Value)); break;
    case TbActNagiosDone:
        if (f)
            f->HandleNagiosResult(Value);
        break;
    case TbActSysErrLed:
        // 1 switches the light on and any other value off; the state is compared first so that
        // repeated messages change nothing.
        if (Value == 1) {
            if (!SysErr_Led->LedOn())
                SysErr_Led->SetLedOn(true);
        } else if (SysErr_Led->LedOn()) {
            SysErr_Led->SetLedOn(false);
        }
        break;
    case TbActNagiosState:
        if (!f)
            break;
        switch (Value) {
        // The count is read when the message is handled and is not carried in it, so several
        // waiting messages may all show the latest number.
        case NagiosShowPostCount: f->NagiosPost_Label->SetCaption(QString::number(NagiosPostCount)); break;
        case NagiosDataLedOn: f->NagiosData_Led->SetLedOn(true); break;
        case NagiosErrLedOn: f->NagiosErr_Led->SetLedOn(true); break;
        case NagiosErrLedOff: f->NagiosErr_Led->SetLedOn(false); break;
        default: break;
        }
        break;
    case TbActMailSent:
        if (f) {
            f->NotifyData_Led->SetLedOn(true);
            f->Mail_Label->SetCaption(QString::number(MailSentCount()));
        }
        break;
    case TbActMailError:
        if (f)
            f->NotifyErr_Led->SetLedOn(Value == 1);
        break;
    case TbActFailFilter:
        if (f && Value != 0)
            f->ApplyFailFilter();
        break;
    case TbActSuccessFilter:
        if (f && Value != 0)
            f->ApplySuccessFilter();
        break;
    case TbActAggregate:
        // Checks AppClosing as well as the frame, so no levels are aggregated once closing has
        // begun.
        if (!AppClosing && f)
            f->AggregateLevels();
        break;
    case TbActToggleWindow: ToggleMainWindow(); break;
    default: break;
    }
}

void TZelmora_MainForm::HandleLogWindowMessage(WPARAM Code, LPARAM Value)
{
    switch (Code) {
    case LogActWaitForm:
        if (Value == 0)
            CloseWaitForm();
        else if (Value == 1)
            ShowWaitForm(1, this);
        break;
    case LogActArrange: ArrangeLogPanel(); break;
    case LogActClosed:
        // The log window is already closed at this point, so only the button and tag follow.
        // ShowLogWindow would close it a second time.
        Log_TB->setChecked(false);
        SetTag(Log_TB, 0);
        break;
    default: break;
    }
}

void TZelmora_MainForm::HandleCloseMessage()
{
    if (AppClosing)
        return;
    // Closes without asking. The close() that follows leads to closeEvent, where CloseApplication
    // returns true at once because AppClosing is set. The explicit exit ends the event loop even
    // if the window was hidden in the tray.
    CloseApplication(false);
    close();
    QCoreApplication::exit(0);
}

// ---- closing --------------------------------------------------------------------------------

void TZelmora_MainForm::closeEvent(QCloseEvent *e)
{
    // Refused only when the user answers the monitoring question with something other than Close.
    if (CloseApplication(true))
        e->accept();
    else
        e->ignore();
}

// Runs one step of the close and turns both a false result and an exception into a recorded
// failure, so that the later steps still run.
void TZelmora_MainForm::closeStep(const char *what, const std::function<bool(QString *)> &step)
{
    QString err;
    bool ok = false;
    try {
        ok = step(&err);
    } catch (const std::exception &ex) {
        err = QString::fromUtf8(ex.what());
    }
    if (!ok) {
        const QString text = QStringLiteral("close: ") + QLatin1String(what) + QStringLiteral(" failed") +
                             (err.isEmpty() ? QString() : QStringLiteral(": ") + err);
        CloseFailures << text;
        // LogMsg drops lines once AppClosing is set, so failures go to standard error and to
        // CloseFailures.
        std::fprintf(stderr, "%s\n", qPrintable(text));
        std::fflush(stderr);
    }
}

// Returns true when the program may end and false when the user chose to keep it running.
// AppClosing also guards against a second entry: a call during or after the close returns true
// without repeating the steps.
bool TZelmora_MainForm::CloseApplication(bool Ask)
{
    if (AppClosing)
        return true;
    if (Ask && TbSettings.Nagios_Act) {
        const qint32 r = ShowOwnMsgDlg(mtConfirmation, QApplication::applicationName(),
                                       QStringLiteral("Monitoring is active! - Do you want close this application?"),
                                       QStringLiteral("Close"), QStringLiteral("Minimize"), QString(), 0, 0, -1, 1);
        // Only answer 1, Close, goes on. Any other answer keeps the program running and hides the
        // window.
        if (r != 1) {
            // A window that is already hidden must not be toggled, or it would appear instead.
            if (isVisible())
                ToggleMainWindow();
            return false;
        }
    }
    // The final write of the list is announced while the log still takes lines.
    if (Ping_Frame && !TbSettings.IniPingFn.isEmpty())
        LogMsg(QStringLiteral("write config : ") + TbSettings.IniPingFn, lvInfo);
    // Set only after the question, since from here on log lines are dropped and a waiting settings
    // command gives up.
    AppClosing = true;
    // The mail thread ends before the steps that delete the frame and free the mail queue.
    closeStep("stop mail thread", [this](QString *) {
        if (StopMailThread)
            StopMailThread();
        return true;
    });
    ShowWaitForm(1, this);
    closeStep("stop timers", [this](QString *) {
        Status_Timer->stop();
        Show_Timer->stop();
        m_settingsWait->stop();
        if (Log_Form) {
            Log_Form->SetLogTimer(false, 1000);
            Log_Form->close();
        }
        return true;
    });
    closeStep("write ping list", [this](QString *err) {
        if (!Ping_Frame)
            return true;
        bool ok = true;
        // Has its own catch because the frame must be deleted even when DoneFrame throws; the
        // outer one in closeStep would skip the delete.
        try {
            Ping_Frame->DoneFrame();
        } catch (const std::exception &ex) {
            *err = QString::fromUtf8(ex.what());
            ok = false;
        }
        delete Ping_Frame;
        Ping_Frame = nullptr;
        return ok;
    });
    closeStep("close scan window", [this](QString *) {
        if (CloseScanWindow)
            CloseScanWindow();
        return true;
    });
    // Runs after the frame is deleted, because the frame refers to these lists.
    closeStep("free lists", [this](QString *) {
        Lists.PingJobList.Clear();
        ClearGroupList();
        return true;
    });
    closeStep("save window geometry", [this](QString *) {
        const QRect g = geometry();
        return SaveFormGeometry(QStringLiteral("zelmora_main_") + QString::number(0), g.top(), g.left(), g.width(),
                                g.height());
    });
    closeStep("save AutoUpdate",
              [this](QString *) { return WriteRegBool(kZelmoraKey, QStringLiteral("AutoUpdate"), AutoUpdate); });
    closeStep("release instance lock", [this](QString *) {
        m_lock.StopServer();
        return true;
    });
    closeStep("free queues", [this](QString *) {
        VendorList.Clear();
        ClearNagiosQueue();
        // Unloading needs the entries, so it comes before the list is cleared.
        UnloadPreProcLibs(&PreProcList);
        ClearPreProcList(&PreProcList);
        return true;
    });
    closeStep("write settings", [](QString *err) { return WriteIniFile(IniFileName, err); });
    closeStep("write rules", [this](QString *err) {
        Lists.ActionGroupList.clear();
        // The rules have to be written before ClearAutoList empties them. The result is kept so
        // that the lists are freed after a failed write too.
        const bool ok = WriteAutoListXml(Start.Files.RulesFileName, err);
        ClearAutoList();
        return ok;
    });
    closeStep("free mail queue", [this](QString *) {
        ClearMailQueue();
        return true;
    });
    CloseWaitForm();
    // Tells the destructor that everything is freed, so that it does not run its own cleanup.
    m_closeDone = true;
    return true;
}

// ---- records --------------------------------------------------------------------------------

void TZelmora_MainForm::ClearResolvedNames(PPingListEntry Entry)
{
    if (!Entry)
        return;
    Entry->resname.clear();
    Entry->mac.clear();
    Entry->macresname.clear();
}

void TZelmora_MainForm::StopPingThread(PPingListEntry Entry)
{
    // The entry leaves the run before it may be freed: its worker is abandoned (it frees
    // itself and never writes the entry) and the entry is taken out of PingJobList.
    if (!Entry)
        return;
    // A living frame takes the entry out itself. Without one, the same is done by hand on
    // PingJobList.
    if (Ping_Frame) {
        Ping_Frame->ForgetEntry(Entry);
    } else {
        TThreadList<PPingListEntry>::Guard g(Lists.PingJobList);
        if (Entry->PingThread) {
            // A finished worker can no longer free itself and is deleted here, while a running one
            // is only abandoned.
            if (Entry->PingThread->Finished())
                delete Entry->PingThread;
            else
                Entry->PingThread->Abandon();
        }
        g->removeAll(Entry);
    }
    // Cleared after both branches so that the entry keeps no pointer to a worker that may be gone.
    Entry->PingThread = nullptr;
}

void TZelmora_MainForm::StopPingThreads(TPingEntries *List)
{
    if (!List)
        return;
    for (qsizetype i = 0; i < List->Count(); ++i)
        StopPingThread(List->Entry(i));
}

// Index is the entry's position in List. The worker is detached first, because after
// ReleasePingListEntry the entry must not be used again.
void TZelmora_MainForm::FreePingListEntry(PPingListEntry Entry, TPingEntries *List, qsizetype Index)
{
    if (!Entry)
        return;
    StopPingThread(Entry);
    ReleasePingListEntry(Entry, List, Index);
}

void TZelmora_MainForm::ClearPingList(TPingEntries *List)
{
    if (!List)
        return;
    // Ends only because each release also removes the entry from the front of the list.
    while (List->Count() > 0)
        FreePingListEntry(List->Entry(0), List, 0);
}

void TZelmora_MainForm::FreeGroupEntry(PGroupListEntry Group, qsizetype Index)
{
    if (!Group)
        return;
    Group->sName.clear();
    Group->sInfo.clear();
    Group->DataProcessor.ActPreProcParam.clear();
    // All workers of the group are detached before the first entry is freed. ClearPingList stops
    // each entry once more, which finds no worker left.
    StopPingThreads(Group->PingEntries);
    ClearPingList(Group->PingEntries);
    ReleaseGroupEntry(Group, &Lists.GroupList, Index);
}

void TZelmora_MainForm::ClearGroupList()
{
    // As with the ping entries, the loop relies on the release taking the first group out of the
    // list.
    while (!Lists.GroupList.isEmpty())
        FreeGroupEntry(Lists.GroupList.first(), 0);
}

void TZelmora_MainForm::ClearNagiosQueue()
{
    Lists.NagiosQueue.FreeAll([](PNagiosResultEntry e) { delete e; });
}

void TZelmora_MainForm::FreeMailQueueEntry(PSendEmail Entry)
{
    if (!Entry)
        return;
    // The entry owns its receiver list, so that goes first, while the pointer to it can still be
    // read.
    delete Entry->Receivers;
    delete Entry;
}

void TZelmora_MainForm::ClearMailQueue()
{
    MailQueue->FreeAll([](PSendEmail e) { FreeMailQueueEntry(e); });
}

} // namespace zeltoolbox
