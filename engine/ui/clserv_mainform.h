// The form part that the server's and the client's main window share, TClSvrMainForm: the
// components both programs have (with their objectNames), the frame of the window (edge
// panels, toolbar strip, header panel, message pages, splitter, log panel), the header row
// with its connection and IPC LEDs, the page frames on their sheets, the dispatch of the
// window's messages with the IPC-sender and log-window codes, and the steps of the first show,
// the settings action and the close that both programs take alike.
//
// Each program's TZelServer_MainForm derives from it, builds what is its own (toolbar, status
// labels, timers, the connection objects), fills the look (TClSvrFormLook) and implements the
// few virtuals; texts, keys and message numbers that differ stay in the program. Ownership:
// the components are children of the form; the frames belong to the form until
// FreeClSvrPageFrames. GUI thread only, except post() and the atomics, which any thread may use.
#pragma once

#include "engine/clserv_actions.h"
#include "engine/clserv_session.h"
#include "engine/gen_datadefs_clserv.h"
#include "engine/ui/clserv_autoresp.h"
#include "engine/ui/clserv_layout.h"
#include "engine/ui/clserv_mainwnd.h"
#include "platform/SimpleIPC.h"
#include "platform/winmsg.h"

#include <QColor>
#include <QList>
#include <QWidget>
#include <atomic>
#include <memory>

class QTimer;
class TBevelLabel;
class TCanvasPanelEx;
class TColorFrames;
class TLedLabel;
class TResizePanel;
struct TClSvrFrameOrder;

// What the window frame of a program looks like.
struct TClSvrFormLook {
    // The colour of the four 3-pixel edge panels.
    QColor EdgeColor;
    // The captions of the seven message pages, by tab index.
    const char *const *PageCaptions = nullptr;
    // The log panel's background (invalid: the palette's) and its first height (0: as made).
    QColor LogPanelColor;
    int LogPanelHeight = 0;
    // The width of the fan frame right of the header frame.
    int FanFrameWidth = 0;
    // The font colour of the header's labels (the header row's protocol and name, the value
    // labels of the header frame); light on their dark field.
    qint32 HeaderLabelFontColor = 0xE0E0E0;
    // The font colour of an active status label (an inactive one is grey, 0x808080).
    qint32 ActiveLabelFontColor = 0x80FFFF;
};

class TClSvrMainForm : public QWidget, public TClSvrMainWindow {
    Q_OBJECT
public:
    // The window shows Session, which it owns.
    TClSvrMainForm(QWidget *parent, std::unique_ptr<TClSvrSession> Session);
    ~TClSvrMainForm() override;

    // The window's client/server session.
    TClSvrSession *Session() const { return m_session.get(); }
    // The settings value the window, its pages and its session work on (the session's).
    TClSvrSettings &Settings() const { return m_session->Settings(); }

    // False when the instance lock could not be taken (another start took the number).
    bool LockHeld() const { return m_lockHeld; }

    // ---- the main-window interface -------------------------------------------------------
    HWND Handle() const override { return m_handle; }
    void ShowBorderPanels() override;
    TClSvrPageFrame *PageFrame(TClSvrPage Page) const override;

    // ---- the window's messages -----------------------------------------------------------
    // The action message: each program's own codes.
    virtual void HandleActionMessage(WPARAM Code, LPARAM Param) = 0;
    // The frames see Code first (their own LEDs and counts), then HandleCommonAction; true
    // when the code is done.
    bool HandleFrameAndCommonAction(WPARAM Code, LPARAM Param);
    // The action codes alike in both programs: 3 error LED (Param 1 on, 0 off), keep-alive
    // data, 5 wait form closed, sequence data, send the queued answers, 11 response data,
    // 12 Msg_TB released. True when Code was one of them.
    bool HandleCommonAction(WPARAM Code, LPARAM Param);
    // IPC sender LEDs (connect, data, error: on when Param is 1).
    void HandleIpcSenderMessage(WPARAM Code, LPARAM Param);
    // From the log window: 2 wait form (Param 1 shows it), 101 page height, 102 log panel,
    // 103 the log window closed (Log_TB off).
    void HandleLayoutMessage(WPARAM Code, LPARAM Param);

    // ---- what the header's labels and buttons call ---------------------------------------
    virtual void ToggleAyt() = 0;
    virtual void ToggleSeq() = 0;
    virtual void ToggleAuto() = 0;
    virtual void SetRecordingOn(bool On) = 0;
    // The ticks of the shared keep-alive and sequence timers.
    virtual void AytTimerTimer() = 0;
    virtual void SeqTimerTimer() = 0;
    // The toolbar buttons placed on Top_Panel (run on every resize of Top_Panel).
    virtual void ArrangeTopButtons() = 0;
    // The ticks of Status_Timer, ServerAction_Timer and Show_Timer.
    virtual void UpdateStatus() = 0;
    virtual void Show_TimerTimer() = 0;
    // The guard timer of a reset or disconnect: the session takes the action still waiting
    // (the disconnect event did not come) and runs its reset or end of disconnect.
    void ServerAction_TimerTimer();
    virtual void RunPendingReset() = 0;
    virtual void RunPendingDisconnect() = 0;
    // The close handler (settings, lists, geometry, log, lock); runs once and to its end,
    // without waiting for peers (the destructor's path).
    virtual void FormClose() = 0;
    // The close of the close button and SIGTERM: BeginClose writes what is to be kept and
    // starts the disconnect; true when the close must wait for the session's disconnect, which
    // (or the bounded guard) continues with FinishClose; the window ends then.
    virtual bool BeginClose() = 0;
    virtual void FinishClose() = 0;
    // True while a begun close waits for its continuation.
    bool Closing() const { return m_closing && !m_closed; }
    // Automatic responses on or off: through their page, else on the window's own engine.
    void SetAutoRespRunning(bool Run);
    // Queues a received block (hex) for the automatic responses while they run (any thread:
    // reads the state last taken on the GUI thread).
    void QueueAutoRespInput(PClientListEntry Client, const QString &HexText);
    // AYT sending on or off: through the keep-alive frame when it exists, else the shared
    // AytTimer with the AytTime interval.
    void SetAytRunning(bool Run);
    // The IPC sender connected or not, with ConnectIpc_TB and the IPC LEDs.
    void SetIpcSender(bool On);
    // The log window shown or hidden, Log_TB with it.
    void ShowLogWindow(bool Show);

    // A status label filled and in the active colour, or plain and grey.
    void SetLabelActive(bool Active, TBevelLabel *Label);

    // Totals since the last connect (bytes): the session's.
    std::atomic<qint64> &ReceivedTotal;
    std::atomic<qint64> &SentTotal;
    bool TlsAvailable = false;
    bool RootFlag = false;

    // ---- components both programs have (names as objectName) ----------------------------
    TCanvasPanelEx *Msg_TB = nullptr;
    TCanvasPanelEx *Reset_TB = nullptr;
    TCanvasPanelEx *Config_TB = nullptr;
    TCanvasPanelEx *Help_TB = nullptr;
    TCanvasPanelEx *About_TB = nullptr;
    TCanvasPanelEx *Exit_TB = nullptr;
    TCanvasPanelEx *Min_TB = nullptr;
    TColorFrames *Fan_CF = nullptr;
    TLedLabel *Data_Led = nullptr;
    TLedLabel *Error_Led = nullptr;
    TLedLabel *IPCData_Led = nullptr;
    TLedLabel *IpcError_Led = nullptr;
    TLedLabel *Bind_Led = nullptr;
    TLedLabel *AytData_Led = nullptr;
    TLedLabel *ListData_Led = nullptr;
    TLedLabel *AutoRespData_Led = nullptr;
    TBevelLabel *IpPort_Label = nullptr;
    TBevelLabel *BindAddr_Label = nullptr;
    TBevelLabel *LocalIpAddr_Label = nullptr;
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
    QTimer *ServerAction_Timer = nullptr;
    QTimer *Show_Timer = nullptr;
    TSimpleIPCServer MainIpc_Server;
    TSimpleIPCClient MainIpc_Client;

protected:
    bool event(QEvent *e) override;
    // Top_Panel's resize places the toolbar buttons anew.
    bool eventFilter(QObject *Watched, QEvent *e) override;
    // Closes through FormClose (once) and ends the event loop.
    void closeEvent(QCloseEvent *e) override;

    // ---- building the form ---------------------------------------------------------------
    // The edge panels around Main_Panel, Top_Panel, IpMain_Panel, Main_Splitter with the
    // message pages (TabSheet_*) and the log panel (a TResizePanel, returned).
    TResizePanel *buildFrame(const TClSvrFormLook &Look);
    // In IpMain_Panel: the header frame and the fan frame, the four corner pieces, the header
    // row (protocol, name, connection LEDs, Connect_TB, IPC LEDs, ConnectIpc_TB, Rec_TB, the
    // three small indicators, Config1_TB, Minimize_TB) and its LEDs.
    void buildHeaderRow(const TClSvrFormLook &Look);
    // A value label of the header frame (Main_ColorFrame) in the header's font colour on a dark
    // field, which stays dark in the active look (the symmetric fill of SetLabelActive and
    // SetTimeLabel), so light, grey and yellow texts stay readable on it.
    TBevelLabel *headerLabel(const char *Name, const QString &Caption = QString());
    // The header frame's two rows of labels and LEDs, placed now and on every resize of the
    // frame (ArrangeHeaderRow).
    void setHeaderRows(const QList<TClSvrHeaderItem> &Top, const QList<TClSvrHeaderItem> &Bottom);
    void arrangeHeaderRows();
    // The clicks that both programs take alike on the header (recording, IPC sender, header
    // size, leaving the compact view, the AYT/sequence/response toggles, the received count).
    void connectHeaderControls();
    // Status_Timer, ServerAction_Timer and Show_Timer (1000 ms each, stopped) with their ticks.
    void buildCommonTimers();
    // The status, keep-alive, action, show and sequence timers stopped.
    void stopCommonTimers();
    // The three small indicators hidden, the edge panels' resize kinds set (left, top, right,
    // bottom edge).
    void initFrameParts();

    // ---- the window's place in the process ----------------------------------------------
    // objectName "ZelServer_MainForm", the form, ClSvrMainForm, MainWindow and the window
    // handle; detachWindow undoes it (the destructor's last step).
    void attachWindow();
    void detachWindow();
    // Takes the instance lock Lock under the name Id; a failure is logged and LockHeld false.
    void takeInstanceLock(TSimpleIPCServer &Lock, const QString &Id);

    // ---- pages ---------------------------------------------------------------------------
    QWidget *pageOf(TClSvrPage Page) const;
    void hideAllPages();
    void placeFrame(TClSvrPage Page, bool Visible);

    // ---- protocol, connection and status -------------------------------------------------
    // The pages of the plain protocols (single message, sequence, responses, keep-alive, IPC)
    // shown, the single-message page's file name with them.
    void showMessagePages();
    // The automatic functions as set up: responses, AYT, sequence, IPC forwarding.
    void startAutoFunctions();
    // The HTTP, FTP or TFTP page of Protocol stopped (nothing for the other protocols).
    void stopServicePage(qint32 Protocol);
    // The IPC receiver disconnected; without a connection a file send stops.
    void stopPageTraffic();
    // The AYT, sequence and response labels and their small indicators as the timers and the
    // responder run (the responder's state taken anew).
    void showSendIndicators();
    // Received and sent totals, or the data rates with Datarate; the "Data [bytes]" caption
    // only with BytesCaption.
    void showDataCounters(bool BytesCaption);

    // ---- steps of show, settings and close -----------------------------------------------
    // The caption on the toolbar strip, the edge panels and the header row arranged, the
    // application object named AppObjectName.
    void showHeaderCaption(const QString &Caption, const QString &AppObjectName);
    // The preprocessor and client/server processor lists read (the six default processors
    // added to a shorter list).
    void readProcLists();
    // AutoUpdate read and the update launcher made, the send timers made, the Admin and
    // MCast labels grey.
    void finishFormCreate();
    // AutoUpdate back to the store.
    void saveAutoUpdate();
    // The page frames made in Order and placed on their sheets; without the response page
    // the window reads the response list itself.
    void createPageFrames(const QList<TClSvrFrameOrder> &Order);
    // The disk-space watch started, the optional header buttons, the page height and the
    // first page.
    void showPagesAtStart();
    // After the first show: the file send armed (not in manual mode, with AutoFile or
    // AutoStart), the IPC receiver connected when IpcClientConnect.
    void startPagesAfterShow(bool AutoStart);
    // The data-rate thread started, the update check of instance 1 (with AutoUpdate and an
    // updater), the Admin label as RootFlag and the MCast label as Multicast.
    void startServicesAfterShow();
    // The log window writes what it holds; its timer stops.
    void drainLogForm();
    // DoneFrame of every frame, in the order given.
    void doneFrames(std::initializer_list<TClSvrPage> Order);
    // A free-standing log window closed; the window's geometry stored under Key.
    void closeLogAndSaveGeometry(const QString &Key);
    // The log window as LogProps say (shown, filter, docked).
    void showLogFormAtStart();
    // The log window's dock button re-arranges the log panel; its timer runs every 500 ms.
    void startLogForm();
    // The "Auto" labels of the keep-alive, response, sequence and IPC pages.
    void showFrameAutoLabels();
    // The send-format labels of the single-message, keep-alive and IPC pages.
    void updateFrameLabels();
    // Rec_TB, the IPC LEDs and ConnectIpc_TB shown as recording and the IPC sender are set up.
    void showOptionalHeaderButtons();
    // The first page as the protocol (or IniTab) says, else the first visible one; the log
    // panel arranged.
    void showStartPage();
    // Page back to the one shown before, else the first visible one.
    void restorePage(int Page);
    // OpenSSL started: TlsAvailable, logged; false without it (the program turns Https off).
    bool initTls();
    // The log panel at half the height when the log window is docked and shown, else hidden.
    void arrangeLogSplitter();
    // The sequence list (when its page read it) and the response list (when the page or the
    // window read it) back to their files.
    void writePageLists();
    // Writes the processor list and frees it, the preprocessor list, the response queues and
    // the page frames.
    void freeFramesAndLists();
    // A docked log window leaves the log panel (the program main frees it).
    void undockLogForm();
    // Frees AytTimer and SeqTimer.
    void freeSendTimers();

    // Posts the action message to the window (any thread).
    void post(WPARAM Code, LPARAM Param = 0) const;
    // The signals both kinds of session send, wired to the header's LEDs and the wait form.
    void connectSessionSignals();
    // A begun close goes on: FinishClose, then the window closes.
    void continueClose();

    qint32 m_activeLabelFontColor = 0x80FFFF;
    qint32 m_headerFontColor = 0xE0E0E0;
    QList<TClSvrHeaderItem> m_headerRows[2];
    HWND m_handle = 0;
    bool m_lockHeld = false;
    bool m_shown = false;
    bool m_closed = false;
    bool m_closing = false;
    std::atomic<qint64> m_activityStamp{0};
    std::atomic<qint64> m_aytStamp{0};
    // The automatic responses through their page, else on the window's own engine; its
    // Running is what the receive threads read.
    TClSvrAutoResponder m_autoResp;
    TClSvrPageFrame *m_frames[pgCount] = {};
    // Declared after the responder whose state its receive path reads, so it goes first.
    std::unique_ptr<TClSvrSession> m_session;
};
