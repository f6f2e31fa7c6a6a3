// Helpers of the rack tests: a window that records the rack's action messages, the log lines
// queued meanwhile, and plain loopback sockets as peers.
#pragma once

#include "core/datadefs_log.h"
#include "platform/winmsg.h"
#include "tests/common/testutil.h"

#include <QApplication>
#include <QList>
#include <QObject>
#include <QPair>
#include <QStringList>
#include <QTimer>

#include <arpa/inet.h>
#include <fcntl.h>
#include <functional>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace racktest {

// Runs Answer on the next modal dialog of type D (set up before the call that opens it).
template <typename D>
void answerDialog(std::function<void(D *)> Answer)
{
    // The timer lives on the heap because this function returns before the dialog opens; it then
    // fires inside the dialog's own event loop.
    auto *poll = new QTimer;
    poll->setInterval(5);
    QObject::connect(poll, &QTimer::timeout, poll, [poll, Answer] {
        // The cast gives null both when no modal widget is open and when it is of another type;
        // the timer then looks again 5 ms later.
        auto *d = dynamic_cast<D *>(QApplication::activeModalWidget());
        if (!d)
            return;
        // The timer is stopped before Answer runs, since Answer may enter another event loop in
        // which it would fire again. It cannot be deleted directly inside its own signal, hence
        // deleteLater.
        poll->stop();
        poll->deleteLater();
        Answer(d);
    });
    poll->start();
}

// Records every window message it gets as {code, lParam}.
class TMsgSink : public QObject {
public:
    TMsgSink() : m_handle(this) {}
    ~TMsgSink() override { m_handle.Drop(); }
    HWND Handle() const { return m_handle.Handle(); }
    QList<QPair<qint64, qint64>> Msgs;
    int Count(qint64 code) const
    {
        int n = 0;
        for (const auto &m : Msgs)
            if (m.first == code)
                ++n;
        return n;
    }
    bool event(QEvent *e) override
    {
        if (TWinMessageEvent *m = AsWinMessage(e)) {
            // WParam goes first because Count compares its code with that half of the pair.
            Msgs.append({m->WParam, m->LParam});
            return true;
        }
        return QObject::event(e);
    }

private:
    TWindowHandle m_handle;
};

// Collects the queued log lines as they arrive.
class TLogLines {
public:
    // Lines queued before this object existed are taken and discarded, so they cannot satisfy a
    // later search.
    TLogLines() { TakeLogEntries(); }
    // Taking empties the queue, so the lines are added to m_lines and kept. Has and CountOf
    // therefore also see lines fetched by earlier calls.
    QStringList &Take()
    {
        for (const TLogListEntry &e : TakeLogEntries())
            m_lines << LogEntryText(e);
        return m_lines;
    }
    bool WaitFor(const QString &part, int boundMs = 10000)
    {
        return zeltest::waitFor([&] { return Has(part); }, boundMs);
    }
    bool Has(const QString &part)
    {
        for (const QString &l : Take())
            if (l.contains(part))
                return true;
        return false;
    }
    int CountOf(const QString &part)
    {
        int n = 0;
        // Lines are counted, not occurrences: a line that contains part twice adds one.
        for (const QString &l : Take())
            if (l.contains(part))
                ++n;
        return n;
    }

private:
    QStringList m_lines;
};

// A plain socket on 127.0.0.1.
class TPeer {
public:
    explicit TPeer(bool udp) : m_fd(::socket(AF_INET, udp ? SOCK_DGRAM : SOCK_STREAM, 0)), m_udp(udp)
    {
        // The port stays 0, so the system picks a free one at bind, and Port reads it back.
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(m_fd, reinterpret_cast<sockaddr *>(&a), sizeof a);
    }
    ~TPeer() { Close(); }
    void Close()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        // Resetting to -1 lets Close run again from the destructor without closing a descriptor
        // number that has since been given to something else.
        m_fd = -1;
    }
    int Port() const
    {
        sockaddr_in a{};
        socklen_t l = sizeof a;
        ::getsockname(m_fd, reinterpret_cast<sockaddr *>(&a), &l);
        return ntohs(a.sin_port);
    }
    bool Connect(int port)
    {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(quint16(port));
        return ::connect(m_fd, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0;
    }
    bool Send(const QByteArray &d, int port = 0)
    {
        // A UDP peer with a port sends there without Connect; otherwise the connected peer is
        // used, and a TCP socket ignores port.
        if (m_udp && port) {
            sockaddr_in a{};
            a.sin_family = AF_INET;
            a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            a.sin_port = htons(quint16(port));
            return ::sendto(m_fd, d.constData(), size_t(d.size()), 0, reinterpret_cast<sockaddr *>(&a), sizeof a) ==
                   d.size();
        }
        // MSG_NOSIGNAL turns a send to a closed peer into false instead of a SIGPIPE that would
        // end the test program. A partial send also counts as false.
        return ::send(m_fd, d.constData(), size_t(d.size()), MSG_NOSIGNAL) == d.size();
    }
    // What arrives within boundMs (returns early once want bytes are there).
    QByteArray Recv(int want, int boundMs = 5000)
    {
        QByteArray got;
        // A single recv blocks for at most 50 ms, so waitFor regains control in time to check its
        // bound.
        timeval tv{0, 50000};
        ::setsockopt(m_fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        zeltest::waitFor(
            [&] {
                char buf[4096];
                const ssize_t n = ::recv(m_fd, buf, sizeof buf, 0);
                if (n > 0)
                    got.append(buf, int(n));
                // want is a minimum: one read can bring up to 4096 bytes, so the result may be
                // longer. If too little arrives, what is there is returned once the bound has
                // passed.
                return got.size() >= want;
            },
            boundMs);
        return got;
    }
    // A listening TCP socket (backlog b).
    bool Listen(int b = 5) { return ::listen(m_fd, b) == 0; }
    // This blocks until a peer connects. The caller owns the returned descriptor and must close
    // it, as Close deals with m_fd alone.
    int Accept() { return ::accept(m_fd, nullptr, nullptr); }
    int Fd() const { return m_fd; }

private:
    int m_fd;
    bool m_udp;
};

} // namespace racktest
