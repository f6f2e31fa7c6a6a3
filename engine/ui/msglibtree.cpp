/*
 * Adds fonts, colours and images to the library model and prepares a tree view to show them.
 * SetupMsgLibTreeView ties the two together: the view draws from the model, and the model asks the
 * view which categories are expanded to choose their image. Roles that data does not style go on
 * to TMsgLibModel.
 */
#include "engine/ui/msglibtree.h"

#include <QApplication>
#include <QColor>
#include <QFont>
#include <QHeaderView>
#include <QIcon>
#include <QPalette>
#include <QStyle>
#include <QTreeView>

// Icons and font are taken from the application's style and font at construction, so later changes
// to these do not reach an existing model.
TMsgLibTreeModel::TMsgLibTreeModel(QList<PMsgListEntry> *List, QObject *parent) : TMsgLibModel(List, parent)
{
    QStyle *st = QApplication::style();
    m_msgIcon = st->standardIcon(QStyle::SP_FileIcon);
    m_closedIcon = st->standardIcon(QStyle::SP_DirClosedIcon);
    m_openIcon = st->standardIcon(QStyle::SP_DirOpenIcon);
    m_font = QApplication::font();
    m_font.setPointSize(8);
    m_boldFont = m_font;
    m_boldFont.setBold(true);
}

QVariant TMsgLibTreeModel::data(const QModelIndex &index, int role) const
{
    switch (role) {
    case Qt::FontRole: return index.column() == ColName && NodeKind(index) == nkCategory ? m_boldFont : m_font;
    case Qt::ForegroundRole: return index.column() == ColName && NodeKind(index) == nkCategory ? m_maroon : m_navy;
    case Qt::DecorationRole: {
        if (index.column() != ColName)
            return {};
        if (NodeKind(index) == nkMessage)
            return m_msgIcon;
        // A category without rows shows the closed image even when the view has it expanded.
        // Without a view, or after the view is destroyed and the QPointer is null, categories show
        // as closed.
        const bool open = m_view && m_view->isExpanded(index) && rowCount(index) > 0;
        return open ? m_openIcon : m_closedIcon;
    }
    default: return TMsgLibModel::data(index, role);
    }
}

void SetupMsgLibTreeView(QTreeView *View, TMsgLibTreeModel *Model)
{
    // The model must be set before the column settings below, because the header has no sections
    // to hide or fix until then.
    View->setModel(Model);
    Model->SetView(View);
    View->setUniformRowHeights(true);
    View->setRootIsDecorated(true);
    View->setSelectionBehavior(QAbstractItemView::SelectRows);
    View->setSelectionMode(QAbstractItemView::SingleSelection);
    View->setAllColumnsShowFocus(true);
    View->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // The branches are drawn in the name column, since the first column is hidden.
    View->setTreePosition(TMsgLibModel::ColName);
    View->setColumnHidden(TMsgLibModel::ColHidden, true);
    View->header()->setSectionResizeMode(TMsgLibModel::ColBA, QHeaderView::Fixed);
    View->header()->setStretchLastSection(true);
    QPalette pal = View->palette();
    pal.setColor(QPalette::Base, QColor(0xFF, 0xFB, 0xF0)); // cream
    pal.setColor(QPalette::Highlight, QColor(0x00, 0x00, 0x80));
    pal.setColor(QPalette::HighlightedText, Qt::white);
    pal.setColor(QPalette::Inactive, QPalette::Highlight, QColor(0x00, 0x00, 0x80));
    pal.setColor(QPalette::Inactive, QPalette::HighlightedText, Qt::white);
    // Palette only, no style sheet: a style sheet would slow down the painting of every row.
    View->setPalette(pal);
}
