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

namespace {
// Section names used by both the reading and the writing function, so a key is looked up in the
// section it was written to. Most keys live in General; the FTP download keys go to Ftp and the
// connection cycle to Test.
const QString G = QStringLiteral("General");
const QString F = QStringLiteral("Ftp");
const QString T = QStringLiteral("Test");
const QString Ser = QStringLiteral("Serial");
} // namespace

// Works only on S and the file. The directory fields HttpDir, HttpUploadDir, FtpDir and MsgDllDir
// are read here as fallbacks and not set, so the caller has to pass an S in which they are already
// filled.
bool ReadServerSettings(TClSvrSettings &S, const QString &FileName)
{
    TIniFile ini(FileName, true);
    bool ok = true;
    // A failed read does not end the function: the assignments below still run, so S is filled
    // completely and the caller can go on with it after a result of false.
    if (ini.ReadFailed()) {
        QueueLog(QStringLiteral("read settings failed: ") + ini.LastError(), lvError);
        ok = false;
    }
    S.ServerAutoStart = ini.ReadBool(G, QStringLiteral("ServerAutoStart"), false);
    S.ShowClients = ini.ReadBool(G, QStringLiteral("ShowClients"), false);
    S.MaxInactClients = ini.ReadInteger(G, QStringLiteral("MaxInactClients"), 100);
    S.MaxClients = ini.ReadInteger(G, QStringLiteral("MaxClients"), 0);
    S.ActClientTimeOut = ini.ReadInteger(G, QStringLiteral("ActClientTimeOut"), 60);
    S.TcpReconnectOnError = ini.ReadBool(G, QStringLiteral("TcpReconnectOnError"), false);
    S.SendCR = ini.ReadBool(G, QStringLiteral("SendCR"), false);
    S.HttpPort = ini.ReadInteger(G, QStringLiteral("HttpPort"), 80);
    S.HttpsPort = ini.ReadInteger(G, QStringLiteral("HttpsPort"), 443);
    S.HttpAuth = ini.ReadBool(G, QStringLiteral("HttpAuth"), false);
    S.HttpUser = ini.ReadString(G, QStringLiteral("HttpUser"), QString());
    S.HttpPw = ini.ReadString(G, QStringLiteral("HttpPw"), QString());
    S.HttpRoot = ini.ReadString(G, QStringLiteral("HttpRoot"), S.HttpDir);
    S.Https = ini.ReadBool(G, QStringLiteral("Https"), false);
    S.HttpDefUri = ini.ReadString(G, QStringLiteral("HttpDefUri"), QStringLiteral("index.html"));
    S.HttpCertFile = ini.ReadString(G, QStringLiteral("HttpCertFile"), QString());
    S.HttpCAFile = ini.ReadString(G, QStringLiteral("HttpCAFile"), QString());
    S.HttpPrivKey = ini.ReadString(G, QStringLiteral("HttpPrivKey"), QString());
    S.HttpKeyPw = ini.ReadString(G, QStringLiteral("HttpKeyPw"), QString());
    // The key HttpUploadDir goes to HttpUploadDirSetting, while S.HttpUploadDir stays untouched as
    // the fallback. A later read of a file without the key therefore returns to the same default
    // and not to the last configured directory. MsgDllDir below is split in the same way.
    S.HttpUploadDirSetting = ini.ReadString(G, QStringLiteral("HttpUploadDir"), S.HttpUploadDir);
    S.HttpUploadFiles = ini.ReadInteger(G, QStringLiteral("HttpUploadFiles"), 100);
    S.HttpUploadSize = ini.ReadInteger(G, QStringLiteral("HttpUploadSize"), 10);
    S.HttpUploadAct = ini.ReadBool(G, QStringLiteral("HttpUploadAct"), true);
    S.HttpUploadFull = ini.ReadBool(G, QStringLiteral("HttpUploadFull"), true);
    S.FtpRoot = ini.ReadString(G, QStringLiteral("FtpRoot"), S.FtpDir);
    S.FtpResetDir = ini.ReadBool(G, QStringLiteral("FtpResetDir"), false);
    S.FtpMaxConnections = ini.ReadInteger(G, QStringLiteral("FtpMaxConnections"), 50);
    S.FtpBoundPortMin = ini.ReadInteger(G, QStringLiteral("FtpBoundPortMin"), 11000);
    S.FtpBoundPortMax = ini.ReadInteger(G, QStringLiteral("FtpBoundPortMax"), 11050);
    S.FtpAnonymLogin = ini.ReadBool(G, QStringLiteral("FtpAnonymLogin"), true);
    S.FtpDownFrom = ini.ReadString(F, QStringLiteral("FtpDownFrom"), QString());
    // Has to come after FtpRoot was read, because the root just read is the default. With
    // FtpRoot=/srv/ftp in the file and no FtpDownTo, downloads go to /srv/ftp; read earlier, the
    // default would be the root S held before the call.
    S.FtpDownTo = ini.ReadString(F, QStringLiteral("FtpDownTo"), S.FtpRoot);
    S.FtpDownAct = ini.ReadBool(F, QStringLiteral("FtpDownAct"), false);
    S.FtpDownTime = ini.ReadInteger(F, QStringLiteral("FtpDownTime"), 0);
    S.MsgDllDirSetting = ini.ReadString(G, QStringLiteral("MsgDllDir"), S.MsgDllDir);
    S.ForceSend_Ayt = ini.ReadBool(G, QStringLiteral("ForceSend_Ayt"), false);
    S.ForceSend_Seq = ini.ReadBool(G, QStringLiteral("ForceSend_Seq"), false);
    S.ForceSend = ini.ReadBool(G, QStringLiteral("ForceSend"), false);
    S.ConnAct = ini.ReadBool(T, QStringLiteral("ConnAct"), false);
    S.ConnTime = ini.ReadInteger(T, QStringLiteral("ConnTime"), 10);
    // The serial values already in S serve as defaults here, unlike the fixed defaults of the
    // other keys, so the caller decides what a missing serial key means by filling
    // S.SerialSettings first.
    ReadSerialSettings(S.SerialSettings, nullptr, ini);
    // Stored in section Serial but a field of S itself, so it is read separately from the serial
    // record. A missing key gives 1000, whatever S held before.
    S.RcvTimeOut = ini.ReadInteger(Ser, QStringLiteral("RcvTimeOut"), 1000);
    S.TFtpPort = ini.ReadInteger(G, QStringLiteral("TFtpPort"), 69);
    // Falls back to FtpDir and not to the configured FtpRoot: a file that sets only FtpRoot=/data
    // moves the FTP server there and leaves the TFTP root at FtpDir.
    S.TFtpRoot = ini.ReadString(G, QStringLiteral("TFtpRoot"), S.FtpDir);
    return ok;
}

// Wraps the call above for the program-wide values: serial settings are copied in before the read
// and back out after it. IniFileName must be set before.
bool ReadServerSettings()
{
    // Serial keys the file lacks keep what the program holds.
    ClSvrSettings.SerialSettings = SerialSettings;
    const bool ok = ReadServerSettings(ClSvrSettings, IniFileName);
    // These copies are made after a failed read too, so the separate globals agree with
    // ClSvrSettings in either case.
    SerialSettings = ClSvrSettings.SerialSettings;
    FtpRootDir = ClSvrSettings.FtpRoot;
    TftpRootDir = ClSvrSettings.TFtpRoot;
    return ok;
}

// Opens the existing file first and gives up before any change if it cannot be read. The keys and
// sections must match those of the reading function; a key renamed in only one of them would come
// back as its default on the next start.
bool WriteServerSettings(const TClSvrSettings &S, const QString &FileName)
{
    TIniFile ini(FileName, true);
    if (ini.ReadFailed()) {
        // An unreadable file is never replaced by a half-known one.
        QueueLog(QStringLiteral("write settings failed: ") + ini.LastError(), lvError);
        return false;
    }
    // Collects the writes below until UpdateFile(), so the file is rewritten in one go and a
    // single result stands for all of them.
    ini.SetCacheUpdates(true);
    ini.WriteBool(G, QStringLiteral("ShowClients"), S.ShowClients);
    ini.WriteBool(G, QStringLiteral("ServerAutoStart"), S.ServerAutoStart);
    ini.WriteInteger(G, QStringLiteral("MaxClients"), S.MaxClients);
    ini.WriteInteger(G, QStringLiteral("ActClientTimeOut"), S.ActClientTimeOut);
    ini.WriteBool(G, QStringLiteral("TcpReconnectOnError"), S.TcpReconnectOnError);
    ini.WriteBool(G, QStringLiteral("SendCR"), S.SendCR);
    ini.WriteInteger(G, QStringLiteral("HttpPort"), S.HttpPort);
    ini.WriteInteger(G, QStringLiteral("HttpsPort"), S.HttpsPort);
    ini.WriteBool(G, QStringLiteral("HttpAuth"), S.HttpAuth);
    ini.WriteString(G, QStringLiteral("HttpUser"), S.HttpUser);
    ini.WriteString(G, QStringLiteral("HttpPw"), S.HttpPw);
    ini.WriteString(G, QStringLiteral("HttpRoot"), S.HttpRoot);
    ini.WriteBool(G, QStringLiteral("Https"), S.Https);
    ini.WriteString(G, QStringLiteral("HttpDefUri"), S.HttpDefUri);
    ini.WriteString(G, QStringLiteral("HttpCertFile"), S.HttpCertFile);
    ini.WriteString(G, QStringLiteral("HttpCAFile"), S.HttpCAFile);
    ini.WriteString(G, QStringLiteral("HttpPrivKey"), S.HttpPrivKey);
    ini.WriteString(G, QStringLiteral("HttpKeyPw"), S.HttpKeyPw);
    // Writes the configured directory, not the fallback S.HttpUploadDir, under the key the reader
    // loads into HttpUploadDirSetting.
    ini.WriteString(G, QStringLiteral("HttpUploadDir"), S.HttpUploadDirSetting);
    ini.WriteInteger(G, QStringLiteral("HttpUploadFiles"), S.HttpUploadFiles);
    ini.WriteInteger(G, QStringLiteral("HttpUploadSize"), S.HttpUploadSize);
    ini.WriteBool(G, QStringLiteral("HttpUploadAct"), S.HttpUploadAct);
    ini.WriteBool(G, QStringLiteral("HttpUploadFull"), S.HttpUploadFull);
    ini.WriteString(G, QStringLiteral("FtpRoot"), S.FtpRoot);
    ini.WriteBool(G, QStringLiteral("FtpResetDir"), S.FtpResetDir);
    ini.WriteInteger(G, QStringLiteral("FtpMaxConnections"), S.FtpMaxConnections);
    ini.WriteInteger(G, QStringLiteral("FtpBoundPortMin"), S.FtpBoundPortMin);
    ini.WriteInteger(G, QStringLiteral("FtpBoundPortMax"), S.FtpBoundPortMax);
    ini.WriteBool(G, QStringLiteral("FtpAnonymLogin"), S.FtpAnonymLogin);
    // Stands here because the order of the writes is the order of the format. The reader finds
    // keys by name, so it may fetch this one much earlier.
    ini.WriteInteger(G, QStringLiteral("MaxInactClients"), S.MaxInactClients);
    ini.WriteString(F, QStringLiteral("FtpDownFrom"), S.FtpDownFrom);
    // Once written, the key is explicit: a target that came from the FtpRoot default is stored as
    // its own value and no longer follows a later change of FtpRoot.
    ini.WriteString(F, QStringLiteral("FtpDownTo"), S.FtpDownTo);
    ini.WriteBool(F, QStringLiteral("FtpDownAct"), S.FtpDownAct);
    ini.WriteInteger(F, QStringLiteral("FtpDownTime"), S.FtpDownTime);
    ini.WriteString(G, QStringLiteral("MsgDllDir"), S.MsgDllDirSetting);
    ini.WriteBool(G, QStringLiteral("ForceSend_Ayt"), S.ForceSend_Ayt);
    ini.WriteBool(G, QStringLiteral("ForceSend_Seq"), S.ForceSend_Seq);
    ini.WriteBool(G, QStringLiteral("ForceSend"), S.ForceSend);
    ini.WriteBool(T, QStringLiteral("ConnAct"), S.ConnAct);
    ini.WriteInteger(T, QStringLiteral("ConnTime"), S.ConnTime);
    WriteSerialSettings(S.SerialSettings, ini);
    ini.WriteInteger(Ser, QStringLiteral("RcvTimeOut"), S.RcvTimeOut);
    ini.WriteInteger(G, QStringLiteral("TFtpPort"), S.TFtpPort);
    ini.WriteString(G, QStringLiteral("TFtpRoot"), S.TFtpRoot);
    // The collected changes reach the disk here. The permissions are set only after success, since
    // on failure the old file stays as it was.
    bool ok = ini.UpdateFile();
    // Owner-only also when nothing changed (a file the user made himself).
    if (ok && QFileInfo::exists(FileName))
        QFile::setPermissions(FileName, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    if (!ok)
        QueueLog(QStringLiteral("write settings failed: ") + ini.LastError(), lvError);
    return ok;
}

// Counterpart of the reading call without arguments, again through ClSvrSettings and IniFileName.
bool WriteServerSettings()
{
    // The global SerialSettings wins at this point: a change made only in
    // ClSvrSettings.SerialSettings is overwritten before it can reach the file.
    ClSvrSettings.SerialSettings = SerialSettings;
    const bool ok = WriteServerSettings(ClSvrSettings, IniFileName);
    // Written whether or not the file could be saved; the return value speaks for the file alone.
    WriteRegString(QStringLiteral("SOFTWARE\\Karvento\\ZelServer"), QStringLiteral("IniMsgLibPath"), MsgLibPath);
    return ok;
}
