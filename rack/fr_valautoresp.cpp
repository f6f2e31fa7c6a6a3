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

// Collects auto-response entries in a list box and turns them into a TArParams on OK. The add
// button calls the function held in RespMsgChooser(), one object for the whole process that is
// empty until assigned, and passes the answer to AddEntry. The list box is the working state:
// takeValue rebuilds ArChoiceList and Value from it, reading the index number each item carries
// under Qt::UserRole.
TRespMsgChooser &RespMsgChooser()
{
    static TRespMsgChooser chooser;
    return chooser;
}

TValAR_Frame::TValAR_Frame(QWidget *parent)
    : TValMsgChoice_Frame(parent, {"ValAR_Frame", "RespAct_CB", "Msg-Names", "AddRespMsg_TB", "+",
                                   "Get Auto-Response-Message", "DelRespMsg_TB", "Delete Auto-Response-Message"})
{
    RespAct_CB = m_active;
    AddRespMsg_TB = m_choose;
    DelRespMsg_TB = m_delete;
    Resp_ListBox = new QListWidget(this);
    Resp_ListBox->setObjectName(QStringLiteral("Resp_ListBox"));
    Resp_ListBox->setSelectionMode(QAbstractItemView::ExtendedSelection);
    Resp_ListBox->setStyleSheet(QStringLiteral("QListWidget { background: #F7F7F7; }"));
    Resp_ListBox->setFixedHeight(80);
    Resp_ListBox->setMinimumWidth(240);
    m_grid->addWidget(RespAct_CB, 0, 0, 1, 2);
    m_grid->addWidget(m_caption, 1, 0, 1, 2);
    m_grid->addWidget(Resp_ListBox, 2, 0, 3, 1);
    m_grid->addWidget(AddRespMsg_TB, 2, 1);
    m_grid->addWidget(DelRespMsg_TB, 3, 1);
    m_grid->setColumnStretch(2, 1);
    m_grid->setRowStretch(4, 1);
    finish();
}

bool TValAR_Frame::hasChooser() const
{
    return bool(RespMsgChooser());
}

// RespAct_CB keeps its tick, yet takeValue gives bActive false as long as the list is empty.
void TValAR_Frame::Clear()
{
    ArChoiceList.clear();
    Resp_ListBox->clear();
}

bool TValAR_Frame::AddEntry(const TRespMsgChoice &Entry)
{
    // The index number alone decides: with 4 and 9 listed, an entry with Idx 9 is refused even
    // under another name, while Idx 5 is appended.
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
    // True with an empty chosen is an OK without a choice, and adds nothing.
    if (choose(this, chosen) && chosen)
        AddEntry(*chosen);
}

void TValAR_Frame::DelRespMsg_TBClick()
{
    // Deleting an item also takes it out of the list box. With several items selected just the
    // current one goes.
    delete Resp_ListBox->currentItem();
}

void TValAR_Frame::takeValue()
{
    ArChoiceList.clear();
    for (int i = 0; i < Resp_ListBox->count(); ++i)
        ArChoiceList.append(Resp_ListBox->item(i)->data(Qt::UserRole).toUInt());
    Value.bActive = RespAct_CB->isChecked() && !ArChoiceList.isEmpty();
    Value.IdxList = ArChoiceList;
}

} // namespace zelrack
