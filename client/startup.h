// Start-up of the client program: the command line and the instance number chosen by probing
// the locks "Karvento_ZelClient_<n>" (engine/clserv_startup.h). The program's main block keeps
// the result and hands it to the main window (its options); the result is plain data.
#pragma once

#include "engine/clserv_startup.h"

// The lock id of instance n: "Karvento_ZelClient_" + n.
inline QString ClientLockId(qint32 n)
{
    return ClSvrLockId(n);
}
