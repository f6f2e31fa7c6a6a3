/*
 * Sets up, watches and ends one recording run. Start copies the options into the global
 * RecordingProps, opens the run, starts the writer and registers a disk-space check. The writer
 * and the check are both given this object's window handle, and a stop code arriving there reaches
 * event, which prints the stop line and calls Stop. m_running ties these together: it is set only
 * after the file and writer have both started, and Stop does nothing without it.
 */
#include "tests/tools/zelhost/hostrecord.h"

#include "core/gen_datadefs.h"
#include "core/progprofile.h"
#include "core/thrdCheckDiskSpace.h"
#include "core/thrdrecording.h"
#include "tests/tools/zelhost/hostwindow.h"

#include <QDateTime>
#include <QDir>
#include <cstdio>

// On an error args stays as it was, since the shortened list is assigned only at the end, but opts
// keeps what was read up to then.
QString TakeRecordOptions(QStringList *args, THostRecordOptions *opts)
{
    QStringList rest;
    for (qsizetype i = 0; i < args->size(); ++i) {
        const QString a = args->at(i);
        const bool hasValue = i + 1 < args->size();
        if (a == QLatin1String("--record")) {
            if (!hasValue)
                return QStringLiteral("--record needs a directory");
            opts->Dir = args->at(++i);
        } else if (a == QLatin1String("--record-mode")) {
            // A missing value becomes an empty text, which matches neither mode and so gives the
            // same message as a wrong one.
            const QString v = hasValue ? args->at(++i) : QString();
            if (v == QLatin1String("raw"))
                opts->Header = false;
            else if (v == QLatin1String("header"))
                opts->Header = true;
            else
                return QStringLiteral("--record-mode needs raw or header");
        } else if (a == QLatin1String("--record-limit")) {
            const QString v = hasValue ? args->at(++i) : QString();
            bool ok = false;
            // Takes everything after the first colon: "time:90" gives 90, while "time" or
            // "time:1:30" does not convert and is refused before the prefix is looked at.
            const qint32 n = v.section(':', 1).toInt(&ok);
            if (!ok || n <= 0)
                return QStringLiteral("--record-limit needs time:SECONDS or size:MIB");
            if (v.startsWith(QLatin1String("time:")))
                opts->TimeLimit = n;
            else if (v.startsWith(QLatin1String("size:")))
                opts->SizeLimit = n;
            else
                return QStringLiteral("--record-limit needs time:SECONDS or size:MIB");
        } else {
            rest << a;
        }
    }
    *args = rest;
    return QString();
}

THostRecorder::THostRecorder(const THostRecordOptions &opts) : m_opts(opts) {}

THostRecorder::~THostRecorder()
{
    m_winHandle.Drop();
    Stop();
}

bool THostRecorder::Start(qint32 instance)
{
    // No directory means recording is off, which counts as success so that the host still runs;
    // m_running stays false.
    if (m_opts.Dir.isEmpty())
        return true;
    // Starting from the defaults keeps settings of an earlier run out of this one.
    RecordingProps = TRecordingProps();
    RecordingProps.Active = true;
    RecordingProps.In = true;
    RecordingProps.Header = m_opts.Header;
    RecordingProps.Raw = !m_opts.Header;
    // A time limit takes precedence when both limits were given. It is split into clock parts:
    // 3725 seconds become 1 hour, 2 minutes and 5 seconds.
    if (m_opts.TimeLimit > 0) {
        RecordingProps.Limit = rlTime;
        RecordingProps.Hour = m_opts.TimeLimit / 3600;
        RecordingProps.Min = m_opts.TimeLimit / 60 % 60;
        RecordingProps.Sec = m_opts.TimeLimit % 60;
    } else if (m_opts.SizeLimit > 0) {
        RecordingProps.Limit = rlSize;
        RecordingProps.Size = m_opts.SizeLimit;
    }
    QDir().mkpath(m_opts.Dir);
    const QString file = QDir(m_opts.Dir).filePath(RecordFileName(instance, QDateTime::currentDateTime()));
    THostWindow::PrintLine(QStringLiteral("Zel-Server start record"));
    QString error;
    if (!OpenRecordingRun(file, &error)) {
        fprintf(stderr, "zelhost: create record file failed: %s\n", qPrintable(error));
        return false;
    }
    if (!StartRecordingWriter(m_winHandle.Handle())) {
        // The run is already open here and must be closed directly, because Stop returns early
        // while m_running is false.
        CloseRecordingRun();
        fprintf(stderr, "zelhost: start recording thread failed\n");
        return false;
    }
    m_file = file;
    m_running = true;
    // The disk-space watch of the run: the stop code when at most 500 MiB remain free.
    if (DiskSpaceThread) {
        auto *e = new TCheckEntry;
        // Stop passes the same id to RemoveId, so the two must match.
        e->Id = 1;
        e->Wnd = m_winHandle.Handle();
        e->Msg = qint32(ProgramProfile().MsgAction);
        e->WParam = RecordingStopCode;
        e->LParam = 0;
        e->LimitMB = 500;
        e->Path = file;
        DiskSpaceThread->AddEntry(e);
        // The thread object is global and may already be running, so it is started only when
        // needed.
        if (!DiskSpaceThread->Started())
            DiskSpaceThread->Start();
    }
    return true;
}

void THostRecorder::Stop()
{
    if (!m_running)
        return;
    // Cleared first, so a stop code handled from here on finds no running recording.
    m_running = false;
    StopRecordingRun();
    if (DiskSpaceThread)
        DiskSpaceThread->RemoveId(1);
}

bool THostRecorder::event(QEvent *e)
{
    if (TWinMessageEvent *m = AsWinMessage(e)) {
        // Repeats are harmless: only a running recording is stopped.
        if (m->Msg == ProgramProfile().MsgAction && m->WParam == RecordingStopCode && m_running) {
            THostWindow::PrintLine(QStringLiteral("Zel-Server stop record"));
            Stop();
        }
        // Window messages end here even when they are not the stop code; other events go on to
        // QObject.
        return true;
    }
    return QObject::event(e);
}
