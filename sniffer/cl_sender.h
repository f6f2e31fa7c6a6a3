// IPC forwarding of a filter's packets through libquillipc.so (bound by core/ipcbinding.h).
//
// TProxySender lives on the main thread: it makes the IPC client, connects it to the filter's
// id, and retries on its reconnect timer (every ReconnectTime seconds; the timer events run
// when the console loop processes pending events). While connected, a TSenderThread drains
// the filter's forwarding queue and sends each record as one string message. The sender
// thread is owned by the TProxySender and has always ended before the client is released, a
// new thread starts, or the queue goes.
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
// The directory in which the IPC library keeps its servers for this process
// ($XDG_RUNTIME_DIR/quillipc when XDG_RUNTIME_DIR is absolute, else /tmp/quillipc-<euid>).
QString IpcServerDir();
// True when a receiver found by the IPC library belongs to root, to this process's user or
// to the invoking user; otherwise false and *why tells whose directory it is.
bool ReceiverOwnerAllowed(QString *why = nullptr);

class TSenderThread : public TThread {
public:
    TSenderThread(bool createSuspended, const TConfigData &config, TSniffIpcQueue *queue, void *client, qint32 index);
    ~TSenderThread() override;

    TSniffIpcQueue *Queue;
    TConfigData Config;
    void *Client;
    qint32 Index;
    // Records sent and records lost (send failed).
    std::atomic<qint64> Sent{0};
    std::atomic<qint64> Lost{0};
    // Whether the receiver runs, as this thread last saw it (checked every 50 ms). The
    // thread asks the library itself, so the main thread never waits behind a send that a
    // receiver holds up.
    std::atomic<bool> ReceiverRunning{true};

protected:
    void Execute() override;
};

class TProxySender {
public:
    TProxySender(qint32 index, const TConfigData &config, TSniffIpcQueue *queue);
    // Stops the timer and the sender thread (waiting for its end) and releases the client.
    ~TProxySender();
    TProxySender(const TProxySender &) = delete;
    TProxySender &operator=(const TProxySender &) = delete;

    void Start();
    // True when a client exists and its server runs (as the sender thread last saw it).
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
    TSenderThread *SenderThread = nullptr;
    void *Client = nullptr;
    bool Connected = false;
    QTimer ReconnectTimer;
    // Lines for the console and the log (a refused receiver, dropped records); may be empty.
    std::function<void(const QString &)> OnMessage;

    // Records dropped by the queue bound that were reported so far.
    qint64 ReportedDrops = 0;
    // Reports drops not yet reported (also called at the end of the run).
    void ReportDrops();

private:
    void message(const QString &text);
    QString m_refused; // text of the last refusal, so it is told once
};
