// Rack IPC protocol: the messages the rack program exchanges with server and client programs
// over the small fixed-name IPC servers (platform/SimpleIPC.h). A message is a 20-byte header
// followed by an optional payload. The unit holds the header and message records, a receive
// queue with a thread that hands queued messages to a window, a polling thread for a simple
// IPC server, the send routine with its send log, and the display names of peers and codes.
//
// Header (little-endian): SenderId (4), RackIndex (1) + 3 reserved, ClientIndex (4),
// MsgCode (1) + 3 reserved, PayloadLen (4). Reserved bytes are written 0 and never read.
#pragma once

#include "platform/TThread.h"
#include "platform/TThreadList.h"
#include "platform/winmsg.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QtGlobal>

class TSimpleIPCServer;
class TSimpleIPCClient;

// The kind of a rack client; stored in files by its number.
enum TZelRackClientType { rctClient = 0, rctServer = 1, rctUnk = 2 };

// One peer of a server-kind rack client.
struct TSvrClientListEntry {
    qint32 id = -1; // client id of an accepted TCP peer; -1 for a UDP peer
    qint32 ip = 0;  // IPv4 address, first octet in the high byte
    qint32 port = 0;
    bool active = false;
    bool selected = false;
    QDateTime last; // time of the peer's last event or block
    qint64 rcvd = 0;
    qint64 sent = 0;
};
using PSvrClientListEntry = TSvrClientListEntry *;

constexpr qint32 IpcRackHeaderSize = 20;
// A payload is read only when 0 < PayloadLen < IpcRackPayloadLimit.
constexpr qint32 IpcRackPayloadLimit = 1000;
// Queue and send log keep at most this many entries plus the one being added.
constexpr qint32 IpcRackQueueKeep = 100;

// Message codes.
constexpr quint8 IpcRackCodeAyt = 160;
constexpr quint8 IpcRackCodeAytResp = 162;
constexpr quint8 IpcRackCodeConn = 164;
constexpr quint8 IpcRackCodeData = 165;
constexpr quint8 IpcRackCodeClose = 166;
constexpr quint8 IpcRackCodeRackAck = 167;
constexpr quint8 IpcRackCodeMount = 168;
constexpr quint8 IpcRackCodeUnmount = 169;
constexpr quint8 IpcRackCodeMountAck = 170;

// Window messages to the notification window.
constexpr quint32 IpcWmUser = 0x0400;
constexpr quint32 WM_IPCRACK_RECEIVED = IpcWmUser + 81;  // 1105: wParam code, lParam PIpcRackMsgData (handler frees it)
constexpr quint32 WM_IPCRACK_SENT_PEER = IpcWmUser + 82; // 1106: sent with a SenderId other than 0
constexpr quint32 WM_IPCRACK_SENT_RACK = IpcWmUser + 83; // 1107: sent with SenderId 0
constexpr WPARAM IpcRackSentCode = 181;

// Priority the unit's threads ask for (the lowest).
constexpr int IpcThreadPriorityLowest = -2;

struct TIpcRackMsgHeader {
    qint32 SenderId = 0; // low 4 bits: peer kind (0 rack, 1 server, 2 client)
    quint8 RackIndex = 0;
    qint32 ClientIndex = 0;
    quint8 MsgCode = 0;
    qint32 PayloadLen = 0; // as received; the payload's own size is what was read

    // The 20 header bytes.
    QByteArray ToBytes() const;
    // Reads the header from the first 20 bytes; false when fewer are given.
    static bool FromBytes(const QByteArray &data, TIpcRackMsgHeader &header);
};

// One received message; allocated by the receiver, owned by the queue, handed over to
// whoever takes it from the queue.
struct TIpcRackMsgData {
    TIpcRackMsgHeader Header;
    QByteArray Payload;
};
using PIpcRackMsgData = TIpcRackMsgData *;

// One line of the send log.
struct TIpcLog {
    qint32 RackIndex = 0;
    qint32 ClientIndex = 0;
    QString Text;
    QDateTime Time; // left null by SendIpcRackMsg
};
using PIpcLog = TIpcLog *;

struct TRackFormData {
    qint32 Data1 = 0;
    qint32 Data2 = 0;
    qint32 Data3 = 0;
};

// Unit state (alive for the whole run).
TThreadList<PIpcRackMsgData> &IpcRackMsgQueue();
TThreadList<PIpcLog> &IpcSendLog();
// The window that gets the unit's notifications (none, 0, by default).
void SetIpcRackNotifyWindow(HWND handle);
HWND IpcRackNotifyWindow();
// Messages seen by the polling threads so far.
qint64 IpcPeekMsgCount();

// Reads one received message (as the simple IPC server delivered it) and queues it. False
// for fewer than 20 bytes. The payload is read when 0 < PayloadLen < 1000, and never beyond
// the bytes the message holds, whatever its header claims.
bool QueueIpcRackMsg(const QByteArray &stream);
// Frees the oldest queued messages until at most 100 remain.
void TrimIpcRackQueue();
// Frees every queued message.
void ClearIpcRackQueue();

// Stops a running receive thread; with active, starts a new one on the receive queue.
void SetIpcReceiveThread(bool active);
bool IpcReceiveThreadRunning();

// Hands the queued messages one by one (one per 10 ms) to the notification window with
// WM_IPCRACK_RECEIVED; the window's handler owns and frees the record. A record that cannot
// be posted (no window) is freed here. Free-on-terminate, 4 MiB stack.
class TIpcReceiveThread : public TThread {
public:
    explicit TIpcReceiveThread(TThreadList<PIpcRackMsgData> *queue);

protected:
    void Execute() override;

private:
    TThreadList<PIpcRackMsgData> *m_queue;
};

// Polls a simple IPC server every 10 ms while it is active: takes a waiting message without
// waiting, which dispatches it to the server's OnMessage, and counts it. Free-on-terminate,
// 4 MiB stack. The owner stops the thread (Control()->Terminate() and a wait) before it frees
// the server.
class TIpcPeekMsgThread : public TThread {
public:
    explicit TIpcPeekMsgThread(TSimpleIPCServer *server);

protected:
    void Execute() override;

private:
    TSimpleIPCServer *m_server;
};

// Builds one message and sends it to the server serverId (when not empty, it becomes the
// client's server id) as one message of the general type 0, when such a server runs. With
// log, adds a send-log line; then posts WM_IPCRACK_SENT_PEER (SenderId not 0) or
// WM_IPCRACK_SENT_RACK (SenderId 0) with 181 and 0 to the notification window. Without a
// client nothing happens. True when the message was handed to the server. One thread at a time.
bool SendIpcRackMsg(TSimpleIPCClient *client, const QString &serverId, qint32 senderId, qint32 msgCode,
                    qint32 rackIndex, qint32 clientIndex, const QByteArray *payload, bool log);
// Frees every entry of the send log.
void ClearIpcLog();

// "ZEL-RACK", "ZEL-SERVER", "ZEL-CLIENT" by the low 4 bits of id, else "unk_id [0xNN]".
QString IpcPeerName(qint32 id);
// "AYT", "AYTRESP", ... by code, else "unk_msg [0xNN]".
QString IpcRackMsgName(qint32 code);

// Program end: stops the receive thread and frees the queue and the send log.
void DoneIpcRackData();
