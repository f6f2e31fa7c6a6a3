// Colour arithmetic and gradient painting shared by the suite's own controls: channel
// splitting and stepping, the integer HLS model (0..240), CMYK helpers, grey and luminance
// shifts of images, and the band-wise gradient fills and 3D shading drawn on a QPainter.
// The routines have no state; every band gets its own brush or pen.
#pragma once

#include "controls/colorutil.h"
#include "controls/ctrltypes.h"

#include <QImage>

class QPainter;
class QPaintDevice;

using THLSValue = quint8; // 0..240
struct THLSVector {
    THLSValue Hue = 0, Luminance = 0, Saturation = 0;
};

enum TGradDirection : qint32 { gdDownRight = 0, gdUpLeft = 1 };
enum TGradStyle : qint32 {
    gsCornerTopLeft = 0,
    gsCornerTopRight = 1,
    gsCornerBottomRight = 2,
    gsCornerBottomLeft = 3,
    gsDiagonalRising = 4,
    gsDiagonalFalling = 5,
    gsSymmetric = 6,
    gsHorizontal = 7,
    gsPyramid = 8,
    gsVertical = 9,
    gs3D = 10
};
enum TBmShape : qint32 { bsRect = 0, bsPolyButton = 1, bsPolyBevel = 2, bsRound = 3, bsRoundRect = 4, bsVariable = 5 };
enum TPanelShape : qint32 { psRect = 0, psRoundRect = 1, psEllipse = 2 };

// The three channels (0..255) of a colour (system colours converted first).
void SplitColor(TColor c, int &red, int &green, int &blue);
// Per channel (c2 - c1) / n; all 0 when n is 0.
void ColorSteps(int n, TColor c1, TColor c2, double &red, double &green, double &blue);
// Per channel k * ((c2 - c1) div n) + c1, with n capped at 255 (d = 0 when n is 0).
void StepColor(int n, int k, TColor c1, TColor c2, int &red, int &green, int &blue);
// The same as one colour (the low byte of each channel).
TColor StepColor(int n, int k, TColor c1, TColor c2);

// HLS packed in one integer: hue in the low byte, luminance in the next, saturation in the third.
qint32 RGBToHLS(TColor c);
inline THLSVector UnpackHLS(qint32 hls)
{
    return {THLSValue(hls & 0xFF), THLSValue((hls >> 8) & 0xFF), THLSValue((hls >> 16) & 0xFF)};
}
TColor HLSToRGB(int hue, int luminance, int saturation);
int HueToRGB(int lo, int hi, int hue);
// Luminance raised (brighter) or lowered by amount (clamped to 0..240); hue and saturation kept.
TColor ShiftLuminance(TColor c, int amount, bool brighter);
// Writes every pixel of source with its luminance raised by amount (at most 240) to the same
// place of dest (both become 24-bit). Nothing happens when either image is null.
void ShiftBitmapLuminance(const QImage &source, int amount, QImage &dest);
// Turns every pixel grey (0.3 r + 0.6 g + 0.1 b, rounded half to even), keeping alpha.
// Returns the same image; nullptr gives nullptr.
QImage *MakeGrayScale(QImage *bmp);

void RGBToCMYK(quint8 r, quint8 g, quint8 b, quint8 &c, quint8 &m, quint8 &y, quint8 &k);
void CMYKToRGB(quint8 c, quint8 m, quint8 y, quint8 k, quint8 &r, quint8 &g, quint8 &b);
void MoveGreyToBlack(quint8 &c, quint8 &m, quint8 &y, quint8 &k);

// 255 overlapping strips from c1 to c2 across the rectangle (top to bottom when vertical).
void FillStripGradient(QPainter *dc, const TRect &r, TColor c1, TColor c2, bool vertical);
// Five strip gradients red, yellow, lime, aqua, blue, fuchsia.
void FillRainbow(QPainter *dc, const TRect &r, bool vertical);
// The painted gradient styles (gs3D paints nothing here).
void FillGradient(QPainter *dc, const TRect &r, TColor c1, TColor c2, TGradStyle style);
// FillGradient on the whole rectangle, or with symmetric set on two mirrored halves.
void FillGradientEx(QPainter *dc, const TRect &r, TColor c1, TColor c2, TGradStyle style, bool symmetric);
// Concentric outlines from c1 to c2, one pixel apart: shape 0 rectangle, 1 rounded rectangle
// with corner size cornerSize, 2 ellipse; shrink takes the right and bottom edges in by one.
void DrawShading3D(QPainter *canvas, const TRect &r, TColor c1, TColor c2, int depth, int cornerSize, int shape,
                   int tailCount, bool shrink);

// Companions painting on a device (a widget being painted, an image, a pixmap).
void FillStripGradient(QPaintDevice *wnd, const TRect &r, TColor c1, TColor c2, bool vertical);
void FillRainbow(QPaintDevice *wnd, const TRect &r, bool vertical);
void FillGradient(QPaintDevice *wnd, const TRect &r, TColor c1, TColor c2, TGradStyle style);

// The 3D frame of the class library: width lines, top and left in topLeft, bottom and right in
// bottomRight; r shrinks by one pixel per line.
void Frame3D(QPainter *dc, TRect &r, TColor topLeft, TColor bottomRight, int width);

class QPainterPath;
// The outline of a panel shape (psRect, psRoundRect with corner size edgeX x edgeY, psEllipse)
// on r, and the same outline drawn with a pen of penWidth pixels lying inside r.
QPainterPath PanelShapePath(const TRect &r, TPanelShape shape, int edgeX, int edgeY);
void DrawShapeOutline(QPainter *dc, const TRect &r, TPanelShape shape, int edgeX, int edgeY, TColor color,
                      int penWidth);
