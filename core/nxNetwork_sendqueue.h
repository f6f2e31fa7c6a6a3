// The send queue of one TCP peer of the connection layer: the bytes the owner handed to
// QueueSend or QueueSendToClient and the socket has not taken yet, bounded per peer, plus the
// wake handle that tells the peer's own thread that bytes wait (or that it is to end). Any
// thread pushes; only the peer's thread writes out, without ever waiting for the peer, as
// much as the socket takes at a time. Closing drops what is queued, refuses further bytes and
// wakes the thread, so a close never waits for a peer that does not read.
#pragma once

#include <QByteArray>
#include <QtGlobal>
#include <atomic>
#include <deque>
#include <mutex>

class TBlockSocket;

namespace nxnet {

class TSendQueue {
public:
    TSendQueue();
    ~TSendQueue();
    TSendQueue(const TSendQueue &) = delete;
    TSendQueue &operator=(const TSendQueue &) = delete;

    // Readable while the thread has something to look at; -1 when the system gave no handle
    // (the thread then looks often on its own).
    int WakeFd() const { return m_wakeFd; }
    void Wake();
    // Called by the thread after each wait, before it looks at the queue. It reads the handle
    // only when a wake was given since the last call, so a pass that only received costs no
    // call to the system here.
    void ClearWake();

    // Queues data (an empty block queues nothing) unless the queue is closed or its unsent
    // bytes plus data would pass limit; wakes the thread unless told not to. True when queued.
    bool Push(const QByteArray &data, qint64 limit, bool wake = true);
    // Pushes data and writes at once on the caller's thread what the socket takes without
    // waiting, when no other write runs; what is left is the peer thread's, which is woken for
    // it. A failed write keeps the bytes for the peer's thread, which reports the failure.
    bool PushAndWrite(const QByteArray &data, qint64 limit, TBlockSocket &socket);
    qint64 Pending() const;
    bool HasData() const;
    // Writes what the socket takes now, in order. 0 when everything went or the socket is
    // full; else the error code of the failed write, and everything queued is dropped.
    int WriteTo(TBlockSocket &socket);
    // Drops what is queued, refuses further bytes and wakes the thread.
    void Close();
    bool Closed() const;

    // Held by a blocking send and by every write of the queue, so the two never interleave
    // inside a block. The peer's thread only tries it, and looks again shortly when it is held.
    std::mutex WriteMutex;

private:
    void DropLocked();
    // The writes of WriteTo; with dropOnError false a failure leaves everything queued.
    int writeOut(TBlockSocket &socket, bool dropOnError);

    mutable std::mutex m_mtx;
    std::deque<QByteArray> m_chunks;
    qsizetype m_offset = 0; // bytes of the first block already written
    qint64 m_pending = 0;   // unsent bytes of all blocks
    bool m_closed = false;
    int m_wakeFd = -1;
    // Set by Wake after its write: the handle holds a count ClearWake has to read.
    std::atomic<bool> m_woken{false};
};

} // namespace nxnet
