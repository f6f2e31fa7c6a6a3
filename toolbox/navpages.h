// TNavPages: the navigation of the toolbox's page dialogs (settings, group dialog). A tree of
// entries on the left picks one page of a tab widget at a time: the page whose entry has the
// focus is the only visible tab and carries the entry's caption; every other tab is hidden.
// Each tree node holds its TNavNodeData (running number in creation order, level, tree text,
// tab caption, page index, -1 for a node without a page). Focusing a level-0 node moves the
// focus on to its first child. Entries are drawn bold in navy (the roots in maroon), white
// while selected, on a cream background.
//
// The helper is owned by the dialog (a QObject child); it neither owns the tree nor the tab
// widget. GUI thread only.
#pragma once

#include <QObject>
#include <QString>
#include <functional>

class QTabWidget;
class QTreeWidget;
class QTreeWidgetItem;

namespace zeltoolbox {

struct TNavNodeData {
    qint32 iIdx = 0;
    qint32 iLevel = 0;
    QString sText;
    QString sCaption;
    qint32 iPage = -1;
};

class TNavPages : public QObject {
    Q_OBJECT
public:
    TNavPages(QTreeWidget *Tree, QTabWidget *Pages, QObject *parent);

    // Appends a node below Parent (nullptr: a root); its iIdx is the number of nodes made so far.
    QTreeWidgetItem *AddNode(qint32 Level, const QString &Text, const QString &Caption, qint32 PageIndex,
                             QTreeWidgetItem *Parent);
    // Empties the tree (and the running number).
    void Clear();
    // The page's tab shown or hidden; its caption set. Nothing for an index past the pages.
    void ShowPage(qint32 PageIndex, bool Show, const QString &Caption);
    // Every page hidden, then the focused node's page shown (a root passes the focus to its
    // first child). Nothing while Suspended answers true.
    void ShowFocusedPage();
    // Focuses and selects Item (the focus change shows its page).
    void Focus(QTreeWidgetItem *Item);
    TNavNodeData NodeData(const QTreeWidgetItem *Item) const;
    // Asked before a focus change shows a page (the program closing, for instance).
    std::function<bool()> Suspended;

    QTreeWidget *Tree() const { return m_tree; }
    QTabWidget *Pages() const { return m_pages; }

private:
    QTreeWidget *m_tree;
    QTabWidget *m_pages;
    qint32 m_count = 0;
};

} // namespace zeltoolbox
