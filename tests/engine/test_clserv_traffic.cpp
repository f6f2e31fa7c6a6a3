// The traffic lines of the server and client main windows: the peer prefix, the length, the
// hex and text forms as EntryHex and EntryStr ask.
#include "core/datadefs_log.h"
#include "engine/clserv_traffic.h"
#include "engine/gen_datadefs_clserv.h"

#include <gtest/gtest.h>

#include <climits>

namespace {

class ClSvrTrafficTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_saved = LogProps;
        InitClientListEntry(&m_client);
    }
    void TearDown() override { LogProps = m_saved; }

    TClientListEntry m_client;

private:
    TLogProperties m_saved;
};

TEST_F(ClSvrTrafficTest, PeerPrefixForEveryKindOfRecord)
{
    struct Case {
        qint32 id;
        qint32 ip;
        qint32 port;
        const char *expect;
    } cases[] = {
        {0, 0x0A000005, 5000, "[0]-10.0.0.5.5000 "},
        {0, 0, 0, "[0]-0.0.0.0.0 "},                 // a UDP peer: address and port stay 0
        {-1, 0x7F000001, 65535, "127.0.0.1.65535 "}, // no connection id: no id part
        {17, INT_MIN, 1, "[17]-128.0.0.0.1 "},
        {-2, -1, 99, "[-2]-255.255.255.255.99 "},
        {INT_MAX, 0x01020304, INT_MIN, "[2147483647]-1.2.3.4.-2147483648 "},
    };
    for (const Case &c : cases) {
        m_client.ClientId = c.id;
        m_client.IpAddr = c.ip;
        m_client.IpPort = c.port;
        EXPECT_EQ(ClSvrClientPrefix(&m_client), QString::fromLatin1(c.expect)) << c.expect;
    }
    EXPECT_TRUE(ClSvrClientPrefix(nullptr).isEmpty());
}

TEST_F(ClSvrTrafficTest, LineCarriesTheFormsTheLogSettingsAskFor)
{
    m_client.IpAddr = 0x0A000005;
    m_client.IpPort = 5000;
    const QByteArray data("AB\r\n\x7f", 5);
    struct Case {
        bool hex;
        bool str;
        const char *expect;
    } cases[] = {
        {false, false, "[0]-10.0.0.5.5000 rcvd: [5]"},
        {true, false, "[0]-10.0.0.5.5000 rcvd: [5] 41420D0A7F"},
        {false, true, "[0]-10.0.0.5.5000 rcvd: [5] AB..."},
        {true, true, "[0]-10.0.0.5.5000 rcvd: [5] 41420D0A7F AB..."},
    };
    for (const Case &c : cases) {
        LogProps.EntryHex = c.hex;
        LogProps.EntryStr = c.str;
        EXPECT_EQ(ClSvrTrafficLine("rcvd", data, QString(), &m_client), QString::fromLatin1(c.expect)) << c.expect;
        // A hex text the caller made already is taken as it stands.
        EXPECT_EQ(ClSvrTrafficLine("rcvd", data, QStringLiteral("41420D0A7F"), &m_client),
                  QString::fromLatin1(c.expect));
    }
}

TEST_F(ClSvrTrafficTest, LineWithoutClientAndOfLongAndOddBlocks)
{
    LogProps.EntryHex = true;
    LogProps.EntryStr = true;
    EXPECT_EQ(ClSvrTrafficLine("send", QByteArray("OK"), QString(), nullptr), QStringLiteral("send: [2] 4F4B OK"));
    // Not UTF-8: the text form is Latin-1, byte for byte.
    EXPECT_EQ(ClSvrTrafficLine("rcvd", QByteArray("\xe9t\xe9", 3), QString(), nullptr),
              QStringLiteral("rcvd: [3] E974E9 ") + QString::fromLatin1("\xe9t\xe9"));
    const QByteArray big(100000, 'Z');
    const QString line = ClSvrTrafficLine("rcvd", big, QString(), nullptr);
    EXPECT_TRUE(line.startsWith(QStringLiteral("rcvd: [100000] 5A5A")));
    EXPECT_EQ(line.size(), qsizetype(QStringLiteral("rcvd: [100000] ").size() + 200000 + 1 + 100000));
}

} // namespace
