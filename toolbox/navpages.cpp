/*
 * Ties a tree to a tab widget so that focusing a tree entry decides which tab can be seen. AddNode
 * packs each entry's data into the item itself, and NodeData unpacks it again, so no separate list
 * has to be kept in step with the tree. A focus change, by the user or through Focus, runs
 * ShowFocusedPage, which shows the entry's page through ShowPage and then hides the others.
 */
#include "toolbox/navpages.h"

#include <QPalette>
#include <QTabWidget>
#include <QTreeWidget>

namespace zeltoolbox {

namespace {
constexpr int kDataRole = Qt::UserRole + 1;
}

TNavPages::TNavPages(QTreeWidget *Tree, QTabWidget *Pages, QObject *parent)
    : QObject(parent), m_tree(Tree), m_pages(Pages)
{
    m_tree->setHeaderHidden(true);
    m_tree->setColumnCount(1);
    m_tree->setRootIsDecorated(true);
    m_tree->setStyleSheet(QStringLiteral("QTreeWidget { background: #FFFCF0; }"
                                         "QTreeWidget::item:selected { background: #000080; color: white; }"));
    connect(m_tree, &QTreeWidget::currentItemChanged, this, [this] { ShowFocusedPage(); });
}

QTreeWidgetItem *TNavPages::AddNode(qint32 Level, const QString &Text, const QString &Caption, qint32 PageIndex,
                                    QTreeWidgetItem *Parent)
{
    auto *item = Parent ? new QTreeWidgetItem(Parent) : new QTreeWidgetItem(m_tree);
    item->setText(0, Text);
    QFont f = m_tree->font();
    f.setBold(true);
    item->setFont(0, f);
    item->setForeground(0, Level == 0 ? QColor(0x80, 0, 0) : QColor(0, 0, 0x80));
    // The order of these five values is the contract with NodeData, which reads them back by
    // position. Level is taken as the caller gives it and is not checked against Parent.
    item->setData(0, kDataRole, QVariantList{m_count, Level, Text, Caption, PageIndex});
    ++m_count;
    return item;
}

void TNavPages::Clear()
{
    m_tree->clear();
    m_count = 0;
}

TNavNodeData TNavPages::NodeData(const QTreeWidgetItem *Item) const
{
    // A null item, or one without the five values, answers the defaults, so its iPage is -1 and
    // ShowFocusedPage takes it as having no page.
    TNavNodeData d;
    if (!Item)
        return d;
    const QVariantList v = Item->data(0, kDataRole).toList();
    if (v.size() != 5)
        return d;
    d.iIdx = v.at(0).toInt();
    d.iLevel = v.at(1).toInt();
    d.sText = v.at(2).toString();
    d.sCaption = v.at(3).toString();
    d.iPage = v.at(4).toInt();
    return d;
}

void TNavPages::ShowPage(qint32 PageIndex, bool Show, const QString &Caption)
{
    if (PageIndex < 0 || PageIndex >= m_pages->count())
        return;
    m_pages->setTabVisible(PageIndex, Show);
    m_pages->setTabText(PageIndex, Caption);
    if (Show)
        m_pages->setCurrentIndex(PageIndex);
}

void TNavPages::ShowFocusedPage()
{
    if (Suspended && Suspended())
        return;
    QTreeWidgetItem *node = m_tree->currentItem();
    // Focus sets the current item, which runs this routine again for the child. The return is
    // needed: going on with the root's own page number would hide the page the child has just
    // shown.
    if (node && NodeData(node).iLevel == 0 && node->childCount() > 0) {
        // The focus moves on to the first child, whose change shows its page.
        Focus(node->child(0));
        m_tree->viewport()->update();
        return;
    }
    const qint32 page = NodeData(node).iPage;
    // The chosen page first, so hiding the others never leaves no tab to stand on.
    if (node && page != -1)
        ShowPage(page, true, NodeData(node).sCaption);
    // With no node, or with page -1, this hides every tab. Hidden tabs lose their caption too;
    // ShowPage sets it again when the page is next chosen.
    for (int i = 0; i < m_pages->count(); ++i)
        if (i != page || !node)
            ShowPage(i, false, QString());
}

void TNavPages::Focus(QTreeWidgetItem *Item)
{
    if (!Item)
        return;
    m_tree->setCurrentItem(Item);
    Item->setSelected(true);
}

} // namespace zeltoolbox
