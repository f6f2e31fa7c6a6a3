/*
 * Checks the colour arithmetic and the drawing helpers of gengraf: conversions to HLS and CMYK,
 * colour steps, whole-image changes, gradients, shading rings and bevel frames. A TColor holds red
 * in its low byte, so 0x0000FF is red. The drawing tests start from a fully transparent image,
 * which lets the alpha value tell an untouched pixel from one painted black. Each painter is ended
 * before its image is read.
 */
#include "controls/gengraf.h"
#include "tests/controls/ctltest.h"

#include <QPainter>
#include <gtest/gtest.h>

using ctltest::Alpha;
using ctltest::At;
using ctltest::ColorDist;

namespace {

// The format needs an alpha channel, and the fill is required because a new QImage starts with
// undefined pixels.
QImage Blank(int w, int h)
{
    QImage img(w, h, QImage::Format_ARGB32);
    img.fill(Qt::transparent);
    return img;
}

// RGBToHLS packs the three parts into one number; this takes them apart again for comparison.
THLSVector HLS(TColor c)
{
    return UnpackHLS(RGBToHLS(c));
}

} // namespace

TEST(GenGrafHLS, KnownColoursAndRoundTrip)
{
    struct Case {
        TColor c;
        int h, l, s;
    };
    // The scale for all three parts ends at 240. A full turn of hue is 240 as well, so yellow at
    // 60 degrees is 40 and blue at 240 degrees is 160. Maroon has half the red of pure red, hence
    // luminance 60 instead of 120. Black and white have no hue and report 160.
    const Case cases[] = {
        {0x0000FF, 0, 120, 240},   // red
        {0x00FF00, 80, 120, 240},  // lime
        {0xFF0000, 160, 120, 240}, // blue
        {0x00FFFF, 40, 120, 240},  // yellow
        {0x000080, 0, 60, 240},    // maroon
        {0xFFFFFF, 160, 240, 0},   {0x000000, 160, 0, 0},
    };
    for (const Case &c : cases) {
        const THLSVector v = HLS(c.c);
        EXPECT_EQ(v.Hue, c.h) << std::hex << c.c;
        EXPECT_EQ(v.Luminance, c.l) << std::hex << c.c;
        EXPECT_EQ(v.Saturation, c.s) << std::hex << c.c;
        EXPECT_EQ(HLSToRGB(v.Hue, v.Luminance, v.Saturation), c.c) << std::hex << c.c;
    }
    // the packing: hue low byte, luminance next, saturation third
    EXPECT_EQ(RGBToHLS(0x000080), (0) | (60 << 8) | (240 << 16));
}

TEST(GenGrafHLS, GreysHaveNoSaturationAndIgnoreHue)
{
    for (int g : {1, 64, 128, 200, 254}) {
        const THLSVector v = HLS(MakeColor(g, g, g));
        EXPECT_EQ(v.Saturation, 0);
        EXPECT_EQ(v.Hue, 160);
    }
    // With saturation 0 the luminance alone decides the result, so different hues must give the
    // same grey.
    EXPECT_EQ(HLSToRGB(0, 120, 0), HLSToRGB(200, 120, 0));
    EXPECT_EQ(HLSToRGB(17, 240, 0), 0xFFFFFFu);
}

TEST(GenGrafHLS, ShiftLuminanceClampsAmountAndResult)
{
    const TColor c = 0x3060A0;
    // A negative amount counts as 0. The comparison is with a shift by 0 rather than with c, so
    // rounding on the way through HLS does not matter.
    EXPECT_EQ(ShiftLuminance(c, -5, true), ShiftLuminance(c, 0, true));
    EXPECT_EQ(ShiftLuminance(c, 300, true), 0xFFFFFFu);
    EXPECT_EQ(ShiftLuminance(c, 300, false), 0x000000u);
    EXPECT_EQ(ShiftLuminance(0xFFFFFF, 50, true), 0xFFFFFFu);
    const THLSVector before = HLS(0x0000FF), after = HLS(ShiftLuminance(0x0000FF, 40, false));
    // Pure red has luminance 120, so this expects 80 with the hue unchanged.
    EXPECT_EQ(after.Luminance, before.Luminance - 40);
    EXPECT_EQ(after.Hue, before.Hue);
}

TEST(GenGrafColor, StepColorAndColorSteps)
{
    int r, g, b;
    StepColor(0, 5, 0x102030, 0xFFFFFF, r, g, b);
    EXPECT_EQ(MakeColor(r, g, b), 0x102030u);
    int r2, g2, b2;
    // A step count above 255 is treated as 255. From 0 to 255 each step is then exactly 1 and step
    // 7 gives 7; dividing by 300 would give less.
    StepColor(300, 7, 0x000000, 0xFFFFFF, r, g, b);
    StepColor(255, 7, 0x000000, 0xFFFFFF, r2, g2, b2);
    EXPECT_EQ(r, r2);
    EXPECT_EQ(r, 7);
    // truncating division toward zero, also downwards
    StepColor(3, 2, 0x0000FF, 0x000000, r, g, b);
    EXPECT_EQ(r, 255 - 2 * 85);
    StepColor(4, 1, 0x000064, 0x000000, r, g, b); // (0 - 100) div 4 = -25
    EXPECT_EQ(r, 75);
    double dr, dg, db;
    // A count of 0 must yield steps of 0 instead of dividing by zero.
    ColorSteps(0, 0, 0xFFFFFF, dr, dg, db);
    EXPECT_EQ(dr, 0.0);
    ColorSteps(255, 0x0000FF, 0x000000, dr, dg, db);
    EXPECT_DOUBLE_EQ(dr, -1.0);
    EXPECT_DOUBLE_EQ(dg, 0.0);
    int sr, sg, sb;
    SplitColor(0x123456, sr, sg, sb);
    EXPECT_EQ(sr, 0x56);
    EXPECT_EQ(sg, 0x34);
    EXPECT_EQ(sb, 0x12);
}

TEST(GenGrafColor, CmykConversions)
{
    quint8 c, m, y, k;
    // Black is 255 minus the largest channel, and the inks are what remains. Here the largest is
    // 255, so k is 0 and m is 255 - 128 = 127. For (100, 100, 50), k is 155 and y is 255 - 50 -
    // 155 = 50.
    RGBToCMYK(255, 128, 0, c, m, y, k);
    EXPECT_EQ(c, 0);
    EXPECT_EQ(m, 127);
    EXPECT_EQ(y, 255);
    EXPECT_EQ(k, 0);
    RGBToCMYK(100, 100, 50, c, m, y, k);
    EXPECT_EQ(k, 155);
    EXPECT_EQ(c, 0);
    EXPECT_EQ(y, 50);
    quint8 r, g, b;
    // Each channel is 255 minus ink minus black: 255 - 0 - 60 = 195 and 255 - 50 - 60 = 145. For
    // blue, 200 + 60 = 260 exceeds 255 and the result stops at 0.
    CMYKToRGB(0, 50, 200, 60, r, g, b);
    EXPECT_EQ(r, 195);
    EXPECT_EQ(g, 145);
    EXPECT_EQ(b, 0); // ink + k above 254
    quint8 mc = 30, mm = 40, my = 50, mk = 240;
    // The common grey is 30, but black has room for just 255 - 240 = 15. So 15 moves over, leaving
    // 30 - 15 = 15 and 50 - 15 = 35.
    MoveGreyToBlack(mc, mm, my, mk);
    EXPECT_EQ(mk, 255);
    EXPECT_EQ(mc, 15);
    EXPECT_EQ(my, 35);
}

TEST(GenGrafImage, GrayScaleRoundsHalfToEvenAndKeepsAlpha)
{
    QImage img(4, 1, QImage::Format_ARGB32);
    // The weights are 0.3 for red, 0.6 for green and 0.1 for blue. Values that end in exactly one
    // half show the rounding to the even neighbour.
    img.setPixel(0, 0, qRgba(5, 0, 0, 255));   // 1.5 -> 2
    img.setPixel(1, 0, qRgba(15, 0, 0, 255));  // 4.5 -> 4
    img.setPixel(2, 0, qRgba(0, 0, 5, 255));   // 0.5 -> 0
    img.setPixel(3, 0, qRgba(10, 200, 30, 0)); // 3 + 120 + 3 = 126, transparent
    // The image is changed in place and the same pointer comes back; null in gives null out.
    ASSERT_EQ(MakeGrayScale(&img), &img);
    EXPECT_EQ(qRed(img.pixel(0, 0)), 2);
    EXPECT_EQ(qBlue(img.pixel(0, 0)), 2);
    EXPECT_EQ(qGreen(img.pixel(1, 0)), 4);
    EXPECT_EQ(qRed(img.pixel(2, 0)), 0);
    EXPECT_EQ(qAlpha(img.pixel(3, 0)), 0);
    EXPECT_EQ(MakeGrayScale(nullptr), nullptr);
}

TEST(GenGrafImage, ShiftBitmapLuminanceCapsAt240)
{
    QImage src(2, 1, QImage::Format_RGB32);
    src.setPixel(0, 0, qRgb(200, 0, 0));
    // This grey has a luminance of about 226, so adding 30 passes the top of 240 and must end in
    // white.
    src.setPixel(1, 0, qRgb(240, 240, 240));
    QImage dst(2, 1, QImage::Format_RGB32);
    dst.fill(Qt::black);
    ShiftBitmapLuminance(src, 30, dst);
    ASSERT_FALSE(dst.isNull());
    const TColor p0 = QColorToColor(dst.pixelColor(0, 0));
    EXPECT_EQ(HLS(p0).Luminance, HLS(MakeColor(200, 0, 0)).Luminance + 30);
    EXPECT_EQ(QColorToColor(dst.pixelColor(1, 0)), 0xFFFFFFu);
    // A null target stays null: the function does not create an image for the caller.
    QImage none;
    ShiftBitmapLuminance(src, 30, none);
    EXPECT_TRUE(none.isNull());
}

// Where each style puts colour 1 and colour 2 (black to white, so colour 1 is dark).
struct GradCase {
    TGradStyle style;
    const char *name;
    QPoint darkAt, lightAt; // fractions of the size in percent
};

// GoogleTest finds this by argument lookup, so it must stay in the namespace of GradCase. Without
// it a failure would print the parameter as raw bytes.
void PrintTo(const GradCase &c, std::ostream *os)
{
    *os << c.name;
}

class GradientStyle : public ::testing::TestWithParam<GradCase> {};

TEST_P(GradientStyle, EndsAtTheNamedCornersAndLeavesNoGaps)
{
    const GradCase &c = GetParam();
    // The larger size has more than 256 pixels each way, so some neighbouring lines must share a
    // grey. That is where gaps between strips could open.
    for (QSize sz : {QSize(120, 60), QSize(300, 280)}) {
        QImage img = Blank(sz.width(), sz.height());
        {
            // The inner block destroys the painter, and so finishes the drawing, before pixels are
            // read.
            QPainter p(&img);
            FillGradient(&p, TRect(0, 0, sz.width(), sz.height()), 0x000000, 0xFFFFFF, c.style);
        }
        // Turns percentages into a pixel. 100 percent of 120 would be column 120, one past the
        // end, so the result is held at 119.
        auto at = [&](QPoint pct) {
            return At(img, std::min(sz.width() - 1, pct.x() * sz.width() / 100),
                      std::min(sz.height() - 1, pct.y() * sz.height() / 100));
        };
        EXPECT_LE(ColorDist(at(c.darkAt), 0x000000), 40) << c.name << " " << sz.width();
        EXPECT_LE(ColorDist(at(c.lightAt), 0xFFFFFF), 40) << c.name << " " << sz.width();
        for (int y = 0; y < sz.height(); ++y)
            for (int x = 0; x < sz.width(); ++x)
                ASSERT_EQ(Alpha(img, x, y), 255) << c.name << " gap at " << x << "," << y;
    }
}

// The corner styles are named after the corner that holds colour 2: gsCornerTopLeft is light at
// (0, 0) and dark at the opposite end. The symmetric style is light at half the width. The last
// argument turns the name into part of the test name, so names must be unique and made of letters,
// digits or underscores.
INSTANTIATE_TEST_SUITE_P(GenGraf, GradientStyle,
                         ::testing::Values(GradCase{gsHorizontal, "horizontal", {0, 50}, {100, 50}},
                                           GradCase{gsVertical, "vertical", {50, 0}, {50, 100}},
                                           GradCase{gsCornerTopLeft, "cornerTL", {100, 100}, {0, 0}},
                                           GradCase{gsCornerTopRight, "cornerTR", {0, 100}, {100, 0}},
                                           GradCase{gsCornerBottomRight, "cornerBR", {0, 0}, {100, 100}},
                                           GradCase{gsCornerBottomLeft, "cornerBL", {100, 0}, {0, 100}},
                                           GradCase{gsDiagonalRising, "rising", {0, 100}, {100, 0}},
                                           GradCase{gsDiagonalFalling, "falling", {0, 0}, {100, 100}},
                                           GradCase{gsSymmetric, "symmetric", {0, 50}, {50, 50}},
                                           GradCase{gsPyramid, "pyramid", {0, 0}, {100, 100}}),
                         [](const ::testing::TestParamInfo<GradCase> &i) { return std::string(i.param.name); });

TEST(GenGrafFill, HorizontalEndsExactlyInColour2)
{
    QImage img = Blank(100, 10);
    QPainter p(&img);
    FillGradient(&p, TRect(0, 0, 100, 10), 0x0000FF, 0xFF0000, gsHorizontal);
    p.end();
    // The right end must be exact, while the left may be slightly off colour 1, since the first
    // strip can already be a step on.
    EXPECT_EQ(At(img, 99, 5), 0xFF0000u);
    EXPECT_LE(ColorDist(At(img, 0, 5), 0x0000FF), 10);
    // the red channel falls from left to right, never rising
    for (int x = 1; x < 100; ++x)
        EXPECT_LE(At(img, x, 5) & 0xFF, At(img, x - 1, 5) & 0xFF);
}

TEST(GenGrafFill, EmptyRectanglesPaintNothing)
{
    struct Case {
        TGradStyle style;
        TRect r;
    };
    // The rectangles are left, top, right, bottom, so most of these have no height or no width.
    // gs3D is different: its rectangle is 64 by 64, and FillGradient still paints nothing for that
    // style.
    const Case cases[] = {
        {gsHorizontal, TRect(5, 5, 60, 5)},
        {gsVertical, TRect(5, 5, 60, 5)},
        {gsCornerTopLeft, TRect(5, 5, 60, 5)},
        {gsCornerBottomRight, TRect(5, 5, 60, 5)},
        {gsDiagonalRising, TRect(5, 5, 60, 5)},
        {gsDiagonalFalling, TRect(5, 5, 60, 5)},
        {gsSymmetric, TRect(5, 5, 5, 40)},
        {gsPyramid, TRect(5, 5, 5, 5)},
        {gs3D, TRect(0, 0, 64, 64)},
    };
    for (const Case &c : cases) {
        QImage img = Blank(64, 64);
        QPainter p(&img);
        FillGradient(&p, c.r, 0x000000, 0xFFFFFF, c.style);
        p.end();
        bool painted = false;
        for (int y = 0; y < 64 && !painted; ++y)
            for (int x = 0; x < 64 && !painted; ++x)
                painted = Alpha(img, x, y) != 0;
        EXPECT_FALSE(painted) << "style " << int(c.style);
    }
}

TEST(GenGrafFill, SymmetricVerticalAndHorizontalMirrorTheHalves)
{
    // The odd height gives one true middle row: 30 lies equally far from 0 and 60. The image below
    // does the same with 81 columns and middle 40.
    QImage img = Blank(80, 61);
    QPainter p(&img);
    FillGradientEx(&p, TRect(0, 0, 80, 61), 0x000000, 0xFFFFFF, gsVertical, true);
    p.end();
    EXPECT_LE(ColorDist(At(img, 40, 0), 0x000000), 12);
    EXPECT_LE(ColorDist(At(img, 40, 60), 0x000000), 12);
    EXPECT_LE(ColorDist(At(img, 40, 30), 0xFFFFFF), 12);

    QImage h = Blank(81, 20);
    QPainter q(&h);
    FillGradientEx(&q, TRect(0, 0, 81, 20), 0x000000, 0xFFFFFF, gsHorizontal, true);
    q.end();
    EXPECT_LE(ColorDist(At(h, 0, 10), 0x000000), 12);
    EXPECT_LE(ColorDist(At(h, 80, 10), 0x000000), 12);
    EXPECT_LE(ColorDist(At(h, 40, 10), 0xFFFFFF), 12);
}

TEST(GenGrafFill, StripGradientAndRainbow)
{
    QImage img = Blank(256, 8);
    QPainter p(&img);
    FillStripGradient(&p, TRect(0, 0, 256, 8), 0x000000, 0xFFFFFF, false);
    p.end();
    EXPECT_EQ(At(img, 255, 4), 0xFFFFFFu);
    EXPECT_EQ(At(img, 0, 4), 0x010101u); // the first strip is already one step on
    // Counts the changes between neighbouring columns. From 0x010101 to white there are 255 greys
    // for 256 columns, so 250 allows few repeats.
    int distinct = 1;
    for (int x = 1; x < 256; ++x)
        distinct += At(img, x, 4) != At(img, x - 1, 4);
    EXPECT_GE(distinct, 250);

    QImage rb = Blank(500, 4);
    QPainter r(&rb);
    FillRainbow(&r, TRect(0, 0, 500, 4), false);
    r.end();
    // Red, yellow, green, cyan, blue and magenta: six colours bound five spans of 100 columns.
    // Each span is checked at its first column, and the last colour at column 499.
    const TColor expect[6] = {0x0000FF, 0x00FFFF, 0x00FF00, 0xFFFF00, 0xFF0000, 0xFF00FF};
    for (int k = 0; k < 5; ++k)
        EXPECT_LE(ColorDist(At(rb, k * 100, 2), expect[k]), 4) << k;
    EXPECT_EQ(At(rb, 499, 2), expect[5]);
}

TEST(GenGrafShading, RingsStepFromColour1ToColour2)
{
    struct Case {
        int h, depth;
    };
    // Depths 12 and 7 fill heights 23 and 14 right to the middle, so row y of the middle column
    // crosses ring y. Depth 1 leaves a single ring.
    for (const Case c : {Case{23, 12}, Case{14, 7}, Case{9, 1}}) {
        QImage img = Blank(60, c.h);
        QPainter p(&img);
        DrawShading3D(&p, TRect(0, 0, 60, c.h), 0x000000, 0x00C8FF, c.depth, 0, 0, 0, false);
        p.end();
        // one ring per line along the middle column, the last one in colour 2
        int distinct = 1;
        for (int y = 1; y < c.depth; ++y)
            distinct += At(img, 30, y) != At(img, 30, y - 1);
        EXPECT_EQ(distinct, c.depth) << c.h;
        // The last ring must be colour 2 itself; eleven of twelve steps alone would leave red
        // short of 255.
        EXPECT_EQ(At(img, 30, c.depth - 1), 0x00C8FFu) << c.h;
        // The outermost ring is step 0, which is colour 1. With depth 1 it is also the last ring,
        // and there colour 2 wins.
        if (c.depth > 1) {
            int r, g, b;
            StepColor(c.depth, 0, 0x000000, 0x00C8FF, r, g, b);
            EXPECT_EQ(At(img, 30, 0), MakeColor(r, g, b));
        }
    }
    // depth 1: a single outline in colour 2, the inside untouched
    QImage one = Blank(20, 20);
    QPainter p(&one);
    DrawShading3D(&p, TRect(0, 0, 20, 20), 0x000000, 0x0000FF, 1, 0, 0, 0, false);
    p.end();
    EXPECT_EQ(At(one, 0, 0), 0x0000FFu);
    EXPECT_EQ(At(one, 19, 19), 0x0000FFu);
    EXPECT_EQ(Alpha(one, 10, 10), 0);
}

TEST(GenGrafShading, ShrinkAndShapes)
{
    QImage img = Blank(20, 20);
    QPainter p(&img);
    // The final flag moves the right and bottom edges in by one, to 18. The second call does not
    // shrink, so it would have marked (19, 19) if the unknown shape were drawn.
    DrawShading3D(&p, TRect(0, 0, 20, 20), 0x000000, 0x0000FF, 1, 0, 0, 0, true);
    DrawShading3D(&p, TRect(0, 0, 20, 20), 0x000000, 0x00FF00, 1, 0, 3, 0, false); // no such shape
    p.end();
    EXPECT_EQ(At(img, 18, 18), 0x0000FFu);
    EXPECT_EQ(Alpha(img, 19, 19), 0);

    for (int shape : {1, 2}) {
        QImage s = Blank(30, 30);
        QPainter q(&s);
        // Depth 15 is half of 30, so the rings close at the centre and the whole column can be
        // checked for holes.
        DrawShading3D(&q, TRect(0, 0, 30, 30), 0x000000, 0x0000FF, 15, 10, shape, 0, false);
        q.end();
        EXPECT_EQ(At(s, 15, 15), 0x0000FFu) << shape;
        EXPECT_EQ(Alpha(s, 0, 0), 0) << shape; // the corner lies outside the outline
        // no holes between the rings
        for (int y = 4; y < 26; ++y)
            EXPECT_EQ(Alpha(s, 15, y), 255) << shape << " y " << y;
    }
}

TEST(GenGrafFrame3D, TopLeftAndBottomRightColours)
{
    QImage img = Blank(10, 8);
    QPainter p(&img);
    TRect r(0, 0, 10, 8);
    Frame3D(&p, r, 0x0000FF, 0x00FF00, 2);
    p.end();
    // The rectangle is passed by reference and comes back reduced by the width of 2 on each side,
    // ready for the content.
    EXPECT_EQ(r, TRect(2, 2, 8, 6));
    EXPECT_EQ(At(img, 0, 0), 0x0000FFu);
    EXPECT_EQ(At(img, 5, 1), 0x0000FFu);
    // The two shared corners, top right and bottom left, belong to the second colour.
    EXPECT_EQ(At(img, 9, 0), 0x00FF00u);
    EXPECT_EQ(At(img, 0, 7), 0x00FF00u);
    EXPECT_EQ(At(img, 8, 4), 0x00FF00u);
    EXPECT_EQ(Alpha(img, 4, 4), 0);
}
