/*
 * Lets the user switch the automatic update check on or off, or start a check by hand. Showing the
 * dialog copies AutoUpdate into the check box, and only the Ok handler here copies it back.
 * Starting a check closes the dialog as rejected, so a changed tick is dropped.
 */
#include "msglib/frm_settings.h"

#include "core/cl_appdownloader.h"
#include "core/gen_datadefs.h"
#include "core/sharedrout.h"
#include "core/ui/dlgbuttons.h"
#include "core/ui/monitors.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace msglib {

TSettings_Form::TSettings_Form(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("Settings_Form"));
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    setWindowTitle(QStringLiteral("Settings"));
    auto *main = new QVBoxLayout(this);
    Update_GB = new QGroupBox(QStringLiteral("Version-Update"), this);
    Update_GB->setObjectName(QStringLiteral("Update_GB"));
    auto *grp = new QHBoxLayout(Update_GB);
    AutoUpdate_CB = new QCheckBox(QStringLiteral("auto-check for update"), Update_GB);
    AutoUpdate_CB->setObjectName(QStringLiteral("AutoUpdate_CB"));
    CheckUpdat_TB = new QToolButton(Update_GB);
    CheckUpdat_TB->setObjectName(QStringLiteral("CheckUpdat_TB"));
    CheckUpdat_TB->setText(QStringLiteral("Check for Update"));
    CheckUpdat_TB->setToolTip(QStringLiteral("Check for Update"));
    grp->addWidget(AutoUpdate_CB);
    grp->addStretch(1);
    grp->addWidget(CheckUpdat_TB);
    main->addWidget(Update_GB);
    main->addStretch(1);
    auto *bottom = new QHBoxLayout;
    AddOkCancelButtons(this, this, bottom, {QStringLiteral("&Ok"), "Ok_BitBtn", false}, Ok_BitBtn, Cancel_BitBtn);
    main->addLayout(bottom);
    resize(360, 140);

    // Has to follow AddOkCancelButtons, the one call in this constructor that can set Ok_BitBtn.
    connect(Ok_BitBtn, &QPushButton::clicked, this, [this] { Ok_BitBtnClick(); });
    connect(CheckUpdat_TB, &QToolButton::clicked, this, [this] { CheckUpdat_TBClick(); });
}

void TSettings_Form::showEvent(QShowEvent *e)
{
    AutoUpdate_CB->setChecked(AutoUpdate);
    // AppDownloader may be null, which counts as no updater. The disabled check box keeps its
    // tick, so Ok then writes the same value back.
    const bool updater = AppDownloader && AppDownloader->UpdaterExists();
    AutoUpdate_CB->setEnabled(updater);
    CheckUpdat_TB->setEnabled(updater);
    QDialog::showEvent(e);
}

void TSettings_Form::Ok_BitBtnClick()
{
    // Stored before accept(), so code reacting to the accepted dialog already finds the new value.
    AutoUpdate = AutoUpdate_CB->isChecked();
    accept();
}

void TSettings_Form::CheckUpdat_TBClick()
{
    // The dialog's top left corner picks the monitor.
    StartUpdateCheck(true, GetMonitorIdxAt(x(), y()));
    reject();
}

} // namespace msglib
