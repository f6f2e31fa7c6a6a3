// The rack program's settings file (see the header).
#include "rack/racksettings.h"

#include "core/datadefs_log.h"
#include "core/gen_datadefs.h"
#include "core/regsettings.h"
#include "core/sharedrout.h"
#include "engine/gen_datadefs_clserv.h"
#include "platform/IniFile.h"
#include "rack/rackdefs.h"

#include <functional>
#include <vector>

namespace {

const QString General = QStringLiteral("General");
const QString ProcTest = QStringLiteral("ProcTest");

// Each key pairs a reader and a writer over the same variable, section and key name, so load and
// save cannot drift apart. The functions hold references and must not outlive the variables.
struct TRackKey {
    QString Key;
    QString Section;
    std::function<void(const TIniFile &)> Read;
    std::function<bool(TIniFile &)> Write;
};

// var is a function that answers a reference, so the closures reach the live variable when they
// run, not a copy made when the list was built. def goes into the read, so a key the file lacks
// sets the variable back to def.
TRackKey intKey(const char *key, const QString &sec, qint32 def, std::function<qint32 &()> var)
{
    const QString k = QString::fromLatin1(key);
    return {k, sec, [=](const TIniFile &ini) { var() = ini.ReadInteger(sec, k, def); },
            [=](TIniFile &ini) { return ini.WriteInteger(sec, k, var()); }};
}

// An atomic cannot be copied, so var is captured by reference and the rest by value. The atomics
// of RackSettings live as long as the program, which keeps the reference valid.
TRackKey atomicIntKey(const char *key, const QString &sec, qint32 def, std::atomic<qint32> &var)
{
    const QString k = QString::fromLatin1(key);
    return {k, sec, [=, &var](const TIniFile &ini) { var = ini.ReadInteger(sec, k, def); },
            [=, &var](TIniFile &ini) { return ini.WriteInteger(sec, k, var.load()); }};
}

TRackKey boolKey(const char *key, const QString &sec, bool def, std::function<bool &()> var)
{
    const QString k = QString::fromLatin1(key);
    return {k, sec, [=](const TIniFile &ini) { var() = ini.ReadBool(sec, k, def); },
            [=](TIniFile &ini) { return ini.WriteBool(sec, k, var()); }};
}

TRackKey atomicBoolKey(const char *key, const QString &sec, bool def, std::atomic<bool> &var)
{
    const QString k = QString::fromLatin1(key);
    return {k, sec, [=, &var](const TIniFile &ini) { var = ini.ReadBool(sec, k, def); },
            [=, &var](TIniFile &ini) { return ini.WriteBool(sec, k, var.load()); }};
}

TRackKey strKey(const char *key, const QString &sec, const QString &def, std::function<QString &()> var)
{
    const QString k = QString::fromLatin1(key);
    return {k, sec, [=](const TIniFile &ini) { var() = ini.ReadString(sec, k, def); },
            [=](TIniFile &ini) { return ini.WriteString(sec, k, var()); }};
}

// A text that may hold line breaks, stored in one line.
TRackKey textKey(const char *key, const QString &sec, std::function<QString &()> var)
{
    const QString k = QString::fromLatin1(key);
    // Encoding and decoding must stay a pair: a raw line break would end the value in the ini
    // file, and the rest would be read as another line.
    return {k, sec, [=](const TIniFile &ini) { var() = DecodeClSvrText(ini.ReadString(sec, k, QString())); },
            [=](TIniFile &ini) { return ini.WriteString(sec, k, EncodeClSvrText(var())); }};
}

// The keys in reading order.
std::vector<TRackKey> rackKeys(TClSvrSettings &P)
{
    // The list is built anew on each call and keeps references to P, so it may be used only while
    // P lives. A new key also needs an entry in WriteOrder, or it is loaded but never saved.
    TRackSettings &S = RackSettings();
    std::vector<TRackKey> k;
    // The explicit return type matters: without it the lambda would answer a copy of the value,
    // and there would be no variable to write to.
    k.push_back(boolKey("ShowLog", General, false, [&S]() -> bool & { return S.ShowLog; }));
    k.push_back(atomicBoolKey("LogStrOut", General, true, S.LogStrOut));
    k.push_back(atomicBoolKey("LogHexOut", General, true, S.LogHexOut));
    k.push_back(intKey("LogLen", General, 100, [&S]() -> qint32 & { return S.LogLen; }));
    k.push_back(boolKey("FltAct", General, false, [&S]() -> bool & { return S.FltAct; }));
    k.push_back(atomicIntKey("DestPort", General, 30000, S.DestPort));
    k.push_back(strKey("Name", General, QString(), [&S]() -> QString & { return S.Name; }));
    k.push_back(intKey("SendTimer", General, 5000, [&S]() -> qint32 & { return S.SendTimer; }));
    k.push_back(intKey("SendCycles", General, 0, [&S]() -> qint32 & { return S.SendCycles; }));
    k.push_back(intKey("SendMaxMsg", General, 10000, [&S]() -> qint32 & { return S.SendMaxMsg; }));
    k.push_back(intKey("MultiProt", General, 0, [&S]() -> qint32 & { return S.MultiProt; }));
    k.push_back(strKey("SelMsgTxt", General, QString(), [&S]() -> QString & { return S.SelMsgTxt; }));
    k.push_back(boolKey("SelMsgInfo", General, false, [&S]() -> bool & { return S.SelMsgInfo; }));
    k.push_back(boolKey("SelMsgCase", General, false, [&S]() -> bool & { return S.SelMsgCase; }));
    k.push_back(intKey("RackAytTimer", General, 1, [&S]() -> qint32 & { return S.RackAytTimer; }));
    k.push_back(intKey("MaxInactClients", General, 1000, [&S]() -> qint32 & { return S.MaxInactClients; }));
    k.push_back(intKey("LastRackIdx", General, -1, [&S]() -> qint32 & { return S.LastRackIdx; }));
    k.push_back(intKey("ActClientTimeOut", General, 60, [&S]() -> qint32 & { return S.ActClientTimeOut; }));
    k.push_back(intKey("ImportProcIdx", General, -1, [&S]() -> qint32 & { return S.ImportProcIdx; }));
    k.push_back(
        strKey("FileManager", General, QStringLiteral("nautilus"), [&S]() -> QString & { return S.FileManager; }));
    k.push_back(textKey("MsgTxt", ProcTest, [&P]() -> QString & { return P.ProcTestMsgTxt; }));
    k.push_back(textKey("ParamTxt", ProcTest, [&P]() -> QString & { return P.ProcTestParamTxt; }));
    k.push_back(boolKey("Msg", ProcTest, true, [&P]() -> bool & { return P.ProcTestMsg; }));
    k.push_back(strKey("Fn", ProcTest, QString(), [&P]() -> QString & { return P.ProcTestFn; }));
    k.push_back(textKey("InitParamTxt", ProcTest, [&P]() -> QString & { return P.ProcTestInitParamTxt; }));
    return k;
}

// The order in which SaveRackSettings hands the keys over, which differs from the reading order. A
// name without a slash is in General. The spelling must match rackKeys exactly, as a name without
// a match is passed over silently.
const char *const WriteOrder[] = {
    "ShowLog",
    "Name",
    "SendTimer",
    "SendCycles",
    "SendMaxMsg",
    "LogStrOut",
    "LogHexOut",
    "LogLen",
    "FltAct",
    "DestPort",
    "SelMsgTxt",
    "SelMsgInfo",
    "SelMsgCase",
    "RackAytTimer",
    "MultiProt",
    "MaxInactClients",
    "LastRackIdx",
    "ActClientTimeOut",
    "ImportProcIdx",
    "FileManager",
    "ProcTest/MsgTxt",
    "ProcTest/ParamTxt",
    "ProcTest/Msg",
    "ProcTest/Fn",
    "ProcTest/InitParamTxt",
};

} // namespace

// RackConfigDir must be set before this call, and its trailing slash is needed because the name is
// simply appended: "conf/" gives "conf/ZelRack_0.ini".
QString RackIniFileName()
{
    return RackConfigDir() + QStringLiteral("ZelRack_0.ini");
}

bool LoadRackSettings(const QString &FileName, TClSvrSettings &ProcTest)
{
    TIniFile ini(FileName, true);
    // Leaving before the loop keeps the settings in memory, and MsgLibPath, as they were.
    if (ini.ReadFailed()) {
        QueueLog(QStringLiteral("read rack settings failed: ") + ini.LastError(), lvError);
        return false;
    }
    for (const TRackKey &k : rackKeys(ProcTest))
        k.Read(ini);
    MsgLibPath = GetExeDir();
    return true;
}

bool SaveRackSettings(const QString &FileName, TClSvrSettings &ProcTest)
{
    TIniFile ini(FileName, true);
    if (ini.ReadFailed()) {
        QueueLog(QStringLiteral("write rack settings failed: ") + FileName +
                     QStringLiteral(" could not be read and is kept as it is"),
                 lvError);
        return false;
    }
    // With the cache on, the writes are gathered until UpdateFile puts them into the file
    // together, so its result decides the return value.
    ini.SetCacheUpdates(true);
    const std::vector<TRackKey> keys = rackKeys(ProcTest);
    for (const char *w : WriteOrder) {
        const QString s = QString::fromLatin1(w);
        // "ProcTest/Fn" has its slash at 8: the section is the first 8 characters, the key the
        // text from 9 on. "Name" gives -1 and so section General with the whole text as key.
        const qsizetype slash = s.indexOf(QLatin1Char('/'));
        const QString sec = slash < 0 ? General : s.left(slash);
        const QString key = slash < 0 ? s : s.mid(slash + 1);
        for (const TRackKey &k : keys)
            if (k.Section == sec && k.Key == key) {
                k.Write(ini);
                break;
            }
    }
    bool ok = true;
    if (!ini.UpdateFile()) {
        QueueLog(QStringLiteral("write rack settings failed: ") + ini.LastError(), lvError);
        ok = false;
    }
    // This value is written even when UpdateFile failed, and its own failure is only logged: the
    // answer tells about the settings file alone.
    if (!WriteRegString(QStringLiteral("SOFTWARE\\Karvento\\ZelRack"), QStringLiteral("IniMsgLibPath"), GetExeDir()))
        QueueLog(QStringLiteral("write IniMsgLibPath failed"), lvError);
    return ok;
}
