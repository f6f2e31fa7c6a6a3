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
#include <QTabWidget>
#include <QThread>
#include <QTimer>

using namespace zelclient;

// ---- the log routine ------------------------------------------------------------------------

void TZelServer_MainForm::LogClientMsg(const QString &text, PClientListEntry client, TLogLevel level)
{
    TClSvrSession::LogClientMsg(text, client, level);
}

// Built afresh for each createConnection and each OpenConnection, so an open works with the
// settings as they stand at that moment and not with those from the last protocol switch.
// Addresses and ports are numbers in the settings and text in the result.
TClSvrEndpoint TZelServer_MainForm::endpoint() const
{
    TClSvrEndpoint ep;
    ep.Ip = LongIntToIp(Settings().IpAddr);
    ep.Port = QString::number(Settings().IpPort);
    ep.Bind = Settings().Bind;
    ep.BindIp = LongIntToIp(Settings().BindAddr);
    ep.BindPort = QString::number(Settings().BindPort);
    ep.Multicast = Settings().Multicast;
    ep.McastIp = LongIntToIp(Settings().McastIp);
    ep.StopOnError = Settings().UdpDisconnect;
    return ep;
}

void TZelServer_MainForm::wireSession()
{
    // With this as the context object, Qt runs the handlers below on the window's thread and drops
    // the connections when the window is destroyed. Each handler checks m_closed and Closing()
    // first, because a queued signal can still arrive after the close has begun.
    connect(m_cl, &TClSvrSession::ConnectionLost, this, [this] {
        if (m_closed || Closing())
            return;
        // A connection lost or refused keeps its error light: the user sees that it failed.
        const bool failed = Error_Led->LedOn();
        // The error light had to be read before this call, since CloseConnection switches
        // Error_Led off near its start.
        CloseConnection(true);
        Error_Led->SetLedOn(failed);
    });
    // The header's time is the time the connection came up, not the time it was tried.
    connect(m_cl, &TClSvrSession::Connected, this, [this] {
        if (!m_closed && !Closing())
            SetTimeLabel(StartTime_Label, QDateTime::currentDateTime());
    });
    connect(m_cl, &TClSvrSession::ReconnectWanted, this, [this] {
        if (m_closed || Closing())
            return;
        // ReconnectTime is in seconds and 0 turns the function off; 5 gives an interval of 5000
        // ms. A timer already running is left alone, so repeated signals don't push the attempt
        // further away. CloseConnection doesn't stop this timer; only the switch-off branch of
        // ToggleConnection and the timer's own handler do, so a pending reconnect survives the
        // close that follows a lost connection.
        if (Settings().ReconnectTime > 0 && !Reconnect_Timer->isActive()) {
            Reconnect_Timer->setInterval(Settings().ReconnectTime * 1000);
            Reconnect_Timer->start();
        }
    });
    // Second half of the reconnect begun in Reconnect_TimerTimer. Without the flag the signal
    // belongs to some other finished action and is ignored.
    connect(m_cl, &TClSvrSession::ActionDone, this, [this] {
        if (!m_reconnectAfterClose || m_closed || Closing())
            return;
        // Cleared before the toggle, so that a later ActionDone can't toggle the connection again.
        // CloseConnection has set the tag of Connect_TB to 0 by now, so ToggleConnection takes its
        // connect branch.
        m_reconnectAfterClose = false;
        ToggleConnection();
    });
}

// ---- protocol ---------------------------------------------------------------------------------

void TZelServer_MainForm::stopPeriodicFrames()
{
    SetAytRunning(false);
    SetAutoRespRunning(false);
    if (m_frames[pgList])
        m_frames[pgList]->SetRunning(false);
    // With a list page, SetRunning(false) above deals with the sequence. Without one nobody else
    // would stop the timer here, so it is stopped directly, as SeqTimerTimer does too.
    if (SeqTimer && !m_frames[pgList])
        SeqTimer->stop();
    if (m_frames[pgIpcClient])
        m_frames[pgIpcClient]->DisconnectReceiver();
}

void TZelServer_MainForm::createConnection(bool Tcp)
{
    m_cl->CreateConnection(Tcp, endpoint());
}

void TZelServer_MainForm::SetProtocol(qint32 Protocol)
{
    // The timer rests during the switch. Every case leaves by break and reaches the start at the
    // end, so the next tick comes a full second after the new page is in place.
    Status_Timer->stop();
    hideAllPages();
    // Written before anything is built, because the open, close, status and toggle methods all
    // choose their branch by this setting.
    Settings().IpProtocol = TIpProtocol(Protocol);
    // HTTP, FTP, TFTP and unknown codes work without the session's connection, so it is freed
    // here. UDP and TCP go through createConnection instead.
    if (Protocol != protUdp && Protocol != protTcp)
        m_cl->FreeConnection();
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
        // ClearList belongs to TFtpClient_Frame, not to the base type held in m_frames. The cast
        // gives null for an empty slot or another frame type, and the clearing is then skipped.
        if (auto *ftp = dynamic_cast<TFtpClient_Frame *>(m_frames[pgFtp]))
            ftp->ClearList();
        LogClientMsg(QStringLiteral("set IP-Protocol : FTP"), nullptr, lvInfo);
        placeFrame(pgFtp, true);
        // FTP and TFTP share the tab TabSheet_Ftp, so each of the two cases must write its own
        // caption or the other one's would stay.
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
    return m_cl->IsActive();
}

void TZelServer_MainForm::FreeConnection()
{
    m_cl->FreeConnection();
}

// ---- connect, close, reset --------------------------------------------------------------------

void TZelServer_MainForm::ToggleConnection()
{
    LogClientMsg(QStringLiteral("Zel-Client do connect"), nullptr, lvInfo);
    // The tag holds what was asked for, not whether a connection exists: it becomes 1 before
    // OpenConnection has tried anything. Any value other than 0 makes this call a disconnect.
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
    m_cl->ResetTotals();
}

void TZelServer_MainForm::OpenConnection()
{
    switch (Settings().IpProtocol) {
    case protUdp:
    case protTcp: {
        // Leaves before the common tail, so a second open on a live connection neither restarts
        // the automatic functions nor resets the data rate entry. The FTP and TFTP branch does the
        // same for a page already running.
        if (!m_cl->Client() || m_cl->IsActive())
            return;
        m_cl->Open(endpoint());
        break;
    }
    case protFtp:
    case protTFtp: {
        TClSvrPageFrame *f = m_frames[Settings().IpProtocol == protFtp ? pgFtp : pgTftp];
        if (f && f->IsRunning())
            return;
        if (f)
            f->SetRunning(true);
        // These pages don't use the session, so its Connected signal can't set the start time; it
        // is set at the start of the page instead.
        SetTimeLabel(StartTime_Label, QDateTime::currentDateTime());
        break;
    }
    // HTTP has nothing to open, but still goes on to the automatic functions below.
    case protHttp: break;
    default: return;
    }
    startAutoFunctions();
    if (DataRateThread)
        DataRateThread->ResetEntry(0);
}

// Has two endings. With an open UDP or TCP connection it only asks the session to close and
// returns; the end comes later as an event. In the other cases, an idle connection or a service
// page, CloseProtocol runs at once. ShowWait matters only in the first case.
void TZelServer_MainForm::CloseConnection(bool ShowWait)
{
    LogClientMsg(QStringLiteral("Zel-Client do disconnect"), nullptr, lvInfo);
    Error_Led->SetLedOn(false);
    // Cleared at once, not when the disconnect is complete, so the next ToggleConnection connects.
    SetTag(Connect_TB, 0);
    CanvasBtnSetOff(Connect_TB);
    if (Settings().IpProtocol == protUdp || Settings().IpProtocol == protTcp) {
        // An open connection ends by its disconnect event (guarded); nothing waits here.
        const bool waits = m_cl->IsActive();
        // waits is taken before Close, because the state may differ afterwards and the early
        // return below must go by how things stood at the start.
        if (waits && ShowWait)
            ShowWaitForm(1, this);
        m_cl->Close(true);
        if (!waits)
            return;
    }
    CloseProtocol();
    if (DataRateThread)
        DataRateThread->ResetEntry(0);
}

// The direct teardown, used by CloseConnection when nothing has to be waited for and by
// Reset_TBClick for an active connection. It leaves the tag of Connect_TB alone.
void TZelServer_MainForm::CloseProtocol()
{
    switch (Settings().IpProtocol) {
    case protUdp:
    case protTcp:
        if (m_cl->Client())
            m_cl->Client()->Close();
        break;
    case protHttp:
    case protFtp:
    case protTFtp: stopServicePage(Settings().IpProtocol); break;
    default: break;
    }
    stopPageTraffic();
    ResetStatusDisplay();
}

void TZelServer_MainForm::FinishDisconnect()
{
    m_cl->FinishDisconnect();
}

bool TZelServer_MainForm::Disconnected() const
{
    // The HTTP, FTP and TFTP pages stop at once: their disconnect is complete when asked.
    if (Settings().IpProtocol != protUdp && Settings().IpProtocol != protTcp)
        return true;
    return m_cl->Disconnected();
}

void TZelServer_MainForm::Reset_TBClick()
{
    LogClientMsg(QStringLiteral("Zel-Client do reset"), nullptr, lvInfo);
    Error_Led->SetLedOn(false);
    if (!m_cl->Client())
        return;
    // Kept in a variable because it is needed again after Reset, when the state may have changed.
    const bool active = m_cl->IsActive();
    if (active)
        ShowWaitForm(1, this);
    // An open connection is replaced on its disconnect event (or by the guard).
    m_cl->Reset();
    // Must follow Reset: closing brings the disconnect event on which the replacement waits. The
    // connect button is not switched off here, unlike in CloseConnection.
    if (active)
        CloseProtocol();
}

void TZelServer_MainForm::ResetClient()
{
    m_cl->ResetClient();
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
    // Makes the timer fire once per start; a further attempt needs a new start.
    Reconnect_Timer->stop();
    LogClientMsg(QStringLiteral("Reconnect-Timer: Reconnect"), nullptr, lvInfo);
    // A connection still open is closed first; the reconnect continues when its end has come
    // (the session's ActionDone), not from a nested event loop.
    if (GetTag(Connect_TB) == 1 && m_cl->IsActive()) {
        // Set before the close, so the ActionDone handler finds it however soon the signal comes.
        m_reconnectAfterClose = true;
        CloseConnection(true);
        return;
    }
    // Tag 1 without an active connection: CloseConnection finishes at once and sets the tag to 0.
    // Without it ToggleConnection would see 1 and disconnect instead of connecting. With tag 0 the
    // toggle connects directly.
    if (GetTag(Connect_TB) == 1)
        CloseConnection(true);
    ToggleConnection();
}

// ---- connection callbacks: the session's ----------------------------------------------------

void TZelServer_MainForm::OnClientEvent(TConnection *Sender, TConnectionEvent Event, qint32 Id, qint32 RemoteIp,
                                        qint32 RemotePort)
{
    m_cl->OnClientEvent(Sender, Event, Id, RemoteIp, RemotePort);
}

void TZelServer_MainForm::OnClientData(TConnection *Sender, const char *Data, qint32 Size, qint32 Id, qint32 RemoteIp,
                                       qint32 RemotePort)
{
    m_cl->OnClientData(Sender, Data, Size, Id, RemoteIp, RemotePort);
}

// ---- send path --------------------------------------------------------------------------------

void TZelServer_MainForm::SendToClient(const QString &text, const QString &origText, bool isText,
                                       PClientListEntry client, PDataPacket packet)
{
    TClSvrTelegram t;
    if (!ClSvrPrepareClientTelegram(text, origText, isText, packet, Settings().SendCR, &t))
        return;
    // Stands before the protocol check, so a connected IPC sender still gets the text under HTTP,
    // FTP and TFTP, where nothing goes to the session.
    if (IpcSenderState.bConnected)
        IpcSenderSend(Settings().IpcOrigMsg ? t.IpcOrig : t.IpcText);
    if (Settings().IpProtocol != protUdp && Settings().IpProtocol != protTcp)
        return;
    m_cl->Send(t, client);
}

void TZelServer_MainForm::SendText(const QString &Data, const QString &OrigData, bool IsText, PClientListEntry Client)
{
    SendToClient(Data, OrigData, IsText, Client, nullptr);
}

void TZelServer_MainForm::AytTimerTimer()
{
    if (IsServerActive()) {
        const QString plain = Settings().AytMsg;
        // Without a keep-alive page the message goes out unprocessed. The plain text is passed
        // along as the original in both cases.
        const QString data = m_frames[pgAyt] ? m_frames[pgAyt]->ProcessData(plain) : plain;
        SendText(data, plain, Settings().AytText, nullptr);
        if (ClSvrActivityDue(m_aytStamp))
            post(ActAytDataLed);
    } else {
        // The first tick that finds no active connection ends the keep-alive, so the timer doesn't
        // go on ticking for nothing.
        SetAytRunning(false);
    }
}

void TZelServer_MainForm::SeqTimerTimer()
{
    // Asked before IsServerActive, because HTTP has no session connection and would otherwise fall
    // through to the stop below.
    if (Settings().IpProtocol == protHttp) {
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
        if (Code == ActWaitDone)
            CloseWaitForm();
        return;
    }
    // The frames see every code first (their own LEDs and counts).
    if (HandleFrameAndCommonAction(Code, Param))
        return;
    // Only codes that HandleFrameAndCommonAction did not report as handled arrive here.
    switch (Code) {
    case ActDataActivity: Data_Led->SetLedOn(true); break;
    case ActPendingReset: ResetClient(); break;
    case ActPendingDisconnect: FinishDisconnect(); break;
    case ActConnectionLost: CloseConnection(true); break;
    case ClActReconnectTimer:
        if (Settings().ReconnectTime > 0 && !Reconnect_Timer->isActive()) {
            Reconnect_Timer->setInterval(Settings().ReconnectTime * 1000);
            Reconnect_Timer->start();
        }
        break;
    case ClActRecordingStop: SetRecordingOn(false); break;
    case ActAytPauseStart:
        SetAytRunning(true);
        // Param is the pause's interval in milliseconds. At least 1 is kept, because a QTimer with
        // interval 0 fires whenever the event loop is idle. ActAytPauseEnd puts the configured
        // AytTime back with the same lower limit.
        if (AytTimer)
            AytTimer->setInterval(std::max<int>(1, int(Param)));
        break;
    case ActAytPauseEnd:
        SetAytRunning(false);
        if (AytTimer)
            AytTimer->setInterval(std::max(1, Settings().AytTime));
        break;
    case ClActWaitForm:
        if (Param == 0)
            CloseWaitForm();
        else
            ShowWaitForm(1, this);
        break;
    case ClActButtonIdle:
        // Param carries the button's address as a number. It is only compared, never used as a
        // pointer, so an unknown value matches no button and does nothing.
        for (TCanvasPanelEx *b : {Config_TB, Config1_TB, About_TB})
            if (LPARAM(b) == Param)
                CanvasBtnSetOff(b);
        break;
    case ClActHttpReceived:
        // Param is the byte count of this one report and is added to the running total, as
        // ClActHttpSent does for the sent side.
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
