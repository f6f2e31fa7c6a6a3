// The rack's settings file and its message, proxy and keep-alive list files: keys and orders,
// values kept as read, element orders, the cuts of sName and sMsgPrfx, the proxy counter, a proxy
// client that is gone, the keep-alive counter (highest idx + 1, never lower), the stored
// processor of an entry whose processor is missing, the wait form and the .bad rule.
#include "engine/gen_datadefs_clserv.h"
#include "platform/IniFile.h"
#include "platform/XmlList.h"
#include "rack/racklists.h"
#include "rack/racksettings.h"
#include "rack/rackdefs.h"
#include "tests/common/testutil.h"
#include "tests/rack/racktest.h"

#include <QFile>
#include <gtest/gtest.h>

namespace {

// The lists and settings live in state reached through free functions such as NextAytIdx() and
// MainMsgList(), so it outlives a test. The fixture resets the parts on which exact expected
// numbers depend.
class RackLists : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The trailing slash is needed because file() joins this directory and a bare name without
        // a separator.
        RackConfigDir() = m_home.path() + QStringLiteral("/");
        // Reading a list raises these counters and never lowers them, so a value left by an
        // earlier test would shift expected numbers such as 6 or 8.
        NextAytIdx() = 0;
        NextProxyIdx() = 0;
        MainMsgList().clear();
    }
    void TearDown() override
    {
        // The wait hooks can hold lambdas that capture a test's locals by reference. They are
        // dropped here because those locals are gone once the test body has returned.
        RackListWait() = TRackListWait();
        RackConfigDir().clear();
        MainMsgList().clear();
    }
    QString file(const char *name) const { return RackConfigDir() + QString::fromLatin1(name); }
    // The ASSERT leaves only this helper: after a failed open the calling test goes on with the
    // file missing. The QFile is closed when it leaves scope, so the data is on disk before the
    // test reads it.
    void write(const QString &f, const QByteArray &data)
    {
        QFile q(f);
        ASSERT_TRUE(q.open(QIODevice::WriteOnly));
        q.write(data);
    }
    zeltest::TempHome m_home;
};

// Takes direct child elements in document order and skips text nodes. A nested list therefore
// counts as one name, and comparing the result checks both the set of fields and their order.
QStringList childNames(const QDomElement &e)
{
    QStringList n;
    for (QDomElement c = e.firstChildElement(); !c.isNull(); c = c.nextSiblingElement())
        n << c.tagName();
    return n;
}

} // namespace

// Runs load, save and reload on an existing file, then removes the file and saves again to see the
// order in which a fresh one is written.
TEST_F(RackLists, SettingsFileKeepsEveryValueAndTheWriteOrder)
{
    const QString ini = file("ZelRack_0.ini");
    // An ini value must stay on one line, so the text with a line break goes in through
    // EncodeClSvrText and has to come out of the load with its break restored.
    write(ini, "[General]\nMaxInactClients=200\nRackAytTimer=1\nFileManager=pcmanfm\nLogHexOut=0\n"
               "[ProcTest]\nMsgTxt=" +
                   EncodeClSvrText(QStringLiteral("line1\nline2")).toUtf8() + "\n");
    TClSvrSettings procTest;
    ASSERT_TRUE(LoadRackSettings(ini, procTest));
    EXPECT_EQ(RackSettings().MaxInactClients, 200);
    EXPECT_EQ(RackSettings().FileManager, "pcmanfm");
    EXPECT_FALSE(RackSettings().LogHexOut);
    EXPECT_EQ(procTest.ProcTestMsgTxt, "line1\nline2");
    EXPECT_EQ(RackSettings().DestPort, 30000); // missing key: default
    ASSERT_TRUE(SaveRackSettings(ini, procTest));
    TIniFile back(ini);
    // The fallbacks passed to these reads differ from the expected values, so a key that was not
    // written fails instead of passing by its default.
    EXPECT_EQ(back.ReadInteger("General", "MaxInactClients", 0), 200);
    EXPECT_EQ(back.ReadInteger("General", "RackAytTimer", 0), 1);
    EXPECT_EQ(back.ReadString("General", "FileManager", ""), "pcmanfm");
    EXPECT_EQ(back.ReadString("General", "LogHexOut", ""), "0");
    // LogStrOut and LastRackIdx were absent from the input. Finding them now shows that a save
    // also writes settings that still have their defaults.
    EXPECT_EQ(back.ReadString("General", "LogStrOut", ""), "1");
    EXPECT_EQ(back.ReadInteger("General", "LastRackIdx", 0), -1);
    // A new file is written in the order of the table, "General" before "ProcTest" (an existing
    // file keeps its keys where they stand).
    ASSERT_TRUE(QFile::remove(ini));
    ASSERT_TRUE(SaveRackSettings(ini, procTest));
    QFile f(ini);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    QStringList keys;
    // Section headers and blank lines hold no '=' and drop out. Cutting at the first '=' keeps the
    // key whole even if the value contains that sign too.
    for (const QByteArray &l : f.readAll().split('\n'))
        if (l.contains('='))
            keys << QString::fromUtf8(l.left(l.indexOf('=')));
    EXPECT_EQ(
        keys,
        (QStringList{"ShowLog",       "Name",         "SendTimer", "SendCycles",      "SendMaxMsg",  "LogStrOut",
                     "LogHexOut",     "LogLen",       "FltAct",    "DestPort",        "SelMsgTxt",   "SelMsgInfo",
                     "SelMsgCase",    "RackAytTimer", "MultiProt", "MaxInactClients", "LastRackIdx", "ActClientTimeOut",
                     "ImportProcIdx", "FileManager",  "MsgTxt",    "ParamTxt",        "Msg",         "Fn",
                     "InitParamTxt"}));
    // Read back whole.
    procTest.ProcTestMsgTxt.clear();
    ASSERT_TRUE(LoadRackSettings(ini, procTest));
    EXPECT_EQ(procTest.ProcTestMsgTxt, "line1\nline2");
    // RackSettings() is shared by the whole process and the fixture does not reset it, so the
    // values taken from this test's file are replaced by hand for the tests that follow.
    RackSettings().LogHexOut = true;
    RackSettings().MaxInactClients = 1000;
    RackSettings().FileManager = QStringLiteral("nautilus");
}

// The first record gives a name that is too long and a bHex that is not a number; the second
// leaves out its name and delay. Together they show the cut, the defaults and what a rewrite adds.
TEST_F(RackLists, MessageListOrderCutsAndDefaults)
{
    const QString f = file("ZelRackMainMsg.xml");
    write(f, "<ZelRackMsgList><ZelRackMsg><sName>" + QByteArray(150, 'n') +
                 "</sName><sMsg>0a0B</sMsg><bHex>x</bHex><iDelay>77</iDelay></ZelRackMsg>"
                 "<Other/><ZelRackMsg><sMsg>two</sMsg><bHex>0</bHex><rclType>1</rclType></ZelRackMsg>"
                 "</ZelRackMsgList>");
    // An unusual timer value makes the source of a default visible: the record without iDelay must
    // get 4321, while the one that states 77 keeps it.
    RackSettings().SendTimer = 4321;
    std::vector<TIpMsg> list;
    ASSERT_TRUE(ReadRackMsgList(f, list));
    // The foreign element between the two records is passed over; it neither ends the list nor
    // adds an entry.
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].sName, QString(100, 'n'));
    EXPECT_TRUE(list[0].bHex); // "x" leaves the default
    EXPECT_EQ(list[0].iDelay, 77);
    EXPECT_EQ(list[0].rclType, rctUnk);
    // One entry has already been read into the local list at this point, so counting that list
    // would give "msg_1". The main list is empty, hence 0.
    EXPECT_EQ(list[1].sName, "msg_0"); // counts the main message list
    EXPECT_EQ(list[1].iDelay, 4321);
    EXPECT_FALSE(list[1].bHex);
    EXPECT_EQ(list[1].rclType, rctServer);
    EXPECT_EQ(list[1].proc_idx, -1);
    RackSettings().SendTimer = 5000;
    ASSERT_TRUE(WriteRackMsgList(f, &list));
    TXmlListLoad l = XmlListOpen(f);
    ASSERT_TRUE(l.Ok());
    EXPECT_EQ(l.Root.tagName(), "ZelRackMsgList");
    // The first record was read with four fields and is written with all eight, so fields missing
    // from the input appear in the rewrite.
    EXPECT_EQ(childNames(XmlRecords(l.Root).value(0)),
              (QStringList{"sName", "sMsg", "iRack", "iClient", "bHex", "proc_idx", "iDelay", "rclType"}));
}

// Both hooks are replaced by counters. Close is expected once per write even when Show was not
// called, so a Close hook must cope with having nothing open.
TEST_F(RackLists, WritersShowTheWaitFormOnlyForMoreThanTenAndAlwaysClose)
{
    int shown = 0, closed = 0;
    RackListWait().Show = [&] { ++shown; };
    RackListWait().Close = [&] { ++closed; };
    struct TCase {
        int Records;
        int Shown;
    };
    // Ten records is the highest count tested that must stay without the form, which catches a
    // limit that is off by one on that side.
    for (const TCase c : {TCase{3, 0}, TCase{10, 0}, TCase{12, 1}}) {
        // The counters are cleared before each writer, so the message list's calls are not added
        // to those of the keep-alive list.
        shown = closed = 0;
        std::vector<TIpMsg> msgs(size_t(c.Records));
        ASSERT_TRUE(WriteRackMsgList(file("m.xml"), &msgs));
        EXPECT_EQ(shown, c.Shown) << c.Records;
        EXPECT_EQ(closed, 1) << c.Records;
        TAytMsgList ayt;
        for (int i = 0; i < c.Records; ++i)
            ayt << NewAytMsg();
        shown = closed = 0;
        ASSERT_TRUE(WriteAytList(file("a.xml"), &ayt));
        EXPECT_EQ(shown, c.Shown) << c.Records;
        EXPECT_EQ(closed, 1) << c.Records;
    }
    // The proxy writer shows none.
    shown = closed = 0;
    TProxyList proxies;
    for (int i = 0; i < 12; ++i) {
        auto p = std::make_shared<TProxyListEntry>();
        InitProxy(*p);
        proxies << p;
    }
    ASSERT_TRUE(WriteProxyList(file("p.xml"), proxies));
    // Both counters start at 0 and can only rise, so a sum of 0 means that neither hook was
    // called.
    EXPECT_EQ(shown + closed, 0);
}

// The two records hold the same kinds of client entry in different orders, which tells a skipped
// client apart from one that stops the reading.
TEST_F(RackLists, ProxyListCounterPrefixAndGoneClients)
{
    const QString f = file("ZelRackProxy.xml");
    write(f, "<ProxyList>"
             "<Proxy_Entry><idx>3</idx><sName>A</sName><sMsgPrfx>ABCD</sMsgPrfx>"
             "<ZelRackClients><ZelRackClient_Entry><clientIdx>5</clientIdx></ZelRackClient_Entry>"
             "<ZelRackClient_Entry><clientIdx>99</clientIdx></ZelRackClient_Entry>"
             "<ZelRackClient_Entry><clientIdx>6</clientIdx></ZelRackClient_Entry></ZelRackClients></Proxy_Entry>"
             "<Proxy_Entry><idx>7</idx><bActive>1</bActive>"
             "<ZelRackClients><ZelRackClient_Entry><clientIdx>6</clientIdx></ZelRackClient_Entry>"
             "<ZelRackClient_Entry><clientIdx>x</clientIdx></ZelRackClient_Entry>"
             "<ZelRackClient_Entry><clientIdx>5</clientIdx></ZelRackClient_Entry></ZelRackClients></Proxy_Entry>"
             "</ProxyList>");
    TProxyList list;
    // The callback decides whether a client idx still exists. Here 5 and 6 do, so 99 is well
    // formed but refused.
    ASSERT_TRUE(ReadProxyList(f, list, [](qint32 idx) { return idx == 5 || idx == 6; }));
    ASSERT_EQ(list.size(), 2);
    // The highest idx read is 7, so the next free one is 7 + 1 = 8.
    EXPECT_EQ(NextProxyIdx(), 8);
    EXPECT_EQ(list[0]->sMsgPrfx, "ABC");
    EXPECT_EQ(list[0]->ZelRackClients, (QList<qint32>{5, 6})); // 99 skipped, 6 kept
    EXPECT_EQ(list[1]->ZelRackClients, (QList<qint32>{6}));    // a malformed index ends the list
    EXPECT_EQ(list[1]->sName, "Proxy_4");                      // InitProxy's name: numbered above the idx read before
    // The second record has neither sName nor sIpcId, so both keep their initial values. At that
    // moment only idx 3 had been read, which gives 3 + 1 = 4 and not a number based on its own idx
    // 7.
    EXPECT_EQ(list[1]->sIpcId, "proxy_ipc_4");
    EXPECT_TRUE(list[1]->bActive);
    ASSERT_TRUE(WriteProxyList(f, list));
    TXmlListLoad l = XmlListOpen(f);
    ASSERT_TRUE(l.Ok());
    EXPECT_EQ(childNames(XmlRecords(l.Root, "Proxy_Entry").value(0)),
              (QStringList{"idx", "sName", "sIpcId", "preprocIdx", "bActive", "bZelRackMsg", "sMsgPrfx",
                           "ZelRackClients"}));
}

TEST_F(RackLists, KeepAliveCounterIsTheHighestIdxPlusOneAndNeverGoesDown)
{
    const QString f = file("ayt_msg_0.xml");
    // The higher idx comes first on purpose: a counter that merely followed the last record would
    // end at 2 + 1 = 3 instead of 6.
    write(f, "<AytList><Ayt_Entry><sName>five</sName><sMsg>41</sMsg><bBin>1</bBin><iTime>500</iTime><idx>5</idx>"
             "</Ayt_Entry><Ayt_Entry><sName>two</sName><sMsg>hi</sMsg><bBin>0</bBin><idx>2</idx></Ayt_Entry>"
             "</AytList>");
    TAytMsgList list;
    ASSERT_TRUE(ReadAytList(f, list));
    ASSERT_EQ(list.size(), 2);
    EXPECT_EQ(NextAytIdx(), 6u);
    EXPECT_EQ(FindAytMsg(list, 5)->sName, "five");
    EXPECT_EQ(FindAytMsg(list, 2)->sName, "two");
    PAytMsgListEntry added = NewAytMsg();
    // A new entry gets its idx in a separate step. The allocation hands out the current value, 6,
    // and moves the counter to 7.
    added->idx = AllocAytIdx();
    EXPECT_EQ(added->idx, 6u);
    list << added;
    // Reading a file with lower numbers later never lowers the counter.
    write(file("low.xml"), "<AytList><Ayt_Entry><idx>1</idx></Ayt_Entry></AytList>");
    TAytMsgList low;
    ASSERT_TRUE(ReadAytList(file("low.xml"), low));
    // The file just read would by itself give 1 + 1 = 2. The counter stays at 7, so an idx already
    // in use by the first list is not handed out again.
    EXPECT_EQ(NextAytIdx(), 7u);
    ASSERT_TRUE(WriteAytList(f, &list));
    TXmlListLoad l = XmlListOpen(f);
    ASSERT_TRUE(l.Ok());
    const QList<QDomElement> recs = XmlRecords(l.Root, "Ayt_Entry");
    ASSERT_EQ(recs.size(), 3);
    EXPECT_EQ(childNames(recs[0]), (QStringList{"sName", "sMsg", "bBin", "proc_idx", "proc_InitParams",
                                                "proc_ProcessParams", "iTime", "idx"}));
    // Records are written in list order, 5, 2, 6, and are not sorted by idx.
    EXPECT_EQ(XmlField(recs[0], "idx").text(), "5");
    EXPECT_EQ(XmlField(recs[1], "idx").text(), "2");
    EXPECT_EQ(XmlField(recs[2], "idx").text(), "6");
}

// The accepted range is 0 to 4294967295. The value 4294967296 is one past its end, and 2147483648
// would turn negative if it went through a signed 32-bit number.
TEST_F(RackLists, AKeepAliveIdxIsUnsigned32BitAndOneThatDoesNotFitGetsANewNumber)
{
    // The log collector is created before the read, because the messages it is asked for at the
    // end arise during that read.
    racktest::TLogLines log;
    const QString f = file("ayt_msg_0.xml");
    // The refused ones come first: read as 0 they would take the number of "zero".
    write(f, "<AytList><Ayt_Entry><sName>past</sName><idx>4294967296</idx></Ayt_Entry>"
             "<Ayt_Entry><sName>minus</sName><idx>-3</idx></Ayt_Entry>"
             "<Ayt_Entry><sName>zero</sName><idx>0</idx></Ayt_Entry>"
             "<Ayt_Entry><sName>top</sName><idx>4294967295</idx></Ayt_Entry>"
             "<Ayt_Entry><sName>high</sName><idx>2147483648</idx></Ayt_Entry></AytList>");
    TAytMsgList list;
    ASSERT_TRUE(ReadAytList(f, list));
    // A refused idx costs the entry its number, not its place: all five records stay, in file
    // order.
    ASSERT_EQ(list.size(), 5);
    EXPECT_EQ(list[2]->idx, 0u);
    EXPECT_EQ(list[3]->idx, 4294967295u);
    EXPECT_EQ(list[4]->idx, 2147483648u);
    // The new numbers are not fixed by the test. It asks that they are not 0 and that a lookup
    // returns this very entry, which fails if another entry with the same number is found first.
    for (int i : {0, 1}) {
        SCOPED_TRACE(qPrintable(list[i]->sName));
        EXPECT_NE(list[i]->idx, 0u);
        EXPECT_EQ(FindAytMsg(list, list[i]->idx), list[i]);
    }
    EXPECT_EQ(FindAytMsg(list, 0)->sName, "zero");
    EXPECT_EQ(FindAytMsg(list, 4294967295LL)->sName, "top");
    EXPECT_EQ(FindAytMsg(list, 2147483648LL)->sName, "high");
    EXPECT_TRUE(log.WaitFor("idx \"4294967296\" does not fit, a new number is given"));
    EXPECT_TRUE(log.WaitFor("idx \"-3\" does not fit, a new number is given"));
}

// An entry may name a processor that is not available now. Its number and parameters must survive
// a read and a write, or saving the list once would lose the user's choice.
TEST_F(RackLists, KeepAliveEntryKeepsAMissingProcessorAsStored)
{
    const QString f = file("ayt_msg_0.xml");
    write(f, "<AytList><Ayt_Entry><sName>p</sName><sMsg>41</sMsg><bBin>1</bBin><proc_idx>42</proc_idx>"
             "<proc_InitParams>init</proc_InitParams><proc_ProcessParams>run</proc_ProcessParams>"
             "<iTime>1000</iTime><idx>0</idx></Ayt_Entry></AytList>");
    TAytMsgList list;
    ASSERT_TRUE(ReadAytList(f, list));
    ASSERT_EQ(list.size(), 1);
    // PreProc itself exists and is used without a null check; it is the Proc inside it that is
    // null when the processor was not found.
    EXPECT_EQ(list[0]->PreProc->Proc, nullptr); // not in the processor list
    ASSERT_TRUE(WriteAytList(f, &list));
    TXmlListLoad l = XmlListOpen(f);
    ASSERT_TRUE(l.Ok());
    const QDomElement rec = XmlRecords(l.Root, "Ayt_Entry").value(0);
    EXPECT_EQ(XmlField(rec, "proc_idx").text(), "42");
    EXPECT_EQ(XmlField(rec, "proc_InitParams").text(), "init");
    EXPECT_EQ(XmlField(rec, "proc_ProcessParams").text(), "run");
}

TEST_F(RackLists, DamagedListsAreLoggedAndKeptAsBadBeforeTheRewrite)
{
    // Holding the read and write as functions lets three list types with different signatures run
    // through the same steps.
    struct TCase {
        const char *Name;
        std::function<bool(const QString &)> Read;
        std::function<bool(const QString &)> Write;
    };
    const QList<TCase> cases = {
        {"ayt_msg_0.xml",
         [](const QString &f) {
             TAytMsgList l;
             return ReadAytList(f, l);
         },
         [](const QString &f) {
             TAytMsgList l;
             return WriteAytList(f, &l);
         }},
        {"ZelRackProxy.xml",
         [](const QString &f) {
             TProxyList l;
             return ReadProxyList(f, l, {});
         },
         [](const QString &f) { return WriteProxyList(f, {}); }},
        {"ZelRackMainMsg.xml",
         [](const QString &f) {
             std::vector<TIpMsg> l;
             return ReadRackMsgList(f, l);
         },
         [](const QString &f) {
             std::vector<TIpMsg> l;
             return WriteRackMsgList(f, &l);
         }},
    };
    for (const TCase &c : cases) {
        const QString f = file(c.Name);
        // The text is not well-formed XML, so the reader has to report failure rather than return
        // an empty list as if it were valid.
        write(f, "<broken><");
        EXPECT_FALSE(c.Read(f)) << c.Name;
        // The rewrite must succeed although the read failed. It replaces the damaged file, so from
        // here on its old content can be found only in the .bad copy.
        ASSERT_TRUE(c.Write(f)) << c.Name;
        QFile bad(XmlBadFileName(f));
        ASSERT_TRUE(bad.open(QIODevice::ReadOnly)) << c.Name;
        // The copy is compared byte for byte, since a repaired or shortened one would no longer
        // show what was in the damaged file.
        EXPECT_EQ(bad.readAll(), "<broken><") << c.Name;
    }
}
