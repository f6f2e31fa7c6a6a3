// TZelmora_MainForm: the toolbox's main window and the owner of the lists and queues (Lists:
// groups, PingJobList, ActionGroupList, NagiosQueue, mail accounts; MailQueue, the vendor table;
// it fills and frees the processor list PreProcList and the evaluation rules). It hands Lists
// (or the one list a unit needs) to the ping frame, the dialogs and the mail thread's hooks. It holds the ping tree frame on
// its first page, docks the log window below the pages, shows the status bar (root mark,
// system error LED, the list file in use), sits in the tray, and starts and stops everything in
// a fixed order:
//   creation: instance lock "Karvento_ZelToolbox_0", log queue timer 1000 ms, lists, settings
//     file (an unreadable one throws: the start ends with "Zel-Toolbox - general error"), log
//     window set-up, vendor table, processors (only libraries that root owns and nobody else
//     may write, with their folder; others are skipped and logged), rules, AutoUpdate, updater;
//   first show: captions, "Root" mark, "start application", geometry "zelmora_main_0", the ping
//     frame (reads the list), log view, timers (show 100 ms once, status 500 ms), tray;
//   first timer tick: the scan page, the update check, the mail thread (StartMailThread);
//   close (CloseApplication): AppClosing first (nothing is logged after it), the mail thread
//     stopped, timers and log queue off, the frame ended (writes the list), the scan window
//     closed (SaveState), lists freed, geometry and AutoUpdate saved, the lock released, the
//     settings file and the rules file written, queues freed. Each step runs on its own; a
//     failing step is reported on standard error and the others still run.
// Window messages (ProgramProfile().MsgAction 0xA701 with a TToolboxAction code, MsgLogWindow
// 0xAF00 from the log window, 0xAB91 closing without a question) are handled on the GUI thread;
// LogMsg may be called from any thread. SIGTERM, SIGINT and SIGHUP post 0xAB91.
#pragma once

#include "core/datadefs_log.h"
#include "platform/SimpleIPC.h"
#include "platform/winmsg.h"
#include "toolbox/tbdatadefs.h"
#include "toolbox/tbstartup.h"
#include "toolbox/vendortable.h"

#include <QMainWindow>
#include <QPointer>
#include <atomic>
#include <functional>
#include <memory>

class QLabel;
class QSplitter;
class QSystemTrayIcon;
class QTabWidget;
class QTimer;
class QToolButton;
class QMenu;
class QAction;
class TBevelLabel;
class TLedLabel;
class TAppDownloader;

namespace zeltoolbox {

class TPing_Frame;
class TSettings_Form;

// Codes of message 0xA701.
enum TToolboxAction : qint32 {
    TbActDataLed = 1,
    TbActRunEnded = 2,
    TbActRefillThreads = 3,
    TbActFrameEnable = 4,
    TbActScanUndocked = 5,
    TbActNagiosDone = 6,
    TbActSysErrLed = 7,
    TbActNagiosState = 8,
    TbActMailSent = 9,
    TbActMailError = 10,
    TbActFailFilter = 11,
    TbActSuccessFilter = 12,
    TbActAggregate = 13,
    TbActToggleWindow = 14,
};
// Values of TbActNagiosState: what the Nagios report shows in the status row.
enum TNagiosStateCode : qint32 {
    NagiosShowPostCount = 1, // the post counter's label shows the count
    NagiosDataLedOn = 2,     // a report's answer arrived
    NagiosErrLedOn = 3,      // a report failed
    NagiosErrLedOff = 4,     // a report succeeded, or the cycle was (re)started
};
// The log window's message carries the codes of core/ui/frm_log.h (TLogWindowAction).
// The close message.
constexpr quint32 MsgNoToolboxClose = 0xAB91;

extern std::atomic<bool> AppClosing;

class TZelmora_MainForm : public QMainWindow {
    Q_OBJECT
public:
    // Start is what the start found (instance test, "-M", root rights) and the names it built.
    explicit TZelmora_MainForm(const TToolboxStartState &Start, QWidget *parent = nullptr);
    ~TZelmora_MainForm() override;

    // ---- routines other parts call ----
    static void LogMsg(const QString &Text, TLogLevel Level = lvInfo);
    QString GetMacVendor(const QString &Mac) const { return VendorList.Lookup(Mac); }
    bool CloseApplication(bool Ask);
    void ToggleMainWindow();
    void ArrangeLogPanel();
    HWND Handle() const { return m_handle.Handle(); }
    void ShowLogWindow(bool Show);
    void SetupLogForm();
    void ApplyTrayIconSetting();
    static void SetBevelLabelState(TBevelLabel *Label, bool Active);

    // Record operations (the model's initial values; the entry's worker stopped first).
    void InitGroupEntry(TGroupListEntry *Group) { zeltoolbox::InitGroupEntry(Group, Lists.GroupList.size()); }
    void InitPingListEntry(PGroupListEntry Group, TPingListEntry *Entry)
    {
        zeltoolbox::InitPingListEntry(Group, Entry);
    }
    void InitIpPing(TIpPing &IpPing) { zeltoolbox::InitIpPing(IpPing); }
    void InitPingResult(TPingResult &Result) { zeltoolbox::InitPingResult(Result); }
    void ClearResolvedNames(PPingListEntry Entry);
    void StopPingThread(PPingListEntry Entry);
    void StopPingThreads(TPingEntries *List);
    void FreePingListEntry(PPingListEntry Entry, TPingEntries *List, qsizetype Index);
    void ClearPingList(TPingEntries *List);
    void FreeGroupEntry(PGroupListEntry Group, qsizetype Index);
    void ClearGroupList();
    void ClearNagiosQueue();
    static void FreeMailQueueEntry(PSendEmail Entry);
    void ClearMailQueue();

    // ---- handlers ----
    void Help_TBClick() {}
    void About_TBClick();
    void Config_TBClick();
    void Log_TBClick();
    void Exit_TBClick() { close(); }
    void Show_TimerTimer();
    void Status_TimerTimer();
    void Top_PanelResize();
    void TrayIcon1DblClick() { ToggleMainWindow(); }
    void MenuItem1Click() { ToggleMainWindow(); }
    void MenuItem2Click() { close(); }
    void LogDockChanged() { ArrangeLogPanel(); }
    void HandleToolboxMessage(WPARAM Code, LPARAM Value);
    void HandleLogWindowMessage(WPARAM Code, LPARAM Value);
    void HandleCloseMessage();

    // ---- places of the parts that come later ----
    // The settings dialog (modal); true for OK. Without one the command ends as after Cancel.
    static std::function<bool(TZelmora_MainForm *)> SettingsDialog;
    // The mail thread: started at the first timer tick, stopped (and waited for) by the close
    // sequence before anything else.
    std::function<void()> StartMailThread;
    std::function<void()> StopMailThread;
    // The scan window: shown and docked at the first tick; closed (CloseScan, SaveState) by the
    // close sequence before the settings file is written.
    std::function<void()> ShowScanWindow;
    std::function<void()> CloseScanWindow;

    // ---- components ----
    QWidget *Top_Panel = nullptr;
    QToolButton *Log_TB = nullptr, *Config_TB = nullptr, *Help_TB = nullptr, *About_TB = nullptr, *Exit_TB = nullptr;
    QWidget *Main_Panel = nullptr;
    QTabWidget *PageControl1 = nullptr;
    QWidget *TabSheet_Ping = nullptr;
    QWidget *TabSheet_IpAddr = nullptr;
    QWidget *IpAddr_Panel = nullptr;
    QWidget *Panel2 = nullptr;
    TBevelLabel *Admin_Label = nullptr;
    QLabel *Label11 = nullptr;
    TLedLabel *SysErr_Led = nullptr;
    QLabel *Label12 = nullptr;
    QLabel *ConfigFn_Label = nullptr;
    QSplitter *Main_Splitter = nullptr;
    QWidget *Log_Panel = nullptr;
    QTimer *Status_Timer = nullptr;
    QTimer *Show_Timer = nullptr;
    QSystemTrayIcon *TrayIcon1 = nullptr;
    QMenu *PopupMenu1 = nullptr;
    QAction *MenuItem1 = nullptr, *MenuItem2 = nullptr;

    const TToolboxStartState Start;
    // The monitor's lists: filled by the frame (groups), the run (jobs, Nagios records, group
    // processor requests) and the mail account frame; handed to each of them. The close sequence
    // frees the groups and the Nagios queue; the account frame's DoneFrame frees the accounts.
    TToolboxLists Lists;
    TPing_Frame *Ping_Frame = nullptr;
    // The settings dialog: made once by the start (a child of the window), shown by the settings
    // command and lent to the entry dialog as its rule picker.
    QPointer<TSettings_Form> Settings_Form;
    // The mail jobs (the run's notification mails, the test mail) for the mail thread, which
    // keeps the queue while it runs.
    const std::shared_ptr<TThreadList<PSendEmail>> MailQueue = std::make_shared<TThreadList<PSendEmail>>();
    TVendorTable VendorList;
    std::unique_ptr<TAppDownloader> AppDownloader;
    bool AutoUpdate = false;
    bool SslAvailable = false;
    qint64 NagiosPostCount = 0;
    // True while the settings command runs (a second click or a close meanwhile does not run
    // it again).
    bool SettingsBusy() const { return m_settingsBusy; }
    bool LockHeld() const { return m_lock.Active(); }
    // Why the lock was not taken: another instance holds it, or the reason (folder, socket).
    bool LockTaken() const { return m_lock.IdTaken(); }
    QString LockError() const { return m_lock.LastError(); }
    bool FirstShown() const { return m_shown; }
    // The largest gap between two status ticks so far, ms (for the benchmark).
    qint64 StatusTickMaxGap() const { return m_tickMaxGap; }
    // What the close sequence reported on standard error.
    QStringList CloseFailures;

protected:
    bool event(QEvent *e) override;
    void showEvent(QShowEvent *e) override;
    void closeEvent(QCloseEvent *e) override;
    void keyPressEvent(QKeyEvent *e) override;
    void resizeEvent(QResizeEvent *e) override;

private:
    void FormCreate();
    void FormShow();
    void loadProcessors();
    void settingsWaitTick();
    void settingsShowDialog();
    void closeStep(const char *what, const std::function<bool(QString *)> &step);
    TWindowHandle m_handle;
    TSimpleIPCServer m_lock;
    bool m_shown = false;
    bool m_closeDone = false;
    bool m_settingsBusy = false;
    bool m_settingsWaitShown = false;
    QTimer *m_settingsWait = nullptr;
    qint64 m_lastTick = 0;
    qint64 m_tickMaxGap = 0;
};

extern QPointer<TZelmora_MainForm> Zelmora_MainForm;

} // namespace zeltoolbox
