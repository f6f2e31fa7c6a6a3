// The connection layer over real loopback sockets: the plain routines and types, and the TCP
// server: events and their order, client ids and slots, sends, closing and freeing.
#include "tests/core/test_nxnetwork_util.h"
#include "tests/common/testutil.h"

#include <QFile>
#include <QtEndian>
#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <climits>
#include <cstring>
#include <gtest/gtest.h>
#include <memory>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace nxnettest;

// --- plain routines ----------------------------------------------------------------------

TEST(NxNetworkTypes, AddressNumbersHaveTheFirstOctetHigh)
{
    const struct {
        const char *text;
        qint32 num;
    } cases[] = {
        {"127.0.0.1", 2130706433}, {"0.0.0.0", 0},          {"", 0},
        {"1.2", 16908288},         {"10.x.0.5", 167772165}, {"192.168.1.1", -1062731519},
        {"255.255.255.255", -1},   {"128.0.0.0", INT_MIN},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(IpToLongInt(QString::fromLatin1(c.text)), c.num) << c.text;
    }
    // Octets of one, two and three digits must survive the way to a number and back without
    // padding or lost zeros.
    for (const char *t : {"127.0.0.1", "192.168.1.1", "255.255.255.255", "10.20.30.40", "0.0.0.0", "1.0.0.9",
                          "9.10.99.100", "100.200.250.255", "128.0.0.0", "101.110.199.209"})
        EXPECT_EQ(LongIntToIp(IpToLongInt(QString::fromLatin1(t))), QString::fromLatin1(t));
    // The first octet is the highest byte, also when the number is negative.
    EXPECT_EQ(LongIntToIp(INT_MIN), QStringLiteral("128.0.0.0"));
    EXPECT_EQ(LongIntToIp(-1), QStringLiteral("255.255.255.255"));
    EXPECT_EQ(LongIntToIp(0x0A000105), QStringLiteral("10.0.1.5"));
}

TEST(NxNetworkTypes, EventTexts)
{
    // The index is the numeric value of the event, so inserting or reordering enumerators shifts
    // the texts and fails here.
    const char *texts[] = {"Connected",         "Disconnected",      "Error",
                           "Client joined",     "Socket closed",     "Listening",
                           "Opened new socket", "Authentication OK", "Authentication Failed",
                           "Debug event",       "Exit code"};
    for (int e = 0; e <= 10; ++e)
        EXPECT_EQ(TConnection::GetEventText(TConnectionEvent(e)), QString::fromLatin1(texts[e])) << e;
    // Values on both sides of the valid range 0..10 get a fixed text.
    for (int e : {-1, 11, 42})
        EXPECT_EQ(TConnection::GetEventText(TConnectionEvent(e)), QStringLiteral("Unknown event")) << e;
}

TEST(NxNetworkTypes, SlotCapacityAndIdCounter)
{
    // The server is not opened in this test; the slot table and the id counter work without a
    // socket.
    TTCPServer srv(QStringLiteral("127.0.0.1"), QStringLiteral("0"));
    // Capacity is the count rounded up to a power of two: 5 gives 8, 9 gives 16, while 16 stays
    // 16. The counts go up and down, so shrinking is covered too, down to an empty table.
    const struct {
        qint32 count, capacity;
    } caps[] = {{3, 4}, {5, 8}, {2, 2}, {1, 1}, {9, 16}, {16, 16}, {0, 0}};
    for (const auto &c : caps) {
        srv.SetClientCount(c.count);
        EXPECT_EQ(srv.ClientCount, c.count);
        EXPECT_EQ(srv.ClientCapacity, c.capacity) << c.count;
        EXPECT_EQ(srv.Clients.size(), c.capacity) << c.count;
    }
    EXPECT_EQ(RoundUpToPowerOf2(5), 8);
    // The size is rounded up and the sign kept.
    EXPECT_EQ(RoundUpToPowerOf2(-5), -8);

    // The counter wraps to 0 instead of overflowing, and a negative counter also restarts at 0.
    // Ids must stay out of the negative range because -1 addresses all clients in
    // SendStringToClient.
    srv.ClientIdCounter = INT_MAX;
    EXPECT_EQ(srv.NextClientId(), 0);
    EXPECT_EQ(srv.NextClientId(), 1);
    srv.ClientIdCounter = -7;
    EXPECT_EQ(srv.NextClientId(), 0);
}

TEST(NxNetworkTypes, ConstructionAndStopOnError)
{
    std::unique_ptr<TClient> tcp(TClient::CreateTCP(QStringLiteral("127.0.0.1"), QStringLiteral("1")));
    std::unique_ptr<TClient> udp(TClient::CreateUDP(QStringLiteral("127.0.0.1"), QStringLiteral("1")));
    TUDPServer us(QStringLiteral("5000"));
    TTCPServer ts(QStringLiteral("1.2.3.4"), QStringLiteral("5001"));
    // Construction already makes the socket object of the chosen protocol, before any open.
    EXPECT_TRUE(tcp->IsTcp && tcp->IsClient() && tcp->StopOnError && tcp->TcpSocket && !tcp->UdpSocket);
    EXPECT_EQ(tcp->LocalAddr, QStringLiteral("0.0.0.0/0"));
    EXPECT_TRUE(udp->IsUdp() && udp->IsClient() && udp->StopOnError && udp->UdpSocket);
    EXPECT_EQ(us.Ip, QStringLiteral("0.0.0.0"));
    EXPECT_EQ(us.MaxClients, 100);
    EXPECT_EQ(ts.Ip, QStringLiteral("1.2.3.4"));
    EXPECT_FALSE(ts.Active || ts.Connected);
    // A TCP client ignores this setting and goes on stopping at errors; a UDP client accepts it.
    tcp->SetStopOnError(false);
    udp->SetStopOnError(false);
    EXPECT_TRUE(tcp->StopOnError);
    EXPECT_FALSE(udp->StopOnError);
    EXPECT_EQ(ts.GetLocalIp(), QString());
    EXPECT_EQ(ts.GetLocalPort(), 0);
}

// --- TCP server --------------------------------------------------------------------------

TEST(TcpServer, ListensOnLoopbackUnlessBindIsSet)
{
    TServerFixture f;
    ASSERT_TRUE(f.Open());
    EXPECT_EQ(f.srv->GetLocalIp(), QStringLiteral("127.0.0.1"));
    EXPECT_EQ(f.srv->GetLocalPort(), f.port);
    EXPECT_LT(TcpConnect(f.port, "127.0.0.2"), 0);
    // Another open of an open server changes nothing and reports nothing.
    const size_t events = f.rec.Events().size();
    // False here means that nothing was opened, not that the server is down: it stays Active.
    EXPECT_FALSE(f.srv->Open());
    EXPECT_TRUE(f.srv->Active);
    EXPECT_EQ(f.rec.Events().size(), events);

    TServerFixture b;
    // Ip takes effect for listening once binding is switched on; then the default loopback address
    // is no longer served.
    b.srv->Ip = QStringLiteral("127.0.0.2");
    b.srv->SetBind(true);
    ASSERT_TRUE(b.Open());
    TFd on2(TcpConnect(b.port, "127.0.0.2"));
    EXPECT_GE(on2.fd, 0);
    EXPECT_LT(TcpConnect(b.port, "127.0.0.1"), 0);

    std::unique_ptr<TUDPServer> u(new TUDPServer(QStringLiteral("0")));
    ASSERT_TRUE(u->Open());
    EXPECT_EQ(u->GetLocalIp(), QStringLiteral("127.0.0.1"));
    EXPECT_GT(u->GetLocalPort(), 0);
}

TEST(TcpServer, EndChunkEndsTheClientButEndWithLineFeedIsData)
{
    TServerFixture f;
    ASSERT_TRUE(f.Open());
    ASSERT_EQ(f.rec.Of(ceListening).size(), 1u);
    TFd a;
    const qint32 id = f.Join(a);
    ASSERT_EQ(id, 1);
    const auto joined = f.rec.Of(ceJoined).back();
    EXPECT_EQ(joined.Ip, kLoopback);
    // The reported port is the peer's own end of the connection, not the listening port.
    EXPECT_EQ(joined.Port, LocalPort(a.fd));
    ASSERT_EQ(f.rec.Of(ceNewSocket, 1).size(), 1u);

    Send(a.fd, "#End#\n");
    // Waiting for the data before the next send keeps TCP from delivering both sends as one chunk,
    // which would no longer be exactly the end chunk.
    ASSERT_TRUE(zeltest::waitFor([&] { return f.rec.DataOf(1) == "#End#\n"; }, kBound));
    EXPECT_TRUE(f.rec.Of(ceExitCode).empty());

    Send(a.fd, "#End#");
    ASSERT_TRUE(f.rec.WaitFor(ceDisconnected, 1));
    EXPECT_TRUE(WaitClosed(a.fd));
    EXPECT_EQ(f.rec.DataOf(1), "#End#\n"); // the end chunk is not data

    // Order of everything the server reported for this client.
    const std::vector<TConnectionEvent> order = f.rec.Order([](const TEv &) { return true; });
    // The end chunk gives ceExitCode and no ceError. ceDisconnected belongs to the client's
    // connection: the server itself stays Active.
    const std::vector<TConnectionEvent> want = {ceListening, ceNewSocket, ceJoined, ceExitCode, ceLeft, ceDisconnected};
    EXPECT_EQ(order, want);
    EXPECT_EQ(f.srv->ClientCount, 0);
    EXPECT_FALSE(f.srv->Connected);
    EXPECT_TRUE(f.srv->Active);
}

// A callback that keeps its blocks takes the receive buffer over: every block it kept holds its
// own bytes while the thread reads on into a new buffer, and all of them together are the
// stream in order. A second take of the same block, part of it, or bytes outside a callback
// are copies.
TEST(TcpServer, TakenReceiveBuffersKeepTheirBytes)
{
    TServerFixture f;
    std::mutex m;
    QList<QByteArray> kept;
    std::atomic<int> badCopies{0};
    // Runs on a connection thread, so the list is guarded by a mutex and mismatches are counted
    // for the test thread to check.
    f.srv->OnData = [&](TConnection *, const char *d, qint32 n, qint32, qint32, qint32) {
        // The first take must come first: it gets the buffer itself, and the later ones are
        // compared with it.
        const QByteArray block = TConnection::TakeReceivedBlock(d, n);
        const QByteArray again = TConnection::TakeReceivedBlock(d, n);
        // A block of one byte has no shorter part, so it is taken whole.
        const QByteArray part = TConnection::TakeReceivedBlock(d, n > 1 ? n - 1 : n);
        // Equal bytes are not enough: the second take must also have storage of its own.
        if (again != block || part != block.left(part.size()) || again.constData() == block.constData())
            ++badCopies;
        std::lock_guard<std::mutex> lk(m);
        kept.append(block);
    };
    ASSERT_TRUE(f.Open());
    TFd a;
    ASSERT_GT(f.Join(a), 0);
    QByteArray sent(6 * 1024 * 1024 + 777, Qt::Uninitialized);
    // i * 131 alone repeats after 256 bytes; the i / 4093 term shifts the pattern, so blocks lost
    // or swapped by a multiple of 256 bytes show up as well.
    for (qsizetype i = 0; i < sent.size(); ++i)
        sent[i] = char((i * 131 + i / 4093) & 0xFF);
    std::thread writer([&] {
        qsizetype done = 0;
        while (done < sent.size()) {
            // A send may take just part of the bytes, hence the loop. MSG_NOSIGNAL turns a closed
            // connection into an error return instead of a SIGPIPE that would end the process.
            const ssize_t n = ::send(a.fd, sent.constData() + done, size_t(sent.size() - done), MSG_NOSIGNAL);
            if (n <= 0)
                break;
            done += n;
        }
    });
    writer.join();
    // Takes the lock because the callback may still be appending while the test polls.
    auto total = [&] {
        std::lock_guard<std::mutex> lk(m);
        qsizetype t = 0;
        for (const QByteArray &b : kept)
            t += b.size();
        return t;
    };
    ASSERT_TRUE(zeltest::waitFor([&] { return total() >= sent.size(); }, kBound));
    QByteArray got;
    {
        std::lock_guard<std::mutex> lk(m);
        for (const QByteArray &b : kept)
            got += b;
    }
    ASSERT_EQ(got.size(), sent.size());
    // Compared inside EXPECT_TRUE so that a failure does not print megabytes of data.
    EXPECT_TRUE(got == sent);
    EXPECT_EQ(badCopies.load(), 0);
    const char outside[] = "abc";
    const QByteArray c = TConnection::TakeReceivedBlock(outside, 3);
    EXPECT_EQ(c, QByteArray("abc"));
    EXPECT_NE(c.constData(), outside);
}

TEST(TcpServer, SendToAllReachesEveryClientOnceAndAMissingIdNone)
{
    TServerFixture f;
    ASSERT_TRUE(f.Open());
    TFd c[3];
    // Joining in order ties c[i] to id i + 1, which the checks below rely on.
    ASSERT_TRUE(f.JoinInOrder(c, 3));
    EXPECT_EQ(f.SlotIds(), (std::vector<qint32>{1, 2, 3}));

    // An unknown id is ignored without an error, while -1 means all clients.
    f.srv->SendStringToClient(99, "missing");
    EXPECT_TRUE(f.rec.Of(ceError).empty());
    f.srv->SendStringToClient(-1, "all");
    f.srv->SendStringToClient(2, "two");
    // Client 2 gets both sends on one stream, in the order they were made: 3 + 3 bytes.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(RecvN(c[i].fd, i == 1 ? 6 : 3), i == 1 ? QByteArray("alltwo") : QByteArray("all")) << i;
    EXPECT_EQ(f.srv->LastError(), 0);
}

TEST(TcpServer, FailedSendDropsThatClientAndTheWalkMissesNoOther)
{
    TServerFixture f;
    ASSERT_TRUE(f.Open());
    TFd c[3];
    ASSERT_TRUE(f.JoinInOrder(c, 3));
    {
        // Holding the slot lock keeps the slots as they are while the first one fails.
        TConnection::TClientsLock lk(f.srv.get());
        // Closes the server's own end behind its back, so the next send to client 1 fails.
        f.srv->Clients[0]->Socket->CloseSocket();
        f.srv->SendStringToClient(-1, "x");
        // The slot is given up within the send call, not later by the client's thread.
        EXPECT_EQ(f.srv->ClientCount, 2);
        // The slots go from 1, 2, 3 to 3, 2. A walk that simply stepped on to slot 1 would pass
        // over client 3, which the receives below would show.
        EXPECT_EQ(f.srv->Clients[0]->ClientId, 3); // the last slot moved into the gap
        EXPECT_EQ(f.srv->Clients[0]->SlotIndex, 0);
    }
    EXPECT_EQ(RecvN(c[1].fd, 1), "x");
    EXPECT_EQ(RecvN(c[2].fd, 1), "x");
    EXPECT_TRUE(WaitClosed(c[0].fd));
    const auto errors = f.rec.Of(ceError);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].Id, 1);
    EXPECT_EQ(errors[0].Port, LocalPort(c[0].fd));
    EXPECT_EQ(errors[0].Slot, 0); // reported first, then the slot was given up
    // The leave is waited for because it may be reported after the send has returned.
    ASSERT_TRUE(f.rec.WaitFor(ceLeft, 1, 1));
    const std::vector<TConnectionEvent> order = f.rec.Order([](const TEv &e) { return e.Id == 1; });
    EXPECT_EQ(order, (std::vector<TConnectionEvent>{ceNewSocket, ceJoined, ceError, ceLeft}));
    f.srv->SendStringToClient(-1, "y");
    EXPECT_EQ(RecvN(c[1].fd, 1), "y");
    EXPECT_EQ(RecvN(c[2].fd, 1), "y");
}

TEST(TcpServer, PeerThatStopsReadingHoldsUpNoOtherSendAndCloseWakesItsSend)
{
    TServerFixture f;
    ASSERT_TRUE(f.Open());
    TFd slow, quick;
    ASSERT_EQ(f.Join(slow, true), 1);
    ASSERT_EQ(f.Join(quick), 2);
    // The size matters: were the buffers able to hold it all, the send would return and nothing
    // would be stuck.
    const QByteArray big(32 * 1024 * 1024, 'z'); // far more than the socket buffers take
    std::atomic<bool> slowSendDone{false};
    std::thread sender([&] {
        f.srv->SendStringToClient(1, big);
        slowSendDone = true;
    });
    // Wait until the send to the slow peer is stuck: the peer's buffer is full.
    ASSERT_TRUE(zeltest::waitFor(
        [&] {
            // FIONREAD gives the bytes that have arrived at the peer but are unread, so a value
            // above 0 shows that the big send is under way.
            int queued = 0;
            return ::ioctl(slow.fd, FIONREAD, &queued) == 0 && queued > 0;
        },
        kBound));
    // The other client's send goes out while the slow one still waits (before, it waited for
    // the slow send to give up), also from a thread of its own.
    f.srv->SendStringToClient(2, "quick");
    EXPECT_EQ(RecvN(quick.fd, 5), "quick");
    std::thread other([&] { f.srv->SendStringToClient(2, "again"); });
    other.join();
    EXPECT_EQ(RecvN(quick.fd, 5), "again");
    // Has to be checked before Close, which ends the slow send.
    EXPECT_FALSE(slowSendDone) << "the slow send ended before the other sends";
    // Closing does not wait for the slow send: it wakes it, and that client is ended by the
    // close, not by its send time-out.
    f.srv->Close();
    // Returns soon only if Close woke the blocked send. Joining before the checks also keeps the
    // thread from using the server after the fixture is gone.
    sender.join();
    EXPECT_TRUE(WaitClosed(quick.fd));
    // The close may surface as some other error; what must not appear is the send time-out.
    for (const TEv &e : f.rec.Of(ceError))
        EXPECT_NE(e.Code, ETIMEDOUT) << "client " << e.Id;
}

TEST(TcpServer, SendTimeOutBoundsTheWholeSendToAPeerThatReadsSlowly)
{
    TServerFixture f;
    ASSERT_TRUE(f.Open());
    TFd slow;
    ASSERT_EQ(f.Join(slow, true), 1);
    // The peer keeps reading a little at a time, so every single write makes some progress.
    std::atomic<bool> stop{false};
    std::atomic<qint64> read{0};
    std::thread reader([&] {
        char buf[16384];
        while (!stop) {
            // The short poll lets the loop notice stop even when no data arrives.
            pollfd p{slow.fd, POLLIN, 0};
            if (::poll(&p, 1, 20) > 0) {
                const ssize_t n = ::recv(slow.fd, buf, sizeof buf, 0);
                if (n <= 0)
                    break;
                read += n;
            }
            // At most 16 KiB are read per 20 ms, so 96 MiB would need at least 6144 rounds, about
            // two minutes. A time-out that restarted with each bit of progress would not end the
            // send before that.
            TThread::Sleep(20);
        }
    });
    const QByteArray big(96 * 1024 * 1024, 'q');
    f.srv->SendStringToClient(1, big);
    // The result is kept and asserted after the join: leaving the test with the reader still
    // joinable would end the process.
    const bool reported = f.rec.WaitFor(ceError, 1, 1);
    stop = true;
    reader.join();
    ASSERT_TRUE(reported);
    EXPECT_EQ(f.rec.Of(ceError, 1)[0].Code, ETIMEDOUT);
    // Both bounds count: the peer did make progress, and the send was still cut off before the
    // end.
    EXPECT_GT(read.load(), 0);
    EXPECT_LT(read.load(), big.size());
    ASSERT_TRUE(f.rec.WaitFor(ceLeft, 1, 1)); // the client is dropped after its error
    EXPECT_EQ(f.rec.Order([](const TEv &e) { return e.Id == 1; }),
              (std::vector<TConnectionEvent>{ceNewSocket, ceJoined, ceError, ceLeft}));
}

TEST(TcpServer, PeerThatResetsBeforeItsThreadStartsKeepsItsAddress)
{
    TServerFixture f;
    ASSERT_TRUE(f.Open());
    TFd first, peer;
    // A first client shows that the accept loop is already serving, so the wait below depends on
    // the second connection alone.
    ASSERT_EQ(f.Join(first), 1); // the accept thread runs
    quint16 peerPort = 0;
    {
        // With the slot lock held the accepted connection waits for its thread.
        TConnection::TClientsLock lk(f.srv.get());
        peer.fd = TcpConnect(f.port);
        ASSERT_GE(peer.fd, 0);
        // Read now, because the descriptor is gone after the reset.
        peerPort = LocalPort(peer.fd);
        // A value above 0 means that the connection was accepted and is held up at the slot lock,
        // so the reset arrives before its thread starts.
        ASSERT_TRUE(zeltest::waitFor([&] { return f.srv->ServerThread->AcceptedSocket.load() > 0; }, kBound));
        ResetClose(peer);
        TThread::Sleep(50); // the reset reaches the accepted end
    }
    ASSERT_TRUE(f.rec.WaitFor(ceLeft, 1, 2));
    // Once reset, a socket can no longer be asked for its peer, so the address has to have been
    // taken at accept time for these events to carry it.
    for (const TEv &e : f.rec.Events()) {
        if (e.Id != 2)
            continue;
        EXPECT_EQ(e.Ip, kLoopback) << TConnection::GetEventText(e.Ev).toStdString();
        EXPECT_EQ(e.Port, peerPort) << TConnection::GetEventText(e.Ev).toStdString();
    }
}

TEST(TcpServer, MiddleClientLeavesAndTheLastTakesItsSlot)
{
    TServerFixture f;
    ASSERT_TRUE(f.Open());
    TFd c[3];
    ASSERT_TRUE(f.JoinInOrder(c, 3));
    c[1].reset();
    ASSERT_TRUE(f.rec.WaitFor(ceLeft, 1, 2));
    // The count is polled on its own, as the leave event does not by itself tell that the slot has
    // been removed.
    ASSERT_TRUE(zeltest::waitFor([&] { return f.srv->ClientCount == 2; }, kBound));
    // Client 3 moved from slot 2 to slot 1.
    EXPECT_EQ(f.SlotIds(), (std::vector<qint32>{1, 3}));
    const auto err = f.rec.Of(ceError, 2);
    ASSERT_EQ(err.size(), 1u);
    EXPECT_EQ(err[0].Code, TBlockSocket::PeerClosedCode);
    // Sending by id must follow the client to its new slot.
    f.srv->SendStringToClient(3, "to3");
    EXPECT_EQ(RecvN(c[2].fd, 3), "to3");
    EXPECT_TRUE(f.srv->Connected);
}

TEST(TcpServer, ClientOverTheLimitIsClosedAtOnce)
{
    TServerFixture f(2);
    ASSERT_TRUE(f.Open());
    TFd a, b;
    ASSERT_EQ(f.Join(a), 1);
    ASSERT_EQ(f.Join(b), 2);
    TFd third(TcpConnect(f.port));
    // The connect itself succeeds, since the kernel completes the handshake before the server can
    // turn the client away; the refusal shows as a close.
    ASSERT_GE(third.fd, 0);
    EXPECT_TRUE(WaitClosed(third.fd));
    EXPECT_EQ(f.srv->ClientCount, 2);
    // The refused connection leaves no trace in the events: -1 stands for events that belong to no
    // client.
    for (const TEv &e : f.rec.Events())
        EXPECT_TRUE(e.Id == -1 || e.Id == 1 || e.Id == 2) << e.Id;
    // A free slot is served again.
    a.reset();
    // The slot must be free before the next connect, or that one would be turned away too.
    ASSERT_TRUE(zeltest::waitFor([&] { return f.srv->ClientCount == 1; }, kBound));
    TFd d;
    // The refused connection used up no id, so the next one is 3 and not 4.
    EXPECT_EQ(f.Join(d), 3);
}

TEST(TcpServer, PeerCloseAndResetEndThatClient)
{
    for (bool reset : {false, true}) {
        TServerFixture f;
        ASSERT_TRUE(f.Open());
        TFd a, b;
        ASSERT_EQ(f.Join(a), 1);
        ASSERT_EQ(f.Join(b), 2);
        if (reset)
            ResetClose(a);
        else
            a.reset();
        ASSERT_TRUE(f.rec.WaitFor(ceDisconnected, 1)) << reset;
        // ceDisconnected is kept whatever id it carries. It arrives although client 2 is still
        // connected, so it marks the end of one connection.
        const std::vector<TConnectionEvent> order =
            f.rec.Order([](const TEv &e) { return e.Id == 1 || e.Ev == ceDisconnected; });
        const std::vector<TConnectionEvent> want = {ceNewSocket, ceJoined, ceError, ceLeft, ceDisconnected};
        // For the peer's close as for its reset, the error comes first, then the leave, then the
        // end.
        EXPECT_EQ(order, want) << reset;
        // An orderly close is told apart from a reset.
        EXPECT_EQ(f.rec.Of(ceError, 1).at(0).Code, reset ? 104 : TBlockSocket::PeerClosedCode) << reset;
        EXPECT_EQ(f.SlotIds(), std::vector<qint32>{2});
        EXPECT_TRUE(f.srv->Active);
    }
}

TEST(TcpServer, CloseEndsEveryClientAndTheServerCanOpenAgainAtOnce)
{
    TServerFixture f;
    ASSERT_TRUE(f.Open());
    TFd c[3];
    ASSERT_TRUE(f.JoinInOrder(c, 3));
    f.srv->Close();
    EXPECT_FALSE(f.srv->Active);
    EXPECT_EQ(f.srv->ClientCount, 0);
    // Three clients and the server itself report their end. These events may come after Close has
    // returned, hence the wait.
    ASSERT_TRUE(f.rec.WaitFor(ceDisconnected, 4));
    EXPECT_EQ(f.rec.Of(ceLeft).size(), 3u);
    // Clients ended by the server's own close are not counted as failed.
    EXPECT_TRUE(f.rec.Of(ceError).empty());
    for (auto &p : c)
        EXPECT_TRUE(WaitClosed(p.fd));

    ASSERT_TRUE(f.Open());
    EXPECT_EQ(f.rec.Of(ceListening).size(), 2u);
    TFd again;
    EXPECT_EQ(f.Join(again), 1); // ids start over with every open
    // Still four: neither the second open nor a leftover thread of the first added another end.
    EXPECT_EQ(f.rec.Of(ceDisconnected).size(), 4u);
}

TEST(TcpServer, IdsHeldByLiveSlotsAreSkipped)
{
    TServerFixture f;
    ASSERT_TRUE(f.Open());
    TFd a, b;
    ASSERT_EQ(f.Join(a), 1);
    {
        TConnection::TClientsLock lk(f.srv.get());
        // The next id would be 1, which client 1 still holds, so 2 is given out. The lock is held
        // because the server's threads use the same counter.
        f.srv->ClientIdCounter = 0;
    }
    EXPECT_EQ(f.Join(b), 2);
    QString ip;
    qint32 port = 0;
    ASSERT_TRUE(f.srv->GetClientPeer(2, &ip, &port));
    EXPECT_EQ(ip, QStringLiteral("127.0.0.1"));
    EXPECT_EQ(port, LocalPort(b.fd));
    // Slots count from 0, ids from 1: client 2 sits in slot 1.
    EXPECT_EQ(f.srv->FindClientSlot(2), 1);
    // The owner closes a client's socket: the client ends without an error.
    ASSERT_TRUE(f.srv->CloseClientSocket(2));
    EXPECT_TRUE(WaitClosed(b.fd));
    ASSERT_TRUE(f.rec.WaitFor(ceLeft, 1, 2));
    // Unlike a close by the peer, which reports PeerClosedCode, a close by the owner is no error.
    EXPECT_TRUE(f.rec.Of(ceError).empty());
    EXPECT_EQ(f.SlotIds(), std::vector<qint32>{1});
}

TEST(TcpServer, FreeingReportsNothingAndWaitsForARunningCallback)
{
    // Threads of earlier cases in this process end first.
    ASSERT_TRUE(zeltest::waitFor([] { return ConnectionThreadCount() == 0; }, kBound)) << ConnectionThreadCount();
    // Declared before the server, so they outlive it: its callbacks refer to them until the
    // destructor has finished.
    std::atomic<bool> entered{false}, done{false}, lateEvent{false}, freed{false};
    auto srv = std::make_unique<TTCPServer>(QStringLiteral("127.0.0.1"), QStringLiteral("0"));
    srv->OnData = [&](TConnection *, const char *, qint32, qint32, qint32, qint32) {
        entered = true;
        // Long enough for the destructor to start while this callback is still running.
        TThread::Sleep(300);
        done = true;
    };
    srv->OnEvent = [&](TConnection *, TConnectionEvent, qint32, qint32, qint32) {
        // Events during the destructor are not counted; an event after it has returned would be a
        // call from a freed server.
        if (freed)
            lateEvent = true;
    };
    ASSERT_TRUE(srv->Open());
    const quint16 port = quint16(srv->GetLocalPort());
    TFd a(TcpConnect(port));
    TFd b(TcpConnect(port));
    ASSERT_TRUE(zeltest::waitFor([&] { return srv->ClientCount == 2; }, kBound));
    Send(a.fd, "x");
    // Freeing before the callback has been entered would not test the wait for it.
    ASSERT_TRUE(zeltest::waitFor([&] { return entered.load(); }, kBound));
    srv.reset();
    freed = true;
    EXPECT_TRUE(done); // the callback had finished when the destructor returned
    EXPECT_TRUE(WaitClosed(a.fd));
    EXPECT_TRUE(WaitClosed(b.fd));
    // The count covers the whole process, which is why earlier threads were waited out at the
    // start.
    EXPECT_TRUE(zeltest::waitFor([&] { return ConnectionThreadCount() == 0; }, kBound)) << ConnectionThreadCount();
    EXPECT_FALSE(lateEvent);
}
