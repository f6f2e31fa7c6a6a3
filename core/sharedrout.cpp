/*
 * Switches the recording writer and the data-rate thread on and off and starts the update check,
 * working on shared globals such as Recording, DataRateThread and AppDownloader. These three
 * routines catch whatever is thrown and log it, so their callers need no handler.
 */
#include "core/sharedrout.h"

#include "core/cl_appdownloader.h"
#include "core/datadefs.h"
#include "core/datadefs_log.h"
#include "core/gen_datadefs.h"
#include "core/thrdDatarate.h"
#include "core/thrdrecording.h"

qint32 CenterOffset(qint32 Size, qint32 ContainerSize)
{
    // Each half is rounded down on its own: size 51 in 100 gives 50 - 25 = 25, where halving the
    // difference would give 24.
    const qint32 r = ContainerSize / 2 - Size / 2;
    return r < 0 ? 0 : r;
}

void SetRecording(bool Active, HWND NotifyWnd)
{
    try {
        if (Active) {
            Recording = true;
            // Fills RecordingThreadData from RecordingProps (Out is not carried over), ends a
            // writer still running and starts the new one at the lowest priority.
            if (!StartRecordingWriter(NotifyWnd))
                QueueLog(QStringLiteral("start recording failed"), lvError);
        } else {
            Recording = false;
            StopRecordingWriter();
        }
    } catch (...) {
        QueueLog(QStringLiteral("set recording general error"), lvError);
    }
}

void SetDataRateThread(bool Active)
{
    try {
        if (DataRateThread) {
            // The thread frees itself when it ends: never touched after this request.
            TDataRateThread *old = DataRateThread;
            // Cleared before Terminate, so the global does not point at a thread that may already
            // be freeing itself.
            DataRateThread = nullptr;
            old->Terminate();
        }
        // The old thread has been told to end by now, so Active with one running amounts to a
        // restart.
        if (!Active)
            return;
        auto *t = new TDataRateThread(true);
        t->SetPriority(-2);
        if (!t->Start()) {
            delete t; // never ran
            QueueLog(QStringLiteral("start data rate thread failed"), lvError);
            return;
        }
        DataRateThread = t;
    } catch (...) {
        QueueLog(QStringLiteral("set data rate thread general error"), lvError);
    }
}

void StartUpdateCheck(bool Manual, qint32 MonitorIdx)
{
    if (!AppDownloader)
        return;
    try {
        if (Manual) {
            AppDownloader->SetAppVerHint(true);
            AppDownloader->Start(MonitorIdx);
        } else if (AutoUpdate && GetInstanceNo() == 1) {
            // With several instances running, just the first makes the automatic check; a manual
            // one works from any instance.
            AppDownloader->Start(MonitorIdx);
        }
    } catch (...) {
        QueueLog(QStringLiteral("update check general error"), lvError);
    }
}
