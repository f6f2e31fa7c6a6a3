// The rack client dialogs (see the header).
#include "rack/frm_clientsetup.h"

#include "core/gen_datadefs.h"
#include "core/nxNetwork.h"
#include "core/ui/fr_ipaddr_mod.h"
#include "rack/cl_ZelRackClient.h"
#include "rack/mainform.h"
#include "rack/rackdefs.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// Edits one rack slot in a dialog, and asks in a second one how many clients and servers to add.
// Execute of the setup dialog runs FormShow, exec and FormClose: the first loads the slot's client
// into the controls, OK writes them back, and the last registers or removes the slot for
// keep-alive. Changes on the keep-alive and auto-response pages reach the slot or its client at
// once, so Cancel does not undo them. m_showing is raised while the code sets controls itself, and
// the handlers of changed fields then do nothing.
QPushButton *bottomButton(QWidget *parent, const char *name, const char *text)
{
    auto *b = new QPushButton(QLatin1String(text), parent);
    b->setObjectName(QLatin1String(name));
    b->setFixedWidth(139);
    QFont f = b->font();
    f.setBold(true);
    b->setFont(f);
    return b;
}

// Hands both buttons back through the references. Cancel is wired to reject here, but OK is left
// to the caller: the setup dialog has to store its fields first, while the add dialog merely
// accepts.
QWidget *bottomPanel(QDialog *d, QPushButton *&ok, QPushButton *&cancel)
{
    auto *p = new QWidget(d);
    p->setObjectName(QStringLiteral("Bottom_Panel"));
    p->setFixedHeight(40);
    auto *h = new QHBoxLayout(p);
    h->setContentsMargins(0, 4, 4, 4);
    h->setSpacing(2);
    h->addStretch(1);
    ok = bottomButton(p, "Ok_BitBtn", "&Ok");
    cancel = bottomButton(p, "Cancel_BitBtn", "Cancel");
    h->addWidget(ok);
    h->addWidget(cancel);
    QObject::connect(cancel, &QPushButton::clicked, d, &QDialog::reject);
    return p;
}

// The range also binds values set by code: setValue below lo or above hi ends at the nearer limit.
QSpinBox *spin(QWidget *parent, const char *name, int lo, int hi, int step)
{
    auto *s = new QSpinBox(parent);
    s->setObjectName(QLatin1String(name));
    s->setRange(lo, hi);
    s->setSingleStep(step);
    return s;
}

QToolButton *toolButton(QWidget *parent, const char *name, const char *text)
{
    auto *b = new QToolButton(parent);
    b->setObjectName(QLatin1String(name));
    b->setText(QLatin1String(text));
    b->setToolTip(QLatin1String(text));
    return b;
}

// Passes over null entries and gives nullptr when no entry has the number, which happens when a
// client still names a message that has left the list.
PAutoListEntry findAutoResp(quint32 Idx)
{
    for (PAutoListEntry e : AutoRespList)
        if (e && e->idx == Idx)
            return e;
    return nullptr;
}

} // namespace

// Builds the dialog from top to bottom. PageControl1 has to exist before the two pages, which take
// it as parent, and connectFields comes last because it uses controls from several groups, both
// pages and the bottom panel.
TZelRackClientSettings_Form::TZelRackClientSettings_Form(TZelRack_MainForm *Host, QWidget *parent)
    : QDialog(parent), m_host(Host)
{
    setObjectName(QStringLiteral("ZelRackClientSettings_Form"));
    setWindowTitle(QStringLiteral("Rack-Slot Setup"));
    QFont vf(QStringLiteral("Verdana"));
    vf.setPointSize(8);
    setFont(vf);
    setFixedWidth(640);
    auto *v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);
    // Keeps the layout from forcing its own size on the dialog; UpdateLayout sets the height to
    // fit the groups in view.
    v->setSizeConstraint(QLayout::SetNoConstraint);

    v->addWidget(newAppGroup());
    v->addWidget(newIpGroup());
    v->addWidget(newIpcGroup());
    v->addWidget(newOptionsGroup());
    PageControl1 = new QTabWidget(this);
    PageControl1->setObjectName(QStringLiteral("PageControl1"));
    // Fixed, like the heights of App_GB, Options_GB and the bottom panel, because UpdateLayout
    // adds them up for the height of the dialog.
    PageControl1->setFixedHeight(190);
    PageControl1->addTab(newAytPage(), QStringLiteral("     Keep Alive     "));
    PageControl1->addTab(newRespPage(), QStringLiteral("Auto-Response"));
    v->addWidget(PageControl1);

    Bottom_Panel = bottomPanel(this, Ok_BitBtn, Cancel_BitBtn);
    v->addWidget(Bottom_Panel);
    connectFields();
}

QGroupBox *TZelRackClientSettings_Form::newAppGroup()
{
    App_GB = new QGroupBox(QStringLiteral("Application"), this);
    App_GB->setObjectName(QStringLiteral("App_GB"));
    App_GB->setFixedHeight(120);
    auto *ag = new QGridLayout(App_GB);
    Act_CB = new QCheckBox(QStringLiteral("Active"), App_GB);
    Act_CB->setObjectName(QStringLiteral("Act_CB"));
    Prot_ComboBox = new QComboBox(App_GB);
    Prot_ComboBox->setObjectName(QStringLiteral("Prot_ComboBox"));
    Prot_ComboBox->setEditable(false);
    // Each item carries its protocol value as data, so ChosenProtocol and FormShow go by the value
    // and the items can be reordered.
    Prot_ComboBox->addItem(QStringLiteral("TCP"), int(protTcp));
    Prot_ComboBox->addItem(QStringLiteral("UDP"), int(protUdp));
    Prot_ComboBox->addItem(QStringLiteral("IPC"), int(protIpc));
    Client_RB = new QRadioButton(QStringLiteral("Client"), App_GB);
    Client_RB->setObjectName(QStringLiteral("Client_RB"));
    Server_RB = new QRadioButton(QStringLiteral("Server"), App_GB);
    Server_RB->setObjectName(QStringLiteral("Server_RB"));
    // Both radio buttons are children of App_GB and therefore exclusive. This gives a defined
    // choice for a client whose type is neither rctClient nor rctServer, where FormShow checks
    // none.
    Server_RB->setChecked(true);
    ID_Panel = new QLabel(App_GB);
    ID_Panel->setObjectName(QStringLiteral("ID_Panel"));
    ID_Panel->setFrameShape(QFrame::StyledPanel);
    ID_Panel->setMinimumWidth(60);
    Name_Edit = new QLineEdit(App_GB);
    Name_Edit->setObjectName(QStringLiteral("Name_Edit"));
    Info_Edit = new QLineEdit(App_GB);
    Info_Edit->setObjectName(QStringLiteral("Info_Edit"));
    ag->addWidget(Act_CB, 1, 0);
    ag->addWidget(new QLabel(QStringLiteral("Protocol"), App_GB), 0, 1);
    ag->addWidget(Prot_ComboBox, 1, 1);
    ag->addWidget(Client_RB, 1, 2);
    ag->addWidget(Server_RB, 1, 3);
    ag->addWidget(new QLabel(QStringLiteral("Instance"), App_GB), 0, 4);
    ag->addWidget(ID_Panel, 1, 4);
    ag->addWidget(new QLabel(QStringLiteral("Name"), App_GB), 2, 0, 1, 2);
    ag->addWidget(new QLabel(QStringLiteral("AddInfo"), App_GB), 2, 2, 1, 3);
    ag->addWidget(Name_Edit, 3, 0, 1, 2);
    ag->addWidget(Info_Edit, 3, 2, 1, 3);
    return App_GB;
}

// Gets no fixed height here: UpdateLayout takes it from the size hint for TCP and UDP, and sets it
// to 0 for IPC.
QGroupBox *TZelRackClientSettings_Form::newIpGroup()
{
    ConnParam_GB = new QGroupBox(QStringLiteral("IP Connection"), this);
    ConnParam_GB->setObjectName(QStringLiteral("ConnParam_GB"));
    auto *cg = new QGridLayout(ConnParam_GB);
    cg->setContentsMargins(6, 2, 6, 2);
    cg->setVerticalSpacing(0);
    Dest_Label = new QLabel(QStringLiteral("Destination Address/Port"), ConnParam_GB);
    Dest_Label->setObjectName(QStringLiteral("Dest_Label"));
    DestIp_Frame = new TMod_IpAddr_Port_Frame(ConnParam_GB);
    DestIp_Frame->setObjectName(QStringLiteral("DestIp_Frame"));
    Bind_CB = new QCheckBox(QStringLiteral("Bind Address/Port"), ConnParam_GB);
    Bind_CB->setObjectName(QStringLiteral("Bind_CB"));
    BindIp_Frame = new TMod_IpAddr_Port_Frame(ConnParam_GB);
    BindIp_Frame->setObjectName(QStringLiteral("BindIp_Frame"));
    cg->addWidget(Dest_Label, 0, 0);
    cg->addWidget(Bind_CB, 0, 1);
    cg->addWidget(DestIp_Frame, 1, 0);
    cg->addWidget(BindIp_Frame, 1, 1);
    return ConnParam_GB;
}

// Counterpart of the IP group, which UpdateLayout opens for IPC and closes for TCP and UDP.
QGroupBox *TZelRackClientSettings_Form::newIpcGroup()
{
    Ipc_GB = new QGroupBox(QStringLiteral("IPC Connection"), this);
    Ipc_GB->setObjectName(QStringLiteral("Ipc_GB"));
    auto *ig = new QVBoxLayout(Ipc_GB);
    ig->setContentsMargins(6, 2, 6, 2);
    ig->setSpacing(0);
    ig->addWidget(new QLabel(QStringLiteral("ID"), Ipc_GB));
    IpcId_Edit = new QLineEdit(Ipc_GB);
    IpcId_Edit->setObjectName(QStringLiteral("IpcId_Edit"));
    ig->addWidget(IpcId_Edit);
    return Ipc_GB;
}

QGroupBox *TZelRackClientSettings_Form::newOptionsGroup()
{
    Options_GB = new QGroupBox(QStringLiteral("Options"), this);
    Options_GB->setObjectName(QStringLiteral("Options_GB"));
    Options_GB->setFixedHeight(104);
    auto *og = new QGridLayout(Options_GB);
    AutoConn_CB = new QCheckBox(QStringLiteral("Auto-Connect"), Options_GB);
    AutoConn_CB->setObjectName(QStringLiteral("AutoConn_CB"));
    Reconnect_CB = new QCheckBox(QStringLiteral("Re-Connect"), Options_GB);
    Reconnect_CB->setObjectName(QStringLiteral("Reconnect_CB"));
    // In milliseconds: up to 100 seconds, in steps of a tenth of a second.
    Reconnect_SpinEdit = spin(Options_GB, "Reconnect_SpinEdit", 0, 100000, 100);
    UdpDisc_CB = new QCheckBox(QStringLiteral("UDP-Client Disconnect on Error"), Options_GB);
    UdpDisc_CB->setObjectName(QStringLiteral("UdpDisc_CB"));
    og->addWidget(AutoConn_CB, 0, 0);
    og->addWidget(Reconnect_CB, 1, 0);
    og->addWidget(new QLabel(QStringLiteral("Reconnect Delay"), Options_GB), 0, 1);
    og->addWidget(Reconnect_SpinEdit, 1, 1);
    og->addWidget(new QLabel(QStringLiteral("msec"), Options_GB), 1, 2);
    og->addWidget(UdpDisc_CB, 2, 0, 1, 3);
    return Options_GB;
}

QWidget *TZelRackClientSettings_Form::newAytPage()
{
    auto *ayt = new QWidget(PageControl1);
    ayt->setObjectName(QStringLiteral("TabSheet_AYT"));
    auto *yg = new QGridLayout(ayt);
    AytAct_CB = new QCheckBox(QStringLiteral("Active"), ayt);
    AytAct_CB->setObjectName(QStringLiteral("AytAct_CB"));
    AytMsg_Label = new QLabel(ayt);
    AytMsg_Label->setObjectName(QStringLiteral("AytMsg_Label"));
    AytMsg_Label->setFrameShape(QFrame::Panel);
    AytMsg_Label->setFrameShadow(QFrame::Sunken);
    AytMsg_TB = toolButton(ayt, "AytMsg_TB", "Get Keep-Alive-Message");
    DelAytMsg_TB1 = toolButton(ayt, "DelAytMsg_TB1", "Delete Keep-Alive-Message");
    // In milliseconds, with 50 as the lowest value the box can hold; 10000000 is about 2 hours 46
    // minutes.
    AytTime_SpinEdit = spin(ayt, "AytTime_SpinEdit", 50, 10000000, 10);
    AytMsg_Memo = new QPlainTextEdit(ayt);
    AytMsg_Memo->setObjectName(QStringLiteral("AytMsg_Memo"));
    AytMsg_Memo->setReadOnly(true);
    yg->addWidget(AytAct_CB, 0, 0);
    yg->addWidget(new QLabel(QStringLiteral("Msg-Name"), ayt), 1, 0);
    yg->addWidget(AytMsg_Label, 2, 0, 1, 2);
    yg->addWidget(AytMsg_TB, 2, 2);
    yg->addWidget(DelAytMsg_TB1, 2, 3);
    yg->addWidget(new QLabel(QStringLiteral("Time [ms]"), ayt), 1, 4);
    yg->addWidget(AytTime_SpinEdit, 2, 4);
    yg->addWidget(new QLabel(QStringLiteral("Msg-Data"), ayt), 3, 0);
    yg->addWidget(AytMsg_Memo, 4, 0, 1, 5);
    return ayt;
}

QWidget *TZelRackClientSettings_Form::newRespPage()
{
    auto *resp = new QWidget(PageControl1);
    resp->setObjectName(QStringLiteral("TabSheet1"));
    auto *rg = new QGridLayout(resp);
    RespAct_CB = new QCheckBox(QStringLiteral("Active"), resp);
    RespAct_CB->setObjectName(QStringLiteral("RespAct_CB"));
    Resp_ListBox = new QListWidget(resp);
    Resp_ListBox->setObjectName(QStringLiteral("Resp_ListBox"));
    Resp_ListBox->setSelectionMode(QAbstractItemView::ExtendedSelection);
    AddRespMsg_TB = toolButton(resp, "AddRespMsg_TB", "Get Auto-Response-Message");
    DelRespMsg_TB = toolButton(resp, "DelRespMsg_TB", "Delete Auto-Response-Message");
    rg->addWidget(RespAct_CB, 0, 0);
    rg->addWidget(new QLabel(QStringLiteral("Msg-Names"), resp), 1, 0);
    rg->addWidget(Resp_ListBox, 2, 0, 3, 1);
    rg->addWidget(AddRespMsg_TB, 2, 1);
    rg->addWidget(DelRespMsg_TB, 3, 1);
    return resp;
}

// Wires three kinds of handlers: those that only lay the dialog out again, those that write a
// page's change straight to the slot or client, and the buttons. Slot may be null, so the handlers
// that use it test it first.
void TZelRackClientSettings_Form::connectFields()
{
    // Skipped while FormShow fills the controls, as the protocol and type may be half set then;
    // FormShow calls UpdateLayout itself once both are in place.
    auto relayout = [this] {
        if (!m_showing)
            UpdateLayout();
    };
    connect(Act_CB, &QCheckBox::toggled, this, relayout);
    connect(Reconnect_CB, &QCheckBox::toggled, this, relayout);
    connect(UdpDisc_CB, &QCheckBox::toggled, this, relayout);
    connect(Client_RB, &QRadioButton::toggled, this, relayout);
    // Switching between Client and Server toggles both buttons, so UpdateLayout runs twice; the
    // second run sees the same choice.
    connect(Server_RB, &QRadioButton::toggled, this, relayout);
    connect(Prot_ComboBox, &QComboBox::currentIndexChanged, this, relayout);
    connect(AytAct_CB, &QCheckBox::toggled, this, [this](bool on) {
        if (Slot && !m_showing)
            Slot->AytAct = on;
    });
    connect(AytTime_SpinEdit, &QSpinBox::valueChanged, this, [this](int v) {
        if (Slot && !m_showing)
            Slot->AytTime = v;
    });
    connect(DelAytMsg_TB1, &QToolButton::clicked, this, [this] {
        if (!Slot)
            return;
        // -1 is "no message". AytAct goes off with it, because a slot without a message has
        // nothing to send.
        Slot->AytMsgIdx = -1;
        Slot->AytAct = false;
        ShowAytPage();
    });
    connect(RespAct_CB, &QCheckBox::toggled, this, [this](bool on) {
        if (!Slot || m_showing)
            return;
        Slot->Client->SetAutoRespAct(on);
        // ShowRespPage switches auto-response off for an empty list, so a tick made with no
        // messages listed disappears again at once.
        ShowRespPage();
    });
    connect(DelRespMsg_TB, &QToolButton::clicked, this, [this] {
        QListWidgetItem *it = Resp_ListBox->currentItem();
        if (!Slot || !it)
            return;
        // Removes by the index number stored with the item, not by row, since the rows can leave
        // out numbers that have no entry. Of several selected items just the current one is
        // deleted.
        Slot->Client->DelRespIdx(it->data(Qt::UserRole).toUInt());
        ShowRespPage();
    });
    connect(Ok_BitBtn, &QPushButton::clicked, this, [this] { Ok_BitBtnClick(); });
    // The choosers: the settings window on the keep-alive or automatic-response page.
    connect(AytMsg_TB, &QToolButton::clicked, this, [this] {
        if (!Slot)
            return;
        PAytMsgListEntry e = m_host->ChooseAytMsg();
        // A null answer stores -1 and so drops an earlier message as well. Number 0 is a valid
        // message, which is why the tests elsewhere are ">= 0".
        Slot->AytMsgIdx = e ? qint64(e->idx) : -1;
        ShowAytPage();
    });
    connect(AddRespMsg_TB, &QToolButton::clicked, this, [this] {
        if (!Slot)
            return;
        // A null answer adds nothing; the page is still rebuilt from the client's list.
        if (PAutoListEntry e = m_host->ChooseAutoResp())
            Slot->Client->AddRespIdx(e->idx);
        ShowRespPage();
    });
}

// The protocol shown in the box, which can differ from the client's until OK. With nothing
// selected the index is -1 and TCP is taken.
TIpProtocol TZelRackClientSettings_Form::ChosenProtocol() const
{
    const int i = Prot_ComboBox->currentIndex();
    return TIpProtocol(i < 0 ? int(protTcp) : Prot_ComboBox->itemData(i).toInt());
}

// Slot should be set before the call, or no fields are loaded and OK stores nothing. FormClose
// runs after Cancel too, because the keep-alive page may have changed the slot by then.
int TZelRackClientSettings_Form::Execute()
{
    FormShow();
    const int r = exec();
    FormClose();
    return r;
}

void TZelRackClientSettings_Form::FormShow()
{
    if (!Slot)
        return;
    // Holds back the handlers while the fields are filled; otherwise loading a tick or a time
    // would write to the slot, and each protocol or type change would start a new layout.
    m_showing = true;
    TZelRackClient *c = Slot->Client.get();
    Act_CB->setChecked(c->Active());
    AutoConn_CB->setChecked(c->AutoConnect);
    DestIp_Frame->SetIpAddr(LongIntToIp(c->DestIpAddr()));
    BindIp_Frame->SetIpAddr(LongIntToIp(c->BindIpAddr()));
    DestIp_Frame->SetPort(c->DestIpPort());
    BindIp_Frame->SetPort(c->BindIpPort());
    Bind_CB->setChecked(c->Bind());
    UdpDisc_CB->setChecked(c->UdpDiscOnErr());
    IpcId_Edit->setText(c->IpcId());
    const int item = Prot_ComboBox->findData(int(c->Protocol()));
    // A protocol that is not in the box falls back to the first item, TCP.
    Prot_ComboBox->setCurrentIndex(item < 0 ? 0 : item);
    if (c->RackClientType() == rctClient)
        Client_RB->setChecked(true);
    else if (c->RackClientType() == rctServer)
        Server_RB->setChecked(true);
    UpdateLayout();
    ShowAytPage();
    ShowRespPage();
    Name_Edit->setText(c->Name());
    Info_Edit->setText(c->AddInfo());
    Reconnect_SpinEdit->setValue(c->ReconnectTime());
    Reconnect_CB->setChecked(c->Reconnect);
    m_showing = false;
    PageControl1->setCurrentIndex(0);
    Cancel_BitBtn->setFocus();
}

// Fits the dialog to the protocol and type now chosen in the controls, which need not be stored in
// the client yet. It opens the IP or the IPC group, sets which address and port boxes can be
// edited, and adds up the height. It runs from FormShow and after each change of a connected
// field.
void TZelRackClientSettings_Form::UpdateLayout()
{
    if (!Slot)
        return;
    TZelRackClient *c = Slot->Client.get();
    ID_Panel->setText(QString::number(Slot->Index));
    int connH = 0, ipcH = 0;
    // Off by default and switched on for TCP and UDP, as IPC offers just the client role.
    Server_RB->setEnabled(false);
    const TIpProtocol prot = ChosenProtocol();
    if (prot == protUdp || prot == protTcp) {
        Server_RB->setEnabled(true);
        // As high as its title, labels and address boxes need, whatever the font.
        ConnParam_GB->ensurePolished();
        connH = ConnParam_GB->sizeHint().height();
        if (Client_RB->isChecked()) {
            DestIp_Frame->SetIpAddr(LongIntToIp(c->DestIpAddr()));
            DestIp_Frame->SetIpEnabled(true);
            BindIp_Frame->SetPort(c->BindIpPort());
            BindIp_Frame->SetPortEnabled(true);
            Dest_Label->setText(QStringLiteral("Destination Address/Port"));
        } else {
            DestIp_Frame->SetIpAddr(QStringLiteral("0.0.0.0"));
            DestIp_Frame->SetIpEnabled(false);
            BindIp_Frame->SetPort(0);
            BindIp_Frame->SetPortEnabled(false);
            Dest_Label->setText(QStringLiteral("Listener Port"));
        }
    } else if (prot == protIpc) {
        Ipc_GB->ensurePolished();
        ipcH = Ipc_GB->sizeHint().height();
        IpcId_Edit->setText(c->IpcId());
        // Checking Client_RB sends toggled, which would call UpdateLayout again from within
        // itself. The old value is put back rather than false, because FormShow may be running
        // with the flag raised.
        const bool was = m_showing;
        m_showing = true;
        Client_RB->setChecked(true);
        m_showing = was;
    }
    // A height of 0 means closed. TCP and UDP leave ipcH at 0 and IPC leaves connH at 0, so one
    // group is open at a time; any other protocol value closes both.
    ConnParam_GB->setFixedHeight(connH);
    ConnParam_GB->setVisible(connH > 0);
    Ipc_GB->setFixedHeight(ipcH);
    Ipc_GB->setVisible(ipcH > 0);
    // The fixed parts make 120 + 104 + 190 + 40 = 454 pixels, to which the open group's height is
    // added: with a hint of 80 the dialog is 534 high.
    setFixedHeight(App_GB->height() + connH + ipcH + Options_GB->height() + PageControl1->height() +
                   Bottom_Panel->height());
}

// Shows the slot's keep-alive state. It is called when the dialog loads and after the message is
// chosen or deleted, so it saves and restores m_showing instead of clearing it.
void TZelRackClientSettings_Form::ShowAytPage()
{
    if (!Slot)
        return;
    const bool was = m_showing;
    // Without the flag the setters below would write back to the slot; the reset of the time box,
    // for one, would overwrite AytTime.
    m_showing = true;
    // A slot names its keep-alive message by number.
    if (Slot->AytMsgIdx >= 0) {
        AytAct_CB->setChecked(Slot->AytAct);
        const PAytMsgListEntry m = FindAytMsg(AytMsgList(), Slot->AytMsgIdx);
        // A number whose message is no longer in the list is shown as itself, for example "#7",
        // with an empty memo, and the slot keeps it.
        AytMsg_Label->setText(m ? m->sName : QStringLiteral("#") + QString::number(Slot->AytMsgIdx));
        AytTime_SpinEdit->setValue(Slot->AytTime);
        AytMsg_Memo->setPlainText(m ? m->sMsg : QString());
    } else {
        AytAct_CB->setChecked(false);
        AytMsg_Label->clear();
        AytMsg_Memo->clear();
        // The box starts at 50, so 0 ends up as 50, and that is what OK stores as the time of a
        // slot without a message.
        AytTime_SpinEdit->setValue(0);
    }
    m_showing = was;
}

// Rebuilds the list box from the client's index numbers, and also changes the client when that
// list is empty.
void TZelRackClientSettings_Form::ShowRespPage()
{
    if (!Slot)
        return;
    const bool was = m_showing;
    m_showing = true;
    TZelRackClient *c = Slot->Client.get();
    Resp_ListBox->clear();
    const QList<quint32> list = c->RespIdxList();
    // Auto-response cannot stay on without messages. This comes before the tick is read, so the
    // box shows the corrected state.
    if (list.isEmpty())
        c->SetAutoRespAct(false);
    RespAct_CB->setChecked(c->AutoRespAct());
    for (quint32 idx : list) {
        // Numbers without an entry are left out of the view but stay in the client: with 3 and 8
        // stored and 8 missing, just 3 is listed.
        if (PAutoListEntry e = findAutoResp(idx)) {
            auto *it = new QListWidgetItem(e->sName, Resp_ListBox);
            it->setData(Qt::UserRole, idx);
        }
    }
    m_showing = was;
}

// Copies the controls into the slot and its client, closes the dialog and has the host write the
// rack list. The auto-response page is not read here, since its changes have already reached the
// client.
void TZelRackClientSettings_Form::Ok_BitBtnClick()
{
    if (!Slot) {
        accept();
        return;
    }
    TZelRackClient *c = Slot->Client.get();
    // For IPC, UpdateLayout has checked Client_RB and disabled Server_RB, so such a slot is stored
    // as rctClient.
    c->SetRackClientType(Server_RB->isChecked() ? rctServer : rctClient);
    c->SetProtocol(ChosenProtocol());
    c->SetDestIpAddr(IpToLongInt(DestIp_Frame->GetIpAddr()));
    c->SetBindIpAddr(IpToLongInt(BindIp_Frame->GetIpAddr()));
    c->SetDestIpPort(DestIp_Frame->GetPort());
    c->SetBindIpPort(BindIp_Frame->GetPort());
    c->SetBind(Bind_CB->isChecked());
    c->SetActive(Act_CB->isChecked());
    c->AutoConnect = AutoConn_CB->isChecked();
    c->SetName(Name_Edit->text());
    c->SetAddInfo(Info_Edit->text());
    c->SetReconnectTime(Reconnect_SpinEdit->value());
    c->Reconnect = Reconnect_CB->isChecked();
    c->SetUdpDiscOnErr(UdpDisc_CB->isChecked());
    // A tick without a message does not count, so AytAct is never stored as true while AytMsgIdx
    // is -1.
    Slot->AytAct = AytAct_CB->isChecked() && Slot->AytMsgIdx >= 0;
    Slot->AytTime = AytTime_SpinEdit->value();
    // Adds only; taking the slot out again is left to FormClose. Under Execute, FormClose makes
    // the same call once more, so the host gets an active slot's index twice.
    if (Slot->AytAct)
        m_host->AddAytClient(Slot->Index);
    c->SetIpcId(IpcId_Edit->text());
    // Ends the dialog but not this method, so the write below still happens. With Rack null the
    // list is written without looking for the slot.
    accept();
    // A new slot is not in its rack yet: the add writes the list once it is.
    if (!Rack || Rack->Rack->FindByIndex(Slot->Index))
        m_host->WriteRackList(true);
}

// Brings the host's keep-alive clients in line with the page, whatever button closed the dialog.
// It goes by the tick and the slot's message number; after Cancel both still hold the changes made
// on the page.
void TZelRackClientSettings_Form::FormClose()
{
    if (!Slot)
        return;
    if (AytAct_CB->isChecked() && Slot->AytMsgIdx >= 0)
        m_host->AddAytClient(Slot->Index);
    else
        m_host->RemoveAytClient(Slot->Index);
}

// ---- Add Rack-Clients ---------------------------------------------------------------------------

TAddRackClients_Form::TAddRackClients_Form(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("AddRackClients_Form"));
    setWindowTitle(QStringLiteral("Add Rack-Clients"));
    QFont vf(QStringLiteral("Verdana"));
    vf.setPointSize(8);
    setFont(vf);
    auto *v = new QVBoxLayout(this);
    auto *g = new QGridLayout;
    Prot_ComboBox = new QComboBox(this);
    Prot_ComboBox->setObjectName(QStringLiteral("Prot_ComboBox"));
    Prot_ComboBox->setEditable(false);
    Prot_ComboBox->addItem(QStringLiteral("TCP"), int(protTcp));
    // IPC is not offered here; a stored MultiProt that matches neither item makes FormShow select
    // TCP.
    Prot_ComboBox->addItem(QStringLiteral("UDP"), int(protUdp));
    // Up to 1000 of each kind, so one OK can ask for 2000 at most.
    Client_SpinEdit = spin(this, "Client_SpinEdit", 0, 1000, 1);
    Server_SpinEdit = spin(this, "Server_SpinEdit", 0, 1000, 1);
    g->addWidget(new QLabel(QStringLiteral("Protocol"), this), 0, 0);
    g->addWidget(Prot_ComboBox, 1, 0);
    g->addWidget(new QLabel(QStringLiteral("Clients"), this), 0, 1);
    g->addWidget(Client_SpinEdit, 1, 1);
    g->addWidget(new QLabel(QStringLiteral("Servers"), this), 0, 2);
    g->addWidget(Server_SpinEdit, 1, 2);
    v->addLayout(g);
    QWidget *bottom = bottomPanel(this, Ok_BitBtn, Cancel_BitBtn);
    v->addWidget(bottom);
    // Nothing is created here: the counts stay in the spin boxes for whoever called Execute to
    // read.
    connect(Ok_BitBtn, &QPushButton::clicked, this, &QDialog::accept);
    // activated is sent for the user's pick and not for setCurrentIndex, so FormShow does not
    // write the setting. The pick is kept at once, even if the dialog is then cancelled.
    connect(Prot_ComboBox, &QComboBox::activated, this,
            [this](int i) { RackSettings().MultiProt = Prot_ComboBox->itemData(i).toInt(); });
}

// The counts start at 0 each time, so numbers from an earlier use are not added again, while the
// protocol carries over from the last pick.
void TAddRackClients_Form::FormShow()
{
    Client_SpinEdit->setValue(0);
    Server_SpinEdit->setValue(0);
    const int i = Prot_ComboBox->findData(RackSettings().MultiProt);
    Prot_ComboBox->setCurrentIndex(i < 0 ? 0 : i);
}

// Returns the dialog's result; the counts are meant to be used when it is QDialog::Accepted, as
// Cancel leaves them in the boxes too.
int TAddRackClients_Form::Execute()
{
    FormShow();
    return exec();
}
