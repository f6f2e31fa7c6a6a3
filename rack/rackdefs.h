// Records and program-wide values of the rack program that its non-visual units share: the
// settings the rack clients read (until the settings file lands, the defaults of its table:
// DestPort 30000, LogHexOut and LogStrOut on, ShowLog off, LastRackIdx -1), the queued telegram
// of the send and automatic-response queues, the action codes of the rack's window message
// (MsgNoRackAction, 0xA922) and the configuration directory of the rack.
//
// A queued telegram names its target by the slot's index number, never by a pointer: a queue
// entry whose slot was deleted meanwhile finds nothing and is dropped. The same holds for the
// lParam of 0xA922 (the slot's index) and for the reconnection list.
//
// The settings are read from any thread (atomics); they are written on the GUI thread.
#pragma once

#include "platform/TThreadList.h"

#include <QString>
#include <QtGlobal>
#include <atomic>

// Action codes of MsgNoRackAction; lParam is the slot's index number.
enum TRackAction : qint32 {
    RackActActivity = 3,      // a telegram was received or sent: mark the row
    RackActStateChanged = 7,  // connected or disconnected: repaint the row
    RackActWentDown = 10,     // closed or reset: untick the row (and close what an error left open)
    RackActPeerAdded = 12,    // a peer was added: refill the connections window
    RackActPeersRemoved = 13, // peers were removed: refill the connections window
    RackActReconnect = 14,    // queue the client for reconnection
};

struct TRackSettings {
    std::atomic<qint32> DestPort{30000};
    std::atomic<bool> LogHexOut{true};
    std::atomic<bool> LogStrOut{true};
    bool ShowLog = false;
    qint32 LastRackIdx = -1;
    // The protocol code the tree's "Add Rack-Clients" takes (0 UDP, 1 TCP).
    qint32 MultiProt = 0;
    QString Name = QStringLiteral("Zel-Rack");
    // The other keys of "ZelRack_0.ini" (rack/racksettings.h); GUI thread only.
    qint32 LogLen = 100;
    bool FltAct = false;
    qint32 SendTimer = 5000;
    qint32 SendCycles = 0;
    qint32 SendMaxMsg = 10000;
    QString SelMsgTxt;
    bool SelMsgInfo = false;
    bool SelMsgCase = false;
    qint32 RackAytTimer = 1;
    qint32 MaxInactClients = 1000;
    qint32 ActClientTimeOut = 60;
    qint32 ImportProcIdx = -1;
    QString FileManager = QStringLiteral("nautilus");
};
TRackSettings &RackSettings();

// One queued telegram of the send queue or the automatic-response input queue.
struct TRackInOutMsg {
    QString Text;
    bool IsText = false;
    qint32 ProcIdx = -1;
    qint32 TargetSlot = -1; // index number of the target slot
    // The peer of a server-kind slot a received block came from and its answer goes to
    // (ToPeer): a TCP peer by its id, a UDP peer by its address. Without ToPeer a telegram goes
    // to every peer the slot sends to.
    bool ToPeer = false;
    qint32 PeerId = -1;
    qint32 PeerIp = 0;
    qint32 PeerPort = 0;
    // An answer of the automatic-response thread (it caps only its own answers in SendQueue).
    bool AutoAnswer = false;
};

// The automatic-response input queue the rack clients fill (at most AutoRespInputKeep + 1
// entries) and the send queue; both live as long as the program.
constexpr qint32 AutoRespInputKeep = 1000;
TThreadList<TRackInOutMsg> &AutoRespInputQueue();
TThreadList<TRackInOutMsg> &SendQueue();
// Received blocks the input queue's cap dropped since the automatic-response thread last
// reported them (it logs and resets the count).
std::atomic<qint64> &AutoRespInputDropped();

// The rack program's configuration directory (GetConfigDir), with a trailing "/"; set by the
// start-up (tests set their own).
QString &RackConfigDir();

// The most rack clients one rack holds.
constexpr qint32 MaxRackClients = 5000;
