// Monitor routines over the screens of the GUI: number of monitors, monitor rectangles, the
// monitor that holds a point, centring a window on a monitor, the bounds of the whole desktop.
//
// Monitors are numbered from 1 in the order in which the GUI lists its screens. Rectangles
// follow the usual convention: right = left + width and bottom = top + height, so a point
// lies on a monitor when left <= x < right and top <= y < bottom. For tests (and programs
// without screens) the screen list can be replaced by a given list of rectangles.
#pragma once

#include <QByteArray>
#include <QList>
#include <QRect>
#include <QString>
#include <QtGlobal>

struct TMonitorRect {
    qint32 Left = 0;
    qint32 Top = 0;
    qint32 Right = 0;
    qint32 Bottom = 0;

    QRect toQRect() const { return QRect(Left, Top, Right - Left, Bottom - Top); }
    static TMonitorRect fromQRect(const QRect &r)
    {
        return TMonitorRect{r.left(), r.top(), r.left() + r.width(), r.top() + r.height()};
    }
    bool operator==(const TMonitorRect &) const = default;
};

constexpr quint32 MONITORINFOF_PRIMARY = 1;

// The monitor information record: size of the record, monitor rectangle, work area (the
// monitor without task bars and panels) and flags (MONITORINFOF_PRIMARY).
struct TMonitorInfo {
    quint32 cbSize = 40;
    TMonitorRect rcMonitor;
    TMonitorRect rcWork;
    quint32 dwFlags = 0;
};

// The extended records add the device name (the screen's name), narrow or wide.
struct TMonitorInfoEx : TMonitorInfo {
    TMonitorInfoEx() { cbSize = 72; }
    QByteArray szDevice;
};
struct TMonitorInfoExW : TMonitorInfo {
    TMonitorInfoExW() { cbSize = 104; }
    QString szDevice;
};

qint32 GetMonitorCount();
// The record of monitor n (1-based); for a number that no monitor has, all rectangles are 0.
TMonitorInfo GetMonitorInfoByIdx(qint32 n);
TMonitorInfoEx GetMonitorInfoExByIdx(qint32 n);
TMonitorInfoExW GetMonitorInfoExWByIdx(qint32 n);
// The number of the first monitor that holds the point; 1 when none does.
qint32 GetMonitorIdxAt(qint32 x, qint32 y);
// The monitor that holds the point, else the one nearest to it (the first of equally near
// ones); 0 when there is no monitor at all.
qint32 GetNearestMonitorIdx(qint32 x, qint32 y);
// The position that centres a window of width x height on monitor n (monitor 1 when n is
// below 1 or above the monitor count). A window larger than the monitor keeps its left (top)
// edge inside the monitor, shifted by half the excess.
void GetMonitorCenterPos(qint32 n, qint32 width, qint32 height, qint32 &left, qint32 &top);
// Moves a point left of (above) its monitor onto that monitor's left (top) edge; the monitor is
// the one GetMonitorIdxAt gives for the point.
void ClipPosToMonitor(qint32 x, qint32 y, qint32 &x2, qint32 &y2);
// Over all monitors: the smallest left and top edge and the largest right and bottom edge, each
// starting from 0; width and height of the whole virtual desktop.
void GetDesktopBounds(qint32 &left, qint32 &top, qint32 &right, qint32 &bottom, qint32 &width, qint32 &height);
qint32 GetDesktopLeft();
qint32 GetDesktopTop();
qint32 GetDesktopRight();
qint32 GetDesktopBottom();
qint32 GetDesktopWidth();
qint32 GetDesktopHeight();

// Replaces the GUI's screens by the given monitors (rectangles as QRect, x/y/width/height);
// work areas default to the monitor rectangles, names to "MONITOR<n>". The first is primary.
struct TMonitorDef {
    QRect Monitor;
    QRect Work; // empty: same as Monitor
    QString Name;
};
void SetMonitorOverride(const QList<TMonitorDef> &monitors);
void SetMonitorOverride(const QList<QRect> &monitors);
// Back to the GUI's screens.
void ClearMonitorOverride();
