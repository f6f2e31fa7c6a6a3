// Program-wide values of the rack program (see the header).
#include "rack/rackdefs.h"

// Each accessor keeps its value in a function-local static, built on the first call, so another
// unit can use it even while its own statics are set up.
TRackSettings &RackSettings()
{
    static TRackSettings s;
    return s;
}

TThreadList<TRackInOutMsg> &AutoRespInputQueue()
{
    static TThreadList<TRackInOutMsg> q;
    return q;
}

TThreadList<TRackInOutMsg> &SendQueue()
{
    static TThreadList<TRackInOutMsg> q;
    return q;
}

std::atomic<qint64> &AutoRespInputDropped()
{
    static std::atomic<qint64> n{0};
    return n;
}

QString &RackConfigDir()
{
    static QString dir;
    return dir;
}
