// The bind address value frame (see the header).
#include "engine/ui/fr_valbindip.h"

#include "core/nxNetwork.h"
#include "core/ui/fr_ipaddr_mod.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

// Edits a bind switch, address and port in controls that stay separate from Value until OK. The
// constructor ends in Clear, so a new frame starts from the same defaults that an owner gets by
// calling Clear again.
TValBindIp_Frame::TValBindIp_Frame(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("ValBindIp_Frame"));
    auto *v = new QVBoxLayout(this);
    v->setContentsMargins(4, 4, 4, 4);
    v->setSpacing(2);
    Act_CB = new QCheckBox(QStringLiteral("Bind IP-Addr / Port"), this);
    Act_CB->setObjectName(QStringLiteral("Act_CB"));
    BindIpAddr_Frame = new TMod_IpAddr_Port_Frame(this);
    BindIpAddr_Frame->setObjectName(QStringLiteral("BindIpAddr_Frame"));
    auto *row = new QHBoxLayout;
    row->addWidget(Act_CB);
    row->addWidget(BindIpAddr_Frame);
    row->addStretch(1);
    v->addLayout(row);
    v->addSpacing(2);
    v->addLayout(MakeValFrameButtons(this, OK_BitBtn, Cancel_BitBtn));
    v->addStretch(1);
    connect(OK_BitBtn, &QPushButton::clicked, this, [this] { OK_BitBtnClick(); });
    connect(Cancel_BitBtn, &QPushButton::clicked, this, [this] { Cancel_BitBtnClick(); });
    Clear();
}

// Resets the controls only; Value keeps the result of the last OK.
void TValBindIp_Frame::Clear()
{
    BindIpAddr_Frame->SetIpAddr(QStringLiteral("127.0.0.1"));
    BindIpAddr_Frame->SetPort(0);
    Act_CB->setChecked(false);
}

void TValBindIp_Frame::OK_BitBtnClick()
{
    // Address and port are stored even with the box off, so a reader must check bBind first.
    Value.bBind = Act_CB->isChecked();
    Value.Port = BindIpAddr_Frame->GetPort();
    Value.IpAddr = IpToLongInt(BindIpAddr_Frame->GetIpAddr());
    if (OnOK)
        OnOK(this);
}

void TValBindIp_Frame::Cancel_BitBtnClick()
{
    if (OnCancel)
        OnCancel(this);
}
