// TSetupAyt_Form, "Setup AYT Message": the dialog of one keep-alive entry. Tool bar Get_TB "Get
// Message" (from the message library window), AddMsg_TB "Add this Message" (into the library's
// keep-alive category: "message successfully added" / "add message failed"), Clear_TB "clear
// Message", Ascii_TB "insert ASCII data", Bin_TB "show binary data" (toggle: the group "Message
// Binary Data" below the message), Hex_TB "HEX Data" (toggle); the message memo, Name_Edit,
// "send as" Bin_RB "BIN" / Text_RB "ASCII", Time_SpinEdit ("Time [ms]", 50 to 10000000, step
// 10), the processor bar in "Processor" and the byte count in Len_Label; "&Ok" and "Cancel".
//
// Hex input while Hex_TB is down: a message that is not valid hex (empty or with other
// characters than 0-9, A-F, a-f) is reduced to its hex digits, a "0" put in front of an odd
// count, in upper case (1, 2, a blank, 3, G give 0123); valid hex, lower case too, stays as
// typed; the keyboard gives only hex digits and backspace ("#" and "." are ignored). The length
// is half the hex digits while Hex_TB is down, else the characters.
//
// OK with an empty name shows "Name is not defined", with an empty message "Message is not
// defined" (both when both are empty; caption "Zel-Rack") and the dialog stays open. Choosing a
// processor writes it into the entry's processor use at once (as the Part of the design has
// it, also when the dialog is then cancelled). GUI thread only.
#pragma once

#include "rack/racklists.h"

#include <QDialog>

class QGroupBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QToolButton;
class TPreProcessor_Frame;

class TSetupAyt_Form : public QDialog {
public:
    explicit TSetupAyt_Form(QWidget *parent = nullptr);

    QToolButton *Get_TB = nullptr, *AddMsg_TB = nullptr, *Clear_TB = nullptr, *Ascii_TB = nullptr, *Bin_TB = nullptr,
                *Hex_TB = nullptr;
    QGroupBox *Msg_GB = nullptr, *Bin_GB = nullptr, *Proc_GB = nullptr;
    QPlainTextEdit *Msg_Memo = nullptr, *Bin_Memo = nullptr;
    QLineEdit *Name_Edit = nullptr;
    QRadioButton *Bin_RB = nullptr, *Text_RB = nullptr;
    QSpinBox *Time_SpinEdit = nullptr;
    QLabel *Len_Label = nullptr;
    TPreProcessor_Frame *PreProc_Frame = nullptr;
    QPushButton *Ok_BitBtn = nullptr, *Cancel_BitBtn = nullptr;

    // The entry whose processor use the processor bar edits.
    PAytMsgListEntry Entry;

    void FormShow();
    void Ok_BitBtnClick();
    void Get_TBClick();
    void AddMsg_TBClick();
    void UpdateLength();
    void CleanHexInput();

protected:
    void showEvent(QShowEvent *e) override;
    bool eventFilter(QObject *obj, QEvent *ev) override;

private:
    bool m_cleaning = false;
};
