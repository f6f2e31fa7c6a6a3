// The main window of the server and the client program as the shared visual routines see it:
// the components the layout and service routines touch, the places the engine's pages plug
// into, and the hook of the connected-clients window.
//
// Each program's main window derives from TClSvrMainWindow, fills the component pointers
// while it builds itself and sets ClSvrMainForm (and MainWindow) to itself; the routines of
// engine/ui/clserv_layout.h and engine/ui/clserv_mainrout.h reach it only through that
// pointer. Pages: a frame unit registers a factory for its page kind once per process
// (RegisterClSvrPage, usually through ZEL_REGISTER_CLSVR_PAGE in its own .cpp); the main
// window asks for the factories when it is shown and drives the frames through
// TClSvrPageFrame. A page kind without a factory stays an empty page. Everything here runs
// on the GUI thread.
#pragma once

#include "core/gen_datadefs.h"
#include "core/mainwindow_intf.h"
#include "engine/clserv_settings.h"
#include "platform/winmsg.h"

#include <QString>
#include <functional>

class QSplitter;
class QTabWidget;
class QTimer;
class QWidget;
class TBevelLabel;
class TCanvasPanelEx;
class TColorFrames;
class TLedLabel;

// The message pages of the main window, by the index of their tab.
enum TClSvrPage : qint32 {
    pgSingleMsg = 0, // "Single Msg"
    pgAyt = 1,       // "Keep Alive"
    pgList = 2,      // "Sequence"
    pgAutoResp = 3,  // "Auto-Responder"
    pgIpcClient = 4, // "IPC Data"
    pgFtp = 5,       // FTP server or client frame (the FTP/TFTP page)
    pgHttp = 6,      // HTTP server or client frame
    pgTftp = 7,      // TFTP frame, shown on the FTP/TFTP page
    pgCount = 8
};

// What the main window calls on a page frame. A frame implements what it has; the defaults do
// nothing, so the window may call every routine on every frame.
class TClSvrPageFrame {
public:
    virtual ~TClSvrPageFrame() = default;
    // The frame's widget (the window parents it to its page and lets it fill the page).
    virtual QWidget *FrameWidget() = 0;
    // Called once after the frame was made and placed, and once before the window frees it.
    virtual void InitFrame() {}
    virtual void DoneFrame() {}
    // Periodic sending (AYT, sequence), automatic responses, IPC forwarding, a file send or a
    // built-in server: on or off; IsRunning is the frame's Start button (or server) state.
    // Both are called on the GUI thread only; the window passes the state on to its receive
    // threads itself.
    virtual void SetRunning(bool Active) { Q_UNUSED(Active); }
    virtual bool IsRunning() const { return false; }
    // The frame's "Auto" label green or grey.
    virtual void SetAutoLabel(bool Green) { Q_UNUSED(Green); }
    // An action code of the window's action message that concerns the frame (its LEDs, a
    // refresh); true when the frame handled it.
    virtual bool HandleAction(WPARAM Code, LPARAM Param)
    {
        Q_UNUSED(Code);
        Q_UNUSED(Param);
        return false;
    }
    // The data passed through the frame's data processor (unchanged without one).
    virtual QString ProcessData(const QString &Data) { return Data; }
    // One tick of the frame's send timer (the sequence frame).
    virtual void TimerTick() {}
    // Single-message frame: show the chosen file, stop or start a file send, arm the
    // automatic file start.
    virtual void ShowFileName() {}
    virtual void SetFileSending(bool Active) { Q_UNUSED(Active); }
    virtual void StartAutoFileTimer() {}
    // IPC receiver frame.
    virtual void ConnectReceiver() {}
    virtual void DisconnectReceiver() {}
    // Built-in servers: show the root directory.
    virtual void ShowRootDir() {}
    // The send-format labels after the settings changed.
    virtual void UpdateLabels() {}
    // The frame's data processor: loaded, load or unload, forget (after it was deleted).
    virtual bool IsProcessorLoaded() const { return false; }
    virtual void SetProcessorActive(bool Active) { Q_UNUSED(Active); }
    virtual void ClearProcessor() {}
    // The frame's own list written to its file (the window calls it when it closes); false
    // when the file could not be written.
    virtual bool WriteListFile() { return true; }
};

// Makes the frame of a page. Owner is the main window's form (the frame's parent until it is
// placed); Slot the client/server processor slot the window hands to the frame (nullptr for
// frames without one); Settings the window's settings value, which the frame keeps and works
// on (it outlives the frame).
using TClSvrPageFactory =
    std::function<TClSvrPageFrame *(QWidget *Owner, PClSvrPreProcessor Slot, TClSvrSettings &Settings)>;
void RegisterClSvrPage(TClSvrPage Page, TClSvrPageFactory Factory);
// The factory of a page, or an empty function.
TClSvrPageFactory FindClSvrPage(TClSvrPage Page);

// The connected-clients window as the main window drives it.
class TClSvrClientsWindow {
public:
    virtual ~TClSvrClientsWindow() = default;
    virtual QWidget *Window() = 0;
    // Takes the main window's client list and shows the window (not modal).
    virtual void ShowClients() = 0;
    // Repaints the tree from the client list.
    virtual void RefreshClients() = 0;
    // Adds one record that was appended to the client list at Index.
    virtual void AddClientNode(PClientListEntry Client, qint32 Index) = 0;

    // Set by the main window after it made the window: called when the window closes (its
    // client-list button returns to its off state), and the program's settings the window's
    // check reads each time ("ActClientTimeOut" in seconds, "MaxInactClients"); unset ones
    // give 60 and 100.
    std::function<void()> OnClosed;
    std::function<qint32()> ActClientTimeOutSetting;
    std::function<qint32()> MaxInactClientsSetting;
    // Set by the main window of a server: called under the client list's lock, true while the
    // record's TCP peer is still connected. The window never removes such a record (it stays
    // a target of sends however quiet its peer is); unset, every inactive record may go.
    std::function<bool(PClientListEntry)> PeerConnected;
};
using TClSvrClientsFactory = std::function<TClSvrClientsWindow *(QWidget *Owner)>;
void RegisterClSvrClientsWindow(TClSvrClientsFactory Factory);
TClSvrClientsFactory FindClSvrClientsWindow();

// Registers a page factory at program start (in the frame's own .cpp).
#define ZEL_CLSVR_CAT2(a, b) a##b
#define ZEL_CLSVR_CAT(a, b) ZEL_CLSVR_CAT2(a, b)
#define ZEL_REGISTER_CLSVR_PAGE(page, factory)                                                                         \
    static const bool ZEL_CLSVR_CAT(zelClSvrPageReg_, __LINE__) = (RegisterClSvrPage((page), (factory)), true)

// The main window of the server or client program as the shared visual routines see it.
class TClSvrMainWindow : public TMainWindowIntf {
public:
    ~TClSvrMainWindow() override = default;

    // The form itself.
    QWidget *Form = nullptr;
    // Components the layout and service routines touch (set by the window as it is built).
    TColorFrames *Main_ColorFrame = nullptr;
    TBevelLabel *Prot_Label = nullptr;
    TBevelLabel *Name_Label = nullptr;
    TCanvasPanelEx *Fan_Panel = nullptr;
    TCanvasPanelEx *Connect_TB = nullptr;
    TCanvasPanelEx *IpcLed_Panel = nullptr;
    TCanvasPanelEx *ConnectIpc_TB = nullptr;
    TCanvasPanelEx *Rec_TB = nullptr;
    TCanvasPanelEx *AytMin_Label = nullptr;
    TCanvasPanelEx *SeqMin_Label = nullptr;
    TCanvasPanelEx *AutoMin_Label = nullptr;
    TCanvasPanelEx *Minimize_TB = nullptr;
    TCanvasPanelEx *Config1_TB = nullptr;
    TCanvasPanelEx *Slt = nullptr;
    TCanvasPanelEx *Srt = nullptr;
    TCanvasPanelEx *Slb = nullptr;
    TCanvasPanelEx *Srb = nullptr;
    TCanvasPanelEx *Top_Panel = nullptr;
    TCanvasPanelEx *IpMain_Panel = nullptr;
    QWidget *Main_Panel = nullptr;
    QTabWidget *Msg_PageControl = nullptr;
    QWidget *TabSheet_Manu = nullptr;
    QSplitter *Main_Splitter = nullptr;
    QWidget *Log_Panel = nullptr;
    TCanvasPanelEx *Log_TB = nullptr;
    QWidget *RL_Panel = nullptr;
    QWidget *RR_Panel = nullptr;
    QWidget *RT_Panel = nullptr;
    QWidget *RB_Panel = nullptr;
    TLedLabel *RecIn_Led = nullptr;
    TLedLabel *Connect_Led = nullptr;
    TLedLabel *IPC_Led = nullptr;

    // The window's state that the shared routines keep: the record file of the current run
    // (empty when none was started), the compact view and the minimised header frame, and
    // the keep-alive and sequence send timers (made by CreateSendTimers, children of the
    // form; the keep-alive and message-list pages ask their main window for them).
    QString RecordFile;
    bool MiniViewActive = false;
    bool HeaderMinimized = false;
    QTimer *AytTimer = nullptr;
    QTimer *SeqTimer = nullptr;

    // Lays out pages, splitter and log panel; restores the 3-pixel edge panels.
    virtual void ArrangeLogPanel() = 0;
    virtual void ShowBorderPanels() = 0;
    // The frame placed on a page, or nullptr.
    virtual TClSvrPageFrame *PageFrame(TClSvrPage Page) const = 0;
    // The sent-bytes counter back to 0 (the single-message page, when a file send starts).
    virtual void ResetSentBytes() {}
};

// The running program's main window for the shared visual routines; nullptr until it exists.
extern TClSvrMainWindow *ClSvrMainForm;
