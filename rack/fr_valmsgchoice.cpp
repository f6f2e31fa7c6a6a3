// The rack's message-choice value frames' shared part (see the header).
#include "rack/fr_valmsgchoice.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace zelrack {

// Provides the controls and the button flow of the message-choice frames. The constructor just
// creates the controls; the derived constructor places them in m_grid and then calls finish().
// After that, choose and delete clicks go to the derived overrides, and OK runs takeValue before
// OnOK.
TValMsgChoice_Frame::TValMsgChoice_Frame(QWidget *parent, const TNames &Names) : QWidget(parent)
{
    setObjectName(QLatin1String(Names.Frame));
    m_active = new QCheckBox(QStringLiteral("Active"), this);
    m_active->setObjectName(QLatin1String(Names.Active));
    m_caption = new QLabel(QLatin1String(Names.Caption), this);
    m_choose = new QToolButton(this);
    m_choose->setObjectName(QLatin1String(Names.Choose));
    m_choose->setText(QLatin1String(Names.ChooseText));
    m_choose->setToolTip(QLatin1String(Names.ChooseHint));
    m_delete = new QToolButton(this);
    m_delete->setObjectName(QLatin1String(Names.Delete));
    m_delete->setText(QStringLiteral("X"));
    m_delete->setToolTip(QLatin1String(Names.DeleteHint));
    m_grid = new QGridLayout;
    m_grid->setSpacing(2);
}

// To be called once, after the grid is filled: a second call would connect m_choose and m_delete
// again, and one click would then act twice.
void TValMsgChoice_Frame::finish()
{
    LayOutValFrameGrid(this, m_grid, OK_BitBtn, Cancel_BitBtn);
    connect(OK_BitBtn, &QPushButton::clicked, this, [this] { OK_BitBtnClick(); });
    connect(Cancel_BitBtn, &QPushButton::clicked, this, [this] { Cancel_BitBtnClick(); });
    connect(m_choose, &QToolButton::clicked, this, [this] { chooseClick(); });
    connect(m_delete, &QToolButton::clicked, this, [this] { deleteClick(); });
}

void TValMsgChoice_Frame::showEvent(QShowEvent *e)
{
    // Asked at each show, so a chooser assigned after construction enables the button the next
    // time the frame appears. The base constructor could not ask, as hasChooser is pure virtual.
    m_choose->setEnabled(hasChooser());
    QWidget::showEvent(e);
}

void TValMsgChoice_Frame::OK_BitBtnClick()
{
    takeValue();
    if (OnOK)
        OnOK(this);
}

void TValMsgChoice_Frame::Cancel_BitBtnClick()
{
    if (OnCancel)
        OnCancel(this);
}

} // namespace zelrack
