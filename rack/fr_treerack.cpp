// The rack tree of one rack (see the header).
#include "rack/fr_treerack.h"

#include "controls/OwnMsgDlg.h"
#include "core/nxNetwork.h"
#include "core/regsettings.h"
#include "core/ui/frm_shared.h"
#include "rack/cl_ZelRackClient.h"
#include "rack/frm_clientsetup.h"
#include "rack/frm_ipsetmulti.h"
#include "rack/mainform.h"
#include "rack/rackdefs.h"

#include <QDateTime>
#include <QHeaderView>
#include <QIcon>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QResizeEvent>
#include <QSortFilterProxyModel>
#include <QSpinBox>
#include <QStatusBar>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>
#include <QVBoxLayout>

namespace {

// The state images of the rack tree: 0 idle, 1 error, 2 data, 3 connected, 8 server, 9 client,
// 12 on.
QIcon stateImage(int i)
{
    // Each index is painted once and then served from this cache, as the cells ask for their
    // images on every repaint. Unknown indexes are cached too, as grey circles.
    static QHash<int, QIcon> cache;
    auto it = cache.find(i);
    if (it != cache.end())
        return *it;
    QPixmap pm(14, 14);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    QColor c;
    switch (i) {
    case 1: c = QColor(220, 30, 30); break;
    case 2: c = QColor(250, 200, 0); break;
    case 3: c = QColor(20, 180, 40); break;
    case 8: c = QColor(60, 60, 200); break;
    case 9: c = QColor(0, 150, 170); break;
    case 12: c = QColor(40, 120, 230); break;
    case 13: c = QColor(128, 0, 0); break;
    default: c = QColor(200, 200, 200); break;
    }
    p.setPen(c.darker(140));
    p.setBrush(c);
    // Indexes 8 and 13 are drawn as squares and the others as circles, so a server differs from a
    // client in shape as well as colour.
    if (i == 8 || i == 13)
        p.drawRect(2, 2, 10, 10);
    else
        p.drawEllipse(2, 2, 10, 10);
    // Painting has to end before the pixmap is handed to the icon, since the painter is still
    // active on it until then.
    p.end();
    return *cache.insert(i, QIcon(pm));
}

} // namespace

// Gives other source files access to the images, as stateImage is local to this one.
QIcon RackStateImage(int Index)
{
    return stateImage(Index);
}

namespace {

// Sorts by name (no case) or by the signed address; other columns compare equal.
class TRackSortProxy : public QSortFilterProxyModel {
public:
    using QSortFilterProxyModel::QSortFilterProxyModel;
    // Typed pointer to the same model that is set as the proxy's source. It must be set before the
    // first sort, because lessThan reads the rows through it.
    TRecordListModel<PRackClientListEntry> *Source = nullptr;

protected:
    // Qt passes source indexes here, so their rows address Source directly without any mapping.
    bool lessThan(const QModelIndex &l, const QModelIndex &r) const override
    {
        const TZelRackClient *a = Source->At(l.row())->Client.get();
        const TZelRackClient *b = Source->At(r.row())->Client.get();
        if (l.column() == 1)
            return a->Name().compare(b->Name(), Qt::CaseInsensitive) < 0;
        if (l.column() == 3)
            return a->DestIpAddr() < b->DestIpAddr();
        // False in both directions means equal, so a click on another column gives no order of its
        // own.
        return false;
    }
};

// The first two arrays belong together by position: column 2 gets width 50, column 9 gets 55. A
// new fixed column needs an entry in both. The third lists the columns whose widths are kept in
// the settings; column 6 is in neither group.
const int kFixedCols[] = {0, 2, 7, 8, 9, 12, 13};
const int kFixedWidths[] = {24, 50, 24, 30, 55, 24, 24};
const int kStoredCols[] = {1, 3, 4, 5, 10, 11};

// The rack number is part of the name, so each rack keeps its own widths: column 3 of rack 2 gives
// "w_3_rackvst_2".
QString widthName(int Col, qint32 Rack)
{
    return QStringLiteral("w_%1_rackvst_%2").arg(Col).arg(Rack);
}

} // namespace

// Builds the button panel, the tree and the status bar, and connects their signals to the
// handlers. The tree shows m_proxy, which sorts m_model, so view rows and model rows differ once a
// column has been sorted. The timers are only prepared here; they run from SetRack until
// DoneFrame.
TTreeRack_Frame::TTreeRack_Frame(TZelRack_MainForm *Host, QWidget *parent) : QWidget(parent), m_host(Host)
{
    auto *v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);
    Top_Panel = new QWidget(this);
    Top_Panel->setObjectName(QStringLiteral("Top_Panel"));
    Top_Panel->setFixedHeight(30);
    // The buttons are placed by hand and not by a layout, so the panel's resize and show events
    // must reach eventFilter.
    Top_Panel->installEventFilter(this);
    auto button = [&](const char *name, const char *text, const char *hint, bool checkable = false) {
        auto *b = new QToolButton(Top_Panel);
        b->setObjectName(QLatin1String(name));
        b->setText(QLatin1String(text));
        b->setToolTip(QLatin1String(hint));
        b->setCheckable(checkable);
        b->setFixedHeight(26);
        return b;
    };
    AddClient_TB = button("AddClient_TB", "Add", "Add Zel-Rack Client");
    EditClient_TB = button("EditClient_TB", "Edit", "Edit Zel-Rack Client");
    DelClient_TB = button("DelClient_TB", "Delete", "Delete Zel-Rack Client");
    AddMulti_TB = button("AddMulti_TB", "Add Multi", "Add multiple Zel-Rack Clients");
    Start_TB = button("Start_TB", "Start", "Start Rack-Client");
    Stop_TB = button("Stop_TB", "Stop", "Close Rack-Client");
    SendMsg_TB = button("SendMsg_TB", "Player", "Message Player", true);
    SingleMsg_TB = button("SingleMsg_TB", "Single Msg", "Send Single Message", true);
    ClientList_TB = button("ClientList_TB", "Clients", "Connected Clients", true);
    Reset_TB = button("Reset_TB", "Reset", "Reset");
    RackForm_TB = button("RackForm_TB", "Rack", "Open Rack");
    // Their windows land later.
    for (QToolButton *b : {SendMsg_TB, SingleMsg_TB, ClientList_TB})
        b->setEnabled(false);
    v->addWidget(Top_Panel);

    m_model = new TRecordListModel<PRackClientListEntry>(
        {QStringLiteral("IP"), QStringLiteral("Rack-Client"), QStringLiteral("Prot."),
         QStringLiteral("IP-Addr/Port/ID"), QStringLiteral("Source"), QStringLiteral("Binding"), QStringLiteral("Info"),
         QStringLiteral("D"), QStringLiteral("App"), QStringLiteral("Clients"), QStringLiteral("R-Data"),
         QStringLiteral("S-Data"), QStringLiteral("KA"), QStringLiteral("AR")},
        this);
    m_model->CellData = [this](PRackClientListEntry s, int c, int role) { return cellData(s, c, role); };
    // A click on a check box arrives here from the model and goes to Rack_VSTChecked, which starts
    // or stops the client.
    m_model->RowChecked = [this](PRackClientListEntry s, bool on) { Rack_VSTChecked(s, on); };
    auto *proxy = new TRackSortProxy(this);
    proxy->Source = m_model;
    // Rows are not sorted again when their data changes, so a repaint or an edit doesn't move a
    // row under the user's hand.
    proxy->setDynamicSortFilter(false);
    proxy->setSourceModel(m_model);
    m_proxy = proxy;
    Rack_VST = new QTreeView(this);
    Rack_VST->setObjectName(QStringLiteral("Rack_VST"));
    SetupRecordListView(Rack_VST, m_proxy, 0xFFFFFF, 0x000000);
    Rack_VST->setSelectionMode(QAbstractItemView::ExtendedSelection);
    Rack_VST->setUniformRowHeights(true);
    Rack_VST->header()->setSectionsMovable(true);
    Rack_VST->header()->setSortIndicatorShown(true);
    // Column -1 shows no sort arrow until a header is clicked.
    Rack_VST->header()->setSortIndicator(-1, Qt::AscendingOrder);
    Rack_VST->header()->setSectionsClickable(true);
    Rack_VST->header()->setStretchLastSection(false);
    Rack_VST->header()->setMinimumSectionSize(16);
    QFont f = Rack_VST->font();
    f.setPointSize(8);
    Rack_VST->setFont(f);
    connect(Rack_VST->header(), &QHeaderView::sectionClicked, this, [this](int col) {
        QHeaderView *h = Rack_VST->header();
        // A second click on the column turns ascending into descending and a third turns it back;
        // another column starts ascending again.
        const Qt::SortOrder order = (m_proxy->sortColumn() == col && m_proxy->sortOrder() == Qt::AscendingOrder)
                                        ? Qt::DescendingOrder
                                        : Qt::AscendingOrder;
        h->setSortIndicator(col, order);
        m_proxy->sort(col, order);
    });
    connect(Rack_VST, &QTreeView::doubleClicked, this, [this] { EditClient_TBClick(); });
    // Connected only after the view has its model, because setting a model gives the view a new
    // selection model and old connections would stay with the former one.
    connect(Rack_VST->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] { focusChanged(); });
    connect(Rack_VST->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this] { updateClientListButton(); });
    v->addWidget(Rack_VST, 1);

    StatusBar1 = new QStatusBar(this);
    StatusBar1->setObjectName(QStringLiteral("StatusBar1"));
    StatusBar1->setSizeGripEnabled(false);
    StatusPanel0 = new QLabel(QStringLiteral("R-Clients"), StatusBar1);
    StatusPanel1 = new QLabel(QStringLiteral("0"), StatusBar1);
    StatusBar1->addWidget(StatusPanel0);
    StatusBar1->addWidget(StatusPanel1, 1);
    v->addWidget(StatusBar1);

    auto timer = [&](const char *name, int ms) {
        auto *t = new QTimer(this);
        t->setObjectName(QLatin1String(name));
        t->setInterval(ms);
        return t;
    };
    Status_Timer = timer("Status_Timer", 1000);
    Data_Timer = timer("Data_Timer", 300);
    IpcCheck_Timer = timer("IpcCheck_Timer", 5000);
    Msg_Timer = timer("Msg_Timer", 1000);
    connect(Status_Timer, &QTimer::timeout, this, [this] { Status_TimerTimer(); });
    connect(Data_Timer, &QTimer::timeout, this, [this] { Data_TimerTimer(); });
    connect(IpcCheck_Timer, &QTimer::timeout, this, [this] { IpcCheck_TimerTimer(); });

    connect(AddClient_TB, &QToolButton::clicked, this, [this] { AddClient_TBClick(); });
    connect(EditClient_TB, &QToolButton::clicked, this, [this] { EditClient_TBClick(); });
    connect(DelClient_TB, &QToolButton::clicked, this, [this] { DelClient_TBClick(); });
    connect(AddMulti_TB, &QToolButton::clicked, this, [this] { AddMulti_TBClick(); });
    connect(Start_TB, &QToolButton::clicked, this, [this] { Start_TBClick(); });
    connect(Stop_TB, &QToolButton::clicked, this, [this] { Stop_TBClick(); });
    connect(Reset_TB, &QToolButton::clicked, this, [this] { Reset_TBClick(); });
    // A checkable button: the signal brings its new state, so one handler both opens and closes
    // the window.
    connect(ClientList_TB, &QToolButton::clicked, this, [this](bool on) { ClientList_TBClick(on); });
    layoutTopPanel();
}

TTreeRack_Frame::~TTreeRack_Frame() = default;

// Only watches the panel. The event goes on to the base class, so the panel still handles it
// itself.
bool TTreeRack_Frame::eventFilter(QObject *o, QEvent *e)
{
    if (o == Top_Panel && (e->type() == QEvent::Resize || e->type() == QEvent::Show))
        layoutTopPanel();
    return QWidget::eventFilter(o, e);
}

// Works in two passes: the first adds up the width needed with full gaps, the second places the
// buttons with the gaps that fit.
void TTreeRack_Frame::layoutTopPanel()
{
    struct Step {
        QToolButton *b;
        int gap;
    };
    const Step steps[] = {{AddClient_TB, 4},   {EditClient_TB, 2}, {DelClient_TB, 2}, {AddMulti_TB, 2},
                          {Start_TB, 10},      {Stop_TB, 2},       {SendMsg_TB, 10},  {SingleMsg_TB, 10},
                          {ClientList_TB, 10}, {Reset_TB, 10},     {RackForm_TB, 10}};
    // The gaps between the groups (10) narrow as far as 2 when the buttons would not fit the
    // panel otherwise, so every shown button stays inside it at the window's default width.
    int need = 0, groupGaps = 0;
    for (const Step &s : steps) {
        // Left out of the sum because this button is hidden at the end and needs no room.
        if (s.b == RackForm_TB)
            continue;
        s.b->ensurePolished(); // the widths with the font and style it is drawn with
        s.b->adjustSize();
        need += s.gap + s.b->width();
        if (s.gap == 10)
            ++groupGaps;
    }
    const int over = need + 2 - Top_Panel->width();
    // The missing width is shared among the group gaps, rounded up. With 5 gaps and 13 pixels too
    // many, each loses (13 + 4) / 5 = 3 and becomes 7, which saves 15. With 60 too many the result
    // would be -2, so the lower bound of 2 applies.
    const int groupGap = over > 0 && groupGaps > 0 ? qMax(2, 10 - (over + groupGaps - 1) / groupGaps) : 10;
    int x = 0;
    bool first = true;
    for (const Step &s : steps) {
        const int gap = s.gap == 10 ? groupGap : s.gap;
        x = first ? gap : x + gap;
        first = false;
        s.b->adjustSize();
        s.b->move(x, 2);
        x += s.b->width();
    }
    RackForm_TB->setVisible(false);
}

// Binds the frame to a rack and starts the timers, but adds no rows; these come from RebuildRows
// or AddClientRow. The rack is stored first because the names of the stored widths contain its
// number.
void TTreeRack_Frame::SetRack(PZelRackListEntry RackEntry)
{
    m_rack = RackEntry;
    Msg_Timer->start();
    Status_Timer->start();
    Data_Timer->start();
    QHeaderView *h = Rack_VST->header();
    // Each pair is a logical column and its target position. The moves build on each other and on
    // the default order, so their sequence matters. The result is 8, 0, 7, 12, 13, 1, 2, 3, 9, 4,
    // 5, 10, 11, 6. Column numbers elsewhere stay logical and are not affected.
    const int moves[][2] = {{7, 1}, {8, 0}, {9, 6}, {10, 9}, {11, 10}, {12, 3}, {13, 4}};
    for (const auto &m : moves)
        h->moveSection(h->visualIndex(m[0]), m[1]);
    LoadColumnWidths();
    ClientList_TB->setEnabled(false);
    IpcCheck_Timer->start();
}

// Counterpart of SetRack. The widths are saved while the rack is still known, and the timers stop
// before the rows and their marks are dropped.
void TTreeRack_Frame::DoneFrame()
{
    SaveColumnWidths();
    Msg_Timer->stop();
    Status_Timer->stop();
    Data_Timer->stop();
    IpcCheck_Timer->stop();
    m_model->Clear();
    m_ticked.clear();
    m_marks.clear();
}

// Ticks are cleared with the rows, so every box is empty afterwards until UpdateCheckStates or
// SetTicked fills them again.
void TTreeRack_Frame::RebuildRows()
{
    m_model->Clear();
    m_ticked.clear();
    m_marks.clear();
    if (!m_rack)
        return;
    // The rows hold plain pointers to slots that the rack owns, so a row has to leave the model
    // before its slot is deleted.
    for (const auto &s : m_rack->Rack->Clients)
        m_model->Append(s.get());
}

void TTreeRack_Frame::AddClientRow(PRackClientListEntry Slot)
{
    m_model->Append(Slot);
    StatusPanel1->setText(QString::number(m_model->Count()));
}

// Gives the row in the source model, not the one on screen, and a negative value for a slot that
// isn't listed.
qint32 TTreeRack_Frame::FindRow(PRackClientListEntry Slot) const
{
    return qint32(m_model->IndexOf(Slot));
}

// Looks up by slot number, for callers such as the mark timer that have only the number and no
// pointer.
qint32 TTreeRack_Frame::FindRowByIndex(qint32 SlotIndex) const
{
    for (qint32 i = 0; i < m_model->Count(); ++i)
        if (m_model->At(i)->Index == SlotIndex)
            return i;
    return -1;
}

qint32 TTreeRack_Frame::RowCount() const
{
    return qint32(m_model->Count());
}

// Ticks are kept by slot number and not by row, so sorting or removing rows doesn't shift them. A
// null slot counts as not ticked.
bool TTreeRack_Frame::IsTicked(PRackClientListEntry Slot) const
{
    return Slot && m_ticked.contains(Slot->Index);
}

// Changes only the box. Connecting or disconnecting is left to StartStopRow, which reads the tick.
void TTreeRack_Frame::SetTicked(PRackClientListEntry Slot, bool On)
{
    if (On)
        m_ticked.insert(Slot->Index);
    else
        m_ticked.remove(Slot->Index);
    m_model->RefreshRow(FindRow(Slot));
}

bool TTreeRack_Frame::IsMarked(PRackClientListEntry Slot) const
{
    return Slot && m_marks.contains(Slot->Index);
}

void TTreeRack_Frame::RefreshRow(PRackClientListEntry Slot)
{
    m_model->RefreshRow(FindRow(Slot));
}

void TTreeRack_Frame::UncheckRow(PRackClientListEntry Slot)
{
    SetTicked(Slot, false);
}

void TTreeRack_Frame::MarkActivity(PRackClientListEntry Slot)
{
    // An existing mark keeps its first time, so a burst of messages causes one repaint and can't
    // hold the mark on for good.
    if (!m_marks.contains(Slot->Index)) {
        m_marks.insert(Slot->Index, QDateTime::currentMSecsSinceEpoch());
        m_model->RefreshRow(FindRow(Slot));
    }
}

// Rebuilds all ticks from the clients: connected ones and those with AutoConnect are ticked,
// whatever the user had set before.
void TTreeRack_Frame::UpdateCheckStates()
{
    m_ticked.clear();
    for (PRackClientListEntry s : m_model->Rows())
        if (s->Client->Connected() || s->Client->AutoConnect)
            m_ticked.insert(s->Index);
    m_model->RefreshAll();
}

// The tick is the command: callers set or clear it first, then this connects or disconnects to
// match. The row is a source row, and one out of range, such as -1 from a failed lookup, is
// ignored.
void TTreeRack_Frame::StartStopRow(qint32 Row, bool Repaint)
{
    if (Row < 0 || Row >= m_model->Count())
        return;
    PRackClientListEntry s = m_model->At(Row);
    if (m_ticked.contains(s->Index))
        s->Client->Connect();
    else
        s->Client->Disconnect();
    if (Repaint)
        m_model->RefreshRow(Row);
}

// Appends to the caller's list and returns its full size, so entries already in it are counted
// too.
qint32 TTreeRack_Frame::CollectConnectedSelection(QList<PRackClientListEntry> &List) const
{
    for (PRackClientListEntry s : SelectedSlots())
        if (s->Client->Connected())
            List.append(s);
    return qint32(List.size());
}

// Translates a row on screen into its slot. Using a view row directly on m_model would hit the
// wrong client after sorting.
PRackClientListEntry TTreeRack_Frame::SlotAtViewRow(qint32 Row) const
{
    const QModelIndex src = m_proxy->mapToSource(m_proxy->index(Row, 0));
    return src.isValid() ? m_model->At(src.row()) : nullptr;
}

QList<PRackClientListEntry> TTreeRack_Frame::SelectedSlots() const
{
    QList<int> rows;
    for (const QModelIndex &i : Rack_VST->selectionModel()->selectedRows())
        rows.append(i.row());
    // Qt promises no order for the selected rows, so they are sorted to give the slots from top to
    // bottom as displayed.
    std::sort(rows.begin(), rows.end());
    QList<PRackClientListEntry> out;
    for (int r : rows)
        out.append(SlotAtViewRow(r));
    return out;
}

void TTreeRack_Frame::SelectSlots(const QList<PRackClientListEntry> &Slots)
{
    QItemSelection sel;
    for (PRackClientListEntry s : Slots) {
        const QModelIndex i = m_proxy->mapFromSource(m_model->index(FindRow(s), 0));
        // The range spans the whole row, since selectedRows() reports only rows in which every
        // column is selected. Slots without a row give an invalid index and are skipped.
        if (i.isValid())
            sel.select(i, i.siblingAtColumn(ColCount - 1));
    }
    Rack_VST->selectionModel()->select(sel, QItemSelectionModel::ClearAndSelect);
    // The first slot also gets the focus. NoUpdate moves it without touching the selection just
    // made.
    if (!Slots.isEmpty())
        Rack_VST->selectionModel()->setCurrentIndex(m_proxy->mapFromSource(m_model->index(FindRow(Slots.first()), 0)),
                                                    QItemSelectionModel::NoUpdate);
}

PRackClientListEntry TTreeRack_Frame::focusedSlot() const
{
    const QModelIndex cur = Rack_VST->selectionModel()->currentIndex();
    if (!cur.isValid())
        return nullptr;
    const QModelIndex src = m_proxy->mapToSource(cur);
    return src.isValid() ? m_model->At(src.row()) : nullptr;
}

QVariant TTreeRack_Frame::cellData(PRackClientListEntry s, int c, int role) const
{
    const TZelRackClient *cl = s->Client.get();
    const bool active = cl->Active();
    const bool server = cl->RackClientType() == rctServer;
    if (role == Qt::CheckStateRole)
        return c == 0 ? QVariant(m_ticked.contains(s->Index) ? Qt::Checked : Qt::Unchecked) : QVariant();
    if (role == Qt::ForegroundRole) {
        if (c == 1)
            return active ? QColor(128, 0, 0) : QColor(80, 80, 80);
        return active ? QColor(Qt::black) : QColor(80, 80, 80);
    }
    if (role == Qt::FontRole && c == 1) {
        QFont f = Rack_VST->font();
        f.setBold(true);
        return f;
    }
    if (role == Qt::DecorationRole) {
        // Inactive clients show no images at all, which sets them apart from active ones that are
        // merely idle.
        if (!active)
            return {};
        switch (c) {
        case 0:
            if (cl->Connected())
                return stateImage(cl->ConnectErr() ? 1 : 3);
            // Without a connection an error shows red only while the box is ticked. An unticked
            // client with an old error is grey, and a connected one is green or, with an error,
            // red.
            return stateImage(cl->ConnectErr() && m_ticked.contains(s->Index) ? 1 : 0);
        case 7: return stateImage(m_marks.contains(s->Index) ? 2 : 0);
        case 8: return stateImage(server ? 8 : 9);
        case 12: return stateImage(s->AytAct ? 12 : 0);
        case 13: return stateImage(cl->AutoRespAct() ? 12 : 0);
        default: return {};
        }
    }
    if (role != Qt::DisplayRole)
        return {};
    switch (c) {
    case 1: return cl->Name();
    case 2:
        switch (cl->Protocol()) {
        case protUdp: return QStringLiteral("UDP");
        case protTcp: return QStringLiteral("TCP");
        case protIpc: return QStringLiteral("IPC");
        default: return QString();
        }
    case 3:
        // The address column depends on the kind: IPC shows its id, a server only its port such as
        // "port: 5000", and a client address and port.
        if (cl->Protocol() == protIpc)
            return cl->IpcId();
        if (server)
            return QStringLiteral("port: ") + QString::number(cl->DestIpPort());
        return LongIntToIp(cl->DestIpAddr()) + QLatin1Char(':') + QString::number(cl->DestIpPort());
    case 5:
        if (!cl->Bind())
            return QString();
        // A binding port of 0 is left out, so only the address is shown.
        return LongIntToIp(cl->BindIpAddr()) +
               (cl->BindIpPort() != 0 ? QLatin1Char(':') + QString::number(cl->BindIpPort()) : QString());
    case 6: return QString::number(cl->LastSendGap());
    case 9: return server ? QString::number(cl->NoOfClients()) : QString();
    case 10: return QString::number(cl->RcvdData());
    case 11: return QString::number(cl->SendData());
    default: return QString();
    }
}

// ---- handlers -----------------------------------------------------------------------------------

void TTreeRack_Frame::Rack_VSTChecked(PRackClientListEntry Slot, bool Checked)
{
    const qint32 row = FindRow(Slot);
    // Only an active client can be started. For an inactive one the tick is removed again, and the
    // refresh below makes the box on screen follow.
    if (Slot->Client->Active()) {
        if (Checked)
            m_ticked.insert(Slot->Index);
        else
            m_ticked.remove(Slot->Index);
        StartStopRow(row, true);
    } else {
        m_ticked.remove(Slot->Index); // springs back
    }
    SelectSlots({Slot});
    m_model->RefreshRow(row);
}

// Starts or stops the selected clients, or all rows when fewer than two are selected; a single
// selected row therefore stands for the whole rack.
void TTreeRack_Frame::startStop(bool Start)
{
    if (!m_rack)
        return;
    m_host->ShowWait();
    // Read before the selection is cleared below, so the same row can be selected again at the
    // end.
    const PRackClientListEntry focused = focusedSlot();
    QList<PRackClientListEntry> targets = SelectedSlots();
    if (targets.size() < 2) {
        targets.clear();
        for (PRackClientListEntry s : m_model->Rows())
            targets.append(s);
    }
    for (PRackClientListEntry s : targets) {
        TZelRackClient *c = s->Client.get();
        if (!c->Active())
            continue;
        // Clients already in the wanted state are left alone, so a running connection isn't
        // interrupted by Start.
        if (Start && !c->Connected())
            c->Connect();
        else if (!Start && c->Connected())
            c->Disconnect();
    }
    Rack_VST->selectionModel()->clearSelection();
    if (focused)
        SelectSlots({focused});
    m_host->CloseWait();
    // The loop changes no ticks, so they are brought in line with the clients here.
    UpdateCheckStates();
}

// Tests and reports in one step: true means the rack is full and the user has already been told.
// Needs a rack to be set.
bool TTreeRack_Frame::refuseLimit() const
{
    if (m_rack->Rack->ClientCount() < MaxRackClients)
        return false;
    ShowAppMessageBox(QStringLiteral("Max. number of Rack-Clients reached!"), QStringLiteral("Zel-Rack Error"),
                      mtError);
    return true;
}

void TTreeRack_Frame::AddClient_TBClick()
{
    if (!m_rack || refuseLimit())
        return;
    // Until OK the new slot belongs to this method alone; the rack neither owns nor lists it while
    // the dialog is open.
    std::unique_ptr<TRackClientListEntry> slot = m_host->Store().AddRackClientSlot(m_rack->Rack.get());
    if (!slot)
        return;
    TZelRackClientSettings_Form *dlg = m_host->ClientSettingsForm();
    dlg->Slot = slot.get();
    dlg->Rack = m_rack;
    const bool ok = dlg->Execute() == QDialog::Accepted;
    // The dialog is used again later, and after a Cancel the slot is freed, so the pointer must
    // not stay in it.
    dlg->Slot = nullptr;
    if (!ok) {
        m_host->RemoveAytClient(slot->Index);
        return; // freed; its number stays used
    }
    // Fetched before the move, which leaves slot empty. The rack owns the object from then on, and
    // the row uses this pointer.
    PRackClientListEntry raw = slot.get();
    m_rack->Rack->AppendClient(std::move(slot));
    AddClientRow(raw);
    // Listed for keep-alive only now that it is a client of the rack.
    if (raw->AytAct)
        m_host->AddAytClient(raw->Index);
    m_host->WriteRackList(true);
}

// Creates the clients first, then the servers, and returns how many were really added, which may
// be fewer at the limit. Saving is left to the caller.
qint32 TTreeRack_Frame::AddClients(qint32 Clients, qint32 Servers, TIpProtocol Prot)
{
    qint32 added = 0;
    for (qint32 i = 0; i < Clients + Servers; ++i) {
        if (m_rack->Rack->ClientCount() > MaxRackClients - 1) {
            // Called here for its message; the loop then ends, so the message appears once however
            // many are still to come.
            refuseLimit();
            break;
        }
        std::unique_ptr<TRackClientListEntry> slot = m_host->Store().AddRackClientSlot(m_rack->Rack.get());
        // With Clients = 2 and Servers = 1, i = 0 and 1 become clients and i = 2 the server.
        slot->Client->SetRackClientType(i < Clients ? rctClient : rctServer);
        slot->Client->SetProtocol(Prot);
        PRackClientListEntry raw = slot.get();
        m_rack->Rack->AppendClient(std::move(slot));
        AddClientRow(raw);
        ++added;
    }
    return added;
}

void TTreeRack_Frame::AddMulti_TBClick()
{
    if (!m_rack)
        return;
    TAddRackClients_Form *dlg = m_host->AddClientsForm();
    // Nothing has been created at this point, so Cancel has nothing to undo.
    if (dlg->Execute() != QDialog::Accepted)
        return;
    m_host->ShowWait();
    // The whole batch is written at once, also when the limit stopped it early.
    if (AddClients(dlg->Client_SpinEdit->value(), dlg->Server_SpinEdit->value(),
                   TIpProtocol(RackSettings().MultiProt)) > 0)
        m_host->WriteRackList(true);
    m_host->CloseWait();
}

// The order matters: the number is copied first, then the host's lists and the row let go of the
// slot, and DeleteClient comes last because Slot must not be used after it. The list file is not
// written here.
void TTreeRack_Frame::deleteSlot(PRackClientListEntry Slot)
{
    const qint32 idx = Slot->Index;
    m_host->RemoveSlotFromLists(idx);
    m_model->RemoveAt(FindRow(Slot));
    m_ticked.remove(idx);
    m_marks.remove(idx);
    m_rack->Rack->DeleteClient(idx);
}

void TTreeRack_Frame::DelClient_TBClick()
{
    if (!m_rack)
        return;
    const QList<PRackClientListEntry> sel = SelectedSlots();
    if (sel.size() < 2) {
        // With fewer than two rows selected the focused row counts, even if it isn't the selected
        // one; the selected row is used only when none has the focus.
        PRackClientListEntry s = focusedSlot();
        if (!s && sel.size() == 1)
            s = sel.first();
        if (s && ShowOwnMsgDlg(mtConfirmation, QStringLiteral("Zel-Rack"),
                               QStringLiteral("Delete selected Rack-Client! Are you sure?"), QStringLiteral("Yes"),
                               QStringLiteral("Cancel"), QString(), 0, 0, -1, 1) == 1) {
            deleteSlot(s);
            m_host->WriteRackList(true);
        }
    } else if (ShowOwnMsgDlg(mtConfirmation, QStringLiteral("Zel-Rack"),
                             QStringLiteral("Delete selecteded Rack-Clients! Are you sure?"), QStringLiteral("Yes"),
                             QStringLiteral("Cancel"), QString(), 0, 0, -1, 1) == 1) {
        m_host->ShowWait();
        // The selection was copied beforehand, so removing rows doesn't disturb the loop. The list
        // is written once after it, not once for each client.
        for (PRackClientListEntry s : sel)
            deleteSlot(s);
        m_host->WriteRackList(true);
        m_host->CloseWait();
    }
}

QList<PRackClientListEntry> TTreeRack_Frame::holdForEdit(const QList<PRackClientListEntry> &Slots)
{
    // Only the edited clients stop; the others of the rack (and a server's peers) stay up.
    QList<PRackClientListEntry> running;
    for (PRackClientListEntry s : Slots) {
        // A client counts as running if it is ticked or connected, so one still trying to connect
        // is stopped and later resumed as well.
        if (!m_ticked.contains(s->Index) && !s->Client->Connected())
            continue;
        running.append(s);
        // The tick must go first, since StartStopRow would otherwise connect the client instead of
        // stopping it.
        m_ticked.remove(s->Index);
        StartStopRow(FindRow(s), true);
    }
    return running;
}

void TTreeRack_Frame::resumeAfterEdit(const QList<PRackClientListEntry> &Running)
{
    // What ran before the edit runs again with its new values, unless the edit made it inactive.
    for (PRackClientListEntry s : Running) {
        const qint32 row = FindRow(s);
        // A slot without a row is skipped, as is a client that is now inactive, which therefore
        // stays unticked.
        if (row < 0 || !s->Client->Active())
            continue;
        m_ticked.insert(s->Index);
        StartStopRow(row, true);
    }
}

void TTreeRack_Frame::EditClient_TBClick()
{
    if (!m_rack)
        return;
    if (SelectedSlots().size() >= 2) {
        EditMulti();
        return;
    }
    PRackClientListEntry s = focusedSlot();
    if (!s)
        return;
    // Stopped before the dialog opens, so the values aren't changed under a live connection. The
    // clients are resumed whether the dialog ends with OK or Cancel.
    const QList<PRackClientListEntry> running = holdForEdit({s});
    TZelRackClientSettings_Form *dlg = m_host->ClientSettingsForm();
    dlg->Slot = s;
    dlg->Rack = m_rack;
    dlg->Execute();
    dlg->Slot = nullptr;
    resumeAfterEdit(running);
    RefreshRow(s);
}

void TTreeRack_Frame::EditMulti()
{
    const QList<PRackClientListEntry> sel = SelectedSlots();
    const QList<PRackClientListEntry> running = holdForEdit(sel);
    zelrack::TIpSetMulti_Form *form = zelrack::GetIpSetMultiForm(m_host);
    if (form->exec() != QDialog::Accepted) {
        // On Cancel the clients only need to run again; the list isn't written and the keep-alive
        // thread isn't touched.
        resumeAfterEdit(running);
        m_model->RefreshAll();
        return;
    }
    // The keep-alive thread is switched off while the slots change and on again only at the end,
    // when the clients have been resumed with their new values.
    m_host->SetAytThread(false);
    m_host->ShowWait();
    zelrack::ApplyIpSetMulti(*form, sel, m_host);
    m_host->WriteRackList(true);
    m_host->CloseWait();
    resumeAfterEdit(running);
    m_model->RefreshAll();
    m_host->SetAytThread(true);
}

void TTreeRack_Frame::updateClientListButton()
{
    // The connections window shows the peers of a focused server kind.
    const PRackClientListEntry f = focusedSlot();
    ClientList_TB->setEnabled(f && f->Client->RackClientType() == rctServer &&
                              (f->Client->Protocol() == protTcp || f->Client->Protocol() == protUdp));
}

void TTreeRack_Frame::ClientList_TBClick(bool Down)
{
    // Releasing the button passes no slot, as closing doesn't depend on which row has the focus by
    // then.
    m_host->ShowConnClients(m_rack, Down ? focusedSlot() : nullptr, Down);
}

void TTreeRack_Frame::Reset_TBClick()
{
    if (PRackClientListEntry s = focusedSlot())
        s->Client->Reset();
}

// Keeps a multiple selection to one kind, so servers and clients are never edited together. A
// single selected row sets the kind, and rows of the other kind added later are deselected: with a
// client selected, adding a server by Ctrl-click drops the server again.
void TTreeRack_Frame::focusChanged()
{
    // The Deselect below emits selectionChanged again and leads back here; the flag ends that
    // nested call at once.
    if (m_inSelection)
        return;
    PRackClientListEntry f = focusedSlot();
    updateClientListButton();
    const QModelIndexList rows = Rack_VST->selectionModel()->selectedRows();
    if (rows.size() == 1) {
        if (PRackClientListEntry s = SlotAtViewRow(rows.first().row()))
            m_selKind = s->Client->RackClientType();
    } else if (rows.size() > 1) {
        // A range chosen at once: the kind of its focused (else first) row counts.
        if (m_selKind == rctUnk)
            if (PRackClientListEntry s = f ? f : SlotAtViewRow(rows.first().row()))
                m_selKind = s->Client->RackClientType();
        m_inSelection = true;
        QItemSelection drop;
        // The rows to drop are collected first and deselected in one go, so the selection doesn't
        // change while it is being examined.
        for (const QModelIndex &i : rows) {
            PRackClientListEntry s = SlotAtViewRow(i.row());
            if (s && s->Client->RackClientType() != m_selKind)
                drop.select(i, i.siblingAtColumn(ColCount - 1));
        }
        if (!drop.isEmpty())
            Rack_VST->selectionModel()->select(drop, QItemSelectionModel::Deselect);
        m_inSelection = false;
    }
    Q_UNUSED(f);
}

// Removes marks that are at least 300 ms old. As the timer also ticks every 300 ms, a mark set 100
// ms after a tick is 200 ms old at the next one and stays, then goes at about 500 ms.
void TTreeRack_Frame::Data_TimerTimer()
{
    if (m_marks.isEmpty())
        return;
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    for (auto it = m_marks.begin(); it != m_marks.end();) {
        if (now - it.value() > 299) {
            // The row is looked up before the erase, which makes the key unusable, and repainted
            // after it, so the cell is drawn without the mark.
            const qint32 row = FindRowByIndex(it.key());
            it = m_marks.erase(it);
            m_model->RefreshRow(row);
        } else {
            ++it;
        }
    }
}

void TTreeRack_Frame::Status_TimerTimer()
{
    // Set again on each tick because deleting or rebuilding rows doesn't update the number itself.
    StatusPanel1->setText(QString::number(m_model->Count()));
    // The counters of the rows on screen are drawn anew.
    Rack_VST->viewport()->update();
}

// Keeps ticked, active IPC clients connected: a connected one checks its server, and one that lost
// its connection or never had it tries again every 5 seconds.
void TTreeRack_Frame::IpcCheck_TimerTimer()
{
    for (PRackClientListEntry s : m_model->Rows()) {
        TZelRackClient *c = s->Client.get();
        if (c->Protocol() != protIpc || !c->Active() || !m_ticked.contains(s->Index))
            continue;
        if (c->Connected())
            c->CheckIpcServer();
        else if (!c->IpcConnecting())
            c->Connect();
    }
}

// Sets the fixed columns first, then the stored ones. Without a rack the number 0 is used in the
// names.
void TTreeRack_Frame::LoadColumnWidths()
{
    QHeaderView *h = Rack_VST->header();
    for (size_t i = 0; i < std::size(kFixedCols); ++i)
        h->resizeSection(kFixedCols[i], kFixedWidths[i]);
    const qint32 n = m_rack ? m_rack->Number : 0;
    const QString key = GetInstanceRegKey();
    for (int c : kStoredCols) {
        // Columns 10 and 11 default to 60, column 5 keeps the width it has now, and the rest get
        // 100. A missing value reads as -1 and, like a width of 0, takes the default.
        const qint32 def = (c == 10 || c == 11) ? 60 : (c == 5 ? h->sectionSize(5) : 100);
        const qint32 w = ReadRegInteger(key, widthName(c, n), -1);
        h->resizeSection(c, w > 0 ? w : def);
    }
}

void TTreeRack_Frame::SaveColumnWidths()
{
    // DoneFrame calls this in any case, so a frame that never got a rack must not write widths
    // under a number it doesn't have.
    if (!m_rack)
        return;
    const QString key = GetInstanceRegKey();
    for (int c : kStoredCols)
        WriteRegInteger(key, widthName(c, m_rack->Number), Rack_VST->header()->sectionSize(c));
}
