// The server program's main window, TZelServer_MainForm. It owns everything that lives as
// long as the program: the instance lock, the server session (engine/clserv_session.h, which
// owns the TCP or UDP server object with its receive and send paths), the serial line, the
// page frames, the timers and the settings files, and it implements the main-window interface
// of the shared units (TClSvrMainWindow) by forwarding to the session. Its maker (the program's
// main block) hands it the settings value and the start-up options; the window hands the same
// value (Settings()) to its pages and to the settings window.
//
// Threads: the form and all its handlers run on the GUI thread. The session's callbacks run
// on the connection layer's threads and reach the window by the session's signals (queued);
// pages and threads still post the action message (0xA511). Sending, the timers and the
// serial line belong to the GUI thread.
//
// The units: mainform.cpp (create, show, close, layout, toolbar), mainform_net.cpp (network
// start and stop, events, receive and send paths, the action message), mainform_status.cpp
// (status display, timers, indicator toggles, settings action).
#pragma once

#include "controls/CanvasPanelEx.h"
#include "core/nxNetwork.h"
#include "engine/gen_datadefs_clserv.h"
#include "engine/ui/clserv_mainform.h"
#include "engine/ui/clserv_mainwnd.h"
#include "engine/ui/clserv_widgets.h"
#include "platform/SimpleIPC.h"
#include "platform/TThread.h"
#include "platform/winmsg.h"
#include "server/startup.h"

#include <QPoint>
#include <QWidget>
#include <functional>
#include <memory>

class QSerialPort;
class QSplitter;
class QTabWidget;
class QTimer;
class TBevelLabel;
class TColorFrames;
class TLedLabel;

namespace zelserver {
// The window's plain panels: a drag on one moves it, the window or one of the window's edges
// (shared with the client, engine/ui/clserv_widgets.h).
using TPanel = TResizePanel;

class TZelServer_MainForm : public TClSvrMainForm {
    Q_OBJECT
public:
    // The window works on Settings (which outlives it) and follows the options of Startup
    // (-M, -IPC, -AUTO and the command line it logs).
    TZelServer_MainForm(TClSvrSettings &Settings, const TServerStartup &Startup, QWidget *parent = nullptr);
    // A window started without options.
    explicit TZelServer_MainForm(TClSvrSettings &Settings, QWidget *parent = nullptr);
    ~TZelServer_MainForm() override;

    // ---- the main-window interface -------------------------------------------------------
    void LogClientMsg(const QString &text, PClientListEntry client, TLogLevel level) override;
    void SendToClient(const QString &text, const QString &origText, bool isText, PClientListEntry client,
                      PDataPacket packet) override;
    bool IsConnectionActive() const override { return IsServerActive(); }
    void ResetSentBytes() override { SentTotal = 0; }
    void ArrangeLogPanel() override;

    // ---- life cycle ----------------------------------------------------------------------
    void FormCreate();
    void FormShow();
    // The close handler: writes settings, lists, geometry and the log, releases the lock.
    void FormClose() override;
    bool BeginClose() override;
    void FinishClose() override;
    // True from the first step of the close on (the settings window then changes no page and
    // the serial line's status is no longer logged).
    bool CloseBegun() const { return m_closing || m_closed; }
    void Show_TimerTimer() override;

    // ---- settings ------------------------------------------------------------------------
    void LoadSettings();
    void SaveSettings();

    // ---- network -------------------------------------------------------------------------
    void SetProtocol(TIpProtocol Protocol);
    void CreateTcpServer();
    void CreateUdpServer();
    void FreeServer();
    void DoConnect();
    void DoDisconnect();
    void StartServer();
    void StopServer();
    // True when the end waits for the server's disconnect event.
    bool StopServerDelayed();
    void RestartServer();
    void EndServerAction();
    bool IsServerActive() const;
    TConnection *ServerObject() const { return m_srv->Server(); }
    TClSvrServerSession *ServerSession() const { return m_srv; }
    void Connect_TBClick();
    void Reset_TBClick();
    void RunPendingReset() override;
    void RunPendingDisconnect() override;
    void TpcReconnect_TimerTimer();

    // Client records; the caller holds ClientList's lock while it uses the result.
    PClientListEntry FindClientById(qint32 Id);
    PClientListEntry FindClientByAddr(qint32 Ip, qint32 Port, bool Create, qint32 Id);
    PClientListEntry GetTcpClient(TConnection *Sender, qint32 Id, bool Notify);
    PClientListEntry GetUdpClient(TConnection *Sender, qint32 Ip, qint32 Port, bool Notify);
    qint32 CountActiveClients();

    // ---- receive path --------------------------------------------------------------------
    void OnServerEvent(TConnection *Sender, TConnectionEvent Event, qint32 Id, qint32 RemoteIp, qint32 RemotePort);
    void OnServerData(TConnection *Sender, const char *Data, qint32 Size, qint32 Id, qint32 RemoteIp,
                      qint32 RemotePort);
    void OnSerialRxData();
    // The reasons of a serial line's status report (the numbers of the serial component's
    // status hook); the others are not logged.
    enum TSerialStatusReason : int { ssrClosed = 0, ssrConnected = 1, ssrWait = 6 };
    void OnSerialStatus(TSerialStatusReason Reason, const QString &Value);
    void SetRecordingOn(bool On) override;

    // ---- send path -----------------------------------------------------------------------
    void SendToAll(const QString &text, const QString &origText, bool isText, PDataPacket packet);
    void AytTimerTimer() override;
    void SeqTimerTimer() override;
    void HandleActionMessage(WPARAM Code, LPARAM Param) override;

    // ---- status --------------------------------------------------------------------------
    void UpdateStatus() override;
    void UpdateDataCounters();
    void ResetStatusDisplay();
    void ShowServerName();
    void SetTestTimer(bool On);
    void TestConn_TimerTimer();
    void ToggleAyt() override;
    void ToggleSeq() override;
    void ToggleAuto() override;
    void OpenSettings();

    // ---- layout and toolbar --------------------------------------------------------------
    void ArrangeTopButtons() override;
    void ShowClientsWindow(bool Show);
    void Log_TBClick();
    void Clients_TBClick();

    // The settings window (of its own unit): shows Settings modally, true when confirmed.
    // Without one the settings action stops everything and returns as after a cancel.
    static std::function<bool(QWidget *Owner, TClSvrSettings &Settings)> SettingsDialog;

    // ---- components (names as objectName) -------------------------------------------------
    zelserver::TPanel *Log_PanelP = nullptr; // the same widget as Log_Panel
    TCanvasPanelEx *Clients_TB = nullptr;
    TCanvasPanelEx *Action_TB = nullptr;
    TBevelLabel *Conn_Label = nullptr;
    QTimer *TestConn_Timer = nullptr;
    QTimer *TpcReconnect_Timer = nullptr;
    QTimer *IpcRackAck_Timer = nullptr;
    QSerialPort *Serial = nullptr;
    TSimpleIPCServer InstanceIpc_Server;

    // The largest gap between two status passes so far (ms), for the benchmark's look at the
    // GUI thread; written on the GUI thread only.
    qint64 StatusGapMax = 0;

protected:
    void showEvent(QShowEvent *e) override;
    void resizeEvent(QResizeEvent *e) override;

private:
    void buildForm();
    void buildHeader();
    void buildToolbar();
    void createFrames();
    void showPage(QWidget *Sheet, bool Show);
    void stopPeriodicFrames();
    // The serial line or a built-in server running: connection LED and client count, else
    // both off and no local address.
    void showServiceRunning(bool Running);
    // The address the running HTTP, FTP or TFTP server of Page listens on (empty: none).
    QString serviceAddress(TClSvrPage Page) const;
    bool openSerial();
    void closeSerial();
    // A telegram out on the serial line (without client records).
    void sendSerial(const TClSvrTelegram &t);
    // The session's settings from the shared and the server's own settings.
    TClSvrEndpoint endpoint() const;
    void applyServerSettings();
    // The session's signals to the client window, the automatic functions and the timers.
    void wireSession();
    void refreshClients();
    void addClientNode(qint32 Index);
    // The steps of the close before and after the wait for the server's end.
    void closeFramesAndSave();

    // The start-up options handed by the program's main block.
    const TServerStartup m_startup;
    // The session (owned by the base as Session()).
    TClSvrServerSession *m_srv = nullptr;
    TClSvrClientsWindow *m_clientsWindow = nullptr;
    qint64 m_lastStatusTick = 0;
};

} // namespace zelserver
