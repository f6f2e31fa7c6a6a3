/*
 * Wraps the processor list frame in a dialog and hands the list and the selection in and out.
 * Before showing, the caller sets ProcList and SelEntry; showEvent passes them to the frame, and
 * OK saves the list and takes the selection back. The frame's buttons are switched for this use in
 * showEvent and switched back in done.
 */
#include "engine/ui/frm_preprocset.h"

#include "core/datadefs.h"
#include "core/ui/dlgbuttons.h"
#include "engine/ui/fr_preprocset.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

TPreProcSet_Form *PreProcSet_Form = nullptr;

TPreProcSet_Form *GetPreProcSetForm(TClSvrSettings &S)
{
    // The settings are compared by address, not by content. The destructor clears PreProcSet_Form,
    // which is what makes the next test create a new dialog.
    if (PreProcSet_Form && &PreProcSet_Form->ListFrame->Settings != &S)
        delete PreProcSet_Form;
    if (!PreProcSet_Form)
        PreProcSet_Form = new TPreProcSet_Form(nullptr, S);
    return PreProcSet_Form;
}

TPreProcSet_Form *GetPreProcSetForm()
{
    // An existing dialog is returned whatever settings it was made on; ClSvrSettings is used only
    // when there is none.
    return PreProcSet_Form ? PreProcSet_Form : GetPreProcSetForm(ClSvrSettings);
}

TPreProcSet_Form::TPreProcSet_Form(QWidget *parent, TClSvrSettings &Values) : QDialog(parent)
{
    setObjectName(QStringLiteral("PreProcSet_Form"));
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    QString caption = QStringLiteral("Data-Processor Setup");
    if (GetInstanceNo() >= 0)
        caption = QLatin1Char('[') + QString::number(GetInstanceNo()) + QStringLiteral("] ") + caption;
    setWindowTitle(caption);
    resize(640, 400);
    auto *main = new QVBoxLayout(this);
    main->setContentsMargins(2, 2, 2, 2);
    ListFrame = new TPreProcSet_Frame(this, Values);
    ListFrame->setVisible(false);
    ListFrame->InitFrame();
    main->addWidget(ListFrame, 1);
    Bottom_Panel = NewOkCancelPanel(this, "Bottom_Panel", QMargins(0, 2, 4, 2), 4,
                                    {QStringLiteral("OK"), "OK_BitBtn", false}, OK_BitBtn, Cancel_BitBtn);
    main->addWidget(Bottom_Panel);
    connect(OK_BitBtn, &QPushButton::clicked, this, [this] { OK_BitBtnClick(); });
}

TPreProcSet_Form::~TPreProcSet_Form()
{
    if (PreProcSet_Form == this)
        PreProcSet_Form = nullptr;
}

void TPreProcSet_Form::showEvent(QShowEvent *e)
{
    ListFrame->setVisible(true);
    // The selection and the list must be in the frame before ShowFrame is called.
    ListFrame->SelEntry = SelEntry;
    ListFrame->ProcList = ProcList;
    ListFrame->Edit_TB->setEnabled(false);
    ListFrame->Del_TB->setEnabled(false);
    ListFrame->ShowFrame();
    QDialog::showEvent(e);
}

void TPreProcSet_Form::OK_BitBtnClick()
{
    // The selection is read after SaveList, so it is the one that stands once the list is saved.
    ListFrame->SaveList();
    SelEntry = ListFrame->SelEntry;
    accept();
}

void TPreProcSet_Form::done(int r)
{
    // Must run before QDialog::done, which hides the dialog and would make this test false.
    if (isVisible()) {
        ListFrame->setVisible(false);
        ListFrame->Edit_TB->setEnabled(true);
        ListFrame->Del_TB->setEnabled(true);
        ListFrame->Param_TB->setEnabled(true);
    }
    QDialog::done(r);
}
