/*
 * Lists a server's clients with address, traffic, last data time and a check box, in one of two
 * modes. By default the rows point at records of the shared ClientList, each held by one
 * reference, while m_listed mirrors the rows; data and ticks go through that list's lock. After
 * SetPeerSource the rows are copies of peers, the source is asked for current data and takes the
 * changes, and the client list is left alone. ShowClients and RefreshClients bring the rows in
 * line, and a timer ages and drops clients in the first mode only.
 */
#include "engine/ui/frm_clientconn.h"

#include "controls/OwnMsgDlg.h"
#include "core/GenRout.h"
#include "core/datadefs.h"
#include "core/nxNetwork.h"
#include "core/progprofile.h"
#include "core/regsettings.h"
#include "core/ui/formgeometry.h"
#include "core/ui/frm_shared.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPainter>
#include <QPixmap>
#include <QSet>
#include <QStyle>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>
#include <QVBoxLayout>

void RegisterConnForm()
{
    RegisterClSvrClientsWindow([](QWidget *owner) -> TClSvrClientsWindow * { return new TConn_Form(owner); });
}

namespace {

// The columns' widths before the user sets them (address, port, received, sent, last data, id):
// together they fit the window's default width of 500.
constexpr qint32 kDefaultColumnWidths[6] = {140, 50, 65, 65, 130, 40};

// Initialising this constant at program start registers the window's factory; the comma expression
// yields true.
const bool connFormRegistered = (RegisterConnForm(), true);

// These are the model's column numbers, also the order of the width table and the stored widths.
// They stay the same when the header shows a column elsewhere.
enum { colIp = 0, colPort = 1, colRx = 2, colTx = 3, colTime = 4, colId = 5 };

QIcon ampel(const QColor &c)
{
    QPixmap pm(16, 16);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(c);
    p.setPen(c.darker(160));
    p.drawEllipse(2, 2, 12, 12);
    return QIcon(pm);
}

QString grouped(qint64 v)
{
    return GroupHexStr(QString::number(v), 3, QLatin1Char('.'));
}

} // namespace

TConn_Form::TConn_Form(QWidget *parent) : QWidget(parent, Qt::Window)
{
    Q_UNUSED(connFormRegistered);
    setObjectName(QStringLiteral("Conn_Form"));
    QString prefix;
    if (GetInstanceNo() >= 0)
        prefix = QLatin1Char('[') + QString::number(GetInstanceNo()) + QStringLiteral("] ");
    setWindowTitle(prefix + QStringLiteral("Client Connections"));
    auto *v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);
    Top_Panel = new QWidget(this);
    Top_Panel->setObjectName(QStringLiteral("Top_Panel"));
    auto *t = new QHBoxLayout(Top_Panel);
    t->setContentsMargins(8, 2, 8, 2);
    t->setSpacing(4);
    CheckAll_TB = NewToolButton(Top_Panel, "CheckAll_TB", QStringLiteral("All"), QStringLiteral("activate All"));
    DecheckAll_TB =
        NewToolButton(Top_Panel, "DecheckAll_TB", QStringLiteral("None"), QStringLiteral("de-activate All"));
    Del_TB = NewToolButton(Top_Panel, "Del_TB", QStringLiteral("Del"), QStringLiteral("delete all in-active clients"));
    Exit_TB = NewToolButton(Top_Panel, "Exit_TB", QString(), QStringLiteral("Exit"));
    Exit_TB->setIcon(style()->standardIcon(QStyle::SP_DialogCloseButton));
    t->addWidget(CheckAll_TB);
    t->addWidget(DecheckAll_TB);
    t->addWidget(Del_TB);
    t->addStretch(1);
    t->addWidget(Exit_TB);
    v->addWidget(Top_Panel);

    AmpelImages[0] = ampel(QColor(0xD0, 0x20, 0x20));
    AmpelImages[1] = ampel(QColor(0xE0, 0xC0, 0x20));
    AmpelImages[2] = ampel(QColor(0xE0, 0x80, 0x20));
    AmpelImages[3] = ampel(QColor(0x20, 0xB0, 0x20));

    Client_VST = new QTreeView(this);
    Client_VST->setObjectName(QStringLiteral("Client_VST"));
    m_model =
        new TRecordListModel<TConnNode>({QStringLiteral("IP-Address"), QStringLiteral("Port"), QStringLiteral("R-Data"),
                                         QStringLiteral("S-Data"), QStringLiteral("last Data"), QStringLiteral("ID")},
                                        this);
    m_model->CellData = [this](const TConnNode &n, int col, int role) { return cellData(n, col, role); };
    m_model->RowChecked = [this](const TConnNode &n, bool on) {
        // A tick goes to the peer source in peer mode, where n.Client is null, else into the
        // shared record under the list's lock.
        if (m_peerRows) {
            if (m_peerSource)
                m_peerSource->SetSelected(n.Peer, on);
            return;
        }
        TThreadList<PClientListEntry>::Guard g(::ClientList);
        n.Client->bChecked = on;
    };
    SetupRecordListView(Client_VST, m_model, 0xF0FBFE, 0x000000);
    // Moves ID to the front on screen only; its column number stays 5. That leaves the time as the
    // last section, which the stretch below relies on.
    Client_VST->header()->moveSection(Client_VST->header()->visualIndex(colId), 0);
    // The time of the last data is the last column shown: it takes the room the window has
    // beside the others, so it is never cut at the window's edge.
    Client_VST->header()->setStretchLastSection(true);
    for (int i = 0; i < 6; ++i)
        Client_VST->setColumnWidth(i, kDefaultColumnWidths[i]);
    v->addWidget(Client_VST, 1);

    // Runs from construction, shown or not, so clients age every 10 seconds even while the window
    // is hidden.
    Check_Timer = new QTimer(this);
    Check_Timer->setObjectName(QStringLiteral("Check_Timer"));
    Check_Timer->setInterval(10000);
    connect(Check_Timer, &QTimer::timeout, this, [this] { PruneInactiveClients(); });
    Check_Timer->start();

    connect(CheckAll_TB, &QToolButton::clicked, this, [this] { CheckAll_TBClick(); });
    connect(DecheckAll_TB, &QToolButton::clicked, this, [this] { DecheckAll_TBClick(); });
    connect(Del_TB, &QToolButton::clicked, this, [this] { Del_TBClick(); });
    connect(Exit_TB, &QToolButton::clicked, this, [this] { Exit_TBClick(); });
}

TConn_Form::~TConn_Form()
{
    Check_Timer->stop();
    // Gives back the reference AddClientNode took for each row, before the rows that hold the
    // pointers are cleared.
    for (const TConnNode &n : m_model->Rows())
        ReleaseClientListEntry(n.Client);
    m_model->Clear();
    m_listed.clear();
}

QVariant TConn_Form::cellData(const TConnNode &n, int col, int role) const
{
    if (m_peerRows)
        return peerCellData(n, col, role);
    // The receive threads change the records under the list's lock.
    TThreadList<PClientListEntry>::Guard g(::ClientList);
    const PClientListEntry c = n.Client;
    switch (role) {
    case Qt::DisplayRole:
        switch (col) {
        case colIp: return LongIntToIp(c->IpAddr);
        case colPort: return QString::number(c->IpPort);
        case colRx: return grouped(c->RxBytes);
        case colTx: return grouped(c->TxBytes);
        case colTime:
            return c->LastTime.isNull() ? QString()
                                        : c->LastTime.toString(TimeFormat.ShortDateFormat + QLatin1Char(' ') +
                                                               TimeFormat.LongTimeFormat);
        // With a ClientId of -1 the row's own index is shown instead: index 2 gives "2".
        case colId: return QString::number(c->ClientId == -1 ? n.Index : c->ClientId);
        default: return {};
        }
    case Qt::DecorationRole:
        if (col == colIp)
            return AmpelImages[c->bActive ? 3 : 0];
        return {};
    case Qt::CheckStateRole:
        if (col == colIp)
            return c->bChecked ? Qt::Checked : Qt::Unchecked;
        return {};
    default: return {};
    }
}

QVariant TConn_Form::peerCellData(const TConnNode &n, int col, int role) const
{
    // The peer as it stands now; a peer that is gone shows what its row kept.
    TSvrClientListEntry p = n.Peer;
    if (m_peerSource)
        m_peerSource->Peer(n.Peer, &p);
    switch (role) {
    case Qt::DisplayRole:
        switch (col) {
        case colIp: return LongIntToIp(p.ip);
        case colPort: return QString::number(p.port);
        case colRx: return grouped(p.rcvd);
        case colTx: return grouped(p.sent);
        case colTime:
            return p.last.isNull()
                       ? QString()
                       : p.last.toString(TimeFormat.ShortDateFormat + QLatin1Char(' ') + TimeFormat.LongTimeFormat);
        case colId: return QString::number(p.id == -1 ? n.Index : p.id);
        default: return {};
        }
    case Qt::DecorationRole:
        if (col == colIp)
            return AmpelImages[p.active ? 3 : 0];
        return {};
    case Qt::CheckStateRole:
        if (col == colIp)
            return p.selected ? Qt::Checked : Qt::Unchecked;
        return {};
    default: return {};
    }
}

void TConn_Form::SetPeerSource(std::shared_ptr<TConnPeerSource> Source)
{
    // Set even for a null Source, which then gives an empty window rather than the client list.
    // The pruning timer stops, as it works on that list. A hidden window is filled when it is next
    // shown.
    m_peerRows = true;
    Check_Timer->stop();
    m_peerSource = std::move(Source);
    if (isVisible())
        RefillRows();
}

void TConn_Form::RefillRows()
{
    if (!m_peerRows)
        return;
    QList<TSvrClientListEntry> peers;
    if (m_peerSource)
        peers = m_peerSource->Peers();
    QList<TConnNode> rows;
    rows.reserve(peers.size());
    for (qsizetype i = 0; i < peers.size(); ++i)
        rows.append({qint32(i), nullptr, peers.at(i)});
    m_model->SetRows(std::move(rows));
}

void TConn_Form::DeleteInactivePeers()
{
    if (m_peerSource)
        m_peerSource->DeleteInactive();
    RefillRows();
}

void TConn_Form::SetAllSelected(bool Selected)
{
    if (m_peerRows) {
        if (m_peerSource)
            m_peerSource->SetAllSelected(Selected);
        m_model->RefreshAll();
        return;
    }
    {
        // The lock ends with this block, before the view is told to repaint; cellData takes the
        // same lock.
        TThreadList<PClientListEntry>::Guard g(::ClientList);
        for (const TConnNode &n : m_model->Rows())
            n.Client->bChecked = Selected;
    }
    m_model->RefreshAll();
}

void TConn_Form::AddClientNode(PClientListEntry Client, qint32 Index)
{
    if (m_peerRows)
        return;
    // A late notice of a client the window already lists adds nothing.
    if (!Client || m_listed.contains(Client))
        return;
    // Set, reference and row are added together here and removed together in removeNodeOf; without
    // the reference a row could outlive its record.
    m_listed.insert(Client);
    AddRefClientListEntry(Client);
    // An Index of -1 stands for the end: with three rows present the new one gets 3.
    m_model->Append({Index == -1 ? qint32(m_model->Count()) : Index, Client});
}

void TConn_Form::removeNodeOf(PClientListEntry Client)
{
    // A client not listed has no row and no reference here, so a second removal does nothing. The
    // row goes before the reference, so that no row is left pointing at a record given back.
    if (!m_listed.remove(Client))
        return;
    m_model->RemoveAt(m_model->IndexOf({0, Client}));
    ReleaseClientListEntry(Client);
}

void TConn_Form::DeleteClientNode(PClientListEntry Client)
{
    removeNodeOf(Client);
}

void TConn_Form::syncNodes()
{
    TThreadList<PClientListEntry>::Guard g(::ClientList);
    const QList<PClientListEntry> &list = *g;
    const QSet<PClientListEntry> listed(list.cbegin(), list.cend());
    // Runs from the end, so a removal shifts only rows already seen. With rows A, B, C and a list
    // of A, C, row B goes.
    for (qsizetype i = m_model->Count() - 1; i >= 0; --i) {
        const PClientListEntry c = m_model->At(i).Client;
        if (!listed.contains(c)) {
            m_model->RemoveAt(i);
            m_listed.remove(c);
            ReleaseClientListEntry(c);
        }
    }
    // AddClientNode skips those already listed, which keep their place and index; new ones are
    // appended with their position in the list.
    for (qsizetype i = 0; i < list.size(); ++i)
        AddClientNode(list.at(i), qint32(i));
}

void TConn_Form::ShowClients()
{
    if (m_peerRows) {
        show();
        raise();
        RefillRows();
        return;
    }
    // The plain name is the window's own pointer and ::ClientList the shared list. While the
    // pointer is null, DeleteInactiveClients does nothing in this mode, whereas pruning falls back
    // to the shared list.
    if (!ClientList)
        ClientList = &::ClientList;
    syncNodes();
    show();
    raise();
    m_model->RefreshAll();
}

void TConn_Form::RefreshClients()
{
    if (m_peerRows) {
        RefillRows();
        return;
    }
    syncNodes();
    m_model->RefreshAll();
}

void TConn_Form::PruneInactiveClients()
{
    if (m_peerRows)
        return; // peer rows are never pruned by age
    TThreadList<PClientListEntry> *list = ClientList ? ClientList : &::ClientList;
    // The hooks supply the limits when set; otherwise a client goes inactive after 60 seconds and
    // up to 100 removable ones are kept.
    const qint32 timeout = ActClientTimeOutSetting ? ActClientTimeOutSetting() : 60;
    const qint32 maxInactive = MaxInactClientsSetting ? MaxInactClientsSetting() : 100;
    {
        TThreadList<PClientListEntry>::Guard g(*list);
        const QDateTime now = QDateTime::currentDateTime();
        qint32 removableCount = 0;
        for (PClientListEntry c : *g) {
            // Strictly later than the limit: at 60 seconds a client is still active, at 61 it is
            // not. One without a last data time does not time out here.
            if (c->bActive && !c->LastTime.isNull() && c->LastTime.secsTo(now) > timeout)
                c->bActive = false;
            if (removable(c))
                ++removableCount;
        }
        // Only the surplus goes: 130 removable clients with 100 allowed drops 30, while 80 gives
        // -20 and drops none.
        dropInactive(*g, removableCount - maxInactive);
    }
    m_model->RefreshAll();
}

void TConn_Form::DeleteInactiveClients()
{
    if (m_peerRows) {
        DeleteInactivePeers();
        return;
    }
    if (!ClientList)
        return;
    {
        TThreadList<PClientListEntry>::Guard g(*ClientList);
        dropInactive(*g, g->size());
    }
    m_model->RefreshAll();
}

bool TConn_Form::removable(PClientListEntry Client) const
{
    // A client marked inactive by age alone stays while PeerConnected still reports its
    // connection; without that hook the mark decides.
    return !Client->bActive && !(PeerConnected && PeerConnected(Client));
}

void TConn_Form::dropInactive(QList<PClientListEntry> &List, qsizetype Most)
{
    // The caller holds the lock of List. i moves only past clients that stay, because a removal
    // brings the next one to i. With A inactive, B active, C inactive and Most 1, A goes and C
    // stays: the front of the list is dropped first.
    for (qsizetype i = 0; Most > 0 && i < List.size();) {
        PClientListEntry c = List.at(i);
        if (!removable(c)) {
            ++i;
            continue;
        }
        // Order matters: the row and its reference go first, then the list's entry, and the record
        // is given up last, as c must not be used after that.
        removeNodeOf(c);
        List.removeAt(i);
        FreeClientListEntry(c);
        --Most;
    }
}

void TConn_Form::CheckAll_TBClick()
{
    SetAllSelected(true);
}

void TConn_Form::DecheckAll_TBClick()
{
    SetAllSelected(false);
}

void TConn_Form::Del_TBClick()
{
    if (ShowOwnMsgDlg(mtConfirmation, DelCaption.isEmpty() ? ProgramProfile().DisplayName : DelCaption,
                      QStringLiteral("All in-active clients will be deleted! Are you sure?"), QStringLiteral("Yes"),
                      QStringLiteral("No"), QString(), 0, 0, -1, 1) != 1)
        return;
    DeleteInactiveClients();
    if (m_peerRows && OnPeersDeleted)
        OnPeersDeleted();
}

void TConn_Form::Exit_TBClick()
{
    close();
}

QString TConn_Form::geometryPrefix() const
{
    if (!GeometryPrefix.isEmpty())
        return GeometryPrefix;
    // Keeps each instance's window place apart: instance 0 stores under "client_0".
    return QStringLiteral("client_") + QString::number(GetInstanceNo());
}

void TConn_Form::showEvent(QShowEvent *e)
{
    qint32 top = 0, left = 0, width = 0, height = 0;
    // A failed load or a stored size of zero or less is ignored, and the window then opens 500 by
    // 400 at 300,200.
    if (LoadFormGeometry(geometryPrefix(), top, left, width, height) && width > 0 && height > 0)
        setGeometry(left, top, width, height);
    else
        setGeometry(300, 200, 500, 400);
    loadColumnWidths();
    if (m_peerRows)
        RefillRows();
    QWidget::showEvent(e);
}

void TConn_Form::closeEvent(QCloseEvent *e)
{
    // Closing a window that is already hidden stores nothing, though OnClosed is still called.
    if (isVisible()) {
        // The shown rectangle, as it is given back (setGeometry): no creep by the frame.
        const QRect g = geometry();
        SaveFormGeometry(geometryPrefix(), g.top(), g.left(), g.width(), g.height());
        saveColumnWidths();
    }
    QWidget::closeEvent(e);
    if (OnClosed)
        OnClosed();
}

void TConn_Form::loadColumnWidths()
{
    qint32 w[6];
    std::copy(kDefaultColumnWidths, kDefaultColumnWidths + 6, w);
    // All six or none: a failed read may have filled some entries, so the defaults are put back.
    if (!ReadInstRegIntegers({{QStringLiteral("w_0_101"), &w[0]},
                              {QStringLiteral("w_1_101"), &w[1]},
                              {QStringLiteral("w_2_101"), &w[2]},
                              {QStringLiteral("w_3_101"), &w[3]},
                              {QStringLiteral("w_4_101"), &w[4]},
                              {QStringLiteral("w_5_101"), &w[5]}}))
        std::copy(kDefaultColumnWidths, kDefaultColumnWidths + 6, w);
    // Widths go by column number, not by place on screen: w_5_101 is the ID, which is shown first.
    for (int i = 0; i < 6; ++i)
        Client_VST->setColumnWidth(i, w[i]);
}

void TConn_Form::saveColumnWidths()
{
    WriteInstRegIntegers({{QStringLiteral("w_0_101"), Client_VST->columnWidth(0)},
                          {QStringLiteral("w_1_101"), Client_VST->columnWidth(1)},
                          {QStringLiteral("w_2_101"), Client_VST->columnWidth(2)},
                          {QStringLiteral("w_3_101"), Client_VST->columnWidth(3)},
                          {QStringLiteral("w_4_101"), Client_VST->columnWidth(4)},
                          {QStringLiteral("w_5_101"), Client_VST->columnWidth(5)}});
}
