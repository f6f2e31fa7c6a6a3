// The mail accounts: a list of them in file order (the main window's MailAccountList), its file
// "mailaccount_<n>.xml" and the frame TMailAccount_Frame that lists them on the settings
// window's "eMail" page and adds and edits them through TEditAccount_Form.
//
// File: root "MailAccList", one "MailAcc_Entry" per account with the elements idx, Name, User,
// Pw, Sender, Host, Port, Encrypt in that order (numbers decimal, Encrypt 0 none, 1 SSL, 2
// TLS). Each field is read on its own (missing, empty or not a number: the default); a new
// account is "MailAccount_<k>" (k the accounts before it), port 25, no encryption. The id
// counter after reading is the highest idx read plus 1 and never goes back, so no idx is handed
// out twice. The file holds passwords: it is written whole or not at all, owner-only (0600) on
// every write; a damaged file is kept as ".bad" before the first rewrite; failures are logged
// (never a value of the file).
//
// Frame life cycle (the settings window calls them): InitFrame once (reads the file),
// ShowFrame on every show (refills the tree), CloseFrame on every close (saves the column
// widths "w_0_104", "w_1_104" of the instance key), DoneFrame once (frees the list). GUI
// thread only; jobs queued for the mail thread carry copies of their account. The frame works on
// the account list handed to it at construction (the main window's Lists.MailAccountList) and
// owns the accounts in it from InitFrame to DoneFrame.
#pragma once

#include "engine/ui/recordlistmodel.h"
#include "toolbox/tbdatadefs.h"

#include <QFrame>

class QToolButton;
class QTreeView;

namespace zeltoolbox {

// "<config dir>mailaccount_0.xml".
QString MailAccountFile();
// The first account of Accounts with that idx, nullptr when none.
PMailAccount FindMailAccount(const QList<PMailAccount> &Accounts, qint32 idx);
// Defaults of a new account (takes an idx from the counter), named after AccountCount, the
// accounts before it. Nothing for nullptr.
void InitAccount(PMailAccount Account, qsizetype AccountCount);
void FreeAccount(PMailAccount Account);
void FreeAccountList(QList<PMailAccount> &Accounts);
// Appends the file's accounts to Accounts; false (logged) when the file exists but cannot be
// read or parsed.
bool ReadAccountFile(const QString &FileName, QList<PMailAccount> &Accounts);
// Writes Accounts; false (logged, Error set) when the file could not be written; the old file
// then stays.
bool WriteAccountFile(const QString &FileName, const QList<PMailAccount> &Accounts, QString *Error = nullptr);

class TMailAccount_Frame : public QFrame {
    Q_OBJECT
public:
    // Accounts is the list the frame reads, edits, writes and frees (the main window's).
    explicit TMailAccount_Frame(QList<PMailAccount> &Accounts, QWidget *parent = nullptr);
    ~TMailAccount_Frame() override;

    void InitFrame();
    void ShowFrame();
    void CloseFrame();
    void DoneFrame();
    void AddNode(PMailAccount Account);
    void DeleteNodes();
    void EditAccount();
    void LoadColumnWidths();
    void SaveColumnWidths();
    void Add_TBClick();
    void Edit_TBClick() { EditAccount(); }
    void Mail_VSTDblClick() { EditAccount(); }
    PMailAccount FocusedAccount() const;
    QList<PMailAccount> &Accounts;
    // Where the account dialog's test mail goes (the main window's queue).
    TThreadList<PSendEmail> *MailQueue = nullptr;
    // The account dialog; tests replace it (true for OK).
    std::function<bool(PMailAccount)> RunAccountDialog;

    QWidget *Top_Panel = nullptr;
    QToolButton *Add_TB = nullptr, *Edit_TB = nullptr, *Del_TB = nullptr;
    QTreeView *Mail_VST = nullptr;
    TRecordListModel<PMailAccount> *Model = nullptr;
};

} // namespace zeltoolbox
