/*
 * Checks where the programs keep their directories and settings, and how saved window positions
 * are brought back onto the monitors present. The tests of the settings store and of the geometry
 * share one fixture, which swaps the process-wide profile, instance number, file version and
 * monitor list for fixed ones and puts them back or clears them afterwards. Values go out through
 * the write routines and come back through the matching read routines, and some tests also open
 * the store file directly to check key and value names. The path and version tests stand outside
 * the fixture and use the process state as it is.
 */
#include "core/datadefs.h"
#include "core/ui/monitors.h"
#include "core/progprofile.h"
#include "core/regsettings.h"
#include "core/ui/formgeometry.h"
#include "platform/RegistryStore.h"
#include "tests/common/testutil.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

namespace {

// Instance 3 of the server program with file version 5.8.5, a fresh HOME and one monitor
// of 1920 x 1080 whose work area ends at 1040 (a panel below).
class RegSettings : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_oldProfile = ProgramProfile();
        m_oldInstance = GetInstanceNo();
        // The instance key is kept once it has been built, so profile, instance number and version
        // must be in place before a test first asks for it.
        SetProgramProfile(profiles::Server());
        SetInstanceNo(3);
        SetFileVersionOverride("5.8.5");
        SetRegKeyOverride("");
        SetMonitorOverride(QList<TMonitorDef>{{QRect(0, 0, 1920, 1080), QRect(0, 0, 1920, 1040), {}}});
    }
    void TearDown() override
    {
        ClearMonitorOverride();
        ClearFileVersionOverride();
        SetRegKeyOverride("");
        SetInstanceNo(m_oldInstance);
        SetProgramProfile(m_oldProfile);
    }
    QString storeFile() const { return home.file(".config/Karvento/ZelServer/reg.xml"); }

    // Being a member, the temporary HOME exists before SetUp runs and outlives TearDown. Each test
    // gets its own fixture object and so starts without a store file.
    zeltest::TempHome home;
    TProgramProfile m_oldProfile;
    qint32 m_oldInstance = -1;
};

} // namespace

TEST(RegPaths, ConfigDirFromHomeOrUserDatabase)
{
    zeltest::TempHome home;
    const TProgramProfile old = ProgramProfile();
    SetProgramProfile(profiles::Toolbox());
    EXPECT_EQ(GetConfigDir(), home.path() + "/Karvento/ZelToolbox/");
    // A HOME that already ends in a slash must not lead to a double slash in the result.
    qputenv("HOME", (home.path() + "/").toUtf8());
    EXPECT_EQ(GetConfigDir(), home.path() + "/Karvento/ZelToolbox/");

    // Without HOME the directory comes from the home entry of the user database. The slash is
    // added only if absent, so a home of "/" gives "/Karvento/ZelToolbox/".
    qunsetenv("HOME");
    struct passwd *pw = getpwuid(getuid());
    ASSERT_NE(pw, nullptr);
    QString pwHome = QString::fromLocal8Bit(pw->pw_dir);
    if (!pwHome.endsWith('/'))
        pwHome += '/';
    EXPECT_EQ(GetConfigDir(), pwHome + "Karvento/ZelToolbox/");
    SetProgramProfile(old);
}

TEST(RegPaths, ExeDirAndExistingDirPath)
{
    zeltest::TempHome home;
    EXPECT_EQ(GetExeDir(), QFileInfo(QCoreApplication::applicationFilePath()).absolutePath() + "/");
    ASSERT_TRUE(QDir().mkpath(home.file("d")));
    // The result ends in exactly one slash whether or not the argument had one, so callers can
    // append a file name directly. An empty result means there is no such directory.
    EXPECT_EQ(ExistingDirPath(home.file("d")), home.file("d/"));
    EXPECT_EQ(ExistingDirPath(home.file("d/")), home.file("d/"));
    EXPECT_EQ(ExistingDirPath(home.file("missing")), "");
    EXPECT_EQ(ExistingDirPath(""), "");
    ASSERT_TRUE(zeltest::writeFile(home.file("f"), "x"));
    EXPECT_EQ(ExistingDirPath(home.file("f")), ""); // a file is no directory
}

TEST(RegPaths, FileAndMajorVersion)
{
    EXPECT_EQ(GetFileVersion(), "1.0.0.0");
    EXPECT_EQ(GetMajorVersion(), "1");
    // The major version is the text before the first dot, and both the dot and some text before it
    // are required: "10.0" gives "10", while "12" and ".1" give an empty text.
    const struct {
        const char *version, *major;
    } cases[] = {{"3.1.0.100", "3"}, {"12", ""}, {"", ""}, {"5.8.5", "5"}, {"10.0", "10"}, {".1", ""}};
    for (const auto &c : cases)
        EXPECT_EQ(GetMajorVersionOf(c.version), c.major) << c.version;
}

TEST_F(RegSettings, KeyLayoutOfInstanceAndProgram)
{
    EXPECT_EQ(GetInstanceRegKey(), "SOFTWARE\\Karvento\\ZelServer\\v5\\Inst3");
    // The program key is its own, not the cached instance key.
    EXPECT_EQ(GetProgramRegKey(), "SOFTWARE\\Karvento\\ZelServer\\v5");
    // The instance key is built once per run.
    SetInstanceNo(4);
    EXPECT_EQ(GetInstanceRegKey(), "SOFTWARE\\Karvento\\ZelServer\\v5\\Inst3");
    SetInstanceNo(3);

    // The arguments are top, left, width, height, so 10 must turn up as PosTop and 20 as PosLeft
    // below.
    ASSERT_TRUE(SaveFormGeometry("tcpserver_main_3", 10, 20, 600, 500));
    ASSERT_TRUE(WriteProgRegString("ZelProxy_IniSetup", "/tmp/a.ini"));
    ASSERT_TRUE(WriteRegBool("SOFTWARE\\Karvento\\Zelmora", "AutoUpdate", true));

    // The values are in the per-user store file under the keys above.
    TRegistryStore reg = TRegistryStore::FromFile(storeFile());
    ASSERT_TRUE(reg.OpenKeyReadOnly("SOFTWARE\\Karvento\\ZelServer\\v5\\Inst3"));
    qint32 v = 0;
    const struct {
        const char *name;
        qint32 value;
    } geo[] = {{"PosTop_tcpserver_main_3", 10},
               {"PosLeft_tcpserver_main_3", 20},
               {"DimWidth_tcpserver_main_3", 600},
               {"DimHeight_tcpserver_main_3", 500}};
    for (const auto &g : geo) {
        EXPECT_TRUE(reg.ReadInteger(g.name, v)) << g.name;
        EXPECT_EQ(v, g.value) << g.name;
    }
    ASSERT_TRUE(reg.OpenKeyReadOnly("SOFTWARE\\Karvento\\ZelServer\\v5"));
    QString s;
    EXPECT_TRUE(reg.ReadString("ZelProxy_IniSetup", s));
    EXPECT_EQ(s, "/tmp/a.ini");
    // The default is false, so true can only come from the stored value.
    EXPECT_EQ(ReadRegBool("SOFTWARE\\Karvento\\Zelmora", "AutoUpdate", false), true);

    // An override replaces the kept key.
    SetRegKeyOverride("SOFTWARE\\Other");
    EXPECT_EQ(GetInstanceRegKey(), "SOFTWARE\\Other");
}

// A version without a major part yields no key, and without a key writes report failure and create
// no file, while reads fall back to the default.
TEST_F(RegSettings, VersionWithoutDotStoresNothing)
{
    SetFileVersionOverride("12");
    EXPECT_EQ(GetInstanceRegKey(), "");
    EXPECT_EQ(GetProgramRegKey(), "");
    EXPECT_FALSE(SaveFormGeometry("w", 1, 2, 3, 4));
    EXPECT_FALSE(WriteInstRegInteger("w_0_103", 80));
    EXPECT_FALSE(SaveWindowPos("w", 1, 2));
    EXPECT_FALSE(WriteProgRegString("p", "x"));
    EXPECT_FALSE(QFile::exists(storeFile()));
    // The value -7 serves as a marker: a failed load must leave the caller's variable untouched.
    qint32 top = -7, left = -7, width = -7, height = -7;
    EXPECT_FALSE(LoadFormGeometry("w", top, left, width, height));
    EXPECT_EQ(top, -7);
    EXPECT_EQ(ReadInstRegInteger("w_0_103", 55), 55);
}

TEST_F(RegSettings, ValueRoutinesAnswerDefaultsAndRoundTrip)
{
    // Missing key and missing value answer the default; an empty key reads and writes nothing.
    EXPECT_EQ(ReadInstRegString("s", "def"), "def");
    EXPECT_EQ(ReadInstRegInteger("i", -3), -3);
    EXPECT_EQ(ReadInstRegBool("b", true), true);
    EXPECT_EQ(ReadInstRegFloat("f", 2.5), 2.5);
    EXPECT_FALSE(WriteRegString("", "s", "x"));
    EXPECT_EQ(ReadRegString("", "s", "d"), "d");
    EXPECT_FALSE(QFile::exists(storeFile()));

    ASSERT_TRUE(WriteInstRegString("s", "text"));
    ASSERT_TRUE(WriteInstRegInteger("i", 123));
    // The opposite of the default used when reading, so a stored false can be told from a missing
    // value.
    ASSERT_TRUE(WriteInstRegBool("b", false));
    // EXPECT_EQ compares doubles exactly, so storing must not lose a digit even of a very small
    // number.
    ASSERT_TRUE(WriteInstRegFloat("f", -1.25e-7));
    EXPECT_EQ(ReadInstRegString("s", "def"), "text");
    EXPECT_EQ(ReadInstRegInteger("i", -3), 123);
    EXPECT_EQ(ReadInstRegBool("b", true), false);
    EXPECT_EQ(ReadInstRegFloat("f", 2.5), -1.25e-7);
    EXPECT_EQ(ReadInstRegInteger("missing", 9), 9);
    // A value of another type reads as the default.
    EXPECT_EQ(ReadInstRegInteger("s", 9), 9);
    EXPECT_EQ(ReadInstRegBool("i", true), true);

    const QString key = "SOFTWARE\\Karvento\\ZelServer";
    ASSERT_TRUE(WriteRegString(key, "IniMsgLibPath", "/opt/zel/"));
    ASSERT_TRUE(WriteRegInteger(key, "n", 5));
    EXPECT_EQ(ReadRegString(key, "IniMsgLibPath", ""), "/opt/zel/");
    EXPECT_EQ(ReadRegInteger(key, "n", 0), 5);
    // The program key and the instance key are separate.
    EXPECT_EQ(ReadProgRegString("s", "none"), "none");
}

// Loading goes value by value and stops at the first one it can't read. What came before is
// already in the caller's variables, so a false result does not mean they are unchanged.
TEST_F(RegSettings, PartialGeometryKeepsWhatWasRead)
{
    ASSERT_TRUE(WriteInstRegInteger("PosTop_dlg", 120));
    qint32 top = 1, left = 2, width = 3, height = 4;
    EXPECT_FALSE(LoadFormGeometry("dlg", top, left, width, height));
    EXPECT_EQ(top, 120);
    EXPECT_EQ(left, 2);
    EXPECT_EQ(width, 3);

    // A value of another type ends the read like a missing one.
    ASSERT_TRUE(WriteInstRegString("PosLeft_dlg", "40"));
    EXPECT_FALSE(LoadFormGeometry("dlg", top, left, width, height));
    EXPECT_EQ(left, 2);

    ASSERT_TRUE(WriteInstRegInteger("leftPos_s", 300));
    left = top = -1;
    EXPECT_FALSE(LoadWindowPos("s", left, top));
    EXPECT_EQ(left, 300);
    EXPECT_EQ(top, -1);
    // Window positions take left before top, and window sizes height before width, unlike the form
    // geometry with its top first. Swapped arguments would compile without a warning.
    ASSERT_TRUE(SaveWindowPos("s", 310, 90));
    EXPECT_TRUE(LoadWindowPos("s", left, top));
    EXPECT_EQ(left, 310);
    EXPECT_EQ(top, 90);

    qint32 h = -1, w = -1;
    EXPECT_FALSE(LoadWindowSize("s", h, w));
    ASSERT_TRUE(SaveWindowSize("s", 480, 640));
    EXPECT_TRUE(LoadWindowSize("s", h, w));
    EXPECT_EQ(h, 480);
    EXPECT_EQ(w, 640);
    TRegistryStore reg = TRegistryStore::FromFile(storeFile());
    ASSERT_TRUE(reg.OpenKeyReadOnly(GetInstanceRegKey()));
    EXPECT_TRUE(reg.ValueExists("height_s"));
    EXPECT_TRUE(reg.ValueExists("width_s"));
    EXPECT_TRUE(reg.ValueExists("topPos_s"));
}

// There is no wanted width or height because restoring may move a window but must not resize it.
struct FitCase {
    const char *name;
    QList<TMonitorDef> monitors;
    qint32 top, left, width, height; // saved
    qint32 wantTop, wantLeft;        // restored
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of FitCase.
// Failure messages then show the case name.
void PrintTo(const FitCase &c, std::ostream *os)
{
    *os << c.name;
}

class GeometryFit : public RegSettings, public ::testing::WithParamInterface<FitCase> {};

TEST_P(GeometryFit, RestoresIntoTheNearestWorkArea)
{
    const FitCase &c = GetParam();
    // Takes the place of the single monitor from SetUp; TearDown clears it again.
    SetMonitorOverride(c.monitors);
    ASSERT_TRUE(SaveFormGeometry("fit_", c.top, c.left, c.width, c.height));
    qint32 top = 0, left = 0, width = 0, height = 0;
    ASSERT_TRUE(LoadFormGeometry("fit_", top, left, width, height));
    EXPECT_EQ(top, c.wantTop);
    EXPECT_EQ(left, c.wantLeft);
    EXPECT_EQ(width, c.width);
    EXPECT_EQ(height, c.height);
}

static const TMonitorDef kMain{QRect(0, 0, 1920, 1080), QRect(0, 0, 1920, 1040), {}};
static const TMonitorDef kRight{QRect(1920, 0, 1920, 1080), QRect(1920, 0, 1920, 1080), {}};
static const TMonitorDef kLeft{QRect(-1920, 0, 1920, 1080), QRect(-1920, 0, 1920, 1080), {}};

// A window reaching past the right or bottom edge is moved back by the overhang: 1800 + 400
// exceeds 1920, so left becomes 1920 - 400 = 1520, and 900 + 300 exceeds the work area's 1040, so
// top becomes 740. The upper edge wins when the height doesn't fit: 1040 - 1200 would be -160, and
// top becomes 0. Negative positions end at 0 even if a monitor lies there, as the last case shows.
// The case names become parts of test names, so they must be unique and free of spaces.
INSTANTIATE_TEST_SUITE_P(
    Cases, GeometryFit,
    ::testing::Values(FitCase{"FitsAsSaved", {kMain}, 100, 200, 600, 500, 100, 200},
                      FitCase{"RightEdgePulledBack", {kMain}, 100, 1800, 400, 300, 100, 1520},
                      FitCase{"TopAboveScreen", {kMain}, -50, 100, 400, 300, 0, 100},
                      FitCase{"BottomIntoWorkArea", {kMain}, 900, 100, 400, 300, 740, 100},
                      FitCase{"TallerThanWorkArea", {kMain}, 100, 100, 400, 1200, 0, 100},
                      FitCase{"OnSecondMonitor", {kMain, kRight}, 100, 2000, 400, 300, 100, 2000},
                      FitCase{"SecondMonitorRemoved", {kMain}, 100, 2500, 400, 300, 100, 1520},
                      FitCase{"FarBelowRemovedMonitor", {kMain}, 2000, 2500, 400, 300, 740, 1520},
                      FitCase{"LeftMonitorClampedToOrigin", {kMain, kLeft}, 100, -1500, 400, 300, 100, 0}),
    [](const auto &info) { return std::string(info.param.name); });
