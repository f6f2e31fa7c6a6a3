// The library dialog changes MsgList only through its tree model, so list and tree never
// drift apart; each change is followed by WriteList. The load of another library replaces the
// list only once a file has been chosen and copied: a cancelled load keeps the library (and so
// the next change never writes an empty list over the library file).
#include "engine/ui/frm_msg.h"

#include "core/datadefs.h"
#include "core/mainwindow_intf.h"
#include "core/progprofile.h"
#include "core/ui/dlgbuttons.h"
#include "core/ui/formgeometry.h"
#include "engine/msglibfile.h"

#include <QHBoxLayout>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeView>
#include <QVBoxLayout>

// Runs the message library dialog as one shared instance over the global MsgList, which owns the
// entries while the tree model only mirrors them. Showing the dialog fills the tree and returns to
// the last node; any way of closing it runs through done() and formClose(), which store place and
// widths and then empty the tree. m_treeBuilt records whether the nodes can be relied on, so calls
// made while the dialog is hidden first build the tree for themselves. A modal pick leaves through
// SelectedMsg and SelectedName, filled before the closing clears the nodes.
TMsg_Form *Msg_Form = nullptr;

// Creates the dialog on the first call and without a parent, so no other widget deletes it. After
// a deletion the destructor has reset Msg_Form, and the next call makes a new one.
TMsg_Form *GetMsgForm()
{
    if (!Msg_Form)
        Msg_Form = new TMsg_Form(nullptr);
    return Msg_Form;
}

namespace {
constexpr int FormCloseCode = 12;
} // namespace

TMsg_Form::TMsg_Form(QWidget *parent) : QDialog(parent), TMsgLibCommands(this)
{
    setObjectName(QStringLiteral("Msg_Form"));
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    QString caption = QStringLiteral("Messages");
    // A negative instance number means no prefix; instance 2 gives "[2] Messages".
    if (GetInstanceNo() >= 0)
        caption = QLatin1Char('[') + QString::number(GetInstanceNo()) + QStringLiteral("] ") + caption;
    setWindowTitle(caption);

    auto *main = new QVBoxLayout(this);
    main->setContentsMargins(2, 2, 2, 2);
    Panel5 = new QWidget(this);
    Panel5->setObjectName(QStringLiteral("Panel5"));
    auto *bar = new QHBoxLayout(Panel5);
    bar->setContentsMargins(4, 2, 4, 2);
    bar->setSpacing(4);
    AddLibraryToolButtons(Panel5, bar, 12);
    bar->addSpacing(12);
    // Copy_TB has to exist before ConnectLibraryCommands runs, because that call connects it
    // together with the toolbar buttons.
    Copy_TB =
        AddLibraryToolButton(Panel5, bar, "Copy_TB", QStringLiteral("Copy"), QStringLiteral("copy selected message"));
    bar->addSpacing(12);
    Filter_Edit = new QLineEdit(Panel5);
    Filter_Edit->setObjectName(QStringLiteral("Filter_Edit"));
    Filter_Edit->setPlaceholderText(QStringLiteral("Filter"));
    Filter_Edit->setToolTip(QStringLiteral("show the messages whose name, data or info hold the text"));
    Filter_Edit->setClearButtonEnabled(true);
    bar->addWidget(Filter_Edit, 1);
    main->addWidget(Panel5);

    m_model = new TMsgLibTreeModel(&MsgList, this);
    MakeLibraryTree(this, m_model);
    main->addWidget(Msg_VST, 1);

    Bottom_Panel = NewOkCancelPanel(this, "Bottom_Panel", QMargins(0, 2, 8, 2), 4,
                                    {QStringLiteral("OK"), "Ok_BitBtn", false}, Ok_BitBtn, Cancel_BitBtn);
    main->addWidget(Bottom_Panel);

    ConnectLibraryCommands();
    connect(Filter_Edit, &QLineEdit::textChanged, this, [this] { Filter_EditChange(); });
    connect(Ok_BitBtn, &QPushButton::clicked, this, [this] { Ok_BitBtnClick(); });
}

TMsg_Form::~TMsg_Form()
{
    // Only the shared instance resets the global pointer; deleting another TMsg_Form leaves it
    // alone.
    if (Msg_Form == this)
        Msg_Form = nullptr;
}

// Keeps the stored window place separate for each program instance, for example "msg_2" for
// instance 2. showEvent and formClose must use the same prefix, or the place is not found again.
QString TMsg_Form::geometryPrefix() const
{
    return QStringLiteral("msg_") + QString::number(GetInstanceNo());
}

// ---- tree -----------------------------------------------------------------------------------

void TMsg_Form::FillTree()
{
    m_model->FillTree();
    m_treeBuilt = true;
    // With a filter set, the categories are opened so that the matching messages show without
    // further clicks.
    if (m_model->IsFiltered())
        Msg_VST->expandToDepth(0);
}

// Goes by the selection, not by the current index that FocusedNode uses; FocusNode sets both
// together. A selected category gives nullptr.
PMsgListEntry TMsg_Form::GetSelectedMessage() const
{
    const QModelIndexList rows = Msg_VST->selectionModel()->selectedRows(0);
    if (rows.isEmpty())
        return nullptr;
    return m_model->NodeKind(rows.first()) == TMsgLibModel::nkMessage ? m_model->EntryAt(rows.first()) : nullptr;
}

PMsgListEntry TMsg_Form::FindOrAddCategory(TMsgListType Kind)
{
    // The search below runs on the model's nodes, so while the dialog is hidden they are built
    // first. m_treeBuilt stays false, which makes a later call build them afresh from MsgList.
    if (!m_treeBuilt)
        m_model->FillTree();
    const QString name = MsgLibCategoryName(Kind);
    if (PMsgListEntry cat = m_model->FindCategoryEntry(name))
        return cat;
    auto *cat = new TMsgListEntry;
    InitMsgListEntry(cat);
    cat->bCat = true;
    cat->sName = name;
    m_model->AddCategory(cat);
    WriteList();
    return cat;
}

// The result tells whether the entry was filed in the list, not whether the file was written. A
// category that is missing causes two writes, one for the new category and one for the message.
bool TMsg_Form::AddMessage(PMsgListEntry Entry, TMsgListType Kind)
{
    if (!Entry)
        return false;
    PMsgListEntry cat = FindOrAddCategory(Kind);
    m_model->AddMessageToCategory(cat, Entry);
    if (isVisible())
        Msg_VST->viewport()->update();
    else {
        // The nodes were built only to find the category. They are dropped again so that the
        // hidden dialog keeps none while MsgList may change.
        m_model->ClearTree();
        m_treeBuilt = false;
    }
    WriteList();
    return true;
}

bool TMsg_Form::ReadList()
{
    // The nodes go before the entries they stand for, so the model never shows entries that
    // ClearMsgList has removed.
    m_model->ClearTree();
    ClearMsgList();
    const bool ok = ReadMsgLibrary(MsgListFileName, &MsgList);
    if (isVisible())
        FillTree();
    else
        m_treeBuilt = false;
    return ok;
}

bool TMsg_Form::WriteList()
{
    // Without a file name the change stays in memory only and the caller gets false.
    if (MsgListFileName.isEmpty())
        return false;
    return WriteMsgLibrary(MsgListFileName, &MsgList);
}

// ---- show and close -------------------------------------------------------------------------

int TMsg_Form::ShowModal()
{
    // Clears the previous pick, so that a cancelled dialog does not leave the last message behind
    // for the caller.
    SelectedMsg = nullptr;
    SelectedName.clear();
    return exec();
}

void TMsg_Form::showEvent(QShowEvent *e)
{
    RestoreLibraryFormGeometry(geometryPrefix());
    FillTree();
    loadColumnWidths();
    // Node ids are given out anew by FillTree, so the stored id finds the node by its number, not
    // by its entry. If the library has become shorter or is filtered, the id may be missing and
    // the first row is taken; an empty tree focuses nothing.
    QModelIndex node = m_model->IndexOfNodeId(m_lastNodeId);
    if (!node.isValid())
        node = m_model->index(0, 0);
    if (node.isValid()) {
        const QModelIndex cat = m_model->CategoryIndex(node);
        if (cat.isValid())
            Msg_VST->expandRecursively(cat);
        else if (m_model->rowCount(node) > 0)
            Msg_VST->expand(node);
        FocusNode(node);
    }
    QDialog::showEvent(e);
    Msg_VST->setFocus();
}

void TMsg_Form::done(int r)
{
    // Must run before QDialog::done hides the window: formClose needs the tree still filled, and a
    // dialog that is already hidden has nothing to store.
    if (isVisible())
        formClose();
    QDialog::done(r);
}

void TMsg_Form::formClose()
{
    // The rectangle the dialog is shown with, not its frame: it is given back the same way, so
    // the dialog does not creep by the frame's size from one opening to the next.
    const QRect g = geometry();
    SaveFormGeometry(geometryPrefix(), g.top(), g.left(), g.width(), g.height());
    SaveLibraryColumnWidths();
    // The node id is read before ClearTree, which leaves no node to ask.
    const QModelIndex cur = FocusedNode();
    if (cur.isValid())
        m_lastNodeId = m_model->NodeId(cur);
    m_model->ClearTree();
    m_treeBuilt = false;
    // PostMessage only queues the message, so the main window handles it after this call has gone
    // on. Nothing is posted without a main window or when the profile has ToolboxVariants set.
    if (MainWindow && !ProgramProfile().ToolboxVariants)
        PostMessage(MainWindow->Handle(), ProgramProfile().MsgAction, FormCloseCode, 0);
}

void TMsg_Form::loadColumnWidths()
{
    // "B/A" keeps its fixed 40 pixels; the others take the stored or the design widths.
    Msg_VST->setColumnWidth(TMsgLibModel::ColBA, 40);
    if (ApplyStoredColumnWidths())
        return;
    Msg_VST->setColumnWidth(TMsgLibModel::ColName, 120);
    Msg_VST->setColumnWidth(TMsgLibModel::ColData, 250);
    Msg_VST->setColumnWidth(TMsgLibModel::ColInfo, 52);
}

// ---- buttons --------------------------------------------------------------------------------

// The dialog focuses the edited node again.
void TMsg_Form::EditCat_TBClick()
{
    if (const PMsgListEntry cat = EditCategoryNode())
        FocusNode(m_model->IndexOfEntry(cat));
}

void TMsg_Form::EditMsg_TBClick()
{
    if (const PMsgListEntry msg = EditMessageNode())
        FocusNode(m_model->IndexOfEntry(msg));
}

void TMsg_Form::Load_TBClick()
{
    // Both tests are needed to skip the question only for a library that is truly empty: a filter
    // can leave the tree without rows while MsgList still holds entries.
    if ((m_model->rowCount() > 0 || !MsgList.isEmpty()) && !ConfirmReplaceLibrary())
        return;
    QString chosen;
    if (!SelectLibraryFileToLoad(&chosen))
        return;
    QString copy;
    if (!CopyMsgLibToConfig(chosen, &copy))
        return;
    // ReadList reads from MsgListFileName, so the name is set first. From here on changes are
    // written to the copy, and the chosen file stays as it was.
    MsgListFileName = copy;
    ReadList();
}

void TMsg_Form::Save_TBClick()
{
    SaveLibraryToChosenFile();
}

void TMsg_Form::Ok_BitBtnClick()
{
    // Only a modal dialog delivers a pick. It is taken before accept(), because accept() leads
    // through done() to formClose(), which empties the tree. Message "Ping" in category
    // "SingleMsg" gives "SingleMsg.Ping"; a focused category leaves SelectedMsg null and the name
    // empty.
    if (testAttribute(Qt::WA_ShowModal)) {
        SelectedMsg = nullptr;
        SelectedName.clear();
        const QModelIndex node = FocusedNode();
        if (m_model->NodeKind(node) == TMsgLibModel::nkMessage) {
            SelectedMsg = m_model->EntryAt(node);
            const QModelIndex cat = m_model->CategoryIndex(node);
            SelectedName = (cat.isValid() ? m_model->EntryAt(cat)->sName : QString()) + QLatin1Char('.') +
                           SelectedMsg->sName;
        }
        accept();
        return;
    }
    accept();
}

void TMsg_Form::Filter_EditChange()
{
    // Remembers the entry instead of its index, since filtering changes the rows and an old index
    // could point elsewhere. If the filter hides the entry, the focus is not restored.
    const PMsgListEntry focused = m_model->EntryAt(FocusedNode());
    m_model->SetFilter(Filter_Edit->text());
    if (m_model->IsFiltered())
        Msg_VST->expandToDepth(0);
    const QModelIndex again = m_model->IndexOfEntry(focused);
    if (again.isValid())
        FocusNode(again);
}
