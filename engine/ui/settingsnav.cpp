// The settings dialogs' tree navigation (see the header).
#include "engine/ui/settingsnav.h"

#include "core/datadefs_log.h"
#include "core/ui/fr_logset.h"

#include <QColor>
#include <QGroupBox>
#include <QLabel>
#include <QLayout>
#include <QStackedWidget>
#include <QTreeWidget>

// Ties the current item of a tree to the page a stacked widget shows, and lends one shared log
// settings frame to a dialog group. Build stores page index and caption in each node, and
// FocusChanged reads them back when the current item changes, whether the user or FocusPage moved
// it. Each Build call connects the signal again, so one call per object keeps one handler per
// change. In the log part the global LogProps holds the accepted values and the frame the open
// edits, so Take has to run before Save for edits to be written.
TSettingsNav::TSettingsNav(QTreeWidget *Tree, QStackedWidget *Pages, QLabel *Caption, QObject *Parent)
    : QObject(Parent), m_tree(Tree), m_pages(Pages), m_caption(Caption)
{}

void TSettingsNav::Build(const QList<TSettingsNavNode> &Nodes)
{
    m_tree->setHeaderHidden(true);
    QFont bold = m_tree->font();
    bold.setBold(true);
    m_tree->setFont(bold);
    m_tree->setStyleSheet(QStringLiteral("QTreeWidget::item:selected { color: white; background: #000080; }"));
    m_tree->clear();
    auto *root = new QTreeWidgetItem(m_tree, {QStringLiteral("Settings")});
    root->setData(0, RolePage, -1);
    root->setData(0, RoleLevel, 0);
    root->setData(0, RoleIndex, 0);
    root->setForeground(0, QColor(0x80, 0, 0));
    int index = 1;
    for (const TSettingsNavNode &n : Nodes) {
        auto *it = new QTreeWidgetItem(root, {n.Text});
        it->setData(0, RolePage, n.Page);
        it->setData(0, RoleCaption, n.Caption);
        it->setData(0, RoleLevel, 1);
        it->setData(0, RoleIndex, index++);
        it->setForeground(0, QColor(0, 0, 0x80));
    }
    m_tree->expandAll();
    // Connected last, so that on the first Build the clearing and filling above do not run
    // FocusChanged.
    connect(m_tree, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem *cur) { FocusChanged(cur); });
}

void TSettingsNav::FocusChanged(QTreeWidgetItem *Item)
{
    if (!Item || (Blocked && Blocked()))
        return;
    if (Item->data(0, RoleLevel).toInt() == 0) {
        for (int i = 0; i < Item->childCount(); ++i)
            if (!Item->child(i)->isHidden()) {
                // This emits currentItemChanged, so a nested FocusChanged call shows the child's
                // page before this one returns. With every child hidden the root keeps the focus
                // and the old page stays.
                m_tree->setCurrentItem(Item->child(i));
                return;
            }
        return;
    }
    const int page = Item->data(0, RolePage).toInt();
    // With 5 pages in the stack, 0 to 4 pass; a node left at the default -1 changes neither page
    // nor caption.
    if (page < 0 || page >= m_pages->count())
        return;
    m_pages->setCurrentIndex(page);
    if (m_caption)
        m_caption->setText(Item->data(0, RoleCaption).toString());
}

// Looks at the root's direct children only; of two nodes with the same page the first wins. Null
// before Build or for an unknown page.
QTreeWidgetItem *TSettingsNav::NodeOfPage(int Page) const
{
    QTreeWidgetItem *root = m_tree->topLevelItem(0);
    if (!root)
        return nullptr;
    for (int i = 0; i < root->childCount(); ++i)
        if (root->child(i)->data(0, RolePage).toInt() == Page)
            return root->child(i);
    return nullptr;
}

void TSettingsNav::FocusPage(int Page)
{
    QTreeWidgetItem *n = NodeOfPage(Page);
    if (!n || n->isHidden())
        n = m_tree->topLevelItem(0);
    if (!n)
        return;
    // Setting the item that is already current emits no signal, so the page is then brought up by
    // a direct call.
    if (m_tree->currentItem() == n)
        FocusChanged(n);
    else
        m_tree->setCurrentItem(n);
}

void TSettingsNav::SetPageVisible(int Page, bool Visible)
{
    if (QTreeWidgetItem *n = NodeOfPage(Page))
        n->setHidden(!Visible);
}

bool TSettingsNav::PageVisible(int Page) const
{
    QTreeWidgetItem *n = NodeOfPage(Page);
    return n && !n->isHidden();
}

// ---- the log settings frame lent to the "Log-Options" group -----------------------------------

TSettingsLogOptions::TSettingsLogOptions(QGroupBox *Group) : m_group(Group) {}

bool TSettingsLogOptions::Lent() const
{
    return LogSetting_Frame && LogSetting_Frame->parentWidget() == m_group;
}

void TSettingsLogOptions::Lend()
{
    if (!LogSetting_Frame)
        return;
    // A second Lend leaves the frame where it is but still reloads LogProps over its open edits.
    if (!Lent()) {
        LogSetting_Frame->setParent(m_group);
        m_group->layout()->addWidget(LogSetting_Frame);
    }
    LogSetting_Frame->SetLogProperties(LogProps);
    LogSetting_Frame->ShowLogProperties();
    // Changing a widget's parent hides it, so it has to be shown explicitly.
    LogSetting_Frame->show();
}

void TSettingsLogOptions::Take()
{
    if (Lent())
        LogProps = LogSetting_Frame->Props;
}

void TSettingsLogOptions::Close(bool Accepted)
{
    if (!LogSetting_Frame)
        return;
    // Cancelled edits must not reach the viewer path or the file.
    if (!Accepted && Lent())
        LogSetting_Frame->SetLogProperties(LogProps);
    // Has to follow the reset above: once the frame has left the group, Lent() is false.
    GiveBack();
    LogSetting_Frame->UpdateViewer();
}

void TSettingsLogOptions::GiveBack()
{
    if (Lent()) {
        LogSetting_Frame->hide();
        LogSetting_Frame->setParent(nullptr);
    }
}

bool TSettingsLogOptions::Save() const
{
    // Nothing to write counts as success.
    if (!LogSetting_Frame || LogIniFile.isEmpty())
        return true;
    LogSetting_Frame->Props = LogProps;
    if (LogSetting_Frame->SaveToIni(LogIniFile))
        return true;
    QueueLog(QStringLiteral("write log settings failed: ") + LogIniFile, lvError);
    return false;
}
