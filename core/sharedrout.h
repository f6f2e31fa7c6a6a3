// Non-visual routines shared by the windows: the switches that start and stop the recording
// and data-rate threads, the start of the update check and a small layout helper. GUI thread
// only. The visual routines of the same family are in core/frm_shared.h.
#pragma once

#include "platform/winmsg.h"

#include <QtGlobal>

// Container / 2 - size / 2 (integer halves), or 0 when that is negative.
qint32 CenterOffset(qint32 Size, qint32 ContainerSize);

// Active: Recording := True and a new recording writer reporting to NotifyWnd (a writer still
// running is ended first, so two writers never share the one RecordingThreadData). Not
// active: Recording := False and the writer is ended.
void SetRecording(bool Active, HWND NotifyWnd);

// A running data-rate thread is asked to end (it frees itself; DataRateThread is cleared at
// once). Active: a new one is started at the lowest priority and kept in DataRateThread.
void SetDataRateThread(bool Active);

// Nothing without AppDownloader. Manual: version hint on, then the launcher is started with
// MonitorIdx. Not manual: started only when AutoUpdate is set and the program runs as
// instance 1.
void StartUpdateCheck(bool Manual, qint32 MonitorIdx);
