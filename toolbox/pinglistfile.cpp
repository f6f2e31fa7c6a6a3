/*
 * Reads the ping list from XML into group and entry records and writes it back. On reading,
 * TPlainScan goes over the bytes and feeds element events to TListBuilder; a file outside its
 * plain form goes through QXmlStreamReader into a new builder instead. The builder collects the
 * texts of a record by field position and converts them when the record's element ends. On
 * writing, SerialisePingList walks the same field lists with a writer as visitor. Both directions
 * rest on the static name tables, and PreProcList has to be filled before a read, because
 * processors it lacks are switched off.
 */
#include "toolbox/pinglistfile.h"

#include "platform/XmlList.h"

#include <QFile>
#include <QFileInfo>
#include <QXmlStreamReader>
#include <QStringDecoder>
#include <utility>
#include <charconv>
#include <cmath>
#include <cstring>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace zeltoolbox {

namespace {

const QString RootTag = QStringLiteral("Zelmora_PingList");
const QString GroupTag = QStringLiteral("GroupEntry");
const QString EntriesTag = QStringLiteral("PingEntries");
const QString EntryTag = QStringLiteral("PingEntry");

// The fields of a group and of an entry, in the order of the format, with their element names.
// One walk serves the reader, the writer and the name tables, so a field can never be read
// under one name and written under another. F is a visitor with one call per kind of field;
// G and E are the records, const for the writer.
template <typename F, typename P>
void walkProcessor(F &f, P &p)
{
    // These names serve the group's processor and the entry's first one. The processor under
    // IpPing has the same fields but is spelled out in walkEntry under other names, as one record
    // cannot use a name twice.
    f.num("ActPreProcIdx", p.ActPreProcIdx);
    f.str("ActPreProcParam", p.ActPreProcParam);
    f.flag("ActProcAct", p.ActProcAct);
    f.num("iSequence", p.iSequence);
    f.num("iSequenceTime", p.iSequenceTime);
    f.flag("bForceProc", p.bForceProc);
    f.flag("bSetStatus", p.bSetStatus);
    f.flag("bStartOk", p.bStartOk);
    f.num("iDataError", p.iDataError);
}

// The order here fixes the order in the written file and the position of each field in TFields and
// TTags. Reading finds a field by name, so moving a line does not stop older files from loading,
// while renaming one does: the old element is then ignored.
template <typename F, typename G>
void walkGroup(F &f, G &g)
{
    f.str("sName", g.sName);
    f.str("sInfo", g.sInfo);
    f.flag("bActive", g.bActive);
    // Has a visitor call of its own because the writer takes this value from its caller and not
    // from the record.
    f.expanded("bExpanded", g.bExpanded);
    f.flag("bAuto", g.bAuto);
    f.num("iInterval", g.iInterval);
    f.flag("bMonitor", g.bMonitor);
    f.flag("bNagiosPing", g.bNagiosPing);
    f.flag("bNagiosIp", g.bNagiosIp);
    f.flag("bNagiosDp1", g.bNagiosDp1);
    f.flag("bNagiosDp2", g.bNagiosDp2);
    walkProcessor(f, g.DataProcessor);
    f.flag("bDoubleIp", g.bDoubleIp);
    f.flag("bSeconds", g.bSeconds);
    f.flag("bEmailIcmp", g.bEmailIcmp);
    f.flag("bEmailIp", g.bEmailIp);
    auto &ec = g.EmailConfig;
    f.flag("ec_bActive", ec.bActive);
    f.flag("ec_bStateOk", ec.bStateOk);
    f.flag("ec_bTimeBased", ec.bTimeBased);
    f.flag("ec_bSingleMail", ec.bSingleMail);
    f.num("ec_accountIdx", ec.accountIdx);
    f.num("ec_eventThresh", ec.eventThresh);
    f.num("ec_timeThresh", ec.timeThresh);
    f.kind("ec_iLevel", ec.iLevel);
    f.str("ec_sSubject", ec.sSubject);
    // The list is passed as a pointer. When it is null the reader leaves it alone and the writer
    // puts out an empty element.
    f.lines("ec_receiverList", ec.receiverList);
}

// Names must be unique within this walk, since the lookup table keeps the first position of a name
// and a second field under it would never get a text.
template <typename F, typename E>
void walkEntry(F &f, E &e)
{
    f.flag("bActive", e.bActive);
    f.str("sDescr", e.sDescr);
    f.str("sInfo", e.sInfo);
    f.ip("ipAddr", e.ipAddr);
    f.flag("bActivePing", e.bActivePing);
    f.num("iTimeout", e.iTimeout);
    f.date("lastPing", e.lastPing);
    f.num("iCount", e.iCount);
    f.num("iTtl", e.iTtl);
    f.num("res_successCount", e.PingResult.successCount);
    f.num("res_pingCount", e.PingResult.pingCount);
    f.str("resname", e.resname);
    f.str("macresname", e.macresname);
    f.str("mac", e.mac);
    f.flag("bArp", e.bArp);
    f.flag("bResolve", e.bResolve);
    f.flag("bDisableMonitor", e.bDisableMonitor);
    f.date("iMacTime", e.iMacTime);
    f.flag("bMonitor", e.bMonitor);
    f.flag("bNagiosPing", e.bNagiosPing);
    f.flag("bNagiosIp", e.bNagiosIp);
    f.flag("bNagiosDp1", e.bNagiosDp1);
    f.flag("bNagiosDp2", e.bNagiosDp2);
    f.flag("bNotfyIcmp", e.bNotfyIcmp);
    f.flag("bNotfyIp", e.bNotfyIp);
    auto &st = e.Statistics;
    f.date("statLastPingOk", st.statLastPingOk);
    f.date("statLastDp1Ok", st.statLastDp1Ok);
    f.date("statLastDp2Ok", st.statLastDp2Ok);
    f.date("statLastError", st.statLastError);
    walkProcessor(f, e.DataProcessor);
    f.addrType("IpAddrType", e.IpAddrType);
    f.str("sUri", e.sUri);
    f.str("sIp6", e.sIp6);
    auto &ip = e.IpPing;
    f.flag("bActiveIp", ip.bActiveIp);
    f.kind("ipProtocol", ip.ipProtocol);
    f.flag("bClient", ip.bClient);
    f.num("ipPort", ip.ipPort);
    f.num("iTimeoutIp", ip.iTimeoutIp);
    f.flag("bBindIp", ip.bBindIp);
    f.num("iBindIpIp", ip.iBindIpIp);
    f.num("iBindPortIp", ip.iBindPortIp);
    f.flag("bSendIp", ip.bSendIp);
    f.flag("bSendBin", ip.bSendBin);
    f.str("sSendMsg", ip.sSendMsg);
    auto &q = ip.DataProcessor;
    f.num("ipActPreProcIdx", q.ActPreProcIdx);
    f.str("ipActPreProcParam", q.ActPreProcParam);
    f.flag("ipActProcAct", q.ActProcAct);
    f.num("ipSequence", q.iSequence);
    f.num("ipSequenceTime", q.iSequenceTime);
    f.flag("bForceIpPing", ip.bForceIpPing);
    f.flag("bHttpPost", ip.bHttpPost);
    f.num("iRcvdBytes", ip.iRcvdBytes);
    // The statistics fields are split over two places in the walk. That matters for the order in
    // the file only, as each goes to its field by name.
    f.date("statLastIpPingOk", st.statLastIpPingOk);
    f.date("statLastDpIcmp", st.statLastDpIcmp);
    f.date("statLastDpIp", st.statLastDpIp);
    f.flag("bDataEval", ip.bDataEval);
    f.num("iDataTimeOut", ip.iDataTimeOut);
    f.num("ipDataError", q.iDataError);
    f.num("EvalRuleIdx", ip.EvalRuleIdx);
    f.flag("ipForceActionProc", q.bForceProc);
    f.flag("bSetStatusActionProc", q.bSetStatus);
    f.flag("bIpStartOk", q.bStartOk);
}

// The element names of a walk, in its order.
struct TNameList {
    // The position of a name in this list is the field's number everywhere else: TFields, TTags
    // and the builder's index all count the same way.
    std::vector<std::string> names;
    template <typename T>
    void add(const char *k, const T &)
    {
        names.emplace_back(k);
    }
    template <typename T>
    void str(const char *k, const T &v)
    {
        add(k, v);
    }
    template <typename T>
    void num(const char *k, const T &v)
    {
        add(k, v);
    }
    template <typename T>
    void flag(const char *k, const T &v)
    {
        add(k, v);
    }
    template <typename T>
    void expanded(const char *k, const T &v)
    {
        add(k, v);
    }
    template <typename T>
    void date(const char *k, const T &v)
    {
        add(k, v);
    }
    template <typename T>
    void ip(const char *k, const T &v)
    {
        add(k, v);
    }
    template <typename T>
    void kind(const char *k, const T &v)
    {
        add(k, v);
    }
    template <typename T>
    void lines(const char *k, const T &v)
    {
        add(k, v);
    }
    template <typename T>
    void addrType(const char *k, const T &v)
    {
        add(k, v);
    }
};

// Walks a default record once just to collect the names; its values are not looked at. The list is
// static and stays unchanged, so the lookup tables can hold views into its strings.
const std::vector<std::string> &GroupNames()
{
    static const std::vector<std::string> n = [] {
        TNameList l;
        const TGroupListEntry g;
        walkGroup(l, g);
        return l.names;
    }();
    return n;
}
const std::vector<std::string> &EntryNames()
{
    static const std::vector<std::string> n = [] {
        TNameList l;
        const TPingListEntry e;
        walkEntry(l, e);
        return l.names;
    }();
    return n;
}

// The texts of one record's fields, by position in the walk: the first element of each name;
// null = missing.
struct TFields {
    // Null and empty differ here: null means the element was not seen yet, empty that it was seen
    // without text. The builder needs the difference to ignore a repeated element, while get
    // answers null for both, so the field keeps its initial value.
    std::vector<QString> text;
    explicit TFields(size_t n) : text(n) {}
    void clear()
    {
        for (QString &s : text)
            s = QString();
    }
    const QString *get(size_t f) const { return f < text.size() && !text[f].isEmpty() ? &text[f] : nullptr; }
};

void takeInt(const QString *t, qint32 &v)
{
    if (!t)
        return;
    // The whole text has to be a decimal number that fits. "12" is taken; "12x" or "99999999999"
    // leaves v as it was.
    bool ok = false;
    const int x = t->toInt(&ok, 10);
    if (ok)
        v = x;
}

// Applies the texts to a record: a field that is missing, empty or does not convert keeps its
// value. An IpAddrType out of range marks the entry as not kept.
struct TFieldReader {
    const TFields &f;
    size_t at = 0;
    bool badAddrType = false;

    // Moves on by one field even when the text is missing. Each visitor call must therefore use it
    // exactly once, or all later fields of the record would get their neighbour's text.
    const QString *next() { return f.get(at++); }
    void str(const char *, QString &v)
    {
        if (const QString *t = next())
            v = *t;
    }
    void num(const char *, qint32 &v) { takeInt(next(), v); }
    void flag(const char *, bool &v)
    {
        // A decimal integer whose low byte counts.
        qint32 x = 0;
        // "1" and "-1" give true, "0" gives false, and so does "256", whose low byte is 0. A text
        // such as "true" does not convert and leaves the flag alone.
        bool ok = false;
        if (const QString *t = next())
            x = t->toInt(&ok, 10);
        if (ok)
            v = (x & 0xFF) != 0;
    }
    void expanded(const char *k, bool &v) { flag(k, v); }
    void date(const char *, TDateTime &v)
    {
        if (const QString *t = next())
            ParseDateTimeText(*t, v);
    }
    void ip(const char *, qint32 &v)
    {
        if (const QString *t = next())
            v = StrToIp(*t);
    }
    template <typename T>
    void kind(const char *, T &v)
    {
        // Starts from the present value, so a missing or unreadable number writes the same value
        // back.
        qint32 x = qint32(v);
        takeInt(next(), x);
        v = T(x);
    }
    void lines(const char *, QStringList *v)
    {
        const QString *t = next();
        if (!t || !v)
            return;
        // Lines end at LF, CR or CR LF; a last line end adds no empty line.
        QString s = *t;
        // CR LF is replaced before the lone CR, otherwise one line end would count as two. "a CR
        // LF b LF" becomes "a LF b" and then the two lines a and b; a text of a single LF gives
        // one empty line.
        s.replace(QLatin1String("\r\n"), QLatin1String("\n"));
        s.replace(QLatin1Char('\r'), QLatin1Char('\n'));
        if (s.endsWith(QLatin1Char('\n')))
            s.chop(1);
        *v = s.split(QLatin1Char('\n'));
    }
    void addrType(const char *, TIpAddrType &v)
    {
        // Starting from the present value lets a missing type pass with the initial one. A number
        // outside the range only sets the mark; the walk goes on and the builder deletes the entry
        // afterwards.
        qint32 x = v;
        takeInt(next(), x);
        if (x < ipt4 || x > iptUri)
            badAddrType = true;
        else
            v = TIpAddrType(x);
    }
};

// A processor whose idx the processor list lacks is switched off.
void checkProcessor(TDataProcessor &p)
{
    // Runs after the whole walk, since index, switch and parameter arrive as separate fields. All
    // three are reset together, so no parameter is left behind for a processor that is not there.
    if (!FindPreProcByIdx(p.ActPreProcIdx, &PreProcList)) {
        p.ActPreProcIdx = -1;
        p.ActProcAct = false;
        p.ActPreProcParam.clear();
    }
}

void applyGroup(TGroupListEntry &g, const TFields &f)
{
    TFieldReader r{f};
    walkGroup(r, g);
    checkProcessor(g.DataProcessor);
}

// False for an entry that is not kept (unknown address type).
bool applyEntry(TPingListEntry &e, const TFields &f)
{
    // The reader holds a reference to f and begins at field 0, so a new one is made for each
    // record.
    TFieldReader r{f};
    walkEntry(r, e);
    checkProcessor(e.DataProcessor);
    checkProcessor(e.IpPing.DataProcessor);
    return !r.badAddrType;
}

} // namespace

namespace {

// The reader's state over the element events of the file (either driver below feeds it).
// Levels: 1 root, 2 group, 3 group field or PingEntries, 4 PingEntry, 5 entry field.
class TListBuilder {
public:
    // base is the length of the caller's list. Added to the groups read so far it gives the
    // position a new group will have once appended: base 3 with two groups read gives 5.
    TListBuilder(qsizetype base) : m_base(base) {}
    ~TListBuilder() { dropAll(); }

    void start(std::string_view name)
    {
        // The depth counts unknown elements as well, so that start and end stay paired. An unknown
        // element sets no record, and whatever lies below it is passed over by the tests that
        // follow.
        ++depth;
        if (depth == 1) {
            rootName = name;
            // Below a wrong root nothing is built, only the depth is kept; rootMatches then
            // reports the name found.
            rootOk = name == "Zelmora_PingList";
        } else if (!rootOk) {
        } else if (depth == 2) {
            if (name == "GroupEntry") {
                g = new TGroupListEntry;
                InitGroupEntry(g, m_base + read.size());
                gf.clear();
                hasEntries = false;
            }
        } else if (depth == 3 && g) {
            // Reset first, so the text of an unknown or repeated element is not kept under the
            // field read before it.
            field = -1;
            inEntries = false;
            if (name == "PingEntries") {
                // The first "PingEntries" counts.
                inEntries = !hasEntries;
                // Also tells end() that the group is complete enough to keep. A second
                // "PingEntries" leaves inEntries false, and the entries in it are skipped.
                hasEntries = true;
            } else {
                const auto it = groupIndex().find(name);
                // A text that is no longer null means the name was already seen in this group, so
                // the first element wins even if it was empty.
                if (it != groupIndex().end() && gf.text[it->second].isNull()) {
                    field = it->second;
                    text.clear();
                }
            }
        } else if (depth == 4 && g && inEntries) {
            if (name == "PingEntry") {
                e = new TPingListEntry;
                // At this point the group still holds its initial values, wherever its fields
                // stand in the file, because applyGroup runs at the group's end tag. An entry's
                // defaults cannot depend on what the file says about its group.
                InitPingListEntry(g, e);
                ef.clear();
            }
        } else if (depth == 5 && e) {
            field = -1;
            const auto it = entryIndex().find(name);
            if (it != entryIndex().end() && ef.text[it->second].isNull()) {
                field = it->second;
                text.clear();
            }
        }
    }
    void end()
    {
        // depth is still that of the closing element and is lowered at the very end, so these
        // tests mirror those in start().
        if (depth == 5 && e && field >= 0) {
            // The literal is empty but not null, which marks the field as seen. The cleared text
            // itself would be null and would let a later element of the same name in.
            ef.text[field] = text.isEmpty() ? QStringLiteral("") : text;
            field = -1;
        } else if (depth == 4 && e) {
            // The key is built after the fields are applied, since it is made from the entry. A
            // kept entry passes to the group's list; one with an unknown address type is deleted
            // here.
            if (applyEntry(*e, ef))
                g->PingEntries->Add(EntryKey(*e), e);
            else
                delete e;
            e = nullptr;
        } else if (depth == 3 && g) {
            if (field >= 0)
                gf.text[field] = text.isEmpty() ? QStringLiteral("") : text;
            field = -1;
            inEntries = false;
        } else if (depth == 2 && g) {
            // The group's own fields are converted last, when its entries are already in place. A
            // group without any "PingEntries" element is dropped, while an empty one is enough to
            // keep it.
            applyGroup(*g, gf);
            if (hasEntries)
                read.append(g);
            else
                ReleaseGroupEntry(g, nullptr, -1);
            g = nullptr;
        }
        --depth;
    }
    // Whether the text at this point is kept (a field being read).
    bool wantsText() const { return field >= 0 && ((depth == 3 && g) || (depth == 5 && e)); }
    // Appends, because one field's text can come in several pieces, for instance around a comment.
    void chars(QStringView t) { text += t; }
    int depthNow() const { return depth; }
    // A file whose root is another element is not a ping list: it reads as damaged, so its
    // contents are kept as "<name>.bad" before anything is written in its place.
    bool rootMatches(QString *Error) const
    {
        if (rootOk)
            return true;
        if (Error)
            *Error = QStringLiteral("root element \"%1\" instead of \"Zelmora_PingList\"")
                         .arg(QString::fromStdString(rootName));
        return false;
    }
    QList<PGroupListEntry> take()
    {
        // Hands the groups to the caller. Clearing the list matters: the destructor releases
        // whatever is still in it.
        QList<PGroupListEntry> out = read;
        read.clear();
        return out;
    }

private:
    static const std::unordered_map<std::string_view, int> &groupIndex()
    {
        static const std::unordered_map<std::string_view, int> h = [] {
            std::unordered_map<std::string_view, int> m;
            // The keys are views into the static name list and own no text, so that list must not
            // change once this table is made.
            for (size_t i = 0; i < GroupNames().size(); ++i)
                m.emplace(GroupNames()[i], int(i));
            return m;
        }();
        return h;
    }
    static const std::unordered_map<std::string_view, int> &entryIndex()
    {
        static const std::unordered_map<std::string_view, int> h = [] {
            std::unordered_map<std::string_view, int> m;
            for (size_t i = 0; i < EntryNames().size(); ++i)
                m.emplace(EntryNames()[i], int(i));
            return m;
        }();
        return h;
    }
    void dropAll()
    {
        // The open entry is deleted on its own because it joins its group only at its end tag.
        // This is the path for input that breaks off in the middle of a record.
        delete e;
        ReleaseGroupEntry(g, nullptr, -1);
        for (PGroupListEntry x : read)
            ReleaseGroupEntry(x, nullptr, -1);
        read.clear();
        e = nullptr;
        g = nullptr;
    }

    qsizetype m_base;
    int depth = 0;
    bool rootOk = false;
    std::string rootName;
    PGroupListEntry g = nullptr;
    bool hasEntries = false;
    PPingListEntry e = nullptr;
    TFields gf{GroupNames().size()};
    TFields ef{EntryNames().size()};
    int field = -1;
    bool inEntries = false;
    QString text;
    QList<PGroupListEntry> read;
};

// Unusual is not a failure: it means this pass cannot judge the file, and the reading starts again
// with the full reader. Error is final.
enum class TScan { Done, Unusual, Error };

// One pass over the plain form the suite writes (UTF-8 without a byte-order mark; a
// declaration, comments, elements without attributes, text with the predefined entities and
// character references). Anything else (attributes, CDATA, a DTD, other references,
// invalid UTF-8) answers Unusual and the full reader takes the file. A fault of form (tags that
// do not match, text outside the root, a second root) answers Error.
class TPlainScan {
public:
    TPlainScan(const QByteArray &data, TListBuilder &b) : p(data.constData()), end(data.constData() + data.size()), b(b)
    {}

    TScan run(QString *error)
    {
        if (end - p >= 3 && uchar(p[0]) == 0xEF && uchar(p[1]) == 0xBB && uchar(p[2]) == 0xBF)
            return TScan::Unusual;
        // Holds the names of the open elements as views into the input, for matching end tags; the
        // input must outlive the run.
        std::vector<std::string_view> stack;
        bool rootSeen = false;
        while (p < end) {
            if (*p != '<') {
                const char *s = p;
                while (p < end && *p != '<')
                    ++p;
                if (stack.empty()) {
                    for (const char *q = s; q < p; ++q)
                        if (*q != ' ' && *q != '\t' && *q != '\r' && *q != '\n')
                            return fail(error, "text outside the root element");
                    continue;
                }
                // Text outside a known field, such as the indentation between tags, is skipped
                // without decoding. When text() fails, m_unusual tells a form left to the full
                // reader from a plain fault, an "&" without a ";".
                if (b.wantsText() && !text(s, p))
                    return m_unusual ? TScan::Unusual : fail(error, "bad reference");
                continue;
            }
            if (end - p >= 4 && p[1] == '!' && p[2] == '-' && p[3] == '-') {
                // The search begins behind the opening four characters, so the dashes of "<!-->"
                // are not taken for the closing ones as well.
                const char *q = find(p + 4, "-->");
                if (!q)
                    return fail(error, "comment not closed");
                p = q + 3;
                continue;
            }
            if (end - p >= 2 && p[1] == '?') {
                // Skipped ahead of the root only; any later one goes to the full reader.
                if (rootSeen || !stack.empty())
                    return TScan::Unusual;
                const char *q = find(p + 2, "?>");
                if (!q)
                    return fail(error, "declaration not closed");
                p = q + 2;
                continue;
            }
            if (end - p >= 2 && p[1] == '!')
                return TScan::Unusual; // CDATA, DOCTYPE
            if (end - p >= 2 && p[1] == '/') {
                const char *s = p + 2;
                const char *q = s;
                while (q < end && isNameChar(*q))
                    ++q;
                const std::string_view name(s, size_t(q - s));
                while (q < end && (*q == ' ' || *q == '\t' || *q == '\r' || *q == '\n'))
                    ++q;
                if (q >= end || *q != '>' || stack.empty() || stack.back() != name)
                    return fail(error, "end tag does not match");
                stack.pop_back();
                b.end();
                p = q + 1;
                continue;
            }
            const char *s = p + 1;
            const char *q = s;
            while (q < end && isNameChar(*q))
                ++q;
            if (q == s)
                return fail(error, "bad element name");
            const std::string_view name(s, size_t(q - s));
            while (q < end && (*q == ' ' || *q == '\t' || *q == '\r' || *q == '\n'))
                ++q;
            bool empty = false;
            if (q < end && *q == '/') {
                empty = true;
                ++q;
            }
            // Something other than ">" follows the name, usually an attribute. The builder may
            // already hold groups by now; they are dropped with it when the second pass begins.
            if (q >= end || *q != '>')
                return TScan::Unusual; // attributes
            if (stack.empty()) {
                if (rootSeen)
                    return fail(error, "a second root element");
                rootSeen = true;
            }
            // The same limit as in streamRead: with XmlMaxDepth elements open, one more is
            // refused, whichever reader has the file.
            if (int(stack.size()) >= XmlMaxDepth)
                return fail(error, "elements nested too deeply");
            b.start(name);
            // An element like "<sInfo/>" gives both events at once and never goes on the stack, as
            // no end tag will follow. The builder notes the field as seen and empty.
            if (empty)
                b.end();
            else
                stack.push_back(name);
            p = q + 1;
        }
        if (!stack.empty() || !rootSeen)
            return fail(error, "document not complete");
        return TScan::Done;
    }

private:
    static bool isNameChar(char c)
    {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-' ||
               c == '.' || c == ':';
    }
    const char *find(const char *from, const char *what) const
    {
        const std::string_view hay(from, size_t(end - from));
        const size_t at = hay.find(what);
        return at == std::string_view::npos ? nullptr : from + at;
    }
    TScan fail(QString *error, const char *what)
    {
        if (error)
            *error = QString::fromLatin1(what);
        return TScan::Error;
    }
    // Decodes the text between s and e (UTF-8, references) into the builder.
    bool text(const char *s, const char *e)
    {
        m_buf.clear();
        // run marks the first byte not yet copied. For "a&lt;b" the loop copies "a" at the "&",
        // adds "<", sets run behind the ";" and copies "b" after the loop.
        const char *run = s;
        for (const char *q = s; q < e; ++q) {
            if (*q == '\r') {
                // XML reads CR LF and a lone CR as LF.
                if (!flush(run, q))
                    return false;
                m_buf += QLatin1Char('\n');
                if (q + 1 < e && q[1] == '\n')
                    ++q;
                run = q + 1;
                continue;
            }
            if (*q != '&')
                continue;
            if (!flush(run, q))
                return false;
            // The search stops at the end of this text, so a ";" in later markup cannot close the
            // reference.
            const char *semi = static_cast<const char *>(std::memchr(q, ';', size_t(e - q)));
            if (!semi)
                return false;
            const std::string_view ref(q + 1, size_t(semi - q - 1));
            if (ref == "amp")
                m_buf += QLatin1Char('&');
            else if (ref == "lt")
                m_buf += QLatin1Char('<');
            else if (ref == "gt")
                m_buf += QLatin1Char('>');
            else if (ref == "quot")
                m_buf += QLatin1Char('"');
            else if (ref == "apos")
                m_buf += QLatin1Char('\'');
            else if (ref.size() > 1 && ref[0] == '#') {
                bool ok = false;
                const QByteArray num(ref.data() + 1, qsizetype(ref.size() - 1));
                // "&#65;" and "&#x41;" both give "A". Zero, surrogates and values above 0x10FFFF
                // are no characters; the full reader decides what becomes of such a file.
                const uint cp = num.startsWith('x') ? num.mid(1).toUInt(&ok, 16) : num.toUInt(&ok, 10);
                if (!ok || cp == 0 || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
                    m_unusual = true;
                    return false;
                }
                const char32_t c = cp;
                m_buf += QString::fromUcs4(&c, 1);
            } else {
                m_unusual = true; // an entity of a DTD
                return false;
            }
            q = semi;
            run = q + 1;
        }
        if (!flush(run, e))
            return false;
        // The text is handed over in one go after it has been decoded to the end, so a failing
        // text leaves nothing in the builder.
        b.chars(m_buf);
        return true;
    }
    bool flush(const char *s, const char *e)
    {
        if (s >= e)
            return true;
        // Most texts in such a list are plain ASCII and can be copied without a decoder.
        bool ascii = true;
        for (const char *q = s; q < e; ++q)
            if (uchar(*q) >= 0x80) {
                ascii = false;
                break;
            }
        if (ascii) {
            m_buf += QLatin1StringView(s, qsizetype(e - s));
            return true;
        }
        // Each run is decoded by itself. That cannot cut a character in two, since runs end at
        // "&", CR or "<", and these bytes do not occur inside a longer UTF-8 sequence.
        QStringDecoder dec(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        const QString t = dec(QByteArrayView(s, qsizetype(e - s)));
        if (dec.hasError()) {
            m_unusual = true;
            return false;
        }
        m_buf += t;
        return true;
    }

    const char *p;
    const char *end;
    TListBuilder &b;
    QString m_buf;
    bool m_unusual = false;
};

// The full reader for every other well-formed file.
bool streamRead(const QByteArray &Data, TListBuilder &b, QString *Error)
{
    QXmlStreamReader r(Data);
    while (!r.atEnd()) {
        const QXmlStreamReader::TokenType tt = r.readNext();
        if (tt == QXmlStreamReader::StartElement) {
            // Checked before the builder hears of the element. The raised error is reported below
            // with line and column, like one found by the parser itself.
            if (b.depthNow() + 1 > XmlMaxDepth) {
                r.raiseError(QStringLiteral("elements nested too deeply"));
                break;
            }
            b.start(r.name().toUtf8().toStdString());
        } else if (tt == QXmlStreamReader::EndElement) {
            b.end();
        } else if (tt == QXmlStreamReader::Characters) {
            // CDATA arrives as characters too, so it is read like other text here.
            if (b.wantsText())
                b.chars(r.text());
        } else if (tt == QXmlStreamReader::DTD || tt == QXmlStreamReader::EntityReference) {
            r.raiseError(QStringLiteral("DTD or entity reference in the list"));
            break;
        }
    }
    if (r.hasError()) {
        if (Error)
            *Error =
                QStringLiteral("line %1, column %2: %3").arg(r.lineNumber()).arg(r.columnNumber()).arg(r.errorString());
        return false;
    }
    return true;
}

} // namespace

bool ReadPingListData(const QByteArray &Data, QList<PGroupListEntry> &List, QString *Error)
{
    {
        // This builder lives in a block of its own, so the groups of a pass given up as Unusual
        // are released before the second pass builds them anew.
        TListBuilder b(List.size());
        QString err;
        switch (TPlainScan(Data, b).run(&err)) {
        case TScan::Done:
            if (!b.rootMatches(Error))
                return false;
            // The caller's list grows only after the whole input was read and the root matched. On
            // failure it is unchanged and the builder frees what it had made.
            List.append(b.take());
            return true;
        case TScan::Error:
            if (Error)
                *Error = err;
            return false;
        case TScan::Unusual: break;
        }
    }
    TListBuilder b(List.size());
    if (!streamRead(Data, b, Error) || !b.rootMatches(Error))
        return false;
    List.append(b.take());
    return true;
}

TPingListRead ReadPingListFile(const QString &FileName, QList<PGroupListEntry> &List, QString *Error)
{
    // A missing file is its own answer, not a failure: neither the error text nor the damage mark
    // is touched.
    const QFileInfo fi(FileName);
    if (FileName.isEmpty() || !fi.exists())
        return TPingListRead::Missing;
    QFile f(FileName);
    if (fi.isDir() || !f.open(QIODevice::ReadOnly)) {
        if (Error)
            *Error = f.errorString();
        // Each failing path sets the mark, so that a later save does not simply replace contents
        // that could not be read.
        XmlMarkDamaged(FileName);
        return TPingListRead::Failed;
    }
    const QByteArray data = f.readAll();
    // readAll gives back what it got even when reading broke off, so the error is asked for before
    // the data is parsed.
    if (f.error() != QFileDevice::NoError) {
        if (Error)
            *Error = f.errorString();
        XmlMarkDamaged(FileName);
        return TPingListRead::Failed;
    }
    if (!ReadPingListData(data, List, Error)) {
        XmlMarkDamaged(FileName);
        return TPingListRead::Failed;
    }
    // Reached only after a complete read, so an earlier mark stays as long as the file cannot be
    // read.
    XmlClearDamaged(FileName);
    return TPingListRead::Read;
}

namespace {

// Text as XML holds it, in UTF-8: "&", "<", the ">" of "]]>" and CR escaped; characters XML 1.0
// cannot hold (other control characters, U+FFFE, U+FFFF, lone surrogates) become U+FFFD.
void appendEscaped(QByteArray &out, const QString &s)
{
    const char16_t *u = reinterpret_cast<const char16_t *>(s.constData());
    const qsizetype n = s.size();
    // Writes the three-byte form of UTF-8, used from 0x800 up to 0xFFFF: 0x20AC becomes E2 82 AC,
    // and the replacement character 0xFFFD becomes EF BF BD.
    auto put3 = [&out](char32_t c) {
        out += char(0xE0 | (c >> 12));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    };
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = u[i];
        if (c < 0x80) {
            if (c >= 0x20) {
                // For ">" the bytes already written are looked at. Since an opening tag ends in
                // ">", a "]]" at the end of the output can only come from this text.
                if (c == '&')
                    out += "&amp;";
                else if (c == '<')
                    out += "&lt;";
                else if (c == '>' && out.endsWith("]]"))
                    out += "&gt;";
                else
                    out += char(c);
            } else if (c == 0x09 || c == 0x0A) {
                out += char(c);
            } else if (c == 0x0D) {
                // Written as a reference because a reader turns a bare CR into LF; this way the CR
                // survives saving and loading.
                out += "&#xd;";
            } else {
                put3(0xFFFD);
            }
        } else if (c < 0x800) {
            // Two bytes up to 0x7FF: 0xE9 gives C3 A9.
            out += char(0xC0 | (c >> 6));
            out += char(0x80 | (c & 0x3F));
        } else if (QChar::isHighSurrogate(c) && i + 1 < n && QChar::isLowSurrogate(u[i + 1])) {
            // A pair of surrogates is one character above 0xFFFF, so the second unit is skipped.
            // D83D DE00 is 0x1F600 and gives F0 9F 98 80.
            const char32_t cp = QChar::surrogateToUcs4(c, u[i + 1]);
            ++i;
            out += char(0xF0 | (cp >> 18));
            out += char(0x80 | ((cp >> 12) & 0x3F));
            out += char(0x80 | ((cp >> 6) & 0x3F));
            out += char(0x80 | (cp & 0x3F));
        } else if (QChar::isSurrogate(c) || c == 0xFFFE || c == 0xFFFF) {
            put3(0xFFFD);
        } else {
            put3(c);
        }
    }
}

void appendNumber(QByteArray &b, qint64 v)
{
    // The longest 64-bit number takes 20 characters with its sign. to_chars writes no end mark, so
    // the length comes from the pointer it returns.
    char buf[24];
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    b.append(buf, qsizetype(r.ptr - buf));
}

void append2(QByteArray &b, int v)
{
    // Meant for 0 to 99, always as two digits: 7 gives "07".
    b += char('0' + v / 10);
    b += char('0' + v % 10);
}

// DateTimeText without the text routines of the date classes: "dd.mm.yyyy[ hh:nn:ss]".
void appendDate(QByteArray &b, TDateTime t)
{
    constexpr qint64 perDay = 86400000;
    // t counts days, with the time of day as the fraction. Rounding to milliseconds first keeps a
    // value just below a full second from losing that second. 1.5 gives one day and 43200000 ms,
    // written as "31.12.1899 12:00:00".
    const qint64 ms = qint64(std::llround(t * double(perDay)));
    qint64 days = ms / perDay, rest = ms % perDay;
    // Division rounds towards zero, so a time before the epoch leaves a negative rest. -0.25 gives
    // day 0 and -21600000 ms, which becomes day -1 and 64800000 ms, or 18:00:00 on 29.12.1899.
    if (rest < 0) {
        rest += perDay;
        --days;
    }
    static const QDate epoch(1899, 12, 30);
    const QDate d = epoch.addDays(days);
    append2(b, d.day());
    b += '.';
    append2(b, d.month());
    b += '.';
    const int y = d.year();
    if (y >= 1000 && y <= 9999)
        appendNumber(b, y);
    else
        b += QByteArray::number(y).rightJustified(4, '0');
    // Fractions of a second are cut off. At midnight the time part is left out, so the value 0 is
    // written as "30.12.1899".
    const qint64 sec = rest / 1000;
    if (sec == 0)
        return;
    b += ' ';
    append2(b, int(sec / 3600));
    b += ':';
    append2(b, int(sec / 60 % 60));
    b += ':';
    append2(b, int(sec % 60));
}

void appendIp(QByteArray &b, qint32 ip)
{
    const quint32 u = quint32(ip);
    appendNumber(b, u >> 24);
    b += '.';
    appendNumber(b, (u >> 16) & 0xFF);
    b += '.';
    appendNumber(b, (u >> 8) & 0xFF);
    b += '.';
    appendNumber(b, u & 0xFF);
}

// The tags of one record kind with their indentation, made once.
struct TTags {
    std::vector<QByteArray> open, close, empty;
    TTags(const std::vector<std::string> &names, const char *indent)
    {
        // The three lists run parallel to the names, so one field number picks the tags of a
        // field. The line end belongs to the closing and the empty tag, which keeps line breaks
        // out of the value.
        for (const std::string &name : names) {
            const QByteArray n = QByteArray::fromStdString(name);
            open.push_back(QByteArray(indent) + '<' + n + '>');
            close.push_back("</" + n + ">\n");
            empty.push_back(QByteArray(indent) + '<' + n + "/>\n");
        }
    }
};

// Writes the fields of one record in the walk's order; bExpanded comes from Expanded.
struct TFieldWriter {
    QByteArray &b;
    const TTags &t;
    bool Expanded = false;
    size_t at = 0;

    void str(const char *, const QString &v)
    {
        // at must go up once per field, also for an empty text, or the following values would land
        // in the wrong tags. Methods that pass their value on to str, number or flag leave the
        // counting to them.
        const size_t f = at++;
        if (v.isEmpty()) {
            b += t.empty[f];
            return;
        }
        b += t.open[f];
        appendEscaped(b, v);
        b += t.close[f];
    }
    void number(qint64 v)
    {
        const size_t f = at++;
        b += t.open[f];
        appendNumber(b, v);
        b += t.close[f];
    }
    void num(const char *, qint32 v) { number(v); }
    template <typename T>
    void kind(const char *, T v)
    {
        number(qint64(v));
    }
    void addrType(const char *, TIpAddrType v) { number(v); }
    void flag(const char *, bool v)
    {
        const size_t f = at++;
        b += t.open[f];
        b += v ? '1' : '0';
        b += t.close[f];
    }
    void expanded(const char *k, bool) { flag(k, Expanded); }
    void date(const char *, TDateTime v)
    {
        const size_t f = at++;
        b += t.open[f];
        appendDate(b, v);
        b += t.close[f];
    }
    void ip(const char *, qint32 v)
    {
        const size_t f = at++;
        b += t.open[f];
        appendIp(b, v);
        b += t.close[f];
    }
    void lines(const char *k, const QStringList *v)
    {
        // Each line gets an LF, the last one too, and the reader takes one LF off the end again.
        // That way a list holding a single empty line comes back as such and differs from an empty
        // list.
        QString text;
        if (v)
            for (const QString &l : *v)
                text += l + QLatin1Char('\n');
        str(k, text);
    }
};

} // namespace

QByteArray SerialisePingList(const QList<PGroupListEntry> &List, const TIsExpanded &IsExpanded)
{
    QByteArray b;
    // A rough guess to spare most of the regrowing; the array still grows if the list needs more.
    b.reserve(4096 + List.size() * 2048);
    b += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    // A list that holds nothing but null pointers is written like an empty one. The short root
    // element reads back without error as a list of no groups.
    bool any = false;
    for (PGroupListEntry g : List)
        any = any || g;
    if (!any) {
        b += "<Zelmora_PingList/>\n";
        return b;
    }
    b += "<Zelmora_PingList>\n";
    // Made at the first call that has a group to write and kept afterwards. The indents of 4 and 8
    // blanks fit the fixed lines written around the fields below.
    static const TTags gt(GroupNames(), "    ");
    static const TTags et(EntryNames(), "        ");
    for (PGroupListEntry g : List) {
        if (!g)
            continue;
        b += "  <GroupEntry>\n";
        // IsExpanded, if given, knows the present state of the group on screen; otherwise the
        // record's own value is saved.
        TFieldWriter o{b, gt, IsExpanded ? IsExpanded(g) : g->bExpanded};
        walkGroup(o, std::as_const(*g));
        const TPingEntries *pe = g->PingEntries;
        if (!pe || pe->Count() == 0) {
            // Must be written even without entries, because the reader drops a group that has no
            // such element.
            b += "    <PingEntries/>\n";
        } else {
            b += "    <PingEntries>\n";
            for (qsizetype i = 0; i < pe->Count(); ++i) {
                const PPingListEntry e = pe->Entry(i);
                if (!e)
                    continue;
                b += "      <PingEntry>\n";
                // A new writer for each entry, so its field count starts at 0 again.
                TFieldWriter w{b, et};
                walkEntry(w, std::as_const(*e));
                b += "      </PingEntry>\n";
            }
            b += "    </PingEntries>\n";
        }
        b += "  </GroupEntry>\n";
    }
    b += "</Zelmora_PingList>\n";
    return b;
}

bool WritePingListFile(const QString &FileName, const QList<PGroupListEntry> &List, const TIsExpanded &IsExpanded,
                       QString *Error)
{
    // The whole text is built in memory before the file is touched; the saving itself and its
    // error text are left to XmlListSaveBytes.
    return XmlListSaveBytes(SerialisePingList(List, IsExpanded), FileName, Error);
}

} // namespace zeltoolbox
