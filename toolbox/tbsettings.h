// The toolbox's settings file "zeltoolbox_<n>.ini": the program-wide settings (TbSettings,
// fields named by their keys; the Flt keys fill its FilterConfig, the ActProc keys its
// ActionProcessor)
// and the routines that read and write them.
//
// Sections General, IpAddr, Monitoring, ProcTest and TetMail, in that order in a new file.
// Integers are signed decimal, Booleans "1"/"0"; IPv4 settings are 32-bit numbers with the
// first octet highest, stored signed (255.255.255.0 is -256). A missing file, section or key
// reads as the default. The key "Msg" lives in two sections (ProcTest: Boolean, TetMail: text).
// The file holds the Nagios token, so it is created and rewritten owner-only (0600); no setting
// value is ever logged.
//
// ReadIniFile throws (std::runtime_error) when the file exists but cannot be read; the file is
// left as it is. WriteIniFile writes every key (whole file or nothing) and answers false with
// the reason when the file cannot be written (an unreadable file is never replaced).
#pragma once

#include "toolbox/tbdatadefs.h"

#include <QString>
#include <QtGlobal>

namespace zeltoolbox {

struct TToolboxSettings {
    // General
    qint32 IniPingTimeout = 2000;
    qint32 IniLastIp = 2130706433;
    QString IniPingFn;
    qint32 IniPingCount = 1;
    qint32 IniPingThreads = 50;
    qint32 IniMaxPingTime = 120;
    qint32 IniPingTtl = 128;
    bool IniPingFormat = true;
    qint32 IniPingPreTime = 500;
    bool IniPingResolveIp = false;
    bool IniPingSendArp = false;
    bool IniShowDescr = true;
    qint32 IniScanIpAddr = 2130706433;
    qint32 IniArpTimeOut = 5;
    qint32 IniArpReqCnt = 1;
    bool IniArpResolveIp = true;
    bool IniArpResolveMac = true;
    bool PingAuto = true;
    bool PingMonitor = true;
    bool PingMonitorPing = true;
    bool PingMonitorIp = false;
    bool PingMonitorDp1 = false;
    bool PingMonitorDp2 = false;
    bool PingActive = true;
    bool NotifyIcmp = false;
    bool NotifyIp = false;
    bool NotifyAct = false;
    bool NotifyDebug = false;
    bool DisableMonitor = false;
    // IpAddr
    QString Adapter = QStringLiteral("Adapter_Name");
    qint32 Ip = 2130706433;
    qint32 IpRange = 10;
    bool ActRange = false;
    bool Permanent = false;
    qint32 MaskIp = -256;
    qint32 Wait = 100;
    bool ListAll = false;
    // Monitoring
    bool Nagios_Act = false;
    QString Nagios_Url;
    qint32 Nagios_Post = 0;
    QString Nagios_Cont;
    QString Nagios_Token;
    QString Nagios_Cmd;
    QString Nagios_Service;
    bool Nagios_DebugHttp = false;
    qint32 Nagios_Timeout = 5;
    bool Nagios_Grafana = false;
    bool Nagios_Proxy = false;
    // General again
    bool TrayIcon = true;
    qint32 SearchCol = 1;
    QString ExtIpUrl = QStringLiteral("https://api.ipify.org");
    bool IniHttpPost = false;
    bool IniDoubleIp = false;
    qint32 IniRcvdBytes = 0;
    bool InitStatistics = true;
    bool IniUri = false;
    // ProcTest
    struct {
        QString MsgTxt;
        QString ParamTxt;
        bool Msg = true;
        QString Fn;
        QString InitParamTxt;
    } ProcTest;
    // TetMail
    struct {
        QString Receiver;
        QString Subject = QStringLiteral("test_subject");
        QString Msg = QStringLiteral("test_msg");
    } TetMail;
    // The ping tree's filter (the Flt keys).
    TFilterConfig FilterConfig;
    // The general action data processor: the file holds ActPreProcIdx, ActProcAct and
    // ActPreProcParam (keys ActProcIdx, ActProcAct, ActProcParam); a reset leaves its other
    // fields as they are.
    TDataProcessor ActionProcessor;
};

extern TToolboxSettings TbSettings;

// The settings with their defaults (IniPingFn := DefaultPingFn), FilterConfig and the
// ActionProcessor fields of the file among them.
void ResetSettings(const QString &DefaultPingFn);
void ReadIniFile(const QString &FileName, const QString &DefaultPingFn);
bool WriteIniFile(const QString &FileName, QString *Error = nullptr);

} // namespace zeltoolbox
