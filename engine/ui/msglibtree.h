// The message library tree as views draw it: TMsgLibModel (engine/msglibmodel.h) with the
// library's look (font size 8, navy texts, category names bold maroon, images of a closed and
// an open category and of a message) and a routine that sets up a QTreeView for it (cream
// background, navy selection with white text, tree lines, full-row selection, uniform row
// heights so 100000 rows lay out at once). Shared by the library dialog and the library
// editor program. GUI thread only.
#pragma once

#include "engine/msglibmodel.h"

#include <QColor>
#include <QFont>
#include <QIcon>
#include <QPointer>
#include <QTreeView>

class QTreeView;

class TMsgLibTreeModel : public TMsgLibModel {
    Q_OBJECT
public:
    explicit TMsgLibTreeModel(QList<PMsgListEntry> *List = &MsgList, QObject *parent = nullptr);
    // The view whose expanded state chooses the category image (may be nullptr).
    void SetView(QTreeView *View) { m_view = View; }
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;

private:
    QPointer<QTreeView> m_view;
    // Made once: the rows ask for them at every paint.
    QIcon m_msgIcon, m_closedIcon, m_openIcon;
    QFont m_font, m_boldFont;
    QColor m_navy{0x00, 0x00, 0x80}, m_maroon{0x80, 0x00, 0x00};
};

// Look and behaviour of a library tree: the model set, column 0 hidden, column 2 fixed.
void SetupMsgLibTreeView(QTreeView *View, TMsgLibTreeModel *Model);
