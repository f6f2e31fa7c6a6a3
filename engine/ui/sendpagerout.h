// What the sending pages (single message, keep-alive, IPC receiver) do alike: the message
// memo in hex entry mode, its printable view, the ASCII converter, and the processor bar
// bound to the page's client/server processor slot. GUI thread only.
#pragma once

#include "core/gen_datadefs.h"

#include <QObject>
#include <QString>

class QPlainTextEdit;
class QToolButton;
class QWidget;
class TBevelLabel;
class TPreProcessor_Frame;

// Drops the keys a hex memo does not take while its hex button is down: only backspace,
// 0-9, A-F, a-f and # $ % & ' ( . pass (and the editing keys without text).
class THexKeyFilter : public QObject {
public:
    THexKeyFilter(QObject *parent, QToolButton *HexButton) : QObject(parent), m_hex(HexButton) {}

protected:
    bool eventFilter(QObject *obj, QEvent *ev) override;

private:
    QToolButton *m_hex;
};

// With Hex on and a text that is not pure hex: the text becomes its normalised hex digits
// (upper case, a leading "0" for an odd count) and the caret goes to the end.
void NormalizeHexMemoText(QPlainTextEdit *Memo, bool Hex);
// The printable view of the memo's hex text ("." for bytes that are not printable).
void UpdateBinMemoText(QPlainTextEdit *Memo, QPlainTextEdit *BinMemo);
// The raw bytes of the memo's hex text as the binary view holds them (cut at a zero byte).
QString HexToStrText(const QString &Hex);
// Shows the ASCII converter; on OK its hex text is inserted at the caret of Memo.
void InsertAsciiConvText(QWidget *Parent, QPlainTextEdit *Memo);
// The caret of Memo to twice the caret of BinMemo, Memo focused.
void BinMemoToMemoCaret(QPlainTextEdit *BinMemo, QPlainTextEdit *Memo);
// A double-click in BinMemo runs BinMemoToMemoCaret.
void InstallBinMemoDblClick(QPlainTextEdit *BinMemo, QPlainTextEdit *Memo);

// The bar shows the slot's processor and parameters, the main window as owner form.
void ShowSlotProcessor(TPreProcessor_Frame *Frame, PClSvrPreProcessor Slot, QWidget *Owner);
// The slot takes the bar's processor (or none) and parameters; the assignment file is written.
void TakeSlotProcessor(TPreProcessor_Frame *Frame, PClSvrPreProcessor Slot);
// The slot takes the bar's parameters; the assignment file is written.
void TakeSlotProcessorParams(TPreProcessor_Frame *Frame, PClSvrPreProcessor Slot);
// Text through the bar's processor (UTF-8 bytes in and out); unchanged without one.
QString ProcessTextThrough(TPreProcessor_Frame *Frame, const QString &Text);
