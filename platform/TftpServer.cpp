#include "platform/TftpServer.h"
#include "platform/errnotext.h"

#include <QByteArray>
#include <QStringList>

#include <arpa/inet.h>
#include <chrono>
#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

enum : quint16 { opRrq = 1, opWrq = 2, opData = 3, opAck = 4, opError = 5, opOack = 6 };

// Longest wait before a transfer looks at a stop request again.
constexpr qint64 StopCheckMs = 100;

qint64 nowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

QByteArray u16(quint16 v)
{
    QByteArray b(2, '\0');
    b[0] = char(v >> 8);
    b[1] = char(v & 0xFF);
    return b;
}

quint16 rd16(const QByteArray &b, int at)
{
    return quint16((uchar(b[at]) << 8) | uchar(b[at + 1]));
}

QByteArray errorPacket(quint16 code, const QString &text)
{
    return u16(opError) + u16(code) + text.toUtf8() + '\0';
}

// Turns file bytes into netascii: LF becomes CR LF, a bare CR becomes CR NUL.
void toNetascii(const char *in, qsizetype n, QByteArray &out)
{
    for (qsizetype i = 0; i < n; ++i) {
        if (in[i] == '\n')
            out += "\r\n";
        else if (in[i] == '\r')
            out += QByteArray("\r\0", 2);
        else
            out += in[i];
    }
}

} // namespace

struct TTftpServer::Transfer {
    TTftpRequest Req;
    sockaddr_in Peer{};
    QList<QPair<QString, QString>> Options;
    std::thread Thread;
    std::atomic<bool> Done{false};
};

bool TftpParseRequest(const QByteArray &pkt, TTftpRequest *req, QList<QPair<QString, QString>> *options,
                      QString *errorText)
{
    errorText->clear();
    if (pkt.size() < 4)
        return false;
    const quint16 op = rd16(pkt, 0);
    if (op != opRrq && op != opWrq) {
        *errorText = QStringLiteral("Illegal TFTP operation");
        return false;
    }
    // filename NUL mode NUL [option NUL value NUL]...
    QList<QByteArray> fields = pkt.mid(2).split('\0');
    if (!pkt.endsWith('\0') || fields.size() < 3) {
        *errorText = QStringLiteral("Malformed request");
        return false;
    }
    fields.removeLast();
    req->FileName = QString::fromUtf8(fields[0]);
    req->Mode = QString::fromLatin1(fields[1]).toLower();
    req->Write = op == opWrq;
    options->clear();
    for (int i = 2; i + 1 < fields.size(); i += 2)
        options->append({QString::fromLatin1(fields[i]).toLower(), QString::fromLatin1(fields[i + 1])});
    if (req->Mode != QLatin1String("octet") && req->Mode != QLatin1String("netascii")) {
        *errorText = QStringLiteral("Unsupported transfer mode");
        return false;
    }
    return true;
}

TTftpServer::TTftpServer() = default;

TTftpServer::~TTftpServer()
{
    Stop();
}

bool TTftpServer::Start(int *error, QString *errorText)
{
    Stop();
    auto fail = [&](int e) {
        if (error)
            *error = e;
        if (errorText)
            *errorText = ErrnoText(e);
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
        return false;
    };
    m_fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (m_fd < 0)
        return fail(errno);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(Port);
    if (BindIp.isEmpty())
        a.sin_addr.s_addr = htonl(INADDR_ANY);
    else if (inet_pton(AF_INET, BindIp.toLatin1().constData(), &a.sin_addr) != 1)
        return fail(EINVAL);
    if (::bind(m_fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0)
        return fail(errno);
    socklen_t l = sizeof a;
    getsockname(m_fd, reinterpret_cast<sockaddr *>(&a), &l);
    m_boundPort = ntohs(a.sin_port);
    m_stop = false;
    m_receiver = std::thread([this] { receiveLoop(); });
    return true;
}

void TTftpServer::Stop()
{
    m_stop = true;
    if (m_receiver.joinable())
        m_receiver.join();
    reap(true);
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
    m_boundPort = 0;
}

void TTftpServer::reap(bool all)
{
    std::list<std::shared_ptr<Transfer>> ended;
    {
        std::lock_guard<std::mutex> g(m_lock);
        for (auto it = m_transfers.begin(); it != m_transfers.end();) {
            if (all || (*it)->Done) {
                ended.push_back(*it);
                it = m_transfers.erase(it);
            } else {
                ++it;
            }
        }
    }
    for (auto &t : ended)
        if (t->Thread.joinable())
            t->Thread.join();
}

void TTftpServer::receiveLoop()
{
    QByteArray buf(65536, Qt::Uninitialized);
    while (!m_stop) {
        pollfd p{m_fd, POLLIN, 0};
        const int r = poll(&p, 1, 200);
        reap(false);
        if (r <= 0)
            continue;
        sockaddr_in peer{};
        socklen_t pl = sizeof peer;
        const ssize_t n = ::recvfrom(m_fd, buf.data(), size_t(buf.size()), 0, reinterpret_cast<sockaddr *>(&peer), &pl);
        if (n < 4)
            continue; // too short to be a request: ignored
        auto t = std::make_shared<Transfer>();
        QString refused;
        if (!TftpParseRequest(buf.left(n), &t->Req, &t->Options, &refused)) {
            const QByteArray e = errorPacket(4, refused);
            ::sendto(m_fd, e.constData(), size_t(e.size()), 0, reinterpret_cast<sockaddr *>(&peer), pl);
            continue;
        }
        t->Peer = peer;
        char ip[INET_ADDRSTRLEN] = {0};
        inet_ntop(AF_INET, &peer.sin_addr, ip, sizeof ip);
        t->Req.PeerIp = QString::fromLatin1(ip);
        t->Req.PeerPort = ntohs(peer.sin_port);
        std::lock_guard<std::mutex> g(m_lock);
        // A request from the address and port of a transfer under way is that request once
        // more (the client's time-out came before the answer): that transfer answers it. A
        // second transfer would open the same file again beside the first.
        bool repeated = false;
        for (const auto &o : m_transfers)
            if (!o->Done && o->Peer.sin_addr.s_addr == peer.sin_addr.s_addr && o->Peer.sin_port == peer.sin_port)
                repeated = true;
        if (repeated)
            continue;
        int fromPeer = 0;
        for (const auto &o : m_transfers)
            if (!o->Done && o->Peer.sin_addr.s_addr == peer.sin_addr.s_addr)
                ++fromPeer;
        QString refusal;
        if (int(m_transfers.size()) >= MaxTransfers)
            refusal = QStringLiteral("Server busy");
        else if (fromPeer >= MaxTransfersPerPeer)
            refusal = QStringLiteral("Too many transfers from this address");
        if (!refusal.isEmpty()) {
            const QByteArray e = errorPacket(0, QStringLiteral("Server busy"));
            ::sendto(m_fd, e.constData(), size_t(e.size()), 0, reinterpret_cast<sockaddr *>(&peer), pl);
            // Reported at most once a second, so a flood of requests is no flood of log lines.
            const qint64 now = nowMs();
            if (m_lastRefusalReport == 0 || now - m_lastRefusalReport >= 1000) {
                m_lastRefusalReport = now;
                const int left = m_refusalsNotReported;
                m_refusalsNotReported = 0;
                if (OnRefused)
                    OnRefused(t->Req, refusal, left);
            } else {
                ++m_refusalsNotReported;
            }
            continue;
        }
        m_transfers.push_back(t);
        t->Thread = std::thread([this, t] { runTransfer(t); });
    }
}

// ---- one transfer -------------------------------------------------------------------------------

// Runs one granted request on its thread, step by step: its own socket connected to the peer,
// the file from the program's handler, the options it answers with an OACK, then the read or
// the write loop, and the end reported once.
class TTftpServer::TransferRun {
public:
    TransferRun(TTftpServer &server, Transfer &transfer)
        : m_srv(server), T(transfer), m_timeoutMs(server.TimeoutMs), m_unansweredEnd(nowMs() + server.UnansweredMs)
    {}
    ~TransferRun()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        if (m_sock >= 0)
            ::close(m_sock);
    }
    TransferRun(const TransferRun &) = delete;
    TransferRun &operator=(const TransferRun &) = delete;
    void run();

private:
    bool openSocket();
    // The handler's file; on a refusal the client gets the error packet.
    bool openFile();
    // The options taken up (blksize, timeout, tsize) and the OACK that answers them.
    void takeOptions();
    bool readLoop();
    bool writeLoop();
    bool send(const QByteArray &p) { return ::send(m_sock, p.constData(), size_t(p.size()), 0) == p.size(); }
    // Waits for one packet from the peer until the deadline (nowMs() time); its size, 0 when
    // the deadline has passed or a stop is requested, -1 on an error. The deadline is set
    // when a packet goes out, so packets that bring nothing new do not lengthen the wait.
    qsizetype receive(qint64 deadline);
    // The wait after a send: the agreed time-out once the peer has answered, before that the
    // server's own (and never past the end for unanswered transfers).
    qint64 waitEnd() const
    {
        const qint64 t = nowMs() + (m_answered ? m_timeoutMs : qMin(m_timeoutMs, m_srv.TimeoutMs));
        return m_answered ? t : qMin(t, m_unansweredEnd);
    }
    // True when the peer never answered and its time is up.
    bool unansweredTooLong() const { return !m_answered && nowMs() >= m_unansweredEnd; }
    // Sends pkt and waits for the ACK of block; resends on time-outs.
    bool sendAndWaitAck(const QByteArray &pkt, quint16 block);
    // Fills pending with at least one block of the file (less at its end); false on a read error.
    bool fillPending(QByteArray &pending, QByteArray &raw, bool &eof);
    // The file bytes of a DATA packet of len bytes in m_in.
    QByteArray dataOf(qsizetype len);
    bool writeAll(const QByteArray &data);
    // After the last block: stays a moment for a repeat of it whose ACK was lost.
    void lingerForRepeat(quint16 blk, const QByteArray &ackPkt);

    TTftpServer &m_srv;
    Transfer &T;
    int m_sock = -1;
    int m_fd = -1;
    int m_timeoutMs;
    int m_blksize = 512;
    bool m_netascii = false;
    bool m_pendingCr = false; // netascii: a CR that ended the last block
    bool m_completed = false; // OnTransferComplete already called
    bool m_answered = false;  // a packet of the peer arrived
    qint64 m_unansweredEnd;
    QByteArray m_oack;
    QByteArray m_in = QByteArray(65536 + 4, Qt::Uninitialized);
};

void TTftpServer::runTransfer(const std::shared_ptr<Transfer> &tp)
{
    Transfer &T = *tp;
    struct Finish {
        Transfer &t;
        ~Finish() { t.Done = true; }
    } finish{T};
    TransferRun(*this, T).run();
}

void TTftpServer::TransferRun::run()
{
    if (!openSocket() || !openFile())
        return;
    takeOptions();
    const bool ok = T.Req.Write ? writeLoop() : readLoop();
    if (m_srv.OnTransferComplete && !m_completed)
        m_srv.OnTransferComplete(T.Req, ok);
}

bool TTftpServer::TransferRun::openSocket()
{
    m_sock = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (m_sock < 0)
        return false;
    sockaddr_in local{};
    local.sin_family = AF_INET;
    inet_pton(AF_INET, m_srv.BindIp.isEmpty() ? "0.0.0.0" : m_srv.BindIp.toLatin1().constData(), &local.sin_addr);
    return ::bind(m_sock, reinterpret_cast<sockaddr *>(&local), sizeof local) == 0 &&
           ::connect(m_sock, reinterpret_cast<sockaddr *>(&T.Peer), sizeof T.Peer) == 0;
}

bool TTftpServer::TransferRun::openFile()
{
    QString err;
    if (T.Req.Write)
        m_fd = m_srv.OnWriteFile ? m_srv.OnWriteFile(T.Req, &err) : -1;
    else
        m_fd = m_srv.OnReadFile ? m_srv.OnReadFile(T.Req, &err) : -1;
    if (m_fd >= 0) {
        m_netascii = T.Req.Mode == QLatin1String("netascii");
        return true;
    }
    if (err.isEmpty())
        err = T.Req.Write ? QStringLiteral("Access violation") : QStringLiteral("File not found");
    send(errorPacket(T.Req.Write ? 2 : 1, err));
    return false;
}

void TTftpServer::TransferRun::takeOptions()
{
    auto option = [this](const char *name, qint64 v) {
        m_oack += name + QByteArray(1, '\0') + QByteArray::number(v) + '\0';
    };
    for (const auto &[name, value] : T.Options) {
        bool ok = false;
        const qint64 v = value.toLongLong(&ok);
        if (!ok)
            continue;
        if (name == QLatin1String("blksize") && v >= 8) {
            m_blksize = int(qMin<qint64>(v, 65464));
            option("blksize", m_blksize);
        } else if (name == QLatin1String("timeout") && v >= 1 && v <= qMin(255, m_srv.MaxOptionTimeoutS)) {
            m_timeoutMs = int(v * 1000);
            option("timeout", v);
        } else if (name == QLatin1String("tsize")) {
            if (T.Req.Write) {
                option("tsize", v);
            } else if (!m_netascii) {
                // An empty file goes without its size: clients such as curl take a tsize of 0
                // in an OACK for an error.
                struct stat st {};
                fstat(m_fd, &st);
                if (st.st_size > 0)
                    option("tsize", qint64(st.st_size));
            }
        }
    }
    if (!m_oack.isEmpty())
        m_oack = u16(opOack) + m_oack;
}

qsizetype TTftpServer::TransferRun::receive(qint64 deadline)
{
    for (;;) {
        const qint64 left = deadline - nowMs();
        if (m_srv.m_stop || left <= 0)
            return 0;
        pollfd p{m_sock, POLLIN, 0};
        const int r = poll(&p, 1, int(qMin(left, StopCheckMs)));
        if (r < 0 && errno != EINTR)
            return -1;
        if (r <= 0)
            continue;
        const ssize_t n = ::recv(m_sock, m_in.data(), size_t(m_in.size()), 0);
        if (n > 0)
            m_answered = true;
        return n < 0 ? -1 : qsizetype(n);
    }
}

bool TTftpServer::TransferRun::sendAndWaitAck(const QByteArray &pkt, quint16 block)
{
    for (int attempt = 0; attempt < m_srv.Retries && !m_srv.m_stop; ++attempt) {
        if (!send(pkt))
            return false;
        const qint64 deadline = waitEnd();
        for (;;) {
            const qsizetype n = receive(deadline);
            if (n == 0 && unansweredTooLong())
                return false;
            if (n == 0)
                break; // time-out: send again
            if (n < 0)
                return false;
            if (n >= 4 && rd16(m_in, 0) == opAck) {
                if (rd16(m_in, 2) == block)
                    return true;
                continue; // an old ACK: keep waiting
            }
            if (n >= 2 && rd16(m_in, 0) == opError)
                return false;
        }
    }
    return false;
}

// ---- read request: the server sends ------------------------------------------------------------

bool TTftpServer::TransferRun::fillPending(QByteArray &pending, QByteArray &raw, bool &eof)
{
    while (!eof && pending.size() < m_blksize) {
        const ssize_t n = ::read(m_fd, raw.data(), size_t(raw.size()));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        if (n == 0) {
            eof = true;
            break;
        }
        if (m_netascii)
            toNetascii(raw.constData(), n, pending);
        else
            pending.append(raw.constData(), n);
    }
    return true;
}

bool TTftpServer::TransferRun::readLoop()
{
    if (!m_oack.isEmpty() && !sendAndWaitAck(m_oack, 0))
        return false;
    QByteArray pending;
    QByteArray raw(qMax(m_blksize, 4096), Qt::Uninitialized);
    bool eof = false;
    quint16 block = 1;
    for (;;) {
        if (!fillPending(pending, raw, eof)) {
            // The transfer ends with the error; no short block may pass for the end of the file.
            send(errorPacket(0, QStringLiteral("Read error")));
            return false;
        }
        const QByteArray chunk = pending.left(m_blksize);
        pending.remove(0, chunk.size());
        if (!sendAndWaitAck(u16(opData) + u16(block) + chunk, block))
            return false;
        if (chunk.size() < m_blksize)
            return true;
        ++block; // rolls over from 65535 to 0
    }
}

// ---- write request: the server receives -------------------------------------------------------

QByteArray TTftpServer::TransferRun::dataOf(qsizetype len)
{
    if (!m_netascii)
        return QByteArray(m_in.constData() + 4, len);
    // CR LF becomes LF, CR NUL a bare CR; a CR at the end of a block waits for the next one.
    QByteArray data;
    for (qsizetype i = 0; i < len; ++i) {
        const char c = m_in[4 + i];
        if (m_pendingCr) {
            m_pendingCr = false;
            if (c == '\n') {
                data += '\n';
                continue;
            }
            data += '\r';
            if (c == '\0')
                continue;
        }
        if (c == '\r')
            m_pendingCr = true;
        else
            data += c;
    }
    return data;
}

bool TTftpServer::TransferRun::writeAll(const QByteArray &data)
{
    qsizetype w = 0;
    while (w < data.size()) {
        const ssize_t k = ::write(m_fd, data.constData() + w, size_t(data.size() - w));
        if (k < 0 && errno == EINTR)
            continue;
        if (k <= 0)
            return false;
        w += k;
    }
    return true;
}

void TTftpServer::TransferRun::lingerForRepeat(quint16 blk, const QByteArray &ackPkt)
{
    m_timeoutMs = qMin(m_timeoutMs, 500);
    for (int i = 0; i < 2; ++i) {
        const qsizetype m = receive(nowMs() + m_timeoutMs);
        if (m >= 4 && rd16(m_in, 0) == opData && rd16(m_in, 2) == blk)
            send(ackPkt);
        else
            break;
    }
}

bool TTftpServer::TransferRun::writeLoop()
{
    quint16 expect = 1;
    QByteArray ackPkt = m_oack.isEmpty() ? u16(opAck) + u16(0) : m_oack;
    int tries = 0;
    send(ackPkt);
    qint64 deadline = waitEnd();
    for (;;) {
        if (m_srv.m_stop)
            return false;
        const qsizetype n = receive(deadline);
        if (n < 0)
            return false;
        if (n == 0) {
            if (m_srv.m_stop || ++tries >= m_srv.Retries || unansweredTooLong())
                return false;
            send(ackPkt);
            deadline = waitEnd();
            continue;
        }
        if (n >= 2 && rd16(m_in, 0) == opError)
            return false;
        if (n < 4 || rd16(m_in, 0) != opData)
            continue;
        const quint16 blk = rd16(m_in, 2);
        if (blk != expect) {
            if (blk == quint16(expect - 1))
                send(ackPkt); // our ACK was lost: repeat it
            continue;
        }
        tries = 0;
        const qsizetype len = n - 4;
        if (!writeAll(dataOf(len))) {
            send(errorPacket(3, QStringLiteral("Disk full or allocation exceeded")));
            return false;
        }
        ackPkt = u16(opAck) + u16(blk);
        const bool last = len < m_blksize;
        if (last) {
            if (m_pendingCr)
                (void)!::write(m_fd, "\r", 1);
            // The file is whole: the program hears of it before the client does, so a client
            // that sees the last ACK finds the file in place.
            m_completed = true;
            if (m_srv.OnTransferComplete)
                m_srv.OnTransferComplete(T.Req, true);
        }
        send(ackPkt);
        deadline = waitEnd();
        ++expect;
        if (last) {
            lingerForRepeat(blk, ackPkt);
            return true;
        }
    }
}
