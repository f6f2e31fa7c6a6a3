// TCanvasPanelEx: the suite's painted panel and tool button. Its face is a solid or gradient
// fill in a rectangle, rounded rectangle or ellipse, with a border line, a 3D bevel, a caption
// with an optional shadow and an image in colour or grey; outside the shape the parent's
// colour shows. It can drag itself, its parent or its form (HitTest). The six colour-style
// presets at the end give the tool buttons their looks.
#pragma once

#include "controls/BevCtrl.h"

#include <QImage>
#include <algorithm>
#include <QString>

class QTimer;

namespace CanvasPanelEx {

// The face fill and the caption shadow are the same parts as the bevel label's.
using TFillProperty = CtrlParts::TFillProperty;
using TShadowProperty = CtrlParts::TShadowProperty;

class TImageProperty : public TPersistent {
public:
    bool ipImage() const { return FImage; }
    qint32 ipLeft() const { return FLeft; }
    qint32 ipTop() const { return FTop; }
    bool ipGrayScale() const { return FGrayScale; }
    void SetipImage(bool v) { SetPartField(FImage, v, OnChange, this); }
    void SetipLeft(qint32 v) { SetPartField(FLeft, v, OnChange, this); }
    void SetipTop(qint32 v) { SetPartField(FTop, v, OnChange, this); }
    void SetipGrayScale(bool v) { SetPartField(FGrayScale, v, OnChange, this); }
    void Assign(const TImageProperty &s);
    TNotifyEvent OnChange;

private:
    bool FImage = false;
    qint32 FLeft = 0, FTop = 0;
    bool FGrayScale = false;
};

class TShapeProperty : public TPersistent {
public:
    TPanelShape shShape() const { return FShape; }
    qint32 shEdgeX() const { return FEdgeX; }
    qint32 shEdgeY() const { return FEdgeY; }
    void SetshShape(TPanelShape v) { SetPartField(FShape, v, OnChange, this); }
    void SetshEdgeX(qint32 v) { SetPartField(FEdgeX, v, OnChange, this); }
    void SetshEdgeY(qint32 v) { SetPartField(FEdgeY, v, OnChange, this); }
    void Assign(const TShapeProperty &s);
    TNotifyEvent OnChange;

private:
    TPanelShape FShape = psRect;
    qint32 FEdgeX = 5, FEdgeY = 5;
};

// Caption: vertical alignment cvTop by default, and the glow switch, which is stored
// without notification.
class TCaptionProperty : public CtrlParts::TCaptionPart {
public:
    TCaptionProperty() : TCaptionPart(cvTop) {}
    bool cpLightEffect() const { return FLightEffect; }
    void SetcpLightEffect(bool v) { FLightEffect = v; }
    // Copies alignment, style and the two positions.
    void Assign(const TCaptionProperty &s);

private:
    bool FLightEffect = false;
};

// Background, border line colour and width.
class TCanvasPanelMain : public TBevelMainCtrl {};
// Bevel colours and width.
class TBevelProp : public TBevelSubCtrl {};

// The panel's glow settings; the glow itself never runs (leOn always reads False).
class TLightEffectProperty : public TPersistent {
public:
    bool leOn() const { return FOn; }
    qint32 leLuminance() const { return FLuminance; }
    qint32 leStep() const { return FStep; }
    qint32 leTimer() const { return FTimer; }
    void SetleOn(bool) { FOn = false; }
    void SetleLuminance(qint32 v) { FLuminance = std::clamp(v, 0, 240); }
    void SetleStep(qint32 v) { FStep = v; }
    void SetleTimer(qint32 v) { FTimer = v; }
    void Assign(const TLightEffectProperty &s);

private:
    bool FOn = false;
    qint32 FLuminance = 60, FStep = 10, FTimer = 50;
};

} // namespace CanvasPanelEx

class TCanvasPanelEx : public TBevelControl {
    Q_OBJECT
public:
    explicit TCanvasPanelEx(QWidget *parent = nullptr);
    ~TCanvasPanelEx() override;

    const std::unique_ptr<CanvasPanelEx::TFillProperty> Fill;
    const std::unique_ptr<CanvasPanelEx::TImageProperty> ImageProp;
    const std::unique_ptr<CanvasPanelEx::TCaptionProperty> CaptionProp;
    const std::unique_ptr<CanvasPanelEx::TCanvasPanelMain> PanelMain;
    const std::unique_ptr<CanvasPanelEx::TBevelProp> BevelProp;
    const std::unique_ptr<CanvasPanelEx::TShapeProperty> Shape;
    const std::unique_ptr<CanvasPanelEx::TLightEffectProperty> LightEffect;

    QString Caption() const { return FCaption; }
    void SetCaption(const QString &v);
    // The picture keeps its alpha; an image without alpha becomes transparent where it has
    // the colour of its bottom-left pixel. The grey copy is rebuilt on every change.
    const QImage &Picture() const { return FPicture; }
    const QImage &GrayPicture() const { return FGrayPicture; }
    void SetPicture(const QImage &v);
    const QImage &BkgndPicture() const { return FBkgndPicture; }
    void SetBkgndPicture(const QImage &v);
    void SetHitTest(THitTest v);
    TColor FontColor() const { return FFontColor; }
    void SetFontColor(TColor v);

    // Whether the pointer is taken to be over the panel (hover tracking).
    bool PointerInside() const { return FInside; }

    // Composes the face as the panel paints it (also used by paintEvent).
    QImage RenderFace() const;

protected:
    void paintEvent(QPaintEvent *e) override;
    void changeEvent(QEvent *e) override;
    void MouseEnterMsg() override;
    void MouseLeaveMsg() override;

private:
    void Changed();
    void UpdateClientRect();
    void HoverCheck();

    QImage FPicture, FBkgndPicture, FGrayPicture;
    QString FCaption;
    TColor FFontColor = 0x000000;
    QTimer *FHoverTimer = nullptr;
    bool FInside = false;
};

// Colour-style presets of the tool buttons. The hover routines (enter, off, down, up) do
// nothing while the panel's Tag is 1 (a latched button).
void CanvasBtnSetOn(TCanvasPanelEx *p);
void CanvasBtnSetGreen(TCanvasPanelEx *p);
void CanvasBtnMouseEnter(TCanvasPanelEx *p);
void CanvasBtnSetOff(TCanvasPanelEx *p);
void CanvasBtnMouseDown(TCanvasPanelEx *p);
void CanvasBtnMouseUp(TCanvasPanelEx *p);
// Connects the four mouse events of a tool button to the enter, off, down and up presets.
void WireCanvasButton(TCanvasPanelEx *p);
