// The log window of every GUI program but the message library editor. Its timer drains the
// log queue (core/datadefs_log.h), shows the lines in an owner-drawn list with optional
// colours and filters, and hands every entry to its daily log file (core/logfile.h:
// "<LogPath><n>_<yyyy>_<mm>_<dd>.log", CR LF line ends, each line in the file of its own date),
// whose writer thread formats and writes the file lines. A drain tick works within a budget
// (DrainBudgetEntries, DrainBudgetMs with DrainBudgetBytes) and leaves the rest to further ticks,
// the next one at once, so the GUI thread's other timers keep running during a flood; it takes
// nothing while the file's writer holds its most (TDailyLogFile::WriterBacklogMax). A burst
// beyond the log queue's bounds costs traffic lines only: the window shows and stores the
// program's own lines and the "<n> log lines dropped" line the queue adds when it drains again.
// List lines keep only what they show (the prefix and EntryLen characters; LogDetailTextMax for
// the detail pane).
// The first line of a new daily file starts one log-directory maintenance pass 500 ms later
// (Thread_Timer, core/thrd_logdir.h); the disk guard (CheckLog_Timer, each second) pauses file
// logging while less than about 2 GB are free on the disk of the default log directory. The
// window docks into the main window's log panel or floats, and opens the log
// directory in the file manager or the current file in the external log viewer.
//
// Messages posted to the notify handle (ProgramProfile().MsgLogWindow) carry a TLogWindowAction
// code: LogActFloated/1 when the window has floated out of its dock site, LogActClosed/0 when it
// closes.
#pragma once

#include "core/localnow.h"

#include "core/datadefs_log.h"
#include "core/logfile.h"
#include "core/ui/frm_logfilter.h"
#include "platform/winmsg.h"

#include <QAbstractListModel>
#include <QDateTime>
#include <QListView>
#include <QPointer>
#include <QRect>
#include <QStringList>
#include <QWidget>
#include <memory>

class QLabel;
class QPlainTextEdit;
class QSplitter;
class QTimer;
class QToolButton;
class TLogSetting_Frame;

// The lines of the log list, each with its TLogLbEntry, held by value in the model's rows (a
// trimmed or cleared line takes its entry with it). While updates are suspended appended lines
// and trims are collected and applied at once when updates resume. A line drained from the log
// queue is kept as its prefix (shared with the daily file's writer) and the start of its entry's
// text, and made into its text only when it is asked for (shown, copied), so a drain copies no
// line.
class TLogListModel : public QAbstractListModel {
    Q_OBJECT
public:
    explicit TLogListModel(QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;

    void BeginUpdate();
    void EndUpdate();
    void Append(const QString &line, TLogLbEntry entry);
    // The line prefix + " " + the first shown characters of entry.Text (at most
    // LogDetailTextMax), followed by "..." when cut.
    void AppendLine(const QString &prefix, TLogLbEntry entry, qsizetype shown, bool cut);
    // Deletes the first lines while more than max are held.
    void TrimTo(qsizetype max);
    void Clear();
    qsizetype Count() const { return m_rows.size() + m_pending.size(); }
    QString Line(qsizetype row) const;
    // The row's entry, or nullptr for no such row; valid until the model changes.
    const TLogLbEntry *Entry(qsizetype row) const;

    static constexpr int LevelRole = Qt::UserRole + 1;

private:
    struct TRow {
        QString Head; // the prefix, or the whole line when Shown is negative
        TLogLbEntry Entry;
        qint32 Shown = -1; // characters of Entry.Text after Head and a blank
        bool Cut = false;  // "..." at the end
    };
    void append(TRow &&row);
    static QString lineOf(const TRow &r);
    const TRow *rowAt(qsizetype row) const;
    QList<TRow> m_rows;
    QList<TRow> m_pending;
    int m_updating = 0;
    qsizetype m_trimTo = -1;
};

// The log list: fixed-height owner-drawn lines, several lines selectable, the background never
// erased. Up/Down with Ctrl add the line at the cursor to the selection, without Ctrl select
// only it; Escape selects only the line at the cursor; Shift-click adds the lines from the
// first selected one to the clicked one, Ctrl-click adds the clicked line, a plain click
// selects only the clicked line.
class TMyListbox : public QListView {
    Q_OBJECT
public:
    explicit TMyListbox(QWidget *parent = nullptr);
    TLogListModel *LogModel() const { return m_model; }
    int ItemHeight() const { return m_itemHeight; }
    QList<int> SelectedRows() const;

protected:
    void keyPressEvent(QKeyEvent *e) override;
    void mousePressEvent(QMouseEvent *e) override;
    void mouseMoveEvent(QMouseEvent *e) override;

private:
    void moveCursor(int delta, bool add);
    TLogListModel *m_model;
    int m_itemHeight = 13;
};

// The codes (WParam) of the log window's message, which every main window answers.
enum TLogWindowAction : qint32 {
    LogActWaitForm = 2,  // LParam 1 shows the wait form, else closes it
    LogActFloated = 101, // the window floated out of its dock site: the pages take their height again
    LogActArrange = 102, // the log panel arranged again
    LogActClosed = 103,  // the window closed: the main window's log button is released
};

class TLog_Form : public QWidget {
    Q_OBJECT
public:
    explicit TLog_Form(QWidget *parent = nullptr);
    ~TLog_Form() override;

    // Set-up, in the order the main window calls them.
    void SetInstanceNo(qint32 n);
    void SetDockSite(QWidget *site);
    void SetNotifyHandle(HWND handle) { NotifyHandle = handle; }
    void SetFilterListFile(const QString &fileName) { FilterListFile = fileName; }

    // Enabled: the drain timer gets the interval, then its enabled state.
    void SetLogTimer(bool Enabled, quint32 Interval);

    // Thread-safe producer (forwards to the log queue).
    static void QueueLog(const QString &Text, TLogLevel Level, bool Flag = true, const QDateTime &Time = LocalNow());
    // Writes the entry at once (GUI thread), without the queue and without the level threshold.
    void WriteLog(const QString &Text, TLogLevel Level, bool Flag = true, const QDateTime &Time = LocalNow());

    void UpdateFilterButton();
    void UpdateViewerButton();
    void DockLogWindow(bool Dock);
    void SetDockState(bool Docked);
    void SetSplitView(bool Show);
    // Whether a line's own text (without prefix) is shown: always while the filter button is
    // up or no filter exists; otherwise when at least one filter passes it.
    bool PassesFilter(const QString &Line) const;

    // The writer of one entry (drain and WriteLog): the list, and the daily file of the
    // entry's own date.
    void WriteEntry(const TLogListEntry &entry);

    // Timer handlers (public so the owner and tests can run one pass). One Log_TimerTimer pass
    // is one drain tick within the budget below; what it leaves follows on further ticks.
    void Log_TimerTimer();
    void CheckLog_TimerTimer();
    void Thread_TimerTimer();

    // Handlers of the buttons.
    void Start_TBClick();
    void Stop_TBClick();
    void Clear_TBClick();
    void LogDir_TBClick();
    void Mirvola_TBClick();
    void Copy_TBClick();
    void Filter_TBClick();
    void FilterEdit_TBClick();
    void Dock_TBClick(bool down);

    // The budget of one drain tick: it ends after DrainBudgetEntries entries, or once it has run
    // DrainBudgetMs and handled DrainBudgetBytes of text (LogEntryBytes), so a queue of small
    // entries is still drained whole in one tick.
    qsizetype DrainBudgetEntries = LogQueueCap + 1;
    qint32 DrainBudgetMs = 40;
    qsizetype DrainBudgetBytes = qsizetype(4) * 1024 * 1024;
    // Most entries taken from the log queue at once within a tick.
    static constexpr qsizetype DrainSliceEntries = 1024;

    // Fields.
    bool Running = true;
    QRect FloatRect;
    qint32 InstanceNo = 0;
    QPointer<QWidget> DockSite;
    HWND NotifyHandle = 0;
    qint32 DockedHeight = 0;
    QString FilterListFile;
    bool SplitView = false;
    TLogFilter_Form *FilterForm = nullptr;
    // The daily log file: its LogFileName, FileLogging (disk guard), NewFiles and last
    // maintenance run LogDirThread; its Now and FreeSpace are replaceable (tests). Owned here
    // and freed first in the destructor, so every line handed over is written before the
    // window goes.
    std::unique_ptr<TDailyLogFile> LogFile;

    // Components.
    QWidget *Top_Panel = nullptr;
    QToolButton *Start_TB = nullptr;
    QToolButton *Stop_TB = nullptr;
    QToolButton *Clear_TB = nullptr;
    QToolButton *LogDir_TB = nullptr;
    QToolButton *Mirvola_TB = nullptr;
    QToolButton *Copy_TB = nullptr;
    QToolButton *Filter_TB = nullptr;
    QToolButton *FilterEdit_TB = nullptr;
    QToolButton *Dock_TB = nullptr;
    QWidget *Panel1 = nullptr;
    QLabel *LogStatus_Label = nullptr;
    QSplitter *Log_Splitter = nullptr;
    QWidget *LB_Panel = nullptr;
    QWidget *Memo_Panel = nullptr;
    QTimer *Log_Timer = nullptr;
    QTimer *CheckLog_Timer = nullptr;
    QTimer *Thread_Timer = nullptr;
    TMyListbox *LogList = nullptr;
    QPlainTextEdit *DetailMemo = nullptr;

protected:
    void showEvent(QShowEvent *e) override;
    void closeEvent(QCloseEvent *e) override;

private:
    void setupLogProperties();
    // The list part of one entry (Time valid) with its first prefix.
    void showEntry(const TLogListEntry &entry, const QString &firstPrefix);
    void showFileError(const QString &text);
    void showFileName(const QString &fileName);
    void listSelectionChanged();
    // Ends the list's update of a drain tick; follow: the list showed its newest lines before.
    void endUpdate(int rememberedRow, bool follow);
    QString geometryPrefix() const;
    // Where the window floats as stored (a first place when none is).
    QRect storedFloatRect() const;
    QString splitterKey() const;

    QTimer *m_drainMore = nullptr; // the next drain tick while entries are left
    // The list shows its newest line and keeps it in view; false while its reader has scrolled
    // up (the vertical scroll bar tells).
    bool m_follow = true;
    bool m_needBounds = true;
    bool m_shownOnce = false;
    QPointer<TLogSetting_Frame> m_settingsFrame;
};

// The program's log window; created first by the program's main.
extern TLog_Form *Log_Form;
