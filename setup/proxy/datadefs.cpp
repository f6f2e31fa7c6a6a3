/*
 * Converts IPv4 addresses between dotted text and one signed 32-bit number, and supplies the HTTP
 * server defaults.
 */
#include "setup/proxy/datadefs.h"

#include <QStringList>

namespace proxysetup {

qint32 PackIpAddr(const QString &addr)
{
    quint32 r = 0;
    const QStringList parts = addr.split(QLatin1Char('.'));
    for (const QString &p : parts) {
        bool ok = false;
        const quint32 v = p.trimmed().toUInt(&ok);
        r = r * 256u + (ok ? v : 0u);
    }
    return qint32(r);
}

QString UnpackIpAddr(qint32 value)
{
    // Unsigned again, so the shift by 24 brings in no sign bits.
    const quint32 v = quint32(value);
    return QStringLiteral("%1.%2.%3.%4").arg(v >> 24).arg((v >> 16) & 0xFF).arg((v >> 8) & 0xFF).arg(v & 0xFF);
}

THttpServerConfig DefaultHttpServerConfig()
{
    THttpServerConfig c;
    c.iIpPort = 80;
    c.sDefUri = QStringLiteral("index.html");
    c.iUploadFiles = 100;
    c.iUploadSize = 10;
    c.bUploadAct = true;
    c.bUploadFull = true;
    return c;
}

} // namespace proxysetup
