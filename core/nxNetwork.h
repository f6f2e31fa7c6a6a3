// The suite's TCP/UDP connection layer: servers and clients that hand over every received
// chunk as it came and send the caller's bytes as they are, with no framing of their own.
// Everything that happens reaches the owner through two callbacks: OnData for every
// received chunk and OnEvent for the status events (TConnectionEvent).
//
// Threads: a client receives on one TClientThread; a TCP server accepts on one TServerThread
// and serves every accepted peer on a TServerSubThread of its own; a UDP server receives on
// its TServerThread. The callbacks run on those threads (and on the caller's thread inside
// Open and the blocking sends) with no lock of the layer held; the owner copies the data
// during the call. Open, OpenAsync, Close and the settings belong to the owner's thread; the
// sends may be called from any thread, also from inside a callback.
//
// Opening without waiting: OpenAsync returns at once; a TCP client connects on its own
// thread (bounded by the 5 s connect time-out, cut short by Close) and reports ceConnected,
// or ceError and ceDisconnected, from there. Servers and UDP clients never wait for the
// network to open, so OpenAsync opens them as Open does.
//
// Sending without waiting: QueueSend, QueueSendToClient and QueueSendTo never wait for a
// peer. Each TCP peer (the client's thread, each TServerSubThread) owns a bounded send queue
// (SendQueueLimit bytes, 4 MiB by default) that its own thread writes out in order as the
// socket takes it, next to receiving, so a peer that stops reading delays only itself and
// costs no thread of its own. A full queue refuses the bytes (the call returns false, nothing
// is queued); a failing write reports ceError for that peer and drops what it still had
// queued; Close and Disconnect drop the queues at once. The blocking sends (SendBuffer,
// SendBufferToClient, bounded by the 5 s send time-out) still work; a blocking send and the
// queue's writes to one peer never interleave inside a block.
//
// Peer addresses in the callbacks and in SendTo are 32-bit numbers with the first octet in
// the high byte (IpToLongInt), so addresses from 128.0.0.0 up are negative.
//
// Lifetime: freeing a connection reports nothing more; when the destructor returns no
// callback of it is running any more (never free a connection from inside its own callback).
// Its threads end by themselves shortly after and free the sockets they were using.
#pragma once

#include "platform/BlockSocket.h"
#include "platform/TThread.h"

#include <QByteArray>
#include <QString>
#include <QVector>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <unordered_set>

enum TConnectionEvent : int {
    ceConnected = 0,
    ceDisconnected = 1,
    ceError = 2,
    ceJoined = 3,
    ceLeft = 4,
    ceListening = 5,
    ceNewSocket = 6,
    ceAuthOK = 7,
    ceAuthFail = 8,
    ceDebug = 9,
    ceExitCode = 10
};

class TConnection;
class TClientThread;
class TServerThread;
class TServerSubThread;

// Status callback. ID is the client id of a TCP server's client, else -1.
using TConnectionOnEvent =
    std::function<void(TConnection *Sender, TConnectionEvent Event, qint32 ID, qint32 RemoteIp, qint32 RemotePort)>;
// Data callback: Data points at one received chunk of Size bytes, valid only during the call.
using TConnectionOnData = std::function<void(TConnection *Sender, const char *Data, qint32 Size, qint32 ID,
                                             qint32 RemoteIp, qint32 RemotePort)>;
// Declared for the owners' sake; the layer never calls it.
using TConnectionOnUdpConnData = std::function<void(TConnection *Sender, qint32 Ip, qint32 Port)>;

// "a.b.c.d" as ((a*256+b)*256+c)*256+d; a missing or non-numeric part counts as 0.
qint32 IpToLongInt(const QString &ip);
// The dotted text of an address number.
QString LongIntToIp(qint32 ip);
// The smallest power of two not below v (0 for 0); a negative v gives the negative of the
// rounded magnitude.
qint32 RoundUpToPowerOf2(qint32 v);
// Receive threads of all connections that have not yet ended (for orderly shutdown and tests).
qint32 ConnectionThreadCount();

// Stack size of every connection thread: small, so that many connections cost little memory.
constexpr size_t NetThreadStackSize = 512 * 1024;
// Why a queued send was refused: no room for it (the peer's queue, the system's datagram
// buffer), the connection or peer no longer open, a datagram longer than UDP carries.
enum TSendRefusal : int { srNone = 0, srQueueFull, srNotConnected, srTooLong };
// The end of a refusal's log line: "send queue full", "not connected", "too long for UDP".
QString SendRefusalText(TSendRefusal Why);

// Default bound of the bytes queued and not yet written for one peer (SendQueueLimit).
constexpr qint64 SendQueueLimitDefault = 4 * 1024 * 1024;

namespace nxnet {
class TConnLink;
class TSendQueue;
struct TClientSocket;
} // namespace nxnet

class TConnection {
public:
    virtual ~TConnection();
    TConnection(const TConnection &) = delete;
    TConnection &operator=(const TConnection &) = delete;

    // --- fields, public to the owner -----------------------------------------------------
    // Client slots of a TCP server: 0 .. ClientCount-1 hold the live client threads, the
    // length is ClientCapacity. Read and change them only while holding TClientsLock; a
    // thread in a slot stays valid while the lock is held.
    QVector<TServerSubThread *> Clients;
    QString Ip;        // client: the peer's address; TCP server: the address to listen on with Bind
    QString Port;      // client: the peer's port; server: the port to listen on
    QString LocalAddr; // TCP client: local address "/" local port (set before ceConnected)
    QString McastIp;   // multicast group
    bool IsTcp = false;
    bool IsServer = false;
    std::atomic<bool> Active{false};    // from a successful Open until the disconnect
    std::atomic<bool> Connected{false}; // data can flow
    std::atomic<qint32> ClientCount{0};
    std::atomic<qint32> ClientCapacity{0};
    qint32 ClientIdCounter = 0;            // last client id handed out (under the slot lock)
    TTCPBlockSocket *TcpSocket = nullptr;  // TCP socket (listening socket of a TCP server)
    TUDPBlockSocket *UdpSocket = nullptr;  // UDP socket
    TServerThread *ServerThread = nullptr; // under the slot lock
    TClientThread *ClientThread = nullptr; // under the slot lock
    bool Bind = false; // servers: listen on the configured address, not 127.0.0.1; clients: bind first
    QString BindIp;
    QString BindPort;
    bool Multicast = false; // UDP: join McastIp
    bool StopOnError = false;
    // Set both before Open; they are cleared when the connection is freed.
    TConnectionOnData OnData;
    TConnectionOnEvent OnEvent;

    // Holds the slot lock for one scope (recursive: the holder may call the operations).
    class TClientsLock {
    public:
        explicit TClientsLock(TConnection *c) : m_c(c) { m_c->LockClients(); }
        ~TClientsLock() { m_c->UnlockClients(); }
        TClientsLock(const TClientsLock &) = delete;
        TClientsLock &operator=(const TClientsLock &) = delete;

    private:
        TConnection *m_c;
    };
    void LockClients() { m_lock.lock(); }
    void UnlockClients() { m_lock.unlock(); }

    // --- settings ------------------------------------------------------------------------
    void SetBind(bool Value) { Bind = Value; }
    void SetBindIp(const QString &Value) { BindIp = Value; }
    void SetBindPort(const QString &Value) { BindPort = Value; }
    void SetMulticast(bool Value) { Multicast = Value; }
    void SetMcastIp(const QString &Value) { McastIp = Value; }
    // Stored only for UDP connections: a TCP client always stops on a receive error.
    void SetStopOnError(bool Value);

    // --- operations ----------------------------------------------------------------------
    // Opens the connection; True when it is open. False, doing nothing, when already Active.
    // A TCP client connects on the caller's thread here (up to the connect time-out).
    bool Open();
    // Starts opening and returns at once; true when the attempt started (false, doing nothing,
    // when already Active or the settings are unusable: then ceError was reported). A TCP
    // client connects on its own receive thread: ceConnected follows there when connected, or
    // ceError (LastError/LastErrorText set) and then ceDisconnected when the connect fails or
    // times out; Close() during the connect aborts it at once and reports nothing more. UDP
    // clients and all servers open as Open() does (binding never waits on the network). A
    // dotted address and the port are checked at once; a host name is looked up on the
    // client's thread (a failed lookup is reported there like a failed connect).
    bool OpenAsync();
    void SetActive(bool Value);
    void Close();
    // Index below 0 closes everything; 0 or more removes that client slot of a TCP server.
    void Disconnect(qint32 Index);
    void CloseClient(qint32 Index) { Disconnect(Index); }

    // Client only, while Active and Connected. A failure reports ceError and disconnects. A
    // TCP send runs without the slot lock: a slow peer holds up only the senders (for at most
    // the send time-out), and Close wakes it at once (a send ended by the close reports
    // nothing).
    void SendBuffer(const void *Data, qint32 Len);
    void SendString(const QByteArray &Data) { SendBuffer(Data.constData(), static_cast<qint32>(Data.size())); }
    // TCP server only: to every client with that id, or to all when ClientId is below 0,
    // from the highest slot down. The clients are picked under the slot lock and sent to
    // without it, so a peer that reads slowly holds up only the sends to itself (for at most
    // the send time-out), never the other clients' threads, Open or Close; sends to one client
    // from several threads go out one after the other, never interleaved. A client whose send
    // fails gets ceError (while it still holds its slot; no further send reaches it), then it
    // is told to stop and its slot is removed.
    void SendBufferToClient(qint32 ClientId, const void *Data, qint32 Len);
    void SendStringToClient(qint32 ClientId, const QByteArray &Data)
    {
        SendBufferToClient(ClientId, Data.constData(), static_cast<qint32>(Data.size()));
    }
    // UDP server only: to that address (number form) and port, which becomes the reply peer.
    void SendTo(const void *Data, qint32 Len, qint32 Ip, qint32 Port);
    // UDP server only, while Connected: to the last sender (or the last SendTo peer).
    void ReplyBuffer(const void *Data, qint32 Len);
    void ReplyString(const QByteArray &Data) { ReplyBuffer(Data.constData(), static_cast<qint32>(Data.size())); }

    // Sending through the connection's own sender, never waiting for a peer. The bytes are
    // queued for the peer (client: its peer; TCP server: the client with ClientId) and written
    // by the connection's thread(s), in order. Returns true when queued. False, queuing
    // nothing, when the connection (or that client) is not connected, or when the peer's
    // unsent bytes plus Data would pass SendQueueLimit: the caller logs that the bytes were not
    // sent and does not count them. A peer that does not read delays only itself; a failing
    // write reports ceError for that peer (as SendBuffer does) and drops what it still had
    // queued. UDP sends are written at once (a datagram send does not wait for the peer) but
    // return the same true/false (false also when the system has no room for the datagram).
    // Queued bytes and a blocking send to the same peer never interleave inside a block, but
    // keep no order between them.
    // Why (when given) gets the reason of a refusal (TSendRefusal). A datagram longer than UDP
    // carries (EMSGSIZE) is refused as srTooLong: an error of that datagram only, so nothing is
    // reported and the connection stays open.
    bool QueueSend(const QByteArray &Data, TSendRefusal *Why = nullptr);                          // client (TCP or UDP)
    bool QueueSendToClient(qint32 ClientId, const QByteArray &Data, TSendRefusal *Why = nullptr); // TCP server
    bool QueueSendTo(const QByteArray &Data, qint32 Ip, qint32 Port, TSendRefusal *Why = nullptr); // UDP server
    // Bytes queued but not yet written (client: its peer; TCP server: that client; -1: all
    // clients).
    qint64 PendingSendBytes(qint32 ClientId = -1) const;
    // Per peer bound of unsent bytes; default 4 MiB (SendQueueLimitDefault).
    std::atomic<qint64> SendQueueLimit{SendQueueLimitDefault};

    QString GetLocalIp();
    qint32 GetLocalPort();
    bool IsUdp() const { return !IsTcp; }
    bool IsClient() const { return !IsServer; }
    static QString GetEventText(TConnectionEvent Event);
    // Inside an OnData callback: the block as a QByteArray of its own. The receive buffer the
    // block was read into is handed over when Data/Len are that buffer (the thread reads the
    // next chunk into a new one), so keeping the block costs no copy; any other bytes are
    // copied.
    static QByteArray TakeReceivedBlock(const char *Data, qint32 Len);

    // Code and text of the last reported socket error; 0 after a successful SendBuffer,
    // SendTo or ReplyBuffer. Inside a ceError callback they give the error being reported.
    qint32 LastError() const;
    QString LastErrorText() const;

    // Safe access to one TCP client by id, for owners that do not hold the slot lock.
    qint32 FindClientSlot(qint32 ClientId);                         // slot index or -1
    bool GetClientPeer(qint32 ClientId, QString *Ip, qint32 *Port); // the client's remote end
    bool CloseClientSocket(qint32 ClientId);                        // closes its socket; its thread ends and leaves

    // --- used by the connection threads --------------------------------------------------
    void DoData(qint32 ClientId, const char *Data, qint32 Len, qint32 Ip, qint32 Port);
    // The same for a chunk in the thread's receive buffer, which the callback may take over.
    void DoData(qint32 ClientId, QByteArray &Chunk, qint32 Ip, qint32 Port);
    void DoError(qint32 Code, const QString &Text, qint32 ClientId, qint32 Ip, qint32 Port);
    void DoClientJoined(qint32 ClientId);
    qint32 NextClientId();
    void SetClientCount(qint32 Count);

protected:
    TConnection();

private:
    friend class TClientThread;
    friend class TServerThread;
    friend class TServerSubThread;

    void CallEvent(TConnectionEvent Event, qint32 ID, qint32 Ip, qint32 Port);
    void DisconnectLocked(qint32 Index);
    // Tells every client thread to stop, wakes it and empties the slots; under the slot lock.
    void DropAllClientsLocked();
    void ClientThreadEnded(TClientThread *t);
    void ServerThreadEnded(TServerThread *t);
    // Accept thread: a slot and a client thread for the accepted handle and the peer address
    // accept gave; false (handle closed) when the limit is reached. *startError is set when the
    // thread would not start.
    bool AddClient(int handle, const TSinAddr &peer, int *startError);
    bool SubThreadReady(TServerSubThread *t);
    void SubThreadLeaving(TServerSubThread *t);
    void SubThreadEnded(TServerSubThread *t);

    // Open and OpenAsync; connectOnThread: a TCP client's thread connects.
    bool OpenConnection(bool connectOnThread);
    // Starts the client's thread under the slot lock; false (nothing started) when it would
    // not start. lookupHost: a host name the thread looks up before it connects.
    bool StartClientThreadLocked(bool connectOnThread, const QString &lookupHost = QString(),
                                 const QString &lookupPort = QString());
    void CloseSendQueueLocked();
    // A send went out: the last error is cleared, and so is the error code this thread
    // reported for the connection.
    void SendSucceeded();
    void HandOver(TBlockSocket *s, bool renew);
    int BindSocket(TBlockSocket *s, const QString &ip, const QString &port);

    mutable std::recursive_mutex m_lock;  // the slot lock: slots, threads, sockets
    std::unordered_set<qint32> m_liveIds; // ids held by the slots (under the slot lock)
    std::shared_ptr<nxnet::TConnLink> m_link;
    // The receive thread started last: until it has ended it may still hold the socket of the
    // previous open for a moment (under the slot lock).
    std::shared_ptr<TThreadControl> m_lastThread;
    std::atomic<bool> m_muted{false};
    // The TCP client's send queue of the current open (under the slot lock); its WriteMutex
    // also keeps the blocking sends of several threads apart.
    std::shared_ptr<nxnet::TSendQueue> m_sendQueue;
    mutable std::mutex m_errMutex;
    qint32 m_lastError = 0;
    QString m_lastErrorText;
};

class TServer : public TConnection {
public:
    // A TCP server serves a new connection only while ClientCount is below it.
    std::atomic<qint32> MaxClients{100};

protected:
    TServer() = default;
};

class TTCPServer : public TServer {
public:
    TTCPServer(const QString &Ip, const QString &Port);
};

class TUDPServer : public TServer {
public:
    explicit TUDPServer(const QString &Port);
};

class TClient : public TConnection {
public:
    static TClient *CreateTCP(const QString &Ip, const QString &Port);
    static TClient *CreateUDP(const QString &Ip, const QString &Port);

private:
    TClient() = default;
};

// Thread of a client: a TCP client's thread connects first when the open did not wait, then
// receives and writes its send queue; a UDP client's thread receives.
class TClientThread : public TThread {
public:
    TClientThread(std::shared_ptr<nxnet::TConnLink> Link, TBlockSocket *Socket, bool IsTcp,
                  std::shared_ptr<nxnet::TSendQueue> Queue = nullptr, bool ConnectFirst = false);
    ~TClientThread() override;
    std::atomic<bool> FreeSocketOnExit{false};
    std::atomic<bool> StopOnError{true};

protected:
    void Execute() override;

private:
    friend class TConnection;
    // The connect of an open that did not wait; false when the thread is to end (the close
    // during the connect reports nothing, a failure was reported).
    bool ConnectFirst(TSinAddr *peer, bool *silent);
    void ServeTcp(const TSinAddr &peer);
    void ServeUdp(TSinAddr *peer);
    std::shared_ptr<nxnet::TConnLink> m_link;
    TBlockSocket *m_socket;
    bool m_isTcp;
    std::shared_ptr<nxnet::TSendQueue> m_queue;
    bool m_connectFirst;
    // A host name to look up before the connect (empty: the peer is set already).
    QString m_lookupHost, m_lookupPort;
};

// Accept thread of a TCP server, receive thread of a UDP server.
class TServerThread : public TThread {
public:
    TServerThread(std::shared_ptr<nxnet::TConnLink> Link, TBlockSocket *Socket, bool IsTcp);
    ~TServerThread() override;
    std::atomic<int> AcceptedSocket{0}; // handle of the connection accepted last
    std::atomic<bool> FreeSocketOnExit{false};

protected:
    void Execute() override;

private:
    friend class TConnection;
    void ExecuteTcp(TSinAddr *last);
    void ExecuteUdp(TSinAddr *last);
    void Pause(int ms);
    std::shared_ptr<nxnet::TConnLink> m_link;
    TBlockSocket *m_socket;
    bool m_isTcp;
};

// Thread of one accepted client of a TCP server: receives and writes the client's send queue.
class TServerSubThread : public TThread {
public:
    TServerSubThread(std::shared_ptr<nxnet::TConnLink> Link, int SocketHandle, qint32 SlotIndex, qint32 ClientId,
                     const TSinAddr &AcceptedPeer = TSinAddr());
    ~TServerSubThread() override;
    const int SocketHandle;
    const TSinAddr AcceptedPeer; // the peer as accept returned it
    qint32 SlotIndex;            // under the slot lock; -1 once the slot was removed
    bool Ready = false;          // under the slot lock: the socket is taken over and may be sent to
private:
    std::shared_ptr<nxnet::TClientSocket> m_sock; // before Socket, which points into it
public:
    // The client's socket; it lives as long as the thread or a send still using it.
    TTCPBlockSocket *const Socket;
    const qint32 ClientId;

protected:
    void Execute() override;

private:
    friend class TConnection;
    std::shared_ptr<nxnet::TConnLink> m_link;
};
