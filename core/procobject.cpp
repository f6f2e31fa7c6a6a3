/*
 * Starts a detached process from an absolute path, leaving the pid or an error text in the object.
 */
#include "core/procobject.h"

#include "platform/Process.h"

#include <QFileInfo>

TProcObject::TProcObject(QObject *owner) : QObject(owner) {}

bool TProcObject::Execute()
{
    m_lastError.clear();
    if (CommandLine.isEmpty() || !QFileInfo(CommandLine).isAbsolute()) {
        m_lastError = QStringLiteral("command line not absolute: ") + CommandLine;
        return false;
    }
    TProcessOptions opts;
    opts.RequireAbsolute = true;
    qint64 pid = 0;
    // The whole of CommandLine is the program; the argument list is empty.
    if (!StartProcessDetached(CommandLine, QStringList(), opts, &pid, &m_lastError))
        return false;
    m_pid = pid;
    return true;
}
