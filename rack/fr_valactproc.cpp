// The rack's action-processor value frame (see the header).
#include "rack/fr_valactproc.h"

#include "engine/ui/frm_preprocset.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QToolButton>
#include <QVBoxLayout>

namespace zelrack {

TTValActProc_Frame::TTValActProc_Frame(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("TValActProc_Frame"));
    auto *v = new QVBoxLayout(this);
    v->setContentsMargins(4, 4, 4, 4);
    v->setSpacing(2);
    Active_CB = new QCheckBox(QStringLiteral("Active"), this);
    Active_CB->setObjectName(QStringLiteral("Active_CB"));
    ActPreProc_Edit = new QLineEdit(this);
    ActPreProc_Edit->setObjectName(QStringLiteral("ActPreProc_Edit"));
    ActPreProc_Edit->setReadOnly(true);
    ResPreProc_SB = new QToolButton(this);
    ResPreProc_SB->setObjectName(QStringLiteral("ResPreProc_SB"));
    ResPreProc_SB->setText(QStringLiteral("..."));
    ResPreProc_SB->setToolTip(QStringLiteral("Choose Data-Processor"));
    PreProcDel_TB = new QToolButton(this);
    PreProcDel_TB->setObjectName(QStringLiteral("PreProcDel_TB"));
    PreProcDel_TB->setText(QStringLiteral("X"));
    PreProcDel_TB->setToolTip(QStringLiteral("Remove Data-Processor"));
    ActPreProcParam_Edit = new QLineEdit(this);
    ActPreProcParam_Edit->setObjectName(QStringLiteral("ActPreProcParam_Edit"));
    Seq_SpinEdit = new QSpinBox(this);
    Seq_SpinEdit->setObjectName(QStringLiteral("Seq_SpinEdit"));
    Seq_SpinEdit->setRange(0, 1000000);
    SeqTime_SpinEdit = new QSpinBox(this);
    SeqTime_SpinEdit->setObjectName(QStringLiteral("SeqTime_SpinEdit"));
    SeqTime_SpinEdit->setRange(0, 60);
    auto *g = new QGridLayout;
    g->setSpacing(2);
    g->addWidget(Active_CB, 0, 0);
    g->addWidget(ActPreProc_Edit, 0, 1, 1, 3);
    g->addWidget(ResPreProc_SB, 0, 4);
    g->addWidget(PreProcDel_TB, 0, 5);
    g->addWidget(new QLabel(QStringLiteral("Parameter"), this), 1, 0);
    g->addWidget(new QLabel(QStringLiteral("Sequence"), this), 1, 2);
    g->addWidget(new QLabel(QStringLiteral("Sequence-Time"), this), 1, 3, 1, 3);
    g->addWidget(ActPreProcParam_Edit, 2, 0, 1, 2);
    g->addWidget(Seq_SpinEdit, 2, 2);
    auto *t = new QHBoxLayout;
    t->setSpacing(2);
    t->addWidget(SeqTime_SpinEdit);
    t->addWidget(new QLabel(QStringLiteral("min"), this));
    g->addLayout(t, 2, 3, 1, 3);
    g->setColumnStretch(1, 1);
    v->addLayout(g);
    v->addSpacing(2);
    v->addLayout(MakeValFrameButtons(this, OK_BitBtn, Cancel_BitBtn));
    v->addStretch(1);
    connect(OK_BitBtn, &QPushButton::clicked, this, [this] { OK_BitBtnClick(); });
    connect(Cancel_BitBtn, &QPushButton::clicked, this, [this] { Cancel_BitBtnClick(); });
    connect(ResPreProc_SB, &QToolButton::clicked, this, [this] { ResPreProc_SBClick(); });
    connect(PreProcDel_TB, &QToolButton::clicked, this, [this] { PreProcDel_TBClick(); });
    Clear();
}

void TTValActProc_Frame::Clear()
{
    Active_CB->setChecked(false);
    m_dllFn.clear();
    ActPreProc_Edit->setText(QStringLiteral("none"));
    ActPreProcParam_Edit->clear();
    Seq_SpinEdit->setValue(0);
    SeqTime_SpinEdit->setValue(10);
}

void TTValActProc_Frame::ChooseProcessor(const QString &Name, const QString &DllFn)
{
    m_dllFn = DllFn;
    ActPreProc_Edit->setText(Name);
}

void TTValActProc_Frame::ResPreProc_SBClick()
{
    TPreProcSet_Form *f = GetPreProcSetForm();
    if (f->exec() == QDialog::Accepted && f->SelEntry)
        ChooseProcessor(f->SelEntry->sName, f->SelEntry->sDllFn);
}

void TTValActProc_Frame::PreProcDel_TBClick()
{
    m_dllFn.clear();
    ActPreProc_Edit->setText(QStringLiteral("none"));
}

void TTValActProc_Frame::OK_BitBtnClick()
{
    Value.bActive = Active_CB->isChecked();
    Value.sDllFn = m_dllFn;
    Value.sParams = ActPreProcParam_Edit->text();
    Value.iSeq = Seq_SpinEdit->value();
    Value.iSeqTime = SeqTime_SpinEdit->value();
    if (OnOK)
        OnOK(this);
}

void TTValActProc_Frame::Cancel_BitBtnClick()
{
    if (OnCancel)
        OnCancel(this);
}

} // namespace zelrack
