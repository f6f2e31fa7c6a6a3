// zelrack::TValIpPort_Frame: the rack's value frame of an address and port with an optional
// increment (TIpPortParams; see engine/ui/fr_valbuttons.h): Inc_CB "Increment", IncIp_RB
// "IP-Addr", IncPort_RB "Port" and IpAddr_Frame (TMod_IpAddr_Port_Frame). Both radio buttons
// stay enabled in every state. Clear: octet fields enabled, Inc_CB off, IncPort_RB on, address
// "127.0.0.1", port 0. OK builds Value from the controls (address as a 32-bit number, first
// octet high) and calls OnOK. The multi-set form's "IP/Port" adds to the address, or to the
// port (capped at 65535), the count of clients done so far when the increment is on. GUI thread
// only.
#pragma once

#include "engine/ui/fr_valbuttons.h"

#include <QWidget>

class QCheckBox;
class QPushButton;
class QRadioButton;
class TMod_IpAddr_Port_Frame;

namespace zelrack {

struct TIpPortParams {
    bool bIncPort = false;
    bool bIncIp = false;
    bool bInc = false;
    qint32 IpAddr = 0;
    qint32 Port = 0;
};

class TValIpPort_Frame : public QWidget {
public:
    explicit TValIpPort_Frame(QWidget *parent = nullptr);

    void Clear();
    void OK_BitBtnClick();
    void Cancel_BitBtnClick();
    void Inc_CBClick();

    QCheckBox *Inc_CB = nullptr;
    QRadioButton *IncIp_RB = nullptr, *IncPort_RB = nullptr;
    TMod_IpAddr_Port_Frame *IpAddr_Frame = nullptr;
    QPushButton *OK_BitBtn = nullptr, *Cancel_BitBtn = nullptr;

    TIpPortParams Value;
    TValFrameNotify OnOK, OnCancel;
};

} // namespace zelrack
