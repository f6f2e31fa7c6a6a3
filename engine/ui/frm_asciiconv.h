// The ASCII to hex converter ("ASCII to Hex Converter"): the user types text and reads its
// bytes as hex digits; "Insert" hands the hex text back to the caller, which inserts it at
// its cursor. Each program creates the form once (AsciiConv_Form) and shows it modally; the
// callers read Hex_Memo after OK. GUI thread only.
#pragma once

#include <QDialog>

class QPlainTextEdit;
class QPushButton;
class QToolButton;
class QWidget;

class TAsciiConv_Form : public QDialog {
    Q_OBJECT
public:
    explicit TAsciiConv_Form(QWidget *parent = nullptr);

    QWidget *Top_Panel = nullptr;
    QToolButton *Clear_TB = nullptr;
    QPlainTextEdit *ASCII_Memo = nullptr;
    QPlainTextEdit *Hex_Memo = nullptr;
    QPushButton *Ok_BitBtn = nullptr;
    QPushButton *Cancel_BitBtn = nullptr;

    // The converted text as the callers take it (the text of Hex_Memo).
    QString HexText() const;

    void ASCII_MemoChange();
    void Clear_TBClick();

protected:
    void showEvent(QShowEvent *e) override;
};

// The program's converter, made at its first use (owned by the application).
extern TAsciiConv_Form *AsciiConv_Form;
TAsciiConv_Form *GetAsciiConvForm();
