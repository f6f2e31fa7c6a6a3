/*
 * Shows a group's e-mail notification settings, lets the operator edit them and writes them back.
 * SetConfig resets the widgets through ClearFrame, copies the record into m_copy and shows it;
 * GetConfig reads the widgets but takes the two minute values from m_copy. UpdateMode swaps the
 * number in the spin box when the mode changes, and Threshold_SpinEditChange carries edits back to
 * m_copy. While m_loading is above 0, spin box changes come from the code and are not carried
 * back.
 */
#include "toolbox/fr_emailconf.h"

#include "toolbox/fr_mailaccount.h"
#include "toolbox/main.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QSpinBox>
#include <QVBoxLayout>
#include <climits>
#include <exception>

namespace zeltoolbox {

namespace {

// e may be null; the message then ends after the word "failed".
void logFailure(const char *what, const std::exception *e)
{
    TZelmora_MainForm::LogMsg(QString::fromLatin1(what) + QStringLiteral(" failed") +
                                  (e ? QStringLiteral(": ") + QString::fromLocal8Bit(e->what()) : QString()),
                              lvError);
}

} // namespace

// The account list is held by reference, so it must outlive the frame; ClearFrame reads it anew on
// each call.
TEmailConf_Frame::TEmailConf_Frame(const QList<PMailAccount> &Accounts, QWidget *parent)
    : QFrame(parent), Accounts(Accounts)
{
    setObjectName(QStringLiteral("EmailConf_Frame"));
    auto *v = new QVBoxLayout(this);
    v->setContentsMargins(6, 6, 6, 6);
    v->setSpacing(4);
    Act_CB = new QCheckBox(QStringLiteral("Active"), this);
    Act_CB->setObjectName(QStringLiteral("Act_CB"));
    QFont bold = Act_CB->font();
    bold.setBold(true);
    Act_CB->setFont(bold);
    v->addWidget(Act_CB);

    auto *grid = new QGridLayout;
    grid->setHorizontalSpacing(10);
    grid->setVerticalSpacing(2);
    grid->addWidget(new QLabel(QStringLiteral("eMail Account"), this), 0, 0);
    Account_ComboBox = new QComboBox(this);
    Account_ComboBox->setObjectName(QStringLiteral("Account_ComboBox"));
    Account_ComboBox->setEditable(true);
    Account_ComboBox->setMinimumWidth(260);
    grid->addWidget(Account_ComboBox, 1, 0, 1, 2);
    Event_RB = new QRadioButton(QStringLiteral("Event based"), this);
    Event_RB->setObjectName(QStringLiteral("Event_RB"));
    Time_RB = new QRadioButton(QStringLiteral("Time based"), this);
    Time_RB->setObjectName(QStringLiteral("Time_RB"));
    Time_RB->setChecked(true);
    grid->addWidget(Event_RB, 2, 0);
    grid->addWidget(Time_RB, 3, 0);
    Timer_Label = new QLabel(QStringLiteral("Interval [minutes]"), this);
    Timer_Label->setObjectName(QStringLiteral("Timer_Label"));
    grid->addWidget(Timer_Label, 2, 1);
    Threshold_SpinEdit = new QSpinBox(this);
    Threshold_SpinEdit->setObjectName(QStringLiteral("Threshold_SpinEdit"));
    // A new QSpinBox only takes 0 to 99 and would cut a stored 120 to 99.
    Threshold_SpinEdit->setRange(INT_MIN, INT_MAX);
    grid->addWidget(Threshold_SpinEdit, 3, 1);
    grid->addWidget(new QLabel(QStringLiteral("Level"), this), 0, 2);
    Level_ComboBox = new QComboBox(this);
    Level_ComboBox->setObjectName(QStringLiteral("Level_ComboBox"));
    Level_ComboBox->addItems({QStringLiteral("Error"), QStringLiteral("Error + Warning")});
    grid->addWidget(Level_ComboBox, 1, 2);
    StateOk_CB = new QCheckBox(QStringLiteral("state OK"), this);
    StateOk_CB->setObjectName(QStringLiteral("StateOk_CB"));
    SingleNotify_CB = new QCheckBox(QStringLiteral("single Notify"), this);
    SingleNotify_CB->setObjectName(QStringLiteral("SingleNotify_CB"));
    grid->addWidget(StateOk_CB, 2, 2);
    grid->addWidget(SingleNotify_CB, 3, 2);
    grid->addWidget(new QLabel(QStringLiteral("Subject"), this), 4, 0);
    Subject_Edit = new QLineEdit(this);
    Subject_Edit->setObjectName(QStringLiteral("Subject_Edit"));
    grid->addWidget(Subject_Edit, 5, 0, 1, 3);
    grid->setColumnStretch(3, 1);
    v->addLayout(grid);
    auto *heading = new QLabel(QStringLiteral("Receiver-List"), this);
    heading->setFont(bold);
    v->addWidget(heading);
    Receiver_Memo = new QPlainTextEdit(this);
    Receiver_Memo->setObjectName(QStringLiteral("Receiver_Memo"));
    Receiver_Memo->setMinimumHeight(90);
    v->addWidget(Receiver_Memo, 1);

    // Connected only after the widgets have their start values, so no handler runs during the
    // set-up. A change of mode toggles both buttons and runs UpdateMode twice, with the same
    // result.
    connect(Time_RB, &QRadioButton::toggled, this, [this] { Time_RBChange(); });
    connect(Event_RB, &QRadioButton::toggled, this, [this] { Event_RBChange(); });
    connect(Threshold_SpinEdit, &QSpinBox::valueChanged, this, [this] { Threshold_SpinEditChange(); });
    UpdateMode();
}

TEmailConf_Frame::~TEmailConf_Frame() = default;

void TEmailConf_Frame::ClearFrame()
{
    // A counter and not a flag: the radio buttons below call UpdateMode, which raises and lowers
    // it while this method still needs it above 0. Without it, setValue(0) would overwrite
    // eventThresh in m_copy.
    ++m_loading;
    Account_ComboBox->clear();
    Account_ComboBox->setEditText(QString());
    Act_CB->setChecked(false);
    Event_RB->setChecked(true);
    Time_RB->setChecked(false);
    StateOk_CB->setChecked(false);
    Threshold_SpinEdit->setValue(0);
    Level_ComboBox->setCurrentIndex(0);
    Subject_Edit->clear();
    Receiver_Memo->clear();
    SingleNotify_CB->setChecked(true);
    for (PMailAccount a : Accounts)
        if (a)
            Account_ComboBox->addItem(a->Name + QStringLiteral(" (") + a->Sender + QLatin1Char(')'),
                                      QVariant::fromValue<qint32>(a->idx));
    // The first item added to an empty box becomes current by itself; -1 takes that back, so no
    // account is chosen unasked.
    Account_ComboBox->setCurrentIndex(-1);
    --m_loading;
}

void TEmailConf_Frame::SetConfig(const TEmailConfig &Config)
{
    try {
        ClearFrame();
        ++m_loading;
        Act_CB->setChecked(Config.bActive);
        int item = -1;
        if (!Accounts.isEmpty()) {
            if (PMailAccount a = FindMailAccount(Accounts, Config.accountIdx))
                for (int i = 0; i < Account_ComboBox->count(); ++i)
                    if (Account_ComboBox->itemData(i).toInt() == a->idx) {
                        item = i;
                        break;
                    }
        }
        // When no account has the stored idx, item is still -1, and GetConfig stores -1 unless
        // another account is picked.
        Account_ComboBox->setCurrentIndex(item);
        if (item < 0)
            Account_ComboBox->setEditText(QString());
        // For a time-based record this line changes nothing, as Qt does not uncheck the checked
        // button of an exclusive group. The next line checks Time_RB, and that unchecks Event_RB.
        Event_RB->setChecked(!Config.bTimeBased);
        Time_RB->setChecked(Config.bTimeBased);
        m_copy = Config;
        m_copy.receiverList = nullptr;
        --m_loading;
        // Needed although the buttons may have called it already: those calls still saw the
        // previous m_copy, and a button that did not change made none.
        UpdateMode();
        ++m_loading;
        // A level other than erlWrn shows as "Error", and GetConfig stores it as elErr.
        Level_ComboBox->setCurrentIndex(Config.iLevel == erlWrn ? 1 : 0);
        StateOk_CB->setChecked(Config.bStateOk);
        SingleNotify_CB->setChecked(Config.bSingleMail);
        Subject_Edit->setText(Config.sSubject);
        Receiver_Memo->setPlainText(Config.receiverList ? Config.receiverList->join(QLatin1Char('\n')) : QString());
        --m_loading;
    } catch (const std::exception &e) {
        // An exception may skip a decrement, and a counter left above 0 would block every later
        // spin box edit.
        m_loading = 0;
        logFailure("e-mail settings display", &e);
    }
}

void TEmailConf_Frame::UpdateMode()
{
    ++m_loading;
    StateOk_CB->setEnabled(false);
    SingleNotify_CB->setEnabled(false);
    if (Event_RB->isChecked()) {
        Threshold_SpinEdit->setValue(m_copy.eventThresh);
        StateOk_CB->setEnabled(true);
        SingleNotify_CB->setEnabled(true);
        Timer_Label->setText(QStringLiteral("Threshold [minutes]"));
    }
    if (Time_RB->isChecked()) {
        Threshold_SpinEdit->setValue(m_copy.timeThresh);
        Timer_Label->setText(QStringLiteral("Interval [minutes]"));
    }
    --m_loading;
}

void TEmailConf_Frame::Threshold_SpinEditChange()
{
    // Only the operator's own changes pass, and they go to the mode shown: with 10 event and 60
    // time minutes, typing 15 in event mode leaves the 60 alone.
    if (m_loading > 0)
        return;
    if (Event_RB->isChecked())
        m_copy.eventThresh = Threshold_SpinEdit->value();
    else if (Time_RB->isChecked())
        m_copy.timeThresh = Threshold_SpinEdit->value();
}

void TEmailConf_Frame::GetConfig(TEmailConfig &Config)
{
    try {
        Config.bActive = Act_CB->isChecked();
        Config.accountIdx = -1;
        // The chosen item decides, not the text in the editable box; its data is the account's
        // idx, not its row.
        if (Account_ComboBox->currentIndex() >= 0)
            Config.accountIdx = Account_ComboBox->itemData(Account_ComboBox->currentIndex()).toInt();
        Config.bTimeBased = Time_RB->isChecked();
        Config.iLevel = Level_ComboBox->currentIndex() == 1 ? erlWrn : elErr;
        Config.bStateOk = StateOk_CB->isChecked();
        Config.bSingleMail = SingleNotify_CB->isChecked();
        Config.sSubject = Subject_Edit->text();
        if (Config.receiverList) {
            const QString text = Receiver_Memo->toPlainText();
            // split gives one empty string for an empty text and an extra one after a final line
            // break. An empty memo is therefore stored as an empty list, and "a", "b" and a final
            // line break as two lines.
            QStringList lines = text.split(QLatin1Char('\n'));
            if (text.isEmpty())
                lines.clear();
            else if (text.endsWith(QLatin1Char('\n')))
                lines.removeLast();
            *Config.receiverList = lines;
        }
        // Taken from m_copy, as the spin box holds only the value of the current mode.
        Config.timeThresh = m_copy.timeThresh;
        Config.eventThresh = m_copy.eventThresh;
    } catch (const std::exception &e) {
        logFailure("e-mail settings store", &e);
    }
}

} // namespace zeltoolbox
