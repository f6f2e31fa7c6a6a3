/*
 * Shared pieces for a memo that holds hex text: a key check, insertion from the converter dialog,
 * a byte view, and two builders for the widgets around the memo. Nothing is kept between calls;
 * the builders hand the widgets they make back through reference parameters, and the caller
 * updates them from then on.
 */
#include "engine/ui/msgmemorout.h"

#include "core/GenRout.h"
#include "engine/ui/frm_asciiconv.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QTextCursor>
#include <QVBoxLayout>

namespace {

bool hexKeyAllowed(QChar c)
{
    if (c == QChar(8) || HexDigitValue(c) >= 0)
        return true;
    return QStringLiteral("#$%&'(.").contains(c);
}

} // namespace

bool HexMemoKeyRefused(const QEvent *Ev)
{
    if (Ev->type() != QEvent::KeyPress)
        return false;
    const QString t = static_cast<const QKeyEvent *>(Ev)->text();
    // The empty test must come first, as at(0) needs a character. Control characters are not
    // printable and so are not refused.
    return !t.isEmpty() && t.at(0).isPrint() && !hexKeyAllowed(t.at(0));
}

void InsertAsciiConvHex(QPlainTextEdit *Memo)
{
    TAsciiConv_Form *conv = GetAsciiConvForm();
    if (conv->exec() != QDialog::Accepted)
        return;
    const QString hex = conv->HexText();
    if (hex.isEmpty())
        return;
    // Replaces the memo's selection if there is one, otherwise inserts at the caret.
    Memo->insertPlainText(hex);
    Memo->moveCursor(QTextCursor::End);
}

void ShowHexMemoBytes(const QPlainTextEdit *Memo, QPlainTextEdit *BinMemo)
{
    const QString text = Memo->toPlainText();
    // Latin-1 turns each byte into the character of the same code, so bytes from 0x80 up are not
    // decoded as UTF-8: "41E9" shows as "Aé".
    if (!text.isEmpty())
        BinMemo->setPlainText(QString::fromLatin1(HexToStr(text)));
}

QGroupBox *NewBinMemoGroup(QWidget *Parent, QPlainTextEdit *&BinMemo, bool Hidden)
{
    auto *box = new QGroupBox(QStringLiteral("Message Binary Data"), Parent);
    box->setObjectName(QStringLiteral("Bin_GB"));
    auto *bl = new QVBoxLayout(box);
    BinMemo = new QPlainTextEdit(box);
    BinMemo->setObjectName(QStringLiteral("Bin_Memo"));
    BinMemo->setReadOnly(true);
    bl->addWidget(BinMemo);
    // Visibility is set only to hide; otherwise the box simply appears together with its parent.
    if (Hidden)
        box->setVisible(false);
    return box;
}

QWidget *NewMsgLengthPanel(QWidget *Parent, const char *PanelName, const QString &OddText, QLabel *&LenLabel,
                           QLabel *&OddLabel)
{
    auto *panel = new QWidget(Parent);
    panel->setObjectName(QLatin1String(PanelName));
    auto *row = new QHBoxLayout(panel);
    row->setContentsMargins(4, 0, 4, 0);
    row->addWidget(new QLabel(QStringLiteral("length:"), panel));
    LenLabel = new QLabel(QStringLiteral("0"), panel);
    LenLabel->setObjectName(QStringLiteral("Len_Label"));
    OddLabel = new QLabel(OddText, panel);
    OddLabel->setObjectName(QStringLiteral("Odd_Label"));
    // Starts hidden; the caller shows the warning through OddLabel.
    OddLabel->setVisible(false);
    row->addWidget(LenLabel);
    row->addWidget(OddLabel);
    row->addStretch(1);
    return panel;
}
