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
// The toolbar, the tree and the commands on categories and messages are the ones the library
// editor has too (engine/ui/frm_msgcommands.h). The tree is a TMsgLibTreeModel
// (engine/ui/msglibtree.h) over MsgList; it is built when the dialog is shown and emptied when
// it closes, so MsgList may change while the dialog is hidden (AddMessage and
// FindOrAddCategory rebuild it first). Created once per program (Msg_Form,
// GetMsgForm). GUI thread only.
#pragma once

#include "core/gen_datadefs.h"
#include "engine/ui/frm_msgcommands.h"
#include "engine/ui/msglibtree.h"

#include <QDialog>
#include <QString>

class QLineEdit;
class QPushButton;
class QWidget;

class TMsg_Form : public QDialog, public TMsgLibCommands {
    Q_OBJECT
public:
    explicit TMsg_Form(QWidget *parent = nullptr);
    ~TMsg_Form() override;

    // The library toolbar, Copy_TB and Msg_VST: TMsgLibCommands.
    QWidget *Panel5 = nullptr;
    QLineEdit *Filter_Edit = nullptr;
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

    void Load_TBClick() override;
    void Save_TBClick() override;
    void AddCat_TBClick() override { AddCategoryNode(); }
    void EditCat_TBClick() override;
    void DelCat_TBClick() override { DeleteCategoryNode(); }
    void AddMsg_TBClick() override { AddMessageNode(); }
    void EditMsg_TBClick() override;
    void DelMsg_TBClick() override { DeleteMessageNode(); }
    void Ok_BitBtnClick();
    void Filter_EditChange();

protected:
    void showEvent(QShowEvent *e) override;
    void done(int r) override;
    bool WriteLibraryFile() override { return WriteList(); }

private:
    void formClose();
    void loadColumnWidths();
    QString geometryPrefix() const;

    TMsgLibTreeModel *m_model = nullptr;
    bool m_treeBuilt = false;
    // The node focused when the dialog last closed (0 before the first closing); the dialog
    // is made once per program, so it opens on that node again.
    qint32 m_lastNodeId = 0;
};

extern TMsg_Form *Msg_Form;
TMsg_Form *GetMsgForm();
