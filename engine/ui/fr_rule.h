// The integer-rule editor of the rule dialog (TRuleInt_Frame, group box "Rule - Integer
// Value"): byte position, byte count, mask operation and value, comparison and compared value
// of one TRuleListEntry. SetRule shows a rule, GetRule writes the edited fields back; a text
// that does not convert leaves the rule's field as it was. Also the number conversions the
// rule editors share, and the filling of their lists and captioned columns. GUI thread only.
#pragma once

#include "core/gen_datadefs.h"

#include <QGroupBox>
#include <QList>
#include <QPair>

class QComboBox;
class QHBoxLayout;
class QLineEdit;
class QSpinBox;
class QToolButton;

// A decimal number (with an optional "-"), or a hexadecimal one after "0x", "0X" or "$".
bool RuleTextToInt(const QString &Text, qint32 *Value);
// Up to 16 hexadecimal digits, read as the bits of a signed 64-bit value.
bool RuleHexToInt64(const QString &Text, qint64 *Value);
// The value as upper-case hexadecimal digits, at least Digits of them (a negative value as its
// 16 digits).
QString RuleInt64ToHex(qint64 Value, qint32 Digits);
// Selects the combo item whose data is Value; false when there is none.
bool SelectComboValue(QComboBox *Box, qint32 Value);
// Selects the combo item whose data is Value, or no item when there is none (the rule then keeps
// its operator, see CurrentComboValue).
void ShowComboValue(QComboBox *Box, qint32 Value);
// The data of the selected combo item into Value; false (Value untouched) with no item selected.
bool CurrentComboValue(const QComboBox *Box, qint32 &Value);
// Box holds exactly Items (caption and value, in that order) and shows the first.
void FillComboValues(QComboBox *Box, const QList<QPair<QString, qint32>> &Items);
// A column of Row: Caption above W (both children of Parent), with the given stretch.
void AddCaptionedColumn(QHBoxLayout *Row, QWidget *Parent, const QString &Caption, QWidget *W, int Stretch = 0);
// The first columns of a rule editor in Row: the byte position "Pos_Edit" ("Position", "0") and
// the byte count "Bytes_SpinEdit" (caption BytesCaption, from MinBytes to MaxBytes, at
// MaxBytes).
void AddRulePosColumns(QHBoxLayout *Row, QWidget *Parent, const QString &BytesCaption, int MinBytes, int MaxBytes,
                       QLineEdit *&PosEdit, QSpinBox *&BytesSpin);
// Rule takes the byte count and, when its text converts, the position of those columns.
void TakeRulePosColumns(PRuleListEntry Rule, const QLineEdit *PosEdit, const QSpinBox *BytesSpin);

class TRuleInt_Frame : public QGroupBox {
    Q_OBJECT
public:
    explicit TRuleInt_Frame(QWidget *parent = nullptr);

    QLineEdit *Pos_Edit = nullptr;
    QSpinBox *Bytes_SpinEdit = nullptr;
    QComboBox *Val_ComboBox = nullptr;
    QLineEdit *Val_Edit = nullptr;
    QComboBox *Result_ComboBox = nullptr;
    QLineEdit *Result_Edit = nullptr;
    QToolButton *Ascii_TB = nullptr;

    void InitFrame();
    void SetRule(PRuleListEntry Rule);
    void GetRule();
    PRuleListEntry Rule() const { return m_rule; }

    // With "none" the mask value is read-only on silver, else editable on white.
    void SetMaskState();
    // The value edits take at most 2 x Bytes characters.
    void SetEditLengths();
    void Pos_EditDblClick();
    void Val_EditDblClick();
    void Result_EditDblClick();
    void Ascii_TBClick();

protected:
    bool eventFilter(QObject *obj, QEvent *ev) override;

private:
    PRuleListEntry m_rule = nullptr;
};
