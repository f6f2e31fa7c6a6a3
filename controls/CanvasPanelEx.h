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

class TFillProperty : public TPersistent {
public:
    TGradStyle fpStyle() const { return FStyle; }
    TFillKind fpKind() const { return FKind; }
    TColor fpColor1() const { return FColor1; }
    TColor fpColor2() const { return FColor2; }
    void SetfpStyle(TGradStyle v) { SetPartField(FStyle, v, OnChange, this); }
    void SetfpKind(TFillKind v) { SetPartField(FKind, v, OnChange, this); }
    void SetfpColor1(TColor v) { SetPartField(FColor1, v, OnChange, this); }
    void SetfpColor2(TColor v) { SetPartField(FColor2, v, OnChange, this); }
    void Assign(const TFillProperty &s);
    TNotifyEvent OnChange;
private:
    TGradStyle FStyle = gsVertical;
    TFillKind FKind = fkNone;
    TColor FColor1 = 0x000000, FColor2 = 0xFFFFFF;
};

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

class TShadowProperty : public TPersistent {
public:
    TColor spColor() const { return FColor; }
    qint32 spDy() const { return FDy; }
    qint32 spDx() const { return FDx; }
    bool spShadow() const { return FShadow; }
    void SetspColor(TColor v) { SetPartField(FColor, v, OnChange, this); }
    void SetspDy(qint32 v) { SetPartField(FDy, v, OnChange, this); }
    void SetspDx(qint32 v) { SetPartField(FDx, v, OnChange, this); }
    void SetspShadow(bool v) { SetPartField(FShadow, v, OnChange, this); }
    void Assign(const TShadowProperty &s);
    TNotifyEvent OnChange;
private:
    TColor FColor = 0x000000;
    qint32 FDy = 1, FDx = 1;
    bool FShadow = false;
};

class TCaptionProperty : public TPersistent {
public:
    TCaptionProperty();
    TCaptionAlignment cpAlignment() const { return FAlignment; }
    TCaptionStyle cpStyle() const { return FStyle; }
    qint32 cpXpos() const { return FXpos; }
    qint32 cpYpos() const { return FYpos; }
    TCaptionVertAlign cpVertAlign() const { return FVertAlign; }
    bool cpLightEffect() const { return FLightEffect; }
    TShadowProperty *cpShadow() const { return FShadow.get(); }
    void SetcpAlignment(TCaptionAlignment v) { SetPartField(FAlignment, v, OnChange, this); }
    void SetcpStyle(TCaptionStyle v) { SetPartField(FStyle, v, OnChange, this); }
    void SetcpXpos(qint32 v) { SetPartField(FXpos, v, OnChange, this); }
    void SetcpYpos(qint32 v) { SetPartField(FYpos, v, OnChange, this); }
    void SetcpVertAlign(TCaptionVertAlign v) { SetPartField(FVertAlign, v, OnChange, this); }
    void SetcpLightEffect(bool v) { FLightEffect = v; }
    // Copies alignment, style and the two positions.
    void Assign(const TCaptionProperty &s);
    TNotifyEvent OnChange;
private:
    TCaptionAlignment FAlignment = caCenter;
    TCaptionStyle FStyle = cdVertical;
    qint32 FXpos = 0, FYpos = 0;
    std::unique_ptr<TShadowProperty> FShadow;
    TCaptionVertAlign FVertAlign = cvTop;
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
    QPainterPath ShapePath(const TRect &r) const;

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
