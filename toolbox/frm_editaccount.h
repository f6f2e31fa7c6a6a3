// The mail account dialogs. TEditAccount_Form ("eMail Account") shows one TMailAccount for
// adding or editing (SetAccount / GetAccount; "none", "SSL", "TLS" in Encr_ComboBox; the
// password is shown in clear only while ShowPw_TB is held down) and opens TTestMail_Form from
// its "Test" button with the values it shows at that moment (OK'd or not). TTestMail_Form
// ("Test eMail Sending") queues one mail for the mail thread with a copy of that account;
// the receiver must pass IsValidEmail ("no valid receiver address"), its texts are remembered
// in TbSettings.TetMail (section "TetMail") whenever it closes. With NotifyAct off the test
// mail is not queued and the log says so. GUI thread only.
#pragma once

#include "toolbox/tbdatadefs.h"

#include <QDialog>
#include <functional>

class QComboBox;
class QLineEdit;
class QPushButton;
class QToolButton;

namespace zeltoolbox {

class TTestMail_Form : public QDialog {
    Q_OBJECT
public:
    explicit TTestMail_Form(QWidget *parent = nullptr);
    void FormShow();
    void FormClose();
    // False (message shown, dialog open) for an invalid receiver.
    bool Send_TBClick();
    // The account under test (the account dialog fills it before each test).
    TMailAccount Account;
    // Where the test mail goes (the main window's queue, handed on by the account dialog).
    TThreadList<PSendEmail> *MailQueue = nullptr;
    QLineEdit *Receiver_Edit = nullptr, *Subject_Edit = nullptr, *Msg_Edit = nullptr;
    QPushButton *Send_TB = nullptr, *Cancel_BitBtn = nullptr;
    // Shows a message; tests replace it.
    std::function<void(const QString &)> ShowMessage;

protected:
    void showEvent(QShowEvent *e) override;
    void done(int r) override;
};

class TEditAccount_Form : public QDialog {
    Q_OBJECT
public:
    explicit TEditAccount_Form(QWidget *parent = nullptr);
    void SetAccount(PMailAccount Account);
    void GetAccount(PMailAccount Account) const;
    void Test_TBClick();
    void ShowPw_TBMouseDown();
    void ShowPw_TBMouseUp();

    QLineEdit *Name_Edit = nullptr, *Sender_Edit = nullptr, *Host_Edit = nullptr, *Port_Edit = nullptr,
              *User_Edit = nullptr, *Pw_Edit = nullptr;
    QComboBox *Encr_ComboBox = nullptr;
    QToolButton *ShowPw_TB = nullptr;
    QPushButton *Test_TB = nullptr, *Ok_BitBtn = nullptr, *Cancel_BitBtn = nullptr;
    TTestMail_Form *TestMail_Form = nullptr;
    // Where the test mail goes (handed on by the account frame).
    TThreadList<PSendEmail> *MailQueue = nullptr;
    // Shows the test dialog modally; tests replace it.
    std::function<void(TTestMail_Form *)> RunTestDialog;
};

} // namespace zeltoolbox
