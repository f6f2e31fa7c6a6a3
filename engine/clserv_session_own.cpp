// The session kind that owns its connection with settings of its own (see
// engine/clserv_session.h): the connection object under its lock, open and close, the event
// handling with what an error ends and the reconnect it asks for, and the send path with the
// refusals' lines. The owner's peer records and receive bookkeeping are reached through its
// hooks.
#include "engine/clserv_session.h"

#include "core/GenRout.h"

#include <QStringBuilder>
#include <exception>

TClSvrOwnSession::TClSvrOwnSession(const TClSvrOwnLog &Own, QObject *Parent) : TClSvrSession(Own, Parent) {}

TClSvrOwnSession::~TClSvrOwnSession()
{
    FreeOwn();
}

void TClSvrOwnSession::LogOwn(const QString &Text, TLogLevel Level) const
{
    LogOwnLine(prefix(), Text, Level);
}

// ---- the connection object ----------------------------------------------------------------------

bool TClSvrOwnSession::CreateOwn(bool Tcp, bool Server, const TClSvrEndpoint &Ep)
{
    FreeOwn();
    std::unique_ptr<TConnection> c;
    try {
        if (Server) {
            if (Tcp) {
                auto *tcp = new TTCPServer(Ep.Ip, Ep.Port);
                // The layer's default of 100 peers would refuse most of a rack's load.
                tcp->MaxClients.store(MaxServerPeers);
                c.reset(tcp);
            } else {
                c.reset(new TUDPServer(Ep.Port));
            }
            c->OnEvent = [this](TConnection *s, TConnectionEvent e, qint32 id, qint32 ip, qint32 port) {
                onServerEvent(s, e, id, ip, port);
            };
        } else {
            c.reset(Tcp ? TClient::CreateTCP(Ep.Ip, Ep.Port) : TClient::CreateUDP(Ep.Ip, Ep.Port));
            c->OnEvent = [this](TConnection *s, TConnectionEvent e, qint32, qint32, qint32) { onClientEvent(s, e); };
        }
        c->OnData = [this](TConnection *s, const char *d, qint32 n, qint32 id, qint32 ip, qint32 port) {
            onData(s, d, n, id, ip, port);
        };
    } catch (const std::exception &e) {
        LogOwn(QStringLiteral("create connection failed: ") + QString::fromLocal8Bit(e.what()), lvError);
        Failed = true;
        return false;
    }
    std::lock_guard<std::mutex> lk(m_connMutex);
    m_server = Server;
    m_tcp = Tcp;
    m_conn = std::move(c);
    m_raw = m_conn.get();
    return true;
}

void TClSvrOwnSession::FreeOwn()
{
    std::unique_ptr<TConnection> old;
    {
        std::lock_guard<std::mutex> lk(m_connMutex);
        old = std::move(m_conn);
        m_raw = nullptr;
    }
    // No send uses it any more; its destructor returns when no callback runs.
    old.reset();
}

bool TClSvrOwnSession::OpenOwn(const TClSvrEndpoint &Ep)
{
    TConnection *c = m_raw.load();
    if (!c) {
        Failed = true;
        return false;
    }
    try {
        // An attempt still under way (or left open by an error) is ended first.
        if (c->Active)
            c->Close();
        c->SetBind(Ep.Bind);
        c->SetBindIp(Ep.BindIp);
        c->SetBindPort(Ep.BindPort);
        if (!m_server)
            c->SetStopOnError(StopOnError.load());
        if (!c->OpenAsync()) {
            Failed = true;
            return false;
        }
        // A TCP client is up by its ceConnected.
        if (m_server || !m_tcp)
            Up = true;
        return true;
    } catch (const std::exception &e) {
        LogOwn(QStringLiteral("connect general error: ") + QString::fromLocal8Bit(e.what()), lvError);
        Failed = true;
        return false;
    }
}

void TClSvrOwnSession::CloseOwn()
{
    TConnection *c = m_raw.load();
    if (!c)
        return;
    try {
        c->Close();
    } catch (const std::exception &e) {
        LogOwn(QStringLiteral("close general error: ") + QString::fromLocal8Bit(e.what()), lvError);
        Failed = true;
    }
}

bool TClSvrOwnSession::CloseWentDown()
{
    if (!ClosePending.exchange(false))
        return false;
    CloseOwn();
    Up = false;
    return true;
}

// ---- events -------------------------------------------------------------------------------------

void TClSvrOwnSession::logError(TConnection *Sender) const
{
    // A peer that closed its side in order is said so; a reset and every other failure keep
    // their code.
    if (Sender->LastError() == TBlockSocket::PeerClosedCode) {
        LogOwn(Sender->LastErrorText(), lvInfo);
        return;
    }
    LogOwn(QStringLiteral("error:") + QString::number(Sender->LastError()) + QLatin1Char('(') +
               Sender->LastErrorText() + QLatin1Char(')'),
           lvInfo);
}

void TClSvrOwnSession::onClientEvent(TConnection *Sender, TConnectionEvent Event)
{
    if (Sender != m_raw.load())
        return;
    if (OnOwnEvent)
        OnOwnEvent();
    switch (Event) {
    case ceConnected:
        LogOwn(TConnection::GetEventText(Event), lvInfo);
        if (!Up.exchange(true))
            emit StateChanged();
        break;
    case ceDisconnected:
        LogOwn(TConnection::GetEventText(Event), lvInfo);
        // The receive thread of a connection that was closed and opened again reports its end
        // late, while the new one is active: that report does not concern the open connection.
        if (Sender->Active)
            break;
        if (Up.exchange(false))
            emit StateChanged();
        break;
    case ceError: {
        logError(Sender);
        Failed = true;
        const bool reconnect = reconnects();
        if (Sender->IsTcp || StopOnError.load()) {
            if (reconnect) {
                // Closed on the owner's thread (never from inside the connection's own callback).
                ClosePending = true;
                emit ConnectionLost();
            }
            Up = false;
            emit StateChanged();
        }
        if (reconnect)
            emit ReconnectWanted();
        break;
    }
    default: LogOwn(TConnection::GetEventText(Event), lvInfo); break;
    }
}

void TClSvrOwnSession::onServerEvent(TConnection *Sender, TConnectionEvent Event, qint32 Id, qint32 Ip, qint32 Port)
{
    if (Sender != m_raw.load())
        return;
    const QString text = TConnection::GetEventText(Event);
    if (Event == ceNewSocket) {
        LogOwn(QStringLiteral("event : ") + text, lvInfo);
        return;
    }
    const bool tcp = Sender->IsTcp;
    if (tcp && Event == ceJoined && OnOwnPeerJoined)
        OnOwnPeerJoined(Id, Ip, Port);
    // An event of one peer: a TCP peer by its id, a UDP peer by its address.
    const bool found = OnOwnPeerEvent && OnOwnPeerEvent(Event, Id, Ip, Port);
    const bool listening = Sender->Active;
    if (Event == ceError) {
        logError(Sender);
        if (found && listening)
            return; // that peer only
        // The server's own socket failed: the server ends.
        Failed = true;
        Up = false;
        ClosePending = true;
        emit ConnectionLost();
        emit StateChanged();
        if (reconnects())
            emit ReconnectWanted();
        return;
    }
    if (found) {
        LogOwn(text, lvInfo);
        return;
    }
    if (Event == ceDisconnected) {
        // A peer's thread ends with a disconnect of its own; only the server's end counts.
        if (listening)
            return;
        LogOwn(text, lvInfo);
        if (Up.exchange(false))
            emit StateChanged();
    } else if (Event == ceListening) {
        LogOwn(text, lvInfo);
    } else if (Event != ceLeft || !tcp) {
        LogOwn(QStringLiteral("event from unknown Client : ") + text, lvInfo);
    }
}

void TClSvrOwnSession::onData(TConnection *Sender, const char *Data, qint32 Size, qint32 Id, qint32 Ip, qint32 Port)
{
    if (Sender != m_raw.load())
        return;
    const QByteArray block = TConnection::TakeReceivedBlock(Data, Size);
    if (OnOwnBlock)
        OnOwnBlock(block, Id, Ip, Port);
}

// ---- sending ------------------------------------------------------------------------------------

bool TClSvrOwnSession::queueLocked(const QByteArray &Bytes, const TClSvrOwnTarget *Peer)
{
    TSendRefusal why = srNotConnected;
    bool ok = false;
    if (!m_conn)
        ok = false; // freed meanwhile: nothing goes out
    else if (!Peer)
        ok = m_conn->QueueSend(Bytes, &why);
    else if (m_tcp)
        ok = m_conn->QueueSendToClient(Peer->Id, Bytes, &why);
    else
        ok = m_conn->QueueSendTo(Bytes, Peer->Ip, Peer->Port, &why);
    if (ok)
        return true;
    // Refused: logged with its reason, and not counted as sent.
    SentTotal -= Bytes.size();
    LogOwn(QStringLiteral("send: [") % QString::number(Bytes.size()) % QStringLiteral("] not sent - ") %
               SendRefusalText(why),
           lvError);
    return false;
}

bool TClSvrOwnSession::SendOwn(const QByteArray &Bytes)
{
    SentTotal += Bytes.size();
    QueueOwnTraffic(prefix(), QStringLiteral("send: [") % QString::number(Bytes.size()) % QLatin1Char(']'), Bytes);
    std::lock_guard<std::mutex> lk(m_connMutex);
    return queueLocked(Bytes, nullptr);
}

qint32 TClSvrOwnSession::SendOwnToPeers(const QByteArray &Bytes, const QList<TClSvrOwnTarget> &Peers)
{
    const QString pre = prefix();
    const QString len = QString::number(Bytes.size());
    qint32 sent = 0;
    std::lock_guard<std::mutex> lk(m_connMutex);
    for (const TClSvrOwnTarget &t : Peers) {
        QueueOwnTraffic(pre,
                        QStringLiteral("send: [len:") % len % QStringLiteral(" client:") % LongIntToIp(t.Ip) %
                            QLatin1Char(':') % QString::number(t.Port) % QLatin1Char(']'),
                        Bytes);
        if (queueLocked(Bytes, &t))
            ++sent;
    }
    return sent;
}
