// TValInt_Frame: the value frame of a 32-bit signed integer (see engine/ui/fr_valbuttons.h).
//
// OK reads the text of Value_Edit (ReadValInt): optional leading blanks and a sign, then decimal,
// or base 16 after "$", "x" or "0x" (either case of x), base 2 after "%", base 8 after "&". A
// decimal text must lie in the 32-bit signed range; a text of another base may use all 32 bits
// (0xFFFFFFFB reads as -5, the form the notation switch writes). Only a text that reads sets
// Value and calls OnOK; any other OK does nothing.
//
// Key filter (each typed character, judged on the whole text): "x"/"X" only when the text is
// empty or "0"; in hex mode (the text in upper case begins with "0X" or "X") backspace, "#", "$",
// "%", "'", ".", 0-9, A-F, a-f; otherwise backspace, "#", "$", "%", "'", "." and 0-9. Shortcuts
// with Ctrl pass. A double click switches the notation: a text beginning with "0x" becomes its
// decimal form (all selected), any other text that reads becomes "0x" and its upper-case hex
// digits without leading zeros (negatives in 32-bit two's complement, the digits selected); a
// text that does not read stays. GUI thread only.
#pragma once

#include "engine/ui/fr_valbuttons.h"

#include <QWidget>
#include <optional>

class QLabel;
class QLineEdit;
class QPushButton;

// The number a text reads as, or nothing (see the header).
std::optional<qint32> ReadValInt(const QString &Text);

class TValInt_Frame : public QWidget {
public:
    explicit TValInt_Frame(QWidget *parent = nullptr);

    void SetValueName(const QString &Name);
    void SetValue(qint32 I);
    void OK_BitBtnClick();
    void Cancel_BitBtnClick();
    void Value_EditDblClick();
    // Whether the key filter lets the character C through with the text Text.
    static bool AcceptsKey(const QString &Text, QChar C);

    QLabel *Name_Label = nullptr;
    QLineEdit *Value_Edit = nullptr;
    QPushButton *OK_BitBtn = nullptr, *Cancel_BitBtn = nullptr;

    qint32 Value = 0;
    TValFrameNotify OnOK, OnCancel;

protected:
    bool eventFilter(QObject *o, QEvent *e) override;
};
