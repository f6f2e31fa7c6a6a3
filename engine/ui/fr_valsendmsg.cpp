// The send-message value frame (see the header).
#include "engine/ui/fr_valsendmsg.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

TValSendMsg_Frame::TValSendMsg_Frame(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("ValSendMsg_Frame"));
    auto *v = new QVBoxLayout(this);
    v->setContentsMargins(4, 4, 4, 4);
    v->setSpacing(2);
    auto *row = new QHBoxLayout;
    SendAyt_CB = new QCheckBox(QStringLiteral("Send"), this);
    SendAyt_CB->setObjectName(QStringLiteral("SendAyt_CB"));
    BinAyt_RB = new QRadioButton(QStringLiteral("Bin"), this);
    BinAyt_RB->setObjectName(QStringLiteral("BinAyt_RB"));
    AsciiAyt_RB = new QRadioButton(QStringLiteral("ASCII"), this);
    AsciiAyt_RB->setObjectName(QStringLiteral("AsciiAyt_RB"));
    SendAyt_Edit = new QLineEdit(this);
    SendAyt_Edit->setObjectName(QStringLiteral("SendAyt_Edit"));
    row->addWidget(SendAyt_CB);
    row->addWidget(BinAyt_RB);
    row->addWidget(AsciiAyt_RB);
    // The stretch factor gives the edit the width that the check box and radio buttons leave.
    row->addWidget(SendAyt_Edit, 1);
    v->addLayout(row);
    v->addSpacing(2);
    v->addLayout(MakeValFrameButtons(this, OK_BitBtn, Cancel_BitBtn));
    v->addStretch(1);
    connect(OK_BitBtn, &QPushButton::clicked, this, [this] { OK_BitBtnClick(); });
    connect(Cancel_BitBtn, &QPushButton::clicked, this, [this] { Cancel_BitBtnClick(); });
    // Runs last, when the controls exist, and gives the radio pair a choice; Qt leaves both off at
    // creation.
    Clear();
}

void TValSendMsg_Frame::Clear()
{
    SendAyt_CB->setChecked(false);
    // Checking BinAyt_RB also unchecks AsciiAyt_RB, as both share a parent. Value is not reset
    // here and OnOK is not called.
    BinAyt_RB->setChecked(true);
    SendAyt_Edit->clear();
}

void TValSendMsg_Frame::OK_BitBtnClick()
{
    // Value is complete before OnOK runs, so the owner can read it from the sender. The text goes
    // over as typed, whatever the radio choice; bBin false means ASCII.
    Value.bSend = SendAyt_CB->isChecked();
    Value.bBin = BinAyt_RB->isChecked();
    Value.sMsg = SendAyt_Edit->text();
    if (OnOK)
        OnOK(this);
}

void TValSendMsg_Frame::Cancel_BitBtnClick()
{
    if (OnCancel)
        OnCancel(this);
}
