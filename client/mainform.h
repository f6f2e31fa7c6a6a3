// The client program's main window, TZelServer_MainForm (the class name the shared units know
// the main window by). It owns the instance lock, the one TCP or UDP client connection of the
// connection layer with the single client-list entry standing for its peer, the page frames
// (taken from the page registry), the timers and the client's settings file, and implements
// the main-window interface of the shared units (TClSvrMainWindow).
//
// Threads: the form and all its handlers run on the GUI thread. The connection layer calls
// OnClientEvent and OnClientData on its reader thread; they touch only locked lists, atomics
// and the client-list entry's counters, and ask the GUI thread for everything else by
// posting the action message (0xA611). Sending, opening, closing and freeing the connection
// belong to the GUI thread.
//
// The units: mainform.cpp (building the form, create, show, close, layout, toolbar),
// mainform_net.cpp (protocol, connect, close, reset, reconnect, events, receive and send
// paths, the window's messages), mainform_status.cpp (status display, indicator toggles,
// recording, IPC sender, settings action).
#pragma once

#include "core/nxNetwork.h"
#include "engine/gen_datadefs_clserv.h"
#include "engine/ui/clserv_autoresp.h"
#include "engine/ui/clserv_mainwnd.h"
#include "engine/ui/clserv_widgets.h"
#include "platform/SimpleIPC.h"
#include "platform/winmsg.h"

#include <QWidget>
#include <atomic>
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

// The closing flag: set first thing in the close handler.
extern std::atomic<bool> ClientFormClosing;

class TZelServer_MainForm : public QWidget, public TClSvrMainWindow {
    Q_OBJECT
public:
    explicit TZelServer_MainForm(QWidget *parent = nullptr);
    ~TZelServer_MainForm() override;

    // False when the instance lock could not be taken (another start took the number).
    bool LockHeld() const { return m_lockHeld; }

    // ---- the main-window interface -------------------------------------------------------
    HWND Handle() const override { return m_handle; }
    void LogClientMsg(const QString &text, PClientListEntry client, TLogLevel level) override;
    void SendToClient(const QString &text, const QString &origText, bool isText, PClientListEntry client,
                      PDataPacket packet) override;
    bool IsConnectionActive() const override { return IsServerActive(); }
    void ArrangeLogPanel() override;
    void ShowBorderPanels() override;
    TClSvrPageFrame *PageFrame(TClSvrPage Page) const override;

    // ---- life cycle ----------------------------------------------------------------------
    void FormCreate();
    void FormShow();
    void FormClose();
    void Show_TimerTimer();
    void LoadSettings();
    void SaveSettings();

    // ---- connection ----------------------------------------------------------------------
    void SetProtocol(qint32 Protocol);
    void ToggleConnection();
    void OpenConnection();
    void CloseConnection(bool ShowWait);
    void CloseProtocol();
    void FinishDisconnect();
    void DisconnectAndWait();
    void FreeConnection();
    void ResetClient();
    bool IsServerActive() const;
    TClient *ConnectionObject() const { return m_conn.get(); }
    void Reset_TBClick();
    void ServerAction_TimerTimer();
    void Reconnect_TimerTimer();

    // ---- traffic -------------------------------------------------------------------------
    void OnClientEvent(TConnection *Sender, TConnectionEvent Event, qint32 Id, qint32 RemoteIp, qint32 RemotePort);
    void OnClientData(TConnection *Sender, const char *Data, qint32 Size, qint32 Id, qint32 RemoteIp,
                      qint32 RemotePort);
    void QueueAutoRespInput(PClientListEntry Client, const QString &HexText);
    void SendText(const QString &Data, const QString &OrigData, bool IsText, PClientListEntry Client);
    void AytTimerTimer();
    void SeqTimerTimer();
    void SetRecordingOn(bool Start);
    void SetIpcSender(bool Connect);
    void HandleActionMessage(WPARAM Code, LPARAM Param);
    void HandleIpcSenderMessage(WPARAM Code, LPARAM Param);
    void HandleLayoutMessage(WPARAM Code, LPARAM Param);

    // ---- status and handlers -------------------------------------------------------------
    void UpdateStatus();
    void ResetStatusDisplay();
    void SetLabelActive(bool On, TBevelLabel *Label);
    void UpdateDataCounters();
    void ArrangeTopButtons();
    void ShowClientName();
    void ShowLogWindow(bool Show);
    void Log_TBClick();
    void ToggleAyt();
    void ToggleSeq();
    void ToggleAuto();
    void SetAytRunning(bool Run);
    // Automatic responses on or off (through their page, else on the window's own engine).
    void SetAutoRespRunning(bool Run);
    bool IsAutoRespRunning() const { return m_autoResp.Running.load(); }
    void OpenSettings();

    // The settings window: shows it modally, true when confirmed (frm_settings sets it).
    static std::function<bool(QWidget *Owner)> SettingsDialog;

    // The client-list entry of the connection's peer (always exactly one).
    PClientListEntry PeerEntry() const { return m_peer; }

    // Counters since the last connect (bytes).
    std::atomic<qint64> ReceivedTotal{0};
    std::atomic<qint64> SentTotal{0};
    bool TlsAvailable = false;
    bool RootFlag = false;

    // ---- components (names as objectName) -------------------------------------------------
    TCanvasPanelEx *Msg_TB = nullptr;
    TCanvasPanelEx *Reset_TB = nullptr;
    TCanvasPanelEx *Config_TB = nullptr;
    TCanvasPanelEx *Help_TB = nullptr;
    TCanvasPanelEx *About_TB = nullptr;
    TCanvasPanelEx *Exit_TB = nullptr;
    TCanvasPanelEx *Min_TB = nullptr;
    TColorFrames *Fan_CF = nullptr;
    TCanvasPanelEx *IpBkgnd_Panel = nullptr;
    TLedLabel *Data_Led = nullptr;
    TLedLabel *Error_Led = nullptr;
    TLedLabel *IPCData_Led = nullptr;
    TLedLabel *IpcError_Led = nullptr;
    TLedLabel *Bind_Led = nullptr;
    TLedLabel *Reconn_Led = nullptr;
    TLedLabel *AytData_Led = nullptr;
    TLedLabel *ListData_Led = nullptr;
    TLedLabel *AutoRespData_Led = nullptr;
    TBevelLabel *IpAddr_Label = nullptr;
    TBevelLabel *IpPort_Label = nullptr;
    TBevelLabel *BindAddr_Label = nullptr;
    TBevelLabel *BindPort_Label = nullptr;
    TBevelLabel *LocalIpAddr_Label = nullptr;
    TBevelLabel *LocalIpPort_Label = nullptr;
    TBevelLabel *StartTime_Label = nullptr;
    TBevelLabel *SendData_Label = nullptr;
    TBevelLabel *RcvdData_Label = nullptr;
    TBevelLabel *Data_Label = nullptr;
    TBevelLabel *Admin_Label = nullptr;
    TBevelLabel *MCast_Label = nullptr;
    TBevelLabel *Ayt_Label = nullptr;
    TBevelLabel *Seq_Label = nullptr;
    TBevelLabel *Auto_Label = nullptr;
    QWidget *TabSheet_Ayt = nullptr;
    QWidget *TabSheet_List = nullptr;
    QWidget *TabSheet_AutoResp = nullptr;
    QWidget *TabSheet_IpcClient = nullptr;
    QWidget *TabSheet_Ftp = nullptr;
    QWidget *TabSheet_Http = nullptr;
    QTimer *Status_Timer = nullptr;
    QTimer *Reconnect_Timer = nullptr;
    QTimer *ServerAction_Timer = nullptr;
    QTimer *Show_Timer = nullptr;
    TSimpleIPCServer SimpleIPCServer1;
    TSimpleIPCServer MainIpc_Server;
    TSimpleIPCClient MainIpc_Client;

protected:
    bool event(QEvent *e) override;
    void showEvent(QShowEvent *e) override;
    void closeEvent(QCloseEvent *e) override;
    void resizeEvent(QResizeEvent *e) override;

private:
    void buildForm();
    void buildToolbar();
    void buildHeader();
    QWidget *pageOf(TClSvrPage Page) const;
    void hideAllPages();
    void placeFrame(TClSvrPage Page, bool Visible);
    void stopPeriodicFrames();
    void createConnection(bool Tcp);
    // Posts the action message to the window (any thread).
    void post(WPARAM Code, LPARAM Param = 0) const;

    HWND m_handle = 0;
    bool m_lockHeld = false;
    bool m_shown = false;
    bool m_closed = false;
    std::unique_ptr<TClient> m_conn;
    bool m_connTcp = false;
    // Read by the reader thread instead of the objects of the GUI thread: a connection object
    // exists (cleared before it is freed), its kind and stop-on-error flag as opened, and the
    // protocol in use.
    std::atomic<bool> m_connUp{false};
    std::atomic<bool> m_stopOnError{true};
    std::atomic<qint32> m_protocol{protTcp};
    TClSvrAutoResponder m_autoResp;
    PClientListEntry m_peer = nullptr;
    std::atomic<qint32> m_pendingAction{actNone};
    std::atomic<bool> m_disconnected{false};
    std::atomic<qint64> m_activityStamp{0};
    std::atomic<qint64> m_aytStamp{0};
    TClSvrPageFrame *m_frames[pgCount] = {};
};

// The program's main window.
extern TZelServer_MainForm *ZelServer_MainForm;
