// The message library dialog ("Messages", with the instance prefix): the library list MsgList
// (file MsgListFileName) as a tree of categories and their messages. It adds, edits and deletes
// categories and messages (TCategory_Form, TEditMsg_Form), copies a message's data to the
// clipboard, loads another library file, saves the library under a new name, and filters the
// tree by a text typed into Filter_Edit. Every change is written to the library file at once.
//
// Use from a sending page:
//   - to pick a message: ShowModal(); after QDialog::Accepted read SelectedMsg (nullptr when
//     no message was focused) and SelectedName ("<category>.<message>");
//   - while the dialog is visible (shown with show()): GetSelectedMessage();
//   - to file a message without showing the dialog: AddMessage(Entry, mltSingle / mltAyt);
//     the list takes the entry over.
// Closing always posts the program's action message with wParam 12 to the main window.
//
// The tree is a TMsgLibTreeModel (engine/ui/msglibtree.h) over MsgList; it is built when the
// dialog is shown and emptied when it closes, so MsgList may change while the dialog is hidden
// (AddMessage and FindOrAddCategory rebuild it first). Created once per program (Msg_Form,
// GetMsgForm). GUI thread only.
#pragma once

#include "core/gen_datadefs.h"
#include "engine/ui/msglibtree.h"

#include <QDialog>
#include <QString>

class QLineEdit;
class QPushButton;
class QToolButton;
class QTreeView;
class QWidget;

// The node focused when the library dialog last closed (0 at start).
extern qint32 LastNodeId;

class TMsg_Form : public QDialog {
    Q_OBJECT
public:
    explicit TMsg_Form(QWidget *parent = nullptr);
    ~TMsg_Form() override;

    QWidget *Panel5 = nullptr;
    QToolButton *Expand_TB = nullptr;
    QToolButton *Collapse_TB = nullptr;
    QToolButton *Load_TB = nullptr;
    QToolButton *Save_TB = nullptr;
    QToolButton *AddCat_TB = nullptr;
    QToolButton *EditCat_TB = nullptr;
    QToolButton *DelCat_TB = nullptr;
    QToolButton *AddMsg_TB = nullptr;
    QToolButton *EditMsg_TB = nullptr;
    QToolButton *DelMsg_TB = nullptr;
    QToolButton *Copy_TB = nullptr;
    QLineEdit *Filter_Edit = nullptr;
    QTreeView *Msg_VST = nullptr;
    QWidget *Bottom_Panel = nullptr;
    QPushButton *Ok_BitBtn = nullptr;
    QPushButton *Cancel_BitBtn = nullptr;

    TMsgLibTreeModel *Model() const { return m_model; }

    // The modal pick: cleared when the dialog is shown modally, set by OK.
    PMsgListEntry SelectedMsg = nullptr;
    QString SelectedName;

    // Shows the dialog modally (the pick of a sending page).
    int ShowModal();
    // Empties the tree and rebuilds it from MsgList; node ids restart at 0.
    void FillTree();
    // The entry of the first selected node when it is a message, else nullptr.
    PMsgListEntry GetSelectedMessage() const;
    // The category "SingleMsg" / "KeepAliveMsg" of Kind; created (appended to MsgList and the
    // tree, library file written) when missing.
    PMsgListEntry FindOrAddCategory(TMsgListType Kind);
    // Files Entry (the list takes it over) as the last message of the category of Kind and
    // writes the library file; false for nullptr.
    bool AddMessage(PMsgListEntry Entry, TMsgListType Kind);
    // Empties MsgList and reads MsgListFileName into it (the tree follows when shown) / writes
    // MsgList to MsgListFileName.
    bool ReadList();
    bool WriteList();

    // The focused node (column 0), invalid when none.
    QModelIndex FocusedNode() const;
    // Focuses, selects and scrolls to the node.
    void FocusNode(const QModelIndex &Node);

    void Expand_TBClick();
    void Collapse_TBClick();
    void Load_TBClick();
    void Save_TBClick();
    void AddCat_TBClick();
    void EditCat_TBClick();
    void DelCat_TBClick();
    void AddMsg_TBClick();
    void EditMsg_TBClick();
    void DelMsg_TBClick();
    void Copy_TBClick();
    void Ok_BitBtnClick();
    void Filter_EditChange();

protected:
    void showEvent(QShowEvent *e) override;
    void done(int r) override;

private:
    void formClose();
    void loadColumnWidths();
    void saveColumnWidths();
    QString geometryPrefix() const;
    bool confirm(const QString &text) const;

    TMsgLibTreeModel *m_model = nullptr;
    bool m_treeBuilt = false;
};

extern TMsg_Form *Msg_Form;
TMsg_Form *GetMsgForm();
