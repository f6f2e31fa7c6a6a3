/*
 * Stores and restores window geometry as groups of named integers, each name ending in the
 * caller's prefix. Each save has a load using the same names, so a changed name has to change in
 * both. Only the full form geometry is corrected after reading; the position and size pairs come
 * back as stored.
 */
#include "core/ui/formgeometry.h"

#include "core/regsettings.h"
#include "core/ui/monitors.h"

bool SaveFormGeometry(const QString &prefix, qint32 top, qint32 left, qint32 width, qint32 height)
{
    return WriteInstRegIntegers({{QStringLiteral("PosTop_") + prefix, top},
                                 {QStringLiteral("PosLeft_") + prefix, left},
                                 {QStringLiteral("DimWidth_") + prefix, width},
                                 {QStringLiteral("DimHeight_") + prefix, height}});
}

bool LoadFormGeometry(const QString &prefix, qint32 &top, qint32 &left, qint32 &width, qint32 &height)
{
    if (!ReadInstRegIntegers({{QStringLiteral("PosTop_") + prefix, &top},
                              {QStringLiteral("PosLeft_") + prefix, &left},
                              {QStringLiteral("DimWidth_") + prefix, &width},
                              {QStringLiteral("DimHeight_") + prefix, &height}}))
        return false;
    // An index of 0 or less skips the fit and leaves just the clamps at 0.
    const qint32 n = GetNearestMonitorIdx(left, top);
    if (n > 0) {
        const TMonitorRect work = GetMonitorInfoByIdx(n).rcWork;
        // The sum is taken in 64 bits because stored values can be large enough to overflow 32.
        // With top 900, height 300 and a bottom of 1040, 1200 is too low and top becomes 740.
        if (qint64(top) + height > work.Bottom)
            top = work.Bottom - height;
        if (qint64(left) + width > work.Right)
            left = work.Right - width;
    }
    // This has to follow the fit: a height of 1200 above a bottom of 1040 gives top -160, which
    // becomes 0 here.
    if (top < 0)
        top = 0;
    if (left < 0)
        left = 0;
    return true;
}

bool SaveWindowPos(const QString &prefix, qint32 left, qint32 top)
{
    return WriteInstRegIntegers(
        {{QStringLiteral("leftPos_") + prefix, left}, {QStringLiteral("topPos_") + prefix, top}});
}

bool LoadWindowPos(const QString &prefix, qint32 &left, qint32 &top)
{
    return ReadInstRegIntegers(
        {{QStringLiteral("leftPos_") + prefix, &left}, {QStringLiteral("topPos_") + prefix, &top}});
}

bool SaveWindowSize(const QString &prefix, qint32 height, qint32 width)
{
    return WriteInstRegIntegers(
        {{QStringLiteral("height_") + prefix, height}, {QStringLiteral("width_") + prefix, width}});
}

bool LoadWindowSize(const QString &prefix, qint32 &height, qint32 &width)
{
    return ReadInstRegIntegers(
        {{QStringLiteral("height_") + prefix, &height}, {QStringLiteral("width_") + prefix, &width}});
}
