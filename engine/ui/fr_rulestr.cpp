/*
 * Moves one string rule between its TRuleListEntry and four controls and keeps the controls
 * consistent on the way. The constructor builds them, InitFrame fills the comparisons, SetRule
 * loads and remembers a rule, and GetRule writes into that same entry. Changes of operator and
 * length both end in Bytes_SpinEditChange, which sets how much text can be typed.
 */
#include "engine/ui/fr_rulestr.h"

#include "engine/ui/fr_rule.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>
#include <QVBoxLayout>

TRuleStr_Frame::TRuleStr_Frame(QWidget *parent) : QGroupBox(QStringLiteral("Rule - String Value"), parent)
{
    setObjectName(QStringLiteral("RuleStr_Frame"));
    auto *row = new QHBoxLayout(this);
    row->setSpacing(6);
    AddRulePosColumns(row, this, QStringLiteral("Length"), 0, 99, Pos_Edit, Bytes_SpinEdit);
    Result_ComboBox = new QComboBox(this);
    Result_ComboBox->setObjectName(QStringLiteral("Result_ComboBox"));
    AddCaptionedColumn(row, this, QString(), Result_ComboBox);
    Result_Edit = new QLineEdit(this);
    Result_Edit->setObjectName(QStringLiteral("Result_Edit"));
    AddCaptionedColumn(row, this, QStringLiteral("Result"), Result_Edit, 1);

    connect(Result_ComboBox, &QComboBox::currentIndexChanged, this, [this] { SetOperatorState(); });
    connect(Bytes_SpinEdit, &QSpinBox::valueChanged, this, [this] { Bytes_SpinEditChange(); });
}

void TRuleStr_Frame::InitFrame()
{
    const QSignalBlocker b(Result_ComboBox);
    FillComboValues(Result_ComboBox, {{QStringLiteral("="), qint32(roEqu)},
                                      {QStringLiteral("<>"), qint32(roUe)},
                                      {QStringLiteral("Pos > 0"), qint32(roPosGr0)},
                                      {QStringLiteral("Pos = 0"), qint32(roPosEq0)}});
}

void TRuleStr_Frame::SetOperatorState()
{
    const qint32 op = Result_ComboBox->currentData().toInt();
    // With nothing selected currentData converts to 0, which could pass for an operator, so the
    // index is tested as well.
    const bool search = Result_ComboBox->currentIndex() >= 0 && (op == roPosGr0 || op == roPosEq0);
    // The enabled state is set before the value: Bytes_SpinEditChange runs inside setValue and
    // would turn the 0 of a search into 1 while the spin box is still enabled.
    Pos_Edit->setEnabled(!search);
    Bytes_SpinEdit->setEnabled(!search);
    if (search)
        Bytes_SpinEdit->setValue(0);
    else if (Bytes_SpinEdit->value() == 0)
        Bytes_SpinEdit->setValue(1);
    // Called directly because valueChanged stays silent when the length did not change.
    Bytes_SpinEditChange();
}

void TRuleStr_Frame::Bytes_SpinEditChange()
{
    if (Bytes_SpinEdit->isEnabled() && Bytes_SpinEdit->value() == 0)
        Bytes_SpinEdit->setValue(1); // comes back here with 1
    // Length 5 with a stored text of 8 characters gives a limit of 8; length 0 with a short text
    // gives 99.
    const int len = Bytes_SpinEdit->value();
    // A stored text longer than the length stays whole; only typing is held to the length.
    Result_Edit->setMaxLength(qMax(len == 0 ? 99 : len, int(Result_Edit->text().size())));
}

void TRuleStr_Frame::SetRule(PRuleListEntry Rule)
{
    // A null rule detaches the editor: the controls keep their contents and GetRule then writes
    // nothing.
    m_rule = Rule;
    if (!Rule)
        return;
    Pos_Edit->setText(QString::number(Rule->iPos));
    {
        // The length is taken as stored; the operator state below settles it.
        const QSignalBlocker b(Bytes_SpinEdit);
        Bytes_SpinEdit->setValue(Rule->iBytes);
    }
    {
        const QSignalBlocker b(Result_ComboBox);
        ShowComboValue(Result_ComboBox, Rule->resOP); // GetRule keeps an operator the list lacks
    }
    // The text first with room for it, then the length that belongs to the rule.
    Result_Edit->setMaxLength(32767);
    Result_Edit->setText(Rule->resValStr);
    SetOperatorState();
}

void TRuleStr_Frame::GetRule()
{
    if (!m_rule)
        return;
    TakeRulePosColumns(m_rule, Pos_Edit, Bytes_SpinEdit);
    qint32 op = 0;
    if (CurrentComboValue(Result_ComboBox, op))
        m_rule->resOP = TResultOperator(op);
    m_rule->resValStr = Result_Edit->text();
}
