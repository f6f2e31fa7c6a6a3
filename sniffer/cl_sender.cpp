#include "sniffer/cl_sender.h"

#include "core/ipcbinding.h"
#include "core/ownerfile.h"

#include <QDateTime>
#include <QFileInfo>
#include <cstdlib>
#include <exception>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

// ---- whose receiver -----------------------------------------------------------------------

uid_t InvokingUid()
{
    return OwnerOnlyInvokingUid();
}

namespace {
// Set by UseInvokingUserIpc when the library is to work as the invoking user in its fallback
// folder (/tmp/quillipc-<uid>); 0 otherwise.
uid_t g_ipcAsUid = 0;
} // namespace

QString UseInvokingUserIpc()
{
    g_ipcAsUid = 0;
    const char *xdg = std::getenv("XDG_RUNTIME_DIR");
    const uid_t uid = InvokingUid();
    if (geteuid() != 0 || uid == 0 || (xdg && xdg[0] == '/'))
        return QString();
    const QByteArray run = "/run/user/" + QByteArray::number(uint(uid));
    struct stat st {};
    if (stat(run.constData(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == uid) {
        // Called at the start before the senders run; no thread of ours reads the environment.
        setenv("XDG_RUNTIME_DIR", run.constData(), 1); // NOLINT(concurrency-mt-unsafe)
        return QStringLiteral("IPC receivers of user %1 in %2/quillipc").arg(uid).arg(QString::fromLatin1(run));
    }
    g_ipcAsUid = uid;
    return QStringLiteral("IPC receivers of user %1 in /tmp/quillipc-%1").arg(uid);
}

TAsIpcUser::TAsIpcUser()
{
    // Only this thread's effective user changes (the raw call, not the process-wide wrapper),
    // and it keeps root as its saved user to return to.
    if (g_ipcAsUid != 0 && geteuid() == 0)
        m_switched = syscall(SYS_setresuid, -1, g_ipcAsUid, -1) == 0;
}

TAsIpcUser::~TAsIpcUser()
{
    if (m_switched)
        syscall(SYS_setresuid, -1, 0, -1);
}

QString IpcServerDir()
{
    if (g_ipcAsUid != 0)
        return QStringLiteral("/tmp/quillipc-") + QString::number(g_ipcAsUid);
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
    uid_t owner = g_ipcAsUid != 0 ? g_ipcAsUid : geteuid();
    const char *xdg = std::getenv("XDG_RUNTIME_DIR");
    if (g_ipcAsUid == 0 && xdg && xdg[0] == '/') {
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
                             qint32 index, TSniffLogQueue &log)
    : TThread(createSuspended), Queue(queue), Config(config), Client(client), Index(index), Log(log)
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
    // Reconnects inside a send look for the receiver where the sender found it.
    const TAsIpcUser asUser;
    qint64 checkedAt = 0;
    while (!Terminated()) {
        qsizetype rest = 0;
        QList<PSnifferIpcEntry> batch = Queue ? Queue->Take(256, &rest) : QList<PSnifferIpcEntry>();
        // With nothing to send, a look every 50 ms whether the receiver has ended (its
        // connection closed). While records flow only a failed send makes it look.
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        if (batch.isEmpty() && !ReceiverGone.load() && (now - checkedAt >= 50 || now < checkedAt)) {
            checkedAt = now;
            if (Client && sIpcServerRunning && sIpcServerRunning(Client) == 0)
                ReceiverGone.store(true);
        }
        for (PSnifferIpcEntry e : batch) {
            if (!e || e->Len <= 0) {
                delete e;
                continue;
            }
            // A stop request is served between two messages: a receiver that stops reading
            // holds a send for a few seconds at most. What is not sent then is lost.
            if (Terminated() || ReceiverGone.load() || Config.Protocol != sniff::protIpc || !Client ||
                !sIpcSendStringMsg) {
                Lost.fetch_add(1);
                delete e;
                continue;
            }
            QByteArray text = e->Data.left(e->Len);
            try {
                if (sIpcSendStringMsg(Client, text.constData()) == 0) {
                    Sent.fetch_add(1);
                } else {
                    Lost.fetch_add(1);
                    // A busy receiver is still there; only one that no longer runs is gone.
                    if (!sIpcServerRunning || sIpcServerRunning(Client) == 0)
                        ReceiverGone.store(true);
                }
            } catch (const std::exception &) {
                Lost.fetch_add(1);
                Log.QueueLog(QStringLiteral("send IPC message general error"), lvError);
            }
            delete e;
        }
        // More than a batch waiting: go on at once, else rest a pass.
        if (rest == 0)
            Sleep(10);
    }
}

// ---- the proxy sender ---------------------------------------------------------------------

TProxySender::TProxySender(qint32 index, const TConfigData &config, TSniffIpcQueue *queue, TSniffLogQueue &log)
    : Config(config), Index(index), Queue(queue), Log(log)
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
        Log.QueueLog(QStringLiteral("create IPC-Client general error"), lvError);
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
    const TAsIpcUser asUser;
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
        m_missing.clear();
        m_toldMissing.clear();
        StartSenderThread();
    } else {
        // Told at the next tick, when the receiver is still missing then.
        m_missing =
            QStringLiteral("filter_%1: no IPC receiver %2 found in %3").arg(Index).arg(Config.IpcId, IpcServerDir());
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
            Log.QueueLog(QStringLiteral("free IPC-Client general error"), lvError);
        }
    }
    Client = nullptr;
    Connected = false;
}

bool TProxySender::IsConnected()
{
    return Client && Connected && SenderThread && !SenderThread->ReceiverGone.load();
}

void TProxySender::StopSenderThread()
{
    if (!SenderThread)
        return;
    SenderThread->Terminate();
    SenderThread->WaitFor(-1);
    m_lostBefore += SenderThread->Lost.load();
    m_sentBefore += SenderThread->Sent.load();
    delete SenderThread;
    SenderThread = nullptr;
}

void TProxySender::StartSenderThread()
{
    StopSenderThread();
    if (!Client || !Queue || !Connected)
        return;
    SenderThread = new TSenderThread(true, Config, Queue, Client, Index, Log);
    if (!SenderThread->Start()) {
        Log.QueueLog(QStringLiteral("start IPC sender thread failed"), lvError);
        delete SenderThread;
        SenderThread = nullptr;
    }
}

void TProxySender::ReconnectTimerTimer()
{
    ReportDrops();
    if (!m_missing.isEmpty() && m_missing != m_toldMissing) {
        m_toldMissing = m_missing;
        message(m_missing);
    }
    // While a sender thread runs, it alone talks to the library about the receiver.
    bool gone = false;
    if (Client) {
        if (SenderThread) {
            gone = SenderThread->ReceiverGone.load();
        } else if (sIpcServerRunning) {
            const TAsIpcUser asUser;
            gone = sIpcServerRunning(Client) == 0;
        }
    }
    if (gone)
        Disconnect();
    Connect();
}

qint64 TProxySender::Lost() const
{
    return m_lostBefore + (SenderThread ? SenderThread->Lost.load() : 0);
}

qint64 TProxySender::Sent() const
{
    return m_sentBefore + (SenderThread ? SenderThread->Sent.load() : 0);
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
    const qint64 skipped = Skipped;
    const qint64 lost = Lost();
    const qint64 k = skipped + lost - m_reportedSkipped - m_reportedLost;
    if (k > 0) {
        message(QStringLiteral("filter_%1: %2 packets not forwarded (receiver not reached: %3, send failed: %4)")
                    .arg(Index)
                    .arg(k)
                    .arg(skipped - m_reportedSkipped)
                    .arg(lost - m_reportedLost));
        m_reportedSkipped = skipped;
        m_reportedLost = lost;
    }
}
