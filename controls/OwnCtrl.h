// What the suite's windowed controls share: the base TOwnControl (enter and leave events,
// mouse events, the hit-test mode that drags the control, its parent or its form), the glow
// animator TLightEffectCtrl and the blink clock TBlinkingCtrl. The two animators report to a
// window handle (platform/winmsg.h) with the messages $4B1 and $4B2, sent synchronously.
#pragma once

#include "controls/ctrlparts.h"
#include "controls/ctrltypes.h"
#include "controls/gengraf.h"
#include "platform/winmsg.h"

#include <QObject>
#include <QPoint>
#include <QWidget>
#include <memory>

class QTimer;

// Glow step: wParam the new colour, lParam the effect id.
constexpr quint32 WM_LIGHTEFFECT = 0x4B1;
// Blink: wParam the blink state (1 or 0), lParam 0.
constexpr quint32 WM_BLINK = 0x4B2;

enum THitTest : qint32 { htNone = 0, htSelf = 1, htParent = 2, htForm = 3 };

// Base of the windowed controls. Mouse events are reported by the signals of TMouseControl,
// each with the control as sender; the hit-test drag runs after the OnMouseDown/OnMouseUp
// handlers, and a connected OnMouseMove handler switches the drag by movement off. With a
// hit-test mode a press belongs to the drag and makes no click.
class TOwnControl : public TMouseControl {
    Q_OBJECT
public:
    explicit TOwnControl(QWidget *parent = nullptr);
    ~TOwnControl() override;

    THitTest HitTest() const { return FHitTest; }
    bool HitFlag() const { return FHit; }
    bool Dragging() const { return FDragging; }

protected:
    // Stores the drag mode (the descendants' HitTest setters call it).
    void SetOwnHitTest(THitTest v) { FHitTest = v; }

    void mousePressEvent(QMouseEvent *e) override;
    // The own drag steps, run after the events are reported.
    void AfterMouseDown(Qt::MouseButton b, int x, int y) override { DragMouseDown(b, x, y); }
    void AfterMouseMove(int x, int y) override;
    void AfterMouseUp(Qt::MouseButton b) override { DragMouseUp(b); }
    bool ClickAllowed() const override { return FHitTest == htNone; }

    void DragMouseDown(Qt::MouseButton b, int x, int y);
    void DragMouseMove(int x, int y);
    void DragMouseUp(Qt::MouseButton b);

    // Whether the pointer is inside the client rectangle (left and top inclusive).
    bool PointerInClient() const;

private:
    bool FHit = false;
    THitTest FHitTest = htNone;
    bool FDragging = false;
    int FPressX = 0, FPressY = 0;
};

// Makes a colour glow up (brighten) or fade back in timed luminance steps; every step goes to
// the target window as $4B1 with the new colour and the effect id.
class TLightEffectCtrl : public QObject, public TPersistent {
    Q_OBJECT
public:
    explicit TLightEffectCtrl(QObject *parent = nullptr);
    ~TLightEffectCtrl() override;

    qint32 leLuminance() const { return FLuminance; }
    qint32 leLumStepWidth() const { return FLumStepWidth; }
    bool leOn() const { return FOn; }
    qint32 leTimer() const { return FTimerMs; }
    void SetleLuminance(qint32 v);
    void SetleLumStepWidth(qint32 v);
    void SetleOn(bool v);
    void SetleTimer(qint32 v);
    void Assign(const TLightEffectCtrl &src);

    qint32 EffectId = 0;
    TNotifyEvent OnChange;

    void Start(TColor colorFrom, TColor colorTo, int interval, HWND target, bool brighten, int headroom, int step);
    void Stop();
    bool Running() const;

    // One glow step (the timer's tick).
    virtual void DoTimer();

private:
    THLSValue FStartH = 0, FStartL = 0, FStartS = 0;
    THLSValue FEndH = 0, FEndL = 0, FEndS = 0;
    qint32 FCounter = 0, FLimit = 0, FHeadroom = 0, FStep = 0;
    bool FBrighten = false;
    HWND FTarget = 0;
    qint32 FLuminance = 0, FLumStepWidth = 1;
    bool FOn = false;
    qint32 FTimerMs = 0;
    std::unique_ptr<QTimer> FTimer;
};

// Blink clock: while on, toggles its state every interval and sends $4B2 with it.
class TBlinkingCtrl : public QObject, public TPersistent {
    Q_OBJECT
public:
    explicit TBlinkingCtrl(QObject *parent = nullptr);
    ~TBlinkingCtrl() override;

    bool On() const { return FOn; }
    void SetOn(bool v);
    qint32 Interval() const { return FInterval; }
    void SetInterval(qint32 v);
    bool BlinkState() const { return FBlinkState; }
    void Assign(const TBlinkingCtrl &src);

    HWND Target = 0;
    TNotifyEvent OnChange;

    virtual void DoTimer();

private:
    bool FBlinkState = false;
    bool FOn = false;
    qint32 FInterval = 0;
    std::unique_ptr<QTimer> FTimer;
};
