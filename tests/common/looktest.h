// What a GUI test needs to tell whether a user can read a window as drawn: the contrast of two
// colours, the contrast of a control's text against the field it is drawn on (the window drawn
// with and without the text), the width a control's text needs, and a watch that counts a
// widget shown as a window of its own. Header only (the test executables that draw windows link
// Qt Widgets and the suite's controls). GUI thread only.
#pragma once

#include "controls/BevelLabel.h"
#include "controls/LedLabel.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QCheckBox>
#include <QCoreApplication>
#include <QEvent>
#include <QFontMetrics>
#include <QImage>
#include <QLabel>
#include <QRadioButton>
#include <QStyle>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>

namespace zeltest {

// The relative luminance of a colour (0 black, 1 white).
inline double luminance(QRgb c)
{
    auto lin = [](int v) {
        const double s = v / 255.0;
        return s <= 0.03928 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * lin(qRed(c)) + 0.7152 * lin(qGreen(c)) + 0.0722 * lin(qBlue(c));
}

// The WCAG contrast ratio of two colours (1: the same, 21: black on white).
inline double contrast(QRgb a, QRgb b)
{
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// Top drawn with and without the label's text (showText(false) hides it, showText(true) brings
// it back): the highest contrast between a pixel the text changed and the field under it (1 when
// the text cannot be seen at all).
inline double textContrast(QWidget *Top, QWidget *Label, const std::function<void(bool)> &showText)
{
    const QRect r(Label->mapTo(Top, QPoint(0, 0)), Label->size());
    const QImage with = Top->grab(r).toImage().convertToFormat(QImage::Format_RGB32);
    showText(false);
    const QImage without = Top->grab(r).toImage().convertToFormat(QImage::Format_RGB32);
    showText(true);
    double best = 1.0;
    for (int y = 0; y < with.height() && y < without.height(); ++y)
        for (int x = 0; x < with.width() && x < without.width(); ++x)
            if (with.pixel(x, y) != without.pixel(x, y))
                best = std::max(best, contrast(with.pixel(x, y), without.pixel(x, y)));
    return best;
}

// The same for a bevel label's caption.
inline double captionContrast(QWidget *Top, TBevelLabel *Label)
{
    const QString caption = Label->Caption();
    return textContrast(Top, Label, [&](bool on) { Label->SetCaption(on ? caption : QString()); });
}

// The lowest contrast between a bevel label's font colour and its field under the caption (the
// field drawn without the caption, over the box the caption's pixels take): the text is drawn
// on every one of those pixels, so each must leave it readable.
inline double captionFieldContrast(QWidget *Top, TBevelLabel *Label)
{
    const QString caption = Label->Caption();
    const QRect r(Label->mapTo(Top, QPoint(0, 0)), Label->size());
    const QImage with = Top->grab(r).toImage().convertToFormat(QImage::Format_RGB32);
    Label->SetCaption(QString());
    const QImage without = Top->grab(r).toImage().convertToFormat(QImage::Format_RGB32);
    Label->SetCaption(caption);
    QRect box;
    for (int y = 0; y < with.height() && y < without.height(); ++y)
        for (int x = 0; x < with.width() && x < without.width(); ++x)
            if (with.pixel(x, y) != without.pixel(x, y))
                box |= QRect(x, y, 1, 1);
    const TColor c = Label->FontColor(); // $BBGGRR
    const QRgb font = qRgb(int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF));
    double worst = box.isEmpty() ? 1.0 : 21.0;
    for (int y = box.top(); y <= box.bottom() && !box.isEmpty(); ++y)
        for (int x = box.left(); x <= box.right(); ++x)
            worst = std::min(worst, contrast(font, without.pixel(x, y)));
    return worst;
}

// The width the control's text needs, 0 for a control whose width is not checked.
inline int neededWidth(QWidget *w)
{
    const QFontMetrics fm(w->font());
    if (auto *b = qobject_cast<QRadioButton *>(w))
        return w->style()->pixelMetric(QStyle::PM_ExclusiveIndicatorWidth, nullptr, w) +
               w->style()->pixelMetric(QStyle::PM_RadioButtonLabelSpacing, nullptr, w) +
               fm.horizontalAdvance(b->text());
    if (auto *b = qobject_cast<QCheckBox *>(w); b && b->text().isEmpty())
        return w->style()->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, w); // a box alone
    if (auto *b = qobject_cast<QCheckBox *>(w))
        return w->style()->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, w) +
               w->style()->pixelMetric(QStyle::PM_CheckBoxLabelSpacing, nullptr, w) + fm.horizontalAdvance(b->text());
    if (auto *b = qobject_cast<QAbstractButton *>(w)) {
        int need = fm.horizontalAdvance(b->text()) + 4;
        if (!b->icon().isNull())
            need += b->iconSize().width();
        return b->text().isEmpty() && b->icon().isNull() ? 0 : need;
    }
    if (auto *s = qobject_cast<QAbstractSpinBox *>(w))
        return s->minimumSizeHint().width();
    if (auto *l = qobject_cast<TBevelLabel *>(w))
        return l->Caption().isEmpty() ? 0 : fm.horizontalAdvance(l->Caption()) + 4;
    if (auto *l = qobject_cast<QLabel *>(w))
        return l->wordWrap() || l->text().isEmpty() ? 0 : l->minimumSizeHint().width();
    return 0;
}

// With ZEL_PAGE_SNAPSHOTS=<dir>, the window drawn into "<dir>/<Program>_<state>.png".
inline void snapshotLook(QWidget *Form, const char *Program, const char *State)
{
    const QByteArray dir = qgetenv("ZEL_PAGE_SNAPSHOTS");
    if (!dir.isEmpty())
        Form->grab().save(QString::fromLocal8Bit(dir) + QLatin1Char('/') + QLatin1String(Program) + QLatin1Char('_') +
                          QLatin1String(State) + QStringLiteral(".png"));
}

// A panel of a page as Top draws it (a counter bar, a bottom bar): every shown bevel label's
// caption and plain label's text stands out from its field (3:1) and is not narrower than it
// needs; every shown label, LED, button and value field lies inside the widget it sits on, and
// no two of them that share a parent cover each other. ZEL_PAGE_GEOMETRY prints the parts.
inline void checkPanelLook(QWidget *Top, QWidget *Panel)
{
    SCOPED_TRACE(qPrintable(Panel->objectName()));
    ASSERT_TRUE(Panel->isVisibleTo(Top));
    for (TBevelLabel *l : Panel->findChildren<TBevelLabel *>()) {
        if (!l->isVisibleTo(Top) || l->Caption().isEmpty())
            continue;
        EXPECT_GE(captionContrast(Top, l), 3.0)
            << qPrintable(l->objectName()) << " \"" << qPrintable(l->Caption()) << "\"";
    }
    for (QLabel *l : Panel->findChildren<QLabel *>()) {
        if (!l->isVisibleTo(Top) || l->text().isEmpty())
            continue;
        const QString text = l->text();
        EXPECT_GE(textContrast(Top, l, [&](bool on) { l->setText(on ? text : QString()); }), 3.0)
            << qPrintable(l->objectName()) << " \"" << qPrintable(text) << "\"";
    }
    QList<QWidget *> parts;
    for (QWidget *w : Panel->findChildren<QWidget *>())
        if (w->isVisibleTo(Top) &&
            (qobject_cast<TBevelLabel *>(w) || qobject_cast<TLedLabel *>(w) || qobject_cast<QLabel *>(w) ||
             qobject_cast<QAbstractButton *>(w) || qobject_cast<QAbstractSpinBox *>(w) ||
             QByteArray(w->metaObject()->className()) == "TCanvasPanelEx"))
            parts << w;
    for (int i = 0; i < parts.size(); ++i) {
        QWidget *w = parts[i];
        const QString name = w->objectName().isEmpty() ? QLatin1String(w->metaObject()->className()) : w->objectName();
        if (qEnvironmentVariableIsSet("ZEL_PAGE_GEOMETRY"))
            std::printf("%s %d,%d %dx%d need %d\n", qPrintable(name), w->mapTo(Top, QPoint(0, 0)).x(),
                        w->mapTo(Top, QPoint(0, 0)).y(), w->width(), w->height(), neededWidth(w));
        EXPECT_GT(w->width(), 0) << qPrintable(name);
        EXPECT_GE(w->width(), neededWidth(w)) << qPrintable(name);
        EXPECT_TRUE(w->parentWidget()->rect().contains(w->geometry()))
            << qPrintable(name) << " in " << qPrintable(w->parentWidget()->objectName());
        for (int j = i + 1; j < parts.size(); ++j)
            if (parts[j]->parentWidget() == w->parentWidget()) {
                EXPECT_FALSE(w->geometry().intersects(parts[j]->geometry()))
                    << qPrintable(name) << " and " << qPrintable(parts[j]->objectName());
            }
    }
}

// A server's or client's main window header: every shown caption can be read and fits its
// label, and the labels and LEDs of the header frame lie inside its bevel bands without
// covering one another. ZEL_PAGE_GEOMETRY prints the parts' places.
template <class TForm>
void checkHeaderLook(TForm *Form, const char *Program, const char *State)
{
    SCOPED_TRACE(State);
    snapshotLook(Form, Program, State);
    for (TBevelLabel *l : Form->IpMain_Panel->template findChildren<TBevelLabel *>()) {
        if (!l->isVisibleTo(Form) || l->Caption().isEmpty() || l->width() == 0)
            continue;
        EXPECT_GE(captionContrast(Form, l), 4.5)
            << qPrintable(l->objectName()) << " \"" << qPrintable(l->Caption()) << "\"";
        EXPECT_GE(l->width(), neededWidth(l)) << qPrintable(l->objectName());
    }
    QList<QWidget *> parts;
    for (QWidget *w : Form->Main_ColorFrame->template findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
        if (w->isVisibleTo(Form) && w->width() > 0 && (qobject_cast<TBevelLabel *>(w) || qobject_cast<TLedLabel *>(w)))
            parts << w;
    const QRect frame = Form->Main_ColorFrame->rect().adjusted(8, 8, -8, -8);
    if (qEnvironmentVariableIsSet("ZEL_PAGE_GEOMETRY")) {
        std::printf("frame %dx%d\n", frame.width(), frame.height());
        for (QWidget *w : parts)
            std::printf("%s %d,%d %dx%d\n", qPrintable(w->objectName()), w->x(), w->y(), w->width(), w->height());
    }
    for (int i = 0; i < parts.size(); ++i) {
        EXPECT_TRUE(frame.contains(parts[i]->geometry())) << qPrintable(parts[i]->objectName());
        for (int j = i + 1; j < parts.size(); ++j)
            EXPECT_FALSE(parts[i]->geometry().intersects(parts[j]->geometry()))
                << qPrintable(parts[i]->objectName()) << " and " << qPrintable(parts[j]->objectName());
    }
}

// Counts how often a widget of the named class is shown as a window of its own, from the
// watch's making on (an event filter on the whole application).
class WindowShowWatch : public QObject {
public:
    explicit WindowShowWatch(const char *className) : m_class(className) { qApp->installEventFilter(this); }
    int Shown = 0;

protected:
    bool eventFilter(QObject *o, QEvent *e) override
    {
        if (e->type() == QEvent::Show && o->inherits(m_class))
            if (auto *w = qobject_cast<QWidget *>(o); w && w->isWindow())
                ++Shown;
        return false;
    }

private:
    const char *m_class;
};

} // namespace zeltest
