// TZelRackClient: one endpoint the rack program runs inside its own process, by protocol and
// kind a UDP client, UDP server, TCP client or TCP server (one connection object of
// core/nxNetwork each) or an IPC client of libquillipc.so (its own handle, core/ipcbinding.h).
//
// Log lines go to the log queue with the prefix "[Rack: <rack>] <kind>: <a.b.c.d>.<port> "
// (UDP-Client, TCP-Client: the destination; UDP-Server, TCP-Server: the bind address and the
// listening port; "IPC-Client: <IpcId> "). Traffic lines are "rcvd: [<len>]", "rcvd: [len:<n>
// client:<a.b.c.d>:<port>]", "send: [<n>]" and "send: [len:<n> client:<a.b.c.d>:<port>]",
// followed by the hex and text forms by the LogHexOut and LogStrOut settings (the shared traffic
// line: cut at EntryLen, control characters as ".").
//
// Threads. GUI thread: construction, destruction, the setters, Connect, Disconnect, Reset,
// CheckIpcServer, HandleWentDown, PrunePeers and the auto-response index list. Reader threads of
// the connection layer: the connection callbacks. The sending and keep-alive threads: Send,
// SendBytes and IsSendReady. A send the connection layer refuses gets its error line ("send:
// [<n>] not sent - send queue full", "- not connected" when the connection or peer closed
// meanwhile, "- too long for UDP" for a datagram UDP cannot carry, which leaves the client
// connected) and is not counted as sent; so is a telegram the IPC library refuses ("send IPC
// failed"). Nothing here blocks the GUI thread on the network: a
// TCP client connects with OpenAsync (Connected is set by its ceConnected), sends are queued
// (QueueSend*), and an IPC client starts on a short worker of its own (Connected is set when
// the library answered).
//
// Locks. The connection is replaced or freed only under the session's connection lock (the
// IPC handle under the client's own), which every send holds while it uses it, so no send ever
// runs through a freed connection. The callbacks never take it. The peer list has its own lock; a server kind
// takes its targets under it and sends without it. Freeing frees the connection first (after
// which no callback runs), then the peers.
//
// Reports. The client posts MsgNoRackAction (0xA922) to its window with the slot's index number
// in lParam (RackActStateChanged, RackActWentDown, RackActPeerAdded, RackActPeersRemoved,
// RackActReconnect); the window looks the slot up and ignores a message for a slot that is
// gone. Every received and sent telegram calls OnData at most once until the window called
// ActivityShown and at most once per ActivityNoticeGapMs, so a flood posts one activity notice
// per client at a time and a few per second; the keep-alive thread's notices are gathered
// (TNoticeBatch) and reach OnData on the GUI thread at most NoticeFlushMs late.
//
// The connection is the client/server session's (engine/clserv_session.h): each rack client
// owns a TClSvrOwnSession made with its own settings (the rack's LogHexOut and LogStrOut),
// which owns the TCP or UDP connection object under its connection lock, opens and closes it,
// logs its events, decides what an error ends and whether it asks for a reconnect, queues the
// sends with their refusal lines, counts the received and sent totals, raises the activity by
// the client's flag and queues the log and traffic lines with the client's prefix. The rack
// client keeps the slot, its settings, its peer records (reached by the session's hooks), the
// IPC handle and its automatic-response queue, and turns the session's reports into its
// window's messages.
//
// Errors end what they belong to: an error of a TCP client (or of a UDP client with
// UdpDiscOnErr) marks it down, and with Reconnect it is closed on the GUI thread
// (RackActWentDown → HandleWentDown) and queued for reconnection; a peer's error, close or
// reset ends and marks that peer only, and only an error of the server's own socket ends a
// server. No operation raises to its caller.
#pragma once

#include "core/datadefs_log.h"
#include "core/gen_datadefs.h"
#include "core/ipcrack_datadefs.h"
#include "core/nxNetwork.h"
#include "platform/winmsg.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

class QTimer;
class TClSvrOwnSession;
struct TClSvrEndpoint;
class TZelRack;

class TZelRackClient {
public:
    // Called on the thread of the transfer with the client and its slot's index number.
    using TOnDataNotify = std::function<void(TZelRackClient *Sender, qint32 SlotIndex)>;

    // Index: how many clients the rack held before this one ("RackSlot_<Index>",
    // "zel_rack_ipc_<Index>"); Wnd the window that gets MsgNoRackAction; SlotIndex the slot's
    // number; Rack the owning rack (for the log prefix).
    TZelRackClient(qint32 Index, HWND Wnd, qint32 SlotIndex, TZelRack *Rack);
    ~TZelRackClient();
    TZelRackClient(const TZelRackClient &) = delete;
    TZelRackClient &operator=(const TZelRackClient &) = delete;

    // --- properties ---------------------------------------------------------------------------
    qint32 DestIpAddr() const { return m_destIp; }
    void SetDestIpAddr(qint32 Value);
    qint32 BindIpAddr() const { return m_bindIp; }
    void SetBindIpAddr(qint32 Value);
    qint32 DestIpPort() const { return m_destPort; }
    void SetDestIpPort(qint32 Value);
    qint32 BindIpPort() const { return m_bindPort; }
    void SetBindIpPort(qint32 Value);
    bool Bind() const { return m_bind; }
    void SetBind(bool Value);
    TIpProtocol Protocol() const { return m_protocol; }
    void SetProtocol(TIpProtocol Value);
    TZelRackClientType RackClientType() const { return m_type; }
    void SetRackClientType(TZelRackClientType Value);
    QString Name() const;
    void SetName(const QString &Value);
    QString AddInfo() const;
    void SetAddInfo(const QString &Value);
    QString IpcId() const;
    void SetIpcId(const QString &Value);
    bool Active() const { return m_active; }
    void SetActive(bool Value) { m_active = Value; }
    qint32 ReconnectTime() const { return m_reconnectTime; }
    void SetReconnectTime(qint32 Value) { m_reconnectTime = Value; }
    bool UdpDiscOnErr() const { return m_udpDiscOnErr; }
    void SetUdpDiscOnErr(bool Value);
    bool AutoRespAct() const { return m_autoRespAct; }
    void SetAutoRespAct(bool Value) { m_autoRespAct = Value; }

    bool AutoConnect = false;
    bool Reconnect = false;

    bool Connected() const;
    bool ConnectErr() const;
    // Milliseconds since the epoch of the last event or transfer of a client kind; -1 none.
    qint64 LastData() const { return m_lastData; }
    qint64 RcvdData() const;
    qint64 SendData() const;
    qint32 RemoteIpAddr() const { return m_remoteIp; }
    qint32 RemotIpPort() const { return m_remotePort; }
    qint32 LastSendGap() const { return m_lastSendGap; }
    // Peers whose active flag is set.
    qint32 NoOfClients() const;
    qint32 SlotIndex() const { return m_slotIndex; }
    // The number of the owning rack (-1 without one); any thread.
    qint32 RackNumber() const;

    TOnDataNotify OnData;
    // Activity notices of one client are at least this far apart (ms); the tree's mark lasts
    // longer (300 ms), so continuous traffic keeps its row marked. Each notice wakes the window:
    // 1000 clients sending every 100 ms post 5000 a second, not one per telegram.
    static constexpr qint64 ActivityNoticeGapMs = 200;
    // The window marked the activity: the next telegram notifies again (at the earliest
    // ActivityNoticeGapMs after the last notice).
    void ActivityShown() { m_activityPending = false; }
    // While a batch is open on a thread, the activity notices of that thread's sends are
    // gathered, and Flush (and the close) hands them to the GUI thread in one queued call,
    // which calls each client's OnData there (a client gone meanwhile is left out; without an
    // application object they are called at once). The keep-alive thread keeps one open and
    // flushes it at most every NoticeFlushMs (and before it sleeps longer), so its notices
    // wake the window a few times a second, not once per client or per pass. Only for clients
    // entered in RackClients (rack/rackclientreg.h), through which the call reaches them.
    class TNoticeBatch {
    public:
        TNoticeBatch();
        ~TNoticeBatch();
        TNoticeBatch(const TNoticeBatch &) = delete;
        TNoticeBatch &operator=(const TNoticeBatch &) = delete;
        bool IsEmpty() const { return m_slots.isEmpty(); }
        void Flush();

    private:
        friend class TZelRackClient;
        TNoticeBatch *m_outer;
        QList<qint32> m_slots;
    };
    static constexpr qint64 NoticeFlushMs = 50;

    // --- operations ---------------------------------------------------------------------------
    void Connect();
    void Disconnect();
    void CheckIpcServer();
    void Reset();
    // One telegram: Data as hex digits (IsHex) or as text.
    void Send(const QString &Data, bool IsHex);
    // One telegram to one peer of a server kind (a TCP peer by PeerId, a UDP peer by its
    // address), by the rules of Send for that peer; a client kind sends as Send does. Nothing
    // when the peer is gone.
    void SendToPeer(const QString &Data, bool IsHex, qint32 PeerId, qint32 PeerIp, qint32 PeerPort);
    // The same with the telegram's bytes already made (TelegramBytes of Data and IsHex), for a
    // sender that sends one telegram many times (the keep-alive thread).
    void SendBytes(const QByteArray &Bytes);
    // What Send makes of Data: the hex digits decoded (non-hex characters skipped), or the text
    // as Latin-1.
    static QByteArray TelegramBytes(const QString &Data, bool IsHex);
    bool IsSendReady() const;
    // GUI thread, on RackActWentDown: closes what an error left open.
    void HandleWentDown();
    // Frees the inactive peers (the 30 s timer of a UDP server).
    void PrunePeers();
    // Whether an IPC start is still under way (tests, the close).
    bool IpcConnecting() const { return m_ipcBusy; }
    // Waits until an IPC start under way has ended.
    void WaitIpcConnect();

    // Peers: a copy of the list, and the selection of one peer (connections window).
    QList<TSvrClientListEntry> Peers() const;
    void SetPeerSelected(qint32 Pos, bool Selected);
    // The peer Key names (a TCP peer by id, a UDP peer by address), as it stands now; false
    // when it is gone.
    bool PeerOf(const TSvrClientListEntry &Key, TSvrClientListEntry *Out) const;
    bool SetPeerSelectedOf(const TSvrClientListEntry &Key, bool Selected);
    void SetAllPeersSelected(bool Selected);
    // Frees every inactive peer and compacts the list (PrunePeers); the number freed.
    qint32 DeleteInactivePeers();

    // Automatic response: an acknowledge-only entry matched a block of this client.
    void MarkAcknowledged();
    TAutoResp Acknowledged() const;

    // Automatic-response index list.
    bool HasRespIdx(quint32 Idx) const;
    void AddRespIdx(quint32 Idx);
    void DelRespIdx(quint32 Idx);
    void ClearRespIdx();
    QList<quint32> RespIdxList() const;

    // The prefix of the client's log lines ("[Rack: <rack>] UDP-Client: 127.0.0.1.30000 ");
    // empty for a combination that logs nothing.
    QString LogPrefix() const;
    // The connection object in use (tests); nullptr when none.
    TConnection *Connection() const;

private:
    bool isServerKind() const { return m_type == rctServer; }
    void wireSession();
    TClSvrEndpoint endpoint() const;
    // A new connection object of the client's protocol and kind (none for IPC).
    void setupConnection();
    void writeLog(const QString &Text, TLogLevel Level) const;
    void writeTraffic(const QString &Head, const QByteArray &Data) const;
    void post(qint32 Code) const;
    void notifyData();
    void queueAutoResp(const QByteArray &Data, qint32 PeerId = -1, qint32 PeerIp = 0, qint32 PeerPort = 0,
                       bool ToPeer = false);
    struct TPeerKey {
        qint32 Id, Ip, Port;
    };
    void sendTo(const QByteArray &Bytes, const TPeerKey *Only);
    void sendIpc(const QByteArray &Bytes);
    // Stamps a client kind's send (LastData, LastSendGap).
    void stampSend();
    // The error line of a send the connection layer refused, with its reason.
    void logRefused(qint32 Count, TSendRefusal Why) const;
    qint32 findPeerOfLocked(const TSvrClientListEntry &Key) const;
    void clearPeers(bool Notify);
    void connectIpc();
    void freeIpcLocked();

    // The session's hooks (connection threads): a block of a client kind or of a server's
    // peer, and a peer's event (true when the peer is in the table).
    void onClientBlock(const QByteArray &Block, qint32 Ip, qint32 Port);
    void onServerBlock(const QByteArray &Block, qint32 Id, qint32 Ip, qint32 Port);
    bool onPeerEvent(TConnectionEvent Event, qint32 Id, qint32 Ip, qint32 Port);
    // Under the peer lock: the position of a peer, -1 when none.
    qint32 findPeerLocked(qint32 Ip, qint32 Port) const;
    qint32 findPeerByIdLocked(qint32 Id) const;
    // Adds the peer or refreshes it; true when it was added.
    bool addPeer(qint32 Id, qint32 Ip, qint32 Port);
    // Under the peer lock: finds the peer (a TCP peer by Id >= 0, a UDP peer by its address) and
    // stamps it with Now, or adds it (*Added); its position, -1 when it cannot be a peer.
    qint32 touchPeerLocked(qint32 Id, qint32 Ip, qint32 Port, const QDateTime &Now, bool *Added);
    // Under the peer lock: the lookups rebuilt from m_peers (m_peerTexts kept beside it by the
    // caller); one peer taken out with its lookups and text.
    void reindexPeersLocked();
    void removePeerAtLocked(qint32 Pos);
    static qint64 addrKey(qint32 Ip, qint32 Port) { return (qint64(quint32(Ip)) << 32) | quint32(Port); }

    const HWND m_wnd;
    const qint32 m_slotIndex;
    TZelRack *const m_rack;

    std::atomic<qint32> m_destIp, m_bindIp, m_destPort, m_bindPort{0};
    std::atomic<bool> m_bind{false};
    std::atomic<TIpProtocol> m_protocol{protUdp};
    std::atomic<TZelRackClientType> m_type{rctClient};
    std::atomic<bool> m_active{false}, m_udpDiscOnErr{false}, m_autoRespAct{false};
    std::atomic<qint32> m_reconnectTime{500};
    mutable std::mutex m_textMutex;
    QString m_name, m_addInfo, m_ipcId;

    std::atomic<qint64> m_lastData{-1};
    std::atomic<qint32> m_remoteIp{0}, m_remotePort{0}, m_lastSendGap{0};
    std::atomic<bool> m_activityPending{false};
    std::atomic<qint64> m_activityPosted{-1}; // steady ms of the last notice posted

    // The IPC handle, replaced only under m_connMutex, which every IPC send holds (the TCP or
    // UDP connection is the session's, under its own lock).
    mutable std::mutex m_connMutex;
    void *m_ipcHandle = nullptr;
    std::thread m_ipcThread;
    std::atomic<bool> m_ipcBusy{false};

    mutable std::mutex m_peerMutex;
    QList<TSvrClientListEntry> m_peers;
    // Under m_peerMutex, beside m_peers: the position of each peer by id (TCP) and by address,
    // and each peer's "<a.b.c.d>:<port>" for its traffic lines.
    QHash<qint32, qint32> m_peerById;
    QHash<qint64, qint32> m_peerByAddr;
    QList<QString> m_peerTexts;
    std::unique_ptr<QTimer> m_pruneTimer;

    mutable std::mutex m_respMutex;
    QList<quint32> m_respIdx;
    TAutoResp m_ackState; // under m_respMutex

    // The last log prefix and what it was made of (LogPrefix).
    struct TPrefixCache {
        bool Valid = false;
        TIpProtocol Prot = protUdp;
        bool Server = false;
        qint32 Ip = 0, Port = 0;
        QString Rack, Ipc, Text;
    };
    mutable std::mutex m_prefixMutex;
    mutable TPrefixCache m_prefixCache;

    // The session: the connection, its state, events, sends and totals (made before any
    // connection, freed after).
    std::unique_ptr<TClSvrOwnSession> m_session;
};
