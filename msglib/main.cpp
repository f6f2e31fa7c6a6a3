// The editor's window changes MsgList only through the library model, so list, tree and file
// agree after every command; each change is followed by WriteLibrary. Load keeps the library
// until another one has been chosen, copied and read whole, so a cancelled or failed Load
// clears nothing and the next change never writes an empty list over the library file. A
// failed write is shown (the editor has no log window to show it in).
#include "msglib/main.h"

#include "core/cl_appdownloader.h"
#include "core/datadefs.h"
#include "core/progprofile.h"
#include "core/regsettings.h"
#include "core/ui/formgeometry.h"
#include "core/ui/frm_about.h"
#include "core/ui/frm_license.h"
#include "core/ui/frm_setupshell.h"
#include "core/ui/frm_shared.h"
#include "core/ui/monitors.h"
#include "engine/msglibfile.h"
#include "engine/ui/frm_asciiconv.h"
#include "engine/ui/frm_category.h"
#include "engine/ui/frm_editmsg.h"
#include "msglib/frm_settings.h"

#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QIcon>
#include <QItemSelectionModel>
#include <QRect>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>
#include <QVBoxLayout>

#include <cstdio>
#include <exception>

namespace msglib {

qint32 InstanceState = 0;
qint32 RememberedNodeId = 0;
TMsg_Form *Msg_Form = nullptr;

const QString MsgLibRefusalRunning = QStringLiteral("Zel-Message-Library is already running!");
const QString MsgLibRefusalError = QStringLiteral("Zel-Message-Library could not be started - General Error!");
const QString MsgLibRootHint = QStringLiteral("Try to start with root privileges !");

namespace {

const char *const kUpdateHost = "www.karvento.example";
const QString FileFilter = QStringLiteral("[*.xml] (*.xml);;All (*.*)");

QString caption()
{
    return ProgramProfile().DisplayName;
}

} // namespace

QString MsgLibLockId()
{
    return ProgramProfile().LockPrefix + QString::number(0);
}

// ---- the tree as the editor shows it ---------------------------------------------------------

QVariant TEditorTreeModel::data(const QModelIndex &index, int role) const
{
    if (role == Qt::DisplayRole && index.column() == ColBA) {
        const PMsgListEntry e = EntryAt(index);
        if (!e || e->bCat)
            return QString();
        return e->bText ? QStringLiteral("A") : QStringLiteral("B");
    }
    return TMsgLibTreeModel::data(index, role);
}

QVariant TEditorTreeModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section == ColData)
        return QStringLiteral("Message-Data");
    return TMsgLibTreeModel::headerData(section, orientation, role);
}

Qt::ItemFlags TEditorTreeModel::flags(const QModelIndex &index) const
{
    Qt::ItemFlags f = TMsgLibTreeModel::flags(index);
    if (NodeKind(index.siblingAtColumn(0)) == nkMessage)
        f |= Qt::ItemIsDragEnabled;
    return f;
}

// ---- the window ---------------------------------------------------------------------------------

TMsg_Form::TMsg_Form(QWidget *parent) : QMainWindow(parent)
{
    setObjectName(QStringLiteral("Msg_Form"));
    auto *central = new QWidget(this);
    auto *main = new QVBoxLayout(central);
    main->setContentsMargins(0, 0, 0, 0);
    main->setSpacing(0);

    Top_Panel = new QWidget(central);
    Top_Panel->setObjectName(QStringLiteral("Top_Panel"));
    auto *bar = new QHBoxLayout(Top_Panel);
    bar->setContentsMargins(4, 2, 4, 2);
    bar->setSpacing(4);
    auto button = [&](const char *name, const QString &text, const QString &hint) {
        QToolButton *b = NewToolButton(Top_Panel, name, text, hint);
        b->setAutoRaise(true);
        bar->addWidget(b);
        return b;
    };
    Expand_TB = button("Expand_TB", QStringLiteral("+"), QStringLiteral("Expand Tree"));
    Collapse_TB = button("Collapse_TB", QStringLiteral("-"), QStringLiteral("Collapse Tree"));
    bar->addSpacing(8);
    Load_TB = button("Load_TB", QStringLiteral("Load"), QStringLiteral("Load Message List"));
    Save_TB = button("Save_TB", QStringLiteral("Save"), QStringLiteral("Save Message List"));
    bar->addSpacing(8);
    AddCat_TB = button("AddCat_TB", QStringLiteral("+C"), QStringLiteral("Add Category"));
    EditCat_TB = button("EditCat_TB", QStringLiteral("C"), QStringLiteral("Edit Category"));
    DelCat_TB = button("DelCat_TB", QStringLiteral("-C"), QStringLiteral("Delete Category"));
    bar->addSpacing(8);
    AddMsg_TB = button("AddMsg_TB", QStringLiteral("+M"), QStringLiteral("Add Message"));
    EditMsg_TB = button("EditMsg_TB", QStringLiteral("M"), QStringLiteral("Edit Message"));
    DelMsg_TB = button("DelMsg_TB", QStringLiteral("-M"), QStringLiteral("Delete Message"));
    bar->addStretch(1);
    // The right group from the right edge: Exit, About, Help, Settings (and the hidden log button).
    Log_TB = button("Log_TB", QStringLiteral("L"), QStringLiteral("Show/Hide Log"));
    Log_TB->hide();
    Config_TB = button("Config_TB", QStringLiteral("S"), QStringLiteral("Settings"));
    Help_TB = button("Help_TB", QStringLiteral("?"), QStringLiteral("Help"));
    About_TB = button("About_TB", QStringLiteral("i"), QStringLiteral("About"));
    Exit_TB = button("Exit_TB", QStringLiteral("X"), QStringLiteral("Exit"));
    main->addWidget(Top_Panel);

    Msg_VST = new QTreeView(central);
    Msg_VST->setObjectName(QStringLiteral("Msg_VST"));
    m_model = new TEditorTreeModel(&MsgList, this);
    m_model->ClearTree();
    SetupMsgLibTreeView(Msg_VST, m_model);
    Msg_VST->header()->setStretchLastSection(true);
    Msg_VST->setDragDropMode(QAbstractItemView::DragOnly);
    main->addWidget(Msg_VST, 1);

    Bottom_Panel = new QWidget(central);
    Bottom_Panel->setObjectName(QStringLiteral("Bottom_Panel"));
    auto *bottom = new QHBoxLayout(Bottom_Panel);
    bottom->setContentsMargins(8, 4, 8, 4);
    Copy_TB = NewToolButton(Bottom_Panel, "Copy_TB", QStringLiteral("Copy Message"), QStringLiteral("Copy Message"));
    Copy_TB->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    bottom->addWidget(Copy_TB);
    main->addWidget(Bottom_Panel);
    setCentralWidget(central);

    Show_Timer = new QTimer(this);
    Show_Timer->setObjectName(QStringLiteral("Show_Timer"));
    Show_Timer->setInterval(1000);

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
    connect(Config_TB, &QToolButton::clicked, this, [this] { Config_TBClick(); });
    connect(About_TB, &QToolButton::clicked, this, [this] { About_TBClick(); });
    connect(Exit_TB, &QToolButton::clicked, this, [this] { Exit_TBClick(); });
    // Help does nothing.
    connect(Msg_VST, &QTreeView::doubleClicked, this, [this](const QModelIndex &i) { Msg_VSTDblClick(i); });
    connect(Show_Timer, &QTimer::timeout, this, [this] { Show_TimerTimer(); });

    FormCreate();
}

TMsg_Form::~TMsg_Form()
{
    if (Msg_Form == this)
        Msg_Form = nullptr;
}

bool TMsg_Form::confirm(const QString &text) const
{
    return ShowOwnMsgDlg(mtConfirmation, caption(), text, QStringLiteral("Yes"), QStringLiteral("No"), QString(), 0, 0,
                         -1, 1) == 1;
}

void TMsg_Form::FormCreate()
{
    setWindowTitle(QStringLiteral("Zelmora Message-Library"));
    RememberedNodeId = 0;
    if (!ReadMsgLibrary(MsgListFileName, &MsgList, &m_readError)) {
        // What was read is shown; the damaged file is kept as "<name>.bad" at the first write.
        if (m_readError.isEmpty())
            m_readError = QStringLiteral("unknown error");
        std::fprintf(stderr, "read message list failed: %s: %s\n", qPrintable(MsgListFileName),
                     qPrintable(m_readError));
    }
    AutoUpdate = ReadRegBool(QStringLiteral("SOFTWARE\\Karvento\\Zelmora"), QStringLiteral("AutoUpdate"), false);
    if (!AppDownloader) {
        AppDownloader = new TAppDownloader(QStringLiteral("Zelmora"));
        AppDownloader->SetUpdUrl(QStringLiteral("https://") + QLatin1String(kUpdateHost) +
                                 QStringLiteral("/Download/download_zelmora_v5.xml"));
        AppDownloader->SetCurrVersion(GetFileVersion());
        AppDownloader->SetAppHwnd(qint32(winId() & 0x7fffffff));
        AppDownloader->SetAppSetup(true);
        AppDownloader->SetAutoStart(true);
        AppDownloader->SetFlags(0);
        AppDownloader->SetUpdaterFn(GetExeDir() + QStringLiteral("zelupd"));
        AppDownloader->SetAppVerHint(false);
    }
}

void TMsg_Form::showEvent(QShowEvent *e)
{
    QMainWindow::showEvent(e);
    if (!m_shown) {
        m_shown = true;
        FormShow();
    }
}

void TMsg_Form::FormShow()
{
    qint32 top = 100, left = 100, width = 500, height = 400;
    if (!LoadFormGeometry(QStringLiteral("msglib_0"), top, left, width, height)) {
        top = 100;
        left = 100;
        width = 500;
        height = 400;
    }
    setGeometry(left, top, width, height);
    FillTree();
    LoadColumnWidths();
    Msg_VST->setFocus();
    if (m_model->rowCount() > 0) {
        QModelIndex node = m_model->IndexOfNodeId(RememberedNodeId);
        if (!node.isValid())
            node = m_model->index(0, 0);
        FocusNode(node);
        QModelIndex open = node;
        if (m_model->NodeKind(node) == TMsgLibModel::nkMessage && node.parent().isValid())
            open = node.parent();
        Msg_VST->expandRecursively(open.siblingAtColumn(0));
        Msg_VST->viewport()->update();
    }
    Show_Timer->start();
    if (!m_readError.isEmpty()) {
        const QString text = QStringLiteral("read message list failed: ") + MsgListFileName + QStringLiteral("\r\n") +
                             m_readError;
        m_readError.clear();
        QTimer::singleShot(0, this, [text] { ShowAppMessageBox(text, QStringLiteral("Error"), mtError); });
    }
}

void TMsg_Form::Show_TimerTimer()
{
    Show_Timer->stop();
    if (AppDownloader && AppDownloader->UpdaterExists() && AutoUpdate && InstanceState == 0)
        AppDownloader->Start(GetMonitorIdxAt(x(), y()));
}

void TMsg_Form::closeEvent(QCloseEvent *e)
{
    if (!m_closed)
        FormClose();
    e->accept();
}

void TMsg_Form::FormClose()
{
    m_closed = true;
    Show_Timer->stop();
    // The same rectangle FormShow sets (not the frame), so the window does not creep.
    const QRect g = geometry();
    SaveFormGeometry(QStringLiteral("msglib_0"), g.top(), g.left(), g.width(), g.height());
    SaveColumnWidths();
    WriteRegBool(QStringLiteral("SOFTWARE\\Karvento\\Zelmora"), QStringLiteral("AutoUpdate"), AutoUpdate);
    m_model->ClearTree();
    ClearMsgList();
}

void TMsg_Form::LoadColumnWidths()
{
    // The widths of the design until the store holds the user's own.
    const int design[TMsgLibModel::ColCount] = {50, 120, 40, 250, 198};
    for (int c = 0; c < TMsgLibModel::ColCount; ++c)
        Msg_VST->setColumnWidth(c, design[c]);
    qint32 wName = 0, wData = 0, wInfo = 0;
    if (ReadInstRegIntegers({{QStringLiteral("w_name_100"), &wName},
                             {QStringLiteral("w_data_100"), &wData},
                             {QStringLiteral("w_info_100"), &wInfo}}) &&
        wName > 0 && wData > 0 && wInfo > 0) {
        Msg_VST->setColumnWidth(TMsgLibModel::ColName, wName);
        Msg_VST->setColumnWidth(TMsgLibModel::ColData, wData);
        Msg_VST->setColumnWidth(TMsgLibModel::ColInfo, wInfo);
    }
}

void TMsg_Form::SaveColumnWidths()
{
    WriteInstRegIntegers({{QStringLiteral("w_name_100"), Msg_VST->columnWidth(TMsgLibModel::ColName)},
                          {QStringLiteral("w_bt_100"), Msg_VST->columnWidth(TMsgLibModel::ColBA)},
                          {QStringLiteral("w_data_100"), Msg_VST->columnWidth(TMsgLibModel::ColData)},
                          {QStringLiteral("w_info_100"), Msg_VST->columnWidth(TMsgLibModel::ColInfo)}});
}

// ---- tree ---------------------------------------------------------------------------------------

TNodeData TMsg_Form::NodeData(const QModelIndex &Node) const
{
    TNodeData d;
    if (!Node.isValid())
        return d;
    d.Kind = m_model->NodeKind(Node);
    d.Entry = m_model->EntryAt(Node);
    d.Id = m_model->NodeId(Node);
    return d;
}

void TMsg_Form::FillTree()
{
    m_model->FillTree();
    Msg_VST->viewport()->update();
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

bool TMsg_Form::Msg_VSTDragAllowed(const QModelIndex &Node) const
{
    return Node.isValid() && (m_model->flags(Node) & Qt::ItemIsDragEnabled);
}

// ---- the library file -------------------------------------------------------------------------

bool TMsg_Form::ReadLibrary()
{
    return ReadMsgLibrary(MsgListFileName, &MsgList);
}

bool TMsg_Form::WriteLibrary()
{
    if (MsgListFileName.isEmpty())
        return false;
    QString error;
    if (WriteMsgLibrary(MsgListFileName, &MsgList, &error))
        return true;
    ShowAppMessageBox(QStringLiteral("write message list failed: ") + MsgListFileName +
                          (error.isEmpty() ? QString() : QStringLiteral("\r\n") + error),
                      QStringLiteral("Error"), mtError);
    return false;
}

// ---- commands ---------------------------------------------------------------------------------

void TMsg_Form::Expand_TBClick()
{
    Msg_VST->expandToDepth(0);
}

void TMsg_Form::Collapse_TBClick()
{
    Msg_VST->collapseAll();
}

void TMsg_Form::AddCategory()
{
    auto *cat = new TMsgListEntry;
    InitMsgListEntry(cat);
    cat->bCat = true;
    TCategory_Form *f = GetCategoryForm();
    f->setWindowTitle(QStringLiteral("Add Category"));
    f->SetCategory(cat);
    if (f->exec() != QDialog::Accepted) {
        FreeMsgListEntry(cat);
        Msg_VST->viewport()->update();
        return;
    }
    const QModelIndex node = m_model->AddCategory(cat);
    WriteLibrary();
    FocusNode(node);
    Msg_VST->viewport()->update();
}

void TMsg_Form::NewMessage()
{
    const QModelIndex focused = FocusedNode();
    if (!focused.isValid()) {
        if (!MsgList.isEmpty()) {
            ShowAppMessageBox(QStringLiteral("You have to select a Node first !"), QStringLiteral("Info"),
                              mtInformation);
        } else {
            ShowAppMessageBox(QStringLiteral("You have to add a Categoty first !"), QStringLiteral("Info"),
                              mtInformation);
            AddCategory();
        }
        return;
    }
    auto *msg = new TMsgListEntry;
    InitMsgListEntry(msg);
    msg->bCat = false;
    TEditMsg_Form *f = GetEditMsgForm();
    f->SetCaption(QStringLiteral("Add Message"));
    f->Get_TB->hide();
    f->SetMessage(msg);
    if (f->exec() != QDialog::Accepted) {
        FreeMsgListEntry(msg);
        Msg_VST->viewport()->update();
        return;
    }
    const QModelIndex node = m_model->AddMessage(focused, msg);
    FocusNode(node);
    WriteLibrary();
    Msg_VST->viewport()->update();
}

void TMsg_Form::EditCategory()
{
    const QModelIndex node = FocusedNode();
    if (m_model->NodeKind(node) != TMsgLibModel::nkCategory)
        return;
    const PMsgListEntry cat = m_model->EntryAt(node);
    TCategory_Form *f = GetCategoryForm();
    f->setWindowTitle(QStringLiteral("Edit Category"));
    f->SetCategory(cat);
    if (f->exec() == QDialog::Accepted) {
        WriteLibrary();
        m_model->EntryChanged(node);
    }
    Msg_VST->viewport()->update();
}

void TMsg_Form::EditMessage()
{
    const QModelIndex node = FocusedNode();
    if (m_model->NodeKind(node) != TMsgLibModel::nkMessage)
        return;
    const PMsgListEntry msg = m_model->EntryAt(node);
    TEditMsg_Form *f = GetEditMsgForm();
    f->SetCaption(QStringLiteral("Edit Message"));
    f->Get_TB->hide();
    f->SetMessage(msg);
    if (f->exec() == QDialog::Accepted) {
        WriteLibrary();
        m_model->EntryChanged(node);
    }
    Msg_VST->viewport()->update();
}

void TMsg_Form::Msg_VSTDblClick(const QModelIndex &index)
{
    if (m_model->NodeKind(index.siblingAtColumn(0)) == TMsgLibModel::nkMessage)
        EditMessage();
}

void TMsg_Form::DelCat_TBClick()
{
    const QModelIndex node = FocusedNode();
    if (m_model->NodeKind(node) != TMsgLibModel::nkCategory)
        return;
    if (!confirm(QStringLiteral("The selecte Category with all Messages will be deleted! Are you sure?")))
        return;
    m_model->DeleteNode(node);
    WriteLibrary();
    Msg_VST->viewport()->update();
}

void TMsg_Form::DelMsg_TBClick()
{
    const QModelIndex node = FocusedNode();
    if (m_model->NodeKind(node) != TMsgLibModel::nkMessage)
        return;
    if (!confirm(QStringLiteral("The selected Message will be deleted! Are you sure?")))
        return;
    m_model->DeleteNode(node);
    WriteLibrary();
    Msg_VST->viewport()->update();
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
    if (m_model->rowCount() > 0) {
        if (!confirm(QStringLiteral("The current Message-List will be replaced! Are you sure?")))
            return;
        if (confirm(QStringLiteral("Do you want save the current Message-List?")))
            SaveLibraryAs();
    }
    QString chosen;
    if (!SelectFileFilterDlg(this, QStringLiteral("Load Message List"), QFileInfo(MsgListFileName).absolutePath(),
                             FileFilter, false, QString(), &chosen))
        return;
    QString copy, error;
    if (!CopyMsgLibToConfig(chosen, &copy, &error)) {
        ShowAppMessageBox(QStringLiteral("load message list failed: ") + chosen +
                              (error.isEmpty() ? QString() : QStringLiteral("\r\n") + error),
                          QStringLiteral("Error"), mtError);
        return;
    }
    // The library is replaced only by a file that was read whole.
    QList<PMsgListEntry> loaded;
    if (!ReadMsgLibrary(copy, &loaded, &error)) {
        ClearMsgEntries(&loaded);
        QFile::remove(copy);
        QFile::remove(copy + QStringLiteral(".bad"));
        ShowAppMessageBox(QStringLiteral("load message list failed: ") + chosen +
                              (error.isEmpty() ? QString() : QStringLiteral("\r\n") + error),
                          QStringLiteral("Error"), mtError);
        return;
    }
    m_model->ClearTree();
    ClearMsgList();
    MsgList = loaded;
    MsgListFileName = copy;
    FillTree();
    if (m_model->rowCount() > 0)
        FocusNode(m_model->index(0, 0));
}

void TMsg_Form::SaveLibraryAs()
{
    QString chosen;
    if (!SelectFileFilterDlg(this, QStringLiteral("Save Message List"), QFileInfo(MsgListFileName).absolutePath(),
                             FileFilter, true, QStringLiteral("xml"), &chosen))
        return;
    QString error;
    if (!WriteMsgLibrary(chosen, &MsgList, &error)) {
        // The library stays with the file it came from.
        ShowAppMessageBox(QStringLiteral("write message list failed: ") + chosen +
                              (error.isEmpty() ? QString() : QStringLiteral("\r\n") + error),
                          QStringLiteral("Error"), mtError);
        return;
    }
    MsgListFileName = chosen;
}

void TMsg_Form::Config_TBClick()
{
    if (!Settings_Form)
        Settings_Form = new TSettings_Form(nullptr);
    Settings_Form->exec();
}

void TMsg_Form::About_TBClick()
{
    if (!About_Form)
        About_Form = new TAbout_Form(nullptr);
    About_Form->exec();
}

void TMsg_Form::Exit_TBClick()
{
    close();
}

// ---- program start and end ----------------------------------------------------------------------

namespace {

// Always on standard error; in the message box only where a user can answer it.
void ShowStartupMessage(const QString &text)
{
    std::fprintf(stderr, "%s\n", qPrintable(text));
    std::fflush(stderr);
    const QString platform = QGuiApplication::platformName();
    if (platform == QLatin1String("offscreen") || platform == QLatin1String("minimal"))
        return;
    ShowAppMessageBox(text, caption(), mtError);
}

} // namespace

TMsg_Form *MsgLibStart()
{
    SetProgramProfile(profiles::MsgLib());
    SetInstanceNo(0);
    SetRegKeyOverride(QString());
    qint32 state = 0;
    try {
        state = AcquireSetupInstance(MsgLibLockId());
    } catch (const std::exception &e) {
        std::fprintf(stderr, "instance check general error: %s\n", e.what());
        ShowStartupMessage(MsgLibRootHint);
        state = -1;
    }
    InstanceState = state;
    ConfigDir = GetConfigDir();
    if (!QDir().mkpath(ConfigDir))
        std::fprintf(stderr, "create configuration directory failed: %s\n", qPrintable(ConfigDir));
    MsgListFileName = ConfigDir + QStringLiteral("zelmsglib_0.xml");
    QApplication::setWindowIcon(QIcon(GetExeDir() + QStringLiteral("Icons/ZelMsgLib.ico")));
    QApplication::setApplicationName(ProgramProfile().ProgramName);
    if (state == -2) {
        ShowStartupMessage(MsgLibRefusalRunning);
        return nullptr;
    }
    if (state != 0) {
        ShowStartupMessage(MsgLibRefusalError);
        return nullptr;
    }
    try {
        Msg_Form = new TMsg_Form(nullptr);
        GetCategoryForm();
        GetEditMsgForm();
        if (!About_Form)
            About_Form = new TAbout_Form(nullptr);
        if (!License_Form)
            License_Form = new TLicense_Form(nullptr);
        if (!Settings_Form)
            Settings_Form = new TSettings_Form(nullptr);
        GetAsciiConvForm();
        Msg_Form->show();
    } catch (const std::exception &e) {
        std::fprintf(stderr, "create forms general error: %s\n", e.what());
        ShowStartupMessage(MsgLibRootHint);
        return nullptr;
    }
    return Msg_Form;
}

void MsgLibEnd()
{
    if (Msg_Form && Msg_Form->isVisible())
        Msg_Form->close();
    delete Msg_Form;
    Msg_Form = nullptr;
    delete Settings_Form;
    Settings_Form = nullptr;
    delete AsciiConv_Form;
    AsciiConv_Form = nullptr;
    delete EditMsg_Form;
    EditMsg_Form = nullptr;
    delete Category_Form;
    Category_Form = nullptr;
    delete About_Form;
    About_Form = nullptr;
    delete License_Form;
    License_Form = nullptr;
    ClearMsgList();
    delete AppDownloader;
    AppDownloader = nullptr;
    ReleaseSetupInstance();
}

} // namespace msglib
