/*
 * Builds the dialog from nested group boxes and moves its values between the controls and
 * Settings, a reference to the caller's object that must outlive the dialog. Showing the dialog
 * runs FormShow, which copies Settings into the controls; Ok_BitBtnClick copies them back and
 * accepts. The packet size takes a path of its own: eventFilter drops unsuitable keys,
 * PacketSize_EditChange parses and clamps each edit and writes it to Settings at once, and a
 * double click switches the notation. ReadPacketSizeText is the one parser behind typing, double
 * click and OK.
 */
#include "engine/ui/frm_setsinglemsg.h"

#include "core/ui/dlgbuttons.h"
#include "engine/gen_datadefs_clserv.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QSpinBox>
#include <QVBoxLayout>

// Strips sign and prefix by hand, then lets toLongLong judge the remaining digits: "0x1F" becomes
// base 16 and "1F", so 31; "-$10" gives -16. Value is written only on success, so a caller's old
// value survives a false result. No range is applied here; the callers clamp.
bool ReadPacketSizeText(const QString &Text, qint64 *Value)
{
    QString t = Text.trimmed();
    bool neg = false;
    // The sign goes first so that the prefix tests below find "$" or "0x" at the start of the
    // text.
    if (t.startsWith(QLatin1Char('-')) || t.startsWith(QLatin1Char('+'))) {
        neg = t.startsWith(QLatin1Char('-'));
        t.remove(0, 1);
    }
    int base = 10;
    if (t.startsWith(QLatin1Char('$'))) {
        base = 16;
        t.remove(0, 1);
    } else if (t.startsWith(QLatin1String("0x"), Qt::CaseInsensitive)) {
        base = 16;
        t.remove(0, 2);
    }
    // A bare sign or prefix leaves nothing to read. Eighteen decimal digits always fit in a
    // qint64; eighteen hexadecimal digits may not, and then toLongLong reports the overflow
    // through ok.
    if (t.isEmpty() || t.size() > 18)
        return false;
    bool ok = false;
    const qint64 v = t.toLongLong(&ok, base);
    if (!ok)
        return false;
    *Value = neg ? -v : v;
    return true;
}

namespace {

QSpinBox *spin(QWidget *parent, const char *name, int lo, int hi, int step)
{
    auto *s = new QSpinBox(parent);
    s->setObjectName(QLatin1String(name));
    s->setRange(lo, hi);
    s->setSingleStep(step);
    return s;
}

// Returns the widget with its own type, so that creating, naming and assigning to a member fit in
// one expression.
template <typename T>
T *named(T *w, const char *name)
{
    w->setObjectName(QLatin1String(name));
    return w;
}

} // namespace

// The controls are created empty; their values come from FormShow at each show, not from here.
TSetupSingleMsg_Form::TSetupSingleMsg_Form(QWidget *parent, TClSvrSettings &Values) : QDialog(parent), Settings(Values)
{
    setObjectName(QStringLiteral("SetupSingleMsg_Form"));
    setWindowTitle(QStringLiteral("Setup File-Mode"));
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    auto *main = new QVBoxLayout(this);

    General_GB = named(new QGroupBox(QStringLiteral("General"), this), "General_GB");
    auto *g = new QGridLayout(General_GB);
    FileMode_GB = named(new QGroupBox(QStringLiteral("File-Mode"), General_GB), "FileMode_GB");
    auto *fm = new QVBoxLayout(FileMode_GB);
    Binary_RB = named(new QRadioButton(QStringLiteral("Binary"), FileMode_GB), "Binary_RB");
    Text_RB = named(new QRadioButton(QStringLiteral("ASCII"), FileMode_GB), "Text_RB");
    fm->addWidget(Binary_RB);
    fm->addWidget(Text_RB);
    g->addWidget(FileMode_GB, 0, 0, 2, 1);
    Loop_GB = named(new QGroupBox(QStringLiteral("Loop"), General_GB), "Loop_GB");
    auto *lp = new QGridLayout(Loop_GB);
    lp->addWidget(new QLabel(QStringLiteral("Count"), Loop_GB), 0, 0);
    Cycles_SpinEdit = spin(Loop_GB, "Cycles_SpinEdit", 0, 2147483647, 1);
    lp->addWidget(Cycles_SpinEdit, 0, 1);
    lp->addWidget(new QLabel(QStringLiteral("Delay [ms]"), Loop_GB), 1, 0);
    FileDelay_SpinEdit = spin(Loop_GB, "FileDelay_SpinEdit", 10, 10000, 10);
    lp->addWidget(FileDelay_SpinEdit, 1, 1);
    g->addWidget(Loop_GB, 0, 1, 2, 1);
    auto *pk = new QHBoxLayout;
    pk->addWidget(new QLabel(QStringLiteral("max. Pckt-Size"), General_GB));
    PacketSize_Edit = named(new QLineEdit(General_GB), "PacketSize_Edit");
    PacketSize_Edit->setMaximumWidth(90);
    pk->addWidget(PacketSize_Edit);
    pk->addStretch(1);
    g->addLayout(pk, 2, 0, 1, 2);
    AutFile_CB = named(new QCheckBox(QStringLiteral("Auto-Start File"), General_GB), "AutFile_CB");
    AutProc_CB = named(new QCheckBox(QStringLiteral("Auto-Start Data-Processor"), General_GB), "AutProc_CB");
    g->addWidget(AutFile_CB, 3, 0);
    g->addWidget(AutProc_CB, 3, 1);
    PauseMsg_GB = named(new QGroupBox(QStringLiteral("Send Message during Pause"), General_GB), "PauseMsg_GB");
    auto *pm = new QGridLayout(PauseMsg_GB);
    PauseMsgAct_CB = named(new QCheckBox(QStringLiteral("Active"), PauseMsg_GB), "PauseMsgAct_CB");
    PauseMsgLast_RB = named(new QRadioButton(QStringLiteral("last Message"), PauseMsg_GB), "PauseMsgLast_RB");
    PauseMsgAyt_RB = named(new QRadioButton(QStringLiteral("KeepAlive"), PauseMsg_GB), "PauseMsgAyt_RB");
    pm->addWidget(PauseMsgAct_CB, 0, 0);
    pm->addWidget(PauseMsgLast_RB, 0, 1);
    pm->addWidget(PauseMsgAyt_RB, 0, 2);
    pm->addWidget(new QLabel(QStringLiteral("Interval [ms]"), PauseMsg_GB), 1, 0);
    PauseMsgInterval_SpinEdit = spin(PauseMsg_GB, "PauseMsgInterval_SpinEdit", 10, 10000, 10);
    pm->addWidget(PauseMsgInterval_SpinEdit, 1, 1);
    g->addWidget(PauseMsg_GB, 4, 0, 1, 2);
    main->addWidget(General_GB);

    Bin_GB = named(new QGroupBox(QStringLiteral("Binary Mode"), this), "Bin_GB");
    auto *bl = new QVBoxLayout(Bin_GB);
    auto *head = named(new QGroupBox(QStringLiteral("Insert Header"), Bin_GB), "Header_GB");
    auto *hl = new QVBoxLayout(head);
    HeadAct_CB = named(new QCheckBox(QStringLiteral("Active"), head), "HeadAct_CB");
    Header_Memo = named(new QPlainTextEdit(head), "Header_Memo");
    Header_Memo->setMaximumHeight(60);
    hl->addWidget(HeadAct_CB);
    hl->addWidget(Header_Memo);
    bl->addWidget(head);
    main->addWidget(Bin_GB);

    Text_GB = named(new QGroupBox(QStringLiteral("Text Mode"), this), "Text_GB");
    auto *tl = new QVBoxLayout(Text_GB);
    LineBreak_CB = named(new QCheckBox(QStringLiteral("add line break"), Text_GB), "LineBreak_CB");
    EmptyLine_CB = named(new QCheckBox(QStringLiteral("ignore empty line"), Text_GB), "EmptyLine_CB");
    tl->addWidget(LineBreak_CB);
    tl->addWidget(EmptyLine_CB);
    CommLine_GB = named(new QGroupBox(QStringLiteral("Command Line"), Text_GB), "CommLine_GB");
    auto *cl = new QHBoxLayout(CommLine_GB);
    IgnoreComm_CB = named(new QCheckBox(QStringLiteral("activate"), CommLine_GB), "IgnoreComm_CB");
    cl->addWidget(IgnoreComm_CB);
    cl->addWidget(new QLabel(QStringLiteral("Prefix"), CommLine_GB));
    CommLine_Edit = named(new QLineEdit(CommLine_GB), "CommLine_Edit");
    CommLine_Edit->setMaxLength(5);
    CommLine_Edit->setMaximumWidth(60);
    cl->addWidget(CommLine_Edit);
    cl->addStretch(1);
    tl->addWidget(CommLine_GB);
    main->addWidget(Text_GB);

    Bottom_Panel = NewOkCancelPanel(this, "Bottom_Panel", QMargins(0, 0, 4, 0), 4,
                                    {QStringLiteral("&Ok"), "Ok_BitBtn", false}, Ok_BitBtn, Cancel_BitBtn);
    main->addWidget(Bottom_Panel);
    main->addStretch(1);
    // The layout holds the dialog at its size hint, so it grows or shrinks when ShowModeGroup
    // shows one mode group and hides the other, and the user cannot resize it.
    main->setSizeConstraint(QLayout::SetFixedSize);

    // The connections stand at the end because the widget members are nullptr until the code above
    // has made them.
    PacketSize_Edit->installEventFilter(this);
    // Changing the mode toggles both radio buttons, so ShowModeGroup runs twice; it only reads
    // their current state, so the repeat gives the same result.
    connect(Binary_RB, &QRadioButton::toggled, this, [this] { ShowModeGroup(); });
    connect(Text_RB, &QRadioButton::toggled, this, [this] { ShowModeGroup(); });
    // textEdited fires for the user's edits but not for setText, so the texts set by FormShow, by
    // the clamping and by the double click do not come back into PacketSize_EditChange.
    connect(PacketSize_Edit, &QLineEdit::textEdited, this, [this] { PacketSize_EditChange(); });
    connect(Ok_BitBtn, &QPushButton::clicked, this, [this] { Ok_BitBtnClick(); });
}

void TSetupSingleMsg_Form::showEvent(QShowEvent *e)
{
    // The controls are refilled at each show, so edits left over from a cancelled dialog do not
    // reappear.
    FormShow();
    // Centred on the owner's window (the owner itself is a page inside it, whose geometry is
    // relative to its parent), and kept on the owner's screen.
    if (parentWidget()) {
        const QWidget *owner = parentWidget()->window();
        QRect g(QPoint(0, 0), size());
        g.moveCenter(owner->geometry().center());
        const QScreen *screen = owner->screen();
        if (screen) {
            const QRect wa = screen->availableGeometry();
            // Right and bottom are corrected before left and top, so a dialog larger than the
            // screen keeps its top left corner in view. With a work area from 0 to 1919 and a 400
            // wide dialog reaching past it, the right edge moves to 1919 and the left edge to
            // 1520.
            if (g.right() > wa.right())
                g.moveRight(wa.right());
            if (g.bottom() > wa.bottom())
                g.moveBottom(wa.bottom());
            if (g.left() < wa.left())
                g.moveLeft(wa.left());
            if (g.top() < wa.top())
                g.moveTop(wa.top());
        }
        // An explicit move also marks the widget as placed, which keeps QDialog::showEvent from
        // applying its own position afterwards.
        move(g.topLeft());
    }
    QDialog::showEvent(e);
}

void TSetupSingleMsg_Form::FormShow()
{
    // Both calls are needed: Qt ignores unchecking the checked button of an exclusive group, so
    // when the mode goes from text to binary it is the second call that makes the change.
    Text_RB->setChecked(Settings.Manu_TextFile);
    Binary_RB->setChecked(!Settings.Manu_TextFile);
    // The spin boxes clamp what they are given, so a stored value out of range is shown, and
    // stored by OK, as the nearest limit: a delay of 5 becomes 10.
    Cycles_SpinEdit->setValue(Settings.Manu_FileCycle);
    FileDelay_SpinEdit->setValue(Settings.Manu_FileFdelay);
    PacketSize_Edit->setText(QString::number(Settings.Manu_PckLen));
    AutFile_CB->setChecked(Settings.AutoFile);
    AutProc_CB->setChecked(Settings.DataProc);
    PauseMsgAct_CB->setChecked(Settings.PauseMsgAct);
    PauseMsgLast_RB->setChecked(Settings.PauseMsgLast);
    PauseMsgAyt_RB->setChecked(Settings.PauseMsgAyt);
    PauseMsgInterval_SpinEdit->setValue(Settings.PauseMsgInterval);
    HeadAct_CB->setChecked(Settings.Manu_FileHeadAct);
    Header_Memo->setPlainText(Settings.Manu_FileHeader);
    LineBreak_CB->setChecked(Settings.Manu_LineBreak);
    EmptyLine_CB->setChecked(Settings.Manu_EmptyLine);
    IgnoreComm_CB->setChecked(Settings.Manu_IgnoreComm);
    // The edit holds five characters at most; a longer stored prefix is cut here, and OK then
    // stores the cut text.
    CommLine_Edit->setText(Settings.Manu_CommLine);
    // Called directly because toggled is emitted only when a button really changes, which need not
    // happen above.
    ShowModeGroup();
}

void TSetupSingleMsg_Form::Ok_BitBtnClick()
{
    Settings.Manu_TextFile = !Binary_RB->isChecked();
    Settings.Manu_FileCycle = Cycles_SpinEdit->value();
    Settings.Manu_FileFdelay = FileDelay_SpinEdit->value();
    qint64 v = 0;
    // A text that does not read as a number leaves Manu_PckLen as it was, and the dialog still
    // closes. Clamping happens in 64 bits before the cast, since the parser can return values
    // beyond qint32.
    if (ReadPacketSizeText(PacketSize_Edit->text(), &v))
        Settings.Manu_PckLen = qint32(qBound(qint64(PacketSizeMin), v, qint64(PacketSizeMax)));
    Settings.AutoFile = AutFile_CB->isChecked();
    Settings.DataProc = AutProc_CB->isChecked();
    Settings.PauseMsgAct = PauseMsgAct_CB->isChecked();
    Settings.PauseMsgLast = PauseMsgLast_RB->isChecked();
    Settings.PauseMsgAyt = PauseMsgAyt_RB->isChecked();
    Settings.PauseMsgInterval = PauseMsgInterval_SpinEdit->value();
    Settings.Manu_FileHeadAct = HeadAct_CB->isChecked();
    Settings.Manu_FileHeader = Header_Memo->toPlainText();
    Settings.Manu_LineBreak = LineBreak_CB->isChecked();
    Settings.Manu_EmptyLine = EmptyLine_CB->isChecked();
    Settings.Manu_IgnoreComm = IgnoreComm_CB->isChecked();
    Settings.Manu_CommLine = CommLine_Edit->text();
    accept();
}

void TSetupSingleMsg_Form::ShowModeGroup()
{
    Text_GB->setVisible(Text_RB->isChecked());
    Bin_GB->setVisible(Binary_RB->isChecked());
}

// Runs at each user edit. An unreadable intermediate text, such as an empty one, changes nothing
// and stays in the edit for further typing.
void TSetupSingleMsg_Form::PacketSize_EditChange()
{
    qint64 v = 0;
    if (!ReadPacketSizeText(PacketSize_Edit->text(), &v))
        return;
    const qint64 clamped = qBound(qint64(PacketSizeMin), v, qint64(PacketSizeMax));
    Settings.Manu_PckLen = qint32(clamped);
    // The text is replaced only when clamping changed the number, so that normal typing keeps its
    // caret and notation: 70000 turns into 65408, while "$400" stays as typed and stores 1024.
    if (clamped != v)
        PacketSize_Edit->setText(QString::number(clamped));
}

// Switches between decimal and "0x" notation without touching Settings, as the number stays the
// same. 1024 becomes "0x0400" and goes back to 1024 at the next double click; "$400" counts as not
// yet "0x" and also becomes "0x0400".
void TSetupSingleMsg_Form::PacketSize_EditDblClick()
{
    const QString t = PacketSize_Edit->text().trimmed();
    qint64 v = 0;
    if (!ReadPacketSizeText(t, &v))
        return;
    if (t.startsWith(QLatin1String("0x"), Qt::CaseInsensitive)) {
        PacketSize_Edit->setText(QString::number(v));
        PacketSize_Edit->selectAll();
    } else {
        PacketSize_Edit->setText(QStringLiteral("0x") +
                                 QString::number(v, 16).toUpper().rightJustified(4, QLatin1Char('0')));
        // Selects the digits after "0x", so that typing replaces them and keeps the prefix.
        PacketSize_Edit->setSelection(2, PacketSize_Edit->text().size() - 2);
    }
}

bool TSetupSingleMsg_Form::eventFilter(QObject *obj, QEvent *ev)
{
    if (obj == PacketSize_Edit) {
        if (ev->type() == QEvent::MouseButtonDblClick) {
            PacketSize_EditDblClick();
            // Consuming the event keeps QLineEdit from running its own double-click selection over
            // the one just set.
            return true;
        }
        if (ev->type() == QEvent::KeyPress) {
            const QString t = static_cast<QKeyEvent *>(ev)->text();
            // Keys without a printable character, such as Backspace or the cursor keys, pass
            // untouched. Pasted text does not come through this check, so the parser still has to
            // judge the whole text.
            if (!t.isEmpty() && t.at(0).isPrint()) {
                const QChar c = t.at(0);
                const bool ok = c.isDigit() || (c >= QLatin1Char('a') && c <= QLatin1Char('f')) ||
                                (c >= QLatin1Char('A') && c <= QLatin1Char('F')) || c == QLatin1Char('x') ||
                                c == QLatin1Char('X') || QStringLiteral("#$%'.").contains(c);
                if (!ok)
                    return true;
            }
        }
    }
    return QDialog::eventFilter(obj, ev);
}
