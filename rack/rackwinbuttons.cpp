/*
 * Links checkable buttons to window state through their toggled signals, and brings buttons and
 * main window back to rest at closing.
 */
#include "rack/rackwinbuttons.h"

#include <QSignalBlocker>
#include <QToolButton>
#include <QWidget>

void ConnectStayOnTop(QToolButton *Button, QWidget *Win)
{
    QObject::connect(Button, &QToolButton::toggled, Win, [Win](bool on) {
        // Changing a window flag hides a shown window: show it again.
        const bool vis = Win->isVisible();
        Win->setWindowFlag(Qt::WindowStaysOnTopHint, on);
        if (vis)
            Win->show();
    });
}

void ConnectMainWindowToggle(QToolButton *Button, QWidget *MainWin)
{
    if (!MainWin)
        return;
    QObject::connect(Button, &QToolButton::toggled, MainWin, [MainWin](bool on) {
        if (on)
            MainWin->showMinimized();
        else
            MainWin->showNormal();
    });
}

void ReleaseWindowToggles(QToolButton *Opener, QToolButton *Button, QWidget *MainWin)
{
    if (Opener) {
        // Cleared first, so handlers run by setChecked already see tag 0.
        Opener->setProperty("Tag", 0);
        Opener->setChecked(false);
    }
    if (MainWin && MainWin->isMinimized())
        MainWin->showNormal();
    // Blocked because the toggle would call showNormal again, even on a main window that was not
    // minimised.
    const QSignalBlocker b(Button);
    Button->setChecked(false);
}
