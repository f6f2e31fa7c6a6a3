/*
 * Supplies a main window for setup programs, with a tree of grouped entries beside their pages,
 * and the start, instance lock, signal handling and end around it. RunSetupProgram calls start,
 * runs the event loop and then calls end; the window reads its file in FormCreate and builds the
 * tree when first shown. Edits stay in the page of the selected entry until StoreEntry takes them
 * over, so leaving an entry, saving, loading and closing store it first. Code that rebuilds the
 * tree sets m_building, which stops currentChanged from storing or switching pages.
 */
#include "core/ui/frm_setupshell.h"

#include "core/datadefs.h"
#include "core/datadefs_log.h"
#include "core/ownerfile.h"
#include "core/regsettings.h"
#include "core/ui/frm_about.h"
#include "core/ui/frm_license.h"
#include "core/ui/frm_shared.h"
#include "core/ui/startuprefusal.h"
#include "platform/SimpleIPC.h"

#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QPointer>
#include <QScreen>
#include <QSocketNotifier>
#include <QSplitter>
#include <QStatusBar>
#include <QTabBar>
#include <QTabWidget>
#include <QToolButton>
#include <QTreeWidget>
#include <QUrl>
#include <QVBoxLayout>

#include <csignal>
#include <cstdio>
#include <memory>
#include <mutex>
#include <sys/socket.h>
#include <unistd.h>

const QString TSetupShell_Form::OpenFilter = QStringLiteral("Ini-File (*.ini)|*.ini|All (*.*)|*.*");

namespace {

// RoleKind is 0 for a group line and 1 for an entry. RoleGroup is the index into m_cfg.Groups,
// RoleNumber counts from 1 within the group, and RolePage holds the address of the entry's page.
enum { RoleKind = Qt::UserRole, RoleGroup, RoleNumber, RolePage };

const QColor clNavy(0, 0, 128);
const QColor clMaroon(128, 0, 0);

std::mutex g_hookMutex;
TSaveDialogHook g_hook;

// Returns a copy, so the hook runs without the mutex held and may itself call
// SetSetupFileDialogHook without a deadlock.
TSaveDialogHook currentHook()
{
    std::lock_guard<std::mutex> lk(g_hookMutex);
    return g_hook;
}

// "Ini-File (*.ini)|*.ini|All (*.*)|*.*" as a Qt filter: "Ini-File (*.ini);;All (*.*)".
QString qtFilter(const QString &filter)
{
    const QStringList parts = filter.split(QLatin1Char('|'));
    QStringList out;
    // Takes the label of each label and pattern pair, as Qt reads the patterns from the brackets
    // in the label. Four parts give i = 0 and 2; a last part without a partner is dropped.
    for (int i = 0; i + 1 < parts.size(); i += 2)
        out << parts.at(i);
    return out.join(QStringLiteral(";;"));
}

// The running server is the lock itself, so it has to live until ReleaseSetupInstance.
std::unique_ptr<TSimpleIPCServer> g_lock;
// The signal handler writes to [1] and the socket notifier reads from [0]; -1 means that the pair
// has not been made yet.
int g_signalFd[2] = {-1, -1};

std::function<void()> &closeSignalAction()
{
    static std::function<void()> action;
    return action;
}

// A signal handler may call only async-signal-safe functions. It therefore just writes one byte,
// and the Qt work follows in the notifier on the event loop.
void onSignal(int)
{
    const char c = 1;
    [[maybe_unused]] const ssize_t n = ::write(g_signalFd[1], &c, 1);
}

} // namespace

void SetSetupFileDialogHook(TSaveDialogHook hook)
{
    std::lock_guard<std::mutex> lk(g_hookMutex);
    g_hook = std::move(hook);
}

// A hook replaces the Qt dialog and gets true here for saving, false in SelectOpenFileDlg.
// Cancelling or an empty name returns false and leaves *chosen as it was; chosen may be null.
bool SelectSaveFileDlg(QWidget *parent, const QString &caption, const QString &startFile, const QString &filter,
                       QString *chosen)
{
    QString r;
    if (TSaveDialogHook h = currentHook()) {
        if (!h(true, startFile, &r))
            return false;
    } else {
        r = QFileDialog::getSaveFileName(parent, caption, startFile, qtFilter(filter));
    }
    if (r.isEmpty())
        return false;
    if (chosen)
        *chosen = r;
    return true;
}

bool SelectOpenFileDlg(QWidget *parent, const QString &caption, const QString &startDir, const QString &filter,
                       QString *chosen)
{
    QString r;
    if (TSaveDialogHook h = currentHook()) {
        if (!h(false, startDir, &r))
            return false;
    } else {
        r = QFileDialog::getOpenFileName(parent, caption, startDir, qtFilter(filter));
    }
    if (r.isEmpty())
        return false;
    if (chosen)
        *chosen = r;
    return true;
}

// Gives 0 to go on and -2 when another process holds lockId. The first test matters for a repeated
// call: without it the program would find its own server and refuse itself.
qint32 AcquireSetupInstance(const QString &lockId)
{
    if (g_lock && g_lock->Active())
        return 0;
    if (SimpleIPCServerRunning(lockId))
        return -2;
    auto srv = std::make_unique<TSimpleIPCServer>(lockId);
    if (!srv->StartServer()) {
        // Lost a race with another start, or no socket could be made (then go on unlocked).
        if (SimpleIPCServerRunning(lockId))
            return -2;
        return 0;
    }
    g_lock = std::move(srv);
    return 0;
}

void ReleaseSetupInstance()
{
    if (g_lock)
        g_lock->StopServer();
    g_lock.reset();
}

// The first call makes the socket pair, the handlers and the notifier; later calls only change the
// window to close. A QApplication must exist by then, as the notifier becomes its child.
void InstallCloseSignals(QWidget *window)
{
    if (g_signalFd[0] < 0) {
        // On failure no handler is set, so the signals keep their previous effect, and a later
        // call tries again.
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, g_signalFd) != 0)
            return;
        struct sigaction sa {};
        sa.sa_handler = onSignal;
        sigemptyset(&sa.sa_mask);
        // System calls broken off by the signal are restarted where possible instead of failing
        // with EINTR.
        sa.sa_flags = SA_RESTART;
        // A hang-up (the terminal the program was started from closed) ends it the same way,
        // so nothing kept at the close is lost.
        for (int sig : {SIGTERM, SIGINT, SIGHUP})
            sigaction(sig, &sa, nullptr);
    }
    static QSocketNotifier *notifier = nullptr;
    // A QPointer turns null when the window is deleted, so a late signal does not reach a dead
    // object.
    static QPointer<QWidget> target;
    target = window;
    if (!notifier) {
        notifier = new QSocketNotifier(g_signalFd[0], QSocketNotifier::Read, qApp);
        QObject::connect(notifier, &QSocketNotifier::activated, qApp, [] {
            char buf[16];
            // Takes up to 16 waiting bytes at once: three signals in quick succession lead to one
            // close, not three.
            [[maybe_unused]] const ssize_t n = ::read(g_signalFd[0], buf, sizeof buf);
            // A set action takes over completely; the window is then not closed from here.
            if (closeSignalAction()) {
                closeSignalAction()();
                return;
            }
            if (!target) {
                QCoreApplication::exit(1);
                return;
            }
            target->close();
            // close() can delete the window or be refused in closeEvent, so the pointer is tested
            // again. A window that is still visible was kept open by the user, and the program
            // goes on.
            if (target && !target->isVisible())
                QCoreApplication::exit(0);
        });
    }
}

// The action is stored before the handlers are installed, so the first signal already finds it.
// The call also clears the target window.
void InstallCloseSignalAction(std::function<void()> action)
{
    closeSignalAction() = std::move(action);
    InstallCloseSignals(nullptr);
}

// ---- program start and end -----------------------------------------------------------------

QString SetupHomeDir()
{
    // HOME comes first and Qt's own answer is used only when it is empty. The result ends with a
    // slash, so "/home/u" becomes "/home/u/" and names can be appended directly.
    QString h = qEnvironmentVariable("HOME");
    if (h.isEmpty())
        h = QDir::homePath();
    if (!h.endsWith(QLatin1Char('/')))
        h += QLatin1Char('/');
    return h;
}

// The lock is taken before any directory is made, so a refused start leaves the disk untouched.
// The icon is set first so that the refusal message can show it too.
bool BeginSetupProgram(const QString &iconFile, const QString &lockId, const QString &refusal, const QString &caption,
                       const QString &logDir)
{
    QApplication::setWindowIcon(QIcon(GetExeDir() + QStringLiteral("Icons/") + iconFile));
    const qint32 inst = AcquireSetupInstance(lockId);
    SetInstanceNo(inst);
    if (inst == -2) {
        ShowStartupRefusal(refusal, caption);
        return false;
    }
    ConfigDir = GetConfigDir();
    QDir().mkpath(ConfigDir);
    // Made only once a settings file with logging on is written (SetupMakeLogDir).
    DefaultLogDir = logDir;
    return true;
}

void SetupMakeLogDir(bool logging, const QString &logPath)
{
    // Makes the default directory only: a different logPath, logging switched off or a directory
    // already there ends the call. A failure is printed to stderr and does not stop the caller.
    if (!logging || DefaultLogDir.isEmpty() || LogPathWithSlash(logPath) != LogPathWithSlash(DefaultLogDir) ||
        QFileInfo(DefaultLogDir).isDir())
        return;
    QString why;
    if (!MakeOwnerOnlyDirs(DefaultLogDir, &why))
        std::fprintf(stderr, "create log directory failed: %s: %s\n", qPrintable(DefaultLogDir), qPrintable(why));
}

// FormCreate must come before show(), because the first showing builds the tree from the entries
// that FormCreate has read.
void ShowSetupMainForm(TSetupShell_Form *form)
{
    form->FormCreate();
    if (QScreen *s = QGuiApplication::primaryScreen()) {
        const QRect r = s->availableGeometry();
        // On a free area of 1920 x 1040 the centre is (959, 519), so a window of 800 x 600 is
        // moved to (559, 219).
        form->move(r.center() - QPoint(form->width() / 2, form->height() / 2));
    }
    form->show();
}

// The pointers are cleared after the delete because About_TBClick tests About_Form. The lock goes
// last, so another start is refused until the rest is done.
void EndSetupProgram()
{
    delete About_Form;
    About_Form = nullptr;
    delete License_Form;
    License_Form = nullptr;
    ReleaseSetupInstance();
}

// The signals are caught before start runs, with no window yet; a byte that arrives then waits
// until events are handled. When start gives null the result is 1 and end is not called.
int RunSetupProgram(int &argc, char **argv, const std::function<TSetupShell_Form *()> &start,
                    const std::function<void()> &end)
{
    QApplication app(argc, argv);
    // Declared after app and so destroyed before it, but still alive while end() runs.
    const TSharedUnits sharedUnits;
    InstallCloseSignals(nullptr);
    TSetupShell_Form *form = start();
    if (!form)
        return 1;
    InstallCloseSignals(form);
    const int rc = app.exec();
    end();
    return rc;
}

// ---- the window ----------------------------------------------------------------------------

TSetupShell_Form::TSetupShell_Form(const TSetupShellConfig &config, QWidget *parent)
    : QMainWindow(parent), m_cfg(config), m_file(config.DefaultFile)
{
    // Builds the widgets and connections only; the settings file is not read until FormCreate.
    setObjectName(QStringLiteral("Main_Form"));
    setWindowTitle(m_cfg.Caption);
    auto *central = new QWidget(this);
    auto *main = new QVBoxLayout(central);
    main->setContentsMargins(0, 0, 0, 0);

    Top_Panel = new QWidget(central);
    Top_Panel->setObjectName(QStringLiteral("Top_Panel"));
    auto *tl = new QHBoxLayout(Top_Panel);
    tl->setContentsMargins(4, 2, 4, 2);
    tl->setSpacing(2);
    Add_TB = NewToolButton(Top_Panel, "Add_TB", QStringLiteral("Add"), QStringLiteral("Add Item"));
    Del_TB = NewToolButton(Top_Panel, "Del_TB", QStringLiteral("Delete"), QStringLiteral("Delete selected Item"));
    LoadFile_TB = NewToolButton(Top_Panel, "LoadFile_TB", QStringLiteral("Load"), QStringLiteral("Load Settings"));
    Save_TB = NewToolButton(Top_Panel, "Save_TB", QStringLiteral("Save"), QStringLiteral("Save Settings"));
    SaveAs_TB =
        NewToolButton(Top_Panel, "SaveAs_TB", QStringLiteral("Save as"), QStringLiteral("Save Settings as ..."));
    Help_TB = NewToolButton(Top_Panel, "Help_TB", QStringLiteral("Help"), QStringLiteral("Help"));
    About_TB = NewToolButton(Top_Panel, "About_TB", QStringLiteral("About"), QStringLiteral("About"));
    Exit_TB = NewToolButton(Top_Panel, "Exit_TB", QStringLiteral("Exit"), QStringLiteral("Exit"));
    tl->addWidget(Add_TB);
    tl->addWidget(Del_TB);
    tl->addSpacing(10);
    tl->addWidget(LoadFile_TB);
    tl->addWidget(Save_TB);
    tl->addWidget(SaveAs_TB);
    tl->addStretch(1);
    tl->addWidget(Help_TB);
    tl->addSpacing(2);
    tl->addWidget(About_TB);
    tl->addSpacing(2);
    tl->addWidget(Exit_TB);
    main->addWidget(Top_Panel);

    auto *split = new QSplitter(Qt::Horizontal, central);
    Set_VST = new QTreeWidget(split);
    Set_VST->setObjectName(QStringLiteral("Set_VST"));
    Set_VST->setHeaderHidden(true);
    Set_VST->setColumnCount(1);
    Set_VST->setStyleSheet(QStringLiteral("QTreeView::item:selected { color: white; }"));
    // The filter sees the arrow keys before the tree does, so the key flags are set by the time
    // the current line changes.
    Set_VST->installEventFilter(this);
    PageControl1 = new QTabWidget(split);
    PageControl1->setObjectName(QStringLiteral("PageControl1"));
    General_Page = new QWidget(PageControl1);
    General_Page->setObjectName(QStringLiteral("General_Page"));
    PageControl1->addTab(General_Page, QStringLiteral("General"));
    split->addWidget(Set_VST);
    split->addWidget(PageControl1);
    split->setStretchFactor(0, 0);
    split->setStretchFactor(1, 1);
    split->setSizes({130, 520});
    main->addWidget(split, 1);
    setCentralWidget(central);

    StatusBar1 = new QStatusBar(this);
    StatusBar1->setObjectName(QStringLiteral("StatusBar1"));
    Status_Label = new QLabel(StatusBar1);
    Status_Label->setObjectName(QStringLiteral("Status_Label"));
    StatusBar1->addWidget(Status_Label, 1);
    if (m_cfg.StatusCopy) {
        StatusBar1->setToolTip(QStringLiteral("double-click to copy to clipboard"));
        Status_Label->installEventFilter(this);
    }
    setStatusBar(StatusBar1);

    connect(Add_TB, &QToolButton::clicked, this, &TSetupShell_Form::Add_TBClick);
    connect(Del_TB, &QToolButton::clicked, this, &TSetupShell_Form::Del_TBClick);
    connect(LoadFile_TB, &QToolButton::clicked, this, &TSetupShell_Form::LoadFile_TBClick);
    connect(Save_TB, &QToolButton::clicked, this, &TSetupShell_Form::Save_TBClick);
    connect(SaveAs_TB, &QToolButton::clicked, this, &TSetupShell_Form::SaveAs_TBClick);
    connect(Help_TB, &QToolButton::clicked, this, &TSetupShell_Form::Help_TBClick);
    connect(About_TB, &QToolButton::clicked, this, &TSetupShell_Form::About_TBClick);
    connect(Exit_TB, &QToolButton::clicked, this, &TSetupShell_Form::Exit_TBClick);
    connect(Set_VST, &QTreeWidget::currentItemChanged, this, &TSetupShell_Form::currentChanged);
    // Clicking the line that is already current brings no currentItemChanged, so clicks need a
    // handler of their own.
    connect(Set_VST, &QTreeWidget::itemClicked, this, [this] { Set_VSTClick(); });
}

TSetupShell_Form::~TSetupShell_Form() = default;

// The file remembered at the last close is used only if it still exists; otherwise the default
// file is taken.
void TSetupShell_Form::FormCreate()
{
    const QString remembered = ReadInstRegString(m_cfg.RegValueName, m_cfg.DefaultFile);
    m_file = (!remembered.isEmpty() && QFileInfo(remembered).isFile()) ? remembered : m_cfg.DefaultFile;
    ReadSettings(m_file);
    ShowStatus();
}

void TSetupShell_Form::ShowStatus()
{
    Status_Label->setText(m_file);
}

void TSetupShell_Form::showEvent(QShowEvent *e)
{
    QMainWindow::showEvent(e);
    // Only the first showing runs FormShow; showing the window again later must not rebuild the
    // tree and lose the selection.
    if (!m_shown) {
        m_shown = true;
        FormShow();
    }
}

void TSetupShell_Form::FormShow()
{
    for (int i = 0; i < PageControl1->count(); ++i)
        PageControl1->setTabVisible(i, false);
    BuildSettingsTree();
    FocusItem(Set_VST->topLevelItem(0));
    m_upKey = m_downKey = false;
    ShowGeneralValues();
}

// Finds the entry by the address of its page, so the index is right even after other entries were
// added or removed. The stored address is only compared, not followed. Null, a group line or an
// unknown page gives -1.
int TSetupShell_Form::ItemEntry(const QTreeWidgetItem *item) const
{
    if (!item || item->data(0, RoleKind).toInt() != 1)
        return -1;
    auto *page = reinterpret_cast<QWidget *>(item->data(0, RolePage).value<quintptr>());
    for (int i = 0; i < EntryCount(); ++i)
        if (EntryPage(i) == page)
            return i;
    return -1;
}

QTreeWidgetItem *TSetupShell_Form::GroupItem(int group) const
{
    // Row and group index agree because BuildSettingsTree adds one top-level line per group, in
    // the order of m_cfg.Groups.
    return Set_VST->topLevelItem(group);
}

QTreeWidgetItem *TSetupShell_Form::EntryItem(int index) const
{
    if (index < 0 || index >= EntryCount())
        return nullptr;
    QTreeWidgetItem *g = GroupItem(EntryGroup(index));
    if (!g)
        return nullptr;
    for (int c = 0; c < g->childCount(); ++c)
        if (ItemEntry(g->child(c)) == index)
            return g->child(c);
    return nullptr;
}

// Can be repeated after any change to the entries. Clearing the tree changes the current line, so
// without m_building currentChanged could store a page into an entry that has since moved. No line
// is focused here; callers do that afterwards.
void TSetupShell_Form::BuildSettingsTree()
{
    m_building = true;
    Set_VST->clear();
    QFont groupFont(QStringLiteral("default"), 8);
    groupFont.setBold(true);
    const QFont entryFont(QStringLiteral("default"), 8);
    for (int g = 0; g < m_cfg.Groups.size(); ++g) {
        auto *item = new QTreeWidgetItem(Set_VST, QStringList{m_cfg.Groups.at(g)});
        item->setData(0, RoleKind, 0);
        item->setData(0, RoleGroup, g);
        item->setForeground(0, clMaroon);
        item->setFont(0, groupFont);
    }
    QList<int> counters(m_cfg.Groups.size(), 0);
    for (int i = 0; i < EntryCount(); ++i) {
        const int g = EntryGroup(i);
        QTreeWidgetItem *parent = GroupItem(g);
        // Also guards counters below, as a group number without a line would be outside that list.
        if (!parent)
            continue;
        // Numbers start at 1 in each group: entries in groups 1, 2, 1 get 1, 1, 2. They are given
        // anew at each build, so deleting an entry closes the gap, and the tab text follows.
        const int k = ++counters[g];
        const QString text = EntryText(g, k);
        auto *item = new QTreeWidgetItem(parent, QStringList{text});
        item->setData(0, RoleKind, 1);
        item->setData(0, RoleGroup, g);
        item->setData(0, RoleNumber, k);
        item->setData(0, RolePage, QVariant::fromValue(reinterpret_cast<quintptr>(EntryPage(i))));
        item->setForeground(0, clNavy);
        item->setFont(0, entryFont);
        const int tab = PageControl1->indexOf(EntryPage(i));
        if (tab >= 0)
            PageControl1->setTabText(tab, text);
    }
    Set_VST->expandAll();
    m_building = false;
    Set_VST->viewport()->update();
}

// Setting the current line runs currentChanged only if the line differs, so Set_VSTClick follows
// to show the right page in either case. A group other than the first passes the focus on to its
// first entry.
void TSetupShell_Form::FocusItem(QTreeWidgetItem *item)
{
    if (!item)
        return;
    Set_VST->setCurrentItem(item);
    item->setSelected(true);
    Set_VSTClick();
}

// Call this before settings are compared or written, or edits still in the visible page are
// missed. On a group line it does nothing.
void TSetupShell_Form::StoreFocused()
{
    const int i = ItemEntry(Set_VST->currentItem());
    if (i >= 0)
        StoreEntry(i);
}

// Stores the entry being left, hides the tabs and then shows the page of the new one. The tab
// widget stays hidden meanwhile, so the steps between are not seen.
void TSetupShell_Form::currentChanged(QTreeWidgetItem *current, QTreeWidgetItem *previous)
{
    if (m_building)
        return;
    const int prev = ItemEntry(previous);
    if (prev >= 0)
        StoreEntry(prev);
    PageControl1->setVisible(false);
    for (int i = 0; i < PageControl1->count(); ++i)
        PageControl1->setTabVisible(i, false);
    const int cur = ItemEntry(current);
    if (cur >= 0) {
        const int tab = PageControl1->indexOf(EntryPage(cur));
        PageControl1->tabBar()->setVisible(true);
        PageControl1->setTabVisible(tab, true);
        PageControl1->setCurrentIndex(tab);
        BindEntry(cur);
    } else if (current) {
        const int g = current->data(0, RoleGroup).toInt();
        // With ArrowKeys, group lines are stepped over: Down goes on to the first entry, and Up
        // goes to the line above, such as the last entry of the group before. Up on the first line
        // finds nothing above and shows the General page.
        if (m_cfg.ArrowKeys && m_downKey && current->childCount() > 0) {
            // setCurrentItem calls this method again, so the flag is cleared first to keep the
            // inner call from jumping once more.
            m_downKey = false;
            Set_VST->setCurrentItem(current->child(0));
            current->child(0)->setSelected(true);
        } else if (m_cfg.ArrowKeys && m_upKey && Set_VST->itemAbove(current)) {
            m_upKey = false;
            QTreeWidgetItem *above = Set_VST->itemAbove(current);
            Set_VST->setCurrentItem(above);
            above->setSelected(true);
        } else if (g == 0) {
            showGeneralPage();
        }
    }
    PageControl1->setVisible(true);
    m_upKey = m_downKey = false;
}

// An entry hides the General tab, since currentChanged has already shown its page. The first group
// shows the General page, and another group moves to its first entry if it has one.
void TSetupShell_Form::Set_VSTClick()
{
    QTreeWidgetItem *item = Set_VST->currentItem();
    if (!item || item->data(0, RoleKind).toInt() != 0) {
        PageControl1->setTabVisible(PageControl1->indexOf(General_Page), false);
        return;
    }
    if (item->data(0, RoleGroup).toInt() == 0) {
        showGeneralPage();
    } else if (item->childCount() > 0) {
        Set_VST->setCurrentItem(item->child(0));
        item->child(0)->setSelected(true);
    }
}

// A hidden tab hides its page too: the General page keeps its tab, but the tab row is hidden.
void TSetupShell_Form::showGeneralPage()
{
    const int tab = PageControl1->indexOf(General_Page);
    PageControl1->setTabVisible(tab, true);
    PageControl1->setCurrentIndex(tab);
    PageControl1->tabBar()->setVisible(false);
}

bool TSetupShell_Form::eventFilter(QObject *o, QEvent *e)
{
    // The key is only noted and still reaches the tree, which makes the move itself;
    // currentChanged then reads the flag and clears it.
    if (o == Set_VST && e->type() == QEvent::KeyPress && m_cfg.ArrowKeys) {
        const int key = static_cast<QKeyEvent *>(e)->key();
        if (key == Qt::Key_Up)
            m_upKey = true;
        else if (key == Qt::Key_Down)
            m_downKey = true;
    } else if (o == Status_Label && e->type() == QEvent::MouseButtonDblClick) {
        StatusBar1DblClick();
        return true;
    }
    return QMainWindow::eventFilter(o, e);
}

// A selected entry stands for its group, so the new one goes into the same group. The open page is
// stored first, because the rebuild runs with m_building set and stores nothing.
void TSetupShell_Form::Add_TBClick()
{
    QTreeWidgetItem *item = Set_VST->currentItem();
    if (!item)
        return;
    const int group = item->data(0, RoleGroup).toInt();
    StoreFocused();
    const int idx = AddEntry(group);
    BuildSettingsTree();
    FocusItem(EntryItem(idx));
}

void TSetupShell_Form::Del_TBClick()
{
    QTreeWidgetItem *item = Set_VST->currentItem();
    const int idx = ItemEntry(item);
    if (idx < 0)
        return;
    if (!MayDelete(idx))
        return;
    if (ShowOwnMsgDlg(mtConfirmation, m_cfg.Caption, QStringLiteral("Delete selected item! Are you sure?"),
                      QStringLiteral("Yes"), QStringLiteral("No"), QString(), 0, 0, -1, 1) != 1)
        return;
    // Read before DeleteEntry, after which idx may mean another entry or none. The focus then goes
    // to the first entry left in the group, or to the group line.
    const int group = EntryGroup(idx);
    m_building = true; // the deleted entry's frame is not stored
    Set_VST->setCurrentItem(nullptr);
    m_building = false;
    DeleteEntry(idx);
    BuildSettingsTree();
    QTreeWidgetItem *g = GroupItem(group);
    FocusItem(g && g->childCount() > 0 ? g->child(0) : g);
}

// Shows the error message itself, so callers only have to react to false.
bool TSetupShell_Form::WriteCurrentFile()
{
    QString err;
    if (WriteSettings(m_file, &err))
        return true;
    ShowAppMessageBox(QStringLiteral("error: write ini-file"), m_cfg.Caption, mtError);
    return false;
}

void TSetupShell_Form::LoadFile_TBClick()
{
    QString fn;
    if (SelectOpenFileDlg(this, QStringLiteral("Load Settings"), QFileInfo(m_file).absolutePath(), OpenFilter, &fn)) {
        // Edits in the open page must be stored before SettingsChanged is asked, or they would not
        // count as a change.
        StoreFocused();
        // The file in use is written first; when that fails its settings stay in the window.
        if (!SettingsChanged() || WriteCurrentFile()) {
            // Deselecting without storing keeps the old page from being written into the entries
            // of the new file. The old entries are freed before the new ones are read.
            m_building = true;
            Set_VST->setCurrentItem(nullptr);
            m_building = false;
            m_file = fn;
            FreeEntries();
            ReadSettings(m_file);
            ShowGeneralValues();
            BuildSettingsTree();
        }
    }
    ShowStatus();
    // Runs after a cancelled or failed load too, so the first group is always selected at the end.
    FocusItem(Set_VST->topLevelItem(0));
}

void TSetupShell_Form::Save_TBClick()
{
    StoreFocused();
    WriteCurrentFile();
}

void TSetupShell_Form::SaveAs_TBClick()
{
    QString fn;
    if (SelectSaveFileDlg(this, QStringLiteral("Save Settings as ..."), m_file, OpenFilter, &fn)) {
        StoreFocused();
        // A name that cannot be written does not replace the file in use.
        const QString previous = m_file;
        // WriteCurrentFile writes to m_file, so the new name has to be in place before the call.
        m_file = fn;
        if (!WriteCurrentFile())
            m_file = previous;
    }
    ShowStatus();
}

void TSetupShell_Form::Help_TBClick()
{
    const QString page = GetExeDir() + m_cfg.HelpDir + QStringLiteral("/index.html");
    // The file is checked first, so a missing page is not handed to the desktop. The message
    // appears only with GuardHelp set.
    const bool ok = QFileInfo(page).isFile() && QDesktopServices::openUrl(QUrl::fromLocalFile(page));
    if (!ok && m_cfg.GuardHelp)
        ShowAppMessageBox(QStringLiteral("Help not available"), m_cfg.Caption, mtInformation);
}

void TSetupShell_Form::About_TBClick()
{
    if (About_Form)
        About_Form->exec();
}

void TSetupShell_Form::Exit_TBClick()
{
    close();
}

void TSetupShell_Form::StatusBar1DblClick()
{
    if (QClipboard *c = QGuiApplication::clipboard())
        c->setText(m_file);
}

void TSetupShell_Form::closeEvent(QCloseEvent *e)
{
    // After the first accepted close the entries are freed, so a further close event must not
    // store or write again.
    if (m_closed) {
        e->accept();
        return;
    }
    StoreFocused();
    // A failed write asks the user, and any answer but 1 keeps the window open with its settings.
    // Unchanged settings close without writing.
    if (SettingsChanged() && !WriteCurrentFile()) {
        if (ShowOwnMsgDlg(mtConfirmation, m_cfg.Caption,
                          QStringLiteral("Settings not saved! Close anyway? Are you sure?"), QStringLiteral("Yes"),
                          QStringLiteral("No"), QString(), 0, 0, -1, 1) != 1) {
            e->ignore();
            return;
        }
    }
    // FormCreate reads this name at the next start.
    WriteInstRegString(m_cfg.RegValueName, m_file);
    m_closed = true;
    // Clearing the tree changes the current line, and m_building keeps that from storing an entry
    // once more. The lines go before FreeEntries because they hold page addresses.
    m_building = true;
    Set_VST->clear();
    m_building = false;
    FreeEntries();
    e->accept();
}
