#include "platform/winmsg.h"

#include <QCoreApplication>
#include <QHash>
#include <QMetaObject>
#include <QPointer>
#include <QThread>
#include <mutex>

namespace {

std::mutex g_mutex;
QHash<HWND, QObject *> g_byHandle;
QHash<QObject *, HWND> g_byObject;
HWND g_next = 0x1000;

} // namespace

QEvent::Type TWinMessageEvent::eventType()
{
    static const QEvent::Type t = static_cast<QEvent::Type>(QEvent::registerEventType());
    return t;
}

HWND RegisterWindowHandle(QObject *obj)
{
    if (!obj)
        return 0;
    std::lock_guard<std::mutex> lk(g_mutex);
    auto it = g_byObject.find(obj);
    if (it != g_byObject.end())
        return it.value();
    const HWND h = g_next++;
    g_byHandle.insert(h, obj);
    g_byObject.insert(obj, h);
    // Drop the handle before the object goes: a post racing with the destruction either
    // reaches the queue before ~QObject removes the object's posted events, or finds no handle.
    QObject::connect(obj, &QObject::destroyed, [h]() { UnregisterWindowHandle(h); });
    return h;
}

void UnregisterWindowHandle(HWND h)
{
    std::lock_guard<std::mutex> lk(g_mutex);
    QObject *obj = g_byHandle.take(h);
    if (obj)
        g_byObject.remove(obj);
}

QObject *ObjectFromHandle(HWND h)
{
    std::lock_guard<std::mutex> lk(g_mutex);
    return g_byHandle.value(h, nullptr);
}

TWinMessageEvent *AsWinMessage(QEvent *e)
{
    if (!e || e->type() != TWinMessageEvent::eventType())
        return nullptr;
    auto *m = static_cast<TWinMessageEvent *>(e);
    // Queued before the window dropped its handle: the window is going, the message is not
    // for it any more.
    if (m->Target != 0 && !ObjectFromHandle(m->Target))
        return nullptr;
    return m;
}

TWindowHandle::TWindowHandle(QObject *window) : m_window(window)
{
    if (m_window)
        m_handle = RegisterWindowHandle(m_window);
}

HWND TWindowHandle::Handle() const
{
    if (!m_handle && !m_dropped && m_window)
        m_handle = RegisterWindowHandle(m_window);
    return m_handle;
}

void TWindowHandle::Drop()
{
    m_dropped = true;
    if (m_handle)
        UnregisterWindowHandle(m_handle);
    m_handle = 0;
}

bool PostMessage(HWND target, quint32 msg, WPARAM wparam, LPARAM lparam)
{
    std::lock_guard<std::mutex> lk(g_mutex);
    QObject *obj = g_byHandle.value(target, nullptr);
    if (!obj)
        return false;
    QCoreApplication::postEvent(obj, new TWinMessageEvent(msg, wparam, lparam, target));
    return true;
}

bool SendMessage(HWND target, quint32 msg, WPARAM wparam, LPARAM lparam)
{
    QPointer<QObject> obj;
    {
        std::lock_guard<std::mutex> lk(g_mutex);
        obj = g_byHandle.value(target, nullptr);
    }
    if (!obj)
        return false;
    if (obj->thread() == QThread::currentThread()) {
        TWinMessageEvent ev(msg, wparam, lparam, target);
        QCoreApplication::sendEvent(obj, &ev);
        return true;
    }
    // The window may drop its handle before the call runs on its thread: AsWinMessage then
    // hands the message to nobody.
    QMetaObject::invokeMethod(
        obj,
        [obj, target, msg, wparam, lparam]() {
            if (obj) {
                TWinMessageEvent ev(msg, wparam, lparam, target);
                QCoreApplication::sendEvent(obj, &ev);
            }
        },
        Qt::BlockingQueuedConnection);
    return true;
}
