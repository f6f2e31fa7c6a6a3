/*
 * Reports a refused start on standard error first and then, where possible, in a message box, so
 * the text is already out before the box opens.
 */
#include "core/ui/startuprefusal.h"

#include "core/ui/frm_shared.h"

#include <QApplication>
#include <QScreen>

#include <cstdio>

bool MessageBoxAnswerable()
{
    if (!qobject_cast<QApplication *>(QCoreApplication::instance()))
        return false;
    const QString platform = QGuiApplication::platformName();
    if (platform == QLatin1String("offscreen") || platform == QLatin1String("minimal"))
        return false;
    return !QGuiApplication::screens().isEmpty();
}

void ShowStartupRefusal(const QString &Text, const QString &Caption)
{
    // replace() changes the string in place, so it works on a copy and the box gets Text
    // unaltered.
    const QByteArray line = QString(Text).replace(QStringLiteral("\r\n"), QStringLiteral("\n")).toLocal8Bit();
    std::fprintf(stderr, "%s\n", line.constData());
    std::fflush(stderr);
    if (MessageBoxAnswerable())
        ShowAppMessageBox(Text, Caption, mtError);
}
