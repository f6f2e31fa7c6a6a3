// The per-peer send queue of the connection layer (see nxNetwork_sendqueue.h): a list of the
// owner's blocks (shared, never copied) with the count of their unsent bytes under one small
// lock, and an eventfd that wakes the peer's thread. The write takes the first block under
// the lock, writes it without the lock (the socket never waits) and then takes off what went,
// so a pushing thread never waits for a write.
#include "core/nxNetwork_sendqueue.h"

#include "platform/BlockSocket.h"

#include <cerrno>
#include <cstdint>
#include <sys/eventfd.h>
#include <unistd.h>

namespace nxnet {

TSendQueue::TSendQueue() : m_wakeFd(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}

TSendQueue::~TSendQueue()
{
    if (m_wakeFd >= 0)
        ::close(m_wakeFd);
}

void TSendQueue::Wake()
{
    if (m_wakeFd < 0)
        return;
    const uint64_t one = 1;
    ssize_t n;
    do {
        n = ::write(m_wakeFd, &one, sizeof one);
    } while (n < 0 && errno == EINTR);
    // EAGAIN: the counter is at its top, so the thread is woken anyway. The mark follows the
    // write: a pass that sees the handle readable before the mark reads it on the next pass.
    m_woken.store(true, std::memory_order_release);
}

void TSendQueue::ClearWake()
{
    if (m_wakeFd < 0 || !m_woken.exchange(false, std::memory_order_acq_rel))
        return;
    uint64_t v = 0;
    ssize_t n;
    do {
        n = ::read(m_wakeFd, &v, sizeof v);
    } while (n < 0 && errno == EINTR);
}

bool TSendQueue::Push(const QByteArray &data, qint64 limit, bool wake)
{
    {
        std::lock_guard<std::mutex> lk(m_mtx);
        if (m_closed || m_pending + data.size() > limit)
            return false;
        if (data.isEmpty())
            return true;
        m_chunks.push_back(data);
        m_pending += data.size();
    }
    if (wake)
        Wake();
    return true;
}

qint64 TSendQueue::Pending() const
{
    std::lock_guard<std::mutex> lk(m_mtx);
    return m_pending;
}

bool TSendQueue::HasData() const
{
    std::lock_guard<std::mutex> lk(m_mtx);
    return m_pending > 0;
}

bool TSendQueue::Closed() const
{
    std::lock_guard<std::mutex> lk(m_mtx);
    return m_closed;
}

void TSendQueue::DropLocked()
{
    m_chunks.clear();
    m_offset = 0;
    m_pending = 0;
}

void TSendQueue::Close()
{
    {
        std::lock_guard<std::mutex> lk(m_mtx);
        m_closed = true;
        DropLocked();
    }
    Wake();
}

bool TSendQueue::PushAndWrite(const QByteArray &data, qint64 limit, TBlockSocket &socket)
{
    if (!Push(data, limit, false))
        return false;
    {
        std::unique_lock<std::mutex> wl(WriteMutex, std::try_to_lock);
        if (wl.owns_lock())
            writeOut(socket, false);
    }
    if (HasData())
        Wake();
    return true;
}

int TSendQueue::WriteTo(TBlockSocket &socket)
{
    return writeOut(socket, true);
}

int TSendQueue::writeOut(TBlockSocket &socket, bool dropOnError)
{
    for (;;) {
        QByteArray block;
        qsizetype offset = 0;
        {
            std::lock_guard<std::mutex> lk(m_mtx);
            if (m_chunks.empty())
                return 0;
            block = m_chunks.front(); // shared, not copied
            offset = m_offset;
        }
        const qint64 want = block.size() - offset;
        qint64 sent = 0;
        const int err = socket.SendSome(block.constData() + offset, want, &sent);
        std::lock_guard<std::mutex> lk(m_mtx);
        if (m_closed)
            return 0; // dropped meanwhile
        if (err != 0) {
            if (!dropOnError)
                return err; // left for the peer's thread, which meets it again and reports it
            m_closed = true;
            DropLocked();
            return err;
        }
        // Only this thread takes blocks off, so the first block is still the one written.
        m_pending -= sent;
        if (sent == want) {
            m_chunks.pop_front();
            m_offset = 0;
            continue;
        }
        m_offset = offset + sent;
        return 0; // the socket is full for now
    }
}

} // namespace nxnet
