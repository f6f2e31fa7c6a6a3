// The text value frame (see the header).
#include "engine/ui/fr_valstr.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

TValStr_Frame::TValStr_Frame(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("ValStr_Frame"));
    auto *v = new QVBoxLayout(this);
    // The edit runs from its left (4) to 4 before the frame's right edge.
    v->setContentsMargins(4, 4, 4, 4);
    v->setSpacing(2);
    Name_Label = new QLabel(this);
    Name_Label->setObjectName(QStringLiteral("Name_Label"));
    Value_Edit = new QLineEdit(this);
    Value_Edit->setObjectName(QStringLiteral("Value_Edit"));
    v->addWidget(Name_Label);
    v->addWidget(Value_Edit);
    v->addSpacing(2);
    v->addLayout(MakeValFrameButtons(this, OK_BitBtn, Cancel_BitBtn));
    v->addStretch(1);
    connect(OK_BitBtn, &QPushButton::clicked, this, [this] { OK_BitBtnClick(); });
    connect(Cancel_BitBtn, &QPushButton::clicked, this, [this] { Cancel_BitBtnClick(); });
}

void TValStr_Frame::SetValueName(const QString &Name)
{
    Name_Label->setText(Name);
}

void TValStr_Frame::SetValue(const QString &S)
{
    // Fills the edit only; Value keeps its old text until OK, so after a Cancel the owner still
    // finds the earlier value there.
    Value_Edit->setText(S);
}

void TValStr_Frame::OK_BitBtnClick()
{
    // Any text is accepted, the empty one included, and is taken without trimming. Value is set
    // before OnOK because the owner gets only the frame and reads the result from it.
    Value = Value_Edit->text();
    if (OnOK)
        OnOK(this);
}

void TValStr_Frame::Cancel_BitBtnClick()
{
    if (OnCancel)
        OnCancel(this);
}
