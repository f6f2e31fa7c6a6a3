/*
 * Checks TCanvasPanelEx in three ways: by pixels grabbed from a shown Host, by property values
 * after a preset function has run, and by the enter and leave signals it sends while the pointer
 * moves. The pixel tests switch off or recolour the parts that could be mistaken for the one under
 * test. The hover test moves the real cursor and also sends events by hand, so its steps depend on
 * the state left by the ones before.
 */
#include "controls/CanvasPanelEx.h"
#include "tests/common/testutil.h"
#include "tests/controls/ctltest.h"

#include <QCursor>
#include <QTest>
#include <gtest/gtest.h>

using ctltest::At;
using ctltest::Contains;
using ctltest::Host;

namespace {

// Without antialiasing the text has pixels of exactly the font, shadow and disabled colours, which
// Contains looks for.
QFont PlainFont()
{
    QFont f;
    f.setPixelSize(18);
    f.setBold(true);
    f.setStyleStrategy(QFont::NoAntialias);
    return f;
}

} // namespace

TEST(CanvasPanel, DefaultsAndClientRect)
{
    Host host;
    // The panel is on the stack although it has a parent, so it must be declared after the host
    // and be destroyed before it.
    TCanvasPanelEx p(host.W.get());
    EXPECT_EQ(p.size(), QSize(185, 40));
    EXPECT_EQ(p.PanelMain->bmBorderLineWidth(), 1);
    EXPECT_EQ(p.PanelMain->bmBkgndColor(), clActiveBorder);
    EXPECT_EQ(p.Fill->fpKind(), fkNone);
    EXPECT_EQ(p.Fill->fpStyle(), gsVertical);
    EXPECT_EQ(p.BevelProp->bpWidth(), 1);
    EXPECT_EQ(p.Shape->shShape(), psRect);
    EXPECT_EQ(p.HitTest(), htNone);
    // Only the border line narrows the contents, not the bevel of width 1. With a line of 4, 185 x
    // 40 becomes 177 x 32.
    EXPECT_EQ(p.contentsRect(), QRect(1, 1, 183, 38));
    p.PanelMain->SetbmBorderLineWidth(4);
    EXPECT_EQ(p.contentsRect(), QRect(4, 4, 177, 32));
    // Switching the light effect on has no effect: the property still reads false.
    p.LightEffect->SetleOn(true);
    EXPECT_FALSE(p.LightEffect->leOn());
    // Values above the range are cut to its upper end, 240.
    p.LightEffect->SetleLuminance(999);
    EXPECT_EQ(p.LightEffect->leLuminance(), 240);
}

TEST(CanvasPanel, FaceBorderAndBevelColours)
{
    Host host(0x00FF00);
    auto *p = new TCanvasPanelEx(host.W.get());
    p->setGeometry(10, 10, 60, 30);
    p->show();
    // Three different bytes, so that swapped colour channels would show.
    p->PanelMain->SetbmBkgndColor(0x123456);
    p->PanelMain->SetbmBorderLineColor(0x000000);
    p->BevelProp->SetbpColor1(0x0000FF);
    p->BevelProp->SetbpColor2(0xFF0000);
    const QImage img = host.Grab(p);
    EXPECT_EQ(At(img, 0, 0), 0x000001u); // a black border is drawn as $000001
    EXPECT_EQ(At(img, 59, 29), 0x000001u);
    EXPECT_EQ(At(img, 1, 1), 0x0000FFu);   // bevel: top-left colour 1
    EXPECT_EQ(At(img, 58, 28), 0xFF0000u); // bottom-right colour 2
    EXPECT_EQ(At(img, 30, 15), 0x123456u); // the background, $BBGGRR
    // Reads the same pixel without the helper's conversion, as a check on the byte order itself:
    // $123456 is red 0x56, green 0x34, blue 0x12.
    EXPECT_EQ(img.pixelColor(30, 15), QColor(0x56, 0x34, 0x12));

    // an ellipse shows the parent's colour in its corners
    p->Shape->SetshShape(psEllipse);
    const QImage round = host.Grab(p);
    EXPECT_EQ(At(round, 0, 0), 0x00FF00u);
    EXPECT_EQ(At(round, 59, 29), 0x00FF00u);
    EXPECT_EQ(At(round, 30, 15), 0x123456u);
}

TEST(CanvasPanel, ShadingOn23PixelsHas12Outlines)
{
    Host host;
    auto *p = new TCanvasPanelEx(host.W.get());
    p->setGeometry(0, 0, 80, 23);
    p->show();
    // With no border and no bevel the shading starts at row 0.
    p->PanelMain->SetbmBorderLineWidth(0);
    p->BevelProp->SetbpWidth(0);
    p->Fill->SetfpKind(fkGrad);
    p->Fill->SetfpStyle(gs3D);
    p->Fill->SetfpColor1(0x000000);
    p->Fill->SetfpColor2(0x00F0F0);
    const QImage img = host.Grab(p);
    // Row 0 counts as the first colour and each change down to row 11 adds one, so 12 means that
    // no two neighbouring rows are alike. Row 11 is the middle of the 23 rows, and row 22 mirrors
    // row 0.
    int distinct = 1;
    for (int y = 1; y <= 11; ++y)
        distinct += At(img, 40, y) != At(img, 40, y - 1);
    EXPECT_EQ(distinct, 12);
    EXPECT_EQ(At(img, 40, 11), 0x00F0F0u);
    EXPECT_EQ(At(img, 40, 22), At(img, 40, 0));
}

TEST(CanvasPanel, CaptionColoursEnabledAndDisabled)
{
    struct Case {
        // The first two fields and the style are the input; the want flags say which of the four
        // caption colours must appear.
        bool enabled, shadow;
        bool wantFont, wantShadow, wantGrey, wantWhite;
        TCaptionStyle style = cdVertical;
    };
    const Case cases[] = {
        {true, false, true, false, false, false},
        {true, true, true, true, false, false},
        {false, true, false, false, true, true},
        // a stacked caption of a disabled panel has neither a shadow nor a white copy
        {false, true, false, false, true, false, cdHorizontal},
        {true, true, true, true, false, false, cdHorizontal},
    };
    for (const Case &c : cases) {
        Host host;
        auto *p = new TCanvasPanelEx(host.W.get());
        p->setGeometry(0, 0, 120, 40);
        p->show();
        p->setFont(PlainFont());
        // A dark face that matches none of the four colours searched for, so a hit can only come
        // from the caption.
        p->PanelMain->SetbmBkgndColor(0x404040);
        p->BevelProp->SetbpWidth(0); // the default bevel is grey and white
        p->SetFontColor(0x00FFFF);
        p->CaptionProp->cpShadow()->SetspColor(0x0000FF);
        p->CaptionProp->cpShadow()->SetspShadow(c.shadow);
        p->CaptionProp->SetcpVertAlign(cvMiddle);
        p->CaptionProp->SetcpStyle(c.style);
        p->SetCaption("WWW");
        p->setEnabled(c.enabled);
        const QImage img = host.Grab(p);
        EXPECT_EQ(Contains(img, 0x00FFFF), c.wantFont) << c.enabled << c.shadow << c.style;
        EXPECT_EQ(Contains(img, 0x0000FF), c.wantShadow) << c.enabled << c.shadow << c.style;
        EXPECT_EQ(Contains(img, 0x808080), c.wantGrey) << c.enabled << c.shadow << c.style;
        EXPECT_EQ(Contains(img, 0xFFFFFF), c.wantWhite) << c.enabled << c.shadow << c.style;
    }
}

TEST(CanvasPanel, PictureIsTransparentByItsCornerColourAndHasAGreyCopy)
{
    // Host green, face black and picture white all differ, so the pixel read at a transparent spot
    // tells which of them shows through.
    Host host(0x00FF00);
    auto *p = new TCanvasPanelEx(host.W.get());
    p->setGeometry(0, 0, 40, 40);
    p->show();
    p->PanelMain->SetbmBkgndColor(0x000000);
    QImage pic(8, 8, QImage::Format_RGB32);
    pic.fill(QColor(255, 255, 255)); // the bottom-left colour: transparent
    pic.setPixel(3, 3, qRgb(200, 0, 0));
    p->SetPicture(pic);
    p->ImageProp->SetipImage(true);
    p->ImageProp->SetipLeft(10);
    p->ImageProp->SetipTop(10);
    QImage img = host.Grab(p);
    // The picture starts at (10, 10), so its pixel (3, 3) lands on (13, 13).
    EXPECT_EQ(At(img, 13, 13), MakeColor(200, 0, 0));
    EXPECT_EQ(At(img, 11, 11), 0x000000u); // transparent: the face shows
    p->ImageProp->SetipGrayScale(true);
    img = host.Grab(p);
    EXPECT_EQ(At(img, 13, 13), 0x3C3C3Cu); // 0.3 * 200 = 60
    // The grey copy keeps the transparent corner.
    EXPECT_EQ(qAlpha(p->GrayPicture().pixel(0, 0)), 0);
}

TEST(CanvasPanel, Presets)
{
    struct Case {
        const char *name;
        void (*fn)(TCanvasPanelEx *);
        // True for the presets that leave a panel with tag 1 alone; SetOn and SetGreen apply to it
        // as well.
        bool skippedWhenLatched;
        int gray; // -1 unchanged
        TColor c1, c2, font;
        int cursor; // 1 hand, 0 default, -1 unchanged
    };
    const Case cases[] = {
        {"SetOn", CanvasBtnSetOn, false, 0, 0xBADDBA, 0xFFFFFF, 0x800000, 1},
        {"SetGreen", CanvasBtnSetGreen, false, 0, 0x008000, 0x00FF00, 0x800000, 1},
        {"MouseEnter", CanvasBtnMouseEnter, true, 0, 0xCCBABA, 0xFFFFFF, 0x800000, 1},
        {"SetOff", CanvasBtnSetOff, true, 1, 0x7C7C7C, 0xCACACA, 0x800000, 0},
        {"MouseDown", CanvasBtnMouseDown, true, -1, 0xAA6666, 0xFFE8E8, 0xFFFF00, -1},
        {"MouseUp", CanvasBtnMouseUp, true, 0, 0xCCBABA, 0xFFFFFF, 0x800000, -1},
    };
    for (const Case &c : cases) {
        for (bool latched : {false, true}) {
            TCanvasPanelEx p;
            // The starting values differ from what the presets set, so both a change and a skipped
            // preset can be seen. Grey stays true for -1 in the table, becomes true for 1 and
            // false for 0.
            p.ImageProp->SetipGrayScale(true);
            p.Fill->SetfpColor1(0x010203);
            p.Fill->SetfpColor2(0x040506);
            p.setCursor(Qt::CrossCursor);
            // The tag is the latch that the presets look at: 1 means latched.
            SetTag(&p, latched ? 1 : 0);
            c.fn(&p);
            const bool applied = !(latched && c.skippedWhenLatched);
            EXPECT_EQ(p.Fill->fpColor1(), applied ? c.c1 : 0x010203u) << c.name << latched;
            EXPECT_EQ(p.Fill->fpColor2(), applied ? c.c2 : 0x040506u) << c.name << latched;
            if (applied) {
                EXPECT_EQ(p.FontColor(), c.font) << c.name;
                EXPECT_EQ(p.ImageProp->ipGrayScale(), c.gray == -1 ? true : c.gray == 1) << c.name;
                const Qt::CursorShape want = c.cursor == 1   ? Qt::PointingHandCursor
                                             : c.cursor == 0 ? Qt::ArrowCursor
                                                             : Qt::CrossCursor;
                EXPECT_EQ(p.cursor().shape(), want) << c.name;
            } else {
                // A skipped preset must leave the grey picture on, as it was set above.
                EXPECT_TRUE(p.ImageProp->ipGrayScale()) << c.name;
            }
        }
    }
}

TEST(CanvasPanel, HoverReportsEnterOnceAndLeaveWhenThePointerIsOutside)
{
    Host host;
    auto *p = new TCanvasPanelEx(host.W.get());
    p->setGeometry(20, 20, 100, 60);
    auto *child = new QWidget(p);
    child->setGeometry(10, 10, 30, 30);
    p->show();
    // After this the panel changes its look by itself: the enter below gives the first colour of
    // the MouseEnter preset, the leave that of SetOff.
    WireCanvasButton(p);
    int enters = 0, leaves = 0;
    QObject::connect(p, &TOwnControl::OnMouseEnter, [&](QObject *) { ++enters; });
    QObject::connect(p, &TOwnControl::OnMouseLeave, [&](QObject *) { ++leaves; });

    // The cursor is moved along with the events because a leave message alone does not decide: it
    // counts only when the pointer is really outside the panel.
    QCursor::setPos(p->mapToGlobal(QPoint(50, 30)));
    QEnterEvent enter(QPointF(50, 30), QPointF(50, 30), p->mapToGlobal(QPointF(50, 30)));
    QCoreApplication::sendEvent(p, &enter);
    // A second enter while the pointer is already inside is not reported again.
    QCoreApplication::sendEvent(p, &enter);
    EXPECT_EQ(enters, 1);
    EXPECT_EQ(p->Fill->fpColor1(), 0xCCBABAu);

    // onto a child: no leave, neither now nor by the hover check
    QCursor::setPos(child->mapToGlobal(QPoint(5, 5)));
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(p, &leave);
    // Gives the hover check time to run, so that a false leave from it would be noticed too.
    QTest::qWait(450);
    EXPECT_EQ(leaves, 0);
    EXPECT_TRUE(p->PointerInside());

    // the pointer leaves without a leave message: the hover check reports it
    QCursor::setPos(host.W->mapToGlobal(QPoint(250, 150)));
    // No leave event is sent here, so the signal can only come from the hover check. The test
    // stops if it does not arrive, since the next enter counts only after a leave.
    ASSERT_TRUE(zeltest::waitFor([&] { return leaves > 0; }, 10000));
    EXPECT_EQ(leaves, 1);
    EXPECT_FALSE(p->PointerInside());
    EXPECT_EQ(p->Fill->fpColor1(), 0x7C7C7Cu);

    // a quick return is reported again
    QCursor::setPos(p->mapToGlobal(QPoint(50, 30)));
    QCoreApplication::sendEvent(p, &enter);
    EXPECT_EQ(enters, 2);
    QCursor::setPos(host.W->mapToGlobal(QPoint(250, 150)));
    // With the cursor outside, the leave message is reported at once, without waiting for the
    // hover check.
    QCoreApplication::sendEvent(p, &leave);
    EXPECT_EQ(leaves, 2);
    // The cursor is still outside, yet this enter is counted: after a reported leave the event
    // alone is enough.
    QCoreApplication::sendEvent(p, &enter);
    EXPECT_EQ(enters, 3);
}

TEST(CanvasPanel, HiddenParentPaintsNothing)
{
    // The parent is never shown, so the panel is not visible either.
    QWidget parent;
    auto *p = new TCanvasPanelEx(&parent);
    ctltest::PaintCounter pc(p);
    p->SetCaption("x");
    p->Fill->SetfpKind(fkGrad);
    // Lets any posted repaint arrive, so that a count of 0 does not just mean it was still
    // waiting.
    QCoreApplication::processEvents();
    EXPECT_EQ(pc.Count, 0);
    // The face can be rendered to an image even though the panel has never been on screen.
    const QImage face = p->RenderFace();
    EXPECT_FALSE(face.isNull());
}
