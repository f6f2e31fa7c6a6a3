// The rack's proxy window (see rack/frm_proxy.h).
#include "rack/frm_proxy.h"

#include "rack/rackwinbuttons.h"

#include "core/datadefs_log.h"
#include "core/ui/formgeometry.h"
#include "core/ui/frm_shared.h"
#include "rack/fr_treerack.h"
#include "rack/frm_msgsend.h"
#include "rack/frm_proxyset.h"
#include "rack/mainform.h"
#include "rack/rackdefs.h"

#include <QCloseEvent>
#include <QDateTime>
#include <QFont>
#include <QHeaderView>
#include <QIcon>
#include <QScreen>
#include <QSignalBlocker>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>
#include <QVBoxLayout>

namespace {

// Runs the window that lists the proxies and starts, stops, edits and saves them. The records live
// in the shared ProxyList(); the model holds one row node per record and cells are read from the
// record when drawn. Showing the window rebuilds the rows and starts the proxies marked active;
// closing it writes the file and then stops them. While it is open, one timer polls the threads
// for data and errors and another puts the data lamp out. Messages a proxy receives are handed to
// the main sequence window's SendMessage.
enum : int { ColOn, ColDat, ColDP, ColName, ColDest, ColInfo, ColCount };

} // namespace

TProxy_Form::TProxy_Form(TZelRack_MainForm *Host, QWidget *parent) : QWidget(parent, Qt::Window), m_host(Host)
{
    setObjectName(QStringLiteral("Proxy_Form"));
    setWindowTitle(QStringLiteral("Zel-Rack Proxy"));
    auto *v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);
    Top_Panel = new QWidget(this);
    Top_Panel->setObjectName(QStringLiteral("Top_Panel"));
    Top_Panel->setFixedHeight(34);
    auto tb = [&](const char *name, const QString &text, const QString &hint, bool toggle) {
        QToolButton *b = NewToolButton(Top_Panel, name, text, hint);
        b->setCheckable(toggle);
        b->setAutoRaise(true);
        b->adjustSize();
        return b;
    };
    AddProxy_TB = tb("AddProxy_TB", QStringLiteral("Add"), QStringLiteral("Add Proxy"), false);
    EditProxy_TB = tb("EditProxy_TB", QStringLiteral("Edit"), QStringLiteral("Edit Proxy"), false);
    DelProxy_TB = tb("DelProxy_TB", QStringLiteral("Del"), QStringLiteral("Delete Proxy"), false);
    Connect_TB = tb("Connect_TB", QStringLiteral("Connect"), QStringLiteral("Connect All"), false);
    Disconnect_TB = tb("Disconnect_TB", QStringLiteral("Disconnect"), QStringLiteral("Disconnect All"), false);
    OnTop_TB = tb("OnTop_TB", QStringLiteral("Top"), QStringLiteral("stay on top"), true);
    MainWin_TB = tb("MainWin_TB", QStringLiteral("Main"), QStringLiteral("show/hide Main-Window"), true);
    Config_TB = tb("Config_TB", QStringLiteral("Config"), QStringLiteral("Settings"), false);
    Exit_TB = tb("Exit_TB", QStringLiteral("Exit"), QStringLiteral("Exit"), false);
    v->addWidget(Top_Panel);

    m_model =
        new TRecordListModel<PProxyNodeData>({QStringLiteral("On"), QStringLiteral("Dat"), QStringLiteral("DP"),
                                              QStringLiteral("Name"), QStringLiteral("Dest."), QStringLiteral("Info")},
                                             this);
    m_model->CellData = [this](const PProxyNodeData &n, int c, int r) { return cellData(n, c, r); };
    // A changed check box ends in SetProxyActive, the same path the Connect and Disconnect buttons
    // take, so the thread and the row's images follow the tick.
    m_model->RowChecked = [this](const PProxyNodeData &n, bool on) {
        if (n && n->Proxy)
            SetProxyActive(n->Proxy, on);
    };
    Proxy_VST = new QTreeView(this);
    Proxy_VST->setObjectName(QStringLiteral("Proxy_VST"));
    SetupRecordListView(Proxy_VST, m_model, 0xF0FBFF, 0x800000); // cream, navy text
    SetRecordListRowHeight(Proxy_VST, 20);
    Proxy_VST->header()->setStretchLastSection(true);
    // "On" holds the check box beside its image; "Info" fills what is left.
    const int widths[ColCount] = {46, 30, 30, 200, 60, 200};
    for (int c = 0; c < ColCount; ++c)
        Proxy_VST->setColumnWidth(c, widths[c]);
    v->addWidget(Proxy_VST, 1);

    // Without a host the dialog gets no store; the window itself also checks m_host before each
    // use.
    ProxySet_Form = new TProxySet_Form(m_host ? &m_host->Store() : nullptr, this);

    ProxyIpc_Timer = new QTimer(this);
    ProxyIpc_Timer->setObjectName(QStringLiteral("ProxyIpc_Timer"));
    // The faster timer lights the data lamp and the slower one clears it. Neither is started here:
    // they run from showEvent to closeEvent, the time in which the model has rows.
    ProxyIpc_Timer->setInterval(100);
    Data_Timer = new QTimer(this);
    Data_Timer->setObjectName(QStringLiteral("Data_Timer"));
    Data_Timer->setInterval(300);
    connect(ProxyIpc_Timer, &QTimer::timeout, this, [this] { ProxyIpc_TimerTimer(); });
    connect(Data_Timer, &QTimer::timeout, this, [this] { Data_TimerTimer(); });

    connect(AddProxy_TB, &QToolButton::clicked, this, [this] { AddProxy_TBClick(); });
    connect(EditProxy_TB, &QToolButton::clicked, this, [this] { EditProxy_TBClick(); });
    connect(DelProxy_TB, &QToolButton::clicked, this, [this] { DelProxy_TBClick(); });
    connect(Connect_TB, &QToolButton::clicked, this, [this] { Connect_TBClick(); });
    connect(Disconnect_TB, &QToolButton::clicked, this, [this] { Disconnect_TBClick(); });
    connect(Exit_TB, &QToolButton::clicked, this, [this] { close(); });
    connect(Proxy_VST, &QTreeView::doubleClicked, this, [this] { EditProxy_TBClick(); });
    ConnectStayOnTop(OnTop_TB, this);
    ConnectMainWindowToggle(MainWin_TB, m_host);
    // The signal of the other button is blocked while its state is copied, so its own toggled
    // handlers do not run and act on the main window a second time.
    connect(MainWin_TB, &QToolButton::toggled, this, [this](bool on) {
        // The main sequence window's button of the same name shows the same state.
        if (!m_host)
            return;
        if (TMsgSend_Form *f = m_host->MainSendForm()) {
            const QSignalBlocker b(f->MainWin_TB);
            f->MainWin_TB->setChecked(on);
        }
    });
    resize(600, 300);
}

TProxy_Form::~TProxy_Form()
{
    ProxyIpc_Timer->stop();
    Data_Timer->stop();
    m_model->Clear();
}

// Builds the function a proxy thread calls for each message. The window pointer is fetched here,
// when the proxy is started, and captured alone, so the thread does not reach through this form or
// the host. The result is empty when there is no host or no main sequence window. SendMessage gets
// no row, so its log lines show row 0.
TProxyThread::TSendFn TProxy_Form::sendFn() const
{
    TMsgSend_Form *f = m_host ? m_host->MainSendForm() : nullptr;
    if (!f)
        return {};
    // The main sequence window outlives every proxy thread (they end when this window closes).
    return [f](const TIpMsg &Msg) { f->SendMessage(Msg); };
}

QVariant TProxy_Form::cellData(const PProxyNodeData &Node, int Column, int Role) const
{
    if (!Node || !Node->Proxy)
        return {};
    const TProxyListEntry &p = *Node->Proxy;
    // CellImage works by row number while the model hands over a node, so the row is searched for
    // each cell drawn. A proxy that is not in the model gives row -1, and CellImage then answers
    // -1, no image.
    const qint32 image = CellImage(rowOf(Node->Proxy), Column);
    switch (Role) {
    case Qt::DisplayRole:
        switch (Column) {
        case ColName: return p.sName;
        case ColDest: return QString::number(p.ZelRackClients.size());
        case ColInfo: return p.sIpcId;
        default: return {};
        }
    case Qt::DecorationRole: return image >= 0 ? QVariant(RackStateImage(image)) : QVariant();
    case Qt::CheckStateRole:
        if (Column == ColOn)
            return p.bActive ? Qt::Checked : Qt::Unchecked;
        return {};
    case Qt::FontRole:
        if (Column == ColName) {
            QFont f = Proxy_VST->font();
            f.setBold(true);
            return f;
        }
        return {};
    default: return {};
    }
}

// Compares shared pointers, not contents: two proxies with equal settings are still different
// rows. The result is -1 for a proxy without a row, as with one still being added.
qint32 TProxy_Form::rowOf(const PProxyListEntry &Proxy) const
{
    for (qint32 i = 0; i < m_model->Count(); ++i)
        if (m_model->At(i)->Proxy == Proxy)
            return i;
    return -1;
}

qint32 TProxy_Form::RowCount() const
{
    return qint32(m_model->Count());
}

void TProxy_Form::RefreshRows()
{
    m_model->RefreshAll();
}

PProxyListEntry TProxy_Form::RowProxy(qint32 Row) const
{
    // Out-of-range rows, including the -1 that FocusedRow gives when nothing is focused, yield
    // null, so callers test the pointer instead of the number.
    return Row >= 0 && Row < m_model->Count() ? m_model->At(Row)->Proxy : nullptr;
}

QString TProxy_Form::CellText(qint32 Row, int Column) const
{
    return m_model->data(m_model->index(Row, Column), Qt::DisplayRole).toString();
}

qint32 TProxy_Form::CellImage(qint32 Row, int Column) const
{
    PProxyListEntry p = RowProxy(Row);
    if (!p)
        return -1;
    // The returned number is an image index for RackStateImage, with -1 for no image. For the "On"
    // column the error is tested first: a proxy with both bActive and bError gives 1, not 3.
    switch (Column) {
    // An error shows whenever there is one, also on a proxy that is on (its server failed).
    case ColOn: return p->bError ? 1 : p->bActive ? 3 : 0;
    case ColDat: return p->bData ? 2 : 0;
    case ColDP: return p->preprocIdx != -1 ? 12 : 0;
    default: return -1;
    }
}

bool TProxy_Form::RowTicked(qint32 Row) const
{
    PProxyListEntry p = RowProxy(Row);
    return p && p->bActive;
}

void TProxy_Form::SetRowTicked(qint32 Row, bool On)
{
    // Goes through the model's setData as a click in the view does, so RowChecked starts or stops
    // the proxy rather than only the flag being changed.
    m_model->setData(m_model->index(Row, ColOn), On ? Qt::Checked : Qt::Unchecked, Qt::CheckStateRole);
}

void TProxy_Form::FocusRow(qint32 Row)
{
    Proxy_VST->setCurrentIndex(m_model->index(Row, 0));
}

qint32 TProxy_Form::FocusedRow() const
{
    const QModelIndex i = Proxy_VST->currentIndex();
    return i.isValid() ? i.row() : -1;
}

// Starts from this window pass through here, because this is where the thread gets its send
// function; a stop passes an empty one. Only the proxy's own row is redrawn.
void TProxy_Form::SetProxyActive(const PProxyListEntry &Proxy, bool On)
{
    if (!Proxy)
        return;
    SetProxyRunning(*Proxy, On, On ? sendFn() : TProxyThread::TSendFn());
    m_model->RefreshRow(rowOf(Proxy));
}

bool TProxy_Form::EditProxy(const PProxyListEntry &Proxy)
{
    if (!Proxy)
        return false;
    // The dialog works on the record itself, not on a copy, so a running proxy is stopped before
    // its settings can change. The dialog's reference is dropped again after exec.
    ProxySet_Form->Proxy = Proxy;
    const bool wasActive = Proxy->bActive;
    if (wasActive) {
        SetProxyActive(Proxy, false);
        Proxy->bActive = true; // the dialog shows it active
    }
    // The result only tells the caller whether to write the file. The restart below does not look
    // at it: after Cancel a proxy that ran before runs again too.
    const bool ok = ProxySet_Form->exec() == QDialog::Accepted;
    ProxySet_Form->Proxy.reset();
    // A proxy that ran before runs again, also when "Active" was cleared.
    if (wasActive || Proxy->bActive)
        SetProxyActive(Proxy, true);
    m_model->RefreshAll();
    return ok;
}

void TProxy_Form::RebuildProxyList()
{
    m_model->Clear();
    QList<PProxyNodeData> rows;
    for (const PProxyListEntry &p : ProxyList())
        if (p)
            rows.append(std::make_shared<TProxyNodeData>(TProxyNodeData{p}));
    // The rows must be in the model before any proxy starts, since SetProxyActive looks up the row
    // to redraw it. Null entries were left out above, so a row number need not equal the index in
    // ProxyList().
    m_model->SetRows(rows);
    for (const PProxyNodeData &n : rows)
        if (n->Proxy->bActive)
            SetProxyActive(n->Proxy, true);
}

void TProxy_Form::writeFile()
{
    // Without a host the file is taken from the rack's configuration folder. A failed write is
    // only logged; the callers go on, and the list in memory is unchanged.
    const QString file = m_host ? m_host->ProxyListFile : RackConfigDir() + QStringLiteral("ZelRackProxy.xml");
    QString error;
    if (!WriteProxyList(file, ProxyList(), &error))
        QueueLog(QStringLiteral("write proxy list failed: ") + file + QStringLiteral(": ") + error, lvError);
}

void TProxy_Form::AddProxy_TBClick()
{
    auto p = std::make_shared<TProxyListEntry>();
    InitProxy(*p); // the number stays used also when the dialog is cancelled
    // The record is not yet in ProxyList() or the model. EditProxy starts a proxy whose bActive is
    // set even when the dialog was cancelled, so the cancel path has to stop it before the last
    // reference goes.
    if (!EditProxy(p)) {
        SetProxyRunning(*p, false, {});
        return;
    }
    ProxyList().append(p);
    m_model->Append(std::make_shared<TProxyNodeData>(TProxyNodeData{p}));
    writeFile();
}

void TProxy_Form::EditProxy_TBClick()
{
    // With no focused row RowProxy gives null and EditProxy returns false, so no dialog opens and
    // nothing is written.
    if (EditProxy(RowProxy(FocusedRow())))
        writeFile();
}

void TProxy_Form::DelProxy_TBClick()
{
    const qint32 row = FocusedRow();
    // Holding the shared pointer keeps the record alive until the method ends, after both the list
    // and the model have let go of it.
    PProxyListEntry p = RowProxy(row);
    if (!p)
        return;
    if (ShowOwnMsgDlg(mtConfirmation, QStringLiteral("Zel-Rack"),
                      QStringLiteral("Delete selecteded Proxy! Are you sure?"), QStringLiteral("Yes"),
                      QStringLiteral("Cancel"), QString(), 0, 0, -1, 1) != 1)
        return;
    // Its thread has ended and its server is freed before the record leaves the list.
    SetProxyActive(p, false);
    ProxyList().removeAll(p);
    m_model->RemoveAt(row);
}

void TProxy_Form::Connect_TBClick()
{
    // Proxies already active are skipped, so a running one is not started a second time.
    for (qint32 i = 0; i < RowCount(); ++i)
        if (PProxyListEntry p = RowProxy(i); p && !p->bActive)
            SetProxyActive(p, true);
    m_model->RefreshAll();
}

void TProxy_Form::Disconnect_TBClick()
{
    for (qint32 i = 0; i < RowCount(); ++i)
        if (PProxyListEntry p = RowProxy(i); p && p->bActive)
            SetProxyActive(p, false);
    m_model->RefreshAll();
}

void TProxy_Form::ProxyIpc_TimerTimer()
{
    for (qint32 i = 0; i < RowCount(); ++i) {
        PProxyListEntry p = RowProxy(i);
        if (!p || !p->ProxyThread)
            continue;
        bool changed = false;
        // The thread only publishes the time of its last data; comparing it with the stored time
        // shows whether something new came since the previous tick. The row is redrawn only when
        // the lamp goes from off to on, so steady traffic costs no redraw here.
        const qint64 last = p->ProxyThread->LastData();
        if (last > p->dtLastData) {
            p->dtLastData = last;
            changed = changed || !p->bData;
            p->bData = true;
        }
        // TakeError stands first in the condition, so it is called on each tick, also when bError
        // is already set. With the tests swapped, an error reported in that state would stay
        // untaken.
        if (p->ProxyThread->TakeError() && !p->bError) {
            p->bError = true;
            changed = true;
        }
        if (changed)
            m_model->RefreshRow(i);
    }
}

void TProxy_Form::Data_TimerTimer()
{
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    for (qint32 i = 0; i < RowCount(); ++i) {
        PProxyListEntry p = RowProxy(i);
        // The lamp goes out once the last data is at least 300 ms old. With data at 1000, a tick
        // at 1299 gives 299 and keeps it lit, and one at 1300 clears it. As ticks are 300 ms
        // apart, the lamp can stay lit for nearly 600 ms after the last data.
        if (p && p->bData && now - p->dtLastData > 299) {
            p->bData = false;
            m_model->RefreshRow(i);
        }
    }
    m_model->RefreshAll();
}

void TProxy_Form::showEvent(QShowEvent *e)
{
    QWidget::showEvent(e);
    // Spontaneous show events come from the window system, for example when a minimised window is
    // restored. The proxies are still running then, so the rows must not be rebuilt nor the
    // proxies started again.
    if (e->spontaneous())
        return;
    qint32 top = 0, left = 0, w = 600, h = 300;
    if (LoadFormGeometry(QStringLiteral("zelrack_proxy_main"), top, left, w, h)) {
        setGeometry(left, top, w, h);
    } else {
        resize(600, 300);
        // Half of the default 600 x 300 is subtracted from the centre of the screen: a centre at
        // (960, 520) puts the window at (660, 370).
        if (QScreen *s = screen())
            move(s->availableGeometry().center() - QPoint(300, 150));
    }
    RebuildProxyList();
    ProxyIpc_Timer->start();
    Data_Timer->start();
    layoutTopPanel();
}

void TProxy_Form::closeEvent(QCloseEvent *e)
{
    // The file first: each stored bActive is the proxy's state at this moment.
    writeFile();
    ProxyIpc_Timer->stop();
    Data_Timer->stop();
    // Must run before the model is cleared below, because RowProxy finds the proxies through the
    // rows; with an empty model nothing would be stopped.
    for (qint32 i = 0; i < RowCount(); ++i)
        if (PProxyListEntry p = RowProxy(i))
            SetProxyActive(p, false);
    const QRect g = geometry();
    SaveFormGeometry(QStringLiteral("zelrack_proxy_main"), g.top(), g.left(), g.width(), g.height());
    m_model->Clear();
    ReleaseWindowToggles(Opener_TB, MainWin_TB, m_host);
    // The main sequence window's button is set to the released state as well, with signals blocked
    // so that only its look changes.
    if (TMsgSend_Form *f = m_host ? m_host->MainSendForm() : nullptr) {
        const QSignalBlocker b(f->MainWin_TB);
        f->MainWin_TB->setChecked(false);
    }
    e->accept();
}

void TProxy_Form::resizeEvent(QResizeEvent *e)
{
    QWidget::resizeEvent(e);
    layoutTopPanel();
}

void TProxy_Form::layoutTopPanel()
{
    qint32 x = 4;
    for (QToolButton *b : {AddProxy_TB, EditProxy_TB, DelProxy_TB, Connect_TB, Disconnect_TB, OnTop_TB, MainWin_TB}) {
        // These buttons begin a new group. After "Del" x already stands 1 px past its right edge,
        // and 9 more make the gap 10.
        if (b == Connect_TB || b == OnTop_TB || b == MainWin_TB)
            x += 9; // 10 px apart instead of 1
        b->move(x, 2);
        x += b->width() + 1;
    }
    // Exit is placed first, from the right edge, because Config takes its position from Exit's. In
    // a 600 px panel with Exit 40 px and Config 50 px wide, Exit starts at 556 and Config at 504.
    Exit_TB->move(Top_Panel->width() - 4 - Exit_TB->width(), 2);
    Config_TB->move(Exit_TB->x() - 2 - Config_TB->width(), 2);
}
