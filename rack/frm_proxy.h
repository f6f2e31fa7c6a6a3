// TProxy_Form: the rack's proxy window "Zel-Rack Proxy" (600 x 300, centred, unless a geometry
// is kept under "zelrack_proxy_main"), shown and closed by the main window's Proxy_TB. It lists
// ProxyList() in Proxy_VST (one check-box row per proxy, TProxyNodeData holding the shared
// record): "On" (image 1 in error, else 3 running, else 0), "Dat" (2 while messages pass),
// "DP" (12 when a processor is chosen), "Name" (bold), "Dest." (the number of its rack
// clients), "Info" (its IPC id). Ticking a row runs or stops its proxy; a double click edits.
//
// Proxies run only while the window is open (rack/thrd_proxy.h: one receive thread per proxy
// that waits in the library). The window's timers only refresh marks: ProxyIpc_Timer (100 ms)
// takes each running thread's last-data time and poll errors into bData / dtLastData / bError,
// Data_Timer (300 ms) clears bData 300 ms after the last message and repaints.
//
// Show: every proxy with bActive is started (its row ticked). Add: a new proxy (InitProxy, so a
// cancelled add still uses up its number) edited in TProxySet_Form; OK appends it and writes
// "ZelRackProxy.xml". Edit: a running proxy is stopped for the dialog and runs again afterwards,
// also when "Active" was cleared (the rule of the edit); OK writes the file. Delete (question
// "Delete selecteded Proxy! Are you sure?", caption "Zel-Rack"): the proxy is stopped, its
// thread joined, and only then its record leaves the list. Connect All / Disconnect All start
// every stopped / stop every running proxy.
//
// Close (also Exit_TB): first the file is written (so each stored bActive is the proxy's state
// at that moment), then the timers stop and every proxy is stopped (bActive cleared in memory,
// so opening the window again in the same run starts none), geometry kept, rows deleted, the
// main window's Proxy_TB released (tag 0), the main window restored and both MainWin_TB up.
// GUI thread only.
#pragma once

#include "engine/ui/recordlistmodel.h"
#include "rack/racklists.h"
#include "rack/thrd_proxy.h"

#include <QWidget>
#include <memory>

class QTimer;
class QToolButton;
class QTreeView;
class TProxySet_Form;
class TZelRack_MainForm;

struct TProxyNodeData {
    PProxyListEntry Proxy;
};
using PProxyNodeData = std::shared_ptr<TProxyNodeData>;

class TProxy_Form : public QWidget {
public:
    explicit TProxy_Form(TZelRack_MainForm *Host, QWidget *parent = nullptr);
    ~TProxy_Form() override;

    QWidget *Top_Panel = nullptr;
    QToolButton *AddProxy_TB = nullptr, *EditProxy_TB = nullptr, *DelProxy_TB = nullptr, *Connect_TB = nullptr,
                *Disconnect_TB = nullptr, *OnTop_TB = nullptr, *MainWin_TB = nullptr, *Config_TB = nullptr,
                *Exit_TB = nullptr;
    QTreeView *Proxy_VST = nullptr;
    QTimer *ProxyIpc_Timer = nullptr, *Data_Timer = nullptr;
    TProxySet_Form *ProxySet_Form = nullptr;
    // The toggle button that opened the window (released at close).
    QToolButton *Opener_TB = nullptr;

    void SetProxyActive(const PProxyListEntry &Proxy, bool On);
    bool EditProxy(const PProxyListEntry &Proxy);
    void RebuildProxyList();
    // Draws every row anew (a proxy's state changed outside the window).
    void RefreshRows();
    void AddProxy_TBClick();
    void EditProxy_TBClick();
    void DelProxy_TBClick();
    void Connect_TBClick();
    void Disconnect_TBClick();
    void ProxyIpc_TimerTimer();
    void Data_TimerTimer();

    // Rows (tests read what is drawn).
    qint32 RowCount() const;
    PProxyListEntry RowProxy(qint32 Row) const;
    QString CellText(qint32 Row, int Column) const;
    // The state image index a cell shows (-1 none).
    qint32 CellImage(qint32 Row, int Column) const;
    bool RowTicked(qint32 Row) const;
    void SetRowTicked(qint32 Row, bool On);
    void FocusRow(qint32 Row);
    qint32 FocusedRow() const;

protected:
    void showEvent(QShowEvent *e) override;
    void closeEvent(QCloseEvent *e) override;
    void resizeEvent(QResizeEvent *e) override;

private:
    QVariant cellData(const PProxyNodeData &Node, int Column, int Role) const;
    void layoutTopPanel();
    qint32 rowOf(const PProxyListEntry &Proxy) const;
    void writeFile();
    TProxyThread::TSendFn sendFn() const;

    TZelRack_MainForm *m_host;
    TRecordListModel<PProxyNodeData> *m_model = nullptr;
};
