/*
 * Exercises two animators that report through window messages, the change notifications of bevel
 * parts, and the mouse dragging of a canvas panel. The animators are given a window handle instead
 * of a callback, so a recorder object registers itself as a handle and collects what arrives while
 * the test waits with the event loop running. Each test then checks the number, order and contents
 * of the collected messages. The drag tests feed press, move and release events to the panel and
 * compare positions before and after.
 */
#include "controls/BevCtrl.h"
#include "controls/CanvasPanelEx.h"
#include "tests/common/testutil.h"
#include "tests/controls/ctltest.h"

#include <QCursor>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// A window-message target recording what the animators send.
class Recorder : public QObject {
public:
    // Registering in the constructor means Handle is valid as soon as a Recorder exists, so a test
    // can pass it to an animator at once.
    Recorder() { Handle = RegisterWindowHandle(this); }
    HWND Handle = 0;
    struct Msg {
        quint32 msg;
        WPARAM w;
        LPARAM l;
    };
    std::vector<Msg> Got;

protected:
    bool event(QEvent *e) override
    {
        // Only window messages are recorded and consumed; other events go on to QObject, which
        // still has to handle its own.
        if (TWinMessageEvent *m = AsWinMessage(e)) {
            Got.push_back({m->Msg, m->WParam, m->LParam});
            return true;
        }
        return QObject::event(e);
    }
};

} // namespace

TEST(LightEffectCtrl, SettersClampAndNotify)
{
    TLightEffectCtrl fx;
    int changes = 0;
    fx.OnChange = [&](TPersistent *s) {
        EXPECT_EQ(s, &fx);
        ++changes;
    };
    // Values outside the range are pulled to the nearest end: 5000 becomes 1000 and -1 becomes 0.
    fx.SetleTimer(5000);
    EXPECT_EQ(fx.leTimer(), 1000);
    fx.SetleTimer(-1);
    EXPECT_EQ(fx.leTimer(), 0);
    fx.SetleLuminance(300);
    EXPECT_EQ(fx.leLuminance(), 240);
    // The lower bound of the step depends on the luminance. With the luminance at 240 from the
    // call above, a step of 0 is raised to 1; with luminance 0, as in the object further down, it
    // stays 0.
    fx.SetleLumStepWidth(0);
    EXPECT_EQ(fx.leLumStepWidth(), 1);
    fx.SetleLumStepWidth(500);
    EXPECT_EQ(fx.leLumStepWidth(), 240);
    // None of the setters so far has notified. SetleOn is different: it notifies on each call, so
    // two calls with the same value count as 2.
    EXPECT_EQ(changes, 0);
    fx.SetleOn(false); // same value still notifies
    fx.SetleOn(false);
    EXPECT_EQ(changes, 2);

    TLightEffectCtrl dark;
    dark.SetleLuminance(0);
    dark.SetleLumStepWidth(0);
    EXPECT_EQ(dark.leLumStepWidth(), 0);

    TLightEffectCtrl copy;
    copy.Assign(fx);
    EXPECT_EQ(copy.leTimer(), 0);
    EXPECT_EQ(copy.leLuminance(), 240);
    EXPECT_EQ(copy.leLumStepWidth(), 240);
}

TEST(LightEffectCtrl, LimitZeroOrStepZeroSendsOneStep)
{
    Recorder rec;
    TLightEffectCtrl fx;
    // The id comes back as the LPARAM of the message, which lets a receiver tell several effects
    // apart.
    fx.EffectId = 7;
    // from luminance 120 towards a colour of luminance 60 with headroom 60: limit 0
    fx.Start(0x0000FF, 0x000080, 10, rec.Handle, true, 60, 5);
    ASSERT_TRUE(zeltest::waitFor([&] { return !rec.Got.empty(); }, 10000));
    // The first message has already arrived; the extra 100 ms give a second one time to show up,
    // so the size check really means exactly one.
    QTest::qWait(100);
    ASSERT_EQ(rec.Got.size(), 1u);
    EXPECT_EQ(rec.Got[0].msg, WM_LIGHTEFFECT);
    EXPECT_EQ(rec.Got[0].l, 7);
    EXPECT_FALSE(fx.Running());

    // a step of 0 never reaches its limit: the run ends after one step instead of forever
    Recorder rec0;
    fx.Start(0x000080, 0x000080, 5, rec0.Handle, true, 60, 0);
    ASSERT_TRUE(zeltest::waitFor([&] { return !rec0.Got.empty(); }, 10000));
    QTest::qWait(60);
    EXPECT_EQ(rec0.Got.size(), 1u);
    EXPECT_FALSE(fx.Running());
}

TEST(LightEffectCtrl, RunsClimbOrFallToTheirEnds)
{
    struct Case {
        TColor from, to;
        bool brighten;
        int headroom, step, endLum;
    };
    // a glow from the colour of luminance 60 up to its end colour (60) plus 60; a fade from
    // white down to luminance 60
    const Case cases[] = {{0x000080, 0x000080, true, 60, 7, 120}, {0xFFFFFF, 0x000080, false, 0, 30, 60}};
    for (const Case &c : cases) {
        Recorder rec;
        TLightEffectCtrl fx;
        fx.Start(c.from, c.to, 5, rec.Handle, c.brighten, c.headroom, c.step);
        ASSERT_TRUE(zeltest::waitFor([&] { return !fx.Running(); }, 10000));
        ASSERT_FALSE(rec.Got.empty());
        // Both start values lie just outside the luminance range 0 to 240, so the first message
        // passes the comparison whatever its luminance.
        int last = c.brighten ? -1 : 241;
        for (const auto &m : rec.Got) {
            // WPARAM carries the colour of the step. Luminance must never turn back on the way,
            // though two equal neighbours are accepted.
            const THLSVector v = UnpackHLS(RGBToHLS(TColor(m.w)));
            if (c.brighten)
                EXPECT_GE(int(v.Luminance), last);
            else
                EXPECT_LE(int(v.Luminance), last);
            last = v.Luminance;
            EXPECT_EQ(v.Hue, 0); // the end colour's hue
        }
        // The colour has been through RGB and back to HLS, where rounding can shift the luminance
        // by one.
        EXPECT_NEAR(last, c.endLum, 1);
        // The limit is the luminance distance to cover, and the message count is that distance
        // divided by the step, rounded up. The glow gives (60 + 6) / 7 = 9 messages, the fade (180
        // + 29) / 30 = 6.
        const int limit = c.brighten ? c.headroom : 240 - 60;
        EXPECT_EQ(int(rec.Got.size()), (limit + c.step - 1) / c.step);
    }
}

TEST(BlinkingCtrl, TogglesAndSendsZeroWhenSwitchedOff)
{
    Recorder rec;
    TBlinkingCtrl b;
    b.Target = rec.Handle;
    b.SetInterval(10);
    int changes = 0;
    b.OnChange = [&](TPersistent *) { ++changes; };
    b.SetOn(true);
    ASSERT_TRUE(zeltest::waitFor([&] { return rec.Got.size() >= 3; }, 10000));
    EXPECT_EQ(rec.Got[0].w, 1);
    EXPECT_EQ(rec.Got[1].w, 0);
    EXPECT_EQ(rec.Got[2].w, 1);
    // The second round switches off what is already off. It still notifies, so together with
    // SetOn(true) there are three changes, while the blinks themselves add none. The event loop
    // does not run between the call and the check, so after a last blink of 1 the closing 0 must
    // arrive inside SetOn.
    for (int tries = 0; tries < 2; ++tries) {
        b.SetOn(false);
        ASSERT_FALSE(rec.Got.empty());
        EXPECT_EQ(rec.Got.back().msg, WM_BLINK);
        EXPECT_EQ(rec.Got.back().w, 0);
    }
    const size_t n = rec.Got.size();
    QTest::qWait(60);
    EXPECT_EQ(rec.Got.size(), n);
    EXPECT_EQ(changes, 3);
}

TEST(BevCtrlParts, NotificationRules)
{
    // One counter serves three parts with different rules. The click part notifies even when
    // handed false, the action stores its colour silently, and the sub-control notifies for the
    // first width of 3 but not for the repeat, which leaves n at 2.
    int n = 0;
    TBevelClick click;
    click.OnChange = [&](TPersistent *) { ++n; };
    click.SetbcOn(false);
    EXPECT_EQ(n, 1);
    TAction act;
    act.OnChange = [&](TPersistent *) { ++n; };
    act.SetacColor1(0x123456);
    EXPECT_EQ(n, 1);
    EXPECT_EQ(act.acColor1(), 0x123456u);
    TBevelSubCtrl sub;
    sub.OnChange = [&](TPersistent *) { ++n; };
    sub.SetbpWidth(3);
    sub.SetbpWidth(3);
    EXPECT_EQ(n, 2);
    TBevelSubCtrl other;
    other.Assign(sub);
    EXPECT_EQ(other.bpWidth(), 3);
}

// Dragging by hit test moves the control, its parent or its form by the pointer's travel.
TEST(OwnControl, HitTestDragsTheChosenTarget)
{
    for (THitTest mode : {htNone, htSelf, htParent, htForm}) {
        ctltest::Host host(0x000000, 400, 300);
        host.W->move(100, 100);
        auto *mid = new QWidget(host.W.get());
        mid->setGeometry(50, 50, 300, 200);
        auto *panel = new TCanvasPanelEx(mid);
        panel->setGeometry(20, 20, 100, 40);
        panel->show();
        mid->show();
        panel->SetHitTest(mode);
        // Positions of the panel and its parent are relative to their own parent widget. Moving
        // the middle widget or the form therefore leaves the positions inside it unchanged, and
        // only the chosen target may differ.
        const QPoint self0 = panel->pos(), mid0 = mid->pos(), form0 = host.W->pos();
        QTest::mousePress(panel, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
        // A move during a drag has no button of its own but reports the left one as held, hence
        // NoButton followed by LeftButton.
        QMouseEvent move(QEvent::MouseMove, QPointF(25, 15), panel->mapToGlobal(QPointF(25, 15)), Qt::NoButton,
                         Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(panel, &move);
        QTest::mouseRelease(panel, Qt::LeftButton, Qt::NoModifier, QPoint(25, 15));
        // The travel is the move position minus the press position: (25, 15) - (5, 5) = (20, 10).
        const QPoint d(20, 10);
        EXPECT_EQ(panel->pos(), mode == htSelf ? self0 + d : self0) << int(mode);
        EXPECT_EQ(mid->pos(), mode == htParent ? mid0 + d : mid0) << int(mode);
        EXPECT_EQ(host.W->pos(), mode == htForm ? form0 + d : form0) << int(mode);
        // HitFlag outlives the release, whereas Dragging is already false again.
        EXPECT_EQ(panel->HitFlag(), mode != htNone);
        EXPECT_FALSE(panel->Dragging());
    }
}

TEST(OwnControl, OwnMoveHandlerSwitchesDraggingOffAndClicksNeedNoHitTest)
{
    ctltest::Host host;
    auto *panel = new TCanvasPanelEx(host.W.get());
    panel->setGeometry(20, 20, 100, 40);
    panel->show();
    int downs = 0, clicks = 0, moves = 0;
    QObject::connect(panel, &TOwnControl::OnMouseDown,
                     [&](QObject *, Qt::MouseButton, Qt::KeyboardModifiers, int, int) { ++downs; });
    QObject::connect(panel, &TOwnControl::OnClick, [&](QObject *) { ++clicks; });
    // No hit test has been set on this panel yet, and the press and click signals must arrive all
    // the same.
    QTest::mouseClick(panel, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
    EXPECT_EQ(downs, 1);
    EXPECT_EQ(clicks, 1);

    panel->SetHitTest(htSelf);
    QObject::connect(panel, &TOwnControl::OnMouseMove, [&](QObject *, Qt::KeyboardModifiers, int, int) { ++moves; });
    const QPoint p0 = panel->pos();
    QTest::mousePress(panel, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
    // The pointer travels by (35, 25) here. With a move handler connected, that travel is reported
    // once and the panel stays at p0 despite htSelf.
    QMouseEvent move(QEvent::MouseMove, QPointF(40, 30), panel->mapToGlobal(QPointF(40, 30)), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(panel, &move);
    QTest::mouseRelease(panel, Qt::LeftButton, Qt::NoModifier, QPoint(40, 30));
    EXPECT_EQ(moves, 1);
    EXPECT_EQ(panel->pos(), p0);
    EXPECT_EQ(downs, 2);
    EXPECT_EQ(clicks, 1); // a press of the drag makes no click
}
