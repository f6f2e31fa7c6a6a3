// About box and licence window: the licence files of the installation, "error - not found"
// without them, instance captions; the installed licence folder and the editor link.
#include "core/datadefs.h"
#include "core/ui/frm_about.h"
#include "core/ui/frm_license.h"
#include "core/progprofile.h"
#include "tests/core/test_logwin_util.h"

#include <QFileInfo>
#include <QLabel>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QCoreApplication>
#include <QFontMetrics>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

class AboutBox : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The profile is global and one test below switches it repeatedly, so it is set anew
        // before each test instead of being restored afterwards.
        SetProgramProfile(profiles::Server());
        // The instance number shows up as the "[2] " prefix of the window titles.
        SetInstanceNo(2);
    }
    // The override is global too; a null string clears it, so that no later test looks in a
    // temporary folder that is gone.
    void TearDown() override { SetLicenseDirOverride(QString()); }
};

TEST_F(AboutBox, WithoutLicenceFolderBothShowNotFound)
{
    QTemporaryDir empty;
    // The temporary folder exists but its License subfolder is never created, so both windows fail
    // to find their text.
    SetLicenseDirOverride(empty.path() + "/License");
    TLicense_Form lic;
    TAbout_Form about;
    EXPECT_EQ(about.windowTitle(), "[2] About");
    EXPECT_EQ(lic.windowTitle(), "[2] License");
    about.show();
    lic.show();
    EXPECT_EQ(about.Mpl_Memo->toPlainText(), "error - not found");
    EXPECT_EQ(lic.Memo1->toPlainText(), "error - not found");
    EXPECT_EQ(about.Label1->text(), "Zel-Server");
    EXPECT_EQ(about.Label2->text(), "Zel-Server");
    // Only the prefix is compared, which keeps the test independent of the current version number.
    EXPECT_TRUE(about.VersionLabel->text().startsWith("version : "));
    EXPECT_EQ(about.CopyRight_Label->text(), TAbout_Form::CopyrightText);
}

// The about box titles each program by its display name.
// The shipped library notes show whole at the box's fixed size: every line wraps inside the
// memo, nothing needs a sideways scroll.
TEST_F(AboutBox, ShippedLibraryNotesAreNotCutAtTheRight)
{
    // The texts come from the source tree, so the check covers the real notes and not a short
    // sample.
    SetLicenseDirOverride(zeltest::sourceDir() + "/resources/License");
    TAbout_Form about;
    about.show();
    QCoreApplication::processEvents();
    // Without this check a missing file would go unnoticed: the short "error - not found" fits the
    // memo and would pass the scroll bar test.
    ASSERT_TRUE(about.Mpl_Memo->toPlainText().contains("Qt 6"));
    EXPECT_EQ(about.Mpl_Memo->horizontalScrollBar()->maximum(), 0);
    const QFontMetrics fm(about.Mpl_Memo->font());
    for (const QString &line : about.Mpl_Memo->toPlainText().split('\n')) {
        // Both widths are in pixels, measured with the memo's own font. Lines that fit need no
        // wrapping and are skipped.
        if (fm.horizontalAdvance(line) <= about.Mpl_Memo->viewport()->width())
            continue;
        // A line longer than the memo is shown in more than one row.
        EXPECT_EQ(about.Mpl_Memo->lineWrapMode(), QPlainTextEdit::WidgetWidth) << qPrintable(line);
    }
}

TEST_F(AboutBox, DisplayNamesOfThePrograms)
{
    const QList<QPair<TProgramProfile, QString>> cases = {{profiles::Server(), "Zel-Server"},
                                                          {profiles::Client(), "Zel Client"},
                                                          {profiles::Rack(), "Zel-Rack"},
                                                          {profiles::Toolbox(), "Zel-Toolbox"},
                                                          {profiles::ProxySetup(), "Setup Zel-Proxy"},
                                                          {profiles::SniffSetup(), "Setup Zel-Sniffer"},
                                                          {profiles::MsgLib(), "Zelmora Message-Library"}};
    for (const auto &[profile, name] : cases) {
        SetProgramProfile(profile);
        // A new box is built after each profile change, so each name is read from a form that has
        // known no other profile.
        TAbout_Form about;
        about.show();
        EXPECT_EQ(about.Label1->text(), name);
        EXPECT_EQ(about.Label2->text(), name);
    }
}

TEST_F(AboutBox, ShowsTheInstalledTextsAndOpensTheLicence)
{
    QTemporaryDir dir;
    const QString lic = dir.path() + "/License/";
    ASSERT_TRUE(zeltest::writeFile(lic + "MPL-readme.txt", "library notes\nline 2\n"));
    ASSERT_TRUE(zeltest::writeFile(lic + "license-readme.txt", "MIT text\n"));
    SetLicenseDirOverride(dir.path() + "/License");
    // The about box is not handed this form. The checks below on this very object show that the
    // button opens the existing licence window.
    TLicense_Form license;
    TAbout_Form about;
    about.show();
    EXPECT_EQ(about.Mpl_Memo->toPlainText(), "library notes\nline 2\n");
    bool shown = false;
    // The timer is queued before the button call because that call returns only once the licence
    // window is closed. The lambda runs inside the call, notes that the window is visible, checks
    // its text and presses OK. If it ran only afterwards, shown would still be false at the check.
    QTimer::singleShot(0, [&] {
        shown = license.isVisible();
        EXPECT_EQ(license.Memo1->toPlainText(), "MIT text\n");
        license.OK_BitBtn->click();
    });
    about.License_BtnClick();
    EXPECT_TRUE(shown);
    EXPECT_EQ(license.result(), QDialog::Accepted);
}

// The build places the suite's licence texts and the editor link beside the executables.
TEST(Installation, LicenceFolderAndEditorLink)
{
    // These checks read the build output directory directly, without the override, so they depend
    // on a finished build.
    const QString bin = zeltest::binDir();
    const QString mit = logtest::readText(bin + "/License/license-readme.txt");
    EXPECT_TRUE(mit.contains("MIT License"));
    EXPECT_TRUE(mit.contains("Copyright (c) 2026 Zelmora developers"));
    const QString notes = logtest::readText(bin + "/License/MPL-readme.txt");
    for (const char *lib : {"Qt", "LGPLv3", "OpenSSL", "Apache", "libcurl", "libarchive", "GoogleTest"})
        EXPECT_TRUE(notes.contains(lib)) << lib;
    const QFileInfo link(bin + "/ZelMsgLib.exe");
    EXPECT_TRUE(link.isSymLink());
    // symLinkTarget returns an absolute path, so the expected side is made absolute as well before
    // comparing.
    EXPECT_EQ(link.symLinkTarget(), QFileInfo(bin + "/zelmsglib").absoluteFilePath());
}

} // namespace
