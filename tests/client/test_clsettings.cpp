// The client's own settings file on settings values of their own: each value takes the bind
// port default of its own instance, writes its own file and reads back what it wrote; the
// program-wide value stays as it was.
#include "client/clsettings.h"
#include "core/datadefs.h"
#include "core/progprofile.h"
#include "core/regsettings.h"
#include "engine/gen_datadefs_clserv.h"
#include "tests/common/testutil.h"

#include <QFileInfo>
#include <gtest/gtest.h>

namespace {

TEST(ClientSettingsValues, TwoValuesKeepTheirOwnFilesAndDefaults)
{
    zeltest::TempHome home;
    const QString savedConfig = ConfigDir;
    const qint32 savedInst = GetInstanceNo();
    SetProgramProfile(profiles::Client());
    ClSvrSettings.ProgramKind = 1;
    SetInstanceNo(31);
    ConfigDir = GetConfigDir();
    InitClSvrDefs();
    IniFileName = ConfigDir + QStringLiteral("ZelClient_31.ini");
    ASSERT_TRUE(ReadClientSettings());
    EXPECT_EQ(ClSvrSettings.BindPort, 40031);

    TClSvrSettings values[2];
    QString files[2];
    for (int i = 0; i < 2; ++i) {
        TClSvrSettings &v = values[i];
        v.ProgramKind = 1;
        v.InstanceNo = 32 + i;
        files[i] = ConfigDir + QStringLiteral("ZelClient_") + QString::number(v.InstanceNo) + QStringLiteral(".ini");
        ASSERT_TRUE(ReadClientSettings(v, files[i]));
        EXPECT_EQ(v.BindPort, 40032 + i);
        v.BindPort = 0; // a stored 0 reads as the instance's default
        v.HttpTimeout = 7 + i;
        v.TFtpRemotedir = QStringLiteral("/remote/") + QString::number(i);
        ASSERT_TRUE(WriteClientSettings(v, files[i]));
    }
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        TClSvrSettings back;
        back.InstanceNo = 32 + i;
        ASSERT_TRUE(ReadClientSettings(back, files[i]));
        EXPECT_EQ(back.BindPort, 40032 + i);
        EXPECT_EQ(back.HttpTimeout, 7 + i);
        EXPECT_EQ(back.TFtpRemotedir, values[i].TFtpRemotedir);
    }
    EXPECT_FALSE(QFileInfo::exists(IniFileName));
    EXPECT_EQ(ClSvrSettings.BindPort, 40031);
    EXPECT_EQ(ClSvrSettings.HttpTimeout, 5);
    EXPECT_TRUE(ClSvrSettings.TFtpRemotedir.isEmpty());

    DoneClSvrDefs();
    ClSvrSettings.ProgramKind = 0;
    ConfigDir = savedConfig;
    SetInstanceNo(savedInst);
}

} // namespace
