// Layout routines of the server and client main windows (see the header).
#include "engine/ui/clserv_layout.h"

#include "controls/BevelLabel.h"
#include "controls/CFrames.h"
#include "controls/CanvasPanelEx.h"
#include "controls/ctrltypes.h"
#include "core/ui/frm_log.h"
#include "engine/gen_datadefs_clserv.h"
#include "engine/ui/clserv_mainwnd.h"

#include <QFontMetrics>
#include <QTimer>
#include <QGuiApplication>
#include <QScreen>
#include <QSplitter>
#include <QTabWidget>
#include <QToolButton>
#include <QWidget>

namespace {

// Falls back to the primary screen, and to a null rectangle when there is no screen at all;
// callers test isValid before moving anything.
QRect workAreaOf(const QWidget *w)
{
    QScreen *s = w ? w->screen() : nullptr;
    if (!s)
        s = QGuiApplication::primaryScreen();
    return s ? s->availableGeometry() : QRect();
}

void hideWithHeight(QWidget *w)
{
    if (!w)
        return;
    w->hide();
    // Fixing the height at 0 sets both the minimum and the maximum, so a later show() alone would
    // not bring the widget back: its height has to be released or fixed anew first.
    w->setFixedHeight(0);
}

// A negative h lifts both limits, undoing an earlier fixed height; any other h pins the widget to
// exactly that height.
void freeHeight(QWidget *w, int h)
{
    if (!w)
        return;
    w->setMinimumHeight(h < 0 ? 0 : h);
    w->setMaximumHeight(h < 0 ? QWIDGETSIZE_MAX : h);
}

// The compact window takes the header's height once, after every change of this event has
// been made: two resizes in a row reach the X server as two requests, and the answer to the
// first can arrive after the second and undo it.
void fitCompactWindow(QWidget *Form, int Width)
{
    // Shared by all calls until the timer fires: the first call arms it, later ones only update
    // the width.
    static bool pending = false;
    static int width = 0;
    // A positive Width wins; 0 keeps a width already requested, or else the current one. If
    // SetMiniView asks for 600 and SetHeaderMinimized follows with 0 in the same event, the window
    // still gets 600.
    width = Width > 0 ? Width : (width > 0 ? width : Form->width());
    if (pending)
        return;
    pending = true;
    QTimer::singleShot(0, Form, [Form] {
        pending = false;
        TClSvrMainWindow *m = ClSvrMainForm;
        // Checked again when the timer fires, since the full view may have been restored meanwhile
        // and must not be shrunk. The height is read only now, so it is the one left by the last
        // change.
        if (m && m->MiniViewActive && m->Form == Form && m->IpMain_Panel)
            Form->resize(width, m->IpMain_Panel->height());
        width = 0;
    });
}

} // namespace

// Switches the main window between the compact view, where only the header remains, and the full
// view. The compact branch pins the other areas to zero and leaves the resize to fitCompactWindow;
// the full branch has to undo each of those pins before it sizes the window.
void SetMiniView(bool Mini)
{
    TClSvrMainWindow *m = ClSvrMainForm;
    if (!m || !m->Form)
        return;
    QWidget *f = m->Form;
    if (Mini) {
        if (Log_Form && Log_Form->Dock_TB && !Log_Form->Dock_TB->isChecked()) {
            Log_Form->Dock_TB->setChecked(true);
            Log_Form->DockLogWindow(true);
        }
        // A minimum size left on the window would stop it from shrinking to the header's height.
        f->setMinimumSize(0, 0);
        hideWithHeight(m->Main_Splitter);
        hideWithHeight(m->Top_Panel);
        if (m->RL_Panel)
            m->RL_Panel->setFixedWidth(0);
        if (m->RR_Panel)
            m->RR_Panel->setFixedWidth(0);
        if (m->RT_Panel)
            m->RT_Panel->setFixedHeight(0);
        if (m->RB_Panel)
            m->RB_Panel->setFixedHeight(0);
        if (m->Main_Panel)
            freeHeight(m->Main_Panel, -1);
        // Must be set by the time the deferred resize runs, which does nothing outside the compact
        // view.
        m->MiniViewActive = true;
        fitCompactWindow(f, 600);
        return;
    }
    if (m->Top_Panel) {
        m->Top_Panel->setFixedHeight(TopPanelHeight);
        m->Top_Panel->show();
    }
    if (m->Main_Splitter) {
        // Releases the zero height set by the compact view; without this the splitter would be
        // shown but stay flat.
        freeHeight(m->Main_Splitter, -1);
        m->Main_Splitter->setHandleWidth(5);
        m->Main_Splitter->show();
    }
    if (m->Msg_PageControl)
        m->Msg_PageControl->show();
    m->ShowBorderPanels();
    // The minimum holds the window at full size while the panels are arranged; it is dropped again
    // at the end, so the user can make the window smaller.
    f->setMinimumSize(680, 500);
    f->resize(680, 500);
    m->MiniViewActive = false;
    m->ArrangeLogPanel();
    const QRect wa = workAreaOf(f);
    // Adds left and width because QRect::right() lies one pixel short of the true edge. In a work
    // area from 0 to 1920, a window 680 wide at x 1500 would end at 2180 and is moved to 1240.
    // Only the right edge is corrected here.
    if (wa.isValid() && f->x() + f->width() > wa.left() + wa.width())
        f->move(wa.left() + wa.width() - f->width(), f->y());
    f->setMinimumSize(0, 0);
}

// Sets the header's height and everything that depends on it, from the inside out: the frame, the
// panel around it, the compact window that copies the panel's height, and last the corner panels,
// which are placed from the frame's new geometry.
void SetHeaderMinimized(bool Minimized)
{
    TClSvrMainWindow *m = ClSvrMainForm;
    if (!m || !m->Main_ColorFrame)
        return;
    const int h = Minimized ? HeaderFrameMinHeight : HeaderFrameHeight;
    m->Main_ColorFrame->setFixedHeight(h);
    for (TCanvasPanelEx *p : {m->AytMin_Label, m->SeqMin_Label, m->AutoMin_Label})
        if (p)
            p->setVisible(Minimized);
    m->HeaderMinimized = Minimized;
    if (m->IpMain_Panel)
        m->IpMain_Panel->setFixedHeight(h + 30);
    // Width 0 leaves the window's width alone; only the height follows the header.
    if (m->MiniViewActive && m->Form && m->IpMain_Panel)
        fitCompactWindow(m->Form, 0);
    ArrangeCornerPanels();
}

void ArrangeCornerPanels()
{
    TClSvrMainWindow *m = ClSvrMainForm;
    // All four corners are needed, because each position is derived from another; if one is absent
    // none is moved.
    if (!m || !m->Main_ColorFrame || !m->Slt || !m->Srt || !m->Slb || !m->Srb)
        return;
    const QWidget *f = m->Main_ColorFrame;
    // This corner is the anchor: the next takes its y, the third its x, and the last combines
    // both, so the order of the four moves matters.
    m->Slt->move(1, 1);
    m->Srt->move(f->x() + f->width() - 5, m->Slt->y());
    m->Slb->move(m->Slt->x(), f->y() + f->height() + 1);
    m->Srb->move(m->Srt->x(), m->Slb->y());
}

// Lays the header controls out from left to right, each starting at the previous one's right edge
// plus its own gap. With all present, Prot_Label spans 12 to 52, Name_Label 54 to 254 and
// Fan_Panel 256 to 304; Connect_TB then starts at 303, as its gap of -1 overlaps its neighbour by
// a pixel.
void ArrangeHeaderControls()
{
    TClSvrMainWindow *m = ClSvrMainForm;
    if (!m)
        return;
    struct Step {
        QWidget *w;
        int gap;
        int width;   // -1: as designed
        int picLeft; // -1: none
    };
    const Step steps[] = {
        {m->Prot_Label, 12, 40, -1},   {m->Name_Label, 2, 200, -1},  {m->Fan_Panel, 2, 48, -1},
        {m->Connect_TB, -1, 35, 10},   {m->IpcLed_Panel, 4, 48, -1}, {m->ConnectIpc_TB, -1, 35, 10},
        {m->Rec_TB, 6, 35, 10},        {m->AytMin_Label, 6, -1, -1}, {m->SeqMin_Label, 0, -1, -1},
        {m->AutoMin_Label, 0, -1, -1},
    };
    int left = 0;
    bool first = true;
    for (const Step &s : steps) {
        // An absent control takes neither width nor gap, so the rest close up. A hidden one still
        // keeps its place.
        if (!s.w)
            continue;
        const int x = first ? s.gap : left + s.gap;
        first = false;
        const int w = s.width >= 0 ? s.width : s.w->width();
        s.w->setGeometry(x, s.w->y(), w, s.w->height());
        if (s.picLeft >= 0)
            if (auto *p = qobject_cast<TCanvasPanelEx *>(s.w))
                p->ImageProp->SetipLeft(s.picLeft);
        left = x + w;
    }
    if (m->Main_ColorFrame && m->Minimize_TB) {
        // Placed from the right edge instead, and before Config1_TB, which reads its new x: in a
        // frame 600 wide they land at 575 and 550.
        m->Minimize_TB->setGeometry(m->Main_ColorFrame->width() - 25, m->Minimize_TB->y(), 25,
                                    m->Minimize_TB->height());
        m->Minimize_TB->ImageProp->SetipLeft(5);
        if (m->Config1_TB) {
            m->Config1_TB->setGeometry(m->Minimize_TB->x() - 25, m->Config1_TB->y(), 25, m->Config1_TB->height());
            m->Config1_TB->ImageProp->SetipLeft(4);
        }
    }
}

void SetMinIndicator(TCanvasPanelEx *Panel, bool Active)
{
    if (!Panel)
        return;
    if (Active) {
        Panel->SetFontColor(0x80FF80);
        Panel->Fill->SetfpColor1(0x000000);
        Panel->Fill->SetfpColor2(0x008000);
        Panel->PanelMain->SetbmBorderLineColor(0x008000);
        Panel->CaptionProp->cpShadow()->SetspShadow(true);
        // The tag records the state as 1 or 0 beside the colours, so it can be read back without
        // comparing them.
        SetTag(Panel, 1);
    } else {
        Panel->SetFontColor(0xC0C0C0);
        Panel->Fill->SetfpColor1(0x000000);
        Panel->Fill->SetfpColor2(0xC0C0C0);
        Panel->PanelMain->SetbmBorderLineColor(0x000000);
        Panel->CaptionProp->cpShadow()->SetspShadow(false);
        SetTag(Panel, 0);
    }
}

void AdjustMsgPageControl(bool MsgMode)
{
    TClSvrMainWindow *m = ClSvrMainForm;
    if (!m || !m->Msg_PageControl)
        return;
    QTabWidget *pc = m->Msg_PageControl;
    // The handles and height limits are first set free in every case, so leaving the file mode or
    // its page undoes the pinning below without remembering the previous state.
    if (m->Main_Splitter)
        for (int i = 0; i < m->Main_Splitter->count(); ++i)
            if (QSplitterHandle *h = m->Main_Splitter->handle(i))
                h->setEnabled(true);
    pc->setMinimumHeight(0);
    pc->setMaximumHeight(QWIDGETSIZE_MAX);
    // Only the TabSheet_Manu page outside message mode has a fixed height; the splitter handles
    // are disabled with it, as dragging them could not resize the page.
    if (m->TabSheet_Manu && pc->currentWidget() == m->TabSheet_Manu && !MsgMode) {
        pc->setFixedHeight(FileModePageHeight);
        if (m->Main_Splitter)
            for (int i = 0; i < m->Main_Splitter->count(); ++i)
                if (QSplitterHandle *h = m->Main_Splitter->handle(i))
                    h->setEnabled(false);
    }
}

// An invalid time clears the fill along with the text, so no coloured empty field remains.
void SetTimeLabel(TBevelLabel *Label, const QDateTime &Time)
{
    if (!Label)
        return;
    if (Time.isValid()) {
        Label->SetCaption(Time.toString(QStringLiteral("dd.MM.yyyy hh:mm:ss")));
        Label->LabelFill->SetfpKind(fkSym);
    } else {
        Label->SetCaption(QString());
        Label->LabelFill->SetfpKind(fkNone);
    }
}

void KeepInWorkArea(QWidget *Control)
{
    if (!Control)
        return;
    const QRect wa = workAreaOf(Control);
    if (!wa.isValid())
        return;
    // Only the left and top edges are corrected, so a control larger than the work area keeps its
    // upper left corner in reach. The positions are compared with screen coordinates, which fits a
    // top-level window.
    if (Control->x() < wa.left())
        Control->move(wa.left(), Control->y());
    if (Control->y() < wa.top())
        Control->move(Control->x(), wa.top());
}

// The designed width is a lower bound, widened when the sample text in the widget's current font
// needs more. With a Width of 60, a sample 75 pixels wide gives 83 and one of 40 stays at 60.
int HeaderItemWidth(const TClSvrHeaderItem &Item)
{
    if (!Item.Widget || Item.Sample.isEmpty())
        return Item.Width;
    return std::max(Item.Width, QFontMetrics(Item.Widget->font()).horizontalAdvance(Item.Sample) + 8);
}

// Works in two passes: the first adds up the widths, gaps and stretch factors of the items shown,
// the second places them and shares out the space left over. Both must skip the same items, or the
// shares would not add up.
void ArrangeHeaderRow(const QList<TClSvrHeaderItem> &Items, int Left, int Top, int Height)
{
    QWidget *parent = nullptr;
    int used = 0, stretch = 0;
    bool first = true;
    for (const TClSvrHeaderItem &i : Items) {
        // isHidden is true only for a widget hidden explicitly, so the row can also be arranged
        // before its window is first shown, when isVisible would still be false for everything.
        if (!i.Widget || i.Widget->isHidden())
            continue;
        parent = parent ? parent : i.Widget->parentWidget();
        used += HeaderItemWidth(i) + (first ? 0 : i.Gap);
        stretch += std::max(0, i.Stretch);
        first = false;
    }
    if (!parent)
        return;
    // Left serves as the margin on both sides. When the items need more than the parent offers,
    // the rest is 0 and the row runs over on the right instead of shrinking.
    const int rest = std::max(0, parent->width() - 2 * Left - used);
    int x = Left, given = 0, shared = 0;
    first = true;
    for (const TClSvrHeaderItem &i : Items) {
        if (!i.Widget || i.Widget->isHidden())
            continue;
        if (!first)
            x += i.Gap;
        first = false;
        int w = HeaderItemWidth(i);
        if (i.Stretch > 0 && stretch > 0) {
            // The last share takes what rounding left over.
            shared += i.Stretch;
            // Shares are taken from a running total, so rounding never loses a pixel: a rest of
            // 100 over three items of stretch 1 gives totals of 33, 66 and 100, hence 33, 33 and
            // 34.
            const int upto = shared == stretch ? rest : rest * shared / stretch;
            w += upto - given;
            given = upto;
        }
        // A widget whose maximum height is below the row's is centred: with Top 5, Height 30 and a
        // maximum of 20 it sits at y 10.
        const int h = std::min(Height, i.Widget->maximumHeight());
        i.Widget->setGeometry(x, Top + (Height - h) / 2, w, h);
        x += w;
    }
}
