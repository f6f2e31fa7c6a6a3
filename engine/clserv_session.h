// One client/server session without widgets: TClSvrSession and its two kinds,
// TClSvrServerSession (a TCP or UDP server with one client record per peer in ClientList) and
// TClSvrClientSession (a TCP or UDP client whose one client record stands for its peer). A
// session owns its connection object and opens, closes, resets and reconnects it; a reset or
// a disconnect of an open connection waits for the connection's disconnect event, guarded by
// GuardTimer ("ServerAction_Timer", 10000 ms) that takes the waiting action when the event does
// not come. It keeps the received and sent totals, runs the receive path (activity, IPC
// forward, recording queue, client record, traffic line, automatic-response queue) and the
// send path (telegram, client record, traffic line, totals, the bytes to the connection).
//
// Which peers a send reaches: every checked client record of a peer that is still there. A
// TCP peer is there while its connection lasts: the connections window's time-out (a quiet
// peer shown inactive) does not keep a send from it, and a send renews its record (time,
// active); it stops being there when it leaves or is reset. A UDP peer is there while its
// record is active. A send to all that reaches no one says why in one log line ("send aborted
// - no Client connected", or "send: [<n>] not sent - not selected: <peers>"), logged once
// until a send reaches someone or the reason changes.
//
// It tells its owner by typed signals (ErrorLed, DataActivity, ClientsChanged, ClientAdded,
// PeerJoined, ConnectionLost, ReconnectWanted, ActionDone, Disconnected) and logs through the
// program's log queue, so a window only shows it and the headless host and the rack can run
// it the same way. The settings of an open come as a TClSvrEndpoint; the session reads only the
// log settings (LogProps) and, of the settings value its owner hands it (Settings(), which
// outlives the session), the IPC forwarding switches and the automatic-function switches.
//
// A session made with settings of its own (TClSvrOwnLog; a rack runs hundreds of sessions in
// one process, each with its own settings) reads none of the program-wide settings: its
// traffic lines take their hex and text parts from its own switches, and its owner's receive
// path (ReceiveOwnBlock) forwards nothing to the program's IPC sender, records nothing and keeps
// no record in ClientList; the owner keeps its own peer records and names them in the log
// prefix it passes. Its activity is one notice per owner's flag: raised when the flag was clear,
// cleared by the owner once it showed it.
//
// A session that owns its connection with settings of its own (TClSvrOwnSession, the rack's
// clients): one TCP or UDP client or server object whose owner keeps its own peer records. It
// opens, closes and replaces the object, logs its events under the owner's prefix, decides what
// an error ends (a client: when TCP or StopOnError; a server: only an error of its own socket)
// and whether it asks for a reconnect, queues the sends and logs a refusal with its reason.
//
// Threads: the session lives on the thread that made it (the GUI thread) and every method but
// the connection callbacks (OnServerEvent/OnServerData, OnClientEvent/OnClientData) is called
// there. The callbacks run on the connection layer's threads: they touch only the locked
// client list, atomics and the log and recording queues, and emit signals (queued to the
// owner's thread). A waiting action is run on the session's thread. After FreeServer /
// FreeConnection (and the destructor) returns, no callback runs any more and none is pending.
#pragma once

#include "core/datadefs_log.h"
#include "core/nxNetwork.h"
#include "engine/gen_datadefs_clserv.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QTimer>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

// Where and how a session's connection opens.
struct TClSvrEndpoint {
    QString Ip = QStringLiteral("127.0.0.1"); // server: listening address; client: the peer
    QString Port;
    bool Bind = false;
    QString BindIp = QStringLiteral("127.0.0.1");
    QString BindPort;
    bool Multicast = false;
    QString McastIp;
    bool StopOnError = true; // client kinds: a receive error ends the connection
};

// One telegram prepared for sending: its bytes, their hex text and what the IPC sender gets.
struct TClSvrTelegram {
    QByteArray Bytes;
    QString Hex;
    QString IpcText; // the forward text
    QString IpcOrig; // the unprocessed text (IpcOrigMsg)
};

// The server's form: text (with a line feed when AppendCR) as UTF-8, hex text normalised, or
// the packet's bytes; false when there is nothing to send.
bool ClSvrPrepareTelegram(const QString &Text, const QString &OrigText, bool IsText, PDataPacket Packet, bool AppendCR,
                          TClSvrTelegram *Out);
// The client's form: as the server's, but a packet's forward text is its bytes up to the first
// 00 byte and a text's unprocessed text is OrigText; the bytes may be empty.
bool ClSvrPrepareClientTelegram(const QString &Text, const QString &OrigText, bool IsText, PDataPacket Packet,
                                bool AppendCR, TClSvrTelegram *Out);

// The processor lists all sessions of a program share (PreProcList, ClSvrProcList): read at
// the program's start (a data-processor list of fewer than six entries gets the defaults), and
// at its end the data-processor list written back and both freed with the automatic-response
// queues. GUI thread, while no session's automatic responses run.
// The data-processor list's file is the one S names.
void ClSvrReadProcLists(const TClSvrSettings &S);
void ClSvrWriteAndFreeProcLists(const TClSvrSettings &S);

// The log switches of a session with settings of its own: the hex and the text part of its
// traffic lines. The flags outlive the session; a missing flag counts as off.
struct TClSvrOwnLog {
    const std::atomic<bool> *Hex = nullptr;
    const std::atomic<bool> *Str = nullptr;
};

class TClSvrSession : public QObject {
    Q_OBJECT
public:
    // A session on the settings value Settings (which outlives it).
    explicit TClSvrSession(TClSvrSettings &Settings, QObject *Parent = nullptr);
    // A session with settings of its own (see the header): it touches no program-wide setting.
    explicit TClSvrSession(const TClSvrOwnLog &Own, QObject *Parent = nullptr);
    ~TClSvrSession() override;

    // The settings value the session was made on; only for a session without settings of its
    // own (HasOwnSettings() false).
    TClSvrSettings &Settings() const;

    // The connection object (nullptr when none) and whether it is open.
    virtual TConnection *Connection() const = 0;
    bool IsActive() const;

    // Totals since the last ResetTotals (bytes; any thread).
    std::atomic<qint64> ReceivedTotal{0};
    std::atomic<qint64> SentTotal{0};
    void ResetTotals();

    // The flag the receive path reads to queue blocks for the automatic responses (the window's
    // responder state); without one, automatic responses are off. The flag must outlive the
    // session's connection.
    void SetAutoRespFlag(const std::atomic<bool> *Running) { m_autoRespFlag = Running; }
    bool AutoRespOn() const { return m_autoRespFlag && m_autoRespFlag->load(); }
    // Queues a block (hex text) of Client for the automatic responses while they are on (any
    // thread); the receive paths do it for every received block.
    void QueueAutoRespInput(const QString &HexText, PClientListEntry Client) const;

    // The guard of a waiting reset or disconnect ("ServerAction_Timer").
    QTimer *GuardTimer() { return &m_guard; }
    // The waiting action (actNone, actReset, actDisconnect).
    qint32 PendingAction() const { return m_pendingAction.load(); }
    // The guard's end: the waiting action taken and run now.
    void GuardTimeout();

    // A line for the program's log, with the client's address prefix (any thread).
    static void LogClientMsg(const QString &Text, PClientListEntry Client, TLogLevel Level);

    // --- the path of an owner with its own settings and peer records (any thread) ------------
    // Whether the session was made with settings of its own.
    bool HasOwnSettings() const { return m_ownSettings; }
    // Called on the transfer's thread when a block was received or sent and the owner's
    // activity flag was clear (set before the call); the owner posts one notice and clears the
    // flag once it showed it. Set once, before the connection opens.
    std::function<void()> OnOwnActivity;
    // Raises the activity: OnOwnActivity is called when Pending was clear (without a
    // listener Pending stays clear).
    void RaiseOwnActivity(std::atomic<bool> &Pending) const;
    // One received block: the activity raised, the block counted in ReceivedTotal (the new
    // total returned) and its traffic line "<Prefix><Head>" queued with the block's hex and text
    // by the session's log switches.
    qint64 ReceiveOwnBlock(const QString &Prefix, const QString &Head, const QByteArray &Block,
                           std::atomic<bool> &Pending);
    // A traffic line "<Prefix><Head>" with Data's hex and text by the session's log switches
    // (the send side's lines); nothing with an empty prefix.
    void QueueOwnTraffic(const QString &Prefix, const QString &Head, const QByteArray &Data) const;
    // "<Prefix><Text>" for the program's log; nothing with an empty prefix.
    static void LogOwnLine(const QString &Prefix, const QString &Text, TLogLevel Level);

signals:
    // Error_Led on or off.
    void ErrorLed(bool On);
    // Traffic (at most one per 500 ms on the network paths).
    void DataActivity();
    // The client records changed (activity, state); one was appended at Index.
    void ClientsChanged();
    void ClientAdded(qint32 Index);
    // A TCP client joined while an automatic function is set up (server).
    void PeerJoined();
    // The last peer went (server) or the connection was lost (client): the owner disconnects.
    void ConnectionLost();
    // The connection failed and asks to be tried again.
    void ReconnectWanted();
    // A reset or disconnect that waited has ended (the wait form may close).
    void ActionDone();
    // The connection reported its end.
    void Disconnected();
    // The client's connection is up (a TCP connect succeeded, a UDP socket opened).
    void Connected();
    // A block was received from Client (after its traffic line was queued), emitted on the
    // connection's thread that got it. A receiver connected directly may answer at once with
    // SendReply(Sender, ...); the record and Sender are valid only during the call, so only a
    // direct connection may take it (server kind).
    void BlockReceived(TConnection *Sender, const QByteArray &Block, PClientListEntry Client);

protected:
    // Arms the waiting action with its guard.
    void armPending(qint32 Action);
    // From a disconnect event (any thread): the waiting action taken and queued to run on the
    // session's thread; false when none waited.
    bool takePendingFromEvent();
    void runPending(qint32 Action);
    // The reset's second half (a new connection object) and the disconnect's end.
    virtual void runPendingReset() = 0;
    virtual void endPendingDisconnect();
    // The traffic line of a block with its data raw (core/trafficlog.h).
    static void queueTraffic(const char *Kind, const QByteArray &Data, PClientListEntry Client);
    // True once per 500 ms (any thread).
    bool activityDue();

    std::atomic<qint32> m_pendingAction{actNone};
    std::atomic<qint64> m_activityStamp{0};
    const std::atomic<bool> *m_autoRespFlag = nullptr;
    QTimer m_guard;

private:
    void initGuard();
    TClSvrSettings *const m_settings = nullptr;
    const bool m_ownSettings = false;
    const TClSvrOwnLog m_ownLog;
};

class TClSvrServerSession : public TClSvrSession {
    Q_OBJECT
public:
    explicit TClSvrServerSession(TClSvrSettings &Settings, QObject *Parent = nullptr);
    ~TClSvrServerSession() override;

    // The program's own client limit (0: none): a TCP client joining beyond it is closed with
    // "max no. of connections reached". ConnectionLimit is the connection layer's.
    qint32 MaxClients = 0;
    qint32 ConnectionLimit = 100000;
    // An error of the server (not a peer's reset) asks to be disconnected and reconnected.
    bool ReconnectOnError = false;

    TConnection *Connection() const override { return m_server.get(); }
    TServer *Server() const { return m_server.get(); }

    // A new TCP or UDP server object on Ep (the old one freed first).
    void CreateServer(bool Tcp, const TClSvrEndpoint &Ep);
    void CreateTcpServer(const TClSvrEndpoint &Ep) { CreateServer(true, Ep); }
    void CreateUdpServer(const TClSvrEndpoint &Ep) { CreateServer(false, Ep); }
    // Closes and frees the server object; no callback runs once it returns.
    void FreeServer();
    // Opens the server object (not open yet) on Ep; false when there is none or it fails.
    bool Open(const TClSvrEndpoint &Ep);
    // Closes the server object; every client record inactive.
    void Close();
    // The stop of an open server: the end waits for its disconnect event (guarded); true when
    // it waits. Without an open server nothing waits.
    bool StopDelayed();
    // Reset: an open server is closed and replaced on its disconnect event (true: it waits);
    // a closed one is replaced at once.
    bool Reset();
    // A new server object of the same kind ("TCP-Server Reset", "UDP-Server Reset").
    void RestartServer();

    // Client records; the caller holds ClientList's lock while it uses the result.
    PClientListEntry FindClientById(qint32 Id);
    PClientListEntry FindClientByAddr(qint32 Ip, qint32 Port, bool Create, qint32 Id);
    PClientListEntry GetTcpClient(TConnection *Sender, qint32 Id, bool Notify);
    PClientListEntry GetUdpClient(TConnection *Sender, qint32 Ip, qint32 Port, bool Notify);
    // The peers that are still there (active records, and TCP peers whose connection lasts).
    qint32 CountActiveClients();
    // Under ClientList's lock: C is the record of a TCP peer whose connection to this server
    // lasts (quiet or not). The connections window keeps such a record when it prunes, so the
    // peer stays a target of sends.
    bool PeerConnected(PClientListEntry C);

    // The connection callbacks (connection threads).
    void OnServerEvent(TConnection *Sender, TConnectionEvent Event, qint32 Id, qint32 RemoteIp, qint32 RemotePort);
    void OnServerData(TConnection *Sender, const char *Data, qint32 Size, qint32 Id, qint32 RemoteIp,
                      qint32 RemotePort);

    // Sends T to one client record (active and checked); false when nothing went out.
    bool SendToClientEntry(const TClSvrTelegram &T, PClientListEntry Client);
    // Sends T to every checked client that is still there (a UDP server without records: to
    // the last sender); the number of peers it went to. Reaching no one is logged with why.
    qint32 SendToAllClients(const TClSvrTelegram &T);
    // Inside a directly connected BlockReceived: sends Bytes back to Client on the connection
    // that delivered the block (any connection thread), counted and logged as every send.
    bool SendReply(TConnection *Sender, const QByteArray &Bytes, PClientListEntry Client);

protected:
    void runPendingReset() override;

private:
    void wireServer();
    // Queues the bytes for one peer on Conn; counts and logs them when they were taken.
    bool sendTo(TConnection *Conn, const QByteArray &Bytes, PClientListEntry Client, qint32 Id, qint32 Ip, qint32 Port);
    // Under ClientList's lock: the peer of C is still there on Conn (see the header); a quiet
    // TCP peer is marked active again when Revive.
    bool peerThere(TConnection *Conn, PClientListEntry C, bool Revive);
    // Under ClientList's lock: C's TCP peer has its connection on Conn and has not left.
    bool connectedOn(TConnection *Conn, PClientListEntry C) const;
    qint32 countThere(TConnection *Conn);
    // Under ClientList's lock: the TCP peer Id left (its slot may still exist a moment).
    void markLeft(TConnection *Conn, qint32 Id);
    // The line of a send to all that reached no one, once per reason; a send that reached
    // someone clears it.
    void logReachedNone(const QString &Line);

    std::unique_ptr<TServer> m_server;
    bool m_tcp = true;
    TClSvrEndpoint m_endpoint;
    std::atomic<bool> m_reconnectArmed{false};
    // A server object exists (cleared before it is freed): read by the callbacks.
    std::atomic<bool> m_serverUp{false};
    // TCP peers of the current server object that left (under ClientList's lock).
    QSet<qint32> m_leftIds;
    // The last "reached no one" line (GUI thread).
    QString m_noneLogged;

public:
    // The reconnect asked for by an error was taken (the owner's reconnect timer ran).
    void ReconnectTaken() { m_reconnectArmed = false; }
    void ReconnectArmed() { m_reconnectArmed = true; }
};

class TClSvrClientSession : public TClSvrSession {
    Q_OBJECT
public:
    explicit TClSvrClientSession(TClSvrSettings &Settings, QObject *Parent = nullptr);
    ~TClSvrClientSession() override;

    TConnection *Connection() const override { return m_conn.get(); }
    TClient *Client() const { return m_conn.get(); }

    // The client record of the peer (owned by ClientList; every traffic line names it).
    void SetPeerEntry(PClientListEntry Peer) { m_peer.store(Peer); }
    PClientListEntry PeerEntry() const { return m_peer.load(); }

    // A new TCP or UDP client object on Ep (the old one freed first).
    void CreateConnection(bool Tcp, const TClSvrEndpoint &Ep);
    // Closes and frees it; no callback runs once it returns.
    void FreeConnection();
    // Opens the (closed) connection on Ep; false when there is none or it is open already.
    bool Open(const TClSvrEndpoint &Ep);
    // Closes the connection. An open one ends by its disconnect event: with WaitForEvent the
    // end is armed as the waiting disconnect (guarded); true when it waits. Disconnected() is
    // set once the end has come.
    bool Close(bool WaitForEvent);
    bool Disconnected() const { return m_disconnected.load(); }
    // Reset: an open connection is closed and replaced on its disconnect event (true: it
    // waits); a closed one is replaced at once.
    bool Reset();
    // A new connection object of the same kind ("TCP-Client Reset", "UDP-Client Reset").
    void ResetClient();
    // The waiting disconnect ended (guard timer stopped, ActionDone).
    void FinishDisconnect();

    // The connection callbacks (the connection's thread).
    void OnClientEvent(TConnection *Sender, TConnectionEvent Event, qint32 Id, qint32 RemoteIp, qint32 RemotePort);
    void OnClientData(TConnection *Sender, const char *Data, qint32 Size, qint32 Id, qint32 RemoteIp,
                      qint32 RemotePort);

    // Sends the bytes of T (the connection open); Client's record is counted when given.
    // false when nothing went out.
    bool Send(const TClSvrTelegram &T, PClientListEntry Client);

    // Set while the owner closes: only the disconnect event is still reported.
    std::atomic<bool> Closing{false};

protected:
    void runPendingReset() override;
    void endPendingDisconnect() override { FinishDisconnect(); }

private:
    std::unique_ptr<TClient> m_conn;
    bool m_tcp = true;
    TClSvrEndpoint m_endpoint;
    std::atomic<bool> m_connUp{false};
    std::atomic<bool> m_stopOnError{true};
    std::atomic<bool> m_isTcp{true};
    std::atomic<PClientListEntry> m_peer{nullptr};
    std::atomic<bool> m_disconnected{false};
};

// One peer of an owner's server kind that a send goes to: a TCP peer by id, a UDP peer by its
// address.
struct TClSvrOwnTarget {
    qint32 Id = -1;
    qint32 Ip = 0;
    qint32 Port = 0;
};

class TClSvrOwnSession : public TClSvrSession {
    Q_OBJECT
public:
    explicit TClSvrOwnSession(const TClSvrOwnLog &Own, QObject *Parent = nullptr);
    ~TClSvrOwnSession() override;

    // The connection object in use (nullptr when none); any thread.
    TConnection *Connection() const override { return m_raw.load(); }

    // --- the owner's part (set before the first open; called on the connection's threads) ----
    // The prefix of every line (empty: the line is not logged).
    std::function<QString()> OwnPrefix;
    // Whether an error asks for a reconnect (the owner's setting as it stands now).
    std::function<bool()> OwnReconnects;
    // A client kind's event came (the owner stamps its time).
    std::function<void()> OnOwnEvent;
    // A received block (taken with TConnection::TakeReceivedBlock) and its peer; the owner
    // records it and passes it on to ReceiveOwnBlock.
    std::function<void(const QByteArray &Block, qint32 Id, qint32 Ip, qint32 Port)> OnOwnBlock;
    // Server kinds: a TCP peer joined.
    std::function<void(qint32 Id, qint32 Ip, qint32 Port)> OnOwnPeerJoined;
    // Server kinds: an event of a peer; true when it is one of the owner's (the owner marks it
    // inactive on ceError and lets a TCP peer go on ceLeft and ceDisconnected).
    std::function<bool(TConnectionEvent Event, qint32 Id, qint32 Ip, qint32 Port)> OnOwnPeerEvent;

    // A UDP client's receive or send error ends it (read when the error comes).
    std::atomic<bool> StopOnError{false};
    // The connection is up (a TCP client once connected), an error was seen, and an error
    // left the connection for the owner to close on its own thread (CloseWentDown).
    std::atomic<bool> Up{false};
    std::atomic<bool> Failed{false};
    std::atomic<bool> ClosePending{false};

    // A new connection object of the kind (the old one freed first): a TCP or UDP client to
    // Ep.Ip/Ep.Port, or a TCP server on Ep.Ip/Ep.Port (at most MaxServerPeers peers) or a UDP
    // server on Ep.Port. false (logged "create connection failed", Failed set) when it cannot
    // be made.
    bool CreateOwn(bool Tcp, bool Server, const TClSvrEndpoint &Ep);
    // Frees the connection object; no callback runs and no send uses it once it returns.
    void FreeOwn();
    bool HasConnection() const { return m_raw.load() != nullptr; }
    // Opens the object with Ep's bind settings without waiting (an attempt under way or left
    // open by an error is ended first). Up is set at once, for a TCP client by its
    // ceConnected; false (Failed set) when it cannot open.
    bool OpenOwn(const TClSvrEndpoint &Ep);
    // Closes the object (no report of its own).
    void CloseOwn();
    // An error left the connection open for the owner (ClosePending): closed now; false when
    // nothing waited.
    bool CloseWentDown();

    // A client kind's telegram: counted in SentTotal, its traffic line "send: [<n>]" queued,
    // then the bytes. A send the connection layer refuses is taken back out of the total and
    // logged ("send: [<n>] not sent - <reason>"); false then.
    bool SendOwn(const QByteArray &Bytes);
    // A server kind's telegram to each of Peers under one hold of the connection lock, each
    // already counted in SentTotal by the caller (which keeps the peers' figures): per peer its
    // traffic line "send: [len:<n> client:<a.b.c.d>:<port>]" and the bytes, a refusal taken
    // back out and logged as above. The number of peers it went to.
    qint32 SendOwnToPeers(const QByteArray &Bytes, const QList<TClSvrOwnTarget> &Peers);

    // "<prefix><Text>" for the program's log (any thread).
    void LogOwn(const QString &Text, TLogLevel Level) const;

    static constexpr qint32 MaxServerPeers = 100000;

signals:
    // Up, Failed or the peers' state changed (emitted on the thread that changed it).
    void StateChanged();

protected:
    void runPendingReset() override {}

private:
    void onClientEvent(TConnection *Sender, TConnectionEvent Event);
    void onServerEvent(TConnection *Sender, TConnectionEvent Event, qint32 Id, qint32 Ip, qint32 Port);
    void onData(TConnection *Sender, const char *Data, qint32 Size, qint32 Id, qint32 Ip, qint32 Port);
    // Under m_connMutex: queues Bytes for one peer (or the client's own); false when refused,
    // with the refusal logged and the count taken back.
    bool queueLocked(const QByteArray &Bytes, const TClSvrOwnTarget *Peer);
    bool reconnects() const { return OwnReconnects && OwnReconnects(); }
    QString prefix() const { return OwnPrefix ? OwnPrefix() : QString(); }
    void logError(TConnection *Sender) const;

    // The connection, replaced or freed only under m_connMutex, which every send holds.
    mutable std::mutex m_connMutex;
    std::unique_ptr<TConnection> m_conn;
    std::atomic<TConnection *> m_raw{nullptr};
    bool m_server = false;
    bool m_tcp = false;
};
