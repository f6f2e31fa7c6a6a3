// The client program's main window, TZelServer_MainForm (the class name the shared units know
// the main window by). It owns the instance lock, the client session (engine/clserv_session.h:
// the one TCP or UDP client connection with its receive and send paths) with the single
// client-list entry standing for its peer, the page frames (taken from the page registry), the
// timers and the client's settings file, and implements the main-window interface of the
// shared units (TClSvrMainWindow) by forwarding to the session. Its maker (the program's main
// block) hands it the settings value and the start-up options; the window hands the same value
// (Settings()) to its pages and to the settings window.
//
// Threads: the form and all its handlers run on the GUI thread. The session's callbacks run on
// the connection's reader thread and reach the window by the session's signals (queued);
// pages and threads still post the action message (0xA611). Sending, opening, closing and
// freeing the connection belong to the GUI thread.
//
// The units: mainform.cpp (building the form, create, show, close, layout, toolbar),
// mainform_net.cpp (protocol, connect, close, reset, reconnect, events, receive and send
// paths, the window's messages), mainform_status.cpp (status display, indicator toggles,
// recording, IPC sender, settings action).
#pragma once

#include "core/nxNetwork.h"
#include "engine/clserv_startup.h"
#include "engine/gen_datadefs_clserv.h"
#include "engine/ui/clserv_mainform.h"
#include "engine/ui/clserv_mainwnd.h"
#include "engine/ui/clserv_widgets.h"
#include "platform/SimpleIPC.h"
#include "platform/winmsg.h"

#include <QWidget>
#include <functional>
#include <memory>

class QTimer;
class TBevelLabel;
class TColorFrames;
class TLedLabel;

namespace zelclient {
// The window's plain panel with its resize kind (the edge panels use 3 to 6).
using TPanel = TResizePanel;
} // namespace zelclient

namespace zelclient {

class TZelServer_MainForm : public TClSvrMainForm {
    Q_OBJECT
public:
    // The window works on Settings (which outlives it) and follows the options of Startup
    // (-M, -IPC, -AUTO).
    TZelServer_MainForm(TClSvrSettings &Settings, const TClSvrStartup &Startup, QWidget *parent = nullptr);
    // A window started without options.
    explicit TZelServer_MainForm(TClSvrSettings &Settings, QWidget *parent = nullptr);
    ~TZelServer_MainForm() override;

    // ---- the main-window interface -------------------------------------------------------
    void LogClientMsg(const QString &text, PClientListEntry client, TLogLevel level) override;
    void SendToClient(const QString &text, const QString &origText, bool isText, PClientListEntry client,
                      PDataPacket packet) override;
    bool IsConnectionActive() const override { return IsServerActive(); }
    void ArrangeLogPanel() override;

    // ---- life cycle ----------------------------------------------------------------------
    void FormCreate();
    void FormShow();
    void FormClose() override;
    bool BeginClose() override;
    void FinishClose() override;
    void Show_TimerTimer() override;
    void LoadSettings();
    void SaveSettings();

    // ---- connection ----------------------------------------------------------------------
    void SetProtocol(qint32 Protocol);
    void ToggleConnection();
    void OpenConnection();
    void CloseConnection(bool ShowWait);
    void CloseProtocol();
    void FinishDisconnect();
    void FreeConnection();
    void ResetClient();
    bool IsServerActive() const;
    // True from the first step of the close handler on.
    bool CloseBegun() const { return m_closing || m_closed; }
    // The disconnected flag: set when a disconnect has been completed.
    bool Disconnected() const;
    TClient *ConnectionObject() const { return m_cl->Client(); }
    TClSvrClientSession *ClientSession() const { return m_cl; }
    void Reset_TBClick();
    void RunPendingReset() override;
    void RunPendingDisconnect() override;
    void Reconnect_TimerTimer();

    // ---- traffic -------------------------------------------------------------------------
    void OnClientEvent(TConnection *Sender, TConnectionEvent Event, qint32 Id, qint32 RemoteIp, qint32 RemotePort);
    void OnClientData(TConnection *Sender, const char *Data, qint32 Size, qint32 Id, qint32 RemoteIp,
                      qint32 RemotePort);
    void SendText(const QString &Data, const QString &OrigData, bool IsText, PClientListEntry Client);
    void AytTimerTimer() override;
    void SeqTimerTimer() override;
    void SetRecordingOn(bool Start) override;
    void HandleActionMessage(WPARAM Code, LPARAM Param) override;

    // ---- status and handlers -------------------------------------------------------------
    void UpdateStatus() override;
    void ResetStatusDisplay();
    void UpdateDataCounters();
    void ArrangeTopButtons() override;
    void ShowClientName();
    void Log_TBClick();
    void ToggleAyt() override;
    void ToggleSeq() override;
    void ToggleAuto() override;
    bool IsAutoRespRunning() const { return m_autoResp.Running.load(); }
    void OpenSettings();

    // The settings window: shows it modally, true when confirmed (frm_settings sets it).
    static std::function<bool(QWidget *Owner)> SettingsDialog;

    // The client-list entry of the connection's peer (always exactly one).
    PClientListEntry PeerEntry() const { return m_cl->PeerEntry(); }

    // ---- components (names as objectName) -------------------------------------------------
    TCanvasPanelEx *IpBkgnd_Panel = nullptr;
    TLedLabel *Reconn_Led = nullptr;
    TBevelLabel *IpAddr_Label = nullptr;
    TBevelLabel *BindPort_Label = nullptr;
    TBevelLabel *LocalIpPort_Label = nullptr;
    QTimer *Reconnect_Timer = nullptr;
    TSimpleIPCServer SimpleIPCServer1;

protected:
    void showEvent(QShowEvent *e) override;
    void resizeEvent(QResizeEvent *e) override;

private:
    // Where on the screen the last left press on the title bar was.
    QPoint m_titlePress;
    void buildForm();
    void buildToolbar();
    void buildHeader();
    void stopPeriodicFrames();
    void createConnection(bool Tcp);
    // The session's settings from the shared and the client's own settings.
    TClSvrEndpoint endpoint() const;
    void wireSession();
    // The steps of the close before the wait for the connection's end.
    void closeFramesAndSave();

    // The start-up options handed by the program's main block.
    const TClSvrStartup m_startup;
    // The session (owned by the base as Session()).
    TClSvrClientSession *m_cl = nullptr;
    // A reconnect waits for the end of the connection it closed.
    bool m_reconnectAfterClose = false;
};

} // namespace zelclient
