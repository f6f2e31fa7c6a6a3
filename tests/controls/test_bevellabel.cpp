/*
 * Checks TBevelLabel mostly by the pixels it produces. A test places a label in a shown Host, sets
 * its property objects, grabs the host cropped to the label and compares single pixels or searches
 * the image for a colour. Each element gets a colour of its own, so finding that colour proves the
 * element was drawn. Colours are $BBGGRR, so 0x0000FF is red.
 */
#include "controls/BevelLabel.h"
#include "tests/controls/ctltest.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

using ctltest::At;
using ctltest::Contains;
using ctltest::Host;

namespace {

// The host's widget is the parent and deletes the label, so callers must not. Without antialiasing
// the glyph pixels have exactly the font colour, which the searches for an exact colour rely on.
TBevelLabel *MakeLabel(Host &host, int w = 80, int h = 20)
{
    auto *l = new TBevelLabel(host.W.get());
    l->setGeometry(10, 10, w, h);
    QFont f;
    f.setPixelSize(14);
    f.setBold(true);
    f.setStyleStrategy(QFont::NoAntialias);
    l->setFont(f);
    l->show();
    // Delivers the paints caused by showing the label, so that a counter installed afterwards does
    // not see them.
    QCoreApplication::processEvents();
    return l;
}

// Leftmost and rightmost column holding the colour.
std::pair<int, int> ColumnsOf(const QImage &img, TColor c)
{
    // An image without the colour gives {width, -1}, so a negative second value means nothing was
    // found.
    int lo = img.width(), hi = -1;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            if (At(img, x, y) == c) {
                lo = std::min(lo, x);
                hi = std::max(hi, x);
            }
    return {lo, hi};
}

} // namespace

TEST(BevelLabel, Defaults)
{
    TBevelLabel l;
    EXPECT_EQ(l.size(), QSize(70, 15));
    EXPECT_EQ(l.LabelFill->fpKind(), fkNone);
    EXPECT_EQ(l.LabelFill->fpColor2(), 0xFFFFFFu);
    EXPECT_EQ(l.CaptionProp->cpAlignment(), caCenter);
    EXPECT_EQ(l.CaptionProp->cpVertAlign(), cvMiddle);
    EXPECT_EQ(l.Label3DFrame->frWidth(), 5);
    // A width of 0 is raised to 1, the smallest the frame accepts here.
    l.Label3DFrame->SetfrWidth(0);
    EXPECT_EQ(l.Label3DFrame->frWidth(), 1);
    EXPECT_EQ(l.LabelBevelOuter->bpStyle(), bsLowered);
}

TEST(BevelLabel, CaptionDrawsAtOnceOnlyWhenItChanges)
{
    Host host;
    TBevelLabel *l = MakeLabel(host);
    // The counter is a child of the label but lives on the stack. It must be declared after the
    // host, so that it is destroyed first and the label does not delete it.
    ctltest::PaintCounter pc(l);
    l->SetCaption("1234");
    EXPECT_EQ(pc.Count, 1); // at once, without the event loop
    l->SetCaption("1234");
    EXPECT_EQ(pc.Count, 1);

    // A hidden label stores the new caption without painting.
    l->hide();
    l->SetCaption("hidden");
    EXPECT_EQ(pc.Count, 1);
    EXPECT_EQ(l->Caption(), "hidden");
}

TEST(BevelLabel, FillBorderAndShape)
{
    Host host(0x00AA00);
    TBevelLabel *l = MakeLabel(host, 60, 20);
    l->LabelFill->SetfpColor1(0x0000FF);
    l->LabelBorder->SetfpWidth(1);
    l->LabelBorder->SetfpColor(0x000000);
    QImage img = host.Grab(l);
    // A black border reads as $000001, one step of red away from pure black.
    EXPECT_EQ(At(img, 0, 0), 0x000001u);
    EXPECT_EQ(At(img, 30, 10), 0x0000FFu);

    l->LabelShape->SetshShape(psRoundRect);
    l->LabelShape->SetshEdge(10);
    img = host.Grab(l);
    EXPECT_EQ(At(img, 0, 0), 0x00AA00u); // the parent shows outside the rounded corner
    EXPECT_EQ(At(img, 30, 10), 0x0000FFu);

    // symmetric vertical gradient: colour 1 at the edges, colour 2 in the middle
    l->LabelShape->SetshShape(psRect);
    // Without the border the gradient reaches rows 0 and 19.
    l->LabelBorder->SetfpWidth(0);
    l->LabelFill->SetfpColor1(0x000000);
    l->LabelFill->SetfpColor2(0xFFFFFF);
    l->LabelFill->SetfpKind(fkSym);
    l->LabelFill->SetfpStyle(gsVertical);
    img = host.Grab(l);
    // Black to white over about 10 rows is some 25 levels a row, so a tolerance of 30 allows an
    // offset of roughly one row.
    EXPECT_LE(ctltest::ColorDist(At(img, 30, 0), 0x000000), 30);
    EXPECT_LE(ctltest::ColorDist(At(img, 30, 19), 0x000000), 30);
    EXPECT_LE(ctltest::ColorDist(At(img, 30, 10), 0xFFFFFF), 30);
}

TEST(BevelLabel, ThreeDFrameFromColour1ToColour2)
{
    Host host;
    TBevelLabel *l = MakeLabel(host, 60, 20);
    l->LabelFill->SetfpColor1(0x00FFFF);
    l->Label3DFrame->SetfrKind(fkGrad);
    l->Label3DFrame->SetfrWidth(3);
    l->Label3DFrame->SetfrColor1(0x000000);
    l->Label3DFrame->SetfrColor2(0xFF0000);
    const QImage img = host.Grab(l);
    // A frame 3 pixels wide covers rows 0 to 2: colour 1 on the outermost, colour 2 on the
    // innermost. Row 5 already belongs to the fill.
    EXPECT_EQ(At(img, 30, 2), 0xFF0000u);
    EXPECT_EQ(At(img, 30, 0), 0x000000u);
    EXPECT_EQ(At(img, 30, 5), 0x00FFFFu);
}

TEST(BevelLabel, CaptionColoursAndShadow)
{
    struct Case {
        // The first two fields and the style are the input; the four flags between them say which
        // colours the image must hold.
        bool enabled, shadow;
        bool font, shadowColour, grey, white;
        TCaptionStyle style = cdVertical;
    };
    const Case cases[] = {
        {true, true, true, true, false, false},
        {true, false, true, false, false, false},
        {false, true, false, false, true, true},
        // a stacked caption of a disabled label has neither a shadow nor a white copy
        {false, true, false, false, true, false, cdHorizontal},
        {true, true, true, true, false, false, cdHorizontal},
    };
    // A new host for each case keeps settings from carrying over to the next one.
    for (const Case &c : cases) {
        Host host;
        TBevelLabel *l = MakeLabel(host, 90, 22);
        l->CaptionProp->SetcpStyle(c.style);
        l->LabelFill->SetfpColor1(0x404040);
        l->SetFontColor(0x80FF80);
        l->CaptionProp->cpShadow()->SetspColor(0x0000FF);
        l->CaptionProp->cpShadow()->SetspShadow(c.shadow);
        l->setEnabled(c.enabled);
        l->SetCaption("WMW");
        const QImage img = host.Grab(l);
        EXPECT_EQ(Contains(img, 0x80FF80), c.font) << c.enabled << c.shadow << c.style;
        EXPECT_EQ(Contains(img, 0x0000FF), c.shadowColour) << c.enabled << c.shadow << c.style;
        EXPECT_EQ(Contains(img, 0x808080), c.grey) << c.enabled << c.shadow << c.style;
        EXPECT_EQ(Contains(img, 0xFFFFFF), c.white) << c.enabled << c.shadow << c.style;
    }
}

TEST(BevelLabel, AlignmentsPlaceTheText)
{
    Host host;
    TBevelLabel *l = MakeLabel(host, 120, 22);
    l->LabelFill->SetfpColor1(0x000000);
    l->SetFontColor(0xFFFFFF);
    l->LabelBorder->SetfpWidth(1);
    // The border is red so that white columns can only come from the text.
    l->LabelBorder->SetfpColor(0x0000FF);
    l->SetCaption("II");
    l->CaptionProp->SetcpAlignment(caLeft);
    l->CaptionProp->SetcpXpos(2);
    const auto left = ColumnsOf(host.Grab(l), 0xFFFFFF);
    l->CaptionProp->SetcpAlignment(caRight);
    l->CaptionProp->SetcpXpos(0);
    const auto right = ColumnsOf(host.Grab(l), 0xFFFFFF);
    l->CaptionProp->SetcpAlignment(caCenter);
    const auto centre = ColumnsOf(host.Grab(l), 0xFFFFFF);
    // Stops here if no text was drawn, since the column limits below would mean nothing.
    ASSERT_GE(left.second, 0);
    EXPECT_GE(left.first, 3); // border + cpXpos
    EXPECT_LT(left.first, 12);
    // The label has columns 0 to 119 and the border takes the last one, which leaves 118 as the
    // last column for text.
    EXPECT_LE(right.second, 118); // inside the border
    EXPECT_GT(right.second, 100);
    EXPECT_NEAR((centre.first + centre.second) / 2, 60, 6);
}

TEST(BevelLabel, StackedCaptionStartsNoHigherThanTheParentTop)
{
    Host host;
    auto *l = new TBevelLabel(host.W.get());
    l->show();
    l->LabelFill->SetfpColor1(0x000000);
    l->SetFontColor(0xFFFFFF);
    QFont f;
    f.setPixelSize(12);
    f.setStyleStrategy(QFont::NoAntialias);
    l->setFont(f);
    l->CaptionProp->SetcpStyle(cdHorizontal);
    l->SetCaption("ABCDEFGH"); // far taller than the label
    // at the parent's top the first line starts at the label's top; 4 pixels lower it starts
    // 4 pixels above the label (the parent's top), so the text moves up with the label
    l->setGeometry(10, 0, 20, 30);
    const QImage atTop = l->RenderLabel();
    l->setGeometry(10, 4, 20, 30);
    const QImage lower = l->RenderLabel();
    // Without this, two images with no text at all would pass the comparison below.
    ASSERT_TRUE(Contains(atTop, 0xFFFFFF));
    // Row y of the lower label must match row y + 4 of the upper one, so 26 of the 30 rows are
    // compared; the last 4 have no counterpart. Only text or no text counts, not the exact
    // background.
    for (int y = 0; y + 4 < 30; ++y)
        for (int x = 0; x < 20; ++x)
            ASSERT_EQ(At(lower, x, y) == 0xFFFFFF, At(atTop, x, y + 4) == 0xFFFFFF) << x << "," << y;
}
