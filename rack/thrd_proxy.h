// The rack's IPC proxies at run time: each running proxy serves one IPC server of
// libquillipc.so under its sIpcId, and every text message that arrives there is sent by the
// proxy's rack clients over their own connections (through TMsgSend_Form::SendMessage of the
// main sequence window, which queues it on SendQueue for the sending thread).
//
// Threads. Each running proxy has one TProxyThread. It waits inside the library
// (sIpcExecOnMsgExt with waits of 10 ms and 10 ms), so no GUI timer polls the servers; the
// intake callback OnProxyMessage runs on that thread inside the call and appends the message
// to the proxy's own intake (at most IntakeMax = 1000 messages). The same thread dispatches
// the intake after each call, and at once inside the callback when the intake is full; while
// it dispatches it does not read its server, so a sender whose messages outrun the proxy waits
// in the library (and fails visibly after the library's stall time) instead of losing what it
// handed over. Dispatch holds no lock across SendMessage. The GUI only shows marks: its timers
// read LastData() and TakeError() (rack/frm_proxy.h).
//
// Records. The thread reads nothing of its TProxyListEntry: it copies the server handle,
// bZelRackMsg, sMsgPrfx and ZelRackClients when it is made. The record owns its thread
// (ProxyThread); SetProxyRunning(off) asks the thread to end and joins it (a library wait is
// at most tens of ms) before the server is freed, so neither the server handle nor a record is
// freed while a thread may use it. After a failed create or start IpcServer is nullptr and the
// thread runs without polling anything (no "OnMsg IPC-Server failed" follows).
//
// The proxy message. A plain message is hex text: only 0-9, A-F, a-f count, two digits a
// byte, an odd count gets a "0" in front ("01 02 ff" gives 01 02 FF, "abc" gives 0A BC); one
// job per target with that hex text (proc_idx -1: the proxy's processor is chosen, stored and
// shown but not applied). A rack message — only with bZelRackMsg set and a non-empty sMsgPrfx,
// a text beginning with sMsgPrfx (case counts) — is "<prefix>rcl=<list>" ("rcl" in any case,
// entries split at commas). It carries no data: it only chooses the targets of itself and of
// every later message of this run. A list whose first entry is "*" selects all the proxy's
// clients; any other list selects the proxy's clients whose slot index numbers it names, in
// the proxy's order (entries that are not among the proxy's clients are ignored; when none
// remain, and for an empty list, the targets stay as they were). A message that finds no
// target is dropped, counted (Dropped()) and logged ("Proxy [<id>] message dropped: no
// Rack-Clients", once until a message goes out again). A target whose slot is gone is skipped.
//
// A deleted rack client leaves every proxy and every running thread (ProxyRemoveSlot): the
// thread's targets and its copy of the proxy's clients lose the slot under the thread's lock.
//
// Log lines (lvInfo): "create IPC-Server failed", "create IPC-Server general error", "start
// IPC-Server : [ID=<id>]", "start IPC-Server failed", "start IPC-Server general error",
// "OnMsg IPC-Server failed" (a failed poll; the thread then waits 100 ms), "OnMsg IPC-Server
// general error", "stop IPC-Server", "free IPC-Server failed", "free IPC-Server general error".
// A proxy takes messages only from programs of the same user and from root (the library's
// peer check). GUI thread for everything but the thread's own work and the counters.
#pragma once

#include "platform/TThread.h"
#include "rack/racklists.h"

#include <QList>
#include <QString>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <vector>

class TProxyThread : public TThread {
public:
    // Hands one job to the sending side (TMsgSend_Form::SendMessage); any thread.
    using TSendFn = std::function<void(const TIpMsg &Msg)>;
    static constexpr qint32 IntakeMax = 1000;

    // Copies what it needs of Proxy (see the header); started by the caller.
    TProxyThread(const TProxyListEntry &Proxy, TSendFn Send);
    ~TProxyThread() override;

    // Asks the thread to end and wakes it; the owner then deletes it, which waits.
    void Stop();
    // Takes a slot out of the targets and of the copy of the proxy's clients.
    void RemoveSlot(qint32 SlotIndex);
    QList<qint32> Targets() const;

    // Marks and counters (any thread): when a message was last passed on (ms since the epoch,
    // 0 never), whether a poll failed since the last call, messages received and dropped.
    qint64 LastData() const { return m_lastData.load(); }
    bool TakeError() { return m_error.exchange(false); }
    qint64 Received() const { return m_received.load(); }
    qint64 Dropped() const { return m_dropped.load(); }

    // The intake callback of the library (runs on the thread that polls).
    static void OnProxyMessage(void *IpcServer, const char *Text);

protected:
    void Execute() override;

private:
    void run();
    void take(const char *Text);
    void dispatch();
    void handle(const QString &Text);
    void rackMessage(const QString &Rest);

    void *const m_server;
    const QString m_ipcId;
    const bool m_zelRackMsg;
    const QString m_prefix;
    TSendFn m_send;
    std::vector<QString> m_intake; // the thread's own

    mutable std::mutex m_mutex; // guards m_clients, m_targets
    QList<qint32> m_clients;
    QList<qint32> m_targets;

    std::mutex m_waitMutex;
    std::condition_variable m_wake;

    std::atomic<qint64> m_lastData{0};
    std::atomic<bool> m_error{false};
    std::atomic<qint64> m_received{0};
    std::atomic<qint64> m_dropped{0};
    bool m_dropLogged = false;
};

// ---- the proxy's server and thread (GUI thread) ------------------------------------------
// Creates and starts the proxy's IPC server (log lines and bError as in the header); true when
// it runs. After a failure IpcServer is nullptr.
bool StartProxyServer(TProxyListEntry &Proxy);
// Frees the server when there is one ("stop IPC-Server"), then IpcServer nullptr, bError off.
void StopProxyServer(TProxyListEntry &Proxy);
// On: bActive set, the server started and the thread made and started (also when the server
// failed). Off: bActive cleared, the thread ended and joined, then the server freed. A proxy
// that runs is stopped first when On is asked again.
void SetProxyRunning(TProxyListEntry &Proxy, bool On, const TProxyThread::TSendFn &Send);
// A rack client about to be freed leaves every proxy of ProxyList() and every running thread; a
// proxy left without clients is stopped and set inactive (RetireProxyWithoutClients).
void ProxyRemoveSlot(qint32 SlotIndex);
// Stops every proxy of ProxyList() that runs (program end).
void StopAllProxies();
