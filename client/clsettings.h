// The client program's own settings file "ZelClient_<n>.ini" (section "General"), read when
// the main window is created and written when it closes or the settings window is
// confirmed; the registry value IniMsgLibPath is written with it. The file is owner-only on
// every write. Values are fields of TClSvrSettings (engine/clserv_settings.h): BindAddr
// (2130706433, 127.0.0.1, first octet most significant), BindPort (40000 + n, a stored 0
// too), ClientAutoStart, FtpRemotedir, ReconnectTime (seconds, 0 = no automatic reconnect),
// TFtpPort (69), TFtpRemotedir, UdpDisconnect, SendCR, HttpPort (80), HttpsPort (443), Https,
// HttpTimeout (5 s) and HttpDocAll; SendCR, HttpPort, HttpsPort, Https and TFtpPort are shared
// with the server's file. The calls without a settings argument work on the program-wide
// value ClSvrSettings. GUI thread only.
#pragma once

#include "engine/clserv_settings.h"

#include <QString>
#include <QtGlobal>

// Reads IniFileName; a missing file or key gives the default. False (logged) when the file
// exists but cannot be read.
bool ReadClientSettings();
// Reads FileName into S alone by the same rules (BindPort from S's instance number).
bool ReadClientSettings(TClSvrSettings &S, const QString &FileName);
// Writes every key in the order of the table, then IniMsgLibPath; false (logged) on failure.
bool WriteClientSettings();
// Writes S to FileName by the same rules, without the registry value.
bool WriteClientSettings(const TClSvrSettings &S, const QString &FileName);
