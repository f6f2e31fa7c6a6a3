// The sniffer setup program's window and file, driven in-process with a temporary HOME: the
// filters it writes read back through the sniffer's own reader and through the real zelsniff,
// the sniffer's defaults for a file without keys, the write only after a change, and the
// IPC boxes of a filter.
#include "core/datadefs_log.h"
#include "core/progprofile.h"
#include "core/regsettings.h"
#include "core/ui/fr_ipaddr_mod.h"
#include "core/ui/fr_logset.h"
#include "core/ui/frm_shared.h"
#include "platform/IniFile.h"
#include "setup/sniff/fr_settings.h"
#include "setup/sniff/main.h"
#include "core/sniffsettings.h"
#include "tests/common/testutil.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QTreeWidget>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace ss = sniffsetup;

namespace {

// Fixture shared by the tests: each one gets its own temporary HOME, a form that is not built
// until start() is called, and a record of the dialog texts. Googletest makes a new fixture object
// per test, so neither files nor messages carry over.
class SniffSetup : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The profile is set before the config folder and the default log folder are asked for, so
        // both are requested under the setup program's profile.
        SetProgramProfile(profiles::SniffSetup());
        SetRegKeyOverride(QString());
        QDir().mkpath(GetConfigDir());
        // DefaultLogDir is shared by the whole process, so it is set again here for each test's
        // own HOME.
        DefaultLogDir = ss::SniffSetupDefaultLogDir();
        QDir().mkpath(DefaultLogDir);
        // Answers every message box at once with 1, so that no test waits for a user, and keeps
        // the text for later checks. The lambda holds this fixture, so it must be removed before
        // the fixture goes away.
        TMsgDlg::SetAnswerHook([this](TMsgDlg &d) {
            Messages << d.MessageText();
            return 1;
        });
    }
    void TearDown() override
    {
        // The form goes first, while the hook can still answer a dialog raised during destruction
        // and the temporary HOME still exists. A test that never called start() deletes a null
        // pointer, which does nothing.
        delete Form;
        TMsgDlg::SetAnswerHook(nullptr);
    }
    // Kept apart from SetUp so that a test can write the settings file before FormCreate runs.
    void start()
    {
        Form = new ss::TMain_Form;
        Form->FormCreate();
        Form->show();
    }
    QString file() const { return ss::SniffSetupDefaultFile(); }
    // The index counts from zero, while the file sections and the sniffer's output count from one:
    // filter(1) is Filter_2. QList::at needs a valid index, so tests that add or delete filters
    // assert the size first.
    ss::TZelSniffFltSetup *filter(int i) const { return Form->Filters().at(i); }

    zeltest::TempHome Home;
    ss::TMain_Form *Form = nullptr;
    QStringList Messages;
};

TEST_F(SniffSetup, FiltersWrittenReadBackThroughTheSniffersReader)
{
    start();
    ASSERT_EQ(Form->Filters().size(), 1);
    for (int i = 0; i < 2; ++i) {
        // The group row is focused again before each add, so both adds start from the same
        // selection: one initial filter plus two gives three.
        Form->FocusItem(Form->GroupItem(1));
        Form->Add_TBClick();
    }
    ASSERT_EQ(Form->Filters().size(), 3);
    // Filter 2: UDP to 10.1.2.3:53, forwarded whole; filter 3: TCP from 192.168.1.10:80.
    Form->FocusItem(Form->EntryItem(1));
    ss::TSettings_Frame *f2 = filter(1)->frame;
    // The combo index is also the number stored in the file: 3 reads back as Protocol 3 and is
    // printed by the sniffer as UDP, 2 as TCP.
    f2->Protocol_ComboBox->setCurrentIndex(3);
    f2->Dest_Frame->SetIpAddr("10.1.2.3");
    f2->Dest_Frame->SetPort(53);
    // The whole-frame box can be used only while the IPC box is checked, so the order of the next
    // steps matters.
    EXPECT_FALSE(f2->IpFrame_CB->isEnabled());
    f2->Ipc_CB->setChecked(true);
    EXPECT_TRUE(f2->IpFrame_CB->isEnabled());
    f2->IpFrame_CB->setChecked(true);
    Form->FocusItem(Form->EntryItem(2));
    ss::TSettings_Frame *f3 = filter(2)->frame;
    f3->Protocol_ComboBox->setCurrentIndex(2);
    f3->Src_Frame->SetIpAddr("192.168.1.10");
    f3->Src_Frame->SetPort(80);
    // Deleting the first renumbers the others and their IPC ids.
    Form->FocusItem(Form->EntryItem(0));
    Form->Del_TBClick();
    // The hook's answer of 1 confirms the deletion. Comparing the whole list also proves that the
    // adds and edits before it raised no dialog.
    EXPECT_EQ(Messages, QStringList{"Delete selected item! Are you sure?"});
    ASSERT_EQ(Form->Filters().size(), 2);
    EXPECT_TRUE(filter(0)->frame->IpcId_Label->text().endsWith("_1"));
    EXPECT_TRUE(filter(1)->frame->IpcId_Label->text().endsWith("_2"));
    Form->Save_TBClick();

    TSniffSettings s;
    ASSERT_TRUE(LoadSniffSettings(file(), s, TSniffSettingsUser::Sniffer));
    ASSERT_EQ(s.Filters.size(), 2);
    const TSniffFilterSettings &a = s.Filters.at(0);
    EXPECT_EQ(a.Protocol, 3);
    EXPECT_EQ(a.DestIp, 0x0A010203u);
    EXPECT_EQ(a.DestPort, 53);
    EXPECT_EQ(a.Ipc, 1);
    EXPECT_EQ(a.IpFrame, 1);
    const TSniffFilterSettings &b = s.Filters.at(1);
    EXPECT_EQ(b.Protocol, 2);
    EXPECT_EQ(b.SrcIp, 0xC0A8010Au);
    EXPECT_EQ(b.SrcPort, 80);
    EXPECT_EQ(b.Ipc, 0);
    // These three were never touched in the form, so they show what a new setup saves: no adapter
    // address, logging off, dumping on.
    EXPECT_EQ(s.AdapterIp, 0u);
    EXPECT_EQ(s.Logging, 0);
    EXPECT_EQ(s.DumpFrame, 1);

    // The real sniffer lists the same filters (it needs root for its packet socket).
    const QString sniffer = zeltest::binDir() + "/zelsniff";
    // Without root or a built sniffer the test ends here and passes on the reader checks alone.
    if (::geteuid() != 0 || !QFileInfo(sniffer).isExecutable())
        return;
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(sniffer, {"-f", file()});
    ASSERT_TRUE(p.waitForStarted(10000));
    QByteArray out;
    // Output arrives in pieces, so it is collected until both markers have been seen. An early
    // exit of the sniffer also ends the wait, instead of using up the 30 seconds.
    zeltest::waitFor(
        [&] {
            out += p.readAll();
            return (out.contains("filter_2:") && out.contains("IPC-ID")) || p.state() == QProcess::NotRunning;
        },
        30000);
    p.kill();
    p.waitForFinished(10000);
    // Picks up what was still buffered when the process ended.
    out += p.readAll();
    EXPECT_TRUE(out.contains("filter_1: protocol=UDP src=0.0.0.0:0 dest=10.1.2.3:53")) << out.constData();
    EXPECT_TRUE(out.contains("filter_2: protocol=TCP src=192.168.1.10:80 dest=0.0.0.0:0")) << out.constData();
    EXPECT_TRUE(out.contains("IPC-ID=Karvento_sniffer_ipc_")) << out.constData();
}

TEST_F(SniffSetup, AFileWithoutKeysOpensWithTheSniffersDefaults)
{
    // NoOfFilters is missing as well, yet the form must still offer the first filter and write the
    // count on closing.
    ASSERT_TRUE(zeltest::writeFile(file(), "[General]\nAdapterIp=10.0.0.1\n[Filter_1]\nIPC=0\nIpFrame=1\n"));
    start();
    EXPECT_FALSE(Form->Log_CB->isChecked());
    EXPECT_FALSE(Form->LogSet_Frame->isEnabled());
    EXPECT_TRUE(Form->Dump_CB->isChecked());
    EXPECT_EQ(Form->AdapterIp_Frame->GetIpAddr(), "10.0.0.1");
    // The stored adapter address is displayed, but its field cannot be edited.
    EXPECT_FALSE(Form->AdapterIp_Frame->Ip1_Edit->isEnabled());
    Form->FocusItem(Form->EntryItem(0));
    ss::TSettings_Frame *fr = filter(0)->frame;
    // "send IP-Frame" keeps its value but cannot change while "Active" is off.
    EXPECT_TRUE(fr->IpFrame_CB->isChecked());
    EXPECT_FALSE(fr->IpFrame_CB->isEnabled());
    EXPECT_EQ(fr->Protocol_ComboBox->currentText(), "ALL");

    // A change is written on close; the adapter address stays as it was.
    Form->Log_CB->setChecked(true);
    EXPECT_TRUE(Form->LogSet_Frame->isEnabled());
    Form->close();
    TIniFile r(file());
    // The fallback of -1 differs from every expected value, so a key that was not written fails
    // the check.
    EXPECT_EQ(r.ReadInteger("General", "Logging", -1), 1);
    EXPECT_EQ(r.ReadString("General", "AdapterIp", ""), "10.0.0.1");
    EXPECT_EQ(r.ReadInteger("Filter_1", "IpFrame", -1), 1);
    EXPECT_EQ(r.ReadInteger("General", "NoOfFilters", -1), 1);
}

TEST_F(SniffSetup, LoadingAnotherFileWritesTheCurrentOneOnlyAfterAChange)
{
    const QByteArray text = "[General]\nNoOfFilters=1\n[Filter_1]\nProtocol=1\n";
    ASSERT_TRUE(zeltest::writeFile(file(), text));
    const QString other = Home.file("other.ini");
    ASSERT_TRUE(zeltest::writeFile(other, "[General]\nNoOfFilters=2\nDumpFrame=0\n"));
    SetSetupFileDialogHook([&](bool save, const QString &, QString *chosen) {
        EXPECT_FALSE(save);
        *chosen = other;
        return true;
    });
    start();
    Form->LoadFile_TBClick();
    SetSetupFileDialogHook(nullptr);
    // Compared byte for byte, so even a rewrite with equal values but other formatting or extra
    // keys would be noticed.
    EXPECT_EQ(zeltest::readFile(file()), text);
    EXPECT_EQ(Form->SettingsFile(), other);
    EXPECT_EQ(Form->Filters().size(), 2);
    EXPECT_FALSE(Form->Dump_CB->isChecked());
    EXPECT_EQ(Form->Set_VST->currentItem(), Form->GroupItem(0));
    // A change to the loaded file is written when the window closes.
    Form->FocusItem(Form->EntryItem(1));
    filter(1)->frame->Protocol_ComboBox->setCurrentIndex(3);
    Form->close();
    TIniFile r(other);
    EXPECT_EQ(r.ReadInteger("Filter_2", "Protocol", -1), 3);
    EXPECT_EQ(r.ReadInteger("General", "DumpFrame", -1), 0);
    EXPECT_TRUE(Messages.isEmpty());
}

// Permission bits only, without the file type. A failed stat gives 0, which matches none of the
// expected modes, so a missing file fails the check.
mode_t fileMode(const QString &path)
{
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? (st.st_mode & 0777) : 0;
}

// Under a umask that leaves files group-writable (002), every write of the file is still
// owner-only: a new file, a rewrite, and Save As over a file that was world-writable.
TEST_F(SniffSetup, EveryWriteIsOwnerOnlyWhateverTheUmask)
{
    // The umask belongs to the whole process, so the old one is put back at the end. With 002, a
    // file created with 0666 would end up as 0664.
    const mode_t old = ::umask(002);
    start();
    Form->Save_TBClick();
    EXPECT_EQ(fileMode(file()), 0600u);
    // A changed value gives the second save something to write.
    Form->Dump_CB->setChecked(false);
    Form->Save_TBClick();
    EXPECT_EQ(fileMode(file()), 0600u);

    const QString other = Home.file("wide.ini");
    ASSERT_TRUE(zeltest::writeFile(other, "[General]\nNoOfFilters=1\n"));
    // The mode is set explicitly because the umask would have removed the world-writable bit when
    // the file was created.
    ASSERT_EQ(::chmod(QFile::encodeName(other).constData(), 0666), 0);
    SetSetupFileDialogHook([&](bool save, const QString &, QString *chosen) {
        EXPECT_TRUE(save);
        *chosen = other;
        return true;
    });
    Form->SaveAs_TBClick();
    SetSetupFileDialogHook(nullptr);
    // Save As also makes the chosen file the current one, so the later plain save goes there.
    EXPECT_EQ(Form->SettingsFile(), other);
    EXPECT_EQ(fileMode(other), 0600u);
    // Saved again with nothing changed: still owner-only.
    ASSERT_EQ(::chmod(QFile::encodeName(other).constData(), 0666), 0);
    Form->Save_TBClick();
    EXPECT_EQ(fileMode(other), 0600u);
    ::umask(old);
}

TEST_F(SniffSetup, TheDefaultLogFolderIsMadeOnlyWithLoggingOn)
{
    // SetUp has already made this folder, so it must be removed before its creation can be tested.
    ASSERT_TRUE(QDir(DefaultLogDir).removeRecursively());
    EXPECT_EQ(DefaultLogDir, Home.path() + "/Karvento/ZelSniff/Log/");
    ASSERT_TRUE(zeltest::writeFile(file(), "[Log]\nLogPath=" + DefaultLogDir.toUtf8() +
                                               "\n[General]\nLogging=0\nNoOfFilters=1\n"));
    start();
    // An unrelated change makes the save write the file while logging is still off.
    Form->Dump_CB->setChecked(false);
    Form->Save_TBClick();
    EXPECT_FALSE(QFileInfo::exists(DefaultLogDir));
    Form->Log_CB->setChecked(true);
    Form->Save_TBClick();
    EXPECT_TRUE(QFileInfo(DefaultLogDir).isDir());
    EXPECT_EQ(fileMode(DefaultLogDir) & 0777, 0700u);
    EXPECT_EQ(TIniFile(file()).ReadInteger("General", "Logging", -1), 1);
    // Nothing anywhere in the home folder has a backslash in its name.
    EXPECT_TRUE(QDir(Home.path()).entryList({"*\\*"}, QDir::AllEntries | QDir::Hidden).isEmpty());
}

// Values the frames cannot show stay as they were when another value is changed and saved,
// and keys nobody changed keep their text.
TEST_F(SniffSetup, ValuesTheFramesCannotShowAreKeptWhenAnotherIsSaved)
{
    const QString notYet = Home.file("not/made/yet/");
    ASSERT_TRUE(zeltest::writeFile(file(), "[Log]\nLogPath=" + notYet.toUtf8() +
                                               "\nDiskSize= 1000\n[General]\nNoOfFilters=2\nDumpFrame=1\n"
                                               "[Filter_1]\nProtocol=7\nDestPort=70000\nSrcPort=-5\nIPC=2\n"
                                               "[Filter_2]\nProtocol=1\nDestIp=10.1.2.3\n"));
    start();
    // Visiting both filters and then leaving them runs their values through the frames, which must
    // not count as a change.
    Form->FocusItem(Form->EntryItem(0));
    Form->FocusItem(Form->EntryItem(1));
    Form->FocusItem(Form->GroupItem(0));
    Form->Dump_CB->setChecked(false);
    Form->Save_TBClick();
    EXPECT_FALSE(QFileInfo::exists(notYet));
    TIniFile r(file());
    EXPECT_EQ(r.ReadInteger("General", "DumpFrame", -1), 0);
    EXPECT_EQ(r.ReadString("Log", "LogPath", ""), notYet);
    // Read as a string because the leading space is the point: passing the value through a number
    // would turn " 1000" into "1000".
    EXPECT_EQ(r.ReadString("Log", "DiskSize", ""), " 1000");
    EXPECT_EQ(r.ReadInteger("Filter_1", "Protocol", -1), 7);
    EXPECT_EQ(r.ReadInteger("Filter_1", "DestPort", -1), 70000);
    // The fallback is 0 here, since the expected value is itself negative.
    EXPECT_EQ(r.ReadInteger("Filter_1", "SrcPort", 0), -5);
    EXPECT_EQ(r.ReadInteger("Filter_1", "IPC", -1), 2);
    EXPECT_EQ(r.ReadInteger("Filter_2", "Protocol", -1), 1);
    EXPECT_EQ(r.ReadString("Filter_2", "DestIp", ""), "10.1.2.3");

    // What the user does change is written.
    Form->FocusItem(Form->EntryItem(0));
    ss::TSettings_Frame *fr = filter(0)->frame;
    fr->Protocol_ComboBox->setCurrentIndex(3);
    fr->Dest_Frame->SetPort(53);
    Form->Save_TBClick();
    TIniFile r2(file());
    EXPECT_EQ(r2.ReadInteger("Filter_1", "Protocol", -1), 3);
    EXPECT_EQ(r2.ReadInteger("Filter_1", "DestPort", -1), 53);
    // Values are kept key by key: SrcPort stays at -5 although Protocol and DestPort of the same
    // filter were changed and written.
    EXPECT_EQ(r2.ReadInteger("Filter_1", "SrcPort", 0), -5);
    EXPECT_EQ(r2.ReadString("Log", "LogPath", ""), notYet);
}

} // namespace
