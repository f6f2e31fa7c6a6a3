// Program-wide values of the rack program (see the header).
#include "rack/rackdefs.h"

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

QString &RackConfigDir()
{
    static QString dir;
    return dir;
}
