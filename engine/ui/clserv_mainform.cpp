// The form part shared by the server and the client main window (see the header).
#include "engine/ui/clserv_mainform.h"

#include "controls/BevelLabel.h"
#include "controls/CFrames.h"
#include "controls/CanvasPanelEx.h"
#include "controls/LedLabel.h"
#include "controls/ctrltypes.h"
#include "core/datadefs_log.h"
#include "core/gen_datadefs.h"
#include "core/gen_listfiles.h"
#include "core/GenRout.h"
#include "core/cl_appdownloader.h"
#include "core/datadefs.h"
#include "core/sharedrout.h"
#include "core/progprofile.h"
#include "core/thrdDatarate.h"
#include "core/regsettings.h"
#include "core/thrdCheckDiskSpace.h"
#include "core/ui/formgeometry.h"
#include "core/ui/frm_log.h"
#include "core/ui/frm_shared.h"
#include "core/ui/monitors.h"
#include "engine/ipcsender.h"
#include "engine/thrdAutoResp.h"
#include "engine/ui/clserv_app.h"
#include "engine/ui/clserv_layout.h"
#include "engine/ui/clserv_mainrout.h"
#include "engine/ui/clserv_widgets.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QGridLayout>
#include <QProxyStyle>
#include <QTabBar>
#include <QSplitter>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <openssl/ssl.h>

namespace {

// The store key of the suite's update setting.
const QString kUpdateKey = QStringLiteral("SOFTWARE\\Karvento\\Zelmora");

// The field of the header's labels: black, and a dark blue in the middle of the active look's
// symmetric fill (dark enough for the grey of an inactive text as well).
constexpr qint32 kHeaderFieldEdge = 0x000000;
// These two are the colours of the fill only. Whether a label shows them is decided by its fill
// kind, which SetLabelActive switches between fkSym and fkNone.
constexpr qint32 kHeaderFieldMiddle = 0x482C10;

// The page tabs' captions carry their own blanks: the tabs add little room of their own, so
// the five message pages' tabs fit the window's default width without scroll arrows.
class TPageTabStyle : public QProxyStyle {
public:
    int pixelMetric(PixelMetric m, const QStyleOption *o = nullptr, const QWidget *w = nullptr) const override
    {
        // The one metric that is replaced; every other request goes on to the base style, so the
        // tabs keep the look of the platform.
        if (m == PM_TabBarTabHSpace)
            return 6;
        return QProxyStyle::pixelMetric(m, o, w);
    }
};

// Sets the two colours and leaves the fill kind alone, so it can run once when a label is made and
// SetLabelActive can switch the look later without knowing the colours.
void darkField(TBevelLabel *Label)
{
    Label->LabelFill->SetfpColor1(kHeaderFieldEdge);
    Label->LabelFill->SetfpColor2(kHeaderFieldMiddle);
}

} // namespace

// Session must not be null: both totals are taken from it before it is moved into m_session.
// Members are initialised in the order of their declaration, so ReceivedTotal and SentTotal have
// to stay declared before m_session, or they would read from an emptied pointer.
TClSvrMainForm::TClSvrMainForm(QWidget *parent, std::unique_ptr<TClSvrSession> Session)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint), ReceivedTotal(Session->ReceivedTotal),
      SentTotal(Session->SentTotal), m_session(std::move(Session))
{
    // A child for findChild (its guard timer is "ServerAction_Timer"); freed by m_session first.
    m_session->setParent(this);
    // The session gets the address of the flag and not its value, so m_autoResp has to stay where
    // it is for as long as the session may read it.
    m_session->SetAutoRespFlag(&m_autoResp.Running);
    connectSessionSignals();
}

// The members go before the QWidget base. The session is therefore deleted by m_session first and
// takes itself out of the child list, so QWidget does not delete it a second time.
TClSvrMainForm::~TClSvrMainForm() = default;

// Runs in the constructor, before buildHeaderRow makes the LEDs, which is why the handlers test
// their LED. The window is the context object of each connection, so a handler runs in the GUI
// thread and is dropped when the window goes.
void TClSvrMainForm::connectSessionSignals()
{
    TClSvrSession *s = m_session.get();
    // Queued like the posted codes of the pages, so the LED takes them in the order they came.
    connect(
        s, &TClSvrSession::ErrorLed, this,
        [this](bool On) {
            if (Error_Led)
                Error_Led->SetLedOn(On);
        },
        Qt::QueuedConnection);
    connect(s, &TClSvrSession::DataActivity, this, [this] {
        if (Data_Led)
            Data_Led->SetLedOn(true);
    });
    // A reset or disconnect that waited has ended: its wait form closes, a begun close goes on.
    connect(s, &TClSvrSession::ActionDone, this, [this] {
        CloseWaitForm();
        if (Closing())
            continueClose();
    });
}

// ---- building the form ------------------------------------------------------------------------

TResizePanel *TClSvrMainForm::buildFrame(const TClSvrFormLook &Look)
{
    // A grid of three by three cells: the edge panels lie around Main_Panel, and the top and
    // bottom ones span all three columns, so the corners belong to them. The edges get their
    // thickness in ShowBorderPanels and their resize direction in initFrameParts.
    auto *grid = new QGridLayout(this);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(0);
    m_activeLabelFontColor = Look.ActiveLabelFontColor;
    auto edge = [this, &Look](const char *name, Qt::CursorShape c) {
        auto *p = Named(new TResizePanel(this), name);
        p->setCursor(c);
        QPalette pal = p->palette();
        pal.setColor(QPalette::Window, Look.EdgeColor);
        p->setPalette(pal);
        return p;
    };
    RT_Panel = edge("RT_Panel", Qt::SizeVerCursor);
    RB_Panel = edge("RB_Panel", Qt::SizeVerCursor);
    RL_Panel = edge("RL_Panel", Qt::SizeHorCursor);
    RR_Panel = edge("RR_Panel", Qt::SizeHorCursor);
    Main_Panel = Named(new QWidget(this), "Main_Panel");
    grid->addWidget(RT_Panel, 0, 0, 1, 3);
    grid->addWidget(RL_Panel, 1, 0);
    grid->addWidget(Main_Panel, 1, 1);
    grid->addWidget(RR_Panel, 1, 2);
    grid->addWidget(RB_Panel, 2, 0, 1, 3);

    auto *v = new QVBoxLayout(Main_Panel);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);
    Top_Panel = Named(new TCanvasPanelEx(Main_Panel), "Top_Panel");
    Top_Panel->setFixedHeight(TopPanelHeight);
    Top_Panel->setCursor(Qt::PointingHandCursor);
    // Lets eventFilter see the bar's resize events and place the toolbar buttons again.
    Top_Panel->installEventFilter(this);
    IpMain_Panel = Named(new TCanvasPanelEx(Main_Panel), "IpMain_Panel");
    IpMain_Panel->setFixedHeight(105);
    // The window has no frame of the window manager's: its title bar and header move it.
    Top_Panel->SetHitTest(htForm);
    IpMain_Panel->SetHitTest(htForm);
    Main_Splitter = Named(new QSplitter(Qt::Vertical, Main_Panel), "Main_Splitter");
    Main_Splitter->setHandleWidth(5);
    // Neither the pages nor the log can be dragged down to nothing; the log goes away only by
    // being hidden, as arrangeLogSplitter does it.
    Main_Splitter->setChildrenCollapsible(false);
    Main_Splitter->setStyleSheet(QStringLiteral("QSplitter::handle { background: navy; }"));
    v->addWidget(Top_Panel);
    v->addWidget(IpMain_Panel);
    v->addWidget(Main_Splitter, 1);

    Msg_PageControl = Named(new QTabWidget(Main_Splitter), "Msg_PageControl");
    {
        // QWidget::setStyle does not take ownership of the style. With the tab bar as its parent
        // it is freed together with the bar that uses it.
        auto *tabStyle = new TPageTabStyle;
        tabStyle->setParent(Msg_PageControl->tabBar());
        Msg_PageControl->tabBar()->setStyle(tabStyle);
    }
    // The order here fixes the tab indexes, and showStartPage counts on them: 0 to 4 are the
    // message pages, 5 is the FTP sheet and 6 the HTTP sheet. The names, the targets and
    // Look.PageCaptions have to keep the same order and length.
    const char *const sheets[7] = {"TabSheet_Manu",      "TabSheet_Ayt", "TabSheet_List", "TabSheet_AutoResp",
                                   "TabSheet_IpcClient", "TabSheet_Ftp", "TabSheet_Http"};
    QWidget **targets[7] = {&TabSheet_Manu,      &TabSheet_Ayt, &TabSheet_List, &TabSheet_AutoResp,
                            &TabSheet_IpcClient, &TabSheet_Ftp, &TabSheet_Http};
    for (int i = 0; i < 7; ++i) {
        QWidget *sheet = Named(new QWidget(Msg_PageControl), sheets[i]);
        auto *l = new QVBoxLayout(sheet);
        l->setContentsMargins(0, 0, 0, 0);
        *targets[i] = sheet;
        Msg_PageControl->addTab(sheet, QString::fromLatin1(Look.PageCaptions[i]));
    }
    auto *log = Named(new TResizePanel(Main_Splitter), "Log_Panel");
    Log_Panel = log;
    {
        if (Look.LogPanelColor.isValid()) {
            QPalette pal = Log_Panel->palette();
            pal.setColor(QPalette::Window, Look.LogPanelColor);
            Log_Panel->setPalette(pal);
        }
        auto *l = new QVBoxLayout(Log_Panel);
        l->setContentsMargins(0, 0, 0, 0);
    }
    if (Look.LogPanelHeight > 0)
        Log_Panel->resize(Log_Panel->width(), Look.LogPanelHeight);
    // Added explicitly so that the order is certain: the pages are the upper part and the log the
    // lower one. arrangeLogSplitter gives its sizes in this order.
    Main_Splitter->addWidget(Msg_PageControl);
    Main_Splitter->addWidget(Log_Panel);
    // The fixed height of file mode holds for the single-message page alone, so it has to be
    // worked out again at each change of page. The connection is made after the tabs are added, as
    // adding the first one already changes the current page.
    connect(Msg_PageControl, &QTabWidget::currentChanged, this,
            [this] { AdjustMsgPageControl(Settings().Manu_MsgMode); });
    return log;
}

// Has to run before headerLabel and setHeaderRows: it makes Main_ColorFrame, the parent of those
// labels, and stores the font colour they use. The controls made here are children of IpMain_Panel
// instead.
void TClSvrMainForm::buildHeaderRow(const TClSvrFormLook &Look)
{
    QWidget *h = IpMain_Panel;
    Main_ColorFrame = Named(new TColorFrames(h), "Main_ColorFrame");
    // The first frame ends at 6 + 580 = 586, which leaves 4 pixels before the second one at 590.
    // Both end at 16 + 75 = 91, inside the panel's height of 105.
    Main_ColorFrame->setGeometry(6, 16, 580, HeaderFrameHeight);
    Fan_CF = Named(new TColorFrames(h), "Fan_CF");
    Fan_CF->setGeometry(590, 16, Look.FanFrameWidth, HeaderFrameHeight);
    Main_ColorFrame->SetHitTest(htForm);
    Fan_CF->SetHitTest(htForm);
    Slt = Named(new TCanvasPanelEx(h), "Slt");
    Srt = Named(new TCanvasPanelEx(h), "Srt");
    Slb = Named(new TCanvasPanelEx(h), "Slb");
    Srb = Named(new TCanvasPanelEx(h), "Srb");
    for (TCanvasPanelEx *c : {Slt, Srt, Slb, Srb})
        c->resize(5, 5);

    // The header row.
    m_headerFontColor = Look.HeaderLabelFontColor;
    auto bevel = [this](QWidget *parent, const char *name, const QString &caption = QString()) {
        TBevelLabel *l = MakeBevel(parent, name, caption);
        l->SetFontColor(m_headerFontColor);
        darkField(l);
        return l;
    };
    Prot_Label = bevel(h, "Prot_Label", QStringLiteral("TCP"));
    Name_Label = bevel(h, "Name_Label");
    Fan_Panel = Named(new TCanvasPanelEx(h), "Fan_Panel");
    Connect_TB = MakeCanvasButton(h, "Connect_TB", QStringLiteral("On"), QStringLiteral("Connect/Disconnect"));
    IpcLed_Panel = Named(new TCanvasPanelEx(h), "IpcLed_Panel");
    ConnectIpc_TB =
        MakeCanvasButton(h, "ConnectIpc_TB", QStringLiteral("IPC"), QStringLiteral("IPC Connect/Disconnect"));
    Rec_TB = MakeCanvasButton(h, "Rec_TB", QStringLiteral("Rec"), QStringLiteral("Start/Stop Recording"));
    AytMin_Label = Named(new TCanvasPanelEx(h), "AytMin_Label");
    AytMin_Label->SetCaption(QStringLiteral("K"));
    SeqMin_Label = Named(new TCanvasPanelEx(h), "SeqMin_Label");
    SeqMin_Label->SetCaption(QStringLiteral("S"));
    AutoMin_Label = Named(new TCanvasPanelEx(h), "AutoMin_Label");
    AutoMin_Label->SetCaption(QStringLiteral("R"));
    Config1_TB = MakeCanvasButton(h, "Config1_TB", QStringLiteral("S"), QStringLiteral("Settings"));
    Minimize_TB = MakeCanvasButton(h, "Minimize_TB", QStringLiteral("^"), QStringLiteral("Minimize/Maximize"));
    // A starting rectangle that is the same for each of them, so they lie on top of one another
    // until showHeaderCaption has them arranged.
    for (QWidget *w :
         std::initializer_list<QWidget *>{Prot_Label, Name_Label, Fan_Panel, Connect_TB, IpcLed_Panel, ConnectIpc_TB,
                                          Rec_TB, AytMin_Label, SeqMin_Label, AutoMin_Label, Config1_TB, Minimize_TB})
        w->setGeometry(0, 8, 20, 18);
    for (TCanvasPanelEx *w : {Minimize_TB, Config1_TB})
        w->raise();

    // Connection LEDs and IPC LEDs in their panels, in a row each.
    auto ledRow = [](QWidget *Panel, std::initializer_list<TLedLabel *> Leds) {
        // The layout belongs to the panel and places the LEDs from left to right in the order of
        // the list.
        auto *l = new QHBoxLayout(Panel);
        l->setContentsMargins(2, 2, 2, 2);
        l->setSpacing(1);
        for (TLedLabel *led : Leds)
            l->addWidget(led);
    };
    Connect_Led = MakeLed(Fan_Panel, "Connect_Led", lcdGreen, 0);
    Data_Led = MakeLed(Fan_Panel, "Data_Led", lcdYellow, 100);
    Error_Led = MakeLed(Fan_Panel, "Error_Led", lcdRed, 0);
    ledRow(Fan_Panel, {Connect_Led, Data_Led, Error_Led});
    IPC_Led = MakeLed(IpcLed_Panel, "IPC_Led", lcdBlue, 0);
    IPCData_Led = MakeLed(IpcLed_Panel, "IPCData_Led", lcdYellow, 100);
    IpcError_Led = MakeLed(IpcLed_Panel, "IpcError_Led", lcdRed, 0);
    ledRow(IpcLed_Panel, {IPC_Led, IPCData_Led, IpcError_Led});
}

// Makes a label for the rows inside Main_ColorFrame, with the same font colour and dark field as
// the labels beside the frame. It is not placed here; it gets its position once it is part of a
// list given to setHeaderRows.
TBevelLabel *TClSvrMainForm::headerLabel(const char *Name, const QString &Caption)
{
    TBevelLabel *l = MakeBevel(Main_ColorFrame, Name, Caption);
    l->SetFontColor(m_headerFontColor);
    darkField(l);
    return l;
}

// Keeps the two lists, since the rows are laid out again at each resize of the frame. A second
// call replaces them; installing the same event filter again does not make it run twice.
void TClSvrMainForm::setHeaderRows(const QList<TClSvrHeaderItem> &Top, const QList<TClSvrHeaderItem> &Bottom)
{
    m_headerRows[0] = Top;
    m_headerRows[1] = Bottom;
    Main_ColorFrame->installEventFilter(this);
    arrangeHeaderRows();
}

// With a frame 580 wide a row reaches from 10 to 570. The rows take the pixels 14 to 33 and 40 to
// 59, so 6 pixels stay free between them and both fit in the frame's height of 75.
void TClSvrMainForm::arrangeHeaderRows()
{
    for (int r = 0; r < 2; ++r)
        ArrangeHeaderRow(m_headerRows[r], HeaderRowMargin, HeaderRowTop[r], HeaderRowHeight);
}

// The labels Ayt_Label, Seq_Label, Auto_Label and RcvdData_Label are not made by buildHeaderRow
// and must exist before this call, because connecting a null sender has no effect beyond a
// warning.
void TClSvrMainForm::connectHeaderControls()
{
    // A tag of 1 means switched on, so a click asks for the opposite of the state the button holds
    // now.
    connect(Rec_TB, &TMouseControl::OnClick, this, [this] { SetRecordingOn(GetTag(Rec_TB) != 1); });
    connect(ConnectIpc_TB, &TMouseControl::OnClick, this, [this] { SetIpcSender(GetTag(ConnectIpc_TB) != 1); });
    connect(Minimize_TB, &TMouseControl::OnClick, this, [this] { SetHeaderMinimized(!HeaderMinimized); });
    // The double click only leads out of the compact view; in the normal view it does nothing.
    connect(Name_Label, &TMouseControl::OnDblClick, this, [this] {
        if (MiniViewActive)
            SetMiniView(false);
    });
    connect(Ayt_Label, &TMouseControl::OnDblClick, this, [this] { ToggleAyt(); });
    connect(AytMin_Label, &TMouseControl::OnDblClick, this, [this] { ToggleAyt(); });
    connect(Seq_Label, &TMouseControl::OnDblClick, this, [this] { ToggleSeq(); });
    connect(Auto_Label, &TMouseControl::OnDblClick, this, [this] { ToggleAuto(); });
    connect(AutoMin_Label, &TMouseControl::OnDblClick, this, [this] { ToggleAuto(); });
    connect(RcvdData_Label, &TMouseControl::OnDblClick, this, [this] { ReceivedTotal = 0; });
}

// The timers are set to one second but not started here. ServerAction_Timer is only borrowed from
// the session and must not be deleted by the window.
void TClSvrMainForm::buildCommonTimers()
{
    auto timer = [this](const char *name) {
        auto *t = Named(new QTimer(this), name);
        t->setInterval(1000);
        return t;
    };
    Status_Timer = timer("Status_Timer");
    // The guard of a waiting reset or disconnect is the session's; it runs the action itself.
    ServerAction_Timer = m_session->GuardTimer();
    Show_Timer = timer("Show_Timer");
    connect(Status_Timer, &QTimer::timeout, this, [this] { UpdateStatus(); });
    connect(Show_Timer, &QTimer::timeout, this, [this] { Show_TimerTimer(); });
}

void TClSvrMainForm::ServerAction_TimerTimer()
{
    m_session->GuardTimeout();
}

// Needs buildCommonTimers to have run and the session to be alive, as ServerAction_Timer belongs
// to it. The two send timers are tested because they come later, in finishFormCreate, and are null
// again after freeSendTimers.
void TClSvrMainForm::stopCommonTimers()
{
    Status_Timer->stop();
    if (AytTimer)
        AytTimer->stop();
    ServerAction_Timer->stop();
    Show_Timer->stop();
    if (SeqTimer)
        SeqTimer->stop();
}

void TClSvrMainForm::initFrameParts()
{
    for (TCanvasPanelEx *p : {AytMin_Label, SeqMin_Label, AutoMin_Label})
        p->hide();
    // The casts hold because buildFrame makes the four edges as TResizePanel. Another class there
    // would make these writes undefined.
    static_cast<TResizePanel *>(RL_Panel)->ResizeKind = 3;
    static_cast<TResizePanel *>(RT_Panel)->ResizeKind = 4;
    static_cast<TResizePanel *>(RR_Panel)->ResizeKind = 5;
    static_cast<TResizePanel *>(RB_Panel)->ResizeKind = 6;
}

// ---- the window's place in the process --------------------------------------------------------

void TClSvrMainForm::attachWindow()
{
    setObjectName(QStringLiteral("ZelServer_MainForm"));
    // From here on the shared layout routines and other code reach this window through the global
    // pointers, and messages reach it through m_handle. Whatever posts to the window or passes the
    // handle on, such as post, SetIpcSender and finishFormCreate, needs this to have run.
    Form = this;
    ClSvrMainForm = this;
    MainWindow = this;
    m_handle = RegisterWindowHandle(this);
}

void TClSvrMainForm::detachWindow()
{
    // The pointers are cleared only if they still name this window, so a window that has taken its
    // place is not cut off.
    if (ClSvrMainForm == this)
        ClSvrMainForm = nullptr;
    if (MainWindow == this)
        MainWindow = nullptr;
    UnregisterWindowHandle(m_handle);
}

// A lock that cannot be had does not stop the start: the failure is logged and m_lockHeld keeps
// the result.
void TClSvrMainForm::takeInstanceLock(TSimpleIPCServer &Lock, const QString &Id)
{
    Lock.SetServerID(Id);
    m_lockHeld = Lock.StartServer();
    if (!m_lockHeld)
        QueueLog(QStringLiteral("create instance lock failed: ") + Lock.LastError(), lvError);
}

// ---- pages ------------------------------------------------------------------------------------

QWidget *TClSvrMainForm::pageOf(TClSvrPage Page) const
{
    // FTP and TFTP share one sheet, so two frames can lie on the same page. A value without a
    // sheet gives null.
    switch (Page) {
    case pgSingleMsg: return TabSheet_Manu;
    case pgAyt: return TabSheet_Ayt;
    case pgList: return TabSheet_List;
    case pgAutoResp: return TabSheet_AutoResp;
    case pgIpcClient: return TabSheet_IpcClient;
    case pgFtp:
    case pgTftp: return TabSheet_Ftp;
    case pgHttp: return TabSheet_Http;
    default: return nullptr;
    }
}

TClSvrPageFrame *TClSvrMainForm::PageFrame(TClSvrPage Page) const
{
    // The range is checked before the array is read, so a caller may pass any value. The result
    // can also be null for a valid page whose frame was not created.
    return Page >= 0 && Page < pgCount ? m_frames[Page] : nullptr;
}

// Clears the view before the pages of a protocol are shown with placeFrame. The frames are hidden
// as well as the tabs, since the FTP and TFTP frames share a sheet and a leftover one would show
// beside the other.
void TClSvrMainForm::hideAllPages()
{
    for (int p = 0; p < pgCount; ++p)
        if (m_frames[p] && m_frames[p]->FrameWidget())
            m_frames[p]->FrameWidget()->hide();
    for (int i = 0; i < Msg_PageControl->count(); ++i)
        Msg_PageControl->setTabVisible(i, false);
}

// Page is used as an index without a check and must be below pgCount. The tab and the frame are
// switched separately, so a page whose frame is missing still gets its tab shown or hidden.
void TClSvrMainForm::placeFrame(TClSvrPage Page, bool Visible)
{
    const int i = Msg_PageControl->indexOf(pageOf(Page));
    if (i >= 0)
        Msg_PageControl->setTabVisible(i, Visible);
    if (m_frames[Page] && m_frames[Page]->FrameWidget())
        m_frames[Page]->FrameWidget()->setVisible(Visible);
}

// Returns before the code is handled: the message comes back through event as MsgAction, after
// those already waiting.
void TClSvrMainForm::post(WPARAM Code, LPARAM Param) const
{
    PostMessage(m_handle, ProgramProfile().MsgAction, Code, Param);
}

// ---- layout -----------------------------------------------------------------------------------

void TClSvrMainForm::ShowBorderPanels()
{
    RL_Panel->setFixedWidth(3);
    RR_Panel->setFixedWidth(3);
    RT_Panel->setFixedHeight(3);
    RB_Panel->setFixedHeight(3);
}

void TClSvrMainForm::arrangeLogSplitter()
{
    // The log takes part in the splitter only if its dock button is checked, it really sits inside
    // another widget, and Log_TB is switched on by its tag. In every other case the panel is
    // hidden and the pages get all the room.
    const bool docked = Log_Form && Log_Form->Dock_TB && Log_Form->Dock_TB->isChecked() && !Log_Form->isWindow();
    if (docked && GetTag(Log_TB) == 1) {
        Log_Panel->show();
        // Half of the height below the title bar goes to the pages. Example: a window 633 high
        // gives (633 - 33) / 2 = 300; a splitter 489 high then leaves 189 for the log. If the
        // splitter is still only 100 high, the total becomes 340 and the log's share 40; QSplitter
        // scales such sizes to the room it has.
        const int h = (height() - Top_Panel->height()) / 2;
        const int total = std::max(Main_Splitter->height(), h + 40);
        Main_Splitter->setSizes({h, std::max(1, total - h)});
    } else {
        Log_Panel->hide();
    }
}

// The tag and the look of Log_TB change together with the form, as arrangeLogSplitter reads the
// tag. The splitter is not arranged here, so a caller that needs that calls ArrangeLogPanel
// afterwards.
void TClSvrMainForm::ShowLogWindow(bool Show)
{
    if (!Log_Form)
        return;
    if (Show) {
        Log_Form->show();
        SetTag(Log_TB, 1);
        CanvasBtnSetOn(Log_TB);
    } else {
        Log_Form->hide();
        SetTag(Log_TB, 0);
        CanvasBtnSetOff(Log_TB);
    }
}

// ---- keep-alive and IPC sender ----------------------------------------------------------------

void TClSvrMainForm::SetAutoRespRunning(bool Run)
{
    m_autoResp.SetRunning(Run, m_handle, GetMonitorIdxAt(x(), y()), this);
}

void TClSvrMainForm::QueueAutoRespInput(PClientListEntry Client, const QString &HexText)
{
    m_session->QueueAutoRespInput(HexText, Client);
}

void TClSvrMainForm::SetAytRunning(bool Run)
{
    // The keep-alive frame owns the sending when it is there; without it the window runs the
    // shared timer itself with the AytTime interval.
    if (m_frames[pgAyt]) {
        m_frames[pgAyt]->SetRunning(Run);
        return;
    }
    if (!AytTimer)
        return;
    if (Run) {
        // An interval of 0 would fire at each pass of the event loop, so a setting of 0 or less
        // becomes one millisecond.
        AytTimer->setInterval(std::max(1, Settings().AytTime));
        AytTimer->start();
    } else {
        AytTimer->stop();
    }
}

void TClSvrMainForm::SetIpcSender(bool On)
{
    // The error LED is cleared by a posted message as well, so it keeps its place before the
    // states posted after it.
    PostMessage(m_handle, ProgramProfile().MsgIpcState, IpcStateError, 0);
    if (On) {
        SetTag(ConnectIpc_TB, 1);
        CanvasBtnSetOn(ConnectIpc_TB);
        // The button shows that the sender is wanted, the LED that it is connected. If the connect
        // returns false, the button stays on and the LED is not lit; the next click then switches
        // the sender off.
        if (IpcSenderConnect(Settings().IpcSenderId))
            PostMessage(m_handle, ProgramProfile().MsgIpcState, IpcStateConnect, 1);
    } else {
        IpcSenderDisconnect();
        SetTag(ConnectIpc_TB, 0);
        CanvasBtnSetOff(ConnectIpc_TB);
        PostMessage(m_handle, ProgramProfile().MsgIpcState, IpcStateConnect, 0);
    }
}

// ---- window messages --------------------------------------------------------------------------

bool TClSvrMainForm::event(QEvent *e)
{
    // The message numbers come from the program's profile at run time, so they are compared one by
    // one and not in a switch. Each window message ends here, even one with an unknown number; all
    // other events go to QWidget.
    if (TWinMessageEvent *m = AsWinMessage(e)) {
        const TProgramProfile &p = ProgramProfile();
        if (m->Msg == p.MsgAction)
            HandleActionMessage(m->WParam, m->LParam);
        else if (m->Msg == p.MsgIpcState)
            HandleIpcSenderMessage(m->WParam, m->LParam);
        else if (m->Msg == p.MsgLogWindow)
            HandleLayoutMessage(m->WParam, m->LParam);
        return true;
    }
    return QWidget::event(e);
}

// Only looks at the events and returns what the base class returns, so the panels still handle
// their own resize. Exit_TB is tested because the bar can be resized before its buttons exist.
bool TClSvrMainForm::eventFilter(QObject *Watched, QEvent *e)
{
    // The toolbar follows the bar's own width, which the layout gives it after the window's.
    if (Watched == Top_Panel && Exit_TB && e->type() == QEvent::Resize)
        ArrangeTopButtons();
    else if (Watched == Main_ColorFrame && e->type() == QEvent::Resize)
        arrangeHeaderRows();
    return QWidget::eventFilter(Watched, e);
}

void TClSvrMainForm::closeEvent(QCloseEvent *e)
{
    // The first close writes what is to be kept and starts the disconnect; while it waits for
    // the session the window stays (no nested event loop), and the continuation closes it.
    if (!m_closed && !m_closing) {
        // Marks the close as begun before BeginClose runs, so another close request that arrives
        // while the session is still disconnecting falls into the branch below and is ignored.
        m_closing = true;
        if (BeginClose()) {
            e->ignore();
            return;
        }
        FinishClose();
    } else if (!m_closed) {
        e->ignore();
        return;
    }
    e->accept();
    QCoreApplication::quit();
}

void TClSvrMainForm::continueClose()
{
    // A further ActionDone after the close is finished must not run FinishClose again. The close()
    // queued below is accepted only with m_closed set; otherwise closeEvent would take it for a
    // request during the wait and ignore it.
    if (m_closed)
        return;
    FinishClose();
    // The window ends as the close button ends it.
    QMetaObject::invokeMethod(
        this, [this] { close(); }, Qt::QueuedConnection);
}

bool TClSvrMainForm::HandleFrameAndCommonAction(WPARAM Code, LPARAM Param)
{
    // Each frame sees the code, and its answer is not used, so a frame and the window can both
    // react to the same code. The result tells only whether the common part knew it.
    for (TClSvrPageFrame *f : m_frames)
        if (f)
            f->HandleAction(Code, Param);
    return HandleCommonAction(Code, Param);
}

bool TClSvrMainForm::HandleCommonAction(WPARAM Code, LPARAM Param)
{
    // The codes of the profile are known only at run time and so cannot be case labels; they are
    // tested first, then the fixed ones. True means the code is handled; on false a caller can go
    // on to its own codes.
    const TProgramProfile &p = ProgramProfile();
    if (Code == WPARAM(p.ActAytData)) {
        AytData_Led->SetLedOn(true);
        return true;
    }
    if (Code == WPARAM(p.ActSeqData)) {
        ListData_Led->SetLedOn(true);
        return true;
    }
    if (Code == WPARAM(p.ActSendAnswers)) {
        SendAutoRespAnswers(this);
        return true;
    }
    switch (Code) {
    case ActErrorLed:
        // A Param other than 0 or 1 leaves the LED as it is, but the code still counts as handled.
        if (Param == 1)
            Error_Led->SetLedOn(true);
        else if (Param == 0)
            Error_Led->SetLedOn(false);
        return true;
    case ActWaitDone: CloseWaitForm(); return true;
    case ActAutoRespDataLed: AutoRespData_Led->SetLedOn(true); return true;
    case ActMsgWindowClosed:
        SetTag(Msg_TB, 0);
        CanvasBtnSetOff(Msg_TB);
        return true;
    default: return false;
    }
}

void TClSvrMainForm::HandleIpcSenderMessage(WPARAM Code, LPARAM Param)
{
    // Receives the states that SetIpcSender posts. A Param of 1 lights the LED and any other value
    // puts it out.
    switch (Code) {
    case IpcStateConnect: IPC_Led->SetLedOn(Param == 1); break;
    case IpcStateData: IPCData_Led->SetLedOn(Param == 1); break;
    case IpcStateError: IpcError_Led->SetLedOn(Param == 1); break;
    default: break;
    }
}

void TClSvrMainForm::HandleLayoutMessage(WPARAM Code, LPARAM Param)
{
    switch (Code) {
    case LogActWaitForm:
        if (Param == 1)
            ShowWaitForm(1, this);
        else
            CloseWaitForm();
        break;
    case LogActFloated: AdjustMsgPageControl(Settings().Manu_MsgMode); break;
    case LogActArrange: ArrangeLogPanel(); break;
    case LogActClosed:
        // The log was closed by other means than its button, so the tag and the look are brought
        // in line. Otherwise the next arrangement would still take the log as shown.
        SetTag(Log_TB, 0);
        CanvasBtnSetOff(Log_TB);
        break;
    default: break;
    }
}

// ---- protocol, connection and status ----------------------------------------------------------

void TClSvrMainForm::SetLabelActive(bool Active, TBevelLabel *Label)
{
    if (!Label)
        return;
    // An active label shows the black and blue field that darkField prepared; an inactive one has
    // no fill and grey text.
    Label->LabelFill->SetfpKind(Active ? fkSym : fkNone);
    Label->SetFontColor(Active ? m_activeLabelFontColor : 0x808080);
}

void TClSvrMainForm::showMessagePages()
{
    // Shows these pages but hides no others, so the service pages must have been hidden before,
    // for example by hideAllPages.
    for (TClSvrPage p : {pgSingleMsg, pgList, pgAutoResp, pgAyt, pgIpcClient})
        placeFrame(p, true);
    if (m_frames[pgSingleMsg])
        m_frames[pgSingleMsg]->ShowFileName();
}

void TClSvrMainForm::startAutoFunctions()
{
    // Automatic responses and keep-alive can also run without their pages, so only the list and
    // the IPC client depend on a frame being there.
    if (Settings().AutoResp)
        SetAutoRespRunning(true);
    if (Settings().AutoAyt)
        SetAytRunning(true);
    if (Settings().AutoSeq && m_frames[pgList])
        m_frames[pgList]->SetRunning(true);
    if (Settings().AutoIpc && m_frames[pgIpcClient])
        m_frames[pgIpcClient]->SetRunning(true);
}

void TClSvrMainForm::stopServicePage(qint32 Protocol)
{
    // The choice ends in pgTftp for any protocol that is neither HTTP nor FTP. The test below is
    // therefore needed: without it a call with a message protocol such as TCP would stop the TFTP
    // page.
    const TClSvrPage p = Protocol == protHttp ? pgHttp : Protocol == protFtp ? pgFtp : pgTftp;
    if (Protocol != protHttp && Protocol != protFtp && Protocol != protTFtp)
        return;
    if (m_frames[p])
        m_frames[p]->SetRunning(false);
}

void TClSvrMainForm::stopPageTraffic()
{
    if (m_frames[pgIpcClient])
        m_frames[pgIpcClient]->DisconnectReceiver();
    // While a connection is still active the page keeps its sending state; it is reset only when
    // none is left.
    if (!IsConnectionActive() && m_frames[pgSingleMsg])
        m_frames[pgSingleMsg]->SetFileSending(false);
}

void TClSvrMainForm::showSendIndicators()
{
    // Shows what really runs, taken from the timers and the running flag and not from the
    // settings. The full label and its small counterpart get the same value, so they agree when
    // the header is minimised or restored.
    const bool ayt = AytTimer && AytTimer->isActive();
    const bool seq = SeqTimer && SeqTimer->isActive();
    m_autoResp.Refresh();
    const bool resp = m_autoResp.Running.load();
    SetBevelLabelGreen(Ayt_Label, ayt);
    SetMinIndicator(AytMin_Label, ayt);
    SetBevelLabelGreen(Seq_Label, seq);
    SetMinIndicator(SeqMin_Label, seq);
    SetBevelLabelGreen(Auto_Label, resp);
    SetMinIndicator(AutoMin_Label, resp);
}

void TClSvrMainForm::showDataCounters(bool BytesCaption)
{
    auto grouped = [](qint64 v) { return GroupHexStr(QString::number(v), 3, QLatin1Char('.')); };
    if (Settings().Datarate) {
        Data_Label->SetCaption(QStringLiteral("DataRate [bit/s]"));
        if (DataRateThread) {
            // Without a connection zeros are passed on, so the totals left from the last one do
            // not count as traffic. The update comes before the averages are read.
            if (GetTag(Connect_TB) == 1)
                DataRateThread->UpdateTotals(0, ReceivedTotal.load(), SentTotal.load());
            else
                DataRateThread->UpdateTotals(0, 0, 0);
            float rx = 0, tx = 0;
            DataRateThread->GetAverageRates(0, rx, tx);
            // The rates are cut to whole numbers, not rounded: 1999.9 becomes 1999 before it is
            // grouped.
            RcvdData_Label->SetCaption(grouped(qint64(rx)));
            SendData_Label->SetCaption(grouped(qint64(tx)));
        } else {
            RcvdData_Label->SetCaption(QStringLiteral("n/a"));
            SendData_Label->SetCaption(QStringLiteral("n/a"));
        }
        return;
    }
    // With BytesCaption false the caption stays as it is, so a caller can keep a text of its own
    // there; the two values are written either way.
    if (BytesCaption)
        Data_Label->SetCaption(QStringLiteral("Data [bytes]"));
    RcvdData_Label->SetCaption(grouped(ReceivedTotal.load()));
    SendData_Label->SetCaption(grouped(SentTotal.load()));
}

// ---- steps of show, settings and close --------------------------------------------------------

void TClSvrMainForm::showHeaderCaption(const QString &Caption, const QString &AppObjectName)
{
    Top_Panel->SetCaption(Caption);
    ShowBorderPanels();
    ArrangeHeaderControls();
    // A resize of the frame would arrange the rows too, but none comes if the frame keeps its
    // size.
    arrangeHeaderRows();
    QCoreApplication::instance()->setObjectName(AppObjectName);
}

void TClSvrMainForm::readProcLists()
{
    ClSvrReadProcLists(Settings());
}

void TClSvrMainForm::finishFormCreate()
{
    // Needs attachWindow first, since the update launcher is given the window's handle. The send
    // timers made here call back into the window, and the two labels stay off until
    // startServicesAfterShow knows their real state.
    AutoUpdate = ReadRegBool(kUpdateKey, QStringLiteral("AutoUpdate"), false);
    CreateClSvrUpdateLauncher(qint32(m_handle));
    CreateSendTimers(
        *this, this, [this] { AytTimerTimer(); }, [this] { SeqTimerTimer(); });
    SetBevelLabelGreen(Admin_Label, false);
    SetBevelLabelGreen(MCast_Label, false);
}

void TClSvrMainForm::saveAutoUpdate()
{
    WriteRegBool(kUpdateKey, QStringLiteral("AutoUpdate"), AutoUpdate);
}

void TClSvrMainForm::createPageFrames(const QList<TClSvrFrameOrder> &Order)
{
    CreateClSvrPageFrames(
        this, Settings(), Order, [this](TClSvrPage p) { return pageOf(p); }, m_frames);
    // Without its page the window keeps the automatic-response list itself.
    m_autoResp.SetPage(m_frames[pgAutoResp]);
    m_autoResp.ReadListWithoutPage(Settings().AutoListFn);
}

void TClSvrMainForm::showPagesAtStart()
{
    // The thread may be running already, and a QThread-like object is started once only.
    if (DiskSpaceThread && !DiskSpaceThread->Started())
        DiskSpaceThread->Start();
    showOptionalHeaderButtons();
    // Called directly as well, because showStartPage causes no currentChanged if the start page is
    // already the current one.
    AdjustMsgPageControl(Settings().Manu_MsgMode);
    showStartPage();
}

void TClSvrMainForm::startPagesAfterShow(bool AutoStart)
{
    // Sending a file by itself needs file mode, which is Manu_MsgMode false. AutoStart stands in
    // for the AutoFile setting but does not override the mode.
    if (auto *f = m_frames[pgSingleMsg])
        if (!Settings().Manu_MsgMode && (Settings().AutoFile || AutoStart))
            f->StartAutoFileTimer();
    if (Settings().IpcClientConnect)
        if (auto *f = m_frames[pgIpcClient])
            f->ConnectReceiver();
}

void TClSvrMainForm::startServicesAfterShow()
{
    SetDataRateThread(true);
    // The check runs in the first instance only, so that several windows started side by side do
    // not each look for an update.
    if (AppDownloader && AppDownloader->UpdaterExists() && AutoUpdate && GetInstanceNo() == 1)
        StartUpdateCheck(false, GetMonitorIdxAt(x(), y()));
    SetBevelLabelGreen(Admin_Label, RootFlag);
    SetBevelLabelGreen(MCast_Label, Settings().Multicast);
}

void TClSvrMainForm::drainLogForm()
{
    if (Log_Form) {
        // Runs the log's timer step once more by hand before the timer is switched off, so what
        // came in since the last tick is still dealt with.
        Log_Form->Log_TimerTimer();
        Log_Form->SetLogTimer(false, 1000);
    }
}

void TClSvrMainForm::doneFrames(std::initializer_list<TClSvrPage> Order)
{
    // The caller chooses the order. The frames are only told to finish and remain allocated until
    // freeFramesAndLists.
    for (TClSvrPage p : Order)
        if (m_frames[p])
            m_frames[p]->DoneFrame();
}

void TClSvrMainForm::closeLogAndSaveGeometry(const QString &Key)
{
    // Only a log window that floats on its own is closed here; a docked one is part of this
    // window. The caller's key keeps the saved places apart.
    if (Log_Form && Log_Form->isVisible() && Log_Form->isWindow())
        Log_Form->close();
    const QRect g = geometry();
    SaveFormGeometry(Key, g.top(), g.left(), g.width(), g.height());
}

void TClSvrMainForm::showLogFormAtStart()
{
    // Docked before it is shown, so that no window of its own flashes up at start.
    if (Log_Form && Log_Form->Dock_TB && !Log_Form->Dock_TB->isChecked())
        Log_Form->DockLogWindow(true);
    ShowLogWindow(LogProps.ShowLog);
    if (Log_Form && LogProps.FilterAct && Log_Form->Filter_TB) {
        // setChecked does not emit clicked, so the button's own update is called by hand.
        Log_Form->Filter_TB->setChecked(true);
        Log_Form->UpdateFilterButton();
    }
}

void TClSvrMainForm::startLogForm()
{
    if (Log_Form) {
        // The splitter has to follow when the user docks or floats the log. A change made by
        // setChecked in code does not come through this signal.
        if (Log_Form->Dock_TB)
            connect(Log_Form->Dock_TB, &QToolButton::clicked, this, [this] { ArrangeLogPanel(); });
        Log_Form->SetLogTimer(true, 500);
    }
}

void TClSvrMainForm::showFrameAutoLabels()
{
    // These labels tell whether a function starts by itself, as the settings say, and not whether
    // it is running now.
    if (auto *f = m_frames[pgAyt])
        f->SetAutoLabel(Settings().AutoAyt);
    if (auto *f = m_frames[pgAutoResp])
        f->SetAutoLabel(Settings().AutoResp);
    if (auto *f = m_frames[pgList])
        f->SetAutoLabel(Settings().AutoSeq);
    if (auto *f = m_frames[pgIpcClient])
        f->SetAutoLabel(Settings().AutoIpc);
}

void TClSvrMainForm::updateFrameLabels()
{
    for (TClSvrPage p : {pgSingleMsg, pgAyt, pgIpcClient})
        if (m_frames[p])
            m_frames[p]->UpdateLabels();
}

void TClSvrMainForm::showOptionalHeaderButtons()
{
    Rec_TB->setVisible(RecordingProps.Active);
    IpcLed_Panel->setVisible(Settings().IpcSenderActive);
    ConnectIpc_TB->setVisible(Settings().IpcSenderActive);
}

void TClSvrMainForm::showStartPage()
{
    int page = 0;
    switch (Settings().IpProtocol) {
    case protHttp: page = 6; break;
    case protFtp:
    case protTFtp: page = 5; break;
    // IniTab counts only within the message pages: 3 opens the fourth tab, while 5 or -1 falls
    // back to 0.
    default: page = Settings().IniTab >= 0 && Settings().IniTab < 5 ? Settings().IniTab : 0; break;
    }
    // The wanted page can be hidden for the current protocol; then the first visible tab is taken.
    // If none is visible, the number stays as it was.
    if (!Msg_PageControl->isTabVisible(page))
        for (int i = 0; i < Msg_PageControl->count(); ++i)
            if (Msg_PageControl->isTabVisible(i)) {
                page = i;
                break;
            }
    Msg_PageControl->setCurrentIndex(page);
    ArrangeLogPanel();
}

void TClSvrMainForm::restorePage(int Page)
{
    // A negative Page or a hidden tab leads to the first visible one. With no visible tab the
    // current page is left unchanged.
    if (Page >= 0 && Msg_PageControl->isTabVisible(Page)) {
        Msg_PageControl->setCurrentIndex(Page);
    } else {
        for (int i = 0; i < Msg_PageControl->count(); ++i)
            if (Msg_PageControl->isTabVisible(i)) {
                Msg_PageControl->setCurrentIndex(i);
                break;
            }
    }
}

bool TClSvrMainForm::initTls()
{
    // OPENSSL_init_ssl returns 1 on success, and calling it again does no harm. A failure does not
    // end the program; it is logged, and TlsAvailable tells the rest that TLS cannot be used.
    if (OPENSSL_init_ssl(0, nullptr) == 1) {
        LogClientMsg(QStringLiteral("SSL initialization successful"), nullptr, lvInfo);
        TlsAvailable = true;
    } else {
        LogClientMsg(QStringLiteral("SSL initialization failed"), nullptr, lvError);
        TlsAvailable = false;
    }
    return TlsAvailable;
}

void TClSvrMainForm::writePageLists()
{
    // The list page writes its own file, while the window writes the automatic-response list only
    // when it keeps that list itself. Both need to happen before freeFramesAndLists.
    if (m_frames[pgList])
        m_frames[pgList]->WriteListFile();
    if (m_autoResp.ListOwned())
        WriteAutoListXml(Settings().AutoListFn);
}

void TClSvrMainForm::freeFramesAndLists()
{
    // Belongs at the end of the close: doneFrames and writePageLists work through the frames and
    // lists that are freed here.
    ClSvrWriteAndFreeProcLists(Settings());
    FreeClSvrPageFrames(m_frames);
}

void TClSvrMainForm::undockLogForm()
{
    // Takes the log form out of this window's children, so that it is not deleted with the window
    // and can live on by itself. It is hidden first, as without a parent it would be a window of
    // its own.
    if (Log_Form && Log_Form->parentWidget()) {
        Log_Form->hide();
        Log_Form->setParent(nullptr);
    }
}

void TClSvrMainForm::freeSendTimers()
{
    // The pointers are set to null after the delete because stopCommonTimers, showSendIndicators
    // and SetAytRunning test them and may still be called.
    delete AytTimer;
    AytTimer = nullptr;
    delete SeqTimer;
    SeqTimer = nullptr;
}
