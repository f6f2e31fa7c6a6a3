// The parameter tree of the multi-set forms (the rack's and the toolbox's "Setup Parametres"):
// a tree model of rows the form fills (AddRow: group headers at the top, parameters under them,
// further levels where a form has them) with three columns "Parameter", "Type" and "Value".
// A row's data is the form's own record; TRow tells the model about it:
//   using Data = <the record>;
//   static QString Name(const Data &);   // column "Parameter"
//   static bool Header(const Data &);    // a group header (maroon, bold, no box)
//   static qint32 Id(const Data &);      // the parameter id; -1 for a row without a value
//   static qint32 ValType(const Data &); // 1 integer, 2 string, 3 pointer, 4 bool
//   static constexpr bool BlackValueColumns; // "Type" and "Value" always drawn black
// A row has a box (Checkable) unless it is a header or has the id -1; rows of the id -1 are
// drawn navy and bold, parameters black. "Type" is the word of ValType, "Value" the text
// ValueText gives; both are empty for rows without a box. Ticking a box (setData with
// Qt::CheckStateRole, as a click does) stores the state, redraws the row and calls RowChecked.
// GUI thread only.
#pragma once

#include <QAbstractItemModel>
#include <QColor>
#include <QFont>
#include <QString>
#include <functional>
#include <memory>
#include <vector>

// The word of the "Type" column.
QString MultiSetTypeWord(qint32 ValType);

template <typename TRow>
struct TMultiSetNode {
    typename TRow::Data Data;
    Qt::CheckState Check = Qt::Unchecked;
    TMultiSetNode *Parent = nullptr;
    std::vector<std::unique_ptr<TMultiSetNode>> Children;
    int Row() const
    {
        if (!Parent)
            return 0;
        for (size_t i = 0; i < Parent->Children.size(); ++i)
            if (Parent->Children[i].get() == this)
                return int(i);
        return 0;
    }
    bool Checkable() const { return !TRow::Header(Data) && TRow::Id(Data) != -1; }
};

template <typename TRow>
class TMultiSetModel : public QAbstractItemModel {
public:
    using TData = typename TRow::Data;
    using TNode = TMultiSetNode<TRow>;

    explicit TMultiSetModel(QObject *parent) : QAbstractItemModel(parent) {}

    std::function<void(const QModelIndex &, bool)> RowChecked;
    std::function<QString(const TData &)> ValueText;
    TNode Root;

    void Clear()
    {
        beginResetModel();
        Root.Children.clear();
        endResetModel();
    }
    TNode *AddRow(TNode *Parent, const TData &D)
    {
        TNode *p = Parent ? Parent : &Root;
        beginInsertRows(IndexOf(Parent), int(p->Children.size()), int(p->Children.size()));
        auto n = std::make_unique<TNode>();
        n->Data = D;
        n->Parent = p;
        TNode *raw = n.get();
        p->Children.push_back(std::move(n));
        endInsertRows();
        return raw;
    }
    static TNode *Node(const QModelIndex &i)
    {
        return i.isValid() ? static_cast<TNode *>(i.internalPointer()) : nullptr;
    }
    QModelIndex IndexOf(TNode *n, int col = 0) const
    {
        return (n && n != &Root) ? createIndex(n->Row(), col, n) : QModelIndex();
    }
    void RefreshNode(TNode *n)
    {
        if (n && n != &Root)
            emit dataChanged(IndexOf(n, 0), IndexOf(n, 2));
    }
    // Every row in tree order (a row before its children) until F answers false.
    void Walk(const std::function<bool(TNode *)> &F) const { walk(&Root, F); }

    QModelIndex index(int row, int column, const QModelIndex &parent) const override
    {
        const TNode *p = parent.isValid() ? Node(parent) : &Root;
        if (!p || row < 0 || row >= int(p->Children.size()))
            return {};
        return createIndex(row, column, p->Children[size_t(row)].get());
    }
    QModelIndex parent(const QModelIndex &child) const override
    {
        TNode *n = Node(child);
        if (!n || !n->Parent || n->Parent == &Root)
            return {};
        return createIndex(n->Parent->Row(), 0, n->Parent);
    }
    int rowCount(const QModelIndex &parent) const override
    {
        if (parent.isValid() && parent.column() != 0)
            return 0;
        const TNode *p = parent.isValid() ? Node(parent) : &Root;
        return p ? int(p->Children.size()) : 0;
    }
    int columnCount(const QModelIndex &) const override { return 3; }
    QVariant headerData(int section, Qt::Orientation o, int role) const override
    {
        if (o != Qt::Horizontal || role != Qt::DisplayRole)
            return {};
        static const char *names[] = {"Parameter", "Type", "Value"};
        return section >= 0 && section < 3 ? QString::fromLatin1(names[section]) : QString();
    }
    Qt::ItemFlags flags(const QModelIndex &i) const override
    {
        TNode *n = Node(i);
        if (!n)
            return Qt::NoItemFlags;
        Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
        if (i.column() == 0 && n->Checkable())
            f |= Qt::ItemIsUserCheckable;
        return f;
    }
    QVariant data(const QModelIndex &i, int role) const override
    {
        TNode *n = Node(i);
        if (!n)
            return {};
        const TData &d = n->Data;
        const bool header = TRow::Header(d);
        const bool noValue = header || TRow::Id(d) == -1;
        switch (role) {
        case Qt::DisplayRole:
            if (i.column() == 0)
                return TRow::Name(d);
            if (noValue)
                return QString();
            return i.column() == 1 ? MultiSetTypeWord(TRow::ValType(d)) : ValueText ? ValueText(d) : QString();
        case Qt::CheckStateRole:
            if (i.column() == 0 && n->Checkable())
                return int(n->Check);
            return {};
        case Qt::ForegroundRole:
            if (i.column() != 0)
                return TRow::BlackValueColumns ? QVariant(QColor(Qt::black)) : QVariant();
            if (header)
                return QColor(128, 0, 0);
            return noValue ? QColor(0, 0, 128) : QColor(Qt::black);
        case Qt::FontRole:
            if (i.column() == 0 && noValue) {
                QFont f;
                f.setPointSize(8);
                f.setBold(true);
                return f;
            }
            return {};
        default: return {};
        }
    }
    bool setData(const QModelIndex &i, const QVariant &v, int role) override
    {
        TNode *n = Node(i);
        if (!n || role != Qt::CheckStateRole || !n->Checkable())
            return false;
        const bool on = Qt::CheckState(v.toInt()) != Qt::Unchecked;
        n->Check = on ? Qt::Checked : Qt::Unchecked;
        RefreshNode(n);
        if (RowChecked)
            RowChecked(IndexOf(n), on);
        return true;
    }

private:
    static bool walk(const TNode *p, const std::function<bool(TNode *)> &F)
    {
        for (const auto &c : p->Children) {
            if (!F(c.get()) || !walk(c.get(), F))
                return false;
        }
        return true;
    }
};
