// The two toggles of the rack's sequence and proxy windows. OnTop_TB keeps its window above all
// others while down. MainWin_TB minimises the rack main window while down and restores it when
// up; without a main window it does nothing. GUI thread only.
#pragma once

class QToolButton;
class QWidget;

void ConnectStayOnTop(QToolButton *Button, QWidget *Win);
void ConnectMainWindowToggle(QToolButton *Button, QWidget *MainWin);
