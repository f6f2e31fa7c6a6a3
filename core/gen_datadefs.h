// The record types that almost every part of the suite passes around (messages, data
// processors and their uses, automatic-response entries and rules, URL requests, serial and
// recording settings, queued IPC messages and recording blocks), the process-wide lists that
// hold them, the identifier counters, and the routines that initialise, free, clear and look
// up records.
//
// Records are allocated one by one (new), set up by their Init routine, owned by exactly one
// list and released by their Free routine; each list type has a free-all routine that the
// owner calls before the list goes. No routine raises: a nullptr record or list is ignored (a
// find routine then answers nullptr, a test false).
//
// The XML files of the lists: core/gen_listfiles.h.
#pragma once

#include "platform/DynLib.h"
#include "platform/TThreadList.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QtGlobal>

#include <atomic>
#include <memory>
#include <optional>

class QIODevice;
class TCheckDiskSpaceThread;
class TDataRateThread;
class TRecordingThread;
class TAppDownloader;

// ---- enumerations (stored by ordinal) ---------------------------------------------------

enum TIpProtocol : qint32 {
    protUdp = 0,
    protTcp = 1,
    protHttp = 2,
    protFtp = 3,
    protSerial = 4,
    protTFtp = 5,
    protIpc = 6
};
constexpr int IpProtocolCount = 7;

// Mask operation of an integer rule.
enum TValueOperator : qint32 { voNone = 0, voAnd = 1, voOR = 2, voXOR = 3 };
constexpr int ValueOperatorCount = 4;

// Comparison of a rule.
enum TResultOperator : qint32 {
    roEqu = 0,
    roGt = 1,
    roLt = 2,
    roGte = 3,
    reLoe = 4,
    roUe = 5,
    roPosGr0 = 6,
    roPosEq0 = 7
};
constexpr int ResultOperatorCount = 8;

enum TRuleType : qint32 { rtInt = 0, rtStr = 1, rtProc = 2 };
constexpr int RuleTypeCount = 3;

enum TMsgListType : qint32 { mltSingle = 0, mltAyt = 1 };
enum TMsgParamType : qint32 { mptInteger = 0, mptString = 1 };

enum TRecordingLimit : qint32 { rlNone = 0, rlTime = 1, rlSize = 2 };
constexpr int RecordingLimitCount = 3;

enum TIpAddrType : qint32 { ipt4 = 0, ipt6 = 1, iptUri = 2 };

// Request method of a URL entry (one byte).
enum THttpMethod : quint8 { httpGet = 0, httpPost = 1 };
constexpr int HttpMethodCount = 2;

// Serial-port settings as stored (ordinals). TBaudRate ordinal k stands for BaudRateValue(k).
enum TBaudRate : qint32 {
    br0 = 0,
    br50,
    br75,
    br110,
    br134,
    br150,
    br200,
    br300,
    br600,
    br1200,
    br1800,
    br2400,
    br4800,
    br9600,
    br19200,
    br38400,
    br57600,
    br115200,
    br230400,
    br460800,
    br500000,
    br576000,
    br921600,
    br1000000,
    br1152000,
    br1500000,
    br2000000,
    br2500000,
    br3000000,
    br3500000,
    br4000000
};
constexpr int BaudRateCount = 31;
// bit/s of a TBaudRate ordinal; -1 outside the enumeration.
qint32 BaudRateValue(TBaudRate rate);

// The count falls as the ordinal rises: db8bits 8, db7bits 7, db6bits 6, db5bits 5.
enum TDataBits : qint32 { db8bits = 0, db7bits = 1, db6bits = 2, db5bits = 3 };
constexpr int DataBitsCount = 4;
enum TStopBits : qint32 { sbOne = 0, sbOneAndHalf = 1, sbTwo = 2 };
constexpr int StopBitsCount = 3;
enum TParity : qint32 { pNone = 0, pOdd = 1, pEven = 2, pMark = 3, pSpace = 4 };
constexpr int ParityCount = 5;
enum TFlowControl : qint32 { fcNone = 0, fcXonXoff = 1, fcHardware = 2 };
constexpr int FlowControlCount = 3;

// A shared library loaded for a processor record; null = not loaded. Copies of a record share
// the loaded library, which is unloaded when the last holder lets go.
using TLibHandle = std::shared_ptr<TDynLib>;

// ---- messages -----------------------------------------------------------------------------

struct TMsgParam {
    TMsgParamType ParamType = mptInteger;
    qint32 iValue = 0;
    QString sValue;
};

// Message-library extension; not stored in any file.
struct TDllMsg {
    QString sDllText;
    qint32 iDllValue = 0;
    QList<TMsgParam> DllParams;
};
using PDllMsg = TDllMsg *;

struct TDllMsgEntry {
    QString s1;
    QString s2;
    QString s3;
    qint32 i1 = 0;
};
using PDllMsgEntry = TDllMsgEntry *;

// One message of a message list, of the message library or of a sequence.
struct TMsgListEntry {
    QString sName;
    QString sData; // plain text when bText, else hex text
    bool bText = false;
    bool bCat = false;    // a category heading of the message library
    bool bChecked = true; // ticked in a list tree; not stored
    QString sInfo;
    TDllMsg DllMsg; // not stored
    qint32 iPause = 0;
};
using PMsgListEntry = TMsgListEntry *;

// ---- data processors ----------------------------------------------------------------------

constexpr int PreProcNameMax = 100;

// One data-processor plug-in library known to the program.
struct TPreProcessor {
    qint32 idx = 0; // unique in the list
    QString sName;  // at most PreProcNameMax characters
    QString sDllFn; // full path of the library file
    QString sAddInfo;
    QString InitParams;
    QString ProcessParams;
    TLibHandle LibHandle;
};
using PPreProcessor = TPreProcessor *;

// The use of a processor by a frame slot (appId 0..5) or by automatic-response entries and
// rules (appId 101).
struct TClSvrPreProcessor {
    qint32 idx = -1; // idx of the processor used; -1 = none
    PPreProcessor Proc = nullptr;
    QString InitParams;
    QString ProcessParams;
    qint32 appId = 0;
    TLibHandle LibHandle; // this use's own loaded copy of the library
    QString WorkDir;      // ConfigDir + "Procs_<n>_<appId>/"
    // Keeps WorkDir alive: the directory (with the library copies in it) is removed when the
    // last record that uses it is freed. Set by InitClSvrPreProcessor.
    std::shared_ptr<void> WorkDirRef;
};
using PClSvrPreProcessor = TClSvrPreProcessor *;

// ---- automatic response -------------------------------------------------------------------

struct TRuleListEntry {
    QString sName;
    QString sInfo;
    bool bAct = true;
    qint32 iPos = 0;
    qint32 iBytes = 0;
    TValueOperator maskOP = voNone;
    qint64 maskVal = 0;
    TResultOperator resOP = roEqu;
    QString resValStr;
    qint64 resValInt = 0;
    TRuleType rulrType = rtInt;
    PClSvrPreProcessor Proc = nullptr; // owned by the rule
    bool bProcOut = false;
    QString sProcOut;
};
using PRuleListEntry = TRuleListEntry *;

struct TAutoListEntry {
    QString sName;
    QString sData; // the answer: text when bText, else hex text
    bool bAct = true;
    bool bAckn = false; // a match only marks the client acknowledged
    bool bAndRuleList = true;
    QList<PRuleListEntry> RuleEntries; // owned by the entry
    bool bText = false;
    quint32 idx = 0;
    PClSvrPreProcessor Proc = nullptr; // owned by the entry
};
using PAutoListEntry = TAutoListEntry *;

// Acknowledgement state of one client.
struct TAutoResp {
    bool bAckn = false;
    QDateTime AcknTime; // null = not set
};

// ---- queues -------------------------------------------------------------------------------

// One message received over IPC and queued for sending.
struct TIpcMsg {
    QString sMsg;
    QDateTime MsgTime;
};
using PIpcMsg = TIpcMsg *;

struct TSerialSettings {
    QString Device;
    TBaudRate BaudRate = br9600;
    TDataBits DataBits = db8bits;
    TStopBits StopBits = sbOne;
    TParity Parity = pNone;
    TFlowControl FlowCtrl = fcXonXoff;
    bool LineCrLf = false; // line mode: received data taken up to CR/LF
};

// Recording settings (client/server INI section "Recording").
struct TRecordingProps {
    bool Active = false;
    bool Auto = false;
    TRecordingLimit Limit = rlNone;
    qint32 Hour = 0;
    qint32 Min = 0;
    qint32 Sec = 0;
    qint32 Size = 0; // MiB per file when limited by size
    bool In = false;
    bool Out = false;
    bool Header = false;
    bool Raw = false;
};

struct TRecordingThreadData {
    qint32 TimeLimit = 0; // seconds per file, 0 = no limit
    qint32 SizeLimit = 0; // MiB per file, 0 = no limit
    bool In = false;
    bool Raw = false;
    bool Header = false;
    QDateTime StartTime; // first block of the current file; null = none yet
};
using PRecordingThreadData = TRecordingThreadData *;

// One received block queued for the recording thread.
struct TRecordingData {
    QByteArray Data; // the record's own copy of the bytes
    qint32 Len = 0;  // byte count
    QDateTime RcvTime;
    PRecordingThreadData ThreadData = nullptr;
    QIODevice *FileStream = nullptr; // not owned
};
using PRecordingData = TRecordingData *;

// One block of bytes; Len is the byte count (Data.size()).
struct TDataPacket {
    QByteArray Data;
    qint32 Len = 0;
};
using PDataPacket = TDataPacket *;

// ---- URL requests -------------------------------------------------------------------------

struct THttpClientStats {
    qint32 ReqCount = 0;
    qint32 OkCount = 0;
    qint32 ErrCount = 0;
};

struct THttpHeader {
    QString sUserAgent;
    QString sMimeType;
    QString sAddLines;
};

struct TUrlListEntry {
    quint32 Id = 0;
    bool bActive = true;
    QString reqUrl;
    THttpMethod reqMethod = httpGet;
    QDateTime ReqTime;
    qint32 RespSize = 0;
    QDateTime RespTime;
    qint32 ResultCode = 0;
    QString sResultFn;
    QString sInfo;
    bool bHttps = false;
    THttpClientStats Stats;
    QList<void *> ItemList; // running requests of the HTTP client; the items are not owned
    QString sUploadFn;
    THttpHeader Header;
};
using PUrlListEntry = TUrlListEntry *;

// ---- records of other programs ------------------------------------------------------------

struct TDataProcessor {
    qint32 iSequence = 0;
    qint32 iSequenceTime = 0;
    qint32 iDataError = 0;
    qint32 ActPreProcIdx = -1;
    bool ActProcAct = false;
    QString ActPreProcParam;
    bool bForceProc = false;
    bool bStartOk = false;
    bool bSetStatus = false;
    qint32 iRunCount = 0;
    QDateTime lastRun;
    qint32 iErrorCount = 0;
};

struct TRuleParam {
    bool bDataEval = false;
    qint32 EvalRuleIdx = -1;
    qint32 iDataTimeOut = 1000; // ms
};

struct TMyFileInfo {
    QString s[10];
};

// Date/time formats (Qt notation).
struct TFormatSettings {
    QChar DecimalSeparator;
    QChar DateSeparator;
    QChar TimeSeparator;
    QString ShortDateFormat;
    QString LongTimeFormat;
};

// ---- global objects -----------------------------------------------------------------------

// Plain lists, used on the GUI thread (AutoRespList also read by the automatic-response thread
// while it runs, so it changes only while that thread is stopped). They exist for the whole
// run; owners empty them with their free-all routines.
extern QList<PMsgListEntry> MsgList;
extern QList<PAutoListEntry> AutoRespList;
extern QList<PPreProcessor> PreProcList;
extern QList<PClSvrPreProcessor> ClSvrProcList;
// Locked lists shared with worker threads.
extern TThreadList<PUrlListEntry> UrlList;
extern TThreadList<PIpcMsg> IpcMsgQueue;
extern TThreadList<PRecordingData> RecordingQueue;

extern TSerialSettings SerialSettings;
extern TRecordingProps RecordingProps;
extern TRecordingThreadData RecordingThreadData;
// Recording is switched on; read by the receive threads, so it is atomic.
extern std::atomic<bool> Recording;

extern TRecordingThread *RecordingThread;
extern TDataRateThread *DataRateThread;
extern TCheckDiskSpaceThread *DiskSpaceThread;
extern TAppDownloader *AppDownloader; // made by the main window, freed by DoneGenDatadefs
extern bool AutoUpdate;

extern QString MsgLibPath;
extern QString MsgListFileName;
extern QString PreProcListFileName;

extern TFormatSettings TimeFormat;
extern TFormatSettings DotFormat;
extern TFormatSettings CompactFormat;

// Identifier counters; they only grow while the program runs and stop at 2^31-1 (used up).
extern std::atomic<qint32> NextPreProcIdx; // starts at 1
extern std::atomic<qint32> NextAutoIdx;    // starts at 0
extern std::atomic<qint32> NextUrlId;      // starts at 0

// Unit start: serial settings and format records, the disk-space thread (suspended, 10000 ms).
// Called once by the program's main before any form exists.
void InitGenDatadefs();
// Unit end: ends the disk-space thread, empties the IPC and recording queues, frees
// AppDownloader when set.
void DoneGenDatadefs();

// ---- messages -----------------------------------------------------------------------------

void InitMsgListEntry(PMsgListEntry Entry);
void FreeMsgListEntry(PMsgListEntry Entry);
// Frees every entry of MsgList.
void ClearMsgList();
// Frees every entry of List (any list of messages, e.g. the sequence list).
void ClearMsgEntries(QList<PMsgListEntry> *List);
// Frees Entry and removes it from List when it is listed there; otherwise nothing happens.
void DeleteMsgListEntry(PMsgListEntry Entry, QList<PMsgListEntry> *List);
void InitDllMsg(TDllMsg *DllMsg);
void FreeDllMsg(TDllMsg *DllMsg);

// ---- processors ---------------------------------------------------------------------------

void InitPreProcessor(PPreProcessor Proc);
// The next identifier; -1 (logged once) when 0 .. 2^31-2 are used up: the counters never wrap.
qint32 NewPreProcIdx();
// Raises NextPreProcIdx so that new processors get identifiers above Idx.
void NotePreProcIdx(qint32 Idx);
// Unloads the record's library when loaded (failures ignored), then frees the record.
void FreePreProcessor(PPreProcessor Proc);
void ClearPreProcList(QList<PPreProcessor> *List);
PPreProcessor FindPreProcByIdx(qint32 Idx, const QList<PPreProcessor> *List);
PPreProcessor FindPreProcByDll(const QString &FileName, const QList<PPreProcessor> *List);
bool PreProcDllExists(const QString &FileName, const QList<PPreProcessor> *List);
// True when a processor of List other than Except has the name Name.
bool PreProcNameExists(const QString &Name, const QList<PPreProcessor> *List, PPreProcessor Except);
void GetPreProcName(QString &Name, PPreProcessor Proc);
// Name cut to PreProcNameMax characters (never in the middle of a surrogate pair).
QString CutPreProcName(const QString &Name);

// Copies a plug-in library to Dest: written under a temporary name beside Dest and renamed
// into place, so a copy that is loaded is never changed in place (it keeps its old file).
// The copy keeps the source's permission bits. Source and Dest the same file: nothing to do.
bool CopyPreProcLib(const QString &Source, const QString &Dest, QString *Error = nullptr);

// ---- processor uses -----------------------------------------------------------------------

// WorkDir := ConfigDir + "Procs_" + InstanceNo + "_" + AppId + "/", created when missing.
// An empty or relative ConfigDir leaves WorkDir empty (logged): no library copy is loaded.
void InitClSvrPreProcessor(PClSvrPreProcessor Use, qint32 AppId, qint32 InstanceNo);
// Unloads the use's library copy and frees the record; its working directory is removed with
// everything in it once no other record uses that directory any more.
void FreeClSvrPreProcessor(PClSvrPreProcessor Use);
void ClearClSvrProcList(QList<PClSvrPreProcessor> *List);
PClSvrPreProcessor FindClSvrProcByAppId(qint32 AppId);
// 101: the appId of every automatic-response entry and rule.
qint32 GetAutoRespAppId();

// ---- automatic-response entries and rules -------------------------------------------------

// As NewPreProcIdx.
qint32 NewAutoListIdx();
// Raises NextAutoIdx so that new entries get identifiers above Idx.
void NoteAutoListIdx(quint32 Idx);
void InitAutoListEntry(PAutoListEntry Entry, qint32 InstanceNo);
void InitRuleListEntry(PRuleListEntry Rule, qint32 InstanceNo);
void FreeRuleListEntry(PRuleListEntry Rule);
void ClearRuleList(QList<PRuleListEntry> *Rules);
void FreeAutoListEntry(PAutoListEntry Entry);
void ClearAutoList();
PAutoListEntry FindAutoListEntry(quint32 Idx);

// ---- URL requests (each routine holds the lock of UrlList while it walks it) --------------

// As NewPreProcIdx (0xFFFFFFFF when used up).
quint32 NewUrlId();
void InitUrlListEntry(PUrlListEntry Entry);
void FreeUrlListEntry(PUrlListEntry Entry);
void ClearUrlList();
void DeleteUrlListEntry(PUrlListEntry Entry);
// A copy of the entry with that Id (taken under the lock), or nothing. A copy, because another
// thread may free the listed entry as soon as the lock is released.
std::optional<TUrlListEntry> FindUrlListEntry(quint32 Id);

// ---- queues (each holds the queue's lock while it empties it) -----------------------------

void ClearIpcMsgList();
void FreeRecordingData(PRecordingData Block);
void ClearRecordingQueue();

// ---- records of other programs ------------------------------------------------------------

void InitDataProcessor(TDataProcessor *Rec);
void InitRuleParam(TRuleParam *Rec);
