// TValProtocol_Frame: the value frame of a protocol code (TIpProtocol; see
// engine/ui/fr_valbuttons.h). Value_ComboBox is a drop-down list whose items each carry a code.
//
// The items are the owner's: FillProtocols empties the list, adds the owner's items in order and
// selects the first (the rack offers UDP, TCP and IPC, what a rack client can run; the toolbox
// fills its own). SetValue(Code) selects the item carrying Code and also makes Code the value OK
// keeps when no item is chosen (a code the list does not hold selects nothing), so an OK never
// reads a missing item and never hands back a code other than the one loaded or chosen. OK takes
// the selected item's code into Value and calls OnOK. GUI thread only.
#pragma once

#include "engine/ui/fr_valbuttons.h"

#include <QList>
#include <QWidget>

class QComboBox;
class QLabel;
class QPushButton;

struct TValProtocolItem {
    QString Name;
    qint32 Code = 0;
};

class TValProtocol_Frame : public QWidget {
public:
    explicit TValProtocol_Frame(QWidget *parent = nullptr);

    void FillProtocols(const QList<TValProtocolItem> &Items);
    void SetValueName(const QString &Name);
    void SetValue(qint32 Code);
    void OK_BitBtnClick();
    void Cancel_BitBtnClick();

    QLabel *Name_Label = nullptr;
    QComboBox *Value_ComboBox = nullptr;
    QPushButton *OK_BitBtn = nullptr, *Cancel_BitBtn = nullptr;

    qint32 Value = 0;
    TValFrameNotify OnOK, OnCancel;
};
