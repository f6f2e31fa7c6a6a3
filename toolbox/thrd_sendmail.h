// TSendMailThread: the toolbox's one mail sender. About once a second (at once when a job is
// queued) it takes every TSendEmail job out of MailQueue under the queue's lock and sends them
// without holding it, one TSendMail each, with the account copy the job carries. Per mail:
// "sendMail successful" and posts 0xA701 codes 9 and 10 (0), or "sendMail error : <text>"
// (the send failed) / "sendMail general error : <text>" (the job could not be filled, for
// example an Encrypt value outside 0..2) and code 10 (1). With NotifyDebug the lines
// "sendMail msg: ", "sendMail receiver: ", "sendMail subject: " come before the success line.
// While NotifyAct is off jobs are taken and dropped without a line or a message. No password
// is ever logged.
//
// The thread frees itself when it ends; its owner keeps the shared TSendMailState to read the
// sent count, to stop it (StopSendMailThread ends a send in progress at once: its socket is
// closed) and to learn of its end without touching the thread object. Jobs left in the queue
// are the main window's to free.
#pragma once

#include "platform/TThread.h"
#include "platform/winmsg.h"
#include "toolbox/tbdatadefs.h"

#include <atomic>
#include <memory>
#include <mutex>

namespace zeltoolbox {

class TSendMail;

struct TSendMailState {
    std::atomic<qint64> SentCount{0};
    std::mutex mtx;               // guards Current
    TSendMail *Current = nullptr; // the mail being sent now
    std::shared_ptr<TThreadControl> Control;
};

class TSendMailThread : public TThread {
public:
    TSendMailThread(bool CreateSuspended, TThreadList<PSendEmail> *MailList, HWND WndHandle,
                    std::shared_ptr<TSendMailState> State);
    qint64 GetSentCount() const { return m_state->SentCount.load(); }
    // Sends one job now on the calling thread (the thread's per-job step). Frees nothing.
    void SendJob(const TSendEmail &Job);

protected:
    void Execute() override;

private:
    TThreadList<PSendEmail> *MailList;
    HWND WndHandle;
    std::shared_ptr<TSendMailState> m_state;
};

// The main window's mail thread: started once, stopped by the close sequence.
void StartSendMailThread(HWND WndHandle);
// Asks the thread to end, aborts a mail in progress and waits at most TimeoutMs for the end.
bool StopSendMailThread(int TimeoutMs = 5000);
// Mails sent since the thread was started (0 without one).
qint64 MailSentCount();
// True while the mail thread runs.
bool MailThreadRunning();
// Hangs the mail thread on the main window's StartMailThread/StopMailThread; the start also
// reads the account file when no account is loaded yet (the settings window's account frame
// reads it again when it is made).
class TZelmora_MainForm;
void InstallMailThreadHooks(TZelmora_MainForm *Form);
// Copies Account into a new job for the queue (the job owns its receiver list).
PSendEmail NewMailJob(const TMailAccount &Account, const QString &Subject, const QStringList &Receivers,
                      const QString &Msg);

} // namespace zeltoolbox
