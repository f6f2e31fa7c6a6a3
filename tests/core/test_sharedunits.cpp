// The set-up and tear-down every program calls (InitSharedUnits / DoneSharedUnits): the
// disk-space watch exists between them and is gone after, and the process object of the
// message library editor starts a program by its absolute path.
#include "core/datadefs.h"
#include "core/gen_datadefs.h"
#include "core/procobject.h"
#include "core/thrdCheckDiskSpace.h"
#include "tests/common/testutil.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

TEST(SharedUnits, SetUpMakesTheDiskWatchAndTearDownEndsIt)
{
    ASSERT_FALSE(SharedUnitsReady());
    ASSERT_EQ(DiskSpaceThread, nullptr);
    {
        const TSharedUnits units;
        EXPECT_TRUE(SharedUnitsReady());
        ASSERT_NE(DiskSpaceThread, nullptr);
        TCheckDiskSpaceThread *watch = DiskSpaceThread;
        EXPECT_FALSE(watch->Started()); // the main window or the recording starts it
        EXPECT_EQ(watch->Interval, 10000);
        EXPECT_EQ(watch->Priority(), -2);
        ASSERT_NE(MsgLibProcess, nullptr);
        EXPECT_EQ(MsgLibProcess->parent(), QCoreApplication::instance());
        InitSharedUnits(); // a second call changes nothing
        EXPECT_EQ(DiskSpaceThread, watch);

        // A started watch ends with the tear-down.
        watch->FreeSpace = [](const QString &) { return qint64(0); };
        ASSERT_TRUE(watch->Start());
        RecordingQueue.Add(new TRecordingData);
    }
    EXPECT_FALSE(SharedUnitsReady());
    EXPECT_EQ(DiskSpaceThread, nullptr);
    EXPECT_EQ(MsgLibProcess, nullptr);
    EXPECT_EQ(RecordingQueue.Count(), 0);
    DoneSharedUnits(); // nothing to do
}

TEST(SharedUnits, MsgLibProcessStartsByAbsolutePathOnly)
{
    const TSharedUnits units;
    ASSERT_NE(MsgLibProcess, nullptr);
    QTemporaryDir dir;
    const QString marker = dir.filePath("started");
    const QString prog = dir.filePath("ZelMsgLib.exe");
    ASSERT_TRUE(zeltest::writeFile(prog, "#!/bin/sh\necho \"$#\" > '" + marker.toUtf8() + "'\n"));
    QFile::setPermissions(prog, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);

    for (const QString &bad : {QString(), QStringLiteral("ZelMsgLib.exe"), QStringLiteral("./ZelMsgLib.exe")}) {
        MsgLibProcess->CommandLine = bad;
        EXPECT_FALSE(MsgLibProcess->Execute()) << bad.toStdString();
        EXPECT_FALSE(MsgLibProcess->LastError().isEmpty());
    }
    MsgLibProcess->CommandLine = dir.filePath("missing.exe");
    EXPECT_FALSE(MsgLibProcess->Execute());
    EXPECT_EQ(MsgLibProcess->ProcessId(), 0);

    MsgLibProcess->CommandLine = prog;
    ASSERT_TRUE(MsgLibProcess->Execute()) << MsgLibProcess->LastError().toStdString();
    EXPECT_GT(MsgLibProcess->ProcessId(), 0);
    ASSERT_TRUE(zeltest::waitFor([&] { return zeltest::readFile(marker).trimmed() == "0"; }, 20000))
        << "started without arguments";
}
