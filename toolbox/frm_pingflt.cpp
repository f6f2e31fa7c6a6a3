/*
 * Builds the filter window in code and moves the filter's settings between its widgets and the
 * global TbSettings.FilterConfig, the one state both sides share. Every show fills the widgets
 * from that record, and nothing typed or ticked reaches it until Apply or Close stores it. Set All
 * and Reset All go the other way round: they change the record first and then redraw the widgets
 * from it. Only Apply goes on to the ping frame, so it must store before it filters. A single
 * instance is made on first request and reused until it is freed explicitly.
 */
#include "toolbox/frm_pingflt.h"

#include "toolbox/fr_ping.h"
#include "toolbox/main.h"
#include "toolbox/tbdatadefs.h"
#include "toolbox/tbsettings.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShowEvent>
#include <QToolButton>
#include <QVBoxLayout>

namespace zeltoolbox {

namespace {
// A QPointer goes null by itself when the form is destroyed, so the three functions below can test
// it without risking a stale address.
QPointer<TPingFilter_Form> g_filter;

// The parent is the group box whose layout takes the check box; the object name equals the
// member's name.
QCheckBox *box(QWidget *parent, const char *name, const QString &caption)
{
    auto *c = new QCheckBox(caption, parent);
    c->setObjectName(QLatin1String(name));
    return c;
}

QToolButton *flat(QWidget *parent, const char *name, const QString &text, const QString &hint)
{
    auto *b = new QToolButton(parent);
    b->setObjectName(QLatin1String(name));
    b->setText(text);
    b->setToolTip(hint);
    b->setAutoRaise(true);
    return b;
}
} // namespace

// Creates the form on the first call and returns the same one afterwards. It has no parent, so no
// other widget deletes it; FreePingFilterForm has to.
TPingFilter_Form *PingFilterForm()
{
    if (!g_filter)
        g_filter = new TPingFilter_Form(nullptr);
    return g_filter;
}

// Lets a caller test for the form without creating it, which PingFilterForm would do.
bool PingFilterFormExists()
{
    return !g_filter.isNull();
}

// Does nothing when no form was made, since deleting null is allowed. Afterwards g_filter is null,
// so a later PingFilterForm call builds a fresh form.
void FreePingFilterForm()
{
    delete g_filter.data();
}

TPingFilter_Form::TPingFilter_Form(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("PingFilter_Form"));
    setWindowTitle(QStringLiteral("Set Filter"));
    // The flags replace the dialog's default set, so the title bar and close button must be named
    // here. Staying on top keeps this non-modal window visible while the user works in the window
    // behind it.
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::WindowStaysOnTopHint);
    setModal(false);
    QFont f(QStringLiteral("Verdana"));
    f.setPixelSize(11);
    setFont(f);
    auto *v = new QVBoxLayout(this);

    auto *bar = new QHBoxLayout;
    Close_TB = flat(this, "Close_TB", QStringLiteral("Close"), QStringLiteral("Close"));
    CheckAll_TB = flat(this, "CheckAll_TB", QStringLiteral("Set All"), QStringLiteral("Set All"));
    DecheckAll_TB = flat(this, "DecheckAll_TB", QStringLiteral("Reset All"), QStringLiteral("Reset All"));
    bar->addWidget(Close_TB);
    bar->addWidget(CheckAll_TB);
    bar->addWidget(DecheckAll_TB);
    bar->addStretch(1);
    v->addLayout(bar);

    auto *status = new QGroupBox(QStringLiteral("Status"), this);
    status->setObjectName(QStringLiteral("Status_GB"));
    auto *sg = new QGridLayout(status);
    FltAct_CB = box(status, "FltAct_CB", QStringLiteral("Act"));
    FltInAct_CB = box(status, "FltInAct_CB", QStringLiteral("Inact"));
    // Column 0 of this row stays empty because the two rows below put their "ICMP" and "IP" labels
    // there; so "Act" lines up with the "OK" boxes.
    sg->addWidget(FltAct_CB, 0, 1);
    sg->addWidget(FltInAct_CB, 0, 2);
    auto *icmp = new QLabel(QStringLiteral("ICMP"), status);
    icmp->setObjectName(QStringLiteral("Icmp_Label"));
    sg->addWidget(icmp, 1, 0);
    FltOk_CB = box(status, "FltOk_CB", QStringLiteral("OK"));
    FltWarn_CB = box(status, "FltWarn_CB", QStringLiteral("Warn"));
    FltErr_CB = box(status, "FltErr_CB", QStringLiteral("Error"));
    FltUnk_CB = box(status, "FltUnk_CB", QStringLiteral("Unkown"));
    sg->addWidget(FltOk_CB, 1, 1);
    sg->addWidget(FltWarn_CB, 1, 2);
    sg->addWidget(FltErr_CB, 1, 3);
    sg->addWidget(FltUnk_CB, 1, 4);
    auto *ip = new QLabel(QStringLiteral("IP"), status);
    ip->setObjectName(QStringLiteral("Ip_Label"));
    sg->addWidget(ip, 2, 0);
    FltIpOk_CB = box(status, "FltIpOk_CB", QStringLiteral("OK"));
    FltIpWarn_CB = box(status, "FltIpWarn_CB", QStringLiteral("Warn"));
    FltIpErr_CB = box(status, "FltIpErr_CB", QStringLiteral("Error"));
    FltIpUnk_CB = box(status, "FltIpUnk_CB", QStringLiteral("Unkown"));
    sg->addWidget(FltIpOk_CB, 2, 1);
    sg->addWidget(FltIpWarn_CB, 2, 2);
    sg->addWidget(FltIpErr_CB, 2, 3);
    sg->addWidget(FltIpUnk_CB, 2, 4);
    v->addWidget(status);

    auto *ipg = new QGroupBox(QStringLiteral("IP-Addr"), this);
    ipg->setObjectName(QStringLiteral("IpAddr_GB"));
    auto *il = new QHBoxLayout(ipg);
    FltIp_CB = box(ipg, "FltIp_CB", QString());
    FltIp_Edit = new QLineEdit(ipg);
    FltIp_Edit->setObjectName(QStringLiteral("FltIp_Edit"));
    il->addWidget(FltIp_CB);
    il->addWidget(FltIp_Edit, 1);
    v->addWidget(ipg);

    auto *dg = new QGroupBox(QStringLiteral("Description"), this);
    dg->setObjectName(QStringLiteral("Description_GB"));
    auto *dl = new QHBoxLayout(dg);
    FltDescr_CB = box(dg, "FltDescr_CB", QString());
    FltDescr_Edit = new QLineEdit(dg);
    FltDescr_Edit->setObjectName(QStringLiteral("FltDescr_Edit"));
    dl->addWidget(FltDescr_CB);
    dl->addWidget(FltDescr_Edit, 1);
    v->addWidget(dg);

    auto *bl = new QHBoxLayout;
    Ok_BitBtn = new QPushButton(QStringLiteral("Apply"), this);
    Ok_BitBtn->setObjectName(QStringLiteral("Ok_BitBtn"));
    bl->addStretch(1);
    bl->addWidget(Ok_BitBtn);
    v->addLayout(bl);

    connect(Ok_BitBtn, &QPushButton::clicked, this, &TPingFilter_Form::Ok_BitBtnClick);
    connect(Close_TB, &QToolButton::clicked, this, &TPingFilter_Form::Close_TBClick);
    connect(CheckAll_TB, &QToolButton::clicked, this, &TPingFilter_Form::CheckAll_TBClick);
    connect(DecheckAll_TB, &QToolButton::clicked, this, &TPingFilter_Form::DecheckAll_TBClick);
    // Comes last so that the size is computed from the finished layouts.
    adjustSize();
}

// Reloads the widgets on every show event, but moves the window only when the program itself shows
// it. A spontaneous event comes from the window system, for example on restoring a minimised
// window, and then the place the user chose is kept.
void TPingFilter_Form::showEvent(QShowEvent *e)
{
    ShowFilterConfig();
    if (!e->spontaneous()) {
        if (QWidget *w = Zelmora_MainForm.data()) {
            const QRect g = w->frameGeometry();
            // Puts the form's centre on the main window's. With a main window at (100,100) of
            // 800x600 the centre is (499,399); a form of 300x200 has its own at (149,99), so it
            // moves to (350,300).
            move(g.center() - rect().center());
        }
    }
    QDialog::showEvent(e);
}

// Overwrites whatever the widgets hold, unsaved edits included. It must cover the same fields as
// StoreFilterConfig, otherwise storing would write back a stale widget state.
void TPingFilter_Form::ShowFilterConfig()
{
    const TFilterConfig &c = TbSettings.FilterConfig;
    FltAct_CB->setChecked(c.FltAct);
    FltInAct_CB->setChecked(c.FltInAct);
    FltOk_CB->setChecked(c.FltOk);
    FltWarn_CB->setChecked(c.FltWarn);
    FltErr_CB->setChecked(c.FltErr);
    FltUnk_CB->setChecked(c.FltUnk);
    FltIp_CB->setChecked(c.FltIpAct);
    FltDescr_CB->setChecked(c.FltDescAct);
    FltIp_Edit->setText(c.FltIp);
    FltDescr_Edit->setText(c.FltDesc);
    FltIpOk_CB->setChecked(c.FltIpOk);
    FltIpWarn_CB->setChecked(c.FltIpWarn);
    FltIpErr_CB->setChecked(c.FltIpErr);
    FltIpUnk_CB->setChecked(c.FltIpUnk);
}

// Changes only the settings record; the tree keeps its present filtering until ApplyFilter runs.
// The texts are stored even when their check boxes are off, so they are still there when the box
// is ticked again.
void TPingFilter_Form::StoreFilterConfig()
{
    TFilterConfig &c = TbSettings.FilterConfig;
    c.FltAct = FltAct_CB->isChecked();
    c.FltInAct = FltInAct_CB->isChecked();
    c.FltOk = FltOk_CB->isChecked();
    c.FltWarn = FltWarn_CB->isChecked();
    c.FltErr = FltErr_CB->isChecked();
    c.FltUnk = FltUnk_CB->isChecked();
    c.FltIpAct = FltIp_CB->isChecked();
    c.FltDescAct = FltDescr_CB->isChecked();
    c.FltIp = FltIp_Edit->text();
    c.FltDesc = FltDescr_Edit->text();
    c.FltIpOk = FltIpOk_CB->isChecked();
    c.FltIpWarn = FltIpWarn_CB->isChecked();
    c.FltIpErr = FltIpErr_CB->isChecked();
    c.FltIpUnk = FltIpUnk_CB->isChecked();
}

// Works on the record rather than on the boxes, so the change is already in the settings without
// Apply, though the tree is not filtered again here. FltIp and FltDesc keep their stored texts.
void TPingFilter_Form::SetAllFilterChecks(bool Value)
{
    TFilterConfig &c = TbSettings.FilterConfig;
    c.FltAct = c.FltInAct = c.FltOk = c.FltWarn = c.FltErr = c.FltUnk = Value;
    c.FltIpAct = c.FltDescAct = Value;
    c.FltIpOk = c.FltIpWarn = c.FltIpErr = c.FltIpUnk = Value;
    ShowFilterConfig();
}

void TPingFilter_Form::Ok_BitBtnClick()
{
    StoreFilterConfig();
    // Frame is a QPointer, so a ping frame that has been destroyed reads as null and the main
    // window's frame is used instead. With neither, the settings are stored but no filter is
    // applied.
    TPing_Frame *f = Frame ? Frame.data() : (Zelmora_MainForm ? Zelmora_MainForm->Ping_Frame : nullptr);
    if (!f)
        return;
    f->ApplyFilter(true);
    // setChecked does not emit clicked, so this only shows the filter as active and does not act
    // as a user's click on the button.
    f->Filter_TB->setChecked(true);
}

// Storing comes before close, as the next show reloads the widgets from the settings. Closing only
// hides the form, because delete-on-close is not set here.
void TPingFilter_Form::Close_TBClick()
{
    StoreFilterConfig();
    close();
}

} // namespace zeltoolbox
