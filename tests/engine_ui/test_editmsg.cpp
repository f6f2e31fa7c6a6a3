// The message edit dialog and the ASCII converter: the checks of OK in their order, how
// SetMessage shows hex and text data, the pause hint, the byte count, the converter's
// conversions and its insert into the edit dialog.
#include "engine/ui/frm_asciiconv.h"
#include "engine/ui/frm_editmsg.h"

#include "tests/engine_ui/uitestutil.h"

#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QSpinBox>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

namespace {

// One row of the OK table: what is typed and what must come of it. A null box makes the loop check
// that the record was written; a text makes it check that the record was left alone.
struct OkCase {
    const char *name;
    const char *data;
    bool bin;
    const char *box; // expected error text, nullptr: accepted
};

// home is declared before form, so it is built first and destroyed last: the dialog never lives
// without it.
class EditMsgDialog : public ::testing::Test {
protected:
    uitest::ConfigHome home;
    TEditMsg_Form form;
    TMsgListEntry entry;
};

// The order shows in rows that break two rules at once. With name and data both empty the name is
// reported. "GG1" is both odd in length and not hex, and the hex message wins, so characters are
// checked before digits are counted.
TEST_F(EditMsgDialog, OkChecksNameDataAndDigitCountInThatOrder)
{
    const OkCase cases[] = {
        {"   ", "0A1B", true, "enter a message name"},
        {"", "", true, "enter a message name"},
        {"m1", "  \n ", true, "enter a message"},
        {"m1", "0A1", true, "the message must have an even number of digits"},
        // Blanks between the digits are no digits; other characters are refused.
        {"m1", "0A 1", true, "the message must have an even number of digits"},
        {"m1", "0A 1B", true, nullptr},
        {"m1", "GG1", true, "the message holds characters that are not hex digits"},
        {"m1", "GG1", false, nullptr},
        {"m1", "0A1", false, nullptr},
        {"m1", "0A1B", true, nullptr},
        {"m1", "hello world", false, nullptr},
    };
    for (const OkCase &c : cases) {
        SCOPED_TRACE(std::string(c.name) + "/" + c.data);
        // The record lives for one round while the form lives for all of them. SetMessage hands
        // the form the address of the new record, so OK writes through a live pointer in each
        // round.
        TMsgListEntry e;
        e.sName = QStringLiteral("old");
        e.sData = QStringLiteral("FF");
        form.SetMessage(&e);
        // The widgets are filled after SetMessage, which loads them from the record. The other way
        // round the typed values would be overwritten by "old" and "FF".
        form.Name_Edit->setText(QString::fromUtf8(c.name));
        form.Msg_Memo->setPlainText(QString::fromUtf8(c.data));
        (c.bin ? form.Bin_RB : form.Text_RB)->setChecked(true);
        form.Info_Memo->setPlainText(QStringLiteral("info"));
        form.Pause_SE->setValue(25);
        uitest::Boxes boxes;
        // A QDialog keeps its result until it is set again. Without this reset a refused row after
        // an accepted one would still find Accepted and fail.
        form.setResult(0);
        form.Ok_BitBtnClick();
        if (c.box) {
            // An assertion that ends the test, because the next line reads element 0.
            ASSERT_EQ(boxes.Texts.size(), 1);
            EXPECT_EQ(boxes.Texts[0], QStringLiteral("Error: ") + QString::fromUtf8(c.box));
            EXPECT_EQ(form.result(), 0);
            // A refused OK changes nothing in the record.
            EXPECT_EQ(e.sName, "old");
            EXPECT_EQ(e.sData, "FF");
        } else {
            EXPECT_TRUE(boxes.Texts.isEmpty()) << boxes.Texts.join('|').toStdString();
            EXPECT_EQ(form.result(), QDialog::Accepted);
            EXPECT_EQ(e.sName, QString::fromUtf8(c.name));
            EXPECT_EQ(e.sData, QString::fromUtf8(c.data));
            EXPECT_EQ(e.bText, !c.bin);
            EXPECT_EQ(e.sInfo, "info");
            EXPECT_EQ(e.iPause, 25);
        }
    }
}

// In hex mode letters go to upper case and an odd digit count gets a leading zero: "a1b" becomes
// "0A1B". "hello" has five characters but is not hex, so it gets no zero. Blanks stay, and text
// mode leaves the data as it is.
TEST_F(EditMsgDialog, SetMessageCleansHexAndKeepsText)
{
    struct {
        const char *data;
        bool text;
        const char *shown;
    } cases[] = {
        {"a1b", false, "0A1B"},   {"hello", false, "HELLO"}, {"0a 1b", false, "0A 1B"},
        {"hello", true, "hello"}, {"a1b", true, "a1b"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.data);
        entry.sData = QString::fromUtf8(c.data);
        entry.bText = c.text;
        entry.sName = QStringLiteral("n");
        form.SetMessage(&entry);
        EXPECT_EQ(form.Msg_Memo->toPlainText(), QString::fromUtf8(c.shown));
        EXPECT_EQ(form.Text_RB->isChecked(), c.text);
        EXPECT_EQ(form.Bin_RB->isChecked(), !c.text);
        EXPECT_EQ(form.Name_Edit->text(), "n");
    }
    // An empty text leaves the memo as SetMessage emptied it.
    entry.sData.clear();
    // The last row left "a1b" in the memo, so an empty memo here shows that the old content does
    // not survive an empty record.
    form.SetMessage(&entry);
    EXPECT_TRUE(form.Msg_Memo->toPlainText().isEmpty());
}

TEST_F(EditMsgDialog, PauseHintAndByteCount)
{
    entry.iPause = 0;
    entry.sData = QStringLiteral("0A1B2C");
    form.SetMessage(&entry);
    // isVisible is true only when the parents are shown too. Without show() the checks for a
    // visible label would fail, and those for a hidden one would pass whatever the dialog did.
    form.show();
    EXPECT_TRUE(form.PauseInfo_Label->isVisible());
    EXPECT_EQ(form.PauseInfo_Label->text(), "Inteval is used");
    form.Pause_SE->setValue(10);
    EXPECT_FALSE(form.PauseInfo_Label->isVisible());
    // Six hex digits make three bytes.
    EXPECT_EQ(form.Len_Label->text(), "3");
    EXPECT_FALSE(form.Odd_Label->isVisible());
    form.Msg_Memo->setPlainText(QStringLiteral("0A1"));
    EXPECT_TRUE(form.Odd_Label->isVisible());
    // Bytes, not characters: the blanks between the pairs count for nothing.
    form.Msg_Memo->setPlainText(QStringLiteral("48 65 6C 6C 6F 0D 0A"));
    EXPECT_EQ(form.Len_Label->text(), "7");
    EXPECT_FALSE(form.Odd_Label->isVisible());
    form.Msg_Memo->setPlainText(QStringLiteral("GG1"));
    // Data that is not hex has no byte count, so the length falls to 0. Odd_Label serves both
    // cases and only its text tells them apart.
    EXPECT_EQ(form.Len_Label->text(), "0");
    EXPECT_TRUE(form.Odd_Label->isVisible());
    EXPECT_EQ(form.Odd_Label->text(), "not hex");
    form.Msg_Memo->setPlainText(QStringLiteral("0A1"));
    form.Text_RB->setChecked(true);
    // Switching to text recounts without an edit: the same "0A1", an odd hex text a moment ago, is
    // now three characters of one byte each.
    EXPECT_EQ(form.Len_Label->text(), "3");
    EXPECT_FALSE(form.Odd_Label->isVisible());
    form.Clear_TBClick();
    EXPECT_TRUE(form.Msg_Memo->toPlainText().isEmpty());
    EXPECT_TRUE(form.Info_Memo->toPlainText().isEmpty());
    EXPECT_EQ(form.Len_Label->text(), "0");
    form.reject();
}

// keyClicks sends real key events, which the filter needs to see; setPlainText would go past it.
TEST_F(EditMsgDialog, HexKeysFilteredOnlyWhileHexIsDown)
{
    form.SetMessage(&entry);
    form.show();
    form.Msg_Memo->setFocus();
    QTest::keyClicks(form.Msg_Memo, QStringLiteral("0aZ#g"));
    EXPECT_EQ(form.Msg_Memo->toPlainText(), "0aZ#g");
    form.Msg_Memo->clear();
    form.Hex_TB->setChecked(true);
    // Of the eight keys Z and g are dropped. '#' and '.' pass although they are no hex digits, and
    // the case of the letters is kept.
    QTest::keyClicks(form.Msg_Memo, QStringLiteral("0aZ#g.F"));
    EXPECT_EQ(form.Msg_Memo->toPlainText(), "0a#.F");
    form.reject();
}

TEST_F(EditMsgDialog, BinaryViewFollowsTheToggle)
{
    form.show();
    EXPECT_FALSE(form.Bin_GB->isVisible());
    // The binary memo is filled while its group box is still hidden: 41, 42 and 43 are the codes
    // of A, B and C.
    form.Msg_Memo->setPlainText(QStringLiteral("414243"));
    EXPECT_EQ(form.Bin_Memo->toPlainText(), "ABC");
    form.Bin_TB->click();
    EXPECT_TRUE(form.Bin_GB->isVisible());
    form.Bin_TB->click();
    EXPECT_FALSE(form.Bin_GB->isVisible());
    form.reject();
}

TEST_F(EditMsgDialog, SizeIsStoredAndComesBack)
{
    form.show();
    form.resize(640, 480);
    // The first dialog has to close before the second is made. The two share no object, so the
    // size can only reach the second one through the store.
    form.reject();
    TEditMsg_Form again;
    again.show();
    EXPECT_EQ(again.width(), 640);
    EXPECT_EQ(again.height(), 480);
    again.reject();
}

// The hex text is the UTF-8 form of the input in upper case, so one character may give several
// bytes: the last character of the Latin-1 range tested here becomes C3A4. A line break becomes
// 0A.
TEST(AsciiConverter, ConvertsTypedTextToHex)
{
    TAsciiConv_Form conv;
    conv.show();
    struct {
        QString text;
        const char *hex;
    } cases[] = {
        {QStringLiteral("AB"), "4142"},     {QStringLiteral("hello world"), "68656C6C6F20776F726C64"},
        {QStringLiteral("a\nb"), "610A62"}, {QString::fromUtf8("\xc3\xa4"), "C3A4"},
        {QStringLiteral("~"), "7E"},
    };
    for (const auto &c : cases) {
        conv.ASCII_Memo->setPlainText(c.text);
        EXPECT_EQ(conv.Hex_Memo->toPlainText(), QString::fromLatin1(c.hex)) << c.text.toStdString();
    }
    // Emptying the text keeps the last hex text; Clear empties both.
    conv.ASCII_Memo->clear();
    EXPECT_EQ(conv.Hex_Memo->toPlainText(), "7E");
    conv.Clear_TB->click();
    EXPECT_TRUE(conv.Hex_Memo->toPlainText().isEmpty());
    EXPECT_TRUE(conv.Hex_Memo->isReadOnly());
    conv.reject();
}

TEST_F(EditMsgDialog, ConverterInsertsAtTheCursor)
{
    form.show();
    form.Msg_Memo->setPlainText(QStringLiteral("FF"));
    // setPlainText leaves the cursor at the start. Without this move the insert would give
    // "4142FF".
    form.Msg_Memo->moveCursor(QTextCursor::End);
    uitest::OnNextModal<TAsciiConv_Form>([](TAsciiConv_Form *c) {
        EXPECT_TRUE(c->ASCII_Memo->toPlainText().isEmpty());
        QTest::keyClicks(c->ASCII_Memo, QStringLiteral("AB"));
        c->Ok_BitBtn->click();
    });
    // The click returns only after the converter has closed, so the handler that answers it is
    // registered beforehand.
    form.Ascii_TB->click();
    EXPECT_EQ(form.Msg_Memo->toPlainText(), "FF4142");
    EXPECT_FALSE(form.Ascii_TB->isChecked());
    // The insert updates the count like typing does: FF, 41 and 42 are three bytes.
    EXPECT_EQ(form.Len_Label->text(), "3");
    // Cancel inserts nothing.
    uitest::OnNextModal<TAsciiConv_Form>([](TAsciiConv_Form *c) {
        c->ASCII_Memo->setPlainText(QStringLiteral("x"));
        c->Cancel_BitBtn->click();
    });
    form.Ascii_TB->click();
    EXPECT_EQ(form.Msg_Memo->toPlainText(), "FF4142");
    form.reject();
}

} // namespace
