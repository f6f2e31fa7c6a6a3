// Rack IPC protocol: headers built by an independent packer (Python's struct), the payload
// bounds, the queue cap, the names, sending over a real simple IPC server, and the two threads.
#include "core/ipcrack_datadefs.h"
#include "platform/SimpleIPC.h"
#include "tests/common/testutil.h"

#include <QObject>
#include <gtest/gtest.h>

#include <atomic>
#include <unistd.h>

namespace {

constexpr const char *kPython = "/usr/bin/python3";

// The process id keeps test programs running at the same time apart, and the static atomic counter
// keeps calls within one process apart, so two servers do not claim the same name.
QString uniqueId(const char *what)
{
    static std::atomic<int> n{0};
    return QStringLiteral("ZelRackTest_%1_%2_%3").arg(what).arg(getpid()).arg(n.fetch_add(1));
}

// Runs a Python snippet that prints one hex line per message.
QList<QByteArray> pythonMessages(const char *script)
{
    // EXPECT is used because gtest's ASSERT macros need a function that returns void. After a
    // failed run the list is short or empty, and the caller's check of the count stops the test.
    QByteArray out;
    EXPECT_EQ(zeltest::runProgram(kPython, {"-c", script}, &out), 0);
    QList<QByteArray> msgs;
    // print ends its output with a newline, so split() yields an empty last piece, which is
    // skipped. A message of zero bytes would be skipped the same way, so this helper cannot
    // deliver one.
    for (const QByteArray &line : out.split('\n'))
        if (!line.trimmed().isEmpty())
            msgs << QByteArray::fromHex(line.trimmed());
    return msgs;
}

// A window that records the messages posted to it and frees the records it gets.
class MsgWindow : public QObject {
public:
    // The window registers itself on construction, so a test can pass handle on at once. Messages
    // reach event() through Qt's event delivery, which is why the tests wait for got to fill up
    // instead of reading it directly after a send.
    MsgWindow() { handle = RegisterWindowHandle(this); }
    struct Got {
        quint32 msg;
        WPARAM w;
        LPARAM l;
        // Filled for WM_IPCRACK_RECEIVED alone; for other messages it keeps its default contents.
        TIpcRackMsgData data;
    };
    HWND handle = 0;
    QList<Got> got;
    bool event(QEvent *e) override
    {
        if (TWinMessageEvent *m = AsWinMessage(e)) {
            Got g{m->Msg, m->WParam, m->LParam, {}};
            if (m->Msg == WM_IPCRACK_RECEIVED) {
                // LParam carries a pointer to a heap record, and the receiver owns it. The
                // contents are copied before the delete because the tests look at them long after
                // the event is over.
                auto *d = reinterpret_cast<PIpcRackMsgData>(m->LParam);
                g.data = *d;
                delete d;
            }
            got << g;
            return true;
        }
        return QObject::event(e);
    }
};

// The queue, the send log and the notify window are global to the process. Resetting them before
// and after a test makes the counts below start from nothing, whatever ran earlier.
class IpcRack : public ::testing::Test {
protected:
    void SetUp() override
    {
        DoneIpcRackData();
        SetIpcRackNotifyWindow(0);
    }
    void TearDown() override
    {
        DoneIpcRackData();
        SetIpcRackNotifyWindow(0);
    }
    static qsizetype queued() { return IpcRackMsgQueue().Count(); }
    static TIpcRackMsgData front()
    {
        // The guard holds the list's lock while the record is copied. Returning a copy keeps the
        // result valid once the lock is released, and an empty list gives a default record instead
        // of a read past the end.
        TThreadList<PIpcRackMsgData>::Guard g(IpcRackMsgQueue());
        return g->isEmpty() ? TIpcRackMsgData() : *g->first();
    }
    static TIpcRackMsgData back()
    {
        TThreadList<PIpcRackMsgData>::Guard g(IpcRackMsgQueue());
        return g->isEmpty() ? TIpcRackMsgData() : *g->last();
    }
};

// len goes into the header as given and is not tied to any bytes that follow, so a caller can
// announce a payload and append it separately.
QByteArray header(qint32 sender, quint8 rack, qint32 client, quint8 code, qint32 len)
{
    TIpcRackMsgHeader h;
    h.SenderId = sender;
    h.RackIndex = rack;
    h.ClientIndex = client;
    h.MsgCode = code;
    h.PayloadLen = len;
    return h.ToBytes();
}

} // namespace

TEST_F(IpcRack, MessagesPackedByPythonParse)
{
    // Row by row: the packed message, then what the queue must hold.
    const char *script = R"PY(
import struct, binascii
def h(s, r, c, m, n): return struct.pack('<iB3xiB3xi', s, r, c, m, n)
rows = [
    h(17, 3, 42, 165, 5) + b'hello',
    h(2, 0, 0, 160, 0),
    h(1, 1, 1, 165, 999) + b'x' * 999,
    h(1, 1, 1, 165, 1000) + b'y' * 1000,
    h(1, 2, 3, 165, -5) + b'zzzzz',
    h(1, 2, 3, 165, 999) + b'short',
    h(1, 2, 3, 165, 3) + b'abcdefgh',
    struct.pack('<iBBBBiBBBBi', -2, 255, 0xff, 0xff, 0xff, -1, 170, 0xee, 0xee, 0xee, 0),
]
for r in rows: print(binascii.hexlify(r).decode())
)PY";
    // The format '<iB3xiB3xi' is little-endian without implicit padding: 4+1+3+4+1+3+4 = 20 bytes.
    // The last row packs the two three-byte gaps as nonzero bytes, so a parser that read a wider
    // field there would get wrong numbers.
    const QList<QByteArray> msgs = pythonMessages(script);
    // The loop below uses one index for both lists, so a wrong count must stop the test here.
    ASSERT_EQ(msgs.size(), 8);
    struct Expect {
        qint32 sender;
        quint8 rack;
        qint32 client;
        quint8 code;
        qint32 len;
        QByteArray payload;
    };
    // PayloadLen is expected exactly as sent, even where no payload is taken: the row with 1000
    // keeps 1000 in the header and has an empty payload. The row that announces 999 but carries
    // five bytes yields those five.
    const QList<Expect> expect{
        {17, 3, 42, 165, 5, "hello"}, {2, 0, 0, 160, 0, ""},        {1, 1, 1, 165, 999, QByteArray(999, 'x')},
        {1, 1, 1, 165, 1000, ""},                                   // 1000 or more: header only
        {1, 2, 3, 165, -5, ""},       {1, 2, 3, 165, 999, "short"}, // never beyond the message's own bytes
        {1, 2, 3, 165, 3, "abc"},     {-2, 255, -1, 170, 0, ""},    // reserved bytes are not read
    };
    for (int i = 0; i < msgs.size(); ++i) {
        SCOPED_TRACE(i);
        // Emptying the queue for each row makes front() the record of this row.
        ClearIpcRackQueue();
        ASSERT_TRUE(QueueIpcRackMsg(msgs[i]));
        ASSERT_EQ(queued(), 1);
        const TIpcRackMsgData d = front();
        EXPECT_EQ(d.Header.SenderId, expect[i].sender);
        EXPECT_EQ(d.Header.RackIndex, expect[i].rack);
        EXPECT_EQ(d.Header.ClientIndex, expect[i].client);
        EXPECT_EQ(d.Header.MsgCode, expect[i].code);
        EXPECT_EQ(d.Header.PayloadLen, expect[i].len);
        EXPECT_EQ(d.Payload, expect[i].payload);
    }
}

TEST_F(IpcRack, ShortMessagesAreRefused)
{
    const QByteArray full = header(1, 1, 1, 165, 0);
    // The header takes 20 bytes, so 19 is the longest message that must be refused, and the full
    // header without payload is the shortest one accepted.
    for (int size : {0, 1, 19}) {
        EXPECT_FALSE(QueueIpcRackMsg(full.left(size))) << size;
        EXPECT_EQ(queued(), 0);
    }
    EXPECT_TRUE(QueueIpcRackMsg(full));
    EXPECT_EQ(queued(), 1);
}

TEST_F(IpcRack, QueueKeepsTheNewestHundredAndOne)
{
    // ClientIndex serves as a serial number. Messages 0 to 100 fill the queue to 101; number 101
    // then pushes out number 0, leaving 1 to 101.
    for (int i = 0; i < 101; ++i)
        ASSERT_TRUE(QueueIpcRackMsg(header(1, 0, i, 165, 0)));
    EXPECT_EQ(queued(), 101);
    ASSERT_TRUE(QueueIpcRackMsg(header(1, 0, 101, 165, 0)));
    EXPECT_EQ(queued(), 101);
    EXPECT_EQ(front().Header.ClientIndex, 1);
    EXPECT_EQ(back().Header.ClientIndex, 101);
    // A trim alone goes down to 100, one less than a full queue holds after an append. It takes
    // the oldest record, number 1, so number 2 is now in front.
    TrimIpcRackQueue();
    EXPECT_EQ(queued(), 100);
    EXPECT_EQ(front().Header.ClientIndex, 2);
}

TEST(IpcRackNames, PeersAndCodes)
{
    // The results follow the lowest four bits of the id: 17 is 0x11 and gives 1, 0x102 gives 2,
    // and -1 gives 15, hence the text with 0x0F.
    const QList<QPair<qint32, QString>> peers{{0, "ZEL-RACK"},       {1, "ZEL-SERVER"},     {17, "ZEL-SERVER"},
                                              {2, "ZEL-CLIENT"},     {0x102, "ZEL-CLIENT"}, {5, "unk_id [0x05]"},
                                              {15, "unk_id [0x0F]"}, {-1, "unk_id [0x0F]"}};
    for (const auto &[id, name] : peers)
        EXPECT_EQ(IpcPeerName(id), name) << id;
    const QList<QPair<qint32, QString>> codes{{160, "AYT"},         {162, "AYTRESP"},
                                              {164, "CONN"},        {165, "DATA"},
                                              {166, "CLOSE"},       {167, "RACKACK"},
                                              {168, "MOUNT"},       {169, "UNMOUNT"},
                                              {170, "MOUNTACK"},    {161, "unk_msg [0xA1]"},
                                              {0, "unk_msg [0x00]"}};
    for (const auto &[code, name] : codes)
        EXPECT_EQ(IpcRackMsgName(code), name) << code;
}

TEST_F(IpcRack, SendReachesASimpleIpcServerAsOneGeneralMessage)
{
    MsgWindow win;
    SetIpcRackNotifyWindow(win.handle);
    const QString id = uniqueId("send");
    TSimpleIPCServer srv(id);
    ASSERT_TRUE(srv.StartServer());
    TSimpleIPCClient cli;
    // The length is given because the second byte is zero and would end a C string. The three
    // control bytes and the seven letters make 10.
    const QByteArray payload("\x01\x00\x02payload", 10);
    EXPECT_TRUE(SendIpcRackMsg(&cli, id, 0x11, IpcRackCodeData, 3, 7, &payload, true));
    ASSERT_TRUE(zeltest::waitFor([&] { return srv.PeekMessage(50, true); }));
    EXPECT_EQ(srv.MsgType(), mtUnknown);
    const QByteArray wire = srv.MsgData();

    // An independent reader of the 20-byte header.
    QByteArray out;
    // The message travels as a hex argument because it holds zero bytes. The script ORs the six
    // reserved bytes into one number, so the 0 before the payload in its output shows that all of
    // them were sent as zero.
    ASSERT_EQ(zeltest::runProgram(kPython,
                                  {"-c", R"PY(
import struct, sys, binascii
b = binascii.unhexlify(sys.argv[1])
s, r, r1, r2, r3, c, m, q1, q2, q3, n = struct.unpack('<iBBBBiBBBBi', b[:20])
print(s, r, c, m, n, r1 | r2 | r3 | q1 | q2 | q3, binascii.hexlify(b[20:]).decode())
)PY",
                                   QString::fromLatin1(wire.toHex())},
                                  &out),
              0);
    EXPECT_EQ(out.trimmed(), "17 3 7 165 10 0 " + payload.toHex());
    ASSERT_TRUE(QueueIpcRackMsg(wire));
    EXPECT_EQ(front().Payload, payload);

    // The send log line, and the notification by kind of sender.
    {
        // The inner block releases the log's lock before the next send and before Count() goes to
        // the log again.
        TThreadList<PIpcLog>::Guard g(IpcSendLog());
        ASSERT_EQ(g->size(), 1);
        EXPECT_EQ(g->first()->Text, "IPC send:DATA RI[3] CI[7] ZEL-SERVER");
        EXPECT_EQ(g->first()->RackIndex, 3);
        EXPECT_EQ(g->first()->ClientIndex, 7);
    }
    // The last argument turns the log line off but not the notification: the window gets a second
    // message while the log still has one entry. Sender 0 is announced as SENT_RACK, sender 0x11
    // as SENT_PEER.
    EXPECT_TRUE(SendIpcRackMsg(&cli, QString(), 0, IpcRackCodeAyt, 0, 0, nullptr, false)); // keeps the id
    ASSERT_TRUE(zeltest::waitFor([&] { return win.got.size() >= 2; }));
    EXPECT_EQ(win.got[0].msg, WM_IPCRACK_SENT_PEER);
    EXPECT_EQ(win.got[1].msg, WM_IPCRACK_SENT_RACK);
    EXPECT_EQ(win.got[0].w, 181);
    EXPECT_EQ(win.got[0].l, 0);
    EXPECT_EQ(IpcSendLog().Count(), 1);
}

TEST_F(IpcRack, SendWithoutServerOrClient)
{
    MsgWindow win;
    SetIpcRackNotifyWindow(win.handle);
    TSimpleIPCClient cli;
    EXPECT_FALSE(SendIpcRackMsg(&cli, uniqueId("none"), 2, IpcRackCodeConn, 1, 1, nullptr, true));
    EXPECT_FALSE(SendIpcRackMsg(nullptr, uniqueId("none"), 2, IpcRackCodeConn, 1, 1, nullptr, true));
    EXPECT_EQ(IpcSendLog().Count(), 1); // logged and notified only when a client was given
    ASSERT_TRUE(zeltest::waitFor([&] { return !win.got.isEmpty(); }));
    // The condition is never true, so this is a plain pause with events still handled. It gives a
    // wrong second notification time to arrive before the count is checked.
    zeltest::waitFor([] { return false; }, 100);
    EXPECT_EQ(win.got.size(), 1);
    // One entry is there from the first send, so 151 are logged in total and the log stays at 101
    // with the newest last. These sends find no server either, and are logged all the same.
    for (int i = 0; i < 150; ++i)
        SendIpcRackMsg(&cli, QString(), 2, IpcRackCodeConn, 1, i, nullptr, true);
    TThreadList<PIpcLog>::Guard g(IpcSendLog());
    EXPECT_EQ(g->size(), 101);
    EXPECT_EQ(g->last()->ClientIndex, 149);
}

TEST_F(IpcRack, ReceiveThreadHandsMessagesToTheWindowInOrder)
{
    MsgWindow win;
    SetIpcRackNotifyWindow(win.handle);
    const QList<quint8> codes{IpcRackCodeAyt, IpcRackCodeConn, IpcRackCodeClose};
    // All three are queued before the thread starts, which settles their order. The code doubles
    // as ClientIndex, so a record delivered with another message's WParam would show up.
    for (quint8 c : codes)
        ASSERT_TRUE(QueueIpcRackMsg(header(2, 1, c, c, 2) + "ok"));
    SetIpcReceiveThread(true);
    EXPECT_TRUE(IpcReceiveThreadRunning());
    ASSERT_TRUE(zeltest::waitFor([&] { return win.got.size() >= 3; }));
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(win.got[i].msg, WM_IPCRACK_RECEIVED);
        EXPECT_EQ(win.got[i].w, codes[i]);
        EXPECT_EQ(win.got[i].data.Header.ClientIndex, codes[i]);
        EXPECT_EQ(win.got[i].data.Payload, "ok");
    }
    EXPECT_EQ(queued(), 0);

    // Without a window the records are dropped, not piled up.
    SetIpcRackNotifyWindow(0);
    ASSERT_TRUE(QueueIpcRackMsg(header(2, 1, 1, 165, 0)));
    EXPECT_TRUE(zeltest::waitFor([] { return queued() == 0; }));
    SetIpcReceiveThread(false);
    EXPECT_FALSE(IpcReceiveThreadRunning());
}

TEST_F(IpcRack, PeekThreadDispatchesTheServersMessages)
{
    const QString id = uniqueId("peek");
    TSimpleIPCServer srv(id);
    // The handler is set before the server and the thread start, so no message can be dispatched
    // without it.
    srv.OnMessage = [](TSimpleIPCServer &s) { QueueIpcRackMsg(s.MsgData()); };
    ASSERT_TRUE(srv.StartServer());
    auto *t = new TIpcPeekMsgThread(&srv);
    // The control object is taken before Start(). From then on the test uses ctl and no longer
    // touches t, nor does it delete t.
    auto ctl = t->Control();
    ASSERT_TRUE(t->Start());
    // The count runs on for the whole process, so the test compares the difference. It has to be
    // read before the first send.
    const qint64 before = IpcPeekMsgCount();
    TSimpleIPCClient cli;
    const QByteArray p("data");
    EXPECT_TRUE(SendIpcRackMsg(&cli, id, 1, IpcRackCodeData, 4, 5, &p, false));
    EXPECT_TRUE(SendIpcRackMsg(&cli, id, 1, IpcRackCodeClose, 4, 5, nullptr, false));
    EXPECT_TRUE(zeltest::waitFor([] { return queued() == 2; }));
    EXPECT_EQ(IpcPeekMsgCount() - before, 2);
    EXPECT_EQ(front().Payload, "data");
    EXPECT_EQ(back().Header.MsgCode, IpcRackCodeClose);
    // The thread holds a plain pointer to srv, which is a local variable here. Waiting for its end
    // keeps it from using the server during or after destruction.
    ctl->Terminate();
    EXPECT_TRUE(ctl->WaitFor(10000)); // before the server goes
}
