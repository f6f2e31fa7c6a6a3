// The one conversion between the suite's $BBGGRR colour values and QColor.
#pragma once

#include "controls/ctrltypes.h"

#include <QColor>

// System colours carry the high byte: $80000000 + the system colour index.
constexpr TColor clSystemColor = 0x80000000u;
constexpr TColor clActiveBorder = clSystemColor | 10;
constexpr TColor clBtnFace = clSystemColor | 15;
constexpr TColor clWindow = clSystemColor | 5;
constexpr TColor clWindowText = clSystemColor | 8;

constexpr TColor clBlack = 0x000000;
constexpr TColor clWhite = 0xFFFFFF;
constexpr TColor clGray = 0x808080;
constexpr TColor clSilver = 0xC0C0C0;
constexpr TColor clNavy = 0x800000;
constexpr TColor clAqua = 0xFFFF00;

// Builds $00BBGGRR from the three channels.
constexpr TColor MakeColor(int r, int g, int b)
{
    return TColor(r & 0xFF) | (TColor(g & 0xFF) << 8) | (TColor(b & 0xFF) << 16);
}

// A system colour becomes its RGB value (from the application palette); any other value
// keeps its three low bytes.
TColor ColorToRGB(TColor c);
// $BBGGRR (or a system colour) as a QColor, opaque.
QColor ColorToQColor(TColor c);
// A QColor as $00BBGGRR (alpha dropped).
TColor QColorToColor(const QColor &c);
