// Finding hosts in the toolbox, in process (offscreen) and, as root, end to end in network
// namespaces of the test's own: the ARP reader on captured "arp" texts and with counted runs,
// the tree's filter and search, the search and filter dialogs, the column layout through the
// real store across restarts, the scan window's docking, and the scan of a /24 whose
// neighbours the test put into the namespace's table.
#include "toolbox/arpthread.h"
#include "toolbox/fr_ping.h"
#include "toolbox/frm_pingflt.h"
#include "toolbox/frm_scanip.h"
#include "toolbox/frm_search.h"
#include "toolbox/main.h"
#include "toolbox/tbsettings.h"
#include "toolbox/tbstartup.h"
#include "toolbox/vendortable.h"

#include "controls/BevelLabel.h"
#include "controls/OwnMsgDlg.h"
#include "core/ui/fr_ipaddr_mod.h"
#include "core/datadefs.h"
#include "core/progprofile.h"
#include "core/regsettings.h"
#include "engine/ui/recordlistmodel.h"
#include "platform/RegistryStore.h"
#include "tests/common/looktest.h"
#include "tests/common/testutil.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>
#include <QTreeWidget>
#include <gtest/gtest.h>

#include <optional>
#include <unistd.h>

using namespace zeltoolbox;

namespace {

// ---- ARP reader --------------------------------------------------------------------------------

TEST(ToolboxArp, ReaderTakesTheFirstLowerCaseMacOfArpTexts)
{
    // An empty mac means that the reader is to find no address. The two incomplete forms and "--
    // no entry" are what arp prints for a host it could not resolve. The row with 02:AB shows that
    // the match is for lower-case digits: one upper-case pair makes the text count as having no
    // address.
    struct Case {
        const char *name, *output, *mac;
    } cases[] = {
        {"arp -n entry",
         "Address                  HWtype  HWaddress           Flags Mask            Iface\n"
         "10.77.5.5                ether   00:00:0c:12:34:56   CM                    vA\n",
         "00:00:0c:12:34:56"},
        {"arp -n incomplete",
         "Address                  HWtype  HWaddress           Flags Mask            Iface\n"
         "10.77.5.6                         (incomplete)                              vA\n",
         ""},
        {"arp -an entry", "? (10.77.5.9) at 52:54:00:aa:bb:09 [ether] PERM on vA\n", "52:54:00:aa:bb:09"},
        {"arp -an incomplete", "? (10.77.5.7) at <incomplete> on vA\n", ""},
        {"no entry", "10.77.5.8 (10.77.5.8) -- no entry\n", ""},
        {"two entries, the first wins",
         "? (10.0.0.1) at 02:00:00:00:00:01 [ether] on a\n? (10.0.0.2) at 02:00:00:00:00:02 [ether] on a\n",
         "02:00:00:00:00:01"},
        {"upper-case digits", "? (10.0.0.3) at 02:AB:00:00:00:03 [ether] on a\n", ""},
        {"empty", "", ""},
    };
    // The case name is streamed into the check, so a failing row of the table can be told apart
    // from the others.
    for (const Case &c : cases)
        EXPECT_EQ(ExtractMacAddr(QString::fromLatin1(c.output)), QString::fromLatin1(c.mac)) << c.name;
}

// Puts a lambda in place of RunArp, so the retry loop is checked without the real program: how
// often it runs, with which arguments, and that the results can be read once IsDone reports true.
TEST(ToolboxArp, RunsArpByItsPathAtMostReqCntTimesAndPublishesWithDone)
{
    EXPECT_EQ(ArpProgram, QStringLiteral("/usr/sbin/arp"));
    // With a ReqCount of 0 or -1 nothing runs, even though an answer with an address is ready.
    // Three blank answers use up all three runs. In the fourth case the second answer holds ..:07,
    // so the loop stops after 2 runs and the third answer with ..:08 is not asked for.
    struct Case {
        qint32 reqCnt;
        QStringList outputs; // what the runs answer, in order
        int runs;
        QString mac;
    } cases[] = {
        {0, {QStringLiteral("? (1.2.3.4) at 02:00:00:00:00:01 [ether] on a")}, 0, QString()},
        {-1, {QStringLiteral("? (1.2.3.4) at 02:00:00:00:00:01 [ether] on a")}, 0, QString()},
        {3, {QString(), QString(), QString()}, 3, QString()},
        {3,
         {QStringLiteral("-- no entry"), QStringLiteral("? (1.2.3.4) at 02:00:00:00:00:07 [ether] on a"),
          QStringLiteral("? (1.2.3.4) at 02:00:00:00:00:08 [ether] on a")},
         2,
         QStringLiteral("02:00:00:00:00:07")},
        {1, {QStringLiteral("? (1.2.3.4) at 02:00:00:00:00:09 [ether] on a")}, 1, QStringLiteral("02:00:00:00:00:09")},
    };
    for (const Case &c : cases) {
        auto *t = new zeltoolbox::TArpThread(0x01020304u, nullptr);
        t->ReqCount = c.reqCnt;
        // The counter is atomic because RunArp may be called on another thread than the test's.
        // The two lists below are plain and are read only after IsDone has returned true.
        std::atomic<int> runs{0};
        QStringList programs;
        QList<QStringList> args;
        // The lambda refers to locals of this pass of the loop, so the thread has to be done
        // before the pass ends. A run beyond the prepared answers gets an empty text, which makes
        // a surplus run show up in the count instead of reading past the list.
        t->RunArp = [&](const QString &program, const QStringList &a) {
            const int i = runs++;
            programs << program;
            args << a;
            QThread::msleep(20);
            return i < c.outputs.size() ? c.outputs[i] : QString();
        };
        // Done must still be false before Start; otherwise the wait below would pass at once and
        // prove nothing.
        ASSERT_FALSE(t->IsDone());
        ASSERT_TRUE(t->Start());
        ASSERT_TRUE(zeltest::waitFor([t] { return t->IsDone(); }, 30000));
        EXPECT_EQ(runs.load(), c.runs) << c.reqCnt;
        EXPECT_EQ(t->MacAddr, c.mac) << c.reqCnt;
        EXPECT_TRUE(t->HostName.isEmpty());
        // Status stays at -1 in all five cases, also when an address was found, so it says nothing
        // about the success of the ARP part.
        EXPECT_EQ(t->Status, -1);
        // The time covers every run (each sleeps 20 ms).
        EXPECT_GE(t->TimeMs, 20 * c.runs);
        for (const QString &p : programs)
            EXPECT_EQ(p, QStringLiteral("/usr/sbin/arp"));
        for (const QStringList &a : args)
            EXPECT_EQ(a, (QStringList{"-n", "1.2.3.4"}));
        delete t;
    }
}

// ---- the tree: filter and search -----------------------------------------------------------------

class ToolboxFind : public ::testing::Test {
protected:
    // Profile, instance number and registry key are set through free functions and hold for the
    // whole process, so each test sets them again before it builds its frame.
    void SetUp() override
    {
        SetProgramProfile(profiles::Toolbox());
        SetInstanceNo(0);
        SetRegKeyOverride(QString());
        ResetSettings(QString());
        frame = new TPing_Frame(lists, nullptr);
        frame->resize(1000, 500);
    }
    // The two dialogs are shared instances reached through free functions and would outlive the
    // test, so they go first. The frame follows while the groups its rows were built from still
    // exist, and the groups go last. The loop ends because ReleaseGroupEntry takes the group out
    // of GroupList.
    void TearDown() override
    {
        FreeFindDialog();
        FreePingFilterForm();
        delete frame;
        while (!lists.GroupList.isEmpty())
            ReleaseGroupEntry(lists.GroupList.first(), &lists.GroupList, 0);
    }
    // The list size is read before the append, so the first group is initialised with 0 and the
    // second with 1. The name and the expanded state are set after InitGroupEntry, which would
    // otherwise have the last word on them.
    PGroupListEntry addGroup(const QString &name)
    {
        auto *g = new TGroupListEntry;
        InitGroupEntry(g, lists.GroupList.size());
        g->sName = name;
        g->bExpanded = true;
        lists.GroupList.append(g);
        return g;
    }
    // The key is computed from the entry itself, so the entry is added after its fields are
    // filled. The pointer is handed back to let a test set more fields, such as sInfo or resname,
    // before BuildTree.
    PPingListEntry addEntry(PGroupListEntry g, const QString &ip, bool active, const QString &descr)
    {
        auto *e = new TPingListEntry;
        InitPingListEntry(g, e);
        e->ipAddr = StrToIp(ip);
        e->bActive = active;
        e->sDescr = descr;
        g->PingEntries->Add(EntryKey(*e), e);
        return e;
    }
    // Rows are found by their position below the top row, so both helpers work only after
    // BuildTree has made the rows.
    TPingTreeItem *groupRow(int i) { return TPing_Frame::Row(frame->TopRow()->child(i)); }
    TPingTreeItem *entryRow(int g, int i) { return TPing_Frame::Row(groupRow(g)->child(i)); }
    // The five entries of the filter cases with their ICMP and IP levels.
    void buildFilterTree()
    {
        PGroupListEntry a = addGroup(QStringLiteral("alpha"));
        addEntry(a, QStringLiteral("10.0.0.1"), true, QStringLiteral("Printer lab"));
        addEntry(a, QStringLiteral("10.0.0.2"), false, QStringLiteral("router"));
        addEntry(a, QStringLiteral("10.0.1.3"), true, QStringLiteral("LAB switch"));
        addEntry(a, QStringLiteral("192.168.0.10"), false, QString());
        PGroupListEntry b = addGroup(QStringLiteral("beta"));
        addEntry(b, QStringLiteral("10.0.0.99"), false, QStringLiteral("x"));
        frame->BuildTree();
        // Each pair is the ICMP level and then the IP level. By the filter cases, 3 answers to
        // FltOk, 1 to FltErr and FltIpErr, and 0 to FltUnk, while -1 meets none of the switches
        // tried there. The levels belong to the rows and not to the list entries, so they can be
        // set only after BuildTree.
        const int levels[5][2] = {{1, -1}, {3, 3}, {2, 1}, {0, 0}, {-1, -1}};
        for (int i = 0; i < 5; ++i) {
            TPingTreeItem *r = i < 4 ? entryRow(0, i) : entryRow(1, 0);
            r->Data.IcmpLevel = levels[i][0];
            r->Data.IpLevel = levels[i][1];
        }
    }
    // Gives one character for each entry row in tree order, alpha's four and then beta's one:
    // "++--+" means that the third and fourth rows of alpha are hidden. It reads the row's own
    // flag, so a collapsed group does not count as hidden. It expects exactly two groups.
    QString shownEntries()
    {
        QString s;
        for (int g = 0; g < 2; ++g)
            for (int i = 0; i < groupRow(g)->childCount(); ++i)
                s += entryRow(g, i)->isHidden() ? QLatin1Char('-') : QLatin1Char('+');
        return s;
    }
    // Starts from a fresh TFilterConfig, which also clears the texts and leaves the two text
    // criteria off, and then switches off the ten state and level switches. A case can then turn
    // on just the criterion it is about.
    static void allOff(TFilterConfig &c)
    {
        c = TFilterConfig();
        c.FltAct = c.FltInAct = c.FltOk = c.FltWarn = c.FltErr = c.FltUnk = false;
        c.FltIpOk = c.FltIpWarn = c.FltIpErr = c.FltIpUnk = false;
    }

    zeltest::TempHome home;
    TToolboxLists lists;
    TPing_Frame *frame = nullptr;
};

TEST_F(ToolboxFind, FilterKeepsARowWhenOneSwitchedOnCriterionHolds)
{
    buildFilterTree();
    // The criteria are joined by "or": FltAct brings the active rows 0 and 2, FltOk adds the
    // inactive row 1 with level 3, which gives "+++--". A text criterion that is on but empty fits
    // no row, rather than all of them, and a text whose switch is off is ignored.
    struct Case {
        const char *name;
        std::function<void(TFilterConfig &)> set;
        const char *shown; // alpha's four entries, then beta's one
    } cases[] = {
        {"defaults", [](TFilterConfig &c) { c = TFilterConfig(); }, "+++++"},
        {"every switch off", [](TFilterConfig &c) { allOff(c); }, "-----"},
        {"FltErr only", [](TFilterConfig &c) { allOff(c), c.FltErr = true; }, "+----"},
        {"FltAct and FltOk", [](TFilterConfig &c) { allOff(c), c.FltAct = c.FltOk = true; }, "+++--"},
        {"FltInAct only", [](TFilterConfig &c) { allOff(c), c.FltInAct = true; }, "-+-++"},
        {"FltUnk only", [](TFilterConfig &c) { allOff(c), c.FltUnk = true; }, "---+-"},
        {"FltIpErr only", [](TFilterConfig &c) { allOff(c), c.FltIpErr = true; }, "--+--"},
        {"address text", [](TFilterConfig &c) { allOff(c), c.FltIpAct = true, c.FltIp = "10.0.0."; }, "++--+"},
        {"empty address text", [](TFilterConfig &c) { allOff(c), c.FltIpAct = true, c.FltIp = ""; }, "-----"},
        {"address text off", [](TFilterConfig &c) { allOff(c), c.FltIp = "10.0.0."; }, "-----"},
        {"description upper-cased", [](TFilterConfig &c) { allOff(c), c.FltDescAct = true, c.FltDesc = "lAb"; },
         "+-+--"},
        {"empty description text", [](TFilterConfig &c) { allOff(c), c.FltDescAct = true; }, "-----"},
    };
    for (const Case &c : cases) {
        c.set(TbSettings.FilterConfig);
        frame->ApplyFilter(true);
        EXPECT_EQ(shownEntries().toStdString(), c.shown) << c.name;
        // The top row and the groups stay visible even where all their entries are hidden, as in
        // "-----"; otherwise the tree would be blank and leave no row to take the focus.
        EXPECT_FALSE(frame->TopRow()->isHidden()) << c.name;
        EXPECT_FALSE(groupRow(0)->isHidden()) << c.name;
        EXPECT_FALSE(groupRow(1)->isHidden()) << c.name;
        EXPECT_TRUE(groupRow(0)->isExpanded()) << c.name;
    }
    // Off shows every entry row, also one hidden by something else.
    entryRow(0, 1)->setHidden(true);
    frame->ApplyFilter(false);
    EXPECT_EQ(shownEntries(), QStringLiteral("+++++"));
    // TbSettings is global and outlives the fixture, so the filter is put back for the tests that
    // follow.
    TbSettings.FilterConfig = TFilterConfig();
}

TEST_F(ToolboxFind, FilterKeepsAVisibleFocusElseFocusesTheTopRow)
{
    buildFilterTree();
    allOff(TbSettings.FilterConfig);
    TbSettings.FilterConfig.FltErr = true;
    // Row 0 has ICMP level 1 and passes FltErr, so the filter has to leave the focus on it and
    // select it.
    frame->Ping_VST->setCurrentItem(entryRow(0, 0));
    frame->ApplyFilter(true);
    EXPECT_EQ(frame->Ping_VST->currentItem(), entryRow(0, 0));
    EXPECT_TRUE(entryRow(0, 0)->isSelected());
    // This row is hidden at the moment it gets the focus. The next filter shows it and hides row
    // 0, so the focus is judged by the state after filtering and not by the one before.
    frame->Ping_VST->setCurrentItem(entryRow(0, 1));
    TbSettings.FilterConfig.FltErr = false;
    TbSettings.FilterConfig.FltOk = true; // the focused row stays, the first goes
    frame->ApplyFilter(true);
    EXPECT_EQ(frame->Ping_VST->currentItem(), entryRow(0, 1));
    TbSettings.FilterConfig.FltOk = false;
    // Now no criterion is on and the focused row disappears as well. The focus must not stay on a
    // hidden row, so it moves to the top row, which is also selected.
    frame->ApplyFilter(true);
    EXPECT_EQ(frame->Ping_VST->currentItem(), frame->TopRow());
    EXPECT_TRUE(frame->TopRow()->isSelected());
    TbSettings.FilterConfig = TFilterConfig();
}

TEST_F(ToolboxFind, FilterDialogAppliesClosesAndSetsAll)
{
    buildFilterTree();
    TbSettings.FilterConfig = TFilterConfig();
    // The result view is switched on first, so that the check after Ok can show that applying the
    // filter releases it.
    frame->Success_TB->setChecked(true);
    frame->FilterEdit_TB->click();
    TPingFilter_Form *f = PingFilterForm();
    ASSERT_TRUE(f->isVisible());
    EXPECT_EQ(f->windowTitle(), QStringLiteral("Set Filter"));
    // The ticks come from FilterConfig: the state switches are on by default, the text criteria
    // off.
    EXPECT_TRUE(f->FltAct_CB->isChecked());
    EXPECT_FALSE(f->FltDescr_CB->isChecked());

    // "Reset All" changes FilterConfig at once; Apply hides every entry, the groups stay.
    f->DecheckAll_TB->click();
    EXPECT_FALSE(TbSettings.FilterConfig.FltAct);
    EXPECT_FALSE(TbSettings.FilterConfig.FltIpUnk);
    EXPECT_FALSE(f->FltOk_CB->isChecked());
    f->Ok_BitBtn->click();
    EXPECT_EQ(shownEntries(), QStringLiteral("-----"));
    EXPECT_FALSE(groupRow(0)->isHidden());
    EXPECT_TRUE(frame->Filter_TB->isChecked());
    EXPECT_FALSE(frame->Success_TB->isChecked());

    // "Set All" switches the text criteria on too and brings the stored text back.
    f->FltDescr_Edit->setText(QStringLiteral("typed"));
    f->CheckAll_TB->click();
    EXPECT_TRUE(TbSettings.FilterConfig.FltIpAct);
    EXPECT_TRUE(TbSettings.FilterConfig.FltDescAct);
    EXPECT_TRUE(TbSettings.FilterConfig.FltAct);
    // "typed" was not stored, since neither Ok nor Close was pressed after it. Setting all fills
    // the fields from FilterConfig again, where the text is still empty.
    EXPECT_EQ(f->FltDescr_Edit->text(), QString());
    f->Ok_BitBtn->click();
    EXPECT_EQ(shownEntries(), QStringLiteral("+++++"));

    // Close stores without filtering; the next filter click applies it.
    f->FltAct_CB->setChecked(false);
    f->FltInAct_CB->setChecked(false);
    f->FltOk_CB->setChecked(false);
    f->FltWarn_CB->setChecked(false);
    f->FltUnk_CB->setChecked(false);
    f->FltIpOk_CB->setChecked(false);
    f->FltIpWarn_CB->setChecked(false);
    f->FltIpErr_CB->setChecked(false);
    f->FltIpUnk_CB->setChecked(false);
    f->FltIp_CB->setChecked(false);
    f->FltDescr_CB->setChecked(false);
    // FltErr_CB is the one box still ticked, so the stored filter lets just the first row of alpha
    // through. The tree still shows all five rows from the earlier Ok, which proves that closing
    // writes the settings without filtering.
    f->Close_TB->click();
    EXPECT_FALSE(f->isVisible());
    EXPECT_FALSE(TbSettings.FilterConfig.FltAct);
    EXPECT_TRUE(TbSettings.FilterConfig.FltErr);
    EXPECT_EQ(shownEntries(), QStringLiteral("+++++"));
    // Filter_TB is still down from the last Ok, so two clicks are needed: the first releases it,
    // the second filters with what Close has stored.
    frame->Filter_TB->click(); // off
    frame->Filter_TB->click(); // on again: the stored filter
    EXPECT_EQ(shownEntries(), QStringLiteral("+----"));

    // A result view closes the filter window.
    frame->FilterEdit_TB->click();
    ASSERT_TRUE(f->isVisible());
    frame->Fail_TB->click();
    EXPECT_FALSE(f->isVisible());
    EXPECT_FALSE(frame->Filter_TB->isChecked());
    TbSettings.FilterConfig = TFilterConfig();
}

TEST_F(ToolboxFind, SearchWalksTheTreeAndContinuesAtTheSibling)
{
    PGroupListEntry a = addGroup(QStringLiteral("alpha"));
    addEntry(a, QStringLiteral("10.0.0.1"), true, QStringLiteral("web1"));
    // The info text sits on an entry in the middle of the tree, so that later searches have it
    // once before and once behind their start.
    addEntry(a, QStringLiteral("10.0.0.2"), true, QStringLiteral("db"))->sInfo = QStringLiteral("rack 7");
    PGroupListEntry b = addGroup(QStringLiteral("beta"));
    addEntry(b, QStringLiteral("10.0.0.3"), true, QStringLiteral("web2"))->resname = QStringLiteral("alpha-host");
    frame->BuildTree();
    frame->Description_TB->setChecked(true);
    TFindDialog_Form *d = FindDialog();
    frame->ShowSearch(false);
    ASSERT_TRUE(d->isVisible());
    EXPECT_TRUE(frame->Search_TB->isChecked());
    // Fills the dialog's fields directly and calls FindNext, bypassing the dialog's own button and
    // history. It returns the focused row, or nullptr when the search left NotFound set, so that a
    // focus left over from an earlier hit is not taken for a result.
    const auto search = [&](const QString &text, int col, bool back = false, bool exact = false) {
        TbSettings.SearchCol = col;
        d->SearchText = text;
        d->Backward = back ? 1 : 0;
        d->CaseSensitive = exact;
        frame->FindNext(d);
        return d->NotFound ? nullptr : frame->Ping_VST->currentItem();
    };
    EXPECT_EQ(search("WEB", colDescr), entryRow(0, 0));
    // After a hit the next search starts at the hit's next sibling, here "db". From there the
    // search passes on into the next group and reaches web2.
    EXPECT_EQ(frame->SearchStart, entryRow(0, 1));
    EXPECT_EQ(search("WEB", colDescr), entryRow(1, 0));
    // The last entry of its group is found again on every further search.
    EXPECT_EQ(search("WEB", colDescr), entryRow(1, 0));
    EXPECT_EQ(search("WEB", colDescr), entryRow(1, 0));
    EXPECT_EQ(frame->Ping_VST->selectedItems(), (QList<QTreeWidgetItem *>{entryRow(1, 0)}));
    // Backward from there: the hit's previous sibling is none, so it starts at the hit.
    EXPECT_EQ(search("web1", colDescr, true), entryRow(0, 0));
    // With case taken into account "Web1" differs from "web1", so the same text that was just
    // found now gives no hit and the label comes up.
    EXPECT_EQ(search("Web1", colDescr, false, true), nullptr);
    EXPECT_TRUE(d->NotFound_Label->isVisibleTo(d));
    frame->Ping_VST->setCurrentItem(frame->TopRow());
    // Group rows are searched too, by their names. The hit also has to hide the label again.
    EXPECT_EQ(search("alpha", colDescr), groupRow(0));
    EXPECT_FALSE(d->NotFound_Label->isVisibleTo(d));
    // With "show description" up the description column means the resolved names.
    frame->Description_TB->setChecked(false);
    frame->SearchStart = nullptr;
    frame->Ping_VST->setCurrentItem(frame->TopRow());
    EXPECT_EQ(search("alpha", colDescr), entryRow(1, 0));
    EXPECT_EQ(search("web", colDescr), nullptr);
    // Addresses and info texts; hidden and collapsed rows are searched too.
    groupRow(1)->setExpanded(false);
    entryRow(1, 0)->setHidden(true);
    frame->Ping_VST->setCurrentItem(frame->TopRow());
    frame->SearchStart = nullptr;
    EXPECT_EQ(search("10.0.0.3", colIp), entryRow(1, 0));
    // The search starts at the last hit in beta and runs to the end of the tree without wrapping
    // round, so it misses "rack 7" in alpha. The backward search from the same place finds it.
    EXPECT_EQ(search("RACK", colInfo), nullptr); // only before the start row
    EXPECT_EQ(search("RACK", colInfo, true), entryRow(0, 1));
    // A click while the dialog is open makes the next search start at that row.
    frame->Ping_VST->setCurrentItem(entryRow(0, 1));
    // setCurrentItem does not emit itemClicked, so the signal is sent by hand to stand for the
    // mouse click.
    emit frame->Ping_VST->itemClicked(entryRow(0, 1), 0);
    EXPECT_EQ(frame->SearchStart, entryRow(0, 1));
    frame->Description_TB->setChecked(true);
    // Starting at "db", the search goes on to web2 in beta, although that row is hidden and its
    // group collapsed; web1 lies before the start.
    EXPECT_EQ(search("web", colDescr), entryRow(1, 0));
    // Closing the dialog releases the button.
    d->close();
    EXPECT_FALSE(frame->Search_TB->isChecked());
    // Tag is 1 while the dialog is open and 0 after it was closed, in step with the button's
    // checked state.
    EXPECT_EQ(frame->Search_TB->property("Tag").toInt(), 0);
}

TEST_F(ToolboxFind, SearchButtonAndCtrlFRestoreAMinimisedDialog)
{
    frame->BuildTree();
    TFindDialog_Form *d = FindDialog();
    frame->Search_TB->click();
    ASSERT_TRUE(d->isVisible());
    EXPECT_EQ(frame->Search_TB->property("Tag").toInt(), 1);
    // A second press while it is open brings it back instead of closing it.
    frame->Search_TB->click();
    // A click flips a checkable button, so the second press alone would release it. That it is
    // still down shows that the handler sets it back to match the open dialog.
    EXPECT_TRUE(d->isVisible());
    EXPECT_TRUE(frame->Search_TB->isChecked());
    d->showMinimized();
    ASSERT_TRUE(d->isMinimized());
    frame->ShowSearch(true); // Ctrl+F
    EXPECT_TRUE(d->isVisible());
    EXPECT_FALSE(d->isMinimized());
    // Leaving the page hides the dialog and releases the button, but the frame can open it again
    // with the next Ctrl+F.
    frame->SetSearchVisible(false); // another page
    EXPECT_FALSE(d->isVisible());
    EXPECT_FALSE(frame->Search_TB->isChecked());
    frame->ShowSearch(true);
    EXPECT_TRUE(d->isVisible());
    d->close();
}

TEST_F(ToolboxFind, SearchDialogHistoryColumnAndBinding)
{
    TFindDialog_Form *d = FindDialog();
    // The file does not exist yet, so the first part works with the history in memory. It lies in
    // the temporary home.
    d->HistoryFile = home.file(QStringLiteral("search.txt"));
    int finds = 0;
    // A counter takes the place of the search itself, so the number of searches can be compared
    // with the number of presses.
    d->OnFind = [&finds](TFindDialog_Form *) { ++finds; };
    TbSettings.SearchCol = 1;
    d->show();
    EXPECT_EQ(d->windowTitle(), QStringLiteral("Search & Find"));
    EXPECT_TRUE(d->Descr_RB->isChecked());
    // An empty text enters the history once and runs no search.
    d->Search_TBClick();
    d->Search_TBClick();
    EXPECT_EQ(d->History, QStringList{QString()});
    EXPECT_EQ(finds, 0);
    // Removes the empty entry, so that the 21 texts below meet a history of known length.
    d->History.clear();
    // The newest text goes to the front and the list is cut at 20: after text21 the first entry is
    // "text21" and "text1" has dropped off, which leaves "text2" as the last.
    for (int i = 1; i <= 21; ++i) {
        d->Search_ComboBox->setEditText(QStringLiteral("text%1").arg(i));
        d->Search_TBClick();
    }
    EXPECT_EQ(finds, 21);
    ASSERT_EQ(d->History.size(), 20);
    EXPECT_EQ(d->History.first(), QStringLiteral("text21"));
    EXPECT_EQ(d->History.last(), QStringLiteral("text2"));
    const QStringList before = d->History;
    // The history compares without regard to case: "TEXT5" counts as the existing "text5", so
    // nothing is added or moved to the front. The search still uses the text as typed, which
    // matters when case is taken into account.
    d->Search_ComboBox->setEditText(QStringLiteral("TEXT5"));
    d->Search_TBClick();
    EXPECT_EQ(d->History, before);
    EXPECT_EQ(d->SearchText, QStringLiteral("TEXT5"));
    EXPECT_EQ(d->Search_ComboBox->count(), 20);
    // The column is taken at the press.
    d->Info_RB->setChecked(true);
    // Switching the radio button alone does not set the column; the press does. IP_RB stands for
    // column 0, Descr_RB for 1 and Info_RB for 2.
    d->Search_TBClick();
    EXPECT_EQ(TbSettings.SearchCol, 2);
    // "nothing found!" until the next press.
    d->SetNotFound(true);
    EXPECT_TRUE(d->NotFound_Label->isVisible());
    d->Search_TBClick();
    EXPECT_FALSE(d->NotFound_Label->isVisible());
    d->close();

    // The history file replaces the history at the next showing and is never written.
    const QByteArray file = "alpha\nbeta\n";
    ASSERT_TRUE(zeltest::writeFile(d->HistoryFile, file));
    TbSettings.SearchCol = 0;
    d->show();
    // The two lines of the file replace the 20 texts from before instead of being added to them.
    EXPECT_EQ(d->History, (QStringList{"alpha", "beta"}));
    EXPECT_TRUE(d->IP_RB->isChecked());
    EXPECT_EQ(d->Search_ComboBox->currentText(), QString());
    d->Search_ComboBox->setEditText(QStringLiteral("gamma"));
    d->Search_TBClick();
    d->close();
    EXPECT_EQ(zeltest::readFile(d->HistoryFile), file);

    // The dialog serves the window that opened it last.
    TScanIp_Form scan;
    QStringList boxes;
    // Messages are collected instead of shown, so no modal box can hold up the test.
    scan.ShowMessage = [&boxes](const QString &t) { boxes << t; };
    frame->BuildTree();
    frame->ShowSearch(false);
    // The frame opened the dialog first, so this call has to take it over: the search that follows
    // must reach the scan window and not the tree.
    scan.Search_TBClick();
    ASSERT_TRUE(d->isVisible());
    EXPECT_TRUE(scan.Search_TB->isChecked());
    d->Search_ComboBox->setEditText(QStringLiteral("nowhere"));
    d->Search_TBClick();
    // The scan window reports a miss through its message and leaves the dialog's NotFound alone,
    // unlike the tree, which uses the label in the dialog.
    EXPECT_EQ(boxes, QStringList{"nothing found"});
    EXPECT_FALSE(d->NotFound);
    // The dialog outlives the local scan window. It is closed while scan still exists, because
    // closing releases that window's button.
    d->close();
    EXPECT_FALSE(scan.Search_TB->isChecked());
}

// A segment field that is no octet stops the scan with a message and marks the field: the
// window never scans a segment other than the one it shows.
TEST_F(ToolboxFind, ScanRefusesAFieldThatIsNoOctet)
{
    TScanIp_Form scan;
    QStringList boxes;
    scan.ShowMessage = [&boxes](const QString &t) { boxes << t; };
    // The fields start with a whole, valid address, so that the third field alone is to blame for
    // the refusal.
    scan.ScanIpAddr_Frame->SetIpAddr(QStringLiteral("127.0.0.0"));
    scan.ScanIpAddr_Frame->Ip3_Edit->clear();
    // The text is typed key by key, so it passes through the field's own input handling as it
    // would for a user.
    QTest::keyClicks(scan.ScanIpAddr_Frame->Ip3_Edit, QStringLiteral("300"));
    scan.Start_TB->click();
    EXPECT_FALSE(scan.Scanning());
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_TRUE(boxes[0].contains(QStringLiteral("\"127.0.300.0\" is no IPv4 address"))) << boxes[0].toStdString();
    // Fields are counted from 0, so 2 is the third field, the one holding 300. The first field is
    // valid and must stay unmarked.
    EXPECT_TRUE(scan.ScanIpAddr_Frame->FieldMarked(2));
    EXPECT_FALSE(scan.ScanIpAddr_Frame->FieldMarked(0));
}

// The segment is stored at the close only as the fields show it whole: a window closed before
// its first show (empty fields) or with an octet out of range keeps the stored segment.
TEST_F(ToolboxFind, ScanSegmentIsStoredOnlyWhenTheFieldsHoldAnAddress)
{
    struct Case {
        const char *fields; // empty: never set
        const char *third;  // typed over the third field, or nullptr
        qint32 stored;
    } cases[] = {
        {"", nullptr, 0x7F000100},
        {"127.0.5.0", "300", 0x7F000100},
        {"127.0.5.0", nullptr, 0x7F000500},
    };
    for (const Case &c : cases) {
        TbSettings.IniScanIpAddr = 0x7F000100;
        TScanIp_Form scan;
        if (*c.fields)
            scan.ScanIpAddr_Frame->SetIpAddr(QString::fromLatin1(c.fields));
        else
            for (QLineEdit *e : {scan.ScanIpAddr_Frame->Ip1_Edit, scan.ScanIpAddr_Frame->Ip2_Edit,
                                 scan.ScanIpAddr_Frame->Ip3_Edit, scan.ScanIpAddr_Frame->Ip4_Edit})
                e->clear();
        // 300 is typed over the 5, which makes 127.0.300.0. This is no address, so the seeded
        // segment has to survive.
        if (c.third) {
            scan.ScanIpAddr_Frame->Ip3_Edit->clear();
            QTest::keyClicks(scan.ScanIpAddr_Frame->Ip3_Edit, QString::fromLatin1(c.third));
        }
        scan.SaveState();
        EXPECT_EQ(TbSettings.IniScanIpAddr, c.stored) << c.fields << " " << (c.third ? c.third : "");
    }
}

TEST_F(ToolboxFind, ScanWindowSearchesNamesAndVendors)
{
    TScanIp_Form scan;
    QStringList boxes;
    scan.ShowMessage = [&boxes](const QString &t) { boxes << t; };
    std::vector<std::unique_ptr<TPingListEntry>> rows;
    // Each pair is a host name and a vendor. "cisco" occurs once as a vendor, in row 1, and once
    // in a name, in row 3, so finding both proves that the search covers the two columns.
    const char *data[4][2] = {{"printer", "Acme"}, {"", "Cisco Systems"}, {"files", ""}, {"cisco-gw", "Other"}};
    for (auto &r : data) {
        rows.push_back(std::make_unique<TPingListEntry>());
        rows.back()->resname = QLatin1String(r[0]);
        rows.back()->macresname = QLatin1String(r[1]);
        // The model gets a plain pointer, while the vector keeps the ownership.
        scan.Scan_Model->Append(rows.back().get());
    }
    TFindDialog_Form *d = FindDialog();
    scan.Search_TBClick();
    ASSERT_TRUE(d->isVisible());
    const auto find = [&](const QString &text, bool back = false, bool exact = false) {
        d->SearchText = text;
        d->Backward = back ? 1 : 0;
        d->CaseSensitive = exact;
        scan.FindNext(d);
        return scan.Scan_VST->currentIndex().row();
    };
    // The search runs from row 1 to row 3. Row 3 is the last, so there is no next row and
    // NextSearchNode becomes -1. Turned backward, the search finds row 3 once more and then row 1.
    EXPECT_EQ(find("CISCO"), 1);
    EXPECT_EQ(find("CISCO"), 3);
    EXPECT_EQ(scan.NextSearchNode, -1);
    EXPECT_EQ(find("cisco", true), 3);
    EXPECT_EQ(find("cisco", true), 1);
    EXPECT_TRUE(boxes.isEmpty());
    // "Printer" differs from "printer" in case, so the exact search misses and the message appears
    // for the first time.
    find("Printer", false, true);
    EXPECT_EQ(boxes, QStringList{"nothing found"});
    scan.Scan_VST->setCurrentIndex(scan.Scan_Model->index(2, 0));
    // A click makes the current row the start of the next search. The start row itself is
    // searched: "files" in row 2 contains an "i" and is found at once.
    scan.Scan_VSTClick();
    EXPECT_EQ(scan.NextSearchNode, 2);
    EXPECT_EQ(find("i"), 2);
    d->close();
    // The rows vector is declared after scan and so is destroyed before it. Without this the model
    // would be left with pointers to deleted entries.
    scan.Scan_Model->Clear();
}

// ---- the window: column layout and the scan window's docking ------------------------------------

class ToolboxFindWindow : public ::testing::Test {
protected:
    // The scan window need not be docked yet when ToolboxStart returns, so the tests wait for that
    // state before they look at pages or stored values.
    void start()
    {
        form = ToolboxStart({});
        ASSERT_TRUE(form);
        ASSERT_TRUE(zeltest::waitFor([this] { return ScanWindow() && ScanWindow()->Docked(); }));
    }
    // The pointer is cleared because TearDown uses it to tell whether the toolbox still has to be
    // ended.
    void stop()
    {
        ToolboxEnd();
        form = nullptr;
    }
    void TearDown() override
    {
        // An ASSERT that fails leaves the test body early, with the toolbox still running; it is
        // ended here so that the next test can start its own.
        if (form)
            stop();
        TMsgDlg::SetAnswerHook(nullptr);
    }
    TRegistryStore store()
    {
        TRegistryStore r(ProgramProfile().ProgramName);
        return r;
    }
    // Gives the visual place of twelve columns, listed in the order of their default places;
    // columns 0, 7 and 8 are left out. In the default layout the result therefore counts up from 3
    // to 14.
    QList<int> positions()
    {
        QList<int> p;
        const int cols[12] = {1, 2, 3, 10, 12, 11, 13, 14, 4, 5, 9, 6};
        for (int c : cols)
            p << form->Ping_Frame->Ping_VST->header()->visualIndex(c);
        return p;
    }

    // Members are built in the order of their declaration, so home must stand before runtime,
    // which needs its path.
    zeltest::TempHome home;
    zeltest::EnvVar runtime{"XDG_RUNTIME_DIR", home.path().toUtf8()};
    TZelmora_MainForm *form = nullptr;
};

TEST_F(ToolboxFindWindow, ColumnLayoutSurvivesARestartAndFallsBackToTheDefaults)
{
    start();
    TPing_Frame *f = form->Ping_Frame;
    EXPECT_EQ(positions(), (QList<int>{3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14}));
    for (QAction *a : f->PopupMenu1->actions())
        EXPECT_TRUE(a->isChecked()) << a->text().toStdString();
    // Info hidden, Result moved, the tree sorted by Description descending, a width changed.
    QAction *info = f->PopupMenu1->actions().at(11);
    // The menu is addressed by position, so the tag is checked first to make sure that the action
    // belongs to the column meant.
    ASSERT_EQ(info->property("Tag").toInt(), 6);
    info->trigger();
    ASSERT_TRUE(f->Ping_VST->isColumnHidden(6));
    QAction *response = f->PopupMenu1->actions().at(8);
    ASSERT_EQ(response->property("Tag").toInt(), 4);
    QHeaderView *h = f->Ping_VST->header();
    // Column 3 goes from place 5 to place 12 and the seven columns between move up by one.
    // positions() then gives 3, 4, 12, 5, 6, 7, 8, 9, 10, 11, 13, 14.
    h->moveSection(h->visualIndex(3), 12);
    // The first click sorts by the column ascending, the second on the same column turns the order
    // round.
    f->Ping_VSTHeaderClick(1);
    f->Ping_VSTHeaderClick(1);
    f->Ping_VST->setColumnWidth(4, 177);
    const QList<int> moved = positions();
    // The width is set before the column is hidden. Qt reports 0 as the width of a hidden column,
    // so 177 has to be remembered separately to get into the store.
    response->trigger(); // a hidden column keeps its width for the next start
    stop();

    {
        // The store is read after the toolbox has ended, when the layout has been written. v_
        // holds whether a column is shown, s_ the sort column and sd_ its direction, where 1 is
        // descending. Column 7 has no stored width and column 0 no stored place.
        TRegistryStore r = store();
        ASSERT_TRUE(r.OpenKeyReadOnly(GetInstanceRegKey()));
        bool shown = true;
        ASSERT_TRUE(r.ReadBool(QStringLiteral("v_6_101"), shown));
        EXPECT_FALSE(shown);
        qint32 v = 0;
        ASSERT_TRUE(r.ReadInteger(QStringLiteral("s_101"), v));
        EXPECT_EQ(v, 1);
        ASSERT_TRUE(r.ReadInteger(QStringLiteral("sd_101"), v));
        EXPECT_EQ(v, 1);
        EXPECT_FALSE(r.ValueExists(QStringLiteral("w_7_101")));
        EXPECT_FALSE(r.ValueExists(QStringLiteral("p_0_101")));
    }

    start();
    f = form->Ping_Frame;
    EXPECT_TRUE(f->Ping_VST->isColumnHidden(6));
    EXPECT_FALSE(f->PopupMenu1->actions().at(11)->isChecked());
    EXPECT_EQ(positions(), moved);
    EXPECT_TRUE(f->Ping_VST->isColumnHidden(4));
    // Showing the column again is what makes its width readable; it must come back as 177 and not
    // as the default of 150.
    f->PopupMenu1->actions().at(8)->trigger();
    EXPECT_EQ(f->Ping_VST->columnWidth(4), 177);
    EXPECT_EQ(f->SortColumn(), 1);
    EXPECT_EQ(f->SortOrder(), Qt::DescendingOrder);
    stop();

    // One value missing: default widths and visibility, the sort read before stays.
    {
        TRegistryStore r = store();
        ASSERT_TRUE(r.OpenKey(GetInstanceRegKey(), false));
        // Removing a single width is enough to drop the layout as a whole: the hidden column 6 is
        // shown again, the moved column returns to its place, and column 4 gets 150 although its
        // own value of 177 is still stored.
        ASSERT_TRUE(r.DeleteValue(QStringLiteral("w_14_101")));
    }
    start();
    f = form->Ping_Frame;
    EXPECT_FALSE(f->Ping_VST->isColumnHidden(6));
    EXPECT_TRUE(f->PopupMenu1->actions().at(11)->isChecked());
    EXPECT_EQ(positions(), (QList<int>{3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14}));
    EXPECT_EQ(f->Ping_VST->columnWidth(4), 150);
    EXPECT_EQ(f->SortColumn(), 1);
    EXPECT_EQ(f->SortOrder(), Qt::DescendingOrder);
}

TEST_F(ToolboxFindWindow, ScanWindowDocksFloatsAndNeverCloses)
{
    start();
    TScanIp_Form *s = ScanWindow();
    EXPECT_FALSE(s->isWindow());
    // Docked, it is the page control's third page "Scan", beside the visible "Ping".
    const int page = form->PageControl1->indexOf(s);
    EXPECT_EQ(page, 2);
    EXPECT_EQ(form->PageControl1->tabText(page), QStringLiteral("         Scan         "));
    EXPECT_TRUE(form->PageControl1->isTabVisible(page));
    // The page at index 1 exists but its tab is hidden, so "Scan" has index 2 although it appears
    // as the second tab.
    EXPECT_FALSE(form->PageControl1->isTabVisible(1));
    EXPECT_FALSE(s->Dock_TB->isVisibleTo(s));
    EXPECT_EQ(s->Label1->text(), QStringLiteral("IP-Segment to scan"));
    // The proposed segment ends in 0.
    EXPECT_EQ(s->ScanIpAddr_Frame->GetIpAddr(), QStringLiteral("127.0.0.0"));
    {
        // Each look at the store has its own block, so the store object is gone before the toolbox
        // or the next block uses the same key.
        TRegistryStore r = store();
        ASSERT_TRUE(r.OpenKeyReadOnly(GetInstanceRegKey()));
        EXPECT_TRUE(r.ValueExists(QStringLiteral("PosTop_zelmora_scan_0")));
        EXPECT_TRUE(r.ValueExists(QStringLiteral("DimHeight_zelmora_scan_0")));
    }
    {
        TRegistryStore r = store();
        ASSERT_TRUE(r.OpenKey(GetInstanceRegKey(), false));
        for (const char *n :
             {"PosTop_zelmora_scan_0", "PosLeft_zelmora_scan_0", "DimWidth_zelmora_scan_0", "DimHeight_zelmora_scan_0"})
            ASSERT_TRUE(r.DeleteValue(QLatin1String(n)));
    }
    // Floating: the stored geometry is missing, so the defaults 50, 50, 600, 400 apply.
    emit form->PageControl1->tabBarDoubleClicked(page);
    // Floating takes the window out of the page control and makes it a top-level window, so its
    // page index becomes -1.
    ASSERT_TRUE(s->isWindow());
    EXPECT_EQ(form->PageControl1->indexOf(s), -1);
    EXPECT_FALSE(s->Docked());
    // The window is moved away and the four values are deleted again before events run. The wait
    // below can then succeed only if the geometry is applied after the double click has been
    // handled, and from the defaults.
    s->move(300, 300);
    {
        TRegistryStore r = store();
        ASSERT_TRUE(r.OpenKey(GetInstanceRegKey(), false));
        for (const char *n :
             {"PosTop_zelmora_scan_0", "PosLeft_zelmora_scan_0", "DimWidth_zelmora_scan_0", "DimHeight_zelmora_scan_0"})
            r.DeleteValue(QLatin1String(n));
    }
    ASSERT_TRUE(zeltest::waitFor([s] { return s->geometry() == QRect(50, 50, 600, 400); }));
    EXPECT_TRUE(s->Dock_TB->isVisible());
    // Closing the floating window docks it again; it never closes.
    s->resize(640, 420);
    EXPECT_FALSE(s->close());
    EXPECT_FALSE(s->isWindow());
    EXPECT_TRUE(s->Docked());
    EXPECT_EQ(form->PageControl1->indexOf(s), 2);
    {
        TRegistryStore r = store();
        ASSERT_TRUE(r.OpenKeyReadOnly(GetInstanceRegKey()));
        qint32 w = 0;
        ASSERT_TRUE(r.ReadInteger(QStringLiteral("DimWidth_zelmora_scan_0"), w));
        EXPECT_EQ(w, 640);
    }
    // Docking again shows the "Scan" page. On the tree's page Ctrl+F opens the tree's search;
    // the page change closes it.
    EXPECT_EQ(form->PageControl1->currentIndex(), 2);
    form->PageControl1->setCurrentIndex(0);
    // The key goes to the main window and not to the tree, so the shortcut has to work from there
    // and open the search of the page being shown.
    QTest::keyClick(form, Qt::Key_F, Qt::ControlModifier);
    EXPECT_TRUE(FindDialog()->isVisible());
    form->PageControl1->setCurrentIndex(2);
    EXPECT_FALSE(FindDialog()->isVisible());
    form->PageControl1->setCurrentIndex(0);
    stop();
    TRegistryStore r = store();
    ASSERT_TRUE(r.OpenKeyReadOnly(GetInstanceRegKey()));
    EXPECT_TRUE(r.ValueExists(QStringLiteral("w_4_103")));
}

} // namespace

// ---- the scan end to end in network namespaces -------------------------------------------------

namespace {

// Runs a command as given (argument list); its exit code.
int run(const QStringList &cmd, QByteArray *out = nullptr)
{
    // A failure is reported with the command and its error text but does not end the test; callers
    // that depend on the command compare the exit code in an ASSERT.
    QByteArray err;
    const int rc = zeltest::runProgram(cmd.first(), cmd.mid(1), out, &err, 120000);
    if (rc != 0)
        ADD_FAILURE() << cmd.join(' ').toStdString() << " -> " << rc << ": " << err.toStdString();
    return rc;
}

// Two namespaces joined by a veth pair; the scanner's end holds 10.77.<n>.1/24 and three
// static neighbours .5, .9, .10; its hosts file names .9 and .77 (no neighbour).
class ToolboxScanNetns : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Skipping in SetUp skips the test body, but TearDown still runs, which is why it asks
        // whether the namespaces were made.
        if (getuid() != 0)
            GTEST_SKIP() << "needs root (network namespaces)";
        if (!QFile::exists(QStringLiteral("/usr/sbin/ip")) && !QFile::exists(QStringLiteral("/sbin/ip")))
            GTEST_SKIP() << "needs the ip program";
        if (!QFile::exists(ArpProgram))
            GTEST_SKIP() << "needs /usr/sbin/arp (net-tools)";
        // The process number goes into the names, so that test runs side by side do not get in
        // each other's way. The third octet lies between 20 and 219: process 4321 gives 4321 % 200
        // + 20 = 141 and so "10.77.141.".
        const QString id = QString::number(getpid());
        nsA = QStringLiteral("zt39a") + id;
        nsB = QStringLiteral("zt39b") + id;
        net = QStringLiteral("10.77.%1.").arg(getpid() % 200 + 20);
        ASSERT_EQ(run({"ip", "netns", "add", nsA}), 0);
        ASSERT_EQ(run({"ip", "netns", "add", nsB}), 0);
        made = true;
        // The peer is created directly in the second namespace. Both ends have to be set up
        // further below before the link carries anything.
        ASSERT_EQ(run({"ip", "-n", nsA, "link", "add", "vA", "type", "veth", "peer", "name", "vB", "netns", nsB}), 0);
        ASSERT_EQ(run({"ip", "-n", nsA, "addr", "add", net + "1/24", "dev", "vA"}), 0);
        ASSERT_EQ(run({"ip", "-n", nsB, "addr", "add", net + "2/24", "dev", "vB"}), 0);
        for (const QString &ns : {nsA, nsB}) {
            ASSERT_EQ(run({"ip", "-n", ns, "link", "set", "lo", "up"}), 0);
            ASSERT_EQ(run({"ip", "-n", ns, "link", "set", ns == nsA ? "vA" : "vB", "up"}), 0);
        }
        // The first address has a prefix the vendor table knows; the other two have none there, so
        // their vendor stays empty in the report.
        const char *neigh[3][2] = {{"5", "00:00:0c:12:34:56"}, {"9", "52:54:00:aa:bb:09"}, {"10", "02:00:00:00:00:0a"}};
        // Permanent entries neither expire nor need a host that answers, so arp finds these three
        // at any time during the scan.
        for (auto &n : neigh)
            ASSERT_EQ(run({"ip", "-n", nsA, "neigh", "add", net + n[0], "lladdr", n[1], "nud", "permanent", "dev",
                           "vA"}),
                      0);
        // "ip netns exec" lays the files of this folder over those in /etc for the command it
        // starts. The hosts file and resolv.conf below therefore apply to the scanner alone and
        // leave the machine's own untouched.
        etc = QStringLiteral("/etc/netns/") + nsA;
        ASSERT_TRUE(QDir().mkpath(etc));
        ASSERT_TRUE(
            zeltest::writeFile(etc + "/hosts",
                               ("127.0.0.1 localhost\n" + net + "9 ninehost\n" + net + "77 named77\n").toUtf8()));
        // An empty file keeps the look-ups from using the name servers of the machine.
        ASSERT_TRUE(zeltest::writeFile(etc + "/resolv.conf", QByteArray()));
        // A fake "arp" first on PATH that leaves a mark when it runs.
        fakeDir = home.file(QStringLiteral("fakebin"));
        QDir().mkpath(fakeDir);
        ASSERT_TRUE(zeltest::writeFile(fakeDir + "/arp", ("#!/bin/sh\ntouch " + fakeDir + "/ran\n").toUtf8()));
        // Without the execute rights a search along PATH would pass over the fake, and its missing
        // mark would prove nothing.
        QFile::setPermissions(fakeDir + "/arp", QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                    QFileDevice::ExeOwner | QFileDevice::ExeGroup |
                                                    QFileDevice::ExeOther | QFileDevice::ReadOther);
    }
    void TearDown() override
    {
        // The name server runs inside the first namespace, so it is ended before the namespaces
        // are deleted.
        if (silent.state() != QProcess::NotRunning) {
            silent.kill();
            silent.waitForFinished(10000);
        }
        if (!made)
            return;
        // Called without the run helper, so trouble in the clean-up is not counted as a failure of
        // the test.
        zeltest::runProgram("ip", {"netns", "del", nsA});
        zeltest::runProgram("ip", {"netns", "del", nsB});
        if (!etc.isEmpty())
            QDir(etc).removeRecursively();
    }
    // One scan by the toolbox started in the scanner's namespace; the child's report lines.
    QStringList scan(qint32 reqCnt, bool resolveMac, qint32 timeout, bool trace)
    {
        // The child inherits the environment. These objects therefore have to live until
        // runProgram has returned.
        zeltest::EnvVar runtime{"XDG_RUNTIME_DIR", home.path().toUtf8()};
        zeltest::EnvVar path{"PATH", (fakeDir + ":" + qgetenv("PATH")).toUtf8()};
        const QString outFile = home.file(QStringLiteral("scan.txt"));
        // A report left from the scan before would otherwise be read as the result of a child that
        // ended without writing one.
        QFile::remove(outFile);
        // The address given ends in 123 and not in 0: the child still has to scan the whole
        // segment from 0 to 255.
        zeltest::EnvVar e1{"ZEL_SCAN_SCAN", (net + "123").toUtf8()};
        zeltest::EnvVar e2{"ZEL_SCAN_REQCNT", QByteArray::number(reqCnt)};
        zeltest::EnvVar e3{"ZEL_SCAN_RESOLVEMAC", resolveMac ? "1" : "0"};
        zeltest::EnvVar e4{"ZEL_SCAN_TIMEOUT", QByteArray::number(timeout)};
        zeltest::EnvVar e5{"ZEL_SCAN_OUT", outFile.toUtf8()};
        // The leak check of a sanitizer build cannot run under strace: the child leaves it out.
        std::optional<zeltest::EnvVar> noLeakCheck;
        if (trace)
            noLeakCheck.emplace("ASAN_OPTIONS", qgetenv("ASAN_OPTIONS") + ":detect_leaks=0");
        QStringList cmd{"ip", "netns", "exec", nsA};
        traceFile = home.file(QStringLiteral("trace.txt"));
        // strace follows the threads and child processes through -f and records execve alone,
        // which is enough to count the programs started and keeps the trace short.
        if (trace)
            cmd << "strace"
                << "-f"
                << "-qq"
                << "-e"
                << "trace=execve"
                << "-o" << traceFile;
        // The test program starts itself again inside the namespace, limited to the one test that
        // plays the toolbox and writes the report.
        cmd << QCoreApplication::applicationFilePath() << "--gtest_filter=ToolboxScanChild.Run";
        QByteArray out, err;
        const int rc = zeltest::runProgram(cmd.first(), cmd.mid(1), &out, &err, 300000);
        EXPECT_EQ(rc, 0) << out.toStdString() << err.toStdString();
        return QString::fromUtf8(zeltest::readFile(outFile)).split('\n', Qt::SkipEmptyParts);
    }
    // Counts the starts of arp by its full path, so the fake under another path is not included. A
    // call that strace splits in two names the program only in its first half and counts once. The
    // number belongs to the last traced scan.
    int arpRuns()
    {
        int n = 0;
        for (const QByteArray &l : zeltest::readFile(traceFile).split('\n'))
            n += l.contains("execve(\"/usr/sbin/arp\"") ? 1 : 0;
        return n;
    }
    // Returns the lines that begin with the prefix, with the prefix cut off, in the order of the
    // report.
    static QStringList with(const QStringList &lines, const QString &prefix)
    {
        QStringList r;
        for (const QString &l : lines)
            if (l.startsWith(prefix))
                r << l.mid(prefix.size());
        return r;
    }

    zeltest::TempHome home;
    QString nsA, nsB, net, etc, fakeDir, traceFile;
    bool made = false;
    QProcess silent;
};

TEST_F(ToolboxScanNetns, RowsCountsLinesAndArpRuns)
{
    // The vendor name is looked up in the table built into the program, so the expectations hold
    // whatever spelling the table uses.
    const QString cisco = [] {
        TVendorTable v;
        v.Load(QStringLiteral(":/mac-prefixes"), QString());
        return v.Lookup(QStringLiteral("00:00:0c:12:34:56"));
    }();
    ASSERT_FALSE(cisco.isEmpty());
    QStringList lines = scan(3, true, 60, true);
    // A row holds address, MAC, vendor and name. A host gets a row when it has a MAC or a name:
    // .77 has no neighbour entry but is in the hosts file. The addresses come in ascending order,
    // and the MAC is in upper case although arp prints it in lower case.
    EXPECT_EQ(with(lines, "ROW "),
              (QStringList{net + "5|00:00:0C:12:34:56|" + cisco + "|", net + "9|52:54:00:AA:BB:09||ninehost",
                           net + "10|02:00:00:00:00:0A||", net + "77|||named77"}));
    // The first number counts the rows with a MAC and the second all rows; without ARP requests,
    // further below, this becomes "0 / 2".
    EXPECT_EQ(with(lines, "RESULT "), QStringList{"3 / 4"});
    EXPECT_EQ(with(lines, "THREADS "), QStringList{"0"});
    EXPECT_EQ(with(lines, "LOG start scan").size(), 1);
    const QStringList failed = with(lines, "LOG IP: ");
    // All 256 addresses of the segment are scanned, .0 and .255 included; less the 4 rows, 252 are
    // logged as failed.
    EXPECT_EQ(failed.size(), 252);
    EXPECT_TRUE(failed.contains(net + "6 scan failed- time: -1 (-1)"));
    // The response time differs from run to run, so the expected line takes it from the child's
    // own TIME5 line.
    EXPECT_TRUE(with(lines, "LOG MAC: ")
                    .contains("00:00:0C:12:34:56 [" + cisco + "] - IP: " + net +
                              "5 [] - time: " + with(lines, "TIME5 ").value(0) + " (-1)"));
    // One run for each neighbour, three for every other address; the fake never runs.
    EXPECT_EQ(arpRuns(), 3 + 253 * 3);
    EXPECT_FALSE(QFile::exists(fakeDir + "/ran"));

    lines = scan(1, false, 60, true);
    EXPECT_EQ(with(lines, "ROW ").size(), 4);
    // The third field is the vendor. It stays empty with the MAC look-up switched off, while the
    // number of rows remains the same.
    for (const QString &r : with(lines, "ROW "))
        EXPECT_EQ(r.section('|', 2, 2), QString()) << r.toStdString();
    // With one request there is one run for each of the 256 addresses, whether it has a neighbour
    // or not.
    EXPECT_EQ(arpRuns(), 256);

    lines = scan(0, true, 60, true);
    // Without ARP requests no MAC is known, so the neighbours .5 and .10 lose their rows and just
    // the two named hosts remain.
    EXPECT_EQ(with(lines, "ROW "), (QStringList{net + "9|||ninehost", net + "77|||named77"}));
    EXPECT_EQ(with(lines, "RESULT "), QStringList{"0 / 2"});
    EXPECT_EQ(arpRuns(), 0);
    EXPECT_FALSE(QFile::exists(fakeDir + "/ran"));
}

TEST_F(ToolboxScanNetns, ASilentNameServerTimesOutWithoutFreezingTheWindow)
{
    // A name server address in the namespace that takes the questions and never answers.
    ASSERT_EQ(run({"ip", "-n", nsA, "addr", "add", net + "53/32", "dev", "lo"}), 0);
    // The script binds the socket before it prints "up" and then sleeps without reading. A bound
    // port swallows the questions, whereas a closed one would be refused at once and end the
    // look-ups early.
    silent.start("ip", {"netns", "exec", nsA, "/usr/bin/python3", "-c",
                        "import socket,sys,time\ns=socket.socket(socket.AF_INET,socket.SOCK_DGRAM)\ns.bind(('" + net +
                            "53',53))\nprint('up',flush=True)\ntime.sleep(600)\n"});
    // The first output shows that the port is bound, so the scan cannot start ahead of the server.
    ASSERT_TRUE(silent.waitForReadyRead(30000));
    // The resolver is told to wait far longer than the scan's own limit of 1, so it must be the
    // scan that gives up first.
    ASSERT_TRUE(zeltest::writeFile(etc + "/resolv.conf",
                                   ("nameserver " + net + "53\noptions timeout:60 attempts:1\n").toUtf8()));
    const QStringList lines = scan(1, true, 1, false);
    const QStringList timeouts = with(lines, "LOG IP: ");
    // Every address the hosts file does not name waits for the server: abandoned.
    EXPECT_EQ(timeouts.size(), 254);
    // .5 has a neighbour entry and still runs into the limit, because its name look-up hangs; a
    // MAC alone does not save the row.
    EXPECT_TRUE(timeouts.contains(net + "5 scan timeout- time: -1"));
    EXPECT_EQ(with(lines, "ROW "), (QStringList{net + "9|52:54:00:AA:BB:09||ninehost", net + "77|||named77"}));
    // The scan ended while the look-ups still hung, and the collection kept ticking.
    EXPECT_GT(with(lines, "LIVE ").value(0).toInt(), 0);
    EXPECT_GE(with(lines, "TICKS ").value(0).toInt(), 2);
    EXPECT_GE(with(lines, "STATUSTICKS ").value(0).toInt(), 2);
}

// The child: the toolbox in the namespace, one scan, the report written to ZEL_SCAN_OUT.
TEST(ToolboxScanChild, Run)
{
    // In a normal run of the whole program this test has nothing to do; the variable is set only
    // by the parent's scan.
    if (qEnvironmentVariableIsEmpty("ZEL_SCAN_OUT"))
        GTEST_SKIP() << "run by ToolboxScanNetns";
    TZelmora_MainForm *form = ToolboxStart({});
    ASSERT_TRUE(form);
    ASSERT_TRUE(zeltest::waitFor([] { return ScanWindow() && ScanWindow()->Docked(); }, 60000));
    TScanIp_Form *s = ScanWindow();
    // The settings are assigned after the start, so that values loaded while starting cannot
    // replace them.
    TbSettings.IniArpReqCnt = qEnvironmentVariableIntValue("ZEL_SCAN_REQCNT");
    TbSettings.IniArpResolveMac = qgetenv("ZEL_SCAN_RESOLVEMAC") == "1";
    TbSettings.IniArpResolveIp = true;
    TbSettings.IniArpTimeOut = qEnvironmentVariableIntValue("ZEL_SCAN_TIMEOUT");
    QStringList out;
    s->OnLog = [&out](const QString &l) { out << "LOG " + l; };
    int statusTicks = 0;
    // Counts the ticks of the main window's own timer during the scan. They arrive only while the
    // event loop runs, so they show that the window was not blocked.
    QObject::connect(form->Status_Timer, &QTimer::timeout, [&statusTicks] { ++statusTicks; });
    s->ScanIpAddr_Frame->SetIpAddr(QString::fromUtf8(qgetenv("ZEL_SCAN_SCAN")));
    s->Start_TB->click();
    ASSERT_TRUE(s->Scanning());
    // This limit is shorter than the 300000 the parent allows the child, so a scan that hangs is
    // reported here before the parent gives up.
    ASSERT_TRUE(zeltest::waitFor([s] { return !s->Scanning(); }, 240000));
    for (TPingListEntry *e : s->Scan_Model->Rows()) {
        out << "ROW " + IpToStr(e->ipAddr) + "|" + e->mac + "|" + e->macresname + "|" + e->resname;
        out << "TIME" + QString::number(e->ipAddr & 0xFF) + " " + QString::number(e->iRespTime);
    }
    out << "RESULT " + s->Result_Label->Caption();
    out << "THREADS " + s->Thrd_Label->Caption();
    // Read before ToolboxEnd, while threads left behind by a timeout are still there to be
    // counted.
    out << "LIVE " + QString::number(zeltoolbox::TArpThread::LiveCount());
    out << "TICKS " + QString::number(s->TickCount);
    out << "STATUSTICKS " + QString::number(statusTicks);
    ASSERT_TRUE(zeltest::writeFile(QString::fromUtf8(qgetenv("ZEL_SCAN_OUT")), (out.join('\n') + '\n').toUtf8()));
    // The hook refers to the local list, so it is taken off before the toolbox shuts down.
    s->OnLog = nullptr;
    ToolboxEnd();
}

} // namespace

namespace {
// Renders the three windows at their default sizes (ZEL_SCAN_RENDER names the folder).
TEST(ToolboxFindLook, WindowsRenderAtTheirDefaultSizes)
{
    // When the variable is not set the folder is empty: the look is still checked, but no pictures
    // are saved.
    const QString dir = QString::fromUtf8(qgetenv("ZEL_SCAN_RENDER"));
    TScanIp_Form scan;
    scan.show();
    TFindDialog_Form *d = FindDialog();
    d->show();
    // Shows the label for a failed search, which is otherwise hidden, so that it takes part in the
    // check.
    d->SetNotFound(true);
    TPingFilter_Form *f = PingFilterForm();
    f->show();
    // Lets the pending layout and paint events run, so the sizes and places checked below are the
    // final ones.
    QCoreApplication::processEvents();
    for (QWidget *w : std::initializer_list<QWidget *>{&scan, d, f}) {
        EXPECT_GT(w->width(), 0);
        // Every caption readable on its field and whole, every part inside its parent and
        // clear of the others.
        zeltest::checkPanelLook(w, w);
        if (!dir.isEmpty())
            w->grab().save(dir + "/" + w->objectName() + ".png");
    }
    // This test has no fixture to clean up after it, so it frees the two shared dialogs itself.
    FreeFindDialog();
    FreePingFilterForm();
}
} // namespace
