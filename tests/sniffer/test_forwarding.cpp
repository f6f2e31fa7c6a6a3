// IPC forwarding: the bounded queue, the sender on the real library, a receiver that comes
// later, and whose receivers captured traffic may reach.
#include "sniffer/cl_sender.h"

#include "core/ipcbinding.h"
#include "tests/common/testutil.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <unistd.h>

namespace {

using zeltest::EnvVar;

PSnifferIpcEntry rec(const QByteArray &hex)
{
    auto *e = new TSnifferIpcEntry;
    e->Data = hex;
    e->Len = qint32(hex.size());
    return e;
}

QStringList &got()
{
    static QStringList g;
    return g;
}
void onString(const char *s)
{
    got() << QString::fromUtf8(s);
}

struct ForwardFixture : ::testing::Test {
    QTemporaryDir rt;
    TSniffLogQueue log;
    std::unique_ptr<EnvVar> xdg;
    void *srv = nullptr;
    void SetUp() override
    {
        xdg = std::make_unique<EnvVar>("XDG_RUNTIME_DIR", rt.path().toUtf8());
        ASSERT_TRUE(LoadIpcLibraryFrom(zeltest::binDir() + QStringLiteral("/libquillipc.so")));
        got().clear();
    }
    void TearDown() override
    {
        if (srv)
            sIpcFreeServer(srv);
        UnloadIpcLibrary();
    }
    void startServer(const char *id)
    {
        ASSERT_EQ(sIpcCreateServer(&srv), 0);
        ASSERT_EQ(sIpcStartServer(srv, id), 0);
    }
    bool pollUntil(int n)
    {
        return zeltest::waitFor([&] {
            sIpcExecOnMsg(srv, 50, 10, &onString, nullptr, nullptr, nullptr, nullptr);
            return got().size() >= n;
        });
    }
};

} // namespace

TEST(SniffIpcQueue, BoundDropsTheOldestAndCountsThem)
{
    TSniffIpcQueue q;
    for (int i = 0; i < SniffIpcQueueCap + 250; ++i)
        q.Push(rec(QByteArray::number(i)));
    EXPECT_EQ(q.Count(), SniffIpcQueueCap);
    EXPECT_EQ(q.Dropped(), 250);
    qsizetype rest = 0;
    QList<PSnifferIpcEntry> first = q.Take(10, &rest);
    ASSERT_EQ(first.size(), 10);
    EXPECT_EQ(first[0]->Data, QByteArray("250")); // the oldest went first
    EXPECT_EQ(rest, SniffIpcQueueCap - 10);
    qDeleteAll(first);

    // The byte bound: a few huge records push out the old ones as well.
    TSniffIpcQueue big;
    const QByteArray chunk(SniffIpcQueueBytes / 3, 'A');
    for (int i = 0; i < 5; ++i)
        big.Push(rec(chunk));
    EXPECT_EQ(big.Count(), 3);
    EXPECT_EQ(big.Dropped(), 2);
}

TEST_F(ForwardFixture, SenderForwardsHexTextAndReportsDrops)
{
    startServer("Karvento_sniffer_ipc_1_1");
    TSniffIpcQueue q;
    TProxySender s(1, TConfigData{QStringLiteral("Karvento_sniffer_ipc_1_1"), sniff::protIpc, 5}, &q, log);
    QStringList lines;
    s.OnMessage = [&](const QString &t) { lines << t; };
    s.Start();
    ASSERT_TRUE(s.Connected);
    EXPECT_TRUE(s.IsConnected());
    EXPECT_TRUE(s.ReconnectTimer.isActive());
    q.Push(rec("48656C6C6F"));
    q.Push(rec("")); // nothing to send: dropped silently
    q.Push(rec("00FF"));
    ASSERT_TRUE(pollUntil(2));
    EXPECT_EQ(got(), (QStringList{QStringLiteral("48656C6C6F"), QStringLiteral("00FF")}));

    // Drops are told once each time more happened.
    s.StopSenderThread();
    for (int i = 0; i < SniffIpcQueueCap + 5; ++i)
        q.Push(rec("AA"));
    s.ReportDrops();
    s.ReportDrops();
    ASSERT_EQ(lines.size(), 1);
    EXPECT_EQ(lines[0], QStringLiteral("filter_1: IPC queue full, 5 packets not forwarded (5 in all)"));
}

TEST_F(ForwardFixture, ReceiverStartedLaterIsReachedOnTheNextTick)
{
    TSniffIpcQueue q;
    TProxySender s(2, TConfigData{QStringLiteral("Karvento_sniffer_ipc_1_2"), sniff::protIpc, 5}, &q, log);
    s.Start();
    EXPECT_FALSE(s.Connected);
    EXPECT_FALSE(s.IsConnected());
    EXPECT_TRUE(s.ReconnectTimer.isActive());
    startServer("Karvento_sniffer_ipc_1_2");
    s.ReconnectTimerTimer();
    ASSERT_TRUE(s.IsConnected());
    q.Push(rec("0102"));
    ASSERT_TRUE(pollUntil(1));

    // The receiver ends: the sender sees it gone and lets the client go on the next tick.
    sIpcFreeServer(srv);
    srv = nullptr;
    EXPECT_TRUE(zeltest::waitFor([&] { return !s.IsConnected(); }));
    s.ReconnectTimerTimer();
    EXPECT_FALSE(s.Connected);
    EXPECT_EQ(s.SenderThread, nullptr);
}

TEST_F(ForwardFixture, NoLibraryNoClient)
{
    UnloadIpcLibrary();
    TSniffIpcQueue q;
    TProxySender s(1, TConfigData{QStringLiteral("Karvento_sniffer_ipc_1_1"), sniff::protIpc, 5}, &q, log);
    s.Start();
    EXPECT_EQ(s.Client, nullptr);
    EXPECT_FALSE(s.IsConnected());
}

// Run as root: the receivers reachable are root's and the invoking user's only.
TEST(SniffReceiverOwner, RootReachesOnlyRootAndTheInvokingUser)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root";
    QTemporaryDir rt;
    ASSERT_EQ(chown(QFile::encodeName(rt.path()).constData(), 65534, 65534), 0);
    const struct {
        const char *xdg;
        const char *sudo;
        const char *pkexec;
        bool allowed;
    } cases[] = {
        {nullptr, nullptr, nullptr, true},  // /tmp/quillipc-0: root's own
        {"user", nullptr, nullptr, false},  // another user's runtime directory
        {"user", "65534", nullptr, true},   // ... of the user who ran sudo
        {"user", nullptr, "65534", true},   // ... of the user who ran pkexec
        {"user", "1000", nullptr, false},   // sudo by someone else
        {"user", "65534x", nullptr, false}, // not a number
        {"/nonexistent-dir", nullptr, nullptr, false},
    };
    for (const auto &c : cases) {
        const QByteArray x = !c.xdg                        ? QByteArray()
                             : QByteArray(c.xdg) == "user" ? rt.path().toUtf8()
                                                           : QByteArray(c.xdg);
        EnvVar a("XDG_RUNTIME_DIR", x);
        EnvVar b("SUDO_UID", c.sudo ? QByteArray(c.sudo) : QByteArray());
        EnvVar d("PKEXEC_UID", c.pkexec ? QByteArray(c.pkexec) : QByteArray());
        QString why;
        EXPECT_EQ(ReceiverOwnerAllowed(&why), c.allowed)
            << (c.xdg ? c.xdg : "-") << " " << (c.sudo ? c.sudo : "-") << " " << why.toStdString();
        if (!c.allowed) {
            EXPECT_FALSE(why.isEmpty());
        }
    }
}

TEST(SniffReceiverOwner, IpcIds)
{
    EXPECT_EQ(SnifferIpcId(1, 2), QStringLiteral("Karvento_sniffer_ipc_1_2"));
    EXPECT_EQ(SnifferIpcId(12, 1), QStringLiteral("Karvento_sniffer_ipc_12_1"));
}
