// The two toggles of the rack's sequence and proxy windows. OnTop_TB keeps its window above all
// others while down. MainWin_TB minimises the rack main window while down and restores it when
// up; without a main window it does nothing. GUI thread only.
#pragma once

class QToolButton;
class QWidget;

void ConnectStayOnTop(QToolButton *Button, QWidget *Win);
void ConnectMainWindowToggle(QToolButton *Button, QWidget *MainWin);
// At the window's close: the button that opened it (Opener, may be null) goes up with its tag 0,
// a minimised main window is restored, and MainWin_TB goes up without acting.
void ReleaseWindowToggles(QToolButton *Opener, QToolButton *Button, QWidget *MainWin);
