/*
 * Turns pairs of colours into gradients, 3D frames and shape outlines on a QPainter, and converts
 * single colours and images between RGB, HLS, CMYK and grey. A fill splits its two end colours
 * into channels, derives a colour per band from an integer index, and paints solid bands that
 * overlap, so rounded coordinates leave no gaps and the paint order matters. Luminance shifts go
 * from RGBToHLS through UnpackHLS to HLSToRGB. Shape drawing builds its paths with PanelShapePath
 * and fills the band that OutlineBand cuts from them. The device overloads open a painter of their
 * own and hand over to the painter versions.
 */
#include "controls/gengraf.h"

#include <QPainter>
#include <QPainterPath>
#include <QPolygon>
#include <algorithm>

namespace {

// Divisible by 6 and 12, so the hue sectors (40 wide) and their rounding terms are exact integers,
// and small enough for a component to fit in one byte of the packed value.
constexpr int HLSMAX = 240;
constexpr int RGBMAX = 255;
// Stored as the hue of greys. HLSToRGB ignores the hue when the saturation is 0, so it does not
// affect the way back.
constexpr int UNDEFINED_HUE = 160;

// C++ division truncates towards zero; this rounds down instead. -7 / 2 gives -3 with a remainder,
// the signs differ, and the result becomes -4. b must not be 0.
int FloorDiv(int a, int b)
{
    int q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0)))
        --q;
    return q;
}

// Channel value trunc(c1 + i * (c2 - c1) / 255), computed exactly.
int GradChannel(int c1, int c2, int i)
{
    // Rounding down matters when the channel falls: from 10 to 0 at i = 1 the offset is floor(-10
    // / 255) = -1, giving 9, the truncation of 9.96. Plain division would give 10. i = 0 yields c1
    // exactly and i = 255 yields c2.
    return c1 + FloorDiv(i * (c2 - c1), 255);
}

struct TSplit {
    int r, g, b;
};

TSplit Split(TColor c)
{
    TSplit s{};
    SplitColor(c, s.r, s.g, s.b);
    return s;
}

TColor GradColor(const TSplit &a, const TSplit &b, int i)
{
    return MakeColor(GradChannel(a.r, b.r, i), GradChannel(a.g, b.g, i), GradChannel(a.b, b.b, i));
}

// Keeps the painter's state across one routine and draws without antialiasing.
class TPaintState {
public:
    // p must not be null and must outlive this object, so the routines test it before they create
    // one. The destructor restores the painter on early returns too.
    explicit TPaintState(QPainter *p) : m_p(p)
    {
        m_p->save();
        // Smoothed slanted edges would mix with whatever lies under a band and show as seams
        // between neighbours.
        m_p->setRenderHint(QPainter::Antialiasing, false);
    }
    ~TPaintState() { m_p->restore(); }
    // A copy would call restore a second time and unbalance the painter's state stack.
    TPaintState(const TPaintState &) = delete;
    TPaintState &operator=(const TPaintState &) = delete;

private:
    QPainter *m_p;
};

void SolidRect(QPainter *dc, int x1, int y1, int x2, int y2, TColor c)
{
    // The right and bottom edges are exclusive. Bands that rounding has reduced to nothing arrive
    // here with equal edges and are skipped.
    if (x2 > x1 && y2 > y1)
        dc->fillRect(QRect(x1, y1, x2 - x1, y2 - y1), ColorToQColor(c));
}

void SolidPolygon(QPainter *dc, const QPolygon &poly, TColor c)
{
    // An outline would widen the polygon beyond its band. Pen and brush stay changed afterwards,
    // so the caller needs a TPaintState around its calls.
    dc->setPen(Qt::NoPen);
    dc->setBrush(ColorToQColor(c));
    dc->drawPolygon(poly);
}

void SolidLine(QPainter *dc, int x1, int y1, int x2, int y2, TColor c)
{
    // The line includes both end points, which is why FillGradient starts its lines at B - 1 and L
    // + W - 1 on the exclusive edges.
    dc->setPen(QPen(ColorToQColor(c), 1));
    dc->drawLine(x1, y1, x2, y2);
}

// The band between a shape's outline on r and the same outline thick pixels inward: what a
// pen of that width draws inside r.
QPainterPath OutlineBand(const TRect &r, TPanelShape shape, int edgeX, int edgeY, int thick)
{
    TRect inner = r;
    inner.Inflate(-thick, -thick);
    QPainterPath band = PanelShapePath(r, shape, edgeX, edgeY);
    // When the band is at least half as thick as the shape, nothing remains to cut out and the
    // whole shape is returned: a 10 x 10 rectangle with thick 5 leaves an empty inner rectangle.
    // The inner outline keeps the same corner size.
    if (!inner.IsEmpty())
        band = band.subtracted(PanelShapePath(inner, shape, edgeX, edgeY));
    return band;
}

// Runs a painting routine on a device of its own (the window-handle companions).
template <typename F>
void OnDevice(QPaintDevice *wnd, F paint)
{
    if (!wnd)
        return;
    // Qt allows one active painter per device, so the caller must not have another one open on
    // wnd. This one ends when the function returns.
    QPainter p(wnd);
    paint(&p);
}

} // namespace

void SplitColor(TColor c, int &red, int &green, int &blue)
{
    const TColor rgb = ColorToRGB(c);
    red = int(rgb & 0xFF);
    green = int((rgb >> 8) & 0xFF);
    blue = int((rgb >> 16) & 0xFF);
}

void ColorSteps(int n, TColor c1, TColor c2, double &red, double &green, double &blue)
{
    // Zeroed before the test so that the outputs are defined for n = 0 as well.
    red = green = blue = 0.0;
    if (n == 0)
        return;
    const TSplit a = Split(c1), b = Split(c2);
    // The steps keep their fraction and sign: from 0 to 255 with n = 10 the step is 25.5, where
    // StepColor would use 25.
    red = double(b.r - a.r) / n;
    green = double(b.g - a.g) / n;
    blue = double(b.b - a.b) / n;
}

TColor StepColor(int n, int k, TColor c1, TColor c2)
{
    int red, green, blue;
    StepColor(n, k, c1, c2, red, green, blue);
    return MakeColor(red, green, blue);
}

void StepColor(int n, int k, TColor c1, TColor c2, int &red, int &green, int &blue)
{
    // A larger divisor would truncate even a full 0 to 255 span to a step of 0, and the colour
    // would not move.
    if (n > 255)
        n = 255;
    const TSplit a = Split(c1), b = Split(c2);
    // The step is truncated before it is multiplied by k, so the end colour may not be reached:
    // from 0 to 255 with n = 100 the step is 2, and k = 100 gives 200. A difference smaller than n
    // gives no change at all.
    const int dr = n ? (b.r - a.r) / n : 0;
    const int dg = n ? (b.g - a.g) / n : 0;
    const int db = n ? (b.b - a.b) / n : 0;
    red = k * dr + a.r;
    green = k * dg + a.g;
    blue = k * db + a.b;
}

qint32 RGBToHLS(TColor c)
{
    const TSplit s = Split(c);
    const int cmax = std::max({s.r, s.g, s.b});
    const int cmin = std::min({s.r, s.g, s.b});
    // Average of the largest and smallest channel, scaled to 0..240; adding RGBMAX, half the
    // divisor, rounds it. Pure red gives (255 * 240 + 255) / 510 = 120.
    const int L = ((cmax + cmin) * HLSMAX + RGBMAX) / (2 * RGBMAX);
    int H, S;
    if (cmax == cmin) {
        S = 0;
        H = UNDEFINED_HUE;
    } else {
        // The spread is measured against the largest one possible at this luminance, counted from
        // black in the lower half and from white in the upper. The channels differ here, so
        // neither divisor can be 0. Pure red gives 240.
        if (L <= HLSMAX / 2)
            S = ((cmax - cmin) * HLSMAX + (cmax + cmin) / 2) / (cmax + cmin);
        else
            S = ((cmax - cmin) * HLSMAX + (2 * RGBMAX - cmax - cmin) / 2) / (2 * RGBMAX - cmax - cmin);
        const int span = cmax - cmin;
        // Distance of a channel from the maximum, scaled to 0..40 and rounded; span is above 0 in
        // this branch.
        auto delta = [&](int x) { return ((cmax - x) * (HLSMAX / 6) + span / 2) / span; };
        // The largest channel picks the base hue (red 0, green 80, blue 160) and the other two
        // shift it by up to 40 either way. On a tie the earlier test wins: yellow counts as red
        // and gets 40 - 0 = 40.
        if (s.r == cmax)
            H = delta(s.b) - delta(s.g);
        else if (s.g == cmax)
            H = HLSMAX / 3 + delta(s.r) - delta(s.b);
        else
            H = 2 * HLSMAX / 3 + delta(s.g) - delta(s.r);
        // Hues on the blue side of red come out negative, and the C++ remainder keeps the sign.
        // Magenta gives 0 - 40 = -40, which becomes 200.
        H %= HLSMAX;
        if (H < 0)
            H += HLSMAX;
    }
    return (H & 0xFF) | ((L & 0xFF) << 8) | ((S & 0xFF) << 16);
}

int HueToRGB(int lo, int hi, int hue)
{
    // Wrapped because HLSToRGB passes the hue shifted by 80 up or down, which can leave the circle
    // at either end.
    hue %= HLSMAX;
    if (hue < 0)
        hue += HLSMAX;
    // The channel climbs from lo to hi over hues 0..40, stays at hi up to 120, falls back by 160
    // and stays at lo for the rest. HLSMAX / 12 is half the divisor and rounds the slopes.
    if (hue < HLSMAX / 6)
        return lo + ((hi - lo) * hue + HLSMAX / 12) / (HLSMAX / 6);
    if (hue < HLSMAX / 2)
        return hi;
    if (hue < HLSMAX * 2 / 3)
        return lo + ((hi - lo) * (HLSMAX * 2 / 3 - hue) + HLSMAX / 12) / (HLSMAX / 6);
    return lo;
}

TColor HLSToRGB(int hue, int luminance, int saturation)
{
    auto clamp255 = [](int v) { return std::clamp(v, 0, 255); };
    // Without saturation the three channels are equal. This path truncates: luminance 120 gives
    // 127.
    if (saturation == 0) {
        const int g = clamp255(luminance * RGBMAX / HLSMAX);
        return MakeColor(g, g, g);
    }
    // m2 is the highest and m1 the lowest channel level on the 0..240 scale, lying evenly around
    // the luminance. For hue 0, luminance 120, saturation 240 they are 240 and 0.
    int m2;
    if (luminance <= HLSMAX / 2)
        m2 = (luminance * (HLSMAX + saturation) + HLSMAX / 2) / HLSMAX;
    else
        m2 = luminance + saturation - (luminance * saturation + HLSMAX / 2) / HLSMAX;
    const int m1 = 2 * luminance - m2;
    // Red, green and blue read the same curve a third of the circle apart. In the example above
    // red reads hue 80 and gets 255, while green at 0 and blue at -80 (wrapped to 160) get 0.
    const int r = (HueToRGB(m1, m2, hue + HLSMAX / 3) * RGBMAX + HLSMAX / 2) / HLSMAX;
    const int g = (HueToRGB(m1, m2, hue) * RGBMAX + HLSMAX / 2) / HLSMAX;
    const int b = (HueToRGB(m1, m2, hue - HLSMAX / 3) * RGBMAX + HLSMAX / 2) / HLSMAX;
    // The arguments are not range-checked, so a luminance or saturation beyond 240 could push a
    // channel out of a byte.
    return MakeColor(clamp255(r), clamp255(g), clamp255(b));
}

TColor ShiftLuminance(TColor c, int amount, bool brighter)
{
    // A negative amount becomes 0 and does not reverse the direction; brighter alone decides that.
    amount = std::clamp(amount, 0, HLSMAX);
    // The trip through integer HLS is not lossless, even with amount 0: grey 128 has luminance 120
    // and returns as 127.
    const THLSVector v = UnpackHLS(RGBToHLS(c));
    const int L = std::clamp(int(v.Luminance) + (brighter ? amount : -amount), 0, HLSMAX);
    return HLSToRGB(v.Hue, L, v.Saturation);
}

void ShiftBitmapLuminance(const QImage &source, int amount, QImage &dest)
{
    if (source.isNull() || dest.isNull())
        return;
    // src keeps its own reference to the pixels and scanLine detaches dest before writing, so
    // source and dest may be the same image. The format stores red, green and blue as consecutive
    // bytes, hence the 3 * x indexing.
    const QImage src = source.convertToFormat(QImage::Format_RGB888);
    dest = dest.convertToFormat(QImage::Format_RGB888);
    // Just the common top-left area is shifted; the rest of a larger dest keeps its colours.
    const int w = std::min(src.width(), dest.width());
    const int h = std::min(src.height(), dest.height());
    for (int y = 0; y < h; ++y) {
        const uchar *in = src.constScanLine(y);
        uchar *out = dest.scanLine(y);
        for (int x = 0; x < w; ++x) {
            const TColor c = MakeColor(in[3 * x], in[3 * x + 1], in[3 * x + 2]);
            const THLSVector v = UnpackHLS(RGBToHLS(c));
            // Unlike in ShiftLuminance, a negative amount darkens here; the result is limited to
            // 0..240 below.
            int L = int(v.Luminance) + amount;
            L = L > HLSMAX - 1 ? HLSMAX : std::max(L, 0);
            const TColor n = HLSToRGB(v.Hue, L, v.Saturation);
            out[3 * x] = uchar(n & 0xFF);
            out[3 * x + 1] = uchar((n >> 8) & 0xFF);
            out[3 * x + 2] = uchar((n >> 16) & 0xFF);
        }
    }
}

QImage *MakeGrayScale(QImage *bmp)
{
    if (!bmp)
        return nullptr;
    if (bmp->isNull())
        return bmp;
    // One of two 32-bit formats, so that a line can be read as QRgb values. ARGB32 holds colours
    // not multiplied by alpha, which keeps the weights right for translucent pixels.
    const bool alpha = bmp->hasAlphaChannel();
    *bmp = bmp->convertToFormat(alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    for (int y = 0; y < bmp->height(); ++y) {
        QRgb *line = reinterpret_cast<QRgb *>(bmp->scanLine(y));
        for (int x = 0; x < bmp->width(); ++x) {
            const QRgb p = line[x];
            // tenths of 0.3 r + 0.6 g + 0.1 b, rounded half to even
            const int v10 = 3 * qRed(p) + 6 * qGreen(p) + qBlue(p);
            // Working in tenths keeps the tie test exact: 25 stays at 2 because 2 is even, while
            // 35 goes from 3 to 4.
            int g = v10 / 10;
            const int rem = v10 % 10;
            if (rem > 5 || (rem == 5 && (g & 1)))
                ++g;
            g = std::min(g, 255);
            line[x] = qRgba(g, g, g, qAlpha(p));
        }
    }
    return bmp;
}

void RGBToCMYK(quint8 r, quint8 g, quint8 b, quint8 &c, quint8 &m, quint8 &y, quint8 &k)
{
    c = quint8(255 - r);
    m = quint8(255 - g);
    y = quint8(255 - b);
    // Black takes over the share common to the three inks. RGB 200, 100, 50 gives inks 55, 155,
    // 205, so k = 55 and 0, 100, 150 remain; CMYKToRGB turns these back into the same RGB.
    k = std::min({c, m, y});
    if (k > 0) {
        c = quint8(c - k);
        m = quint8(m - k);
        y = quint8(y - k);
    }
}

void CMYKToRGB(quint8 c, quint8 m, quint8 y, quint8 k, quint8 &r, quint8 &g, quint8 &b)
{
    // The sum is taken as int and saturates at no light. Ink 200 with k 100 gives 0, where a byte
    // subtraction would wrap to 211.
    auto channel = [k](quint8 ink) { return int(ink) + k > 254 ? quint8(0) : quint8(255 - ink - k); };
    r = channel(c);
    g = channel(m);
    b = channel(y);
}

void MoveGreyToBlack(quint8 &c, quint8 &m, quint8 &y, quint8 &k)
{
    int a = std::min({c, m, y});
    // Black can take no more than fits in a byte; the rest of the grey stays in the inks. With k =
    // 200 and a common share of 100, 55 is moved and k ends at 255.
    if (int(k) + a >= 256)
        a = 255 - k;
    c = quint8(c - a);
    m = quint8(m - a);
    y = quint8(y - a);
    k = quint8(k + a);
}

void FillStripGradient(QPainter *dc, const TRect &r, TColor c1, TColor c2, bool vertical)
{
    if (!dc)
        return;
    TPaintState st(dc);
    const TSplit a = Split(c1), b = Split(c2);
    // Multiplying before dividing spreads the remainder over the strips, and off(256) is exactly
    // e. The 64-bit product cannot overflow.
    const int e = vertical ? r.Height() : r.Width();
    // band size e / 256; strip i runs from (i - 1) bands to (i + 1) bands
    auto off = [e](int j) { return int((qint64(j) * e) / 256); };
    // The next strip covers the second half of this one: at e = 512 strip 1 takes offsets 0 to 4
    // and strip 2 starts at 2. In a small rectangle many strips are empty and are skipped.
    for (int i = 1; i <= 255; ++i) {
        const TColor c = GradColor(a, b, i);
        if (vertical)
            SolidRect(dc, r.Left, r.Top + off(i - 1), r.Right + 1, r.Top + off(i + 1), c);
        else
            SolidRect(dc, r.Left + off(i - 1), r.Top, r.Left + off(i + 1), r.Bottom + 1, c);
    }
}

void FillRainbow(QPainter *dc, const TRect &r, bool vertical)
{
    if (!dc)
        return;
    static const TColor colors[6] = {0x0000FF, 0x00FFFF, 0x00FF00, 0xFFFF00, 0xFF0000, 0xFF00FF};
    const int e = vertical ? r.Height() : r.Width();
    const int part = e / 5;
    // Neighbouring parts share a colour, so the joints are continuous. The last part runs to the
    // edge and takes up the remainder of the division: a height of 103 gives four parts of 20 and
    // one of 23.
    for (int k = 0; k < 5; ++k) {
        TRect p = r;
        if (vertical) {
            p.Top = r.Top + k * part;
            p.Bottom = k == 4 ? r.Bottom : r.Top + (k + 1) * part;
        } else {
            p.Left = r.Left + k * part;
            p.Right = k == 4 ? r.Right : r.Left + (k + 1) * part;
        }
        FillStripGradient(dc, p, colors[k], colors[k + 1], vertical);
    }
}

void FillGradient(QPainter *dc, const TRect &r, TColor c1, TColor c2, TGradStyle style)
{
    if (!dc)
        return;
    TPaintState st(dc);
    const TSplit ca = Split(c1), cb = Split(c2);
    auto col = [&](int i) { return GradColor(ca, cb, i); };
    // Swapped edges are accepted: the rectangle is normalised, so the direction of the gradient
    // does not follow their order.
    const int L = std::min(r.Left, r.Right), T = std::min(r.Top, r.Bottom);
    const int W = std::abs(r.Width()), H = std::abs(r.Height());
    const int R = L + W, B = T + H;
    // an empty rectangle shows nothing (the bands would spill over its edge)
    if (W <= 0 || H <= 0)
        return;

    switch (style) {
    // Band i spans from step i - 1 to step i + 1 and its second half is covered by the next one.
    // With W = 510 band 10 covers offsets 18 to 22 and band 11 starts at 20.
    case gsHorizontal:
        for (int i = 0; i <= 255; ++i)
            SolidRect(dc, L + W * (i - 1) / 255, T, L + W * (i + 1) / 255, B, col(i));
        break;
    case gsVertical:
        for (int i = 0; i <= 255; ++i)
            SolidRect(dc, L, T + H * (i - 1) / 255, R, T + H * (i + 1) / 255, col(i));
        break;
    case gsCornerTopLeft:
    case gsCornerTopRight:
    case gsCornerBottomRight:
    case gsCornerBottomLeft: {
        // Thickness of the two legs of the L-shaped bands below. It is at least as large as the
        // widest distance between neighbouring bands, so none leaves a gap: W = 600 gives 3, with
        // the bands 2 or 3 pixels apart.
        const int aw0 = 1 + W / 255, ah = 1 + H / 255;
        // The elbow of the L at (kx, ky) travels from the opposite corner to the one the style
        // names, so c1 lies along the two far edges and c2 ends in the named corner.
        for (int i = 0; i <= 255; ++i) {
            int aw = aw0;
            QPolygon poly;
            if (style == gsCornerTopLeft) {
                const int kx = std::max(L, L + W * (255 - i) / 255 - 1);
                const int ky = std::max(T, T + H * (255 - i) / 255 - 1);
                poly << QPoint(L, ky) << QPoint(kx, ky) << QPoint(kx, T) << QPoint(kx + aw, T)
                     << QPoint(kx + aw, ky + ah) << QPoint(L, ky + ah);
            } else if (style == gsCornerTopRight) {
                const int kx = std::max(L, L + W * i / 255);
                const int ky = std::max(T, T + H * (255 - i) / 255 - 1);
                poly << QPoint(kx + aw, T) << QPoint(kx + aw, ky) << QPoint(R, ky) << QPoint(R, ky + ah)
                     << QPoint(kx, ky + ah) << QPoint(kx, T);
            } else if (style == gsCornerBottomRight) {
                const int kx = L + W * i / 255;
                const int ky = T + H * i / 255;
                // Near the right edge the vertical leg is collapsed so that it does not pass R. aw
                // starts again from aw0 for the next band.
                if (kx + aw > R)
                    aw = 0;
                poly << QPoint(R, ky + ah) << QPoint(kx + aw, ky + ah) << QPoint(kx + aw, B) << QPoint(kx, B)
                     << QPoint(kx, ky) << QPoint(R, ky);
            } else {
                const int kx = std::max(L, L + W * (255 - i) / 255 - 1);
                const int ky = T + H * i / 255;
                poly << QPoint(kx, B) << QPoint(kx, ky + ah) << QPoint(L, ky + ah) << QPoint(L, ky)
                     << QPoint(kx + aw, ky) << QPoint(kx + aw, B);
            }
            SolidPolygon(dc, poly, col(i));
        }
        break;
    }
    case gsDiagonalRising:
    case gsDiagonalFalling: {
        // Strips 0..127 run from the first corner to the middle diagonal and 128..255 from there
        // to the opposite corner. Rising goes from bottom left to top right, falling from top left
        // to bottom right.
        QPolygon strips[256];
        const int aw0 = 1 + W / 127, ah0 = 1 + H / 127;
        for (int pass = 0; pass < 2; ++pass) {
            // Reset for the second pass, because the first may have set them to 0 near its far
            // edge.
            int aw = aw0, ah = ah0;
            for (int b = 0; b <= 127; ++b) {
                const int x = L + W * b / 127;
                if (x + aw > R)
                    aw = 0;
                QPolygon &s = strips[pass * 128 + b];
                if (style == gsDiagonalRising) {
                    int y = T + H * (127 - b) / 127;
                    if (y + ah > B)
                        --y;
                    if (pass == 0)
                        s << QPoint(x, B) << QPoint(x + aw, B) << QPoint(L, y) << QPoint(L, y + ah);
                    else
                        s << QPoint(R, y + ah) << QPoint(R, y) << QPoint(x + aw, T) << QPoint(x, T);
                } else {
                    const int y = T + H * b / 127;
                    if (y + ah > B)
                        ah = 0;
                    if (pass == 0)
                        s << QPoint(x, T) << QPoint(x + aw, T) << QPoint(L, y + ah) << QPoint(L, y);
                    else
                        s << QPoint(R, y) << QPoint(R, y + ah) << QPoint(x + aw, B) << QPoint(x, B);
                }
            }
        }
        for (int i = 0; i <= 255; ++i)
            SolidPolygon(dc, strips[i], col(i));
        break;
    }
    case gsSymmetric: {
        if (W <= 0)
            break;
        // Nested rectangles, each painted over the one before, shrink towards the centre while c1
        // moves towards c2. ratio scales the vertical inset so that they keep the proportions of
        // the whole: for 100 x 50 the last inset is 49 by 24.
        const int n = W / 2 + 1;
        const double ratio = double(H) / double(W);
        for (int k = 0; k < n; ++k) {
            const int dx = k == 0 ? 0 : k - 1;
            const int dy = int(ratio * dx);
            SolidRect(dc, L + dx, T + dy, R - dx, B - dy, col(k * 255 / n));
        }
        break;
    }
    case gsPyramid: {
        if (W + H <= 0)
            break;
        const int cx = L + W / 2, cy = T + H / 2;
        // The colour index follows the distance along the border from the top left corner, over
        // either pair of edges, to the bottom right. Both ways are W + H long, so they meet in the
        // same colour: in a square the top right and bottom left corners both get 127.
        auto idx = [W, H](int v) { return int(qint64(v) * 255 / (W + H)); };
        for (int x = 0; x <= W; ++x) {
            if (L + x < R) {
                SolidLine(dc, L + x, T, cx, cy, col(idx(x)));
                SolidLine(dc, L + x, B - 1, cx, cy, col(idx(x + H)));
            }
        }
        for (int y = 0; y <= H; ++y) {
            if (T + y < B) {
                SolidLine(dc, L + W - 1, T + y, cx, cy, col(idx(y + W)));
                SolidLine(dc, L, T + y, cx, cy, col(idx(y)));
            }
        }
        break;
    }
    case gs3D: break;
    }
}

void FillGradientEx(QPainter *dc, const TRect &r, TColor c1, TColor c2, TGradStyle style, bool symmetric)
{
    if (!dc)
        return;
    // Symmetric and pyramid fills have their own symmetry, and gs3D draws nothing, so halving is
    // skipped for them.
    if (!symmetric || style == gsSymmetric || style == gsPyramid || style == gs3D) {
        FillGradient(dc, r, c1, c2, style);
        return;
    }
    if (style == gsVertical) {
        const int mid = r.Top + (r.Bottom - r.Top) / 2;
        // c2 meets in the middle. An odd Bottom adds one row to the upper half, which the lower
        // half then paints over: for 0..101 the halves are 0..51 and 50..101, equally high.
        FillGradient(dc, TRect(r.Left, r.Top, r.Right, mid + r.Bottom % 2), c1, c2, gsVertical);
        FillGradient(dc, TRect(r.Left, mid, r.Right, r.Bottom), c2, c1, gsVertical);
        return;
    }
    const int mid = r.Left + (r.Right - r.Left) / 2;
    const TRect left(r.Left, r.Top, mid + r.Right % 2, r.Bottom);
    const TRect right(mid, r.Top, r.Right, r.Bottom);
    // the styles of the two halves; the horizontal halves mirror their colours instead
    TGradStyle ls = style, rs = style;
    // Both styles of a corner pair give the same picture: c2 lands in the two outer corners of
    // that edge and c1 along the centre line.
    switch (style) {
    case gsCornerTopLeft:
    case gsCornerTopRight:
        ls = gsCornerTopLeft;
        rs = gsCornerTopRight;
        break;
    case gsCornerBottomRight:
    case gsCornerBottomLeft:
        ls = gsCornerBottomLeft;
        rs = gsCornerBottomRight;
        break;
    case gsDiagonalRising: rs = gsDiagonalFalling; break;
    case gsDiagonalFalling: rs = gsDiagonalRising; break;
    default: break;
    }
    // The halves keep one style, so swapping the colours of the right one brings c2 to the centre
    // and c1 to both sides.
    const bool mirror = style == gsHorizontal;
    FillGradient(dc, left, c1, c2, ls);
    FillGradient(dc, right, mirror ? c2 : c1, mirror ? c1 : c2, rs);
}

void DrawShading3D(QPainter *canvas, const TRect &r, TColor c1, TColor c2, int depth, int cornerSize, int shape,
                   int tailCount, bool shrink)
{
    if (!canvas || shape < 0 || shape > 2)
        return;
    TPaintState st(canvas);
    // The outline is shrunk in a copy; the caller's rectangle stays as it was.
    TRect rc = r;
    if (shrink) {
        --rc.Right;
        --rc.Bottom;
    }
    const TPanelShape ps = shape == 0 ? psRect : (shape == 1 ? psRoundRect : psEllipse);
    for (int i = 0; i < depth; ++i) {
        if (rc.IsEmpty())
            break;
        const bool last = i == depth - 1 || (tailCount > 0 && i + tailCount > depth);
        const TColor c = last ? c2 : StepColor(depth, tailCount + i, c1, c2);
        // Each line is the band between this outline and the next one inward, as thick as
        // its pen (1 for the first line, 2 for the later ones, 4 for an ellipse); the next
        // line paints over the inner part, so the lines leave no gaps.
        const int thick = shape == 2 ? 4 : (i == 0 ? 1 : 2);
        canvas->fillPath(OutlineBand(rc, ps, cornerSize, cornerSize, thick), ColorToQColor(c));
        rc.Inflate(-1, -1);
    }
}

void FillStripGradient(QPaintDevice *wnd, const TRect &r, TColor c1, TColor c2, bool vertical)
{
    OnDevice(wnd, [&](QPainter *p) { FillStripGradient(p, r, c1, c2, vertical); });
}

void FillRainbow(QPaintDevice *wnd, const TRect &r, bool vertical)
{
    OnDevice(wnd, [&](QPainter *p) { FillRainbow(p, r, vertical); });
}

void FillGradient(QPaintDevice *wnd, const TRect &r, TColor c1, TColor c2, TGradStyle style)
{
    OnDevice(wnd, [&](QPainter *p) { FillGradient(p, r, c1, c2, style); });
}

void Frame3D(QPainter *dc, TRect &r, TColor topLeft, TColor bottomRight, int width)
{
    // r is left unshrunk in this case, so the inner area is that of a frame without lines.
    if (!dc)
        return;
    TPaintState st(dc);
    const QColor tl = ColorToQColor(topLeft), br = ColorToQColor(bottomRight);
    for (int k = 0; k < width; ++k) {
        if (r.IsEmpty())
            break;
        // Coordinates of the last column and row inside the exclusive edges.
        const int R = r.Right - 1, B = r.Bottom - 1;
        // top row and left column (without the far corners) in the top-left colour
        if (R > r.Left)
            dc->fillRect(QRect(r.Left, r.Top, R - r.Left, 1), tl);
        if (B > r.Top)
            dc->fillRect(QRect(r.Left, r.Top, 1, B - r.Top), tl);
        // right column and bottom row in the bottom-right colour
        dc->fillRect(QRect(R, r.Top, 1, B - r.Top + 1), br);
        dc->fillRect(QRect(r.Left, B, R - r.Left + 1, 1), br);
        // r is the caller's rectangle and ends as the area inside the frame: 0, 0, 100, 50 with
        // width 2 becomes 2, 2, 98, 48.
        r.Inflate(-1, -1);
    }
}

QPainterPath PanelShapePath(const TRect &r, TPanelShape shape, int edgeX, int edgeY)
{
    QPainterPath path;
    const QRectF q = r.ToQRect();
    switch (shape) {
    // The corner sizes are full widths and heights of the corner ellipse, while Qt expects radii:
    // edgeX 20 gives a radius of 10.
    case psRoundRect: path.addRoundedRect(q, edgeX / 2.0, edgeY / 2.0); break;
    case psEllipse: path.addEllipse(q); break;
    default: path.addRect(q); break;
    }
    return path;
}

void DrawShapeOutline(QPainter *dc, const TRect &r, TPanelShape shape, int edgeX, int edgeY, TColor color, int penWidth)
{
    if (!dc || penWidth <= 0 || r.IsEmpty())
        return;
    TPaintState st(dc);
    // Filling a band keeps the line inside r; a stroked path would be centred on the edge and lie
    // half outside. A penWidth of half the smaller side or more fills the whole shape.
    dc->fillPath(OutlineBand(r, shape, edgeX, edgeY, penWidth), ColorToQColor(color));
}
