// Helpers of the control tests: a shown host window with a known background colour, pixel
// reads as $BBGGRR values, and a paint counter.
#pragma once

#include "controls/colorutil.h"

#include <QEvent>
#include <QImage>
#include <QObject>
#include <QPalette>
#include <QWidget>
#include <algorithm>
#include <cstdlib>
#include <memory>

namespace ctltest {

// The pixel at (x, y) as $BBGGRR.
inline TColor At(const QImage &img, int x, int y)
{
    return QColorToColor(QColor::fromRgba(img.pixel(x, y)));
}

inline int Alpha(const QImage &img, int x, int y)
{
    return qAlpha(img.pixel(x, y));
}

// Largest per-channel difference between two colours.
inline int ColorDist(TColor a, TColor b)
{
    const int dr = std::abs(int(a & 0xFF) - int(b & 0xFF));
    const int dg = std::abs(int((a >> 8) & 0xFF) - int((b >> 8) & 0xFF));
    const int db = std::abs(int((a >> 16) & 0xFF) - int((b >> 16) & 0xFF));
    return std::max({dr, dg, db});
}

// Whether the image holds a pixel of exactly this colour.
inline bool Contains(const QImage &img, TColor c)
{
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            if (At(img, x, y) == c)
                return true;
    return false;
}

// A shown top-level window filled with one colour.
class Host {
public:
    explicit Host(TColor background = 0x204060, int w = 300, int h = 200) : W(std::make_unique<QWidget>())
    {
        QPalette pal = W->palette();
        pal.setColor(QPalette::Window, ColorToQColor(background));
        W->setPalette(pal);
        W->setAutoFillBackground(true);
        W->resize(w, h);
        W->show();
    }
    // What the host shows, cropped to a child's geometry when one is given.
    QImage Grab(const QWidget *child = nullptr) const
    {
        const QImage all = W->grab().toImage().convertToFormat(QImage::Format_ARGB32);
        if (!child)
            return all;
        return all.copy(QRect(child->mapTo(W.get(), QPoint(0, 0)), child->size()));
    }
    std::unique_ptr<QWidget> W;
};

// Counts the paint events a widget receives.
class PaintCounter : public QObject {
public:
    explicit PaintCounter(QWidget *w) : QObject(w) { w->installEventFilter(this); }
    int Count = 0;

protected:
    bool eventFilter(QObject *, QEvent *e) override
    {
        if (e->type() == QEvent::Paint)
            ++Count;
        return false;
    }
};

} // namespace ctltest
