// The threads of the connection layer. A TCP client's thread connects first when the open
// was started without waiting, then serves its socket; each TCP peer's thread (the client's,
// every TServerSubThread) waits at once for received bytes, for room to write its send queue
// (only while bytes wait) and for its wake handle, so one thread per peer both receives and
// sends and never waits for a peer that does not read. The accept thread of a TCP server and
// the receive threads of UDP connections only receive.
#include "core/nxNetwork.h"
#include "core/nxNetwork_internal.h"

#include "core/datadefs_log.h"

#include <cerrno>
#include <unistd.h>

using nxnet::AddrNum;
using nxnet::g_threadCount;
using nxnet::TConnGuard;

namespace {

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

// One pass of a TCP peer's thread: waits for received bytes, for room to write (only while
// bytes are queued) or for the wake, writes what the socket takes of the queue and reads
// what came into buf. Returns 0 (buf holds what came, maybe nothing), 110 when nothing
// happened, or the error of the write or the receive. writeBusy: a blocking send held the
// write lock in the last pass, so the queue waits for it and is looked at again soon.
int PeerPass(TBlockSocket &s, nxnet::TSendQueue &q, QByteArray &buf, bool &writeBusy)
{
    bool readable = false, writable = false;
    const bool want = q.HasData() && !writeBusy;
    const int timeout = (writeBusy || q.WakeFd() < 0) ? 20 : 5000;
    const int werr = s.WaitIo(q.WakeFd(), want, timeout, &readable, &writable);
    q.ClearWake();
    buf.resize(0);
    if (werr != 0 && werr != ETIMEDOUT)
        return werr;
    writeBusy = false;
    if (q.HasData()) {
        std::unique_lock<std::mutex> wl(q.WriteMutex, std::try_to_lock);
        if (!wl.owns_lock())
            writeBusy = true;
        else if (const int e = q.WriteTo(s))
            return e;
    }
    if (!readable)
        return ETIMEDOUT;
    return s.RecvPacketInto(buf, 0);
}

} // namespace

TClientThread::TClientThread(std::shared_ptr<nxnet::TConnLink> Link, TBlockSocket *Socket, bool IsTcp,
                             std::shared_ptr<nxnet::TSendQueue> Queue, bool ConnectFirst)
    : TThread(false), m_link(std::move(Link)), m_socket(Socket), m_isTcp(IsTcp), m_queue(std::move(Queue)),
      m_connectFirst(ConnectFirst)
{
    ++g_threadCount;
    SetFreeOnTerminate(true);
    SetStackSize(NetThreadStackSize);
}

TClientThread::~TClientThread()
{
    --g_threadCount;
}

bool TClientThread::ConnectFirst(TSinAddr *peer, bool *silent)
{
    auto *sock = static_cast<TTCPBlockSocket *>(m_socket);
    int err = 0;
    if (!m_lookupHost.isEmpty()) {
        err = sock->SetPeer(m_lookupHost, m_lookupPort);
        *peer = sock->RemoteSin();
    }
    // The wake handle of the send queue cuts the connect short when the connection closes.
    if (!err && !Terminated())
        err = sock->ConnectPeer(m_queue ? m_queue->WakeFd() : -1);
    TConnGuard g(m_link);
    if (!g || Terminated()) {
        *silent = true; // closed or freed during the connect
        return false;
    }
    if (err) {
        g->DoError(err, sock->LastErrorDesc(), -1, AddrNum(*peer), peer->Port);
        return false;
    }
    {
        TConnection::TClientsLock lk(g.get());
        if (g->ClientThread != this || Terminated()) {
            *silent = true;
            return false;
        }
        g->LocalAddr = sock->GetLocalSinIP() + QLatin1Char('/') + QString::number(sock->GetLocalSinPort());
        g->Connected.store(true);
    }
    g->CallEvent(ceConnected, -1, AddrNum(*peer), peer->Port);
    return true;
}

void TClientThread::ServeTcp(const TSinAddr &peer)
{
    QByteArray d; // one receive buffer for the thread's life
    bool writeBusy = false;
    while (!Terminated()) {
        const int err = PeerPass(*m_socket, *m_queue, d, writeBusy);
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
        // A failed receive or write ends a TCP client; the queue was dropped with the write.
        g->DoError(err, TBlockSocket::ErrorText(err), -1, AddrNum(peer), peer.Port);
        break;
    }
}

void TClientThread::ServeUdp(TSinAddr *peer)
{
    QByteArray d; // one receive buffer for the thread's life
    while (!Terminated()) {
        TSinAddr from;
        const int err = m_socket->RecvPacketInto(d, 5000, &from);
        if (err == 0 && from.Port != 0)
            *peer = from;
        {
            TConnGuard g(m_link);
            if (!g || Terminated())
                break;
            if (err == 0 || err == ETIMEDOUT) {
                if (err == 0 && !d.isEmpty())
                    g->DoData(-1, d, AddrNum(*peer), peer->Port);
                continue;
            }
            if (m_socket->Closed())
                break; // closed on this side
            g->DoError(err, TBlockSocket::ErrorText(err), -1, AddrNum(*peer), peer->Port);
            if (StopOnError.load())
                break;
        }
        TThread::Sleep(100); // no busy loop on an error that repeats
    }
}

void TClientThread::Execute()
{
    StartBarrier(m_link);
    TSinAddr peer = m_socket->RemoteSin();
    bool silent = false;
    bool run = true;
    if (m_connectFirst) {
        run = ConnectFirst(&peer, &silent);
    } else {
        TConnGuard g(m_link);
        if (g && !Terminated()) {
            TConnection::TClientsLock lk(g.get());
            if (g->ClientThread == this)
                g->Connected.store(true);
        }
    }
    if (run && m_isTcp && m_queue)
        ServeTcp(peer);
    else if (run)
        ServeUdp(&peer);
    {
        TConnGuard g(m_link);
        if (g)
            g->ClientThreadEnded(this);
        m_socket->CloseSocket();
        if (g && !silent)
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
    bool writeBusy = false;
    while (run && !Terminated()) {
        const int err = PeerPass(*Socket, m_sock->Queue, d, writeBusy);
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
