#include "toolbox/xmailer.h"

#include "platform/BlockSocket.h"
#include "platform/TlsLayer.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QElapsedTimer>
#include <QHash>
#include <QFile>
#include <QFileInfo>
#include <QHostInfo>
#include <QLocale>
#include <QMessageAuthenticationCode>
#include <QRandomGenerator>
#include <openssl/ssl.h>

namespace zeltoolbox {

namespace {

const char *const kClass = "TSendMail";

QString enhancedClass(int c)
{
    switch (c) {
    case 2: return QStringLiteral("Success-");
    case 4: return QStringLiteral("Persistent Transient Failure-");
    case 5: return QStringLiteral("Permanent Failure-");
    default: return QStringLiteral("???-");
    }
}

// The subjects and details of RFC 3463 the toolbox meets.
QString enhancedDetail(int s, int d)
{
    struct TCode {
        int s, d;
        const char *text;
    };
    static const TCode codes[] = {
        {0, 0, "Other undefined Status"},
        {1, 0, "Other address status"},
        {1, 1, "Bad destination mailbox address"},
        {1, 2, "Bad destination system address"},
        {1, 3, "Bad destination mailbox address syntax"},
        {1, 6, "Destination mailbox has moved"},
        {1, 7, "Bad sender's mailbox address syntax"},
        {1, 8, "Bad sender's system address"},
        {2, 0, "Other or undefined mailbox status"},
        {2, 1, "Mailbox disabled, not accepting messages"},
        {2, 2, "Mailbox full"},
        {2, 3, "Message length exceeds administrative limit"},
        {3, 0, "Other or undefined mail system status"},
        {3, 1, "Mail system full"},
        {3, 4, "Message too big for system"},
        {4, 0, "Other or undefined network or routing status"},
        {4, 1, "No answer from host"},
        {4, 2, "Bad connection"},
        {4, 7, "Delivery time expired"},
        {5, 0, "Other or undefined protocol status"},
        {5, 1, "Invalid command"},
        {5, 2, "Syntax error"},
        {5, 3, "Too many recipients"},
        {5, 4, "Invalid command arguments"},
        {7, 0, "Other or undefined security status"},
        {7, 1, "Delivery not authorized, message refused"},
        {7, 8, "Authentication credentials invalid"},
    };
    for (const TCode &c : codes)
        if (c.s == s && c.d == d)
            return QString::fromLatin1(c.text);
    return QString();
}

bool badAddress(const QString &a)
{
    return a.contains(QLatin1Char('\r')) || a.contains(QLatin1Char('\n')) || a.contains(QLatin1Char('<')) ||
           a.contains(QLatin1Char('>'));
}

QByteArray b64(const QByteArray &d)
{
    return d.toBase64();
}

QStringList base64Lines(const QByteArray &data)
{
    QStringList out;
    const QByteArray enc = data.toBase64();
    for (qsizetype i = 0; i < enc.size(); i += 76)
        out << QString::fromLatin1(enc.mid(i, 76));
    return out;
}

QString boundary()
{
    return QStringLiteral("=_zel_") + QString::number(QRandomGenerator::global()->generate64(), 16) +
           QStringLiteral("_=");
}

} // namespace

struct TSendMail::TConn {
    TTCPBlockSocket sock;
    std::unique_ptr<TTlsClientContext> ctx;
    std::unique_ptr<TTlsSession> tls;
    QByteArray inbuf;
};

// ---- TSmtp --------------------------------------------------------------------------------

void TSmtp::SetHost(const QString &Value)
{
    const qsizetype c = Value.indexOf(QLatin1Char(':'));
    if (c < 0) {
        m_host = Value.trimmed();
        return;
    }
    m_host = Value.left(c).trimmed();
    const QString p = Value.mid(c + 1).trimmed();
    if (!p.isEmpty())
        m_port = p;
}

// ---- address forms ------------------------------------------------------------------------

void TSendMail::SplitMailAddress(const QString &Text, QString *Address, QString *Name)
{
    const QString t = Text.trimmed();
    QString addr, name;
    const qsizetype lt = t.indexOf(QLatin1Char('<'));
    const qsizetype gt = lt >= 0 ? t.indexOf(QLatin1Char('>'), lt + 1) : -1;
    if (lt >= 0 && gt > lt) {
        addr = t.mid(lt + 1, gt - lt - 1).trimmed();
        name = t.left(lt).trimmed();
        if (name.size() >= 2 && name.startsWith(QLatin1Char('"')) && name.endsWith(QLatin1Char('"')))
            name = name.mid(1, name.size() - 2).trimmed();
    } else {
        const qsizetype po = t.indexOf(QLatin1Char('('));
        const qsizetype pc = po >= 0 ? t.indexOf(QLatin1Char(')'), po + 1) : -1;
        if (po >= 0 && pc > po) {
            name = t.mid(po + 1, pc - po - 1).trimmed();
            addr = t.left(po).trimmed();
        } else {
            addr = t;
        }
    }
    if (Address)
        *Address = addr;
    if (Name)
        *Name = name;
}

QString TSendMail::EncodeHeaderText(const QString &Text)
{
    static const QString specials = QStringLiteral("=()[]<>:;,/?\\\"@");
    bool need = false;
    for (QChar ch : Text)
        if (ch.unicode() < 32 || ch.unicode() > 126 || specials.contains(ch)) {
            need = true;
            break;
        }
    if (!need)
        return Text;
    // RFC 2047 Q encoding in UTF-8, words of at most 75 characters.
    const QByteArray u = Text.toUtf8();
    QStringList words;
    QByteArray cur;
    auto flush = [&] {
        if (!cur.isEmpty())
            words << QStringLiteral("=?UTF-8?Q?") + QString::fromLatin1(cur) + QStringLiteral("?=");
        cur.clear();
    };
    for (qsizetype i = 0; i < u.size();) {
        // Keep a UTF-8 sequence inside one word.
        int len = 1;
        const uchar b = uchar(u[i]);
        if (b >= 0xF0)
            len = 4;
        else if (b >= 0xE0)
            len = 3;
        else if (b >= 0xC0)
            len = 2;
        QByteArray piece;
        for (int k = 0; k < len && i + k < u.size(); ++k) {
            const uchar c = uchar(u[i + k]);
            if (c == ' ')
                piece += '_';
            else if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))
                piece += char(c);
            else
                piece += '=' + QByteArray::number(c, 16).toUpper().rightJustified(2, '0');
        }
        if (cur.size() + piece.size() > 60)
            flush();
        cur += piece;
        i += len;
    }
    flush();
    return words.join(QLatin1Char(' '));
}

QString TSendMail::FormatMailbox(const QString &Address, const QString &Name)
{
    if (Name.isEmpty())
        return Address;
    return EncodeHeaderText(Name) + QStringLiteral(" <") + Address + QLatin1Char('>');
}

QString TSendMail::FormatMailAddress(const QString &Text)
{
    QString a, n;
    SplitMailAddress(Text, &a, &n);
    return FormatMailbox(a, n);
}

// ---- TSendMail -----------------------------------------------------------------------------

TSendMail::TSendMail() = default;

TSendMail::~TSendMail()
{
    closeConn();
}

void TSendMail::DoProgress(qint32 AProgress, qint32 AMax, const QString &AStatus)
{
    if (OnProgress)
        OnProgress(AProgress, AMax, AStatus);
}

void TSendMail::Abort()
{
    m_aborted = true;
    std::lock_guard<std::mutex> lk(m_abortMutex);
    if (m_conn)
        m_conn->sock.CloseSocket();
}

void TSendMail::closeConn()
{
    std::lock_guard<std::mutex> lk(m_abortMutex);
    if (m_conn)
        m_conn->sock.CloseSocket();
    m_conn.reset();
}

QStringList TSendMail::ComposeLines()
{
    QStringList lines;
    QString senderAddr, senderName;
    SplitMailAddress(Sender, &senderAddr, &senderName);
    auto bodyPartHeaders = [&](QStringList &out, bool html) {
        out << (html ? QStringLiteral("Content-Type: text/html; charset=UTF-8")
                     : QStringLiteral("Content-Type: text/plain; charset=UTF-8"))
            << QStringLiteral("Content-Description: ") +
                   (html ? QStringLiteral("HTML text") : QStringLiteral("Message text"))
            << QStringLiteral("Content-Transfer-Encoding: 8bit");
    };
    // Body lines: every entry may hold line breaks of its own.
    QStringList body;
    for (const QString &m : Message) {
        QString t = m;
        t.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        t.replace(QLatin1Char('\r'), QLatin1Char('\n'));
        body << t.split(QLatin1Char('\n'));
    }
    const bool html = ContentType == ctTextHTML;
    QStringList head;
    head << QStringLiteral("From: ");
    head << QStringLiteral("Date: ") +
                QLocale::c().toString(QDateTime::currentDateTime(), QStringLiteral("ddd, d MMM yyyy hh:mm:ss ")) + [] {
                    const int off = QDateTime::currentDateTime().offsetFromUtc() / 60;
                    const int a = qAbs(off);
                    return QString(off < 0 ? QLatin1Char('-') : QLatin1Char('+')) +
                           QString::number(a / 60).rightJustified(2, QLatin1Char('0')) +
                           QString::number(a % 60).rightJustified(2, QLatin1Char('0'));
                }();
    head << QStringLiteral("MIME-Version: 1.0");
    head << QStringLiteral("X-mailer: X-Mailer plugin");
    if (Priority == 1)
        head << QStringLiteral("Priority: non-urgent") << QStringLiteral("X-Priority: 5")
             << QStringLiteral("X-MSMAIL-Priority: low");
    else if (Priority == 3)
        head << QStringLiteral("Priority: urgent") << QStringLiteral("X-Priority: 1")
             << QStringLiteral("X-MSMAIL-Priority: High");
    QStringList extra = Headers;
    extra.prepend(QStringLiteral("Subject: ") + EncodeHeaderText(Subject));
    if (ReadingConfirmation)
        extra.prepend(QStringLiteral("Disposition-Notification-To: ") + senderAddr);
    for (const QString &h : extra) {
        // A header line cannot carry a line break of its own.
        if (h.trimmed().isEmpty() || h.contains(QLatin1Char('\r')) || h.contains(QLatin1Char('\n')))
            continue;
        head << h;
    }
    QStringList content;
    if (Attachments.isEmpty()) {
        if (!body.isEmpty()) {
            bodyPartHeaders(head, html);
            content = body;
        }
    } else {
        const QString b = boundary();
        head << QStringLiteral("Content-Type: multipart/") +
                    (html ? QStringLiteral("related") : QStringLiteral("mixed")) + QStringLiteral("; boundary=\"") + b +
                    QLatin1Char('"');
        if (!body.isEmpty()) {
            content << QStringLiteral("--") + b;
            bodyPartHeaders(content, html);
            content << QString() << body;
        }
        for (const QString &fn : Attachments) {
            QFile f(fn);
            if (!f.open(QIODevice::ReadOnly))
                throw std::runtime_error(("cannot read attachment " + fn + ": " + f.errorString()).toStdString());
            const QString name = QFileInfo(fn).fileName();
            content << QStringLiteral("--") + b
                    << QStringLiteral("Content-Type: application/octet-stream; name=\"") + name + QLatin1Char('"')
                    << QStringLiteral("Content-Transfer-Encoding: base64");
            if (html)
                content << QStringLiteral("Content-ID: <") + name + QLatin1Char('>')
                        << QStringLiteral("Content-Disposition: inline; filename=\"") + name + QLatin1Char('"');
            else
                content << QStringLiteral("Content-Disposition: attachment; filename=\"") + name + QLatin1Char('"');
            content << QString() << base64Lines(f.readAll());
        }
        content << QStringLiteral("--") + b + QStringLiteral("--");
    }
    lines = head;
    lines << QString() << content;
    auto joined = [](const QStringList &l) {
        QString t;
        for (const QString &e : l)
            t += FormatMailAddress(e) + QStringLiteral(", ");
        t.chop(2);
        return t;
    };
    const QString to = joined(Receivers), cc = joined(CC);
    if (!to.isEmpty())
        lines.prepend(QStringLiteral("To: ") + to);
    if (!cc.isEmpty())
        lines.prepend(QStringLiteral("CC: ") + cc);
    lines.removeOne(QStringLiteral("From: "));
    lines.prepend(QStringLiteral("From: ") + FormatMailbox(senderAddr, senderName));
    return lines;
}

int TSendMail::waitMs(int wanted) const
{
    if (TimeLimit <= 0 || !m_clock.isValid())
        return wanted;
    const qint64 left = qint64(TimeLimit) - m_clock.elapsed();
    return int(qBound<qint64>(1, left, qint64(wanted)));
}

bool TSendMail::expired() const
{
    return TimeLimit > 0 && m_clock.isValid() && m_clock.elapsed() >= TimeLimit;
}

bool TSendMail::writeRaw(const QByteArray &data)
{
    if (m_aborted || !m_conn || expired())
        return false;
    if (m_conn->tls) {
        QString err;
        return m_conn->tls->Write(data.constData(), data.size(), waitMs(Smtp.Timeout), &err);
    }
    m_conn->sock.SetTimeout(waitMs(Smtp.Timeout));
    return m_conn->sock.SendBuffer(data.constData(), data.size()) == 0;
}

bool TSendMail::readReply()
{
    m_reply.clear();
    m_code = 0;
    m_noReply = true;
    if (!m_conn)
        return false;
    QElapsedTimer t;
    t.start();
    const int limit = waitMs(Smtp.Timeout);
    for (;;) {
        const qsizetype nl = m_conn->inbuf.indexOf('\n');
        if (nl >= 0) {
            QByteArray line = m_conn->inbuf.left(nl);
            m_conn->inbuf.remove(0, nl + 1);
            if (line.endsWith('\r'))
                line.chop(1);
            m_reply << QString::fromUtf8(line);
            if (line.size() < 4 || line[3] != '-') {
                m_code = line.left(3).toInt();
                m_noReply = m_code <= 0;
                return m_code > 0;
            }
            continue;
        }
        if (m_aborted || t.elapsed() > limit || m_conn->inbuf.size() > (1 << 20))
            return false;
        // Short slices, so an abort is seen at once also while a server stalls.
        char buf[4096];
        if (m_conn->tls) {
            int code = 0;
            QString err;
            const qint64 n = m_conn->tls->Read(buf, sizeof buf, 200, &code, &err);
            if (n > 0)
                m_conn->inbuf.append(buf, n);
            else if (n == 0 || code != 110)
                return false;
        } else {
            int err = 0;
            const QByteArray d = m_conn->sock.RecvPacket(200, &err);
            if (!d.isEmpty())
                m_conn->inbuf += d;
            else if (err != 110 || m_conn->sock.Closed())
                return false;
        }
    }
}

bool TSendMail::command(const QByteArray &line, int okFrom, int okTo)
{
    if (!writeRaw(line + "\r\n")) {
        m_noReply = true;
        return false;
    }
    return readReply() && m_code >= okFrom && m_code <= okTo;
}

bool TSendMail::logon(QString *why)
{
    closeConn();
    m_ehlo.clear();
    if (m_aborted)
        return false;
    {
        std::lock_guard<std::mutex> lk(m_abortMutex);
        m_conn = std::make_unique<TConn>();
    }
    TConn &c = *m_conn;
    c.sock.SetTimeout(waitMs(qMin(Smtp.Timeout, 30000)));
    if (c.sock.SetPeer(Smtp.Host(), Smtp.Port()) != 0 || c.sock.ConnectPeer(-1) != 0) {
        *why = QStringLiteral("cannot connect to ") + Smtp.Host() + QLatin1Char(':') + Smtp.Port() +
               QStringLiteral(": ") + c.sock.LastErrorDesc();
        return false;
    }
    auto startTls = [&]() {
        c.ctx = std::make_unique<TTlsClientContext>();
        QString err;
        if (!c.ctx->Setup(&err)) {
            *why = QStringLiteral("TLS: ") + err;
            return false;
        }
        c.tls = std::make_unique<TTlsSession>();
        if (!c.tls->Connect(*c.ctx, c.sock.Socket(), Smtp.Host(), waitMs(qMin(Smtp.Timeout, 30000)), &err)) {
            *why = QStringLiteral("TLS: ") + err;
            c.tls.reset();
            return false;
        }
        return true;
    };
    if (Smtp.SSL && !startTls())
        return false;
    if (!readReply() || m_code != 220) {
        if (why->isEmpty())
            *why = m_noReply ? QStringLiteral("no greeting") : QStringLiteral("greeting refused");
        return false;
    }
    QString self = QHostInfo::localHostName();
    if (self.isEmpty() || self.contains(QLatin1Char(' ')))
        self = QStringLiteral("localhost");
    const QByteArray helo = self.toUtf8();
    auto ehlo = [&]() {
        if (command("EHLO " + helo, 250, 259)) {
            m_ehlo = m_reply;
            return true;
        }
        if (m_aborted)
            return false;
        return command("HELO " + helo, 250, 259);
    };
    if (!ehlo())
        return false;
    if (Smtp.TLS && !Smtp.SSL) {
        bool offered = false;
        for (const QString &l : m_ehlo)
            if (l.mid(4).trimmed().compare(QLatin1String("STARTTLS"), Qt::CaseInsensitive) == 0)
                offered = true;
        if (!offered) {
            *why = QStringLiteral("the server does not offer STARTTLS");
            return false;
        }
        if (!command("STARTTLS", 220, 220) || !startTls())
            return false;
        c.inbuf.clear();
        if (!ehlo())
            return false;
    }
    if (!Smtp.UserName.isEmpty() || !Smtp.Password.isEmpty()) {
        QStringList mechs;
        for (const QString &l : m_ehlo) {
            const QString t = l.mid(4).trimmed();
            if (t.startsWith(QLatin1String("AUTH"), Qt::CaseInsensitive) && t.size() > 4 &&
                (t[4] == QLatin1Char(' ') || t[4] == QLatin1Char('=')))
                mechs << t.mid(5).toUpper().split(QLatin1Char(' '), Qt::SkipEmptyParts);
        }
        const bool secure = c.tls != nullptr;
        const QByteArray user = Smtp.UserName.toUtf8(), pw = Smtp.Password.toUtf8();
        bool done = false;
        if (mechs.contains(QLatin1String("CRAM-MD5")) && command("AUTH CRAM-MD5", 334, 334)) {
            const QByteArray challenge = QByteArray::fromBase64(m_reply.value(0).mid(4).toLatin1());
            const QByteArray digest = QMessageAuthenticationCode::hash(challenge, pw, QCryptographicHash::Md5).toHex();
            done = command(b64(user + ' ' + digest), 235, 235);
        }
        if (!done && secure && mechs.contains(QLatin1String("PLAIN")))
            done = command("AUTH PLAIN " + b64(QByteArray(1, '\0') + user + QByteArray(1, '\0') + pw), 235, 235);
        if (!done && secure && mechs.contains(QLatin1String("LOGIN")) && command("AUTH LOGIN", 334, 334) &&
            command(b64(user), 334, 334))
            done = command(b64(pw), 235, 235);
        if (!done && !secure && !mechs.isEmpty() && !mechs.contains(QLatin1String("CRAM-MD5"))) {
            *why = QStringLiteral("no authentication without TLS: the server offers no CRAM-MD5");
            return false;
        }
        // A refused log-in shows at the step the server refuses next.
    }
    return true;
}

void TSendMail::RaiseSmtpError(const QString &Step)
{
    QString enh;
    // The enhanced status code of the last reply ("550 5.1.1 ...").
    const QString last = m_reply.isEmpty() ? QString() : m_reply.last();
    const QStringList parts = last.mid(4).split(QLatin1Char(' '));
    const QStringList code = parts.value(0).split(QLatin1Char('.'));
    if (code.size() == 3 && code[0].size() == 1 && QStringLiteral("245").contains(code[0]))
        enh = enhancedClass(code[0].toInt()) + enhancedDetail(code[1].toInt(), code[2].toInt());
    else
        enh = QStringLiteral("???-");
    QString reply;
    for (const QString &l : m_reply)
        reply += l + QLatin1Char('\n');
    throw EMailer(QString::fromLatin1(kClass) + QStringLiteral(": SMTP error: ") + Step + QLatin1Char('\n') + enh +
                  reply);
}

void TSendMail::Send()
{
    if (!SSLAvailable())
        throw std::runtime_error(std::string(kClass) + ": SSL error: Could not found the SSL library.");
    DoProgress(1, 10, QStringLiteral("Starting ..."));
    QString senderAddr;
    SplitMailAddress(Sender, &senderAddr, nullptr);
    auto bare = [](const QString &t) {
        QString a;
        SplitMailAddress(t, &a, nullptr);
        return a;
    };
    // Addresses go into commands: none may carry a line break or angle brackets.
    for (const QStringList *l : {&Receivers, &CC, &BCC})
        for (const QString &e : *l)
            if (badAddress(bare(e)) || e.contains(QLatin1Char('\r')) || e.contains(QLatin1Char('\n')))
                throw std::runtime_error(std::string(kClass) +
                                         ": invalid mail address: " + e.simplified().toStdString());
    if (badAddress(senderAddr) || Sender.contains(QLatin1Char('\r')) || Sender.contains(QLatin1Char('\n')))
        throw std::runtime_error(std::string(kClass) +
                                 ": invalid sender address: " + Sender.simplified().toStdString());
    const QStringList lines = ComposeLines();
    DoProgress(2, 10, QStringLiteral("Formating headers ..."));
    const int tries = qMax(1, int(Attempts));
    m_clock.start();
    m_serverFailed = false;
    m_unknown = false;

    DoProgress(3, 10, QStringLiteral("Logging on SMTP ..."));
    QString why;
    bool ok = false;
    // A server that did not answer in time is not asked again for this mail.
    for (int i = 0; i < tries && !ok && !m_aborted && !expired(); ++i) {
        why.clear();
        m_reply.clear();
        m_noReply = false;
        ok = logon(&why);
        if (!ok && m_noReply)
            break;
    }
    if (!ok) {
        m_serverFailed = true;
        if (!why.isEmpty())
            m_reply << why;
        if (expired())
            m_reply << QStringLiteral("the mail's time of %1 ms is used up").arg(TimeLimit);
        RaiseSmtpError(QStringLiteral("SMTP::Login"));
    }
    // A step is repeated only after a reply that refused it: without a reply, the server's
    // late answer would be taken for the repeated command's.
    auto step = [&](const QByteArray &cmd, int from, int to, const char *name) {
        for (int i = 0; i < tries && !m_aborted && !expired(); ++i) {
            if (command(cmd, from, to))
                return;
            if (m_noReply)
                break;
        }
        if (m_noReply || expired()) {
            m_serverFailed = true;
            closeConn();
        }
        RaiseSmtpError(QString::fromLatin1(name));
    };
    DoProgress(4, 10, QStringLiteral("Sending the sender data ..."));
    step("MAIL FROM:<" + senderAddr.toUtf8() + ">", 200, 299, "SMTP::MailFrom");
    DoProgress(5, 10, QStringLiteral("Sending receivers data ..."));
    for (const QString &r : Receivers)
        step("RCPT TO:<" + bare(r).toUtf8() + ">", 200, 299, "SMTP::MailTo");
    if (!CC.isEmpty()) {
        DoProgress(6, 10, QStringLiteral("Sending CCs data ..."));
        for (const QString &r : CC)
            step("RCPT TO:<" + bare(r).toUtf8() + ">", 200, 299, "SMTP::MailCC");
    }
    if (!BCC.isEmpty()) {
        DoProgress(7, 10, QStringLiteral("Sending BCCs data ..."));
        for (const QString &r : BCC)
            step("RCPT TO:<" + bare(r).toUtf8() + ">", 200, 299, "SMTP::MailBCC");
    }
    DoProgress(8, 10, QStringLiteral("Sending the message data ..."));
    QByteArray data;
    for (const QString &l : lines) {
        QByteArray b = l.toUtf8();
        if (b.startsWith('.'))
            b.prepend('.');
        data += b + "\r\n";
    }
    data += ".\r\n";
    step("DATA", 354, 354, "SMTP::MailData");
    // Once the body and its end are on their way the message may be delivered: nothing is
    // repeated on this connection. Without a reply the outcome is unknown.
    if (!writeRaw(data) || !readReply()) {
        m_unknown = true;
        m_serverFailed = true;
        closeConn();
        m_reply << QStringLiteral("no reply to the end of the message: whether it was delivered is unknown");
        RaiseSmtpError(QStringLiteral("SMTP::MailData"));
    }
    if (m_code < 200 || m_code > 299)
        RaiseSmtpError(QStringLiteral("SMTP::MailData"));
    DoProgress(9, 10, QStringLiteral("Exiting from SMTP ..."));
    bool quit = false;
    for (int i = 0; i < tries && !quit && !m_aborted && !expired(); ++i) {
        quit = command("QUIT", 221, 221);
        if (!quit && m_noReply)
            break;
    }
    closeConn();
    if (!quit)
        RaiseSmtpError(QStringLiteral("SMTP::Logout"));
    DoProgress(10, 10, QStringLiteral("Done."));
}

bool SSLAvailable()
{
    static const bool ok = OPENSSL_init_ssl(0, nullptr) == 1;
    return ok;
}

// ---- one-call senders ---------------------------------------------------------------------

namespace {

QStringList semicolonList(const QString &t)
{
    if (t.isEmpty())
        return {};
    return t.split(QLatin1Char(';'));
}

bool boolText(const QString &t, bool def)
{
    if (t.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0)
        return true;
    if (t.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0)
        return false;
    bool ok = false;
    const qlonglong n = t.toLongLong(&ok);
    return ok ? n != 0 : def;
}

QStringList splitItems(const QString &text, QChar extraQuote)
{
    QStringList items;
    QString cur;
    QChar quote;
    for (QChar ch : text) {
        if (!quote.isNull()) {
            cur += ch;
            if (ch == quote)
                quote = QChar();
            continue;
        }
        if (ch == QLatin1Char('"') || ch == QLatin1Char('\'') || (!extraQuote.isNull() && ch == extraQuote)) {
            quote = ch;
            cur += ch;
        } else if (ch == QLatin1Char(' ') || ch == QLatin1Char('\r') || ch == QLatin1Char('\n')) {
            if (!cur.isEmpty())
                items << cur;
            cur.clear();
        } else {
            cur += ch;
        }
    }
    if (!cur.isEmpty())
        items << cur;
    return items;
}

} // namespace

QString DequoteValue(const QString &Value, QChar Quote)
{
    QString v = Value;
    if (v.startsWith(Quote))
        v.remove(0, 1);
    if (v.endsWith(Quote))
        v.chop(1);
    return v;
}

void MailSend(const QString &Host, const QString &User, const QString &Password, bool SSL, bool TLS,
              const QString &From, const QString &To, const QString &Subject, const QString &Message, const QString &Cc,
              const QString &Bcc, const QString &Attachments, quint8 Priority, bool ReadingConfirmation,
              TContentType ContentType, const TMailerProgress &Progress)
{
    TSendMail m;
    m.OnProgress = Progress;
    m.Smtp.SetHost(Host);
    m.Smtp.UserName = User;
    m.Smtp.Password = Password;
    m.Smtp.TLS = TLS;
    m.Smtp.SSL = SSL;
    m.Sender = From;
    m.Receivers = semicolonList(To);
    m.CC = semicolonList(Cc);
    m.BCC = semicolonList(Bcc);
    m.Attachments = semicolonList(Attachments);
    m.Message = Message.split(QLatin1Char('\n'));
    m.Subject = Subject;
    m.Priority = Priority;
    m.ReadingConfirmation = ReadingConfirmation;
    m.ContentType = ContentType;
    m.Send();
}

void MailSendText(const QString &Settings, QChar Quote, const TMailerProgress &Progress)
{
    QHash<QString, QString> v;
    for (const QString &item : splitItems(Settings, Quote)) {
        const qsizetype eq = item.indexOf(QLatin1Char('='));
        const QString name = (eq < 0 ? item : item.left(eq)).toLower();
        if (!v.contains(name))
            v.insert(name, eq < 0 ? QString() : item.mid(eq + 1));
    }
    TSendMail m;
    m.OnProgress = Progress;
    auto dq = [&](const char *k) { return DequoteValue(v.value(QString::fromLatin1(k)), Quote); };
    // A value in quotes (every value of MailSendFmt) is taken without them also here.
    auto whole = [&](const char *k) {
        const QString t = v.value(QString::fromLatin1(k));
        return t.size() >= 2 && t.startsWith(Quote) && t.endsWith(Quote) ? t.mid(1, t.size() - 2) : t;
    };
    m.Smtp.SetHost(whole("host"));
    m.Smtp.UserName = whole("user");
    m.Smtp.Password = whole("password");
    m.Smtp.TLS = boolText(whole("tls"), false);
    m.Smtp.SSL = boolText(whole("ssl"), false);
    m.Sender = dq("from");
    m.Receivers = semicolonList(dq("to"));
    m.Subject = dq("subject");
    m.Message = dq("message").split(QLatin1Char('\n'));
    m.CC = semicolonList(dq("cc"));
    m.BCC = semicolonList(dq("bcc"));
    m.Attachments = semicolonList(dq("attachments"));
    const QString pr = whole("priority");
    static const QStringList prios = {QStringLiteral("unknown"), QStringLiteral("low"), QStringLiteral("normal"),
                                      QStringLiteral("high")};
    if (prios.contains(pr))
        m.Priority = quint8(prios.indexOf(pr));
    m.ReadingConfirmation = boolText(whole("readingconfirmation"), false);
    if (whole("contenttype") == QLatin1String("html"))
        m.ContentType = ctTextHTML;
    m.Send();
}

void MailSendFmt(const QString &Fmt, const QStringList &Args, QChar Quote, const TMailerProgress &Progress)
{
    QString text = Fmt;
    for (qsizetype i = Args.size(); i >= 1; --i) {
        QString a = Args[i - 1];
        a.remove(Quote);
        text.replace(QLatin1Char('%') + QString::number(i), QString(Quote) + a + QString(Quote));
    }
    MailSendText(text, Quote, Progress);
}

} // namespace zeltoolbox
