// The settings only the server program has ("zelserver_<n>.ini"): the server-side options of
// TCP and UDP, the HTTP, HTTPS, FTP and TFTP servers, the serial line and the test cycle.
// The values are fields of TClSvrSettings (engine/clserv_settings.h, with their defaults),
// named after their INI keys (SendCR, HttpPort, HttpsPort, Https and TFtpPort are shared with
// the client's file); the calls without a settings argument work on the program-wide value
// ClSvrSettings, and section Serial is also copied to SerialSettings (core/gen_datadefs.h). The
// main window reads the file once while it is being created and writes it when it closes and
// after the settings window was confirmed. The file holds the HTTP and key passwords as
// typed, so it is created, and kept on every rewrite, readable and writable by its owner only
// (0600). GUI thread only.
#pragma once

#include "core/gen_datadefs.h"
#include "engine/clserv_settings.h"

#include <QString>
#include <QtGlobal>

// Reads IniFileName into the program-wide value (a missing file, section or key gives the default).
// False (logged) when the file exists but cannot be read; the defaults are then in place.
bool ReadServerSettings();
// Reads FileName into S alone by the same rules (defaults from S's names); touches no global.
bool ReadServerSettings(TClSvrSettings &S, const QString &FileName);
// Writes the program-wide value to IniFileName in the order of the format (owner-only), then the
// registry value "IniMsgLibPath" under "SOFTWARE\Karvento\ZelServer". False (logged) when
// the file could not be written; the old file then stays.
bool WriteServerSettings();
// Writes S to FileName by the same rules, without the registry value.
bool WriteServerSettings(const TClSvrSettings &S, const QString &FileName);
