#include "core/trafficlog.h"

#include "core/GenRout.h"

QString TrafficLogHex(const char *data, qint32 size, qint32 maxChars)
{
    if (!data || size <= 0)
        return QString();
    const qint64 fit = maxChars <= 0 ? 0 : (qint64(maxChars) + 1) / 2;
    if (size <= fit)
        return BufferToHex(data, size);
    return BufferToHex(data, qint32(fit)) + QLatin1String(TrafficLogCutMark);
}
