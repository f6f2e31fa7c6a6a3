// The toolbox's units in process (offscreen): the vendor table built from ieee-data (lookups
// and the index against a scan of every line), the e-mail check, the model's initial values,
// the ping tree (cell texts, check boxes, level aggregation, column order after a rebuild,
// unsigned address sort that leaves records and file alone, the header menu), and the main
// window started for real in a temporary home (message codes, the close message with Nagios
// on, "Minimize" keeping the program in the tray, "-M").
#include "toolbox/fr_ping.h"
#include "toolbox/frm_scanip.h"
#include "toolbox/frm_setipgroup.h"
#include "toolbox/main.h"
#include "toolbox/pinglistfile.h"
#include "toolbox/tbsettings.h"
#include "toolbox/tbstartup.h"
#include "toolbox/vendortable.h"

#include "controls/BevelLabel.h"
#include "controls/LedLabel.h"
#include "controls/OwnMsgDlg.h"
#include "core/datadefs.h"
#include "core/datadefs_log.h"
#include "core/gen_listfiles.h"
#include "core/progprofile.h"
#include "core/ui/formgeometry.h"
#include "core/ui/frm_log.h"
#include "engine/ui/recordlistmodel.h"
#include "platform/DynLib.h"
#include "platform/winmsg.h"
#include "tests/common/looktest.h"
#include "tests/common/testutil.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QSet>
#include <QTemporaryDir>
#include <QSplitter>
#include <QStyle>
#include <QTabWidget>
#include <QTreeView>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <gtest/gtest.h>
#include <unistd.h>

using namespace zeltoolbox;

namespace {

// ---- vendor table -----------------------------------------------------------------------------

const TVendorTable &builtTable()
{
    // The lambda runs once, on the first call, so the resource is read and indexed a single time
    // per process and the vendor tests that use it share one const table.
    static TVendorTable t = [] {
        TVendorTable v;
        v.Load(QStringLiteral(":/mac-prefixes"), QString());
        return v;
    }();
    return t;
}

// Cuts after the first '=' so that a name containing '=' stays whole. A line without one gives
// indexOf -1, hence mid(0), which is the whole line.
QString nameOf(const QString &line)
{
    return line.mid(line.indexOf(QLatin1Char('=')) + 1);
}

// The first line of the table starting with the prefix.
QString firstWith(const QString &prefix)
{
    // Case-sensitive, so the caller passes upper-case hex with dashes, the form of the table.
    // Taking the expected names from the table itself keeps the tests valid when the registry data
    // renames a vendor; a prefix that is not found gives an empty text.
    for (const QString &l : builtTable().Lines())
        if (l.startsWith(prefix))
            return nameOf(l);
    return QString();
}

// Lookups by index rely on two properties checked here for the whole table: the prefix takes the
// first eight characters with '=' at index 8, and the prefixes never descend.
TEST(ToolboxVendor, BuiltTableIsSortedAndInLineForm)
{
    const QStringList &lines = builtTable().Lines();
    ASSERT_GT(lines.size(), 10000);
    EXPECT_EQ(builtTable().Source(), QStringLiteral("resource"));
    for (qsizetype i = 0; i < lines.size(); ++i) {
        // The length is asserted before lines[i][8] is read, because indexing past the end of a
        // QString is not allowed. Eleven characters are the prefix, the '=' and a name of at least
        // two.
        ASSERT_GE(lines[i].size(), 11) << i;
        ASSERT_EQ(lines[i][8], QLatin1Char('=')) << lines[i].toStdString();
        if (i > 0) {
            // Less-or-equal, since the registry may list a prefix several times and equal
            // neighbours are then correct.
            ASSERT_LE(lines[i - 1].left(8), lines[i].left(8)) << i;
        }
    }
}

// The rules: only the first eight characters of the address count, ':' and '-' mean the same, case
// does not matter, a shorter text matches the first line that begins with it, and an empty text
// finds nothing. "00000C123456" finds nothing because its first eight characters, "00000C12", have
// no dashes and so begin no line.
TEST(ToolboxVendor, LookupsFollowTheRules)
{
    const TVendorTable &t = builtTable();
    const QString first = builtTable().Lines().first();
    const QString cisco = firstWith(QStringLiteral("00-00-0C"));
    ASSERT_FALSE(cisco.isEmpty());
    // A prefix that the registry lists more than once (08-00-30 three times).
    int dups = 0;
    for (const QString &l : t.Lines())
        dups += l.startsWith(QLatin1String("08-00-30=")) ? 1 : 0;
    // Without at least two such lines the 08:00:30 case below would no longer show that the first
    // of several equal prefixes wins.
    ASSERT_GE(dups, 2);
    struct Case {
        QString mac, vendor;
    } cases[] = {
        {QStringLiteral("00:00:0c:12:34:56"), cisco},
        {QStringLiteral("00-00-0C-12-34-56"), cisco},
        {QStringLiteral("00-00-0c"), cisco},
        {QStringLiteral("00000C123456"), QString()},
        {QStringLiteral("08:00:30:aa:bb:cc"), firstWith(QStringLiteral("08-00-30="))},
        {first.left(8), nameOf(first)},
        {QStringLiteral("08-00"), firstWith(QStringLiteral("08-00"))},
        {QStringLiteral("F"), firstWith(QStringLiteral("F"))},
        {QString(), QString()},
        {QStringLiteral("zz:zz:zz"), QString()},
    };
    // Both searches get the same cases, so the indexed Lookup cannot drift from the plain
    // LinearLookup unnoticed.
    for (const Case &c : cases) {
        EXPECT_EQ(t.Lookup(c.mac), c.vendor) << c.mac.toStdString();
        EXPECT_EQ(t.LinearLookup(c.mac), c.vendor) << c.mac.toStdString();
    }
}

// Compares Lookup with a search written independently inside the test, once per line of the table.
// The cost grows with the square of the line count, which is why the upper-case copies are
// prepared outside the scan.
TEST(ToolboxVendor, IndexAnswersAsTheScanForEveryLine)
{
    const TVendorTable &t = builtTable();
    // The scan from the top, on upper-case copies made once.
    QStringList upper;
    for (const QString &l : t.Lines())
        upper << l.toUpper();
    auto scan = [&](const QString &mac) {
        // Example: "00:00:0c:12:34:56" is cut to "00:00:0c", raised to "00:00:0C" and becomes
        // "00-00-0C". An empty p would match the first line here, unlike Lookup, so the loop below
        // passes at least one character.
        QString p = mac.left(8).toUpper();
        p.replace(QLatin1Char(':'), QLatin1Char('-'));
        for (qsizetype i = 0; i < upper.size(); ++i)
            if (upper[i].startsWith(p))
                return nameOf(t.Lines()[i]);
        return QString();
    };
    qsizetype checked = 0;
    for (qsizetype i = 0; i < t.Lines().size(); ++i) {
        // Turned into the opposite of the stored form, "00-00-0C" into "00:00:0c", so that each
        // query also exercises the case and separator handling.
        const QString mac = t.Lines()[i].left(8).toLower().replace(QLatin1Char('-'), QLatin1Char(':'));
        ASSERT_EQ(t.Lookup(mac), scan(mac)) << mac.toStdString();
        // Every 97th line is also looked up by a shortened prefix of 1 to 7 characters: i = 0
        // gives length 1, i = 97 gives 97 % 7 = 6 and so length 7, i = 194 gives 6. As 97 and 7
        // share no factor, all seven lengths come round, including those ending in a separator.
        if (i % 97 == 0) {
            const QString shorter = mac.left(1 + int(i % 7));
            ASSERT_EQ(t.Lookup(shorter), scan(shorter)) << shorter.toStdString();
        }
        ++checked;
    }
    EXPECT_EQ(checked, t.Lines().size());
}

TEST(ToolboxVendor, ByteOrderMarkIsDroppedAndTheFileIsTheFallback)
{
    TVendorTable t;
    // If the mark stayed, it would be part of the first line and 00-00-00 would not be found. The
    // count of two also shows that the closing line break adds no empty third line.
    t.SetText(QStringLiteral("\uFEFF00-00-00=XEROX CORPORATION\r\n00-00-0C=Cisco Systems, Inc\r\n"));
    EXPECT_EQ(t.Lookup(QStringLiteral("00:00:00:01:02:03")), QStringLiteral("XEROX CORPORATION"));
    EXPECT_EQ(t.Lines().size(), 2);
    zeltest::TempHome home;
    const QString file = home.file(QStringLiteral("mac-prefixes.txt"));
    ASSERT_TRUE(zeltest::writeFile(file, "AA-BB-CC=From File\r\n"));
    TVendorTable withResource;
    // The resource wins whenever it can be read: the file is then not consulted, not even for a
    // prefix the resource lacks, so the two sources are never merged. Only the object below, whose
    // resource does not exist, answers from the file.
    withResource.Load(QStringLiteral(":/mac-prefixes"), file);
    EXPECT_EQ(withResource.Lookup(QStringLiteral("aa:bb:cc")), QString());
    TVendorTable withoutResource;
    withoutResource.Load(QStringLiteral(":/no-such-resource"), file);
    EXPECT_EQ(withoutResource.Lookup(QStringLiteral("aa:bb:cc")), QStringLiteral("From File"));
}

// ---- e-mail check and model ---------------------------------------------------------------------

TEST(ToolboxModel, IsValidEmailRules)
{
    // The table pins the check as the program applies it, including the odd forms it accepts. The
    // length rule counts what follows the at sign: "a.bc" has four characters and is refused,
    // while "ex.ample.c" passes although one character follows its second dot.
    struct Case {
        const char *address;
        bool valid;
    } cases[] = {
        {"", false},
        {"user.example.com", false},
        {"user@a.bc", false},         // server part of four characters
        {"user@abcd.e", false},       // one character after the first dot
        {"user.@example.com", false}, // dot before the at sign
        {"us er@example.com", false}, // blank
        {"usér@example.com", false},  // not ASCII
        {"user@@example.com", false},
        {"user..x@example.com", false},
        {".user@example.com", false},
        {"@example.com", false},
        {"a@b@example.com", false},
        {"user@.example", true},   // a dot directly after the at sign
        {"user@ex.ample.c", true}, // second dot followed by one character
        {"first.last+tag_x-y@mail.example.org", true},
    };
    // The addresses are UTF-8 bytes; fromUtf8 makes the accented letter one non-ASCII character,
    // which is what that case is about.
    for (const Case &c : cases)
        EXPECT_EQ(IsValidEmail(QString::fromUtf8(c.address)), c.valid) << c.address;
}

// Besides the start values this follows who releases what. The groups g and h live on the stack,
// so they are not handed to ReleaseGroupEntry; their mail settings and entry lists are freed by
// hand at the end.
TEST(ToolboxModel, InitialValuesAndKeys)
{
    // The settings are global to the process and other tests change them, so the start values are
    // only predictable after a reset.
    ResetSettings(QStringLiteral("/x/ping_0.xml"));
    TGroupListEntry g;
    InitGroupEntry(&g, 0);
    EXPECT_EQ(g.sName, QStringLiteral("Ip-Grouup_0"));
    EXPECT_TRUE(g.bActive);
    EXPECT_EQ(g.iInterval, 60);
    EXPECT_TRUE(g.EmailConfig.bSingleMail);
    ASSERT_TRUE(g.EmailConfig.receiverList);
    EXPECT_EQ(g.DataProcessor.ActPreProcIdx, -1);
    TGroupListEntry h;
    // The second argument becomes the number in the default name: 0 gave the suffix _0 above, 2
    // gives _2.
    InitGroupEntry(&h, 2);
    EXPECT_EQ(h.sName, QStringLiteral("Ip-Grouup_2"));
    auto *e = new TPingListEntry;
    InitPingListEntry(&g, e);
    EXPECT_EQ(e->sIp6, QStringLiteral("0:0:0:0:0:0:0:0"));
    EXPECT_EQ(e->IpPing.iBindIpIp, StrToIp(QStringLiteral("127.0.0.1")));
    EXPECT_EQ(e->PingResult.pingTime, -1);
    EXPECT_EQ(e->PingResult.ttl, 128);
    EXPECT_EQ(e->PingResult.icmpError, -1);
    EXPECT_EQ(e->Group, &g);
    EXPECT_TRUE(e->bActivePing);
    auto *f = new TPingListEntry;
    InitPingListEntry(&g, f);
    // The two keys differ in case only. The list keeps both, since duplicates are allowed, and a
    // search that ignores case returns the first one, index 0.
    g.PingEntries->Add(QStringLiteral("Host.Example"), e);
    g.PingEntries->Add(QStringLiteral("host.example"), f);
    EXPECT_EQ(g.PingEntries->IndexOf(QStringLiteral("HOST.EXAMPLE")), 0);
    EXPECT_EQ(g.PingEntries->Count(), 2);
    // From here until Delete(1) the list still holds a slot for the released record, so entry 1
    // must not be read in between; Count looks at the number of slots only.
    ReleasePingListEntry(f, nullptr, -1); // Index -1 leaves the list
    EXPECT_EQ(g.PingEntries->Count(), 2);
    g.PingEntries->Delete(1);
    // A group straight from new, without InitGroupEntry, must be releasable too, for instance when
    // building one stops early.
    ReleaseGroupEntry(new TGroupListEntry, nullptr, -1);
    FreeEmailConfig(h.EmailConfig);
    delete h.PingEntries;
    // With the list and a valid index the release also removes the slot, which is why the count
    // drops to 0 without a separate Delete.
    ReleasePingListEntry(e, g.PingEntries, 0);
    EXPECT_EQ(g.PingEntries->Count(), 0);
    FreeEmailConfig(g.EmailConfig);
    delete g.PingEntries;
}

TEST(ToolboxModel, DatesAndAddresses)
{
    TDateTime t = 0;
    ASSERT_TRUE(ParseDateTimeText(QStringLiteral("01.02.2024 12:30:15"), t));
    // Half a second is added as a fraction of the day's 86400 seconds. The text still ends in :15,
    // so fractions of a second are cut and not rounded up.
    EXPECT_EQ(DateTimeText(t + 0.5 / 86400.0), QStringLiteral("01.02.2024 12:30:15"));
    ASSERT_TRUE(ParseDateTimeText(QStringLiteral("01.02.2024"), t));
    // At midnight the time part is left out, which makes a date without a time survive the way
    // there and back.
    EXPECT_EQ(DateTimeText(t), QStringLiteral("01.02.2024"));
    EXPECT_EQ(DateTimeText(0), QStringLiteral("30.12.1899"));
    // A day that the month does not have is refused and not carried over into March.
    EXPECT_FALSE(ParseDateTimeText(QStringLiteral("31.02.2024"), t));
    EXPECT_EQ(IpToStr(-1062731519), QStringLiteral("192.168.1.1"));
    EXPECT_EQ(StrToIp(QStringLiteral("192.168.1.1")), -1062731519);
    // A part that is not a number counts as 0 and missing parts at the end are 0: "10.x.3" is read
    // as 10, 0, 3, 0.
    EXPECT_EQ(StrToIp(QStringLiteral("10.x.3")), StrToIp(QStringLiteral("10.0.3.0")));
}

// ---- the ping tree --------------------------------------------------------------------------------

// A frame over groups made by the test (no main window).
class ToolboxTree : public ::testing::Test {
protected:
    // Each test gets its own lists and frame and freshly reset settings, so a test may change
    // TbSettings without restoring it. The rows appear when the test calls BuildTree, after it has
    // added its records.
    void SetUp() override
    {
        ResetSettings(QString());
        frame = new TPing_Frame(lists, nullptr);
    }
    // The frame goes first because its rows point to the records. ReleaseGroupEntry takes the
    // group out of GroupList as well, and the loop depends on that to end.
    void TearDown() override
    {
        delete frame;
        while (!lists.GroupList.isEmpty())
            ReleaseGroupEntry(lists.GroupList.first(), &lists.GroupList, 0);
    }
    // The index is the list's size before the append, that is the place the new group will take.
    // The returned pointer stays owned by GroupList and is released in TearDown.
    PGroupListEntry addGroup(const QString &name, bool active = true)
    {
        auto *g = new TGroupListEntry;
        InitGroupEntry(g, lists.GroupList.size());
        g->sName = name;
        g->bActive = active;
        g->bExpanded = true;
        lists.GroupList.append(g);
        return g;
    }
    // EntryKey builds the key from the entry, so the address has to be set before the entry is
    // added; otherwise all entries would be filed under the same start address.
    PPingListEntry addEntry(PGroupListEntry g, const QString &ip, bool active = true)
    {
        auto *e = new TPingListEntry;
        InitPingListEntry(g, e);
        e->ipAddr = StrToIp(ip);
        e->bActive = active;
        g->PingEntries->Add(EntryKey(*e), e);
        return e;
    }
    // Both helpers count shown positions below the top row, not record indexes; the two differ
    // once the tree is sorted. They are valid only after BuildTree has made rows for the groups
    // and entries asked for.
    TPingTreeItem *groupRow(int i) { return TPing_Frame::Row(frame->TopRow()->child(i)); }
    TPingTreeItem *entryRow(int g, int i) { return TPing_Frame::Row(groupRow(g)->child(i)); }
    QString text(TPingTreeItem *r, int c) { return frame->Ping_VSTGetText(r, c); }

    TToolboxLists lists;
    TPing_Frame *frame = nullptr;
};

// EXPECT and not ASSERT, because an ASSERT may only stand in a function that returns void. A text
// that does not parse is reported with its wording and the test goes on.
TDateTime at(const char *text)
{
    TDateTime t = 0;
    EXPECT_TRUE(ParseDateTimeText(QString::fromLatin1(text), t)) << text;
    return t;
}

// Sets up one record per display rule and compares the texts: a group on automatic, an entry never
// pinged, one with all figures, one with an error, and an IPv6 entry.
TEST_F(ToolboxTree, CellTexts)
{
    PGroupListEntry g = addGroup(QStringLiteral("lab"));
    // With the automatic cycle on, the group's "last Ping" cell shows the next run: 10:00:00 plus
    // an interval of 5 minutes gives "next : 10:05:00". The second group has it off and shows
    // nothing there.
    g->bAuto = true;
    g->iInterval = 5;
    g->lastAutoPing = at("01.02.2024 10:00:00");
    g->sInfo = QStringLiteral("group info");
    g->Statistics.iPingTotal = 7;
    g->Statistics.iErrorTotal = 2;
    g->Statistics.statLastError = at("01.02.2024 09:00:01");
    // This entry keeps its start values. Without a last ping its time, result and response cells
    // stay empty, while the counters still read "0/0".
    addEntry(g, QStringLiteral("10.0.0.1"));
    PPingListEntry pinged = addEntry(g, QStringLiteral("10.0.0.2"));
    pinged->lastPing = at("01.02.2024 10:01:02");
    // iCount divides the total time for the bracketed average: 25 / 4 = 6.25 is shown as "25 [6] /
    // 64". The entry named even has 10 / 4 = 2.5 and shows "10 [2]", so a half does not go up.
    // That entry leaves pingCount alone, which proves the divisor is iCount.
    pinged->iCount = 4;
    pinged->PingResult.pingTime = 25;
    pinged->PingResult.successCount = 1;
    pinged->PingResult.pingCount = 4;
    pinged->PingResult.ttl = 64;
    pinged->PingResult.icmpError = 0;
    pinged->sDescr = QStringLiteral("router");
    pinged->resname = QStringLiteral("router.lan");
    // The cell shows the total and the errors, and the errors are the total minus the good ones:
    // 10 - 7 = 3, hence "10/3".
    pinged->Statistics.iPingTotal = 10;
    pinged->Statistics.iPingOkTotal = 7;
    pinged->Statistics.statLastError = at("01.02.2024 09:59:00");
    // The cell joins the ICMP time and the IP time with a slash. Only the IP time is set, so the
    // text begins with the slash.
    pinged->Statistics.statLastIpPingOk = at("01.02.2024 10:00:30");
    pinged->Statistics.iDpIcmpTotal = 3;
    pinged->Statistics.statLastDpIcmp = at("01.02.2024 10:00:40");
    // An entry with a MAC address gets a child row for it, which the cases below reach through
    // child(0).
    pinged->mac = QStringLiteral("00:00:0c:01:02:03");
    PPingListEntry even = addEntry(g, QStringLiteral("10.0.0.3"));
    even->lastPing = at("01.02.2024 10:01:02");
    even->iCount = 4;
    even->PingResult.pingTime = 10;
    even->PingResult.icmpError = 9;
    PGroupListEntry other = addGroup(QStringLiteral("other"));
    // Built by hand since addEntry handles IPv4 only. The type and the IPv6 text must both be set
    // before EntryKey reads them.
    auto *v6 = new TPingListEntry;
    InitPingListEntry(other, v6);
    v6->IpAddrType = ipt6;
    v6->sIp6 = QStringLiteral("fe80::1");
    other->PingEntries->Add(EntryKey(*v6), v6);
    frame->BuildTree();
    // The description button chooses between the entered description and the resolved name, and
    // IniPingFormat between a bare time and date with time. Both are read when a cell's text is
    // asked for, so the second half of the test flips them without rebuilding the tree.
    frame->Description_TB->setChecked(true);
    TbSettings.IniPingFormat = true;

    struct Case {
        TPingTreeItem *row;
        int column;
        QString text;
    } cases[] = {
        {frame->TopRow(), colIpAddress, QStringLiteral("Ping-Tree [Groups: 2]")},
        {groupRow(0), colIpAddress, QStringLiteral("lab [IPs: 3]")},
        {groupRow(0), colLastPing, QStringLiteral("next : 10:05:00")},
        {groupRow(0), colPingError, QStringLiteral("7/2 [09:00:01]")},
        {groupRow(0), colInfoText, QStringLiteral("group info")},
        {groupRow(1), colLastPing, QString()},
        {entryRow(0, 0), colIpAddress, QStringLiteral("10.0.0.1")},
        {entryRow(0, 0), colLastPing, QString()},
        {entryRow(0, 0), colResult, QString()},
        {entryRow(0, 0), colResponse, QString()},
        {entryRow(0, 0), colPingError, QStringLiteral("0/0")},
        {entryRow(0, 1), colDescription, QStringLiteral("router")},
        {entryRow(0, 1), colLastPing, QStringLiteral("10:01:02")},
        {entryRow(0, 1), colResult, QStringLiteral("1/4 [OK]")},
        {entryRow(0, 1), colResponse, QStringLiteral("25 [6] / 64")},
        {entryRow(0, 1), colPingError, QStringLiteral("10/3 [09:59:00]")},
        {entryRow(0, 1), colLastOk, QStringLiteral("/10:00:30")},
        {entryRow(0, 1), colCntDp1, QStringLiteral("3/10:00:40")},
        {entryRow(0, 1), colCntDp2, QString()},
        {entryRow(0, 2), colResponse, QStringLiteral("10 [2]")},
        {entryRow(0, 2), colResult, QStringLiteral("0/0 [e_Unk]")},
        {TPing_Frame::Row(entryRow(0, 1)->child(0)), colIpAddress, QStringLiteral("00:00:0c:01:02:03")},
        {entryRow(1, 0), colIpAddress, QStringLiteral("fe80::1")},
    };
    for (const Case &c : cases)
        EXPECT_EQ(text(c.row, c.column), c.text) << c.text.toStdString() << " column " << c.column;
    // The MAC row's time is a date-time text whatever IniPingFormat says.
    EXPECT_EQ(text(TPing_Frame::Row(entryRow(0, 1)->child(0)), colLastPing), DateTimeText(pinged->iMacTime));
    TbSettings.IniPingFormat = false;
    EXPECT_EQ(text(entryRow(0, 1), colLastPing), QStringLiteral("01.02.2024 10:01:02"));
    frame->Description_TB->setChecked(false);
    EXPECT_EQ(text(entryRow(0, 1), colDescription), QStringLiteral("router.lan"));
    // Fonts and colours.
    EXPECT_EQ(frame->CellTextColor(frame->TopRow(), 0), QColor(0x00, 0x80, 0x00));
    EXPECT_EQ(frame->CellTextColor(groupRow(0), 0), QColor(0x80, 0x00, 0x00));
    EXPECT_EQ(frame->CellTextColor(entryRow(0, 0), 0), QColor(0x00, 0x00, 0x80));
    EXPECT_TRUE(frame->CellFont(groupRow(0), colResult).bold());
    EXPECT_FALSE(frame->CellFont(TPing_Frame::Row(entryRow(0, 1)->child(0)), 0).bold());
    // Neighbouring entries alternate in background, and a MAC row takes its entry's colour so that
    // the two read as one block.
    EXPECT_NE(frame->CellBackground(entryRow(0, 0)), frame->CellBackground(entryRow(0, 1)));
    EXPECT_EQ(frame->CellBackground(entryRow(0, 1)), frame->CellBackground(TPing_Frame::Row(entryRow(0, 1)->child(0))));
}

// The second argument of Ping_VSTGetImageIndex picks the kind of image: 0 for the picture in a
// column, 1 for the state image. The result -1 means that nothing is drawn.
TEST_F(ToolboxTree, ProcessorImagesAndStateImages)
{
    PGroupListEntry g = addGroup(QStringLiteral("g"));
    PPingListEntry ip = addEntry(g, QStringLiteral("10.0.0.1"));
    ip->IpPing.bActiveIp = true;
    ip->IpPing.DataProcessor.ActPreProcIdx = 3; // configured, switched off
    ip->DataProcessor.ActPreProcIdx = 3;        // ICMP processor configured, switched off
    PPingListEntry runs = addEntry(g, QStringLiteral("10.0.0.2"));
    runs->DataProcessor.ActPreProcIdx = 1;
    runs->DataProcessor.ActProcAct = true;
    frame->BuildTree();
    // The two processor columns treat a processor that is configured but switched off differently:
    // the one for IP pings shows level 0, the one for ICMP shows nothing. The level kept in the
    // row has to agree with the picture in both.
    EXPECT_EQ(frame->Ping_VSTGetImageIndex(entryRow(0, 0), 0, colDP2), 0);
    EXPECT_EQ(entryRow(0, 0)->Data.Dp2Level, 0);
    EXPECT_EQ(frame->Ping_VSTGetImageIndex(entryRow(0, 0), 0, colDP1), -1);
    EXPECT_EQ(entryRow(0, 0)->Data.Dp1Level, -1);
    EXPECT_EQ(frame->Ping_VSTGetImageIndex(entryRow(0, 1), 0, colDP1), LevelDpRuns);
    // State images: the automatic cycle, and the Nagios mark.
    g->bAuto = true;
    EXPECT_EQ(frame->Ping_VSTGetImageIndex(groupRow(0), 1, 0), 7);
    TbSettings.Nagios_Act = true;
    g->bMonitor = true;
    // The monitoring mark 8 takes the place of the automatic mark 7, although bAuto is still set.
    // While the whole group is monitored its entries carry no mark of their own; once the group's
    // flag is cleared, the entry shows the 8.
    EXPECT_EQ(frame->Ping_VSTGetImageIndex(groupRow(0), 1, 0), 8);
    EXPECT_EQ(frame->Ping_VSTGetImageIndex(entryRow(0, 0), 1, 0), -1);
    g->bMonitor = false;
    EXPECT_EQ(frame->Ping_VSTGetImageIndex(entryRow(0, 0), 1, 0), 8);
}

// Follows a tick through the tree in both directions: from an entry up to its group and the top
// row, and from the top row down to the entries. The states are written through to bActive in the
// records.
TEST_F(ToolboxTree, CheckBoxes)
{
    frame->BuildTree();
    EXPECT_EQ(frame->TopRow()->checkState(0), Qt::Unchecked);
    EXPECT_EQ(frame->TopRow()->Data.IcmpLevel, -1);

    PGroupListEntry empty = addGroup(QStringLiteral("empty"), true);
    PGroupListEntry two = addGroup(QStringLiteral("two"), false);
    addEntry(two, QStringLiteral("10.0.0.1"), false);
    addEntry(two, QStringLiteral("10.0.0.2"), false);
    PGroupListEntry one = addGroup(QStringLiteral("one"), false);
    addEntry(one, QStringLiteral("10.0.1.1"), false);
    frame->BuildTree();
    // The group was added as active, but BuildTree switches off a group without entries, as there
    // is nothing in it to ping.
    EXPECT_FALSE(empty->bActive);
    EXPECT_EQ(groupRow(0)->checkState(0), Qt::Unchecked);

    struct Step {
        TPingTreeItem *row;
        Qt::CheckState set;
        Qt::CheckState groupState;
        PGroupListEntry group;
        bool groupActive;
    };
    // Ticking one entry of an inactive group makes the group active: mixed with two entries,
    // checked with one.
    const Step steps[] = {
        {entryRow(1, 0), Qt::Checked, Qt::PartiallyChecked, two, true},
        {entryRow(2, 0), Qt::Checked, Qt::Checked, one, true},
        {entryRow(2, 0), Qt::Unchecked, Qt::Unchecked, one, false},
    };
    // The steps build on one another: the third unticks the entry ticked in the second, so their
    // order must be kept. setCheckState acts like a click, and the records are expected to have
    // followed by the time it returns.
    for (const Step &s : steps) {
        s.row->setCheckState(0, s.set);
        EXPECT_EQ(s.row->parent()->checkState(0), s.groupState);
        EXPECT_EQ(s.group->bActive, s.groupActive);
        EXPECT_EQ(s.row->Data.entry->bActive, s.set == Qt::Checked);
    }
    EXPECT_EQ(entryRow(2, 0)->Data.IcmpLevel, -1);
    // Group "two" is still half ticked while "one" and "empty" are off, so the top row is mixed.
    EXPECT_EQ(frame->TopRow()->checkState(0), Qt::PartiallyChecked);
    // The top row: every group and entry follows.
    frame->TopRow()->setCheckState(0, Qt::Checked);
    // The group "empty" is left out because it has no entries to check.
    for (PGroupListEntry g : {two, one})
        for (qsizetype i = 0; i < g->PingEntries->Count(); ++i)
            EXPECT_TRUE(g->PingEntries->Entry(i)->bActive);
    EXPECT_TRUE(two->bActive);
    frame->TopRow()->setCheckState(0, Qt::Unchecked);
    EXPECT_FALSE(two->bActive);
    EXPECT_FALSE(two->PingEntries->Entry(1)->bActive);
}

// The lowest level above 0 wins, and a 0 counts only when there is nothing else: {3, 0, 1} gives
// 1, {3, 0} gives 3, {0} gives 0. Without any countable entry the result is -1. The same rule then
// joins the groups into the top row.
TEST_F(ToolboxTree, LevelAggregation)
{
    struct Case {
        QList<qint32> levels;
        qint32 group;
    } cases[] = {
        {{3, 0, 1}, 1}, {{1, 3, 0}, 1}, {{3, 0}, 3}, {{0}, 0}, {{2, 3}, 2}, {{}, -1},
    };
    for (const Case &c : cases) {
        // Names and addresses repeat from group to group; this does no harm, as the rows are found
        // by position alone.
        PGroupListEntry g = addGroup(QStringLiteral("g"));
        for (int i = 0; i < c.levels.size(); ++i)
            addEntry(g, QStringLiteral("10.0.0.%1").arg(i + 1));
    }
    // A group whose entries are not pinged by ICMP is counted as nothing.
    PGroupListEntry off = addGroup(QStringLiteral("off"));
    addEntry(off, QStringLiteral("10.9.9.9"))->bActivePing = false;
    frame->BuildTree();
    int gi = 0;
    for (const Case &c : cases) {
        // No ping has run, so the levels are put into the rows directly. This has to follow
        // BuildTree, which makes the rows, and come before AggregateLevels, which reads them.
        for (int i = 0; i < c.levels.size(); ++i)
            entryRow(gi, i)->Data.IcmpLevel = c.levels[i];
        ++gi;
    }
    frame->AggregateLevels();
    gi = 0;
    for (const Case &c : cases) {
        // The group without entries has become inactive: -1 in every column.
        EXPECT_EQ(groupRow(gi)->Data.IcmpLevel, c.group) << gi;
        ++gi;
    }
    // After six cases gi is 6, the place of the group "off". Its entry exists and is active, but
    // with ICMP pinging switched off it adds nothing.
    EXPECT_EQ(groupRow(gi)->Data.IcmpLevel, -1);
    // The groups hold 1, 1, 3, 0, 2, -1 and -1, of which 1 is the lowest above 0.
    EXPECT_EQ(frame->TopRow()->Data.IcmpLevel, 1);
}

TEST_F(ToolboxTree, StatusColumnsLeadAfterEveryRebuild)
{
    addEntry(addGroup(QStringLiteral("g")), QStringLiteral("10.0.0.1"));
    frame->BuildTree();
    QHeaderView *h = frame->Ping_VST->header();
    EXPECT_EQ(h->logicalIndex(0), int(colP));
    EXPECT_EQ(h->logicalIndex(1), int(colIP));
    // Moves the two status columns away as a user would by dragging. The visual index is looked up
    // first because moveSection works with positions, not with column numbers; after the first
    // move the second column stands elsewhere.
    h->moveSection(h->visualIndex(colP), 9);
    h->moveSection(h->visualIndex(colIP), 4);
    EXPECT_NE(h->logicalIndex(0), int(colP));
    frame->BuildTree();
    EXPECT_EQ(h->logicalIndex(0), int(colP));
    EXPECT_EQ(h->logicalIndex(1), int(colIP));
    QStringList titles;
    // Titles are read by logical column, so the expected list follows the numbering of the columns
    // and is not affected by any moving.
    for (int i = 0; i < PingColumnCount; ++i)
        titles << frame->Ping_VST->headerItem()->text(i);
    EXPECT_EQ(titles, (QStringList{"IP Address", "Description", "last Ping", "Result", "Response [ms] / TTL",
                                   "Ping/Error", "Info", "P", "IP", "last_OK P/IP", "DP1", "DP2", "cnt/last DP1",
                                   "cnt/last DP2", "last OK DP1/DP2"}));
}

TEST_F(ToolboxTree, AddressSortIsUnsignedAndLeavesRecordsAndFile)
{
    PGroupListEntry g = addGroup(QStringLiteral("g"));
    const QStringList order = {"192.168.1.1", "10.0.0.1", "128.0.0.1", "1.2.3.4", "127.255.255.255"};
    for (const QString &ip : order)
        addEntry(g, ip);
    frame->BuildTree();
    // The bytes that would be saved are taken before sorting, so that the comparison below catches
    // any change to the order or content of the records.
    const QByteArray before = SerialisePingList(lists.GroupList, {});
    frame->Ping_VSTHeaderClick(colIpAddress);
    QStringList shown;
    for (int i = 0; i < groupRow(0)->childCount(); ++i)
        shown << text(entryRow(0, i), colIpAddress);
    EXPECT_EQ(shown, (QStringList{"1.2.3.4", "10.0.0.1", "127.255.255.255", "128.0.0.1", "192.168.1.1"}));
    // A second click on the same column reverses the order, so the highest address leads.
    frame->Ping_VSTHeaderClick(colIpAddress);
    EXPECT_EQ(text(entryRow(0, 0), colIpAddress), QStringLiteral("192.168.1.1"));
    QStringList keys;
    for (qsizetype i = 0; i < g->PingEntries->Count(); ++i)
        keys << g->PingEntries->Key(i);
    EXPECT_EQ(keys, order);
    EXPECT_EQ(SerialisePingList(lists.GroupList, {}), before);
    // A right click does not sort.
    frame->Ping_VSTHeaderClick(colInfoText, Qt::RightButton);
    EXPECT_EQ(frame->SortColumn(), int(colIpAddress));
}

TEST_F(ToolboxTree, HeaderMenuHidesAndShowsTwelveColumns)
{
    frame->BuildTree();
    const QList<QAction *> items = frame->PopupMenu1->actions();
    ASSERT_EQ(items.size(), 12);
    QList<int> tags;
    for (QAction *a : items)
        tags << a->property("Tag").toInt();
    // The Tag holds the column a menu item controls, and the list is in menu order. Columns 0, 7
    // and 8 are absent: the address and the two status columns P and IP cannot be hidden from
    // here.
    EXPECT_EQ(tags, (QList<int>{1, 2, 3, 10, 12, 11, 13, 14, 4, 5, 9, 6}));
    for (QAction *a : items) {
        const int col = a->property("Tag").toInt();
        ASSERT_FALSE(frame->Ping_VST->isColumnHidden(col));
        // Triggered twice, so each item is tested both ways and leaves its column visible for the
        // next round.
        a->trigger();
        EXPECT_TRUE(frame->Ping_VST->isColumnHidden(col)) << col;
        EXPECT_FALSE(a->isChecked());
        a->trigger();
        EXPECT_FALSE(frame->Ping_VST->isColumnHidden(col)) << col;
        EXPECT_TRUE(a->isChecked());
    }
}

// ---- the main window -----------------------------------------------------------------------------

class ToolboxWindow : public ::testing::Test {
protected:
    // The hook is set before the start so that a question raised while starting is recorded and
    // answered too, and no dialog waits for a user. If the start fails, the fatal assertion keeps
    // the test body from running with a null form.
    void SetUp() override
    {
        TMsgDlg::SetAnswerHook([this](TMsgDlg &d) {
            questions << d.MessageText();
            return answer;
        });
        form = ToolboxStart(args);
        ASSERT_TRUE(form);
        QCoreApplication::processEvents();
    }
    // The program is ended while the hook still answers, because closing may ask. The hook has to
    // go afterwards, since it captures this fixture.
    void TearDown() override
    {
        ToolboxEnd();
        TMsgDlg::SetAnswerHook(nullptr);
    }
    void send(WPARAM code, LPARAM value) { SendMessage(form->Handle(), ProgramProfile().MsgAction, code, value); }

    // Declared before runtime, whose value is made from its path. Members are destroyed in reverse
    // order, so the environment variable is restored before the folder disappears.
    zeltest::TempHome home;
    zeltest::EnvVar runtime{"XDG_RUNTIME_DIR", home.path().toUtf8()};
    QStringList args;
    TZelmora_MainForm *form = nullptr;
    QStringList questions;
    // The number of the button the hook presses. The fixture starts with the first one; tests that
    // want the second, such as "No" or "Minimize", set 2 before they act.
    int answer = 1;
};

TEST_F(ToolboxWindow, ShowsRootListFileAndStartTime)
{
    ASSERT_TRUE(form->Ping_Frame);
    EXPECT_EQ(form->Admin_Label->Caption(), QStringLiteral("Root"));
    EXPECT_EQ(form->Admin_Label->property("Tag").toInt(), 1);
    EXPECT_EQ(form->ConfigFn_Label->text(), form->Start.Files.PingFileName);
    EXPECT_FALSE(form->Ping_Frame->AppStart_Label->Caption().isEmpty());
    EXPECT_EQ(form->Ping_Frame->TopRow()->text(0), QStringLiteral("Ping-Tree [Groups: 0]"));
    EXPECT_TRUE(form->isVisible());
}

TEST_F(ToolboxWindow, MessageCodesOutsideTheTableChangeNothing)
{
    TPing_Frame *f = form->Ping_Frame;
    // The counter and the label are made to differ, so an unwanted refresh would show up as 42.
    form->NagiosPostCount = 42;
    f->NagiosPost_Label->SetCaption(QStringLiteral("0"));
    // Below the table, above it, and the largest unsigned value, which is what -1 becomes as a
    // WPARAM.
    for (WPARAM code : {WPARAM(0), WPARAM(15), WPARAM(-1)})
        send(code, 1);
    // A known code with a value it does not handle has to be ignored as well.
    send(TbActNagiosState, 5);
    EXPECT_EQ(f->NagiosPost_Label->Caption(), QStringLiteral("0"));
    EXPECT_FALSE(f->NagiosErr_Led->LedOn());
    EXPECT_TRUE(form->isVisible());
    EXPECT_FALSE(AppClosing);
    // The table's codes do act.
    send(TbActNagiosState, 1);
    EXPECT_EQ(f->NagiosPost_Label->Caption(), QStringLiteral("42"));
    send(TbActNagiosState, 3);
    EXPECT_TRUE(f->NagiosErr_Led->LedOn());
    send(TbActNagiosState, 4);
    EXPECT_FALSE(f->NagiosErr_Led->LedOn());
    send(TbActSysErrLed, 1);
    EXPECT_TRUE(form->SysErr_Led->LedOn());
    send(TbActSysErrLed, 0);
    EXPECT_FALSE(form->SysErr_Led->LedOn());
    send(TbActToggleWindow, 0);
    EXPECT_FALSE(form->isVisible());
    send(TbActToggleWindow, 0);
    EXPECT_TRUE(form->isVisible());
}

TEST_F(ToolboxWindow, CloseMessageWithNagiosOnAsksNothing)
{
    TbSettings.Nagios_Act = true;
    // The message arrives inside the application's event loop, as in the program, and its
    // close ends that loop. (Ending the application outside a running loop would leave Qt's
    // quit flag set, and every later modal dialog of this process would return at once.)
    bool fallback = false;
    // With a delay of 0 the message is sent as soon as exec() below runs the loop.
    QTimer::singleShot(0, form, [this] { SendMessage(form->Handle(), MsgNoToolboxClose, 0, 0); });
    // Keeps the test from hanging: if the close does not end the loop within 60 seconds, the guard
    // ends it with code 1 and sets fallback, so both checks after exec() fail with a reason.
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [&fallback] {
        fallback = true;
        QCoreApplication::exit(1);
    });
    guard.start(60000);
    EXPECT_EQ(QCoreApplication::exec(), 0);
    guard.stop();
    EXPECT_FALSE(fallback) << "the close message did not end the event loop";
    EXPECT_TRUE(questions.isEmpty()) << questions.join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(AppClosing);
    // The frame is already gone while the main form still exists; the form itself is valid until
    // ToolboxEnd, which is why it can be asked for the lock and the failures.
    EXPECT_FALSE(form->Ping_Frame);
    EXPECT_FALSE(form->LockHeld());
    EXPECT_TRUE(QFile::exists(IniFileName));
    EXPECT_TRUE(QFile::exists(form->Start.Files.PingFileName));
    EXPECT_TRUE(form->CloseFailures.isEmpty()) << form->CloseFailures.join(QLatin1Char('|')).toStdString();
    // A second close during or after the sequence returns at once.
    QFile::remove(IniFileName);
    EXPECT_TRUE(form->CloseApplication(false));
    EXPECT_FALSE(QFile::exists(IniFileName));
}

// Makes the writing of the ping list fail and checks that the settings, the rules, the lock and
// the window position are still dealt with.
TEST_F(ToolboxWindow, AFailingStepLeavesTheOthersToRun)
{
    const QString geometryBefore =
        QString::fromUtf8(zeltest::readFile(home.file(".config/Karvento/ZelToolbox/reg.xml")));
    // The key must be missing beforehand, otherwise finding it at the end would not show that this
    // close wrote it.
    EXPECT_FALSE(geometryBefore.contains(QStringLiteral("PosTop_zelmora_main_0")));
    // A folder that does not exist stops the writing even for root, whom missing write permission
    // would not stop.
    TbSettings.IniPingFn = home.file(QStringLiteral("no/such/folder/ping.xml"));
    form->close();
    ASSERT_EQ(form->CloseFailures.size(), 1) << form->CloseFailures.join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(form->CloseFailures[0].startsWith(QStringLiteral("close: write ping list failed")));
    EXPECT_TRUE(QFile::exists(IniFileName));
    EXPECT_TRUE(QFile::exists(form->Start.Files.RulesFileName));
    EXPECT_FALSE(form->LockHeld());
    const QString reg = QString::fromUtf8(zeltest::readFile(home.file(".config/Karvento/ZelToolbox/reg.xml")));
    EXPECT_TRUE(reg.contains(QStringLiteral("PosTop_zelmora_main_0")));
}

TEST_F(ToolboxWindow, AnEmptyListNameAsksBeforeSaving)
{
    answer = 2; // "No"
    // An empty name cannot be written to, so the question comes first; with "No" the call returns
    // false.
    EXPECT_FALSE(form->Ping_Frame->WritePingList(QString()));
    EXPECT_EQ(questions, QStringList{QStringLiteral("Do you want save the current IP tree?")});
}

// Closing the window by hand asks while Nagios is on, whereas the close message tested above does
// not. "Minimize" only hides the window: the lock and the ping frame stay, and a later close asks
// again.
TEST_F(ToolboxWindow, MinimizeKeepsTheProgramInTheTray)
{
    TbSettings.Nagios_Act = true;
    answer = 2; // "Minimize"
    form->close();
    ASSERT_EQ(questions, QStringList{QStringLiteral("Monitoring is active! - Do you want close this application?")});
    EXPECT_FALSE(AppClosing);
    EXPECT_FALSE(form->isVisible());
    EXPECT_TRUE(form->LockHeld());
    EXPECT_TRUE(form->Ping_Frame);
    answer = 1; // "Close"
    form->show();
    form->close();
    EXPECT_TRUE(AppClosing);
    EXPECT_EQ(questions.size(), 2);
}

TEST_F(ToolboxWindow, WithoutNagiosTheCloseAsksNothing)
{
    TbSettings.Nagios_Act = false;
    form->close();
    EXPECT_TRUE(questions.isEmpty());
    EXPECT_TRUE(AppClosing);
}

TEST_F(ToolboxWindow, SettingsCommandRunsOnceAtATime)
{
    int shown = 0;
    // The dialog is replaced through a static function pointer. The count goes up before the
    // nested click, so a second opening would be counted instead of passing unseen.
    TZelmora_MainForm::SettingsDialog = [&shown](TZelmora_MainForm *w) {
        ++shown;
        // A second click while the dialog is up does not open it again.
        w->Config_TBClick();
        return false;
    };
    form->Config_TBClick();
    // Still busy after the call has returned, so the dialog does not run inside the click but
    // later from the event loop. The second click therefore falls into the time when the dialog is
    // only waiting to open.
    EXPECT_TRUE(form->SettingsBusy());
    form->Config_TBClick();
    ASSERT_TRUE(zeltest::waitFor([&] { return !form->SettingsBusy(); }));
    EXPECT_EQ(shown, 1);
    // Cancel: no settings file written, automatic pinging back to the setting.
    EXPECT_FALSE(QFile::exists(IniFileName));
    EXPECT_EQ(form->Ping_Frame->AutoPing_TB->isChecked(), TbSettings.PingAuto);
    // The replacement is static and captures the local counter, so it must be removed before this
    // test ends.
    TZelmora_MainForm::SettingsDialog = nullptr;
}

// At the default size every button and label of the window shows its whole text inside its
// parent, the ping bar's buttons do not cover one another, and the status panel's values can be
// read on their fill (with the longest values they are sized for as well as the start values).
TEST_F(ToolboxWindow, DefaultSizeShowsEveryCaptionAndValue)
{
    TPing_Frame *f = form->Ping_Frame;
    ASSERT_TRUE(f);
    QCoreApplication::processEvents();
    // Kept in the same order as the texts of the "busy" case below, as value i receives text i.
    const QList<TBevelLabel *> values{f->Thrd_Label, f->Time_Label, f->NagiosPost_Label, f->Mail_Label,
                                      f->AppStart_Label};
    struct Case {
        const char *state;
        QStringList texts; // empty: as the frame's start filled them
    };
    const Case cases[] = {
        {"start", {}},
        {"busy",
         {QStringLiteral("1000 / 1000"), QStringLiteral("3600000"), QStringLiteral("1234567"),
          QStringLiteral("1234567"), f->AppStart_Label->Caption()}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.state);
        for (int i = 0; i < c.texts.size(); ++i)
            values[i]->SetCaption(c.texts[i]);
        QCoreApplication::processEvents();
        zeltest::snapshotLook(form, "ZelToolbox", c.state);
        int checked = 0;
        for (QWidget *w : form->findChildren<QWidget *>()) {
            // findChildren also returns widgets of hidden parts and of separate windows that
            // belong to the form. Neither is part of what is seen at the default size.
            if (!w->isVisibleTo(form) || w->window() != form)
                continue;
            // 0 stands for a widget without a caption to measure.
            const int need = zeltest::neededWidth(w);
            if (need == 0)
                continue;
            ++checked;
            EXPECT_GE(w->width(), need) << qPrintable(w->objectName()) << " "
                                        << qPrintable(w->metaObject()->className());
            EXPECT_TRUE(w->parentWidget()->rect().contains(w->geometry()))
                << qPrintable(w->objectName()) << " outside " << qPrintable(w->parentWidget()->objectName());
        }
        // At least 33 captions must have been measured, so the loop cannot pass by finding hardly
        // any widgets.
        EXPECT_GE(checked, 19 + 4 + 5 + 5);
        for (TBevelLabel *l : values) {
            ASSERT_FALSE(l->Caption().isEmpty()) << qPrintable(l->objectName());
            EXPECT_GE(zeltest::captionContrast(form, l), 3.0) << qPrintable(l->objectName());
        }
    }
    const QList<QToolButton *> bar = f->PingTop_Panel->findChildren<QToolButton *>();
    ASSERT_EQ(bar.size(), 19);
    QSet<QString> captions; // each command tells itself apart by its caption
    // Equal captions fall together in a set, so the sizes agree only when all captions differ.
    for (QToolButton *b : bar)
        captions.insert(b->text());
    EXPECT_EQ(captions.size(), bar.size());
    for (int i = 0; i < bar.size(); ++i) {
        EXPECT_TRUE(f->PingTop_Panel->rect().contains(bar[i]->geometry())) << qPrintable(bar[i]->objectName());
        // Starting at i + 1 compares each pair once, 171 pairs for 19 buttons. geometry() is
        // relative to the parent widget, so the comparison holds for widgets that share the same
        // parent.
        for (int j = i + 1; j < bar.size(); ++j)
            EXPECT_FALSE(bar[i]->geometry().intersects(bar[j]->geometry()))
                << qPrintable(bar[i]->objectName()) << " and " << qPrintable(bar[j]->objectName());
    }
    QList<QWidget *> status;
    for (QWidget *w : f->Status_Panel->findChildren<QWidget *>())
        if (w->isVisibleTo(form))
            status << w;
    for (int i = 0; i < status.size(); ++i) {
        EXPECT_TRUE(f->Status_Panel->rect().contains(status[i]->geometry())) << qPrintable(status[i]->objectName());
        for (int j = i + 1; j < status.size(); ++j)
            EXPECT_FALSE(status[i]->geometry().intersects(status[j]->geometry()))
                << qPrintable(status[i]->objectName()) << " \"" << qPrintable(status[i]->property("text").toString())
                << "\" and " << qPrintable(status[j]->objectName()) << " \""
                << qPrintable(status[j]->property("text").toString()) << "\"";
    }
    EXPECT_LE(f->Status_Panel->geometry().right(), f->Action_TB->x());
}

// The cell of an item view is as wide as its delegate needs to draw it whole (check box, icon,
// text and margins).
void checkCellFits(QAbstractItemView *view, const QModelIndex &index)
{
    // initFrom takes over the font, palette and state of the view but not its icon size, so
    // decorationSize is filled in by hand. A view without an icon size of its own reports an
    // invalid one, and the style's small icon size is used in its place.
    QStyleOptionViewItem opt;
    opt.initFrom(view);
    opt.widget = view;
    const int icon = view->style()->pixelMetric(QStyle::PM_SmallIconSize, nullptr, view);
    opt.decorationSize = view->iconSize().isValid() ? view->iconSize() : QSize(icon, icon);
    const int need = view->itemDelegate()->sizeHint(opt, index).width();
    EXPECT_GE(view->visualRect(index).width(), need)
        << "column " << index.column() << " \"" << qPrintable(index.data().toString()) << "\"";
}

// Every shown header caption of the view fits its section.
void checkHeaderCaptions(QTreeView *view)
{
    QHeaderView *h = view->header();
    const int margin = h->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, h);
    for (int c = 0; c < h->count(); ++c) {
        // A stretched section gets whatever width is left in the view, so its size says nothing
        // about the caption.
        if (h->isSectionHidden(c) || h->sectionResizeMode(c) == QHeaderView::Stretch)
            continue;
        const QString title = view->model()->headerData(c, Qt::Horizontal).toString();
        EXPECT_GE(h->sectionSize(c), QFontMetrics(h->font()).horizontalAdvance(title) + 2 * margin)
            << "header \"" << qPrintable(title) << "\"";
    }
}

// What the user reads at the default size beyond the window's own captions: the tree's cells
// (a failed host's error kind, both "last OK" times of the processors, a vendor name) and its
// header, the docked log beside a tree that keeps most of the page, every page of the group
// dialog and the scan window docked and floating, rows drawn alike in both.
TEST_F(ToolboxWindow, TreeCellsLogAndDialogsCanBeRead)
{
    TPing_Frame *f = form->Ping_Frame;
    // Appended to the form's own lists, the group and its entries belong to the program from here
    // on and are not released by the test.
    auto *g = new TGroupListEntry;
    InitGroupEntry(g, form->Lists.GroupList.size());
    g->sName = QStringLiteral("plant");
    form->Lists.GroupList.append(g);
    const TDateTime now = NowDateTime();
    auto add = [&](const char *ip) {
        auto *e = new TPingListEntry;
        InitPingListEntry(g, e);
        e->ipAddr = StrToIp(QString::fromLatin1(ip)); // list data only: nothing is sent
        e->bActive = true;
        e->lastPing = now;
        g->PingEntries->Add(EntryKey(*e), e);
        return e;
    };
    PPingListEntry failed = add("10.0.0.1");
    failed->PingResult.successCount = 0;
    failed->PingResult.pingCount = 10;
    failed->PingResult.icmpError = 5; // e_UAdmin
    PPingListEntry dp = add("10.0.0.2");
    dp->Statistics.statLastDp1Ok = dp->Statistics.statLastDp2Ok = now;
    PPingListEntry mac = add("10.0.0.3");
    mac->mac = QStringLiteral("00-1B-21-00-00-01");
    mac->macresname = QStringLiteral("Hewlett Packard Enterprise Company");
    mac->iMacTime = now;
    f->BuildTree();
    // Rows below a collapsed parent have no visible rectangle, so the MAC row could not be
    // measured without this.
    f->Ping_VST->expandAll();
    QCoreApplication::processEvents();
    zeltest::snapshotLook(form, "ZelToolbox", "tree");
    checkHeaderCaptions(f->Ping_VST);
    int cells = 0;
    // The iterator visits child rows too. The model index is rebuilt from row, column and parent
    // because indexFromItem gives the first column by default.
    for (QTreeWidgetItemIterator it(f->Ping_VST); *it; ++it) {
        for (int c = 0; c < PingColumnCount; ++c) {
            const QModelIndex i = f->Ping_VST->model()->index(f->Ping_VST->indexFromItem(*it).row(), c,
                                                              f->Ping_VST->indexFromItem(*it).parent());
            if (c == colInfoText || f->Ping_VST->isColumnHidden(c) || i.data().toString().isEmpty())
                continue;
            ++cells;
            checkCellFits(f->Ping_VST, i);
        }
    }
    // A lower limit, so that a tree with missing rows or empty cells cannot pass unmeasured.
    EXPECT_GE(cells, 12);
    // A double click on a divider fits the column to its cells.
    f->Ping_VST->setColumnWidth(colResult, 20);
    emit f->Ping_VST->header()->sectionHandleDoubleClicked(colResult);
    checkCellFits(f->Ping_VST,
                  f->Ping_VST->model()->index(0, colResult,
                                              f->Ping_VST->indexFromItem(f->FindEntryNode(failed)).parent()));

    // "Log" docks the log below the pages; the tree keeps the greater part.
    ASSERT_TRUE(Log_Form);
    // A click toggles the button, so it is pressed only when docking is off.
    if (!Log_Form->Dock_TB->isChecked())
        Log_Form->Dock_TB->click();
    if (!form->Log_Panel->isVisible())
        form->Log_TBClick();
    QCoreApplication::processEvents();
    zeltest::snapshotLook(form, "ZelToolbox", "log");
    ASSERT_TRUE(form->Log_Panel->isVisible());
    EXPECT_GT(form->Log_Panel->height(), 60);
    // The docked log may take a third of the splitter at most, and the tree must still show eight
    // rows.
    EXPECT_LE(3 * form->Log_Panel->height(), form->Main_Splitter->height());
    const int rowHeight = f->Ping_VST->visualItemRect(f->TopRow()).height();
    EXPECT_GE(f->Ping_VST->viewport()->height(), 8 * rowHeight);
    zeltest::checkPanelLook(form, form->Log_Panel);
    form->Log_TBClick();

    // The group dialog, page by page.
    TSetIpGroup_Form *d = f->GroupDialog();
    TbSettings.NotifyAct = true; // the mail page's controls shown usable
    g->EmailConfig.bActive = true;
    // The group is assigned before FormShow, so that the dialog fills its pages from this record.
    d->FGroup = g;
    d->FormShow();
    d->show();
    for (int i = 0; i < d->PageControl1->count(); ++i) {
        // Only the current page is laid out and painted, so each is brought to the front and the
        // events are processed before it is measured.
        d->PageControl1->setCurrentIndex(i);
        QCoreApplication::processEvents();
        SCOPED_TRACE(qPrintable(d->PageControl1->tabText(i)));
        zeltest::snapshotLook(d, "SetIpGroup", QByteArray::number(i).constData());
        zeltest::checkPanelLook(d, d->PageControl1->currentWidget());
    }
    d->hide();

    // The scan window, docked and floating.
    TScanIp_Form *scan = ScanWindow();
    ASSERT_TRUE(scan);
    // Lives on the stack and belongs to no group, hence the null group. Its row is removed by
    // Clear at the end of the test, while the record still exists.
    TPingListEntry host;
    InitPingListEntry(nullptr, &host);
    host.ipAddr = StrToIp(QStringLiteral("127.0.0.1"));
    host.mac = QStringLiteral("00-1B-21-00-00-01");
    host.macresname = QStringLiteral("Hewlett Packard Enterprise Company");
    host.resname = QStringLiteral("build-server-17.lab.plant.example.org");
    host.iRespTime = 3;
    // The window is shown and docked at the main window's first tick; its rows come after.
    ASSERT_TRUE(zeltest::waitFor([&] { return !form->Show_Timer->isActive(); }, 30000));
    ASSERT_TRUE(scan->Docked());
    form->PageControl1->setCurrentWidget(scan);
    scan->Scan_Model->Append(&host);
    QCoreApplication::processEvents();
    // Measures how the first row is really drawn: it grabs the cell of column 3 and keeps its
    // darkest pixel, which belongs to the text on a light ground. The result pairs the bold flag
    // with that grey value, from 0 for black to 255 for white.
    auto rowLook = [&] {
        const QModelIndex i = scan->Scan_Model->index(0, 3);
        const QFont font = scan->Scan_Model->data(i, Qt::FontRole).value<QFont>();
        const QRect cell = scan->Scan_VST->visualRect(i);
        const QImage img = scan->Scan_VST->viewport()->grab(cell).toImage();
        QRgb darkest = qRgb(255, 255, 255);
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x)
                if (qGray(img.pixel(x, y)) < qGray(darkest))
                    darkest = img.pixel(x, y);
        return std::make_pair(font.bold(), qGray(darkest));
    };
    auto checkScan = [&](const char *state) {
        SCOPED_TRACE(state);
        zeltest::snapshotLook(scan, "ScanIp", state);
        checkHeaderCaptions(scan->Scan_VST);
        for (int c : {1, 3})
            checkCellFits(scan->Scan_VST, scan->Scan_Model->index(0, c));
        zeltest::checkPanelLook(scan, scan->Status_Panel);
        return rowLook();
    };
    ASSERT_TRUE(scan->Docked());
    const auto docked = checkScan("docked");
    // Undocking turns the page into a window of its own; the same checks then run again, so that a
    // difference in font or colour between the two states shows.
    scan->DockForm(false);
    QCoreApplication::processEvents();
    ASSERT_TRUE(scan->isWindow());
    const auto floating = checkScan("floating");
    EXPECT_EQ(floating.first, docked.first) << "bold";
    EXPECT_LT(docked.second, 80) << "the docked row's text is dark";
    EXPECT_LT(floating.second, 80) << "the floating row's text is dark";
    scan->DockForm(true);
    scan->Scan_Model->Clear();
}

// The option may stand anywhere among the arguments and in either case, but it has to be the whole
// argument: "-Mx" and "-mm" do not count.
TEST(ToolboxStartup, MinimizeOptionIsExact)
{
    struct Case {
        QStringList args;
        bool minimized;
    } cases[] = {
        {{}, false},      {{"-M"}, true},   {{"-m"}, true}, {{"x", "-m", "y"}, true},
        {{"-Mx"}, false}, {{"-mm"}, false}, {{"M"}, false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(HasMinimizeOption(c.args), c.minimized) << c.args.join(' ').toStdString();
}

// The scan window becomes the third page, and a log shown at start is docked, before either is
// first shown: no window of its own flashes up at start, and the place stored for the scan window
// at the last end is kept.
TEST(ToolboxStartup, TheScanPageAndTheLogAreMadeWithoutAWindowOfTheirOwn)
{
    zeltest::TempHome home;
    zeltest::EnvVar runtime{"XDG_RUNTIME_DIR", home.path().toUtf8()};
    const QString place = QStringLiteral("zelmora_scan_0");
    // Both rounds share one home folder. The first finds no stored place and leaves one behind
    // when it ends; the second starts with it and must hand it back unchanged.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round == 0 ? "first start" : "second start");
        qint32 top = 0, left = 0, w = 0, h = 0;
        const bool stored = LoadFormGeometry(place, top, left, w, h);
        EXPECT_EQ(stored, round == 1);
        if (stored) {
            // Written before the start, so that the second round begins with a log that is to be
            // shown.
            TLogProperties shown;
            shown.ShowLog = true;
            ASSERT_TRUE(WriteLogIni(LogIniFile, shown));
        }
        // The watches have to exist before the start, since a window that appears briefly and is
        // then docked could not be noticed afterwards.
        zeltest::WindowShowWatch watch("zeltoolbox::TScanIp_Form"), logWatch("TLog_Form");
        TZelmora_MainForm *form = ToolboxStart({});
        ASSERT_TRUE(form);
        ASSERT_TRUE(zeltest::waitFor([form] { return form->FirstShown() && !form->Show_Timer->isActive(); }));
        EXPECT_EQ(watch.Shown, 0);
        EXPECT_EQ(logWatch.Shown, 0);
        ASSERT_TRUE(Log_Form);
        EXPECT_EQ(Log_Form->isVisible(), stored);
        EXPECT_FALSE(Log_Form->isWindow());
        EXPECT_EQ(form->PageControl1->count(), 3);
        EXPECT_EQ(form->PageControl1->currentIndex(), 0);
        if (stored) {
            qint32 t = 0, l = 0, ww = 0, hh = 0;
            ASSERT_TRUE(LoadFormGeometry(place, t, l, ww, hh));
            // LoadFormGeometry returns top before left, while QRect takes x first, hence the
            // swapped order on both sides.
            EXPECT_EQ(QRect(l, t, ww, hh), QRect(left, top, w, h));
        }
        ToolboxEnd();
    }
}

TEST(ToolboxStartup, StartedWithMHidesIntoTheTray)
{
    zeltest::TempHome home;
    zeltest::EnvVar runtime{"XDG_RUNTIME_DIR", home.path().toUtf8()};
    TZelmora_MainForm *form = ToolboxStart({QStringLiteral("-m")});
    ASSERT_TRUE(form);
    // The window is hidden from the event loop and not within ToolboxStart, so the test has to
    // wait. The first showing counts as done all the same, and toggling brings the window back.
    EXPECT_TRUE(zeltest::waitFor([form] { return !form->isVisible(); }));
    EXPECT_TRUE(form->FirstShown());
    form->ToggleMainWindow();
    EXPECT_TRUE(form->isVisible());
    ToolboxEnd();
}

} // namespace

namespace {

// Writes the processor list as the program reads it, with the number used both as idx and in the
// name, so 1 becomes "p1". The paths go in without escaping and must therefore hold no '&' or '<'.
QByteArray procList(const QList<std::pair<int, QString>> &libs)
{
    QByteArray x = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<ZelPreprocList>\n";
    for (const auto &l : libs)
        x += "  <ZelPreproc_Entry><sName>p" + QByteArray::number(l.first) + "</sName><sDllFn>" + l.second.toUtf8() +
             "</sDllFn><idx>" + QByteArray::number(l.first) + "</idx></ZelPreproc_Entry>\n";
    return x + "</ZelPreprocList>\n";
}

// Data processors run inside the root program: only a library that root owns and nobody else
// may write, in a folder of the same kind, is loaded; the others are skipped and named in the log.
TEST(ToolboxProcessors, OnlyTrustedLibrariesAreLoaded)
{
    // Changing a file's owner below needs root, and without root the libraries' ownership could
    // not be arranged.
    if (::geteuid() != 0)
        GTEST_SKIP() << "the ownership rule needs root";
    zeltest::TempHome home;
    zeltest::EnvVar runtime{"XDG_RUNTIME_DIR", home.path().toUtf8()};
    const QString trusted = zeltest::fixtureDir() + QStringLiteral("/plugins/libzelproc_echo.so");
    ASSERT_TRUE(QFile::exists(trusted));
    const QString openDir = home.file(QStringLiteral("open"));
    ASSERT_TRUE(QDir().mkpath(openDir));
    // Qt's permission flags are hexadecimal digits for owner, current user, group and others, each
    // made of 4 read, 2 write and 1 execute. 0x7777 thus opens the folder fully, and 0x6666 below
    // lets everybody read and write the file.
    QFile::setPermissions(openDir, QFileDevice::Permissions(0x7777)); // everybody may write
    const QString inOpenDir = openDir + QStringLiteral("/libzelproc_echo.so");
    ASSERT_TRUE(QFile::copy(trusted, inOpenDir));
    const QString closedDir = home.file(QStringLiteral("closed"));
    ASSERT_TRUE(QDir().mkpath(closedDir));
    // Here the folder keeps its normal permissions and the file alone is open to writing, so the
    // rule for the file is tested apart from the one for the folder.
    const QString writable = closedDir + QStringLiteral("/libzelproc_echo.so");
    ASSERT_TRUE(QFile::copy(trusted, writable));
    QFile::setPermissions(writable, QFileDevice::Permissions(0x6666));
    // A root-only folder beside the programs holding a library of another user, and links in
    // the home folder to it and to the trusted library.
    QTemporaryDir rootDir(zeltest::binDir() + QStringLiteral("/../trusted-XXXXXX"));
    ASSERT_TRUE(rootDir.isValid());
    const QString theirs = rootDir.path() + QStringLiteral("/libzelproc_echo.so");
    ASSERT_TRUE(QFile::copy(trusted, theirs));
    // Any owner other than root would do. Folder and permissions are in order for this copy, so
    // ownership is the one reason left to refuse it.
    ASSERT_EQ(::chown(QFile::encodeName(theirs).constData(), 65534, 65534), 0);
    const QString linkTheirs = home.file(QStringLiteral("theirs.so"));
    ASSERT_TRUE(QFile::link(theirs, linkTheirs));
    const QString linkTrusted = home.file(QStringLiteral("trusted.so"));
    ASSERT_TRUE(QFile::link(trusted, linkTrusted));
    const QString conf = home.file(QStringLiteral("Karvento/ZelToolbox/"));
    ASSERT_TRUE(QDir().mkpath(conf));
    // The list has to be in place before ToolboxStart, which loads the processors. Each idx stands
    // for one situation: 1 the plain fixture, 2 an open folder, 3 an open file, 4 a foreign owner,
    // 5 and 6 links to 4 and 1.
    ASSERT_TRUE(zeltest::writeFile(
        conf + QStringLiteral("preproclist.xml"),
        procList({{1, trusted}, {2, inOpenDir}, {3, writable}, {4, theirs}, {5, linkTheirs}, {6, linkTrusted}})));
    TZelmora_MainForm *form = ToolboxStart({});
    ASSERT_TRUE(form);
    QList<qint32> loaded;
    for (PPreProcessor p : PreProcList)
        if (PreProcLibLoaded(p))
            loaded << p->idx;
    // Entry 6 loads and entry 5 does not, although both links lie in the same folder: what counts
    // is the file the link leads to.
    EXPECT_EQ(loaded, (QList<qint32>{1, 6}));
    ToolboxEnd();
    // The guard is shared by the whole process, so it is taken out again to keep it from deciding
    // about libraries loaded by later tests.
    TDynLib::SetLoadGuard(nullptr);
    QString log;
    for (const QFileInfo &fi : QDir(conf + QStringLiteral("Log_0")).entryInfoList({QStringLiteral("*.log")}))
        log += QString::fromUtf8(zeltest::readFile(fi.filePath()));
    // Skipped entries are named by the path given in the list, so a refused link appears under its
    // own name and not under that of its target.
    for (const QString &skipped : {inOpenDir, writable, theirs, linkTheirs})
        EXPECT_TRUE(log.contains(QStringLiteral("load library skipped : ") + skipped)) << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("load library skipped : ") + linkTheirs +
                             QStringLiteral(" - not owned by root or writable by others")))
        << log.toStdString();
    EXPECT_FALSE(log.contains(QStringLiteral("load library skipped : ") + trusted)) << log.toStdString();
}

} // namespace

namespace {

// The one-pass reader and the full reader give the same records; texts survive the writer.
TEST(ToolboxListFile, PlainAndUnusualFormsReadAlike)
{
    ResetSettings(QString());
    QList<PGroupListEntry> made;
    auto *g = new TGroupListEntry;
    InitGroupEntry(g, 0);
    // Holds characters that XML treats specially: markup signs, the end mark of CDATA, a tab, a CR
    // LF pair that a parser would otherwise reduce to LF, and a character beyond 16 bits that
    // QString stores as two units.
    g->sName = QStringLiteral("a & b < c ]]> d\te\r\nf \u00e9\u20ac\U0001F600");
    g->sInfo = QStringLiteral("  blanks kept  ");
    auto *e = new TPingListEntry;
    InitPingListEntry(g, e);
    e->ipAddr = StrToIp(QStringLiteral("200.1.2.3"));
    e->sDescr = QStringLiteral("\"quoted\" 'single'");
    e->IpPing.iBindIpIp = StrToIp(QStringLiteral("192.168.1.1"));
    ParseDateTimeText(QStringLiteral("29.02.2024 23:59:59"), e->lastPing);
    g->PingEntries->Add(EntryKey(*e), e);
    made.append(g);
    const QByteArray plain = SerialisePingList(made, {});
    QList<PGroupListEntry> back;
    ASSERT_TRUE(ReadPingListData(plain, back));
    ASSERT_EQ(back.size(), 1);
    EXPECT_EQ(back[0]->sName, g->sName);
    EXPECT_EQ(back[0]->sInfo, g->sInfo);
    // Comparing the bytes written again covers all saved fields at once, not only the two texts
    // checked above.
    EXPECT_EQ(SerialisePingList(back, {}), plain);
    // The same list in forms only the full reader takes: a byte-order mark, an attribute,
    // CDATA, a processing instruction inside.
    QByteArray attr = plain;
    attr.replace("<GroupEntry>", "<GroupEntry kind=\"x\">");
    QByteArray cdata = plain;
    // The quotes may be written as references or as they are, so there is one replacement for each
    // spelling; the one that finds no match changes nothing.
    cdata.replace("<sDescr>&quot;quoted&quot; 'single'</sDescr>", "<sDescr><![CDATA[\"quoted\" 'single']]></sDescr>");
    cdata.replace("<sDescr>\"quoted\" 'single'</sDescr>", "<sDescr><![CDATA[\"quoted\" 'single']]></sDescr>");
    QByteArray pi = plain;
    pi.replace("<PingEntries>", "<PingEntries><?note x?>");
    for (const QByteArray &form : {QByteArray("\xEF\xBB\xBF") + plain, attr, cdata, pi}) {
        QList<PGroupListEntry> other;
        ASSERT_TRUE(ReadPingListData(form, other)) << form.left(200).toStdString();
        // Writing the records again has to give the plain form, since attributes, CDATA and
        // processing instructions leave no trace in them.
        EXPECT_EQ(SerialisePingList(other, {}), plain) << form.left(200).toStdString();
        for (PGroupListEntry x : other)
            ReleaseGroupEntry(x, nullptr, -1);
    }
    // Faults of form read nothing, in either reader.
    for (const QByteArray &bad :
         {plain + "<x/>", QByteArray(plain).replace("</PingEntry>", "</Ping>"),
          QByteArray(plain).replace("<GroupEntry>", "<GroupEntry a=1>"), QByteArray(plain).left(plain.size() / 2)}) {
        // In turn: a second root element, an end tag that does not match, an attribute value
        // without quotes, and a text cut off halfway. A failed read must return false with an
        // error text and leave the list empty, even when whole groups came before the fault.
        QList<PGroupListEntry> none;
        QString err;
        EXPECT_FALSE(ReadPingListData(bad, none, &err));
        EXPECT_TRUE(none.isEmpty());
        EXPECT_FALSE(err.isEmpty());
    }
    // The groups are released without naming their list, as the lists are local and end with the
    // test.
    for (PGroupListEntry x : back)
        ReleaseGroupEntry(x, nullptr, -1);
    for (PGroupListEntry x : made)
        ReleaseGroupEntry(x, nullptr, -1);
}

} // namespace
