// The connection's own state and operations: opening (at once or with the TCP client's
// connect on its thread), closing and disconnecting clients, the client slots and ids, the
// reports to the owner (events, data, errors) and the free routines. The sends live in
// nxNetwork_send.cpp, the threads in nxNetwork_threads.cpp, the per-peer send queue in
// nxNetwork_sendqueue.cpp.
#include "core/nxNetwork.h"
#include "core/nxNetwork_internal.h"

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

// The error being reported by DoError on this thread, so that a ceError handler reads the
// code and text of its own event even while other threads report errors of their own.
struct TReportedError {
    // Compared by address only, to tell whether the record belongs to the connection that asks;
    // null while this thread reports no error.
    const TConnection *Conn = nullptr;
    qint32 Code = 0;
    const QString *Text = nullptr;
};
thread_local TReportedError tl_reported;

} // namespace

namespace nxnet {

std::atomic<qint32> g_threadCount{0};

void ClearReportedCode(const TConnection *c)
{
    // Touches only this thread's record and only its code: the text stays, and an error of another
    // connection being reported here is left alone.
    if (tl_reported.Conn == c)
        tl_reported.Code = 0;
}

} // namespace nxnet

using nxnet::AddrNum;
using nxnet::g_threadCount;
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
        // Tests b itself, not its tens digit, so an inner zero is kept: 205 gives 2, then 20 % 10
        // = 0, then 5, while 7 gives one digit.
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
    // Works on the magnitude, so -5 gives -8. INT_MIN is returned as it is, because its negation
    // does not fit in 32 bits.
    if (v < 0)
        return v == INT_MIN ? INT_MIN : -RoundUpToPowerOf2(-v);
    if (v == 0)
        return 0;
    // The next power, 2^31, does not fit a qint32, so the result is capped at INT_MAX. The test
    // also keeps the shift below from overflowing.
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

// Lets go of the threads under the slot lock, then waits for running callbacks and sends without
// it, and only then clears the callbacks and frees the sockets. Keep this order: each step relies
// on the one before having ended every use of what it releases.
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
            // Clears the connection's own pointer to this socket, so the deletes at the end do not
            // free what the thread still uses.
            HandOver(st->m_socket, false);
            st->FreeSocketOnExit.store(true);
            st->m_socket->AbortSocket();
        }
        if (TClientThread *ct = ClientThread) {
            ClientThread = nullptr;
            ct->Terminate();
            CloseSendQueueLocked();
            HandOver(ct->m_socket, false);
            ct->FreeSocketOnExit.store(true);
            ct->m_socket->CloseSocket();
        }
    }
    // Done after the slot lock is released, since a callback that is still running may need that
    // lock to finish.
    m_link->DetachAndDrain();
    // Cleared only after the drain; earlier, a handler could lose its function object while
    // running.
    OnData = nullptr;
    OnEvent = nullptr;
    m_link->WaitNoSend(TcpSocket);
    delete TcpSocket;
    delete UdpSocket;
    TcpSocket = nullptr;
    UdpSocket = nullptr;
}

// Gives up the connection's ownership of a socket that a thread is using; nothing is freed here.
// With renew a new socket takes its place for the next open, while the destructor passes false and
// leaves null. The caller holds the slot lock, and a null s matches neither member.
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
    // At most 200 tries, 5 ms apart. Any other error ends the loop, and so does the end of the
    // previous thread: a port still in use then belongs to someone else and waiting would not
    // help.
    for (int waited = 0; err == EADDRINUSE && waited < 1000 && m_lastThread && !m_lastThread->Finished(); waited += 5) {
        TThread::Sleep(5);
        err = s->Bind(ip, port);
    }
    return err;
}

// The presence of a UDP socket stands for the connection type here, so on a TCP connection the
// value set at creation stays.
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
    // Set only while DoError runs on this thread, so a handler sees its own error even if another
    // thread has since overwritten the shared pair.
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
    // Checked again because the destructor may have set m_muted between the first test and the
    // guard.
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
    // Published for the length of the callback, so that TakeReceivedBlock can recognise the
    // buffer. A handler that takes it leaves Chunk empty, so the caller must not count on its
    // contents afterwards.
    t_chunk = &Chunk;
    DoData(ClientId, Chunk.constData(), static_cast<qint32>(Chunk.size()), Ip, Port);
    // The buffer belongs to the caller, so the pointer must not outlive this call. Exceptions from
    // the handler are caught in the other DoData, so they do not skip this line.
    t_chunk = nullptr;
}

QByteArray TConnection::TakeReceivedBlock(const char *Data, qint32 Len)
{
    QByteArray *c = t_chunk;
    // Only the whole, unshared buffer is handed over. For a 1000-byte chunk a request for all 1000
    // bytes moves it, while one for the first 200, or one starting 4 bytes in, gets a copy.
    if (c && Len > 0 && c->constData() == Data && c->size() == Len && c->isDetached()) {
        // The buffer can be given away once; a second request in the same callback falls through
        // to the copy.
        t_chunk = nullptr;
        return std::exchange(*c, QByteArray());
    }
    return QByteArray(Data, Len);
}

// Stores the error for every thread first, then reports it with a record of its own for this
// thread. The lock on the shared pair is released before the handler runs, so other threads can
// read the last error meanwhile.
void TConnection::DoError(qint32 Code, const QString &Text, qint32 ClientId, qint32 Ip, qint32 Port)
{
    {
        std::lock_guard<std::mutex> lk(m_errMutex);
        m_lastError = Code;
        m_lastErrorText = Text;
    }
    // A handler may itself cause another error, for example by a send that fails. Restoring the
    // outer record lets it go on reading its own error, and also drops the pointer to Text, which
    // is valid only during this call.
    const TReportedError saved = tl_reported;
    tl_reported = TReportedError{this, Code, &Text};
    CallEvent(ceError, ClientId, Ip, Port);
    tl_reported = saved;
}

// Copies the peer's address under the slot lock and raises the event after releasing it, so the
// handler runs without the lock. When no slot has the id, the event carries a default address.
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
        // Counted in 64 bits so that the step past INT_MAX does not overflow: after 2147483647
        // comes 0, and ids are never negative.
        const qint64 n = static_cast<qint64>(ClientIdCounter) + 1;
        ClientIdCounter = (n < 0 || n > INT_MAX) ? 0 : static_cast<qint32>(n);
        // After a wrap the counter can meet the id of a client that is still connected, and such
        // ids are skipped. The id is not reserved here; AddClient records it once the client's
        // thread has started.
        if (m_liveIds.find(ClientIdCounter) == m_liveIds.end())
            return ClientIdCounter;
    }
}

// Sets the count and fits the slot array to it. New slots are null, and the caller fills them
// while still holding the slot lock.
void TConnection::SetClientCount(qint32 Count)
{
    std::lock_guard<std::recursive_mutex> lk(m_lock);
    ClientCount.store(Count);
    // Counts 0 to 2 are taken exactly, larger ones rounded up: 3 gives 4 slots and 5 gives 8. Most
    // single joins and leaves therefore leave the array's size alone.
    qint32 cap = (Count >= 0 && Count <= 2) ? Count : RoundUpToPowerOf2(Count);
    if (cap < 0)
        cap = 0;
    if (cap != ClientCapacity.load() || cap != Clients.size()) {
        Clients.resize(cap);
        ClientCapacity.store(cap);
    }
}

// The index holds only while the caller keeps the slot lock, because removing a client moves the
// last one into its place.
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
    // Slot and id stay taken until the client's own thread ends and SubThreadEnded removes them.
    Clients[i]->Socket->CloseSocket();
    return true;
}

bool TConnection::Open()
{
    return OpenConnection(false);
}

bool TConnection::OpenAsync()
{
    return OpenConnection(IsTcp && !IsServer);
}

// Creates and starts the receive thread on the connection's current socket. If it does not start,
// the thread object and the queue are dropped and the socket stays with the connection, for the
// caller to close.
bool TConnection::StartClientThreadLocked(bool connectOnThread, const QString &lookupHost, const QString &lookupPort)
{
    TBlockSocket *sock = IsTcp ? static_cast<TBlockSocket *>(TcpSocket) : UdpSocket;
    // Each open gets a new queue, since the one before was closed for good. UDP has none and
    // passes null.
    if (IsTcp)
        m_sendQueue = std::make_shared<nxnet::TSendQueue>();
    auto *ct = new TClientThread(m_link, sock, IsTcp, m_sendQueue, connectOnThread);
    // The names must be in place before Start, as the thread reads them without the slot lock.
    if (!lookupHost.isEmpty()) {
        ct->m_lookupHost = lookupHost;
        ct->m_lookupPort = lookupPort;
    }
    // The thread gets its own copy, so SetStopOnError, which changes only the connection's field,
    // does not reach a thread already started.
    ct->StopOnError.store(StopOnError);
    ClientThread = ct;
    m_lastThread = ct->Control();
    if (ct->Start())
        return true;
    ClientThread = nullptr;
    delete ct;
    m_sendQueue.reset();
    return false;
}

void TConnection::CloseSendQueueLocked()
{
    if (m_sendQueue) {
        // Closed before the reference is dropped: the thread holds one of its own, so reset alone
        // would leave the queue open.
        m_sendQueue->Close();
        m_sendQueue.reset();
    }
}

// Prepares the socket and starts a server's thread under the slot lock, but reports errors and
// events outside it. A client that connects here gets its thread only after ceConnected, while
// with connectOnThread the thread starts at once and does the reporting.
bool TConnection::OpenConnection(bool connectOnThread)
{
    if (Active.load())
        return false;
    int err = 0;
    QString errText;
    TSinAddr peer;
    {
        std::lock_guard<std::recursive_mutex> lk(m_lock);
        // Active is read again, now under the lock, since another thread may have opened the
        // connection after the first test. A thread pointer still set means the previous open has
        // not been taken down.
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
            // With Bind a TCP server listens on Ip, whereas a UDP server uses BindIp. Without it
            // both use loopback and can be reached from this machine only.
            err = BindSocket(TcpSocket, Bind ? Ip : loopback, Port);
        } else if (IsServer) {
            err = BindSocket(UdpSocket, Bind ? BindIp : loopback, Port);
            if (!err && Multicast)
                err = UdpSocket->AddMulticast(McastIp);
        } else if (IsTcp) {
            // The connect time-out (the socket's send time-out).
            TcpSocket->SetTimeout(5000);
            if (Bind)
                err = BindSocket(TcpSocket, BindIp, BindPort);
            // Three cases: connect here and wait; on the thread with a numeric address, only set
            // the peer so that a bad address or port fails now; with a host name, report no error
            // yet and leave the lookup to the thread.
            if (!err)
                err = !connectOnThread ? TcpSocket->Connect(Ip, Port)
                      // A host name is looked up on the connecting thread: a lookup may wait
                      // on the network.
                      : TBlockSocket::IsNumericHost(Ip) ? TcpSocket->SetPeer(Ip, Port)
                                                        : 0;
        } else if (Multicast) {
            // Port 0 lets the system choose a free local port.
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
        // Read before the error check, so that a failed open can still report the peer it tried.
        if (!IsServer)
            peer = sock->RemoteSin();
        if (!err && IsServer && IsTcp)
            err = TcpSocket->Listen();
        if (err) {
            // The text must be fetched here: the Disconnect that follows the report may delete
            // this socket.
            errText = sock->LastErrorDesc();
        } else if (IsServer) {
            Active.store(true);
            auto *st = new TServerThread(m_link, sock, IsTcp);
            // Ids start over with each open, so the first client gets 1.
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
            if (connectOnThread) {
                // The thread connects and reports the outcome; nothing more happens here.
                if (StartClientThreadLocked(true, TBlockSocket::IsNumericHost(Ip) ? QString() : Ip, Port))
                    return true;
                // The thread did not start, so the open is taken back and reported like any other
                // failure.
                Active.store(false);
                err = EAGAIN;
                errText = TBlockSocket::ErrorText(err);
            }
        }
    }
    if (err) {
        DoError(err, errText, -1, AddrNum(peer), peer.Port);
        // Closes the socket that a partly successful open left bound and puts a new one in its
        // place, so that Open can be tried again.
        Disconnect(-1);
        return false;
    }
    if (IsServer) {
        CallEvent(ceListening, -1, 0, 0);
        return true;
    }
    // Raised before the receive thread exists, so the owner sees ceConnected before the first
    // chunk of data.
    CallEvent(ceConnected, -1, AddrNum(peer), peer.Port);
    {
        std::lock_guard<std::recursive_mutex> lk(m_lock);
        // The handler of ceConnected may have closed the connection meanwhile.
        if (Active.load() && !ClientThread) {
            if (StartClientThreadLocked(false))
                Connected.store(true); // sends work as soon as Open returns
            else
                err = EAGAIN;
        }
        if (IsTcp && TcpSocket)
            LocalAddr = TcpSocket->GetLocalSinIP() + QLatin1Char('/') + QString::number(TcpSocket->GetLocalSinPort());
    }
    if (err) {
        // Here the owner has already had ceConnected, and now gets ceError for the thread that
        // would not start.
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
    // The last condition covers a client that bound its socket but has no thread; DisconnectLocked
    // then replaces the socket and frees the port.
    if (Active.load() || ServerThread || ClientThread || (IsClient() && Bind))
        DisconnectLocked(-1);
}

void TConnection::Disconnect(qint32 Index)
{
    std::lock_guard<std::recursive_mutex> lk(m_lock);
    DisconnectLocked(Index);
}

// Stops the threads without waiting for them and without deleting them; only the slots' pointers
// go. The stop request comes before the socket is closed, so a thread woken by the close already
// finds it.
void TConnection::DropAllClientsLocked()
{
    for (qint32 i = ClientCount.load() - 1; i >= 0; --i) {
        if (i < Clients.size() && Clients[i]) {
            TServerSubThread *t = Clients[i];
            t->Terminate();
            // Tells the thread that its slot is gone, so that SubThreadEnded does not remove
            // whichever client holds that index later.
            t->SlotIndex = -1;
            t->m_sock->Queue.Close();
            t->Socket->CloseSocket();
        }
    }
    Clients.clear();
    ClientCount.store(0);
    ClientCapacity.store(0);
    m_liveIds.clear();
}

// Below 0 it takes down the whole connection, otherwise one client slot of a TCP server. It raises
// no events itself, and the caller must hold the slot lock.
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
            // The group is left before HandOver, which makes UdpSocket point to a new socket that
            // never joined.
            if (UdpSocket && st->m_socket == UdpSocket && Multicast)
                UdpSocket->DropMulticast(McastIp);
            // The ending thread frees the socket it waits on; the next Open uses a new one.
            HandOver(st->m_socket, true);
            st->FreeSocketOnExit.store(true);
            st->m_socket->AbortSocket();
        } else if (TClientThread *ct = ClientThread) {
            ClientThread = nullptr;
            ct->Terminate();
            CloseSendQueueLocked(); // drops what waits and wakes the thread
            if (UdpSocket && ct->m_socket == UdpSocket && Multicast)
                UdpSocket->DropMulticast(McastIp);
            HandOver(ct->m_socket, true);
            ct->FreeSocketOnExit.store(true);
            ct->m_socket->CloseSocket();
        } else {
            // No thread: close what a failed or unfinished open left bound.
            if (TcpSocket && TcpSocket->Socket() >= 0) {
                // No thread owns this socket, so it can be deleted here; one that was never opened
                // has no handle and is kept.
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
        t->m_sock->Queue.Close();
        t->Socket->CloseSocket();
        // From here on NextClientId may give this id out again.
        m_liveIds.erase(t->ClientId);
    }
    const qint32 last = count - 1;
    // The last client fills the gap, so slots stay contiguous but not in order of arrival: with 4
    // clients, removing slot 1 moves slot 3 there. The moved thread must learn its new index, or
    // it could not remove itself when it ends.
    if (Index != last) {
        Clients[Index] = Clients[last];
        if (Clients[Index])
            Clients[Index]->SlotIndex = Index;
    }
    // Cleared before the count changes, because the array may keep its size: going from 4 to 3
    // clients leaves 4 slots, and the last would hold a stale pointer.
    Clients[last] = nullptr;
    SetClientCount(last);
    // The server goes on listening: Active stays set and only Connected falls with the last
    // client.
    if (last == 0)
        Connected.store(false);
}

QString TConnection::GetLocalIp()
{
    std::lock_guard<std::recursive_mutex> lk(m_lock);
    // The result is empty when the socket has no handle or is closed, for example before the first
    // open.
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
    // A thread may end after its connection was closed and even opened again; the pointer then
    // names another thread or none, and the newer open must not be torn down.
    if (ClientThread != t)
        return; // already let go, its socket handed over
    Connected.store(false);
    if (Active.load()) {
        DisconnectLocked(-1);
    } else {
        ClientThread = nullptr;
        CloseSendQueueLocked();
        HandOver(t->m_socket, true);
        t->FreeSocketOnExit.store(true);
    }
}

void TConnection::ServerThreadEnded(TServerThread *t)
{
    std::lock_guard<std::recursive_mutex> lk(m_lock);
    // The same test as for a client's thread: only the current accept or receive thread may close
    // the connection.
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

// Takes over the accepted handle: it is closed here on every failure and otherwise passes to the
// new client thread. At the limit startError is left untouched, so the caller can tell a full
// server from a thread that would not start.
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
    // Grows the array first, so that the slot exists when it is written: with 2 clients the new
    // one goes into slot 2 of 4.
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
    // The slot lock is still held, so the new thread cannot get through SubThreadReady, or leave
    // again, before its id is recorded.
    m_liveIds.insert(id);
    Connected.store(true);
    return true;
}

bool TConnection::SubThreadReady(TServerSubThread *t)
{
    std::lock_guard<std::recursive_mutex> lk(m_lock);
    // False when the client was removed before its thread got to run. value() gives null for an
    // index outside the array, so the comparison then fails without touching memory beyond it.
    if (t->SlotIndex < 0 || t->SlotIndex >= ClientCount.load() || Clients.value(t->SlotIndex) != t)
        return false;
    t->Ready = true;
    return true;
}

// First half of a client's end: no more sends are accepted, but the slot and the id stay until
// SubThreadEnded removes them.
void TConnection::SubThreadLeaving(TServerSubThread *t)
{
    std::lock_guard<std::recursive_mutex> lk(m_lock);
    t->Ready = false;
    t->m_sock->Queue.Close();
}

void TConnection::SubThreadEnded(TServerSubThread *t)
{
    std::lock_guard<std::recursive_mutex> lk(m_lock);
    // Skipped when a disconnect has already removed the slot, which left SlotIndex at -1.
    if (t->SlotIndex >= 0 && t->SlotIndex < ClientCount.load() && Clients.value(t->SlotIndex) == t)
        DisconnectLocked(t->SlotIndex);
}

// --- servers and clients -----------------------------------------------------------------

TTCPServer::TTCPServer(const QString &Ip_, const QString &Port_)
{
    // These two flags choose the branch in OpenConnection and must match the kind of socket
    // created.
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
    // Opening does not read this address: a UDP server binds to BindIp or to loopback.
    Ip = QStringLiteral("0.0.0.0");
    Port = Port_;
}

// The caller owns the returned client and frees it. Nothing is connected yet; Open or OpenAsync
// does that.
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
    // Only the starting value: a UDP client has its socket from here on, so SetStopOnError can
    // change it before the open.
    c->StopOnError = true;
    return c;
}
