#include "core/nxNetwork.h"

#include "core/datadefs_log.h"

#include <QStringList>
#include <cerrno>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <thread>
#include <unistd.h>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace {

std::atomic<qint32> g_threadCount{0};

qint32 AddrNum(const TSinAddr &a)
{
    return static_cast<qint32>(a.Addr);
}

// The error being reported by DoError on this thread, so that a ceError handler reads the
// code and text of its own event even while other threads report errors of their own.
struct TReportedError {
    const TConnection *Conn = nullptr;
    qint32 Code = 0;
    const QString *Text = nullptr;
};
thread_local TReportedError tl_reported;

// A send that succeeds clears the code, also for a ceError handler of c that sent it.
void ClearReportedCode(const TConnection *c)
{
    if (tl_reported.Conn == c)
        tl_reported.Code = 0;
}

// Network errors of a single pending connection, which accept passes on: the server retries.
bool IsPendingConnError(int e)
{
    switch (e) {
    case ECONNABORTED:
    case EPROTO:
    case EINTR:
    case EAGAIN:
    case ENETDOWN:
    case ENOPROTOOPT:
    case EHOSTDOWN:
    case ENONET:
    case EHOSTUNREACH:
    case EOPNOTSUPP:
    case ENETUNREACH:
    case ECONNRESET:
    case ETIMEDOUT: return true;
    default: return false;
    }
}

// Out of handles or memory: reported, and accepting goes on after a pause.
bool IsResourceError(int e)
{
    return e == EMFILE || e == ENFILE || e == ENOBUFS || e == ENOMEM;
}

} // namespace

namespace nxnet {

// The tie between a connection and its threads. A thread reaches the connection only between
// Enter and Leave; the connection's destructor detaches the link and waits until no other
// thread is inside, so no callback runs once it returns.
class TConnLink {
public:
    explicit TConnLink(TConnection *c) : m_conn(c) {}

    TConnection *Enter()
    {
        std::lock_guard<std::mutex> lk(m_mtx);
        if (!m_conn)
            return nullptr;
        const auto id = std::this_thread::get_id();
        ++m_total;
        for (auto &e : m_inside) {
            if (e.first == id) {
                ++e.second;
                return m_conn;
            }
        }
        m_inside.emplace_back(id, 1);
        return m_conn;
    }

    void Leave()
    {
        std::lock_guard<std::mutex> lk(m_mtx);
        const auto id = std::this_thread::get_id();
        for (size_t i = 0; i < m_inside.size(); ++i) {
            if (m_inside[i].first == id) {
                if (--m_inside[i].second == 0) {
                    m_inside[i] = m_inside.back();
                    m_inside.pop_back();
                }
                break;
            }
        }
        --m_total;
        if (m_draining)
            m_cv.notify_all();
    }

    void DetachAndDrain()
    {
        std::unique_lock<std::mutex> lk(m_mtx);
        m_conn = nullptr;
        m_draining = true;
        const bool gui = TThread::IsGuiThread();
        const auto id = std::this_thread::get_id();
        for (;;) {
            int mine = 0;
            for (const auto &e : m_inside)
                if (e.first == id)
                    mine = e.second;
            if (m_total - mine <= 0)
                break;
            if (gui) {
                // A callback may be waiting for the GUI thread.
                lk.unlock();
                TThread::CheckSynchronize();
                lk.lock();
                m_cv.wait_for(lk, std::chrono::milliseconds(5));
            } else {
                m_cv.wait(lk);
            }
        }
    }

    // Sends that run without the slot lock mark the socket they use; a socket is freed only
    // once no send uses it (a close has woken them by then).
    void SendBegin(const TBlockSocket *s)
    {
        std::lock_guard<std::mutex> lk(m_sendMtx);
        ++m_sending[s];
    }
    void SendEnd(const TBlockSocket *s)
    {
        std::lock_guard<std::mutex> lk(m_sendMtx);
        if (--m_sending[s] <= 0)
            m_sending.erase(s);
        m_sendCv.notify_all();
    }
    void WaitNoSend(const TBlockSocket *s)
    {
        std::unique_lock<std::mutex> lk(m_sendMtx);
        m_sendCv.wait(lk, [&] { return m_sending.find(s) == m_sending.end(); });
    }

private:
    std::mutex m_sendMtx;
    std::condition_variable m_sendCv;
    std::unordered_map<const TBlockSocket *, int> m_sending;
    std::mutex m_mtx;
    std::condition_variable m_cv;
    TConnection *m_conn;
    std::vector<std::pair<std::thread::id, int>> m_inside;
    int m_total = 0;
    bool m_draining = false;
};

// The socket of one accepted client and the lock that keeps its sends apart. Shared between
// the client's thread and the sends in progress, so a send that runs without the slot lock
// never reaches a freed socket.
struct TClientSocket {
    TTCPBlockSocket Socket;
    std::mutex SendMutex;
};

class TConnGuard {
public:
    explicit TConnGuard(const std::shared_ptr<TConnLink> &l) : m_link(l.get()), m_conn(l->Enter()) {}
    ~TConnGuard()
    {
        if (m_conn)
            m_link->Leave();
    }
    TConnGuard(const TConnGuard &) = delete;
    TConnGuard &operator=(const TConnGuard &) = delete;
    explicit operator bool() const { return m_conn != nullptr; }
    TConnection *operator->() const { return m_conn; }
    TConnection *get() const { return m_conn; }

private:
    TConnLink *m_link;
    TConnection *m_conn;
};

} // namespace nxnet

using nxnet::TConnGuard;

// --- free routines -----------------------------------------------------------------------

qint32 IpToLongInt(const QString &ip)
{
    const QStringList parts = ip.split(QLatin1Char('.'));
    quint32 v = 0;
    for (int i = 0; i < 4; ++i) {
        quint32 part = 0;
        if (i < parts.size()) {
            bool ok = false;
            const int n = parts.at(i).trimmed().toInt(&ok);
            if (ok)
                part = static_cast<quint32>(n);
        }
        v = v * 256u + part;
    }
    return static_cast<qint32>(v);
}

QString LongIntToIp(qint32 ip)
{
    // Written digit by digit: every traffic line's peer prefix comes through here, on the
    // receive threads and in the send routine.
    const quint32 v = static_cast<quint32>(ip);
    char16_t buf[15];
    char16_t *p = buf;
    for (int shift = 24; shift >= 0; shift -= 8) {
        const unsigned b = (v >> shift) & 255u;
        if (b >= 100)
            *p++ = char16_t(u'0' + b / 100);
        if (b >= 10)
            *p++ = char16_t(u'0' + b / 10 % 10);
        *p++ = char16_t(u'0' + b % 10);
        if (shift)
            *p++ = u'.';
    }
    return QString(reinterpret_cast<const QChar *>(buf), p - buf);
}

qint32 RoundUpToPowerOf2(qint32 v)
{
    if (v < 0)
        return v == INT_MIN ? INT_MIN : -RoundUpToPowerOf2(-v);
    if (v == 0)
        return 0;
    if (v > (1 << 30))
        return INT_MAX;
    qint32 p = 1;
    while (p < v)
        p <<= 1;
    return p;
}

qint32 ConnectionThreadCount()
{
    return g_threadCount.load();
}

// --- TConnection -------------------------------------------------------------------------

TConnection::TConnection() : m_link(std::make_shared<nxnet::TConnLink>(this)) {}

TConnection::~TConnection()
{
    // Nothing is reported from here on.
    m_muted.store(true);
    {
        std::lock_guard<std::recursive_mutex> lk(m_lock);
        Active.store(false);
        Connected.store(false);
        DropAllClientsLocked();
        // A thread that still runs takes its socket with it and frees it when it ends.
        if (TServerThread *st = ServerThread) {
            ServerThread = nullptr;
            st->Terminate();
            HandOver(st->m_socket, false);
            st->FreeSocketOnExit.store(true);
            st->m_socket->AbortSocket();
        }
        if (TClientThread *ct = ClientThread) {
            ClientThread = nullptr;
            ct->Terminate();
            HandOver(ct->m_socket, false);
            ct->FreeSocketOnExit.store(true);
            ct->m_socket->CloseSocket();
        }
    }
    m_link->DetachAndDrain();
    OnData = nullptr;
    OnEvent = nullptr;
    m_link->WaitNoSend(TcpSocket);
    delete TcpSocket;
    delete UdpSocket;
    TcpSocket = nullptr;
    UdpSocket = nullptr;
}

void TConnection::HandOver(TBlockSocket *s, bool renew)
{
    if (s && s == TcpSocket)
        TcpSocket = renew ? new TTCPBlockSocket : nullptr;
    if (s && s == UdpSocket)
        UdpSocket = renew ? new TUDPBlockSocket : nullptr;
}

int TConnection::BindSocket(TBlockSocket *s, const QString &ip, const QString &port)
{
    // A receive thread of the previous open keeps the old socket's port taken until it
    // returns from its wait, which the close has only just woken; so a port in use is tried
    // again for a moment while that thread has not ended.
    int err = s->Bind(ip, port);
    for (int waited = 0; err == EADDRINUSE && waited < 1000 && m_lastThread && !m_lastThread->Finished(); waited += 5) {
        TThread::Sleep(5);
        err = s->Bind(ip, port);
    }
    return err;
}

void TConnection::SetStopOnError(bool Value)
{
    if (UdpSocket)
        StopOnError = Value;
}

QString TConnection::GetEventText(TConnectionEvent Event)
{
    switch (Event) {
    case ceConnected: return QStringLiteral("Connected");
    case ceDisconnected: return QStringLiteral("Disconnected");
    case ceError: return QStringLiteral("Error");
    case ceJoined: return QStringLiteral("Client joined");
    case ceLeft: return QStringLiteral("Socket closed");
    case ceListening: return QStringLiteral("Listening");
    case ceNewSocket: return QStringLiteral("Opened new socket");
    case ceAuthOK: return QStringLiteral("Authentication OK");
    case ceAuthFail: return QStringLiteral("Authentication Failed");
    case ceDebug: return QStringLiteral("Debug event");
    case ceExitCode: return QStringLiteral("Exit code");
    }
    return QStringLiteral("Unknown event");
}

qint32 TConnection::LastError() const
{
    if (tl_reported.Conn == this)
        return tl_reported.Code;
    std::lock_guard<std::mutex> lk(m_errMutex);
    return m_lastError;
}

QString TConnection::LastErrorText() const
{
    if (tl_reported.Conn == this && tl_reported.Text)
        return *tl_reported.Text;
    std::lock_guard<std::mutex> lk(m_errMutex);
    return m_lastErrorText;
}

void TConnection::CallEvent(TConnectionEvent Event, qint32 ID, qint32 Ip, qint32 Port)
{
    if (m_muted.load())
        return;
    TConnGuard g(m_link);
    if (!g || m_muted.load() || !OnEvent)
        return;
    try {
        OnEvent(this, Event, ID, Ip, Port);
    } catch (...) {
        // A failing handler must not end the thread that reported the event.
        QueueLog(QStringLiteral("connection event general error"), lvError);
    }
}

void TConnection::DoData(qint32 ClientId, const char *Data, qint32 Len, qint32 Ip, qint32 Port)
{
    if (m_muted.load())
        return;
    TConnGuard g(m_link);
    if (!g || m_muted.load() || !OnData)
        return;
    try {
        OnData(this, Data, Len, ClientId, Ip, Port);
    } catch (...) {
        // The block is lost; the receiving thread goes on.
        QueueLog(QStringLiteral("connection data general error"), lvError);
    }
}

namespace {
// The receive buffer of the chunk being handed to OnData on this thread.
thread_local QByteArray *t_chunk = nullptr;
} // namespace

void TConnection::DoData(qint32 ClientId, QByteArray &Chunk, qint32 Ip, qint32 Port)
{
    t_chunk = &Chunk;
    DoData(ClientId, Chunk.constData(), static_cast<qint32>(Chunk.size()), Ip, Port);
    t_chunk = nullptr;
}

QByteArray TConnection::TakeReceivedBlock(const char *Data, qint32 Len)
{
    QByteArray *c = t_chunk;
    if (c && Len > 0 && c->constData() == Data && c->size() == Len && c->isDetached()) {
        t_chunk = nullptr;
        return std::exchange(*c, QByteArray());
    }
    return QByteArray(Data, Len);
}

void TConnection::DoError(qint32 Code, const QString &Text, qint32 ClientId, qint32 Ip, qint32 Port)
{
    {
        std::lock_guard<std::mutex> lk(m_errMutex);
        m_lastError = Code;
        m_lastErrorText = Text;
    }
    const TReportedError saved = tl_reported;
    tl_reported = TReportedError{this, Code, &Text};
    CallEvent(ceError, ClientId, Ip, Port);
    tl_reported = saved;
}

void TConnection::DoClientJoined(qint32 ClientId)
{
    TSinAddr peer;
    {
        std::lock_guard<std::recursive_mutex> lk(m_lock);
        for (qint32 i = 0; i < ClientCount.load() && i < Clients.size(); ++i) {
            if (Clients[i] && Clients[i]->ClientId == ClientId) {
                peer = Clients[i]->Socket->RemoteSin();
                break;
            }
        }
    }
    CallEvent(IsServer && ClientId >= 0 ? ceJoined : ceConnected, ClientId, AddrNum(peer), peer.Port);
}

qint32 TConnection::NextClientId()
{
    std::lock_guard<std::recursive_mutex> lk(m_lock);
    for (;;) {
        const qint64 n = static_cast<qint64>(ClientIdCounter) + 1;
        ClientIdCounter = (n < 0 || n > INT_MAX) ? 0 : static_cast<qint32>(n);
        if (m_liveIds.find(ClientIdCounter) == m_liveIds.end())
            return ClientIdCounter;
    }
}

void TConnection::SetClientCount(qint32 Count)
{
    std::lock_guard<std::recursive_mutex> lk(m_lock);
    ClientCount.store(Count);
    qint32 cap = (Count >= 0 && Count <= 2) ? Count : RoundUpToPowerOf2(Count);
    if (cap < 0)
        cap = 0;
    if (cap != ClientCapacity.load() || cap != Clients.size()) {
        Clients.resize(cap);
        ClientCapacity.store(cap);
    }
}

qint32 TConnection::FindClientSlot(qint32 ClientId)
{
    std::lock_guard<std::recursive_mutex> lk(m_lock);
    for (qint32 i = 0; i < ClientCount.load() && i < Clients.size(); ++i)
        if (Clients[i] && Clients[i]->ClientId == ClientId)
            return i;
    return -1;
}

bool TConnection::GetClientPeer(qint32 ClientId, QString *Ip, qint32 *Port)
{
    std::lock_guard<std::recursive_mutex> lk(m_lock);
    const qint32 i = FindClientSlot(ClientId);
    if (i < 0)
        return false;
    const TSinAddr a = Clients[i]->Socket->RemoteSin();
    if (Ip)
        *Ip = a.IpText();
    if (Port)
        *Port = a.Port;
    return true;
}

bool TConnection::CloseClientSocket(qint32 ClientId)
{
    std::lock_guard<std::recursive_mutex> lk(m_lock);
    const qint32 i = FindClientSlot(ClientId);
    if (i < 0)
        return false;
    Clients[i]->Socket->CloseSocket();
    return true;
}

bool TConnection::Open()
{
    if (Active.load())
        return false;
    int err = 0;
    QString errText;
    TSinAddr peer;
    {
        std::lock_guard<std::recursive_mutex> lk(m_lock);
        if (Active.load() || ServerThread || ClientThread)
            return false;
        Active.store(false);
        Connected.store(false);
        if (IsTcp && !TcpSocket)
            TcpSocket = new TTCPBlockSocket;
        if (!IsTcp && !UdpSocket)
            UdpSocket = new TUDPBlockSocket;
        TBlockSocket *sock = IsTcp ? static_cast<TBlockSocket *>(TcpSocket) : UdpSocket;
        const QString loopback = QStringLiteral("127.0.0.1");
        if (IsServer && IsTcp) {
            err = BindSocket(TcpSocket, Bind ? Ip : loopback, Port);
        } else if (IsServer) {
            err = BindSocket(UdpSocket, Bind ? BindIp : loopback, Port);
            if (!err && Multicast)
                err = UdpSocket->AddMulticast(McastIp);
        } else if (IsTcp) {
            TcpSocket->SetTimeout(5000);
            if (Bind)
                err = BindSocket(TcpSocket, BindIp, BindPort);
            if (!err)
                err = TcpSocket->Connect(Ip, Port);
        } else if (Multicast) {
            err = BindSocket(UdpSocket, Bind ? BindIp : QStringLiteral("0.0.0.0"), QStringLiteral("0"));
            if (!err)
                err = UdpSocket->AddMulticast(McastIp);
            if (!err)
                err = UdpSocket->Connect(McastIp, Port);
        } else {
            if (Bind)
                err = BindSocket(UdpSocket, BindIp, BindPort);
            if (!err)
                err = UdpSocket->Connect(Ip, Port);
        }
        if (!IsServer)
            peer = sock->RemoteSin();
        if (!err && IsServer && IsTcp)
            err = TcpSocket->Listen();
        if (err) {
            errText = sock->LastErrorDesc();
        } else if (IsServer) {
            Active.store(true);
            auto *st = new TServerThread(m_link, sock, IsTcp);
            ClientIdCounter = 0;
            ServerThread = st;
            m_lastThread = st->Control();
            if (!st->Start()) {
                ServerThread = nullptr;
                delete st;
                Active.store(false);
                err = EAGAIN;
                errText = TBlockSocket::ErrorText(err);
            }
        } else {
            Active.store(true);
        }
    }
    if (err) {
        DoError(err, errText, -1, AddrNum(peer), peer.Port);
        Disconnect(-1);
        return false;
    }
    if (IsServer) {
        CallEvent(ceListening, -1, 0, 0);
        return true;
    }
    CallEvent(ceConnected, -1, AddrNum(peer), peer.Port);
    {
        std::lock_guard<std::recursive_mutex> lk(m_lock);
        // The handler of ceConnected may have closed the connection meanwhile.
        if (Active.load() && !ClientThread) {
            TBlockSocket *sock = IsTcp ? static_cast<TBlockSocket *>(TcpSocket) : UdpSocket;
            auto *ct = new TClientThread(m_link, sock, IsTcp);
            ct->StopOnError.store(StopOnError);
            ClientThread = ct;
            m_lastThread = ct->Control();
            if (ct->Start()) {
                // Sends work as soon as Open returns.
                Connected.store(true);
            } else {
                ClientThread = nullptr;
                delete ct;
                err = EAGAIN;
            }
        }
        if (IsTcp && TcpSocket)
            LocalAddr = TcpSocket->GetLocalSinIP() + QLatin1Char('/') + QString::number(TcpSocket->GetLocalSinPort());
    }
    if (err) {
        DoError(err, TBlockSocket::ErrorText(err), -1, AddrNum(peer), peer.Port);
        Disconnect(-1);
        return false;
    }
    return true;
}

void TConnection::SetActive(bool Value)
{
    if (Value)
        Open();
    else
        Close();
}

void TConnection::Close()
{
    std::lock_guard<std::recursive_mutex> lk(m_lock);
    if (Active.load() || ServerThread || ClientThread || (IsClient() && Bind))
        DisconnectLocked(-1);
}

void TConnection::Disconnect(qint32 Index)
{
    std::lock_guard<std::recursive_mutex> lk(m_lock);
    DisconnectLocked(Index);
}

void TConnection::DropAllClientsLocked()
{
    for (qint32 i = ClientCount.load() - 1; i >= 0; --i) {
        if (i < Clients.size() && Clients[i]) {
            TServerSubThread *t = Clients[i];
            t->Terminate();
            t->SlotIndex = -1;
            t->Socket->CloseSocket();
        }
    }
    Clients.clear();
    ClientCount.store(0);
    ClientCapacity.store(0);
    m_liveIds.clear();
}

void TConnection::DisconnectLocked(qint32 Index)
{
    if (Index < 0) {
        Active.store(false);
        Connected.store(false);
        if (TServerThread *st = ServerThread) {
            // Every client thread is told to stop and woken; each still reports its end.
            DropAllClientsLocked();
            ServerThread = nullptr;
            st->Terminate();
            if (UdpSocket && st->m_socket == UdpSocket && Multicast)
                UdpSocket->DropMulticast(McastIp);
            // The ending thread frees the socket it waits on; the next Open uses a new one.
            HandOver(st->m_socket, true);
            st->FreeSocketOnExit.store(true);
            st->m_socket->AbortSocket();
        } else if (TClientThread *ct = ClientThread) {
            ClientThread = nullptr;
            ct->Terminate();
            if (UdpSocket && ct->m_socket == UdpSocket && Multicast)
                UdpSocket->DropMulticast(McastIp);
            HandOver(ct->m_socket, true);
            ct->FreeSocketOnExit.store(true);
            ct->m_socket->CloseSocket();
        } else {
            // No thread: close what a failed or unfinished open left bound.
            if (TcpSocket && TcpSocket->Socket() >= 0) {
                delete TcpSocket;
                TcpSocket = new TTCPBlockSocket;
            }
            if (UdpSocket && UdpSocket->Socket() >= 0) {
                delete UdpSocket;
                UdpSocket = new TUDPBlockSocket;
            }
        }
        return;
    }
    const qint32 count = ClientCount.load();
    if (count <= 0 || Index >= count || Index >= Clients.size())
        return;
    if (TServerSubThread *t = Clients[Index]) {
        t->Terminate();
        t->SlotIndex = -1;
        t->Socket->CloseSocket();
        m_liveIds.erase(t->ClientId);
    }
    const qint32 last = count - 1;
    if (Index != last) {
        Clients[Index] = Clients[last];
        if (Clients[Index])
            Clients[Index]->SlotIndex = Index;
    }
    Clients[last] = nullptr;
    SetClientCount(last);
    if (last == 0)
        Connected.store(false);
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
        {
            std::lock_guard<std::recursive_mutex> lk(m_lock);
            if (!Active.load() || !Connected.load() || !TcpSocket)
                return;
            sock = TcpSocket;
            m_link->SendBegin(sock);
        }
        {
            std::lock_guard<std::mutex> sl(m_sendMutex);
            err = sock->SendBuffer(Data, Len < 0 ? 0 : Len);
        }
        peer = sock->RemoteSin();
        const bool closedHere = err && sock->Closed();
        m_link->SendEnd(sock);
        if (closedHere)
            return; // closed on this side meanwhile: not an error of the peer
        if (!err) {
            std::lock_guard<std::mutex> elk(m_errMutex);
            m_lastError = 0;
            ClearReportedCode(this);
        }
    } else {
        std::lock_guard<std::recursive_mutex> lk(m_lock);
        if (!Active.load() || !Connected.load() || !UdpSocket)
            return;
        err = UdpSocket->SendBuffer(Data, Len < 0 ? 0 : Len);
        peer = UdpSocket->RemoteSin();
        if (!err) {
            std::lock_guard<std::mutex> elk(m_errMutex);
            m_lastError = 0;
            ClearReportedCode(this);
        }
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
            std::lock_guard<std::mutex> sl(t.Sock->SendMutex);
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
        if (!err) {
            std::lock_guard<std::mutex> elk(m_errMutex);
            m_lastError = 0;
            ClearReportedCode(this);
        }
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
        if (!err) {
            std::lock_guard<std::mutex> elk(m_errMutex);
            m_lastError = 0;
            ClearReportedCode(this);
        }
    }
    if (err)
        DoError(err, TBlockSocket::ErrorText(err), -1, AddrNum(peer), peer.Port);
}

QString TConnection::GetLocalIp()
{
    std::lock_guard<std::recursive_mutex> lk(m_lock);
    TBlockSocket *s = UdpSocket ? static_cast<TBlockSocket *>(UdpSocket) : TcpSocket;
    if (!s || s->Socket() < 0 || s->Closed())
        return QString();
    return s->GetLocalSinIP();
}

qint32 TConnection::GetLocalPort()
{
    std::lock_guard<std::recursive_mutex> lk(m_lock);
    TBlockSocket *s = UdpSocket ? static_cast<TBlockSocket *>(UdpSocket) : TcpSocket;
    if (!s || s->Socket() < 0 || s->Closed())
        return 0;
    return s->GetLocalSinPort();
}

void TConnection::ClientThreadEnded(TClientThread *t)
{
    std::lock_guard<std::recursive_mutex> lk(m_lock);
    if (ClientThread != t)
        return; // already let go, its socket handed over
    Connected.store(false);
    if (Active.load()) {
        DisconnectLocked(-1);
    } else {
        ClientThread = nullptr;
        HandOver(t->m_socket, true);
        t->FreeSocketOnExit.store(true);
    }
}

void TConnection::ServerThreadEnded(TServerThread *t)
{
    std::lock_guard<std::recursive_mutex> lk(m_lock);
    if (ServerThread != t)
        return;
    if (Active.load()) {
        DisconnectLocked(-1);
    } else {
        ServerThread = nullptr;
        HandOver(t->m_socket, true);
        t->FreeSocketOnExit.store(true);
    }
}

bool TConnection::AddClient(int handle, const TSinAddr &peer, int *startError)
{
    std::lock_guard<std::recursive_mutex> lk(m_lock);
    const auto *srv = static_cast<const TServer *>(this);
    if (!Active.load() || ClientCount.load() >= srv->MaxClients.load()) {
        // At the limit the connection is closed at once, so the peer is not left hanging.
        ::close(handle);
        return false;
    }
    const qint32 id = NextClientId();
    const qint32 slot = ClientCount.load();
    SetClientCount(slot + 1);
    auto *t = new TServerSubThread(m_link, handle, slot, id, peer);
    Clients[slot] = t;
    if (!t->Start()) {
        Clients[slot] = nullptr;
        SetClientCount(slot);
        ::close(handle);
        delete t;
        if (startError)
            *startError = EAGAIN;
        return false;
    }
    m_liveIds.insert(id);
    Connected.store(true);
    return true;
}

bool TConnection::SubThreadReady(TServerSubThread *t)
{
    std::lock_guard<std::recursive_mutex> lk(m_lock);
    if (t->SlotIndex < 0 || t->SlotIndex >= ClientCount.load() || Clients.value(t->SlotIndex) != t)
        return false;
    t->Ready = true;
    return true;
}

void TConnection::SubThreadLeaving(TServerSubThread *t)
{
    std::lock_guard<std::recursive_mutex> lk(m_lock);
    t->Ready = false;
}

void TConnection::SubThreadEnded(TServerSubThread *t)
{
    std::lock_guard<std::recursive_mutex> lk(m_lock);
    if (t->SlotIndex >= 0 && t->SlotIndex < ClientCount.load() && Clients.value(t->SlotIndex) == t)
        DisconnectLocked(t->SlotIndex);
}

// --- servers and clients -----------------------------------------------------------------

TTCPServer::TTCPServer(const QString &Ip_, const QString &Port_)
{
    IsTcp = true;
    IsServer = true;
    TcpSocket = new TTCPBlockSocket;
    Ip = Ip_;
    Port = Port_;
}

TUDPServer::TUDPServer(const QString &Port_)
{
    IsTcp = false;
    IsServer = true;
    UdpSocket = new TUDPBlockSocket;
    Ip = QStringLiteral("0.0.0.0");
    Port = Port_;
}

TClient *TClient::CreateTCP(const QString &Ip_, const QString &Port_)
{
    auto *c = new TClient;
    c->IsTcp = true;
    c->IsServer = false;
    c->TcpSocket = new TTCPBlockSocket;
    c->Ip = Ip_;
    c->Port = Port_;
    c->LocalAddr = c->TcpSocket->GetLocalSinIP() + QLatin1Char('/') + QString::number(c->TcpSocket->GetLocalSinPort());
    c->StopOnError = true;
    return c;
}

TClient *TClient::CreateUDP(const QString &Ip_, const QString &Port_)
{
    auto *c = new TClient;
    c->IsTcp = false;
    c->IsServer = false;
    c->UdpSocket = new TUDPBlockSocket;
    c->Ip = Ip_;
    c->Port = Port_;
    c->StopOnError = true;
    return c;
}

// --- threads -----------------------------------------------------------------------------

namespace {

// The starting thread holds the slot lock until the new thread is fully started; waiting for
// it here keeps a thread that ends at once from freeing itself under its starter's hands.
void StartBarrier(const std::shared_ptr<nxnet::TConnLink> &link)
{
    TConnGuard g(link);
    if (g)
        g->LockClients(), g->UnlockClients();
}

} // namespace

TClientThread::TClientThread(std::shared_ptr<nxnet::TConnLink> Link, TBlockSocket *Socket, bool IsTcp)
    : TThread(false), m_link(std::move(Link)), m_socket(Socket), m_isTcp(IsTcp)
{
    ++g_threadCount;
    SetFreeOnTerminate(true);
    SetStackSize(NetThreadStackSize);
}

TClientThread::~TClientThread()
{
    --g_threadCount;
}

void TClientThread::Execute()
{
    StartBarrier(m_link);
    TSinAddr peer = m_socket->RemoteSin();
    {
        TConnGuard g(m_link);
        if (g && !Terminated()) {
            TConnection::TClientsLock lk(g.get());
            if (g->ClientThread == this)
                g->Connected.store(true);
        }
    }
    QByteArray d; // one receive buffer for the thread's life
    while (!Terminated()) {
        TSinAddr from;
        const int err = m_socket->RecvPacketInto(d, 5000, m_isTcp ? nullptr : &from);
        if (!m_isTcp && err == 0 && from.Port != 0)
            peer = from;
        {
            TConnGuard g(m_link);
            if (!g || Terminated())
                break;
            if (err == 0 || err == ETIMEDOUT) {
                if (err == 0 && !d.isEmpty())
                    g->DoData(-1, d, AddrNum(peer), peer.Port);
                continue;
            }
            if (m_socket->Closed())
                break; // closed on this side
            g->DoError(err, TBlockSocket::ErrorText(err), -1, AddrNum(peer), peer.Port);
            if (StopOnError.load())
                break;
        }
        TThread::Sleep(100); // no busy loop on an error that repeats
    }
    {
        TConnGuard g(m_link);
        if (g)
            g->ClientThreadEnded(this);
        m_socket->CloseSocket();
        if (g)
            g->CallEvent(ceDisconnected, -1, AddrNum(peer), peer.Port);
    }
    if (FreeSocketOnExit.load()) {
        m_link->WaitNoSend(m_socket);
        delete m_socket;
        m_socket = nullptr;
    }
}

TServerThread::TServerThread(std::shared_ptr<nxnet::TConnLink> Link, TBlockSocket *Socket, bool IsTcp)
    : TThread(false), m_link(std::move(Link)), m_socket(Socket), m_isTcp(IsTcp)
{
    ++g_threadCount;
    SetFreeOnTerminate(true);
    SetStackSize(NetThreadStackSize);
}

TServerThread::~TServerThread()
{
    --g_threadCount;
}

void TServerThread::Pause(int ms)
{
    for (int waited = 0; waited < ms && !Terminated(); waited += 50)
        TThread::Sleep(50);
}

void TServerThread::Execute()
{
    StartBarrier(m_link);
    TSinAddr last;
    if (m_isTcp)
        ExecuteTcp(&last);
    else
        ExecuteUdp(&last);
    {
        TConnGuard g(m_link);
        if (g)
            g->ServerThreadEnded(this);
        m_socket->CloseSocket();
        if (g)
            g->CallEvent(ceDisconnected, -1, AddrNum(last), last.Port);
    }
    if (FreeSocketOnExit.load()) {
        m_link->WaitNoSend(m_socket);
        delete m_socket;
        m_socket = nullptr;
    }
}

void TServerThread::ExecuteTcp(TSinAddr *last)
{
    auto *sock = static_cast<TTCPBlockSocket *>(m_socket);
    while (!Terminated()) {
        int pause = 0;
        try {
            const bool ready = sock->CanRead(1000);
            int err = ready ? 0 : sock->LastError();
            int h = -1;
            if (ready) {
                h = sock->Accept();
                if (h < 0)
                    err = sock->LastError();
                else {
                    AcceptedSocket.store(h);
                    *last = sock->RemoteSin();
                }
            } else if (err == ETIMEDOUT) {
                err = 0;
            }
            TConnGuard g(m_link);
            if (!g || Terminated() || !g->Active.load()) {
                if (h >= 0)
                    ::close(h);
                break;
            }
            if (err != 0) {
                if (sock->Closed())
                    break;
                if (IsPendingConnError(err))
                    continue; // a peer that gave up before it was accepted
                g->DoError(err, TBlockSocket::ErrorText(err), -1, AddrNum(*last), last->Port);
                if (!IsResourceError(err))
                    break; // the listening socket failed: the server stops listening
                pause = 1000;
            } else if (h >= 0) {
                int startErr = 0;
                if (!g->AddClient(h, *last, &startErr)) {
                    if (startErr)
                        g->DoError(startErr, TBlockSocket::ErrorText(startErr), -1, AddrNum(*last), last->Port);
                    pause = 1000; // limit reached: the connection got no client thread
                }
            }
        } catch (...) {
            // A failure inside one pass is dropped; the loop goes on.
            QueueLog(QStringLiteral("accept connection general error"), lvError);
        }
        if (pause)
            Pause(pause);
    }
}

void TServerThread::ExecuteUdp(TSinAddr *last)
{
    auto *sock = static_cast<TUDPBlockSocket *>(m_socket);
    QByteArray d; // one receive buffer for the thread's life
    while (!Terminated()) {
        bool errorPause = false;
        try {
            TSinAddr from;
            const int err = sock->RecvPacketInto(d, 10000, &from);
            TConnGuard g(m_link);
            if (!g || Terminated())
                break;
            if (err == 0) {
                *last = from;
                if (!d.isEmpty()) {
                    g->Connected.store(true);
                    sock->SetRemoteSin(from); // replies go to the last sender
                }
            }
            if (err != 0 && err != ETIMEDOUT) {
                if (sock->Closed())
                    break;
                g->DoError(err, TBlockSocket::ErrorText(err), -1, AddrNum(*last), last->Port);
                errorPause = true;
            } else if (err == 0 && !d.isEmpty()) {
                g->DoData(-1, d, AddrNum(from), from.Port);
            }
        } catch (...) {
            QueueLog(QStringLiteral("receive datagram general error"), lvError);
        }
        if (errorPause)
            Pause(100);
    }
}

TServerSubThread::TServerSubThread(std::shared_ptr<nxnet::TConnLink> Link, int Handle, qint32 Slot, qint32 Id,
                                   const TSinAddr &Accepted)
    : TThread(false), SocketHandle(Handle), AcceptedPeer(Accepted), SlotIndex(Slot),
      m_sock(std::make_shared<nxnet::TClientSocket>()), Socket(&m_sock->Socket), ClientId(Id), m_link(std::move(Link))
{
    ++g_threadCount;
    SetFreeOnTerminate(true);
    SetStackSize(NetThreadStackSize);
    // A peer that stops reading cannot block a sender for longer than this.
    Socket->SetTimeout(5000);
}

TServerSubThread::~TServerSubThread()
{
    // The socket goes with the last send that still uses it.
    --g_threadCount;
}

void TServerSubThread::Execute()
{
    StartBarrier(m_link);
    // Taken over in every case, so the accepted handle is closed whatever happens next.
    const int takeErr = Socket->SetSocket(SocketHandle, &AcceptedPeer);
    const TSinAddr peer = Socket->RemoteSin();
    const qint32 ip = AddrNum(peer);
    const qint32 port = peer.Port;
    bool run = false;
    {
        TConnGuard g(m_link);
        if (g && !Terminated()) {
            g->CallEvent(ceNewSocket, ClientId, ip, port);
            if (!Terminated()) {
                if (takeErr != 0) {
                    if (!Socket->Closed())
                        g->DoError(takeErr, TBlockSocket::ErrorText(takeErr), ClientId, ip, port);
                } else if (g->SubThreadReady(this)) {
                    g->DoClientJoined(ClientId);
                    run = true;
                }
            }
        }
    }
    QByteArray d; // one receive buffer for the thread's life
    while (run && !Terminated()) {
        const int err = Socket->RecvPacketInto(d, 5000);
        TConnGuard g(m_link);
        if (!g || Terminated())
            break;
        if (err == 0 || err == ETIMEDOUT) {
            if (d.size() == 5 && d == "#End#") {
                Terminate();
                g->CallEvent(ceExitCode, ClientId, ip, port);
                break;
            }
            if (!d.isEmpty())
                g->DoData(ClientId, d, ip, port);
            continue;
        }
        if (!Socket->Closed())
            g->DoError(err, TBlockSocket::ErrorText(err), ClientId, ip, port);
        break;
    }
    {
        TConnGuard g(m_link);
        if (g)
            g->SubThreadLeaving(this); // no send reaches the socket from here on
        Socket->CloseSocket();
        if (g) {
            g->CallEvent(ceLeft, ClientId, ip, port);
            g->SubThreadEnded(this);
            g->CallEvent(ceDisconnected, -1, ip, port);
        }
    }
}
