/*
 * Gives a tree view the look of a flat record list and, through a delegate, a minimum row height.
 */
#include "engine/ui/recordlistmodel.h"

#include "controls/colorutil.h"

#include <QHeaderView>
#include <QStyledItemDelegate>
#include <QTreeView>

namespace {

class TRowHeightDelegate : public QStyledItemDelegate {
public:
    TRowHeightDelegate(int Height, QObject *parent) : QStyledItemDelegate(parent), m_height(Height) {}
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        QSize s = QStyledItemDelegate::sizeHint(option, index);
        // The height is a floor: with m_height 20 a hint of 16 becomes 20, while 24 stays 24.
        s.setHeight(qMax(s.height(), m_height));
        return s;
    }

private:
    int m_height;
};

} // namespace

void SetRecordListRowHeight(QTreeView *View, int Height)
{
    // A view does not own its delegate, so View is made the parent that frees it.
    View->setItemDelegate(new TRowHeightDelegate(Height, View));
}

void SetupRecordListView(QTreeView *View, QAbstractItemModel *Model, quint32 Background, quint32 Text)
{
    View->setModel(Model);
    View->setRootIsDecorated(false);
    View->setItemsExpandable(false);
    // The view measures one row and uses that height for all, so rows must not need different
    // heights.
    View->setUniformRowHeights(true);
    View->setAllColumnsShowFocus(true);
    View->setSelectionBehavior(QAbstractItemView::SelectRows);
    View->setSelectionMode(QAbstractItemView::SingleSelection);
    View->setEditTriggers(QAbstractItemView::NoEditTriggers);
    View->header()->setSectionsMovable(true);
    View->header()->setStretchLastSection(false);
    QFont f = View->font();
    f.setPointSize(8);
    View->setFont(f);
    QPalette p = View->palette();
    p.setColor(QPalette::Base, ColorToQColor(TColor(Background)));
    p.setColor(QPalette::Text, ColorToQColor(TColor(Text)));
    // In $BBGGRR order 0x800000 is blue 128 with no green or red.
    p.setColor(QPalette::Highlight, ColorToQColor(TColor(0x800000)));
    p.setColor(QPalette::HighlightedText, Qt::white);
    View->setPalette(p);
}
