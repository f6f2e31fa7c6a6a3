/*
 * Shows a page that keeps a list of URLs and sends HTTP requests to them, singly or as a timed run
 * over the checked entries. The page works on the GUI thread; each request gets its own thread,
 * which reports back by window message to the frame's handle. UrlList holds the entries and
 * m_threads the records of running requests, and an entry's ItemList points to its own records. A
 * record must therefore leave both lists before it is freed. Where both locks are needed at once,
 * the one of m_threads is taken first. InitFrame must follow construction, and DoneFrame stops all
 * requests and writes unsaved changes.
 */
#include "client/fr_httpclient.h"

#include "client/clsettings.h"
#include "client/frm_seturl.h"
#include "client/thrd_httpclient.h"
#include "controls/BevelLabel.h"
#include "controls/LedLabel.h"
#include "core/gen_listfiles.h"
#include "core/mainwindow_intf.h"
#include "core/progprofile.h"
#include "core/regsettings.h"
#include "core/ui/frm_shared.h"
#include "engine/gen_datadefs_clserv.h"
#include "engine/ui/clserv_mainrout.h"
#include "engine/ui/clserv_widgets.h"
#include "engine/ui/fr_preproc.h"
#include "engine/ui/sendpagerout.h"

#include <QAbstractTableModel>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QIcon>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>
#include <QVBoxLayout>

#include <algorithm>

// Shared by all frames and false until set from outside; Status_TimerTimer copies it to the SSL
// label once a second.
bool THttpClient_Frame::TlsAvailable = false;
// Empty means the Icons folder beside the program. A set value is joined to the file names as it
// stands, so it has to end with a separator.
QString THttpClient_Frame::IconDir;

// ---- the list model: rows are the entries of UrlList, read under its lock when drawn --------

class TUrlListModel : public QAbstractTableModel {
public:
    using QAbstractTableModel::QAbstractTableModel;
    // The values index the header names and the cases in data(), so all three must change
    // together. cCount is the column of counters, while cCount_ is the number of columns, 8.
    enum Col { cUrl = 0, cResult, cInfo, cTime, cLength, cMeth, cCount, cState, cCount_ };

    int rowCount(const QModelIndex &p = QModelIndex()) const override
    {
        // A valid parent is a row of this flat list, and rows have no children.
        if (p.isValid())
            return 0;
        // The size can differ between two calls when UrlList changes, so data() and setData()
        // check the row again under their own lock.
        TThreadList<PUrlListEntry>::Guard l(UrlList);
        return int(l->size());
    }
    int columnCount(const QModelIndex & = QModelIndex()) const override { return cCount_; }
    QVariant headerData(int s, Qt::Orientation o, int role) const override
    {
        static const char *names[] = {"URL", "Result", "Info", "Time", "Length", "Meth.", "cnt/succ/err", ""};
        if (o == Qt::Horizontal && role == Qt::DisplayRole && s >= 0 && s < cCount_)
            return QString::fromLatin1(names[s]);
        return {};
    }
    Qt::ItemFlags flags(const QModelIndex &i) const override
    {
        Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
        // The check box sits in the URL column only; data() and setData() test for the same
        // column.
        if (i.column() == cUrl)
            f |= Qt::ItemIsUserCheckable;
        return f;
    }
    QVariant data(const QModelIndex &i, int role) const override
    {
        // The lock is held until the value is built, because e refers straight into the list entry
        // that a request thread may be writing.
        TThreadList<PUrlListEntry>::Guard l(UrlList);
        if (!i.isValid() || i.row() >= l->size())
            return {};
        const TUrlListEntry &e = *l->at(i.row());
        if (role == Qt::CheckStateRole && i.column() == cUrl)
            return e.bActive ? Qt::Checked : Qt::Unchecked;
        if (role == Qt::ForegroundRole)
            return QColor(Qt::darkBlue);
        // Answered for every column; FocusedEntryId and FocusEntry use it to get from a row to an
        // entry's Id.
        if (role == Qt::UserRole)
            return e.Id;
        // An entry counts as running as long as at least one request record hangs in its ItemList.
        if (role == Qt::DecorationRole && i.column() == cState)
            return e.ItemList.isEmpty() ? IdleIcon : RunningIcon;
        if (role == Qt::ToolTipRole && i.column() == cState)
            return e.ItemList.isEmpty() ? QStringLiteral("idle") : QStringLiteral("running");
        if (role != Qt::DisplayRole)
            return {};
        switch (i.column()) {
        case cUrl: return e.reqUrl;
        case cResult: return QString::number(e.ResultCode);
        case cInfo: return e.sInfo;
        case cTime: {
            // A stamp at or before the epoch counts as not set, and the time is then 0. A request
            // at 12:00:00.000 answered at 12:00:00.250 shows 250; a response stamp older than the
            // request stamp, left by an earlier request, shows 0 instead of a negative number.
            const QDateTime zero = QDateTime::fromMSecsSinceEpoch(0);
            qint64 ms = 0;
            if (e.ReqTime.isValid() && e.RespTime.isValid() && e.ReqTime > zero && e.RespTime > zero)
                ms = qMax<qint64>(0, e.ReqTime.msecsTo(e.RespTime));
            return QString::number(ms);
        }
        case cLength: return QString::number(e.RespSize);
        case cMeth: return e.reqMethod == httpPost ? QStringLiteral("POST") : QStringLiteral("GET");
        // Requests, successes and errors in that order: 12 requests with 10 good and 2 failed show
        // 12/10/2.
        case cCount: return QStringLiteral("%1/%2/%3").arg(e.Stats.ReqCount).arg(e.Stats.OkCount).arg(e.Stats.ErrCount);
        default: return {};
        }
    }
    bool setData(const QModelIndex &i, const QVariant &v, int role) override
    {
        // Check marks are the only thing edited in place; the other fields go through the dialog
        // in EditEntry.
        if (role != Qt::CheckStateRole || i.column() != cUrl)
            return false;
        {
            TThreadList<PUrlListEntry>::Guard l(UrlList);
            if (i.row() >= l->size())
                return false;
            // The lock ends with this block, since the signal and the callback below both lead to
            // code that takes it again.
            l->at(i.row())->bActive = v.toInt() == Qt::Checked;
        }
        emit dataChanged(i, i);
        if (OnChecked)
            OnChecked();
        return true;
    }
    // The rows live in UrlList and have already changed when this is called, so nothing stands
    // between the two calls. A reset makes the view drop its current row; use Repaint where the
    // selection must survive.
    void Reset()
    {
        beginResetModel();
        endResetModel();
    }
    void Repaint()
    {
        // An empty list is skipped because n - 1 would give an invalid last index.
        const int n = rowCount();
        if (n > 0)
            emit dataChanged(index(0, 0), index(n - 1, cCount_ - 1));
    }
    // Called after a check mark has changed, with the list unlocked.
    std::function<void()> OnChecked;
    // Loaded once by the frame: a look-up for every cell painted would slow a fast run.
    QIcon IdleIcon;
    QIcon RunningIcon;
};

// ---- helpers ------------------------------------------------------------------------------

namespace {

QToolButton *toolButton(QWidget *parent, const char *name, const QString &text, const QString &hint)
{
    auto *b = Named(new QToolButton(parent), name);
    b->setText(text);
    b->setToolTip(hint);
    b->setAutoRaise(true);
    b->setFixedSize(23, 22);
    return b;
}

bool confirm(const QString &text)
{
    // Only the result 1 counts as Yes; a dialog left in another way counts as a refusal.
    return ShowOwnMsgDlg(mtConfirmation, QStringLiteral("Zel Client"), text, QStringLiteral("Yes"),
                         QStringLiteral("No"), QString(), 0, 0, -1, 1) == 1;
}

// Runs fn on the entry with that id under the list's lock; false when it is gone.
bool withEntry(quint32 id, const std::function<void(TUrlListEntry &)> &fn)
{
    // Callers hold an Id and not a pointer, because an entry can be deleted between two events.
    // The lock is held while fn runs, so fn should be short and must not open a dialog.
    TThreadList<PUrlListEntry>::Guard l(UrlList);
    for (PUrlListEntry e : *l)
        if (e && e->Id == id) {
            fn(*e);
            return true;
        }
    return false;
}

} // namespace

// The lambda is the factory for the pgHttp page. It captures nothing and gets owner, slot and
// settings with each call.
ZEL_REGISTER_CLSVR_PAGE(pgHttp,
                        [](QWidget *owner, PClSvrPreProcessor slot, TClSvrSettings &settings) -> TClSvrPageFrame * {
                            return new THttpClient_Frame(owner, slot, settings);
                        });

// ---- the frame ----------------------------------------------------------------------------

THttpClient_Frame::THttpClient_Frame(QWidget *owner, PClSvrPreProcessor slot, TClSvrSettings &Settings)
    : QWidget(owner), m_handle(this), m_settings(Settings), m_owner(owner), m_slot(slot)
{
    setObjectName(QStringLiteral("HttpClient_Frame"));
    auto *v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);

    Top_Panel = Named(new QWidget(this), "Top_Panel");
    Top_Panel->setFixedHeight(32);
    auto *th = new QHBoxLayout(Top_Panel);
    th->setContentsMargins(4, 4, 6, 4);
    th->setSpacing(4);
    Add_TB = toolButton(Top_Panel, "Add_TB", QStringLiteral("+"), QStringLiteral("add URL"));
    Edit_TB = toolButton(Top_Panel, "Edit_TB", QStringLiteral("E"), QStringLiteral("edit selected URL"));
    Del_TB = toolButton(Top_Panel, "Del_TB", QStringLiteral("-"), QStringLiteral("delete selected URL"));
    Clear_TB = toolButton(Top_Panel, "Clear_TB", QStringLiteral("C"), QStringLiteral("clear list"));
    Load_TB = toolButton(Top_Panel, "Load_TB", QStringLiteral("L"), QStringLiteral("load list"));
    Save_TB = toolButton(Top_Panel, "Save_TB", QStringLiteral("S"), QStringLiteral("save list"));
    th->addWidget(Add_TB);
    th->addWidget(Edit_TB);
    th->addWidget(Del_TB);
    th->addSpacing(4);
    th->addWidget(Clear_TB);
    th->addSpacing(4);
    th->addWidget(Load_TB);
    th->addWidget(Save_TB);
    th->addStretch(1);
    v->addWidget(Top_Panel);

    // Many requests at once need many files.
    static const quint64 fileLimit = RaiseFileLimit();
    // The static makes the call happen once for the process, however many frames are built; the
    // value itself is not needed.
    Q_UNUSED(fileLimit);
    m_model = new TUrlListModel(this);
    const QString icons = IconDir.isEmpty() ? GetExeDir() + QStringLiteral("Icons/") : IconDir;
    m_model->IdleIcon = QIcon(icons + QStringLiteral("HttpIdle.png"));
    m_model->RunningIcon = QIcon(icons + QStringLiteral("HttpRunning.png"));
    m_model->OnChecked = [this] {
        // A run works from the Ids collected at its start, so a changed check mark ends it rather
        // than leaving it on an outdated selection. The change is only flagged here and reaches
        // the file in DoneFrame or with the next write.
        SetRunning(false);
        m_changed = true;
    };
    URL_VST = Named(new QTreeView(this), "URL_VST");
    URL_VST->setModel(m_model);
    URL_VST->setRootIsDecorated(false);
    URL_VST->setUniformRowHeights(true);
    URL_VST->setSelectionBehavior(QAbstractItemView::SelectRows);
    URL_VST->setSelectionMode(QAbstractItemView::SingleSelection);
    v->addWidget(URL_VST, 1);

    // The black bar under the list, in two rows so that it fits the main window's default
    // width: the indicators and the send buttons; under them interval, rounds and counters.
    // Captions white, values light on their dark field.
    auto *panel1 = Named(new QWidget(this), "Panel1");
    // Without this a plain child widget would not paint the black Window colour set below.
    panel1->setAutoFillBackground(true);
    QPalette pp = panel1->palette();
    pp.setColor(QPalette::Window, Qt::black);
    pp.setColor(QPalette::WindowText, Qt::white);
    panel1->setPalette(pp);
    auto *rows = new QVBoxLayout(panel1);
    rows->setContentsMargins(6, 3, 4, 3);
    rows->setSpacing(3);
    auto *control = Named(new QWidget(panel1), "Control_Panel");
    auto *row2 = new QHBoxLayout;
    auto *row1 = new QHBoxLayout(control);
    row1->setContentsMargins(0, 0, 0, 0);
    rows->addWidget(control);
    rows->addLayout(row2);
    // Labels made here belong to the upper row; SetBevelLabelGreen later shows their state.
    auto bevel = [&](const char *name, const QString &text) {
        auto *l = Named(new TBevelLabel(control), name);
        l->SetCaption(text);
        l->setMinimumSize(48, 20);
        return l;
    };
    auto caption = [&](const char *name, const QString &t) { return Named(new QLabel(t, panel1), name); };
    row1->addWidget(NewCaptionedLed(control, "List_LED", QStringLiteral("On"), QStringLiteral("On"), List_LED));
    row1->addWidget(
        NewCaptionedLed(control, "SeqData_LED", QStringLiteral("Data"), QStringLiteral("Data"), SeqData_LED));
    List_LED->LedColor->SetllColor(lcdGreen);
    // This LED is switched on and off by SetRunning and setIdle, so it has no time limit of its
    // own.
    List_LED->SetLedAutoOff(0);
    SeqData_LED->LedColor->SetllColor(lcdYellow);
    // Nothing here switches this LED off again: each answer turns it on and the auto-off of 300
    // ends the flash.
    SeqData_LED->SetLedAutoOff(300);
    Https_Label = bevel("Https_Label", QStringLiteral("HTTPS"));
    SSL_Label = bevel("SSL_Label", QStringLiteral("SSL"));
    Auto_Label = bevel("Auto_Label", QStringLiteral("Auto"));
    row1->addSpacing(6);
    row1->addWidget(Https_Label);
    row1->addWidget(SSL_Label);
    row1->addWidget(Auto_Label);
    row1->addStretch(1);
    auto *send = Named(new QWidget(control), "Send_Panel");
    auto *sp = new QHBoxLayout(send);
    sp->setContentsMargins(4, 0, 0, 0);
    Send_Btn = Named(new QPushButton(QStringLiteral("Send"), send), "Send_Btn");
    Start_TB = Named(new QToolButton(send), "Start_TB");
    Start_TB->setText(QStringLiteral("Start"));
    Start_TB->setCheckable(true);
    QFont bold = Send_Btn->font();
    bold.setBold(true);
    Send_Btn->setFont(bold);
    Start_TB->setFont(bold);
    sp->addWidget(Send_Btn);
    sp->addWidget(Start_TB);
    row1->addWidget(send);

    Interval_SpinEdit = Named(new QSpinBox(panel1), "Interval_SpinEdit");
    // InitFrame bounds the stored interval to the same 10 to 60000.
    Interval_SpinEdit->setRange(10, 60000);
    Interval_SpinEdit->setSingleStep(10);
    Loop_SpinEdit = Named(new QSpinBox(panel1), "Loop_SpinEdit");
    // 0 means a run without end; any other value is the number of rounds.
    Loop_SpinEdit->setRange(0, 1000000);
    ML_Label = NewValueLabel(panel1, "ML_Label", 92);
    ML_Label->SetCaption(QStringLiteral("0/0"));
    Thread_Label = NewValueLabel(panel1, "Thread_Label", 44);
    Thread_Label->SetCaption(QStringLiteral("0"));
    row2->addWidget(caption("Interval_Caption", QStringLiteral("Interval [ms]")));
    row2->addWidget(Interval_SpinEdit);
    row2->addSpacing(6);
    row2->addWidget(caption("Loop_Caption", QStringLiteral("Loop")));
    row2->addWidget(Loop_SpinEdit);
    row2->addSpacing(6);
    row2->addWidget(caption("ML_Caption", QStringLiteral("Req/Loop")));
    row2->addWidget(ML_Label);
    row2->addSpacing(6);
    row2->addWidget(caption("Thread_Caption", QStringLiteral("Threads")));
    row2->addWidget(Thread_Label);
    row2->addStretch(1);
    // White captions, set on each label itself (the bar's palette alone left them black).
    for (QLabel *l : panel1->findChildren<QLabel *>()) {
        // The loop comes after both rows are filled, because findChildren only finds labels that
        // exist already.
        QPalette lp = l->palette();
        lp.setColor(QPalette::WindowText, Qt::white);
        l->setPalette(lp);
    }
    v->addWidget(panel1);

    // Only set up here; InitFrame starts it and DoneFrame stops it.
    Status_Timer = Named(new QTimer(this), "Status_Timer");
    Status_Timer->setInterval(1000);

    connect(Add_TB, &QToolButton::clicked, this, [this] { Add_TBClick(); });
    connect(Edit_TB, &QToolButton::clicked, this, [this] { EditEntry(); });
    connect(URL_VST, &QTreeView::doubleClicked, this, [this] { EditEntry(); });
    connect(Del_TB, &QToolButton::clicked, this, [this] { Del_TBClick(); });
    connect(Clear_TB, &QToolButton::clicked, this, [this] { Clear_TBClick(); });
    connect(Load_TB, &QToolButton::clicked, this, [this] { Load_TBClick(); });
    connect(Save_TB, &QToolButton::clicked, this, [this] { Save_TBClick(); });
    connect(Send_Btn, &QPushButton::clicked, this, [this] { Send_BtnClick(); });
    connect(Start_TB, &QToolButton::clicked, this, [this] { Start_TBClick(); });
    connect(Status_Timer, &QTimer::timeout, this, [this] { Status_TimerTimer(); });
    // A new value goes into the settings at once. SetRunning reads the interval when a run starts,
    // and both boxes are disabled until it ends.
    connect(Interval_SpinEdit, &QSpinBox::valueChanged, this, [this](int v) { m_settings.UrlTime = v; });
    connect(Loop_SpinEdit, &QSpinBox::valueChanged, this, [this](int v) { m_settings.UrlLoop = v; });
}

// The order matters: first the handle is dropped so no more messages arrive, then the threads are
// told to end and waited for, and only then are their records freed. The first lock is released
// before the wait.
THttpClient_Frame::~THttpClient_Frame()
{
    m_handle.Drop();
    // Requests still running report to a handle that is gone: their posts are dropped.
    {
        TThreadList<PHttpClientThrdListEntry>::Guard l(m_threads);
        for (PHttpClientThrdListEntry r : *l)
            if (r && r->Thread)
                r->Thread->Terminate();
    }
    waitForRequestThreads();
    // The records go with the page; the URL list's entries forget them.
    TThreadList<PHttpClientThrdListEntry>::Guard l(m_threads);
    for (PHttpClientThrdListEntry r : *l) {
        // UrlList outlives the frame, so its entries must lose their pointer to the record before
        // it is deleted.
        releaseRecord(r);
        delete r;
    }
    l->clear();
}

// Blocks the caller for at most HttpEndWaitMs. A timeout is logged and the close goes on. The
// count comes from the thread class, so it is not limited to the requests in m_threads.
void THttpClient_Frame::waitForRequestThreads()
{
    // Asked to stop, a request thread ends within a tenth of a second; the bound only keeps a
    // thread stuck in the system from holding the close.
    if (!WaitForHttpRequestThreads(HttpEndWaitMs))
        QueueLog(QStringLiteral("HTTP request threads still running at close: %1").arg(THttpClientThread::LiveCount()),
                 lvError);
}

// Messages posted by the request threads arrive here as events, which moves their handling to the
// GUI thread. Every window message ends here, also one with another number; ordinary Qt events go
// on to QWidget.
bool THttpClient_Frame::event(QEvent *e)
{
    if (TWinMessageEvent *m = AsWinMessage(e)) {
        if (m->Msg == WM_HTTPCLIENT_THREAD)
            handleThreadMsg(m->WParam, m->LParam);
        return true;
    }
    return QWidget::event(e);
}

// Second stage of the setup: builds the processor part, reads the URL list from its file and
// starts the status timer. The callbacks are set before m_proc is initialised and filled.
void THttpClient_Frame::InitFrame()
{
    m_proc = Named(new TPreProcessor_Frame(Top_Panel), "PreProcessor_Frame");
    m_proc->OnProcessorChanged = [this] { processorChanged(); };
    m_proc->OnParamsChanged = [this] { processorParamsChanged(); };
    Top_Panel->layout()->addWidget(m_proc);
    m_proc->InitFrame();
    // Without a slot the page still works, only with no processor preset.
    if (m_slot) {
        m_proc->Processor = m_slot->Proc;
        m_proc->InitParams = m_slot->InitParams;
        m_proc->ProcessParams = m_slot->ProcessParams;
        m_proc->WorkDir = m_slot->WorkDir;
        m_proc->OwnerForm = m_owner;
    }
    m_proc->UpdateView();
    SetBevelLabelGreen(SSL_Label, false);
    SetBevelLabelGreen(Https_Label, false);

    LoadColumnWidths();
    // On screen: state, URL, method, result, time, length, counters, info.
    QHeaderView *h = URL_VST->header();
    // This sets the visual order alone; column numbers in the model and in setColumnWidth stay as
    // in Col.
    const int order[] = {TUrlListModel::cState, TUrlListModel::cUrl,    TUrlListModel::cMeth,  TUrlListModel::cResult,
                         TUrlListModel::cTime,  TUrlListModel::cLength, TUrlListModel::cCount, TUrlListModel::cInfo};
    // The visual index is asked anew in each pass because every move shifts the others. State goes
    // from 7 to 0, which pushes URL to 1, where it stays; method then stands at 6 and moves to 2.
    for (int pos = 0; pos < 8; ++pos)
        h->moveSection(h->visualIndex(order[pos]), pos);
    // The last section on screen is now the info column, which is why its width is neither loaded
    // nor saved.
    h->setStretchLastSection(true);

    QString err;
    if (!ReadUrlListXml(m_settings.UrlListFn, &err))
        QueueLog(QStringLiteral("read URL list failed: %1").arg(err), lvError);
    // Also done after a failed read, which is logged and does not keep the page from opening.
    FillTree();
    Interval_SpinEdit->setValue(qBound(10, m_settings.UrlTime, 60000));
    Loop_SpinEdit->setValue(m_settings.UrlLoop);
    ML_Label->SetCaption(QStringLiteral("0/0"));
    SetBevelLabelGreen(Auto_Label, m_settings.AutoSeq);
    Status_Timer->start();
    Thread_Label->SetCaption(QStringLiteral("0"));
}

// Stopping comes before saving and before m_proc goes, because setIdle still uses m_proc and
// request threads may still write to the entries.
void THttpClient_Frame::DoneFrame()
{
    Status_Timer->stop();
    SetRunning(false); // stops every request, also single ones sent outside a run
    waitForRequestThreads();
    SaveColumnWidths();
    // Check marks and URLs rewritten by Send only set the flag, so this is where they reach the
    // file.
    if (m_changed)
        writeListFile();
    if (m_proc) {
        m_proc->StopProcessor();
        delete m_proc;
        // Later calls such as IsProcessorLoaded and SetProcessorActive test this pointer.
        m_proc = nullptr;
    }
    m_model->Reset();
}

void THttpClient_Frame::LoadColumnWidths()
{
    // The second argument is the width used while none is stored. Only URL, time and length are
    // remembered; the other widths below are fixed.
    URL_VST->setColumnWidth(TUrlListModel::cUrl, ReadInstRegInteger(QStringLiteral("w_0_107"), 200));
    URL_VST->setColumnWidth(TUrlListModel::cTime, ReadInstRegInteger(QStringLiteral("w_3_107"), 60));
    URL_VST->setColumnWidth(TUrlListModel::cLength, ReadInstRegInteger(QStringLiteral("w_4_107"), 60));
    URL_VST->setColumnWidth(TUrlListModel::cResult, 60);
    URL_VST->setColumnWidth(TUrlListModel::cMeth, 50);
    URL_VST->setColumnWidth(TUrlListModel::cCount, 80);
    URL_VST->setColumnWidth(TUrlListModel::cState, 25);
}

void THttpClient_Frame::SaveColumnWidths()
{
    // The keys must match those in LoadColumnWidths.
    WriteInstRegInteger(QStringLiteral("w_0_107"), URL_VST->columnWidth(TUrlListModel::cUrl));
    WriteInstRegInteger(QStringLiteral("w_3_107"), URL_VST->columnWidth(TUrlListModel::cTime));
    WriteInstRegInteger(QStringLiteral("w_4_107"), URL_VST->columnWidth(TUrlListModel::cLength));
}

void THttpClient_Frame::SetAutoLabel(bool Green)
{
    SetBevelLabelGreen(Auto_Label, Green);
}

// The first call arms a 100 ms timer and further calls return until it has fired. With a request
// every 10 ms, about ten calls end in one repaint.
void THttpClient_Frame::refresh()
{
    // At most ten repaints a second: a fast run would otherwise spend its ticks painting.
    if (m_refreshPending)
        return;
    m_refreshPending = true;
    // Passing the frame as context keeps the lambda from running once the frame is destroyed.
    QTimer::singleShot(100, this, [this] {
        m_refreshPending = false;
        // Only the latest Id is kept, so the selection jumps to the last request started since the
        // previous repaint.
        if (m_focusId) {
            FocusEntry(*m_focusId);
            m_focusId.reset();
        }
        Thread_Label->SetCaption(QString::number(RunningCount()));
        m_model->Repaint();
    });
}

void THttpClient_Frame::FillTree()
{
    // The reset clears the current row, so a caller that wants a selection has to call FocusEntry
    // afterwards.
    m_model->Reset();
}

// The flag falls only when the write succeeds; after a failure a flagged change is tried again by
// the next write or by DoneFrame.
void THttpClient_Frame::writeListFile()
{
    QString err;
    if (WriteUrlListXml(m_settings.UrlListFn, &err))
        m_changed = false;
    else
        QueueLog(QStringLiteral("write URL list failed: %1").arg(err), lvError);
}

// Empty when no row is current. If the list has shrunk under the view, data() returns an empty
// value and the result is 0.
std::optional<quint32> THttpClient_Frame::FocusedEntryId() const
{
    const QModelIndex i = URL_VST->currentIndex();
    if (!i.isValid())
        return std::nullopt;
    return m_model->data(m_model->index(i.row(), 0), Qt::UserRole).toUInt();
}

// Searches row by row, locking anew for each step. An unknown Id leaves the selection as it was.
void THttpClient_Frame::FocusEntry(quint32 Id)
{
    for (int r = 0; r < m_model->rowCount(); ++r)
        if (m_model->data(m_model->index(r, 0), Qt::UserRole).toUInt() == Id) {
            URL_VST->setCurrentIndex(m_model->index(r, 0));
            return;
        }
}

// Counts the records of this frame. StopAllRequests brings it to 0 at once, even while threads are
// still winding down; LiveCount is the figure for those.
int THttpClient_Frame::RunningCount() const
{
    TThreadList<PHttpClientThrdListEntry>::Guard l(m_threads);
    return int(l->size());
}

// The list keeps the pointer itself, so the caller must not free Entry afterwards.
void THttpClient_Frame::AddEntry(PUrlListEntry Entry)
{
    {
        TThreadList<PUrlListEntry>::Guard l(UrlList);
        l->append(Entry);
    }
    writeListFile();
    FillTree();
}

void THttpClient_Frame::Add_TBClick()
{
    SetRunning(false);
    auto *e = new TUrlListEntry;
    InitUrlListEntry(e);
    TSetupUrl_Form *f = GetSetupUrlForm();
    f->SetEntry(e);
    // On OK the new entry passes to UrlList; otherwise it is still ours and is freed below.
    if (f->exec() == 1) {
        AddEntry(e);
        writeListFile();
        // Needed after AddEntry, whose refill of the view dropped the current row.
        FocusEntry(e->Id);
    } else {
        FreeUrlListEntry(e);
    }
    refresh();
}

void THttpClient_Frame::EditEntry()
{
    SetRunning(false);
    const std::optional<quint32> focused = FocusedEntryId();
    if (!focused)
        return;
    const quint32 id = *focused;
    // The dialog edits a copy; OK writes it back under the lock (a request thread may be
    // writing the entry's results meanwhile).
    std::optional<TUrlListEntry> copy = FindUrlListEntry(id);
    if (!copy)
        return;
    TUrlListEntry edit = *copy;
    TSetupUrl_Form *f = GetSetupUrlForm();
    f->SetEntry(&edit);
    const bool ok = f->exec() == 1;
    // If the entry has vanished while the dialog was open, the lambda does not run and the edit is
    // dropped.
    withEntry(id, [&](TUrlListEntry &e) {
        // A new upload file counts even when the dialog was cancelled.
        if (e.sUploadFn != edit.sUploadFn)
            m_changed = true;
        e.sUploadFn = edit.sUploadFn;
        // Only the fields the user edits are copied, never the whole entry: result code,
        // statistics and ItemList in the copy may be older than what the list holds now.
        if (ok) {
            e.bActive = edit.bActive;
            e.reqMethod = edit.reqMethod;
            e.reqUrl = edit.reqUrl;
            e.bHttps = edit.bHttps;
            e.Header = edit.Header;
            e.sInfo = edit.sInfo;
        }
    });
    if (ok)
        writeListFile();
    refresh();
}

void THttpClient_Frame::Del_TBClick()
{
    // Stopping first empties m_threads and the ItemLists, so no request record still belongs to
    // the entry that is deleted below.
    SetRunning(false);
    const std::optional<quint32> focused = FocusedEntryId();
    if (!focused || !confirm(QStringLiteral("The selected URL will be deleted! Are you sure?")))
        return;
    const quint32 id = *focused;
    PUrlListEntry victim = nullptr;
    {
        TThreadList<PUrlListEntry>::Guard l(UrlList);
        for (PUrlListEntry e : *l)
            if (e->Id == id)
                victim = e;
    }
    if (victim)
        DeleteUrlListEntry(victim);
    FillTree();
    writeListFile();
}

void THttpClient_Frame::Clear_TBClick()
{
    // The run ends even if the question is then answered with No.
    SetRunning(false);
    if (m_model->rowCount() == 0 || !confirm(QStringLiteral("The whole URL List will be deleted! Are you sure?")))
        return;
    ClearUrlList();
    FillTree();
    writeListFile();
}

// Writes a copy to a chosen file. The page goes on using m_settings.UrlListFn, and the changed
// flag stays as it is.
void THttpClient_Frame::SaveList()
{
    QString fn;
    if (SelectFileFilterDlg(this, QStringLiteral("Save URL list"), QFileInfo(m_settings.UrlListFn).path(),
                            QStringLiteral("[*.xml] (*.xml);;All (*)"), true, QStringLiteral("xml"), &fn)) {
        QString err;
        if (!WriteUrlListXml(fn, &err))
            QueueLog(QStringLiteral("write URL list failed: %1").arg(err), lvError);
    }
}

void THttpClient_Frame::Save_TBClick()
{
    SaveList();
}

void THttpClient_Frame::Load_TBClick()
{
    SetRunning(false);
    if (m_model->rowCount() > 0) {
        if (!confirm(QStringLiteral("The current URL-List will be replaced! Are you sure?")))
            return;
        if (confirm(QStringLiteral("Do you want save the current URL-List?")))
            SaveList();
    }
    QString fn;
    // Nothing is emptied before a file was chosen: a cancelled dialog keeps the list.
    if (!SelectFileFilterDlg(this, QStringLiteral("Load URL list"), QFileInfo(m_settings.UrlListFn).path(),
                             QStringLiteral("[*.xml] (*.xml);;All (*)"), false, QString(), &fn))
        return;
    // From here the old entries are gone; a read that fails is only logged and does not bring them
    // back.
    ClearUrlList();
    // Later writes of the list go to the newly chosen file.
    m_settings.UrlListFn = fn;
    QString err;
    if (!ReadUrlListXml(m_settings.UrlListFn, &err))
        QueueLog(QStringLiteral("read URL list failed: %1").arg(err), lvError);
    m_changed = false;
    FillTree();
}

void THttpClient_Frame::Start_TBClick()
{
    // The click has already flipped the button, so its state is the wanted one. If no run can
    // start, SetRunning goes to setIdle, which releases the button again.
    SetRunning(Start_TB->isChecked());
}

// Puts everything into the stopped state and may be called when no run is on; the edit buttons
// rely on that. Single requests started with Send are ended too.
void THttpClient_Frame::setIdle()
{
    if (SeqTimer())
        SeqTimer()->stop();
    m_running = false;
    Start_TB->setChecked(false);
    Start_TB->setText(QStringLiteral("Start"));
    Send_Btn->setEnabled(true);
    Interval_SpinEdit->setEnabled(true);
    Loop_SpinEdit->setEnabled(true);
    URL_VST->setEnabled(true);
    List_LED->SetLedOn(false);
    StopAllRequests();
    m_runList.clear();
    if (m_proc)
        m_proc->SetProcessorActive(false);
}

// Starts or ends a run. A start needs an interval of at least 1 and at least one checked entry;
// failing that, it falls through to setIdle just like a stop.
void THttpClient_Frame::SetRunning(bool Active)
{
    if (SeqTimer())
        SeqTimer()->stop();
    if (Active) {
        if (SeqTimer()) {
            SeqTimer()->setTimerType(Qt::PreciseTimer); // the interval is the request rate
            SeqTimer()->setInterval(qMax(1, m_settings.UrlTime));
        }
        // m_started and m_rounds feed the Req/Loop label. A stop leaves them alone, so the last
        // figures stay readable until the next start.
        m_nextIndex = m_rounds = m_started = 0;
        m_runIssued = m_runTicks = 0;
        m_runInterval = qMax(1, m_settings.UrlTime);
        if (m_settings.UrlTime >= 1) {
            m_runList.clear();
            const std::optional<quint32> focused = FocusedEntryId();
            {
                TThreadList<PUrlListEntry>::Guard l(UrlList);
                for (PUrlListEntry e : *l) {
                    if (!e->bActive)
                        continue;
                    // The run begins at the selected entry if that one is checked, otherwise at
                    // the first. With Ids 4, 7 and 9 checked and 7 selected, the index becomes 1:
                    // the first round sends 7 and 9, the next one 4, 7 and 9.
                    if (focused && e->Id == *focused)
                        m_nextIndex = int(m_runList.size());
                    m_runList.append(e->Id);
                    // Counters restart for the entries taking part; unchecked ones keep theirs.
                    e->Stats = THttpClientStats();
                }
            }
            if (!m_runList.isEmpty()) {
                m_running = true;
                // The run's clock starts before its timer, so no tick finds it behind its
                // own count.
                m_runClock.start();
                if (SeqTimer())
                    SeqTimer()->start();
                Send_Btn->setEnabled(false);
                Interval_SpinEdit->setEnabled(false);
                Loop_SpinEdit->setEnabled(false);
                List_LED->SetLedOn(true);
                Start_TB->setChecked(true);
                Start_TB->setText(QStringLiteral("Stop"));
                // The first request goes out now rather than one interval later.
                RunNext();
                if (m_proc)
                    m_proc->SetProcessorActive(true);
                refresh();
                return;
            }
        }
    }
    setIdle();
    refresh();
}

void THttpClient_Frame::RunNext()
{
    if (!m_running)
        return;
    // Counted even when the tick turns out to have nothing due.
    ++m_runTicks;
    // The requests due by the run's clock: one per interval since the start (the first at
    // once). On time that is the tick's own request; ticks that came late (the GUI thread was
    // busy) start what the run is behind by, a few at most, and only while the open-file bound
    // leaves room, so the run keeps its rate without a burst. A tick that finds nothing due
    // (it came early after a catch-up) starts nothing: no request goes before its time. The
    // end of the last round stays a tick of its own after the last request, as without a
    // catch-up (the end times out the requests still running).
    const qint64 due = m_runClock.elapsed() / m_runInterval + 1;
    // With an interval of 100 ms and 350 ms elapsed, 350 / 100 + 1 makes 4 requests due. If 2 were
    // issued, the run is behind by 2, subject to the cap; if 4 were issued, by 0.
    const qint64 behind = std::clamp<qint64>(due - m_runIssued, 0, HttpRunCatchUpMax);
    // Asked for only when more than one request is due, because the loop tests it from its second
    // pass on. The first request is checked by StartRequest itself.
    const int limit = behind > 1 ? HttpRequestLimit() : 0;
    // m_running is tested each time because runOne may end the run.
    for (qint64 i = 0; i < behind && m_running; ++i) {
        // True when the next runOne would finish the run instead of sending. With a loop of 2 that
        // is the case once m_rounds is 1 and the index has passed the last entry.
        const bool ends = m_nextIndex >= m_runList.size() && m_settings.UrlLoop != 0 &&
                          m_rounds + 1 >= m_settings.UrlLoop;
        if (i > 0 && (ends || THttpClientThread::LiveCount() >= limit))
            break;
        runOne();
    }
}

void THttpClient_Frame::runOne()
{
    // The end of a round is noticed on the call after its last request. With three Ids, a loop of
    // 2 and a start at the first, six calls send and the seventh ends the run; a start at the
    // second Id sends five.
    if (m_nextIndex >= m_runList.size()) {
        ++m_rounds;
        m_nextIndex = 0;
        if (m_settings.UrlLoop != 0 && m_rounds >= m_settings.UrlLoop) {
            // Set here because the status timer would show the final figures only up to a second
            // later.
            ML_Label->SetCaption(QStringLiteral("%1/%2").arg(m_started).arg(m_rounds));
            SetRunning(false);
            return;
        }
    }
    if (m_runList.isEmpty())
        return;
    const quint32 id = m_runList.at(m_nextIndex);
    // Counts attempts, including those StartRequest refuses at the limit, so a refused request is
    // not made up for later. m_started counts only requests that got a thread.
    ++m_runIssued;
    StartRequest(id);
    // StartRequest has already asked for the repaint, but that fires later from the event loop and
    // so still sees this Id.
    m_focusId = id; // selected with the next repaint
    ++m_nextIndex;
    if (OnRunRequest)
        OnRunRequest(id);
}

// Creates a thread and its record for one entry, or counts a failure when too many threads are
// alive. Used by single sends and by runs alike.
void THttpClient_Frame::StartRequest(quint32 EntryId)
{
    const int limit = HttpRequestLimit();
    const int live = THttpClientThread::LiveCount();
    if (live >= limit) {
        // Not sent: every thread alive holds files until it ends, and the program needs the
        // rest for its settings, lists and logs.
        if (m_notSent++ == 0)
            QueueLog(QStringLiteral("HTTP request not sent: %1 requests running, the open-file limit allows %2")
                         .arg(live)
                         .arg(limit),
                     lvWarn);
        // A refused request counts as made and failed, so the counters in the list still account
        // for it.
        withEntry(EntryId, [](TUrlListEntry &e) {
            e.Stats.ReqCount++;
            e.Stats.ErrCount++;
        });
        refresh();
        return;
    }
    // The first refusal was logged at once and the rest only counted. After 40 refusals in a row
    // the log has one line at the beginning and this one with the 40.
    if (m_notSent > 0) {
        QueueLog(QStringLiteral("HTTP requests not sent while the limit was reached: %1").arg(m_notSent), lvWarn);
        m_notSent = 0;
    }
    // Settings and both list entries are in place before Start() is called further down.
    auto *t = new THttpClientThread(true, m_handle.Handle(), EntryId);
    t->DocsDir = m_settings.HttpDocsDir;
    t->DocAll = m_settings.HttpDocAll;
    t->SetFreeOnTerminate(true);
    auto *rec = new THttpClientThrdListEntry;
    // The thread frees itself when it ends, so the record keeps its control object and not the
    // thread pointer. ThreadKey is the address as a plain number, used only for comparing in
    // handleThreadMsg.
    rec->Thread = t->Control();
    rec->ThreadKey = reinterpret_cast<qintptr>(t);
    rec->EntryId = EntryId;
    rec->Start = QDateTime::currentDateTimeUtc(); // only its age is asked: no time-zone look-up
    int count;
    {
        TThreadList<PHttpClientThrdListEntry>::Guard l(m_threads);
        // Bounds the list by dropping the oldest records first: at 5001 one goes, and the append
        // brings it back to 5001.
        while (l->size() > 5000) {
            PHttpClientThrdListEntry old = l->takeFirst();
            // Takes the lock of UrlList while m_threads is locked; the opposite order elsewhere
            // could deadlock.
            releaseRecord(old);
            FreeThrdListEntry(old);
        }
        l->append(rec);
        count = int(l->size());
    }
    // From now on the entry shows as running. If it is gone, the record stays in m_threads alone.
    withEntry(EntryId, [&](TUrlListEntry &e) { e.ItemList.append(rec); });
    Q_UNUSED(count);
    ++m_started;
    // A thread that never ran cannot free itself, so the record is taken out of both lists and
    // both objects are deleted by hand.
    if (!t->Start()) {
        QueueLog(QStringLiteral("HTTP request thread could not be started"), lvError);
        TThreadList<PHttpClientThrdListEntry>::Guard l(m_threads);
        l->removeOne(rec);
        releaseRecord(rec);
        delete rec;
        delete t;
    }
    refresh();
}

// Removes the pointer from whichever entry holds it. It only compares addresses, and callers
// already hold the lock of m_threads.
void THttpClient_Frame::releaseRecord(void *record)
{
    TThreadList<PUrlListEntry>::Guard l(UrlList);
    for (PUrlListEntry e : *l)
        e->ItemList.removeOne(record);
}

// Ends every request of the frame without waiting for the threads. A finish message that still
// comes in later finds no record and changes no counter.
void THttpClient_Frame::StopAllRequests()
{
    {
        TThreadList<PHttpClientThrdListEntry>::Guard l(m_threads);
        while (!l->isEmpty()) {
            PHttpClientThrdListEntry r = l->takeFirst();
            withEntry(r->EntryId, [](TUrlListEntry &e) {
                // 408 is the HTTP status for a request timeout; stopped requests are shown and
                // counted as failures.
                e.ResultCode = 408;
                e.Stats.ErrCount++;
            });
            FreeThrdListEntry(r);
        }
    }
    {
        // Every record has just been freed, so the ItemLists are emptied as a whole instead of
        // pointer by pointer.
        TThreadList<PUrlListEntry>::Guard l(UrlList);
        for (PUrlListEntry e : *l)
            e->ItemList.clear();
    }
    refresh();
}

void THttpClient_Frame::Send_BtnClick()
{
    const std::optional<quint32> focused = FocusedEntryId();
    if (!focused)
        return;
    const quint32 id = *focused;
    if (m_proc && m_proc->IsProcessorLoaded()) {
        // The processor works on a copy, so the list is not locked while it runs.
        std::optional<TUrlListEntry> e = FindUrlListEntry(id);
        if (!e)
            return;
        QByteArray out;
        m_proc->ProcessData(out, e->reqUrl.toUtf8());
        const QString url = QString::fromUtf8(out);
        // Stored before StartRequest, which hands only the Id to the thread.
        withEntry(id, [&](TUrlListEntry &x) { x.reqUrl = url; });
        m_changed = true;
    }
    StartRequest(id);
}

// Runs once a second: updates the labels and gives up on requests that have taken too long.
void THttpClient_Frame::Status_TimerTimer()
{
    SetBevelLabelGreen(SSL_Label, TlsAvailable);
    SetBevelLabelGreen(Https_Label, m_settings.Https);
    const QDateTime now = QDateTime::currentDateTimeUtc();
    int count;
    {
        TThreadList<PHttpClientThrdListEntry>::Guard l(m_threads);
        for (qsizetype i = 0; i < l->size();) {
            PHttpClientThrdListEntry r = l->at(i);
            // secsTo gives whole seconds, so a request aged 60.9 s stays and one aged 61 s goes.
            // Both times are UTC, so a clock change for summer time does not matter.
            if (r->Start.secsTo(now) > 60) {
                withEntry(r->EntryId, [&](TUrlListEntry &e) {
                    e.ResultCode = 408;
                    e.Stats.ErrCount++;
                    e.ItemList.removeOne(r);
                });
                // The index stays where it is after a removal, because the next record has moved
                // into this place.
                l->removeAt(i);
                FreeThrdListEntry(r);
            } else {
                ++i;
            }
        }
        count = int(l->size());
    }
    Thread_Label->SetCaption(QString::number(count));
    refresh();
    ML_Label->SetCaption(QStringLiteral("%1/%2").arg(m_started).arg(m_rounds));
}

// Posts and returns without waiting for the main window; with no main window the message is
// dropped.
void THttpClient_Frame::postMain(WPARAM code, LPARAM param)
{
    if (MainWindow)
        PostMessage(MainWindow->Handle(), ProgramProfile().MsgAction, code, param);
}

// Handles the reports of the request threads on the GUI thread. For answers and uploads the
// parameter goes on to the main window unchanged; for a finish it is the key of the thread.
void THttpClient_Frame::handleThreadMsg(WPARAM w, LPARAM l)
{
    switch (w) {
    case htmAnswer:
        SeqData_LED->SetLedOn(true);
        postMain(27, l);
        postMain(2, 1);
        break;
    case htmUpload: postMain(29, l); break;
    case htmFinished: {
        postMain(28, 0);
        // Stays null when the request was already stopped or timed out. Its failure was counted
        // then, so nothing more is done.
        PHttpClientThrdListEntry found = nullptr;
        {
            TThreadList<PHttpClientThrdListEntry>::Guard g(m_threads);
            for (qsizetype i = 0; i < g->size(); ++i)
                if (g->at(i)->ThreadKey == l) {
                    found = g->takeAt(i);
                    break;
                }
        }
        if (found) {
            // The record has left m_threads and now leaves its entry, after which the delete below
            // is allowed. The icon turns idle once no other request of the entry is left.
            withEntry(found->EntryId, [&](TUrlListEntry &e) { e.ItemList.removeOne(found); });
            delete found; // the thread has ended: nothing to ask of it
        }
        // The count shows with the next coalesced repaint: the label paints at once when its
        // caption changes, which a fast run would otherwise do for every answer.
        refresh();
        break;
    }
    default: break;
    }
}

// Copies the new choice into the slot and writes the assignments at once. Without a processor the
// index becomes -1 and both parameter texts are emptied, so no old parameters stay behind.
void THttpClient_Frame::processorChanged()
{
    if (!m_slot || !m_proc)
        return;
    m_slot->Proc = m_proc->Processor;
    m_slot->idx = m_proc->Processor ? m_proc->Processor->idx : -1;
    m_slot->InitParams = m_proc->Processor ? m_proc->InitParams : QString();
    m_slot->ProcessParams = m_proc->Processor ? m_proc->ProcessParams : QString();
    QString err;
    if (!WriteClSvrProcsXml(m_settings.ClSvrProcFile, &ClSvrProcList, &err))
        QueueLog(QStringLiteral("write processor assignments failed: %1").arg(err), lvError);
}

// As processorChanged, but the processor itself stays, so only the two parameter texts are taken
// over.
void THttpClient_Frame::processorParamsChanged()
{
    if (!m_slot || !m_proc)
        return;
    m_slot->InitParams = m_proc->InitParams;
    m_slot->ProcessParams = m_proc->ProcessParams;
    QString err;
    if (!WriteClSvrProcsXml(m_settings.ClSvrProcFile, &ClSvrProcList, &err))
        QueueLog(QStringLiteral("write processor assignments failed: %1").arg(err), lvError);
}

bool THttpClient_Frame::IsProcessorLoaded() const
{
    return m_proc && m_proc->IsProcessorLoaded();
}

void THttpClient_Frame::SetProcessorActive(bool Active)
{
    if (m_proc)
        m_proc->SetProcessorActive(Active);
}

void THttpClient_Frame::ClearProcessor()
{
    if (m_proc) {
        // The processor is stopped while the pointer to it is still set, then forgotten. m_slot is
        // not touched here.
        m_proc->StopProcessor();
        m_proc->Processor = nullptr;
        m_proc->UpdateView();
    }
}

// The timer that paces a run belongs to the main form. It is null while there is no form, so
// callers test the result before use.
QTimer *THttpClient_Frame::SeqTimer() const
{
    return ClSvrMainForm ? ClSvrMainForm->SeqTimer : nullptr;
}
