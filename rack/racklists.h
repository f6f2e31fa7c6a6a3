// The rack program's three list files besides the rack list, all XML lists of platform/XmlList
// in the configuration directory (every value the text child of an element of its own, integers
// in decimal, Booleans "0"/"1"; a missing, empty or malformed element leaves the field's
// default):
//
// - rack message list ("ZelRackMainMsg.xml" for the main sequence, "ZelRackMsg_<n>.xml" per
//   rack): root "ZelRackMsgList", one "ZelRackMsg" per message with sName (cut to 100 characters
//   when read), sMsg, iRack, iClient, bHex, proc_idx, iDelay, rclType;
// - proxy list ("ZelRackProxy.xml"): root "ProxyList", one "Proxy_Entry" per proxy with idx,
//   sName, sIpcId, preprocIdx, bActive, bZelRackMsg, sMsgPrfx (cut to 3 when read) and
//   "ZelRackClients" holding one "ZelRackClient_Entry"/"clientIdx" per rack client (its slot's
//   index number). Reading gives every proxy a number from NextProxyIdx and lifts the counter
//   above the stored idx (idx 3 and 7 leave it at 8); a clientIdx that no slot has is skipped
//   and the other clients are kept; a malformed clientIdx ends that proxy's clients;
// - keep-alive list ("ayt_msg_<n>.xml"): root "AytList", one "Ayt_Entry" per entry with sName,
//   sMsg, bBin, proc_idx, proc_InitParams, proc_ProcessParams, iTime, idx (unsigned decimal,
//   0 to 4294967295; an idx that does not fit is logged and the entry gets a new number).
//
// Each record's fields are one table that reader and writer share. A file that cannot be read
// or parsed is logged ("read <what> failed: ...") with the records read before it kept, and it
// is kept as "<name>.bad" before the first rewrite (the XmlList rule). The message and
// keep-alive writers show the wait form (TRackListWait) for more than 10 records and close it
// in every case; the proxy writer shows none. Writers answer false with the error text; the old
// file then stays.
//
// Keep-alive numbers: NextAytIdx is the number the next new entry gets; reading lifts it to the
// highest idx read + 1 and it never goes down (a file with idx 5, then 2, leaves it at 6, so a
// later entry never repeats a number). An entry without a usable number, or with one taken
// already, gets the lowest free number from the counter on once the whole file is read, so it
// never takes the number a later entry of the file holds. A keep-alive entry's processor use
// keeps the stored index and parameters when its processor is not in the processor list, and
// writes them back unchanged; only a deletion of that processor (the deletion hook) or the
// user's edit changes them. Entries are shared (std::shared_ptr): a slot or thread that holds
// one never sees it freed. GUI thread only, except where said.
#pragma once

#include "core/gen_datadefs.h"
#include "core/ipcrack_datadefs.h"

#include <QList>
#include <QString>
#include <functional>
#include <memory>
#include <vector>

// One message of a rack sequence or of the main sequence.
struct TIpMsg {
    QString sName; // at most 100 characters
    QString sMsg;
    QString sSend; // not stored
    qint32 iRack = 0;
    qint32 iClient = 0;
    qint32 iDelay = 0;
    bool bHex = true;
    TZelRackClientType rclType = rctUnk;
    qint32 proc_idx = -1;
};
constexpr qint32 IpMsgNameMax = 100;

class TProxyThread;

// One proxy (the fields the list file holds and those that live only in memory). Held by
// shared ownership (PProxyListEntry) so a row or dialog that names a proxy never sees it freed;
// the running parts (IpcServer, ProxyThread) are set and cleared by rack/thrd_proxy.h on the
// GUI thread, and the thread reads nothing of its record (it works on a copy taken at start).
struct TProxyListEntry {
    QString sName;
    QString sIpcId;
    QList<qint32> ZelRackClients; // slot index numbers
    bool bActive = false;
    qint32 idx = 0;
    qint32 preprocIdx = -1;
    bool bData = false;
    qint64 dtLastData = 0;
    bool bError = false;
    bool bZelRackMsg = false;
    QString sMsgPrfx = QStringLiteral("/*/");
    // Not stored: the library's server (nullptr when none runs) and the proxy's running thread.
    void *IpcServer = nullptr;
    std::shared_ptr<TProxyThread> ProxyThread;
};
using PProxyListEntry = std::shared_ptr<TProxyListEntry>;
using TProxyList = QList<PProxyListEntry>;
constexpr qint32 ProxyPrefixMax = 3;

struct TClSvrPreProcessorFree {
    void operator()(PClSvrPreProcessor Use) const { FreeClSvrPreProcessor(Use); }
};
using TOwnedClSvrPreProcessor = std::unique_ptr<TClSvrPreProcessor, TClSvrPreProcessorFree>;

// One keep-alive message.
struct TAytMsgListEntry {
    quint32 idx = 0;
    QString sMsg;
    bool bBin = true;
    qint32 iTime = 1000;
    QString sName;
    // The processor chosen for the entry (application id 101); Proc is set when its idx is in
    // the processor list.
    TOwnedClSvrPreProcessor PreProc;
};
using PAytMsgListEntry = std::shared_ptr<TAytMsgListEntry>;
using TAytMsgList = QList<PAytMsgListEntry>;

// The wait form the writers show for more than 10 records (set by the main window).
struct TRackListWait {
    std::function<void()> Show;
    std::function<void()> Close;
};
TRackListWait &RackListWait();

// --- program-wide lists ---------------------------------------------------------------------
std::vector<TIpMsg> &MainMsgList();
TAytMsgList &AytMsgList();
TProxyList &ProxyList();
qint32 &NextProxyIdx();
quint32 &NextAytIdx();

// --- rack messages --------------------------------------------------------------------------
// The defaults of a new message: "msg_" + the count of the main message list, iDelay SendTimer.
void InitIpMsg(TIpMsg &Msg);
bool ReadRackMsgList(const QString &FileName, std::vector<TIpMsg> &List, QString *Error = nullptr);
bool WriteRackMsgList(const QString &FileName, const std::vector<TIpMsg> *List, QString *Error = nullptr);

// --- proxies --------------------------------------------------------------------------------
// A new proxy numbered by NextProxyIdx (which goes up).
void InitProxy(TProxyListEntry &Proxy);
// A proxy none of whose rack clients is left cannot send anything (the proxy dialog refuses one
// without clients): an active one is set inactive and "Proxy [<id>] has no Rack-Clients: set
// inactive" logged. Answers whether it was taken out of service.
bool RetireProxyWithoutClients(TProxyListEntry &Proxy);
// SlotExists answers whether a slot with that index number exists in any rack. A proxy read
// without any existing client is taken out of service (RetireProxyWithoutClients).
bool ReadProxyList(const QString &FileName, TProxyList &List, const std::function<bool(qint32)> &SlotExists,
                   QString *Error = nullptr);
bool WriteProxyList(const QString &FileName, const TProxyList &List, QString *Error = nullptr);

// --- keep-alive messages --------------------------------------------------------------------
// A new entry with its processor use (no processor, empty parameters, application id 101).
PAytMsgListEntry NewAytMsg();
PAytMsgListEntry FindAytMsg(const TAytMsgList &List, qint64 Idx);
bool ReadAytList(const QString &FileName, TAytMsgList &List, QString *Error = nullptr);
bool WriteAytList(const QString &FileName, const TAytMsgList *List, QString *Error = nullptr);
// Takes the next keep-alive number.
quint32 AllocAytIdx();
