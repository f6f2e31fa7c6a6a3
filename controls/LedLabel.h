// TLedLabel: the suite's small status lamp. It paints an LED of one of three shapes in an
// "on" and an "off" shade of one of six built-in colours or of four custom colours, filled
// flat, with a gradient or with a 3D shading, with optional rings, border and bevels; outside
// the shape the parent shows. With LedAutoOff above 0 the LED goes out by itself about 500 ms
// after being switched on and stays dark at least 100 ms, so a stream of events blinks.
#pragma once

#include "controls/ctrlparts.h"
#include "controls/ctrltypes.h"
#include "controls/gengraf.h"

#include <QWidget>
#include <memory>

class QTimer;

enum TColorLed : qint32 {
    lcdRed = 0,
    lcdGreen = 1,
    lcdYellow = 2,
    lcdGray = 3,
    lcdOrange = 4,
    lcdBlue = 5,
    lcdCustom = 6
};

namespace LedLabel {

class TCustomColor : public TPersistent {
public:
    TColor ccColor1Off() const { return F1Off; }
    TColor ccColor2Off() const { return F2Off; }
    TColor ccColor1On() const { return F1On; }
    TColor ccColor2On() const { return F2On; }
    void SetccColor1Off(TColor v) { SetPartField(F1Off, v, OnChange, this); }
    void SetccColor2Off(TColor v) { SetPartField(F2Off, v, OnChange, this); }
    void SetccColor1On(TColor v) { SetPartField(F1On, v, OnChange, this); }
    void SetccColor2On(TColor v) { SetPartField(F2On, v, OnChange, this); }
    TNotifyEvent OnChange;

private:
    TColor F1Off = 0x00003E, F2Off = 0x000080, F1On = 0x5C5C5C, F2On = 0x0000FF;
};

class TLedColor : public TPersistent {
public:
    TLedColor();
    TColorLed llColor() const { return FColor; }
    qint32 llBorder() const { return FBorder; }
    TCustomColor *llCustomColor() const { return FCustom.get(); }
    void SetllColor(TColorLed v) { SetPartField(FColor, v, OnChange, this); }
    // Values above 5 are stored as 5.
    void SetllBorder(qint32 v) { SetPartField(FBorder, std::min(v, 5), OnChange, this); }
    TNotifyEvent OnChange;

private:
    TColorLed FColor = lcdRed;
    qint32 FBorder = 0;
    std::unique_ptr<TCustomColor> FCustom;
};

class TShapeProperty : public TPersistent {
public:
    TPanelShape shShape() const { return FShape; }
    qint32 shEdge() const { return FEdge; }
    void SetshShape(TPanelShape v) { SetPartField(FShape, v, OnChange, this); }
    void SetshEdge(qint32 v) { SetPartField(FEdge, v, OnChange, this); }
    TNotifyEvent OnChange;

private:
    TPanelShape FShape = psRect;
    qint32 FEdge = 5;
};

class TFillProperty : public TPersistent {
public:
    TGradStyle fpStyle() const { return FStyle; }
    TFillKind fpKind() const { return FKind; }
    void SetfpStyle(TGradStyle v) { SetPartField(FStyle, v, OnChange, this); }
    void SetfpKind(TFillKind v) { SetPartField(FKind, v, OnChange, this); }
    TNotifyEvent OnChange;

private:
    TGradStyle FStyle = gsVertical;
    TFillKind FKind = fkNone;
};

class TBevelProp : public TPersistent {
public:
    TColor bpColor1() const { return FColor1; }
    TColor bpColor2() const { return FColor2; }
    qint32 bpWidth() const { return FWidth; }
    TBevelStyle bpStyle() const { return FStyle; }
    void SetbpColor1(TColor v) { SetPartField(FColor1, v, OnChange, this); }
    void SetbpColor2(TColor v) { SetPartField(FColor2, v, OnChange, this); }
    void SetbpWidth(qint32 v) { SetPartField(FWidth, v, OnChange, this); }
    void SetbpStyle(TBevelStyle v) { SetPartField(FStyle, v, OnChange, this); }
    TNotifyEvent OnChange;

private:
    TColor FColor1 = 0x808080, FColor2 = 0xFFFFFF;
    qint32 FWidth = 0;
    TBevelStyle FStyle = bsRaised;
};

class TBorderProp : public TPersistent {
public:
    TColor fpColor() const { return FColor; }
    qint32 fpWidth() const { return FWidth; }
    void SetfpColor(TColor v) { SetPartField(FColor, v, OnChange, this); }
    void SetfpWidth(qint32 v) { SetPartField(FWidth, v, OnChange, this); }
    TNotifyEvent OnChange;

private:
    TColor FColor = 0x000000;
    qint32 FWidth = 0;
};

// The outer and inner 3D bevel (psRect only) on r, which shrinks by each bevel's width.
void DrawBevels(QPainter *p, TRect &r, const TBevelProp &outer, const TBevelProp &inner);

} // namespace LedLabel

// Mouse presses, moves and releases are reported by the signals of TMouseControl.
class TLedLabel : public TMouseControl {
    Q_OBJECT
public:
    explicit TLedLabel(QWidget *parent = nullptr);
    ~TLedLabel() override;

    const std::unique_ptr<LedLabel::TLedColor> LedColor;
    const std::unique_ptr<LedLabel::TShapeProperty> LedShape;
    const std::unique_ptr<LedLabel::TBorderProp> LedBorder;
    const std::unique_ptr<LedLabel::TBevelProp> LedBevelInner;
    const std::unique_ptr<LedLabel::TBevelProp> LedBevelOuter;
    const std::unique_ptr<LedLabel::TFillProperty> LedFill;

    bool LedOn() const { return FLedOn; }
    void SetLedOn(bool v);
    qint32 LedAutoOff() const { return FLedAutoOff; }
    // 0, or clamped to 50..10000 ms.
    void SetLedAutoOff(qint32 v);
    // The LED's own visibility: when false, painting draws nothing (the widget stays in place).
    bool Visible() const { return FVisible; }
    void SetVisible(bool v);

    TColor GradColor1() const { return FGradColor1; }
    TColor GradColor2() const { return FGradColor2; }
    TColor SolidColor() const { return FSolidColor; }
    bool AutoOffTimerActive() const;

    // Recomputes the three drawing colours and draws the LED at once.
    void UpdateColors();
    // The LED drawn on a transparent image of its size.
    QImage RenderLed() const;

protected:
    void paintEvent(QPaintEvent *e) override;

private:
    void OnAutoOffTimer();
    void Repaint();

    bool FLedOn = false;
    qint32 FLedAutoOff = 0;
    bool FVisible = true;
    TColor FGradColor1 = 0, FGradColor2 = 0, FSolidColor = 0;
    QTimer *AutoOffTimer = nullptr;
    qint64 FOffTime = 0; // steady clock, ms; 0 = never switched off
};
