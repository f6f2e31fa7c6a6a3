// The rack's keep-alive value frame (see the header).
#include "rack/fr_valkeepalive.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace zelrack {

// Holds at most one keep-alive message and turns it into a TKaParams. AytMsg_TBClick asks the
// process-wide AytMsgChooser() function and hands an accepted answer to TakeChoice, which stores
// the message or clears the frame. takeValue reads m_chosen; the label merely mirrors its name.
TAytMsgChooser &AytMsgChooser()
{
    static TAytMsgChooser chooser;
    return chooser;
}

// Empty until assigned. Calling an empty std::function throws, so a caller has to test it first.
TAytMsgFinder &AytMsgFinder()
{
    static TAytMsgFinder finder;
    return finder;
}

TValKA_Frame::TValKA_Frame(QWidget *parent)
    : TValMsgChoice_Frame(parent, {"ValKA_Frame", "Act_CB", "Msg-Name", "AytMsg_TB", "...", "Get Keep-Alive-Message",
                                   "DelRespMsg_TB1", "Delete Keep-Alive-Message"})
{
    Act_CB = m_active;
    AytMsg_TB = m_choose;
    DelRespMsg_TB1 = m_delete;
    AytMsg_Label = new QLabel(this);
    AytMsg_Label->setObjectName(QStringLiteral("AytMsg_Label"));
    AytMsg_Label->setFrameShape(QFrame::Panel);
    AytMsg_Label->setFrameShadow(QFrame::Sunken);
    AytMsg_Label->setMinimumWidth(200);
    AytMsg_Label->setFixedHeight(22);
    m_grid->addWidget(Act_CB, 0, 0, 1, 3);
    m_grid->addWidget(m_caption, 1, 0, 1, 3);
    m_grid->addWidget(AytMsg_Label, 2, 0);
    m_grid->addWidget(AytMsg_TB, 2, 1);
    m_grid->addWidget(DelRespMsg_TB1, 2, 2);
    m_grid->setColumnStretch(3, 1);
    finish();
    Clear();
}

bool TValKA_Frame::hasChooser() const
{
    return bool(AytMsgChooser());
}

void TValKA_Frame::Clear()
{
    m_chosen.reset();
    Act_CB->setChecked(false);
    AytMsg_Label->clear();
}

// A new message replaces the old one and leaves Act_CB as it was; an empty answer also unticks it.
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
    // False keeps the earlier message; true with an empty chosen clears it.
    if (choose(this, chosen))
        TakeChoice(chosen);
}

void TValKA_Frame::takeValue()
{
    if (m_chosen) {
        Value.Idx = m_chosen->Idx;
        Value.bActive = Act_CB->isChecked();
        Value.bMsg = true;
    } else {
        // Idx 0 can also be a real entry, so bMsg is what tells "no message" from "message number
        // 0".
        Value.Idx = 0;
        Value.bActive = false;
        Value.bMsg = false;
    }
}

} // namespace zelrack
