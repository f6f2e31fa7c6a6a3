/*
 * Sends queued mail jobs through one worker thread per server and reports how they ended. Execute
 * moves jobs from the shared queue into lanes and starts a thread for an idle lane that has work;
 * the lane passes its jobs to SendJob and frees them. A job has one holder at a time: the queue, a
 * lane's Pending or the pass being sent. Owner and thread meet only in TSendMailState. A stop sets
 * the terminate flag first, then aborts the current sends, then wakes the queue; Execute joins its
 * lanes before it returns.
 */
#include "toolbox/thrd_sendmail.h"

#include "core/progprofile.h"
#include "platform/winmsg.h"
#include "toolbox/fr_mailaccount.h"
#include "toolbox/main.h"
#include "toolbox/tbsettings.h"
#include "toolbox/xmailer.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <thread>

namespace zeltoolbox {

namespace {
// State of the thread started last. The pointer itself has no lock, so starting, stopping and the
// queries belong on one thread.
std::shared_ptr<TSendMailState> g_mailState;
std::atomic<qint32> g_timeLimitMs{120000};

// One server's mails: what the dispatcher handed on and the thread that sends them.
struct TMailLane {
    QString Key;
    std::mutex mtx; // guards Pending and Running
    QList<PSendEmail> Pending;
    // Set and cleared under mtx together with the look at Pending, so an added job is either seen
    // by the running worker or finds Running false.
    bool Running = false;
    std::thread Worker;
};
} // namespace

void SetMailTimeLimit(qint32 Ms)
{
    // Zero or a negative value brings back the two minutes.
    g_timeLimitMs.store(Ms > 0 ? Ms : 120000);
}

qint32 MailTimeLimit()
{
    return g_timeLimitMs.load();
}

QString TSendMailThread::LaneKey(const TMailAccount &Account)
{
    // Host and port go through TSmtp in the same order as in SendJob, so the key names the server
    // really used: host "Mail.Test:25" with port 587 and encryption 1 gives "mail.test|587|1".
    TSmtp s;
    s.SetHost(Account.Host);
    s.SetPort(QString::number(Account.Port));
    return s.Host().toLower() + QLatin1Char('|') + s.Port() + QLatin1Char('|') + QString::number(int(Account.Encrypt));
}

TSendMailThread::TSendMailThread(bool CreateSuspended, TThreadList<PSendEmail> *MailList_, HWND WndHandle_,
                                 std::shared_ptr<TSendMailState> State)
    : TThread(CreateSuspended), MailList(MailList_), WndHandle(WndHandle_), m_state(std::move(State))
{
    SetStackSize(4 * 1024 * 1024);
    // The owner needs the control because the thread object frees itself and must not be touched
    // later.
    m_state->Control = Control();
}

TMailOutcome TSendMailThread::SendJob(const TSendEmail &Job)
{
    auto post = [this](WPARAM code, LPARAM v) {
        if (WndHandle)
            PostMessage(WndHandle, ProgramProfile().MsgAction, code, v);
    };
    if (!TbSettings.NotifyAct)
        return moDropped;
    TSendMail mail;
    mail.TimeLimit = MailTimeLimit();
    // Filling the mail has its own try: a bad account ends as moFailed before any connection, so
    // the lane still tries its next mails.
    try {
        const TMailAccount &a = Job.Account;
        mail.Sender = a.Sender;
        if (Job.Receivers)
            for (const QString &r : *Job.Receivers)
                mail.Receivers << r;
        mail.Subject = Job.Subject;
        mail.Message << Job.Msg;
        mail.Smtp.UserName = a.User;
        mail.Smtp.Password = a.Pw;
        mail.Smtp.SetHost(a.Host);
        mail.Smtp.SetPort(QString::number(a.Port));
        switch (a.Encrypt) {
        case meNone: break;
        case meSSL: mail.Smtp.SSL = true; break;
        case meTLS: mail.Smtp.TLS = true; break;
        default:
            throw std::runtime_error("unknown encryption " + std::to_string(int(a.Encrypt)) + " of account " +
                                     a.Name.toStdString());
        }
    } catch (const std::exception &e) {
        TZelmora_MainForm::LogMsg(QStringLiteral("sendMail general error : ") + QString::fromStdString(e.what()),
                                  lvInfo);
        post(TbActMailError, 1);
        return moFailed;
    }
    // Must run before mail goes out of scope, because StopSendMailThread calls Abort through the
    // raw pointers in Current.
    auto forget = [this, &mail] {
        std::lock_guard<std::mutex> lk(m_state->mtx);
        auto &cur = m_state->Current;
        cur.erase(std::remove(cur.begin(), cur.end(), &mail), cur.end());
    };
    {
        std::lock_guard<std::mutex> lk(m_state->mtx);
        // Tested under the lock that StopSendMailThread takes after setting the flag: either the
        // stop is seen here, or the mail is already in Current and gets aborted.
        if (Terminated())
            return moDropped;
        m_state->Current.push_back(&mail);
    }
    try {
        mail.Send();
        forget();
        m_state->SentCount.fetch_add(1);
        if (TbSettings.NotifyDebug) {
            QString rcv;
            if (Job.Receivers)
                for (const QString &r : *Job.Receivers)
                    rcv += r + QLatin1Char('\n');
            TZelmora_MainForm::LogMsg(QStringLiteral("sendMail msg: ") + Job.Msg, lvInfo);
            TZelmora_MainForm::LogMsg(QStringLiteral("sendMail receiver: ") + rcv, lvInfo);
            TZelmora_MainForm::LogMsg(QStringLiteral("sendMail subject: ") + Job.Subject, lvInfo);
        }
        TZelmora_MainForm::LogMsg(QStringLiteral("sendMail successful"), lvInfo);
        post(TbActMailSent, 0);
        post(TbActMailError, 0);
        return moSent;
    } catch (const std::exception &e) {
        forget();
        // Asked before ServerFailed: Send sets both flags when the reply to the message body is
        // missing, and the unknown outcome has to win.
        const bool unknown = mail.DeliveryUnknown();
        TZelmora_MainForm::LogMsg((unknown ? QStringLiteral("sendMail outcome unknown : ")
                                           : QStringLiteral("sendMail error : ")) +
                                      QString::fromStdString(e.what()),
                                  lvInfo);
        post(TbActMailError, 1);
        return unknown ? moUnknown : mail.ServerFailed() ? moServerFailed : moFailed;
    }
}

void TSendMailThread::Execute()
{
    // Touched by the dispatcher alone. A lane stays in the map until the thread ends, idle or not.
    std::map<QString, std::shared_ptr<TMailLane>> lanes;
    // A lane sends what it holds, pass after pass, and ends when nothing is left.
    auto runLane = [this](std::shared_ptr<TMailLane> lane) {
        for (;;) {
            QList<PSendEmail> pass;
            {
                std::lock_guard<std::mutex> lk(lane->mtx);
                if (lane->Pending.isEmpty() || Terminated()) {
                    lane->Running = false;
                    return;
                }
                // Takes the whole backlog; mails added meanwhile form the next pass, which starts
                // with serverFailed false again.
                pass.swap(lane->Pending);
            }
            bool serverFailed = false;
            for (PSendEmail job : pass) {
                // After a stop the loop runs on instead of breaking off, so that each remaining
                // job is still freed below.
                if (Terminated()) {
                    // stopped: what is left goes unsent
                } else if (serverFailed) {
                    if (TbSettings.NotifyAct) {
                        TZelmora_MainForm::LogMsg(QStringLiteral("sendMail error : ") + job->Account.Host +
                                                      QLatin1Char(':') + QString::number(job->Account.Port) +
                                                      QStringLiteral(" failed in this pass, mail not sent"),
                                                  lvInfo);
                        if (WndHandle)
                            PostMessage(WndHandle, ProgramProfile().MsgAction, TbActMailError, 1);
                    }
                } else {
                    // An exception that left the function of a std::thread would end the process.
                    try {
                        const TMailOutcome o = SendJob(*job);
                        // With three mails in a pass, a first one ending in moServerFailed or
                        // moUnknown skips the other two; after moFailed, such as a refused
                        // receiver, the second is still tried.
                        serverFailed = o == moServerFailed || o == moUnknown;
                    } catch (const std::exception &e) {
                        TZelmora_MainForm::LogMsg(QStringLiteral("sendMail general error : ") +
                                                      QString::fromStdString(e.what()),
                                                  lvInfo);
                    }
                }
                TZelmora_MainForm::FreeMailQueueEntry(job);
            }
        }
    };
    while (!Terminated()) {
        // The jobs are taken out under the lock and sent without it, so producers never wait
        // for an SMTP conversation.
        QList<PSendEmail> jobs;
        {
            TThreadList<PSendEmail>::Guard g(*MailList);
            jobs.swap(*g);
        }
        for (PSendEmail job : jobs) {
            const QString key = LaneKey(job->Account);
            // A reference into the map: a new key yields an empty pointer, and filling it stores
            // the lane.
            std::shared_ptr<TMailLane> &lane = lanes[key];
            if (!lane) {
                lane = std::make_shared<TMailLane>();
                lane->Key = key;
            }
            std::lock_guard<std::mutex> lk(lane->mtx);
            lane->Pending.append(job);
        }
        // Runs over all lanes, not just those given jobs now, so a lane whose thread could not be
        // started is tried again in a later round.
        for (auto &kv : lanes) {
            std::shared_ptr<TMailLane> lane = kv.second;
            std::lock_guard<std::mutex> lk(lane->mtx);
            if (lane->Running || lane->Pending.isEmpty())
                continue;
            // Assigning to a joinable std::thread would end the process. Joining with mtx held
            // cannot deadlock, as the worker takes the lock no more after clearing Running.
            if (lane->Worker.joinable())
                lane->Worker.join(); // ended already: it cleared Running as its last step
            lane->Running = true;
            try {
                lane->Worker = std::thread(runLane, lane);
            } catch (const std::exception &e) {
                // The jobs stay in Pending for the next attempt.
                lane->Running = false;
                TZelmora_MainForm::LogMsg(QStringLiteral("start mail lane failed : ") +
                                              QString::fromStdString(e.what()),
                                          lvError);
            }
        }
        if (!Terminated())
            MailList->WaitNotEmpty(1000);
    }
    // The owner has aborted the sends in progress: every lane ends at once.
    for (auto &kv : lanes) {
        if (kv.second->Worker.joinable())
            kv.second->Worker.join();
        // With the worker joined nobody else uses Pending, so no lock is needed. These jobs have
        // left the queue already and must be freed here.
        for (PSendEmail job : kv.second->Pending)
            TZelmora_MainForm::FreeMailQueueEntry(job);
        kv.second->Pending.clear();
    }
}

void StartSendMailThread(std::shared_ptr<TThreadList<PSendEmail>> Queue, HWND WndHandle)
{
    // A start while the thread still runs changes nothing, and the queue passed in is ignored.
    if (g_mailState && g_mailState->Control && !g_mailState->Control->Finished())
        return;
    g_mailState = std::make_shared<TSendMailState>();
    g_mailState->Queue = std::move(Queue);
    // The thread gets a raw queue pointer; the state it shares keeps that queue alive, even if the
    // owner lets go first.
    auto *t = new TSendMailThread(true, g_mailState->Queue.get(), WndHandle, g_mailState);
    t->SetPriority(1);
    // Has to be set before Start; once running, the thread may delete itself at any moment.
    t->SetFreeOnTerminate(true);
    if (!t->Start())
        TZelmora_MainForm::LogMsg(QStringLiteral("start mail thread failed"), lvError);
}

bool StopSendMailThread(int TimeoutMs)
{
    std::shared_ptr<TSendMailState> s = g_mailState;
    if (!s || !s->Control)
        return true;
    s->Control->Terminate();
    {
        std::lock_guard<std::mutex> lk(s->mtx);
        for (TSendMail *m : s->Current)
            m->Abort();
    }
    // Ends the dispatcher's wait of up to 1000 ms, so that it sees the stop at once.
    if (s->Queue)
        s->Queue->Wake();
    // False means the time ran out and the thread still runs; its state stays valid for a later
    // call.
    return s->Control->WaitFor(TimeoutMs);
}

bool MailThreadRunning()
{
    std::shared_ptr<TSendMailState> s = g_mailState;
    return s && s->Control && !s->Control->Finished();
}

qint64 MailSentCount()
{
    std::shared_ptr<TSendMailState> s = g_mailState;
    // The count outlives the thread and returns to 0 with the next start.
    return s ? s->SentCount.load() : 0;
}

void InstallMailThreadHooks(TZelmora_MainForm *Form)
{
    if (!Form)
        return;
    // The hook holds a plain pointer to the form, so it must not be called after the form is gone.
    Form->StartMailThread = [Form] {
        if (Form->Lists.MailAccountList.isEmpty())
            ReadAccountFile(MailAccountFile(), Form->Lists.MailAccountList);
        StartSendMailThread(Form->MailQueue, Form->Handle());
    };
    Form->StopMailThread = [] {
        if (!StopSendMailThread(5000))
            std::fprintf(stderr, "stop mail thread failed: still running\n");
    };
}

PSendEmail NewMailJob(const TMailAccount &Account, const QString &Subject, const QStringList &Receivers,
                      const QString &Msg)
{
    // The job has copies of its own, so later edits to the account list do not reach a mail
    // already queued. The caller owns it until it is queued.
    auto *job = new TSendEmail;
    job->Account = Account;
    job->Subject = Subject;
    job->Receivers = new QStringList(Receivers);
    job->Msg = Msg;
    return job;
}

} // namespace zeltoolbox
