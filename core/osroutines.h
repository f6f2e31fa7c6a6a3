// Operating-system routines: the root-user check (the window-handle routines are in
// core/ui/wndroutines.h).
//
// A window handle here is the handle a window got from RegisterWindowHandle (platform/winmsg.h);
// the routines work on the QWindow behind it (a widget passes its windowHandle()). The X11 id
// of a window exists only on the xcb platform; elsewhere the X11 routines answer 0 / nullptr.
// Every routine catches any failure and then answers false, 0 or nullptr.
#pragma once

#include "platform/winmsg.h"

#include <QtGlobal>

class QWindow;

// Looks up the user-database entry of the process's real user id: 0 when its name is "root",
// 1 for any other user, 2 when the user id has no entry.
qint32 CheckRootUser();
