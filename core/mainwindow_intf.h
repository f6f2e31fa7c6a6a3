// The running program's main window as the shared units see it. Each program's main window
// implements this; shared code reaches it only through the global MainWindow pointer, and
// tests put a headless stand-in there.
#pragma once

#include "core/datadefs_log.h"
#include "platform/winmsg.h"

#include <QString>

struct TClientListEntry;
using PClientListEntry = TClientListEntry *;
struct TDataPacket;
using PDataPacket = TDataPacket *;

class TMainWindowIntf {
public:
    virtual ~TMainWindowIntf() = default;
    // Target of the posted messages (action codes, IPC LEDs, log window).
    virtual HWND Handle() const = 0;
    // Queues a log line, with the client's address prefix when a client is given.
    virtual void LogClientMsg(const QString &text, PClientListEntry client, TLogLevel level) = 0;
    // Sends to one client, or to all clients when client is nullptr. GUI thread only.
    virtual void SendToClient(const QString &text, const QString &origText, bool isText, PClientListEntry client,
                              PDataPacket packet) = 0;
    // Whether the program's server (or connection) exists and is active.
    virtual bool IsConnectionActive() const = 0;
};

// The running program's main window; nullptr until it exists.
extern TMainWindowIntf *MainWindow;
