// The client program's own settings file "ZelClient_<n>.ini" (section "General"), read when
// the main window is created and written when it closes or the settings window is
// confirmed; the registry value IniMsgLibPath is written with it. The file is owner-only on
// every write. Values are fields of TClSvrSettings (engine/clserv_settings.h); the names
// below are references to those of the program-wide value ClSvrSettings (SendCR, HttpPort,
// HttpsPort, Https and TFtpPort are shared with the server's file). GUI thread only.
#pragma once

#include "engine/clserv_settings.h"

#include <QString>
#include <QtGlobal>

extern qint32 &BindAddr; // 2130706433 (127.0.0.1), first octet most significant
extern qint32 &BindPort; // 40000 + n (a stored 0 too)
extern bool &ClientAutoStart;
extern QString &FtpRemotedir;
extern qint32 &ReconnectTime; // seconds, 0 = no automatic reconnect
extern qint32 &TFtpPort;      // 69
extern QString &TFtpRemotedir;
extern bool &UdpDisconnect;
extern bool &SendCR;
extern qint32 &HttpPort;  // 80
extern qint32 &HttpsPort; // 443
extern bool &Https;
extern qint32 &HttpTimeout; // 5 s
extern bool &HttpDocAll;

// Reads IniFileName; a missing file or key gives the default. False (logged) when the file
// exists but cannot be read.
bool ReadClientSettings();
// Reads FileName into S alone by the same rules (BindPort from S's instance number).
bool ReadClientSettings(TClSvrSettings &S, const QString &FileName);
// Writes every key in the order of the table, then IniMsgLibPath; false (logged) on failure.
bool WriteClientSettings();
// Writes S to FileName by the same rules, without the registry value.
bool WriteClientSettings(const TClSvrSettings &S, const QString &FileName);
