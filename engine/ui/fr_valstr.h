// TValStr_Frame: the value frame of a text (see engine/ui/fr_valbuttons.h). Value_Edit's width
// follows the frame (frame width minus its left minus 4). OK takes the text into Value and calls
// OnOK. GUI thread only.
#pragma once

#include "engine/ui/fr_valbuttons.h"

#include <QWidget>

class QLabel;
class QLineEdit;
class QPushButton;

class TValStr_Frame : public QWidget {
public:
    explicit TValStr_Frame(QWidget *parent = nullptr);

    void SetValueName(const QString &Name);
    void SetValue(const QString &S);
    void OK_BitBtnClick();
    void Cancel_BitBtnClick();

    QLabel *Name_Label = nullptr;
    QLineEdit *Value_Edit = nullptr;
    QPushButton *OK_BitBtn = nullptr, *Cancel_BitBtn = nullptr;

    QString Value;
    TValFrameNotify OnOK, OnCancel;
};
