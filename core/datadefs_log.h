// Log records and the log queue.
#pragma once

enum TLogLevel { lvSys = 0, lvError = 1, lvWarn = 2, lvInfo = 3, lvDebug = 4 };
