/*
 * Paints a shaped panel and drives the looks of tool buttons built on it. The setters of the
 * property parts wired up in the constructor lead to Changed(), which asks for a repaint;
 * paintEvent then composes the whole face anew with RenderFace and stamps it through the shape.
 * Hovering is held in FInside, which the enter and leave handlers and a polling timer share. The
 * button presets change only properties, font colour and cursor, so they reach the screen by the
 * same path.
 */
#include "controls/CanvasPanelEx.h"

#include <QEvent>
#include <QPainter>
#include <QTimer>

namespace CanvasPanelEx {

// Copies through the setters, so the target's own OnChange handler hears of the new values.
// OnChange itself is not copied.
void TImageProperty::Assign(const TImageProperty &s)
{
    SetipImage(s.ipImage());
    SetipLeft(s.ipLeft());
    SetipTop(s.ipTop());
    SetipGrayScale(s.ipGrayScale());
}

void TShapeProperty::Assign(const TShapeProperty &s)
{
    SetshShape(s.shShape());
    SetshEdgeX(s.shEdgeX());
    SetshEdgeY(s.shEdgeY());
}

// The glow switch cpLightEffect is left as it is in the target.
void TCaptionProperty::Assign(const TCaptionProperty &s)
{
    SetcpAlignment(s.cpAlignment());
    SetcpStyle(s.cpStyle());
    SetcpXpos(s.cpXpos());
    SetcpYpos(s.cpYpos());
}

// SetleOn ignores its argument, so the target's leOn stays false whatever the source holds.
void TLightEffectProperty::Assign(const TLightEffectProperty &s)
{
    SetleOn(s.leOn());
    SetleLuminance(s.leLuminance());
    SetleStep(s.leStep());
    SetleTimer(s.leTimer());
}

} // namespace CanvasPanelEx

using namespace CanvasPanelEx;

TCanvasPanelEx::TCanvasPanelEx(QWidget *parent)
    : TBevelControl(parent), Fill(std::make_unique<TFillProperty>()), ImageProp(std::make_unique<TImageProperty>()),
      CaptionProp(std::make_unique<TCaptionProperty>()), PanelMain(std::make_unique<TCanvasPanelMain>()),
      BevelProp(std::make_unique<TBevelProp>()), Shape(std::make_unique<TShapeProperty>()),
      LightEffect(std::make_unique<TLightEffectProperty>())
{
    resize(185, 40);
    setFont(font()); // the panel keeps a font of its own
    // These defaults are set before the handlers below are attached, so they reach no handler.
    // That is why UpdateClientRect is called by hand afterwards.
    PanelMain->SetbmBkgndColor(clActiveBorder);
    PanelMain->SetbmBorderLineColor(0x000000);
    PanelMain->SetbmBorderLineWidth(1);
    BevelProp->SetbpColor1(0x808080);
    BevelProp->SetbpColor2(0xFFFFFF);
    BevelProp->SetbpWidth(1);

    auto changed = [this](TPersistent *) { Changed(); };
    Fill->OnChange = changed;
    ImageProp->OnChange = changed;
    CaptionProp->OnChange = changed;
    BevelProp->OnChange = changed;
    Shape->OnChange = changed;
    // The border width decides the contents margins, so this part needs more than a repaint.
    PanelMain->OnChange = [this](TPersistent *) {
        UpdateClientRect();
        Changed();
    };
    UpdateClientRect();

    // The timer is a child of the panel, so Qt deletes it with the panel. It runs only between a
    // reported enter and the end of the hover.
    FHoverTimer = new QTimer(this);
    FHoverTimer->setInterval(200);
    connect(FHoverTimer, &QTimer::timeout, this, [this]() { HoverCheck(); });
}

TCanvasPanelEx::~TCanvasPanelEx()
{
    FHoverTimer->stop();
}

void TCanvasPanelEx::Changed()
{
    // update() only queues a paint event, so several property changes in a row, as in a preset,
    // are merged into one repaint.
    update();
}

void TCanvasPanelEx::UpdateClientRect()
{
    // A border of 3 gives margins of 3 on all four sides; a negative width counts as 0.
    const int w = std::max(0, int(PanelMain->bmBorderLineWidth()));
    setContentsMargins(w, w, w, w);
}

void TCanvasPanelEx::SetCaption(const QString &v)
{
    if (v == FCaption)
        return;
    FCaption = v;
    Changed();
}

void TCanvasPanelEx::SetPicture(const QImage &v)
{
    // A null image clears both copies, so neither the colour nor the grey picture is drawn any
    // more.
    if (v.isNull()) {
        FPicture = QImage();
        FGrayPicture = QImage();
        Changed();
        return;
    }
    // This format holds one QRgb per pixel, which the scan line access below relies on.
    QImage pic = v.convertToFormat(QImage::Format_ARGB32);
    if (!v.hasAlphaChannel() && pic.height() > 0 && pic.width() > 0) {
        // transparent where the picture has the colour of its bottom-left pixel
        const QRgb key = pic.pixel(0, pic.height() - 1);
        // The key colour was read before this loop because the loop clears that very pixel. Only
        // exact matches become 0, which is fully transparent; near shades stay opaque.
        for (int y = 0; y < pic.height(); ++y) {
            QRgb *line = reinterpret_cast<QRgb *>(pic.scanLine(y));
            for (int x = 0; x < pic.width(); ++x)
                if (line[x] == key)
                    line[x] = 0;
        }
    }
    FPicture = pic;
    // A deep copy, so that greying leaves the pixels of FPicture alone.
    FGrayPicture = pic.copy();
    MakeGrayScale(&FGrayPicture);
    Changed();
}

void TCanvasPanelEx::SetBkgndPicture(const QImage &v)
{
    if (v == FBkgndPicture)
        return;
    FBkgndPicture = v;
    Changed();
}

void TCanvasPanelEx::SetHitTest(THitTest v)
{
    SetOwnHitTest(v);
}

void TCanvasPanelEx::SetFontColor(TColor v)
{
    if (v == FFontColor)
        return;
    FFontColor = v;
    Changed();
}

void TCanvasPanelEx::changeEvent(QEvent *e)
{
    // RenderFace draws the caption with the widget's font and enabled state, so a change of either
    // makes the painted face stale.
    if (e->type() == QEvent::FontChange || e->type() == QEvent::EnabledChange)
        update();
    TBevelControl::changeEvent(e);
}

QImage TCanvasPanelEx::RenderFace() const
{
    // The parts are painted from back to front, and R shrinks on the way. With a 185 x 40 panel, a
    // border of 1 and a bevel of 1, the bevel starts 1 pixel in and the caption gets the area 2
    // pixels in.
    QImage B = BlankControlImage(this);
    QPainter p(&B);
    p.setRenderHint(QPainter::Antialiasing, false);
    const int borderW = PanelMain->bmBorderLineWidth();
    TRect R(0, 0, width(), height());

    // 1. the face
    TRect face = R;
    // A rounded or elliptic face is drawn one pixel smaller on each side, whatever the border
    // width; the border line still follows the full rectangle.
    if (Shape->shShape() != psRect && borderW > 0)
        face.Inflate(-1, -1);
    FillShapeFace(&p, face, Shape->shShape(), Shape->shEdgeX(), Shape->shEdgeY(), Fill->fpKind(), Fill->fpStyle(),
                  PanelMain->bmBkgndColor(), Fill->fpColor1(), Fill->fpColor2(), height());

    // 2. the border line, inside the client rectangle
    if (borderW > 0) {
        DrawShapeOutline(&p, R, Shape->shShape(), Shape->shEdgeX(), Shape->shEdgeY(),
                         NotBlack(PanelMain->bmBorderLineColor()), borderW);
        R.Inflate(-borderW, -borderW);
    }

    // 3. the bevel
    if (BevelProp->bpWidth() > 0)
        Frame3D(&p, R, BevelProp->bpColor1(), BevelProp->bpColor2(), BevelProp->bpWidth());

    // 4. the caption, placed on what the border and the bevel leave; a stacked caption starts
    // no higher than the panel's top
    DrawPartCaption(p, font(), FCaption, *CaptionProp, {R, BevelProp->bpWidth() + borderW, 0, true}, isEnabled(),
                    FFontColor);

    // 5. the image
    if (ImageProp->ipImage()) {
        // The image is painted last and covers the caption where they overlap. Its position counts
        // from the panel's corner, not from inside the border.
        const QImage &img = ImageProp->ipGrayScale() ? FGrayPicture : FPicture;
        if (!img.isNull())
            p.drawImage(QPoint(ImageProp->ipLeft(), ImageProp->ipTop()), img);
    }
    p.end();
    return B;
}

void TCanvasPanelEx::paintEvent(QPaintEvent *)
{
    if (!ParentShown(this))
        return;
    // Shape and edges must be the ones RenderFace used, otherwise the cut would not follow the
    // painted face.
    StampThroughShape(this, RenderFace(), Shape->shShape(), Shape->shEdgeX(), Shape->shEdgeY(), true);
}

void TCanvasPanelEx::MouseEnterMsg()
{
    if (FInside)
        return;
    // The state is set before the signal goes out, so a handler that asks PointerInside() gets
    // true. Further enters are swallowed until the hover has ended.
    FInside = true;
    FHoverTimer->start();
    emit OnMouseEnter(this);
}

void TCanvasPanelEx::MouseLeaveMsg()
{
    // the pointer still inside: it moved onto a child
    if (PointerInClient())
        return;
    // a reported leave ends the hover, so that the next enter is reported again
    FHoverTimer->stop();
    FInside = false;
    emit OnMouseLeave(this);
}

// Polls every 200 ms during a hover. MouseLeaveMsg keeps the hover while the pointer is over a
// child, so a later exit from there is noticed here.
void TCanvasPanelEx::HoverCheck()
{
    if (PointerInClient())
        return;
    MouseLeaveMsg();
    FHoverTimer->stop();
    FInside = false;
}

// ---------------------------------------------------------------- presets

namespace {

// A gray of 0 or 1 selects the colour or grey picture and a negative one keeps the current choice.
// A cursor of 1 sets the hand, 0 restores the default and other values keep it.
void ApplyLook(TCanvasPanelEx *p, int gray, TColor c1, TColor c2, TColor font, int cursor)
{
    if (gray >= 0)
        p->ImageProp->SetipGrayScale(gray != 0);
    p->Fill->SetfpColor2(c2);
    p->Fill->SetfpColor1(c1);
    p->SetFontColor(font);
    if (cursor == 1)
        p->setCursor(Qt::PointingHandCursor);
    else if (cursor == 0)
        p->unsetCursor();
}

bool Latched(const TCanvasPanelEx *p)
{
    // The tag is read at each event, so a button can be latched or released after it has been
    // wired.
    return GetTag(p) == 1;
}

} // namespace

// Works on a latched button too, unlike the hover presets, so it can be called before or after the
// tag is set.
void CanvasBtnSetOn(TCanvasPanelEx *p)
{
    if (p)
        ApplyLook(p, 0, 0xBADDBA, 0xFFFFFF, 0x800000, 1);
}

void CanvasBtnSetGreen(TCanvasPanelEx *p)
{
    if (p)
        ApplyLook(p, 0, 0x008000, 0x00FF00, 0x800000, 1);
}

void CanvasBtnMouseEnter(TCanvasPanelEx *p)
{
    if (p && !Latched(p))
        ApplyLook(p, 0, 0xCCBABA, 0xFFFFFF, 0x800000, 1);
}

void CanvasBtnSetOff(TCanvasPanelEx *p)
{
    // While the tag is 1 this does nothing, so clear the tag first when a latched button is to go
    // dark.
    if (p && !Latched(p))
        ApplyLook(p, 1, 0x7C7C7C, 0xCACACA, 0x800000, 0);
}

void CanvasBtnMouseDown(TCanvasPanelEx *p)
{
    // The two -1 arguments leave picture and cursor as the hover look set them.
    if (p && !Latched(p))
        ApplyLook(p, -1, 0xAA6666, 0xFFE8E8, 0xFFFF00, -1);
}

void CanvasBtnMouseUp(TCanvasPanelEx *p)
{
    // Goes back to the colours of the enter preset, not to the off look.
    if (p && !Latched(p))
        ApplyLook(p, 0, 0xCCBABA, 0xFFFFFF, 0x800000, -1);
}

// Call it once per panel: a second call would add a second set of connections and run each preset
// twice. The connections end with the panel, which is both sender and context.
void WireCanvasButton(TCanvasPanelEx *p)
{
    if (!p)
        return;
    QObject::connect(p, &TOwnControl::OnMouseEnter, p, [p](QObject *) { CanvasBtnMouseEnter(p); });
    QObject::connect(p, &TOwnControl::OnMouseLeave, p, [p](QObject *) { CanvasBtnSetOff(p); });
    QObject::connect(p, &TOwnControl::OnMouseDown, p,
                     [p](QObject *, Qt::MouseButton, Qt::KeyboardModifiers, int, int) { CanvasBtnMouseDown(p); });
    QObject::connect(p, &TOwnControl::OnMouseUp, p,
                     [p](QObject *, Qt::MouseButton, Qt::KeyboardModifiers, int, int) { CanvasBtnMouseUp(p); });
}
