// Start-up of the server program before any window exists: the command line, the choice of
// the instance number by probing the instance locks "Karvento_ZelServer_<n>", and the
// refusal messages. Set once by SelectInstanceNo and read-only afterwards.
#pragma once

#include <QString>
#include <QStringList>
#include <QtGlobal>
#include <functional>

struct TServerStartup {
    qint32 InstanceNo = -1;  // 1..9998, or the result code -1, -2, -3
    bool MiniView = false;   // -M
    bool IpcOption = false;  // -IPC
    bool AutoStart = false;  // -AUTO
    QString CmdLine;         // argument 0 and every further argument, each after one blank
};

extern TServerStartup ServerStartup;

constexpr qint32 ServerInstanceMax = 9998;

// The lock id of instance n: "Karvento_ZelServer_" + n.
QString ServerLockId(qint32 n);

// Reads the options of args (argument 0 included) and chooses the instance: the given one
// (-I n) or the first free one of 1..9998. Running(lockId) tells whether an instance lock is
// held. The result is also kept in ServerStartup.
TServerStartup SelectInstanceNo(const QStringList &args, const std::function<bool(const QString &)> &Running);

// The message of a refused start (code -1, -2 or -3); empty for a usable instance.
QString StartupRefusalText(qint32 code);
