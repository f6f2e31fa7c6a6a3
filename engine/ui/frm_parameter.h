// The key/value dialog ("Setup Parameter"): the caller fills Key_Edit and Value_Memo, sets
// Keys to the keys its value list already holds, shows the dialog modally and reads the two
// fields after OK. OK refuses an empty key and a key already in Keys (compared without regard
// to case, as the value lists look keys up). Created once per program (Parameter_Form,
// GetParameterForm). GUI thread only.
#pragma once

#include <QDialog>
#include <QStringList>

class QLineEdit;
class QPlainTextEdit;
class QPushButton;

class TParameter_Form : public QDialog {
    Q_OBJECT
public:
    explicit TParameter_Form(QWidget *parent = nullptr);
    ~TParameter_Form() override;

    QLineEdit *Key_Edit = nullptr;
    QPlainTextEdit *Value_Memo = nullptr;
    QPushButton *OK_BitBtn = nullptr;
    QPushButton *Cancel_BitBtn = nullptr;

    // The keys of the caller's value list, which must stay unique.
    QStringList Keys;

    void OK_BitBtnClick();
};

extern TParameter_Form *Parameter_Form;
TParameter_Form *GetParameterForm();
