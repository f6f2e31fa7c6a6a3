// IPC sender: connect, send and disconnect against a real server of the IPC library, with a
// headless main window that records log lines and the IPC state messages.
#include "engine/ipcsender.h"

#include "core/ipcbinding.h"
#include "core/mainwindow_intf.h"
#include "core/progprofile.h"
#include "tests/common/testutil.h"

#include <QObject>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Stands in for the main window in each test. The sender reaches it two ways: log lines come as
// direct calls, state messages as events posted to the registered handle, so states are complete
// only after drain().
class FakeMain : public QObject, public TMainWindowIntf {
public:
    FakeMain() { m_handle = RegisterWindowHandle(this); }
    HWND Handle() const override { return m_handle; }
    void LogClientMsg(const QString &text, PClientListEntry client, TLogLevel level) override
    {
        // Every line the sender logs must carry no client record and level lvInfo, even the ones
        // that report a failure.
        EXPECT_EQ(client, nullptr);
        EXPECT_EQ(level, lvInfo);
        logs << text;
    }
    void SendToClient(const QString &, const QString &, bool, PClientListEntry, PDataPacket) override {}
    bool IsConnectionActive() const override { return true; }
    bool event(QEvent *e) override
    {
        // Only MsgIpcState is recorded; other window messages are swallowed, and ordinary Qt
        // events go on to QObject.
        if (TWinMessageEvent *m = AsWinMessage(e)) {
            if (m->Msg == ProgramProfile().MsgIpcState)
                states << qMakePair(int(m->WParam), int(m->LParam));
            return true;
        }
        return QObject::event(e);
    }
    // Lets the posted messages arrive.
    void drain()
    {
        // The condition is never true, so the wait runs its full time and events posted meanwhile
        // are delivered.
        zeltest::waitFor([] { return false; }, 50);
    }

    QStringList logs;
    // WParam and LParam in order of arrival: 10 with 1 or 0 for connected or disconnected, 11 with
    // 1 for a message handed over, 12 with 1 or 0 for a connect attempt that failed or succeeded.
    QList<QPair<int, int>> states;

private:
    HWND m_handle = 0;
};

// Global because the callback gets nothing but the string; SetUp empties it so that no test sees
// another's messages.
QStringList g_received;
void onString(const char *s)
{
    g_received << QString::fromUtf8(s);
}

class IpcSender : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_rt.isValid());
        m_oldXdg = qgetenv("XDG_RUNTIME_DIR");
        qputenv("XDG_RUNTIME_DIR", m_rt.path().toUtf8());
        MainWindow = &m_main;
        g_received.clear();
    }
    void TearDown() override
    {
        // The order matters: client and server are freed through the library, so it is unloaded
        // after both, and MainWindow stays set until the disconnect has logged.
        if (IpcSenderHasClient())
            IpcSenderDisconnect();
        if (m_srv)
            sIpcFreeServer(m_srv);
        UnloadIpcLibrary();
        MainWindow = nullptr;
        qputenv("XDG_RUNTIME_DIR", m_oldXdg);
    }
    void loadLibrary(const QString &file = zeltest::binDir() + "/libquillipc.so")
    {
        ASSERT_TRUE(LoadIpcLibraryFrom(file)) << file.toStdString();
    }
    void startServer(const char *id)
    {
        ASSERT_EQ(sIpcCreateServer(&m_srv), 0);
        ASSERT_EQ(sIpcStartServer(m_srv, id), 0);
    }
    // Collects what reached the server; waits for n messages, or a short while for none.
    QStringList received(int n)
    {
        // The condition also does the work: each poll lets the server run and hand waiting strings
        // to onString. With n = 0 it stays false, so the whole short wait passes and a stray
        // message would show up.
        zeltest::waitFor(
            [&] {
                sIpcExecOnMsg(m_srv, 20, 10, &onString, nullptr, nullptr, nullptr, nullptr);
                return n > 0 && g_received.size() >= n;
            },
            n > 0 ? 10000 : 200);
        return g_received;
    }
    void connectTo(const char *id)
    {
        startServer(id);
        ASSERT_TRUE(IpcSenderConnect(QString::fromLatin1(id)));
        // Draining comes before clearing, otherwise the messages of the connect would arrive later
        // and mix with those of the test.
        m_main.drain();
        m_main.logs.clear();
        m_main.states.clear();
    }

    QTemporaryDir m_rt;
    QByteArray m_oldXdg;
    FakeMain m_main;
    void *m_srv = nullptr;
};

using States = QList<QPair<int, int>>;

} // namespace

TEST_F(IpcSender, WithoutLibraryConnectIsNotAvailable)
{
    UnloadIpcLibrary();
    EXPECT_FALSE(IpcSenderConnect("IPC_Sender_1"));
    EXPECT_FALSE(IpcSenderSend(QByteArray("x")));
    m_main.drain();
    EXPECT_EQ(m_main.logs, (QStringList{"IPC-Sender: not available", "IPC-Sender: not connected"}));
    // Only the connect attempt posts an error state; the refused send just logs.
    EXPECT_EQ(m_main.states, (States{{12, 1}}));
    EXPECT_FALSE(IpcSenderState.bConnected);
}

TEST_F(IpcSender, ConnectSendAndDisconnect)
{
    loadLibrary();
    startServer("IPC_Sender_1");
    ASSERT_TRUE(IpcSenderConnect("IPC_Sender_1"));
    EXPECT_TRUE(IpcSenderState.bConnected);
    EXPECT_TRUE(IpcSenderHasClient());
    EXPECT_TRUE(IpcSenderSend(QByteArray("0102AABB")));
    EXPECT_TRUE(IpcSenderSend(QStringLiteral("Grüße")));
    EXPECT_EQ(received(2), (QStringList{"0102AABB", "Grüße"}));
    EXPECT_EQ(IpcSenderState.MsgCount, 2);
    // Bytes, not characters: "0102AABB" goes out as 8 characters of text, and "Grüße" takes 7
    // bytes in UTF-8 because ü and ß need two each.
    EXPECT_EQ(IpcSenderState.ByteCount, 8 + 7);
    IpcSenderDisconnect();
    EXPECT_FALSE(IpcSenderHasClient());
    EXPECT_EQ(IpcSenderState.MsgCount, 0);
    m_main.drain();
    EXPECT_EQ(m_main.logs, (QStringList{"IPC-Sender: connected", "IPC-Sender: send 8 bytes", "IPC-Sender: send 7 bytes",
                                        "IPC-Sender: disconnected"}));
    // One error-state message per attempt, after the connected message.
    EXPECT_EQ(m_main.states, (States{{10, 1}, {12, 0}, {11, 1}, {11, 1}, {10, 0}}));
}

TEST_F(IpcSender, BlockWithZeroByteIsCutAndReportedAsNotSentWhole)
{
    loadLibrary();
    connectTo("IPC_Sender_2");
    // The explicit length 5 keeps the 00 byte and what follows; without it the array would end at
    // "ab" and nothing would be cut.
    EXPECT_FALSE(IpcSenderSend(QByteArray("ab\0cd", 5)));
    EXPECT_EQ(received(1), QStringList{"ab"});
    EXPECT_EQ(IpcSenderState.MsgCount, 1);
    EXPECT_EQ(IpcSenderState.ByteCount, 2); // what was handed over, not the block's length
    // A block that starts with 00 hands nothing over.
    g_received.clear();
    EXPECT_FALSE(IpcSenderSend(QByteArray("\0ab", 3)));
    EXPECT_TRUE(received(0).isEmpty());
    EXPECT_EQ(IpcSenderState.MsgCount, 1);
    m_main.drain();
    EXPECT_EQ(m_main.logs,
              (QStringList{"IPC-Sender: send 2 bytes", "IPC-Sender: message cut at byte 00 : 2 of 5 bytes sent",
                           "IPC-Sender: message cut at byte 00 : 0 of 3 bytes sent"}));
    // One message for the two bytes that went out, none for the block that handed nothing over.
    EXPECT_EQ(m_main.states, (States{{11, 1}}));
    EXPECT_TRUE(IpcSenderState.bConnected);
}

TEST_F(IpcSender, EmptyBlockAndFailedSend)
{
    loadLibrary();
    connectTo("IPC_Sender_3");
    // An empty block counts as success but is only logged: no count, no state message.
    EXPECT_TRUE(IpcSenderSend(QByteArray()));
    sIpcFreeServer(m_srv); // the receiving program goes away
    // Cleared so that TearDown does not free the server a second time.
    m_srv = nullptr;
    EXPECT_FALSE(IpcSenderSend(QByteArray("lost")));
    // A failed send does not end the connection; only the counters stay at 0.
    EXPECT_TRUE(IpcSenderState.bConnected);
    EXPECT_EQ(IpcSenderState.MsgCount, 0);
    EXPECT_EQ(IpcSenderState.ByteCount, 0);
    m_main.drain();
    EXPECT_EQ(m_main.logs, (QStringList{"IPC-Sender: message empty", "IPC-Sender: message send failed"}));
    EXPECT_TRUE(m_main.states.isEmpty());
}

TEST_F(IpcSender, FailedStartFreesTheClient)
{
    loadLibrary();
    EXPECT_FALSE(IpcSenderConnect("IPC_Sender_nobody"));
    EXPECT_FALSE(IpcSenderHasClient());
    EXPECT_FALSE(IpcSenderState.bConnected);
    m_main.drain();
    EXPECT_EQ(m_main.logs, (QStringList{"IPC-Sender: start failed : 4", "IPC-Sender: disconnected"}));
    // The client is freed first, which reports the disconnect, and the error state follows.
    EXPECT_EQ(m_main.states, (States{{10, 0}, {12, 1}}));
}

TEST_F(IpcSender, DisconnectWithoutConnect)
{
    // Works with no library loaded and no client, and still logs and posts the disconnected state.
    IpcSenderDisconnect();
    m_main.drain();
    EXPECT_EQ(m_main.logs, QStringList{"IPC-Sender: disconnected"});
    EXPECT_EQ(m_main.states, (States{{10, 0}}));
}

TEST_F(IpcSender, LibraryWithoutSendEntryPoint)
{
    loadLibrary(zeltest::fixtureDir() + "/quillipc_nosend/libquillipc.so");
    // Loading succeeds although this entry point is missing, so connecting works and only the send
    // fails, with the same log line as a failed delivery.
    ASSERT_EQ(sIpcSendStringMsg, nullptr);
    connectTo("IPC_Sender_4");
    EXPECT_FALSE(IpcSenderSend(QByteArray("x")));
    m_main.drain();
    EXPECT_EQ(m_main.logs, QStringList{"IPC-Sender: message send failed"});
}
