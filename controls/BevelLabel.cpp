#include "controls/BevelLabel.h"

#include <QEnterEvent>
#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

namespace BevelLabel {

TCaptionProperty::TCaptionProperty() : FShadow(std::make_unique<TShadowProperty>())
{
    FShadow->OnChange = [this](TPersistent *) {
        if (OnChange)
            OnChange(this);
    };
}

} // namespace BevelLabel

using namespace BevelLabel;

namespace {

TColor NotBlack(TColor c)
{
    return c == 0 ? 0x000001 : c;
}

} // namespace

TBevelLabel::TBevelLabel(QWidget *parent)
    : QWidget(parent),
      LabelShape(std::make_unique<TShapeProperty>()),
      LabelBorder(std::make_unique<TBorderProp>()),
      LabelBevelInner(std::make_unique<TBevelProp>()),
      LabelBevelOuter(std::make_unique<TBevelProp>()),
      LabelFill(std::make_unique<TFillProperty>()),
      CaptionProp(std::make_unique<TCaptionProperty>()),
      Label3DFrame(std::make_unique<TFrame3D>())
{
    resize(70, 15);
    LabelBevelOuter->SetbpStyle(bsLowered);
    auto repaintLater = [this](TPersistent *) { update(); };
    LabelShape->OnChange = repaintLater;
    LabelBorder->OnChange = repaintLater;
    LabelBevelInner->OnChange = repaintLater;
    LabelBevelOuter->OnChange = repaintLater;
    LabelFill->OnChange = repaintLater;
    CaptionProp->OnChange = repaintLater;
    Label3DFrame->OnChange = repaintLater;
}

TBevelLabel::~TBevelLabel() = default;

void TBevelLabel::SetCaption(const QString &v)
{
    if (v == FCaption)
        return;
    FCaption = v;
    if (isVisible())
        repaint();
}

void TBevelLabel::SetFontColor(TColor v)
{
    if (v == FFontColor)
        return;
    FFontColor = v;
    update();
}

void TBevelLabel::changeEvent(QEvent *e)
{
    if (e->type() == QEvent::FontChange || e->type() == QEvent::EnabledChange)
        update();
    QWidget::changeEvent(e);
}

QImage TBevelLabel::RenderLabel() const
{
    QImage img(std::max(1, width()), std::max(1, height()), QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing, false);
    const int W = width(), H = height();
    TRect R(0, 0, W, H);
    const TPanelShape shape = LabelShape->shShape();
    const int edge = LabelShape->shEdge();

    // fill
    if (LabelFill->fpKind() == fkNone) {
        p.save();
        p.setClipPath(PanelShapePath(R, shape, edge, edge));
        p.fillRect(R.ToQRect(), ColorToQColor(LabelFill->fpColor1()));
        p.restore();
    } else if (LabelFill->fpStyle() == gs3D) {
        DrawShading3D(&p, R, LabelFill->fpColor1(), LabelFill->fpColor2(), H / 2 + H % 2, edge, shape, 0, false);
    } else {
        FillGradientEx(&p, R, LabelFill->fpColor1(), LabelFill->fpColor2(), LabelFill->fpStyle(),
                       LabelFill->fpKind() == fkSym);
    }

    // border
    if (LabelBorder->fpWidth() > 0) {
        DrawShapeOutline(&p, R, shape, edge, edge, NotBlack(LabelBorder->fpColor()), LabelBorder->fpWidth());
        R.Inflate(-LabelBorder->fpWidth(), -LabelBorder->fpWidth());
    }

    // bevels or the 3D frame (rectangles only)
    const bool frame3D = Label3DFrame->frKind() != fkNone;
    if (shape == psRect) {
        TRect R3 = R;
        if (!frame3D) {
            LedLabel::DrawBevels(&p, R3, *LabelBevelOuter, *LabelBevelInner);
        } else {
            const int fw = Label3DFrame->frWidth();
            if (Label3DFrame->frKind() == fkSym) {
                DrawShading3D(&p, R3, Label3DFrame->frColor1(), Label3DFrame->frColor2(), fw / 2, 0, 0, 0, true);
                R3.Inflate(-(fw / 2), -(fw / 2));
                DrawShading3D(&p, R3, Label3DFrame->frColor2(), Label3DFrame->frColor1(), fw - fw / 2, 0, 0, 0, true);
            } else {
                DrawShading3D(&p, R3, Label3DFrame->frColor1(), Label3DFrame->frColor2(), fw, 0, 0, 0, true);
            }
        }
    }

    // caption, placed on the full bounds
    if (!FCaption.isEmpty()) {
        p.setFont(font());
        const QFontMetrics fm(font());
        const bool enabled = isEnabled();
        const QColor textColor = ColorToQColor(enabled ? FFontColor : 0x808080);
        const int inset = frame3D ? Label3DFrame->frWidth() + LabelBorder->fpWidth()
                                  : LabelBevelOuter->bpWidth() + LabelBevelInner->bpWidth() + LabelBorder->fpWidth();
        const TShadowProperty *sh = CaptionProp->cpShadow();
        const int xpos = CaptionProp->cpXpos(), ypos = CaptionProp->cpYpos();
        auto xFor = [&](int tw) {
            switch (CaptionProp->cpAlignment()) {
            case caLeft: return xpos + inset;
            case caRight: return W - tw + xpos - inset;
            case caCenter: return W / 2 - tw / 2 + xpos;
            default: return xpos;
            }
        };
        auto drawAt = [&](int x, int y, const QString &s) {
            if (enabled && sh->spShadow()) {
                p.setPen(ColorToQColor(sh->spColor()));
                p.drawText(QPoint(x + sh->spDx(), y + sh->spDy() + fm.ascent()), s);
            } else if (!enabled) {
                p.setPen(ColorToQColor(0xFFFFFF));
                p.drawText(QPoint(x + 1, y + 1 + fm.ascent()), s);
            }
            p.setPen(textColor);
            p.drawText(QPoint(x, y + fm.ascent()), s);
        };
        if (CaptionProp->cpStyle() == cdVertical) {
            const int tw = fm.horizontalAdvance(FCaption), th = fm.height();
            int y;
            switch (CaptionProp->cpVertAlign()) {
            case cvTop: y = ypos + inset; break;
            case cvBottom: y = H - th + ypos - inset; break;
            case cvMiddle: y = H / 2 - th / 2 + ypos; break;
            default: y = ypos; break;
            }
            drawAt(xFor(tw), y, FCaption);
        } else {
            const int total = int(FCaption.size()) * fm.height();
            int y;
            if (CaptionProp->cpAlignment() == caCustom) {
                y = 1 + ypos;
            } else {
                // never above the parent's top edge
                y = H / 2 - total / 2 + ypos;
                y = std::max(y, -this->y());
            }
            for (const QChar ch : FCaption) {
                const QString s(ch);
                drawAt(xFor(fm.horizontalAdvance(s)), y, s);
                y += fm.height();
            }
        }
    }
    p.end();
    return img;
}

void TBevelLabel::paintEvent(QPaintEvent *)
{
    QWidget *par = parentWidget();
    if (!par || !par->isVisible())
        return;
    const QImage img = RenderLabel();
    QPainter p(this);
    p.setClipPath(PanelShapePath(TRect(0, 0, width(), height()), LabelShape->shShape(), LabelShape->shEdge(),
                                 LabelShape->shEdge()));
    p.drawImage(QPoint(0, 0), img);
}

void TBevelLabel::mousePressEvent(QMouseEvent *e)
{
    const QPoint pt = e->position().toPoint();
    if (e->button() == Qt::LeftButton)
        FPressed = true;
    emit OnMouseDown(this, e->button(), e->modifiers(), pt.x(), pt.y());
    e->accept();
}

void TBevelLabel::mouseMoveEvent(QMouseEvent *e)
{
    const QPoint pt = e->position().toPoint();
    emit OnMouseMove(this, e->modifiers(), pt.x(), pt.y());
    QWidget::mouseMoveEvent(e);
}

void TBevelLabel::mouseReleaseEvent(QMouseEvent *e)
{
    const QPoint pt = e->position().toPoint();
    emit OnMouseUp(this, e->button(), e->modifiers(), pt.x(), pt.y());
    if (e->button() == Qt::LeftButton && FPressed && rect().contains(pt))
        emit OnClick(this);
    if (e->button() == Qt::LeftButton)
        FPressed = false;
    e->accept();
}

void TBevelLabel::mouseDoubleClickEvent(QMouseEvent *e)
{
    if (e->button() == Qt::LeftButton)
        emit OnDblClick(this);
    e->accept();
}

void TBevelLabel::enterEvent(QEnterEvent *e)
{
    QWidget::enterEvent(e);
    emit OnMouseEnter(this);
}

void TBevelLabel::leaveEvent(QEvent *e)
{
    QWidget::leaveEvent(e);
    emit OnMouseLeave(this);
}
