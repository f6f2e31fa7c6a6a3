// The settings of one client/server session as one value: TClSvrSettings holds everything the
// three settings files keep ("ZelClSvr_<n>.ini" of engine/gen_datadefs_clserv.h, the server's
// "zelserver_<n>.ini" of server/srvsettings.h, the client's "ZelClient_<n>.ini" of
// client/clsettings.h), each field named as its key's variable there and initialised with the
// default a missing key gives, plus the per-instance names the defaults are built from. Values
// share nothing: every read, write and default of one value depends only on that value (its
// ProgramKind, InstanceNo and names) and the file given, so any number of sessions may keep
// settings of their own in one process.
//
// The program-wide value is ClSvrSettings, the only name for it. Each program's start hands it
// to its main window, which hands it on to its pages, dialogs and threads; apart from the
// start, the calls without a settings argument (InitClSvrDefs(), ReadClSvrSettings(),
// ReadServerSettings(), ...) work on it, and only they touch the other
// globals of the program (ConfigDir, the log file names, MsgLibPath, FtpRootDir, TftpRootDir,
// the registry). Three fields mirror globals of core/gen_datadefs.h that the rest of the program
// keeps using: MsgListFileName, RecordingProps and SerialSettings. For the program-wide value
// the calls without an argument copy them out to those globals after a read and in from them
// before a write; a value of its own keeps them to itself.
//
// Pages and dialogs hold the TClSvrSettings & given to them when they are made (the page
// registry hands each page its main window's value); free routines take the part they use.
// A value is not locked: the GUI thread owns it; a thread gets a copy of what it needs.
#pragma once

#include "core/gen_datadefs.h"

#include <QString>
#include <QtGlobal>

struct TClSvrSettings {
    // ---- whose settings ---------------------------------------------------------------------
    // 1 gives the client's default names, another value but 0 the server's; 0 takes
    // ProgramProfile().ProgramKind.
    qint32 ProgramKind = 0;
    // The instance number n of the names and defaults; 0 takes GetInstanceNo().
    qint32 InstanceNo = 0;

    // ---- per-instance names (InitClSvrDefs) ---------------------------------------------------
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

    // ---- "ZelClSvr_<n>.ini", section General ----------------------------------------------
    qint32 IpAddr = 2130706433; // 127.0.0.1
    qint32 IpPort = 0;          // 0 in the file reads as 50000 + n
    bool Bind = false;
    TIpProtocol IpProtocol = protTcp;
    bool Multicast = false;
    qint32 McastIp = -536870912; // 224.0.0.0
    bool AytAct = false;
    bool AytText = false;
    QString AytMsg;
    qint32 AytTime = 5000;
    bool AytHex = true;
    bool IpcDatAct = false;
    bool IpcDatText = false;
    QString IpcDatMsg;
    qint32 IpcDatTime = 0;
    bool IpcDatHex = true;
    bool ManuText = true;
    QString ManuMsg;
    QString ManuMsgName;
    bool ManuHex = true;
    bool Manu_MsgMode = true;
    QString Manu_FileNameTxt;
    QString Manu_FileNameBin;
    qint32 Manu_FileCycle = 1;
    qint32 Manu_PckLen = 7936;
    qint32 Manu_FilePdelay = 1000;
    qint32 Manu_FileFdelay = 1;
    QString Manu_FileHeader;
    bool Manu_FileHeadAct = false;
    bool Manu_TextFile = false;
    bool Manu_LineBreak = false;
    qint32 Manu_Lines = 1;
    qint32 Manu_Modulo = 1;
    bool Manu_EmptyLine = true;
    bool Manu_IgnoreComm = false;
    QString Manu_CommLine = QStringLiteral("/*");
    bool IniManu_FileHex = false;
    QString MsgListFileName; // "MsgListFn", default MsgListDefault
    QString SeqListFn;       // default SeqListDefault
    QString AutoListFn;      // default AutoListDefault
    QString UrlListFn;       // default UrlListDefault
    qint32 SeqTime = 5000;
    qint32 SeqLoop = 0;
    bool SeqAckn = false;
    qint32 UrlTime = 5000;
    qint32 UrlLoop = 0;
    QString Name; // default "Zel-Client_<n>" / "Zel-Server_<n>"
    bool AutoAyt = false;
    bool AutoSeq = false;
    bool AutoResp = false;
    bool AutoIpc = false;
    qint32 FtpPort = 21;
    QString FtpUser;
    QString FtpPw;
    bool IpcAct = false;      // false after every read
    bool IpcAutoConn = false; // false after every read
    bool IpcLogAyt = false;   // false after every read
    QString IpcClientId;      // default "Zel_Client_IPC_<n>" / "Zel_Server_IPC_<n>"
    bool IpcClientConnect = false;
    QString IpcSenderId;              // default "IPC_Sender_<n>"
    bool IpcSenderConnectSet = false; // key "IpcSenderConnect"
    bool IpcSenderActive = false;
    QString FileManager = QStringLiteral("nautilus");
    // section ProcTest
    QString ProcTestMsgTxt;       // "MsgTxt"
    QString ProcTestParamTxt;     // "ParamTxt"
    bool ProcTestMsg = true;      // "Msg"
    QString ProcTestFn;           // "Fn"
    QString ProcTestInitParamTxt; // "InitParamTxt"
    // section Recording
    TRecordingProps RecordingProps{.Sec = 30, .Size = 100, .In = true, .Raw = true};
    // section General, continued
    bool Datarate = false;
    bool PauseMsgAct = false;
    bool PauseMsgLast = true;
    bool PauseMsgAyt = false;
    qint32 PauseMsgInterval = 1000;
    bool DataProc = false;
    bool AutoFile = false;
    bool IpcProxy = false;
    bool IpcOrigMsg = false;
    qint32 IniTab = 0;
    QString RecordDirSetting; // "RecordDir", default RecordDir
    QString HttpDocDir;       // default HttpDocsDir

    // ---- keys both program files have (server: "zelserver_<n>.ini", client: "ZelClient_<n>.ini")
    bool SendCR = false;
    qint32 HttpPort = 80;
    qint32 HttpsPort = 443;
    bool Https = false;
    qint32 TFtpPort = 69;

    // ---- the server's file ------------------------------------------------------------------
    // section General
    bool ServerAutoStart = false;
    bool ShowClients = false;
    qint32 MaxInactClients = 100;
    qint32 MaxClients = 0; // 0 = no limit
    qint32 ActClientTimeOut = 60;
    bool TcpReconnectOnError = false;
    bool HttpAuth = false;
    QString HttpUser;
    QString HttpPw;
    QString HttpRoot; // default HttpDir
    QString HttpDefUri = QStringLiteral("index.html");
    QString HttpCertFile;
    QString HttpCAFile;
    QString HttpPrivKey;
    QString HttpKeyPw;
    QString HttpUploadDirSetting; // "HttpUploadDir", default HttpUploadDir
    qint32 HttpUploadFiles = 100;
    qint32 HttpUploadSize = 10; // MB
    bool HttpUploadAct = true;
    bool HttpUploadFull = true;
    QString FtpRoot; // default FtpDir
    bool FtpResetDir = false;
    qint32 FtpMaxConnections = 50;
    qint32 FtpBoundPortMin = 11000;
    qint32 FtpBoundPortMax = 11050;
    bool FtpAnonymLogin = true;
    // section Ftp
    QString FtpDownFrom;
    QString FtpDownTo; // default: the FtpRoot read just before
    bool FtpDownAct = false;
    qint32 FtpDownTime = 0;
    // section General
    QString MsgDllDirSetting; // "MsgDllDir", default MsgDllDir
    bool ForceSend_Ayt = false;
    bool ForceSend_Seq = false;
    bool ForceSend = false;
    // section Test
    bool ConnAct = false;
    qint32 ConnTime = 10;
    // section Serial
    TSerialSettings SerialSettings;
    qint32 RcvTimeOut = 1000;
    // section General
    QString TFtpRoot; // default FtpDir

    // ---- the client's file ("General") --------------------------------------------------------
    qint32 BindAddr = 2130706433; // 127.0.0.1
    qint32 BindPort = 0;          // default and a stored 0: 40000 + n
    bool ClientAutoStart = false;
    QString FtpRemotedir;
    qint32 ReconnectTime = 0; // s, 0 = no automatic reconnect
    QString TFtpRemotedir;
    bool UdpDisconnect = false;
    qint32 HttpTimeout = 5; // s
    bool HttpDocAll = false;
};

// The program-wide value (see the header).
extern TClSvrSettings ClSvrSettings;

// The instance number of the value: InstanceNo, or GetInstanceNo() while that is 0.
qint32 ClSvrInstanceNo(const TClSvrSettings &S);
// True when the client's defaults apply to the value.
bool ClSvrIsClient(const TClSvrSettings &S);
