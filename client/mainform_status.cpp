// The client main window's status display, indicator toggles, recording and IPC sender
// switches and the settings action. All on the GUI thread.
#include "client/mainform.h"

#include "client/clsettings.h"
#include "controls/BevelLabel.h"
#include "controls/CanvasPanelEx.h"
#include "core/ui/frm_shared.h"
#include "controls/LedLabel.h"
#include "controls/ctrltypes.h"
#include "core/GenRout.h"
#include "core/datadefs.h"
#include "core/progprofile.h"
#include "core/regsettings.h"
#include "core/thrdDatarate.h"
#include "core/thrdrecording.h"
#include "core/ui/frm_log.h"
#include "engine/ipcsender.h"
#include "engine/ui/clserv_layout.h"
#include "engine/ui/clserv_mainrout.h"

#include <QCoreApplication>
#include <QTabWidget>
#include <QTimer>

using namespace zelclient;

// Puts the header into its unconnected look at the end of CloseProtocol. The bind and reconnect
// lights go out even when those settings are on; the next UpdateStatus sets them from the settings
// again.
void TZelServer_MainForm::ResetStatusDisplay()
{
    Connect_Led->SetLedOn(false);
    Data_Led->SetLedOn(false);
    post(ActErrorLed, 0);
    BindPort_Label->SetCaption(QString::number(Settings().BindPort));
    BindAddr_Label->SetCaption(LongIntToIp(Settings().BindAddr));
    Bind_Led->SetLedOn(false);
    // A middle grey, the look of an inactive label; its three colour bytes are equal, so their
    // order doesn't matter.
    BindAddr_Label->SetFontColor(0x808080);
    BindPort_Label->SetFontColor(0x808080);
    Reconn_Led->SetLedOn(false);
    // A default QDateTime is invalid, so the label gets no start time.
    SetTimeLabel(StartTime_Label, QDateTime());
}

// Works in layers, and the order counts: first the general captions, then the values of the single
// protocol, last the blanking for HTTP. Later steps overwrite earlier ones on purpose; under FTP,
// IpPort_Label first gets IpPort and then FtpPort.
void TZelServer_MainForm::UpdateStatus()
{
    const bool http = Settings().IpProtocol == protHttp;
    if (!http) {
        IpPort_Label->SetCaption(QString::number(Settings().IpPort));
        // With multicast on, the group's address is shown in place of the peer's.
        IpAddr_Label->SetCaption(LongIntToIp(Settings().Multicast ? Settings().McastIp : Settings().IpAddr));
        BindPort_Label->SetCaption(QString::number(Settings().BindPort));
        BindAddr_Label->SetCaption(LongIntToIp(Settings().BindAddr));
        // Undoes the disabling at the end of this method once the protocol is no longer HTTP.
        Connect_TB->setEnabled(true);
        ConnectIpc_TB->setEnabled(true);
    }
    switch (Settings().IpProtocol) {
    case protUdp:
    case protTcp:
        if (IsServerActive()) {
            Connect_Led->SetLedOn(true);
            // Client() may be used here because the connection was just found active. LocalAddr
            // has the form address/port: "host/5000" gives "host" and "5000". Without a slash the
            // port part is empty, and LocalIpPort_Label is then shown inactive further down.
            const QString local = m_cl->Client()->LocalAddr;
            LocalIpAddr_Label->SetCaption(local.section(QLatin1Char('/'), 0, 0));
            LocalIpPort_Label->SetCaption(local.section(QLatin1Char('/'), 1, 1));
        } else {
            Connect_Led->SetLedOn(false);
            LocalIpAddr_Label->SetCaption(QString());
            LocalIpPort_Label->SetCaption(QString());
        }
        break;
    case protFtp:
    case protTFtp: {
        TClSvrPageFrame *f = m_frames[Settings().IpProtocol == protFtp ? pgFtp : pgTftp];
        // A missing page counts as not running.
        Connect_Led->SetLedOn(f && f->IsRunning());
        break;
    }
    default: break;
    }
    switch (Settings().IpProtocol) {
    case protUdp: Prot_Label->SetCaption(QStringLiteral("UDP")); break;
    case protTcp: Prot_Label->SetCaption(QStringLiteral("TCP")); break;
    case protHttp: Prot_Label->SetCaption(QStringLiteral("HTTP")); break;
    case protFtp:
        Prot_Label->SetCaption(QStringLiteral("FTP"));
        IpPort_Label->SetCaption(QString::number(Settings().FtpPort));
        break;
    case protTFtp:
        Prot_Label->SetCaption(QStringLiteral("TFTP"));
        IpPort_Label->SetCaption(QString::number(Settings().TFtpPort));
        break;
    default: break;
    }
    Bind_Led->SetLedOn(Settings().Bind);
    showSendIndicators();
    SetLabelActive(Bind_Led->LedOn(), BindAddr_Label);
    SetLabelActive(Bind_Led->LedOn(), BindPort_Label);
    SetLabelActive(!LocalIpPort_Label->Caption().isEmpty(), LocalIpPort_Label);
    UpdateDataCounters();
    // Shows that automatic reconnect is set up, not that Reconnect_Timer is running.
    Reconn_Led->SetLedOn(Settings().ReconnectTime > 0);
    // Must stay last, since the steps above have already set the bind light and, left over from
    // the previous protocol, the captions may still hold text.
    if (http) {
        IpAddr_Label->SetCaption(QString());
        IpPort_Label->SetCaption(QString());
        BindAddr_Label->SetCaption(QString());
        BindPort_Label->SetCaption(QString());
        Bind_Led->SetLedOn(false);
        Connect_TB->setEnabled(false);
        ConnectIpc_TB->setEnabled(false);
    }
}

void TZelServer_MainForm::UpdateDataCounters()
{
    showDataCounters(true);
}

// ---- indicator toggles ------------------------------------------------------------------------

void TZelServer_MainForm::ToggleAyt()
{
    if (Settings().IpProtocol == protFtp || Settings().IpProtocol == protHttp)
        return;
    // The label's tag is the switch: 1 means on, anything else means off, and each call turns it
    // over. ToggleSeq and ToggleAuto work the same way.
    const bool run = GetTag(Ayt_Label) != 1;
    SetAytRunning(run);
    SetTag(Ayt_Label, run ? 1 : 0);
    // Green needs more than the switch: the timer must really be running. A switch turned on
    // without a running timer keeps tag 1 but isn't green, and the next click turns it off.
    SetBevelLabelGreen(Ayt_Label, run && AytTimer && AytTimer->isActive());
}

void TZelServer_MainForm::ToggleSeq()
{
    if (Settings().IpProtocol == protFtp)
        return;
    const bool run = GetTag(Seq_Label) != 1;
    // HTTP has its own sequence on its page; otherwise the list page runs it. SeqTimerTimer makes
    // the same choice for its ticks, so the two must agree.
    TClSvrPageFrame *f = m_frames[Settings().IpProtocol == protHttp ? pgHttp : pgList];
    if (f)
        f->SetRunning(run);
    SetTag(Seq_Label, run ? 1 : 0);
    SetBevelLabelGreen(Seq_Label, run && SeqTimer && SeqTimer->isActive());
}

void TZelServer_MainForm::ToggleAuto()
{
    if (Settings().IpProtocol == protFtp || Settings().IpProtocol == protHttp)
        return;
    const bool run = GetTag(Auto_Label) != 1;
    SetAutoRespRunning(run);
    SetTag(Auto_Label, run ? 1 : 0);
    // Taken from the responder's own running flag, so a start that didn't succeed isn't shown as
    // on.
    SetBevelLabelGreen(Auto_Label, m_autoResp.Running.load());
}

// ---- recording and IPC sender -----------------------------------------------------------------

void TZelServer_MainForm::SetRecordingOn(bool Start)
{
    // A start without an active connection is silently ignored. A stop depends only on an open
    // recording, not on the connection, so callers such as ToggleConnection and OpenSettings may
    // ask for it without checking first.
    if (Start) {
        if (IsServerActive()) {
            LogClientMsg(QStringLiteral("Zel-Client start record"), nullptr, lvInfo);
            StartRecording(Settings().RecordDir);
        }
    } else if (RecordingRunOpen()) {
        LogClientMsg(QStringLiteral("Zel-Client stop record"), nullptr, lvInfo);
        StopRecording();
    }
}

// ---- settings action --------------------------------------------------------------------------

void TZelServer_MainForm::OpenSettings()
{
    LogClientMsg(QStringLiteral("Zel-Client do settings"), nullptr, lvInfo);
    SetRecordingOn(false);
    // No wait window, because the settings window opens next. Recording, connection and IPC are
    // told to stop before the dialog can change the settings they work with.
    CloseConnection(false);
    SetIpcSender(false);
    if (m_frames[pgIpcClient])
        m_frames[pgIpcClient]->DisconnectReceiver();
    // Remembered now because SetProtocol hides the pages; restorePage gets it back at the end.
    const int page = Msg_PageControl->currentIndex();
    // With no dialog installed the result counts as cancelled; calling an empty std::function
    // would throw.
    const bool ok = SettingsDialog ? SettingsDialog(this) : false;
    if (ok) {
        // Run even if the protocol is unchanged, so that a UDP or TCP connection is created anew
        // with the confirmed settings.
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
    // From here on the steps run after cancel as well as after confirm.
    ShowClientName();
    showFrameAutoLabels();
    updateFrameLabels();
    restorePage(page);
    CheckFrameProcessor(m_frames[pgSingleMsg], 0);
    CheckFrameProcessor(m_frames[pgAyt], 1);
    CheckFrameProcessor(m_frames[pgIpcClient], ProgramProfile().IpcProcSlot);
    showOptionalHeaderButtons();
    SetBevelLabelGreen(MCast_Label, Settings().Multicast);
}
