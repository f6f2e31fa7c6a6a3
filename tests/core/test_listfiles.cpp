// The shared list records and their files: message, automatic-response, processor,
// processor-assignment and URL lists, and the serial settings. Files written here are read
// back and also read by Python (ElementTree, configparser) as an independent reader; files
// written by hand (pretty-printed and compact, fields missing or holding junk, unknown
// elements) load as the format says.
#include "core/cl_appdownloader.h"
#include "core/datadefs.h"
#include "core/thrdCheckDiskSpace.h"
#include "core/datadefs_log.h"
#include "core/gen_datadefs.h"
#include "core/gen_listfiles.h"
#include "platform/IniFile.h"
#include "platform/XmlList.h"
#include "tests/common/testutil.h"
#include "tests/core/test_records_util.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSerialPort>

#include <limits>
#include <sys/stat.h>

namespace {

using recordtest::fixture;
using recordtest::pyRead;

// Builds the path without looking whether the library exists. Tests that need the real file check
// that first and name the build target in their message.
QString fixtureLib()
{
    return zeltest::fixtureDir() + QStringLiteral("/libzelfix_dynlib.so");
}

// [tag, text] pairs of one record element as Python saw them.
QList<QPair<QString, QString>> pyFields(const QJsonArray &record)
{
    // A record is [tag, fields], and a field is [tag, value]. A value that is no string is a
    // nested element; it is shown as a marker so that the comparison fails readably instead of
    // passing as empty text.
    QList<QPair<QString, QString>> out;
    for (const QJsonValue &f : record.at(1).toArray()) {
        const QJsonArray a = f.toArray();
        out.append({a.at(0).toString(), a.at(1).isString() ? a.at(1).toString() : QStringLiteral("<children>")});
    }
    return out;
}

// Keeps the document's order, so comparing the result also checks the sequence in which the writer
// put the fields.
QStringList pyTags(const QJsonArray &record)
{
    QStringList tags;
    for (const QJsonValue &f : record.at(1).toArray())
        tags << f.toArray().at(0).toString();
    return tags;
}

// Texts that must survive a write and a read unchanged.
const QStringList TrickyTexts = {
    QStringLiteral("plain"),
    QStringLiteral("tab\there"),
    QStringLiteral("cr\rlf\ncrlf\r\nend\n"),
    QStringLiteral("  lead and trail  "),
    QStringLiteral(" "),
    QStringLiteral("\t"),
    QString::fromUtf8("Grüße 中文 😀"),
    QStringLiteral("<tag attr=\"x\">&amp;</tag> ]]>"),
    QString(),
};

// The lists, ConfigDir and the log belong to the whole process. SetUp points them at a temporary
// home, and TearDown empties the lists, so no test sees records of another.
class ListFilesTest : public recordtest::ConfigTest {
protected:
    void SetUp() override
    {
        // The base class comes first because home is used on the next line. ConfigDir ends in a
        // slash since file names are simply appended to it.
        ConfigTest::SetUp();
        ConfigDir = home.path() + QStringLiteral("/cfg/");
        QDir().mkpath(ConfigDir);
        // The instance number appears in the names checked below, such as Procs_3_101.
        SetInstanceNo(3);
        ClearLogQueue();
    }
    void TearDown() override
    {
        // Automatic responses and assignments hold pointers to processors, so they are cleared
        // before PreProcList. All of this precedes the base TearDown because freeing the records
        // also removes working directories below home.
        ClearMsgList();
        ClearAutoList();
        ClearClSvrProcList(&ClSvrProcList);
        ClearPreProcList(&PreProcList);
        ClearUrlList();
        ConfigTest::TearDown();
    }
    QString file(const QString &name) const { return ConfigDir + name; }
    // The library path need not exist, since adding a record by hand loads nothing. PreProcList
    // owns the record; the pointer returned serves for comparisons and is valid until the record
    // is freed.
    PPreProcessor addProc(qint32 idx, const QString &name, const QString &dll = QString())
    {
        auto *p = new TPreProcessor;
        InitPreProcessor(p);
        p->idx = idx;
        p->sName = name;
        p->sDllFn = dll.isEmpty() ? ConfigDir + name + QStringLiteral(".so") : dll;
        PreProcList.append(p);
        return p;
    }
};

// ---- message list ---------------------------------------------------------------------------

TEST_F(ListFilesTest, MessageListRoundTripKeepsEveryTextAndRangeEnd)
{
    // The ends of the 32-bit range and the values around zero show a sign or width lost in the
    // text form.
    const qint32 pauses[] = {std::numeric_limits<qint32>::min(), -1, 0, 1, std::numeric_limits<qint32>::max()};
    // The texts are shifted by one field per step, so each of them passes through name, data and
    // comment: record 0 uses texts 0, 1 and 2, record 8 uses 8, 0 and 1.
    for (int i = 0; i < TrickyTexts.size(); ++i) {
        auto *e = new TMsgListEntry;
        InitMsgListEntry(e);
        e->sName = TrickyTexts[i];
        e->sData = TrickyTexts[(i + 1) % TrickyTexts.size()];
        e->sInfo = TrickyTexts[(i + 2) % TrickyTexts.size()];
        // The two remainders give all four combinations of the flags within the first four
        // records, so flags swapped by the writer or the reader would be noticed.
        e->bText = i % 2;
        e->bCat = i % 3 == 0;
        // This flag is not written to the file. It is set to false here so that the true found
        // after reading must come from the initial values.
        e->bChecked = false;
        e->iPause = pauses[i % 5];
        MsgList.append(e);
    }
    const QString fn = file(QStringLiteral("msglist_3.xml"));
    ASSERT_TRUE(WriteMsgListXml(fn));

    // Python sees the same values, the tags in the writer's order.
    const QJsonObject py = pyRead(QStringLiteral("xml"), fn).object();
    EXPECT_EQ(py.value("root").toString(), "messagelist");
    const QJsonArray recs = py.value("records").toArray();
    ASSERT_EQ(recs.size(), MsgList.size());
    for (int i = 0; i < recs.size(); ++i) {
        const TMsgListEntry &e = *MsgList[i];
        EXPECT_EQ(recs[i].toArray().at(0).toString(), "msg_entry");
        const QList<QPair<QString, QString>> want = {
            {"sName", e.sName},           {"sData", e.sData}, {"bText", e.bText ? "1" : "0"},
            {"bCat", e.bCat ? "1" : "0"}, {"sInfo", e.sInfo}, {"iPause", QString::number(e.iPause)}};
        EXPECT_EQ(pyFields(recs[i].toArray()), want) << "record " << i;
    }

    // Copied by value because ClearMsgList frees the records the list points to.
    QList<TMsgListEntry> before;
    for (PMsgListEntry e : MsgList)
        before.append(*e);
    ClearMsgList();
    ASSERT_TRUE(ReadMsgListXml(fn));
    ASSERT_EQ(MsgList.size(), before.size());
    for (int i = 0; i < before.size(); ++i) {
        const TMsgListEntry &a = before[i], &b = *MsgList[i];
        EXPECT_EQ(b.sName, a.sName) << i;
        EXPECT_EQ(b.sData, a.sData) << i;
        EXPECT_EQ(b.sInfo, a.sInfo) << i;
        EXPECT_EQ(b.bText, a.bText) << i;
        EXPECT_EQ(b.bCat, a.bCat) << i;
        EXPECT_EQ(b.iPause, a.iPause) << i;
        EXPECT_TRUE(b.bChecked) << i;
    }
}

class HandWrittenMessageList : public ListFilesTest, public ::testing::WithParamInterface<const char *> {};

TEST_P(HandWrittenMessageList, FieldsReadOnTheirOwn)
{
    // Both layouts must give the same five records, so white space between elements and the XML
    // indentation must not end up in a field or count as a record.
    ASSERT_TRUE(ReadMsgListXml(fixture(QString::fromLatin1(GetParam()))));
    ASSERT_EQ(MsgList.size(), 5);
    const TMsgListEntry &cat = *MsgList[0], &only = *MsgList[1], &hello = *MsgList[2], &dup = *MsgList[3],
                        &junk = *MsgList[4];
    EXPECT_EQ(cat.sName, "Category A");
    EXPECT_TRUE(cat.bCat);
    EXPECT_EQ(only.sName, "only name");
    EXPECT_TRUE(only.sData.isEmpty());
    EXPECT_FALSE(only.bText);
    EXPECT_FALSE(only.bCat);
    EXPECT_EQ(only.iPause, 0);
    EXPECT_TRUE(only.bChecked);
    EXPECT_EQ(hello.sName, "Hello");
    EXPECT_EQ(hello.sInfo, "comment first");
    EXPECT_EQ(hello.sData, QString::fromUtf8("Grüße\nline two"));
    // Flags are read as numbers and cut to one byte: 2 stays 2 and is true, while 256 becomes 0
    // and is false.
    EXPECT_TRUE(hello.bText);   // "2": lowest byte not 0
    EXPECT_FALSE(hello.bCat);   // "256": lowest byte 0
    EXPECT_EQ(hello.iPause, 0); // "abc"
    EXPECT_EQ(dup.sName, "first");
    EXPECT_EQ(dup.sData, "0A0B0C");
    EXPECT_EQ(dup.iPause, std::numeric_limits<qint32>::min());
    EXPECT_EQ(junk.sName, "junk");
    EXPECT_FALSE(junk.bText);  // "yes" keeps the initial value
    EXPECT_EQ(junk.iPause, 0); // beyond 32 bits
}

INSTANTIATE_TEST_SUITE_P(Layouts, HandWrittenMessageList,
                         ::testing::Values("msglist_pretty.xml", "msglist_compact.xml"));

TEST_F(ListFilesTest, MessageListAppendsAndRefusesOtherRoots)
{
    const QString fn = fixture(QStringLiteral("msglist_compact.xml"));
    ASSERT_TRUE(ReadMsgListXml(fn));
    // Reading adds to the list instead of replacing it: five records twice make ten. A caller that
    // wants a fresh list has to clear it first.
    ASSERT_TRUE(ReadMsgListXml(fn));
    EXPECT_EQ(MsgList.size(), 10);
    // Another root reads nothing and fails like a damaged file; a missing file reads as empty.
    const QString other = file(QStringLiteral("other.xml"));
    // The entry inside is a valid message record, so it would be loaded if the root element were
    // not checked.
    zeltest::writeFile(other, "<sequencelist><msg_entry><sName>x</sName></msg_entry></sequencelist>");
    EXPECT_FALSE(ReadMsgListXml(other));
    EXPECT_TRUE(ReadMsgListXml(file(QStringLiteral("missing.xml"))));
    EXPECT_EQ(MsgList.size(), 10);
    EXPECT_FALSE(QFileInfo::exists(file(QStringLiteral("missing.xml"))));
}

// ---- damaged files and write failures -----------------------------------------------------

struct ListKind {
    // Used for file names and for the trace text that tells which list failed.
    const char *name;
    // The root element that the reader requires and the writer must produce.
    const char *root;
    std::function<bool(const QString &)> read;
    std::function<qsizetype()> count;
    // Gives the list something to save. For the assignments this adds the whole set of default
    // slots, so the number of records is not one for every kind.
    std::function<void()> addOne;
    std::function<bool(const QString &)> write;
};

TEST_F(ListFilesTest, DamagedListIsLoggedAndKeptAsBadBeforeARewrite)
{
    // The five lists share no common type, so lambdas bring them to one shape and the same steps
    // run for each.
    const QList<ListKind> kinds = {
        {"msglist", "messagelist", [](const QString &f) { return ReadMsgListXml(f); }, [] { return MsgList.size(); },
         [] {
             auto *e = new TMsgListEntry;
             InitMsgListEntry(e);
             MsgList.append(e);
         },
         [](const QString &f) { return WriteMsgListXml(f); }},
        {"autolist", "AutoResponseList", [](const QString &f) { return ReadAutoListXml(f); },
         [] { return AutoRespList.size(); },
         [] {
             auto *e = new TAutoListEntry;
             InitAutoListEntry(e, 3);
             AutoRespList.append(e);
         },
         [](const QString &f) { return WriteAutoListXml(f); }},
        {"preproc", "ZelPreprocList", [](const QString &f) { return ReadPreprocListXml(f, &PreProcList); },
         [] { return PreProcList.size(); },
         [] {
             auto *p = new TPreProcessor;
             InitPreProcessor(p);
             PreProcList.append(p);
         },
         [](const QString &f) { return WritePreprocListXml(f, &PreProcList); }},
        {"clsvrprocs", "ClSvrProcs", [](const QString &f) { return ReadClSvrProcsXml(f, &ClSvrProcList); },
         [] { return ClSvrProcList.size(); }, [] { AddDefaultClSvrProcs(&ClSvrProcList); },
         [](const QString &f) { return WriteClSvrProcsXml(f, &ClSvrProcList); }},
        {"urllist", "urllist", [](const QString &f) { return ReadUrlListXml(f); }, [] { return UrlList.Count(); },
         [] {
             auto *e = new TUrlListEntry;
             InitUrlListEntry(e);
             UrlList.Add(e);
         },
         [](const QString &f) { return WriteUrlListXml(f); }},
    };
    for (const ListKind &k : kinds) {
        SCOPED_TRACE(k.name);
        const QString fn = file(QString::fromLatin1(k.name) + QStringLiteral("_3.xml"));
        // The text begins like a proper list with a complete element and then breaks off inside a
        // tag. A parser meets the error only after it has seen data, which is the case where a
        // half-read list could slip in.
        const QByteArray damaged = QByteArray("<?xml version=\"1.0\"?>\n<") + k.root +
                                   "><entry><sName>users data</sName></entry><trunc";
        ASSERT_TRUE(zeltest::writeFile(fn, damaged));
        EXPECT_FALSE(k.read(fn));
        // Nothing read before the damage may stay in the list; otherwise the next save would write
        // a part of the user's data as if it were all.
        EXPECT_EQ(k.count(), 0);
        EXPECT_TRUE(logText().contains(QStringLiteral("failed: ") + fn)) << logged.toStdString();
        EXPECT_EQ(zeltest::readFile(fn), damaged); // reading never touches the file

        // The save follows a failed read, so the file on disk holds data the program has not got.
        // The writer must move those bytes to the .bad name before it puts the new list there.
        k.addOne();
        ASSERT_TRUE(k.write(fn));
        EXPECT_EQ(zeltest::readFile(XmlBadFileName(fn)), damaged);
        EXPECT_EQ(pyRead(QStringLiteral("xml"), fn).object().value("root").toString(), k.root);
        // A second save has nothing left to keep: the .bad copy stays the user's original.
        ASSERT_TRUE(k.write(fn));
        EXPECT_EQ(zeltest::readFile(XmlBadFileName(fn)), damaged);

        // A well-formed file with another root element is no list of this kind either: it
        // fails, is logged and kept as .bad before the save replaces it.
        const QString foreign = file(QString::fromLatin1(k.name) + QStringLiteral("_foreign.xml"));
        const QByteArray inventory = "<?xml version=\"1.0\"?>\n<Inventory><item>users data</item></Inventory>\n";
        ASSERT_TRUE(zeltest::writeFile(foreign, inventory));
        // The list already has the records added above, so the check is that the count does not
        // change, not that it is zero.
        const qsizetype before = k.count();
        EXPECT_FALSE(k.read(foreign));
        EXPECT_EQ(k.count(), before);
        // This file is well-formed, so the log must name the root element found; a parser's error
        // text would not exist here.
        EXPECT_TRUE(
            logText().contains(QStringLiteral("failed: ") + foreign + QStringLiteral(": root element <Inventory>")))
            << logged.toStdString();
        EXPECT_EQ(zeltest::readFile(foreign), inventory);
        ASSERT_TRUE(k.write(foreign));
        EXPECT_EQ(zeltest::readFile(XmlBadFileName(foreign)), inventory);
    }
}

TEST_F(ListFilesTest, WriteFailureIsReportedAndLogged)
{
    // A regular file where a directory is needed makes the write fail for any user. Taking away
    // permissions would not stop a test run as root.
    zeltest::writeFile(file(QStringLiteral("plainfile")), "x");
    const QString fn = file(QStringLiteral("plainfile/msglist.xml"));
    auto *e = new TMsgListEntry;
    InitMsgListEntry(e);
    MsgList.append(e);
    QString err;
    EXPECT_FALSE(WriteMsgListXml(fn, &err));
    EXPECT_FALSE(err.isEmpty());
    EXPECT_TRUE(logText().contains(QStringLiteral("write messagelist failed")));
    // A failed save must leave the records in memory, since they are now the one place where the
    // data exists.
    EXPECT_EQ(MsgList.size(), 1);
    // A directory in place of the list file: reading fails without harm.
    QDir().mkpath(file(QStringLiteral("adir.xml")));
    EXPECT_FALSE(ReadMsgListXml(file(QStringLiteral("adir.xml"))));
    EXPECT_EQ(MsgList.size(), 1);
}

// ---- automatic-response list --------------------------------------------------------------

TEST_F(ListFilesTest, AutoListRoundTripWithRulesProcessorsAndRangeEnds)
{
    // The processors must be in PreProcList before the file is read back, because the reader turns
    // the stored idx into a pointer by looking there.
    PPreProcessor p10 = addProc(10, QStringLiteral("ten"));
    PPreProcessor p11 = addProc(11, QStringLiteral("eleven"));

    auto *a = new TAutoListEntry;
    InitAutoListEntry(a, 3);
    // Far above what the counter has handed out, so the check of NewAutoListIdx further down shows
    // that reading raised the counter past it.
    a->idx = 1000000;
    a->sName = TrickyTexts[6];
    a->sData = QStringLiteral("0A0D");
    a->bAct = false;
    a->bAckn = true;
    a->bAndRuleList = false;
    a->bText = true;
    // InitAutoListEntry has already made the assignment record, so only its fields are set.
    // Pointer and idx are set together, as they describe the same processor.
    a->Proc->Proc = p10;
    a->Proc->idx = 10;
    a->Proc->InitParams = TrickyTexts[2];
    a->Proc->ProcessParams = TrickyTexts[1];
    const qint64 i64min = std::numeric_limits<qint64>::min(), i64max = std::numeric_limits<qint64>::max();
    struct R {
        qint64 mask, res;
        TValueOperator mop;
        TResultOperator rop;
        TRuleType type;
        bool proc;
    };
    // The first two rules swap the ends of the 64-bit range between mask and result, which shows a
    // value that went through a narrower type or a double. The operators and types differ per rule
    // so that mixed-up fields are seen.
    const R rules[] = {{i64min, i64max, voXOR, roPosEq0, rtProc, true},
                       {i64max, i64min, voNone, roEqu, rtInt, false},
                       {-1, 0, voOR, reLoe, rtStr, false}};
    int n = 0;
    for (const R &r : rules) {
        auto *rule = new TRuleListEntry;
        InitRuleListEntry(rule, 3);
        rule->sName = QStringLiteral("rule %1").arg(n);
        rule->sInfo = TrickyTexts[(n + 3) % TrickyTexts.size()];
        // The rule at index 1 is the inactive one, so both values of the flag are stored.
        rule->bAct = n != 1;
        rule->iPos = n == 0 ? std::numeric_limits<qint32>::max() : n;
        rule->iBytes = n == 0 ? std::numeric_limits<qint32>::min() : 8;
        rule->maskVal = r.mask;
        rule->resValInt = r.res;
        rule->maskOP = r.mop;
        rule->resOP = r.rop;
        rule->rulrType = r.type;
        rule->resValStr = TrickyTexts[2];
        rule->bProcOut = r.proc;
        rule->sProcOut = QStringLiteral("out %1").arg(n);
        // Just the first rule gets a processor; the other two keep the state that
        // InitRuleListEntry gave them and must come back without one.
        if (r.proc) {
            rule->Proc->Proc = p11;
            rule->Proc->idx = 11;
            rule->Proc->InitParams = QStringLiteral("init");
            rule->Proc->ProcessParams = QStringLiteral("proc");
        }
        // From here the entry owns the rule, and freeing the entry frees it too.
        a->RuleEntries.append(rule);
        ++n;
    }
    AutoRespList.append(a);
    auto *b = new TAutoListEntry; // no processor, no rules
    InitAutoListEntry(b, 3);
    b->sName = QStringLiteral("plain");
    AutoRespList.append(b);

    const QString fn = file(QStringLiteral("autolist_3.xml"));
    ASSERT_TRUE(WriteAutoListXml(fn));

    const QJsonArray recs = pyRead(QStringLiteral("xml"), fn).object().value("records").toArray();
    ASSERT_EQ(recs.size(), 2);
    const QStringList entryTags = {"idx",
                                   "sName",
                                   "sData",
                                   "bAct",
                                   "bAckn",
                                   "bAndRuleList",
                                   "bText",
                                   "proc_idx",
                                   "proc_InitParams",
                                   "proc_ProcessParams",
                                   "RuleEntries"};
    // Both entries have the same tags in the same order, although the second has neither processor
    // nor rules: the writer does not leave out empty fields.
    EXPECT_EQ(pyTags(recs[0].toArray()), entryTags);
    EXPECT_EQ(pyTags(recs[1].toArray()), entryTags);
    // RuleEntries is the last field, and its value is again a list of [tag, fields] records. The
    // path is therefore record, fields, last field, its children.
    const QJsonArray ruleEntries = recs[0].toArray().at(1).toArray().last().toArray().at(1).toArray();
    ASSERT_EQ(ruleEntries.size(), 3);
    EXPECT_EQ(pyTags(ruleEntries[0].toArray()),
              QStringList({"sName", "sInfo", "iPos", "iBytes", "bAct", "maskVal", "maskOP", "resValStr", "resValInt",
                           "resOP", "rulrType", "bProcOut", "sProcOut", "proc_idx", "proc_InitParams",
                           "proc_ProcessParams"}));
    // Index 5 is maskVal. The comparison is made on text because a JSON number read as a double
    // could not hold the lowest 64-bit value next to its neighbours.
    EXPECT_EQ(pyFields(ruleEntries[0].toArray())[5].second, QString::number(i64min));
    EXPECT_EQ(pyFields(recs[1].toArray())[7].second, "-1"); // no processor

    // Keep copies of the values, then read the file back.
    TAutoListEntry wantA = *a;
    // The rules and processor records are reached through pointers, and ClearAutoList frees them.
    // They are copied one by one, and of wantA just the plain fields are compared later.
    QList<TRuleListEntry> wantRules;
    QList<TClSvrPreProcessor> wantRuleProcs;
    for (PRuleListEntry r : a->RuleEntries) {
        wantRules.append(*r);
        wantRuleProcs.append(*r->Proc);
    }
    const TClSvrPreProcessor wantProc = *a->Proc;
    ClearAutoList();
    ASSERT_TRUE(ReadAutoListXml(fn));
    ASSERT_EQ(AutoRespList.size(), 2);
    const TAutoListEntry &ra = *AutoRespList[0];
    EXPECT_EQ(ra.idx, wantA.idx);
    EXPECT_EQ(ra.sName, wantA.sName);
    EXPECT_EQ(ra.sData, wantA.sData);
    EXPECT_EQ(ra.bAct, wantA.bAct);
    EXPECT_EQ(ra.bAckn, wantA.bAckn);
    EXPECT_EQ(ra.bAndRuleList, wantA.bAndRuleList);
    EXPECT_EQ(ra.bText, wantA.bText);
    ASSERT_NE(ra.Proc, nullptr);
    // The same address as before: the reader found idx 10 in PreProcList and linked the existing
    // processor instead of making another.
    EXPECT_EQ(ra.Proc->Proc, p10);
    EXPECT_EQ(ra.Proc->idx, 10);
    // The file has no appId field for a response entry, so this value comes from the
    // initialisation.
    EXPECT_EQ(ra.Proc->appId, 101);
    EXPECT_EQ(ra.Proc->InitParams, wantProc.InitParams);
    EXPECT_EQ(ra.Proc->ProcessParams, wantProc.ProcessParams);
    ASSERT_EQ(ra.RuleEntries.size(), wantRules.size());
    for (int i = 0; i < wantRules.size(); ++i) {
        const TRuleListEntry &w = wantRules[i], &g = *ra.RuleEntries[i];
        EXPECT_EQ(g.sName, w.sName);
        EXPECT_EQ(g.sInfo, w.sInfo);
        EXPECT_EQ(g.bAct, w.bAct);
        EXPECT_EQ(g.iPos, w.iPos);
        EXPECT_EQ(g.iBytes, w.iBytes);
        EXPECT_EQ(g.maskOP, w.maskOP);
        EXPECT_EQ(g.maskVal, w.maskVal);
        EXPECT_EQ(g.resOP, w.resOP);
        EXPECT_EQ(g.resValStr, w.resValStr);
        EXPECT_EQ(g.resValInt, w.resValInt);
        EXPECT_EQ(g.rulrType, w.rulrType);
        EXPECT_EQ(g.bProcOut, w.bProcOut);
        EXPECT_EQ(g.sProcOut, w.sProcOut);
        const TClSvrPreProcessor &wp = wantRuleProcs[i];
        EXPECT_EQ(g.Proc->Proc, wp.Proc);
        EXPECT_EQ(g.Proc->idx, wp.idx);
        EXPECT_EQ(g.Proc->InitParams, wp.InitParams);
        EXPECT_EQ(g.Proc->ProcessParams, wp.ProcessParams);
    }
    EXPECT_TRUE(AutoRespList[1]->RuleEntries.isEmpty());
    EXPECT_EQ(AutoRespList[1]->Proc->Proc, nullptr);
    // Reading idx 1000000 has to move the counter on; otherwise a new entry could get an
    // identifier already in use.
    EXPECT_GT(static_cast<quint32>(NewAutoListIdx()), wantA.idx);

    // Processor 11 gone from the processor list: the rule loads without it, its parameters
    // are dropped, and writing it back stores -1.
    PreProcList.removeOne(p11);
    FreePreProcessor(p11);
    ClearAutoList();
    ASSERT_TRUE(ReadAutoListXml(fn));
    const TRuleListEntry &r0 = *AutoRespList[0]->RuleEntries[0];
    EXPECT_EQ(r0.Proc->Proc, nullptr);
    EXPECT_EQ(r0.Proc->idx, -1);
    EXPECT_TRUE(r0.Proc->InitParams.isEmpty());
    ASSERT_TRUE(WriteAutoListXml(fn));
    const QJsonArray again = pyRead(QStringLiteral("xml"), fn).object().value("records").toArray();
    const QJsonArray rule0 = again[0].toArray().at(1).toArray().last().toArray().at(1).toArray().at(0).toArray();
    // Field 13 is the rule's proc_idx, so the lost link is now stored as no processor. Adding a
    // processor 11 again later would not bring it back.
    EXPECT_EQ(pyFields(rule0)[13], (QPair<QString, QString>("proc_idx", "-1")));
}

TEST_F(ListFilesTest, AutoListHandWrittenEdgeCases)
{
    ASSERT_TRUE(ReadAutoListXml(fixture(QStringLiteral("autolist_edge.xml"))));
    ASSERT_EQ(AutoRespList.size(), 2); // the entry without RuleEntries is not loaded
    const TAutoListEntry &empty = *AutoRespList[0], &rules = *AutoRespList[1];
    EXPECT_EQ(empty.sName, "empty rules");
    EXPECT_EQ(empty.idx, 5u);
    EXPECT_TRUE(empty.bAct);   // "2"
    EXPECT_FALSE(empty.bAckn); // "256"
    EXPECT_FALSE(empty.bAndRuleList);
    EXPECT_TRUE(empty.RuleEntries.isEmpty());

    EXPECT_EQ(rules.idx, 2u);
    EXPECT_TRUE(rules.bAct); // "x" keeps the initial value
    EXPECT_TRUE(rules.bAckn);
    // A processor that cannot be found clears the parameters as well, because they have a meaning
    // only for that processor.
    EXPECT_EQ(rules.Proc->Proc, nullptr); // processor 3 does not exist
    EXPECT_EQ(rules.Proc->idx, -1);
    EXPECT_TRUE(rules.Proc->InitParams.isEmpty());
    EXPECT_TRUE(rules.Proc->ProcessParams.isEmpty());
    // Only the RuleEntry elements are rules: the comment before and the element between them
    // are not.
    ASSERT_EQ(rules.RuleEntries.size(), 2);
    const TRuleListEntry &r1 = *rules.RuleEntries[0], &r3 = *rules.RuleEntries[1];
    EXPECT_EQ(r1.sName, "r1");
    EXPECT_EQ(r1.iPos, 4);
    EXPECT_EQ(r1.iBytes, 2);
    EXPECT_EQ(r1.maskOP, voXOR);
    EXPECT_EQ(r1.maskVal, std::numeric_limits<qint64>::min());
    EXPECT_EQ(r1.resOP, roPosEq0);
    EXPECT_EQ(r1.resValInt, std::numeric_limits<qint64>::max());
    EXPECT_EQ(r1.rulrType, rtStr);
    EXPECT_EQ(r1.resValStr, "abc");
    EXPECT_FALSE(r1.bAct);
    EXPECT_EQ(r3.sName, "r3");
    // The two operators treat foreign numbers differently: an unknown mask operator falls back to
    // none, while an unknown result operator keeps its number.
    EXPECT_EQ(r3.maskOP, voNone);    // 9 is no operator
    EXPECT_EQ(qint32(r3.resOP), -1); // kept: such a rule never matches
    EXPECT_EQ(r3.rulrType, rtInt);   // "junk"
    EXPECT_EQ(r3.iPos, 0);           // "12x"
    // Written back, the entry keeps its two rules and nothing else.
    const QString back = file(QStringLiteral("autolist_back.xml"));
    ASSERT_TRUE(WriteAutoListXml(back));
    // The closing bracket in the search text keeps the RuleEntries elements from being counted,
    // and closing tags do not match because of their slash.
    EXPECT_EQ(zeltest::readFile(back).count("<RuleEntry>"), 2);
    // New entries get identifiers above every identifier in the file.
    EXPECT_GT(NewAutoListIdx(), 5);
}

// ---- processor list and assignments -------------------------------------------------------

TEST_F(ListFilesTest, ProcessorListKeepsOnlyLoadableLibraries)
{
    // The reader loads each library to test it, so this test needs a real one and cannot use
    // invented paths as addProc does.
    ASSERT_TRUE(QFileInfo(fixtureLib()).isFile()) << "build the target zelfix_dynlib";
    // Two copies under different names give two loadable entries with paths of their own.
    const QString a = file(QStringLiteral("liba.so")), b = file(QStringLiteral("libb.so"));
    ASSERT_TRUE(QFile::copy(fixtureLib(), a));
    ASSERT_TRUE(QFile::copy(fixtureLib(), b));
    // The file exists but cannot be loaded, which is a different failure from the path that does
    // not exist at all; both entries must be dropped.
    zeltest::writeFile(file(QStringLiteral("notalib.so")), "not a library");
    const QString longName = QString(120, QLatin1Char('n'));
    // Four entries and one foreign element: idx 4 and 8 can be loaded, 7 points to no file and 9
    // to a text file. The form of arg() with several texts replaces all marks in one pass, so a
    // percent sign in a path is not taken for another mark.
    const QString xml =
        QStringLiteral("<ZelPreprocList>"
                       "<ZelPreproc_Entry><sName>%1</sName><sDllFn>%2</sDllFn><idx>4</idx><InitParams>i\tp</InitParams>"
                       "<ProcessParams>p\np</ProcessParams><sAddInfo>info</sAddInfo></ZelPreproc_Entry>"
                       "<ZelPreproc_Entry><sName>gone</sName><sDllFn>%3</sDllFn><idx>7</idx></ZelPreproc_Entry>"
                       "<Other/>"
                       "<ZelPreproc_Entry><sName>b</sName><sDllFn>%4</sDllFn><idx>8</idx></ZelPreproc_Entry>"
                       "<ZelPreproc_Entry><sName>junk</sName><sDllFn>%5</sDllFn><idx>9</idx></ZelPreproc_Entry>"
                       "</ZelPreprocList>")
            .arg(longName, a, file(QStringLiteral("missing.so")), b, file(QStringLiteral("notalib.so")));
    const QString fn = file(QStringLiteral("ZelServerPreproc.xml"));
    zeltest::writeFile(fn, xml.toUtf8());

    ASSERT_TRUE(ReadPreprocListXml(fn, &PreProcList));
    ASSERT_EQ(PreProcList.size(), 2);
    // The name of 120 characters is cut to 100 while reading.
    EXPECT_EQ(PreProcList[0]->sName, longName.left(100));
    EXPECT_EQ(PreProcList[0]->idx, 4);
    EXPECT_EQ(PreProcList[0]->InitParams, "i\tp");
    EXPECT_EQ(PreProcList[0]->ProcessParams, "p\np");
    EXPECT_EQ(PreProcList[0]->sAddInfo, "info");
    EXPECT_EQ(PreProcList[1]->sName, "b");
    EXPECT_EQ(PreProcList[1]->idx, 8);
    EXPECT_FALSE(PreProcLibLoaded(PreProcList[0])); // loaded only to check, then unloaded
    // The entry with idx 9 was refused, yet its number counts as used: 9 + 1 = 10. A later
    // processor therefore does not take over a number that stored rules may still refer to.
    EXPECT_EQ(NewPreProcIdx(), 10);                 // the last entry's idx + 1, although that entry was dropped

    // Loading goes only through processors of the list.
    EXPECT_TRUE(LoadPreProcLib(PreProcList[0]));
    EXPECT_TRUE(PreProcLibLoaded(PreProcList[0]));
    EXPECT_NE(GetPreProcLibHandle(PreProcList[0])->Symbol("zelfix_add"), nullptr);
    EXPECT_TRUE(UnloadPreProcLib(PreProcList[0]));
    EXPECT_FALSE(PreProcLibLoaded(PreProcList[0]));
    // The path is good, so the refusal can only come from the record not being in PreProcList.
    TPreProcessor stranger;
    stranger.sDllFn = fixtureLib();
    EXPECT_FALSE(LoadPreProcLib(&stranger));
    EXPECT_FALSE(PreProcLibLoaded(&stranger));

    // Round trip through the writer; Python sees the tags in order.
    const QString out = file(QStringLiteral("written.xml"));
    ASSERT_TRUE(WritePreprocListXml(out, &PreProcList));
    const QJsonArray recs = pyRead(QStringLiteral("xml"), out).object().value("records").toArray();
    ASSERT_EQ(recs.size(), 2);
    EXPECT_EQ(pyTags(recs[0].toArray()),
              QStringList({"sName", "sDllFn", "idx", "InitParams", "ProcessParams", "sAddInfo"}));
    // The reader fills the list it is given, so the result can be compared with PreProcList side
    // by side. The test owns these records and frees them below.
    QList<PPreProcessor> again;
    ASSERT_TRUE(ReadPreprocListXml(out, &again));
    ASSERT_EQ(again.size(), 2);
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(again[i]->sName, PreProcList[i]->sName);
        EXPECT_EQ(again[i]->sDllFn, PreProcList[i]->sDllFn);
        EXPECT_EQ(again[i]->idx, PreProcList[i]->idx);
        EXPECT_EQ(again[i]->InitParams, PreProcList[i]->InitParams);
        EXPECT_EQ(again[i]->ProcessParams, PreProcList[i]->ProcessParams);
        EXPECT_EQ(again[i]->sAddInfo, PreProcList[i]->sAddInfo);
    }
    ClearPreProcList(&again);
    // An empty file name counts as success, so a caller must not take true as proof that a file
    // was written.
    EXPECT_TRUE(WritePreprocListXml(QString(), &PreProcList)); // no name: nothing written
}

TEST_F(ListFilesTest, ProcessorAssignmentsKeepTheirSlots)
{
    // The file has six entries and the position decides the slot. Slot 0 has no processor, 1 has
    // processor 2, 2 names the unknown 7, 3 holds junk, and 4 and 5 both use processor 1.
    addProc(1, QStringLiteral("one"));
    PPreProcessor p2 = addProc(2, QStringLiteral("two"));
    const QString fn = file(QStringLiteral("ClSvrProcs_3.xml"));
    zeltest::writeFile(
        fn, "<?xml version=\"1.0\"?>\n<ClSvrProcs>\n"
            "  <Proc_Entry><idx>-1</idx><InitParams>no</InitParams><appId>9</appId></Proc_Entry>\n"
            "  <Proc_Entry><idx>2</idx><InitParams>i2</InitParams><ProcessParams>p2</ProcessParams></Proc_Entry>\n"
            "  <Proc_Entry><idx>7</idx><InitParams>dropped</InitParams></Proc_Entry>\n"
            "  <Proc_Entry><idx>junk</idx></Proc_Entry>\n"
            "  <Proc_Entry><idx>1</idx></Proc_Entry>\n"
            "  <Proc_Entry><idx>1</idx><ProcessParams>x</ProcessParams></Proc_Entry>\n"
            "</ClSvrProcs>\n");
    ASSERT_TRUE(ReadClSvrProcsXml(fn, &ClSvrProcList));
    // The six slots are there already, so this call must add nothing.
    AddDefaultClSvrProcs(&ClSvrProcList);
    ASSERT_EQ(ClSvrProcList.size(), 6);
    for (int k = 0; k < 6; ++k) {
        // The appId comes from the position and not from the file: the first entry says 9 and
        // still gets 0. An entry that cannot be used must therefore keep its place, or all later
        // ones would move down.
        EXPECT_EQ(ClSvrProcList[k]->appId, k);
        EXPECT_EQ(ClSvrProcList[k]->WorkDir, ConfigDir + QStringLiteral("Procs_3_%1/").arg(k));
        EXPECT_TRUE(QFileInfo(ClSvrProcList[k]->WorkDir).isDir());
    }
    EXPECT_EQ(ClSvrProcList[0]->Proc, nullptr);
    // The file has parameters for this slot, but with idx -1 they are not taken over.
    EXPECT_TRUE(ClSvrProcList[0]->InitParams.isEmpty());
    EXPECT_EQ(ClSvrProcList[1]->Proc, p2);
    EXPECT_EQ(ClSvrProcList[1]->InitParams, "i2");
    EXPECT_EQ(ClSvrProcList[1]->ProcessParams, "p2");
    EXPECT_EQ(ClSvrProcList[2]->Proc, nullptr);
    // Processor 7 is not in the list, so the slot is set back to -1 and its parameters are
    // dropped.
    EXPECT_EQ(ClSvrProcList[2]->idx, -1);
    EXPECT_TRUE(ClSvrProcList[2]->InitParams.isEmpty());
    EXPECT_EQ(ClSvrProcList[3]->Proc, nullptr);
    EXPECT_EQ(ClSvrProcList[5]->ProcessParams, "x");
    EXPECT_EQ(FindClSvrProcByAppId(4), ClSvrProcList[4]);

    // Processor 2 deleted: its slot is saved without processor.
    PreProcList.removeOne(p2);
    FreePreProcessor(p2);
    ASSERT_TRUE(SaveClSvrProcsXml(fn, &ClSvrProcList));
    EXPECT_EQ(ClSvrProcList[1]->Proc, nullptr);
    const QJsonArray recs = pyRead(QStringLiteral("xml"), fn).object().value("records").toArray();
    ASSERT_EQ(recs.size(), 6);
    // The parameters are still written when the processor is gone. They are lost with the next
    // load, because a slot with idx -1 takes none.
    EXPECT_EQ(
        pyFields(recs[1].toArray()),
        (QList<QPair<QString, QString>>{{"idx", "-1"}, {"InitParams", "i2"}, {"ProcessParams", "p2"}, {"appId", "1"}}));
    EXPECT_EQ(pyFields(recs[4].toArray())[0].second, "1");

    // A short file is filled up with empty slots 3, 4, 5.
    ClearClSvrProcList(&ClSvrProcList);
    // Three entries fill slots 0 to 2. The two empty elements count as slots too, so the defaults
    // start at 3.
    zeltest::writeFile(fn, "<ClSvrProcs><Proc_Entry><idx>1</idx></Proc_Entry><Proc_Entry/><Proc_Entry/></ClSvrProcs>");
    ASSERT_TRUE(ReadClSvrProcsXml(fn, &ClSvrProcList));
    ASSERT_EQ(ClSvrProcList.size(), 3);
    AddDefaultClSvrProcs(&ClSvrProcList);
    ASSERT_EQ(ClSvrProcList.size(), 6);
    EXPECT_EQ(ClSvrProcList[5]->appId, 5);
    EXPECT_EQ(ClSvrProcList[5]->Proc, nullptr);
    // Without a list to fill, the call does nothing and reports success.
    EXPECT_TRUE(ReadClSvrProcsXml(fn, nullptr));
}

// Freeing one record never removes a working directory (or the library copies in it) that
// another record still uses; the last one to go takes the directory with it.
TEST_F(ListFilesTest, WorkingDirectoryGoesWithItsLastUser)
{
    // Both entries and the rule use the same directory, so it has three users at the start.
    auto *e1 = new TAutoListEntry;
    auto *e2 = new TAutoListEntry;
    InitAutoListEntry(e1, 3);
    InitAutoListEntry(e2, 3);
    auto *rule = new TRuleListEntry;
    InitRuleListEntry(rule, 3);
    e2->RuleEntries.append(rule);
    const QString dir = ConfigDir + QStringLiteral("Procs_3_101/");
    ASSERT_EQ(e1->Proc->WorkDir, dir);
    // This file stands in for a loaded library copy. It shows whether the directory was emptied
    // too early, and at the end it proves that a directory with contents can go.
    const QString copy = dir + QStringLiteral("libcopy.so");
    ASSERT_TRUE(zeltest::writeFile(copy, "loaded copy"));

    // Two users are left, the second entry and its rule.
    FreeAutoListEntry(e1);
    EXPECT_TRUE(QFileInfo::exists(copy));
    // takeFirst() removes the rule from the entry before it is freed, so freeing the entry later
    // does not free it a second time. One user is left.
    FreeRuleListEntry(e2->RuleEntries.takeFirst());
    EXPECT_TRUE(QFileInfo::exists(copy));
    // A record made now shares the directory too.
    auto *e3 = new TAutoListEntry;
    // Now there are two users again, so freeing e2, the last of the original ones, must still
    // leave the directory. It goes with e3.
    InitAutoListEntry(e3, 3);
    FreeAutoListEntry(e2);
    EXPECT_TRUE(QFileInfo::exists(copy));
    FreeAutoListEntry(e3);
    EXPECT_FALSE(QFileInfo::exists(dir));

    // The next record makes it again.
    auto *slot = new TClSvrPreProcessor;
    // A bare assignment record with the same appId and instance number leads to the same directory
    // name as the entries above.
    InitClSvrPreProcessor(slot, 101, 3);
    EXPECT_TRUE(QFileInfo(dir).isDir());
    FreeClSvrPreProcessor(slot);
    EXPECT_FALSE(QFileInfo::exists(dir));
}

// A library copy is written under another name and renamed into place: a copy already open
// (loaded) keeps its contents; no temporary file is left behind.
TEST_F(ListFilesTest, LibraryCopyReplacesByRename)
{
    ASSERT_TRUE(QFileInfo(fixtureLib()).isFile()) << "build the target zelfix_dynlib";
    // The test does not create this directory, so the copy function has to make it.
    const QString dir = ConfigDir + QStringLiteral("DataProc_3/");
    const QString dest = dir + QStringLiteral("libzelfix_dynlib.so");
    QString err;
    ASSERT_TRUE(CopyPreProcLib(fixtureLib(), dest, &err)) << err.toStdString();
    const QByteArray original = zeltest::readFile(fixtureLib());
    EXPECT_EQ(zeltest::readFile(dest), original);
    // Permissions are part of the copy, so a library that could be executed stays so.
    EXPECT_EQ(QFileInfo(dest).permissions(), QFileInfo(fixtureLib()).permissions());
    // The library is mapped into the process from dest. Writing over the same file would change
    // the code under the running program, and the call of add() further down would no longer be
    // sure to work.
    TDynLib loaded;
    ASSERT_TRUE(loaded.Load(dest)) << loaded.LastError().toStdString();
    auto add = loaded.Resolve<int (*)(int, int)>("zelfix_add");
    ASSERT_NE(add, nullptr);

    // A second witness besides the loaded library: the open descriptor stays bound to the old
    // file, and nothing is read from it until after the replacement.
    QFile open(dest);
    ASSERT_TRUE(open.open(QIODevice::ReadOnly));
    // The inode number tells a new file under the old name from an old file with new contents;
    // comparing the contents alone could not.
    struct stat before {};
    ASSERT_EQ(::stat(QFile::encodeName(dest).constData(), &before), 0);

    const QString other = file(QStringLiteral("other.bin"));
    zeltest::writeFile(other, "another library");
    ASSERT_TRUE(CopyPreProcLib(other, dest, &err)) << err.toStdString();
    struct stat after {};
    ASSERT_EQ(::stat(QFile::encodeName(dest).constData(), &after), 0);
    EXPECT_NE(before.st_ino, after.st_ino);
    EXPECT_EQ(open.readAll(), original); // the open copy is untouched
    EXPECT_EQ(add(2, 3), 5);             // and the loaded one still works
    EXPECT_EQ(zeltest::readFile(dest), "another library");
    // Exactly one name in the directory means that the temporary file was renamed and not left
    // beside the target.
    EXPECT_EQ(QDir(dir).entryList(QDir::Files), QStringList{"libzelfix_dynlib.so"});

    // The source and the target are the same file here, so the contents must survive and the call
    // counts as success.
    EXPECT_TRUE(CopyPreProcLib(dest, dest, &err)); // onto itself: nothing to do
    EXPECT_EQ(zeltest::readFile(dest), "another library");
    // A source that cannot be read fails before the target is touched, so the copy in use stays.
    EXPECT_FALSE(CopyPreProcLib(file(QStringLiteral("missing.so")), dest, &err));
    EXPECT_EQ(zeltest::readFile(dest), "another library");
}

// Unit start makes the formats and the suspended disk watch; unit end takes the watch, the
// queued blocks and the update launcher (whose last hand-off file goes with it).
TEST_F(ListFilesTest, UnitStartAndEnd)
{
    InitGenDatadefs();
    // Month, day, hour, minute and second show whether single digits are padded: 9 March, 13:05:07
    // and 89 ms. The dotted form leaves the milliseconds out, while the compact one appends them
    // as 089.
    const QDateTime t(QDate(2024, 3, 9), QTime(13, 5, 7, 89));
    EXPECT_EQ(t.toString(DotFormat.ShortDateFormat + QLatin1Char(' ') + DotFormat.LongTimeFormat),
              "09.03.2024 13:05:07");
    EXPECT_EQ(t.toString(CompactFormat.ShortDateFormat + QLatin1Char('_') + CompactFormat.LongTimeFormat),
              "09032024_130507089");
    ASSERT_NE(DiskSpaceThread, nullptr);
    // The thread object exists but does not run yet, so the unit's end must be able to remove a
    // thread that was never started.
    EXPECT_FALSE(DiskSpaceThread->Started());
    EXPECT_EQ(DiskSpaceThread->Interval, 10000);

    // Both queues get a record so that the end of the unit has something to free. The queues own
    // what is added to them.
    IpcMsgQueue.Add(new TIpcMsg{QStringLiteral("m"), QDateTime::currentDateTime()});
    auto *block = new TRecordingData;
    block->Data = "abc";
    block->Len = 3;
    RecordingQueue.Add(block);
    const QString handOff = file(QStringLiteral("handoff.xml"));
    ASSERT_TRUE(zeltest::writeFile(handOff, "<downloader_config/>"));
    // The global pointer owns the launcher. Setting ConfigFileName by hand makes it look as if a
    // hand-off file had been written, without starting any program.
    AppDownloader = new TAppDownloader(QStringLiteral("ZelServer"));
    AppDownloader->ConfigFileName = handOff;

    // The pointers are expected to be null afterwards, not just freed, so later code can tell that
    // the objects are gone.
    DoneGenDatadefs();
    EXPECT_EQ(DiskSpaceThread, nullptr);
    EXPECT_EQ(AppDownloader, nullptr);
    EXPECT_FALSE(QFileInfo::exists(handOff));
    EXPECT_EQ(IpcMsgQueue.Count(), 0);
    EXPECT_EQ(RecordingQueue.Count(), 0);
}

// ---- records ------------------------------------------------------------------------------

TEST_F(ListFilesTest, RecordLookupsAndRemovals)
{
    EXPECT_EQ(FindPreProcByIdx(1, nullptr), nullptr);
    // Two processors share idx 5. The search goes through the list in order, so the one added
    // first is found.
    PPreProcessor first = addProc(5, QStringLiteral("same"));
    PPreProcessor second = addProc(5, QStringLiteral("other"));
    EXPECT_EQ(FindPreProcByIdx(5, &PreProcList), first);
    EXPECT_EQ(FindPreProcByDll(second->sDllFn, &PreProcList), second);
    // Paths are compared with regard to case, as the file system does on Linux.
    EXPECT_FALSE(PreProcDllExists(second->sDllFn.toUpper(), &PreProcList));
    // The last argument is the record to leave out, so a processor being edited does not clash
    // with its own name. With second left out, the first one still counts.
    EXPECT_FALSE(PreProcNameExists(QStringLiteral("same"), &PreProcList, first));
    EXPECT_TRUE(PreProcNameExists(QStringLiteral("same"), &PreProcList, second));
    // Names are cut to 100 characters, never inside a surrogate pair.
    EXPECT_EQ(CutPreProcName(QString(150, QLatin1Char('x'))).size(), 100);
    // The text has 99 letters and two characters of two UTF-16 units each, 103 units in all. A cut
    // at 100 would keep half of the first pair, so the cut moves back to 99.
    const QString pairs = QString(99, QLatin1Char('a')) + QString::fromUtf8("😀😀");
    EXPECT_EQ(CutPreProcName(pairs), QString(99, QLatin1Char('a')));

    auto *listed = new TMsgListEntry;
    InitMsgListEntry(listed);
    MsgList.append(listed);
    // This record lies on the stack. Deleting it must do nothing, since freeing memory that did
    // not come from new would corrupt the heap.
    TMsgListEntry stranger;
    DeleteMsgListEntry(&stranger, &MsgList);
    EXPECT_EQ(MsgList.size(), 1);
    DeleteMsgListEntry(listed, &MsgList);
    EXPECT_TRUE(MsgList.isEmpty());

    for (int i = 0; i < 3; ++i) {
        auto *b = new TRecordingData;
        b->Data = QByteArray(16, 'x');
        b->Len = 16;
        RecordingQueue.Add(b);
    }
    ClearRecordingQueue();
    EXPECT_EQ(RecordingQueue.Count(), 0);
    // Clearing an empty queue must be harmless too.
    ClearRecordingQueue();
}

// ---- URL list -----------------------------------------------------------------------------

TEST_F(ListFilesTest, UrlListRoundTripAndHandWrittenFile)
{
    for (int i = 0; i < 3; ++i) {
        auto *e = new TUrlListEntry;
        InitUrlListEntry(e);
        // The ampersand and angle brackets have to be escaped in the file and come back unchanged.
        e->reqUrl = QStringLiteral("http://127.0.0.1:%1/p?a=1&b=<2>").arg(8000 + i);
        e->sInfo = TrickyTexts[6 + i % 3];
        // Record 1 is inactive and uses POST, record 2 uses HTTPS, so the fields that differ from
        // the others lie in different records.
        e->bActive = i != 1;
        e->bHttps = i == 2;
        e->reqMethod = i == 1 ? httpPost : httpGet;
        e->sUploadFn = TrickyTexts[i];
        e->Header.sUserAgent = QStringLiteral("ua %1").arg(i);
        e->Header.sMimeType = QStringLiteral("application/json");
        e->Header.sAddLines = QStringLiteral("X-A: 1\r\nX-B: 2");
        e->ResultCode = 200; // run-time fields are not stored
        UrlList.Add(e);
    }
    QList<TUrlListEntry> want;
    {
        // The copies are made under the lock, and the block ends before the list is written and
        // cleared, as those calls work on the same list.
        TThreadList<PUrlListEntry>::Guard g(UrlList);
        for (PUrlListEntry e : *g)
            want.append(*e);
    }
    const QString fn = file(QStringLiteral("urllist_3.xml"));
    ASSERT_TRUE(WriteUrlListXml(fn));
    const QJsonArray recs = pyRead(QStringLiteral("xml"), fn).object().value("records").toArray();
    ASSERT_EQ(recs.size(), 3);
    // The middle record is compared because its active flag and its method differ from the other
    // two. The nine fields are the complete element: neither Id nor ResultCode is stored.
    EXPECT_EQ(pyFields(recs[1].toArray()), (QList<QPair<QString, QString>>{{"reqUrl", want[1].reqUrl},
                                                                           {"sInfo", want[1].sInfo},
                                                                           {"bActive", "0"},
                                                                           {"bHttps", "0"},
                                                                           {"reqMethod", "1"},
                                                                           {"sUploadFn", want[1].sUploadFn},
                                                                           {"header_sUserAgent", "ua 1"},
                                                                           {"header_sMimeType", "application/json"},
                                                                           {"header_sAddLines", "X-A: 1\r\nX-B: 2"}}));
    ClearUrlList();
    ASSERT_TRUE(ReadUrlListXml(fn));
    QList<TUrlListEntry> got;
    {
        TThreadList<PUrlListEntry>::Guard g(UrlList);
        for (PUrlListEntry e : *g)
            got.append(*e);
    }
    ASSERT_EQ(got.size(), 3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(got[i].reqUrl, want[i].reqUrl);
        EXPECT_EQ(got[i].sInfo, want[i].sInfo);
        EXPECT_EQ(got[i].bActive, want[i].bActive);
        EXPECT_EQ(got[i].bHttps, want[i].bHttps);
        EXPECT_EQ(got[i].reqMethod, want[i].reqMethod);
        EXPECT_EQ(got[i].sUploadFn, want[i].sUploadFn);
        EXPECT_EQ(got[i].Header.sUserAgent, want[i].Header.sUserAgent);
        EXPECT_EQ(got[i].Header.sMimeType, want[i].Header.sMimeType);
        EXPECT_EQ(got[i].Header.sAddLines, want[i].Header.sAddLines);
        // The 200 set before the save must not return: the reader starts from an initialised
        // record.
        EXPECT_EQ(got[i].ResultCode, 0);
        // want[2] was made last and has the highest of the old numbers, so being above it shows
        // that no identifier is used again.
        EXPECT_GT(got[i].Id, want[2].Id); // new identifiers
    }

    ClearUrlList();
    const QString edge = fixture(QStringLiteral("urllist_edge.xml"));
    ASSERT_TRUE(ReadUrlListXml(edge));
    ASSERT_TRUE(ReadUrlListXml(edge)); // appends again, with new identifiers
    // The lock is held to the end of the test because the references below point into the listed
    // records. It is released before TearDown clears the list.
    TThreadList<PUrlListEntry>::Guard g(UrlList);
    ASSERT_EQ(g->size(), 6);
    const TUrlListEntry &only = *g->at(0), &post = *g->at(1), &junk = *g->at(2);
    EXPECT_EQ(only.reqUrl, "http://127.0.0.1:8080/a");
    EXPECT_TRUE(only.bActive);
    EXPECT_EQ(only.reqMethod, httpGet);
    EXPECT_FALSE(only.bHttps);
    EXPECT_TRUE(only.Header.sUserAgent.isEmpty());
    EXPECT_EQ(post.reqUrl, "https://127.0.0.1/b?x=1&y=2");
    EXPECT_EQ(post.reqMethod, httpPost);
    EXPECT_FALSE(post.bActive);
    EXPECT_TRUE(post.bHttps);
    EXPECT_EQ(post.Header.sAddLines, "X-A: 1\nX-B: 2");
    // A text that is no number leaves the flag at its initial value, which is true for this field.
    EXPECT_TRUE(junk.bActive);          // "maybe"
    EXPECT_EQ(junk.reqMethod, httpGet); // 7 is no method
    // A set drops duplicates, so six members for six entries mean that two reads of one file did
    // not give the same identifier twice.
    QSet<quint32> ids;
    for (PUrlListEntry e : *g)
        ids.insert(e->Id);
    EXPECT_EQ(ids.size(), 6);
}

// A look-up hands back a copy: freeing the listed entry afterwards does not touch it.
TEST_F(ListFilesTest, UrlLookupHandsBackACopy)
{
    auto *e = new TUrlListEntry;
    InitUrlListEntry(e);
    e->reqUrl = QStringLiteral("http://127.0.0.1/x");
    UrlList.Add(e);
    // The number is saved first because e may not be read after DeleteUrlListEntry has freed it.
    const quint32 id = e->Id;
    std::optional<TUrlListEntry> found = FindUrlListEntry(id);
    ASSERT_TRUE(found.has_value());
    DeleteUrlListEntry(e);
    EXPECT_EQ(found->reqUrl, "http://127.0.0.1/x");
    EXPECT_FALSE(FindUrlListEntry(id).has_value());
    EXPECT_EQ(UrlList.Count(), 0);

    // A record on the stack that was never added; the call must leave it alone and not free it.
    TUrlListEntry stranger;
    DeleteUrlListEntry(&stranger); // not listed: nothing happens
    EXPECT_EQ(UrlList.Count(), 0);
}

// ---- serial settings ----------------------------------------------------------------------

TEST_F(ListFilesTest, SerialSettingsDefaultsAndRangeEnds)
{
    const QString fn = file(QStringLiteral("zelserver_3.ini"));
    {
        TIniFile empty(fn);
        TSerialSettings s;
        // Device and LineCrLf get other values first, so the checks show that reading sets the
        // defaults itself instead of leaving fields as they were.
        s.Device = QStringLiteral("x");
        s.LineCrLf = true;
        // No port is given, so the settings are read without being applied to anything.
        ASSERT_TRUE(ReadSerialSettings(s, nullptr, empty));
        EXPECT_EQ(s.BaudRate, br9600);
        EXPECT_EQ(BaudRateValue(s.BaudRate), 9600);
        EXPECT_EQ(s.DataBits, db8bits);
        EXPECT_EQ(s.StopBits, sbOne);
        EXPECT_EQ(s.Parity, pNone);
        EXPECT_EQ(s.FlowCtrl, fcXonXoff);
        EXPECT_EQ(s.Device, "none");
        EXPECT_FALSE(s.LineCrLf);
    }
    // One set near each end of the enumerations, with the remaining fields varied as well, so a
    // field stored under a wrong key is noticed.
    const TSerialSettings ends[] = {
        {QStringLiteral("/dev/ttyS0"), br0, db8bits, sbOne, pNone, fcNone, false},
        {QStringLiteral("/dev/pts/7"), br4000000, db5bits, sbTwo, pSpace, fcHardware, true},
    };
    for (const TSerialSettings &w : ends) {
        {
            // The block destroys the writer before Python and the second TIniFile open the same
            // file.
            TIniFile ini(fn);
            // The foreign section must still be there after the serial section is written, also in
            // the second round when both exist already. Python therefore sees two sections.
            ini.WriteString(QStringLiteral("Other"), QStringLiteral("Keep"), QStringLiteral("me"));
            ASSERT_TRUE(WriteSerialSettings(w, ini));
        }
        const QJsonArray py = pyRead(QStringLiteral("ini"), fn).array();
        ASSERT_EQ(py.size(), 2);
        EXPECT_EQ(py[1].toArray().at(0).toString(), "Serial");
        QStringList keys;
        for (const QJsonValue &kv : py[1].toArray().at(1).toArray())
            keys << kv.toArray().at(0).toString();
        EXPECT_EQ(keys, QStringList({"BaudRate", "DataBits", "StopBits", "Parity", "FlowCtrl", "Device", "LineCrLf"}));
        // The file holds the number of the enumeration value, not the speed in baud. Changing the
        // order of the enumeration would change the meaning of existing files.
        EXPECT_EQ(py[1].toArray().at(1).toArray().at(0).toArray().at(1).toString(),
                  QString::number(static_cast<int>(w.BaudRate)));
        TIniFile ini(fn);
        TSerialSettings r;
        ASSERT_TRUE(ReadSerialSettings(r, nullptr, ini));
        EXPECT_EQ(r.Device, w.Device);
        EXPECT_EQ(r.BaudRate, w.BaudRate);
        EXPECT_EQ(r.DataBits, w.DataBits);
        EXPECT_EQ(r.StopBits, w.StopBits);
        EXPECT_EQ(r.Parity, w.Parity);
        EXPECT_EQ(r.FlowCtrl, w.FlowCtrl);
        EXPECT_EQ(r.LineCrLf, w.LineCrLf);
    }
    // Hand-written values: 3 data bits means 5; numbers outside an enumeration and junk keep
    // the defaults; a Boolean is true when it begins with "1".
    zeltest::writeFile(fn, "[Serial]\nBaudRate=31\nDataBits=3\nStopBits=-1\nParity=x\nFlowCtrl=2\n"
                           "Device=/dev/ttyUSB0\nLineCrLf=1\n");
    TIniFile ini(fn);
    TSerialSettings r;
    QSerialPort port;
    // The port is not open. QSerialPort keeps parameters set in this state, so they can be read
    // back without any device.
    ASSERT_TRUE(ReadSerialSettings(r, &port, ini));
    EXPECT_EQ(r.BaudRate, br9600);
    EXPECT_EQ(r.DataBits, db5bits);
    EXPECT_EQ(r.StopBits, sbOne);
    EXPECT_EQ(r.Parity, pNone);
    EXPECT_EQ(r.FlowCtrl, fcHardware);
    EXPECT_TRUE(r.LineCrLf);
    // Applied to the port, and copied back from it.
    EXPECT_EQ(port.baudRate(), 9600);
    EXPECT_EQ(port.dataBits(), QSerialPort::Data5);
    EXPECT_EQ(port.flowControl(), QSerialPort::HardwareControl);
    // The change is made on the port behind the back of the settings record, and GetSerialSettings
    // has to bring it in: 115200 becomes the matching enumeration value again.
    port.setBaudRate(115200);
    port.setParity(QSerialPort::EvenParity);
    GetSerialSettings(r, &port);
    EXPECT_EQ(r.BaudRate, br115200);
    EXPECT_EQ(r.Parity, pEven);
    EXPECT_EQ(r.Device, "/dev/ttyUSB0");
    // A QSerialPort has no such property, so the value in the record must survive the copy.
    EXPECT_TRUE(r.LineCrLf);
    // QSerialPort::portName() leaves off the leading /dev/ on Linux, while the settings are
    // expected to hold the full path.
    port.setPortName(QStringLiteral("/dev/pts/9"));
    GetSerialSettings(r, &port);
    EXPECT_EQ(r.Device, "/dev/pts/9");
}

} // namespace

// Near the top of the range the counters stop instead of wrapping: no identifier is handed out
// twice or lowered, and a file's identifier at the top leaves the counter used up.
TEST_F(ListFilesTest, IdentifierCountersStopAtTheTopOfTheRange)
{
    // The top value, 2147483647, marks a counter as used up and is not handed out itself.
    const qint32 top = std::numeric_limits<qint32>::max();
    struct Counter {
        const char *name;
        // Points to the live counter of the process, so the test can move it close to the end
        // without taking two thousand million numbers.
        std::atomic<qint32> *next;
        std::function<qint64()> take;
        // Tells the counter about an identifier found in a file. It is empty for the URL list,
        // whose identifiers are not stored.
        std::function<void(qint64)> note;
    };
    // URL identifiers are unsigned. Casting them to qint32 first turns the highest unsigned value
    // into -1, so one check for the used-up state fits all three.
    const Counter counters[] = {
        {"processor", &NextPreProcIdx, [] { return qint64(NewPreProcIdx()); },
         [](qint64 i) { NotePreProcIdx(qint32(i)); }},
        {"auto", &NextAutoIdx, [] { return qint64(NewAutoListIdx()); }, [](qint64 i) { NoteAutoListIdx(quint32(i)); }},
        {"url", &NextUrlId, [] { return qint64(qint32(NewUrlId())); }, nullptr},
    };
    for (const Counter &c : counters) {
        SCOPED_TRACE(c.name);
        // Other tests in the same process use these counters, so the old value is put back at the
        // end. The checks in between are EXPECTs, which do not leave the function early.
        const qint32 saved = c.next->load();
        // Two numbers are left, 2147483645 and 2147483646. After them each call gives -1 and the
        // counter stays at the top.
        c.next->store(top - 2);
        EXPECT_EQ(c.take(), top - 2);
        EXPECT_EQ(c.take(), top - 1);
        EXPECT_EQ(c.take(), -1);
        EXPECT_EQ(c.take(), -1);
        EXPECT_EQ(c.next->load(), top);
        if (c.note) {
            c.note(5);
            EXPECT_EQ(c.next->load(), top); // never lowered
            c.next->store(10);
            // The counter has to move to one above the noted number, and here that is exactly the
            // top: no free number is left.
            c.note(top - 1);
            EXPECT_EQ(c.next->load(), top);
            EXPECT_EQ(c.take(), -1);
            c.next->store(10);
            // One above the top would overflow, so the counter must stop there instead of turning
            // negative.
            c.note(top);
            EXPECT_EQ(c.take(), -1);
        }
        c.next->store(saved);
    }
}

// Without a configuration directory the processor directory is not made below the working
// directory (nor removed from there later): the record gets none, and that is logged.
TEST_F(ListFilesTest, NoProcessorDirectoryWithoutConfigDirectory)
{
    // The directory has the very name that appId 7 and instance 3 lead to. If the empty ConfigDir
    // were simply put in front, the record would take this user directory as its own and remove it
    // when freed.
    const QString cwd = home.path() + QStringLiteral("/cwd");
    ASSERT_TRUE(QDir().mkpath(cwd + QStringLiteral("/Procs_3_7")));
    ASSERT_TRUE(zeltest::writeFile(cwd + QStringLiteral("/Procs_3_7/keep.txt"), "user file"));
    const QString oldCwd = QDir::currentPath();
    // This changes the directory of the whole process. The checks after it are EXPECTs, so the
    // line that sets it back is reached even when one fails.
    ASSERT_TRUE(QDir::setCurrent(cwd));
    // An empty and a relative path are both refused, because either would be resolved against the
    // working directory.
    for (const QString &cfg : {QString(), QStringLiteral("relative/")}) {
        ConfigDir = cfg;
        // The log is emptied in each round, so the message of the first round cannot satisfy the
        // check of the second.
        ClearLogQueue();
        auto *use = new TClSvrPreProcessor;
        InitClSvrPreProcessor(use, 7, 3);
        EXPECT_TRUE(use->WorkDir.isEmpty()) << use->WorkDir.toStdString();
        // Freeing a record with an empty WorkDir must not remove anything; the file below shows
        // whether it did.
        FreeClSvrPreProcessor(use);
        EXPECT_TRUE(QFileInfo::exists(cwd + QStringLiteral("/Procs_3_7/keep.txt")));
        EXPECT_FALSE(QFileInfo::exists(cwd + QStringLiteral("/relative")));
        bool logged = false;
        for (const auto &e : TakeLogEntries())
            logged = logged || e.Text.contains(QStringLiteral("processor directory"));
        EXPECT_TRUE(logged);
    }
    // Set back before TearDown, so the process does not stay inside a temporary directory.
    QDir::setCurrent(oldCwd);
}
