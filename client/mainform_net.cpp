// The client main window's connection and traffic: the protocol switch, connect, close,
// reset, the guard and reconnect timers, the status and data callbacks of the connection
// layer, the send routine, the keep-alive and sequence ticks and the window's messages.
//
// OnClientEvent and OnClientData run on the connection's reader thread: they take only the
// locked lists and atomics and post the action message for everything the GUI must do.
#include "client/mainform.h"

#include "client/clsettings.h"
#include "client/fr_ftpclient.h"
#include "controls/BevelLabel.h"
#include "controls/CanvasPanelEx.h"
#include "controls/LedLabel.h"
#include "controls/ctrltypes.h"
#include "core/GenRout.h"
#include "core/datadefs.h"
#include "core/progprofile.h"
#include "core/thrdDatarate.h"
#include "core/thrdrecording.h"
#include "core/ui/frm_shared.h"
#include "core/ui/monitors.h"
#include "engine/clserv_actions.h"
#include "engine/clserv_traffic.h"
#include "engine/ipcsender.h"
#include "engine/thrdAutoResp.h"
#include "engine/ui/clserv_layout.h"
#include "engine/ui/clserv_mainrout.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTabWidget>
#include <QThread>
#include <QTimer>

// ---- the log routine ------------------------------------------------------------------------

void TZelServer_MainForm::LogClientMsg(const QString &text, PClientListEntry client, TLogLevel level)
{
    QueueLog(ClSvrClientPrefix(client) + text, level, true, QDateTime::currentDateTime());
}

// ---- protocol ---------------------------------------------------------------------------------

void TZelServer_MainForm::stopPeriodicFrames()
{
    SetAytRunning(false);
    SetAutoRespRunning(false);
    if (m_frames[pgList])
        m_frames[pgList]->SetRunning(false);
    if (SeqTimer && !m_frames[pgList])
        SeqTimer->stop();
    if (m_frames[pgIpcClient])
        m_frames[pgIpcClient]->DisconnectReceiver();
}

void TZelServer_MainForm::createConnection(bool Tcp)
{
    FreeConnection();
    const QString ip = LongIntToIp(IpAddr);
    const QString port = QString::number(IpPort);
    m_conn.reset(Tcp ? TClient::CreateTCP(ip, port) : TClient::CreateUDP(ip, port));
    m_connTcp = Tcp;
    m_conn->OnData = [this](TConnection *s, const char *d, qint32 n, qint32 id, qint32 rip, qint32 rport) {
        OnClientData(s, d, n, id, rip, rport);
    };
    m_conn->OnEvent = [this](TConnection *s, TConnectionEvent e, qint32 id, qint32 rip, qint32 rport) {
        OnClientEvent(s, e, id, rip, rport);
    };
    m_connUp = true;
}

void TZelServer_MainForm::SetProtocol(qint32 Protocol)
{
    Status_Timer->stop();
    hideAllPages();
    IpProtocol = TIpProtocol(Protocol);
    m_protocol = Protocol;
    switch (Protocol) {
    case protUdp:
        createConnection(false);
        LogClientMsg(QStringLiteral("set IP-Protocol : UDP"), nullptr, lvInfo);
        showMessagePages();
        break;
    case protTcp:
        createConnection(true);
        LogClientMsg(QStringLiteral("set IP-Protocol : TCP"), nullptr, lvInfo);
        showMessagePages();
        break;
    case protHttp:
        stopPeriodicFrames();
        LogClientMsg(QStringLiteral("set IP-Protocol : HTTP"), nullptr, lvInfo);
        placeFrame(pgHttp, true);
        break;
    case protFtp:
        stopPeriodicFrames();
        if (auto *ftp = dynamic_cast<TFtpClient_Frame *>(m_frames[pgFtp]))
            ftp->ClearList();
        LogClientMsg(QStringLiteral("set IP-Protocol : FTP"), nullptr, lvInfo);
        placeFrame(pgFtp, true);
        Msg_PageControl->setTabText(Msg_PageControl->indexOf(TabSheet_Ftp), QStringLiteral("FTP"));
        break;
    case protTFtp:
        stopPeriodicFrames();
        LogClientMsg(QStringLiteral("set IP-Protocol : TFTP"), nullptr, lvInfo);
        placeFrame(pgTftp, true);
        Msg_PageControl->setTabText(Msg_PageControl->indexOf(TabSheet_Ftp), QStringLiteral("TFTP"));
        break;
    default:
        // Codes the client does not offer show no page at all.
        break;
    }
    Status_Timer->start(1000);
}

bool TZelServer_MainForm::IsServerActive() const
{
    return m_conn && m_conn->Active.load();
}

void TZelServer_MainForm::FreeConnection()
{
    if (!m_conn)
        return;
    // Freeing reports nothing more; no callback runs once reset() returns.
    m_connUp = false;
    std::unique_ptr<TClient> c = std::move(m_conn);
    c->Close();
    c.reset();
}

// ---- connect, close, reset --------------------------------------------------------------------

void TZelServer_MainForm::ToggleConnection()
{
    LogClientMsg(QStringLiteral("Zel-Client do connect"), nullptr, lvInfo);
    if (GetTag(Connect_TB) != 0) {
        // Switched off by the user: no automatic reconnect is pending any more.
        Reconnect_Timer->stop();
        SetRecordingOn(false);
        CloseConnection(true);
        return;
    }
    SetTag(Connect_TB, 1);
    CanvasBtnSetOn(Connect_TB);
    OpenConnection();
    ReceivedTotal = 0;
    SentTotal = 0;
}

void TZelServer_MainForm::OpenConnection()
{
    switch (IpProtocol) {
    case protUdp:
    case protTcp: {
        if (!m_conn || m_conn->Active.load())
            return;
        post(ActErrorLed, 0);
        const bool tcp = m_connTcp;
        m_conn->Ip = LongIntToIp(IpAddr);
        m_conn->Port = QString::number(IpPort);
        m_conn->SetBind(Bind);
        m_conn->SetBindIp(LongIntToIp(BindAddr));
        m_conn->SetBindPort(QString::number(BindPort));
        m_conn->SetMcastIp(LongIntToIp(McastIp));
        m_conn->SetMulticast(Multicast);
        m_conn->SetStopOnError(tcp ? true : UdpDisconnect);
        m_stopOnError = tcp ? true : UdpDisconnect;
        m_conn->Open();
        SetTimeLabel(StartTime_Label, QDateTime::currentDateTime());
        break;
    }
    case protFtp:
    case protTFtp: {
        TClSvrPageFrame *f = m_frames[IpProtocol == protFtp ? pgFtp : pgTftp];
        if (f && f->IsRunning())
            return;
        if (f)
            f->SetRunning(true);
        SetTimeLabel(StartTime_Label, QDateTime::currentDateTime());
        break;
    }
    case protHttp: break;
    default: return;
    }
    startAutoFunctions();
    if (DataRateThread)
        DataRateThread->ResetEntry(0);
}

void TZelServer_MainForm::CloseConnection(bool ShowWait)
{
    m_disconnected = false;
    LogClientMsg(QStringLiteral("Zel-Client do disconnect"), nullptr, lvInfo);
    Error_Led->SetLedOn(false);
    SetTag(Connect_TB, 0);
    CanvasBtnSetOff(Connect_TB);
    if (IpProtocol == protUdp || IpProtocol == protTcp) {
        if (!m_conn) {
            // Nothing to close: a close waiting for the disconnect needs not wait.
            m_disconnected = true;
            return;
        }
        if (!m_conn->Active.load()) {
            m_conn->Close();
            FinishDisconnect();
            return;
        }
        m_pendingAction = actDisconnect;
        ServerAction_Timer->start(10000);
        if (ShowWait)
            ShowWaitForm(1, this);
    }
    CloseProtocol();
    // The HTTP, FTP and TFTP pages stop at once: their disconnect is complete here (only a TCP
    // or UDP connection reports its end through the close event).
    if (IpProtocol != protUdp && IpProtocol != protTcp)
        m_disconnected = true;
    if (DataRateThread)
        DataRateThread->ResetEntry(0);
}

void TZelServer_MainForm::CloseProtocol()
{
    switch (IpProtocol) {
    case protUdp:
    case protTcp:
        if (m_conn)
            m_conn->Close();
        break;
    case protHttp:
    case protFtp:
    case protTFtp: stopServicePage(IpProtocol); break;
    default: break;
    }
    stopPageTraffic();
    ResetStatusDisplay();
}

void TZelServer_MainForm::FinishDisconnect()
{
    ServerAction_Timer->stop();
    post(ActWaitDone);
    m_disconnected = true;
}

void TZelServer_MainForm::DisconnectAndWait()
{
    CloseConnection(true);
    QElapsedTimer t;
    t.start();
    while (!m_disconnected.load() && t.elapsed() < 5000) {
        QThread::msleep(10);
        QCoreApplication::processEvents();
    }
    FreeConnection();
}

void TZelServer_MainForm::Reset_TBClick()
{
    LogClientMsg(QStringLiteral("Zel-Client do reset"), nullptr, lvInfo);
    Error_Led->SetLedOn(false);
    if (!m_conn)
        return;
    if (m_conn->Active.load()) {
        ShowWaitForm(1, this);
        m_pendingAction = actReset;
        CloseProtocol();
        ServerAction_Timer->start(10000);
    } else {
        ResetClient();
    }
}

void TZelServer_MainForm::ResetClient()
{
    ServerAction_Timer->stop();
    if (IpProtocol == protTcp) {
        DisconnectAndWait();
        createConnection(true);
        LogClientMsg(QStringLiteral("TCP-Client Reset"), nullptr, lvInfo);
    } else {
        FreeConnection();
        createConnection(false);
        LogClientMsg(QStringLiteral("UDP-Client Reset"), nullptr, lvInfo);
    }
    post(ActWaitDone);
}

void TZelServer_MainForm::RunPendingReset()
{
    ResetClient();
}

void TZelServer_MainForm::RunPendingDisconnect()
{
    FinishDisconnect();
}

void TZelServer_MainForm::Reconnect_TimerTimer()
{
    Reconnect_Timer->stop();
    if (GetTag(Connect_TB) == 1)
        CloseConnection(true);
    QCoreApplication::processEvents();
    LogClientMsg(QStringLiteral("Reconnect-Timer: Reconnect"), nullptr, lvInfo);
    ToggleConnection();
}

// ---- status callback --------------------------------------------------------------------------

void TZelServer_MainForm::OnClientEvent(TConnection *Sender, TConnectionEvent Event, qint32 Id, qint32 RemoteIp,
                                        qint32 RemotePort)
{
    Q_UNUSED(Id);
    Q_UNUSED(RemoteIp);
    Q_UNUSED(RemotePort);
    if (!m_connUp.load() || (ClientFormClosing.load() && Event != ceDisconnected))
        return;
    try {
        PClientListEntry c = m_peer;
        if (!c)
            return;
        {
            TThreadList<PClientListEntry>::Guard g(ClientList);
            c->LastTime = QDateTime::currentDateTime();
        }
        const bool reconnectKind = Sender->IsTcp || m_stopOnError.load();
        switch (Event) {
        case ceDisconnected: {
            LogClientMsg(TConnection::GetEventText(Event), c, lvInfo);
            const qint32 a = m_pendingAction.exchange(actNone);
            if (a == actReset)
                post(ActPendingReset);
            else if (a == actDisconnect)
                post(ActPendingDisconnect);
            else
                post(ActConnectionLost);
            // Only a connection that was lost is tried again; one the user closed or reset
            // stays closed.
            if (reconnectKind && a == actNone)
                post(ClActReconnectTimer);
            break;
        }
        case ceError:
            LogClientMsg(QStringLiteral("error:") + QString::number(Sender->LastError()) + QStringLiteral(" - ") +
                             Sender->LastErrorText(),
                         c, lvInfo);
            post(ActErrorLed, 1);
            if (reconnectKind)
                post(ClActReconnectTimer);
            break;
        default: LogClientMsg(QStringLiteral("Client : ") + TConnection::GetEventText(Event), nullptr, lvInfo); break;
        }
    } catch (const std::exception &e) {
        QueueLog(QStringLiteral("client event general error: ") + QString::fromLocal8Bit(e.what()), lvError);
    }
}

// ---- receive path -----------------------------------------------------------------------------

void TZelServer_MainForm::OnClientData(TConnection *Sender, const char *Data, qint32 Size, qint32 Id, qint32 RemoteIp,
                                       qint32 RemotePort)
{
    Q_UNUSED(Sender);
    Q_UNUSED(Id);
    if (!m_connUp.load() || Size <= 0)
        return;
    try {
        if (ClSvrActivityDue(m_activityStamp))
            post(ActDataActivity);
        const QByteArray s = TConnection::TakeReceivedBlock(Data, Size); // the block, uncopied
        if (IpcSenderState.bConnected && IpcProxy)
            QMetaObject::invokeMethod(
                this, [s] { IpcSenderSend(s); }, Qt::QueuedConnection);
        if (RecordingProps.In)
            QueueRecordingBlock(s);
        const qint32 prot = m_protocol.load();
        if (prot != protUdp && prot != protTcp)
            return;
        PClientListEntry c = m_peer;
        if (!c)
            return;
        const bool autoResp = m_autoResp.Running.load();
        const QString hex = autoResp ? BufferToHex(s) : QString();
        QString line;
        // One reading of the local time serves the entry and the log line (each costs a look
        // at the time zone).
        const QDateTime now = QDateTime::currentDateTime();
        {
            TThreadList<PClientListEntry>::Guard g(ClientList);
            if (prot == protTcp) {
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
            QueueAutoRespInput(c, hex);
    } catch (const std::exception &e) {
        QueueLog(QStringLiteral("client data general error: ") + QString::fromLocal8Bit(e.what()), lvError);
    }
}

// ---- send path --------------------------------------------------------------------------------

void TZelServer_MainForm::SendToClient(const QString &text, const QString &origText, bool isText,
                                       PClientListEntry client, PDataPacket packet)
{
    QByteArray bytes;
    QString hex;
    QString forward;
    QString unprocessed;
    if (packet) {
        bytes = packet->Data.left(packet->Len > 0 ? packet->Len : packet->Data.size());
        if (bytes.isEmpty())
            return;
        hex = BufferToHex(bytes);
        forward = QString::fromLatin1(HexToStr(hex).split('\0').value(0));
    } else {
        if (text.isEmpty())
            return;
        forward = text;
        unprocessed = origText;
        if (isText) {
            QString data = text;
            if (SendCR)
                data += QLatin1Char('\n');
            bytes = data.toUtf8();
            hex = BufferToHex(bytes);
            forward = hex;
        } else {
            hex = NormalizeHexStr(text);
            bytes = HexToStr(hex);
        }
    }
    if (IpcSenderState.bConnected)
        IpcSenderSend(IpcOrigMsg ? unprocessed : forward);
    if (!IsServerActive() || bytes.isEmpty())
        return;
    if (IpProtocol == protUdp) {
        if (Error_Led->LedOn())
            post(ActErrorLed, 0);
    } else if (IpProtocol != protTcp) {
        return;
    }
    SentTotal.fetch_add(bytes.size());
    QString line;
    const QDateTime now = QDateTime::currentDateTime();
    {
        TThreadList<PClientListEntry>::Guard g(ClientList);
        if (client) {
            client->LastTime = now;
            client->TxBytes += bytes.size();
        }
        line = ClSvrTrafficLine("send", bytes, hex, client);
    }
    QueueLog(line, lvInfo, true, now);
    m_conn->SendBuffer(bytes.constData(), qint32(bytes.size()));
    if (ClSvrActivityDue(m_activityStamp))
        post(ActDataActivity);
}

void TZelServer_MainForm::SendText(const QString &Data, const QString &OrigData, bool IsText, PClientListEntry Client)
{
    SendToClient(Data, OrigData, IsText, Client, nullptr);
}

void TZelServer_MainForm::AytTimerTimer()
{
    if (IsServerActive()) {
        const QString plain = AytMsg;
        const QString data = m_frames[pgAyt] ? m_frames[pgAyt]->ProcessData(plain) : plain;
        SendText(data, plain, AytText, nullptr);
        if (ClSvrActivityDue(m_aytStamp))
            post(ActAytDataLed);
    } else {
        SetAytRunning(false);
    }
}

void TZelServer_MainForm::SeqTimerTimer()
{
    if (IpProtocol == protHttp) {
        if (m_frames[pgHttp])
            m_frames[pgHttp]->TimerTick();
        return;
    }
    if (IsServerActive()) {
        if (m_frames[pgList])
            m_frames[pgList]->TimerTick();
        return;
    }
    if (m_frames[pgList])
        m_frames[pgList]->SetRunning(false);
    else if (SeqTimer)
        SeqTimer->stop();
}

// ---- window messages --------------------------------------------------------------------------

void TZelServer_MainForm::HandleActionMessage(WPARAM Code, LPARAM Param)
{
    // While closing only the end of the disconnect is still taken (the close waits for it).
    if (m_closed) {
        if (Code == ActPendingDisconnect)
            FinishDisconnect();
        else if (Code == ActWaitDone)
            CloseWaitForm();
        return;
    }
    // The frames see every code first (their own LEDs and counts).
    if (HandleFrameAndCommonAction(Code, Param))
        return;
    switch (Code) {
    case ActDataActivity: Data_Led->SetLedOn(true); break;
    case ActPendingReset: ResetClient(); break;
    case ActPendingDisconnect: FinishDisconnect(); break;
    case ActConnectionLost: CloseConnection(true); break;
    case ClActReconnectTimer:
        if (ReconnectTime > 0 && !Reconnect_Timer->isActive()) {
            Reconnect_Timer->setInterval(ReconnectTime * 1000);
            Reconnect_Timer->start();
        }
        break;
    case ClActRecordingStop: SetRecordingOn(false); break;
    case ActAytPauseStart:
        SetAytRunning(true);
        if (AytTimer)
            AytTimer->setInterval(std::max<int>(1, int(Param)));
        break;
    case ActAytPauseEnd:
        SetAytRunning(false);
        if (AytTimer)
            AytTimer->setInterval(std::max(1, AytTime));
        break;
    case ClActWaitForm:
        if (Param == 0)
            CloseWaitForm();
        else
            ShowWaitForm(1, this);
        break;
    case ClActButtonIdle:
        for (TCanvasPanelEx *b : {Config_TB, Config1_TB, About_TB})
            if (LPARAM(b) == Param)
                CanvasBtnSetOff(b);
        break;
    case ClActHttpReceived:
        ReceivedTotal.fetch_add(Param);
        if (GetTag(Seq_Label) == 1)
            ListData_Led->SetLedOn(true);
        LogClientMsg(QStringLiteral("HTTP received: ") + QString::number(Param) + QStringLiteral(" bytes"), nullptr,
                     lvInfo);
        break;
    case ClActHttpFinished: LogClientMsg(QStringLiteral("HTTP finiched"), nullptr, lvInfo); break;
    case ClActHttpSent: SentTotal.fetch_add(Param); break;
    default: break;
    }
}
