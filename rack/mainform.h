// TZelRack_MainForm: the rack program's main window. It owns the racks (TRackStore: the rack
// list, the one index allocator, the list file), one tab per rack in Rack_PageControl, the
// docked log window in Log_Panel, the tool bar, the tray icon and the timers (Show_Timer,
// Status_Timer, IpcRack_Timer, Reconnect_Timer), and the reconnection list.
//
// Messages. MsgNoRackAction (0xA922) carries an action code (rack/rackdefs.h) and a slot's
// index number; the window looks the slot up (FindRackClientByIdx) and does nothing for a slot
// that is gone. MsgNoLogWindow (0xAF00) comes from the log window.
//
// Close (closeEvent → FormClose), in this order: closing flag and wait form; Reconnect_Timer off;
// the worker threads (sending, keep-alive, automatic response, proxies) are ended and waited for
// and their queues drained — before any rack or slot is freed; "UniqueID", LastRackIdx,
// AutoUpdate, geometry; Status_Timer off; the settings and the rack list file (a file that
// cannot be written is logged and printed on standard error, and the close goes on); then the
// racks are freed (each client's connection before its peers) and the lists emptied. SIGTERM,
// SIGINT, SIGHUP, Exit_TB and the tray's "Exit" all close the window this way.
//
// No handler waits on the network: clients connect without waiting (rack/cl_ZelRackClient.h).
// GUI thread only.
#pragma once

#include "core/mainwindow_intf.h"
#include "engine/clserv_settings.h"
#include "platform/TThreadList.h"
#include "rack/racklists.h"
#include "rack/rackstore.h"
#include "rack/thrdAyt.h"

#include <QDateTime>
#include <QDialog>
#include <QList>
#include <QMainWindow>
#include <QPointer>
#include <map>
#include <memory>

class QLineEdit;
class QLabel;
class QMenu;
class QSystemTrayIcon;
class QTabWidget;
class QTimer;
class QToolButton;
class QWidget;
class TAddRackClients_Form;
class TConn_Form;
class TRackAutoResp;
class TRack_Form;
class TSendigThread;
class TTreeRack_Frame;
class TZelRackClientSettings_Form;
class TMsgSend_Form;
class TProxy_Form;
class TSingleMsg_Form;
struct TSeqDialogs;
namespace zelrack {
class TSettings_Form;
} // namespace zelrack

// "Setup Rack-Instance": the name of a new or edited rack.
class TNewRackInstance_Form : public QDialog {
public:
    explicit TNewRackInstance_Form(QWidget *parent = nullptr);
    QLineEdit *Name_Edit = nullptr;
};

struct TReconnectListEntry {
    qint64 Queued = 0; // ms since the epoch
    qint32 SlotIndex = -1;
};

class TZelRack_MainForm : public QMainWindow, public TMainWindowIntf {
public:
    explicit TZelRack_MainForm(QWidget *parent = nullptr);
    ~TZelRack_MainForm() override;

    // TMainWindowIntf
    HWND Handle() const override { return m_handle.Handle(); }
    void LogClientMsg(const QString &text, PClientListEntry client, TLogLevel level) override;
    void SendToClient(const QString &, const QString &, bool, PClientListEntry, PDataPacket) override {}
    bool IsConnectionActive() const override { return true; }

    void LogInfo(const QString &Text);
    void ShowLogWindow(bool Show);
    void ArrangeLogPanel();
    void SetupLogWindow();

    // Racks.
    void AddRack();
    void EditRack_TBClick();
    void DelRack_TBClick();
    PZelRackListEntry FindRackByTab(qint32 TabIndex) const;
    TRackStore &Store() { return m_store; }
    QWidget *RackTab(qint32 Number) const;
    // The rack's tree ("RackTree_<n>") and its hidden rack window ("RackForm_<n>").
    TTreeRack_Frame *TreeFrame(qint32 Number) const;
    TRack_Form *RackForm(qint32 Number) const;
    TTreeRack_Frame *FrameOfSlot(PRackClientListEntry Slot) const;
    TZelRackClientSettings_Form *ClientSettingsForm() const { return m_clientSettings; }
    TAddRackClients_Form *AddClientsForm() const { return m_addClients; }
    // The wait form (nested; shown only while the window is visible).
    void ShowWait() { showWait(); }
    void CloseWait() { closeWait(); }
    // The keep-alive client list (slot numbers, each at most once) and the schedule the
    // keep-alive thread reads (rack/thrdAyt.h). AddAytClient lists a slot of a rack (a slot not
    // yet appended to its rack, such as a new client of an open dialog, is not listed) or
    // updates its schedule from the slot; RemoveAytClient takes it out. Neither stops the
    // thread: the change is made under the list's lock and wakes it.
    void AddAytClient(qint32 SlotIndex);
    void RemoveAytClient(qint32 SlotIndex);
    // On: starts the keep-alive thread when none runs; off: ends it and waits.
    void SetAytThread(bool On);
    TThreadList<qint32> &AytClientList() { return m_aytClients; }
    // Takes a slot about to be freed out of every list that names it (reconnection,
    // keep-alive, every proxy's clients and every running proxy thread's targets), each under
    // its lock.
    void RemoveSlotFromLists(qint32 SlotIndex);
    // Writes the rack list file (the wait form for more than 10 racks when ShowWait); a failure
    // is logged and printed on standard error.
    bool WriteRackList(bool ShowWait);
    void ReadRackList();

    // ---- settings, list files and worker threads (rack/mainform_work.cpp) --------------------
    void LoadSettings();
    void SaveSettings();
    // The settings value the engine's processor dialogs work on: the library directory of the
    // processor list (PreProc/ in the rack's configuration directory) and the processor test
    // window's values (section "ProcTest" of the rack's settings file). Its other fields stay
    // unused.
    TClSvrSettings &ProcSettings() { return m_procSettings; }
    // The sending thread: on starts it when none runs; off ends it and waits.
    void SetSendThread(bool On);
    TSendigThread *SendThread() const { return m_sendThread.get(); }
    TAytThread *AytThread() const { return m_aytThread.get(); }
    TAytSchedule &AytSchedule() { return m_aytSchedule; }
    // The automatic-response thread (rack/thrdAutoResp_rack.h): on starts it when none runs,
    // off ends it and waits; the state asked for is kept, so the settings window and the
    // client dialog leave it as they found it.
    void SetAutoRespThread(bool On);
    TRackAutoResp *AutoResp() const { return m_autoResp.get(); }
    // The rack's connections window (rack/frm_connclients.h), made with the rack.
    TConn_Form *ConnForm(qint32 Number) const;
    // Shows it over the peers of Slot (a server kind of that rack); hides it when Show is false.
    void ShowConnClients(PZelRackListEntry Rack, PRackClientListEntry Slot, bool Show);
    bool AutoRespThreadOn() const { return m_autoRespOn; }
    // A keep-alive entry was edited: the slots that use it send its new text.
    void AytMsgChanged(const PAytMsgListEntry &Entry);
    // Deletes a keep-alive entry: the slots that used it keep no message (written as -1), the
    // thread's schedule drops it, and the rack list file is written when a slot changed.
    void DeleteAytMsg(const PAytMsgListEntry &Entry);
    bool WriteAytListFile();
    // The settings window (modal). Config_TB stops the keep-alive and automatic-response
    // threads around it and starts them again, also after a failure; the tray's "Settings" and
    // the choosers leave them running.
    qint32 OpenSettings();
    void Config_TBClick();
    zelrack::TSettings_Form *SettingsForm();
    // The choosers of the client dialog: the settings window in smAyt / smResp; after OK the
    // entry chosen there (nullptr when none or after Cancel).
    PAytMsgListEntry ChooseAytMsg();
    PAutoListEntry ChooseAutoResp();
    QString AytListFile, PreProcFile, AutoRespFile, ProxyListFile, MainMsgFile;

    void Show_TimerTimer();
    void Reconnect_TimerTimer();
    void ToggleMainWindow();
    void Exit_TBClick() { close(); }

    QList<TReconnectListEntry> &ReconnectList() { return m_reconnect; }
    bool Closing() const { return m_closing; }

    QWidget *Top_Panel = nullptr;
    QTabWidget *Rack_PageControl = nullptr;
    QWidget *Log_Panel = nullptr;
    QWidget *Main_Splitter = nullptr;
    QToolButton *AddRack_TB = nullptr, *EditRack_TB = nullptr, *DelRack_TB = nullptr, *SendMsg_TB = nullptr,
                *Proxy_TB = nullptr, *Messages_TB = nullptr, *Log_TB = nullptr, *Config_TB = nullptr,
                *Help_TB = nullptr, *About_TB = nullptr, *Exit_TB = nullptr;
    QTimer *Show_Timer = nullptr, *Status_Timer = nullptr, *IpcRack_Timer = nullptr, *Reconnect_Timer = nullptr;
    QSystemTrayIcon *TrayIcon1 = nullptr;
    QMenu *PopupMenu1 = nullptr;
    TNewRackInstance_Form *NewRackInstance_Form = nullptr;
    // The hint over the tab area while no rack exists.
    QLabel *Empty_Label = nullptr;
    QString RackListFile;

protected:
    bool event(QEvent *e) override;
    bool eventFilter(QObject *o, QEvent *e) override;
    void showEvent(QShowEvent *e) override;
    void closeEvent(QCloseEvent *e) override;

private:
    void FormCreate();
    void FormShow();
    void FormClose();
    void HandleActionMessage(qint32 Code, qint32 SlotIndex);
    void HandleLayoutMessage(qint32 Code, qint32 LParam);
    void rackAdded(PZelRackListEntry Entry);
    void freeRackWindows(PZelRackListEntry Entry);
    void updateEmptyHint();
    void removeSlotsFromLists(PZelRackListEntry Entry);
    void showWait();
    void closeWait();
    void stopWorkers();

    TWindowHandle m_handle;
    TRackStore m_store;
    std::map<qint32, QPointer<QWidget>> m_tabs; // rack number → its tab sheet
    std::map<qint32, QPointer<TTreeRack_Frame>> m_frames;
    std::map<qint32, std::unique_ptr<TRack_Form>> m_rackForms;
    TThreadList<qint32> m_aytClients;
    TZelRackClientSettings_Form *m_clientSettings = nullptr;
    TAddRackClients_Form *m_addClients = nullptr;
    QList<TReconnectListEntry> m_reconnect;
    bool m_shown = false;
    bool m_closing = false;
    bool m_closed = false;

public:
    // The longest time between two Status_Timer ticks so far (ms; the benchmark reads it on
    // stderr at close with ZELRACK_STATUS_GAP set).
    qint64 StatusGapMax = 0;

private:
    qint64 m_lastStatusTick = 0;
    qint32 m_waitNesting = 0;
    // Settings, list files and threads (rack/mainform_work.cpp).
    TClSvrSettings m_procSettings;
    void createLists();
    void startWorkers();
    void freeLists();
    void processorDeleting(PPreProcessor Proc);
    TAytSchedule m_aytSchedule{m_aytClients};
    std::unique_ptr<TSendigThread> m_sendThread;
    std::unique_ptr<TAytThread> m_aytThread;
    zelrack::TSettings_Form *m_settings = nullptr;
    qint32 m_procHook = -1;
    bool m_autoRespOn = false;
    std::unique_ptr<TRackAutoResp> m_autoResp;
    std::map<qint32, std::unique_ptr<TConn_Form>> m_connForms;
    void connFormClosed(qint32 Number);

public:
    // ---- message sequences and single messages (rack/mainform_seq.cpp) ----------------------
    // The main sequence window (SendMsg_TB; the proxies send through its SendMessage), each
    // rack's own sequence window ("SendMsgFormRack_<n>", its tree's SendMsg_TB) and single-message
    // window ("SingleMsgForm_<n>", its tree's SingleMsg_TB); nullptr for a rack that is gone.
    TMsgSend_Form *MainSendForm() const { return m_mainSend.get(); }
    TMsgSend_Form *RackSendForm(qint32 Number) const;
    TSingleMsg_Form *SingleMsgForm(qint32 Number) const;
    // The four sequence dialogs, made once and shared by the sequence windows.
    TSeqDialogs &SeqDialogs();

private:
    void seqCreate();
    void seqShow();
    void seqClose();
    void seqRackAdded(PZelRackListEntry Entry);
    void seqRackFreed(PZelRackListEntry Entry);
    std::unique_ptr<TMsgSend_Form> m_mainSend;
    std::map<qint32, std::unique_ptr<TMsgSend_Form>> m_rackSend;
    std::map<qint32, std::unique_ptr<TSingleMsg_Form>> m_singleMsg;
    std::unique_ptr<TSeqDialogs> m_seqDialogs;

public:
    // The proxy window (Proxy_TB; rack/frm_proxy.h). Its proxies run only while it is open; it
    // closes before the workers end and the slots go.
    TProxy_Form *ProxyForm() const { return m_proxyForm.get(); }

private:
    std::unique_ptr<TProxy_Form> m_proxyForm;
};

extern TZelRack_MainForm *ZelRack_MainForm;
