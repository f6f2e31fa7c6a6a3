// TValSpin_Frame: the value frame of a bounded integer (see engine/ui/fr_valbuttons.h):
// Value_SpinEdit with its value, limits and step set by the owner; OK takes the spin edit's
// value into Value and calls OnOK. GUI thread only.
#pragma once

#include "engine/ui/fr_valbuttons.h"

#include <QWidget>

class QLabel;
class QPushButton;
class QSpinBox;

class TValSpin_Frame : public QWidget {
public:
    explicit TValSpin_Frame(QWidget *parent = nullptr);

    void SetValueName(const QString &Name);
    void SetValue(qint32 I);
    void SetMinValue(qint32 I);
    void SetMaxValue(qint32 I);
    void SetIncrement(qint32 I);
    void OK_BitBtnClick();
    void Cancel_BitBtnClick();

    QLabel *Name_Label = nullptr;
    QSpinBox *Value_SpinEdit = nullptr;
    QPushButton *OK_BitBtn = nullptr, *Cancel_BitBtn = nullptr;

    qint32 Value = 0;
    TValFrameNotify OnOK, OnCancel;
};
