// Window messages between threads and windows. A window registers itself and gets a handle
// (a number that stays valid to post to after the window is gone: posts to a freed window
// are dropped). PostMessage queues a TWinMessageEvent carrying the message number and two
// parameters; the window's event() handler dispatches by message number.
#pragma once

#include <QEvent>
#include <QObject>
#include <QtGlobal>

using HWND = quintptr;
using WPARAM = qintptr;
using LPARAM = qintptr;

class TWinMessageEvent : public QEvent {
public:
    TWinMessageEvent(quint32 msg, WPARAM w, LPARAM l) : QEvent(eventType()), Msg(msg), WParam(w), LParam(l) {}
    static QEvent::Type eventType();
    quint32 Msg;
    WPARAM WParam;
    LPARAM LParam;
};

// The message carried by e, or nullptr when e is no window message.
inline TWinMessageEvent *AsWinMessage(QEvent *e)
{
    return e && e->type() == TWinMessageEvent::eventType() ? static_cast<TWinMessageEvent *>(e) : nullptr;
}

// Gives obj a handle (the same one on every call); the handle is dropped when obj is destroyed.
HWND RegisterWindowHandle(QObject *obj);
void UnregisterWindowHandle(HWND h);
// The object behind a handle, or nullptr. Only meaningful on the object's own thread.
QObject *ObjectFromHandle(HWND h);

// Queues the message for the window; false when the handle is unknown (window gone).
// Safe from any thread.
bool PostMessage(HWND target, quint32 msg, WPARAM wparam, LPARAM lparam);
// Delivers the message and waits until the window has handled it (directly when called on the
// window's thread). Returns false when the handle is unknown.
bool SendMessage(HWND target, quint32 msg, WPARAM wparam, LPARAM lparam);
