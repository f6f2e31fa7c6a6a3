// Disk-space watch: posts a registered window message while the free space of the disk that
// holds a registered path is at or below the entry's limit.
#pragma once

#include "platform/TThread.h"
#include "platform/TThreadList.h"
#include "platform/winmsg.h"

#include <QString>
#include <QtGlobal>
#include <functional>

struct TCheckEntry {
    qint32 Id = 0; // caller-chosen, unique in the list
    HWND Wnd = 0;  // receiver of the message
    qint32 Msg = 0;
    qint32 WParam = 0;
    qint32 LParam = 0;
    qint32 LimitMB = 0; // posted while the free space is at most this many MiB
    QString Path;       // a file or directory on the disk to watch
};
using PCheckEntry = TCheckEntry *;

class TCheckDiskSpaceThread : public TThread {
public:
    // The program's one watch is owned by the shared definitions, which terminate it, wait a
    // bounded time and free it; so it does not free itself (SetFreeOnTerminate(true) when a
    // caller wants that instead).
    TCheckDiskSpaceThread(bool createSuspended, qint32 intervalMs);
    ~TCheckDiskSpaceThread() override;

    // Takes ownership of entry: it is listed when neither it nor its Id is listed yet,
    // otherwise freed at once.
    void AddEntry(PCheckEntry entry);
    void RemoveId(qint32 id);
    bool HasEntry(PCheckEntry entry);
    bool HasId(qint32 id);
    void ClearEntries();

    // One check of every entry (the thread runs one per Interval).
    void CheckPass();

    // Free bytes of the disk holding a path, -1 when unknown. The default asks the file
    // system (statvfs); replaceable before the thread starts (tests).
    std::function<qint64(const QString &)> FreeSpace;
    static qint64 DiskFreeBytes(const QString &path);

    qint32 Interval;
    TThreadList<PCheckEntry> Entries;

protected:
    void Execute() override;
};
