// The ping list file's fields, each under its own element: a table of every field of a group and
// of an entry with a value other than its initial one. One case changes a single field and
// finds exactly that element changed in the written file and exactly that field changed after
// reading it back (so two fields written or read in each other's place are caught, Booleans
// included); one round trip changes them all at once; the table and the written elements agree
// in names and order. A file whose root is another element reads as damaged.
#include "toolbox/pinglistfile.h"
#include "toolbox/tbsettings.h"

#include "platform/XmlList.h"
#include "tests/common/testutil.h"

#include <QDate>
#include <QFile>
#include <QTime>
#include <QXmlStreamReader>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <type_traits>

using namespace zeltoolbox;

namespace {

// The overloads named show turn a field into text, so that cases of different types share one
// getter signature and can be compared and printed alike. The macros below just call show(member),
// and overload resolution picks the form.
QString show(const QString &v)
{
    return v;
}
// bool also satisfies the template below, being an integral type. On an equally good match C++
// prefers the non-template function, so Booleans print as "true" or "false" and not as 1 or 0.
QString show(bool v)
{
    return v ? QStringLiteral("true") : QStringLiteral("false");
}
// Takes integers and enums alike. The cast to qint64 settles which QString::number overload is
// called and also lets a scoped enum through, so an enum field appears as its underlying number
// and an address as one decimal number.
template <typename T>
requires std::is_integral_v<T> || std::is_enum_v<T> QString show(T v)
{
    return QString::number(qint64(v));
}
// Dates are compared in the text form of DateTimeText, so a difference that this form does not
// show goes unnoticed. ENTRY_DATE uses it in place of show.
QString showDate(TDateTime v)
{
    return DateTimeText(v);
}
// Builds a date from whole seconds, with the milliseconds left at zero. The arguments must form a
// real date, since QDate turns an impossible one into an invalid value; 2024-02-29 in the table is
// good because 2024 is a leap year.
TDateTime at(int y, int mo, int d, int h, int mi, int s)
{
    return DateTimeFromQt(QDateTime(QDate(y, mo, d), QTime(h, mi, s)));
}

// One row of the table: how to change a field and how to look at it. Both functions take the group
// and the entry, so that group and entry rows have the same type and can be run in one loop; a row
// ignores the record it is not about.
struct TFieldCase {
    const char *tag;
    // Tells which record the field belongs to. The tag alone is not enough: bActive, sInfo and
    // bMonitor, for example, occur in the group and in the entry.
    bool group;
    std::function<void(TGroupListEntry &, TPingListEntry &)> set;
    // Returns text and not the value itself, which lets a single comparison serve strings,
    // numbers, Booleans, enums and dates.
    std::function<QString(const TGroupListEntry &, const TPingListEntry &)> get;
};

// The member is pasted behind "g.", so it may be a path such as DataProcessor.iSequence. The value
// is evaluated inside a lambda without captures each time set is called, so it must not refer to
// local variables. A comma in it needs round brackets around it, or the preprocessor takes it for
// another macro argument.
#define GROUP_FIELD(tag, member, value)                                                                                \
    TFieldCase                                                                                                         \
    {                                                                                                                  \
        tag, true, [](TGroupListEntry &g, TPingListEntry &) { g.member = value; },                                     \
            [](const TGroupListEntry &g, const TPingListEntry &) { return show(g.member); }                            \
    }
#define ENTRY_FIELD(tag, member, value)                                                                                \
    TFieldCase                                                                                                         \
    {                                                                                                                  \
        tag, false, [](TGroupListEntry &, TPingListEntry &e) { e.member = value; },                                    \
            [](const TGroupListEntry &, const TPingListEntry &e) { return show(e.member); }                            \
    }
// Differs from ENTRY_FIELD in the getter alone, which goes through showDate. A new date field
// belongs here, so that it is compared as a date text.
#define ENTRY_DATE(tag, member, value)                                                                                 \
    TFieldCase                                                                                                         \
    {                                                                                                                  \
        tag, false, [](TGroupListEntry &, TPingListEntry &e) { e.member = value; },                                    \
            [](const TGroupListEntry &, const TPingListEntry &e) { return showDate(e.member); }                        \
    }

// The fixture puts two processors into the list. Every record starts with the first in its
// three processor slots, as a processor's other fields are kept only beside a known idx; the
// cases choose the second.
constexpr qint32 BaseProcIdx = 7;
// Must differ from BaseProcIdx, otherwise the three processor cases would change nothing. With 7
// and 8 the text of such a field goes from "7" to "8". SetUp gives both numbers to listed
// processors.
constexpr qint32 ProcIdx = 8;

// Every field of the format, in its order, with a value none of them has initially.
const std::vector<TFieldCase> &Cases()
{
    // Built once and handed out by reference. The tests rely on that: they keep pointers to rows
    // and compare row addresses, which a fresh vector for each call would break.
    static const std::vector<TFieldCase> c = {
        GROUP_FIELD("sName", sName, QStringLiteral("plant & hall")),
        GROUP_FIELD("sInfo", sInfo, QStringLiteral("second floor")),
        GROUP_FIELD("bActive", bActive, false),
        GROUP_FIELD("bExpanded", bExpanded, false),
        GROUP_FIELD("bAuto", bAuto, true),
        GROUP_FIELD("iInterval", iInterval, 301),
        GROUP_FIELD("bMonitor", bMonitor, true),
        GROUP_FIELD("bNagiosPing", bNagiosPing, false),
        GROUP_FIELD("bNagiosIp", bNagiosIp, true),
        GROUP_FIELD("bNagiosDp1", bNagiosDp1, true),
        GROUP_FIELD("bNagiosDp2", bNagiosDp2, true),
        GROUP_FIELD("ActPreProcIdx", DataProcessor.ActPreProcIdx, ProcIdx),
        GROUP_FIELD("ActPreProcParam", DataProcessor.ActPreProcParam, QStringLiteral("gparam")),
        GROUP_FIELD("ActProcAct", DataProcessor.ActProcAct, true),
        GROUP_FIELD("iSequence", DataProcessor.iSequence, 3),
        GROUP_FIELD("iSequenceTime", DataProcessor.iSequenceTime, 4000),
        GROUP_FIELD("bForceProc", DataProcessor.bForceProc, true),
        GROUP_FIELD("bSetStatus", DataProcessor.bSetStatus, true),
        GROUP_FIELD("bStartOk", DataProcessor.bStartOk, true),
        GROUP_FIELD("iDataError", DataProcessor.iDataError, 5),
        GROUP_FIELD("bDoubleIp", bDoubleIp, true),
        GROUP_FIELD("bSeconds", bSeconds, true),
        GROUP_FIELD("bEmailIcmp", bEmailIcmp, false),
        GROUP_FIELD("bEmailIp", bEmailIp, true),
        GROUP_FIELD("ec_bActive", EmailConfig.bActive, true),
        GROUP_FIELD("ec_bStateOk", EmailConfig.bStateOk, true),
        GROUP_FIELD("ec_bTimeBased", EmailConfig.bTimeBased, true),
        GROUP_FIELD("ec_bSingleMail", EmailConfig.bSingleMail, false),
        GROUP_FIELD("ec_accountIdx", EmailConfig.accountIdx, 12),
        GROUP_FIELD("ec_eventThresh", EmailConfig.eventThresh, 13),
        GROUP_FIELD("ec_timeThresh", EmailConfig.timeThresh, 14),
        GROUP_FIELD("ec_iLevel", EmailConfig.iLevel, erlWrn),
        GROUP_FIELD("ec_sSubject", EmailConfig.sSubject, QStringLiteral("down again")),
        TFieldCase{"ec_receiverList", true,
                   [](TGroupListEntry &g, TPingListEntry &) {
                       *g.EmailConfig.receiverList = {QStringLiteral("a@example.org"), QStringLiteral("b@example.org")};
                   },
                   [](const TGroupListEntry &g, const TPingListEntry &) {
                       return g.EmailConfig.receiverList->join(QLatin1Char('|'));
                   }},
        ENTRY_FIELD("bActive", bActive, true),
        ENTRY_FIELD("sDescr", sDescr, QStringLiteral("press 4")),
        ENTRY_FIELD("sInfo", sInfo, QStringLiteral("left cabinet")),
        ENTRY_FIELD("ipAddr", ipAddr, StrToIp(QStringLiteral("10.20.30.40"))),
        ENTRY_FIELD("bActivePing", bActivePing, false),
        ENTRY_FIELD("iTimeout", iTimeout, 2100),
        ENTRY_DATE("lastPing", lastPing, at(2024, 2, 29, 23, 59, 58)),
        ENTRY_FIELD("iCount", iCount, 4),
        ENTRY_FIELD("iTtl", iTtl, 33),
        ENTRY_FIELD("res_successCount", PingResult.successCount, 21),
        ENTRY_FIELD("res_pingCount", PingResult.pingCount, 22),
        ENTRY_FIELD("resname", resname, QStringLiteral("press4.local")),
        ENTRY_FIELD("macresname", macresname, QStringLiteral("Vendor Inc")),
        ENTRY_FIELD("mac", mac, QStringLiteral("00-11-22-33-44-55")),
        ENTRY_FIELD("bArp", bArp, true),
        ENTRY_FIELD("bResolve", bResolve, true),
        ENTRY_FIELD("bDisableMonitor", bDisableMonitor, true),
        ENTRY_DATE("iMacTime", iMacTime, at(2023, 1, 2, 3, 4, 5)),
        ENTRY_FIELD("bMonitor", bMonitor, false),
        ENTRY_FIELD("bNagiosPing", bNagiosPing, false),
        ENTRY_FIELD("bNagiosIp", bNagiosIp, true),
        ENTRY_FIELD("bNagiosDp1", bNagiosDp1, true),
        ENTRY_FIELD("bNagiosDp2", bNagiosDp2, true),
        ENTRY_FIELD("bNotfyIcmp", bNotfyIcmp, true),
        ENTRY_FIELD("bNotfyIp", bNotfyIp, true),
        ENTRY_DATE("statLastPingOk", Statistics.statLastPingOk, at(2023, 3, 1, 1, 1, 1)),
        ENTRY_DATE("statLastDp1Ok", Statistics.statLastDp1Ok, at(2023, 3, 2, 2, 2, 2)),
        ENTRY_DATE("statLastDp2Ok", Statistics.statLastDp2Ok, at(2023, 3, 3, 3, 3, 3)),
        ENTRY_DATE("statLastError", Statistics.statLastError, at(2023, 3, 4, 4, 4, 4)),
        ENTRY_FIELD("ActPreProcIdx", DataProcessor.ActPreProcIdx, ProcIdx),
        ENTRY_FIELD("ActPreProcParam", DataProcessor.ActPreProcParam, QStringLiteral("eparam")),
        ENTRY_FIELD("ActProcAct", DataProcessor.ActProcAct, true),
        ENTRY_FIELD("iSequence", DataProcessor.iSequence, 6),
        ENTRY_FIELD("iSequenceTime", DataProcessor.iSequenceTime, 6001),
        ENTRY_FIELD("bForceProc", DataProcessor.bForceProc, true),
        ENTRY_FIELD("bSetStatus", DataProcessor.bSetStatus, true),
        ENTRY_FIELD("bStartOk", DataProcessor.bStartOk, true),
        ENTRY_FIELD("iDataError", DataProcessor.iDataError, 8),
        ENTRY_FIELD("IpAddrType", IpAddrType, iptUri),
        ENTRY_FIELD("sUri", sUri, QStringLiteral("http://press4.local:8080/state")),
        ENTRY_FIELD("sIp6", sIp6, QStringLiteral("fd00:0:0:0:0:0:0:4")),
        ENTRY_FIELD("bActiveIp", IpPing.bActiveIp, true),
        ENTRY_FIELD("ipProtocol", IpPing.ipProtocol, protHttp),
        ENTRY_FIELD("bClient", IpPing.bClient, false),
        ENTRY_FIELD("ipPort", IpPing.ipPort, 8080),
        ENTRY_FIELD("iTimeoutIp", IpPing.iTimeoutIp, 2500),
        ENTRY_FIELD("bBindIp", IpPing.bBindIp, true),
        ENTRY_FIELD("iBindIpIp", IpPing.iBindIpIp, StrToIp(QStringLiteral("127.0.0.9"))),
        ENTRY_FIELD("iBindPortIp", IpPing.iBindPortIp, 15001),
        ENTRY_FIELD("bSendIp", IpPing.bSendIp, true),
        ENTRY_FIELD("bSendBin", IpPing.bSendBin, false),
        ENTRY_FIELD("sSendMsg", IpPing.sSendMsg, QStringLiteral("AYT?")),
        ENTRY_FIELD("ipActPreProcIdx", IpPing.DataProcessor.ActPreProcIdx, ProcIdx),
        ENTRY_FIELD("ipActPreProcParam", IpPing.DataProcessor.ActPreProcParam, QStringLiteral("ipparam")),
        ENTRY_FIELD("ipActProcAct", IpPing.DataProcessor.ActProcAct, true),
        ENTRY_FIELD("ipSequence", IpPing.DataProcessor.iSequence, 9),
        ENTRY_FIELD("ipSequenceTime", IpPing.DataProcessor.iSequenceTime, 9001),
        ENTRY_FIELD("bForceIpPing", IpPing.bForceIpPing, true),
        ENTRY_FIELD("bHttpPost", IpPing.bHttpPost, true),
        ENTRY_FIELD("iRcvdBytes", IpPing.iRcvdBytes, 64),
        ENTRY_DATE("statLastIpPingOk", Statistics.statLastIpPingOk, at(2023, 4, 5, 6, 7, 8)),
        ENTRY_DATE("statLastDpIcmp", Statistics.statLastDpIcmp, at(2023, 4, 6, 7, 8, 9)),
        ENTRY_DATE("statLastDpIp", Statistics.statLastDpIp, at(2023, 4, 7, 8, 9, 10)),
        ENTRY_FIELD("bDataEval", IpPing.bDataEval, true),
        ENTRY_FIELD("iDataTimeOut", IpPing.iDataTimeOut, 1500),
        ENTRY_FIELD("ipDataError", IpPing.DataProcessor.iDataError, 10),
        ENTRY_FIELD("EvalRuleIdx", IpPing.EvalRuleIdx, 11),
        ENTRY_FIELD("ipForceActionProc", IpPing.DataProcessor.bForceProc, true),
        ENTRY_FIELD("bSetStatusActionProc", IpPing.DataProcessor.bSetStatus, true),
        ENTRY_FIELD("bIpStartOk", IpPing.DataProcessor.bStartOk, true),
    };
    return c;
}

// The written fields of the first group and its first entry: (tag, text) in file order.
struct TWritten {
    // Vectors of pairs and not maps: the order in the file is part of what is tested, a doubled
    // element stays visible, and position i in one write can be compared with position i in
    // another.
    std::vector<std::pair<QString, QString>> group, entry;
};
// Walks the XML by depth. The root is at 1, a group at 2, its fields and PingEntries at 3, an
// entry at 4 and its fields at 5. Groups are not kept apart, so a list with two groups would run
// together here; the tests pass one group with one entry.
TWritten written(const QByteArray &xml)
{
    TWritten w;
    QXmlStreamReader r(xml);
    int depth = 0;
    while (!r.atEnd()) {
        const auto t = r.readNext();
        if (t == QXmlStreamReader::StartElement) {
            ++depth;
            const QString name = r.name().toString();
            // PingEntries is left out because it holds elements and no text. readElementText
            // reports an error on a child element by default, and that error would end the loop.
            if (depth == 3 && name != QLatin1String("PingEntries"))
                w.group.emplace_back(name, r.readElementText());
            else if (depth == 5)
                w.entry.emplace_back(name, r.readElementText());
            else
                continue;
            // readElementText has already consumed the closing tag, so the loop will not see an
            // EndElement for this field. For sName the depth goes from 2 to 3 and must return to 2
            // here, or the next field would count as depth 4 and be lost.
            --depth;
        } else if (t == QXmlStreamReader::EndElement) {
            // Reached for the containers alone, whose closing tags come through the loop: the
            // root, the group, PingEntries and the entry.
            --depth;
        }
    }
    // atEnd is also true after a parse error, so broken XML would otherwise just look like a
    // shorter list of fields.
    EXPECT_FALSE(r.hasError()) << r.errorString().toStdString();
    return w;
}

// Builds groups, reads them back and keeps hold of both kinds until TearDown, so a test can stop
// at a failed assertion without having to release anything itself.
class ToolboxListFields : public ::testing::Test {
protected:
    void SetUp() override
    {
        ResetSettings(QString());
        base.idx = BaseProcIdx;
        base.sName = QStringLiteral("base");
        proc.idx = ProcIdx;
        proc.sName = QStringLiteral("proc");
        // The global list receives the addresses of two fixture members. They have to come out
        // again in TearDown, because the fixture object is destroyed after each test and the
        // pointers would then dangle.
        PreProcList << &base << &proc;
    }
    void TearDown() override
    {
        PreProcList.removeAll(&base);
        PreProcList.removeAll(&proc);
        // A group is in exactly one of the two lists, made by make or back by readBack, so joining
        // them releases each one once.
        for (PGroupListEntry g : made + back)
            ReleaseGroupEntry(g, nullptr, -1);
    }
    // A group with one entry at their initial values, changed by the cases given.
    PGroupListEntry make(const std::vector<const TFieldCase *> &changes)
    {
        // Allocated with new because TearDown hands the group to ReleaseGroupEntry. Tests must not
        // delete what make returns.
        auto *g = new TGroupListEntry;
        InitGroupEntry(g, 0);
        auto *e = new TPingListEntry;
        InitPingListEntry(g, e);
        g->DataProcessor.ActPreProcIdx = e->DataProcessor.ActPreProcIdx = e->IpPing.DataProcessor.ActPreProcIdx =
            BaseProcIdx;
        // Runs after the three slots were set to the first processor, so a case for such a slot
        // overrides it. An empty list of changes gives the plain group the tests compare with.
        for (const TFieldCase *c : changes)
            c->set(*g, *e);
        // Comes after the changes because EntryKey is computed from the entry: the entry is then
        // filed under a key that fits its final fields, not its initial ones.
        g->PingEntries->Add(EntryKey(*e), e);
        made.append(g);
        return g;
    }
    PGroupListEntry readBack(const QByteArray &xml)
    {
        QList<PGroupListEntry> l;
        EXPECT_TRUE(ReadPingListData(xml, l));
        // Stored before the checks below, so that groups from a read with an unexpected result are
        // released in TearDown too.
        back += l;
        // The size is tested first, which keeps l[0] from being evaluated on an empty list. On
        // failure the caller gets null and stops with ASSERT_TRUE.
        if (l.size() != 1 || l[0]->PingEntries->Count() != 1) {
            ADD_FAILURE() << "one group with one entry expected";
            return nullptr;
        }
        return l[0];
    }
    // Needs a group with an entry at position 0, which make and a successful readBack provide. For
    // group rows the entry is passed along and ignored.
    static std::string value(const TFieldCase &c, PGroupListEntry g)
    {
        return c.get(*g, *g->PingEntries->Entry(0)).toStdString();
    }

    // Their addresses are in PreProcList for the length of the test, so they must be members and
    // not locals of SetUp.
    TPreProcessor base, proc;
    QList<PGroupListEntry> made, back;
};

TEST_F(ToolboxListFields, TableNamesEveryWrittenElementInOrder)
{
    // The initial values are enough here, as just the names are compared. An element written
    // without a row in the table, or a row without an element, fails this test, so a new field
    // needs its row at the same place in the order.
    const TWritten w = written(SerialisePingList({make({})}, {}));
    std::vector<QString> groupTags, entryTags, wg, we;
    for (const TFieldCase &c : Cases())
        (c.group ? groupTags : entryTags).push_back(QString::fromLatin1(c.tag));
    for (const auto &[tag, text] : w.group)
        wg.push_back(tag);
    for (const auto &[tag, text] : w.entry)
        we.push_back(tag);
    EXPECT_EQ(wg, groupTags);
    EXPECT_EQ(we, entryTags);
}

// Each field alone: only its own element changes, and only it changes when read back.
TEST_F(ToolboxListFields, EachFieldIsWrittenAndReadUnderItsOwnElement)
{
    const PGroupListEntry plain = make({});
    const QByteArray plainXml = SerialisePingList({plain}, {});
    const TWritten before = written(plainXml);
    for (const TFieldCase &c : Cases()) {
        SCOPED_TRACE(std::string(c.group ? "group " : "entry ") + c.tag);
        const PGroupListEntry changed = make({&c});
        // Guards the table itself. A row whose value equals the initial one would change nothing
        // in the file and could not show a mix-up of two fields.
        EXPECT_NE(value(c, changed), value(c, plain)) << "the case's value is the initial one";
        const QByteArray xml = SerialisePingList({changed}, {});
        const TWritten after = written(xml);
        // Fatal, because the loops below use one index for both vectors and would run past the
        // shorter one.
        ASSERT_EQ(after.group.size(), before.group.size());
        ASSERT_EQ(after.entry.size(), before.entry.size());
        QStringList differing;
        for (size_t i = 0; i < after.group.size(); ++i)
            if (after.group[i].second != before.group[i].second)
                differing << QStringLiteral("group ") + after.group[i].first;
        for (size_t i = 0; i < after.entry.size(); ++i)
            if (after.entry[i].second != before.entry[i].second)
                differing << QStringLiteral("entry ") + after.entry[i].first;
        // Compares names, not just a count. If changing iInterval also altered bAuto, the text
        // would be "group bAuto,group iInterval" and not "group iInterval", so the failure tells
        // which elements are involved.
        EXPECT_EQ(differing.join(QLatin1Char(',')).toStdString(), std::string(c.group ? "group " : "entry ") + c.tag);
        const PGroupListEntry read = readBack(xml);
        ASSERT_TRUE(read);
        for (const TFieldCase &other : Cases()) {
            // Rows are told apart by address and not by tag, since a tag may stand for a group
            // field and an entry field. The changed row must show its new value, the other rows
            // that of the plain group.
            const std::string expected = &other == &c ? value(c, changed) : value(other, plain);
            EXPECT_EQ(value(other, read), expected) << "read into " << other.tag;
        }
    }
}

// Every field changed at once survives writing and reading, and the second write is the first.
TEST_F(ToolboxListFields, RoundTripOfEveryFieldChanged)
{
    // The pointers lead into the static table of Cases(), so they stay valid for the whole test.
    std::vector<const TFieldCase *> all;
    for (const TFieldCase &c : Cases())
        all.push_back(&c);
    const PGroupListEntry plain = make({});
    const PGroupListEntry changed = make(all);
    const QByteArray xml = SerialisePingList({changed}, {});
    const PGroupListEntry read = readBack(xml);
    ASSERT_TRUE(read);
    for (const TFieldCase &c : Cases()) {
        EXPECT_NE(value(c, changed), value(c, plain)) << c.tag;
        EXPECT_EQ(value(c, read), value(c, changed)) << c.tag;
    }
    // A comparison of bytes also covers what the getters do not look at, such as the order and
    // layout of the elements.
    EXPECT_EQ(SerialisePingList({read}, {}), xml);
}

// A well-formed file of another root element is no ping list: it reads nothing, is marked, and
// the next save keeps it as "<name>.bad" before the list replaces it.
TEST(ToolboxListFile, ForeignRootReadsAsDamaged)
{
    ResetSettings(QString());
    // Written before the loop as the counterpart: the same reader that refuses the foreign roots
    // must take this one at the end.
    const QByteArray list = SerialisePingList({}, {});
    struct TCase {
        const char *what;
        QByteArray data;
    };
    // The two renamed roots hold a complete group, so an empty result comes from the root
    // element's name and not from a lack of content.
    const TCase cases[] = {
        {"another program's file", "<?xml version=\"1.0\"?>\n<Inventory><Item>pc1</Item></Inventory>\n"},
        {"a renamed root", "<Zelmora_PingListX><GroupEntry><sName>g</sName><PingEntries><PingEntry>"
                           "<ipAddr>127.0.0.2</ipAddr></PingEntry></PingEntries></GroupEntry></Zelmora_PingListX>"},
        {"a renamed root, full reader", "<Zelmora_Pings kind=\"x\"><GroupEntry><sName>g</sName><PingEntries/>"
                                        "</GroupEntry></Zelmora_Pings>"},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.what);
        QList<PGroupListEntry> none;
        QString err;
        EXPECT_FALSE(ReadPingListData(c.data, none, &err));
        EXPECT_TRUE(none.isEmpty());
        EXPECT_TRUE(err.contains(QLatin1String("root element"))) << err.toStdString();

        // A new folder for each case, so that a kept copy from the case before cannot be mistaken
        // for this one's.
        zeltest::TempHome home;
        const QString fn = home.path() + QStringLiteral("/ping_0.xml");
        {
            // The inner block closes the file before it is read; until then the written bytes may
            // still be in QFile's buffer.
            QFile f(fn);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(c.data);
        }
        EXPECT_EQ(ReadPingListFile(fn, none, &err), TPingListRead::Failed);
        EXPECT_TRUE(none.isEmpty());
        // The order matters: the failed read of fn comes first, and the write after it is what
        // sets the old content aside.
        ASSERT_TRUE(WritePingListFile(fn, none, {}));
        QFile bad(XmlBadFileName(fn));
        ASSERT_TRUE(bad.open(QIODevice::ReadOnly));
        // The copy must be identical byte for byte, since the user's data is then found in this
        // file alone.
        EXPECT_EQ(bad.readAll(), c.data);
    }
    // The suite's own empty list still reads.
    QList<PGroupListEntry> empty;
    // Shows that an empty list is a valid result, so the failures above are not just due to there
    // being no groups.
    EXPECT_TRUE(ReadPingListData(list, empty));
}

} // namespace
