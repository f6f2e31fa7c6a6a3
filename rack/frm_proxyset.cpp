// The proxy dialog (see rack/frm_proxyset.h).
#include "rack/frm_proxyset.h"

#include "core/gen_datadefs.h"
#include "core/regsettings.h"
#include "core/ui/frm_shared.h"
#include "engine/ui/fr_preproc.h"
#include "rack/cl_ZelRackClient.h"
#include "rack/fr_treerack.h"
#include "rack/rackstore.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QShowEvent>
#include <QStandardItemModel>
#include <QTreeView>
#include <QVBoxLayout>

namespace {

// Both roles are set on column 0 items alone. A cell without RoleKind reads as 0 through toInt,
// the same as a rack row, so code that tests the kind has to look at column 0.
constexpr int RoleKind = Qt::UserRole + 1; // 0 rack, 1 rack client
constexpr int RoleSlot = Qt::UserRole + 2; // a client row's slot index number

QString protocolText(TIpProtocol p)
{
    switch (p) {
    case protUdp: return QStringLiteral("UDP");
    case protTcp: return QStringLiteral("TCP");
    default: return QStringLiteral("n/a");
    }
}

void refuse(const QString &Text)
{
    ShowAppMessageBox(Text, QStringLiteral("Error"), mtError);
}

} // namespace

// Builds the widgets only; the tree stays empty and the fields blank until showEvent fills them,
// so Proxy has to be set before the dialog is shown. Store is kept as a plain pointer that the
// dialog does not delete, and it is read again at each show.
TProxySet_Form::TProxySet_Form(TRackStore *Store, QWidget *parent) : QDialog(parent), m_store(Store)
{
    setObjectName(QStringLiteral("ProxySet_Form"));
    setWindowTitle(QStringLiteral("Proxy Settings"));
    setModal(true);
    auto *v = new QVBoxLayout(this);
    v->setContentsMargins(8, 8, 8, 0);

    auto *top = new QHBoxLayout;
    auto *left = new QVBoxLayout;
    Active_CB = new QCheckBox(QStringLiteral("Active"), this);
    Active_CB->setObjectName(QStringLiteral("Active_CB"));
    left->addWidget(Active_CB);
    auto labelled = [&](QVBoxLayout *l, const QString &caption, const char *name) {
        l->addWidget(new QLabel(caption, this));
        auto *e = new QLineEdit(this);
        e->setObjectName(QLatin1String(name));
        l->addWidget(e);
        return e;
    };
    Name_Edit = labelled(left, QStringLiteral("Name"), "Name_Edit");
    ID_Edit = labelled(left, QStringLiteral("IPC-ID [Server]"), "ID_Edit");
    auto *zrk = new QHBoxLayout;
    ZrkMsg_CB = new QCheckBox(QStringLiteral("process Zel-Rack Messages"), this);
    ZrkMsg_CB->setObjectName(QStringLiteral("ZrkMsg_CB"));
    zrk->addWidget(ZrkMsg_CB);
    zrk->addSpacing(12);
    zrk->addWidget(new QLabel(QStringLiteral("Prefix"), this));
    Prfx_Edit = new QLineEdit(this);
    Prfx_Edit->setObjectName(QStringLiteral("Prfx_Edit"));
    Prfx_Edit->setMaxLength(ProxyPrefixMax);
    Prfx_Edit->setFixedWidth(50);
    zrk->addWidget(Prfx_Edit);
    zrk->addStretch(1);
    left->addLayout(zrk);
    top->addLayout(left, 1);

    DataProc_GB = new QGroupBox(QStringLiteral("Proxy-DataProcessor"), this);
    DataProc_GB->setObjectName(QStringLiteral("DataProc_GB"));
    auto *pl = new QVBoxLayout(DataProc_GB);
    pl->setContentsMargins(8, 4, 8, 4);
    DataProc_Frame = new TPreProcessor_Frame(DataProc_GB);
    DataProc_Frame->setObjectName(QStringLiteral("DataProc_Frame"));
    DataProc_Frame->InitFrame();
    pl->addWidget(DataProc_Frame);
    pl->addStretch(1);
    top->addSpacing(8);
    top->addWidget(DataProc_GB, 1);
    v->addLayout(top);

    Clients_GB = new QGroupBox(QStringLiteral("Rack-Clients"), this);
    Clients_GB->setObjectName(QStringLiteral("Clients_GB"));
    auto *cl = new QVBoxLayout(Clients_GB);
    m_model = new QStandardItemModel(0, 3, this);
    m_model->setHorizontalHeaderLabels({QStringLiteral("Name"), QStringLiteral("Protocol"), QStringLiteral("Info")});
    Client_VST = new QTreeView(Clients_GB);
    Client_VST->setObjectName(QStringLiteral("Client_VST"));
    Client_VST->setModel(m_model);
    Client_VST->setUniformRowHeights(true);
    // Stops text editing of the rows by double click or key. The check boxes still react, because
    // the item flags control them and not the edit triggers.
    Client_VST->setEditTriggers(QAbstractItemView::NoEditTriggers);
    QFont f = Client_VST->font();
    f.setPointSize(8);
    Client_VST->setFont(f);
    QPalette pal = Client_VST->palette();
    pal.setColor(QPalette::HighlightedText, Qt::white);
    Client_VST->setPalette(pal);
    cl->addWidget(Client_VST);
    v->addWidget(Clients_GB, 1);
    // The model reports changes made by code as well as clicks, so SetRowTicked moves the rack and
    // client boxes along the same path as the mouse.
    connect(m_model, &QStandardItemModel::itemChanged, this, [this](QStandardItem *i) { itemChanged(i); });

    Bottom_Panel = new QWidget(this);
    Bottom_Panel->setObjectName(QStringLiteral("Bottom_Panel"));
    auto *b = new QHBoxLayout(Bottom_Panel);
    b->setContentsMargins(0, 6, 0, 6);
    b->addStretch(1);
    Ok_BitBtn = new QPushButton(QStringLiteral("&Ok"), Bottom_Panel);
    Ok_BitBtn->setObjectName(QStringLiteral("Ok_BitBtn"));
    QFont bold = Ok_BitBtn->font();
    bold.setBold(true);
    Ok_BitBtn->setFont(bold);
    Ok_BitBtn->setDefault(true);
    Cancel_BitBtn = new QPushButton(QStringLiteral("Cancel"), Bottom_Panel);
    Cancel_BitBtn->setObjectName(QStringLiteral("Cancel_BitBtn"));
    b->addWidget(Ok_BitBtn);
    b->addSpacing(4);
    b->addWidget(Cancel_BitBtn);
    v->addWidget(Bottom_Panel);
    connect(Ok_BitBtn, &QPushButton::clicked, this, [this] { Ok_BitBtnClick(); });
    connect(Cancel_BitBtn, &QPushButton::clicked, this, &QDialog::reject);
    resize(600, 480);
}

TProxySet_Form::~TProxySet_Form() = default;

// Loads the dialog from Proxy at each show: tree first, then the fields, then the ticks, which
// need the rows to exist. With no Proxy set the tree is still filled, but the fields keep what
// they held.
void TProxySet_Form::showEvent(QShowEvent *e)
{
    QDialog::showEvent(e);
    // A spontaneous show comes from the window system, for example when a minimised window is
    // restored. Loading again at that point would throw away what the user has typed and ticked.
    if (e->spontaneous())
        return;
    // Half the size is taken off the centre of the usable screen area. For 600 x 480 on a 1920 x
    // 1040 area at the origin the centre is (959, 519), so the dialog goes to (659, 279).
    if (QScreen *s = screen())
        move(s->availableGeometry().center() - QPoint(width() / 2, height() / 2));
    fillTree();
    const QString key = GetInstanceRegKey();
    Client_VST->setColumnWidth(0, ReadRegInteger(key, QStringLiteral("w_0_proxysetvst_0"), 250));
    Client_VST->setColumnWidth(1, ReadRegInteger(key, QStringLiteral("w_1_proxysetvst_0"), 60));
    // Expands only rows that are already there, so it has to follow fillTree.
    Client_VST->expandAll();
    if (!Proxy)
        return;
    Active_CB->setChecked(Proxy->bActive);
    Name_Edit->setText(Proxy->sName);
    ID_Edit->setText(Proxy->sIpcId);
    ZrkMsg_CB->setChecked(Proxy->bZelRackMsg);
    Prfx_Edit->setText(Proxy->sMsgPrfx);
    // The proxy stores a processor's index and not the processor itself. When the lookup gives
    // null, the frame gets no processor and empty parameters.
    PPreProcessor proc = FindPreProcByIdx(Proxy->preprocIdx, &PreProcList);
    DataProc_Frame->Processor = proc;
    DataProc_Frame->InitParams = proc ? proc->InitParams : QString();
    DataProc_Frame->ProcessParams = proc ? proc->ProcessParams : QString();
    DataProc_Frame->WorkDir.clear();
    DataProc_Frame->SetStartAllowed(false);
    DataProc_Frame->UpdateView();
    // fillTree left every box unticked, so only matches need setting. Each tick passes through
    // itemChanged, which brings the rack row up to date: with slots 4, 7 and 9 and a stored list
    // of 4 and 9, the rack ends partly ticked. A stored slot number that matches no row gets no
    // tick, and therefore drops out of the list at the next accepted OK.
    for (qint32 r = 0; r < RackRowCount(); ++r)
        for (qint32 c = 0; c < ClientRowCount(r); ++c)
            if (Proxy->ZelRackClients.contains(item(r, c)->data(RoleSlot).toInt()))
                SetRowTicked(r, c, true);
}

// OK, Cancel and closing the window all end here, so the column widths are kept even when the edit
// is cancelled.
void TProxySet_Form::done(int r)
{
    const QString key = GetInstanceRegKey();
    WriteRegInteger(key, QStringLiteral("w_0_proxysetvst_0"), Client_VST->columnWidth(0));
    WriteRegInteger(key, QStringLiteral("w_1_proxysetvst_0"), Client_VST->columnWidth(1));
    DataProc_Frame->StopProcessor();
    QDialog::done(r);
    // The rows go once the dialog has finished, so TickedClients gives an empty list after that. A
    // caller reads the outcome from Proxy and not from the tree.
    m_model->removeRows(0, m_model->rowCount());
}

// Rebuilds the tree as a snapshot: names, protocol, colours and slot numbers are copied into the
// items, and no pointer to a rack or client is kept. A change in the store shows up at the next
// fill.
void TProxySet_Form::fillTree()
{
    m_syncing = true; // the rows come unticked; nothing to follow while they are made
    m_model->removeRows(0, m_model->rowCount());
    if (!m_store) {
        // The flag has to be cleared on this early way out too, or itemChanged would ignore every
        // later tick.
        m_syncing = false;
        return;
    }
    QFont rackFont = Client_VST->font();
    rackFont.setBold(true);
    for (qint32 i = 0; i < m_store->RackCount(); ++i) {
        PZelRackListEntry rack = m_store->RackAt(i);
        auto *r = new QStandardItem(RackStateImage(13), QStringLiteral("Rack : ") + rack->Rack->Name());
        r->setData(0, RoleKind);
        r->setCheckable(true);
        r->setUserTristate(false);
        // setFlags replaces the whole set, so the row is neither editable nor user-tristate. A
        // click therefore switches between ticked and unticked, and a click on a partly ticked box
        // ticks it; the partial state is set by itemChanged alone.
        r->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
        r->setCheckState(Qt::Unchecked);
        r->setForeground(QColor(0x80, 0x00, 0x00));
        r->setFont(rackFont);
        QList<QStandardItem *> rackRow{r, new QStandardItem, new QStandardItem};
        for (const auto &slot : rack->Rack->Clients) {
            TZelRackClient *c = slot->Client.get();
            auto *n = new QStandardItem(RackStateImage(c->RackClientType() == rctClient ? 9 : 8),
                                        QStringLiteral("RackClient : ") + c->Name());
            n->setData(1, RoleKind);
            // The slot's own index, not the row position, is what ZelRackClients stores and
            // TickedClients returns.
            n->setData(slot->Index, RoleSlot);
            n->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
            n->setCheckState(Qt::Unchecked);
            auto *p = new QStandardItem(protocolText(c->Protocol()));
            p->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
            auto *info = new QStandardItem;
            info->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
            const QColor fg = c->Active() ? QColor(Qt::black) : QColor(0x80, 0x80, 0x80);
            n->setForeground(fg);
            p->setForeground(fg);
            // The clients are hung under the rack item before it joins the model, so each rack
            // arrives as one finished branch. The model then owns the items, and removeRows
            // deletes them.
            r->appendRow({n, p, info});
        }
        for (int k = 1; k < 3; ++k)
            rackRow[k]->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
        m_model->appendRow(rackRow);
    }
    m_syncing = false;
}

// Keeps rack and client boxes in step, downwards from a rack row and upwards from a client row.
// setCheckState calls back into this method at once, and m_syncing stops that: otherwise the first
// of three clients being ticked would set the rack to partly ticked while the loop was still
// running.
void TProxySet_Form::itemChanged(QStandardItem *Item)
{
    if (m_syncing || !Item || Item->column() != 0)
        return;
    m_syncing = true;
    if (Item->data(RoleKind).toInt() == 0) {
        // A rack row: all its clients follow (a partial state from a click counts as ticked).
        const Qt::CheckState s = Item->checkState() == Qt::Unchecked ? Qt::Unchecked : Qt::Checked;
        Item->setCheckState(s);
        for (int i = 0; i < Item->rowCount(); ++i)
            Item->child(i, 0)->setCheckState(s);
    } else if (QStandardItem *rack = Item->parent()) {
        // Counts the rack's ticked clients after the change. With three clients, 0 gives unticked,
        // 1 or 2 partly ticked, 3 ticked. The changed row is itself a child, so the row count is
        // at least 1 and the first two cases cannot both hold.
        int ticked = 0;
        for (int i = 0; i < rack->rowCount(); ++i)
            if (rack->child(i, 0)->checkState() == Qt::Checked)
                ++ticked;
        rack->setCheckState(ticked == 0                  ? Qt::Unchecked
                            : ticked == rack->rowCount() ? Qt::Checked
                                                         : Qt::PartiallyChecked);
    }
    m_syncing = false;
}

// Gives the column 0 item, which carries the box and the roles. A negative ClientRow means the
// rack row itself; a row that does not exist gives null.
QStandardItem *TProxySet_Form::item(qint32 RackRow, qint32 ClientRow) const
{
    QStandardItem *r = m_model->item(RackRow, 0);
    if (!r || ClientRow < 0)
        return r;
    return r->child(ClientRow, 0);
}

qint32 TProxySet_Form::RackRowCount() const
{
    return m_model->rowCount();
}

qint32 TProxySet_Form::ClientRowCount(qint32 RackRow) const
{
    QStandardItem *r = item(RackRow, -1);
    return r ? r->rowCount() : 0;
}

QString TProxySet_Form::RowText(qint32 RackRow, qint32 ClientRow, int Column) const
{
    // A rack's columns are separate top-level items, while a client's columns are children of the
    // rack's column 0 item. Hence Column is used here only for a rack row.
    QStandardItem *r = m_model->item(RackRow, ClientRow < 0 ? Column : 0);
    if (!r)
        return {};
    if (ClientRow < 0)
        return r->text();
    QStandardItem *c = r->child(ClientRow, Column);
    return c ? c->text() : QString();
}

void TProxySet_Form::SetRowTicked(qint32 RackRow, qint32 ClientRow, bool On)
{
    if (QStandardItem *i = item(RackRow, ClientRow))
        i->setCheckState(On ? Qt::Checked : Qt::Unchecked);
}

Qt::CheckState TProxySet_Form::RowState(qint32 RackRow, qint32 ClientRow) const
{
    QStandardItem *i = item(RackRow, ClientRow);
    return i ? i->checkState() : Qt::Unchecked;
}

// Looks at client rows only. A ticked rack without clients adds nothing, so OK still refuses if
// that is the only tick.
QList<qint32> TProxySet_Form::TickedClients() const
{
    QList<qint32> l;
    for (qint32 r = 0; r < RackRowCount(); ++r)
        for (qint32 c = 0; c < ClientRowCount(r); ++c)
            if (item(r, c)->checkState() == Qt::Checked)
                l.append(item(r, c)->data(RoleSlot).toInt());
    return l;
}

void TProxySet_Form::Ok_BitBtnClick()
{
    if (!Proxy)
        return;
    // The id is taken as typed, without trimming, and is compared and stored in that form.
    const QString id = ID_Edit->text();
    if (id.isEmpty()) {
        refuse(QStringLiteral("No IPC-ID defined!"));
        return;
    }
    // The proxy being edited is skipped by identity, so it may keep its own id. A new proxy that
    // is not in the list yet is compared with every entry.
    for (const PProxyListEntry &p : ProxyList())
        if (p && p != Proxy && p->sIpcId == id) {
            refuse(QStringLiteral("IPC-ID already assigned!"));
            return;
        }
    // Checked before anything is stored: a refused OK keeps the proxy as it was.
    const QList<qint32> clients = TickedClients();
    if (clients.isEmpty()) {
        refuse(QStringLiteral("No Rack-Clients selected!"));
        return;
    }
    // Proxy is the shared record itself, so these writes reach its other holders at once, before
    // the dialog has closed.
    Proxy->ZelRackClients = clients;
    Proxy->bActive = Active_CB->isChecked();
    Proxy->sName = Name_Edit->text();
    Proxy->sIpcId = id;
    Proxy->bData = false;
    Proxy->bError = false;
    Proxy->preprocIdx = DataProc_Frame->Processor ? DataProc_Frame->Processor->idx : -1;
    Proxy->bZelRackMsg = ZrkMsg_CB->isChecked();
    Proxy->sMsgPrfx = Prfx_Edit->text().left(ProxyPrefixMax);
    // Comes last because it leads to done, which empties the tree; the ticks have been read by
    // then.
    accept();
}
