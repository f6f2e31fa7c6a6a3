// The integer value frame (see the header).
#include "engine/ui/fr_valint.h"

#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

// Parses in three steps: skip blanks and a sign, pick the base from a prefix, then add up digits
// to the end of the text. A trailing blank or any other foreign character gives nothing.
std::optional<qint32> ReadValInt(const QString &Text)
{
    qsizetype i = 0;
    const qsizetype n = Text.size();
    while (i < n && Text.at(i) == QLatin1Char(' '))
        ++i;
    bool neg = false;
    if (i < n && (Text.at(i) == QLatin1Char('-') || Text.at(i) == QLatin1Char('+'))) {
        neg = Text.at(i) == QLatin1Char('-');
        ++i;
    }
    int base = 10;
    if (i < n) {
        const QChar c = Text.at(i);
        if (c == QLatin1Char('$') || c == QLatin1Char('x') || c == QLatin1Char('X')) {
            base = 16;
            ++i;
        } else if (c == QLatin1Char('%')) {
            base = 2;
            ++i;
        } else if (c == QLatin1Char('&')) {
            base = 8;
            ++i;
        } else if (c == QLatin1Char('0') && i + 1 < n &&
                   (Text.at(i + 1) == QLatin1Char('x') || Text.at(i + 1) == QLatin1Char('X'))) {
            base = 16;
            i += 2;
        }
    }
    // No digit is left: an empty text, a lone sign or a bare prefix such as "0x" gives nothing.
    if (i >= n)
        return std::nullopt;
    quint64 v = 0;
    for (; i < n; ++i) {
        const QChar c = Text.at(i);
        int digit = -1;
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
            digit = c.unicode() - '0';
        else if (c >= QLatin1Char('a') && c <= QLatin1Char('f'))
            digit = c.unicode() - 'a' + 10;
        else if (c >= QLatin1Char('A') && c <= QLatin1Char('F'))
            digit = c.unicode() - 'A' + 10;
        if (digit < 0 || digit >= base)
            return std::nullopt;
        v = v * quint64(base) + quint64(digit);
        // Checked after each digit, so v is at most 0xFFFFFFFF before the next step and times 16
        // still fits 64 bits, however long the text is.
        if (v > 0xFFFFFFFFull)
            return std::nullopt;
    }
    qint64 s;
    // Decimal 4294967291 is refused here, while 0xFFFFFFFB, the same number, goes on to the bit
    // form below.
    if (base == 10) {
        s = neg ? -qint64(v) : qint64(v);
        if (s < qint64(INT32_MIN) || s > qint64(INT32_MAX))
            return std::nullopt;
        return qint32(s);
    }
    const qint32 bits = qint32(quint32(v));
    // Negates in unsigned arithmetic, where wrapping is defined: "-0x10" gives -16, and
    // "-0x80000000" gives the lowest 32-bit value without signed overflow.
    return neg ? qint32(quint32(0) - quint32(bits)) : bits;
}

TValInt_Frame::TValInt_Frame(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("ValInt_Frame"));
    auto *v = new QVBoxLayout(this);
    v->setContentsMargins(4, 4, 4, 4);
    v->setSpacing(2);
    Name_Label = new QLabel(this);
    Name_Label->setObjectName(QStringLiteral("Name_Label"));
    Value_Edit = new QLineEdit(this);
    Value_Edit->setObjectName(QStringLiteral("Value_Edit"));
    Value_Edit->setFixedWidth(160);
    // Key presses and double clicks of the edit reach eventFilter before the edit itself.
    Value_Edit->installEventFilter(this);
    v->addWidget(Name_Label);
    v->addWidget(Value_Edit);
    v->addSpacing(2);
    v->addLayout(MakeValFrameButtons(this, OK_BitBtn, Cancel_BitBtn));
    v->addStretch(1);
    connect(OK_BitBtn, &QPushButton::clicked, this, [this] { OK_BitBtnClick(); });
    connect(Cancel_BitBtn, &QPushButton::clicked, this, [this] { Cancel_BitBtnClick(); });
}

void TValInt_Frame::SetValueName(const QString &Name)
{
    Name_Label->setText(Name);
}

void TValInt_Frame::SetValue(qint32 I)
{
    // Only the edit changes; Value follows at the next OK.
    Value_Edit->setText(QString::number(I));
}

void TValInt_Frame::OK_BitBtnClick()
{
    const std::optional<qint32> v = ReadValInt(Value_Edit->text());
    if (!v)
        return;
    Value = *v;
    if (OnOK)
        OnOK(this);
}

void TValInt_Frame::Cancel_BitBtnClick()
{
    if (OnCancel)
        OnCancel(this);
}

bool TValInt_Frame::AcceptsKey(const QString &Text, QChar C)
{
    if (C == QLatin1Char('\b'))
        return true;
    if (C == QLatin1Char('x') || C == QLatin1Char('X'))
        return Text.isEmpty() || Text == QLatin1String("0");
    static const QString common = QStringLiteral("#$%'.0123456789");
    if (common.contains(C))
        return true;
    const QString up = Text.toUpper();
    const bool hex = up.startsWith(QLatin1String("0X")) || up.startsWith(QLatin1Char('X'));
    return hex && QStringLiteral("ABCDEFabcdef").contains(C);
}

void TValInt_Frame::Value_EditDblClick()
{
    const QString t = Value_Edit->text();
    const std::optional<qint32> v = ReadValInt(t);
    if (!v)
        return;
    // The test is case-sensitive: "0X1F" counts as not yet switched and becomes "0x1F", and the
    // next double click gives 31.
    if (t.startsWith(QLatin1String("0x"))) {
        Value_Edit->setText(QString::number(*v));
        Value_Edit->selectAll();
    } else {
        // The cast keeps the 32-bit pattern: -5 becomes 4294967291, written as 0xFFFFFFFB. Only
        // the digits are upper-cased, since the prefix must stay "0x" for the test above.
        Value_Edit->setText(QStringLiteral("0x") + QString::number(quint32(*v), 16).toUpper());
        Value_Edit->setSelection(2, Value_Edit->text().size() - 2);
    }
}

// Returning true swallows the event; returning false lets the edit handle it.
bool TValInt_Frame::eventFilter(QObject *o, QEvent *e)
{
    if (o == Value_Edit) {
        if (e->type() == QEvent::KeyPress) {
            auto *k = static_cast<QKeyEvent *>(e);
            const QString text = k->text();
            if (k->modifiers() & Qt::ControlModifier)
                return false;
            // Keys without a printable character, such as arrows or Enter, bypass the filter.
            // Pasted text does too, so ReadValInt has the final say at OK.
            if (text.size() == 1 && (text.at(0).isPrint() || text.at(0) == QLatin1Char('\b')) &&
                !AcceptsKey(Value_Edit->text(), text.at(0)))
                return true;
        } else if (e->type() == QEvent::MouseButtonDblClick) {
            Value_EditDblClick();
            // Swallowed, because the edit's own double click would select a word and replace the
            // selection just made.
            return true;
        }
    }
    return QWidget::eventFilter(o, e);
}
