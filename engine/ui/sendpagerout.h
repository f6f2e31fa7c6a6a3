// What the sending pages (single message, keep-alive, IPC receiver, message list) do alike:
// the message memo in hex entry mode, its printable view, the rows the
// pages build alike (send button with start switch, state LEDs), the components of the
// message memo (TMsgMemoParts), and the processor bar bound to the page's client/server
// processor slot (TSlotProcessorPage). What the pages keep apart (names, captions, hints,
// sizes) is passed in. GUI thread only; every widget made here belongs to the parent given.
#pragma once

#include "controls/ctrltypes.h"
#include "core/gen_datadefs.h"
#include "engine/clserv_settings.h"
#include "engine/ui/clserv_mainwnd.h"

#include <QObject>
#include <QString>

class QBoxLayout;
class QGroupBox;
class QHBoxLayout;
class QMargins;
class QPlainTextEdit;
class QPushButton;
class QToolButton;
class QWidget;
class TBevelLabel;
class TLedLabel;
class TPreProcessor_Frame;
class QVBoxLayout;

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
// The caret of Memo to twice the caret of BinMemo, Memo focused.
void BinMemoToMemoCaret(QPlainTextEdit *BinMemo, QPlainTextEdit *Memo);
// A double-click in BinMemo runs BinMemoToMemoCaret.
void InstallBinMemoDblClick(QPlainTextEdit *BinMemo, QPlainTextEdit *Memo);

// The bar shows the slot's processor and parameters, the main window as owner form.
void ShowSlotProcessor(TPreProcessor_Frame *Frame, PClSvrPreProcessor Slot, QWidget *Owner);
// The slot takes the bar's processor (or none) and parameters; the assignment file ProcFile
// (the settings' ClSvrProcFile) is written.
void TakeSlotProcessor(TPreProcessor_Frame *Frame, PClSvrPreProcessor Slot, const QString &ProcFile);
// The slot takes the bar's parameters; the assignment file ProcFile is written.
void TakeSlotProcessorParams(TPreProcessor_Frame *Frame, PClSvrPreProcessor Slot, const QString &ProcFile);
// Text through the bar's processor (UTF-8 bytes in and out); unchanged without one.
QString ProcessTextThrough(TPreProcessor_Frame *Frame, const QString &Text);

// Page Name's own set-up: its minimum size (160 x 80, so its rows never hold the main window
// wider or taller) and its vertical layout without margins, which is returned.
QVBoxLayout *SetupSendPage(QWidget *Page, const char *Name);
// A row panel Name of Parent (returned in Panel) with a horizontal layout (returned) with the
// given margins and spacing (a negative spacing keeps the style's own).
QHBoxLayout *NewPageRow(QWidget *Parent, const char *Name, QWidget *&Panel, const QMargins &Margins, int Spacing = -1);
// The memo tool buttons the pages share, with the same names, captions and hints everywhere.
enum class TMemoTool { Clear, Ascii, Bin, Hex };
// A button of Panel: "Clear_TB" (clear Message), "Ascii_TB" (insert ASCII data), or the switches
// "Bin_TB" (show binary data) and "Hex_TB" (HEX Data).
QToolButton *NewMemoTool(QWidget *Panel, TMemoTool Tool);

// Shows BinMemo's group with the printable view of Memo's hex text when Show, else hides it.
void ShowBinMemoGroup(QGroupBox *BinGB, bool Show, QPlainTextEdit *Memo, QPlainTextEdit *BinMemo);
// The message group box "Msg_GB" (caption Title) holding the memo "Msg_Memo".
QGroupBox *NewMsgMemoGroup(QWidget *Parent, const QString &Title, QPlainTextEdit *&Memo);

// The page's "Send_Panel": the push button "Send_Btn" ("Send") and the checkable "Start_TB".
QWidget *NewSendPanel(QWidget *Parent, QPushButton *&SendBtn, QToolButton *&StartTB);
// The font colour of the pages' value labels: light, as in the main windows' header, on the
// labels' dark field.
constexpr TColor PageValueFontColor = 0xE0E0E0;
// An LED named Name (16 x 16) with the tool tip Hint and the caption Caption written to its
// right ("<Name>_Caption"), both in a small panel that is returned.
QWidget *NewCaptionedLed(QWidget *Parent, const char *Name, const QString &Caption, const QString &Hint,
                         TLedLabel *&Led);
// A value label Name (light text on its dark field, at least MinWidth x 20, tool tip Caption)
// under its caption label Caption ("<Name>_Caption"), both in a small panel that is returned.
QWidget *NewCaptionedValue(QWidget *Parent, const char *Name, const QString &Caption, int MinWidth,
                           TBevelLabel *&Value);
// A value label Name with light text on its dark field, at least MinWidth x 20.
TBevelLabel *NewValueLabel(QWidget *Parent, const char *Name, int MinWidth);
// The run indicators of a timer-driven page, added to Row: the "On" LED OnName, the "Data" LED
// DataName (off again after 200 ms), each with its caption, and "Auto_Label" ("Auto").
void AddRunIndicators(QWidget *Panel, QBoxLayout *Row, const char *OnName, const char *DataName, TLedLabel *&OnLed,
                      TLedLabel *&DataLed, TBevelLabel *&AutoLabel);

// The components of a page's message memo: its tool buttons on the page's "Top_Panel", the
// memo in "Msg_GB" and its binary view in "Bin_GB". The page makes them (NewPageRow,
// NewMemoTool, NewMsgMemoGroup, NewBinMemoGroup) and owns them.
struct TMsgMemoParts {
    QWidget *Top_Panel = nullptr;
    QToolButton *Clear_TB = nullptr;
    QToolButton *Ascii_TB = nullptr;
    QToolButton *Bin_TB = nullptr;
    QToolButton *Hex_TB = nullptr;
    QGroupBox *Msg_GB = nullptr;
    QPlainTextEdit *Msg_Memo = nullptr;
    QGroupBox *Bin_GB = nullptr;
    QPlainTextEdit *Bin_Memo = nullptr;

    // The binary view shows the memo's hex text.
    void UpdateBinMemo() { UpdateBinMemoText(Msg_Memo, Bin_Memo); }
};

// A sending page with a processor bar bound to its client/server processor slot: every
// processor call of the main window goes to the bar. The page makes the bar in its InitFrame
// (InitProcessorBar) and frees it in its DoneFrame (DoneProcessorBar); the bar is the page's.
// The assignment file is the one of the settings value the page was given.
class TSlotProcessorPage : public TClSvrPageFrame {
public:
    TSlotProcessorPage(PClSvrPreProcessor Slot, QWidget *Owner, const TClSvrSettings &Values)
        : ProcessorSlot(Slot), m_owner(Owner), m_settings(Values)
    {}

    PClSvrPreProcessor ProcessorSlot = nullptr;
    TPreProcessor_Frame *ProcessorFrame = nullptr;

    QString ProcessData(const QString &Data) override;
    bool IsProcessorLoaded() const override;
    void SetProcessorActive(bool Active) override;
    void ClearProcessor() override;

protected:
    // Makes the bar (at the end of Panel's layout), binds it to the slot (a change of processor
    // or parameters is written to the assignment file) and shows the slot's processor with the
    // page's owner as owner form.
    void InitProcessorBar(QWidget *Panel);
    // Unloads and frees the bar.
    void DoneProcessorBar();
    // Plain through the bar's processor to every peer (IsText: sent as text); nothing without
    // a main window.
    void SendToPeers(const QString &Plain, bool IsText);

private:
    QWidget *m_owner;
    const TClSvrSettings &m_settings;
};
