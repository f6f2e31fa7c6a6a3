/*
 * Derives the file and directory names of one program instance, loads and saves its client/server
 * settings, and keeps the reference-counted client records. InitClSvrDefs has to run first: it
 * sets the ini file name that reading and writing open, and the default list names that reading
 * falls back on. Both directions go through one table, built afresh by clSvrKeys for a given
 * settings value, in which each key is bound to its field; saving follows a separate order list.
 * The overloads without a settings parameter work on the global ClSvrSettings and also keep it in
 * step with a few older globals. Client records are shared by counted pointers, and the record
 * goes when the last holder releases it.
 */
#include "engine/gen_datadefs_clserv.h"

#include "core/datadefs.h"
#include "core/datadefs_log.h"
#include "core/gen_listfiles.h"
#include "core/progprofile.h"
#include "core/regsettings.h"
#include "platform/IniFile.h"

#include <QDir>
#include <QFileInfo>

#include <functional>
#include <vector>

// The value behind the overloads without a settings parameter. Its MsgListFileName and
// RecordingProps are doubled by globals of the same names, which WriteClSvrSettings() copies back
// over it before saving.
TClSvrSettings ClSvrSettings;

// Holds plain pointers, so a record taken from here for use outside the lock needs its own
// AddRefClientListEntry and a matching release.
TThreadList<PClientListEntry> ClientList;

// An InstanceNo of 0 means "not set in this value" and falls back on the number of the running
// program. The result ends up in file names, default identifiers and the default port, so it must
// stay the same between InitClSvrDefs and the later reads and writes.
qint32 ClSvrInstanceNo(const TClSvrSettings &S)
{
    return S.InstanceNo != 0 ? S.InstanceNo : GetInstanceNo();
}

// The kind in the value wins over that of the program profile, with 0 meaning "not set". Only kind
// 1 is a client, so any other number, including a 0 left in the profile, is treated as not a
// client.
bool ClSvrIsClient(const TClSvrSettings &S)
{
    const qint32 kind = S.ProgramKind != 0 ? S.ProgramKind : ProgramProfile().ProgramKind;
    return kind == 1;
}

bool ClSvrIsClient()
{
    return ClSvrIsClient(ClSvrSettings);
}

// ---- per-instance names -------------------------------------------------------------------

namespace {

// Creates missing parent directories as well. A failure is only logged: the caller goes on and
// keeps the path, so a later file access in that directory can still fail.
void makeDir(const QString &dir)
{
    if (QDir(dir).exists())
        return;
    if (!QDir().mkpath(dir))
        QueueLog(QStringLiteral("create directory failed: ") + dir, lvError);
}

// Makes ConfigDir usable as a plain prefix, since the names below are built by simple
// concatenation: without the closing slash "cfg" and "FTP/" would join to "cfgFTP/". A ConfigDir
// that is already set is kept, and a second call changes nothing, so both InitClSvrDefs forms can
// rely on it.
void settleConfigDir()
{
    if (ConfigDir.isEmpty())
        ConfigDir = GetConfigDir();
    if (!ConfigDir.isEmpty() && !ConfigDir.endsWith(QLatin1Char('/')))
        ConfigDir += QLatin1Char('/');
}

} // namespace

// Fills in the names only and reads no settings. With instance 3 the ini file becomes
// "ZelClSvr_3.ini" and the recording directory "Record_3/", both under ConfigDir, so instances
// with different numbers do not overwrite each other's files.
void InitClSvrDefs(TClSvrSettings &S)
{
    settleConfigDir();
    const QString n = QString::number(ClSvrInstanceNo(S));
    makeDir(ConfigDir);
    S.ClSvrIniFile = ConfigDir + QStringLiteral("ZelClSvr_") + n + QStringLiteral(".ini");
    // These three names carry no instance number, so the instances that use the same ConfigDir
    // share the directories.
    S.FtpDir = ConfigDir + QStringLiteral("FTP/");
    S.MsgDllDir = ConfigDir + QStringLiteral("MsgDLL/");
    S.HttpDir = ConfigDir + QStringLiteral("HTTP/");
    S.RecordDir = ConfigDir + QStringLiteral("Record_") + n + QLatin1Char('/');
    S.HttpDocsDir = ConfigDir + QStringLiteral("HTTPDocs_") + n + QLatin1Char('/');
    S.HttpUploadDir = ConfigDir + QStringLiteral("HTTP_Upload_") + n + QLatin1Char('/');
    S.HttpResultDir = ConfigDir + QStringLiteral("HTTP_Result_") + n + QLatin1Char('/');
    // The list holds pointers to the fields just set, so it must stay below the assignments; a
    // directory name assigned further down would need its own makeDir call, as ProcessorDir has.
    for (const QString *d :
         {&S.FtpDir, &S.MsgDllDir, &S.HttpDir, &S.RecordDir, &S.HttpDocsDir, &S.HttpUploadDir, &S.HttpResultDir})
        makeDir(*d);
    S.ProcessorDir = ConfigDir + QStringLiteral("DataProc_") + n + QLatin1Char('/');
    makeDir(S.ProcessorDir);
    // The list files are only named here, not created. ReadClSvrSettings uses these names both as
    // the defaults of the keys and as the replacement for a configured file that does not exist.
    S.SeqListDefault = ConfigDir + QStringLiteral("seqlist_") + n + QStringLiteral(".xml");
    S.MsgListDefault = ConfigDir + QStringLiteral("msglist_") + n + QStringLiteral(".xml");
    S.AutoListDefault = ConfigDir + QStringLiteral("autolist_") + n + QStringLiteral(".xml");
    S.UrlListDefault = ConfigDir + QStringLiteral("urllist_") + n + QStringLiteral(".xml");
    S.ClSvrProcFile = ConfigDir + QStringLiteral("ClSvrProcs_") + n + QStringLiteral(".xml");
}

// Adds the log names, which are globals and not part of a settings value; that is why the other
// overload leaves them alone.
void InitClSvrDefs()
{
    // Has to come first, because it settles ConfigDir, which the log names below use as their
    // prefix.
    InitClSvrDefs(ClSvrSettings);
    const QString n = QString::number(ClSvrInstanceNo(ClSvrSettings));
    DefaultLogDir = ConfigDir + QStringLiteral("Log_") + n + QLatin1Char('/');
    makeDir(DefaultLogDir);
    LogFilterFile = ConfigDir + QStringLiteral("logfltlist_") + n + QStringLiteral(".xml");
    LogIniFile = ConfigDir + QStringLiteral("log_") + n + QStringLiteral(".ini");
}

void DoneClSvrDefs()
{
    // The main window frees the processor slots when it closes; what is left goes here.
    ClearClSvrProcList(&ClSvrProcList);
    ClearClientList();
}

// ---- settings -----------------------------------------------------------------------------

namespace {

// The section names are used both to build the table and to resolve the entries of WriteOrder,
// where "ProcTest/" and "Recording/" are spelled out again; a renamed section has to be changed in
// both places.
const QString General = QStringLiteral("General");
const QString ProcTest = QStringLiteral("ProcTest");
const QString RecordingSec = QStringLiteral("Recording");

// A Boolean is true when its value begins with "1"; a missing or empty value gives def.
bool iniFlag(const TIniFile &ini, const QString &sec, const QString &key, bool def)
{
    // The empty default makes a missing key look the same as an empty one, and both then give def.
    // Of the other values only the first character counts: "1" and "10" are true, "0" and "true"
    // are false.
    const QString s = ini.ReadString(sec, key, QString());
    if (s.isEmpty())
        return def;
    return s.startsWith(QLatin1Char('1'));
}

// One row of the settings table. Read and Write hold a reference to a field of the settings value
// the table was built for, so the rows must not outlive that value.
struct TClSvrKey {
    QString Key;
    QString Section;
    std::function<void(const TIniFile &)> Read;
    std::function<bool(TIniFile &)> Write;
};

TClSvrKey intKey(const QString &key, const QString &sec, qint32 &var, qint32 def)
{
    // The field is captured by reference, while key, section and default are captured by copy,
    // because the closures run after the caller's temporary strings are gone.
    return {key, sec, [&var, key, sec, def](const TIniFile &ini) { var = ini.ReadInteger(sec, key, def); },
            [&var, key, sec](TIniFile &ini) { return ini.WriteInteger(sec, key, var); }};
}

TClSvrKey boolKey(const QString &key, const QString &sec, bool &var, bool def)
{
    return {key, sec, [&var, key, sec, def](const TIniFile &ini) { var = iniFlag(ini, sec, key, def); },
            [&var, key, sec](TIniFile &ini) { return ini.WriteBool(sec, key, var); }};
}

TClSvrKey strKey(const QString &key, const QString &sec, QString &var, const QString &def)
{
    // Since def is copied when the row is made, a default taken from another field of the same
    // settings value is the one that field held when clSvrKeys was called.
    return {key, sec, [&var, key, sec, def](const TIniFile &ini) { var = ini.ReadString(sec, key, def); },
            [&var, key, sec](TIniFile &ini) { return ini.WriteString(sec, key, var); }};
}

// A text that may hold line breaks (the message memos), stored in one line: see
// EncodeClSvrText.
TClSvrKey textKey(const QString &key, const QString &sec, QString &var, const QString &def)
{
    // The default passes through the decoder too when the key is missing. It comes back unchanged,
    // line breaks included, as long as it does not begin with ClSvrTextMark.
    return {key, sec,
            [&var, key, sec, def](const TIniFile &ini) { var = DecodeClSvrText(ini.ReadString(sec, key, def)); },
            [&var, key, sec](TIniFile &ini) { return ini.WriteString(sec, key, EncodeClSvrText(var)); }};
}

// An enumeration stored as its ordinal; a number outside the enumeration gives def.
template <typename E>
TClSvrKey enumKey(const QString &key, const QString &sec, E &var, E def, int count)
{
    // count is the number of enumerators and assumes they run from 0 without gaps: with a count of
    // 3 the stored values 0 to 2 are accepted, while -1 and 3 give def. Reordering an enumeration
    // changes the meaning of files already saved.
    return {key, sec,
            [&var, key, sec, def, count](const TIniFile &ini) {
                // The number is checked as an integer before the cast, so a damaged file cannot
                // put a value into the field that a switch over the enumeration does not know.
                const qint32 v = ini.ReadInteger(sec, key, static_cast<qint32>(def));
                var = v >= 0 && v < count ? static_cast<E>(v) : def;
            },
            [&var, key, sec](TIniFile &ini) { return ini.WriteInteger(sec, key, static_cast<qint32>(var)); }};
}

// The keys of S in the order in which they are read; the defaults are those of a fresh value
// and, for the per-instance ones, S's own names and instance number.
std::vector<TClSvrKey> clSvrKeys(TClSvrSettings &S)
{
    // A default-constructed value, built once and never changed, supplies the fixed defaults, so
    // they are stated only in the declaration of TClSvrSettings.
    static const TClSvrSettings D;
    // The instance number and the client/server kind are taken from S before any key is read; they
    // shape the defaults for the names and IPC identifiers below.
    const QString n = QString::number(ClSvrInstanceNo(S));
    const bool client = ClSvrIsClient(S);
    std::vector<TClSvrKey> k;
    k.push_back(intKey("IpAddr", General, S.IpAddr, D.IpAddr));
    k.push_back(intKey("IpPort", General, S.IpPort, D.IpPort));
    k.push_back(boolKey("Bind", General, S.Bind, D.Bind));
    k.push_back(enumKey("IpProtocol", General, S.IpProtocol, D.IpProtocol, IpProtocolCount));
    k.push_back(boolKey("Multicast", General, S.Multicast, D.Multicast));
    k.push_back(intKey("McastIp", General, S.McastIp, D.McastIp));
    k.push_back(boolKey("AytAct", General, S.AytAct, D.AytAct));
    k.push_back(boolKey("AytText", General, S.AytText, D.AytText));
    k.push_back(textKey("AytMsg", General, S.AytMsg, D.AytMsg));
    k.push_back(intKey("AytTime", General, S.AytTime, D.AytTime));
    k.push_back(boolKey("AytHex", General, S.AytHex, D.AytHex));
    k.push_back(boolKey("IpcDatAct", General, S.IpcDatAct, D.IpcDatAct));
    k.push_back(boolKey("IpcDatText", General, S.IpcDatText, D.IpcDatText));
    k.push_back(textKey("IpcDatMsg", General, S.IpcDatMsg, D.IpcDatMsg));
    k.push_back(intKey("IpcDatTime", General, S.IpcDatTime, D.IpcDatTime));
    k.push_back(boolKey("IpcDatHex", General, S.IpcDatHex, D.IpcDatHex));
    k.push_back(boolKey("ManuText", General, S.ManuText, D.ManuText));
    k.push_back(textKey("ManuMsg", General, S.ManuMsg, D.ManuMsg));
    k.push_back(strKey("ManuMsgName", General, S.ManuMsgName, D.ManuMsgName));
    k.push_back(boolKey("ManuHex", General, S.ManuHex, D.ManuHex));
    k.push_back(boolKey("Manu_MsgMode", General, S.Manu_MsgMode, D.Manu_MsgMode));
    k.push_back(strKey("Manu_FileNameTxt", General, S.Manu_FileNameTxt, D.Manu_FileNameTxt));
    k.push_back(strKey("Manu_FileNameBin", General, S.Manu_FileNameBin, D.Manu_FileNameBin));
    k.push_back(intKey("Manu_FileCycle", General, S.Manu_FileCycle, D.Manu_FileCycle));
    k.push_back(intKey("Manu_PckLen", General, S.Manu_PckLen, D.Manu_PckLen));
    k.push_back(intKey("Manu_FilePdelay", General, S.Manu_FilePdelay, D.Manu_FilePdelay));
    k.push_back(intKey("Manu_FileFdelay", General, S.Manu_FileFdelay, D.Manu_FileFdelay));
    k.push_back(strKey("Manu_FileHeader", General, S.Manu_FileHeader, D.Manu_FileHeader));
    k.push_back(boolKey("Manu_FileHeadAct", General, S.Manu_FileHeadAct, D.Manu_FileHeadAct));
    k.push_back(boolKey("Manu_TextFile", General, S.Manu_TextFile, D.Manu_TextFile));
    k.push_back(boolKey("Manu_LineBreak", General, S.Manu_LineBreak, D.Manu_LineBreak));
    k.push_back(intKey("Manu_Lines", General, S.Manu_Lines, D.Manu_Lines));
    k.push_back(intKey("Manu_Modulo", General, S.Manu_Modulo, D.Manu_Modulo));
    k.push_back(boolKey("Manu_EmptyLine", General, S.Manu_EmptyLine, D.Manu_EmptyLine));
    k.push_back(boolKey("Manu_IgnoreComm", General, S.Manu_IgnoreComm, D.Manu_IgnoreComm));
    k.push_back(strKey("Manu_CommLine", General, S.Manu_CommLine, D.Manu_CommLine));
    k.push_back(boolKey("IniManu_FileHex", General, S.IniManu_FileHex, D.IniManu_FileHex));
    // The defaults of the four list files come from S rather than D, so they are empty unless
    // InitClSvrDefs has filled S. The key and the field do not share a name here; the key is what
    // existing files contain.
    k.push_back(strKey("MsgListFn", General, S.MsgListFileName, S.MsgListDefault));
    k.push_back(strKey("SeqListFn", General, S.SeqListFn, S.SeqListDefault));
    k.push_back(strKey("AutoListFn", General, S.AutoListFn, S.AutoListDefault));
    k.push_back(strKey("UrlListFn", General, S.UrlListFn, S.UrlListDefault));
    k.push_back(intKey("SeqTime", General, S.SeqTime, D.SeqTime));
    k.push_back(intKey("SeqLoop", General, S.SeqLoop, D.SeqLoop));
    k.push_back(boolKey("SeqAckn", General, S.SeqAckn, D.SeqAckn));
    k.push_back(intKey("UrlTime", General, S.UrlTime, D.UrlTime));
    k.push_back(intKey("UrlLoop", General, S.UrlLoop, D.UrlLoop));
    // For a client with instance number 2 and no stored name this gives "Zel-Client_2", for a
    // server "Zel-Server_2".
    k.push_back(
        strKey("Name", General, S.Name, (client ? QStringLiteral("Zel-Client_") : QStringLiteral("Zel-Server_")) + n));
    k.push_back(boolKey("AutoAyt", General, S.AutoAyt, D.AutoAyt));
    k.push_back(boolKey("AutoSeq", General, S.AutoSeq, D.AutoSeq));
    k.push_back(boolKey("AutoResp", General, S.AutoResp, D.AutoResp));
    k.push_back(boolKey("AutoIpc", General, S.AutoIpc, D.AutoIpc));
    k.push_back(intKey("FtpPort", General, S.FtpPort, D.FtpPort));
    k.push_back(strKey("FtpUser", General, S.FtpUser, D.FtpUser));
    k.push_back(strKey("FtpPw", General, S.FtpPw, D.FtpPw));
    k.push_back(boolKey("IpcAct", General, S.IpcAct, D.IpcAct));
    k.push_back(boolKey("IpcAutoConn", General, S.IpcAutoConn, D.IpcAutoConn));
    k.push_back(boolKey("IpcLogAyt", General, S.IpcLogAyt, D.IpcLogAyt));
    k.push_back(strKey("IpcClientId", General, S.IpcClientId,
                       (client ? QStringLiteral("Zel_Client_IPC_") : QStringLiteral("Zel_Server_IPC_")) + n));
    k.push_back(boolKey("IpcClientConnect", General, S.IpcClientConnect, D.IpcClientConnect));
    k.push_back(strKey("IpcSenderId", General, S.IpcSenderId, QStringLiteral("IPC_Sender_") + n));
    // The stored choice goes to the field IpcSenderConnectSet, although the key has no such
    // ending.
    k.push_back(boolKey("IpcSenderConnect", General, S.IpcSenderConnectSet, D.IpcSenderConnectSet));
    k.push_back(boolKey("IpcSenderActive", General, S.IpcSenderActive, D.IpcSenderActive));
    k.push_back(strKey("FileManager", General, S.FileManager, D.FileManager));
    k.push_back(textKey("MsgTxt", ProcTest, S.ProcTestMsgTxt, D.ProcTestMsgTxt));
    k.push_back(textKey("ParamTxt", ProcTest, S.ProcTestParamTxt, D.ProcTestParamTxt));
    k.push_back(boolKey("Msg", ProcTest, S.ProcTestMsg, D.ProcTestMsg));
    k.push_back(strKey("Fn", ProcTest, S.ProcTestFn, D.ProcTestFn));
    k.push_back(textKey("InitParamTxt", ProcTest, S.ProcTestInitParamTxt, D.ProcTestInitParamTxt));
    k.push_back(boolKey("Active", RecordingSec, S.RecordingProps.Active, D.RecordingProps.Active));
    k.push_back(boolKey("Auto", RecordingSec, S.RecordingProps.Auto, D.RecordingProps.Auto));
    k.push_back(enumKey("Limit", RecordingSec, S.RecordingProps.Limit, D.RecordingProps.Limit, RecordingLimitCount));
    k.push_back(intKey("Hour", RecordingSec, S.RecordingProps.Hour, D.RecordingProps.Hour));
    k.push_back(intKey("Min", RecordingSec, S.RecordingProps.Min, D.RecordingProps.Min));
    k.push_back(intKey("Sec", RecordingSec, S.RecordingProps.Sec, D.RecordingProps.Sec));
    k.push_back(intKey("Size", RecordingSec, S.RecordingProps.Size, D.RecordingProps.Size));
    k.push_back(boolKey("In", RecordingSec, S.RecordingProps.In, D.RecordingProps.In));
    k.push_back(boolKey("Out", RecordingSec, S.RecordingProps.Out, D.RecordingProps.Out));
    k.push_back(boolKey("Header", RecordingSec, S.RecordingProps.Header, D.RecordingProps.Header));
    k.push_back(boolKey("Raw", RecordingSec, S.RecordingProps.Raw, D.RecordingProps.Raw));
    k.push_back(boolKey("Datarate", General, S.Datarate, D.Datarate));
    k.push_back(boolKey("PauseMsgAct", General, S.PauseMsgAct, D.PauseMsgAct));
    k.push_back(boolKey("PauseMsgLast", General, S.PauseMsgLast, D.PauseMsgLast));
    k.push_back(boolKey("PauseMsgAyt", General, S.PauseMsgAyt, D.PauseMsgAyt));
    k.push_back(intKey("PauseMsgInterval", General, S.PauseMsgInterval, D.PauseMsgInterval));
    k.push_back(boolKey("DataProc", General, S.DataProc, D.DataProc));
    k.push_back(boolKey("AutoFile", General, S.AutoFile, D.AutoFile));
    k.push_back(boolKey("IpcProxy", General, S.IpcProxy, D.IpcProxy));
    k.push_back(boolKey("IpcOrigMsg", General, S.IpcOrigMsg, D.IpcOrigMsg));
    k.push_back(intKey("IniTab", General, S.IniTab, D.IniTab));
    // The configured directory is kept in a field of its own, apart from the name InitClSvrDefs
    // derived, which serves only as the default. The same holds for HttpDocDir and HttpDocsDir in
    // the next row.
    k.push_back(strKey("RecordDir", General, S.RecordDirSetting, S.RecordDir));
    k.push_back(strKey("HttpDocDir", General, S.HttpDocDir, S.HttpDocsDir));
    return k;
}

// The order in which WriteClSvrSettings writes the keys ("Manu_FileName" is never written).
const char *const WriteOrder[] = {"IpAddr",
                                  "IpPort",
                                  "Bind",
                                  "IpProtocol",
                                  "Multicast",
                                  "McastIp",
                                  "AytAct",
                                  "AytText",
                                  "AytMsg",
                                  "AytTime",
                                  "AytHex",
                                  "IpcDatAct",
                                  "IpcDatText",
                                  "IpcDatMsg",
                                  "IpcDatTime",
                                  "IpcDatHex",
                                  "ManuText",
                                  "ManuMsg",
                                  "ManuMsgName",
                                  "ManuHex",
                                  "Manu_MsgMode",
                                  "Manu_FileNameTxt",
                                  "Manu_FileNameBin",
                                  "Manu_FileCycle",
                                  "Manu_PckLen",
                                  "Manu_FilePdelay",
                                  "Manu_FileFdelay",
                                  "Manu_FileHeader",
                                  "Manu_FileHeadAct",
                                  "Manu_TextFile",
                                  "Manu_LineBreak",
                                  "Manu_Lines",
                                  "Manu_Modulo",
                                  "Manu_EmptyLine",
                                  "Manu_IgnoreComm",
                                  "Manu_CommLine",
                                  "IniManu_FileHex",
                                  "MsgListFn",
                                  "SeqListFn",
                                  "UrlListFn",
                                  "AutoListFn",
                                  "SeqTime",
                                  "SeqLoop",
                                  "UrlTime",
                                  "UrlLoop",
                                  "SeqAckn",
                                  "Name",
                                  "AutoAyt",
                                  "AutoSeq",
                                  "AutoResp",
                                  "AutoIpc",
                                  "FtpPort",
                                  "FtpUser",
                                  "FtpPw",
                                  "IpcAct",
                                  "IpcAutoConn",
                                  "IpcLogAyt",
                                  "IpcClientId",
                                  "IpcClientConnect",
                                  "IpcSenderActive",
                                  "IpcSenderId",
                                  "IpcSenderConnect",
                                  "FileManager",
                                  "ProcTest/MsgTxt",
                                  "ProcTest/ParamTxt",
                                  "ProcTest/Msg",
                                  "ProcTest/Fn",
                                  "ProcTest/InitParamTxt",
                                  "Recording/Active",
                                  "Recording/Auto",
                                  "Recording/Limit",
                                  "Recording/Hour",
                                  "Recording/Min",
                                  "Recording/Sec",
                                  "Recording/Size",
                                  "Recording/In",
                                  "Recording/Out",
                                  "Recording/Header",
                                  "Recording/Raw",
                                  "Datarate",
                                  "PauseMsgAct",
                                  "PauseMsgLast",
                                  "PauseMsgAyt",
                                  "PauseMsgInterval",
                                  "DataProc",
                                  "AutoFile",
                                  "IpcProxy",
                                  "IpcOrigMsg",
                                  "IniTab",
                                  "RecordDir",
                                  "HttpDocDir"};

} // namespace

// A single-line text is stored as it is, so "C:\new" keeps its backslash undoubled; the missing
// mark tells the decoder not to take "\n" in it for a line break. A text that itself begins with
// the mark is encoded even without line breaks, as the decoder would otherwise strip its
// beginning.
QString EncodeClSvrText(const QString &Text)
{
    if (!Text.contains(QLatin1Char('\n')) && !Text.contains(QLatin1Char('\r')) && !Text.startsWith(ClSvrTextMark))
        return Text;
    // The mark comes first and is not escaped; the decoder skips exactly its length.
    QString out = ClSvrTextMark;
    out.reserve(Text.size() + 16);
    for (const QChar c : Text) {
        // The backslash has to be doubled, or a text holding a backslash followed by the letter n
        // would come back as a line break.
        if (c == QLatin1Char('\\'))
            out += QStringLiteral("\\\\");
        else if (c == QLatin1Char('\n'))
            out += QStringLiteral("\\n");
        else if (c == QLatin1Char('\r'))
            out += QStringLiteral("\\r");
        else
            out += c;
    }
    return out;
}

// The inverse of EncodeClSvrText. A value without the mark is returned untouched, which also
// covers values that were written into the file by hand.
QString DecodeClSvrText(const QString &Stored)
{
    if (!Stored.startsWith(ClSvrTextMark))
        return Stored;
    QString out;
    out.reserve(Stored.size());
    for (qsizetype i = ClSvrTextMark.size(); i < Stored.size(); ++i) {
        const QChar c = Stored.at(i);
        // A backslash as the very last character has no partner and is kept as an ordinary
        // character; the test also keeps the read of the next character within the string.
        if (c != QLatin1Char('\\') || i + 1 == Stored.size()) {
            out += c;
            continue;
        }
        // The increment consumes the second character of the pair, so in a doubled backslash the
        // second one does not start another escape: two backslashes followed by n give one
        // backslash and the letter n.
        const QChar n = Stored.at(++i);
        if (n == QLatin1Char('n'))
            out += QLatin1Char('\n');
        else if (n == QLatin1Char('r'))
            out += QLatin1Char('\r');
        else if (n == QLatin1Char('\\'))
            out += QLatin1Char('\\');
        else
            out += QString(c) + n; // not an escape of ours: kept as it stands
    }
    return out;
}

// Returns false, with S unchanged, when the file cannot be read. Otherwise the table fills the
// fields first and the corrections follow, since they test the values just read. Call
// InitClSvrDefs for S beforehand, as it supplies the file name and the fallback names.
bool ReadClSvrSettings(TClSvrSettings &S)
{
    TIniFile ini(S.ClSvrIniFile, true);
    // A file that cannot be read gives no values: the settings keep what they hold.
    if (ini.ReadFailed()) {
        QueueLog(QStringLiteral("read client/server settings failed: ") + ini.LastError(), lvError);
        return false;
    }
    for (const TClSvrKey &k : clSvrKeys(S))
        k.Read(ini);
    // Port 0 stands for "none chosen" and becomes a port per instance, 50003 for instance 3, so
    // several instances on one machine do not start on the same one.
    if (S.IpPort == 0)
        S.IpPort = 50000 + ClSvrInstanceNo(S);
    // An older file keeps the text-mode send file under "Manu_FileName".
    if (S.Manu_FileNameTxt.isEmpty())
        S.Manu_FileNameTxt = ini.ReadString(General, QStringLiteral("Manu_FileName"), QString());
    // An empty name, a directory or a file that has since been removed gives the instance's
    // default name, whether or not that default file exists. The replacement stays in S, so the
    // next save stores it in place of the old name.
    if (!QFileInfo(S.MsgListFileName).isFile())
        S.MsgListFileName = S.MsgListDefault;
    if (!QFileInfo(S.SeqListFn).isFile())
        S.SeqListFn = S.SeqListDefault;
    if (!QFileInfo(S.AutoListFn).isFile())
        S.AutoListFn = S.AutoListDefault;
    if (!QFileInfo(S.UrlListFn).isFile())
        S.UrlListFn = S.UrlListDefault;
    // IPC is switched on during a run only by the command line or the settings dialog.
    S.IpcAct = false;
    // These flags have rows in the table and are saved like the others, so the file may well hold
    // 1 for them; clearing them has to stay after the read loop to take effect.
    S.IpcAutoConn = false;
    S.IpcLogAyt = false;
    return true;
}

bool ReadClSvrSettings()
{
    // An unreadable file leaves MsgLibPath and the globals the value mirrors alone too.
    if (!ReadClSvrSettings(ClSvrSettings))
        return false;
    // Copied only after a successful read, including the fallback for a missing list file, so the
    // globals match what ClSvrSettings now holds.
    MsgListFileName = ClSvrSettings.MsgListFileName;
    RecordingProps = ClSvrSettings.RecordingProps;
    MsgLibPath = GetExeDir();
    return true;
}

// Returns true only when UpdateFile reports success; both failures are logged here, so the caller
// need not log them again.
bool WriteClSvrSettings(const TClSvrSettings &S)
{
    TIniFile ini(S.ClSvrIniFile, true);
    // Stops before anything is changed: going on with an unread file would put the settings held
    // in memory in place of contents that could not be looked at.
    if (ini.ReadFailed()) {
        QueueLog(QStringLiteral("write client/server settings failed: ") + S.ClSvrIniFile +
                     QStringLiteral(" could not be read and is kept as it is"),
                 lvError);
        return false;
    }
    // The single writes are collected and go to the file together in UpdateFile, whose result
    // decides the return value.
    ini.SetCacheUpdates(true);
    // The table binds every key to a field for reading too; writing only reads the fields.
    const std::vector<TClSvrKey> keys = clSvrKeys(const_cast<TClSvrSettings &>(S));
    // The order list drives the loop, not the table, so a new setting needs an entry in both: with
    // a row only in clSvrKeys it would be read but never saved, and an entry without a row is
    // skipped silently.
    for (const char *w : WriteOrder) {
        const QString s = QString::fromLatin1(w);
        // An entry without a slash belongs to "General"; "Recording/Hour" splits into section
        // "Recording" and key "Hour".
        const qsizetype slash = s.indexOf(QLatin1Char('/'));
        const QString sec = slash < 0 ? General : s.left(slash);
        const QString key = slash < 0 ? s : s.mid(slash + 1);
        // Section and key must both match, so a key name may be used again in another section.
        for (const TClSvrKey &k : keys)
            if (k.Section == sec && k.Key == key) {
                k.Write(ini);
                break;
            }
    }
    if (!ini.UpdateFile()) {
        QueueLog(QStringLiteral("write client/server settings failed: ") + ini.LastError(), lvError);
        return false;
    }
    return true;
}

// The globals win over the value: a change made directly to these two fields of ClSvrSettings is
// lost here unless the global was changed as well.
bool WriteClSvrSettings()
{
    ClSvrSettings.MsgListFileName = MsgListFileName;
    ClSvrSettings.RecordingProps = RecordingProps;
    return WriteClSvrSettings(ClSvrSettings);
}

// ---- sequence list ------------------------------------------------------------------------

bool ReadSeqListXml(const QString &FileName, QList<PMsgListEntry> *List, QString *Error)
{
    return ReadMsgEntriesXml(FileName, QStringLiteral("sequencelist"), QStringLiteral("seq_entry"), List, Error);
}

// The root and entry names must stay the same as in ReadSeqListXml, or a saved sequence list could
// not be read back. Apart from these names the work is left to the general message entry writer.
bool WriteSeqListXml(const QString &FileName, const QList<PMsgListEntry> &List, QString *Error)
{
    return WriteMsgEntriesXml(FileName, QStringLiteral("sequencelist"), QStringLiteral("seq_entry"), &List, Error);
}

// ---- client records -----------------------------------------------------------------------

void InitClientListEntry(PClientListEntry Entry)
{
    if (!Entry)
        return;
    // Assigns a fresh value to the TClientListData part only; members that the entry type adds to
    // this base keep their values.
    static_cast<TClientListData &>(*Entry) = TClientListData();
}

// To be called while the caller can be sure the record still exists, under the list's lock or with
// a reference already held; raising the count cannot bring back a deleted record.
void AddRefClientListEntry(PClientListEntry Entry)
{
    if (Entry)
        Entry->RefCount.fetch_add(1);
}

void ReleaseClientListEntry(PClientListEntry Entry)
{
    // fetch_sub returns the count before the decrement, so 1 means the caller was the last holder.
    // Counting down and testing in one atomic step keeps two threads that release at the same time
    // from both deleting. After this call the caller must not use the pointer again.
    if (Entry && Entry->RefCount.fetch_sub(1) == 1)
        delete Entry;
}

// Gives up one reference rather than deleting outright; it is the function ClearClientList hands
// to the list.
void FreeClientListEntry(PClientListEntry Entry)
{
    ReleaseClientListEntry(Entry);
}

void ClearClientList()
{
    // A record that is still referenced elsewhere leaves the list here but lives on until that
    // holder releases it.
    ClientList.FreeAll(FreeClientListEntry);
}

// Puts the sequence state of the listed clients back to its start, with Loops as the new loop
// count of each.
void ResetClientSequences(qint32 Loops)
{
    // The guard keeps the list locked for the whole loop, so no record can be taken out of it
    // between two steps.
    TThreadList<PClientListEntry>::Guard g(ClientList);
    for (PClientListEntry e : *g) {
        if (!e)
            continue;
        // -1 lies just before the first list index, 0. The pending acknowledgement and both times
        // are cleared along with it, so nothing from the earlier run carries over; a default
        // QDateTime is null and counts as no time set.
        e->SeqIdx = -1;
        e->AutoResp.bAckn = false;
        e->AutoResp.AcknTime = QDateTime();
        e->SeqTime = QDateTime();
        e->SeqLoops = Loops;
    }
}
