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

using namespace zelserver;

// ---- the log routine ------------------------------------------------------------------------

void TZelServer_MainForm::LogClientMsg(const QString &text, PClientListEntry client, TLogLevel level)
{
    TClSvrSession::LogClientMsg(text, client, level);
}

// The record is built afresh from the settings for every create and open, so a changed address or
// port takes effect at the next one. Ip and BindIp both come from IpAddr; the Bind flag travels
// separately.
TClSvrEndpoint TZelServer_MainForm::endpoint() const
{
    TClSvrEndpoint ep;
    ep.Ip = LongIntToIp(Settings().IpAddr);
    ep.Port = QString::number(Settings().IpPort);
    ep.Bind = Settings().Bind;
    ep.BindIp = LongIntToIp(Settings().IpAddr);
    ep.Multicast = Settings().Multicast;
    ep.McastIp = LongIntToIp(Settings().McastIp);
    return ep;
}

// Each connection names the window as its context object. The handlers therefore run on the
// window's thread, even for a signal raised on a connection thread, and the connections end with
// the window.
void TZelServer_MainForm::wireSession()
{
    connect(m_srv, &TClSvrSession::ClientsChanged, this, [this] { refreshClients(); });
    connect(m_srv, &TClSvrSession::ClientAdded, this, [this](qint32 Index) { addClientNode(Index); });
    connect(m_srv, &TClSvrSession::PeerJoined, this, [this] { startAutoFunctions(); });
    // A loss reported during or after the close is ignored, because the close stops the server by
    // its own steps.
    connect(m_srv, &TClSvrSession::ConnectionLost, this, [this] {
        if (!Closing() && !m_closed)
            DoDisconnect();
    });
    // Starting a running QTimer begins its interval again. The check keeps repeated requests from
    // pushing the reconnect further away, so it comes 5 s after the first of them.
    connect(m_srv, &TClSvrSession::ReconnectWanted, this, [this] {
        if (!TpcReconnect_Timer->isActive() && !m_closed && !Closing())
            TpcReconnect_Timer->start(5000);
    });
}

void TZelServer_MainForm::refreshClients()
{
    if (m_clientsWindow && m_clientsWindow->Window()->isVisible())
        m_clientsWindow->RefreshClients();
}

void TZelServer_MainForm::addClientNode(qint32 Index)
{
    if (!m_clientsWindow)
        return;
    // The lock is held until the node has been added, because the record is read straight from the
    // list. Index was taken when the signal was raised and the list may have changed since, hence
    // the range check.
    TThreadList<PClientListEntry>::Guard g(ClientList);
    if (Index >= 0 && Index < g->size())
        m_clientsWindow->AddClientNode(g->at(Index), Index);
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

// Switches the window to another protocol without starting anything: for TCP and UDP it only
// creates the server object, which StartServer opens later. The old server is freed before the new
// value is written to the settings, and the record button comes back only for TCP and UDP.
void TZelServer_MainForm::SetProtocol(TIpProtocol Protocol)
{
    // The display is derived from protocol and server together, so no status pass should fall
    // between the two changes. The timer starts again at the end with a one-second interval.
    Status_Timer->stop();
    Rec_TB->setEnabled(false);
    if (m_srv->Server())
        FreeServer();
    else if (m_frames[pgFtp])
        m_frames[pgFtp]->SetRunning(false);
    hideAllPages();
    Settings().IpProtocol = Protocol;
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
        // FTP and TFTP share this sheet, so its caption has to be set on every switch to tell
        // which of the two is shown.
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
    // A protocol without a case of its own, such as protIpc, keeps all pages hidden and gets no
    // server object.
    default: break;
    }
    Status_Timer->start(1000);
}

// These two values are not part of the endpoint. They are copied before each create, open, reset
// and restart, so the session works with the current settings instead of those from the last
// start.
void TZelServer_MainForm::applyServerSettings()
{
    m_srv->MaxClients = Settings().MaxClients;
    m_srv->ReconnectOnError = Settings().TcpReconnectOnError;
}

void TZelServer_MainForm::CreateTcpServer()
{
    applyServerSettings();
    m_srv->CreateTcpServer(endpoint());
}

void TZelServer_MainForm::CreateUdpServer()
{
    applyServerSettings();
    m_srv->CreateUdpServer(endpoint());
}

void TZelServer_MainForm::FreeServer()
{
    m_srv->FreeServer();
}

bool TZelServer_MainForm::IsServerActive() const
{
    return m_srv->IsActive();
}

// ---- connect and disconnect -------------------------------------------------------------------

void TZelServer_MainForm::DoConnect()
{
    LogClientMsg(QStringLiteral("Zel-Server do connect"), nullptr, lvInfo);
    // With the button already on, the call only puts it back to off; it neither starts nor stops a
    // server.
    if (GetTag(Connect_TB) == 1) {
        SetTag(Connect_TB, 0);
        CanvasBtnSetOff(Connect_TB);
        return;
    }
    // The button goes on before the start because StartServer takes it back when a service page or
    // the serial line fails to start. Set afterwards, it would show a failed start as a running
    // one.
    SetTag(Connect_TB, 1);
    CanvasBtnSetOn(Connect_TB);
    StartServer();
    m_srv->ResetTotals();
}

void TZelServer_MainForm::StartServer()
{
    // The steps shared by the network server and the service pages once they have been started.
    // The serial case does its own, since its start time is marked active only if the port opened.
    auto common = [this] {
        SetTimeLabel(StartTime_Label, QDateTime::currentDateTime());
        SetLabelActive(true, StartTime_Label);
        startAutoFunctions();
        if (DataRateThread)
            DataRateThread->ResetEntry(0);
    };
    switch (Settings().IpProtocol) {
    case protTcp:
    case protUdp:
        if (m_srv->Server() && !m_srv->IsActive()) {
            applyServerSettings();
            m_srv->Open(endpoint());
            common();
            // Recording set to start with the server.
            if (RecordingProps.Active && RecordingProps.Auto && !RecordingRunOpen())
                SetRecordingOn(true);
        }
        break;
    case protHttp:
    case protFtp:
    case protTFtp: {
        const TClSvrPage p = Settings().IpProtocol == protHttp  ? pgHttp
                             : Settings().IpProtocol == protFtp ? pgFtp
                                                                : pgTftp;
        if (m_frames[p] && !m_frames[p]->IsRunning()) {
            m_frames[p]->SetRunning(true);
            if (m_frames[p]->IsRunning()) {
                common();
            } else {
                // A start that cannot serve (port taken, unusable certificate) is a failed
                // start: the page set the error LED, the button goes back to off.
                SetTag(Connect_TB, 0);
                CanvasBtnSetOff(Connect_TB);
            }
        }
        break;
    }
    case protSerial:
        SetTimeLabel(StartTime_Label, QDateTime::currentDateTime());
        if (!openSerial()) {
            LogClientMsg(QStringLiteral("Serial-IF open failed"), nullptr, lvInfo);
            // StopServer takes back what the connect has already shown: the button goes off, the
            // start time set above is reset and the client records become inactive.
            StopServer();
        } else {
            SetLabelActive(true, StartTime_Label);
        }
        startAutoFunctions();
        break;
    // This protocol has no server to open, so connecting means only starting the automatic
    // functions.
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
    // An inactive TCP or UDP server has no end to wait for. Leaving here avoids a wait window that
    // no disconnect event would close.
    if ((Settings().IpProtocol == protTcp || Settings().IpProtocol == protUdp) && !IsServerActive())
        return;
    StopServerDelayed();
    if (DataRateThread)
        DataRateThread->ResetEntry(0);
}

bool TZelServer_MainForm::StopServerDelayed()
{
    // The end comes with the server's disconnect event (or its guard): no wait here.
    bool waits = false;
    // Only an active TCP or UDP server ends by an event. StopDelayed is called while it is still
    // active, before StopServer closes it; the wait window then stays until EndServerAction.
    // Service pages and the serial line stop directly and return false.
    if ((Settings().IpProtocol == protTcp || Settings().IpProtocol == protUdp) && m_srv->IsActive()) {
        ShowWaitForm(1, this);
        waits = m_srv->StopDelayed();
    }
    SetTag(Connect_TB, 0);
    CanvasBtnSetOff(Connect_TB);
    StopServer();
    return waits;
}

void TZelServer_MainForm::StopServer()
{
    switch (Settings().IpProtocol) {
    case protTcp:
    case protUdp:
        // With no server object there is nothing to close, but a wait window may already be up, so
        // it is removed before leaving.
        if (!m_srv->Server()) {
            CloseWaitForm();
            return;
        }
        m_srv->Close();
        break;
    case protHttp:
    case protFtp:
    case protTFtp: stopServicePage(Settings().IpProtocol); break;
    case protSerial: closeSerial(); break;
    default: break;
    }
    ResetStatusDisplay();
    SetTag(Connect_TB, 0);
    CanvasBtnSetOff(Connect_TB);
    // The service pages and the serial line bring no disconnect events from the session, so their
    // records are marked inactive here. For TCP and UDP the records are left to the session.
    if (Settings().IpProtocol != protTcp && Settings().IpProtocol != protUdp) {
        TThreadList<PClientListEntry>::Guard g(ClientList);
        for (PClientListEntry c : *g)
            c->bActive = false;
        refreshClients();
    }
    // ToggleAyt flips the state, so it may be called only while the indicator is on; otherwise
    // stopping the server would start the periodic message.
    if (GetTag(Ayt_Label) == 1)
        ToggleAyt();
    stopPageTraffic();
}

void TZelServer_MainForm::Reset_TBClick()
{
    LogClientMsg(QStringLiteral("Zel-Server do reset"), nullptr, lvInfo);
    // On the serial line a reset is a plain stop: the port is closed and stays closed until the
    // next connect.
    if (Settings().IpProtocol == protSerial) {
        LogClientMsg(QStringLiteral("Serial COM-Port reset"), nullptr, lvInfo);
        StopServer();
        return;
    }
    if (!m_srv->Server())
        return;
    applyServerSettings();
    // The order matters: Reset is called while the server is still active, and only then does
    // StopServer close it, so the disconnect event finds the reset already requested.
    // RestartServer later finishes the job. An inactive server brings no such event and needs no
    // wait window.
    if (m_srv->IsActive()) {
        ShowWaitForm(1, this);
        // The server is replaced on its disconnect event (or by the guard).
        m_srv->Reset();
        StopServer();
    } else {
        m_srv->Reset();
    }
}

void TZelServer_MainForm::RestartServer()
{
    applyServerSettings();
    m_srv->RestartServer();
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
    // The guard timer stops first, so that it cannot end the same action a second time after the
    // event has arrived.
    ServerAction_Timer->stop();
    CloseWaitForm();
    // A close that had to wait for the server resumes here; without this call the window would
    // stay half closed.
    if (Closing())
        continueClose();
}

void TZelServer_MainForm::Connect_TBClick()
{
    if (GetTag(Connect_TB) == 1) {
        // The test timer stops before the disconnect, or its next tick would connect again against
        // the user's wish. The recording ends while the server is still up.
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
    // Each start of the timer gives one pass. After a request the pass comes at 5 s and its check
    // at 6 s; if the server is still down, the next pass follows at 16 s.
    TpcReconnect_Timer->stop();
    m_srv->ReconnectTaken();
    LogClientMsg(QStringLiteral("Zel-Server: TCP reconnect"), nullptr, lvInfo);
    ShowWaitForm(1, this);
    DoConnect();
    // A second later (a timer, not a nested event loop): still not up, the next try in 10 s.
    QTimer::singleShot(1000, this, [this] {
        // The window may have begun to close during that second, and a reconnect must not be armed
        // then. If the window is destroyed earlier, Qt drops the call because the window is its
        // context object.
        if (m_closed || Closing())
            return;
        if (!IsServerActive()) {
            m_srv->ReconnectArmed();
            TpcReconnect_Timer->start(10000);
        }
        CloseWaitForm();
    });
}

// ---- client records and connection callbacks: the session's -------------------------------

PClientListEntry TZelServer_MainForm::FindClientById(qint32 Id)
{
    return m_srv->FindClientById(Id);
}

PClientListEntry TZelServer_MainForm::FindClientByAddr(qint32 Ip, qint32 Port, bool Create, qint32 Id)
{
    return m_srv->FindClientByAddr(Ip, Port, Create, Id);
}

PClientListEntry TZelServer_MainForm::GetTcpClient(TConnection *Sender, qint32 Id, bool Notify)
{
    return m_srv->GetTcpClient(Sender, Id, Notify);
}

PClientListEntry TZelServer_MainForm::GetUdpClient(TConnection *Sender, qint32 Ip, qint32 Port, bool Notify)
{
    return m_srv->GetUdpClient(Sender, Ip, Port, Notify);
}

qint32 TZelServer_MainForm::CountActiveClients()
{
    return m_srv->CountActiveClients();
}

void TZelServer_MainForm::OnServerEvent(TConnection *Sender, TConnectionEvent Event, qint32 Id, qint32 RemoteIp,
                                        qint32 RemotePort)
{
    m_srv->OnServerEvent(Sender, Event, Id, RemoteIp, RemotePort);
}

void TZelServer_MainForm::OnServerData(TConnection *Sender, const char *Data, qint32 Size, qint32 Id, qint32 RemoteIp,
                                       qint32 RemotePort)
{
    m_srv->OnServerData(Sender, Data, Size, Id, RemoteIp, RemotePort);
}

bool TZelServer_MainForm::openSerial()
{
    // A port that is already open counts as success and keeps its line settings; new ones need a
    // close first.
    if (Serial->isOpen())
        return true;
    ApplySerialSettings(SerialSettings, Serial);
    const bool ok = Serial->open(QIODevice::ReadWrite);
    if (ok) {
        ApplySerialSettings(SerialSettings, Serial); // the line settings of the open device
        OnSerialStatus(ssrConnected, SerialSettings.Device);
    } else {
        LogClientMsg(QStringLiteral("open serial port failed: ") + Serial->errorString(), nullptr, lvError);
    }
    return ok;
}

void TZelServer_MainForm::closeSerial()
{
    // Repeated calls do no harm: OpenSettings closes the line and then calls StopServer, which may
    // do so again. The second call finds the port closed and logs nothing.
    if (!Serial || !Serial->isOpen())
        return;
    Serial->close();
    OnSerialStatus(ssrClosed, SerialSettings.Device);
}

// Gathers what the port has waiting into one block, so that the IPC copy, the recording, the log
// and the automatic response all see the same bytes.
void TZelServer_MainForm::OnSerialRxData()
{
    QByteArray buf;
    const qint64 start = ClSvrMonoMs();
    while (Serial->bytesAvailable() > 0) {
        const QByteArray part = Serial->readAll();
        if (part.isEmpty() || part.size() > 65534)
            break;
        buf.append(part);
        // The time is checked after the append, so the first part is kept even with a limit of 0.
        // With a limit of 50 ms, a part finished at 50 ms lets the loop go on and one at 51 ms is
        // the last.
        if (ClSvrMonoMs() - start > Settings().RcvTimeOut)
            break;
    }
    if (buf.isEmpty())
        return;
    if (IpcSenderState.bConnected && Settings().IpcProxy)
        IpcSenderSend(buf);
    QueueRecordingBlock(buf);
    const QString hex = BufferToHex(buf);
    ReceivedTotal.fetch_add(buf.size());
    QueueTrafficLog(QStringLiteral("rcvd: [") + QString::number(buf.size()) + QLatin1Char(']'), buf, LogProps.EntryHex,
                    LogProps.EntryStr, lvInfo);
    refreshClients();
    Data_Led->SetLedOn(true);
    // The serial line has no client record, hence the null client. The automatic response gets the
    // hex form, while the log and the recording get the raw bytes.
    QueueAutoRespInput(nullptr, hex);
}

void TZelServer_MainForm::OnSerialStatus(TSerialStatusReason Reason, const QString &Value)
{
    if (CloseBegun())
        return;
    switch (Reason) {
    case ssrClosed:
        LogClientMsg(QStringLiteral("Serial-Port ") + Value + QStringLiteral(" closed"), nullptr, lvInfo);
        break;
    case ssrConnected:
        LogClientMsg(QStringLiteral("Serial-Port ") + Value + QStringLiteral(" connected"), nullptr, lvInfo);
        break;
    case ssrWait: LogClientMsg(QStringLiteral("Serial-Wait : ") + Value, nullptr, lvInfo); break;
    }
}

void TZelServer_MainForm::SetRecordingOn(bool On)
{
    if (On) {
        // Recording starts only with an active TCP or UDP server; otherwise the request is dropped
        // silently. Stopping depends only on an open run, so it works after the server has gone
        // and may be called at any time.
        if (IsServerActive()) {
            LogClientMsg(QStringLiteral("Zel-Server start record"), nullptr, lvInfo);
            StartRecording(Settings().RecordDir);
        }
    } else if (RecordingRunOpen()) {
        LogClientMsg(QStringLiteral("Zel-Server stop record"), nullptr, lvInfo);
        StopRecording();
    }
}
