// The rack list file: the elements and their order, addresses as signed decimals, round trips,
// the keep-alive "none" value, and a damaged file (the rack keeps what was read, the next rack is
// whole, the original is kept as .bad).
#include "platform/XmlList.h"
#include "rack/cl_ZelRackClient.h"
#include "rack/rackdefs.h"
#include "rack/rackstore.h"
#include "tests/common/testutil.h"

#include <QDomDocument>
#include <QFile>
#include <gtest/gtest.h>

namespace {

// Raw pointers to racks and slots point into a TRackStore, so they may be used only while that
// store is alive. The tests therefore keep the store in the same scope as the pointers taken from
// it.
class RackList : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The trailing slash is needed because file names are appended to this directory without a
        // separator, as the next statement does.
        RackConfigDir() = m_home.path() + QStringLiteral("/");
        m_file = RackConfigDir() + QStringLiteral("ZelRackList_0.xml");
    }
    // RackConfigDir() refers to state that outlives the fixture, so it is emptied here; otherwise
    // the directory of this test's temporary home would still be set when the next one starts.
    void TearDown() override { RackConfigDir().clear(); }
    // Creates the slot through the store and hands its ownership to the rack. The raw pointer has
    // to be taken before std::move, because the moved-from smart pointer no longer gives access to
    // the slot.
    PRackClientListEntry addClient(TRackStore &s, PZelRackListEntry r)
    {
        auto slot = s.AddRackClientSlot(r->Rack.get());
        PRackClientListEntry raw = slot.get();
        r->Rack->AppendClient(std::move(slot));
        return raw;
    }
    // Works like addClient, but the store itself becomes the owner. Racks and clients draw their
    // numbers from one sequence, so the order of addRack and addClient calls decides which IDs a
    // test sees.
    PZelRackListEntry addRack(TRackStore &s)
    {
        auto e = s.CreateRackEntry();
        PZelRackListEntry raw = e.get();
        s.AppendRack(std::move(e));
        return raw;
    }
    QDomElement clientElement(int rack, int client)
    {
        TXmlListLoad l = XmlListOpen(m_file);
        EXPECT_TRUE(l.Ok());
        m_doc = l.Doc;
        QDomElement r = XmlRecords(l.Root, "ZelRack_Entry").value(rack);
        return XmlRecords(XmlField(r, "ZelRackClients"), "ZelRackClient_Entry").value(client);
    }
    zeltest::TempHome m_home;
    QString m_file;
    QDomDocument m_doc;
};

// Tag names of the direct child elements in document order; text nodes and deeper levels are
// skipped. Comparing the whole list catches a missing, an extra and a misplaced element alike. A
// null element gives an empty list.
QStringList childNames(const QDomElement &e)
{
    QStringList n;
    for (QDomElement c = e.firstChildElement(); !c.isNull(); c = c.nextSiblingElement())
        n << c.tagName();
    return n;
}

} // namespace

TEST_F(RackList, ElementsInOrderAndValuesAsWritten)
{
    TRackStore s;
    PZelRackListEntry r = addRack(s);
    // Stays untouched after creation, so the table rows for client 0 check the defaults as they
    // are written.
    PRackClientListEntry udp = addClient(s, r);
    PRackClientListEntry tcp = addClient(s, r);
    tcp->Client->SetProtocol(protTcp);
    tcp->Client->SetRackClientType(rctServer);
    tcp->Client->SetBind(true);
    tcp->Client->SetBindIpAddr(IpToLongInt("192.168.1.1"));
    tcp->Client->SetBindIpPort(5000);
    // Added in descending order on purpose for the check below: 5, 2 must come back as 5, 2, so a
    // sorted list would fail.
    tcp->Client->AddRespIdx(5);
    tcp->Client->AddRespIdx(2);
    PRackClientListEntry ipc = addClient(s, r);
    ipc->Client->SetProtocol(protIpc);
    ipc->Client->SetIpcId("my_ipc_id");
    ASSERT_TRUE(s.WriteRackList(m_file));

    TXmlListLoad l = XmlListOpen(m_file);
    ASSERT_TRUE(l.Ok());
    const QDomElement re = XmlRecords(l.Root, "ZelRack_Entry").value(0);
    EXPECT_EQ(childNames(re), (QStringList{"ID", "sName", "sendOptTime", "sendOptCycles", "sendOptMaxMsg",
                                           "SingleMsgMsg", "SingleMsgParams", "SingleMsgBin", "SingleMsgOnTop",
                                           "SingleMsgHex", "SingleMsgPreProc", "ZelRackClients"}));
    // Expected for all three clients, whatever their protocol: the IPC client also carries the
    // port and address elements, and the UDP and TCP clients carry conn_IpcId.
    const QStringList clientOrder{"ID",
                                  "clientType",
                                  "sName",
                                  "sAddInfo",
                                  "conn_bBind",
                                  "bActive",
                                  "conn_bAutoConn",
                                  "conn_ipProt",
                                  "conn_destPort",
                                  "conn_bindPort",
                                  "conn_bindAddr",
                                  "conn_destAddr",
                                  "conn_Reconnect",
                                  "conn_ReconnectTime",
                                  "conn_IpcId",
                                  "ayt_act",
                                  "ayt_idx",
                                  "ayt_time",
                                  "resp_act",
                                  "resp_idx_list",
                                  "UdpDiscOnErr"};
    // Client is the position within the rack, not the ID. The first client has ID 1 because the
    // rack created before it took 0.
    struct {
        int Client;
        const char *Field;
        const char *Value;
    } cases[] = {
        {0, "ID", "1"},
        {0, "sName", "RackSlot_0"},
        {0, "conn_ipProt", "0"},
        {0, "conn_destPort", "30000"},
        {0, "conn_destAddr", "2130706433"},
        {0, "conn_bindAddr", "2130706433"},
        {0, "conn_ReconnectTime", "500"},
        {0, "ayt_idx", "-1"},
        {0, "ayt_time", "1000"},
        {0, "conn_IpcId", "zel_rack_ipc_0"},
        {1, "clientType", "1"},
        {1, "conn_ipProt", "1"},
        {1, "conn_bBind", "1"},
        {1, "conn_bindAddr", "-1062731519"},
        {1, "conn_bindPort", "5000"},
        {2, "conn_ipProt", "6"},
        {2, "conn_IpcId", "my_ipc_id"},
    };
    const QList<QDomElement> ce = XmlRecords(XmlField(re, "ZelRackClients"), "ZelRackClient_Entry");
    // Has to stop the test on a mismatch, since the table indexes ce up to 2.
    ASSERT_EQ(ce.size(), 3);
    for (const QDomElement &c : ce)
        EXPECT_EQ(childNames(c), clientOrder);
    for (const auto &k : cases)
        EXPECT_EQ(XmlField(ce[k.Client], k.Field).text(), k.Value) << k.Client << " " << k.Field;
    QStringList resp;
    for (const QDomElement &e : XmlRecords(XmlField(ce[1], "resp_idx_list"), "resp_idx"))
        resp << e.text();
    EXPECT_EQ(resp, (QStringList{"5", "2"}));
    Q_UNUSED(udp);
}

// The writing store is destroyed at the end of the inner block, so what the second store holds can
// come only from the file.
TEST_F(RackList, RoundTripRestoresRacksClientsAndNumbers)
{
    {
        TRackStore s;
        PZelRackListEntry r = addRack(s);
        r->Rack->SetName("Alpha");
        r->Rack->SendTime = 250;
        r->SingleMsg.Msg = "hello";
        r->SingleMsg.Bin = false;
        PRackClientListEntry c = addClient(s, r);
        c->Client->SetProtocol(protTcp);
        c->Client->SetRackClientType(rctServer);
        c->Client->SetBind(true);
        c->Client->SetBindIpAddr(IpToLongInt("192.168.1.1"));
        c->Client->SetBindIpPort(5000);
        c->Client->Reconnect = true;
        c->Client->SetReconnectTime(700);
        c->Client->AddRespIdx(5);
        c->Client->AddRespIdx(2);
        // Zero must stay distinct from "no message", which is -1; a reader treating 0 as unset
        // would fail the check further down.
        c->AytMsgIdx = 0; // a real message numbered 0
        PZelRackListEntry r2 = addRack(s);
        addClient(s, r2); // no keep-alive message
        ASSERT_TRUE(s.WriteRackList(m_file));
    }
    TRackStore s;
    ASSERT_TRUE(s.ReadRackList(m_file));
    ASSERT_EQ(s.RackCount(), 2);
    PZelRackListEntry r = s.RackAt(0);
    EXPECT_EQ(r->Number, 0);
    EXPECT_EQ(r->Rack->Name(), "Alpha");
    EXPECT_EQ(r->Rack->SendTime, 250);
    EXPECT_EQ(r->SingleMsg.Msg, "hello");
    EXPECT_FALSE(r->SingleMsg.Bin);
    ASSERT_EQ(r->Rack->ClientCount(), 1);
    PRackClientListEntry c = r->Rack->ClientAt(0);
    EXPECT_EQ(c->Index, 1);
    // The back pointer is not file data; it must refer to the rack object built by this read.
    EXPECT_EQ(c->Rack, r->Rack.get());
    EXPECT_EQ(c->Client->Protocol(), protTcp);
    EXPECT_EQ(c->Client->RackClientType(), rctServer);
    EXPECT_TRUE(c->Client->Bind());
    EXPECT_EQ(LongIntToIp(c->Client->BindIpAddr()), "192.168.1.1");
    EXPECT_EQ(c->Client->BindIpPort(), 5000);
    EXPECT_TRUE(c->Client->Reconnect);
    EXPECT_EQ(c->Client->ReconnectTime(), 700);
    EXPECT_EQ(c->Client->RespIdxList(), (QList<quint32>{5, 2}));
    EXPECT_EQ(c->AytMsgIdx, 0);
    EXPECT_EQ(s.RackAt(1)->Rack->ClientAt(0)->AytMsgIdx, -1);
    // The numbers read are reserved: the next is above them.
    EXPECT_EQ(s.Ids().NextFree(), 4);
    // Numbers were given in creation order: rack 0, its client 1, second rack 2, its client 3.
    // Hence 4 is the next free one, and 3 finds the second rack's client.
    EXPECT_EQ(s.FindRackClientByIdx(3), s.RackAt(1)->Rack->ClientAt(0));
}

TEST_F(RackList, MalformedClientValueDropsTheRestOfThatRackOnlyAndKeepsTheOriginal)
{
    {
        TRackStore s;
        PZelRackListEntry r = addRack(s);
        for (int i = 0; i < 3; ++i)
            addClient(s, r);
        PZelRackListEntry r2 = addRack(s);
        for (int i = 0; i < 2; ++i)
            addClient(s, r2);
        ASSERT_TRUE(s.WriteRackList(m_file));
    }
    QByteArray text = zeltest::readFile(m_file);
    // The second client of the first rack: its destination port becomes "abc".
    const int second = text.indexOf("<ZelRackClient_Entry>", text.indexOf("<ZelRackClient_Entry>") + 1);
    // The search starts at the second client's element, because the first client has the same
    // default port and would match earlier.
    const int port = text.indexOf("<conn_destPort>30000<", second);
    // indexOf gives -1 when nothing matches, so this stops the test before replace is called with
    // an unusable position.
    ASSERT_GT(port, second);
    text.replace(port, int(strlen("<conn_destPort>30000<")), "<conn_destPort>abc<");
    ASSERT_TRUE(zeltest::writeFile(m_file, text));
    // A missing element only keeps its default.
    {
        TRackStore s;
        QString error;
        // False here does not mean that nothing was loaded: the racks checked below are filled
        // even though the read reports an error.
        EXPECT_FALSE(s.ReadRackList(m_file, &error));
        EXPECT_TRUE(error.contains("malformed conn_destPort")) << error.toStdString();
        ASSERT_EQ(s.RackCount(), 2);
        // Of three clients only the first remains: the second holds the bad value, and the intact
        // third goes with it.
        EXPECT_EQ(s.RackAt(0)->Rack->ClientCount(), 1);
        EXPECT_EQ(s.RackAt(1)->Rack->ClientCount(), 2);
        // Writes only the three clients that survived, so without the copy the dropped ones would
        // be lost. The copy must match the damaged text byte for byte.
        ASSERT_TRUE(s.WriteRackList(m_file));
    }
    EXPECT_EQ(zeltest::readFile(m_file + ".bad"), text);
}

TEST_F(RackList, UnparsableFileReadsNothingAndIsKeptAtTheNextWrite)
{
    // Neither the rack nor the root element is closed. The rack's ID is readable, yet no part of
    // it is taken over.
    const QByteArray broken = "<ZelRack><ZelRack_Entry><ID>3</ID>";
    ASSERT_TRUE(zeltest::writeFile(m_file, broken));
    TRackStore s;
    EXPECT_FALSE(s.ReadRackList(m_file));
    EXPECT_EQ(s.RackCount(), 0);
    // A store left empty by the failed read can still be written.
    ASSERT_TRUE(s.WriteRackList(m_file));
    EXPECT_EQ(zeltest::readFile(m_file + ".bad"), broken);
}

TEST_F(RackList, DuplicateNumbersGetFreshOnes)
{
    // Three kinds of conflict: two clients share 5, a client and both racks share 2, and the last
    // rack has no ID at all.
    const QByteArray text = "<ZelRack>"
                            "<ZelRack_Entry><ID>2</ID><ZelRackClients>"
                            "<ZelRackClient_Entry><ID>5</ID></ZelRackClient_Entry>"
                            "<ZelRackClient_Entry><ID>5</ID></ZelRackClient_Entry>"
                            "<ZelRackClient_Entry><ID>2</ID><ayt_idx>3</ayt_idx></ZelRackClient_Entry>"
                            "</ZelRackClients></ZelRack_Entry>"
                            "<ZelRack_Entry><ID>2</ID></ZelRack_Entry>"
                            "<ZelRack_Entry><sName>nameless</sName></ZelRack_Entry>"
                            "</ZelRack>";
    ASSERT_TRUE(zeltest::writeFile(m_file, text));
    TRackStore s;
    // Repeated or absent IDs are repaired rather than reported, so the read succeeds.
    ASSERT_TRUE(s.ReadRackList(m_file));
    ASSERT_EQ(s.RackCount(), 3);
    QList<qint32> numbers;
    s.ForEachSlot([&](PZelRackListEntry, PRackClientListEntry c) { numbers << c->Index; });
    for (int i = 0; i < s.RackCount(); ++i)
        numbers << s.RackAt(i)->Number;
    // The set drops repeats, so equal sizes mean that the three client and three rack numbers are
    // six different values.
    const QSet<qint32> unique(numbers.begin(), numbers.end());
    EXPECT_EQ(unique.size(), numbers.size());
    // The client keeps its position and its message index 3, even though its own ID 2 clashes with
    // the racks; renumbering must not touch ayt_idx.
    EXPECT_EQ(s.RackAt(0)->Rack->ClientAt(2)->AytMsgIdx, 3);
    EXPECT_EQ(s.RackAt(2)->Rack->Name(), "nameless");
}
