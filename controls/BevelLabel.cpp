/*
 * Composes the label as an image and stamps it on the widget through the label's shape.
 * RenderLabel draws fill, border, bevels or 3D frame, then the caption, so each layer covers the
 * ones before it. The look is held in part objects whose change callbacks ask for a repaint, and
 * each paint reads their current values.
 */
#include "controls/BevelLabel.h"

#include <QEvent>
#include <QPainter>

using namespace BevelLabel;

TBevelLabel::TBevelLabel(QWidget *parent)
    : TMouseControl(parent), LabelShape(std::make_unique<TShapeProperty>()),
      LabelBorder(std::make_unique<TBorderProp>()), LabelBevelInner(std::make_unique<TBevelProp>()),
      LabelBevelOuter(std::make_unique<TBevelProp>()), LabelFill(std::make_unique<TFillProperty>()),
      CaptionProp(std::make_unique<TCaptionProperty>()), Label3DFrame(std::make_unique<TFrame3D>())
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
    // A visible label repaints at once without waiting for the event loop; a hidden one only keeps
    // the text for its next paint.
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
    // The caption is drawn with the widget's font and enabled state, so a change of either needs a
    // new paint.
    if (e->type() == QEvent::FontChange || e->type() == QEvent::EnabledChange)
        update();
    TMouseControl::changeEvent(e);
}

QImage TBevelLabel::RenderLabel() const
{
    QImage img = BlankControlImage(this);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing, false);
    const int W = width(), H = height();
    TRect R(0, 0, W, H);
    const TPanelShape shape = LabelShape->shShape();
    const int edge = LabelShape->shEdge();

    // fill
    FillShapeFace(&p, R, shape, edge, edge, LabelFill->fpKind(), LabelFill->fpStyle(), LabelFill->fpColor1(),
                  LabelFill->fpColor1(), LabelFill->fpColor2(), H);

    // border
    if (LabelBorder->fpWidth() > 0) {
        DrawShapeOutline(&p, R, shape, edge, edge, NotBlack(LabelBorder->fpColor()), LabelBorder->fpWidth());
        // Shrinking R makes the bevels or the frame start inside the border.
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
                // The symmetric frame is two rings with swapped colours; width 5 gives an outer
                // ring of 2 and an inner one of 3.
                DrawShading3D(&p, R3, Label3DFrame->frColor1(), Label3DFrame->frColor2(), fw / 2, 0, 0, 0, true);
                R3.Inflate(-(fw / 2), -(fw / 2));
                DrawShading3D(&p, R3, Label3DFrame->frColor2(), Label3DFrame->frColor1(), fw - fw / 2, 0, 0, 0, true);
            } else {
                DrawShading3D(&p, R3, Label3DFrame->frColor1(), Label3DFrame->frColor2(), fw, 0, 0, 0, true);
            }
        }
    }

    // caption, placed on the full bounds; a stacked caption starts no higher than the
    // parent's top edge
    const int inset = frame3D ? Label3DFrame->frWidth() + LabelBorder->fpWidth()
                              : LabelBevelOuter->bpWidth() + LabelBevelInner->bpWidth() + LabelBorder->fpWidth();
    // -y() is the parent's top edge in label coordinates, -12 for a label at y 12.
    DrawPartCaption(p, font(), FCaption, *CaptionProp, {TRect(0, 0, W, H), inset, -y(), false}, isEnabled(),
                    FFontColor);
    // The painter has to let go of the image before it is returned.
    p.end();
    return img;
}

void TBevelLabel::paintEvent(QPaintEvent *)
{
    if (!ParentShown(this))
        return;
    StampThroughShape(this, RenderLabel(), LabelShape->shShape(), LabelShape->shEdge(), LabelShape->shEdge(), false);
}
