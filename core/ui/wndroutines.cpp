/*
 * Finds, identifies and moves windows given by handle, pointer or X11 id. Pointers from callers
 * are first looked up in Qt's list of live windows, and only a match is used, so a stale address
 * yields the neutral answer. Exceptions end in logFailure and the same neutral answer.
 */
#include "core/ui/wndroutines.h"

#include "core/datadefs_log.h"

#include <QGuiApplication>
#include <QWindow>

namespace {

// A failure inside a routine costs only its answer; it is logged with the routine's operation.
void logFailure(const char *operation)
{
    QueueLog(QLatin1String(operation) + QStringLiteral(" failed"), lvError);
}

} // namespace

static bool isXcb()
{
    // Only on this platform is winId() an X11 id, so the X11 routines ask here first.
    return qGuiApp && QGuiApplication::platformName() == QLatin1String("xcb");
}

// Whether p is one of this program's window objects; compares addresses only.
static QWindow *knownWindow(const void *p)
{
    if (!p || !qGuiApp)
        return nullptr;
    for (QWindow *w : QGuiApplication::allWindows())
        if (static_cast<const void *>(w) == p)
            return w;
    return nullptr;
}

QWindow *GetGdkWindowOfHandle(HWND handle)
{
    try {
        if (!handle)
            return nullptr;
        // The cast gives nullptr when the handle belongs to another kind of object, such as a
        // widget.
        return qobject_cast<QWindow *>(ObjectFromHandle(handle));
    } catch (...) {
        logFailure("get window of handle");
        return nullptr;
    }
}

bool IsGdkWindowOfHandle(HWND handle)
{
    return GetGdkWindowOfHandle(handle) != nullptr;
}

bool IsGdkWindow(const void *p)
{
    try {
        return knownWindow(p) != nullptr;
    } catch (...) {
        logFailure("check window");
        return false;
    }
}

bool IsGdkWindowInt(qintptr value)
{
    return IsGdkWindow(reinterpret_cast<const void *>(value));
}

quint32 GetXidOfWindow(QWindow *window)
{
    try {
        QWindow *w = knownWindow(window);
        if (!w || !isXcb())
            return 0;
        return quint32(w->winId());
    } catch (...) {
        logFailure("get X11 id of window");
        return 0;
    }
}

quint32 GetXidOfHandle(HWND handle)
{
    return GetXidOfWindow(GetGdkWindowOfHandle(handle));
}

QWindow *GetForeignGdkWindow(quint32 xid)
{
    try {
        if (!xid || !isXcb())
            return nullptr;
        return QWindow::fromWinId(WId(xid));
    } catch (...) {
        logFailure("wrap foreign window");
        return nullptr;
    }
}

bool ReparentGdkWindow(QWindow *window, QWindow *newParent, qint32 x, qint32 y)
{
    try {
        QWindow *w = knownWindow(window);
        if (!w)
            return false;
        QWindow *p = nullptr;
        if (newParent) {
            // The loop below climbs from the new parent: if A holds B and B holds C, moving A into
            // C meets A on the way up and is refused, which prevents a cycle.
            p = knownWindow(newParent);
            if (!p || p == w)
                return false;
            // A window cannot become a child of one of its own descendants.
            for (QWindow *a = p->parent(QWindow::ExcludeTransients); a; a = a->parent(QWindow::ExcludeTransients))
                if (a == w)
                    return false;
        }
        // The checks are done by now, so a refused call leaves the window untouched.
        w->setParent(p);
        // Set after the parent, because a child's position is relative to its parent.
        w->setPosition(x, y);
        return true;
    } catch (...) {
        logFailure("reparent window");
        return false;
    }
}
