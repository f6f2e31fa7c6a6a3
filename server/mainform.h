// The server program's main window, TZelServer_MainForm. It owns everything that lives as
// long as the program: the instance lock, the TCP or UDP server object of the connection
// layer, the serial line, the page frames, the timers and the settings files, and it
// implements the main-window interface of the shared units (TClSvrMainWindow).
//
// Threads: the form and all its handlers run on the GUI thread. The connection layer calls
// OnServerEvent and OnServerData on its receive threads; they touch only the locked lists
// (client list, automatic-response input, log and recording queues) and atomics, and tell
// the GUI thread everything else by posting the action message (0xA511). Sending, the
// timers and the serial line belong to the GUI thread.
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

#include <QPoint>
#include <QWidget>
#include <atomic>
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
} // namespace zelserver

// The closing flag: set first thing in the close handler.
extern std::atomic<bool> MainFormClosing;

class TZelServer_MainForm : public TClSvrMainForm {
    Q_OBJECT
public:
    explicit TZelServer_MainForm(QWidget *parent = nullptr);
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
    void StopServerDelayed();
    void RestartServer();
    void EndServerAction();
    bool IsServerActive() const;
    TConnection *ServerObject() const { return m_server.get(); }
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
    void OnSerialStatus(int Reason, const QString &Value);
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
    void ArrangeTopButtons();
    void ShowClientsWindow(bool Show);
    void Log_TBClick();
    void Clients_TBClick();

    // The settings window (Part of its own unit): shows it modally, true when confirmed.
    // Without one the settings action stops everything and returns as after a cancel.
    static std::function<bool(QWidget *Owner)> SettingsDialog;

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
    // A reset or disconnect waiting for the disconnect event: taken once and posted (6 restart,
    // 7 end of the action); false when none was waiting (any thread).
    bool postPendingAction();
    // The receive callbacks of the new server object, its client limit, m_serverUp set.
    void wireServer();
    bool openSerial();
    void closeSerial();
    // Queues the traffic line of a received block with its data raw (core/trafficlog.h).
    void queueTraffic(const char *Kind, const QByteArray &Data, PClientListEntry Client) const;

    std::unique_ptr<TServer> m_server;
    std::atomic<bool> m_reconnectArmed{false};
    // Read by the receive threads instead of the objects and widgets of the GUI thread: a
    // server object exists (cleared before it is freed), the automatic responses run (taken
    // from the page after every switch and at every status pass).
    std::atomic<bool> m_serverUp{false};
    TClSvrClientsWindow *m_clientsWindow = nullptr;
    qint64 m_lastStatusTick = 0;
};

// The program's main window.
extern TZelServer_MainForm *ZelServer_MainForm;
