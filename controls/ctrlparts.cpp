/*
 * Gives the controls their mouse events and their shared painting steps. Press and release run the
 * left-button hook first, then the signal, then the After hook, and a click is decided last, with
 * the help of FPressedInControl. For painting, BlankControlImage supplies a transparent buffer,
 * FillShapeFace and DrawPartCaption draw with the painter they are given, and StampThroughShape
 * puts an image on the widget, cut to its shape.
 */
#include "controls/ctrlparts.h"

#include <QEnterEvent>
#include <QFontMetrics>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>

// ---------------------------------------------------------------- TMouseControl

void TMouseControl::mousePressEvent(QMouseEvent *e)
{
    const QPoint p = e->position().toPoint();
    if (e->button() == Qt::LeftButton) {
        FPressedInControl = true;
        LeftButtonDown(e);
    }
    emit OnMouseDown(this, e->button(), e->modifiers(), p.x(), p.y());
    AfterMouseDown(e->button(), p.x(), p.y());
    e->accept();
}

void TMouseControl::mouseMoveEvent(QMouseEvent *e)
{
    const QPoint p = e->position().toPoint();
    emit OnMouseMove(this, e->modifiers(), p.x(), p.y());
    AfterMouseMove(p.x(), p.y());
    e->accept();
}

void TMouseControl::mouseReleaseEvent(QMouseEvent *e)
{
    const QPoint p = e->position().toPoint();
    // Saved before the reset, since the click test comes after the hooks and the signal. A click
    // needs a left press taken here, ClickAllowed and a release inside the control: at width 80, x
    // = 79 counts and x = 80 does not.
    const bool wasPressed = FPressedInControl;
    if (e->button() == Qt::LeftButton) {
        FPressedInControl = false;
        LeftButtonUp(e);
    }
    emit OnMouseUp(this, e->button(), e->modifiers(), p.x(), p.y());
    AfterMouseUp(e->button());
    if (e->button() == Qt::LeftButton && wasPressed && ClickAllowed() && rect().contains(p))
        emit OnClick(this);
    e->accept();
}

// Neither sets FPressedInControl nor emits OnMouseDown, so by itself it leads to no second OnClick
// on the release that follows.
void TMouseControl::mouseDoubleClickEvent(QMouseEvent *e)
{
    if (e->button() == Qt::LeftButton) {
        LeftButtonDblClick(e);
        emit OnDblClick(this);
    }
    e->accept();
}

void TMouseControl::enterEvent(QEnterEvent *e)
{
    QWidget::enterEvent(e);
    MouseEnterMsg();
}

void TMouseControl::leaveEvent(QEvent *e)
{
    QWidget::leaveEvent(e);
    MouseLeaveMsg();
}

void TMouseControl::MouseEnterMsg()
{
    emit OnMouseEnter(this);
}

void TMouseControl::MouseLeaveMsg()
{
    emit OnMouseLeave(this);
}

// ---------------------------------------------------------------- parts

namespace CtrlParts {

void TFillProperty::Assign(const TFillProperty &s)
{
    SetfpStyle(s.fpStyle());
    SetfpKind(s.fpKind());
    SetfpColor1(s.fpColor1());
    SetfpColor2(s.fpColor2());
}

void TShadowProperty::Assign(const TShadowProperty &s)
{
    SetspColor(s.spColor());
    SetspDy(s.spDy());
    SetspDx(s.spDx());
    SetspShadow(s.spShadow());
}

TCaptionPart::TCaptionPart(TCaptionVertAlign vertAlign)
    : FVertAlign(vertAlign), FShadow(std::make_unique<TShadowProperty>())
{
    // the shadow's changes reach the caption's owner
    FShadow->OnChange = [this](TPersistent *) {
        if (OnChange)
            OnChange(this);
    };
}

} // namespace CtrlParts

// ---------------------------------------------------------------- painting steps

void FillShapeFace(QPainter *p, const TRect &r, TPanelShape shape, int edgeX, int edgeY, TFillKind kind,
                   TGradStyle style, TColor solid, TColor c1, TColor c2, int clientHeight)
{
    if (kind == fkNone) {
        p->save();
        p->setClipPath(PanelShapePath(r, shape, edgeX, edgeY));
        p->fillRect(r.ToQRect(), ColorToQColor(solid));
        p->restore();
    } else if (style == gs3D) {
        // Half the height, rounded up: 25 gives 13.
        DrawShading3D(p, r, c1, c2, clientHeight / 2 + clientHeight % 2, edgeX, shape, 0, false);
    } else {
        // No clip is set and the shape is not passed on, so cutting the corners is left to a later
        // step such as StampThroughShape.
        FillGradientEx(p, r, c1, c2, style, kind == fkSym);
    }
}

void DrawPartCaption(QPainter &p, const QFont &font, const QString &caption, const CtrlParts::TCaptionPart &cp,
                     const TCaptionBox &box, bool enabled, TColor fontColor)
{
    if (caption.isEmpty())
        return;
    p.setFont(font);
    const QFontMetrics fm(font);
    const QColor textColor = ColorToQColor(enabled ? fontColor : 0x808080);
    const TRect &R = box.Box;
    const int w = R.Width(), h = R.Height();
    const int inset = box.Inset;
    const CtrlParts::TShadowProperty *sh = cp.cpShadow();
    // Custom alignment falls to the default case and ignores the inset. Right-aligned with Right
    // 100, a text 30 wide, inset 4 and cpXpos 0, x is 66.
    auto xFor = [&](int tw) {
        switch (cp.cpAlignment()) {
        case caLeft: return R.Left + cp.cpXpos() + inset;
        case caRight: return R.Right + cp.cpXpos() - tw - inset;
        case caCenter: return R.Left + w / 2 + cp.cpXpos() - tw / 2;
        default: return R.Left + cp.cpXpos();
        }
    };
    // y is the top of the text line
    auto drawAt = [&](int x, int y, const QString &s, bool stacked) {
        // A disabled caption swaps its own shadow for a white copy one pixel right and down, under
        // the grey text; stacked letters get the grey alone.
        if (enabled && sh->spShadow()) {
            p.setPen(ColorToQColor(sh->spColor()));
            p.drawText(QPoint(x + sh->spDx(), y + sh->spDy() + fm.ascent()), s);
        } else if (!enabled && !stacked) {
            p.setPen(ColorToQColor(0xFFFFFF));
            p.drawText(QPoint(x + 1, y + 1 + fm.ascent()), s);
        }
        p.setPen(textColor);
        p.drawText(QPoint(x, y + fm.ascent()), s);
    };
    // cdVertical is drawn as one horizontal line; any other style stacks the characters, one per
    // row.
    if (cp.cpStyle() == cdVertical) {
        const int tw = fm.horizontalAdvance(caption), th = fm.height();
        int y;
        switch (cp.cpVertAlign()) {
        case cvTop: y = R.Top + cp.cpYpos() + inset; break;
        case cvBottom: y = R.Bottom + cp.cpYpos() - th - inset; break;
        case cvMiddle: y = R.Top + h / 2 + cp.cpYpos() - th / 2; break;
        default: y = R.Top + cp.cpYpos(); break;
        }
        drawAt(xFor(tw), y, caption, false);
        return;
    }
    const int total = int(caption.size()) * fm.height();
    int y;
    if (cp.cpAlignment() == caCustom) {
        y = R.Top + cp.cpYpos() + 1;
        if (box.ClampCustom)
            y = std::max(y, box.MinTop);
    } else {
        // A stack taller than the box would start above it: five rows of 16 in a height of 40 give
        // 20 - 40 = -20. MinTop then raises the start, so the overflow goes to the bottom.
        y = std::max(R.Top + cp.cpYpos() + h / 2 - total / 2, box.MinTop);
    }
    for (const QChar ch : caption) {
        const QString s(ch);
        drawAt(xFor(fm.horizontalAdvance(s)), y, s, true);
        y += fm.height();
    }
}

QImage BlankControlImage(const QWidget *w)
{
    // At least 1 x 1, because a QImage with a zero side is null and cannot be painted on. The fill
    // is needed since new image memory is uninitialised.
    QImage img(std::max(1, w->width()), std::max(1, w->height()), QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    return img;
}

bool ParentShown(const QWidget *w)
{
    const QWidget *par = w ? w->parentWidget() : nullptr;
    return par && par->isVisible();
}

void StampThroughShape(QWidget *w, const QImage &img, TPanelShape shape, int edgeX, int edgeY, bool fillParentColor)
{
    QPainter p(w);
    if (const QWidget *par = w->parentWidget(); fillParentColor && par) {
        // Must come before the clip, so that the corners outside the shape get the parent's colour
        // too.
        p.fillRect(w->rect(), par->palette().color(par->backgroundRole()));
    }
    p.setClipPath(PanelShapePath(TRect(0, 0, w->width(), w->height()), shape, edgeX, edgeY));
    p.drawImage(QPoint(0, 0), img);
}
