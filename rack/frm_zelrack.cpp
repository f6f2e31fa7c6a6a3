// The rack window (see the header).
#include "rack/frm_zelrack.h"

#include "controls/CanvasPanelEx.h"
#include "engine/ui/clserv_widgets.h"

#include <QEvent>
#include <QFontMetrics>
#include <algorithm>
#include <QVBoxLayout>

// Builds a frameless title-panel-over-body window and keeps its buttons placed as the panel is
// resized. The constructor creates the buttons before its closing layoutTop call, since that
// method reads their widths; afterwards eventFilter repeats the call on each resize of Top_Panel.
// Top_PanelDblClick switches between the full height and the panel's height, with m_minimized
// telling which way to go and m_savedHeight holding the height to return to.
TRack_Form::TRack_Form(PZelRackListEntry RackEntry) : QWidget(nullptr, Qt::FramelessWindowHint), Rack(RackEntry)
{
    // A null entry is accepted; the name is then "RackForm_-1".
    setObjectName(QStringLiteral("RackForm_") + QString::number(RackEntry ? RackEntry->Number : -1));
    resize(400, 300);
    auto *v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);
    Top_Panel = new TCanvasPanelEx(this);
    Top_Panel->setObjectName(QStringLiteral("Top_Panel"));
    Top_Panel->setFixedHeight(31);
    Top_Panel->SetCaption(QStringLiteral("Server"));
    QFont f(QStringLiteral("Verdana"));
    f.setBold(true);
    Top_Panel->setFont(f);
    Top_Panel->Fill->SetfpKind(fkGrad);
    Top_Panel->Fill->SetfpStyle(gsDiagonalFalling);
    Top_Panel->Fill->SetfpColor1(0x000000);
    Top_Panel->Fill->SetfpColor2(0xD3D3D3);
    Top_Panel->SetFontColor(0xFFFFFF);
    Top_Panel->installEventFilter(this);
    // The window has no frame of the window manager's: its title bar moves it.
    Top_Panel->SetHitTest(htForm);
    // The buttons carry the captions of the server's tool bar; the two with a word are as wide
    // as the word needs, the others 27.
    auto button = [&](const char *name, const char *caption, const char *hint) {
        TCanvasPanelEx *b = MakeCanvasButton(Top_Panel, name, QLatin1String(caption), QLatin1String(hint));
        // Ten pixels of margin go with the text: a caption 8 wide gives max(27, 18) = 27, one 60
        // wide gives 70.
        b->resize(std::max(27, QFontMetrics(b->font()).horizontalAdvance(b->Caption()) + 10), 27);
        return b;
    };
    MountAll_TB = button("MountAll_TB", "Messages", "Mount All");
    DemountAll_TB = button("DemountAll_TB", "Reset", "Reset Client");
    Config_TB = button("Config_TB", "S", "Settings");
    Help_TB = button("Help_TB", "?", "Help");
    Min_TB = button("Min_TB", "_", "Show/Hide Log");
    Exit_TB = button("Exit_TB", "X", "Exit");
    connect(Exit_TB, &TCanvasPanelEx::OnClick, this, [this] { Exit_TBClick(); });
    connect(Top_Panel, &TCanvasPanelEx::OnDblClick, this, [this] { Top_PanelDblClick(); });
    v->addWidget(Top_Panel);
    Rack_Panel = new QWidget(this);
    Rack_Panel->setObjectName(QStringLiteral("Rack_Panel"));
    Rack_Panel->setAutoFillBackground(true);
    QPalette p = Rack_Panel->palette();
    p.setColor(QPalette::Window, Qt::black);
    Rack_Panel->setPalette(p);
    v->addWidget(Rack_Panel, 1);
    layoutTop();
}

bool TRack_Form::eventFilter(QObject *o, QEvent *e)
{
    if (o == Top_Panel && e->type() == QEvent::Resize)
        layoutTop();
    // The resize is only observed; the event still goes on to the panel.
    return QWidget::eventFilter(o, e);
}

void TRack_Form::layoutTop()
{
    const int y = 2;
    // Placed from the right edge inwards with gaps of 1: at panel width 400 and buttons 27 wide,
    // Exit_TB lands at 371, then 343, 315 and 287.
    int x = Top_Panel->width() - 2 - Exit_TB->width();
    Exit_TB->move(x, y);
    for (TCanvasPanelEx *b : {Min_TB, Help_TB, Config_TB}) {
        x -= 1 + b->width();
        b->move(x, y);
    }
    MountAll_TB->move(2, y);
    DemountAll_TB->move(2 + MountAll_TB->width() + 1, y);
}

void TRack_Form::Top_PanelDblClick()
{
    if (!m_minimized) {
        // Taken on the way down only, so 300 shrinks to 31 and the next double click restores 300.
        m_savedHeight = height();
        resize(width(), Top_Panel->height());
    } else {
        resize(width(), m_savedHeight);
    }
    m_minimized = !m_minimized;
}
