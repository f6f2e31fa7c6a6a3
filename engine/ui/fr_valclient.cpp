// The client/server role value frame (see the header).
#include "engine/ui/fr_valclient.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

TValClient_Frame::TValClient_Frame(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("ValClient_Frame"));
    auto *v = new QVBoxLayout(this);
    v->setContentsMargins(4, 4, 4, 4);
    v->setSpacing(2);
    auto *row = new QHBoxLayout;
    Client_RB = new QRadioButton(QStringLiteral("Client"), this);
    Client_RB->setObjectName(QStringLiteral("Client_RB"));
    // Client_RB starts checked to agree with Value, which starts true. The two buttons share a
    // parent, so Qt keeps them exclusive.
    Client_RB->setChecked(true);
    Server_RB = new QRadioButton(QStringLiteral("Server"), this);
    Server_RB->setObjectName(QStringLiteral("Server_RB"));
    row->addWidget(Client_RB);
    row->addWidget(Server_RB);
    row->addStretch(1);
    v->addLayout(row);
    v->addSpacing(2);
    v->addLayout(MakeValFrameButtons(this, OK_BitBtn, Cancel_BitBtn));
    v->addStretch(1);
    connect(OK_BitBtn, &QPushButton::clicked, this, [this] { OK_BitBtnClick(); });
    connect(Cancel_BitBtn, &QPushButton::clicked, this, [this] { Cancel_BitBtnClick(); });
    // The user's change of the role is an OK; loading is not.
    connect(Server_RB, &QRadioButton::toggled, this, [this] {
        // One Server_RB toggle stands for a change in either direction, as checking Client_RB
        // unchecks it; Client_RB already has its new state here.
        if (!m_loading)
            OK_BitBtnClick();
    });
}

void TValClient_Frame::SetValue(bool B)
{
    // setChecked emits toggled before it returns, so the flag must be up around the call;
    // otherwise loading a role would run OK. Value itself stays as it was until an OK.
    m_loading = true;
    (B ? Client_RB : Server_RB)->setChecked(true);
    m_loading = false;
}

void TValClient_Frame::OK_BitBtnClick()
{
    Value = Client_RB->isChecked();
    if (OnOK)
        OnOK(this);
}

void TValClient_Frame::Cancel_BitBtnClick()
{
    if (OnCancel)
        OnCancel(this);
}
