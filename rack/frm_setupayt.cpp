// The keep-alive entry dialog (see the header).
#include "rack/frm_setupayt.h"

#include "controls/OwnMsgDlg.h"
#include "core/GenRout.h"
#include "core/ui/frm_shared.h"
#include "engine/ui/fr_preproc.h"
#include "engine/ui/frm_msg.h"
#include "engine/ui/msgmemorout.h"
#include "engine/ui/sendpagerout.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTextCursor>
#include <QToolButton>
#include <QVBoxLayout>
#include <memory>

namespace {

// Edits one keep-alive message as hex or plain text and keeps the memo, the binary view and the
// byte count in step. Hex_TB decides how the memo is read: while it is down, the event filter
// drops other printable keys, CleanHexInput rewrites invalid text and UpdateLength counts digit
// pairs. Entry and the memo have to be filled before the dialog shows, since the show event runs
// FormShow, which reads both. Processor changes go straight into Entry through callbacks, whereas
// name, message and time stay in the widgets.
bool isHexDigit(QChar c)
{
    return (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || (c >= QLatin1Char('a') && c <= QLatin1Char('f')) ||
           (c >= QLatin1Char('A') && c <= QLatin1Char('F'));
}

// Empty text is not valid, and an odd number of digits is accepted: "abc" passes, "ab c" fails on
// the blank.
bool isValidHex(const QString &t)
{
    if (t.isEmpty())
        return false;
    for (QChar c : t)
        if (!isHexDigit(c))
            return false;
    return true;
}

QToolButton *tool(QWidget *p, const char *name, const char *text, bool toggle = false)
{
    auto *b = new QToolButton(p);
    b->setObjectName(QString::fromLatin1(name));
    b->setText(QString::fromLatin1(text));
    b->setCheckable(toggle);
    return b;
}

} // namespace

TSetupAyt_Form::TSetupAyt_Form(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("SetupAyt_Form"));
    setWindowTitle(QStringLiteral("Setup AYT Message"));
    resize(560, 520);
    auto *v = new QVBoxLayout(this);
    auto *bar = new QHBoxLayout;
    bar->setContentsMargins(4, 0, 0, 0);
    bar->setSpacing(2);
    Get_TB = tool(this, "Get_TB", "Get Message");
    AddMsg_TB = tool(this, "AddMsg_TB", "Add this Message");
    Clear_TB = tool(this, "Clear_TB", "clear Message");
    Ascii_TB = tool(this, "Ascii_TB", "insert ASCII data");
    Bin_TB = tool(this, "Bin_TB", "show binary data", true);
    Hex_TB = tool(this, "Hex_TB", "HEX Data", true);
    for (QToolButton *b : {Get_TB, AddMsg_TB, Clear_TB, Ascii_TB, Bin_TB, Hex_TB})
        bar->addWidget(b);
    bar->addStretch(1);
    v->addLayout(bar);

    Msg_GB = NewMsgMemoGroup(this, QStringLiteral("Message Data"), Msg_Memo);
    Msg_GB->setObjectName(QStringLiteral("Msg_GB"));
    Msg_Memo->setObjectName(QStringLiteral("Msg_Memo"));
    // The filter makes the memo's key presses pass through eventFilter before the memo handles
    // them.
    Msg_Memo->installEventFilter(this);
    v->addWidget(Msg_GB, 2);
    Bin_GB = NewBinMemoGroup(this, Bin_Memo, true);
    v->addWidget(Bin_GB, 1);

    auto *row = new QHBoxLayout;
    row->addWidget(new QLabel(QStringLiteral("Message Name"), this));
    Name_Edit = new QLineEdit(this);
    Name_Edit->setObjectName(QStringLiteral("Name_Edit"));
    row->addWidget(Name_Edit, 1);
    v->addLayout(row);

    auto *row2 = new QHBoxLayout;
    auto *sendAs = new QGroupBox(QStringLiteral("send as"), this);
    auto *sl = new QHBoxLayout(sendAs);
    Bin_RB = new QRadioButton(QStringLiteral("BIN"), sendAs);
    Bin_RB->setObjectName(QStringLiteral("Bin_RB"));
    Text_RB = new QRadioButton(QStringLiteral("ASCII"), sendAs);
    Text_RB->setObjectName(QStringLiteral("Text_RB"));
    sl->addWidget(Bin_RB);
    sl->addWidget(Text_RB);
    row2->addWidget(sendAs);
    row2->addWidget(new QLabel(QStringLiteral("Time [ms]"), this));
    Time_SpinEdit = new QSpinBox(this);
    Time_SpinEdit->setObjectName(QStringLiteral("Time_SpinEdit"));
    // The range has to be set before the value: a new spin box ends at 99 and would cut 1000 down
    // to that.
    Time_SpinEdit->setRange(50, 10000000);
    Time_SpinEdit->setSingleStep(10);
    Time_SpinEdit->setValue(1000);
    row2->addWidget(Time_SpinEdit);
    row2->addStretch(1);
    row2->addWidget(new QLabel(QStringLiteral("Length [bytes]"), this));
    Len_Label = new QLabel(QStringLiteral("0"), this);
    Len_Label->setObjectName(QStringLiteral("Len_Label"));
    Len_Label->setMinimumWidth(50);
    row2->addWidget(Len_Label);
    v->addLayout(row2);

    Proc_GB = new QGroupBox(QStringLiteral("Processor"), this);
    Proc_GB->setObjectName(QStringLiteral("Proc_GB"));
    auto *pl = new QVBoxLayout(Proc_GB);
    PreProc_Frame = new TPreProcessor_Frame(Proc_GB);
    PreProc_Frame->setObjectName(QStringLiteral("PreProc_Frame"));
    pl->addWidget(PreProc_Frame);
    PreProc_Frame->InitFrame();
    v->addWidget(Proc_GB);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    Ok_BitBtn = new QPushButton(QStringLiteral("&Ok"), this);
    Ok_BitBtn->setObjectName(QStringLiteral("Ok_BitBtn"));
    Cancel_BitBtn = new QPushButton(QStringLiteral("Cancel"), this);
    Cancel_BitBtn->setObjectName(QStringLiteral("Cancel_BitBtn"));
    buttons->addWidget(Ok_BitBtn);
    buttons->addSpacing(4);
    buttons->addWidget(Cancel_BitBtn);
    buttons->addSpacing(8);
    v->addLayout(buttons);

    connect(Ok_BitBtn, &QPushButton::clicked, this, [this] { Ok_BitBtnClick(); });
    connect(Cancel_BitBtn, &QPushButton::clicked, this, [this] { reject(); });
    // Runs for typing and for text set by code. The m_cleaning test skips the change that
    // CleanHexInput makes itself, so its callers update the length afterwards.
    connect(Msg_Memo, &QPlainTextEdit::textChanged, this, [this] {
        if (m_cleaning)
            return;
        if (Bin_TB->isChecked())
            ShowHexMemoBytes(Msg_Memo, Bin_Memo);
        UpdateLength();
    });
    // Handles both directions. On release CleanHexInput returns at once and just the unit changes:
    // "0ABC" counts as 2 while the button is down and as 4 characters once it is up.
    connect(Hex_TB, &QToolButton::toggled, this, [this](bool) {
        CleanHexInput();
        UpdateLength();
    });
    // The binary memo is refreshed on text changes only while it is shown, so it has to be filled
    // again each time it appears.
    connect(Bin_TB, &QToolButton::toggled, this, [this](bool on) {
        Bin_GB->setVisible(on);
        if (on)
            ShowHexMemoBytes(Msg_Memo, Bin_Memo);
    });
    connect(Clear_TB, &QToolButton::clicked, this, [this] {
        Msg_Memo->clear();
        Bin_Memo->clear();
        UpdateLength();
    });
    connect(Ascii_TB, &QToolButton::clicked, this, [this] {
        InsertAsciiConvHex(Msg_Memo);
        UpdateLength();
    });
    connect(Get_TB, &QToolButton::clicked, this, [this] { Get_TBClick(); });
    connect(AddMsg_TB, &QToolButton::clicked, this, [this] { AddMsg_TBClick(); });
    // Writes the choice through to the entry at once. No processor is stored as a null Proc with
    // idx -1, which keeps the two fields in agreement. Without an entry or its processor use there
    // is nothing to write to, and the change stays in the bar.
    PreProc_Frame->OnProcessorChanged = [this] {
        if (!Entry || !Entry->PreProc)
            return;
        Entry->PreProc->Proc = PreProc_Frame->Processor;
        Entry->PreProc->idx = PreProc_Frame->Processor ? PreProc_Frame->Processor->idx : -1;
    };
    PreProc_Frame->OnParamsChanged = [this] {
        if (!Entry || !Entry->PreProc)
            return;
        Entry->PreProc->InitParams = PreProc_Frame->InitParams;
        Entry->PreProc->ProcessParams = PreProc_Frame->ProcessParams;
    };
}

void TSetupAyt_Form::showEvent(QShowEvent *e)
{
    QDialog::showEvent(e);
    FormShow();
}

void TSetupAyt_Form::FormShow()
{
    Bin_TB->setChecked(false);
    Bin_GB->setVisible(false);
    Bin_Memo->clear();
    // setChecked emits toggled only when the state changes. If the button is already down from an
    // earlier showing, nothing fires, hence the explicit clean and length calls that follow.
    Hex_TB->setChecked(true);
    CleanHexInput();
    UpdateLength();
    // Copies the entry's processor use into the bar before UpdateView displays it. With no entry
    // the bar keeps the values it had.
    if (Entry && Entry->PreProc) {
        PreProc_Frame->Processor = Entry->PreProc->Proc;
        PreProc_Frame->InitParams = Entry->PreProc->InitParams;
        PreProc_Frame->ProcessParams = Entry->PreProc->ProcessParams;
        PreProc_Frame->WorkDir = Entry->PreProc->WorkDir;
    }
    PreProc_Frame->OwnerForm = this;
    PreProc_Frame->SetStartAllowed(false);
    PreProc_Frame->UpdateView();
}

// Turns text that is not valid hex into upper-case digit pairs. "abc g" loses the blank and the g,
// leaving "abc"; three digits are odd, so it becomes "0ABC". Plain "abc" is already valid and is
// left alone, odd count included.
void TSetupAyt_Form::CleanHexInput()
{
    if (!Hex_TB->isChecked())
        return;
    const QString t = Msg_Memo->toPlainText();
    if (isValidHex(t))
        return;
    QString digits;
    for (QChar c : t)
        if (isHexDigit(c))
            digits += c;
    if (digits.size() % 2)
        digits.prepend(QLatin1Char('0'));
    // setPlainText emits textChanged before it returns, so the flag has to surround exactly this
    // call.
    m_cleaning = true;
    Msg_Memo->setPlainText(digits.toUpper());
    m_cleaning = false;
    // setPlainText puts the cursor at the start; moving it to the end lets typing continue after
    // the digits.
    Msg_Memo->moveCursor(QTextCursor::End);
}

// In hex mode characters other than digits are not counted, and an odd count rounds up: "abc"
// gives (3 + 1) / 2 = 2, matching the padded form "0ABC". Empty text gives 0 in both modes.
void TSetupAyt_Form::UpdateLength()
{
    const QString t = Msg_Memo->toPlainText();
    qint32 n = 0;
    if (Hex_TB->isChecked()) {
        for (QChar c : t)
            n += isHexDigit(c);
        n = (n + 1) / 2;
    } else {
        n = qint32(t.size());
    }
    Len_Label->setText(QString::number(n));
}

bool TSetupAyt_Form::eventFilter(QObject *obj, QEvent *ev)
{
    if (obj == Msg_Memo && ev->type() == QEvent::KeyPress && Hex_TB->isChecked()) {
        auto *k = static_cast<QKeyEvent *>(ev);
        const QString t = k->text();
        // Backspace and Ctrl shortcuts carry a control character and arrow keys carry no text, so
        // they pass this test and still reach the memo.
        if (!t.isEmpty() && t.at(0).isPrint() && !isHexDigit(t.at(0)))
            return true; // only hex digits and backspace while Hex_TB is down
    }
    return QDialog::eventFilter(obj, ev);
}

// Both checks run before the decision, so a dialog with neither name nor message shows two boxes
// in turn. accept is reached only if neither failed.
void TSetupAyt_Form::Ok_BitBtnClick()
{
    bool ok = true;
    if (Name_Edit->text().isEmpty()) {
        ShowAppMessageBox(QStringLiteral("Name is not defined"), QStringLiteral("Zel-Rack"), mtError);
        ok = false;
    }
    if (Msg_Memo->toPlainText().isEmpty()) {
        ShowAppMessageBox(QStringLiteral("Message is not defined"), QStringLiteral("Zel-Rack"), mtError);
        ok = false;
    }
    if (ok)
        accept();
}

// A library window that is already open gives its current selection without being run modally;
// otherwise it is shown modally and counts only if accepted. With no message chosen the memo keeps
// its text.
void TSetupAyt_Form::Get_TBClick()
{
    TMsg_Form *f = GetMsgForm();
    if (!f)
        return;
    PMsgListEntry e = nullptr;
    if (f->isVisible())
        e = f->GetSelectedMessage();
    else if (f->ShowModal() == QDialog::Accepted)
        e = f->SelectedMsg;
    if (e)
        Msg_Memo->setPlainText(e->sData);
    UpdateLength();
}

void TSetupAyt_Form::AddMsg_TBClick()
{
    if (RemoveSpaces(Msg_Memo->toPlainText()).isEmpty())
        return;
    TMsg_Form *f = GetMsgForm();
    bool added = false;
    if (f) {
        // A library window that is not showing gets its tree filled first, so that the add works
        // on a loaded tree.
        if (!f->isVisible())
            f->FillTree();
        auto e = std::make_unique<TMsgListEntry>();
        e->bCat = false;
        e->bText = Text_RB->isChecked();
        e->sData = Msg_Memo->toPlainText();
        // Ownership depends on the result: on success the library keeps the entry and release
        // stops the unique_ptr from deleting it, on failure the unique_ptr frees it. A missing
        // library window leaves added false and gives the same failure message.
        added = f->AddMessage(e.get(), mltAyt);
        if (added)
            static_cast<void>(e.release()); // the library took it over
    }
    ShowAppMessageBox(added ? QStringLiteral("message successfully added") : QStringLiteral("add message failed"),
                      QStringLiteral("Zel-Rack"), added ? mtInformation : mtError);
}
