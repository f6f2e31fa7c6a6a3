#include "controls/OwnMsgDlg.h"

#include <QApplication>
#include <QDialog>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QScreen>
#include <QScrollArea>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>
#include <algorithm>
#include <mutex>

namespace {

std::mutex g_hookMutex;
TMsgDlg::TAnswerHook g_hook;

// The dialog form: Escape presses the Cancel-role button; closing the window answers the
// close result.
class TMsgDlgForm : public QDialog {
public:
    explicit TMsgDlgForm(QWidget *parent = nullptr) : QDialog(parent) {}
    QPushButton *EscapeButton = nullptr;
    int CloseResult = 2;

protected:
    void keyPressEvent(QKeyEvent *e) override
    {
        if (e->key() == Qt::Key_Escape && e->modifiers() == Qt::NoModifier) {
            if (EscapeButton)
                EscapeButton->click();
            e->accept();
            return;
        }
        QDialog::keyPressEvent(e);
    }
    void reject() override { done(CloseResult); }
};

// The row of buttons, centred with equal gaps across the dialog's whole width.
class TButtonRow : public QWidget {
public:
    explicit TButtonRow(QWidget *parent) : QWidget(parent) {}
    QList<QPushButton *> Buttons;
    int RequiredWidth() const
    {
        const int n = int(Buttons.size());
        return (n + 1) * TMsgDlg::ButtonGap + n * TMsgDlg::ButtonWidth;
    }
    QSize sizeHint() const override { return QSize(RequiredWidth(), TMsgDlg::ButtonHeight); }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void resizeEvent(QResizeEvent *) override
    {
        const int n = int(Buttons.size());
        int left = (width() - (n - 1) * TMsgDlg::ButtonGap - n * TMsgDlg::ButtonWidth) / 2;
        for (QPushButton *b : Buttons) {
            b->setGeometry(left, 0, TMsgDlg::ButtonWidth, TMsgDlg::ButtonHeight);
            left += b->width() + TMsgDlg::ButtonGap;
        }
    }
};

class TShowFilter : public QObject {
public:
    TShowFilter(TMsgDlg *owner, QObject *parent) : QObject(parent), m_owner(owner) {}

protected:
    bool eventFilter(QObject *o, QEvent *e) override
    {
        if (e->type() == QEvent::Show)
            m_owner->FormShow(o);
        return QObject::eventFilter(o, e);
    }

private:
    TMsgDlg *m_owner;
};

QString TrimmedCaption(const QString &s)
{
    // leading and trailing blanks and control characters go
    int b = 0, e = int(s.size());
    while (b < e && (s.at(b).isSpace() || s.at(b).unicode() < 0x20 || s.at(b).category() == QChar::Other_Control))
        ++b;
    while (e > b &&
           (s.at(e - 1).isSpace() || s.at(e - 1).unicode() < 0x20 || s.at(e - 1).category() == QChar::Other_Control))
        --e;
    return s.mid(b, e - b);
}

// The screen area a dialog may take (the primary screen's; a common size without a screen).
QRect availableScreenArea()
{
    if (QScreen *s = QGuiApplication::primaryScreen())
        return s->availableGeometry();
    return QRect(0, 0, 1024, 768);
}

// The message as shown: words longer than the text width get break opportunities (zero-width
// spaces) between their characters, so a long path or hex string wraps instead of being cut.
QString breakableText(const QString &msg, const QFontMetrics &fm, int width)
{
    QString out;
    out.reserve(msg.size());
    QString word;
    auto flush = [&] {
        if (!word.isEmpty() && fm.horizontalAdvance(word) > width) {
            for (qsizetype i = 0; i < word.size(); ++i) {
                out += word.at(i);
                // Never between the halves of a surrogate pair.
                if (i + 1 < word.size() && !word.at(i).isHighSurrogate())
                    out += QChar(0x200B);
            }
        } else {
            out += word;
        }
        word.clear();
    };
    for (const QChar c : msg) {
        if (c.isSpace()) {
            flush();
            out += c;
        } else {
            word += c;
        }
    }
    flush();
    return out;
}

// The look of each dialog type: its icon and the standard caption (replaced by the caller's).
struct TTypeLook {
    TMsgDlgType type;
    QStyle::StandardPixmap icon;
    const char *caption; // nullptr: the application's name
};

const TTypeLook kTypeLooks[] = {
    {mtWarning, QStyle::SP_MessageBoxWarning, "Warning"},
    {mtError, QStyle::SP_MessageBoxCritical, "Error"},
    {mtInformation, QStyle::SP_MessageBoxInformation, "Information"},
    {mtConfirmation, QStyle::SP_MessageBoxQuestion, "Confirm"},
};

TTypeLook typeLook(TMsgDlgType type)
{
    for (const TTypeLook &l : kTypeLooks)
        if (l.type == type)
            return l;
    return {type, QStyle::SP_CustomBase, nullptr};
}

// The standard symbols of the buttons by their count: one: OK; two: OK, Cancel; three: No, OK,
// Cancel.
const QStyle::StandardPixmap kButtonSymbols[3][3] = {
    {QStyle::SP_DialogOkButton},
    {QStyle::SP_DialogOkButton, QStyle::SP_DialogCancelButton},
    {QStyle::SP_DialogNoButton, QStyle::SP_DialogOkButton, QStyle::SP_DialogCancelButton},
};

// The number of buttons; a third caption without a second one is ignored.
int buttonCount(const QString &Btn2Caption, const QString &Btn3Caption)
{
    if (TrimmedCaption(Btn2Caption).isEmpty())
        return 1;
    return TrimmedCaption(Btn3Caption).isEmpty() ? 2 : 3;
}

// The message label, put into the top row. It wraps within the screen: at most two thirds of
// its width (never less than the row of buttons needs), and a text taller than most of its
// height scrolls. iconWidth is the room the icon takes in the row (0 without one).
QLabel *addMessage(QWidget *form, QHBoxLayout *top, const QString &Msg, int iconWidth, const QRect &screen)
{
    const int margins = top->contentsMargins().left() + top->contentsMargins().right();
    const int buttonsWidth = (3 + 1) * TMsgDlg::ButtonGap + 3 * TMsgDlg::ButtonWidth;
    const int maxDialogWidth = std::max(screen.width() * 2 / 3, std::min(buttonsWidth, screen.width()));
    const int maxTextWidth = std::max(maxDialogWidth - margins - iconWidth, 50);
    auto *text = new QLabel(form);
    text->setObjectName(QStringLiteral("Message"));
    text->setTextFormat(Qt::PlainText);
    text->setWordWrap(true);
    const QFontMetrics fm(text->font());
    text->setText(breakableText(Msg, fm, maxTextWidth));
    text->setTextInteractionFlags(Qt::TextSelectableByMouse);
    int naturalWidth = 0;
    for (const QString &line : Msg.split(QLatin1Char('\n')))
        naturalWidth = std::max(naturalWidth, fm.horizontalAdvance(line) + 2);
    const int textWidth = std::min(naturalWidth, maxTextWidth);
    text->setMinimumWidth(textWidth);
    text->setMaximumWidth(maxTextWidth);
    const int textHeight = text->heightForWidth(textWidth);
    const int maxTextHeight = std::max(screen.height() * 2 / 3 - 2 * TMsgDlg::ButtonHeight, 3 * fm.height());
    if (textHeight <= maxTextHeight) {
        top->addWidget(text, 1);
        return text;
    }
    auto *scroll = new QScrollArea(form);
    scroll->setObjectName(QStringLiteral("MessageScroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidgetResizable(true);
    scroll->setWidget(text);
    const int bar = scroll->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, scroll) + 2;
    const int innerWidth = std::max(std::min(textWidth, maxTextWidth - bar), 50);
    text->setMinimumWidth(innerWidth);
    text->setMaximumWidth(std::max(maxTextWidth - bar, 50));
    scroll->setMinimumWidth(innerWidth + bar);
    scroll->setMaximumWidth(std::max(maxTextWidth, innerWidth + bar));
    scroll->setFixedHeight(maxTextHeight);
    top->addWidget(scroll, 1);
    return text;
}

// The row of count buttons with the given captions; the answer is the number of the button
// pressed. A glyph of -1 leaves that button without its standard symbol.
TButtonRow *addButtons(TMsgDlgForm *form, int count, const QString (&captions)[3], const qint32 (&glyphs)[3])
{
    auto *row = new TButtonRow(form);
    row->setObjectName(QStringLiteral("Buttons"));
    QStyle *st = form->style();
    for (int k = 0; k < count; ++k) {
        auto *b = new QPushButton(captions[k], row);
        b->setObjectName(QStringLiteral("Btn%1").arg(k + 1));
        b->setAutoDefault(true);
        b->setFixedSize(TMsgDlg::ButtonWidth, TMsgDlg::ButtonHeight);
        if (glyphs[k] != -1)
            b->setIcon(st->standardIcon(kButtonSymbols[count - 1][k], nullptr, b));
        const int result = k + 1;
        QObject::connect(b, &QPushButton::clicked, form, [form, result]() { form->done(result); });
        row->Buttons.append(b);
    }
    return row;
}

} // namespace

TMsgDlg::TMsgDlg(TMsgDlgType DlgType, const QString &Caption, const QString &Msg, const QString &Btn1Caption,
                 const QString &Btn2Caption, const QString &Btn3Caption, qint32 DefaultBtn_, qint32 Glyph1,
                 qint32 Glyph2, qint32 Glyph3)
    : DefaultBtn(DefaultBtn_), m_count(buttonCount(Btn2Caption, Btn3Caption)), m_type(DlgType)
{
    // The standard dialog: icon by type, message, buttons for the count.
    auto *form = new TMsgDlgForm();
    Dlg = form;
    form->setObjectName(QStringLiteral("MsgDlg"));
    QStyle *st = form->style();
    const TTypeLook look = typeLook(DlgType);
    form->setWindowTitle(look.caption ? QString::fromLatin1(look.caption) : QApplication::applicationName());

    auto *outer = new QVBoxLayout(form);
    outer->setContentsMargins(0, 16, 0, 16);
    outer->setSpacing(16);
    auto *top = new QHBoxLayout();
    top->setContentsMargins(16, 0, 16, 0);
    top->setSpacing(12);
    int iconWidth = 0;
    if (look.icon != QStyle::SP_CustomBase) {
        auto *iconLabel = new QLabel(form);
        iconLabel->setObjectName(QStringLiteral("Image"));
        const int sz = st->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, form);
        iconLabel->setPixmap(st->standardIcon(look.icon, nullptr, form).pixmap(sz, sz));
        iconLabel->setAlignment(Qt::AlignTop);
        top->addWidget(iconLabel, 0, Qt::AlignTop);
        iconWidth = sz + top->spacing();
    }
    const QRect screen = availableScreenArea();
    m_message = Msg;
    m_text = addMessage(form, top, Msg, iconWidth, screen);
    outer->addLayout(top);

    TButtonRow *row = addButtons(form, m_count, {Btn1Caption, Btn2Caption, Btn3Caption}, {Glyph1, Glyph2, Glyph3});
    outer->addWidget(row);
    Btn1 = row->Buttons.value(0);
    Btn2 = row->Buttons.value(1);
    Btn3 = row->Buttons.value(2);
    if (Btn2)
        QWidget::setTabOrder(Btn1, Btn2);
    if (Btn3)
        QWidget::setTabOrder(Btn2, Btn3);

    // Keyboard: the OK-role button is the default, Escape presses the Cancel-role button.
    QPushButton *okRole = m_count == 3 ? Btn2 : Btn1;
    okRole->setDefault(true);
    form->EscapeButton = m_count == 1 ? Btn1 : (m_count == 2 ? Btn2 : Btn3);
    form->CloseResult = CloseResult();

    // On top, at least as wide as the row of buttons, under the caller's caption.
    form->setWindowFlag(Qt::WindowStaysOnTopHint, true);
    form->setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    form->setModal(true);
    form->setMinimumWidth(row->RequiredWidth());
    form->setWindowTitle(Caption);
    form->adjustSize();
    // Placed within the screen, centred on it.
    const QSize size = form->size().expandedTo(form->minimumSizeHint()).boundedTo(screen.size());
    form->resize(size);
    form->move(screen.left() + (screen.width() - size.width()) / 2,
               screen.top() + (screen.height() - size.height()) / 2);
}

TMsgDlg::~TMsgDlg()
{
    delete Dlg;
    Dlg = nullptr;
}

QString TMsgDlg::MessageText() const
{
    return m_text ? m_message : QString();
}

QPushButton *TMsgDlg::Button(int k) const
{
    switch (k) {
    case 1: return Btn1;
    case 2: return Btn2;
    case 3: return Btn3;
    default: return nullptr;
    }
}

int TMsgDlg::CloseResult() const
{
    return m_count == 3 ? 3 : 2;
}

void TMsgDlg::FormShow(QObject *)
{
    if (QPushButton *b = Button(DefaultBtn))
        b->setFocus(Qt::OtherFocusReason);
}

void TMsgDlg::BindFormShow()
{
    if (!m_showFilter && Dlg) {
        m_showFilter = new TShowFilter(this, Dlg);
        Dlg->installEventFilter(m_showFilter);
    }
}

int TMsgDlg::ShowModal()
{
    if (!Dlg)
        return 0;
    BindFormShow();
    TAnswerHook hook;
    {
        std::lock_guard<std::mutex> lk(g_hookMutex);
        hook = g_hook;
    }
    if (hook) {
        const int k = hook(*this);
        if (QPushButton *b = Button(k))
            b->click();
        else
            Dlg->reject();
        return Dlg->result();
    }
    return Dlg->exec();
}

void TMsgDlg::SetAnswerHook(TAnswerHook hook)
{
    std::lock_guard<std::mutex> lk(g_hookMutex);
    g_hook = std::move(hook);
}

bool TMsgDlg::HasAnswerHook()
{
    std::lock_guard<std::mutex> lk(g_hookMutex);
    return bool(g_hook);
}
