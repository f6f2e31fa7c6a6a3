// The rack's action-processor value frame (see the header).
#include "rack/fr_valactproc.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QToolButton>
#include <QSpinBox>

namespace zelrack {

// Extends the shared processor frame with a sequence count and a sequence time, and turns the
// controls into a TActProcParam. The base constructor creates the common controls; this one places
// them in the base's grid, and finish() then installs the grid and wires the buttons. A click on
// OK runs the base's OK_BitBtnClick, which calls takeValue here before OnOK, so a handler finds
// Value already filled.
TTValActProc_Frame::TTValActProc_Frame(QWidget *parent)
    : TValProcBase_Frame(parent, "TValActProc_Frame", "ActPreProc_Edit", "PreProcDel_TB", "ActPreProcParam_Edit")
{
    // Pointers only: Active_CB and m_active are one widget, so what the base does to its members
    // shows under these names too.
    Active_CB = m_active;
    ActPreProc_Edit = m_name;
    ActPreProcParam_Edit = m_param;
    ResPreProc_SB = m_choose;
    PreProcDel_TB = m_remove;
    Seq_SpinEdit = new QSpinBox(this);
    Seq_SpinEdit->setObjectName(QStringLiteral("Seq_SpinEdit"));
    Seq_SpinEdit->setRange(0, 1000000);
    SeqTime_SpinEdit = new QSpinBox(this);
    SeqTime_SpinEdit->setObjectName(QStringLiteral("SeqTime_SpinEdit"));
    SeqTime_SpinEdit->setRange(0, 60);
    QGridLayout *g = m_grid;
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
    finish();
    // Without this call the time box would start at 0 instead of 10.
    Clear();
}

void TTValActProc_Frame::Clear()
{
    clearProcessor();
    Seq_SpinEdit->setValue(0);
    SeqTime_SpinEdit->setValue(10);
}

void TTValActProc_Frame::takeValue()
{
    Value.bActive = Active_CB->isChecked();
    // Taken from the base's stored file, because ActPreProc_Edit holds just a display name or
    // "none".
    Value.sDllFn = dllFn();
    Value.sParams = ActPreProcParam_Edit->text();
    Value.iSeq = Seq_SpinEdit->value();
    Value.iSeqTime = SeqTime_SpinEdit->value();
}

} // namespace zelrack
