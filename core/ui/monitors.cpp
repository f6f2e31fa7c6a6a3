/*
 * Answers questions about monitor layout from a list that monitors() builds anew for each request,
 * either from Qt's screens or from the override. The other routines work on that private copy, so
 * none of them holds the lock while computing. Monitor numbers are list positions plus one, and
 * they can shift when screens change between two calls.
 */
#include "core/ui/monitors.h"

#include <QGuiApplication>
#include <QScreen>
#include <cstdlib>
#include <limits>
#include <mutex>

namespace {

struct Mon {
    TMonitorRect mon;
    TMonitorRect work;
    QString name;
    bool primary = false;
};

// Guards g_override and g_monitors, which are read and changed together.
std::mutex g_mutex;
bool g_override = false;
QList<Mon> g_monitors;

QList<Mon> monitors()
{
    {
        // The inner block releases the lock before Qt is asked for its screens.
        std::lock_guard<std::mutex> lk(g_mutex);
        if (g_override)
            return g_monitors;
    }
    QList<Mon> out;
    if (!qGuiApp)
        return out;
    const QScreen *primary = QGuiApplication::primaryScreen();
    for (const QScreen *s : QGuiApplication::screens()) {
        Mon m;
        m.mon = TMonitorRect::fromQRect(s->geometry());
        m.work = TMonitorRect::fromQRect(s->availableGeometry());
        m.name = s->name();
        m.primary = s == primary;
        out << m;
    }
    return out;
}

bool holds(const TMonitorRect &r, qint32 x, qint32 y)
{
    // Right and bottom are exclusive: with Left 0 and Right 1920, x = 1919 is inside and 1920
    // belongs to a neighbour starting there.
    return r.Left <= x && x < r.Right && r.Top <= y && y < r.Bottom;
}

template <class T>
T infoOf(qint32 n)
{
    T info;
    const QList<Mon> list = monitors();
    // An unknown number returns the record as constructed, with cbSize already set for its type.
    if (n < 1 || n > list.size())
        return info;
    const Mon &m = list.at(n - 1);
    info.rcMonitor = m.mon;
    info.rcWork = m.work;
    info.dwFlags = m.primary ? MONITORINFOF_PRIMARY : 0;
    return info;
}

} // namespace

qint32 GetMonitorCount()
{
    return qint32(monitors().size());
}

TMonitorInfo GetMonitorInfoByIdx(qint32 n)
{
    return infoOf<TMonitorInfo>(n);
}

TMonitorInfoEx GetMonitorInfoExByIdx(qint32 n)
{
    TMonitorInfoEx info = infoOf<TMonitorInfoEx>(n);
    const QList<Mon> list = monitors();
    // The range is checked again because this list is a second snapshot and may be shorter than
    // the one infoOf used.
    if (n >= 1 && n <= list.size())
        info.szDevice = list.at(n - 1).name.toLocal8Bit();
    return info;
}

TMonitorInfoExW GetMonitorInfoExWByIdx(qint32 n)
{
    TMonitorInfoExW info = infoOf<TMonitorInfoExW>(n);
    const QList<Mon> list = monitors();
    if (n >= 1 && n <= list.size())
        info.szDevice = list.at(n - 1).name;
    return info;
}

qint32 GetMonitorIdxAt(qint32 x, qint32 y)
{
    const QList<Mon> list = monitors();
    // Where monitors overlap, as mirrored screens do, the lowest number wins.
    for (qsizetype i = 0; i < list.size(); ++i)
        if (holds(list.at(i).mon, x, y))
            return qint32(i + 1);
    return 1;
}

qint32 GetNearestMonitorIdx(qint32 x, qint32 y)
{
    const QList<Mon> list = monitors();
    qint32 best = 0;
    qint64 bestDist = std::numeric_limits<qint64>::max();
    for (qsizetype i = 0; i < list.size(); ++i) {
        const TMonitorRect &r = list.at(i).mon;
        if (holds(r, x, y))
            return qint32(i + 1);
        // Distance from the point to the nearest point of the rectangle.
        const qint64 dx = x < r.Left ? qint64(r.Left) - x : (x >= r.Right ? qint64(x) - (qint64(r.Right) - 1) : 0);
        // The last row is Bottom - 1, so with Bottom 1080 a y of 1090 is 11 away. Widening to 64
        // bits first keeps the subtraction from overflowing.
        const qint64 dy = y < r.Top ? qint64(r.Top) - y : (y >= r.Bottom ? qint64(y) - (qint64(r.Bottom) - 1) : 0);
        // The squared distance gives the same order as the real one, so no root is needed.
        const qint64 dist = dx * dx + dy * dy;
        if (dist < bestDist) {
            bestDist = dist;
            best = qint32(i + 1);
        }
    }
    return best;
}

void GetMonitorCenterPos(qint32 n, qint32 width, qint32 height, qint32 &left, qint32 &top)
{
    if (n < 1 || n > GetMonitorCount())
        n = 1;
    const TMonitorRect r = GetMonitorInfoByIdx(n).rcMonitor;
    // A 270 x 81 window on a 1920 x 1080 monitor at (0, 0) gets left 960 - 135 = 825 and top 540 -
    // 40 = 500. With width 2000 the difference is -40, and abs() makes left 40.
    left = r.Left + std::abs((r.Right - r.Left) / 2 - width / 2);
    top = r.Top + std::abs((r.Bottom - r.Top) / 2 - height / 2);
}

void ClipPosToMonitor(qint32 x, qint32 y, qint32 &x2, qint32 &y2)
{
    // A point that lies on a monitor comes back unchanged. Otherwise monitor 1 is used: if it
    // spans (0, 0) to (1920, 1080), then (-50, 2000) becomes (0, 2000), as only left and top are
    // limited.
    const TMonitorRect r = GetMonitorInfoByIdx(GetMonitorIdxAt(x, y)).rcMonitor;
    x2 = x < r.Left ? r.Left : x;
    y2 = y < r.Top ? r.Top : y;
}

void GetDesktopBounds(qint32 &left, qint32 &top, qint32 &right, qint32 &bottom, qint32 &width, qint32 &height)
{
    // The edges start from 0 but the size comes from the union, so width need not equal right -
    // left: a single monitor from x = 100 to 1124 gives left 0, right 1124 and width 1024.
    left = top = right = bottom = width = height = 0;
    const QList<Mon> list = monitors();
    QRect all;
    for (const Mon &m : list) {
        left = qMin(left, m.mon.Left);
        top = qMin(top, m.mon.Top);
        right = qMax(right, m.mon.Right);
        bottom = qMax(bottom, m.mon.Bottom);
        all = all.united(m.mon.toQRect());
    }
    width = all.width();
    height = all.height();
}

// Each of these getters computes the bounds anew; call GetDesktopBounds when several values must
// belong to the same layout.
qint32 GetDesktopLeft()
{
    qint32 l, t, r, b, w, h;
    GetDesktopBounds(l, t, r, b, w, h);
    return l;
}
qint32 GetDesktopTop()
{
    qint32 l, t, r, b, w, h;
    GetDesktopBounds(l, t, r, b, w, h);
    return t;
}
qint32 GetDesktopRight()
{
    qint32 l, t, r, b, w, h;
    GetDesktopBounds(l, t, r, b, w, h);
    return r;
}
qint32 GetDesktopBottom()
{
    qint32 l, t, r, b, w, h;
    GetDesktopBounds(l, t, r, b, w, h);
    return b;
}
qint32 GetDesktopWidth()
{
    qint32 l, t, r, b, w, h;
    GetDesktopBounds(l, t, r, b, w, h);
    return w;
}
qint32 GetDesktopHeight()
{
    qint32 l, t, r, b, w, h;
    GetDesktopBounds(l, t, r, b, w, h);
    return h;
}

void SetMonitorOverride(const QList<TMonitorDef> &defs)
{
    QList<Mon> list;
    for (qsizetype i = 0; i < defs.size(); ++i) {
        Mon m;
        m.mon = TMonitorRect::fromQRect(defs.at(i).Monitor);
        m.work = TMonitorRect::fromQRect(defs.at(i).Work.isEmpty() ? defs.at(i).Monitor : defs.at(i).Work);
        m.name = defs.at(i).Name.isEmpty() ? QStringLiteral("MONITOR%1").arg(i + 1) : defs.at(i).Name;
        m.primary = i == 0;
        list << m;
    }
    std::lock_guard<std::mutex> lk(g_mutex);
    g_monitors = list;
    // An empty list also switches the override on, and the monitor count is then 0.
    g_override = true;
}

void SetMonitorOverride(const QList<QRect> &rects)
{
    QList<TMonitorDef> defs;
    for (const QRect &r : rects)
        defs << TMonitorDef{r, QRect(), QString()};
    SetMonitorOverride(defs);
}

void ClearMonitorOverride()
{
    std::lock_guard<std::mutex> lk(g_mutex);
    g_override = false;
    g_monitors.clear();
}
