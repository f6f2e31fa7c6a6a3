#include "core/datadefs.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <atomic>

static std::atomic<qint32> g_instanceNo{-1};

QString ConfigDir;
QString IniFileName;
QString FtpRootDir;
QString TftpRootDir;
QByteArray SendBuffer;

qint32 GetInstanceNo() { return g_instanceNo.load(); }

void SetInstanceNo(qint32 n) { g_instanceNo.store(n); }

QString FormatTimeMs(const QDateTime &time)
{
    const QTime t = time.isValid() ? time.time() : QTime(0, 0);
    return t.toString(QStringLiteral("hh:mm:ss,zzz"));
}

void Delay(qint32 ms)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) {
        if (QCoreApplication::instance())
            QCoreApplication::processEvents(QEventLoop::AllEvents);
        QThread::msleep(10);
    }
}
