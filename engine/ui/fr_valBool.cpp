// The Boolean value frame (see the header).
#include "engine/ui/fr_valBool.h"

#include <QCheckBox>
#include <QPushButton>
#include <QVBoxLayout>

// Shows one check box with OK and Cancel and hands the result to the owner through callbacks.
// SetValue moves only the check mark; Value keeps its old content until OK copies the mark into
// it.
TValBool_Frame::TValBool_Frame(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("ValBool_Frame"));
    auto *v = new QVBoxLayout(this);
    v->setContentsMargins(4, 4, 4, 4);
    v->setSpacing(4);
    Value_CB = new QCheckBox(this);
    Value_CB->setObjectName(QStringLiteral("Value_CB"));
    v->addWidget(Value_CB);
    // Must run before the connects below, which need both button pointers set; they start as
    // nullptr.
    v->addLayout(MakeValFrameButtons(this, OK_BitBtn, Cancel_BitBtn));
    v->addStretch(1);
    connect(OK_BitBtn, &QPushButton::clicked, this, [this] { OK_BitBtnClick(); });
    connect(Cancel_BitBtn, &QPushButton::clicked, this, [this] { Cancel_BitBtnClick(); });
}

void TValBool_Frame::SetValueName(const QString &Name)
{
    Value_CB->setText(Name);
}

void TValBool_Frame::SetValue(bool B)
{
    Value_CB->setChecked(B);
}

void TValBool_Frame::OK_BitBtnClick()
{
    // Stored before OnOK runs, so the callback can read the new Value from the frame it is given.
    Value = Value_CB->isChecked();
    if (OnOK)
        OnOK(this);
}

void TValBool_Frame::Cancel_BitBtnClick()
{
    if (OnCancel)
        OnCancel(this);
}
