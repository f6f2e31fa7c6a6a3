#include "core/datadefs.h"

#include <csignal>

#include "core/gen_datadefs.h"
#include "core/procobject.h"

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
QPointer<TProcObject> MsgLibProcess;

static bool g_sharedUnitsReady = false;

qint32 GetInstanceNo()
{
    return g_instanceNo.load();
}

void SetInstanceNo(qint32 n)
{
    g_instanceNo.store(n);
}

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

void InitSharedUnits()
{
    if (g_sharedUnitsReady)
        return;
    g_sharedUnitsReady = true;
    // A peer that goes away while we write to it must never end the program: a write to a
    // closed socket reports EPIPE instead (sendfile and the TLS layer cannot ask for that
    // per call).
    std::signal(SIGPIPE, SIG_IGN);
    InitGenDatadefs();
    if (!MsgLibProcess)
        MsgLibProcess = new TProcObject(QCoreApplication::instance());
}

void DoneSharedUnits()
{
    if (!g_sharedUnitsReady)
        return;
    g_sharedUnitsReady = false;
    delete MsgLibProcess.data();
    MsgLibProcess = nullptr;
    DoneGenDatadefs();
}

bool SharedUnitsReady()
{
    return g_sharedUnitsReady;
}
