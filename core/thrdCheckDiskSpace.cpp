/*
 * Compares the free space behind each listed path with the entry's limit at a fixed interval and
 * posts the entry's message to its window when the space is that low. Execute repeats CheckPass on
 * the thread, while callers add, query and remove entries from outside. A whole pass runs under
 * the lock of Entries, so no record is freed while it is being read, and callers wait until the
 * pass ends.
 */
#include "core/thrdCheckDiskSpace.h"

#include <QFile>
#include <sys/statvfs.h>

TCheckDiskSpaceThread::TCheckDiskSpaceThread(bool createSuspended, qint32 intervalMs)
    : TThread(createSuspended), Interval(intervalMs)
{
    SetStackSize(4 * 1024 * 1024);
}

TCheckDiskSpaceThread::~TCheckDiskSpaceThread()
{
    // Also when not freed with delete: the thread ends before the members go.
    EndAndWait();
    ClearEntries();
}

qint64 TCheckDiskSpaceThread::DiskFreeBytes(const QString &path)
{
    struct statvfs st;
    const QByteArray p = QFile::encodeName(path);
    if (p.isEmpty() || statvfs(p.constData(), &st) != 0)
        return -1;
    return qint64(st.f_bavail) * qint64(st.f_frsize);
}

void TCheckDiskSpaceThread::AddEntry(PCheckEntry entry)
{
    if (!entry)
        return;
    TThreadList<PCheckEntry>::Guard g(Entries);
    bool listed = false;
    for (PCheckEntry e : *g)
        if (e == entry || e->Id == entry->Id) {
            listed = true;
            break;
        }
    if (listed) {
        // A different record with a listed Id is freed here; the same pointer added twice is kept,
        // since the list still owns it.
        if (!g->contains(entry))
            delete entry;
        return;
    }
    g->append(entry);
}

void TCheckDiskSpaceThread::RemoveId(qint32 id)
{
    TThreadList<PCheckEntry>::Guard g(Entries);
    for (qsizetype i = 0; i < g->size(); ++i)
        if (g->at(i)->Id == id) {
            delete g->at(i);
            g->removeAt(i);
            return;
        }
}

bool TCheckDiskSpaceThread::HasEntry(PCheckEntry entry)
{
    if (!entry)
        return false;
    TThreadList<PCheckEntry>::Guard g(Entries);
    return g->contains(entry);
}

bool TCheckDiskSpaceThread::HasId(qint32 id)
{
    TThreadList<PCheckEntry>::Guard g(Entries);
    for (PCheckEntry e : *g)
        if (e->Id == id)
            return true;
    return false;
}

void TCheckDiskSpaceThread::ClearEntries()
{
    Entries.FreeAll([](PCheckEntry e) { delete e; });
}

void TCheckDiskSpaceThread::CheckPass()
{
    TThreadList<PCheckEntry>::Guard g(Entries);
    for (PCheckEntry e : *g) {
        const qint64 bytes = FreeSpace ? FreeSpace(e->Path) : DiskFreeBytes(e->Path);
        // A free space that cannot be determined counts as 0 MiB.
        const qint64 mb = bytes > 0 ? bytes / 1024 / 1024 : 0;
        // Whole MiB are compared: with a limit of 100, 100.9 MiB free counts as 100 and posts, 101
        // does not. The message repeats on each pass while this holds.
        if (qint64(e->LimitMB) >= mb)
            PostMessage(e->Wnd, quint32(e->Msg), e->WParam, e->LParam);
    }
}

void TCheckDiskSpaceThread::Execute()
{
    while (!Terminated()) {
        CheckPass();
        // Short slices let a terminate request end the wait early; an Interval of 120 takes three
        // of them, 150 ms.
        for (int waited = 0; waited < Interval && !Terminated(); waited += 50)
            Sleep(50);
    }
}
