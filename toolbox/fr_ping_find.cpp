// The ping tree's aids for finding hosts: the filter over TbSettings.FilterConfig, the search through
// the shared search dialog and the column layout kept in the registry store.
#include "toolbox/fr_ping.h"

#include "core/progprofile.h"
#include "core/regsettings.h"
#include "platform/RegistryStore.h"
#include "toolbox/frm_pingflt.h"
#include "toolbox/frm_search.h"
#include "toolbox/tbsettings.h"

#include <QAction>
#include <QHeaderView>
#include <QMenu>
#include <QToolButton>
#include <QTreeWidgetItemIterator>
#include <algorithm>

namespace zeltoolbox {

namespace {

// Letters a to z as capitals; every other character stays.
QString upperAz(const QString &s)
{
    // Only the 26 unaccented letters change, each by the fixed distance of 32: 'a' (97) becomes
    // 'A' (65). An umlaut keeps its case, so it matches only the same umlaut in the same case.
    QString r = s;
    for (QChar &c : r)
        if (c >= QLatin1Char('a') && c <= QLatin1Char('z'))
            c = QChar(c.unicode() - 32);
    return r;
}

bool rowShown(const QTreeWidgetItem *r)
{
    // Looks only at the hidden flags of the row and its ancestors. A row inside a collapsed group
    // still counts as shown, which RefreshGroupRows relies on when it decides where the focus
    // goes.
    for (; r; r = r->parent())
        if (r->isHidden())
            return false;
    return true;
}

int tagOf(const QToolButton *b)
{
    return b->property("Tag").toInt();
}

// The switchable columns in menu order: column and default position.
struct TLayoutItem {
    int column, position;
};
// The index in this table is also the index of the column's action in PopupMenu1. The positions
// rise from 3 to 14, so the defaults can be applied in table order without a later move disturbing
// an earlier one. Columns 0, 7 and 8 are not switchable.
const TLayoutItem kLayout[12] = {{1, 3},  {2, 4},   {3, 5},  {10, 6}, {12, 7}, {11, 8},
                                 {13, 9}, {14, 10}, {4, 11}, {5, 12}, {9, 13}, {6, 14}};
// Columns whose width is stored. RestoreColumnLayout keeps its default widths in an array parallel
// to this one, so both must change together.
const int kWidthColumns[11] = {0, 1, 2, 3, 4, 5, 6, 9, 12, 13, 14};
// Holds the same columns as kLayout, in ascending order. A column missing here would never be
// written, and RestoreColumnLayout would then fall back to the defaults.
const int kStateColumns[12] = {1, 2, 3, 4, 5, 6, 9, 10, 11, 12, 13, 14};

QString valueName(const char *prefix, int column)
{
    // Column 12 with the prefix "w_" gives "w_12_101". Saving and restoring both build their names
    // here, so a change makes layouts already stored unreadable.
    return QLatin1String(prefix) + QString::number(column) + QStringLiteral("_101");
}

} // namespace

void TPing_Frame::SetupFindControls()
{
    // Tag holds whether this frame regards the search as open (1) or closed (0). The checked state
    // cannot serve for that, because Qt flips it on a click before the handler runs.
    Search_TB->setProperty("Tag", 0);
    connect(Filter_TB, &QToolButton::clicked, this, [this] { Filter_TBClick(); });
    connect(FilterEdit_TB, &QToolButton::clicked, this, [this] { FilterEdit_TBClick(); });
    // The button stays as the dialog left it: ShowSearch decides whether it is down.
    connect(Search_TB, &QToolButton::clicked, this, [this] { Search_TBClick(); });
    // A result view closes the filter window.
    for (QToolButton *b : {Success_TB, Fail_TB})
        connect(b, &QToolButton::clicked, this, [] {
            if (PingFilterFormExists() && PingFilterForm()->isVisible())
                PingFilterForm()->close();
        });
    // While the search dialog is open a click makes the clicked row the next start.
    connect(Ping_VST, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem *item) {
        if (FindDialogExists() && FindDialog()->isVisible())
            SearchStart = Ping_VST->currentItem() ? Ping_VST->currentItem() : item;
    });
}

// ---- filter -----------------------------------------------------------------------------------

void TPing_Frame::Filter_TBClick()
{
    // The button has already toggled when this runs, so isChecked is the new state. ApplyFilter
    // sets the hidden flag of every entry row below the groups and so replaces what a result view
    // had hidden.
    ApplyFilter(Filter_TB->isChecked());
    if (Filter_TB->isChecked()) {
        // setChecked does not emit clicked, so releasing the two view buttons does not run their
        // click handlers and the filter just applied stays in force.
        Success_TB->setChecked(false);
        Fail_TB->setChecked(false);
    }
}

void TPing_Frame::FilterEdit_TBClick()
{
    TPingFilter_Form *f = PingFilterForm();
    // The form is told which frame it works for before it comes up, so a window already open for
    // another frame changes over to this one.
    f->Frame = this;
    f->show();
    f->raise();
}

bool TPing_Frame::FilterMatches(const TPingTreeItem *Row) const
{
    // The criteria are joined by "or": one that fits is enough, and ticking more shows more rows.
    // With FltErr set and "10." as address text, a failed host appears whatever its address. With
    // nothing ticked no row matches, and the filter hides every entry.
    const TFilterConfig &c = TbSettings.FilterConfig;
    const TPingNodeData &d = Row->Data;
    const bool checked = Row->checkState(0) == Qt::Checked;
    if ((c.FltAct && checked) || (c.FltInAct && !checked))
        return true;
    if ((c.FltOk && d.IcmpLevel == LevelOk) || (c.FltWarn && d.IcmpLevel == LevelWarn) ||
        (c.FltErr && d.IcmpLevel == LevelError) || (c.FltUnk && d.IcmpLevel == LevelUnknown))
        return true;
    if ((c.FltIpOk && d.IpLevel == LevelOk) || (c.FltIpWarn && d.IpLevel == LevelWarn) ||
        (c.FltIpErr && d.IpLevel == LevelError) || (c.FltIpUnk && d.IpLevel == LevelUnknown))
        return true;
    // The state and level tests above need only the row; the text tests below need the entry
    // behind it.
    const PPingListEntry e = d.entry;
    if (!e)
        return false;
    // An empty search text has to be ruled out, because contains answers true for an empty string
    // and every row would match. The text may stand anywhere in the address: "1.2" also finds
    // 11.2.3.4.
    if (c.FltIpAct && !c.FltIp.isEmpty() && IpToStr(e->ipAddr).contains(c.FltIp, Qt::CaseSensitive))
        return true;
    if (c.FltDescAct && !c.FltDesc.isEmpty() && upperAz(e->sDescr).contains(upperAz(c.FltDesc), Qt::CaseSensitive))
        return true;
    return false;
}

void TPing_Frame::ApplyFilter(bool On)
{
    // Remembered before rows are hidden, so that RefreshGroupRows can return to the row the user
    // was on or find that it has gone.
    QTreeWidgetItem *focus = Ping_VST->currentItem();
    TPingTreeItem *top = TopRow();
    if (top) {
        // Groups are the top row's children and entries theirs: one pass over the entries.
        for (int g = 0; g < top->childCount(); ++g) {
            QTreeWidgetItem *group = top->child(g);
            for (int i = 0; i < group->childCount(); ++i) {
                TPingTreeItem *r = Row(group->child(i));
                if (r->Data.NodeKind != nkEntry)
                    continue;
                // With On false nothing is hidden, so switching the filter off brings back all
                // entry rows, whatever hid them.
                const bool hide = On && !FilterMatches(r);
                if (r->isHidden() != hide)
                    r->setHidden(hide);
            }
        }
    }
    Ping_VST->viewport()->update();
    // Must follow the loop, since it judges the old focus by the hidden flags just set.
    RefreshGroupRows(focus);
}

void TPing_Frame::RefreshGroupRows(QTreeWidgetItem *OldFocus)
{
    // Becomes true only if the old focus is still shown, being either the top row or a row below
    // one of its groups. Otherwise the focus goes to the top row.
    bool focusShown = false;
    TPingTreeItem *top = TopRow();
    if (top) {
        focusShown = OldFocus == top;
        for (int g = 0; g < top->childCount(); ++g) {
            QTreeWidgetItem *group = top->child(g);
            if (OldFocus && !focusShown && OldFocus != top) {
                // Climbs from the old focus to this group, so the MAC rows below an entry are
                // recognised as well as the entries themselves.
                const QTreeWidgetItem *p = OldFocus;
                while (p && p != group)
                    p = p->parent();
                if (p == group && rowShown(OldFocus))
                    focusShown = true;
            }
            // Comes after the focus test on purpose: a collapsed group needs no reopening, but the
            // old focus may lie in it.
            if (group->isHidden() || !group->isExpanded())
                continue;
            // Collapsed with everything below it (the MAC rows end up collapsed), then opened.
            for (int i = 0; i < group->childCount(); ++i)
                if (group->child(i)->isExpanded())
                    group->child(i)->setExpanded(false);
            group->setExpanded(false);
            group->setExpanded(true);
        }
    }
    if (focusShown && OldFocus) {
        Ping_VST->scrollToItem(OldFocus, QAbstractItemView::PositionAtCenter);
        // NoUpdate moves the current row without changing the selection; the setSelected call that
        // follows does the selecting.
        Ping_VST->setCurrentItem(OldFocus, 0, QItemSelectionModel::NoUpdate);
        OldFocus->setSelected(true);
    } else if (top) {
        Ping_VST->setCurrentItem(top, 0, QItemSelectionModel::NoUpdate);
        top->setSelected(true);
    }
    Ping_VST->viewport()->update();
}

// ---- search -----------------------------------------------------------------------------------

void TPing_Frame::ShowSearch(bool Force)
{
    TFindDialog_Form *d = FindDialog();
    // The dialog is shared, so its callbacks are set on each call; the frame that asked last
    // receives the searches and the closing.
    d->OnFind = [this](TFindDialog_Form *dlg) { FindNext(dlg); };
    d->OnSearchClose = [this](TFindDialog_Form *) { SearchClosed(); };
    // An open dialog is only brought to the front. The click has just released the button, so it
    // is pressed again here; a second click therefore does not close the search.
    if ((tagOf(Search_TB) == 1 || Force) && d->isVisible()) {
        if (d->isMinimized())
            d->showNormal();
        d->raise();
        Search_TB->setChecked(true);
        return;
    }
    // Tag flips and SetSearchVisible carries out the new state: 0 becomes 1 and the dialog opens,
    // while 1 with a dialog no longer visible becomes 0 and the button comes up.
    Search_TB->setProperty("Tag", tagOf(Search_TB) == 1 ? 0 : 1);
    SetSearchVisible(tagOf(Search_TB) == 1);
}

void TPing_Frame::SetSearchVisible(bool Show)
{
    if (Show) {
        TFindDialog_Form *d = FindDialog();
        d->OnFind = [this](TFindDialog_Form *dlg) { FindNext(dlg); };
        d->OnSearchClose = [this](TFindDialog_Form *) { SearchClosed(); };
        d->show();
        d->raise();
        Search_TB->setProperty("Tag", 1);
        // A newly opened search has no start row of its own, so FindNext begins at the current row
        // until a click or a hit sets one.
        SearchStart = nullptr;
    } else {
        if (FindDialogExists() && FindDialog()->isVisible())
            FindDialog()->close();
        Search_TB->setProperty("Tag", 0);
    }
    Search_TB->setChecked(Show);
}

void TPing_Frame::SearchClosed()
{
    // Resets only the button and its Tag. SearchStart is left alone and is cleared when
    // SetSearchVisible next opens the dialog.
    Search_TB->setProperty("Tag", 0);
    Search_TB->setChecked(false);
}

QString TPing_Frame::SearchTextOf(const TPingTreeItem *Row, qint32 Column) const
{
    // An empty result means that the row has nothing to search in this column, and FindNext passes
    // over it.
    const TPingNodeData &d = Row->Data;
    switch (Column) {
    case colIp:
        if (d.NodeKind == nkEntry && d.entry)
            return IpToStr(d.entry->ipAddr);
        if (d.NodeKind == nkMac && d.entry)
            return d.entry->mac;
        return QString();
    case colDescr:
        // The searched text follows the button: with it up, entries are found by resname and
        // groups not at all; with it down, by sDescr and the group's sName.
        if (!Description_TB->isChecked())
            return d.NodeKind == nkEntry && d.entry ? d.entry->resname : QString();
        if (d.NodeKind == nkGroup && d.group)
            return d.group->sName;
        return d.NodeKind == nkEntry && d.entry ? d.entry->sDescr : QString();
    case colInfo:
        if (d.NodeKind == nkGroup && d.group)
            return d.group->sInfo;
        return d.NodeKind == nkEntry && d.entry ? d.entry->sInfo : QString();
    default: return QString();
    }
}

void TPing_Frame::FindNext(TFindDialog_Form *Dialog)
{
    if (!Dialog)
        return;
    // The start is a stored row if there is one, then the current row, then the top row. In an
    // empty tree it stays null and the search reports nothing found.
    QTreeWidgetItem *start = SearchStart ? SearchStart : Ping_VST->currentItem();
    if (!start)
        start = TopRow();
    Ping_VST->clearSelection();
    const bool back = Dialog->Backward == 1;
    const bool exact = Dialog->CaseSensitive;
    const QString needle = exact ? Dialog->SearchText : upperAz(Dialog->SearchText);
    const qint32 col = TbSettings.SearchCol;
    QTreeWidgetItem *hit = nullptr;
    if (start && !needle.isEmpty()) {
        // The iterator visits every row (hidden and collapsed ones too) in tree order.
        for (QTreeWidgetItemIterator it(start); *it; back ? --it : ++it) {
            const QString text = SearchTextOf(Row(*it), col);
            if (text.isEmpty())
                continue;
            // Without case sensitivity both sides are already capitals, so the exact comparison
            // serves both modes.
            if ((exact ? text : upperAz(text)).contains(needle, Qt::CaseSensitive)) {
                hit = *it;
                break;
            }
        }
    }
    if (hit) {
        hit->setSelected(true);
        Ping_VST->setCurrentItem(hit, 0, QItemSelectionModel::NoUpdate);
        Ping_VST->scrollToItem(hit, QAbstractItemView::PositionAtCenter);
        QTreeWidgetItem *parent = hit->parent();
        // A top level row has no parent item, so its index and the number of its siblings must
        // come from the tree.
        const int at = parent ? parent->indexOfChild(hit) : Ping_VST->indexOfTopLevelItem(hit);
        const int n = parent ? parent->childCount() : Ping_VST->topLevelItemCount();
        const int next = back ? at - 1 : at + 1;
        SearchStart = next >= 0 && next < n ? (parent ? parent->child(next) : Ping_VST->topLevelItem(next)) : nullptr;
    }
    Dialog->SetNotFound(hit == nullptr);
    Ping_VST->viewport()->update();
}

// ---- column layout ----------------------------------------------------------------------------

void TPing_Frame::SetColumnState(int Column, bool Visible, int MenuIndex, int Position)
{
    Ping_VST->setColumnHidden(Column, !Visible);
    QHeaderView *h = Ping_VST->header();
    // moveSection works with visual positions, hence the lookup of where the column stands now. A
    // position outside the range changes only the visibility.
    if (Position >= 0 && Position < PingColumnCount)
        h->moveSection(h->visualIndex(Column), Position);
    const QList<QAction *> items = PopupMenu1->actions();
    if (MenuIndex >= 0 && MenuIndex < items.size()) {
        items[MenuIndex]->setChecked(Visible);
        // Ties the menu item to its column, since the menu order differs from the column numbers:
        // item 3 belongs to column 10.
        items[MenuIndex]->setProperty("Tag", Column);
    }
}

void TPing_Frame::SaveColumnState(TRegistryStore &Reg, int Column)
{
    Reg.WriteBool(valueName("v_", Column), !Ping_VST->isColumnHidden(Column));
    Reg.WriteInteger(valueName("p_", Column), Ping_VST->header()->visualIndex(Column));
}

void TPing_Frame::FitColumnsToText()
{
    // Grows a column that is narrower than its caption or the widest text shown in it (the
    // rows in view), so a failed host's error kind, both processor times and vendor names are
    // read whole; a column the user made wider stays as it is.
    QHeaderView *h = Ping_VST->header();
    // The base class pointer is needed because QTreeView declares sizeHintForColumn protected,
    // while it is public in QAbstractItemView.
    const QAbstractItemView *view = Ping_VST;
    for (int c = 0; c < PingColumnCount; ++c) {
        if (Ping_VST->isColumnHidden(c) || h->sectionResizeMode(c) != QHeaderView::Interactive)
            continue;
        // With a caption needing 60 and a text needing 95, a column of 80 grows to 95 and one of
        // 120 stays.
        const int need = std::max(h->sectionSizeHint(c), view->sizeHintForColumn(c));
        if (Ping_VST->columnWidth(c) < need)
            Ping_VST->setColumnWidth(c, need);
    }
}

void TPing_Frame::RestoreColumnLayout()
{
    // Passing false keeps the widths just read from the store and resets only visibility and
    // order.
    const auto defaults = [this](bool widths) {
        if (widths) {
            // The -1 belongs to column 6, which keeps the width it has.
            const int w[11] = {200, 120, 120, 70, 150, 100, -1, 120, 100, 100, 100};
            for (int i = 0; i < 11; ++i)
                if (w[i] > 0)
                    Ping_VST->setColumnWidth(kWidthColumns[i], w[i]);
        }
        for (int i = 0; i < 12; ++i)
            SetColumnState(kLayout[i].column, true, i, kLayout[i].position);
    };
    TRegistryStore reg(ProgramProfile().ProgramName);
    reg.SetRootKey(HKEY_CURRENT_USER);
    const QString key = GetInstanceRegKey();
    if (key.isEmpty() || !reg.OpenKeyReadOnly(key)) {
        defaults(true);
        return;
    }
    qint32 sortCol = 0, sortDir = 0;
    if (!reg.ReadInteger(QStringLiteral("s_101"), sortCol)) {
        reg.CloseKey();
        defaults(true);
        return;
    }
    if (!reg.ReadInteger(QStringLiteral("sd_101"), sortDir)) {
        reg.CloseKey();
        defaults(true);
        return;
    }
    // A stored column outside the range, or the -1 that SaveColumnLayout writes when nothing is
    // sorted, leaves the tree unsorted.
    m_sortColumn = sortCol >= 0 && sortCol < PingColumnCount ? sortCol : -1;
    m_sortOrder = sortDir == 1 ? Qt::DescendingOrder : Qt::AscendingOrder;
    if (m_sortColumn >= 0) {
        Ping_VST->header()->setSortIndicator(m_sortColumn, m_sortOrder);
        Ping_VST->sortItems(m_sortColumn, m_sortOrder);
    }
    // All widths are read before one is applied, so a missing value cannot leave a mix of stored
    // and previous widths.
    qint32 widths[11];
    for (int i = 0; i < 11; ++i)
        if (!reg.ReadInteger(valueName("w_", kWidthColumns[i]), widths[i])) {
            reg.CloseKey();
            defaults(true);
            return;
        }
    for (int i = 0; i < 11; ++i)
        Ping_VST->setColumnWidth(kWidthColumns[i], widths[i]);
    // Column 1 stands for all: if its state was never stored, the stored widths stay and only
    // visibility and order take the defaults. A gap found further on resets the widths too.
    if (!reg.ValueExists(QStringLiteral("v_1_101")) || !reg.ValueExists(QStringLiteral("p_1_101"))) {
        reg.CloseKey();
        defaults(false);
        return;
    }
    bool shown[12];
    qint32 pos[12];
    for (int i = 0; i < 12; ++i)
        if (!reg.ReadBool(valueName("v_", kLayout[i].column), shown[i]) ||
            !reg.ReadInteger(valueName("p_", kLayout[i].column), pos[i])) {
            reg.CloseKey();
            defaults(true);
            return;
        }
    reg.CloseKey();
    // Positions are applied from the leftmost one on, so each move leaves the earlier ones
    // where they were and the stored order comes back whatever order the items have.
    int order[12];
    for (int i = 0; i < 12; ++i)
        order[i] = i;
    // order holds indexes into kLayout. Stored positions 5, 3, 4 for the first three items give
    // the order 1, 2, 0; equal positions keep the menu order.
    std::stable_sort(order, order + 12, [&pos](int a, int b) { return pos[a] < pos[b]; });
    for (int i : order)
        SetColumnState(kLayout[i].column, shown[i], i, pos[i]);
}

void TPing_Frame::SaveColumnLayout()
{
    TRegistryStore reg(ProgramProfile().ProgramName);
    reg.SetRootKey(HKEY_CURRENT_USER);
    const QString key = GetInstanceRegKey();
    if (key.isEmpty() || !reg.OpenKey(key, true))
        return;
    // A failing write ends the writing; what was written stays.
    QHeaderView *h = Ping_VST->header();
    for (int c : kWidthColumns) {
        // A hidden column answers 0; its width is the one it will have when shown again.
        int w = Ping_VST->columnWidth(c);
        if (h->isSectionHidden(c)) {
            h->showSection(c);
            w = h->sectionSize(c);
            // Hidden again before SaveColumnState reads the visibility below, or the column would
            // be stored as visible.
            h->hideSection(c);
        }
        if (!reg.WriteInteger(valueName("w_", c), w)) {
            reg.CloseKey();
            return;
        }
    }
    for (int c : kStateColumns)
        SaveColumnState(reg, c);
    reg.WriteInteger(QStringLiteral("s_101"), m_sortColumn);
    reg.WriteInteger(QStringLiteral("sd_101"), m_sortOrder == Qt::DescendingOrder ? 1 : 0);
    reg.CloseKey();
}

} // namespace zeltoolbox
