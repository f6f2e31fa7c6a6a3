// The options that the settings windows of the server and the client show and take alike: the
// automatic functions at connect (keep-alive, responses, sequence, IPC forwarding) with the
// data-rate display, and the IPC receiver and sender settings. Each window builds its own controls (its own pages, layout and captions) and hands
// them here by pointer; Show fills them from the client/server settings
// (engine/gen_datadefs_clserv.h), Take writes them back after OK. The controls belong to the
// window. GUI thread only.
#pragma once

class QCheckBox;
class QLineEdit;

struct TClSvrAutoOptionControls {
    QCheckBox *AutoAyt = nullptr;  // AutoAyt
    QCheckBox *AutoResp = nullptr; // AutoResp
    QCheckBox *AutoSeq = nullptr;  // AutoSeq
    QCheckBox *AutoIpc = nullptr;  // AutoIpc
    QCheckBox *Datarate = nullptr; // Datarate
    void Show() const;
    void Take() const;
};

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
    void Show() const;
    void Take() const;
};
