// The rack's IPC proxies at run time (see the header).
#include "rack/thrd_proxy.h"

#include "core/GenRout.h"
#include "core/datadefs_log.h"
#include "core/ipcbinding.h"
#include "rack/cl_ZelRackClient.h"
#include "rack/rackclientreg.h"

#include <QDateTime>
#include <QStringList>
#include <chrono>
#include <exception>

namespace {

// The proxy thread whose poll is under way on this thread (the callback has no user data).
thread_local TProxyThread *t_polling = nullptr;

void logInfo(const QString &Text)
{
    QueueLog(Text, lvInfo);
}

// Used when a start fails: bError is left as the caller set it, and the record forgets the handle
// even when the library cannot free it or the free fails.
void freeServer(TProxyListEntry &Proxy)
{
    void *srv = Proxy.IpcServer;
    Proxy.IpcServer = nullptr; // never handed to the library again
    if (!srv || !sIpcFreeServer)
        return;
    try {
        if (sIpcFreeServer(srv) != 0)
            logInfo(QStringLiteral("free IPC-Server failed"));
    } catch (const std::exception &) {
        logInfo(QStringLiteral("free IPC-Server general error"));
    }
}

} // namespace

// Until a rack message chooses otherwise, every client of the proxy is a target, so both lists
// begin as the same copy. The server must be started before this, because m_server is const and a
// later handle would not reach the thread.
TProxyThread::TProxyThread(const TProxyListEntry &Proxy, TSendFn Send)
    : TThread(true), m_server(Proxy.IpcServer), m_ipcId(Proxy.sIpcId), m_zelRackMsg(Proxy.bZelRackMsg),
      m_prefix(Proxy.sMsgPrfx), m_send(std::move(Send)), m_clients(Proxy.ZelRackClients),
      m_targets(Proxy.ZelRackClients)
{
    m_intake.reserve(IntakeMax);
}

TProxyThread::~TProxyThread()
{
    Stop();
}

void TProxyThread::Stop()
{
    Terminate();
    // The flag is set before this lock is taken, so a waiting thread either sees it in its
    // predicate or is already asleep when the notify comes. Without the lock the notify could fall
    // between the two and the wait would run its full 100 ms.
    std::lock_guard<std::mutex> lk(m_waitMutex);
    m_wake.notify_all();
}

// Removing the only chosen target does not bring back the others: with clients 1, 2, 3 and target
// 2, removing 2 leaves clients 1, 3 and no target, so messages are dropped until a rack message
// chooses again.
void TProxyThread::RemoveSlot(qint32 SlotIndex)
{
    std::lock_guard<std::mutex> lk(m_mutex);
    m_clients.removeAll(SlotIndex);
    m_targets.removeAll(SlotIndex);
}

QList<qint32> TProxyThread::Targets() const
{
    std::lock_guard<std::mutex> lk(m_mutex);
    return m_targets;
}

void TProxyThread::OnProxyMessage(void *IpcServer, const char *Text)
{
    TProxyThread *t = t_polling;
    if (!t || !Text || IpcServer != t->m_server)
        return;
    // An exception ends here and does not unwind through the library call that made the callback.
    try {
        t->take(Text);
    } catch (const std::exception &) {
        logInfo(QStringLiteral("Proxy [%1] message general error").arg(t->m_ipcId));
    }
}

void TProxyThread::take(const char *Text)
{
    // Counts every text taken in, including rack messages and those dropped later for want of a
    // target.
    ++m_received;
    m_intake.push_back(QString::fromUtf8(Text));
    // Full: passed on before anything more is read from the server.
    if (qint32(m_intake.size()) >= IntakeMax)
        dispatch();
}

void TProxyThread::Execute()
{
    // Poll and message errors are caught further in; whatever else arrives here ends this thread
    // with a log line.
    try {
        run();
    } catch (const std::exception &) {
        logInfo(QStringLiteral("Proxy [%1] thread general error").arg(m_ipcId));
    }
}

void TProxyThread::run()
{
    const bool poll = m_server != nullptr;
    while (!Terminated()) {
        if (!poll || !sIpcExecOnMsgExt) {
            // No server runs for this proxy: nothing to poll until the end is asked.
            std::unique_lock<std::mutex> lk(m_waitMutex);
            m_wake.wait_for(lk, std::chrono::milliseconds(100), [this] { return Terminated(); });
            continue;
        }
        // Stays 0 when the call throws, so one failed poll logs only the general error and not the
        // failed line too.
        qint32 r = 0;
        bool failed = false;
        t_polling = this;
        try {
            r = sIpcExecOnMsgExt(m_server, 10, 10, &TProxyThread::OnProxyMessage, nullptr, nullptr, nullptr, nullptr);
        } catch (const std::exception &) {
            logInfo(QStringLiteral("OnMsg IPC-Server general error"));
            failed = true;
        }
        // Reached after an exception as well, so the callback finds a thread only while a poll is
        // under way.
        t_polling = nullptr;
        // Runs before the result is looked at: messages taken in before a failed poll still go
        // out, without the 100 ms wait.
        dispatch();
        if (r != 0) {
            logInfo(QStringLiteral("OnMsg IPC-Server failed"));
            failed = true;
        }
        // The mark stays until TakeError reads it, so several failures between two reads show as
        // one. The wait keeps a server that fails at once from spinning this loop.
        if (failed) {
            // Marked for the window, and tried again at the pace of the old poll.
            m_error = true;
            std::unique_lock<std::mutex> lk(m_waitMutex);
            m_wake.wait_for(lk, std::chrono::milliseconds(100), [this] { return Terminated(); });
        }
    }
    // What was taken from the server is passed on before the thread ends.
    dispatch();
    if (m_dropped.load() > 0)
        logInfo(QStringLiteral("Proxy [%1] %2 messages dropped").arg(m_ipcId).arg(m_dropped.load()));
}

void TProxyThread::dispatch()
{
    if (m_intake.empty())
        return;
    std::vector<QString> batch;
    // The intake is emptied before any message is handled, so none is handled twice. The swap also
    // takes its capacity away, hence the new reserve.
    batch.swap(m_intake);
    m_intake.reserve(IntakeMax);
    for (const QString &text : batch) {
        // Caught per message: a failure skips that message's remaining targets, and the next
        // message is still handled.
        try {
            handle(text);
        } catch (const std::exception &) {
            logInfo(QStringLiteral("Proxy [%1] dispatch general error").arg(m_ipcId));
        }
    }
}

void TProxyThread::handle(const QString &Text)
{
    // A text with the prefix never goes out as data, even when its list is unusable, and is not
    // counted as dropped. With prefix "P:", "P:rcl=2" passes on "rcl=2", and the messages behind
    // it in the same batch already go to slot 2 alone.
    if (m_zelRackMsg && !m_prefix.isEmpty() && Text.startsWith(m_prefix, Qt::CaseSensitive)) {
        rackMessage(Text.mid(m_prefix.size()));
        return; // a rack message carries no data
    }
    const QString data = NormalizeHexStr(Text);
    QList<qint32> targets;
    {
        // Copied for each message, so a choice made by the message before it counts, and
        // RemoveSlot never waits for a send.
        std::lock_guard<std::mutex> lk(m_mutex);
        targets = m_targets;
    }
    if (targets.isEmpty()) {
        ++m_dropped;
        if (!m_dropLogged)
            logInfo(QStringLiteral("Proxy [%1] message dropped: no Rack-Clients").arg(m_ipcId));
        m_dropLogged = true;
        return;
    }
    m_dropLogged = false;
    for (qint32 idx : targets) {
        TIpMsg job;
        job.sMsg = data;
        job.sSend = data;
        job.iClient = idx;
        job.iDelay = 0;
        job.bHex = true;
        job.proc_idx = -1;
        // Set only inside the callback, which also reads the rack number and type from the live
        // client. A slot removed after the targets were copied is noticed here. When all targets
        // are gone, the message neither moves m_lastData nor counts as dropped.
        bool found = false;
        RackClients().With(idx, [&](TZelRackClient &c) {
            job.iRack = c.RackNumber();
            job.rclType = c.RackClientType();
            found = true;
        });
        if (!found)
            continue; // the slot is gone
        m_lastData = QDateTime::currentMSecsSinceEpoch();
        if (m_send)
            m_send(job);
    }
}

void TProxyThread::rackMessage(const QString &Rest)
{
    // One "name=value" item: the value of "rcl" (any case), empty for another name.
    const qsizetype eq = Rest.indexOf(QLatin1Char('='));
    // The name is compared untrimmed, up to the first equals sign, so a blank before "rcl" makes
    // the item unknown and the targets stay.
    if (eq < 0 || Rest.left(eq).compare(QLatin1String("rcl"), Qt::CaseInsensitive) != 0)
        return;
    const QString value = Rest.mid(eq + 1);
    if (value.isEmpty())
        return;
    const QStringList entries = value.split(QLatin1Char(','));
    // Held to the end, so reading m_clients and setting m_targets are one step: a slot that
    // RemoveSlot takes out meanwhile cannot come back as a target.
    std::lock_guard<std::mutex> lk(m_mutex);
    // Only an untrimmed first entry counts: "2,*" names slot 2 alone, since the star is no number.
    if (entries.first() == QLatin1String("*")) {
        m_targets = m_clients;
        return;
    }
    QList<qint32> named;
    for (const QString &e : entries) {
        bool ok = false;
        const qint32 idx = e.trimmed().toInt(&ok);
        if (ok)
            named.append(idx);
    }
    // Walking m_clients gives the proxy's order and ignores repeats in the list: with clients 1,
    // 2, 3, "3,x,1,3" chooses 1, 3.
    QList<qint32> chosen;
    for (qint32 idx : m_clients)
        if (named.contains(idx))
            chosen.append(idx);
    if (!chosen.isEmpty())
        m_targets = chosen;
}

// ---- the proxy's server and thread ----------------------------------------------------------

bool StartProxyServer(TProxyListEntry &Proxy)
{
    // The old handle is overwritten without being freed, so a server that still runs must be
    // stopped first, as SetProxyRunning does.
    Proxy.IpcServer = nullptr;
    if (!sIpcCreateServer) {
        logInfo(QStringLiteral("create IPC-Server failed"));
        Proxy.bError = true;
        return false;
    }
    try {
        void *srv = nullptr;
        if (sIpcCreateServer(&srv) > 0) {
            logInfo(QStringLiteral("create IPC-Server failed"));
            Proxy.bError = true;
            return false;
        }
        Proxy.IpcServer = srv;
    } catch (const std::exception &) {
        logInfo(QStringLiteral("create IPC-Server general error"));
        Proxy.bError = true;
        return false;
    }
    // Above zero means not started, so a library without a start function takes the failure path
    // below and the created server is freed.
    qint32 r = 1;
    if (sIpcStartServer) {
        try {
            r = sIpcStartServer(Proxy.IpcServer, Proxy.sIpcId.toUtf8().constData());
        } catch (const std::exception &) {
            Proxy.bError = true;
            logInfo(QStringLiteral("start IPC-Server general error"));
            freeServer(Proxy);
            return false;
        }
    }
    if (r <= 0) {
        logInfo(QStringLiteral("start IPC-Server : [ID=%1]").arg(Proxy.sIpcId));
        return true;
    }
    // Not started (also when the library cannot start servers): never polled.
    logInfo(QStringLiteral("start IPC-Server failed"));
    Proxy.bError = true;
    freeServer(Proxy);
    return false;
}

// The proxy's thread must have ended before this call: it polls with its own copy of the handle,
// which clearing the record does not reach.
void StopProxyServer(TProxyListEntry &Proxy)
{
    if (Proxy.IpcServer && sIpcFreeServer) {
        void *srv = Proxy.IpcServer;
        try {
            if (sIpcFreeServer(srv) != 0)
                logInfo(QStringLiteral("free IPC-Server failed"));
            else
                logInfo(QStringLiteral("stop IPC-Server"));
        } catch (const std::exception &) {
            logInfo(QStringLiteral("free IPC-Server general error"));
        }
    }
    Proxy.IpcServer = nullptr;
    Proxy.bError = false;
}

void SetProxyRunning(TProxyListEntry &Proxy, bool On, const TProxyThread::TSendFn &Send)
{
    if (Proxy.ProxyThread || Proxy.IpcServer) {
        // Ended and joined before its server goes.
        if (Proxy.ProxyThread)
            Proxy.ProxyThread->Stop();
        Proxy.ProxyThread.reset();
        StopProxyServer(Proxy);
    }
    Proxy.bActive = On;
    if (!On)
        return;
    // The result is not needed: after a failure the thread is made with a null handle and idles,
    // and bError tells the difference. It must come before the thread, which copies IpcServer when
    // made.
    StartProxyServer(Proxy);
    // Freed with delete (not make_shared's in-place destruction): delete ends and joins it.
    Proxy.ProxyThread = std::shared_ptr<TProxyThread>(new TProxyThread(Proxy, Send));
    Proxy.ProxyThread->SetPriority(IpcThreadPriorityLowest);
    // After a failed start the thread object stays in the record, so the next call still finds
    // something to stop.
    if (!Proxy.ProxyThread->Start())
        logInfo(QStringLiteral("Proxy [%1] start thread failed").arg(Proxy.sIpcId));
}

void ProxyRemoveSlot(qint32 SlotIndex)
{
    for (const PProxyListEntry &p : ProxyList()) {
        if (!p)
            continue;
        if (p->ZelRackClients.removeAll(SlotIndex) == 0)
            continue;
        if (p->ProxyThread)
            p->ProxyThread->RemoveSlot(SlotIndex);
        // Its last client went: it would only drop messages, so it stops and stays inactive.
        if (RetireProxyWithoutClients(*p) && (p->ProxyThread || p->IpcServer))
            SetProxyRunning(*p, false, {});
    }
}

// This also clears bActive of each proxy it stops, so which ones were running must be read
// beforehand.
void StopAllProxies()
{
    for (const PProxyListEntry &p : ProxyList())
        if (p && (p->ProxyThread || p->IpcServer))
            SetProxyRunning(*p, false, {});
}
