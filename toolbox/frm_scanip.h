// TScanIp_Form: the "Scan IP-Address" window. It lists the hosts of one IPv4 segment (256
// addresses, the entered address with its last octet 0 to 255) that the machine's ARP table
// knows: one TArpThread per address, all started at once, collected on the GUI thread by
// Result_Timer once a second. A thread that is done gives a row when it found a MAC address
// (shown in upper case, the vendor only with IniArpResolveMac) or a host name, else the line
// "IP: <addr> scan failed- time: -1 (-1)"; a thread still running after more than
// IniArpTimeOut whole seconds gives "IP: <addr> scan timeout- time: -1" and is abandoned: it
// frees itself when its look-up ends and touches nothing of the window. No routine of the
// window ever waits for an ARP thread, so a silent name server never freezes it. When no
// thread is left the scan ends: "Scan-Time" shows its milliseconds and the rows are sorted by
// address as an unsigned number. Log lines go through TZelmora_MainForm::LogMsg (info).
//
// The window normally lives docked as the main window's third page "Scan" (Dock_TB down,
// hidden after the first show; a double click on the page's tab floats it); undocked it floats as a window of its own, and closing the
// floating window docks it again (it never closes). Geometry "zelmora_scan_<n>" (top, left,
// width, height), column widths "w_0_103" ... "w_4_103" under the instance key. SaveState
// (close sequence) ends a scan, stores IniScanIpAddr, geometry and widths and closes the
// search dialog; it never closes the window. GUI thread only.
#pragma once

#include "toolbox/tbdatadefs.h"

#include <QRect>
#include <QTabWidget>
#include <QWidget>
#include <functional>
#include <memory>

class QLabel;
class QPushButton;
class QTimer;
class QToolButton;
class QTreeView;
class TBevelLabel;
class TLedLabel;
class TMod_IpAddr_Port_Frame;
template <typename T>
class TRecordListModel;

namespace zeltoolbox {

class TArpThread;
class TArpResolver;
class TFindDialog_Form;
class TZelmora_MainForm;

struct TScanJob {
    TArpThread *Thread = nullptr;
    std::unique_ptr<TPingListEntry> Entry;
    qint64 StartTime = 0; // monotonic ms
};

class TScanIp_Form : public QWidget {
    Q_OBJECT
public:
    explicit TScanIp_Form(QWidget *parent = nullptr);
    ~TScanIp_Form() override;

    // ---- operations ----
    void FormShow();
    void StartScan();
    void StopScan();
    void SetSearch(bool Value);
    void SetDocked(bool Value);
    void DockForm(bool Value);
    void RestoreFloatBounds();
    void SaveState();
    void LoadColumnWidths();
    void SaveColumnWidths();
    void ReportNodes(int First);
    void SortByAddress();
    // Widens the vendor and host name columns to their widest text.
    void FitColumnsToText();
    void FindNext(TFindDialog_Form *Dialog);
    void SearchClosed();
    void ClearJobs();
    void ClearResultTree();
    bool Docked() const;
    bool Scanning() const;

    // ---- handlers ----
    void Start_TBClick() { StartScan(); }
    void Result_TimerTimer();
    void Report_TBClick() { ReportNodes(0); }
    void Search_TBClick();
    void Dock_TBClick();
    void Top_PanelResize();
    void Scan_VSTClick();
    QString Scan_VSTGetText(const TPingListEntry *Row, int Column) const;

    // ---- state ----
    QList<TScanJob *> JobList; // owned
    qint64 ScanStart = 0;      // monotonic ms
    qint32 RunningCount = 0;
    qint32 MacCount = 0;
    qint32 FoundCount = 0;
    std::shared_ptr<const TArpResolver> Resolver;
    int NextSearchNode = -1;
    QRect FloatBounds{50, 50, 600, 400};
    qint32 TickCount = 0; // collection ticks so far (tests)
    // Receives every log line too (tests).
    std::function<void(const QString &)> OnLog;
    // The message box of a search without a hit (tests replace it).
    std::function<void(const QString &)> ShowMessage;
    // The dock site: the main window's page control, where the docked window is the page
    // "Scan"; set by InstallScanWindow.
    QTabWidget *DockSite = nullptr;

    // ---- components ----
    QWidget *Top_Panel = nullptr;
    QToolButton *Report_TB = nullptr, *Search_TB = nullptr, *Dock_TB = nullptr;
    QWidget *Addr_Panel = nullptr;
    QLabel *Label1 = nullptr;
    TMod_IpAddr_Port_Frame *ScanIpAddr_Frame = nullptr;
    QPushButton *Start_TB = nullptr;
    QTreeView *Scan_VST = nullptr;
    TRecordListModel<TPingListEntry *> *Scan_Model = nullptr;
    QWidget *Status_Panel = nullptr;
    TLedLabel *Start_LED = nullptr, *Data_Led = nullptr;
    TBevelLabel *Thrd_Label = nullptr, *Time_Label = nullptr, *Result_Label = nullptr;
    QTimer *Result_Timer = nullptr;

protected:
    void closeEvent(QCloseEvent *e) override;
    void resizeEvent(QResizeEvent *e) override;

private:
    void log(const QString &Text);
    void beginWait();
    void endWait();
    // Where the window floats as stored (centred on the screen when nothing is).
    QRect storedFloatBounds() const;
    QWidget *m_waitOwner = nullptr;
    bool m_waiting = false;
    bool m_fitPending = false;
};

// The program's scan window (nullptr before InstallScanWindow and after FreeScanWindow).
TScanIp_Form *ScanWindow();
// Creates the scan window and plugs it into the main window: shown and docked at the first
// tick (Dock_TB hidden), SaveState in the close sequence, the page change closing its search,
// a double click on the "IP-Addr" tab floating it.
void InstallScanWindow(TZelmora_MainForm *Main);
// Message 0xA701 code 5: the floating window takes its stored geometry.
void ScanWindowUndocked(qint32 Value);
void FreeScanWindow();

} // namespace zeltoolbox
