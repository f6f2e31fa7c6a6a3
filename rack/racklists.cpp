// The rack program's message, proxy and keep-alive list files (see the header).
#include "rack/racklists.h"

#include "core/datadefs_log.h"
#include "platform/XmlList.h"
#include "rack/rackdefs.h"

#include <QSet>
#include <algorithm>

namespace {

// One field of a record: its element name, how it is read and how it is written.
template <typename R>
struct TField {
    const char *Name;
    // Empty when the reader function handles the element itself, as ReadProxyList does for
    // ZelRackClients; readFields then passes over the entry.
    std::function<void(const QDomElement &, R &)> Read;
    std::function<void(QDomElement &, const R &)> Write;
};

// The lambdas capture name as a bare pointer and live as long as the static tables, so name must
// be a string literal. A negative cut keeps the whole text; otherwise the value read is shortened:
// with cut 3, "abcde" becomes "abc". Writing does not cut.
template <typename R>
TField<R> strField(const char *name, QString R::*m, qint32 cut = -1)
{
    return {name,
            [=](const QDomElement &e, R &r) {
                QString v;
                if (XmlReadString(e, QString::fromLatin1(name), v))
                    r.*m = cut < 0 ? v : v.left(cut);
            },
            [=](QDomElement &e, const R &r) { XmlAddString(e, QString::fromLatin1(name), r.*m); }};
}

template <typename R>
TField<R> intField(const char *name, qint32 R::*m)
{
    return {name, [=](const QDomElement &e, R &r) { XmlReadInt(e, QString::fromLatin1(name), r.*m); },
            [=](QDomElement &e, const R &r) { XmlAddInt(e, QString::fromLatin1(name), r.*m); }};
}

template <typename R>
TField<R> boolField(const char *name, bool R::*m)
{
    return {name, [=](const QDomElement &e, R &r) { XmlReadBool(e, QString::fromLatin1(name), r.*m); },
            [=](QDomElement &e, const R &r) { XmlAddBool(e, QString::fromLatin1(name), r.*m); }};
}

// Built once, on first use. The order of the entries is the order of the elements in a written
// file; reading looks each element up by its name.
const std::vector<TField<TIpMsg>> &msgFields()
{
    static const std::vector<TField<TIpMsg>> f = {
        strField("sName", &TIpMsg::sName, IpMsgNameMax),
        strField("sMsg", &TIpMsg::sMsg),
        intField("iRack", &TIpMsg::iRack),
        intField("iClient", &TIpMsg::iClient),
        boolField("bHex", &TIpMsg::bHex),
        intField("proc_idx", &TIpMsg::proc_idx),
        intField("iDelay", &TIpMsg::iDelay),
        {"rclType", [](const QDomElement &e, TIpMsg &r) { XmlReadEnum(e, QStringLiteral("rclType"), r.rclType, 3); },
         [](QDomElement &e, const TIpMsg &r) { XmlAddEnum(e, QStringLiteral("rclType"), r.rclType); }},
    };
    return f;
}

// The client block is read by ReadProxyList itself (it needs the slots); here it is written.
const std::vector<TField<TProxyListEntry>> &proxyFields()
{
    static const std::vector<TField<TProxyListEntry>> f = {
        intField("idx", &TProxyListEntry::idx),
        strField("sName", &TProxyListEntry::sName),
        strField("sIpcId", &TProxyListEntry::sIpcId),
        intField("preprocIdx", &TProxyListEntry::preprocIdx),
        boolField("bActive", &TProxyListEntry::bActive),
        boolField("bZelRackMsg", &TProxyListEntry::bZelRackMsg),
        strField("sMsgPrfx", &TProxyListEntry::sMsgPrfx, ProxyPrefixMax),
        {"ZelRackClients", nullptr,
         [](QDomElement &e, const TProxyListEntry &r) {
             QDomElement list = XmlAddRecord(e, QStringLiteral("ZelRackClients"));
             for (qint32 idx : r.ZelRackClients) {
                 QDomElement c = XmlAddRecord(list, QStringLiteral("ZelRackClient_Entry"));
                 XmlAddInt(c, QStringLiteral("clientIdx"), idx);
             }
         }},
    };
    return f;
}

const std::vector<TField<TAytMsgListEntry>> &aytFields()
{
    // The read functions of the processor fields use r.PreProc without a test, so the record must
    // come from NewAytMsg. The write functions accept a missing PreProc and write -1 or an empty
    // text instead.
    static const std::vector<TField<TAytMsgListEntry>> f = {
        strField("sName", &TAytMsgListEntry::sName),
        strField("sMsg", &TAytMsgListEntry::sMsg),
        boolField("bBin", &TAytMsgListEntry::bBin),
        {"proc_idx",
         [](const QDomElement &e, TAytMsgListEntry &r) {
             qint32 idx = -1;
             if (!XmlReadInt(e, QStringLiteral("proc_idx"), idx))
                 return;
             // Kept as read even when the processor list has no such processor, so the next
             // write gives it back unchanged.
             r.PreProc->idx = idx;
             // The processor is looked up at this moment, so PreProcList must be filled before a
             // keep-alive list is read; otherwise Proc stays null although idx is kept. A negative
             // idx means no processor and is not looked up.
             r.PreProc->Proc = idx < 0 ? nullptr : FindPreProcByIdx(idx, &PreProcList);
         },
         [](QDomElement &e, const TAytMsgListEntry &r) {
             XmlAddInt(e, QStringLiteral("proc_idx"), r.PreProc ? r.PreProc->idx : -1);
         }},
        {"proc_InitParams",
         [](const QDomElement &e, TAytMsgListEntry &r) {
             XmlReadString(e, QStringLiteral("proc_InitParams"), r.PreProc->InitParams);
         },
         [](QDomElement &e, const TAytMsgListEntry &r) {
             XmlAddString(e, QStringLiteral("proc_InitParams"), r.PreProc ? r.PreProc->InitParams : QString());
         }},
        {"proc_ProcessParams",
         [](const QDomElement &e, TAytMsgListEntry &r) {
             XmlReadString(e, QStringLiteral("proc_ProcessParams"), r.PreProc->ProcessParams);
         },
         [](QDomElement &e, const TAytMsgListEntry &r) {
             XmlAddString(e, QStringLiteral("proc_ProcessParams"), r.PreProc ? r.PreProc->ProcessParams : QString());
         }},
        intField("iTime", &TAytMsgListEntry::iTime),
        {"idx",
         [](const QDomElement &e, TAytMsgListEntry &r) {
             // The value needs 64 bits because 4294967295 is beyond qint32. The range is tested
             // before the conversion, since quint32(-1) would turn into 4294967295 and pass for a
             // real number. A refused value leaves r.idx at 0, so ReadAytList tests the element
             // again to tell this from a stored 0.
             qint64 v = 0;
             if (XmlReadInt64(e, QStringLiteral("idx"), v) && v >= 0 && v <= 0xffffffffLL)
                 r.idx = quint32(v);
         },
         [](QDomElement &e, const TAytMsgListEntry &r) { XmlAddInt64(e, QStringLiteral("idx"), qint64(r.idx)); }},
    };
    return f;
}

template <typename R>
void writeFields(QDomElement &rec, const std::vector<TField<R>> &fields, const R &r)
{
    for (const TField<R> &f : fields)
        if (f.Write)
            f.Write(rec, r);
}

template <typename R>
void readFields(const QDomElement &rec, const std::vector<TField<R>> &fields, R &r)
{
    for (const TField<R> &f : fields)
        if (f.Read)
            f.Read(rec, r);
}

// Opens a list file; false (logged) when it exists but cannot be read or parsed.
bool openList(const QString &FileName, const QString &What, const QString &RootName, TXmlListLoad &load, QString *Error)
{
    load = XmlListOpen(FileName);
    if (load.Status == TXmlLoadStatus::Missing)
        return true;
    if (!load.Ok()) {
        const QString text = FileName + QStringLiteral(": ") + load.ErrorText;
        QueueLog(QStringLiteral("read ") + What + QStringLiteral(" failed: ") + text, lvError);
        if (Error)
            *Error = text;
        return false;
    }
    // A document with another root name is handled like an empty list: the null root makes the
    // readers answer true without adding records, and nothing is logged.
    if (load.Root.tagName() != RootName)
        load.Root = QDomElement();
    return true;
}

bool saveList(const QDomDocument &doc, const QString &FileName, const QString &What, QString *Error)
{
    QString err;
    if (XmlListSave(doc, FileName, &err))
        return true;
    QueueLog(QStringLiteral("write ") + What + QStringLiteral(" failed: ") + err, lvError);
    if (Error)
        *Error = err;
    return false;
}

// Shows the wait form for more than 10 records and closes it in every case.
class TWaitScope {
public:
    explicit TWaitScope(qsizetype Records)
    {
        // The form appears from 11 records on. The writers create the scope before they build the
        // document, so it stays up until saveList has returned.
        if (Records > 10 && RackListWait().Show)
            RackListWait().Show();
    }
    ~TWaitScope()
    {
        // Close runs for short lists too, where Show was not called, so the function set here must
        // accept a call without an open form.
        if (RackListWait().Close)
            RackListWait().Close();
    }
};

} // namespace

TRackListWait &RackListWait()
{
    static TRackListWait w;
    return w;
}

std::vector<TIpMsg> &MainMsgList()
{
    static std::vector<TIpMsg> l;
    return l;
}

TAytMsgList &AytMsgList()
{
    static TAytMsgList l;
    return l;
}

TProxyList &ProxyList()
{
    static TProxyList l;
    return l;
}

qint32 &NextProxyIdx()
{
    static qint32 n = 0;
    return n;
}

quint32 &NextAytIdx()
{
    static quint32 n = 0;
    return n;
}

// ---- rack messages --------------------------------------------------------------------------

void InitIpMsg(TIpMsg &Msg)
{
    // The whole record is reset first, so nothing of an earlier use remains. The name counts the
    // main list even when the message goes into another list: with 4 messages in MainMsgList it is
    // "msg_4".
    Msg = TIpMsg();
    Msg.sName = QStringLiteral("msg_") + QString::number(MainMsgList().size());
    Msg.iDelay = RackSettings().SendTimer;
}

// Appends to List and does not clear it, so reading the same file twice gives each message twice.
// On failure List is unchanged.
bool ReadRackMsgList(const QString &FileName, std::vector<TIpMsg> &List, QString *Error)
{
    TXmlListLoad load;
    if (!openList(FileName, QStringLiteral("rack message list"), QStringLiteral("ZelRackMsgList"), load, Error))
        return false;
    if (load.Root.isNull())
        return true;
    for (const QDomElement &rec : XmlRecords(load.Root, QStringLiteral("ZelRackMsg"))) {
        TIpMsg m;
        InitIpMsg(m);
        readFields(rec, msgFields(), m);
        List.push_back(m);
    }
    return true;
}

bool WriteRackMsgList(const QString &FileName, const std::vector<TIpMsg> *List, QString *Error)
{
    if (!List)
        return true;
    TWaitScope wait(qsizetype(List->size()));
    QDomElement root;
    QDomDocument doc = XmlListNewDocument(QStringLiteral("ZelRackMsgList"), root);
    for (const TIpMsg &m : *List) {
        QDomElement rec = XmlAddRecord(root, QStringLiteral("ZelRackMsg"));
        writeFields(rec, msgFields(), m);
    }
    return saveList(doc, FileName, QStringLiteral("rack message list"), Error);
}

// ---- proxies --------------------------------------------------------------------------------

void InitProxy(TProxyListEntry &Proxy)
{
    Proxy = TProxyListEntry();
    // With the counter at 8 the proxy gets idx 8 and the names "Proxy_8" and "proxy_ipc_8", and
    // the counter goes to 9. The number of a discarded proxy is not handed back.
    Proxy.idx = NextProxyIdx()++;
    Proxy.sName = QStringLiteral("Proxy_") + QString::number(Proxy.idx);
    Proxy.sIpcId = QStringLiteral("proxy_ipc_") + QString::number(Proxy.idx);
}

bool RetireProxyWithoutClients(TProxyListEntry &Proxy)
{
    // An inactive proxy is passed over even without clients, so the log line appears only when the
    // state really changes.
    if (!Proxy.bActive || !Proxy.ZelRackClients.isEmpty())
        return false;
    Proxy.bActive = false;
    QueueLog(QStringLiteral("Proxy [") + Proxy.sIpcId + QStringLiteral("] has no Rack-Clients: set inactive"), lvInfo);
    return true;
}

// Appends the stored proxies to List. The slots SlotExists looks for must exist before this call,
// so the rack list has to be loaded first; otherwise the clients are dropped and active proxies go
// inactive. An empty SlotExists accepts no client.
bool ReadProxyList(const QString &FileName, TProxyList &List, const std::function<bool(qint32)> &SlotExists,
                   QString *Error)
{
    TXmlListLoad load;
    if (!openList(FileName, QStringLiteral("proxy list"), QStringLiteral("ProxyList"), load, Error))
        return false;
    if (load.Root.isNull())
        return true;
    for (const QDomElement &rec : XmlRecords(load.Root, QStringLiteral("Proxy_Entry"))) {
        auto entry = std::make_shared<TProxyListEntry>();
        TProxyListEntry &p = *entry;
        // InitProxy uses up a number even when the file supplies idx. With the counter at 0 and
        // stored numbers 7, then 3, the first entry lifts it to 8; the second takes 8 for a
        // moment, making it 9, and then becomes 3.
        InitProxy(p);
        readFields(rec, proxyFields(), p);
        if (p.idx >= NextProxyIdx())
            NextProxyIdx() = p.idx + 1;
        const QDomElement clients = XmlField(rec, QStringLiteral("ZelRackClients"));
        if (!clients.isNull()) {
            for (const QDomElement &c : XmlRecords(clients, QStringLiteral("ZelRackClient_Entry"))) {
                if (!XmlHasField(c, QStringLiteral("clientIdx")))
                    continue;
                qint32 idx = -1;
                if (!XmlReadInt(c, QStringLiteral("clientIdx"), idx))
                    break; // a malformed number ends this proxy's clients
                if (SlotExists && SlotExists(idx))
                    p.ZelRackClients.append(idx);
            }
        }
        // Must follow the client loop, since it judges by the clients that were accepted. Only the
        // record in memory changes here; the file keeps its bActive until the list is written
        // again.
        RetireProxyWithoutClients(p);
        List.append(entry);
    }
    return true;
}

bool WriteProxyList(const QString &FileName, const TProxyList &List, QString *Error)
{
    QDomElement root;
    QDomDocument doc = XmlListNewDocument(QStringLiteral("ProxyList"), root);
    for (const PProxyListEntry &p : List) {
        if (!p)
            continue;
        QDomElement rec = XmlAddRecord(root, QStringLiteral("Proxy_Entry"));
        writeFields(rec, proxyFields(), *p);
    }
    return saveList(doc, FileName, QStringLiteral("proxy list"), Error);
}

// ---- keep-alive messages --------------------------------------------------------------------

PAytMsgListEntry NewAytMsg()
{
    auto e = std::make_shared<TAytMsgListEntry>();
    // InitClSvrPreProcessor works on an existing object, so PreProc is filled first. It owns the
    // object and releases it through FreeClSvrPreProcessor.
    e->PreProc.reset(new TClSvrPreProcessor);
    InitClSvrPreProcessor(e->PreProc.get(), GetAutoRespAppId(), 0);
    return e;
}

// Idx is 64-bit so that a caller can pass -1 for none as well as the whole range up to 4294967295.
// The first match is returned. The list must hold no null entries.
PAytMsgListEntry FindAytMsg(const TAytMsgList &List, qint64 Idx)
{
    if (Idx < 0)
        return nullptr;
    for (const PAytMsgListEntry &e : List)
        if (qint64(e->idx) == Idx)
            return e;
    return nullptr;
}

quint32 AllocAytIdx()
{
    return NextAytIdx()++;
}

bool ReadAytList(const QString &FileName, TAytMsgList &List, QString *Error)
{
    TXmlListLoad load;
    if (!openList(FileName, QStringLiteral("keep-alive list"), QStringLiteral("AytList"), load, Error))
        return false;
    if (load.Root.isNull())
        return true;
    // First every entry with its stored number, then the new numbers: an entry without a usable
    // number never takes one that a later entry of the file holds.
    TAytMsgList read;
    QList<bool> numbered;
    QSet<quint32> used; // the numbers of the entries read so far
    for (const QDomElement &rec : XmlRecords(load.Root, QStringLiteral("Ayt_Entry"))) {
        PAytMsgListEntry e = NewAytMsg();
        readFields(rec, aytFields(), *e);
        // The number is unsigned 32-bit; one that does not fit (or is no number) is refused and
        // logged, never read as 0.
        qint64 stored = -1;
        // An entry without any idx element gets its new number silently; only an element that is
        // present but unusable is logged.
        const bool hasIdx = XmlHasField(rec, QStringLiteral("idx"));
        bool idxOk = XmlReadInt64(rec, QStringLiteral("idx"), stored) && stored >= 0 && stored <= 0xffffffffLL;
        if (hasIdx && !idxOk)
            QueueLog(QStringLiteral("read keep-alive list failed: ") + FileName + QStringLiteral(": idx \"") +
                         XmlField(rec, QStringLiteral("idx")).text() +
                         QStringLiteral("\" does not fit, a new number is given"),
                     lvError);
        // A number taken already (by the list or an entry before it) is given anew as well.
        if (idxOk && (FindAytMsg(List, e->idx) || used.contains(e->idx)))
            idxOk = false;
        if (idxOk)
            used.insert(e->idx);
        // For 4294967295 the sum would wrap to 0, so the counter stays where it is.
        if (idxOk && e->idx != 0xffffffffu)
            NextAytIdx() = std::max(NextAytIdx(), e->idx + 1);
        read.append(e);
        numbered.append(idxOk);
    }
    // Example with an empty List and the counter at 0: stored numbers 5, none, 2, 5. The first
    // pass keeps 5 and 2, refuses the repeated 5 and leaves the counter at 6. This pass gives the
    // second entry 6 and the fourth 7, and the counter ends at 8. Entries join List in file order.
    for (qsizetype i = 0; i < read.size(); ++i) {
        if (!numbered[i]) {
            quint32 n = NextAytIdx();
            // List can hold numbers at or above the counter, so it is searched too. If 4294967295
            // is taken, the unsigned n wraps to 0 and the search goes on from there.
            while (FindAytMsg(List, n) || used.contains(n))
                ++n;
            read[i]->idx = n;
            used.insert(n);
            if (n != 0xffffffffu)
                NextAytIdx() = std::max(NextAytIdx(), n + 1);
        }
        List.append(read[i]);
    }
    return true;
}

bool WriteAytList(const QString &FileName, const TAytMsgList *List, QString *Error)
{
    if (!List)
        return true;
    TWaitScope wait(List->size());
    QDomElement root;
    QDomDocument doc = XmlListNewDocument(QStringLiteral("AytList"), root);
    for (const PAytMsgListEntry &e : *List) {
        QDomElement rec = XmlAddRecord(root, QStringLiteral("Ayt_Entry"));
        writeFields(rec, aytFields(), *e);
    }
    return saveList(doc, FileName, QStringLiteral("keep-alive list"), Error);
}
