/*
 * Keeps the program-wide settings in one global value and moves them to and from an INI file.
 * Reading first resets that value to its defaults and then overwrites it key by key. Writing runs
 * the same key walk with the other accessor, collects the changes in memory and puts them on disk
 * in a single update. Both directions work directly on TbSettings, with no lock, so callers must
 * not read or write settings from two threads at once.
 */
#include "toolbox/tbsettings.h"

#include "platform/IniFile.h"
#include "toolbox/tbdatadefs.h"

#include <QFile>

#include <fcntl.h>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace zeltoolbox {

// Holds the in-class defaults from program start; IniPingFn stays empty until ResetSettings
// supplies it.
TToolboxSettings TbSettings;

namespace {

const QString G = QStringLiteral("General");
const QString IA = QStringLiteral("IpAddr");
const QString M = QStringLiteral("Monitoring");
const QString PT = QStringLiteral("ProcTest");
// The spelling is part of the file format: with another one, the values in existing files would no
// longer be found and would read as defaults.
const QString TM = QStringLiteral("TetMail");

// One routine walks the keys in their file order for both directions, so reading and writing
// can never disagree about a key, its section or its default.
struct TReader {
    // The field's present value goes in as the default, so a missing key leaves it alone. After a
    // reset IniPingCount is 1: without the key it stays 1, with "IniPingCount=3" it becomes 3.
    const TIniFile &ini;
    void I(const QString &s, const char *k, qint32 &v) { v = ini.ReadInteger(s, QLatin1String(k), v); }
    void B(const QString &s, const char *k, bool &v) { v = ini.ReadBool(s, QLatin1String(k), v); }
    void S(const QString &s, const char *k, QString &v) { v = ini.ReadString(s, QLatin1String(k), v); }
};
// Has the same three method names and signatures as TReader, because walk calls either one; the
// references are non-const only for that reason and the values are not changed.
struct TWriter {
    TIniFile &ini;
    void I(const QString &s, const char *k, qint32 &v) { ini.WriteInteger(s, QLatin1String(k), v); }
    void B(const QString &s, const char *k, bool &v) { ini.WriteBool(s, QLatin1String(k), v); }
    void S(const QString &s, const char *k, QString &v) { ini.WriteString(s, QLatin1String(k), v); }
};

// Reading starts from the defaults, so each key's default is the variable's value.
template <typename F>
void walk(F &f, bool writing)
{
    TToolboxSettings &t = TbSettings;
    // The quoted names are what files contain, so a field may be renamed freely but a key may not.
    // A new setting needs one line here and a default in TToolboxSettings.
    f.I(G, "IniPingTimeout", t.IniPingTimeout);
    f.I(G, "IniLastIp", t.IniLastIp);
    f.S(G, "IniPingFn", t.IniPingFn);
    f.I(G, "IniPingCount", t.IniPingCount);
    f.I(G, "IniPingThreads", t.IniPingThreads);
    f.I(G, "IniMaxPingTime", t.IniMaxPingTime);
    f.I(G, "IniPingTtl", t.IniPingTtl);
    f.B(G, "IniPingFormat", t.IniPingFormat);
    f.I(G, "IniPingPreTime", t.IniPingPreTime);
    f.B(G, "IniPingResolveIp", t.IniPingResolveIp);
    f.B(G, "IniPingSendArp", t.IniPingSendArp);
    f.B(G, "IniShowDescr", t.IniShowDescr);
    f.I(G, "IniScanIpAddr", t.IniScanIpAddr);
    f.I(G, "IniArpTimeOut", t.IniArpTimeOut);
    f.I(G, "IniArpReqCnt", t.IniArpReqCnt);
    f.B(G, "IniShowDescr", t.IniShowDescr);
    f.B(G, "IniArpResolveIp", t.IniArpResolveIp);
    f.B(G, "IniArpResolveMac", t.IniArpResolveMac);
    f.B(G, "PingAuto", t.PingAuto);
    f.B(G, "PingMonitor", t.PingMonitor);
    f.B(G, "PingMonitorPing", t.PingMonitorPing);
    f.B(G, "PingMonitorIp", t.PingMonitorIp);
    f.B(G, "PingMonitorDp1", t.PingMonitorDp1);
    f.B(G, "PingMonitorDp2", t.PingMonitorDp2);
    f.B(G, "PingActive", t.PingActive);
    f.B(G, "NotifyIcmp", t.NotifyIcmp);
    f.B(G, "NotifyIp", t.NotifyIp);
    f.B(G, "NotifyAct", t.NotifyAct);
    f.B(G, "NotifyDebug", t.NotifyDebug);
    f.B(G, "DisableMonitor", t.DisableMonitor);
    f.S(IA, "Adapter", t.Adapter);
    f.I(IA, "Ip", t.Ip);
    f.I(IA, "IpRange", t.IpRange);
    f.B(IA, "ActRange", t.ActRange);
    f.B(IA, "Permanent", t.Permanent);
    f.I(IA, "MaskIp", t.MaskIp);
    f.I(IA, "Wait", t.Wait);
    f.B(IA, "ListAll", t.ListAll);
    f.B(M, "Nagios_Act", t.Nagios_Act);
    f.S(M, "Nagios_Url", t.Nagios_Url);
    f.I(M, "Nagios_Post", t.Nagios_Post);
    f.S(M, "Nagios_Cont", t.Nagios_Cont);
    f.S(M, "Nagios_Token", t.Nagios_Token);
    f.S(M, "Nagios_Cmd", t.Nagios_Cmd);
    f.S(M, "Nagios_Service", t.Nagios_Service);
    f.B(M, "Nagios_DebugHttp", t.Nagios_DebugHttp);
    // Values are looked up by section and key, so the place of a read has no effect on its result.
    // Only the place of a write shapes a new file, where this key follows Nagios_Proxy; each
    // direction still handles it once.
    if (!writing)
        f.I(M, "Nagios_Timeout", t.Nagios_Timeout);
    f.B(M, "Nagios_Grafana", t.Nagios_Grafana);
    f.B(M, "Nagios_Proxy", t.Nagios_Proxy);
    if (writing)
        f.I(M, "Nagios_Timeout", t.Nagios_Timeout);
    // Each call names its section, so the walk can return to General after the others.
    f.B(G, "TrayIcon", t.TrayIcon);
    f.I(G, "SearchCol", t.SearchCol);
    // Just these three fields of the processor are stored, which is why ResetSettings treats them
    // apart from the rest.
    f.I(G, "ActProcIdx", t.ActionProcessor.ActPreProcIdx);
    f.S(G, "ActProcParam", t.ActionProcessor.ActPreProcParam);
    f.B(G, "ActProcAct", t.ActionProcessor.ActProcAct);
    f.S(G, "ExtIpUrl", t.ExtIpUrl);
    f.B(G, "IniHttpPost", t.IniHttpPost);
    f.B(G, "IniDoubleIp", t.IniDoubleIp);
    f.I(G, "IniRcvdBytes", t.IniRcvdBytes);
    TFilterConfig &fc = t.FilterConfig;
    f.B(G, "FltAct", fc.FltAct);
    f.B(G, "FltInAct", fc.FltInAct);
    f.B(G, "FltOk", fc.FltOk);
    f.B(G, "FltWarn", fc.FltWarn);
    f.B(G, "FltErr", fc.FltErr);
    f.B(G, "FltUnk", fc.FltUnk);
    f.B(G, "FltDescAct", fc.FltDescAct);
    f.B(G, "FltIpAct", fc.FltIpAct);
    f.S(G, "FltDesc", fc.FltDesc);
    f.S(G, "FltIp", fc.FltIp);
    f.B(G, "FltIpOk", fc.FltIpOk);
    f.B(G, "FltIpWarn", fc.FltIpWarn);
    f.B(G, "FltIpErr", fc.FltIpErr);
    f.B(G, "FltIpUnk", fc.FltIpUnk);
    f.B(G, "InitStatistics", t.InitStatistics);
    f.S(PT, "MsgTxt", t.ProcTest.MsgTxt);
    f.S(PT, "ParamTxt", t.ProcTest.ParamTxt);
    f.B(PT, "Msg", t.ProcTest.Msg);
    f.S(PT, "Fn", t.ProcTest.Fn);
    f.S(PT, "InitParamTxt", t.ProcTest.InitParamTxt);
    f.B(G, "IniUri", t.IniUri);
    f.S(TM, "Receiver", t.TetMail.Receiver);
    f.S(TM, "Subject", t.TetMail.Subject);
    f.S(TM, "Msg", t.TetMail.Msg);
}

} // namespace

void ResetSettings(const QString &DefaultPingFn)
{
    // Copied before the assignment below replaces the whole value; restoring it keeps the
    // processor fields that the file does not hold.
    const TDataProcessor action = TbSettings.ActionProcessor;
    TbSettings = TToolboxSettings();
    TbSettings.IniPingFn = DefaultPingFn;
    TbSettings.ActionProcessor = action;
    TbSettings.ActionProcessor.ActPreProcIdx = -1;
    TbSettings.ActionProcessor.ActPreProcParam.clear();
    TbSettings.ActionProcessor.ActProcAct = false;
}

void ReadIniFile(const QString &FileName, const QString &DefaultPingFn)
{
    // Done before the file is opened, so if the read throws, TbSettings holds the defaults and not
    // the earlier settings.
    ResetSettings(DefaultPingFn);
    const TIniFile ini(FileName, true);
    if (ini.ReadFailed())
        throw std::runtime_error("read settings failed: " + ini.LastError().toStdString());
    TReader r{ini};
    walk(r, false);
}

bool WriteIniFile(const QString &FileName, QString *Error)
{
    TIniFile ini(FileName, true);
    // Leaves before anything is written; Error may be null when the caller wants only the result.
    if (ini.ReadFailed()) {
        if (Error)
            *Error = ini.LastError();
        return false;
    }
    // Holds the writes back until UpdateFile; without it the walk could touch the disk key by key
    // and a failure could leave a half-written file.
    ini.SetCacheUpdates(true);
    TWriter w{ini};
    walk(w, true);
    if (!ini.UpdateFile()) {
        if (Error)
            *Error = ini.LastError();
        return false;
    }
    // Owner-only also when nothing changed and the file was not rewritten (a file made by hand).
    const int fd = ::open(QFile::encodeName(FileName).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    // O_NOFOLLOW makes the open fail when the file name is a symbolic link, so the link's target
    // keeps its mode. The result does not depend on this step, since the settings are already
    // stored.
    if (fd >= 0) {
        ::fchmod(fd, 0600);
        ::close(fd);
    }
    return true;
}

} // namespace zeltoolbox
