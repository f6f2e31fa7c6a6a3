// The sends of the connection layer: the blocking ones (SendBuffer, SendBufferToClient,
// bounded by the socket's send time-out, run on the caller's thread without the slot lock)
// and the queued ones (QueueSend, QueueSendToClient), which only put the bytes into the
// peer's send queue for its own thread to write, plus the UDP sends, which a datagram socket
// writes at once.
#include "core/nxNetwork.h"
#include "core/nxNetwork_internal.h"

#include <cerrno>
#include <vector>

using nxnet::AddrNum;
using nxnet::ClearReportedCode;

void TConnection::SendSucceeded()
{
    std::lock_guard<std::mutex> elk(m_errMutex);
    m_lastError = 0;
    ClearReportedCode(this);
}

void TConnection::SendBuffer(const void *Data, qint32 Len)
{
    if (IsServer)
        return;
    int err = 0;
    TSinAddr peer;
    if (IsTcp) {
        // The send runs without the slot lock, so a peer that stops reading cannot hold up
        // the receive thread or a close; a close wakes it. Sends of several threads go out
        // one after the other.
        TBlockSocket *sock = nullptr;
        std::shared_ptr<nxnet::TSendQueue> queue;
        {
            std::lock_guard<std::recursive_mutex> lk(m_lock);
            if (!Active.load() || !Connected.load() || !TcpSocket || !m_sendQueue)
                return;
            sock = TcpSocket;
            queue = m_sendQueue;
            m_link->SendBegin(sock);
        }
        {
            std::lock_guard<std::mutex> sl(queue->WriteMutex);
            err = sock->SendBuffer(Data, Len < 0 ? 0 : Len);
        }
        peer = sock->RemoteSin();
        const bool closedHere = err && sock->Closed();
        m_link->SendEnd(sock);
        if (closedHere)
            return; // closed on this side meanwhile: not an error of the peer
        if (!err)
            SendSucceeded();
    } else {
        std::lock_guard<std::recursive_mutex> lk(m_lock);
        if (!Active.load() || !Connected.load() || !UdpSocket)
            return;
        err = UdpSocket->SendBuffer(Data, Len < 0 ? 0 : Len);
        peer = UdpSocket->RemoteSin();
        if (!err)
            SendSucceeded();
    }
    if (err) {
        DoError(err, TBlockSocket::ErrorText(err), -1, AddrNum(peer), peer.Port);
        Disconnect(-1);
    }
}

void TConnection::SendBufferToClient(qint32 ClientId, const void *Data, qint32 Len)
{
    if (!IsServer || !IsTcp)
        return;
    struct TTarget {
        std::shared_ptr<nxnet::TClientSocket> Sock;
        qint32 Id;
        const TServerSubThread *Thread;
    };
    std::vector<TTarget> targets;
    {
        std::lock_guard<std::recursive_mutex> lk(m_lock);
        if (!Active.load())
            return;
        // From the highest slot down, as the slots stand now.
        for (qint32 i = ClientCount.load() - 1; i >= 0; --i) {
            if (i >= Clients.size())
                continue;
            TServerSubThread *t = Clients[i];
            if (!t || !t->Ready || (ClientId >= 0 && t->ClientId != ClientId))
                continue;
            targets.push_back(TTarget{t->m_sock, t->ClientId, t});
        }
    }
    if (targets.empty())
        return;
    // The sends run without the slot lock: a peer that stops reading delays only its own send.
    struct TFailed {
        int Code;
        qint32 Id;
        TSinAddr Peer;
        const TServerSubThread *Thread;
    };
    std::vector<TFailed> failed;
    for (const TTarget &t : targets) {
        int err;
        {
            std::lock_guard<std::mutex> sl(t.Sock->Queue.WriteMutex);
            err = t.Sock->Socket.SendBuffer(Data, Len < 0 ? 0 : Len);
        }
        if (err)
            failed.push_back(TFailed{err, t.Id, t.Sock->Socket.RemoteSin(), t.Thread});
    }
    if (failed.empty())
        return;
    {
        // No further send reaches a failed client; it keeps its slot until its error is
        // reported, so the owner hears of the error before the client's end. A client that
        // left meanwhile, or whose failure another send reports, is not reported here.
        std::lock_guard<std::recursive_mutex> lk(m_lock);
        std::vector<TFailed> mine;
        for (const TFailed &f : failed) {
            const qint32 i = FindClientSlot(f.Id);
            if (i >= 0 && Clients[i] == f.Thread && Clients[i]->Ready) {
                Clients[i]->Ready = false;
                mine.push_back(f);
            }
        }
        failed.swap(mine);
    }
    for (const TFailed &f : failed)
        DoError(f.Code, TBlockSocket::ErrorText(f.Code), f.Id, AddrNum(f.Peer), f.Peer.Port);
    // Then each failed client is told to stop and its slot is removed, unless it has left
    // (or the connection was closed) meanwhile.
    std::lock_guard<std::recursive_mutex> lk(m_lock);
    for (const TFailed &f : failed) {
        const qint32 i = FindClientSlot(f.Id);
        if (i >= 0 && Clients[i] == f.Thread)
            DisconnectLocked(i);
    }
}

void TConnection::SendTo(const void *Data, qint32 Len, qint32 Ip, qint32 Port)
{
    if (!IsServer || IsTcp)
        return;
    int err = 0;
    {
        std::lock_guard<std::recursive_mutex> lk(m_lock);
        if (!Active.load() || !UdpSocket)
            return;
        TSinAddr peer;
        peer.Addr = static_cast<quint32>(Ip);
        peer.Port = static_cast<quint16>(Port);
        err = UdpSocket->SendBufferTo(Data, Len < 0 ? 0 : Len, peer);
        if (!err)
            SendSucceeded();
    }
    if (err)
        DoError(err, TBlockSocket::ErrorText(err), -1, Ip, Port);
}

void TConnection::ReplyBuffer(const void *Data, qint32 Len)
{
    if (!IsServer || IsTcp)
        return;
    int err = 0;
    TSinAddr peer;
    {
        std::lock_guard<std::recursive_mutex> lk(m_lock);
        if (!Active.load() || !Connected.load() || !UdpSocket)
            return;
        // One snapshot of the peer: the receive thread may change it at any moment.
        peer = UdpSocket->RemoteSin();
        err = UdpSocket->SendBufferTo(Data, Len < 0 ? 0 : Len, peer);
        if (!err)
            SendSucceeded();
    }
    if (err)
        DoError(err, TBlockSocket::ErrorText(err), -1, AddrNum(peer), peer.Port);
}

QString SendRefusalText(TSendRefusal Why)
{
    switch (Why) {
    case srNotConnected: return QStringLiteral("not connected");
    case srTooLong: return QStringLiteral("too long for UDP");
    case srQueueFull:
    case srNone: break;
    }
    return QStringLiteral("send queue full");
}

namespace {

// Records the reason of a refusal for the caller; false for the send's result.
bool refuse(TSendRefusal *Why, TSendRefusal Reason)
{
    if (Why)
        *Why = Reason;
    return false;
}

} // namespace

bool TConnection::QueueSend(const QByteArray &Data, TSendRefusal *Why)
{
    if (IsServer)
        return refuse(Why, srNotConnected);
    if (IsTcp) {
        std::lock_guard<std::recursive_mutex> lk(m_lock);
        if (!Active.load() || !Connected.load() || !m_sendQueue || !TcpSocket)
            return refuse(Why, srNotConnected);
        if (m_sendQueue->PushAndWrite(Data, SendQueueLimit.load(), *TcpSocket))
            return true;
        return refuse(Why, m_sendQueue->Closed() ? srNotConnected : srQueueFull);
    }
    int err = 0;
    TSinAddr peer;
    {
        std::lock_guard<std::recursive_mutex> lk(m_lock);
        if (!Active.load() || !Connected.load() || !UdpSocket)
            return refuse(Why, srNotConnected);
        if (Data.size() > SendQueueLimit.load())
            return refuse(Why, srQueueFull);
        peer = UdpSocket->RemoteSin();
        err = UdpSocket->SendBufferTo(Data.constData(), Data.size(), peer, true);
        if (!err) {
            SendSucceeded();
            return true;
        }
    }
    if (err == EAGAIN)
        return refuse(Why, srQueueFull); // no room for the datagram now: not sent, nothing to report
    if (err == EMSGSIZE)
        return refuse(Why, srTooLong); // that datagram only: the connection stays open
    DoError(err, TBlockSocket::ErrorText(err), -1, AddrNum(peer), peer.Port);
    Disconnect(-1);
    return refuse(Why, srNotConnected);
}

bool TConnection::QueueSendToClient(qint32 ClientId, const QByteArray &Data, TSendRefusal *Why)
{
    if (!IsServer || !IsTcp || ClientId < 0)
        return refuse(Why, srNotConnected);
    std::lock_guard<std::recursive_mutex> lk(m_lock);
    if (!Active.load())
        return refuse(Why, srNotConnected);
    for (qint32 i = 0; i < ClientCount.load() && i < Clients.size(); ++i) {
        TServerSubThread *t = Clients[i];
        if (!t || t->ClientId != ClientId)
            continue;
        if (!t->Ready)
            return refuse(Why, srNotConnected);
        if (t->m_sock->Queue.PushAndWrite(Data, SendQueueLimit.load(), *t->Socket))
            return true;
        return refuse(Why, t->m_sock->Queue.Closed() ? srNotConnected : srQueueFull);
    }
    return refuse(Why, srNotConnected);
}

bool TConnection::QueueSendTo(const QByteArray &Data, qint32 Ip, qint32 Port, TSendRefusal *Why)
{
    if (!IsServer || IsTcp)
        return refuse(Why, srNotConnected);
    int err = 0;
    {
        std::lock_guard<std::recursive_mutex> lk(m_lock);
        if (!Active.load() || !UdpSocket)
            return refuse(Why, srNotConnected);
        if (Data.size() > SendQueueLimit.load())
            return refuse(Why, srQueueFull);
        TSinAddr peer;
        peer.Addr = static_cast<quint32>(Ip);
        peer.Port = static_cast<quint16>(Port);
        err = UdpSocket->SendBufferTo(Data.constData(), Data.size(), peer, true);
        if (!err) {
            SendSucceeded();
            return true;
        }
    }
    if (err == EMSGSIZE)
        return refuse(Why, srTooLong); // that datagram only: nothing to report
    if (err != EAGAIN)
        DoError(err, TBlockSocket::ErrorText(err), -1, Ip, Port);
    return refuse(Why, srQueueFull);
}

qint64 TConnection::PendingSendBytes(qint32 ClientId) const
{
    std::lock_guard<std::recursive_mutex> lk(m_lock);
    if (!IsServer)
        return m_sendQueue ? m_sendQueue->Pending() : 0;
    qint64 sum = 0;
    for (qint32 i = 0; i < ClientCount.load() && i < Clients.size(); ++i) {
        const TServerSubThread *t = Clients[i];
        if (t && (ClientId < 0 || t->ClientId == ClientId))
            sum += t->m_sock->Queue.Pending();
    }
    return sum;
}
