#include "toolbox/thrd_sendmail.h"

#include "core/progprofile.h"
#include "platform/winmsg.h"
#include "toolbox/fr_mailaccount.h"
#include "toolbox/main.h"
#include "toolbox/tbsettings.h"
#include "toolbox/xmailer.h"

#include <cstdio>

namespace zeltoolbox {

namespace {
std::shared_ptr<TSendMailState> g_mailState;
} // namespace

TSendMailThread::TSendMailThread(bool CreateSuspended, TThreadList<PSendEmail> *MailList_, HWND WndHandle_,
                                 std::shared_ptr<TSendMailState> State)
    : TThread(CreateSuspended), MailList(MailList_), WndHandle(WndHandle_), m_state(std::move(State))
{
    SetStackSize(4 * 1024 * 1024);
    m_state->Control = Control();
}

void TSendMailThread::SendJob(const TSendEmail &Job)
{
    auto post = [this](WPARAM code, LPARAM v) {
        if (WndHandle)
            PostMessage(WndHandle, ProgramProfile().MsgAction, code, v);
    };
    if (!TbSettings.NotifyAct)
        return;
    TSendMail mail;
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
        return;
    }
    {
        std::lock_guard<std::mutex> lk(m_state->mtx);
        if (Terminated())
            return;
        m_state->Current = &mail;
    }
    try {
        mail.Send();
        {
            std::lock_guard<std::mutex> lk(m_state->mtx);
            m_state->Current = nullptr;
        }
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
    } catch (const std::exception &e) {
        {
            std::lock_guard<std::mutex> lk(m_state->mtx);
            m_state->Current = nullptr;
        }
        TZelmora_MainForm::LogMsg(QStringLiteral("sendMail error : ") + QString::fromStdString(e.what()), lvInfo);
        post(TbActMailError, 1);
    }
}

void TSendMailThread::Execute()
{
    while (!Terminated()) {
        // The jobs are taken out under the lock and sent without it, so producers never wait
        // for an SMTP conversation.
        QList<PSendEmail> jobs;
        {
            TThreadList<PSendEmail>::Guard g(*MailList);
            jobs.swap(*g);
        }
        for (PSendEmail job : jobs) {
            if (!Terminated()) {
                try {
                    SendJob(*job);
                } catch (const std::exception &e) {
                    TZelmora_MainForm::LogMsg(QStringLiteral("sendMail general error : ") +
                                                  QString::fromStdString(e.what()),
                                              lvInfo);
                }
            }
            TZelmora_MainForm::FreeMailQueueEntry(job);
        }
        if (!Terminated())
            MailList->WaitNotEmpty(1000);
    }
}

void StartSendMailThread(HWND WndHandle)
{
    if (g_mailState && g_mailState->Control && !g_mailState->Control->Finished())
        return;
    g_mailState = std::make_shared<TSendMailState>();
    auto *t = new TSendMailThread(true, &MailQueue, WndHandle, g_mailState);
    t->SetPriority(1);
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
        if (s->Current)
            s->Current->Abort();
    }
    MailQueue.Wake();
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
    return s ? s->SentCount.load() : 0;
}

void InstallMailThreadHooks(TZelmora_MainForm *Form)
{
    if (!Form)
        return;
    Form->StartMailThread = [Form] {
        if (MailAccountList.isEmpty())
            ReadAccountFile(MailAccountFile());
        StartSendMailThread(Form->Handle());
    };
    Form->StopMailThread = [] {
        if (!StopSendMailThread(5000))
            std::fprintf(stderr, "stop mail thread failed: still running\n");
    };
}

PSendEmail NewMailJob(const TMailAccount &Account, const QString &Subject, const QStringList &Receivers,
                      const QString &Msg)
{
    auto *job = new TSendEmail;
    job->Account = Account;
    job->Subject = Subject;
    job->Receivers = new QStringList(Receivers);
    job->Msg = Msg;
    return job;
}

} // namespace zeltoolbox
