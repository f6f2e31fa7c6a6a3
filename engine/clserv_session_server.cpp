// The server kind of the client/server session: server object, client records, status
// callback, receive path and send path (see engine/clserv_session.h).
#include "engine/clserv_session.h"
#include "core/localnow.h"

#include "core/GenRout.h"
#include "core/thrdrecording.h"
#include "engine/clserv_traffic.h"
#include "engine/ipcsender.h"
#include "engine/thrdAutoResp.h"

TClSvrServerSession::TClSvrServerSession(TClSvrSettings &Settings, QObject *Parent) : TClSvrSession(Settings, Parent) {}

TClSvrServerSession::~TClSvrServerSession()
{
    // The callbacks set by wireServer() capture this object, so the server has to be gone before
    // the members they use are destroyed.
    FreeServer();
}

// ---- server object ------------------------------------------------------------------------------

void TClSvrServerSession::CreateServer(bool Tcp, const TClSvrEndpoint &Ep)
{
    // The old server goes first: its callbacks have ended before the kind, the endpoint and the
    // left marks change under them.
    FreeServer();
    m_tcp = Tcp;
    m_endpoint = Ep;
    {
        // The ids of a new server object start again.
        TThreadList<PClientListEntry>::Guard g(ClientList);
        // A mark left over from the old server would make connectedOn() deny a new peer that was
        // given the same id.
        m_leftIds.clear();
    }
    if (Tcp)
        m_server = std::make_unique<TTCPServer>(Ep.Ip, Ep.Port);
    else
        m_server = std::make_unique<TUDPServer>(Ep.Port);
    // The server object is only built and wired here; it does not listen until Open() is called.
    wireServer();
}

void TClSvrServerSession::wireServer()
{
    m_server->OnData = [this](TConnection *s, const char *d, qint32 n, qint32 id, qint32 ip, qint32 port) {
        OnServerData(s, d, n, id, ip, port);
    };
    m_server->OnEvent = [this](TConnection *s, TConnectionEvent e, qint32 id, qint32 ip, qint32 port) {
        OnServerEvent(s, e, id, ip, port);
    };
    // This is the limit of the connection layer. The user's own MaxClients is a second one,
    // checked in OnServerEvent() when a peer joins.
    m_server->MaxClients.store(ConnectionLimit);
    // Set last, because both callbacks return at once while it is false; from here on they find a
    // fully wired server.
    m_serverUp = true;
}

void TClSvrServerSession::FreeServer()
{
    if (!m_server)
        return;
    // Freeing reports nothing more; the callbacks have ended when reset() returns.
    m_serverUp = false;
    // m_server is already null while the old object closes, so a caller testing it meanwhile sees
    // no server rather than one being destroyed.
    std::unique_ptr<TServer> s = std::move(m_server);
    s->Close();
    s.reset();
}

// Applies the endpoint to the existing server object and opens it. The settings are changed only
// while the server is inactive; a missing or already active server gives false and nothing is
// touched.
bool TClSvrServerSession::Open(const TClSvrEndpoint &Ep)
{
    if (!m_server || m_server->Active.load())
        return false;
    m_endpoint = Ep;
    m_server->Port = Ep.Port;
    m_server->Ip = Ep.Ip;
    m_server->SetBind(Ep.Bind);
    m_server->SetBindIp(Ep.BindIp);
    m_server->SetMcastIp(Ep.McastIp);
    m_server->SetMulticast(Ep.Multicast);
    m_server->MaxClients.store(ConnectionLimit);
    return m_server->Open();
}

// Closes the server first and only then locks the list, because the event and data callbacks take
// that same lock. The records stay in the list with their counters and are only marked inactive,
// so a peer that returns under the same id or address finds its record again.
void TClSvrServerSession::Close()
{
    if (m_server)
        m_server->Close();
    TThreadList<PClientListEntry>::Guard g(ClientList);
    bool changed = false;
    for (PClientListEntry c : *g) {
        changed = changed || c->bActive;
        c->bActive = false;
    }
    if (changed || !g->isEmpty())
        emit ClientsChanged();
}

// Returns true when the caller has to wait for the disconnect event. False means the server was
// not active and no event is to be expected.
bool TClSvrServerSession::StopDelayed()
{
    // Read before Close(), since afterwards the server would no longer count as active. The
    // pending action is armed before the close as well, so that a disconnect event arriving during
    // Close() already finds it.
    const bool wait = IsActive();
    if (wait)
        armPending(actDisconnect);
    Close();
    return wait;
}

// An active server is only closed here and true is returned; the new object follows through
// runPendingReset(). An inactive one is replaced at once and false is returned, which is also the
// answer when there is no server at all.
bool TClSvrServerSession::Reset()
{
    if (!m_server)
        return false;
    if (m_server->Active.load()) {
        armPending(actReset);
        Close();
        return true;
    }
    RestartServer();
    return false;
}

void TClSvrServerSession::RestartServer()
{
    m_guard.stop();
    // The new server takes the kind and endpoint of the old one but is left closed; opening it
    // again is up to whoever receives ActionDone.
    CreateServer(m_tcp, m_endpoint);
    LogClientMsg(m_tcp ? QStringLiteral("TCP-Server Reset") : QStringLiteral("UDP-Server Reset"), nullptr, lvInfo);
    // Emitted after the new object is in place, so a slot may call Open() directly.
    emit ActionDone();
}

void TClSvrServerSession::runPendingReset()
{
    // The second half of a Reset() that found the server active.
    RestartServer();
}

// ---- client records -----------------------------------------------------------------------------

PClientListEntry TClSvrServerSession::FindClientById(qint32 Id)
{
    // Callers such as GetTcpClient() already hold this lock, so it must be recursive. It is
    // released again on return: a caller that goes on to use the record has to hold the lock
    // itself.
    TThreadList<PClientListEntry>::Guard g(ClientList);
    for (PClientListEntry c : *g)
        if (c->ClientId == Id)
            return c;
    return nullptr;
}

// Looks a record up by address and, with Create, makes a new one. The new record is not in the
// list yet: the caller must append it under the same lock, as GetUdpClient() does. Id is used only
// for a new record.
PClientListEntry TClSvrServerSession::FindClientByAddr(qint32 Ip, qint32 Port, bool Create, qint32 Id)
{
    TThreadList<PClientListEntry>::Guard g(ClientList);
    for (PClientListEntry c : *g)
        if (c->IpAddr == Ip && c->IpPort == Port)
            return c;
    if (!Create)
        return nullptr;
    auto *c = new TClientListEntry;
    InitClientListEntry(c);
    c->ClientId = Id;
    c->bActive = true;
    c->IpAddr = Ip;
    c->IpPort = Port;
    // A new peer starts out selected, so SendToAllClients() reaches it without the user doing
    // anything.
    c->bChecked = true;
    c->LastTime = LocalNow();
    return c;
}

PClientListEntry TClSvrServerSession::GetTcpClient(TConnection *Sender, qint32 Id, bool Notify)
{
    // Lock order: the client list first, then (inside GetClientPeer) the connection's slots.
    TThreadList<PClientListEntry>::Guard g(ClientList);
    // A known id is made active again, which also brings back a record that Close() had marked
    // inactive.
    if (PClientListEntry c = FindClientById(Id)) {
        c->bActive = true;
        c->ClientId = Id;
        c->LastTime = LocalNow();
        if (Notify)
            emit ClientsChanged();
        return c;
    }
    QString ip;
    qint32 port = 0;
    // The address comes from the connection's slot. If the peer can no longer be looked up there,
    // no record is made and the caller gets null.
    if (!Sender || !Sender->GetClientPeer(Id, &ip, &port))
        return nullptr;
    auto *c = new TClientListEntry;
    InitClientListEntry(c);
    c->ClientId = Id;
    c->bActive = true;
    c->IpAddr = IpToLongInt(ip);
    c->IpPort = port;
    c->bChecked = true;
    c->LastTime = LocalNow();
    g->append(c);
    // The signal carries the row of the record just appended: with three records in the list it is
    // 2.
    emit ClientAdded(qint32(g->size() - 1));
    return c;
}

// Finds or adds the record of a UDP peer, which is known by address alone and gets the id -1. A
// known record is not made active here; OnServerData() does that.
PClientListEntry TClSvrServerSession::GetUdpClient(TConnection *Sender, qint32 Ip, qint32 Port, bool Notify)
{
    Q_UNUSED(Sender);
    if (Port == 0)
        return nullptr;
    TThreadList<PClientListEntry>::Guard g(ClientList);
    if (PClientListEntry c = FindClientByAddr(Ip, Port, false, -1)) {
        c->LastTime = LocalNow();
        if (Notify)
            emit ClientsChanged();
        return c;
    }
    // Both lookups run under one guard, so no other thread can add the same address between them
    // and create a duplicate.
    PClientListEntry c = FindClientByAddr(Ip, Port, true, -1);
    g->append(c);
    emit ClientAdded(qint32(g->size() - 1));
    return c;
}

bool TClSvrServerSession::connectedOn(TConnection *Conn, PClientListEntry C) const
{
    // The left mark is needed besides the slot, as a slot may outlast the leave event. If id 7 has
    // left but its slot is still found, the mark makes this false. UDP peers always give false, by
    // the connection's kind and by their id of -1.
    return Conn && Conn->IsTcp && C && C->ClientId >= 0 && !m_leftIds.contains(C->ClientId) &&
           Conn->FindClientSlot(C->ClientId) >= 0;
}

bool TClSvrServerSession::PeerConnected(PClientListEntry C)
{
    return connectedOn(m_server.get(), C);
}

// Tells whether a peer can be reached: by its active flag, else by its TCP connection. An inactive
// UDP peer has no connection to ask, so it stays away until its next block.
bool TClSvrServerSession::peerThere(TConnection *Conn, PClientListEntry C, bool Revive)
{
    if (C->bActive)
        return true;
    // A TCP peer the connections window found quiet is still connected until it leaves.
    if (!connectedOn(Conn, C))
        return false;
    // Only send paths revive. Counting and listing pass false, so that merely looking does not
    // change what the window shows.
    if (Revive)
        C->bActive = true;
    return true;
}

qint32 TClSvrServerSession::countThere(TConnection *Conn)
{
    TThreadList<PClientListEntry>::Guard g(ClientList);
    qint32 n = 0;
    for (PClientListEntry c : *g)
        if (peerThere(Conn, c, false))
            ++n;
    return n;
}

qint32 TClSvrServerSession::CountActiveClients()
{
    return countThere(m_server.get());
}

// Called with the list's lock held, which protects the set.
void TClSvrServerSession::markLeft(TConnection *Conn, qint32 Id)
{
    // The clean-up below starts with the 1025th mark. If 1000 of those slots are gone by then, 25
    // marks remain; ids that still have a slot must stay marked, or connectedOn() would count them
    // as connected again.
    m_leftIds.insert(Id);
    // Ids whose slot is gone need no mark any more: the set stays as small as the peers leaving.
    if (m_leftIds.size() > 1024)
        for (auto it = m_leftIds.begin(); it != m_leftIds.end();)
            it = Conn->FindClientSlot(*it) < 0 ? m_leftIds.erase(it) : std::next(it);
}

// ---- status callback ----------------------------------------------------------------------------

void TClSvrServerSession::OnServerEvent(TConnection *Sender, TConnectionEvent Event, qint32 Id, qint32 RemoteIp,
                                        qint32 RemotePort)
{
    if (!m_serverUp.load())
        return;
    try {
        const QString text = TConnection::GetEventText(Event);
        if (Event == ceNewSocket) {
            LogClientMsg(QStringLiteral("event : ") + text, nullptr, lvInfo);
            return;
        }
        // For errors that do not concern just one peer. The exchange lets only the first of
        // several errors ask for a reconnect while the flag is set; the error LED is lit each
        // time.
        auto armReconnect = [this] {
            emit ErrorLed(true);
            if (ReconnectOnError && !m_reconnectArmed.exchange(true)) {
                emit ConnectionLost();
                emit ReconnectWanted();
            }
        };
        // Held to the end of the handler, signals included: a directly connected slot runs with
        // the client list locked and must not wait for a thread that needs it.
        TThreadList<PClientListEntry>::Guard g(ClientList);
        PClientListEntry c = nullptr;
        if (!Sender->IsTcp) {
            c = FindClientByAddr(RemoteIp, RemotePort, false, -1);
        } else {
            if (Event == ceJoined) {
                // Zero means no limit. With a limit of 5, a count of 5 passes and 6 is refused.
                // The peer is turned away before GetTcpClient(), so the join leaves no record.
                if (MaxClients > 0 && Sender->ClientCount.load() > MaxClients) {
                    Sender->CloseClientSocket(Id);
                    LogClientMsg(QStringLiteral("max no. of connections reached"), nullptr, lvInfo);
                    return;
                }
                GetTcpClient(Sender, Id, true);
                if (Settings().AutoAyt || Settings().AutoSeq || Settings().AutoResp)
                    emit PeerJoined();
            }
            // Looked up again for every TCP event. If the join could not make a record, this is
            // null and the event is handled below as one without a known client.
            c = FindClientById(Id);
        }
        if (c) {
            c->LastTime = LocalNow();
            switch (Event) {
            case ceDisconnected:
                LogClientMsg(text, c, lvInfo);
                // The pending action is asked first: an end the user requested is not a lost
                // connection. Otherwise the loss is reported only when no peer is left, so one of
                // three peers ending stays quiet.
                if (!takePendingFromEvent() && countThere(Sender) == 0)
                    emit ConnectionLost();
                emit Disconnected();
                break;
            case ceError: {
                // A peer that closed its side in order is said so; a reset keeps its code.
                const qint32 code = Sender->LastError();
                LogClientMsg(code == TBlockSocket::PeerClosedCode
                                 ? Sender->LastErrorText()
                                 : QStringLiteral("error:") + QString::number(code) + QLatin1Char('(') +
                                       Sender->LastErrorText() + QLatin1Char(')'),
                             c, lvInfo);
                // These codes end this one peer only, and the server goes on. Any other code
                // counts as a failure of the server and asks for a reconnect.
                if (code == 104 || code == 10054 || code == TBlockSocket::PeerClosedCode) {
                    c->bActive = false;
                    markLeft(Sender, Id);
                    emit ClientsChanged();
                } else {
                    armReconnect();
                }
                break;
            }
            case ceLeft:
                LogClientMsg(text, c, lvInfo);
                c->bActive = false;
                markLeft(Sender, Id);
                emit ClientsChanged();
                break;
            default: LogClientMsg(text, c, lvInfo); break;
            }
            return;
        }
        switch (Event) {
        case ceDisconnected:
            LogClientMsg(text, nullptr, lvInfo);
            // Called for its effect alone; without a record there is no ConnectionLost to hold
            // back.
            takePendingFromEvent();
            emit Disconnected();
            break;
        case ceError:
            LogClientMsg(text, nullptr, lvInfo);
            // An error that matches no record cannot be put down to one peer, so it is handled as
            // the server's own.
            armReconnect();
            break;
        case ceListening: LogClientMsg(text, nullptr, lvInfo); break;
        default: LogClientMsg(QStringLiteral("event from unknown Client : ") + text, nullptr, lvInfo); break;
        }
    } catch (const std::exception &e) {
        QueueLog(QStringLiteral("server event general error: ") + QString::fromLocal8Bit(e.what()), lvError);
    }
}

// ---- receive path -------------------------------------------------------------------------------

void TClSvrServerSession::OnServerData(TConnection *Sender, const char *Data, qint32 Size, qint32 Id, qint32 RemoteIp,
                                       qint32 RemotePort)
{
    if (!m_serverUp.load())
        return;
    try {
        // Asked once per block and kept, so that all list and activity signals of this block
        // follow the same answer.
        const bool activity = activityDue();
        if (activity)
            emit DataActivity();
        const QByteArray s = TConnection::TakeReceivedBlock(Data, Size); // the block, uncopied
        // The send is queued to this object's thread instead of running on the connection's. The
        // lambda holds its own share of the block, which therefore outlives this call.
        if (IpcSenderState.bConnected && Settings().IpcProxy)
            QMetaObject::invokeMethod(
                this, [s] { IpcSenderSend(s); }, Qt::QueuedConnection);
        if (Size > 0)
            QueueRecordingBlock(s);
        // The hex text is made only for whom needs it on its own (the automatic responses).
        const bool autoResp = AutoRespOn();
        const QString hex = autoResp ? BufferToHex(s) : QString();
        // The record is found and counted under the list's lock; the line, which may be large,
        // is built after it was released (the record held by a reference meanwhile).
        PClientListEntry c = nullptr;
        {
            TThreadList<PClientListEntry>::Guard g(ClientList);
            if (!Sender->IsTcp)
                c = GetUdpClient(Sender, RemoteIp, RemotePort, activity);
            else
                c = GetTcpClient(Sender, Id, activity);
            // Without a record the block is neither counted nor logged, and it reaches neither the
            // automatic responses nor BlockReceived.
            if (!c)
                return;
            // Any block proves a UDP peer is there; for TCP, GetTcpClient() has already set the
            // flag.
            if (!Sender->IsTcp)
                c->bActive = true;
            c->LastTime = LocalNow();
            c->RxBytes += Size;
            // Taken while the list is still locked, so the record cannot go away between the
            // unlock and its use below.
            AddRefClientListEntry(c);
        }
        ReceivedTotal.fetch_add(Size);
        queueTraffic("rcvd", s, c);
        if (activity)
            emit ClientsChanged();
        if (autoResp)
            QueueAutoRespInput(hex, c);
        // The record is held only until this returns. A slot that runs later, or keeps the record,
        // needs a reference of its own.
        emit BlockReceived(Sender, s, c);
        ReleaseClientListEntry(c);
    } catch (const std::exception &e) {
        QueueLog(QStringLiteral("server data general error: ") + QString::fromLocal8Bit(e.what()), lvError);
    }
}

// ---- send path ----------------------------------------------------------------------------------

bool TClSvrServerSession::sendTo(TConnection *Conn, const QByteArray &Bytes, PClientListEntry Client, qint32 Id,
                                 qint32 Ip, qint32 Port)
{
    // Queued for the peer's thread: a peer that does not read never holds up the others.
    TSendRefusal why = srNone;
    // TCP peers are addressed by id, UDP peers by address and port. True means the block was
    // accepted into the queue, not that it has arrived.
    const bool queued = Conn->IsTcp ? Conn->QueueSendToClient(Id, Bytes, &why)
                                    : Conn->QueueSendTo(Bytes, Ip, Port, &why);
    if (!queued) {
        LogClientMsg(QStringLiteral("send: [") + QString::number(Bytes.size()) + QStringLiteral("] not sent - ") +
                         SendRefusalText(why),
                     Client, lvError);
        return false;
    }
    // What went out is counted and logged.
    {
        TThreadList<PClientListEntry>::Guard g(ClientList);
        Client->LastTime = LocalNow();
        Client->TxBytes += Bytes.size();
        // Keeps the record alive while the traffic line is built outside the lock.
        AddRefClientListEntry(Client);
    }
    SentTotal.fetch_add(Bytes.size());
    queueTraffic("send", Bytes, Client);
    ReleaseClientListEntry(Client);
    if (!Conn->IsTcp)
        emit ErrorLed(false);
    return true;
}

bool TClSvrServerSession::SendToClientEntry(const TClSvrTelegram &T, PClientListEntry Client)
{
    if (!IsActive() || !Client || T.Bytes.isEmpty())
        return false;
    qint32 id = 0, ip = 0, port = 0;
    {
        TThreadList<PClientListEntry>::Guard g(ClientList);
        // An unselected peer is refused even when connected. One that was only found quiet is
        // revived by the send.
        if (!Client->bChecked || !peerThere(m_server.get(), Client, true))
            return false;
        // Copied under the lock, because the send runs without it while other threads may change
        // the record.
        id = Client->ClientId;
        ip = Client->IpAddr;
        port = Client->IpPort;
        AddRefClientListEntry(Client);
    }
    const bool sent = sendTo(m_server.get(), T.Bytes, Client, id, ip, port);
    ReleaseClientListEntry(Client);
    if (activityDue()) {
        emit DataActivity();
        emit ClientsChanged();
    }
    return sent;
}

// Keeps repeated sends that reach nobody from filling the log: the same line is written once until
// another one comes. An empty line writes nothing but clears the memory, so after a successful
// send the next failure is logged again.
void TClSvrServerSession::logReachedNone(const QString &Line)
{
    if (Line == m_noneLogged)
        return;
    m_noneLogged = Line;
    if (!Line.isEmpty())
        LogClientMsg(Line, nullptr, lvInfo);
}

// Returns the number of peers whose queue took the block, not the number that was tried.
qint32 TClSvrServerSession::SendToAllClients(const TClSvrTelegram &T)
{
    if (T.Bytes.isEmpty())
        return 0;
    const QString noClient = QStringLiteral("send aborted - no Client connected");
    if (!IsActive()) {
        logReachedNone(noClient);
        return 0;
    }
    const qint32 len = qint32(T.Bytes.size());
    // The targets are taken under the list's lock; the sends run without it.
    struct TTarget {
        PClientListEntry Client;
        qint32 Id, Ip, Port;
    };
    QList<TTarget> targets;
    QStringList unselected; // peers that are there but not checked
    qsizetype unselectedCount = 0;
    bool toLastPeer = false;
    bool revived = false;
    {
        TThreadList<PClientListEntry>::Guard g(ClientList);
        // A UDP server with no records has no address to choose, so the block goes out through
        // ReplyBuffer() below and counts as one peer reached.
        if (!m_server->IsTcp && g->isEmpty()) {
            toLastPeer = true;
            QueueLog(ClSvrTrafficLine("send", T.Bytes, T.Hex, nullptr), lvInfo);
        } else {
            for (PClientListEntry c : *g) {
                // Read before peerThere(), which may set the flag; otherwise a revived peer could
                // not be told from an active one.
                const bool wasActive = c->bActive;
                if (!c->bChecked) {
                    // All connected but unselected peers are counted, but only the first ten are
                    // named. With 13 of them the line lists ten and ends in " (+3 more)".
                    if (peerThere(m_server.get(), c, false) && ++unselectedCount <= 10)
                        unselected << LongIntToIp(c->IpAddr) + QLatin1Char(':') + QString::number(c->IpPort);
                    continue;
                }
                if (!peerThere(m_server.get(), c, true))
                    continue;
                revived = revived || !wasActive;
                // One reference per target, given back in the send loop whether or not the send
                // succeeded.
                AddRefClientListEntry(c);
                targets.append({c, c->ClientId, c->IpAddr, c->IpPort});
            }
        }
    }
    // Emitted once after the lock is released, however many peers were revived.
    if (revived)
        emit ClientsChanged();
    if (!toLastPeer && targets.isEmpty()) {
        if (unselectedCount == 0) {
            logReachedNone(noClient);
        } else {
            QString line = QStringLiteral("send: [") + QString::number(len) +
                           QStringLiteral("] not sent - not selected: ") + unselected.join(QStringLiteral(", "));
            if (unselectedCount > unselected.size())
                line += QStringLiteral(" (+") + QString::number(unselectedCount - unselected.size()) +
                        QStringLiteral(" more)");
            logReachedNone(line);
        }
        return 0;
    }
    if (toLastPeer) {
        m_server->ReplyBuffer(T.Bytes.constData(), len);
        SentTotal.fetch_add(len);
        if (m_server->LastError() != 0) {
            LogClientMsg(QStringLiteral("sending error ") + QString::number(m_server->LastError()), nullptr, lvInfo);
            return 0;
        }
        emit ErrorLed(false);
        logReachedNone(QString());
        return 1;
    }
    qint32 n = 0;
    for (const TTarget &tg : targets) {
        const bool sent = sendTo(m_server.get(), T.Bytes, tg.Client, tg.Id, tg.Ip, tg.Port);
        ReleaseClientListEntry(tg.Client);
        if (!sent)
            continue;
        ++n;
        if (activityDue()) {
            emit DataActivity();
            emit ClientsChanged();
        }
    }
    // If every queue refused the block, the remembered line stays, as nobody was reached.
    if (n > 0)
        logReachedNone(QString());
    return n;
}

// Answers on the connection the block came in on, whatever the peer's selection or active flag. No
// reference is taken before sendTo(), so the caller must hold the record during the call.
bool TClSvrServerSession::SendReply(TConnection *Sender, const QByteArray &Bytes, PClientListEntry Client)
{
    if (!Sender || !Client || Bytes.isEmpty() || !Sender->Active.load())
        return false;
    qint32 id = 0, ip = 0, port = 0;
    {
        TThreadList<PClientListEntry>::Guard g(ClientList);
        id = Client->ClientId;
        ip = Client->IpAddr;
        port = Client->IpPort;
    }
    return sendTo(Sender, Bytes, Client, id, ip, port);
}
