// The protocol value frame (see the header).
#include "engine/ui/fr_valprotocol.h"

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

TValProtocol_Frame::TValProtocol_Frame(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("ValProtocol_Frame"));
    auto *v = new QVBoxLayout(this);
    v->setContentsMargins(4, 4, 4, 4);
    v->setSpacing(2);
    Name_Label = new QLabel(this);
    Name_Label->setObjectName(QStringLiteral("Name_Label"));
    Value_ComboBox = new QComboBox(this);
    Value_ComboBox->setObjectName(QStringLiteral("Value_ComboBox"));
    Value_ComboBox->setEditable(false);
    Value_ComboBox->setFixedWidth(160);
    v->addWidget(Name_Label);
    v->addWidget(Value_ComboBox);
    v->addSpacing(2);
    v->addLayout(MakeValFrameButtons(this, OK_BitBtn, Cancel_BitBtn));
    v->addStretch(1);
    connect(OK_BitBtn, &QPushButton::clicked, this, [this] { OK_BitBtnClick(); });
    connect(Cancel_BitBtn, &QPushButton::clicked, this, [this] { Cancel_BitBtnClick(); });
}

// Call this before SetValue: it selects the first item and leaves Value alone, so filling
// afterwards would lose the loaded selection and OK would return the first item's code.
void TValProtocol_Frame::FillProtocols(const QList<TValProtocolItem> &Items)
{
    Value_ComboBox->clear();
    for (const TValProtocolItem &i : Items)
        Value_ComboBox->addItem(i.Name, i.Code);
    // An empty list gets index -1, which OK reads as nothing chosen.
    Value_ComboBox->setCurrentIndex(Value_ComboBox->count() > 0 ? 0 : -1);
}

void TValProtocol_Frame::SetValueName(const QString &Name)
{
    Name_Label->setText(Name);
}

void TValProtocol_Frame::SetValue(qint32 Code)
{
    // Value is set as the fallback for OK. findData gives the first item with this code, or -1 for
    // none: with items coded 1 and 2, SetValue(9) leaves the box blank and OK hands back 9.
    Value = Code;
    Value_ComboBox->setCurrentIndex(Value_ComboBox->findData(Code));
}

void TValProtocol_Frame::OK_BitBtnClick()
{
    const int i = Value_ComboBox->currentIndex();
    if (i >= 0)
        Value = Value_ComboBox->itemData(i).toInt();
    if (OnOK)
        OnOK(this);
}

void TValProtocol_Frame::Cancel_BitBtnClick()
{
    if (OnCancel)
        OnCancel(this);
}
