/*
 * Edits the three values Active, TimeoutMs and RuleIdx, which the owner sets through SetValue and
 * reads directly from the fields. Each change of rule goes through showRule, which looks the index
 * up in the rule list and switches Active off when there is no such rule. updateControls copies
 * Active to the checkbox and enables the other controls by it. m_loading marks changes made by
 * code, so that they are not taken for user input or reported to OnChange.
 */
#include "toolbox/fr_simplerule.h"

#include "core/gen_datadefs.h"
#include "toolbox/frm_settings.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QLabel>
#include <QSpinBox>
#include <QTabBar>
#include <QTabWidget>
#include <QToolButton>

namespace zeltoolbox {

TSimpleRule_Frame::TSimpleRule_Frame(QWidget *parent) : QFrame(parent)
{
    setObjectName(QStringLiteral("SimpleRule_Frame"));
    resize(487, 45);
    auto *g = new QGridLayout(this);
    g->setContentsMargins(2, 1, 2, 1);
    g->setVerticalSpacing(1);
    DataEval_CB = new QCheckBox(QStringLiteral("Active"), this);
    DataEval_CB->setObjectName(QStringLiteral("DataEval_CB"));
    TimeoutEval_SpinEdit = new QSpinBox(this);
    TimeoutEval_SpinEdit->setObjectName(QStringLiteral("TimeoutEval_SpinEdit"));
    TimeoutEval_SpinEdit->setRange(100, 9000);
    TimeoutEval_SpinEdit->setSingleStep(100);
    TimeoutEval_SpinEdit->setValue(100);
    TimeoutEval_SpinEdit->setFixedWidth(70);
    Rule_Panel = new QLabel(QStringLiteral("none"), this);
    Rule_Panel->setObjectName(QStringLiteral("Rule_Panel"));
    Rule_Panel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    Rule_Panel->setAutoFillBackground(true);
    AddResp_TB = new QToolButton(this);
    AddResp_TB->setObjectName(QStringLiteral("AddResp_TB"));
    AddResp_TB->setText(QStringLiteral("+"));
    AddResp_TB->setToolTip(QStringLiteral("add Rule"));
    AddResp_TB->setAutoRaise(true);
    DelResp_TB = new QToolButton(this);
    DelResp_TB->setObjectName(QStringLiteral("DelResp_TB"));
    DelResp_TB->setText(QStringLiteral("-"));
    DelResp_TB->setToolTip(QStringLiteral("delete Rule"));
    DelResp_TB->setAutoRaise(true);
    g->addWidget(new QLabel(QStringLiteral("Timeout"), this), 0, 1);
    g->addWidget(new QLabel(QStringLiteral("Rule"), this), 0, 3);
    g->addWidget(DataEval_CB, 1, 0);
    g->addWidget(TimeoutEval_SpinEdit, 1, 1);
    g->addWidget(new QLabel(QStringLiteral("ms"), this), 1, 2);
    g->addWidget(Rule_Panel, 1, 3);
    g->addWidget(AddResp_TB, 1, 4);
    g->addWidget(DelResp_TB, 1, 5);
    // The rule name takes all spare width; the other columns keep their natural size.
    g->setColumnStretch(3, 1);

    connect(DataEval_CB, &QCheckBox::toggled, this, [this] { DataEval_CBChange(); });
    connect(TimeoutEval_SpinEdit, &QSpinBox::valueChanged, this, [this](int v) {
        if (!m_loading)
            TimeoutMs = v;
    });
    connect(DelResp_TB, &QToolButton::clicked, this, [this] { DelResp_TBClick(); });
    connect(AddResp_TB, &QToolButton::clicked, this, [this] { AddResp_TBClick(); });
}

void TSimpleRule_Frame::Init()
{
    Active = false;
    TimeoutMs = 1000;
    RuleIdx = -1;
    showRule();
    updateControls();
}

void TSimpleRule_Frame::SetValue(bool Active_, qint32 TimeoutMs_, qint32 RuleIdx_)
{
    Active = Active_;
    TimeoutMs = TimeoutMs_;
    RuleIdx = RuleIdx_;
    // Without this, ticking the checkbox would run DataEval_CBChange and report the load to
    // OnChange as a user's change.
    ++m_loading;
    DataEval_CB->setChecked(Active);
    TimeoutEval_SpinEdit->setValue(TimeoutMs);
    --m_loading;
    // May overrule what was just loaded: SetValue(true, 500, 42) with no rule 42 ends with RuleIdx
    // -1, Active false and the checkbox cleared again.
    showRule();
    updateControls();
}

// Does not call showRule: with no rule chosen yet that would switch Active off at once, and the
// add button, enabled only while Active is set, could never be reached. This is the one place that
// calls OnChange.
void TSimpleRule_Frame::DataEval_CBChange()
{
    if (m_loading)
        return;
    Active = DataEval_CB->isChecked();
    updateControls();
    if (OnChange)
        OnChange(this);
}

void TSimpleRule_Frame::DelResp_TBClick()
{
    // With -1 showRule takes its "none" branch, which also clears Active and updates the controls,
    // so nothing more is needed here.
    RuleIdx = -1;
    showRule();
}

void TSimpleRule_Frame::AddResp_TBClick()
{
    // RulePicker is a QPointer and turns null when the dialog is destroyed, so this also covers a
    // dialog that is already gone.
    TSettings_Form *f = RulePicker;
    if (!f)
        return;
    const qint32 picked = f->PickRule();
    // The answer -2 leaves the current rule alone. An answer of -1 does pass and removes the rule,
    // as DelResp_TBClick does.
    if (picked != -2) {
        RuleIdx = picked;
        showRule();
    }
}

void TSimpleRule_Frame::showRule()
{
    // Negative indexes are sorted out before the cast, since -1 as quint32 would be searched for
    // as 4294967295.
    PAutoListEntry e = RuleIdx < 0 ? nullptr : FindAutoListEntry(quint32(RuleIdx));
    if (!e) {
        Rule_Panel->setText(QStringLiteral("none"));
        RuleIdx = -1;
        Active = false;
        updateControls();
    } else {
        Rule_Panel->setText(e->sName);
    }
}

void TSimpleRule_Frame::updateControls()
{
    // The checkbox follows Active here, for instance after showRule cleared it; the guard stops
    // DataEval_CBChange from calling back into this method.
    ++m_loading;
    DataEval_CB->setChecked(Active);
    --m_loading;
    TimeoutEval_SpinEdit->setEnabled(Active);
    AddResp_TB->setEnabled(Active);
    DelResp_TB->setEnabled(Active);
    Rule_Panel->setStyleSheet(Active ? QStringLiteral("background: #FFFFFF") : QStringLiteral("background: #C0C0C0"));
}

} // namespace zeltoolbox
