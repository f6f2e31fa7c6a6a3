/*
 * Exercises TCheckDiskSpaceThread, which holds entries with a free-space limit and posts an
 * entry's message to its window handle while space is low. Apart from the test that starts the
 * thread, passes are run by hand through CheckPass(), so their number is exact. Receiver collects
 * the messages, which arrive through Qt's event queue and need processEvents() before they are
 * counted. FreeSpace is replaced where a chosen value is needed and left alone for the tmpfs test.
 */
#include "core/thrdCheckDiskSpace.h"
#include "tests/common/testutil.h"

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <atomic>
#include <sys/mount.h>
#include <unistd.h>

namespace {

class Receiver : public QObject {
public:
    // Entries carry this handle as Wnd, which is how a posted message finds its way back to this
    // object.
    Receiver() { handle = RegisterWindowHandle(this); }
    bool event(QEvent *e) override
    {
        if (TWinMessageEvent *m = AsWinMessage(e)) {
            msgs.append({m->Msg, m->WParam, m->LParam});
            return true;
        }
        return QObject::event(e);
    }
    struct Msg {
        quint32 msg;
        WPARAM w;
        LPARAM l;
    };
    QList<Msg> msgs;
    HWND handle = 0;
};

// The record is created on the heap and handed to AddEntry(), so the tests do not delete it. Msg
// and WParam are fixed marks that the posting test looks for.
PCheckEntry entry(qint32 id, HWND wnd, qint32 limitMB, const QString &path = "/")
{
    auto *e = new TCheckEntry;
    e->Id = id;
    e->Wnd = wnd;
    e->Msg = 0xA511;
    e->WParam = 22;
    e->LParam = 0;
    e->LimitMB = limitMB;
    e->Path = path;
    return e;
}

} // namespace

TEST(DiskSpace, EntriesAreUniqueById)
{
    TCheckDiskSpaceThread t(true, 10000);
    PCheckEntry first = entry(1, 0, 500);
    t.AddEntry(first);
    t.AddEntry(first); // the very record again: kept once
    t.AddEntry(nullptr);
    PCheckEntry dup = entry(1, 0, 100);
    t.AddEntry(dup); // freed at once: only its pointer value is compared below
    EXPECT_TRUE(t.HasEntry(first));
    EXPECT_FALSE(t.HasEntry(dup));
    EXPECT_FALSE(t.HasEntry(nullptr));
    t.AddEntry(entry(2, 0, 500));
    EXPECT_EQ(t.Entries.Count(), 2);
    t.RemoveId(3); // not listed: nothing changes
    EXPECT_EQ(t.Entries.Count(), 2);
    t.RemoveId(2);
    EXPECT_TRUE(t.HasId(1));
    EXPECT_FALSE(t.HasId(2));
    t.ClearEntries();
    EXPECT_EQ(t.Entries.Count(), 0);
}

// At or below the limit the entry's message is posted on every pass; above it nothing.
TEST(DiskSpace, PostsWhileFreeSpaceIsAtMostTheLimit)
{
    Receiver r;
    TCheckDiskSpaceThread t(true, 10000);
    qint64 freeBytes = 499LL * 1024 * 1024;
    // Captured by reference, so a new value in freeBytes is seen by the next pass.
    t.FreeSpace = [&](const QString &) { return freeBytes; };
    t.AddEntry(entry(1, r.handle, 500, "/any/record.rec"));
    t.CheckPass();
    t.CheckPass();
    QCoreApplication::processEvents();
    ASSERT_EQ(r.msgs.size(), 2);
    EXPECT_EQ(r.msgs[0].msg, 0xA511u);
    EXPECT_EQ(r.msgs[0].w, 22);
    EXPECT_EQ(r.msgs[0].l, 0);

    freeBytes = 500LL * 1024 * 1024 + 1023; // 500 whole MiB: still at the limit
    t.CheckPass();
    freeBytes = 501LL * 1024 * 1024;
    t.CheckPass();
    QCoreApplication::processEvents();
    // Of these two passes the one at 500 MiB posts and the one at 501 does not: 2 + 1 = 3.
    EXPECT_EQ(r.msgs.size(), 3);

    freeBytes = -1; // unknown counts as 0 MiB
    t.CheckPass();
    QCoreApplication::processEvents();
    EXPECT_EQ(r.msgs.size(), 4);
}

TEST(DiskSpace, ThreadRepeatsUntilTerminated)
{
    Receiver r;
    TCheckDiskSpaceThread t(true, 20);
    t.FreeSpace = [](const QString &) { return qint64(0); };
    t.AddEntry(entry(1, r.handle, 500));
    ASSERT_TRUE(t.Start());
    // One entry gives one message a pass, so three messages mean the loop has run at least three
    // times.
    EXPECT_TRUE(zeltest::waitFor([&] { return r.msgs.size() >= 3; }, 20000));
    t.Terminate();
    EXPECT_TRUE(t.WaitFor(10000));
}

// The real free-space look-up on a small tmpfs (needs root to mount).
TEST(DiskSpace, RealFreeSpaceOfSmallTmpfs)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "mounting a tmpfs needs root";
    QTemporaryDir dir;
    const QString mnt = dir.filePath("mnt");
    ASSERT_TRUE(QDir().mkpath(mnt));
    if (mount("zeltmpfs", QFile::encodeName(mnt).constData(), "tmpfs", 0, "size=4m") != 0)
        GTEST_SKIP() << "tmpfs mount refused here";
    // Declared after dir and so destroyed before it: the tmpfs is detached before QTemporaryDir
    // removes the tree, also when an ASSERT returns early.
    struct Unmount {
        QByteArray p;
        ~Unmount() { umount2(p.constData(), MNT_DETACH); }
    } unmount{QFile::encodeName(mnt)};
    ASSERT_TRUE(zeltest::writeFile(mnt + "/rec.rec", QByteArray(1024 * 1024, 'x')));

    const qint64 bytes = TCheckDiskSpaceThread::DiskFreeBytes(mnt + "/rec.rec");
    EXPECT_GT(bytes, 2LL * 1024 * 1024);
    // 4 MiB less the 1 MiB file leaves at most 3 MiB.
    EXPECT_LE(bytes, 3LL * 1024 * 1024);
    EXPECT_EQ(TCheckDiskSpaceThread::DiskFreeBytes(mnt + "/missing/x"), -1);

    Receiver r;
    TCheckDiskSpaceThread t(true, 10000);
    t.AddEntry(entry(1, r.handle, 500, mnt + "/rec.rec")); // about 3 MiB free: low
    t.AddEntry(entry(2, r.handle, 1, mnt + "/rec.rec"));   // limit 1 MiB: enough space
    t.CheckPass();
    QCoreApplication::processEvents();
    // About 3 MiB is under entry 1's limit of 500 but over entry 2's limit of 1.
    ASSERT_EQ(r.msgs.size(), 1);
}
