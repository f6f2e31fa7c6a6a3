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
#include "core/ui/startuprefusal.h"
#include "engine/msglibfile.h"
#include "engine/ui/frm_asciiconv.h"
#include "engine/ui/frm_category.h"
#include "engine/ui/frm_editmsg.h"
#include "msglib/frm_settings.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QFile>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QIcon>
#include <QRect>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>
#include <QVBoxLayout>

#include <cstdio>
#include <exception>

namespace msglib {

// MsgLibStart picks among these three: state -2 gives the first, any other nonzero state the
// second, and a caught exception the root hint.
const QString MsgLibRefusalRunning = QStringLiteral("Zel-Message-Library is already running!");
const QString MsgLibRefusalError = QStringLiteral("Zel-Message-Library could not be started - General Error!");
const QString MsgLibRootHint = QStringLiteral("Try to start with root privileges !");

namespace {

const char *const kUpdateHost = "www.karvento.example";

// The main window between MsgLibStart and MsgLibEnd (nullptr once it is freed).
TMsg_Form *g_mainForm = nullptr;

// Read from the profile at each call, so SetProgramProfile has to run before the first refusal can
// be shown.
QString caption()
{
    return ProgramProfile().DisplayName;
}

} // namespace

// The number is the instance number MsgLibStart sets, 0, so every start of the editor asks for the
// same lock.
QString MsgLibLockId()
{
    return ProgramProfile().LockPrefix + QString::number(0);
}

// ---- the tree as the editor shows it ---------------------------------------------------------

QVariant TEditorTreeModel::data(const QModelIndex &index, int role) const
{
    // Only the display text of this column is answered here; its other roles (font, alignment and
    // so on) still come from the shared model.
    if (role == Qt::DisplayRole && index.column() == ColBA) {
        const PMsgListEntry e = EntryAt(index);
        // Categories and indexes without a record show an empty cell, since A and B describe
        // messages only.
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
    // The kind is asked of the row's first column, so a drag can start from any cell of a message
    // row.
    if (NodeKind(index.siblingAtColumn(0)) == nkMessage)
        f |= Qt::ItemIsDragEnabled;
    return f;
}

// ---- the window ---------------------------------------------------------------------------------

TMsg_Form::TMsg_Form(QWidget *parent) : QMainWindow(parent), TMsgLibCommands(this)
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
    AddLibraryToolButtons(Top_Panel, bar, 8);
    bar->addStretch(1);
    // The right group from the right edge: Exit, About, Help, Settings (and the hidden log button).
    auto button = [&](const char *name, const QString &text, const QString &hint) {
        return AddLibraryToolButton(Top_Panel, bar, name, text, hint);
    };
    Log_TB = button("Log_TB", QStringLiteral("L"), QStringLiteral("Show/Hide Log"));
    Log_TB->hide();
    Config_TB = button("Config_TB", QStringLiteral("S"), QStringLiteral("Settings"));
    Help_TB = button("Help_TB", QStringLiteral("?"), QStringLiteral("Help"));
    About_TB = button("About_TB", QStringLiteral("i"), QStringLiteral("About"));
    Exit_TB = button("Exit_TB", QStringLiteral("X"), QStringLiteral("Exit"));
    main->addWidget(Top_Panel);

    // The model gets the address of MsgList, so Load_TBClick can assign other entries to the same
    // list and only refill the tree. The tree stays unfilled until FormShow.
    m_model = new TEditorTreeModel(&MsgList, this);
    MakeLibraryTree(central, m_model);
    Msg_VST->header()->setStretchLastSection(true);
    // The view starts drags but takes no drops, so dragging cannot change the order of the
    // library.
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
    // Show_TimerTimer stops the timer at its first tick, so this is a single delay of one second
    // after the window is first shown.
    Show_Timer->setInterval(1000);

    ConnectLibraryCommands();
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
    // The dialog is made without a parent, so Qt does not free it with the window; deleting
    // nullptr is harmless when it was never made.
    delete Settings_Form;
    // Keeps MsgLibEnd from closing or deleting a window that was freed elsewhere.
    if (g_mainForm == this)
        g_mainForm = nullptr;
}

void TMsg_Form::FormCreate()
{
    setWindowTitle(QStringLiteral("Zelmora Message-Library"));
    m_rememberedNodeId = 0;
    // A failed read does not stop the start. m_readError is also the flag FormShow tests, so an
    // empty text is replaced below; otherwise the failure would reach standard error only.
    if (!ReadMsgLibrary(MsgListFileName, &MsgList, &m_readError)) {
        // What was read is shown; the damaged file is kept as "<name>.bad" at the first write.
        if (m_readError.isEmpty())
            m_readError = QStringLiteral("unknown error");
        std::fprintf(stderr, "read message list failed: %s: %s\n", qPrintable(MsgListFileName),
                     qPrintable(m_readError));
    }
    // Key and name must match the write in FormClose; between the two, the flag lives only in this
    // variable.
    AutoUpdate = ReadRegBool(QStringLiteral("SOFTWARE\\Karvento\\Zelmora"), QStringLiteral("AutoUpdate"), false);
    // The downloader is global and outlives the window: a further window in the same process finds
    // it set up, and MsgLibEnd frees it.
    if (!AppDownloader) {
        AppDownloader = new TAppDownloader(QStringLiteral("Zelmora"));
        AppDownloader->SetUpdUrl(QStringLiteral("https://") + QLatin1String(kUpdateHost) +
                                 QStringLiteral("/Download/download_zelmora_v5.xml"));
        AppDownloader->SetCurrVersion(GetFileVersion());
        // The mask keeps the low 31 bits, so the handle never turns negative as a qint32:
        // 0x80000005 becomes 5. Calling winId() also makes Qt create the native window here,
        // before it is shown.
        AppDownloader->SetAppHwnd(qint32(winId() & 0x7fffffff));
        AppDownloader->SetAppSetup(true);
        AppDownloader->SetAutoStart(true);
        AppDownloader->SetFlags(0);
        // No separator is added, so GetExeDir must answer a path that ends with one.
        AppDownloader->SetUpdaterFn(GetExeDir() + QStringLiteral("zelupd"));
        AppDownloader->SetAppVerHint(false);
    }
}

void TMsg_Form::showEvent(QShowEvent *e)
{
    QMainWindow::showEvent(e);
    // Qt sends a show event each time the window is shown again; the flag keeps geometry, tree and
    // focus from being reset then.
    if (!m_shown) {
        m_shown = true;
        FormShow();
    }
}

void TMsg_Form::FormShow()
{
    RestoreLibraryFormGeometry(QStringLiteral("msglib_0"));
    // The tree is filled before the row count is tested and a node is looked up; both would find
    // nothing in an empty model.
    FillTree();
    LoadColumnWidths();
    Msg_VST->setFocus();
    if (m_model->rowCount() > 0) {
        // The remembered id is 0 at start; if no node has it, the first top-level row is focused
        // instead.
        QModelIndex node = m_model->IndexOfNodeId(m_rememberedNodeId);
        if (!node.isValid())
            node = m_model->index(0, 0);
        FocusNode(node);
        // For a message inside a category the category is expanded, so the message is seen among
        // its neighbours; a focused category is expanded itself.
        QModelIndex open = node;
        if (m_model->NodeKind(node) == TMsgLibModel::nkMessage && node.parent().isValid())
            open = node.parent();
        Msg_VST->expandRecursively(open.siblingAtColumn(0));
        Msg_VST->viewport()->update();
    }
    Show_Timer->start();
    // The box is queued with a zero timer because this runs inside show(), before MsgLibStart has
    // returned; a modal box here would hold up the start. The text is captured by value, so
    // clearing the member first does no harm.
    if (!m_readError.isEmpty()) {
        const QString text = QStringLiteral("read message list failed: ") + MsgListFileName + QStringLiteral("\r\n") +
                             m_readError;
        m_readError.clear();
        QTimer::singleShot(0, this, [text] { ShowAppMessageBox(text, QStringLiteral("Error"), mtError); });
    }
}

void TMsg_Form::Show_TimerTimer()
{
    // Stopped before the test, so the update check gets one chance per run whatever the result.
    Show_Timer->stop();
    // InstanceState is set by MsgLibStart before show(), so it is in place when the timer fires.
    // The window's top left corner decides which monitor is handed to the updater.
    if (AppDownloader && AppDownloader->UpdaterExists() && AutoUpdate && InstanceState == 0)
        AppDownloader->Start(GetMonitorIdxAt(x(), y()));
}

void TMsg_Form::closeEvent(QCloseEvent *e)
{
    // A window can receive more than one close event; the saving and freeing in FormClose must
    // happen once, while the event is accepted each time.
    if (!m_closed)
        FormClose();
    e->accept();
}

void TMsg_Form::FormClose()
{
    m_closed = true;
    // Without this a window closed within its first second could still start the update check.
    Show_Timer->stop();
    // The same rectangle FormShow sets (not the frame), so the window does not creep.
    const QRect g = geometry();
    // The order is top, left, width, height, and the name must be the one FormShow restores from.
    SaveFormGeometry(QStringLiteral("msglib_0"), g.top(), g.left(), g.width(), g.height());
    SaveLibraryColumnWidths();
    WriteRegBool(QStringLiteral("SOFTWARE\\Karvento\\Zelmora"), QStringLiteral("AutoUpdate"), AutoUpdate);
    // The tree goes first because its nodes refer to the records that ClearMsgList frees.
    m_model->ClearTree();
    ClearMsgList();
}

void TMsg_Form::LoadColumnWidths()
{
    // The widths of the design until the store holds the user's own.
    const int design[TMsgLibModel::ColCount] = {50, 120, 40, 250, 198};
    // The table needs one width per column: if ColCount grew without a new number here, the
    // missing entry would be 0 and the column would vanish. The last width is only a start value,
    // since the last section stretches.
    for (int c = 0; c < TMsgLibModel::ColCount; ++c)
        Msg_VST->setColumnWidth(c, design[c]);
    // Applied after the design widths, so stored values win and columns without one keep the
    // design.
    ApplyStoredColumnWidths();
}

// ---- tree ---------------------------------------------------------------------------------------

TNodeData TMsg_Form::NodeData(const QModelIndex &Node) const
{
    // An invalid index answers the defaults: kind -1, no record, id -1.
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

bool TMsg_Form::Msg_VSTDragAllowed(const QModelIndex &Node) const
{
    // Asks flags() instead of the node kind, so the answer cannot differ from what the view itself
    // allows.
    return Node.isValid() && (m_model->flags(Node) & Qt::ItemIsDragEnabled);
}

// ---- the library file -------------------------------------------------------------------------

bool TMsg_Form::ReadLibrary()
{
    // Nothing is cleared first: reading a file of 3 entries twice leaves 6 in MsgList. The tree
    // shows them only after FillTree.
    return ReadMsgLibrary(MsgListFileName, &MsgList);
}

bool TMsg_Form::WriteLibrary()
{
    // Without a file name the write fails silently, with no message box.
    if (MsgListFileName.isEmpty())
        return false;
    QString error;
    // The whole list is written each time, so a change whose write failed stays in MsgList and is
    // stored by the next write that succeeds.
    if (WriteMsgLibrary(MsgListFileName, &MsgList, &error))
        return true;
    ShowAppMessageBox(QStringLiteral("write message list failed: ") + MsgListFileName +
                          (error.isEmpty() ? QString() : QStringLiteral("\r\n") + error),
                      QStringLiteral("Error"), mtError);
    return false;
}

// ---- commands ---------------------------------------------------------------------------------

void TMsg_Form::PrepareEditMsgForm(TEditMsg_Form *Form)
{
    Form->Get_TB->hide();
}

// The shared commands, each followed by a repaint of the tree.

void TMsg_Form::AddCategory()
{
    // No write is needed here: the shared commands reach the file through the WriteLibraryFile
    // override, which calls WriteLibrary.
    AddCategoryNode();
    Msg_VST->viewport()->update();
}

void TMsg_Form::NewMessage()
{
    AddMessageNode();
    Msg_VST->viewport()->update();
}

void TMsg_Form::EditCategory()
{
    EditCategoryNode();
    Msg_VST->viewport()->update();
}

void TMsg_Form::EditMessage()
{
    EditMessageNode();
    Msg_VST->viewport()->update();
}

void TMsg_Form::Msg_VSTDblClick(const QModelIndex &index)
{
    // A double click on a category opens no dialog from here.
    if (m_model->NodeKind(index.siblingAtColumn(0)) == TMsgLibModel::nkMessage)
        EditMessage();
}

void TMsg_Form::DelCat_TBClick()
{
    DeleteCategoryNode();
    Msg_VST->viewport()->update();
}

void TMsg_Form::DelMsg_TBClick()
{
    DeleteMessageNode();
    Msg_VST->viewport()->update();
}

void TMsg_Form::Load_TBClick()
{
    // An empty library has nothing to lose, so the question is skipped.
    if (m_model->rowCount() > 0 && !ConfirmReplaceLibrary())
        return;
    QString chosen;
    if (!SelectLibraryFileToLoad(&chosen))
        return;
    QString copy, error;
    // On success copy holds the path of the working copy; MsgListFileName still names the old
    // library until the new one has been read.
    if (!CopyMsgLibToConfig(chosen, &copy, &error)) {
        ShowAppMessageBox(QStringLiteral("load message list failed: ") + chosen +
                              (error.isEmpty() ? QString() : QStringLiteral("\r\n") + error),
                          QStringLiteral("Error"), mtError);
        return;
    }
    // The library is replaced only by a file that was read whole.
    QList<PMsgListEntry> loaded;
    if (!ReadMsgLibrary(copy, &loaded, &error)) {
        // A failed read can leave some entries behind. They belong to this local list and are
        // freed here, while MsgList and its file stay as they were.
        ClearMsgEntries(&loaded);
        QFile::remove(copy);
        QFile::remove(copy + QStringLiteral(".bad"));
        // The reader names the file it read, the working copy: the user chose the original.
        error.replace(copy, chosen);
        ShowAppMessageBox(QStringLiteral("load message list failed: ") + chosen +
                              (error.isEmpty() ? QString() : QStringLiteral("\r\n") + error),
                          QStringLiteral("Error"), mtError);
        return;
    }
    // The order matters: first the nodes that refer to the old records, then the records, then the
    // new list.
    m_model->ClearTree();
    ClearMsgList();
    // Copies the pointers, not the records, so ownership passes to MsgList and loaded must not be
    // cleared afterwards.
    MsgList = loaded;
    // From here on each change is written to the working copy, not to the file the user chose.
    MsgListFileName = copy;
    FillTree();
    if (m_model->rowCount() > 0)
        FocusNode(m_model->index(0, 0));
}

void TMsg_Form::SaveLibraryAs()
{
    SaveLibraryToChosenFile();
}

void TMsg_Form::Config_TBClick()
{
    if (!Settings_Form)
        Settings_Form = new TSettings_Form(nullptr);
    Settings_Form->exec();
}

void TMsg_Form::About_TBClick()
{
    // Unlike the settings dialog this form is global: MsgLibEnd frees it, not the window.
    if (!About_Form)
        About_Form = new TAbout_Form(nullptr);
    About_Form->exec();
}

void TMsg_Form::Exit_TBClick()
{
    // Goes through closeEvent, so the button saves the same state as the window's own close
    // button.
    close();
}

// ---- program start and end ----------------------------------------------------------------------

TMsg_Form *MsgLibStart()
{
    // Must come first: the lock name and the caption of the refusals are read from the profile.
    SetProgramProfile(profiles::MsgLib());
    SetInstanceNo(0);
    SetRegKeyOverride(QString());
    qint32 state = 0;
    try {
        state = AcquireSetupInstance(MsgLibLockId());
    } catch (const std::exception &e) {
        std::fprintf(stderr, "instance check general error: %s\n", e.what());
        ShowStartupRefusal(MsgLibRootHint, caption());
        // An exception therefore shows two messages: the root hint here, then the general refusal,
        // because -1 also fails the test for 0 below.
        state = -1;
    }
    ConfigDir = GetConfigDir();
    // A failure is only logged and the start goes on; mkpath also succeeds when the directory
    // already exists.
    if (!QDir().mkpath(ConfigDir))
        std::fprintf(stderr, "create configuration directory failed: %s\n", qPrintable(ConfigDir));
    // Set before the window is made, because its constructor reads this file in FormCreate.
    MsgListFileName = ConfigDir + QStringLiteral("zelmsglib_0.xml");
    QApplication::setWindowIcon(QIcon(GetExeDir() + QStringLiteral("Icons/ZelMsgLib.ico")));
    QApplication::setApplicationName(ProgramProfile().ProgramName);
    // Tested before the general case, which would otherwise catch -2 as well and hide that an
    // editor is already running.
    if (state == -2) {
        ShowStartupRefusal(MsgLibRefusalRunning, caption());
        return nullptr;
    }
    if (state != 0) {
        ShowStartupRefusal(MsgLibRefusalError, caption());
        return nullptr;
    }
    try {
        // Stored at once, so if a later form throws and nullptr is returned, MsgLibEnd can still
        // free the window.
        g_mainForm = new TMsg_Form(nullptr);
        g_mainForm->InstanceState = state;
        GetCategoryForm();
        GetEditMsgForm();
        if (!About_Form)
            About_Form = new TAbout_Form(nullptr);
        if (!License_Form)
            License_Form = new TLicense_Form(nullptr);
        if (!g_mainForm->Settings_Form)
            g_mainForm->Settings_Form = new TSettings_Form(nullptr);
        GetAsciiConvForm();
        // Shown last: show() runs FormShow, and by then every dialog a command may need exists.
        g_mainForm->show();
    } catch (const std::exception &e) {
        std::fprintf(stderr, "create forms general error: %s\n", e.what());
        ShowStartupRefusal(MsgLibRootHint, caption());
        return nullptr;
    }
    return g_mainForm;
}

void MsgLibEnd()
{
    // Closing first runs FormClose while the window is still whole; deleting alone sends no close
    // event and would save nothing. After a refused start there is no window and this is skipped.
    if (g_mainForm && g_mainForm->isVisible())
        g_mainForm->close();
    delete g_mainForm; // with its settings dialog
    g_mainForm = nullptr;
    delete AsciiConv_Form;
    // The pointers are reset so that a later MsgLibStart in the same process makes new forms
    // instead of using freed ones.
    AsciiConv_Form = nullptr;
    delete EditMsg_Form;
    EditMsg_Form = nullptr;
    delete Category_Form;
    Category_Form = nullptr;
    delete About_Form;
    About_Form = nullptr;
    delete License_Form;
    License_Form = nullptr;
    // FormClose has normally emptied the list already; this covers a start that broke off after
    // the library was read but before the window was shown.
    ClearMsgList();
    // Freed after the window, whose timer uses it.
    delete AppDownloader;
    AppDownloader = nullptr;
    // Released last, so another editor cannot start while this one is still saving its state.
    ReleaseSetupInstance();
}

} // namespace msglib
