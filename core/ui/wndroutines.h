// Window-handle routines.
//
// A window handle here is the handle a window got from RegisterWindowHandle (platform/winmsg.h);
// the routines work on the QWindow behind it (a widget passes its windowHandle()). The X11 id
// of a window exists only on the xcb platform; elsewhere the X11 routines answer 0 / nullptr.
// Every routine catches any failure, logs it on the log queue ("<operation> failed", e.g.
// "reparent window failed") and then answers false, 0 or nullptr.
#pragma once

#include "platform/winmsg.h"

#include <QtGlobal>

class QWindow;

// The QWindow behind a window handle, or nullptr.
QWindow *GetGdkWindowOfHandle(HWND handle);
// True when the handle's object is a window.
bool IsGdkWindowOfHandle(HWND handle);
// True when p points to a window object that exists in this program (p is never dereferenced
// otherwise).
bool IsGdkWindow(const void *p);
// The same for a window given as an integer.
bool IsGdkWindowInt(qintptr value);
// The X11 window id of the handle's window (creating its native window when needed); 0 when
// there is none or the platform is not X11.
quint32 GetXidOfHandle(HWND handle);
quint32 GetXidOfWindow(QWindow *window);
// A window object for a window of another process given by its X11 id; nullptr when the id is 0,
// the platform is not X11 or the window cannot be wrapped. The caller owns the object.
QWindow *GetForeignGdkWindow(quint32 xid);
// Moves window into newParent (nullptr: to the top level) at (x, y). True when done; false
// when window is no window of this program or newParent is neither nullptr nor one.
bool ReparentGdkWindow(QWindow *window, QWindow *newParent, qint32 x, qint32 y);
