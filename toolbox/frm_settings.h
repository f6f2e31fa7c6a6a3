// TSettings_Form ("Zel-Toolbox - Settings"): the toolbox's modal settings dialog. The tree
// "Settings" on the left (TNavPages) shows one page at a time, its tab captioned by the entry:
// "General", "ICMP Ping", "ARP / Scan", "Nagios Monitoring", "Data-Processors", "Rules",
// "eMail Notification" (the page "Tools" has no entry and no tab). FormShow loads the controls
// from TbSettings (with its ActionProcessor), the log window's settings frame (lent to "Log-Options" while
// the dialog shows) and the AutoUpdate flag; OK stores them back in a fixed order (Nagios_Post
// takes the time-out too; the action processor's run state starts from zero) and the main window
// then writes the settings file and AutoUpdate. Cancel stores nothing. What is saved while the
// dialog is open stays saved: the processor list (written at every close) and the rules.
//
// Rules page: the evaluation rules (AutoRespList, numbered "01", "02", ...) added, edited
// (TAutoResp_Form) and deleted; the rules file is written at once after each change and a
// failed write is logged ("write rules failed : <file> (<reason>)"). Both lists change only
// while no ping pass runs (WaitUntilNoPassRuns on the job list the dialog is made with, the
// main window's), so a pass never reads a freed rule or
// processor. PickRule shows the dialog reduced to its rules page and answers the rule focused
// at OK (-1 none), -2 after Cancel.
//
// "test URL" runs one GET of the typed URL on a THTTPRequestThread (TLS 1.2 only, peer and host
// verified, connecting and every stall bounded): the button is disabled while a test runs, only
// that test's answer is shown (the body up to 100 characters, else its first 100, a line feed
// and "..."; "failed" for an error or an empty body). A running test is ended when the dialog
// goes (program end). The token field is masked and never logged.
//
// The eMail page holds its two check boxes and MailAcc_Panel, the place of the mail account
// frame (MailFrameHook builds it there). The dialog is created once at program start (the main
// window's Settings_Form) and lives until the program ends. GUI thread only.
#pragma once

#include "core/gen_datadefs.h"
#include "toolbox/tbdatadefs.h"
#include "engine/ui/recordlistmodel.h"
#include "platform/TThread.h"

#include <QDialog>
#include <QIcon>
#include <QString>
#include <functional>
#include <memory>

class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QTabWidget;
class QToolButton;
class QTreeView;
class QTreeWidget;
class TPreProcSet_Frame;

namespace zeltoolbox {

class TNavPages;
class TSimplePreProc_Frame;
class TZelmora_MainForm;

enum THttpAction : qint32 { haNone = 0, haPost = 1, haGet = 2 };

class THTTPRequestThread;
using THTTPRequest_Ready =
    std::function<void(THTTPRequestThread *Sender, const QString &sResult, quint32 iLen, THttpAction httpAction)>;
using THTTPRequest_Error = std::function<void(THTTPRequestThread *Sender)>;

// One GET on its own free-on-terminate thread; the events run on the GUI thread while the
// worker waits, so the object is alive during a handler. Terminated before the answer: no event.
class THTTPRequestThread : public TThread {
public:
    // nullptr without OnReady.
    static THTTPRequestThread *Create(bool CreateSuspended, THttpAction Action, THTTPRequest_Ready OnReady,
                                      THTTPRequest_Error OnError, const QString &Url);
    // Connecting and every stall of the transfer, ms.
    static constexpr int IoTimeoutMs = 5000;

protected:
    void Execute() override;

private:
    THTTPRequestThread(bool CreateSuspended) : TThread(CreateSuspended) {}
    THTTPRequest_Ready FOnReady;
    THTTPRequest_Error FOnError;
    QString FUrl;
    THttpAction FAction = haNone;
};

// Waits (the GUI live, the wait form shown) until no ping pass runs; false when the program
// closes meanwhile. A pass given up by "Stop" or the watchdog has left PingJobList but may
// still be inside a rule's processor: it counts until its thread has ended.
bool WaitUntilNoPassRuns(TPingJobList &Jobs, QWidget *Parent);

class TSettings_Form : public QDialog {
    Q_OBJECT
public:
    // Jobs is the run's job list (the main window's): rules and processors change only while no
    // pass runs.
    explicit TSettings_Form(TPingJobList &Jobs, QWidget *parent = nullptr);
    ~TSettings_Form() override;

    // The main window's settings command on Owner's dialog (made here when the start made none):
    // true for OK.
    static bool ShowSettingsDialog(TZelmora_MainForm *Owner);
    // Rule picker: the idx of the rule focused at OK (-1 none), -2 after Cancel.
    qint32 PickRule();
    // The evaluation rules' file "rules_<n>.xml" (the start hands it on).
    QString RulesFileName;

    // ---- handlers ----
    void FormShow();
    void FormClose();
    void Ok_BitBtnClick();
    void NagiosAct_CBChange() { EnableNagiosControls(NagiosAct_CB_Checked()); }
    void Monitor_CBChange() { EnableMonitorPanel(); }
    void Threads_SpinEditChange() { UpdateThreadInfo(); }
    void TestUrl_TBClick();
    void CheckUpdat_TBClick();
    void AddResp_TBClick();
    void EditResp_TBClick() { EditRule(); }
    void DelResp_TBClick();

    // ---- own operations ----
    void ShowProcessorFrame(bool Show);
    void BuildSettingsTree();
    void ShowPage(qint32 PageIndex, bool Show, const QString &Caption);
    void EnableNagiosControls(bool Enable);
    void EnableMonitorPanel();
    void UpdateThreadInfo();
    void HttpRequestReady(THTTPRequestThread *Sender, const QString &sResult, quint32 iLen, THttpAction httpAction);
    void HttpRequestError(THTTPRequestThread *Sender);
    void FillRulesTree();
    void AddRuleNode(PAutoListEntry Entry);
    void RenumberRules();
    void EditRule();
    static qint32 CountActiveRules(PAutoListEntry Entry);
    // The texts of a rules row (columns 0..4) as the tree shows them.
    QString RuleCellText(qsizetype Row, int Column) const;
    // The URL test's answer box text for a body.
    static QString AnswerText(const QString &Body);
    bool TestRunning() const { return FHttpThread != nullptr; }

    // ---- fields ----
    TPreProcSet_Frame *FPreProcFrame = nullptr;
    THTTPRequestThread *FHttpThread = nullptr;
    QWidget *FMailFrame = nullptr;
    bool FSinglePage = false;
    qint32 FSelectedRuleIdx = -1;
    TSimplePreProc_Frame *FActProcFrame = nullptr;
    TNavPages *Nav = nullptr;
    // Builds the mail account frame in MailAcc_Panel (set by the mail accounts' unit); called
    // once at creation. The frame's show and close steps follow the dialog's.
    static std::function<QWidget *(QWidget *MailAcc_Panel)> MailFrameHook;
    std::function<void()> MailFrameShow, MailFrameClose;

    // ---- components ----
    QWidget *Bottom_Panel = nullptr;
    QPushButton *Ok_BitBtn = nullptr, *Cancel_BitBtn = nullptr;
    QTreeWidget *Set_VST = nullptr;
    QTabWidget *Settings_PageControl = nullptr;
    QWidget *TabSheet2 = nullptr, *TabSheet_Ping = nullptr, *TabSheet_Arp = nullptr, *TabSheet1 = nullptr,
            *TabSheet3 = nullptr, *TabSheet_Rules = nullptr, *TabSheet_Mail = nullptr, *TabSheet_Tools = nullptr;
    // General
    QCheckBox *AutoPing_CB = nullptr, *InitStat_CB = nullptr, *TrayIcon_CB = nullptr;
    QSpinBox *Threads_SpinEdit = nullptr;
    QLabel *ThrdInfo_Label = nullptr;
    QGroupBox *Log_GB = nullptr, *ActProc_GB = nullptr, *Update_GB = nullptr;
    QLineEdit *ExtIp_Edit = nullptr;
    QCheckBox *AutoUpdate_CB = nullptr;
    QPushButton *CheckUpdat_TB = nullptr;
    // ICMP Ping
    QCheckBox *Active_CB = nullptr, *Resolve_CB = nullptr, *ARP_CB = nullptr, *ShowDescr_CB = nullptr,
              *DisableIpMonitor_CB = nullptr, *Monitor_CB = nullptr, *MonPing_CB = nullptr, *MonIp_CB = nullptr,
              *MonDp1_CB = nullptr, *MonDp2_CB = nullptr, *NotifyIcmp_CB = nullptr, *NotifyIp_CB = nullptr;
    QSpinBox *PingCnt_SpinEdit = nullptr, *Timeout_SpinEdit = nullptr, *Ttl_SpinEdit = nullptr,
             *PreTime_SpinEdit = nullptr;
    QRadioButton *DateTime_RB = nullptr, *Time_RB = nullptr;
    QWidget *Nagios_Panel = nullptr;
    // ARP / Scan
    QSpinBox *ArpTimeout_SpinEdit = nullptr, *ArpRequest_SpinEdit = nullptr;
    QCheckBox *ResolveMacArp_CB = nullptr, *ResolveIpArp_CB = nullptr;
    // Nagios Monitoring
    QCheckBox *NagiosAct_CB = nullptr, *Grafana_CB = nullptr, *ZelProxy_CB = nullptr, *NagiosDebugHttp_CB = nullptr;
    QLineEdit *NagiosUrl_Edit = nullptr, *NagiosCont_Edit = nullptr, *NagiosToken_Edit = nullptr,
              *NagiosCmd_Edit = nullptr, *NagiosHost_Edit = nullptr;
    QToolButton *TestUrl_TB = nullptr;
    QSpinBox *NagiosTimeout_SpinEdit = nullptr;
    // Data-Processors
    QWidget *DataProc_Panel = nullptr;
    // Rules
    QWidget *Panel7 = nullptr;
    QToolButton *AddResp_TB = nullptr, *EditResp_TB = nullptr, *DelResp_TB = nullptr;
    QTreeView *Auto_VST = nullptr;
    TRecordListModel<PAutoListEntry> *Auto_Model = nullptr;
    // eMail
    QCheckBox *NotifyAct_CB = nullptr, *NotyfyDebug_CB = nullptr;
    QLabel *MailHeader_Panel = nullptr;
    QWidget *MailAcc_Panel = nullptr;
    TPingJobList &Jobs;

protected:
    void showEvent(QShowEvent *e) override;
    void done(int r) override;

private:
    bool NagiosAct_CB_Checked() const;
    void buildGeneralPage();
    void buildPingPage();
    void buildArpPage();
    void buildNagiosPage();
    void buildRulesPage();
    void buildMailPage();
    void writeRules();
    PAutoListEntry focusedRule() const;
    void httpDone();
    std::shared_ptr<TThreadControl> m_httpCtl;
    QIcon m_noRulesImage; // image 0 of the rules tree: an entry without rules
};

} // namespace zeltoolbox
