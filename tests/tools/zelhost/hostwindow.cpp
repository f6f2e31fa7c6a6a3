#include "tests/tools/zelhost/hostwindow.h"

#include "core/GenRout.h"
#include "core/datadefs_log.h"
#include "core/trafficlog.h"
#include "tests/tools/zelhost/hostlog.h"
#include "core/thrdrecording.h"
#include "tests/tools/zelhost/hostautoresp.h"

#include <cstdio>

namespace {
std::mutex g_printMutex;
}

THostWindow::THostWindow(const THostOptions &opts) : m_opts(opts) {}

THostWindow::~THostWindow()
{
    m_winHandle.Drop();
    FreeServer();
}

void THostWindow::PrintLine(const QString &line)
{
    QByteArray b = line.toUtf8();
    b.append('\n');
    std::lock_guard<std::mutex> lk(g_printMutex);
    std::fwrite(b.constData(), 1, static_cast<size_t>(b.size()), stdout);
    std::fflush(stdout);
    // With the log window running the line also goes to the log (and its daily file).
    if (HostLogQueueing.load(std::memory_order_relaxed))
        QueueLog(line, lvInfo);
}

bool THostWindow::OpenServer()
{
    if (m_opts.Udp) {
        m_server = std::make_unique<TUDPServer>(m_opts.Port);
        m_server->SetBindIp(m_opts.BindAddr);
    } else {
        m_server =
            std::make_unique<TTCPServer>(m_opts.Bind ? m_opts.BindAddr : QStringLiteral("127.0.0.1"), m_opts.Port);
    }
    m_server->SetBind(m_opts.Bind);
    m_server->MaxClients.store(m_opts.MaxClients);
    m_server->OnEvent = [this](TConnection *s, TConnectionEvent e, qint32 id, qint32 ip, qint32 port) {
        OnNetEvent(s, e, id, ip, port);
    };
    m_server->OnData = [this](TConnection *s, const char *d, qint32 n, qint32 id, qint32 ip, qint32 port) {
        OnNetData(s, d, n, id, ip, port);
    };
    if (!m_server->Open()) {
        std::fprintf(stderr, "zelhost: open failed: error:%d(%s)\n", m_server->LastError(),
                     qPrintable(m_server->LastErrorText()));
        return false;
    }
    std::fprintf(stderr, "zelhost: listening on %s:%d\n", qPrintable(m_server->GetLocalIp()), m_server->GetLocalPort());
    return true;
}

void THostWindow::FreeServer()
{
    if (m_server) {
        // The end of every client and of the server is still reported before the object goes.
        m_server->Close();
        for (int i = 0; i < 1000 && ConnectionThreadCount() > 0; ++i)
            TThread::Sleep(10);
        m_server.reset();
    }
}

HWND THostWindow::Handle() const
{
    return m_winHandle.Handle();
}

void THostWindow::LogClientMsg(const QString &text, PClientListEntry client, TLogLevel level)
{
    Q_UNUSED(client);
    Q_UNUSED(level);
    PrintLine(text);
}

void THostWindow::SendToClient(const QString &text, const QString &origText, bool isText, PClientListEntry client,
                               PDataPacket packet)
{
    Q_UNUSED(origText);
    Q_UNUSED(client);
    if (packet || text.isEmpty() || !IsConnectionActive())
        return;
    const QByteArray bytes = isText ? text.toUtf8() : QByteArray::fromHex(text.toLatin1());
    if (m_server->IsTcp)
        m_server->SendStringToClient(-1, bytes);
    else
        m_server->ReplyString(bytes);
}

bool THostWindow::IsConnectionActive() const
{
    return m_server && m_server->Active.load();
}

QString THostWindow::Prefix(const TPeer &p)
{
    const QString addr = LongIntToIp(p.Ip) + QLatin1Char('.') + QString::number(p.Port);
    if (p.Id != -1)
        return QLatin1Char('[') + QString::number(p.Id) + QStringLiteral("]-") + addr + QLatin1Char(' ');
    return addr + QLatin1Char(' ');
}

bool THostWindow::FindPeer(qint32 id, qint32 ip, qint32 port, bool create, TPeer *out)
{
    std::lock_guard<std::mutex> lk(m_peerMutex);
    if (!m_opts.Udp) {
        auto it = m_tcpPeers.constFind(id);
        if (it == m_tcpPeers.constEnd())
            return false;
        *out = *it;
        return true;
    }
    if (port == 0)
        return false;
    const quint64 key = (quint64(quint32(ip)) << 16) | quint16(port);
    auto it = m_udpPeers.constFind(key);
    if (it != m_udpPeers.constEnd()) {
        *out = *it;
        return true;
    }
    if (!create)
        return false;
    TPeer p{-1, ip, port};
    m_udpPeers.insert(key, p);
    *out = p;
    return true;
}

void THostWindow::OnNetEvent(TConnection *sender, TConnectionEvent event, qint32 id, qint32 ip, qint32 port)
{
    const QString text = TConnection::GetEventText(event);
    if (event == ceNewSocket) {
        PrintLine(QStringLiteral("event : ") + text);
        return;
    }
    if (sender->IsTcp && event == ceJoined) {
        // The client's address and port come from its socket.
        TPeer p{id, ip, port};
        QString ipText;
        qint32 cport = 0;
        if (sender->GetClientPeer(id, &ipText, &cport)) {
            p.Ip = IpToLongInt(ipText);
            p.Port = cport;
        }
        std::lock_guard<std::mutex> lk(m_peerMutex);
        m_tcpPeers.insert(id, p);
    }
    TPeer p;
    if (FindPeer(id, ip, port, false, &p)) {
        if (event == ceError)
            PrintLine(Prefix(p) + QStringLiteral("error:") + QString::number(sender->LastError()) + QLatin1Char('(') +
                      sender->LastErrorText() + QLatin1Char(')'));
        else
            PrintLine(Prefix(p) + text);
        return;
    }
    switch (event) {
    case ceError:
        std::fprintf(stderr, "zelhost: error:%d(%s)\n", sender->LastError(), qPrintable(sender->LastErrorText()));
        PrintLine(text);
        break;
    case ceDisconnected:
    case ceListening: PrintLine(text); break;
    default: PrintLine(QStringLiteral("event from unknown Client : ") + text); break;
    }
}

void THostWindow::OnNetData(TConnection *sender, const char *data, qint32 size, qint32 id, qint32 ip, qint32 port)
{
    QueueRecordingBlock(data, size); // only while a recording runs
    if (m_opts.Echo) {
        // Back to its sender first, then the log lines.
        if (sender->IsTcp)
            sender->SendBufferToClient(id, data, size);
        else
            sender->SendTo(data, size, ip, port);
    }
    TPeer p{id, ip, port};
    FindPeer(id, ip, port, true, &p);
    // Only what a log line keeps is formatted, however large the chunk.
    const QString hex = m_opts.NoHex ? QString() : QLatin1Char(' ') + TrafficLogHex(data, size, LogProps.EntryLen);
    const QString prefix = Prefix(p);
    const QString len = QLatin1Char('[') + QString::number(size) + QLatin1Char(']');
    PrintLine(prefix + QStringLiteral("rcvd: ") + len + hex);
    HostAutoRespData(sender, data, size, id, ip, port); // only while automatic response runs
    if (m_opts.Echo)
        PrintLine(prefix + QStringLiteral("send: ") + len + hex);
}
