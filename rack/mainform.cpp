// The rack program's main window (see the header).
#include "rack/mainform.h"

#include "rack/frm_msgsend.h"
#include "rack/frm_proxy.h"
#include "rack/frm_setmsg.h"
#include "rack/frm_singlemsg_rack.h"

#include "core/datadefs.h"
#include "core/progprofile.h"
#include "core/regsettings.h"
#include "core/ui/formgeometry.h"
#include "core/ui/frm_about.h"
#include "core/ui/frm_log.h"
#include "core/ui/frm_shared.h"
#include "core/ui/frm_wait.h"
#include "engine/ui/fr_preprocset.h"
#include "engine/ui/frm_preprocset.h"
#include "engine/ui/frm_proctest.h"
#include "rack/cl_ZelRackClient.h"
#include "rack/fr_treerack.h"
#include "rack/frm_clientsetup.h"
#include "rack/frm_connclients.h"
#include "rack/frm_zelrack.h"
#include "rack/rackdefs.h"
#include "rack/thrdAutoResp_rack.h"
#include "rack/thrd_proxy.h"
#include "rack/thrdsending.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDateTime>
#include <QDialogButtonBox>
#include <QFontMetrics>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QScreen>
#include <QSplitter>
#include <QSystemTrayIcon>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>
#include <QVBoxLayout>
#include <algorithm>
#include <cstdio>

// Runs the main window with one tab per rack and ties the rack store to the frames, connection
// windows, timers and log panel. Construction builds the widgets and ends in FormCreate; the first
// show event runs FormShow, which reads the racks, and FormClose takes everything down once.
// Client events arrive as posted messages with a code and a slot number, and HandleActionMessage
// looks the slot up anew. Reconnects wait in m_reconnect until a timer finds them due. A rack's
// widgets sit in maps keyed by its number, and freeRackWindows must clear them before the store
// frees the rack.
TZelRack_MainForm *ZelRack_MainForm = nullptr;

namespace {

// A rack's name as its tab shows it: an "&" is a character of the name, not an accelerator.
QString rackTabText(QString Name)
{
    // A name "R&D" becomes "R&&D", which the tab draws as "R&D". Name is a copy, so the rack's own
    // name stays as it is.
    return Name.replace(QLatin1Char('&'), QStringLiteral("&&"));
}

} // namespace

// One dialog serves both adding and renaming: the caller fills Name_Edit before exec() and reads
// it back after Accepted. The text is returned as typed, so a rule about names would belong here
// or in both callers.
TNewRackInstance_Form::TNewRackInstance_Form(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("NewRackInstance_Form"));
    setWindowTitle(QStringLiteral("Setup Rack-Instance"));
    auto *l = new QFormLayout(this);
    Name_Edit = new QLineEdit(this);
    Name_Edit->setObjectName(QStringLiteral("Name_Edit"));
    l->addRow(QStringLiteral("Name"), Name_Edit);
    auto *b = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    b->setObjectName(QStringLiteral("Buttons"));
    connect(b, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(b, &QDialogButtonBox::rejected, this, &QDialog::reject);
    l->addRow(b);
    // Wide enough for its whole title beside a title bar's buttons.
    setMinimumWidth(std::max(320, QFontMetrics(font()).horizontalAdvance(windowTitle()) * 2 + 120));
}

// The order counts: Log_Panel, the timers and the dialogs must exist before FormCreate, which
// docks the log window and sets the store's callbacks. No rack is read yet; that waits for the
// first show.
TZelRack_MainForm::TZelRack_MainForm(QWidget *parent) : QMainWindow(parent), m_handle(this)
{
    ZelRack_MainForm = this;
    MainWindow = this;
    setObjectName(QStringLiteral("ZelRack_MainForm"));
    setWindowTitle(QStringLiteral("Zel Rack"));
    setMinimumWidth(600);
    auto *central = new QWidget(this);
    auto *v = new QVBoxLayout(central);
    v->setContentsMargins(0, 0, 0, 0);
    Top_Panel = new QWidget(central);
    Top_Panel->setObjectName(QStringLiteral("Top_Panel"));
    Top_Panel->setFixedHeight(49);
    auto *bar = new QHBoxLayout(Top_Panel);
    bar->setContentsMargins(2, 2, 2, 2);
    bar->setSpacing(0);
    // The tool bar's bold navy captions, small enough that all eleven buttons show their whole
    // caption at the window's least width.
    QFont barFont = Top_Panel->font();
    barFont.setBold(true);
    barFont.setPointSizeF(7.5);
    QPalette barPalette = Top_Panel->palette();
    // Navy while enabled; a button whose window comes later keeps the greyed disabled text.
    for (QPalette::ColorGroup g : {QPalette::Active, QPalette::Inactive})
        barPalette.setColor(g, QPalette::ButtonText, QColor(0x00, 0x00, 0x80));
    // Font and palette are captured by reference, so both must be fully set before the first call.
    // The least width is the caption's width in that font plus 10, so a caption 50 wide gives 60.
    auto button = [&](const char *name, const char *text, const char *hint, bool checkable = false) {
        auto *b = new QToolButton(Top_Panel);
        b->setObjectName(QLatin1String(name));
        b->setText(QLatin1String(text));
        b->setToolTip(QLatin1String(hint));
        b->setCheckable(checkable);
        b->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
        b->setFont(barFont);
        b->setPalette(barPalette);
        b->setFixedHeight(45);
        b->setMinimumWidth(QFontMetrics(barFont).horizontalAdvance(b->text()) + 10);
        bar->addWidget(b);
        return b;
    };
    AddRack_TB = button("AddRack_TB", "Add Rack", "Add Rack");
    EditRack_TB = button("EditRack_TB", "Edit Rack", "Edit Rack");
    DelRack_TB = button("DelRack_TB", "Del Rack", "Delete Rack");
    SendMsg_TB = button("SendMsg_TB", "Player", "Message Player", true);
    Proxy_TB = button("Proxy_TB", "IPC Proxy", "IPC Proxy Server", true);
    Messages_TB = button("Messages_TB", "Messages", "Open Message Library");
    // The stretch takes the spare width, which pushes the buttons added after it to the right
    // edge.
    bar->addStretch(1);
    Log_TB = button("Log_TB", "Log", "Open Log", true);
    Config_TB = button("Config_TB", "Config", "Settings");
    Help_TB = button("Help_TB", "Help", "Help");
    About_TB = button("About_TB", "About", "About");
    Exit_TB = button("Exit_TB", "Exit", "Exit");
    // Their windows come later.
    for (QToolButton *b : {SendMsg_TB, Proxy_TB, Config_TB})
        b->setEnabled(false);
    v->addWidget(Top_Panel);
    auto *split = new QSplitter(Qt::Vertical, central);
    split->setObjectName(QStringLiteral("Main_Splitter"));
    Main_Splitter = split;
    Rack_PageControl = new QTabWidget(split);
    Rack_PageControl->setObjectName(QStringLiteral("Rack_PageControl"));
    // Shown over the empty tab area while there is no rack: what to do first.
    Empty_Label = new QLabel(QStringLiteral("No rack yet: \"Add Rack\" comes first, then its clients are added on "
                                            "the rack's tab."),
                             Rack_PageControl);
    Empty_Label->setObjectName(QStringLiteral("Empty_Label"));
    Empty_Label->setAlignment(Qt::AlignCenter);
    Empty_Label->setWordWrap(true);
    // Empty_Label is a child of the tab widget but in no layout, so nothing resizes it by itself;
    // the filter does it on each resize.
    Rack_PageControl->installEventFilter(this);
    Log_Panel = new QWidget(split);
    Log_Panel->setObjectName(QStringLiteral("Log_Panel"));
    new QVBoxLayout(Log_Panel);
    Log_Panel->layout()->setContentsMargins(0, 0, 0, 0);
    split->addWidget(Rack_PageControl);
    split->addWidget(Log_Panel);
    v->addWidget(split, 1);
    setCentralWidget(central);

    // Timers are made stopped. Show_Timer and Reconnect_Timer start in FormShow, Status_Timer only
    // when Show_Timer has fired.
    auto timer = [&](const char *name, int ms) {
        auto *t = new QTimer(this);
        t->setObjectName(QLatin1String(name));
        t->setInterval(ms);
        return t;
    };
    Show_Timer = timer("Show_Timer", 1000);
    Show_Timer->setSingleShot(true);
    Status_Timer = timer("Status_Timer", 1000);
    IpcRack_Timer = timer("IpcRack_Timer", 100);
    Reconnect_Timer = timer("Reconnect_Timer", 100);
    connect(Show_Timer, &QTimer::timeout, this, [this] { Show_TimerTimer(); });
    connect(Reconnect_Timer, &QTimer::timeout, this, [this] { Reconnect_TimerTimer(); });
    connect(Status_Timer, &QTimer::timeout, this, [this] {
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        // The first tick has no earlier one to compare with and just leaves its time. Ticks at
        // 5000, 6000 and 7400 give gaps of 1000 and 1400, and the larger is kept.
        if (m_lastStatusTick > 0)
            StatusGapMax = std::max(StatusGapMax, now - m_lastStatusTick);
        m_lastStatusTick = now;
    });

    PopupMenu1 = new QMenu(this);
    PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
    QAction *m1 = PopupMenu1->addAction(QStringLiteral("Show/Hide"));
    m1->setObjectName(QStringLiteral("MenuItem1"));
    QAction *m2 = PopupMenu1->addAction(QStringLiteral("Settings"));
    m2->setObjectName(QStringLiteral("MenuItem2"));
    m2->setEnabled(false);
    PopupMenu1->addSeparator();
    QAction *m4 = PopupMenu1->addAction(QStringLiteral("Exit"));
    m4->setObjectName(QStringLiteral("MenuItem4"));
    connect(m1, &QAction::triggered, this, [this] { ToggleMainWindow(); });
    connect(m4, &QAction::triggered, this, [this] { Exit_TBClick(); });
    TrayIcon1 = new QSystemTrayIcon(this);
    TrayIcon1->setObjectName(QStringLiteral("TrayIcon1"));
    TrayIcon1->setContextMenu(PopupMenu1);
    connect(TrayIcon1, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason r) {
        if (r == QSystemTrayIcon::DoubleClick)
            ToggleMainWindow();
    });
    if (QSystemTrayIcon::isSystemTrayAvailable())
        TrayIcon1->show();

    connect(AddRack_TB, &QToolButton::clicked, this, [this] { AddRack(); });
    connect(EditRack_TB, &QToolButton::clicked, this, [this] { EditRack_TBClick(); });
    connect(DelRack_TB, &QToolButton::clicked, this, [this] { DelRack_TBClick(); });
    // The button is checkable, so "on" is the state after the click. ShowLogWindow sets the same
    // state again, which does no harm: setChecked does not emit clicked.
    connect(Log_TB, &QToolButton::clicked, this, [this](bool on) {
        LogInfo(QStringLiteral("Zel-Rack do log"));
        ShowLogWindow(on);
    });
    connect(Messages_TB, &QToolButton::clicked, this, [this] {
        LogInfo(QStringLiteral("Zel-Rack open msg-lib"));
        StartMsgLibEditor();
    });
    connect(Exit_TB, &QToolButton::clicked, this, [this] { Exit_TBClick(); });
    connect(About_TB, &QToolButton::clicked, this, [this] {
        LogInfo(QStringLiteral("Zel-Rack do about"));
        TAbout_Form about(this);
        about.exec();
    });
    // These dialogs are made once as children of the window and reused, so their fields keep old
    // contents until a caller fills them again.
    NewRackInstance_Form = new TNewRackInstance_Form(this);
    m_clientSettings = new TZelRackClientSettings_Form(this, this);
    m_addClients = new TAddRackClients_Form(this);
    FormCreate();
}

// A window destroyed without having been closed still goes through FormClose; after a normal close
// m_closed skips it, so the racks are not freed nor the settings written twice. The globals are
// cleared only if they still point at this window.
TZelRack_MainForm::~TZelRack_MainForm()
{
    m_handle.Drop();
    if (!m_closed)
        FormClose();
    if (MainWindow == this)
        MainWindow = nullptr;
    if (ZelRack_MainForm == this)
        ZelRack_MainForm = nullptr;
    // The processor dialogs made on this window's value go with it.
    if (PreProcSet_Form && &PreProcSet_Form->ListFrame->Settings == &m_procSettings)
        delete PreProcSet_Form;
    // The address comparison leaves alone a dialog that was opened on someone else's settings; one
    // that refers to m_procSettings must go before that member does.
    if (ProcTest_Form && &ProcTest_Form->Settings == &m_procSettings)
        delete ProcTest_Form;
}

void TZelRack_MainForm::LogClientMsg(const QString &text, PClientListEntry, TLogLevel level)
{
    QueueLog(text, level);
}

void TZelRack_MainForm::LogInfo(const QString &Text)
{
    QueueLog(Text, lvInfo);
}

// ---- life cycle ---------------------------------------------------------------------------------

void TZelRack_MainForm::FormCreate()
{
    // The counter goes on from run to run: FormClose stores NextFree() under the same value name,
    // and a first start without it begins at 0.
    const qint32 unique = ReadRegInteger(GetInstanceRegKey(), QStringLiteral("UniqueID"), 0);
    m_store.Ids() = TUniqueID(unique);
    m_store.SetWnd(Handle());
    // Posts a message instead of touching the frame, so the work is done later from the event
    // loop. It goes through the global, not a captured pointer, and so does nothing once the
    // destructor has cleared it.
    m_store.NewClientOnData = [](TZelRackClient *, qint32 slot) {
        if (ZelRack_MainForm)
            PostMessage(ZelRack_MainForm->Handle(), MsgNoRackAction, RackActActivity, slot);
    };
    // Gives racks coming from the store's reader the same tab and windows as those made in
    // AddRack, which calls rackAdded itself. It must be set before FormShow reads the list.
    m_store.RackRead = [this](PZelRackListEntry e) { rackAdded(e); };
    RackListFile = RackConfigDir() + QStringLiteral("ZelRackList_0.xml");
    createLists();
    SetupLogWindow();
    seqCreate();
}

void TZelRack_MainForm::SetupLogWindow()
{
    if (Log_Form) {
        Log_Form->SetInstanceNo(0);
        Log_Form->SetDockSite(Log_Panel);
        Log_Form->SetNotifyHandle(Handle());
        Log_Form->SetFilterListFile(RackConfigDir() + QStringLiteral("logfltlist_0.xml"));
    }
    // Set even when there is no log window, since these properties are not part of the form.
    LogProps.LogPath = RackConfigDir() + QStringLiteral("Log_0/");
    LogProps.HexEntrySupport = true;
}

void TZelRack_MainForm::showEvent(QShowEvent *e)
{
    QMainWindow::showEvent(e);
    // Show events come again whenever the window returns from the tray. Without this flag each
    // return would read the rack list again and start the workers again.
    if (!m_shown) {
        m_shown = true;
        FormShow();
    }
}

// Geometry and log come first, then the racks, because the steps after them need the tabs:
// restoring the last tab checks against their count, and the connects started by Show_Timer walk
// the store's slots.
void TZelRack_MainForm::FormShow()
{
    LogInfo(QStringLiteral("start Zel-Rack"));
    qint32 top = 0, left = 0, w = 600, h = 500;
    if (LoadFormGeometry(QStringLiteral("zelrack_main_0"), top, left, w, h))
        setGeometry(left, top, w, h);
    else
        resize(600, 500);
    ShowLogWindow(RackSettings().ShowLog);
    if (Log_Form)
        Log_Form->SetLogTimer(true, 500);
    ReadRackList();
    Show_Timer->start();
    startWorkers();
    seqShow();
    // With three tabs 0 to 2 are accepted. The -1 saved when there was no tab, or an index left
    // from a longer list, keeps the current tab.
    if (RackSettings().LastRackIdx >= 0 && RackSettings().LastRackIdx < Rack_PageControl->count())
        Rack_PageControl->setCurrentIndex(RackSettings().LastRackIdx);
    Reconnect_Timer->start();
    ArrangeLogPanel();
}

// Runs once, a second after the first show, so the window is up before any client marked
// AutoConnect starts to connect.
void TZelRack_MainForm::Show_TimerTimer()
{
    Show_Timer->stop();
    Status_Timer->start();
    m_store.ForEachSlot([](PZelRackListEntry, PRackClientListEntry s) {
        if (s->Client->AutoConnect)
            s->Client->Connect();
    });
    // The clients above were connected directly, not through their rows, so the frames have to
    // bring their check marks up to date afterwards.
    for (const auto &[number, frame] : m_frames)
        if (frame)
            frame->UpdateCheckStates();
}

void TZelRack_MainForm::closeEvent(QCloseEvent *e)
{
    if (!m_closed)
        FormClose();
    e->accept();
}

void TZelRack_MainForm::stopWorkers()
{
    // Ended and waited for before any rack or slot is freed: the sending thread, the keep-alive
    // thread and the automatic-response thread (the proxy threads ended when the proxy window
    // closed, in seqClose). Then their queues are drained.
    SetSendThread(false);
    SetAytThread(false);
    SetAutoRespThread(false);
    SendQueue().Clear();
    AutoRespInputQueue().Clear();
}

// The flag is set first so that a close arriving during the shutdown does not start it again. From
// there the order is fixed: stop what could still use a slot, save while the tabs and racks exist,
// take down the frames and windows, and free the racks after that.
void TZelRack_MainForm::FormClose()
{
    m_closed = true;
    m_closing = true;
    // For the benchmark: how late the status timer came at worst.
    if (qEnvironmentVariableIsSet("ZELRACK_STATUS_GAP"))
        std::fprintf(stderr, "status timer largest gap: %lld ms\n", static_cast<long long>(StatusGapMax));
    showWait();
    Reconnect_Timer->stop();
    // The proxy window and the main sequence window close here.
    seqClose();
    stopWorkers();
    if (!WriteRegInteger(GetInstanceRegKey(), QStringLiteral("UniqueID"), m_store.Ids().NextFree()))
        std::fprintf(stderr, "write UniqueID failed\n");
    // Must be read before the tabs are deleted, when the index would be lost, and before
    // SaveSettings.
    RackSettings().LastRackIdx = Rack_PageControl->currentIndex();
    const QRect g = geometry();
    SaveFormGeometry(QStringLiteral("zelrack_main_0"), g.top(), g.left(), g.width(), g.height());
    Status_Timer->stop();
    if (Log_Form)
        Log_Form->SetLogTimer(false, 1000);
    SaveSettings();
    // Has to come before FreeAllRacks, or an empty list would be saved. False because the wait
    // form was already asked for above.
    WriteRackList(false);
    // freeRackWindows calls DoneFrame again for each rack, so that method has to bear a second
    // call.
    for (const auto &[number, frame] : m_frames)
        if (frame)
            frame->DoneFrame();
    // freeRackWindows leaves the store's list alone, so counting upwards skips no rack. The
    // entries must still be alive here, as it reads their numbers.
    for (qint32 i = 0; i < m_store.RackCount(); ++i)
        freeRackWindows(m_store.RackAt(i));
    m_reconnect.clear();
    m_aytSchedule.Clear();
    m_store.FreeAllRacks();
    WriteAytListFile();
    freeLists();
    closeWait();
}

// ---- messages -----------------------------------------------------------------------------------

bool TZelRack_MainForm::event(QEvent *e)
{
    // WParam carries the code and LParam the slot number or argument. A window message with
    // another Msg is also taken as handled and does not reach QMainWindow.
    if (TWinMessageEvent *m = AsWinMessage(e)) {
        if (m->Msg == MsgNoRackAction)
            HandleActionMessage(qint32(m->WParam), qint32(m->LParam));
        else if (m->Msg == MsgNoLogWindow)
            HandleLayoutMessage(qint32(m->WParam), qint32(m->LParam));
        return true;
    }
    return QMainWindow::event(e);
}

void TZelRack_MainForm::HandleActionMessage(qint32 Code, qint32 SlotIndex)
{
    PRackClientListEntry s = m_store.FindRackClientByIdx(SlotIndex);
    if (!s)
        return; // the slot is gone
    TTreeRack_Frame *frame = FrameOfSlot(s);
    switch (Code) {
    case RackActActivity:
        s->Client->ActivityShown();
        if (frame)
            frame->MarkActivity(s);
        break;
    case RackActStateChanged:
        if (frame)
            frame->RefreshRow(s);
        // A rack has one connections window, which shows one slot at a time; a change in another
        // slot of the same rack must not refill it.
        if (TConn_Form *f = s->Rack ? ConnForm(s->Rack->Number()) : nullptr;
            f && f->isVisible() && RackConnSlot(f) == SlotIndex)
            f->RefillRows();
        break;
    case RackActWentDown:
        // The client deals with the loss first, so the row is unchecked after its state has
        // changed.
        s->Client->HandleWentDown();
        if (frame)
            frame->UncheckRow(s);
        break;
    case RackActPeerAdded:
    case RackActPeersRemoved: {
        // The rack's connections window shows the peers of one of its clients.
        TConn_Form *f = s->Rack ? ConnForm(s->Rack->Number()) : nullptr;
        if (f && f->isVisible() && RackConnSlot(f) == SlotIndex)
            f->RefillRows();
        break;
    }
    case RackActReconnect: {
        // A slot already waiting keeps its first time, so repeated requests do not put it off.
        // Queued at 1000 and asked for again at 1500 with a wait of 2000, it is still due at 3000.
        for (const TReconnectListEntry &r : m_reconnect)
            if (r.SlotIndex == SlotIndex)
                return;
        m_reconnect.append({QDateTime::currentMSecsSinceEpoch(), SlotIndex});
        break;
    }
    default: break;
    }
}

// Polls the waiting slots. The index moves on only past entries that stay, because a removal
// shifts the next one into the same place. A slot queued at 10000 with a wait of 5000 is started
// by the first tick at or after 15000.
void TZelRack_MainForm::Reconnect_TimerTimer()
{
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    for (qint32 i = 0; i < m_reconnect.size();) {
        PRackClientListEntry s = m_store.FindRackClientByIdx(m_reconnect[i].SlotIndex);
        if (!s) {
            m_reconnect.removeAt(i);
            continue;
        }
        if (now - m_reconnect[i].Queued < s->Client->ReconnectTime()) {
            ++i;
            continue;
        }
        // Removed before the attempt, so that a new request for this slot after a failure is not
        // turned away as a duplicate.
        m_reconnect.removeAt(i);
        TTreeRack_Frame *frame = FrameOfSlot(s);
        const qint32 row = frame ? frame->FindRow(s) : -1;
        // Going through the row keeps its tick in step with the client. A slot without a row is
        // connected directly.
        if (row >= 0) {
            frame->SetTicked(s, true);
            frame->StartStopRow(row, true);
        } else {
            s->Client->Connect();
        }
    }
}

void TZelRack_MainForm::HandleLayoutMessage(qint32 Code, qint32 LParam)
{
    switch (Code) {
    case LogActWaitForm:
        if (LParam == 1)
            showWait();
        else
            closeWait();
        break;
    case LogActArrange: ArrangeLogPanel(); break;
    // Only the button follows here. Unchecking it does not call ShowLogWindow, as only its clicked
    // signal is connected; the panel is adjusted by the next ArrangeLogPanel.
    case LogActClosed: Log_TB->setChecked(false); break;
    default: break;
    }
}

// ---- log window ---------------------------------------------------------------------------------

void TZelRack_MainForm::ShowLogWindow(bool Show)
{
    // Set first because ArrangeLogPanel takes the panel's visibility from this button, also when
    // no log form exists.
    Log_TB->setChecked(Show);
    if (Log_Form) {
        if (Show) {
            Log_Form->DockLogWindow(true);
            Log_Form->show();
        } else {
            Log_Form->hide();
        }
    }
    ArrangeLogPanel();
}

void TZelRack_MainForm::ArrangeLogPanel()
{
    Log_Panel->setVisible(Log_TB->isChecked());
}

// ---- wait form ----------------------------------------------------------------------------------

void TZelRack_MainForm::showWait()
{
    // While the main window is hidden no wait form appears and nothing is counted.
    if (!isVisible())
        return;
    ++m_waitNesting;
    if (Wait_Form && !Wait_Form->isVisible()) {
        Wait_Form->Mode = 1;
        Wait_Form->Control = this;
        Wait_Form->show();
        // Painted at once: the caller goes on with long work in this thread, and an ordinary
        // update would wait until that work is over.
        Wait_Form->repaint();
        repaint();
    }
}

void TZelRack_MainForm::closeWait()
{
    --m_waitNesting;
    // Closes with the outermost caller: from 0, two showWait calls and one closeWait leave 1 and
    // the form stays; the second closeWait brings 0 and closes it.
    if (Wait_Form && Wait_Form->isVisible() && m_waitNesting <= 0)
        Wait_Form->close();
}

// ---- racks --------------------------------------------------------------------------------------

void TZelRack_MainForm::rackAdded(PZelRackListEntry Entry)
{
    const QString n = QString::number(Entry->Number);
    auto *tab = new QWidget(this);
    tab->setObjectName(QStringLiteral("ZelRackTab_") + n);
    new QVBoxLayout(tab);
    tab->layout()->setContentsMargins(0, 0, 0, 0);
    auto *tree = new TTreeRack_Frame(this, tab);
    tree->setObjectName(QStringLiteral("RackTree_") + n);
    tab->layout()->addWidget(tree);
    tree->SetRack(Entry);
    tree->RebuildRows();
    Rack_PageControl->addTab(tab, rackTabText(Entry->Rack->Name()));
    updateEmptyHint();
    // Tab and frame belong to their Qt parents and the maps merely find them. The rack and
    // connections windows have no parent, so their maps own them.
    m_tabs[Entry->Number] = tab;
    m_frames[Entry->Number] = tree;
    // The rack window exists per rack and stays hidden.
    m_rackForms[Entry->Number] = std::make_unique<TRack_Form>(Entry);
    seqRackAdded(Entry);
    std::unique_ptr<TConn_Form> conn = NewRackConnForm(Entry);
    // The callbacks keep the number, not the entry, and look the frame up when called; for a rack
    // already gone they find null and do nothing.
    const qint32 number = Entry->Number;
    conn->OnClosed = [this, number] { connFormClosed(number); };
    conn->OnPeersDeleted = [this, number] {
        if (TTreeRack_Frame *frame = TreeFrame(number))
            frame->Rack_VST->viewport()->update();
    };
    m_connForms[number] = std::move(conn);
}

QWidget *TZelRack_MainForm::RackTab(qint32 Number) const
{
    auto it = m_tabs.find(Number);
    return it == m_tabs.end() ? nullptr : it->second.data();
}

TTreeRack_Frame *TZelRack_MainForm::TreeFrame(qint32 Number) const
{
    auto it = m_frames.find(Number);
    return it == m_frames.end() ? nullptr : it->second.data();
}

TRack_Form *TZelRack_MainForm::RackForm(qint32 Number) const
{
    auto it = m_rackForms.find(Number);
    return it == m_rackForms.end() ? nullptr : it->second.get();
}

// Matches on the rack object the slot belongs to. Slot must not be null; the result is null when
// no frame shows that rack, and callers have to check it.
TTreeRack_Frame *TZelRack_MainForm::FrameOfSlot(PRackClientListEntry Slot) const
{
    for (const auto &[number, frame] : m_frames)
        if (frame && frame->RackEntry() && frame->RackEntry()->Rack.get() == Slot->Rack)
            return frame;
    return nullptr;
}

// These lists hold slot numbers, not pointers, so a number left behind would go on naming a slot
// that no longer exists.
void TZelRack_MainForm::RemoveSlotFromLists(qint32 SlotIndex)
{
    m_reconnect.removeIf([&](const TReconnectListEntry &r) { return r.SlotIndex == SlotIndex; });
    m_aytSchedule.Remove(SlotIndex);
    ProxyRemoveSlot(SlotIndex);
    if (m_proxyForm)
        m_proxyForm->RefreshRows();
    // A connections window over the slot's peers lets them go and closes.
    for (const auto &[number, form] : m_connForms)
        if (form && RackConnSlot(form.get()) == SlotIndex) {
            BindRackConnForm(form.get(), m_store.FindRack(number), nullptr);
            form->close();
        }
}

TConn_Form *TZelRack_MainForm::ConnForm(qint32 Number) const
{
    auto it = m_connForms.find(Number);
    return it == m_connForms.end() ? nullptr : it->second.get();
}

void TZelRack_MainForm::ShowConnClients(PZelRackListEntry Rack, PRackClientListEntry Slot, bool Show)
{
    TConn_Form *f = Rack ? ConnForm(Rack->Number) : nullptr;
    if (!f)
        return;
    if (!Show) {
        f->close();
        return;
    }
    // Bound again on each call, since the rack's one window may last have shown another client.
    BindRackConnForm(f, Rack, Slot);
    f->show();
    f->raise();
}

void TZelRack_MainForm::connFormClosed(qint32 Number)
{
    if (TTreeRack_Frame *frame = TreeFrame(Number)) {
        frame->ClientList_TB->setChecked(false);
    }
}

// Must run while Entry is alive. A rack without windows is accepted, as each part is looked up
// before it is touched.
void TZelRack_MainForm::freeRackWindows(PZelRackListEntry Entry)
{
    seqRackFreed(Entry);
    if (auto c = m_connForms.find(Entry->Number); c != m_connForms.end()) {
        // Cleared before the window goes, so that no close callback reaches the frame during the
        // teardown.
        c->second->OnClosed = nullptr;
        c->second->hide();
        m_connForms.erase(c);
    }
    if (auto f = m_rackForms.find(Entry->Number); f != m_rackForms.end()) {
        f->second->hide();
        m_rackForms.erase(f);
    }
    if (TTreeRack_Frame *frame = TreeFrame(Entry->Number))
        frame->DoneFrame();
    // Drops the map's pointer only; the frame is a child of the tab and is destroyed with it
    // below.
    m_frames.erase(Entry->Number);
    auto it = m_tabs.find(Entry->Number);
    if (it == m_tabs.end())
        return;
    // Deleting the page also takes it out of the tab widget, so the count read by updateEmptyHint
    // is already the new one.
    delete it->second.data();
    m_tabs.erase(it);
    updateEmptyHint();
}

void TZelRack_MainForm::updateEmptyHint()
{
    // Leaves 20 pixels on each side: a tab widget of 600 by 400 gives a label of 560 by 360. It is
    // raised because the tab widget's own children could cover it.
    Empty_Label->setGeometry(Rack_PageControl->rect().adjusted(20, 20, -20, -20));
    Empty_Label->setVisible(Rack_PageControl->count() == 0);
    Empty_Label->raise();
}

bool TZelRack_MainForm::eventFilter(QObject *o, QEvent *e)
{
    if (o == Rack_PageControl && e->type() == QEvent::Resize)
        updateEmptyHint();
    return QMainWindow::eventFilter(o, e);
}

// The whole-rack form of RemoveSlotFromLists. It reads the rack's clients, so it must run before
// the rack is freed.
void TZelRack_MainForm::removeSlotsFromLists(PZelRackListEntry Entry)
{
    m_reconnect.removeIf([&](const TReconnectListEntry &r) { return Entry->Rack->FindByIndex(r.SlotIndex); });
    for (const auto &slot : Entry->Rack->Clients) {
        m_aytSchedule.Remove(slot->Index);
        ProxyRemoveSlot(slot->Index);
    }
    if (m_proxyForm)
        m_proxyForm->RefreshRows();
    // The keep-alive client list and the queues name slots by number too: a queued entry whose
    // slot is gone finds nothing.
}

// Compares the page widgets, not positions, so the tab order need not match the map's order by
// number. Index -1, when there is no tab, gives null.
PZelRackListEntry TZelRack_MainForm::FindRackByTab(qint32 TabIndex) const
{
    QWidget *w = Rack_PageControl->widget(TabIndex);
    if (!w)
        return nullptr;
    for (const auto &[number, tab] : m_tabs)
        if (tab == w)
            return m_store.FindRack(number);
    return nullptr;
}

void TZelRack_MainForm::AddRack()
{
    std::unique_ptr<TZelRackListEntry> e = m_store.CreateRackEntry();
    NewRackInstance_Form->Name_Edit->setText(e->Rack->Name());
    if (NewRackInstance_Form->exec() != QDialog::Accepted)
        return; // freed; its number stays used
    e->Rack->SetName(NewRackInstance_Form->Name_Edit->text());
    // Taken before the move, which leaves e empty; the store owns the entry from the next line on,
    // and raw stays usable.
    PZelRackListEntry raw = e.get();
    m_store.AppendRack(std::move(e));
    rackAdded(raw);
    Rack_PageControl->setCurrentWidget(RackTab(raw->Number));
    WriteRackList(true);
}

void TZelRack_MainForm::EditRack_TBClick()
{
    PZelRackListEntry r = FindRackByTab(Rack_PageControl->currentIndex());
    if (!r)
        return;
    NewRackInstance_Form->Name_Edit->setText(r->Rack->Name());
    if (NewRackInstance_Form->exec() != QDialog::Accepted)
        return;
    r->Rack->SetName(NewRackInstance_Form->Name_Edit->text());
    // The new name needs the same "&" doubling as in rackAdded.
    Rack_PageControl->setTabText(Rack_PageControl->indexOf(RackTab(r->Number)), rackTabText(r->Rack->Name()));
    WriteRackList(true);
}

void TZelRack_MainForm::DelRack_TBClick()
{
    PZelRackListEntry r = FindRackByTab(Rack_PageControl->currentIndex());
    if (!r)
        return;
    // An answer other than 1 leaves the rack as it is.
    if (ShowOwnMsgDlg(mtConfirmation, QStringLiteral("Zel-Rack"),
                      QStringLiteral("Delete selected Zel-Rack! Are you sure?"), QStringLiteral("Yes"),
                      QStringLiteral("Cancel"), QString(), 0, 0, -1, 1) != 1)
        return;
    // The windows go first because they point at the entry, then the lists, which need its client
    // numbers. Only then does TakeRack hand over ownership, and the reset frees the rack.
    freeRackWindows(r);
    removeSlotsFromLists(r);
    std::unique_ptr<TZelRackListEntry> gone = m_store.TakeRack(r->Number);
    gone.reset();
    WriteRackList(true);
}

bool TZelRack_MainForm::WriteRackList(bool ShowWait)
{
    // Worth a wait form from 11 racks on; with 10 there is none. The result is kept so that
    // closeWait is called exactly when showWait was.
    const bool wait = ShowWait && m_store.RackCount() > 10;
    if (wait)
        showWait();
    QString error;
    const bool ok = m_store.WriteRackList(RackListFile, &error);
    if (!ok) {
        const QString text = QStringLiteral("write rack list failed: ") + RackListFile + QStringLiteral(": ") + error;
        QueueLog(text, lvError);
        std::fprintf(stderr, "%s\n", qPrintable(text));
    }
    if (wait)
        closeWait();
    return ok;
}

void TZelRack_MainForm::ReadRackList()
{
    QString error;
    // A failed read is reported and the start goes on, so the window opens with the racks the
    // store has by then.
    if (!m_store.ReadRackList(RackListFile, &error))
        std::fprintf(stderr, "%s\n", qPrintable(error));
}

void TZelRack_MainForm::ToggleMainWindow()
{
    if (isVisible()) {
        hide();
    } else {
        // showNormal also ends a minimized or maximized state, so a window hidden while maximized
        // comes back at its normal size.
        showNormal();
        raise();
        activateWindow();
    }
}
