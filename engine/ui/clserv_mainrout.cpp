// Service routines of the server and client main windows (see the header).
#include "engine/ui/clserv_mainrout.h"

#include "controls/CanvasPanelEx.h"
#include "controls/LedLabel.h"
#include "controls/ctrltypes.h"
#include "core/datadefs.h"
#include "core/gen_datadefs.h"
#include "core/progprofile.h"
#include "core/thrdCheckDiskSpace.h"
#include "core/thrdrecording.h"
#include "core/ui/frm_log.h"
#include "core/ui/frm_wait.h"
#include "engine/gen_datadefs_clserv.h"

#include <QDir>
#include <QTimer>
#include <QWidget>

namespace {
// Open wait-form requests (may go below 0).
qint32 g_waitNesting = 0;
// The pages whose processors the settings dialog may replace, and whether each was loaded.
const TClSvrPage kProcPages[3] = {pgSingleMsg, pgAyt, pgIpcClient};
bool g_procLoaded[3] = {false, false, false};

// Without a main window the text goes to the log queue, so a failure is reported in either case.
void logLine(const QString &text, TLogLevel level)
{
    if (MainWindow)
        MainWindow->LogClientMsg(text, nullptr, level);
    else
        QueueLog(text, level);
}
} // namespace

// The LEDs themselves are the state read here, so the answer is as current as their last update; a
// missing window or LED counts as off.
bool IsConnectionActive()
{
    TClSvrMainWindow *m = ClSvrMainForm;
    if (!m)
        return false;
    return (m->Connect_Led && m->Connect_Led->LedOn()) || (m->IPC_Led && m->IPC_Led->LedOn());
}

// The button and LED are switched on before the file is opened, so each failure after that point
// has to take them back, while the early return leaves them untouched.
bool StartRecording(const QString &RecordDir)
{
    if (!RecordingProps.Active)
        return false;
    TClSvrMainWindow *m = ClSvrMainForm;
    if (m && m->Rec_TB) {
        SetTag(m->Rec_TB, 1);
        CanvasBtnSetOn(m->Rec_TB);
    }
    if (m && m->RecIn_Led)
        m->RecIn_Led->SetLedOn(true);
    const qint32 n = GetInstanceNo();
    QDir().mkpath(RecordDir);
    // RecordDir is joined without a separator and must bring its own: "C:/rec/" with instance 1
    // gives "C:/rec/1_ip_...", whereas "C:/rec" would give "C:/rec1_ip_..." beside the folder.
    const QString recordFile = RecordDir + RecordFileName(n, QDateTime::currentDateTime());
    if (m)
        m->RecordFile = recordFile;
    QString error;
    bool ok = OpenRecordingRun(recordFile, &error);
    const HWND wnd = MainWindow ? MainWindow->Handle() : 0;
    // The run is already open when the writer is started, so a writer that fails must close it
    // again here; the failure branch below only resets the display.
    if (ok && !StartRecordingWriter(wnd)) {
        error = QStringLiteral("recording thread did not start");
        CloseRecordingRun();
        ok = false;
    }
    if (!ok) {
        // A run that did not start is never shown as running.
        logLine(QStringLiteral("create record file failed: ") + error, lvError);
        if (m && m->Rec_TB) {
            SetTag(m->Rec_TB, 0);
            CanvasBtnSetOff(m->Rec_TB);
        }
        if (m && m->RecIn_Led)
            m->RecIn_Led->SetLedOn(false);
        return false;
    }
    if (DiskSpaceThread) {
        auto *e = new TCheckEntry;
        // The id must match the one StopRecording removes. The message and WParam are what the
        // watch is given to address the window with, so a full disk can end the run through the
        // window's action message.
        e->Id = 1;
        e->Wnd = wnd;
        e->Msg = qint32(ProgramProfile().MsgAction);
        e->WParam = ProgramProfile().ActRecordingStop;
        e->LParam = 0;
        e->LimitMB = 500;
        e->Path = recordFile;
        DiskSpaceThread->AddEntry(e);
    }
    return true;
}

void StopRecording()
{
    TClSvrMainWindow *m = ClSvrMainForm;
    if (m && m->Rec_TB) {
        SetTag(m->Rec_TB, 0);
        CanvasBtnSetOff(m->Rec_TB);
    }
    if (m && m->RecIn_Led)
        m->RecIn_Led->SetLedOn(false);
    StopRecordingRun();
    if (DiskSpaceThread)
        DiskSpaceThread->RemoveId(1);
}

void ShowWaitForm(qint32 Mode, QWidget *Control)
{
    if (!Control || !Control->isVisible() || !Control->isEnabled())
        return;
    // Counted only after the guard above. Two nested shows give 1 and 2, and their closes give 1
    // and then 0, where the form closes. Mode and Control stay those of the request that opened
    // the form.
    ++g_waitNesting;
    if (Wait_Form && !Wait_Form->isVisible()) {
        Wait_Form->Mode = Mode;
        Wait_Form->Control = Control;
        Wait_Form->show();
        // repaint() draws at once instead of waiting for the event loop, which a caller busy with
        // long work may not reach soon.
        Wait_Form->repaint();
        Control->repaint();
    }
}

void CloseWaitForm()
{
    --g_waitNesting;
    if (Wait_Form && Wait_Form->isVisible() && g_waitNesting <= 0)
        Wait_Form->close();
}

bool IsWaitFormShown()
{
    return Wait_Form && Wait_Form->isVisible();
}

qint32 WaitFormNesting()
{
    return g_waitNesting;
}

// Notes which processors were loaded so that ReloadFrameProcessors can restore just those. The two
// calls belong in pairs: a second unload in between would find them inactive and overwrite the
// notes with false.
void UnloadFrameProcessors()
{
    TClSvrMainWindow *m = ClSvrMainForm;
    for (int i = 0; i < 3; ++i) {
        g_procLoaded[i] = false;
        TClSvrPageFrame *f = m ? m->PageFrame(kProcPages[i]) : nullptr;
        if (f && f->IsProcessorLoaded()) {
            g_procLoaded[i] = true;
            f->SetProcessorActive(false);
        }
    }
}

void ReloadFrameProcessors()
{
    TClSvrMainWindow *m = ClSvrMainForm;
    for (int i = 0; i < 3; ++i) {
        TClSvrPageFrame *f = m ? m->PageFrame(kProcPages[i]) : nullptr;
        if (f && g_procLoaded[i]) {
            // Only a processor that is still listed is loaded again.
            const qint32 slot = qint32(kProcPages[i] == pgSingleMsg ? 0
                                       : kProcPages[i] == pgAyt     ? 1
                                                                    : ProgramProfile().IpcProcSlot);
            // A processor list shorter than the slot gives nullptr here, and the page then stays
            // without a processor.
            const PClSvrPreProcessor use = slot < ClSvrProcList.size() ? ClSvrProcList.at(slot) : nullptr;
            if (use && FindPreProcByIdx(use->idx, &PreProcList))
                f->SetProcessorActive(true);
        }
        // Cleared even when nothing was reloaded, so a repeated call does nothing.
        g_procLoaded[i] = false;
    }
}

void CheckFrameProcessor(TClSvrPageFrame *Frame, qint32 Slot)
{
    if (!Frame || Slot < 0 || Slot >= ClSvrProcList.size())
        return;
    // A negative idx marks a slot with no processor chosen, which needs no clearing.
    PClSvrPreProcessor use = ClSvrProcList.at(Slot);
    if (!use || use->idx < 0 || FindPreProcByIdx(use->idx, &PreProcList))
        return;
    // The slot is emptied before the frame forgets its processor, so neither keeps a reference to
    // the entry that is gone. Nothing is unloaded or freed here.
    use->idx = -1;
    use->Proc = nullptr;
    Frame->ClearProcessor();
}

void SetupLogForm()
{
    TClSvrMainWindow *m = ClSvrMainForm;
    if (Log_Form) {
        Log_Form->SetInstanceNo(GetInstanceNo());
        if (m && m->Log_Panel)
            Log_Form->SetDockSite(m->Log_Panel);
        if (MainWindow)
            Log_Form->SetNotifyHandle(MainWindow->Handle());
        Log_Form->SetFilterListFile(LogFilterFile);
    }
    // The isEmpty test is needed because QDir takes an empty path as the current directory, which
    // exists.
    if (!QDir(LogProps.LogPath).exists() || LogProps.LogPath.isEmpty())
        LogProps.LogPath = DefaultLogDir;
    LogProps.HexEntrySupport = true;
}

void CreateSendTimers(TClSvrMainWindow &Window, QObject *Owner, std::function<void()> AytTick,
                      std::function<void()> SeqTick)
{
    // References to the window's own pointers, so the assignments below fill its members. A second
    // call would replace the pointers while the earlier timers live on as children of Owner.
    QTimer *&AytTimer = Window.AytTimer;
    QTimer *&SeqTimer = Window.SeqTimer;
    AytTimer = new QTimer(Owner);
    AytTimer->setObjectName(QStringLiteral("AytTimer"));
    // Qt's default coarse timers may be off by 5 percent, about 50 ms at this interval; precise
    // ones aim at millisecond accuracy.
    AytTimer->setTimerType(Qt::PreciseTimer);
    AytTimer->setInterval(1000);
    // Owner is also the context object, so the connection ends with it and the tick cannot run on
    // a destroyed form.
    QObject::connect(AytTimer, &QTimer::timeout, Owner, std::move(AytTick));
    SeqTimer = new QTimer(Owner);
    SeqTimer->setObjectName(QStringLiteral("SeqTimer"));
    SeqTimer->setTimerType(Qt::PreciseTimer);
    SeqTimer->setInterval(1000);
    QObject::connect(SeqTimer, &QTimer::timeout, Owner, std::move(SeqTick));
}
