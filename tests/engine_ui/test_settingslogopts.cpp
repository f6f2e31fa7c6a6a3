// The log window's settings frame lent to a settings dialog's "Log-Options" group: after OK the
// edits are the program's log settings, after Cancel and for a dialog still open when the
// program ends they are not: neither the viewer path nor the log INI written at the end gets
// them, and the frame is back with the log window after every close.
#include "core/datadefs_log.h"
#include "core/ui/fr_logset.h"
#include "engine/ui/settingsnav.h"
#include "tests/common/testutil.h"

#include <QDir>
#include <QGroupBox>
#include <QLineEdit>
#include <QSpinBox>
#include <QVBoxLayout>
#include <gtest/gtest.h>

#include <memory>

namespace {

class SettingsLogOptions : public ::testing::Test {
protected:
    void SetUp() override
    {
        DefaultLogDir = home.file("Log_1/");
        QDir().mkpath(DefaultLogDir);
        QDir().mkpath(home.file("viewer"));
        LogIniFile = home.file("log_1.ini");
        new QVBoxLayout(&group);
        frame = std::make_unique<TLogSetting_Frame>();
        frame->InitFrame();
        LogSetting_Frame = frame.get();
        LogProps = frame->Props;
        LogProps.LogPath = DefaultLogDir;
        LogProps.NoOfEntries = 1500;
        MirvolaExe.clear();
    }
    void TearDown() override
    {
        LogSetting_Frame = nullptr;
        LogProps = TLogProperties();
        LogIniFile.clear();
        DefaultLogDir.clear();
        MirvolaExe.clear();
    }
    zeltest::TempHome home;
    // Declared before the frame, so a frame still lent leaves the group before the group goes.
    QGroupBox group;
    std::unique_ptr<TLogSetting_Frame> frame;
};

TEST_F(SettingsLogOptions, OnlyAcceptedEditsReachTheViewerAndTheFileAndTheFrameGoesBack)
{
    enum TEnd { endOk, endCancel, endProgramWhileOpen };
    const struct {
        const char *name;
        TEnd end;
    } cases[] = {{"OK", endOk},
                 {"Cancel, then program end", endCancel},
                 {"program end while open", endProgramWhileOpen}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(LogIniFile);
        const TLogProperties before = LogProps;
        TSettingsLogOptions page(&group);
        page.Lend();
        ASSERT_TRUE(page.Lent());
        EXPECT_EQ(frame->parentWidget(), &group);
        EXPECT_FALSE(frame->isHidden());
        EXPECT_EQ(frame->NoOfLines_SpinEdit->value(), 1500);

        frame->NoOfLines_SpinEdit->setValue(2500);
        frame->Mirvola_Edit->setText(home.file("viewer"));
        switch (c.end) {
        case endOk:
            page.Take();
            page.Close(true);
            break;
        case endCancel: page.Close(false); break;
        case endProgramWhileOpen: page.GiveBack(); break;
        }
        EXPECT_FALSE(page.Lent());
        EXPECT_EQ(frame->parentWidget(), nullptr);
        EXPECT_TRUE(frame->isHidden());
        ASSERT_TRUE(page.Save());
        const TLogProperties saved = ReadLogIni(LogIniFile);
        if (c.end == endOk) {
            EXPECT_EQ(LogProps.NoOfEntries, 2500);
            EXPECT_EQ(saved.NoOfEntries, 2500);
            EXPECT_EQ(saved.MirvolaPath, home.file("viewer/"));
            EXPECT_EQ(MirvolaExe, home.file("viewer/mirvola64"));
        } else {
            EXPECT_EQ(LogProps.NoOfEntries, before.NoOfEntries);
            EXPECT_EQ(saved.NoOfEntries, 1500);
            EXPECT_TRUE(saved.MirvolaPath.isEmpty());
            EXPECT_TRUE(MirvolaExe.isEmpty());
            // The frame, back with the log window, holds the program's values again.
            EXPECT_EQ(frame->Props.NoOfEntries, 1500);
        }
        // The next showing starts from what is now the program's.
        page.Lend();
        EXPECT_EQ(frame->NoOfLines_SpinEdit->value(), LogProps.NoOfEntries);
        page.Close(false);
        LogProps = before;
        MirvolaExe.clear();
    }
}

} // namespace
