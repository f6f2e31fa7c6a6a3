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

bool PostMessage(HWND target, quint32 msg, WPARAM wparam, LPARAM lparam)
{
    std::lock_guard<std::mutex> lk(g_mutex);
    QObject *obj = g_byHandle.value(target, nullptr);
    if (!obj)
        return false;
    QCoreApplication::postEvent(obj, new TWinMessageEvent(msg, wparam, lparam));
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
        TWinMessageEvent ev(msg, wparam, lparam);
        QCoreApplication::sendEvent(obj, &ev);
        return true;
    }
    QMetaObject::invokeMethod(obj, [obj, msg, wparam, lparam]() {
        if (obj) {
            TWinMessageEvent ev(msg, wparam, lparam);
            QCoreApplication::sendEvent(obj, &ev);
        }
    }, Qt::BlockingQueuedConnection);
    return true;
}
