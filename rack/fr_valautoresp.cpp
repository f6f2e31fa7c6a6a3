// The rack's auto-response value frame (see the header).
#include "rack/fr_valautoresp.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace zelrack {

TRespMsgChooser &RespMsgChooser()
{
    static TRespMsgChooser chooser;
    return chooser;
}

TValAR_Frame::TValAR_Frame(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("ValAR_Frame"));
    auto *v = new QVBoxLayout(this);
    v->setContentsMargins(4, 4, 4, 4);
    v->setSpacing(2);
    RespAct_CB = new QCheckBox(QStringLiteral("Active"), this);
    RespAct_CB->setObjectName(QStringLiteral("RespAct_CB"));
    Resp_ListBox = new QListWidget(this);
    Resp_ListBox->setObjectName(QStringLiteral("Resp_ListBox"));
    Resp_ListBox->setSelectionMode(QAbstractItemView::ExtendedSelection);
    Resp_ListBox->setStyleSheet(QStringLiteral("QListWidget { background: #F7F7F7; }"));
    Resp_ListBox->setFixedHeight(80);
    Resp_ListBox->setMinimumWidth(240);
    AddRespMsg_TB = new QToolButton(this);
    AddRespMsg_TB->setObjectName(QStringLiteral("AddRespMsg_TB"));
    AddRespMsg_TB->setText(QStringLiteral("+"));
    AddRespMsg_TB->setToolTip(QStringLiteral("Get Auto-Response-Message"));
    DelRespMsg_TB = new QToolButton(this);
    DelRespMsg_TB->setObjectName(QStringLiteral("DelRespMsg_TB"));
    DelRespMsg_TB->setText(QStringLiteral("X"));
    DelRespMsg_TB->setToolTip(QStringLiteral("Delete Auto-Response-Message"));
    auto *g = new QGridLayout;
    g->setSpacing(2);
    g->addWidget(RespAct_CB, 0, 0, 1, 2);
    g->addWidget(new QLabel(QStringLiteral("Msg-Names"), this), 1, 0, 1, 2);
    g->addWidget(Resp_ListBox, 2, 0, 3, 1);
    g->addWidget(AddRespMsg_TB, 2, 1);
    g->addWidget(DelRespMsg_TB, 3, 1);
    g->setColumnStretch(2, 1);
    g->setRowStretch(4, 1);
    v->addLayout(g);
    v->addSpacing(2);
    v->addLayout(MakeValFrameButtons(this, OK_BitBtn, Cancel_BitBtn));
    v->addStretch(1);
    connect(OK_BitBtn, &QPushButton::clicked, this, [this] { OK_BitBtnClick(); });
    connect(Cancel_BitBtn, &QPushButton::clicked, this, [this] { Cancel_BitBtnClick(); });
    connect(AddRespMsg_TB, &QToolButton::clicked, this, [this] { AddRespMsg_TBClick(); });
    connect(DelRespMsg_TB, &QToolButton::clicked, this, [this] { DelRespMsg_TBClick(); });
}

void TValAR_Frame::showEvent(QShowEvent *e)
{
    AddRespMsg_TB->setEnabled(bool(RespMsgChooser()));
    QWidget::showEvent(e);
}

void TValAR_Frame::Clear()
{
    ArChoiceList.clear();
    Resp_ListBox->clear();
}

bool TValAR_Frame::AddEntry(const TRespMsgChoice &Entry)
{
    for (int i = 0; i < Resp_ListBox->count(); ++i)
        if (Resp_ListBox->item(i)->data(Qt::UserRole).toUInt() == Entry.Idx)
            return false;
    auto *it = new QListWidgetItem(Entry.Name, Resp_ListBox);
    it->setData(Qt::UserRole, Entry.Idx);
    return true;
}

void TValAR_Frame::AddRespMsg_TBClick()
{
    const TRespMsgChooser &choose = RespMsgChooser();
    if (!choose)
        return;
    std::optional<TRespMsgChoice> chosen;
    if (choose(this, chosen) && chosen)
        AddEntry(*chosen);
}

void TValAR_Frame::DelRespMsg_TBClick()
{
    delete Resp_ListBox->currentItem();
}

void TValAR_Frame::OK_BitBtnClick()
{
    ArChoiceList.clear();
    for (int i = 0; i < Resp_ListBox->count(); ++i)
        ArChoiceList.append(Resp_ListBox->item(i)->data(Qt::UserRole).toUInt());
    Value.bActive = RespAct_CB->isChecked() && !ArChoiceList.isEmpty();
    Value.IdxList = ArChoiceList;
    if (OnOK)
        OnOK(this);
}

void TValAR_Frame::Cancel_BitBtnClick()
{
    if (OnCancel)
        OnCancel(this);
}

} // namespace zelrack
