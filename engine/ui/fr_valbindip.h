// TValBindIp_Frame: the value frame of a bind address (TBindParams; see
// engine/ui/fr_valbuttons.h): Act_CB "Bind IP-Addr / Port" and BindIpAddr_Frame
// (TMod_IpAddr_Port_Frame). Clear restores address "127.0.0.1", port 0 and Act_CB off. OK builds
// Value from the controls (the address as a 32-bit number, first octet in the high byte; the
// port as the address frame reads it, 0 when it is no number) and calls OnOK. An owner may
// assign Value directly; the controls do not show it. GUI thread only.
#pragma once

#include "engine/ui/fr_valbuttons.h"

#include <QWidget>

class QCheckBox;
class QPushButton;
class TMod_IpAddr_Port_Frame;

struct TBindParams {
    bool bBind = false;
    qint32 IpAddr = 0;
    qint32 Port = 0;
};

class TValBindIp_Frame : public QWidget {
public:
    explicit TValBindIp_Frame(QWidget *parent = nullptr);

    void Clear();
    void OK_BitBtnClick();
    void Cancel_BitBtnClick();

    QCheckBox *Act_CB = nullptr;
    TMod_IpAddr_Port_Frame *BindIpAddr_Frame = nullptr;
    QPushButton *OK_BitBtn = nullptr, *Cancel_BitBtn = nullptr;

    TBindParams Value;
    TValFrameNotify OnOK, OnCancel;
};
