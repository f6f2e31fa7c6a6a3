// The value frames' button row (see the header).
#include "engine/ui/fr_valbuttons.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

// The buttons are children of Frame, but the returned row has no parent yet: the caller must add
// it to a layout, which then owns it.
QHBoxLayout *MakeValFrameButtons(QWidget *Frame, QPushButton *&Ok, QPushButton *&Cancel)
{
    auto *row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);
    Ok = new QPushButton(QStringLiteral("OK"), Frame);
    Ok->setObjectName(QStringLiteral("OK_BitBtn"));
    Ok->setDefault(true);
    Ok->setAutoDefault(true);
    Cancel = new QPushButton(QStringLiteral("Cancel"), Frame);
    Cancel->setObjectName(QStringLiteral("Cancel_BitBtn"));
    // With auto-default off, Cancel does not become a dialog's default button when it takes the
    // focus, so Enter stays with OK.
    Cancel->setAutoDefault(false);
    for (QPushButton *b : {Ok, Cancel}) {
        b->setMinimumWidth(75);
        b->setFixedHeight(25);
        row->addWidget(b);
    }
    row->addStretch(1);
    return row;
}

void LayOutValFrameGrid(QWidget *Frame, QGridLayout *Grid, QPushButton *&Ok, QPushButton *&Cancel)
{
    // Installs the layout on Frame, so Frame must not have one yet.
    auto *v = new QVBoxLayout(Frame);
    v->setContentsMargins(4, 4, 4, 4);
    v->setSpacing(2);
    v->addLayout(Grid);
    v->addSpacing(2);
    v->addLayout(MakeValFrameButtons(Frame, Ok, Cancel));
    v->addStretch(1);
}
