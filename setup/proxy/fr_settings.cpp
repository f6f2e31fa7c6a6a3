/*
 * Builds the scrolling editor for one proxy record and moves values between its controls and that
 * record. SetEntry binds a record and fills the controls, then ArrangeForProtocol shows the groups
 * that the protocol, role and direction call for; user changes go through the writers and click
 * handlers, and GetEntry gathers the rest. Two members steer this: m_entry is the record the
 * handlers write to, and m_showing mutes the value handlers while code rather than the user
 * changes a control. PlaceEntryFrames has to run before SetEntry, which fills the entry's own
 * frames only if they exist.
 */
#include "setup/proxy/fr_settings.h"

#include "core/ui/fr_httpset.h"
#include "core/ui/fr_ipaddr_mod.h"
#include "core/ui/fr_serialsetup.h"
#include "core/ui/frm_shared.h"
#include "setup/proxy/fr_httpclientset.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QScrollArea>
#include <QSpinBox>
#include <QToolButton>
#include <QVBoxLayout>

namespace proxysetup {

const QString TSettings_Frame::ProcFilter = QStringLiteral("Processor Lib (*.so)|*.so|All (*.*)|*.*");

namespace {

// Names the widget and returns the same pointer, so creating, naming and storing a control fit in
// one expression. The template keeps the concrete type, which a helper returning QWidget would
// lose.
template <typename T>
T *named(T *w, const char *name)
{
    w->setObjectName(QLatin1String(name));
    return w;
}

QGroupBox *group(QWidget *parent, const char *name, const QString &title)
{
    return named(new QGroupBox(title, parent), name);
}

// The groups of a switch and an address: binding (address and port) and multicast (address
// only), in their order in the scroll box.
struct TAddressGroup {
    // The controls are given as pointers to members, so the table can be constant and buildGroups
    // can store each new widget into whichever frame it is building.
    QGroupBox *TSettings_Frame::*group;
    const char *groupName;
    const char *title;
    QCheckBox *TSettings_Frame::*check;
    const char *checkName;
    const char *checkCaption;
    const char *label;
    TMod_IpAddr_Port_Frame *TSettings_Frame::*frame;
    const char *frameName;
    // False hides the port edit of the address frame. MulticastIp_Frame is such a case, and
    // SetEntry and GetEntry accordingly move only its address.
    bool port;
};

const TAddressGroup kAddressGroups[] = {
    {&TSettings_Frame::Bind_GB, "Bind_GB", "Binding", &TSettings_Frame::Bind_CB, "Bind_CB", "bind", "IP-Addr / Port",
     &TSettings_Frame::BindIp_Frame, "BindIp_Frame", true},
    {&TSettings_Frame::Multicast_GB, "Multicast_GB", "Multicast", &TSettings_Frame::Multcast_CB, "Multcast_CB",
     "active", "IP-Addr", &TSettings_Frame::MulticastIp_Frame, "MulticastIp_Frame", false},
};

// The check boxes that write their field of the bound record at once.
const struct {
    QCheckBox *TSettings_Frame::*box;
    // SetEntry and GetEntry name these fields again one by one. A box added here has to be added
    // to SetEntry as well, or it would not show the record's value after binding.
    bool TProxySettings::*field;
} kFlagWriters[] = {
    {&TSettings_Frame::Duplex_CB, &TProxySettings::Duplex},
    {&TSettings_Frame::LogHex_CB, &TProxySettings::bLogHex},
    {&TSettings_Frame::MonAct_CB, &TProxySettings::bMonitoring},
    {&TSettings_Frame::Bind_CB, &TProxySettings::bBind},
    {&TSettings_Frame::Multcast_CB, &TProxySettings::bMcast},
};

// The spin edits that write their field of the bound record at once.
const struct {
    QSpinBox *TSettings_Frame::*box;
    qint32 TProxySettings::*field;
} kNumberWriters[] = {
    {&TSettings_Frame::ConnectTime_SE, &TProxySettings::iIpcTime},
    {&TSettings_Frame::MonTimeout_SE, &TProxySettings::iMonTimeout},
};

} // namespace

TSettings_Frame::TSettings_Frame(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("Settings_Frame"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    ScrollBox1 = named(new QScrollArea(this), "ScrollBox1");
    ScrollBox1->setWidgetResizable(true);
    auto *inner = new QWidget(ScrollBox1);
    m_box = new QVBoxLayout(inner);
    m_box->setSpacing(5);
    // Called once the inner widget has its layout, which QScrollArea needs in order to size and
    // show it. The groups added later are picked up through that layout.
    ScrollBox1->setWidget(inner);
    outer->addWidget(ScrollBox1);

    buildGeneral(inner);
    buildGroups(inner);
    buildProcessor(inner);
    // The stretch takes the spare height, so the visible groups stay packed at the top while
    // others are hidden.
    m_box->addStretch(1);

    fillProtocols();
    connectWriters();
}

void TSettings_Frame::buildGeneral(QWidget *inner)
{
    // Protocol, address, role and the per-protocol options.
    General_GB = group(inner, "General_GB", QStringLiteral("General"));
    auto *gl = new QGridLayout(General_GB);
    Protocol_ComboBox = named(new QComboBox(General_GB), "Protocol_ComboBox");
    IpAddr_Frame = named(new TMod_IpAddr_Port_Frame(General_GB), "IpAddr_Frame");
    Client_RB = named(new QRadioButton(QStringLiteral("Client"), General_GB), "Client_RB");
    Server_RB = named(new QRadioButton(QStringLiteral("Server"), General_GB), "Server_RB");
    Client_RB->setChecked(true);
    Duplex_CB = named(new QCheckBox(QStringLiteral("duplex"), General_GB), "Duplex_CB");
    LogHex_CB = named(new QCheckBox(QStringLiteral("log hex-data"), General_GB), "LogHex_CB");
    LogDpi_CB = named(new QCheckBox(QStringLiteral("log data-proc"), General_GB), "LogDpi_CB");
    Http_Panel = named(new QWidget(General_GB), "Http_Panel");
    auto *hp = new QHBoxLayout(Http_Panel);
    hp->setContentsMargins(0, 0, 0, 0);
    // Radio buttons exclude each other among siblings. HTTP and HTTPS live in Http_Panel, client
    // and server end up in the roles widget, so the two choices stay independent; under one common
    // parent, picking HTTPS would uncheck the role.
    Http_RB = named(new QRadioButton(QStringLiteral("HTTP"), Http_Panel), "Http_RB");
    Https_RB = named(new QRadioButton(QStringLiteral("HTTPS"), Http_Panel), "Https_RB");
    Http_RB->setChecked(true);
    hp->addWidget(Http_RB);
    hp->addWidget(Https_RB);
    Reconnect_Panel = named(new QWidget(General_GB), "Reconnect_Panel");
    auto *rp = new QHBoxLayout(Reconnect_Panel);
    rp->setContentsMargins(0, 0, 0, 0);
    ConnectTime_SE = named(new QSpinBox(Reconnect_Panel), "ConnectTime_SE");
    // The spin box clamps what it is given: a stored 400 is shown as 300, and GetEntry then stores
    // 300.
    ConnectTime_SE->setRange(0, 300);
    rp->addWidget(new QLabel(QStringLiteral("reconnect"), Reconnect_Panel));
    rp->addWidget(ConnectTime_SE);
    rp->addWidget(new QLabel(QStringLiteral("sec"), Reconnect_Panel));
    auto *roles = new QWidget(General_GB);
    auto *rl = new QHBoxLayout(roles);
    rl->setContentsMargins(0, 0, 0, 0);
    rl->addWidget(Client_RB);
    rl->addWidget(Server_RB);
    gl->addWidget(new QLabel(QStringLiteral("Protocol"), General_GB), 0, 0);
    gl->addWidget(Protocol_ComboBox, 0, 1);
    gl->addWidget(roles, 0, 2);
    gl->addWidget(new QLabel(QStringLiteral("IP-Addr / Port"), General_GB), 1, 0);
    gl->addWidget(IpAddr_Frame, 1, 1, 1, 2);
    gl->addWidget(Duplex_CB, 2, 0);
    gl->addWidget(LogHex_CB, 2, 1);
    gl->addWidget(LogDpi_CB, 2, 2);
    gl->addWidget(Http_Panel, 3, 0, 1, 2);
    gl->addWidget(Reconnect_Panel, 3, 2);
    m_box->addWidget(General_GB);
}

void TSettings_Frame::buildGroups(QWidget *inner)
{
    Monitoring_GB = group(inner, "Monitoring_GB", QStringLiteral("Monitoring"));
    auto *ml = new QHBoxLayout(Monitoring_GB);
    MonAct_CB = named(new QCheckBox(QStringLiteral("Active"), Monitoring_GB), "MonAct_CB");
    MonTimeout_SE = named(new QSpinBox(Monitoring_GB), "MonTimeout_SE");
    // Zero cannot be entered here; a record holding 0 shows 1 and receives 1 at the next GetEntry.
    MonTimeout_SE->setRange(1, 60);
    ml->addWidget(MonAct_CB);
    ml->addWidget(new QLabel(QStringLiteral("timeout"), Monitoring_GB));
    ml->addWidget(MonTimeout_SE);
    ml->addWidget(new QLabel(QStringLiteral("minutes"), Monitoring_GB));
    ml->addStretch(1);
    m_box->addWidget(Monitoring_GB);

    for (const TAddressGroup &a : kAddressGroups) {
        QGroupBox *gb = group(inner, a.groupName, QString::fromLatin1(a.title));
        auto *row = new QHBoxLayout(gb);
        QCheckBox *cb = named(new QCheckBox(QString::fromLatin1(a.checkCaption), gb), a.checkName);
        auto *frame = named(new TMod_IpAddr_Port_Frame(gb), a.frameName);
        if (!a.port)
            frame->Port_Edit->setVisible(false);
        row->addWidget(cb);
        row->addWidget(new QLabel(QString::fromLatin1(a.label), gb));
        row->addWidget(frame, 1);
        m_box->addWidget(gb);
        // Member access binds tighter than the member-pointer operator, so this line sets Bind_GB
        // in the first pass and Multicast_GB in the second. The rest of the class uses those
        // members directly.
        this->*a.group = gb;
        this->*a.check = cb;
        this->*a.frame = frame;
    }

    Ipc_GB = group(inner, "Ipc_GB", QStringLiteral("IPC"));
    auto *il = new QHBoxLayout(Ipc_GB);
    IpcId_Edit = named(new QLineEdit(Ipc_GB), "IpcId_Edit");
    il->addWidget(new QLabel(QStringLiteral("ID"), Ipc_GB));
    il->addWidget(IpcId_Edit, 1);
    m_box->addWidget(Ipc_GB);
}

void TSettings_Frame::buildProcessor(QWidget *inner)
{
    Proc_GB = group(inner, "Proc_GB", QStringLiteral("Data-Processor"));
    auto *pl = new QGridLayout(Proc_GB);
    Proc_TB = NewToolButton(Proc_GB, "Proc_TB", QStringLiteral("..."), QStringLiteral("select data-processor"));
    ClearProc_TB = NewToolButton(Proc_GB, "ClearProc_TB", QStringLiteral("X"), QStringLiteral("clear"));
    Fn_Label = named(new QLabel(Proc_GB), "Fn_Label");
    // The width must equal the one showFn passes to ShowShortPath, or the path text would be
    // fitted to a width the label does not have.
    Fn_Label->setFixedWidth(FnLabelWidth);
    Fn_Label->setFrameShape(QFrame::StyledPanel);
    Param_Memo = named(new QPlainTextEdit(Proc_GB), "Param_Memo");
    ParamWarn_Label =
        named(new QLabel(QStringLiteral("a comma in a parameter line is read back as a line break"), Proc_GB),
              "ParamWarn_Label");
    ParamWarn_Label->setStyleSheet(QStringLiteral("color: maroon"));
    ParamWarn_Label->setVisible(false);
    pl->addWidget(Fn_Label, 0, 0);
    pl->addWidget(Proc_TB, 0, 1);
    pl->addWidget(ClearProc_TB, 0, 2);
    pl->addWidget(new QLabel(QStringLiteral("Parameters"), Proc_GB), 1, 0, 1, 3);
    pl->addWidget(Param_Memo, 2, 0, 1, 3);
    pl->addWidget(ParamWarn_Label, 3, 0, 1, 3);
    Proc_GB->setFixedHeight(ProcHeight);
    m_box->addWidget(Proc_GB);
}

void TSettings_Frame::connectWriters()
{
    connect(Protocol_ComboBox, &QComboBox::currentIndexChanged, this, &TSettings_Frame::Protocol_ComboBoxChange);
    // One button of each pair is enough: the pair is exclusive, so a switch in either direction
    // toggles Client_RB, and likewise Http_RB, once. Connecting both buttons would run the handler
    // twice per click.
    connect(Client_RB, &QRadioButton::toggled, this, &TSettings_Frame::RoleClick);
    connect(Http_RB, &QRadioButton::toggled, this, &TSettings_Frame::Http_RBClick);
    connect(Proc_TB, &QToolButton::clicked, this, &TSettings_Frame::Proc_TBClick);
    connect(ClearProc_TB, &QToolButton::clicked, this, &TSettings_Frame::ClearProc_TBClick);
    connect(Param_Memo, &QPlainTextEdit::textChanged, this, &TSettings_Frame::Param_MemoChange);
    // The member pointer is copied into the lambda because the loop variable no longer exists when
    // the signal fires. The guard lets SetEntry change the box without writing to the record.
    for (const auto &w : kFlagWriters)
        connect(this->*w.box, &QCheckBox::toggled, this, [this, field = w.field](bool v) {
            if (m_entry && !m_showing)
                m_entry->*field = v;
        });
    // Kept out of kFlagWriters because the stored value depends on a second field: for a sender it
    // stays false whatever the box says.
    connect(LogDpi_CB, &QCheckBox::toggled, this, [this](bool v) {
        if (m_entry && !m_showing)
            m_entry->bLogDpi = v && !m_entry->bSender;
    });
    for (const auto &w : kNumberWriters)
        connect(this->*w.box, &QSpinBox::valueChanged, this, [this, field = w.field](int v) {
            if (m_entry && !m_showing)
                m_entry->*field = v;
        });
    connect(IpcId_Edit, &QLineEdit::textChanged, this, [this](const QString &v) {
        if (m_entry && !m_showing)
            m_entry->IpcId = v;
    });
}

void TSettings_Frame::fillProtocols()
{
    // Clearing the list and adding the first item both change the current index and emit its
    // signal. Without the guard, refilling the list for a bound TCP record would run
    // Protocol_ComboBoxChange halfway and store UDP, the first item. The earlier flag is restored
    // rather than cleared, since SetEntry calls this while its own guard is on.
    const bool was = m_showing;
    m_showing = true;
    Protocol_ComboBox->clear();
    Protocol_ComboBox->addItem(QStringLiteral("UDP"), int(protUdp));
    Protocol_ComboBox->addItem(QStringLiteral("TCP"), int(protTcp));
    Protocol_ComboBox->addItem(QStringLiteral("HTTP/HTTPS"), int(protHttp));
    Protocol_ComboBox->addItem(QStringLiteral("Serial"), int(protSerial));
    Protocol_ComboBox->addItem(QStringLiteral("IPC"), int(protIpc));
    m_showing = was;
}

// Looks up each position afresh, because every insert moves the groups behind it. With all three
// frames present, Ipc_GB starts at position 4 and Proc_GB at 5; the serial frame takes 4 and
// pushes Proc_GB to 6, the HTTP server frame takes 6 and the HTTP client frame 7, which leaves
// Proc_GB at 8, just before the stretch.
void TSettings_Frame::PlaceEntryFrames(TProxySettings *entry)
{
    if (!entry)
        return;
    QWidget *inner = ScrollBox1->widget();
    if (entry->SerialFrame) {
        entry->SerialFrame->setParent(inner);
        m_box->insertWidget(m_box->indexOf(Ipc_GB), entry->SerialFrame);
        // The hide is explicit because a child that was never hidden itself appears together with
        // its parent.
        entry->SerialFrame->setVisible(false);
    }
    if (entry->HttpFrame) {
        entry->HttpFrame->setParent(inner);
        m_box->insertWidget(m_box->indexOf(Proc_GB), entry->HttpFrame);
        entry->HttpFrame->setVisible(false);
    }
    if (entry->HttpClientFrame) {
        entry->HttpClientFrame->setParent(inner);
        m_box->insertWidget(m_box->indexOf(Proc_GB), entry->HttpClientFrame);
        entry->HttpClientFrame->setVisible(false);
    }
}

TIpProtocol TSettings_Frame::SelectedProtocol() const
{
    // An empty list has no current data. UDP is returned then, the same protocol SetEntry falls
    // back to for an unlisted code.
    const QVariant v = Protocol_ComboBox->currentData();
    return v.isValid() ? TIpProtocol(v.toInt()) : protUdp;
}

// For example, the line rate=1,2 would return as the two lines rate=1 and 2.
bool TSettings_Frame::ParamHasComma(const QString &param)
{
    return param.contains(QLatin1Char(','));
}

void TSettings_Frame::showFn()
{
    if (m_entry)
        ShowShortPath(Fn_Label, m_entry->ProcFn, FnLabelWidth);
}

void TSettings_Frame::showHttpPort()
{
    if (!m_entry)
        return;
    // Port 0 is replaced by the scheme's standard port for display only, so Https_RB has to be set
    // before the call. The record keeps its 0 until GetEntry reads the edit.
    qint32 port = m_entry->HttpServer.iIpPort;
    if (port == 0)
        port = Https_RB->isChecked() ? 443 : 80;
    IpAddr_Frame->SetPort(port);
}

void TSettings_Frame::SetEntry(TProxySettings *entry)
{
    m_showing = true;
    for (TMod_IpAddr_Port_Frame *f : {IpAddr_Frame, BindIp_Frame, MulticastIp_Frame})
        f->SetIpAddr(QStringLiteral("0.0.0.0"));
    IpAddr_Frame->SetPort(0);
    BindIp_Frame->SetPort(0);
    m_entry = entry;
    if (!entry) {
        m_showing = false;
        return;
    }
    fillProtocols();
    // findData returns -1 for a protocol that is not in the list; qMax turns that into 0, so such
    // a record is shown as UDP and GetEntry would store UDP.
    Protocol_ComboBox->setCurrentIndex(qMax(0, Protocol_ComboBox->findData(int(entry->Protocol))));
    IpAddr_Frame->SetIpAddr(entry->IpAddr);
    IpAddr_Frame->SetPort(entry->IpPort);
    // The wanted button is checked rather than the other one unchecked, because an exclusive group
    // ignores setChecked(false) on its checked button.
    if (entry->bIpServer)
        Server_RB->setChecked(true);
    else
        Client_RB->setChecked(true);
    Duplex_CB->setChecked(entry->Duplex);
    Bind_CB->setChecked(entry->bBind);
    BindIp_Frame->SetIpAddr(entry->BindIp);
    BindIp_Frame->SetPort(entry->BindPort);
    Multcast_CB->setChecked(entry->bMcast);
    MulticastIp_Frame->SetIpAddr(entry->McastIp);
    if (entry->SerialFrame)
        entry->SerialFrame->ShowSerial(&entry->Serial);
    IpcId_Edit->setText(entry->IpcId);
    ConnectTime_SE->setValue(entry->iIpcTime);
    showFn();
    Param_Memo->setPlainText(entry->ProcParam);
    ParamWarn_Label->setVisible(ParamHasComma(entry->ProcParam));
    LogHex_CB->setChecked(entry->bLogHex);
    if (entry->HttpFrame)
        entry->HttpFrame->SetConfig(entry->HttpServer);
    MonAct_CB->setChecked(entry->bMonitoring);
    MonTimeout_SE->setValue(entry->iMonTimeout);
    if (entry->HttpServer.bHttps)
        Https_RB->setChecked(true);
    else
        Http_RB->setChecked(true);
    // Runs after the scheme buttons are set, as the default port depends on them, and replaces the
    // IpPort shown earlier with the HTTP server's port.
    if (entry->Protocol == protHttp)
        showHttpPort();
    if (entry->HttpClientFrame)
        entry->HttpClientFrame->SetConfig(entry->HttpClient);
    if (entry->HttpFrame)
        entry->HttpFrame->Https_CB->setEnabled(Https_RB->isChecked());
    LogDpi_CB->setChecked(entry->bLogDpi);
    // For a sender the flag is cleared in the record too, so a value loaded as true does not
    // survive the binding.
    if (entry->bSender) {
        LogDpi_CB->setVisible(false);
        LogDpi_CB->setChecked(false);
        LogDpi_CB->setEnabled(false);
        entry->bLogDpi = false;
    } else {
        LogDpi_CB->setVisible(true);
        LogDpi_CB->setEnabled(true);
    }
    // Arranging comes last: it reads protocol and role from the controls and the texts from the
    // HTTP client frame, so all of these must already hold the record's values. It raises
    // m_showing itself where it moves a radio button.
    m_showing = false;
    ArrangeForProtocol();
}

// Expects the record this frame was filled from; on an unfilled frame it would overwrite the
// record with the controls' initial values. ProcFn is left alone, because Fn_Label holds only a
// display form of the path and the click handlers store the full one directly.
void TSettings_Frame::GetEntry(TProxySettings *entry)
{
    if (!entry)
        return;
    entry->IpAddr = IpAddr_Frame->GetIpAddr();
    const TIpProtocol prot = SelectedProtocol();
    // Under HTTP the port edit shows the HTTP server's port, so IpPort keeps its value for a later
    // return to UDP or TCP.
    if (prot != protHttp)
        entry->IpPort = IpAddr_Frame->GetPort();
    entry->BindIp = BindIp_Frame->GetIpAddr();
    entry->BindPort = BindIp_Frame->GetPort();
    entry->McastIp = MulticastIp_Frame->GetIpAddr();
    if (entry->SerialFrame)
        entry->SerialFrame->ApplyToSerial(&entry->Serial);
    entry->ProcParam = Param_Memo->toPlainText();
    entry->Protocol = prot;
    entry->Duplex = Duplex_CB->isChecked();
    entry->bLogHex = LogHex_CB->isChecked();
    entry->IpcId = IpcId_Edit->text();
    entry->iIpcTime = ConnectTime_SE->value();
    entry->bMcast = Multcast_CB->isChecked();
    entry->bBind = Bind_CB->isChecked();
    entry->bIpServer = Server_RB->isChecked();
    entry->bLogDpi = !entry->bSender && LogDpi_CB->isChecked();
    // The frame's whole Config replaces the record's part first. Scheme and port are set
    // afterwards because they are edited in this frame, and the copy would otherwise overwrite
    // them.
    if (entry->HttpFrame) {
        entry->HttpFrame->GetConfig();
        entry->HttpServer = entry->HttpFrame->Config;
    }
    entry->HttpServer.bHttps = Https_RB->isChecked();
    entry->HttpServer.iIpPort = IpAddr_Frame->GetPort();
    if (entry->HttpClientFrame) {
        entry->HttpClientFrame->GetConfig();
        entry->HttpClient = entry->HttpClientFrame->Config;
    }
    entry->HttpClient.bHttps = Https_RB->isChecked();
    entry->bMonitoring = MonAct_CB->isChecked();
    entry->iMonTimeout = MonTimeout_SE->value();
}

// Hides the groups that depend on the protocol first and lets each case show what it needs, so a
// group of the previous protocol does not linger. Monitoring_GB is not touched and stays visible
// throughout. The protocol is taken from the combo box, not from the record.
void TSettings_Frame::ArrangeForProtocol()
{
    if (!m_entry)
        return;
    TProxySettings *e = m_entry;
    IpAddr_Frame->SetEditsEnabled(false);
    Client_RB->setEnabled(false);
    Server_RB->setEnabled(false);
    Duplex_CB->setEnabled(false);
    for (QWidget *w : {static_cast<QWidget *>(Bind_GB), static_cast<QWidget *>(Multicast_GB),
                       static_cast<QWidget *>(Ipc_GB), static_cast<QWidget *>(Proc_GB), Reconnect_Panel, Http_Panel})
        w->setVisible(false);
    if (e->SerialFrame)
        e->SerialFrame->setVisible(false);
    if (e->HttpFrame)
        e->HttpFrame->setVisible(false);
    if (e->HttpClientFrame)
        e->HttpClientFrame->setVisible(false);

    switch (SelectedProtocol()) {
    case protUdp:
    case protTcp:
        IpAddr_Frame->SetEditsEnabled(true);
        Client_RB->setEnabled(true);
        Server_RB->setEnabled(true);
        Bind_GB->setVisible(true);
        Multicast_GB->setVisible(true);
        Proc_GB->setVisible(true);
        // After a switch from HTTP the edit may still show the HTTP server's port, so the record's
        // own port is put back.
        IpAddr_Frame->SetPort(e->IpPort);
        UpdateRole();
        break;
    case protSerial:
        Duplex_CB->setEnabled(true);
        if (e->SerialFrame)
            e->SerialFrame->setVisible(true);
        Proc_GB->setVisible(true);
        break;
    case protIpc: {
        // The direction fixes the role: a sender is the client, a receiver the server, and the
        // other button stays disabled. m_showing keeps RoleClick from running on the check, so
        // bIpServer is stored by hand below.
        const bool was = m_showing;
        m_showing = true;
        if (e->bSender) {
            Client_RB->setEnabled(true);
            Client_RB->setChecked(true);
        } else {
            Server_RB->setEnabled(true);
            Server_RB->setChecked(true);
        }
        m_showing = was;
        e->bIpServer = Server_RB->isChecked();
        Ipc_GB->setVisible(true);
        Proc_GB->setVisible(true);
        UpdateReconnect();
        break;
    }
    case protHttp:
        if (e->bSender) {
            if (e->HttpClientFrame) {
                THttpClientSet_Frame *c = e->HttpClientFrame;
                // GetConfig first takes the typed texts into Config, because ShowConfig then
                // rewrites the edits from it; without this call, rearranging would discard what
                // the user typed. A sender is offered POST only, so the period is hidden and set
                // to 1.
                c->GetConfig();
                c->Config.bFreqVisible = false;
                c->Config.bGetEnabled = false;
                c->Config.bPostEnabled = true;
                c->Config.Method = httpPost;
                c->Config.GetFreq = 1;
                c->ShowConfig();
                c->setFixedHeight(THttpClientSet_Frame::PostHeight);
                c->setVisible(true);
            }
            const bool was = m_showing;
            m_showing = true;
            Client_RB->setEnabled(true);
            Client_RB->setChecked(true);
            m_showing = was;
            e->bIpServer = false;
            Proc_GB->setVisible(true);
        } else {
            Http_Panel->setVisible(true);
            IpAddr_Frame->SetPortEnabled(true);
            Bind_GB->setVisible(true);
            Client_RB->setEnabled(true);
            Server_RB->setEnabled(true);
            ArrangeHttp();
        }
        break;
    }
}

// Stores the role and unlocks the edits that go with it. Over UDP or TCP a client may edit the IP
// address and the bind port, while a server has both locked. Over HTTP both are locked for either
// role, and the server and client frames are swapped instead.
void TSettings_Frame::UpdateRole()
{
    if (!m_entry)
        return;
    m_entry->bIpServer = Server_RB->isChecked();
    UpdateReconnect();
    const TIpProtocol prot = SelectedProtocol();
    const bool client = !m_entry->bIpServer;
    if (prot == protUdp || prot == protTcp) {
        IpAddr_Frame->SetIpEnabled(client);
        BindIp_Frame->SetPortEnabled(client);
    } else {
        IpAddr_Frame->SetIpEnabled(false);
        BindIp_Frame->SetPortEnabled(false);
        if (prot == protHttp)
            ArrangeHttp();
    }
}

void TSettings_Frame::UpdateReconnect()
{
    if (!m_entry)
        return;
    const TIpProtocol prot = SelectedProtocol();
    // UDP, serial and HTTP do not show the panel. With TCP it follows the role; with IPC, where
    // the direction fixes the role, senders see it and receivers do not.
    Reconnect_Panel->setVisible((prot == protTcp || prot == protIpc) && !Server_RB->isChecked());
}

// Shows one of two frames: a receiver in the server role gets the HTTP server frame, any other
// entry the client frame. If the needed frame is null, neither appears and just the processor
// group is shown.
void TSettings_Frame::ArrangeHttp()
{
    if (!m_entry)
        return;
    TProxySettings *e = m_entry;
    if (e->HttpFrame)
        e->HttpFrame->setVisible(false);
    if (e->HttpClientFrame)
        e->HttpClientFrame->setVisible(false);
    Proc_GB->setVisible(false);
    if (Server_RB->isChecked() && !e->bSender) {
        if (THttpSet_Frame *h = e->HttpFrame) {
            // Upload is not optional for a receiving server: the box is checked and locked, and
            // the groups with the further options are hidden.
            h->UploadAct_CB->setChecked(true);
            h->UploadAct_CB->setEnabled(false);
            h->Options_GB->setVisible(false);
            h->Upload_GB->setVisible(false);
            h->setVisible(true);
        }
        showHttpPort();
    } else if (THttpClientSet_Frame *c = e->HttpClientFrame) {
        c->GetConfig();
        c->Config.bFreqVisible = !e->bSender;
        c->Config.bGetEnabled = !e->bSender;
        c->Config.bPostEnabled = e->bSender;
        c->Config.Method = e->bSender ? httpPost : httpGet;
        c->ShowConfig();
        // The fixed height follows the method: 340 with the post fields, 120 for a receiver that
        // polls with GET.
        c->setFixedHeight(e->bSender ? THttpClientSet_Frame::PostHeight : THttpClientSet_Frame::GetHeight);
        c->setVisible(true);
    }
    Proc_GB->setVisible(true);
}

void TSettings_Frame::Protocol_ComboBoxChange()
{
    if (!m_entry || m_showing)
        return;
    m_entry->Protocol = SelectedProtocol();
    ArrangeForProtocol();
}

void TSettings_Frame::RoleClick()
{
    if (!m_entry || m_showing)
        return;
    UpdateRole();
}

// Writes scheme and port to the record and also updates the copies held by the HTTP frames,
// because GetEntry later copies those over the record. Switching resets the port to the standard
// one: a typed 8080 becomes 443 on choosing HTTPS, and 80 on going back.
void TSettings_Frame::Http_RBClick()
{
    if (!m_entry || m_showing)
        return;
    const bool https = Https_RB->isChecked();
    m_entry->HttpServer.bHttps = https;
    m_entry->HttpClient.bHttps = https;
    if (m_entry->HttpClientFrame)
        m_entry->HttpClientFrame->Config.bHttps = https;
    if (THttpSet_Frame *h = m_entry->HttpFrame) {
        h->Https_CB->setChecked(https);
        h->Https_CB->setEnabled(https);
    }
    const qint32 port = https ? 443 : 80;
    IpAddr_Frame->SetPort(port);
    m_entry->HttpServer.iIpPort = port;
    if (m_entry->HttpFrame)
        m_entry->HttpFrame->Config.iIpPort = port;
}

void TSettings_Frame::Proc_TBClick()
{
    if (!m_entry)
        return;
    QString fn;
    // When the dialog returns false, the record and the label stay as they were.
    if (!SelectFileDlg(this, QStringLiteral("Data-Processor"), m_entry->ProcFn, &fn))
        return;
    m_entry->ProcFn = fn;
    showFn();
}

void TSettings_Frame::ClearProc_TBClick()
{
    if (!m_entry)
        return;
    m_entry->ProcFn.clear();
    m_entry->ProcParam.clear();
    Fn_Label->clear();
    // QLabel::clear removes the label's content but not its tool tip, so that is reset separately.
    Fn_Label->setToolTip(QString());
    // Clearing a filled memo runs Param_MemoChange, which also hides the comma warning.
    Param_Memo->clear();
}

void TSettings_Frame::Param_MemoChange()
{
    const QString t = Param_Memo->toPlainText();
    // The warning follows the text even while SetEntry fills the memo; only the write to the
    // record depends on m_showing.
    ParamWarn_Label->setVisible(ParamHasComma(t));
    if (m_entry && !m_showing)
        m_entry->ProcParam = t;
}

} // namespace proxysetup
