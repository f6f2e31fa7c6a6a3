// By hand (bench/toolbox_mail_bench.sh): 200 alarm mails (200 groups, one failing entry each)
// queued by the toolbox's notification trigger and sent by its mail thread to python3-aiosmtpd,
// against Python's smtplib sending 200 mails, one connection each, to the same server, in one
// run. Both sides are timed with the monotonic clock (python3 times its own loop, so its start
// is not counted); rounds give median and spread. Prints the ratio (goal: toolbox rate at least
// smtplib's), the mails in the Maildir (goal: all of them) and the largest gap of the window's
// 500 ms status tick while the mails go out.
#include "toolbox/fr_ping.h"
#include "toolbox/main.h"
#include "toolbox/tbsettings.h"
#include "toolbox/tbstartup.h"
#include "toolbox/thrd_sendmail.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QToolButton>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace zeltoolbox;

namespace {

struct TStat {
    std::vector<double> v;
    double median() const
    {
        std::vector<double> s = v;
        std::sort(s.begin(), s.end());
        return s.empty() ? 0 : (s.size() % 2 ? s[s.size() / 2] : (s[s.size() / 2 - 1] + s[s.size() / 2]) / 2);
    }
    QString text() const
    {
        const auto [lo, hi] = std::minmax_element(v.begin(), v.end());
        return QStringLiteral("%1 ms [%2..%3]").arg(median(), 0, 'f', 1).arg(*lo, 0, 'f', 1).arg(*hi, 0, 'f', 1);
    }
};

const char *const kSmtplib = R"(
import smtplib, sys, time
port, n = int(sys.argv[1]), int(sys.argv[2])
t = time.monotonic()
for i in range(n):
    with smtplib.SMTP('127.0.0.1', port) as s:
        s.sendmail('alarm@example.com', ['ops%d@example.com' % i], 'Subject: alarm %d\r\n\r\n10.0.0.1 [x] : icmp = error | \r\n' % i)
print((time.monotonic() - t) * 1000.0)
)";

int mailsIn(const QString &maildir)
{
    return int(QDir(maildir + QStringLiteral("/new")).entryList(QDir::Files).size());
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    app.setQuitOnLastWindowClosed(false);
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 3;
    const int n = 200;
    quint16 port = 0;
    {
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost, 0);
        port = probe.serverPort();
    }
    const QString maildir = QDir::homePath() + QStringLiteral("/Maildir");
    QProcess smtpd;
    smtpd.start(QStringLiteral("/usr/bin/python3"),
                {QStringLiteral("-m"), QStringLiteral("aiosmtpd"), QStringLiteral("-n"), QStringLiteral("-l"),
                 QStringLiteral("127.0.0.1:%1").arg(port), QStringLiteral("-c"),
                 QStringLiteral("aiosmtpd.handlers.Mailbox"), maildir});
    for (int i = 0; i < 100; ++i) {
        QTcpSocket s;
        s.connectToHost(QHostAddress::LocalHost, port);
        if (s.waitForConnected(200))
            break;
        QThread::msleep(100);
    }
    TStat tb, py;
    qint64 maxGap = 0;
    int tbMails = 0, pyMails = 0;
    for (int r = 0; r < rounds; ++r) {
        // The server keeps its Maildir open: mails are counted by the files each side adds.
        const int startCount = mailsIn(maildir);
        // ---- the toolbox ----
        TZelmora_MainForm *form = ToolboxStart({});
        if (!form)
            return 1;
        TbSettings.NotifyAct = true;
        // Auto-Ping off: an automatic run of the groups below would set the levels anew and
        // queue its own mails at its end, so the figure would time the ping cycle.
        form->Ping_Frame->AutoPing_TB->setChecked(false);
        form->Ping_Frame->SetAutoPing(false);
        // The groups of the previous round come back from the ping list its close wrote, with
        // their alarms marked as sent: every round starts from its own 200 groups.
        while (!form->Lists.GroupList.isEmpty())
            ReleaseGroupEntry(form->Lists.GroupList.first(), &form->Lists.GroupList, 0);
        form->Ping_Frame->BuildTree();
        QElapsedTimer wait;
        wait.start();
        while (!MailThreadRunning() && wait.elapsed() < 10000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        auto *acc = new TMailAccount;
        acc->idx = 1000 + r;
        acc->Sender = QStringLiteral("alarm@example.com");
        acc->Host = QStringLiteral("127.0.0.1");
        acc->Port = port;
        form->Lists.MailAccountList.append(acc);
        const TDateTime now = NowDateTime();
        for (int i = 0; i < n; ++i) {
            auto *g = new TGroupListEntry;
            InitGroupEntry(g, form->Lists.GroupList.size());
            g->bActive = g->bAuto = true;
            g->EmailConfig.bActive = true;
            g->EmailConfig.accountIdx = acc->idx;
            g->EmailConfig.eventThresh = 10;
            g->EmailConfig.sSubject = QStringLiteral("alarm %1").arg(i);
            *g->EmailConfig.receiverList = QStringList{QStringLiteral("ops%1@example.com").arg(i)};
            auto *e = new TPingListEntry;
            InitPingListEntry(g, e);
            e->ipAddr = (127 << 24) + (9 << 8) + i + 1;
            e->bActive = e->bActivePing = e->bNotfyIcmp = true;
            e->Statistics.statLastPingOk = now - 20.0 / 1440.0;
            g->PingEntries->Add(EntryKey(*e), e);
            form->Lists.GroupList.append(g);
        }
        TPing_Frame *f = form->Ping_Frame;
        f->BuildTree();
        for (int i = 0; i < n; ++i)
            f->FindEntryNode(form->Lists.GroupList[i]->PingEntries->Entry(0))->Data.IcmpLevel = 1;
        const qint64 before = MailSentCount();
        const qint64 gapBefore = form->StatusTickMaxGap();
        QElapsedTimer t;
        t.start();
        f->TriggerNotificationMails();
        while (MailSentCount() - before < n && t.elapsed() < 120000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        tb.v.push_back(t.nsecsElapsed() / 1e6);
        maxGap = std::max({maxGap, gapBefore, form->StatusTickMaxGap()});
        tbMails = mailsIn(maildir) - startCount;
        form->CloseApplication(false);
        ToolboxEnd();
        // ---- smtplib ----
        const int pyStart = mailsIn(maildir);
        QProcess p;
        p.start(QStringLiteral("/usr/bin/python3"),
                {QStringLiteral("-c"), QString::fromUtf8(kSmtplib), QString::number(port), QString::number(n)});
        p.waitForFinished(300000);
        py.v.push_back(p.readAllStandardOutput().trimmed().toDouble());
        pyMails = mailsIn(maildir) - pyStart;
    }
    std::printf("toolbox mail thread: %s (%d of %d in the Maildir)\n", qPrintable(tb.text()), tbMails, n);
    std::printf("python smtplib     : %s (%d of %d in the Maildir)\n", qPrintable(py.text()), pyMails, n);
    std::printf("ratio (smtplib time / toolbox time, goal >= 1.0): %.2f\n", py.median() / tb.median());
    std::printf("largest status tick gap: %lld ms\n", static_cast<long long>(maxGap));
    smtpd.terminate();
    if (!smtpd.waitForFinished(5000)) {
        smtpd.kill();
        smtpd.waitForFinished(5000);
    }
    return 0;
}
