// The rack's result-processor value frame (see the header).
#include "rack/fr_valresproc.h"

#include "engine/ui/frm_preprocset.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace zelrack {

TValResProc_Frame::TValResProc_Frame(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("ValResProc_Frame"));
    auto *v = new QVBoxLayout(this);
    v->setContentsMargins(4, 4, 4, 4);
    v->setSpacing(2);
    Active_CB = new QCheckBox(QStringLiteral("Active"), this);
    Active_CB->setObjectName(QStringLiteral("Active_CB"));
    ResPreProc_Edit = new QLineEdit(this);
    ResPreProc_Edit->setObjectName(QStringLiteral("ResPreProc_Edit"));
    ResPreProc_Edit->setReadOnly(true);
    ResPreProc_SB = new QToolButton(this);
    ResPreProc_SB->setObjectName(QStringLiteral("ResPreProc_SB"));
    ResPreProc_SB->setText(QStringLiteral("..."));
    ResPreProc_SB->setToolTip(QStringLiteral("Choose Data-Processor"));
    DelPreProc_SB = new QToolButton(this);
    DelPreProc_SB->setObjectName(QStringLiteral("DelPreProc_SB"));
    DelPreProc_SB->setText(QStringLiteral("X"));
    DelPreProc_SB->setToolTip(QStringLiteral("Remove Data-Processor"));
    ResPreProcParam_Edit = new QLineEdit(this);
    ResPreProcParam_Edit->setObjectName(QStringLiteral("ResPreProcParam_Edit"));
    auto *g = new QGridLayout;
    g->setSpacing(2);
    g->addWidget(Active_CB, 0, 0);
    g->addWidget(ResPreProc_Edit, 0, 1);
    g->addWidget(ResPreProc_SB, 0, 2);
    g->addWidget(DelPreProc_SB, 0, 3);
    g->addWidget(new QLabel(QStringLiteral("Parameter"), this), 1, 0, 1, 4);
    g->addWidget(ResPreProcParam_Edit, 2, 0, 1, 4);
    g->setColumnStretch(1, 1);
    v->addLayout(g);
    v->addSpacing(2);
    v->addLayout(MakeValFrameButtons(this, OK_BitBtn, Cancel_BitBtn));
    v->addStretch(1);
    connect(OK_BitBtn, &QPushButton::clicked, this, [this] { OK_BitBtnClick(); });
    connect(Cancel_BitBtn, &QPushButton::clicked, this, [this] { Cancel_BitBtnClick(); });
    connect(ResPreProc_SB, &QToolButton::clicked, this, [this] { ResPreProc_SBClick(); });
    connect(DelPreProc_SB, &QToolButton::clicked, this, [this] { DelPreProc_SBClick(); });
    Clear();
}

void TValResProc_Frame::Clear()
{
    Active_CB->setChecked(false);
    m_dllFn.clear();
    ResPreProc_Edit->setText(QStringLiteral("none"));
    ResPreProcParam_Edit->clear();
}

void TValResProc_Frame::ChooseProcessor(const QString &Name, const QString &DllFn)
{
    m_dllFn = DllFn;
    ResPreProc_Edit->setText(Name);
}

void TValResProc_Frame::ResPreProc_SBClick()
{
    TPreProcSet_Form *f = GetPreProcSetForm();
    if (f->exec() == QDialog::Accepted && f->SelEntry)
        ChooseProcessor(f->SelEntry->sName, f->SelEntry->sDllFn);
}

void TValResProc_Frame::DelPreProc_SBClick()
{
    m_dllFn.clear();
    ResPreProc_Edit->setText(QStringLiteral("none"));
}

void TValResProc_Frame::OK_BitBtnClick()
{
    Value.bActive = Active_CB->isChecked();
    Value.sDllFn = m_dllFn;
    Value.sParams = ResPreProcParam_Edit->text();
    if (OnOK)
        OnOK(this);
}

void TValResProc_Frame::Cancel_BitBtnClick()
{
    if (OnCancel)
        OnCancel(this);
}

} // namespace zelrack
