// The server's own settings file on settings values of their own: two values of two
// instances read their own defaults, write their own files and read back what they wrote,
// while the program-wide value and the globals it feeds (FtpRootDir, TftpRootDir,
// SerialSettings) stay as they were.
#include "core/datadefs.h"
#include "core/gen_datadefs.h"
#include "core/progprofile.h"
#include "core/regsettings.h"
#include "engine/gen_datadefs_clserv.h"
#include "server/srvsettings.h"
#include "tests/common/testutil.h"

#include <QDir>
#include <QFileInfo>
#include <gtest/gtest.h>

namespace {

TEST(ServerSettingsValues, TwoValuesKeepTheirOwnFilesAndDefaults)
{
    zeltest::TempHome home;
    const QString savedConfig = ConfigDir;
    const qint32 savedInst = GetInstanceNo();
    SetProgramProfile(profiles::Server());
    ClSvrSettings.ProgramKind = 2;
    // Numbers 21, 22 and 23 keep the program-wide value and the two local ones on separate files,
    // zelserver_21.ini to zelserver_23.ini.
    SetInstanceNo(21);
    ConfigDir = GetConfigDir();
    InitClSvrDefs();
    IniFileName = ConfigDir + QStringLiteral("zelserver_21.ini");
    // The read has to succeed with no file in place: the check near the end finds IniFileName
    // still absent.
    ASSERT_TRUE(ReadServerSettings());
    // Copied after the wide read, which feeds these globals, so a later difference points to the
    // work on the local values.
    const QString wideFtpRootDir = FtpRootDir;
    const QString wideTftpRootDir = TftpRootDir;
    const TSerialSettings wideSerial = SerialSettings;

    TClSvrSettings values[2];
    QString files[2];
    for (int i = 0; i < 2; ++i) {
        TClSvrSettings &v = values[i];
        v.ProgramKind = 2;
        // Set before the defaults and the read, because the expected upload folder carries the
        // number: 22 gives HTTP_Upload_22/.
        v.InstanceNo = 22 + i;
        InitClSvrDefs(v);
        files[i] = ConfigDir + QStringLiteral("zelserver_") + QString::number(v.InstanceNo) + QStringLiteral(".ini");
        ASSERT_TRUE(ReadServerSettings(v, files[i]));
        EXPECT_EQ(v.HttpUploadDirSetting, ConfigDir + "HTTP_Upload_" + QString::number(v.InstanceNo) + "/");
        EXPECT_EQ(v.FtpRoot, ConfigDir + "FTP/");
        EXPECT_EQ(v.FtpDownTo, v.FtpRoot);
        EXPECT_EQ(v.HttpPort, 80);
        // The index goes into the values, 8080 and 8081 here, so a mix-up between the two
        // instances shows.
        v.HttpPort = 8080 + i;
        v.HttpPw = QStringLiteral("secret-") + QString::number(i);
        v.FtpRoot = home.path() + QStringLiteral("/ftp") + QString::number(i) + QLatin1Char('/');
        v.SerialSettings.Device = QStringLiteral("/dev/ttyS") + QString::number(i);
        v.RcvTimeOut = 300 + i;
        ASSERT_TRUE(WriteServerSettings(v, files[i]));
    }
    // Reading back starts after both files are written; had the second write reached the first
    // file, 8081 would turn up where 8080 is expected.
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        TClSvrSettings back;
        back.InstanceNo = 22 + i;
        InitClSvrDefs(back);
        ASSERT_TRUE(ReadServerSettings(back, files[i]));
        EXPECT_EQ(back.HttpPort, 8080 + i);
        EXPECT_EQ(back.HttpPw, values[i].HttpPw);
        EXPECT_EQ(back.FtpRoot, values[i].FtpRoot);
        EXPECT_EQ(back.SerialSettings.Device, values[i].SerialSettings.Device);
        EXPECT_EQ(back.RcvTimeOut, 300 + i);
        // The mask keeps the group and other read bits, and an empty flag set means both are off.
        // The file holds HttpPw, so other users must not be able to read it.
        EXPECT_EQ(QFileInfo(files[i]).permissions() & (QFileDevice::ReadOther | QFileDevice::ReadGroup),
                  QFileDevice::Permissions());
    }
    EXPECT_FALSE(QFileInfo::exists(IniFileName));
    EXPECT_EQ(ClSvrSettings.HttpPort, 80);
    EXPECT_TRUE(ClSvrSettings.HttpPw.isEmpty());
    EXPECT_EQ(ClSvrSettings.FtpRoot, ConfigDir + "FTP/");
    EXPECT_EQ(FtpRootDir, wideFtpRootDir);
    EXPECT_EQ(TftpRootDir, wideTftpRootDir);
    EXPECT_EQ(SerialSettings.Device, wideSerial.Device);

    DoneClSvrDefs();
    ClSvrSettings.ProgramKind = 0;
    ConfigDir = savedConfig;
    SetInstanceNo(savedInst);
}

} // namespace
