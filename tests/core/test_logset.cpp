// Log settings: the log INI read with its own defaults, written in key order (read back with
// Python's configparser), the frame's controls, paths and the viewer path.
#include "core/ui/fr_logset.h"
#include "core/ui/frm_shared.h"
#include "tests/core/test_logwin_util.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

namespace {

// Checks the log settings frame through three views of the same values: the INI text, the Props
// fields and the controls. Each test starts with its own temporary home and a frame already
// initialised; LoadFromIni fills Props, ShowLogProperties brings controls and Props into line,
// edits in the controls go straight back to Props, and SaveToIni writes the file. Saved files are
// checked as raw text or through an independent parser as well as by loading them again.
// DefaultLogDir, MirvolaExe and the file dialog hook live outside the fixture, so tests set them
// up before relying on them.
class LogSettings : public ::testing::Test {
protected:
    void SetUp() override
    {
        ini = home.file("log_1.ini");
        DefaultLogDir = home.path() + "/Log_1/";
        // The directory has to exist, since ShowLogProperties falls back to DefaultLogDir when
        // LogPath is not a directory.
        QDir().mkpath(DefaultLogDir);
        frame.InitFrame();
    }
    // A hook may capture locals of its test by reference, so it must not stay set for the next
    // test.
    void TearDown() override { SetFileDialogHook(nullptr); }
    // The keys of section General in file order and their values, as configparser reads them.
    QList<QPair<QString, QString>> pyRead()
    {
        QByteArray out;
        // The parser lowercases keys unless optionxform is replaced, and would treat % in values
        // as interpolation. Without a General section the script ends with an exception, so the
        // exit code tells of it.
        const int rc = zeltest::runProgram("/usr/bin/python3",
                                           {"-c",
                                            "import configparser,sys\n"
                                            "c=configparser.ConfigParser(interpolation=None)\nc.optionxform=str\n"
                                            "c.read(sys.argv[1])\n"
                                            "for k,v in c['General'].items(): print(k+'='+v)\n",
                                            ini},
                                           &out);
        EXPECT_EQ(rc, 0);
        QList<QPair<QString, QString>> kv;
        // Only the empty piece after the last line break is skipped; a key without a value still
        // prints its "=" and stays in the list. The split is at the first "=", so "a=b=c" gives
        // the key "a" and the value "b=c".
        for (const QString &l : QString::fromUtf8(out).split('\n', Qt::SkipEmptyParts))
            kv.append({l.section('=', 0, 0), l.section('=', 1)});
        return kv;
    }
    // Members are destroyed in reverse order, so the frame goes before the temporary home it works
    // in.
    zeltest::TempHome home;
    QString ini;
    TLogSetting_Frame frame;
};

TEST_F(LogSettings, IniWithoutSectionGivesReadingDefaults)
{
    // The frame defaults differ from the reading defaults in LogPath and NoOfEntries.
    EXPECT_EQ(frame.Props.LogPath, QDir::homePath() + "/");
    EXPECT_EQ(frame.Props.NoOfEntries, 1000);
    // LogLevel=1 would be lvError; the lvInfo expected below shows that a key of another section
    // is not picked up.
    ASSERT_TRUE(zeltest::writeFile(ini, "[Other]\nLogLevel=1\n"));
    EXPECT_TRUE(frame.LoadFromIni(ini));
    const TLogProperties &p = frame.Props;
    EXPECT_TRUE(p.LogPath.isEmpty());
    EXPECT_EQ(p.LogLevel, lvInfo);
    EXPECT_EQ(p.DiskSize, 1000);
    EXPECT_EQ(p.NoOfFiles, 500);
    EXPECT_EQ(p.OldestFile, 500);
    EXPECT_FALSE(p.ShowLog || p.FilterAct || p.ZipArchive || p.DateTime || p.EntryColor);
    EXPECT_EQ(p.EntryLen, 1000);
    EXPECT_TRUE(p.EntryHex && p.EntryStr);
    EXPECT_EQ(p.NoOfEntries, 5000);
    EXPECT_TRUE(p.MirvolaPath.isEmpty());
    // A missing file reads the same.
    EXPECT_TRUE(frame.LoadFromIni(home.file("none.ini")));
    EXPECT_EQ(frame.Props.NoOfEntries, 5000);
}

TEST_F(LogSettings, PathsGetTheirFinalSlash)
{
    // One path lacks the slash and one has it: the first gains it, the second is not doubled.
    ASSERT_TRUE(zeltest::writeFile(ini, "[General]\nLogPath=/var/log/x\nMirvolaPath=/opt/m/\n"));
    frame.LoadFromIni(ini);
    EXPECT_EQ(frame.Props.LogPath, "/var/log/x/");
    EXPECT_EQ(frame.Props.MirvolaPath, "/opt/m/");
}

TEST_F(LogSettings, LevelOutsideTheEnumerationKeepsTheDefault)
{
    // A bad level is not clamped to the nearest one as the numbers are: "9" gives lvInfo, not
    // lvDebug. As it follows "4", it also shows that the default is used and not the level held
    // before.
    const QList<QPair<QString, TLogLevel>> cases = {
        {"0", lvSys}, {"4", lvDebug}, {"9", lvInfo}, {"-1", lvInfo}, {"x", lvInfo}};
    for (const auto &[value, level] : cases) {
        ASSERT_TRUE(zeltest::writeFile(ini, ("[General]\nLogLevel=" + value + "\n").toUtf8()));
        frame.LoadFromIni(ini);
        EXPECT_EQ(frame.Props.LogLevel, level) << value.toStdString();
    }
}

// The numbers are read within the ranges the frame edits, so what is saved is what was shown
// and used: a stored NoOfEntries of 0 no longer empties the list for good.
TEST_F(LogSettings, NumbersClampedToTheFrameRangesOnReading)
{
    struct Case {
        const char *key;
        const char *stored;
        // A pointer to member lets one loop check a different int field in each row.
        int TLogProperties::*field;
        int read;
    };
    const Case cases[] = {
        {"NoOfEntries", "0", &TLogProperties::NoOfEntries, 1000},
        {"NoOfEntries", "999999", &TLogProperties::NoOfEntries, 100000},
        {"NoOfEntries", "2500", &TLogProperties::NoOfEntries, 2500},
        {"EntryLen", "0", &TLogProperties::EntryLen, 10},
        {"EntryLen", "-5", &TLogProperties::EntryLen, 10},
        {"EntryLen", "5000", &TLogProperties::EntryLen, 1000},
        {"DiskSize", "1", &TLogProperties::DiskSize, 100},
        {"DiskSize", "2000000", &TLogProperties::DiskSize, 1000000},
        {"NoOfFiles", "-1", &TLogProperties::NoOfFiles, 0},
        {"NoOfFiles", "1001", &TLogProperties::NoOfFiles, 1000},
        {"OldestFile", "-3", &TLogProperties::OldestFile, 0},
        {"OldestFile", "4000", &TLogProperties::OldestFile, 1000},
    };
    for (const Case &c : cases) {
        ASSERT_TRUE(zeltest::writeFile(ini, QByteArray("[General]\n") + c.key + "=" + c.stored + "\n"));
        frame.LoadFromIni(ini);
        EXPECT_EQ(frame.Props.*c.field, c.read) << c.key << "=" << c.stored;
        // Shown and saved alike.
        frame.ShowLogProperties();
        ASSERT_TRUE(frame.SaveToIni(ini));
        EXPECT_EQ(ReadLogIni(ini).*c.field, c.read) << c.key << "=" << c.stored;
        // Without this flag a key missing from the file would pass unnoticed, as the comparison in
        // the loop would never run.
        bool found = false;
        for (const auto &[k, v] : pyRead())
            if (k == c.key) {
                found = true;
                EXPECT_EQ(v, QString::number(c.read)) << c.key << "=" << c.stored;
            }
        EXPECT_TRUE(found) << c.key;
    }
}

TEST_F(LogSettings, UpdateViewerTellsByASignal)
{
    int told = 0;
    // The lambda runs directly inside the emit, so the count is final when UpdateViewer returns
    // and no event loop is needed.
    QObject::connect(&frame, &TLogSetting_Frame::ViewerChanged, [&] { ++told; });
    frame.Props.MirvolaPath = home.path();
    frame.UpdateViewer();
    EXPECT_EQ(told, 1);
    EXPECT_EQ(MirvolaExe, home.path() + "/mirvola64");
}

TEST_F(LogSettings, SavedInKeyOrder)
{
    frame.Props.LogPath = "/data/logs/";
    frame.Props.LogLevel = lvDebug;
    frame.Props.ShowLog = true;
    frame.Props.EntryHex = false;
    frame.Props.NoOfEntries = 3000;
    ASSERT_TRUE(frame.SaveToIni(ini));
    // Comparing whole lists fixes the order and the set of keys: one added, removed or moved fails
    // here. Flags are written as 0 or 1, the level as its number, and an empty path still gets its
    // key.
    const QList<QPair<QString, QString>> expected = {
        {"LogPath", "/data/logs/"}, {"LogLevel", "4"},       {"DiskSize", "1000"}, {"NoOfFiles", "500"},
        {"OldestFile", "500"},      {"ShowLog", "1"},        {"FilterAct", "0"},   {"ZipArchive", "0"},
        {"EntryLen", "1000"},       {"EntryHex", "0"},       {"EntryStr", "1"},    {"DateTime", "0"},
        {"EntryColor", "0"},        {"NoOfEntries", "3000"}, {"MirvolaPath", ""}};
    EXPECT_EQ(pyRead(), expected);
    // Read back unchanged.
    TLogSetting_Frame other;
    // A second frame is used so that the values can only come from the file; the three checked
    // differ from the reading defaults.
    other.LoadFromIni(ini);
    EXPECT_EQ(other.Props.LogLevel, lvDebug);
    EXPECT_EQ(other.Props.NoOfEntries, 3000);
    EXPECT_FALSE(other.Props.EntryHex);
}

TEST_F(LogSettings, ControlsWriteTheirFields)
{
    frame.ShowLogProperties();
    // The index is looked up by text, so the test does not depend on the order of the items.
    frame.Level_ComboBox->setCurrentIndex(frame.Level_ComboBox->findText("Debug"));
    EXPECT_EQ(frame.Props.LogLevel, lvDebug);
    frame.ZipFiles_CB->click();
    EXPECT_TRUE(frame.Props.ZipArchive);
    frame.LogLen_SpinEdit->setValue(5); // range 10..1000
    EXPECT_EQ(frame.Props.EntryLen, 10);
    // Showing clamps a value out of the control's range.
    frame.Props.DiskSize = 50;
    // The control turns 50 into its minimum of 100, and that value is carried back into Props, so
    // a save writes what is shown.
    frame.ShowLogProperties();
    EXPECT_EQ(frame.DiskSize_SpinEdit->value(), 100);
    EXPECT_EQ(frame.Props.DiskSize, 100);
    ASSERT_TRUE(frame.SaveToIni(ini));
    EXPECT_TRUE(logtest::readText(ini).contains("LogLevel=4\n"));
}

TEST_F(LogSettings, EntryHexClearedWithoutHexSupport)
{
    ASSERT_TRUE(zeltest::writeFile(ini, "[General]\nEntryHex=1\n"));
    // Each pass loads EntryHex=1 afresh, because the pass without support clears it.
    for (bool support : {false, true}) {
        frame.Props.HexEntrySupport = support;
        frame.LoadFromIni(ini);
        frame.ShowLogProperties();
        // The frame is never shown here, so isVisible would be false in both passes; isVisibleTo
        // tells whether the box would appear with the frame.
        EXPECT_EQ(frame.LogHex_CB->isVisibleTo(&frame), support && frame.Display.HexBox);
        const QString out = home.file(support ? "with.ini" : "without.ini");
        ASSERT_TRUE(frame.SaveToIni(out));
        EXPECT_TRUE(logtest::readText(out).contains(support ? "EntryHex=1" : "EntryHex=0")) << support;
    }
}

TEST_F(LogSettings, LogPathNotADirectoryShowsTheDefault)
{
    frame.Props.LogPath = "/nonexistent/zel/";
    frame.ShowLogProperties();
    EXPECT_EQ(frame.Props.LogPath, DefaultLogDir);
    EXPECT_EQ(frame.Path_Edit->text(), DefaultLogDir);
}

TEST_F(LogSettings, ViewerPathOnlyForAnExistingDirectory)
{
    // A missing directory must leave MirvolaExe empty. For an existing one the directory is
    // enough: this test creates no mirvola64 in it.
    frame.Props.MirvolaPath = home.path() + "/missing";
    frame.BuildViewerFn();
    EXPECT_TRUE(MirvolaExe.isEmpty());
    frame.Props.MirvolaPath = home.path();
    frame.BuildViewerFn();
    EXPECT_EQ(frame.Props.MirvolaPath, home.path() + "/");
    EXPECT_EQ(MirvolaExe, home.path() + "/mirvola64");
}

TEST_F(LogSettings, PathTypedOrChosen)
{
    frame.ShowLogProperties();
    // Child widgets report isVisible only once their window is shown.
    frame.show();
    EXPECT_TRUE(frame.Path_Panel->isVisible());
    frame.EditPath_TB->click();
    EXPECT_FALSE(frame.Path_Panel->isVisible());
    EXPECT_TRUE(frame.Path_Edit->isVisible());
    // Key clicks insert at the cursor, so the old path has to go first. Typed text reaches Props
    // as it stands, without the final slash that loading adds.
    frame.Path_Edit->clear();
    QTest::keyClicks(frame.Path_Edit, "/tmp/typed");
    EXPECT_EQ(frame.Props.LogPath, "/tmp/typed");
    frame.EditPath_TB->click();
    EXPECT_TRUE(frame.Path_Panel->isVisible());

    QString asked;
    // The hook answers in place of a real dialog: it notes the start directory, hands back a
    // choice and returns true for accepted.
    SetFileDialogHook([&](bool dir, const QString &start, QString *chosen) {
        EXPECT_TRUE(dir);
        asked = start;
        *chosen = home.path() + "/chosen";
        return true;
    });
    frame.MirvolaPath_TB->click();
    EXPECT_EQ(frame.Props.MirvolaPath, home.path() + "/chosen");
    EXPECT_EQ(frame.Mirvola_Edit->text(), home.path() + "/chosen");
    // This second click overwrites the start noted for the viewer path, so the check that follows
    // is about the log path: its dialog opens at the typed path, which outlived the switch back to
    // the panel.
    frame.LogPath_TB->click();
    EXPECT_EQ(asked, "/tmp/typed");
    EXPECT_EQ(frame.Props.LogPath, home.path() + "/chosen");
    // A cancelled dialog changes nothing.
    SetFileDialogHook([](bool, const QString &, QString *) { return false; });
    frame.LogPath_TB->click();
    EXPECT_EQ(frame.Props.LogPath, home.path() + "/chosen");
}

TEST_F(LogSettings, DisplayPropertiesShowAndHideParts)
{
    // Parts not set here keep their defaults, by which DateTime_CB is hidden and ZipFiles_CB
    // shown.
    TDisplayProperties d;
    d.ViewerGroup = false;
    d.ShowLogBox = false;
    d.FilterActBox = false;
    d.LogEntryGroup = true;
    d.ColorBox = true;
    frame.SetDisplayProperties(d);
    frame.show();
    EXPECT_FALSE(frame.Mirvola_GB->isVisible());
    EXPECT_FALSE(frame.ShowLog_CB->isVisible());
    EXPECT_TRUE(frame.LogEntry_GB->isVisible());
    EXPECT_TRUE(frame.Color_CB->isVisible());
    EXPECT_FALSE(frame.DateTime_CB->isVisible());
    EXPECT_TRUE(frame.ZipFiles_CB->isVisible());
    // With the entry group shown, the preferred height must cover more than the top panel alone.
    EXPECT_GT(frame.PreferredHeight(), frame.Top_Panel->sizeHint().height());
}

} // namespace
