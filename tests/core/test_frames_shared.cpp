// The shared dialog and launch routines: question and message boxes through the answer hook,
// the editor start (argument list, absolute path only), byte counts, bevel label states,
// path shortening, CenterOffset and the recording switch.
#include "controls/BevelLabel.h"
#include "core/ui/frm_shared.h"
#include "core/gen_datadefs.h"
#include "core/regsettings.h"
#include "core/thrdrecording.h"
#include "tests/core/test_logwin_util.h"

#include <QApplication>
#include <QDialog>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// The answer hook and MsgLibPath are global. They are reset after each test because the hooks
// refer to local variables of the test that set them, and a leftover path would change where the
// editor is looked for.
class SharedRoutines : public ::testing::Test {
protected:
    void TearDown() override
    {
        TMsgDlg::SetAnswerHook(nullptr);
        MsgLibPath.clear();
    }
};

TEST_F(SharedRoutines, QuestionBoxAnswersTheButtonPressed)
{
    // Buttons count from 1, and the box returns the number the hook answers. The empty third
    // caption adds no button, hence the count of 2.
    for (int answer : {1, 2}) {
        TMsgDlg::SetAnswerHook([&](TMsgDlg &d) {
            EXPECT_EQ(d.ButtonCount(), 2);
            EXPECT_EQ(d.Btn1->text(), "Yes");
            EXPECT_EQ(d.DefaultBtn, 1);
            EXPECT_EQ(d.DlgType(), mtConfirmation);
            return answer;
        });
        EXPECT_EQ(ShowOwnMsgDlg(mtConfirmation, "Zel-Server", "Delete? Are you sure?", "Yes", "No", "", 0, 0, -1, 1),
                  answer);
    }
}

TEST_F(SharedRoutines, EditorStartedFromItsAbsolutePathOnly)
{
    zeltest::TempHome home;
    const QString stubLog = home.file("stub.log");
    // Tells the stub program where to write its log, which is the only trace a started editor
    // leaves here.
    logtest::EnvVar logVar("ZEL_STUB_LOG", stubLog.toUtf8());
    QStringList boxes;
    TMsgDlg::SetAnswerHook([&](TMsgDlg &d) {
        boxes << d.Dlg->windowTitle() + ": " + d.MessageText();
        return 1;
    });

    // An empty path means the executable's directory, never the current one.
    EXPECT_EQ(MsgLibEditorFileName(), GetExeDir() + "ZelMsgLib.exe");

    // Missing editor: the error box, false.
    MsgLibPath = home.path() + "/nolib";
    EXPECT_FALSE(StartMsgLibEditor());
    // The call also completes the global path with a final slash, even though the start failed.
    EXPECT_EQ(MsgLibPath, home.path() + "/nolib/");
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_EQ(boxes.first(), "Error: Zel-Message Library not found!");

    // A relative path is never started.
    MsgLibPath = "rel";
    EXPECT_FALSE(StartMsgLibEditor());
    // The refusal of a relative path is reported with a box too, the second one.
    EXPECT_EQ(boxes.size(), 2);

    // A directory with blanks and shell characters: started as it is, without arguments.
    const QString dir = home.path() + "/lib dir;$(x)";
    // A shell would split this name at the blank and act on the other characters, so the stub runs
    // only if the path is passed on as one piece.
    ASSERT_TRUE(logtest::installStub("ZelMsgLib.exe", dir + "/ZelMsgLib.exe"));
    MsgLibPath = dir;
    EXPECT_TRUE(StartMsgLibEditor());
    // The editor runs as a process of its own, so its log may appear after StartMsgLibEditor() has
    // returned.
    EXPECT_TRUE(zeltest::waitFor([&] { return logtest::readText(stubLog).contains("zelmsglib"); }));
    EXPECT_EQ(logtest::readText(stubLog), "zelmsglib\n");
    EXPECT_EQ(boxes.size(), 2);
}

TEST_F(SharedRoutines, ByteCounts)
{
    QLineEdit src;
    QLabel count, warn;
    struct Case {
        QString text;
        bool hex;
        QString shown;
        bool warning;
        // Compared only when a warning is expected, so the other cases can leave it out.
        QString warnText = QString();
    };
    warn.setText("odd");
    // Bytes, not characters: blanks between the digits count for nothing; a character that is
    // no hex digit is said so.
    for (const Case &c :
         {Case{"ABC", true, "1", true, "odd"}, Case{"ABCD", true, "2", false}, Case{"AB<x>", true, "?", false},
          Case{"", true, "0", false}, Case{"48 65 6C 6C 6F 0D 0A", true, "7", false},
          Case{"48 65\n6", true, "2", true, "odd"}, Case{"GG1", true, "0", true, "not hex"},
          Case{"4142 G", true, "2", true, "not hex"}, Case{"ABCD", true, "2", false}, Case{"äb", false, "3", false},
          Case{"a<b", false, "?", false}, Case{"abc", false, "3", false}, Case{"GG1", false, "3", false}}) {
        src.setText(c.text);
        warn.setVisible(true);
        // ABC is one whole byte and a half, so it shows 1 with the odd warning. A text with < in
        // it has no fixed length and shows a question mark. In text mode ä takes two bytes in
        // UTF-8, so äb counts 3. With 4142 G the two bytes before the wrong character still count.
        ShowMsgByteCount(&src, &count, &warn, c.hex);
        EXPECT_EQ(count.text(), c.shown) << qPrintable(c.text);
        EXPECT_EQ(warn.isVisibleTo(&warn), c.warning) << qPrintable(c.text);
        if (c.warning)
            EXPECT_EQ(warn.text(), c.warnText) << qPrintable(c.text);
    }
    TBevelLabel label;
    struct LabelCase {
        QString text;
        bool hex;
        QString caption;
        TColor border;
    };
    // The border colour carries the warning here: 0x8080FF for an odd number of digits or a
    // character that is not hex, 0x80FFFF otherwise. GG has an even length and is still marked.
    // Unlike above, <x> in text mode is simply counted as 3.
    for (const LabelCase &c : {LabelCase{"", true, "0", 0x80FFFF}, LabelCase{"ABC", true, "1", 0x8080FF},
                               LabelCase{"ABCD", true, "2", 0x80FFFF}, LabelCase{"ABC", false, "3", 0x80FFFF},
                               LabelCase{"<x>", false, "3", 0x80FFFF}, LabelCase{"48 65 6C", true, "3", 0x80FFFF},
                               LabelCase{"GG1", true, "0", 0x8080FF}, LabelCase{"GG", true, "0", 0x8080FF}}) {
        src.setText(c.text);
        ShowByteCountLabel(&src, &label, c.hex);
        EXPECT_EQ(label.Caption(), c.caption) << qPrintable(c.text);
        EXPECT_EQ(label.LabelBorder->fpColor(), c.border) << qPrintable(c.text);
    }
}

TEST_F(SharedRoutines, BevelLabelStatesSetTag)
{
    TBevelLabel l;
    SetBevelLabelGreen(&l, true);
    EXPECT_EQ(GetTag(&l), 1);
    EXPECT_EQ(l.FontColor(), 0x80FF80u);
    EXPECT_EQ(l.LabelBorder->fpColor(), 0x00FF01u);
    EXPECT_EQ(l.LabelFill->fpColor2(), 0x00CE00u);
    EXPECT_TRUE(l.CaptionProp->cpShadow()->spShadow());
    SetBevelLabelYellow(&l, true);
    EXPECT_EQ(l.LabelFill->fpColor2(), 0x00BECEu);
    // The label was yellow just before, so switching green off must restore the complete off state
    // whichever colour was on: tag, font, fill, border and shadow.
    SetBevelLabelGreen(&l, false);
    EXPECT_EQ(GetTag(&l), 0);
    EXPECT_EQ(l.FontColor(), 0xB0B0B0u);
    EXPECT_EQ(l.LabelFill->fpColor2(), 0x383838u);
    EXPECT_EQ(l.LabelBorder->fpColor(), 0xA4A0A1u);
    EXPECT_FALSE(l.CaptionProp->cpShadow()->spShadow());
}

TEST_F(SharedRoutines, CenterOffsetAndPathShortening)
{
    // Half the difference, second value minus first, and 0 when that is negative, as for 35 and
    // 30. Halves go to the even neighbour: 21 / 2 = 10.5 and 19 / 2 = 9.5 both give 10.
    EXPECT_EQ(CenterOffset(35, 30), 0);
    EXPECT_EQ(CenterOffset(20, 41), 10);
    EXPECT_EQ(CenterOffset(21, 40), 10);
    const QFontMetrics fm(QApplication::font());
    const QString path = "/home/user/" + QString("nested/").repeated(20) + "file.log";
    // The path has 159 characters, so it has to be cut even at 500 pixels. At 60 the result must
    // still fit and show the dots.
    for (int width : {500, 200, 60}) {
        const QString s = MinimizeName(path, fm, width);
        EXPECT_LE(fm.horizontalAdvance(s), width) << qPrintable(s);
        EXPECT_TRUE(s.contains("...")) << qPrintable(s);
    }
    // The cut is made in the middle: the first directory and the file name survive.
    EXPECT_TRUE(MinimizeName(path, fm, 300).startsWith("/home/.../"));
    EXPECT_TRUE(MinimizeName(path, fm, 300).endsWith("/file.log"));
    EXPECT_EQ(MinimizeName("/short", fm, 500), "/short");
}

TEST_F(SharedRoutines, SetRecordingCarriesTheLimits)
{
    // The properties are global, so they start from defaults here whatever an earlier test left in
    // them.
    RecordingProps = TRecordingProps();
    RecordingProps.Limit = rlTime;
    RecordingProps.Hour = 1;
    RecordingProps.Min = 2;
    RecordingProps.Sec = 3;
    RecordingProps.Header = true;
    RecordingProps.Out = true;
    SetRecording(true, 0);
    EXPECT_TRUE(Recording);
    // 1 * 3600 + 2 * 60 + 3 = 3723 seconds. The limit not chosen is passed on as 0.
    EXPECT_EQ(RecordingThreadData.TimeLimit, 3723);
    EXPECT_EQ(RecordingThreadData.SizeLimit, 0);
    EXPECT_TRUE(RecordingThreadData.Header);
    // Kept so that the first writer can still be asked about its state after the second call has
    // replaced it.
    const auto first = RecordingWriterControl();
    ASSERT_TRUE(first);
    RecordingProps.Limit = rlSize;
    RecordingProps.Size = 100;
    // Switching on while already recording starts a new writer with the new limits; it does not
    // alter the running one.
    SetRecording(true, 0);
    EXPECT_TRUE(Recording);
    EXPECT_EQ(RecordingThreadData.SizeLimit, 100);
    EXPECT_EQ(RecordingThreadData.TimeLimit, 0);
    EXPECT_TRUE(first->Finished()); // the old writer was told to stop
    EXPECT_NE(RecordingWriterControl(), first);
    // Also needed as clean-up, so that no recording goes on after the test.
    SetRecording(false, 0);
    EXPECT_FALSE(Recording);
    EXPECT_EQ(RecordingThread, nullptr);
}

} // namespace
