// The processor list screens with the built test plug-ins in a temporary HOME: adding copies
// the library into the processor directory (a name clash gets the next free copy name),
// deleting removes only the program's own unused copy, the entry dialog's names, the
// processor bar (choose, start with a working copy, process, parameters, a deleted processor),
// and a sending page's bar bound to its client/server slot.
#include "engine/ui/fr_preproc.h"
#include "engine/ui/fr_preprocset.h"
#include "engine/ui/frm_preproc.h"
#include "engine/ui/frm_preprocset.h"
#include "engine/ui/frm_procparams.h"

#include "controls/LedLabel.h"
#include "core/gen_listfiles.h"
#include "core/mainwindow_intf.h"
#include "engine/ui/fr_Ayt.h"
#include "engine/gen_datadefs_clserv.h"
#include "engine/preproclist.h"
#include "tests/engine_ui/uitestutil.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QToolButton>
#include <QTreeView>
#include <gtest/gtest.h>

namespace {

// The tests share the global processor and assignment lists, so this fixture empties them around
// each test and points their files into a temporary home. A test drives the list editor through
// add and focus, then compares three results: the entries in PreProcList, the list file read back
// from disk, and the library copies in the processor directory.
class ProcessorScreens : public ::testing::Test {
protected:
    void SetUp() override
    {
        ClearPreProcList(&PreProcList);
        ClearClSvrProcList(&ClSvrProcList);
        // The trailing slash is needed: the tests build expected paths by appending a bare file
        // name to ProcessorDir.
        ClSvrSettings.ProcessorDir = ConfigDir + "DataProc_1/";
        QDir().mkpath(ClSvrSettings.ProcessorDir);
        PreProcListFileName = ConfigDir + "ZelServerPreproc.xml";
        ClSvrSettings.ClSvrProcFile = ConfigDir + "ClSvrProcs_1.xml";
        frame.ProcList = &PreProcList;
        frame.InitFrame();
        frame.show();
        frame.ShowFrame();
    }
    void TearDown() override
    {
        // The assignments hold pointers to processors, so their list is emptied before the
        // processors themselves.
        ClearClSvrProcList(&ClSvrProcList);
        ClearPreProcList(&PreProcList);
        PreProcListFileName.clear();
    }
    // Runs the list editor's Add with the library file and the name typed.
    void add(const QString &lib, const QString &name)
    {
        // The handler is registered before Add_TBClick because the modal dialog keeps that call
        // from returning until it is closed. Inside it, the path the file chooser will hand out is
        // set before the library button is clicked, and the information text is read while the
        // dialog is still open.
        uitest::OnNextModal<TPreProc_Form>([this, lib, name](TPreProc_Form *f) {
            files.Paths = {lib};
            f->DllFn_TB->click();
            lastInfo = f->AddInfo_Memo->toPlainText();
            f->Name_Edit->setText(name);
            f->OK_BitBtn->click();
        });
        frame.Add_TBClick();
    }
    void focus(PPreProcessor p)
    {
        // Del_TBClick and Edit_TBClick work on the focused entry, so a test selects here first and
        // makes sure the selection took effect.
        frame.SelectEntry(p);
        ASSERT_EQ(frame.FocusedEntry(), p);
    }
    // Reads the saved list file, not PreProcList, so a change that was made in memory but not
    // written shows up as a difference. Each entry becomes name=file in file order, with the
    // directory dropped, such as "Echo=libzelproc_echo.so".
    QStringList listFileNames()
    {
        QList<PPreProcessor> l;
        EXPECT_TRUE(ReadPreprocListXml(PreProcListFileName, &l));
        QStringList r;
        for (PPreProcessor p : l)
            r << p->sName + "=" + QFileInfo(p->sDllFn).fileName();
        // The entries read belong to this local list and are released here, after their strings
        // have been copied into the result.
        ClearPreProcList(&l);
        return r;
    }
    // A library of another kind under the echo plug-in's file name, outside the processor dir.
    QString namesake()
    {
        const QString dir = home.Home.file("elsewhere");
        QDir().mkpath(dir);
        const QString f = dir + "/libzelproc_echo.so";
        // QFile::copy does not overwrite, so a file left by an earlier call has to go first; some
        // tests call this helper more than once.
        QFile::remove(f);
        EXPECT_TRUE(QFile::copy(uitest::PluginPath("upper"), f));
        return f;
    }

    // Declared first, so the temporary home exists before the frame is built and is removed after
    // the frame is destroyed.
    uitest::ConfigHome home;
    uitest::FileChoices files;
    TPreProcSet_Frame frame{nullptr, ClSvrSettings};
    QString lastInfo;
};

TEST_F(ProcessorScreens, AddingCopiesTheLibraryAndAddsItsEntry)
{
    add(uitest::PluginPath("echo"), "Echo");
    EXPECT_EQ(lastInfo, "Echo processor");
    ASSERT_EQ(PreProcList.size(), 1);
    const QString copy = ClSvrSettings.ProcessorDir + "libzelproc_echo.so";
    EXPECT_EQ(PreProcList[0]->sDllFn, copy);
    EXPECT_EQ(PreProcList[0]->sAddInfo, "Echo processor");
    // Comparing the bytes shows that the copy is the chosen library, not merely a file with the
    // right name.
    EXPECT_EQ(zeltest::readFile(copy), zeltest::readFile(uitest::PluginPath("echo")));
    EXPECT_EQ(listFileNames(), QStringList{"Echo=libzelproc_echo.so"});
    EXPECT_EQ(frame.FocusedEntry(), PreProcList[0]);
    EXPECT_EQ(frame.Info_Memo->toPlainText(), "Echo processor");
    // Column 2 of the tree shows the bare file name, although the entry stores the full path.
    EXPECT_EQ(frame.PreProc_VST->model()->index(0, 2).data().toString(), "libzelproc_echo.so");
}

TEST_F(ProcessorScreens, NameClashGetsTheNextFreeCopyName)
{
    // Echo takes libzelproc_echo.so. The two later libraries come from another directory under
    // that same file name, so they become libzelproc_echo_1.so and libzelproc_echo_2.so.
    add(uitest::PluginPath("echo"), "Echo");
    add(namesake(), "Upper");
    add(namesake(), "Upper");
    ASSERT_EQ(PreProcList.size(), 3);
    EXPECT_EQ(PreProcList[1]->sDllFn, ClSvrSettings.ProcessorDir + "libzelproc_echo_1.so");
    EXPECT_EQ(PreProcList[2]->sDllFn, ClSvrSettings.ProcessorDir + "libzelproc_echo_2.so");
    // Entry names and file names are numbered separately: the third entry is the second "Upper"
    // and becomes Upper_1, while its file is already the third of its name and ends in _2.
    EXPECT_EQ(PreProcList[2]->sName, "Upper_1");
    // The first entry still runs its own library.
    EXPECT_EQ(zeltest::readFile(PreProcList[0]->sDllFn), zeltest::readFile(uitest::PluginPath("echo")));
    EXPECT_EQ(zeltest::readFile(PreProcList[1]->sDllFn), zeltest::readFile(uitest::PluginPath("upper")));
    EXPECT_EQ(listFileNames(),
              (QStringList{"Echo=libzelproc_echo.so", "Upper=libzelproc_echo_1.so", "Upper_1=libzelproc_echo_2.so"}));
}

TEST_F(ProcessorScreens, DeleteLeavesTheFilesOthersStillUse)
{
    // Deleting an entry removes its library only if the file lies in the processor directory and
    // no other entry uses it. With the two entries appended below there are four cases: Echo and
    // Shared on one copy, Upper alone on its own, Foreign on a file outside.
    add(uitest::PluginPath("echo"), "Echo");
    add(namesake(), "Upper");
    // A hand-made list entry sharing the first copy, and one whose library lies outside.
    const QString outside = namesake();
    auto *shared = new TPreProcessor;
    InitPreProcessor(shared);
    shared->sName = "Shared";
    shared->sDllFn = ClSvrSettings.ProcessorDir + "libzelproc_echo.so";
    PreProcList.append(shared);
    auto *foreign = new TPreProcessor;
    InitPreProcessor(foreign);
    foreign->sName = "Foreign";
    foreign->sDllFn = outside;
    PreProcList.append(foreign);
    // The two entries were appended straight to the list, so the tree has to be rebuilt before
    // focus can find them.
    frame.FillTree(nullptr);

    uitest::Boxes boxes;
    focus(PreProcList[1]); // Upper: its own copy goes
    frame.Del_TBClick();
    EXPECT_EQ(boxes.Texts, QStringList{"Zel-Server: Delete selected Data-Processor - Are you sure?"});
    EXPECT_FALSE(QFileInfo::exists(ClSvrSettings.ProcessorDir + "libzelproc_echo_1.so"));
    // Upper was at index 1, so Echo is still at index 0. The later steps use the foreign and
    // shared pointers because positions shift with each deletion.
    focus(PreProcList[0]); // Echo: Shared still uses the file
    frame.Del_TBClick();
    EXPECT_TRUE(QFileInfo::exists(ClSvrSettings.ProcessorDir + "libzelproc_echo.so"));
    focus(foreign); // outside the processor directory: never deleted
    frame.Del_TBClick();
    EXPECT_TRUE(QFileInfo::exists(outside));
    focus(shared); // the last user of the copy
    frame.Del_TBClick();
    EXPECT_FALSE(QFileInfo::exists(ClSvrSettings.ProcessorDir + "libzelproc_echo.so"));
    EXPECT_TRUE(PreProcList.isEmpty());
    EXPECT_TRUE(listFileNames().isEmpty());
    // Answered "Cancel": nothing goes.
    add(uitest::PluginPath("echo"), "Echo");
    boxes.Answers = {2};
    // No focus call is needed, since an entry just added is the focused one.
    frame.Del_TBClick();
    EXPECT_EQ(PreProcList.size(), 1);
    EXPECT_TRUE(QFileInfo::exists(PreProcList[0]->sDllFn));
}

TEST_F(ProcessorScreens, DeletedProcessorLeavesItsAssignmentsAndBars)
{
    add(uitest::PluginPath("echo"), "Echo");
    add(uitest::PluginPath("upper"), "Upper");
    AddDefaultClSvrProcs(&ClSvrProcList);
    // The assignments are crossed on purpose: slot 0 uses Upper, which will be deleted, and slot 1
    // uses Echo, which must keep its assignment. Both the idx, which is what the file is checked
    // for, and the pointer are set.
    ClSvrProcList[0]->idx = PreProcList[1]->idx;
    ClSvrProcList[0]->Proc = PreProcList[1];
    ClSvrProcList[1]->idx = PreProcList[0]->idx;
    ClSvrProcList[1]->Proc = PreProcList[0];
    TPreProcessor_Frame bar;
    bar.InitFrame();
    bar.Processor = PreProcList[1];
    // Processor was set directly and not through the bar's own button, so the display is refreshed
    // by hand before the library is started.
    bar.UpdateView();
    bar.SetProcessorActive(true);
    ASSERT_TRUE(bar.IsProcessorLoaded());
    int changed = 0;
    // Hooked up after the processor was set and started, so the count of 1 below comes from the
    // deletion alone.
    bar.OnProcessorChanged = [&] { ++changed; };
    // An automatic-response entry and a rule of it use the processor too.
    auto *autoEntry = new TAutoListEntry;
    // The init call comes first because the entry's Proc is dereferenced on the next line; the
    // same holds for the rule further down. The rule is handed to the entry, and the entry to
    // AutoRespList.
    InitAutoListEntry(autoEntry, 1);
    autoEntry->Proc->Proc = PreProcList[1];
    autoEntry->Proc->idx = PreProcList[1]->idx;
    auto *rule = new TRuleListEntry;
    InitRuleListEntry(rule, 1);
    rule->Proc->Proc = PreProcList[1];
    rule->Proc->idx = PreProcList[1]->idx;
    autoEntry->RuleEntries.append(rule);
    AutoRespList.append(autoEntry);

    uitest::Boxes yes;
    focus(PreProcList[1]);
    frame.Del_TBClick();
    EXPECT_EQ(autoEntry->Proc->Proc, nullptr);
    EXPECT_EQ(autoEntry->Proc->idx, -1);
    EXPECT_EQ(rule->Proc->Proc, nullptr);
    // TearDown does not empty this list, so the test does it, after the last look at autoEntry and
    // rule.
    ClearAutoList();
    EXPECT_EQ(bar.Processor, nullptr);
    EXPECT_FALSE(bar.IsProcessorLoaded());
    EXPECT_EQ(bar.Proc_Panel->text(), "none");
    EXPECT_EQ(changed, 1);
    EXPECT_EQ(ClSvrProcList[0]->idx, -1);
    EXPECT_EQ(ClSvrProcList[0]->Proc, nullptr);
    QList<PClSvrPreProcessor> saved;
    ASSERT_TRUE(ReadClSvrProcsXml(ClSvrSettings.ClSvrProcFile, &saved));
    // Guards the reads of index 0 and 1 below.
    ASSERT_GE(saved.size(), 2);
    EXPECT_EQ(saved[0]->idx, -1);
    // Echo is still at index 0 after the deletion, so slot 1 must have been saved with its idx
    // unchanged.
    EXPECT_EQ(saved[1]->idx, PreProcList[0]->idx);
    ClearClSvrProcList(&saved);
}

TEST_F(ProcessorScreens, UnloadableLibraryChangesNothing)
{
    add(uitest::PluginPath("echo"), "Echo");
    // The raw bytes of the list file are kept, so even a rewrite with different content after the
    // failed load would be noticed.
    const QByteArray before = zeltest::readFile(PreProcListFileName);
    const QString bad = home.Home.file("libbroken.so");
    ASSERT_TRUE(zeltest::writeFile(bad, "not a library"));
    uitest::Boxes boxes;
    add(bad, "Broken");
    EXPECT_EQ(boxes.Texts, QStringList{"Zel-Server Error: Loading Data-Processor failed!"});
    EXPECT_EQ(PreProcList.size(), 1);
    EXPECT_EQ(zeltest::readFile(PreProcListFileName), before);
    EXPECT_FALSE(QFileInfo::exists(ClSvrSettings.ProcessorDir + "libbroken.so"));
}

TEST_F(ProcessorScreens, EntryDialogNeedsALibraryAndGivesNames)
{
    TPreProc_Form f;
    f.PrepareAdd();
    f.show();
    uitest::Boxes boxes;
    f.OK_BitBtnClick();
    EXPECT_EQ(boxes.Texts, QStringList{"Zel-Server: Processor-DLL not found!"});
    EXPECT_TRUE(f.isVisible());
    // A path that is set but names no existing file is refused as well, and the dialog stays open.
    f.LibFile = home.Home.file("gone.so");
    f.OK_BitBtnClick();
    EXPECT_TRUE(f.isVisible());
    f.reject();

    // Five entries, chosen so that a plain name, its first two numbered forms and a default name
    // are already taken.
    for (const char *n : {"Proc", "Proc_1", "Proc_2", "Data-Processor-6", "other"}) {
        auto *p = new TPreProcessor;
        InitPreProcessor(p);
        p->sName = QString::fromLatin1(n);
        PreProcList.append(p);
    }
    EXPECT_EQ(UniqueProcessorName("Proc", &PreProcList, nullptr), "Proc_3");
    // An empty name becomes "Data-Processor-" plus the list size plus one. Five entries give 6,
    // which is taken, so _1 is added; with one entry removed below, four entries give 5, which is
    // free.
    EXPECT_EQ(UniqueProcessorName("", &PreProcList, nullptr), "Data-Processor-6_1");
    // The third argument is the entry being named. Its own name does not count as a clash, so
    // Proc_1 stays.
    EXPECT_EQ(UniqueProcessorName("Proc_1", &PreProcList, PreProcList[1]), "Proc_1");
    EXPECT_EQ(UniqueProcessorName("new", &PreProcList, nullptr), "new");
    // takeAt only unlinks the entry from the list, so it is freed separately. Index 3 is
    // Data-Processor-6.
    FreePreProcessor(PreProcList.takeAt(3));
    EXPECT_EQ(UniqueProcessorName("", &PreProcList, nullptr), "Data-Processor-5");
    const QString longName(PreProcNameMax, QLatin1Char('x'));
    PreProcList[0]->sName = longName;
    const QString again = UniqueProcessorName(longName, &PreProcList, nullptr);
    // At the maximum length the suffix takes the place of the last characters, so the result ends
    // in _1 without growing past PreProcNameMax.
    EXPECT_EQ(again.size(), PreProcNameMax);
    EXPECT_TRUE(again.endsWith("_1"));

    // The dialog refuses an entry without an existing library, so one is set before the edit.
    PreProcList[1]->sDllFn = uitest::PluginPath("echo");
    f.PrepareEdit(PreProcList[1]);
    f.show();
    f.Name_Edit->setText("Proc_2");
    f.OK_BitBtnClick();
    // Proc_2 belongs to another entry. The suffix goes after the whole typed name, giving Proc_2_1
    // and not Proc_3, and the dialog accepts the changed name instead of refusing it.
    EXPECT_EQ(f.Name_Edit->text(), "Proc_2_1");
    EXPECT_EQ(f.result(), QDialog::Accepted);
}

TEST_F(ProcessorScreens, EditWithANewLibraryKeepsOtherEntriesFiles)
{
    add(uitest::PluginPath("echo"), "Echo");
    add(uitest::PluginPath("upper"), "Upper");
    uitest::Boxes yes;
    // Upper takes a library named like Echo's copy: Echo's file must stay as it is.
    focus(PreProcList[1]);
    const QString lib = namesake();
    // Capturing by reference is fine here: the handler runs inside Edit_TBClick below, while lib
    // is still in scope.
    uitest::OnNextModal<TPreProc_Form>([&](TPreProc_Form *f) {
        files.Paths = {lib};
        f->DllFn_TB->click();
        f->OK_BitBtn->click();
    });
    frame.Edit_TBClick();
    EXPECT_EQ(yes.Texts, QStringList{"Zel-Server: Overwrite Data-Processor - Are you sure?"});
    EXPECT_EQ(zeltest::readFile(PreProcList[0]->sDllFn), zeltest::readFile(uitest::PluginPath("echo")));
    // Upper used libzelproc_upper.so until now. The new library's name is held by Echo's copy, so
    // it is stored as _1.
    EXPECT_EQ(PreProcList[1]->sDllFn, ClSvrSettings.ProcessorDir + "libzelproc_echo_1.so");
    // Its own copy is replaced in place.
    focus(PreProcList[0]);
    uitest::OnNextModal<TPreProc_Form>([&](TPreProc_Form *f) {
        files.Paths = {lib};
        f->DllFn_TB->click();
        f->Name_Edit->setText("Echo2");
        f->OK_BitBtn->click();
    });
    frame.Edit_TBClick();
    // This time the clashing file is the entry's own and no other entry uses it, so the name stays
    // and only the content changes to the upper library.
    EXPECT_EQ(PreProcList[0]->sDllFn, ClSvrSettings.ProcessorDir + "libzelproc_echo.so");
    EXPECT_EQ(zeltest::readFile(PreProcList[0]->sDllFn), zeltest::readFile(uitest::PluginPath("upper")));
    EXPECT_EQ(listFileNames(), (QStringList{"Echo2=libzelproc_echo.so", "Upper=libzelproc_echo_1.so"}));
}

TEST_F(ProcessorScreens, BarChoosesStartsAndProcesses)
{
    add(uitest::PluginPath("echo"), "Echo");
    add(uitest::PluginPath("upper"), "Upper");
    TPreProcessor_Frame bar;
    bar.InitFrame();
    bar.WorkDir = ConfigDir + "Procs_1_0/";
    bar.ProcessParams = "bar params";
    int changed = 0;
    bar.OnProcessorChanged = [&] { ++changed; };
    EXPECT_EQ(bar.Proc_Panel->text(), "none");
    EXPECT_FALSE(bar.Start_TB->isEnabled());

    // Choose Upper in the set-up dialog: editing and deleting are off there.
    uitest::OnNextModal<TPreProcSet_Form>([](TPreProcSet_Form *f) {
        EXPECT_FALSE(f->ListFrame->Edit_TB->isEnabled());
        EXPECT_FALSE(f->ListFrame->Del_TB->isEnabled());
        f->ListFrame->SelectEntry(PreProcList[1]);
        f->OK_BitBtn->click();
    });
    bar.Add_TBClick();
    ASSERT_EQ(bar.Processor, PreProcList[1]);
    EXPECT_EQ(changed, 1);
    // Choosing a processor passes the bar's parameters on to the list entry.
    EXPECT_EQ(PreProcList[1]->ProcessParams, "bar params");
    EXPECT_EQ(bar.Proc_Panel->text(), "Upper");
    EXPECT_TRUE(bar.Start_TB->isEnabled());

    QByteArray out;
    bar.ProcessData(out, "abc");
    EXPECT_EQ(out, "abc"); // not running: unchanged
    bar.ProcessParams.clear();
    bar.Start_TB->click();
    ASSERT_TRUE(bar.IsProcessorLoaded());
    EXPECT_TRUE(QFileInfo::exists(bar.WorkDir + "libzelproc_echo.so") ||
                QFileInfo::exists(bar.WorkDir + QFileInfo(PreProcList[1]->sDllFn).fileName()));
    EXPECT_TRUE(bar.Proc_Led->LedOn());
    EXPECT_FALSE(bar.Add_TB->isEnabled());
    EXPECT_TRUE(bar.Dialog_TB->isEnabled());
    // While the bar runs the processor, the list entry carries the same library handle; stopping
    // sets it back to null.
    EXPECT_EQ(PreProcList[1]->LibHandle, bar.LibHandle);
    bar.ProcessData(out, "abc");
    EXPECT_EQ(out, "ABC");
    // The same button starts and stops the processor.
    bar.Start_TB->click();
    EXPECT_FALSE(bar.IsProcessorLoaded());
    EXPECT_FALSE(bar.Proc_Led->LedOn());
    EXPECT_EQ(PreProcList[1]->LibHandle, nullptr);

    // Parameters of this use.
    int params = 0;
    bar.OnParamsChanged = [&] { ++params; };
    uitest::OnNextModal<TProcParams_Form>([](TProcParams_Form *f) {
        f->Param_Memo->setPlainText("p2");
        f->InitParam_Memo->setPlainText("i2");
        f->OK_BitBtn->click();
    });
    bar.Setup_TBClick();
    EXPECT_EQ(bar.ProcessParams, "p2");
    EXPECT_EQ(bar.InitParams, "i2");
    EXPECT_EQ(params, 1);

    // Without the right to start, a chosen processor only lights the LED.
    bar.SetStartAllowed(false);
    EXPECT_TRUE(bar.Proc_Led->LedOn());
    EXPECT_FALSE(bar.Start_TB->isEnabled());
    EXPECT_FALSE(bar.IsProcessorLoaded());

    bar.Del_TBClick();
    EXPECT_EQ(bar.Processor, nullptr);
    // One change for choosing and one for clearing. Starting, stopping and editing the parameters
    // did not add to the count.
    EXPECT_EQ(changed, 2);
}

TEST(ProcessorLibCopies, UniqueNamesAndInsideChecks)
{
    zeltest::TempHome home;
    const QString dir = home.file("procs/");
    QDir().mkpath(dir);
    // Only the file name of the source path matters; /x/ does not have to exist.
    EXPECT_EQ(UniqueProcessorLibName(dir, "/x/libp.so"), dir + "libp.so");
    zeltest::writeFile(dir + "libp.so", "1");
    zeltest::writeFile(dir + "libp_1.so", "2");
    // libp.so and libp_1.so both exist, so the first free number is 2.
    EXPECT_EQ(UniqueProcessorLibName(dir, "/x/libp.so"), dir + "libp_2.so");
    // The directory may be given without its trailing slash, and a name without an extension is
    // kept as it is.
    EXPECT_EQ(UniqueProcessorLibName(home.file("procs"), "/x/plain"), dir + "plain");
    EXPECT_TRUE(IsFileInsideDir(dir + "libp.so", dir));
    // The path is resolved before it is compared: procs/../procs/libp.so is procs/libp.so. The
    // lines below show that a file in a subdirectory does not count as inside, nor does the parent
    // directory.
    EXPECT_TRUE(IsFileInsideDir(dir + "../procs/libp.so", home.file("procs")));
    EXPECT_FALSE(IsFileInsideDir(dir + "sub/libp.so", dir));
    EXPECT_FALSE(IsFileInsideDir(home.file("libp.so"), dir));
    EXPECT_FALSE(IsFileInsideDir(dir + "..", dir));
    EXPECT_FALSE(IsFileInsideDir("", dir));
    // A link inside the directory is the link, not its target.
    zeltest::writeFile(home.file("target.so"), "t");
    QFile::link(home.file("target.so"), dir + "link.so");
    // The entry lives on the stack and the list merely points to it, so the list must not be
    // cleared with ClearPreProcList.
    TPreProcessor p;
    p.sDllFn = dir + "link.so";
    QList<PPreProcessor> list{&p};
    // The entry is in the list itself and does not count as another user of its own file.
    EXPECT_TRUE(DeleteProcessorLibCopy(&p, &list, dir));
    EXPECT_TRUE(QFileInfo::exists(home.file("target.so")));
    // The target still exists, so a remaining link would report isSymLink as true; false means the
    // link itself is gone.
    EXPECT_FALSE(QFileInfo(dir + "link.so").isSymLink());
}

// The keep-alive page as a sending page: its bar works on the page's slot. A choice goes into
// the slot and the assignment file, the page's sends and data pass the running processor, a
// cleared processor leaves them unchanged, and DoneFrame frees the bar.
TEST_F(ProcessorScreens, SendingPageBarWorksOnItsSlot)
{
    // Stands in for the main window and records each send as processed data, a slash and the plain
    // text, so one string shows whether the processor was applied.
    struct SendWindow : QObject, TMainWindowIntf {
        SendWindow() : handle(RegisterWindowHandle(this)) {}
        HWND Handle() const override { return handle; }
        void LogClientMsg(const QString &, PClientListEntry, TLogLevel) override {}
        void SendToClient(const QString &Data, const QString &Plain, bool, PClientListEntry, PDataPacket) override
        {
            Sent << Data + QLatin1Char('/') + Plain;
        }
        bool IsConnectionActive() const override { return true; }
        HWND handle;
        QStringList Sent;
    } win;
    MainWindow = &win;
    add(uitest::PluginPath("echo"), "Echo");
    add(uitest::PluginPath("upper"), "Upper");
    AddDefaultClSvrProcs(&ClSvrProcList);
    // The page's bar writes its choice through this pointer, so the test can read the result from
    // the slot directly.
    PClSvrPreProcessor slot = ClSvrProcList[0];
    ClSvrSettings.AytMsg = QStringLiteral("abc");
    ClSvrSettings.AytText = true;
    {
        // The inner block destroys the page before MainWindow is reset below.
        TAYT_Frame page(nullptr, slot, ClSvrSettings);
        page.InitFrame();
        ASSERT_NE(page.ProcessorFrame, nullptr);
        EXPECT_EQ(page.ProcessorFrame->parentWidget(), page.Top_Panel);
        EXPECT_EQ(page.ProcessorFrame->Proc_Panel->text(), "none");

        uitest::OnNextModal<TPreProcSet_Form>([](TPreProcSet_Form *f) {
            f->ListFrame->SelectEntry(PreProcList[1]);
            f->OK_BitBtn->click();
        });
        page.ProcessorFrame->Add_TBClick();
        EXPECT_EQ(slot->Proc, PreProcList[1]);
        EXPECT_EQ(slot->idx, PreProcList[1]->idx);
        QList<PClSvrPreProcessor> saved;
        ASSERT_TRUE(ReadClSvrProcsXml(ClSvrSettings.ClSvrProcFile, &saved));
        ASSERT_FALSE(saved.isEmpty());
        EXPECT_EQ(saved[0]->idx, PreProcList[1]->idx);
        ClearClSvrProcList(&saved);

        // Chosen but not started: the data passes unchanged.
        EXPECT_FALSE(page.IsProcessorLoaded());
        EXPECT_EQ(page.ProcessData("abc"), "abc");
        page.SetProcessorActive(true);
        ASSERT_TRUE(page.IsProcessorLoaded());
        EXPECT_EQ(page.ProcessData("abc"), "ABC");
        page.Send_Btn->click();
        // The client gets the processed "ABC" while the plain text stays "abc".
        EXPECT_EQ(win.Sent, QStringList{"ABC/abc"});

        page.ClearProcessor();
        EXPECT_FALSE(page.IsProcessorLoaded());
        EXPECT_EQ(page.ProcessorFrame->Processor, nullptr);
        EXPECT_EQ(page.ProcessorFrame->Proc_Panel->text(), "none");
        EXPECT_EQ(page.ProcessData("abc"), "abc");
        page.Send_Btn->click();
        EXPECT_EQ(win.Sent.last(), "abc/abc");

        page.DoneFrame();
        // DoneFrame leaves a null pointer behind, and the page must still answer the two calls
        // below without a bar, returning the data unchanged.
        EXPECT_EQ(page.ProcessorFrame, nullptr);
        EXPECT_FALSE(page.IsProcessorLoaded());
        EXPECT_EQ(page.ProcessData("abc"), "abc");
    }
    // The global must not keep pointing at win, which ends with this test.
    MainWindow = nullptr;
}

} // namespace
