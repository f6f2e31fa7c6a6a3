// What the message dialogs (message edit, automatic-response entry) do alike with their data
// memo: the keys it takes, the ASCII converter's text inserted at the caret, the binary view
// below it (its group box is the sending pages' too), and the length line under it. What the dialogs keep apart (when keys are checked,
// the colours, the warning text) stays with each dialog. GUI thread only; every widget made
// here belongs to the parent given.
#pragma once

#include <QString>

class QEvent;
class QGroupBox;
class QLabel;
class QPlainTextEdit;
class QWidget;

// True for a key press whose first character is printable and neither a hex digit, backspace
// nor one of # $ % & ' ( . (keys without a character, such as cursor keys, pass).
bool HexMemoKeyRefused(const QEvent *Ev);
// Shows the ASCII converter; on OK a hex text it gives is inserted at Memo's caret and the caret
// goes to the end.
void InsertAsciiConvHex(QPlainTextEdit *Memo);
// BinMemo shows the bytes of Memo's hex text (left as it is while Memo is empty).
void ShowHexMemoBytes(const QPlainTextEdit *Memo, QPlainTextEdit *BinMemo);
// The "Message Binary Data" group box ("Bin_GB") holding the read-only "Bin_Memo"; hidden
// when Hidden (the dialogs), else left to its parent (the sending pages).
QGroupBox *NewBinMemoGroup(QWidget *Parent, QPlainTextEdit *&BinMemo, bool Hidden = true);
// A panel named PanelName: "length:", the count "Len_Label" ("0") and the hidden warning
// "Odd_Label" with the text OddText.
QWidget *NewMsgLengthPanel(QWidget *Parent, const char *PanelName, const QString &OddText, QLabel *&LenLabel,
                           QLabel *&OddLabel);
