/*
 * Checks the monitor-geometry routines against made-up screen layouts and, in one case, against
 * the screens Qt reports. The fixture installs a two-monitor override before a test runs and
 * clears it afterwards; tests that need another layout replace the override in place and rely on
 * the same clearing. Monitors are numbered from 1 in list order. Layouts are given as Qt's x, y,
 * width, height, while the expected rectangles hold left, top, right, bottom with the right and
 * bottom edges exclusive.
 */
#include "core/ui/monitors.h"

#include <QGuiApplication>
#include <QScreen>
#include <gtest/gtest.h>

namespace {

// Two monitors side by side (1920 x 1080 each), the first with a 40-pixel panel below.
class Monitors : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The second monitor has a null work area; its reported work area is expected to equal the
        // whole monitor.
        SetMonitorOverride(QList<TMonitorDef>{{QRect(0, 0, 1920, 1080), QRect(0, 0, 1920, 1040), "DP-1"},
                                              {QRect(1920, 0, 1920, 1080), QRect(), "HDMI-1"}});
    }
    // The override belongs to no fixture object, so without this the last layout would still be in
    // force for later tests.
    void TearDown() override { ClearMonitorOverride(); }
};

} // namespace

TEST_F(Monitors, InfoRecordsByNumber)
{
    EXPECT_EQ(GetMonitorCount(), 2);
    const TMonitorInfo m1 = GetMonitorInfoByIdx(1);
    // Two rectangles of 16 bytes plus the two 4-byte fields cbSize and dwFlags, as in the Win32
    // MONITORINFO record.
    EXPECT_EQ(m1.cbSize, 40u);
    EXPECT_EQ(m1.rcMonitor, (TMonitorRect{0, 0, 1920, 1080}));
    EXPECT_EQ(m1.rcWork, (TMonitorRect{0, 0, 1920, 1040}));
    EXPECT_EQ(m1.dwFlags, MONITORINFOF_PRIMARY);
    const TMonitorInfo m2 = GetMonitorInfoByIdx(2);
    // Right is 1920 + 1920 = 3840, one past the last column; QRect::right() would give 3839.
    EXPECT_EQ(m2.rcMonitor, (TMonitorRect{1920, 0, 3840, 1080}));
    EXPECT_EQ(m2.rcWork, m2.rcMonitor);
    EXPECT_EQ(m2.dwFlags, 0u);
    // Numbers just outside 1..2 give empty rectangles, not the first monitor's.
    for (qint32 n : {0, 3, -1}) {
        const TMonitorInfo none = GetMonitorInfoByIdx(n);
        EXPECT_EQ(none.rcMonitor, TMonitorRect{}) << n;
        EXPECT_EQ(none.rcWork, TMonitorRect{}) << n;
    }
    EXPECT_EQ(GetMonitorInfoExByIdx(2).szDevice, "HDMI-1");
    EXPECT_EQ(GetMonitorInfoExWByIdx(1).szDevice, "DP-1");
    EXPECT_EQ(GetMonitorInfoExWByIdx(2).rcMonitor, m2.rcMonitor);
}

TEST_F(Monitors, MonitorAtPoint)
{
    const struct {
        qint32 x, y, want;
    } cases[] = {{0, 0, 1},  {1919, 1079, 1}, {1920, 0, 2}, {3839, 500, 2}, {3840, 500, 1} /* no monitor */,
                 {-1, 0, 1}, {100, 1080, 1}};
    for (const auto &c : cases)
        EXPECT_EQ(GetMonitorIdxAt(c.x, c.y), c.want) << c.x << "," << c.y;

    // The exact right edge of the only monitor is not on it.
    SetMonitorOverride(QList<QRect>{QRect(0, 0, 1920, 1080)});
    EXPECT_EQ(GetMonitorIdxAt(1920, 10), 1); // the fallback, not a hit
    EXPECT_EQ(GetNearestMonitorIdx(1920, 10), 1);
    // Numbers follow the list, not the position: the left monitor is number 2.
    SetMonitorOverride(QList<QRect>{QRect(0, 0, 1920, 1080), QRect(-1920, 0, 1920, 1080)});
    EXPECT_EQ(GetMonitorIdxAt(-100, 10), 2);
    // The point is 1080 pixels from monitor 2's left edge but 3000 from monitor 1's.
    EXPECT_EQ(GetNearestMonitorIdx(-3000, 10), 2);
    EXPECT_EQ(GetNearestMonitorIdx(5000, 5000), 1);
}

TEST_F(Monitors, CenterPos)
{
    // The offset is half the free space: 1920 + (1920 - 400) / 2 = 2680 and (1080 - 300) / 2 =
    // 390. Numbers 0 and 5 name no monitor and fall back on monitor 1.
    const struct {
        QList<QRect> mons;
        qint32 n, width, height, left, top;
    } cases[] = {
        {{QRect(0, 0, 1920, 1080), QRect(1920, 0, 1920, 1080)}, 2, 400, 300, 2680, 390},
        {{QRect(0, 0, 1920, 1080), QRect(-1920, 0, 1920, 1080)}, 2, 400, 300, -1160, 390},
        {{QRect(0, 0, 1920, 1080), QRect(-3840, 0, 1920, 1080)}, 2, 400, 300, -3080, 390},
        {{QRect(0, 0, 1920, 1080)}, 1, 2000, 1200, 40, 60},
        {{QRect(0, 0, 1920, 1080), QRect(1920, 0, 1920, 1080)}, 0, 400, 300, 760, 390},
        {{QRect(0, 0, 1920, 1080), QRect(1920, 0, 1920, 1080)}, 5, 400, 300, 760, 390},
    };
    for (const auto &c : cases) {
        SetMonitorOverride(c.mons);
        // No case expects -1, so an output left unwritten fails.
        qint32 left = -1, top = -1;
        GetMonitorCenterPos(c.n, c.width, c.height, left, top);
        EXPECT_EQ(left, c.left) << "monitor " << c.n << " width " << c.width;
        EXPECT_EQ(top, c.top) << "monitor " << c.n << " height " << c.height;
    }
}

TEST_F(Monitors, ClipPosToMonitor)
{
    // The different tops show which monitor was used: (2000, 200) keeps its 200, where monitor 2's
    // top would make it 300.
    SetMonitorOverride(QList<QRect>{QRect(0, 100, 1920, 1080), QRect(1920, 300, 1920, 1080)});
    const struct {
        qint32 x, y, x2, y2;
    } cases[] = {{50, 150, 50, 150},     {50, 20, 50, 100}, // on no monitor: measured against monitor 1
                 {-30, 500, 0, 500},                        // left of monitor 1
                 {2000, 400, 2000, 400},                    // on monitor 2
                 {2000, 200, 2000, 200},                    // above monitor 2 is on no monitor: monitor 1's top applies
                 {5000, 50, 5000, 100}};                    // right of everything: only left and top are clipped
    for (const auto &c : cases) {
        qint32 x2 = 0, y2 = 0;
        ClipPosToMonitor(c.x, c.y, x2, y2);
        EXPECT_EQ(x2, c.x2) << c.x << "," << c.y;
        EXPECT_EQ(y2, c.y2) << c.x << "," << c.y;
    }
}

TEST_F(Monitors, DesktopBounds)
{
    qint32 l, t, r, b, w, h;
    GetDesktopBounds(l, t, r, b, w, h);
    EXPECT_EQ(l, 0);
    EXPECT_EQ(t, 0);
    EXPECT_EQ(r, 3840);
    EXPECT_EQ(b, 1080);
    EXPECT_EQ(w, 3840);
    EXPECT_EQ(h, 1080);

    // The second monitor ends at x = 0 and y = 824, so right and bottom come from the first: 1920
    // + 1280 = 3200 wide, 1080 + 200 = 1280 high.
    SetMonitorOverride(QList<QRect>{QRect(0, 0, 1920, 1080), QRect(-1280, -200, 1280, 1024)});
    GetDesktopBounds(l, t, r, b, w, h);
    EXPECT_EQ(l, -1280);
    EXPECT_EQ(t, -200);
    EXPECT_EQ(r, 1920);
    EXPECT_EQ(b, 1080);
    EXPECT_EQ(w, 3200);
    EXPECT_EQ(h, 1280);
    EXPECT_EQ(GetDesktopLeft(), -1280);
    EXPECT_EQ(GetDesktopTop(), -200);
    EXPECT_EQ(GetDesktopRight(), 1920);
    EXPECT_EQ(GetDesktopBottom(), 1080);
    EXPECT_EQ(GetDesktopWidth(), 3200);
    EXPECT_EQ(GetDesktopHeight(), 1280);

    // Edges start from 0: a desktop away from the origin still reports 0 as left and top.
    SetMonitorOverride(QList<QRect>{QRect(100, 50, 800, 600)});
    GetDesktopBounds(l, t, r, b, w, h);
    EXPECT_EQ(l, 0);
    EXPECT_EQ(t, 0);
    EXPECT_EQ(r, 900);
    EXPECT_EQ(b, 650);
    // Width is not right minus left here: it spans the monitor itself, 900 - 100 = 800.
    EXPECT_EQ(w, 800);
    EXPECT_EQ(h, 600);
}

TEST(MonitorsReal, FollowTheGuiScreens)
{
    // This case runs without the fixture, so it drops any override itself.
    ClearMonitorOverride();
    const QList<QScreen *> screens = QGuiApplication::screens();
    ASSERT_EQ(GetMonitorCount(), screens.size());
    // Must stop the test when it fails, since first() below may not be called on an empty list.
    ASSERT_GE(screens.size(), 1);
    const TMonitorInfo m = GetMonitorInfoByIdx(1);
    EXPECT_EQ(m.rcMonitor.toQRect(), screens.first()->geometry());
    EXPECT_EQ(m.rcWork.toQRect(), screens.first()->availableGeometry());
    const QRect g = screens.first()->geometry();
    EXPECT_EQ(GetMonitorIdxAt(g.center().x(), g.center().y()), 1);
}
