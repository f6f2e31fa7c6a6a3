// The shared commands change MsgList only through the library model, so list and tree never
// drift apart; each change is followed by the form's WriteLibraryFile.
#include "engine/ui/frm_msgcommands.h"

#include "core/datadefs.h"
#include "core/progprofile.h"
#include "core/regsettings.h"
#include "core/ui/formgeometry.h"
#include "core/ui/frm_shared.h"
#include "engine/msglibfile.h"
#include "engine/ui/frm_category.h"
#include "engine/ui/frm_editmsg.h"
#include "engine/ui/msglibtree.h"

#include <QClipboard>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QItemSelectionModel>
#include <QToolButton>
#include <QTreeView>

namespace {
// Carries out the library commands for any form that derives from TMsgLibCommands. A button click
// goes through a virtual handler to the form, which usually calls back into the protected command
// here; that command takes the focused node, runs the edit dialog or a question, changes the model
// and has the form write the file. The form must first make the toolbar and Copy_TB and then call
// ConnectLibraryCommands, while MakeLibraryTree must have run before any command, since all of
// them work on Msg_VST or the model set there. MsgList and MsgListFileName are global and shared
// with the form.
const QString FileFilter = QStringLiteral("[*.xml] (*.xml);;All (*.*)");
} // namespace

// Does nothing by default; a form overrides it when the message dialog needs settings of its own
// before the message is handed over.
void TMsgLibCommands::PrepareEditMsgForm(TEditMsg_Form *) {}

// ---- toolbar --------------------------------------------------------------------------------

QToolButton *TMsgLibCommands::AddLibraryToolButton(QWidget *Panel, QHBoxLayout *Bar, const char *Name,
                                                   const QString &Text, const QString &Hint)
{
    QToolButton *b = NewToolButton(Panel, Name, Text, Hint);
    b->setAutoRaise(true);
    Bar->addWidget(b);
    return b;
}

void TMsgLibCommands::AddLibraryToolButtons(QWidget *Panel, QHBoxLayout *Bar, int GroupSpacing)
{
    // Panel and Bar are the same for the whole toolbar, so the lambda leaves only name, text and
    // hint to give. The order of the calls is the order on the bar.
    auto button = [&](const char *name, const QString &text, const QString &hint) {
        return AddLibraryToolButton(Panel, Bar, name, text, hint);
    };
    Expand_TB = button("Expand_TB", QStringLiteral("+"), QStringLiteral("Expand Tree"));
    Collapse_TB = button("Collapse_TB", QStringLiteral("-"), QStringLiteral("Collapse Tree"));
    Bar->addSpacing(GroupSpacing);
    Load_TB = button("Load_TB", QStringLiteral("Load"), QStringLiteral("Load Message List"));
    Save_TB = button("Save_TB", QStringLiteral("Save"), QStringLiteral("Save Message List"));
    Bar->addSpacing(GroupSpacing);
    AddCat_TB = button("AddCat_TB", QStringLiteral("+C"), QStringLiteral("Add Category"));
    EditCat_TB = button("EditCat_TB", QStringLiteral("C"), QStringLiteral("Edit Category"));
    DelCat_TB = button("DelCat_TB", QStringLiteral("-C"), QStringLiteral("Delete Category"));
    Bar->addSpacing(GroupSpacing);
    AddMsg_TB = button("AddMsg_TB", QStringLiteral("+M"), QStringLiteral("Add Message"));
    EditMsg_TB = button("EditMsg_TB", QStringLiteral("M"), QStringLiteral("Edit Message"));
    DelMsg_TB = button("DelMsg_TB", QStringLiteral("-M"), QStringLiteral("Delete Message"));
}

void TMsgLibCommands::ConnectLibraryCommands()
{
    // The handlers are passed as base class member pointers, yet the call through this is virtual,
    // so Load_TBClick and the others reach the form's override. m_owner is the context object
    // because TMsgLibCommands is no QObject: Qt drops the connections when the form is destroyed.
    const auto on = [this](QToolButton *b, void (TMsgLibCommands::*command)()) {
        QObject::connect(b, &QToolButton::clicked, m_owner, [this, command] { (this->*command)(); });
    };
    on(Expand_TB, &TMsgLibCommands::Expand_TBClick);
    on(Collapse_TB, &TMsgLibCommands::Collapse_TBClick);
    on(Load_TB, &TMsgLibCommands::Load_TBClick);
    on(Save_TB, &TMsgLibCommands::Save_TBClick);
    on(AddCat_TB, &TMsgLibCommands::AddCat_TBClick);
    on(EditCat_TB, &TMsgLibCommands::EditCat_TBClick);
    on(DelCat_TB, &TMsgLibCommands::DelCat_TBClick);
    on(AddMsg_TB, &TMsgLibCommands::AddMsg_TBClick);
    on(EditMsg_TB, &TMsgLibCommands::EditMsg_TBClick);
    on(DelMsg_TB, &TMsgLibCommands::DelMsg_TBClick);
    on(Copy_TB, &TMsgLibCommands::Copy_TBClick);
}

// ---- tree -----------------------------------------------------------------------------------

void TMsgLibCommands::MakeLibraryTree(QWidget *Parent, TMsgLibTreeModel *Model)
{
    Msg_VST = new QTreeView(Parent);
    Msg_VST->setObjectName(QStringLiteral("Msg_VST"));
    m_libModel = Model;
    // Emptied before the view is attached, so the tree starts without rows until the form fills
    // it.
    m_libModel->ClearTree();
    SetupMsgLibTreeView(Msg_VST, m_libModel);
}

// The current index may lie in any column the user clicked. Moving it to column 0 gives the
// commands one index per node, which they can pass to the model as it is.
QModelIndex TMsgLibCommands::FocusedNode() const
{
    const QModelIndex cur = Msg_VST->currentIndex();
    return cur.isValid() ? cur.siblingAtColumn(0) : QModelIndex();
}

void TMsgLibCommands::FocusNode(const QModelIndex &Node)
{
    if (!Node.isValid())
        return;
    const QModelIndex n = Node.siblingAtColumn(TMsgLibModel::ColName);
    // A message is reached only through its category, so the category is opened before the row is
    // made current and scrolled to.
    if (n.parent().isValid())
        Msg_VST->expand(n.parent());
    // Makes the current row the only selected one, so that code going by the selection and code
    // going by FocusedNode see the same node.
    Msg_VST->selectionModel()->setCurrentIndex(n, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    Msg_VST->scrollTo(n);
}

void TMsgLibCommands::Expand_TBClick()
{
    // Depth 0 opens the top level, which is the categories; their messages then show.
    Msg_VST->expandToDepth(0);
}

void TMsgLibCommands::Collapse_TBClick()
{
    Msg_VST->collapseAll();
}

void TMsgLibCommands::Copy_TBClick()
{
    const QModelIndex node = FocusedNode();
    QString text;
    if (m_libModel->NodeKind(node) == TMsgLibModel::nkMessage)
        text = m_libModel->EntryAt(node)->sData;
    // The clipboard is set in every case, so copying with a category or nothing focused replaces
    // its former content with an empty text.
    QGuiApplication::clipboard()->setText(text);
}

// ---- questions and file choice --------------------------------------------------------------

bool TMsgLibCommands::ConfirmLibraryChange(const QString &Text) const
{
    // Result 1 stands for the first button, "Yes"; any other result counts as a refusal.
    return ShowOwnMsgDlg(mtConfirmation, ProgramProfile().DisplayName, Text, QStringLiteral("Yes"),
                         QStringLiteral("No"), QString(), 0, 0, -1, 1) == 1;
}

// Only the first question decides. "No" to the second one just skips the saving, and the
// replacement still goes ahead. The save runs through the form's own Save_TBClick.
bool TMsgLibCommands::ConfirmReplaceLibrary()
{
    if (!ConfirmLibraryChange(QStringLiteral("The current Message-List will be replaced! Are you sure?")))
        return false;
    if (ConfirmLibraryChange(QStringLiteral("Do you want save the current Message-List?")))
        Save_TBClick();
    return true;
}

bool TMsgLibCommands::SelectLibraryFileToLoad(QString *Chosen) const
{
    // The chooser opens in the folder of the current library file: for "/data/lib.xml" it starts
    // in "/data".
    return SelectFileFilterDlg(m_owner, QStringLiteral("Load Message List"), QFileInfo(MsgListFileName).absolutePath(),
                               FileFilter, false, QString(), Chosen);
}

bool TMsgLibCommands::SelectLibraryFileToSave(QString *Chosen) const
{
    return SelectFileFilterDlg(m_owner, QStringLiteral("Save Message List"), QFileInfo(MsgListFileName).absolutePath(),
                               FileFilter, true, QStringLiteral("xml"), Chosen);
}

bool TMsgLibCommands::SaveLibraryToChosenFile()
{
    QString chosen;
    if (!SelectLibraryFileToSave(&chosen))
        return false;
    QString error;
    // The list is written before MsgListFileName changes, so after a failure later changes still
    // go to the old file. The reason is put on a second line only when the writer supplied one.
    if (!WriteMsgLibrary(chosen, &MsgList, &error)) {
        // The library stays with the file it came from.
        ShowAppMessageBox(QStringLiteral("write message list failed: ") + chosen +
                              (error.isEmpty() ? QString() : QStringLiteral("\r\n") + error),
                          QStringLiteral("Error"), mtError);
        return false;
    }
    MsgListFileName = chosen;
    return true;
}

// ---- commands -------------------------------------------------------------------------------

void TMsgLibCommands::AddCategoryNode()
{
    // The entry belongs to this method until AddCategory takes it into the library, so a cancel
    // has to free it here. bCat is set before the dialog opens, which marks the entry as a
    // category from the start.
    auto *cat = new TMsgListEntry;
    InitMsgListEntry(cat);
    cat->bCat = true;
    TCategory_Form *f = GetCategoryForm();
    f->setWindowTitle(QStringLiteral("Add Category"));
    f->SetCategory(cat);
    if (f->exec() != QDialog::Accepted) {
        FreeMsgListEntry(cat);
        return;
    }
    // AddCategory returns the index of the new node, which saves searching for it before it is
    // focused.
    const QModelIndex node = m_libModel->AddCategory(cat);
    WriteLibraryFile();
    FocusNode(node);
}

void TMsgLibCommands::AddMessageNode()
{
    const QModelIndex focused = FocusedNode();
    // Two cases end here. With entries in the library the user only has to pick a node; with an
    // empty one the Add Category command is started right away. Either way no message is added, so
    // the user calls Add Message again afterwards.
    if (!focused.isValid()) {
        if (!MsgList.isEmpty()) {
            ShowAppMessageBox(QStringLiteral("You have to select a Node first !"), QStringLiteral("Info"),
                              mtInformation);
        } else {
            ShowAppMessageBox(QStringLiteral("You have to add a Categoty first !"), QStringLiteral("Info"),
                              mtInformation);
            AddCat_TBClick();
        }
        return;
    }
    auto *msg = new TMsgListEntry;
    // Initialised before the dialog reads it, and freed on a cancel, since the library takes it
    // over only in AddMessage below.
    InitMsgListEntry(msg);
    TEditMsg_Form *f = GetEditMsgForm();
    f->SetCaption(QStringLiteral("Add Message"));
    PrepareEditMsgForm(f);
    f->SetMessage(msg);
    if (f->exec() != QDialog::Accepted) {
        FreeMsgListEntry(msg);
        return;
    }
    // The focused node may be a category or a message; the model gets it as it is, together with
    // the new entry.
    const QModelIndex node = m_libModel->AddMessage(focused, msg);
    FocusNode(node);
    WriteLibraryFile();
}

// The dialog edits the entry that is already in MsgList, so nothing is copied back after OK. With
// a message focused the command ends without a dialog and returns nullptr, as it does after a
// cancel.
PMsgListEntry TMsgLibCommands::EditCategoryNode()
{
    const QModelIndex node = FocusedNode();
    if (m_libModel->NodeKind(node) != TMsgLibModel::nkCategory)
        return nullptr;
    const PMsgListEntry cat = m_libModel->EntryAt(node);
    TCategory_Form *f = GetCategoryForm();
    f->setWindowTitle(QStringLiteral("Edit Category"));
    f->SetCategory(cat);
    if (f->exec() != QDialog::Accepted)
        return nullptr;
    WriteLibraryFile();
    // The model cannot notice an edit made directly in the entry, so it is told to refresh the
    // node; otherwise the row could keep showing the old text.
    m_libModel->EntryChanged(node);
    return cat;
}

// Works like EditCategoryNode for messages, with PrepareEditMsgForm called before SetMessage so
// that the form's settings are in place when the message is loaded.
PMsgListEntry TMsgLibCommands::EditMessageNode()
{
    const QModelIndex node = FocusedNode();
    if (m_libModel->NodeKind(node) != TMsgLibModel::nkMessage)
        return nullptr;
    const PMsgListEntry msg = m_libModel->EntryAt(node);
    TEditMsg_Form *f = GetEditMsgForm();
    f->SetCaption(QStringLiteral("Edit Message"));
    PrepareEditMsgForm(f);
    f->SetMessage(msg);
    if (f->exec() != QDialog::Accepted)
        return nullptr;
    WriteLibraryFile();
    m_libModel->EntryChanged(node);
    return msg;
}

// Shared by both delete commands. The kind is compared before the question is asked, so Delete
// Category with a message focused does nothing and does not bother the user.
void TMsgLibCommands::deleteNode(int Kind, const QString &Question)
{
    const QModelIndex node = FocusedNode();
    if (m_libModel->NodeKind(node) != Kind)
        return;
    if (!ConfirmLibraryChange(Question))
        return;
    // After this call neither the index nor an entry pointer taken from it may be used. The file
    // is written afterwards, so it no longer holds the deleted node.
    m_libModel->DeleteNode(node);
    WriteLibraryFile();
}

void TMsgLibCommands::DeleteCategoryNode()
{
    deleteNode(TMsgLibModel::nkCategory,
               QStringLiteral("The selecte Category with all Messages will be deleted! Are you sure?"));
}

void TMsgLibCommands::DeleteMessageNode()
{
    deleteNode(TMsgLibModel::nkMessage, QStringLiteral("The selected Message will be deleted! Are you sure?"));
}

// ---- widths and place -----------------------------------------------------------------------

bool TMsgLibCommands::ApplyStoredColumnWidths()
{
    qint32 wName = 0, wData = 0, wInfo = 0;
    // The widths are taken all together or not at all: stored values of 200, 300 and 0 return
    // false and leave the columns untouched, so the caller can set its own defaults.
    if (!ReadInstRegIntegers({{QStringLiteral("w_name_100"), &wName},
                              {QStringLiteral("w_data_100"), &wData},
                              {QStringLiteral("w_info_100"), &wInfo}}) ||
        wName <= 0 || wData <= 0 || wInfo <= 0)
        return false;
    Msg_VST->setColumnWidth(TMsgLibModel::ColName, wName);
    Msg_VST->setColumnWidth(TMsgLibModel::ColData, wData);
    Msg_VST->setColumnWidth(TMsgLibModel::ColInfo, wInfo);
    return true;
}

void TMsgLibCommands::SaveLibraryColumnWidths()
{
    // The names of the name, data and info values must match those in ApplyStoredColumnWidths, or
    // the user's widths are not found at the next opening.
    WriteInstRegIntegers({{QStringLiteral("w_name_100"), Msg_VST->columnWidth(TMsgLibModel::ColName)},
                          {QStringLiteral("w_bt_100"), Msg_VST->columnWidth(TMsgLibModel::ColBA)},
                          {QStringLiteral("w_data_100"), Msg_VST->columnWidth(TMsgLibModel::ColData)},
                          {QStringLiteral("w_info_100"), Msg_VST->columnWidth(TMsgLibModel::ColInfo)}});
}

void TMsgLibCommands::RestoreLibraryFormGeometry(const QString &Prefix)
{
    qint32 top = 100, left = 100, width = 500, height = 400;
    // The values are passed by reference and a failed load may have changed some of them, so all
    // four are set back to the defaults.
    if (!LoadFormGeometry(Prefix, top, left, width, height)) {
        top = 100;
        left = 100;
        width = 500;
        height = 400;
    }
    // setGeometry takes left before top, while the store functions take top before left; mixing
    // them up would swap the window's position.
    m_owner->setGeometry(left, top, width, height);
}
