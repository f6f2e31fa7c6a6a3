// The model keeps its own small node table next to the list: one top node per category (or
// message without category) with the messages of the category, each with its NodeId. Edits
// change the list first and then the table, with the row signals of a plain insert or remove
// while no filter is set, and one reset otherwise.
#include "engine/msglibmodel.h"

#include <algorithm>

// Presents a flat message list as a two-level tree and applies edits to both, so list order and
// tree order stay alike. FillTree builds the nodes in m_all, and applyFilter derives from them the
// shown subset: m_vis for top rows and VisKids for messages. An index carries its parent's TTop as
// internal pointer, or null for a top row, so lookups go through topAt and kidAt, which choose the
// full or the filtered table. Rows therefore hold only until the next change or filter, and each
// change to the tables must lie between the matching begin and end calls.
TMsgLibModel::TMsgLibModel(QList<PMsgListEntry> *List, QObject *parent) : QAbstractItemModel(parent), m_list(List)
{
    FillTree();
}

TMsgLibModel::~TMsgLibModel() = default;

// One pass over the list, skipping null entries. For the list m1, C1, m2, m3, C2 (C being
// categories) the top nodes are m1, C1 and C2, C1 holds m2 and m3, and the NodeIds run 0 to 4 in
// that order.
void TMsgLibModel::FillTree()
{
    beginResetModel();
    m_all.clear();
    m_vis.clear();
    m_nextNodeId = 0;
    if (m_list) {
        TTop *cat = nullptr;
        for (PMsgListEntry e : *m_list) {
            if (!e)
                continue;
            if (e->bCat || !cat) {
                auto t = std::make_unique<TTop>();
                t->Entry = e;
                t->Id = m_nextNodeId++;
                t->Cat = e->bCat;
                // Stays null after a message without category, so the next message becomes a top
                // node too instead of a child of that message.
                cat = t->Cat ? t.get() : nullptr;
                m_all.push_back(std::move(t));
            } else {
                cat->Kids.push_back(TChild{e, m_nextNodeId++});
            }
        }
    }
    // Has to be a full run: the nodes are new and carry no result of an earlier filter.
    applyFilter();
    endResetModel();
}

// Restarts the NodeIds as well, so a node added afterwards begins at 0 again. The filter text is
// kept.
void TMsgLibModel::ClearTree()
{
    beginResetModel();
    m_all.clear();
    m_vis.clear();
    m_nextNodeId = 0;
    endResetModel();
}

qint32 TMsgLibModel::NodeCount() const
{
    qint32 n = 0;
    for (const auto &t : m_all)
        n += 1 + qint32(t->Kids.size());
    return n;
}

// ---- filter ---------------------------------------------------------------------------------

bool TMsgLibModel::matches(PMsgListEntry e) const
{
    // The entry must not be null; FillTree and the add methods keep null entries out of the table.
    // indexIn answers -1 when the text is absent and 0 for a hit at the very start, hence the test
    // for >= 0.
    return m_matcher.indexIn(e->sName) >= 0 || m_matcher.indexIn(e->sData) >= 0 || m_matcher.indexIn(e->sInfo) >= 0;
}

// Recomputes Shown, OwnMatch and VisKids of the top nodes and collects the shown ones in m_vis in
// tree order. It sends no signals, so callers wrap it in a model reset.
void TMsgLibModel::applyFilter(bool Incremental)
{
    // Cleared without reading the old pointers, since a caller may just have destroyed one of
    // those nodes.
    m_vis.clear();
    if (m_filter.isEmpty())
        return;
    std::vector<qint32> kids;
    for (const auto &t : m_all) {
        // A node hidden under the shorter filter cannot match the longer one; its Shown stays
        // false.
        if (Incremental && !t->Shown)
            continue;
        const bool wasOwn = t->OwnMatch;
        t->Shown = false;
        t->OwnMatch = false;
        if (!t->Cat) {
            t->Shown = matches(t->Entry);
            if (t->Shown)
                m_vis.push_back(t.get());
            continue;
        }
        // Only the name of a category counts; its data and information are not searched.
        const bool own = m_matcher.indexIn(t->Entry->sName) >= 0;
        kids.clear();
        // A category that matched by its own name had all messages shown, whether or not they
        // matched themselves. With "pu" the category "Pump" shows everything; with "pumps" its
        // name no longer matches and each message has to be tested on its own.
        if (Incremental && !wasOwn) {
            // Only the messages shown under the shorter filter can still match.
            for (qint32 k : t->VisKids)
                if (own || matches(t->Kids[size_t(k)].Entry))
                    kids.push_back(k);
        } else {
            for (qint32 k = 0; k < qint32(t->Kids.size()); ++k)
                if (own || matches(t->Kids[size_t(k)].Entry))
                    kids.push_back(k);
        }
        // Swapped only now because the incremental branch reads the old VisKids while filling
        // kids. The swap also hands the old buffer on to the next category.
        t->VisKids.swap(kids);
        t->OwnMatch = own;
        t->Shown = own || !t->VisKids.empty();
        if (t->Shown)
            m_vis.push_back(t.get());
    }
}

void TMsgLibModel::SetFilter(const QString &Text)
{
    if (Text == m_filter)
        return;
    // Must be worked out before m_filter is overwritten. Going from "ab" to "xabc" is incremental,
    // since any text holding the new filter also holds the old one; going from "abc" to "ab" can
    // bring rows back and needs a full run.
    const bool incremental = !m_filter.isEmpty() && Text.contains(m_filter, Qt::CaseInsensitive);
    beginResetModel();
    m_filter = Text;
    m_matcher = QStringMatcher(m_filter, Qt::CaseInsensitive);
    applyFilter(incremental);
    endResetModel();
}

// ---- node table -----------------------------------------------------------------------------

TMsgLibModel::TTop *TMsgLibModel::topAt(int row) const
{
    if (row < 0)
        return nullptr;
    if (IsFiltered())
        return row < int(m_vis.size()) ? m_vis[size_t(row)] : nullptr;
    return row < int(m_all.size()) ? m_all[size_t(row)].get() : nullptr;
}

// Compares node addresses and gives the position in m_all, which differs from the shown row while
// a filter is set.
int TMsgLibModel::topPosOf(const TTop *t) const
{
    for (size_t i = 0; i < m_all.size(); ++i)
        if (m_all[i].get() == t)
            return int(i);
    return -1;
}

// Answers -1 for a node that the filter hides.
int TMsgLibModel::visibleRowOfTop(const TTop *t) const
{
    if (!IsFiltered())
        return topPosOf(t);
    auto it = std::find(m_vis.begin(), m_vis.end(), t);
    return it == m_vis.end() ? -1 : int(it - m_vis.begin());
}

int TMsgLibModel::kidCount(const TTop *t) const
{
    return int(IsFiltered() ? t->VisKids.size() : t->Kids.size());
}

// Under a filter the row is first mapped through VisKids: with VisKids {1, 4}, row 1 is Kids[4].
// The pointer is good only until Kids changes.
const TMsgLibModel::TChild *TMsgLibModel::kidAt(const TTop *t, int row) const
{
    if (row < 0 || row >= kidCount(t))
        return nullptr;
    return IsFiltered() ? &t->Kids[size_t(t->VisKids[size_t(row)])] : &t->Kids[size_t(row)];
}

PMsgListEntry TMsgLibModel::EntryAt(const QModelIndex &index) const
{
    if (!index.isValid() || index.model() != this)
        return nullptr;
    if (auto *parentTop = static_cast<TTop *>(index.internalPointer())) {
        const TChild *c = kidAt(parentTop, index.row());
        return c ? c->Entry : nullptr;
    }
    TTop *t = topAt(index.row());
    return t ? t->Entry : nullptr;
}

qint32 TMsgLibModel::NodeKind(const QModelIndex &index) const
{
    if (!index.isValid() || index.model() != this)
        return -1;
    if (index.internalPointer())
        return nkMessage;
    TTop *t = topAt(index.row());
    return t ? (t->Cat ? nkCategory : nkMessage) : -1;
}

qint32 TMsgLibModel::NodeId(const QModelIndex &index) const
{
    if (!index.isValid() || index.model() != this)
        return -1;
    if (auto *parentTop = static_cast<TTop *>(index.internalPointer())) {
        const TChild *c = kidAt(parentTop, index.row());
        return c ? c->Id : -1;
    }
    TTop *t = topAt(index.row());
    return t ? t->Id : -1;
}

// Searches the shown rows one after another, so a node that exists but is filtered away is not
// found.
QModelIndex TMsgLibModel::IndexOfNodeId(qint32 Id) const
{
    const int tops = rowCount();
    for (int r = 0; r < tops; ++r) {
        TTop *t = topAt(r);
        if (t->Id == Id)
            return createIndex(r, 0, nullptr);
        const int n = kidCount(t);
        for (int k = 0; k < n; ++k)
            if (kidAt(t, k)->Id == Id)
                return createIndex(k, 0, t);
    }
    return {};
}

QModelIndex TMsgLibModel::IndexOfEntry(PMsgListEntry Entry) const
{
    if (!Entry)
        return {};
    const int tops = rowCount();
    for (int r = 0; r < tops; ++r) {
        TTop *t = topAt(r);
        if (t->Entry == Entry)
            return createIndex(r, 0, nullptr);
        const int n = kidCount(t);
        for (int k = 0; k < n; ++k)
            if (kidAt(t, k)->Entry == Entry)
                return createIndex(k, 0, t);
    }
    return {};
}

// The answer is in column 0 whatever column was passed in, because only column 0 indexes have
// children here.
QModelIndex TMsgLibModel::CategoryIndex(const QModelIndex &index) const
{
    if (!index.isValid() || index.model() != this)
        return {};
    if (auto *parentTop = static_cast<TTop *>(index.internalPointer()))
        return createIndex(visibleRowOfTop(parentTop), 0, nullptr);
    TTop *t = topAt(index.row());
    return t && t->Cat ? createIndex(index.row(), 0, nullptr) : QModelIndex();
}

// The name must match exactly, including case, unlike the filter.
QModelIndex TMsgLibModel::FindCategory(const QString &Name) const
{
    const int tops = rowCount();
    for (int r = 0; r < tops; ++r) {
        TTop *t = topAt(r);
        if (t->Cat && t->Entry->sName == Name)
            return createIndex(r, 0, nullptr);
    }
    return {};
}

PMsgListEntry TMsgLibModel::FindCategoryEntry(const QString &Name) const
{
    for (const auto &t : m_all)
        if (t->Cat && t->Entry->sName == Name)
            return t->Entry;
    return nullptr;
}

// ---- changes --------------------------------------------------------------------------------

QModelIndex TMsgLibModel::AddCategory(PMsgListEntry Category)
{
    if (!Category || !m_list)
        return {};
    Category->bCat = true;
    // The end of the list corresponds to the end of m_all, so both orders still agree.
    m_list->append(Category);
    auto t = std::make_unique<TTop>();
    t->Entry = Category;
    t->Id = m_nextNodeId++;
    t->Cat = true;
    // Moving the unique_ptr into m_all leaves the node at its address, so this pointer still finds
    // the row afterwards.
    TTop *raw = t.get();
    if (IsFiltered()) {
        beginResetModel();
        m_all.push_back(std::move(t));
        applyFilter();
        endResetModel();
        const int r = visibleRowOfTop(raw);
        return r < 0 ? QModelIndex() : createIndex(r, 0, nullptr);
    }
    const int row = int(m_all.size());
    beginInsertRows(QModelIndex(), row, row);
    m_all.push_back(std::move(t));
    endInsertRows();
    return createIndex(row, 0, nullptr);
}

// The list position right after the last entry of Category's group; for nullptr the position
// after the last message in front of the first category.
qsizetype TMsgLibModel::listPosAfterGroup(PMsgListEntry Category) const
{
    qsizetype pos = 0;
    if (Category) {
        pos = m_list->indexOf(Category);
        // A category missing from the list yields the end of the list.
        if (pos < 0)
            return m_list->size();
        ++pos;
    }
    // Stops at the next category and passes over null entries. In the list m1, C1, m2, m3, C2 the
    // category C1 gives position 4, directly before C2, and nullptr gives 1, directly before C1.
    while (pos < m_list->size() && !(m_list->at(pos) && m_list->at(pos)->bCat))
        ++pos;
    return pos;
}

QModelIndex TMsgLibModel::AddMessageToCategory(PMsgListEntry Category, PMsgListEntry Msg)
{
    if (!Msg || !m_list)
        return {};
    Msg->bCat = false;
    TTop *cat = nullptr;
    // Looked up before the list is touched, so an unknown category leaves list and tree unchanged.
    if (Category) {
        for (const auto &t : m_all)
            if (t->Entry == Category) {
                cat = t.get();
                break;
            }
        if (!cat)
            return {};
    }
    m_list->insert(listPosAfterGroup(Category), Msg);
    const qint32 id = m_nextNodeId++;

    if (!cat) {
        // A message without category: a top node after the last of those in front of the
        // first category.
        auto t = std::make_unique<TTop>();
        t->Entry = Msg;
        t->Id = id;
        t->Cat = false;
        // Counts the leading top nodes without category, the same place in the tree that
        // listPosAfterGroup found in the list.
        size_t pos = 0;
        while (pos < m_all.size() && !m_all[pos]->Cat)
            ++pos;
        TTop *raw = t.get();
        if (IsFiltered()) {
            beginResetModel();
            m_all.insert(m_all.begin() + qptrdiff(pos), std::move(t));
            applyFilter();
            endResetModel();
            const int r = visibleRowOfTop(raw);
            return r < 0 ? QModelIndex() : createIndex(r, 0, nullptr);
        }
        beginInsertRows(QModelIndex(), int(pos), int(pos));
        m_all.insert(m_all.begin() + qptrdiff(pos), std::move(t));
        endInsertRows();
        return createIndex(int(pos), 0, nullptr);
    }

    if (IsFiltered()) {
        beginResetModel();
        cat->Kids.push_back(TChild{Msg, id});
        applyFilter();
        endResetModel();
        // The row among the shown messages is not known in advance, and the filter may hide the
        // new message, so it is searched for.
        return IndexOfEntry(Msg);
    }
    const int row = int(cat->Kids.size());
    // The position in m_all serves as parent row here because no filter is set.
    beginInsertRows(createIndex(topPosOf(cat), 0, nullptr), row, row);
    cat->Kids.push_back(TChild{Msg, id});
    endInsertRows();
    return createIndex(row, 0, cat);
}

QModelIndex TMsgLibModel::AddMessage(const QModelIndex &Node, PMsgListEntry Msg)
{
    // An invalid node, or a message without category, leads to nullptr, so Msg joins the messages
    // in front of the first category.
    const QModelIndex cat = CategoryIndex(Node);
    return AddMessageToCategory(cat.isValid() ? EntryAt(cat) : nullptr, Msg);
}

qint32 TMsgLibModel::DeleteNode(const QModelIndex &Node)
{
    if (!Node.isValid() || Node.model() != this || !m_list)
        return 0;
    qint32 removed = 0;
    // Frees a record only if it was still in the list, and counts just those. The pointer must not
    // be used afterwards.
    auto dropEntry = [&](PMsgListEntry e) {
        if (m_list->removeOne(e)) {
            FreeMsgListEntry(e);
            ++removed;
        }
    };
    if (auto *parentTop = static_cast<TTop *>(Node.internalPointer())) {
        const TChild *c = kidAt(parentTop, Node.row());
        if (!c)
            return 0;
        // Copied first, because c points into Kids and the erase below invalidates it.
        const PMsgListEntry e = c->Entry;
        // The distance from the start of Kids is the true position; Node.row() counts only shown
        // messages while a filter is set.
        const qptrdiff kidPos = c - parentTop->Kids.data();
        if (IsFiltered()) {
            beginResetModel();
            parentTop->Kids.erase(parentTop->Kids.begin() + kidPos);
            dropEntry(e);
            // A full run, since the erase shifted the later messages and the positions in VisKids
            // no longer fit.
            applyFilter();
            endResetModel();
        } else {
            beginRemoveRows(Node.parent(), Node.row(), Node.row());
            parentTop->Kids.erase(parentTop->Kids.begin() + kidPos);
            dropEntry(e);
            endRemoveRows();
        }
        return removed;
    }
    TTop *t = topAt(Node.row());
    if (!t)
        return 0;
    // Needed because Node.row() refers to m_vis while a filter is set.
    const int pos = topPosOf(t);
    auto removeTop = [&] {
        // Takes the node out of m_all but keeps it alive to the end of the lambda, so its Kids can
        // still be walked. Messages hidden by the filter are removed along with the shown ones.
        std::unique_ptr<TTop> gone = std::move(m_all[size_t(pos)]);
        m_all.erase(m_all.begin() + pos);
        for (const TChild &c : gone->Kids)
            dropEntry(c.Entry);
        dropEntry(gone->Entry);
    };
    if (IsFiltered()) {
        beginResetModel();
        removeTop();
        // Until this call m_vis still holds the pointer to the destroyed node, so it has to come
        // before the reset ends.
        applyFilter();
        endResetModel();
    } else {
        beginRemoveRows(QModelIndex(), pos, pos);
        removeTop();
        endRemoveRows();
    }
    return removed;
}

void TMsgLibModel::EntryChanged(const QModelIndex &Node)
{
    if (!Node.isValid() || Node.model() != this)
        return;
    // The new text may match or miss the filter, which can add or remove rows, so a redraw alone
    // would not do.
    if (IsFiltered()) {
        beginResetModel();
        applyFilter();
        endResetModel();
        return;
    }
    emit dataChanged(Node.siblingAtColumn(0), Node.siblingAtColumn(ColCount - 1));
}

// ---- QAbstractItemModel ---------------------------------------------------------------------

QModelIndex TMsgLibModel::index(int row, int column, const QModelIndex &parent) const
{
    if (column < 0 || column >= ColCount || row < 0)
        return {};
    if (!parent.isValid())
        return row < rowCount() ? createIndex(row, column, nullptr) : QModelIndex();
    // Messages have no children, and neither have the cells beside column 0.
    if (parent.internalPointer() || parent.column() != 0)
        return {};
    TTop *t = topAt(parent.row());
    if (!t || row >= kidCount(t))
        return {};
    // Stores the parent node, not the message itself; parent() and EntryAt rely on this.
    return createIndex(row, column, t);
}

QModelIndex TMsgLibModel::parent(const QModelIndex &child) const
{
    if (!child.isValid())
        return {};
    auto *t = static_cast<TTop *>(child.internalPointer());
    if (!t)
        return {};
    // The row is searched for on each call, so it follows the current filter and earlier inserts
    // or removals.
    const int r = visibleRowOfTop(t);
    return r < 0 ? QModelIndex() : createIndex(r, 0, nullptr);
}

int TMsgLibModel::rowCount(const QModelIndex &parent) const
{
    if (!parent.isValid())
        return int(IsFiltered() ? m_vis.size() : m_all.size());
    if (parent.internalPointer() || parent.column() != 0)
        return 0;
    TTop *t = topAt(parent.row());
    return t && t->Cat ? kidCount(t) : 0;
}

int TMsgLibModel::columnCount(const QModelIndex &) const
{
    return ColCount;
}

bool TMsgLibModel::hasChildren(const QModelIndex &parent) const
{
    return rowCount(parent) > 0;
}

QVariant TMsgLibModel::data(const QModelIndex &index, int role) const
{
    const PMsgListEntry e = EntryAt(index);
    if (!e)
        return {};
    switch (role) {
    case Qt::DisplayRole:
        switch (index.column()) {
        case ColName: return e->sName;
        case ColBA: return e->bCat ? QString() : (e->bText ? QStringLiteral("T") : QStringLiteral("B"));
        case ColData: return e->bCat ? QString() : e->sData;
        case ColInfo: return e->bCat ? QString() : e->sInfo;
        default: return {};
        }
    // The kind and the NodeId are answered for every column, not just the name column.
    case NodeKindRole: return NodeKind(index);
    case NodeIdRole: return NodeId(index);
    default: return {};
    }
}

QVariant TMsgLibModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    switch (section) {
    case ColName: return QStringLiteral("Name");
    case ColBA: return QStringLiteral("B/A");
    case ColData: return QStringLiteral("Hex-Data");
    case ColInfo: return QStringLiteral("Info");
    default: return QString();
    }
}

Qt::ItemFlags TMsgLibModel::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
}
