// The toolbox's monitor model: host groups (TGroupListEntry) with their ping entries
// (TPingListEntry), statistics, e-mail notification settings, the records a ping pass takes and
// gives back (TIpPing, TIpPingResult, TPingResult), the Nagios queue record, the tree filter and
// the mail account and mail job records, with their initial values and release routines.
//
// Ownership: the lists live in a TToolboxLists value (the main window's); its GroupList owns
// its groups; a group owns its PingEntries (keys and entries) and its EmailConfig.receiverList.
// Entries point back to their group (never stored). Everything here is used on the GUI thread
// only; the locked queues (PingJobList, NagiosQueue, the main window's MailQueue) are the only
// objects shared with worker threads, each with its own lock.
//
// Date-times are day counts from 30 December 1899 with the time of day as the fraction
// (TDateTime); 0 means never. The helpers below convert them to and from local time and to the
// program's texts ("dd.mm.yyyy hh:nn:ss", the time alone "hh:nn:ss", the date alone at
// midnight).
#pragma once

#include "core/gen_datadefs.h"
#include "platform/TThreadList.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <QtGlobal>

class TPingThread;

namespace zeltoolbox {

class TArpThread;

using TDateTime = double;

// ---- date-times ---------------------------------------------------------------------------
TDateTime DateTimeFromQt(const QDateTime &dt);
QDateTime DateTimeToQt(TDateTime t);
TDateTime NowDateTime();
// "dd.mm.yyyy hh:nn:ss"; the date alone when the time of day is 00:00:00 (seconds truncated).
QString DateTimeText(TDateTime t);
// "hh:nn:ss".
QString TimeText(TDateTime t);
// Parses "dd.mm.yyyy" with an optional " hh:nn:ss" (or " hh:nn"); false leaves t unchanged.
bool ParseDateTimeText(const QString &s, TDateTime &t);

// ---- IPv4 as a 32-bit number (first octet most significant) -------------------------------
QString IpToStr(qint32 ip);
// Splits at ".", the first four parts as decimal numbers (not a number or missing: 0).
qint32 StrToIp(const QString &s);

// ---- enumerations (ordinals as the ping list stores them) ---------------------------------
enum TPingStatus : qint32 { psUnk, psPing, psOk, psErr, psWarn };
enum TNagiosHostState : qint32 { nhUp, nhDown, nhUnreachable };
enum TNagiosServState : qint32 { nsOK, nsWarn, nsErr, nsUnk };
enum TEmailLevel : qint32 { elErr, erlWrn };
enum TMailEncryption : qint32 { meNone, meSSL, meTLS };
enum TSerachCol : qint32 { colIp, colDescr, colInfo };

struct TGroupListEntry;
using PGroupListEntry = TGroupListEntry *;

struct TPingStatistics {
    qint64 iPingTotal = 0;
    qint64 iPingOkTotal = 0;
    TDateTime statLastError = 0;
    qint64 iErrorTotal = 0;
    TDateTime statLastPingOk = 0;
    TDateTime statLastIpPingOk = 0;
    TDateTime lastMailErr = 0;
    TDateTime lastMailOk = 0;
    qint64 iMailTotal = 0;
    TDateTime statStart = 0;
    bool bMailErr = false;
    qint64 iDpIcmpTotal = 0;
    qint64 iDpIpTotal = 0;
    TDateTime statLastDpIcmp = 0;
    TDateTime statLastDpIp = 0;
    TDateTime statLastDp1Ok = 0;
    TDateTime statLastDp2Ok = 0;
};

struct TEmailConfig {
    bool bActive = false;
    QString sSubject;
    QStringList *receiverList = nullptr; // owned; made by InitEmailConfig
    TDateTime lastMail = 0;
    qint32 accountIdx = 0;
    TEmailLevel iLevel = elErr;
    bool bStateOk = false;
    qint32 timeThresh = 0;
    qint32 eventThresh = 0;
    bool bTimeBased = false;
    bool bSingleMail = true;
};
void InitEmailConfig(TEmailConfig &Config);
void FreeEmailConfig(TEmailConfig &Config);

// The IP probe of an entry.
struct TIpPing {
    bool bActiveIp = false;
    TIpProtocol ipProtocol = protUdp;
    bool bClient = true;
    qint32 ipPort = 15000;
    qint32 iTimeoutIp = 2000;
    bool bBindIp = false;
    qint32 iBindIpIp = 2130706433; // 127.0.0.1
    qint32 iBindPortIp = 0;
    bool bSendIp = false;
    bool bSendBin = true;
    QString sSendMsg;
    bool bDataEval = false;
    qint32 iDataTimeOut = 1000;
    bool bHttpPost = false;
    bool bForceIpPing = false;
    qint32 iRcvdBytes = 0;
    qint32 EvalRuleIdx = -1;
    TDataProcessor DataProcessor; // the IP action processor (data processor 2)
};

// The IP stage's result of one pass.
struct TIpPingResult {
    QString sText;
    qint32 responseTime = 0; // probe duration, ms
    bool bIpOk = false;
    bool bIpError = false;
    TDateTime lastIpOk = 0;
    qint32 procRuns = 0;
    TDateTime procLastRun = 0;
    qint32 procErrors = 0;
    qint32 procStatus = -1; // result level of the IP action processor
};

// What one pass takes and gives back.
struct TPingResult {
    QString sAddr;
    bool bActivePing = false;
    qint32 pingTime = -1; // ms of the pass's echo requests; -1 while none ran
    qint32 successCount = 0;
    qint32 pingCount = 0;
    qint32 ttl = 128;
    bool bFinished = false;
    QString resName;
    bool bResolve = false;
    bool bArp = false;
    QString mac;
    QString sText;
    bool bInit = false;
    qint32 icmpError = -1; // ICMP result code of the last reply
    bool bFlag = false;
    TIpPingResult ipResult;
    TDateTime lastPingOk = 0;
    TIpAddrType IpAddrType = ipt4;
    TDataProcessor icmpProc; // copy of the entry's ICMP action processor
    qint32 icmpProcStatus = -1;
    qint32 icmpProcRuns = 0;
    TDateTime icmpProcLastRun = 0;
    qint32 icmpProcErrors = 0;
    QString replyAddr; // at most 100 characters
    TDateTime ipProcTime = 0;
    TDateTime icmpProcTime = 0;
    bool bManualPing = false;
};

struct TPingListEntry {
    bool bActive = false;
    qint32 ipAddr = 0;
    TIpAddrType IpAddrType = ipt4;
    QString sUri;
    QString sIp6 = QStringLiteral("0:0:0:0:0:0:0:0");
    QString sDescr;
    TDateTime lastPing = 0;
    bool bActivePing = false;
    TPingStatus PingStatus = psUnk;
    TPingThread *PingThread = nullptr;
    TArpThread *ArpThread = nullptr;
    TPingResult PingResult;
    qint32 iTimeout = 2000;
    qint32 iCount = 1;
    PGroupListEntry Group = nullptr;
    qint32 iTtl = 128;
    QString resname;
    bool bArp = false;
    bool bResolve = false;
    QString mac;
    QString macresname;
    TDateTime iMacTime = 0;
    QString sInfo;
    bool bAutoCycle = false;
    TPingStatistics Statistics;
    TIpPing IpPing;
    bool bInitStatistics = true;
    bool bNotfyIcmp = false;
    bool bNotfyIp = false;
    bool bDisableMonitor = false;
    TDataProcessor DataProcessor; // the ICMP action processor (data processor 1)
    bool bMonitor = true;
    bool bNagiosPing = true;
    bool bNagiosIp = false;
    bool bNagiosDp1 = false;
    bool bNagiosDp2 = false;
    // Finding hosts: the scan's response time in ms (-1 none; not stored in the list file).
    qint32 iRespTime = -1;
};
using PPingListEntry = TPingListEntry *;

// A group's members: keys (dotted IPv4, IPv6 or URI text) with their entries, in row and file
// order; keys compare without regard to letter case and may repeat. Owns its entries.
class TPingEntries {
public:
    TPingEntries() = default;
    ~TPingEntries();
    TPingEntries(const TPingEntries &) = delete;
    TPingEntries &operator=(const TPingEntries &) = delete;

    qsizetype Count() const { return m_entries.size(); }
    void Add(const QString &Key, PPingListEntry Entry);
    const QString &Key(qsizetype i) const { return m_keys.at(i); }
    void SetKey(qsizetype i, const QString &Key) { m_keys[i] = Key; }
    PPingListEntry Entry(qsizetype i) const { return m_entries.at(i); }
    // The first item whose key equals Key without regard to letter case; -1 when none.
    qsizetype IndexOf(const QString &Key) const;
    // Removes item i without freeing its entry.
    void Delete(qsizetype i);
    void Reserve(qsizetype n);

private:
    QStringList m_keys;
    QList<PPingListEntry> m_entries;
};

struct TGroupListEntry {
    QString sName;
    bool bActive = true;
    TPingEntries *PingEntries = nullptr; // owned; made by InitGroupEntry
    bool bExpanded = true;
    bool bAuto = false;
    qint32 iInterval = 60;
    TDateTime lastAutoPing = 0;
    QString sInfo;
    bool bAutoActive = false;
    TPingStatistics Statistics;
    bool bInitStatistics = true;
    bool bDoubleIp = false;
    bool bSeconds = false;
    TDataProcessor DataProcessor;
    TEmailConfig EmailConfig;
    bool bEmailIcmp = true;
    bool bEmailIp = false;
    bool bMonitor = false;
    bool bNagiosPing = true;
    bool bNagiosIp = false;
    bool bNagiosDp1 = false;
    bool bNagiosDp2 = false;
};

struct TNagiosResultEntry {
    QString sHost;
    TNagiosServState PingState = nsUnk;
    TNagiosServState IpState = nsUnk;
    TNagiosServState Dp1State = nsUnk;
    TNagiosServState Dp2State = nsUnk;
    bool bSendPing = false;
    bool bSendIp = false;
    bool bSendDp1 = false;
    bool bSendDp2 = false;
    qint32 iSent = 0;
    qint32 iAnswered = 0;
    PGroupListEntry Group = nullptr;
    PPingListEntry pPingEntry = nullptr;
};
using PNagiosResultEntry = TNagiosResultEntry *;

struct TFilterConfig {
    bool FltAct = true;
    bool FltInAct = true;
    bool FltOk = true;
    bool FltWarn = true;
    bool FltErr = true;
    bool FltUnk = true;
    bool FltIpAct = false;
    bool FltDescAct = false;
    QString FltIp;
    QString FltDesc;
    bool FltIpOk = true;
    bool FltIpWarn = true;
    bool FltIpErr = true;
    bool FltIpUnk = true;
};

struct TMailAccount {
    QString Name, Sender, User, Pw, Host;
    qint32 Port = 25;
    TMailEncryption Encrypt = meNone;
    qint32 idx = 0;
};
using PMailAccount = TMailAccount *;

// One mail job for the mail thread. It carries a copy of its account, taken when it is queued,
// so an edit of the account (or the next test mail) never changes a job the thread reads.
struct TSendEmail {
    TMailAccount Account;
    QString Subject;
    QStringList *Receivers = nullptr; // owned
    QString Msg;
};
using PSendEmail = TSendEmail *;

// The entries of a run, shared with the ping workers under the list's lock.
using TPingJobList = TThreadList<PPingListEntry>;

// ---- the monitor's lists -------------------------------------------------------------------
// The lists of one toolbox: the main window owns one value and hands it (or the one list) to
// the ping frame, the run, the dialogs and the mail routines; tests make their own. The value
// frees nothing itself: the main window's close sequence frees the groups and the Nagios queue,
// the mail account frame frees the accounts.
struct TToolboxLists {
    TToolboxLists() = default;
    TToolboxLists(const TToolboxLists &) = delete;
    TToolboxLists &operator=(const TToolboxLists &) = delete;

    // The groups in tree and file order (owned).
    QList<PGroupListEntry> GroupList;
    // The entries of the current run, shared with the ping workers under its lock (not owned).
    TPingJobList PingJobList;
    // The groups of the current run whose group processor runs after it (not owned).
    QList<PGroupListEntry> ActionGroupList;
    // The records the Nagios report sends, shared with its worker under its lock (owned).
    TThreadList<PNagiosResultEntry> NagiosQueue;
    // The mail accounts in file order (owned).
    QList<PMailAccount> MailAccountList;
};

// ---- services ------------------------------------------------------------------------------
// The e-mail address syntax check.
bool IsValidEmail(const QString &Address);
// The next mail-account id (1 first), advanced by one.
qint32 NewMailAccountId();
// ---- mail accounts ----
// The same counter under its account-file name.
inline qint32 NextMailAccountIdx()
{
    return NewMailAccountId();
}
// Raises the counter to Next when it is lower (the counter only grows).
void RaiseMailAccountIdx(qint32 Next);
// The counter's current value (the next idx handed out).
qint32 PeekMailAccountIdx();
// Position of the first account of Accounts with that idx, -1 when none.
qint32 FindMailAccountIdx(const QList<PMailAccount> &Accounts, qint32 Id);
// The text of an ICMP result code: 0 "OK", 1 "e_Other", ... 7 "e_UPort", else "e_Unk".
QString PingResultText(qint32 Code);
// The key of an entry in its group's PingEntries by IpAddrType.
QString EntryKey(const TPingListEntry &Entry);

} // namespace zeltoolbox

namespace zeltoolbox {

// ---- initial values and release (the main window's record operations call these) ----------
// Zeros, then the initial values; the name "Ip-Grouup_" + GroupCount (the groups in GroupList
// at that moment), a new empty PingEntries and receiver list. Nothing for nullptr.
void InitGroupEntry(TGroupListEntry *Group, qsizetype GroupCount);
// Every field its initial value (settings of the moment), Group recorded. Nothing for nullptr.
void InitPingListEntry(PGroupListEntry Group, TPingListEntry *Entry);
void InitIpPing(TIpPing &IpPing);
void InitPingResult(TPingResult &Result);
// Frees the entry (its worker must be stopped before) and, with a List and Index >= 0, removes
// item Index of List. Nothing for nullptr.
void ReleasePingListEntry(PPingListEntry Entry, TPingEntries *List, qsizetype Index);
// Frees the group with its entries and e-mail settings; with Index >= 0 removes item Index of
// List. Nothing for nullptr.
void ReleaseGroupEntry(PGroupListEntry Group, QList<PGroupListEntry> *List, qsizetype Index);

} // namespace zeltoolbox
