#include "engine/ui/frm_preprocset.h"

#include "core/datadefs.h"
#include "engine/ui/fr_preprocset.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

TPreProcSet_Form *PreProcSet_Form = nullptr;

TPreProcSet_Form *GetPreProcSetForm()
{
    if (!PreProcSet_Form)
        PreProcSet_Form = new TPreProcSet_Form(nullptr);
    return PreProcSet_Form;
}

TPreProcSet_Form::TPreProcSet_Form(QWidget *parent) : QDialog(parent)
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
    ListFrame = new TPreProcSet_Frame(this);
    ListFrame->setVisible(false);
    ListFrame->InitFrame();
    main->addWidget(ListFrame, 1);
    Bottom_Panel = new QWidget(this);
    Bottom_Panel->setObjectName(QStringLiteral("Bottom_Panel"));
    auto *bottom = new QHBoxLayout(Bottom_Panel);
    bottom->setContentsMargins(0, 2, 4, 2);
    bottom->setSpacing(4);
    bottom->addStretch(1);
    OK_BitBtn = new QPushButton(QStringLiteral("OK"), Bottom_Panel);
    OK_BitBtn->setObjectName(QStringLiteral("OK_BitBtn"));
    Cancel_BitBtn = new QPushButton(QStringLiteral("Cancel"), Bottom_Panel);
    Cancel_BitBtn->setObjectName(QStringLiteral("Cancel_BitBtn"));
    bottom->addWidget(OK_BitBtn);
    bottom->addWidget(Cancel_BitBtn);
    main->addWidget(Bottom_Panel);
    connect(OK_BitBtn, &QPushButton::clicked, this, [this] { OK_BitBtnClick(); });
    connect(Cancel_BitBtn, &QPushButton::clicked, this, &QDialog::reject);
}

TPreProcSet_Form::~TPreProcSet_Form()
{
    if (PreProcSet_Form == this)
        PreProcSet_Form = nullptr;
}

void TPreProcSet_Form::showEvent(QShowEvent *e)
{
    ListFrame->setVisible(true);
    ListFrame->SelEntry = SelEntry;
    ListFrame->ProcList = ProcList;
    ListFrame->Edit_TB->setEnabled(false);
    ListFrame->Del_TB->setEnabled(false);
    ListFrame->ShowFrame();
    QDialog::showEvent(e);
}

void TPreProcSet_Form::OK_BitBtnClick()
{
    ListFrame->SaveList();
    SelEntry = ListFrame->SelEntry;
    accept();
}

void TPreProcSet_Form::done(int r)
{
    if (isVisible()) {
        ListFrame->setVisible(false);
        ListFrame->Edit_TB->setEnabled(true);
        ListFrame->Del_TB->setEnabled(true);
        ListFrame->Param_TB->setEnabled(true);
    }
    QDialog::done(r);
}
