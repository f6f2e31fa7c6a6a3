// Editing ping entries in the toolbox, in process (offscreen, the message boxes answered by the
// hook): the entry dialog's IPv6 check and expansion, key filters, protocol layout and enabling
// rules; its data exchange with the duplicate-address rule (the double-address rename among
// them) and the held port; the ping tree's edit hooks with the ping list checked in the file
// (xmllint); the multi-set form's tree, values, cancelled edits and queries.
#include "toolbox/fr_ping.h"
#include "toolbox/frm_addip.h"
#include "toolbox/frm_setipgroup.h"
#include "toolbox/frm_ipsetmulti.h"
#include "toolbox/main.h"
#include "toolbox/tbsettings.h"
#include "toolbox/tbstartup.h"

#include "controls/OwnMsgDlg.h"
#include "core/datadefs.h"
#include "core/progprofile.h"
#include "core/regsettings.h"
#include "core/ui/fr_ipaddr_mod.h"
#include "engine/ui/fr_valBool.h"
#include "engine/ui/fr_valclient.h"
#include "engine/ui/fr_valspin.h"
#include "tests/common/testutil.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QTreeView>
#include <QTreeWidget>
#include <gtest/gtest.h>

using namespace zeltoolbox;

namespace {

// Runs Fn once, as soon as Widget is shown (a modal dialog's event loop runs it).
void whenShown(QWidget *Widget, std::function<void()> Fn)
{
    // The timer is a child of Widget, so it is destroyed with it if the widget is never shown.
    // Call this before the code that opens the dialog: a modal call blocks the test, and its own
    // event loop then delivers the 20 ms ticks.
    auto *t = new QTimer(Widget);
    t->setInterval(20);
    QObject::connect(t, &QTimer::timeout, t, [t, Widget, Fn] {
        if (Widget->isVisible()) {
            // Stopped before Fn runs, because Fn may spin an event loop of its own and a further
            // tick would run it again. The timer is emitting the signal that called this lambda,
            // so it must not be deleted directly here.
            t->stop();
            t->deleteLater();
            Fn();
        }
    });
    t->start();
}

// Creates a group at the end of Groups and returns it. The list holds plain pointers, so the group
// lives until clearGroups or the program's close releases it.
PGroupListEntry addGroup(QList<PGroupListEntry> &Groups, const QString &Name, bool DoubleIp = false)
{
    auto *g = new TGroupListEntry;
    // The size is read before the append, so the first group is set up with 0 and the second with
    // 1.
    InitGroupEntry(g, Groups.size());
    g->sName = Name;
    g->bDoubleIp = DoubleIp;
    Groups.append(g);
    return g;
}

// Creates an active IPv4 entry as the last line of g. The group's list is the holder from then on;
// the returned pointer is for the test to look at.
PPingListEntry addEntry(PGroupListEntry g, const QString &Ip, const QString &Descr = QString())
{
    auto *e = new TPingListEntry;
    InitPingListEntry(g, e);
    e->ipAddr = StrToIp(Ip);
    e->bActive = true;
    e->sDescr = Descr;
    // The key is worked out from the entry's address, so the address has to be set before this
    // call.
    g->PingEntries->Add(EntryKey(*e), e);
    return e;
}

PPingListEntry addEntry6(PGroupListEntry g, const QString &Ip6)
{
    auto *e = new TPingListEntry;
    InitPingListEntry(g, e);
    // Type and text are both set before EntryKey is asked, as the tests expect an IPv6 entry to be
    // filed under its IPv6 text rather than its IPv4 address.
    e->IpAddrType = ipt6;
    e->sIp6 = Ip6;
    e->bActive = true;
    g->PingEntries->Add(EntryKey(*e), e);
    return e;
}

// Returns the keys in line order. A group that allows double addresses may show the same key
// twice, so callers compare the whole list, not a set.
QStringList keys(PGroupListEntry g)
{
    QStringList k;
    for (qsizetype i = 0; i < g->PingEntries->Count(); ++i)
        k << g->PingEntries->Key(i);
    return k;
}

void clearGroups(QList<PGroupListEntry> &Groups)
{
    // Relies on ReleaseGroupEntry taking the group out of the list: the loop asks for the first
    // group again until none is left.
    while (!Groups.isEmpty())
        ReleaseGroupEntry(Groups.first(), &Groups, 0);
}

// The dialog alone, the message boxes answered and recorded.
class ToolboxEntryDialog : public ::testing::Test {
protected:
    // The profile, instance and settings are put in a known state before the dialog is built, so
    // values left by an earlier test do not leak into it.
    void SetUp() override
    {
        SetProgramProfile(profiles::Toolbox());
        SetInstanceNo(0);
        SetRegKeyOverride(QString());
        ResetSettings(QString());
        // The hook captures the fixture and stores into its lists, so it must be removed before
        // the fixture is destroyed. TearDown does that. The returned 1 is the answer handed back
        // for the box.
        TMsgDlg::SetAnswerHook([this](TMsgDlg &d) {
            boxes << d.MessageText();
            captions << d.Dlg->windowTitle();
            return 1;
        });
        dlg = new TAddIp_Form(lists.PingJobList, nullptr);
    }
    void TearDown() override
    {
        // The dialog goes first, while the job list it was built with and the entries it was given
        // still exist.
        delete dlg;
        clearGroups(lists.GroupList);
        TMsgDlg::SetAnswerHook(nullptr);
    }
    // Sets the IPv4 box to the four texts.
    void setIp(const QStringList &Octets)
    {
        // The texts are set directly instead of being typed, which lets a test enter forms such as
        // "010" or an empty octet.
        QLineEdit *e[4] = {dlg->IpAddr_Frame1->Ip1_Edit, dlg->IpAddr_Frame1->Ip2_Edit, dlg->IpAddr_Frame1->Ip3_Edit,
                           dlg->IpAddr_Frame1->Ip4_Edit};
        for (int i = 0; i < 4; ++i)
            e[i]->setText(Octets.at(i));
    }

    // Declared first, so the temporary home exists before the other members are built and before
    // SetUp resets the settings.
    zeltest::TempHome home;
    TToolboxLists lists;
    TAddIp_Form *dlg = nullptr;
    QStringList boxes, captions;
};

TEST(ToolboxEntryIp6, SyntaxAndExpansion)
{
    // In the valid rows "::" is filled with as many zero groups as are needed to reach eight:
    // "fe80::1" has two groups and gains six, "1:2:3:4:5:6::7" has seven and gains one. Letter
    // case, leading zeros and a "%2" suffix are kept as typed. "::" alone is accepted, while
    // "fe80::" is expected to be refused.
    const struct {
        const char *text;
        bool valid;
        const char *expanded;
    } cases[] = {
        {"fe80::1", true, "fe80:0:0:0:0:0:0:1"},
        {"::", true, "0:0:0:0:0:0:0:0"},
        {"::1", true, "0:0:0:0:0:0:0:1"},
        {"2001:db8:0:0:0:0:0:1", true, "2001:db8:0:0:0:0:0:1"},
        {"0000:0000:0000:0000:0000:0000:0000:0001", true, "0000:0000:0000:0000:0000:0000:0000:0001"},
        {"1:2:3:4:5:6::7", true, "1:2:3:4:5:6:0:7"},
        {"fe80::1%2", true, "fe80:0:0:0:0:0:0:1%2"},
        {"FFFF::ABCD", true, "FFFF:0:0:0:0:0:0:ABCD"},
        {"fe80::", false, nullptr},
        {"1234", false, nullptr},
        {"12345::1", false, nullptr},
        {"1:2:3:4:5:6:7:8:9", false, nullptr},
        {"1::2::3", false, nullptr},
        {"fe80::1%g", false, nullptr},
        {"fe80::g", false, nullptr},
        {"", false, nullptr},
        {":", false, nullptr},
    };
    for (const auto &c : cases) {
        const QString t = QLatin1String(c.text);
        EXPECT_EQ(IsIp6Address(t), c.valid) << c.text;
        // The refused rows carry a null expansion, so the comparison is made for valid rows alone.
        if (c.valid)
            EXPECT_EQ(ExpandIp6Address(t), QLatin1String(c.expanded)) << c.text;
    }
    // Called without a check beforehand, the expansion answers empty or overlong text with an
    // empty string; nine groups are one too many.
    EXPECT_EQ(ExpandIp6Address(QString()), QString());
    EXPECT_EQ(ExpandIp6Address(QStringLiteral("1:2:3:4:5:6:7:8:9")), QString());
}

// OK with "IPv6": a valid text is expanded and closes; an invalid one shows the message and the
// dialog stays open with the text as typed; the last IPv4 address is stored either way.
TEST_F(ToolboxEntryDialog, OkChecksTheIpv6Address)
{
    // The column after is the text expected in the edit once OK was clicked: the expansion for a
    // row that closes, the unchanged input for one that does not.
    const struct {
        const char *text;
        bool closes;
        const char *after;
    } cases[] = {
        {"fe80::1", true, "fe80:0:0:0:0:0:0:1"},
        {"::", true, "0:0:0:0:0:0:0:0"},
        {"fe80::", false, "fe80::"},
        {"1234", false, "1234"},
        {"12345::1", false, "12345::1"},
        {"1:2:3:4:5:6:7:8:9", false, "1:2:3:4:5:6:7:8:9"},
    };
    for (const auto &c : cases) {
        boxes.clear();
        // Starts each row from a fresh new entry, so nothing from the row before is carried over.
        dlg->InitNewEntry();
        dlg->show();
        dlg->Ip6_RB->setChecked(true);
        // The IPv4 box is filled although IPv6 is chosen, because OK is expected to store this
        // address as the last one even when the IPv6 text is refused.
        setIp({"10", "1", "2", "3"});
        dlg->Ip6_Edit->setText(QLatin1String(c.text));
        // Zeroed for each row, so that the check below proves a store by this click and not by an
        // earlier one.
        TbSettings.IniLastIp = 0;
        dlg->Ok_BitBtn->click();
        EXPECT_EQ(dlg->isVisible(), !c.closes) << c.text;
        EXPECT_EQ(dlg->Ip6_Edit->text(), QLatin1String(c.after)) << c.text;
        EXPECT_EQ(boxes, c.closes ? QStringList() : QStringList{QStringLiteral("IPv6 Address not correct!")}) << c.text;
        EXPECT_EQ(IpToStr(TbSettings.IniLastIp), QStringLiteral("10.1.2.3")) << c.text;
        // Closes the dialog that a refused row left open; for an accepted row it is already
        // hidden.
        dlg->reject();
    }
    // Cancel stores no last address.
    dlg->InitNewEntry();
    dlg->show();
    setIp({"10", "9", "9", "9"});
    dlg->Cancel_BitBtn->click();
    EXPECT_EQ(IpToStr(TbSettings.IniLastIp), QStringLiteral("10.1.2.3"));
}

TEST_F(ToolboxEntryDialog, KeyFiltersAndThePortHeldToItsRange)
{
    dlg->InitNewEntry();
    dlg->show();
    dlg->Ip6_RB->setChecked(true);
    dlg->Ip6_Edit->clear();
    // Sent as key presses, since the filter works on typing. Of the twelve keys, g, the dot, #, z
    // and x are dropped, which leaves f, E, 8, 0, two colons and 1, with the letter case as typed.
    QTest::keyClicks(dlg->Ip6_Edit, QStringLiteral("fE8g0:.:#z1x"));
    EXPECT_EQ(dlg->Ip6_Edit->text(), QStringLiteral("fE80::1"));
    // Editing keys have to get through the filter as well, or the user could not correct the text.
    QTest::keyClick(dlg->Ip6_Edit, Qt::Key_Backspace);
    EXPECT_EQ(dlg->Ip6_Edit->text(), QStringLiteral("fE80::"));

    // The port edit takes keys only while it is enabled, and this box enables it; hence the
    // assertion before the typing.
    dlg->ActIpPing_CB->setChecked(true);
    ASSERT_TRUE(dlg->Port_Edit->isEnabled());
    dlg->Port_Edit->setText(QStringLiteral("80"));
    // Puts the caret behind "80", so a key that slipped through would show at the end and the two
    // Backspaces below remove the 0 and then the 8.
    dlg->Port_Edit->end(false);
    QTest::keyClicks(dlg->Port_Edit, QStringLiteral("a.#-"));
    EXPECT_EQ(dlg->Port_Edit->text(), QStringLiteral("80"));
    QTest::keyClick(dlg->Port_Edit, Qt::Key_Backspace);
    QTest::keyClick(dlg->Port_Edit, Qt::Key_Backspace);
    // Deleting the last digit does not leave the edit empty: it falls back to "0".
    EXPECT_EQ(dlg->Port_Edit->text(), QStringLiteral("0"));
    // A value inside the range is not rewritten, so the leading zero stays.
    dlg->Port_Edit->setText(QStringLiteral("080"));
    EXPECT_EQ(dlg->Port_Edit->text(), QStringLiteral("080"));
    // Typed or set, a port above 65535 is held to 65535, and so is what the entry stores.
    dlg->Port_Edit->clear();
    // 7000 is still in range after four keys; the fifth makes 70000 and the edit replaces it by
    // the limit.
    QTest::keyClicks(dlg->Port_Edit, QStringLiteral("70000"));
    EXPECT_EQ(dlg->Port_Edit->text(), QStringLiteral("65535"));
    // Twenty digits do not fit a 64-bit integer, so this also covers input too long to be
    // converted, which must end at the limit too.
    dlg->Port_Edit->setText(QStringLiteral("99999999999999999999"));
    EXPECT_EQ(dlg->Port_Edit->text(), QStringLiteral("65535"));

    PGroupListEntry g = addGroup(lists.GroupList, QStringLiteral("g"));
    PPingListEntry e = addEntry(g, QStringLiteral("127.0.0.5"));
    // Ends the use as a new entry before the dialog is filled from an existing one.
    dlg->reject();
    dlg->SetPingEntry(e, false);
    dlg->Port_Edit->setText(QStringLiteral("70000"));
    // The second argument marks a range add, which leaves the address alone; the third allows the
    // message box. Here it is a plain edit that may show a message.
    ASSERT_TRUE(dlg->GetPingEntry(e, false, true));
    EXPECT_EQ(e->IpPing.ipPort, 65535);
}

TEST_F(ToolboxEntryDialog, ProtocolLayout)
{
    dlg->InitNewEntry();
    dlg->show();
    // The index is looked up by name, so the test does not depend on the order of the protocols in
    // the list.
    dlg->Protocol_ComboBox->setCurrentIndex(dlg->Protocol_ComboBox->findText(QStringLiteral("HTTP")));
    EXPECT_FALSE(dlg->BinAyt_RB->isVisible());
    EXPECT_FALSE(dlg->AsciiAyt_RB->isVisible());
    EXPECT_FALSE(dlg->Server_RB->isVisible());
    EXPECT_TRUE(dlg->Client_RB->isChecked());
    EXPECT_EQ(dlg->SendAyt_CB->text(), QStringLiteral("Call"));
    EXPECT_EQ(dlg->Send_GB->title(), QStringLiteral("URL"));
    // isHidden asks for the widget's own state. isVisible would also be false when merely a
    // parent, such as a tab page not in front, is not shown.
    EXPECT_FALSE(dlg->HTTP_GB->isHidden());
    EXPECT_TRUE(dlg->Tcp_GB->isHidden());
    // Kept to check below that the TCP box appears in the same column once it takes over from the
    // HTTP box.
    const QPoint httpPlace = dlg->HTTP_GB->pos();

    dlg->Server_RB->setChecked(true);
    dlg->Protocol_ComboBox->setCurrentIndex(dlg->Protocol_ComboBox->findText(QStringLiteral("TCP")));
    // Lets pending layout work finish, so that the position read below is the final one.
    QApplication::processEvents();
    EXPECT_FALSE(dlg->BinAyt_RB->isHidden());
    EXPECT_FALSE(dlg->AsciiAyt_RB->isHidden());
    EXPECT_FALSE(dlg->Server_RB->isHidden());
    EXPECT_EQ(dlg->SendAyt_CB->text(), QStringLiteral("Send"));
    EXPECT_EQ(dlg->Send_GB->title(), QStringLiteral("Send Message"));
    EXPECT_TRUE(dlg->HTTP_GB->isHidden());
    EXPECT_FALSE(dlg->Tcp_GB->isHidden());
    EXPECT_EQ(dlg->Tcp_GB->pos().x(), httpPlace.x());
    dlg->reject();
}

TEST_F(ToolboxEntryDialog, EnablingRules)
{
    PGroupListEntry g = addGroup(lists.GroupList, QStringLiteral("g"));
    PPingListEntry e = addEntry(g, QStringLiteral("127.0.0.5"));
    e->bActivePing = true;
    e->IpPing.bActiveIp = false;
    e->bMonitor = true;
    // The entry has its monitor flag set while Nagios is off, which shows that the setting and not
    // the flag decides whether the boxes are enabled.
    TbSettings.Nagios_Act = false;
    dlg->SetPingEntry(e, false);
    dlg->show();
    // Nagios off: the monitoring box and the per-check boxes are disabled whatever their state.
    EXPECT_FALSE(dlg->Monitor_CB->isEnabled());
    EXPECT_FALSE(dlg->Nagios_Panel->isEnabled());
    EXPECT_FALSE(dlg->Range_CB->isEnabled());
    EXPECT_FALSE(dlg->Uri_RB->isEnabled());
    EXPECT_TRUE(dlg->Ip_RB->isEnabled());
    EXPECT_EQ(dlg->PageControl1->tabText(0), QStringLiteral("     General     "));
    EXPECT_EQ(dlg->PageControl1->tabText(1), QStringLiteral("  Ping - ICMP   "));
    EXPECT_EQ(dlg->PageControl1->tabText(2), QStringLiteral("     Ping - IP      "));

    // A snapshot of the four group boxes, taken again after a switch so that their states can be
    // compared together.
    struct State {
        bool addr, options, icmp, req;
    };
    auto state = [&] {
        return State{dlg->IpAddr_GB->isEnabled(), dlg->Nagios_GB->isEnabled(), dlg->Icmp_GB->isEnabled(),
                     dlg->Req_GB->isEnabled()};
    };
    State s = state();
    // The entry is active with ICMP on and the IP check off, so only the request box is disabled
    // at the start.
    EXPECT_TRUE(s.addr && s.options && s.icmp);
    EXPECT_FALSE(s.req);
    dlg->ActIp_CB->setChecked(false);
    s = state();
    EXPECT_FALSE(s.addr || s.options || s.icmp || s.req);
    EXPECT_FALSE(dlg->IcmpActionProc_GB->isEnabled());
    EXPECT_FALSE(dlg->ForceIpPing_CB->isEnabled());
    dlg->ActIpPing_CB->setChecked(true); // switched while the entry is off: stays disabled
    EXPECT_FALSE(dlg->Req_GB->isEnabled());
    // Switching the entry on again brings back what its two checks allow. The request box is now
    // enabled too, because the IP check was ticked while the entry was off.
    dlg->ActIp_CB->setChecked(true);
    s = state();
    EXPECT_TRUE(s.addr && s.options && s.icmp && s.req);
    EXPECT_TRUE(dlg->Send_GB->isEnabled());
    EXPECT_TRUE(dlg->DataEval_GB->isEnabled());
    // Act_CB governs the ICMP side alone; the request box has to stay enabled.
    dlg->Act_CB->setChecked(false);
    EXPECT_FALSE(dlg->Icmp_GB->isEnabled());
    EXPECT_TRUE(dlg->Req_GB->isEnabled());
    // The send edit: read-only on silver unless "Send" is ticked.
    dlg->SendAyt_CB->setChecked(false);
    EXPECT_TRUE(dlg->SendAyt_Edit->isReadOnly());
    dlg->SendAyt_CB->setChecked(true);
    EXPECT_FALSE(dlg->SendAyt_Edit->isReadOnly());
    dlg->reject();

    // A new entry offers the range for IPv4 as it opens; URI and back to IPv4 leaves it off.
    TbSettings.Nagios_Act = true;
    // The Nagios setting is changed before this call, because the dialog takes the enabling from
    // it when it is set up and opened again.
    dlg->InitNewEntry();
    dlg->show();
    EXPECT_TRUE(dlg->Monitor_CB->isEnabled());
    EXPECT_TRUE(dlg->Range_CB->isEnabled());
    EXPECT_EQ(dlg->Range_SpinEdit->value(), 1);
    dlg->Uri_RB->setChecked(true);
    EXPECT_TRUE(dlg->Uri_Edit->isEnabled());
    EXPECT_FALSE(dlg->Range_CB->isEnabled());
    dlg->Ip_RB->setChecked(true);
    EXPECT_FALSE(dlg->Range_CB->isEnabled());
    EXPECT_FALSE(dlg->Uri_Edit->isEnabled());
    dlg->reject();
    EXPECT_TRUE(dlg->Range_CB->isEnabled()); // the close enables it again
}

TEST_F(ToolboxEntryDialog, NewEntryPresets)
{
    // These three settings differ from their reset values and must turn up in the dialog. The
    // other values checked are those it offers after a plain reset. The dialog is not shown, so
    // InitNewEntry alone has to fill it.
    TbSettings.IniLastIp = StrToIp(QStringLiteral("10.20.30.40"));
    TbSettings.IniPingTtl = 77;
    TbSettings.IniHttpPost = true;
    dlg->InitNewEntry();
    EXPECT_EQ(dlg->IpAddr_Frame1->GetIpAddr(), QStringLiteral("10.20.30.40"));
    EXPECT_EQ(dlg->Protocol_ComboBox->currentText(), QStringLiteral("TCP"));
    EXPECT_EQ(dlg->Port_Edit->text(), QStringLiteral("15000"));
    EXPECT_TRUE(dlg->Client_RB->isChecked());
    EXPECT_EQ(dlg->TimeoutAyt_SpinEdit->value(), 2000);
    EXPECT_EQ(dlg->BindIpAddr_Frame1->GetIpAddr(), QStringLiteral("127.0.0.1"));
    EXPECT_EQ(dlg->BindIpAddr_Frame1->GetPort(), 0);
    EXPECT_EQ(dlg->Ttl_SpinEdit->value(), 77);
    EXPECT_TRUE(dlg->Post_RB->isChecked());
    EXPECT_TRUE(dlg->ActIp_CB->isChecked());
    EXPECT_EQ(dlg->Ip6_Edit->text(), QStringLiteral("0:0:0:0:0:0:0:0"));
}

// The duplicate rule of the write-back, case by case.
TEST_F(ToolboxEntryDialog, DuplicateRule)
{
    struct Case {
        const char *name;
        bool doubleIp;
        QStringList members; // IPv4 members, or IPv6 when starting with "v6:"
        int edited;          // the member edited
        QStringList octets;  // new IPv4 text (empty: IPv6 below)
        const char *ip6;
        bool accepted;
        QStringList keysAfter;
    } cases[] = {
        {"unchanged, no double",
         false,
         {"10.0.0.1", "10.0.0.2"},
         0,
         {"10", "0", "0", "1"},
         nullptr,
         true,
         {"10.0.0.1", "10.0.0.2"}},
        {"to another member, no double",
         false,
         {"10.0.0.1", "10.0.0.2"},
         0,
         {"10", "0", "0", "2"},
         nullptr,
         false,
         {"10.0.0.1", "10.0.0.2"}},
        {"leading zeros are the same address",
         false,
         {"10.0.0.1", "10.0.0.10"},
         0,
         {"10", "0", "0", "010"},
         nullptr,
         false,
         {"10.0.0.1", "10.0.0.10"}},
        {"to a free address",
         false,
         {"10.0.0.1", "10.0.0.2"},
         0,
         {"10", "0", "0", "3"},
         nullptr,
         true,
         {"10.0.0.3", "10.0.0.2"}},
        {"to another member, double",
         true,
         {"10.0.0.1", "10.0.0.2"},
         0,
         {"10", "0", "0", "2"},
         nullptr,
         true,
         {"10.0.0.2", "10.0.0.2"}},
        {"a double address renames its own line",
         true,
         {"10.0.0.1", "10.0.0.1"},
         1,
         {"10", "0", "0", "3"},
         nullptr,
         true,
         {"10.0.0.1", "10.0.0.3"}},
        {"empty octet counts 0", false, {"10.0.0.1"}, 0, {"10", "0", "0", ""}, nullptr, true, {"10.0.0.0"}},
        {"IPv6 letter case only, no double",
         false,
         {"v6:fe80:0:0:0:0:0:0:a"},
         0,
         {},
         "fe80:0:0:0:0:0:0:A",
         false,
         {"fe80:0:0:0:0:0:0:a"}},
        {"IPv6 unchanged, double",
         true,
         {"v6:fe80:0:0:0:0:0:0:a"},
         0,
         {},
         "fe80:0:0:0:0:0:0:a",
         true,
         {"fe80:0:0:0:0:0:0:a"}},
    };
    for (const Case &c : cases) {
        // Releases the group of the row before. The last row's group is released after the loop.
        clearGroups(lists.GroupList);
        boxes.clear();
        captions.clear();
        PGroupListEntry g = addGroup(lists.GroupList, QStringLiteral("g"), c.doubleIp);
        // Keeps the entries in line order, for the check at the end that a rename left each object
        // in its own line.
        QList<PPingListEntry> es;
        // The "v6:" mark picks the IPv6 helper, and mid(3) cuts it off again.
        for (const QString &m : c.members)
            es << (m.startsWith(QLatin1String("v6:")) ? addEntry6(g, m.mid(3)) : addEntry(g, m, QStringLiteral("old")));
        PPingListEntry e = es.at(c.edited);
        // A copy by value, because the edit works on the same object; a refused edit is compared
        // with it field by field.
        const TPingListEntry before = *e;
        dlg->SetPingEntry(e, false);
        // Rows with an IPv6 text have no octets, and setIp needs four, so it must not be called
        // for them.
        if (c.ip6)
            dlg->Ip6_Edit->setText(QLatin1String(c.ip6));
        else
            setIp(c.octets);
        // Description and TTL change in every row. A refusal must then leave them alone too, which
        // shows that the address is checked before anything is written to the entry.
        dlg->Descr_Edit->setText(QStringLiteral("new"));
        dlg->Ttl_SpinEdit->setValue(33);
        EXPECT_EQ(dlg->GetPingEntry(e, false, true), c.accepted) << c.name;
        EXPECT_EQ(keys(g), c.keysAfter) << c.name;
        if (c.accepted) {
            EXPECT_TRUE(boxes.isEmpty()) << c.name;
            EXPECT_EQ(e->iTtl, 33) << c.name;
            // The address in the object and the key of its line must agree after a rename;
            // changing just one of them would make the entry impossible to find by its address.
            EXPECT_EQ(EntryKey(*e), c.keysAfter.at(c.edited)) << c.name;
        } else {
            EXPECT_EQ(boxes, QStringList{QStringLiteral("IP address is already member of the group!")}) << c.name;
            EXPECT_EQ(captions, QStringList{QStringLiteral("Zelmora")}) << c.name;
            EXPECT_EQ(e->ipAddr, before.ipAddr) << c.name;
            EXPECT_EQ(e->sIp6, before.sIp6) << c.name;
            EXPECT_EQ(e->iTtl, before.iTtl) << c.name;
            EXPECT_EQ(e->sDescr, before.sDescr) << c.name;
        }
        // Every member keeps its own object in its line.
        for (qsizetype i = 0; i < es.size(); ++i)
            EXPECT_EQ(g->PingEntries->Entry(i), es.at(i)) << c.name;
    }
    // A range add keeps the address and never refuses; no message without ShowMessage.
    clearGroups(lists.GroupList);
    boxes.clear();
    PGroupListEntry g = addGroup(lists.GroupList, QStringLiteral("g"));
    PPingListEntry a = addEntry(g, QStringLiteral("10.0.0.1"));
    addEntry(g, QStringLiteral("10.0.0.2"));
    dlg->InitNewEntry();
    setIp({"10", "0", "0", "2"});
    EXPECT_TRUE(dlg->GetPingEntry(a, true, false));
    EXPECT_EQ(IpToStr(a->ipAddr), QStringLiteral("10.0.0.1"));
    // The same input as a plain edit is refused, here without a box because the last argument is
    // false.
    EXPECT_FALSE(dlg->GetPingEntry(a, false, false));
    EXPECT_TRUE(boxes.isEmpty());
    // No entry to write to gives false instead of a crash.
    EXPECT_FALSE(dlg->GetPingEntry(nullptr, false, true));
}

// The whole program: the tree's edit hooks with the ping list in the file.
class ToolboxEntryEdit : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Both overrides are installed before the program starts, so they are in force during the
        // start itself.
        SetRootCheckOverride([]() -> qint32 { return 0; });
        TMsgDlg::SetAnswerHook([this](TMsgDlg &d) {
            boxes << d.MessageText();
            return 1;
        });
        // The assertions below end SetUp on a failure; the test body is then skipped, but TearDown
        // still runs.
        form = ToolboxStart({});
        ASSERT_TRUE(form);
        frame = form->Ping_Frame;
        ASSERT_TRUE(frame);
        ASSERT_TRUE(frame->EditEntryHook);
        ASSERT_TRUE(frame->EditMultiHook);
        ASSERT_TRUE(frame->AddIp_Form && frame->IpSetMulti_Form);
        fileName = home.file(QStringLiteral("ping_test.xml"));
        // Points the program at the test's file, as the edit hooks write the ping list by
        // themselves and the tests read the result there.
        TbSettings.IniPingFn = fileName;
        PGroupListEntry a = addGroup(form->Lists.GroupList, QStringLiteral("A"));
        PGroupListEntry b = addGroup(form->Lists.GroupList, QStringLiteral("B"));
        // Entries 0 to 2 of the list belong to group A and 3 to 5 to group B; the tests rely on
        // this numbering.
        for (int i = 1; i <= 3; ++i)
            entries << addEntry(a, QStringLiteral("127.0.0.%1").arg(i), QStringLiteral("a%1").arg(i));
        for (int i = 1; i <= 3; ++i)
            entries << addEntry(b, QStringLiteral("127.0.1.%1").arg(i), QStringLiteral("b%1").arg(i));
        // The rows are built from the groups, so this comes after the groups are filled. The file
        // written next is the state that later edits are compared with.
        frame->BuildTree();
        ASSERT_TRUE(frame->WritePingList(fileName));
    }
    void TearDown() override
    {
        // The close frees the window's groups.
        ToolboxEnd();
        // Removed after the close, so that a box raised while closing would still be answered.
        TMsgDlg::SetAnswerHook(nullptr);
        SetRootCheckOverride(nullptr);
    }
    // Group rows hang below the top row and entry rows below their group, both counted from 0; (1,
    // 0) is the first entry of B.
    TPingTreeItem *entryRow(int Group, int i) { return TPing_Frame::Row(frame->TopRow()->child(Group)->child(i)); }
    // Evaluates Expr on the written file with xmllint and returns the trimmed output. A count()
    // therefore comes back as text such as "6". A failed run shows up as a text that does not
    // match.
    QString xpath(const QString &Expr)
    {
        QByteArray out;
        zeltest::runProgram(QStringLiteral("xmllint"), {QStringLiteral("--xpath"), Expr, fileName}, &out);
        return QString::fromUtf8(out.trimmed());
    }

    zeltest::TempHome home;
    // Must stay below home, whose path it uses: members are initialised in the order of their
    // declaration.
    zeltest::EnvVar runtime{"XDG_RUNTIME_DIR", home.path().toUtf8()};
    TZelmora_MainForm *form = nullptr;
    TPing_Frame *frame = nullptr;
    QString fileName;
    QList<PPingListEntry> entries;
    QStringList boxes;
};

// The group dialog's member page adds a range and edits a member through the entry dialog.
TEST_F(ToolboxEntryEdit, GroupDialogAddsARangeAndEditsAMemberThroughTheEntryDialog)
{
    PGroupListEntry a = entries[0]->Group;
    TSetIpGroup_Form *dlg = frame->GroupDialog();
    ASSERT_TRUE(dlg->AddMemberHook && dlg->EditMemberHook && dlg->EditMultiHook);
    // The group has to be set before FormShow, which is called by hand here, as is FormClose at
    // the end. The group dialog itself is not opened modally.
    dlg->FGroup = a;
    dlg->FormShow();
    // Armed before the click, because Add_TBClick does not return until the entry dialog is
    // closed.
    whenShown(frame->AddIp_Form, [this] {
        TMod_IpAddr_Port_Frame *f = frame->AddIp_Form->IpAddr_Frame1;
        f->Ip1_Edit->setText(QStringLiteral("127"));
        f->Ip2_Edit->setText(QStringLiteral("0"));
        f->Ip3_Edit->setText(QStringLiteral("0"));
        f->Ip4_Edit->setText(QStringLiteral("10"));
        frame->AddIp_Form->Range_CB->setChecked(true);
        // This is the last octet at which the range ends, not a number of entries: 10 to 12 gives
        // three new members, which makes six with the three already there.
        frame->AddIp_Form->Range_SpinEdit->setValue(12);
        frame->AddIp_Form->Descr_Edit->setText(QStringLiteral("ranged"));
        frame->AddIp_Form->Ok_BitBtn->click();
    });
    dlg->Add_TBClick();
    ASSERT_EQ(a->PingEntries->Count(), 6);
    QStringList added;
    for (qsizetype i = 3; i < 6; ++i) {
        added << EntryKey(*a->PingEntries->Entry(i));
        EXPECT_EQ(a->PingEntries->Entry(i)->sDescr, QStringLiteral("ranged"));
    }
    EXPECT_EQ(added, (QStringList{"127.0.0.10", "127.0.0.11", "127.0.0.12"}));
    whenShown(frame->AddIp_Form, [this] {
        frame->AddIp_Form->Descr_Edit->setText(QStringLiteral("member edited"));
        frame->AddIp_Form->Ok_BitBtn->click();
    });
    EXPECT_TRUE(dlg->EditMemberHook(entries[0]));
    EXPECT_EQ(entries[0]->sDescr, QStringLiteral("member edited"));
    dlg->FormClose();
}

TEST_F(ToolboxEntryEdit, EntryHookEditsWritesAndRefreshesTheRow)
{
    // Row 1 of group A shows entries[1], that is 127.0.0.2.
    TPingTreeItem *row = entryRow(0, 1);
    whenShown(frame->AddIp_Form, [this] {
        EXPECT_EQ(frame->AddIp_Form->windowTitle(), QStringLiteral("Edit: 127.0.0.2"));
        frame->AddIp_Form->Descr_Edit->setText(QStringLiteral("edited"));
        // Switches the ICMP check off; the row is expected to show this at once as level -1.
        frame->AddIp_Form->Act_CB->setChecked(false);
        frame->AddIp_Form->Port_Edit->setText(QStringLiteral("70000"));
        frame->AddIp_Form->Ok_BitBtn->click();
    });
    EXPECT_TRUE(frame->EditEntryHook(row));
    EXPECT_EQ(entries[1]->sDescr, QStringLiteral("edited"));
    EXPECT_EQ(row->Data.IcmpLevel, -1);
    EXPECT_EQ(xpath(QStringLiteral("count(//PingEntry[sDescr='edited'])")), QStringLiteral("1"));
    // The limit on the port holds through to the file: 70000 was entered and 65535 is written, for
    // this entry alone.
    EXPECT_EQ(xpath(QStringLiteral("count(//PingEntry[ipPort='65535'])")), QStringLiteral("1"));
    // The list was rewritten with the same six entries; the edit did not append a copy.
    EXPECT_EQ(xpath(QStringLiteral("count(//PingEntry)")), QStringLiteral("6"));

    // A cancelled edit changes nothing and writes nothing.
    const QByteArray file = zeltest::readFile(fileName);
    whenShown(frame->AddIp_Form, [this] {
        frame->AddIp_Form->Descr_Edit->setText(QStringLiteral("dropped"));
        frame->AddIp_Form->Cancel_BitBtn->click();
    });
    EXPECT_FALSE(frame->EditEntryHook(row));
    EXPECT_EQ(entries[1]->sDescr, QStringLiteral("edited"));
    EXPECT_EQ(zeltest::readFile(fileName), file);
    EXPECT_TRUE(boxes.isEmpty());
}

// Only "TTL" 64 ticked on four selected entries: exactly their iTtl changes, in memory and in
// the file. A cancelled edit unticks its parameter.
TEST_F(ToolboxEntryEdit, MultiSetTtlOnFourEntries)
{
    frame->Ping_VST->clearSelection();
    // These pairs are entries 0, 2, 3 and 4. Entries 1 and 5 stay unselected and show that the
    // edit does not spill over.
    for (auto [g, i] : {std::pair{0, 0}, {0, 2}, {1, 0}, {1, 1}})
        entryRow(g, i)->setSelected(true);
    const QByteArray before = zeltest::readFile(fileName);
    whenShown(frame->IpSetMulti_Form, [this] {
        TIpSetMulti_Form *f = frame->IpSetMulti_Form;
        // A cancelled edit leaves the parameter unticked.
        ASSERT_TRUE(f->FocusParam(103));
        EXPECT_TRUE(f->EditorOpen());
        // While a value editor is open the form cannot be confirmed; it is enough that either the
        // button or the panel around it is disabled.
        EXPECT_FALSE(f->Ok_BitBtn->isEnabled() && f->Bottom_Panel->isEnabled());
        f->ValSpin_Frame->Cancel_BitBtn->click();
        EXPECT_FALSE(f->IsParamChecked(103));
        EXPECT_FALSE(f->EditorOpen());
        ASSERT_TRUE(f->FocusParam(105));
        ASSERT_EQ(f->ShownFrame(), f->ValSpin_Frame);
        f->ValSpin_Frame->Value_SpinEdit->setValue(64);
        // Confirming the value editor is what ticks the parameter; the form's own OK later applies
        // the ticked ones.
        f->ValSpin_Frame->OK_BitBtn->click();
        EXPECT_TRUE(f->IsParamChecked(105));
        // The value is shown in decimal and as four hex digits: 64 is 0x0040.
        EXPECT_EQ(f->ValueTextOf(105), QStringLiteral("64 (0x0040)"));
        f->Ok_BitBtn->click();
    });
    // The tree's Edit of several rows applies the form's values to the selected entries.
    frame->Ping_VST->setCurrentItem(entryRow(0, 0), 0, QItemSelectionModel::NoUpdate);
    frame->Edit_TBClick();
    // The selected rows as positions in entries: (0,0) and (0,2) are 0 and 2, (1,0) and (1,1) are
    // 3 and 4.
    const QList<int> selected{0, 2, 3, 4};
    for (int i = 0; i < entries.size(); ++i) {
        EXPECT_EQ(entries[i]->iTtl, selected.contains(i) ? 64 : 128) << i;
        // Parameter 103, whose edit was cancelled, feeds iCount, so this must still be the preset
        // value.
        EXPECT_EQ(entries[i]->iCount, TbSettings.IniPingCount) << i;
    }
    EXPECT_EQ(xpath(QStringLiteral("count(//PingEntry[iTtl='64'])")), QStringLiteral("4"));
    // Every other element is as before: the files differ only in those four iTtl texts.
    const QByteArray after = zeltest::readFile(fileName);
    QByteArray expected = before;
    EXPECT_EQ(after.count("<iTtl>64</iTtl>"), 4);
    // Turning the four changed texts back to 128 must give the first file byte for byte. The
    // replacement is done on a copy, as the file just read is needed again below.
    EXPECT_EQ(QByteArray(after).replace("<iTtl>64</iTtl>", "<iTtl>128</iTtl>"), expected);

    // Cancel of the form changes nothing.
    whenShown(frame->IpSetMulti_Form, [this] {
        EXPECT_FALSE(frame->IpSetMulti_Form->IsParamChecked(105)); // a new use starts unticked
        frame->IpSetMulti_Form->FocusParam(104);
        // Confirms a second parameter first, so that the form's Cancel has a ticked value to throw
        // away.
        frame->IpSetMulti_Form->ValSpin_Frame->OK_BitBtn->click();
        frame->IpSetMulti_Form->Cancel_BitBtn->click();
    });
    frame->Ping_VST->setCurrentItem(entryRow(0, 0), 0, QItemSelectionModel::NoUpdate);
    frame->Edit_TBClick();
    EXPECT_EQ(zeltest::readFile(fileName), after);
}

TEST(ToolboxMultiSet, TreeValuesAndQueries)
{
    SetProgramProfile(profiles::Toolbox());
    SetInstanceNo(0);
    zeltest::TempHome home;
    ResetSettings(QString());
    // Declared before the form, so the form is destroyed first and the job list outlives it.
    TToolboxLists lists;
    TIpSetMulti_Form f(lists.PingJobList);
    f.show();
    // Defaults as the Value column shows them.
    const struct {
        // Pairs of a parameter number and its text in the Value column. Numbers appear in decimal
        // and hex, for example 2000 as 0x07D0.
        qint32 id;
        const char *text;
    } texts[] = {{1, "True"},       {103, "3 (0x0003)"}, {104, "2000 (0x07D0)"}, {105, "128 (0x0080)"},
                 {203, "UDP"},      {204, "0 (0x0000)"}, {205, "True"},          {207, "False : 0.0.0.0:0"},
                 {208, "False : "}, {209, "none"},       {108, "none"},          {210, "none"}};
    for (const auto &t : texts)
        EXPECT_EQ(f.ValueTextOf(t.id), QLatin1String(t.text)) << t.id;
    QVariant v;
    // A query fails for a known parameter that is not ticked just as it does for a number that
    // does not exist, so a caller has to look at the result before using the value.
    EXPECT_FALSE(f.GetParamValue(105, v));
    EXPECT_FALSE(f.GetParamValue(-1, v));
    EXPECT_FALSE(f.GetParamValue(999, v));
    EXPECT_FALSE(f.SetParamChecked(-1, true));
    // Ticking the focused parameter again after a cancelled edit applies the value it holds.
    ASSERT_TRUE(f.FocusParam(103));
    f.ValSpin_Frame->Cancel_BitBtn->click();
    ASSERT_FALSE(f.IsParamChecked(103));
    ASSERT_TRUE(f.SetParamChecked(103, true));
    // Ticking through the call takes over the held value directly and does not open the editor
    // again.
    EXPECT_FALSE(f.EditorOpen());
    ASSERT_TRUE(f.GetParamValue(103, v));
    EXPECT_EQ(v.toInt(), 3);
    // "Client/Server" is edited and queried like every other parameter.
    ASSERT_TRUE(f.FocusParam(205));
    ASSERT_EQ(f.ShownFrame(), static_cast<QWidget *>(f.ValClient_Frame));
    // OK without a change is enough to tick the parameter with the value shown.
    f.ValClient_Frame->OK_BitBtn->click();
    EXPECT_TRUE(f.GetParamValue(205, v));
    // Notify ICMP is taken by the tree, not by the group dialog.
    ASSERT_TRUE(f.FocusParam(109));
    f.ValBool_Frame->SetValue(true);
    f.ValBool_Frame->OK_BitBtn->click();
    TPingListEntry e;
    // The last argument says whether the ICMP notify flag is taken. With false the flag stays off
    // although 109 is ticked, while the count of 3 from parameter 103 is applied; with true both
    // are.
    ApplyIpSetMulti(f, e, false);
    EXPECT_FALSE(e.bNotfyIcmp);
    EXPECT_EQ(e.iCount, 3);
    ApplyIpSetMulti(f, e, true);
    EXPECT_TRUE(e.bNotfyIcmp);
    // Closing with an editor open cancels that edit; the next show starts afresh.
    ASSERT_TRUE(f.FocusParam(106));
    f.reject();
    EXPECT_FALSE(f.IsParamChecked(106));
    f.show();
    // 103 was ticked before the close, so this shows that showing the form again clears earlier
    // ticks and not just the cancelled edit.
    EXPECT_FALSE(f.IsParamChecked(103));
    EXPECT_EQ(f.ValueTextOf(103), QStringLiteral("3 (0x0003)"));
    f.reject();
}

} // namespace

namespace {
// Renders both windows at their default size when ZEL_GRAB_DIR is set (a look by hand).
TEST(ToolboxEntryLook, GrabWindows)
{
    const QString dir = qEnvironmentVariable("ZEL_GRAB_DIR");
    // Without the variable the test is skipped, so an ordinary run writes no pictures.
    if (dir.isEmpty())
        GTEST_SKIP() << "ZEL_GRAB_DIR not set";
    ResetSettings(QString());
    TToolboxLists lists;
    TAddIp_Form d(lists.PingJobList);
    d.InitNewEntry();
    d.show();
    // One picture for each of the three tabs.
    for (int i = 0; i < 3; ++i) {
        d.PageControl1->setCurrentIndex(i);
        // Lets the page that was just brought to the front be laid out before it is drawn into the
        // picture.
        QApplication::processEvents();
        // The directory has to exist already, as saving a pixmap does not create it.
        d.grab().save(dir + QStringLiteral("/addip_%1.png").arg(i));
    }
    TIpSetMulti_Form f(lists.PingJobList);
    f.show();
    QApplication::processEvents();
    f.grab().save(dir + QStringLiteral("/multiset.png"));
    // Opens a value editor, so that the second picture shows the form during an edit.
    f.FocusParam(108);
    QApplication::processEvents();
    f.grab().save(dir + QStringLiteral("/multiset_edit.png"));
    f.reject();
}
} // namespace
