// XMailer: the toolbox's one way to send an e-mail. TSendMail composes a MIME message (sender,
// To, CC, BCC, subject, a plain or HTML body, optional attachments) and delivers it over one
// SMTP connection on the suite's sockets, step by step: log on (greeting 220, EHLO or HELO
// after a refused EHLO, STARTTLS for TLS, authentication), MAIL FROM, one RCPT TO per receiver,
// copy and blind copy in that order, DATA, QUIT. Each step (each single RCPT TO) is tried up to
// Attempts times on the same connection when the server refused it; a step without a reply in
// time is not repeated (the late answer would be taken for the repeat's), and the body of DATA
// is never repeated: once it and its end are written, a missing reply leaves the delivery
// unknown (DeliveryUnknown()) and the connection is closed. TimeLimit bounds the whole mail.
// The last failed try raises EMailer with
// "TSendMail: SMTP error: SMTP::<step>", a line feed, the enhanced status text of the server's
// last reply and that reply's lines. Progress 1 to 10 goes to OnProgress on the sending thread.
//
// Security: SSL is TLS from the first byte, TLS is STARTTLS after EHLO (a server without it
// fails the log-on); the chain is verified against the system's authorities or SSL_CERT_FILE,
// and the certificate must name the host. Without TLS only CRAM-MD5 is tried, so a password
// never crosses in clear; a server offering nothing else fails the log-on. An address holding
// CR, LF, "<" or ">" fails the mail before anything is connected. The password is never part
// of an error text.
//
// A mailer belongs to one thread; Abort() may be called from any other thread and ends a send
// in progress at once (its socket closed), the send then raising.
#pragma once

#include <QElapsedTimer>
#include <QString>
#include <QStringList>
#include <QtGlobal>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>

class TTCPBlockSocket;
class TTlsSession;

namespace zeltoolbox {

enum TContentType : qint32 { ctTextPlain = 0, ctTextHTML = 1 };

using TMailerProgress = std::function<void(qint32 AProgress, qint32 AMax, const QString &AStatus)>;

// The class of every failed SMTP step.
class EMailer : public std::runtime_error {
public:
    explicit EMailer(const QString &msg) : std::runtime_error(msg.toStdString()) {}
};

// The SMTP client of a mailer: target, security and login.
class TSmtp {
public:
    QString Host() const { return m_host; }
    // "name" sets the host; "name:port" also the port (when the part after the colon is not empty).
    void SetHost(const QString &Value);
    QString Port() const { return m_port; }
    void SetPort(const QString &Value) { m_port = Value.trimmed(); }
    bool SSL = false;
    bool TLS = false;
    QString UserName;
    QString Password;
    // How long a reply is awaited, ms.
    int Timeout = 60000;

private:
    QString m_host;
    QString m_port = QStringLiteral("25");
};

class TSendMail {
public:
    TSendMail();
    ~TSendMail();
    TSendMail(const TSendMail &) = delete;
    TSendMail &operator=(const TSendMail &) = delete;

    QStringList Attachments;
    quint8 Attempts = 3;
    QStringList BCC;
    QStringList CC;
    QStringList Headers;
    TMailerProgress OnProgress;
    bool ReadingConfirmation = false;
    QStringList Message;
    TContentType ContentType = ctTextPlain;
    quint8 Priority = 0; // 0 unknown, 1 low, 2 normal, 3 high
    QStringList Receivers;
    QString Sender;
    TSmtp Smtp;
    QString Subject;

    // The most one Send may take, ms (0: each reply bounded by Smtp.Timeout only).
    qint32 TimeLimit = 0;

    // Composes and delivers the mail; throws EMailer for a failed step, std::runtime_error for
    // anything else (unreadable attachment, bad address, aborted).
    void Send();
    // After a failed Send: the server itself failed (no connection, no greeting, no reply in
    // time), not just this mail; a sender tries it for no further mail of the same pass.
    bool ServerFailed() const { return m_serverFailed; }
    // After a failed Send: the message was written whole but its reply never came.
    bool DeliveryUnknown() const { return m_unknown; }
    void DoProgress(qint32 AProgress, qint32 AMax, const QString &AStatus);
    // Ends a send in progress from another thread.
    void Abort();

    // The composed message lines (header block and body) as Send would deliver them.
    QStringList ComposeLines();

    // Splits "Name <addr>", "\"Name\" <addr>", "addr (Name)" or "addr".
    static void SplitMailAddress(const QString &Text, QString *Address, QString *Name);
    static QString FormatMailbox(const QString &Address, const QString &Name);
    static QString FormatMailAddress(const QString &Text);
    static QString EncodeHeaderText(const QString &Text);

private:
    struct TConn;
    [[noreturn]] void RaiseSmtpError(const QString &Step);
    bool logon(QString *why);
    bool command(const QByteArray &line, int okFrom, int okTo);
    bool readReply();
    bool writeRaw(const QByteArray &data);
    void closeConn();
    // wanted, cut to what is left of TimeLimit.
    int waitMs(int wanted) const;
    bool expired() const;
    QElapsedTimer m_clock;
    bool m_noReply = false; // the last reply wait ended without a reply
    bool m_serverFailed = false;
    bool m_unknown = false;
    std::unique_ptr<TConn> m_conn;
    std::mutex m_abortMutex;
    std::atomic<bool> m_aborted{false};
    int m_code = 0;
    QStringList m_reply;
    QStringList m_ehlo;
};

// True when the TLS library is usable.
bool SSLAvailable();
// One-call senders. MailSend: the arguments; MailSendText: a text of name=value pairs split
// at blanks and line breaks, quoted parts kept whole; MailSendFmt: Fmt with %1, %2, ... each
// replaced by its argument in quotes (quote characters inside an argument are dropped), so an
// argument can never add pairs of its own.
void MailSend(const QString &Host, const QString &User, const QString &Password, bool SSL, bool TLS,
              const QString &From, const QString &To, const QString &Subject, const QString &Message, const QString &Cc,
              const QString &Bcc, const QString &Attachments, quint8 Priority, bool ReadingConfirmation,
              TContentType ContentType, const TMailerProgress &Progress);
void MailSendText(const QString &Settings, QChar Quote, const TMailerProgress &Progress);
void MailSendFmt(const QString &Fmt, const QStringList &Args, QChar Quote, const TMailerProgress &Progress);
QString DequoteValue(const QString &Value, QChar Quote);

} // namespace zeltoolbox
