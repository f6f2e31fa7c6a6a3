// The toolbox's SMTP reply reader on a hostile mail server: the mailer (TSendMail, as the mail
// thread runs it) delivers one mail to a loopback peer that answers with the input, whatever
// the mailer says; the log-on (greeting, EHLO and its extension lines, HELO, STARTTLS, the
// CRAM-MD5 challenge), every step's reply and the error text made of the last reply all read
// it. The first byte chooses STARTTLS, a login and the number of attempts per step.
#include "fuzz/fuzzutil.h"
#include "toolbox/xmailer.h"

#include <cstdio>

using namespace zeltoolbox;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzSetup();
    static TFuzzPeer peer;
    QByteArray script;
    const quint8 sel = FuzzSelector(data, size, &script);
    peer.Start(script);
    {
        TSendMail mail;
        mail.Smtp.SetHost(QStringLiteral("127.0.0.1"));
        mail.Smtp.SetPort(QString::number(peer.Port()));
        mail.Smtp.TLS = sel & 1;
        if (sel & 2) {
            mail.Smtp.UserName = QStringLiteral("fuzz");
            mail.Smtp.Password = QStringLiteral("secret");
        }
        mail.Smtp.Timeout = 10000;
        mail.Attempts = quint8(1 + ((sel >> 2) & 1));
        mail.Sender = QStringLiteral("fuzz@example.invalid");
        mail.Receivers = {QStringLiteral("a@example.invalid"), QStringLiteral("b@example.invalid")};
        mail.CC = {QStringLiteral("c@example.invalid")};
        mail.Subject = QStringLiteral("fuzz");
        mail.Message = {QStringLiteral("line 1"), QStringLiteral(".")};
        try {
            mail.Send();
        } catch (const EMailer &) {
            // A refused step: what the reader should come to for most inputs.
        } catch (const std::exception &e) {
            (void)e;
        }
    }
    peer.Finish();
    FuzzEndRun();
    return 0;
}
