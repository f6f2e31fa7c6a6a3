// The settings only the server program has ("zelserver_<n>.ini"): the server-side options of
// TCP and UDP, the HTTP, HTTPS, FTP and TFTP servers, the serial line and the test cycle.
// The values are fields of TClSvrSettings (engine/clserv_settings.h); the names below are
// references to those of the program-wide value ClSvrSettings, named after their INI keys
// (SendCR, HttpPort, HttpsPort, Https and TFtpPort are shared with the client's file). The
// main window reads the file once while it is being created and writes it when it closes and
// after the settings window was confirmed. The file holds the HTTP and key passwords as
// typed, so it is created, and kept on every rewrite, readable and writable by its owner only
// (0600). GUI thread only.
#pragma once

#include "core/gen_datadefs.h"
#include "engine/clserv_settings.h"

#include <QString>
#include <QtGlobal>

// section General
extern bool &ServerAutoStart;
extern bool &ShowClients;
extern qint32 &MaxInactClients;  // 100
extern qint32 &MaxClients;       // 0 = no limit
extern qint32 &ActClientTimeOut; // 60 s
extern bool &TcpReconnectOnError;
extern bool &SendCR;
extern qint32 &HttpPort;  // 80
extern qint32 &HttpsPort; // 443
extern bool &HttpAuth;
extern QString &HttpUser;
extern QString &HttpPw;
extern QString &HttpRoot; // ConfigDir + "HTTP/"
extern bool &Https;
extern QString &HttpDefUri; // "index.html"
extern QString &HttpCertFile;
extern QString &HttpCAFile;
extern QString &HttpPrivKey;
extern QString &HttpKeyPw;
extern QString &HttpUploadDirSetting; // "HttpUploadDir", default ConfigDir + "HTTP_Upload_<n>/"
extern qint32 &HttpUploadFiles;       // 100
extern qint32 &HttpUploadSize;        // 10 MB
extern bool &HttpUploadAct;           // true
extern bool &HttpUploadFull;          // true
extern QString &FtpRoot;              // ConfigDir + "FTP/"
extern bool &FtpResetDir;
extern qint32 &FtpMaxConnections; // 50
extern qint32 &FtpBoundPortMin;   // 11000
extern qint32 &FtpBoundPortMax;   // 11050
extern bool &FtpAnonymLogin;      // true
// section Ftp (kept: read and written back unchanged)
extern QString &FtpDownFrom;
extern QString &FtpDownTo; // default: the FtpRoot read just before
extern bool &FtpDownAct;
extern qint32 &FtpDownTime;
// section General
extern QString &MsgDllDirSetting; // "MsgDllDir", default ConfigDir + "MsgDLL/"
extern bool &ForceSend_Ayt;
extern bool &ForceSend_Seq;
extern bool &ForceSend;
// section Test
extern bool &ConnAct;
extern qint32 &ConnTime; // 10 s
// section Serial: SerialSettings (core/gen_datadefs.h; the program-wide value's copy) and
extern qint32 &RcvTimeOut; // 1000 ms
// section General
extern qint32 &TFtpPort;  // 69
extern QString &TFtpRoot; // ConfigDir + "FTP/"

// Reads IniFileName into the variables (a missing file, section or key gives the default).
// False (logged) when the file exists but cannot be read; the defaults are then in place.
bool ReadServerSettings();
// Reads FileName into S alone by the same rules (defaults from S's names); touches no global.
bool ReadServerSettings(TClSvrSettings &S, const QString &FileName);
// Writes the variables to IniFileName in the order of the format (owner-only), then the
// registry value "IniMsgLibPath" under "SOFTWARE\Karvento\ZelServer". False (logged) when
// the file could not be written; the old file then stays.
bool WriteServerSettings();
// Writes S to FileName by the same rules, without the registry value.
bool WriteServerSettings(const TClSvrSettings &S, const QString &FileName);
