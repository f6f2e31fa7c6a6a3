/*
 * Shows the ping groups and their entries as a tree with a tool bar and a status panel, and keeps
 * ticks, records and status levels in step. InitFrame reads the list file into Lists.GroupList and
 * BuildTree makes rows that point at those records without owning them. A tick by the user passes
 * through itemChanged and Ping_VSTChecked into the records, after which UpdateCheckStates derives
 * the ticks of groups and top row and AggregateLevels their levels, in that order. While
 * m_updating is above zero, item changes are taken as the frame's own and ignored. DoneFrame stops
 * the work, writes the file while the rows still exist, and then removes them.
 */
#include "toolbox/fr_ping.h"
#include "toolbox/pingrun.h"
#include "toolbox/tbstatuswidgets.h"

#include "controls/BevelLabel.h"
#include "controls/LedLabel.h"
#include "controls/ctrltypes.h"
#include "core/datadefs.h"
#include "core/progprofile.h"
#include "platform/XmlList.h"
#include "core/ui/frm_setupshell.h"
#include "core/ui/frm_shared.h"
#include "core/ui/startuprefusal.h"
#include "controls/OwnMsgDlg.h"
#include "toolbox/main.h"
#include "toolbox/pinglistfile.h"
#include "toolbox/pingworker.h"
#include "toolbox/tbsettings.h"
#include "toolbox/tbstartup.h"

#include <QAction>
#include <QElapsedTimer>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidgetItemIterator>
#include <QVBoxLayout>
#include <QFileInfo>
#include <QFontMetrics>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <stdexcept>

namespace zeltoolbox {

namespace {

QColor rgb(int r, int g, int b)
{
    return QColor(r, g, b);
}

// Letters a to z compared as capitals, everything else byte-wise; a prefix sorts first.
int compareText(const QString &a, const QString &b)
{
    // The comparison runs on UTF-8 bytes, so letters outside ASCII are not folded and sort after
    // the ASCII ones. "abc" against "ABD" differs at C and D and gives -1; "ab" against "AB1" is
    // equal for two bytes and gives -1 because it is shorter.
    const QByteArray x = a.toUtf8(), y = b.toUtf8();
    const qsizetype n = std::min(x.size(), y.size());
    for (qsizetype i = 0; i < n; ++i) {
        // Plain char may be signed, which would put bytes from 0x80 up before the ASCII letters;
        // the casts prevent that.
        unsigned char c = static_cast<unsigned char>(x[i]), d = static_cast<unsigned char>(y[i]);
        if (c >= 'a' && c <= 'z')
            c = c - 'a' + 'A';
        if (d >= 'a' && d <= 'z')
            d = d - 'a' + 'A';
        if (c != d)
            return c < d ? -1 : 1;
    }
    return x.size() == y.size() ? 0 : (x.size() < y.size() ? -1 : 1);
}

// Title and starting width of a tree column; its place in kColumns is the column number used by
// the col constants and the header menu.
struct TColumnDef {
    const char *title;
    int width;
};
// Reordering these entries would shift the column numbers that kMenu and the sort code rely on.
// The width 10 of "Info" is just a start, since that column stretches over the free space.
const TColumnDef kColumns[PingColumnCount] = {
    {"IP Address", 200},
    {"Description", 120},
    {"last Ping", 120},
    {"Result", 70},
    {"Response [ms] / TTL", 150},
    {"Ping/Error", 100},
    {"Info", 10},
    {"P", 25},
    {"IP", 25},
    {"last_OK P/IP", 100},
    {"DP1", 30},
    {"DP2", 30},
    {"cnt/last DP1", 100},
    {"cnt/last DP2", 100},
    {"last OK DP1/DP2", 100},
};
// The header menu: caption and column, in menu order.
const std::pair<const char *, int> kMenu[12] = {
    {"Description", 1}, {"last Ping", 2},        {"Result", 3},   {"DP1", 10},       {"last DP1", 12}, {"DP2", 11},
    {"last DP2", 13},   {"last OK DP1/DP2", 14}, {"Response", 4}, {"Ping/Error", 5}, {"last OK", 9},   {"Info", 6},
};

// A tool button of the ping bar: flat, 22 pixels high and as wide as its caption needs (at
// least 23 pixels); the hint names the command in full.
QToolButton *toolButton(QWidget *parent, const char *name, const QString &text, const QString &hint, bool toggle,
                        bool bold = false)
{
    auto *b = new QToolButton(parent);
    b->setObjectName(QLatin1String(name));
    b->setToolTip(hint);
    b->setAutoRaise(true);
    b->setCheckable(toggle);
    b->setText(text);
    if (bold) {
        QFont f = b->font();
        f.setBold(true);
        b->setFont(f);
    }
    // Measured after the font is set, because bold text is wider. A caption of 40 pixels gives a
    // width of 52, one of 8 pixels would give 20 and is raised to 23.
    b->setFixedSize(std::max(23, QFontMetrics(b->font()).horizontalAdvance(text) + 12), 22);
    return b;
}

} // namespace

// ---- the row item ---------------------------------------------------------------------------

bool TPingTreeItem::operator<(const QTreeWidgetItem &other) const
{
    // Qt calls this for pairs of siblings during sortItems. The column comes from the frame, and
    // the cast relies on the tree holding nothing but TPingTreeItem rows. Rows that compare as 0
    // are not less in either direction, so they count as equal.
    const int col = Frame ? Frame->SortColumn() : 0;
    return Frame && Frame->Ping_VSTCompareNodes(this, static_cast<const TPingTreeItem *>(&other), col) < 0;
}

// ---- the frame ------------------------------------------------------------------------------

TPing_Frame::TPing_Frame(TToolboxLists &Lists, QWidget *parent) : QFrame(parent), Lists(Lists)
{
    setObjectName(QStringLiteral("Ping_Frame"));
    // The frame is still hidden here, so Qt holds the resize event back until it is shown;
    // resizeEvent moves buttons that do not exist yet at this point.
    resize(1173, 387);
    makeImages();
    auto *v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);

    v->addWidget(newBarPanel());
    v->addWidget(newTree(), 1);
    // Needs the tree, as the menu is attached to its header.
    newHeaderMenu();
    SetupFindControls();
    SetupEditCommands();
    v->addWidget(newBottomPanel());
    Run = new TPingRun(Lists, this);
    // Second names for the timers of the run object, not timers of their own: starting or stopping
    // one through either name has the same effect.
    Result_Timer = Run->Result_Timer;
    Auto_Timer = Run->Auto_Timer;
    ThrdCheck_Timer = Run->ThrdCheck_Timer;
    Nagios_Timer = new QTimer(this);
    Nagios_Timer->setObjectName(QStringLiteral("Nagios_Timer"));
    // Sets the period of one second without starting the timer.
    Nagios_Timer->setInterval(1000);
    connectPingCycle();
}

QWidget *TPing_Frame::newBarPanel()
{
    PingTop_Panel = new QFrame(this);
    PingTop_Panel->setObjectName(QStringLiteral("PingTop_Panel"));
    PingTop_Panel->setFixedHeight(27);
    static_cast<QFrame *>(PingTop_Panel)->setFrameStyle(QFrame::Panel | QFrame::Raised);
    // The ping bar's commands in command order: member, name, caption, hint, toggle, bold.
    struct TBarButton {
        // Pointer to the frame's member, so that one loop can create the buttons and store each in
        // its own field. A new button needs an entry here and a place in the list of
        // PingTop_PanelResize, which positions them.
        QToolButton *TPing_Frame::*member;
        const char *name, *caption, *hint;
        bool toggle, bold;
    };
    static const TBarButton bar[] = {
        {&TPing_Frame::Expand_TB, "Expand_TB", "Expand", "Expand", false, false},
        {&TPing_Frame::Collapse_TB, "Collapse_TB", "Collapse", "Collapse", false, false},
        {&TPing_Frame::AddIp_TB, "AddIp_TB", "Add", "Add new IP group", false, false},
        {&TPing_Frame::Edit_TB, "Edit_TB", "Edit", "Edit IP / IP group ", false, false},
        {&TPing_Frame::DelIp_TB, "DelIp_TB", "Delete", "Delete IP / IP group", false, false},
        {&TPing_Frame::Open_TB, "Open_TB", "Open", "Load Ping-Tree from file", false, false},
        {&TPing_Frame::Save_TB, "Save_TB", "Save", "save current Ping-Tree", false, false},
        {&TPing_Frame::CheckAll_TB, "CheckAll_TB", "Activate All", "Activate All", false, true},
        {&TPing_Frame::DecheckAll_TB, "DecheckAll_TB", "De-activate All", "De-activate All", false, true},
        {&TPing_Frame::Success_TB, "Success_TB", "Success", "show successful pings", true, false},
        {&TPing_Frame::Fail_TB, "Fail_TB", "Failed", "show failed pings", true, false},
        {&TPing_Frame::Filter_TB, "Filter_TB", "Filter", "Filter On/Off", true, false},
        {&TPing_Frame::FilterEdit_TB, "FilterEdit_TB", "Filter Edit", "Filter Edit", false, false},
        {&TPing_Frame::Search_TB, "Search_TB", "Search", "Search for Description", true, false},
        {&TPing_Frame::Report_TB, "Report_TB", "Report", "write Report to Log", false, false},
        {&TPing_Frame::Description_TB, "Description_TB", "Description", "show description", true, false},
        {&TPing_Frame::AutoPing_TB, "AutoPing_TB", "Auto-Ping", "Auto-Ping On/Off", true, false},
        {&TPing_Frame::Down_TB, "Down_TB", "Down", "move Group-Node down", false, false},
        {&TPing_Frame::Up_TB, "Up_TB", "Up", "move Group-Node up", false, false},
    };
    for (const TBarButton &b : bar)
        this->*b.member = toolButton(PingTop_Panel, b.name, QString::fromLatin1(b.caption), QString::fromLatin1(b.hint),
                                     b.toggle, b.bold);
    // Group 1: Success, Fail and Filter exclude each other and may all be up.
    for (QToolButton *b : {Success_TB, Fail_TB, Filter_TB})
        connect(b, &QToolButton::toggled, this, [this, b](bool on) {
            // A button going up does nothing, which is how all three can be up together.
            // Unchecking the others below calls this handler again with false, and that return
            // ends the chain.
            if (!on)
                return;
            for (QToolButton *o : {Success_TB, Fail_TB, Filter_TB})
                if (o != b)
                    o->setChecked(false);
        });
    connect(Description_TB, &QToolButton::toggled, this, [this] { Ping_VST->viewport()->update(); });
    return PingTop_Panel;
}

QTreeWidget *TPing_Frame::newTree()
{
    Ping_VST = new QTreeWidget(this);
    Ping_VST->setObjectName(QStringLiteral("Ping_VST"));
    Ping_VST->setColumnCount(PingColumnCount);
    QStringList titles;
    for (const TColumnDef &c : kColumns)
        titles << QString::fromLatin1(c.title);
    Ping_VST->setHeaderLabels(titles);
    for (int i = 0; i < PingColumnCount; ++i)
        Ping_VST->setColumnWidth(i, kColumns[i].width);
    QHeaderView *h = Ping_VST->header();
    h->setSectionsMovable(true);
    h->setSectionsClickable(true);
    h->setSortIndicatorShown(true);
    // The last section is another column than "Info"; with this left on, it would take free width
    // as well.
    h->setStretchLastSection(false);
    // Has to stay at or below the narrowest column width, otherwise Qt would widen that column.
    h->setMinimumSectionSize(10);
    // These narrow columns keep their width; the user cannot drag them.
    for (int c : {int(colP), int(colIP), int(colDP1), int(colDP2)})
        h->setSectionResizeMode(c, QHeaderView::Fixed);
    h->setSectionResizeMode(colInfoText, QHeaderView::Stretch);
    QFont hf(QStringLiteral("Verdana"));
    hf.setPixelSize(11);
    hf.setBold(true);
    h->setFont(hf);
    Ping_VST->setSelectionMode(QAbstractItemView::ExtendedSelection);
    Ping_VST->setSelectionBehavior(QAbstractItemView::SelectRows);
    Ping_VST->setRootIsDecorated(true);
    // Qt then measures one row and uses its height for the others, which keeps long lists quick.
    // It requires that rows do not differ in height.
    Ping_VST->setUniformRowHeights(true);
    // Sorting happens through explicit sortItems calls. If Qt sorted by itself, rows would move
    // while they are being inserted.
    Ping_VST->setSortingEnabled(false);
    QPalette pal = Ping_VST->palette();
    pal.setColor(QPalette::Base, rgb(0xFF, 0xFB, 0xF0));
    // Both groups get the same colours, so the selection looks the same when the window loses the
    // focus.
    for (QPalette::ColorGroup g : {QPalette::Active, QPalette::Inactive}) {
        pal.setColor(g, QPalette::Highlight, rgb(0x00, 0x00, 0x80));
        pal.setColor(g, QPalette::HighlightedText, Qt::white);
    }
    Ping_VST->setPalette(pal);
    connect(h, &QHeaderView::sectionClicked, this, [this](int c) { Ping_VSTHeaderClick(c); });
    // Qt sends this for changes made by code as well as by the user; itemChanged sorts them apart
    // through m_updating and LastCheck.
    connect(Ping_VST, &QTreeWidget::itemChanged, this, &TPing_Frame::itemChanged);
    connect(Ping_VST, &QTreeWidget::itemExpanded, this, [this](QTreeWidgetItem *i) {
        // Data.Expanded mirrors the state in the view, so that RestoreExpanded can apply it again.
        // The columns are not refitted during bulk updates, where the work would be repeated for
        // row after row.
        Row(i)->Data.Expanded = 1;
        if (!m_updating)
            FitColumnsToText();
    });
    connect(Ping_VST, &QTreeWidget::itemCollapsed, this, [](QTreeWidgetItem *i) { Row(i)->Data.Expanded = 0; });
    connect(Ping_VST, &QTreeWidget::currentItemChanged, this, [this] { UpdateButtons(); });
    // Needed besides the signal above, because clicking the row that is already current does not
    // change the current item.
    connect(Ping_VST, &QTreeWidget::itemClicked, this, [this] { UpdateButtons(); });
    return Ping_VST;
}

void TPing_Frame::newHeaderMenu()
{
    QHeaderView *h = Ping_VST->header();
    PopupMenu1 = new QMenu(this);
    PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
    for (const auto &m : kMenu) {
        QAction *a = PopupMenu1->addAction(QString::fromLatin1(m.first));
        a->setCheckable(true);
        a->setChecked(true);
        // The column number travels with the action, and SetupColumnVisiblity reads it back.
        // Columns 0, 7 and 8 have no menu entry, so the address and the two narrow status columns
        // cannot be hidden from here.
        a->setProperty("Tag", m.second);
        connect(a, &QAction::triggered, this, [this, a] { SetupColumnVisiblity(a); });
    }
    h->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(h, &QHeaderView::customContextMenuRequested, this,
            [this, h](const QPoint &p) { PopupMenu1->popup(h->mapToGlobal(p)); });
}

QWidget *TPing_Frame::newBottomPanel()
{
    PingBottom_Panel = new QFrame(this);
    PingBottom_Panel->setObjectName(QStringLiteral("PingBottom_Panel"));
    // Without this Qt would not paint the dark Window colour set below for a child widget.
    PingBottom_Panel->setAutoFillBackground(true);
    QPalette bp = PingBottom_Panel->palette();
    bp.setColor(QPalette::Window, rgb(0x30, 0x30, 0x30));
    PingBottom_Panel->setPalette(bp);
    newStatusPanel();
    // The status panel is built first because its size hint decides the height. The minimum of 51
    // leaves room for the buttons of 42 pixels; they are in no layout and get their places from
    // PingBottom_PanelResize.
    PingBottom_Panel->setFixedHeight(std::max(51, Status_Panel->sizeHint().height()));
    auto bigButton = [this](const char *name, const QString &text, const QString &hint) {
        auto *b = new QPushButton(text, PingBottom_Panel);
        b->setObjectName(QLatin1String(name));
        b->setToolTip(hint);
        b->setFixedSize(85, 42);
        QFont f(QStringLiteral("Verdana"));
        f.setBold(true);
        b->setFont(f);
        return b;
    };
    Action_TB = bigButton("Action_TB", QStringLiteral("Action"), QStringLiteral("Action Processing"));
    connect(Action_TB, &QPushButton::clicked, this, &TPing_Frame::Action_TBClick);
    Start_TB = bigButton("Start_TB", QStringLiteral("Ping All"), QString());
    Ping_TB = bigButton("Ping_TB", QStringLiteral("Ping"), QStringLiteral("Ping selected"));
    Stop_TB = bigButton("Stop_TB", QStringLiteral("Stop"), QStringLiteral("Stop Ping"));
    return PingBottom_Panel;
}

void TPing_Frame::newStatusPanel()
{
    // The status panel: one column per indicator group (title above, the LEDs with their
    // captions beside them below, then the value labels with theirs), olive lines between.
    Status_Panel = new QWidget(PingBottom_Panel);
    Status_Panel->setObjectName(QStringLiteral("Status_Panel"));
    auto *sl = new QHBoxLayout(Status_Panel);
    sl->setContentsMargins(4, 2, 4, 2);
    sl->setSpacing(6);
    auto caption = [this](const QString &t, bool title) {
        auto *l = new QLabel(t, Status_Panel);
        QFont f(QStringLiteral("Tahoma"));
        f.setPixelSize(title ? 11 : 9);
        f.setBold(title);
        l->setFont(f);
        l->setStyleSheet(title ? QStringLiteral("color: #FFFF80") : QStringLiteral("color: #80FFFF"));
        return l;
    };
    // The group that is being filled. The helpers below capture it by reference and add to the
    // latest one, so newGroup has to run before newRow, ledRow or valueRow.
    QVBoxLayout *group = nullptr;
    auto newGroup = [&](const QString &title) {
        // There is no line before the first group, so four groups are parted by three lines.
        if (group) {
            auto *line = new QFrame(Status_Panel);
            line->setFrameShape(QFrame::VLine);
            line->setFrameShadow(QFrame::Plain);
            QPalette lp = line->palette();
            lp.setColor(QPalette::WindowText, rgb(0x80, 0x80, 0x00));
            line->setPalette(lp);
            sl->addWidget(line);
        }
        group = new QVBoxLayout;
        group->setSpacing(1);
        group->addWidget(caption(title, true));
        sl->addLayout(group);
    };
    auto newRow = [&] {
        auto *row = new QHBoxLayout;
        row->setSpacing(3);
        group->addLayout(row);
        return row;
    };
    auto ledRow = [&](std::initializer_list<std::pair<const char *, TLedLabel *>> leds) {
        QHBoxLayout *row = newRow();
        for (const auto &[text, l] : leds) {
            row->addWidget(caption(QString::fromLatin1(text), false));
            row->addWidget(l);
            row->addSpacing(3);
        }
        row->addStretch(1);
    };
    auto valueRow = [&](const char *text, TBevelLabel *l) {
        QHBoxLayout *row = newRow();
        // A null text leaves the caption out; the start time uses this, as its caption stands in a
        // row of its own above.
        if (text)
            row->addWidget(caption(QString::fromLatin1(text), false));
        row->addStretch(1);
        row->addWidget(l);
    };
    Start_LED = StatusLed(Status_Panel, "Start_LED", lcdGreen);
    Data_Led = StatusLed(Status_Panel, "Data_Led", lcdYellow, 300);
    Auto_Led = StatusLed(Status_Panel, "Auto_Led", lcdBlue);
    Thrd_Label = StatusValueLabel(Status_Panel, "Thrd_Label", QStringLiteral("9999 / 9999"));
    Time_Label = StatusValueLabel(Status_Panel, "Time_Label", QStringLiteral("99999999"));
    newGroup(QStringLiteral("Ping"));
    ledRow({{"On", Start_LED}, {"Data", Data_Led}, {"Auto", Auto_Led}});
    valueRow("Threads", Thrd_Label);
    valueRow("Time [msec]", Time_Label);
    Nagios_Led = StatusLed(Status_Panel, "Nagios_Led", lcdGreen);
    NagiosData_Led = StatusLed(Status_Panel, "NagiosData_Led", lcdYellow, 300);
    NagiosErr_Led = StatusLed(Status_Panel, "NagiosErr_Led", lcdRed);
    NagiosPost_Label = StatusValueLabel(Status_Panel, "NagiosPost_Label", QStringLiteral("99999999"));
    newGroup(QStringLiteral("Nagios"));
    ledRow({{"On", Nagios_Led}, {"Data", NagiosData_Led}, {"Error", NagiosErr_Led}});
    valueRow("POSTs", NagiosPost_Label);
    // This group has one value row less than "Ping"; the stretch keeps its rows at the top instead
    // of spreading them over the height.
    group->addStretch(1);
    Notify_Led = StatusLed(Status_Panel, "Notify_Led", lcdGreen);
    NotifyData_Led = StatusLed(Status_Panel, "NotifyData_Led", lcdYellow, 300);
    NotifyErr_Led = StatusLed(Status_Panel, "NotifyErr_Led", lcdRed);
    Mail_Label = StatusValueLabel(Status_Panel, "Mail_Label", QStringLiteral("99999999"));
    newGroup(QStringLiteral("Notification"));
    ledRow({{"On", Notify_Led}, {"Data", NotifyData_Led}, {"Error", NotifyErr_Led}});
    valueRow("Sent", Mail_Label);
    group->addStretch(1);
    AppStart_Label =
        StatusValueLabel(Status_Panel, "AppStart_Label", DateTimeText(NowDateTime()) + QStringLiteral("00"));
    newGroup(QStringLiteral("Application"));
    newRow()->addWidget(caption(QStringLiteral("Start"), false));
    valueRow(nullptr, AppStart_Label);
    group->addStretch(1);
    sl->addStretch(1);
}

TPing_Frame::~TPing_Frame()
{
    FreeNagiosWorker();
    // Rows go before the records they point at could.
    ++m_updating;
    // Clearing can send tree signals; the raised counter keeps the item handlers from acting on
    // them. It is not lowered again, since the frame ends here.
    Ping_VST->clear();
}

void TPing_Frame::makeImages()
{
    // 26 pictures of 16 x 16; the tree uses 0-3 (grey, red, amber, green), 7 (stopwatch),
    // 8 (monitor) and 19 (blue).
    static const QColor balls[26] = {rgb(0x90, 0x90, 0x90), rgb(0xE0, 0x10, 0x10), rgb(0xFF, 0xB0, 0x00),
                                     rgb(0x10, 0xC0, 0x10), rgb(0x80, 0x00, 0x80), rgb(0x00, 0x80, 0x80),
                                     rgb(0x80, 0x80, 0x00), rgb(0, 0, 0),          rgb(0, 0, 0),
                                     rgb(0xFF, 0x80, 0xC0), rgb(0x40, 0x40, 0x40), rgb(0xC0, 0xC0, 0xFF),
                                     rgb(0xFF, 0xFF, 0x80), rgb(0x80, 0xFF, 0x80), rgb(0xFF, 0x80, 0x80),
                                     rgb(0x80, 0x40, 0x00), rgb(0x00, 0x40, 0x80), rgb(0x40, 0x80, 0x00),
                                     rgb(0x80, 0x00, 0x40), rgb(0x20, 0x40, 0xF0), rgb(0xA0, 0xA0, 0x00),
                                     rgb(0x00, 0xA0, 0xA0), rgb(0xA0, 0x00, 0xA0), rgb(0x60, 0x60, 0x60),
                                     rgb(0xF0, 0xF0, 0xF0), rgb(0x30, 0x90, 0x30)};
    // The loop index is the picture number that Image takes. Entries 7 and 8 of the colour table
    // are not read, as those two are drawn by hand; they merely keep the later colours at their
    // numbers.
    for (int i = 0; i < 26; ++i) {
        QPixmap pm(16, 16);
        pm.fill(Qt::transparent);
        QPainter p(&pm);
        p.setRenderHint(QPainter::Antialiasing);
        if (i == 7) { // stopwatch
            p.setPen(QPen(Qt::black, 1.5));
            p.setBrush(Qt::white);
            p.drawEllipse(QRectF(2, 3, 12, 12));
            p.drawLine(QPointF(8, 9), QPointF(8, 5));
            p.drawLine(QPointF(8, 9), QPointF(11, 9));
            p.drawRect(QRectF(6.5, 0.5, 3, 2));
        } else if (i == 8) { // monitor screen
            p.setPen(QPen(Qt::black, 1));
            p.setBrush(rgb(0x40, 0x80, 0xFF));
            p.drawRect(QRectF(1.5, 2.5, 13, 9));
            p.drawLine(QPointF(8, 12), QPointF(8, 14));
            p.drawLine(QPointF(5, 14.5), QPointF(11, 14.5));
        } else {
            // The gradient's centre lies up and left of the ball's centre at (8, 8), which gives
            // the look of light falling from that side.
            QRadialGradient g(QPointF(6, 6), 8);
            g.setColorAt(0, balls[i].lighter(170));
            g.setColorAt(1, balls[i]);
            p.setPen(QPen(balls[i].darker(150), 1));
            p.setBrush(g);
            p.drawEllipse(QRectF(2, 2, 12, 12));
        }
        m_images.append(QIcon(pm));
    }
}

QIcon TPing_Frame::Image(qint32 Index) const
{
    // An index outside the list, such as -1, gives an empty icon, so a caller need not test it
    // first.
    return Index >= 0 && Index < m_images.size() ? m_images[Index] : QIcon();
}

void TPing_Frame::resizeEvent(QResizeEvent *e)
{
    QFrame::resizeEvent(e);
    PingTop_PanelResize();
    PingBottom_PanelResize();
}

void TPing_Frame::PingTop_PanelResize()
{
    // Left to right in command order, 3 pixels apart; a button that would pass the right edge
    // starts the next row, and the bar grows to hold every row.
    const int right = width() - 2;
    // With a width of 100 the right limit is 98. Buttons of 40, 50 and 30 pixels get x = 2, then
    // 45 (ending at 95), and the third would start at 98, so it moves to x = 2, y = 26. The bar
    // then becomes 26 + 22 + 3 = 51 high.
    int x = 2, y = 2;
    for (QToolButton *b :
         {Expand_TB, Collapse_TB, AddIp_TB, Edit_TB, DelIp_TB, Open_TB, Save_TB, CheckAll_TB, DecheckAll_TB, Success_TB,
          Fail_TB, Filter_TB, FilterEdit_TB, Search_TB, Report_TB, Description_TB, AutoPing_TB, Down_TB, Up_TB}) {
        // The test for x > 2 keeps a button wider than the bar in its row; without it, a first
        // button that is too wide would leave an empty row above itself.
        if (x > 2 && x + b->width() > right) {
            x = 2;
            y += b->height() + 2;
        }
        b->move(x, y);
        x += b->width() + 3;
    }
    // Up_TB is placed last, so y is the top of the lowest row at this point. A single row gives 2
    // + 22 + 3 = 27, the height set at creation.
    PingTop_Panel->setFixedHeight(std::max(27, y + Up_TB->height() + 3));
}

void TPing_Frame::PingBottom_PanelResize()
{
    Stop_TB->hide();
    const int w = PingBottom_Panel->width();
    const int y = (PingBottom_Panel->height() - Ping_TB->height()) / 2;
    // The buttons are placed from right to left, each measured from its right neighbour, so the
    // order of these lines matters. A width of 1000 puts them at 911, 825 and 739, and the status
    // panel gets the 734 pixels that remain.
    Ping_TB->move(w - Ping_TB->width() - 4, y);
    Start_TB->move(Ping_TB->x() - 1 - Start_TB->width(), y);
    Action_TB->move(Start_TB->x() - 1 - Action_TB->width(), y);
    // In a very narrow window the left button's position turns negative; the limit keeps the width
    // from following it.
    Status_Panel->setGeometry(0, 0, std::max(0, Action_TB->x() - 5), PingBottom_Panel->height());
}

// ---- life cycle -----------------------------------------------------------------------------

void TPing_Frame::InitFrame()
{
    // Comes before BuildTree, which makes its rows from the records read here. A failed read is
    // reported inside and does not stop the start.
    ReadPingList(TbSettings.IniPingFn);
    Run->RunPending = 0;
    BuildTree();
    UpdateThreadLabels();
    // Has to follow BuildTree, which moves the P and IP columns to the front and would undo a
    // restored order.
    RestoreColumnLayout();
    FitColumnsToText();
    SetAutoPing(true);
    Description_TB->setChecked(TbSettings.IniShowDescr);
    Run->ManualStart = false;
    Time_Label->SetCaption(QStringLiteral("0"));
    TZelmora_MainForm *w = Zelmora_MainForm;
    const HWND h = w ? w->Handle() : 0;
    // Posted, not sent: the main window handles it later from its message loop. Without a main
    // window or handle the message is skipped.
    if (h)
        PostMessage(h, ProgramProfile().MsgAction, TbActNagiosState, NagiosErrLedOff);
    AutoPing_TB->setChecked(TbSettings.PingAuto);
    // Reset before the message below is posted, as that one asks for the count to be shown.
    if (w)
        w->NagiosPostCount = 0;
    if (h)
        PostMessage(h, ProgramProfile().MsgAction, TbActNagiosState, NagiosShowPostCount);
    Run->RunElapsed = 0;
    UpdateButtons();
    Mail_Label->SetCaption(QStringLiteral("0"));
    AppStart_Label->SetCaption(DateTimeText(NowDateTime()));
    if (w && w->ConfigFn_Label)
        w->ConfigFn_Label->setText(TbSettings.IniPingFn);
    Down_TB->setEnabled(false);
    Up_TB->setEnabled(false);
}

void TPing_Frame::DoneFrame()
{
    Nagios_Timer->stop();
    FreeNagiosWorker();
    Auto_Timer->stop();
    Result_Timer->stop();
    ThrdCheck_Timer->stop();
    // Comes after the timers are stopped, so that none of them fires into the shutdown. The wait
    // that follows is limited to 500 steps of 10 ms, about 5 seconds, and ends early once no ping
    // thread is alive.
    StopPing(false);
    // Passes given up by the end are asked to stop; the program does not end under them (each
    // looks at the request at least every 100 ms outside a plug-in call or a name lookup).
    for (int i = 0; i < 500 && TPingThread::LiveCount() > 0; ++i)
        TThread::Sleep(10);
    SaveColumnLayout();
    QString err;
    // Written before the rows are deleted, because WritePingList asks the tree which groups are
    // expanded; without rows they would be stored as collapsed.
    const bool ok = WritePingList(TbSettings.IniPingFn, &err);
    DeleteNodes(TopRow(), true);
    SetAutoPing(false);
    // Thrown last, so the shutdown is complete even when the file could not be written. The text
    // is empty when the user declined to save or no name could be asked for, and that is not
    // treated as an error.
    if (!ok && !err.isEmpty())
        throw std::runtime_error(err.toStdString());
}

void TPing_Frame::EscapePressed()
{
    // Reduces a multiple selection to the current row, which clearSelection leaves in place.
    QTreeWidgetItem *f = Ping_VST->currentItem();
    Ping_VST->clearSelection();
    if (f)
        f->setSelected(true);
    Ping_VST->viewport()->repaint();
}

void TPing_Frame::UpdateButtons()
{
    // Everything starts off, so the returns and row kinds below need to switch on just what
    // applies; the top row and MAC rows leave the three buttons off.
    Action_TB->setEnabled(false);
    Down_TB->setEnabled(false);
    Up_TB->setEnabled(false);
    TPingTreeItem *f = Row(Ping_VST->currentItem());
    if (!f)
        return;
    if (f->Data.NodeKind == nkGroup) {
        Down_TB->setEnabled(true);
        Up_TB->setEnabled(true);
    } else if (f->Data.NodeKind == nkEntry) {
        // Needs both the setting switched on and an entry in PreProcList for the chosen idx; a
        // setting that points at a missing one keeps the button off.
        Action_TB->setEnabled(TbSettings.ActionProcessor.ActProcAct &&
                              FindPreProcByIdx(TbSettings.ActionProcessor.ActPreProcIdx, &PreProcList) != nullptr);
    }
}

void TPing_Frame::UpdateThreadLabels()
{
    Thrd_Label->SetCaption(QString::number(Run->RunPending) + QStringLiteral(" / ") + QString::number(Run->RunTotal));
    // The time moves on only while the result timer runs, so the duration of the last run stays
    // visible after it ends.
    if (Result_Timer->isActive()) {
        Run->RunElapsed = qint32(TPingRun::NowMs() - Run->RunStart);
        Time_Label->SetCaption(QString::number(Run->RunElapsed));
    }
}

// ---- list file ------------------------------------------------------------------------------

void TPing_Frame::ReadPingList(const QString &FileName)
{
    // An empty name or missing file is no failure: the list stays as it is and nothing is logged.
    if (FileName.isEmpty() || !QFileInfo::exists(FileName))
        return;
    TZelmora_MainForm::LogMsg(QStringLiteral("read config : ") + FileName, lvInfo);
    QString err;
    if (ReadPingListFile(FileName, Lists.GroupList, &err) == TPingListRead::Failed) {
        const QString text = QStringLiteral("read config failed : ") + FileName + QStringLiteral(" (") + err +
                             QStringLiteral(") - the file is kept as ") + XmlBadFileName(FileName);
        TZelmora_MainForm::LogMsg(text, lvError);
        std::fprintf(stderr, "%s\n", qPrintable(text));
    }
}

bool TPing_Frame::WritePingList(const QString &FileName, QString *Error)
{
    QString fn = FileName;
    // Without a name the user is asked. The ways out of this block return false without touching
    // Error, which lets DoneFrame tell a declined save from a failed one.
    if (fn.isEmpty()) {
        // Nobody can answer the question without a screen (a headless close): nothing is saved.
        if (!TMsgDlg::HasAnswerHook() && !MessageBoxAnswerable()) {
            std::fprintf(stderr, "ping list not saved: no file name\n");
            return false;
        }
        if (ShowOwnMsgDlg(mtConfirmation, QStringLiteral("Zel-Toolbox"),
                          QStringLiteral("Do you want save the current IP tree?"), QStringLiteral("Yes"),
                          QStringLiteral("No"), QString(), 0, 0, -1, 1) != 1)
            return false;
        QString chosen;
        if (!SelectSaveFileDlg(this, QStringLiteral("save current Ping-Tree"), ConfigDir,
                               QStringLiteral("Ping-XML|*.xml|All|*.*"), &chosen) ||
            chosen.isEmpty())
            return false;
        if (!chosen.contains(QLatin1Char('.')))
            chosen += QStringLiteral(".xml");
        fn = chosen;
        // Kept in the settings, so the next save goes to the same file without asking.
        TbSettings.IniPingFn = fn;
    }
    TZelmora_MainForm::LogMsg(QStringLiteral("write config : ") + fn, lvInfo);
    QString err;
    // The callback takes the expanded state from the tree as it stands now, not from the flag read
    // with the group.
    if (!WritePingListFile(
            fn, Lists.GroupList, [this](PGroupListEntry g) { return IsGroupExpanded(g); }, &err)) {
        const QString text = QStringLiteral("write config failed : ") + fn + QStringLiteral(" (") + err +
                             QLatin1Char(')');
        TZelmora_MainForm::LogMsg(text, lvError);
        if (Error)
            *Error = text;
        return false;
    }
    return true;
}

bool TPing_Frame::IsGroupExpanded(PGroupListEntry Group) const
{
    // Groups are matched by pointer. Without a tree the answer is false, so a save at such a time
    // records the groups as collapsed.
    TPingTreeItem *top = TopRow();
    if (!top)
        return false;
    for (int i = 0; i < top->childCount(); ++i) {
        TPingTreeItem *r = Row(top->child(i));
        if (r->Data.group == Group)
            return r->isExpanded();
    }
    return false;
}

// ---- building -------------------------------------------------------------------------------

TPingTreeItem *TPing_Frame::TopRow() const
{
    return Ping_VST->topLevelItemCount() > 0 ? Row(Ping_VST->topLevelItem(0)) : nullptr;
}

void TPing_Frame::setCheck(TPingTreeItem *Row, Qt::CheckState State)
{
    // Raising the counter makes itemChanged ignore this change. LastCheck is set as well, so a
    // later change of other data in the row is not mistaken for a tick. It is a count and not a
    // flag because callers may already have raised it.
    ++m_updating;
    Row->setCheckState(0, State);
    Row->LastCheck = State;
    --m_updating;
}

void TPing_Frame::BuildTree()
{
    ++m_updating;
    DeleteNodes(TopRow(), true);
    QHeaderView *h = Ping_VST->header();
    // The positions are looked up again for the second move, because the first one shifts the
    // sections between.
    h->moveSection(h->visualIndex(colP), 0);
    h->moveSection(h->visualIndex(colIP), 1);
    auto *top = new TPingTreeItem(this);
    top->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
    top->setCheckState(0, Qt::Checked);
    top->LastCheck = Qt::Checked;
    top->Data.NodeKind = nkTop;
    top->Data.IcmpLevel = 0;
    top->Data.IpLevel = 0;
    // The whole tree is made before it is shown, so building costs no view update per row.
    QList<QTreeWidgetItem *> groups;
    QList<PGroupListEntry> expand;
    groups.reserve(Lists.GroupList.size());
    for (PGroupListEntry g : Lists.GroupList) {
        if (!g)
            continue;
        auto *gr = new TPingTreeItem(this);
        gr->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
        gr->setCheckState(0, g->bActive ? Qt::Checked : Qt::Unchecked);
        gr->LastCheck = gr->checkState(0);
        gr->Data.IcmpLevel = g->bActive ? 0 : -1;
        gr->Data.IpLevel = g->bActive ? 0 : -1;
        gr->Data.NodeKind = nkGroup;
        gr->Data.group = g;
        QList<QTreeWidgetItem *> rows;
        rows.reserve(g->PingEntries->Count());
        for (qsizetype i = 0; i < g->PingEntries->Count(); ++i)
            rows.append(newEntryRow(g, g->PingEntries->Entry(i)));
        gr->addChildren(rows);
        groups.append(gr);
        // Merely noted here: Qt ignores setExpanded on an item that is not yet in a view.
        // RestoreExpanded applies it after the rows have been added.
        if (g->bExpanded)
            gr->Data.Expanded = 1;
    }
    top->addChildren(groups);
    Ping_VST->addTopLevelItem(top);
    --m_updating;
    RestoreExpanded();
    // Expands the top row, which RestoreExpanded leaves out.
    SelectNode(top, true, true);
    NumberRows();
    // Goes before AggregateLevels, which reads the groups' bActive that is set here.
    UpdateCheckStates();
    AggregateLevels();
    FitColumnsToText();
}

TPingTreeItem *TPing_Frame::newEntryRow(PGroupListEntry Group, PPingListEntry Entry)
{
    // Entry may be null; the row is then unticked with both levels at -1. Otherwise a level starts
    // at 0 when its check is switched on and at -1 when it is off.
    auto *r = new TPingTreeItem(this);
    r->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
    r->setCheckState(0, Entry && Entry->bActive ? Qt::Checked : Qt::Unchecked);
    r->LastCheck = r->checkState(0);
    r->Data.NodeKind = nkEntry;
    r->Data.group = Group;
    r->Data.entry = Entry;
    r->Data.IcmpLevel = Entry && Entry->bActivePing ? 0 : -1;
    r->Data.IpLevel = Entry && Entry->IpPing.bActiveIp ? 0 : -1;
    if (Entry && !Entry->mac.isEmpty())
        AddMacNode(r);
    return r;
}

TPingTreeItem *TPing_Frame::AddGroupNode(PGroupListEntry Group, TPingTreeItem *Before)
{
    // Makes the row for one group, with its entries, in an existing tree. Row numbers, derived
    // ticks and levels are not renewed here, so a caller that needs them has to call NumberRows,
    // UpdateCheckStates and AggregateLevels.
    TPingTreeItem *top = TopRow();
    if (!top || !Group)
        return nullptr;
    ++m_updating;
    auto *gr = new TPingTreeItem(this);
    gr->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
    gr->setCheckState(0, Group->bActive ? Qt::Checked : Qt::Unchecked);
    gr->LastCheck = gr->checkState(0);
    gr->Data.IcmpLevel = Group->bActive ? 0 : -1;
    gr->Data.IpLevel = Group->bActive ? 0 : -1;
    gr->Data.NodeKind = nkGroup;
    gr->Data.group = Group;
    QList<QTreeWidgetItem *> rows;
    for (qsizetype i = 0; i < Group->PingEntries->Count(); ++i)
        rows.append(newEntryRow(Group, Group->PingEntries->Entry(i)));
    gr->addChildren(rows);
    // A null Before, or one that is not a child of the top row, gives -1, and the group goes to
    // the end.
    const int at = Before ? top->indexOfChild(Before) : -1;
    if (at >= 0)
        top->insertChild(at, gr);
    else
        top->addChild(gr);
    // Can be applied directly, unlike in BuildTree, since the row is in the view by now.
    if (Group->bExpanded)
        gr->setExpanded(true);
    --m_updating;
    // A tree the user has sorted is sorted again, so that the new entries follow the chosen order.
    if (m_sortColumn >= 0)
        Ping_VST->sortItems(m_sortColumn, m_sortOrder);
    return gr;
}

void TPing_Frame::AddMacNode(TPingTreeItem *EntryRow)
{
    if (!EntryRow || !EntryRow->Data.entry)
        return;
    ++m_updating;
    // Earlier child rows are removed first, so a repeated call leaves one MAC row and not two.
    while (EntryRow->childCount() > 0)
        delete EntryRow->takeChild(0);
    auto *m = new TPingTreeItem(this);
    m->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    m->Data.NodeKind = nkMac;
    // Shares the entry's record with the parent row and owns nothing.
    m->Data.entry = EntryRow->Data.entry;
    m->Data.group = EntryRow->Data.group;
    EntryRow->addChild(m);
    PPingListEntry e = EntryRow->Data.entry;
    TZelmora_MainForm *w = Zelmora_MainForm;
    // The vendor name is looked up here once and kept in the record; without a main window it is
    // empty.
    e->macresname = w ? w->GetMacVendor(e->mac) : QString();
    e->iMacTime = NowDateTime();
    --m_updating;
    if (EntryRow->isExpanded())
        FitColumnsToText();
}

void TPing_Frame::DeleteNodes(TPingTreeItem *Row, bool WithSiblings)
{
    if (!Row)
        return;
    ++m_updating;
    // Read before anything is deleted, because Row itself is among the rows that go.
    QTreeWidgetItem *parent = Row->parent();
    // Removes Row and the siblings after it, not those before: with five children and Row at index
    // 2, the indexes 2, 3 and 4 go. The index stays the same in the loop because the later rows
    // move up. The records behind the rows are not freed.
    if (WithSiblings) {
        if (parent) {
            const int at = parent->indexOfChild(Row);
            while (parent->childCount() > at)
                delete parent->takeChild(at);
        } else {
            const int at = Ping_VST->indexOfTopLevelItem(Row);
            while (Ping_VST->topLevelItemCount() > at)
                delete Ping_VST->takeTopLevelItem(at);
        }
    } else {
        delete Row;
    }
    if (SearchStart && !Ping_VST->indexFromItem(SearchStart).isValid())
        SearchStart = nullptr;
    --m_updating;
}

void TPing_Frame::SelectNode(TPingTreeItem *Row, bool Expand, bool Scroll)
{
    if (!Row)
        return;
    Ping_VST->clearSelection();
    if (Expand)
        Row->setExpanded(true);
    Row->setSelected(true);
    // NoUpdate makes the row current without changing the selection made in the line above.
    Ping_VST->setCurrentItem(Row, 0, QItemSelectionModel::NoUpdate);
    if (Scroll)
        Ping_VST->scrollToItem(Row, QAbstractItemView::PositionAtCenter);
}

TPingTreeItem *TPing_Frame::FindGroupNode(PGroupListEntry Group) const
{
    TPingTreeItem *top = TopRow();
    if (!top)
        return nullptr;
    for (int i = 0; i < top->childCount(); ++i)
        if (Row(top->child(i))->Data.group == Group)
            return Row(top->child(i));
    return nullptr;
}

void TPing_Frame::RestoreExpanded()
{
    TPingTreeItem *top = TopRow();
    if (!top)
        return;
    for (QTreeWidgetItemIterator it(Ping_VST); *it; ++it) {
        if (*it == top)
            continue;
        TPingTreeItem *r = Row(*it);
        // Read before setExpanded, whose signals write the same field through the handlers of
        // newTree.
        const bool ex = r->Data.Expanded != 0;
        r->setExpanded(ex);
        r->Data.Expanded = ex ? 1 : 0;
    }
}

void TPing_Frame::NumberRows()
{
    qint32 n = 0;
    for (QTreeWidgetItemIterator it(Ping_VST); *it; ++it) {
        TPingTreeItem *r = Row(*it);
        if (r->Data.NodeKind == nkMac) {
            // A MAC row shares the number of its entry. Top 0, group 1 and entry 2 leave n at 3,
            // so the MAC row gets 2 and the next entry 3. It cannot go below zero, as an entry
            // precedes it. Collapsed rows are counted too.
            r->Data.RowNumber = n - 1;
        } else {
            r->Data.RowNumber = n;
            ++n;
        }
    }
    Ping_VST->viewport()->update();
}

void TPing_Frame::UpdateCheckStates()
{
    TPingTreeItem *top = TopRow();
    if (!top)
        return;
    auto rule = [](QTreeWidgetItem *parent) {
        // A partly ticked child sets both flags and so makes its parent partly ticked as well. A
        // parent without children comes out as unticked, so a group without entries becomes
        // inactive.
        bool someChecked = false, someUnchecked = false;
        for (int i = 0; i < parent->childCount(); ++i) {
            const Qt::CheckState s = parent->child(i)->checkState(0);
            if (s != Qt::Unchecked)
                someChecked = true;
            if (s != Qt::Checked)
                someUnchecked = true;
        }
        if (someChecked && someUnchecked)
            return Qt::PartiallyChecked;
        return someChecked ? Qt::Checked : Qt::Unchecked;
    };
    // Groups first, then the top row, because the rule for the top row reads the ticks just given
    // to the groups.
    for (int i = 0; i < top->childCount(); ++i) {
        TPingTreeItem *g = Row(top->child(i));
        setCheck(g, rule(g));
    }
    setCheck(top, rule(top));
    for (int i = 0; i < top->childCount(); ++i) {
        TPingTreeItem *g = Row(top->child(i));
        // A partly ticked group counts as active; it turns inactive when none of its entries is
        // ticked.
        if (g->Data.group)
            g->Data.group->bActive = g->checkState(0) != Qt::Unchecked;
    }
    Ping_VST->viewport()->update();
}

void TPing_Frame::AggregateLevels()
{
    TPingTreeItem *top = TopRow();
    if (!top)
        return;
    // The worst (smallest positive) level; else 0 when one is 0; else -1.
    struct TAgg {
        // Levels 3, 1 and 0 give 1; 0 and -1 give 0; -1 alone stays -1. Negative values are
        // skipped, so parts that are switched off do not influence the result.
        qint32 best = -1;
        bool zero = false;
        void add(qint32 v)
        {
            if (v > 0)
                best = best < 0 ? v : std::min(best, v);
            else if (v == 0)
                zero = true;
        }
        qint32 result() const { return best > 0 ? best : (zero ? 0 : -1); }
    };
    TAgg tops[4];
    for (int i = 0; i < top->childCount(); ++i) {
        TPingTreeItem *g = Row(top->child(i));
        TPingNodeData &gd = g->Data;
        // One collector for each kind of level: ICMP, IP and the two data processors. They are
        // kept apart up to the top row, so a failed ICMP check does not colour the IP column.
        TAgg agg[4];
        for (int k = 0; k < g->childCount(); ++k) {
            TPingNodeData &d = Row(g->child(k))->Data;
            if (d.NodeKind != nkEntry)
                continue;
            const PPingListEntry e = d.entry;
            if (!e || !e->bActive) {
                ResetNodeLevels(d);
                // ResetNodeLevels also clears the expanded mark, so it is taken from the row
                // again; otherwise an inactive entry that is open would be recorded as closed.
                d.Expanded = Row(g->child(k))->isExpanded() ? 1 : 0;
                continue;
            }
            // A level counts only while its check is switched on. Otherwise the entry's old value
            // is wiped, so a result from before the switch does not linger.
            if (e->bActivePing)
                agg[0].add(d.IcmpLevel);
            else
                d.IcmpLevel = -1;
            if (e->IpPing.bActiveIp)
                agg[1].add(d.IpLevel);
            else
                d.IpLevel = -1;
            // A data processor has to be active and also set to influence the status; one that
            // runs without that leaves the level at -1.
            if (e->DataProcessor.ActProcAct && e->DataProcessor.bSetStatus)
                agg[2].add(d.Dp1Level);
            else
                d.Dp1Level = -1;
            if (e->IpPing.DataProcessor.ActProcAct && e->IpPing.DataProcessor.bSetStatus)
                agg[3].add(d.Dp2Level);
            else
                d.Dp2Level = -1;
        }
        // An inactive group shows -1 throughout, and the top row then passes over it. The loop
        // above has still brought the levels of its entries up to date.
        if (!gd.group || !gd.group->bActive) {
            gd.IcmpLevel = gd.IpLevel = gd.Dp1Level = gd.Dp2Level = -1;
        } else {
            gd.IcmpLevel = agg[0].result();
            gd.IpLevel = agg[1].result();
            gd.Dp1Level = agg[2].result();
            gd.Dp2Level = agg[3].result();
        }
        // The top row is built from the groups' finished results, not from the entries.
        tops[0].add(gd.IcmpLevel);
        tops[1].add(gd.IpLevel);
        tops[2].add(gd.Dp1Level);
        tops[3].add(gd.Dp2Level);
    }
    top->Data.IcmpLevel = tops[0].result();
    top->Data.IpLevel = tops[1].result();
    top->Data.Dp1Level = tops[2].result();
    top->Data.Dp2Level = tops[3].result();
    Ping_VST->viewport()->update();
}

void TPing_Frame::ResetNodeLevels(TPingNodeData &Data)
{
    Data.IcmpLevel = Data.IpLevel = Data.Dp1Level = Data.Dp2Level = -1;
    Data.Expanded = 0;
}

void TPing_Frame::SetEntryActive(TPingTreeItem *Row, bool Active)
{
    if (!Row || !Row->Data.entry)
        return;
    PPingListEntry e = Row->Data.entry;
    // Sets the tick without calling itemChanged. Group and top row are not touched here; the
    // caller has to follow with UpdateCheckStates and AggregateLevels.
    setCheck(Row, Active ? Qt::Checked : Qt::Unchecked);
    e->bActive = Active;
    TPingNodeData &d = Row->Data;
    if (Active) {
        d.IcmpLevel = e->bActivePing ? 0 : -1;
        d.IpLevel = e->IpPing.bActiveIp ? 0 : -1;
    } else {
        d.IcmpLevel = d.IpLevel = d.Dp1Level = d.Dp2Level = -1;
        // Switching off clears run count, last run and error count of both processors, so an entry
        // switched on again starts counting from zero.
        for (TDataProcessor *p : {&e->DataProcessor, &e->IpPing.DataProcessor}) {
            p->iRunCount = 0;
            p->lastRun = QDateTime();
            p->iErrorCount = 0;
        }
        e->PingResult.icmpProcStatus = -1;
        e->PingResult.ipResult.procStatus = -1;
    }
}

void TPing_Frame::SetGroupActive(TPingTreeItem *Row, bool Active)
{
    if (!Row)
        return;
    TPingNodeData &d = Row->Data;
    // Sets record and levels but not the group's own tick, which the caller has to set; the ticks
    // of the entries follow through SetEntryActive.
    d.IcmpLevel = d.IpLevel = Active ? 0 : -1;
    d.Dp1Level = d.Dp2Level = -1;
    if (d.group)
        d.group->bActive = Active;
    for (int i = 0; i < Row->childCount(); ++i) {
        // The qualifier is needed because the parameter Row hides the function of the same name.
        TPingTreeItem *c = TPing_Frame::Row(Row->child(i));
        if (c->Data.NodeKind == nkEntry)
            SetEntryActive(c, Active);
    }
}

void TPing_Frame::itemChanged(QTreeWidgetItem *item, int column)
{
    // Lets through just the ticks made by the user: changes by the frame, in other columns, on MAC
    // rows or without a new tick state end here.
    if (m_updating > 0 || column != 0)
        return;
    TPingTreeItem *r = Row(item);
    if (r->Data.NodeKind == nkMac || r->checkState(0) == r->LastCheck)
        return;
    // Stored before it is handled, so a further signal for the same row finds no difference and
    // stops above.
    r->LastCheck = r->checkState(0);
    Ping_VSTChecked(r);
}

void TPing_Frame::Ping_VSTChecked(TPingTreeItem *Row)
{
    // A partly ticked state counts as not checked.
    const bool checked = Row->checkState(0) == Qt::Checked;
    switch (Row->Data.NodeKind) {
    case nkTop:
        for (int i = 0; i < Row->childCount(); ++i) {
            TPingTreeItem *g = TPing_Frame::Row(Row->child(i));
            // The group's tick is set here, because SetGroupActive leaves it alone.
            setCheck(g, checked ? Qt::Checked : Qt::Unchecked);
            SetGroupActive(g, checked);
        }
        break;
    case nkGroup: SetGroupActive(Row, checked); break;
    case nkEntry:
        SetEntryActive(Row, checked);
        // Ticking an entry wakes its group at once. Unticking needs no counterpart, as
        // UpdateCheckStates switches the group off when its last ticked entry goes.
        if (checked && Row->Data.group)
            Row->Data.group->bActive = true;
        SelectNode(Row, false, false);
        break;
    default: break;
    }
    UpdateCheckStates();
    AggregateLevels();
}

int TPing_Frame::Ping_VSTCompareNodes(const TPingTreeItem *A, const TPingTreeItem *B, int Column) const
{
    const PPingListEntry a = A->Data.entry, b = B->Data.entry;
    // Top and group rows have no entry and compare as equal, so sorting arranges the entries
    // within their groups and not the groups themselves. Columns without a case below compare as
    // equal too.
    if (!a || !b)
        return 0;
    switch (Column) {
    case colIpAddress: {
        // Addresses as unsigned numbers: 128.0.0.0 and up after 127.255.255.255.
        const quint32 x = quint32(a->ipAddr), y = quint32(b->ipAddr);
        return x == y ? 0 : (x < y ? -1 : 1);
    }
    case colDescription: return compareText(a->sDescr, b->sDescr);
    case colInfoText: return compareText(a->sInfo, b->sInfo);
    default: return 0;
    }
}

void TPing_Frame::Ping_VSTHeaderClick(int Column, Qt::MouseButton Button)
{
    if (Button != Qt::LeftButton)
        return;
    // A first click on a column sorts upwards, another on the same column turns the order round,
    // and changing the column starts upwards again.
    if (m_sortColumn == Column)
        m_sortOrder = m_sortOrder == Qt::DescendingOrder ? Qt::AscendingOrder : Qt::DescendingOrder;
    else
        m_sortOrder = Qt::AscendingOrder;
    // Set before sortItems, because the comparison asks the frame for its sort column while the
    // sort is running.
    m_sortColumn = Column;
    Ping_VST->header()->setSortIndicator(Column, m_sortOrder);
    Ping_VST->sortItems(Column, m_sortOrder);
}

void TPing_Frame::SetupColumnVisiblity(QAction *Item)
{
    if (!Item)
        return;
    const int col = Item->property("Tag").toInt();
    // A shown column is hidden and its item unchecked, a hidden one shown and checked.
    const bool show = Ping_VST->isColumnHidden(col);
    Ping_VST->setColumnHidden(col, !show);
    // Does not send the triggered signal, so this function is not entered again.
    Item->setChecked(show);
}

} // namespace zeltoolbox
