// TSendMailThread: the toolbox's one mail sender. About once a second (at once when a job is
// queued) it takes every TSendEmail job out of its queue (the main window's MailQueue) under the queue's lock and hands each
// to the lane of its SMTP server (host, port and encryption of the account copy the job
// carries). Each lane sends its mails one after another on a thread of its own, one TSendMail
// each, so a server that is slow or silent delays only its own mails; one mail may take at
// most MailTimeLimitMs. A lane's pass is the mails it took at once: once its server failed (no
// connection, no greeting, no reply in time) the rest of that pass is not tried ("sendMail
// error : <server> failed in this pass, mail not sent"); mails queued later are tried again.
// Per mail:
// "sendMail successful" and posts 0xA701 codes 9 and 10 (0), or "sendMail error : <text>"
// (the send failed) / "sendMail general error : <text>" (the job could not be filled, for
// example an Encrypt value outside 0..2) and code 10 (1); a mail written whole whose reply
// never came logs "sendMail outcome unknown : <text>" and code 10 (1). With NotifyDebug the lines
// "sendMail msg: ", "sendMail receiver: ", "sendMail subject: " come before the success line.
// While NotifyAct is off jobs are taken and dropped without a line or a message. No password
// is ever logged.
//
// The thread frees itself when it ends, after its lanes have ended; its owner keeps the shared
// TSendMailState to read the sent count, to stop it (StopSendMailThread ends the sends in
// progress at once: their sockets are closed) and to learn of its end without touching the
// thread object. Jobs left in the queue are the main window's to free; jobs a lane still held
// go unsent with the thread.
#pragma once

#include "platform/TThread.h"
#include "platform/winmsg.h"
#include "toolbox/tbdatadefs.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

namespace zeltoolbox {

class TSendMail;

struct TSendMailState {
    std::atomic<qint64> SentCount{0};
    std::mutex mtx;                   // guards Current
    std::vector<TSendMail *> Current; // the mails being sent now, one per busy lane
    std::shared_ptr<TThreadControl> Control;
    // The queue the thread takes its jobs from, kept while the thread or its owner needs it.
    std::shared_ptr<TThreadList<PSendEmail>> Queue;
};

// How a job ended.
enum TMailOutcome { moSent, moFailed, moServerFailed, moUnknown, moDropped };

// The most one mail may take, ms (two minutes unless set; the tests set less).
void SetMailTimeLimit(qint32 Ms);
qint32 MailTimeLimit();

class TSendMailThread : public TThread {
public:
    TSendMailThread(bool CreateSuspended, TThreadList<PSendEmail> *MailList, HWND WndHandle,
                    std::shared_ptr<TSendMailState> State);
    qint64 GetSentCount() const { return m_state->SentCount.load(); }
    // Sends one job now on the calling thread (a lane's per-job step). Frees nothing.
    TMailOutcome SendJob(const TSendEmail &Job);
    // The lane a job goes to: its server's host, port and encryption.
    static QString LaneKey(const TMailAccount &Account);

protected:
    void Execute() override;

private:
    TThreadList<PSendEmail> *MailList;
    HWND WndHandle;
    std::shared_ptr<TSendMailState> m_state;
};

// The main window's mail thread over its Queue: started once, stopped by the close sequence.
void StartSendMailThread(std::shared_ptr<TThreadList<PSendEmail>> Queue, HWND WndHandle);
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
