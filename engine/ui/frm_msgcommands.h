// What the message library dialog (TMsg_Form, engine/ui/frm_msg.h) and the library editor's
// window (msglib::TMsg_Form) have in common: the library toolbar from Expand to Delete Message,
// the Copy button, the tree Msg_VST and the focused node, and the commands that add, edit,
// delete and copy categories and messages through the library model (TCategory_Form,
// TEditMsg_Form). A form derives from TMsgLibCommands beside its Qt window class (which comes
// first), makes its model and the tree (MakeLibraryTree), and says how the library file is
// written after each change (WriteLibraryFile) and how the message dialog is prepared before it
// shows (PrepareEditMsgForm). Load and Save stay each form's own (they differ in what a failed
// load keeps and where a failed write is told); only their questions and file choosers are
// here, and so is Save As (SaveLibraryToChosenFile). The widgets are children of the deriving form. GUI thread only.
#pragma once

#include "core/gen_datadefs.h"

#include <QModelIndex>
#include <QString>

class QHBoxLayout;
class QToolButton;
class QTreeView;
class QWidget;
class TEditMsg_Form;
class TMsgLibTreeModel;

class TMsgLibCommands {
public:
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
    QTreeView *Msg_VST = nullptr;

    // The focused node (column 0), invalid when none.
    QModelIndex FocusedNode() const;
    // Focuses, selects and scrolls to the node (its category opened).
    void FocusNode(const QModelIndex &Node);

    void Expand_TBClick();
    void Collapse_TBClick();
    // The data of the focused message to the clipboard (an empty text for anything else).
    void Copy_TBClick();
    virtual void Load_TBClick() = 0;
    virtual void Save_TBClick() = 0;
    virtual void AddCat_TBClick() = 0;
    virtual void EditCat_TBClick() = 0;
    virtual void DelCat_TBClick() = 0;
    virtual void AddMsg_TBClick() = 0;
    virtual void EditMsg_TBClick() = 0;
    virtual void DelMsg_TBClick() = 0;

protected:
    // Owner: the deriving form, parent of the file dialogs.
    explicit TMsgLibCommands(QWidget *Owner) : m_owner(Owner) {}
    virtual ~TMsgLibCommands() = default;
    TMsgLibCommands(const TMsgLibCommands &) = delete;
    TMsgLibCommands &operator=(const TMsgLibCommands &) = delete;

    // Writes MsgList to the library file after a change; false when it was not written.
    virtual bool WriteLibraryFile() = 0;
    // Called with the message dialog after its caption is set, before the message is shown.
    virtual void PrepareEditMsgForm(TEditMsg_Form *Form);

    // Makes Msg_VST on Parent for Model (emptied, the library look set up) and keeps the model.
    void MakeLibraryTree(QWidget *Parent, TMsgLibTreeModel *Model);
    // One raised tool button on Panel, appended to Bar.
    QToolButton *AddLibraryToolButton(QWidget *Panel, QHBoxLayout *Bar, const char *Name, const QString &Text,
                                      const QString &Hint);
    // Expand, Collapse | Load, Save | Add, Edit, Delete Category | Add, Edit, Delete Message,
    // the groups GroupSpacing apart.
    void AddLibraryToolButtons(QWidget *Panel, QHBoxLayout *Bar, int GroupSpacing);
    // Connects the toolbar buttons and Copy_TB (made by then) to their commands.
    void ConnectLibraryCommands();

    // Yes/No confirmation under the program's display name; true for Yes.
    bool ConfirmLibraryChange(const QString &Text) const;
    // Asks whether the library may be replaced (false: no) and offers to save it first.
    bool ConfirmReplaceLibrary();
    // The library file to load / to save as (".xml" added), starting in the current one's folder.
    bool SelectLibraryFileToLoad(QString *Chosen) const;
    bool SelectLibraryFileToSave(QString *Chosen) const;
    // Save As: asks for a file and writes the library there; only a file that was written becomes
    // the library's file (MsgListFileName). A failed write keeps the old file and tells the user
    // ("write message list failed: <file>" and the reason, caption "Error"). False when
    // cancelled or not written.
    bool SaveLibraryToChosenFile();

    // Names a new category (TCategory_Form "Add Category"), appends it, writes the file and
    // focuses it; a cancel frees it.
    void AddCategoryNode();
    // Names a new message (TEditMsg_Form "Add Message") under the focused node, focuses it and
    // writes the file; a cancel frees it. Without a focused node it says why (and with an empty
    // library asks for a category first through AddCat_TBClick).
    void AddMessageNode();
    // Edits the focused category / message; writes the file and redraws the row. The edited
    // entry, nullptr when nothing was edited.
    PMsgListEntry EditCategoryNode();
    PMsgListEntry EditMessageNode();
    // Deletes the focused category (with its messages) / message after a confirmation and
    // writes the file.
    void DeleteCategoryNode();
    void DeleteMessageNode();

    // The user's widths of the name, data and info columns from the store; false (nothing
    // changed) while the store holds none.
    bool ApplyStoredColumnWidths();
    void SaveLibraryColumnWidths();
    // The window placed where the store says ("<Prefix>"), else at 100,100 sized 500 x 400.
    void RestoreLibraryFormGeometry(const QString &Prefix);

private:
    void deleteNode(int Kind, const QString &Question);

    QWidget *m_owner;
    TMsgLibTreeModel *m_libModel = nullptr;
};
