// The server main window's network part: setting the protocol, starting, stopping and
// resetting the server, the status callback with the client records, the receive paths (TCP,
// UDP, serial line), the send paths and the handlers of the window's messages.
//
// OnServerEvent and OnServerData run on the connection layer's threads: they take only the
// locked lists and atomics and post the action message for everything the GUI must do.
#include "server/mainform.h"

#include "controls/BevelLabel.h"
#include "controls/LedLabel.h"
#include "controls/ctrltypes.h"
#include "core/GenRout.h"
#include "core/datadefs.h"
#include "core/gen_listfiles.h"
#include "core/progprofile.h"
#include "core/thrdDatarate.h"
#include "core/thrdrecording.h"
#include "core/trafficlog.h"
#include "core/ui/monitors.h"
#include "core/ui/frm_shared.h"
#include "engine/clserv_actions.h"
#include "engine/clserv_traffic.h"
#include "engine/ipcsender.h"
#include "engine/thrdAutoResp.h"
#include "engine/ui/clserv_layout.h"
#include "engine/ui/clserv_mainrout.h"
#include "server/srvsettings.h"

#include <array>
#include <cstring>
#include <QSerialPort>
#include <QTabWidget>
#include <QTimer>

// ---- the log routine ------------------------------------------------------------------------

void TZelServer_MainForm::LogClientMsg(const QString &text, PClientListEntry client, TLogLevel level)
{
    QueueLog(ClSvrClientPrefix(client) + text, level, true, QDateTime::currentDateTime());
}

void TZelServer_MainForm::queueTraffic(const char *Kind, const QByteArray &Data, PClientListEntry Client) const
{
    // The line of ClSvrTrafficLine; its hex and text are made by the log's consumers.
    QueueTrafficLog(ClSvrClientPrefix(Client) + QLatin1String(Kind) + QStringLiteral(": [") +
                        QString::number(Data.size()) + QLatin1Char(']'),
                    Data, LogProps.EntryHex, LogProps.EntryStr, lvInfo);
}

// ---- protocol and server object -------------------------------------------------------------

void TZelServer_MainForm::stopPeriodicFrames()
{
    for (TClSvrPage p : {pgAyt, pgList})
        if (m_frames[p])
            m_frames[p]->SetRunning(false);
    SetAutoRespRunning(false);
    if (m_frames[pgIpcClient])
        m_frames[pgIpcClient]->DisconnectReceiver();
}

void TZelServer_MainForm::SetProtocol(TIpProtocol Protocol)
{
    Status_Timer->stop();
    Rec_TB->setEnabled(false);
    if (m_server)
        FreeServer();
    else if (m_frames[pgFtp])
        m_frames[pgFtp]->SetRunning(false);
    hideAllPages();
    IpProtocol = Protocol;
    switch (Protocol) {
    case protUdp:
        CreateUdpServer();
        LogClientMsg(QStringLiteral("set IP-Protocol : UDP"), nullptr, lvInfo);
        showMessagePages();
        Rec_TB->setEnabled(true);
        break;
    case protTcp:
        CreateTcpServer();
        LogClientMsg(QStringLiteral("set IP-Protocol : TCP"), nullptr, lvInfo);
        showMessagePages();
        Rec_TB->setEnabled(true);
        break;
    case protHttp:
        stopPeriodicFrames();
        LogClientMsg(QStringLiteral("set IP-Protocol : HTTP"), nullptr, lvInfo);
        placeFrame(pgHttp, true);
        Msg_PageControl->setCurrentWidget(TabSheet_Http);
        if (m_frames[pgHttp])
            m_frames[pgHttp]->ShowRootDir();
        break;
    case protFtp:
        stopPeriodicFrames();
        if (m_frames[pgFtp])
            m_frames[pgFtp]->ShowRootDir();
        LogClientMsg(QStringLiteral("set IP-Protocol : FTP"), nullptr, lvInfo);
        placeFrame(pgFtp, true);
        Msg_PageControl->setTabText(Msg_PageControl->indexOf(TabSheet_Ftp), QStringLiteral("FTP"));
        break;
    case protSerial:
        LogClientMsg(QStringLiteral("set IP-Protocol : Serial"), nullptr, lvInfo);
        showMessagePages();
        break;
    case protTFtp:
        stopPeriodicFrames();
        if (m_frames[pgTftp])
            m_frames[pgTftp]->ShowRootDir();
        LogClientMsg(QStringLiteral("set IP-Protocol : TFTP"), nullptr, lvInfo);
        placeFrame(pgTftp, true);
        Msg_PageControl->setTabText(Msg_PageControl->indexOf(TabSheet_Ftp), QStringLiteral("TFTP"));
        break;
    default: break;
    }
    Status_Timer->start(1000);
}

void TZelServer_MainForm::CreateTcpServer()
{
    m_server = std::make_unique<TTCPServer>(LongIntToIp(IpAddr), QString::number(IpPort));
    wireServer();
}

void TZelServer_MainForm::CreateUdpServer()
{
    m_server = std::make_unique<TUDPServer>(QString::number(IpPort));
    wireServer();
}

void TZelServer_MainForm::wireServer()
{
    m_server->OnData = [this](TConnection *s, const char *d, qint32 n, qint32 id, qint32 ip, qint32 port) {
        OnServerData(s, d, n, id, ip, port);
    };
    m_server->OnEvent = [this](TConnection *s, TConnectionEvent e, qint32 id, qint32 ip, qint32 port) {
        OnServerEvent(s, e, id, ip, port);
    };
    m_server->MaxClients.store(100000);
    m_serverUp = true;
}

void TZelServer_MainForm::FreeServer()
{
    if (!m_server)
        return;
    // Freeing reports nothing more; the callbacks have ended when reset() returns.
    m_serverUp = false;
    std::unique_ptr<TServer> s = std::move(m_server);
    s->Close();
    s.reset();
}

bool TZelServer_MainForm::IsServerActive() const
{
    return m_server && m_server->Active.load();
}

// ---- connect and disconnect -------------------------------------------------------------------

void TZelServer_MainForm::DoConnect()
{
    LogClientMsg(QStringLiteral("Zel-Server do connect"), nullptr, lvInfo);
    if (GetTag(Connect_TB) == 1) {
        SetTag(Connect_TB, 0);
        CanvasBtnSetOff(Connect_TB);
        return;
    }
    SetTag(Connect_TB, 1);
    CanvasBtnSetOn(Connect_TB);
    StartServer();
    SentTotal = 0;
    ReceivedTotal = 0;
}

void TZelServer_MainForm::StartServer()
{
    auto common = [this] {
        SetTimeLabel(StartTime_Label, QDateTime::currentDateTime());
        SetLabelActive(true, StartTime_Label);
        startAutoFunctions();
        if (DataRateThread)
            DataRateThread->ResetEntry(0);
    };
    switch (IpProtocol) {
    case protTcp:
    case protUdp:
        if (m_server && !m_server->Active.load()) {
            m_server->Port = QString::number(IpPort);
            m_server->Ip = LongIntToIp(IpAddr);
            m_server->SetBind(Bind);
            m_server->SetBindIp(LongIntToIp(IpAddr));
            m_server->SetMcastIp(LongIntToIp(McastIp));
            m_server->SetMulticast(Multicast);
            m_server->Open();
            common();
            // Recording set to start with the server.
            if (RecordingProps.Active && RecordingProps.Auto && !RecordingRunOpen())
                SetRecordingOn(true);
        }
        break;
    case protHttp:
    case protFtp:
    case protTFtp: {
        const TClSvrPage p = IpProtocol == protHttp ? pgHttp : IpProtocol == protFtp ? pgFtp : pgTftp;
        if (m_frames[p] && !m_frames[p]->IsRunning()) {
            m_frames[p]->SetRunning(true);
            common();
        }
        break;
    }
    case protSerial:
        SetTimeLabel(StartTime_Label, QDateTime::currentDateTime());
        if (!openSerial()) {
            LogClientMsg(QStringLiteral("Serial-IF open failed"), nullptr, lvInfo);
            StopServer();
        } else {
            SetLabelActive(true, StartTime_Label);
        }
        startAutoFunctions();
        break;
    case protIpc: startAutoFunctions(); break;
    default: break;
    }
}

void TZelServer_MainForm::DoDisconnect()
{
    LogClientMsg(QStringLiteral("Zel-Server do disconnect"), nullptr, lvInfo);
    Error_Led->SetLedOn(false);
    SetTag(Connect_TB, 0);
    CanvasBtnSetOff(Connect_TB);
    if ((IpProtocol == protTcp || IpProtocol == protUdp) && !IsServerActive())
        return;
    StopServerDelayed();
    if (DataRateThread)
        DataRateThread->ResetEntry(0);
}

void TZelServer_MainForm::StopServerDelayed()
{
    if (IpProtocol == protTcp || IpProtocol == protUdp) {
        m_pendingAction = actDisconnect;
        ServerAction_Timer->start(10000);
        ShowWaitForm(1, this);
    }
    SetTag(Connect_TB, 0);
    CanvasBtnSetOff(Connect_TB);
    StopServer();
}

void TZelServer_MainForm::StopServer()
{
    switch (IpProtocol) {
    case protTcp:
    case protUdp:
        if (!m_server) {
            CloseWaitForm();
            return;
        }
        m_server->Close();
        break;
    case protHttp:
    case protFtp:
    case protTFtp: stopServicePage(IpProtocol); break;
    case protSerial: closeSerial(); break;
    default: break;
    }
    ResetStatusDisplay();
    SetTag(Connect_TB, 0);
    CanvasBtnSetOff(Connect_TB);
    {
        TThreadList<PClientListEntry>::Guard g(ClientList);
        for (PClientListEntry c : *g) {
            c->bActive = false;
            post(SrvActClientsChanged);
        }
    }
    if (GetTag(Ayt_Label) == 1)
        ToggleAyt();
    stopPageTraffic();
}

void TZelServer_MainForm::Reset_TBClick()
{
    LogClientMsg(QStringLiteral("Zel-Server do reset"), nullptr, lvInfo);
    if (IpProtocol == protSerial) {
        LogClientMsg(QStringLiteral("Serial COM-Port reset"), nullptr, lvInfo);
        StopServer();
        return;
    }
    if (!m_server)
        return;
    if (m_server->Active.load()) {
        ShowWaitForm(1, this);
        m_pendingAction = actReset;
        StopServer();
        ServerAction_Timer->start(10000);
    } else {
        RestartServer();
    }
}

void TZelServer_MainForm::RestartServer()
{
    ServerAction_Timer->stop();
    FreeServer();
    if (IpProtocol == protTcp) {
        CreateTcpServer();
        LogClientMsg(QStringLiteral("TCP-Server Reset"), nullptr, lvInfo);
    } else {
        CreateUdpServer();
        LogClientMsg(QStringLiteral("UDP-Server Reset"), nullptr, lvInfo);
    }
    post(ActWaitDone);
}

void TZelServer_MainForm::RunPendingReset()
{
    RestartServer();
}

void TZelServer_MainForm::RunPendingDisconnect()
{
    EndServerAction();
}

void TZelServer_MainForm::EndServerAction()
{
    ServerAction_Timer->stop();
    post(ActWaitDone);
}

void TZelServer_MainForm::Connect_TBClick()
{
    if (GetTag(Connect_TB) == 1) {
        SetTestTimer(false);
        SetRecordingOn(false);
        DoDisconnect();
    } else {
        DoConnect();
        SetTestTimer(true);
    }
}

void TZelServer_MainForm::TpcReconnect_TimerTimer()
{
    TpcReconnect_Timer->stop();
    m_reconnectArmed = false;
    LogClientMsg(QStringLiteral("Zel-Server: TCP reconnect"), nullptr, lvInfo);
    ShowWaitForm(1, this);
    DoConnect();
    Delay(1000);
    if (!IsServerActive()) {
        m_reconnectArmed = true;
        TpcReconnect_Timer->start(10000);
    }
    CloseWaitForm();
}

// ---- client records ---------------------------------------------------------------------------

PClientListEntry TZelServer_MainForm::FindClientById(qint32 Id)
{
    TThreadList<PClientListEntry>::Guard g(ClientList);
    for (PClientListEntry c : *g)
        if (c->ClientId == Id)
            return c;
    return nullptr;
}

PClientListEntry TZelServer_MainForm::FindClientByAddr(qint32 Ip, qint32 Port, bool Create, qint32 Id)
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
    c->bChecked = true;
    c->LastTime = QDateTime::currentDateTime();
    return c;
}

PClientListEntry TZelServer_MainForm::GetTcpClient(TConnection *Sender, qint32 Id, bool Notify)
{
    // Lock order: the client list first, then (inside GetClientPeer) the connection's slots.
    TThreadList<PClientListEntry>::Guard g(ClientList);
    if (PClientListEntry c = FindClientById(Id)) {
        c->bActive = true;
        c->ClientId = Id;
        c->LastTime = QDateTime::currentDateTime();
        if (Notify)
            post(SrvActClientsChanged);
        return c;
    }
    QString ip;
    qint32 port = 0;
    if (!Sender || !Sender->GetClientPeer(Id, &ip, &port))
        return nullptr;
    auto *c = new TClientListEntry;
    InitClientListEntry(c);
    c->ClientId = Id;
    c->bActive = true;
    c->IpAddr = IpToLongInt(ip);
    c->IpPort = port;
    c->bChecked = true;
    c->LastTime = QDateTime::currentDateTime();
    g->append(c);
    post(SrvActClientAdded, g->size() - 1);
    return c;
}

PClientListEntry TZelServer_MainForm::GetUdpClient(TConnection *Sender, qint32 Ip, qint32 Port, bool Notify)
{
    Q_UNUSED(Sender);
    if (Port == 0)
        return nullptr;
    TThreadList<PClientListEntry>::Guard g(ClientList);
    if (PClientListEntry c = FindClientByAddr(Ip, Port, false, -1)) {
        c->LastTime = QDateTime::currentDateTime();
        if (Notify)
            post(SrvActClientsChanged);
        return c;
    }
    PClientListEntry c = FindClientByAddr(Ip, Port, true, -1);
    g->append(c);
    post(SrvActClientAdded, g->size() - 1);
    return c;
}

qint32 TZelServer_MainForm::CountActiveClients()
{
    TThreadList<PClientListEntry>::Guard g(ClientList);
    qint32 n = 0;
    for (PClientListEntry c : *g)
        if (c->bActive)
            ++n;
    return n;
}

// ---- status callback --------------------------------------------------------------------------

void TZelServer_MainForm::OnServerEvent(TConnection *Sender, TConnectionEvent Event, qint32 Id, qint32 RemoteIp,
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
        auto armReconnect = [this] {
            post(ActErrorLed, 1);
            if (TcpReconnectOnError && !m_reconnectArmed.exchange(true)) {
                post(ActConnectionLost);
                post(SrvActReconnectTimer);
            }
        };
        TThreadList<PClientListEntry>::Guard g(ClientList);
        PClientListEntry c = nullptr;
        if (!Sender->IsTcp) {
            c = FindClientByAddr(RemoteIp, RemotePort, false, -1);
        } else {
            if (Event == ceJoined) {
                if (MaxClients > 0 && Sender->ClientCount.load() > MaxClients) {
                    Sender->CloseClientSocket(Id);
                    LogClientMsg(QStringLiteral("max no. of connections reached"), nullptr, lvInfo);
                    return;
                }
                GetTcpClient(Sender, Id, true);
                if (AutoAyt || AutoSeq || AutoResp)
                    post(SrvActStartAuto);
            }
            c = FindClientById(Id);
        }
        if (c) {
            c->LastTime = QDateTime::currentDateTime();
            switch (Event) {
            case ceDisconnected:
                LogClientMsg(text, c, lvInfo);
                if (!postPendingAction() && CountActiveClients() == 0)
                    post(ActConnectionLost);
                break;
            case ceError: {
                const qint32 code = Sender->LastError();
                LogClientMsg(QStringLiteral("error:") + QString::number(code) + QLatin1Char('(') +
                                 Sender->LastErrorText() + QLatin1Char(')'),
                             c, lvInfo);
                if (code == 104 || code == 10054) {
                    c->bActive = false;
                    post(SrvActClientsChanged);
                } else {
                    armReconnect();
                }
                break;
            }
            case ceLeft:
                LogClientMsg(text, c, lvInfo);
                c->bActive = false;
                post(SrvActClientsChanged);
                break;
            default: LogClientMsg(text, c, lvInfo); break;
            }
            return;
        }
        switch (Event) {
        case ceDisconnected:
            LogClientMsg(text, nullptr, lvInfo);
            postPendingAction();
            break;
        case ceError:
            LogClientMsg(text, nullptr, lvInfo);
            armReconnect();
            break;
        case ceListening: LogClientMsg(text, nullptr, lvInfo); break;
        default: LogClientMsg(QStringLiteral("event from unknown Client : ") + text, nullptr, lvInfo); break;
        }
    } catch (const std::exception &e) {
        QueueLog(QStringLiteral("server event general error: ") + QString::fromLocal8Bit(e.what()), lvError);
    }
}

bool TZelServer_MainForm::postPendingAction()
{
    qint32 expect = actReset;
    if (m_pendingAction.compare_exchange_strong(expect, actNone)) {
        post(ActPendingReset);
        return true;
    }
    expect = actDisconnect;
    if (m_pendingAction.compare_exchange_strong(expect, actNone)) {
        post(ActPendingDisconnect);
        return true;
    }
    return false;
}

// ---- receive path -----------------------------------------------------------------------------

void TZelServer_MainForm::OnServerData(TConnection *Sender, const char *Data, qint32 Size, qint32 Id, qint32 RemoteIp,
                                       qint32 RemotePort)
{
    if (!m_serverUp.load())
        return;
    try {
        const bool activity = ClSvrActivityDue(m_activityStamp);
        if (activity)
            post(ActDataActivity);
        const QByteArray s = TConnection::TakeReceivedBlock(Data, Size); // the block, uncopied
        if (IpcSenderState.bConnected && IpcProxy)
            QMetaObject::invokeMethod(
                this, [s] { IpcSenderSend(s); }, Qt::QueuedConnection);
        if (Size > 0)
            QueueRecordingBlock(s);
        // The hex text is made only for whom needs it on its own (the automatic responses).
        const bool autoResp = m_autoResp.Running.load();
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
            if (!c)
                return;
            if (!Sender->IsTcp)
                c->bActive = true;
            c->LastTime = QDateTime::currentDateTime();
            c->RxBytes += Size;
            AddRefClientListEntry(c);
        }
        ReceivedTotal.fetch_add(Size);
        queueTraffic("rcvd", s, c);
        if (activity)
            post(SrvActClientsChanged);
        if (autoResp)
            QueueAutoRespInput(c, hex);
        ReleaseClientListEntry(c);
    } catch (const std::exception &e) {
        QueueLog(QStringLiteral("server data general error: ") + QString::fromLocal8Bit(e.what()), lvError);
    }
}

bool TZelServer_MainForm::openSerial()
{
    if (Serial->isOpen())
        return true;
    ApplySerialSettings(SerialSettings, Serial);
    const bool ok = Serial->open(QIODevice::ReadWrite);
    if (ok) {
        ApplySerialSettings(SerialSettings, Serial); // the line settings of the open device
        OnSerialStatus(1, SerialSettings.Device);
    } else {
        LogClientMsg(QStringLiteral("open serial port failed: ") + Serial->errorString(), nullptr, lvError);
    }
    return ok;
}

void TZelServer_MainForm::closeSerial()
{
    if (!Serial || !Serial->isOpen())
        return;
    Serial->close();
    OnSerialStatus(0, SerialSettings.Device);
}

void TZelServer_MainForm::OnSerialRxData()
{
    QByteArray buf;
    const qint64 start = ClSvrMonoMs();
    while (Serial->bytesAvailable() > 0) {
        const QByteArray part = Serial->readAll();
        if (part.isEmpty() || part.size() > 65534)
            break;
        buf.append(part);
        if (ClSvrMonoMs() - start > RcvTimeOut)
            break;
    }
    if (buf.isEmpty())
        return;
    if (IpcSenderState.bConnected && IpcProxy)
        IpcSenderSend(buf);
    QueueRecordingBlock(buf);
    const QString hex = BufferToHex(buf);
    ReceivedTotal.fetch_add(buf.size());
    queueTraffic("rcvd", buf, nullptr);
    post(SrvActClientsChanged);
    post(ActDataActivity);
    QueueAutoRespInput(nullptr, hex);
}

void TZelServer_MainForm::OnSerialStatus(int Reason, const QString &Value)
{
    if (MainFormClosing.load())
        return;
    switch (Reason) {
    case 0: LogClientMsg(QStringLiteral("Serial-Port ") + Value + QStringLiteral(" closed"), nullptr, lvInfo); break;
    case 1: LogClientMsg(QStringLiteral("Serial-Port ") + Value + QStringLiteral(" connected"), nullptr, lvInfo); break;
    case 6: LogClientMsg(QStringLiteral("Serial-Wait : ") + Value, nullptr, lvInfo); break;
    default: break;
    }
}

void TZelServer_MainForm::SetRecordingOn(bool On)
{
    if (On) {
        if (IsServerActive()) {
            LogClientMsg(QStringLiteral("Zel-Server start record"), nullptr, lvInfo);
            StartRecording();
        }
    } else if (RecordingRunOpen()) {
        LogClientMsg(QStringLiteral("Zel-Server stop record"), nullptr, lvInfo);
        StopRecording();
    }
}
