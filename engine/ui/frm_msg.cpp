// The library dialog changes MsgList only through its tree model, so list and tree never
// drift apart; each change is followed by WriteList. The load of another library replaces the
// list only once a file has been chosen and copied: a cancelled load keeps the library (and so
// the next change never writes an empty list over the library file).
#include "engine/ui/frm_msg.h"

#include "core/datadefs.h"
#include "core/mainwindow_intf.h"
#include "core/progprofile.h"
#include "core/regsettings.h"
#include "core/ui/formgeometry.h"
#include "core/ui/frm_shared.h"
#include "engine/msglibfile.h"
#include "engine/ui/frm_category.h"
#include "engine/ui/frm_editmsg.h"

#include <QClipboard>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QTreeView>
#include <QVBoxLayout>

qint32 LastNodeId = 0;
TMsg_Form *Msg_Form = nullptr;

TMsg_Form *GetMsgForm()
{
    if (!Msg_Form)
        Msg_Form = new TMsg_Form(nullptr);
    return Msg_Form;
}

namespace {
constexpr int FormCloseCode = 12;
const QString FileFilter = QStringLiteral("[*.xml] (*.xml);;All (*.*)");
} // namespace

TMsg_Form::TMsg_Form(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("Msg_Form"));
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    QString caption = QStringLiteral("Messages");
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
    auto button = [&](const char *name, const QString &text, const QString &hint) {
        QToolButton *b = NewToolButton(Panel5, name, text, hint);
        b->setAutoRaise(true);
        bar->addWidget(b);
        return b;
    };
    Expand_TB = button("Expand_TB", QStringLiteral("+"), QStringLiteral("Expand Tree"));
    Collapse_TB = button("Collapse_TB", QStringLiteral("-"), QStringLiteral("Collapse Tree"));
    bar->addSpacing(12);
    Load_TB = button("Load_TB", QStringLiteral("Load"), QStringLiteral("Load Message List"));
    Save_TB = button("Save_TB", QStringLiteral("Save"), QStringLiteral("Save Message List"));
    bar->addSpacing(12);
    AddCat_TB = button("AddCat_TB", QStringLiteral("+C"), QStringLiteral("Add Category"));
    EditCat_TB = button("EditCat_TB", QStringLiteral("C"), QStringLiteral("Edit Category"));
    DelCat_TB = button("DelCat_TB", QStringLiteral("-C"), QStringLiteral("Delete Category"));
    bar->addSpacing(12);
    AddMsg_TB = button("AddMsg_TB", QStringLiteral("+M"), QStringLiteral("Add Message"));
    EditMsg_TB = button("EditMsg_TB", QStringLiteral("M"), QStringLiteral("Edit Message"));
    DelMsg_TB = button("DelMsg_TB", QStringLiteral("-M"), QStringLiteral("Delete Message"));
    bar->addSpacing(12);
    Copy_TB = button("Copy_TB", QStringLiteral("Copy"), QStringLiteral("copy selected message"));
    bar->addSpacing(12);
    Filter_Edit = new QLineEdit(Panel5);
    Filter_Edit->setObjectName(QStringLiteral("Filter_Edit"));
    Filter_Edit->setPlaceholderText(QStringLiteral("Filter"));
    Filter_Edit->setToolTip(QStringLiteral("show the messages whose name, data or info hold the text"));
    Filter_Edit->setClearButtonEnabled(true);
    bar->addWidget(Filter_Edit, 1);
    main->addWidget(Panel5);

    Msg_VST = new QTreeView(this);
    Msg_VST->setObjectName(QStringLiteral("Msg_VST"));
    m_model = new TMsgLibTreeModel(&MsgList, this);
    m_model->ClearTree();
    SetupMsgLibTreeView(Msg_VST, m_model);
    main->addWidget(Msg_VST, 1);

    Bottom_Panel = new QWidget(this);
    Bottom_Panel->setObjectName(QStringLiteral("Bottom_Panel"));
    auto *bottom = new QHBoxLayout(Bottom_Panel);
    bottom->setContentsMargins(0, 2, 8, 2);
    bottom->setSpacing(4);
    bottom->addStretch(1);
    Ok_BitBtn = new QPushButton(QStringLiteral("OK"), Bottom_Panel);
    Ok_BitBtn->setObjectName(QStringLiteral("Ok_BitBtn"));
    Cancel_BitBtn = new QPushButton(QStringLiteral("Cancel"), Bottom_Panel);
    Cancel_BitBtn->setObjectName(QStringLiteral("Cancel_BitBtn"));
    bottom->addWidget(Ok_BitBtn);
    bottom->addWidget(Cancel_BitBtn);
    main->addWidget(Bottom_Panel);

    connect(Expand_TB, &QToolButton::clicked, this, [this] { Expand_TBClick(); });
    connect(Collapse_TB, &QToolButton::clicked, this, [this] { Collapse_TBClick(); });
    connect(Load_TB, &QToolButton::clicked, this, [this] { Load_TBClick(); });
    connect(Save_TB, &QToolButton::clicked, this, [this] { Save_TBClick(); });
    connect(AddCat_TB, &QToolButton::clicked, this, [this] { AddCat_TBClick(); });
    connect(EditCat_TB, &QToolButton::clicked, this, [this] { EditCat_TBClick(); });
    connect(DelCat_TB, &QToolButton::clicked, this, [this] { DelCat_TBClick(); });
    connect(AddMsg_TB, &QToolButton::clicked, this, [this] { AddMsg_TBClick(); });
    connect(EditMsg_TB, &QToolButton::clicked, this, [this] { EditMsg_TBClick(); });
    connect(DelMsg_TB, &QToolButton::clicked, this, [this] { DelMsg_TBClick(); });
    connect(Copy_TB, &QToolButton::clicked, this, [this] { Copy_TBClick(); });
    connect(Filter_Edit, &QLineEdit::textChanged, this, [this] { Filter_EditChange(); });
    connect(Ok_BitBtn, &QPushButton::clicked, this, [this] { Ok_BitBtnClick(); });
    connect(Cancel_BitBtn, &QPushButton::clicked, this, &QDialog::reject);
}

TMsg_Form::~TMsg_Form()
{
    if (Msg_Form == this)
        Msg_Form = nullptr;
}

QString TMsg_Form::geometryPrefix() const
{
    return QStringLiteral("msg_") + QString::number(GetInstanceNo());
}

bool TMsg_Form::confirm(const QString &text) const
{
    return ShowOwnMsgDlg(mtConfirmation, ProgramProfile().DisplayName, text, QStringLiteral("Yes"),
                         QStringLiteral("No"), QString(), 0, 0, -1, 1) == 1;
}

// ---- tree -----------------------------------------------------------------------------------

void TMsg_Form::FillTree()
{
    m_model->FillTree();
    m_treeBuilt = true;
    if (m_model->IsFiltered())
        Msg_VST->expandToDepth(0);
}

QModelIndex TMsg_Form::FocusedNode() const
{
    const QModelIndex cur = Msg_VST->currentIndex();
    return cur.isValid() ? cur.siblingAtColumn(0) : QModelIndex();
}

void TMsg_Form::FocusNode(const QModelIndex &Node)
{
    if (!Node.isValid())
        return;
    const QModelIndex n = Node.siblingAtColumn(TMsgLibModel::ColName);
    if (n.parent().isValid())
        Msg_VST->expand(n.parent());
    Msg_VST->selectionModel()->setCurrentIndex(n, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    Msg_VST->scrollTo(n);
}

PMsgListEntry TMsg_Form::GetSelectedMessage() const
{
    const QModelIndexList rows = Msg_VST->selectionModel()->selectedRows(0);
    if (rows.isEmpty())
        return nullptr;
    return m_model->NodeKind(rows.first()) == TMsgLibModel::nkMessage ? m_model->EntryAt(rows.first()) : nullptr;
}

PMsgListEntry TMsg_Form::FindOrAddCategory(TMsgListType Kind)
{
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

bool TMsg_Form::AddMessage(PMsgListEntry Entry, TMsgListType Kind)
{
    if (!Entry)
        return false;
    PMsgListEntry cat = FindOrAddCategory(Kind);
    m_model->AddMessageToCategory(cat, Entry);
    if (isVisible())
        Msg_VST->viewport()->update();
    else {
        m_model->ClearTree();
        m_treeBuilt = false;
    }
    WriteList();
    return true;
}

bool TMsg_Form::ReadList()
{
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
    if (MsgListFileName.isEmpty())
        return false;
    return WriteMsgLibrary(MsgListFileName, &MsgList);
}

// ---- show and close -------------------------------------------------------------------------

int TMsg_Form::ShowModal()
{
    SelectedMsg = nullptr;
    SelectedName.clear();
    return exec();
}

void TMsg_Form::showEvent(QShowEvent *e)
{
    qint32 top = 100, left = 100, width = 500, height = 400;
    if (!LoadFormGeometry(geometryPrefix(), top, left, width, height)) {
        top = 100;
        left = 100;
        width = 500;
        height = 400;
    }
    setGeometry(left, top, width, height);
    FillTree();
    loadColumnWidths();
    QModelIndex node = m_model->IndexOfNodeId(LastNodeId);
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
    if (isVisible())
        formClose();
    QDialog::done(r);
}

void TMsg_Form::formClose()
{
    SaveFormGeometry(geometryPrefix(), y(), x(), width(), height());
    saveColumnWidths();
    const QModelIndex cur = FocusedNode();
    if (cur.isValid())
        LastNodeId = m_model->NodeId(cur);
    m_model->ClearTree();
    m_treeBuilt = false;
    if (MainWindow)
        PostMessage(MainWindow->Handle(), ProgramProfile().MsgAction, FormCloseCode, 0);
}

void TMsg_Form::loadColumnWidths()
{
    Msg_VST->setColumnWidth(TMsgLibModel::ColBA, 40);
    qint32 wName = 0, wData = 0, wInfo = 0;
    if (ReadInstRegIntegers({{QStringLiteral("w_name_100"), &wName},
                             {QStringLiteral("w_data_100"), &wData},
                             {QStringLiteral("w_info_100"), &wInfo}}) &&
        wName > 0 && wData > 0 && wInfo > 0) {
        Msg_VST->setColumnWidth(TMsgLibModel::ColName, wName);
        Msg_VST->setColumnWidth(TMsgLibModel::ColData, wData);
        Msg_VST->setColumnWidth(TMsgLibModel::ColInfo, wInfo);
        return;
    }
    const int defaults[TMsgLibModel::ColCount] = {50, 150, 300, 200, 200};
    for (int c = 0; c < TMsgLibModel::ColCount; ++c)
        Msg_VST->setColumnWidth(c, defaults[c]);
}

void TMsg_Form::saveColumnWidths()
{
    WriteInstRegIntegers({{QStringLiteral("w_name_100"), Msg_VST->columnWidth(TMsgLibModel::ColName)},
                          {QStringLiteral("w_bt_100"), Msg_VST->columnWidth(TMsgLibModel::ColBA)},
                          {QStringLiteral("w_data_100"), Msg_VST->columnWidth(TMsgLibModel::ColData)},
                          {QStringLiteral("w_info_100"), Msg_VST->columnWidth(TMsgLibModel::ColInfo)}});
}

// ---- buttons --------------------------------------------------------------------------------

void TMsg_Form::Expand_TBClick()
{
    Msg_VST->expandToDepth(0);
}

void TMsg_Form::Collapse_TBClick()
{
    Msg_VST->collapseAll();
}

void TMsg_Form::AddCat_TBClick()
{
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
    const QModelIndex node = m_model->AddCategory(cat);
    WriteList();
    FocusNode(node);
}

void TMsg_Form::AddMsg_TBClick()
{
    const QModelIndex focused = FocusedNode();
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
    InitMsgListEntry(msg);
    TEditMsg_Form *f = GetEditMsgForm();
    f->SetCaption(QStringLiteral("Add Message"));
    f->SetMessage(msg);
    if (f->exec() != QDialog::Accepted) {
        FreeMsgListEntry(msg);
        return;
    }
    const QModelIndex node = m_model->AddMessage(focused, msg);
    WriteList();
    FocusNode(node);
}

void TMsg_Form::EditCat_TBClick()
{
    const QModelIndex node = FocusedNode();
    if (m_model->NodeKind(node) != TMsgLibModel::nkCategory)
        return;
    const PMsgListEntry cat = m_model->EntryAt(node);
    TCategory_Form *f = GetCategoryForm();
    f->setWindowTitle(QStringLiteral("Edit Category"));
    f->SetCategory(cat);
    if (f->exec() == QDialog::Accepted) {
        WriteList();
        m_model->EntryChanged(node);
        FocusNode(m_model->IndexOfEntry(cat));
    }
}

void TMsg_Form::EditMsg_TBClick()
{
    const QModelIndex node = FocusedNode();
    if (m_model->NodeKind(node) != TMsgLibModel::nkMessage)
        return;
    const PMsgListEntry msg = m_model->EntryAt(node);
    TEditMsg_Form *f = GetEditMsgForm();
    f->SetCaption(QStringLiteral("Edit Message"));
    f->SetMessage(msg);
    if (f->exec() == QDialog::Accepted) {
        WriteList();
        m_model->EntryChanged(node);
        FocusNode(m_model->IndexOfEntry(msg));
    }
}

void TMsg_Form::DelCat_TBClick()
{
    const QModelIndex node = FocusedNode();
    if (m_model->NodeKind(node) != TMsgLibModel::nkCategory)
        return;
    if (!confirm(QStringLiteral("The selecte Category with all Messages will be deleted! Are you sure?")))
        return;
    m_model->DeleteNode(node);
    WriteList();
}

void TMsg_Form::DelMsg_TBClick()
{
    const QModelIndex node = FocusedNode();
    if (m_model->NodeKind(node) != TMsgLibModel::nkMessage)
        return;
    if (!confirm(QStringLiteral("The selected Message will be deleted! Are you sure?")))
        return;
    m_model->DeleteNode(node);
    WriteList();
}

void TMsg_Form::Copy_TBClick()
{
    const QModelIndex node = FocusedNode();
    QString text;
    if (m_model->NodeKind(node) == TMsgLibModel::nkMessage)
        text = m_model->EntryAt(node)->sData;
    QGuiApplication::clipboard()->setText(text);
}

void TMsg_Form::Load_TBClick()
{
    if (m_model->rowCount() > 0 || !MsgList.isEmpty()) {
        if (!confirm(QStringLiteral("The current Message-List will be replaced! Are you sure?")))
            return;
        if (confirm(QStringLiteral("Do you want save the current Message-List?")))
            Save_TBClick();
    }
    QString chosen;
    if (!SelectFileFilterDlg(this, QStringLiteral("Load Message List"), QFileInfo(MsgListFileName).absolutePath(),
                             FileFilter, false, QString(), &chosen))
        return;
    QString copy;
    if (!CopyMsgLibToConfig(chosen, &copy))
        return;
    MsgListFileName = copy;
    ReadList();
}

void TMsg_Form::Save_TBClick()
{
    QString chosen;
    if (!SelectFileFilterDlg(this, QStringLiteral("Save Message List"), QFileInfo(MsgListFileName).absolutePath(),
                             FileFilter, true, QStringLiteral("xml"), &chosen))
        return;
    MsgListFileName = chosen;
    WriteList();
}

void TMsg_Form::Ok_BitBtnClick()
{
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
    const PMsgListEntry focused = m_model->EntryAt(FocusedNode());
    m_model->SetFilter(Filter_Edit->text());
    if (m_model->IsFiltered())
        Msg_VST->expandToDepth(0);
    const QModelIndex again = m_model->IndexOfEntry(focused);
    if (again.isValid())
        FocusNode(again);
}
