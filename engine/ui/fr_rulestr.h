// The string-rule editor of the rule dialog (TRuleStr_Frame, group box "Rule - String
// Value"): byte position, length, comparison and compared text of one TRuleListEntry. With
// "Pos > 0" or "Pos = 0" the text is searched anywhere, so position and length are off. SetRule
// shows a rule, GetRule writes the edited fields back. GUI thread only.
#pragma once

#include "core/gen_datadefs.h"

#include <QGroupBox>

class QComboBox;
class QLineEdit;
class QSpinBox;

class TRuleStr_Frame : public QGroupBox {
    Q_OBJECT
public:
    explicit TRuleStr_Frame(QWidget *parent = nullptr);

    QLineEdit *Pos_Edit = nullptr;
    QSpinBox *Bytes_SpinEdit = nullptr;
    QComboBox *Result_ComboBox = nullptr;
    QLineEdit *Result_Edit = nullptr;

    void InitFrame();
    void SetRule(PRuleListEntry Rule);
    void GetRule();
    PRuleListEntry Rule() const { return m_rule; }

    // Position and length on for "=" and "<>", off (length 0) for the two searches.
    void SetOperatorState();
    // An enabled length of 0 becomes 1; the text takes at most Length characters (99 for 0).
    void Bytes_SpinEditChange();

private:
    PRuleListEntry m_rule = nullptr;
};
