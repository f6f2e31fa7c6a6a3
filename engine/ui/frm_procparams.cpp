/*
 * Edits the two parameter texts of a processor in a tabbed dialog and leaves storing them to the
 * caller. The texts go in through SetProcessParams and SetInitParams and come back through the
 * matching getters; since the form is shared, both have to be set before each showing or the last
 * user's text remains. OK accepts without checking anything.
 */
#include "engine/ui/frm_procparams.h"

#include "core/datadefs.h"
#include "core/ui/dlgbuttons.h"
#include "core/ui/formgeometry.h"
#include "core/ui/frm_shared.h"

#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>

TProcParams_Form *ProcParams_Form = nullptr;

TProcParams_Form *GetProcParamsForm()
{
    if (!ProcParams_Form)
        ProcParams_Form = new TProcParams_Form(nullptr);
    return ProcParams_Form;
}

namespace {

// Builds one tab page, a Clear button above a memo, and returns it. The two widgets come back
// through memo and clear so that the form can keep them in its fields; the page owns both.
// Connecting the button is left to the constructor.
QWidget *memoPage(QWidget *parent, const char *memoName, const char *clearName, QPlainTextEdit **memo,
                  QToolButton **clear)
{
    auto *page = new QWidget(parent);
    auto *l = new QVBoxLayout(page);
    l->setContentsMargins(2, 2, 2, 2);
    auto *bar = new QHBoxLayout;
    *clear = NewToolButton(page, clearName, QStringLiteral("Clear"), QStringLiteral("clear Message"));
    bar->addWidget(*clear);
    bar->addStretch(1);
    l->addLayout(bar);
    *memo = new QPlainTextEdit(page);
    (*memo)->setObjectName(QLatin1String(memoName));
    l->addWidget(*memo, 1);
    return page;
}

} // namespace

TProcParams_Form::TProcParams_Form(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("ProcParams_Form"));
    setWindowTitle(QStringLiteral("Data-Processor Parameters"));
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    resize(420, 300);
    auto *main = new QVBoxLayout(this);
    Param_PageControl = new QTabWidget(this);
    Param_PageControl->setObjectName(QStringLiteral("Param_PageControl"));
    QFont bold = Param_PageControl->tabBar()->font();
    bold.setBold(true);
    Param_PageControl->tabBar()->setFont(bold);
    Param_PageControl->setStyleSheet(QStringLiteral("QTabBar::tab { min-width: 100px; }"));
    Param_PageControl->addTab(memoPage(Param_PageControl, "Param_Memo", "Clear_TB", &Param_Memo, &Clear_TB),
                              QStringLiteral("Processing"));
    Param_PageControl->addTab(memoPage(Param_PageControl, "InitParam_Memo", "Clear_TB1", &InitParam_Memo, &Clear_TB1),
                              QStringLiteral("Init"));
    // Index 1 is the "Init" page added second. Its memo keeps working while the tab is hidden, so
    // SetInitParams and GetInitParams still carry the text through.
    Param_PageControl->setTabVisible(1, false);
    main->addWidget(Param_PageControl, 1);

    Bottom_Panel = NewOkCancelPanel(this, "Bottom_Panel", QMargins(0, 0, 8, 0), 4,
                                    {QStringLiteral("OK"), "OK_BitBtn", false}, OK_BitBtn, Cancel_BitBtn);
    main->addWidget(Bottom_Panel);

    // QPlainTextEdit::clear also drops the undo history, so a cleared text cannot be brought back
    // with undo.
    connect(Clear_TB, &QToolButton::clicked, Param_Memo, &QPlainTextEdit::clear);
    connect(Clear_TB1, &QToolButton::clicked, InitParam_Memo, &QPlainTextEdit::clear);
    connect(OK_BitBtn, &QPushButton::clicked, this, &QDialog::accept);
}

void TProcParams_Form::SetProcessParams(const QString &Text)
{
    Param_Memo->setPlainText(Text);
}

QString TProcParams_Form::GetProcessParams() const
{
    return Param_Memo->toPlainText();
}

void TProcParams_Form::SetInitParams(const QString &Text)
{
    InitParam_Memo->setPlainText(Text);
}

QString TProcParams_Form::GetInitParams() const
{
    return InitParam_Memo->toPlainText();
}

void TProcParams_Form::showEvent(QShowEvent *e)
{
    Param_PageControl->setCurrentIndex(0);
    // Centres the dialog on its parent; without a parent the position is left alone. With a
    // top-level parent at (100, 100) sized 800 x 600, the centre is (499, 399); a 420 x 300 dialog
    // has its own centre at (209, 149), so it moves to (290, 250).
    if (parentWidget())
        move(parentWidget()->geometry().center() - rect().center());
    QDialog::showEvent(e);
}

void TProcParams_Form::done(int r)
{
    // Saved before QDialog::done hides the dialog, since the test would fail afterwards. It runs
    // for OK and Cancel alike. The name ends in the instance number, which keeps the geometry of
    // different instances apart, and the top edge is passed before the left one.
    if (isVisible())
        SaveFormGeometry(QStringLiteral("mirvola_procparam_") + QString::number(GetInstanceNo()), y(), x(), width(),
                         height());
    QDialog::done(r);
}
