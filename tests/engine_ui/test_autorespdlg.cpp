// The rule dialogs, the automatic-response entry dialog, the key/value dialog, the
// automatic-response page on its own and the client connections window: what the user types
// and clicks, and what ends up in the records.
#include "engine/preproclist.h"
#include "engine/thrdAutoResp.h"
#include "engine/ui/fr_autoresp.h"
#include "engine/ui/fr_preproc.h"
#include "engine/ui/fr_rule.h"
#include "engine/ui/fr_rulestr.h"
#include "engine/ui/frm_clientconn.h"
#include "engine/ui/frm_parameter.h"
#include "engine/ui/frm_asciiconv.h"
#include "engine/ui/frm_respmsg.h"
#include "engine/ui/frm_rule.h"

#include "core/gen_listfiles.h"
#include "engine/gen_datadefs_clserv.h"
#include "tests/engine_ui/uitestutil.h"

#include "controls/LedLabel.h"

#include <QApplication>
#include <QFileInfo>
#include <QHeaderView>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QSpinBox>
#include <QTest>
#include <QToolButton>
#include <QTreeView>
#include <gtest/gtest.h>

namespace {

// ---- rule editors -----------------------------------------------------------------------

class RuleDialog : public ::testing::Test {
protected:
    // Declared before the form, so it is built first and destroyed last; the dialog lives wholly
    // inside it.
    uitest::ConfigHome home;
    TRule_Form form;
    // The dialog works on this record itself: SetRule gets its address, and OK writes the fields
    // back into it.
    TRuleListEntry rule;
    void SetUp() override { InitRuleListEntry(&rule, 1); }
    void TearDown() override
    {
        // The record is a plain member, so its processor part has to be given back by hand.
        // Nulling the pointer leaves nothing dangling while the members are destroyed.
        FreeClSvrPreProcessor(rule.Proc);
        rule.Proc = nullptr;
    }
};

TEST_F(RuleDialog, ANewRuleShowsOneByteOfZeros)
{
    // The second argument tells a new rule (false) from an existing one (true). With false the
    // three type buttons stay enabled; with true the type is locked.
    form.SetRule(&rule, false);
    TRuleInt_Frame *f = form.IntFrame();
    // isVisibleTo asks whether the frame would show if the form were shown, so the test needs no
    // show().
    EXPECT_TRUE(f->isVisibleTo(&form));
    EXPECT_FALSE(form.StrFrame()->isVisibleTo(&form));
    EXPECT_EQ(f->Bytes_SpinEdit->value(), 1);
    EXPECT_EQ(f->Val_Edit->text(), QStringLiteral("00"));
    EXPECT_EQ(f->Result_Edit->text(), QStringLiteral("00"));
    // Two hex digits per byte: one byte allows two characters.
    EXPECT_EQ(f->Val_Edit->maxLength(), 2);
    EXPECT_TRUE(f->Val_Edit->isReadOnly()); // mask "none"
    for (QRadioButton *b : {form.Int_RB, form.Str_RB, form.Proc_RB})
        EXPECT_TRUE(b->isEnabled());
}

TEST_F(RuleDialog, KeyFilterAndDoubleClicks)
{
    form.SetRule(&rule, false);
    form.show();
    TRuleInt_Frame *f = form.IntFrame();
    // Choosing an operator other than "none" unlocks the mask edit, which is read-only up to here.
    SelectComboValue(f->Val_ComboBox, voAnd);
    EXPECT_FALSE(f->Val_Edit->isReadOnly());
    // Four bytes raise the limit to eight digits, the width the double click below pads to.
    f->Bytes_SpinEdit->setValue(4);
    f->Val_Edit->clear();
    // The key filter drops "G" but lets "x" pass, so a text like "1x" that is no number can still
    // be typed. What OK does with it is checked in the integer test below.
    QTest::keyClicks(f->Val_Edit, QStringLiteral("G1x"));
    EXPECT_EQ(f->Val_Edit->text(), QStringLiteral("1x"));
    // Padding to the edit's length (2 x 4 digits); an empty text stays empty.
    f->Val_Edit->setText(QStringLiteral("1F"));
    QTest::mouseDClick(f->Val_Edit, Qt::LeftButton);
    EXPECT_EQ(f->Val_Edit->text(), QStringLiteral("0000001F"));
    f->Result_Edit->clear();
    QTest::mouseDClick(f->Result_Edit, Qt::LeftButton);
    EXPECT_EQ(f->Result_Edit->text(), QString());
    // Position 12 becomes 0x000C and back; a text that does not convert stays.
    f->Pos_Edit->setText(QStringLiteral("12"));
    // Decimal 12 is hex C, written with four digits. The second double click recognises the prefix
    // and converts back.
    QTest::mouseDClick(f->Pos_Edit, Qt::LeftButton);
    EXPECT_EQ(f->Pos_Edit->text(), QStringLiteral("0x000C"));
    QTest::mouseDClick(f->Pos_Edit, Qt::LeftButton);
    EXPECT_EQ(f->Pos_Edit->text(), QStringLiteral("12"));
    // After the conversion the whole text is selected, so the next key typed replaces it.
    EXPECT_EQ(f->Pos_Edit->selectedText(), QStringLiteral("12"));
    f->Pos_Edit->setText(QStringLiteral("1x2"));
    QTest::mouseDClick(f->Pos_Edit, Qt::LeftButton);
    EXPECT_EQ(f->Pos_Edit->text(), QStringLiteral("1x2"));
}

// One row of the integer test: the typed texts, the chosen byte count and operators, and the
// numbers the record must hold after OK.
struct IntRuleCase {
    const char *pos, *val, *result;
    qint32 bytes;
    TValueOperator mask;
    TResultOperator op;
    qint32 wantPos;
    qint64 wantMask, wantResult;
};

// Each row is typed into the same form and rule. A field whose text converts must change the
// record, and one whose text does not must leave its old number there.
TEST_F(RuleDialog, IntegerRuleFieldsAndTextsThatDoNotConvert)
{
    // "0x10" and "$1F" are both read as hex, giving 16 and 31. In the third row the empty mask
    // keeps 77, and sixteen F digits fill all 64 bits, which is -1 as a signed number.
    const IntRuleCase cases[] = {
        {"2", "0FFF", "0234", 2, voAnd, roEqu, 2, 0x0FFF, 0x0234},
        {"0x10", "FF", "10", 1, voOR, roGt, 16, 0xFF, 0x10},
        {"$1F", "", "FFFFFFFFFFFFFFFF", 8, voXOR, reLoe, 31, 77, -1},
        {"abc", "1x", "", 3, voNone, roUe, 9, 77, 88}, // nothing converts: the old values stay
    };
    for (const IntRuleCase &c : cases) {
        SCOPED_TRACE(c.pos);
        // These start values are set again in each pass because the rule is reused. They differ
        // from the converted results, so a 9, 77 or 88 afterwards shows that the field was left
        // alone.
        rule.iPos = 9;
        rule.maskVal = 77;
        rule.resValInt = 88;
        form.SetRule(&rule, false);
        TRuleInt_Frame *f = form.IntFrame();
        // The byte count goes first because it limits the length of the mask edit: with one byte,
        // setText would cut "0FFF" down to "0F".
        f->Bytes_SpinEdit->setValue(c.bytes);
        SelectComboValue(f->Val_ComboBox, c.mask);
        SelectComboValue(f->Result_ComboBox, c.op);
        f->Pos_Edit->setText(QString::fromLatin1(c.pos));
        f->Val_Edit->setText(QString::fromLatin1(c.val));
        f->Result_Edit->setText(QString::fromLatin1(c.result));
        form.Name_Edit->setText(QStringLiteral("r"));
        form.Ok_BitBtnClick();
        EXPECT_EQ(form.result(), QDialog::Accepted);
        EXPECT_EQ(rule.rulrType, rtInt);
        EXPECT_EQ(rule.iPos, c.wantPos);
        EXPECT_EQ(rule.iBytes, c.bytes);
        EXPECT_EQ(rule.maskOP, c.mask);
        EXPECT_EQ(rule.resOP, c.op);
        EXPECT_EQ(rule.maskVal, c.wantMask);
        EXPECT_EQ(rule.resValInt, c.wantResult);
    }
    // A stored value wider than its byte count is shown and kept whole.
    rule.iBytes = 1;
    // One byte would normally mean two digits. Cutting the text to fit would change the stored
    // number on an OK without any editing, so all four digits must be shown.
    rule.maskVal = 0x1234;
    form.SetRule(&rule, true);
    EXPECT_EQ(form.IntFrame()->Val_Edit->text(), QStringLiteral("1234"));
    form.Ok_BitBtnClick();
    EXPECT_EQ(rule.maskVal, 0x1234);
    // Shown again: the values with 2 x Bytes digits.
    rule.iBytes = 2;
    // Three digits are enough for this number; the leading zero comes from the two bytes, which
    // stand for four digits.
    rule.maskVal = 0xFFF;
    rule.maskOP = voAnd;
    form.SetRule(&rule, true);
    EXPECT_EQ(form.IntFrame()->Val_Edit->text(), QStringLiteral("0FFF"));
    EXPECT_EQ(form.IntFrame()->Val_ComboBox->currentText(), QStringLiteral("AND"));
}

// Follows one string rule through a change of operator and back. The operator decides whether
// position and length can be edited, and the length in turn limits the text to compare with.
TEST_F(RuleDialog, StringRuleOperatorsSwitchPositionAndLength)
{
    rule.rulrType = rtStr;
    rule.resOP = roEqu;
    rule.iBytes = 3;
    rule.iPos = 1;
    rule.resValStr = QStringLiteral("abc");
    form.SetRule(&rule, true);
    TRuleStr_Frame *f = form.StrFrame();
    EXPECT_TRUE(f->isVisibleTo(&form));
    // The type of an existing rule stays.
    EXPECT_TRUE(form.Str_RB->isEnabled());
    EXPECT_FALSE(form.Int_RB->isEnabled());
    EXPECT_FALSE(form.Proc_RB->isEnabled());
    // The limit equals the length of 3, so "abc" fills the edit and the "d" typed next is
    // swallowed.
    EXPECT_EQ(f->Result_Edit->maxLength(), 3);
    QTest::keyClicks(f->Result_Edit, QStringLiteral("d"));
    EXPECT_EQ(f->Result_Edit->text(), QStringLiteral("abc"));
    // This operator uses neither position nor length: both fields are disabled, the length drops
    // to 0 and the text may now have 99 characters.
    SelectComboValue(f->Result_ComboBox, roPosEq0);
    EXPECT_FALSE(f->Pos_Edit->isEnabled());
    EXPECT_FALSE(f->Bytes_SpinEdit->isEnabled());
    EXPECT_EQ(f->Bytes_SpinEdit->value(), 0);
    EXPECT_EQ(f->Result_Edit->maxLength(), 99);
    // Going back enables both fields again. The length starts at 1, the smallest allowed value;
    // the earlier 3 is not brought back.
    SelectComboValue(f->Result_ComboBox, roEqu);
    EXPECT_TRUE(f->Pos_Edit->isEnabled());
    EXPECT_EQ(f->Bytes_SpinEdit->value(), 1);
    f->Bytes_SpinEdit->setValue(0); // an enabled length never stays 0
    EXPECT_EQ(f->Bytes_SpinEdit->value(), 1);
    // Chosen before the text is set: under roEqu the limit follows the length, now 1, and "PING"
    // would not fit.
    SelectComboValue(f->Result_ComboBox, roPosGr0);
    f->Result_Edit->setText(QStringLiteral("PING"));
    // An empty name is not refused; OK puts "rule_name" in its place.
    form.Name_Edit->clear();
    form.Act_CB->setChecked(false);
    form.Info_Memo->setPlainText(QStringLiteral("why"));
    form.Ok_BitBtnClick();
    EXPECT_EQ(rule.sName, QStringLiteral("rule_name"));
    EXPECT_EQ(rule.resOP, roPosGr0);
    EXPECT_EQ(rule.iBytes, 0);
    EXPECT_EQ(rule.resValStr, QStringLiteral("PING"));
    EXPECT_FALSE(rule.bAct);
    EXPECT_EQ(rule.sInfo, QStringLiteral("why"));
    EXPECT_EQ(rule.rulrType, rtStr);
}

// The processor type swaps the integer frame for the processor group, and the output text can be
// edited once its check box is ticked.
TEST_F(RuleDialog, ProcessorRuleAndOutputCheck)
{
    form.SetRule(&rule, false);
    EXPECT_FALSE(form.Output_Edit->isEnabled());
    // click() acts like the user's click and sends the signals that switch the frames.
    form.Proc_RB->click();
    EXPECT_TRUE(form.DataProc_GB->isVisibleTo(&form));
    EXPECT_FALSE(form.IntFrame()->isVisibleTo(&form));
    // Choose-only: no start, no processor dialog.
    EXPECT_FALSE(form.ProcFrame()->Start_TB->isVisibleTo(form.ProcFrame()));
    EXPECT_FALSE(form.ProcFrame()->Dialog_TB->isVisibleTo(form.ProcFrame()));
    form.CheckOut_CB->setChecked(true);
    EXPECT_TRUE(form.Output_Edit->isEnabled());
    form.Output_Edit->setText(QStringLiteral("ok"));
    // No processor has been picked at this point; OK still takes over the type and the expected
    // output.
    form.Ok_BitBtnClick();
    EXPECT_EQ(rule.rulrType, rtProc);
    EXPECT_TRUE(rule.bProcOut);
    EXPECT_EQ(rule.sProcOut, QStringLiteral("ok"));
}

// ---- entry dialog -----------------------------------------------------------------------

class EntryDialog : public ::testing::Test {
protected:
    uitest::ConfigHome home;
    TAutoResp_Form form;
    // Made anew for each test and freed in TearDown. The fixture's members are destroyed after
    // TearDown, so the form is still there when the entry goes.
    PAutoListEntry entry = nullptr;
    void SetUp() override
    {
        entry = new TAutoListEntry;
        InitAutoListEntry(entry, 1);
    }
    void TearDown() override
    {
        FreeAutoListEntry(entry);
        // The rule dialog is a global that remains after its modal run. Deleting a null pointer
        // does nothing, which covers a test that opened no rule dialog.
        delete Rule_Form;
    }
    // Adds a rule the way a user does, through the modal rule dialog, so the entry, the model and
    // the dialog all take part.
    void addRule(const QString &name)
    {
        // The handler must be set up first, because Add_TBClick returns only after the modal
        // dialog is closed. The name is captured by value, as the handler runs later.
        uitest::OnNextModal<TRule_Form>([name](TRule_Form *r) {
            r->Name_Edit->setText(name);
            r->Ok_BitBtn->click();
        });
        form.Add_TBClick();
    }
};

TEST_F(EntryDialog, OkNeedsARuleAndTakesTheFieldsOver)
{
    // A marker: while the name is still "old", the refused OK has written nothing into the entry.
    entry->sName = QStringLiteral("old");
    form.SetEntry(entry);
    form.Name_Edit->clear();
    form.Msg_Memo->setPlainText(QStringLiteral("0A1B"));
    form.AutoBin_RB->setChecked(true);
    form.Or_RB->setChecked(true);
    {
        // While this object lives it answers message boxes and collects their texts. The inner
        // block limits it to the refused OK.
        uitest::Boxes boxes;
        // Starts from a known result, so the 0 checked below means that the dialog was not
        // accepted.
        form.setResult(0);
        form.Ok_BitBtnClick();
        EXPECT_EQ(boxes.Texts, QStringList{QStringLiteral("Error: No rule defined!")});
        EXPECT_EQ(form.result(), 0);
        EXPECT_EQ(entry->sName, QStringLiteral("old"));
    }
    addRule(QStringLiteral("r1"));
    // The rule is in the entry before OK is pressed. ASSERT ends the test here if it is not, as
    // the rest depends on it.
    ASSERT_EQ(entry->RuleEntries.size(), 1);
    EXPECT_EQ(form.RulesModel()->Count(), 1);
    form.Ok_BitBtnClick();
    EXPECT_EQ(form.result(), QDialog::Accepted);
    // The cleared name was replaced by a default, just as an empty rule name is.
    EXPECT_EQ(entry->sName, QStringLiteral("autoresp_name"));
    EXPECT_EQ(entry->sData, QStringLiteral("0A1B"));
    // The two radio buttons chosen at the start end up as false flags: binary instead of text, OR
    // instead of AND.
    EXPECT_FALSE(entry->bText);
    EXPECT_FALSE(entry->bAndRuleList);
}

// Rules are added, switched and deleted directly in the entry. Cancelling the dialog therefore
// does not bring back the earlier list of rules.
TEST_F(EntryDialog, RulesChangeTheEntryAtOnceEvenWhenCancelled)
{
    form.SetEntry(entry);
    addRule(QStringLiteral("r1"));
    addRule(QStringLiteral("r2"));
    // A rule dialog left with Cancel adds nothing.
    uitest::OnNextModal<TRule_Form>([](TRule_Form *r) { r->Cancel_BitBtn->click(); });
    form.Add_TBClick();
    // ASSERT rather than EXPECT, because at(1) below needs two rules.
    ASSERT_EQ(entry->RuleEntries.size(), 2);
    EXPECT_EQ(entry->RuleEntries.at(1)->sName, QStringLiteral("r2"));
    // The check box flips the rule's flag at once; the type column reads "Integer".
    TRecordListModel<PRuleListEntry> *m = form.RulesModel();
    // Column 2 holds the type and column 0 the check box.
    EXPECT_EQ(m->data(m->index(0, 2)).toString(), QStringLiteral("Integer"));
    m->setData(m->index(0, 0), Qt::Unchecked, Qt::CheckStateRole);
    EXPECT_FALSE(entry->RuleEntries.at(0)->bAct);
    // Delete: "No" keeps it, "Yes" frees it.
    form.Rules_VST->setCurrentIndex(m->index(0, 0));
    {
        // The number is the answer given to the box: 2 means No here, and 1 means Yes further
        // down.
        uitest::Boxes boxes(2);
        form.Del_TBClick();
        EXPECT_EQ(boxes.Texts,
                  QStringList{QStringLiteral("Zel-Server: The selected Rule will be deleted! Are you sure?")});
    }
    EXPECT_EQ(entry->RuleEntries.size(), 2);
    {
        uitest::Boxes boxes(1);
        form.Del_TBClick();
    }
    ASSERT_EQ(entry->RuleEntries.size(), 1);
    // The current row was 0, so "r1" went and "r2" moved up to its place.
    EXPECT_EQ(entry->RuleEntries.at(0)->sName, QStringLiteral("r2"));
    EXPECT_EQ(m->Count(), 1);
    // Cancel keeps the rules; the closed dialog lets go of the entry.
    form.reject();
    EXPECT_EQ(entry->RuleEntries.size(), 1);
    // With no entry and an empty model, the closed dialog cannot reach the record that TearDown
    // frees later.
    EXPECT_EQ(form.Entry(), nullptr);
    EXPECT_EQ(m->Count(), 0);
}

// Each button of the dialog and a double click on a rule reach their actions.
TEST_F(EntryDialog, ButtonsAndDoubleClickReachTheirActions)
{
    form.SetEntry(entry);
    // The form is really shown here because the mouse events below need a view with rows laid out
    // on screen.
    form.show();
    uitest::OnNextModal<TRule_Form>([](TRule_Form *r) {
        r->Name_Edit->setText(QStringLiteral("r1"));
        r->Ok_BitBtn->click();
    });
    form.Add_TB->click();
    ASSERT_EQ(entry->RuleEntries.size(), 1);
    TRecordListModel<PRuleListEntry> *m = form.RulesModel();
    ASSERT_EQ(m->Count(), 1);
    // Edit works on the current row, so one is chosen first.
    form.Rules_VST->setCurrentIndex(m->index(0, 1));
    uitest::OnNextModal<TRule_Form>([](TRule_Form *r) {
        r->Name_Edit->setText(QStringLiteral("edited"));
        r->Ok_BitBtn->click();
    });
    form.Edit_TB->click();
    EXPECT_EQ(entry->RuleEntries.at(0)->sName, QStringLiteral("edited"));
    // Lets pending layout work finish before the position of the cell is asked for.
    QApplication::processEvents();
    const QRect cell = form.Rules_VST->visualRect(m->index(0, 1));
    ASSERT_TRUE(cell.isValid());
    // Set up before the clicks: the double click opens the modal dialog and does not return until
    // that is closed.
    uitest::OnNextModal<TRule_Form>([](TRule_Form *r) {
        r->Name_Edit->setText(QStringLiteral("clicked twice"));
        r->Ok_BitBtn->click();
    });
    // The view takes a double click on the row it was pressed on.
    QTest::mouseClick(form.Rules_VST->viewport(), Qt::LeftButton, Qt::NoModifier, cell.center());
    QTest::mouseDClick(form.Rules_VST->viewport(), Qt::LeftButton, Qt::NoModifier, cell.center());
    EXPECT_EQ(entry->RuleEntries.at(0)->sName, QStringLiteral("clicked twice"));

    // The ASCII converter returns hex digits: "A" is 41 and "B" is 42, so the answer reads "4142".
    uitest::OnNextModal<TAsciiConv_Form>([](TAsciiConv_Form *c) {
        QTest::keyClicks(c->ASCII_Memo, QStringLiteral("AB"));
        c->Ok_BitBtn->click();
    });
    form.Ascii_TB->click();
    EXPECT_EQ(form.Msg_Memo->toPlainText(), QStringLiteral("4142"));

    {
        uitest::Boxes boxes(1);
        // The rule is still the current row from the steps before, so Delete has something to act
        // on.
        form.Del_TB->click();
        EXPECT_EQ(boxes.Texts.size(), 1);
    }
    EXPECT_TRUE(entry->RuleEntries.isEmpty());
    EXPECT_EQ(m->Count(), 0);
    // Makes the dialog let go of the entry before TearDown frees it.
    form.reject();
}

// Covers the two ways into the answer area, keys and paste, then the byte counter with its warning
// label, and at last the acknowledge box that locks the whole area.
TEST_F(EntryDialog, AnswerAreaFilterCountHexAndAcknowledge)
{
    form.SetEntry(entry);
    form.show();
    // Single keys go through the filter: "G" and "Z" are dropped, while digits and small hex
    // letters stay as typed.
    QTest::keyClicks(form.Msg_Memo, QStringLiteral("G0aZ"));
    EXPECT_EQ(form.Msg_Memo->toPlainText(), QStringLiteral("0a"));
    // Pasted text is not filtered.
    form.Msg_Memo->clear();
    QApplication::clipboard()->setText(QStringLiteral("Hello"));
    form.Msg_Memo->paste();
    EXPECT_EQ(form.Msg_Memo->toPlainText(), QStringLiteral("Hello"));
    // Bytes are counted from the hex digits alone ("e"), and the other characters are said so.
    EXPECT_EQ(form.Len_Label->text(), QStringLiteral("0"));
    // One hex digit is an odd count as well, but the label names the foreign characters and not
    // the missing half byte.
    EXPECT_TRUE(form.Odd_Label->isVisibleTo(&form));
    EXPECT_EQ(form.Odd_Label->text(), QStringLiteral("not hex"));
    // The space is skipped and three digits remain: one whole byte and one digit over, which the
    // label marks with "!".
    form.Msg_Memo->setPlainText(QStringLiteral("0A 1"));
    EXPECT_EQ(form.Len_Label->text(), QStringLiteral("1"));
    EXPECT_EQ(form.Odd_Label->text(), QStringLiteral("!"));
    EXPECT_TRUE(form.Odd_Label->isVisibleTo(&form));
    // Three digits again. The Hex button removes the space, puts a zero in front and writes
    // capitals, so "a 1b" becomes "0A1B", two whole bytes.
    form.Msg_Memo->setPlainText(QStringLiteral("a 1b"));
    form.Hex_TB->click();
    EXPECT_EQ(form.Msg_Memo->toPlainText(), QStringLiteral("0A1B"));
    EXPECT_EQ(form.Len_Label->text(), QStringLiteral("2"));
    EXPECT_FALSE(form.Odd_Label->isVisibleTo(&form));
    // Opened first, so that the acknowledge box has something to hide.
    form.Bin_TB->click();
    EXPECT_TRUE(form.Bin_GB->isVisibleTo(&form));
    // An acknowledging entry needs no typed answer, so the memo, its group and the binary button
    // are disabled and the open binary group disappears.
    form.Ackn_CB->setChecked(true);
    EXPECT_FALSE(form.Msg_Memo->isEnabled());
    EXPECT_FALSE(form.Msg_GB->isEnabled());
    EXPECT_FALSE(form.Bin_TB->isEnabled());
    EXPECT_FALSE(form.Bin_GB->isVisibleTo(&form));
    form.Ackn_CB->setChecked(false);
    EXPECT_TRUE(form.Msg_Memo->isEnabled());
    form.Clear_TB->click();
    EXPECT_TRUE(form.Msg_Memo->toPlainText().isEmpty());
    EXPECT_EQ(form.Len_Label->text(), QStringLiteral("0"));
}

// The answer comes either from the memo or from a processor. Linking one locks the memo, and
// unlinking it opens the memo again.
TEST_F(EntryDialog, ChoosingAProcessorLocksTheAnswer)
{
    // A local object that is gone when the test ends, so the links to it must be cut before
    // TearDown.
    TPreProcessor proc;
    proc.idx = 7;
    proc.sName = QStringLiteral("p7");
    proc.InitParams = QStringLiteral("i");
    proc.ProcessParams = QStringLiteral("p");
    form.SetEntry(entry);
    form.show();
    EXPECT_TRUE(form.Msg_Memo->isEnabled());
    TPreProcessor_Frame *pf = form.ProcFrame();
    // The test plays the part of the processor frame: it sets the fields, then calls the callback
    // the dialog has installed.
    pf->Processor = &proc;
    pf->OnProcessorChanged();
    // The link is kept twice, as number and as pointer, together with a copy of the parameters.
    EXPECT_EQ(entry->Proc->idx, 7);
    EXPECT_EQ(entry->Proc->Proc, &proc);
    EXPECT_EQ(entry->Proc->ProcessParams, QStringLiteral("p"));
    EXPECT_FALSE(form.Msg_Memo->isEnabled());
    // The grey background shows the user that the memo is locked.
    EXPECT_EQ(form.Msg_Memo->palette().color(QPalette::Base), QColor(0xC0, 0xC0, 0xC0));
    // Changed parameters have a callback of their own and reach the entry without the processor
    // being chosen again.
    pf->ProcessParams = QStringLiteral("q");
    pf->OnParamsChanged();
    EXPECT_EQ(entry->Proc->ProcessParams, QStringLiteral("q"));
    // Choosing no processor resets the link to -1 and empties the parameters, so nothing is left
    // over for the next choice.
    pf->Processor = nullptr;
    pf->OnProcessorChanged();
    EXPECT_EQ(entry->Proc->idx, -1);
    EXPECT_TRUE(entry->Proc->ProcessParams.isEmpty());
    EXPECT_TRUE(form.Msg_Memo->isEnabled());
    // A processor deleted while the dialog is open leaves the entry and its rules unlinked.
    auto *r = new TRuleListEntry;
    // This rule is linked by hand, without its own dialog, so the notice below has to deal with
    // two links: the entry's and the rule's.
    InitRuleListEntry(r, 1);
    r->rulrType = rtProc;
    r->Proc->idx = 7;
    r->Proc->Proc = &proc;
    entry->RuleEntries.append(r);
    // The entry was unlinked further up and needs its link back for this check.
    pf->Processor = &proc;
    pf->OnProcessorChanged();
    // The entry was not put into AutoRespList here; the open dialog is what knows it when the
    // notice comes.
    NotifyPreProcDeleting(&proc);
    EXPECT_EQ(entry->Proc->Proc, nullptr);
    EXPECT_EQ(r->Proc->Proc, nullptr);
    EXPECT_EQ(r->Proc->idx, -1);
    form.reject();
}

TEST(ParameterDialog, EmptyAndDuplicateKeysAreRefused)
{
    uitest::ConfigHome home;
    TParameter_Form f;
    // The keys already in use, against which a new one is compared.
    f.Keys = {QStringLiteral("Port"), QStringLiteral("Host")};
    // Lives through the whole test, so both messages are collected in the order they came.
    uitest::Boxes boxes;
    f.setResult(0);
    // The key edit is still empty, which gives the first message.
    f.OK_BitBtnClick();
    // Differs from "Host" only in its capital letter and is still refused: the comparison ignores
    // case.
    f.Key_Edit->setText(QStringLiteral("host"));
    f.OK_BitBtnClick();
    EXPECT_EQ(f.result(), 0);
    f.Key_Edit->setText(QStringLiteral("User"));
    f.OK_BitBtnClick();
    EXPECT_EQ(f.result(), QDialog::Accepted);
    // The outer parentheses keep the comma inside the braces from being taken as a separator of
    // macro arguments.
    EXPECT_EQ(boxes.Texts,
              (QStringList{QStringLiteral("Error: No key defined!"), QStringLiteral("Error: Key already defined!")}));
}

// ---- the page on its own ------------------------------------------------------------------

class AutoRespPage : public ::testing::Test {
protected:
    uitest::ConfigHome home;
    QString file;
    void SetUp() override
    {
        file = ConfigDir + QStringLiteral("autolist_1.xml");
        // InitFrame loads the list from the file named here.
        ClSvrSettings.AutoListFn = file;
        // AutoRespList is shared by the whole program, so it is emptied before and after each
        // test.
        ClearAutoList();
    }
    void TearDown() override { ClearAutoList(); }
    // Builds an entry with the given number of rules. The tests put it into AutoRespList, and
    // ClearAutoList disposes of it.
    static PAutoListEntry entry(const QString &name, qint32 rules, bool act = true, bool ackn = false)
    {
        auto *e = new TAutoListEntry;
        InitAutoListEntry(e, 1);
        e->sName = name;
        e->bAct = act;
        e->bAckn = ackn;
        for (qint32 i = 0; i < rules; ++i) {
            auto *r = new TRuleListEntry;
            InitRuleListEntry(r, 1);
            // The first rule is active and the others are not, so two rules give a count of 1 in
            // the rules column.
            r->bAct = i == 0;
            e->RuleEntries.append(r);
        }
        return e;
    }
};

TEST_F(AutoRespPage, ColumnsMarkAndColours)
{
    AutoRespList << entry(QStringLiteral("all"), 0) << entry(QStringLiteral("two"), 2)
                 << entry(QStringLiteral("ack"), 1, true, true);
    AutoRespList.at(1)->sData = QStringLiteral("0A0B");
    // The list goes to disk and is then cleared, so what the page shows later must have come from
    // the file.
    ASSERT_TRUE(WriteAutoListXml(file));
    ClearAutoList();
    TAutoResp_Frame page(nullptr, ClSvrSettings);
    page.InitFrame();
    TRecordListModel<PAutoListEntry> *m = page.Model();
    ASSERT_EQ(m->Count(), 3);
    // On screen: the mark, Name, Ackn, Rules, Resp.Msg Hex-Data.
    const int shown[] = {4, 0, 3, 1, 2};
    // The header moves columns on screen while the model keeps its numbers: the first place shows
    // model column 4, the second column 0.
    for (int pos = 0; pos < 5; ++pos)
        EXPECT_EQ(page.Auto_VST->header()->logicalIndex(pos), shown[pos]) << pos;
    // The mark stands at the entry without rules; the one with two rules has none.
    EXPECT_FALSE(m->data(m->index(0, 4), Qt::DecorationRole).isNull());
    EXPECT_TRUE(m->data(m->index(1, 4), Qt::DecorationRole).isNull());
    // Dark red for the entry without rules, dark blue for the one with rules.
    EXPECT_EQ(m->data(m->index(0, 0), Qt::ForegroundRole).value<QColor>(), QColor(0x80, 0, 0));
    EXPECT_EQ(m->data(m->index(1, 0), Qt::ForegroundRole).value<QColor>(), QColor(0, 0, 0x80));
    EXPECT_EQ(m->data(m->index(1, 1)).toString(), QStringLiteral("1")); // active rules only
    EXPECT_EQ(m->data(m->index(1, 2)).toString(), QStringLiteral("0A0B"));
    // This entry has one active rule, yet its count stays blank because it acknowledges; the "X"
    // in column 3 says so instead.
    EXPECT_EQ(m->data(m->index(2, 1)).toString(), QString());
    EXPECT_EQ(m->data(m->index(2, 3)).toString(), QStringLiteral("X"));
    page.DoneFrame();
}

// The list must survive both ways of backing out, at the question and at the file dialog. Only a
// chosen file may replace it.
TEST_F(AutoRespPage, LoadAnsweredNoOrCancelledKeepsTheList)
{
    AutoRespList << entry(QStringLiteral("keep"), 1);
    ASSERT_TRUE(WriteAutoListXml(file));
    ClearAutoList();
    TAutoResp_Frame page(nullptr, ClSvrSettings);
    page.InitFrame();
    ASSERT_EQ(page.Model()->Count(), 1);
    {
        uitest::Boxes boxes(2);
        uitest::FileChoices files;
        page.LoadResp_TBClick();
        EXPECT_EQ(boxes.Texts,
                  QStringList{QStringLiteral("Zel-Server: The current Message-List will be replaced! Are you sure?")});
        // No start folder was recorded, so the file dialog was not opened at all.
        EXPECT_TRUE(files.StartDirs.isEmpty());
    }
    EXPECT_EQ(ClSvrSettings.AutoListFn, file);
    EXPECT_EQ(page.Model()->Count(), 1);
    {
        uitest::Boxes boxes(1);
        boxes.Answers = {1, 2}; // replace: yes; save first: no
        uitest::FileChoices files;
        // An empty path stands for a cancelled file dialog.
        files.Paths = {QString()};
        page.LoadResp_TBClick();
        // The file dialog opens in the folder of the current list.
        EXPECT_EQ(files.StartDirs, QStringList{QFileInfo(file).absolutePath()});
    }
    EXPECT_EQ(ClSvrSettings.AutoListFn, file);
    ASSERT_EQ(AutoRespList.size(), 1);
    EXPECT_EQ(page.Model()->Count(), 1);

    // Another file chosen: the list is replaced by it and becomes the current file.
    const QString other = ConfigDir + QStringLiteral("other.xml");
    {
        // WriteAutoListXml writes the global list, so that is filled with the second file's
        // entries for a moment and then set back to the single "keep".
        ClearAutoList();
        AutoRespList << entry(QStringLiteral("o1"), 1) << entry(QStringLiteral("o2"), 1);
        ASSERT_TRUE(WriteAutoListXml(other));
        ClearAutoList();
        AutoRespList << entry(QStringLiteral("keep"), 1);
        // The list was changed behind the page's back; this brings the model in line again.
        page.FillTree();
    }
    {
        uitest::Boxes boxes(1);
        boxes.Answers = {1, 2};
        uitest::FileChoices files;
        files.Paths = {other};
        page.LoadResp_TBClick();
    }
    EXPECT_EQ(ClSvrSettings.AutoListFn, other);
    ASSERT_EQ(page.Model()->Count(), 2);
    EXPECT_EQ(AutoRespList.at(1)->sName, QStringLiteral("o2"));
    page.DoneFrame();
}

TEST_F(AutoRespPage, StartWithoutActiveEntriesSpringsBack)
{
    // The entry has an active rule but is itself switched off, so there is nothing to run.
    AutoRespList << entry(QStringLiteral("off"), 1, false);
    ASSERT_TRUE(WriteAutoListXml(file));
    ClearAutoList();
    TAutoResp_Frame page(nullptr, ClSvrSettings);
    page.InitFrame();
    // The click first checks the button; the page then finds no active entry and unchecks it
    // again.
    page.Start_TB->click();
    EXPECT_FALSE(page.Start_TB->isChecked());
    EXPECT_FALSE(page.IsRunning());
    EXPECT_EQ(page.Start_TB->text(), QStringLiteral("Start"));
    // Ticking the box switches the entry on in the list itself, so the next Start finds it without
    // reloading.
    page.Model()->setData(page.Model()->index(0, 0), Qt::Checked, Qt::CheckStateRole);
    page.Start_TB->click();
    EXPECT_TRUE(page.IsRunning());
    EXPECT_TRUE(page.Resp_LED->LedOn());
    // Called directly, as no data arrives here that would light the second LED.
    page.HandleAction(AutoRespActionData, 0);
    EXPECT_TRUE(page.Data_LED->LedOn());
    // DoneFrame also ends a running page, so it has to come before the page goes out of scope.
    page.DoneFrame();
    EXPECT_FALSE(page.IsRunning());
    EXPECT_FALSE(page.Resp_LED->LedOn());
}

// ---- client connections window ------------------------------------------------------------

class ConnWindow : public ::testing::Test {
protected:
    uitest::ConfigHome home;
    TConn_Form form;
    void TearDown() override { ClearClientList(); }
    // Does what a new connection does: the client goes into the shared list and the window gets a
    // node for it. The age moves the time of its last data into the past.
    PClientListEntry add(qint32 id, bool active, qint64 rx, qint32 ageSecs)
    {
        auto *c = new TClientListEntry;
        InitClientListEntry(c);
        c->ClientId = id;
        c->bActive = active;
        c->RxBytes = rx;
        c->IpAddr = 0x7F000001;
        // The count is read before the client is added, so the first one gets port 40000 and the
        // second 40001.
        c->IpPort = 40000 + qint32(ClientList.Count());
        c->LastTime = QDateTime::currentDateTime().addSecs(-ageSecs);
        ClientList.Add(c);
        form.AddClientNode(c, qint32(ClientList.Count() - 1));
        return c;
    }
};

// At its default size the window shows every column whole: the last one ("last Data") ends
// inside the view and is wide enough for its caption and a time.
TEST_F(ConnWindow, EveryColumnShowsWholeAtTheDefaultSize)
{
    // A long byte count and a real time give the columns something to show.
    add(-1, true, 1234567, 0);
    form.show();
    QCoreApplication::processEvents();
    // The widths below are measured for this size; with another one the test would say nothing
    // about the default.
    ASSERT_EQ(form.width(), 500);
    QHeaderView *h = form.Client_VST->header();
    const QFontMetrics fm(h->font());
    int right = 0;
    // Goes through the columns from left to right as shown, since their order on screen differs
    // from the model's.
    for (int v = 0; v < h->count(); ++v) {
        const int logical = h->logicalIndex(v);
        const QString caption = form.Model()->headerData(logical, Qt::Horizontal).toString();
        // The 8 pixels leave some room around the caption.
        EXPECT_GE(h->sectionSize(logical), fm.horizontalAdvance(caption) + 8) << qPrintable(caption);
        // The right edge of the column, measured inside the view. If it lies beyond the viewport,
        // the column is cut off.
        right = h->sectionViewportPosition(logical) + h->sectionSize(logical);
        EXPECT_LE(right, form.Client_VST->viewport()->width()) << qPrintable(caption);
    }
    const QString time = form.Model()->data(form.Model()->index(0, 4)).toString();
    EXPECT_GE(h->sectionSize(4), fm.horizontalAdvance(time)) << qPrintable(time);
    form.close();
}

TEST_F(ConnWindow, ColumnsAndChecks)
{
    PClientListEntry a = add(-1, true, 1234567, 0);
    add(17, false, 0, 0);
    // Both clients have nodes already, so showing the window must not add them a second time.
    form.ShowClients();
    TRecordListModel<TConnNode> *m = form.Model();
    ASSERT_EQ(m->Count(), 2);
    EXPECT_EQ(form.Client_VST->header()->logicalIndex(0), 5);
    EXPECT_EQ(m->data(m->index(0, 0)).toString(), QStringLiteral("127.0.0.1"));
    EXPECT_EQ(m->data(m->index(0, 1)).toString(), QStringLiteral("40000"));
    // The digits are grouped in threes by dots.
    EXPECT_EQ(m->data(m->index(0, 2)).toString(), QStringLiteral("1.234.567"));
    EXPECT_EQ(m->data(m->index(0, 5)).toString(), QStringLiteral("0")); // no id: its position
    EXPECT_EQ(m->data(m->index(1, 5)).toString(), QStringLiteral("17"));
    m->setData(m->index(0, 0), Qt::Unchecked, Qt::CheckStateRole);
    EXPECT_FALSE(a->bChecked);
    form.CheckAll_TBClick();
    EXPECT_TRUE(a->bChecked);
    form.DecheckAll_TBClick();
    EXPECT_FALSE(a->bChecked);
    // A late notice of a listed client adds no second node.
    form.AddClientNode(a, 0);
    EXPECT_EQ(m->Count(), 2);
    form.close();
}

TEST_F(ConnWindow, TimeOutIsStrictAndDelAnsweredNoKeepsAll)
{
    // The window is given its list and a function for the time-out, so the test can choose the
    // limit itself.
    form.ClientList = &ClientList;
    form.ActClientTimeOutSetting = [] { return 60; };
    // One client exactly at the limit of 60 seconds and one a second past it: the first stays
    // active, the second does not.
    PClientListEntry at60 = add(1, true, 0, 60);
    PClientListEntry at61 = add(2, true, 0, 61);
    form.PruneInactiveClients();
    EXPECT_TRUE(at60->bActive);
    EXPECT_FALSE(at61->bActive);
    {
        uitest::Boxes boxes(2);
        form.Del_TBClick();
    }
    EXPECT_EQ(ClientList.Count(), 2);
    {
        // After Yes, one of the two clients goes, from the list and from the window alike.
        uitest::Boxes boxes(1);
        form.Del_TBClick();
    }
    EXPECT_EQ(ClientList.Count(), 1);
    EXPECT_EQ(form.Model()->Count(), 1);
}

TEST_F(ConnWindow, NodesFollowTheListWhenTheWindowIsShown)
{
    // Clients listed before the window knew them, and one the list let go meanwhile.
    auto *early = new TClientListEntry;
    InitClientListEntry(early);
    // Put into the list without a node, unlike the clients that add() creates.
    ClientList.Add(early);
    PClientListEntry gone = add(3, false, 0, 0);
    {
        // The guard holds the list's lock until the block ends, so it is released before
        // ShowClients runs. removeOne takes the pointer out without freeing the client.
        TThreadList<PClientListEntry>::Guard g(ClientList);
        g->removeOne(gone);
    }
    FreeClientListEntry(gone); // the node's reference keeps it until the window lets go
    // Must work both ways: add the missing node for the early client and drop the one whose client
    // has left the list.
    form.ShowClients();
    ASSERT_EQ(form.Model()->Count(), 1);
    EXPECT_EQ(form.Model()->At(0).Client, early);
    form.close();
}

} // namespace
