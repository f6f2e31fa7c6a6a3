// TColorFrames: a container drawn as up to three nested bevel bands (outer, distance, inner)
// with an optional border line, in one of five outlines (rectangle, two octagons, ellipse,
// rounded rectangle). The control (or, with FormAlign, its parent form) takes the shape of the
// outline. While the pointer is over it the bands can switch to action colours or glow, and
// while the left button is down to click colours.
#pragma once

#include "controls/BevCtrl.h"

#include <QPolygon>
#include <array>
#include <QRegion>

class QTimer;

enum TAlignment : qint32 { taLeftJustify = 0, taRightJustify = 1, taCenter = 2 };

class TBevelMain : public TBevelMainCtrl {};

// A band's colours and width with its fill kind.
class TBevelBandSub : public TBevelSubCtrl {
public:
    TBevelFill bpFill() const { return FFill; }
    void SetbpFill(TBevelFill v) { SetPartField(FFill, v, OnChange, this); }
    void Assign(const TBevelBandSub &src)
    {
        SetbpFill(src.bpFill());
        TBevelSubCtrl::Assign(src);
    }

private:
    TBevelFill FFill = bfNone;
};
class TBevelOuterSub : public TBevelBandSub {};
class TBevelInnerSub : public TBevelBandSub {};
class TBevelDistanceSub : public TBevelBandSub {};

class TBevelOuterAction : public TAction {};
class TBevelInnerAction : public TAction {};
class TBevelDistanceAction : public TAction {};

class TBevelOuterLightEffect : public TLightEffectCtrl {
public:
    using TLightEffectCtrl::TLightEffectCtrl;
};
class TBkgndLightEffect : public TLightEffectCtrl {
public:
    using TLightEffectCtrl::TLightEffectCtrl;
};

class TColorFrames : public TBevelControl {
    Q_OBJECT
public:
    explicit TColorFrames(QWidget *parent = nullptr);
    ~TColorFrames() override;

    TBkgndLightEffect *const BkgndLightEffect;
    const std::unique_ptr<TBevelDistanceAction> BevelDistanceAction;
    const std::unique_ptr<TBevelClick> BevelDistanceClick;
    const std::unique_ptr<TBevelDistanceSub> BevelDistanceSub;
    const std::unique_ptr<TBevelInnerAction> BevelInnerAction;
    const std::unique_ptr<TBevelClick> BevelInnerClick;
    const std::unique_ptr<TBevelInnerSub> BevelInnerSub;
    const std::unique_ptr<TBevelMain> BevelMain;
    const std::unique_ptr<TBevelOuterAction> BevelOuterAction;
    const std::unique_ptr<TBevelClick> BevelOuterClick;
    TBevelOuterLightEffect *const BevelOuterLightEffect;
    const std::unique_ptr<TBevelOuterSub> BevelOuterSub;

    TAlignment Alignment() const { return FAlignment; }
    void SetAlignment(TAlignment v);
    bool FormAlign() const { return FFormAlign; }
    void SetFormAlign(bool v);
    void SetHitTest(THitTest v);
    bool HitTestRgn() const { return FHitTestRgn; }
    void SetHitTestRgn(bool v) { FHitTestRgn = v; }
    // The click part of the base; switched off when hit testing is switched on.
    TBevelClick *BaseClick() const { return FClick.get(); }

    // The window handle the glow steps and blinks are sent to.
    HWND Handle() const { return FHandle.Handle(); }
    bool Hovering() const { return FHovering; }
    bool Pressed() const { return FPressed; }
    bool PaintingEnabled() const { return FPaintEnabled; }
    // The current drawing colours: 0 outer 1, 1 outer 2, 2 inner 1, 3 inner 2,
    // 4 distance 1, 5 distance 2, 6 background.
    TColor CurrentColor(int idx) const;
    // Lines drawn by the last painting.
    int LineCount() const { return FLineCount; }
    // The outer and inner outline regions of the last rebuild.
    QRegion OuterRegion() const { return FOuterRgn; }
    QRegion InnerRegion() const { return FInnerRgn; }

signals:
    void OnEnter(QObject *Sender);

protected:
    virtual void DoLeaveCheck() {}

    bool event(QEvent *e) override;
    bool eventFilter(QObject *o, QEvent *e) override;
    void paintEvent(QPaintEvent *e) override;
    void resizeEvent(QResizeEvent *e) override;
    void MouseEnterMsg() override;
    void MouseLeaveMsg() override;
    void LeftButtonDown(QMouseEvent *e) override;
    void LeftButtonUp(QMouseEvent *e) override;
    void LeftButtonDblClick(QMouseEvent *e) override;

private:
    void MainChanged();
    void BandChanged(TPersistent *band);
    void AdjustClientRect();
    void ApplyShape();
    QRegion BuildRegion(const TRect &r, int inset) const;
    void RebuildOuterRegion();
    void RebuildInnerRegion();
    // One band (outer, inner, distance): its part, action and click colours and its current
    // colours.
    struct TBandRef {
        TBevelBandSub *Sub;
        TAction *Action;
        TBevelClick *Click;
        TColor *C1, *C2;
        void Set(TColor a, TColor b) const
        {
            *C1 = a;
            *C2 = b;
        }
    };
    std::array<TBandRef, 3> Bands();
    // The current colours of the three bands from their parts.
    void LoadBandColors();
    // The band colours and the background from the parts.
    void LoadColors();
    // Each band whose action is on takes its action colours, or returns to its part's colours.
    void ApplyActionColors();
    void ActionColorsBack();
    void StartLeaveCheck();
    void Band(QPainter &p, TRect &w, TColor a, TColor b, int n, bool graded, bool border);
    // A band of width n in two halves: (a, b, (n + 1) div 2), then (b, a, n div 2).
    void SplitBand(QPainter &p, TRect &w, TColor a, TColor b, int n, bool graded);
    void DrawBands(QPainter &p);
    bool EffectOn() const;
    void ApplyHoverColors();
    void ApplyClickColors();
    void HoverColorsBack();
    void SteadyHoverColors();
    void Release();
    void RestartGlow(TLightEffectCtrl *fx, TColor from, TColor to, bool brighten);
    void Redraw();

    TWindowHandle FHandle{this};
    int FBandTotal = 0;
    TColor FOuter1 = 0, FOuter2 = 0, FInner1 = 0, FInner2 = 0, FDist1 = 0, FDist2 = 0, FBkgnd = 0;
    QPolygon FOuterPoly, FInnerPoly;
    int FLineCounter = 0, FLineCount = 0;
    QRegion FOuterRgn, FInnerRgn;
    TRect FSavedRect;
    bool FPaintEnabled = true, FPressed = false, FHovering = false, FColorsNotLoaded = true;
    QTimer *FLeaveTimer = nullptr;
    TAlignment FAlignment = taCenter;
    bool FFormAlign = false;
    bool FHitTestRgn = true;
};
