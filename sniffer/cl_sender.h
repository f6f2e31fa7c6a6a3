// IPC forwarding of a filter's packets through libquillipc.so (bound by core/ipcbinding.h).
//
// TProxySender lives on the main thread: it makes the IPC client, connects it to the filter's
// id, and retries on its reconnect timer (every ReconnectTime seconds; the timer events run
// when the console loop processes pending events). While connected, a TSenderThread drains
// the filter's forwarding queue and sends each record as one string message. The sender
// thread is owned by the TProxySender and has always ended before the client is released, a
// new thread starts, or the queue goes.
//
// The console loop queues a packet while the sender is connected (IsConnected): a receiver
// that is busy stays connected; only a failed send to a receiver that no longer runs stops the
// queueing until the next reconnect tick. Packets not queued (Skipped) and records whose
// send failed (Lost) are counted and told at every tick and at the end.
//
// Captured traffic is handed only to a receiver that belongs to root or to the user who
// started the sniffer (its sudo or pkexec user): the library delivers only to servers of its
// own user, root, or the owner of the per-user directory it works in, so the sender first
// checks that this directory belongs to one of those users (ReceiverOwnerAllowed).
#pragma once

#include "sniffer/datadefs_sniff.h"

#include "platform/TThread.h"

#include <QString>
#include <QTimer>
#include <functional>
#include <sys/types.h>

// The user id of whoever started the sniffer: SUDO_UID or PKEXEC_UID when running as root
// and one is set to a number, else the real user id.
uid_t InvokingUid();
// Run as root through sudo or pkexec without XDG_RUNTIME_DIR (sudo drops it), the library is
// pointed at the invoking user's receivers: XDG_RUNTIME_DIR becomes /run/user/<uid> when that
// folder exists and belongs to the user; otherwise the library works as that user (per
// thread, TAsIpcUser) in its fallback folder /tmp/quillipc-<uid>. Returns a line that tells
// where receivers are looked for (empty when nothing was changed). Called once at start,
// before any sender exists.
QString UseInvokingUserIpc();
// While it lives, the calling thread's effective user is the invoking user when
// UseInvokingUserIpc chose the fallback folder (nothing otherwise). Every library call that
// finds a receiver by its id runs under one.
class TAsIpcUser {
public:
    TAsIpcUser();
    ~TAsIpcUser();
    TAsIpcUser(const TAsIpcUser &) = delete;
    TAsIpcUser &operator=(const TAsIpcUser &) = delete;

private:
    bool m_switched = false;
};
// The directory in which the IPC library keeps its servers for this process
// ($XDG_RUNTIME_DIR/quillipc when XDG_RUNTIME_DIR is absolute, else /tmp/quillipc-<euid>, or
// the invoking user's fallback folder, see UseInvokingUserIpc).
QString IpcServerDir();
// True when a receiver found by the IPC library belongs to root, to this process's user or
// to the invoking user; otherwise false and *why tells whose directory it is.
bool ReceiverOwnerAllowed(QString *why = nullptr);

class TSenderThread : public TThread {
public:
    // log belongs to the caller and outlives the thread.
    TSenderThread(bool createSuspended, const TConfigData &config, TSniffIpcQueue *queue, void *client, qint32 index,
                  TSniffLogQueue &log);
    ~TSenderThread() override;

    TSniffIpcQueue *Queue;
    TConfigData Config;
    void *Client;
    qint32 Index;
    TSniffLogQueue &Log; // where failures are told
    // Records sent and records lost (send failed, or taken after the receiver had gone).
    std::atomic<qint64> Sent{0};
    std::atomic<qint64> Lost{0};
    // Set when a send failed and the receiver no longer runs. A receiver that is only busy
    // (a send held up, its connections full) is not gone. The thread asks the library itself,
    // so the main thread never waits behind a send that a receiver holds up.
    std::atomic<bool> ReceiverGone{false};

protected:
    void Execute() override;
};

class TProxySender {
public:
    // queue and log belong to the caller and outlive the sender.
    TProxySender(qint32 index, const TConfigData &config, TSniffIpcQueue *queue, TSniffLogQueue &log);
    // Stops the timer and the sender thread (waiting for its end) and releases the client.
    ~TProxySender();
    TProxySender(const TProxySender &) = delete;
    TProxySender &operator=(const TProxySender &) = delete;

    void Start();
    // True while connected with a running sender thread that has not found the receiver gone.
    bool IsConnected();
    void CreateClient();
    void Connect();
    void Disconnect();
    void StartSenderThread();
    void StopSenderThread();
    // The reconnect timer's handler.
    void ReconnectTimerTimer();

    TConfigData Config;
    qint32 Index;
    TSniffIpcQueue *Queue;
    TSniffLogQueue &Log; // where failures are told (and its sender threads tell theirs)
    TSenderThread *SenderThread = nullptr;
    void *Client = nullptr;
    bool Connected = false;
    QTimer ReconnectTimer;
    // Lines for the console and the log (a refused receiver, dropped records); may be empty.
    std::function<void(const QString &)> OnMessage;

    // Records dropped by the queue bound that were reported so far.
    qint64 ReportedDrops = 0;
    // Packets the console loop did not queue because the sender was not connected (main
    // thread only).
    qint64 Skipped = 0;
    // Records lost by the sender threads and records they sent, over the whole run.
    qint64 Lost() const;
    qint64 Sent() const;
    // Reports drops, skipped and lost packets not yet reported (at every reconnect tick and at
    // the end of the run): "filter_<n>: IPC queue full, <k> packets not forwarded (<all> in
    // all)" and "filter_<n>: <k> packets not forwarded (receiver not reached: <s>, send
    // failed: <l>)".
    void ReportDrops();

private:
    void message(const QString &text);
    QString m_refused;       // text of the last refusal, so it is told once
    QString m_missing;       // why the last connect found no receiver; empty once connected
    QString m_toldMissing;   // the last such text told
    qint64 m_lostBefore = 0; // of the sender threads that have ended
    qint64 m_sentBefore = 0;
    qint64 m_reportedSkipped = 0;
    qint64 m_reportedLost = 0;
};
