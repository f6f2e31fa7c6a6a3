// TValSendMsg_Frame: the value frame of a message to send (TSendMsg; see
// engine/ui/fr_valbuttons.h): SendAyt_CB "Send", BinAyt_RB "Bin", AsciiAyt_RB "ASCII" and
// SendAyt_Edit. Clear restores SendAyt_CB off, BinAyt_RB on and an empty edit. OK builds Value
// from the controls and calls OnOK; an owner may assign Value directly (not shown). GUI thread
// only.
#pragma once

#include "engine/ui/fr_valbuttons.h"

#include <QWidget>

class QCheckBox;
class QLineEdit;
class QPushButton;
class QRadioButton;

struct TSendMsg {
    bool bSend = false;
    bool bBin = false;
    QString sMsg;
};

class TValSendMsg_Frame : public QWidget {
public:
    explicit TValSendMsg_Frame(QWidget *parent = nullptr);

    void Clear();
    void OK_BitBtnClick();
    void Cancel_BitBtnClick();

    QCheckBox *SendAyt_CB = nullptr;
    QRadioButton *BinAyt_RB = nullptr, *AsciiAyt_RB = nullptr;
    QLineEdit *SendAyt_Edit = nullptr;
    QPushButton *OK_BitBtn = nullptr, *Cancel_BitBtn = nullptr;

    TSendMsg Value;
    TValFrameNotify OnOK, OnCancel;
};
