#include "engine/ui/msglibtree.h"

#include <QApplication>
#include <QColor>
#include <QFont>
#include <QHeaderView>
#include <QIcon>
#include <QPalette>
#include <QStyle>
#include <QTreeView>

TMsgLibTreeModel::TMsgLibTreeModel(QList<PMsgListEntry> *List, QObject *parent) : TMsgLibModel(List, parent) {}

QVariant TMsgLibTreeModel::data(const QModelIndex &index, int role) const
{
    switch (role) {
    case Qt::FontRole: {
        QFont f(QApplication::font());
        f.setPointSize(8);
        if (index.column() == ColName && NodeKind(index) == nkCategory)
            f.setBold(true);
        return f;
    }
    case Qt::ForegroundRole:
        if (index.column() == ColName && NodeKind(index) == nkCategory)
            return QColor(0x80, 0x00, 0x00); // maroon
        return QColor(0x00, 0x00, 0x80);     // navy
    case Qt::DecorationRole: {
        if (index.column() != ColName)
            return {};
        QStyle *st = QApplication::style();
        if (NodeKind(index) == nkMessage)
            return st->standardIcon(QStyle::SP_FileIcon);
        const bool open = m_view && m_view->isExpanded(index) && rowCount(index) > 0;
        return st->standardIcon(open ? QStyle::SP_DirOpenIcon : QStyle::SP_DirClosedIcon);
    }
    default:
        return TMsgLibModel::data(index, role);
    }
}

void SetupMsgLibTreeView(QTreeView *View, TMsgLibTreeModel *Model)
{
    View->setModel(Model);
    Model->SetView(View);
    View->setUniformRowHeights(true);
    View->setRootIsDecorated(true);
    View->setSelectionBehavior(QAbstractItemView::SelectRows);
    View->setSelectionMode(QAbstractItemView::SingleSelection);
    View->setAllColumnsShowFocus(true);
    View->setEditTriggers(QAbstractItemView::NoEditTriggers);
    View->setTreePosition(TMsgLibModel::ColName);
    View->setColumnHidden(TMsgLibModel::ColHidden, true);
    View->header()->setSectionResizeMode(TMsgLibModel::ColBA, QHeaderView::Fixed);
    View->header()->setStretchLastSection(true);
    QPalette pal = View->palette();
    pal.setColor(QPalette::Base, QColor(0xFF, 0xFB, 0xF0)); // cream
    pal.setColor(QPalette::Highlight, QColor(0x00, 0x00, 0x80));
    pal.setColor(QPalette::HighlightedText, Qt::white);
    View->setPalette(pal);
    // Selected rows are drawn white whatever colour the model gives.
    View->setStyleSheet(QStringLiteral("QTreeView::item:selected { color: white; background: #000080; }"));
}
