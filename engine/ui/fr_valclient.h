// TValClient_Frame: the value frame of a client/server role (see engine/ui/fr_valbuttons.h):
// Client_RB "Client" and Server_RB "Server"; Value is True for the client role. SetValue(B)
// chooses Client_RB when B, else Server_RB. OK, and every change of Server_RB by the user (not
// by SetValue), take Client_RB into Value and call OnOK. GUI thread only.
#pragma once

#include "engine/ui/fr_valbuttons.h"

#include <QWidget>

class QPushButton;
class QRadioButton;

class TValClient_Frame : public QWidget {
public:
    explicit TValClient_Frame(QWidget *parent = nullptr);

    void SetValue(bool B);
    void OK_BitBtnClick();
    void Cancel_BitBtnClick();

    QRadioButton *Client_RB = nullptr, *Server_RB = nullptr;
    QPushButton *OK_BitBtn = nullptr, *Cancel_BitBtn = nullptr;

    bool Value = true;
    TValFrameNotify OnOK, OnCancel;

private:
    bool m_loading = false;
};
