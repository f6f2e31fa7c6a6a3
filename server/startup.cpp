// Start-up of the server program (see the header); the choice itself is shared with the
// client program (engine/clserv_startup.h).
#include "server/startup.h"

TServerStartup SelectInstanceNo(const QStringList &args, const std::function<bool(const QString &)> &Running)
{
    return SelectClSvrInstance(args, Running);
}
