// Start-up of the server and the client program before any window exists: the command line
// (-I n, -M, -IPC, -AUTO, compared in upper case), the choice of the instance number by
// probing the instance locks "<LockPrefix><n>" of the running program's profile, and the
// refusal messages, which name the program ("Zel-Server", "Zel-Client"). Runs on the main
// thread before the event loop; the result is plain data.
#pragma once

#include <QString>
#include <QStringList>
#include <QtGlobal>
#include <functional>

struct TClSvrStartup {
    qint32 InstanceNo = -1; // 1..9998, or the result code -1, -2, -3
    bool MiniView = false;  // -M
    bool IpcOption = false; // -IPC
    bool AutoStart = false; // -AUTO
    QString CmdLine;        // argument 0 and every further argument, each after one blank
};

constexpr qint32 ClSvrInstanceMax = 9998;

// The lock id of instance n: the profile's lock prefix + n.
QString ClSvrLockId(qint32 n);

// Reads the options of args (argument 0 included) and chooses the instance: the given one
// (-I n) or the first free one of 1..9998. Running(lockId) tells whether an instance lock is
// held.
TClSvrStartup SelectClSvrInstance(const QStringList &args, const std::function<bool(const QString &)> &Running);

// The message of a refused start (code -1, -2 or -3) with the profile's program name; empty
// for a usable instance.
QString ClSvrRefusalText(qint32 code);
