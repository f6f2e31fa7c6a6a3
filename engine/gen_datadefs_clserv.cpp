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

qint32 ProgramKind = 0;

QString ClSvrIniFile;
QString FtpDir;
QString MsgDllDir;
QString HttpDir;
QString RecordDir;
QString HttpDocsDir;
QString HttpUploadDir;
QString HttpResultDir;
QString ProcessorDir;
QString SeqListDefault;
QString MsgListDefault;
QString AutoListDefault;
QString UrlListDefault;
QString ClSvrProcFile;

qint32 IpAddr = 0;
qint32 IpPort = 0;
bool Bind = false;
TIpProtocol IpProtocol = protTcp;
bool Multicast = false;
qint32 McastIp = 0;
bool AytAct = false;
bool AytText = false;
QString AytMsg;
qint32 AytTime = 0;
bool AytHex = false;
bool IpcDatAct = false;
bool IpcDatText = false;
QString IpcDatMsg;
qint32 IpcDatTime = 0;
bool IpcDatHex = false;
bool ManuText = false;
QString ManuMsg;
QString ManuMsgName;
bool ManuHex = false;
bool Manu_MsgMode = false;
QString Manu_FileNameTxt;
QString Manu_FileNameBin;
qint32 Manu_FileCycle = 0;
qint32 Manu_PckLen = 0;
qint32 Manu_FilePdelay = 0;
qint32 Manu_FileFdelay = 0;
QString Manu_FileHeader;
bool Manu_FileHeadAct = false;
bool Manu_TextFile = false;
bool Manu_LineBreak = false;
qint32 Manu_Lines = 0;
qint32 Manu_Modulo = 0;
bool Manu_EmptyLine = false;
bool Manu_IgnoreComm = false;
QString Manu_CommLine;
bool IniManu_FileHex = false;
QString SeqListFn;
QString AutoListFn;
QString UrlListFn;
qint32 SeqTime = 0;
qint32 SeqLoop = 0;
bool SeqAckn = false;
qint32 UrlTime = 0;
qint32 UrlLoop = 0;
QString Name;
bool AutoAyt = false;
bool AutoSeq = false;
bool AutoResp = false;
bool AutoIpc = false;
qint32 FtpPort = 0;
QString FtpUser;
QString FtpPw;
bool IpcAct = false;
bool IpcAutoConn = false;
bool IpcLogAyt = false;
QString IpcClientId;
bool IpcClientConnect = false;
QString IpcSenderId;
bool IpcSenderConnectSet = false;
bool IpcSenderActive = false;
QString FileManager;
QString ProcTestMsgTxt;
QString ProcTestParamTxt;
bool ProcTestMsg = false;
QString ProcTestFn;
QString ProcTestInitParamTxt;
bool Datarate = false;
bool PauseMsgAct = false;
bool PauseMsgLast = false;
bool PauseMsgAyt = false;
qint32 PauseMsgInterval = 0;
bool DataProc = false;
bool AutoFile = false;
bool IpcProxy = false;
bool IpcOrigMsg = false;
qint32 IniTab = 0;
QString RecordDirSetting;
QString HttpDocDir;

QList<PMsgListEntry> SeqList;
TThreadList<PClientListEntry> ClientList;

bool ClSvrIsClient()
{
    const qint32 kind = ProgramKind != 0 ? ProgramKind : ProgramProfile().ProgramKind;
    return kind == 1;
}

// ---- per-instance names -------------------------------------------------------------------

namespace {

void makeDir(const QString &dir)
{
    if (QDir(dir).exists())
        return;
    if (!QDir().mkpath(dir))
        QueueLog(QStringLiteral("create directory failed: ") + dir, lvError);
}

QString instNo()
{
    return QString::number(GetInstanceNo());
}

} // namespace

void InitClSvrDefs()
{
    if (ConfigDir.isEmpty())
        ConfigDir = GetConfigDir();
    if (!ConfigDir.isEmpty() && !ConfigDir.endsWith(QLatin1Char('/')))
        ConfigDir += QLatin1Char('/');
    const QString n = instNo();
    makeDir(ConfigDir);
    ClSvrIniFile = ConfigDir + QStringLiteral("ZelClSvr_") + n + QStringLiteral(".ini");
    FtpDir = ConfigDir + QStringLiteral("FTP/");
    MsgDllDir = ConfigDir + QStringLiteral("MsgDLL/");
    HttpDir = ConfigDir + QStringLiteral("HTTP/");
    RecordDir = ConfigDir + QStringLiteral("Record_") + n + QLatin1Char('/');
    HttpDocsDir = ConfigDir + QStringLiteral("HTTPDocs_") + n + QLatin1Char('/');
    HttpUploadDir = ConfigDir + QStringLiteral("HTTP_Upload_") + n + QLatin1Char('/');
    HttpResultDir = ConfigDir + QStringLiteral("HTTP_Result_") + n + QLatin1Char('/');
    for (const QString *d : {&FtpDir, &MsgDllDir, &HttpDir, &RecordDir, &HttpDocsDir, &HttpUploadDir, &HttpResultDir})
        makeDir(*d);
    ProcessorDir = ConfigDir + QStringLiteral("DataProc_") + n + QLatin1Char('/');
    makeDir(ProcessorDir);
    SeqListDefault = ConfigDir + QStringLiteral("seqlist_") + n + QStringLiteral(".xml");
    MsgListDefault = ConfigDir + QStringLiteral("msglist_") + n + QStringLiteral(".xml");
    AutoListDefault = ConfigDir + QStringLiteral("autolist_") + n + QStringLiteral(".xml");
    UrlListDefault = ConfigDir + QStringLiteral("urllist_") + n + QStringLiteral(".xml");
    ClSvrProcFile = ConfigDir + QStringLiteral("ClSvrProcs_") + n + QStringLiteral(".xml");
    DefaultLogDir = ConfigDir + QStringLiteral("Log_") + n + QLatin1Char('/');
    makeDir(DefaultLogDir);
    LogFilterFile = ConfigDir + QStringLiteral("logfltlist_") + n + QStringLiteral(".xml");
    LogIniFile = ConfigDir + QStringLiteral("log_") + n + QStringLiteral(".ini");
}

void DoneClSvrDefs()
{
    // The main window frees the processor slots when it closes; what is left goes here.
    ClearClSvrProcList(&ClSvrProcList);
    ClearSeqList();
    ClearClientList();
}

// ---- settings -----------------------------------------------------------------------------

namespace {

const QString General = QStringLiteral("General");
const QString ProcTest = QStringLiteral("ProcTest");
const QString RecordingSec = QStringLiteral("Recording");

// A Boolean is true when its value begins with "1"; a missing or empty value gives def.
bool iniFlag(const TIniFile &ini, const QString &sec, const QString &key, bool def)
{
    const QString s = ini.ReadString(sec, key, QString());
    if (s.isEmpty())
        return def;
    return s.startsWith(QLatin1Char('1'));
}

struct TClSvrKey {
    QString Key;
    QString Section;
    std::function<void(const TIniFile &)> Read;
    std::function<bool(TIniFile &)> Write;
};

TClSvrKey intKey(const QString &key, const QString &sec, qint32 &var, qint32 def)
{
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
    return {key, sec, [&var, key, sec, def](const TIniFile &ini) { var = ini.ReadString(sec, key, def); },
            [&var, key, sec](TIniFile &ini) { return ini.WriteString(sec, key, var); }};
}

// A text that may hold line breaks (the message memos), stored in one line: see
// EncodeClSvrText.
TClSvrKey textKey(const QString &key, const QString &sec, QString &var, const QString &def)
{
    return {key, sec,
            [&var, key, sec, def](const TIniFile &ini) { var = DecodeClSvrText(ini.ReadString(sec, key, def)); },
            [&var, key, sec](TIniFile &ini) { return ini.WriteString(sec, key, EncodeClSvrText(var)); }};
}

// An enumeration stored as its ordinal; a number outside the enumeration gives def.
template <typename E>
TClSvrKey enumKey(const QString &key, const QString &sec, E &var, E def, int count)
{
    return {key, sec,
            [&var, key, sec, def, count](const TIniFile &ini) {
                const qint32 v = ini.ReadInteger(sec, key, static_cast<qint32>(def));
                var = v >= 0 && v < count ? static_cast<E>(v) : def;
            },
            [&var, key, sec](TIniFile &ini) { return ini.WriteInteger(sec, key, static_cast<qint32>(var)); }};
}

// The keys in the order in which they are read.
std::vector<TClSvrKey> clSvrKeys()
{
    const QString n = instNo();
    const bool client = ClSvrIsClient();
    std::vector<TClSvrKey> k;
    k.push_back(intKey("IpAddr", General, IpAddr, 2130706433));
    k.push_back(intKey("IpPort", General, IpPort, 0));
    k.push_back(boolKey("Bind", General, Bind, false));
    k.push_back(enumKey("IpProtocol", General, IpProtocol, protTcp, IpProtocolCount));
    k.push_back(boolKey("Multicast", General, Multicast, false));
    k.push_back(intKey("McastIp", General, McastIp, -536870912));
    k.push_back(boolKey("AytAct", General, AytAct, false));
    k.push_back(boolKey("AytText", General, AytText, false));
    k.push_back(textKey("AytMsg", General, AytMsg, QString()));
    k.push_back(intKey("AytTime", General, AytTime, 5000));
    k.push_back(boolKey("AytHex", General, AytHex, true));
    k.push_back(boolKey("IpcDatAct", General, IpcDatAct, false));
    k.push_back(boolKey("IpcDatText", General, IpcDatText, false));
    k.push_back(textKey("IpcDatMsg", General, IpcDatMsg, QString()));
    k.push_back(intKey("IpcDatTime", General, IpcDatTime, 0));
    k.push_back(boolKey("IpcDatHex", General, IpcDatHex, true));
    k.push_back(boolKey("ManuText", General, ManuText, true));
    k.push_back(textKey("ManuMsg", General, ManuMsg, QString()));
    k.push_back(strKey("ManuMsgName", General, ManuMsgName, QString()));
    k.push_back(boolKey("ManuHex", General, ManuHex, true));
    k.push_back(boolKey("Manu_MsgMode", General, Manu_MsgMode, true));
    k.push_back(strKey("Manu_FileNameTxt", General, Manu_FileNameTxt, QString()));
    k.push_back(strKey("Manu_FileNameBin", General, Manu_FileNameBin, QString()));
    k.push_back(intKey("Manu_FileCycle", General, Manu_FileCycle, 1));
    k.push_back(intKey("Manu_PckLen", General, Manu_PckLen, 7936));
    k.push_back(intKey("Manu_FilePdelay", General, Manu_FilePdelay, 1000));
    k.push_back(intKey("Manu_FileFdelay", General, Manu_FileFdelay, 1));
    k.push_back(strKey("Manu_FileHeader", General, Manu_FileHeader, QString()));
    k.push_back(boolKey("Manu_FileHeadAct", General, Manu_FileHeadAct, false));
    k.push_back(boolKey("Manu_TextFile", General, Manu_TextFile, false));
    k.push_back(boolKey("Manu_LineBreak", General, Manu_LineBreak, false));
    k.push_back(intKey("Manu_Lines", General, Manu_Lines, 1));
    k.push_back(intKey("Manu_Modulo", General, Manu_Modulo, 1));
    k.push_back(boolKey("Manu_EmptyLine", General, Manu_EmptyLine, true));
    k.push_back(boolKey("Manu_IgnoreComm", General, Manu_IgnoreComm, false));
    k.push_back(strKey("Manu_CommLine", General, Manu_CommLine, QStringLiteral("/*")));
    k.push_back(boolKey("IniManu_FileHex", General, IniManu_FileHex, false));
    k.push_back(strKey("MsgListFn", General, MsgListFileName, MsgListDefault));
    k.push_back(strKey("SeqListFn", General, SeqListFn, SeqListDefault));
    k.push_back(strKey("AutoListFn", General, AutoListFn, AutoListDefault));
    k.push_back(strKey("UrlListFn", General, UrlListFn, UrlListDefault));
    k.push_back(intKey("SeqTime", General, SeqTime, 5000));
    k.push_back(intKey("SeqLoop", General, SeqLoop, 0));
    k.push_back(boolKey("SeqAckn", General, SeqAckn, false));
    k.push_back(intKey("UrlTime", General, UrlTime, 5000));
    k.push_back(intKey("UrlLoop", General, UrlLoop, 0));
    k.push_back(
        strKey("Name", General, Name, (client ? QStringLiteral("Zel-Client_") : QStringLiteral("Zel-Server_")) + n));
    k.push_back(boolKey("AutoAyt", General, AutoAyt, false));
    k.push_back(boolKey("AutoSeq", General, AutoSeq, false));
    k.push_back(boolKey("AutoResp", General, AutoResp, false));
    k.push_back(boolKey("AutoIpc", General, AutoIpc, false));
    k.push_back(intKey("FtpPort", General, FtpPort, 21));
    k.push_back(strKey("FtpUser", General, FtpUser, QString()));
    k.push_back(strKey("FtpPw", General, FtpPw, QString()));
    k.push_back(boolKey("IpcAct", General, IpcAct, false));
    k.push_back(boolKey("IpcAutoConn", General, IpcAutoConn, false));
    k.push_back(boolKey("IpcLogAyt", General, IpcLogAyt, false));
    k.push_back(strKey("IpcClientId", General, IpcClientId,
                       (client ? QStringLiteral("Zel_Client_IPC_") : QStringLiteral("Zel_Server_IPC_")) + n));
    k.push_back(boolKey("IpcClientConnect", General, IpcClientConnect, false));
    k.push_back(strKey("IpcSenderId", General, IpcSenderId, QStringLiteral("IPC_Sender_") + n));
    k.push_back(boolKey("IpcSenderConnect", General, IpcSenderConnectSet, false));
    k.push_back(boolKey("IpcSenderActive", General, IpcSenderActive, false));
    k.push_back(strKey("FileManager", General, FileManager, QStringLiteral("nautilus")));
    k.push_back(textKey("MsgTxt", ProcTest, ProcTestMsgTxt, QString()));
    k.push_back(textKey("ParamTxt", ProcTest, ProcTestParamTxt, QString()));
    k.push_back(boolKey("Msg", ProcTest, ProcTestMsg, true));
    k.push_back(strKey("Fn", ProcTest, ProcTestFn, QString()));
    k.push_back(textKey("InitParamTxt", ProcTest, ProcTestInitParamTxt, QString()));
    k.push_back(boolKey("Active", RecordingSec, RecordingProps.Active, false));
    k.push_back(boolKey("Auto", RecordingSec, RecordingProps.Auto, false));
    k.push_back(enumKey("Limit", RecordingSec, RecordingProps.Limit, rlNone, RecordingLimitCount));
    k.push_back(intKey("Hour", RecordingSec, RecordingProps.Hour, 0));
    k.push_back(intKey("Min", RecordingSec, RecordingProps.Min, 0));
    k.push_back(intKey("Sec", RecordingSec, RecordingProps.Sec, 30));
    k.push_back(intKey("Size", RecordingSec, RecordingProps.Size, 100));
    k.push_back(boolKey("In", RecordingSec, RecordingProps.In, true));
    k.push_back(boolKey("Out", RecordingSec, RecordingProps.Out, false));
    k.push_back(boolKey("Header", RecordingSec, RecordingProps.Header, false));
    k.push_back(boolKey("Raw", RecordingSec, RecordingProps.Raw, true));
    k.push_back(boolKey("Datarate", General, Datarate, false));
    k.push_back(boolKey("PauseMsgAct", General, PauseMsgAct, false));
    k.push_back(boolKey("PauseMsgLast", General, PauseMsgLast, true));
    k.push_back(boolKey("PauseMsgAyt", General, PauseMsgAyt, false));
    k.push_back(intKey("PauseMsgInterval", General, PauseMsgInterval, 1000));
    k.push_back(boolKey("DataProc", General, DataProc, false));
    k.push_back(boolKey("AutoFile", General, AutoFile, false));
    k.push_back(boolKey("IpcProxy", General, IpcProxy, false));
    k.push_back(boolKey("IpcOrigMsg", General, IpcOrigMsg, false));
    k.push_back(intKey("IniTab", General, IniTab, 0));
    k.push_back(strKey("RecordDir", General, RecordDirSetting, RecordDir));
    k.push_back(strKey("HttpDocDir", General, HttpDocDir, HttpDocsDir));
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

QString EncodeClSvrText(const QString &Text)
{
    if (!Text.contains(QLatin1Char('\n')) && !Text.contains(QLatin1Char('\r')) && !Text.startsWith(ClSvrTextMark))
        return Text;
    QString out = ClSvrTextMark;
    out.reserve(Text.size() + 16);
    for (const QChar c : Text) {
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

QString DecodeClSvrText(const QString &Stored)
{
    if (!Stored.startsWith(ClSvrTextMark))
        return Stored;
    QString out;
    out.reserve(Stored.size());
    for (qsizetype i = ClSvrTextMark.size(); i < Stored.size(); ++i) {
        const QChar c = Stored.at(i);
        if (c != QLatin1Char('\\') || i + 1 == Stored.size()) {
            out += c;
            continue;
        }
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

bool ReadClSvrSettings()
{
    TIniFile ini(ClSvrIniFile, true);
    // A file that cannot be read gives no values: the settings keep what they hold, and
    // MsgLibPath and the IPC flags are left alone.
    if (ini.ReadFailed()) {
        QueueLog(QStringLiteral("read client/server settings failed: ") + ini.LastError(), lvError);
        return false;
    }
    for (const TClSvrKey &k : clSvrKeys())
        k.Read(ini);
    if (IpPort == 0)
        IpPort = 50000 + GetInstanceNo();
    // An older file keeps the text-mode send file under "Manu_FileName".
    if (Manu_FileNameTxt.isEmpty())
        Manu_FileNameTxt = ini.ReadString(General, QStringLiteral("Manu_FileName"), QString());
    if (!QFileInfo(MsgListFileName).isFile())
        MsgListFileName = MsgListDefault;
    if (!QFileInfo(SeqListFn).isFile())
        SeqListFn = SeqListDefault;
    if (!QFileInfo(AutoListFn).isFile())
        AutoListFn = AutoListDefault;
    if (!QFileInfo(UrlListFn).isFile())
        UrlListFn = UrlListDefault;
    MsgLibPath = GetExeDir();
    // IPC is switched on during a run only by the command line or the settings dialog.
    IpcAct = false;
    IpcAutoConn = false;
    IpcLogAyt = false;
    return true;
}

bool WriteClSvrSettings()
{
    TIniFile ini(ClSvrIniFile, true);
    if (ini.ReadFailed()) {
        QueueLog(QStringLiteral("write client/server settings failed: ") + ClSvrIniFile +
                     QStringLiteral(" could not be read and is kept as it is"),
                 lvError);
        return false;
    }
    ini.SetCacheUpdates(true);
    const std::vector<TClSvrKey> keys = clSvrKeys();
    for (const char *w : WriteOrder) {
        const QString s = QString::fromLatin1(w);
        const qsizetype slash = s.indexOf(QLatin1Char('/'));
        const QString sec = slash < 0 ? General : s.left(slash);
        const QString key = slash < 0 ? s : s.mid(slash + 1);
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

// ---- sequence list ------------------------------------------------------------------------

bool ReadSeqListXml(const QString &FileName, QString *Error)
{
    return ReadMsgEntriesXml(FileName, QStringLiteral("sequencelist"), QStringLiteral("seq_entry"), &SeqList, Error);
}

bool WriteSeqListXml(const QString &FileName, QString *Error)
{
    return WriteMsgEntriesXml(FileName, QStringLiteral("sequencelist"), QStringLiteral("seq_entry"), &SeqList, Error);
}

void ClearSeqList()
{
    ClearMsgEntries(&SeqList);
}

// ---- client records -----------------------------------------------------------------------

void InitClientListEntry(PClientListEntry Entry)
{
    if (!Entry)
        return;
    static_cast<TClientListData &>(*Entry) = TClientListData();
}

void AddRefClientListEntry(PClientListEntry Entry)
{
    if (Entry)
        Entry->RefCount.fetch_add(1);
}

void ReleaseClientListEntry(PClientListEntry Entry)
{
    if (Entry && Entry->RefCount.fetch_sub(1) == 1)
        delete Entry;
}

void FreeClientListEntry(PClientListEntry Entry)
{
    ReleaseClientListEntry(Entry);
}

void ClearClientList()
{
    ClientList.FreeAll(FreeClientListEntry);
}

void ResetClientSequences()
{
    TThreadList<PClientListEntry>::Guard g(ClientList);
    for (PClientListEntry e : *g) {
        if (!e)
            continue;
        e->SeqIdx = -1;
        e->AutoResp.bAckn = false;
        e->AutoResp.AcknTime = QDateTime();
        e->SeqTime = QDateTime();
        e->SeqLoops = SeqLoop;
    }
}
