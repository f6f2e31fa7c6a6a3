/*
 * Translates between a rule's fields and the text or choices on screen, and builds the integer
 * rule editor on those helpers. InitFrame() has to fill the combo boxes before SetRule(), which
 * finds choices by their item data. SetRule() shows a rule and keeps its pointer, and GetRule()
 * writes the widgets back into that same rule, which must still exist then. Text that does not
 * parse, or a combo box without a choice, leaves the rule's field as it was. An event filter on
 * the three edits restricts typing and turns double clicks into reformatting.
 */
#include "engine/ui/fr_rule.h"

#include "controls/colorutil.h"
#include "core/GenRout.h"
#include "core/ui/frm_shared.h"
#include "engine/ui/frm_asciiconv.h"

#include <QComboBox>
#include <QDialog>
#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>
#include <QToolButton>
#include <QVBoxLayout>

// Parses in 64 bits, so a number too large for 32 bits is noticed instead of wrapping. Blank or
// malformed text returns false and leaves *Value alone; Value may be null when only the check is
// wanted.
bool RuleTextToInt(const QString &Text, qint32 *Value)
{
    const QString t = Text.trimmed();
    bool ok = false;
    qint64 v = 0;
    if (t.startsWith(QLatin1String("0x"), Qt::CaseInsensitive))
        v = t.mid(2).toLongLong(&ok, 16);
    else if (t.startsWith(QLatin1Char('$')))
        v = t.mid(1).toLongLong(&ok, 16);
    else
        v = t.toLongLong(&ok, 10);
    // The hexadecimal forms take the 32 bits as they stand ("$FFFFFFFF" is -1).
    if (!ok || v > 0xFFFFFFFFLL || v < -2147483648LL)
        return false;
    if (v > 2147483647LL) {
        // For example, "$FFFFFFFE" parses as 4294967294 and its 32 bits reread as signed give -2,
        // while decimal 2147483648 is refused.
        if (t.startsWith(QLatin1Char('$')) || t.startsWith(QLatin1String("0x"), Qt::CaseInsensitive))
            v = qint64(qint32(quint32(v)));
        else
            return false;
    }
    if (Value)
        *Value = qint32(v);
    return true;
}

// Takes bare digits without a prefix, at most 16 because that fills 64 bits. On failure *Value is
// untouched.
bool RuleHexToInt64(const QString &Text, qint64 *Value)
{
    const QString t = Text.trimmed();
    if (t.isEmpty() || t.size() > 16 || !IsHexStr(t))
        return false;
    bool ok = false;
    // Read as unsigned because a signed parse would refuse anything above 7FFFFFFFFFFFFFFF;
    // "FFFFFFFFFFFFFFFF" becomes -1 in the cast below.
    const quint64 v = t.toULongLong(&ok, 16);
    if (!ok)
        return false;
    if (Value)
        *Value = qint64(v);
    return true;
}

// Digits is a minimum, never a limit: 255 with 4 digits gives "00FF", but -1 with 4 digits still
// gives sixteen F. The result can therefore be longer than an edit sized for the byte count.
QString RuleInt64ToHex(qint64 Value, qint32 Digits)
{
    return QString::number(quint64(Value), 16).toUpper().rightJustified(qMax(0, Digits), QLatin1Char('0'));
}

bool SelectComboValue(QComboBox *Box, qint32 Value)
{
    const int i = Box ? Box->findData(Value) : -1;
    if (i < 0)
        return false;
    Box->setCurrentIndex(i);
    return true;
}

// A value with no matching item shows as an empty box instead of some other choice. As
// CurrentComboValue() then returns false, GetRule() leaves that stored value alone.
void ShowComboValue(QComboBox *Box, qint32 Value)
{
    if (!SelectComboValue(Box, Value))
        Box->setCurrentIndex(-1);
}

bool CurrentComboValue(const QComboBox *Box, qint32 &Value)
{
    if (Box->currentIndex() < 0)
        return false;
    Value = Box->currentData().toInt();
    return true;
}

// The number goes in as item data, which is what the lookups use, so captions and their order
// carry no meaning.
void FillComboValues(QComboBox *Box, const QList<QPair<QString, qint32>> &Items)
{
    Box->clear();
    for (const QPair<QString, qint32> &item : Items)
        Box->addItem(item.first, item.second);
    Box->setCurrentIndex(0);
}

// Creates both widgets and hands them back through the reference parameters; Parent owns them. The
// byte count starts at its maximum.
void AddRulePosColumns(QHBoxLayout *Row, QWidget *Parent, const QString &BytesCaption, int MinBytes, int MaxBytes,
                       QLineEdit *&PosEdit, QSpinBox *&BytesSpin)
{
    PosEdit = new QLineEdit(QStringLiteral("0"), Parent);
    PosEdit->setObjectName(QStringLiteral("Pos_Edit"));
    PosEdit->setFixedWidth(60);
    AddCaptionedColumn(Row, Parent, QStringLiteral("Position"), PosEdit);
    BytesSpin = new QSpinBox(Parent);
    BytesSpin->setObjectName(QStringLiteral("Bytes_SpinEdit"));
    BytesSpin->setRange(MinBytes, MaxBytes);
    BytesSpin->setValue(MaxBytes);
    AddCaptionedColumn(Row, Parent, BytesCaption, BytesSpin);
}

// A position that does not parse keeps the old one, whereas the byte count is always stored
// because the spin box can only hold a number in its range. Rule must not be null.
void TakeRulePosColumns(PRuleListEntry Rule, const QLineEdit *PosEdit, const QSpinBox *BytesSpin)
{
    qint32 pos = 0;
    if (RuleTextToInt(PosEdit->text(), &pos))
        Rule->iPos = pos;
    Rule->iBytes = BytesSpin->value();
}

// An empty caption still adds a label, which keeps a widget without a caption level with its
// neighbours.
void AddCaptionedColumn(QHBoxLayout *Row, QWidget *Parent, const QString &Caption, QWidget *W, int Stretch)
{
    auto *col = new QVBoxLayout;
    col->setSpacing(2);
    col->addWidget(new QLabel(Caption, Parent));
    col->addWidget(W);
    Row->addLayout(col, Stretch);
}

namespace {

// The characters the position and value edits take.
bool intRuleKeyAllowed(QChar c)
{
    // This checks single characters, not the form of the number; that is left to the parsers.
    // There is no minus sign here, but a negative position can be typed in hexadecimal form.
    if (c == QChar(8) || HexDigitValue(c) >= 0 || c == QLatin1Char('x') || c == QLatin1Char('X'))
        return true;
    return QStringLiteral("#$%'.").contains(c);
}

void setEditColour(QLineEdit *Edit, TColor Colour)
{
    QPalette p = Edit->palette();
    p.setColor(QPalette::Base, ColorToQColor(Colour));
    Edit->setPalette(p);
}

} // namespace

TRuleInt_Frame::TRuleInt_Frame(QWidget *parent) : QGroupBox(QStringLiteral("Rule - Integer Value"), parent)
{
    setObjectName(QStringLiteral("RuleInt_Frame"));
    auto *row = new QHBoxLayout(this);
    row->setSpacing(6);
    AddRulePosColumns(row, this, QStringLiteral("Bytes"), 1, 8, Pos_Edit, Bytes_SpinEdit);
    Val_ComboBox = new QComboBox(this);
    Val_ComboBox->setObjectName(QStringLiteral("Val_ComboBox"));
    AddCaptionedColumn(row, this, QStringLiteral("Mask"), Val_ComboBox);

    // The "0x" is a label beside the edit, so the text holds digits only, as RuleHexToInt64()
    // requires.
    auto hexValue = [this, row](const char *name, const QString &caption) {
        auto *e = new QLineEdit(QStringLiteral("0000000000000000"), this);
        e->setObjectName(QString::fromLatin1(name));
        e->setMinimumWidth(130);
        auto *line = new QHBoxLayout;
        line->setSpacing(1);
        line->addWidget(new QLabel(QStringLiteral("0x"), this));
        line->addWidget(e, 1);
        auto *col = new QVBoxLayout;
        col->setSpacing(2);
        col->addWidget(new QLabel(caption, this));
        col->addLayout(line);
        row->addLayout(col, 1);
        return e;
    };
    Val_Edit = hexValue("Val_Edit", QStringLiteral("Value"));
    Result_ComboBox = new QComboBox(this);
    Result_ComboBox->setObjectName(QStringLiteral("Result_ComboBox"));
    AddCaptionedColumn(row, this, QString(), Result_ComboBox);
    Result_Edit = hexValue("Result_Edit", QStringLiteral("Result"));
    Ascii_TB = NewToolButton(this, "Ascii_TB", QStringLiteral("A"), QStringLiteral("insert ASCII data"));
    AddCaptionedColumn(row, this, QString(), Ascii_TB);

    for (QLineEdit *e : {Pos_Edit, Val_Edit, Result_Edit})
        e->installEventFilter(this);
    connect(Val_ComboBox, &QComboBox::currentIndexChanged, this, [this] { SetMaskState(); });
    connect(Bytes_SpinEdit, &QSpinBox::valueChanged, this, [this] { SetEditLengths(); });
    connect(Ascii_TB, &QToolButton::clicked, this, [this] { Ascii_TBClick(); });
}

void TRuleInt_Frame::InitFrame()
{
    // Clearing and refilling change the current index, which would run SetMaskState() on a
    // half-filled box; it is called once at the end instead.
    const QSignalBlocker b1(Val_ComboBox);
    FillComboValues(Val_ComboBox, {{QStringLiteral("none"), qint32(voNone)},
                                   {QStringLiteral("AND"), qint32(voAnd)},
                                   {QStringLiteral("OR"), qint32(voOR)},
                                   {QStringLiteral("XOR"), qint32(voXOR)}});
    FillComboValues(Result_ComboBox, {{QStringLiteral("="), qint32(roEqu)},
                                      {QStringLiteral(">"), qint32(roGt)},
                                      {QStringLiteral("<"), qint32(roLt)},
                                      {QStringLiteral(">="), qint32(roGte)},
                                      {QStringLiteral("<="), qint32(reLoe)},
                                      {QStringLiteral("<>"), qint32(roUe)}});
    SetMaskState();
    SetEditLengths();
}

// Without a mask operator the value is locked and grey, but its text stays and GetRule() still
// stores it.
void TRuleInt_Frame::SetMaskState()
{
    const bool none = Val_ComboBox->currentData().toInt() == voNone;
    Val_Edit->setReadOnly(none);
    setEditColour(Val_Edit, none ? 0xC0C0C0 : 0xFFFFFF);
}

// Two hexadecimal digits per byte, so 4 bytes allow 8. setMaxLength() also shortens text that is
// already longer, so SetRule() calls this before it fills in the values.
void TRuleInt_Frame::SetEditLengths()
{
    const int len = 2 * Bytes_SpinEdit->value();
    Val_Edit->setMaxLength(len);
    Result_Edit->setMaxLength(len);
}

// Passing nullptr detaches the frame: the widgets keep their contents and GetRule() does nothing.
void TRuleInt_Frame::SetRule(PRuleListEntry Rule)
{
    m_rule = Rule;
    if (!Rule)
        return;
    Pos_Edit->setText(QString::number(Rule->iPos));
    Bytes_SpinEdit->setValue(Rule->iBytes);
    // Called directly because the spin box stays silent when its value is unchanged, and a limit
    // widened for the previous rule would otherwise remain.
    SetEditLengths();
    // Taken from the spin box, which holds the count within 1 to 8: an iBytes of 0 is shown as 1
    // and gives 2 digits.
    const qint32 digits = 2 * Bytes_SpinEdit->value();
    ShowComboValue(Val_ComboBox, Rule->maskOP);
    // A stored value wider than the byte count is shown whole (never cut by the edit's length).
    auto show = [](QLineEdit *e, const QString &t) {
        // With 1 byte the limit is 2, but a stored 0x1234 raises it to 4.
        e->setMaxLength(qMax(e->maxLength(), int(t.size())));
        e->setText(t);
    };
    show(Val_Edit, RuleInt64ToHex(Rule->maskVal, digits));
    ShowComboValue(Result_ComboBox, Rule->resOP);
    show(Result_Edit, RuleInt64ToHex(Rule->resValInt, digits));
    SetMaskState();
}

void TRuleInt_Frame::GetRule()
{
    if (!m_rule)
        return;
    TakeRulePosColumns(m_rule, Pos_Edit, Bytes_SpinEdit);
    qint32 op = 0;
    if (CurrentComboValue(Val_ComboBox, op))
        m_rule->maskOP = TValueOperator(op);
    qint64 v = 0;
    if (RuleHexToInt64(Val_Edit->text(), &v))
        m_rule->maskVal = v;
    if (CurrentComboValue(Result_ComboBox, op))
        m_rule->resOP = TResultOperator(op);
    if (RuleHexToInt64(Result_Edit->text(), &v))
        m_rule->resValInt = v;
}

// Switches between the two notations: "16" becomes "0x0010" and, on the next double click, "16"
// again. Text in another form, and hexadecimal above 2147483647, stays as it is; so -1 turns into
// "0xFFFFFFFF" and does not turn back.
void TRuleInt_Frame::Pos_EditDblClick()
{
    const QString t = Pos_Edit->text().trimmed();
    if (t.startsWith(QLatin1String("0x"), Qt::CaseInsensitive)) {
        bool ok = false;
        const qint64 v = t.mid(2).toLongLong(&ok, 16);
        if (ok && v <= 2147483647LL) {
            Pos_Edit->setText(QString::number(v));
            Pos_Edit->selectAll();
        }
        return;
    }
    bool ok = false;
    const qint32 v = t.toInt(&ok, 10);
    if (ok) {
        const QString hex = QStringLiteral("0x") +
                            QString::number(quint32(v), 16).toUpper().rightJustified(4, QLatin1Char('0'));
        Pos_Edit->setText(hex);
        // The selection starts after "0x", so typing replaces the digits and keeps the prefix.
        Pos_Edit->setSelection(2, int(hex.size()) - 2);
    }
}

void TRuleInt_Frame::Val_EditDblClick()
{
    Val_Edit->setText(PadHexStr(Val_Edit->text(), Val_Edit->maxLength()));
}

void TRuleInt_Frame::Result_EditDblClick()
{
    Result_Edit->setText(PadHexStr(Result_Edit->text(), Result_Edit->maxLength()));
}

void TRuleInt_Frame::Ascii_TBClick()
{
    TAsciiConv_Form *conv = GetAsciiConvForm();
    if (conv->exec() == QDialog::Accepted) {
        const QString hex = conv->HexText();
        if (!hex.isEmpty()) {
            // Goes in at the cursor in place of any selected text, and the edit's length limit
            // still applies.
            Result_Edit->insert(hex);
            Result_Edit->end(false);
        }
    }
}

// Returning true swallows the event before the edit sees it. Pasted text does not pass this check,
// so GetRule() must still cope with anything in the edits.
bool TRuleInt_Frame::eventFilter(QObject *obj, QEvent *ev)
{
    if (obj == Pos_Edit || obj == Val_Edit || obj == Result_Edit) {
        if (ev->type() == QEvent::KeyPress) {
            const QString t = static_cast<QKeyEvent *>(ev)->text();
            // Keys without a character (cursor keys, delete, shortcuts) pass.
            if (!t.isEmpty() && t.at(0).isPrint() && !intRuleKeyAllowed(t.at(0)))
                return true;
        } else if (ev->type() == QEvent::MouseButtonDblClick) {
            if (obj == Pos_Edit)
                Pos_EditDblClick();
            else if (obj == Val_Edit)
                Val_EditDblClick();
            else
                Result_EditDblClick();
            // Swallowed because the edit's own double click selects a word and would replace the
            // selection just made in the position edit.
            return true;
        }
    }
    return QGroupBox::eventFilter(obj, ev);
}
