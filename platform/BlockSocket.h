// Blocking IPv4 TCP and UDP sockets with the small set of operations the connection layer
// needs: bind, connect (also in two steps, the second one cut short by a wake handle), listen,
// wait for readability, accept, receive a packet with a time-out, send (also only what the
// socket takes now, never waiting), wait for readable, writable or woken at once, set the
// datagram peer, multicast join and leave, close and abort, and the local and peer addresses.
// Failures are reported as errno codes with their text (110 a time-out, 104 a connection the
// peer reset), and a stream the peer closed in order (its FIN) as PeerClosedCode; no operation
// throws.
//
// Threads: one thread owns a socket object (creates it, binds, connects, listens, accepts,
// receives, frees it). Other threads may at the same time send, set the datagram peer, read
// the addresses, and close or abort it: closing wakes a thread that waits on the socket, the
// socket itself is released at once (so its port is free again), and the handle number stays
// reserved until the object is freed, so a waiting thread never touches a recycled handle.
#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>
#include <atomic>
#include <mutex>

// An IPv4 address and port in host byte order.
struct TSinAddr {
    quint32 Addr = 0;
    quint16 Port = 0;
    QString IpText() const;
    bool operator==(const TSinAddr &o) const { return Addr == o.Addr && Port == o.Port; }
};

class TBlockSocket {
public:
    // The result of a stream receive whose peer ended its side in order: no errno value, so an
    // orderly close never reads as a reset. Its text is "Connection closed by peer".
    static constexpr int PeerClosedCode = 1000;

    virtual ~TBlockSocket();
    TBlockSocket(const TBlockSocket &) = delete;
    TBlockSocket &operator=(const TBlockSocket &) = delete;

    // Binds the socket (created on first use) to ip and port; an empty ip is any address.
    // Returns the error code (0 on success).
    int Bind(const QString &ip, const QString &port);
    // TCP: connects, bounded by the send time-out when one is set. UDP: sets the peer.
    virtual int Connect(const QString &ip, const QString &port) = 0;
    // True when data (or an end, or an error) can be read within timeoutMs.
    bool CanRead(int timeoutMs);
    // Everything that can be read now (TCP: up to StreamChunkMax bytes, the rest comes with
    // the next call), waiting up to timeoutMs for the first byte; empty on a time-out (error
    // 110). UDP: exactly one datagram, its sender in from. The result code is also returned
    // through error, for sockets that another thread sends on meanwhile.
    static constexpr int StreamChunkMax = 1 << 20;
    QByteArray RecvPacket(int timeoutMs, int *error = nullptr, TSinAddr *from = nullptr);
    // As RecvPacket, into buf (emptied on a failure), which keeps its room for the next
    // chunk, so a receive loop allocates once; returns the result code.
    int RecvPacketInto(QByteArray &buf, int timeoutMs, TSinAddr *from = nullptr);
    // Sends all len bytes (TCP) or one datagram to the peer (UDP). Returns the error code.
    // TCP with a time-out set: the time-out bounds the whole send, however slowly the peer
    // reads; what has not gone out when it passes fails with 110.
    virtual int SendBuffer(const void *data, qint64 len) = 0;
    // Writes what the socket takes now of the len bytes, never waiting (TCP); *sent gets the
    // count (0 when the socket is full). Returns 0 or the error code.
    int SendSome(const void *data, qint64 len, qint64 *sent);
    // Waits up to timeoutMs (-1: no bound) until the socket can be read (or has ended or
    // failed: a receive tells which), can be written (only asked when wantWrite), or wakeFd
    // (when not -1) is readable. Returns 0 when one of them happened, 110 on the time-out and
    // EBADF once the socket was closed on this side.
    int WaitIo(int wakeFd, bool wantWrite, int timeoutMs, bool *readable, bool *writable);
    // Send and receive time-out in ms (0: none); applied at once and to a socket created
    // later.
    void SetTimeout(int ms);
    // Releases the socket and wakes every thread that waits on it.
    void CloseSocket();
    // As CloseSocket, but a TCP connection is reset instead of closed in order.
    void AbortSocket();
    // True once the socket was closed or aborted on this side.
    bool Closed() const { return m_dead.load(); }

    QString GetLocalSinIP() const;
    int GetLocalSinPort() const;
    QString GetRemoteSinIP() const;
    int GetRemoteSinPort() const;
    TSinAddr LocalSin() const;
    TSinAddr RemoteSin() const;

    // Code and text of the last failed or succeeded operation on this object.
    int LastError() const;
    QString LastErrorDesc() const;
    // The system's handle, -1 when none.
    int Socket() const { return m_fd.load(); }

    // The text of an errno code (or of PeerClosedCode).
    static QString ErrorText(int code);
    // True when ip needs no lookup: empty (the default address) or a dotted IPv4 address.
    static bool IsNumericHost(const QString &ip);

protected:
    explicit TBlockSocket(int type);
    int EnsureSocket();
    int SetError(int code, const QString &text = QString());
    int Resolve(const QString &ip, const QString &port, bool passive, TSinAddr *out);
    void Release(bool reset);
    void ApplyOptions(int fd);
    void ReadLocal();
    void SetRemote(const TSinAddr &a);

    const int m_type; // SOCK_STREAM or SOCK_DGRAM
    std::atomic<int> m_fd{-1};
    std::atomic<bool> m_dead{false};
    std::atomic<int> m_timeout{0};
    mutable std::mutex m_mtx; // guards the addresses, the error text and handle changes
    TSinAddr m_local, m_remote;
    int m_error = 0;
    QString m_errorText;
};

class TTCPBlockSocket : public TBlockSocket {
public:
    TTCPBlockSocket();
    int Connect(const QString &ip, const QString &port) override;
    // Connect in two steps: SetPeer resolves the address, makes it the peer and creates the
    // socket (it never waits on the network); ConnectPeer connects to that peer, bounded by the
    // send time-out when one is set, and gives up with ECANCELED as soon as wakeFd (when not
    // -1) becomes readable or the socket is closed (then EBADF).
    int SetPeer(const QString &ip, const QString &port);
    int ConnectPeer(int wakeFd = -1);
    int Listen();
    // The handle of an accepted connection, -1 on error; its peer becomes this socket's peer.
    int Accept();
    // Takes over an accepted handle and reads its local and peer addresses. The handle
    // belongs to this object afterwards, also when the call fails. acceptedPeer is the address
    // accept returned: it stays the peer when the connection was reset before this call and
    // the system no longer names the peer.
    int SetSocket(int handle, const TSinAddr *acceptedPeer = nullptr);
    int SendBuffer(const void *data, qint64 len) override;
};

class TUDPBlockSocket : public TBlockSocket {
public:
    TUDPBlockSocket();
    // Sets the peer that SendBuffer sends to (no connect: datagrams from anyone are received).
    int Connect(const QString &ip, const QString &port) override;
    int SetRemoteSin(const QString &ip, const QString &port);
    void SetRemoteSin(const TSinAddr &peer);
    // One datagram to the current peer, taken as a whole.
    int SendBuffer(const void *data, qint64 len) override;
    // Makes peer the current peer and sends one datagram to exactly that address, even when
    // another thread changes the peer meanwhile. noWait: fails with EAGAIN instead of waiting
    // when the system has no room for the datagram now.
    int SendBufferTo(const void *data, qint64 len, const TSinAddr &peer, bool noWait = false);
    int AddMulticast(const QString &group);
    int DropMulticast(const QString &group);
};
