// Types shared by the suite's own controls: the colour value, rectangles with exclusive
// right and bottom edges, the persistent part base with its change notification, the fill,
// bevel and caption enumerations, and the Tag helper.
#pragma once

#include <QObject>
#include <QRect>
#include <QVariant>
#include <QtGlobal>
#include <functional>

// A colour as $00BBGGRR: red in the low byte, then green, then blue. A value with the high
// byte set is a system colour (see controls/colorutil.h).
using TColor = quint32;

// A rectangle given by its four edges; Right and Bottom are exclusive.
struct TRect {
    int Left = 0, Top = 0, Right = 0, Bottom = 0;
    constexpr TRect() = default;
    constexpr TRect(int l, int t, int r, int b) : Left(l), Top(t), Right(r), Bottom(b) {}
    static TRect FromQRect(const QRect &r)
    {
        return TRect(r.left(), r.top(), r.left() + r.width(), r.top() + r.height());
    }
    QRect ToQRect() const { return QRect(Left, Top, Right - Left, Bottom - Top); }
    constexpr int Width() const { return Right - Left; }
    constexpr int Height() const { return Bottom - Top; }
    constexpr bool IsEmpty() const { return Right <= Left || Bottom <= Top; }
    void Inflate(int dx, int dy)
    {
        Left -= dx;
        Top -= dy;
        Right += dx;
        Bottom += dy;
    }
    bool operator==(const TRect &o) const = default;
};

// Base of the property parts the controls own. OnChange is called with the part as sender.
class TPersistent {
public:
    virtual ~TPersistent() = default;
};
using TNotifyEvent = std::function<void(TPersistent *Sender)>;

// Stores value into field when it differs and then calls the notification. Returns whether
// the value changed.
template <typename T>
bool SetPartField(T &field, const T &value, const TNotifyEvent &onChange, TPersistent *sender)
{
    if (field == value)
        return false;
    field = value;
    if (onChange)
        onChange(sender);
    return true;
}

// Fill of a face: none (solid), gradient, symmetric gradient.
enum TFillKind : qint32 { fkNone = 0, fkGrad = 1, fkSym = 2 };
// Style of a 3D bevel frame.
enum TBevelStyle : qint32 { bsNone = 0, bsRaised = 1, bsLowered = 2 };
// Caption placement of the painted panels and labels.
enum TCaptionAlignment : qint32 { caLeft = 0, caRight = 1, caCenter = 2, caCustom = 3 };
enum TCaptionStyle : qint32 { cdVertical = 0, cdHorizontal = 1 };
enum TCaptionVertAlign : qint32 { cvTop = 0, cvBottom = 1, cvMiddle = 2, cvCustom = 3 };

// The Tag of a widget or other object: a small integer the logic sets and reads back
// (a latched button, an indicator's state). Kept as the dynamic property "Tag".
inline int GetTag(const QObject *o)
{
    return o ? o->property("Tag").toInt() : 0;
}
inline void SetTag(QObject *o, int tag)
{
    if (o)
        o->setProperty("Tag", tag);
}
