// A process object: a program started by its command line (an absolute path, no arguments,
// never through a shell) and left running on its own. The shared definitions keep one for the
// message library editor (MsgLibProcess, core/datadefs.h). Used on the GUI thread.
#pragma once

#include <QObject>
#include <QString>
#include <QtGlobal>

class TProcObject : public QObject {
public:
    explicit TProcObject(QObject *owner = nullptr);

    // The program to start: its absolute path.
    QString CommandLine;

    // Starts CommandLine detached, without waiting for it. False, with LastError(), when the
    // command line is empty or not absolute, or the program could not be started.
    bool Execute();
    // The process id of the last start, 0 before.
    qint64 ProcessId() const { return m_pid; }
    QString LastError() const { return m_lastError; }

private:
    qint64 m_pid = 0;
    QString m_lastError;
};
