// Window geometry in the per-user store: form position and size under the instance key,
// fitted into the work area of the nearest monitor on reading. Needs the GUI (monitors).
#pragma once

#include <QString>
#include <QtGlobal>

// Writes "PosTop_", "PosLeft_", "DimWidth_", "DimHeight_" + prefix under the instance key.
bool SaveFormGeometry(const QString &prefix, qint32 top, qint32 left, qint32 width, qint32 height);
// Reads the four values in that order, stopping with false at the first missing one (the values
// read before it stay in the variables). With all four read the window is fitted into the work
// area of the monitor nearest to (left, top): moved up/left so that its bottom/right edge is
// inside, then top and left below 0 become 0. Width and height are never changed.
bool LoadFormGeometry(const QString &prefix, qint32 &top, qint32 &left, qint32 &width, qint32 &height);

// "leftPos_" / "topPos_" + prefix.
bool SaveWindowPos(const QString &prefix, qint32 left, qint32 top);
bool LoadWindowPos(const QString &prefix, qint32 &left, qint32 &top);
// "height_" / "width_" + prefix.
bool SaveWindowSize(const QString &prefix, qint32 height, qint32 width);
bool LoadWindowSize(const QString &prefix, qint32 &height, qint32 &width);
