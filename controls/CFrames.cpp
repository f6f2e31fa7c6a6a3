/*
 * Draws nested bevel bands from a set of current colours that is kept apart from the colours
 * stored in the parts. Mouse messages, glow steps and blinks change only the current colours and
 * then ask for a repaint; paintEvent reads them and never picks a state itself. FHovering and
 * FPressed record the pointer state, and FPaintEnabled holds painting back while colours are being
 * exchanged. The outline is built as two regions, the outer one first because the inner one reuses
 * its saved rectangle, and they also give the mask of the control or its parent.
 */
#include "controls/CFrames.h"

#include <QCoreApplication>
#include <QCursor>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QResizeEvent>
#include <QTimer>

namespace {

// Both ends are included and may come in either order: x1 2 and x2 5 fill four pixels.
void HLine(QPainter &p, int x1, int x2, int y, const QColor &c)
{
    if (x2 < x1)
        std::swap(x1, x2);
    p.fillRect(QRect(x1, y, x2 - x1 + 1, 1), c);
}

// The vertical counterpart of HLine, again with both ends included.
void VLine(QPainter &p, int x, int y1, int y2, const QColor &c)
{
    if (y2 < y1)
        std::swap(y1, y2);
    p.fillRect(QRect(x, y1, 1, y2 - y1 + 1), c);
}

} // namespace

TColorFrames::TColorFrames(QWidget *parent)
    : TBevelControl(parent), BkgndLightEffect(new TBkgndLightEffect(this)),
      BevelDistanceAction(std::make_unique<TBevelDistanceAction>()),
      BevelDistanceClick(std::make_unique<TBevelClick>()), BevelDistanceSub(std::make_unique<TBevelDistanceSub>()),
      BevelInnerAction(std::make_unique<TBevelInnerAction>()), BevelInnerClick(std::make_unique<TBevelClick>()),
      BevelInnerSub(std::make_unique<TBevelInnerSub>()), BevelMain(std::make_unique<TBevelMain>()),
      BevelOuterAction(std::make_unique<TBevelOuterAction>()), BevelOuterClick(std::make_unique<TBevelClick>()),
      BevelOuterLightEffect(new TBevelOuterLightEffect(this)), BevelOuterSub(std::make_unique<TBevelOuterSub>())
{
    resize(185, 41);

    BevelMain->SetbmBkgndColor(0xC0C0C0);
    BevelMain->SetbmBorderLineColor(0x000000);
    BevelMain->SetbmBorderLineWidth(0);
    BevelMain->SetbmEdge(10);
    BevelMain->SetbmShape(bsRect);
    // every band: colours $808080 and white, action colours alike, click colours the other
    // way round; the outer band 12 wide and graded, inner and distance 0 wide and flat
    for (const TBandRef &b : Bands()) {
        const bool outer = b.Sub == BevelOuterSub.get();
        b.Sub->SetbpFill(outer ? bfUnsymm : bfNone);
        b.Sub->SetbpColor1(0x808080);
        b.Sub->SetbpColor2(0xFFFFFF);
        b.Sub->SetbpWidth(outer ? 12 : 0);
        b.Action->SetacColor1(0x808080);
        b.Action->SetacColor2(0xFFFFFF);
        b.Click->SetbcColor1(0xFFFFFF);
        b.Click->SetbcColor2(0x808080);
    }
    for (TLightEffectCtrl *fx :
         {static_cast<TLightEffectCtrl *>(BevelOuterLightEffect), static_cast<TLightEffectCtrl *>(BkgndLightEffect)}) {
        fx->SetleTimer(50);
        fx->SetleLuminance(60);
        fx->SetleLumStepWidth(5);
    }
    // These ids match the LParam values by which event() tells the two glows apart.
    BevelOuterLightEffect->EffectId = 1;
    BkgndLightEffect->EffectId = 2;

    // The handlers are attached after the defaults are set, so the setup above does not run them
    // on a half-configured control.
    BevelMain->OnChange = [this](TPersistent *) { MainChanged(); };
    for (const TBandRef &b : Bands())
        b.Sub->OnChange = [this](TPersistent *s) { BandChanged(s); };
    // the outer action and the outer glow exclude each other
    BevelOuterAction->OnChange = [this](TPersistent *) {
        // The one switched on last wins. Switching the other off calls its handler too, but that
        // finds its own condition false, so the two do not call each other endlessly.
        if (BevelOuterAction->acOn() && BevelOuterLightEffect->leOn())
            BevelOuterLightEffect->SetleOn(false);
    };
    BevelOuterLightEffect->OnChange = [this](TPersistent *) {
        if (BevelOuterLightEffect->leOn() && BevelOuterAction->acOn())
            BevelOuterAction->SetacOn(false);
    };

    // The band colours are still 0 here; the first paintEvent loads them because FColorsNotLoaded
    // starts out true.
    FBkgnd = BevelMain->bmBkgndColor();
    AdjustClientRect();
}

TColorFrames::~TColorFrames()
{
    FHandle.Drop();
    if (FFormAlign && parentWidget())
        parentWidget()->removeEventFilter(this);
    BevelOuterLightEffect->Stop();
    BkgndLightEffect->Stop();
}

// An index outside 0 to 5 gives the background colour.
TColor TColorFrames::CurrentColor(int idx) const
{
    switch (idx) {
    case 0: return FOuter1;
    case 1: return FOuter2;
    case 2: return FInner1;
    case 3: return FInner2;
    case 4: return FDist1;
    case 5: return FDist2;
    default: return FBkgnd;
    }
}

void TColorFrames::MainChanged()
{
    FBkgnd = BevelMain->bmBkgndColor();
    // The same rule as in SetHitTest: the base click part stays off while hit testing is on.
    if (HitTest() != htNone)
        FClick->SetbcOn(false);
    AdjustClientRect();
    ApplyShape();
    if (FPaintEnabled)
        update();
}

void TColorFrames::BandChanged(TPersistent *band)
{
    // Only the band whose part changed goes back to its part's colours; the other bands keep what
    // they show now, such as action colours.
    for (const TBandRef &b : Bands())
        if (b.Sub == band)
            b.Set(b.Sub->bpColor1(), b.Sub->bpColor2());
    // Must come before ApplyShape, whose inner region is inset by the FBandTotal computed here.
    AdjustClientRect();
    ApplyShape();
    if (FPaintEnabled)
        update();
}

void TColorFrames::AdjustClientRect()
{
    const int outer = std::max(0, int(BevelOuterSub->bpWidth()));
    const int inner = std::max(0, int(BevelInnerSub->bpWidth()));
    const int dist = std::max(0, int(BevelDistanceSub->bpWidth()));
    const int border = std::max(0, int(BevelMain->bmBorderLineWidth()));
    // The band total leaves out the border line, while the margins include it: outer 12, distance
    // 2, inner 0 and border 1 give a total of 14 and margins of 15.
    FBandTotal = BevelOuterSub->bpWidth() + BevelInnerSub->bpWidth() + BevelDistanceSub->bpWidth();
    const int m = outer + inner + dist + border;
    setContentsMargins(m, m, m, m);
}

void TColorFrames::SetAlignment(TAlignment v)
{
    FAlignment = v;
    if (FPaintEnabled)
        update();
}

void TColorFrames::SetFormAlign(bool v)
{
    if (v == FFormAlign)
        return;
    QWidget *par = parentWidget();
    if (FFormAlign && par) {
        // The parent is restored while the old state still holds; after that ApplyShape puts the
        // outline on this control instead.
        par->removeEventFilter(this);
        par->clearMask();
    }
    FFormAlign = v;
    if (FFormAlign && par) {
        // aligned to the parent's whole client area
        par->installEventFilter(this);
        setGeometry(par->rect());
    }
    // Needed even if setGeometry changed nothing, because the mask now belongs to a different
    // widget. Without a parent the outline stays on this control.
    ApplyShape();
}

void TColorFrames::SetHitTest(THitTest v)
{
    SetOwnHitTest(v);
    if (v != htNone)
        FClick->SetbcOn(false);
}

bool TColorFrames::eventFilter(QObject *o, QEvent *e)
{
    // The parent already has its new size when its Resize event arrives. Following it here leads
    // to resizeEvent and so to a new mask; the event itself is passed on.
    if (FFormAlign && o == parentWidget() && e->type() == QEvent::Resize)
        setGeometry(parentWidget()->rect());
    return TBevelControl::eventFilter(o, e);
}

// Builds the outline of r moved inwards by c pixels; 0 gives the outer outline and the band total
// the inner one.
QRegion TColorFrames::BuildRegion(const TRect &r, int c) const
{
    const int E = BevelMain->bmEdge();
    const int g = c / 2;
    const int L = r.Left + c, T = r.Top + c, R = r.Right - c, B = r.Bottom - c;
    switch (BevelMain->bmShape()) {
    // Clamping to 0 gives an empty region when the inset eats up the control: a width of 20 with c
    // 12 would otherwise come out as -4.
    case bsRect: return QRegion(QRect(L, T, std::max(0, R - L), std::max(0, B - T)));
    case bsPolyButton:
    case bsPolyBevel: {
        // the straight edges come in by the band total c, the corners' ends by E + c / 2
        // along the edges, so the slanted edges come in about as far as the straight ones
        const int L0 = r.Left, T0 = r.Top, R0 = r.Right, B0 = r.Bottom;
        // With edge 10 the top-left corner runs from (0,10) to (10,0) at c 0, and from (12,16) to
        // (16,12) at c 12, which is about 12.7 pixels further in measured across the slant.
        QPolygon poly;
        poly << QPoint(L, B0 - E - 1 - g) << QPoint(L, T0 + E + g) << QPoint(L0 + E + g, T) << QPoint(R0 - E - g, T)
             << QPoint(R, T0 + E + g) << QPoint(R, B0 - E - 1 - g) << QPoint(R0 - E - 1 - g, B)
             << QPoint(L0 + E + 1 + g, B);
        return QRegion(poly, Qt::WindingFill);
    }
    case bsRound: return QRegion(QRect(L, T, std::max(0, R - L), std::max(0, B - T)), QRegion::Ellipse);
    case bsRoundRect: {
        // The edge value acts as the corner's diameter, so an edge of 10 gives a radius of 5;
        // dividing by 2.0 keeps the half of an odd edge.
        QPainterPath path;
        path.addRoundedRect(QRectF(L, T, std::max(0, R - L), std::max(0, B - T)), E / 2.0, E / 2.0);
        return QRegion(path.toFillPolygon().toPolygon(), Qt::WindingFill);
    }
    // A shape without an outline of its own gives an empty region, which ApplyShape never sets as
    // a mask.
    default: return QRegion();
    }
}

void TColorFrames::RebuildOuterRegion()
{
    // Kept for RebuildInnerRegion and for the background fill in paintEvent, so this has to run
    // before both.
    FSavedRect = TRect(0, 0, width(), height());
    FOuterRgn = BuildRegion(FSavedRect, 0);
}

void TColorFrames::RebuildInnerRegion()
{
    FInnerRgn = BuildRegion(FSavedRect, FBandTotal);
}

void TColorFrames::ApplyShape()
{
    RebuildOuterRegion();
    RebuildInnerRegion();
    QWidget *target = FFormAlign && parentWidget() ? parentWidget() : this;
    QRegion rgn = FOuterRgn;
    // With the background glow on, the mask is the inner region, so the bands are cut off; a 185
    // by 41 rectangle with a band total of 12 leaves 161 by 17 pixels.
    if (BkgndLightEffect->leOn())
        rgn = FInnerRgn;
    const bool full = BevelMain->bmShape() == bsRect || BevelMain->bmShape() == bsVariable || rgn.isEmpty();
    // A plain rectangle needs no mask unless the glow narrows it. An empty region clears the mask
    // without the glow and leaves the present mask alone with it.
    if (full && !BkgndLightEffect->leOn())
        target->clearMask();
    else if (!rgn.isEmpty())
        target->setMask(rgn);
}

void TColorFrames::resizeEvent(QResizeEvent *e)
{
    TBevelControl::resizeEvent(e);
    ApplyShape();
}

// Ties each band's parts to its current colour fields so that one loop can serve all three. The
// array is built anew on each call, but its pointers lead to the control's own members, so Set
// changes the real colours. The order here is not the drawing order, which has the distance band
// second.
std::array<TColorFrames::TBandRef, 3> TColorFrames::Bands()
{
    return {{{BevelOuterSub.get(), BevelOuterAction.get(), BevelOuterClick.get(), &FOuter1, &FOuter2},
             {BevelInnerSub.get(), BevelInnerAction.get(), BevelInnerClick.get(), &FInner1, &FInner2},
             {BevelDistanceSub.get(), BevelDistanceAction.get(), BevelDistanceClick.get(), &FDist1, &FDist2}}};
}

// Separate from LoadColors because MouseLeaveMsg needs the bands reset with the background
// untouched.
void TColorFrames::LoadBandColors()
{
    for (const TBandRef &b : Bands())
        b.Set(b.Sub->bpColor1(), b.Sub->bpColor2());
}

void TColorFrames::LoadColors()
{
    LoadBandColors();
    FBkgnd = BevelMain->bmBkgndColor();
}

// A band whose action is off keeps its present colours, so a caller that wants a fresh start loads
// the parts' colours first.
void TColorFrames::ApplyActionColors()
{
    for (const TBandRef &b : Bands())
        if (b.Action->acOn())
            b.Set(b.Action->acColor1(), b.Action->acColor2());
}

void TColorFrames::ActionColorsBack()
{
    for (const TBandRef &b : Bands())
        if (b.Action->acOn())
            b.Set(b.Sub->bpColor1(), b.Sub->bpColor2());
}

void TColorFrames::paintEvent(QPaintEvent *)
{
    if (!FPaintEnabled)
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing, false);
    // Band counts on from here, and for the octagons this counter is also the distance from the
    // edge, so it must start at 0 in each paint.
    FLineCounter = 0;
    RebuildOuterRegion();
    QWidget *par = parentWidget();
    const QColor parentColor = par ? par->palette().color(par->backgroundRole()) : palette().color(QPalette::Window);
    // The whole rectangle first takes the parent's colour; FBkgnd is painted only while the
    // background glow is on.
    p.fillRect(FSavedRect.ToQRect(), parentColor);
    if (FColorsNotLoaded) {
        LoadColors();
        FColorsNotLoaded = false;
    }
    RebuildInnerRegion();
    // a glowing background shows inside the bands
    if (BkgndLightEffect->leOn()) {
        p.save();
        p.setClipRegion(FInnerRgn);
        p.fillRect(rect(), ColorToQColor(FBkgnd));
        // Dropping the clip lets DrawBands paint outside the inner region again.
        p.restore();
    }
    DrawBands(p);
    FLineCount = FLineCounter;
}

void TColorFrames::DrawBands(QPainter &p)
{
    // Each Band call continues where the one before stopped, so the bands must be drawn from the
    // outside in. Rectangle, ellipse and rounded rectangle pass the position on by shrinking w;
    // the octagons leave w as it is and use FLineCounter.
    TRect w(0, 0, width(), height());
    const TBevelShape shape = BevelMain->bmShape();
    // 1. border line
    if (BevelMain->bmBorderLineWidth() > 0)
        Band(p, w, BevelMain->bmBorderLineColor(), BevelMain->bmBorderLineColor(), BevelMain->bmBorderLineWidth(),
             false, true);
    // 2. outer band; flat it is raised: light top-left, dark bottom-right with the defaults
    const int ow = BevelOuterSub->bpWidth();
    const TBevelFill of = BevelOuterSub->bpFill();
    // Symmetric fill grades up and back down: width 12 becomes 6 lines from colour 1 to 2 and 6
    // back. The bevelled octagon uses the same split without a gradient when it has no fill.
    if (of == bfSymm || (shape == bsPolyBevel && of == bfNone))
        SplitBand(p, w, FOuter1, FOuter2, ow, of == bfSymm);
    else if (of == bfUnsymm)
        Band(p, w, FOuter1, FOuter2, ow, true, false);
    else
        Band(p, w, FOuter2, FOuter1, ow, false, false);
    // 3. distance band
    const int d = BevelDistanceSub->bpWidth();
    // The check is needed because the flat case passes d / 2 + 1, which would still draw one line
    // at width 0.
    if (d > 0) {
        if (BevelDistanceSub->bpFill() == bfSymm)
            SplitBand(p, w, FDist1, FDist2, d, true);
        else if (BevelDistanceSub->bpFill() == bfUnsymm)
            Band(p, w, FDist1, FDist2, d, true, false);
        else
            Band(p, w, FDist1, FDist1, d / 2 + 1, false, false);
    }
    // 4. inner band; flat it is sunken: dark top-left, light bottom-right with the defaults
    const int iw = BevelInnerSub->bpWidth();
    if (iw > 0) {
        if (BevelInnerSub->bpFill() == bfSymm)
            SplitBand(p, w, FInner1, FInner2, iw, true);
        else
            Band(p, w, FInner1, FInner2, iw, BevelInnerSub->bpFill() == bfUnsymm, false);
    }
}

// The first half takes the odd line: 5 splits into 3 and 2, and 1 into 1 and 0, where Band draws
// nothing for the 0.
void TColorFrames::SplitBand(QPainter &p, TRect &w, TColor a, TColor b, int n, bool graded)
{
    Band(p, w, a, b, (n + 1) / 2, graded, false);
    Band(p, w, b, a, n / 2, graded, false);
}

void TColorFrames::Band(QPainter &p, TRect &w, TColor a, TColor b, int n, bool graded, bool border)
{
    // Leaves w and the line counter untouched, so a band of no width does not move the next one.
    if (n <= 0)
        return;
    const TBevelShape shape = BevelMain->bmShape();
    const int E = BevelMain->bmEdge();
    // While drawing, Right and Bottom name the last pixel instead of the one after it; the end of
    // the method undoes this. A rectangle of (0,0,185,41) with n 12 thus leaves as (12,12,173,29).
    w.Right -= 1;
    w.Bottom -= 1;
    const QColor cb = ColorToQColor(b);
    if (shape == bsRect || shape == bsRound || shape == bsRoundRect) {
        for (int i = 0; i < n; ++i) {
            ++FLineCounter;
            // A graded line has one colour all round, with steps from 1 to n; a flat one uses a
            // for the top-left sides and b for the bottom-right.
            const QColor c = ColorToQColor(graded ? StepColor(n, i + 1, a, b) : a);
            const QColor c2 = graded ? c : cb;
            const int L = w.Left, T = w.Top, R = w.Right, B = w.Bottom;
            // In a control too small for its bands nothing is drawn once the rectangle turns
            // inside out, but the shrinking and counting go on.
            if (R >= L && B >= T) {
                if (shape == bsRect) {
                    // (L,B) -> (L,T) -> (R,T) in the line colour, (R,T) -> (R,B) -> (L-1,B) in the second
                    if (R > L)
                        HLine(p, L, R - 1, T, c);
                    if (B > T)
                        VLine(p, L, T, B - 1, c);
                    // The top-right and bottom-left pixels belong to the second colour, which is
                    // why the first two lines stop one pixel short. The max keeps a pixel when
                    // only one row is left.
                    VLine(p, R, T, std::max(T, B - 1), c2);
                    HLine(p, L, R, B, c2);
                } else if (shape == bsRound) {
                    // Ellipses nested one pixel apart leave gaps on their curves; the wider pen
                    // covers them.
                    const int pw = (i > 0 && n > 2) ? 2 : 1;
                    const QRect q(L, T, R - L, B - T);
                    p.setBrush(Qt::NoBrush);
                    p.setPen(QPen(c, pw));
                    // Angles are in sixteenths of a degree, counter-clockwise from three o'clock,
                    // so this arc is the top-left half and the next one the bottom-right half.
                    p.drawArc(q, 45 * 16, 180 * 16);
                    p.setPen(QPen(c2, pw));
                    p.drawArc(q, 225 * 16, 180 * 16);
                } else {
                    // Only c is used for this shape, so even a flat band has the same colour on
                    // all sides.
                    const int pw = (i > 0 || border) ? 3 : 1;
                    p.setBrush(Qt::NoBrush);
                    p.setPen(QPen(c, pw));
                    // A wide pen straddles its path, so the path moves in by half the pen, 1.5 for
                    // a pen of 3, to keep the outer edge of the line at L and T.
                    if (pw == 1)
                        p.drawRoundedRect(QRect(L, T, R - L, B - T), E / 2.0, E / 2.0);
                    else
                        p.drawRoundedRect(QRectF(L + pw / 2.0, T + pw / 2.0, R - L - pw + 1, B - T - pw + 1), E / 2.0,
                                          E / 2.0);
                }
            }
            w.Inflate(-1, -1);
        }
        ++FLineCounter;
    } else if (shape == bsPolyButton || shape == bsPolyBevel) {
        int lastE = FLineCounter;
        const int L = w.Left, T = w.Top, R = w.Right, B = w.Bottom;
        for (int i = 0; i < n; ++i) {
            // e is the distance from the control's edge, counted through all bands so far. The
            // corner ends move by e / 2 along the sides, as in BuildRegion: with edge 10 and e 4
            // the top-left corner runs from (4,12) to (12,4).
            const int e = FLineCounter + i;
            const int h = e / 2;
            lastE = e;
            const QColor c = ColorToQColor(graded ? StepColor(n, i + 1, a, b) : a);
            const QColor c2 = graded ? c : cb;
            const QPoint pt[8] = {QPoint(L + e, B - E - h), QPoint(L + e, T + E + h), QPoint(L + E + h, T + e),
                                  QPoint(R - E - h, T + e), QPoint(R - e, T + E + h), QPoint(R - e, B - E - h),
                                  QPoint(R - E - h, B - e), QPoint(L + E + h, B - e)};
            // Halving e rounds down, so the slants advance unevenly: with edge 10 their x + y is
            // 10, 11, 13, 14 and 16 for e 0 to 4. Drawing the odd lines again one pixel inwards
            // fills the skipped 12 and 15.
            const bool odd = (e % 2) != 0;
            auto seg = [&](int k, const QColor &col, bool corner) {
                const QPoint a0 = pt[k], a1 = pt[(k + 1) % 8];
                p.setPen(QPen(col, 1));
                p.drawLine(a0, a1);
                if (corner && odd) {
                    // a corner drawn again one pixel further in
                    const int dx = (a0.x() + a1.x()) / 2 < (L + R) / 2 ? 1 : -1;
                    p.drawLine(a0 + QPoint(dx, 0), a1 + QPoint(dx, 0));
                }
            };
            // Clockwise from the left side: left, top-left, top and top-right in the first colour,
            // the remaining four in the second.
            seg(0, c, false);
            seg(1, c, true);
            seg(2, c, false);
            seg(3, c, true);
            seg(4, c2, false);
            seg(5, c2, true);
            seg(6, c2, false);
            seg(7, c2, true);
        }
        // The next band starts one line further in: from 0, a band of 12 uses offsets 0 to 11 and
        // leaves 12.
        FLineCounter = lastE + 1;
    }
    w.Right += 1;
    w.Bottom += 1;
}

// Click parts do not count here; LeftButtonDown sets FHovering itself, so pressing and releasing
// work without a hover effect.
bool TColorFrames::EffectOn() const
{
    return BevelOuterAction->acOn() || BevelInnerAction->acOn() || BevelDistanceAction->acOn() ||
           BevelOuterLightEffect->leOn() || BkgndLightEffect->leOn();
}

// Only asks for a paint; whether it draws is decided by FPaintEnabled when the paint event
// arrives.
void TColorFrames::Redraw()
{
    update();
}

// Callers pass the current colour as the start, so a glow reversed halfway goes on from the shade
// on show. Its steps come back as WM_LIGHTEFFECT messages in event().
void TColorFrames::RestartGlow(TLightEffectCtrl *fx, TColor from, TColor to, bool brighten)
{
    fx->Stop();
    fx->Start(from, to, fx->leTimer(), Handle(), brighten, fx->leLuminance(), fx->leLumStepWidth());
}

void TColorFrames::ApplyHoverColors()
{
    // While the button is down the final hover colours are set at once, with no running glow.
    if (FPressed) {
        SteadyHoverColors();
    } else {
        if (BevelOuterLightEffect->leOn())
            RestartGlow(BevelOuterLightEffect, FOuter2, BevelOuterSub->bpColor2(), true);
        ApplyActionColors();
    }
    FPaintEnabled = true;
    Redraw();
}

void TColorFrames::ApplyClickColors()
{
    // The bevelled octagon has no click colours, and Release skips its colour change for the same
    // reason.
    if (BevelMain->bmShape() != bsPolyBevel) {
        for (const TBandRef &b : Bands())
            if (b.Click->bcOn())
                b.Set(b.Click->bcColor1(), b.Click->bcColor2());
    }
    Redraw();
}

void TColorFrames::HoverColorsBack()
{
    if (FPressed) {
        FOuter1 = BevelOuterSub->bpColor1();
        FOuter2 = BevelOuterSub->bpColor2();
        FInner1 = BevelInnerSub->bpColor1();
        FInner2 = BevelInnerSub->bpColor2();
        FBkgnd = BevelMain->bmBkgndColor();
    } else {
        // The glow runs back from its present shade, while the action colours return in one step.
        if (BevelOuterLightEffect->leOn())
            RestartGlow(BevelOuterLightEffect, FOuter2, BevelOuterSub->bpColor2(), false);
        ActionColorsBack();
    }
    FPaintEnabled = true;
    Redraw();
}

void TColorFrames::SteadyHoverColors()
{
    // Starting from the parts' colours, not the current ones, keeps repeated calls from
    // brightening further. The action colours go on last and so win over the glow.
    LoadColors();
    if (BevelOuterLightEffect->leOn())
        FOuter2 = ShiftLuminance(BevelOuterSub->bpColor2(), BevelOuterLightEffect->leLuminance(), true);
    if (BkgndLightEffect->leOn())
        FBkgnd = ShiftLuminance(BevelMain->bmBkgndColor(), BkgndLightEffect->leLuminance(), true);
    ApplyActionColors();
}

void TColorFrames::Release()
{
    FPaintEnabled = false;
    if (BevelMain->bmShape() != bsPolyBevel)
        SteadyHoverColors();
    FPaintEnabled = true;
    Redraw();
    // Cleared here so that HoverColorsBack, when it follows in MouseLeaveMsg, takes its path for a
    // button that is up.
    FPressed = false;
}

void TColorFrames::StartLeaveCheck()
{
    // The timer is made on first need and calls DoLeaveCheck every 100 ms, which does nothing
    // unless a derived class overrides it. MouseLeaveMsg discards it.
    if (!FLeaveTimer) {
        FLeaveTimer = new QTimer(this);
        FLeaveTimer->setInterval(100);
        connect(FLeaveTimer, &QTimer::timeout, this, [this]() { DoLeaveCheck(); });
    }
    FLeaveTimer->start();
}

void TColorFrames::MouseEnterMsg()
{
    StartLeaveCheck();
    // FHovering keeps a repeated enter message from restarting the glow; the signals below are
    // sent each time.
    if (EffectOn() && !FHovering) {
        if (BkgndLightEffect->leOn())
            RestartGlow(BkgndLightEffect, FBkgnd, BevelMain->bmBkgndColor(), true);
        FPaintEnabled = false;
        FHovering = true;
        ApplyHoverColors();
        if (FPressed)
            ApplyClickColors();
    }
    emit OnEnter(this);
    emit OnMouseEnter(this);
}

void TColorFrames::MouseLeaveMsg()
{
    if (FLeaveTimer) {
        FLeaveTimer->stop();
        // deleteLater, because an overridden DoLeaveCheck could bring control here from inside the
        // timer's own timeout.
        FLeaveTimer->deleteLater();
        FLeaveTimer = nullptr;
    }
    if (EffectOn()) {
        // The test is against the outline, not the rectangle, so a pointer in a cut-off corner
        // counts as outside.
        const QPoint pt = mapFromGlobal(QCursor::pos());
        RebuildOuterRegion();
        if (FOuterRgn.contains(pt)) {
            // the pointer moved onto a child: the hover goes on
            if (!window()->isVisible()) {
                // the bands return to their parts' colours; the background stays
                FHovering = false;
                LoadBandColors();
                Redraw();
            } else if (window()->isEnabled()) {
                // The timer was discarded above, so it has to be started again for the hover to
                // stay watched.
                StartLeaveCheck();
            } else {
                HoverColorsBack();
                FHovering = false;
            }
        } else {
            FPaintEnabled = false;
            // Comes before the glow is reversed: except on the bevelled octagon it sets the full
            // hover colours, from which the fade back then starts.
            if (FPressed)
                Release();
            if (BkgndLightEffect->leOn())
                RestartGlow(BkgndLightEffect, FBkgnd, BevelMain->bmBkgndColor(), false);
            if (FHovering)
                HoverColorsBack();
            FHovering = false;
            // painting never stays switched off after a leave
            if (!FPaintEnabled) {
                // Reached when there was neither a press nor a hover, so that neither Release nor
                // HoverColorsBack switched painting on again.
                FPaintEnabled = true;
                Redraw();
            }
        }
    }
    emit OnMouseLeave(this);
    // Posted, not sent, so the parent handles its leave after this one is finished; Qt deletes the
    // event.
    if (auto *par = qobject_cast<TOwnControl *>(parentWidget()))
        QCoreApplication::postEvent(par, new QEvent(QEvent::Leave));
}

void TColorFrames::LeftButtonDown(QMouseEvent *)
{
    FPressed = true;
    FHovering = true;
    ApplyClickColors();
}

void TColorFrames::LeftButtonUp(QMouseEvent *)
{
    if (FHovering && FPressed)
        Release();
}

void TColorFrames::LeftButtonDblClick(QMouseEvent *)
{
    // Release clears FPressed, so a button-up that follows does nothing more.
    if (FHovering)
        Release();
}

bool TColorFrames::event(QEvent *e)
{
    if (TWinMessageEvent *m = AsWinMessage(e)) {
        // WParam carries the new colour and LParam the glow it belongs to.
        if (m->Msg == WM_LIGHTEFFECT) {
            if (m->LParam == 1) {
                FOuter2 = TColor(m->WParam);
            } else if (m->LParam == 2) {
                FPaintEnabled = true;
                FBkgnd = TColor(m->WParam);
            }
            Redraw();
            return true;
        }
        if (m->Msg == WM_BLINK) {
            // A blink swaps the outer band between its action colours and its part's colours; the
            // other bands stay as they are.
            if (m->WParam != 0) {
                FOuter1 = BevelOuterAction->acColor1();
                FOuter2 = BevelOuterAction->acColor2();
            } else {
                FOuter1 = BevelOuterSub->bpColor1();
                FOuter2 = BevelOuterSub->bpColor2();
            }
            Redraw();
            return true;
        }
    }
    return TBevelControl::event(e);
}
