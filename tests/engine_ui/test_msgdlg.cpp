// The message library dialog on a library file in a temporary HOME: adding categories and
// messages (checked in the written file with Python's ElementTree), deleting, the modal pick,
// the focus kept between two shows, loading and saving, the clipboard, the filter over a large
// library, and the category dialog.
#include "engine/ui/frm_category.h"
#include "engine/ui/frm_editmsg.h"
#include "engine/ui/frm_msg.h"

#include "core/gen_listfiles.h"
#include "core/mainwindow_intf.h"
#include "core/progprofile.h"
#include "engine/msglibfile.h"
#include "tests/engine_ui/uitestutil.h"

#include <QClipboard>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTreeView>
#include <gtest/gtest.h>

namespace {

// Makes a record on the heap and initialises it before the given fields are set. It has no owner
// until it is put in a list, which ClearMsgList or ClearMsgEntries then empties.
PMsgListEntry newEntry(const QString &name, bool cat, const QString &data = QString())
{
    auto *e = new TMsgListEntry;
    InitMsgListEntry(e);
    e->sName = name;
    e->bCat = cat;
    e->sData = data;
    return e;
}

// "<category>/<message>" for every message of the file, in file order ("-" for messages in
// front of the first category), read with Python's ElementTree.
QStringList fileLayout(const QString &file)
{
    // The script carries the name of the last category along, since the file is flat and a message
    // belongs to the category in front of it. A record counts as a category only if bCat is
    // exactly 1; a missing field counts as 0.
    const QString script = QStringLiteral("import sys, xml.etree.ElementTree as ET\n"
                                          "cat = '-'\n"
                                          "for e in ET.parse(sys.argv[1]).getroot().findall('msg_entry'):\n"
                                          "    name = e.findtext('sName') or ''\n"
                                          "    if (e.findtext('bCat') or '0') == '1':\n"
                                          "        cat = name\n"
                                          "        print('[' + name + ']')\n"
                                          "    else:\n"
                                          "        print(cat + '/' + name)\n");
    QByteArray out, err;
    // With -c Python puts the first extra argument in sys.argv[1], so the file follows the script.
    // Reading with another parser keeps an error shared by the library's own writer and reader
    // from going unnoticed.
    const int rc =
        zeltest::runProgram(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), script, file}, &out, &err);
    EXPECT_EQ(rc, 0) << err.toStdString();
    // Skipping empty parts drops the one behind the last line break. A name with a line break in
    // it would be split, so the tests using this helper keep to plain names.
    return QString::fromUtf8(out).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// MsgList and MsgListFileName are globals that the dialog works on, so each test clears them at
// both ends. The form is a member and is therefore built before SetUp runs, with no file name set
// yet.
class MsgLibDialog : public ::testing::Test {
protected:
    void SetUp() override
    {
        ClearMsgList();
        MsgListFileName = home.Home.file("Karvento/ZelServer/msglist_1.xml");
    }
    void TearDown() override
    {
        // The form goes first because its model refers to the entries of MsgList, which the next
        // call clears.
        form.reset();
        ClearMsgList();
        MsgListFileName.clear();
    }
    // Writes a library of categories with their messages and reads it into MsgList.
    void writeLibrary(const QList<QPair<QString, QStringList>> &cats)
    {
        for (const auto &c : cats) {
            // The list is flat: a category is an entry with bCat set, and the entries up to the
            // next category are its messages. The order of the appends alone decides where a
            // message belongs.
            MsgList.append(newEntry(c.first, true));
            for (const QString &m : c.second)
                MsgList.append(newEntry(m, false, QStringLiteral("0A0B")));
        }
        // Writing, clearing and reading back makes the list come from the file by way of the form,
        // as in use. A failing ASSERT here leaves only this helper, not the test that called it.
        ASSERT_TRUE(WriteMsgLibrary(MsgListFileName, &MsgList));
        ClearMsgList();
        ASSERT_TRUE(form->ReadList());
    }
    // Gives the node of the first entry with this name, or an invalid index if there is none, so
    // names must differ within a test. The tests look nodes up again after each change, as a plain
    // QModelIndex may not outlive one.
    QModelIndex nodeOf(const QString &name)
    {
        for (PMsgListEntry e : MsgList)
            if (e->sName == name)
                return form->Model()->IndexOfEntry(e);
        return {};
    }
    // The counterpart of fileLayout for the list in memory. Messages carry no category prefix
    // here; their position tells it.
    QStringList entryNames() const
    {
        QStringList r;
        for (PMsgListEntry e : MsgList)
            r << (e->bCat ? "[" + e->sName + "]" : e->sName);
        return r;
    }

    uitest::ConfigHome home;
    // Held by pointer so that TearDown can destroy the form while the list is still filled.
    std::unique_ptr<TMsg_Form> form = std::make_unique<TMsg_Form>();
};

// Fills the next edit dialog with a message and confirms it.
void answerEditDialog(const QString &name, const QString &data)
{
    // The lambda runs later, inside the modal dialog, when this function has long returned. It
    // therefore captures by value; references to name and data could dangle by then.
    uitest::OnNextModal<TEditMsg_Form>([=](TEditMsg_Form *f) {
        f->Name_Edit->setText(name);
        f->Msg_Memo->setPlainText(data);
        f->Ok_BitBtn->click();
    });
}

// Without stored widths the columns open at the design widths; "B/A" stays 40 pixels wide.
TEST_F(MsgLibDialog, ColumnsOpenAtTheirDesignWidths)
{
    writeLibrary({{"first", {"a1"}}});
    form->show();
    EXPECT_EQ(form->Msg_VST->columnWidth(TMsgLibModel::ColBA), 40);
    // Fixed keeps the user from dragging the column, so the 40 pixels hold for good.
    EXPECT_EQ(form->Msg_VST->header()->sectionResizeMode(TMsgLibModel::ColBA), QHeaderView::Fixed);
    EXPECT_EQ(form->Msg_VST->columnWidth(TMsgLibModel::ColName), 120);
    EXPECT_EQ(form->Msg_VST->columnWidth(TMsgLibModel::ColData), 250);
    form->reject();
}

// A new message goes to the end of the focused message's category, not right behind the focused
// one: with a1 focused, a3 lands after a2. The middle category is served first, so the later
// insert in the first one shifts entries that were already added.
TEST_F(MsgLibDialog, MessageAddedWhileAnotherIsFocusedStaysInItsCategory)
{
    writeLibrary({{"first", {"a1", "a2"}}, {"second", {"b1"}}, {"third", {"c1"}}});
    form->show();
    // Focus a message of the middle category, then of the first.
    form->FocusNode(nodeOf("b1"));
    // Registered before the click, because the click opens the edit dialog and does not return
    // until it is answered.
    answerEditDialog("b2", "0102");
    form->AddMsg_TBClick();
    form->FocusNode(nodeOf("a1"));
    answerEditDialog("a3", "0304");
    form->AddMsg_TBClick();
    // A category focused: the message goes at its end.
    form->FocusNode(nodeOf("third"));
    answerEditDialog("c2", "05");
    form->AddMsg_TBClick();
    // The focus moves to the new message, so the selection is c2 and no longer the category
    // "third".
    EXPECT_EQ(form->GetSelectedMessage()->sName, "c2");
    form->reject();

    const QStringList expected = {"[first]",   "first/a1",  "first/a2", "first/a3", "[second]",
                                  "second/b1", "second/b2", "[third]",  "third/c1", "third/c2"};
    EXPECT_EQ(fileLayout(MsgListFileName), expected);
    // Read again, the tree shows the same.
    form->ReadList();
    form->show();
    const QModelIndex b2 = nodeOf("b2");
    ASSERT_TRUE(b2.isValid());
    // The parent in the tree is worked out from the list order, so this confirms that b2 was read
    // back behind "second".
    EXPECT_EQ(form->Model()->EntryAt(b2.parent())->sName, "second");
    form->reject();
}

// The dialog is made once per program: it opens again on the node focused when it closed.
TEST_F(MsgLibDialog, OpensAgainOnTheNodeFocusedAtItsLastClose)
{
    writeLibrary({{"first", {"a1"}}, {"second", {"b1", "b2"}}});
    form->show();
    // b2 is neither the first node nor the first of its category, so a default focus could not
    // pass for a restored one.
    form->FocusNode(nodeOf("b2"));
    form->reject();
    form->show();
    ASSERT_TRUE(form->FocusedNode().isValid());
    EXPECT_EQ(form->Model()->EntryAt(form->FocusedNode())->sName, "b2");
    form->reject();
}

TEST_F(MsgLibDialog, CancelledAddLeavesEverythingAsItWas)
{
    writeLibrary({{"first", {"a1"}}});
    // Compared byte by byte, so even a change in layout that leaves the records alike would be
    // noticed.
    const QByteArray before = zeltest::readFile(MsgListFileName);
    form->show();
    form->FocusNode(nodeOf("a1"));
    uitest::OnNextModal<TEditMsg_Form>([](TEditMsg_Form *f) { f->Cancel_BitBtn->click(); });
    form->AddMsg_TBClick();
    // The category and its one message. An entry made for the dialog must not stay in the list
    // after Cancel.
    EXPECT_EQ(MsgList.size(), 2);
    EXPECT_EQ(zeltest::readFile(MsgListFileName), before);
    form->reject();
}

TEST_F(MsgLibDialog, DeletingACategoryRemovesItsMessages)
{
    writeLibrary({{"keep", {"k1"}}, {"gone", {"g1", "g2", "g3"}}, {"last", {"l1"}}});
    form->show();
    {
        // The number is the answer given to the questions: 2 is no and 1 is yes. The block ends
        // the life of this recorder before the next one starts.
        uitest::Boxes no(2);
        form->FocusNode(nodeOf("gone"));
        form->DelCat_TBClick();
        EXPECT_EQ(no.Texts,
                  QStringList{"Zel-Server: The selecte Category with all Messages will be deleted! Are you sure?"});
        // Three categories and five messages, all still there after the no.
        EXPECT_EQ(MsgList.size(), 8);
    }
    uitest::Boxes yes(1);
    form->FocusNode(nodeOf("gone"));
    form->DelCat_TBClick();
    // The category and its three messages go together: 8 - 4 leaves 4. Left behind, the messages
    // would fall to "keep", the category in front of them.
    EXPECT_EQ(MsgList.size(), 4);
    EXPECT_EQ(entryNames(), (QStringList{"[keep]", "k1", "[last]", "l1"}));
    form->FocusNode(nodeOf("k1"));
    form->DelMsg_TBClick();
    // Only the last text is read because this recorder also holds the question about the category.
    EXPECT_EQ(yes.Texts.last(), "Zel-Server: The selected Message will be deleted! Are you sure?");
    // Deleting its only message leaves "keep" as an empty category.
    EXPECT_EQ(fileLayout(MsgListFileName), (QStringList{"[keep]", "[last]", "last/l1"}));
    form->reject();
}

// One click leads through the hint and the category dialog and then stops: the list ends with the
// category alone and no message. The new category has the focus, so a further click would have a
// place to put one.
TEST_F(MsgLibDialog, AddMessageOnAnEmptyLibraryAsksForACategoryFirst)
{
    form->show();
    uitest::Boxes boxes;
    uitest::OnNextModal<TCategory_Form>([](TCategory_Form *f) {
        EXPECT_EQ(f->windowTitle(), "Add Category");
        f->Name_Edit->setText("fresh");
        f->Ok_BitBtn->click();
    });
    form->AddMsg_TBClick();
    EXPECT_EQ(boxes.Texts, QStringList{"Info: You have to add a Categoty first !"});
    EXPECT_EQ(entryNames(), QStringList{"[fresh]"});
    EXPECT_EQ(form->Model()->EntryAt(form->FocusedNode())->sName, "fresh");
    EXPECT_EQ(fileLayout(MsgListFileName), QStringList{"[fresh]"});

    // With entries but no focused node: only the hint.
    form->Msg_VST->setCurrentIndex(QModelIndex());
    // The same recorder is still in use, so the first hint is removed before the next comparison.
    boxes.Texts.clear();
    form->AddMsg_TBClick();
    EXPECT_EQ(boxes.Texts, QStringList{"Info: You have to select a Node first !"});
    EXPECT_EQ(MsgList.size(), 1);
    form->reject();
}

// The kind of message picks the category by name. "KeepAliveMsg" does not exist yet, so the first
// message of that kind creates it at the end of the list and the next ones reuse it. s2 goes
// inside "SingleMsg", in front of "other".
TEST_F(MsgLibDialog, SendingPageFilesMessagesUnderTheirCategory)
{
    writeLibrary({{"SingleMsg", {"s1"}}, {"other", {"o1"}}});
    // Hidden dialog: no tree shown, the file is written.
    EXPECT_FALSE(form->AddMessage(nullptr, mltAyt));
    EXPECT_TRUE(form->AddMessage(newEntry("ayt1", false, "AA"), mltAyt));
    EXPECT_TRUE(form->AddMessage(newEntry("s2", false, "BB"), mltSingle));
    EXPECT_TRUE(form->AddMessage(newEntry("ayt2", false, "CC"), mltAyt));
    EXPECT_EQ(fileLayout(MsgListFileName),
              (QStringList{"[SingleMsg]", "SingleMsg/s1", "SingleMsg/s2", "[other]", "other/o1", "[KeepAliveMsg]",
                           "KeepAliveMsg/ayt1", "KeepAliveMsg/ayt2"}));
    // Shown: the tree follows at once.
    form->show();
    EXPECT_TRUE(form->AddMessage(newEntry("ayt3", false, "DD"), mltAyt));
    const QModelIndex cat = form->Model()->FindCategory("KeepAliveMsg");
    // Three rows while the dialog stays open: two messages came in while it was hidden and the
    // third just now.
    EXPECT_EQ(form->Model()->rowCount(cat), 3);
    form->reject();
}

// Accepted alone does not mean that a message was picked. With a category focused OK still accepts
// but leaves SelectedMsg null, so a caller has to test the pointer before using it.
TEST_F(MsgLibDialog, ModalPickAnswersTheFocusedMessageOnly)
{
    writeLibrary({{"cat", {"m1", "m2"}}});
    // The pick is made from inside the modal loop, as ShowModal returns only after the dialog has
    // closed.
    uitest::OnNextModal<TMsg_Form>([this](TMsg_Form *f) {
        f->FocusNode(nodeOf("cat"));
        f->Ok_BitBtn->click();
    });
    EXPECT_EQ(form->ShowModal(), QDialog::Accepted);
    EXPECT_EQ(form->SelectedMsg, nullptr);
    EXPECT_TRUE(form->SelectedName.isEmpty());

    uitest::OnNextModal<TMsg_Form>([this](TMsg_Form *f) {
        f->FocusNode(nodeOf("m2"));
        f->Ok_BitBtn->click();
    });
    EXPECT_EQ(form->ShowModal(), QDialog::Accepted);
    ASSERT_NE(form->SelectedMsg, nullptr);
    EXPECT_EQ(form->SelectedMsg->sName, "m2");
    // The selected name joins category and message with a dot.
    EXPECT_EQ(form->SelectedName, "cat.m2");

    uitest::OnNextModal<TMsg_Form>([](TMsg_Form *f) { f->Cancel_BitBtn->click(); });
    EXPECT_EQ(form->ShowModal(), QDialog::Rejected);
    // The round before left m2 selected. Cancel must clear it, or the caller would take the old
    // pick for a new one.
    EXPECT_EQ(form->SelectedMsg, nullptr);
}

TEST_F(MsgLibDialog, FocusedNodeComesBackWithItsCategoryExpanded)
{
    writeLibrary({{"one", {"x1"}}, {"two", {"y1", "y2"}}});
    form->show();
    // On the first show nothing was focused before, so the first category gets the focus and is
    // opened.
    EXPECT_EQ(form->Model()->EntryAt(form->FocusedNode())->sName, "one");
    EXPECT_TRUE(form->Msg_VST->isExpanded(nodeOf("one")));
    form->FocusNode(nodeOf("y2"));
    form->reject();
    form->show();
    EXPECT_EQ(form->Model()->EntryAt(form->FocusedNode())->sName, "y2");
    EXPECT_TRUE(form->Msg_VST->isExpanded(nodeOf("two")));
    // "one" was open during the first show. Opening again expands only the category that holds the
    // focused node.
    EXPECT_FALSE(form->Msg_VST->isExpanded(nodeOf("one")));
    form->reject();
}

TEST_F(MsgLibDialog, EditKeepsTheEntryAndWritesTheFile)
{
    writeLibrary({{"cat", {"m1"}}});
    form->show();
    form->FocusNode(nodeOf("cat"));
    uitest::OnNextModal<TCategory_Form>([](TCategory_Form *f) {
        EXPECT_EQ(f->windowTitle(), "Edit Category");
        EXPECT_EQ(f->Name_Edit->text(), "cat");
        // Messages belong to a category by position and not by name, so renaming it needs no
        // change in m1.
        f->Name_Edit->setText("renamed");
        f->Ok_BitBtn->click();
    });
    form->EditCat_TBClick();
    form->FocusNode(nodeOf("m1"));
    uitest::OnNextModal<TEditMsg_Form>([](TEditMsg_Form *f) {
        EXPECT_TRUE(f->windowTitle().endsWith("Edit Message"));
        // Text mode is chosen first because OK refuses "hello" in hex mode, and a refused OK would
        // leave the dialog open.
        f->Text_RB->setChecked(true);
        f->Msg_Memo->setPlainText("hello");
        f->Ok_BitBtn->click();
    });
    form->EditMsg_TBClick();
    EXPECT_EQ(fileLayout(MsgListFileName), (QStringList{"[renamed]", "renamed/m1"}));
    // fileLayout prints names only, so the file is read into a list of its own to see the data and
    // the text flag.
    QList<PMsgListEntry> again;
    ASSERT_TRUE(ReadMsgLibrary(MsgListFileName, &again));
    ASSERT_EQ(again.size(), 2);
    EXPECT_EQ(again[1]->sData, "hello");
    EXPECT_TRUE(again[1]->bText);
    // Destroying a QList of pointers does not free what they point to, so the entries are cleared
    // by hand.
    ClearMsgEntries(&again);
    form->reject();
}

TEST_F(MsgLibDialog, CopyPutsTheMessageDataOnTheClipboard)
{
    writeLibrary({{"cat", {"m1"}}});
    form->show();
    form->FocusNode(nodeOf("m1"));
    form->Copy_TBClick();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "0A0B");
    form->FocusNode(nodeOf("cat"));
    form->Copy_TBClick();
    // A category has no data here. Copying it replaces the earlier "0A0B" with an empty text
    // instead of leaving it on the clipboard.
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "");
    form->reject();
}

// The blocks build on each other: each starts with the list and the file name the one before left
// behind.
TEST_F(MsgLibDialog, LoadCopiesTheChosenFileAndCancelKeepsTheLibrary)
{
    writeLibrary({{"mine", {"m1"}}});
    const QString other = home.Home.file("other.xml");
    {
        QList<PMsgListEntry> lib{newEntry("theirs", true), newEntry("t1", false, "01")};
        ASSERT_TRUE(WriteMsgLibrary(other, &lib));
        ClearMsgEntries(&lib);
    }
    form->show();
    // Kept apart because MsgListFileName changes in the second block, while the old file is still
    // checked there.
    const QString original = MsgListFileName;
    {
        // Replace? yes; save first? no; then the chooser is cancelled: nothing changes.
        uitest::Boxes boxes;
        // One answer per question in the order they come: yes to replacing, no to saving first.
        boxes.Answers = {1, 2};
        uitest::FileChoices files;
        // An empty path plays the part of a cancelled file chooser.
        files.Paths = {QString()};
        form->Load_TBClick();
        EXPECT_EQ(boxes.Texts, (QStringList{"Zel-Server: The current Message-List will be replaced! Are you sure?",
                                            "Zel-Server: Do you want save the current Message-List?"}));
        EXPECT_EQ(files.StartDirs, QStringList{QFileInfo(original).absolutePath()});
        EXPECT_EQ(entryNames(), (QStringList{"[mine]", "m1"}));
        EXPECT_EQ(MsgListFileName, original);
        // A later change still writes the whole library.
        form->FocusNode(nodeOf("m1"));
        // This add would reveal a list or file name that was reset before the chooser was
        // answered: the file would then lack m1 or not change at all.
        answerEditDialog("m2", "02");
        form->AddMsg_TBClick();
        EXPECT_EQ(fileLayout(original), (QStringList{"[mine]", "mine/m1", "mine/m2"}));
    }
    {
        uitest::Boxes boxes;
        boxes.Answers = {1, 2};
        uitest::FileChoices files;
        files.Paths = {other};
        form->Load_TBClick();
        EXPECT_EQ(entryNames(), (QStringList{"[theirs]", "t1"}));
        // The chosen file is not worked on directly. Its copy in ConfigDir becomes the current
        // library.
        EXPECT_NE(MsgListFileName, other);
        EXPECT_TRUE(QFileInfo(MsgListFileName).fileName().startsWith("msg"));
        EXPECT_TRUE(MsgListFileName.endsWith("_1.xml"));
        EXPECT_EQ(QFileInfo(MsgListFileName).absolutePath() + "/", ConfigDir);
        EXPECT_EQ(form->Model()->rowCount(), 1);
        // Changes go to the copy; the chosen file and the old library stay.
        form->FocusNode(nodeOf("t1"));
        answerEditDialog("t2", "03");
        form->AddMsg_TBClick();
        EXPECT_EQ(fileLayout(MsgListFileName), (QStringList{"[theirs]", "theirs/t1", "theirs/t2"}));
        EXPECT_EQ(fileLayout(other), (QStringList{"[theirs]", "theirs/t1"}));
        EXPECT_EQ(fileLayout(original), (QStringList{"[mine]", "mine/m1", "mine/m2"}));
    }
    {
        // Save As to a path that cannot be written: the library keeps its file and says so, so
        // later changes still reach the file it came from.
        uitest::Boxes boxes;
        uitest::FileChoices files;
        const QString before = MsgListFileName;
        // The directory does not exist, so the write has to fail. The file name may change only
        // after a write that worked.
        const QString bad = home.Home.file("missing/dir/lib.xml");
        files.Paths = {bad};
        form->Save_TBClick();
        EXPECT_EQ(MsgListFileName, before);
        ASSERT_EQ(boxes.Texts.size(), 1);
        EXPECT_TRUE(boxes.Texts[0].startsWith("Error: write message list failed: " + bad))
            << qPrintable(boxes.Texts[0]);
        EXPECT_FALSE(QFileInfo::exists(bad));
    }
    {
        // Save under a new name, the suffix added.
        uitest::FileChoices files;
        files.Paths = {home.Home.file("saved")};
        form->Save_TBClick();
        // From here on the library belongs to the new file, with ".xml" put behind the typed
        // "saved".
        EXPECT_EQ(MsgListFileName, home.Home.file("saved.xml"));
        EXPECT_EQ(fileLayout(MsgListFileName), (QStringList{"[theirs]", "theirs/t1", "theirs/t2"}));
    }
    form->reject();
}

// The list is filled directly and no file is written; show() builds the tree from MsgList. The
// data of each message is its running number as eight hex digits with leading zeros, so no two are
// alike.
TEST_F(MsgLibDialog, LargeLibraryOpensAndFilters)
{
    for (int c = 0; c < 20; ++c) {
        MsgList.append(newEntry(QStringLiteral("cat%1").arg(c), true));
        for (int m = 0; m < 1000; ++m)
            MsgList.append(newEntry(QStringLiteral("msg_%1_%2").arg(c).arg(m), false,
                                    QStringLiteral("%1").arg(c * 1000 + m, 8, 16, QLatin1Char('0'))));
    }
    form->show();
    EXPECT_EQ(form->Model()->rowCount(), 20);
    // 20 categories and 20 * 1000 messages.
    EXPECT_EQ(form->Model()->NodeCount(), 20020);
    form->Filter_Edit->setText("msg_7_99");
    // msg_7_99 and msg_7_990..999.
    EXPECT_EQ(form->Model()->rowCount(), 1);
    // One match for 99 itself and ten for 990 to 999. The other categories have no match and are
    // not shown.
    EXPECT_EQ(form->Model()->rowCount(form->Model()->index(0, 0)), 11);
    EXPECT_TRUE(form->Msg_VST->isExpanded(form->Model()->index(0, 0)));
    // Data matches too, case aside.
    form->Filter_Edit->setText("00004e1f"); // 19999
    // 19 * 1000 + 999 is 19999, or 4e1f in hex, so exactly one message matches. The next line
    // needs its category to exist, hence the assertion.
    ASSERT_EQ(form->Model()->rowCount(), 1);
    EXPECT_EQ(form->Model()->EntryAt(form->Model()->index(0, 0, form->Model()->index(0, 0)))->sName, "msg_19_999");
    // A category's own name keeps all its messages.
    form->Filter_Edit->setText("cat3");
    // The filter looks for a part of the name, yet "cat13" does not contain "cat3", so a single
    // category is left.
    EXPECT_EQ(form->Model()->rowCount(), 1);
    EXPECT_EQ(form->Model()->rowCount(form->Model()->index(0, 0)), 1000);
    form->Filter_Edit->clear();
    EXPECT_EQ(form->Model()->rowCount(), 20);
    form->reject();
}

TEST_F(MsgLibDialog, EditsWhileFilteredKeepListAndFileInStep)
{
    writeLibrary({{"alpha", {"apple", "avocado"}}, {"beta", {"banana", "apricot"}}});
    form->show();
    // "ap" is found in apple and apricot, so one message of each category shows while avocado and
    // banana are hidden.
    form->Filter_Edit->setText("ap");
    EXPECT_EQ(form->Model()->rowCount(), 2);
    uitest::Boxes yes(1);
    form->FocusNode(nodeOf("apricot"));
    form->DelMsg_TBClick();
    // Without apricot nothing in beta matches, so the category leaves the view although it stays
    // in the list with banana.
    EXPECT_EQ(form->Model()->rowCount(), 1);
    form->FocusNode(nodeOf("apple"));
    // "grape" contains "ap" and stays visible. It is filed behind the hidden avocado, so the place
    // is taken from the full list and not from the rows on show.
    answerEditDialog("grape", "0A");
    form->AddMsg_TBClick();
    EXPECT_EQ(fileLayout(MsgListFileName),
              (QStringList{"[alpha]", "alpha/apple", "alpha/avocado", "alpha/grape", "[beta]", "beta/banana"}));
    form->Filter_Edit->clear();
    // Two categories and four messages, now that all nodes are counted again.
    EXPECT_EQ(form->Model()->NodeCount(), 6);
    form->reject();
}

// A headless main window that records the window messages posted to it.
class RecordingWindow : public QObject, public TMainWindowIntf {
public:
    // The handle lets posted messages find this object, so it must be registered before anything
    // is sent to it.
    RecordingWindow() : m_handle(RegisterWindowHandle(this)) {}
    HWND Handle() const override { return m_handle; }
    void LogClientMsg(const QString &, PClientListEntry, TLogLevel) override {}
    void SendToClient(const QString &, const QString &, bool, PClientListEntry, PDataPacket) override {}
    bool IsConnectionActive() const override { return false; }
    bool event(QEvent *e) override
    {
        // Window messages arrive as Qt events. They are noted and count as handled; other events
        // go on to QObject.
        if (TWinMessageEvent *m = AsWinMessage(e)) {
            Posted << QPair<quint32, qintptr>(m->Msg, m->WParam);
            return true;
        }
        return QObject::event(e);
    }
    QList<QPair<quint32, qintptr>> Posted;

private:
    HWND m_handle;
};

TEST_F(MsgLibDialog, ClosingTellsTheMainWindowAndKeepsTheLayout)
{
    RecordingWindow win;
    // The global points to a local object, so it has to be reset before the test ends.
    MainWindow = &win;
    writeLibrary({{"cat", {"m1"}}});
    form->show();
    // Both widths differ from the design widths of 120 and 250, so a reset to those would show.
    form->Msg_VST->setColumnWidth(TMsgLibModel::ColName, 171);
    form->Msg_VST->setColumnWidth(TMsgLibModel::ColData, 222);
    form->resize(610, 420);
    form->Cancel_BitBtn->click();
    // The notice is posted and not delivered during the click, so the test waits for it.
    EXPECT_TRUE(zeltest::waitFor([&] { return !win.Posted.isEmpty(); }));
    // Reset before the next assertion, which could leave the test early and let MainWindow point
    // to a destroyed window.
    MainWindow = nullptr;
    ASSERT_EQ(win.Posted.size(), 1);
    EXPECT_EQ(win.Posted[0].first, ProgramProfile().MsgAction);
    EXPECT_EQ(win.Posted[0].second, 12);
    form->show();
    EXPECT_EQ(form->Msg_VST->columnWidth(TMsgLibModel::ColName), 171);
    EXPECT_EQ(form->Msg_VST->columnWidth(TMsgLibModel::ColData), 222);
    EXPECT_EQ(form->Msg_VST->columnWidth(TMsgLibModel::ColBA), 40);
    EXPECT_EQ(form->width(), 610);
    EXPECT_EQ(form->height(), 420);
    form->reject();
}

TEST(CategoryDialog, RefusesABlankName)
{
    TCategory_Form f;
    TMsgListEntry e;
    e.sName = "old";
    f.SetCategory(&e);
    // A null category is ignored: the dialog keeps the entry it was given before.
    f.SetCategory(nullptr);
    EXPECT_EQ(f.Category(), &e);
    f.show();
    // The cursor stands behind the three letters of "old", ready for more typing.
    EXPECT_EQ(f.Name_Edit->cursorPosition(), 3);
    f.Name_Edit->setText("   ");
    uitest::Boxes boxes;
    f.Ok_BitBtnClick();
    EXPECT_EQ(boxes.Texts, QStringList{"Info: Enter a valid Name!"});
    EXPECT_EQ(e.sName, "old");
    // A refused name leaves the dialog open and the entry unchanged, so the user can go on.
    EXPECT_TRUE(f.isVisible());
    f.Name_Edit->setText(" new ");
    f.Ok_BitBtnClick();
    // Blanks count only for the check. A name with other characters in it is stored as typed, with
    // the blanks around it.
    EXPECT_EQ(e.sName, " new ");
    EXPECT_EQ(f.result(), QDialog::Accepted);
}

} // namespace
