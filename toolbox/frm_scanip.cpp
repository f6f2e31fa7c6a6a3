/*
 * Looks up all 256 addresses of one IPv4 segment in parallel and lists those that answer with a
 * MAC or a host name. StartScan makes one job per address, each owning its thread and its result
 * entry; a one-second timer collects finished threads, gives up late ones and calls StopScan when
 * none is left. The list model holds bare pointers to the jobs' entries, so the jobs must outlive
 * the rows, and they stay after a scan until the next clearing. The window lives either as a page
 * of the main window's tab control or floating on its own, with the Dock button's checked state as
 * the record of which. InstallScanWindow connects it to the main window, which shows it and saves
 * its state through two callbacks.
 */
#include "toolbox/frm_scanip.h"
#include "toolbox/tbstatuswidgets.h"

#include "controls/BevelLabel.h"
#include "controls/LedLabel.h"
#include "core/progprofile.h"
#include "core/regsettings.h"
#include "core/ui/formgeometry.h"
#include "core/ui/fr_ipaddr_mod.h"
#include "core/ui/frm_shared.h"
#include "engine/ui/clserv_mainrout.h"
#include "engine/ui/recordlistmodel.h"
#include "platform/RegistryStore.h"
#include "platform/winmsg.h"
#include "toolbox/arpthread.h"
#include "toolbox/frm_search.h"
#include "toolbox/main.h"
#include "toolbox/tbsettings.h"
#include "toolbox/tbstartup.h"

#include <QCloseEvent>
#include <QElapsedTimer>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>
#include <QVBoxLayout>
#include <algorithm>

namespace zeltoolbox {

namespace {

// Null before InstallScanWindow and again once the window is destroyed, by FreeScanWindow or by a
// parent widget.
QPointer<TScanIp_Form> g_scan;

// Milliseconds since the first call. The clock is independent of changes to the system time, so
// differences between two readings suit timeouts and the scan time; a single value means nothing
// by itself.
qint64 monoMs()
{
    static QElapsedTimer t = [] {
        QElapsedTimer e;
        e.start();
        return e;
    }();
    return t.elapsed();
}

// The instance number keeps the stored geometry of several running toolbox instances apart.
QString geometryPrefix()
{
    return QStringLiteral("zelmora_scan_") + QString::number(ToolboxInstance);
}

QToolButton *barButton(QWidget *parent, const char *name, const QString &text, const QString &hint, bool toggle)
{
    auto *b = new QToolButton(parent);
    b->setObjectName(QLatin1String(name));
    b->setText(text);
    b->setToolTip(hint);
    b->setAutoRaise(true);
    b->setCheckable(toggle);
    // The size is fixed because these buttons stand in no layout and Top_PanelResize places them
    // by their width. A text 40 pixels wide gives 54; a very short one still gets 23.
    b->setFixedSize(std::max(23, QFontMetrics(b->font()).horizontalAdvance(text) + 14), 22);
    return b;
}

// Light grey text, because the captions stand on the status panel's dark background.
QLabel *caption(QWidget *parent, const QString &text)
{
    auto *l = new QLabel(text, parent);
    QPalette p = l->palette();
    p.setColor(QPalette::WindowText, QColor(0xE6, 0xE6, 0xE6));
    l->setPalette(p);
    return l;
}

QString dotted(qint32 ip)
{
    return IpToStr(ip);
}

} // namespace

// Returns null when the window has not been installed or is already gone.
TScanIp_Form *ScanWindow()
{
    return g_scan.data();
}

TScanIp_Form::TScanIp_Form(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("ScanIp_Form"));
    setWindowTitle(QStringLiteral("Scan IP-Address"));
    resize(600, 400);
    // The window's own font (the main window's pages use the same): docked as a page or
    // floating, its rows and captions are drawn alike.
    QFont ownFont(QStringLiteral("Verdana"));
    ownFont.setPixelSize(11);
    ownFont.setBold(true);
    setFont(ownFont);
    auto *v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);

    Top_Panel = new QFrame(this);
    Top_Panel->setObjectName(QStringLiteral("Top_Panel"));
    static_cast<QFrame *>(Top_Panel)->setFrameStyle(QFrame::Panel | QFrame::Raised);
    Top_Panel->setFixedHeight(28);
    Report_TB =
        barButton(Top_Panel, "Report_TB", QStringLiteral("Report"), QStringLiteral("write Report to Log"), false);
    Search_TB = barButton(Top_Panel, "Search_TB", QStringLiteral("Search"), QStringLiteral("Search"), true);
    Dock_TB = barButton(Top_Panel, "Dock_TB", QStringLiteral("Dock"), QStringLiteral("Dock"), true);
    // "Tag" is the search state, 1 for on and 0 for off. It is kept apart from the checked state
    // because a click toggles the latter before Search_TBClick runs.
    Search_TB->setProperty("Tag", 0);
    v->addWidget(Top_Panel);

    Addr_Panel = new QWidget(this);
    Addr_Panel->setObjectName(QStringLiteral("Addr_Panel"));
    auto *ah = new QHBoxLayout(Addr_Panel);
    ah->setContentsMargins(6, 4, 6, 4);
    Label1 = new QLabel(QStringLiteral("IP-Segment to scan"), Addr_Panel);
    Label1->setObjectName(QStringLiteral("Label1"));
    ScanIpAddr_Frame = new TMod_IpAddr_Port_Frame(Addr_Panel);
    ScanIpAddr_Frame->setObjectName(QStringLiteral("ScanIpAddr_Frame"));
    // Only the address is used.
    if (ScanIpAddr_Frame->Port_Edit)
        ScanIpAddr_Frame->Port_Edit->hide();
    Start_TB = new QPushButton(QStringLiteral("Start Scan"), Addr_Panel);
    Start_TB->setObjectName(QStringLiteral("Start_TB"));
    ah->addWidget(Label1);
    ah->addWidget(ScanIpAddr_Frame);
    ah->addWidget(Start_TB);
    ah->addStretch(1);
    v->addWidget(Addr_Panel);

    Scan_VST = new QTreeView(this);
    Scan_VST->setObjectName(QStringLiteral("Scan_VST"));
    Scan_Model = new TRecordListModel<TPingListEntry *>({QStringLiteral("MAC"), QStringLiteral("MAC Resolve"),
                                                         QStringLiteral("IP Addr"), QStringLiteral("IP Resolve"),
                                                         QStringLiteral("Response")},
                                                        this);
    // MAC and IP columns use a fixed-pitch font so that their digits line up from row to row.
    // Roles not handled return an empty value, which leaves them to the view's defaults.
    Scan_Model->CellData = [this](TPingListEntry *const &e, int column, int role) -> QVariant {
        switch (role) {
        case Qt::DisplayRole: return Scan_VSTGetText(e, column);
        case Qt::FontRole: {
            QFont f = font();
            if (column == 0 || column == 2)
                f.setFamily(QStringLiteral("Courier New"));
            f.setPointSize(8);
            return f;
        }
        case Qt::ForegroundRole: return QBrush(Qt::black);
        default: return {};
        }
    };
    SetupRecordListView(Scan_VST, Scan_Model, 0xFFFFFF, 0x000000);
    QHeaderView *h = Scan_VST->header();
    h->setSectionsMovable(true);
    h->setStretchLastSection(true);
    // Starting widths only; FormShow replaces them through LoadColumnWidths.
    const int widths[5] = {100, 150, 100, 150, 73};
    for (int i = 0; i < 5; ++i)
        Scan_VST->setColumnWidth(i, widths[i]);
    v->addWidget(Scan_VST, 1);
    // New rows widen a name column that would cut them (once per batch of rows).
    connect(Scan_Model, &QAbstractItemModel::rowsInserted, this, [this] {
        if (m_fitPending)
            return;
        m_fitPending = true;
        // A zero timeout runs once control is back in the event loop. The rows appended in one
        // tick or by SortByAddress, up to 256, therefore cause one measuring instead of one each.
        QTimer::singleShot(0, this, [this] {
            m_fitPending = false;
            FitColumnsToText();
        });
    });

    Status_Panel = new QWidget(this);
    Status_Panel->setObjectName(QStringLiteral("Status_Panel"));
    Status_Panel->setAutoFillBackground(true);
    QPalette sp = Status_Panel->palette();
    sp.setColor(QPalette::Window, QColor(0x30, 0x30, 0x30));
    Status_Panel->setPalette(sp);
    auto *sh = new QHBoxLayout(Status_Panel);
    sh->setContentsMargins(6, 3, 6, 3);
    sh->setSpacing(5);
    Start_LED = StatusLed(Status_Panel, "Start_LED", lcdGreen);
    Data_Led = StatusLed(Status_Panel, "Data_Led", lcdYellow, 300);
    Thrd_Label = StatusValueLabel(Status_Panel, "Thrd_Label", QStringLiteral("0000"));
    Time_Label = StatusValueLabel(Status_Panel, "Time_Label", QStringLiteral("0000000"));
    Result_Label = StatusValueLabel(Status_Panel, "Result_Label", QStringLiteral("000 / 000"));
    sh->addWidget(Start_LED);
    sh->addWidget(caption(Status_Panel, QStringLiteral("On")));
    sh->addSpacing(6);
    sh->addWidget(Data_Led);
    sh->addWidget(caption(Status_Panel, QStringLiteral("Data")));
    sh->addSpacing(10);
    sh->addWidget(caption(Status_Panel, QStringLiteral("Scan-Threads")));
    sh->addWidget(Thrd_Label);
    sh->addSpacing(10);
    sh->addWidget(caption(Status_Panel, QStringLiteral("Scan-Time")));
    sh->addWidget(Time_Label);
    sh->addWidget(caption(Status_Panel, QStringLiteral("msec")));
    sh->addSpacing(10);
    sh->addWidget(caption(Status_Panel, QStringLiteral("MAC / IP")));
    sh->addWidget(Result_Label);
    sh->addStretch(1);
    v->addWidget(Status_Panel);

    // The timer drives the collection and is also the scan's state: Scanning() is true exactly
    // while it runs.
    Result_Timer = new QTimer(this);
    Result_Timer->setObjectName(QStringLiteral("Result_Timer"));
    Result_Timer->setInterval(1000);

    connect(Start_TB, &QPushButton::clicked, this, &TScanIp_Form::Start_TBClick);
    connect(Report_TB, &QToolButton::clicked, this, &TScanIp_Form::Report_TBClick);
    connect(Search_TB, &QToolButton::clicked, this, &TScanIp_Form::Search_TBClick);
    connect(Dock_TB, &QToolButton::clicked, this, &TScanIp_Form::Dock_TBClick);
    connect(Result_Timer, &QTimer::timeout, this, &TScanIp_Form::Result_TimerTimer);
    connect(Scan_VST, &QTreeView::clicked, this, &TScanIp_Form::Scan_VSTClick);
    // A replaceable hook for messages to the user; its callers test it first, so it may be empty.
    ShowMessage = [](const QString &text) { ShowAppMessageBox(text, QStringLiteral("Search"), mtInformation); };
    Top_PanelResize();
}

// Threads are let go first, then the rows are dropped, and only then are the jobs deleted whose
// entries the rows point to.
TScanIp_Form::~TScanIp_Form()
{
    StopScan();
    ClearResultTree();
    ClearJobs();
}

// Every line goes to the main log and, when OnLog is set, to that listener as well.
void TScanIp_Form::log(const QString &Text)
{
    TZelmora_MainForm::LogMsg(Text, lvInfo);
    if (OnLog)
        OnLog(Text);
}

// The button is the only record of the docked state, so code that docks or floats the window has
// to set it too.
bool TScanIp_Form::Docked() const
{
    return Dock_TB->isChecked();
}

bool TScanIp_Form::Scanning() const
{
    return Result_Timer->isActive();
}

void TScanIp_Form::resizeEvent(QResizeEvent *e)
{
    QWidget::resizeEvent(e);
    Top_PanelResize();
}

// Report and Search stand at the left, Dock at the right edge. With the panel 28 high and the
// buttons 22, y is 3.
void TScanIp_Form::Top_PanelResize()
{
    const int y = (Top_Panel->height() - Report_TB->height()) / 2;
    Report_TB->move(4, y);
    Search_TB->move(Report_TB->x() + Report_TB->width() + 4, y);
    Dock_TB->move(Top_Panel->width() - Dock_TB->width() - 4, y);
}

QString TScanIp_Form::Scan_VSTGetText(const TPingListEntry *Row, int Column) const
{
    if (!Row)
        return QString();
    switch (Column) {
    case 0: return Row->mac;
    case 1: return Row->macresname;
    case 2: return dotted(Row->ipAddr);
    case 3: return Row->resname;
    case 4: return QString::number(Row->iRespTime);
    default: return QString();
    }
}

// ---- show, scan, collection ---------------------------------------------------------------------

QRect TScanIp_Form::storedFloatBounds() const
{
    // These values matter only as input to LoadFormGeometry; when it reports nothing stored, the
    // centred rectangle below is used. On a 1920x1080 screen that is left 660, top 340.
    qint32 top = 0, left = 0, w = 600, hgt = 400;
    if (LoadFormGeometry(geometryPrefix(), top, left, w, hgt))
        return QRect(left, top, w, hgt);
    const QRect scr = screen() ? screen()->geometry() : QRect(0, 0, 1024, 768);
    return QRect(scr.width() / 2 - 300, scr.height() / 2 - 200, 600, 400);
}

// Resets the status line, places the window and empties the list each time the window is shown
// through the main window's callback. Results of an earlier scan are gone afterwards.
void TScanIp_Form::FormShow()
{
    Start_LED->SetLedOn(false);
    Time_Label->SetCaption(QStringLiteral("0"));
    RunningCount = 0;
    Thrd_Label->SetCaption(QString::number(RunningCount));
    Result_Label->SetCaption(QString());
    // Only a floating window is placed; as a page, its position and size belong to the tab
    // control.
    if (isWindow()) {
        qint32 top = y(), left = x(), w = width(), hgt = height();
        if (LoadFormGeometry(geometryPrefix(), top, left, w, hgt)) {
            setGeometry(left, top, w, hgt);
        } else {
            const QRect scr = screen() ? screen()->geometry() : QRect(0, 0, 1024, 768);
            move(scr.width() / 2 - width() / 2, scr.height() / 2 - height() / 2);
            resize(600, 400);
        }
    }
    TbSettings.IniScanIpAddr = qint32(quint32(TbSettings.IniScanIpAddr) & 0xFFFFFF00u);
    ScanIpAddr_Frame->SetIpAddr(dotted(TbSettings.IniScanIpAddr));
    LoadColumnWidths();
    ClearJobs();
    ClearResultTree();
}

// Remembers in m_waiting whether a wait form was really requested, so that endWait closes exactly
// what was opened here. While docked the main window is the owner, otherwise this window.
void TScanIp_Form::beginWait()
{
    QWidget *owner = Docked() && Zelmora_MainForm ? static_cast<QWidget *>(Zelmora_MainForm.data()) : this;
    // The wait form counts a waiter only for a visible, enabled owner; so does EndWait here.
    if (owner && owner->isVisible() && owner->isEnabled()) {
        ShowWaitForm(1, owner);
        m_waiting = true;
        m_waitOwner = owner;
    }
}

// May be called repeatedly or without a beginWait that took effect; the flag makes the extra calls
// do nothing.
void TScanIp_Form::endWait()
{
    if (!m_waiting)
        return;
    m_waiting = false;
    m_waitOwner = nullptr;
    CloseWaitForm();
}

// Checks the address, resets the counters, creates all 256 jobs and then starts their threads. It
// returns at once; results arrive through Result_TimerTimer. A call during a running scan is
// ignored.
void TScanIp_Form::StartScan()
{
    if (Scanning())
        return;
    // Only the segment the fields show is scanned: a field that is no octet stops the start.
    const int bad = ScanIpAddr_Frame->InvalidField();
    // InvalidField gives a zero-based index, negative when all fields are valid; the message
    // counts from one, so index 2 is reported as field 3. Nothing has been changed yet at this
    // point, so the earlier results stay listed.
    if (bad >= 0) {
        ScanIpAddr_Frame->MarkField(bad);
        const QString text = QStringLiteral("scan not started : \"") + ScanIpAddr_Frame->GetIpAddr() +
                             QStringLiteral("\" is no IPv4 address (field ") + QString::number(bad + 1) +
                             QStringLiteral(" must be 0..255)");
        log(text);
        if (ShowMessage)
            ShowMessage(text);
        return;
    }
    Time_Label->SetCaption(QStringLiteral("0"));
    ScanStart = monoMs();
    RunningCount = 256;
    Start_LED->SetLedOn(true);
    MacCount = 0;
    FoundCount = 0;
    Result_Label->SetCaption(QString());
    beginWait();
    ClearJobs();
    ClearResultTree();
    // Each scan gets a new resolver that is handed to all its threads. StopScan drops this form's
    // reference to it.
    Resolver = std::make_shared<TArpResolver>();
    const quint32 base = quint32(StrToIp(ScanIpAddr_Frame->GetIpAddr())) & 0xFFFFFF00u;
    for (quint32 i = 0; i < 256; ++i) {
        auto *job = new TScanJob;
        job->Thread = new TArpThread(base | i, Resolver);
        job->Thread->SetPriority(1); // the lowest above idle
        job->Entry = std::make_unique<TPingListEntry>();
        // The entry is initialised before its address is set, so the defaults cannot overwrite the
        // address.
        InitPingListEntry(nullptr, job->Entry.get());
        job->Entry->ipAddr = qint32(base | i);
        JobList.append(job);
    }
    log(QStringLiteral("start scan"));
    // From here on Scanning() is true. No tick can come in between, because the timer needs the
    // event loop and this method runs on the same thread.
    Result_Timer->start();
    for (TScanJob *job : JobList) {
        // Each job's timeout counts from its own start, so the time spent starting the threads
        // before it is not charged to it.
        job->StartTime = monoMs();
        if (!job->Thread->Start()) {
            // A thread the system refused is done at once with nothing found.
            delete job->Thread;
            // A null thread marks a job as settled, and the ticks skip it. Should all 256 be
            // refused, the first tick finds nothing pending and ends the scan.
            job->Thread = nullptr;
            --RunningCount;
            log(QStringLiteral("IP: ") + dotted(job->Entry->ipAddr) + QStringLiteral(" scan failed- time: ") +
                QString::number(job->Entry->iRespTime) + QStringLiteral(" (-1)"));
        }
    }
}

// Polls each job once per second. A thread still running is left alone or abandoned when late; a
// finished one is read, logged and deleted. In both final cases the job's thread becomes null and
// RunningCount drops by one.
void TScanIp_Form::Result_TimerTimer()
{
    ++TickCount;
    Data_Led->SetLedOn(true);
    // Stays true unless some thread is still running within its time; that alone keeps the scan
    // going.
    bool over = true;
    const qint64 now = monoMs();
    for (TScanJob *job : JobList) {
        TArpThread *t = job->Thread;
        if (!t)
            continue;
        TPingListEntry *e = job->Entry.get();
        const QString addr = dotted(e->ipAddr);
        if (!t->IsDone()) {
            // Whole seconds are compared, with the limit itself still allowed. With a limit of 5,
            // a thread at 5999 ms gives 5 and goes on; from 6000 ms it is late. Finished threads
            // never get here, so a result that came in late but before this tick still counts.
            if ((now - job->StartTime) / 1000 > TbSettings.IniArpTimeOut) {
                log(QStringLiteral("IP: ") + addr + QStringLiteral(" scan timeout- time: ") +
                    QString::number(e->iRespTime));
                // Never waited for here: the thread frees itself when its look-up ends.
                TArpThread::Abandon(t);
                job->Thread = nullptr;
                --RunningCount;
            } else {
                over = false;
            }
            continue;
        }
        // Either a MAC or a host name is enough to count as found. An address with neither is
        // logged with the thread's status and gets no row.
        if (t->MacAddr.isEmpty() && t->HostName.isEmpty()) {
            log(QStringLiteral("IP: ") + addr + QStringLiteral(" scan failed- time: ") + QString::number(e->iRespTime) +
                QStringLiteral(" (") + QString::number(t->Status) + QLatin1Char(')'));
        } else {
            ++FoundCount;
            // MacCount is a part of FoundCount: "12 / 15" in the status line means 15 addresses
            // answered and 12 of them gave a MAC.
            if (!t->MacAddr.isEmpty())
                ++MacCount;
            e->mac = t->MacAddr.toUpper();
            e->resname = t->HostName;
            e->iRespTime = t->TimeMs;
            // The vendor is looked up only if the setting asks for it, the main window exists and
            // there is a MAC; otherwise the column stays empty.
            e->macresname = TbSettings.IniArpResolveMac && Zelmora_MainForm && !t->MacAddr.isEmpty()
                                ? Zelmora_MainForm->GetMacVendor(t->MacAddr)
                                : QString();
            // The model receives the pointer only, while the job keeps the entry. All fields are
            // filled before, so the row is complete when the view first reads it.
            Scan_Model->Append(e);
            log(QStringLiteral("MAC: ") + e->mac + QStringLiteral(" [") + e->macresname + QStringLiteral("] - IP: ") +
                addr + QStringLiteral(" [") + e->resname + QStringLiteral("] - time: ") +
                QString::number(e->iRespTime) + QStringLiteral(" (") + QString::number(t->Status) + QLatin1Char(')'));
        }
        // The results were copied out above, so the thread object is no longer needed.
        delete t;
        job->Thread = nullptr;
        --RunningCount;
    }
    Thrd_Label->SetCaption(QString::number(RunningCount));
    Result_Label->SetCaption(QString::number(MacCount) + QStringLiteral(" / ") + QString::number(FoundCount));
    if (over)
        StopScan();
    Scan_VST->viewport()->update();
}

// Ends the scan from any state: the last tick, SaveState and the destructor all call it. Jobs and
// their entries are kept because the listed rows still point to them.
void TScanIp_Form::StopScan()
{
    // Has to be read before the timer stops, since Scanning() asks that timer.
    const bool wasScanning = Scanning();
    Result_Timer->stop();
    for (TScanJob *job : JobList)
        if (job->Thread) {
            TArpThread *t = job->Thread;
            job->Thread = nullptr;
            // A finished thread can be deleted here. One still in its look-up is abandoned
            // instead, so the GUI does not wait for it.
            if (t->IsDone())
                delete t;
            else
                TArpThread::Abandon(t);
        }
    Resolver.reset();
    // Without a scan or an open wait form there is nothing to conclude, so the time and the row
    // order of the last scan stay as they are.
    if (!wasScanning && !m_waiting)
        return;
    Time_Label->SetCaption(QString::number(monoMs() - ScanStart));
    // Rows were added tick by tick as the answers came in, so a slow low address may stand below a
    // fast high one until now.
    SortByAddress();
    endWait();
    Start_LED->SetLedOn(false);
}

void TScanIp_Form::FitColumnsToText()
{
    // The vendor and host name columns grow to their widest text (never shrink).
    const QAbstractItemView *view = Scan_VST;
    for (int c : {1, 3}) {
        // sizeHintForColumn is called through the base class, where it is public; QTreeView
        // declares it protected. The header's own hint is included so that the caption is not cut
        // either. A column of 150 with text needing 210 becomes 210; one needing 120 stays at 150.
        const int need = std::max(Scan_VST->header()->sectionSizeHint(c), view->sizeHintForColumn(c));
        if (Scan_VST->columnWidth(c) < need)
            Scan_VST->setColumnWidth(c, need);
    }
}

// Takes a copy of the row pointers, sorts it and fills the model again. Clearing the model does
// not delete the entries, which belong to the jobs.
void TScanIp_Form::SortByAddress()
{
    QList<TPingListEntry *> rows = Scan_Model->Rows();
    std::stable_sort(rows.begin(), rows.end(), [](const TPingListEntry *a, const TPingListEntry *b) {
        return quint32(a->ipAddr) < quint32(b->ipAddr);
    });
    Scan_Model->Clear();
    for (TPingListEntry *e : rows)
        Scan_Model->Append(e);
    // The remembered search position is a row number and means nothing after the reordering.
    NextSearchNode = -1;
    Scan_VST->viewport()->update();
}

// Deletes the jobs and with them the entries the model's rows point to, so wherever it is called
// the rows must be cleared too.
void TScanIp_Form::ClearJobs()
{
    while (!JobList.isEmpty()) {
        TScanJob *job = JobList.takeFirst();
        if (TArpThread *t = job->Thread) {
            // A thread that never started has nothing running behind it and can be deleted like a
            // finished one; only a running one is abandoned.
            if (t->IsDone() || !t->Started())
                delete t;
            else
                TArpThread::Abandon(t);
        }
        delete job;
    }
}

void TScanIp_Form::ClearResultTree()
{
    Scan_Model->Clear();
    NextSearchNode = -1;
}

// ---- report and search ------------------------------------------------------------------------

void TScanIp_Form::ReportNodes(int First)
{
    // Logs from row First to the end. A negative First counts as 0, and one beyond the last row
    // logs nothing.
    for (qsizetype i = std::max(0, First); i < Scan_Model->Count(); ++i) {
        const TPingListEntry *e = Scan_Model->At(i);
        log(QStringLiteral("MAC: ") + e->mac + QStringLiteral(" [") + e->macresname + QStringLiteral("] - IP: ") +
            dotted(e->ipAddr) + QStringLiteral(" [") + e->resname + QStringLiteral("] - time: ") +
            QString::number(e->iRespTime));
    }
}

void TScanIp_Form::Search_TBClick()
{
    TFindDialog_Form *d = FindDialog();
    // The find dialog is shared, so its callbacks are pointed at this window on each use.
    d->OnFind = [this](TFindDialog_Form *dlg) { FindNext(dlg); };
    d->OnSearchClose = [this](TFindDialog_Form *) { SearchClosed(); };
    // A dialog already open for this window is only brought to the front. The click has just
    // toggled the button up, hence setChecked(true) to press it down again.
    if (Search_TB->property("Tag").toInt() == 1 && d->isVisible()) {
        if (d->isMinimized())
            d->showNormal();
        d->raise();
        Search_TB->setChecked(true);
        return;
    }
    // Flips the state: from 0 the search is turned on. A tag of 1 with the dialog not visible
    // turns it off instead.
    const int tag = Search_TB->property("Tag").toInt() == 1 ? 0 : 1;
    Search_TB->setProperty("Tag", tag);
    SetSearch(tag == 1);
}

// Brings the dialog, the tag and the button to the same state. Besides the button, the tab
// control's page change calls it with false.
void TScanIp_Form::SetSearch(bool Value)
{
    if (Value) {
        TFindDialog_Form *d = FindDialog();
        d->OnFind = [this](TFindDialog_Form *dlg) { FindNext(dlg); };
        d->OnSearchClose = [this](TFindDialog_Form *) { SearchClosed(); };
        d->show();
        d->raise();
        Search_TB->setProperty("Tag", 1);
        // No remembered row, so the first search begins at the current row, or at row 0 when there
        // is none.
        NextSearchNode = -1;
    } else {
        if (FindDialogExists() && FindDialog()->isVisible())
            FindDialog()->close();
        Search_TB->setProperty("Tag", 0);
    }
    Search_TB->setChecked(Value);
}

// Called back by the dialog when the search ends there; it only resets the tag and the button and
// does not touch the dialog.
void TScanIp_Form::SearchClosed()
{
    Search_TB->setProperty("Tag", 0);
    Search_TB->setChecked(false);
}

// While the find dialog is open, a click chooses the row where the next search begins, and that
// row itself is examined too.
void TScanIp_Form::Scan_VSTClick()
{
    if (FindDialogExists() && FindDialog()->isVisible()) {
        const QModelIndex cur = Scan_VST->currentIndex();
        NextSearchNode = cur.isValid() ? cur.row() : -1;
    }
}

// Searches host and vendor names from the remembered row in the chosen direction. It stops at the
// end of the list without wrapping, and an empty list counts as nothing found.
void TScanIp_Form::FindNext(TFindDialog_Form *Dialog)
{
    if (!Dialog)
        return;
    const qsizetype n = Scan_Model->Count();
    int start = NextSearchNode;
    // A missing or outdated position falls back to the current row, then to row 0.
    if (start < 0 || start >= n)
        start = Scan_VST->currentIndex().isValid() ? Scan_VST->currentIndex().row() : 0;
    Scan_VST->clearSelection();
    const bool back = Dialog->Backward == 1;
    const Qt::CaseSensitivity cs = Dialog->CaseSensitive ? Qt::CaseSensitive : Qt::CaseInsensitive;
    const QString needle = Dialog->SearchText;
    int hit = -1;
    for (int i = start; n > 0 && i >= 0 && i < n; i += back ? -1 : 1) {
        const TPingListEntry *e = Scan_Model->At(i);
        if ((!e->resname.isEmpty() && e->resname.contains(needle, cs)) ||
            (!e->macresname.isEmpty() && e->macresname.contains(needle, cs))) {
            hit = i;
            break;
        }
    }
    if (hit >= 0) {
        const QModelIndex idx = Scan_Model->index(hit, 0);
        Scan_VST->setCurrentIndex(idx);
        Scan_VST->selectionModel()->select(idx, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        Scan_VST->scrollTo(idx, QAbstractItemView::PositionAtCenter);
        // The next search begins beside this hit. Of 5 rows, a forward hit at row 2 leaves 3,
        // while one at row 4 leaves -1, which makes the next search begin at the current row.
        const int next = back ? hit - 1 : hit + 1;
        NextSearchNode = next >= 0 && next < n ? next : -1;
    } else if (ShowMessage) {
        ShowMessage(QStringLiteral("nothing found"));
    }
    Scan_VST->viewport()->update();
}

// ---- docking, geometry, widths ------------------------------------------------------------------

void TScanIp_Form::SetDocked(bool Value)
{
    // setChecked emits no clicked signal, so this only records the state; moving the window in or
    // out of the page is DockForm's work.
    Dock_TB->setChecked(Value);
    if (!Value && Zelmora_MainForm)
        PostMessage(Zelmora_MainForm->Handle(), ProgramProfile().MsgAction, TbActScanUndocked, 1);
}

// True turns the window into a page, false lets it float. The floating bounds are remembered on
// the way in and used again on the way out.
void TScanIp_Form::DockForm(bool Value)
{
    if (Value) {
        // A window that was never shown keeps the place stored for it.
        if (isWindow())
            FloatBounds = isVisible() ? geometry() : storedFloatBounds();
        // Stored even when no dock site is set, so the floating place is kept in any case.
        SaveFormGeometry(geometryPrefix(), FloatBounds.top(), FloatBounds.left(), FloatBounds.width(),
                         FloatBounds.height());
        if (DockSite) {
            // The window becomes the page control's third page, "Scan", and that page is shown.
            if (DockSite->indexOf(this) < 0)
                DockSite->addTab(this, QStringLiteral("         Scan         "));
            // addTab has made the window a child of the tab control, so isWindow() is false from
            // then on.
            DockSite->setCurrentWidget(this);
            Dock_TB->setChecked(true);
            Dock_TB->hide();
        }
        return;
    }
    TZelmora_MainForm *w = Zelmora_MainForm;
    if (!w || isWindow()) {
        // Floating is impossible without a main window and needless when already floating; the
        // button, which a click may have toggled, is set back to the actual state.
        Dock_TB->setChecked(!isWindow());
        return;
    }
    if (DockSite && DockSite->indexOf(this) >= 0)
        DockSite->removeTab(DockSite->indexOf(this));
    // removeTab takes the page out without deleting the widget. Giving it no parent and the Window
    // flag makes it a top-level window, and since setParent hides it, show() is needed below.
    setParent(nullptr, Qt::Window);
    setGeometry(FloatBounds);
    show();
    Dock_TB->show();
    Dock_TB->setChecked(false);
    PostMessage(w->Handle(), ProgramProfile().MsgAction, TbActScanUndocked, 1);
}

void TScanIp_Form::Dock_TBClick()
{
    // The click has already toggled the button, so its checked state is the one wanted now.
    DockForm(Dock_TB->isChecked());
}

// The defaults apply when no geometry is stored. A floating window takes the bounds at once; a
// page only keeps them for the next time it floats.
void TScanIp_Form::RestoreFloatBounds()
{
    qint32 top = 50, left = 50, w = 600, h = 400;
    LoadFormGeometry(geometryPrefix(), top, left, w, h);
    if (isWindow())
        setGeometry(left, top, w, h);
    else
        FloatBounds = QRect(left, top, w, h);
}

void TScanIp_Form::closeEvent(QCloseEvent *e)
{
    // The window never closes: a floating one goes back into its page.
    e->ignore();
    if (isWindow() && !Dock_TB->isChecked())
        DockForm(true);
}

void TScanIp_Form::LoadColumnWidths()
{
    // The registry widths are taken all or none: the first failed read ends the loop, and the
    // fallback then sets the first four columns, so that stored and default widths are not mixed.
    // The fifth is not given a default.
    qint32 w[5] = {Scan_VST->columnWidth(0), Scan_VST->columnWidth(1), Scan_VST->columnWidth(2),
                   Scan_VST->columnWidth(3), Scan_VST->columnWidth(4)};
    TRegistryStore reg(ProgramProfile().ProgramName);
    reg.SetRootKey(HKEY_CURRENT_USER);
    const QString key = GetInstanceRegKey();
    bool ok = !key.isEmpty() && reg.OpenKeyReadOnly(key);
    // For i = 0 the value name is "w_0_103"; the names must match those SaveColumnWidths writes.
    for (int i = 0; ok && i < 5; ++i)
        ok = reg.ReadInteger(QStringLiteral("w_%1_103").arg(i), w[i]);
    reg.CloseKey();
    if (!ok) {
        w[0] = 200;
        w[1] = 120;
        w[2] = 120;
        w[3] = 70;
    }
    for (int i = 0; i < 5; ++i)
        Scan_VST->setColumnWidth(i, w[i]);
}

void TScanIp_Form::SaveColumnWidths()
{
    WriteInstRegIntegers({{QStringLiteral("w_0_103"), Scan_VST->columnWidth(0)},
                          {QStringLiteral("w_1_103"), Scan_VST->columnWidth(1)},
                          {QStringLiteral("w_2_103"), Scan_VST->columnWidth(2)},
                          {QStringLiteral("w_3_103"), Scan_VST->columnWidth(3)},
                          {QStringLiteral("w_4_103"), Scan_VST->columnWidth(4)}});
}

// The main window calls this through CloseScanWindow. The scan is ended first, so no more results
// come in while the settings are stored.
void TScanIp_Form::SaveState()
{
    StopScan();
    // Only an address the fields show whole is stored: a window closed before its first show
    // (empty fields) or with an octet out of range keeps the segment it had.
    if (ScanIpAddr_Frame->InvalidField() < 0)
        TbSettings.IniScanIpAddr = StrToIp(ScanIpAddr_Frame->GetIpAddr());
    // A page's geometry is relative to its parent, so its position is converted to screen
    // coordinates before it is stored in the same key as the floating bounds.
    const QRect g = isWindow() ? geometry() : QRect(mapToGlobal(QPoint(0, 0)), size());
    SaveFormGeometry(geometryPrefix(), g.top(), g.left(), g.width(), g.height());
    SaveColumnWidths();
    if (FindDialogExists() && FindDialog()->isVisible())
        FindDialog()->close();
}

// ---- the main window's side ---------------------------------------------------------------------

void InstallScanWindow(TZelmora_MainForm *Main)
{
    // Creates the window once, without a parent, and gives the main window the callbacks to show
    // it and to save its state.
    if (!Main)
        return;
    if (!g_scan)
        g_scan = new TScanIp_Form(nullptr);
    TScanIp_Form *s = g_scan;
    // The dock site: the main window's page control, where the window is a page of its own.
    s->DockSite = Main->PageControl1;
    // The callbacks read g_scan at each call instead of keeping the pointer, so they do nothing
    // once the window has been destroyed.
    Main->ShowScanWindow = [] {
        TScanIp_Form *w = g_scan;
        if (!w)
            return;
        // A page before it is shown, so that no window of its own flashes up at start.
        if (!w->Dock_TB->isChecked())
            w->DockForm(true);
        w->show();
        w->FormShow();
        w->Dock_TB->hide();
    };
    Main->CloseScanWindow = [] {
        if (TScanIp_Form *w = g_scan)
            w->SaveState();
    };
    // Any change of page ends the search. With the window as the connection's context object, Qt
    // drops the connection when the window is destroyed.
    QObject::connect(Main->PageControl1, &QTabWidget::currentChanged, s, [] {
        if (TScanIp_Form *w = g_scan)
            w->SetSearch(false);
    });
    // A double click on the page's tab floats the window (as dragging it out of the page).
    QObject::connect(Main->PageControl1, &QTabWidget::tabBarDoubleClicked, s, [Main](int index) {
        TScanIp_Form *w = g_scan;
        // Only a double click on the scan page's own tab counts; other tabs and the empty area of
        // the tab bar, index -1, are ignored.
        if (w && index >= 0 && index == Main->PageControl1->indexOf(w) && w->Docked())
            w->DockForm(false);
    });
}

// Acts only on the value 1, the one SetDocked and DockForm post with TbActScanUndocked.
void ScanWindowUndocked(qint32 Value)
{
    if (TScanIp_Form *w = g_scan)
        if (Value == 1)
            w->RestoreFloatBounds();
}

// As a page the window has a parent that may already have deleted it; g_scan is then null and the
// delete does nothing.
void FreeScanWindow()
{
    delete g_scan.data();
}

} // namespace zeltoolbox
