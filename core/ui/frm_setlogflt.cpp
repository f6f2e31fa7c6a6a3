/*
 * Lets the user edit one log filter through a text field and three check boxes. The caller points
 * Filter at a TLogFilter and runs the dialog; showing it copies the values into the widgets, and
 * OK copies them back before the dialog is accepted. Leaving without OK does not touch the filter,
 * so the caller can keep or drop its object by the dialog's result.
 */
#include "core/ui/frm_setlogflt.h"

#include "core/ui/dlgbuttons.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

TLogFilterSet_Form::TLogFilterSet_Form(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("LogFilterSet_Form"));
    setWindowTitle(QStringLiteral("Log-Filter Setup"));
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    auto *main = new QVBoxLayout(this);
    auto *grid = new QGridLayout;
    grid->addWidget(new QLabel(QStringLiteral("Filter"), this), 0, 0);
    Filter_Edit = new QLineEdit(this);
    Filter_Edit->setObjectName(QStringLiteral("Filter_Edit"));
    Filter_Edit->setMinimumWidth(260);
    grid->addWidget(Filter_Edit, 0, 1, 1, 3);
    Act_CB = new QCheckBox(QStringLiteral("Active"), this);
    Act_CB->setObjectName(QStringLiteral("Act_CB"));
    Case_CB = new QCheckBox(QStringLiteral("case sensitive"), this);
    Case_CB->setObjectName(QStringLiteral("Case_CB"));
    Not_CB = new QCheckBox(QStringLiteral("NOT"), this);
    Not_CB->setObjectName(QStringLiteral("Not_CB"));
    grid->addWidget(Act_CB, 1, 1);
    grid->addWidget(Case_CB, 1, 2);
    grid->addWidget(Not_CB, 1, 3);
    main->addLayout(grid);
    auto *buttons = new QHBoxLayout;
    AddOkCancelButtons(this, this, buttons, {QStringLiteral("&Ok"), "Ok_BitBtn", true}, Ok_BitBtn, Cancel_BitBtn);
    main->addLayout(buttons);
    // Fixed dialog border.
    main->setSizeConstraint(QLayout::SetFixedSize);

    connect(Ok_BitBtn, &QPushButton::clicked, this, [this] { Ok_BitBtnClick(); });
}

void TLogFilterSet_Form::SetInstanceNo(qint32 n)
{
    InstanceNo = n;
    setWindowTitle(QLatin1Char('[') + QString::number(n) + QStringLiteral("] ") + windowTitle());
}

void TLogFilterSet_Form::showEvent(QShowEvent *e)
{
    // Filter must be set before the dialog is shown; with null the widgets keep what they held
    // before.
    if (Filter) {
        Filter_Edit->setText(Filter->sFilter);
        Act_CB->setChecked(Filter->bActive);
        Case_CB->setChecked(Filter->bCase);
        Not_CB->setChecked(Filter->bNot);
    }
    QDialog::showEvent(e);
    Filter_Edit->setFocus();
}

void TLogFilterSet_Form::Ok_BitBtnClick()
{
    // Only a text of length zero is refused: a single space counts as text and is stored
    // untrimmed.
    if (Filter_Edit->text().isEmpty())
        return;
    if (Filter) {
        // Written before accept(), as the caller uses the filter once exec() returns.
        Filter->sFilter = Filter_Edit->text();
        Filter->bActive = Act_CB->isChecked();
        Filter->bCase = Case_CB->isChecked();
        Filter->bNot = Not_CB->isChecked();
    }
    accept();
}
