// The HTTP page of the client's main window: the URL list as a check-box list, editing with
// the URL dialog, loading and saving the list file, one request on demand, and runs of all
// checked entries at a fixed interval for a number of rounds or endlessly. Every request runs
// on its own THttpClientThread (client/thrd_httpclient.h); the page keeps the running-request
// list (its own, RunningCount()), gives up on a request after 60 s, shows per-entry results
// and counters, and tells the main window about traffic with its custom message. The page
// works on the settings value the main window hands it (the list file, interval, rounds,
// automatic start, HTTPS); each request thread gets a copy of what it needs (documents
// directory, one file per answer) at its start.
//
// The pace of a run: its timer (the shared sequence timer, a precise timer at UrlTime) asks
// for one request per tick, the first at the start, and the run keeps a clock from its start.
// A tick starts the requests due by that clock (one per UrlTime since the start, the first at
// once): on time that is the tick's own request; after late ticks (the GUI thread was busy)
// those the run is behind by, at most HttpRunCatchUpMax in one tick and, beyond the first,
// only while fewer than HttpRequestLimit() request threads are alive; one that finds nothing
// due starts nothing. So the n-th request never goes before n - 1 intervals, a 1 ms interval
// comes close to 1000 requests a second, and a stall is made up without a burst. The end of
// the last round is a tick of its own after the last request.
//
// GUI thread only. Request threads report by posting 0xAB92 to the page's own handle; the
// page reaches their threads only through their control blocks, so a thread that has freed
// itself is never touched. Entries are read and written under the URL list's lock.
//
// Bounds: making the page raises the soft open-file limit to the hard one (RaiseFileLimit).
// At most HttpRequestLimit() request threads are alive at once (threads asked to stop count
// until they have ended); a request due while that many run is not sent: it counts as a
// request and an error of its entry, the first of a series is logged ("HTTP request not
// sent: <n> requests running, the open-file limit allows <n>") and, when a request goes out
// again, how many were not sent. So a host that never answers cannot use up the program's
// files, and settings, lists and logs can still be written. DoneFrame (and the destructor)
// stop every request and wait until every request thread has ended (they end within a tenth
// of a second), so none outlives the window or the HTTP library.
//
// The black bar under the list has two rows, so that it fits the main window's default width:
// the LEDs with their captions, the indicators and the send buttons; under them interval,
// rounds and the counters, each beside its white caption, values light on their dark field.
//
// The state images of the rows are the suite's own files "HttpIdle.png" and
// "HttpRunning.png" in the Icons folder beside the executable (IconDir), so they show
// without an icon theme.
#pragma once

#include "client/thrd_httpclient.h"
#include "engine/clserv_settings.h"
#include "engine/ui/clserv_mainwnd.h"
#include "platform/TThreadList.h"
#include "platform/winmsg.h"

#include <QElapsedTimer>
#include <QWidget>
#include <functional>
#include <optional>

class QLabel;
class QPushButton;
class QSpinBox;
class QTimer;
class QToolButton;
class QTreeView;
class TBevelLabel;
class TLedLabel;
class TPreProcessor_Frame;
class TUrlListModel;

class THttpClient_Frame : public QWidget, public TClSvrPageFrame {
    Q_OBJECT
public:
    // The page works on Settings (the main window's value, which outlives it).
    THttpClient_Frame(QWidget *owner, PClSvrPreProcessor slot, TClSvrSettings &Settings);
    ~THttpClient_Frame() override;

    // TClSvrPageFrame
    QWidget *FrameWidget() override { return this; }
    void InitFrame() override;
    void DoneFrame() override;
    void SetRunning(bool Active) override;
    bool IsRunning() const override { return m_running; }
    void SetAutoLabel(bool Green) override;
    void TimerTick() override { RunNext(); }
    bool IsProcessorLoaded() const override;
    void SetProcessorActive(bool Active) override;
    void ClearProcessor() override;

    void RunNext();
    void FillTree();
    void AddEntry(PUrlListEntry Entry);
    void EditEntry();
    void StartRequest(quint32 EntryId);
    void StopAllRequests();
    void SaveList();
    void LoadColumnWidths();
    void SaveColumnWidths();
    // The focused row's entry id (ids start at 0), nothing without a focused row.
    std::optional<quint32> FocusedEntryId() const;
    void FocusEntry(quint32 Id);
    int RunningCount() const;
    HWND Handle() const { return m_handle.Handle(); }

    void Add_TBClick();
    void Del_TBClick();
    void Clear_TBClick();
    void Load_TBClick();
    void Save_TBClick();
    void Send_BtnClick();
    void Start_TBClick();
    void Status_TimerTimer();

    QWidget *Top_Panel = nullptr;
    QToolButton *Add_TB = nullptr;
    QToolButton *Edit_TB = nullptr;
    QToolButton *Del_TB = nullptr;
    QToolButton *Clear_TB = nullptr;
    QToolButton *Load_TB = nullptr;
    QToolButton *Save_TB = nullptr;
    QTreeView *URL_VST = nullptr;
    TLedLabel *List_LED = nullptr;
    TLedLabel *SeqData_LED = nullptr;
    TBevelLabel *Https_Label = nullptr;
    TBevelLabel *SSL_Label = nullptr;
    TBevelLabel *Auto_Label = nullptr;
    QSpinBox *Interval_SpinEdit = nullptr;
    QSpinBox *Loop_SpinEdit = nullptr;
    TBevelLabel *ML_Label = nullptr;
    TBevelLabel *Thread_Label = nullptr;
    QPushButton *Send_Btn = nullptr;
    QToolButton *Start_TB = nullptr;
    QTimer *Status_Timer = nullptr;

    // Set by the main window at its first show.
    static bool TlsAvailable;
    // The folder of the state images (ends with "/"); empty: "Icons/" beside the executable.
    static QString IconDir;
    // Requests due while the limit was reached, since the last one that went out.
    int NotSentCount() const { return m_notSent; }
    // The run's pace: its timer ticks (the start counts as one) and the requests it made due
    // (sent or counted as not sent), since the run's start.
    qint64 RunTicks() const { return m_runTicks; }
    qint64 RunIssued() const { return m_runIssued; }
    // Called after each request a run made due, with its entry id, in the order they went
    // (observers).
    std::function<void(quint32)> OnRunRequest;
    // Most requests one tick starts when the run is behind its clock.
    static constexpr int HttpRunCatchUpMax = 8;

protected:
    bool event(QEvent *e) override;

private:
    // The main window's sequence send timer, the request rate of a run (nullptr without one).
    QTimer *SeqTimer() const;
    void handleThreadMsg(WPARAM w, LPARAM l);
    // The run's next request in list order (the end of the rounds ends the run).
    void runOne();
    void setIdle();
    void postMain(WPARAM code, LPARAM param);
    void writeListFile();
    void releaseRecord(void *record);
    void processorChanged();
    void processorParamsChanged();
    void refresh();
    void waitForRequestThreads();
    static constexpr int HttpEndWaitMs = 10000;

    TWindowHandle m_handle;
    TClSvrSettings &m_settings;
    // The running requests (GUI thread; locked as the request records are shared with the
    // URL list's entries).
    mutable TThreadList<PHttpClientThrdListEntry> m_threads;
    QWidget *m_owner;
    PClSvrPreProcessor m_slot;
    TUrlListModel *m_model = nullptr;
    TPreProcessor_Frame *m_proc = nullptr;
    bool m_running = false;
    // The list differs from its file: only then does the close write it, so a file the page
    // could not make sense of is never replaced by an empty list.
    bool m_changed = false;
    bool m_refreshPending = false;
    std::optional<quint32> m_focusId; // the row a run requested last, selected with the next repaint
    QList<quint32> m_runList;         // ids of the checked entries of the current run, in row order
    qint32 m_nextIndex = 0;
    qint32 m_rounds = 0;
    qint32 m_started = 0;
    int m_notSent = 0;
    QElapsedTimer m_runClock; // since the run's start
    qint32 m_runInterval = 1; // ms between the run's requests
    qint64 m_runIssued = 0;
    qint64 m_runTicks = 0;
};
