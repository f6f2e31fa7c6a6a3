/*
 * Keeps one choice, the Binary flag, in step across two radio buttons and the bevel labels. A
 * label double-click goes through SetBinary, which checks a radio button; that change, like a
 * click on the button, raises toggled, and Bin_RBChange then stores the flag, relights the labels
 * and calls OnChange. The SendCR source is one function shared by the frames, and UpdateLabels
 * asks it whenever it draws the ASCII state.
 */
#include "engine/ui/fr_sendfmt.h"

#include "controls/BevelLabel.h"
#include "core/ui/frm_shared.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QRadioButton>
#include <QVBoxLayout>

#include <algorithm>

namespace {
std::function<bool()> g_sendCR;
} // namespace

void SetSendFmtSendCRSource(std::function<bool()> Source)
{
    // Frames already on screen are not redrawn here; their LF label follows at their next
    // UpdateLabels.
    g_sendCR = std::move(Source);
}

bool SendFmtSendCR()
{
    // Calling an empty std::function throws, so a source that was not set reads as off.
    return g_sendCR ? g_sendCR() : false;
}

TSendFmt_Frame::TSendFmt_Frame(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("SendFmt_Frame"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    Panel1 = new QWidget(this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    QFont bold = Panel1->font();
    bold.setBold(true);
    Panel1->setFont(bold);
    outer->addWidget(Panel1);
    auto *rows = new QVBoxLayout(Panel1);
    rows->setContentsMargins(1, 1, 1, 1);
    rows->setSpacing(1);
    auto *lay = new QHBoxLayout;
    lay->setSpacing(2);
    rows->addLayout(lay);
    auto *buttons = new QHBoxLayout;
    rows->addLayout(buttons);
    auto label = [&](const char *name, const QString &caption, int width) {
        auto *l = new TBevelLabel(Panel1);
        l->setObjectName(QLatin1String(name));
        l->SetCaption(caption);
        l->setToolTip(QStringLiteral("double-click to set"));
        l->setFixedSize(width, 20);
        lay->addWidget(l);
        return l;
    };
    Bin_Label = label("Bin_Label", QStringLiteral("Bin"), 44);
    Ascii_Label = label("Ascii_Label", QStringLiteral("ASCII"), 44);
    CrProp_Label = label("CrProp_Label", QStringLiteral("LF"), 24);
    Bin_RB = new QRadioButton(QStringLiteral("Bin"), Panel1);
    Bin_RB->setObjectName(QStringLiteral("Bin_RB"));
    Text_RB = new QRadioButton(QStringLiteral("ASCII"), Panel1);
    Text_RB->setObjectName(QStringLiteral("Text_RB"));
    Bin_RB->setChecked(true);
    lay->addStretch(1);
    buttons->addWidget(Bin_RB);
    buttons->addWidget(Text_RB);
    buttons->addStretch(1);

    // One connection is enough: the two buttons are siblings and exclude each other, so Bin_RB
    // toggles whenever the choice changes.
    connect(Bin_RB, &QRadioButton::toggled, this, [this] { Bin_RBChange(); });
    connect(Bin_Label, &TMouseControl::OnDblClick, this, [this] { Bin_LabelDblClick(); });
    connect(Bin_Label, &TMouseControl::OnClick, this, [this] { Bin_LabelClick(); });
    connect(Ascii_Label, &TMouseControl::OnDblClick, this, [this] { Ascii_LabelDblClick(); });
    connect(CrProp_Label, &TMouseControl::OnDblClick, this, [this] { Ascii_LabelDblClick(); });
    UpdateLabels();
}

void TSendFmt_Frame::InitFrame()
{
    Binary = true;
    UpdateLabels();
    Bin_RB->setVisible(false);
    Text_RB->setVisible(false);
    Bin_RB->setVisible(true);
    Text_RB->setVisible(true);
    adjustSize();
    // The size is fixed from the captions present now, so captions have to be set before this, as
    // InitAckSwitch does.
    setFixedSize(sizeHint());
}

void TSendFmt_Frame::InitAckSwitch()
{
    Bin_Label->SetCaption(QStringLiteral("Direct"));
    Ascii_Label->SetCaption(QStringLiteral("Act"));
    Bin_RB->setText(QStringLiteral("Direct"));
    Text_RB->setText(QStringLiteral("Act"));
    // The labels as wide as their bold captions need.
    const QFontMetrics fm(Bin_Label->font());
    // A caption 30 pixels wide needs 38 and gets the minimum of 44; one of 50 pixels gets 58.
    for (TBevelLabel *l : {Bin_Label, Ascii_Label})
        l->setFixedWidth(std::max(44, fm.horizontalAdvance(l->Caption()) + 8));
    InitFrame();
}

void TSendFmt_Frame::SetBinary(bool Value)
{
    Binary = Value;
    UpdateLabels();
    // Qt ignores the unchecking of the checked button in an exclusive pair. A switch to ASCII
    // therefore happens at Text_RB, whose checking unchecks Bin_RB, and a switch to binary happens
    // here. OnChange runs once on a real change and not at all when Value is already selected.
    Bin_RB->setChecked(Value);
    Text_RB->setChecked(!Value);
}

void TSendFmt_Frame::UpdateLabels()
{
    if (Binary) {
        SetBevelLabelYellow(Bin_Label, true);
        SetBevelLabelYellow(Ascii_Label, false);
        SetBevelLabelGreen(CrProp_Label, false);
    } else {
        SetBevelLabelYellow(Bin_Label, false);
        SetBevelLabelYellow(Ascii_Label, true);
        SetBevelLabelGreen(CrProp_Label, SendFmtSendCR());
    }
}

void TSendFmt_Frame::SetFormatEnabled(bool Enabled)
{
    for (QWidget *w : {static_cast<QWidget *>(Bin_RB), static_cast<QWidget *>(Text_RB),
                       static_cast<QWidget *>(Bin_Label), static_cast<QWidget *>(Ascii_Label)})
        w->setEnabled(Enabled);
    if (Enabled) {
        UpdateLabels();
        return;
    }
    // Only the lights go out; Binary is kept, so enabling again restores the same labels.
    SetBevelLabelYellow(Bin_Label, false);
    SetBevelLabelYellow(Ascii_Label, false);
    SetBevelLabelGreen(CrProp_Label, false);
}

void TSendFmt_Frame::SetPropLabelVisible(bool Visible)
{
    CrProp_Label->setVisible(Visible);
}

void TSendFmt_Frame::Bin_RBChange()
{
    Binary = Bin_RB->isChecked();
    UpdateLabels();
    // Binary already holds the new choice here, so the callback can read it.
    if (OnChange)
        OnChange(this);
    setFocus();
}

void TSendFmt_Frame::Bin_LabelDblClick()
{
    SetBinary(true);
}

void TSendFmt_Frame::Ascii_LabelDblClick()
{
    SetBinary(false);
}
