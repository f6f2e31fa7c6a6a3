// The peers and recorders of the connection-layer tests: a recorder of what a connection
// reported, plain socket peers on loopback, and a TCP server of the layer on port 0.
#pragma once

#include "core/nxNetwork.h"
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

namespace nxnettest {

constexpr int kBound = 10000; // generous bound of every wait

// --- what a connection reported ----------------------------------------------------------

struct TEv {
    TConnectionEvent Ev;
    qint32 Id, Ip, Port, Code;
    qint32 Slot; // ceError: the slot that client held while its error was reported, else -1
};

class TRecorder {
public:
    void Attach(TConnection *c)
    {
        c->OnEvent = [this](TConnection *s, TConnectionEvent e, qint32 id, qint32 ip, qint32 port) {
            const qint32 code = e == ceError ? s->LastError() : 0;
            const qint32 slot = e == ceError ? s->FindClientSlot(id) : -1;
            std::lock_guard<std::mutex> lk(m_mtx);
            m_events.push_back({e, id, ip, port, code, slot});
        };
        c->OnData = [this](TConnection *, const char *d, qint32 n, qint32 id, qint32 ip, qint32 port) {
            std::lock_guard<std::mutex> lk(m_mtx);
            m_data[id].append(d, n);
            m_chunks.push_back({id, ip, port, QByteArray(d, n)});
        };
    }
    std::vector<TEv> Events()
    {
        std::lock_guard<std::mutex> lk(m_mtx);
        return m_events;
    }
    // The kinds of the events that pred picks, in the order they were reported.
    template <typename Pred>
    std::vector<TConnectionEvent> Order(Pred pred)
    {
        std::vector<TConnectionEvent> r;
        for (const TEv &e : Events())
            if (pred(e))
                r.push_back(e.Ev);
        return r;
    }
    // Events of one kind, optionally of one id.
    std::vector<TEv> Of(TConnectionEvent e, qint32 id = INT_MIN)
    {
        std::vector<TEv> r;
        for (const TEv &x : Events())
            if (x.Ev == e && (id == INT_MIN || x.Id == id))
                r.push_back(x);
        return r;
    }
    bool WaitFor(TConnectionEvent e, size_t n, qint32 id = INT_MIN)
    {
        return zeltest::waitFor([&] { return Of(e, id).size() >= n; }, kBound);
    }
    QByteArray DataOf(qint32 id)
    {
        std::lock_guard<std::mutex> lk(m_mtx);
        return m_data.value(id);
    }
    struct TChunk {
        qint32 Id, Ip, Port;
        QByteArray Bytes;
    };
    std::vector<TChunk> Chunks()
    {
        std::lock_guard<std::mutex> lk(m_mtx);
        return m_chunks;
    }

private:
    std::mutex m_mtx;
    std::vector<TEv> m_events;
    QHash<qint32, QByteArray> m_data;
    std::vector<TChunk> m_chunks;
};

// --- peers -------------------------------------------------------------------------------

inline const qint32 kLoopback = IpToLongInt(QStringLiteral("127.0.0.1"));

struct TFd {
    int fd = -1;
    explicit TFd(int f = -1) : fd(f) {}
    ~TFd() { reset(); }
    TFd(const TFd &) = delete;
    TFd &operator=(const TFd &) = delete;
    void reset()
    {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }
};

inline sockaddr_in Addr(const char *host, quint16 port)
{
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(port);
    ::inet_pton(AF_INET, host, &sa.sin_addr);
    return sa;
}

inline int TcpConnect(quint16 port, const char *host = "127.0.0.1")
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_in sa = Addr(host, port);
    if (::connect(fd, reinterpret_cast<const sockaddr *>(&sa), sizeof sa) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// A peer with a small receive buffer, so that a peer that stops reading soon holds up a sender.
inline int SlowPeerConnect(quint16 port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int small = 4096;
    ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    const sockaddr_in sa = Addr("127.0.0.1", port);
    if (::connect(fd, reinterpret_cast<const sockaddr *>(&sa), sizeof sa) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

inline quint16 LocalPort(int fd)
{
    sockaddr_in sa{};
    socklen_t len = sizeof sa;
    ::getsockname(fd, reinterpret_cast<sockaddr *>(&sa), &len);
    return ntohs(sa.sin_port);
}

inline void Send(int fd, const QByteArray &b)
{
    ASSERT_EQ(::send(fd, b.constData(), b.size(), MSG_NOSIGNAL), b.size());
}

// Reads until n bytes came, the stream ended or the bound passed.
inline QByteArray RecvN(int fd, int n)
{
    QByteArray got;
    while (got.size() < n) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, kBound) <= 0)
            break;
        char buf[4096];
        const ssize_t r = ::recv(fd, buf, std::min<int>(sizeof buf, n - int(got.size())), 0);
        if (r <= 0)
            break;
        got.append(buf, int(r));
    }
    return got;
}

// True when the peer closed (end of stream or reset) within the bound; data is skipped.
inline bool WaitClosed(int fd)
{
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, kBound) <= 0)
            return false;
        char buf[4096];
        const ssize_t r = ::recv(fd, buf, sizeof buf, 0);
        if (r <= 0)
            return true;
    }
}

inline void ResetClose(TFd &s)
{
    linger lg{1, 0};
    ::setsockopt(s.fd, SOL_SOCKET, SO_LINGER, &lg, sizeof lg);
    s.reset();
}

// A TCP listener on 127.0.0.1 with a free port (-1 where it cannot be made); a receive
// buffer size other than 0 is set before listening, so that accepted sockets take it over.
inline int TcpListener(int rcvBuf = 0)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (rcvBuf > 0)
        ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &rcvBuf, sizeof rcvBuf);
    const sockaddr_in sa = Addr("127.0.0.1", 0);
    if (::bind(fd, reinterpret_cast<const sockaddr *>(&sa), sizeof sa) != 0 || ::listen(fd, 4) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

inline int UdpPeer()
{
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    const sockaddr_in sa = Addr("127.0.0.1", 0);
    ::bind(fd, reinterpret_cast<const sockaddr *>(&sa), sizeof sa);
    return fd;
}

inline void UdpSend(int fd, quint16 port, const QByteArray &b, const char *host = "127.0.0.1")
{
    const sockaddr_in sa = Addr(host, port);
    ASSERT_EQ(::sendto(fd, b.constData(), b.size(), 0, reinterpret_cast<const sockaddr *>(&sa), sizeof sa), b.size());
}

inline QByteArray UdpRecv(int fd, quint16 *fromPort = nullptr)
{
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, kBound) <= 0)
        return QByteArray("<none>");
    char buf[65536];
    sockaddr_in sa{};
    socklen_t len = sizeof sa;
    const ssize_t r = ::recvfrom(fd, buf, sizeof buf, 0, reinterpret_cast<sockaddr *>(&sa), &len);
    if (fromPort)
        *fromPort = ntohs(sa.sin_port);
    return r < 0 ? QByteArray("<error>") : QByteArray(buf, int(r));
}

// A TCP server of the layer, opened on port 0, with its events recorded; port is the one it got.
struct TServerFixture {
    TRecorder rec; // outlives the server, whose threads report into it
    std::unique_ptr<TTCPServer> srv;
    quint16 port = 0;
    explicit TServerFixture(qint32 maxClients = 100)
    {
        srv = std::make_unique<TTCPServer>(QStringLiteral("127.0.0.1"), QStringLiteral("0"));
        srv->MaxClients.store(maxClients);
        rec.Attach(srv.get());
    }
    bool Open()
    {
        const bool ok = srv->Open();
        if (ok)
            port = quint16(srv->GetLocalPort());
        return ok;
    }
    // Connects a peer and waits until the server has taken it in; returns its id. A slow
    // peer has a small receive buffer.
    qint32 Join(TFd &peer, bool slow = false)
    {
        const size_t before = rec.Of(ceJoined).size();
        peer.fd = slow ? SlowPeerConnect(port) : TcpConnect(port);
        if (peer.fd < 0 || !rec.WaitFor(ceJoined, before + 1))
            return -1;
        return rec.Of(ceJoined).back().Id;
    }
    // Connects n peers one after the other; true when they joined with the ids 1 to n.
    bool JoinInOrder(TFd *peers, int n)
    {
        for (int i = 0; i < n; ++i)
            if (Join(peers[i]) != i + 1)
                return false;
        return true;
    }
    std::vector<qint32> SlotIds()
    {
        TConnection::TClientsLock lk(srv.get());
        std::vector<qint32> ids;
        for (qint32 i = 0; i < srv->ClientCount; ++i)
            ids.push_back(srv->Clients[i]->ClientId);
        return ids;
    }
};

} // namespace nxnettest
