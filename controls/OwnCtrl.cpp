/*
 * Provides mouse dragging for controls and two timer-driven helpers that report to a window by
 * message. A drag stores the press point, shifts the control, its parent or its form on each move,
 * and ends on release of the left button. TLightEffectCtrl walks the luminance of a colour step by
 * step and sends each shade; TBlinkingCtrl sends an alternating 1 and 0. Both create their timer
 * on first use.
 */
#include "controls/OwnCtrl.h"

#include <QCursor>
#include <QMetaMethod>
#include <QMouseEvent>
#include <QTimer>
#include <algorithm>

// ---------------------------------------------------------------- TOwnControl

TOwnControl::TOwnControl(QWidget *parent) : TMouseControl(parent)
{
    // Without tracking, Qt delivers moves only while a button is held down.
    setMouseTracking(true);
}

TOwnControl::~TOwnControl() = default;

// The flag is set before the base handler runs, so whatever that handler calls already sees it.
void TOwnControl::mousePressEvent(QMouseEvent *e)
{
    // a press with a hit-test mode belongs to the drag
    if (e->button() == Qt::LeftButton && FHitTest != htNone)
        FHit = true;
    TMouseControl::mousePressEvent(e);
}

// The connection is looked up on each move, so connecting a handler to OnMouseMove turns built-in
// dragging off at once, and disconnecting the last one turns it on again.
void TOwnControl::AfterMouseMove(int x, int y)
{
    // a handler of the form's own replaces the drag step
    if (!isSignalConnected(QMetaMethod::fromSignal(&TMouseControl::OnMouseMove)))
        DragMouseMove(x, y);
}

void TOwnControl::DragMouseDown(Qt::MouseButton b, int x, int y)
{
    if (b != Qt::LeftButton)
        return;
    FDragging = true;
    FPressX = x;
    FPressY = y;
}

void TOwnControl::DragMouseMove(int x, int y)
{
    if (FHitTest == htNone || !FPressedInControl || !FDragging)
        return;
    QWidget *target = this;
    // Without a parent, htParent falls back to moving the control itself.
    if (FHitTest == htParent && parentWidget())
        target = parentWidget();
    else if (FHitTest == htForm)
        target = window();
    // Shifts the target by the distance from the press point. Pressed at x 10 with the pointer now
    // at 14, a target at 100 goes to 104. The control travels along, so the pointer is at 10 in it
    // again and the stored point stays valid.
    target->move(x + target->x() - FPressX, y + target->y() - FPressY);
}

void TOwnControl::DragMouseUp(Qt::MouseButton b)
{
    if (b == Qt::LeftButton)
        FDragging = false;
}

// A purely geometric test, so a pointer over a child still counts as inside. The right and bottom
// edges are exclusive: a width of 185 covers x from 0 to 184.
bool TOwnControl::PointerInClient() const
{
    const QPoint p = mapFromGlobal(QCursor::pos());
    return p.x() >= 0 && p.y() >= 0 && p.x() < width() && p.y() < height();
}

// ---------------------------------------------------------------- TLightEffectCtrl

TLightEffectCtrl::TLightEffectCtrl(QObject *parent) : QObject(parent) {}

TLightEffectCtrl::~TLightEffectCtrl() = default;

void TLightEffectCtrl::SetleLuminance(qint32 v)
{
    if (v != FLuminance)
        FLuminance = std::clamp(v, 0, 240);
}

void TLightEffectCtrl::SetleLumStepWidth(qint32 v)
{
    if (v == FLumStepWidth)
        return;
    // The lower bound is applied first, so the luminance wins: at luminance 60, 0 becomes 1 and 90
    // becomes 60, but at luminance 0 the step becomes 0.
    if (v <= 0)
        v = 1;
    if (v > FLuminance)
        v = FLuminance;
    FLumStepWidth = v;
}

void TLightEffectCtrl::SetleOn(bool v)
{
    // OnChange is called even if the value stays the same.
    FOn = v;
    if (OnChange)
        OnChange(this);
}

void TLightEffectCtrl::SetleTimer(qint32 v)
{
    if (v != FTimerMs)
        FTimerMs = std::clamp(v, 0, 1000);
}

void TLightEffectCtrl::Assign(const TLightEffectCtrl &src)
{
    SetleOn(src.leOn());
    SetleTimer(src.leTimer());
    // Luminance must come before the step width, which is limited by it.
    SetleLuminance(src.leLuminance());
    SetleLumStepWidth(src.leLumStepWidth());
}

// Calling this during a run restarts it with the new values, using the same timer.
void TLightEffectCtrl::Start(TColor colorFrom, TColor colorTo, int interval, HWND target, bool brighten, int headroom,
                             int step)
{
    FTarget = target;
    if (!FTimer) {
        FTimer = std::make_unique<QTimer>();
        connect(FTimer.get(), &QTimer::timeout, this, [this]() { DoTimer(); });
    }
    FTimer->setInterval(std::max(0, interval));
    // The first tick can only come from the event loop, so the fields set below are complete by
    // then.
    FTimer->start();
    const THLSVector a = UnpackHLS(RGBToHLS(colorFrom));
    const THLSVector b = UnpackHLS(RGBToHLS(colorTo));
    FStartH = a.Hue;
    FStartL = a.Luminance;
    FStartS = a.Saturation;
    FEndH = b.Hue;
    FEndL = b.Luminance;
    FEndS = b.Saturation;
    FHeadroom = headroom;
    FBrighten = brighten;
    FStep = step;
    const int diff = int(FStartL) - int(FEndL);
    // The limit is the distance to travel. Brightening from 100 with an end of 120 and a headroom
    // of 30 gives 30 + 20 = 50, up to 150; dimming from 150 to 100 also gives 50.
    FLimit = std::clamp(brighten ? headroom - diff : diff, 0, 240);
    FCounter = 0;
}

void TLightEffectCtrl::Stop()
{
    if (FTimer)
        FTimer->stop();
}

bool TLightEffectCtrl::Running() const
{
    return FTimer && FTimer->isActive();
}

void TLightEffectCtrl::DoTimer()
{
    // The counter moves before the shade is worked out, so the start colour itself is not sent.
    // With a step of 20, the brightening run from 100 to 150 sends 120, 140 and 150, then stops
    // with the counter at 60.
    FCounter += FStep;
    int lum;
    if (FBrighten) {
        if (FStartL + FCounter > 240)
            lum = 240;
        else if (FStartL + FCounter > FEndL + FHeadroom)
            lum = FEndL + FHeadroom;
        else
            lum = FStartL + FCounter;
    } else {
        if (FCounter > FStartL)
            lum = 0;
        else if (FStartL - FCounter < FEndL)
            lum = FEndL;
        else
            lum = FStartL - FCounter;
    }
    lum = std::clamp(lum, 0, 240);
    // Hue and saturation are those of the end colour from the first step on; only the luminance
    // moves.
    const TColor c = HLSToRGB(FEndH, lum, FEndS);
    // the run is over once the counter reaches the limit; stop before reporting so that a
    // receiver may start the next run from its handler
    // a step of 0 would never reach the limit: such a run ends after its first step
    if ((FCounter >= FLimit || FStep <= 0) && FTimer)
        FTimer->stop();
    SendMessage(FTarget, WM_LIGHTEFFECT, WPARAM(c), LPARAM(EffectId));
}

// ---------------------------------------------------------------- TBlinkingCtrl

TBlinkingCtrl::TBlinkingCtrl(QObject *parent) : QObject(parent) {}

TBlinkingCtrl::~TBlinkingCtrl() = default;

void TBlinkingCtrl::SetOn(bool v)
{
    FOn = v;
    if (FOn) {
        if (!FTimer) {
            FTimer = std::make_unique<QTimer>();
            connect(FTimer.get(), &QTimer::timeout, this, [this]() { DoTimer(); });
        }
        // Switching on while already running restarts the current interval.
        FTimer->setInterval(std::max(0, FInterval));
        FTimer->start();
    } else {
        if (FTimer) {
            FTimer->stop();
            // The call may come from a receiver of this timer's own tick, so the timer is deleted
            // later and not while it is still emitting.
            FTimer.release()->deleteLater();
        }
        // A last 0 tells the target to show its unblinked state.
        if (ObjectFromHandle(Target))
            SendMessage(Target, WM_BLINK, 0, 0);
    }
    if (OnChange)
        OnChange(this);
}

// Only stores the value; the timer takes it over at the next SetOn(true).
void TBlinkingCtrl::SetInterval(qint32 v)
{
    if (v != FInterval)
        FInterval = v;
}

void TBlinkingCtrl::Assign(const TBlinkingCtrl &src)
{
    SetOn(src.On());
    SetInterval(src.Interval());
    FBlinkState = false;
}

void TBlinkingCtrl::DoTimer()
{
    // The state flips before it is sent, so a run that begins with false sends 1 first.
    FBlinkState = !FBlinkState;
    if (ObjectFromHandle(Target))
        SendMessage(Target, WM_BLINK, FBlinkState ? 1 : 0, 0);
}
