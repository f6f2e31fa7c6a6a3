// The rack's keep-alive value frame (see the header).
#include "rack/fr_valkeepalive.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace zelrack {

TAytMsgChooser &AytMsgChooser()
{
    static TAytMsgChooser chooser;
    return chooser;
}

TAytMsgFinder &AytMsgFinder()
{
    static TAytMsgFinder finder;
    return finder;
}

TValKA_Frame::TValKA_Frame(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("ValKA_Frame"));
    auto *v = new QVBoxLayout(this);
    v->setContentsMargins(4, 4, 4, 4);
    v->setSpacing(2);
    Act_CB = new QCheckBox(QStringLiteral("Active"), this);
    Act_CB->setObjectName(QStringLiteral("Act_CB"));
    AytMsg_Label = new QLabel(this);
    AytMsg_Label->setObjectName(QStringLiteral("AytMsg_Label"));
    AytMsg_Label->setFrameShape(QFrame::Panel);
    AytMsg_Label->setFrameShadow(QFrame::Sunken);
    AytMsg_Label->setMinimumWidth(200);
    AytMsg_Label->setFixedHeight(22);
    AytMsg_TB = new QToolButton(this);
    AytMsg_TB->setObjectName(QStringLiteral("AytMsg_TB"));
    AytMsg_TB->setText(QStringLiteral("..."));
    AytMsg_TB->setToolTip(QStringLiteral("Get Keep-Alive-Message"));
    DelRespMsg_TB1 = new QToolButton(this);
    DelRespMsg_TB1->setObjectName(QStringLiteral("DelRespMsg_TB1"));
    DelRespMsg_TB1->setText(QStringLiteral("X"));
    DelRespMsg_TB1->setToolTip(QStringLiteral("Delete Keep-Alive-Message"));
    auto *g = new QGridLayout;
    g->setSpacing(2);
    g->addWidget(Act_CB, 0, 0, 1, 3);
    g->addWidget(new QLabel(QStringLiteral("Msg-Name"), this), 1, 0, 1, 3);
    g->addWidget(AytMsg_Label, 2, 0);
    g->addWidget(AytMsg_TB, 2, 1);
    g->addWidget(DelRespMsg_TB1, 2, 2);
    g->setColumnStretch(3, 1);
    v->addLayout(g);
    v->addSpacing(2);
    v->addLayout(MakeValFrameButtons(this, OK_BitBtn, Cancel_BitBtn));
    v->addStretch(1);
    connect(OK_BitBtn, &QPushButton::clicked, this, [this] { OK_BitBtnClick(); });
    connect(Cancel_BitBtn, &QPushButton::clicked, this, [this] { Cancel_BitBtnClick(); });
    connect(AytMsg_TB, &QToolButton::clicked, this, [this] { AytMsg_TBClick(); });
    connect(DelRespMsg_TB1, &QToolButton::clicked, this, [this] { DelRespMsg_TB1Click(); });
    Clear();
}

void TValKA_Frame::showEvent(QShowEvent *e)
{
    AytMsg_TB->setEnabled(bool(AytMsgChooser()));
    QWidget::showEvent(e);
}

void TValKA_Frame::Clear()
{
    m_chosen.reset();
    Act_CB->setChecked(false);
    AytMsg_Label->clear();
}

void TValKA_Frame::TakeChoice(const std::optional<TAytMsgChoice> &Chosen)
{
    if (!Chosen) {
        Clear();
        return;
    }
    m_chosen = Chosen;
    AytMsg_Label->setText(Chosen->Name);
}

void TValKA_Frame::AytMsg_TBClick()
{
    const TAytMsgChooser &choose = AytMsgChooser();
    if (!choose)
        return;
    std::optional<TAytMsgChoice> chosen;
    if (choose(this, chosen))
        TakeChoice(chosen);
}

void TValKA_Frame::OK_BitBtnClick()
{
    if (m_chosen) {
        Value.Idx = m_chosen->Idx;
        Value.bActive = Act_CB->isChecked();
        Value.bMsg = true;
    } else {
        Value.Idx = 0;
        Value.bActive = false;
        Value.bMsg = false;
    }
    if (OnOK)
        OnOK(this);
}

void TValKA_Frame::Cancel_BitBtnClick()
{
    if (OnCancel)
        OnCancel(this);
}

} // namespace zelrack
