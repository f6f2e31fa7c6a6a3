// Start-up of the server program (see the header); the choice itself is shared with the
// client program (engine/clserv_startup.h).
#include "server/startup.h"

#include "engine/clserv_startup.h"

TServerStartup ServerStartup;

QString ServerLockId(qint32 n)
{
    return ClSvrLockId(n);
}

TServerStartup SelectInstanceNo(const QStringList &args, const std::function<bool(const QString &)> &Running)
{
    const TClSvrStartup s = SelectClSvrInstance(args, Running);
    TServerStartup r;
    r.InstanceNo = s.InstanceNo;
    r.MiniView = s.MiniView;
    r.IpcOption = s.IpcOption;
    r.AutoStart = s.AutoStart;
    r.CmdLine = s.CmdLine;
    ServerStartup = r;
    return r;
}

QString StartupRefusalText(qint32 code)
{
    return ClSvrRefusalText(code);
}
