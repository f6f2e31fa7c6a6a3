// One rack client (see the header).
#include "rack/cl_ZelRackClient.h"

#include "core/GenRout.h"
#include "core/ipcbinding.h"
#include "core/localnow.h"
#include "core/progprofile.h"
#include "engine/clserv_session.h"
#include "rack/cl_ZelRack.h"
#include "rack/rackclientreg.h"
#include "rack/rackdefs.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QStringBuilder>
#include <QTimer>
#include <chrono>
#include <exception>

namespace {

// Wall-clock time, for the LastData stamp only. It can jump when the system clock is set, so
// stampSend clamps the differences it makes from it.
qint64 nowMs()
{
    return QDateTime::currentMSecsSinceEpoch();
}

// Monotonic time for the spacing of activity notices: a change of the system clock can neither
// hold notices back nor let a burst through.
qint64 steadyMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The start value of both addresses, and the bind address SetBind(false) returns to.
const qint32 kLocalhost = IpToLongInt(QStringLiteral("127.0.0.1"));
QString peerText(qint32 ip, qint32 port)
{
    return LongIntToIp(ip) + QLatin1Char(':') + QString::number(port);
}

// The notice batch open on this thread (TZelRackClient::TNoticeBatch), nullptr when none.
thread_local TZelRackClient::TNoticeBatch *t_noticeBatch = nullptr;

// Takes slot numbers, not client pointers: a queued call may run after a client was destroyed, and
// the lookup in RackClients then finds no entry instead of a dangling pointer.
void notifySlots(const QList<qint32> &Slots)
{
    for (qint32 slot : Slots)
        RackClients().With(slot, [slot](TZelRackClient &c) {
            // OnData may be unset, and calling an empty std::function throws.
            if (c.OnData)
                c.OnData(&c, slot);
        });
}

} // namespace

// The order matters: the session is made first, then its hooks are wired, and only then does
// setupConnection create a connection, so the first callback already finds its handlers. A new
// client is a UDP client (the header's defaults) with a connection object, but not opened.
TZelRackClient::TZelRackClient(qint32 Index, HWND Wnd, qint32 SlotIndex, TZelRack *Rack)
    : m_wnd(Wnd), m_slotIndex(SlotIndex), m_rack(Rack), m_destIp(kLocalhost), m_bindIp(kLocalhost),
      m_destPort(RackSettings().DestPort.load())
{
    m_name = QStringLiteral("RackSlot_") + QString::number(Index);
    m_ipcId = QStringLiteral("zel_rack_ipc_") + QString::number(Index);
    m_session = std::make_unique<TClSvrOwnSession>(TClSvrOwnLog{&RackSettings().LogHexOut, &RackSettings().LogStrOut});
    wireSession();
    m_session->OnOwnActivity = [this] {
        // The tree shows a notice as a mark for 300 ms: a notice within ActivityNoticeGapMs of
        // the last one is not posted (its mark still shows), so a flood wakes the window a few
        // times a second, not once per block.
        const qint64 now = steadyMs();
        // A value of -1 means no notice yet, so the first one passes. With a notice posted at
        // 1000, one at 1150 is dropped (150 is below 200) and one at 1200 goes out. The pending
        // flag is cleared on a drop because the window never saw this notice and will not call
        // ActivityShown for it; left set, it would hold back the later ones.
        const qint64 last = m_activityPosted.load();
        if (last >= 0 && now - last < ActivityNoticeGapMs) {
            m_activityPending = false;
            return;
        }
        m_activityPosted = now;
        // Only the slot number is kept here; OnData is called later by Flush. Without an open
        // batch it runs at once, on the thread of the transfer.
        if (TNoticeBatch *batch = t_noticeBatch) {
            batch->m_slots.append(m_slotIndex);
            return;
        }
        if (OnData)
            OnData(this, m_slotIndex);
    };
    m_pruneTimer = std::make_unique<QTimer>();
    m_pruneTimer->setInterval(30000);
    // The handler captures this without a context object. That holds because the timer belongs to
    // the client and is destroyed with it.
    QObject::connect(m_pruneTimer.get(), &QTimer::timeout, [this] { PrunePeers(); });
    setupConnection();
}

// Batches nest: the one already open on this thread is remembered and takes over again when this
// one closes. A batch must therefore be closed on the thread that opened it, in reverse order of
// opening.
TZelRackClient::TNoticeBatch::TNoticeBatch() : m_outer(t_noticeBatch)
{
    t_noticeBatch = this;
}

TZelRackClient::TNoticeBatch::~TNoticeBatch()
{
    // The outer batch is put back before the flush, so a notice raised while Flush runs goes there
    // and not into the batch being destroyed.
    t_noticeBatch = m_outer;
    Flush();
}

void TZelRackClient::TNoticeBatch::Flush()
{
    if (m_slots.isEmpty())
        return;
    QList<qint32> pending;
    // The list is emptied by the swap before anything is called, so the batch can gather on at
    // once and no slot is handed over twice.
    pending.swap(m_slots);
    QCoreApplication *app = QCoreApplication::instance();
    if (!app) {
        notifySlots(pending);
        return;
    }
    // Queued even when the caller is already on the GUI thread, so OnData never runs inside the
    // send that raised the notice. The lambda owns its list and does not touch the batch, which
    // may be gone by then.
    QMetaObject::invokeMethod(
        app, [pending = std::move(pending)] { notifySlots(pending); }, Qt::QueuedConnection);
}

TZelRackClient::~TZelRackClient()
{
    m_pruneTimer->stop();
    // The IPC worker uses this object, so it must have ended before anything is freed; destroying
    // a std::thread that is still joinable would also terminate the program. It comes before the
    // lock below because the worker takes m_connMutex itself.
    WaitIpcConnect();
    // The connection first: when it is gone no callback touches the peers any more.
    m_session->FreeOwn();
    {
        std::lock_guard<std::mutex> lk(m_connMutex);
        freeIpcLocked();
    }
    clearPeers(false);
}

// ---- properties ---------------------------------------------------------------------------------

void TZelRackClient::SetDestIpAddr(qint32 Value)
{
    // The exchange stores the new value and returns the old one, so only a real change rebuilds
    // the connection. A rebuild frees the present connection; the client must be connected again
    // afterwards. The three setters below work the same way.
    if (m_destIp.exchange(Value) != Value)
        setupConnection();
}

void TZelRackClient::SetBindIpAddr(qint32 Value)
{
    if (m_bindIp.exchange(Value) != Value)
        setupConnection();
}

void TZelRackClient::SetDestIpPort(qint32 Value)
{
    if (m_destPort.exchange(Value) != Value)
        setupConnection();
}

void TZelRackClient::SetBindIpPort(qint32 Value)
{
    if (m_bindPort.exchange(Value) != Value)
        setupConnection();
}

// Switching the binding off also resets the bind address, so an old address does not come back
// when it is switched on again. The field is written directly rather than by SetBindIpAddr, which
// would build the connection twice.
void TZelRackClient::SetBind(bool Value)
{
    if (m_bind == Value)
        return;
    m_bind = Value;
    if (!Value)
        m_bindIp = kLocalhost;
    setupConnection();
}

void TZelRackClient::SetProtocol(TIpProtocol Value)
{
    if (m_protocol == Value)
        return;
    // The old connection goes before the protocol changes. The callbacks read m_protocol for each
    // block and event, so a late TCP block would otherwise be handled by the UDP rules, for
    // instance looking its peer up by address instead of by id.
    m_session->FreeOwn();
    m_protocol = Value;
    setupConnection();
}

void TZelRackClient::SetRackClientType(TZelRackClientType Value)
{
    if (m_type == Value)
        return;
    // Freed first for the same reason as in SetProtocol: the block hook chooses between the client
    // and the server path by m_type at the moment the block arrives.
    m_session->FreeOwn();
    m_type = Value;
    setupConnection();
}

// The texts are read by connection and worker threads for log lines while the GUI may change them,
// so each access copies under m_textMutex.
QString TZelRackClient::Name() const
{
    std::lock_guard<std::mutex> lk(m_textMutex);
    return m_name;
}
void TZelRackClient::SetName(const QString &Value)
{
    std::lock_guard<std::mutex> lk(m_textMutex);
    m_name = Value;
}
QString TZelRackClient::AddInfo() const
{
    std::lock_guard<std::mutex> lk(m_textMutex);
    return m_addInfo;
}
void TZelRackClient::SetAddInfo(const QString &Value)
{
    std::lock_guard<std::mutex> lk(m_textMutex);
    m_addInfo = Value;
}
QString TZelRackClient::IpcId() const
{
    std::lock_guard<std::mutex> lk(m_textMutex);
    return m_ipcId;
}
void TZelRackClient::SetIpcId(const QString &Value)
{
    std::lock_guard<std::mutex> lk(m_textMutex);
    m_ipcId = Value;
}

// Stored here and passed on to the session at once, so it also applies to an open connection;
// Connect hands it over again before opening.
void TZelRackClient::SetUdpDiscOnErr(bool Value)
{
    m_udpDiscOnErr = Value;
    m_session->StopOnError = Value;
}

bool TZelRackClient::Connected() const
{
    return m_session->Up;
}

bool TZelRackClient::ConnectErr() const
{
    return m_session->Failed;
}

TConnection *TZelRackClient::Connection() const
{
    return m_session->Connection();
}

// Inactive peers stay in the list until they are pruned, so this can be less than the size of
// Peers().
qint32 TZelRackClient::NoOfClients() const
{
    std::lock_guard<std::mutex> lk(m_peerMutex);
    qint32 n = 0;
    for (const TSvrClientListEntry &p : m_peers)
        if (p.active)
            ++n;
    return n;
}

// ---- log and reports ----------------------------------------------------------------------------

QString TZelRackClient::LogPrefix() const
{
    // All inputs are read before m_prefixMutex is taken. IpcId locks m_textMutex, and reading it
    // here keeps the two locks from being nested.
    const QString rackName = m_rack ? m_rack->Name() : QString();
    const TIpProtocol prot = m_protocol;
    const bool server = isServerKind();
    const qint32 ip = server ? m_bindIp.load() : m_destIp.load();
    // One field serves both kinds: the destination port of a client and the listening port of a
    // server. m_bindPort does not appear in the prefix.
    const qint32 port = m_destPort;
    const QString ipc = prot == protIpc ? IpcId() : QString();
    {
        // Every line of a flood has the same prefix: it is made again only when what it shows
        // changed.
        std::lock_guard<std::mutex> lk(m_prefixMutex);
        const TPrefixCache &c = m_prefixCache;
        if (c.Valid && c.Prot == prot && c.Server == server && c.Ip == ip && c.Port == port && c.Rack == rackName &&
            c.Ipc == ipc)
            return c.Text;
    }
    const QString rack = QStringLiteral("[Rack: ") + rackName + QStringLiteral("] ");
    QString text;
    if (prot == protIpc) {
        text = rack + QStringLiteral("IPC-Client: ") + ipc + QLatin1Char(' ');
    } else if (prot == protUdp || prot == protTcp) {
        QString kind = prot == protUdp ? QStringLiteral("UDP-") : QStringLiteral("TCP-");
        kind += server ? QStringLiteral("Server: ") : QStringLiteral("Client: ");
        text = rack + kind + LongIntToIp(ip) + QLatin1Char('.') + QString::number(port) + QLatin1Char(' ');
    }
    // Two threads may both miss the cache and build the text. Each returns its own, and the later
    // store wins, which costs only the extra work.
    std::lock_guard<std::mutex> lk(m_prefixMutex);
    m_prefixCache = TPrefixCache{true, prot, server, ip, port, rackName, ipc, text};
    return text;
}

qint64 TZelRackClient::RcvdData() const
{
    return m_session->ReceivedTotal.load();
}

qint64 TZelRackClient::SendData() const
{
    return m_session->SentTotal.load();
}

void TZelRackClient::writeLog(const QString &Text, TLogLevel Level) const
{
    TClSvrSession::LogOwnLine(LogPrefix(), Text, Level);
}

void TZelRackClient::writeTraffic(const QString &Head, const QByteArray &Data) const
{
    m_session->QueueOwnTraffic(LogPrefix(), Head, Data);
}

// Only posts and never waits for the window, so it may be called from connection threads. Without
// a window the report is dropped.
void TZelRackClient::post(qint32 Code) const
{
    if (m_wnd)
        PostMessage(m_wnd, MsgNoRackAction, Code, m_slotIndex);
}

void TZelRackClient::notifyData()
{
    m_session->RaiseOwnActivity(m_activityPending);
}

// Hands a received block to the automatic-response thread by the shared queue. Nothing is queued
// while the function is switched off or the client has no index entries, which spares the hex
// conversion for ordinary traffic. With ToPeer the peer's id and address go along, so the answer
// can be sent to that peer alone.
void TZelRackClient::queueAutoResp(const QByteArray &Data, qint32 PeerId, qint32 PeerIp, qint32 PeerPort, bool ToPeer)
{
    if (!m_autoRespAct)
        return;
    {
        // Held only for the check: the message is built and queued without m_respMutex, so the two
        // locks are never held together.
        std::lock_guard<std::mutex> lk(m_respMutex);
        if (m_respIdx.isEmpty())
            return;
    }
    TRackInOutMsg msg;
    msg.Text = BufferToHex(Data);
    msg.TargetSlot = m_slotIndex;
    msg.ToPeer = ToPeer;
    msg.PeerId = PeerId;
    msg.PeerIp = PeerIp;
    msg.PeerPort = PeerPort;
    qint64 dropped = 0;
    auto &q = AutoRespInputQueue();
    {
        TThreadList<TRackInOutMsg>::Guard g(q);
        // The oldest messages make room, so the newest block is always queued even when the
        // responder falls behind. The drops are counted locally and added once, after the queue is
        // released.
        while (g->size() > AutoRespInputKeep) {
            g->removeFirst();
            ++dropped;
        }
        g->append(msg);
    }
    // The automatic-response thread reports what the cap dropped.
    if (dropped)
        AutoRespInputDropped() += dropped;
}

// ---- the connection -----------------------------------------------------------------------------

void TZelRackClient::wireSession()
{
    // The hooks capture this and stay valid because the client owns the session and frees its
    // connection in the destructor. They run on connection threads, so what they touch must be
    // atomic or under a lock.
    TClSvrOwnSession *s = m_session.get();
    s->OwnPrefix = [this] { return LogPrefix(); };
    s->OwnReconnects = [this] { return Reconnect; };
    s->OnOwnEvent = [this] { m_lastData = nowMs(); };
    // The kind is asked for each block, not fixed when the hook is wired, so one wiring serves the
    // client through every change of type.
    s->OnOwnBlock = [this](const QByteArray &Block, qint32 Id, qint32 Ip, qint32 Port) {
        if (isServerKind())
            onServerBlock(Block, Id, Ip, Port);
        else
            onClientBlock(Block, Ip, Port);
    };
    s->OnOwnPeerJoined = [this](qint32 Id, qint32 Ip, qint32 Port) { addPeer(Id, Ip, Port); };
    s->OnOwnPeerEvent = [this](TConnectionEvent Event, qint32 Id, qint32 Ip, qint32 Port) {
        return onPeerEvent(Event, Id, Ip, Port);
    };
    // The session's reports become the window's messages, posted from the thread that made them.
    QObject::connect(
        s, &TClSvrOwnSession::StateChanged, s, [this] { post(RackActStateChanged); }, Qt::DirectConnection);
    // Only a message is posted here, on the thread that lost the connection. The closing itself
    // waits for HandleWentDown on the GUI thread.
    QObject::connect(
        s, &TClSvrSession::ConnectionLost, s, [this] { post(RackActWentDown); }, Qt::DirectConnection);
    QObject::connect(
        s, &TClSvrSession::ReconnectWanted, s, [this] { post(RackActReconnect); }, Qt::DirectConnection);
}

TClSvrEndpoint TZelRackClient::endpoint() const
{
    TClSvrEndpoint ep;
    ep.Ip = LongIntToIp(m_destIp);
    ep.Port = QString::number(m_destPort);
    ep.Bind = m_bind;
    ep.BindIp = LongIntToIp(m_bindIp);
    ep.BindPort = QString::number(m_bindPort);
    return ep;
}

// Replaces the connection object by one made from the present settings, without opening it. IPC
// and unsupported protocols end with none, since an IPC client lives in m_ipcHandle instead.
void TZelRackClient::setupConnection()
{
    // Stopped for every kind and started again only for a UDP server. A TCP peer is taken out when
    // it leaves (onPeerEvent), but a UDP peer is only marked inactive and needs the timer to be
    // removed.
    m_pruneTimer->stop();
    m_session->FreeOwn();
    const TIpProtocol prot = m_protocol;
    if (prot != protUdp && prot != protTcp)
        return;
    if (!m_session->CreateOwn(prot == protTcp, isServerKind(), endpoint()))
        return;
    if (isServerKind() && prot == protUdp)
        m_pruneTimer->start();
}

// UDP and TCP are opened through the session, IPC on a worker thread. The state message at the end
// says only that the attempt was made; an IPC start returns before it and posts its own when the
// worker is done.
void TZelRackClient::Connect()
{
    if (m_session->Up)
        return;
    m_session->Failed = false;
    const TIpProtocol prot = m_protocol;
    if (prot == protIpc) {
        connectIpc();
        return;
    }
    if (prot == protUdp || prot == protTcp) {
        // Normally the constructor or a setter has made the object already; this tries again when
        // there is none.
        if (!m_session->HasConnection())
            setupConnection();
        m_session->StopOnError = m_udpDiscOnErr.load();
        m_session->OpenOwn(endpoint());
    } else {
        // A protocol a rack client cannot run (a stored HTTP or FTP, say) creates nothing: say so.
        const QString rack = QStringLiteral("[Rack: ") + (m_rack ? m_rack->Name() : QString()) + QStringLiteral("] ");
        QueueLog(rack + QStringLiteral("Rack-Client ") + Name() + QStringLiteral(": connect failed: protocol ") +
                     QString::number(qint32(prot)) + QStringLiteral(" not supported"),
                 lvError);
        // Marked as failed so that ConnectErr shows the error to the window, just as for a
        // connection that could not be opened.
        m_session->Failed = true;
    }
    post(RackActStateChanged);
}

// Ends the connection by request. The error and pending-close marks are cleared even when the
// client is already down, so an old failure does not outlast it.
void TZelRackClient::Disconnect()
{
    m_session->Failed = false;
    m_session->ClosePending = false;
    const TIpProtocol prot = m_protocol;
    if (!m_session->Up) {
        // A TCP connect still under way is ended without a report.
        if ((prot == protTcp || prot == protUdp) && m_session->IsActive())
            m_session->CloseOwn();
        return;
    }
    // Cleared before the closing: the sending threads test Up first and so stop starting new sends
    // while the connection goes.
    m_session->Up = false;
    if (prot == protUdp || prot == protTcp) {
        m_session->CloseOwn();
        if (isServerKind())
            clearPeers(true);
    } else if (prot == protIpc) {
        // Joined before m_connMutex is taken. The worker needs that mutex to finish, so waiting
        // for it with the mutex held would deadlock.
        WaitIpcConnect();
        std::lock_guard<std::mutex> lk(m_connMutex);
        freeIpcLocked();
    }
    post(RackActStateChanged);
}

// The session decides whether there was anything left to close. A message that comes late, after a
// Disconnect for example, then ends here without a second report to the window.
void TZelRackClient::HandleWentDown()
{
    if (!m_session->CloseWentDown())
        return;
    if (isServerKind())
        clearPeers(true);
    post(RackActStateChanged);
}

// Disconnects, reports the client as down and makes a new connection object from the settings.
// Nothing here opens it again.
void TZelRackClient::Reset()
{
    Disconnect();
    post(RackActWentDown);
    setupConnection();
    writeLog(QStringLiteral("RESET"), lvInfo);
}

// A server needs at least one peer in its list, active or not; whether a peer really gets the
// telegram is decided in sendTo.
bool TZelRackClient::IsSendReady() const
{
    if (!m_session->Up)
        return false;
    if (!isServerKind())
        return true;
    std::lock_guard<std::mutex> lk(m_peerMutex);
    return !m_peers.isEmpty();
}

// ---- IPC ----------------------------------------------------------------------------------------

void TZelRackClient::WaitIpcConnect()
{
    // Blocks the caller until the worker ends. It must not be called with m_connMutex held, and
    // the test is needed because join on a thread that was never started throws.
    if (m_ipcThread.joinable())
        m_ipcThread.join();
}

// The caller holds m_connMutex. Does nothing without a handle, so it can be called freely before a
// new start and after a failed one.
void TZelRackClient::freeIpcLocked()
{
    if (!m_ipcHandle)
        return;
    void *h = m_ipcHandle;
    // Forgotten before the library is called: if the call fails or throws, the same handle is not
    // freed a second time.
    m_ipcHandle = nullptr;
    if (!sIpcFreeClient)
        return;
    try {
        if (sIpcFreeClient(h) != 0)
            writeLog(QStringLiteral("free IPC-Client failed"), lvError);
        else
            writeLog(QStringLiteral("IPC-Client disconnected"), lvInfo);
    } catch (const std::exception &) {
        m_session->Failed = true;
        writeLog(QStringLiteral("free IPC-Client general error"), lvError);
    }
}

void TZelRackClient::connectIpc()
{
    // The exchange tests and sets in one step, so a second Connect during a start is ignored
    // instead of waiting for the first.
    if (m_ipcBusy.exchange(true))
        return;
    // The previous worker has finished but may still be joinable, and assigning a new thread to a
    // joinable std::thread terminates the program.
    WaitIpcConnect();
    // The id is copied for the worker, so a SetIpcId during the start does not affect it.
    const QByteArray id = IpcId().toUtf8();
    // The library may wait about a second on a full server: the start runs off the GUI thread.
    m_ipcThread = std::thread([this, id] {
        std::lock_guard<std::mutex> lk(m_connMutex);
        freeIpcLocked();
        void *h = nullptr;
        bool created = false;
        try {
            if (!sIpcCreateClient) {
                // Three ways to fail lead to the same end: no library function, a result above 0,
                // or an exception. Only a result of 0 or below counts as created.
                writeLog(QStringLiteral("create IPC-Client general error"), lvError);
            } else if (sIpcCreateClient(&h) > 0) {
                writeLog(QStringLiteral("create IPC-Client failed"), lvError);
            } else {
                created = true;
            }
        } catch (const std::exception &) {
            writeLog(QStringLiteral("create IPC-Client general error"), lvError);
        }
        if (!created) {
            m_session->Failed = true;
        } else {
            // Stored before the start, so that freeIpcLocked finds the handle and releases it when
            // the start fails.
            m_ipcHandle = h;
            bool started = false;
            try {
                // A missing start function counts as result 1 and so takes the same path as a
                // refusal by the library.
                const qint32 r = sIpcStartClient ? sIpcStartClient(h, id.constData()) : 1;
                if (r <= 0) {
                    writeLog(QStringLiteral("IPC connected : [ID=") + QString::fromUtf8(id) + QLatin1Char(']'), lvInfo);
                    started = true;
                } else {
                    writeLog(QStringLiteral("start IPC-Client failed"), lvError);
                }
            } catch (const std::exception &) {
                writeLog(QStringLiteral("start IPC-Client general error"), lvError);
            }
            if (started) {
                // Set only after the library accepted the start; until then sendTo turns telegrams
                // away at its first test.
                m_session->Up = true;
            } else {
                m_session->Failed = true;
                freeIpcLocked();
            }
        }
        // Cleared before the message is posted, so a window that handles it at once no longer sees
        // a start under way.
        m_ipcBusy = false;
        post(RackActStateChanged);
    });
}

// Polls whether the IPC server still runs and disconnects when it is gone. It skips the check
// during a start, whose worker may hold m_connMutex for about a second and would block the GUI
// thread. An exception leaves the client connected.
void TZelRackClient::CheckIpcServer()
{
    if (m_protocol != protIpc || !m_session->Up || m_ipcBusy || !sIpcServerRunning)
        return;
    bool gone = false;
    {
        std::lock_guard<std::mutex> lk(m_connMutex);
        if (m_ipcHandle) {
            try {
                gone = sIpcServerRunning(m_ipcHandle) == 0;
            } catch (const std::exception &) {
                writeLog(QStringLiteral("check IPC-Server general error"), lvError);
            }
        }
    }
    // Outside the lock, because Disconnect takes m_connMutex itself and a std::mutex cannot be
    // locked twice by one thread.
    if (gone)
        Disconnect();
}

// ---- sending ------------------------------------------------------------------------------------

QByteArray TZelRackClient::TelegramBytes(const QString &Data, bool IsHex)
{
    // The same input gives different telegrams: "01 0A" as hex becomes the two bytes 01 and 0A, as
    // text the five characters including the space. Hex input without any digit gives an empty
    // array.
    QByteArray bytes;
    if (IsHex) {
        const QString hex = NormalizeHexStr(Data);
        qint32 len = 0;
        if (!hex.isEmpty())
            HexToBuffer(hex, bytes, len);
        bytes.truncate(len);
    } else {
        bytes = Data.toLatin1();
    }
    return bytes;
}

void TZelRackClient::Send(const QString &Data, bool IsHex)
{
    if (!m_session->Up || Data.isEmpty())
        return;
    sendTo(TelegramBytes(Data, IsHex), nullptr);
}

// Takes the bytes as they are; the test for an open connection is left to sendTo.
void TZelRackClient::SendBytes(const QByteArray &Bytes)
{
    sendTo(Bytes, nullptr);
}

void TZelRackClient::SendToPeer(const QString &Data, bool IsHex, qint32 PeerId, qint32 PeerIp, qint32 PeerPort)
{
    if (!m_session->Up || Data.isEmpty())
        return;
    const TPeerKey key{PeerId, PeerIp, PeerPort};
    // The key matters only for a server. A client kind has one remote end, so it passes nullptr
    // and the address is ignored. The key lives on this stack, which is enough because sendTo does
    // not keep it.
    sendTo(TelegramBytes(Data, IsHex), isServerKind() ? &key : nullptr);
}

void TZelRackClient::logRefused(qint32 Count, TSendRefusal Why) const
{
    writeLog(QStringLiteral("send: [") + QString::number(Count) + QStringLiteral("] not sent - ") +
                 SendRefusalText(Why),
             lvError);
}

void TZelRackClient::sendIpc(const QByteArray &bytes)
{
    const qint32 count = qint32(bytes.size());
    if (bytes.contains('\0')) {
        // The library takes a zero-terminated text: what follows a 00 would be lost.
        m_session->Failed = true;
        writeLog(QStringLiteral("send IPC failed"), lvError);
        return;
    }
    stampSend();
    // Counted and logged before the library call, so the send line stands ahead of any error line.
    // Each path on which nothing goes out takes the count back.
    m_session->SentTotal += count;
    m_session->Failed = false;
    writeTraffic(QStringLiteral("send: [") + QString::number(count) + QLatin1Char(']'), bytes);
    {
        // Held during the library call, so a disconnect on another thread cannot free the handle
        // while it is in use.
        std::lock_guard<std::mutex> lk(m_connMutex);
        if (m_ipcHandle && sIpcSendStringMsg) {
            const QByteArray z = bytes; // zero-terminated by QByteArray
            try {
                if (sIpcSendStringMsg(m_ipcHandle, z.constData()) != 0) {
                    // Refused by the library: logged, and not counted as sent.
                    m_session->SentTotal -= count;
                    m_session->Failed = true;
                    writeLog(QStringLiteral("send IPC failed"), lvError);
                }
            } catch (const std::exception &) {
                m_session->SentTotal -= count;
                m_session->Failed = true;
                writeLog(QStringLiteral("send IPC general error"), lvError);
            }
        } else {
            // The handle went meanwhile (a disconnect under way): nothing went out.
            m_session->SentTotal -= count;
            logRefused(count, srNotConnected);
        }
    }
    if (!m_session->Failed)
        notifyData();
}

// Sets LastData and the gap to its former value. Receives and events write m_lastData too, so the
// gap runs from the last activity, not from the last send. From 1000 to 1250 it is 250; with no
// earlier activity (-1), or after the clock went back, it is 0; the upper bound keeps it within
// qint32.
void TZelRackClient::stampSend()
{
    const qint64 now = nowMs();
    const qint64 last = m_lastData.exchange(now);
    m_lastSendGap = last < 0 ? 0 : qint32(qBound(qint64(0), now - last, qint64(0x7fffffff)));
}

// The common end of all sends. IPC goes to the library and a client kind to its one connection; a
// server first collects its targets from the peer list. Only limits a server to a single peer.
void TZelRackClient::sendTo(const QByteArray &bytes, const TPeerKey *Only)
{
    if (!m_session->Up)
        return;
    const qint32 count = qint32(bytes.size());
    const TIpProtocol prot = m_protocol;
    if (prot == protIpc) {
        sendIpc(bytes);
        return;
    }
    if (!isServerKind()) {
        stampSend();
        m_session->Failed = false;
        m_session->SendOwn(bytes);
        notifyData();
        return;
    }
    // Server kinds: the targets under the peer lock, the sends without it.
    QList<TClSvrOwnTarget> targets;
    {
        // Connection threads take this lock for each received block and peer event, so it is held
        // just to collect the targets; sending under it would stall them.
        std::lock_guard<std::mutex> lk(m_peerMutex);
        if (m_peers.isEmpty())
            writeLog(QStringLiteral("no Client connected!"), lvError);
        // One peer only (an answer to the peer that asked): found by its id or address.
        qint32 only = -1;
        if (Only) {
            TSvrClientListEntry key;
            // The id -1 makes findPeerOfLocked search by address, which is how UDP peers are
            // known.
            key.id = prot == protTcp ? Only->Id : -1;
            key.ip = Only->Ip;
            key.port = Only->Port;
            only = findPeerOfLocked(key);
            if (only < 0)
                return; // that peer is gone
        }
        // One loop for both cases: with Only found at position 3 it runs for 3 alone, otherwise
        // from 0 to the last peer. The tests below hold for the single peer as well.
        for (qint32 i = Only ? only : 0; i < (Only ? only + 1 : qint32(m_peers.size())); ++i) {
            TSvrClientListEntry &p = m_peers[i];
            if (!p.active) {
                writeLog(QStringLiteral("Client not active IP:") + peerText(p.ip, p.port), lvError);
                continue;
            }
            // The selection counts for TCP only; a UDP server sends to every active peer. An
            // answer to a TCP peer that is not selected is not sent either.
            if (prot == protTcp && !p.selected)
                continue;
            // The total grows with each target, not with each telegram: from 100, a telegram of 10
            // bytes to two peers leaves 110 in the first record and 120 in the second.
            m_lastData = nowMs();
            // Counted here, so the peer's record shows the total with its send.
            p.sent = (m_session->SentTotal += count);
            targets.append({p.id, p.ip, p.port});
        }
    }
    if (!targets.isEmpty())
        m_session->SendOwnToPeers(bytes, targets);
    notifyData();
}

// ---- client data --------------------------------------------------------------------------------

void TZelRackClient::onClientBlock(const QByteArray &Block, qint32 Ip, qint32 Port)
{
    m_lastData = nowMs();
    // Only TCP keeps the remote address for RemoteIpAddr and RemotIpPort; a UDP client leaves both
    // as they were.
    if (m_protocol == protTcp) {
        m_remoteIp = Ip;
        m_remotePort = Port;
    }
    m_session->ReceiveOwnBlock(LogPrefix(),
                               QStringLiteral("rcvd: [") % QString::number(Block.size()) % QLatin1Char(']'), Block,
                               m_activityPending);
    // The default arguments say that no peer is meant, so the answer goes out as an ordinary send
    // of this client.
    queueAutoResp(Block);
}

// ---- server callbacks and peers -----------------------------------------------------------------

qint32 TZelRackClient::findPeerLocked(qint32 Ip, qint32 Port) const
{
    return m_peerByAddr.value(addrKey(Ip, Port), -1);
}

qint32 TZelRackClient::findPeerByIdLocked(qint32 Id) const
{
    return m_peerById.value(Id, -1);
}

// UDP peers have the id -1 and are left out of the id lookup. If two records share an address, the
// later position replaces the earlier one in the lookup.
void TZelRackClient::reindexPeersLocked()
{
    m_peerById.clear();
    m_peerByAddr.clear();
    for (qint32 i = 0; i < m_peers.size(); ++i) {
        const TSvrClientListEntry &p = m_peers[i];
        if (p.id >= 0)
            m_peerById.insert(p.id, i);
        m_peerByAddr.insert(addrKey(p.ip, p.port), i);
    }
}

void TZelRackClient::removePeerAtLocked(qint32 Pos)
{
    // This is a reference into m_peers, so both lookups must be cleared before removeAt. An entry
    // is taken out only if it points to this position; otherwise it belongs to another record with
    // the same id or address.
    const TSvrClientListEntry &p = m_peers[Pos];
    if (p.id >= 0 && m_peerById.value(p.id, -1) == Pos)
        m_peerById.remove(p.id);
    const qint64 key = addrKey(p.ip, p.port);
    if (m_peerByAddr.value(key, -1) == Pos)
        m_peerByAddr.remove(key);
    m_peers.removeAt(Pos);
    m_peerTexts.removeAt(Pos);
    // The peers behind it move up by one: no text is made again when many peers leave.
    for (auto it = m_peerById.begin(); it != m_peerById.end(); ++it)
        if (*it > Pos)
            --*it;
    // Removing position 1 of three peers turns the stored position 2 into 1. Both lookups need
    // this, or they would point past the record they mean.
    for (auto it = m_peerByAddr.begin(); it != m_peerByAddr.end(); ++it)
        if (*it > Pos)
            --*it;
}

qint32 TZelRackClient::touchPeerLocked(qint32 Id, qint32 Ip, qint32 Port, const QDateTime &Now, bool *Added)
{
    *Added = false;
    // A known TCP peer is found by id alone, and its stored address is not updated.
    const qint32 i = Id >= 0 ? findPeerByIdLocked(Id) : findPeerLocked(Ip, Port);
    if (i >= 0) {
        m_peers[i].last = Now;
        // Only for peers with an id: a UDP peer marked inactive by an error is made active again
        // by onServerBlock, when data really comes from it.
        if (Id >= 0)
            m_peers[i].active = true;
        return i;
    }
    // Without an id the address is all that names a peer, and port 0 cannot name one.
    if (Id < 0 && Port == 0)
        return -1;
    TSvrClientListEntry p;
    p.id = Id;
    p.ip = Ip;
    p.port = Port;
    p.active = true;
    p.selected = true;
    p.last = Now;
    // Taken before the append, so it is the new record's index. List, texts and both lookups must
    // change together under the one lock, since they are tied by position.
    const qint32 pos = qint32(m_peers.size());
    m_peers.append(p);
    if (Id >= 0)
        m_peerById.insert(Id, pos);
    m_peerByAddr.insert(addrKey(Ip, Port), pos);
    m_peerTexts.append(peerText(Ip, Port));
    *Added = true;
    return pos;
}

bool TZelRackClient::addPeer(qint32 Id, qint32 Ip, qint32 Port)
{
    bool added = false;
    {
        std::lock_guard<std::mutex> lk(m_peerMutex);
        touchPeerLocked(Id, Ip, Port, LocalNow(), &added);
    }
    // Posted after the lock is released, as are the other peer reports, so a window that reacts at
    // once can read the list without waiting.
    if (added)
        post(RackActPeerAdded);
    return added;
}

// Without Notify the list goes silently, as the destructor wants it: the slot is about to vanish.
void TZelRackClient::clearPeers(bool Notify)
{
    {
        std::lock_guard<std::mutex> lk(m_peerMutex);
        m_peers.clear();
        m_peerTexts.clear();
        reindexPeersLocked();
    }
    if (Notify)
        post(RackActPeersRemoved);
}

void TZelRackClient::PrunePeers()
{
    bool removed = false;
    {
        std::lock_guard<std::mutex> lk(m_peerMutex);
        // Moves the active peers to the front in one pass, keeping their order. With the second of
        // three inactive, the third moves to position 1 and both lists are cut to 2. The texts
        // move along because they are matched by position.
        qint32 kept = 0;
        for (qint32 i = 0; i < m_peers.size(); ++i) {
            if (!m_peers[i].active)
                continue;
            if (kept != i) {
                m_peers[kept] = m_peers[i];
                m_peerTexts[kept] = m_peerTexts[i];
            }
            ++kept;
        }
        removed = kept < m_peers.size();
        // Without a removal nothing has moved and the lookups still fit.
        if (removed) {
            m_peers.resize(kept);
            m_peerTexts.resize(kept);
            reindexPeersLocked();
        }
    }
    if (removed)
        post(RackActPeersRemoved);
}

QList<TSvrClientListEntry> TZelRackClient::Peers() const
{
    std::lock_guard<std::mutex> lk(m_peerMutex);
    return m_peers;
}

// A position outside the list is ignored. Positions shift when peers leave, so one taken from an
// older Peers() copy may mean another peer by now; SetPeerSelectedOf names the peer itself.
void TZelRackClient::SetPeerSelected(qint32 Pos, bool Selected)
{
    std::lock_guard<std::mutex> lk(m_peerMutex);
    if (Pos >= 0 && Pos < m_peers.size())
        m_peers[Pos].selected = Selected;
}

qint32 TZelRackClient::findPeerOfLocked(const TSvrClientListEntry &Key) const
{
    const qint32 i = Key.id >= 0 ? findPeerByIdLocked(Key.id) : findPeerLocked(Key.ip, Key.port);
    if (i < 0 || m_peers[i].ip != Key.ip || m_peers[i].port != Key.port)
        return -1; // a new peer that took over the id is another peer
    return i;
}

// Out may be nullptr when only the presence matters, and it is left unchanged when the peer is
// gone.
bool TZelRackClient::PeerOf(const TSvrClientListEntry &Key, TSvrClientListEntry *Out) const
{
    std::lock_guard<std::mutex> lk(m_peerMutex);
    const qint32 i = findPeerOfLocked(Key);
    if (i < 0)
        return false;
    if (Out)
        *Out = m_peers[i];
    return true;
}

bool TZelRackClient::SetPeerSelectedOf(const TSvrClientListEntry &Key, bool Selected)
{
    std::lock_guard<std::mutex> lk(m_peerMutex);
    const qint32 i = findPeerOfLocked(Key);
    if (i < 0)
        return false;
    m_peers[i].selected = Selected;
    return true;
}

void TZelRackClient::SetAllPeersSelected(bool Selected)
{
    std::lock_guard<std::mutex> lk(m_peerMutex);
    for (TSvrClientListEntry &p : m_peers)
        p.selected = Selected;
}

qint32 TZelRackClient::DeleteInactivePeers()
{
    qint32 before = 0;
    {
        std::lock_guard<std::mutex> lk(m_peerMutex);
        before = qint32(m_peers.size());
    }
    PrunePeers();
    std::lock_guard<std::mutex> lk(m_peerMutex);
    // The lock is released around PrunePeers, which takes it itself, so peers may join in between.
    // With 5 before, none removed and one joined, the difference would be -1; qMax makes it 0.
    return qMax(0, before - qint32(m_peers.size()));
}

// An error marks the peer inactive, and a TCP peer that left or disconnected is removed at once. A
// UDP peer stays in the list for PrunePeers. The result tells whether the peer was known when the
// event came, so it is true for a peer just removed too.
bool TZelRackClient::onPeerEvent(TConnectionEvent Event, qint32 Id, qint32 Ip, qint32 Port)
{
    const bool tcp = m_protocol == protTcp;
    bool found = false;
    bool removed = false;
    {
        std::lock_guard<std::mutex> lk(m_peerMutex);
        const qint32 i = tcp ? (Id >= 0 ? findPeerByIdLocked(Id) : -1) : findPeerLocked(Ip, Port);
        if (i >= 0) {
            found = true;
            m_peers[i].last = LocalNow();
            if (Event == ceError)
                m_peers[i].active = false;
            if (tcp && (Event == ceLeft || Event == ceDisconnected)) {
                removePeerAtLocked(i);
                removed = true;
            }
        }
    }
    if (removed)
        post(RackActPeersRemoved);
    return found;
}

// The block passes in three steps: the peer is found or added, the session logs and counts the
// block without the peer lock, then the new total is written to the peer and the block is queued
// for the automatic response.
void TZelRackClient::onServerBlock(const QByteArray &Block, qint32 Id, qint32 Ip, qint32 Port)
{
    const bool tcp = m_protocol == protTcp;
    const qint32 size = qint32(Block.size());
    // The peer is found (or added) and refreshed under one hold of the peer lock; its address
    // text is kept with its record, so a block costs no lookup of the list and no new text.
    const QDateTime now = LocalNow();
    bool added = false;
    QString client;
    {
        std::lock_guard<std::mutex> lk(m_peerMutex);
        // For UDP the id is passed as -1, so the peer is looked up by address whatever id the
        // connection gave.
        const qint32 i = touchPeerLocked(tcp ? Id : -1, Ip, Port, now, &added);
        if (i >= 0) {
            m_peers[i].active = true;
            client = m_peerTexts.value(i);
        }
    }
    if (added)
        post(RackActPeerAdded);
    // A peer's text always holds a colon, so empty means that no record could be made. Such a
    // block raises the activity only: it is neither logged nor counted nor answered.
    if (client.isEmpty()) {
        notifyData();
        return;
    }
    const qint64 total = m_session->ReceiveOwnBlock(LogPrefix(),
                                                    QStringLiteral("rcvd: [len:") % QString::number(size) %
                                                        QStringLiteral(" client:") % client % QLatin1Char(']'),
                                                    Block, m_activityPending);
    {
        // The peer's record shows the client's total as this block made it.
        std::lock_guard<std::mutex> lk(m_peerMutex);
        // Looked up afresh, because the lock was released and the earlier position may now be
        // another peer's or gone.
        const qint32 i = tcp ? findPeerByIdLocked(Id) : findPeerLocked(Ip, Port);
        if (i >= 0)
            m_peers[i].rcvd = total;
    }
    queueAutoResp(Block, tcp ? Id : -1, Ip, Port, true);
}

// ---- automatic-response index list --------------------------------------------------------------

bool TZelRackClient::HasRespIdx(quint32 Idx) const
{
    std::lock_guard<std::mutex> lk(m_respMutex);
    return m_respIdx.contains(Idx);
}

void TZelRackClient::AddRespIdx(quint32 Idx)
{
    // Test and append are under one lock, so an index is entered once even when two threads add it
    // together. This lets DelRespIdx remove the first match only.
    std::lock_guard<std::mutex> lk(m_respMutex);
    if (!m_respIdx.contains(Idx))
        m_respIdx.append(Idx);
}

void TZelRackClient::DelRespIdx(quint32 Idx)
{
    std::lock_guard<std::mutex> lk(m_respMutex);
    m_respIdx.removeOne(Idx);
}

void TZelRackClient::ClearRespIdx()
{
    std::lock_guard<std::mutex> lk(m_respMutex);
    m_respIdx.clear();
}

QList<quint32> TZelRackClient::RespIdxList() const
{
    std::lock_guard<std::mutex> lk(m_respMutex);
    return m_respIdx;
}

qint32 TZelRackClient::RackNumber() const
{
    return m_rack ? m_rack->Number() : -1;
}

void TZelRackClient::MarkAcknowledged()
{
    const QDateTime now = LocalNow();
    // The mark and its time change under one lock, so Acknowledged returns a pair that belongs
    // together. A repeated call renews the time.
    std::lock_guard<std::mutex> lk(m_respMutex);
    m_ackState.bAckn = true;
    m_ackState.AcknTime = now;
}

TAutoResp TZelRackClient::Acknowledged() const
{
    std::lock_guard<std::mutex> lk(m_respMutex);
    return m_ackState;
}
