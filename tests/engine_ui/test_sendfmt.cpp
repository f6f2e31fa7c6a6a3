// The send format switch (labels, buttons, OnChange, the LF label and the acknowledged-mode
// captions) and the file-mode set-up (settings in and out, packet-size clamping and notation,
// the mode groups).
#include "engine/ui/fr_sendfmt.h"
#include "engine/ui/frm_setsinglemsg.h"

#include "controls/BevelLabel.h"
#include "engine/gen_datadefs_clserv.h"
#include "tests/engine_ui/uitestutil.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QSpinBox>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// The lit state is kept in the label's tag, with 1 for lit. The colour is a separate matter and is
// checked on its own below.
bool lit(TBevelLabel *l)
{
    return GetTag(l) == 1;
}

// The frame is set up once per test by InitFrame. The send-CR source is set by a free function and
// not on the frame, so it would outlive the test; TearDown takes it out again.
class SendFmtFrame : public ::testing::Test {
protected:
    void SetUp() override { frame.InitFrame(); }
    void TearDown() override { SetSendFmtSendCRSource(nullptr); }
    TSendFmt_Frame frame;
};

TEST_F(SendFmtFrame, LabelsAndButtonsFollowTheFormat)
{
    frame.show();
    // Binary is the state after InitFrame, before anything has been chosen.
    EXPECT_TRUE(frame.Binary);
    EXPECT_TRUE(frame.Bin_RB->isChecked());
    EXPECT_TRUE(lit(frame.Bin_Label));
    EXPECT_FALSE(lit(frame.Ascii_Label));
    // Collects the value seen in each OnChange call, so the length of the list also shows how
    // often it fired.
    QList<bool> changes;
    frame.OnChange = [&](TSendFmt_Frame *f) { changes << f->Binary; };

    // The user's click on a button.
    frame.Text_RB->click();
    EXPECT_FALSE(frame.Binary);
    EXPECT_TRUE(lit(frame.Ascii_Label));
    EXPECT_FALSE(lit(frame.Bin_Label));
    // Exactly one entry: the click must not report twice, although one radio button goes off while
    // the other goes on.
    EXPECT_EQ(changes, QList<bool>{false});

    // A double-click on a label.
    QTest::mouseDClick(frame.Bin_Label, Qt::LeftButton);
    EXPECT_TRUE(frame.Binary);
    EXPECT_TRUE(frame.Bin_RB->isChecked());
    EXPECT_FALSE(frame.Text_RB->isChecked());
    // Calls the handler directly, while the label before it was reached through a real mouse
    // event.
    frame.Ascii_LabelDblClick();
    EXPECT_FALSE(frame.Binary);
    EXPECT_TRUE(frame.Text_RB->isChecked());
    EXPECT_FALSE(changes.isEmpty());
    // Only the last value is compared here; how many calls the double-clicks cause is left open.
    EXPECT_EQ(changes.last(), false);
    // A single click does nothing.
    QTest::mouseClick(frame.Bin_Label, Qt::LeftButton);
    // The frame stands on text at this point, so a single click that did switch would show up as
    // Binary.
    EXPECT_FALSE(frame.Binary);
}

TEST_F(SendFmtFrame, LfLabelIsGreenOnlyInAsciiWithSendCR)
{
    for (bool sendCR : {false, true}) {
        // The source is installed before SetBinary, because the label is worked out anew on that
        // call. The lambda holds its own copy of sendCR, so it does not depend on the loop
        // variable.
        SetSendFmtSendCRSource([sendCR] { return sendCR; });
        frame.SetBinary(true);
        // Binary keeps LF dark for both values of the source.
        EXPECT_FALSE(lit(frame.CrProp_Label));
        frame.SetBinary(false);
        // In text mode the label follows the source: dark in the first pass, lit in the second.
        EXPECT_EQ(lit(frame.CrProp_Label), sendCR);
        if (sendCR) {
            // The colour number runs blue, green, red from the high byte down. 0x80FFFF below is
            // thus blue 80, green FF, red FF, a light yellow; read as red, green, blue it would be
            // cyan.
            EXPECT_EQ(frame.CrProp_Label->FontColor(), TColor(0x80FF80));
        }
    }
    // The yellow look of the format labels, the green one of LF.
    EXPECT_EQ(frame.Ascii_Label->FontColor(), TColor(0x80FFFF));
}

TEST_F(SendFmtFrame, DisabledChoiceLightsNothing)
{
    // With text chosen and the source answering true, two labels would be lit, so the dark labels
    // below are the work of SetFormatEnabled alone.
    SetSendFmtSendCRSource([] { return true; });
    frame.SetBinary(false);
    frame.SetFormatEnabled(false);
    EXPECT_FALSE(lit(frame.Bin_Label));
    EXPECT_FALSE(lit(frame.Ascii_Label));
    EXPECT_FALSE(lit(frame.CrProp_Label));
    EXPECT_FALSE(frame.Bin_RB->isEnabled());
    EXPECT_FALSE(frame.Ascii_Label->isEnabled());
    frame.SetFormatEnabled(true);
    // The choice survives being disabled: text lights up again without another SetBinary.
    EXPECT_TRUE(lit(frame.Ascii_Label));
    EXPECT_TRUE(lit(frame.CrProp_Label));
    frame.SetPropLabelVisible(false);
    // The frame is never shown in this test, so isVisible() would be false in any case; isHidden()
    // tells whether the label itself was hidden.
    EXPECT_TRUE(frame.CrProp_Label->isHidden());
}

TEST(SendFmtAckSwitch, RelabelsTheSwitch)
{
    TSendFmt_Frame frame;
    // Starts from text, so that the final check proves InitAckSwitch goes back to the first choice
    // and does not just find it there.
    frame.SetBinary(false);
    frame.InitAckSwitch();
    EXPECT_EQ(frame.Bin_Label->Caption(), "Direct");
    EXPECT_EQ(frame.Ascii_Label->Caption(), "Act");
    EXPECT_TRUE(frame.Binary);
}

// The dialog works directly on ClSvrSettings, and a typed packet size is stored without OK. The
// fields these tests touch are therefore saved first and restored afterwards, also when a test
// ends by cancelling.
class FileModeSetup : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Assigned by position; a field added here must be added at the same place in the struct.
        saved = {ClSvrSettings.Manu_TextFile, ClSvrSettings.Manu_FileCycle, ClSvrSettings.Manu_FileFdelay,
                 ClSvrSettings.Manu_PckLen,   ClSvrSettings.AutoFile,       ClSvrSettings.PauseMsgAyt,
                 ClSvrSettings.Manu_CommLine};
    }
    void TearDown() override
    {
        ClSvrSettings.Manu_TextFile = saved.text;
        ClSvrSettings.Manu_FileCycle = saved.cycle;
        ClSvrSettings.Manu_FileFdelay = saved.fdelay;
        ClSvrSettings.Manu_PckLen = saved.pck;
        ClSvrSettings.AutoFile = saved.autoFile;
        ClSvrSettings.PauseMsgAyt = saved.ayt;
        ClSvrSettings.Manu_CommLine = saved.comm;
    }
    struct {
        bool text;
        qint32 cycle, fdelay, pck;
        bool autoFile, ayt;
        QString comm;
    } saved;
    TSetupSingleMsg_Form form{nullptr, ClSvrSettings};
};

TEST_F(FileModeSetup, ShowsAndStoresTheSettings)
{
    ClSvrSettings.Manu_TextFile = true;
    ClSvrSettings.Manu_FileCycle = 3;
    ClSvrSettings.Manu_FileFdelay = 250;
    ClSvrSettings.Manu_PckLen = 1024;
    ClSvrSettings.AutoFile = true;
    ClSvrSettings.PauseMsgAyt = true;
    ClSvrSettings.Manu_CommLine = "//";
    // The form already exists when the values above are set, so it has to read them when it is
    // shown.
    form.show();
    EXPECT_TRUE(form.Text_RB->isChecked());
    EXPECT_TRUE(form.Text_GB->isVisible());
    EXPECT_FALSE(form.Bin_GB->isVisible());
    EXPECT_EQ(form.Cycles_SpinEdit->value(), 3);
    EXPECT_EQ(form.FileDelay_SpinEdit->value(), 250);
    EXPECT_EQ(form.PacketSize_Edit->text(), "1024");
    EXPECT_TRUE(form.AutFile_CB->isChecked());
    EXPECT_TRUE(form.PauseMsgAyt_RB->isChecked());
    EXPECT_EQ(form.CommLine_Edit->text(), "//");

    // Checking the button from code swaps the two groups as well, so the swap does not depend on a
    // mouse click.
    form.Binary_RB->setChecked(true);
    EXPECT_TRUE(form.Bin_GB->isVisible());
    EXPECT_FALSE(form.Text_GB->isVisible());
    form.Cycles_SpinEdit->setValue(7);
    form.AutFile_CB->setChecked(false);
    form.CommLine_Edit->setText("#######");
    // Cancel drops the edits made since the dialog was shown: the cycle count stays 3, not 7.
    form.Cancel_BitBtn->click();
    EXPECT_TRUE(ClSvrSettings.Manu_TextFile);
    EXPECT_EQ(ClSvrSettings.Manu_FileCycle, 3);

    // The same dialog object is used again, so the edits are repeated and this time taken over by
    // OK.
    form.show();
    form.Binary_RB->setChecked(true);
    form.Cycles_SpinEdit->setValue(7);
    form.AutFile_CB->setChecked(false);
    form.CommLine_Edit->setText("#######");
    form.Ok_BitBtn->click();
    EXPECT_FALSE(ClSvrSettings.Manu_TextFile);
    EXPECT_EQ(ClSvrSettings.Manu_FileCycle, 7);
    EXPECT_FALSE(ClSvrSettings.AutoFile);
    // Seven characters were entered and five are stored; the rest is cut off.
    EXPECT_EQ(ClSvrSettings.Manu_CommLine, "#####");
}

TEST_F(FileModeSetup, PacketSizeIsClampedAsItIsTyped)
{
    form.show();
    struct {
        const char *typed;
        // For 70000 the first four keys give 7, 70, 700 and 7000, all within range. The fifth goes
        // past 65408 and the text is replaced by that limit. The value 65408 itself is left as it
        // is, and 0 is raised to 1.
        const char *shown;
        qint32 stored;
    } cases[] = {{"70000", "65408", 65408}, {"0", "1", 1}, {"512", "512", 512}, {"65408", "65408", 65408}};
    for (const auto &c : cases) {
        // An emptied field has to stay empty and not jump to the minimum, or the next digits would
        // be added to a 1.
        form.PacketSize_Edit->clear();
        // Sends one key at a time, so the clamping runs after each character and not only on the
        // finished text.
        QTest::keyClicks(form.PacketSize_Edit, QString::fromLatin1(c.typed));
        EXPECT_EQ(form.PacketSize_Edit->text(), c.shown) << c.typed;
        EXPECT_EQ(ClSvrSettings.Manu_PckLen, c.stored) << c.typed;
    }
    // Letters other than hex digits and x are not taken.
    form.PacketSize_Edit->clear();
    QTest::keyClicks(form.PacketSize_Edit, QStringLiteral("12zq"));
    // The two digits stay and z and q are refused at the keyboard, without disturbing what was
    // typed before.
    EXPECT_EQ(form.PacketSize_Edit->text(), "12");
    // Stored at once, also when the dialog is then cancelled.
    form.Cancel_BitBtn->click();
    EXPECT_EQ(ClSvrSettings.Manu_PckLen, 12);
}

TEST_F(FileModeSetup, DoubleClickTogglesTheNotation)
{
    ClSvrSettings.Manu_PckLen = 7936;
    form.show();
    QTest::mouseDClick(form.PacketSize_Edit, Qt::LeftButton);
    // 7936 is 31 * 256, hence 1F00.
    EXPECT_EQ(form.PacketSize_Edit->text(), "0x1F00");
    // Only the digits are selected, so typing over them keeps the 0x and with it the notation. In
    // decimal the whole text is selected.
    EXPECT_EQ(form.PacketSize_Edit->selectedText(), "1F00");
    form.PacketSize_EditDblClick();
    EXPECT_EQ(form.PacketSize_Edit->text(), "7936");
    EXPECT_EQ(form.PacketSize_Edit->selectedText(), "7936");
    form.PacketSize_Edit->setText("16");
    form.PacketSize_EditDblClick();
    // Hex is padded to four digits: 16 becomes 0010.
    EXPECT_EQ(form.PacketSize_Edit->text(), "0x0010");
    // OK reads the hex notation as well.
    form.Ok_BitBtn->click();
    EXPECT_EQ(ClSvrSettings.Manu_PckLen, 16);
}

// The reader takes decimal, or hex after 0x or $, in either letter case. It only parses: -5 is
// accepted, so keeping to the packet range is left to the caller. A bare prefix, or a hex digit
// without a prefix, is refused.
TEST(PacketSizeText, ReadsDecimalAndHex)
{
    struct {
        const char *text;
        bool ok;
        qint64 value;
    } cases[] = {{"7936", true, 7936}, {"0x1F00", true, 7936}, {"$1f00", true, 7936}, {"-5", true, -5},
                 {"", false, 0},       {"0x", false, 0},       {"12a", false, 0},     {"1.5", false, 0}};
    for (const auto &c : cases) {
        // Compared only when reading succeeds; the value 0 in the refused cases is never looked
        // at.
        qint64 v = 0;
        EXPECT_EQ(ReadPacketSizeText(QString::fromLatin1(c.text), &v), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(v, c.value) << c.text;
        }
    }
}

} // namespace
