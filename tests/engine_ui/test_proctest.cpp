// The processor test window against the built test plug-ins (a plug-in that lacks most entry
// points, the echo plug-in with all of them, one without output buffer, one that throws), and
// the parameter dialog.
#include "engine/ui/frm_procparams.h"
#include "engine/ui/frm_proctest.h"

#include "engine/gen_datadefs_clserv.h"
#include "tests/engine_ui/uitestutil.h"

#include <QGroupBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QToolButton>
#include <gtest/gtest.h>

namespace {

// Splits the log at line breaks and drops empty parts, so an empty log gives an empty list and a
// trailing break adds no entry. A blank line in the log cannot be seen through this helper.
QStringList logLines(TProcTest_Form &f)
{
    return f.Log_Memo->toPlainText().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// The form works on the program-wide ClSvrSettings, so each test saves the values it may change
// and puts them back. The form is built before SetUp runs; texts set in SetUp or at the start of a
// test reach it because load() shows the window afterwards.
class ProcTestWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Filled by position, so the order here must match the order of the fields in the struct
        // below.
        saved = {ClSvrSettings.ProcTestMsgTxt, ClSvrSettings.ProcTestParamTxt, ClSvrSettings.ProcTestInitParamTxt,
                 ClSvrSettings.ProcTestFn, ClSvrSettings.ProcTestMsg};
        ClSvrSettings.ProcTestMsgTxt = "hello";
        ClSvrSettings.ProcTestParamTxt.clear();
        ClSvrSettings.ProcTestInitParamTxt.clear();
        ClSvrSettings.ProcTestMsg = true;
        InitPreProcessor(&entry);
        // The form keeps the address, not a copy. That is why load() can change the path in entry
        // later and the form still sees it.
        form.TestEntry = &entry;
    }
    void TearDown() override
    {
        // Runs after every test, also where Exit has already freed the library or loading failed,
        // so FreeTestLib must cope with no library being loaded.
        form.FreeTestLib();
        ClSvrSettings.ProcTestMsgTxt = saved.msg;
        ClSvrSettings.ProcTestParamTxt = saved.param;
        ClSvrSettings.ProcTestInitParamTxt = saved.init;
        ClSvrSettings.ProcTestFn = saved.fn;
        ClSvrSettings.ProcTestMsg = saved.isMsg;
    }
    // Sets the path first, because the click on Load_TB reads it from the entry. The click goes
    // through the button so that its checked state and the other buttons change as they do for a
    // user.
    void load(const char *kind)
    {
        entry.sDllFn = uitest::PluginPath(kind);
        form.show();
        form.Load_TB->click();
    }
    struct {
        QString msg, param, init, fn;
        bool isMsg;
    } saved;
    uitest::ConfigHome home;
    TPreProcessor entry;
    // Declared last and so destroyed first, while entry, which it points to, and the config home
    // still exist.
    TProcTest_Form form{nullptr, ClSvrSettings};
};

TEST_F(ProcTestWindow, MissingEntryPointsAreLoggedAsFailedAndTheirButtonsOff)
{
    load("partial");
    // The load result comes first, then one line for each of the seven entry points, whether found
    // or not. A missing one does not end the lookup.
    EXPECT_EQ(logLines(form),
              (QStringList{"load library ok", "StartDataProcessorMsg failed", "StartDataProcessorFile failed",
                           "GetDataProcessorID ok", "GetDataProcessorDescription failed", "SetupDataProcessorDialog ok",
                           "GetDataProcessorDialogHandle failed", "InitDataProcessorDialog failed"}));
    EXPECT_TRUE(form.Load_TB->isChecked());
    EXPECT_TRUE(form.CheckExp_TB->isEnabled());
    EXPECT_TRUE(form.Input_GB->isEnabled());
    EXPECT_TRUE(form.GetId_TB->isEnabled());
    EXPECT_TRUE(form.OpenDialog_TB->isEnabled());
    EXPECT_FALSE(form.GetDescr_TB->isEnabled());
    EXPECT_FALSE(form.DialogHandle_TB->isEnabled());
    EXPECT_FALSE(form.InitDialog_TB->isEnabled());
    form.Log_Memo->clear();
    form.GetId_TB->click();
    form.OpenDialog_TB->click();
    // Start without the message routine and a click on a disabled button do nothing.
    form.Start_TB->click();
    // The single line comes from GetId_TB. Opening the dialog writes nothing to the log, and
    // neither does Start.
    EXPECT_EQ(logLines(form), QStringList{"ID: 107"});
}

TEST_F(ProcTestWindow, EveryEntryPointOfACompletePlugin)
{
    // Both texts have to be in the settings before load() shows the window.
    ClSvrSettings.ProcTestParamTxt = "p1";
    ClSvrSettings.ProcTestInitParamTxt = "init-text";
    load("echo");
    // One line for the library and seven for the entry points.
    EXPECT_EQ(logLines(form).size(), 8);
    EXPECT_FALSE(logLines(form).join('|').contains("failed"));
    form.Log_Memo->clear();
    form.GetId_TB->click();
    form.GetDescr_TB->click();
    form.DialogHandle_TB->click();
    form.InitDialog_TB->click();
    form.OpenDialog_TB->click();
    form.Start_TB->click();
    // Six clicks give six lines: ID, description, handle, the result of InitDialog, then two from
    // Start, its result and the output. OpenDialog adds none, so its effect is checked through the
    // plug-in below.
    EXPECT_EQ(logLines(form),
              (QStringList{"ID: 101", "Echo processor", "Handle: 1", "result: 0", "result: 0", "hello"}));
    // The echo plug-in saw the dialog call with instance 0.
    using TLastDialog = int32_t (*)(int32_t *);
    // Asks the loaded library itself for a test export, so TestLib must still be open. The cast
    // checks nothing; the signature has to agree with the plug-in's.
    auto last = reinterpret_cast<TLastDialog>(form.TestLib->Symbol("ZelProcLastDialog"));
    ASSERT_NE(last, nullptr);
    int32_t args[3] = {};
    EXPECT_GE(last(args), 1);
    EXPECT_EQ(args[0], 1);
    EXPECT_EQ(args[1], 0);
}

TEST_F(ProcTestWindow, NoBufferAndThrowingProcessors)
{
    load("nullbuf");
    form.Log_Memo->clear();
    form.Start_TB->click();
    // A call can succeed with result 0 and still hand back no buffer; the window reports that in
    // place of the output.
    EXPECT_EQ(logLines(form), (QStringList{"result: 0", "processor output NULL"}));
    // Unloading also releases Load_TB, so the click in the second load() presses it again.
    form.Free_TB->click();
    EXPECT_FALSE(form.Load_TB->isChecked());
    EXPECT_FALSE(form.Start_TB->isEnabled());

    ClSvrSettings.ProcTestParamTxt = "throw";
    form.reject();
    load("fail");
    // Set in the memo as well after loading, so Start gets this text whatever the window took over
    // from the settings.
    form.Param_Memo->setPlainText("throw");
    form.Log_Memo->clear();
    form.Start_TB->click();
    const QStringList lines = logLines(form);
    // Stops the test here on a wrong count, since the lines are then read by index.
    ASSERT_EQ(lines.size(), 3);
    // The exception is caught around the call and logged; the result is then -1 and there is no
    // output buffer, so both later lines still follow.
    EXPECT_TRUE(lines[0].startsWith("StartDataProcessorMsg general error"));
    EXPECT_EQ(lines[1], "result: -1");
    EXPECT_EQ(lines[2], "processor output NULL");
}

TEST_F(ProcTestWindow, FileModeStartDoesNothing)
{
    load("echo");
    form.File_RB->setChecked(true);
    EXPECT_TRUE(form.OpenFile_TB->isEnabled());
    EXPECT_TRUE(form.Msg_Panel->isHidden());
    form.Log_Memo->clear();
    form.Start_TB->click();
    // Compares the raw text, because logLines would hide a blank line.
    EXPECT_TRUE(form.Log_Memo->toPlainText().isEmpty());
    form.Msg_RB->setChecked(true);
    EXPECT_FALSE(form.Msg_Panel->isHidden());
    EXPECT_FALSE(form.OpenFile_TB->isEnabled());
}

TEST_F(ProcTestWindow, LoadFailureAndCloseWithALoadedLibrary)
{
    load("missing");
    EXPECT_EQ(logLines(form), QStringList{"load library failed"});
    // The button does not stay pressed after a failed load, so the user can try again at once.
    EXPECT_FALSE(form.Load_TB->isChecked());
    EXPECT_FALSE(form.Start_TB->isEnabled());
    EXPECT_FALSE(form.GetId_TB->isEnabled());
    form.reject();

    load("echo");
    form.Msg_Memo->setPlainText("new message");
    form.Param_Memo->setPlainText("new params");
    form.InitParam_Memo->setPlainText("new init");
    // SetUp put ProcTestMsg to true, so the false expected at the end can only come from this
    // switch being stored on exit.
    form.File_RB->setChecked(true);
    form.Exit_TB->click();
    EXPECT_FALSE(form.isVisible());
    // The window is hidden but not destroyed, so its log can still be read; freeing the library is
    // the last thing logged.
    EXPECT_EQ(logLines(form).last(), "free library ok");
    EXPECT_FALSE(form.TestLib);
    EXPECT_EQ(ClSvrSettings.ProcTestMsgTxt, "new message");
    EXPECT_EQ(ClSvrSettings.ProcTestParamTxt, "new params");
    EXPECT_EQ(ClSvrSettings.ProcTestInitParamTxt, "new init");
    EXPECT_FALSE(ClSvrSettings.ProcTestMsg);
}

TEST(ProcParamsDialog, CarriesBothParameterTexts)
{
    uitest::ConfigHome home;
    TProcParams_Form f;
    f.SetProcessParams("proc");
    f.SetInitParams("init");
    f.show();
    EXPECT_EQ(f.Param_PageControl->currentIndex(), 0);
    // The second tab is hidden, yet the init text is still carried and can be cleared, so the
    // getters do not depend on which tab is visible.
    EXPECT_FALSE(f.Param_PageControl->isTabVisible(1));
    EXPECT_EQ(f.GetProcessParams(), "proc");
    EXPECT_EQ(f.GetInitParams(), "init");
    // Each page has its own clear button; this one must leave the init text alone.
    f.Clear_TB->click();
    EXPECT_TRUE(f.GetProcessParams().isEmpty());
    EXPECT_EQ(f.GetInitParams(), "init");
    f.Clear_TB1->click();
    EXPECT_TRUE(f.GetInitParams().isEmpty());
    f.OK_BitBtn->click();
    // The dialog was shown without exec(), so the outcome is read from result().
    EXPECT_EQ(f.result(), QDialog::Accepted);
}

} // namespace
