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

// The fill and the caption shadow are the same parts as the canvas panel's.
using CtrlParts::TFillProperty;
using CtrlParts::TShadowProperty;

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

// Caption: vertical alignment cvMiddle by default.
class TCaptionProperty : public CtrlParts::TCaptionPart {
public:
    TCaptionProperty() : TCaptionPart(cvMiddle) {}
};

} // namespace BevelLabel

class TBevelLabel : public TMouseControl {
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

protected:
    void paintEvent(QPaintEvent *e) override;
    void changeEvent(QEvent *e) override;

private:
    QString FCaption;
    TColor FFontColor = 0x000000;
};
