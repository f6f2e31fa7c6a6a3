// TEmailConf_Frame: the editor of a group's e-mail notification settings (TEmailConfig) on the
// group dialog's "eMail Notification" page. SetConfig shows a copy of the record (the account
// box is refilled from the account list handed in at construction (the main window's
// MailAccountList, through the group dialog), "<Name> (<Sender>)" per account in list order, the
// account whose idx is accountIdx selected, none when no account has it); GetConfig stores the
// frame into the group's own record: accountIdx -1 without a selected account, the memo's lines
// replace the receiver list (the list object stays), lastMail untouched.
//
// The frame keeps the two minute values of the modes (timeThresh for "Time based",
// eventThresh for "Event based") in its private copy: the spin box shows the one of the chosen
// mode and writes back into it, so switching modes never loses either value. "state OK" and
// "single Notify" can be changed only in event-based mode; they keep and store their marks in
// both modes. GUI thread only.
#pragma once

#include "toolbox/tbdatadefs.h"

#include <QFrame>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QRadioButton;
class QSpinBox;

namespace zeltoolbox {

class TEmailConf_Frame : public QFrame {
    Q_OBJECT
public:
    // Accounts are the mail accounts the account box offers (read only).
    explicit TEmailConf_Frame(const QList<PMailAccount> &Accounts, QWidget *parent = nullptr);
    ~TEmailConf_Frame() override;

    void SetConfig(const TEmailConfig &Config);
    void GetConfig(TEmailConfig &Config);
    void ClearFrame();
    void UpdateMode();
    void Time_RBChange() { UpdateMode(); }
    void Event_RBChange() { UpdateMode(); }
    void Threshold_SpinEditChange();

    QCheckBox *Act_CB = nullptr;
    QComboBox *Account_ComboBox = nullptr;
    QRadioButton *Event_RB = nullptr, *Time_RB = nullptr;
    QLabel *Timer_Label = nullptr;
    QSpinBox *Threshold_SpinEdit = nullptr;
    QComboBox *Level_ComboBox = nullptr;
    QCheckBox *StateOk_CB = nullptr, *SingleNotify_CB = nullptr;
    QLineEdit *Subject_Edit = nullptr;
    QPlainTextEdit *Receiver_Memo = nullptr;
    const QList<PMailAccount> &Accounts;

private:
    TEmailConfig m_copy; // receiverList stays nullptr: the copy never owns a list
    int m_loading = 0;
};

} // namespace zeltoolbox
