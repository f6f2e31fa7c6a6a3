// Start-up state of the client program (see the header).
#include "client/startup.h"

TClSvrStartup ClientStartup;
