// Service routines that the server and the client main window call: start and stop of a
// recording run (with its disk-space watch), the nesting of the wait form, stopping and
// reloading the page frames' data processors around the settings dialog, the set-up of the
// log window and the two send timers. They reach the main window through ClSvrMainForm
// (engine/ui/clserv_mainwnd.h) and run on the GUI thread only.
#pragma once

#include "engine/ui/clserv_mainwnd.h"

#include <QString>
#include <functional>

class QTimer;
class QWidget;

// True when the main window's Connect_Led or IPC_Led is on.
bool IsConnectionActive();

// Nothing unless RecordingProps.Active. Latches Rec_TB, lights RecIn_Led, opens a new record
// file "<RecordDir><n>_ip_<yyyymmdd>_<hhnnss>.rec" (RecordDir: the window's; its name goes to the window's RecordFile), starts the writer and hands the run's
// disk-space entry (id 1, 500 MiB, the profile's recording stop code) to the disk-space watch. False (logged
// "create record file failed: ...") when the file cannot be made: no writer, no watch, and
// the button and LED go back to their idle look.
bool StartRecording(const QString &RecordDir);
void StopRecording();

// The wait form counts its open requests: each show on a visible, enabled Control adds one,
// each close takes one (the count may go below 0) and the form closes at 0 or below.
void ShowWaitForm(qint32 Mode, QWidget *Control);
void CloseWaitForm();
bool IsWaitFormShown();
// The open wait-form requests.
qint32 WaitFormNesting();

void UnloadFrameProcessors();
void ReloadFrameProcessors();
// Clears a page frame's processor when the processor of slot Slot is no longer listed.
void CheckFrameProcessor(TClSvrPageFrame *Frame, qint32 Slot);

// Instance number, dock site, notify handle and filter file to the log window; an existing
// LogPath or DefaultLogDir; traffic lines in both forms.
void SetupLogForm();

// Creates Window's AytTimer and SeqTimer (children of Owner, disabled, 1000 ms) calling the
// main window's ticks.
void CreateSendTimers(TClSvrMainWindow &Window, QObject *Owner, std::function<void()> AytTick,
                      std::function<void()> SeqTick);
