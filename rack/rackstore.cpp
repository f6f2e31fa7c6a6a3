// The racks and the rack list file (see the header).
#include "rack/rackstore.h"

#include "core/datadefs_log.h"
#include "platform/XmlList.h"
#include "rack/rackclientreg.h"
#include "rack/cl_ZelRackClient.h"
#include "rack/rackdefs.h"

#include <QFile>

TRackStore::TRackStore(qint32 UniqueId, HWND Wnd) : m_ids(UniqueId), m_wnd(Wnd) {}

TRackStore::~TRackStore()
{
    // Empties the list through FreeAllRacks instead of leaving it to the vector's destructor, so
    // the racks go one at a time, each already out of the list when its clients are destroyed.
    FreeAllRacks();
}

// Builds the entry without touching m_racks. The position handed to TZelRack is the current
// RackCount(), so an entry should be appended before the next one is set up; two prepared side by
// side would get the same position. Number 3 gives the message file "pp_smsg_3.txt" in the
// configuration directory.
std::unique_ptr<TZelRackListEntry> TRackStore::SetupRackEntry(qint32 Number)
{
    // Reserved first, so that a later m_ids.Alloc() does not hand the same number to another rack
    // or slot.
    m_ids.Reserve(Number);
    auto e = std::make_unique<TZelRackListEntry>();
    e->Number = Number;
    e->Rack = std::make_unique<TZelRack>(RackCount(), Number);
    e->SingleMsg.FileName = RackConfigDir() + QStringLiteral("pp_smsg_") + QString::number(Number) +
                            QStringLiteral(".txt");
    return e;
}

// Takes ownership and adds at the end, which is also the last tab position. A null entry is
// ignored, so the look-ups can dereference every element without a test. The number is not
// compared with those in the list; callers settle that beforehand.
void TRackStore::AppendRack(std::unique_ptr<TZelRackListEntry> Entry)
{
    if (Entry)
        m_racks.push_back(std::move(Entry));
}

// Hands ownership to the caller, or returns null when no rack has the number. The racks behind it
// move up one position: with racks 4, 7 and 9, taking 7 leaves 9 at position 1. Pointers to the
// other entries stay valid, because the vector moves only the owning pointers.
std::unique_ptr<TZelRackListEntry> TRackStore::TakeRack(qint32 Number)
{
    for (size_t i = 0; i < m_racks.size(); ++i) {
        if (m_racks[i]->Number == Number) {
            std::unique_ptr<TZelRackListEntry> e = std::move(m_racks[i]);
            m_racks.erase(m_racks.begin() + qint64(i));
            return e;
        }
    }
    return nullptr;
}

PZelRackListEntry TRackStore::RackAt(qint32 Pos) const
{
    // The test for a negative Pos has to come before the cast, since -1 as size_t would be a huge
    // index.
    return Pos >= 0 && Pos < RackCount() ? m_racks[size_t(Pos)].get() : nullptr;
}

PZelRackListEntry TRackStore::FindRack(qint32 Number) const
{
    for (const auto &r : m_racks)
        if (r->Number == Number)
            return r.get();
    return nullptr;
}

// An unknown number gives an empty string, which a caller cannot tell from a rack whose name is
// empty.
QString TRackStore::GetRackName(qint32 Number) const
{
    const PZelRackListEntry r = FindRack(Number);
    return r ? r->Rack->Name() : QString();
}

// Creates and registers a client but leaves appending to the caller. Until then
// FindRackClientByIdx does not see the slot, although the client table already does. The client's
// position is the rack's present client count, so slots of one rack must be appended in the order
// they are set up.
std::unique_ptr<TRackClientListEntry> TRackStore::SetupRackClientSlot(TZelRack *Rack, qint32 Index)
{
    if (!Rack)
        return nullptr;
    m_ids.Reserve(Index);
    auto s = std::make_unique<TRackClientListEntry>();
    s->Index = Index;
    s->Rack = Rack;
    s->Client = std::make_unique<TZelRackClient>(Rack->ClientCount(), m_wnd, Index, Rack);
    // The handler is taken over at this moment: NewClientOnData must be set before slots are made,
    // and changing it later does not reach existing clients.
    s->Client->OnData = NewClientOnData;
    // The table gets a plain pointer; the slot remains the owner of the client.
    RackClients().Register(Index, s->Client.get());
    return s;
}

// Searches rack by rack, and only racks already in the list. A rack still being built has to be
// asked separately, as ReadRackList does.
PRackClientListEntry TRackStore::FindRackClientByIdx(qint32 Index) const
{
    for (const auto &r : m_racks)
        if (PRackClientListEntry s = r->Rack->FindByIndex(Index))
            return s;
    return nullptr;
}

// Both the index and the type must fit: a slot that exists in this rack with another type gives
// null, just like a missing one.
PRackClientListEntry TRackStore::FindRackClient(PZelRackListEntry Rack, qint32 Index, TZelRackClientType Type) const
{
    if (!Rack)
        return nullptr;
    PRackClientListEntry s = Rack->Rack->FindByIndex(Index);
    return s && s->Client->RackClientType() == Type ? s : nullptr;
}

// Walks the live lists, so F may change the entries it gets but must not add or remove racks or
// slots; that would invalidate the iterators.
void TRackStore::ForEachSlot(const std::function<void(PZelRackListEntry, PRackClientListEntry)> &F) const
{
    for (const auto &r : m_racks)
        for (const auto &s : r->Rack->Clients)
            F(r.get(), s.get());
}

void TRackStore::FreeAllRacks()
{
    while (!m_racks.empty()) {
        // The entry leaves the list before it is destroyed, so a look-up made while its clients
        // shut down cannot return a half-destroyed rack.
        std::unique_ptr<TZelRackListEntry> e = std::move(m_racks.front());
        m_racks.erase(m_racks.begin());
        e.reset();
    }
}

// ---- writing ------------------------------------------------------------------------------------

bool TRackStore::WriteRackList(const QString &FileName, QString *Error) const
{
    // Filled in by XmlListNewDocument. The elements are handles into one shared tree, so children
    // added to them later end up in doc.
    QDomElement root;
    QDomDocument doc = XmlListNewDocument(QStringLiteral("ZelRack"), root);
    // File order is list order, which is how ReadRackList restores the tab order by simply
    // appending.
    for (const auto &r : m_racks) {
        QDomElement e = XmlAddRecord(root, QStringLiteral("ZelRack_Entry"));
        XmlAddInt(e, QStringLiteral("ID"), r->Number);
        XmlAddString(e, QStringLiteral("sName"), r->Rack->Name());
        XmlAddInt(e, QStringLiteral("sendOptTime"), r->Rack->SendTime);
        XmlAddInt(e, QStringLiteral("sendOptCycles"), r->Rack->SendCycles);
        XmlAddInt(e, QStringLiteral("sendOptMaxMsg"), r->Rack->SendMaxMsg);
        XmlAddString(e, QStringLiteral("SingleMsgMsg"), r->SingleMsg.Msg);
        XmlAddString(e, QStringLiteral("SingleMsgParams"), r->SingleMsg.Params);
        XmlAddBool(e, QStringLiteral("SingleMsgBin"), r->SingleMsg.Bin);
        XmlAddBool(e, QStringLiteral("SingleMsgOnTop"), r->SingleMsg.OnTop);
        XmlAddBool(e, QStringLiteral("SingleMsgHex"), r->SingleMsg.Hex);
        XmlAddString(e, QStringLiteral("SingleMsgPreProc"), r->SingleMsg.PreProc);
        QDomElement clients = XmlAddRecord(e, QStringLiteral("ZelRackClients"));
        for (const auto &s : r->Rack->Clients) {
            const TZelRackClient &c = *s->Client;
            QDomElement ce = XmlAddRecord(clients, QStringLiteral("ZelRackClient_Entry"));
            XmlAddInt(ce, QStringLiteral("ID"), s->Index);
            XmlAddInt(ce, QStringLiteral("clientType"), qint32(c.RackClientType()));
            XmlAddString(ce, QStringLiteral("sName"), c.Name());
            XmlAddString(ce, QStringLiteral("sAddInfo"), c.AddInfo());
            XmlAddBool(ce, QStringLiteral("conn_bBind"), c.Bind());
            XmlAddBool(ce, QStringLiteral("bActive"), c.Active());
            XmlAddBool(ce, QStringLiteral("conn_bAutoConn"), c.AutoConnect);
            XmlAddInt(ce, QStringLiteral("conn_ipProt"), qint32(c.Protocol()));
            XmlAddInt(ce, QStringLiteral("conn_destPort"), c.DestIpPort());
            XmlAddInt(ce, QStringLiteral("conn_bindPort"), c.BindIpPort());
            XmlAddInt(ce, QStringLiteral("conn_bindAddr"), c.BindIpAddr());
            XmlAddInt(ce, QStringLiteral("conn_destAddr"), c.DestIpAddr());
            XmlAddBool(ce, QStringLiteral("conn_Reconnect"), c.Reconnect);
            XmlAddInt(ce, QStringLiteral("conn_ReconnectTime"), c.ReconnectTime());
            XmlAddString(ce, QStringLiteral("conn_IpcId"), c.IpcId());
            XmlAddBool(ce, QStringLiteral("ayt_act"), s->AytAct);
            // Any negative index is written as -1, so "none" has a single form in the file.
            XmlAddInt64(ce, QStringLiteral("ayt_idx"), s->AytMsgIdx < 0 ? -1 : s->AytMsgIdx);
            XmlAddInt(ce, QStringLiteral("ayt_time"), s->AytTime);
            XmlAddBool(ce, QStringLiteral("resp_act"), c.AutoRespAct());
            QDomElement resp = XmlAddRecord(ce, QStringLiteral("resp_idx_list"));
            // Written as unsigned text: 4294967295 stays positive, as the toUInt call in
            // ReadRackList requires.
            for (quint32 idx : c.RespIdxList())
                XmlAddString(resp, QStringLiteral("resp_idx"), QString::number(idx));
            XmlAddBool(ce, QStringLiteral("UdpDiscOnErr"), c.UdpDiscOnErr());
        }
    }
    return XmlListSave(doc, FileName, Error);
}

// ---- reading ------------------------------------------------------------------------------------

namespace {

// A client value: missing or empty keeps the default; present text that is no number is
// malformed (the rack's remaining clients are dropped).
struct TMalformed {
    // The element name that failed, for the log line.
    QString Field;
};

// Returns true only when value was set; otherwise value is untouched, so callers can pass a member
// holding its default. Surrounding blanks are accepted (" 12 " gives 12), but "12a", text of
// blanks only, and numbers outside 32 bits such as 3000000000 throw TMalformed.
bool clientInt(const QDomElement &rec, const char *field, qint32 &value)
{
    const QDomElement f = XmlField(rec, QLatin1String(field));
    if (f.isNull() || f.text().isEmpty())
        return false;
    bool ok = false;
    const qint32 v = f.text().trimmed().toInt(&ok);
    if (!ok)
        throw TMalformed{QLatin1String(field)};
    value = v;
    return true;
}

// Reads through clientInt, so any non-zero number is true while the word "true" is malformed.
bool clientBool(const QDomElement &rec, const char *field, bool &value)
{
    qint32 v = 0;
    if (!clientInt(rec, field, v))
        return false;
    value = v != 0;
    return true;
}

// "ayt_idx" names a keep-alive entry by its unsigned 32-bit idx; a negative number is none. A
// number past 32 bits can name no entry: it is logged and read as none.
void readAytIdx(const QDomElement &rec, TRackClientListEntry &Slot, const QString &FileName)
{
    const QDomElement f = XmlField(rec, QStringLiteral("ayt_idx"));
    if (f.isNull() || f.text().isEmpty())
        return;
    bool ok = false;
    const qint64 v = f.text().trimmed().toLongLong(&ok);
    if (!ok)
        throw TMalformed{QStringLiteral("ayt_idx")};
    // Checked before storing: 4294967295 is the last accepted number, 4294967296 is logged and
    // becomes -1. Unlike unreadable text, this does not end the rack's clients.
    if (v > qint64(0xffffffffLL)) {
        QueueLog(QStringLiteral("read rack list failed: ") + FileName + QStringLiteral(": ayt_idx ") +
                     QString::number(v) + QStringLiteral(" out of range, read as none"),
                 lvError);
        Slot.AytMsgIdx = -1;
        return;
    }
    Slot.AytMsgIdx = v < 0 ? -1 : v;
}

// Rack values do not throw: the result is ignored and the variable keeps its default when nothing
// usable is read.
void rackInt(const QDomElement &rec, const char *field, qint32 &value)
{
    XmlReadInt(rec, QLatin1String(field), value);
}

} // namespace

// Adds to the racks already present and clears nothing; reading the same file twice would append
// its racks again under fresh numbers. Each rack is built completely, clients included, before it
// enters the list.
bool TRackStore::ReadRackList(const QString &FileName, QString *Error)
{
    if (!QFile::exists(FileName))
        return true;
    TXmlListLoad load = XmlListOpen(FileName);
    if (!load.Ok()) {
        const QString text = QStringLiteral("read rack list failed: ") + FileName + QStringLiteral(": ") +
                             load.ErrorText;
        QueueLog(text, lvError);
        if (Error)
            *Error = text;
        return false;
    }
    // A parsed file with another root element adds no racks and still counts as read.
    if (load.Root.tagName() != QLatin1String("ZelRack"))
        return true;
    bool whole = true;
    for (const QDomElement &re : XmlRecords(load.Root, QStringLiteral("ZelRack_Entry"))) {
        qint32 number = -1;
        // Racks and slots share one number space, so an ID is refused if either kind holds it. A
        // fresh number given to an earlier record may make a later record's own ID taken, and that
        // one is then renumbered too.
        if (!XmlReadInt(re, QStringLiteral("ID"), number) || number < 0 || FindRack(number) ||
            FindRackClientByIdx(number))
            number = -1;
        std::unique_ptr<TZelRackListEntry> e = SetupRackEntry(number >= 0 ? number : m_ids.Alloc());
        QString name;
        if (XmlReadString(re, QStringLiteral("sName"), name))
            e->Rack->SetName(name);
        rackInt(re, "sendOptTime", e->Rack->SendTime);
        rackInt(re, "sendOptCycles", e->Rack->SendCycles);
        rackInt(re, "sendOptMaxMsg", e->Rack->SendMaxMsg);
        XmlReadString(re, QStringLiteral("SingleMsgMsg"), e->SingleMsg.Msg);
        XmlReadString(re, QStringLiteral("SingleMsgParams"), e->SingleMsg.Params);
        XmlReadBool(re, QStringLiteral("SingleMsgBin"), e->SingleMsg.Bin);
        XmlReadBool(re, QStringLiteral("SingleMsgOnTop"), e->SingleMsg.OnTop);
        XmlReadBool(re, QStringLiteral("SingleMsgHex"), e->SingleMsg.Hex);
        XmlReadString(re, QStringLiteral("SingleMsgPreProc"), e->SingleMsg.PreProc);
        const QDomElement clients = XmlField(re, QStringLiteral("ZelRackClients"));
        TZelRack *rack = e->Rack.get();
        for (QDomElement ce = clients.isNull() ? QDomElement()
                                               : clients.firstChildElement(QStringLiteral("ZelRackClient_Entry"));
             !ce.isNull(); ce = ce.nextSiblingElement()) {
            std::unique_ptr<TRackClientListEntry> slot;
            try {
                qint32 idx = -1;
                // The rack under construction is not in the list yet, so its slots and its own
                // number need their own tests. In a rack with ID 5, a client with ID 5 gets a
                // fresh index.
                if (!clientInt(ce, "ID", idx) || idx < 0 || FindRackClientByIdx(idx) || rack->FindByIndex(idx) ||
                    FindRack(idx) || idx == e->Number)
                    idx = -1;
                slot = SetupRackClientSlot(rack, idx >= 0 ? idx : m_ids.Alloc());
                TZelRackClient &c = *slot->Client;
                qint32 v = 0;
                bool b = false;
                QString s;
                // A readable number that is none of the three types is not malformed; the client
                // keeps the type it was constructed with.
                if (clientInt(ce, "clientType", v) && (v == rctClient || v == rctServer || v == rctUnk))
                    c.SetRackClientType(TZelRackClientType(v));
                if (XmlReadString(ce, QStringLiteral("sName"), s))
                    c.SetName(s);
                if (XmlReadString(ce, QStringLiteral("sAddInfo"), s))
                    c.SetAddInfo(s);
                if (clientBool(ce, "conn_bBind", b))
                    c.SetBind(b);
                if (clientBool(ce, "bActive", b))
                    c.SetActive(b);
                // Passed directly, because a missing field leaves the variable alone; values
                // behind setters go through v, b or s and are set only when read.
                clientBool(ce, "conn_bAutoConn", c.AutoConnect);
                if (clientInt(ce, "conn_ipProt", v))
                    c.SetProtocol(TIpProtocol(v));
                if (clientInt(ce, "conn_destPort", v))
                    c.SetDestIpPort(v);
                if (clientInt(ce, "conn_bindPort", v))
                    c.SetBindIpPort(v);
                if (clientInt(ce, "conn_bindAddr", v))
                    c.SetBindIpAddr(v);
                if (clientInt(ce, "conn_destAddr", v))
                    c.SetDestIpAddr(v);
                clientBool(ce, "conn_Reconnect", c.Reconnect);
                if (clientInt(ce, "conn_ReconnectTime", v))
                    c.SetReconnectTime(v);
                if (XmlReadString(ce, QStringLiteral("conn_IpcId"), s))
                    c.SetIpcId(s);
                clientBool(ce, "ayt_act", slot->AytAct);
                readAytIdx(ce, *slot, FileName);
                clientInt(ce, "ayt_time", slot->AytTime);
                if (clientBool(ce, "resp_act", b))
                    c.SetAutoRespAct(b);
                const QDomElement resp = XmlField(ce, QStringLiteral("resp_idx_list"));
                for (QDomElement ri = resp.isNull() ? QDomElement()
                                                    : resp.firstChildElement(QStringLiteral("resp_idx"));
                     !ri.isNull(); ri = ri.nextSiblingElement()) {
                    // An empty element is skipped, whereas "-1" or "abc" is malformed and costs
                    // the whole client, not just this index.
                    if (ri.text().isEmpty())
                        continue;
                    bool ok = false;
                    const quint32 idx = ri.text().trimmed().toUInt(&ok);
                    if (!ok)
                        throw TMalformed{QStringLiteral("resp_idx")};
                    c.AddRespIdx(idx);
                }
                if (clientBool(ce, "UdpDiscOnErr", b))
                    c.SetUdpDiscOnErr(b);
            } catch (const TMalformed &m) {
                // ClientCount() holds the clients appended so far, so adding one gives the
                // position in the file: after two good clients the text says client 3.
                const QString text = QStringLiteral("read rack list failed: ") + FileName + QStringLiteral(": rack ") +
                                     QString::number(e->Number) + QStringLiteral(", client ") +
                                     QString::number(rack->ClientCount() + 1) + QStringLiteral(": malformed ") +
                                     m.Field;
                QueueLog(text, lvError);
                // The caller gets the first malformed value only; later ones from other racks
                // still reach the log.
                if (Error && whole)
                    *Error = text;
                whole = false;
                // The next write keeps the original beside it.
                XmlMarkDamaged(FileName);
                // Leaves the client loop only. The unfinished slot is not appended, and the rack
                // is still added below with the clients read before.
                break;
            }
            rack->AppendClient(std::move(slot));
        }
        // Fetched before the move empties e; the entry itself stays at its address.
        PZelRackListEntry raw = e.get();
        AppendRack(std::move(e));
        // Called after appending, so the handler can already find the rack by number or position.
        if (RackRead)
            RackRead(raw);
    }
    return whole;
}
