// The ping tree frame TPing_Frame: the toolbox's working area on the main window's first page.
// Ping_VST shows GroupList as one top row, one group row per group, one entry row per member
// and at most one MAC row below an entry (its MAC address and vendor). The tree is a view: rows
// point at the records and never own them; ticking a box changes bActive of its entry or group
// at once. Every cell (text, image, font, colour) is computed from the records when it is
// painted; only the DP levels are written back into the row's node data. Sorting by a header
// click reorders rows only (records, member lists and the file keep their order); the header's
// menu hides and shows the twelve switchable columns.
//
// The records are the TToolboxLists value handed in at construction (the main window's; a
// test's own); the frame hands it on to its run and its group dialog.
//
// InitFrame (first show of the main window) reads the list file named by IniPingFn and builds
// the tree; DoneFrame (close sequence) writes it back. Later parts plug in through the hooks
// below: the ping cycle (SetAutoPing, StopPing, RefillThreads), the editing commands, the
// filter and search (ShowSearch, SetSearchVisible, ApplyFilter), the column layout store.
//
// The ping cycle: the run control is a non-visual object of its own (TPingRun, pingrun.h) that
// the frame drives and hears by signals: "Ping All", "Ping" and the automatic cycle queue the
// entries of the rows they start (each at most once per run) and the run starts one TPingThread
// per entry, at most IniPingThreads at a time (0: no limit), more on every refill (code 3). The
// result tick (1000 ms) collects finished passes into their entries and posts code 1, then 3
// while entries are pending or 2 when none is; StopPing ends the run (abandons passes still
// running, collects finished ones, counts statistics of the run's groups, queues the Nagios
// records) and posts 11, 12, 13. The watchdog (5000 ms) gives up a pass after the entry's own
// worst case (PassLimitMs, never below 30 s). Rows are found through one map per pass over the
// list (fr_ping_cycle.cpp). // The report and the two result views are in fr_ping_report.cpp.
//
// Layout: the tool bar's buttons carry short captions (the hint names the command) and are as
// wide as their captions; PingTop_PanelResize lays them out in command order and starts a new
// row where the next would pass the right edge, the bar growing to hold its rows. The status
// panel shows one column per indicator group (title, LEDs with their captions beside them,
// value labels sized for their widest value); the bottom panel is as high as it needs.
// GUI thread only.
#pragma once

#include "toolbox/tbdatadefs.h"
#include "toolbox/multisetvalues.h"

#include <QFrame>
#include <QHash>
#include <QSet>
#include <functional>
#include <QIcon>
#include <QPointer>
#include <QTreeWidget>
#include <QTreeWidgetItem>

class QMenu;
class QTimer;
class QToolButton;
class QPushButton;
class QAction;
class TLedLabel;
class TBevelLabel;
class TRegistryStore;

namespace zeltoolbox {

class TPing_Frame;
class TFindDialog_Form;
class TSetIpGroup_Form;
class TAddIp_Form;
class TIpSetMulti_Form;
class TNagiosThread;
class TPingRun;

// Row kinds and result levels.
enum TNodeKind : qint32 { nkTop = 0, nkGroup = 1, nkEntry = 2, nkMac = 3 };
constexpr qint32 LevelNone = -1, LevelUnknown = 0, LevelError = 1, LevelWarn = 2, LevelOk = 3, LevelDpRuns = 19;

struct TPingNodeData {
    PPingListEntry entry = nullptr;
    qint32 IcmpLevel = -1;
    qint32 IpLevel = -1;
    qint32 Dp1Level = -1;
    qint32 Dp2Level = -1;
    qint32 NodeKind = nkTop;
    PGroupListEntry group = nullptr;
    quint32 Expanded = 0;
    qint32 RowNumber = 0;
};

// Column indices (design order).
enum TPingColumn : int {
    colIpAddress = 0,
    colDescription,
    colLastPing,
    colResult,
    colResponse,
    colPingError,
    colInfoText,
    colP,
    colIP,
    colLastOk,
    colDP1,
    colDP2,
    colCntDp1,
    colCntDp2,
    colLastOkDp,
    PingColumnCount
};

class TPingTreeItem : public QTreeWidgetItem {
public:
    explicit TPingTreeItem(TPing_Frame *frame) : QTreeWidgetItem(UserType), Frame(frame) {}
    QVariant data(int column, int role) const override;
    bool operator<(const QTreeWidgetItem &other) const override;
    mutable TPingNodeData Data;
    Qt::CheckState LastCheck = Qt::Unchecked;
    TPing_Frame *Frame;
};

class TPing_Frame : public QFrame {
    Q_OBJECT
public:
    // Lists are the monitor's lists the frame shows and edits (the main window's; a test's own).
    explicit TPing_Frame(TToolboxLists &Lists, QWidget *parent = nullptr);
    ~TPing_Frame() override;

    // ---- life cycle (main window) ----
    void InitFrame();
    void DoneFrame();
    void EscapePressed();
    void UpdateButtons();
    void UpdateThreadLabels();

    // ---- list file ----
    void ReadPingList(const QString &FileName);
    // False when nothing was written (no name chosen, or the write failed: logged, Error).
    bool WritePingList(const QString &FileName, QString *Error = nullptr);
    bool IsGroupExpanded(PGroupListEntry Group) const;

    // ---- tree routines ----
    void BuildTree();
    TPingTreeItem *AddGroupNode(PGroupListEntry Group, TPingTreeItem *Before = nullptr);
    void AddMacNode(TPingTreeItem *EntryRow);
    void DeleteNodes(TPingTreeItem *Row, bool WithSiblings);
    void SelectNode(TPingTreeItem *Row, bool Expand, bool Scroll);
    TPingTreeItem *FindGroupNode(PGroupListEntry Group) const;
    void RestoreExpanded();
    void NumberRows();
    void UpdateCheckStates();
    void AggregateLevels();
    void SetEntryActive(TPingTreeItem *Row, bool Active);
    void SetGroupActive(TPingTreeItem *Row, bool Active);
    static void ResetNodeLevels(TPingNodeData &Data);
    TPingTreeItem *TopRow() const;
    static TPingTreeItem *Row(QTreeWidgetItem *item) { return static_cast<TPingTreeItem *>(item); }

    // ---- display ----
    QString Ping_VSTGetText(const TPingTreeItem *Row, int Column) const;
    // Kind: 0 normal/selected image, 1 state image. -1 for none.
    qint32 Ping_VSTGetImageIndex(const TPingTreeItem *Row, int Kind, int Column) const;
    QColor CellBackground(const TPingTreeItem *Row) const;
    // Font and colour of a cell's text (not selected).
    QFont CellFont(const TPingTreeItem *Row, int Column) const;
    QColor CellTextColor(const TPingTreeItem *Row, int Column) const;
    int Ping_VSTCompareNodes(const TPingTreeItem *A, const TPingTreeItem *B, int Column) const;
    void Ping_VSTHeaderClick(int Column, Qt::MouseButton Button = Qt::LeftButton);
    void SetupColumnVisiblity(QAction *Item);
    QString TimeStamp(TDateTime t) const;
    QIcon Image(qint32 Index) const;
    int SortColumn() const { return m_sortColumn; }
    Qt::SortOrder SortOrder() const { return m_sortOrder; }

    // ---- hooks of the ping cycle, filter and search (filled by their parts) ----
    void SetAutoPing(bool On);
    void StopPing(bool Finished);
    void RefillThreads();

    // ---- action processor (the "Action" button; toolbox/fr_ping_action.cpp) ----
    // The program-wide action processor on the focused entry row, or on every selected entry
    // row in tree order; "No Action-Processor defined!" when the configured one is missing.
    void Action_TBClick();
    // One call for one entry row: the input "addr=<IPv4>" CR LF "port=" CR LF "prot=" CR LF
    // "resp=", the configured parameters (every "<!IP-ADDR!>" replaced by the address) or, when
    // those are empty, the processor's own; the result logged (the output only at level 4).
    void RunActionProcessor(TPingTreeItem *Row, PPreProcessor Proc);

    // The monitor's lists, handed in by the owner (never freed here).
    TToolboxLists &Lists;

    // ---- components ----
    QWidget *PingTop_Panel = nullptr;
    QToolButton *Expand_TB = nullptr, *Collapse_TB = nullptr, *AddIp_TB = nullptr, *Edit_TB = nullptr,
                *DelIp_TB = nullptr, *Open_TB = nullptr, *Save_TB = nullptr, *CheckAll_TB = nullptr,
                *DecheckAll_TB = nullptr, *Success_TB = nullptr, *Fail_TB = nullptr, *Filter_TB = nullptr,
                *FilterEdit_TB = nullptr, *Search_TB = nullptr, *Report_TB = nullptr, *Description_TB = nullptr,
                *AutoPing_TB = nullptr, *Down_TB = nullptr, *Up_TB = nullptr;
    QTreeWidget *Ping_VST = nullptr;
    QMenu *PopupMenu1 = nullptr;
    QWidget *PingBottom_Panel = nullptr;
    QWidget *Status_Panel = nullptr;
    QPushButton *Action_TB = nullptr, *Start_TB = nullptr, *Ping_TB = nullptr, *Stop_TB = nullptr;
    TLedLabel *Start_LED = nullptr, *Data_Led = nullptr, *Auto_Led = nullptr;
    TLedLabel *Nagios_Led = nullptr, *NagiosData_Led = nullptr, *NagiosErr_Led = nullptr;
    TLedLabel *Notify_Led = nullptr, *NotifyData_Led = nullptr, *NotifyErr_Led = nullptr;
    TBevelLabel *Thrd_Label = nullptr, *Time_Label = nullptr, *NagiosPost_Label = nullptr, *Mail_Label = nullptr,
                *AppStart_Label = nullptr;
    QTimer *Result_Timer = nullptr, *Auto_Timer = nullptr, *Nagios_Timer = nullptr, *ThrdCheck_Timer = nullptr;

    // ---- the run control (toolbox/pingrun.h): owned; Result_Timer, Auto_Timer and
    // ThrdCheck_Timer are its timers ----
    TPingRun *Run = nullptr;
    bool AutoPingOn = false;
    QTreeWidgetItem *SearchStart = nullptr;

    // ---- finding hosts: filter, search, column layout (fr_ping_find.cpp) ----
    // The filter (TbSettings.FilterConfig) hides entry rows only: a row stays when one switched-on
    // criterion holds; off shows every entry row. One walk of the tree per call.
    // The search walks rows in tree order (hidden and collapsed ones too) from SearchStart,
    // the focused row or the first row; a hit is selected, focused and centred and its
    // sibling becomes the next start. Search_TB's "Tag" property is 1 while the dialog is
    // considered shown. The column layout lives under the instance key ("s_101", "sd_101",
    // "w_<i>_101", "v_<i>_101", "p_<i>_101"); any missing value gives the default widths and
    // visibility while the sort read before stays.
    void SetupFindControls();
    void Filter_TBClick();
    void FilterEdit_TBClick();
    void Search_TBClick() { ShowSearch(false); }
    void ApplyFilter(bool On);
    void ShowSearch(bool Force);
    void SetSearchVisible(bool Show);
    void FindNext(TFindDialog_Form *Dialog);
    void SearchClosed();
    void RestoreColumnLayout();
    // Widens the columns that are narrower than their captions or the texts in view.
    void FitColumnsToText();
    void SaveColumnLayout();
    void SetColumnState(int Column, bool Visible, int MenuIndex, int Position);
    void SaveColumnState(TRegistryStore &Reg, int Column);
    void RefreshGroupRows(QTreeWidgetItem *OldFocus);
    // The text the search compares for a row by the column (SearchCol).
    QString SearchTextOf(const TPingTreeItem *Row, qint32 Column) const;
    // True when the row meets a switched-on criterion of TbSettings.FilterConfig.
    bool FilterMatches(const TPingTreeItem *Row) const;

    // ---- what a run hands on: Nagios, group result processors, notification mails ----
    // (fr_ping_results.cpp) Run on 0xA701 code 2 after StopPing(true), in this order.
    void SendNagiosResults();
    // Code 6: Serial is the completion's worker (0 or -1: the current one); an older worker's late
    // completion is dropped.
    void HandleNagiosResult(qint64 Serial = -1);
    void RunGroupResultProcessors();
    void TriggerNotificationMails();
    void Nagios_TimerTimer() { SendNagiosResults(); }
    void ShowNagiosPostCount();
    // Ends and frees a worker still held (bounded: its request is cut short).
    void FreeNagiosWorker();
    qint32 GetGroupLevel(PGroupListEntry Group) const;
    qint32 GetGroupActiveCount(PGroupListEntry Group) const;
    qint32 GetGroupAnsweringCount(PGroupListEntry Group) const;
    QString GetGroupOkErrText(PGroupListEntry Group) const;
    // The address texts (dotted IPv4, IPv6 or URI) of the group's entries that show an error.
    QStringList GetGroupFailedList(PGroupListEntry Group) const;
    bool EntryHasError(PPingListEntry Entry) const;
    qint32 GetEntryIcmpLevel(PPingListEntry Entry) const;
    qint32 GetEntryIpLevel(PPingListEntry Entry) const;
    // The notification mail text of one entry: "<address> [<descr>] : icmp = .. | ip = .." + LF,
    // the address as the entry holds it (dotted IPv4, IPv6 or URI).
    static QString NotifyLine(const TPingListEntry &Entry, qint32 IcmpLevel, qint32 IpLevel);
    // The clock of the results steps (tests set it).
    static std::function<TDateTime()> ResultsClock;
    TNagiosThread *NagiosWorker = nullptr;
    qint64 NagiosSerial = 0;

    // ---- ping cycle: starts, result tick, watchdog, report and result views ----
    // (toolbox/fr_ping_cycle.cpp, toolbox/fr_ping_report.cpp)
    void AutoPing_TBClick();
    void Auto_TimerTimer();
    void Start_TBClick();
    void Ping_TBClick();
    void Stop_TBClick() { StopPing(true); }
    bool CanStartPing(bool ShowErrors);
    bool IsGroupIdle(PGroupListEntry Group);
    void StartNodePing(TPingTreeItem *Node, bool Auto);
    void StartGroupPing(TPingTreeItem *GroupNode, bool Auto);
    void DropInfoNode(TPingTreeItem *Node);
    void QueueEntry(PPingListEntry Entry);
    void StartRun();
    void StartEntryThread(PPingListEntry Entry);
    QString GetEntryLabel(PPingListEntry Entry);
    int GetSelectedCount() const;
    void UpdateAutoLed(bool AnyAuto);
    void Result_TimerTimer();
    void EvaluateLevels();
    TPingTreeItem *FindEntryNode(PPingListEntry Entry) const;
    // The active rows below a group row, and its entries that answered (null: 0).
    static qint32 CountActive(const TPingTreeItem *GroupRow);
    static qint32 CountAnswering(const TPingTreeItem *GroupRow);
    void ThrdCheck_TimerTimer();
    // The watchdog's limit for a pass of the entry: its own worst case, never below 30 s.
    static qint64 PassLimitMs(const TPingListEntry &Entry);
    // An entry leaves the run (its worker abandoned): before the entry is freed.
    void ForgetEntry(PPingListEntry Entry);
    void Report_TBClick();
    void ReportGroup(TPingTreeItem *GroupRow);
    void Success_TBClick() { ApplySuccessFilter(); }
    void Fail_TBClick() { ApplyFailFilter(); }
    void ApplySuccessFilter();
    void ApplyFailFilter();
    void SetSuccessVisibility(TPingTreeItem *GroupRow, bool Down);
    void SetFailVisibility(TPingTreeItem *GroupRow, bool Down);
    void Test_TBClick() {}
    TPingTreeItem *RefocusNode = nullptr;
    // Shows a refusal ("ERROR : ..."): logged, and in a message box where one can be answered.
    std::function<void(const QString &)> ShowRefusal;
    // The start found root rights (the main window hands it on): without them no pass starts.
    bool RootUser = false;

    // ---- editing the tree: the commands of the tool bar (fr_ping_cmds.cpp) ----
    // Add, Edit and Delete switch automatic monitoring off before they change anything and on
    // again at their end; every confirmed change writes the ping list (IniPingFn) at once.
    // Delete and Open take the affected entries out of a running pass first (they count as
    // done, their workers are abandoned) and drop queued Nagios records, group processor
    // requests and run notes of what they free, so they return at once. Open reads the chosen
    // file into a list of its own: only a file read whole replaces the tree and becomes the
    // current file; otherwise tree and current file stay (message and log line).
    void SetupEditCommands();
    void AddIp_TBClick();
    void Edit_TBClick();
    void DelIp_TBClick();
    void Up_TBClick();
    void Down_TBClick();
    void CheckAll_TBClick();
    void DecheckAll_TBClick();
    void Expand_TBClick();
    void Collapse_TBClick();
    void Description_TBClick() { ShowDescription(); }
    void Open_TBClick();
    void Save_TBClick();
    void SetNodeActive(TPingTreeItem *Row, bool Active);
    void ShowDescription();
    // The group and its entries leave the run's books (Nagios queue, processor requests, run
    // notes); the entries' workers are abandoned. Before the group is freed.
    void ForgetGroup(PGroupListEntry Group);
    // The entry's queued Nagios records are dropped and it leaves the run. Before it is freed.
    void ForgetEntryRecords(PPingListEntry Entry);
    // The entry dialog for one entry row (set by the entry dialog's unit): true when the
    // dialog's values were stored into the entry. Without it nothing is edited.
    std::function<bool(TPingTreeItem *)> EditEntryHook;
    // The multi-set form for two or more rows: true when confirmed, with the ticked values.
    std::function<bool(TMultiSetValues &)> EditMultiHook;
    // The group dialog (made at the first use, owned by the frame).
    TSetIpGroup_Form *GroupDialog();
    TSetIpGroup_Form *SetIpGroup_Form = nullptr;
    // The entry dialog and the multi-set form the group dialog's member page edits through
    // (made by the start, children of the main window; nullptr: that edit does nothing).
    QPointer<TAddIp_Form> AddIp_Form;
    QPointer<TIpSetMulti_Form> IpSetMulti_Form;

protected:
    void resizeEvent(QResizeEvent *e) override;

private:
    void makeImages();
    // The frame's parts, built top to bottom in tab order: the ping bar, the tree with its
    // columns and colours, the header's column menu, the bottom panel with the status panel
    // (one column of LEDs and values per indicator group) and the four big buttons.
    QWidget *newBarPanel();
    QTreeWidget *newTree();
    void newHeaderMenu();
    QWidget *newBottomPanel();
    void newStatusPanel();
    void Ping_VSTChecked(TPingTreeItem *Row);
    void itemChanged(QTreeWidgetItem *item, int column);
    void PingTop_PanelResize();
    void PingBottom_PanelResize();
    TPingTreeItem *newEntryRow(PGroupListEntry Group, PPingListEntry Entry);
    void setCheck(TPingTreeItem *Row, Qt::CheckState State);
    // ping cycle
    void connectPingCycle();
    QHash<PPingListEntry, TPingTreeItem *> entryRows() const;
    void setEntryLevels(PPingListEntry Entry, TPingTreeItem *Row);
    QList<QIcon> m_images;
    int m_updating = 0;
    int m_sortColumn = -1;
    Qt::SortOrder m_sortOrder = Qt::AscendingOrder;
};

} // namespace zeltoolbox
