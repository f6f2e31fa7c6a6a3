/*
 * Shows a small wait window over a busy one and keeps both looking alive. Control and Mode are
 * read when the form is shown, so the caller sets them first; showing then centres the form,
 * disables the covered window and lays out text and gauge. Progress arrives as a window message
 * through event() in WaitMessage, which repaints at intervals and moves the gauge. Hiding or
 * destroying the form enables the covered window again.
 */
#include "core/ui/frm_wait.h"

#include "controls/colorutil.h"
#include "core/progprofile.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>
#include <QTimer>
#include <algorithm>

TWait_Form *Wait_Form = nullptr;

namespace {

// The clock starts at the first call, so the values serve only to measure intervals.
quint64 monotonicMs()
{
    static QElapsedTimer clock = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return quint64(clock.elapsed());
}

const QString kPleaseWait = QStringLiteral("... please wait ...");

} // namespace

TWait_Form::TWait_Form(QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
{
    setObjectName(QStringLiteral("Wait_Form"));
    setWindowTitle(QStringLiteral("Wait"));
    Tick = [] { return monotonicMs(); };
    const QColor border = ColorToQColor(clActiveBorder);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, border);
    setPalette(pal);
    setAutoFillBackground(true);
    setFixedSize(ClientWidth, ClientHeight);

    Wait_Panel = new QFrame(this);
    Wait_Panel->setObjectName(QStringLiteral("Wait_Panel"));
    Wait_Panel->setGeometry(0, 0, ClientWidth, ClientHeight);
    Wait_Panel->setAutoFillBackground(true);
    Wait_Panel->setPalette(pal);

    // The hollow rectangle, pen width 2, around the whole client area.
    Shape1 = new QFrame(Wait_Panel);
    Shape1->setObjectName(QStringLiteral("Shape1"));
    Shape1->setGeometry(0, 0, ClientWidth, ClientHeight);
    Shape1->setFrameShape(QFrame::Box);
    Shape1->setLineWidth(2);

    Info_Label = new QLabel(kPleaseWait, Wait_Panel);
    Info_Label->setObjectName(QStringLiteral("Info_Label"));
    Info_Label->setAlignment(Qt::AlignCenter);
    QFont f = Info_Label->font();
    f.setBold(true);
    Info_Label->setFont(f);
    QPalette lp = Info_Label->palette();
    lp.setColor(QPalette::WindowText, ColorToQColor(0x000080)); // maroon
    Info_Label->setPalette(lp);
    // Placed after the bold font is set, because sizeHint() depends on the font.
    Info_Label->setGeometry(4, 16, ClientWidth - 8, Info_Label->sizeHint().height());

    Wait_Gauge = new QProgressBar(Wait_Panel);
    Wait_Gauge->setObjectName(QStringLiteral("Wait_Gauge"));
    Wait_Gauge->setGeometry(8, 43, 249, 20);
    Wait_Gauge->setRange(0, 100);
    Wait_Gauge->setTextVisible(false);

    Wait_Timer = new QTimer(this);
    Wait_Timer->setObjectName(QStringLiteral("Wait_Timer"));
    connect(Wait_Timer, &QTimer::timeout, this, [this] { repaintControl(); });

    if (!Wait_Form)
        Wait_Form = this;
}

TWait_Form::~TWait_Form()
{
    m_winHandle.Drop();
    // Needed besides hideEvent, because the base destructor no longer reaches that override.
    // Control is a QPointer, so it is null when the covered window was destroyed first.
    if (Control)
        Control->setEnabled(true);
    if (Wait_Form == this)
        Wait_Form = nullptr;
}

void TWait_Form::repaintControl()
{
    ++RepaintCount;
    if (Control)
        Control->repaint();
}

void TWait_Form::showEvent(QShowEvent *e)
{
    setFixedSize(Shape1->size());
    if (Control) {
        const QRect r = Control->frameGeometry();
        // A top-level window's frameGeometry() is already in screen coordinates; a child's is
        // relative to its parent and needs mapToGlobal(). A centre of (500, 400) puts the 270 x 81
        // form at (365, 360).
        const QPoint c = Control->isWindow() ? r.center() : Control->mapToGlobal(Control->rect().center());
        move(c.x() - width() / 2, c.y() - height() / 2);
        Control->setEnabled(false);
        // A window of its own stays enabled when the window it covers (its parent, say) is not.
        setEnabled(true);
    }
    // Both start hidden and the label at its upper position, so nothing remains from an earlier
    // Mode; an unknown Mode shows neither.
    Wait_Gauge->setVisible(false);
    Info_Label->setVisible(false);
    Info_Label->move(Info_Label->x(), 16);
    switch (Mode) {
    case 0:
        Wait_Gauge->setVisible(true);
        Info_Label->setVisible(true);
        Info_Label->setText(kPleaseWait);
        Wait_Gauge->setMaximum(100);
        Wait_Gauge->setValue(0);
        repaint();
        break;
    case 1:
        Info_Label->setVisible(true);
        Info_Label->move(Info_Label->x(), 32);
        Info_Label->setText(kPleaseWait);
        repaint();
        break;
    case 2:
        Info_Label->setVisible(true);
        Info_Label->move(Info_Label->x(), 32);
        Info_Label->setText(QStringLiteral("... Get Current Output Level ..."));
        break;
    default: break;
    }
    LastRepaint = Tick();
    Wait_Timer->stop();
    QDialog::showEvent(e);
}

void TWait_Form::hideEvent(QHideEvent *e)
{
    // Closing (or hiding) always gives the covered window back.
    Wait_Timer->stop();
    if (Control)
        Control->setEnabled(true);
    QDialog::hideEvent(e);
}

void TWait_Form::WaitMessage(WPARAM wparam, LPARAM lparam)
{
    Q_UNUSED(lparam);
    const quint64 now = Tick();
    // With LastRepaint 1000, tick 1500 skips this block and 1501 enters it. The difference is
    // unsigned, so a replaced Tick must not run backwards: the result would wrap to a huge number
    // and count as elapsed.
    if (now - LastRepaint > 500) {
        // Set before the events run, so a progress message handled meanwhile does not repaint again.
        LastRepaint = now;
        repaintControl();
        QCoreApplication::processEvents();
        // Read again because the events may take long: if they end at 1800, the next repaint comes
        // after 2300.
        LastRepaint = Tick();
    }
    // Only Mode 0 shows the gauge. The value is limited before the cast to int, so 250 becomes
    // 100.
    if (Wait_Gauge->isVisibleTo(this))
        Wait_Gauge->setValue(int(std::clamp<WPARAM>(wparam, 0, 100)));
}

void TWait_Form::keyPressEvent(QKeyEvent *e)
{
    // Only the owner closes the form: Escape does not.
    if (e->key() == Qt::Key_Escape) {
        e->accept();
        return;
    }
    QDialog::keyPressEvent(e);
}

bool TWait_Form::event(QEvent *e)
{
    if (TWinMessageEvent *m = AsWinMessage(e)) {
        if (m->Msg == ProgramProfile().MsgWait)
            WaitMessage(m->WParam, m->LParam);
        // Window messages with other numbers also end here and never reach QDialog.
        return true;
    }
    return QDialog::event(e);
}
