// The edit dialog keeps the record untouched until OK has checked the input, so Cancel (or a
// refused OK) never changes what the caller holds.
#include "engine/ui/frm_editmsg.h"

#include "core/GenRout.h"
#include "core/datadefs.h"
#include "core/ui/dlgbuttons.h"
#include "core/ui/formgeometry.h"
#include "core/ui/frm_shared.h"
#include "engine/ui/msgmemorout.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QSplitter>
#include <QTextCursor>
#include <QToolButton>
#include <QVBoxLayout>

// Builds one reusable dialog that loads a message record into widgets, keeps a binary view and the
// byte counters in step while the user types, and writes the widgets back on OK. A caller gets the
// form, hands a record to SetMessage and then shows it, because showEvent computes the binary view
// and the counts from the text already loaded. Edits of Msg_Memo run through Msg_MemoChange, while
// Bin_RB decides how the text is counted and which checks OK makes. The form keeps only a pointer
// to the record, so the record must stay alive until OK has run.
TEditMsg_Form *EditMsg_Form = nullptr;

// The form has no parent and is kept after its first use, so widget contents and the record
// pointer carry over to the next use except where SetMessage and showEvent reset them.
TEditMsg_Form *GetEditMsgForm()
{
    if (!EditMsg_Form)
        EditMsg_Form = new TEditMsg_Form(nullptr);
    return EditMsg_Form;
}

namespace {

// Drops tabs and line breaks as well as spaces. Ok_BitBtnClick uses the result only to test for
// emptiness, so a name or message made of blanks alone is refused.
QString withoutBlanks(const QString &s)
{
    QString r;
    r.reserve(s.size());
    for (QChar c : s)
        if (!c.isSpace())
            r.append(c);
    return r;
}

} // namespace

TEditMsg_Form::TEditMsg_Form(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("EditMsg_Form"));
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    // Instance 2 gives the caption "[2] Edit Message"; a negative instance number leaves the
    // prefix empty.
    if (GetInstanceNo() >= 0)
        m_prefix = QLatin1Char('[') + QString::number(GetInstanceNo()) + QStringLiteral("] ");
    setWindowTitle(m_prefix + QStringLiteral("Edit Message"));
    setMinimumWidth(580);

    auto *main = new QVBoxLayout(this);
    main->setContentsMargins(4, 4, 4, 4);

    Top_Panel = new QWidget(this);
    Top_Panel->setObjectName(QStringLiteral("Top_Panel"));
    auto *top = new QHBoxLayout(Top_Panel);
    top->setContentsMargins(4, 0, 4, 0);
    top->setSpacing(2);
    Ascii_TB = NewToolButton(Top_Panel, "Ascii_TB", QStringLiteral("ASCII"), QStringLiteral("display ASCII data"));
    Ascii_TB->setCheckable(true);
    Clear_TB = NewToolButton(Top_Panel, "Clear_TB", QStringLiteral("Clear"), QStringLiteral("clear Message"));
    Bin_TB = NewToolButton(Top_Panel, "Bin_TB", QStringLiteral("Bin"), QStringLiteral("show binary data"));
    Bin_TB->setCheckable(true);
    Get_TB =
        NewToolButton(Top_Panel, "Get_TB", QStringLiteral("Lib"), QStringLiteral("Get Message from Message Library"));
    Hex_TB = NewToolButton(Top_Panel, "Hex_TB", QStringLiteral("HEX"), QStringLiteral("HEX Data"));
    Hex_TB->setCheckable(true);
    for (QToolButton *b : {Ascii_TB, Clear_TB, Bin_TB, Get_TB})
        top->addWidget(b);
    top->addSpacing(8);
    top->addWidget(Hex_TB);
    top->addStretch(1);
    main->addWidget(Top_Panel);

    Msg_Panel = new QWidget(this);
    Msg_Panel->setObjectName(QStringLiteral("Msg_Panel"));
    auto *grid = new QGridLayout(Msg_Panel);
    grid->setContentsMargins(4, 0, 4, 0);
    grid->addWidget(new QLabel(QStringLiteral("Message Name"), Msg_Panel), 0, 0);
    Name_Edit = new QLineEdit(Msg_Panel);
    Name_Edit->setObjectName(QStringLiteral("Name_Edit"));
    grid->addWidget(Name_Edit, 0, 1, 1, 5);
    grid->addWidget(new QLabel(QStringLiteral("send as"), Msg_Panel), 1, 0);
    Bin_RB = new QRadioButton(QStringLiteral("BIN"), Msg_Panel);
    Bin_RB->setObjectName(QStringLiteral("Bin_RB"));
    Bin_RB->setChecked(true);
    Text_RB = new QRadioButton(QStringLiteral("ASCII"), Msg_Panel);
    Text_RB->setObjectName(QStringLiteral("Text_RB"));
    grid->addWidget(Bin_RB, 1, 1);
    grid->addWidget(Text_RB, 1, 2);
    grid->addWidget(new QLabel(QStringLiteral("Pause [ms]"), Msg_Panel), 1, 3);
    Pause_SE = new QSpinBox(Msg_Panel);
    Pause_SE->setObjectName(QStringLiteral("Pause_SE"));
    // A spin box stops at 99 by default, which would cut longer pauses when SetMessage loads them
    // and OK writes them back.
    Pause_SE->setRange(0, 2147483647);
    grid->addWidget(Pause_SE, 1, 4);
    PauseInfo_Label = new QLabel(QStringLiteral("Inteval is used"), Msg_Panel);
    PauseInfo_Label->setObjectName(QStringLiteral("PauseInfo_Label"));
    grid->addWidget(PauseInfo_Label, 1, 5);
    grid->setColumnStretch(5, 1);
    main->addWidget(Msg_Panel);

    MsgMain_Panel = new QWidget(this);
    MsgMain_Panel->setObjectName(QStringLiteral("MsgMain_Panel"));
    auto *mm = new QVBoxLayout(MsgMain_Panel);
    mm->setContentsMargins(0, 0, 0, 0);
    auto *split = new QSplitter(Qt::Vertical, MsgMain_Panel);
    Msg_GB = new QGroupBox(QStringLiteral("Message HEX-Data"), split);
    Msg_GB->setObjectName(QStringLiteral("Msg_GB"));
    auto *ml = new QVBoxLayout(Msg_GB);
    Msg_Memo = new QPlainTextEdit(Msg_GB);
    Msg_Memo->setObjectName(QStringLiteral("Msg_Memo"));
    ml->addWidget(Msg_Memo);
    GroupBox1 = new QGroupBox(QStringLiteral("Add-Info"), split);
    GroupBox1->setObjectName(QStringLiteral("GroupBox1"));
    auto *il = new QVBoxLayout(GroupBox1);
    Info_Memo = new QPlainTextEdit(GroupBox1);
    Info_Memo->setObjectName(QStringLiteral("Info_Memo"));
    il->addWidget(Info_Memo);
    split->addWidget(Msg_GB);
    split->addWidget(GroupBox1);
    split->setStretchFactor(0, 3);
    split->setStretchFactor(1, 1);
    mm->addWidget(split, 1);
    Panel2 = NewMsgLengthPanel(MsgMain_Panel, "Panel2", QStringLiteral("odd"), Len_Label, Odd_Label);
    Odd_Label->setStyleSheet(QStringLiteral("QLabel { color: red; }"));
    mm->addWidget(Panel2);
    main->addWidget(MsgMain_Panel, 1);

    Bin_GB = NewBinMemoGroup(this, Bin_Memo);
    Bin_Memo->setStyleSheet(QStringLiteral("QPlainTextEdit { background-color: #FFFBF0; }"));
    main->addWidget(Bin_GB, 1);

    Bottom_Panel = NewOkCancelPanel(this, "Bottom_Panel", QMargins(0, 0, 8, 0), 4,
                                    {QStringLiteral("OK"), "Ok_BitBtn", true}, Ok_BitBtn, Cancel_BitBtn);
    main->addWidget(Bottom_Panel);

    // Connected only after the widgets exist, because the handlers use the labels and memos built
    // above.
    Msg_Memo->installEventFilter(this);
    connect(Msg_Memo, &QPlainTextEdit::textChanged, this, [this] { Msg_MemoChange(); });
    // The two radio buttons share a parent, so Qt makes them exclusive and this one signal covers
    // a change in either direction.
    connect(Bin_RB, &QRadioButton::toggled, this, [this] { UpdateByteCount(); });
    connect(Pause_SE, &QSpinBox::valueChanged, this, [this] { UpdatePauseHint(); });
    connect(Ascii_TB, &QToolButton::clicked, this, [this] { Ascii_TBClick(); });
    connect(Bin_TB, &QToolButton::clicked, this, [this] { Bin_TBClick(); });
    connect(Clear_TB, &QToolButton::clicked, this, [this] { Clear_TBClick(); });
    connect(Get_TB, &QToolButton::clicked, this, [this] { Get_TBClick(); });
    connect(Hex_TB, &QToolButton::clicked, this, [this] { Hex_TBClick(); });
    connect(Ok_BitBtn, &QPushButton::clicked, this, [this] { Ok_BitBtnClick(); });
    // The spin box already stands at 0 and valueChanged fires only on a change, so the first state
    // of the hint is set here.
    UpdatePauseHint();
}

void TEditMsg_Form::SetCaption(const QString &caption)
{
    setWindowTitle(m_prefix + caption);
}

QString TEditMsg_Form::geometryPrefix() const
{
    return QStringLiteral("editmsg_") + QString::number(GetInstanceNo());
}

// Empty text leaves the memo as it is, so SetMessage clears it first. Setting the text fires
// textChanged, which refreshes the counts and the binary view.
void TEditMsg_Form::showData(const QString &text)
{
    if (text.isEmpty())
        return;
    QString shown = text;
    if (!Text_RB->isChecked()) {
        if (IsHexStr(text))
            shown = NormalizeHexStr(text);
        // Applies in BIN mode even to text that IsHexStr rejects.
        shown = shown.toUpper();
    }
    Msg_Memo->setPlainText(shown);
    Msg_Memo->moveCursor(QTextCursor::End);
}

// With a null Entry only the two memos are cleared; name, mode and pause keep their last values,
// and a later OK writes to no record.
void TEditMsg_Form::SetMessage(PMsgListEntry Entry)
{
    Msg_Memo->clear();
    Info_Memo->clear();
    m_entry = Entry;
    if (Entry) {
        // The mode must be set before showData, which reads Text_RB to decide whether to reformat
        // the text as hex.
        Text_RB->setChecked(Entry->bText);
        Bin_RB->setChecked(!Entry->bText);
        showData(Entry->sData);
        Name_Edit->setText(Entry->sName);
        Info_Memo->setPlainText(Entry->sInfo);
        Pause_SE->setValue(Entry->iPause);
    }
    UpdatePauseHint();
}

void TEditMsg_Form::showEvent(QShowEvent *e)
{
    qint32 top = 0, left = 0, width = 0, height = 0;
    // Only the stored size is applied, not the position. The fallback width of 500 is raised to
    // the minimum of 580.
    if (LoadFormGeometry(geometryPrefix(), top, left, width, height) && width > 0 && height > 0)
        resize(width, height);
    else
        resize(500, 400);
    // Must follow the resize, since the offset depends on the final size: a parent of 1000x800 at
    // 0,0 has its centre at 499,399, a 580x400 dialog at 289,199, so it moves to 210,200.
    if (parentWidget())
        move(parentWidget()->geometry().center() - rect().center());
    // setChecked does not emit clicked, so Bin_TBClick does not run and the group is hidden
    // separately.
    Bin_TB->setChecked(false);
    Bin_GB->setVisible(false);
    Bin_Memo->clear();
    QDialog::showEvent(e);
    // Refills Bin_Memo, just cleared, from the text loaded before showing.
    Msg_MemoChange();
    Msg_Memo->setFocus();
    UpdateByteCount();
    UpdatePauseHint();
}

void TEditMsg_Form::saveGeometryToStore()
{
    SaveFormGeometry(geometryPrefix(), y(), x(), width(), height());
}

// The geometry is saved before the base call because that hides the dialog and isVisible would
// then be false.
void TEditMsg_Form::done(int r)
{
    // OK, Cancel and the close box all end here (a close event rejects the dialog).
    if (isVisible())
        saveGeometryToStore();
    QDialog::done(r);
}

bool TEditMsg_Form::eventFilter(QObject *obj, QEvent *ev)
{
    // Only while Hex_TB is down; keys without a character (cursor keys, delete, shortcuts) pass.
    if (obj == Msg_Memo && Hex_TB->isChecked() && HexMemoKeyRefused(ev))
        return true;
    return QDialog::eventFilter(obj, ev);
}

void TEditMsg_Form::Ok_BitBtnClick()
{
    const QString data = Msg_Memo->toPlainText();
    if (withoutBlanks(Name_Edit->text()).isEmpty()) {
        ShowAppMessageBox(QStringLiteral("enter a message name"), QStringLiteral("Error"), mtError);
        return;
    }
    if (withoutBlanks(data).isEmpty()) {
        ShowAppMessageBox(QStringLiteral("enter a message"), QStringLiteral("Error"), mtError);
        return;
    }
    // Bytes are pairs of hex digits; blanks between them are allowed.
    qsizetype digits = 0;
    // Text containing '<' may hold other characters in BIN mode, but the digit count is still
    // tested below. "0A 1B 2" has 5 digits and is refused, "0A 1B" has 4 and passes.
    const bool hexOnly = HexTextDigits(data, &digits);
    if (Bin_RB->isChecked() && !hexOnly && !data.contains(QLatin1Char('<'))) {
        ShowAppMessageBox(QStringLiteral("the message holds characters that are not hex digits"),
                          QStringLiteral("Error"), mtError);
        return;
    }
    if (Bin_RB->isChecked() && digits % 2 != 0) {
        ShowAppMessageBox(QStringLiteral("the message must have an even number of digits"), QStringLiteral("Error"),
                          mtError);
        return;
    }
    // Reached only when the checks have passed. The data is stored as typed, blanks included, and
    // not normalised.
    if (m_entry) {
        m_entry->bText = !Bin_RB->isChecked();
        m_entry->sData = data;
        m_entry->sName = Name_Edit->text();
        m_entry->sInfo = Info_Memo->toPlainText();
        m_entry->iPause = Pause_SE->value();
    }
    accept();
}

void TEditMsg_Form::Ascii_TBClick()
{
    InsertAsciiConvHex(Msg_Memo);
    // The button is checkable and went down with the click, so it is released once the insertion
    // returns.
    Ascii_TB->setChecked(false);
    UpdateByteCount();
}

void TEditMsg_Form::Bin_TBClick()
{
    Bin_GB->setVisible(Bin_TB->isChecked());
}

// Name, mode and pause stay, and the record itself is unchanged until OK.
void TEditMsg_Form::Clear_TBClick()
{
    Msg_Memo->clear();
    Bin_Memo->clear();
    Info_Memo->clear();
    UpdateByteCount();
}

void TEditMsg_Form::Get_TBClick()
{
    StartMsgLibEditor();
}

// Runs when the button goes down and when it comes up, reformatting the memo both times;
// eventFilter reads the button's state to restrict typing.
void TEditMsg_Form::Hex_TBClick()
{
    showData(Msg_Memo->toPlainText());
}

void TEditMsg_Form::Msg_MemoChange()
{
    UpdateByteCount();
    ShowHexMemoBytes(Msg_Memo, Bin_Memo);
}

void TEditMsg_Form::UpdateByteCount()
{
    ShowMsgByteCount(Msg_Memo, Len_Label, Odd_Label, Bin_RB->isChecked());
}

void TEditMsg_Form::UpdatePauseHint()
{
    PauseInfo_Label->setVisible(Pause_SE->value() == 0);
}
