// The server main window's status display, timers, indicator toggles, IPC sender switch and
// settings action, and its send paths with the handlers of the window's messages. All on the
// GUI thread.
#include "server/mainform.h"

#include "controls/BevelLabel.h"
#include "controls/LedLabel.h"
#include "controls/ctrltypes.h"
#include "core/GenRout.h"
#include "core/datadefs.h"
#include "core/progprofile.h"
#include "core/regsettings.h"
#include "core/thrdDatarate.h"
#include "core/thrdrecording.h"
#include "core/ui/frm_log.h"
#include "core/ui/frm_shared.h"
#include "core/ui/frm_wait.h"
#include "engine/ipcsender.h"
#include "engine/clserv_actions.h"
#include "engine/clserv_traffic.h"
#include "engine/thrdAutoResp.h"
#include "engine/ui/clserv_layout.h"
#include "engine/ui/clserv_mainrout.h"
#include "server/cl_httpserver.h"
#include "server/fr_ftpserver.h"
#include "server/fr_httpserver.h"
#include "server/fr_trivftpserver.h"
#include "server/srvsettings.h"

#include <QCoreApplication>
#include <QSerialPort>
#include <QTabWidget>
#include <QTimer>

using namespace zelserver;

// ---- status display ---------------------------------------------------------------------------

void TZelServer_MainForm::ResetStatusDisplay()
{
    Connect_Led->SetLedOn(false);
    Data_Led->SetLedOn(false);
    Bind_Led->SetLedOn(false);
    // Unlike the other LEDs this one is set by a posted message, so it changes only after the
    // current handler has returned.
    post(ActErrorLed, 0);
    Conn_Label->SetCaption(QStringLiteral("0"));
    BindAddr_Label->SetFontColor(0x808080);
    SetTimeLabel(StartTime_Label, QDateTime());
    SetLabelActive(false, StartTime_Label);
}

void TZelServer_MainForm::ShowServerName()
{
    // An unnamed server is told apart by its instance number: instance 2 with an empty name shows
    // Zel_Server_2.
    Name_Label->SetCaption(Settings().Name.isEmpty() ? QStringLiteral("Zel_Server_") + QString::number(GetInstanceNo())
                                                     : Settings().Name);
}

// While running, the local address is left alone, because only the caller knows whether there is
// one; when stopped, it is cleared here for all callers.
void TZelServer_MainForm::showServiceRunning(bool Running)
{
    if (Running) {
        Connect_Led->SetLedOn(true);
        Conn_Label->SetCaption(QString::number(CountActiveClients()));
    } else {
        Conn_Label->SetCaption(QStringLiteral("0"));
        Connect_Led->SetLedOn(false);
        LocalIpAddr_Label->SetCaption(QString());
    }
}

QString TZelServer_MainForm::serviceAddress(TClSvrPage Page) const
{
    // The address the running web, FTP or TFTP server listens on.
    if (auto *f = dynamic_cast<THttpServer_Frame *>(m_frames[Page]))
        return f->Server() ? LongIntToIp(f->Server()->Ip()) : QString();
    if (auto *f = dynamic_cast<TFtpServer_Frame *>(m_frames[Page]))
        return f->IdFTPServer1 ? f->IdFTPServer1->BindIp : QString();
    if (auto *f = dynamic_cast<TTftp_Frame *>(m_frames[Page]))
        return f->IdTrivialFTPServer1 ? f->IdTrivialFTPServer1->BindIp : QString();
    return QString();
}

// Works out the whole header anew on each pass: first the connection state, then the captions of
// the protocol, last the active marks that depend on both.
void TZelServer_MainForm::UpdateStatus()
{
    const qint64 now = ClSvrMonoMs();
    // The first pass has no predecessor and is skipped, or the whole clock value would count as a
    // gap. Passes at 5000, 6000 and 7400 ms give gaps of 1000 and 1400, so the maximum becomes
    // 1400.
    if (m_lastStatusTick > 0)
        StatusGapMax = std::max(StatusGapMax, now - m_lastStatusTick);
    m_lastStatusTick = now;

    QString local;
    switch (Settings().IpProtocol) {
    case protTcp:
    case protUdp:
        if (TServer *server = m_srv->Server()) {
            // While the error LED is on, neither branch touches the connection LED, so it keeps
            // its last state. The local address stays empty in that case and is cleared below.
            if (server->Active.load() && !Error_Led->LedOn()) {
                Connect_Led->SetLedOn(true);
                // A multicast UDP server shows the address of its group instead of its own.
                local = Settings().IpProtocol == protUdp && Settings().Multicast ? LongIntToIp(Settings().McastIp)
                                                                                 : server->GetLocalIp();
            } else if (!Error_Led->LedOn()) {
                Connect_Led->SetLedOn(false);
            }
            LocalIpAddr_Label->SetCaption(local);
            Conn_Label->SetCaption(QString::number(CountActiveClients()));
        } else {
            Conn_Label->SetCaption(QStringLiteral("0"));
            Connect_Led->SetLedOn(false);
        }
        break;
    case protSerial: showServiceRunning(Serial->isOpen()); break;
    case protHttp:
    case protFtp:
    case protTFtp: {
        const TClSvrPage p = Settings().IpProtocol == protHttp  ? pgHttp
                             : Settings().IpProtocol == protFtp ? pgFtp
                                                                : pgTftp;
        const bool running = m_frames[p] && m_frames[p]->IsRunning();
        showServiceRunning(running);
        // Must follow showServiceRunning, and only for a running page: a stopped one has just had
        // its address cleared there.
        if (running)
            LocalIpAddr_Label->SetCaption(serviceAddress(p));
        break;
    }
    default: break;
    }
    // Set for every protocol first; the serial case below takes both back, since a COM port has no
    // bind address. Moved behind the switch, these lines would undo that.
    Bind_Led->SetLedOn(Settings().Bind);
    BindAddr_Label->SetCaption(LongIntToIp(Settings().IpAddr));
    const QString bytes = QStringLiteral("Data [bytes]");
    switch (Settings().IpProtocol) {
    case protUdp:
        Prot_Label->SetCaption(QStringLiteral("UDP"));
        IpPort_Label->SetCaption(QString::number(Settings().IpPort));
        Data_Label->SetCaption(bytes);
        break;
    case protTcp:
        Prot_Label->SetCaption(QStringLiteral("TCP"));
        IpPort_Label->SetCaption(QString::number(Settings().IpPort));
        Data_Label->SetCaption(bytes);
        break;
    case protHttp:
        Prot_Label->SetCaption(QStringLiteral("HTTP"));
        IpPort_Label->SetCaption(QString::number(Settings().Https ? Settings().HttpsPort : Settings().HttpPort));
        Data_Label->SetCaption(bytes);
        break;
    case protFtp:
        Prot_Label->SetCaption(QStringLiteral("FTP"));
        IpPort_Label->SetCaption(QString::number(Settings().FtpPort));
        Data_Label->SetCaption(QStringLiteral("Files"));
        break;
    case protSerial: {
        Prot_Label->SetCaption(QStringLiteral("COM"));
        QString dev = SerialSettings.Device;
        // Only the prefix of five characters is cut, so /dev/ttyUSB0 is shown as ttyUSB0; a name
        // without it is shown unchanged.
        if (dev.startsWith(QLatin1String("/dev/")))
            dev = dev.mid(5);
        IpPort_Label->SetCaption(dev);
        Data_Label->SetCaption(bytes);
        Bind_Led->SetLedOn(false);
        BindAddr_Label->SetCaption(QString());
        break;
    }
    case protTFtp:
        Prot_Label->SetCaption(QStringLiteral("TFTP"));
        IpPort_Label->SetCaption(QString::number(Settings().TFtpPort));
        Data_Label->SetCaption(QStringLiteral("Files"));
        break;
    default: break;
    }
    showSendIndicators();
    // The active marks are read back from the captions and LEDs set above, so they have to come
    // after them. On the serial line the client count is not marked, even with the port open.
    SetLabelActive(!LocalIpAddr_Label->Caption().isEmpty(), LocalIpAddr_Label);
    SetLabelActive(Connect_Led->LedOn() && Settings().IpProtocol != protSerial, Conn_Label);
    SetLabelActive(Bind_Led->LedOn(), BindAddr_Label);
    UpdateDataCounters();
}

void TZelServer_MainForm::UpdateDataCounters()
{
    // FTP and TFTP keep their "Files" caption.
    showDataCounters(Settings().IpProtocol != protFtp && Settings().IpProtocol != protTFtp);
}

// ---- test cycle and indicator toggles ---------------------------------------------------------

void TZelServer_MainForm::SetTestTimer(bool On)
{
    // The timer is stopped in any case, so a new interval replaces the old one and switching on
    // without ConnAct leaves it off.
    TestConn_Timer->stop();
    if (On && Settings().ConnAct) {
        // At least one second is used, because a QTimer with interval 0 fires on every pass of the
        // event loop. A ConnTime of 0 gives 1000 ms, one of 5 gives 5000 ms.
        TestConn_Timer->setInterval(std::max(1, Settings().ConnTime) * 1000);
        TestConn_Timer->start();
    }
}

void TZelServer_MainForm::TestConn_TimerTimer()
{
    // Each tick reverses the connection, so with a ConnTime of 10 it is up and down for about ten
    // seconds in turn. The click handler is not used here, because it would stop this very timer
    // on the way down.
    if (GetTag(Connect_TB) == 1)
        DoDisconnect();
    else
        DoConnect();
}

void TZelServer_MainForm::ToggleAyt()
{
    if (Settings().IpProtocol == protFtp || Settings().IpProtocol == protHttp || Settings().IpProtocol == protTFtp)
        return;
    const bool run = GetTag(Ayt_Label) != 1;
    SetAytRunning(run);
    // The label follows the timer, not the request: if the start did not take, it stays off and
    // the next toggle tries to start again.
    SetBevelLabelGreen(Ayt_Label, run && AytTimer && AytTimer->isActive());
}

void TZelServer_MainForm::ToggleSeq()
{
    if (Settings().IpProtocol == protFtp || Settings().IpProtocol == protHttp || Settings().IpProtocol == protTFtp)
        return;
    const bool run = GetTag(Seq_Label) != 1;
    // The sequence is switched through its page, which may be absent; in that case the label goes
    // green only if the timer happens to run already.
    if (m_frames[pgList])
        m_frames[pgList]->SetRunning(run);
    SetBevelLabelGreen(Seq_Label, run && SeqTimer && SeqTimer->isActive());
}

void TZelServer_MainForm::ToggleAuto()
{
    if (Settings().IpProtocol == protFtp || Settings().IpProtocol == protHttp || Settings().IpProtocol == protTFtp)
        return;
    const bool run = GetTag(Auto_Label) != 1;
    SetAutoRespRunning(run);
    SetBevelLabelGreen(Auto_Label, m_autoResp.Running.load());
}

// Everything is stopped before the dialog opens, because the dialog works on the live settings.
// StopServer chooses what to stop by the protocol stored there, so after a change it would look at
// the new protocol and leave the old server running.
void TZelServer_MainForm::OpenSettings()
{
    // Closed directly as well, since StopServer closes the port only while the serial protocol is
    // set.
    closeSerial();
    SetRecordingOn(false);
    SetTestTimer(false);
    LogClientMsg(QStringLiteral("Zel-Server do settings"), nullptr, lvInfo);
    StopServer();
    SetIpcSender(false);
    // SetProtocol hides the pages and may select another one, so the current index is kept for
    // restorePage below.
    const int page = Msg_PageControl->currentIndex();
    if (m_frames[pgIpcClient])
        m_frames[pgIpcClient]->DisconnectReceiver();
    const bool ok = SettingsDialog ? SettingsDialog(this, Settings()) : false;
    if (ok) {
        // Called even if the protocol is unchanged: it frees the server object and creates it
        // again from the confirmed address, port and limits.
        SetProtocol(Settings().IpProtocol);
        SetupLogForm();
        SaveSettings();
        WriteClSvrSettings();
        saveAutoUpdate();
        if (Settings().IpcClientConnect && m_frames[pgIpcClient])
            m_frames[pgIpcClient]->ConnectReceiver();
    } else {
        SetupLogForm();
    }
    ShowServerName();
    showFrameAutoLabels();
    updateFrameLabels();
    // Runs after a cancel too. The server stays stopped until someone connects; with ConnAct set,
    // the first tick of the test timer does that.
    SetTestTimer(true);
    restorePage(page);
    CheckFrameProcessor(m_frames[pgSingleMsg], 0);
    CheckFrameProcessor(m_frames[pgAyt], 1);
    CheckFrameProcessor(m_frames[pgIpcClient], 2);
    CheckFrameProcessor(m_frames[pgHttp], 3);
    showOptionalHeaderButtons();
    SetBevelLabelGreen(MCast_Label, Settings().Multicast);
}

// ---- send paths -------------------------------------------------------------------------------

void TZelServer_MainForm::SendToClient(const QString &text, const QString &origText, bool isText,
                                       PClientListEntry client, PDataPacket packet)
{
    // No client means all of them. The call is handed on before the telegram is prepared, so the
    // IPC copy goes out once, from SendToAll.
    if (!client) {
        SendToAll(text, origText, isText, packet);
        return;
    }
    TClSvrTelegram t;
    if (!ClSvrPrepareTelegram(text, origText, isText, packet, Settings().SendCR, &t))
        return;
    // The IPC receiver gets its copy before the network send, so it sees the telegram even if that
    // send comes to nothing.
    if (IpcSenderState.bConnected)
        IpcSenderSend(Settings().IpcOrigMsg ? t.IpcOrig : t.IpcText);
    m_srv->SendToClientEntry(t, client);
}

void TZelServer_MainForm::SendToAll(const QString &text, const QString &origText, bool isText, PDataPacket packet)
{
    TClSvrTelegram t;
    if (!ClSvrPrepareTelegram(text, origText, isText, packet, Settings().SendCR, &t))
        return;
    if (IpcSenderState.bConnected)
        IpcSenderSend(Settings().IpcOrigMsg ? t.IpcOrig : t.IpcText);
    if (Settings().IpProtocol == protSerial) {
        sendSerial(t);
        return;
    }
    // Without a server, or with no peer there, the session logs why nothing went out.
    if (IsServerActive() && CountActiveClients() == 0) {
        bool aborted = false;
        // An active server without clients ends a periodic sender, unless its force setting is on.
        // The sequence is looked at first and the other timer only if that did not apply, so one
        // call stops at most one. With neither timer running, a send by hand goes on to the
        // session.
        if (SeqTimer && SeqTimer->isActive() && !Settings().ForceSend_Seq) {
            if (m_frames[pgList])
                m_frames[pgList]->SetRunning(false);
            // Stopped here as well, so the timer ends even when there is no list page to do it.
            SeqTimer->stop();
            aborted = true;
        } else if (AytTimer && AytTimer->isActive() && !Settings().ForceSend_Ayt) {
            SetAytRunning(false);
            aborted = true;
        }
        if (aborted) {
            LogClientMsg(QStringLiteral("send aborted - no Client connected"), nullptr, lvInfo);
            return;
        }
    }
    m_srv->SendToAllClients(t);
}

void TZelServer_MainForm::sendSerial(const TClSvrTelegram &t)
{
    // This path works without client records; while any record is active, the telegram is dropped
    // without a log line.
    if (CountActiveClients() != 0)
        return;
    if (!Serial->isOpen()) {
        LogClientMsg(QStringLiteral("COM port not active"), nullptr, lvInfo);
        return;
    }
    // Queued before the write, so the log shows the attempt even if the port then takes nothing.
    QueueLog(ClSvrTrafficLine("send", t.Bytes, t.Hex, nullptr), lvInfo);
    const qint64 n = Serial->write(t.Bytes);
    if (n <= 0) {
        LogClientMsg(QStringLiteral("sending error : no data sent"), nullptr, lvInfo);
        return;
    }
    SentTotal.fetch_add(t.Bytes.size());
    // The byte count above grows with every telegram, while the LED and the client list are
    // touched only when the stamp says an update is due. This keeps fast sending from flooding the
    // GUI.
    if (ClSvrActivityDue(m_activityStamp)) {
        Data_Led->SetLedOn(true);
        refreshClients();
    }
    Error_Led->SetLedOn(false);
}

void TZelServer_MainForm::AytTimerTimer()
{
    // The serial line needs no server object. TCP and UDP need one, and it must be active or the
    // force setting on; if not, the timer switches itself off here instead of ticking on.
    if (Settings().IpProtocol == protSerial || (m_srv->Server() && (m_srv->IsActive() || Settings().ForceSend_Ayt))) {
        const QString plain = Settings().AytMsg;
        const QString data = m_frames[pgAyt] ? m_frames[pgAyt]->ProcessData(plain) : plain;
        // The null client sends to everyone, and SendToAll may stop this timer when nobody is
        // connected. The unprocessed text goes along as the original for the IPC copy.
        SendToClient(data, plain, Settings().AytText, nullptr, nullptr);
        if (ClSvrActivityDue(m_aytStamp))
            post(ActAytDataLed);
    } else {
        SetAytRunning(false);
    }
}

void TZelServer_MainForm::SeqTimerTimer()
{
    // There is no force setting here: an inactive server ends the sequence at its next tick. It is
    // stopped through the page where there is one, so that the page knows about it.
    if (Settings().IpProtocol != protSerial && !IsServerActive()) {
        if (m_frames[pgList])
            m_frames[pgList]->SetRunning(false);
        else if (SeqTimer)
            SeqTimer->stop();
        return;
    }
    if (m_frames[pgList])
        m_frames[pgList]->TimerTick();
}

// ---- window messages --------------------------------------------------------------------------

void TZelServer_MainForm::HandleActionMessage(WPARAM Code, LPARAM Param)
{
    // Messages posted before the end of the close can still arrive after it and are dropped.
    if (m_closed)
        return;
    // The frames see every code first; what they handle is theirs (their own LEDs and lists).
    if (HandleFrameAndCommonAction(Code, Param))
        return;
    switch (Code) {
    case ActDataActivity:
    case SrvActReceivedBytes:
    case SrvActSentBytes:
        if (!Data_Led->LedOn())
            Data_Led->SetLedOn(true);
        // For these two codes Param is the number of bytes to add: a message with 512 raises the
        // total by 512. Plain activity lights the LED and counts nothing.
        if (Code == SrvActReceivedBytes)
            ReceivedTotal.fetch_add(Param);
        else if (Code == SrvActSentBytes)
            SentTotal.fetch_add(Param);
        break;
    case ActPendingReset: RestartServer(); break;
    case ActPendingDisconnect: EndServerAction(); break;
    case ActConnectionLost: DoDisconnect(); break;
    case SrvActClientsChanged: refreshClients(); break;
    case SrvActClientAdded: addClientNode(qint32(Param)); break;
    case SrvActStartAuto: startAutoFunctions(); break;
    case SrvActRecordingStop: SetRecordingOn(false); break;
    case ActAytPauseStart:
        if (m_frames[pgAyt]) {
            // The timer is started first and given its interval afterwards, so the value in Param
            // is the one that holds. The end of the pause puts the interval from the settings
            // back.
            SetAytRunning(true);
            if (AytTimer)
                AytTimer->setInterval(int(Param));
        }
        break;
    case ActAytPauseEnd:
        if (m_frames[pgAyt]) {
            m_frames[pgAyt]->SetRunning(false);
            if (AytTimer)
                AytTimer->setInterval(Settings().AytTime);
        }
        break;
    case SrvActButtonIdle:
        // Param carries the address of a button. It is only compared with the four known ones and
        // never followed, so a value that matches none has no effect.
        for (TCanvasPanelEx *b : {Config_TB, Config1_TB, About_TB, Help_TB})
            if (LPARAM(b) == Param)
                CanvasBtnSetOff(b);
        break;
    case SrvActReconnectTimer:
        // As with the session's signal, a timer already running is left alone, so repeated
        // messages do not delay the reconnect.
        if (!TpcReconnect_Timer->isActive())
            TpcReconnect_Timer->start(5000);
        break;
    default: break;
    }
}
