/*
 * Implements the settings dialog, the wait for running ping passes and the background request
 * behind the URL test. FormShow copies TbSettings and the other program-wide values into the
 * controls at each show, and Ok_BitBtnClick copies them back before the dialog is accepted. Every
 * way of closing runs through done, which calls FormClose while the window is still visible. The
 * rules page is different: its commands change AutoRespList and write the rules file at once,
 * after WaitUntilNoPassRuns has made sure that no pass is running. PickRule reuses the same
 * dialog, reduced to that page, as a chooser.
 */
#include "toolbox/frm_settings.h"

#include "controls/OwnMsgDlg.h"
#include "core/cl_appdownloader.h"
#include "core/cl_httpget.h"
#include "core/datadefs.h"
#include "core/datadefs_log.h"
#include "core/gen_listfiles.h"
#include "core/ui/dlgbuttons.h"
#include "core/ui/fr_logset.h"
#include "core/ui/frm_shared.h"
#include "core/ui/monitors.h"
#include "engine/ui/clserv_mainrout.h"
#include "engine/ui/fr_preprocset.h"
#include "engine/ui/frm_respmsg.h"
#include "toolbox/fr_ping.h"
#include "toolbox/fr_simplepreproc.h"
#include "toolbox/main.h"
#include "toolbox/navpages.h"
#include "toolbox/pingworker.h"
#include "toolbox/tbsettings.h"
#include "toolbox/tbstartup.h"

#include <QApplication>
#include <QCheckBox>
#include <QEventLoop>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QSplitter>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace zeltoolbox {

// Makes the account frame for the mail page. It is called once, in the constructor, so it must be
// set before the form is created; setting it later has no effect on an existing form.
std::function<QWidget *(QWidget *)> TSettings_Form::MailFrameHook;

// ---- the URL test's request --------------------------------------------------------------------

THTTPRequestThread *THTTPRequestThread::Create(bool CreateSuspended, THttpAction Action, THTTPRequest_Ready OnReady,
                                               THTTPRequest_Error OnError, const QString &Url)
{
    // A request without an OnReady handler is refused, so callers have to test for null.
    if (!OnReady)
        return nullptr;
    // Always made suspended, whatever CreateSuspended says, so that handlers, URL and action are
    // in place before Execute reads them on the other thread.
    auto *t = new THTTPRequestThread(true);
    t->FOnReady = std::move(OnReady);
    t->FOnError = std::move(OnError);
    t->FUrl = Url;
    t->FAction = Action;
    // The object deletes itself after its run, so the plain pointer must not be relied on
    // afterwards. The form keeps m_httpCtl beside it for ending and awaiting the thread.
    t->SetFreeOnTerminate(true);
    // The result of Start is not reported from here. TestUrl_TBClick needs it, so it passes true
    // and starts the request itself.
    if (!CreateSuspended)
        t->Start();
    return t;
}

// Runs on the worker thread: fetch first, then report through Synchronize. A request terminated
// before it began does not touch the network.
void THTTPRequestThread::Execute()
{
    if (Terminated())
        return;
    THttpRequest req;
    req.Url = FUrl;
    req.Tls12Only = true;
    req.IoTimeoutMs = IoTimeoutMs;
    // The lambda lets the transfer ask whether the request has been terminated meanwhile.
    const THttpGetResult r = HttpRequestUrl(req, [this] { return Terminated(); });
    // The events run on the GUI thread; this thread waits, so the object lives meanwhile. A
    // terminated request (replaced, or the program ends) reports nothing.
    Synchronize([this, &r] {
        // Asked again on the GUI thread, because the request may have been terminated while the
        // transfer or the call to the GUI thread was still pending.
        if (Terminated())
            return;
        // An answer counts only with a non-empty body: a request that succeeds but returns no text
        // ends in FOnError. With haNone neither handler is called.
        if (r.Ok && !r.Body.isEmpty()) {
            if (FAction != haNone && FOnReady)
                FOnReady(this, QString::fromUtf8(r.Body), 0, FAction);
        } else if (FAction != haNone && FOnError) {
            FOnError(this);
        }
    });
}

// ---- passes --------------------------------------------------------------------------------------

namespace {
// Either condition is enough. The job list may already be empty while a worker thread is still
// alive, and such a thread still counts as a running pass.
bool passRuns(TPingJobList &Jobs)
{
    return Jobs.Count() != 0 || TPingThread::LiveCount() != 0;
}
} // namespace

// Returns true once no pass runs, and false only when the program is closing. Callers must give up
// on false. The wait keeps the GUI alive through a nested event loop, so other events are handled
// meanwhile and anything read before the call may be out of date after it.
bool WaitUntilNoPassRuns(TPingJobList &Jobs, QWidget *Parent)
{
    if (AppClosing)
        return false;
    // The common case returns here without the wait window ever appearing.
    if (!passRuns(Jobs))
        return true;
    ShowWaitForm(1, Parent);
    QEventLoop loop;
    QTimer tick;
    // Nothing signals the end of a pass to this loop, so the state is polled 20 times a second.
    // Closing the program ends the wait too.
    tick.setInterval(50);
    QObject::connect(&tick, &QTimer::timeout, &loop, [&loop, &Jobs] {
        if (AppClosing || !passRuns(Jobs))
            loop.quit();
    });
    tick.start();
    loop.exec();
    CloseWaitForm();
    // The loop ends for two reasons; only the end of the passes counts as success.
    return !AppClosing;
}

// ---- building -------------------------------------------------------------------------------------

namespace {

const QString kCaption = QStringLiteral("Zel-Toolbox");

// Returns the widget it was given, with its own type, so that creating, naming and assigning fit
// into one expression.
template <typename T>
T *named(T *w, const char *name)
{
    w->setObjectName(QLatin1String(name));
    return w;
}

// The range also limits stored values, because QSpinBox clamps in setValue. A ping timeout of 200
// in the settings appears as 500, the minimum of that box, and OK then saves 500.
QSpinBox *spin(QWidget *parent, const char *name, int min, int max, int step)
{
    auto *s = named(new QSpinBox(parent), name);
    s->setRange(min, max);
    s->setSingleStep(step);
    s->setMinimumWidth(80);
    return s;
}

QCheckBox *check(QWidget *parent, const char *name, const QString &text)
{
    return named(new QCheckBox(text, parent), name);
}

// A page with the light grey panel that stacks its group boxes from the top.
QVBoxLayout *greyPanel(QWidget *page, const char *name)
{
    auto *outer = new QVBoxLayout(page);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *panel = named(new QWidget(page), name);
    // Without auto-fill the palette's window colour would not be painted on a plain child widget.
    panel->setAutoFillBackground(true);
    QPalette p = panel->palette();
    p.setColor(QPalette::Window, QColor(0xEF, 0xEF, 0xEF));
    panel->setPalette(p);
    outer->addWidget(panel);
    // The layout returned belongs to the panel, not to the page. The builders rely on this when
    // they take v->parentWidget() as the parent of their group boxes.
    auto *v = new QVBoxLayout(panel);
    v->setContentsMargins(6, 6, 6, 6);
    v->setSpacing(6);
    return v;
}

QGroupBox *box(QWidget *parent, const char *name, const QString &title)
{
    auto *b = named(new QGroupBox(title, parent), name);
    return b;
}

QToolButton *flatButton(QWidget *parent, const char *name, const QString &text, const QString &hint)
{
    auto *b = named(new QToolButton(parent), name);
    b->setText(text);
    b->setToolTip(hint);
    b->setAutoRaise(true);
    b->setMinimumSize(26, 24);
    return b;
}

// Drawn in code, so no picture file is needed: a red disc with a short white line and a dot below
// it, an exclamation mark. It marks rule entries without any rules.
QIcon noRulesImage()
{
    QPixmap pm(16, 16);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(QColor(0xE0, 0x40, 0x20));
    p.setPen(Qt::NoPen);
    p.drawEllipse(2, 2, 12, 12);
    p.setPen(QPen(Qt::white, 2));
    p.drawLine(8, 5, 8, 9);
    p.drawPoint(8, 12);
    return QIcon(pm);
}

} // namespace

// Builds all pages first, then navigation and tree, and connects the handlers last, so none of
// them can run while controls are still missing. The values come later, in FormShow.
TSettings_Form::TSettings_Form(TPingJobList &Jobs, QWidget *parent) : QDialog(parent), Jobs(Jobs)
{
    setObjectName(QStringLiteral("Settings_Form"));
    setWindowTitle(QStringLiteral("Zel-Toolbox - Settings"));
    QFont f(QStringLiteral("Verdana"));
    f.setPixelSize(11);
    setFont(f);
    setFixedSize(737, 631);
    auto *main = new QVBoxLayout(this);
    main->setContentsMargins(0, 0, 0, 0);
    main->setSpacing(0);
    auto *middle = new QHBoxLayout;
    middle->setSpacing(0);
    Set_VST = named(new QTreeWidget(this), "Set_VST");
    Set_VST->setFixedWidth(176);
    Settings_PageControl = named(new QTabWidget(this), "Settings_PageControl");
    middle->addWidget(Set_VST);
    middle->addWidget(Settings_PageControl, 1);
    main->addLayout(middle, 1);
    Bottom_Panel = NewOkCancelPanel(this, "Bottom_Panel", QMargins(0, 3, 6, 3), 6,
                                    TOkButtonLook{QStringLiteral("&Ok"), "Ok_BitBtn", true}, Ok_BitBtn, Cancel_BitBtn);
    Bottom_Panel->setFixedHeight(38);
    static_cast<void>(Bottom_Panel->setProperty("frameShadow", "Sunken"));
    for (QPushButton *b : {Ok_BitBtn, Cancel_BitBtn}) {
        b->setFixedSize(110, 32);
        QFont bf = b->font();
        bf.setBold(true);
        b->setFont(bf);
    }
    main->addWidget(Bottom_Panel);
    connect(Ok_BitBtn, &QPushButton::clicked, this, [this] {
        Ok_BitBtnClick();
        accept();
    });

    // Pages in page-control order.
    TabSheet2 = named(new QWidget, "TabSheet2");
    TabSheet_Ping = named(new QWidget, "TabSheet_Ping");
    TabSheet_Arp = named(new QWidget, "TabSheet_Arp");
    TabSheet1 = named(new QWidget, "TabSheet1");
    TabSheet3 = named(new QWidget, "TabSheet3");
    TabSheet_Rules = named(new QWidget, "TabSheet_Rules");
    TabSheet_Mail = named(new QWidget, "TabSheet_Mail");
    TabSheet_Tools = named(new QWidget, "TabSheet_Tools");
    // The order of these calls fixes the page indexes. BuildSettingsTree numbers its nodes 0 to 6
    // by the same order, so a tab moved or inserted here needs the same change there.
    Settings_PageControl->addTab(TabSheet2, QStringLiteral("General"));
    Settings_PageControl->addTab(TabSheet_Ping, QStringLiteral("ICMP/IP Ping"));
    Settings_PageControl->addTab(TabSheet_Arp, QStringLiteral("ARP"));
    Settings_PageControl->addTab(TabSheet1, QStringLiteral("Monitoring"));
    Settings_PageControl->addTab(TabSheet3, QStringLiteral("Data-Processors"));
    Settings_PageControl->addTab(TabSheet_Rules, QStringLiteral("Rules"));
    Settings_PageControl->addTab(TabSheet_Mail, QStringLiteral("eMail"));
    Settings_PageControl->addTab(TabSheet_Tools, QStringLiteral("Tools"));
    // Index 7 is the "Tools" page. It has no node in the tree either, and PickRule keeps it hidden
    // when it brings the other tabs back.
    Settings_PageControl->setTabVisible(7, false);

    buildGeneralPage();
    buildPingPage();
    buildArpPage();
    buildNagiosPage();
    // The processor list frame (FormCreate 1-2).
    auto *dv = new QVBoxLayout(TabSheet3);
    dv->setContentsMargins(0, 0, 0, 0);
    DataProc_Panel = named(new QWidget(TabSheet3), "DataProc_Panel");
    auto *dpl = new QVBoxLayout(DataProc_Panel);
    dpl->setContentsMargins(0, 0, 0, 0);
    dv->addWidget(DataProc_Panel);
    // Made without a parent and hidden while it is initialised, so that it cannot appear as a
    // window of its own. It stays hidden inside DataProc_Panel until FormShow calls
    // ShowProcessorFrame(true).
    FPreProcFrame = new TPreProcSet_Frame(nullptr, ClSvrSettings);
    FPreProcFrame->setObjectName(QStringLiteral("PreProcSet_Frame"));
    ShowProcessorFrame(false);
    FPreProcFrame->InitFrame();
    FPreProcFrame->setParent(DataProc_Panel);
    dpl->addWidget(FPreProcFrame);
    buildRulesPage();
    buildMailPage();

    FSinglePage = false;
    Nav = new TNavPages(Set_VST, Settings_PageControl, this);
    Nav->Suspended = [] { return bool(AppClosing); };
    BuildSettingsTree();

    // These signals fire only on a real change. FormShow therefore also calls the matching update
    // methods itself, for the case that a control already holds the value it is given.
    connect(NagiosAct_CB, &QCheckBox::toggled, this, [this] { NagiosAct_CBChange(); });
    connect(Monitor_CB, &QCheckBox::toggled, this, [this] { Monitor_CBChange(); });
    connect(Threads_SpinEdit, &QSpinBox::valueChanged, this, [this] { Threads_SpinEditChange(); });
    connect(TestUrl_TB, &QToolButton::clicked, this, [this] { TestUrl_TBClick(); });
    connect(CheckUpdat_TB, &QPushButton::clicked, this, [this] { CheckUpdat_TBClick(); });
}

TSettings_Form::~TSettings_Form()
{
    // A running URL test ends with the program; its answer is no longer shown.
    if (m_httpCtl) {
        // Terminate only asks the request to stop. The wait gives it up to three times its I/O
        // timeout to do so.
        m_httpCtl->Terminate();
        m_httpCtl->WaitFor(3 * THTTPRequestThread::IoTimeoutMs);
    }
    FHttpThread = nullptr;
    // The log frame is shared with the program and only a guest in Log_GB. It is taken out before
    // Qt deletes the children of this dialog, which would otherwise destroy it too.
    if (LogSetting_Frame && LogSetting_Frame->parentWidget() == Log_GB) {
        LogSetting_Frame->hide();
        LogSetting_Frame->setParent(nullptr);
    }
    // Deleted here by hand, before the base class removes the remaining children; deleting a child
    // also takes it off its parent, so it is not freed twice.
    delete FPreProcFrame;
    FPreProcFrame = nullptr;
}

void TSettings_Form::buildGeneralPage()
{
    QVBoxLayout *v = greyPanel(TabSheet2, "General_Panel");
    QWidget *panel = v->parentWidget();
    QGroupBox *opt = box(panel, "Options_GB", QStringLiteral("Options"));
    auto *g = new QGridLayout(opt);
    AutoPing_CB = check(opt, "AutoPing_CB", QStringLiteral("start Auto-Ping Timer"));
    InitStat_CB = check(opt, "InitStat_CB", QStringLiteral("Init Statistics"));
    TrayIcon_CB = check(opt, "TrayIcon_CB", QStringLiteral("Tray-Icon"));
    // 0 is a valid choice and stands for the maximum; UpdateThreadInfo then shows "max. Threads"
    // beside the box.
    Threads_SpinEdit = spin(opt, "Threads_SpinEdit", 0, 1000, 10);
    ThrdInfo_Label = named(new QLabel(opt), "ThrdInfo_Label");
    ThrdInfo_Label->setMinimumWidth(90);
    g->addWidget(AutoPing_CB, 0, 0);
    g->addWidget(InitStat_CB, 1, 0);
    g->addWidget(new QLabel(QStringLiteral("No. of Ping-Threads"), opt), 0, 1);
    g->addWidget(Threads_SpinEdit, 1, 1);
    g->addWidget(ThrdInfo_Label, 1, 2);
    g->addWidget(TrayIcon_CB, 0, 3);
    g->setColumnStretch(4, 1);
    v->addWidget(opt);

    // Stays empty here. FormShow puts the program's log frame into this box's layout when there is
    // one.
    Log_GB = box(panel, "Log_GB", QStringLiteral("Log-Options"));
    auto *ll = new QVBoxLayout(Log_GB);
    ll->setContentsMargins(2, 2, 2, 2);
    v->addWidget(Log_GB, 1);

    QGroupBox *ip = box(panel, "IpTools_GB", QStringLiteral("IP-Addr Tools"));
    auto *il = new QHBoxLayout(ip);
    il->addWidget(new QLabel(QStringLiteral("ext. IP URL"), ip));
    ExtIp_Edit = named(new QLineEdit(ip), "ExtIp_Edit");
    il->addWidget(ExtIp_Edit, 1);
    v->addWidget(ip);

    ActProc_GB = box(panel, "ActProc_GB", QStringLiteral("Action Data-Processing"));
    auto *al = new QVBoxLayout(ActProc_GB);
    al->setContentsMargins(8, 2, 22, 2);
    FActProcFrame = new TSimplePreProc_Frame(Jobs, ActProc_GB);
    FActProcFrame->setObjectName(QStringLiteral("ActProc_Frame"));
    FActProcFrame->Init(&PreProcList);
    al->addWidget(FActProcFrame);
    v->addWidget(ActProc_GB);

    Update_GB = box(panel, "Update_GB", QStringLiteral("Version-Update"));
    // The selector names the box itself, so the colour does not spread to group boxes nested in
    // it. It depends on the object name given one line earlier.
    Update_GB->setStyleSheet(QStringLiteral("QGroupBox#Update_GB { color: #800000; }"));
    auto *ul = new QHBoxLayout(Update_GB);
    AutoUpdate_CB = check(Update_GB, "AutoUpdate_CB", QStringLiteral("auto-check for update"));
    CheckUpdat_TB = named(new QPushButton(QStringLiteral("Check for Update"), Update_GB), "CheckUpdat_TB");
    ul->addWidget(AutoUpdate_CB);
    ul->addStretch(1);
    ul->addWidget(CheckUpdat_TB);
    v->addWidget(Update_GB);
}

void TSettings_Form::buildPingPage()
{
    QVBoxLayout *v = greyPanel(TabSheet_Ping, "Ping_Panel");
    QWidget *panel = v->parentWidget();
    QGroupBox *def = box(panel, "PingDefault_GB", QStringLiteral("Default Settings ICMP-Ping"));
    auto *g = new QGridLayout(def);
    Active_CB = check(def, "Active_CB", QStringLiteral("Active"));
    PingCnt_SpinEdit = spin(def, "PingCnt_SpinEdit", 1, 100, 1);
    Timeout_SpinEdit = spin(def, "Timeout_SpinEdit", 500, 10000, 500);
    Ttl_SpinEdit = spin(def, "Ttl_SpinEdit", 1, 128, 1);
    PreTime_SpinEdit = spin(def, "PreTime_SpinEdit", 0, 10000, 100);
    Resolve_CB = check(def, "Resolve_CB", QStringLiteral("Resolve IP"));
    ARP_CB = check(def, "ARP_CB", QStringLiteral("send ARP"));
    DisableIpMonitor_CB = check(def, "DisableIpMonitor_CB", QStringLiteral("exclude from Group-Monitoring"));
    // Not offered to the user, but still filled by FormShow and read back by OK, so the stored
    // setting passes through unchanged.
    DisableIpMonitor_CB->setVisible(false);
    g->addWidget(Active_CB, 1, 0);
    g->addWidget(new QLabel(QStringLiteral("No. of Pings"), def), 0, 1);
    g->addWidget(PingCnt_SpinEdit, 1, 1);
    g->addWidget(new QLabel(QStringLiteral("Timeout (ms)"), def), 0, 2);
    g->addWidget(Timeout_SpinEdit, 1, 2);
    g->addWidget(new QLabel(QStringLiteral("TTL"), def), 0, 3);
    g->addWidget(Ttl_SpinEdit, 1, 3);
    g->addWidget(new QLabel(QStringLiteral("Ping Pre-Time (ms)"), def), 0, 4);
    g->addWidget(PreTime_SpinEdit, 1, 4);
    g->addWidget(Resolve_CB, 2, 0, 1, 2);
    g->addWidget(ARP_CB, 2, 2, 1, 2);
    QGroupBox *disp = box(def, "Display_GB", QStringLiteral("Display Options"));
    auto *dl = new QHBoxLayout(disp);
    QGroupBox *fmt = box(disp, "DateTime_GB", QStringLiteral("Date-Time-Format"));
    auto *fl = new QHBoxLayout(fmt);
    DateTime_RB = named(new QRadioButton(QStringLiteral("Date+Time"), fmt), "DateTime_RB");
    Time_RB = named(new QRadioButton(QStringLiteral("Time"), fmt), "Time_RB");
    fl->addWidget(DateTime_RB);
    fl->addWidget(Time_RB);
    ShowDescr_CB = check(disp, "ShowDescr_CB", QStringLiteral("show Description"));
    dl->addWidget(fmt);
    dl->addWidget(ShowDescr_CB);
    dl->addStretch(1);
    g->addWidget(disp, 3, 0, 1, 6);
    g->addWidget(DisableIpMonitor_CB, 4, 0, 1, 3);
    g->setColumnStretch(5, 1);
    v->addWidget(def);

    QGroupBox *opts = box(panel, "PingOptions_GB", QStringLiteral("Default Settings Options"));
    auto *ol = new QHBoxLayout(opts);
    QGroupBox *mon = box(opts, "NagiosMon_GB", QStringLiteral("Nagios-Monitoring"));
    auto *ml = new QVBoxLayout(mon);
    Monitor_CB = check(mon, "Monitor_CB", QStringLiteral("Active"));
    // A panel of its own, so that EnableMonitorPanel can switch the four boxes together while
    // Monitor_CB above stays usable.
    Nagios_Panel = named(new QWidget(mon), "Nagios_Panel");
    auto *np = new QGridLayout(Nagios_Panel);
    np->setContentsMargins(16, 0, 0, 0);
    MonPing_CB = check(Nagios_Panel, "MonPing_CB", QStringLiteral("ICMP-Ping"));
    MonIp_CB = check(Nagios_Panel, "MonIp_CB", QStringLiteral("IP-Ping"));
    MonDp1_CB = check(Nagios_Panel, "MonDp1_CB", QStringLiteral("DataProc-1"));
    MonDp2_CB = check(Nagios_Panel, "MonDp2_CB", QStringLiteral("DataProc-2"));
    np->addWidget(MonPing_CB, 0, 0);
    np->addWidget(MonIp_CB, 0, 1);
    np->addWidget(MonDp1_CB, 1, 0);
    np->addWidget(MonDp2_CB, 1, 1);
    ml->addWidget(Monitor_CB);
    ml->addWidget(Nagios_Panel);
    QGroupBox *mail = box(opts, "PingMail_GB", QStringLiteral("eMail Notification"));
    auto *el = new QVBoxLayout(mail);
    NotifyIcmp_CB = check(mail, "NotifyIcmp_CB", QStringLiteral("ICMP-Ping"));
    NotifyIp_CB = check(mail, "NotifyIp_CB", QStringLiteral("IP-Ping"));
    el->addWidget(NotifyIcmp_CB);
    el->addWidget(NotifyIp_CB);
    el->addStretch(1);
    ol->addWidget(mon, 1);
    ol->addWidget(mail, 1);
    v->addWidget(opts);
    v->addStretch(1);
}

void TSettings_Form::buildArpPage()
{
    QVBoxLayout *v = greyPanel(TabSheet_Arp, "Arp_Panel");
    QWidget *panel = v->parentWidget();
    QGroupBox *opt = box(panel, "ArpOptions_GB", QStringLiteral("Options"));
    auto *g = new QGridLayout(opt);
    ArpTimeout_SpinEdit = spin(opt, "ArpTimeout_SpinEdit", 1, 30, 1);
    ArpRequest_SpinEdit = spin(opt, "ArpRequest_SpinEdit", 1, 5, 1);
    ResolveMacArp_CB = check(opt, "ResolveMacArp_CB", QStringLiteral("Resolve MAC"));
    ResolveIpArp_CB = check(opt, "ResolveIpArp_CB", QStringLiteral("Resolve IP"));
    g->addWidget(new QLabel(QStringLiteral("Timeout (sec)"), opt), 0, 0);
    g->addWidget(ArpTimeout_SpinEdit, 1, 0);
    g->addWidget(new QLabel(QStringLiteral("ARP-Requests"), opt), 0, 1);
    g->addWidget(ArpRequest_SpinEdit, 1, 1);
    g->addWidget(ResolveMacArp_CB, 1, 2);
    g->addWidget(ResolveIpArp_CB, 1, 3);
    g->setColumnStretch(4, 1);
    v->addWidget(opt);
    v->addStretch(1);
}

void TSettings_Form::buildNagiosPage()
{
    QVBoxLayout *v = greyPanel(TabSheet1, "Nagios_PanelPage");
    QWidget *panel = v->parentWidget();
    QGroupBox *nb = box(panel, "Nagios_GB", QStringLiteral("Nagios"));
    auto *g = new QGridLayout(nb);
    NagiosAct_CB = check(nb, "NagiosAct_CB", QStringLiteral("Active"));
    Grafana_CB = check(nb, "Grafana_CB", QStringLiteral("Performance Data"));
    ZelProxy_CB = check(nb, "ZelProxy_CB", QStringLiteral("use Proxy"));
    auto *top = new QHBoxLayout;
    top->addWidget(NagiosAct_CB);
    top->addWidget(Grafana_CB);
    top->addWidget(ZelProxy_CB);
    top->addStretch(1);
    g->addLayout(top, 0, 0, 1, 3);
    NagiosUrl_Edit = named(new QLineEdit(nb), "NagiosUrl_Edit");
    TestUrl_TB = flatButton(nb, "TestUrl_TB", QStringLiteral("Test"), QStringLiteral("test URL"));
    NagiosCont_Edit = named(new QLineEdit(nb), "NagiosCont_Edit");
    NagiosToken_Edit = named(new QLineEdit(nb), "NagiosToken_Edit");
    // Hides the characters on screen only; text() still returns the token as typed, which is what
    // OK stores.
    NagiosToken_Edit->setEchoMode(QLineEdit::Password);
    NagiosCmd_Edit = named(new QLineEdit(nb), "NagiosCmd_Edit");
    NagiosHost_Edit = named(new QLineEdit(nb), "NagiosHost_Edit");
    int r = 1;
    // Puts the five edits into grid rows 1 to 5, below the check boxes in row 0. The Test button
    // goes to row 1 as well, next to the URL it tests.
    for (auto [label, edit] :
         {std::pair{QStringLiteral("URL"), NagiosUrl_Edit}, std::pair{QStringLiteral("Content-Type"), NagiosCont_Edit},
          std::pair{QStringLiteral("Token"), NagiosToken_Edit}, std::pair{QStringLiteral("Cmd"), NagiosCmd_Edit},
          std::pair{QStringLiteral("Host"), NagiosHost_Edit}}) {
        g->addWidget(new QLabel(label, nb), r, 0);
        g->addWidget(edit, r, 1);
        ++r;
    }
    g->addWidget(TestUrl_TB, 1, 2);
    g->setColumnStretch(1, 1);
    v->addWidget(nb);
    QGroupBox *hb = box(panel, "HttpOptions_GB", QStringLiteral("HTTP Options"));
    auto *hl = new QHBoxLayout(hb);
    NagiosTimeout_SpinEdit = spin(hb, "NagiosTimeout_SpinEdit", 1, 60, 1);
    NagiosDebugHttp_CB = check(hb, "NagiosDebugHttp_CB", QStringLiteral("Debug HTTP Data"));
    hl->addWidget(new QLabel(QStringLiteral("Timeout [sec]"), hb));
    hl->addWidget(NagiosTimeout_SpinEdit);
    hl->addSpacing(20);
    hl->addWidget(NagiosDebugHttp_CB);
    hl->addStretch(1);
    v->addWidget(hb);
    v->addStretch(1);
}

void TSettings_Form::buildRulesPage()
{
    auto *v = new QVBoxLayout(TabSheet_Rules);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);
    Panel7 = named(new QFrame(TabSheet_Rules), "Panel7");
    static_cast<QFrame *>(Panel7)->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    Panel7->setFixedHeight(32);
    auto *pl = new QHBoxLayout(Panel7);
    pl->setContentsMargins(4, 2, 4, 2);
    AddResp_TB = flatButton(Panel7, "AddResp_TB", QStringLiteral("Add"), QStringLiteral("Add Rule"));
    EditResp_TB = flatButton(Panel7, "EditResp_TB", QStringLiteral("Edit"), QStringLiteral("Edit Rule"));
    DelResp_TB = flatButton(Panel7, "DelResp_TB", QStringLiteral("Delete"), QStringLiteral("Delete Rule"));
    pl->addWidget(AddResp_TB);
    pl->addWidget(EditResp_TB);
    pl->addWidget(DelResp_TB);
    pl->addStretch(1);
    v->addWidget(Panel7);
    Auto_VST = named(new QTreeView(TabSheet_Rules), "Auto_VST");
    Auto_Model = new TRecordListModel<PAutoListEntry>({QStringLiteral("Name"), QStringLiteral("Rules"),
                                                       QStringLiteral("Resp.Msg Hex-Data"), QStringLiteral("Ackn"),
                                                       QStringLiteral(" ")},
                                                      this);
    m_noRulesImage = noRulesImage();
    // Answers every question the view asks about a cell. The picture appears only in column 4 of
    // an entry without rules. The text is dark red for an entry that is active, not an acknowledge
    // and without rules, and dark blue in all other cases.
    Auto_Model->CellData = [this](const PAutoListEntry &e, int col, int role) -> QVariant {
        if (role == Qt::DisplayRole)
            return RuleCellText(Auto_Model->IndexOf(e), col);
        if (role == Qt::DecorationRole && col == 4 && e->RuleEntries.isEmpty())
            return m_noRulesImage;
        if (role == Qt::ForegroundRole)
            return (e->bAct && !e->bAckn && e->RuleEntries.isEmpty()) ? QColor(0x80, 0, 0) : QColor(0, 0, 0x80);
        return {};
    };
    SetupRecordListView(Auto_VST, Auto_Model, 0xF0FCFF);
    Auto_VST->header()->setStyleSheet(QStringLiteral("QHeaderView::section { font-weight: bold; color: #000080; }"));
    Auto_VST->header()->setSectionsMovable(true);
    Auto_VST->setColumnWidth(0, 200);
    Auto_VST->setColumnWidth(2, 189);
    // Moves the number column to the left edge on screen only. Its logical index stays 4, so
    // RuleCellText, CellData and the width set below go on using 4.
    Auto_VST->header()->moveSection(4, 0);
    // The message data and the acknowledge mark are hidden, not removed; RuleCellText still has
    // text for both columns.
    Auto_VST->setColumnHidden(2, true);
    Auto_VST->setColumnHidden(3, true);
    Auto_VST->header()->setStretchLastSection(false);
    // The "Rules" column takes the space that is left, which is why stretching the last section is
    // switched off first.
    Auto_VST->header()->setSectionResizeMode(1, QHeaderView::Stretch);
    Auto_VST->setColumnWidth(4, 44);
    v->addWidget(Auto_VST, 1);
    connect(AddResp_TB, &QToolButton::clicked, this, [this] { AddResp_TBClick(); });
    connect(EditResp_TB, &QToolButton::clicked, this, [this] { EditResp_TBClick(); });
    connect(DelResp_TB, &QToolButton::clicked, this, [this] { DelResp_TBClick(); });
    connect(Auto_VST, &QTreeView::doubleClicked, this, [this] { EditRule(); });
}

void TSettings_Form::buildMailPage()
{
    QVBoxLayout *v = greyPanel(TabSheet_Mail, "Mail_Panel");
    QWidget *panel = v->parentWidget();
    QGroupBox *opt = box(panel, "MailOptions_GB", QStringLiteral("Options"));
    auto *ol = new QHBoxLayout(opt);
    NotifyAct_CB = check(opt, "NotifyAct_CB", QStringLiteral("Active"));
    NotyfyDebug_CB = check(opt, "NotyfyDebug_CB", QStringLiteral("Debug sending data"));
    ol->addWidget(NotifyAct_CB);
    ol->addSpacing(20);
    ol->addWidget(NotyfyDebug_CB);
    ol->addStretch(1);
    v->addWidget(opt);
    MailHeader_Panel = named(new QLabel(QStringLiteral("eMail Accounts"), panel), "MailHeader_Panel");
    MailHeader_Panel->setAutoFillBackground(true);
    MailHeader_Panel->setStyleSheet(
        QStringLiteral("QLabel { background: #4B4A48; color: #FFFF80; font-weight: bold; padding: 3px; }"));
    v->addWidget(MailHeader_Panel);
    MailAcc_Panel = named(new QWidget(panel), "MailAcc_Panel");
    auto *ml = new QVBoxLayout(MailAcc_Panel);
    ml->setContentsMargins(0, 0, 0, 0);
    v->addWidget(MailAcc_Panel, 1);
    // Without a hook, or when it returns null, the accounts area simply stays empty.
    if (MailFrameHook) {
        FMailFrame = MailFrameHook(MailAcc_Panel);
        if (FMailFrame)
            ml->addWidget(FMailFrame);
    }
}

// ---- tree and pages ---------------------------------------------------------------------------------

void TSettings_Form::BuildSettingsTree()
{
    // Building the tree must not look like a user's selection, so its signals are blocked until
    // the method ends.
    QSignalBlocker block(Set_VST);
    Nav->Clear();
    QTreeWidgetItem *root = Nav->AddNode(0, QStringLiteral("Settings"), QString(), -1, nullptr);
    const struct {
        const char *text, *caption;
    } pages[] = {{"General", "General"},
                 {"ICMP Ping", "ICMP Ping"},
                 {"ARP", "ARP / Scan"},
                 {"Monitoring", "Nagios Monitoring"},
                 {"Data-Processors", "Data-Processors"},
                 {"Rules", "Rules"},
                 {"eMail Notification", "eMail Notification"}};
    // Runs along with the page order of the constructor, from 0 for "General" to 6 for "eMail
    // Notification".
    qint32 i = 0;
    for (const auto &p : pages)
        Nav->AddNode(1, QLatin1String(p.text), QLatin1String(p.caption), i++, root);
    for (int k = 0; k < Settings_PageControl->count(); ++k)
        ShowPage(k, false, QString());
    Set_VST->expandAll();
}

void TSettings_Form::ShowPage(qint32 PageIndex, bool Show, const QString &Caption)
{
    Nav->ShowPage(PageIndex, Show, Caption);
}

void TSettings_Form::ShowProcessorFrame(bool Show)
{
    FPreProcFrame->setVisible(Show);
    // The splitter handle is coloured only while the frame is shown; an empty style sheet gives it
    // its normal look back.
    if (FPreProcFrame->Splitter1)
        FPreProcFrame->Splitter1->setStyleSheet(Show ? QStringLiteral("QSplitter::handle { background: #000080; }")
                                                     : QString());
}

bool TSettings_Form::NagiosAct_CB_Checked() const
{
    return NagiosAct_CB->isChecked();
}

// Switches the edits that matter only with Nagios active. NagiosAct_CB is not among them, since it
// must remain usable to switch everything on again.
void TSettings_Form::EnableNagiosControls(bool Enable)
{
    for (QWidget *w : {static_cast<QWidget *>(NagiosUrl_Edit), static_cast<QWidget *>(NagiosTimeout_SpinEdit),
                       static_cast<QWidget *>(NagiosCont_Edit), static_cast<QWidget *>(NagiosToken_Edit),
                       static_cast<QWidget *>(NagiosCmd_Edit), static_cast<QWidget *>(NagiosDebugHttp_CB),
                       static_cast<QWidget *>(NagiosHost_Edit)})
        w->setEnabled(Enable);
    // The test button also waits for a running test to end.
    TestUrl_TB->setEnabled(Enable && !FHttpThread);
}

void TSettings_Form::EnableMonitorPanel()
{
    // Follows the check box alone; the four marks keep their state while the panel is disabled.
    Nagios_Panel->setEnabled(Monitor_CB->isChecked());
}

void TSettings_Form::UpdateThreadInfo()
{
    ThrdInfo_Label->setText(Threads_SpinEdit->value() == 0 ? QStringLiteral("max. Threads") : QString());
}

// ---- show, OK, close ------------------------------------------------------------------------------

bool TSettings_Form::ShowSettingsDialog(TZelmora_MainForm *Owner)
{
    if (!Owner)
        return false;
    // The dialog is made at the first call and then kept by its owner, so later calls show the
    // same object. That is why FormShow has to reload every control and cannot count on fresh
    // ones.
    if (!Owner->Settings_Form)
        Owner->Settings_Form = new TSettings_Form(Owner->Lists.PingJobList, Owner);
    return Owner->Settings_Form->exec() == QDialog::Accepted;
}

void TSettings_Form::showEvent(QShowEvent *e)
{
    // Centres the dialog on its parent. For a parent at (0, 0) of 1000 by 800 the centres are
    // (499, 399) and (368, 315), so the dialog moves to (131, 84).
    if (QWidget *p = parentWidget())
        move(p->geometry().center() - rect().center());
    // Runs before the base class handles the event, so the controls hold current values when the
    // window appears.
    FormShow();
    QDialog::showEvent(e);
}

// Loads everything the dialog shows, in any mode. FSinglePage decides at the end between the
// normal view with the tree and the reduced one of PickRule.
void TSettings_Form::FormShow()
{
    const TToolboxSettings &s = TbSettings;
    AutoPing_CB->setChecked(s.PingAuto);
    InitStat_CB->setChecked(s.InitStatistics);
    Threads_SpinEdit->setValue(s.IniPingThreads);
    TrayIcon_CB->setChecked(s.TrayIcon);
    ExtIp_Edit->setText(s.ExtIpUrl);
    Active_CB->setChecked(s.PingActive);
    PingCnt_SpinEdit->setValue(s.IniPingCount);
    Timeout_SpinEdit->setValue(s.IniPingTimeout);
    Ttl_SpinEdit->setValue(s.IniPingTtl);
    PreTime_SpinEdit->setValue(s.IniPingPreTime);
    Resolve_CB->setChecked(s.IniPingResolveIp);
    ARP_CB->setChecked(s.IniPingSendArp);
    (s.IniPingFormat ? Time_RB : DateTime_RB)->setChecked(true);
    ShowDescr_CB->setChecked(s.IniShowDescr);
    DisableIpMonitor_CB->setChecked(s.DisableMonitor);
    Monitor_CB->setChecked(s.PingMonitor);
    MonPing_CB->setChecked(s.PingMonitorPing);
    MonIp_CB->setChecked(s.PingMonitorIp);
    MonDp1_CB->setChecked(s.PingMonitorDp1);
    MonDp2_CB->setChecked(s.PingMonitorDp2);
    NotifyIcmp_CB->setChecked(s.NotifyIcmp);
    NotifyIp_CB->setChecked(s.NotifyIp);
    ArpTimeout_SpinEdit->setValue(s.IniArpTimeOut);
    ArpRequest_SpinEdit->setValue(s.IniArpReqCnt);
    ResolveMacArp_CB->setChecked(s.IniArpResolveMac);
    ResolveIpArp_CB->setChecked(s.IniArpResolveIp);
    NagiosAct_CB->setChecked(s.Nagios_Act);
    Grafana_CB->setChecked(s.Nagios_Grafana);
    ZelProxy_CB->setChecked(s.Nagios_Proxy);
    NagiosUrl_Edit->setText(s.Nagios_Url);
    NagiosCont_Edit->setText(s.Nagios_Cont);
    NagiosToken_Edit->setText(s.Nagios_Token);
    NagiosCmd_Edit->setText(s.Nagios_Cmd);
    NagiosHost_Edit->setText(s.Nagios_Service);
    NagiosTimeout_SpinEdit->setValue(s.Nagios_Timeout);
    NagiosDebugHttp_CB->setChecked(s.Nagios_DebugHttp);
    NotifyAct_CB->setChecked(s.NotifyAct);
    NotyfyDebug_CB->setChecked(s.NotifyDebug);
    // Called directly because the check box sends no signal when its state did not change, for
    // example when Nagios was off and still is.
    EnableNagiosControls(s.Nagios_Act);
    UpdateThreadInfo();

    ShowProcessorFrame(true);
    // The frame is pointed at the program's own processor list, and the entry chosen at the last
    // show is dropped, before ShowFrame displays the list.
    FPreProcFrame->ProcList = &PreProcList;
    FPreProcFrame->SelEntry = nullptr;
    FPreProcFrame->Top_Panel->setVisible(true);
    FPreProcFrame->ShowFrame();

    FActProcFrame->SetValue(TbSettings.ActionProcessor);
    FActProcFrame->SetPropertiesVisible(false);

    FillRulesTree();

    AutoUpdate_CB->setChecked(Zelmora_MainForm ? Zelmora_MainForm->AutoUpdate : false);
    if (LogSetting_Frame) {
        // Moved into the box only if it sits elsewhere, so a second show does not add it to the
        // layout again.
        if (LogSetting_Frame->parentWidget() != Log_GB) {
            LogSetting_Frame->setParent(Log_GB);
            Log_GB->layout()->addWidget(LogSetting_Frame);
        }
        LogSetting_Frame->SetLogProperties(LogProps);
        LogSetting_Frame->ShowLogProperties();
        LogSetting_Frame->show();
    }

    if (!FSinglePage) {
        Set_VST->setFixedWidth(175);
        Set_VST->setVisible(true);
        Settings_PageControl->setCurrentIndex(0);
        QTreeWidgetItem *root = Set_VST->topLevelItem(0);
        if (root && root->childCount() > 0) {
            // When the first node is still current from the last show, focusing it would change
            // nothing and bring no signal, so its page is shown directly. In all other cases the
            // focus moves there.
            if (Set_VST->currentItem() == root->child(0))
                Nav->ShowFocusedPage();
            else
                Nav->Focus(root->child(0));
        }
        Set_VST->setFocus();
        Set_VST->viewport()->update();
    } else {
        Set_VST->setVisible(false);
    }
    // The reduced view holds for one show only. PickRule sets the flag right before exec, and it
    // is used up here.
    FSinglePage = false;

    const bool updater = Zelmora_MainForm && Zelmora_MainForm->AppDownloader &&
                         Zelmora_MainForm->AppDownloader->UpdaterExists();
    // Automatic and manual checks are both offered only when the main window has a downloader and
    // that finds its updater.
    AutoUpdate_CB->setEnabled(updater);
    CheckUpdat_TB->setEnabled(updater);
    if (MailFrameShow)
        MailFrameShow();
    EnableMonitorPanel();
}

// Copies the controls to TbSettings and to the other program-wide values in memory. The settings
// file itself is not written here; PickRule does that after an accepted dialog, and of the files
// only the log settings are saved in this method.
void TSettings_Form::Ok_BitBtnClick()
{
    TToolboxSettings &s = TbSettings;
    s.PingAuto = AutoPing_CB->isChecked();
    s.IniPingThreads = Threads_SpinEdit->value();
    s.TrayIcon = TrayIcon_CB->isChecked();
    s.ExtIpUrl = ExtIp_Edit->text();

    s.IniPingTimeout = Timeout_SpinEdit->value();
    s.IniPingCount = PingCnt_SpinEdit->value();
    s.IniPingTtl = Ttl_SpinEdit->value();
    // The format is a flag: true means time only, false means date and time. FormShow picks the
    // radio button by the same rule.
    s.IniPingFormat = Time_RB->isChecked();
    s.IniPingPreTime = PreTime_SpinEdit->value();
    s.IniPingResolveIp = Resolve_CB->isChecked();
    s.IniPingSendArp = ARP_CB->isChecked();
    s.IniShowDescr = ShowDescr_CB->isChecked();
    s.PingActive = Active_CB->isChecked();
    s.PingMonitor = Monitor_CB->isChecked();
    s.PingMonitorPing = MonPing_CB->isChecked();
    s.PingMonitorIp = MonIp_CB->isChecked();
    s.PingMonitorDp1 = MonDp1_CB->isChecked();
    s.PingMonitorDp2 = MonDp2_CB->isChecked();
    s.InitStatistics = InitStat_CB->isChecked();
    s.DisableMonitor = DisableIpMonitor_CB->isChecked();
    s.NotifyIcmp = NotifyIcmp_CB->isChecked();
    s.NotifyIp = NotifyIp_CB->isChecked();
    s.NotifyAct = NotifyAct_CB->isChecked();
    s.NotifyDebug = NotyfyDebug_CB->isChecked();

    s.IniArpTimeOut = ArpTimeout_SpinEdit->value();
    s.IniArpReqCnt = ArpRequest_SpinEdit->value();
    s.IniArpResolveIp = ResolveIpArp_CB->isChecked();
    s.IniArpResolveMac = ResolveMacArp_CB->isChecked();

    s.Nagios_Act = NagiosAct_CB->isChecked();
    s.Nagios_Url = NagiosUrl_Edit->text();
    s.Nagios_Post = NagiosTimeout_SpinEdit->value();
    s.Nagios_Cont = NagiosCont_Edit->text();
    s.Nagios_Token = NagiosToken_Edit->text();
    s.Nagios_Cmd = NagiosCmd_Edit->text();
    s.Nagios_Service = NagiosHost_Edit->text();
    s.Nagios_DebugHttp = NagiosDebugHttp_CB->isChecked();
    s.Nagios_Timeout = NagiosTimeout_SpinEdit->value();
    s.Nagios_Grafana = Grafana_CB->isChecked();
    s.Nagios_Proxy = ZelProxy_CB->isChecked();

    // FormClose calls SaveList again after this, and also when the dialog is cancelled, so
    // processor list edits do not depend on OK.
    FPreProcFrame->SaveList();
    ShowProcessorFrame(false);

    TbSettings.ActionProcessor = FActProcFrame->GetValue();

    PAutoListEntry e = focusedRule();
    // Remembers the idx stored in the entry, not its row, for PickRule to return. -1 means that no
    // rule was focused.
    FSelectedRuleIdx = e ? qint32(e->idx) : -1;

    if (Zelmora_MainForm)
        Zelmora_MainForm->AutoUpdate = AutoUpdate_CB->isChecked();

    if (LogSetting_Frame) {
        LogProps = LogSetting_Frame->Props;
        // Without a log ini file the properties change in memory only. A failed write is logged
        // and does not stop the dialog from closing.
        if (!LogIniFile.isEmpty() && !LogSetting_Frame->SaveToIni(LogIniFile))
            TZelmora_MainForm::LogMsg(QStringLiteral("write log settings failed : ") + LogIniFile, lvError);
    }
}

// OK, Cancel and the window's close button all arrive here. FormClose must come before
// QDialog::done, which hides the window; the visibility test keeps it from running for a dialog
// that is not shown.
void TSettings_Form::done(int r)
{
    if (isVisible())
        FormClose();
    QDialog::done(r);
}

// The common end of every close. It runs after OK as well, so each step must bear being done a
// second time.
void TSettings_Form::FormClose()
{
    ShowProcessorFrame(false);
    if (LogSetting_Frame)
        LogSetting_Frame->UpdateViewer();
    if (MailFrameClose)
        MailFrameClose();
    FPreProcFrame->SaveList();
    FActProcFrame->CloseFrame();
}

void TSettings_Form::CheckUpdat_TBClick()
{
    if (Zelmora_MainForm && Zelmora_MainForm->AppDownloader) {
        Zelmora_MainForm->AppDownloader->SetAppVerHint(true);
        // The monitor is found from the dialog's own position, so the downloader gets the one the
        // user is looking at.
        Zelmora_MainForm->AppDownloader->Start(GetMonitorIdxAt(x(), y()));
    }
    // Closes like Cancel, so changes in the controls that were not confirmed with OK are not taken
    // over.
    reject();
}

// Shows the dialog with the rules page alone and returns the idx of the rule focused at OK. The
// result is -1 when OK found no focused rule, and -2 after Cancel or when the program is closing.
qint32 TSettings_Form::PickRule()
{
    // The lists change only while no pass runs: the automatic cycle stops first and the dialog
    // waits for a running pass to end.
    TPing_Frame *pf = Zelmora_MainForm ? Zelmora_MainForm->Ping_Frame : nullptr;
    // The state is kept so that an automatic cycle that was off before is not switched on at the
    // end.
    const bool autoWasOn = pf && pf->AutoPing_TB->isChecked();
    if (pf)
        pf->AutoPing_TB->setChecked(false);
    if (!WaitUntilNoPassRuns(Jobs, this))
        return -2;
    QTabBar *bar = Settings_PageControl->tabBar();
    const QString oldSheet = Settings_PageControl->styleSheet();
    // Squeezes the tab bar to one pixel, since there is nothing to choose between. The old style
    // sheet is put back after the dialog.
    Settings_PageControl->setStyleSheet(QStringLiteral("QTabBar::tab { height: 1px; }"));
    QStringList captions;
    for (int i = 0; i < Settings_PageControl->count(); ++i) {
        captions << bar->tabText(i);
        Settings_PageControl->setTabVisible(i, false);
    }
    const int rules = Settings_PageControl->indexOf(TabSheet_Rules);
    // Looked up by widget, not by number, so this still finds the page if the tab order changes.
    Settings_PageControl->setTabVisible(rules, true);
    Settings_PageControl->setCurrentIndex(rules);
    FSinglePage = true;
    const bool ok = exec() == QDialog::Accepted;
    if (ok) {
        QString err;
        // Only an accepted dialog is written to disk. The rule chosen is returned even if the
        // write fails, which is only logged.
        if (!WriteIniFile(IniFileName, &err))
            TZelmora_MainForm::LogMsg(QStringLiteral("write settings failed : ") + IniFileName + QStringLiteral(" (") +
                                          err + QLatin1Char(')'),
                                      lvError);
    }
    for (int i = 0; i < Settings_PageControl->count() && i < captions.size(); ++i) {
        // All tabs come back except "Tools", which the constructor had hidden. The captions were
        // noted before and are set again in case the navigation changed them.
        Settings_PageControl->setTabVisible(i, i != Settings_PageControl->indexOf(TabSheet_Tools));
        bar->setTabText(i, captions.at(i));
    }
    Settings_PageControl->setStyleSheet(oldSheet);
    if (pf && autoWasOn)
        pf->AutoPing_TB->setChecked(true);
    return ok ? FSelectedRuleIdx : -2;
}

// ---- URL test ---------------------------------------------------------------------------------------

QString TSettings_Form::AnswerText(const QString &Body)
{
    // Keeps the message box small. A body of 250 characters becomes its first 100, a line break
    // and three dots, 104 in all; one of exactly 100 is shown whole.
    if (Body.size() <= 100)
        return Body;
    return Body.left(100) + QLatin1Char('\n') + QStringLiteral("...");
}

void TSettings_Form::TestUrl_TBClick()
{
    if (FHttpThread)
        return; // one test at a time
    // Made suspended, so that FHttpThread and m_httpCtl are both set before the request runs; the
    // answer is recognised by comparing the sender with FHttpThread. The URL is taken from the
    // edit, so an address can be tested before OK stores it.
    THTTPRequestThread *t = THTTPRequestThread::Create(
        true, haGet,
        [this](THTTPRequestThread *s, const QString &r, quint32 n, THttpAction a) { HttpRequestReady(s, r, n, a); },
        [this](THTTPRequestThread *s) { HttpRequestError(s); }, NagiosUrl_Edit->text());
    if (!t)
        return;
    FHttpThread = t;
    // Taken before the start, because a started request frees itself and must not be asked for it
    // later.
    m_httpCtl = t->Control();
    TestUrl_TB->setEnabled(false);
    if (!t->Start()) {
        TZelmora_MainForm::LogMsg(QStringLiteral("start URL test failed"), lvError);
        // Never started: the object is still ours to free.
        t->SetFreeOnTerminate(false);
        delete t;
        httpDone();
    }
}

// Ends the test for success, failure and a failed start alike. The button comes back only if
// Nagios is active; otherwise it stays disabled like the other controls.
void TSettings_Form::httpDone()
{
    FHttpThread = nullptr;
    m_httpCtl.reset();
    TestUrl_TB->setEnabled(NagiosAct_CB->isChecked());
}

void TSettings_Form::HttpRequestReady(THTTPRequestThread *Sender, const QString &sResult, quint32, THttpAction)
{
    // An answer from any request but the current one is dropped without a message.
    if (Sender != FHttpThread)
        return;
    // The button is given back before the box: the answer belongs to this test alone.
    httpDone();
    ShowAppMessageBox(AnswerText(sResult), kCaption, mtInformation);
}

void TSettings_Form::HttpRequestError(THTTPRequestThread *Sender)
{
    if (Sender != FHttpThread)
        return;
    // Done before the box opens, because the box runs its own event loop and the form should
    // already be ready for the next test.
    httpDone();
    ShowAppMessageBox(QStringLiteral("failed"), kCaption, mtError);
}

// ---- rules page ---------------------------------------------------------------------------------------

qint32 TSettings_Form::CountActiveRules(PAutoListEntry Entry)
{
    if (!Entry)
        return 0;
    qint32 n = 0;
    for (PRuleListEntry r : Entry->RuleEntries)
        if (r && r->bAct)
            ++n;
    return n;
}

QString TSettings_Form::RuleCellText(qsizetype Row, int Column) const
{
    // A row outside the list gives an empty text. This also covers an entry the model does not
    // find, whose index would be negative.
    if (Row < 0 || Row >= Auto_Model->Count())
        return QString();
    PAutoListEntry e = Auto_Model->At(Row);
    switch (Column) {
    case 0: return e->sName;
    // An acknowledge entry shows no count at all, so an empty cell differs from "0", which means
    // no active rule.
    case 1: return e->bAckn ? QString() : QString::number(CountActiveRules(e));
    case 2:
        // A linked processor takes the place of the raw message data. Both pointers are tested
        // because the link can exist without its processor.
        if (e->Proc && e->Proc->Proc)
            return QStringLiteral("[Processor: ") + e->Proc->Proc->sName + QLatin1Char(']');
        return e->sData;
    case 3: return e->bAckn ? QStringLiteral("X") : QString();
    // Counts from 1 with at least two digits: row 0 gives "01", row 9 gives "10" and row 99 gives
    // "100".
    case 4: return QStringLiteral("%1").arg(Row + 1, 2, 10, QLatin1Char('0'));
    default: return QString();
    }
}

// The model takes the pointers in list order, so row numbers match positions in AutoRespList. The
// entries stay the list's; clearing the model happens first so that a second show does not double
// the rows.
void TSettings_Form::FillRulesTree()
{
    Auto_Model->Clear();
    for (PAutoListEntry e : AutoRespList)
        AddRuleNode(e);
}

void TSettings_Form::AddRuleNode(PAutoListEntry Entry)
{
    Auto_Model->Append(Entry);
    RenumberRules();
}

void TSettings_Form::RenumberRules()
{
    // The numbers are the rows' positions; every cell is drawn again.
    Auto_Model->RefreshAll();
    Auto_VST->viewport()->update();
}

// Goes by the current row, not by a selection. The row is compared with the count because an index
// can be left over after the list became shorter, and callers must be ready for null.
PAutoListEntry TSettings_Form::focusedRule() const
{
    const QModelIndex cur = Auto_VST->currentIndex();
    if (!cur.isValid() || cur.row() >= Auto_Model->Count())
        return nullptr;
    return Auto_Model->At(cur.row());
}

// Writes the whole rule list, not a single entry. A failure is logged only; the change stays in
// memory and goes out with the next successful write.
void TSettings_Form::writeRules()
{
    QString err;
    if (!WriteAutoListXml(RulesFileName, &err))
        TZelmora_MainForm::LogMsg(QStringLiteral("write rules failed : ") + RulesFileName + QStringLiteral(" (") + err +
                                      QLatin1Char(')'),
                                  lvError);
}

void TSettings_Form::AddResp_TBClick()
{
    // The wait comes before the entry is made, so giving up here leaves nothing to free.
    if (!WaitUntilNoPassRuns(Jobs, this))
        return;
    auto *entry = new TAutoListEntry;
    InitAutoListEntry(entry, ToolboxInstance);
    TAutoResp_Form *f = GetAutoRespForm();
    f->setWindowTitle(QStringLiteral("Zel-Toolbox - Data Evaluation Rules"));
    f->SetEntry(entry);
    // Up to this point the new entry belongs to this method. OK hands it to AutoRespList and
    // Cancel frees it, so it must never be freed in both branches or kept in neither.
    if (f->exec() == QDialog::Accepted) {
        AutoRespList.append(entry);
        writeRules();
        AddRuleNode(entry);
    } else {
        FreeAutoListEntry(entry);
    }
}

void TSettings_Form::EditRule()
{
    PAutoListEntry e = focusedRule();
    if (!e) {
        Auto_VST->viewport()->update();
        return;
    }
    // The entry dialog changes the entry's rule list at once: only while no pass reads it.
    if (!WaitUntilNoPassRuns(Jobs, this))
        return;
    TAutoResp_Form *f = GetAutoRespForm();
    f->SetEntry(e);
    if (f->exec() == QDialog::Accepted) {
        writeRules();
        Auto_Model->RefreshRow(Auto_Model->IndexOf(e));
    }
    // Also after Cancel, since the entry's rules may have changed by then and with them the count,
    // the colour and the warning picture.
    Auto_Model->RefreshAll();
}

void TSettings_Form::DelResp_TBClick()
{
    PAutoListEntry e = focusedRule();
    if (e) {
        // The question comes before the wait, so a user who declines does not have to sit through
        // a running pass. Only answer 1 goes on to delete.
        const qint32 answer = ShowOwnMsgDlg(mtConfirmation, kCaption,
                                            QStringLiteral("The selected Message will be deleted! Are you sure?"),
                                            QStringLiteral("Yes"), QStringLiteral("No"), QString(), 0, 0, -1, 1);
        if (answer != 1)
            return;
        if (!WaitUntilNoPassRuns(Jobs, this))
            return;
        // Looked up after the wait, because events are handled during it and an earlier position
        // could be out of date.
        const qsizetype pos = AutoRespList.indexOf(e);
        if (pos >= 0) {
            // The row goes first, then the list entry, and the object is freed last, so neither
            // the view nor the list ever holds a pointer to freed memory. The file is written once
            // the list no longer contains the entry.
            Auto_Model->RemoveAt(Auto_Model->IndexOf(e));
            AutoRespList.removeAt(pos);
            FreeAutoListEntry(e);
            writeRules();
        }
    }
    // The rows below a deleted one move up: after removing "02", the former "03" is drawn as "02".
    RenumberRules();
}

} // namespace zeltoolbox
