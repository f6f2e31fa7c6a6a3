#include "core/thrdrecording.h"

#include "core/GenRout.h"
#include "core/datadefs_log.h"
#include "core/progprofile.h"

#include <QDir>
#include <QFileInfo>
#include <atomic>

namespace {

// The run's record file, shared with the writer that writes it. Guarded by the lock of
// RecordingQueue, so a producer never queues a block for a file that is being released.
std::shared_ptr<QIODevice> g_stream;
QString g_fileName;
std::atomic<bool> g_failed{false};
// The running writer (GUI thread only).
std::shared_ptr<TThreadControl> g_writer;

QString headerStamp(const QDateTime &t)
{
    const QChar ds = TimeFormat.DateSeparator.isNull() ? QLatin1Char('/') : TimeFormat.DateSeparator;
    const QChar ts = TimeFormat.TimeSeparator.isNull() ? QLatin1Char(':') : TimeFormat.TimeSeparator;
    const QDate d = t.date();
    const QTime tm = t.time();
    auto two = [](int v) { return QStringLiteral("%1").arg(v, 2, 10, QLatin1Char('0')); };
    return QStringLiteral("%1").arg(d.year(), 4, 10, QLatin1Char('0')) + ds + two(d.month()) + ds + two(d.day())
        + QLatin1Char(' ') + two(tm.hour()) + ts + two(tm.minute()) + ts + two(tm.second())
        + QLatin1Char(',') + QStringLiteral("%1").arg(tm.msec(), 3, 10, QLatin1Char('0')) + QLatin1Char(' ');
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

void TRecordingThread::writeBlock(PRecordingData b, QIODevice *stream)
{
    TRecordingThreadData *td = b->ThreadData ? b->ThreadData : &RecordingThreadData;
    if (td->TimeLimit > 0 && !m_limitReached) {
        const QDateTime now = Now ? Now() : QDateTime::currentDateTime();
        if (!td->StartTime.isValid())
            td->StartTime = now;
        else if (td->StartTime.msecsTo(now) / 1000 > td->TimeLimit)
            m_limitReached = true;
    }
    if (td->SizeLimit > 0 && !m_limitReached && stream->pos() / 1024 / 1024 >= td->SizeLimit)
        m_limitReached = true;
    if (m_limitReached) {
        // Once reached, every later block posts again and is dropped.
        PostMessage(NotifyWnd, ProgramProfile().MsgAction, ProgramProfile().ActRecordingStop, 0);
        return;
    }
    if (td->Header) {
        QByteArray head;
        if (stream->pos() > 0)
            head = "\r\n";
        head += headerStamp(b->RcvTime).toLatin1();
        head += td->In ? ">> " : "<< ";
        if (stream->write(head) != head.size()) {
            fail(stream);
            return;
        }
    }
    const QByteArray data = td->Raw ? b->Data : BufferToHex(b->Data).toLatin1();
    if (stream->write(data) != data.size())
        fail(stream);
}

void TRecordingThread::ProcessQueue()
{
    QList<PRecordingData> batch;
    const bool ending = Terminated();
    {
        TThreadList<PRecordingData>::Guard g(RecordingQueue);
        if (!m_stream && !ending)
            m_stream = g_stream;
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
    }
    bool wrote = false;
    for (PRecordingData b : batch) {
        if (b && b->FileStream && m_stream && b->FileStream == m_stream.get() && !m_failed) {
            writeBlock(b, m_stream.get());
            wrote = true;
        }
        FreeRecordingData(b);
    }
    if (wrote && !m_failed) {
        if (auto *f = qobject_cast<QFileDevice *>(m_stream.get()); f && !f->flush())
            fail(m_stream.get());
    }
}

void TRecordingThread::Execute()
{
    while (!Terminated()) {
        ProcessQueue();
        Sleep(10);
    }
    // What was queued for this run before the stop is still written.
    ProcessQueue();
    m_stream.reset();
}

QString RecordFileName(qint32 instance, const QDateTime &start)
{
    return QString::number(instance) + QStringLiteral("_ip_") + start.toString(QStringLiteral("yyyyMMdd"))
        + QLatin1Char('_') + start.toString(QStringLiteral("HHmmss")) + QStringLiteral(".rec");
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
    return true;
}

bool StartRecordingWriter(HWND notifyWnd)
{
    // A restart first ends the old writer.
    StopRecordingWriter();
    RecordingThreadData.Header = RecordingProps.Header;
    RecordingThreadData.In = RecordingProps.In;
    RecordingThreadData.StartTime = QDateTime();
    RecordingThreadData.Raw = RecordingProps.Raw;
    RecordingThreadData.SizeLimit = RecordingProps.Limit == rlSize ? RecordingProps.Size : 0;
    RecordingThreadData.TimeLimit = RecordingProps.Limit == rlTime
        ? RecordingProps.Hour * 3600 + RecordingProps.Min * 60 + RecordingProps.Sec
        : 0;
    auto *t = new TRecordingThread(true, notifyWnd);
    {
        TThreadList<PRecordingData>::Guard g(RecordingQueue);
        t->BindStream(g_stream);
    }
    t->SetPriority(-2);
    auto ctl = t->Control();
    if (!t->Start()) {
        delete t; // never ran
        QueueLog(QStringLiteral("start recording thread failed"), lvError);
        Recording = false;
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
    if (!g_writer)
        return;
    g_writer->Terminate();
    if (!g_writer->WaitFor(boundMs))
        // The writer keeps its own share of the file, so it can finish safely later.
        QueueLog(QStringLiteral("stop recording thread failed: still writing"), lvWarn);
    g_writer.reset();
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

bool QueueRecordingBlock(const QByteArray &data, const QDateTime &rcvTime)
{
    if (!Recording || data.isEmpty() || !RecordingProps.In)
        return false;
    TThreadList<PRecordingData>::Guard g(RecordingQueue);
    // After a write error nothing more is queued: the run is being stopped.
    if (!g_stream || g_failed.load())
        return false;
    RecordingThreadData.In = true;
    auto *b = new TRecordingData;
    b->Data = data;
    b->Len = qint32(data.size());
    b->RcvTime = rcvTime;
    b->ThreadData = &RecordingThreadData;
    b->FileStream = g_stream.get();
    g->append(b);
    return true;
}
