// What several of the own controls share: the mouse events reported as signals, the fill,
// shadow and caption parts that the canvas panel and the bevel label both have, and the
// painting steps they have in common (the face fill, the caption, stamping the composed image
// through the shape onto the control).
#pragma once

#include "controls/ctrltypes.h"
#include "controls/gengraf.h"

#include <QString>
#include <QWidget>
#include <memory>

class QEnterEvent;
class QFont;
class QImage;
class QMouseEvent;
class QPainter;

// A colour 0 would be taken as "no colour" by the drawing of borders and rings: it is drawn
// as $000001.
constexpr TColor NotBlack(TColor c)
{
    return c == 0 ? 0x000001 : c;
}

// The mouse events of a control as Qt signals, each with the control as sender. A left press
// and release inside the control is a click (when ClickAllowed); every event is taken by the
// control and not passed on to its parent.
class TMouseControl : public QWidget {
    Q_OBJECT
public:
    using QWidget::QWidget;

signals:
    void OnMouseEnter(QObject *Sender);
    void OnMouseLeave(QObject *Sender);
    void OnMouseDown(QObject *Sender, Qt::MouseButton Button, Qt::KeyboardModifiers Shift, int X, int Y);
    void OnMouseMove(QObject *Sender, Qt::KeyboardModifiers Shift, int X, int Y);
    void OnMouseUp(QObject *Sender, Qt::MouseButton Button, Qt::KeyboardModifiers Shift, int X, int Y);
    void OnClick(QObject *Sender);
    void OnDblClick(QObject *Sender);

protected:
    // Hooks around the left button's press, release and double click; they run before the
    // events are reported.
    virtual void LeftButtonDown(QMouseEvent *) {}
    virtual void LeftButtonUp(QMouseEvent *) {}
    virtual void LeftButtonDblClick(QMouseEvent *) {}
    // Steps that run right after OnMouseDown, OnMouseMove and OnMouseUp are reported.
    virtual void AfterMouseDown(Qt::MouseButton, int, int) {}
    virtual void AfterMouseMove(int, int) {}
    virtual void AfterMouseUp(Qt::MouseButton) {}
    virtual bool ClickAllowed() const { return true; }
    // The toolkit's enter and leave; the default reports them with the signals.
    virtual void MouseEnterMsg();
    virtual void MouseLeaveMsg();

    void mousePressEvent(QMouseEvent *e) override;
    void mouseMoveEvent(QMouseEvent *e) override;
    void mouseReleaseEvent(QMouseEvent *e) override;
    void mouseDoubleClickEvent(QMouseEvent *e) override;
    void enterEvent(QEnterEvent *e) override;
    void leaveEvent(QEvent *e) override;

    // Set by a left press in the control, cleared by the release.
    bool FPressedInControl = false;
};

namespace CtrlParts {

// A face fill: gradient style, fill kind and the two gradient colours.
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

// A caption's drop shadow: colour, offsets and the switch.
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

// The caption settings: alignment, style, vertical alignment, offsets and the owned shadow,
// whose changes reach this part's OnChange.
class TCaptionPart : public TPersistent {
public:
    explicit TCaptionPart(TCaptionVertAlign vertAlign);
    TCaptionAlignment cpAlignment() const { return FAlignment; }
    TCaptionStyle cpStyle() const { return FStyle; }
    TCaptionVertAlign cpVertAlign() const { return FVertAlign; }
    qint32 cpXpos() const { return FXpos; }
    qint32 cpYpos() const { return FYpos; }
    TShadowProperty *cpShadow() const { return FShadow.get(); }
    void SetcpAlignment(TCaptionAlignment v) { SetPartField(FAlignment, v, OnChange, this); }
    void SetcpStyle(TCaptionStyle v) { SetPartField(FStyle, v, OnChange, this); }
    void SetcpVertAlign(TCaptionVertAlign v) { SetPartField(FVertAlign, v, OnChange, this); }
    void SetcpXpos(qint32 v) { SetPartField(FXpos, v, OnChange, this); }
    void SetcpYpos(qint32 v) { SetPartField(FYpos, v, OnChange, this); }
    TNotifyEvent OnChange;

private:
    TCaptionAlignment FAlignment = caCenter;
    TCaptionStyle FStyle = cdVertical;
    TCaptionVertAlign FVertAlign;
    qint32 FXpos = 0, FYpos = 0;
    std::unique_ptr<TShadowProperty> FShadow;
};

} // namespace CtrlParts

// The face of a shape on r: kind fkNone fills the shape with solid; style gs3D draws the 3D
// shading from c1 to c2 (depth half of clientHeight rounded up, corner size edgeX); any other
// style the gradient fill, symmetric with fkSym.
void FillShapeFace(QPainter *p, const TRect &r, TPanelShape shape, int edgeX, int edgeY, TFillKind kind,
                   TGradStyle style, TColor solid, TColor c1, TColor c2, int clientHeight);

// Where a caption is placed: the box its alignments refer to, the inset of caLeft, caRight,
// cvTop and cvBottom, and the highest first line of a stacked caption (for caCustom only when
// clampCustom is set).
struct TCaptionBox {
    TRect Box;
    int Inset = 0;
    int MinTop = 0;
    bool ClampCustom = false;
};

// Draws the caption by the part's alignment and style in fontColor, or in $808080 when the
// control is disabled. An enabled control draws the shadow first when it is on; a disabled one
// draws a white copy one pixel down and right first (one-line captions only). A stacked caption
// (cdHorizontal) puts one character per line, each aligned by its own width.
void DrawPartCaption(QPainter &p, const QFont &font, const QString &caption, const CtrlParts::TCaptionPart &cp,
                     const TCaptionBox &box, bool enabled, TColor fontColor);

// A transparent image of the control's size (at least 1 x 1) to compose its face on.
QImage BlankControlImage(const QWidget *w);
// Whether the control has a parent that is shown (the controls paint nothing otherwise).
bool ParentShown(const QWidget *w);
// Paints img (the control's size) onto the control through its shape only, so that outside the
// shape the parent stays untouched; with fillParentColor the control's rectangle is first
// filled with the parent's background colour.
void StampThroughShape(QWidget *w, const QImage &img, TPanelShape shape, int edgeX, int edgeY, bool fillParentColor);
