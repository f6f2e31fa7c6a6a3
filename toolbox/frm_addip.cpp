// The entry dialog and its data exchange (see the header).
#include "toolbox/frm_addip.h"

#include "core/datadefs_log.h"
#include "core/ui/fr_ipaddr_mod.h"
#include "core/ui/frm_shared.h"
#include "toolbox/fr_ping.h"
#include "toolbox/fr_simplepreproc.h"
#include "toolbox/fr_simplerule.h"
#include "toolbox/frm_setipgroup.h"
#include "toolbox/main.h"
#include "toolbox/tbsettings.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QSpinBox>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace zeltoolbox {

namespace {

// A hexadecimal number 0..FFFF (one or more digits).
bool isHexWord(const QString &s)
{
    // An empty text is no number. IsIp6Address relies on this to refuse a last group such as "%1",
    // which is empty once its zone part is cut off.
    if (s.isEmpty())
        return false;
    // The limit is put on the value, not on the number of digits: "00001" passes as 1, while
    // "10000" fails at its fifth digit. Because the test follows each digit, v is at most 0xFFFF
    // before the next multiplication and 32 bits cannot overflow.
    quint32 v = 0;
    for (QChar c : s) {
        const int d = c.isDigit()                                        ? c.unicode() - '0'
                      : (c >= QLatin1Char('a') && c <= QLatin1Char('f')) ? c.unicode() - 'a' + 10
                      : (c >= QLatin1Char('A') && c <= QLatin1Char('F')) ? c.unicode() - 'A' + 10
                                                                         : -1;
        if (d < 0)
            return false;
        v = v * 16 + quint32(d);
        if (v > 0xFFFF)
            return false;
    }
    return true;
}

// The two page switches and the entry's main switch are made here; the bold font is what sets them
// apart from the plain boxes of box().
QCheckBox *boldBox(const QString &Text, QWidget *Parent, const char *Name)
{
    auto *b = new QCheckBox(Text, Parent);
    b->setObjectName(QLatin1String(Name));
    // The widget's font is copied, changed and set again, since font() gives a read-only
    // reference.
    QFont f = b->font();
    f.setBold(true);
    b->setFont(f);
    return b;
}

QCheckBox *box(const QString &Text, QWidget *Parent, const char *Name)
{
    auto *b = new QCheckBox(Text, Parent);
    b->setObjectName(QLatin1String(Name));
    return b;
}

QRadioButton *radio(const QString &Text, QWidget *Parent, const char *Name, bool Bold = false)
{
    auto *b = new QRadioButton(Text, Parent);
    b->setObjectName(QLatin1String(Name));
    if (Bold) {
        QFont f = b->font();
        f.setBold(true);
        b->setFont(f);
    }
    return b;
}

// The range set here also acts on values set by code: QSpinBox moves a value outside Lo..Hi to the
// nearer end. With a range of 100..9000, setValue(50) leaves 100 in the box, and GetPingEntry then
// reads 100.
QSpinBox *spin(QWidget *Parent, const char *Name, int Lo, int Hi, int Step = 1)
{
    auto *s = new QSpinBox(Parent);
    s->setObjectName(QLatin1String(Name));
    s->setRange(Lo, Hi);
    s->setSingleStep(Step);
    return s;
}

QGroupBox *group(const QString &Title, QWidget *Parent, const char *Name)
{
    auto *g = new QGroupBox(Title, Parent);
    g->setObjectName(QLatin1String(Name));
    return g;
}

QLabel *headerStrip(const QString &Text, QWidget *Parent, const char *Name)
{
    auto *l = new QLabel(Text, Parent);
    l->setObjectName(QLatin1String(Name));
    // A label does not paint its own background by default, so without this the dark Window colour
    // set below would not show.
    l->setAutoFillBackground(true);
    QPalette p = l->palette();
    p.setColor(QPalette::Window, QColor(0x4B, 0x4A, 0x48));
    p.setColor(QPalette::WindowText, QColor(0xFF, 0xFF, 0x80));
    l->setPalette(p);
    QFont f = l->font();
    f.setBold(true);
    l->setFont(f);
    l->setAlignment(Qt::AlignCenter);
    l->setFixedHeight(20);
    return l;
}

void setChecked(QAbstractButton *b, bool On)
{
    b->setChecked(On);
}

} // namespace

// Works on the groups between the colons, 2 to 8 of them. An empty group stands for "::" and may
// occur once, not counting an empty first group: "::1" splits into "", "", "1" and passes with one
// gap. A text with two gaps, such as "1::2::3", is refused.
bool IsIp6Address(const QString &Text)
{
    // Taken ahead of the general test, which would refuse it: "::" splits into three empty groups,
    // so the second and third count as two gaps.
    if (Text == QLatin1String("::"))
        return true;
    const QStringList groups = Text.split(QLatin1Char(':'));
    if (groups.size() < 2 || groups.size() > 8)
        return false;
    int gaps = 0;
    for (int i = 0; i < groups.size(); ++i) {
        QString g = groups.at(i);
        if (g.isEmpty()) {
            // The first group is left out of the count because a leading "::" yields two empty
            // groups for one gap.
            if (i > 0 && ++gaps > 1)
                return false;
            continue;
        }
        // A zone is looked for in the last group alone. In "fe80::1%3" the last group is "1%3":
        // the "3" must be a hexadecimal number, and then the "1" is tested as the group itself.
        if (i == groups.size() - 1) {
            const qsizetype pct = g.indexOf(QLatin1Char('%'));
            if (pct >= 0) {
                if (!isHexWord(g.mid(pct + 1)))
                    return false;
                g = g.left(pct);
            }
        }
        if (!isHexWord(g))
            return false;
    }
    // A text that ends in a colon is refused here, the bare "::" having been accepted at the top.
    return !groups.last().isEmpty();
}

// Writes out the zeros that "::" stands for and gives an empty string for an empty text or more
// than seven colons. The text is not validated here, so CheckIp6 calls IsIp6Address first. A text
// without "::" and without a colon at either end comes back unchanged, and a zone part stays at
// the end.
QString ExpandIp6Address(const QString &Text)
{
    if (Text.isEmpty())
        return QString();
    const qsizetype n = Text.count(QLatin1Char(':'));
    if (n > 7)
        return QString();
    QString s = Text;
    // A zero is put before a leading colon and after a trailing one, so that the filler always
    // stands between two groups. "::" becomes "0::0" before the replacement.
    if (s.startsWith(QLatin1Char(':')))
        s.prepend(QLatin1Char('0'));
    if (s.endsWith(QLatin1Char(':')))
        s.append(QLatin1Char('0'));
    // With n colons in the text the filler gets 8 - n zeros. For "fe80::1", n is 2, so "::"
    // becomes six times ":0" and a closing ":", which gives "fe80:0:0:0:0:0:0:1", eight groups.
    // With "1::3:4:5:6:7:8", n is 7 and one zero is filled in.
    QString filler;
    for (qsizetype i = 0; i < 8 - n; ++i)
        filler += QStringLiteral(":0");
    filler += QLatin1Char(':');
    s.replace(QStringLiteral("::"), filler);
    return s;
}

// Builds the pages first, then the button row, then the frames that sit inside group boxes of the
// pages, and connects the signals last. The widgets are children of the dialog or of its parts, so
// Qt deletes them with it.
TAddIp_Form::TAddIp_Form(TPingJobList &Jobs, QWidget *parent) : QDialog(parent), Jobs(Jobs)
{
    setObjectName(QStringLiteral("AddIp_Form"));
    setWindowTitle(QStringLiteral("Add / Edit IP"));
    QFont vf(QStringLiteral("Verdana"));
    vf.setPixelSize(11);
    setFont(vf);
    setFixedSize(501, 527);
    auto *v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);
    PageControl1 = new QTabWidget(this);
    PageControl1->setObjectName(QStringLiteral("PageControl1"));
    v->addWidget(PageControl1, 1);
    // The page control must exist before these calls, as each adds its own tab to it. The tab
    // order is the order of the calls, and FormShow relies on index 0 being the general page.
    buildPage1();
    buildPage2();
    buildPage3();

    Bottom_Panel = new QWidget(this);
    Bottom_Panel->setObjectName(QStringLiteral("Bottom_Panel"));
    Bottom_Panel->setFixedHeight(38);
    auto *bl = new QHBoxLayout(Bottom_Panel);
    bl->setContentsMargins(4, 4, 4, 4);
    bl->setSpacing(4);
    bl->addStretch(1);
    Ok_BitBtn = new QPushButton(QStringLiteral("&Ok"), Bottom_Panel);
    Ok_BitBtn->setObjectName(QStringLiteral("Ok_BitBtn"));
    Cancel_BitBtn = new QPushButton(QStringLiteral("Cancel"), Bottom_Panel);
    Cancel_BitBtn->setObjectName(QStringLiteral("Cancel_BitBtn"));
    for (QPushButton *b : {Ok_BitBtn, Cancel_BitBtn}) {
        QFont f = b->font();
        f.setBold(true);
        b->setFont(f);
        b->setMinimumWidth(100);
        bl->addWidget(b);
    }
    // Makes the Enter key press Ok when the focused widget does not take the key itself.
    Ok_BitBtn->setDefault(true);
    connect(Ok_BitBtn, &QPushButton::clicked, this, [this] { Ok_BitBtnClick(); });
    // reject() ends in done(), so FormClose also runs when the dialog is cancelled.
    connect(Cancel_BitBtn, &QPushButton::clicked, this, &QDialog::reject);
    v->addWidget(Bottom_Panel);

    // Creation: the protocols and the three frames.
    FNewEntry = false;
    // Each item carries its protocol as item data, and ChosenProtocol and SelectProtocol go by
    // that data. The order still matters in one place: SelectProtocol falls back to index 1, which
    // is TCP.
    Protocol_ComboBox->clear();
    Protocol_ComboBox->addItem(QStringLiteral("UDP"), qint32(protUdp));
    Protocol_ComboBox->addItem(QStringLiteral("TCP"), qint32(protTcp));
    Protocol_ComboBox->addItem(QStringLiteral("HTTP"), qint32(protHttp));
    Protocol_ComboBox->setCurrentIndex(0);

    // The frame goes into the layout that buildPage3 gave its group box. The pages must therefore
    // be built before this point, or both the box and its layout would be missing.
    IpActionProc_Frame = new TSimplePreProc_Frame(Jobs, IpActionProc_GB);
    IpActionProc_Frame->setObjectName(QStringLiteral("IpActionProc_Frame"));
    IpActionProc_GB->layout()->addWidget(IpActionProc_Frame);
    IpActionProc_Frame->Init(&PreProcList);
    IcmpActionProc_Frame = new TSimplePreProc_Frame(Jobs, IcmpActionProc_GB);
    IcmpActionProc_Frame->setObjectName(QStringLiteral("IcmpActionProc_Frame"));
    IcmpActionProc_GB->layout()->addWidget(IcmpActionProc_Frame);
    IcmpActionProc_Frame->Init(&PreProcList);
    // A change inside the ICMP processor frame comes back through this callback and leads to a
    // repaint of that frame.
    IcmpActionProc_Frame->OnChange = [this](QObject *s) { IcmpProcChange(s); };
    Rule_Frame = new TSimpleRule_Frame(DataEval_GB);
    Rule_Frame->setObjectName(QStringLiteral("Rule_Frame"));
    DataEval_GB->layout()->addWidget(Rule_Frame);
    Rule_Frame->Init();

    // Connecting starts here, after the widgets are built and filled, so that signals raised
    // during the build reach no handler. The state of the dependent widgets is set later by
    // SetPingEntry or InitNewEntry, and by FormShow.
    connect(ActIp_CB, &QCheckBox::toggled, this, [this](bool on) { EnableEntry(on); });
    connect(Act_CB, &QCheckBox::toggled, this, [this](bool on) { EnableIcmpPing(on); });
    connect(ActIpPing_CB, &QCheckBox::toggled, this, [this](bool on) { EnableIpPing(on); });
    // Changing the address type makes two buttons emit toggled, the one going off and the one
    // going on. Acting on the second alone runs UpdateAddrType once, when the new choice is
    // already in place.
    for (QRadioButton *b : {Ip_RB, Ip6_RB, Uri_RB})
        connect(b, &QRadioButton::toggled, this, [this](bool on) {
            if (on)
                UpdateAddrType();
        });
    connect(Range_CB, &QCheckBox::toggled, this, [this] { UpdateRange(); });
    // The first call goes by the tick alone and the second also asks whether the box is enabled,
    // so the second one decides the panel's state.
    connect(Monitor_CB, &QCheckBox::toggled, this, [this] {
        EnableMonitorPanel();
        UpdateMonitorPanel();
    });
    connect(SendAyt_CB, &QCheckBox::toggled, this, [this] { UpdateSendEdit(); });
    // The signal comes when the index changes, not when the same protocol is selected again.
    // SetPingEntry and FormShow therefore call UpdateProtocol themselves.
    connect(Protocol_ComboBox, &QComboBox::currentIndexChanged, this, [this] { UpdateProtocol(); });
    connect(Ip6_TB, &QToolButton::clicked, this, [this] { CheckIp6(); });
    connect(ResetIp6_TB, &QToolButton::clicked, this, [this] { ResetIp6_TBClick(); });
    connect(Port_Edit, &QLineEdit::textChanged, this, [this] { Port_EditChange(); });
    // Typed keys in these two boxes pass through eventFilter first. Text set by code or pasted
    // does not come that way, so Port_EditChange and CheckIp6 check the content itself.
    Ip6_Edit->installEventFilter(this);
    Port_Edit->installEventFilter(this);
}

TAddIp_Form::~TAddIp_Form() = default;

// The three page builders make and place the widgets and set a few first states. No signal is
// connected here, so ticking a button at this stage starts no handler.
void TAddIp_Form::buildPage1()
{
    TabSheet1 = new QWidget(PageControl1);
    TabSheet1->setObjectName(QStringLiteral("TabSheet1"));
    PageControl1->addTab(TabSheet1, QStringLiteral("     General     "));
    auto *v = new QVBoxLayout(TabSheet1);
    v->setContentsMargins(8, 6, 8, 6);
    v->setSpacing(4);
    ActIp_CB = boldBox(QStringLiteral("Active"), TabSheet1, "ActIp_CB");
    v->addWidget(ActIp_CB);

    IpAddr_GB = group(QStringLiteral("IP Address"), TabSheet1, "IpAddr_GB");
    auto *g = new QGridLayout(IpAddr_GB);
    g->setContentsMargins(6, 4, 6, 4);
    g->setHorizontalSpacing(6);
    g->setVerticalSpacing(4);
    // Radio buttons exclude each other when they have the same parent. The three type buttons must
    // therefore stay direct children of IpAddr_GB, even though the rows beside them are nested
    // layouts.
    Ip_RB = radio(QStringLiteral("IPv4"), IpAddr_GB, "Ip_RB", true);
    Ip_RB->setChecked(true);
    IpAddr_Frame1 = new TMod_IpAddr_Port_Frame(IpAddr_GB);
    IpAddr_Frame1->setObjectName(QStringLiteral("IpAddr_Frame1"));
    IpAddr_Frame1->setFixedWidth(177);
    // The address frame brings a port box along, which has no use for the entry's own address. The
    // entry's port is on the third page.
    IpAddr_Frame1->Port_Edit->setVisible(false);
    Label1 = new QLabel(QStringLiteral("..."), IpAddr_GB);
    Label1->setObjectName(QStringLiteral("Label1"));
    QFont lf = Label1->font();
    lf.setPixelSize(21);
    Label1->setFont(lf);
    // The bounds are those of a single octet. ChooseNewMember passes this number on as the end of
    // the range.
    Range_SpinEdit = spin(IpAddr_GB, "Range_SpinEdit", 0, 255);
    Range_CB = box(QStringLiteral("Range"), IpAddr_GB, "Range_CB");
    auto *row4 = new QHBoxLayout;
    row4->setSpacing(6);
    row4->addWidget(IpAddr_Frame1);
    row4->addWidget(Label1);
    row4->addWidget(Range_SpinEdit);
    row4->addWidget(Range_CB);
    row4->addStretch(1);
    g->addWidget(Ip_RB, 0, 0);
    g->addLayout(row4, 0, 1);
    Ip6_RB = radio(QStringLiteral("IPv6"), IpAddr_GB, "Ip6_RB", true);
    Ip6_Edit = new QLineEdit(QStringLiteral("0000:0000:0000:0000:0000:0000:0000:0000"), IpAddr_GB);
    Ip6_Edit->setObjectName(QStringLiteral("Ip6_Edit"));
    Ip6_TB = new QToolButton(IpAddr_GB);
    Ip6_TB->setObjectName(QStringLiteral("Ip6_TB"));
    Ip6_TB->setText(QStringLiteral("\u2713"));
    Ip6_TB->setToolTip(QStringLiteral("Check and Format IPv6 Address"));
    ResetIp6_TB = new QToolButton(IpAddr_GB);
    ResetIp6_TB->setObjectName(QStringLiteral("ResetIp6_TB"));
    ResetIp6_TB->setText(QStringLiteral("0"));
    ResetIp6_TB->setToolTip(QStringLiteral("Reset IPv6 Address"));
    auto *row6 = new QHBoxLayout;
    row6->setSpacing(4);
    row6->addWidget(Ip6_Edit, 1);
    row6->addWidget(Ip6_TB);
    row6->addWidget(ResetIp6_TB);
    g->addWidget(Ip6_RB, 1, 0);
    g->addLayout(row6, 1, 1);
    Uri_RB = radio(QStringLiteral("URI"), IpAddr_GB, "Uri_RB", true);
    Uri_Edit = new QLineEdit(IpAddr_GB);
    Uri_Edit->setObjectName(QStringLiteral("Uri_Edit"));
    g->addWidget(Uri_RB, 2, 0);
    g->addWidget(Uri_Edit, 2, 1);
    g->setColumnStretch(1, 1);
    v->addWidget(IpAddr_GB);

    v->addWidget(new QLabel(QStringLiteral("Description"), TabSheet1));
    Descr_Edit = new QLineEdit(TabSheet1);
    Descr_Edit->setObjectName(QStringLiteral("Descr_Edit"));
    v->addWidget(Descr_Edit);
    v->addWidget(new QLabel(QStringLiteral("add. Info"), TabSheet1));
    Info_Edit = new QLineEdit(TabSheet1);
    Info_Edit->setObjectName(QStringLiteral("Info_Edit"));
    v->addWidget(Info_Edit);

    Nagios_GB = group(QStringLiteral("Options"), TabSheet1, "Nagios_GB");
    auto *nv = new QHBoxLayout(Nagios_GB);
    nv->setContentsMargins(6, 4, 6, 4);
    GroupBox10 = group(QStringLiteral("Nagios-Monitoring"), Nagios_GB, "GroupBox10");
    auto *mv = new QVBoxLayout(GroupBox10);
    mv->setContentsMargins(6, 4, 6, 4);
    Monitor_CB = box(QStringLiteral("Active"), GroupBox10, "Monitor_CB");
    DisableIcmpMonitor_CB = box(QStringLiteral("exclude from Group-Monitoring"), GroupBox10, "DisableIcmpMonitor_CB");
    // The box is hidden but still carries data: SetPingEntry puts the entry's bDisableMonitor in
    // it and GetPingEntry reads it back. Removing it would lose that value on each edit.
    DisableIcmpMonitor_CB->setVisible(false);
    // The four check boxes share this panel so that one setEnabled call switches them together.
    Nagios_Panel = new QWidget(GroupBox10);
    Nagios_Panel->setObjectName(QStringLiteral("Nagios_Panel"));
    auto *pg = new QGridLayout(Nagios_Panel);
    pg->setContentsMargins(0, 0, 0, 0);
    MonPing_CB = box(QStringLiteral("ICMP-Ping"), Nagios_Panel, "MonPing_CB");
    MonIp_CB = box(QStringLiteral("IP-Ping"), Nagios_Panel, "MonIp_CB");
    MonDp1_CB = box(QStringLiteral("DataProc-1"), Nagios_Panel, "MonDp1_CB");
    MonDp2_CB = box(QStringLiteral("DataProc-2"), Nagios_Panel, "MonDp2_CB");
    pg->addWidget(MonPing_CB, 0, 0);
    pg->addWidget(MonIp_CB, 0, 1);
    pg->addWidget(MonDp1_CB, 1, 0);
    pg->addWidget(MonDp2_CB, 1, 1);
    mv->addWidget(Monitor_CB);
    mv->addWidget(Nagios_Panel);
    nv->addWidget(GroupBox10, 2);
    Notify_GB = group(QStringLiteral("eMail Notification"), Nagios_GB, "Notify_GB");
    auto *ev = new QVBoxLayout(Notify_GB);
    ev->setContentsMargins(6, 4, 6, 4);
    NotifyIcmp_CB = box(QStringLiteral("ICMP-Ping"), Notify_GB, "NotifyIcmp_CB");
    NotifyIp_CB = box(QStringLiteral("IP-Ping"), Notify_GB, "NotifyIp_CB");
    ev->addWidget(NotifyIcmp_CB);
    ev->addWidget(NotifyIp_CB);
    ev->addStretch(1);
    nv->addWidget(Notify_GB, 1);
    v->addWidget(Nagios_GB);
    v->addStretch(1);
}

// The ICMP page. The group box for the data processor gets an empty layout here, and the
// constructor puts the frame into it later.
void TAddIp_Form::buildPage2()
{
    TabSheet2 = new QWidget(PageControl1);
    TabSheet2->setObjectName(QStringLiteral("TabSheet2"));
    PageControl1->addTab(TabSheet2, QStringLiteral("  Ping - ICMP   "));
    auto *v = new QVBoxLayout(TabSheet2);
    v->setContentsMargins(8, 6, 8, 6);
    v->setSpacing(4);
    Act_CB = boldBox(QStringLiteral("Active"), TabSheet2, "Act_CB");
    v->addWidget(Act_CB);
    Icmp_GB = group(QString(), TabSheet2, "Icmp_GB");
    auto *g = new QGridLayout(Icmp_GB);
    g->setContentsMargins(6, 6, 6, 6);
    g->setHorizontalSpacing(12);
    Count_SpinEdit = spin(Icmp_GB, "Count_SpinEdit", 1, 100);
    // The time-out is in milliseconds, 100 to 9000, and the arrows step by 100. Values in between
    // can still be typed.
    Timeout_SpinEdit = spin(Icmp_GB, "Timeout_SpinEdit", 100, 9000, 100);
    Ttl_SpinEdit = spin(Icmp_GB, "Ttl_SpinEdit", 1, 128);
    g->addWidget(new QLabel(QStringLiteral("No. of Pings"), Icmp_GB), 0, 0);
    g->addWidget(new QLabel(QStringLiteral("Timeout"), Icmp_GB), 0, 1);
    g->addWidget(new QLabel(QStringLiteral("TTL"), Icmp_GB), 0, 3);
    g->addWidget(Count_SpinEdit, 1, 0);
    g->addWidget(Timeout_SpinEdit, 1, 1);
    g->addWidget(new QLabel(QStringLiteral("ms"), Icmp_GB), 1, 2);
    g->addWidget(Ttl_SpinEdit, 1, 3);
    Resolve_CB = box(QStringLiteral("Resolve IP"), Icmp_GB, "Resolve_CB");
    ARP_CB = box(QStringLiteral("send ARP"), Icmp_GB, "ARP_CB");
    InitStat_CB = box(QStringLiteral("Init Statistics"), Icmp_GB, "InitStat_CB");
    // Hidden, yet still the carrier of bInitStatistics between SetPingEntry and GetPingEntry.
    InitStat_CB->setVisible(false);
    g->addWidget(Resolve_CB, 2, 0);
    g->addWidget(ARP_CB, 2, 1);
    g->setColumnStretch(4, 1);
    v->addWidget(Icmp_GB);
    IcmpActionProc_GB = group(QStringLiteral("Action Data-Processor"), TabSheet2, "IcmpActionProc_GB");
    auto *pl = new QVBoxLayout(IcmpActionProc_GB);
    pl->setContentsMargins(8, 0, 8, 4);
    v->addWidget(IcmpActionProc_GB);
    v->addStretch(1);
}

// The IP ping page, from top to bottom: request, message, data evaluation and action. Which of the
// request widgets are shown depends on the protocol and is settled by UpdateProtocol.
void TAddIp_Form::buildPage3()
{
    TabSheet3 = new QWidget(PageControl1);
    TabSheet3->setObjectName(QStringLiteral("TabSheet3"));
    PageControl1->addTab(TabSheet3, QStringLiteral("     Ping - IP      "));
    auto *v = new QVBoxLayout(TabSheet3);
    v->setContentsMargins(8, 6, 8, 6);
    v->setSpacing(3);
    auto *top = new QHBoxLayout;
    ActIpPing_CB = boldBox(QStringLiteral("Active"), TabSheet3, "ActIpPing_CB");
    ForceIpPing_CB = box(QStringLiteral("Force IP-Ping"), TabSheet3, "ForceIpPing_CB");
    top->addWidget(ActIpPing_CB);
    top->addSpacing(20);
    top->addWidget(ForceIpPing_CB);
    top->addStretch(1);
    v->addLayout(top);
    Panel5 = headerStrip(QStringLiteral("Request"), TabSheet3, "Panel5");
    v->addWidget(Panel5);

    Req_GB = group(QString(), TabSheet3, "Req_GB");
    QPalette rp = Req_GB->palette();
    rp.setColor(QPalette::WindowText, QColor(128, 0, 0));
    Req_GB->setPalette(rp);
    auto *rg = new QGridLayout(Req_GB);
    rg->setContentsMargins(6, 4, 6, 4);
    rg->setHorizontalSpacing(8);
    rg->setVerticalSpacing(2);
    Protocol_ComboBox = new QComboBox(Req_GB);
    Protocol_ComboBox->setObjectName(QStringLiteral("Protocol_ComboBox"));
    Port_Edit = new QLineEdit(QStringLiteral("65535"), Req_GB);
    Port_Edit->setObjectName(QStringLiteral("Port_Edit"));
    Port_Edit->setMaximumWidth(70);
    // Server and Client exclude each other through their shared parent Req_GB. GET and POST have
    // HTTP_GB as parent, and Bin and ASCII have Send_GB, so the three pairs do not disturb one
    // another.
    Server_RB = radio(QStringLiteral("Server"), Req_GB, "Server_RB");
    Client_RB = radio(QStringLiteral("Client"), Req_GB, "Client_RB");
    Client_RB->setChecked(true);
    TimeoutAyt_SpinEdit = spin(Req_GB, "TimeoutAyt_SpinEdit", 100, 9000, 100);
    rg->addWidget(new QLabel(QStringLiteral("Protocol"), Req_GB), 0, 0);
    rg->addWidget(new QLabel(QStringLiteral("Port"), Req_GB), 0, 1);
    rg->addWidget(new QLabel(QStringLiteral("Timeout"), Req_GB), 0, 3);
    rg->addWidget(Protocol_ComboBox, 1, 0);
    rg->addWidget(Port_Edit, 1, 1);
    auto *roles = new QVBoxLayout;
    roles->setSpacing(0);
    roles->addWidget(Server_RB);
    roles->addWidget(Client_RB);
    rg->addLayout(roles, 0, 2, 2, 1);
    auto *to = new QHBoxLayout;
    to->addWidget(TimeoutAyt_SpinEdit);
    to->addWidget(new QLabel(QStringLiteral("ms"), Req_GB));
    rg->addLayout(to, 1, 3);
    BindAyt_CB = box(QStringLiteral("Bind IP-Addr / Port"), Req_GB, "BindAyt_CB");
    BindIpAddr_Frame1 = new TMod_IpAddr_Port_Frame(Req_GB);
    BindIpAddr_Frame1->setObjectName(QStringLiteral("BindIpAddr_Frame1"));
    rg->addWidget(BindAyt_CB, 2, 0);
    rg->addWidget(BindIpAddr_Frame1, 2, 1, 1, 3);
    // The HTTP method and the TCP/UDP data boxes share one place.
    HTTP_GB = group(QStringLiteral("HTTP Method"), Req_GB, "HTTP_GB");
    auto *hl = new QHBoxLayout(HTTP_GB);
    hl->setContentsMargins(6, 2, 6, 2);
    Get_RB = radio(QStringLiteral("GET"), HTTP_GB, "Get_RB");
    Get_RB->setChecked(true);
    Post_RB = radio(QStringLiteral("POST"), HTTP_GB, "Post_RB");
    hl->addWidget(Get_RB);
    hl->addWidget(Post_RB);
    hl->addStretch(1);
    // HTTP_GB and Tcp_GB both start hidden. UpdateProtocol shows one of them, and the shared
    // layout gives the free place to the visible one.
    HTTP_GB->setVisible(false);
    Tcp_GB = group(QStringLiteral("TCP/UDP Data"), Req_GB, "Tcp_GB");
    auto *tl = new QHBoxLayout(Tcp_GB);
    tl->setContentsMargins(6, 2, 6, 2);
    RcvBytes_SpinEdit = spin(Tcp_GB, "RcvBytes_SpinEdit", 0, 1024);
    tl->addWidget(RcvBytes_SpinEdit);
    tl->addWidget(new QLabel(QStringLiteral("bytes"), Tcp_GB));
    tl->addStretch(1);
    Tcp_GB->setVisible(false);
    auto *place = new QHBoxLayout;
    place->addWidget(HTTP_GB);
    place->addWidget(Tcp_GB);
    rg->addLayout(place, 3, 0, 1, 4);
    rg->setColumnStretch(4, 1);
    v->addWidget(Req_GB);

    Send_GB = group(QStringLiteral("Send Message / URL"), TabSheet3, "Send_GB");
    auto *sl = new QGridLayout(Send_GB);
    sl->setContentsMargins(6, 2, 6, 4);
    sl->setVerticalSpacing(2);
    SendAyt_CB = box(QStringLiteral("Send / URL"), Send_GB, "SendAyt_CB");
    BinAyt_RB = radio(QStringLiteral("Bin"), Send_GB, "BinAyt_RB");
    BinAyt_RB->setChecked(true);
    AsciiAyt_RB = radio(QStringLiteral("ASCII"), Send_GB, "AsciiAyt_RB");
    SendAyt_Edit = new QLineEdit(Send_GB);
    SendAyt_Edit->setObjectName(QStringLiteral("SendAyt_Edit"));
    sl->addWidget(SendAyt_CB, 0, 0);
    sl->addWidget(BinAyt_RB, 0, 1);
    sl->addWidget(AsciiAyt_RB, 0, 2);
    sl->addWidget(SendAyt_Edit, 1, 0, 1, 4);
    sl->setColumnStretch(3, 1);
    v->addWidget(Send_GB);
    Panel6 = headerStrip(QStringLiteral("Response"), TabSheet3, "Panel6");
    v->addWidget(Panel6);
    DataEval_GB = group(QStringLiteral("Data-Evaluation"), TabSheet3, "DataEval_GB");
    auto *dl = new QVBoxLayout(DataEval_GB);
    dl->setContentsMargins(8, 0, 8, 2);
    v->addWidget(DataEval_GB);
    IpActionProc_GB = group(QStringLiteral("Action Data-Processor"), TabSheet3, "IpActionProc_GB");
    auto *pl = new QVBoxLayout(IpActionProc_GB);
    pl->setContentsMargins(8, 0, 8, 2);
    v->addWidget(IpActionProc_GB);
    v->addStretch(1);
}

// ---- enabling rules ---------------------------------------------------------------------------

void TAddIp_Form::EnableEntry(bool Active)
{
    // The two page switches are disabled along with the address and the options, but their ticks
    // stay. When the entry is made active again, the pages return to the state they had.
    for (QWidget *w : {static_cast<QWidget *>(Nagios_GB), static_cast<QWidget *>(IpAddr_GB),
                       static_cast<QWidget *>(Act_CB), static_cast<QWidget *>(ActIpPing_CB)})
        w->setEnabled(Active);
    // The two calls below combine the pages' own ticks with ActIp_CB, which they read themselves.
    // ActIp_CB must already hold its new state at this point, as it does when toggled is emitted.
    EnableIpPing(ActIpPing_CB->isChecked());
    EnableIcmpPing(Act_CB->isChecked());
}

void TAddIp_Form::EnableIcmpPing(bool Active)
{
    // Both switches must be on. With the ICMP tick set and the entry inactive the settings are
    // greyed, and the tick itself is not changed.
    const bool on = Active && ActIp_CB->isChecked();
    Icmp_GB->setEnabled(on);
    IcmpActionProc_GB->setEnabled(on);
}

void TAddIp_Form::EnableIpPing(bool Active)
{
    // The same rule as for ICMP, applied to the whole request and response part and to the force
    // box beside the page's switch.
    const bool on = Active && ActIp_CB->isChecked();
    for (QWidget *w :
         {static_cast<QWidget *>(Req_GB), static_cast<QWidget *>(Send_GB), static_cast<QWidget *>(DataEval_GB),
          static_cast<QWidget *>(IpActionProc_GB), static_cast<QWidget *>(ForceIpPing_CB)})
        w->setEnabled(on);
}

void TAddIp_Form::UpdateAddrType()
{
    // Everything that belongs to one address type is switched off first, and then the chosen
    // type's fields are switched on. A change of type thus leaves no field of the former type
    // open.
    IpAddr_Frame1->SetIpEnabled(false);
    Range_SpinEdit->setEnabled(false);
    Range_CB->setEnabled(false);
    Uri_Edit->setEnabled(false);
    Ip6_Edit->setEnabled(false);
    if (Ip_RB->isChecked()) {
        IpAddr_Frame1->SetIpEnabled(true);
        // A range can be given for new entries, not for an existing one. InitNewEntry sets the
        // flag and FormShow clears it after calling this method.
        if (FNewEntry) {
            Range_CB->setEnabled(true);
            UpdateRange();
        }
    } else if (Ip6_RB->isChecked()) {
        Ip6_Edit->setEnabled(true);
    } else if (Uri_RB->isChecked()) {
        Uri_Edit->setEnabled(true);
    }
}

void TAddIp_Form::UpdateRange()
{
    // The tick alone is not enough, because Range_CB may be ticked and disabled. isEnabled() is
    // also false when the surrounding group box is disabled, so callers must enable the box before
    // they call this.
    Range_SpinEdit->setEnabled(Range_CB->isChecked() && Range_CB->isEnabled());
}

void TAddIp_Form::EnableMonitorPanel()
{
    // Goes by the tick alone. SetPingEntry uses it before it is settled whether the monitor box
    // may be used; FormShow settles that and then calls UpdateMonitorPanel.
    Nagios_Panel->setEnabled(Monitor_CB->isChecked());
}

void TAddIp_Form::UpdateMonitorPanel()
{
    Nagios_Panel->setEnabled(Monitor_CB->isEnabled() && Monitor_CB->isChecked());
}

void TAddIp_Form::UpdateSendEdit()
{
    // The edit is made read-only and grey instead of being disabled or cleared. The message stays
    // in the box while sending is off, and GetPingEntry stores it either way.
    const bool on = SendAyt_CB->isChecked();
    SendAyt_Edit->setReadOnly(!on);
    QPalette p = SendAyt_Edit->palette();
    p.setColor(QPalette::Base, on ? QColor(0xFF, 0xFF, 0xFF) : QColor(0xC0, 0xC0, 0xC0));
    SendAyt_Edit->setPalette(p);
}

TIpProtocol TAddIp_Form::ChosenProtocol() const
{
    const QVariant v = Protocol_ComboBox->currentData();
    // currentData() is invalid when no item is selected; TCP is taken then.
    return v.isValid() ? TIpProtocol(v.toInt()) : protTcp;
}

void TAddIp_Form::SelectProtocol(TIpProtocol Protocol)
{
    // A protocol value that is not in the box gives -1 from findData, and index 1, TCP, is
    // selected instead.
    const int i = Protocol_ComboBox->findData(qint32(Protocol));
    Protocol_ComboBox->setCurrentIndex(i >= 0 ? i : 1);
}

// Hides what depends on the protocol and then shows the part that fits. It can be called any
// number of times, since the outcome depends on the chosen protocol alone and not on what was
// shown before.
void TAddIp_Form::UpdateProtocol()
{
    BinAyt_RB->setVisible(false);
    AsciiAyt_RB->setVisible(false);
    Server_RB->setVisible(false);
    HTTP_GB->setVisible(false);
    Tcp_GB->setVisible(false);
    if (ChosenProtocol() == protHttp) {
        // The Server button is hidden for HTTP, so the mark is moved to Client. Otherwise
        // GetPingEntry would store a server role that cannot be seen or changed in the dialog.
        Client_RB->setChecked(true);
        SendAyt_CB->setText(QStringLiteral("Call"));
        Send_GB->setTitle(QStringLiteral("URL"));
        HTTP_GB->setVisible(true);
        return;
    }
    BinAyt_RB->setVisible(true);
    AsciiAyt_RB->setVisible(true);
    Server_RB->setVisible(true);
    SendAyt_CB->setText(QStringLiteral("Send"));
    Send_GB->setTitle(QStringLiteral("Send Message"));
    // Tcp_GB stands in the same place as HTTP_GB (the layout puts it there).
    Tcp_GB->setVisible(true);
}

// Serves both the check button and Ok. A good address is also rewritten in its long form, "::1" as
// "0:0:0:0:0:0:0:1", so the text that GetPingEntry later compares and stores is the expanded one.
bool TAddIp_Form::CheckIp6()
{
    const QString t = Ip6_Edit->text();
    if (!IsIp6Address(t)) {
        ShowAppMessageBox(QStringLiteral("IPv6 Address not correct!"), QStringLiteral("Zelmora"), mtInformation);
        return false;
    }
    Ip6_Edit->setText(ExpandIp6Address(t));
    return true;
}

void TAddIp_Form::RefreshIcmpProc()
{
    // update() merely schedules a repaint; no value is moved between the frame and the entry here.
    if (IcmpActionProc_Frame)
        IcmpActionProc_Frame->update();
}

void TAddIp_Form::IcmpProcChange(QObject *)
{
    RefreshIcmpProc();
}

void TAddIp_Form::ResetIp6_TBClick()
{
    // The same zero address that InitNewEntry starts with, already in the expanded form.
    Ip6_Edit->setText(QStringLiteral("0:0:0:0:0:0:0:0"));
}

void TAddIp_Form::Port_EditChange()
{
    // setText below emits textChanged again and so re-enters this method. The flag ends that inner
    // call at once.
    if (m_inPortChange)
        return;
    m_inPortChange = true;
    const QString t = Port_Edit->text();
    if (!IsDigitStr(t)) {
        Port_Edit->setText(QStringLiteral("0"));
    } else {
        // The probe port is held to 0..65535 however many digits are typed.
        bool ok = false;
        // The text is known to consist of digits here, so a failed conversion means a number too
        // large for 64 bits. It is treated like any value above 65535: "70000" and a number of 30
        // digits both become "65535".
        const qint64 v = t.toLongLong(&ok);
        if (!ok || v > 65535)
            Port_Edit->setText(QStringLiteral("65535"));
    }
    m_inPortChange = false;
}

// Returning true swallows the key, so a refused character does not reach the edit. Returning false
// lets the edit handle it as usual.
bool TAddIp_Form::eventFilter(QObject *o, QEvent *e)
{
    if (e->type() == QEvent::KeyPress && (o == Ip6_Edit || o == Port_Edit)) {
        auto *k = static_cast<QKeyEvent *>(e);
        // Backspace needs its own test because it comes with a control character as text. Keys
        // without text, such as the arrows, and combinations with Ctrl or Alt pass, so pasting
        // with Ctrl+V still works.
        if (k->key() == Qt::Key_Backspace || k->text().isEmpty() ||
            (k->modifiers() & (Qt::ControlModifier | Qt::AltModifier)))
            return false;
        const QChar c = k->text().at(0);
        // isDigit() also accepts the digits of other scripts; the limit of 128 keeps to 0 to 9.
        bool pass = c.isDigit() && c.unicode() < 128;
        if (o == Ip6_Edit)
            pass = pass || (c >= QLatin1Char('a') && c <= QLatin1Char('f')) ||
                   (c >= QLatin1Char('A') && c <= QLatin1Char('F')) || c == QLatin1Char(':');
        if (!pass)
            return true;
    }
    return QDialog::eventFilter(o, e);
}

// Closes the dialog through accept() unless IPv6 is chosen and CheckIp6 refuses the address; the
// dialog then stays open for a correction. IPv4 and URI texts are not checked here.
void TAddIp_Form::Ok_BitBtnClick()
{
    bool stay = false;
    if (Ip6_RB->isChecked() && !CheckIp6())
        stay = true;
    // Remembers the IPv4 boxes for the next new entry, which InitNewEntry fills from this setting.
    // This happens whichever address type is chosen.
    TbSettings.IniLastIp = StrToIp(ipBoxText());
    if (!stay)
        accept();
}

// ---- show and close ---------------------------------------------------------------------------

void TAddIp_Form::showEvent(QShowEvent *e)
{
    // Runs before the base class handles the event, so the enabling and visibility are set when
    // the dialog appears.
    FormShow();
    QDialog::showEvent(e);
}

// Brings the widgets in line with the settings and the data loaded before. SetPingEntry or
// InitNewEntry must have run first, as FEntry and FNewEntry steer what is enabled here.
void TAddIp_Form::FormShow()
{
    // The ARP choice is not offered, but the box still holds bArp, which GetPingEntry writes back.
    ARP_CB->setVisible(false);
    // An entry can be monitored on its own when Nagios is switched on in the settings and its
    // group is not monitored as a whole. For a new entry FEntry is null and the setting alone
    // decides.
    bool monitor = TbSettings.Nagios_Act;
    if (FEntry && FEntry->Group)
        monitor = monitor && !FEntry->Group->bMonitor;
    Monitor_CB->setEnabled(monitor);
    PageControl1->setCurrentIndex(0);
    // Moves the dialog to the top when its lower edge would lie below the usable screen. With a
    // work area ending at 1039 and the dialog at y 600, 600 + 527 is 1127, so it goes to y 0. x is
    // kept.
    if (const QScreen *s = screen() ? screen() : QGuiApplication::primaryScreen()) {
        const QRect work = s->availableGeometry();
        if (y() + height() > work.bottom())
            move(x(), 0);
    }
    // These calls are needed although the same methods hang on signals: a value that was set
    // without being changed emits nothing. The monitor panel comes after Monitor_CB has been
    // enabled or disabled above, since it reads that state.
    UpdateMonitorPanel();
    UpdateAddrType();
    UpdateProtocol();
    UpdateSendEdit();
    Notify_GB->setEnabled(TbSettings.NotifyAct);
    // Cleared after UpdateAddrType has read it. If it were cleared earlier, a new IPv4 entry would
    // open with the range box greyed.
    FNewEntry = false;
}

// accept(), reject() and the window's close button all end here, which makes it the one place to
// undo the locks of an edit.
void TAddIp_Form::done(int r)
{
    FormClose();
    QDialog::done(r);
}

void TAddIp_Form::FormClose()
{
    // SetPingEntry locks the type buttons and the range. They are opened again here because
    // InitNewEntry does not enable the type buttons itself, and a new entry after an edit would
    // otherwise find two of them locked.
    for (QWidget *w : {static_cast<QWidget *>(Range_SpinEdit), static_cast<QWidget *>(Range_CB),
                       static_cast<QWidget *>(Ip_RB), static_cast<QWidget *>(Ip6_RB), static_cast<QWidget *>(Uri_RB)})
        w->setEnabled(true);
}

// ---- data exchange ----------------------------------------------------------------------------

void TAddIp_Form::SetPingEntry(PPingListEntry Entry, bool AllowTypeChange)
{
    if (!Entry)
        return;
    // Kept for FormShow, which looks at the entry's group. The dialog does not own the entry, so
    // it must still exist when the dialog is shown.
    FEntry = Entry;
    Range_CB->setChecked(false);
    UpdateRange();
    Range_CB->setEnabled(false);
    Range_SpinEdit->setEnabled(false);
    Descr_Edit->setEnabled(true);
    Timeout_SpinEdit->setEnabled(true);

    ActIp_CB->setChecked(Entry->bActive);
    Act_CB->setChecked(Entry->bActivePing);
    IpAddr_Frame1->SetIpAddr(IpToStr(Entry->ipAddr));
    Descr_Edit->setText(Entry->sDescr);
    Timeout_SpinEdit->setValue(Entry->iTimeout);
    Count_SpinEdit->setValue(Entry->iCount);
    Ttl_SpinEdit->setValue(Entry->iTtl);
    Resolve_CB->setChecked(Entry->bResolve);
    ARP_CB->setChecked(Entry->bArp);
    Info_Edit->setText(Entry->sInfo);
    Monitor_CB->setChecked(Entry->bMonitor);
    MonPing_CB->setChecked(Entry->bNagiosPing);
    MonIp_CB->setChecked(Entry->bNagiosIp);
    MonDp1_CB->setChecked(Entry->bNagiosDp1);
    MonDp2_CB->setChecked(Entry->bNagiosDp2);
    InitStat_CB->setChecked(Entry->bInitStatistics);
    NotifyIcmp_CB->setChecked(Entry->bNotfyIcmp);
    NotifyIp_CB->setChecked(Entry->bNotfyIp);
    DisableIcmpMonitor_CB->setChecked(Entry->bDisableMonitor);

    // The three buttons are locked and then the one of the entry's type is opened, so the address
    // can be edited but its type cannot. With AllowTypeChange they are all opened again; the
    // callers in this file pass false.
    for (QRadioButton *b : {Ip_RB, Ip6_RB, Uri_RB})
        b->setEnabled(false);
    QRadioButton *typeBtn = Entry->IpAddrType == ipt6 ? Ip6_RB : Entry->IpAddrType == iptUri ? Uri_RB : Ip_RB;
    typeBtn->setChecked(true);
    typeBtn->setEnabled(true);
    if (AllowTypeChange)
        for (QRadioButton *b : {Ip_RB, Ip6_RB, Uri_RB})
            b->setEnabled(true);
    // The URI and IPv6 texts are filled whatever the type is, as the IPv4 boxes were above, so
    // nothing from the entry edited before stays in a field.
    Uri_Edit->setText(Entry->sUri);
    Ip6_Edit->setText(Entry->sIp6);

    IcmpActionProc_Frame->SetValue(Entry->DataProcessor);
    RefreshIcmpProc();

    const TIpPing &p = Entry->IpPing;
    ActIpPing_CB->setChecked(p.bActiveIp);
    SelectProtocol(p.ipProtocol);
    // Setting the text runs Port_EditChange, so a stored port above 65535 appears as 65535.
    Port_Edit->setText(QString::number(p.ipPort));
    // Both buttons of a pair are set because Qt ignores setChecked(false) on the marked button of
    // an exclusive group. The call that passes true is the one that moves the mark. The same holds
    // for the Bin/ASCII and GET/POST pairs below.
    Client_RB->setChecked(p.bClient);
    Server_RB->setChecked(!p.bClient);
    TimeoutAyt_SpinEdit->setValue(p.iTimeoutIp);
    BindAyt_CB->setChecked(p.bBindIp);
    BindIpAddr_Frame1->SetIpAddr(IpToStr(p.iBindIpIp));
    BindIpAddr_Frame1->SetPort(p.iBindPortIp);
    SendAyt_CB->setChecked(p.bSendIp);
    BinAyt_RB->setChecked(p.bSendBin);
    AsciiAyt_RB->setChecked(!p.bSendBin);
    SendAyt_Edit->setText(p.sSendMsg);
    Post_RB->setChecked(p.bHttpPost);
    Get_RB->setChecked(!p.bHttpPost);
    RcvBytes_SpinEdit->setValue(p.iRcvdBytes);
    ForceIpPing_CB->setChecked(p.bForceIpPing);

    IpActionProc_Frame->SetValue(p.DataProcessor);
    // Must follow the role buttons. An HTTP entry stored with bClient false has just marked
    // Server, and this call moves the mark back to Client. It also covers the case where the
    // protocol index did not change and no signal came.
    UpdateProtocol();
    // The time-out comes before the rule index in this call. Take care not to swap the two
    // numbers.
    Rule_Frame->SetValue(p.bDataEval, p.iDataTimeOut, p.EvalRuleIdx);

    // Called directly because a tick that already had the right value emitted no signal.
    EnableIpPing(ActIpPing_CB->isChecked());
    EnableIcmpPing(Act_CB->isChecked());
    EnableEntry(ActIp_CB->isChecked());
    EnableMonitorPanel();
}

// Fills the dialog for a new entry, partly from the toolbox settings and partly from fixed values.
// It has to run before each showing for a new entry, since FormShow uses up the FNewEntry flag.
void TAddIp_Form::InitNewEntry()
{
    Range_CB->setEnabled(true);
    Descr_Edit->setEnabled(true);
    Timeout_SpinEdit->setEnabled(true);
    UpdateRange();

    const TToolboxSettings &s = TbSettings;
    ActIp_CB->setChecked(true);
    (s.IniUri ? Uri_RB : Ip_RB)->setChecked(true);
    // The address last confirmed with Ok, as stored by Ok_BitBtnClick.
    IpAddr_Frame1->SetIpAddr(IpToStr(s.IniLastIp));
    Ip6_Edit->setText(QStringLiteral("0:0:0:0:0:0:0:0"));
    Uri_Edit->clear();
    Descr_Edit->clear();
    Info_Edit->clear();
    Act_CB->setChecked(s.PingActive);
    Count_SpinEdit->setValue(s.IniPingCount);
    Timeout_SpinEdit->setValue(s.IniPingTimeout);
    Ttl_SpinEdit->setValue(s.IniPingTtl);
    Resolve_CB->setChecked(s.IniPingResolveIp);
    ARP_CB->setChecked(s.IniPingSendArp);
    InitStat_CB->setChecked(false);
    Monitor_CB->setChecked(s.PingMonitor);
    // The per-check boxes and the exclude box start as a fresh entry record does.
    MonPing_CB->setChecked(s.PingMonitorPing);
    MonIp_CB->setChecked(s.PingMonitorIp);
    MonDp1_CB->setChecked(s.PingMonitorDp1);
    MonDp2_CB->setChecked(s.PingMonitorDp2);
    DisableIcmpMonitor_CB->setChecked(s.DisableMonitor);
    NotifyIcmp_CB->setChecked(s.NotifyIcmp);
    NotifyIp_CB->setChecked(s.NotifyIp);
    // One freshly initialised processor value serves both processor frames. It clears what an
    // entry edited before may have left in them.
    TDataProcessor none;
    InitDataProcessor(&none);
    // Init gets the processor list again and comes before SetValue, in the same order as for the
    // IP frame below.
    IcmpActionProc_Frame->Init(&PreProcList);
    IcmpActionProc_Frame->SetValue(none);

    ActIpPing_CB->setChecked(false);
    // The IP ping starts switched off, but its fields still get complete start values. They are
    // what is stored if the user ticks the page and changes nothing else.
    SelectProtocol(protTcp);
    Port_Edit->setText(QStringLiteral("15000"));
    Client_RB->setChecked(true);
    TimeoutAyt_SpinEdit->setValue(2000);
    BindAyt_CB->setChecked(false);
    BindIpAddr_Frame1->SetIpAddr(QStringLiteral("127.0.0.1"));
    BindIpAddr_Frame1->SetPort(0);
    SendAyt_CB->setChecked(false);
    BinAyt_RB->setChecked(true);
    SendAyt_Edit->clear();
    (s.IniHttpPost ? Post_RB : Get_RB)->setChecked(true);
    ForceIpPing_CB->setChecked(false);
    RcvBytes_SpinEdit->setValue(s.IniRcvdBytes);
    Rule_Frame->Init();
    IpActionProc_Frame->Init(&PreProcList);
    IpActionProc_Frame->SetValue(none);
    Range_SpinEdit->setValue(1);

    EnableIpPing(ActIpPing_CB->isChecked());
    EnableIcmpPing(Act_CB->isChecked());
    EnableEntry(ActIp_CB->isChecked());
    // Without an entry, FormShow does not look at the group of the entry edited last.
    FEntry = nullptr;
    FNewEntry = true;
}

QString TAddIp_Form::ipBoxText() const
{
    // The four octet boxes as they stand: an empty box counts 0.
    const TMod_IpAddr_Port_Frame *f = IpAddr_Frame1;
    return f->Ip1_Edit->text() + QLatin1Char('.') + f->Ip2_Edit->text() + QLatin1Char('.') + f->Ip3_Edit->text() +
           QLatin1Char('.') + f->Ip4_Edit->text();
}

// Writes the dialog into Entry. KeepAddress leaves the address and its type alone, for members
// whose address was set elsewhere. The result is false for a null entry or when the new address is
// already in the group; ShowMessage decides whether the user sees a box for that, while the log
// line is written in any case.
bool TAddIp_Form::GetPingEntry(PPingListEntry Entry, bool KeepAddress, bool ShowMessage)
{
    if (!Entry)
        return false;
    // An entry without a group is allowed: there is then no list to search for doubles and no key
    // to update.
    PGroupListEntry g = Entry->Group;
    TPingEntries *list = g ? g->PingEntries : nullptr;
    const bool allowDouble = g && g->bDoubleIp;
    if (!KeepAddress) {
        QString newText;
        bool changed = false;
        if (Ip_RB->isChecked()) {
            Entry->IpAddrType = ipt4;
            // Compared and stored by value: "010" is the address 10.
            const qint32 v = StrToIp(ipBoxText());
            newText = IpToStr(v);
            changed = v != Entry->ipAddr;
        } else if (Ip6_RB->isChecked()) {
            Entry->IpAddrType = ipt6;
            newText = Ip6_Edit->text();
            changed = newText != Entry->sIp6;
        } else {
            Entry->IpAddrType = iptUri;
            newText = Uri_Edit->text();
            changed = newText != Entry->sUri;
        }
        // An unchanged address skips the search, which would otherwise find the entry's own line
        // and report it as a double. In a group that allows doubles the block always runs, and an
        // unchanged address just writes the same text again.
        if (changed || allowDouble) {
            if (list && !allowDouble && list->IndexOf(newText) >= 0) {
                if (ShowMessage)
                    ShowAppMessageBox(QStringLiteral("IP address is already member of the group!"),
                                      QStringLiteral("Zelmora"), mtError);
                TZelmora_MainForm::LogMsg(QStringLiteral("IP address is already member of the group! : ") + newText,
                                          lvWarn);
                return false;
            }
            // The entry's own line, found by the entry: with double addresses another member
            // may hold the same old text.
            if (list)
                for (qsizetype i = 0; i < list->Count(); ++i)
                    if (list->Entry(i) == Entry) {
                        // The key in the group's list must follow the address, because the search
                        // for doubles above goes by that text. A key left behind would report the
                        // old address as taken and miss the new one.
                        list->SetKey(i, newText);
                        break;
                    }
            switch (Entry->IpAddrType) {
            case ipt4: Entry->ipAddr = StrToIp(newText); break;
            case ipt6: Entry->sIp6 = newText; break;
            default: Entry->sUri = newText; break;
            }
        }
    }
    Entry->bActive = ActIp_CB->isChecked();
    Entry->bActivePing = Act_CB->isChecked();
    Entry->sDescr = Descr_Edit->text();
    Entry->iTimeout = Timeout_SpinEdit->value();
    Entry->iCount = Count_SpinEdit->value();
    Entry->iTtl = Ttl_SpinEdit->value();
    Entry->bResolve = Resolve_CB->isChecked();
    Entry->bArp = ARP_CB->isChecked();
    Entry->sInfo = Info_Edit->text();
    Entry->bMonitor = Monitor_CB->isChecked();
    Entry->bNagiosPing = MonPing_CB->isChecked();
    Entry->bNagiosIp = MonIp_CB->isChecked();
    Entry->bNagiosDp1 = MonDp1_CB->isChecked();
    Entry->bNagiosDp2 = MonDp2_CB->isChecked();
    Entry->bInitStatistics = InitStat_CB->isChecked();
    Entry->bNotfyIcmp = NotifyIcmp_CB->isChecked();
    Entry->bNotfyIp = NotifyIp_CB->isChecked();
    Entry->bDisableMonitor = DisableIcmpMonitor_CB->isChecked();
    // Both processor frames return a whole value, which replaces the entry's processor record.
    Entry->DataProcessor = IcmpActionProc_Frame->GetValue();

    TIpPing &p = Entry->IpPing;
    p.bActiveIp = ActIpPing_CB->isChecked();
    p.ipProtocol = ChosenProtocol();
    p.bClient = Client_RB->isChecked();
    {
        // The port is converted once more and limited to 0..65535. If the text is not a number the
        // entry keeps the port it had.
        const QString t = Port_Edit->text();
        bool ok = false;
        const qint64 port = t.toLongLong(&ok);
        if (IsDigitStr(t) && ok)
            p.ipPort = qint32(qBound(qint64(0), port, qint64(65535)));
    }
    p.iTimeoutIp = TimeoutAyt_SpinEdit->value();
    p.bBindIp = BindAyt_CB->isChecked();
    p.iBindIpIp = StrToIp(BindIpAddr_Frame1->GetIpAddr());
    p.iBindPortIp = BindIpAddr_Frame1->GetPort();
    p.bSendIp = SendAyt_CB->isChecked();
    p.bSendBin = BinAyt_RB->isChecked();
    p.sSendMsg = SendAyt_Edit->text();
    p.bHttpPost = Post_RB->isChecked();
    p.bForceIpPing = ForceIpPing_CB->isChecked();
    p.iRcvdBytes = RcvBytes_SpinEdit->value();
    // The rule frame is read through its fields, not through a getter as the processor frames are.
    // The three values match the three arguments of SetValue in SetPingEntry.
    p.bDataEval = Rule_Frame->Active;
    p.iDataTimeOut = Rule_Frame->TimeoutMs;
    p.EvalRuleIdx = Rule_Frame->RuleIdx;
    p.DataProcessor = IpActionProc_Frame->GetValue();
    return true;
}

// ---- the ping tree's edit of one entry ----------------------------------------------------------

bool EditPingEntry(TAddIp_Form *Dialog, TPing_Frame *Frame, TPingTreeItem *Row)
{
    // A row without an entry has nothing to edit and counts as not edited, like a cancelled
    // dialog.
    if (!Dialog || !Frame || !Row || !Row->Data.entry)
        return false;
    PPingListEntry e = Row->Data.entry;
    // Loading comes before exec(), since FormShow builds on the loaded entry.
    Dialog->SetPingEntry(e, false);
    Dialog->setWindowTitle(QStringLiteral("Edit: ") + EntryKey(*e));
    const bool ok = Dialog->exec() == QDialog::Accepted;
    if (ok) {
        Dialog->GetPingEntry(e, false, true);
        QString err;
        // The list is written right after the edit. A failed write is logged but does not undo the
        // edit in memory, and the method still returns true.
        if (!Frame->WritePingList(TbSettings.IniPingFn, &err))
            TZelmora_MainForm::LogMsg(QStringLiteral("write ping list failed : ") + err, lvError);
    }
    // Reached after Cancel as well. The row is set again from the entry, which in that case still
    // has its old state.
    Frame->SetEntryActive(Row, e->bActive);
    Frame->SelectNode(Row, false, false);
    Frame->Ping_VST->viewport()->update();
    return ok;
}

// Asks for a new member and returns the choice without creating an entry. Choice.Store holds the
// dialog's pointer and reads the widgets when it is called. The dialog must therefore still exist,
// and must not be filled for another entry, until the new members have been stored.
bool ChooseNewMember(TAddIp_Form *Dialog, TNewMemberChoice &Choice)
{
    TAddIp_Form *d = Dialog;
    if (!d)
        return false;
    d->InitNewEntry();
    d->setWindowTitle(QStringLiteral("Add IP"));
    if (d->exec() != QDialog::Accepted)
        return false;
    const TMod_IpAddr_Port_Frame *f = d->IpAddr_Frame1;
    // The kind follows the marked button, with IPv4 as the remaining case.
    Choice.Kind = d->Ip6_RB->isChecked() ? ipt6 : d->Uri_RB->isChecked() ? iptUri : ipt4;
    // The octets are handed over as text, exactly as typed. No number is made of them here.
    Choice.Octet[0] = f->Ip1_Edit->text();
    Choice.Octet[1] = f->Ip2_Edit->text();
    Choice.Octet[2] = f->Ip3_Edit->text();
    Choice.Octet[3] = f->Ip4_Edit->text();
    // The dialog is already closed at this point, so isVisible() would be false for each of its
    // widgets. isHidden() tells whether the box itself was hidden and still works. A tick counts
    // for IPv4 alone.
    Choice.Range = Choice.Kind == ipt4 && !d->Range_CB->isHidden() && d->Range_CB->isChecked();
    Choice.RangeEnd = d->Range_SpinEdit->value();
    Choice.Ip6 = d->Ip6_Edit->text().trimmed();
    Choice.Uri = d->Uri_Edit->text().trimmed();
    // Every new member takes the dialog's other settings; its address is the one given.
    Choice.Store = [d](PPingListEntry m, bool keep, bool show) { return d->GetPingEntry(m, keep, show); };
    return true;
}

// Edits an entry and reports whether it was stored: false stands for a null argument, a cancelled
// dialog or an address already in the group. Unlike EditPingEntry it writes no file and updates no
// tree, which is left to the caller.
bool EditMember(TAddIp_Form *Dialog, PPingListEntry Entry)
{
    TAddIp_Form *d = Dialog;
    if (!d || !Entry)
        return false;
    d->SetPingEntry(Entry, false);
    d->setWindowTitle(QStringLiteral("Edit: ") + EntryKey(*Entry));
    if (d->exec() != QDialog::Accepted)
        return false;
    return d->GetPingEntry(Entry, false, true);
}

} // namespace zeltoolbox
