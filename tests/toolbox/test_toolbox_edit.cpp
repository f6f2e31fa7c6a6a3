// Editing the toolbox's tree in process: the tree commands with their questions and the ping
// list checked by xmllint after each of them, the group dialog's checks and stores, the member
// page's adds (single, range, leading zeros, double addresses), duplicate and delete, the
// multi-set values, a failed Open, Delete under a hanging pass, and the e-mail frame.
#include "toolbox/fr_emailconf.h"
#include "toolbox/fr_ping.h"
#include "toolbox/pingrun.h"
#include "toolbox/frm_setipgroup.h"
#include "toolbox/main.h"
#include "toolbox/pinglistfile.h"
#include "toolbox/pingworker.h"
#include "toolbox/tbsettings.h"
#include "toolbox/tbstartup.h"

#include "controls/OwnMsgDlg.h"
#include "core/datadefs.h"
#include "core/datadefs_log.h"
#include "core/progprofile.h"
#include "core/regsettings.h"
#include "platform/RegistryStore.h"
#include "core/ui/frm_shared.h"
#include "engine/cl_dataproc.h"
#include "platform/DynLib.h"
#include "tests/common/testutil.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QCryptographicHash>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QSpinBox>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <gtest/gtest.h>

#include <unistd.h>

using namespace zeltoolbox;

namespace {

// Maps a plug-in kind to its library in the fixture directory: "slow" gives
// plugins/libzelproc_slow.so.
QString pluginPath(const char *kind)
{
    return zeltest::fixtureDir() + QStringLiteral("/plugins/libzelproc_") + QLatin1String(kind) + QStringLiteral(".so");
}

// Puts an entry straight into the group's data, past the dialogs. It makes no row and writes no
// file, so a test that needs the entry on screen calls BuildTree() or FillMemberList() afterwards.
PPingListEntry addEntry(PGroupListEntry g, const QString &ip, bool active = true)
{
    auto *e = new TPingListEntry;
    InitPingListEntry(g, e);
    e->ipAddr = StrToIp(ip);
    e->bActive = active;
    e->bActivePing = true;
    g->PingEntries->Add(EntryKey(*e), e);
    return e;
}

// Appends a group with one active entry per address. As with addEntry, only the data changes; the
// tree and the file follow when the test asks for them.
PGroupListEntry addGroup(QList<PGroupListEntry> &groups, const QString &name, const QStringList &ips)
{
    auto *g = new TGroupListEntry;
    // The size is taken before the append, so the first group is initialised with 0 and the second
    // with 1.
    InitGroupEntry(g, groups.size());
    g->sName = name;
    groups.append(g);
    for (const QString &ip : ips)
        addEntry(g, ip);
    return g;
}

// Gives each test its own temporary home, lists and ping frame, and replaces the message boxes by
// a scripted queue. The frame works on the same lists object that the tests change directly, so
// data changed behind its back shows up after BuildTree().
class ToolboxEdit : public ::testing::Test {
protected:
    void SetUp() override
    {
        SetProgramProfile(profiles::Toolbox());
        SetInstanceNo(0);
        SetRegKeyOverride(QString());
        // The list file lies in the temporary home, so the commands under test write there and the
        // XPath helpers read the same file through TbSettings.IniPingFn.
        ResetSettings(home.path() + QStringLiteral("/ping_0.xml"));
        ConfigDir = home.path() + QLatin1Char('/');
        AppClosing = false;
        // Every message text is recorded and answered from the front of the queue. An empty queue
        // answers 1, which the tests use as consent; a refusal has to be queued as 2. A test that
        // forgets to queue an answer therefore confirms the question.
        TMsgDlg::SetAnswerHook([this](TMsgDlg &d) {
            messages << d.MessageText();
            return answers.isEmpty() ? 1 : answers.takeFirst();
        });
        frame = new TPing_Frame(lists, nullptr);
        frame->resize(1173, 387);
    }
    void TearDown() override
    {
        // The hooks are global and their lambdas capture this fixture or locals of the test. They
        // must be cleared here, or a later test could call into an object that no longer exists.
        TSetIpGroup_Form::ModalHook = nullptr;
        TMsgDlg::SetAnswerHook(nullptr);
        SetFileDialogHook(nullptr);
        // The run is stopped and the frame deleted before the groups are released, because the
        // tree rows hold plain pointers to the groups and entries.
        frame->StopPing(false);
        delete frame;
        // ReleaseGroupEntry gets the list itself, and the loop counts on it taking the group out;
        // otherwise first() would return the same group for ever.
        while (!lists.GroupList.isEmpty())
            ReleaseGroupEntry(lists.GroupList.first(), &lists.GroupList, 0);
        lists.NagiosQueue.FreeAll([](PNagiosResultEntry e) { delete e; });
        lists.ActionGroupList.clear();
    }
    // Two groups "A" (three entries) and "B" (two), the tree built and the file written.
    void standardTree()
    {
        addGroup(lists.GroupList, QStringLiteral("A"),
                 {QStringLiteral("10.0.0.1"), QStringLiteral("10.0.0.2"), QStringLiteral("10.0.0.3")});
        addGroup(lists.GroupList, QStringLiteral("B"), {QStringLiteral("10.0.1.1"), QStringLiteral("10.0.1.2")});
        frame->BuildTree();
        // Writes the file once so that later hashes and counts have a starting point. A failing
        // ASSERT leaves only this helper, and the calling test carries on.
        ASSERT_TRUE(frame->WritePingList(TbSettings.IniPingFn));
    }
    // Asks xmllint about the list file on disk, so the answer shows what was really written and
    // not what the lists hold in memory. It follows TbSettings.IniPingFn and so reads another file
    // after a successful Open.
    QString xpath(const QString &expr) const
    {
        QByteArray out;
        zeltest::runProgram(QStringLiteral("/usr/bin/xmllint"), {QStringLiteral("--xpath"), expr, TbSettings.IniPingFn},
                            &out);
        return QString::fromUtf8(out.trimmed());
    }
    // The result is text, which is why the tests compare with "3" and not with 3.
    QString count(const QString &expr) const { return xpath(QStringLiteral("count(") + expr + QLatin1Char(')')); }
    // Looks the row up by position on each call, so no row pointer has to outlive a rebuild of the
    // tree. Positions start at 0 here but at 1 in XPath: groupRow(0) matches //GroupEntry[1].
    TPingTreeItem *groupRow(int i) const { return TPing_Frame::Row(frame->TopRow()->child(i)); }
    TPingTreeItem *entryRow(int g, int i) const { return TPing_Frame::Row(groupRow(g)->child(i)); }
    // Replaces the selection by the given rows and puts the focus on the first of them. At least
    // one row is required, since the first is dereferenced without a check.
    void select(std::initializer_list<TPingTreeItem *> rows)
    {
        frame->Ping_VST->clearSelection();
        for (TPingTreeItem *r : rows)
            r->setSelected(true);
        // NoUpdate moves the focus alone; the default behaviour would change the selection that
        // was just built.
        frame->Ping_VST->setCurrentItem(*rows.begin(), 0, QItemSelectionModel::NoUpdate);
    }
    // Equal hashes mean equal content. A command that rewrites the same bytes also passes such a
    // comparison.
    QByteArray fileHash() const
    {
        return QCryptographicHash::hash(zeltest::readFile(TbSettings.IniPingFn), QCryptographicHash::Sha256);
    }

    zeltest::TempHome home;
    TToolboxLists lists;
    TPing_Frame *frame = nullptr;
    QStringList messages;
    // Consumed from the front, one per message box; the meaning of the numbers is that of the
    // dialog result.
    QList<int> answers;
};

// ---- tree commands ----------------------------------------------------------------------------

TEST_F(ToolboxEdit, AddAndEditGroupsWriteTheListAtOnce)
{
    standardTree();
    // Add: the dialog fills the new group (name, one member) and confirms.
    TSetIpGroup_Form::ModalHook = [this](TSetIpGroup_Form *d) {
        EXPECT_FALSE(frame->AutoPingOn); // automatic monitoring is off while the dialog is open
        EXPECT_EQ(d->windowTitle(), QStringLiteral("IP-Group Setup"));
        d->Name_Edit->setText(QStringLiteral("C"));
        // The member goes directly into the group being edited, so the page has to be refilled
        // afterwards. Without a member the OK checks would refuse the dialog.
        addEntry(d->FGroup, QStringLiteral("127.0.0.9"));
        d->FillMemberList();
        // The hook's return value stands for the result of the modal dialog, so the group is
        // accepted only if the OK checks pass.
        return d->Ok_BitBtnClick() ? int(QDialog::Accepted) : int(QDialog::Rejected);
    };
    frame->AddIp_TBClick();
    EXPECT_EQ(count(QStringLiteral("//GroupEntry")), QStringLiteral("3"));
    EXPECT_EQ(xpath(QStringLiteral("string(//GroupEntry[3]/sName)")), QStringLiteral("C"));
    EXPECT_EQ(frame->TopRow()->childCount(), 3);
    EXPECT_TRUE(frame->AutoPingOn);
    // A fourth member for A, so that the member page below has one to delete and three remain.
    addEntry(lists.GroupList[0], QStringLiteral("10.0.0.4"));
    frame->BuildTree();
    // Add cancelled: nothing in the list or the file.
    TSetIpGroup_Form::ModalHook = [](TSetIpGroup_Form *) { return int(QDialog::Rejected); };
    frame->AddIp_TBClick();
    EXPECT_EQ(lists.GroupList.size(), 3);
    EXPECT_EQ(count(QStringLiteral("//GroupEntry")), QStringLiteral("3"));
    // Edit of the first group: it keeps its place, the file has the new name. A member
    // deleted on the member page leaves the tree at once (its row is never painted freed).
    select({groupRow(0)});
    TSetIpGroup_Form::ModalHook = [this](TSetIpGroup_Form *d) {
        EXPECT_EQ(d->Name_Edit->text(), QStringLiteral("A"));
        EXPECT_EQ(d->Ip_VST->topLevelItemCount(), 4);
        d->MemberItem(3)->setSelected(true);
        answers = {1};
        d->Del_TBClick();
        EXPECT_EQ(groupRow(0)->childCount(), 3);
        d->Name_Edit->setText(QStringLiteral("A2"));
        d->Active_CB->setChecked(false);
        return d->Ok_BitBtnClick() ? int(QDialog::Accepted) : int(QDialog::Rejected);
    };
    frame->Edit_TBClick();
    EXPECT_EQ(groupRow(0)->Data.group->sName, QStringLiteral("A2"));
    EXPECT_EQ(groupRow(0)->childCount(), 3);
    EXPECT_EQ(groupRow(0)->checkState(0), Qt::Unchecked);
    EXPECT_EQ(xpath(QStringLiteral("string(//GroupEntry[1]/sName)")), QStringLiteral("A2"));
    // Unticking "Active" for the group reaches its members too: none of them is left with bActive
    // 1 in the file.
    EXPECT_EQ(count(QStringLiteral("//GroupEntry[1]/PingEntries/PingEntry[bActive=1]")), QStringLiteral("0"));
    // The focus has to survive the edit, because the next Edit and the first Up below run without
    // a new select().
    EXPECT_EQ(frame->Ping_VST->currentItem(), groupRow(0));
    // Cancel keeps what the member page did, in the tree and in the file.
    TSetIpGroup_Form::ModalHook = [this](TSetIpGroup_Form *d) {
        d->MemberItem(0)->setSelected(true);
        answers = {1};
        d->Del_TBClick();
        return int(QDialog::Rejected);
    };
    frame->Edit_TBClick();
    // Four members less one in the accepted edit and one in the cancelled edit leave two.
    EXPECT_EQ(groupRow(0)->childCount(), 2);
    EXPECT_EQ(count(QStringLiteral("//GroupEntry[1]/PingEntries/PingEntry")), QStringLiteral("2"));
    EXPECT_EQ(xpath(QStringLiteral("string(//GroupEntry[1]/sName)")), QStringLiteral("A2"));
    // Up on the first and Down on the last group change nothing.
    const QByteArray before = fileHash();
    frame->Up_TBClick();
    select({groupRow(2)});
    frame->Down_TBClick();
    EXPECT_EQ(fileHash(), before);
    // Up on the last moves it before its neighbour, in the tree, the list and the file.
    frame->Up_TBClick();
    // The Down that changed nothing left the focus on the last group, so Up acts on it without a
    // new selection: A2, B, C becomes A2, C, B.
    EXPECT_EQ(groupRow(1)->Data.group->sName, QStringLiteral("C"));
    EXPECT_EQ(lists.GroupList[1]->sName, QStringLiteral("C"));
    EXPECT_EQ(xpath(QStringLiteral("string(//GroupEntry[2]/sName)")), QStringLiteral("C"));
}

TEST_F(ToolboxEdit, DeleteWalksTheSelectedRows)
{
    standardTree();
    // The pointer is taken before the delete, so that the check below can show the surviving entry
    // to be the same object, moved from index 1 to index 0.
    PPingListEntry kept = groupRow(0)->Data.group->PingEntries->Entry(1);
    // An entry of A, and both entries of B (its last entry among them).
    select({entryRow(0, 0), entryRow(1, 0), entryRow(1, 1)});
    // A single answer is enough: several selected rows are covered by one question. Three of the
    // five entries go, which leaves the two counted below.
    answers = {1};
    frame->DelIp_TBClick();
    ASSERT_EQ(messages.size(), 1);
    EXPECT_EQ(messages[0], QStringLiteral("The current selected IP addresses will be deleted! Are you sure?"));
    EXPECT_EQ(count(QStringLiteral("//PingEntry")), QStringLiteral("2"));
    EXPECT_EQ(count(QStringLiteral("//GroupEntry[2]/PingEntries/PingEntry")), QStringLiteral("0"));
    EXPECT_EQ(lists.GroupList[0]->PingEntries->Entry(0), kept);
    // The empty group's box is unchecked and it has no levels; it is inactive.
    EXPECT_EQ(groupRow(1)->checkState(0), Qt::Unchecked);
    EXPECT_EQ(groupRow(1)->Data.IcmpLevel, -1);
    EXPECT_FALSE(lists.GroupList[1]->bActive);
    EXPECT_TRUE(frame->AutoPingOn);

    // A group row with its entries.
    messages.clear();
    // The selection holds a group together with one of its own entries. The entry goes with its
    // group, so the walk must not reach it a second time.
    select({groupRow(0), entryRow(0, 1)});
    answers = {1};
    frame->DelIp_TBClick();
    // What remains is B, which is still listed although its entries were deleted above.
    EXPECT_EQ(count(QStringLiteral("//GroupEntry")), QStringLiteral("1"));
    EXPECT_EQ(lists.GroupList.size(), 1);

    // The top row with "Cancel" at the second question: nothing is deleted.
    messages.clear();
    const QByteArray before = fileHash();
    select({frame->TopRow()});
    // The top row brings a second question. The first answer agrees to the ordinary one, worded in
    // the singular for one selected row, and the 2 refuses the one about all addresses.
    answers = {1, 2};
    frame->DelIp_TBClick();
    ASSERT_EQ(messages.size(), 2);
    EXPECT_EQ(messages[0], QStringLiteral("The current selected IP address will be deleted! Are you sure?"));
    EXPECT_EQ(messages[1], QStringLiteral("ALL IP addresses will be deleted! Are you sure?"));
    EXPECT_EQ(lists.GroupList.size(), 1);
    EXPECT_EQ(fileHash(), before);
    // ... and with "Yes": everything.
    select({frame->TopRow()});
    answers = {1, 1};
    frame->DelIp_TBClick();
    EXPECT_TRUE(lists.GroupList.isEmpty());
    EXPECT_EQ(count(QStringLiteral("//GroupEntry")), QStringLiteral("0"));
}

TEST_F(ToolboxEdit, ActivateAndDeactivateSelectedRows)
{
    standardTree();
    // Changes the data behind the tree; the rebuild brings the row's box in line, so the command
    // starts from one active and one inactive row.
    entryRow(0, 1)->Data.entry->bActive = false;
    frame->BuildTree();
    select({entryRow(0, 0), entryRow(0, 1)});
    frame->CheckAll_TBClick();
    EXPECT_TRUE(lists.GroupList[0]->PingEntries->Entry(0)->bActive);
    EXPECT_TRUE(lists.GroupList[0]->PingEntries->Entry(1)->bActive);
    EXPECT_EQ(entryRow(0, 1)->checkState(0), Qt::Checked);
    // The command leaves only the focused row selected.
    EXPECT_EQ(frame->Ping_VST->selectedItems().size(), 1);
    // Both rows have to be selected again, since the previous command kept only the focused one.
    select({entryRow(0, 0), entryRow(0, 1)});
    frame->DecheckAll_TBClick();
    EXPECT_FALSE(lists.GroupList[0]->PingEntries->Entry(0)->bActive);
    EXPECT_FALSE(lists.GroupList[0]->PingEntries->Entry(1)->bActive);
    // The third entry was not selected and must keep its state.
    EXPECT_TRUE(lists.GroupList[0]->PingEntries->Entry(2)->bActive);
    EXPECT_EQ(entryRow(0, 0)->checkState(0), Qt::Unchecked);
    EXPECT_EQ(frame->Ping_VST->currentItem(), entryRow(0, 0));

    // Collapse and Expand reach every row; "show description" switches column 1 and the setting.
    frame->Collapse_TBClick();
    EXPECT_FALSE(frame->TopRow()->isExpanded());
    EXPECT_FALSE(groupRow(1)->isExpanded());
    frame->Expand_TBClick();
    EXPECT_TRUE(frame->TopRow()->isExpanded());
    EXPECT_TRUE(groupRow(0)->isExpanded() && groupRow(1)->isExpanded());
    entryRow(0, 0)->Data.entry->sDescr = QStringLiteral("the description");
    entryRow(0, 0)->Data.entry->resname = QStringLiteral("the.name");
    // setChecked() changes the button without emitting clicked, so the handler is called by hand.
    // The click() further down does both in one step.
    frame->Description_TB->setChecked(false);
    frame->Description_TBClick();
    EXPECT_FALSE(TbSettings.IniShowDescr);
    // With descriptions off the column shows the resolved name, with them on the description text.
    // The entry has both set, so the two cases can be told apart.
    EXPECT_EQ(frame->Ping_VSTGetText(entryRow(0, 0), colDescription), QStringLiteral("the.name"));
    frame->Description_TB->click();
    EXPECT_TRUE(TbSettings.IniShowDescr);
    EXPECT_EQ(frame->Ping_VSTGetText(entryRow(0, 0), colDescription), QStringLiteral("the description"));
}

TEST_F(ToolboxEdit, MultiSetOnTheTreeChangesOnlyTheTickedFields)
{
    addGroup(lists.GroupList, QStringLiteral("A"),
             {QStringLiteral("10.0.0.1"), QStringLiteral("10.0.0.2"), QStringLiteral("10.0.0.3"),
              QStringLiteral("10.0.0.4"), QStringLiteral("10.0.0.5")});
    frame->BuildTree();
    ASSERT_TRUE(frame->WritePingList(TbSettings.IniPingFn));
    // Keeps the bytes and not a hash, because the expected file is built from them below.
    const QByteArray before = zeltest::readFile(TbSettings.IniPingFn);
    // Cancelled: nothing changes.
    frame->EditMultiHook = [](TMultiSetValues &) { return false; };
    select({entryRow(0, 0), entryRow(0, 1), entryRow(0, 2), entryRow(0, 3)});
    frame->Edit_TBClick();
    EXPECT_EQ(zeltest::readFile(TbSettings.IniPingFn), before);
    // Only "TTL" 64 ticked: iTtl of the four selected entries, nothing else.
    frame->EditMultiHook = [](TMultiSetValues &v) {
        // Ticked names the fields to apply and Values holds their contents. Field 104 gets a value
        // without a tick, so any trace of it in the file would show that the ticks were ignored.
        v.Ticked = {105};
        v.Values[105] = 64;
        v.Values[104] = 9999; // not ticked: never applied
        return true;
    };
    select({entryRow(0, 0), entryRow(0, 1), entryRow(0, 2), entryRow(0, 3)});
    frame->Edit_TBClick();
    EXPECT_EQ(count(QStringLiteral("//PingEntry[iTtl=64]")), QStringLiteral("4"));
    EXPECT_EQ(lists.GroupList[0]->PingEntries->Entry(4)->iTtl, 128);
    // Builds the whole expected file from the old one: all five iTtl values go from 128 to 64,
    // then the last, of the unselected entry, goes back. The 15 is the length of the iTtl element
    // with a two-digit value. Comparing whole files shows that no other field moved.
    QByteArray expected = before;
    expected.replace("<iTtl>128</iTtl>", "<iTtl>64</iTtl>");
    const int last = expected.lastIndexOf("<iTtl>64</iTtl>");
    expected.replace(last, 15, "<iTtl>128</iTtl>");
    EXPECT_EQ(zeltest::readFile(TbSettings.IniPingFn), expected);
}

TEST_F(ToolboxEdit, NotifyFlagsByTheTreeButNotByTheMemberPage)
{
    standardTree();
    // The same answer is given to the tree and to the member page, so a different outcome can come
    // only from the way each applies it. 109 and 110 are the two notify flags, 204 is the port.
    auto notify = [](TMultiSetValues &v) {
        v.Ticked = {109, 110, 204};
        v.Values[109] = true;
        v.Values[110] = true;
        v.Values[204] = 70000;
        return true;
    };
    frame->EditMultiHook = notify;
    select({entryRow(0, 0), entryRow(0, 1)});
    frame->Edit_TBClick();
    PPingListEntry e = lists.GroupList[0]->PingEntries->Entry(0);
    EXPECT_TRUE(e->bNotfyIcmp);
    EXPECT_TRUE(e->bNotfyIp);
    // 70000 does not fit a 16-bit port. It is limited to 65535; plain truncation would have given
    // 4464.
    EXPECT_EQ(e->IpPing.ipPort, 65535);

    // Clears both flags first, so that a set flag after the member page's edit could only have
    // come from that edit.
    for (qsizetype i = 0; i < lists.GroupList[1]->PingEntries->Count(); ++i)
        lists.GroupList[1]->PingEntries->Entry(i)->bNotfyIcmp = lists.GroupList[1]->PingEntries->Entry(i)->bNotfyIp =
            false;
    TSetIpGroup_Form dlg(lists);
    // The group has to be assigned before FormShow(), which loads the dialog from it. The dialog
    // is driven by direct calls and is never run modally.
    dlg.FGroup = lists.GroupList[1];
    dlg.EditMultiHook = notify;
    dlg.FormShow();
    dlg.Ip_VST->setCurrentItem(dlg.MemberItem(0));
    dlg.MemberItem(0)->setSelected(true);
    dlg.MemberItem(1)->setSelected(true);
    dlg.EditMembers();
    PPingListEntry m = lists.GroupList[1]->PingEntries->Entry(0);
    // The member page leaves both notify flags alone but applies the port from the same set of
    // values.
    EXPECT_FALSE(m->bNotfyIcmp);
    EXPECT_FALSE(m->bNotfyIp);
    EXPECT_EQ(m->IpPing.ipPort, 65535);
    dlg.FormClose();
}

TEST_F(ToolboxEdit, EditOfOneEntryRefreshesItsRow)
{
    standardTree();
    select({entryRow(0, 2)});
    // The hook takes the place of the entry dialog. It changes the entry only, so the refreshed
    // row and the saved file are the work of the Edit command.
    frame->EditEntryHook = [](TPingTreeItem *r) {
        r->Data.entry->bActive = false;
        r->Data.entry->sDescr = QStringLiteral("edited");
        return true;
    };
    frame->Edit_TBClick();
    EXPECT_EQ(entryRow(0, 2)->checkState(0), Qt::Unchecked);
    // An inactive entry has no ICMP level, which is shown as -1, as for the emptied group in the
    // delete test.
    EXPECT_EQ(entryRow(0, 2)->Data.IcmpLevel, -1);
    EXPECT_EQ(xpath(QStringLiteral("string(//GroupEntry[1]/PingEntries/PingEntry[3]/sDescr)")),
              QStringLiteral("edited"));
}

// ---- open and save ----------------------------------------------------------------------------

TEST_F(ToolboxEdit, OpenOfADamagedFileKeepsTreeAndCurrentFile)
{
    standardTree();
    const QString current = TbSettings.IniPingFn;
    const QByteArray before = fileHash();
    const QString bad = home.path() + QStringLiteral("/damaged.xml");
    // The text breaks off inside a closing tag, after a group has already begun. A load that
    // filled the live lists while reading would leave that half group behind.
    ASSERT_TRUE(zeltest::writeFile(bad, "<?xml version=\"1.0\"?><Zelmora_PingList><GroupEntry><sName>x</sN"));
    // Acts as a user who picks this file and confirms. The first argument is ignored, so the same
    // kind of hook serves both Open and Save.
    SetFileDialogHook([&](bool, const QString &, QString *chosen) {
        *chosen = bad;
        return true;
    });
    answers = {1, 1};
    frame->Open_TBClick();
    EXPECT_EQ(messages.size(), 2); // the question and the error
    EXPECT_EQ(TbSettings.IniPingFn, current);
    EXPECT_EQ(lists.GroupList.size(), 2);
    EXPECT_EQ(frame->TopRow()->childCount(), 2);
    // The row must still point at the entry in the list; matching counts alone would not reveal a
    // row left over from replaced data.
    EXPECT_EQ(entryRow(1, 1)->Data.entry, lists.GroupList[1]->PingEntries->Entry(1));
    // The next change goes to the current file whole.
    select({groupRow(1)});
    // Up writes the file with B first. The focus moves with the group, so Down puts it back
    // without a new selection, and the file must match the old one byte for byte.
    frame->Up_TBClick();
    EXPECT_NE(fileHash(), before);
    frame->Down_TBClick();
    EXPECT_EQ(fileHash(), before);

    // Save writes a copy; the current file stays. Open of the copy replaces the tree.
    const QString copy = home.path() + QStringLiteral("/copy.xml");
    SetFileDialogHook([&](bool, const QString &, QString *chosen) {
        *chosen = copy;
        return true;
    });
    frame->Save_TBClick();
    EXPECT_EQ(TbSettings.IniPingFn, current);
    EXPECT_EQ(zeltest::readFile(copy), zeltest::readFile(current));
    // Changed in memory only, so finding "A" again after Open proves that the name was read from
    // the copy.
    lists.GroupList[0]->sName = QStringLiteral("changed");
    answers = {1};
    frame->Open_TBClick();
    // Open makes the chosen file the current one, whereas Save above left the current file as it
    // was.
    EXPECT_EQ(TbSettings.IniPingFn, copy);
    ASSERT_EQ(lists.GroupList.size(), 2);
    EXPECT_EQ(lists.GroupList[0]->sName, QStringLiteral("A"));
    EXPECT_EQ(frame->TopRow()->childCount(), 2);
}

// ---- Delete under a pass that hangs -------------------------------------------------------------

TEST_F(ToolboxEdit, DeleteOfAnEntryWhosePassHangsReturnsAtOnce)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "raw ICMP sockets need root";
    // Registers the plug-in by hand in the global list. The entry below refers to it by the number
    // 77, so idx and ActPreProcIdx have to agree.
    auto *p = new TPreProcessor;
    InitPreProcessor(p);
    p->idx = 77;
    p->sName = QStringLiteral("slow");
    p->sDllFn = pluginPath("slow");
    p->LibHandle = std::make_shared<TDynLib>(p->sDllFn);
    ASSERT_TRUE(p->LibHandle->Loaded());
    PreProcList.append(p);
    // The functions are found by name and cast, so the compiler cannot check their signatures;
    // they have to match those the plug-in exports.
    auto openGate = reinterpret_cast<void (*)(int32_t)>(DataProcessorEntry(p->LibHandle, "ZelProcOpenGate"));
    auto running = reinterpret_cast<int32_t (*)()>(DataProcessorEntry(p->LibHandle, "ZelProcRunning"));
    ASSERT_TRUE(openGate && running);
    // The gate is closed before the run starts, so the pass cannot get through the plug-in until
    // the test opens it.
    openGate(0);
    PGroupListEntry g =
        addGroup(lists.GroupList, QStringLiteral("lo"), {QStringLiteral("127.0.0.1"), QStringLiteral("127.0.0.2")});
    PPingListEntry hang = g->PingEntries->Entry(0);
    hang->DataProcessor.ActProcAct = true;
    hang->DataProcessor.ActPreProcIdx = 77;
    hang->DataProcessor.bForceProc = true;
    hang->DataProcessor.ActPreProcParam = QStringLiteral("gate");
    frame->BuildTree();
    frame->RootUser = true;
    // A refused start would otherwise show up only as a timeout further down; this reports its
    // text as a failure.
    frame->ShowRefusal = [](const QString &t) { ADD_FAILURE() << qPrintable(t); };
    select({frame->TopRow()});
    frame->Start_TBClick();
    // Waits until the plug-in reports a call in progress, so the delete below really meets a
    // hanging pass and not one that has yet to start.
    ASSERT_TRUE(zeltest::waitFor([&] { return running() == 1; }, 30000));
    // A queued Nagios record of the entry must go with it.
    auto *n = new TNagiosResultEntry;
    // The record holds plain pointers to the group and the entry. Left in the queue, it would
    // point at a deleted entry.
    n->Group = g;
    n->pPingEntry = hang;
    lists.NagiosQueue.Add(n);
    select({entryRow(0, 0)});
    answers = {1};
    frame->DelIp_TBClick();
    // The gate is still closed here, so the delete cannot have waited for the pass to finish.
    EXPECT_EQ(g->PingEntries->Count(), 1);
    EXPECT_EQ(lists.NagiosQueue.Count(), 0);
    EXPECT_EQ(count(QStringLiteral("//PingEntry")), QStringLiteral("1"));
    // The run ends without the abandoned pass.
    EXPECT_TRUE(
        zeltest::waitFor([&] { return frame->Run->RunPending == 0 && !frame->Result_Timer->isActive(); }, 60000));
    // Opened only after the run has ended, which shows that the run did not depend on this pass.
    // The thread left behind can now finish, and LiveCount() must reach 0 before the plug-in is
    // released, since the thread may still be inside its code.
    openGate(1);
    EXPECT_TRUE(zeltest::waitFor([] { return TPingThread::LiveCount() == 0; }, 30000));
    // The list is global: the pointer has to leave it before the object is freed, or later tests
    // would find it there.
    PreProcList.removeAll(p);
    FreePreProcessor(p);
}

// ---- the group dialog ---------------------------------------------------------------------------

class ToolboxGroupDialog : public ToolboxEdit {
protected:
    // The base comes first because the dialog uses its lists and message hook. The group starts
    // empty and is assigned before FormShow(), which reads it.
    void SetUp() override
    {
        ToolboxEdit::SetUp();
        group = addGroup(lists.GroupList, QStringLiteral("G"), {});
        dlg = new TSetIpGroup_Form(lists, nullptr);
        dlg->FGroup = group;
        // The entry dialog's answer: the address controls below, "Active" and 3 pings.
        dlg->AddMemberHook = [this](TNewMemberChoice &c) {
            c = choice;
            // Store is set after the copy, because assigning the whole choice would overwrite it.
            // It runs on a new member and can refuse it by returning false.
            c.Store = [this](PPingListEntry m, bool, bool) {
                m->iCount = 3;
                m->sDescr = QStringLiteral("from dialog");
                return storeAnswer;
            };
            return true;
        };
        dlg->FormShow();
    }
    // The dialog goes before the base releases the groups, since it still refers to one of them.
    void TearDown() override
    {
        dlg->FormClose();
        delete dlg;
        ToolboxEdit::TearDown();
    }
    // Prepares a range below 127.0 for the next Add. The start is passed as text so that leading
    // zeros such as "010" reach the dialog as typed; the end is a number.
    void range(const QString &o3, const QString &first, int last)
    {
        choice = TNewMemberChoice();
        choice.Octet[0] = QStringLiteral("127");
        choice.Octet[1] = QStringLiteral("0");
        choice.Octet[2] = o3;
        choice.Octet[3] = first;
        choice.Range = true;
        choice.RangeEnd = last;
    }
    // Keys in list order with repeated addresses kept, so both order and duplicates can be
    // checked.
    QStringList keys() const
    {
        QStringList k;
        for (qsizetype i = 0; i < group->PingEntries->Count(); ++i)
            k << group->PingEntries->Key(i);
        return k;
    }
    PGroupListEntry group = nullptr;
    TSetIpGroup_Form *dlg = nullptr;
    // Read by the hook at each Add, so a test changes it before the click.
    TNewMemberChoice choice;
    bool storeAnswer = true;
};

TEST_F(ToolboxGroupDialog, RangeAddsAndTheNoDoubleRule)
{
    const QStringList three = {QStringLiteral("127.0.0.10"), QStringLiteral("127.0.0.11"),
                               QStringLiteral("127.0.0.12")};
    struct Case {
        const char *what;
        const char *o3, *first;
        int last;
        bool doubleIp;
        // The total after the case, not the number added by it.
        int members;
        int messageCount;
    };
    // The cases build on one another in one group. The range 10 to 12 adds three; repeating it
    // adds none and gives one message for all three addresses; "00" and "010" count as the same
    // addresses; 20 to 12 is empty and stays silent; with double addresses allowed three more make
    // six.
    const Case cases[] = {
        {"into the empty group", "0", "10", 12, false, 3, 0},       {"the same again", "0", "10", 12, false, 3, 1},
        {"typed with leading zeros", "00", "010", 12, false, 3, 1}, {"end below start", "0", "20", 12, false, 3, 0},
        {"with double addresses", "0", "10", 12, true, 6, 0},
    };
    for (const Case &c : cases) {
        messages.clear();
        dlg->DoubleIp_CB->setChecked(c.doubleIp);
        range(QLatin1String(c.o3), QLatin1String(c.first), c.last);
        dlg->Add_TBClick();
        EXPECT_EQ(group->PingEntries->Count(), c.members) << c.what;
        ASSERT_EQ(messages.size(), c.messageCount) << c.what;
        if (c.messageCount)
            EXPECT_EQ(messages[0], QStringLiteral("one or more IP addresses already exist")) << c.what;
        EXPECT_EQ(dlg->Ip_VST->topLevelItemCount(), c.members) << c.what;
    }
    EXPECT_EQ(keys().mid(0, 3), three);
    EXPECT_EQ(keys().mid(3), three);
    for (qsizetype i = 0; i < group->PingEntries->Count(); ++i) {
        // The value 3 comes only from the Store callback, so it shows that the callback ran for
        // every member of each range.
        EXPECT_EQ(group->PingEntries->Entry(i)->iCount, 3);
        EXPECT_EQ(group->PingEntries->Entry(i)->Group, group);
    }
    // The last column numbers the members from 1 with three digits, so the row at index 5 shows
    // "006".
    EXPECT_EQ(dlg->MemberItem(5)->data(4, Qt::DisplayRole).toString(), QStringLiteral("006"));
    EXPECT_EQ(dlg->MemberItem(0)->data(0, Qt::DisplayRole).toString(), QStringLiteral("127.0.0.10"));
}

TEST_F(ToolboxGroupDialog, SingleAddsDuplicateDeleteAndSort)
{
    // IPv4 with a leading zero, then IPv6 in another letter case.
    choice = TNewMemberChoice();
    for (int i = 0; i < 4; ++i)
        choice.Octet[i] = QStringLiteral("10");
    dlg->Add_TBClick();
    // "010" is read as decimal ten and not as octal eight, so the address equals the first one and
    // is refused.
    choice.Octet[3] = QStringLiteral("010");
    choice.Octet[2] = QStringLiteral("010");
    dlg->Add_TBClick();
    ASSERT_EQ(messages, QStringList{QStringLiteral("IP address already exists")});
    choice = TNewMemberChoice();
    choice.Kind = ipt6;
    choice.Ip6 = QStringLiteral("fe80:0:0:0:0:0:0:a");
    dlg->Add_TBClick();
    // The comparison ignores letter case. The second address is refused and the first keeps its
    // spelling.
    choice.Ip6 = QStringLiteral("FE80:0:0:0:0:0:0:A");
    dlg->Add_TBClick();
    EXPECT_EQ(messages.size(), 2);
    EXPECT_EQ(keys(), (QStringList{QStringLiteral("10.10.10.10"), QStringLiteral("fe80:0:0:0:0:0:0:a")}));
    // A refused write-back adds nothing.
    choice = TNewMemberChoice();
    choice.Kind = iptUri;
    choice.Uri = QStringLiteral("http://host");
    storeAnswer = false;
    dlg->Add_TBClick();
    EXPECT_EQ(group->PingEntries->Count(), 2);
    storeAnswer = true;

    // Duplicate without double addresses: a copy that keeps the address is removed again,
    // one that gets a free address stays.
    struct Dup {
        const char *what;
        bool edited;
        const char *newAddr;
        int members;
    };
    // The group holds two members at the start. A cancelled copy and one with the same address are
    // both taken out again, so only the third case raises the count to 3.
    const Dup dups[] = {{"cancelled", false, nullptr, 2},
                        {"confirmed unchanged", true, nullptr, 2},
                        {"confirmed with a free address", true, "10.10.10.11", 3}};
    for (const Dup &d : dups) {
        // Takes the place of the entry dialog for the copy. It captures the loop variable by
        // reference and is therefore set anew in each round.
        dlg->EditMemberHook = [&](PPingListEntry m) {
            if (d.newAddr)
                m->ipAddr = StrToIp(QLatin1String(d.newAddr));
            return d.edited;
        };
        dlg->Ip_VST->setCurrentItem(dlg->MemberItem(0));
        dlg->Dupl_TBClick();
        EXPECT_EQ(group->PingEntries->Count(), d.members) << d.what;
    }
    // With double addresses the copy stays.
    dlg->DoubleIp_CB->setChecked(true);
    // Even a cancelled dialog leaves the copy here, because double addresses are allowed. It is
    // the fourth member, with the address of the first.
    dlg->EditMemberHook = [](PPingListEntry) { return false; };
    dlg->Ip_VST->setCurrentItem(dlg->MemberItem(0));
    dlg->Dupl_TBClick();
    ASSERT_EQ(group->PingEntries->Count(), 4);
    EXPECT_EQ(group->PingEntries->Entry(3)->ipAddr, StrToIp(QStringLiteral("10.10.10.10")));

    // Sort is numeric for IPv4.
    addEntry(group, QStringLiteral("9.0.0.1"));
    addEntry(group, QStringLiteral("10.0.0.2"));
    TSetIpGroup_Form::SortGroupMembers(group);
    const QStringList sorted = keys();
    EXPECT_EQ(sorted.mid(0, 2), (QStringList{QStringLiteral("9.0.0.1"), QStringLiteral("10.0.0.2")}));

    // Delete asks, then removes exactly the selected members.
    dlg->FillMemberList();
    const int before = dlg->Ip_VST->topLevelItemCount();
    dlg->MemberItem(0)->setSelected(true);
    dlg->MemberItem(1)->setSelected(true);
    messages.clear();
    answers = {2};
    dlg->Del_TBClick();
    EXPECT_EQ(group->PingEntries->Count(), before);
    answers = {1};
    dlg->MemberItem(0)->setSelected(true);
    dlg->MemberItem(1)->setSelected(true);
    dlg->Del_TBClick();
    EXPECT_EQ(messages[0], QStringLiteral("Delete all selected IP-Addresses! Are you sure?"));
    EXPECT_EQ(group->PingEntries->Count(), before - 2);
    // The numbering starts again at 001 after a delete.
    EXPECT_EQ(dlg->MemberItem(0)->data(4, Qt::DisplayRole).toString(), QStringLiteral("001"));
    EXPECT_EQ(keys().first(), QStringLiteral("10.10.10.10"));
}

TEST_F(ToolboxGroupDialog, ChecksAtOkInTheirOrderAndWhatStays)
{
    // No member, notification active without account, receiver, subject.
    dlg->FEmailFrame->Act_CB->setChecked(true);
    // One click reports all four problems in this order; the first failed check does not end the
    // others.
    EXPECT_FALSE(dlg->Ok_BitBtnClick());
    EXPECT_EQ(messages,
              (QStringList{QStringLiteral("No IP Address(es) defined!"), QStringLiteral("No eMail account defined!"),
                           QStringLiteral("No eMail receiver defined!"), QStringLiteral("No eMail subject defined!")}));
    // Stored although the dialog stays open; lastAutoPing is now.
    EXPECT_TRUE(group->EmailConfig.bActive);
    // Times are counted in days, so the tolerance of 5/86400 is five seconds.
    EXPECT_NEAR(group->lastAutoPing, NowDateTime(), 1.0 / 86400 * 5);

    // The test owns this account: the list gets only the pointer, and the end of the test takes it
    // out before deleting it.
    auto *acc = new TMailAccount;
    acc->idx = 5;
    acc->Name = QStringLiteral("main");
    acc->Sender = QStringLiteral("me@example.org");
    lists.MailAccountList.append(acc);
    addEntry(group, QStringLiteral("127.0.0.1"));
    // Shown again so that the account box picks up the new account.
    dlg->FormShow();
    ASSERT_EQ(dlg->FEmailFrame->Account_ComboBox->count(), 1);
    EXPECT_EQ(dlg->FEmailFrame->Account_ComboBox->itemText(0), QStringLiteral("main (me@example.org)"));
    dlg->FEmailFrame->Account_ComboBox->setCurrentIndex(0);
    dlg->FEmailFrame->Subject_Edit->setText(QStringLiteral("alarm"));
    struct Case {
        const char *memo;
        QStringList expected;
    };
    // The first case has a bad first line. The second has an empty line between two good ones, and
    // that line is checked as an address too. OK succeeds exactly when no message is expected.
    const Case cases[] = {
        {"ab\nok@example.org", {QStringLiteral("abis naot a valid eMail address!")}},
        {"ok@example.org\n\nother@example.org", {QStringLiteral("is naot a valid eMail address!")}},
        {"ok@example.org", {}},
    };
    for (const Case &c : cases) {
        messages.clear();
        dlg->FEmailFrame->Receiver_Memo->setPlainText(QLatin1String(c.memo));
        EXPECT_EQ(dlg->Ok_BitBtnClick(), c.expected.isEmpty()) << c.memo;
        EXPECT_EQ(messages, c.expected) << c.memo;
    }
    // The account's own idx is stored, not its position in the box, which is 0 here.
    EXPECT_EQ(group->EmailConfig.accountIdx, 5);
    // The receivers are replaced at each OK, so only the address of the last case is left.
    EXPECT_EQ(*group->EmailConfig.receiverList, QStringList{QStringLiteral("ok@example.org")});

    // "double IP-Addresses" is stored at once and stays after Cancel; the name does not.
    dlg->FormShow();
    dlg->Name_Edit->setText(QStringLiteral("not stored"));
    dlg->DoubleIp_CB->setChecked(true);
    EXPECT_TRUE(group->bDoubleIp);
    dlg->FormClose();
    EXPECT_TRUE(group->bDoubleIp);
    EXPECT_EQ(group->sName, QStringLiteral("G"));
    lists.MailAccountList.removeAll(acc);
    delete acc;
}

TEST_F(ToolboxGroupDialog, PagesAndMonitorControls)
{
    // Lists the tabs that can be seen. The dialog shows one page at a time, chosen in the settings
    // tree.
    auto visibleTabs = [this] {
        QStringList t;
        for (int i = 0; i < dlg->PageControl1->count(); ++i)
            if (dlg->PageControl1->isTabVisible(i))
                t << dlg->PageControl1->tabText(i);
        return t;
    };
    EXPECT_EQ(visibleTabs(), QStringList{QStringLiteral("General")});
    QTreeWidgetItem *root = dlg->Set_VST->topLevelItem(0);
    EXPECT_EQ(root->text(0), QStringLiteral("Settings"));
    dlg->Set_VST->setCurrentItem(root->child(1));
    EXPECT_EQ(visibleTabs(), QStringList{QStringLiteral("IP Addresses")});
    dlg->Set_VST->setCurrentItem(root);
    // The root has no page of its own, so selecting it moves on to its first child.
    EXPECT_EQ(dlg->Set_VST->currentItem(), root->child(0));
    // bAuto off and bMonitor on: Monitor_CB disabled but ticked, the Nagios panel enabled.
    group->bAuto = false;
    group->bMonitor = true;
    dlg->FormShow();
    EXPECT_FALSE(dlg->Monitor_CB->isEnabled());
    EXPECT_TRUE(dlg->Monitor_CB->isChecked());
    EXPECT_TRUE(dlg->Nagios_Panel->isEnabled());
    // Switching on and off again runs the handler of the box. Only then is the Nagios panel
    // disabled; FormShow() with bAuto off had left it enabled.
    dlg->Auto_CB->setChecked(true);
    dlg->Auto_CB->setChecked(false);
    EXPECT_FALSE(dlg->Nagios_Panel->isEnabled());
    // "apply for all group members" with only "ICMP-Ping".
    addEntry(group, QStringLiteral("127.0.0.1"))->bNotfyIp = true;
    dlg->NotifyIcmp_CB->setChecked(true);
    dlg->NotifyIp_CB->setChecked(false);
    // Applies both boxes to the members: it sets the ticked ICMP flag and also clears the IP flag
    // that was set just before.
    dlg->SetAll_TBClick();
    EXPECT_TRUE(group->PingEntries->Entry(0)->bNotfyIcmp);
    EXPECT_FALSE(group->PingEntries->Entry(0)->bNotfyIp);
    dlg->FillMemberList();
    dlg->show();
    // Lets the dialog lay itself out and paint before it is grabbed.
    QCoreApplication::processEvents();
    const QImage shot = dlg->grab().toImage();
    EXPECT_FALSE(shot.isNull());
    // Pictures are saved only when this variable names a directory; a normal run writes none.
    if (qEnvironmentVariableIsSet("ZEL_SHOT_DIR"))
        shot.save(qEnvironmentVariable("ZEL_SHOT_DIR") + QStringLiteral("/ipgroup.png"));
    dlg->Set_VST->setCurrentItem(root->child(2));
    QCoreApplication::processEvents();
    if (qEnvironmentVariableIsSet("ZEL_SHOT_DIR"))
        dlg->grab().save(qEnvironmentVariable("ZEL_SHOT_DIR") + QStringLiteral("/ipgroup_mail.png"));
    dlg->Set_VST->setCurrentItem(root->child(1));
    QCoreApplication::processEvents();
    if (qEnvironmentVariableIsSet("ZEL_SHOT_DIR"))
        dlg->grab().save(qEnvironmentVariable("ZEL_SHOT_DIR") + QStringLiteral("/ipgroup_members.png"));
    dlg->hide();
}

TEST_F(ToolboxGroupDialog, ColumnWidthsAreStoredByIndex)
{
    if (GetInstanceRegKey().isEmpty())
        GTEST_SKIP() << "no instance key for this profile";
    // Four different widths, none equal to a default checked below, so that mixed-up columns or a
    // fallback would show.
    const int widths[4] = {201, 61, 71, 90};
    for (int i = 0; i < 4; ++i)
        dlg->Ip_VST->setColumnWidth(i, widths[i]);
    // Closing stores the widths. They are then set to 20, so the values seen after FormShow() can
    // only come from the store.
    dlg->FormClose();
    for (int i = 0; i < 4; ++i)
        dlg->Ip_VST->setColumnWidth(i, 20);
    dlg->FormShow();
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(dlg->Ip_VST->columnWidth(i), widths[i]) << i;
    {
        // The block closes the store before the widths are loaded again. The value name carries
        // the column index: w_0_102 holds the 201 of column 0, and there is none for column 4.
        TRegistryStore r(ProgramProfile().ProgramName);
        ASSERT_TRUE(r.OpenKey(GetInstanceRegKey(), false));
        qint32 v = 0;
        EXPECT_TRUE(r.ReadInteger(QStringLiteral("w_0_102"), v));
        EXPECT_EQ(v, 201);
        EXPECT_FALSE(r.ValueExists(QStringLiteral("w_4_102")));
        ASSERT_TRUE(r.DeleteValue(QStringLiteral("w_3_102")));
    }
    // One value missing: the first three columns get their defaults.
    for (int i = 0; i < 4; ++i)
        dlg->Ip_VST->setColumnWidth(i, 20);
    dlg->LoadColumnWidths();
    // Columns 0 to 2 still have stored values, 201, 61 and 71, yet one missing value makes all
    // three fall back to their defaults.
    EXPECT_EQ(dlg->Ip_VST->columnWidth(0), 150);
    EXPECT_EQ(dlg->Ip_VST->columnWidth(1), 50);
    EXPECT_EQ(dlg->Ip_VST->columnWidth(2), 55);
}

// ---- the e-mail frame ---------------------------------------------------------------------------

TEST(ToolboxEmailFrame, ModesKeepTheirValuesAndTheRecordRoundTrips)
{
    // No accounts at all, so the index 42 set below matches nothing and comes back as -1.
    const QList<PMailAccount> accounts;
    TEmailConf_Frame f(accounts);
    f.ClearFrame();
    EXPECT_TRUE(f.Event_RB->isChecked());
    EXPECT_EQ(f.Level_ComboBox->currentText(), QStringLiteral("Error"));
    EXPECT_TRUE(f.SingleNotify_CB->isChecked());
    EXPECT_FALSE(f.StateOk_CB->isChecked());
    TEmailConfig c;
    // Has to come before the fields are set: receiverList is a pointer that is written through
    // below, and FreeEmailConfig() at the end is the counterpart.
    InitEmailConfig(c);
    c.bActive = true;
    c.bTimeBased = false;
    // Both modes share one spin box, so the two thresholds differ to show which of them is on
    // display.
    c.eventThresh = 15;
    c.timeThresh = 60;
    c.accountIdx = 42; // no such account
    c.bStateOk = true;
    c.sSubject = QStringLiteral("s");
    *c.receiverList = {QStringLiteral("a@b.c"), QStringLiteral("d@e.f")};
    c.lastMail = 123.5;
    f.SetConfig(c);
    EXPECT_EQ(f.Threshold_SpinEdit->value(), 15);
    EXPECT_EQ(f.Timer_Label->text(), QStringLiteral("Threshold [minutes]"));
    f.Time_RB->setChecked(true);
    EXPECT_EQ(f.Threshold_SpinEdit->value(), 60);
    EXPECT_EQ(f.Timer_Label->text(), QStringLiteral("Interval [minutes]"));
    EXPECT_FALSE(f.StateOk_CB->isEnabled());
    // Changed while the interval mode is active. Switching to events must show 15 again and not
    // 61, and the 61 must still be there when the record is read.
    f.Threshold_SpinEdit->setValue(61);
    f.Event_RB->setChecked(true);
    EXPECT_EQ(f.Threshold_SpinEdit->value(), 15);
    f.Time_RB->setChecked(true);
    TEmailConfig out;
    InitEmailConfig(out);
    // Differs from the 123.5 given to SetConfig(), so the check below shows that GetConfig()
    // leaves the time of the last mail alone.
    out.lastMail = 7;
    // GetConfig() has to fill the existing list and not put another in its place, since the record
    // owns it and frees it at the end.
    QStringList *list = out.receiverList;
    f.GetConfig(out);
    EXPECT_EQ(out.receiverList, list);
    EXPECT_EQ(*out.receiverList, *c.receiverList);
    EXPECT_EQ(out.accountIdx, -1);
    EXPECT_TRUE(out.bTimeBased);
    EXPECT_EQ(out.timeThresh, 61);
    EXPECT_EQ(out.eventThresh, 15);
    // The box is disabled in interval mode, but its value is still kept and returned.
    EXPECT_TRUE(out.bStateOk);
    EXPECT_EQ(out.lastMail, 7);
    // An empty memo must give an empty list, not a list with one empty address.
    f.Receiver_Memo->clear();
    f.GetConfig(out);
    EXPECT_TRUE(out.receiverList->isEmpty());
    FreeEmailConfig(c);
    FreeEmailConfig(out);
}

} // namespace
