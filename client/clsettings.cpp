// The client's own settings file (see the header).
#include "client/clsettings.h"

#include "core/datadefs.h"
#include "core/datadefs_log.h"
#include "core/gen_datadefs.h"
#include "core/regsettings.h"
#include "engine/gen_datadefs_clserv.h"
#include "platform/IniFile.h"

#include <QFile>
#include <QFileInfo>

qint32 BindAddr = 2130706433;
qint32 BindPort = 0;
bool ClientAutoStart = false;
QString FtpRemotedir;
qint32 ReconnectTime = 0;
qint32 TFtpPort = 69;
QString TFtpRemotedir;
bool UdpDisconnect = false;
bool SendCR = false;
qint32 HttpPort = 80;
qint32 HttpsPort = 443;
bool Https = false;
qint32 HttpTimeout = 5;
bool HttpDocAll = false;

namespace {
const QString G = QStringLiteral("General");
} // namespace

bool ReadClientSettings()
{
    TIniFile ini(IniFileName, true);
    bool ok = true;
    if (ini.ReadFailed()) {
        QueueLog(QStringLiteral("read settings failed: ") + ini.LastError(), lvError);
        ok = false;
    }
    const qint32 n = GetInstanceNo();
    BindAddr = ini.ReadInteger(G, QStringLiteral("BindAddr"), 2130706433);
    BindPort = ini.ReadInteger(G, QStringLiteral("BindPort"), 40000 + n);
    if (BindPort == 0)
        BindPort = 40000 + n;
    ClientAutoStart = ini.ReadBool(G, QStringLiteral("ClientAutoStart"), false);
    FtpRemotedir = ini.ReadString(G, QStringLiteral("FtpRemotedir"), QString());
    ReconnectTime = ini.ReadInteger(G, QStringLiteral("ReconnectTime"), 0);
    TFtpPort = ini.ReadInteger(G, QStringLiteral("TFtpPort"), 69);
    TFtpRemotedir = ini.ReadString(G, QStringLiteral("TFtpRemotedir"), QString());
    UdpDisconnect = ini.ReadBool(G, QStringLiteral("UdpDisconnect"), false);
    SendCR = ini.ReadBool(G, QStringLiteral("SendCR"), false);
    HttpPort = ini.ReadInteger(G, QStringLiteral("HttpPort"), 80);
    HttpsPort = ini.ReadInteger(G, QStringLiteral("HttpsPort"), 443);
    Https = ini.ReadBool(G, QStringLiteral("Https"), false);
    HttpTimeout = ini.ReadInteger(G, QStringLiteral("HttpTimeout"), 5);
    HttpDocAll = ini.ReadBool(G, QStringLiteral("HttpDocAll"), false);
    return ok;
}

bool WriteClientSettings()
{
    TIniFile ini(IniFileName, true);
    if (ini.ReadFailed()) {
        // An unreadable file is never replaced by a half-known one.
        QueueLog(QStringLiteral("write settings failed: ") + ini.LastError(), lvError);
        return false;
    }
    ini.SetCacheUpdates(true);
    ini.WriteInteger(G, QStringLiteral("BindAddr"), BindAddr);
    ini.WriteInteger(G, QStringLiteral("BindPort"), BindPort);
    ini.WriteBool(G, QStringLiteral("ClientAutoStart"), ClientAutoStart);
    ini.WriteString(G, QStringLiteral("FtpRemotedir"), FtpRemotedir);
    ini.WriteInteger(G, QStringLiteral("ReconnectTime"), ReconnectTime);
    ini.WriteInteger(G, QStringLiteral("TFtpPort"), TFtpPort);
    ini.WriteString(G, QStringLiteral("TFtpRemotedir"), TFtpRemotedir);
    ini.WriteBool(G, QStringLiteral("UdpDisconnect"), UdpDisconnect);
    ini.WriteBool(G, QStringLiteral("SendCR"), SendCR);
    ini.WriteInteger(G, QStringLiteral("HttpPort"), HttpPort);
    ini.WriteInteger(G, QStringLiteral("HttpsPort"), HttpsPort);
    ini.WriteBool(G, QStringLiteral("Https"), Https);
    ini.WriteInteger(G, QStringLiteral("HttpTimeout"), HttpTimeout);
    ini.WriteBool(G, QStringLiteral("HttpDocAll"), HttpDocAll);
    const bool ok = ini.UpdateFile();
    // Owner-only also when nothing changed (a file the user made himself).
    if (ok && QFileInfo::exists(IniFileName))
        QFile::setPermissions(IniFileName, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    if (!ok)
        QueueLog(QStringLiteral("write settings failed: ") + ini.LastError(), lvError);
    WriteRegString(QStringLiteral("SOFTWARE\\Karvento\\ZelClient"), QStringLiteral("IniMsgLibPath"), MsgLibPath);
    return ok;
}
