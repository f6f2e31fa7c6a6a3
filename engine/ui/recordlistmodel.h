// A flat table model over records the window keeps by pointer (automatic-response entries,
// rules, client nodes): the rows are the records in display order, and every text, image,
// colour and check state is computed by the owner's callbacks when the view asks, so the view
// always shows the records as they stand. The model never owns or frees a record; its owner
// appends and removes rows as it adds and frees records. GUI thread only.
#pragma once

#include <QAbstractTableModel>
#include <QList>
#include <QStringList>

#include <functional>

class QTreeView;

// The look of the record lists: the model set, flat rows of uniform height, full-row
// selection, Background ($BBGGRR) behind the rows, navy selection with white text, font size 8
// in navy (Text, $BBGGRR) unless a cell gives its own colour.
void SetupRecordListView(QTreeView *View, QAbstractItemModel *Model, quint32 Background, quint32 Text = 0x800000);
// Rows of the view at least Height pixels high.
void SetRecordListRowHeight(QTreeView *View, int Height);

template <typename T>
class TRecordListModel : public QAbstractTableModel {
public:
    explicit TRecordListModel(const QStringList &Headers, QObject *parent = nullptr)
        : QAbstractTableModel(parent), m_headers(Headers)
    {}

    // The value of one cell for a role (Qt::DisplayRole, Qt::DecorationRole, Qt::ForegroundRole,
    // Qt::CheckStateRole ...); an invalid QVariant for nothing.
    std::function<QVariant(const T &Row, int Column, int Role)> CellData;
    // The check box of column 0 was changed by the user.
    std::function<void(const T &Row, bool Checked)> RowChecked;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override
    {
        return parent.isValid() ? 0 : int(m_rows.size());
    }
    int columnCount(const QModelIndex &parent = QModelIndex()) const override
    {
        return parent.isValid() ? 0 : int(m_headers.size());
    }
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override
    {
        if (!index.isValid() || index.row() >= m_rows.size() || !CellData)
            return {};
        return CellData(m_rows.at(index.row()), index.column(), role);
    }
    bool setData(const QModelIndex &index, const QVariant &value, int role) override
    {
        if (!index.isValid() || index.row() >= m_rows.size() || role != Qt::CheckStateRole || index.column() != 0)
            return false;
        if (RowChecked)
            RowChecked(m_rows.at(index.row()), Qt::CheckState(value.toInt()) == Qt::Checked);
        RefreshRow(index.row());
        return true;
    }
    Qt::ItemFlags flags(const QModelIndex &index) const override
    {
        if (!index.isValid())
            return Qt::NoItemFlags;
        Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
        if (index.column() == 0)
            f |= Qt::ItemIsUserCheckable;
        return f;
    }
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override
    {
        if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < m_headers.size())
            return m_headers.at(section);
        return QAbstractTableModel::headerData(section, orientation, role);
    }

    const QList<T> &Rows() const { return m_rows; }
    qsizetype Count() const { return m_rows.size(); }
    const T &At(qsizetype i) const { return m_rows.at(i); }
    qsizetype IndexOf(const T &Row) const { return m_rows.indexOf(Row); }

    void Append(const T &Row)
    {
        beginInsertRows(QModelIndex(), int(m_rows.size()), int(m_rows.size()));
        m_rows.append(Row);
        endInsertRows();
    }
    void RemoveAt(qsizetype i)
    {
        if (i < 0 || i >= m_rows.size())
            return;
        beginRemoveRows(QModelIndex(), int(i), int(i));
        m_rows.removeAt(i);
        endRemoveRows();
    }
    // Many rows at once (one insertion for the view).
    void AppendAll(const QList<T> &Rows)
    {
        if (Rows.isEmpty())
            return;
        beginInsertRows(QModelIndex(), int(m_rows.size()), int(m_rows.size() + Rows.size()) - 1);
        m_rows.append(Rows);
        endInsertRows();
    }
    // The rows replaced by Rows (one reset for the view).
    void Reset(const QList<T> &Rows)
    {
        beginResetModel();
        m_rows = Rows;
        endResetModel();
    }
    void Clear()
    {
        beginResetModel();
        m_rows.clear();
        endResetModel();
    }
    // All rows at once (one reset).
    void SetRows(QList<T> Rows)
    {
        beginResetModel();
        m_rows = std::move(Rows);
        endResetModel();
    }
    // Every cell is drawn again from the records.
    void RefreshAll()
    {
        if (!m_rows.isEmpty())
            emit dataChanged(index(0, 0), index(int(m_rows.size()) - 1, int(m_headers.size()) - 1));
    }
    void RefreshRow(qsizetype i)
    {
        if (i >= 0 && i < m_rows.size())
            emit dataChanged(index(int(i), 0), index(int(i), int(m_headers.size()) - 1));
    }

private:
    QStringList m_headers;
    QList<T> m_rows;
};
