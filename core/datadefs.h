// The program's global data: the instance number, a time text, a message-pumping wait, the
// program's global settings texts and its send buffer. The main unit fills them at start;
// everything here is used on the GUI thread.
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QtGlobal>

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
