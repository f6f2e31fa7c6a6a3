/*
 * Builds and runs the modal settings dialog of the server program. The constructor creates the
 * widgets, the first show event of a session fills them through FormShow, and OK writes them back
 * into the referenced settings object and some program-wide values such as SerialSettings,
 * AutoUpdate and RecordingProps. Until OK passes its port check, edits of these values stay in
 * widgets and a few path strings, so Cancel drops them. The protocol choice steers the server
 * page: it selects the port shown and the groups that are visible or enabled. Frame processors are
 * unloaded while the dialog is filled and reloaded in done(), which accept() and reject() both
 * reach. ShowSettingsDialog is the entry point and keeps one dialog per owner for reuse.
 */
#include "server/frm_settings.h"

#include "engine/ui/clserv_widgets.h"
#include "engine/ui/fr_preprocset.h"
#include "engine/ui/settingsnav.h"

#include "controls/OwnMsgDlg.h"
#include "core/cl_appdownloader.h"
#include "core/datadefs.h"
#include "core/datadefs_http.h"
#include "core/gen_datadefs.h"
#include "core/gen_listfiles.h"
#include "core/ipcbinding.h"
#include "core/nxNetwork.h"
#include "core/ui/fr_httpset.h"
#include "core/ui/fr_ipaddr_mod.h"
#include "core/ui/fr_serialsetup.h"
#include "core/ui/fr_setrecording.h"
#include "core/ui/frm_shared.h"
#include "core/ui/monitors.h"
#include "engine/gen_datadefs_clserv.h"
#include "engine/ui/clserv_layout.h"
#include "engine/ui/clserv_mainrout.h"
#include "server/mainform.h"
#include "server/srvsettings.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QScrollArea>
#include <QSerialPort>
#include <QSpinBox>
#include <QStackedWidget>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <unistd.h>

using namespace zelserver;

namespace {

// Widths handed to ShowShortPath for the path labels. The label text is for display; the full path
// is kept in a string member, and OK stores that member.
constexpr int PathWidth = 360;
constexpr int RecordPathWidth = 365;

// The parent owns the new box, but the caller still has to put it into a layout.
QCheckBox *check(QWidget *parent, const char *name, const QString &text)
{
    return Named(new QCheckBox(text, parent), name);
}

// Both limits are allowed values. Qt clamps a value set from outside the range, so a stored
// time-out of 5 in a box of 10 to 1000 shows as 10, and OK then stores 10.
QSpinBox *spin(QWidget *parent, const char *name, int lo, int hi)
{
    auto *s = Named(new QSpinBox(parent), name);
    s->setRange(lo, hi);
    return s;
}

QToolButton *dirButton(QWidget *parent, const char *name, const QString &hint)
{
    auto *b = Named(new QToolButton(parent), name);
    b->setText(QStringLiteral("..."));
    b->setToolTip(hint);
    return b;
}

// "/srv/ftp" becomes "/srv/ftp/" and "/srv/ftp/" stays as it is. An empty path stays empty, since
// a lone slash would turn "no directory" into the file system root.
QString withSlash(const QString &d)
{
    return d.isEmpty() || d.endsWith(QLatin1Char('/')) ? d : d + QLatin1Char('/');
}

// Pages of the page control.
enum : int { pgServer = 0, pgOptions, pgIpc, pgProcessor, pgRecording, pgTest, pgTools, pgPageCount };

// The main window the dialog belongs to (its parent), or nullptr for a dialog of another owner.
TZelServer_MainForm *mainFormOf(const QWidget *Dialog)
{
    return qobject_cast<TZelServer_MainForm *>(Dialog->parentWidget());
}

// The serial line of the dialog's main window (nullptr without one or while it has none).
QSerialPort *serialOf(const QWidget *Dialog)
{
    const TZelServer_MainForm *m = mainFormOf(Dialog);
    // The line is looked up on each call and not cached, so the caller works with the one the main
    // window has at that moment.
    return m ? m->Serial : nullptr;
}

} // namespace

// Creates the widgets once per dialog object; the values come later, in FormShow. Settings is kept
// as a reference, so the object passed in must outlive the dialog.
TSettings_Form::TSettings_Form(TClSvrSettings &Values, QWidget *parent) : QDialog(parent), Settings(Values)
{
    setObjectName(QStringLiteral("Settings_Form"));
    setWindowTitle(QStringLiteral("[") + QString::number(GetInstanceNo()) + QStringLiteral("] Settings"));
    setModal(true);
    resize(760, 620);
    auto *main = new QVBoxLayout(this);
    auto *body = new QHBoxLayout;
    main->addLayout(body, 1);

    Set_VST = Named(new QTreeWidget(this), "Set_VST");
    Set_VST->setHeaderHidden(true);
    Set_VST->setFixedWidth(170);
    QFont bold = Set_VST->font();
    bold.setBold(true);
    body->addWidget(Set_VST);

    auto *right = new QVBoxLayout;
    PageCaption_Label = Named(new QLabel(this), "PageCaption_Label");
    PageCaption_Label->setFont(bold);
    right->addWidget(PageCaption_Label);
    Settings_PageControl = Named(new QStackedWidget(this), "Settings_PageControl");
    right->addWidget(Settings_PageControl, 1);
    body->addLayout(right, 1);

    // The names stand in the order of the page enum, because the same index picks the name, the
    // entry in pages and the position in the page control. A new page needs its place in both
    // lists.
    static const char *pageNames[pgPageCount] = {"Server_TabSheet",    "Options_TabSheet",   "Ipc_TabSheet",
                                                 "Processor_TabSheet", "Recording_TabSheet", "Test_TabSheet",
                                                 "Tools_TabSheet"};
    QWidget *pages[pgPageCount];
    for (int i = 0; i < pgPageCount; ++i) {
        pages[i] = Named(new QWidget(Settings_PageControl), pageNames[i]);
        // Pages are added in ascending order to an empty stack, so the stack index equals the pg
        // constant that the navigation uses.
        Settings_PageControl->addWidget(pages[i]);
    }
    buildServerPage(pages[pgServer]);
    buildOptionsPage(pages[pgOptions]);
    buildIpcPage(pages[pgIpc]);
    auto *procLayout = new QVBoxLayout(pages[pgProcessor]);
    // This frame is given the settings object itself. It has its own ShowFrame call in FormShow
    // and its own SaveList call on OK, apart from the field by field copying of the other pages.
    PreProcSet_Frame1 = Named(new TPreProcSet_Frame(pages[pgProcessor], Settings), "PreProcSet_Frame1");
    procLayout->addWidget(PreProcSet_Frame1);
    PreProcSet_Frame1->InitFrame();
    buildRecordingPage(pages[pgRecording]);
    buildTestPage(pages[pgTest]);
    buildToolsPage(pages[pgTools]);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    Ok_BitBtn = Named(new QPushButton(QStringLiteral("&Ok"), this), "Ok_BitBtn");
    Cancel_BitBtn = Named(new QPushButton(QStringLiteral("Cancel"), this), "Cancel_BitBtn");
    buttons->addWidget(Ok_BitBtn);
    buttons->addSpacing(4);
    buttons->addWidget(Cancel_BitBtn);
    buttons->addSpacing(8);
    main->addLayout(buttons);
    connect(Ok_BitBtn, &QPushButton::clicked, this, [this] { Ok_BitBtnClick(); });
    connect(Cancel_BitBtn, &QPushButton::clicked, this, [this] { reject(); });

    // The navigation is given the tree, the page control and the caption label, so it is built
    // after these three and the pages exist.
    buildTree();
    // A first state for the frame. FormShow hands it RecordingProps on each fill, so these
    // defaults are not what the user edits.
    RecordingSet_Frame1->SetDefaults();
    const QString ver = IpcLibVersion();
    IpcVer_Label->setText(QStringLiteral("IPC-Lib version: ") + (ver.isEmpty() ? QStringLiteral("n/a") : ver));
}

TSettings_Form::~TSettings_Form()
{
    // The log part is handed back and saved while the dialog's widgets still exist: the child
    // widgets are deleted by the base class destructor, which runs after this body and after m_log
    // itself is destroyed.
    m_log->GiveBack();
    Set_VST->clear();
    // The log settings as last accepted go to the log settings file.
    m_log->Save();
}

// ---- building ---------------------------------------------------------------------------------

void TSettings_Form::buildServerPage(QWidget *page)
{
    // The groups for all protocols are created here in one column, and ApplyEnablingRules later
    // shows those that fit the chosen protocol. The column sits in a scroll area because some
    // groups ask for a large minimum height.
    auto *pl = new QVBoxLayout(page);
    pl->setContentsMargins(0, 0, 0, 0);
    Server_ScrollBox = Named(new QScrollArea(page), "Server_ScrollBox");
    Server_ScrollBox->setWidgetResizable(true);
    pl->addWidget(Server_ScrollBox);
    auto *box = new QWidget;
    auto *bl = new QVBoxLayout(box);
    // The scroll area takes ownership of box, which was created without a parent. Qt wants the
    // layout installed before this call, so bl is created first.
    Server_ScrollBox->setWidget(box);

    General_GB = Named(new QGroupBox(QStringLiteral("General"), box), "General_GB");
    auto *g = new QGridLayout(General_GB);
    g->addWidget(new QLabel(QStringLiteral("Protocol"), General_GB), 0, 0);
    Protocol_ComboBox = Named(new QComboBox(General_GB), "Protocol_ComboBox");
    const QList<QPair<QString, int>> items = {{QStringLiteral("TCP"), protTcp},
                                              {QStringLiteral("UDP"), protUdp},
                                              {QStringLiteral("FTP"), protFtp},
                                              {QStringLiteral("TFTP"), protTFtp},
                                              {QStringLiteral("HTTP / HTTPS"), protHttp},
                                              {QStringLiteral("Serial"), protSerial}};
    // The protocol value travels as item data. FormShow and ChosenProtocol search and read that
    // data, not the row number, so the rows can be reordered without changing what is stored.
    for (const auto &it : items)
        Protocol_ComboBox->addItem(it.first, it.second);
    g->addWidget(Protocol_ComboBox, 0, 1);
    g->addWidget(new QLabel(QStringLiteral("Port"), General_GB), 0, 2);
    Port_Edit = Named(new QLineEdit(General_GB), "Port_Edit");
    // The pattern also accepts an empty text and any number of digits; the textEdited handler
    // below and the check on OK deal with those cases.
    Port_Edit->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), Port_Edit));
    Port_Edit->setMaximumWidth(80);
    g->addWidget(Port_Edit, 0, 3);
    Bind_CB = check(General_GB, "Bind_CB", QStringLiteral("Bind IP-Addr"));
    g->addWidget(Bind_CB, 1, 0);
    IpAddr_Frame = Named(new TMod_IpAddr_Port_Frame(General_GB), "IpAddr_Frame");
    // The address frames bring their own port field. It is hidden here and for the multicast frame
    // because the port is edited in this dialog's Port_Edit.
    IpAddr_Frame->Port_Edit->hide();
    g->addWidget(IpAddr_Frame, 1, 1, 1, 3);
    MultiCast_CB = check(General_GB, "MultiCast_CB", QStringLiteral("Multicast IP-Addr"));
    g->addWidget(MultiCast_CB, 2, 0);
    McastIp_Frame = Named(new TMod_IpAddr_Port_Frame(General_GB), "McastIp_Frame");
    McastIp_Frame->Port_Edit->hide();
    g->addWidget(McastIp_Frame, 2, 1, 1, 3);
    g->addWidget(new QLabel(QStringLiteral("max. no. of Client connections"), General_GB), 3, 0);
    // The lower limit 0 has a meaning of its own: ApplyEnablingRules shows the "infinite" label
    // beside the box for it.
    MaxClients_SpinEdit = spin(General_GB, "MaxClients_SpinEdit", 0, 10000);
    g->addWidget(MaxClients_SpinEdit, 3, 1);
    Infinite_Label = Named(new QLabel(QStringLiteral("infinite"), General_GB), "Infinite_Label");
    g->addWidget(Infinite_Label, 3, 2);
    bl->addWidget(General_GB);

    ComSetup_Frame = Named(new TComSetup_Frame(box), "ComSetup_Frame");
    ComSetup_Frame->InitFrame();
    // Stays hidden until ApplyEnablingRules finds the serial protocol chosen.
    ComSetup_Frame->hide();
    bl->addSpacing(2);
    bl->addWidget(ComSetup_Frame);

    Ftp_GB = Named(new QGroupBox(QStringLiteral("FTP Server Properties"), box), "Ftp_GB");
    auto *f = new QGridLayout(Ftp_GB);
    f->addWidget(new QLabel(QStringLiteral("User"), Ftp_GB), 0, 0);
    FtpUser_Edit = Named(new QLineEdit(Ftp_GB), "FtpUser_Edit");
    f->addWidget(FtpUser_Edit, 0, 1);
    f->addWidget(new QLabel(QStringLiteral("Password"), Ftp_GB), 0, 2);
    FtpPw_Edit = Named(new QLineEdit(Ftp_GB), "FtpPw_Edit");
    FtpPw_Edit->setEchoMode(QLineEdit::Password);
    f->addWidget(FtpPw_Edit, 0, 3);
    f->addWidget(new QLabel(QStringLiteral("Root-Directory"), Ftp_GB), 1, 0);
    FtpRoot_Label = Named(new QLabel(Ftp_GB), "FtpRoot_Label");
    f->addWidget(FtpRoot_Label, 1, 1, 1, 2);
    RootDir_TB = dirButton(Ftp_GB, "RootDir_TB", QStringLiteral("select path"));
    f->addWidget(RootDir_TB, 1, 3, Qt::AlignLeft);
    FtpResetDir_CB = check(Ftp_GB, "FtpResetDir_CB", QStringLiteral("reset directory before start "));
    f->addWidget(FtpResetDir_CB, 2, 0, 1, 2);
    FtpAnonymLogin_CB = check(Ftp_GB, "FtpAnonymLogin_CB", QStringLiteral("allow AnonymLogin"));
    f->addWidget(FtpAnonymLogin_CB, 2, 2, 1, 2);
    bl->addWidget(Ftp_GB);

    Tftp_GB = Named(new QGroupBox(QStringLiteral("TFTP Server Properties"), box), "Tftp_GB");
    auto *t = new QHBoxLayout(Tftp_GB);
    t->addWidget(new QLabel(QStringLiteral("Root-Directory"), Tftp_GB));
    TFtpRoot_Label = Named(new QLabel(Tftp_GB), "TFtpRoot_Label");
    t->addWidget(TFtpRoot_Label, 1);
    TftpRootDir_TB = dirButton(Tftp_GB, "TftpRootDir_TB", QStringLiteral("select path"));
    t->addWidget(TftpRootDir_TB);
    bl->addWidget(Tftp_GB);

    ForceSend_GB = Named(new QGroupBox(QStringLiteral("Force Sending TCP"), box), "ForceSend_GB");
    auto *fs = new QHBoxLayout(ForceSend_GB);
    ForceSend_CB = check(ForceSend_GB, "ForceSend_CB", QStringLiteral("Active"));
    ForceSendAYT_CB = check(ForceSend_GB, "ForceSendAYT_CB", QStringLiteral("AYT"));
    ForceSendSeq_CB = check(ForceSend_GB, "ForceSendSeq_CB", QStringLiteral("Seq"));
    fs->addWidget(ForceSend_CB);
    fs->addWidget(ForceSendAYT_CB);
    fs->addWidget(ForceSendSeq_CB);
    fs->addStretch(1);
    bl->addWidget(ForceSend_GB);

    Http_GB = Named(new QGroupBox(QStringLiteral("HTTP Server Properties"), box), "Http_GB");
    auto *h = new QVBoxLayout(Http_GB);
    HttpSet_Frame = Named(new THttpSet_Frame(Http_GB), "HttpSet_Frame");
    h->addWidget(HttpSet_Frame);
    bl->addWidget(Http_GB);
    bl->addStretch(1);

    // The port is loaded first, then the rules run. Loading takes the stored port of the new
    // protocol, so a number typed for the previous one is not carried over.
    connect(Protocol_ComboBox, &QComboBox::currentIndexChanged, this, [this] {
        showPortOfProtocol();
        ApplyEnablingRules();
    });
    // HTTP and HTTPS have separate stored ports, so switching between them needs the same two
    // steps as a change of protocol.
    HttpSet_Frame->OnHttpsChange = [this](QObject *) {
        showPortOfProtocol();
        ApplyEnablingRules();
    };
    // Digits only; a text that is no number becomes "0".
    connect(Port_Edit, &QLineEdit::textEdited, this, [this](const QString &t) {
        // The conversion fails for an emptied field and for digits beyond the int range:
        // 9999999999 becomes "0". setText does not emit textEdited, so the handler does not call
        // itself.
        bool ok = false;
        t.toInt(&ok);
        if (!ok)
            Port_Edit->setText(QStringLiteral("0"));
    });
    // toggled and valueChanged also fire when FormShow sets the values, so the rules can run while
    // the dialog is half filled. That does no lasting harm, as FormShow runs them again at its
    // end.
    connect(MultiCast_CB, &QCheckBox::toggled, this, [this] { ApplyEnablingRules(); });
    connect(ForceSend_CB, &QCheckBox::toggled, this, [this] { ApplyEnablingRules(); });
    connect(MaxClients_SpinEdit, &QSpinBox::valueChanged, this, [this] { ApplyEnablingRules(); });
    // The chosen path goes into the working copy FtpRootDir. The last argument asks for a trailing
    // slash, so a root picked here ends in "/".
    connect(RootDir_TB, &QToolButton::clicked, this,
            [this] { chooseDir(&FtpRootDir, FtpRoot_Label, PathWidth, true); });
    connect(TftpRootDir_TB, &QToolButton::clicked, this,
            [this] { chooseDir(&TFtpRootDir, TFtpRoot_Label, PathWidth, true); });
}

// Besides the plain options this page hosts two shared parts: the auto-start group, built by a
// helper, and the log options, which m_log manages inside LogOptions_GB.
void TSettings_Form::buildOptionsPage(QWidget *page)
{
    auto *pl = new QVBoxLayout(page);
    auto *gen = Named(new QGroupBox(QStringLiteral("General"), page), "OptGeneral_GB");
    auto *g = new QGridLayout(gen);
    Clients_CB = check(gen, "Clients_CB", QStringLiteral("Open Client Connections Window"));
    g->addWidget(Clients_CB, 0, 0, 1, 2);
    ServerAutoStart_CB = check(gen, "ServerAutoStart_CB", QStringLiteral("Auto-Connect"));
    g->addWidget(ServerAutoStart_CB, 0, 2);
    g->addWidget(new QLabel(QStringLiteral("Name"), gen), 1, 0);
    Name_Edit = Named(new QLineEdit(gen), "Name_Edit");
    g->addWidget(Name_Edit, 1, 1, 1, 2);
    g->addWidget(new QLabel(QStringLiteral("max. in-active Clients"), gen), 2, 0);
    MaxInactClients_SpinEdit = spin(gen, "MaxInactClients_SpinEdit", 0, 1000);
    g->addWidget(MaxInactClients_SpinEdit, 2, 1);
    g->addWidget(new QLabel(QStringLiteral("active Client time-out"), gen), 3, 0);
    ActClientsTimeOut_SpinEdit = spin(gen, "ActClientsTimeOut_SpinEdit", 10, 1000);
    ActClientsTimeOut_SpinEdit->setSuffix(QStringLiteral(" sec"));
    g->addWidget(ActClientsTimeOut_SpinEdit, 3, 1);
    // The helper creates the boxes and reports them through this local struct. The pointers are
    // copied into members because the struct ends with this method; autoOptions() later puts them
    // together again.
    TClSvrAutoOptionControls autoStart;
    g->addWidget(BuildClSvrAutoStartGroup(gen, autoStart), 4, 0, 1, 3);
    AutoAyt_CB = autoStart.AutoAyt;
    AutoResp_CB = autoStart.AutoResp;
    AutoSeq_CB = autoStart.AutoSeq;
    AutoIpc_CB = autoStart.AutoIpc;
    Dr_CB = check(gen, "Dr_CB", QStringLiteral("Display Data-Rate"));
    g->addWidget(Dr_CB, 5, 0);
    TcpReconnect_CB = check(gen, "TcpReconnect_CB", QStringLiteral("TCP/UDP Reconnect on Error"));
    g->addWidget(TcpReconnect_CB, 5, 1);
    AddCr_CB = check(gen, "AddCr_CB", QStringLiteral("add LF for ASCII transm."));
    g->addWidget(AddCr_CB, 5, 2);
    pl->addWidget(gen);
    auto *upd = Named(new QGroupBox(QStringLiteral("Version-Update"), page), "Update_GB");
    auto *u = new QHBoxLayout(upd);
    AutoUpdate_CB = check(upd, "AutoUpdate_CB", QStringLiteral("auto-check for update"));
    u->addWidget(AutoUpdate_CB);
    CheckUpdat_TB = Named(new QToolButton(upd), "CheckUpdat_TB");
    CheckUpdat_TB->setText(QStringLiteral("Check for Update"));
    u->addWidget(CheckUpdat_TB);
    u->addStretch(1);
    pl->addWidget(upd);
    LogOptions_GB = Named(new QGroupBox(QStringLiteral("Log-Options"), page), "LogOptions_GB");
    // The layout installs itself on the group box, so no pointer is kept. It must be there before
    // the group is handed to TSettingsLogOptions two steps further on.
    new QVBoxLayout(LogOptions_GB);
    pl->addWidget(LogOptions_GB, 1);
    m_log = std::make_unique<TSettingsLogOptions>(LogOptions_GB);
    // clicked fires for user action and not for setChecked, so filling the dialog does not trigger
    // it; the closing ApplyEnablingRules call in FormShow covers that case.
    connect(ServerAutoStart_CB, &QCheckBox::clicked, this, [this] { ApplyEnablingRules(); });
    connect(CheckUpdat_TB, &QToolButton::clicked, this, [this] { CheckUpdat_TBClick(); });
}

// Some controls here are never offered to the user. They are created all the same, because
// ipcOptions() passes their pointers on for showing and taking the values.
void TSettings_Form::buildIpcPage(QWidget *page)
{
    auto *pl = new QVBoxLayout(page);
    auto *rcv = Named(new QGroupBox(QStringLiteral("IPC Receiver (IPC-Server)"), page), "IpcReceiver_GB");
    auto *r = new QHBoxLayout(rcv);
    r->addWidget(new QLabel(QStringLiteral("IPC-ID"), rcv));
    IPC_Edit = Named(new QLineEdit(rcv), "IPC_Edit");
    r->addWidget(IPC_Edit, 1);
    IpcAutoConnect_CB = check(rcv, "IpcAutoConnect_CB", QStringLiteral("Auto-Connect"));
    r->addWidget(IpcAutoConnect_CB);
    pl->addWidget(rcv);
    auto *snd = Named(new QGroupBox(QStringLiteral("IPC Sender (IPC-Client)"), page), "IpcSender_GB");
    auto *s = new QGridLayout(snd);
    s->addWidget(new QLabel(QStringLiteral("IPC-ID"), snd), 0, 0);
    IpcSender_Edit = Named(new QLineEdit(snd), "IpcSender_Edit");
    s->addWidget(IpcSender_Edit, 0, 1, 1, 3);
    IpcSenderAutoConnect_CB = check(snd, "IpcSenderAutoConnect_CB", QStringLiteral("Auto-Connect"));
    // This box gets no place in the layout and stays hidden; it exists as an entry for
    // ipcOptions().
    IpcSenderAutoConnect_CB->hide();
    IpcSenderAct_CB = check(snd, "IpcSenderAct_CB", QStringLiteral("Active"));
    IpcProxy_CB = check(snd, "IpcProxy_CB", QStringLiteral("Proxy"));
    OrigMsg_CB = check(snd, "OrigMsg_CB", QStringLiteral("send orig. Message"));
    s->addWidget(IpcSenderAct_CB, 1, 0);
    s->addWidget(IpcProxy_CB, 1, 1);
    s->addWidget(OrigMsg_CB, 1, 2);
    pl->addWidget(snd);
    auto *hidden = Named(new QGroupBox(page), "IpcHidden_GB");
    auto *hl = new QHBoxLayout(hidden);
    IpcAct_CB = check(hidden, "IpcAct_CB", QStringLiteral("IPC active"));
    IpcAutoConn_CB = check(hidden, "IpcAutoConn_CB", QStringLiteral("IPC Auto-Connect"));
    LogAyt_CB = check(hidden, "LogAyt_CB", QStringLiteral("log AYT"));
    for (QCheckBox *c : {IpcAct_CB, IpcAutoConn_CB, LogAyt_CB})
        hl->addWidget(c);
    // Hiding the group hides its three boxes with it, while they can still be set and read by
    // code.
    hidden->hide();
    pl->addWidget(hidden);
    IpcVer_Label = Named(new QLabel(page), "IpcVer_Label");
    pl->addWidget(IpcVer_Label);
    pl->addStretch(1);
}

// The directory and the recording properties take separate ways: the path is kept in
// RecordDirChosen, the rest in the frame, which exchanges it as one value with RecordingProps.
void TSettings_Form::buildRecordingPage(QWidget *page)
{
    auto *pl = new QVBoxLayout(page);
    auto *dir = Named(new QGroupBox(QStringLiteral("Recording Directory"), page), "RecordDir_GB");
    auto *d = new QHBoxLayout(dir);
    RecordDir_Label = Named(new QLabel(dir), "RecordDir_Label");
    d->addWidget(RecordDir_Label, 1);
    RecordDir_TB = dirButton(dir, "RecordDir_TB", QStringLiteral("select path"));
    d->addWidget(RecordDir_TB);
    pl->addWidget(dir);
    RecordingSet_Frame1 = Named(new TRecordingSet_Frame(page), "RecordingSet_Frame1");
    pl->addWidget(RecordingSet_Frame1);
    pl->addStretch(1);
    connect(RecordDir_TB, &QToolButton::clicked, this,
            [this] { chooseDir(&RecordDirChosen, RecordDir_Label, RecordPathWidth, true); });
}

// The connect test is visible, while the MsgDll group is hidden. With the group hidden,
// MsgDllDirChosen carries the stored directory from FormShow to OK unchanged.
void TSettings_Form::buildTestPage(QWidget *page)
{
    auto *pl = new QVBoxLayout(page);
    auto *tc = Named(new QGroupBox(QStringLiteral("Testcase"), page), "Testcase_GB");
    auto *t = new QHBoxLayout(tc);
    TestConn_CB = check(tc, "TestConn_CB", QStringLiteral("do Connect/Disconnect"));
    t->addWidget(TestConn_CB);
    // The interval starts at 1, so a stored 0 would be shown as 1 and stored as 1 on OK.
    TestConn_SpinEdit = spin(tc, "TestConn_SpinEdit", 1, 1000000);
    TestConn_SpinEdit->setSuffix(QStringLiteral(" sec"));
    t->addWidget(TestConn_SpinEdit);
    t->addStretch(1);
    pl->addWidget(tc);
    auto *hidden = Named(new QGroupBox(page), "MsgDll_GB");
    auto *h = new QHBoxLayout(hidden);
    MsgDllPath_Label = Named(new QLabel(hidden), "MsgDllPath_Label");
    h->addWidget(MsgDllPath_Label, 1);
    MsgDll_TB = dirButton(hidden, "MsgDll_TB", QStringLiteral("select path"));
    h->addWidget(MsgDll_TB);
    hidden->hide();
    pl->addWidget(hidden);
    pl->addStretch(1);
    // Unlike the other directory buttons this one passes false, so the path is kept as chosen,
    // without an added slash.
    connect(MsgDll_TB, &QToolButton::clicked, this,
            [this] { chooseDir(&MsgDllDirChosen, MsgDllPath_Label, PathWidth, false); });
}

// Both edits are hidden and act as carriers: FormShow puts the stored texts in and OK writes them
// back, so they need to exist even though nobody types into them.
void TSettings_Form::buildToolsPage(QWidget *page)
{
    auto *pl = new QVBoxLayout(page);
    FileManager_Edit = Named(new QLineEdit(page), "FileManager_Edit");
    MsgLibPath_Edit = Named(new QLineEdit(page), "MsgLibPath_Edit");
    FileManager_Edit->hide();
    MsgLibPath_Edit->hide();
    pl->addWidget(FileManager_Edit);
    pl->addWidget(MsgLibPath_Edit);
    pl->addStretch(1);
}

// Connects the tree with the page control and the caption label. The navigation object has the
// dialog as parent and is deleted with it.
void TSettings_Form::buildTree()
{
    m_nav = new TSettingsNav(Set_VST, Settings_PageControl, PageCaption_Label, this);
    // Asked by the navigation; true once the main window has begun to close. A dialog whose parent
    // is no main window is not blocked.
    m_nav->Blocked = [this] {
        const TZelServer_MainForm *m = mainFormOf(this);
        return m && m->CloseBegun();
    };
    // Each entry gives the tree text, the page heading and the page index. pgTools has no entry,
    // so the tree offers no way to that page. The tree must not end up empty, as FormShow selects
    // the first child of the first top item.
    m_nav->Build({{QStringLiteral("Server"), QStringLiteral("Server Settings"), pgServer},
                  {QStringLiteral("Options"), QStringLiteral("Main Options"), pgOptions},
                  {QStringLiteral("IPC"), QStringLiteral("IPC Options"), pgIpc},
                  {QStringLiteral("Data Processor"), QStringLiteral("Data Processor"), pgProcessor},
                  {QStringLiteral("Recording"), QStringLiteral("Recording"), pgRecording},
                  {QStringLiteral("Test"), QStringLiteral("Test Settings"), pgTest}});
}

// ---- show, navigation, rules ------------------------------------------------------------------

void TSettings_Form::showEvent(QShowEvent *e)
{
    QDialog::showEvent(e);
    // A show event can come again while the dialog is open, for example after it was minimized.
    // Filling the fields then would overwrite the user's edits, so the flag lets FormShow run once
    // per session; done() resets it.
    if (!m_showing) {
        m_showing = true;
        FormShow();
    }
}

// Bundles the pointers so that Show and Take work on the same controls. The struct is filled by
// position, so the order here must follow its fields; two swapped boxes would compile and exchange
// their settings.
TClSvrAutoOptionControls TSettings_Form::autoOptions() const
{
    return {AutoAyt_CB, AutoResp_CB, AutoSeq_CB, AutoIpc_CB, Dr_CB};
}

// Filled by position like autoOptions(), and it includes the hidden controls.
TClSvrIpcOptionControls TSettings_Form::ipcOptions() const
{
    return {IPC_Edit,    IpcAutoConnect_CB, IpcSender_Edit, IpcSenderAutoConnect_CB, IpcSenderAct_CB,
            IpcProxy_CB, OrigMsg_CB,        IpcAct_CB,      IpcAutoConn_CB,          LogAyt_CB};
}

// Loads the widgets and working copies from Settings and the program-wide values. Ok_BitBtnClick
// is the counterpart: a field added here usually needs its line there, otherwise the edit is lost.
void TSettings_Form::FormShow()
{
    // Has its counterpart in done(), which reloads the processors for OK and Cancel alike.
    UnloadFrameProcessors();
    PreProcSet_Frame1->show();
    PreProcSet_Frame1->ShowFrame();
    // General
    const int pi = Protocol_ComboBox->findData(qint32(Settings.IpProtocol));
    {
        // Without the blocker the index change would load the port and run the rules at once,
        // before the HTTP record and the check boxes below are filled. Both steps follow at the
        // end instead.
        const QSignalBlocker b(Protocol_ComboBox);
        // findData gives -1 for a protocol value that is not in the list; the first row, TCP, is
        // then selected.
        Protocol_ComboBox->setCurrentIndex(pi >= 0 ? pi : 0);
    }
    Bind_CB->setChecked(Settings.Bind);
    IpAddr_Frame->SetIpAddr(LongIntToIp(Settings.IpAddr));
    MultiCast_CB->setChecked(Settings.Multicast);
    McastIp_Frame->SetIpAddr(LongIntToIp(Settings.McastIp));
    MaxClients_SpinEdit->setValue(Settings.MaxClients);
    // FTP, TFTP, force sending
    FtpUser_Edit->setText(Settings.FtpUser);
    FtpPw_Edit->setText(Settings.FtpPw);
    FtpRootDir = Settings.FtpRoot;
    ShowShortPath(FtpRoot_Label, FtpRootDir, PathWidth);
    FtpResetDir_CB->setChecked(Settings.FtpResetDir);
    FtpAnonymLogin_CB->setChecked(Settings.FtpAnonymLogin);
    TFtpRootDir = Settings.TFtpRoot;
    ShowShortPath(TFtpRoot_Label, TFtpRootDir, PathWidth);
    ForceSend_CB->setChecked(Settings.ForceSend);
    ForceSendAYT_CB->setChecked(Settings.ForceSend_Ayt);
    ForceSendSeq_CB->setChecked(Settings.ForceSend_Seq);
    // HTTP: the program's record, filled from the settings.
    THttpServerConfig http = GetHttpServerConfig();
    // The copy starts from the program's record, so a field that is not assigned below keeps the
    // program's value in it.
    http.sRootDir = Settings.HttpRoot;
    http.sDefUri = Settings.HttpDefUri;
    http.bHttps = Settings.Https;
    http.sCAFile = Settings.HttpCAFile;
    http.sCertFile = Settings.HttpCertFile;
    http.sPrivKey = Settings.HttpPrivKey;
    http.sKeyPw = Settings.HttpKeyPw;
    http.bAuth = Settings.HttpAuth;
    http.sUser = Settings.HttpUser;
    http.sPw = Settings.HttpPw;
    http.bUploadAct = Settings.HttpUploadAct;
    http.sUploadDir = Settings.HttpUploadDirSetting;
    http.iUploadSize = Settings.HttpUploadSize;
    http.iUploadFiles = Settings.HttpUploadFiles;
    http.bUploadFull = Settings.HttpUploadFull;
    HttpSet_Frame->SetConfig(http);
    // Disabling leaves the tick as SetConfig put it: without TLS the user cannot change the HTTPS
    // choice, but it is not cleared here.
    if (const TZelServer_MainForm *m = mainFormOf(this); m && !m->TlsAvailable)
        HttpSet_Frame->Https_CB->setEnabled(false);
    // Options
    Clients_CB->setChecked(Settings.ShowClients);
    ServerAutoStart_CB->setChecked(Settings.ServerAutoStart);
    // An unnamed server of instance 3 is shown as "Zel_Server_3". OK stores the text of the field,
    // so this suggestion becomes the real name once the dialog is accepted.
    Name_Edit->setText(Settings.Name.isEmpty() ? QStringLiteral("Zel_Server_") + QString::number(GetInstanceNo())
                                               : Settings.Name);
    MaxInactClients_SpinEdit->setValue(Settings.MaxInactClients);
    ActClientsTimeOut_SpinEdit->setValue(Settings.ActClientTimeOut);
    autoOptions().Show(Settings);
    TcpReconnect_CB->setChecked(Settings.TcpReconnectOnError);
    AddCr_CB->setChecked(Settings.SendCR);
    AutoUpdate_CB->setChecked(AutoUpdate);
    const bool updater = AppDownloader && AppDownloader->UpdaterExists();
    // Without an updater both controls are greyed out. The tick still shows AutoUpdate, and OK
    // writes the same value back.
    AutoUpdate_CB->setEnabled(updater);
    CheckUpdat_TB->setEnabled(updater);
    // Starts the log part's session, which done() ends with Close; on OK, Take comes in between.
    m_log->Lend();
    // IPC
    ipcOptions().Show(Settings);
    // Recording
    RecordDirChosen = Settings.RecordDirSetting;
    // The label shows RecordDir while the working copy holds RecordDirSetting, and the two can
    // differ. OK stores the working copy, so the displayed directory does not replace the setting
    // by itself.
    ShowShortPath(RecordDir_Label, Settings.RecordDir, RecordPathWidth);
    RecordingSet_Frame1->SetSettings(RecordingProps);
    // Test and tools
    TestConn_CB->setChecked(Settings.ConnAct);
    TestConn_SpinEdit->setValue(Settings.ConnTime);
    MsgDllDirChosen = Settings.MsgDllDirSetting;
    ShowShortPath(MsgDllPath_Label, MsgDllDirChosen, PathWidth);
    FileManager_Edit->setText(Settings.FileManager);
    MsgLibPath_Edit->setText(MsgLibPath);

    KeepInWorkArea(this);
    Set_VST->setCurrentItem(Set_VST->topLevelItem(0)->child(0));
    // setCurrentItem emits no change signal when the item is already current, as can happen when a
    // kept dialog is shown again. The direct call brings up the page in that case too.
    focusChanged(Set_VST->currentItem());
    // Must come after the protocol and the HTTP record are set, because both decide which stored
    // port is shown.
    showPortOfProtocol();
    ApplyEnablingRules();
}

void TSettings_Form::focusChanged(QTreeWidgetItem *item)
{
    m_nav->FocusChanged(item);
}

// Reads the item data of the current row, which is the protocol value and not the row number.
qint32 TSettings_Form::ChosenProtocol() const
{
    return Protocol_ComboBox->currentData().toInt();
}

// TCP and UDP share one stored port, while HTTP and HTTPS have one each. With HTTPS on, the field
// shows HttpsPort, otherwise HttpPort. For serial the field is emptied, and it stays empty because
// setText does not trigger the textEdited rule that would put "0" there.
void TSettings_Form::showPortOfProtocol()
{
    switch (ChosenProtocol()) {
    case protUdp:
    case protTcp: Port_Edit->setText(QString::number(Settings.IpPort)); break;
    case protHttp:
        Port_Edit->setText(QString::number(HttpSet_Frame->Config.bHttps ? Settings.HttpsPort : Settings.HttpPort));
        break;
    case protFtp: Port_Edit->setText(QString::number(Settings.FtpPort)); break;
    case protTFtp: Port_Edit->setText(QString::number(Settings.TFtpPort)); break;
    case protSerial: Port_Edit->clear(); break;
    default: break;
    }
}

// Goes back to a base state first and then opens what the chosen protocol needs, so nothing is
// left over from the previous protocol and the method can run any number of times. A new protocol
// group must be added to the hide list as well as to the switch.
void TSettings_Form::ApplyEnablingRules()
{
    const qint32 p = ChosenProtocol();
    for (QWidget *w : {static_cast<QWidget *>(Ftp_GB), static_cast<QWidget *>(Tftp_GB), static_cast<QWidget *>(Http_GB),
                       static_cast<QWidget *>(ForceSend_GB), static_cast<QWidget *>(ComSetup_Frame)})
        w->hide();
    Port_Edit->setEnabled(true);
    Bind_CB->setEnabled(true);
    IpAddr_Frame->setEnabled(true);
    McastIp_Frame->setEnabled(false);
    MultiCast_CB->setEnabled(false);
    switch (p) {
    case protUdp:
        MultiCast_CB->setEnabled(true);
        // The address can be edited if UDP is chosen and multicast is ticked. For the other
        // protocols the base state above keeps both controls disabled.
        McastIp_Frame->setEnabled(MultiCast_CB->isChecked());
        break;
    case protTcp: ForceSend_GB->show(); break;
    case protHttp:
        // In a resizable scroll area the minimum height makes the page scroll when space is short,
        // instead of squeezing the group.
        Http_GB->setMinimumHeight(450);
        Http_GB->show();
        break;
    case protFtp:
        Ftp_GB->setMinimumHeight(160);
        Ftp_GB->show();
        break;
    case protTFtp:
        Tftp_GB->setMinimumHeight(70);
        Tftp_GB->show();
        break;
    case protSerial:
        Port_Edit->setEnabled(false);
        Bind_CB->setEnabled(false);
        IpAddr_Frame->setEnabled(false);
        ComSetup_Frame->show();
        // An existing serial line of the main window takes precedence over the stored
        // SerialSettings. Ok_BitBtnClick makes the same choice when it writes back, so the two
        // places must stay in step.
        if (QSerialPort *serial = serialOf(this))
            ComSetup_Frame->ShowSerial(serial);
        else
            ComSetup_Frame->ShowSerial(&SerialSettings);
        break;
    default: break;
    }
    // Reconnecting is offered with auto-connect on and TCP or UDP chosen. A disabled box keeps its
    // tick, and OK stores that tick whatever the protocol is.
    TcpReconnect_CB->setEnabled(ServerAutoStart_CB->isChecked() && (p == protTcp || p == protUdp));
    ForceSendAYT_CB->setEnabled(ForceSend_CB->isChecked());
    ForceSendSeq_CB->setEnabled(ForceSend_CB->isChecked());
    Infinite_Label->setVisible(MaxClients_SpinEdit->value() == 0);
}

// Lets the user pick a directory for *dir, a working copy of the dialog. On cancel or an empty
// result, neither the string nor the label changes. Settings is not touched here, so a chosen path
// still depends on OK.
void TSettings_Form::chooseDir(QString *dir, QLabel *label, int width, bool slash)
{
    QString chosen;
    if (!SelectDirectoryDlg(this, QStringLiteral("select path"), *dir, &chosen) || chosen.isEmpty())
        return;
    *dir = slash ? withSlash(chosen) : chosen;
    ShowShortPath(label, *dir, width);
}

// Starts the downloader on the monitor that holds the dialog's top left corner, then closes the
// dialog as cancelled, so edits made before the click are not stored.
void TSettings_Form::CheckUpdat_TBClick()
{
    if (!AppDownloader)
        return;
    AppDownloader->SetAppVerHint(true);
    const QPoint p = mapToGlobal(QPoint(0, 0));
    AppDownloader->Start(GetMonitorIdxAt(p.x(), p.y()));
    reject();
}

// ---- OK -----------------------------------------------------------------------------------------

void TSettings_Form::Ok_BitBtnClick()
{
    // The port is checked before anything is written, so the early return leaves Settings as it
    // was and the dialog open.
    const qint32 prot = ChosenProtocol();
    // The port of the protocol: a number other than 0, at most 65535.
    qint32 port = 0;
    if (prot != protSerial) {
        bool ok = false;
        // Read as 64 bits so that a number above the port range is still a number and can be
        // limited: 70000 is stored as 65535. An empty field fails the conversion and gets the same
        // message as 0.
        const qint64 v = Port_Edit->text().toLongLong(&ok);
        if (!ok || v == 0) {
            ShowAppMessageBox(QStringLiteral("enter a valid Port"), QStringLiteral("Error"), mtError);
            return;
        }
        port = qint32(qMin<qint64>(v, 65535));
    } else if (::geteuid() != 0) {
        // Just a warning: the serial protocol is stored even when the process does not run as
        // root.
        ShowAppMessageBox(QStringLiteral("root-privileges necessary"), QStringLiteral("WARNING"), mtWarning);
    }
    Settings.IpProtocol = TIpProtocol(prot);
    // Called before Config is read. http refers to the frame's own record, not to a copy, and is
    // used from here down to SetHttpServerConfig.
    HttpSet_Frame->GetConfig();
    const THttpServerConfig &http = HttpSet_Frame->Config;
    switch (prot) {
    case protUdp:
    case protTcp: Settings.IpPort = port; break;
    // The conditional selects the variable to assign. With HTTPS on, 8443 goes to HttpsPort and
    // HttpPort keeps its value.
    case protHttp: (http.bHttps ? Settings.HttpsPort : Settings.HttpPort) = port; break;
    case protFtp: Settings.FtpPort = port; break;
    case protTFtp: Settings.TFtpPort = port; break;
    // Serial ends up here: no port is stored, and the ports of the other protocols stay as they
    // were.
    default: break;
    }
    Settings.Bind = Bind_CB->isChecked();
    Settings.IpAddr = IpToLongInt(IpAddr_Frame->GetIpAddr());
    Settings.Multicast = MultiCast_CB->isChecked();
    // A multicast address only: 224.0.0.0 to 239.255.255.255.
    const QString mc = McastIp_Frame->GetIpAddr();
    const qint32 first = mc.section(QLatin1Char('.'), 0, 0).toInt();
    if (first >= 224 && first <= 239)
        Settings.McastIp = IpToLongInt(mc);
    Settings.MaxClients = MaxClients_SpinEdit->value();

    Settings.FtpUser = FtpUser_Edit->text();
    Settings.FtpPw = FtpPw_Edit->text();
    // Taken from the working copy, since the label may hold a shortened text.
    Settings.FtpRoot = FtpRootDir;
    Settings.FtpResetDir = FtpResetDir_CB->isChecked();
    Settings.FtpAnonymLogin = FtpAnonymLogin_CB->isChecked();
    Settings.TFtpRoot = TFtpRootDir;
    Settings.ForceSend = ForceSend_CB->isChecked();
    Settings.ForceSend_Ayt = ForceSendAYT_CB->isChecked();
    Settings.ForceSend_Seq = ForceSendSeq_CB->isChecked();

    Settings.HttpRoot = http.sRootDir;
    Settings.HttpDefUri = http.sDefUri;
    Settings.Https = http.bHttps;
    Settings.HttpCAFile = http.sCAFile;
    Settings.HttpCertFile = http.sCertFile;
    Settings.HttpPrivKey = http.sPrivKey;
    Settings.HttpKeyPw = http.sKeyPw;
    Settings.HttpAuth = http.bAuth;
    Settings.HttpUser = http.sUser;
    Settings.HttpPw = http.sPw;
    Settings.HttpUploadAct = http.bUploadAct;
    Settings.HttpUploadDirSetting = http.sUploadDir;
    Settings.HttpUploadSize = http.iUploadSize;
    Settings.HttpUploadFiles = http.iUploadFiles;
    Settings.HttpUploadFull = http.bUploadFull;
    // The values now stand in Settings and in the program's own HTTP record; both must be written,
    // because FormShow starts from the record and fills it from Settings.
    SetHttpServerConfig(http);

    if (QSerialPort *serial = serialOf(this)) {
        // With a serial line the values go to the line first and are read back from it, so
        // SerialSettings follows the line's state. Without one they go straight into
        // SerialSettings.
        ComSetup_Frame->ApplyToSerial(serial);
        GetSerialSettings(SerialSettings, serial);
    } else {
        ComSetup_Frame->ApplyToSerial(&SerialSettings);
    }

    Settings.ShowClients = Clients_CB->isChecked();
    Settings.ServerAutoStart = ServerAutoStart_CB->isChecked();
    Settings.Name = Name_Edit->text();
    Settings.MaxInactClients = MaxInactClients_SpinEdit->value();
    Settings.ActClientTimeOut = ActClientsTimeOut_SpinEdit->value();
    autoOptions().Take(Settings);
    Settings.TcpReconnectOnError = TcpReconnect_CB->isChecked();
    Settings.SendCR = AddCr_CB->isChecked();
    AutoUpdate = AutoUpdate_CB->isChecked();

    ipcOptions().Take(Settings);

    Settings.RecordDirSetting = RecordDirChosen;
    RecordingProps = RecordingSet_Frame1->GetSettings();
    Settings.ConnAct = TestConn_CB->isChecked();
    Settings.ConnTime = TestConn_SpinEdit->value();
    Settings.MsgDllDirSetting = MsgDllDirChosen;
    Settings.FileManager = FileManager_Edit->text();
    MsgLibPath = MsgLibPath_Edit->text();
    // The log options and the processor list are taken before accept(), because accept() leads to
    // done(), which closes the log part and reloads the frame processors.
    m_log->Take();
    PreProcSet_Frame1->SaveList();
    accept();
}

// Common end of OK and Cancel, including closing the window, which Qt treats as a reject. What
// belongs to both ways out goes here and not into the button handlers.
void TSettings_Form::done(int r)
{
    // A cancelled dialog leaves the log settings frame as the program's settings are.
    m_log->Close(r == QDialog::Accepted);
    // Makes the next show fill the widgets from Settings again; without it a kept dialog would
    // come back with the edits of a cancelled session.
    m_showing = false;
    QDialog::done(r);
    ReloadFrameProcessors();
}

// Blocks until the dialog is closed and returns true for OK. With an owner the dialog stays alive
// after the call and still refers to Settings, so that object has to last as long as the dialog.
bool ShowSettingsDialog(QWidget *Owner, TClSvrSettings &Settings)
{
    // The dialog is kept as a child of its owner; without an owner it lives for this call.
    std::unique_ptr<TSettings_Form> own;
    // The empty name matches an object of any name, so the class decides. The search is limited to
    // direct children, so a settings dialog below some other widget is not picked up.
    TSettings_Form *dlg = Owner ? Owner->findChild<TSettings_Form *>(QString(), Qt::FindDirectChildrenOnly) : nullptr;
    // A dialog made for another value never writes into this one.
    if (dlg && &dlg->Settings != &Settings) {
        // The reference inside a dialog cannot be pointed at another object, so the dialog is
        // replaced. Its destructor also saves the log settings.
        delete dlg;
        dlg = nullptr;
    }
    if (!dlg) {
        dlg = new TSettings_Form(Settings, Owner);
        // Without an owner nobody else would delete the dialog. With one, the Qt parent does it,
        // and holding it in own as well would delete it when this call returns.
        if (!Owner)
            own.reset(dlg);
    }
    return dlg->exec() == QDialog::Accepted;
}
