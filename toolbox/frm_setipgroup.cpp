/*
 * Builds and runs the modal setup of one ping group: a page tree on the left, three pages beside
 * it and a button row below. ShowModal frames each run: FormShow copies FGroup into the controls,
 * the modal loop or ModalHook runs, then FormClose saves the layout and drops the member rows. The
 * general and mail settings travel back in Ok_BitBtnClick, which writes into the same group object
 * even when a check fails. FGroup has to be set before the show, because without it FormShow fills
 * nothing and OK refuses to close.
 */
#include "toolbox/frm_setipgroup.h"

#include "controls/OwnMsgDlg.h"
#include "core/progprofile.h"
#include "core/ui/formgeometry.h"
#include "core/ui/frm_shared.h"
#include "toolbox/fr_emailconf.h"
#include "toolbox/fr_simplepreproc.h"
#include "toolbox/main.h"
#include "toolbox/navpages.h"
#include "toolbox/tbsettings.h"
#include "toolbox/tbstartup.h"

#include <QCheckBox>
#include <QTabBar>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace zeltoolbox {

// One hook for all instances. While it is empty ShowModal uses exec(); once it is set it must
// return the modal result itself.
std::function<int(TSetIpGroup_Form *)> TSetIpGroup_Form::ModalHook;

namespace {

// The object name is what findChild and style sheets look for, so it matches the member's name.
QCheckBox *checkBox(QWidget *parent, const char *name, const QString &text, bool bold = false)
{
    auto *c = new QCheckBox(text, parent);
    c->setObjectName(QLatin1String(name));
    if (bold) {
        QFont f = c->font();
        f.setBold(true);
        c->setFont(f);
    }
    return c;
}

QWidget *loweredPanel(QWidget *parent, const char *name)
{
    auto *p = new QFrame(parent);
    p->setObjectName(QLatin1String(name));
    p->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    return p;
}

void appMessage(const QString &Text)
{
    ShowAppMessageBox(Text, ProgramProfile().DisplayName, mtWarning);
}

} // namespace

// The parameter Lists hides the member of the same name in this body; later methods use the
// member. It is a reference, so the lists must outlive the dialog. The pages are built before
// TNavPages, and the tree last, because its nodes point at pages by tab index.
TSetIpGroup_Form::TSetIpGroup_Form(TToolboxLists &Lists, QWidget *parent) : QDialog(parent), Lists(Lists)
{
    setObjectName(QStringLiteral("SetIpGroup_Form"));
    setWindowTitle(QStringLiteral("IP-Group Setup"));
    setModal(true);
    QFont f = font();
    f.setPixelSize(11);
    setFont(f);
    // Wide enough for the processor row (runs, pause, error-threshold, status-conditions, force start).
    resize(700, 480);
    setMinimumSize(650, 400);

    auto *v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);
    auto *body = new QHBoxLayout;
    body->setSpacing(2);
    Set_VST = new QTreeWidget(this);
    Set_VST->setObjectName(QStringLiteral("Set_VST"));
    Set_VST->setFixedWidth(176);
    body->addWidget(Set_VST);
    PageControl1 = new QTabWidget(this);
    PageControl1->setObjectName(QStringLiteral("PageControl1"));
    QFont tabFont = PageControl1->tabBar()->font();
    tabFont.setBold(true);
    PageControl1->tabBar()->setFont(tabFont);
    // One tab at a time, its caption whole.
    PageControl1->setUsesScrollButtons(false);
    PageControl1->setElideMode(Qt::ElideNone);
    body->addWidget(PageControl1, 1);
    v->addLayout(body, 1);
    TabSheet1 = new QWidget;
    TabSheet1->setObjectName(QStringLiteral("TabSheet1"));
    TabSheet2 = new QWidget;
    TabSheet2->setObjectName(QStringLiteral("TabSheet2"));
    TabSheet3 = new QWidget;
    TabSheet3->setObjectName(QStringLiteral("TabSheet3"));
    PageControl1->addTab(TabSheet1, QStringLiteral("General"));
    PageControl1->addTab(TabSheet2, QStringLiteral("IP Addresses"));
    PageControl1->addTab(TabSheet3, QStringLiteral("eMail Notification"));

    Bottom_Panel = loweredPanel(this, "Bottom_Panel");
    Bottom_Panel->setFixedHeight(38);
    Ok_BitBtn = new QPushButton(QStringLiteral("&Ok"), Bottom_Panel);
    Ok_BitBtn->setObjectName(QStringLiteral("Ok_BitBtn"));
    Cancel_BitBtn = new QPushButton(QStringLiteral("Cancel"), Bottom_Panel);
    Cancel_BitBtn->setObjectName(QStringLiteral("Cancel_BitBtn"));
    // Auto-default is off so that Enter in an edit field does not press OK or Cancel. The panel
    // has no layout; Bottom_PanelResize places both buttons.
    for (QPushButton *b : {Ok_BitBtn, Cancel_BitBtn}) {
        QFont bf = b->font();
        bf.setBold(true);
        b->setFont(bf);
        b->setFixedSize(139, 32);
        b->setAutoDefault(false);
    }
    v->addWidget(Bottom_Panel);
    // Only a click that passed its checks closes the dialog. After a failed check it stays open
    // for corrections, although the settings are already stored in the group.
    connect(Ok_BitBtn, &QPushButton::clicked, this, [this] {
        if (Ok_BitBtnClick())
            accept();
    });
    connect(Cancel_BitBtn, &QPushButton::clicked, this, &QDialog::reject);

    buildGeneralPage();
    buildMemberPage();
    buildEmailPage();

    Nav = new TNavPages(Set_VST, PageControl1, this);
    // Navigation asks this function whether to hold still, which it has to do while the program
    // closes.
    Nav->Suspended = [] { return bool(AppClosing); };

    BuildSettingsTree();
}

TSetIpGroup_Form::~TSetIpGroup_Form()
{
    // Rows refer to members only; the members stay with their group.
    DeleteMemberNodes();
}

void TSetIpGroup_Form::buildGeneralPage()
{
    auto *pv = new QVBoxLayout(TabSheet1);
    pv->setContentsMargins(0, 0, 0, 0);
    auto *Panel5 = new QWidget(TabSheet1);
    Panel5->setObjectName(QStringLiteral("Panel5"));
    pv->addWidget(Panel5);
    auto *v = new QVBoxLayout(Panel5);
    v->setContentsMargins(8, 6, 8, 6);
    v->setSpacing(3);
    Active_CB = checkBox(Panel5, "Active_CB", QStringLiteral("Active"), true);
    v->addWidget(Active_CB);
    auto *names = new QHBoxLayout;
    auto *nameCol = new QVBoxLayout;
    nameCol->addWidget(new QLabel(QStringLiteral("Name"), Panel5));
    Name_Edit = new QLineEdit(Panel5);
    Name_Edit->setObjectName(QStringLiteral("Name_Edit"));
    nameCol->addWidget(Name_Edit);
    auto *infoCol = new QVBoxLayout;
    infoCol->addWidget(new QLabel(QStringLiteral("add. Info"), Panel5));
    Info_Edit = new QLineEdit(Panel5);
    Info_Edit->setObjectName(QStringLiteral("Info_Edit"));
    infoCol->addWidget(Info_Edit);
    names->addLayout(nameCol, 1);
    names->addLayout(infoCol, 1);
    v->addLayout(names);

    auto *row = new QHBoxLayout;
    auto *GroupBox1 = new QGroupBox(QStringLiteral("Auto-Ping"), Panel5);
    GroupBox1->setObjectName(QStringLiteral("GroupBox1"));
    auto *ag = new QHBoxLayout(GroupBox1);
    Auto_CB = checkBox(GroupBox1, "Auto_CB", QStringLiteral("Active"));
    Auto_SpinEdit = new QSpinBox(GroupBox1);
    Auto_SpinEdit->setObjectName(QStringLiteral("Auto_SpinEdit"));
    // The same limits hold for both units: up to 1440 minutes is a day, up to 1440 seconds is 24
    // minutes. QSpinBox clamps what it is given, so a stored interval of 0 is shown as 1 and
    // written back as 1 at OK.
    Auto_SpinEdit->setRange(1, 1440);
    Minutes_RB = new QRadioButton(QStringLiteral("minutes"), GroupBox1);
    Minutes_RB->setObjectName(QStringLiteral("Minutes_RB"));
    Seconds_RB = new QRadioButton(QStringLiteral("seconds"), GroupBox1);
    Seconds_RB->setObjectName(QStringLiteral("Seconds_RB"));
    ag->addWidget(Auto_CB);
    ag->addWidget(Auto_SpinEdit);
    ag->addWidget(Minutes_RB);
    ag->addWidget(Seconds_RB);
    ag->addStretch(1);
    row->addWidget(GroupBox1, 1);
    DoubleIp_CB = checkBox(Panel5, "DoubleIp_CB", QStringLiteral("double IP-Addresses"));
    row->addWidget(DoubleIp_CB);
    v->addLayout(row);

    auto *GroupBox10 = new QGroupBox(QStringLiteral("Nagios-Monitoring"), Panel5);
    GroupBox10->setObjectName(QStringLiteral("GroupBox10"));
    QFont bold = GroupBox10->font();
    bold.setBold(true);
    GroupBox10->setFont(bold);
    auto *ng = new QVBoxLayout(GroupBox10);
    Monitor_CB = checkBox(GroupBox10, "Monitor_CB", QStringLiteral("Active"));
    Nagios_Panel = loweredPanel(GroupBox10, "Nagios_Panel");
    Nagios_Panel->setFixedHeight(50);
    auto *np = new QHBoxLayout(Nagios_Panel);
    MonPing_CB = checkBox(Nagios_Panel, "MonPing_CB", QStringLiteral("ICMP-Ping"));
    MonIp_CB = checkBox(Nagios_Panel, "MonIp_CB", QStringLiteral("IP-Ping"));
    MonDp1_CB = checkBox(Nagios_Panel, "MonDp1_CB", QStringLiteral("DataProc-1"));
    MonDp2_CB = checkBox(Nagios_Panel, "MonDp2_CB", QStringLiteral("DataProc-2"));
    QFont plain = bold;
    plain.setBold(false);
    // Children inherit the group box's bold font, which is meant for its title only, so each box
    // gets the plain one back. Monitor_CB is left out of the row because it stands above the panel
    // and must stay usable while the panel is disabled.
    for (QCheckBox *c : {Monitor_CB, MonPing_CB, MonIp_CB, MonDp1_CB, MonDp2_CB}) {
        c->setFont(plain);
        if (c != Monitor_CB)
            np->addWidget(c);
    }
    np->addStretch(1);
    ng->addWidget(Monitor_CB);
    ng->addWidget(Nagios_Panel);
    v->addWidget(GroupBox10);

    Monitoring_Panel = loweredPanel(Panel5, "Monitoring_Panel");
    Monitoring_Panel->setFixedHeight(120);
    GroupActionProc_Frame = new TSimplePreProc_Frame(Lists.PingJobList, Monitoring_Panel);
    GroupActionProc_Frame->setObjectName(QStringLiteral("GroupActionProc_Frame"));
    GroupActionProc_Frame->Init(&PreProcList);
    GroupActionProc_Frame->SetCaption(QStringLiteral("Result-PostProcessing"));
    auto *mp = new QVBoxLayout(Monitoring_Panel);
    mp->setContentsMargins(8, 5, 4, 0);
    GroupActionProc_Frame->setFixedHeight(95);
    mp->addWidget(GroupActionProc_Frame);
    mp->addStretch(1);
    v->addWidget(Monitoring_Panel);
    v->addStretch(1);

    // The toggled signal also fires when code calls setChecked, not just on a click. That is why
    // FormShow blocks these three boxes while it fills them.
    connect(Auto_CB, &QCheckBox::toggled, this, [this] { Auto_CBChange(); });
    connect(Monitor_CB, &QCheckBox::toggled, this, [this] { Monitor_CBChange(); });
    connect(DoubleIp_CB, &QCheckBox::toggled, this, [this] { DoubleIp_CBChange(); });
}

void TSetIpGroup_Form::buildEmailPage()
{
    auto *pv = new QVBoxLayout(TabSheet3);
    pv->setContentsMargins(0, 0, 0, 0);
    auto *Ec_Panel = new QWidget(TabSheet3);
    Ec_Panel->setObjectName(QStringLiteral("Ec_Panel"));
    pv->addWidget(Ec_Panel);
    auto *v = new QVBoxLayout(Ec_Panel);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);
    FEmailFrame = new TEmailConf_Frame(Lists.MailAccountList, Ec_Panel);
    v->addWidget(FEmailFrame, 1);
    Notify_GB = new QGroupBox(QStringLiteral("Notify"), Ec_Panel);
    Notify_GB->setObjectName(QStringLiteral("Notify_GB"));
    QFont bold = Notify_GB->font();
    bold.setBold(true);
    Notify_GB->setFont(bold);
    Notify_GB->setFixedHeight(50);
    auto *h = new QHBoxLayout(Notify_GB);
    h->setContentsMargins(8, 2, 8, 2);
    NotifyIcmp_CB = checkBox(Notify_GB, "NotifyIcmp_CB", QStringLiteral("ICMP-Ping"));
    NotifyIp_CB = checkBox(Notify_GB, "NotifyIp_CB", QStringLiteral("IP-Ping"));
    SetAll_TB = new QPushButton(QStringLiteral("apply for all group members"), Notify_GB);
    SetAll_TB->setObjectName(QStringLiteral("SetAll_TB"));
    SetAll_TB->setAutoDefault(false);
    QFont plain = bold;
    plain.setBold(false);
    // The list type is spelled out because check boxes and a push button have different pointer
    // types, from which no common type could be deduced.
    for (QWidget *w : std::initializer_list<QWidget *>{NotifyIcmp_CB, NotifyIp_CB, SetAll_TB}) {
        w->setFont(plain);
        h->addWidget(w);
    }
    h->addStretch(1);
    v->addWidget(Notify_GB);
    connect(SetAll_TB, &QPushButton::clicked, this, [this] { SetAll_TBClick(); });
}

// Each node carries the index of its page in the order of the addTab calls: 0 General, 1 IP
// Addresses, 2 eMail Notification. A page inserted in the constructor needs the matching change
// here, or nodes would open the wrong page. The root has index -1 because it stands for no page.
void TSetIpGroup_Form::BuildSettingsTree()
{
    Nav->Clear();
    QTreeWidgetItem *root = Nav->AddNode(0, QStringLiteral("Settings"), QString(), -1, nullptr);
    Nav->AddNode(1, QStringLiteral("General"), QStringLiteral("General"), 0, root);
    Nav->AddNode(1, QStringLiteral("IP Addresses"), QStringLiteral("IP Addresses"), 1, root);
    Nav->AddNode(1, QStringLiteral("eMail Notification"), QStringLiteral("eMail Notification"), 2, root);
    for (int i = 0; i < PageControl1->count(); ++i)
        Nav->ShowPage(i, false, QString());
    Set_VST->expandAll();
}

void TSetIpGroup_Form::ShowFocusedPage()
{
    Nav->ShowFocusedPage();
}

// FormClose runs after Cancel as well as after OK, so columns and geometry are saved and the
// member rows dropped either way. The result is kept in a variable because FormClose comes between
// the end of the modal loop and the return.
int TSetIpGroup_Form::ShowModal()
{
    FormShow();
    const int result = ModalHook ? ModalHook(this) : exec();
    FormClose();
    return result;
}

// Fills every page from the group. Without a group it returns at once and the controls keep what
// they showed before.
void TSetIpGroup_Form::FormShow()
{
    if (!FGroup)
        return;
    Name_Edit->setText(FGroup->sName);
    Active_CB->setChecked(FGroup->bActive);
    {
        // With the signal blocked, Auto_CBChange cannot run halfway through, while other controls
        // still show the previous group. Its work is done by hand below: the spin box is enabled
        // here and UpdateMonitorControls follows once the monitor box is filled.
        const QSignalBlocker b(Auto_CB);
        Auto_CB->setChecked(FGroup->bAuto);
    }
    Auto_SpinEdit->setValue(FGroup->iInterval);
    Auto_SpinEdit->setEnabled(Auto_CB->isChecked());
    Info_Edit->setText(FGroup->sInfo);
    {
        const QSignalBlocker b(Monitor_CB);
        Monitor_CB->setChecked(FGroup->bMonitor);
    }
    MonPing_CB->setChecked(FGroup->bNagiosPing);
    MonIp_CB->setChecked(FGroup->bNagiosIp);
    MonDp1_CB->setChecked(FGroup->bNagiosDp1);
    MonDp2_CB->setChecked(FGroup->bNagiosDp2);
    {
        // Unblocked, this would make DoubleIp_CBChange write to the group during the mere display
        // of it.
        const QSignalBlocker b(DoubleIp_CB);
        DoubleIp_CB->setChecked(FGroup->bDoubleIp);
    }
    // The two buttons share a parent and exclude each other, so the call that passes true decides
    // and switches the other one off.
    Minutes_RB->setChecked(!FGroup->bSeconds);
    Seconds_RB->setChecked(FGroup->bSeconds);
    UpdateMonitorControls();
    FillMemberList();
    LoadColumnWidths();
    GroupActionProc_Frame->SetValue(FGroup->DataProcessor);
    PageControl1->setCurrentIndex(0);
    Set_VST->setFixedWidth(175);
    if (QTreeWidgetItem *root = Set_VST->topLevelItem(0); root && root->childCount() > 0) {
        // Clearing the current item first makes focusing "General" a real change, even when it was
        // still current from the last show. Setting the same item again would raise no change
        // signal.
        Set_VST->setCurrentItem(nullptr);
        Nav->Focus(root->child(0));
    }
    Set_VST->setFocus();
    Set_VST->viewport()->update();
    FEmailFrame->SetConfig(FGroup->EmailConfig);
    NotifyIcmp_CB->setChecked(FGroup->bEmailIcmp);
    NotifyIp_CB->setChecked(FGroup->bEmailIp);
    // With notification switched off in the program settings the page is only greyed.
    // Ok_BitBtnClick still reads it, checks it and stores it.
    FEmailFrame->setEnabled(TbSettings.NotifyAct);
    Notify_GB->setEnabled(TbSettings.NotifyAct);
    EnableMonitorPanel();
}

// Monitoring depends on Auto-Ping, so the box can be used only while Auto_CB is checked, and the
// panel needs the box both enabled and checked. Check marks are kept: with Auto-Ping off and
// Monitor_CB checked everything is greyed, yet OK still stores bMonitor as true.
void TSetIpGroup_Form::UpdateMonitorControls()
{
    Monitor_CB->setEnabled(Auto_CB->isChecked());
    Nagios_Panel->setEnabled(Monitor_CB->isEnabled() && Monitor_CB->isChecked());
}

void TSetIpGroup_Form::EnableMonitorPanel()
{
    Nagios_Panel->setEnabled(Monitor_CB->isChecked());
}

void TSetIpGroup_Form::Auto_CBChange()
{
    Auto_SpinEdit->setEnabled(Auto_CB->isChecked());
    UpdateMonitorControls();
}

// The order counts: UpdateMonitorControls comes last, so its stricter rule, which also looks at
// Auto-Ping, decides the panel's state.
void TSetIpGroup_Form::Monitor_CBChange()
{
    EnableMonitorPanel();
    UpdateMonitorControls();
}

void TSetIpGroup_Form::DoubleIp_CBChange()
{
    if (FGroup)
        FGroup->bDoubleIp = DoubleIp_CB->isChecked();
}

// Runs all checks, then stores, and returns whether every check passed. The result governs closing
// alone, not storing, so a caller cannot treat false as "nothing changed".
bool TSetIpGroup_Form::Ok_BitBtnClick()
{
    if (!FGroup)
        return false;
    bool ok = true;
    // Shows the message and carries on instead of returning. An active notification without
    // account, receiver and subject therefore brings three boxes one after another.
    auto fail = [&ok](const QString &text) {
        appMessage(text);
        ok = false;
    };
    if (Ip_VST->topLevelItemCount() == 0)
        fail(QStringLiteral("No IP Address(es) defined!"));
    TEmailConfig &ec = FGroup->EmailConfig;
    // The receiver list is reached through a pointer that may still be null; it is made here
    // because the checks below dereference it.
    if (!ec.receiverList)
        ec.receiverList = new QStringList;
    // Writes straight into the group's own configuration, before any check has looked at it.
    FEmailFrame->GetConfig(ec);
    if (ec.bActive) {
        if (ec.accountIdx < 0)
            fail(QStringLiteral("No eMail account defined!"));
        if (ec.receiverList->isEmpty())
            fail(QStringLiteral("No eMail receiver defined!"));
        if (ec.sSubject.isEmpty())
            fail(QStringLiteral("No eMail subject defined!"));
        // Every bad line gets its own message, so two wrong receivers out of five mean two boxes.
        for (const QString &line : *ec.receiverList)
            if (!IsValidEmail(line))
                fail(line + QStringLiteral("is naot a valid eMail address!"));
    }
    FGroup->sName = Name_Edit->text();
    FGroup->bActive = Active_CB->isChecked();
    FGroup->bAuto = Auto_CB->isChecked();
    FGroup->iInterval = Auto_SpinEdit->value();
    // Set at each OK, also when nothing about Auto-Ping was changed.
    FGroup->lastAutoPing = NowDateTime();
    FGroup->sInfo = Info_Edit->text();
    FGroup->bMonitor = Monitor_CB->isChecked();
    FGroup->bNagiosPing = MonPing_CB->isChecked();
    FGroup->bNagiosIp = MonIp_CB->isChecked();
    FGroup->bNagiosDp1 = MonDp1_CB->isChecked();
    FGroup->bNagiosDp2 = MonDp2_CB->isChecked();
    // The nine choice fields only: the run counts of the group's processor stay.
    const TDataProcessor p = GroupActionProc_Frame->GetValue();
    // A reference, so the assignments below reach the group's processor. Assigning the whole
    // structure instead would overwrite its run counts with those of the frame's copy. A new
    // choice field has to be added to this list or it will not be saved.
    TDataProcessor &d = FGroup->DataProcessor;
    d.iSequence = p.iSequence;
    d.iSequenceTime = p.iSequenceTime;
    d.iDataError = p.iDataError;
    d.ActPreProcIdx = p.ActPreProcIdx;
    d.ActProcAct = p.ActProcAct;
    d.ActPreProcParam = p.ActPreProcParam;
    d.bForceProc = p.bForceProc;
    d.bStartOk = p.bStartOk;
    d.bSetStatus = p.bSetStatus;
    FGroup->bDoubleIp = DoubleIp_CB->isChecked();
    FGroup->bSeconds = Seconds_RB->isChecked();
    FGroup->bEmailIcmp = NotifyIcmp_CB->isChecked();
    FGroup->bEmailIp = NotifyIp_CB->isChecked();
    return ok;
}

// The rows go last and must go: they hold plain pointers to members, which may be freed by others
// once the dialog is closed. The next FormShow builds them anew.
void TSetIpGroup_Form::FormClose()
{
    SaveColumnWidths();
    const QRect g = geometry();
    SaveFormGeometry(QStringLiteral("zelmora_ipgroup_") + QString::number(ToolboxInstance), g.top(), g.left(),
                     g.width(), g.height());
    DeleteMemberNodes();
}

// Lays the buttons out from the right edge with gaps of 4. In a panel of 700 by 38, y is (38 - 32)
// / 2 = 3, Cancel starts at 700 - 139 - 4 = 557 and OK at 557 - 139 - 4 = 414.
void TSetIpGroup_Form::Bottom_PanelResize()
{
    const int y = (Bottom_Panel->height() - Cancel_BitBtn->height()) / 2;
    Cancel_BitBtn->move(Bottom_Panel->width() - Cancel_BitBtn->width() - 4, y);
    Ok_BitBtn->move(Cancel_BitBtn->x() - Ok_BitBtn->width() - 4, y);
}

void TSetIpGroup_Form::resizeEvent(QResizeEvent *e)
{
    QDialog::resizeEvent(e);
    // Activating the layout gives Bottom_Panel its new width now. Otherwise the buttons would be
    // placed by the width from before the resize.
    if (layout())
        layout()->activate();
    Bottom_PanelResize();
}

void TSetIpGroup_Form::keyPressEvent(QKeyEvent *e)
{
    // Handled here completely and not passed on, because QDialog would answer Escape with a second
    // reject.
    if (e->key() == Qt::Key_Escape) {
        EscapePressed();
        reject();
        return;
    }
    QDialog::keyPressEvent(e);
}

} // namespace zeltoolbox
