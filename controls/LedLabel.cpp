/*
 * Draws a small status lamp and can let it go out by itself. Changes of state, colour or fill go
 * through UpdateColors, which stores three drawing colours for RenderLed to read; changes of
 * shape, border or bevel only queue a repaint. With auto-off active, SetLedOn starts a timer whose
 * tick switches the LED off again through SetLedOn. The time of going out is kept in FOffTime and
 * blocks the next lighting for a moment.
 */
#include "controls/LedLabel.h"

#include <QPainter>
#include <QTimer>
#include <chrono>

namespace {

qint64 NowMs()
{
    using namespace std::chrono;
    // The steady clock does not jump when the system time is changed. Only differences between two
    // readings mean anything.
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// Colours carry red in the low byte, so 0x0000FF is red. A flat LED uses only the first member,
// other fills the remaining three.
struct TLedShades {
    TColor flat, grad1, grad2, gradSolid;
};

// On and off shades of the built-in colours: flat fill, gradient from, gradient to, and
// the solid colour of a gradient LED.
const TLedShades kOn[6] = {
    {0x0000FF, 0x0000FF, 0x9BCDFF, 0x0000E8}, // red
    {0x00FF00, 0x5BB700, 0x80FF80, 0x00C100}, // green
    {0x00FFFF, 0x00D7D7, 0xCAFFFF, 0x00FFFF}, // yellow
    {0xC0C0C0, 0xC0C0C0, 0xF2F2F2, 0xC0C0C0}, // gray
    {0x0080FF, 0x4080FF, 0xA4D1FF, 0x0080FF}, // orange
    {0xFFFF00, 0xFF8000, 0xFFFF00, 0xC08000}, // blue
};
// Same order as kOn and TColorLed, because one index serves both tables. A new built-in colour
// needs a row in each and a higher bound in UpdateColors.
const TLedShades kOff[6] = {
    {0x000080, 0x000000, 0x000080, 0x000080}, {0x008000, 0x002B00, 0x008000, 0x006600},
    {0x008080, 0x002D2D, 0x008080, 0x002D2D}, {0x808080, 0x333333, 0x808080, 0x808080},
    {0x004E9B, 0x000040, 0x0060BF, 0x003871}, {0x800000, 0x400000, 0xFF0000, 0x800000},
};

} // namespace

namespace LedLabel {

TLedColor::TLedColor() : FCustom(std::make_unique<TCustomColor>()) {}

// The outer bevel comes first and shrinks r, so the inner one lands inside it. With widths 2 and
// 1, r ends up 3 pixels smaller on each side.
void DrawBevels(QPainter *p, TRect &r, const TBevelProp &outer, const TBevelProp &inner)
{
    for (const TBevelProp *b : {&outer, &inner}) {
        if (b->bpWidth() <= 0 || b->bpStyle() == bsNone)
            continue;
        // A lowered bevel is the raised one with its two colours swapped.
        if (b->bpStyle() == bsRaised)
            Frame3D(p, r, b->bpColor1(), b->bpColor2(), b->bpWidth());
        else
            Frame3D(p, r, b->bpColor2(), b->bpColor1(), b->bpWidth());
    }
}

} // namespace LedLabel

using namespace LedLabel;

TLedLabel::TLedLabel(QWidget *parent)
    : TMouseControl(parent), LedColor(std::make_unique<TLedColor>()), LedShape(std::make_unique<TShapeProperty>()),
      LedBorder(std::make_unique<TBorderProp>()), LedBevelInner(std::make_unique<TBevelProp>()),
      LedBevelOuter(std::make_unique<TBevelProp>()), LedFill(std::make_unique<TFillProperty>())
{
    resize(10, 10);
    LedBevelOuter->SetbpStyle(bsLowered);
    auto recolor = [this](TPersistent *) { UpdateColors(); };
    auto repaintLater = [this](TPersistent *) { update(); };
    LedColor->OnChange = recolor;
    // The custom colours notify through their own OnChange, so they need a handler besides that of
    // LedColor.
    LedColor->llCustomColor()->OnChange = recolor;
    LedFill->OnChange = recolor;
    LedShape->OnChange = repaintLater;
    LedBorder->OnChange = repaintLater;
    LedBevelInner->OnChange = repaintLater;
    LedBevelOuter->OnChange = repaintLater;
    // Fills the drawing colours, which start at 0. Nothing is painted yet, since the widget is not
    // visible during construction.
    UpdateColors();
    AutoOffTimer = new QTimer(this);
    AutoOffTimer->setInterval(500);
    connect(AutoOffTimer, &QTimer::timeout, this, [this]() { OnAutoOffTimer(); });
}

TLedLabel::~TLedLabel()
{
    AutoOffTimer->stop();
}

void TLedLabel::SetLedOn(bool v)
{
    // Switching on an LED that is already lit ends here and does not restart the timer, so the lit
    // time counts from the first call.
    if (v == FLedOn)
        return;
    if (FLedAutoOff <= 0) {
        FLedOn = v;
        UpdateColors();
        return;
    }
    // Since v differs from FLedOn, a lit LED here means a request to switch off.
    if (FLedOn) {
        FLedOn = false;
        UpdateColors();
        AutoOffTimer->stop();
        FOffTime = NowMs();
        return;
    }
    // dark for at least 100 ms after going out, so a steady stream of events blinks
    if (FOffTime != 0 && NowMs() - FOffTime < 100)
        return;
    // If the LED went out at 1000 ms, a request at 1060 has been dropped, not postponed, while one
    // at 1100 gets here.
    FLedOn = true;
    AutoOffTimer->start();
    UpdateColors();
}

void TLedLabel::OnAutoOffTimer()
{
    if (FLedOn)
        SetLedOn(false);
    // SetLedOn stops the timer only in its auto-off branch, so this stop also covers a mode that
    // was turned off while the LED was lit.
    AutoOffTimer->stop();
}

bool TLedLabel::AutoOffTimerActive() const
{
    return AutoOffTimer->isActive();
}

void TLedLabel::SetLedAutoOff(qint32 v)
{
    if (v == FLedAutoOff)
        return;
    // 0 turns the mode off. Any other value is forced into the range, so 20 becomes 50, and so
    // does -5.
    if (v != 0)
        v = std::clamp(v, 50, 10000);
    FLedAutoOff = v;
    UpdateColors();
}

void TLedLabel::SetVisible(bool v)
{
    if (v == FVisible)
        return;
    FVisible = v;
    UpdateColors();
}

void TLedLabel::UpdateColors()
{
    // lcdCustom is 6 and lies outside the tables, so it takes the custom branch, as would any
    // other value out of range.
    const int idx = int(LedColor->llColor());
    const bool flat = LedFill->fpKind() == fkNone;
    if (idx >= 0 && idx < 6) {
        const TLedShades &s = FLedOn ? kOn[idx] : kOff[idx];
        if (flat) {
            // A flat fill leaves the two gradient colours at their former values; GradColor1 and
            // GradColor2 are only refreshed for the other fills.
            FSolidColor = s.flat;
        } else {
            FGradColor1 = s.grad1;
            FGradColor2 = s.grad2;
            FSolidColor = s.gradSolid;
        }
    } else {
        const TCustomColor *cc = LedColor->llCustomColor();
        const TColor c1 = FLedOn ? cc->ccColor1On() : cc->ccColor1Off();
        const TColor c2 = FLedOn ? cc->ccColor2On() : cc->ccColor2Off();
        FSolidColor = c1;
        if (!flat) {
            FGradColor1 = c1;
            FGradColor2 = c2;
        }
    }
    Repaint();
}

void TLedLabel::Repaint()
{
    // drawn at once; a hidden LED draws nothing and leaves what is on screen
    if (FVisible && isVisible())
        repaint();
}

QImage TLedLabel::RenderLed() const
{
    QImage img = BlankControlImage(this);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing, false);
    TRect R(0, 0, width(), height());
    const TPanelShape shape = LedShape->shShape();
    const int edge = LedShape->shEdge();

    // fill
    FillShapeFace(&p, R, shape, edge, edge, LedFill->fpKind(), LedFill->fpStyle(), FSolidColor, FGradColor1,
                  FGradColor2, height());

    // rings
    if (LedColor->llBorder() > 0) {
        TRect R2 = R;
        // The rings start inside the room of border and bevels. On a 10 x 10 LED with a border of
        // 1 and one bevel of 1, the first ring is 6 x 6, then 4 x 4 and 2 x 2; after that R2 is
        // empty and the loop ends even if llBorder is 5.
        const int in = LedBevelInner->bpWidth() + LedBevelOuter->bpWidth() + LedBorder->fpWidth();
        R2.Inflate(-in, -in);
        for (int k = 0; k < LedColor->llBorder() && !R2.IsEmpty(); ++k) {
            DrawShapeOutline(&p, R2, shape, edge, edge, NotBlack(FSolidColor), 1);
            R2.Inflate(-1, -1);
        }
    }

    // border
    if (LedBorder->fpWidth() > 0) {
        DrawShapeOutline(&p, R, shape, edge, edge, NotBlack(LedBorder->fpColor()), LedBorder->fpWidth());
        // Moves the bevels inside the border line.
        R.Inflate(-LedBorder->fpWidth(), -LedBorder->fpWidth());
    }

    // bevels
    if (shape == psRect)
        DrawBevels(&p, R, *LedBevelOuter, *LedBevelInner);
    p.end();
    return img;
}

void TLedLabel::paintEvent(QPaintEvent *)
{
    if (!ParentShown(this) || !FVisible)
        return;
    // only the inside of the shape is stamped; the parent shows elsewhere
    StampThroughShape(this, RenderLed(), LedShape->shShape(), LedShape->shEdge(), LedShape->shEdge(), false);
}
