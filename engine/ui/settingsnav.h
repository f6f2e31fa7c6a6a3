// The navigation of the programs' settings dialogs: a tree (root "Settings", one child per
// page) on the left and one page of a QStackedWidget at a time on the right, with the focused
// node's page caption above it. The root is drawn maroon, the page nodes navy, all bold; the
// selected node white on navy. Focusing the root moves the focus to its first visible child;
// focusing a page node shows its page alone and its caption. Node data: page index (-1 for the
// root), page caption, level (0 root, 1 page), running number from 0.
//
// A node may be hidden (SetPageVisible): the dialog then cannot be navigated to that page. GUI
// thread only.
//
// The dialogs' "Log-Options" group (TSettingsLogOptions) hosts the log window's settings frame
// (LogSetting_Frame) while the dialog shows: Lend moves the frame into the group and shows the
// log settings as last accepted (LogProps); Take (OK) makes the frame's values the program's
// (LogProps); Close (every close, OK and Cancel) sets a cancelled frame back to LogProps, hands
// the frame back to the log window (no parent, hidden) and rebuilds the viewer path from what
// is then the frame's. Save writes LogProps, the values last accepted and never edits that
// were cancelled or are still open, to LogIniFile (a failure is logged, nothing else changes).
// Without a log window (no frame) all of them do nothing.
#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <functional>

class QGroupBox;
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

class TSettingsLogOptions {
public:
    // Group: the dialog's "Log-Options" group box, with a layout.
    explicit TSettingsLogOptions(QGroupBox *Group);
    void Lend();
    // Whether the frame sits in the group now.
    bool Lent() const;
    void Take();
    void Close(bool Accepted);
    // The frame back to the log window, nothing else (the dialog goes).
    void GiveBack();
    // False when LogIniFile could not be written.
    bool Save() const;

private:
    QGroupBox *m_group;
};
