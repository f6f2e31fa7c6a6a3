// The group dialog's member page ("IP Addresses"): the member list and its commands.
#include "controls/OwnMsgDlg.h"
#include "core/progprofile.h"
#include "core/regsettings.h"
#include "core/ui/frm_shared.h"
#include "platform/RegistryStore.h"
#include "toolbox/fr_ping.h"
#include "toolbox/frm_setipgroup.h"
#include "toolbox/main.h"

#include <QCheckBox>
#include <QHeaderView>
#include <QHBoxLayout>
#include <QPainter>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>

namespace zeltoolbox {

namespace {

// The index is the logical column number, shared with kMemberWidths, TMemberItem::data and the
// stored width names. "No" stays column 4 although buildMemberPage shows it first.
const char *const kMemberColumns[5] = {"IP-Address", "Ping", "Timeout", "Description", "No"};
const int kMemberWidths[5] = {150, 50, 55, 160, 50};

// Draws image 0 to 5: dots in grey, red, amber and green, then the tick and the no-entry sign. The
// first branch indexes colours, so i must not be negative.
QIcon memberImage(int i)
{
    static const QColor colours[4] = {QColor(0x90, 0x90, 0x90), QColor(0xE0, 0x10, 0x10), QColor(0xFF, 0xC0, 0x00),
                                      QColor(0x10, 0xC0, 0x10)};
    QPixmap pm(16, 16);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    if (i < 4) {
        p.setPen(QPen(colours[i].darker(150), 1));
        p.setBrush(colours[i]);
        p.drawEllipse(QRectF(2, 2, 12, 12));
    } else if (i == 4) { // green tick
        p.setPen(QPen(QColor(0x00, 0x90, 0x00), 2.5));
        p.drawLine(QPointF(3, 8), QPointF(7, 12));
        p.drawLine(QPointF(7, 12), QPointF(13, 3));
    } else { // red no-entry sign
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0xE0, 0x10, 0x10));
        p.drawEllipse(QRectF(1, 1, 14, 14));
        p.setBrush(Qt::white);
        p.drawRect(QRectF(4, 7, 8, 2));
    }
    return QIcon(pm);
}

void info(const QString &Text)
{
    ShowAppMessageBox(Text, QStringLiteral("Information"), mtInformation);
}

} // namespace

QString MemberAddressText(const TPingListEntry &Entry)
{
    return EntryKey(Entry);
}

// Cells are read from the entry at the moment they are painted, so an edited entry needs a repaint
// but no refill. For the same reason a row must not be painted once its entry is freed.
QVariant TMemberItem::data(int column, int role) const
{
    if (!pEntry)
        return QTreeWidgetItem::data(column, role);
    switch (role) {
    case Qt::DisplayRole:
        // The running number is padded to three digits, so row 7 shows as 007.
        switch (column) {
        case 0: return MemberAddressText(*pEntry);
        case 1: return QString::number(pEntry->iCount);
        case 2: return QString::number(pEntry->iTimeout);
        case 3: return pEntry->sDescr;
        case 4: return QString::number(iNo).rightJustified(3, QLatin1Char('0'));
        default: return QString();
        }
    case Qt::DecorationRole:
        if (column == 0 && Images && iImage >= 0 && iImage < Images->size())
            return QVariant(Images->at(iImage));
        return QVariant();
    case Qt::FontRole: {
        QFont f(QStringLiteral("default"));
        f.setPointSize(8);
        f.setBold(column == 0);
        return f;
    }
    case Qt::ForegroundRole:
        if (column == 0)
            return QBrush(pEntry->bActive ? QColor(0x00, 0x80, 0x00) : QColor(0x80, 0x00, 0x00));
        return QBrush(QColor(0x00, 0x00, 0x80));
    default: return QTreeWidgetItem::data(column, role);
    }
}

void TSetIpGroup_Form::buildMemberPage()
{
    auto *pv = new QVBoxLayout(TabSheet2);
    pv->setContentsMargins(0, 0, 0, 0);
    pv->setSpacing(0);
    // The position in m_images is the number that iImage holds; FillMemberList uses 0 and 3.
    for (int i = 0; i < 6; ++i)
        m_images << memberImage(i);
    Panel4 = new QFrame(TabSheet2);
    Panel4->setObjectName(QStringLiteral("Panel4"));
    static_cast<QFrame *>(Panel4)->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    Panel4->setFixedHeight(29);
    auto button = [this](const char *name, const QString &text, const QString &hint) {
        auto *b = new QToolButton(Panel4);
        b->setObjectName(QLatin1String(name));
        b->setText(text);
        b->setToolTip(hint);
        b->setAutoRaise(true);
        b->setFixedSize(23, 22);
        return b;
    };
    Add_TB = button("Add_TB", QStringLiteral("+"), QStringLiteral("Add IP"));
    Edit_TB = button("Edit_TB", QStringLiteral("E"), QStringLiteral("Edit IP"));
    Del_TB = button("Del_TB", QStringLiteral("-"), QStringLiteral("Delete IP"));
    Sort_TB = button("Sort_TB", QStringLiteral("S"), QStringLiteral("Sort"));
    Dupl_TB = button("Dupl_TB", QStringLiteral("D"), QStringLiteral("Duplicate IP"));
    // The buttons sit in no layout; at 23 pixels each and a gap of 4 they start at 4, 31, 58, 85
    // and 112.
    int x = 4;
    for (QToolButton *b : {Add_TB, Edit_TB, Del_TB, Sort_TB, Dupl_TB}) {
        b->move(x, 3);
        x += b->width() + 4;
    }
    pv->addWidget(Panel4);
    Ip_VST = new QTreeWidget(TabSheet2);
    Ip_VST->setObjectName(QStringLiteral("Ip_VST"));
    Ip_VST->setColumnCount(5);
    QStringList titles;
    for (const char *t : kMemberColumns)
        titles << QString::fromLatin1(t);
    Ip_VST->setHeaderLabels(titles);
    for (int i = 0; i < 5; ++i)
        Ip_VST->setColumnWidth(i, kMemberWidths[i]);
    Ip_VST->setRootIsDecorated(false);
    Ip_VST->setUniformRowHeights(true);
    Ip_VST->setSelectionMode(QAbstractItemView::ExtendedSelection);
    Ip_VST->setSelectionBehavior(QAbstractItemView::SelectRows);
    QPalette pal = Ip_VST->palette();
    pal.setColor(QPalette::Base, QColor(0xFA, 0xFA, 0xFF));
    for (QPalette::ColorGroup g : {QPalette::Active, QPalette::Inactive}) {
        pal.setColor(g, QPalette::Highlight, QColor(0x00, 0x00, 0x80));
        pal.setColor(g, QPalette::HighlightedText, Qt::white);
    }
    Ip_VST->setPalette(pal);
    QHeaderView *h = Ip_VST->header();
    h->setSectionsMovable(true);
    h->setStretchLastSection(false);
    h->setSectionResizeMode(3, QHeaderView::Stretch);
    QFont hf = h->font();
    hf.setBold(true);
    h->setFont(hf);
    QPalette hp = h->palette();
    hp.setColor(QPalette::ButtonText, QColor(0x00, 0x00, 0x80));
    h->setPalette(hp);
    h->setFixedHeight(21);
    // Column "No" first.
    h->moveSection(h->visualIndex(4), 0);
    pv->addWidget(Ip_VST, 1);

    connect(Add_TB, &QToolButton::clicked, this, [this] { Add_TBClick(); });
    connect(Edit_TB, &QToolButton::clicked, this, [this] { Edit_TBClick(); });
    connect(Del_TB, &QToolButton::clicked, this, [this] { Del_TBClick(); });
    connect(Sort_TB, &QToolButton::clicked, this, [this] { Sort_TBClick(); });
    connect(Dupl_TB, &QToolButton::clicked, this, [this] { Dupl_TBClick(); });
    connect(Ip_VST, &QTreeWidget::itemDoubleClicked, this, [this] { EditMembers(); });
}

// The cast relies on the rows being TMemberItem objects, as FillMemberList creates them. An index
// out of range gives null.
TMemberItem *TSetIpGroup_Form::MemberItem(int i) const
{
    return i >= 0 && i < Ip_VST->topLevelItemCount() ? static_cast<TMemberItem *>(Ip_VST->topLevelItem(i)) : nullptr;
}

void TSetIpGroup_Form::DeleteMemberNodes()
{
    if (Ip_VST)
        Ip_VST->clear();
}

// Rebuilds the rows in list order. The old rows are destroyed, so row pointers, the current row
// and the selection do not survive a call.
void TSetIpGroup_Form::FillMemberList()
{
    DeleteMemberNodes();
    if (!FGroup || !FGroup->PingEntries)
        return;
    QList<QTreeWidgetItem *> rows;
    for (qsizetype i = 0; i < FGroup->PingEntries->Count(); ++i) {
        auto *it = new TMemberItem;
        it->pEntry = FGroup->PingEntries->Entry(i);
        it->Images = &m_images;
        // Green dot when bActivePing is set, grey otherwise.
        it->iImage = it->pEntry && it->pEntry->bActivePing ? 3 : 0;
        rows << it;
    }
    Ip_VST->addTopLevelItems(rows);
    RenumberMembers();
}

// Numbers follow the row order from 1. The repaint also brings changed entry values on screen,
// which is why EditMembers ends with this call.
void TSetIpGroup_Form::RenumberMembers()
{
    for (int i = 0; i < Ip_VST->topLevelItemCount(); ++i)
        MemberItem(i)->iNo = i + 1;
    Ip_VST->viewport()->update();
}

qint32 TSetIpGroup_Form::SelectedMemberCount() const
{
    return qint32(Ip_VST->selectedItems().size());
}

// IPv4 addresses compare as numbers and Text is ignored; the other kinds compare EntryKey with
// Text regardless of case, so FE80::1 equals fe80::1. Except leaves out an entry that is being
// checked against the others; null leaves out none.
bool TSetIpGroup_Form::AddressTaken(TIpAddrType Kind, qint32 Ip, const QString &Text, PPingListEntry Except) const
{
    if (!FGroup || !FGroup->PingEntries)
        return false;
    const TPingEntries *l = FGroup->PingEntries;
    for (qsizetype i = 0; i < l->Count(); ++i) {
        const PPingListEntry e = l->Entry(i);
        if (!e || e == Except || e->IpAddrType != Kind)
            continue;
        if (Kind == ipt4 ? e->ipAddr == Ip : EntryKey(*e).compare(Text, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

// Index must be the entry's present position in the group's list, and FGroup must be set. The ping
// frame lets go of the entry first; the release comes last, as the calls before it still use the
// pointer.
void TSetIpGroup_Form::freeMember(PPingListEntry Entry, qsizetype Index)
{
    if (PingFrame) {
        // The ping tree (painted under the dialog) must not keep a row of a freed member.
        PingFrame->ForgetEntryRecords(Entry);
        if (TPingTreeItem *row = PingFrame->FindEntryNode(Entry))
            PingFrame->DeleteNodes(row, false);
    }
    // Without a main window the free function does the release. Add_TBClick and Dupl_TBClick
    // choose in the same way when they initialise a member.
    if (TZelmora_MainForm *w = Zelmora_MainForm)
        w->FreePingListEntry(Entry, FGroup->PingEntries, Index);
    else
        ReleasePingListEntry(Entry, FGroup->PingEntries, Index);
}

// Asks AddMemberHook for the new address, then adds one member or a range of IPv4 members. A
// candidate is checked for duplicates, created, put in the list and offered to Store, in that
// order; one that Store refuses is taken out again by freeMember.
void TSetIpGroup_Form::Add_TBClick()
{
    if (!FGroup)
        return;
    TNewMemberChoice c;
    if (!AddMemberHook || !AddMemberHook(c)) {
        FillMemberList();
        return;
    }
    TPingEntries *list = FGroup->PingEntries;
    auto newMember = [this] {
        auto *m = new TPingListEntry;
        if (TZelmora_MainForm *w = Zelmora_MainForm)
            w->InitPingListEntry(FGroup, m);
        else
            InitPingListEntry(FGroup, m);
        return m;
    };
    // Without a Store callback every member counts as accepted.
    auto store = [&](PPingListEntry m, bool keep, bool show) { return c.Store ? c.Store(m, keep, show) : true; };
    const QString prefix = c.Octet[0] + QLatin1Char('.') + c.Octet[1] + QLatin1Char('.') + c.Octet[2] +
                           QLatin1Char('.');
    const qint32 first = c.Octet[3].trimmed().toInt();
    if (c.Range && c.Kind == ipt4) {
        const qint32 last = c.RangeEnd;
        bool skipped = false;
        // Both ends belong to the range: first 5 and last 7 add .5, .6 and .7, while a last below
        // first adds nothing.
        for (qint32 x = first; x <= last; ++x) {
            // By value: "010" is the listed "10".
            const qint32 ip = StrToIp(prefix + QString::number(x));
            // With bDoubleIp set a group may hold an address more than once, so nothing is skipped
            // here.
            if (list->Count() > 0 && !FGroup->bDoubleIp && AddressTaken(ipt4, ip, QString(), nullptr)) {
                skipped = true;
                continue;
            }
            PPingListEntry m = newMember();
            m->IpAddrType = ipt4;
            m->ipAddr = ip;
            list->Add(IpToStr(ip), m);
            // The index Count() - 1 relies on Add having put the new member at the end of the
            // list.
            if (!store(m, true, false)) {
                freeMember(m, list->Count() - 1);
                skipped = true;
            }
        }
        if (skipped)
            info(QStringLiteral("one or more IP addresses already exist"));
    } else {
        // For IPv4 the number decides and key goes unused in AddressTaken; for the other kinds ip
        // is 0 and key decides.
        const qint32 ip = c.Kind == ipt4 ? StrToIp(prefix + QString::number(first)) : 0;
        const QString key = c.Kind == ipt6 ? c.Ip6 : c.Uri;
        if (list->Count() > 0 && !FGroup->bDoubleIp && AddressTaken(c.Kind, ip, key, nullptr)) {
            info(QStringLiteral("IP address already exists"));
        } else {
            PPingListEntry m = newMember();
            m->IpAddrType = c.Kind;
            if (c.Kind == ipt4)
                m->ipAddr = ip;
            else if (c.Kind == ipt6)
                m->sIp6 = c.Ip6;
            else
                m->sUri = c.Uri;
            list->Add(EntryKey(*m), m);
            if (!store(m, false, true))
                freeMember(m, list->Count() - 1);
        }
    }
    FillMemberList();
}

// The copy is added first, then opened for editing and only afterwards checked for a double
// address, since at the start it has the address of its source.
void TSetIpGroup_Form::Dupl_TBClick()
{
    TMemberItem *cur = static_cast<TMemberItem *>(Ip_VST->currentItem());
    if (!FGroup || !cur || !cur->pEntry)
        return;
    // Refers to the entry and not to the row, as FillMemberList below destroys cur.
    const TPingListEntry &s = *cur->pEntry;
    auto *m = new TPingListEntry;
    if (TZelmora_MainForm *w = Zelmora_MainForm)
        w->InitPingListEntry(nullptr, m);
    else
        InitPingListEntry(nullptr, m);
    // The fields are copied one by one over the initialised values. A new field of TPingListEntry
    // has to be added here, or copies keep its initial value.
    m->bActive = s.bActive;
    m->ipAddr = s.ipAddr;
    m->IpAddrType = s.IpAddrType;
    m->sUri = s.sUri;
    m->sIp6 = s.sIp6;
    m->sDescr = s.sDescr;
    m->iTimeout = s.iTimeout;
    m->iCount = s.iCount;
    m->Group = s.Group;
    m->iTtl = s.iTtl;
    m->bArp = s.bArp;
    m->bResolve = s.bResolve;
    m->sInfo = s.sInfo;
    m->bAutoCycle = s.bAutoCycle;
    m->bMonitor = s.bMonitor;
    m->bInitStatistics = s.bInitStatistics;
    m->DataProcessor = s.DataProcessor;
    m->IpPing = s.IpPing;
    FGroup->PingEntries->Add(EntryKey(*m), m);
    FillMemberList();
    // Rows follow the list order, so the copy just added is the last one.
    TMemberItem *last = MemberItem(Ip_VST->topLevelItemCount() - 1);
    Ip_VST->setCurrentItem(last);
    // Leaves the copy as the only selected row, so that EditMembers takes its single-member
    // branch.
    Ip_VST->clearSelection();
    last->setSelected(true);
    EditMembers();
    // Without double addresses the copy stays only with an address of its own.
    if (!FGroup->bDoubleIp && AddressTaken(m->IpAddrType, m->ipAddr, EntryKey(*m), m)) {
        TPingEntries *l = FGroup->PingEntries;
        // Compared by pointer, as another member has the same address; searched from the end,
        // where the copy was added.
        for (qsizetype i = l->Count() - 1; i >= 0; --i)
            if (l->Entry(i) == m) {
                TZelmora_MainForm::LogMsg(QStringLiteral("duplicate of ") + EntryKey(*m) +
                                              QStringLiteral(" removed: the address is already a member"),
                                          lvInfo);
                freeMember(m, i);
                break;
            }
        FillMemberList();
    }
}

void TSetIpGroup_Form::Del_TBClick()
{
    if (!FGroup || SelectedMemberCount() < 1)
        return;
    if (ShowOwnMsgDlg(mtConfirmation, QStringLiteral("Zelmora Tools"),
                      QStringLiteral("Delete all selected IP-Addresses! Are you sure?"), QStringLiteral("Yes"),
                      QStringLiteral("Cancel"), QString(), 0, 0, -1, 1) != 1)
        return;
    // Collected before the rows go, because the selection is lost with them. The rows in turn go
    // before the entries are freed, because TMemberItem::data reads through pEntry.
    QList<PPingListEntry> chosen;
    for (int i = 0; i < Ip_VST->topLevelItemCount(); ++i)
        if (MemberItem(i)->isSelected() && MemberItem(i)->pEntry)
            chosen << MemberItem(i)->pEntry;
    DeleteMemberNodes();
    TPingEntries *l = FGroup->PingEntries;
    // The index is searched anew for each member, as positions can shift when an earlier one is
    // removed.
    for (PPingListEntry e : chosen)
        for (qsizetype i = 0; i < l->Count(); ++i)
            if (l->Entry(i) == e) {
                freeMember(e, i);
                break;
            }
    FillMemberList();
}

// With at most one row selected the current row is edited; otherwise the values of one dialog go
// into every selected member, or into none when EditMultiHook returns false. The hooks must not
// refill the list, since focused is used again after they return.
void TSetIpGroup_Form::EditMembers()
{
    TMemberItem *focused = static_cast<TMemberItem *>(Ip_VST->currentItem());
    if (!focused)
        return;
    if (SelectedMemberCount() <= 1) {
        if (focused->pEntry && EditMemberHook)
            EditMemberHook(focused->pEntry);
    } else {
        TMultiSetValues v;
        if (EditMultiHook && EditMultiHook(v)) {
            for (int i = 0; i < Ip_VST->topLevelItemCount(); ++i) {
                TMemberItem *it = MemberItem(i);
                if (it->isSelected() && it->pEntry)
                    ApplyMultiSet(*it->pEntry, v, false);
            }
        }
    }
    Ip_VST->clearSelection();
    Ip_VST->setCurrentItem(focused);
    focused->setSelected(true);
    RenumberMembers();
}

// Reorders the group's list itself and not the rows, so Sort_TBClick has to refill the view
// afterwards.
void TSetIpGroup_Form::SortGroupMembers(PGroupListEntry Group)
{
    if (!Group || !Group->PingEntries)
        return;
    TPingEntries *l = Group->PingEntries;
    QList<std::pair<QString, PPingListEntry>> keyed;
    keyed.reserve(l->Count());
    for (qsizetype i = 0; i < l->Count(); ++i) {
        const PPingListEntry e = l->Entry(i);
        const QString key = e->IpAddrType == ipt4
                                ? QStringLiteral("%1").arg(quint32(e->ipAddr), 8, 16, QLatin1Char('0')).toUpper()
                                : EntryKey(*e);
        keyed.append({key, e});
    }
    // Stable, so members with equal keys, possible with bDoubleIp, keep their order.
    std::stable_sort(keyed.begin(), keyed.end(),
                     [](const auto &a, const auto &b) { return a.first.compare(b.first, Qt::CaseInsensitive) < 0; });
    // The list is emptied and refilled with the same pointers, so Delete must only drop the slot
    // and leave the entry alive; keyed holds the pointers meanwhile.
    while (l->Count() > 0)
        l->Delete(l->Count() - 1);
    for (const auto &k : keyed)
        l->Add(EntryKey(*k.second), k.second);
}

void TSetIpGroup_Form::Sort_TBClick()
{
    SortGroupMembers(FGroup);
    FillMemberList();
}

// Writes both marks straight into every member of the group, selected or not.
void TSetIpGroup_Form::SetAll_TBClick()
{
    if (!FGroup)
        return;
    for (qsizetype i = 0; i < FGroup->PingEntries->Count(); ++i) {
        PPingListEntry e = FGroup->PingEntries->Entry(i);
        e->bNotfyIcmp = NotifyIcmp_CB->isChecked();
        e->bNotfyIp = NotifyIp_CB->isChecked();
    }
}

// Reduces a multiple selection to the current row; clearSelection leaves the current row as it is.
void TSetIpGroup_Form::EscapePressed()
{
    QTreeWidgetItem *f = Ip_VST->currentItem();
    Ip_VST->clearSelection();
    if (f)
        f->setSelected(true);
    Ip_VST->viewport()->update();
}

void TSetIpGroup_Form::LoadColumnWidths()
{
    TRegistryStore reg(ProgramProfile().ProgramName);
    reg.SetRootKey(HKEY_CURRENT_USER);
    const QString key = GetInstanceRegKey();
    // Without a key the widths set by buildMemberPage stay.
    if (key.isEmpty() || !reg.OpenKeyReadOnly(key))
        return;
    // Covers columns 0 to 3 only; the value names must match those in SaveColumnWidths.
    for (int i = 0; i < 4; ++i) {
        qint32 w = 0;
        // One missing value discards the set: if column 1 has none, column 0 goes back to 150
        // although its value was read. Column 3 needs no default, as it stretches.
        if (!reg.ReadInteger(QStringLiteral("w_%1_102").arg(i), w)) {
            Ip_VST->setColumnWidth(0, 150);
            Ip_VST->setColumnWidth(1, 50);
            Ip_VST->setColumnWidth(2, 55);
            break;
        }
        Ip_VST->setColumnWidth(i, w);
    }
    reg.CloseKey();
}

void TSetIpGroup_Form::SaveColumnWidths()
{
    TRegistryStore reg(ProgramProfile().ProgramName);
    reg.SetRootKey(HKEY_CURRENT_USER);
    const QString key = GetInstanceRegKey();
    if (key.isEmpty() || !reg.OpenKey(key, true))
        return;
    // Stops at the first failed write, so the values after it keep what the registry held before.
    for (int i = 0; i < 4; ++i)
        if (!reg.WriteInteger(QStringLiteral("w_%1_102").arg(i), Ip_VST->columnWidth(i)))
            break;
    reg.CloseKey();
}

} // namespace zeltoolbox
