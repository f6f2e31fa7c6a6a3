// Window messages between threads and windows. A window registers itself and gets a handle
// (a number that stays valid to post to after the window is gone: posts to a freed window
// are dropped). PostMessage queues a TWinMessageEvent carrying the message number and two
// parameters; the window's event() handler dispatches by message number.
//
// A window holds its handle in a TWindowHandle member and drops it first thing in its
// destructor (Drop()), so nothing posted or sent while the destructor runs reaches the
// half-destroyed window: a post after the drop is refused, and a message queued before it is
// no longer handed out by AsWinMessage.
#pragma once

#include <QEvent>
#include <QObject>
#include <QtGlobal>

using HWND = quintptr;
using WPARAM = qintptr;
using LPARAM = qintptr;

class TWinMessageEvent : public QEvent {
public:
    TWinMessageEvent(quint32 msg, WPARAM w, LPARAM l, HWND target = 0)
        : QEvent(eventType()), Msg(msg), WParam(w), LParam(l), Target(target)
    {}
    static QEvent::Type eventType();
    quint32 Msg;
    WPARAM WParam;
    LPARAM LParam;
    HWND Target; // the handle it was posted or sent to (0: delivered by other means)
};

// The message carried by e, or nullptr when e is no window message or was addressed to a
// handle that has been dropped since (its window is being destroyed).
TWinMessageEvent *AsWinMessage(QEvent *e);

// Gives obj a handle (the same one on every call); the handle is dropped when obj is destroyed.
HWND RegisterWindowHandle(QObject *obj);
void UnregisterWindowHandle(HWND h);
// The object behind a handle, or nullptr. Only meaningful on the object's own thread.
QObject *ObjectFromHandle(HWND h);

// A window's handle as a member: registers the window (at once, or on first Handle() when
// made without one), and drops the handle with Drop(), which the window's destructor calls
// first thing (the member's own destructor drops it too, as a last resort). After the drop
// Handle() answers 0 and the window is never registered again.
class TWindowHandle {
public:
    explicit TWindowHandle(QObject *window = nullptr);
    ~TWindowHandle() { Drop(); }
    TWindowHandle(const TWindowHandle &) = delete;
    TWindowHandle &operator=(const TWindowHandle &) = delete;
    // Sets the window when made without one (before the first Handle()).
    void SetWindow(QObject *window) { m_window = window; }
    HWND Handle() const;
    void Drop();
    bool Dropped() const { return m_dropped; }

private:
    QObject *m_window = nullptr;
    mutable HWND m_handle = 0;
    bool m_dropped = false;
};

// Queues the message for the window; false when the handle is unknown (window gone).
// Safe from any thread.
bool PostMessage(HWND target, quint32 msg, WPARAM wparam, LPARAM lparam);
// Delivers the message and waits until the window has handled it (directly when called on the
// window's thread). Returns false when the handle is unknown.
bool SendMessage(HWND target, quint32 msg, WPARAM wparam, LPARAM lparam);
