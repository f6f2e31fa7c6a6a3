// What a toolbox run hands on by mail, against real peers on loopback: the SMTP mailer (a
// scripted Python SMTP server: plain, STARTTLS and implicit TLS with a CA handed over through
// SSL_CERT_FILE, refused RCPT, HELO only, no STARTTLS, PLAIN only without TLS, a stall), the
// mail thread, the account file and frame, and the test mail dialog.
#include "tests/toolbox/test_toolbox_peers.h"
#include "toolbox/clNagiosThread.h"
#include "toolbox/fr_mailaccount.h"
#include "toolbox/fr_ping.h"
#include "toolbox/pingrun.h"
#include "toolbox/frm_editaccount.h"
#include "toolbox/frm_settings.h"
#include "toolbox/main.h"
#include "toolbox/tbsettings.h"
#include "toolbox/tbstartup.h"
#include "toolbox/thrd_sendmail.h"
#include "toolbox/xmailer.h"

#include "core/datadefs.h"
#include "core/datadefs_log.h"
#include "core/gen_listfiles.h"
#include "platform/DynLib.h"
#include "platform/TThread.h"
#include "tests/common/looktest.h"
#include "tests/common/testutil.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpServer>
#include <QThread>
#include <QTreeView>
#include <QUrlQuery>
#include <gtest/gtest.h>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/stat.h>

using namespace zeltoolbox;
using namespace toolboxtest;

namespace {

// ---- the mailer ------------------------------------------------------------------------------

class ToolboxMailer : public ::testing::Test {
protected:
    // Prepares the paths but starts no peer, because each test chooses the server's behaviour
    // through its own arguments.
    void SetUp() override
    {
        maildir = home.file(QStringLiteral("mail"));
        transcript = home.file(QStringLiteral("transcript"));
        ASSERT_TRUE(QDir().mkpath(maildir));
    }
    bool startPeer(const QStringList &args) { return startPeerOn(peer, args); }
    // Starts p as the SMTP peer that writes the fixture's transcript and mail folder.
    bool startPeerOn(TPeer &p, const QStringList &args) const
    {
        // The fixture's paths come first and the test's arguments after them. Peers started this
        // way share one transcript and one mail folder, so a check on those covers them together.
        return p.Start(script("smtppeer.py"),
                       QStringList{QStringLiteral("--transcript"), transcript, QStringLiteral("--maildir"), maildir} +
                           args,
                       home.path());
    }
    // Reads the file anew on each call, so it can be polled while the peer is still writing. Empty
    // lines are dropped.
    QStringList sent() const
    {
        return QString::fromUtf8(zeltest::readFile(transcript)).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }
    // Returns whole lines in the order of the transcript, so callers can check the count, the
    // arguments and the sequence of a command with one comparison.
    QStringList commandsStarting(const QString &head) const
    {
        QStringList r;
        for (const QString &l : sent())
            if (l.startsWith(head, Qt::CaseInsensitive))
                r << l;
        return r;
    }
    // The peer's mails are numbered from 1: mail(1) is the first one it stored.
    QString mail(int n) const
    {
        return QString::fromUtf8(zeltest::readFile(maildir + QStringLiteral("/%1.eml").arg(n)));
    }
    void fill(TSendMail &m, const QString &host = QStringLiteral("127.0.0.1"))
    {
        // Uses the port of the running peer, so startPeer has to come before fill.
        m.Smtp.SetHost(host + QLatin1Char(':') + QString::number(peer.Port));
        m.Smtp.Timeout = 20000;
        m.Sender = QStringLiteral("Zel Alarm <alarm@example.com>");
        // Appends and does not replace. A test that wants just its own receivers assigns the list
        // after fill, while one that adds with << ends up with to1 as well.
        m.Receivers << QStringLiteral("to1@example.com");
        m.Subject = QStringLiteral("run report");
        // One string with a line break in it, not two lines, so the mailer has to split it itself.
        // The second line starts with a dot to bring dot stuffing into play.
        m.Message << QStringLiteral("line one\n.dot line");
    }
    // The arguments that make the peer offer these log-on methods to the user "zel" with
    // the password kPw, and a mail filled to log on as that user.
    static QStringList logOnArgs(const QString &methods)
    {
        return {QStringLiteral("--auth"), methods, QStringLiteral("--user"), QStringLiteral("zel"),
                QStringLiteral("--pw"),   kPw};
    }
    void fillLogOn(TSendMail &m, const QString &host = QStringLiteral("127.0.0.1"))
    {
        fill(m, host);
        m.Smtp.UserName = QStringLiteral("zel");
        m.Smtp.Password = kPw;
    }
    static inline const QString kPw = QStringLiteral("Secr3t-pw");
    // A send of m on a thread of its own: Err holds trySend's text once Done is true.
    struct TSendRun {
        // Keeps a reference to m, so the mail must outlive the run. Building the object does not
        // start anything; the test calls thread.Start() itself and can check its result.
        explicit TSendRun(TSendMail &m)
            : thread([this, &m](TFuncThread &) {
                  Err = trySend(m);
                  // Set after Err is complete. The flag is atomic, so a test that has seen it true
                  // may read Err from its own thread without a lock.
                  Done = true;
              })
        {}
        std::atomic<bool> Done{false};
        QString Err;
        // Declared last on purpose: members are initialised in order and destroyed in reverse, so
        // Done and Err exist before the thread object does and outlast it.
        TFuncThread thread;
    };
    // Runs Send and returns the exception text (empty when delivered).
    static QString trySend(TSendMail &m)
    {
        // Turns the exception into text, so that one call covers both outcomes: tests for delivery
        // compare with an empty string, tests for failure look at the words.
        try {
            m.Send();
            return QString();
        } catch (const std::exception &e) {
            return QString::fromStdString(e.what());
        }
    }

    // Declared before the peer and therefore destroyed after it, so the peer object goes while the
    // folder it works in still exists.
    zeltest::TempHome home;
    QString maildir, transcript;
    TPeer peer;
};

TEST_F(ToolboxMailer, HeaderBlockAndReceiversInOrder)
{
    ASSERT_TRUE(startPeer({}));
    TSendMail m;
    fill(m);
    // Replaces the receiver from fill. The second one carries a display name, which belongs in the
    // header but not in the RCPT command.
    m.Receivers = QStringList{QStringLiteral("to1@example.com"), QStringLiteral("Two <to2@example.com>"),
                              QStringLiteral("to3@example.com")};
    m.CC = QStringList{QStringLiteral("cc1@example.com"), QStringLiteral("cc2@example.com")};
    m.BCC = QStringList{QStringLiteral("hidden@example.com")};
    QList<qint32> progress;
    m.OnProgress = [&](qint32 p, qint32 max, const QString &) {
        EXPECT_EQ(max, 10);
        progress << p;
    };
    ASSERT_EQ(trySend(m), QString());
    // The steps arrive without gaps or repeats up to the maximum announced with them, so a
    // progress bar ends exactly full.
    EXPECT_EQ(progress, (QList<qint32>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
    EXPECT_EQ(commandsStarting(QStringLiteral("RCPT TO")),
              (QStringList{"RCPT TO:<to1@example.com>", "RCPT TO:<to2@example.com>", "RCPT TO:<to3@example.com>",
                           "RCPT TO:<cc1@example.com>", "RCPT TO:<cc2@example.com>", "RCPT TO:<hidden@example.com>"}));
    EXPECT_EQ(commandsStarting(QStringLiteral("MAIL FROM")), QStringList{"MAIL FROM:<alarm@example.com>"});
    const QStringList lines = mail(1).split(QStringLiteral("\r\n"));
    // Fatal, because the fixed positions below would otherwise be read from a list that is too
    // short.
    ASSERT_GE(lines.size(), 5);
    EXPECT_EQ(lines[0], QStringLiteral("From: Zel Alarm <alarm@example.com>"));
    EXPECT_EQ(lines[1], QStringLiteral("CC: cc1@example.com, cc2@example.com"));
    EXPECT_EQ(lines[2], QStringLiteral("To: to1@example.com, Two <to2@example.com>, to3@example.com"));
    EXPECT_TRUE(lines[3].startsWith(QStringLiteral("Date: ")));
    EXPECT_TRUE(lines.contains(QStringLiteral("X-mailer: X-Mailer plugin")));
    EXPECT_TRUE(lines.contains(QStringLiteral("Subject: run report")));
    // The BCC receiver is in the envelope checked above, but the text of the mail must not give it
    // away to the others.
    EXPECT_FALSE(mail(1).contains(QStringLiteral("hidden")));
    // The body's line breaks stay; a leading dot is stuffed on the wire and arrives stuffed.
    EXPECT_TRUE(lines.contains(QStringLiteral("line one")));
    EXPECT_TRUE(lines.contains(QStringLiteral("..dot line")));
    EXPECT_EQ(commandsStarting(QStringLiteral("QUIT")).size(), 1);
}

TEST_F(ToolboxMailer, RefusedSecondReceiverThreeTriesAndNoQuit)
{
    // The peer accepts the first receiver and refuses the second, which shows what becomes of a
    // mail that could be delivered in part.
    ASSERT_TRUE(startPeer({QStringLiteral("--rcpt-fail"), QStringLiteral("2")}));
    TSendMail m;
    fill(m);
    m.Receivers << QStringLiteral("to2@example.com");
    QList<qint32> progress;
    m.OnProgress = [&](qint32 p, qint32, const QString &) { progress << p; };
    const QString err = trySend(m);
    EXPECT_TRUE(err.startsWith(QStringLiteral("TSendMail: SMTP error: SMTP::MailTo\n"))) << err.toStdString();
    EXPECT_TRUE(err.contains(QStringLiteral("Permanent Failure-Bad destination mailbox address"))) << err.toStdString();
    EXPECT_TRUE(err.contains(QStringLiteral("550 5.1.1 mailbox unavailable\n"))) << err.toStdString();
    // The refused command is sent three times before the mailer gives up. Without DATA the
    // accepted first receiver gets nothing either: the mail goes to the whole list or not at all.
    EXPECT_EQ(commandsStarting(QStringLiteral("RCPT TO:<to2")).size(), 3);
    EXPECT_EQ(commandsStarting(QStringLiteral("QUIT")).size(), 0);
    EXPECT_EQ(commandsStarting(QStringLiteral("DATA")).size(), 0);
    // The progress stops at step 5 of the ten seen in a full delivery, so a failed mail does not
    // look finished.
    EXPECT_EQ(progress, (QList<qint32>{1, 2, 3, 4, 5}));
}

TEST_F(ToolboxMailer, HeloAfterRefusedEhlo)
{
    ASSERT_TRUE(startPeer({QStringLiteral("--helo-only")}));
    TSendMail m;
    fill(m);
    ASSERT_EQ(trySend(m), QString());
    // One refused EHLO is followed by one HELO, with no repeat of the first, and the mail is still
    // delivered.
    EXPECT_EQ(commandsStarting(QStringLiteral("EHLO")).size(), 1);
    EXPECT_EQ(commandsStarting(QStringLiteral("HELO")).size(), 1);
    EXPECT_TRUE(QFile::exists(maildir + QStringLiteral("/1.eml")));
}

TEST_F(ToolboxMailer, NoPasswordCrossesWithoutTls)
{
    // The server offers PLAIN and LOGIN only: without TLS the log-on fails before any AUTH.
    ASSERT_TRUE(startPeer(logOnArgs(QStringLiteral("PLAIN LOGIN"))));
    TSendMail m;
    fillLogOn(m);
    const QString err = trySend(m);
    EXPECT_TRUE(err.startsWith(QStringLiteral("TSendMail: SMTP error: SMTP::Login\n"))) << err.toStdString();
    EXPECT_TRUE(err.contains(QStringLiteral("no authentication without TLS"))) << err.toStdString();
    EXPECT_FALSE(err.contains(QStringLiteral("Secr3t-pw")));
    EXPECT_EQ(commandsStarting(QStringLiteral("AUTH")).size(), 0);
    const QByteArray wire = zeltest::readFile(transcript);
    EXPECT_FALSE(wire.contains("Secr3t-pw"));
    // The LOGIN method sends the password in base64, so a search for the plain text alone would
    // not notice it on the wire.
    EXPECT_FALSE(wire.contains(QByteArray("Secr3t-pw").toBase64()));
}

TEST_F(ToolboxMailer, CramMd5WithoutTls)
{
    ASSERT_TRUE(startPeer(logOnArgs(QStringLiteral("PLAIN CRAM-MD5"))));
    TSendMail m;
    fillLogOn(m);
    ASSERT_EQ(trySend(m), QString());
    // PLAIN stands first in the offer, but the mailer passes it over. CRAM-MD5 answers the
    // server's challenge with a digest keyed by the password, so the password itself does not
    // cross the unencrypted connection.
    EXPECT_EQ(commandsStarting(QStringLiteral("AUTH")), QStringList{"AUTH CRAM-MD5"});
    EXPECT_FALSE(zeltest::readFile(transcript).contains("Secr3t-pw"));
}

TEST_F(ToolboxMailer, RefusedRcptAndBadAddressesFail)
{
    ASSERT_TRUE(startPeer({}));
    // An address holding a line break or angle brackets fails before anything is connected.
    for (const QString &bad : {QStringLiteral("a@example.com>\r\nRCPT TO:<b@example.com"),
                               QStringLiteral("x<y@example.com"), QStringLiteral("c@example.com\nDATA")}) {
        TSendMail m;
        fill(m);
        m.Receivers = QStringList{bad};
        // Put between the angle brackets of a command, the first address would read as two RCPT
        // commands and the third would bring a DATA line of its own.
        const QString err = trySend(m);
        EXPECT_TRUE(err.contains(QStringLiteral("invalid mail address"))) << err.toStdString();
    }
    // The peer is running and would have noted a command, so the empty transcript shows that the
    // addresses were checked before the conversation began.
    EXPECT_TRUE(sent().isEmpty());
}

class ToolboxMailerTls : public ToolboxMailer {
protected:
    void SetUp() override
    {
        ToolboxMailer::SetUp();
        ASSERT_TRUE(makeCerts(home.path(), &certs));
        // Held by pointer because the CA's path is known only once makeCerts has run. The variable
        // stays set as long as the fixture lives.
        caEnv = std::make_unique<zeltest::EnvVar>("SSL_CERT_FILE", certs.ca.toUtf8());
    }
    TCerts certs;
    std::unique_ptr<zeltest::EnvVar> caEnv;
};

TEST_F(ToolboxMailerTls, StartTlsThenPlainAuth)
{
    ASSERT_TRUE(startPeer(QStringList{QStringLiteral("--starttls"), certs.cert, certs.key} +
                          logOnArgs(QStringLiteral("PLAIN LOGIN"))));
    TSendMail m;
    fillLogOn(m, QStringLiteral("localhost"));
    m.Smtp.TLS = true;
    ASSERT_EQ(trySend(m), QString());
    EXPECT_EQ(commandsStarting(QStringLiteral("STARTTLS")).size(), 1);
    // After STARTTLS the client has to ask for the server's abilities again, as what was said
    // before the encryption no longer counts. That gives one EHLO in the clear and one inside TLS.
    EXPECT_EQ(commandsStarting(QStringLiteral("EHLO")).size(), 2);
    // The same offer of PLAIN and LOGIN fails without TLS in NoPasswordCrossesWithoutTls; here the
    // encrypted connection makes PLAIN acceptable.
    EXPECT_EQ(commandsStarting(QStringLiteral("AUTH PLAIN")).size(), 1);
    EXPECT_TRUE(QFile::exists(maildir + QStringLiteral("/1.eml")));
}

TEST_F(ToolboxMailerTls, ImplicitTlsByAddress)
{
    ASSERT_TRUE(startPeer({QStringLiteral("--smtps"), certs.cert, certs.key}));
    TSendMail m;
    fill(m, QStringLiteral("127.0.0.1"));
    m.Smtp.SSL = true;
    ASSERT_EQ(trySend(m), QString());
    EXPECT_TRUE(QFile::exists(maildir + QStringLiteral("/1.eml")));
}

TEST_F(ToolboxMailerTls, RefusedCertificatesAndMissingStartTls)
{
    // A mail over implicit TLS to the peer at port on "localhost".
    auto smtpsMail = [](TSendMail &m, quint16 port) {
        m.Smtp.SetHost(QStringLiteral("localhost:") + QString::number(port));
        m.Smtp.SSL = true;
        m.Smtp.Timeout = 20000;
        m.Sender = QStringLiteral("a@example.com");
        m.Receivers << QStringLiteral("b@example.com");
    };
    {
        // A certificate for another host.
        TPeer other;
        // The peer is local to this block and uses the fixture's mail folder, so the check after
        // the block applies to it.
        ASSERT_TRUE(startPeerOn(other, {QStringLiteral("--smtps"), certs.otherCert, certs.otherKey}));
        TSendMail m;
        smtpsMail(m, other.Port);
        const QString err = trySend(m);
        EXPECT_TRUE(err.startsWith(QStringLiteral("TSendMail: SMTP error: SMTP::Login"))) << err.toStdString();
        EXPECT_TRUE(err.contains(QStringLiteral("TLS"))) << err.toStdString();
    }
    // The refusal must come before any mail is handed over, not just be reported afterwards.
    EXPECT_FALSE(QFile::exists(maildir + QStringLiteral("/1.eml")));
    {
        // A CA that is not trusted: the system's authorities only.
        zeltest::EnvVar none("SSL_CERT_FILE", home.file(QStringLiteral("nothing.pem")).toUtf8());
        TPeer p;
        // The server and certificate are of the kind the tests above accept. What differs is
        // SSL_CERT_FILE, which in this block names a file the test has not created.
        ASSERT_TRUE(startPeerOn(p, {QStringLiteral("--smtps"), certs.cert, certs.key}));
        TSendMail m;
        smtpsMail(m, p.Port);
        EXPECT_TRUE(trySend(m).startsWith(QStringLiteral("TSendMail: SMTP error: SMTP::Login")));
    }
    {
        // STARTTLS asked of a server that does not offer it.
        ASSERT_TRUE(startPeer({}));
        TSendMail m;
        fill(m, QStringLiteral("localhost"));
        m.Smtp.TLS = true;
        const QString err = trySend(m);
        EXPECT_TRUE(err.contains(QStringLiteral("does not offer STARTTLS"))) << err.toStdString();
        // The mailer must not fall back to sending in the clear when encryption was asked for and
        // is not on offer.
        EXPECT_EQ(commandsStarting(QStringLiteral("MAIL FROM")).size(), 0);
    }
}

TEST_F(ToolboxMailer, AbortEndsAStalledSend)
{
    ASSERT_TRUE(startPeer({QStringLiteral("--stall")}));
    TSendMail m;
    fill(m);
    // Ten minutes, far more than the 30 seconds waited below, so an end within that time is the
    // work of Abort and not of the timeout.
    m.Smtp.Timeout = 600000;
    TSendRun run(m);
    ASSERT_TRUE(run.thread.Start());
    // Gives the other thread time to connect and get stuck waiting for the greeting, so that Abort
    // meets a send in progress.
    QThread::msleep(300);
    m.Abort();
    ASSERT_TRUE(zeltest::waitFor([&] { return run.Done.load(); }, 30000));
    EXPECT_TRUE(run.Err.startsWith(QStringLiteral("TSendMail: SMTP error: SMTP::Login"))) << run.Err.toStdString();
}

// The time one mail may take is bounded, also against a server that accepts and never greets
// (each reply alone could be awaited ten minutes here).
TEST_F(ToolboxMailer, TimeLimitBoundsASilentServer)
{
    ASSERT_TRUE(startPeer({QStringLiteral("--stall")}));
    TSendMail m;
    fill(m);
    m.Smtp.Timeout = 600000;
    // The limit for the whole mail is 1.5 seconds, while a single reply could take 600. The run
    // ends within the 60 seconds below only if the limit also cuts short a wait for a reply.
    m.TimeLimit = 1500;
    TSendRun run(m);
    ASSERT_TRUE(run.thread.Start());
    ASSERT_TRUE(zeltest::waitFor([&] { return run.Done.load(); }, 60000));
    EXPECT_TRUE(run.Err.startsWith(QStringLiteral("TSendMail: SMTP error: SMTP::Login"))) << run.Err.toStdString();
    EXPECT_TRUE(m.ServerFailed());
    // One connection: a server that gave no greeting is not asked again for this mail.
    EXPECT_EQ(sent().count(QStringLiteral("(accepted, stalling)")), 1);
}

// A reply to the end of the message that comes too late: the mailer never sends anything more
// on that connection (a repeated DATA would land in the message), closes it and says the
// outcome is unknown.
TEST_F(ToolboxMailer, LateReplyToTheMessageIsNeverAnsweredWithARepeat)
{
    ASSERT_TRUE(startPeer({QStringLiteral("--late-data-reply"), QStringLiteral("2.5")}));
    TSendMail m;
    fill(m);
    // The peer replies after 2.5 seconds and the mailer waits one, so the timeout falls after the
    // message was sent and before its reply.
    m.Smtp.Timeout = 1000;
    const QString err = trySend(m);
    EXPECT_TRUE(err.startsWith(QStringLiteral("TSendMail: SMTP error: SMTP::MailData"))) << err.toStdString();
    EXPECT_TRUE(err.contains(QStringLiteral("unknown"))) << err.toStdString();
    EXPECT_TRUE(m.DeliveryUnknown());
    // Waits for the end of the connection first. Checked earlier, the counts below could pass just
    // because a repeated command had not arrived yet.
    ASSERT_TRUE(zeltest::waitFor([&] { return sent().contains(QStringLiteral("(closed)")); }, 30000));
    EXPECT_EQ(commandsStarting(QStringLiteral("DATA")).size(), 1) << sent().join('|').toStdString();
    EXPECT_TRUE(commandsStarting(QStringLiteral("QUIT")).isEmpty());
    // The server has kept the mail although the sender got an error, which is why the outcome is
    // called unknown and not failed. Sending it again could deliver it twice, and the check for
    // 2.eml rules that out.
    EXPECT_TRUE(QFile::exists(maildir + QStringLiteral("/1.eml")));
    EXPECT_FALSE(QFile::exists(maildir + QStringLiteral("/2.eml")));
}

TEST(ToolboxMailerUnit, AddressFormsAndOneCallTexts)
{
    QString a, n;
    TSendMail::SplitMailAddress(QStringLiteral(" \"Zel Alarm\" <alarm@example.com> "), &a, &n);
    EXPECT_EQ(a, QStringLiteral("alarm@example.com"));
    EXPECT_EQ(n, QStringLiteral("Zel Alarm"));
    TSendMail::SplitMailAddress(QStringLiteral("x@example.com (Ex)"), &a, &n);
    EXPECT_EQ(a, QStringLiteral("x@example.com"));
    EXPECT_EQ(n, QStringLiteral("Ex"));
    EXPECT_EQ(TSendMail::EncodeHeaderText(QStringLiteral("plain words 12")), QStringLiteral("plain words 12"));
    // The colon is enough to have the text encoded, while letters, digits and spaces above pass
    // unchanged.
    EXPECT_TRUE(TSendMail::EncodeHeaderText(QStringLiteral("a: b")).startsWith(QStringLiteral("=?UTF-8?Q?")));
    // A line break in a subject or name cannot start a header of its own.
    EXPECT_FALSE(TSendMail::EncodeHeaderText(QStringLiteral("x\r\nBcc: y")).contains(QLatin1Char('\n')));
    TSmtp s;
    s.SetHost(QStringLiteral("mail.example.com:2525"));
    EXPECT_EQ(s.Host(), QStringLiteral("mail.example.com"));
    EXPECT_EQ(s.Port(), QStringLiteral("2525"));
    s.SetHost(QStringLiteral("other:"));
    // An empty port after the colon leaves the port as it was, so 2525 from the earlier call
    // remains.
    EXPECT_EQ(s.Port(), QStringLiteral("2525"));
    // A closing quote is removed even without an opening one.
    EXPECT_EQ(DequoteValue(QStringLiteral("abc\""), QLatin1Char('"')), QStringLiteral("abc"));
    EXPECT_EQ(DequoteValue(QStringLiteral("\"abc\""), QLatin1Char('"')), QStringLiteral("abc"));
    TSendMail m;
    m.Sender = QStringLiteral("a@example.com");
    m.Subject = QStringLiteral("x\r\nBcc: evil@example.com");
    m.ReadingConfirmation = true;
    m.Priority = 3;
    const QStringList l = m.ComposeLines();
    const qsizetype subj = l.indexOf(QRegularExpression(QStringLiteral("^Subject: .*")));
    // indexOf gives -1 when nothing matches. Demanding more than 0 covers that case and also makes
    // l[subj - 1] a valid position.
    ASSERT_GT(subj, 0);
    EXPECT_EQ(l[subj - 1], QStringLiteral("Disposition-Notification-To: a@example.com"));
    // The header has a scale of its own: Priority 3 set above comes out as X-Priority 1.
    EXPECT_TRUE(l.contains(QStringLiteral("X-Priority: 1")));
    // The line break in the subject must not end the header line, as the rest would then stand as
    // a Bcc header.
    for (const QString &line : l)
        EXPECT_FALSE(line.startsWith(QStringLiteral("Bcc:"))) << line.toStdString();
}

TEST_F(ToolboxMailer, MailSendFmtArgumentsAddNoPairs)
{
    ASSERT_TRUE(startPeer({}));
    const QString host = QStringLiteral("127.0.0.1:") + QString::number(peer.Port);
    // The subject argument tries to add a receiver of its own.
    MailSendFmt(QStringLiteral("host=%1 from=%2 to=%3 subject=%4 message=%5"),
                {host, QStringLiteral("a@example.com"), QStringLiteral("b@example.com"),
                 QStringLiteral("two words\" bcc=\"evil@example.com"), QStringLiteral("hello")},
                QLatin1Char('"'), {});
    EXPECT_EQ(commandsStarting(QStringLiteral("RCPT TO")), QStringList{"RCPT TO:<b@example.com>"});
    EXPECT_TRUE(mail(1).contains(QStringLiteral("Subject: two words bcc=evil@example.com")) ||
                mail(1).contains(QStringLiteral("Subject: =?UTF-8?Q?")))
        << mail(1).toStdString();
}

// ---- the mail thread -------------------------------------------------------------------------

class ToolboxMailThread : public ToolboxMailer {
protected:
    void SetUp() override
    {
        ToolboxMailer::SetUp();
        // The settings are global and outlive a test, so each one starts and ends with them reset.
        // A test then switches on what it needs, such as NotifyAct.
        ResetSettings(QString());
        openLog();
    }
    void TearDown() override
    {
        // The thread is stopped before the queue is emptied, so it is not working with the queue
        // while the entries left over are freed.
        EXPECT_TRUE(StopSendMailThread(30000));
        mailQueue.FreeAll([](PSendEmail e) { TZelmora_MainForm::FreeMailQueueEntry(e); });
        ResetSettings(QString());
    }
    TMailAccount account() const
    {
        TMailAccount a;
        a.Name = QStringLiteral("acc");
        a.Sender = QStringLiteral("alarm@example.com");
        a.Host = QStringLiteral("127.0.0.1:1"); // the account's port wins over the host's
        // The host above names port 1. If that one were used, the connection would miss the peer
        // and the tests that expect delivery would fail.
        a.Port = peer.Port;
        a.Pw = QStringLiteral("Secr3t-pw");
        return a;
    }
    // A plain job for the account put on queue (the program's queue by default).
    void queueJob(TThreadList<PSendEmail> &queue = mailQueue) const
    {
        queue.Add(NewMailJob(account(), QStringLiteral("s"), {QStringLiteral("r@example.com")}, QStringLiteral("m")));
    }
    // queueJob, and the wait until the mail thread has taken the job.
    void queueJobTaken(TThreadList<PSendEmail> &queue = mailQueue) const
    {
        queueJob(queue);
        // An empty queue means that the thread has taken the job, not that the mail has been sent.
        // Tests about a stalled server need just this moment.
        ASSERT_TRUE(zeltest::waitFor([&queue] { return queue.Count() == 0; }, 30000));
    }
};

TEST_F(ToolboxMailThread, SendsCountsAndReportsEachJob)
{
    ASSERT_TRUE(startPeer({}));
    TbSettings.NotifyAct = true;
    TbSettings.NotifyDebug = true;
    StartSendMailThread(g_mailQueue, 0);
    TMailAccount bad = account();
    // 7 is neither of the values read from a file as SSL (1) and TLS (2). The job is meant to fail
    // on its own and leave the good one untouched.
    bad.Encrypt = TMailEncryption(7);
    mailQueue.Add(
        NewMailJob(account(), QStringLiteral("s1"), {QStringLiteral("r1@example.com")}, QStringLiteral("m1")));
    mailQueue.Add(NewMailJob(bad, QStringLiteral("s2"), {QStringLiteral("r2@example.com")}, QStringLiteral("m2")));
    // The two accounts differ in their encryption: each job goes in its own server's lane.
    ASSERT_TRUE(zeltest::waitFor(
        [] {
            return logHas(QStringLiteral("sendMail general error : ")) && logHas(QStringLiteral("sendMail successful"));
        },
        30000));
    // Two jobs, one delivered: the failed one does not count. The log is attached because a wrong
    // number says nothing about the cause.
    EXPECT_EQ(MailSentCount(), 1) << logLines().join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(logHas(QStringLiteral("sendMail successful")));
    EXPECT_TRUE(logHas(QStringLiteral("sendMail msg: m1")));
    EXPECT_TRUE(logHas(QStringLiteral("sendMail receiver: r1@example.com\n")));
    EXPECT_TRUE(logHas(QStringLiteral("sendMail subject: s1")));
    EXPECT_FALSE(logHas(QStringLiteral("Secr3t-pw")));
    // The job with the odd encryption gets no further than its error; its receiver is not named to
    // the server.
    EXPECT_EQ(commandsStarting(QStringLiteral("RCPT TO")), QStringList{"RCPT TO:<r1@example.com>"});
}

TEST_F(ToolboxMailThread, NotifyOffDropsJobsSilently)
{
    ASSERT_TRUE(startPeer({}));
    TbSettings.NotifyAct = false;
    StartSendMailThread(g_mailQueue, 0);
    ASSERT_NO_FATAL_FAILURE(queueJobTaken());
    // The pass that took it has ended once a second job is taken as well.
    ASSERT_NO_FATAL_FAILURE(queueJobTaken());
    // Stopped before the checks, so that a send still on its way could not slip past them.
    EXPECT_TRUE(StopSendMailThread(30000));
    EXPECT_EQ(MailSentCount(), 0);
    EXPECT_FALSE(logHas(QStringLiteral("sendMail")));
    EXPECT_TRUE(sent().isEmpty());
}

TEST_F(ToolboxMailThread, StopEndsAStalledSendAndQueueingNeverWaits)
{
    ASSERT_TRUE(startPeer({QStringLiteral("--stall")}));
    TbSettings.NotifyAct = true;
    StartSendMailThread(g_mailQueue, 0);
    ASSERT_NO_FATAL_FAILURE(queueJobTaken());
    // While the thread talks to the stalled server the queue is free: a second job is taken
    // (it waits behind the first in its server's lane).
    ASSERT_NO_FATAL_FAILURE(queueJobTaken());
    // Must return true within the time given although the server stays silent, so stopping has to
    // break off the wait for its reply.
    EXPECT_TRUE(StopSendMailThread(30000));
    EXPECT_EQ(MailSentCount(), 0);
    // One connection for two jobs: the second was still waiting behind the first and is not tried
    // during the stop.
    EXPECT_EQ(sent().count(QStringLiteral("(accepted, stalling)")), 1);
}

// A silent server holds back only its own mails: another account's mail to a working server
// goes while the first still waits for its greeting.
TEST_F(ToolboxMailThread, ASilentServerDelaysOnlyItsOwnMails)
{
    ASSERT_TRUE(startPeer({}));
    TPeer silent;
    const QString silentLog = home.file(QStringLiteral("silent-transcript"));
    ASSERT_TRUE(QDir().mkpath(home.file(QStringLiteral("silent"))));
    // Has a transcript and folder of its own, unlike the peers from startPeerOn, so that what each
    // server saw can be told apart.
    ASSERT_TRUE(silent.Start(script("smtppeer.py"),
                             {QStringLiteral("--transcript"), silentLog, QStringLiteral("--maildir"),
                              home.file(QStringLiteral("silent")), QStringLiteral("--stall")},
                             home.file(QStringLiteral("silent"))));
    TbSettings.NotifyAct = true;
    TMailAccount dead = account();
    dead.Name = QStringLiteral("dead");
    // The port is what leads this account to the silent server; the host is the same for both.
    dead.Port = silent.Port;
    // The stalling mail is queued first and before the thread starts. If mails were sent one after
    // another, the good one would wait behind it.
    mailQueue.Add(NewMailJob(dead, QStringLiteral("s1"), {QStringLiteral("r1@example.com")}, QStringLiteral("m1")));
    mailQueue.Add(
        NewMailJob(account(), QStringLiteral("s2"), {QStringLiteral("r2@example.com")}, QStringLiteral("m2")));
    StartSendMailThread(g_mailQueue, 0);
    ASSERT_TRUE(zeltest::waitFor([] { return MailSentCount() == 1; }, 30000))
        << logLines().join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(QFile::exists(maildir + QStringLiteral("/1.eml")));
    // The silent server's mail is still waiting for its greeting.
    EXPECT_TRUE(QString::fromUtf8(zeltest::readFile(silentLog)).contains(QStringLiteral("(accepted, stalling)")));
    // Without an error in the log the first mail has not been given up, so the second really
    // overtook a send still in progress.
    EXPECT_FALSE(logHas(QStringLiteral("sendMail error")));
    EXPECT_TRUE(StopSendMailThread(30000));
}

// A server that failed is not tried again within the same pass: the second mail of that pass
// is reported unsent without a connection; mails of another pass try it again.
TEST_F(ToolboxMailThread, AFailedServerIsNotTriedAgainInTheSamePass)
{
    ASSERT_TRUE(startPeer({QStringLiteral("--refuse")}));
    TbSettings.NotifyAct = true;
    // Both jobs are queued before the thread starts, so that its first pass finds them together.
    // Queued later, the second could fall into another pass and be tried on its own.
    mailQueue.Add(
        NewMailJob(account(), QStringLiteral("s1"), {QStringLiteral("r1@example.com")}, QStringLiteral("m1")));
    mailQueue.Add(
        NewMailJob(account(), QStringLiteral("s2"), {QStringLiteral("r2@example.com")}, QStringLiteral("m2")));
    StartSendMailThread(g_mailQueue, 0);
    ASSERT_TRUE(zeltest::waitFor([] { return logHas(QStringLiteral("failed in this pass, mail not sent")); }, 30000))
        << logLines().join(QLatin1Char('|')).toStdString();
    // Taken as the base for the third mail, since the number of log-on tries is not fixed here:
    // anything from one to three is accepted.
    const qsizetype firstPass = sent().count(QStringLiteral("(accepted, refusing)"));
    EXPECT_GE(firstPass, 1);
    EXPECT_LE(firstPass, 3); // the log-on tries of the first mail only
    EXPECT_TRUE(logHas(QStringLiteral("sendMail error : TSendMail: SMTP error: SMTP::Login")));
    mailQueue.Add(
        NewMailJob(account(), QStringLiteral("s3"), {QStringLiteral("r3@example.com")}, QStringLiteral("m3")));
    // A growing count is enough to show that the new pass connects again. The peer still refuses,
    // so nothing counts as sent.
    ASSERT_TRUE(
        zeltest::waitFor([&] { return sent().count(QStringLiteral("(accepted, refusing)")) > firstPass; }, 30000));
    EXPECT_EQ(MailSentCount(), 0);
}

TEST_F(ToolboxMailThread, ClosingTheToolboxEndsAStalledSend)
{
    ASSERT_TRUE(startPeer({QStringLiteral("--stall")}));
    zeltest::EnvVar runtime{"XDG_RUNTIME_DIR", home.path().toUtf8()};
    TZelmora_MainForm *form = ToolboxStart({});
    ASSERT_TRUE(form);
    TbSettings.NotifyAct = true;
    ASSERT_TRUE(zeltest::waitFor([] { return MailThreadRunning(); }, 30000));
    // The queue of the started form, not the mailQueue of the test fixture. The jobs below have to
    // go where the toolbox's own thread looks.
    TThreadList<PSendEmail> &queue = *form->MailQueue;
    // The run's notification mails and the account dialogs' test mail go to the same queue.
    ASSERT_TRUE(zeltest::waitFor([form] { return form->Ping_Frame != nullptr; }));
    EXPECT_EQ(form->Ping_Frame->Run->MailQueue, &queue);
    ASSERT_TRUE(form->Settings_Form);
    auto *accounts = form->Settings_Form->findChild<TMailAccount_Frame *>();
    ASSERT_TRUE(accounts);
    EXPECT_EQ(accounts->MailQueue, &queue);
    ASSERT_NO_FATAL_FAILURE(queueJobTaken(queue));
    // This second job stays behind the stalled one, so the close has both a running send and a
    // waiting mail to deal with.
    queueJob(queue);
    // The close stops the thread in the middle of its conversation; what is left goes unsent.
    EXPECT_TRUE(form->CloseApplication(false));
    EXPECT_FALSE(MailThreadRunning());
    // Nothing is left over for the test to free in this queue: the close empties it.
    EXPECT_EQ(queue.Count(), 0);
    ToolboxEnd();
}

// ---- accounts --------------------------------------------------------------------------------

class ToolboxAccounts : public ::testing::Test {
protected:
    void SetUp() override
    {
        ResetSettings(QString());
        FreeAccountList(lists.MailAccountList);
        openLog();
        // ConfigDir is a global, so its value is kept here and put back in TearDown for the tests
        // that follow.
        savedConfigDir = ConfigDir;
        // The slash at the end is needed because the file name is appended directly, giving
        // ".../mailaccount_0.xml".
        ConfigDir = home.path() + QLatin1Char('/');
    }
    void TearDown() override
    {
        ConfigDir = savedConfigDir;
        FreeAccountList(lists.MailAccountList);
        mailQueue.FreeAll([](PSendEmail e) { TZelmora_MainForm::FreeMailQueueEntry(e); });
    }
    zeltest::TempHome home;
    QString savedConfigDir;
    TToolboxLists lists;
};

TEST_F(ToolboxAccounts, TwoAddsWriteAnOwnerOnlyFileInFieldOrder)
{
    TMailAccount_Frame frame(lists.MailAccountList);
    frame.InitFrame();
    int shown = 0;
    // Stands in for the modal dialog. It fills the account like a user would, and its return value
    // is the choice between OK and Cancel. The second call fills the account too, so the test
    // shows that cancelled input is dropped.
    frame.RunAccountDialog = [&](PMailAccount a) {
        ++shown;
        a->Sender = QStringLiteral("s%1@example.com").arg(shown);
        a->Pw = QStringLiteral("pw<&>%1").arg(shown);
        return shown != 2; // the second add is cancelled
    };
    // Looks at the next idx without using it up. Other tests in the same process may have moved
    // the counter, so the checks are relative to this value.
    const qint32 first = PeekMailAccountIdx();
    frame.Add_TBClick();
    frame.Add_TBClick();
    frame.Add_TBClick();
    ASSERT_EQ(lists.MailAccountList.size(), 2);
    EXPECT_EQ(lists.MailAccountList[0]->idx, first);
    EXPECT_EQ(lists.MailAccountList[1]->idx, first + 2); // the cancelled add's idx stays used
    EXPECT_EQ(lists.MailAccountList[0]->Name, QStringLiteral("MailAccount_0"));
    // The name follows the position in the list and not the idx: the cancelled add leaves a gap in
    // the idx, first and first + 2, but none in the names.
    EXPECT_EQ(lists.MailAccountList[1]->Name, QStringLiteral("MailAccount_1"));
    EXPECT_EQ(lists.MailAccountList[0]->Port, 25);
    EXPECT_EQ(frame.Model->Count(), 2);
    const QString fn = MailAccountFile();
    EXPECT_EQ(fn, home.path() + QStringLiteral("/mailaccount_0.xml"));
    struct stat st {};
    ASSERT_EQ(::stat(fn.toLocal8Bit().constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(zeltest::runProgram(QStringLiteral("/usr/bin/xmllint"), {QStringLiteral("--noout"), fn}), 0);
    const QString xml = QString::fromUtf8(zeltest::readFile(fn));
    EXPECT_EQ(xml.count(QStringLiteral("<MailAcc_Entry>")), 2);
    const qsizetype e = xml.indexOf(QStringLiteral("<MailAcc_Entry>"));
    // Collects the positions as text padded to eight characters, so that sorting the strings gives
    // numeric order: 95 comes before 130, while unpadded "130" would sort before "95". The search
    // starts at the first entry, and the order is right if sorting changes nothing.
    QStringList order;
    for (const char *tag : {"idx", "Name", "User", "Pw", "Sender", "Host", "Port", "Encrypt"})
        order << QString::number(xml.indexOf(QStringLiteral("<") + QString::fromLatin1(tag), e)).rightJustified(8);
    QStringList sorted = order;
    sorted.sort();
    EXPECT_EQ(order, sorted);
    // Read back the same.
    FreeAccountList(lists.MailAccountList);
    ASSERT_TRUE(ReadAccountFile(fn, lists.MailAccountList));
    ASSERT_EQ(lists.MailAccountList.size(), 2);
    // The third dialog call filled this account, hence the 3. The characters <, & and > have to
    // survive the way into XML and back.
    EXPECT_EQ(lists.MailAccountList[1]->Pw, QStringLiteral("pw<&>3"));
    EXPECT_EQ(lists.MailAccountList[1]->idx, first + 2);
}

// The child of FreshProgramGivesIdxOneAndTwo: the real start, then two adds on the settings
// dialog's eMail page. Ends the process: 0 when all held, else 1 with the reason on stderr.
[[noreturn]] void freshProgramTwoAdds()
{
    // Ends the process at once with _Exit, without destructors or exit handlers, so a half-started
    // toolbox cannot change the exit code or hang.
    auto fail = [](const std::string &why) {
        std::fprintf(stderr, "%s\n", why.c_str());
        std::_Exit(1);
    };
    zeltest::TempHome home;
    zeltest::EnvVar runtime{"XDG_RUNTIME_DIR", home.path().toUtf8()};
    TZelmora_MainForm *form = ToolboxStart({});
    if (!form || !form->Settings_Form)
        fail("the toolbox did not start");
    auto *frame = form->Settings_Form->findChild<TMailAccount_Frame *>();
    if (!frame)
        fail("no mail account frame on the eMail page");
    // Accepts the account unchanged, so both adds go through and no dialog waits for a user.
    frame->RunAccountDialog = [](PMailAccount) { return true; };
    frame->Add_TBClick();
    frame->Add_TBClick();
    const QString fn = MailAccountFile();
    QByteArray out;
    if (zeltest::runProgram(QStringLiteral("xmllint"),
                            {QStringLiteral("--xpath"), QStringLiteral("//MailAcc_Entry/idx/text()"), fn}, &out) != 0)
        fail("xmllint failed on " + fn.toStdString());
    // simplified() turns line breaks into single blanks and trims the ends, so it does not matter
    // how xmllint separates the two numbers.
    if (out.simplified() != "1 2")
        fail("idx values: " + out.toStdString());
    struct stat st {};
    if (::stat(fn.toLocal8Bit().constData(), &st) != 0 || (st.st_mode & 0777) != 0600)
        fail("the account file is not owner-only");
    // Leaves without ToolboxEnd: the parent looks at the exit code alone.
    std::_Exit(0);
}

// In a fresh program (a process of its own) the first two accounts get idx 1 and 2: nothing of
// the start moves the counter.
// The settings (with the Nagios token) and the account file (with the passwords) are made
// owner-only when they are read, also when nothing is written back.
TEST_F(ToolboxAccounts, SecretFilesBecomeOwnerOnlyWhenRead)
{
    const QString ini = home.file(QStringLiteral("zeltoolbox_0.ini"));
    ASSERT_TRUE(zeltest::writeFile(ini, "[Monitoring]\nNagios_Token=hand-made-token\n"));
    const QString acc = home.file(QStringLiteral("mailaccount_0.xml"));
    ASSERT_TRUE(zeltest::writeFile(acc, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<MailAccList>\n  "
                                        "<MailAcc_Entry><Name>a</Name><Pw>pw</Pw><idx>1</idx></MailAcc_Entry>\n"
                                        "</MailAccList>\n"));
    // The mask 07777 also covers the setuid, setgid and sticky bits, so the comparison with 0600
    // fails if one of them is set.
    auto mode = [](const QString &f) {
        struct stat st {};
        ::stat(QFile::encodeName(f).constData(), &st);
        return st.st_mode & 07777;
    };
    // Sets the wide mode explicitly, so that the starting point does not depend on the umask or on
    // how the files were written.
    for (const QString &f : {ini, acc})
        ::chmod(QFile::encodeName(f).constData(), 0644);
    ReadIniFile(ini, QString());
    EXPECT_EQ(TbSettings.Nagios_Token, QStringLiteral("hand-made-token"));
    EXPECT_EQ(mode(ini), 0600u);
    ASSERT_TRUE(ReadAccountFile(acc, lists.MailAccountList));
    EXPECT_EQ(mode(acc), 0600u);
    // The fixture's TearDown does not reset the settings, so the token would otherwise stay in the
    // global for the next test.
    ResetSettings(QString());
}

TEST(ToolboxAccountsFresh, FreshProgramGivesIdxOneAndTwo)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "the toolbox runs as root only";
    // In this style the child runs the test program from its start and not as a plain fork, so it
    // has a fresh idx counter and not the one moved by earlier tests.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(freshProgramTwoAdds(), ::testing::ExitedWithCode(0), "");
}

TEST_F(ToolboxAccounts, CounterIsHighestIdxPlusOneAndFieldsDefault)
{
    const QString fn = home.file(QStringLiteral("acc.xml"));
    ASSERT_TRUE(zeltest::writeFile(
        fn, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<MailAccList>"
            "<MailAcc_Entry><idx>5005</idx><Name>five</Name><Port>abc</Port><Encrypt>1</Encrypt></MailAcc_Entry>"
            "<Other/>"
            "<MailAcc_Entry><Encrypt>2</Encrypt><idx>5002</idx><Name></Name></MailAcc_Entry>"
            "</MailAccList>"));
    ASSERT_TRUE(ReadAccountFile(fn, lists.MailAccountList));
    ASSERT_EQ(lists.MailAccountList.size(), 2);
    // "abc" is no number, so the port falls back to the default of 25 and the entry is still read.
    EXPECT_EQ(lists.MailAccountList[0]->Port, 25);
    EXPECT_EQ(lists.MailAccountList[0]->Encrypt, meSSL);
    EXPECT_EQ(lists.MailAccountList[1]->Encrypt, meTLS);
    // An empty name is replaced by one made from the position in the list. The Other element
    // between the two accounts is skipped and does not count, so the position is 1.
    EXPECT_EQ(lists.MailAccountList[1]->Name, QStringLiteral("MailAccount_1"));
    TMailAccount next;
    InitAccount(&next, lists.MailAccountList.size());
    // The highest idx counts, not the last one read: 5005 and then 5002 give 5006.
    EXPECT_EQ(next.idx, 5006);
    EXPECT_EQ(FindMailAccount(lists.MailAccountList, 5002), lists.MailAccountList[1]);
    EXPECT_EQ(FindMailAccount(lists.MailAccountList, 1), nullptr);
}

TEST_F(ToolboxAccounts, WriteFailureIsLoggedAndTheOldFileStays)
{
    auto *a = new TMailAccount;
    InitAccount(a, lists.MailAccountList.size());
    // The list takes the account over; TearDown frees it with the others through FreeAccountList.
    lists.MailAccountList.append(a);
    openLog();
    QString err;
    // The folder does not exist, so the file cannot be created. The failure has to show up in
    // three places: the result, the error text and the log.
    EXPECT_FALSE(WriteAccountFile(home.file(QStringLiteral("no/such/dir/acc.xml")), lists.MailAccountList, &err));
    EXPECT_FALSE(err.isEmpty());
    EXPECT_TRUE(logHas(QStringLiteral("write mail accounts failed")));
}

TEST_F(ToolboxAccounts, DialogsShowEditAndQueueACopy)
{
    TEditAccount_Form dlg;
    dlg.MailQueue = &mailQueue;
    TMailAccount a;
    InitAccount(&a, lists.MailAccountList.size());
    a.Encrypt = meTLS;
    a.Pw = QStringLiteral("pw1");
    dlg.SetAccount(&a);
    EXPECT_EQ(dlg.Encr_ComboBox->currentText(), QStringLiteral("TLS"));
    EXPECT_EQ(dlg.Pw_Edit->echoMode(), QLineEdit::Password);
    // The password is readable just while the button is held down, so the test goes through press
    // and release separately.
    dlg.ShowPw_TBMouseDown();
    EXPECT_EQ(dlg.Pw_Edit->echoMode(), QLineEdit::Normal);
    dlg.ShowPw_TBMouseUp();
    EXPECT_EQ(dlg.Pw_Edit->echoMode(), QLineEdit::Password);
    dlg.Port_Edit->clear();
    dlg.Encr_ComboBox->setCurrentIndex(1);
    dlg.GetAccount(&a);
    // A cleared port field gives 0; the default of 25 is not filled in here.
    EXPECT_EQ(a.Port, 0);
    EXPECT_EQ(a.Encrypt, meSSL);

    TbSettings.NotifyAct = true;
    QStringList messages;
    TTestMail_Form *t = dlg.TestMail_Form;
    t->ShowMessage = [&](const QString &m) { messages << m; };
    // Plays the user inside the modal dialog. The first receiver has to be refused with a message,
    // the second goes out, which shows that a refusal leaves the dialog usable.
    dlg.RunTestDialog = [&](TTestMail_Form *f) {
        f->FormShow();
        f->Receiver_Edit->setText(QStringLiteral("a;b@example.com"));
        EXPECT_FALSE(f->Send_TBClick());
        f->Receiver_Edit->setText(QStringLiteral("tester@example.com"));
        f->Subject_Edit->setText(QStringLiteral("subj"));
        EXPECT_TRUE(f->Send_TBClick());
    };
    dlg.Host_Edit->setText(QStringLiteral("host-one"));
    dlg.Test_TBClick();
    EXPECT_EQ(messages, QStringList{"no valid receiver address"});
    // The receiver and subject last sent are kept in the settings, so the next test mail can start
    // from them.
    EXPECT_EQ(TbSettings.TetMail.Receiver, QStringLiteral("tester@example.com"));
    EXPECT_EQ(TbSettings.TetMail.Subject, QStringLiteral("subj"));
    {
        // The guard holds the queue's lock until the block ends. The braces release it before the
        // next test mail, which goes to the same queue.
        TThreadList<PSendEmail>::Guard q(mailQueue);
        ASSERT_EQ(q->size(), 1);
        EXPECT_EQ(q->at(0)->Account.Host, QStringLiteral("host-one"));
    }
    // The next test rewrites the dialog's account; the queued job keeps its copy.
    dlg.Host_Edit->setText(QStringLiteral("host-two"));
    TbSettings.NotifyAct = false;
    openLog();
    dlg.Test_TBClick();
    {
        TThreadList<PSendEmail>::Guard q(mailQueue);
        // With notification off, Send still returns true to the dialog, but no job is added. The
        // one entry is the first mail, and its host shows that the job does not share the dialog's
        // account.
        ASSERT_EQ(q->size(), 1);
        EXPECT_EQ(q->at(0)->Account.Host, QStringLiteral("host-one"));
    }
    EXPECT_TRUE(logHas(QStringLiteral("test mail dropped: eMail notification is off")));
    EXPECT_EQ(a.Host, QString()); // the edited account is not changed by a test
}

TEST_F(ToolboxAccounts, FrameAndDialogsRenderAtDefaultSize)
{
    TMailAccount_Frame frame(lists.MailAccountList);
    frame.resize(640, 300);
    frame.InitFrame();
    auto *a = new TMailAccount;
    InitAccount(a, lists.MailAccountList.size());
    a->Sender = QStringLiteral("alarm@example.com");
    lists.MailAccountList.append(a);
    frame.ShowFrame();
    frame.show();
    // Lets Qt deliver the pending layout and paint events, so that the check sees the final
    // positions and not those before the first layout.
    QCoreApplication::processEvents();
    // Drawn as a user sees them: every caption readable on its field and whole, nothing
    // outside its parent or over another part (ZEL_RENDER_DIR keeps the pictures).
    const QString out = qEnvironmentVariable("ZEL_RENDER_DIR");
    zeltest::checkPanelLook(&frame, &frame);
    TEditAccount_Form dlg;
    dlg.SetAccount(a);
    dlg.show();
    QCoreApplication::processEvents();
    zeltest::checkPanelLook(&dlg, &dlg);
    dlg.TestMail_Form->show();
    QCoreApplication::processEvents();
    zeltest::checkPanelLook(dlg.TestMail_Form, dlg.TestMail_Form);
    // The pictures are written only if the variable is set, and only after the checks; the result
    // of the test does not depend on them.
    if (!out.isEmpty()) {
        frame.grab().save(out + QStringLiteral("/mailaccount_frame.png"));
        dlg.grab().save(out + QStringLiteral("/editaccount.png"));
        dlg.TestMail_Form->grab().save(out + QStringLiteral("/testmail.png"));
    }
    dlg.TestMail_Form->hide();
    dlg.hide();
    EXPECT_EQ(frame.Model->Count(), 1);
    EXPECT_EQ(frame.Model->data(frame.Model->index(0, 1)).toString(), QStringLiteral("alarm@example.com"));
    // Closing the frame empties the view and leaves the accounts alone, while DoneFrame below
    // clears the list itself. The account pointer must not be used after that.
    frame.CloseFrame();
    EXPECT_EQ(frame.Model->Count(), 0);
    EXPECT_EQ(lists.MailAccountList.size(), 1);
    frame.DoneFrame();
    EXPECT_TRUE(lists.MailAccountList.isEmpty());
}

} // namespace
