// The navigation of the programs' settings dialogs: a tree (root "Settings", one child per
// page) on the left and one page of a QStackedWidget at a time on the right, with the focused
// node's page caption above it. The root is drawn maroon, the page nodes navy, all bold; the
// selected node white on navy. Focusing the root moves the focus to its first visible child;
// focusing a page node shows its page alone and its caption. Node data: page index (-1 for the
// root), page caption, level (0 root, 1 page), running number from 0.
//
// A node may be hidden (SetPageVisible): the dialog then cannot be navigated to that page. GUI
// thread only.
#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <functional>

class QLabel;
class QStackedWidget;
class QTreeWidget;
class QTreeWidgetItem;

struct TSettingsNavNode {
    QString Text;
    QString Caption;
    int Page = -1;
};

class TSettingsNav : public QObject {
public:
    enum : int { RolePage = 0x0100 + 1, RoleCaption, RoleLevel, RoleIndex };

    TSettingsNav(QTreeWidget *Tree, QStackedWidget *Pages, QLabel *Caption, QObject *Parent = nullptr);
    // Styles the tree and fills it; the focus changes run FocusChanged from then on.
    void Build(const QList<TSettingsNavNode> &Nodes);
    void FocusChanged(QTreeWidgetItem *Item);
    // Focuses the node of Page (the first page node when Page has none or is hidden).
    void FocusPage(int Page);
    void SetPageVisible(int Page, bool Visible);
    bool PageVisible(int Page) const;
    QTreeWidgetItem *NodeOfPage(int Page) const;
    // While it answers true, focus changes do nothing (the program is closing).
    std::function<bool()> Blocked;

private:
    QTreeWidget *m_tree;
    QStackedWidget *m_pages;
    QLabel *m_caption;
};
