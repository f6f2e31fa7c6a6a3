// zelgallery: every own control of the suite in each of its states, side by side.
//   zelgallery                      shows the gallery in a window
//   zelgallery --snapshot FILE.png  renders it offscreen into FILE.png and ends
#include "controls/BevelLabel.h"
#include "controls/CFrames.h"
#include "controls/CanvasPanelEx.h"
#include "controls/LedLabel.h"
#include "controls/OwnMsgDlg.h"

#include <QApplication>
#include <QDialog>
#include <QEnterEvent>
#include <QMouseEvent>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr int kMargin = 12;
// Colours given as TColor hex carry blue in the high byte and red in the low one: 0x0080FF, titled
// orange further down, is red FF, green 80, blue 00. This value is therefore red 0x31, green 0x44,
// blue 0x57, a dark blue-grey. QColor(r, g, b) takes the opposite order, so numbers cannot be
// copied between the two.
constexpr TColor kBack = 0x574431; // the border colour of the main windows

// Everything in the gallery is placed by absolute coordinates, without layouts. The parent owns
// the label, so callers may drop the returned pointer.
QLabel *Text(QWidget *parent, const QString &s, int x, int y, int w = 200, bool title = false)
{
    auto *l = new QLabel(s, parent);
    QFont f = l->font();
    f.setPixelSize(title ? 14 : 10);
    f.setBold(title);
    l->setFont(f);
    QPalette pal = l->palette();
    pal.setColor(QPalette::WindowText, title ? Qt::white : QColor(220, 220, 220));
    l->setPalette(pal);
    l->setGeometry(x, y, w, title ? 18 : 13);
    // BuildGallery reads this property to leave the section titles, which are 1000 pixels wide
    // whatever their text, out of the width it measures.
    l->setProperty("title", title);
    return l;
}

// A swatch of one gradient style, painted by the graphics routines themselves.
class Swatch : public QWidget {
public:
    // kind picks the routine: 0 paints m_style, 1 the rainbow and 2 the strip gradient. For 1 and
    // 2 the style and sym are ignored, and the rainbow ignores both colours too.
    Swatch(QWidget *parent, TGradStyle style, bool sym, TColor c1, TColor c2, int kind = 0)
        : QWidget(parent), m_style(style), m_sym(sym), m_c1(c1), m_c2(c2), m_kind(kind)
    {}

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        const TRect r(0, 0, width(), height());
        // kind is tested before the style, so a rainbow or strip swatch may carry any style. gs3D
        // has a routine of its own, which gets half the height rounded up (50 gives 25, 51 gives
        // 26) and not m_sym.
        if (m_kind == 1)
            FillRainbow(&p, r, false);
        else if (m_kind == 2)
            FillStripGradient(&p, r, m_c1, m_c2, false);
        else if (m_style == gs3D)
            DrawShading3D(&p, r, m_c1, m_c2, height() / 2 + height() % 2, 10, 1, 0, false);
        else
            FillGradientEx(&p, r, m_c1, m_c2, m_style, m_sym);
    }

private:
    TGradStyle m_style;
    bool m_sym;
    TColor m_c1, m_c2;
    int m_kind;
};

// Section functions share one convention: they take the y of their top edge and return the y where
// the next section may start. The title is 18 high, so 22 leaves a gap of 4 below it.
int Section(QWidget *g, const QString &title, int y)
{
    Text(g, title, kMargin, y, 1000, true);
    return y + 22;
}

int Gradients(QWidget *g, int y)
{
    y = Section(g, "gengraf: gradient styles (colour 1 black, colour 2 orange); lower row symmetric", y);
    // Indexed by the numeric value of TGradStyle, so the order must follow that enum and gs3D must
    // stay its last value. A style added to the enum before gs3D needs a name here, or the loop
    // reads past the end of the array.
    static const char *names[] = {"CornerTopLeft",
                                  "CornerTopRight",
                                  "CornerBottomRight",
                                  "CornerBottomLeft",
                                  "DiagonalRising",
                                  "DiagonalFalling",
                                  "Symmetric",
                                  "Horizontal",
                                  "Pyramid",
                                  "Vertical",
                                  "3D"};
    for (int row = 0; row < 2; ++row) {
        for (int s = 0; s <= int(gs3D); ++s) {
            // A swatch is 86 wide and the step is 92, leaving gaps of 6. The eleventh, at s = 10,
            // starts at 12 + 920 = 932 and ends at 1018.
            const int x = kMargin + s * 92;
            if (row == 0)
                Text(g, names[s], x, y, 90);
            // The row number becomes the symmetric flag. The 3D swatch looks the same in both
            // rows, since its paint branch does not use the flag.
            auto *w = new Swatch(g, TGradStyle(s), row == 1, 0x000000, 0x0080FF);
            w->setGeometry(x, y + 14 + row * 56, 86, 50);
        }
    }
    // Skips the 14 pixels of captions and two rows of 56 (50 for the swatch, 6 for the gap), so
    // the two special fills start 126 below the first captions.
    y += 14 + 2 * 56;
    Text(g, "FillRainbow", kMargin, y, 200);
    (new Swatch(g, gsHorizontal, false, 0, 0, 1))->setGeometry(kMargin, y + 14, 270, 24);
    Text(g, "FillStripGradient", kMargin + 290, y, 200);
    (new Swatch(g, gsHorizontal, false, 0xFF0000, 0x00FFFF, 2))->setGeometry(kMargin + 290, y + 14, 270, 24);
    return y + 50;
}

// Builds the common tool button without a state: callers apply one of the CanvasBtn functions
// afterwards, which is how Panels can show hover or pressed without a mouse.
TCanvasPanelEx *Button(QWidget *g, const QString &caption, int x, int y, int w = 100, int h = 28)
{
    auto *b = new TCanvasPanelEx(g);
    b->setGeometry(x, y, w, h);
    b->Fill->SetfpKind(fkGrad);
    b->Fill->SetfpStyle(gsVertical);
    b->Shape->SetshShape(psRoundRect);
    b->Shape->SetshEdgeX(8);
    b->Shape->SetshEdgeY(8);
    b->PanelMain->SetbmBorderLineColor(0x404040);
    b->BevelProp->SetbpWidth(0);
    b->CaptionProp->SetcpVertAlign(cvMiddle);
    QFont f = b->font();
    f.setPixelSize(11);
    f.setBold(true);
    b->setFont(f);
    b->SetCaption(caption);
    WireCanvasButton(b);
    return b;
}

// The format has no alpha channel, so transparency depends on the colour of the bottom-left pixel.
// The ellipse starts 2 pixels in and leaves that corner magenta. QPainter does not antialias by
// default, so no edge pixel becomes a mix of green and magenta that would differ from the key
// colour.
QImage Glyph()
{
    QImage img(16, 16, QImage::Format_RGB32);
    img.fill(QColor(255, 0, 255)); // the bottom-left colour: transparent
    QPainter p(&img);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(30, 160, 40));
    p.drawEllipse(2, 2, 12, 12);
    p.setBrush(QColor(240, 200, 0));
    p.drawRect(6, 6, 4, 4);
    return img;
}

int Panels(QWidget *g, int y)
{
    y = Section(g, "TCanvasPanelEx: tool-button looks, shapes and fills", y);
    // Pairs a caption with the function that puts a button into that state, called directly
    // instead of through an event. The tag is stored on the button afterwards; only the latched
    // one gets 1.
    struct Look {
        const char *name;
        void (*fn)(TCanvasPanelEx *);
        int tag;
    };
    const Look looks[] = {{"off (idle)", CanvasBtnSetOff, 0}, {"hover", CanvasBtnMouseEnter, 0},
                          {"pressed", CanvasBtnMouseDown, 0}, {"released", CanvasBtnMouseUp, 0},
                          {"latched on", CanvasBtnSetOn, 1},  {"green", CanvasBtnSetGreen, 0}};
    int x = kMargin;
    for (const Look &l : looks) {
        Text(g, l.name, x, y, 110);
        TCanvasPanelEx *b = Button(g, "Connect", x, y + 14, 110, 30);
        b->SetPicture(Glyph());
        b->ImageProp->SetipImage(true);
        // The 16 pixel glyph is centred in the 30 pixel button by a top of (30 - 16) / 2 = 7. It
        // covers x 6 to 21, so the caption offset of 24 keeps the text clear of it.
        b->ImageProp->SetipLeft(6);
        b->ImageProp->SetipTop(7);
        b->CaptionProp->SetcpAlignment(caLeft);
        b->CaptionProp->SetcpXpos(24);
        // The state function runs before the tag is set, so it does not see l.tag. Swapping the
        // two lines would let it see 1 for the latched button.
        l.fn(b);
        SetTag(b, l.tag);
        x += 122;
    }
    // x now stands behind the six looks, at 12 + 6 * 122 = 744, so the disabled button continues
    // their row.
    Text(g, "disabled", x, y, 110);
    TCanvasPanelEx *dis = Button(g, "Disabled", x, y + 14, 110, 30);
    CanvasBtnSetOff(dis);
    dis->CaptionProp->cpShadow()->SetspShadow(true);
    dis->setEnabled(false);
    y += 54;

    struct Face {
        const char *name;
        TPanelShape shape;
        TFillKind kind;
        TGradStyle style;
        int border, bevel;
    };
    // gsDiagonalFalling doubles as the mark of the stacked-caption case: the loop below tests for
    // it to choose the height, the caption style and the text. Another face with this style would
    // become a stacked one as well.
    const Face faces[] = {
        {"rect solid", psRect, fkNone, gsVertical, 1, 1},
        {"rect gs3D", psRect, fkGrad, gs3D, 1, 0},
        {"roundrect gs3D", psRoundRect, fkGrad, gs3D, 1, 0},
        {"ellipse vertical", psEllipse, fkGrad, gsVertical, 1, 0},
        {"rect sym horizontal", psRect, fkSym, gsHorizontal, 2, 0},
        {"roundrect sym vertical", psRoundRect, fkSym, gsVertical, 1, 0},
        {"stacked caption", psRect, fkGrad, gsDiagonalFalling, 1, 2},
    };
    x = kMargin;
    for (const Face &f : faces) {
        Text(g, f.name, x, y, 120);
        auto *p = new TCanvasPanelEx(g);
        p->setGeometry(x, y + 14, 110, f.style == gsDiagonalFalling ? 60 : 40);
        p->Shape->SetshShape(f.shape);
        p->Shape->SetshEdgeX(14);
        p->Shape->SetshEdgeY(14);
        p->Fill->SetfpKind(f.kind);
        p->Fill->SetfpStyle(f.style);
        p->Fill->SetfpColor1(0x603000);
        p->Fill->SetfpColor2(0xFFD0A0);
        p->PanelMain->SetbmBkgndColor(0xC0C0C0);
        p->PanelMain->SetbmBorderLineWidth(f.border);
        p->BevelProp->SetbpWidth(f.bevel);
        p->SetFontColor(0xFFFFFF);
        p->CaptionProp->SetcpVertAlign(cvMiddle);
        p->CaptionProp->cpShadow()->SetspShadow(true);
        if (f.style == gsDiagonalFalling) {
            p->CaptionProp->SetcpStyle(cdHorizontal);
            p->SetCaption("ZEL");
        } else {
            p->SetCaption("Zel-Server");
        }
        x += 122;
    }
    // The tallest face is the stacked one, 14 + 60 = 74 with its caption, which leaves 10 before
    // the next section.
    return y + 84;
}

// The outer band is 6 wide for every frame, so the callers only choose its fill and colours.
TColorFrames *Frame(QWidget *g, int x, int y, int w, int h)
{
    auto *f = new TColorFrames(g);
    f->setGeometry(x, y, w, h);
    f->BevelOuterSub->SetbpWidth(6);
    return f;
}

int Frames(QWidget *g, int y)
{
    y = Section(g, "TColorFrames: band fills, outlines, hover and click colours", y);
    struct Case {
        const char *name;
        TBevelShape shape;
        TBevelFill outer;
        int distance, inner;
        TBevelFill innerFill;
        int border;
    };
    // Each row changes a few properties against the plain frame. A width of 0 leaves the distance
    // or inner band out, so the distance colour, set for all the frames below, matters only for
    // "outer+dist+inner".
    const Case cases[] = {
        {"rect bfNone", bsRect, bfNone, 0, 0, bfNone, 0},
        {"rect bfSymm", bsRect, bfSymm, 0, 0, bfNone, 0},
        {"rect bfUnsymm", bsRect, bfUnsymm, 0, 0, bfNone, 0},
        {"outer+dist+inner", bsRect, bfNone, 3, 3, bfNone, 1},
        {"polybutton", bsPolyButton, bfUnsymm, 0, 2, bfNone, 0},
        {"polybevel", bsPolyBevel, bfNone, 0, 0, bfNone, 0},
        {"round", bsRound, bfSymm, 0, 0, bfNone, 0},
        {"roundrect", bsRoundRect, bfUnsymm, 0, 0, bfNone, 1},
    };
    int x = kMargin;
    for (const Case &c : cases) {
        Text(g, c.name, x, y, 110);
        TColorFrames *f = Frame(g, x, y + 14, 104, 60);
        f->BevelMain->SetbmShape(c.shape);
        f->BevelOuterSub->SetbpFill(c.outer);
        f->BevelDistanceSub->SetbpWidth(c.distance);
        f->BevelDistanceSub->SetbpColor1(0x2060C0);
        f->BevelInnerSub->SetbpWidth(c.inner);
        f->BevelInnerSub->SetbpFill(c.innerFill);
        f->BevelMain->SetbmBorderLineWidth(c.border);
        f->BevelMain->SetbmEdge(14);
        x += 116;
    }
    y += 80;

    // hover with action colours, pressed with click colours, blinking state, glowing background
    x = kMargin;
    const char *states[] = {"idle", "hover (action)", "pressed (click)", "blink on", "glow background"};
    // s selects both the caption and the branch below, so the two must stay in step. Idle has no
    // branch: it shows the same frame with its action colours set but not switched on.
    for (int s = 0; s < 5; ++s) {
        Text(g, states[s], x, y, 110);
        TColorFrames *f = Frame(g, x, y + 14, 104, 60);
        f->BevelOuterSub->SetbpFill(bfUnsymm);
        f->BevelOuterAction->SetacColor1(0x0000C0);
        f->BevelOuterAction->SetacColor2(0x80C0FF);
        f->BevelOuterClick->SetbcColor1(0x00C000);
        f->BevelOuterClick->SetbcColor2(0xC0FFC0);
        f->BevelOuterClick->SetbcOn(true);
        f->grab(); // the first paint loads the colours; the states below change them
        if (s == 1) {
            f->BevelOuterAction->SetacOn(true);
            // No real mouse is involved, so the event is made by hand. sendEvent delivers it
            // before returning, which is why it may live on the stack; postEvent would need one
            // from the heap.
            QEnterEvent e(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
            QCoreApplication::sendEvent(f, &e);
        } else if (s == 2) {
            // No release follows, so the frame stays in its pressed state until the gallery is
            // painted.
            QMouseEvent press(QEvent::MouseButtonPress, QPointF(5, 5), QPointF(5, 5), Qt::LeftButton, Qt::LeftButton,
                              Qt::NoModifier);
            QCoreApplication::sendEvent(f, &press);
        } else if (s == 3) {
            SendMessage(f->Handle(), WM_BLINK, 1, 0);
        } else if (s == 4) {
            f->BkgndLightEffect->SetleOn(true);
            f->BevelMain->SetbmBkgndColor(0x60E0FF);
        }
        x += 116;
    }
    return y + 84;
}

// One column of 130 pixels per colour. Inside it, each of the four styles has a row with the LED
// off on the left and on at the right.
int Leds(QWidget *g, int y)
{
    y = Section(g, "TLedLabel: each colour off and on; flat, fkSym gs3D round-rect, fkSym vertical, ellipse with ring",
                y);
    // Indexed by the same c that is cast to TColorLed, so names and enum values must keep the same
    // order. The loop's bound of 7 has to grow with the list.
    static const char *names[] = {"Red", "Green", "Yellow", "Gray", "Orange", "Blue", "Custom"};
    struct Style {
        TFillKind kind;
        TGradStyle style;
        TPanelShape shape;
        int edge, rings, border;
    };
    // One entry per row, in the order the section title names them. The loop's bound of 4 and the
    // height returned at the end depend on this count.
    const Style styles[] = {{fkNone, gsVertical, psRect, 3, 0, 1},
                            {fkSym, gs3D, psRoundRect, 5, 0, 0},
                            {fkSym, gsVertical, psRect, 3, 0, 1},
                            {fkGrad, gsDiagonalFalling, psEllipse, 0, 1, 0}};
    for (int c = 0; c < 7; ++c) {
        const int x0 = kMargin + c * 130;
        Text(g, names[c], x0, y, 120);
        for (int s = 0; s < 4; ++s) {
            for (int on = 0; on < 2; ++on) {
                auto *led = new TLedLabel(g);
                led->setGeometry(x0 + on * 22, y + 16 + s * 22, 14, 14);
                led->LedColor->SetllColor(TColorLed(c));
                led->LedShape->SetshShape(styles[s].shape);
                led->LedShape->SetshEdge(styles[s].edge);
                led->LedFill->SetfpKind(styles[s].kind);
                led->LedFill->SetfpStyle(styles[s].style);
                led->LedColor->SetllBorder(styles[s].rings);
                led->LedBorder->SetfpWidth(styles[s].border);
                led->SetLedOn(on == 1);
            }
        }
        // a large one, lit
        auto *big = new TLedLabel(g);
        // The lit small LED ends at x0 + 22 + 14 = x0 + 36, so the large one stands 16 to its
        // right and ends at x0 + 92, well inside the column.
        big->setGeometry(x0 + 52, y + 16, 40, 40);
        big->LedColor->SetllColor(TColorLed(c));
        big->LedShape->SetshShape(psEllipse);
        big->LedFill->SetfpKind(fkSym);
        big->LedFill->SetfpStyle(gs3D);
        big->SetLedOn(true);
    }
    // The last row starts 66 below the first and is 14 high, so the LEDs end at y + 96; the
    // returned y + 112 leaves 16 free.
    return y + 16 + 4 * 22 + 8;
}

// The colours set here are the grey "off" look. Labels creates its samples from it and overrides
// only what differs, so a change here shows in all of them.
TBevelLabel *Label(QWidget *g, const QString &caption, int x, int y, int w = 110, int h = 17)
{
    auto *l = new TBevelLabel(g);
    l->setGeometry(x, y, w, h);
    QFont f = l->font();
    f.setPixelSize(11);
    f.setBold(true);
    l->setFont(f);
    l->LabelBorder->SetfpWidth(1);
    l->LabelShape->SetshShape(psRoundRect);
    l->LabelFill->SetfpKind(fkSym);
    l->LabelFill->SetfpStyle(gsDiagonalFalling);
    l->LabelFill->SetfpColor1(0x000000);
    l->LabelFill->SetfpColor2(0x80807F);
    l->LabelBorder->SetfpColor(0xA4A0A1);
    l->SetFontColor(0x80807F);
    l->SetCaption(caption);
    return l;
}

int Labels(QWidget *g, int y)
{
    y = Section(g, "TBevelLabel: indicator states, alignments, frames and captions", y);
    int x = kMargin;
    // Writes the heading at the current column, moves x on and returns the old column: the first
    // call gives 12 and leaves 134. x and y are captured by reference, so it also follows the new
    // row further down. It changes x but not y, so it may stand in the same argument list as y +
    // 14, whatever order the arguments are evaluated in.
    auto next = [&](const char *name) {
        Text(g, name, x, y, 120);
        const int at = x;
        x += 122;
        return at;
    };
    Label(g, "Resp", next("grey (off)"), y + 14);
    TBevelLabel *green = Label(g, "Resp", next("green (on)"), y + 14);
    // A lit indicator replaces the text, border and second fill colour. The first fill colour
    // stays black from Label, so the gradient still runs from dark to lit.
    green->SetFontColor(0x80FF80);
    green->LabelBorder->SetfpColor(0x00FF01);
    green->LabelFill->SetfpColor2(0x00CE00);
    green->CaptionProp->cpShadow()->SetspShadow(true);
    TBevelLabel *yellow = Label(g, "Seq", next("yellow (on)"), y + 14);
    yellow->SetFontColor(0x80FFFF);
    yellow->LabelBorder->SetfpColor(0x80FFFF);
    yellow->LabelFill->SetfpColor2(0x00BECE);
    yellow->CaptionProp->cpShadow()->SetspShadow(true);
    TBevelLabel *value = Label(g, "127.0.0.1", next("left, rect, vertical"), y + 14);
    value->LabelShape->SetshShape(psRect);
    value->LabelFill->SetfpStyle(gsVertical);
    value->LabelFill->SetfpColor2(0x404040);
    value->SetFontColor(0x80FFFF);
    value->CaptionProp->SetcpAlignment(caLeft);
    value->CaptionProp->SetcpXpos(2);
    TBevelLabel *right = Label(g, "1.234.567", next("right, rising"), y + 14);
    right->LabelFill->SetfpStyle(gsDiagonalRising);
    right->SetFontColor(0x80FF80);
    right->CaptionProp->SetcpAlignment(caRight);
    TBevelLabel *dis = Label(g, "disabled", next("disabled"), y + 14);
    dis->CaptionProp->cpShadow()->SetspShadow(true);
    dis->setEnabled(false);
    TBevelLabel *frame = Label(g, "3D frame", next("fkSym 3D frame"), y + 8, 110, 30);
    // The border line is switched off so that the 6 pixel frame alone forms the edge. Top and
    // bottom bands take 12 of the 30 pixels, which is why this label is taller than the others.
    frame->LabelShape->SetshShape(psRect);
    frame->LabelBorder->SetfpWidth(0);
    frame->LabelFill->SetfpKind(fkNone);
    frame->LabelFill->SetfpColor1(0xC0C0C0);
    frame->Label3DFrame->SetfrKind(fkSym);
    frame->Label3DFrame->SetfrWidth(6);
    frame->Label3DFrame->SetfrColor1(0x404040);
    frame->Label3DFrame->SetfrColor2(0xFFFFFF);
    frame->SetFontColor(0x000000);
    TBevelLabel *bev = Label(g, "bevels", next("raised bevels"), y + 14, 110, 20);
    bev->LabelShape->SetshShape(psRect);
    bev->LabelFill->SetfpKind(fkNone);
    bev->LabelFill->SetfpColor1(0xC0C0C0);
    bev->LabelBevelOuter->SetbpStyle(bsRaised);
    bev->LabelBevelOuter->SetbpWidth(2);
    bev->LabelBevelInner->SetbpStyle(bsLowered);
    bev->LabelBevelInner->SetbpWidth(1);
    bev->SetFontColor(0x000000);
    // Starts a second row for the stacked label, whose 64 pixels of height would not fit the
    // first.
    y += 44;
    x = kMargin;
    TBevelLabel *stacked = Label(g, "VERT", next("stacked"), y + 14, 20, 64);
    stacked->LabelShape->SetshShape(psRect);
    stacked->LabelFill->SetfpStyle(gsHorizontal);
    stacked->SetFontColor(0x80FFFF);
    stacked->CaptionProp->SetcpStyle(cdHorizontal);
    return y + 84;
}

// Shows pictures of the dialogs, not live ones: each dialog exists for one pass of the loop, is
// grabbed into a pixmap and destroyed, and a QLabel keeps the picture.
int Dialogs(QWidget *g, int y)
{
    y = Section(g, "TMsgDlg: one, two and three buttons", y);
    struct Case {
        TMsgDlgType type;
        const char *caption, *msg, *b1, *b2, *b3;
    };
    const Case cases[] = {
        {mtError, "Error", "Zel-Message Library not found!", "OK", "", ""},
        {mtConfirmation, "Zel-Server", "The selected Rule will be deleted! Are you sure?", "Yes", "No", ""},
        {mtWarning, "Zel-Toolbox", "Save the changed IP tree?", "Yes", "No", "Cancel"},
    };
    int x = kMargin;
    int tallest = 0;
    for (const Case &c : cases) {
        TMsgDlg d(c.type, c.caption, c.msg, c.b1, c.b2, c.b3, 1, 0, 0, -1);
        d.Dlg->adjustSize();
        // The dialog is never shown here, so its show handler is called by hand, before the grab
        // that has to contain its result.
        d.FormShow(nullptr);
        QPixmap shot = d.Dlg->grab();
        // a title bar of our own, since the offscreen dialog has no frame
        QPixmap framed(shot.width() + 2, shot.height() + 22);
        framed.fill(QColor(60, 60, 60));
        QPainter p(&framed);
        p.setPen(Qt::white);
        p.drawText(QRect(6, 0, shot.width(), 22), Qt::AlignVCenter, d.Dlg->windowTitle());
        p.drawPixmap(1, 21, shot);
        // Painting must be finished before the label takes the pixmap.
        p.end();
        // Wraps when the picture would pass x = 1040. With pictures 402 wide, the first starts at
        // 12, the second at 430, and the third would end at 848 + 402 = 1250, so it opens a new
        // row. The test on x keeps a picture that is too wide by itself from leaving an empty row
        // behind.
        if (x > kMargin && x + framed.width() > 1040) {
            x = kMargin;
            y += tallest + 12;
            tallest = 0;
        }
        auto *l = new QLabel(g);
        l->setPixmap(framed);
        l->setGeometry(x, y, framed.width(), framed.height());
        x += framed.width() + 16;
        tallest = std::max(tallest, framed.height());
    }
    return y + tallest + 10;
}

// The widget has no parent, so the caller must delete it or hand it to an owner. The sections are
// chained through y and can be reordered by moving their calls.
QWidget *BuildGallery()
{
    auto *g = new QWidget();
    g->setObjectName("Gallery");
    g->setWindowTitle("Zelmora controls");
    QPalette pal = g->palette();
    pal.setColor(QPalette::Window, ColorToQColor(kBack));
    g->setPalette(pal);
    // Without this a plain QWidget placed inside another, as in the scroll area, would not paint
    // its Window colour.
    g->setAutoFillBackground(true);
    int y = kMargin;
    y = Gradients(g, y);
    y = Panels(g, y);
    y = Frames(g, y);
    y = Leds(g, y);
    y = Labels(g, y);
    y = Dialogs(g, y);
    int right = 0;
    // Only direct children count, because the geometry of deeper ones is relative to another
    // parent. Labels without the "title" property, such as the dialog pictures, yield false and
    // are measured like the controls.
    for (QWidget *w : g->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly))
        if (!qobject_cast<QLabel *>(w) || !w->property("title").toBool())
            right = std::max(right, w->geometry().right());
    g->resize(std::max(right + kMargin, 600), std::max(y + kMargin, 400));
    return g;
}

} // namespace

int main(int argc, char **argv)
{
    const char *snapshot = nullptr;
    for (int i = 1; i < argc; ++i) {
        // A "--snapshot" at the end of the line has no file and falls through to the
        // unknown-argument branch, ending with code 2. If the option is repeated, the last file
        // wins.
        if (std::strcmp(argv[i], "--snapshot") == 0 && i + 1 < argc) {
            snapshot = argv[++i];
        } else if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::printf("usage: zelgallery [--snapshot FILE.png]\n");
            return 0;
        } else {
            std::fprintf(stderr, "zelgallery: unknown argument '%s'\nusage: zelgallery [--snapshot FILE.png]\n",
                         argv[i]);
            return 2;
        }
    }
    // The platform plugin is chosen while QApplication is constructed, so this must come before
    // it. A platform already set in the environment is kept, and window mode does not touch it.
    if (snapshot && !std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    QWidget *g = BuildGallery();
    if (!snapshot) {
        QScrollArea area;
        // The scroll area takes ownership of the gallery, so this branch has no delete. The area
        // lives in the inner scope and is destroyed before app, as widgets must be.
        area.setWidget(g);
        area.resize(std::min(g->width() + 20, 1100), std::min(g->height() + 20, 900));
        area.setWindowTitle(g->windowTitle());
        area.show();
        return app.exec();
    }
    // There is no event loop in this mode, so the pending show and layout events are processed
    // once before the grab.
    g->show();
    QCoreApplication::processEvents();
    const QImage img = g->grab().toImage();
    // Deleted while app still exists; the image is an independent copy and outlives the widget.
    delete g;
    if (img.isNull() || !img.save(QString::fromLocal8Bit(snapshot), "PNG")) {
        std::fprintf(stderr, "zelgallery: writing %s failed\n", snapshot);
        return 1;
    }
    std::printf("%s: %dx%d\n", snapshot, img.width(), img.height());
    return 0;
}
