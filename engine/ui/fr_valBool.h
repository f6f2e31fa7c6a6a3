// TValBool_Frame: the value frame of a Boolean (see engine/ui/fr_valbuttons.h for what every
// value frame does). SetValueName gives the caption of Value_CB, SetValue its check mark; OK
// takes the check mark into Value and calls OnOK. GUI thread only.
#pragma once

#include "engine/ui/fr_valbuttons.h"

#include <QWidget>

class QCheckBox;
class QPushButton;

class TValBool_Frame : public QWidget {
public:
    explicit TValBool_Frame(QWidget *parent = nullptr);

    void SetValueName(const QString &Name);
    void SetValue(bool B);
    void OK_BitBtnClick();
    void Cancel_BitBtnClick();

    QCheckBox *Value_CB = nullptr;
    QPushButton *OK_BitBtn = nullptr, *Cancel_BitBtn = nullptr;

    bool Value = false;
    TValFrameNotify OnOK, OnCancel;
};
