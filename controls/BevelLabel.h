// TBevelLabel: the suite's value display. It paints a shaped, flat or gradient-filled field
// with an optional border, bevels or 3D frame and its caption on top, aligned by its own
// rules, optionally with a drop shadow or stacked character by character. Outside the shape
// the parent shows.
#pragma once

#include "controls/LedLabel.h"

#include <QString>

namespace BevelLabel {

using LedLabel::TBevelProp;
using LedLabel::TBorderProp;
using LedLabel::TShapeProperty;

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
    TNotifyEvent OnChange;
private:
    TGradStyle FStyle = gsVertical;
    TFillKind FKind = fkNone;
    TColor FColor1 = 0x000000, FColor2 = 0xFFFFFF;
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
    TNotifyEvent OnChange;
private:
    TColor FColor = 0x000000;
    qint32 FDy = 1, FDx = 1;
    bool FShadow = false;
};

class TFrame3D : public TPersistent {
public:
    TColor frColor1() const { return FColor1; }
    TColor frColor2() const { return FColor2; }
    qint32 frWidth() const { return FWidth; }
    TFillKind frKind() const { return FKind; }
    void SetfrColor1(TColor v) { SetPartField(FColor1, v, OnChange, this); }
    void SetfrColor2(TColor v) { SetPartField(FColor2, v, OnChange, this); }
    // Values below 1 are stored as 1.
    void SetfrWidth(qint32 v) { SetPartField(FWidth, std::max(v, 1), OnChange, this); }
    void SetfrKind(TFillKind v) { SetPartField(FKind, v, OnChange, this); }
    TNotifyEvent OnChange;
private:
    TColor FColor1 = 0x000000, FColor2 = 0xFFFFFF;
    qint32 FWidth = 5;
    TFillKind FKind = fkNone;
};

class TCaptionProperty : public TPersistent {
public:
    TCaptionProperty();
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
    TCaptionVertAlign FVertAlign = cvMiddle;
    qint32 FXpos = 0, FYpos = 0;
    std::unique_ptr<TShadowProperty> FShadow;
};

} // namespace BevelLabel

class TBevelLabel : public QWidget {
    Q_OBJECT
public:
    explicit TBevelLabel(QWidget *parent = nullptr);
    ~TBevelLabel() override;

    const std::unique_ptr<BevelLabel::TShapeProperty> LabelShape;
    const std::unique_ptr<BevelLabel::TBorderProp> LabelBorder;
    const std::unique_ptr<BevelLabel::TBevelProp> LabelBevelInner;
    const std::unique_ptr<BevelLabel::TBevelProp> LabelBevelOuter;
    const std::unique_ptr<BevelLabel::TFillProperty> LabelFill;
    const std::unique_ptr<BevelLabel::TCaptionProperty> CaptionProp;
    const std::unique_ptr<BevelLabel::TFrame3D> Label3DFrame;

    QString Caption() const { return FCaption; }
    // A different text is stored and drawn at once; the same text draws nothing.
    void SetCaption(const QString &v);
    TColor FontColor() const { return FFontColor; }
    void SetFontColor(TColor v);

    // The label drawn on a transparent image of its size.
    QImage RenderLabel() const;

signals:
    void OnClick(QObject *Sender);
    void OnDblClick(QObject *Sender);
    void OnMouseDown(QObject *Sender, Qt::MouseButton Button, Qt::KeyboardModifiers Shift, int X, int Y);
    void OnMouseMove(QObject *Sender, Qt::KeyboardModifiers Shift, int X, int Y);
    void OnMouseUp(QObject *Sender, Qt::MouseButton Button, Qt::KeyboardModifiers Shift, int X, int Y);
    void OnMouseEnter(QObject *Sender);
    void OnMouseLeave(QObject *Sender);

protected:
    void paintEvent(QPaintEvent *e) override;
    void changeEvent(QEvent *e) override;
    void mousePressEvent(QMouseEvent *e) override;
    void mouseMoveEvent(QMouseEvent *e) override;
    void mouseReleaseEvent(QMouseEvent *e) override;
    void mouseDoubleClickEvent(QMouseEvent *e) override;
    void enterEvent(QEnterEvent *e) override;
    void leaveEvent(QEvent *e) override;

private:
    QString FCaption;
    TColor FFontColor = 0x000000;
    bool FPressed = false;
};
