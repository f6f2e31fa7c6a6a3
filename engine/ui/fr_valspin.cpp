// The spin value frame (see the header).
#include "engine/ui/fr_valspin.h"

#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

TValSpin_Frame::TValSpin_Frame(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("ValSpin_Frame"));
    auto *v = new QVBoxLayout(this);
    v->setContentsMargins(4, 4, 4, 4);
    v->setSpacing(2);
    Name_Label = new QLabel(this);
    Name_Label->setObjectName(QStringLiteral("Name_Label"));
    Value_SpinEdit = new QSpinBox(this);
    Value_SpinEdit->setObjectName(QStringLiteral("Value_SpinEdit"));
    // QSpinBox starts with 0 to 99; the full 32-bit range keeps values from being clipped until
    // the owner sets limits.
    Value_SpinEdit->setRange(INT32_MIN, INT32_MAX);
    Value_SpinEdit->setFixedWidth(160);
    v->addWidget(Name_Label);
    v->addWidget(Value_SpinEdit);
    v->addSpacing(2);
    v->addLayout(MakeValFrameButtons(this, OK_BitBtn, Cancel_BitBtn));
    v->addStretch(1);
    connect(OK_BitBtn, &QPushButton::clicked, this, [this] { OK_BitBtnClick(); });
    connect(Cancel_BitBtn, &QPushButton::clicked, this, [this] { Cancel_BitBtnClick(); });
}

void TValSpin_Frame::SetValueName(const QString &Name)
{
    Name_Label->setText(Name);
}

void TValSpin_Frame::SetValue(qint32 I)
{
    // The spin box clamps to its limits, so set those first: with a maximum of 10, SetValue(50)
    // shows 10, and raising the maximum later does not bring 50 back.
    Value_SpinEdit->setValue(I);
}

void TValSpin_Frame::SetMinValue(qint32 I)
{
    // A minimum above the maximum raises the maximum too, and a shown value below it moves up to
    // it.
    Value_SpinEdit->setMinimum(I);
}

void TValSpin_Frame::SetMaxValue(qint32 I)
{
    // Likewise a maximum below the minimum pulls the minimum down with it.
    Value_SpinEdit->setMaximum(I);
}

void TValSpin_Frame::SetIncrement(qint32 I)
{
    Value_SpinEdit->setSingleStep(I);
}

void TValSpin_Frame::OK_BitBtnClick()
{
    Value = Value_SpinEdit->value();
    if (OnOK)
        OnOK(this);
}

void TValSpin_Frame::Cancel_BitBtnClick()
{
    if (OnCancel)
        OnCancel(this);
}
