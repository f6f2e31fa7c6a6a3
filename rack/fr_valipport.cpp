// The rack's address/port value frame (see the header).
#include "rack/fr_valipport.h"

#include "core/nxNetwork.h"
#include "core/ui/fr_ipaddr_mod.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace zelrack {

// Edits an address, a port and an optional increment, and packs them into a TIpPortParams. The
// constructor builds the controls, wires the buttons to the methods below and sets the start state
// through Clear. OK fills Value before it calls OnOK; Cancel leaves Value alone and calls
// OnCancel.
TValIpPort_Frame::TValIpPort_Frame(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("ValIpPort_Frame"));
    auto *v = new QVBoxLayout(this);
    v->setContentsMargins(4, 4, 4, 4);
    v->setSpacing(2);
    IpAddr_Frame = new TMod_IpAddr_Port_Frame(this);
    IpAddr_Frame->setObjectName(QStringLiteral("IpAddr_Frame"));
    Inc_CB = new QCheckBox(QStringLiteral("Increment"), this);
    Inc_CB->setObjectName(QStringLiteral("Inc_CB"));
    IncIp_RB = new QRadioButton(QStringLiteral("IP-Addr"), this);
    IncIp_RB->setObjectName(QStringLiteral("IncIp_RB"));
    // Both radio buttons have this frame as parent, so Qt keeps them exclusive: checking one
    // unchecks the other.
    IncPort_RB = new QRadioButton(QStringLiteral("Port"), this);
    IncPort_RB->setObjectName(QStringLiteral("IncPort_RB"));
    auto *row = new QHBoxLayout;
    row->setSpacing(6);
    row->addWidget(IpAddr_Frame);
    row->addSpacing(8);
    row->addWidget(Inc_CB);
    row->addWidget(IncIp_RB);
    row->addWidget(IncPort_RB);
    row->addStretch(1);
    v->addLayout(row);
    v->addSpacing(2);
    // OK_BitBtn and Cancel_BitBtn are null until this call, so the connects have to follow it.
    v->addLayout(MakeValFrameButtons(this, OK_BitBtn, Cancel_BitBtn));
    v->addStretch(1);
    connect(OK_BitBtn, &QPushButton::clicked, this, [this] { OK_BitBtnClick(); });
    connect(Cancel_BitBtn, &QPushButton::clicked, this, [this] { Cancel_BitBtnClick(); });
    // clicked is sent for user clicks and not for setChecked, so Clear does not run Inc_CBClick.
    connect(Inc_CB, &QCheckBox::clicked, this, [this] { Inc_CBClick(); });
    Clear();
}

void TValIpPort_Frame::Clear()
{
    IpAddr_Frame->SetIpEnabled(true);
    Inc_CB->setChecked(false);
    IncPort_RB->setChecked(true);
    IpAddr_Frame->SetIpAddr(QStringLiteral("127.0.0.1"));
    IpAddr_Frame->SetPort(0);
    IncIp_RB->setEnabled(true);
    IncPort_RB->setEnabled(true);
}

void TValIpPort_Frame::Inc_CBClick()
{
    IncIp_RB->setEnabled(true);
    IncPort_RB->setEnabled(true);
}

void TValIpPort_Frame::OK_BitBtnClick()
{
    // The radio choice is stored even with the increment off: straight after Clear, OK gives bInc
    // false, bIncIp false and bIncPort true.
    Value.bInc = Inc_CB->isChecked();
    Value.bIncIp = IncIp_RB->isChecked();
    Value.bIncPort = IncPort_RB->isChecked();
    Value.Port = IpAddr_Frame->GetPort();
    Value.IpAddr = IpToLongInt(IpAddr_Frame->GetIpAddr());
    if (OnOK)
        OnOK(this);
}

void TValIpPort_Frame::Cancel_BitBtnClick()
{
    if (OnCancel)
        OnCancel(this);
}

} // namespace zelrack
