// Start-up of the server and the client program (see the header).
#include "engine/clserv_startup.h"

#include "core/progprofile.h"

QString ClSvrLockId(qint32 n)
{
    return ProgramProfile().LockPrefix + QString::number(n);
}

// InstanceNo starts as -1 and stays so unless a branch below replaces it, so -1 is the result when
// every lock of 1..9998 is held. Unknown arguments are only copied to CmdLine.
TClSvrStartup SelectClSvrInstance(const QStringList &args, const std::function<bool(const QString &)> &Running)
{
    TClSvrStartup r;
    r.CmdLine = args.value(0);
    bool numberExpected = false;
    bool given = false;
    qint64 v = 0;
    for (qsizetype i = 1; i < args.size(); ++i) {
        const QString &a = args.at(i);
        r.CmdLine += QLatin1Char(' ') + a;
        // An argument after -I that is no decimal number leaves given as it was and is still
        // compared as an option: "-I -M" sets MiniView and takes the first free instance. With
        // several valid -I the last number counts.
        if (numberExpected) {
            bool ok = false;
            const qint32 n = a.toInt(&ok, 10);
            if (ok) {
                v = n;
                given = true;
            }
            numberExpected = false;
        }
        // The number after -I is compared as well.
        const QString u = a.toUpper();
        if (u == QLatin1String("-I"))
            numberExpected = true;
        else if (u == QLatin1String("-M"))
            r.MiniView = true;
        else if (u == QLatin1String("-IPC"))
            r.IpcOption = true;
        else if (u == QLatin1String("-AUTO"))
            r.AutoStart = true;
    }
    if (!given) {
        for (qint32 n = 1; n <= ClSvrInstanceMax; ++n)
            if (!Running(ClSvrLockId(n))) {
                r.InstanceNo = n;
                break;
            }
    } else if (v >= 1) {
        // The lock is probed before the range is checked, so a number above 9998 gives -2 while
        // its lock is held and -3 otherwise.
        if (Running(ClSvrLockId(qint32(v))))
            r.InstanceNo = -2;
        else if (v > ClSvrInstanceMax)
            r.InstanceNo = -3;
        else
            r.InstanceNo = qint32(v);
    } else {
        // An explicit 0 or a negative number is refused without probing a lock.
        r.InstanceNo = -3;
    }
    return r;
}

QString ClSvrRefusalText(qint32 code)
{
    const QString name = ProgramProfile().DisplayName;
    switch (code) {
    case -1:
        return name +
               QStringLiteral(" could not be started - too many instances!\r\nNote: max. 10000 instances allowed");
    case -2: return name + QStringLiteral(" could not be started - instance already running! ");
    case -3:
        return name + QStringLiteral(" could not be started - invalid instance!\r\nNote: instance 1..9999 allowed");
    default: return QString();
    }
}
