/*
 * Builds the small fixed-size controls of a status panel; the Qt parent passed in owns them.
 */
#include "toolbox/tbstatuswidgets.h"

#include <QFont>
#include <QFontMetrics>

namespace zeltoolbox {

TLedLabel *StatusLed(QWidget *Parent, const char *Name, TColorLed Color, qint32 AutoOff)
{
    auto *l = new TLedLabel(Parent);
    l->setObjectName(QLatin1String(Name));
    l->LedColor->SetllColor(Color);
    if (AutoOff > 0)
        l->SetLedAutoOff(AutoOff);
    l->setFixedSize(14, 14);
    return l;
}

TBevelLabel *StatusValueLabel(QWidget *Parent, const char *Name, const QString &Widest)
{
    auto *l = new TBevelLabel(Parent);
    l->setObjectName(QLatin1String(Name));
    QFont f(QStringLiteral("Tahoma"));
    f.setPixelSize(11);
    l->setFont(f);
    l->SetFontColor(0xE6E6E6);
    // The width is measured with the same font the label gets, plus 12 pixels: a text 60 pixels
    // wide gives a label of 72.
    l->setFixedSize(QFontMetrics(f).horizontalAdvance(Widest) + 12, 18);
    return l;
}

} // namespace zeltoolbox
