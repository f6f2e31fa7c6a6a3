// The program's global data: the instance number, a time text, a message-pumping wait, the
// program's global settings texts and its send buffer, and the set-up and tear-down of the
// shared units that every program's main calls. The main unit fills them at start;
// everything here is used on the GUI thread.
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QPointer>
#include <QString>
#include <QtGlobal>

class TProcObject;

// The program's instance number: 1..9998 for the numbered programs, 0 for the single-instance
// ones, a negative start-up result code when no instance could be used. -1 until set.
qint32 GetInstanceNo();
// Set once by the program's main unit when it has settled the instance number.
void SetInstanceNo(qint32 n);

// The time of day as "hh:nn:ss,zzz" (24-hour clock, a comma before the milliseconds).
QString FormatTimeMs(const QDateTime &time);

// Waits ms milliseconds on the GUI thread while the program keeps running: events, timers and
// posted messages are handled during the wait (the caller's own handlers may run before it
// returns). Delay(0) returns at once.
void Delay(qint32 ms);

// Global settings texts of the program, filled by its main unit and main window.
extern QString ConfigDir;   // the configuration directory (GetConfigDir), with a trailing "/"
extern QString IniFileName; // the program's own settings file
extern QString FtpRootDir;  // root directory of the FTP server
extern QString TftpRootDir; // root directory of the TFTP server

// The program's send buffer.
extern QByteArray SendBuffer;

// ---- set-up and tear-down of the shared units ------------------------------------------------
//
// Every program (and the headless test host) calls InitSharedUnits in main once its
// application object exists and before it makes a window or opens a connection, and
// DoneSharedUnits at the end of main, after its windows and connections are gone and while the
// application object still exists. TSharedUnits does both for the scope of main.
//
// InitSharedUnits: SIGPIPE ignored (a write to a vanished peer fails with EPIPE), the shared
// definitions' unit start (InitGenDatadefs: serial settings, the
// date/time formats, the suspended disk-space watch DiskSpaceThread, 10 s interval, lowest
// priority; the main window or the recording starts it), then MsgLibProcess. A second call
// changes nothing.
// DoneSharedUnits: frees MsgLibProcess, then the shared definitions' unit end
// (DoneGenDatadefs: the disk-space watch is ended, waited for and freed; the IPC and recording
// queues are emptied; the update launcher is freed). Nothing without an InitSharedUnits.
void InitSharedUnits();
void DoneSharedUnits();
bool SharedUnitsReady();

class TSharedUnits {
public:
    TSharedUnits() { InitSharedUnits(); }
    ~TSharedUnits() { DoneSharedUnits(); }
    TSharedUnits(const TSharedUnits &) = delete;
    TSharedUnits &operator=(const TSharedUnits &) = delete;
};

// The process object of the message library editor (core/procobject.h): made by
// InitSharedUnits, owned by the application object (null before, after DoneSharedUnits, and
// once the application object is gone).
extern QPointer<TProcObject> MsgLibProcess;
