/*
 * Lets the user edit one mail account and try it out with a test mail. SetAccount copies an
 * account into the widgets and GetAccount copies them back; OK merely closes the dialog, so the
 * caller has to fetch the values afterwards. The Test button passes the values on screen to one
 * child dialog, which is reused for later tests and whose Send click checks the receiver and adds
 * a job to the queue. MailQueue must be set before a test, since it is handed down at that moment
 * and a null queue takes no job.
 */
#include "toolbox/frm_editaccount.h"

#include "toolbox/main.h"
#include "toolbox/tbsettings.h"
#include "toolbox/thrd_sendmail.h"

#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QToolButton>
#include <QVBoxLayout>

namespace zeltoolbox {

namespace {
// The name becomes the widget's object name, by which findChild and style sheets can reach it. The
// parent owns the edit, so nothing here deletes it.
QLineEdit *edit(QWidget *parent, const char *name)
{
    auto *e = new QLineEdit(parent);
    e->setObjectName(QString::fromLatin1(name));
    return e;
}
} // namespace

// ---- test mail -------------------------------------------------------------------------------

TTestMail_Form::TTestMail_Form(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("TestMail_Form"));
    setWindowTitle(QStringLiteral("Test eMail Sending"));
    auto *v = new QVBoxLayout(this);
    auto *f = new QFormLayout;
    Receiver_Edit = edit(this, "Receiver_Edit");
    Subject_Edit = edit(this, "Subject_Edit");
    Msg_Edit = edit(this, "Msg_Edit");
    f->addRow(QStringLiteral("Receiver"), Receiver_Edit);
    f->addRow(QStringLiteral("Subject"), Subject_Edit);
    f->addRow(QStringLiteral("Message"), Msg_Edit);
    v->addLayout(f);
    auto *b = new QHBoxLayout;
    Send_TB = new QPushButton(QStringLiteral("Send"), this);
    Send_TB->setObjectName(QStringLiteral("Send_TB"));
    Cancel_BitBtn = new QPushButton(QStringLiteral("Cancel"), this);
    Cancel_BitBtn->setObjectName(QStringLiteral("Cancel_BitBtn"));
    b->addStretch();
    b->addWidget(Send_TB);
    b->addWidget(Cancel_BitBtn);
    v->addLayout(b);
    resize(380, minimumSizeHint().height());
    // Send is not wired to accept: Send_TBClick closes the dialog itself, and only once the
    // receiver has passed the check.
    connect(Send_TB, &QPushButton::clicked, this, [this] { Send_TBClick(); });
    connect(Cancel_BitBtn, &QPushButton::clicked, this, &QDialog::reject);
    ShowMessage = [this](const QString &t) { QMessageBox::warning(this, windowTitle(), t); };
}

void TTestMail_Form::showEvent(QShowEvent *e)
{
    FormShow();
    QDialog::showEvent(e);
}

// OK, Cancel, Esc and the window's close button all end here, so the texts are stored after a
// cancelled test too. They are stored before the base class finishes the dialog.
void TTestMail_Form::done(int r)
{
    FormClose();
    QDialog::done(r);
}

void TTestMail_Form::FormShow()
{
    Receiver_Edit->setText(TbSettings.TetMail.Receiver);
    Subject_Edit->setText(TbSettings.TetMail.Subject);
    Msg_Edit->setText(TbSettings.TetMail.Msg);
}

void TTestMail_Form::FormClose()
{
    TbSettings.TetMail.Receiver = Receiver_Edit->text();
    TbSettings.TetMail.Subject = Subject_Edit->text();
    TbSettings.TetMail.Msg = Msg_Edit->text();
}

// True means that the receiver passed and the dialog was accepted, not that a mail was queued:
// with notification off the drop is logged, and without a queue nothing is added.
bool TTestMail_Form::Send_TBClick()
{
    if (!IsValidEmail(Receiver_Edit->text())) {
        if (ShowMessage)
            ShowMessage(QStringLiteral("no valid receiver address"));
        return false;
    }
    if (!TbSettings.NotifyAct) {
        TZelmora_MainForm::LogMsg(QStringLiteral("test mail dropped: eMail notification is off"), lvInfo);
    } else if (MailQueue) {
        // The texts come straight from the edits, because TbSettings.TetMail receives them only
        // later, when accept() leads to done().
        MailQueue->Add(NewMailJob(Account, Subject_Edit->text(), {Receiver_Edit->text()}, Msg_Edit->text()));
    }
    accept();
    return true;
}

// ---- account dialog ------------------------------------------------------------------------

TEditAccount_Form::TEditAccount_Form(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("EditAccount_Form"));
    setWindowTitle(QStringLiteral("eMail Account"));
    auto *v = new QVBoxLayout(this);
    auto *top = new QFormLayout;
    Name_Edit = edit(this, "Name_Edit");
    top->addRow(QStringLiteral("Name"), Name_Edit);
    v->addLayout(top);
    auto *mail = new QGroupBox(QStringLiteral("Mail"), this);
    auto *mf = new QFormLayout(mail);
    Sender_Edit = edit(mail, "Sender_Edit");
    mf->addRow(QStringLiteral("Sender"), Sender_Edit);
    v->addWidget(mail);
    auto *smtp = new QGroupBox(QStringLiteral("SMTP"), this);
    auto *sf = new QFormLayout(smtp);
    Host_Edit = edit(smtp, "Host_Edit");
    Port_Edit = edit(smtp, "Port_Edit");
    // The pattern also matches an empty text, so the port can be cleared while typing; GetAccount
    // turns an empty port into 0.
    Port_Edit->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), Port_Edit));
    Encr_ComboBox = new QComboBox(smtp);
    Encr_ComboBox->setObjectName(QStringLiteral("Encr_ComboBox"));
    // The order of the items is the numbering of TMailEncryption as SetAccount and GetAccount cast
    // it: none 0, SSL 1, TLS 2. Moving or inserting an item changes the meaning of the index.
    Encr_ComboBox->addItems({QStringLiteral("none"), QStringLiteral("SSL"), QStringLiteral("TLS")});
    User_Edit = edit(smtp, "User_Edit");
    Pw_Edit = edit(smtp, "Pw_Edit");
    Pw_Edit->setEchoMode(QLineEdit::Password);
    ShowPw_TB = new QToolButton(smtp);
    ShowPw_TB->setObjectName(QStringLiteral("ShowPw_TB"));
    ShowPw_TB->setText(QStringLiteral("Show"));
    ShowPw_TB->setToolTip(QStringLiteral("hold to show the password"));
    auto *pw = new QHBoxLayout;
    pw->setContentsMargins(0, 0, 0, 0);
    pw->addWidget(Pw_Edit);
    pw->addWidget(ShowPw_TB);
    sf->addRow(QStringLiteral("Host"), Host_Edit);
    sf->addRow(QStringLiteral("Port"), Port_Edit);
    sf->addRow(QStringLiteral("Encrypting"), Encr_ComboBox);
    sf->addRow(QStringLiteral("User"), User_Edit);
    sf->addRow(QStringLiteral("Password"), pw);
    v->addWidget(smtp);
    auto *b = new QHBoxLayout;
    Test_TB = new QPushButton(QStringLiteral("Test"), this);
    Test_TB->setObjectName(QStringLiteral("Test_TB"));
    Ok_BitBtn = new QPushButton(QStringLiteral("OK"), this);
    Ok_BitBtn->setObjectName(QStringLiteral("Ok_BitBtn"));
    Ok_BitBtn->setDefault(true);
    Cancel_BitBtn = new QPushButton(QStringLiteral("Cancel"), this);
    Cancel_BitBtn->setObjectName(QStringLiteral("Cancel_BitBtn"));
    b->addWidget(Test_TB);
    b->addStretch();
    b->addWidget(Ok_BitBtn);
    b->addWidget(Cancel_BitBtn);
    v->addLayout(b);
    resize(400, sizeHint().height());
    // The test dialog is a child of this one and is deleted with it. Being kept between tests, it
    // needs a fresh account and queue before each run, which Test_TBClick supplies.
    TestMail_Form = new TTestMail_Form(this);
    RunTestDialog = [](TTestMail_Form *f) { f->exec(); };
    connect(Ok_BitBtn, &QPushButton::clicked, this, &QDialog::accept);
    connect(Cancel_BitBtn, &QPushButton::clicked, this, &QDialog::reject);
    connect(Test_TB, &QPushButton::clicked, this, [this] { Test_TBClick(); });
    // The pressed and released signals are used because clicked arrives only after the button has
    // been let go, too late to show anything while it is held.
    connect(ShowPw_TB, &QToolButton::pressed, this, [this] { ShowPw_TBMouseDown(); });
    connect(ShowPw_TB, &QToolButton::released, this, [this] { ShowPw_TBMouseUp(); });
}

void TEditAccount_Form::SetAccount(PMailAccount Account)
{
    if (!Account)
        return;
    // A value outside 0..2 selects no item. GetAccount lifts the index -1 to 0, so an account with
    // Encrypt 5 comes back as "none" once it is confirmed.
    Encr_ComboBox->setCurrentIndex(Account->Encrypt >= 0 && Account->Encrypt <= 2 ? int(Account->Encrypt) : -1);
    Sender_Edit->setText(Account->Sender);
    Name_Edit->setText(Account->Name);
    Host_Edit->setText(Account->Host);
    Port_Edit->setText(QString::number(Account->Port));
    User_Edit->setText(Account->User);
    Pw_Edit->setText(Account->Pw);
    // Masks the password again, so that a newly loaded account never starts in clear text.
    ShowPw_TBMouseUp();
}

// Writes just the fields that have a widget. Others, such as idx, keep what the caller's account
// holds, so an edited account does not lose its index.
void TEditAccount_Form::GetAccount(PMailAccount Account) const
{
    if (!Account)
        return;
    Account->Encrypt = TMailEncryption(qMax(0, Encr_ComboBox->currentIndex()));
    Account->Sender = Sender_Edit->text();
    Account->Name = Name_Edit->text();
    Account->Host = Host_Edit->text();
    bool ok = false;
    const qint32 port = Port_Edit->text().toInt(&ok);
    // A text that toInt cannot convert gives port 0: the empty text, or digits too large for an
    // int such as 99999999999.
    Account->Port = ok ? port : 0;
    Account->User = User_Edit->text();
    Account->Pw = Pw_Edit->text();
}

// Works on a local copy, so a test changes no account of the caller. GetAccount leaves idx alone,
// hence the explicit 0. Account and queue must be set before the dialog runs, because Send_TBClick
// reads both while it is open.
void TEditAccount_Form::Test_TBClick()
{
    TMailAccount a;
    GetAccount(&a);
    a.idx = 0;
    TestMail_Form->Account = a;
    TestMail_Form->MailQueue = MailQueue;
    if (RunTestDialog)
        RunTestDialog(TestMail_Form);
}

void TEditAccount_Form::ShowPw_TBMouseDown()
{
    Pw_Edit->setEchoMode(QLineEdit::Normal);
}

void TEditAccount_Form::ShowPw_TBMouseUp()
{
    Pw_Edit->setEchoMode(QLineEdit::Password);
}

} // namespace zeltoolbox
