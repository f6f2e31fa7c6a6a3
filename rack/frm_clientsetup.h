// The two dialogs of the rack tree: TZelRackClientSettings_Form ("Rack-Slot Setup") edits one
// rack client slot, TAddRackClients_Form ("Add Rack-Clients") asks how many clients and servers
// of one protocol to add at once.
//
// Rack-Slot Setup. The caller sets Slot (and Rack, the rack a new slot joins) and calls Execute.
// The layout follows the role and protocol: a UDP or TCP client shows "Destination Address/Port"
// with the client's address and bind port; a server "Listener Port", 0.0.0.0 and bind port 0,
// both disabled; IPC hides the IP group, shows the IPC group with the client's id, chooses Client
// and disables Server. The dialog's height is the sum of its groups (the hidden ones count 0).
// A protocol the list does not hold shows "TCP". The protocol boxes take no typed text, so an
// item is always chosen. OK applies the fields to the client in the order of the design
// (role, protocol, addresses, ports, Bind, Active, AutoConnect, Name, AddInfo, ReconnectTime,
// Reconnect, UdpDiscOnErr, keep-alive, IpcId) and writes the rack list file; the keep-alive and
// auto-response pages take effect at once, also on Cancel, and the close puts the slot on the
// keep-alive client list when its keep-alive is on with a message, else takes it off. Choosing
// a keep-alive message or an auto-response entry ("Get ..." buttons) lands with the settings
// window and is disabled.
//
// Add Rack-Clients: both counts 0..1000 start at 0; the protocol ("TCP" 1, "UDP" 0) is the
// setting MultiProt, stored at once when another item is chosen.
// GUI thread only.
#pragma once

#include "rack/rackstore.h"

#include <QDialog>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QTabWidget;
class QToolButton;
class TMod_IpAddr_Port_Frame;
class TZelRack_MainForm;

class TZelRackClientSettings_Form : public QDialog {
public:
    TZelRackClientSettings_Form(TZelRack_MainForm *Host, QWidget *parent = nullptr);

    PRackClientListEntry Slot = nullptr;
    PZelRackListEntry Rack = nullptr;

    // Show handler, then the modal loop, then the close rule; the modal result.
    int Execute();
    void FormShow();
    void UpdateLayout();
    void ShowAytPage();
    void ShowRespPage();
    void Ok_BitBtnClick();
    void FormClose();
    // The protocol code of the chosen item.
    TIpProtocol ChosenProtocol() const;

    QGroupBox *App_GB = nullptr, *ConnParam_GB = nullptr, *Ipc_GB = nullptr, *Options_GB = nullptr;
    QCheckBox *Act_CB = nullptr, *Bind_CB = nullptr, *AutoConn_CB = nullptr, *Reconnect_CB = nullptr,
              *UdpDisc_CB = nullptr, *AytAct_CB = nullptr, *RespAct_CB = nullptr;
    QComboBox *Prot_ComboBox = nullptr;
    QRadioButton *Client_RB = nullptr, *Server_RB = nullptr;
    QLabel *ID_Panel = nullptr, *Dest_Label = nullptr, *AytMsg_Label = nullptr;
    QLineEdit *Name_Edit = nullptr, *Info_Edit = nullptr, *IpcId_Edit = nullptr;
    TMod_IpAddr_Port_Frame *DestIp_Frame = nullptr, *BindIp_Frame = nullptr;
    QSpinBox *Reconnect_SpinEdit = nullptr, *AytTime_SpinEdit = nullptr;
    QTabWidget *PageControl1 = nullptr;
    QToolButton *AytMsg_TB = nullptr, *DelAytMsg_TB1 = nullptr, *AddRespMsg_TB = nullptr, *DelRespMsg_TB = nullptr;
    QPlainTextEdit *AytMsg_Memo = nullptr;
    QListWidget *Resp_ListBox = nullptr;
    QWidget *Bottom_Panel = nullptr;
    QPushButton *Ok_BitBtn = nullptr, *Cancel_BitBtn = nullptr;

private:
    // The window's parts, built top to bottom in tab order; each fills its fields and returns
    // its group or page.
    QGroupBox *newAppGroup();
    QGroupBox *newIpGroup();
    QGroupBox *newIpcGroup();
    QGroupBox *newOptionsGroup();
    QWidget *newAytPage();
    QWidget *newRespPage();
    // The field handlers: the layout follows role, protocol and options; the keep-alive and
    // auto-response pages act on the slot at once.
    void connectFields();

    TZelRack_MainForm *m_host;
    bool m_showing = false;
};

class TAddRackClients_Form : public QDialog {
public:
    explicit TAddRackClients_Form(QWidget *parent = nullptr);
    int Execute();
    void FormShow();
    QComboBox *Prot_ComboBox = nullptr;
    QSpinBox *Client_SpinEdit = nullptr, *Server_SpinEdit = nullptr;
    QPushButton *Ok_BitBtn = nullptr, *Cancel_BitBtn = nullptr;
};
