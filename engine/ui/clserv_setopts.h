// The options that the settings windows of the server and the client show and take alike: the
// automatic functions at connect (keep-alive, responses, sequence, IPC forwarding) with the
// data-rate display, and the IPC receiver and sender settings. Each window builds its own
// controls (its own pages, layout and captions) and hands them here by pointer; Show fills them
// from the settings value the window was given (engine/clserv_settings.h), Take writes them
// back to it after OK. The controls belong to the
// window. GUI thread only.
#pragma once

struct TClSvrSettings;
class QCheckBox;
class QGroupBox;
class QLineEdit;
class QWidget;

struct TClSvrAutoOptionControls {
    QCheckBox *AutoAyt = nullptr;  // AutoAyt
    QCheckBox *AutoResp = nullptr; // AutoResp
    QCheckBox *AutoSeq = nullptr;  // AutoSeq
    QCheckBox *AutoIpc = nullptr;  // AutoIpc
    QCheckBox *Datarate = nullptr; // Datarate
    void Show(const TClSvrSettings &S) const;
    void Take(TClSvrSettings &S) const;
};

// The "Auto-Start" group both settings windows show ("AutoStart_GB" with "AYT", "Respond",
// "Sequence" and "IPC" in a row, named AutoAyt_CB, AutoResp_CB, AutoSeq_CB, AutoIpc_CB), made in
// Parent; its four boxes go to the fields of Out that name them.
QGroupBox *BuildClSvrAutoStartGroup(QWidget *Parent, TClSvrAutoOptionControls &Out);

struct TClSvrIpcOptionControls {
    QLineEdit *ReceiverId = nullptr;          // IpcClientId
    QCheckBox *ReceiverAutoConnect = nullptr; // IpcClientConnect
    QLineEdit *SenderId = nullptr;            // IpcSenderId
    QCheckBox *SenderAutoConnect = nullptr;   // IpcSenderConnectSet
    QCheckBox *SenderActive = nullptr;        // IpcSenderActive
    QCheckBox *Proxy = nullptr;               // IpcProxy
    QCheckBox *OrigMsg = nullptr;             // IpcOrigMsg
    QCheckBox *Ipc = nullptr;                 // IpcAct
    QCheckBox *IpcAutoConn = nullptr;         // IpcAutoConn
    QCheckBox *LogAyt = nullptr;              // IpcLogAyt
    void Show(const TClSvrSettings &S) const;
    void Take(TClSvrSettings &S) const;
};
