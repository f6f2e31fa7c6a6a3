// Start-up state of the client program: the command line and the instance number chosen by
// probing the locks "Karvento_ZelClient_<n>" (engine/clserv_startup.h). Set once by the main
// block before any window exists, read-only afterwards.
#pragma once

#include "engine/clserv_startup.h"

extern TClSvrStartup ClientStartup;

// The lock id of instance n: "Karvento_ZelClient_" + n.
inline QString ClientLockId(qint32 n)
{
    return ClSvrLockId(n);
}
