// The status panels' parts shared by the ping frame and the scan window: an LED of 14 x 14
// pixels (with an optional auto-off time in ms) and a value label in Tahoma 11 pixels, RGB
// E6 E6 E6, wide enough for the widest text it will show. GUI thread only.
#pragma once

#include "controls/BevelLabel.h"
#include "controls/LedLabel.h"

#include <QString>

namespace zeltoolbox {

TLedLabel *StatusLed(QWidget *Parent, const char *Name, TColorLed Color, qint32 AutoOff = 0);
TBevelLabel *StatusValueLabel(QWidget *Parent, const char *Name, const QString &Widest);

} // namespace zeltoolbox
