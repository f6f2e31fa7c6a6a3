// The client kind of the client/server session: connection object, open, close, reset,
// status callback, receive path and send path (see engine/clserv_session.h).
#include "engine/clserv_session.h"
#include "core/localnow.h"

#include "core/GenRout.h"
#include "core/thrdrecording.h"
#include "engine/clserv_traffic.h"
#include "engine/ipcsender.h"
#include "engine/thrdAutoResp.h"

TClSvrClientSession::TClSvrClientSession(TClSvrSettings &Settings, QObject *Parent) : TClSvrSession(Settings, Parent) {}

TClSvrClientSession::~TClSvrClientSession()
{
    FreeConnection();
}

void TClSvrClientSession::CreateConnection(bool Tcp, const TClSvrEndpoint &Ep)
{
    FreeConnection();
    m_tcp = Tcp;
    m_endpoint = Ep;
    m_conn.reset(Tcp ? TClient::CreateTCP(Ep.Ip, Ep.Port) : TClient::CreateUDP(Ep.Ip, Ep.Port));
    m_isTcp = Tcp;
    m_conn->OnData = [this](TConnection *s, const char *d, qint32 n, qint32 id, qint32 rip, qint32 rport) {
        OnClientData(s, d, n, id, rip, rport);
    };
    m_conn->OnEvent = [this](TConnection *s, TConnectionEvent e, qint32 id, qint32 rip, qint32 rport) {
        OnClientEvent(s, e, id, rip, rport);
    };
    m_connUp = true;
}

void TClSvrClientSession::FreeConnection()
{
    if (!m_conn)
        return;
    // Freeing reports nothing more; no callback runs once reset() returns.
    m_connUp = false;
    std::unique_ptr<TClient> c = std::move(m_conn);
    c->Close();
    c.reset();
}

bool TClSvrClientSession::Open(const TClSvrEndpoint &Ep)
{
    if (!m_conn || m_conn->Active.load())
        return false;
    emit ErrorLed(false);
    m_endpoint = Ep;
    m_conn->Ip = Ep.Ip;
    m_conn->Port = Ep.Port;
    m_conn->SetBind(Ep.Bind);
    m_conn->SetBindIp(Ep.BindIp);
    m_conn->SetBindPort(Ep.BindPort);
    m_conn->SetMcastIp(Ep.McastIp);
    m_conn->SetMulticast(Ep.Multicast);
    const bool stop = m_tcp ? true : Ep.StopOnError;
    m_conn->SetStopOnError(stop);
    m_stopOnError = stop;
    // A TCP client connects on its own thread (ceConnected, or ceError and ceDisconnected).
    return m_conn->OpenAsync();
}

bool TClSvrClientSession::Close(bool WaitForEvent)
{
    m_disconnected = false;
    if (!m_conn) {
        // Nothing to close: a close waiting for the disconnect needs not wait.
        m_disconnected = true;
        return false;
    }
    // Not open, or a TCP connect still under way (its Close reports nothing more): done now.
    if (!m_conn->Active.load() || (m_tcp && !m_conn->Connected.load())) {
        m_pendingAction = actNone;
        m_conn->Close();
        FinishDisconnect();
        return false;
    }
    if (WaitForEvent)
        armPending(actDisconnect);
    m_conn->Close();
    return WaitForEvent;
}

void TClSvrClientSession::FinishDisconnect()
{
    m_guard.stop();
    m_disconnected = true;
    emit ActionDone();
}

bool TClSvrClientSession::Reset()
{
    if (!m_conn)
        return false;
    if (m_conn->Active.load() && (!m_tcp || m_conn->Connected.load())) {
        armPending(actReset);
        m_conn->Close();
        return true;
    }
    ResetClient();
    return false;
}

void TClSvrClientSession::ResetClient()
{
    m_guard.stop();
    // The old connection has ended (its disconnect event came, or it was not open); freeing it
    // waits only for its thread to leave.
    FreeConnection();
    CreateConnection(m_tcp, m_endpoint);
    LogClientMsg(m_tcp ? QStringLiteral("TCP-Client Reset") : QStringLiteral("UDP-Client Reset"), nullptr, lvInfo);
    m_disconnected = true;
    emit ActionDone();
}

void TClSvrClientSession::runPendingReset()
{
    ResetClient();
}

// ---- status callback ----------------------------------------------------------------------------

void TClSvrClientSession::OnClientEvent(TConnection *Sender, TConnectionEvent Event, qint32 Id, qint32 RemoteIp,
                                        qint32 RemotePort)
{
    Q_UNUSED(Id);
    if (!m_connUp.load() || (Closing.load() && Event != ceDisconnected))
        return;
    try {
        PClientListEntry c = m_peer.load();
        if (!c)
            return;
        {
            TThreadList<PClientListEntry>::Guard g(ClientList);
            c->LastTime = LocalNow();
            // A TCP connect's lines name the server it went to, also before a block came (a UDP
            // client's lines name no peer).
            if (m_isTcp.load() && RemoteIp != 0) {
                c->IpAddr = RemoteIp;
                c->IpPort = RemotePort;
            }
        }
        const bool reconnectKind = Sender->IsTcp || m_stopOnError.load();
        switch (Event) {
        case ceDisconnected: {
            LogClientMsg(TConnection::GetEventText(Event), c, lvInfo);
            const bool waited = takePendingFromEvent();
            if (!waited)
                emit ConnectionLost();
            emit Disconnected();
            // Only a connection that was lost is tried again; one the user closed or reset
            // stays closed.
            if (reconnectKind && !waited)
                emit ReconnectWanted();
            break;
        }
        case ceError:
            // A server that closed its side in order is said so; a reset keeps its code.
            LogClientMsg(Sender->LastError() == TBlockSocket::PeerClosedCode
                             ? Sender->LastErrorText()
                             : QStringLiteral("error:") + QString::number(Sender->LastError()) + QStringLiteral(" - ") +
                                   Sender->LastErrorText(),
                         c, lvInfo);
            emit ErrorLed(true);
            if (reconnectKind)
                emit ReconnectWanted();
            break;
        case ceConnected:
            LogClientMsg(QStringLiteral("Client : ") + TConnection::GetEventText(Event), nullptr, lvInfo);
            emit Connected();
            break;
        default: LogClientMsg(QStringLiteral("Client : ") + TConnection::GetEventText(Event), nullptr, lvInfo); break;
        }
    } catch (const std::exception &e) {
        QueueLog(QStringLiteral("client event general error: ") + QString::fromLocal8Bit(e.what()), lvError);
    }
}

// ---- receive path -------------------------------------------------------------------------------

void TClSvrClientSession::OnClientData(TConnection *Sender, const char *Data, qint32 Size, qint32 Id, qint32 RemoteIp,
                                       qint32 RemotePort)
{
    Q_UNUSED(Sender);
    Q_UNUSED(Id);
    if (!m_connUp.load() || Size <= 0)
        return;
    try {
        if (activityDue())
            emit DataActivity();
        const QByteArray s = TConnection::TakeReceivedBlock(Data, Size); // the block, uncopied
        if (IpcSenderState.bConnected && Settings().IpcProxy)
            QMetaObject::invokeMethod(
                this, [s] { IpcSenderSend(s); }, Qt::QueuedConnection);
        if (RecordingProps.In)
            QueueRecordingBlock(s);
        PClientListEntry c = m_peer.load();
        if (!c)
            return;
        const bool autoResp = AutoRespOn();
        const QString hex = autoResp ? BufferToHex(s) : QString();
        QString line;
        // One reading of the local time serves the entry and the log line (each costs a look
        // at the time zone).
        const QDateTime now = LocalNow();
        {
            TThreadList<PClientListEntry>::Guard g(ClientList);
            if (m_isTcp.load()) {
                c->IpAddr = RemoteIp;
                c->IpPort = RemotePort;
            }
            c->LastTime = now;
            c->RxBytes += Size;
            line = ClSvrTrafficLine("rcvd", s, hex, c);
        }
        ReceivedTotal.fetch_add(Size);
        QueueLog(line, lvInfo, true, now);
        if (autoResp)
            QueueAutoRespInput(hex, c);
    } catch (const std::exception &e) {
        QueueLog(QStringLiteral("client data general error: ") + QString::fromLocal8Bit(e.what()), lvError);
    }
}

// ---- send path ----------------------------------------------------------------------------------

bool TClSvrClientSession::Send(const TClSvrTelegram &T, PClientListEntry Client)
{
    if (!IsActive() || T.Bytes.isEmpty())
        return false;
    // Queued for the connection's thread; a send the queue's bound refuses is not counted.
    TSendRefusal why = srNone;
    if (!m_conn->QueueSend(T.Bytes, &why)) {
        // The line names the peer: by its record once a block came from it, else by the
        // address the connection went to.
        PClientListEntry peer = Client ? Client : m_peer.load();
        QString prefix;
        {
            TThreadList<PClientListEntry>::Guard g(ClientList);
            prefix = peer && peer->IpAddr != 0 ? ClSvrClientPrefix(peer)
                                               : m_endpoint.Ip + QLatin1Char('.') + m_endpoint.Port + QLatin1Char(' ');
        }
        QueueLog(prefix + QStringLiteral("send: [") + QString::number(T.Bytes.size()) +
                     QStringLiteral("] not sent - ") + SendRefusalText(why),
                 lvError);
        return false;
    }
    if (!m_tcp)
        emit ErrorLed(false);
    SentTotal.fetch_add(T.Bytes.size());
    QString line;
    const QDateTime now = LocalNow();
    {
        TThreadList<PClientListEntry>::Guard g(ClientList);
        if (Client) {
            Client->LastTime = now;
            Client->TxBytes += T.Bytes.size();
        }
        line = ClSvrTrafficLine("send", T.Bytes, T.Hex, Client);
    }
    QueueLog(line, lvInfo, true, now);
    if (activityDue())
        emit DataActivity();
    return true;
}
