/*
 * Takes log entries from the program's log queue, or directly through WriteLog, and sends each to
 * the daily log file and to an on-screen list. Log_TimerTimer drains the queue within a budget per
 * tick; WriteEntry stamps an entry, showEntry turns it into list lines, and LogFile queues it for
 * its writer. The list's model collects changes between BeginUpdate and EndUpdate, so a tick
 * causes few view updates. Running freezes the list alone, while the file goes on; m_follow says
 * whether the list stays at its newest line. List, model and timers belong to the GUI thread.
 */
#include "core/ui/frm_log.h"

#include "core/ui/fr_logset.h"
#include "core/trafficlog.h"
#include "core/ui/frm_shared.h"
#include "core/progprofile.h"
#include "core/regsettings.h"
#include "core/ui/formgeometry.h"
#include "platform/Process.h"

#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QSplitter>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <cstdio>

// Set by the first TLog_Form constructed and cleared when that same instance is destroyed; further
// instances leave it alone.
TLog_Form *Log_Form = nullptr;

namespace {

const QString kCaption = QStringLiteral("Log");

// A failure inside the writer costs the one entry; it is reported on standard error (the list
// and the file may be what failed).
void reportWriteFailure(const char *what)
{
    std::fprintf(stderr, "write log entry failed: %s\n", what);
}

bool isExistingDir(const QString &path)
{
    return !path.isEmpty() && QFileInfo(path).isDir();
}

QColor levelBackground(TLogLevel level)
{
    switch (level) {
    case lvSys: return QColor(143, 207, 241);
    case lvError: return QColor(255, 128, 128);
    case lvWarn: return QColor(240, 224, 144);
    case lvInfo: return QColor(255, 255, 255);
    case lvDebug: return QColor(218, 218, 218);
    }
    // Reached for a number outside the enum, which can occur because the delegate casts a plain
    // int from the model.
    return QColor(255, 255, 255);
}

QFont logFont()
{
    QFont f(QStringLiteral("Courier New"));
    // Where Courier New is not installed, the hint makes Qt look for a typewriter-style font
    // instead.
    f.setStyleHint(QFont::TypeWriter);
    f.setPixelSize(11);
    return f;
}

// Owner draw of one line: white (or the level's colour), a selected line dark blue with white
// text; the text 2 pixels from the left, centred by the height of "W".
class TLogLineDelegate : public QStyledItemDelegate {
public:
    TLogLineDelegate(TMyListbox *list) : QStyledItemDelegate(list), m_list(list) {}

    void paint(QPainter *p, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        const bool selected = option.state & QStyle::State_Selected;
        QColor bg(255, 255, 255);
        QColor fg(0, 0, 0);
        if (LogProps.EntryColor)
            bg = levelBackground(static_cast<TLogLevel>(index.data(TLogListModel::LevelRole).toInt()));
        // The selection is applied last, so it replaces the level colour.
        if (selected) {
            bg = QColor(0, 16, 96);
            fg = QColor(255, 255, 255);
        }
        p->save();
        p->fillRect(option.rect, bg);
        p->setFont(option.font);
        p->setPen(fg);
        const QFontMetrics fm(option.font);
        const int h = fm.boundingRect(QLatin1Char('W')).height();
        // With a row 15 pixels high and an h of 8, the text starts 3 pixels below the top of the
        // row.
        const int y = option.rect.top() + (option.rect.height() - h) / 2;
        p->drawText(QRect(option.rect.left() + 2, y, option.rect.width() - 2, h + fm.descent() + 2),
                    Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, index.data(Qt::DisplayRole).toString());
        if (selected && (option.state & QStyle::State_HasFocus) && m_list->hasFocus()) {
            QPen pen(QColor(255, 255, 255));
            pen.setStyle(Qt::DotLine);
            p->setPen(pen);
            // drawRect with a one-pixel pen reaches one pixel past the given width and height. The
            // adjustment keeps the frame inside this row, where the next row's painting cannot
            // cover it.
            p->drawRect(option.rect.adjusted(0, 0, -1, -1));
        }
        p->restore();
    }

    QSize sizeHint(const QStyleOptionViewItem &, const QModelIndex &) const override
    {
        // Horizontal scroll width 10000.
        return QSize(10000, m_list->ItemHeight());
    }

private:
    TMyListbox *m_list;
};

// SP_CustomBase stands for "no icon": the button then shows text. With an icon, text is not used.
QToolButton *makeTool(QWidget *parent, const char *name, const QString &text, const QString &hint,
                      QStyle::StandardPixmap icon = QStyle::SP_CustomBase)
{
    auto *b = new QToolButton(parent);
    b->setObjectName(QLatin1String(name));
    b->setToolTip(hint);
    if (icon != QStyle::SP_CustomBase)
        b->setIcon(parent->style()->standardIcon(icon));
    else
        b->setText(text);
    b->setAutoRaise(true);
    return b;
}

} // namespace

// ---- TLogListModel ----------------------------------------------------------------------------

TLogListModel::TLogListModel(QObject *parent) : QAbstractListModel(parent) {}

// Rows waiting in m_pending are left out, since a view must not learn of a row before
// beginInsertRows announces it.
int TLogListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

// The display text is put together at each request and not stored, so only the lines a view asks
// for cost the work.
QVariant TLogListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size())
        return QVariant();
    const TRow &r = m_rows.at(index.row());
    if (role == Qt::DisplayRole)
        return lineOf(r);
    if (role == LevelRole)
        return int(r.Entry.Level);
    return QVariant();
}

// Batches may nest; each call needs its own EndUpdate, and only the outermost one applies the
// changes.
void TLogListModel::BeginUpdate()
{
    ++m_updating;
}

// Applies a batch in two steps: trim the oldest rows, then insert the pending ones. With 100 rows,
// 1500 pending and a limit of 1000 the excess is 600: all 100 rows go, the first 500 pending ones
// are dropped without reaching a view, and 1000 are inserted. A call without an open batch does
// nothing.
void TLogListModel::EndUpdate()
{
    if (m_updating == 0 || --m_updating > 0)
        return;
    qsizetype excess = 0;
    if (m_trimTo >= 0) {
        excess = std::max<qsizetype>(Count() - m_trimTo, 0);
        // -1 means that no trim was asked for; it is reset so that the next batch does not trim by
        // an old limit.
        m_trimTo = -1;
    }
    const qsizetype fromRows = std::min(excess, m_rows.size());
    if (fromRows > 0) {
        beginRemoveRows(QModelIndex(), 0, int(fromRows - 1));
        m_rows.remove(0, fromRows);
        endRemoveRows();
    }
    if (excess - fromRows > 0)
        m_pending.remove(0, excess - fromRows);
    if (!m_pending.isEmpty()) {
        beginInsertRows(QModelIndex(), int(m_rows.size()), int(m_rows.size() + m_pending.size() - 1));
        for (TRow &r : m_pending)
            m_rows.append(std::move(r));
        m_pending.clear();
        endInsertRows();
    }
}

// A row with Shown below 0 holds its finished line in Head. Other rows are joined from Head, a
// blank, the first Shown characters of Entry.Text and "..." when Cut is set: "P", "abcdef", 3 and
// true give "P abc...".
QString TLogListModel::lineOf(const TRow &r)
{
    if (r.Shown < 0)
        return r.Head;
    const QStringView shown = QStringView(r.Entry.Text).first(std::min<qsizetype>(r.Shown, r.Entry.Text.size()));
    QString line;
    line.reserve(r.Head.size() + 1 + shown.size() + (r.Cut ? 3 : 0));
    line += r.Head;
    line += QLatin1Char(' ');
    line += shown;
    if (r.Cut)
        line += QStringLiteral("...");
    return line;
}

// Inside a batch the row only waits in m_pending. Outside one it is announced to the views at
// once.
void TLogListModel::append(TRow &&row)
{
    if (m_updating > 0) {
        m_pending.append(std::move(row));
        return;
    }
    beginInsertRows(QModelIndex(), int(m_rows.size()), int(m_rows.size()));
    m_rows.append(std::move(row));
    endInsertRows();
}

void TLogListModel::Append(const QString &line, TLogLbEntry entry)
{
    append(TRow{line, std::move(entry)});
}

void TLogListModel::AppendLine(const QString &prefix, TLogLbEntry entry, qsizetype shown, bool cut)
{
    // The clamp keeps shown within the stored text and within LogDetailTextMax, and so also within
    // what the cast to qint32 can hold. It has to come before the entry is moved away.
    shown = std::clamp<qsizetype>(shown, 0, std::min(entry.Text.size(), LogDetailTextMax));
    append(TRow{prefix, std::move(entry), qint32(shown), cut});
}

void TLogListModel::TrimTo(qsizetype max)
{
    // A negative limit counts as 0, because in m_trimTo a negative value means that no trim is
    // due.
    if (max < 0)
        max = 0;
    if (m_updating > 0) {
        // Several calls in one batch keep the smallest limit, so EndUpdate removes old rows once
        // and not once per entry.
        m_trimTo = m_trimTo < 0 ? max : std::min(m_trimTo, max);
        return;
    }
    const qsizetype excess = m_rows.size() - max;
    if (excess <= 0)
        return;
    beginRemoveRows(QModelIndex(), 0, int(excess - 1));
    m_rows.remove(0, excess);
    endRemoveRows();
}

void TLogListModel::Clear()
{
    beginResetModel();
    m_rows.clear();
    // Pending rows and a pending trim go too, or the next EndUpdate would bring back lines from
    // before the clear. m_updating is kept, so an open batch still ends properly.
    m_pending.clear();
    m_trimTo = -1;
    endResetModel();
}

// Counts through the visible rows and on into the pending ones: with 10 rows and 5 pending, row 12
// is pending row 2. Outside both the result is nullptr.
const TLogListModel::TRow *TLogListModel::rowAt(qsizetype row) const
{
    if (row < 0)
        return nullptr;
    if (row < m_rows.size())
        return &m_rows.at(row);
    row -= m_rows.size();
    return row < m_pending.size() ? &m_pending.at(row) : nullptr;
}

QString TLogListModel::Line(qsizetype row) const
{
    const TRow *r = rowAt(row);
    return r ? lineOf(*r) : QString();
}

// The pointer leads into the model's own storage, so it must not be kept across an append, a trim
// or a clear.
const TLogLbEntry *TLogListModel::Entry(qsizetype row) const
{
    const TRow *r = rowAt(row);
    return r ? &r->Entry : nullptr;
}

// ---- TMyListbox -------------------------------------------------------------------------------

TMyListbox::TMyListbox(QWidget *parent) : QListView(parent), m_model(new TLogListModel(this))
{
    setObjectName(QStringLiteral("LogList"));
    setFont(logFont());
    m_itemHeight = QFontMetrics(font()).height() + 2;
    setModel(m_model);
    setItemDelegate(new TLogLineDelegate(this));
    // With uniform sizes the view asks for one row's size and uses it for every row, which matters
    // for a long list. It holds because the delegate returns the same size for each index.
    setUniformItemSizes(true);
    setSelectionMode(QAbstractItemView::MultiSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // The background is never erased: every line paints its whole rectangle.
    viewport()->setAutoFillBackground(true);
    QPalette pal = viewport()->palette();
    pal.setColor(QPalette::Base, Qt::white);
    viewport()->setPalette(pal);
}

// The selection model promises no order for its indexes. Sorting makes copied lines appear in list
// order and makes first() the topmost row.
QList<int> TMyListbox::SelectedRows() const
{
    QList<int> rows;
    for (const QModelIndex &i : selectionModel()->selectedIndexes())
        rows.append(i.row());
    std::sort(rows.begin(), rows.end());
    return rows;
}

// Without a current line, Down starts at the first row and Up at the last. At either end the clamp
// keeps the cursor where it is. With add the lines already selected stay selected.
void TMyListbox::moveCursor(int delta, bool add)
{
    const int n = m_model->rowCount();
    if (n == 0)
        return;
    int row = currentIndex().isValid() ? currentIndex().row() + delta : (delta > 0 ? 0 : n - 1);
    row = std::clamp(row, 0, n - 1);
    const QModelIndex idx = m_model->index(row);
    if (add) {
        selectionModel()->setCurrentIndex(idx, QItemSelectionModel::Select);
    } else {
        selectionModel()->setCurrentIndex(idx, QItemSelectionModel::ClearAndSelect);
    }
    scrollTo(idx);
}

void TMyListbox::keyPressEvent(QKeyEvent *e)
{
    const bool ctrl = e->modifiers() & Qt::ControlModifier;
    switch (e->key()) {
    case Qt::Key_Up:
        moveCursor(-1, ctrl);
        e->accept();
        return;
    case Qt::Key_Down:
        moveCursor(1, ctrl);
        e->accept();
        return;
    // Escape reduces the selection to the current line, or clears it when there is none.
    case Qt::Key_Escape:
        if (currentIndex().isValid())
            selectionModel()->setCurrentIndex(currentIndex(), QItemSelectionModel::ClearAndSelect);
        else
            clearSelection();
        e->accept();
        return;
    default: break;
    }
    QListView::keyPressEvent(e);
}

// Handles a left click on a line itself and leaves other clicks to QListView. A plain click
// selects one line and Ctrl adds a line without ever removing it. The base class is not called for
// these, as its MultiSelection mode would toggle the line.
void TMyListbox::mousePressEvent(QMouseEvent *e)
{
    const QModelIndex idx = indexAt(e->position().toPoint());
    if (!idx.isValid() || e->button() != Qt::LeftButton) {
        QListView::mousePressEvent(e);
        return;
    }
    setFocus(Qt::MouseFocusReason);
    QItemSelectionModel *sel = selectionModel();
    if (e->modifiers() & Qt::ShiftModifier) {
        // Shift extends from the topmost selected row: with rows 3 and 7 selected, a click on row
        // 5 selects 3 to 5 and leaves 7 selected.
        const QList<int> rows = SelectedRows();
        const int from = rows.isEmpty() ? idx.row() : rows.first();
        const int lo = std::min(from, idx.row());
        const int hi = std::max(from, idx.row());
        sel->select(QItemSelection(m_model->index(lo), m_model->index(hi)), QItemSelectionModel::Select);
        sel->setCurrentIndex(idx, QItemSelectionModel::Select);
    } else if (e->modifiers() & Qt::ControlModifier) {
        sel->setCurrentIndex(idx, QItemSelectionModel::Select);
    } else {
        sel->setCurrentIndex(idx, QItemSelectionModel::ClearAndSelect);
    }
    e->accept();
}

void TMyListbox::mouseMoveEvent(QMouseEvent *e)
{
    // No drag selection.
    e->accept();
}

// ---- TLog_Form --------------------------------------------------------------------------------

TLog_Form::TLog_Form(QWidget *parent) : QWidget(parent, Qt::Window)
{
    setObjectName(QStringLiteral("Log_Form"));
    setWindowTitle(kCaption);
    resize(743, 490);
    setMinimumWidth(350);
    // Held by the unique_ptr without a Qt parent, so the destructor decides when the file closes.
    LogFile = std::make_unique<TDailyLogFile>();
    LogFile->setObjectName(QStringLiteral("LogFile"));

    auto *main = new QVBoxLayout(this);
    main->setContentsMargins(0, 0, 0, 0);
    main->setSpacing(0);

    // Tool buttons; their spacing is that of the window's top panel.
    Top_Panel = new QWidget(this);
    Top_Panel->setObjectName(QStringLiteral("Top_Panel"));
    auto *top = new QHBoxLayout(Top_Panel);
    top->setContentsMargins(4, 2, 8, 2);
    top->setSpacing(0);
    Start_TB = makeTool(Top_Panel, "Start_TB", QString(), QStringLiteral("Continue Log-Output"), QStyle::SP_MediaPlay);
    Stop_TB = makeTool(Top_Panel, "Stop_TB", QString(), QStringLiteral("Freeze Log-Output"), QStyle::SP_MediaPause);
    Start_TB->setCheckable(true);
    Stop_TB->setCheckable(true);
    // Start_TB and Stop_TB switch each other off. Filter_TB and Dock_TB have the same parent but
    // are not auto-exclusive, so they stay independent.
    Start_TB->setAutoExclusive(true);
    Stop_TB->setAutoExclusive(true);
    Clear_TB = makeTool(Top_Panel, "Clear_TB", QString(), QStringLiteral("Clear"), QStyle::SP_DialogResetButton);
    LogDir_TB =
        makeTool(Top_Panel, "LogDir_TB", QString(), QStringLiteral("Open Log-Directory"), QStyle::SP_DirOpenIcon);
    Mirvola_TB = makeTool(Top_Panel, "Mirvola_TB", QString(), QStringLiteral("Open Logfile with Mirvola"),
                          QStyle::SP_FileDialogContentsView);
    Copy_TB = makeTool(Top_Panel, "Copy_TB", QStringLiteral("Copy"), QStringLiteral("copy selected line"));
    Filter_TB = makeTool(Top_Panel, "Filter_TB", QStringLiteral("Filter"), QStringLiteral("Filter On/Off"));
    Filter_TB->setCheckable(true);
    FilterEdit_TB = makeTool(Top_Panel, "FilterEdit_TB", QStringLiteral("..."), QStringLiteral("Filter Edit"));
    Dock_TB = makeTool(Top_Panel, "Dock_TB", QStringLiteral("Dock"), QStringLiteral("Dock"));
    Dock_TB->setCheckable(true);
    top->addWidget(Start_TB);
    top->addSpacing(2);
    top->addWidget(Stop_TB);
    top->addSpacing(2);
    top->addWidget(Clear_TB);
    top->addSpacing(8);
    top->addWidget(LogDir_TB);
    top->addSpacing(2);
    top->addWidget(Mirvola_TB);
    top->addSpacing(2);
    top->addWidget(Copy_TB);
    top->addSpacing(8);
    top->addWidget(Filter_TB);
    top->addSpacing(2);
    top->addWidget(FilterEdit_TB);
    top->addStretch(1);
    top->addWidget(Dock_TB);
    main->addWidget(Top_Panel);

    // The list and the detail pane.
    Log_Splitter = new QSplitter(Qt::Vertical, this);
    Log_Splitter->setObjectName(QStringLiteral("Log_Splitter"));
    Log_Splitter->setChildrenCollapsible(false);
    LB_Panel = new QWidget(Log_Splitter);
    LB_Panel->setObjectName(QStringLiteral("LB_Panel"));
    auto *lb = new QVBoxLayout(LB_Panel);
    lb->setContentsMargins(0, 0, 0, 0);
    LogList = new TMyListbox(LB_Panel);
    lb->addWidget(LogList);
    Memo_Panel = new QWidget(Log_Splitter);
    Memo_Panel->setObjectName(QStringLiteral("Memo_Panel"));
    auto *mp = new QVBoxLayout(Memo_Panel);
    mp->setContentsMargins(0, 0, 0, 0);
    DetailMemo = new QPlainTextEdit(Memo_Panel);
    DetailMemo->setObjectName(QStringLiteral("DetailMemo"));
    DetailMemo->setReadOnly(true);
    DetailMemo->setFont(LogList->font());
    mp->addWidget(DetailMemo);
    Log_Splitter->addWidget(LB_Panel);
    Log_Splitter->addWidget(Memo_Panel);
    main->addWidget(Log_Splitter, 1);

    Panel1 = new QWidget(this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    auto *bottom = new QHBoxLayout(Panel1);
    bottom->setContentsMargins(4, 1, 4, 1);
    LogStatus_Label = new QLabel(QStringLiteral("Log-File : "), Panel1);
    LogStatus_Label->setObjectName(QStringLiteral("LogStatus_Label"));
    bottom->addWidget(LogStatus_Label, 1);
    main->addWidget(Panel1);

    Log_Timer = new QTimer(this);
    Log_Timer->setObjectName(QStringLiteral("Log_Timer"));
    Log_Timer->setTimerType(Qt::PreciseTimer);
    // The timer only gets an interval here. Queued entries wait until SetLogTimer starts it.
    Log_Timer->setInterval(500);
    CheckLog_Timer = new QTimer(this);
    CheckLog_Timer->setObjectName(QStringLiteral("CheckLog_Timer"));
    CheckLog_Timer->setInterval(1000);
    Thread_Timer = new QTimer(this);
    Thread_Timer->setObjectName(QStringLiteral("Thread_Timer"));
    Thread_Timer->setInterval(500);
    Thread_Timer->setSingleShot(true);
    // An additional single-shot drain between two ticks, used when one run could not empty the
    // queue.
    m_drainMore = new QTimer(this);
    m_drainMore->setSingleShot(true);

    FilterForm = new TLogFilter_Form(this);

    connect(LogFile.get(), &TDailyLogFile::FileOpened, this, [this](const QString &fn) { showFileName(fn); });
    // The file's upkeep is not started inside its own signal but half a second later, from the
    // event loop.
    connect(LogFile.get(), &TDailyLogFile::NewDailyFile, this, [this] { Thread_Timer->start(); });
    connect(LogFile.get(), &TDailyLogFile::FileError, this, [this](const QString &text) { showFileError(text); });

    connect(Log_Timer, &QTimer::timeout, this, [this] { Log_TimerTimer(); });
    connect(m_drainMore, &QTimer::timeout, this, [this] { Log_TimerTimer(); });
    connect(CheckLog_Timer, &QTimer::timeout, this, [this] { CheckLog_TimerTimer(); });
    connect(Thread_Timer, &QTimer::timeout, this, [this] { Thread_TimerTimer(); });
    connect(Start_TB, &QToolButton::clicked, this, [this] { Start_TBClick(); });
    connect(Stop_TB, &QToolButton::clicked, this, [this] { Stop_TBClick(); });
    connect(Clear_TB, &QToolButton::clicked, this, [this] { Clear_TBClick(); });
    connect(LogDir_TB, &QToolButton::clicked, this, [this] { LogDir_TBClick(); });
    connect(Mirvola_TB, &QToolButton::clicked, this, [this] { Mirvola_TBClick(); });
    connect(Copy_TB, &QToolButton::clicked, this, [this] { Copy_TBClick(); });
    connect(Filter_TB, &QToolButton::clicked, this, [this] { Filter_TBClick(); });
    connect(FilterEdit_TB, &QToolButton::clicked, this, [this] { FilterEdit_TBClick(); });
    connect(Dock_TB, &QToolButton::clicked, this, [this](bool down) { Dock_TBClick(down); });
    // Both signals are needed: a Ctrl click on a line that is already selected changes the current
    // line but not the selection, and the detail pane has to follow it.
    connect(LogList->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this] { listSelectionChanged(); });
    connect(LogList->selectionModel(), &QItemSelectionModel::currentChanged, this, [this] { listSelectionChanged(); });
    // The list follows its newest line until its reader scrolls up, and again once the reader
    // is back at the bottom. A range that changes while it follows (lines added, the list shown
    // for the first time, docked or resized) keeps the newest line in view.
    QScrollBar *bar = LogList->verticalScrollBar();
    // With a maximum of 500, a value of 500 turns following on and 499 turns it off.
    connect(bar, &QScrollBar::valueChanged, this, [this, bar](int v) { m_follow = v >= bar->maximum(); });
    connect(bar, &QScrollBar::rangeChanged, this, [this, bar](int, int max) {
        if (m_follow && Running)
            bar->setValue(max);
    });

    // Creation state.
    Log_Timer->stop();
    Running = true;
    Start_TB->setChecked(true);
    LogDir_TB->setEnabled(true);
    CheckLog_Timer->start();
    Dock_TB->setVisible(false);
    Memo_Panel->setVisible(false);
    setupLogProperties();
    if (!Log_Form)
        Log_Form = this;
}

TLog_Form::~TLog_Form()
{
    // The timers stop first, so that no drain or upkeep starts while the window is taken apart.
    Log_Timer->stop();
    m_drainMore->stop();
    CheckLog_Timer->stop();
    Thread_Timer->stop();
    // What is still queued goes to the file before the queue is emptied.
    Running = false;
    for (const TLogListEntry &e : TakeLogEntries()) {
        try {
            // These last entries go to the file directly and skip the list, which is about to
            // disappear.
            LogFile->QueueEntry(e);
        } catch (const std::exception &ex) {
            reportWriteFailure(ex.what());
        }
    }
    ClearLogQueue();
    // The writer stores every line handed to it, the file closes and its maintenance runs end
    // (each waits for its thread) before the window goes.
    disconnect(LogFile.get(), nullptr, this, nullptr);
    // The disconnect has to come first: signals sent while the file closes would otherwise run
    // handlers that write to this window's label and list.
    LogFile.reset();
    // The settings frame is created without a parent, so this window deletes it.
    if (m_settingsFrame)
        delete m_settingsFrame.data();
    if (Log_Form == this)
        Log_Form = nullptr;
}

// Creates the settings frame, loads the stored properties through it and replaces directories that
// do not exist. The corrected values are then written back into the frame, so that it shows what
// is really in use.
void TLog_Form::setupLogProperties()
{
    auto *frame = new TLogSetting_Frame(nullptr);
    m_settingsFrame = frame;
    LogSetting_Frame = frame;
    frame->InitFrame();
    frame->LoadFromIni(LogIniFile);
    LogProps = frame->Props;
    if (!isExistingDir(LogProps.LogPath))
        LogProps.LogPath = DefaultLogDir;
    if (!isExistingDir(LogProps.MirvolaPath))
        LogProps.MirvolaPath.clear();
    frame->SetLogProperties(LogProps);
    frame->BuildViewerFn();
    // Connected after BuildViewerFn, so the viewer button gets its first state from showEvent and
    // follows the frame from then on.
    connect(frame, &TLogSetting_Frame::ViewerChanged, this, [this] { UpdateViewerButton(); });
}

// Instance 2 uses "main_log_2", so several running instances keep separate window positions. The
// number has to be set before the window is shown, docked or closed.
QString TLog_Form::geometryPrefix() const
{
    return QStringLiteral("main_log_") + QString::number(InstanceNo);
}

QString TLog_Form::splitterKey() const
{
    return QStringLiteral("main_log_splitter_") + QString::number(InstanceNo);
}

void TLog_Form::SetInstanceNo(qint32 n)
{
    InstanceNo = n;
    LogFile->SetInstanceNo(n);
    // The prefix goes before the form's own caption, once however often the number is set.
    setWindowTitle(QLatin1Char('[') + QString::number(n) + QStringLiteral("] ") + kCaption);
}

// Without a site there is nowhere to dock, so the button is hidden.
void TLog_Form::SetDockSite(QWidget *site)
{
    DockSite = site;
    Dock_TB->setVisible(site != nullptr);
}

void TLog_Form::SetLogTimer(bool Enabled, quint32 Interval)
{
    if (Enabled) {
        // QTimer takes an int. A larger value such as 3000000000 would turn negative in the cast,
        // so it is capped first.
        Log_Timer->setInterval(int(std::min<quint32>(Interval, 0x7FFFFFFF)));
        Log_Timer->start();
    } else {
        Log_Timer->stop();
        // A follow-up drain may still be waiting; stopping Log_Timer alone would let it run once
        // more.
        m_drainMore->stop();
    }
}

// Only puts the entry into the queue; a later drain shows and writes it. The "::" in the call is
// essential, since the plain name would call this method again without end.
void TLog_Form::QueueLog(const QString &Text, TLogLevel Level, bool Flag, const QDateTime &Time)
{
    ::QueueLog(Text, Level, Flag, Time);
}

// Handles the entry at once, ahead of those still queued. It touches the list and so has to run on
// the GUI thread, unlike a mere queueing. A failure is reported and not passed on to the caller.
void TLog_Form::WriteLog(const QString &Text, TLogLevel Level, bool Flag, const QDateTime &Time)
{
    try {
        WriteEntry(TLogListEntry{Text, Level, Flag, Time});
    } catch (const std::exception &ex) {
        reportWriteFailure(ex.what());
    }
    if (m_follow && Running && LogList->LogModel()->Count() > 0)
        LogList->scrollToBottom();
}

// A filter without an active entry would have no effect, so the button does not stay down for it.
void TLog_Form::UpdateFilterButton()
{
    if (Filter_TB->isChecked() && !FilterForm->HasActiveFilter())
        Filter_TB->setChecked(false);
}

void TLog_Form::UpdateViewerButton()
{
    Mirvola_TB->setEnabled(!MirvolaExe.isEmpty() && QFileInfo(MirvolaExe).isFile());
}

// One matching filter is enough for a line to pass. With the filter switched off or the filter
// list empty, everything passes.
bool TLog_Form::PassesFilter(const QString &Line) const
{
    if (!Filter_TB->isChecked() || FilterForm->Filters.empty())
        return true;
    return std::any_of(FilterForm->Filters.begin(), FilterForm->Filters.end(),
                       [&Line](const auto &f) { return LogFilterPasses(*f, Line); });
}

void TLog_Form::showFileError(const QString &text)
{
    // Shown in the list (not written to the file that failed).
    const QString line = FormatLogTime(QDateTime()) + QLatin1Char(' ') + LogLevelTag(lvError) + QLatin1Char(' ') + text;
    // Goes straight into the model, so the error is visible even while the list is frozen.
    LogList->LogModel()->Append(line, TLogLbEntry{text, lvError});
}

void TLog_Form::showFileName(const QString &fileName)
{
    LogStatus_Label->setText(QStringLiteral("Log-File : ") +
                             MinimizeName(fileName, QFontMetrics(LogStatus_Label->font()), 500));
    // The label holds a name shortened to 500 pixels; the full path is in the tool tip.
    LogStatus_Label->setToolTip(fileName);
}

void TLog_Form::WriteEntry(const TLogListEntry &entry)
{
    // One time for the stamp and the file: an entry without a time takes the file's clock (the
    // entry is copied only then). The prefix is made once, for the list and the file.
    const TLogListEntry *e = &entry;
    // stamped lives as long as the method, so e may point to it in the calls below.
    TLogListEntry stamped;
    if (!entry.Time.isValid()) {
        stamped = entry;
        stamped.Time = LogFile->Now ? LogFile->Now() : QDateTime::currentDateTime();
        e = &stamped;
    }
    QString prefix;
    AppendLogPrefix(prefix, e->Time, e->Level);
    showEntry(*e, prefix);
    LogFile->QueueEntry(*e, prefix);
}

// Turns an entry into no, one or several list lines. Empty lines are skipped, and lines after the
// first begin with blanks in place of the prefix. While the list is frozen nothing is added, and
// such entries are not added later either: they are in the file only.
void TLog_Form::showEntry(const TLogListEntry &entry, const QString &firstPrefix)
{
    TLogListModel *model = LogList->LogModel();
    if (Running) {
        static const QString cont(5, QLatin1Char(' '));
        // Decided once per entry by the same test as in PassesFilter, so that without a filter no
        // text has to be copied for matching.
        const bool filtering = Filter_TB->isChecked() && !FilterForm->Filters.empty();
        const qsizetype entryLen = qsizetype(std::max(LogProps.EntryLen, 0));
        // One list line from the start of its text; beyond: the text goes on past its end.
        const auto addLine = [&](const QString &prefix, QStringView text, bool beyond, const QString &whole) {
            // beyond marks a text whose end was already left off, so it counts as longer than any
            // n.
            const auto longer = [&](qsizetype n) { return beyond || text.size() > n; };
            // What the detail pane shows for this line: the text up to LogDetailTextMax
            // characters, followed by "..." if there is more.
            QString detail;
            if (longer(LogDetailTextMax))
                detail = text.first(std::min(text.size(), LogDetailTextMax)).toString() + QStringLiteral("...");
            else
                detail = text.size() == whole.size() ? whole : text.toString(); // shared when whole
            // The list line: prefix, blank, text, cut to the prefix and EntryLen characters.
            const bool cut = longer(entryLen - 1);
            // The blank after the prefix uses one of the EntryLen characters. With EntryLen 80, a
            // text of 79 characters is shown whole, and one of 80 is cut to 79 plus "...".
            const qsizetype shown = cut ? std::clamp<qsizetype>(entryLen - 1, 0, text.size()) : text.size();
            if (entryLen > 0 && shown <= LogDetailTextMax) {
                // The shown part is the start of the detail text: the line is made when asked for.
                model->AppendLine(prefix, TLogLbEntry{std::move(detail), entry.Level}, shown, cut);
                return;
            }
            // Reached when the detail text is too short to supply the shown part, or when EntryLen
            // is 0. In the latter case truncate also removes the blank, so the line is the prefix
            // followed by "...", which AppendLine could not express.
            const qsizetype limit = prefix.size() + entryLen;
            QString listLine;
            if (cut) {
                listLine.reserve(limit + 3);
                listLine += prefix;
                listLine += QLatin1Char(' ');
                listLine += text.first(shown);
                listLine.truncate(limit);
                listLine += QStringLiteral("...");
            } else {
                listLine.reserve(prefix.size() + 1 + text.size());
                listLine += prefix;
                listLine += QLatin1Char(' ');
                listLine += text;
            }
            model->Append(listLine, TLogLbEntry{std::move(detail), entry.Level});
        };
        // The short way needs an entry that is a single line and is not filtered: filters have to
        // see the whole text, and line breaks have to be split.
        if (entry.IsTraffic() && !filtering && !entry.Text.contains(QLatin1Char('\n')) &&
            !entry.Text.contains(QLatin1Char('\r'))) {
            // A traffic line: only the start the list keeps is made from its data.
            bool cut = false;
            // The larger of the two lengths is enough for both the list line and the detail text.
            // cut reports whether the data goes on past it and becomes addLine's beyond.
            const QString start = TrafficLogTextStart(entry, std::max(entryLen, LogDetailTextMax), &cut);
            if (!start.isEmpty())
                addLine(firstPrefix, start, cut, start);
        } else {
            const QString text = LogEntryText(entry);
            ForEachLogLine(text, [&](qsizetype i, QStringView line) {
                if (line.isEmpty())
                    return;
                // The whole text when the entry is one line (shared, not copied).
                const QString lineText = !filtering ? QString() : line.size() == text.size() ? text : line.toString();
                // The filter sees the bare line without time and level. In an entry of several
                // lines each line is judged by itself.
                if (filtering && !PassesFilter(lineText))
                    return;
                addLine(i == 0 ? firstPrefix : cont, line, false, text);
            });
        }
    }
    // Runs for frozen lists too, so a lowered NoOfEntries still takes effect. Within a drain this
    // only notes the limit for EndUpdate.
    model->TrimTo(LogProps.NoOfEntries);
}

// Closes the batch and makes the remembered row current again by its number. NoUpdate leaves the
// selection alone.
void TLog_Form::endUpdate(int rememberedRow, bool follow)
{
    TLogListModel *model = LogList->LogModel();
    model->EndUpdate();
    if (rememberedRow != -1 && rememberedRow < model->rowCount())
        LogList->selectionModel()->setCurrentIndex(model->index(rememberedRow), QItemSelectionModel::NoUpdate);
    // Scrolling lays the list out at once: only for a list that shows its newest lines.
    if (follow && Running && model->rowCount() > 0)
        LogList->scrollToBottom();
}

// One drain of the queue, called by Log_Timer and by m_drainMore. It takes slices of entries until
// the queue is empty, the tick's budget is used up or the file's writer is full. Whatever is left
// is continued by m_drainMore, so the window can handle other events in between.
void TLog_Form::Log_TimerTimer()
{
    // This run does the work of a follow-up that is still waiting.
    m_drainMore->stop();
    const int row = LogList->currentIndex().isValid() ? LogList->currentIndex().row() : -1;
    // Read before the batch, because removing and inserting rows moves the scroll bar, whose
    // valueChanged handler rewrites m_follow.
    const bool follow = m_follow;
    TLogListModel *model = LogList->LogModel();
    model->BeginUpdate();
    QElapsedTimer clock;
    clock.start();
    // The entry count ends a tick by itself. The byte count ends it only once DrainBudgetMs has
    // passed as well, so a quick run of large entries may go on.
    qsizetype done = 0, bytes = 0;
    bool writerFull = false;
    for (;;) {
        // Every tick takes one entry at least, so the drain always goes on.
        if (done > 0 && (done >= DrainBudgetEntries || (bytes >= DrainBudgetBytes && clock.elapsed() >= DrainBudgetMs)))
            break;
        // While the file's writer holds its most, the entries wait in the log queue.
        if (LogFile->PendingBytes() >= TDailyLogFile::WriterBacklogMax) {
            writerFull = true;
            break;
        }
        // A slice is large (one lock of the queue, one wake of the writer for many lines) and
        // stays within the room the writer has left.
        const qsizetype room = TDailyLogFile::WriterBacklogMax - LogFile->PendingBytes();
        const QList<TLogListEntry> slice =
            TakeLogEntries(std::clamp<qsizetype>(DrainBudgetEntries - done, 1, DrainSliceEntries),
                           std::clamp<qsizetype>(DrainBudgetBytes - bytes, 0, room));
        if (slice.isEmpty())
            break;
        // The file's writer is woken once for the slice.
        LogFile->BeginSlice();
        // BeginSlice needs its EndSlice. Catching inside the loop makes sure a failed entry does
        // not skip it.
        for (const TLogListEntry &e : slice) {
            // One entry that fails to write does not stop the others.
            try {
                WriteEntry(e);
            } catch (const std::exception &ex) {
                reportWriteFailure(ex.what());
            }
            // A failed entry counts as well, so the budget is used up even when every write fails.
            ++done;
            bytes += LogEntryBytes(e);
        }
        LogFile->EndSlice();
    }
    endUpdate(row, follow);
    // What is left follows on the next tick: at once, or a little later while the writer is full.
    if (LogQueueCount() > 0)
        m_drainMore->start(writerFull ? 20 : 0);
}

void TLog_Form::CheckLog_TimerTimer()
{
    LogFile->CheckDiskSpace();
}

void TLog_Form::Thread_TimerTimer()
{
    Thread_Timer->stop();
    LogFile->StartUpkeep();
}

// The list continues with new entries; lines missed while it was frozen are not added.
void TLog_Form::Start_TBClick()
{
    Running = true;
}

void TLog_Form::Stop_TBClick()
{
    Running = false;
}

// Empties the display only; the file and the waiting queue keep their entries.
void TLog_Form::Clear_TBClick()
{
    LogList->LogModel()->Clear();
    DetailMemo->clear();
}

void TLog_Form::LogDir_TBClick()
{
    QString error;
    // The failure goes through the queue like other entries, so it reaches both the list and the
    // file.
    if (!StartFileManager(DefaultLogDir, &error))
        ::QueueLog(QStringLiteral("open log directory failed: ") + error, lvWarn);
}

void TLog_Form::Mirvola_TBClick()
{
    // Tested again at the click, since the program may have been removed after the button was
    // enabled.
    if (MirvolaExe.isEmpty() || !QFileInfo(MirvolaExe).isFile())
        return;
    // The arguments are passed as a list, so a log path with blanks stays one argument.
    TProcessOptions opts;
    opts.RequireAbsolute = true;
    QString error;
    if (!StartProcessDetached(MirvolaExe, QStringList{QStringLiteral("-f"), LogFile->LogFileName()}, opts, nullptr,
                              &error))
        ::QueueLog(QStringLiteral("start log viewer failed: ") + error, lvWarn);
}

// Copies the lines as the list shows them, with prefix and cut, and not the longer detail texts.
// With nothing selected the clipboard keeps its content.
void TLog_Form::Copy_TBClick()
{
    const QList<int> rows = LogList->SelectedRows();
    if (rows.isEmpty())
        return;
    QStringList lines;
    for (int r : rows)
        lines << LogList->LogModel()->Line(r);
    QApplication::clipboard()->setText(lines.join(QLatin1Char('\n')));
}

// Qt has already toggled the button, and showEntry reads its state for each entry. Lines already
// in the list are not filtered again.
void TLog_Form::Filter_TBClick()
{
    UpdateFilterButton();
}

void TLog_Form::FilterEdit_TBClick()
{
    // exec runs its own event loop, in which the drain timers go on. Freezing the list keeps
    // entries from being matched against filters that are being edited; they still go to the file.
    Running = false;
    FilterForm->exec();
    // Taken from the button, so a list that was frozen before the dialog stays frozen.
    Running = Start_TB->isChecked();
}

void TLog_Form::Dock_TBClick(bool down)
{
    DockLogWindow(down);
}

// Moves the window into DockSite or makes it a free window again. FloatRect remembers the free
// position; it is taken only while the form is a window, since geometry() of a docked form is
// relative to its site.
void TLog_Form::DockLogWindow(bool Dock)
{
    if (Dock) {
        if (!DockSite) {
            // The click has already pressed the button, so it is released again when there is no
            // site.
            Dock_TB->setChecked(false);
            return;
        }
        // A window that was never shown has no place of its own yet: it keeps the stored one.
        if (isWindow())
            FloatRect = m_needBounds ? storedFloatRect() : geometry();
        SaveFormGeometry(geometryPrefix(), FloatRect.top(), FloatRect.left(), FloatRect.width(), FloatRect.height());
        // setParent hides the widget, so the show() further down is needed here and in the
        // undocking branch.
        setParent(DockSite, Qt::Widget);
        QLayout *l = DockSite->layout();
        // A site without a layout would not resize the form along with itself, so it gets one.
        if (!l) {
            l = new QVBoxLayout(DockSite);
            l->setContentsMargins(0, 0, 0, 0);
        }
        l->addWidget(this);
        show();
        Dock_TB->setChecked(true);
        return;
    }
    if (DockSite) {
        // Read while the form is still inside, before its removal can change the site's height.
        DockedHeight = DockSite->height();
        if (QLayout *l = DockSite->layout())
            l->removeWidget(this);
    }
    setParent(nullptr, Qt::Window);
    if (FloatRect.isValid())
        setGeometry(FloatRect);
    show();
    if (isWindow()) {
        Dock_TB->setChecked(false);
        PostMessage(NotifyHandle, ProgramProfile().MsgLogWindow, LogActFloated, 1);
    } else {
        Dock_TB->setChecked(true);
    }
}

// Sets the button and reports a floating window, but does not move the form; DockLogWindow does
// that.
void TLog_Form::SetDockState(bool Docked)
{
    Dock_TB->setChecked(Docked);
    if (!Docked)
        PostMessage(NotifyHandle, ProgramProfile().MsgLogWindow, LogActFloated, 1);
}

// The stored number is the list's height, as written by closeEvent, and half the form's height is
// the default. The clamp leaves both parts at least one pixel: with a total of 300 and a stored
// 400, the list gets 299 and the detail pane 1.
void TLog_Form::SetSplitView(bool Show)
{
    SplitView = Show;
    Memo_Panel->setVisible(Show);
    if (Show) {
        const int total = std::max(Log_Splitter->height(), 2);
        int h = ReadInstRegInteger(splitterKey(), height() / 2);
        h = std::clamp(h, 1, std::max(total - 1, 1));
        Log_Splitter->setSizes({h, std::max(total - h, 1)});
    }
}

// Prefers the current line if it is selected, and otherwise takes the topmost selected one. With
// nothing selected the detail pane keeps its last text, so it does not go blank when the line is
// trimmed from the list.
void TLog_Form::listSelectionChanged()
{
    const QModelIndex cur = LogList->currentIndex();
    int row = -1;
    if (cur.isValid() && LogList->selectionModel()->isSelected(cur))
        row = cur.row();
    else if (const QList<int> rows = LogList->SelectedRows(); !rows.isEmpty())
        row = rows.first();
    if (row < 0)
        return;
    if (const TLogLbEntry *e = LogList->LogModel()->Entry(row))
        DetailMemo->setPlainText(e->Text);
}

QRect TLog_Form::storedFloatRect() const
{
    qint32 top = 50, left = 80, width = 500, height = 400;
    // The geometry functions take top before left, while QRect takes left first. The values are
    // swapped on purpose in the return below.
    if (!LoadFormGeometry(geometryPrefix(), top, left, width, height))
        return QRect(80, 50, 500, 400);
    return QRect(left, top, width, height);
}

void TLog_Form::showEvent(QShowEvent *e)
{
    QWidget::showEvent(e);
    // A spontaneous event comes from the window system, for example when a minimised window is
    // restored. Position and buttons are right already.
    if (e->spontaneous())
        return;
    // The stored position is applied once after a close and not at each show, which would undo a
    // move by the user. A docked form leaves the flag set for the time it floats.
    if (isWindow() && m_needBounds) {
        m_needBounds = false;
        setGeometry(storedFloatRect());
    }
    if (Running)
        Start_TB->setChecked(true);
    else
        Stop_TB->setChecked(true);
    UpdateViewerButton();
    // The filters are loaded at the first showing and not in the constructor, because InstanceNo
    // and FilterListFile are set from outside after construction. Until then the filter list is
    // not read.
    if (!m_shownOnce) {
        m_shownOnce = true;
        FilterForm->SetInstanceNo(InstanceNo);
        FilterForm->SetFilterListFile(FilterListFile);
        FilterForm->ClearFilters();
        FilterForm->ReadFilterListXml();
        FilterForm->Loaded = true;
    }
    // Has to follow the loading of the filters: UpdateFilterButton releases the button again when
    // none of them is active. setChecked does not send clicked, so Filter_TBClick does not run.
    if (LogProps.FilterAct)
        Filter_TB->setChecked(true);
    UpdateFilterButton();
}

// Closing hides the window while its timers and log file go on. The list is emptied and the
// position and splitter height are stored for the next showing.
void TLog_Form::closeEvent(QCloseEvent *e)
{
    LogList->LogModel()->Clear();
    m_follow = true; // shown again, it starts at its newest line
    DetailMemo->clear();
    // A docked form has no position of its own on the screen, so its last free one is stored. An
    // invalid rectangle, from a form that never floated, must not replace the stored one.
    const QRect r = isWindow() ? geometry() : FloatRect;
    if (r.isValid())
        SaveFormGeometry(geometryPrefix(), r.top(), r.left(), r.width(), r.height());
    WriteInstRegInteger(splitterKey(), LB_Panel->height());
    // Makes the next showEvent read the stored position again.
    m_needBounds = true;
    PostMessage(NotifyHandle, ProgramProfile().MsgLogWindow, LogActClosed, 0);
    e->accept();
}
