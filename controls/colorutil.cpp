/*
 * Turns the suite's colour values, red in the low byte, into plain RGB and QColor, and back.
 * ColorToQColor resolves its value through ColorToRGB first, so a system colour is read from the
 * application palette at each call, with nothing cached here; the palette's answer comes back
 * through QColorToColor.
 */
#include "controls/colorutil.h"

#include <QGuiApplication>
#include <QPalette>

TColor ColorToRGB(TColor c)
{
    if ((c & 0xFF000000u) == 0)
        return c;
    if ((c & 0xFF000000u) != clSystemColor)
        return c & 0x00FFFFFFu;
    const QPalette pal = QGuiApplication::palette();
    QPalette::ColorRole role = QPalette::Window;
    // Only the low byte picks the role: clBtnFace, index 15, gives Button, and an index without a
    // case gives Window.
    switch (c & 0xFFu) {
    case 0:
    case 1:
    case 4:
    case 10:
    case 11:
    case 12:
    case 15: role = QPalette::Button; break;
    case 2:
    case 13: role = QPalette::Highlight; break;
    case 3:
    case 16: role = QPalette::Mid; break;
    case 5: role = QPalette::Base; break;
    case 6:
    case 21: role = QPalette::Shadow; break;
    case 7:
    case 8: role = QPalette::WindowText; break;
    case 9:
    case 14: role = QPalette::HighlightedText; break;
    // Returns at once because the shared return below reads the Active group.
    case 17: return QColorToColor(pal.color(QPalette::Disabled, QPalette::Text));
    case 18: role = QPalette::ButtonText; break;
    case 19: role = QPalette::PlaceholderText; break;
    case 20: role = QPalette::Light; break;
    case 22: role = QPalette::Midlight; break;
    case 23: role = QPalette::ToolTipText; break;
    case 24: role = QPalette::ToolTipBase; break;
    default: role = QPalette::Window; break;
    }
    return QColorToColor(pal.color(QPalette::Active, role));
}

QColor ColorToQColor(TColor c)
{
    const TColor rgb = ColorToRGB(c);
    return QColor(int(rgb & 0xFF), int((rgb >> 8) & 0xFF), int((rgb >> 16) & 0xFF));
}

TColor QColorToColor(const QColor &c)
{
    return MakeColor(c.red(), c.green(), c.blue());
}
