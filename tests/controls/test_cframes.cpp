/*
 * Checks how TColorFrames paints its bevel bands, which colours it currently uses and which
 * regions it covers. The painting tests put a 120 by 60 frame on a Host of known colour, set
 * widths and colours, grab the frame and read single pixels; a pixel in the host's colour means
 * nothing was painted there. The colour tests paint once first, because that paint loads the
 * current colours, and then let messages or enter and leave events change what CurrentColor gives.
 * Pixel positions count from the frame's own top left corner, so its last row is 59.
 */
#include "controls/CFrames.h"
#include "tests/controls/ctltest.h"

#include <QCoreApplication>
#include <QCursor>
#include <QEnterEvent>
#include <gtest/gtest.h>

using ctltest::At;
using ctltest::Host;

namespace {

// Gives the colour k steps of n on the way from a to b. It asks StepColor itself, so the band
// tests prove which step lands on which line, not the arithmetic.
TColor Step(int n, int k, TColor a, TColor b)
{
    int r, g, bl;
    StepColor(n, k, a, b, r, g, bl);
    return MakeColor(r, g, bl);
}

// The frame is a child of the host's widget, so the tests do not delete it. The rectangles and
// rows expected below depend on the default size of 120 by 60.
TColorFrames *MakeFrame(Host &host, int w = 120, int h = 60)
{
    auto *f = new TColorFrames(host.W.get());
    f->setGeometry(10, 10, w, h);
    f->show();
    return f;
}

} // namespace

TEST(ColorFrames, DefaultsInsetTheClientRectBy12)
{
    Host host;
    TColorFrames *f = MakeFrame(host);
    EXPECT_EQ(f->BevelOuterSub->bpWidth(), 12);
    EXPECT_EQ(f->BevelOuterSub->bpFill(), bfUnsymm);
    EXPECT_EQ(f->BevelMain->bmBkgndColor(), 0xC0C0C0u);
    EXPECT_EQ(f->BevelMain->bmEdge(), 10);
    // 120 - 2 * 12 = 96 wide and 60 - 2 * 12 = 36 high.
    EXPECT_EQ(f->contentsRect(), QRect(12, 12, 96, 36));
    EXPECT_TRUE(f->HitTestRgn());
    // These ids match the last argument of WM_LIGHTEFFECT in the glow test: 1 recolours the outer
    // band, 2 the background.
    EXPECT_EQ(f->BevelOuterLightEffect->EffectId, 1);
    EXPECT_EQ(f->BkgndLightEffect->EffectId, 2);
    f->BevelInnerSub->SetbpWidth(2);
    f->BevelMain->SetbmBorderLineWidth(1);
    // Widths add up on each side: 12 + 2 + 1 = 15, which leaves 120 - 30 = 90 by 60 - 30 = 30.
    EXPECT_EQ(f->contentsRect(), QRect(15, 15, 90, 30));
    TColorFrames fresh;
    EXPECT_EQ(fresh.size(), QSize(185, 41));
}

TEST(ColorFrames, NoBandsPaintOnlyTheParentColour)
{
    Host host(0x336699);
    TColorFrames *f = MakeFrame(host);
    f->BevelOuterSub->SetbpWidth(0);
    EXPECT_EQ(f->contentsRect(), f->rect());
    const QImage img = host.Grab(f);
    for (int y = 0; y < img.height(); y += 3)
        for (int x = 0; x < img.width(); x += 3)
            ASSERT_EQ(At(img, x, y), 0x336699u) << x << "," << y;
}

// The lines of a band along the top edge (rows from the outside inward) and the bottom edge.
TEST(ColorFrames, BandLinesByFillKind)
{
    // Red and green go from 0 to 240, which divides evenly by 3 and by 2: the way up gives 80,
    // 160, 240 and the way back 120, 0, with no rounding.
    const TColor c1 = 0x000000, c2 = 0x00F0F0;
    struct Case {
        const char *name;
        TBevelFill fill;
        int width;
        // Both lists run from the outer edge inward, so bottom[0] is row 59. The left edge is
        // checked against top as well.
        std::vector<TColor> top, bottom;
    };
    const Case cases[] = {
        // symmetric: 3 lines from colour 1 to colour 2, then 2 back
        {"symm5",
         bfSymm,
         5,
         {Step(3, 1, c1, c2), Step(3, 2, c1, c2), Step(3, 3, c1, c2), Step(2, 1, c2, c1), Step(2, 2, c2, c1)},
         {Step(3, 1, c1, c2), Step(3, 2, c1, c2), Step(3, 3, c1, c2), Step(2, 1, c2, c1), Step(2, 2, c2, c1)}},
        {"unsymm3",
         bfUnsymm,
         3,
         {Step(3, 1, c1, c2), Step(3, 2, c1, c2), Step(3, 3, c1, c2)},
         {Step(3, 1, c1, c2), Step(3, 2, c1, c2), Step(3, 3, c1, c2)}},
        // flat: colour 2 top-left, colour 1 bottom-right (raised)
        {"none2", bfNone, 2, {c2, c2}, {c1, c1}},
    };
    for (const Case &c : cases) {
        Host host(0x102030);
        TColorFrames *f = MakeFrame(host);
        f->BevelOuterSub->SetbpColor1(c1);
        f->BevelOuterSub->SetbpColor2(c2);
        f->BevelOuterSub->SetbpFill(c.fill);
        f->BevelOuterSub->SetbpWidth(c.width);
        const QImage img = host.Grab(f);
        for (int i = 0; i < int(c.top.size()); ++i) {
            EXPECT_EQ(At(img, 60, i), c.top[i]) << c.name << " top line " << i;
            EXPECT_EQ(At(img, 60, 59 - i), c.bottom[i]) << c.name << " bottom line " << i;
            EXPECT_EQ(At(img, i, 30), c.top[i]) << c.name << " left line " << i;
        }
        // The first row inside the band must still show the host, which catches a band drawn one
        // line too wide.
        EXPECT_EQ(At(img, 60, c.width), 0x102030u) << c.name;
        // A symmetric band counts two lines more than its width, the other kinds one more: width 5
        // gives 7, width 3 gives 4.
        EXPECT_EQ(f->LineCount(), c.fill == bfSymm ? c.width + 2 : c.width + 1) << c.name;
    }
}

TEST(ColorFrames, FlatDistanceBandDrawsHalfPlusOneLinesInColour1)
{
    Host host(0x102030);
    TColorFrames *f = MakeFrame(host);
    f->BevelOuterSub->SetbpWidth(0);
    f->BevelDistanceSub->SetbpColor1(0x0000FF);
    f->BevelDistanceSub->SetbpWidth(4);
    const QImage img = host.Grab(f);
    // Width 4 gives 4 / 2 + 1 = 3 painted lines, rows 0 to 2; row 3 lies within the width but
    // keeps the host's colour.
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(At(img, 60, i), 0x0000FFu) << i;
        EXPECT_EQ(At(img, 60, 59 - i), 0x0000FFu) << i;
    }
    EXPECT_EQ(At(img, 60, 3), 0x102030u);
}

TEST(ColorFrames, FormAlignFillsTheParentAndShapesIt)
{
    QWidget form;
    form.resize(200, 120);
    auto *f = new TColorFrames(&form);
    // Qt holds back the resize event of a hidden widget until it is shown, so the form must be
    // visible before its size changes below.
    form.show();
    f->BevelMain->SetbmShape(bsRound);
    f->SetFormAlign(true);
    EXPECT_EQ(f->geometry(), form.rect());
    form.resize(260, 150);
    EXPECT_EQ(f->geometry(), QRect(0, 0, 260, 150));
    // An empty region contains no point, so without this check the test of the corner (1, 1) would
    // pass on a form that has no mask.
    ASSERT_FALSE(form.mask().isEmpty());
    EXPECT_FALSE(form.mask().contains(QPoint(1, 1)));
    EXPECT_TRUE(form.mask().contains(QPoint(130, 75)));
    f->SetFormAlign(false);
    EXPECT_TRUE(form.mask().isEmpty());
}

TEST(ColorFrames, GlowAndBlinkMessagesSetTheCurrentColours)
{
    Host host;
    TColorFrames *f = MakeFrame(host);
    host.Grab(f); // the first paint loads the colours
    f->BevelOuterAction->SetacColor1(0x0000FF);
    f->BevelOuterAction->SetacColor2(0x00FF00);
    ASSERT_TRUE(SendMessage(f->Handle(), WM_LIGHTEFFECT, 0x00AA00, 1));
    EXPECT_EQ(f->CurrentColor(1), 0x00AA00u);
    ASSERT_TRUE(SendMessage(f->Handle(), WM_LIGHTEFFECT, 0x112233, 2));
    EXPECT_EQ(f->CurrentColor(6), 0x112233u);
    // Blinking on replaces both outer colours by the action's pair, including the one the glow has
    // just set; blinking off brings the part's own colour back.
    SendMessage(f->Handle(), WM_BLINK, 1, 0);
    EXPECT_EQ(f->CurrentColor(0), 0x0000FFu);
    EXPECT_EQ(f->CurrentColor(1), 0x00FF00u);
    const QImage img = host.Grab(f);
    // The outer band is 12 wide by default, so row 0 is step 1 of 12: red 255 - 21 = 234, green 0
    // + 21 = 21.
    EXPECT_EQ(At(img, 60, 0), Step(12, 1, 0x0000FF, 0x00FF00));
    SendMessage(f->Handle(), WM_BLINK, 0, 0);
    EXPECT_EQ(f->CurrentColor(0), 0x808080u);
}

TEST(ColorFrames, ActionColoursWhileHoveringAndExclusionWithTheGlow)
{
    Host host;
    TColorFrames *f = MakeFrame(host);
    host.Grab(f);
    f->BevelOuterLightEffect->SetleOn(true);
    f->BevelOuterAction->SetacColor1(0x0000FF);
    f->BevelOuterAction->SetacColor2(0x00FF00);
    f->BevelOuterAction->SetacOn(true);
    EXPECT_FALSE(f->BevelOuterLightEffect->leOn()); // the action switches the glow off

    int enters = 0, leaves = 0;
    QObject::connect(f, &TOwnControl::OnMouseEnter, [&](QObject *) { ++enters; });
    QObject::connect(f, &TOwnControl::OnMouseLeave, [&](QObject *) { ++leaves; });
    // The pointer is moved as well as the event sent, so that both agree on where the mouse is.
    QCursor::setPos(f->mapToGlobal(QPoint(60, 30)));
    QEnterEvent enter(QPointF(60, 30), QPointF(60, 30), f->mapToGlobal(QPointF(60, 30)));
    QCoreApplication::sendEvent(f, &enter);
    EXPECT_TRUE(f->Hovering());
    EXPECT_EQ(f->CurrentColor(0), 0x0000FFu);
    EXPECT_EQ(enters, 1);

    // The frame covers x 10 to 129 and y 10 to 69 of the host, so this point is well outside it.
    QCursor::setPos(host.W->mapToGlobal(QPoint(280, 190)));
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(f, &leave);
    EXPECT_FALSE(f->Hovering());
    EXPECT_TRUE(f->PaintingEnabled());
    EXPECT_EQ(f->CurrentColor(0), 0x808080u);
    EXPECT_EQ(leaves, 1);
}

TEST(ColorFrames, HitTestSwitchesTheClickPartOff)
{
    TColorFrames f;
    f.BaseClick()->SetbcOn(true);
    f.SetHitTest(htForm);
    EXPECT_FALSE(f.BaseClick()->bcOn());
    EXPECT_EQ(f.HitTest(), htForm);
}

// The inner octagon comes in by the band total on its straight edges and by the bmEdge plus
// half the band total along the edges at its corners.
TEST(ColorFrames, InnerOctagonFollowsTheBands)
{
    TColorFrames f;
    f.resize(120, 60);
    f.BevelMain->SetbmShape(bsPolyButton); // bmEdge 10, outer band 12: c = 12, half 6
    // The cut at the top left runs from (12, 16) to (16, 12), where x + y = 28. The point (13, 13)
    // sums to 26 and falls outside, although it is past both straight edges at 12.
    const QRegion inner = f.InnerRegion();
    ASSERT_FALSE(inner.isEmpty());
    EXPECT_TRUE(inner.contains(QPoint(14, 20))); // the left edge runs from y 16 to 43
    EXPECT_TRUE(inner.contains(QPoint(14, 41)));
    EXPECT_TRUE(inner.contains(QPoint(20, 14))); // the top edge from x 16 to 104
    EXPECT_TRUE(inner.contains(QPoint(100, 14)));
    EXPECT_FALSE(inner.contains(QPoint(11, 30))); // outside the straight edges
    EXPECT_FALSE(inner.contains(QPoint(60, 11)));
    EXPECT_FALSE(inner.contains(QPoint(13, 13))); // cut off at the corner
    // The outer outline ignores the bands: x = 1 is inside halfway down, and just the corner is
    // cut.
    const QRegion outer = f.OuterRegion();
    EXPECT_TRUE(outer.contains(QPoint(1, 30)));
    EXPECT_FALSE(outer.contains(QPoint(1, 1)));
}

// A leave while the pointer is still over the frame of a hidden window gives the bands their
// parts' colours back and keeps the (glowing) background.
TEST(ColorFrames, LeaveInHiddenWindowRestoresBandsOnly)
{
    TColorFrames f;
    f.resize(120, 60);
    f.grab(); // the first paint loads the colours
    f.BevelOuterAction->SetacColor1(0x0000FF);
    f.BevelOuterAction->SetacOn(true);
    QEnterEvent enter(QPointF(60, 30), QPointF(60, 30), QPointF(60, 30));
    QCoreApplication::sendEvent(&f, &enter);
    ASSERT_EQ(f.CurrentColor(0), 0x0000FFu);
    ASSERT_TRUE(SendMessage(f.Handle(), WM_LIGHTEFFECT, 0x112233, 2));
    QCursor::setPos(f.mapToGlobal(QPoint(60, 30)));
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(&f, &leave);
    EXPECT_FALSE(f.Hovering());
    EXPECT_EQ(f.CurrentColor(0), 0x808080u);
    EXPECT_EQ(f.CurrentColor(6), 0x112233u);
}
