#include "core/thrdrecording.h"
#include "platform/errnotext.h"

#include "core/GenRout.h"
#include "core/datadefs_log.h"
#include "core/progprofile.h"

#include <QDir>
#include <QFileInfo>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <unistd.h>

namespace {

// The run's record file, shared with the writer that writes it. Guarded by the lock of
// RecordingQueue, so a producer never queues a block for a file that is being released.
std::shared_ptr<QIODevice> g_stream;
QString g_fileName;
std::atomic<bool> g_failed{false};
// The running writer (GUI thread only).
std::shared_ptr<TThreadControl> g_writer;

// Wakes the writer when a block is queued, so blocks are written while their bytes are
// still in the caches; without blocks the writer looks again after 10 ms.
std::mutex g_wakeMutex;
std::condition_variable g_wake;
bool g_wakePending = false;

void wakeWriter()
{
    {
        std::lock_guard<std::mutex> lk(g_wakeMutex);
        if (g_wakePending)
            return;
        g_wakePending = true;
    }
    g_wake.notify_one();
}

void waitForBlocks(int ms)
{
    std::unique_lock<std::mutex> lk(g_wakeMutex);
    g_wake.wait_for(lk, std::chrono::milliseconds(ms), [] { return g_wakePending; });
    g_wakePending = false;
}

// The direct path of a raw run without headers: the block's bytes are the record, so each
// block gets a range of the file reserved in arrival order under g_directMutex, one after the
// other, and is written there with pwrite: every block stays whole and in order however the
// writes overlap in time. A receive callback's bytes (which the caller reuses) are written by
// the receive thread itself, from its own buffer, without a copy, so the threads of several
// connections write in parallel as one writer per connection would; a block that owns its
// bytes is handed to the writer thread with its range (shared, not copied), so the receive
// thread goes back to its socket while the writer writes. Size and time limits are decided
// at the reservation, as the writer decides them per block. After a failed write nothing
// more is reserved, and once the last write in flight has ended the file is cut back to the
// end of what was written without a gap, so it never holds a range of zeros where a block
// is missing.
struct TDirectSink {
    std::shared_ptr<QIODevice> Stream; // keeps the file open while a write is in flight
    int Fd = -1;
    HWND NotifyWnd = 0;
    qint32 TimeLimit = 0;
    qint32 SizeLimit = 0;
    bool LimitReached = false; // for the life of the writer it was started with
};
struct TDirectBlock {
    QByteArray Data;
    qint64 At = 0;
    std::shared_ptr<TDirectSink> Sink;
};
std::mutex g_directMutex;
std::condition_variable g_directIdle;
std::shared_ptr<TDirectSink> g_direct; // set while a raw run without headers is recording
qint64 g_next = 0;                     // the end of the run's file including the reserved ranges
int g_inFlight = 0;                    // ranges reserved and not written yet
QList<TDirectBlock> g_handed;          // blocks handed to the writer with their ranges
qint64 g_gapAt = -1;                   // where the first failed write left a gap, -1 none
bool g_directFailLogged = false;

// Under g_directMutex, with no write in flight: cuts a file that a failed write left with a
// gap back to the gap.
void cutAtGap(int fd)
{
    if (g_gapAt < 0 || g_inFlight > 0 || g_gapAt >= g_next)
        return;
    if (::ftruncate(fd, off_t(g_gapAt)) == 0)
        g_next = g_gapAt;
    else if (errno != EINVAL) // a device (no file to cut)
        QueueLog(QStringLiteral("cut record file failed: ") + ErrnoText(errno), lvError);
}

// Under g_directMutex: the range [at, at + done) of a block of size bytes has been written
// (done < size: the write failed with err). True when the failure is to be reported.
bool endWrite(const TDirectSink &s, qint64 at, qint64 done, qint64 size)
{
    bool report = false;
    if (done < size) {
        if (g_gapAt < 0 || at + done < g_gapAt)
            g_gapAt = at + done;
        g_failed = true;
        report = !g_directFailLogged;
        g_directFailLogged = true;
    }
    --g_inFlight;
    if (g_gapAt >= 0)
        cutAtGap(s.Fd);
    if (g_inFlight == 0)
        g_directIdle.notify_all();
    return report;
}

void reportFail(const TDirectSink &s, int err)
{
    QueueLog("write record file failed: " + ErrnoText(err), lvError);
    PostMessage(s.NotifyWnd, ProgramProfile().MsgAction, ProgramProfile().ActRecordingStop, 0);
}

// Writes size bytes at at; the count written (size unless it failed with *err).
qint64 writeAt(int fd, const char *data, qint64 size, qint64 at, int *err)
{
    qint64 done = 0;
    while (done < size) {
        const ssize_t n = ::pwrite(fd, data + done, size_t(size - done), off_t(at + done));
        if (n > 0) {
            done += n;
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            *err = n < 0 ? errno : ENOSPC;
            break;
        }
    }
    return done;
}

enum class TDirect { NoPath, Taken, Dropped };

// Under g_directMutex, with the run recording and not failed: decides the limits for a block
// of size bytes received at rcvTime and reserves its range at *at. owned, when not null, is
// the block's own QByteArray: it is handed to the writer with its range (*first: the writer
// has to be woken). Dropped when a limit is reached.
TDirect reserveDirect(const std::shared_ptr<TDirectSink> &s, qint64 size, const QDateTime &rcvTime,
                      const QByteArray *owned, qint64 *at, bool *first)
{
    if (s->TimeLimit > 0 && !s->LimitReached) {
        // StartTime is set by the first block of the run, as the writer would.
        if (!RecordingThreadData.StartTime.isValid())
            RecordingThreadData.StartTime = rcvTime;
        else if (RecordingThreadData.StartTime.msecsTo(rcvTime) / 1000 > s->TimeLimit)
            s->LimitReached = true;
    }
    if (s->SizeLimit > 0 && !s->LimitReached && g_next / 1024 / 1024 >= s->SizeLimit)
        s->LimitReached = true;
    if (s->LimitReached) {
        PostMessage(s->NotifyWnd, ProgramProfile().MsgAction, ProgramProfile().ActRecordingStop, 0);
        return TDirect::Dropped;
    }
    *at = g_next;
    g_next += size;
    ++g_inFlight;
    if (owned) {
        *first = *first || g_handed.isEmpty();
        g_handed.append(TDirectBlock{*owned, *at, s});
    }
    return TDirect::Taken;
}

// owned: data, when not null, is the block's own QByteArray (handed to the writer).
TDirect writeDirect(const char *data, qint64 size, const QDateTime &rcvTime, const QByteArray *owned = nullptr)
{
    std::shared_ptr<TDirectSink> s;
    qint64 at = 0;
    bool first = false;
    {
        std::lock_guard<std::mutex> lk(g_directMutex);
        if (!g_direct)
            return TDirect::NoPath;
        if (!Recording.load() || g_failed.load())
            return TDirect::Dropped;
        s = g_direct;
        if (reserveDirect(s, size, rcvTime, owned, &at, &first) == TDirect::Dropped)
            return TDirect::Dropped;
    }
    if (owned) {
        if (first)
            wakeWriter();
        return TDirect::Taken;
    }
    int err = 0;
    const qint64 done = writeAt(s->Fd, data, size, at, &err);
    bool report;
    {
        std::lock_guard<std::mutex> lk(g_directMutex);
        report = endWrite(*s, at, done, size);
    }
    if (report)
        reportFail(*s, err);
    // Taken for the run, as a queued block is; a failed write is reported as the writer
    // reports one.
    return TDirect::Taken;
}

// The writer's part: writes the blocks handed to it, each into its range.
bool writeHanded()
{
    QList<TDirectBlock> blocks;
    {
        std::lock_guard<std::mutex> lk(g_directMutex);
        blocks.swap(g_handed);
    }
    for (TDirectBlock &b : blocks) {
        int err = 0;
        const qint64 done = writeAt(b.Sink->Fd, b.Data.constData(), b.Data.size(), b.At, &err);
        bool report;
        {
            std::lock_guard<std::mutex> lk(g_directMutex);
            report = endWrite(*b.Sink, b.At, done, b.Data.size());
        }
        if (report)
            reportFail(*b.Sink, err);
    }
    return !blocks.isEmpty();
}

// Ends the direct path: no range is reserved any more.
void endDirect()
{
    std::lock_guard<std::mutex> lk(g_directMutex);
    g_direct.reset();
}

// Waits (at most boundMs) until every reserved range is written; what a writer that missed
// its stop still holds is dropped, its range counted as a failed write.
void waitDirectWritten(int boundMs)
{
    std::unique_lock<std::mutex> lk(g_directMutex);
    if (g_directIdle.wait_for(lk, std::chrono::milliseconds(boundMs), [] { return g_inFlight == 0; }))
        return;
    QueueLog(QStringLiteral("stop recording failed: blocks still being written"), lvWarn);
    for (const TDirectBlock &b : std::as_const(g_handed))
        endWrite(*b.Sink, b.At, 0, b.Data.size());
    g_handed.clear();
}

// Buffers the producers copy blocks into. A writer hands each written buffer back (emptied,
// its memory kept), so a busy run reuses the same memory instead of asking for fresh pages
// for every block. Guarded by the lock of RecordingQueue.
QList<QByteArray> g_pool;
qsizetype g_poolBytes = 0;
constexpr qsizetype PoolBytesMax = 64 * 1024 * 1024;
constexpr qsizetype PoolBufferMax = 8 * 1024 * 1024;
// Blocks from this size on use the pool; a new buffer for them holds at least 1 MiB, rounded
// up to a power of two, so later blocks of other sizes fit it too. Smaller blocks get a copy
// of their own size (the heap serves those quickly), so a queue of many small blocks costs
// no more than their bytes.
constexpr qsizetype PooledMin = 64 * 1024;
constexpr qsizetype BufferMin = 1024 * 1024;
// The writer collects formatted output up to this size before it writes.
constexpr qsizetype WriteChunk = 1024 * 1024;

// Under the queue lock: an empty buffer that holds at least size bytes.
QByteArray takeBuffer(qsizetype size)
{
    if (size < PooledMin) {
        QByteArray b;
        b.reserve(size);
        return b;
    }
    for (qsizetype i = g_pool.size() - 1; i >= 0; --i)
        if (g_pool.at(i).capacity() >= size) {
            g_poolBytes -= g_pool.at(i).capacity();
            return g_pool.takeAt(i);
        }
    qsizetype cap = BufferMin;
    while (cap < size && cap < PoolBufferMax)
        cap *= 2;
    QByteArray b;
    b.reserve(cap < size ? size : cap);
    return b;
}

// Under the queue lock.
void giveBuffer(QByteArray &&b)
{
    const qsizetype cap = b.capacity();
    if (cap < PooledMin || cap > PoolBufferMax || !b.isDetached())
        return;
    // A full pool makes room for a larger buffer by dropping smaller ones.
    while (g_poolBytes + cap > PoolBytesMax && !g_pool.isEmpty()) {
        qsizetype smallest = 0;
        for (qsizetype i = 1; i < g_pool.size(); ++i)
            if (g_pool.at(i).capacity() < g_pool.at(smallest).capacity())
                smallest = i;
        if (g_pool.at(smallest).capacity() >= cap)
            return;
        g_poolBytes -= g_pool.at(smallest).capacity();
        g_pool.removeAt(smallest);
    }
    b.resize(0);
    g_poolBytes += cap;
    g_pool.append(std::move(b));
}

void putTwo(char *&p, int v)
{
    *p++ = char('0' + v / 10 % 10);
    *p++ = char('0' + v % 10);
}

// "YYYY/MM/DD hh:nn:ss,zzz " with the locale's separators.
void appendStamp(QByteArray &out, const QDateTime &t, char ds, char ts)
{
    char buf[32];
    char *p = buf;
    const QDate d = t.date();
    const QTime tm = t.time();
    const int y = d.year();
    putTwo(p, y / 100);
    putTwo(p, y);
    *p++ = ds;
    putTwo(p, d.month());
    *p++ = ds;
    putTwo(p, d.day());
    *p++ = ' ';
    putTwo(p, tm.hour());
    *p++ = ts;
    putTwo(p, tm.minute());
    *p++ = ts;
    putTwo(p, tm.second());
    *p++ = ',';
    *p++ = char('0' + tm.msec() / 100);
    putTwo(p, tm.msec());
    *p++ = ' ';
    out.append(buf, p - buf);
}

// Two upper-case hex digits per byte.
void appendHex(QByteArray &out, const QByteArray &data)
{
    static const char digits[] = "0123456789ABCDEF";
    const qsizetype at = out.size();
    out.resize(at + 2 * data.size());
    char *p = out.data() + at;
    for (const char c : data) {
        const auto b = static_cast<unsigned char>(c);
        *p++ = digits[b >> 4];
        *p++ = digits[b & 15];
    }
}

char separator(QChar c, char def)
{
    return c.isNull() || c.unicode() > 0x7F ? def : char(c.unicode());
}

} // namespace

TRecordingThread::TRecordingThread(bool createSuspended, HWND notifyWnd)
    : TThread(createSuspended), NotifyWnd(notifyWnd)
{
    SetStackSize(4 * 1024 * 1024);
    SetFreeOnTerminate(true);
}

TRecordingThread::~TRecordingThread() = default;

void TRecordingThread::fail(QIODevice *stream)
{
    if (m_failed)
        return;
    m_failed = true;
    g_failed = true;
    QueueLog("write record file failed: " + (stream ? stream->errorString() : QStringLiteral("no file")), lvError);
    PostMessage(NotifyWnd, ProgramProfile().MsgAction, ProgramProfile().ActRecordingStop, 0);
}

bool TRecordingThread::writeOut(QIODevice *stream)
{
    if (m_out.isEmpty())
        return true;
    const bool ok = stream->write(m_out) == m_out.size();
    m_out.resize(0);
    if (!ok)
        fail(stream);
    return ok;
}

bool TRecordingThread::emitBytes(QIODevice *stream, const QByteArray &bytes)
{
    // Small blocks are collected; a larger one goes out from its own buffer, uncopied.
    if (bytes.size() < 64 * 1024) {
        m_out.append(bytes);
        return m_out.size() < WriteChunk || writeOut(stream);
    }
    if (!writeOut(stream))
        return false;
    if (stream->write(bytes) != bytes.size()) {
        fail(stream);
        return false;
    }
    return true;
}

void TRecordingThread::writeBlock(PRecordingData b, const TRecordingThreadData &td, QIODevice *stream)
{
    TRecordingThreadData *live = b->ThreadData ? b->ThreadData : &RecordingThreadData;
    if (td.TimeLimit > 0 && !m_limitReached) {
        // StartTime is the writer's own: only the writer changes it while it runs.
        const QDateTime now = Now ? Now() : LocalNow();
        if (!live->StartTime.isValid())
            live->StartTime = now;
        else if (live->StartTime.msecsTo(now) / 1000 > td.TimeLimit)
            m_limitReached = true;
    }
    const qint64 pos = stream->pos() + m_out.size();
    if (td.SizeLimit > 0 && !m_limitReached && pos / 1024 / 1024 >= td.SizeLimit)
        m_limitReached = true;
    if (m_limitReached) {
        // Once reached, every later block posts again and is dropped.
        PostMessage(NotifyWnd, ProgramProfile().MsgAction, ProgramProfile().ActRecordingStop, 0);
        return;
    }
    if (!td.Header && td.Raw) {
        emitBytes(stream, b->Data);
        return;
    }
    if (td.Header) {
        if (pos > 0)
            m_out.append("\r\n", 2);
        appendStamp(m_out, b->RcvTime, m_dateSep, m_timeSep);
        m_out.append(td.In ? ">> " : "<< ", 3);
    }
    if (td.Raw)
        m_out.append(b->Data);
    else
        appendHex(m_out, b->Data);
    if (m_out.size() >= WriteChunk)
        writeOut(stream);
}

void TRecordingThread::ProcessQueue()
{
    writeHanded();
    QList<PRecordingData> batch;
    QList<TRecordingThreadData> settings;
    const bool ending = Terminated();
    {
        TThreadList<PRecordingData>::Guard g(RecordingQueue);
        if (!m_stream && !ending)
            m_stream = g_stream;
        // Written buffers go back to the producers.
        for (QByteArray &b : m_used)
            giveBuffer(std::move(b));
        m_used.clear();
        // The blocks of a newer run (a writer that outlived its stop meets them) stay queued
        // for that run's writer; every other block is taken, written when it is for this
        // writer's file, else dropped.
        const bool newerRun = g_stream && g_stream != m_stream;
        if (!newerRun) {
            batch.swap(*g);
        } else {
            for (qsizetype i = 0; i < g->size();) {
                PRecordingData b = g->at(i);
                if (b && b->FileStream == g_stream.get()) {
                    ++i;
                } else {
                    batch.append(b);
                    g->removeAt(i);
                }
            }
        }
        // The settings of each block as they were when it was queued (the producers set In).
        settings.reserve(batch.size());
        for (PRecordingData b : batch) {
            const TRecordingThreadData *td = b && b->ThreadData ? b->ThreadData : &RecordingThreadData;
            TRecordingThreadData copy;
            copy.TimeLimit = td->TimeLimit;
            copy.SizeLimit = td->SizeLimit;
            copy.In = td->In;
            copy.Raw = td->Raw;
            copy.Header = td->Header;
            settings.append(copy);
        }
    }
    m_dateSep = separator(TimeFormat.DateSeparator, '/');
    m_timeSep = separator(TimeFormat.TimeSeparator, ':');
    bool wrote = false;
    for (qsizetype i = 0; i < batch.size(); ++i) {
        PRecordingData b = batch.at(i);
        if (b && b->FileStream && m_stream && b->FileStream == m_stream.get() && !m_failed) {
            writeBlock(b, settings.at(i), m_stream.get());
            wrote = true;
        }
        if (b)
            m_used.append(std::move(b->Data));
        FreeRecordingData(b);
    }
    if (wrote && !m_failed && writeOut(m_stream.get())) {
        if (auto *f = qobject_cast<QFileDevice *>(m_stream.get()); f && !f->flush())
            fail(m_stream.get());
    }
}

void TRecordingThread::Execute()
{
    while (!Terminated()) {
        ProcessQueue();
        waitForBlocks(10);
    }
    // What was queued for this run before the stop is still written.
    ProcessQueue();
    m_stream.reset();
}

QString RecordFileName(qint32 instance, const QDateTime &start)
{
    return QString::number(instance) + QStringLiteral("_ip_") + start.toString(QStringLiteral("yyyyMMdd")) +
           QLatin1Char('_') + start.toString(QStringLiteral("HHmmss")) + QStringLiteral(".rec");
}

bool OpenRecordingRun(const QString &fileName, QString *error)
{
    if (RecordingRunOpen() || g_writer)
        StopRecordingRun();
    const QFileInfo fi(fileName);
    if (!fi.absoluteDir().exists())
        QDir().mkpath(fi.absolutePath());
    auto f = std::make_shared<QFile>(fileName);
    if (!f->open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        if (error)
            *error = f->errorString();
        QueueLog("create record file failed: " + fileName + " : " + f->errorString(), lvError);
        return false;
    }
    TThreadList<PRecordingData>::Guard g(RecordingQueue);
    g_stream = f;
    g_fileName = fileName;
    g_failed = false;
    std::lock_guard<std::mutex> lk(g_directMutex);
    g_next = 0;
    g_gapAt = -1;
    g_directFailLogged = false;
    return true;
}

bool StartRecordingWriter(HWND notifyWnd)
{
    // A restart first ends the old writer.
    StopRecordingWriter();
    auto *t = new TRecordingThread(true, notifyWnd);
    {
        // The producers read the thread data under this lock. Everything the run's paths
        // share is set before the writer runs: it never meets the stream while it is moved.
        TThreadList<PRecordingData>::Guard g(RecordingQueue);
        RecordingThreadData.Header = RecordingProps.Header;
        RecordingThreadData.In = RecordingProps.In;
        RecordingThreadData.StartTime = QDateTime();
        RecordingThreadData.Raw = RecordingProps.Raw;
        RecordingThreadData.SizeLimit = RecordingProps.Limit == rlSize ? RecordingProps.Size : 0;
        RecordingThreadData.TimeLimit = RecordingProps.Limit == rlTime
                                            ? RecordingProps.Hour * 3600 + RecordingProps.Min * 60 + RecordingProps.Sec
                                            : 0;
        t->BindStream(g_stream);
        // The file goes on at its end, whichever path wrote last.
        std::lock_guard<std::mutex> lk(g_directMutex);
        auto *f = qobject_cast<QFileDevice *>(g_stream.get());
        if (f && f->isOpen() && !f->isSequential()) {
            g_next = std::max(g_next, f->size());
            f->seek(g_next);
        }
        if (f && f->handle() >= 0 && RecordingThreadData.Raw && !RecordingThreadData.Header) {
            auto d = std::make_shared<TDirectSink>();
            d->Stream = g_stream;
            d->Fd = f->handle();
            d->NotifyWnd = notifyWnd;
            d->TimeLimit = RecordingThreadData.TimeLimit;
            d->SizeLimit = RecordingThreadData.SizeLimit;
            g_direct = d;
            // Blocks queued for this file before the start (a caller that sets Recording
            // first) take their ranges first, in their order: the writer of a direct run
            // writes nothing through the stream, where it would overwrite reserved ranges.
            bool first = false;
            for (qsizetype i = 0; i < g->size();) {
                PRecordingData b = g->at(i);
                if (!b || b->FileStream != g_stream.get()) {
                    ++i;
                    continue;
                }
                qint64 at = 0;
                reserveDirect(d, b->Data.size(), b->RcvTime, &b->Data, &at, &first);
                g->removeAt(i);
                FreeRecordingData(b);
            }
        }
    }
    t->SetPriority(-2);
    auto ctl = t->Control();
    if (!t->Start()) {
        delete t; // never ran
        QueueLog(QStringLiteral("start recording thread failed"), lvError);
        Recording = false;
        endDirect();
        waitDirectWritten(0); // what was handed to the writer is dropped with the run
        return false;
    }
    g_writer = ctl;
    RecordingThread = t;
    Recording = true;
    return true;
}

void StopRecordingWriter(int boundMs)
{
    Recording = false;
    RecordingThread = nullptr;
    endDirect();
    if (g_writer) {
        g_writer->Terminate();
        if (!g_writer->WaitFor(boundMs))
            // The writer keeps its own share of the file, so it can finish safely later.
            QueueLog(QStringLiteral("stop recording thread failed: still writing"), lvWarn);
        g_writer.reset();
    }
    // The blocks written by the receive threads themselves, and those handed to the writer,
    // are in the file when this returns.
    waitDirectWritten(boundMs);
}

void CloseRecordingRun()
{
    std::shared_ptr<QIODevice> old;
    QList<PRecordingData> dropped;
    {
        TThreadList<PRecordingData>::Guard g(RecordingQueue);
        old.swap(g_stream);
        g_fileName.clear();
        g_failed = false;
        dropped.swap(*g);
        g_pool.clear(); // the run's buffers go with it
        g_poolBytes = 0;
        std::lock_guard<std::mutex> lk(g_directMutex);
        g_direct.reset(); // a write still in flight keeps its own share of the file
    }
    for (PRecordingData b : dropped)
        FreeRecordingData(b);
    old.reset(); // closes the file unless a writer that missed its stop still holds it
}

void StopRecordingRun()
{
    StopRecordingWriter();
    CloseRecordingRun();
}

bool RecordingRunOpen()
{
    TThreadList<PRecordingData>::Guard g(RecordingQueue);
    return g_stream != nullptr;
}

QString RecordingRunFile()
{
    TThreadList<PRecordingData>::Guard g(RecordingQueue);
    return g_fileName;
}

QIODevice *RecordingRunStream()
{
    TThreadList<PRecordingData>::Guard g(RecordingQueue);
    return g_stream.get();
}

bool RecordingRunFailed()
{
    return g_failed.load();
}

std::shared_ptr<TThreadControl> RecordingWriterControl()
{
    return g_writer;
}

namespace {
bool queueBlock(QByteArray &&copy, const QDateTime &rcvTime);
} // namespace

bool QueueRecordingBlock(const QByteArray &data, const QDateTime &rcvTime)
{
    // A block that owns its bytes is shared, not copied; one that only points at the
    // caller's memory is copied.
    if (!Recording.load() || data.isEmpty() || !RecordingProps.In)
        return false;
    // A raw run without headers: a block that owns its bytes goes to the writer uncopied, one
    // that only points at the caller's memory is written at once.
    const bool owns = data.capacity() >= data.size() && data.capacity() > 0;
    if (const TDirect d = writeDirect(data.constData(), data.size(), rcvTime, owns ? &data : nullptr);
        d != TDirect::NoPath)
        return d == TDirect::Taken;
    if (data.capacity() < data.size() || data.capacity() == 0) // no allocation of its own (raw data)
        return QueueRecordingBlock(data.constData(), qint32(data.size()), rcvTime);
    return queueBlock(QByteArray(data), rcvTime);
}

bool QueueRecordingBlock(const char *data, qint32 size, const QDateTime &rcvTime)
{
    if (!Recording.load() || !data || size <= 0 || !RecordingProps.In)
        return false;
    // A raw run without headers writes the caller's bytes as they are, on this thread.
    if (const TDirect d = writeDirect(data, size, rcvTime); d != TDirect::NoPath)
        return d == TDirect::Taken;
    // The copy is made outside the lock, into a buffer the writer handed back when there is
    // one, so the receive threads copy at the same time and the writer is never held up.
    QByteArray copy;
    if (size < PooledMin) {
        copy = takeBuffer(size);
    } else {
        TThreadList<PRecordingData>::Guard g(RecordingQueue);
        if (!g_stream || g_failed.load())
            return false;
        copy = takeBuffer(size);
    }
    copy.append(data, size);
    return queueBlock(std::move(copy), rcvTime);
}

namespace {

bool queueBlock(QByteArray &&copy, const QDateTime &rcvTime)
{
    if (!Recording.load() || copy.isEmpty() || !RecordingProps.In)
        return false;
    const qint32 size = qint32(copy.size());
    auto *b = new TRecordingData;
    b->Data = std::move(copy);
    b->Len = size;
    b->RcvTime = rcvTime;
    bool first = false;
    {
        TThreadList<PRecordingData>::Guard g(RecordingQueue);
        // After a write error nothing more is queued: the run is being stopped. A run that
        // is stopping takes no block either: the flag is read again under the lock, so a
        // block accepted here is always still taken by the writer's last pass (which runs
        // after the flag was cleared) and never dropped unwritten by the close.
        if (!Recording.load() || !g_stream || g_failed.load()) {
            FreeRecordingData(b);
            return false;
        }
        // A raw run without headers may have started since the producer found no direct
        // path: the block then takes its range in that run like every other block of it.
        // Queued, the writer would write it through the stream over a range reserved for
        // another block.
        TDirect direct = TDirect::NoPath;
        {
            std::lock_guard<std::mutex> lk(g_directMutex);
            if (g_direct) {
                qint64 at = 0;
                direct = reserveDirect(g_direct, size, rcvTime, &b->Data, &at, &first);
            }
        }
        if (direct != TDirect::NoPath) {
            FreeRecordingData(b);
            if (direct == TDirect::Dropped)
                return false;
        } else {
            RecordingThreadData.In = true;
            b->ThreadData = &RecordingThreadData;
            b->FileStream = g_stream.get();
            first = g->isEmpty();
            g->append(b);
        }
    }
    if (first)
        wakeWriter();
    return true;
}

} // namespace
