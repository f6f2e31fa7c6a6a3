// Start-up of the server program before any window exists: the command line, the choice of
// the instance number by probing the instance locks "Karvento_ZelServer_<n>", and the
// refusal messages, all through the choice shared with the client (engine/clserv_startup.h).
// The program's main block keeps the result and hands it to the main window (its options) and
// the instance routines (its number); the result is plain data.
#pragma once

#include "engine/clserv_startup.h"

#include <QString>
#include <QStringList>
#include <QtGlobal>
#include <functional>

// Instance number (1..9998, or the result code -1, -2, -3), -M, -IPC, -AUTO and the command line.
using TServerStartup = TClSvrStartup;

constexpr qint32 ServerInstanceMax = ClSvrInstanceMax;

// The lock id of instance n: "Karvento_ZelServer_" + n.
inline QString ServerLockId(qint32 n)
{
    return ClSvrLockId(n);
}

// Reads the options of args (argument 0 included) and chooses the instance: the given one
// (-I n) or the first free one of 1..9998. Running(lockId) tells whether an instance lock is
// held.
TServerStartup SelectInstanceNo(const QStringList &args, const std::function<bool(const QString &)> &Running);

// The message of a refused start (code -1, -2 or -3); empty for a usable instance.
inline QString StartupRefusalText(qint32 code)
{
    return ClSvrRefusalText(code);
}
