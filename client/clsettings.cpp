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

namespace {
// Reading and writing share this one section name, so a key written below is found again by the
// next read.
const QString G = QStringLiteral("General");
} // namespace

// A failed read is logged and remembered in ok, but the function goes on and assigns every field
// below. A caller that gets false therefore still finds S overwritten, not left as it was.
bool ReadClientSettings(TClSvrSettings &S, const QString &FileName)
{
    TIniFile ini(FileName, true);
    bool ok = true;
    if (ini.ReadFailed()) {
        QueueLog(QStringLiteral("read settings failed: ") + ini.LastError(), lvError);
        ok = false;
    }
    // The instance number only shifts the default port: n = 2 gives 40002, so instances with
    // different numbers don't default to the same local port.
    const qint32 n = ClSvrInstanceNo(S);
    // The default is 127 * 16777216 + 1, which is the loopback address with the first octet in the
    // highest byte.
    S.BindAddr = ini.ReadInteger(G, QStringLiteral("BindAddr"), 2130706433);
    S.BindPort = ini.ReadInteger(G, QStringLiteral("BindPort"), 40000 + n);
    // The default above stands in for a missing key only. A key stored as 0 comes through as 0 and
    // needs this second step to get the same port.
    if (S.BindPort == 0)
        S.BindPort = 40000 + n;
    S.ClientAutoStart = ini.ReadBool(G, QStringLiteral("ClientAutoStart"), false);
    S.FtpRemotedir = ini.ReadString(G, QStringLiteral("FtpRemotedir"), QString());
    S.ReconnectTime = ini.ReadInteger(G, QStringLiteral("ReconnectTime"), 0);
    S.TFtpPort = ini.ReadInteger(G, QStringLiteral("TFtpPort"), 69);
    S.TFtpRemotedir = ini.ReadString(G, QStringLiteral("TFtpRemotedir"), QString());
    S.UdpDisconnect = ini.ReadBool(G, QStringLiteral("UdpDisconnect"), false);
    S.SendCR = ini.ReadBool(G, QStringLiteral("SendCR"), false);
    S.HttpPort = ini.ReadInteger(G, QStringLiteral("HttpPort"), 80);
    S.HttpsPort = ini.ReadInteger(G, QStringLiteral("HttpsPort"), 443);
    S.Https = ini.ReadBool(G, QStringLiteral("Https"), false);
    S.HttpTimeout = ini.ReadInteger(G, QStringLiteral("HttpTimeout"), 5);
    S.HttpDocAll = ini.ReadBool(G, QStringLiteral("HttpDocAll"), false);
    return ok;
}

bool ReadClientSettings()
{
    return ReadClientSettings(ClSvrSettings, IniFileName);
}

// Each key here has its counterpart, with the same name and type, in ReadClientSettings. A new
// setting needs a line in both functions, and its default belongs on the reading side.
bool WriteClientSettings(const TClSvrSettings &S, const QString &FileName)
{
    TIniFile ini(FileName, true);
    if (ini.ReadFailed()) {
        // An unreadable file is never replaced by a half-known one.
        QueueLog(QStringLiteral("write settings failed: ") + ini.LastError(), lvError);
        return false;
    }
    ini.SetCacheUpdates(true);
    ini.WriteInteger(G, QStringLiteral("BindAddr"), S.BindAddr);
    ini.WriteInteger(G, QStringLiteral("BindPort"), S.BindPort);
    ini.WriteBool(G, QStringLiteral("ClientAutoStart"), S.ClientAutoStart);
    ini.WriteString(G, QStringLiteral("FtpRemotedir"), S.FtpRemotedir);
    ini.WriteInteger(G, QStringLiteral("ReconnectTime"), S.ReconnectTime);
    ini.WriteInteger(G, QStringLiteral("TFtpPort"), S.TFtpPort);
    ini.WriteString(G, QStringLiteral("TFtpRemotedir"), S.TFtpRemotedir);
    ini.WriteBool(G, QStringLiteral("UdpDisconnect"), S.UdpDisconnect);
    ini.WriteBool(G, QStringLiteral("SendCR"), S.SendCR);
    ini.WriteInteger(G, QStringLiteral("HttpPort"), S.HttpPort);
    ini.WriteInteger(G, QStringLiteral("HttpsPort"), S.HttpsPort);
    ini.WriteBool(G, QStringLiteral("Https"), S.Https);
    ini.WriteInteger(G, QStringLiteral("HttpTimeout"), S.HttpTimeout);
    ini.WriteBool(G, QStringLiteral("HttpDocAll"), S.HttpDocAll);
    // Success is decided here alone, since none of the write calls above is checked.
    const bool ok = ini.UpdateFile();
    // Owner-only also when nothing changed (a file the user made himself).
    if (ok && QFileInfo::exists(FileName))
        QFile::setPermissions(FileName, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    if (!ok)
        QueueLog(QStringLiteral("write settings failed: ") + ini.LastError(), lvError);
    return ok;
}

// The result is that of the file alone; the registry value is written after it in either case.
bool WriteClientSettings()
{
    const bool ok = WriteClientSettings(ClSvrSettings, IniFileName);
    WriteRegString(QStringLiteral("SOFTWARE\\Karvento\\ZelClient"), QStringLiteral("IniMsgLibPath"), MsgLibPath);
    return ok;
}
