// Traffic recording: the receive callbacks queue a copy of each received block on
// RecordingQueue; a writer thread appends the blocks to the open record file, with or without
// a time-stamped header per block, as raw bytes or as hex text, and reports when the run's
// time or size limit is reached.
//
// A recording run, and the order that keeps it safe:
//   start:  OpenRecordingRun (creates the file; false: the run does not start and must not be
//           shown as running), then StartRecordingWriter.
//   stop:   StopRecordingWriter (the writer has ended), then CloseRecordingRun (the file is
//           released). StopRecordingRun does both; a restart stops the old run first.
// The record file is shared between the run and its writer, so no write ever reaches a closed
// or freed stream, even when a writer outlives the bound of the stop.
//
// Producers call QueueRecordingBlock, which queues only while recording is on, a record file
// is open, the block is not empty and In of RecordingProps is set. The flag Recording is
// atomic; RecordingThreadData is changed and read under the lock of RecordingQueue (the
// writer takes each block's settings with the block), except StartTime, the writer's own.
//
// Throughput: in a run of raw data without headers, started with StartRecordingWriter, the
// block is the record as it stands, so the receive thread writes it itself, straight from its
// buffer, into a range of the file reserved in arrival order (blocks stay whole and in order;
// the threads of several connections write in parallel). Limits are decided at the
// reservation as the writer decides them; after a failed write nothing more is taken and the
// file is cut back to the end of what was written without a gap. Every block such a run
// accepts takes a range: one a producer copied for a queued run just before the run started
// takes it when it is queued, and blocks queued for the file before the start (the program
// switches Recording on first) take the first ranges, in their order; the direct path is set
// before the writer runs. So the writer of such a run writes nothing through the stream and
// no block is written over another's range. In every other run the receive threads copy their blocks outside the lock,
// blocks of 64 KiB and more into buffers that the writer hands back after writing (at most
// 64 MiB kept), so a busy run reuses its memory; the writer writes raw blocks as they are,
// collects formatted output (hex, headers) into pieces of up to 1 MiB, and flushes the file
// once per pass.
#pragma once

#include "core/localnow.h"

#include "core/gen_datadefs.h"
#include "platform/TThread.h"
#include "platform/winmsg.h"

#include <QByteArray>
#include <QDateTime>
#include <QFile>
#include <QString>
#include <functional>
#include <memory>

// The server's action code posted to the notify window when a run must stop (limit reached,
// disk low, or the record file could not be written). The writer posts the running program's
// code (ProgramProfile().ActRecordingStop: 22 in the server, 18 in the client).
constexpr qint32 RecordingStopCode = 22;

class TRecordingThread : public TThread {
public:
    // Free-on-terminate; reach a started writer only through Control().
    TRecordingThread(bool createSuspended, HWND notifyWnd);
    ~TRecordingThread() override;

    HWND NotifyWnd;
    // The clock of the time limit; replaceable before the thread starts (tests).
    std::function<QDateTime()> Now;

    // The record file this writer writes; blocks queued for any other file are dropped.
    // Unset, the writer takes the run's file at its first pass.
    void BindStream(std::shared_ptr<QIODevice> stream) { m_stream = std::move(stream); }

    // One pass over the queue (the thread runs one every 10 ms).
    void ProcessQueue();

protected:
    void Execute() override;

private:
    // td: the block's settings, taken under the queue's lock when the block was taken.
    void writeBlock(PRecordingData b, const TRecordingThreadData &td, QIODevice *stream);
    bool emitBytes(QIODevice *stream, const QByteArray &bytes);
    bool writeOut(QIODevice *stream);
    void fail(QIODevice *stream);
    std::shared_ptr<QIODevice> m_stream;
    QByteArray m_out;         // formatted output not written yet (written at the end of a pass)
    QList<QByteArray> m_used; // written block buffers, handed back to the producers
    char m_dateSep = '/';
    char m_timeSep = ':';
    bool m_limitReached = false;
    bool m_failed = false;
};

// The record file name: instance, "_ip_", date yyyyMMdd, "_", time hhmmss, ".rec".
QString RecordFileName(qint32 instance, const QDateTime &start);

// Creates (truncates) the record file and makes it the run's stream. Any run still open is
// stopped first. False, with the reason, when the file cannot be created.
bool OpenRecordingRun(const QString &fileName, QString *error = nullptr);
// Fills RecordingThreadData from RecordingProps, stops a writer still running (and waits for
// it), starts a new one for notifyWnd and sets Recording. False when no thread could start.
bool StartRecordingWriter(HWND notifyWnd);
// Clears Recording, waits for the blocks the receive threads are writing themselves, asks the
// writer to end and waits for it (at most boundMs each); the blocks taken for the run are
// written before it returns.
void StopRecordingWriter(int boundMs = 5000);
// Drops what is still queued and releases the run's file.
void CloseRecordingRun();
// StopRecordingWriter, then CloseRecordingRun.
void StopRecordingRun();

// Whether a record file is open, its path, and its stream (nullptr when none).
bool RecordingRunOpen();
QString RecordingRunFile();
QIODevice *RecordingRunStream();
// Whether the running writer has given up after a write error.
bool RecordingRunFailed();
// The control block of the running writer, or nullptr.
std::shared_ptr<TThreadControl> RecordingWriterControl();

// The producers' part: takes data received at rcvTime for the run (a QByteArray that owns its
// bytes is shared, not copied; in a raw run without headers it is written at once). True when
// the block was taken.
bool QueueRecordingBlock(const QByteArray &data, const QDateTime &rcvTime = LocalNow());
// The same for a receive callback's bytes, which are copied (into a reused buffer when the
// block is large): what a receive callback calls.
bool QueueRecordingBlock(const char *data, qint32 size, const QDateTime &rcvTime = LocalNow());
