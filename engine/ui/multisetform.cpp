// The value editor of the multi-set forms (see the header).
#include "engine/ui/multisetform.h"

#include <QGroupBox>
#include <QLayout>
#include <QTreeView>

TMultiSetEditor::TMultiSetEditor(QTreeView *Tree, QGroupBox *Group, QWidget *FramePanel, QWidget *Buttons,
                                 int ClosedHeight)
    : m_tree(Tree), m_group(Group), m_framePanel(FramePanel), m_buttons(Buttons), m_closedHeight(ClosedHeight)
{}

// There is no separate flag: the disabled tree is the open state, so disabling the tree or a
// parent of it elsewhere also reads as open.
bool TMultiSetEditor::IsOpen() const
{
    return !m_tree->isEnabled();
}

QWidget *TMultiSetEditor::ShownFrame() const
{
    for (QWidget *f : Frames)
        if (!f->isHidden())
            return f;
    return nullptr;
}

void TMultiSetEditor::HideFrames()
{
    for (QWidget *f : Frames)
        f->setVisible(false);
}

void TMultiSetEditor::SetHeight(int Height)
{
    m_group->setFixedHeight(Height);
    // Applies the new height now instead of at the next layout event, so that scrollTo in Open
    // works with the tree's final size.
    if (QWidget *form = m_group->window(); form && form->layout())
        form->layout()->activate();
}

void TMultiSetEditor::setButtons(bool On)
{
    if (SetButtons)
        SetButtons(On);
    else
        m_buttons->setEnabled(On);
}

void TMultiSetEditor::Open(QWidget *Frame, int Height)
{
    // Hiding all frames first keeps at most one visible; a null Frame leaves none.
    HideFrames();
    if (Frame)
        Frame->setVisible(true);
    m_framePanel->setEnabled(true);
    SetHeight(Height);
    m_tree->scrollTo(m_tree->currentIndex());
    m_tree->setEnabled(false);
    setButtons(false);
}

void TMultiSetEditor::Close()
{
    HideFrames();
    m_tree->setEnabled(true);
    m_framePanel->setEnabled(false);
    setButtons(true);
    SetHeight(m_closedHeight);
}
