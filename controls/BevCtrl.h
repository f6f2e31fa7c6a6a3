// The common base of the canvas panel and the colour frames, and the property parts their
// nested settings are made of: the main part (background and border), the bevel part, the
// action colours, the click colours and a caption part. A part is a plain object with setters
// and an OnChange notification that the owning control hooks.
#pragma once

#include "controls/OwnCtrl.h"

using TBevelShape = TBmShape; // bsRect, bsPolyButton, bsPolyBevel, bsRound, bsRoundRect, bsVariable
enum TBevelFill : qint32 { bfNone = 0, bfSymm = 1, bfUnsymm = 2 };

// Hover colours of a band.
class TAction : public TPersistent {
public:
    bool acOn() const { return FOn; }
    TColor acColor1() const { return FColor1; }
    TColor acColor2() const { return FColor2; }
    // Stores the value and notifies on every assignment, changed or not.
    void SetacOn(bool v);
    // Store a changed value without notification.
    void SetacColor1(TColor v) { FColor1 = v; }
    void SetacColor2(TColor v) { FColor2 = v; }
    void Assign(const TAction &src);
    TNotifyEvent OnChange;

private:
    bool FOn = false;
    TColor FColor1 = 0, FColor2 = 0;
};

// Background and border of a control.
class TBevelMainCtrl : public TPersistent {
public:
    TColor bmBkgndColor() const { return FBkgndColor; }
    TColor bmBorderLineColor() const { return FBorderLineColor; }
    qint32 bmBorderLineWidth() const { return FBorderLineWidth; }
    qint32 bmEdge() const { return FEdge; }
    bool bmSwitch() const { return FSwitch; }
    TBevelShape bmShape() const { return FShape; }
    void SetbmBkgndColor(TColor v) { SetPartField(FBkgndColor, v, OnChange, this); }
    void SetbmBorderLineColor(TColor v) { SetPartField(FBorderLineColor, v, OnChange, this); }
    void SetbmBorderLineWidth(qint32 v) { SetPartField(FBorderLineWidth, v, OnChange, this); }
    void SetbmEdge(qint32 v) { SetPartField(FEdge, v, OnChange, this); }
    void SetbmSwitch(bool v) { SetPartField(FSwitch, v, OnChange, this); }
    void SetbmShape(TBevelShape v) { SetPartField(FShape, v, OnChange, this); }
    void Assign(const TBevelMainCtrl &src);
    TNotifyEvent OnChange;

private:
    TColor FBkgndColor = 0, FBorderLineColor = 0;
    qint32 FBorderLineWidth = 0, FEdge = 0;
    bool FSwitch = false;
    TBevelShape FShape = bsRect;
};

// Two bevel colours and a width.
class TBevelSubCtrl : public TPersistent {
public:
    TColor bpColor1() const { return FColor1; }
    TColor bpColor2() const { return FColor2; }
    qint32 bpWidth() const { return FWidth; }
    void SetbpColor1(TColor v) { SetPartField(FColor1, v, OnChange, this); }
    void SetbpColor2(TColor v) { SetPartField(FColor2, v, OnChange, this); }
    void SetbpWidth(qint32 v) { SetPartField(FWidth, v, OnChange, this); }
    void Assign(const TBevelSubCtrl &src);
    TNotifyEvent OnChange;

private:
    TColor FColor1 = 0, FColor2 = 0;
    qint32 FWidth = 0;
};

// Caption settings kept for the descendants; no control of the library reads them.
class TCaptionSubCtrl : public TPersistent {
public:
    void Assign(const TCaptionSubCtrl &) {}
    TNotifyEvent OnChange;
};

// Colours of a band while the left button is down.
class TBevelClick : public TPersistent {
public:
    bool bcOn() const { return FOn; }
    TColor bcColor1() const { return FColor1; }
    TColor bcColor2() const { return FColor2; }
    void SetbcOn(bool v);
    void SetbcColor1(TColor v) { FColor1 = v; }
    void SetbcColor2(TColor v) { FColor2 = v; }
    void Assign(const TBevelClick &src);
    TNotifyEvent OnChange;

private:
    bool FOn = false;
    TColor FColor1 = 0, FColor2 = 0;
};

class TBevelControl : public TOwnControl {
    Q_OBJECT
public:
    explicit TBevelControl(QWidget *parent = nullptr);
    ~TBevelControl() override;

protected:
    std::unique_ptr<TAction> FAction;
    std::unique_ptr<TBevelMainCtrl> FMain;
    std::unique_ptr<TBevelSubCtrl> FBevel;
    std::unique_ptr<TCaptionSubCtrl> FCaption;
    std::unique_ptr<TBevelClick> FClick;
};
