#include "sniffer/cl_sender.h"

#include "core/ipcbinding.h"

#include <QDateTime>
#include <cstdlib>
#include <exception>
#include <sys/stat.h>
#include <unistd.h>

// ---- whose receiver -----------------------------------------------------------------------

namespace {

bool parseUid(const char *s, uid_t &uid)
{
    if (!s || !*s)
        return false;
    char *end = nullptr;
    errno = 0;
    const unsigned long v = std::strtoul(s, &end, 10);
    if (errno != 0 || !end || *end || v > 0xFFFFFFFEul)
        return false;
    uid = uid_t(v);
    return true;
}

} // namespace

uid_t InvokingUid()
{
    if (geteuid() == 0) {
        uid_t u = 0;
        if (parseUid(std::getenv("SUDO_UID"), u) || parseUid(std::getenv("PKEXEC_UID"), u))
            return u;
    }
    return getuid();
}

QString IpcServerDir()
{
    const char *xdg = std::getenv("XDG_RUNTIME_DIR");
    if (xdg && xdg[0] == '/')
        return QString::fromLocal8Bit(xdg) + QStringLiteral("/quillipc");
    return QStringLiteral("/tmp/quillipc-") + QString::number(geteuid());
}

bool ReceiverOwnerAllowed(QString *why)
{
    // The library works in $XDG_RUNTIME_DIR/quillipc (belonging to the owner of
    // XDG_RUNTIME_DIR) or in /tmp/quillipc-<euid> (ours), and talks only to servers of its own
    // user, root, or that owner. So the owner decides whose receivers can be reached.
    uid_t owner = geteuid();
    const char *xdg = std::getenv("XDG_RUNTIME_DIR");
    if (xdg && xdg[0] == '/') {
        struct stat st {};
        if (stat(xdg, &st) != 0 || !S_ISDIR(st.st_mode)) {
            if (why)
                *why = QStringLiteral("no runtime directory");
            return false;
        }
        owner = st.st_uid;
    }
    const QByteArray dir = IpcServerDir().toLocal8Bit();
    struct stat ds {};
    if (lstat(dir.constData(), &ds) == 0 && (!S_ISDIR(ds.st_mode) || ds.st_uid != owner || (ds.st_mode & 022))) {
        if (why)
            *why = QStringLiteral("unsafe IPC directory (owner uid %1)").arg(ds.st_uid);
        return false;
    }
    if (owner == 0 || owner == geteuid() || owner == InvokingUid())
        return true;
    if (why)
        *why = QStringLiteral("receiver of another user (uid %1)").arg(owner);
    return false;
}

// ---- the sender thread --------------------------------------------------------------------

TSenderThread::TSenderThread(bool createSuspended, const TConfigData &config, TSniffIpcQueue *queue, void *client,
                             qint32 index)
    : TThread(createSuspended), Queue(queue), Config(config), Client(client), Index(index)
{
    SetStackSize(4 * 1024 * 1024);
}

TSenderThread::~TSenderThread()
{
    if (Started()) {
        Terminate();
        WaitFor(-1);
    }
}

void TSenderThread::Execute()
{
    qint64 checkedAt = 0;
    while (!Terminated()) {
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        if (now - checkedAt >= 50 || now < checkedAt) {
            checkedAt = now;
            ReceiverRunning.store(Client && sIpcServerRunning ? sIpcServerRunning(Client) != 0 : Client != nullptr);
        }
        qsizetype rest = 0;
        QList<PSnifferIpcEntry> batch = Queue ? Queue->Take(10, &rest) : QList<PSnifferIpcEntry>();
        for (PSnifferIpcEntry e : batch) {
            // A stop request is served between two messages: a receiver that stops reading
            // holds a send for a few seconds at most.
            if (!Terminated() && e && e->Len > 0 && Config.Protocol == sniff::protIpc && Client && sIpcSendStringMsg) {
                QByteArray text = e->Data.left(e->Len);
                try {
                    if (sIpcSendStringMsg(Client, text.constData()) == 0)
                        Sent.fetch_add(1);
                    else
                        Lost.fetch_add(1);
                } catch (const std::exception &) {
                    Lost.fetch_add(1);
                    SniffQueueLog(QStringLiteral("send IPC message general error"), lvError);
                }
            }
            delete e;
        }
        // More than a batch waiting: go on at once, else rest a pass.
        if (rest == 0)
            Sleep(10);
    }
}

// ---- the proxy sender ---------------------------------------------------------------------

TProxySender::TProxySender(qint32 index, const TConfigData &config, TSniffIpcQueue *queue)
    : Config(config), Index(index), Queue(queue)
{
    ReconnectTimer.setInterval(Config.ReconnectTime * 1000);
    QObject::connect(&ReconnectTimer, &QTimer::timeout, [this] { ReconnectTimerTimer(); });
    if (Config.Protocol == sniff::protIpc)
        CreateClient();
}

TProxySender::~TProxySender()
{
    ReconnectTimer.stop();
    StopSenderThread();
    Disconnect();
}

void TProxySender::message(const QString &text)
{
    if (OnMessage)
        OnMessage(text);
}

void TProxySender::CreateClient()
{
    if (!sIpcCreateClient)
        return;
    try {
        void *c = nullptr;
        if (sIpcCreateClient(&c) == 0)
            Client = c;
    } catch (const std::exception &) {
        SniffQueueLog(QStringLiteral("create IPC-Client general error"), lvError);
    }
}

void TProxySender::Start()
{
    Connect();
}

void TProxySender::Connect()
{
    if (Config.Protocol != sniff::protIpc)
        return;
    if (!Client)
        CreateClient();
    if (!Client)
        return;
    if (!ReconnectTimer.isActive())
        ReconnectTimer.start();
    if (!sIpcStartClient)
        return;
    if (Connected)
        return;
    QString why;
    if (!ReceiverOwnerAllowed(&why)) {
        const QString text = QStringLiteral("filter_%1: IPC not sent to %2: %3").arg(Index).arg(Config.IpcId, why);
        if (text != m_refused) {
            m_refused = text;
            message(text);
        }
        Disconnect();
        return;
    }
    m_refused.clear();
    const QByteArray id = Config.IpcId.toUtf8();
    if (sIpcStartClient(Client, id.constData()) == 0) {
        Connected = true;
        StartSenderThread();
    } else {
        Disconnect();
    }
}

void TProxySender::Disconnect()
{
    // The client is never released under a running sender thread.
    StopSenderThread();
    if (Client && sIpcFreeClient) {
        try {
            sIpcFreeClient(Client);
        } catch (const std::exception &) {
            SniffQueueLog(QStringLiteral("free IPC-Client general error"), lvError);
        }
    }
    Client = nullptr;
    Connected = false;
}

bool TProxySender::IsConnected()
{
    return Client && Connected && SenderThread && SenderThread->ReceiverRunning.load();
}

void TProxySender::StopSenderThread()
{
    if (!SenderThread)
        return;
    SenderThread->Terminate();
    SenderThread->WaitFor(-1);
    delete SenderThread;
    SenderThread = nullptr;
}

void TProxySender::StartSenderThread()
{
    StopSenderThread();
    if (!Client || !Queue || !Connected)
        return;
    SenderThread = new TSenderThread(true, Config, Queue, Client, Index);
    if (!SenderThread->Start()) {
        SniffQueueLog(QStringLiteral("start IPC sender thread failed"), lvError);
        delete SenderThread;
        SenderThread = nullptr;
    }
}

void TProxySender::ReconnectTimerTimer()
{
    ReportDrops();
    // While a sender thread runs, it alone talks to the library about the receiver.
    if (Client &&
        (SenderThread ? !SenderThread->ReceiverRunning.load() : (sIpcServerRunning && sIpcServerRunning(Client) == 0)))
        Disconnect();
    Connect();
}

void TProxySender::ReportDrops()
{
    if (!Queue)
        return;
    const qint64 d = Queue->Dropped();
    if (d > ReportedDrops) {
        message(QStringLiteral("filter_%1: IPC queue full, %2 packets not forwarded (%3 in all)")
                    .arg(Index)
                    .arg(d - ReportedDrops)
                    .arg(d));
        ReportedDrops = d;
    }
}
