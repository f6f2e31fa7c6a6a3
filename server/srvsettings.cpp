// The server's own settings file (see the header).
#include "server/srvsettings.h"

#include "core/datadefs.h"
#include "core/datadefs_log.h"
#include "core/gen_listfiles.h"
#include "core/regsettings.h"
#include "engine/gen_datadefs_clserv.h"
#include "platform/IniFile.h"

#include <QFile>
#include <QFileInfo>

bool ServerAutoStart = false;
bool ShowClients = false;
qint32 MaxInactClients = 100;
qint32 MaxClients = 0;
qint32 ActClientTimeOut = 60;
bool TcpReconnectOnError = false;
bool SendCR = false;
qint32 HttpPort = 80;
qint32 HttpsPort = 443;
bool HttpAuth = false;
QString HttpUser;
QString HttpPw;
QString HttpRoot;
bool Https = false;
QString HttpDefUri = QStringLiteral("index.html");
QString HttpCertFile;
QString HttpCAFile;
QString HttpPrivKey;
QString HttpKeyPw;
QString HttpUploadDirSetting;
qint32 HttpUploadFiles = 100;
qint32 HttpUploadSize = 10;
bool HttpUploadAct = true;
bool HttpUploadFull = true;
QString FtpRoot;
bool FtpResetDir = false;
qint32 FtpMaxConnections = 50;
qint32 FtpBoundPortMin = 11000;
qint32 FtpBoundPortMax = 11050;
bool FtpAnonymLogin = true;
QString FtpDownFrom;
QString FtpDownTo;
bool FtpDownAct = false;
qint32 FtpDownTime = 0;
QString MsgDllDirSetting;
bool ForceSend_Ayt = false;
bool ForceSend_Seq = false;
bool ForceSend = false;
bool ConnAct = false;
qint32 ConnTime = 10;
qint32 RcvTimeOut = 1000;
qint32 TFtpPort = 69;
QString TFtpRoot;

namespace {
const QString G = QStringLiteral("General");
const QString F = QStringLiteral("Ftp");
const QString T = QStringLiteral("Test");
const QString S = QStringLiteral("Serial");
} // namespace

bool ReadServerSettings()
{
    TIniFile ini(IniFileName, true);
    bool ok = true;
    if (ini.ReadFailed()) {
        QueueLog(QStringLiteral("read settings failed: ") + ini.LastError(), lvError);
        ok = false;
    }
    ServerAutoStart = ini.ReadBool(G, QStringLiteral("ServerAutoStart"), false);
    ShowClients = ini.ReadBool(G, QStringLiteral("ShowClients"), false);
    MaxInactClients = ini.ReadInteger(G, QStringLiteral("MaxInactClients"), 100);
    MaxClients = ini.ReadInteger(G, QStringLiteral("MaxClients"), 0);
    ActClientTimeOut = ini.ReadInteger(G, QStringLiteral("ActClientTimeOut"), 60);
    TcpReconnectOnError = ini.ReadBool(G, QStringLiteral("TcpReconnectOnError"), false);
    SendCR = ini.ReadBool(G, QStringLiteral("SendCR"), false);
    HttpPort = ini.ReadInteger(G, QStringLiteral("HttpPort"), 80);
    HttpsPort = ini.ReadInteger(G, QStringLiteral("HttpsPort"), 443);
    HttpAuth = ini.ReadBool(G, QStringLiteral("HttpAuth"), false);
    HttpUser = ini.ReadString(G, QStringLiteral("HttpUser"), QString());
    HttpPw = ini.ReadString(G, QStringLiteral("HttpPw"), QString());
    HttpRoot = ini.ReadString(G, QStringLiteral("HttpRoot"), HttpDir);
    Https = ini.ReadBool(G, QStringLiteral("Https"), false);
    HttpDefUri = ini.ReadString(G, QStringLiteral("HttpDefUri"), QStringLiteral("index.html"));
    HttpCertFile = ini.ReadString(G, QStringLiteral("HttpCertFile"), QString());
    HttpCAFile = ini.ReadString(G, QStringLiteral("HttpCAFile"), QString());
    HttpPrivKey = ini.ReadString(G, QStringLiteral("HttpPrivKey"), QString());
    HttpKeyPw = ini.ReadString(G, QStringLiteral("HttpKeyPw"), QString());
    HttpUploadDirSetting = ini.ReadString(G, QStringLiteral("HttpUploadDir"), HttpUploadDir);
    HttpUploadFiles = ini.ReadInteger(G, QStringLiteral("HttpUploadFiles"), 100);
    HttpUploadSize = ini.ReadInteger(G, QStringLiteral("HttpUploadSize"), 10);
    HttpUploadAct = ini.ReadBool(G, QStringLiteral("HttpUploadAct"), true);
    HttpUploadFull = ini.ReadBool(G, QStringLiteral("HttpUploadFull"), true);
    FtpRoot = ini.ReadString(G, QStringLiteral("FtpRoot"), FtpDir);
    FtpResetDir = ini.ReadBool(G, QStringLiteral("FtpResetDir"), false);
    FtpMaxConnections = ini.ReadInteger(G, QStringLiteral("FtpMaxConnections"), 50);
    FtpBoundPortMin = ini.ReadInteger(G, QStringLiteral("FtpBoundPortMin"), 11000);
    FtpBoundPortMax = ini.ReadInteger(G, QStringLiteral("FtpBoundPortMax"), 11050);
    FtpAnonymLogin = ini.ReadBool(G, QStringLiteral("FtpAnonymLogin"), true);
    FtpDownFrom = ini.ReadString(F, QStringLiteral("FtpDownFrom"), QString());
    FtpDownTo = ini.ReadString(F, QStringLiteral("FtpDownTo"), FtpRoot);
    FtpDownAct = ini.ReadBool(F, QStringLiteral("FtpDownAct"), false);
    FtpDownTime = ini.ReadInteger(F, QStringLiteral("FtpDownTime"), 0);
    MsgDllDirSetting = ini.ReadString(G, QStringLiteral("MsgDllDir"), MsgDllDir);
    ForceSend_Ayt = ini.ReadBool(G, QStringLiteral("ForceSend_Ayt"), false);
    ForceSend_Seq = ini.ReadBool(G, QStringLiteral("ForceSend_Seq"), false);
    ForceSend = ini.ReadBool(G, QStringLiteral("ForceSend"), false);
    ConnAct = ini.ReadBool(T, QStringLiteral("ConnAct"), false);
    ConnTime = ini.ReadInteger(T, QStringLiteral("ConnTime"), 10);
    ReadSerialSettings(SerialSettings, nullptr, ini);
    RcvTimeOut = ini.ReadInteger(S, QStringLiteral("RcvTimeOut"), 1000);
    TFtpPort = ini.ReadInteger(G, QStringLiteral("TFtpPort"), 69);
    TFtpRoot = ini.ReadString(G, QStringLiteral("TFtpRoot"), FtpDir);
    FtpRootDir = FtpRoot;
    TftpRootDir = TFtpRoot;
    return ok;
}

bool WriteServerSettings()
{
    TIniFile ini(IniFileName, true);
    if (ini.ReadFailed()) {
        // An unreadable file is never replaced by a half-known one.
        QueueLog(QStringLiteral("write settings failed: ") + ini.LastError(), lvError);
        return false;
    }
    ini.SetCacheUpdates(true);
    ini.WriteBool(G, QStringLiteral("ShowClients"), ShowClients);
    ini.WriteBool(G, QStringLiteral("ServerAutoStart"), ServerAutoStart);
    ini.WriteInteger(G, QStringLiteral("MaxClients"), MaxClients);
    ini.WriteInteger(G, QStringLiteral("ActClientTimeOut"), ActClientTimeOut);
    ini.WriteBool(G, QStringLiteral("TcpReconnectOnError"), TcpReconnectOnError);
    ini.WriteBool(G, QStringLiteral("SendCR"), SendCR);
    ini.WriteInteger(G, QStringLiteral("HttpPort"), HttpPort);
    ini.WriteInteger(G, QStringLiteral("HttpsPort"), HttpsPort);
    ini.WriteBool(G, QStringLiteral("HttpAuth"), HttpAuth);
    ini.WriteString(G, QStringLiteral("HttpUser"), HttpUser);
    ini.WriteString(G, QStringLiteral("HttpPw"), HttpPw);
    ini.WriteString(G, QStringLiteral("HttpRoot"), HttpRoot);
    ini.WriteBool(G, QStringLiteral("Https"), Https);
    ini.WriteString(G, QStringLiteral("HttpDefUri"), HttpDefUri);
    ini.WriteString(G, QStringLiteral("HttpCertFile"), HttpCertFile);
    ini.WriteString(G, QStringLiteral("HttpCAFile"), HttpCAFile);
    ini.WriteString(G, QStringLiteral("HttpPrivKey"), HttpPrivKey);
    ini.WriteString(G, QStringLiteral("HttpKeyPw"), HttpKeyPw);
    ini.WriteString(G, QStringLiteral("HttpUploadDir"), HttpUploadDirSetting);
    ini.WriteInteger(G, QStringLiteral("HttpUploadFiles"), HttpUploadFiles);
    ini.WriteInteger(G, QStringLiteral("HttpUploadSize"), HttpUploadSize);
    ini.WriteBool(G, QStringLiteral("HttpUploadAct"), HttpUploadAct);
    ini.WriteBool(G, QStringLiteral("HttpUploadFull"), HttpUploadFull);
    ini.WriteString(G, QStringLiteral("FtpRoot"), FtpRoot);
    ini.WriteBool(G, QStringLiteral("FtpResetDir"), FtpResetDir);
    ini.WriteInteger(G, QStringLiteral("FtpMaxConnections"), FtpMaxConnections);
    ini.WriteInteger(G, QStringLiteral("FtpBoundPortMin"), FtpBoundPortMin);
    ini.WriteInteger(G, QStringLiteral("FtpBoundPortMax"), FtpBoundPortMax);
    ini.WriteBool(G, QStringLiteral("FtpAnonymLogin"), FtpAnonymLogin);
    ini.WriteInteger(G, QStringLiteral("MaxInactClients"), MaxInactClients);
    ini.WriteString(F, QStringLiteral("FtpDownFrom"), FtpDownFrom);
    ini.WriteString(F, QStringLiteral("FtpDownTo"), FtpDownTo);
    ini.WriteBool(F, QStringLiteral("FtpDownAct"), FtpDownAct);
    ini.WriteInteger(F, QStringLiteral("FtpDownTime"), FtpDownTime);
    ini.WriteString(G, QStringLiteral("MsgDllDir"), MsgDllDirSetting);
    ini.WriteBool(G, QStringLiteral("ForceSend_Ayt"), ForceSend_Ayt);
    ini.WriteBool(G, QStringLiteral("ForceSend_Seq"), ForceSend_Seq);
    ini.WriteBool(G, QStringLiteral("ForceSend"), ForceSend);
    ini.WriteBool(T, QStringLiteral("ConnAct"), ConnAct);
    ini.WriteInteger(T, QStringLiteral("ConnTime"), ConnTime);
    WriteSerialSettings(SerialSettings, ini);
    ini.WriteInteger(S, QStringLiteral("RcvTimeOut"), RcvTimeOut);
    ini.WriteInteger(G, QStringLiteral("TFtpPort"), TFtpPort);
    ini.WriteString(G, QStringLiteral("TFtpRoot"), TFtpRoot);
    bool ok = ini.UpdateFile();
    // Owner-only also when nothing changed (a file the user made himself).
    if (ok && QFileInfo::exists(IniFileName))
        QFile::setPermissions(IniFileName, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    if (!ok)
        QueueLog(QStringLiteral("write settings failed: ") + ini.LastError(), lvError);
    WriteRegString(QStringLiteral("SOFTWARE\\Karvento\\ZelServer"), QStringLiteral("IniMsgLibPath"), MsgLibPath);
    return ok;
}
