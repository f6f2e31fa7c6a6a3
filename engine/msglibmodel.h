// The message library as a tree model: the library list (MsgList, or any list of
// PMsgListEntry in file order) shown as categories (top nodes) with their messages (child
// nodes). An entry with bCat set is a category; every other entry belongs to the nearest
// category before it. Messages in front of the first category have no category and are shown
// as top nodes of their own (kind 1), so nothing in a file stays hidden.
//
// Shared by the library dialog (engine/ui/frm_msg.h), the sending pages and the library
// editor program. The model is the one way to change the library list while a view shows it:
// AddCategory, AddMessage, DeleteNode and EntryChanged change the list and the tree together
// (the list keeps file order, so WriteMsgLibrary stores what the tree shows). The list and its
// records stay owned by the caller (MsgList by the main window); DeleteNode frees the records
// it removes. The model writes no file: callers save after each change (engine/msglibfile.h).
//
// Columns: 0 hidden (no caption), 1 "Name" (the tree column), 2 "B/A" ("T" text message,
// "B" other message, empty for a category), 3 "Hex-Data" (sData), 4 "Info" (sInfo). Texts are
// computed when drawn. Fonts, colours and images are the view's (engine/ui/msglibtree.h).
//
// Each node carries its NodeId, a running number given when the tree is built (FillTree
// restarts at 0 and counts over all nodes in list order) or when a node is added.
//
// Filter: SetFilter keeps the messages whose name, data or information holds the text (case
// does not matter), with their categories; a category whose own name holds the text keeps all
// its messages. It runs over the records in memory and rebuilds the rows in one reset, so a
// library of 100000 messages filters within a keystroke. While a filter is set, every change
// resets the model (views keep nothing but what the caller selects again).
//
// GUI thread only (the list is a GUI-thread list).
#pragma once

#include "core/gen_datadefs.h"

#include <QAbstractItemModel>
#include <QList>
#include <QString>
#include <QStringMatcher>

#include <memory>
#include <vector>

class TMsgLibModel : public QAbstractItemModel {
    Q_OBJECT
public:
    enum TColumn : int { ColHidden = 0, ColName = 1, ColBA = 2, ColData = 3, ColInfo = 4, ColCount = 5 };
    enum TNodeKind : qint32 { nkCategory = 0, nkMessage = 1 };
    enum TRole : int { NodeKindRole = Qt::UserRole + 1, NodeIdRole, EntryRole };

    explicit TMsgLibModel(QList<PMsgListEntry> *List = &MsgList, QObject *parent = nullptr);
    ~TMsgLibModel() override;

    QList<PMsgListEntry> *List() const { return m_list; }
    // Empties the tree and rebuilds it from the list; NodeIds restart at 0. The filter stays.
    void FillTree();
    // Empties the tree (the list is not touched).
    void ClearTree();
    // Number of nodes in the tree without the filter (categories and messages).
    qint32 NodeCount() const;
    qint32 NextNodeId() const { return m_nextNodeId; }

    // ---- nodes ----
    PMsgListEntry EntryAt(const QModelIndex &index) const;
    // nkCategory or nkMessage; -1 for an invalid index.
    qint32 NodeKind(const QModelIndex &index) const;
    // -1 for an invalid index.
    qint32 NodeId(const QModelIndex &index) const;
    // Column 0 index of the node with that NodeId among the rows shown; invalid when none.
    QModelIndex IndexOfNodeId(qint32 NodeId) const;
    QModelIndex IndexOfEntry(PMsgListEntry Entry) const;
    // The category node of a node: the node itself for a category, its parent for a message
    // (invalid for a message without category).
    QModelIndex CategoryIndex(const QModelIndex &index) const;
    // The first top node that is a category named Name; invalid when none is shown.
    QModelIndex FindCategory(const QString &Name) const;
    // The first category entry named Name in the list (also while filtered away), or nullptr.
    PMsgListEntry FindCategoryEntry(const QString &Name) const;

    // ---- changes (list and tree together) ----
    // Appends the category (bCat is set) to the list and gives it a new top node. The model
    // takes nothing over: the list owns the entry. Answers the new node.
    QModelIndex AddCategory(PMsgListEntry Category);
    // Inserts Msg into the list directly after the last entry of Category's group (after the
    // category itself when it has no messages yet) and gives it a new child node at the end of
    // that category. A nullptr Category puts the message at the end of the messages without
    // category. Answers the new node (invalid when filtered away or Msg is nullptr).
    QModelIndex AddMessageToCategory(PMsgListEntry Category, PMsgListEntry Msg);
    // The same for the category of a node (the node itself or the parent of a message).
    QModelIndex AddMessage(const QModelIndex &Node, PMsgListEntry Msg);
    // Category: each of its messages and then the category leave the list and are freed.
    // Message: that one entry. Answers the number of entries removed.
    qint32 DeleteNode(const QModelIndex &Node);
    // The entry of the node was changed in place: its row is drawn again (or the filter run
    // again while one is set).
    void EntryChanged(const QModelIndex &Node);

    // ---- filter ----
    void SetFilter(const QString &Text);
    QString Filter() const { return m_filter; }
    bool IsFiltered() const { return !m_filter.isEmpty(); }

    // ---- QAbstractItemModel ----
    QModelIndex index(int row, int column, const QModelIndex &parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex &child) const override;
    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    bool hasChildren(const QModelIndex &parent = QModelIndex()) const override;

private:
    struct TChild {
        PMsgListEntry Entry;
        qint32 Id;
    };
    struct TTop {
        PMsgListEntry Entry;
        qint32 Id;
        bool Cat;
        std::vector<TChild> Kids;    // all messages of the category
        std::vector<qint32> VisKids; // positions in Kids shown (filtered); unused without filter
        bool Shown = false;          // shown under the filter
        bool OwnMatch = false;       // a category whose own name holds the filter
    };

    bool matches(PMsgListEntry Entry) const;
    // Incremental: the filter grew from one that the rows still reflect, so only the rows
    // shown now can stay.
    void applyFilter(bool Incremental = false);
    // The top node shown at row (nullptr outside).
    TTop *topAt(int row) const;
    int visibleRowOfTop(const TTop *t) const;
    int topPosOf(const TTop *t) const;
    int kidCount(const TTop *t) const;
    const TChild *kidAt(const TTop *t, int row) const;
    qsizetype listPosAfterGroup(PMsgListEntry Category) const;

    QList<PMsgListEntry> *m_list;
    std::vector<std::unique_ptr<TTop>> m_all;
    std::vector<TTop *> m_vis; // top nodes shown (filtered); unused without filter
    qint32 m_nextNodeId = 0;
    QString m_filter;
    QStringMatcher m_matcher;
};
