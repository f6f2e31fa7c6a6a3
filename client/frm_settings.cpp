// The client's settings window (see the header).
#include "client/frm_settings.h"

#include "engine/ui/clserv_widgets.h"
#include "engine/ui/fr_preprocset.h"
#include "engine/ui/settingsnav.h"

#include "client/clsettings.h"
#include "client/mainform.h"
#include "core/cl_appdownloader.h"
#include "core/datadefs.h"
#include "core/gen_datadefs.h"
#include "core/ipcbinding.h"
#include "core/ui/monitors.h"
#include "core/nxNetwork.h"
#include "core/sharedrout.h"
#include "core/ui/fr_ipaddr_mod.h"
#include "core/ui/fr_setrecording.h"
#include "core/ui/frm_shared.h"
#include "engine/gen_datadefs_clserv.h"
#include "engine/ui/clserv_layout.h"
#include "engine/ui/clserv_mainrout.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTabBar>
#include <QTabWidget>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

using namespace zelclient;

namespace {

// Data of the tree items. kPageRole holds the tab index in Settings_PageControl, or -1 for the
// root, which has no page of its own.
constexpr int kPageRole = Qt::UserRole + 1;
constexpr int kCaptionRole = Qt::UserRole + 2;

QCheckBox *check(QWidget *parent, const char *name, const QString &caption)
{
    return Named(new QCheckBox(caption, parent), name);
}

// 224.0.0.0 .. 239.255.255.255.
bool isMulticast(const QString &dotted)
{
    const quint32 a = quint32(IpToLongInt(dotted));
    return (a >> 28) == 0xE && LongIntToIp(qint32(a)) == dotted;
}

// Makes a directory end in exactly the slash it needs: "/data" becomes "/data/", "/data/" stays.
// An empty string stays empty, as a slash added to it would name the root directory.
QString withSlash(QString d)
{
    if (!d.isEmpty() && !d.endsWith(QLatin1Char('/')))
        d += QLatin1Char('/');
    return d;
}

} // namespace

// Builds all pages once; the values come in later, through FormShow at each show. Settings is a
// reference to the caller's value, so that value must outlive the window, and everything written
// to it takes effect outside the dialog at once.
TSettings_Form::TSettings_Form(QWidget *parent, TClSvrSettings &Values) : QDialog(parent), Settings(Values)
{
    setObjectName(QStringLiteral("Settings_Form"));
    setWindowTitle(QLatin1Char('[') + QString::number(GetInstanceNo()) + QStringLiteral("] Settings"));
    setModal(true);
    resize(720, 520);

    auto *main = new QVBoxLayout(this);
    auto *body = new QHBoxLayout;
    main->addLayout(body, 1);
    Set_VST = Named(new QTreeWidget(this), "Set_VST");
    Set_VST->setHeaderHidden(true);
    Set_VST->setFixedWidth(160);
    body->addWidget(Set_VST);
    Settings_PageControl = Named(new QTabWidget(this), "Settings_PageControl");
    // The tree on the left is the only way to change pages, so the tabs themselves are not shown.
    Settings_PageControl->tabBar()->hide();
    body->addWidget(Settings_PageControl, 1);

    auto page = [this](const char *name) {
        QWidget *p = Named(new QWidget(Settings_PageControl), name);
        Settings_PageControl->addTab(p, QString());
        return p;
    };
    // The order of these calls fixes the tab indexes, and buildTree names the pages by index (0 to
    // 4). A page inserted in between needs new numbers there. TabSheet_Tools, index 5, has no tree
    // node.
    TabSheet_Client = page("TabSheet_Client");
    TabSheet_Options = page("TabSheet_Options");
    TabSheet_Ipc = page("TabSheet_Ipc");
    TabSheet_Processor = page("TabSheet_Processor");
    TabSheet_Recording = page("TabSheet_Recording");
    TabSheet_Tools = page("TabSheet_Tools");

    buildClientPage(TabSheet_Client);
    buildOptionsPage(TabSheet_Options);
    buildIpcPage(TabSheet_Ipc);
    buildProcessorPage(TabSheet_Processor);
    buildRecordingPage(TabSheet_Recording);
    buildToolsPage(TabSheet_Tools);
    main->addWidget(buildButtons());

    // Creation.
    Protocol_ComboBox->addItem(QStringLiteral("TCP"), qint32(protTcp));
    // FormShow relies on exactly three fixed entries: it removes every entry from index 3 up
    // before it adds the one for FTP or TFTP.
    Protocol_ComboBox->addItem(QStringLiteral("UDP"), qint32(protUdp));
    Protocol_ComboBox->addItem(QStringLiteral("HTTP / HTTPS"), qint32(protHttp));
    Settings_PageControl->setCurrentIndex(0);
    buildTree();
    RecordingSet_Frame1->SetDefaults();
    if (IpcLibLoaded()) {
        const QString v = IpcLibVersion();
        IpcVer_Label->setText(v.isEmpty() ? QStringLiteral("n/a") : v);
    }

    // Connected last, so filling the protocol list and building the tree do not run the handlers
    // on a half-built window.
    connectControls();
    // The hook keeps a pointer to this window, which is why the destructor clears it.
    TZelServer_MainForm::SettingsDialog = [this](QWidget *) { return Execute(); };
}

// The connection: protocol, server and bind addresses, multicast; the FTP, TFTP and HTTP groups.
void TSettings_Form::buildClientPage(QWidget *page)
{
    auto *v = new QVBoxLayout(page);
    auto *gen = Named(new QGroupBox(QStringLiteral("General"), page), "General_GB");
    auto *f = new QFormLayout(gen);
    Protocol_ComboBox = Named(new QComboBox(gen), "Protocol_ComboBox");
    f->addRow(QStringLiteral("Protocol"), Protocol_ComboBox);
    IpAddr_Frame = Named(new TMod_IpAddr_Port_Frame(gen), "IpAddr_Frame");
    f->addRow(QStringLiteral("Server"), IpAddr_Frame);
    Bind_CB = check(gen, "Bind_CB", QStringLiteral("Bind IP-Addr + Port"));
    BindAddr_Frame = Named(new TMod_IpAddr_Port_Frame(gen), "BindAddr_Frame");
    // The check box takes the place of the row's label, as it does in the multicast row below.
    f->addRow(Bind_CB, BindAddr_Frame);
    UdpDisconnect_CB = check(gen, "UdpDisconnect_CB", QStringLiteral("UDP - Disconnect on Error"));
    f->addRow(UdpDisconnect_CB);
    MultiCast_CB = check(gen, "MultiCast_CB", QStringLiteral("Multicast IP-Addr"));
    McastIp_Frame = Named(new TMod_IpAddr_Port_Frame(gen), "McastIp_Frame");
    // Only the group's address is a setting; OK reads no port from this frame.
    McastIp_Frame->SetPortEnabled(false);
    f->addRow(MultiCast_CB, McastIp_Frame);
    v->addWidget(gen);

    Ftp_GB = Named(new QGroupBox(QStringLiteral("FTP Client Properties"), page), "Ftp_GB");
    auto *ff = new QFormLayout(Ftp_GB);
    FtpUser_Edit = Named(new QLineEdit(Ftp_GB), "FtpUser_Edit");
    FtpPw_Edit = Named(new QLineEdit(Ftp_GB), "FtpPw_Edit");
    FtpPw_Edit->setEchoMode(QLineEdit::Password);
    FtpRemoteDir_Edit = Named(new QLineEdit(Ftp_GB), "FtpRemoteDir_Edit");
    ff->addRow(QStringLiteral("User"), FtpUser_Edit);
    ff->addRow(QStringLiteral("Password"), FtpPw_Edit);
    ff->addRow(QStringLiteral("Remote Dir"), FtpRemoteDir_Edit);
    v->addWidget(Ftp_GB);

    TFtp_GB = Named(new QGroupBox(QStringLiteral("TFTP Client Properties"), page), "TFtp_GB");
    auto *tf = new QFormLayout(TFtp_GB);
    TFtpRemoteDir_Edit = Named(new QLineEdit(TFtp_GB), "TFtpRemoteDir_Edit");
    tf->addRow(QStringLiteral("Remote Dir"), TFtpRemoteDir_Edit);
    v->addWidget(TFtp_GB);

    Http_GB = Named(new QGroupBox(QStringLiteral("HTTP-Client Properties"), page), "Http_GB");
    auto *hf = new QFormLayout(Http_GB);
    Https_CB = check(Http_GB, "Https_CB", QStringLiteral("HTTPS"));
    HttpTimeout_SE = Named(new QSpinBox(Http_GB), "HttpTimeout_SE");
    // The spin box clamps what it is given: a stored time-out of 60 shows as 30, and OK then
    // stores 30. The reconnect time has the same effect at its range of 0 to 600.
    HttpTimeout_SE->setRange(1, 30);
    HttpTimeout_SE->setSuffix(QStringLiteral(" sec"));
    DocumentDir_TB = Named(new QToolButton(Http_GB), "DocumentDir_TB");
    DocumentDir_TB->setText(QStringLiteral("..."));
    DocumentDir_Label = Named(new QLabel(Http_GB), "DocumentDir_Label");
    auto *dr = new QHBoxLayout;
    dr->addWidget(DocumentDir_TB);
    dr->addWidget(DocumentDir_Label, 1);
    SepDoc_CB = check(Http_GB, "SepDoc_CB", QStringLiteral("separate Result-Files"));
    hf->addRow(Https_CB);
    hf->addRow(QStringLiteral("Timeout"), HttpTimeout_SE);
    hf->addRow(QStringLiteral("Documents"), dr);
    hf->addRow(SepDoc_CB);
    v->addWidget(Http_GB);
    v->addStretch(1);
}

// Auto-connect, name, reconnect time, the automatic starts, data rate, log options, update check.
void TSettings_Form::buildOptionsPage(QWidget *page)
{
    auto *v = new QVBoxLayout(page);
    auto *f = new QFormLayout;
    ServerAutoStart_CB = check(page, "ServerAutoStart_CB", QStringLiteral("Auto-Connect"));
    Name_Edit = Named(new QLineEdit(page), "Name_Edit");
    Reconnect_SpinEdit = Named(new QSpinBox(page), "Reconnect_SpinEdit");
    Reconnect_SpinEdit->setRange(0, 600);
    Reconnect_SpinEdit->setSuffix(QStringLiteral(" sec."));
    f->addRow(ServerAutoStart_CB);
    f->addRow(QStringLiteral("Name"), Name_Edit);
    f->addRow(QStringLiteral("Reconnect"), Reconnect_SpinEdit);
    v->addLayout(f);
    // The builder makes the four automatic-start boxes and returns them in this struct. They are
    // kept as members because autoOptions() puts the set together again, with Dr_CB added, for
    // each Show and Take.
    TClSvrAutoOptionControls autoStart;
    v->addWidget(BuildClSvrAutoStartGroup(page, autoStart));
    AutoAyt_CB = autoStart.AutoAyt;
    AutoResp_CB = autoStart.AutoResp;
    AutoSeq_CB = autoStart.AutoSeq;
    AutoIpc_CB = autoStart.AutoIpc;
    Dr_CB = check(page, "Dr_CB", QStringLiteral("Display Data-Rate"));
    AddCr_CB = check(page, "AddCr_CB", QStringLiteral("add LF for ASCII transm."));
    v->addWidget(Dr_CB);
    v->addWidget(AddCr_CB);
    Log_GB = Named(new QGroupBox(QStringLiteral("Log-Options"), page), "Log_GB");
    new QVBoxLayout(Log_GB);
    v->addWidget(Log_GB, 1);
    // Made here but without the log settings yet: these are borrowed with Lend() at each show and
    // handed back when the dialog closes.
    m_log = std::make_unique<TSettingsLogOptions>(Log_GB);
    // The user never sees these three boxes, but they must exist: ipcOptions() passes them to Show
    // and Take together with the visible IPC controls.
    auto *hidden = Named(new QGroupBox(page), "Hidden_GB");
    auto *hl = new QHBoxLayout(hidden);
    IpcAct_CB = check(hidden, "IpcAct_CB", QStringLiteral("IPC"));
    IpcAutoConn_CB = check(hidden, "IpcAutoConn_CB", QStringLiteral("IPC Auto-Connect"));
    LogAyt_CB = check(hidden, "LogAyt_CB", QStringLiteral("Log AYT"));
    for (QCheckBox *c : {IpcAct_CB, IpcAutoConn_CB, LogAyt_CB})
        hl->addWidget(c);
    hidden->hide();
    auto *up = Named(new QGroupBox(QStringLiteral("Version-Update"), page), "Update_GB");
    auto *ul = new QHBoxLayout(up);
    AutoUpdate_CB = check(up, "AutoUpdate_CB", QStringLiteral("auto-check for update"));
    CheckUpdat_TB = Named(new QPushButton(QStringLiteral("Check for Update"), up), "CheckUpdat_TB");
    ul->addWidget(AutoUpdate_CB);
    ul->addWidget(CheckUpdat_TB);
    v->addWidget(up);
}

// The IPC receiver and sender.
void TSettings_Form::buildIpcPage(QWidget *page)
{
    auto *v = new QVBoxLayout(page);
    auto *rg = Named(new QGroupBox(QStringLiteral("IPC Receiver (IPC-Server)"), page), "IpcReceiver_GB");
    auto *rf = new QFormLayout(rg);
    IPC_Edit = Named(new QLineEdit(rg), "IPC_Edit");
    IpcAutoConnect_CB = check(rg, "IpcAutoConnect_CB", QStringLiteral("Auto-Connect"));
    rf->addRow(QStringLiteral("IPC-ID"), IPC_Edit);
    rf->addRow(IpcAutoConnect_CB);
    v->addWidget(rg);
    auto *sg = Named(new QGroupBox(QStringLiteral("IPC Sender (IPC-Client)"), page), "IpcSender_GB");
    auto *sf = new QFormLayout(sg);
    IpcSender_Edit = Named(new QLineEdit(sg), "IpcSender_Edit");
    IpcSenderAutoConnect_CB = check(sg, "IpcSenderAutoConnect_CB", QStringLiteral("Auto-Connect"));
    // Hidden and in no form row, yet still part of the set that ipcOptions() hands out.
    IpcSenderAutoConnect_CB->hide();
    IpcSenderAct_CB = check(sg, "IpcSenderAct_CB", QStringLiteral("Active"));
    IpcProxy_CB = check(sg, "IpcProxy_CB", QStringLiteral("IPC Proxy"));
    OrigMsg_CB = check(sg, "OrigMsg_CB", QStringLiteral("send orig. Message"));
    sf->addRow(QStringLiteral("IPC-ID"), IpcSender_Edit);
    sf->addRow(IpcSenderAct_CB);
    sf->addRow(IpcProxy_CB);
    sf->addRow(OrigMsg_CB);
    v->addWidget(sg);
    IpcVer_Label = Named(new QLabel(QStringLiteral("n/a"), page), "IpcVer_Label");
    v->addWidget(IpcVer_Label);
    v->addStretch(1);
}

// The data processor list.
void TSettings_Form::buildProcessorPage(QWidget *page)
{
    auto *procLayout = new QVBoxLayout(page);
    // The frame gets the settings value itself. Its list is stored by SaveList() on OK, and
    // ShowFrame() is called at each show.
    PreProcSet_Frame1 = new TPreProcSet_Frame(page, Settings);
    PreProcSet_Frame1->setObjectName(QStringLiteral("PreProcSet_Frame1"));
    procLayout->addWidget(PreProcSet_Frame1);
    PreProcSet_Frame1->InitFrame();
}

// The recording settings and directory.
void TSettings_Form::buildRecordingPage(QWidget *page)
{
    auto *v = new QVBoxLayout(page);
    RecordingSet_Frame1 = Named(new TRecordingSet_Frame(page), "RecordingSet_Frame1");
    v->addWidget(RecordingSet_Frame1);
    auto *r = new QHBoxLayout;
    RecordDir_TB = Named(new QToolButton(page), "RecordDir_TB");
    RecordDir_TB->setText(QStringLiteral("..."));
    RecordDir_Label = Named(new QLabel(page), "RecordDir_Label");
    r->addWidget(RecordDir_TB);
    r->addWidget(RecordDir_Label, 1);
    v->addLayout(r);
    v->addStretch(1);
}

// The file manager and message library path (the page is never shown).
void TSettings_Form::buildToolsPage(QWidget *page)
{
    auto *v = new QVBoxLayout(page);
    FileManager_Edit = Named(new QLineEdit(page), "FileManager_Edit");
    MsgLibPath_TB1 = Named(new QToolButton(page), "MsgLibPath_TB1");
    MsgLibPath_Label = Named(new QLabel(page), "MsgLibPath_Label");
    MsgLibPath_TB1->hide();
    MsgLibPath_Label->hide();
    v->addWidget(FileManager_Edit);
    v->addWidget(MsgLibPath_TB1);
    v->addWidget(MsgLibPath_Label);
}

// The OK and Cancel row.
QWidget *TSettings_Form::buildButtons()
{
    auto *bottom = Named(new QWidget(this), "Bottom_Panel");
    auto *bl = new QHBoxLayout(bottom);
    bl->setContentsMargins(4, 4, 4, 4);
    bl->addStretch(1);
    Ok_BitBtn = Named(new QPushButton(QStringLiteral("OK"), bottom), "Ok_BitBtn");
    Cancel_BitBtn = Named(new QPushButton(QStringLiteral("Cancel"), bottom), "Cancel_BitBtn");
    bl->addWidget(Ok_BitBtn);
    bl->addWidget(Cancel_BitBtn);
    return bottom;
}

// Joins the controls to their actions. Most controls are only read by Ok_BitBtnClick; those
// connected here to a settings field or directory write it at once.
void TSettings_Form::connectControls()
{
    // The values are stored before accept(), since accept() leads to done() and makes Execute()
    // return true to a caller that may read the settings straight away.
    connect(Ok_BitBtn, &QPushButton::clicked, this, [this] {
        Ok_BitBtnClick();
        accept();
    });
    connect(Cancel_BitBtn, &QPushButton::clicked, this, [this] { reject(); });
    connect(Protocol_ComboBox, &QComboBox::currentIndexChanged, this, [this] { ArrangeProtocolGroups(); });
    // The clicked signal comes from the user only, so setChecked() in FormShow does not trigger
    // it; ArrangeProtocolGroups sets the address field for that case.
    connect(MultiCast_CB, &QCheckBox::clicked, this, [this](bool on) { McastIp_Frame->SetIpEnabled(on); });
    // These take effect at once and stay after Cancel.
    connect(Https_CB, &QCheckBox::toggled, this, [this](bool on) {
        // The flag is written first because ArrangeProtocolGroups picks the HTTP or HTTPS port for
        // the port field by Settings.Https, not by the box.
        Settings.Https = on;
        ArrangeProtocolGroups();
    });
    connect(HttpTimeout_SE, &QSpinBox::valueChanged, this, [this](int v) { Settings.HttpTimeout = v; });
    connect(DocumentDir_TB, &QToolButton::clicked, this,
            [this] { chooseDir(DocumentDir_Label, &Settings.HttpDocDir, true); });
    connect(RecordDir_TB, &QToolButton::clicked, this,
            [this] { chooseDir(RecordDir_Label, &Settings.RecordDirSetting, true); });
    connect(MsgLibPath_TB1, &QToolButton::clicked, this, [this] { chooseDir(MsgLibPath_Label, &MsgLibPath, false); });
    // Starts the check on the monitor this window is on and then closes as Cancel does, so edits
    // waiting for OK are dropped.
    connect(CheckUpdat_TB, &QPushButton::clicked, this, [this] {
        StartUpdateCheck(true, GetMonitorIdxAt(x(), y()));
        reject();
    });
    connect(Set_VST, &QTreeWidget::currentItemChanged, this,
            [this](QTreeWidgetItem *cur, QTreeWidgetItem *) { Set_VSTFocusChanged(cur); });
}

// This body runs before Qt deletes the child widgets, so the borrowed frame has been given back by
// the time Log_GB goes.
TSettings_Form::~TSettings_Form()
{
    // The log-settings frame belongs to the log window.
    m_log->GiveBack();
    TZelServer_MainForm::SettingsDialog = nullptr;
}

// Fills the navigation tree: one root and, under it, one node per page that can be reached. Each
// node carries its page index and the caption for the page.
void TSettings_Form::buildTree()
{
    Set_VST->clear();
    auto *root = new QTreeWidgetItem(Set_VST, {QStringLiteral("Settings")});
    root->setData(0, kPageRole, -1);
    struct Node {
        const char *name;
        const char *caption;
        int page;
    };
    const Node nodes[] = {{"Client", "Client Setings", 0},
                          {"Options", "Main Options", 1},
                          {"IPC", "IPC Options", 2},
                          {"Data Processor", "Data Processor", 3},
                          {"Recording", "Recording", 4}};
    for (const Node &n : nodes) {
        auto *it = new QTreeWidgetItem(root, {QString::fromLatin1(n.name)});
        it->setData(0, kPageRole, n.page);
        it->setData(0, kCaptionRole, QString::fromLatin1(n.caption));
    }
    // All pages start hidden, including the current one; Set_VSTFocusChanged shows a page when its
    // node is selected.
    for (int i = 0; i < Settings_PageControl->count(); ++i)
        Settings_PageControl->widget(i)->hide();
    Set_VST->expandAll();
}

// Turns the tree's current node into the visible page. Node is null when the tree has no current
// item, and then the page stays as it is.
void TSettings_Form::Set_VSTFocusChanged(QTreeWidgetItem *Node)
{
    // Nothing changes pages once the main window has begun to close.
    const auto *owner = qobject_cast<const TZelServer_MainForm *>(parentWidget());
    if (!Node || (owner && owner->CloseBegun()))
        return;
    if (Node->data(0, kPageRole).toInt() == -1 && Node->childCount() > 0) {
        // The root shows its first child.
        Set_VST->setCurrentItem(Node->child(0));
        return;
    }
    const int page = Node->data(0, kPageRole).toInt();
    if (page < 0)
        return;
    Settings_PageControl->setCurrentIndex(page);
    QWidget *w = Settings_PageControl->widget(page);
    // Needed even after setCurrentIndex: if the index was current already, as page 0 is at the
    // first show, the tab widget changes nothing and the page would stay hidden from buildTree.
    w->show();
    w->setWindowTitle(Node->data(0, kCaptionRole).toString());
}

// Runs the dialog modally and returns true after OK only. The same window can be run again,
// because showing it loads the values anew.
bool TSettings_Form::Execute()
{
    return exec() == QDialog::Accepted;
}

void TSettings_Form::showEvent(QShowEvent *e)
{
    QDialog::showEvent(e);
    FormShow();
}

// The struct is filled by position, so the order here must match its members. Show and Take both
// get this set, which keeps what is displayed and what is stored in step.
TClSvrAutoOptionControls TSettings_Form::autoOptions() const
{
    return {AutoAyt_CB, AutoResp_CB, AutoSeq_CB, AutoIpc_CB, Dr_CB};
}

TClSvrIpcOptionControls TSettings_Form::ipcOptions() const
{
    return {IPC_Edit,    IpcAutoConnect_CB, IpcSender_Edit, IpcSenderAutoConnect_CB, IpcSenderAct_CB,
            IpcProxy_CB, OrigMsg_CB,        IpcAct_CB,      IpcAutoConn_CB,          LogAyt_CB};
}

// Loads every control from the settings. It also takes two things that must be returned: the frame
// processors, unloaded here and reloaded by OK or by done(), and the log settings, lent here and
// given back by done().
void TSettings_Form::FormShow()
{
    UnloadFrameProcessors();
    PreProcSet_Frame1->show();
    PreProcSet_Frame1->ShowFrame();
    m_log->Lend();
    // A protocol the list does not offer (FTP, TFTP set in the file) gets an entry of its own,
    // so OK keeps it.
    for (int i = Protocol_ComboBox->count() - 1; i >= 3; --i)
        Protocol_ComboBox->removeItem(i);
    // The extra entry lands at index 3, after TCP, UDP and HTTP. With one of these three set, none
    // is added.
    if (Settings.IpProtocol == protFtp)
        Protocol_ComboBox->addItem(QStringLiteral("FTP"), qint32(protFtp));
    else if (Settings.IpProtocol == protTFtp)
        Protocol_ComboBox->addItem(QStringLiteral("TFTP"), qint32(protTFtp));
    const int idx = Protocol_ComboBox->findData(qint32(Settings.IpProtocol));
    {
        // Blocked, so the groups are not arranged now, while later controls such as the multicast
        // box still hold old values. The call near the end does it once.
        const QSignalBlocker b(Protocol_ComboBox);
        // A protocol that is not in the list shows as the first entry, TCP, and OK would then
        // store TCP.
        Protocol_ComboBox->setCurrentIndex(idx >= 0 ? idx : 0);
    }
    IpAddr_Frame->SetIpAddr(LongIntToIp(Settings.IpAddr));
    Bind_CB->setChecked(Settings.Bind);
    BindAddr_Frame->SetIpAddr(LongIntToIp(Settings.BindAddr));
    BindAddr_Frame->SetPort(Settings.BindPort);
    UdpDisconnect_CB->setChecked(Settings.UdpDisconnect);
    MultiCast_CB->setChecked(Settings.Multicast);
    McastIp_Frame->SetIpAddr(LongIntToIp(Settings.McastIp));
    FtpUser_Edit->setText(Settings.FtpUser);
    FtpPw_Edit->setText(Settings.FtpPw);
    FtpRemoteDir_Edit->setText(Settings.FtpRemotedir);
    TFtpRemoteDir_Edit->setText(Settings.TFtpRemotedir);
    {
        // Both handlers write to the settings. Without the blockers a clamped time-out would be
        // stored just by opening the window, and the HTTPS box would arrange the groups too early.
        const QSignalBlocker b1(Https_CB);
        const QSignalBlocker b2(HttpTimeout_SE);
        Https_CB->setChecked(Settings.Https);
        HttpTimeout_SE->setValue(Settings.HttpTimeout);
    }
    SepDoc_CB->setChecked(Settings.HttpDocAll);
    ServerAutoStart_CB->setChecked(Settings.ClientAutoStart);
    // An empty name is replaced in the settings themselves, so it stays after Cancel; instance 2
    // gets "Zel_Client_2".
    if (Settings.Name.isEmpty())
        Settings.Name = QStringLiteral("Zel_Client_") + QString::number(GetInstanceNo());
    Name_Edit->setText(Settings.Name);
    Reconnect_SpinEdit->setValue(Settings.ReconnectTime);
    autoOptions().Show(Settings);
    AddCr_CB->setChecked(Settings.SendCR);
    AutoUpdate_CB->setChecked(AutoUpdate);
    ipcOptions().Show(Settings);
    RecordingSet_Frame1->SetSettings(RecordingProps);
    FileManager_Edit->setText(Settings.FileManager);
    // Has to follow the protocol list and the multicast box, as it reads both. It also fills the
    // server's port field, which nothing above sets.
    ArrangeProtocolGroups();
    KeepInWorkArea(this);
    // Every show begins on the first page; the selection reaches Set_VSTFocusChanged, which shows
    // it.
    if (QTreeWidgetItem *root = Set_VST->topLevelItem(0))
        Set_VST->setCurrentItem(root->child(0));
    const QFontMetrics fm = fontMetrics();
    // With no directory chosen the label shows HttpDocsDir instead. The name is shortened to 400
    // pixels for display only; the setting keeps the full path.
    DocumentDir_Label->setText(
        MinimizeName(Settings.HttpDocDir.isEmpty() ? Settings.HttpDocsDir : Settings.HttpDocDir, fm, 400));
    RecordDir_Label->setText(MinimizeName(Settings.RecordDir, fm, 400));
    MsgLibPath_Label->setText(MsgLibPath);
    const bool updater = AppDownloader && AppDownloader->UpdaterExists();
    AutoUpdate_CB->setEnabled(updater);
    CheckUpdat_TB->setEnabled(updater);
}

// The protocol of the current list entry. With no current entry the stored protocol is returned,
// so OK leaves it unchanged.
qint32 TSettings_Form::selectedProtocol() const
{
    const QVariant v = Protocol_ComboBox->currentData();
    return v.isValid() ? v.toInt() : qint32(Settings.IpProtocol);
}

// Fits the client page to the selected protocol. It first puts everything into one base state and
// then lets the protocol's case switch on what it needs, so nothing is left over from the protocol
// selected before.
void TSettings_Form::ArrangeProtocolGroups()
{
    Ftp_GB->hide();
    TFtp_GB->hide();
    Http_GB->hide();
    McastIp_Frame->SetIpEnabled(false);
    BindAddr_Frame->SetEditsEnabled(true);
    Bind_CB->setEnabled(true);
    MultiCast_CB->setEnabled(false);
    UdpDisconnect_CB->setEnabled(false);
    IpAddr_Frame->SetEditsEnabled(false);
    switch (selectedProtocol()) {
    case protUdp:
        IpAddr_Frame->SetEditsEnabled(true);
        // The one port field shows the port setting of the selected protocol; TCP and UDP share
        // IpPort. Ok_BitBtnClick stores by the same mapping, so the two switches must be changed
        // together.
        IpAddr_Frame->SetPort(Settings.IpPort);
        MultiCast_CB->setEnabled(true);
        UdpDisconnect_CB->setEnabled(true);
        McastIp_Frame->SetIpEnabled(MultiCast_CB->isChecked());
        break;
    case protTcp:
        IpAddr_Frame->SetEditsEnabled(true);
        IpAddr_Frame->SetPort(Settings.IpPort);
        break;
    case protHttp:
        BindAddr_Frame->SetEditsEnabled(false);
        Bind_CB->setEnabled(false);
        {
            const auto *m = qobject_cast<const TZelServer_MainForm *>(parentWidget());
            // With another parent, or none, m is null and the box stays usable.
            if (m && !m->TlsAvailable) {
                // Without the blocker, unticking would run the toggled handler, which writes
                // Settings.Https and calls this method again from within itself.
                const QSignalBlocker b(Https_CB);
                Https_CB->setChecked(false);
                Https_CB->setEnabled(false);
            }
        }
        // The port field shows the HTTP(S) port it stores on OK; it is not edited here.
        IpAddr_Frame->SetPort(Settings.Https ? Settings.HttpsPort : Settings.HttpPort);
        Http_GB->show();
        break;
    case protFtp:
        IpAddr_Frame->SetPort(Settings.FtpPort);
        Ftp_GB->show();
        break;
    case protTFtp:
        IpAddr_Frame->SetPort(Settings.TFtpPort);
        TFtp_GB->show();
        break;
    default: break;
    }
}

// Stores the controls in the settings, then reloads the frame processors. Nothing here refuses the
// input or keeps the dialog open: a value that cannot be used is replaced or leaves the old
// setting in place.
void TSettings_Form::Ok_BitBtnClick()
{
    const qint32 prot = selectedProtocol();
    Settings.IpProtocol = TIpProtocol(prot);
    Settings.Bind = Bind_CB->isChecked();
    Settings.BindAddr = IpToLongInt(BindAddr_Frame->GetIpAddr());
    Settings.BindPort = BindAddr_Frame->GetPort();
    // Port 0 is replaced by one that differs between instances: instance 2 gets 40002.
    if (Settings.BindPort == 0)
        Settings.BindPort = 40000 + GetInstanceNo();
    Settings.IpAddr = IpToLongInt(IpAddr_Frame->GetIpAddr());
    const qint32 port = IpAddr_Frame->GetPort();
    switch (prot) {
    case protUdp:
    case protTcp: Settings.IpPort = port; break;
    case protFtp: Settings.FtpPort = port; break;
    case protTFtp: Settings.TFtpPort = port; break;
    case protHttp:
        // Uses the flag that also chose the port shown, before the box overwrites it further down.
        // They can differ: without TLS the box is unticked while the flag may still be true. The
        // field then shows HttpsPort, and the value goes back to HttpsPort instead of replacing
        // HttpPort.
        if (Settings.Https)
            Settings.HttpsPort = port;
        else
            Settings.HttpPort = port;
        break;
    default: break;
    }
    Settings.UdpDisconnect = UdpDisconnect_CB->isChecked();
    Settings.Multicast = MultiCast_CB->isChecked();
    const QString group = McastIp_Frame->GetIpAddr();
    if (isMulticast(group))
        Settings.McastIp = IpToLongInt(group);
    Settings.FtpUser = FtpUser_Edit->text();
    Settings.FtpPw = FtpPw_Edit->text();
    Settings.FtpRemotedir = FtpRemoteDir_Edit->text();
    Settings.TFtpRemotedir = TFtpRemoteDir_Edit->text();
    Settings.ClientAutoStart = ServerAutoStart_CB->isChecked();
    Settings.Name = Name_Edit->text();
    Settings.ReconnectTime = Reconnect_SpinEdit->value();
    autoOptions().Take(Settings);
    Settings.SendCR = AddCr_CB->isChecked();
    ipcOptions().Take(Settings);
    Settings.FileManager = FileManager_Edit->text();
    RecordingProps = RecordingSet_Frame1->GetSettings();
    AutoUpdate = AutoUpdate_CB->isChecked();
    // Take() comes before Save(), so that the choices made in this dialog are the ones saved.
    m_log->Take();
    m_log->Save();
    // Mostly repeats what the handlers wrote at once, but also stores what was set while their
    // signals were blocked: a clamped time-out, or HTTPS switched off for lack of TLS.
    Settings.Https = Https_CB->isChecked();
    Settings.HttpTimeout = HttpTimeout_SE->value();
    Settings.HttpDocAll = SepDoc_CB->isChecked();
    // The list is saved before the processors, unloaded in FormShow, are loaded again.
    PreProcSet_Frame1->SaveList();
    ReloadFrameProcessors();
}

// Every way out passes here: OK through accept(), and Cancel, Escape and the window's close button
// through reject(). That makes it the place to return what FormShow took.
void TSettings_Form::done(int r)
{
    // Close, after OK and after Cancel: the log settings frame goes back to the log window.
    m_log->Close(r == QDialog::Accepted);
    // After OK the processors have been reloaded by Ok_BitBtnClick, so only the other exits do it
    // here.
    if (r != QDialog::Accepted)
        ReloadFrameProcessors();
    QDialog::done(r);
}

// Lets the user pick a directory, starting from *Target, and writes it there at once, so Cancel of
// the settings window does not bring the old one back. Slash asks for a closing slash, as both
// settings directories get; MsgLibPath is stored as chosen.
void TSettings_Form::chooseDir(QLabel *Label, QString *Target, bool Slash)
{
    QString chosen;
    // A cancelled dialog and an empty choice both leave the target and its label as they were.
    if (!SelectDirectoryDlg(this, QStringLiteral("Select Directory"), *Target, &chosen) || chosen.isEmpty())
        return;
    *Target = Slash ? withSlash(chosen) : chosen;
    Label->setText(MinimizeName(*Target, Label->fontMetrics(), 400));
}
