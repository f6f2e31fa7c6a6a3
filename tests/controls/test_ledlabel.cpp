/*
 * Checks TLedLabel, a small lamp whose shade depends on its colour, on/off state and fill kind.
 * The first tests read the chosen colours or grab the painted pixels. The later ones cover time: a
 * lit lamp can go out through a timer, and for a short while after going out it refuses to light
 * again. Those tests wait in real time, with generous upper limits for slow machines.
 */
#include "controls/LedLabel.h"
#include "tests/common/testutil.h"
#include "tests/controls/ctltest.h"

#include <QElapsedTimer>
#include <QTest>
#include <QThread>
#include <gtest/gtest.h>

using ctltest::At;
using ctltest::Host;

TEST(LedLabel, Defaults)
{
    TLedLabel led;
    EXPECT_EQ(led.size(), QSize(10, 10));
    EXPECT_EQ(led.LedColor->llColor(), lcdRed);
    EXPECT_EQ(led.LedShape->shShape(), psRect);
    EXPECT_EQ(led.LedShape->shEdge(), 5);
    EXPECT_EQ(led.LedFill->fpKind(), fkNone);
    EXPECT_EQ(led.LedBevelInner->bpStyle(), bsRaised);
    EXPECT_EQ(led.LedBevelOuter->bpStyle(), bsLowered);
    EXPECT_FALSE(led.LedOn());
    EXPECT_EQ(led.LedAutoOff(), 0);
    EXPECT_TRUE(led.Visible());
    EXPECT_EQ(led.SolidColor(), 0x000080u);
    EXPECT_EQ(led.LedColor->llCustomColor()->ccColor1Off(), 0x00003Eu);
    EXPECT_EQ(led.LedColor->llCustomColor()->ccColor2On(), 0x0000FFu);
}

TEST(LedLabel, ColourTable)
{
    struct Case {
        TColorLed color;
        bool on;
        // flat is the solid colour with no gradient; g1 and g2 are the gradient's ends; gs is the
        // solid colour once a gradient kind is set.
        TColor flat, g1, g2, gs;
    };
    // Red is the low byte, so lcdBlue when lit, 0xFFFF00, has blue and green at full. The
    // lcdCustom rows rely on the default custom colours.
    const Case cases[] = {
        {lcdRed, true, 0x0000FF, 0x0000FF, 0x9BCDFF, 0x0000E8},
        {lcdRed, false, 0x000080, 0x000000, 0x000080, 0x000080},
        {lcdGreen, true, 0x00FF00, 0x5BB700, 0x80FF80, 0x00C100},
        {lcdGreen, false, 0x008000, 0x002B00, 0x008000, 0x006600},
        {lcdYellow, true, 0x00FFFF, 0x00D7D7, 0xCAFFFF, 0x00FFFF},
        {lcdYellow, false, 0x008080, 0x002D2D, 0x008080, 0x002D2D},
        {lcdGray, true, 0xC0C0C0, 0xC0C0C0, 0xF2F2F2, 0xC0C0C0},
        {lcdGray, false, 0x808080, 0x333333, 0x808080, 0x808080},
        {lcdOrange, true, 0x0080FF, 0x4080FF, 0xA4D1FF, 0x0080FF},
        {lcdOrange, false, 0x004E9B, 0x000040, 0x0060BF, 0x003871},
        {lcdBlue, true, 0xFFFF00, 0xFF8000, 0xFFFF00, 0xC08000},
        {lcdBlue, false, 0x800000, 0x400000, 0xFF0000, 0x800000},
        {lcdCustom, true, 0x5C5C5C, 0x5C5C5C, 0x0000FF, 0x5C5C5C},
        {lcdCustom, false, 0x00003E, 0x00003E, 0x000080, 0x00003E},
    };
    for (const Case &c : cases) {
        TLedLabel led;
        led.LedColor->SetllColor(c.color);
        led.SetLedOn(c.on);
        // This must be read before the fill kind changes, because SolidColor answers differently
        // afterwards: lit green goes from 0x00FF00 to 0x00C100.
        EXPECT_EQ(led.SolidColor(), c.flat) << int(c.color) << c.on;
        led.LedFill->SetfpKind(fkSym);
        EXPECT_EQ(led.GradColor1(), c.g1) << int(c.color) << c.on;
        EXPECT_EQ(led.GradColor2(), c.g2) << int(c.color) << c.on;
        EXPECT_EQ(led.SolidColor(), c.gs) << int(c.color) << c.on;
    }
}

TEST(LedLabel, PaintsItsShadeAndLeavesTheParentOutsideTheShape)
{
    struct Case {
        TPanelShape shape;
        TColorLed color;
        bool on;
        TColor centre;
        bool cornerIsParent;
    };
    const Case cases[] = {
        {psRect, lcdGreen, true, 0x00FF00, false},
        {psEllipse, lcdYellow, false, 0x008080, true},
        {psRoundRect, lcdBlue, true, 0xFFFF00, true},
    };
    for (const Case &c : cases) {
        // The host's colour differs from all the lamp colours used here, so a corner in that
        // colour was left unpainted by the shape.
        Host host(0x0000AA);
        auto *led = new TLedLabel(host.W.get());
        led->setGeometry(10, 10, 14, 14);
        led->show();
        led->LedShape->SetshShape(c.shape);
        led->LedColor->SetllColor(c.color);
        led->SetLedOn(c.on);
        const QImage img = host.Grab(led);
        EXPECT_EQ(At(img, 7, 7), c.centre) << int(c.shape);
        EXPECT_EQ(At(img, 0, 0) == 0x0000AAu, c.cornerIsParent) << int(c.shape);
    }
}

TEST(LedLabel, BorderRingsAndBevels)
{
    Host host(0x0000AA);
    auto *led = new TLedLabel(host.W.get());
    led->setGeometry(0, 0, 20, 20);
    led->show();
    led->LedColor->SetllColor(lcdGreen);
    led->SetLedOn(true);
    led->LedBorder->SetfpColor(0x000000);
    led->LedBorder->SetfpWidth(1);
    // 9 is cut to the upper limit of 5. The value is set back to 1 before painting.
    led->LedColor->SetllBorder(9);
    EXPECT_EQ(led->LedColor->llBorder(), 5);
    led->LedColor->SetllBorder(1);
    led->LedBevelOuter->SetbpWidth(1);
    QImage img = host.Grab(led);
    EXPECT_EQ(At(img, 0, 0), 0x000001u); // black drawn as $000001
    EXPECT_EQ(At(img, 1, 1), 0xFFFFFFu); // lowered outer bevel: colour 2 top-left
    EXPECT_EQ(At(img, 18, 18), 0x808080u);
    EXPECT_EQ(At(img, 10, 10), 0x00FF00u);
}

TEST(LedLabel, AutoOffValuesAreClamped)
{
    TLedLabel led;
    // 0 means no automatic switching off and is kept. Other values are held between 50 and 10000,
    // so -3 becomes 50 rather than 0.
    for (auto [in, out] : {std::pair{20, 50}, {20000, 10000}, {500, 500}, {0, 0}, {-3, 50}}) {
        led.SetLedAutoOff(in);
        EXPECT_EQ(led.LedAutoOff(), out) << in;
    }
}

TEST(LedLabel, AutoOffGoesOutAboutHalfASecondAfterTheFirstSwitchOn)
{
    TLedLabel led;
    led.SetLedAutoOff(100);
    QElapsedTimer t;
    t.start();
    led.SetLedOn(true);
    led.SetLedOn(true);
    EXPECT_TRUE(led.LedOn());
    EXPECT_TRUE(led.AutoOffTimerActive());
    // Waiting this way lets events through, which the lamp's timer needs in order to fire.
    ASSERT_TRUE(zeltest::waitFor([&] { return !led.LedOn(); }, 10000));
    EXPECT_GE(t.elapsed(), 400); // the 500 ms timer, whatever LedAutoOff holds
    EXPECT_FALSE(led.AutoOffTimerActive());
}

TEST(LedLabel, StaysDarkAtLeast100msAfterGoingOut)
{
    TLedLabel led;
    led.SetLedAutoOff(300);
    led.SetLedOn(true);
    led.SetLedOn(false);
    led.SetLedOn(true); // at once: ignored
    EXPECT_FALSE(led.LedOn());
    // 150 ms is past the 100 ms lock. Sleeping runs no event loop, so the lamp must accept the
    // next call by elapsed time alone, without help from a timer event.
    QThread::msleep(150);
    led.SetLedOn(true);
    EXPECT_TRUE(led.LedOn());
}

TEST(LedLabel, AutoOffZeroWhileLitLetsThePendingTickSwitchOffOnce)
{
    TLedLabel led;
    led.SetLedAutoOff(100);
    led.SetLedOn(true);
    // Setting 0 does not cancel the tick already under way, so the lamp still goes out once.
    led.SetLedAutoOff(0);
    ASSERT_TRUE(zeltest::waitFor([&] { return !led.LedOn(); }, 10000));
    led.SetLedOn(true);
    // 700 ms outlasts the 500 ms timer, and qWait delivers events, so a tick left running would
    // switch the lamp off here.
    QTest::qWait(700);
    EXPECT_TRUE(led.LedOn());
}

TEST(LedLabel, OwnVisibleFlagDrawsNothing)
{
    Host host;
    auto *led = new TLedLabel(host.W.get());
    led->setGeometry(5, 5, 12, 12);
    led->show();
    // Lets the paints caused by show() happen before counting starts.
    QCoreApplication::processEvents();
    ctltest::PaintCounter pc(led);
    led->SetLedOn(true); // drawn at once
    // No events are processed in between, so the paint must have happened inside SetLedOn.
    EXPECT_EQ(pc.Count, 1);
    led->SetVisible(false);
    led->SetLedOn(false);
    EXPECT_EQ(pc.Count, 1);
    const QImage img = host.Grab(led);
    EXPECT_EQ(At(img, 6, 6), 0x204060u); // the next repaint of the parent shows no LED
}
