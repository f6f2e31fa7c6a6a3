#include "platform/BlockSocket.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

// A connected loopback pair: the sending end as a plain handle, the receiving end taken over
// by a TTCPBlockSocket.
struct LoopbackPair {
    int sender = -1;
    TTCPBlockSocket receiver;
    LoopbackPair()
    {
        const int lsn = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t al = sizeof a;
        if (::bind(lsn, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0 || ::listen(lsn, 1) != 0 ||
            ::getsockname(lsn, reinterpret_cast<sockaddr *>(&a), &al) != 0) {
            ::close(lsn);
            return;
        }
        sender = ::socket(AF_INET, SOCK_STREAM, 0);
        if (::connect(sender, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0)
            receiver.SetSocket(::accept(lsn, nullptr, nullptr));
        ::close(lsn);
    }
    ~LoopbackPair()
    {
        if (sender >= 0)
            ::close(sender);
    }
};

} // namespace

// A backlog larger than one chunk comes in chunks of at most StreamChunkMax, whole and in
// order, and the peer's end after the last byte.
TEST(BlockSocket, StreamBacklogComesInBoundedChunksInOrder)
{
    LoopbackPair p;
    ASSERT_GE(p.sender, 0);
    const int big = 8 * 1024 * 1024;
    int sndbuf = big;
    ::setsockopt(p.sender, SOL_SOCKET, SO_SNDBUF, &sndbuf, sizeof sndbuf);
    QByteArray sent(big + 12345, Qt::Uninitialized);
    for (qsizetype i = 0; i < sent.size(); ++i)
        sent[i] = char((i * 131 + i / 7919) & 0xFF);
    std::thread writer([&] {
        qsizetype done = 0;
        while (done < sent.size()) {
            const ssize_t n = ::send(p.sender, sent.constData() + done, size_t(sent.size() - done), 0);
            if (n <= 0)
                break;
            done += n;
        }
        ::shutdown(p.sender, SHUT_WR);
    });
    // The backlog builds up before the first read.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    QByteArray got;
    QByteArray chunk;
    qsizetype largest = 0;
    for (;;) {
        const int err = p.receiver.RecvPacketInto(chunk, 10000);
        if (err != 0)
            break;
        largest = std::max(largest, chunk.size());
        got += chunk;
    }
    writer.join();
    EXPECT_LE(largest, qsizetype(TBlockSocket::StreamChunkMax));
    EXPECT_GT(largest, 0);
    ASSERT_EQ(got.size(), sent.size());
    EXPECT_TRUE(got == sent);
}

// A datagram of nearly the largest size is read whole: the chunk bound is for streams only.
TEST(BlockSocket, DatagramIsReadWhole)
{
    TUDPBlockSocket rx;
    ASSERT_EQ(rx.Bind(QStringLiteral("127.0.0.1"), QStringLiteral("0")), 0);
    const int port = rx.GetLocalSinPort();
    ASSERT_GT(port, 0);
    const int tx = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(quint16(port));
    const QByteArray d(65000, 'u');
    ASSERT_EQ(::sendto(tx, d.constData(), size_t(d.size()), 0, reinterpret_cast<sockaddr *>(&a), sizeof a),
              ssize_t(d.size()));
    ::close(tx);
    int err = -1;
    const QByteArray got = rx.RecvPacket(10000, &err);
    EXPECT_EQ(err, 0);
    EXPECT_TRUE(got == d);
}
