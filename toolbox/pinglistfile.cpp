#include "toolbox/pinglistfile.h"

#include "platform/XmlList.h"

#include <QFile>
#include <QFileInfo>
#include <QXmlStreamReader>
#include <QStringDecoder>
#include <array>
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

// Group fields in the order written.
enum TGroupField {
    gsName,
    gsInfo,
    gbActive,
    gbExpanded,
    gbAuto,
    giInterval,
    gbMonitor,
    gbNagiosPing,
    gbNagiosIp,
    gbNagiosDp1,
    gbNagiosDp2,
    gActPreProcIdx,
    gActPreProcParam,
    gActProcAct,
    giSequence,
    giSequenceTime,
    gbForceProc,
    gbSetStatus,
    gbStartOk,
    giDataError,
    gbDoubleIp,
    gbSeconds,
    gbEmailIcmp,
    gbEmailIp,
    gec_bActive,
    gec_bStateOk,
    gec_bTimeBased,
    gec_bSingleMail,
    gec_accountIdx,
    gec_eventThresh,
    gec_timeThresh,
    gec_iLevel,
    gec_sSubject,
    gec_receiverList,
    gCount
};
const std::array<QString, gCount> GroupNames = {
    QStringLiteral("sName"),           QStringLiteral("sInfo"),         QStringLiteral("bActive"),
    QStringLiteral("bExpanded"),       QStringLiteral("bAuto"),         QStringLiteral("iInterval"),
    QStringLiteral("bMonitor"),        QStringLiteral("bNagiosPing"),   QStringLiteral("bNagiosIp"),
    QStringLiteral("bNagiosDp1"),      QStringLiteral("bNagiosDp2"),    QStringLiteral("ActPreProcIdx"),
    QStringLiteral("ActPreProcParam"), QStringLiteral("ActProcAct"),    QStringLiteral("iSequence"),
    QStringLiteral("iSequenceTime"),   QStringLiteral("bForceProc"),    QStringLiteral("bSetStatus"),
    QStringLiteral("bStartOk"),        QStringLiteral("iDataError"),    QStringLiteral("bDoubleIp"),
    QStringLiteral("bSeconds"),        QStringLiteral("bEmailIcmp"),    QStringLiteral("bEmailIp"),
    QStringLiteral("ec_bActive"),      QStringLiteral("ec_bStateOk"),   QStringLiteral("ec_bTimeBased"),
    QStringLiteral("ec_bSingleMail"),  QStringLiteral("ec_accountIdx"), QStringLiteral("ec_eventThresh"),
    QStringLiteral("ec_timeThresh"),   QStringLiteral("ec_iLevel"),     QStringLiteral("ec_sSubject"),
    QStringLiteral("ec_receiverList")};

// Entry fields in the order written.
enum TEntryField {
    ebActive,
    esDescr,
    esInfo,
    eipAddr,
    ebActivePing,
    eiTimeout,
    elastPing,
    eiCount,
    eiTtl,
    eres_successCount,
    eres_pingCount,
    eresname,
    emacresname,
    emac,
    ebArp,
    ebResolve,
    ebDisableMonitor,
    eiMacTime,
    ebMonitor,
    ebNagiosPing,
    ebNagiosIp,
    ebNagiosDp1,
    ebNagiosDp2,
    ebNotfyIcmp,
    ebNotfyIp,
    estatLastPingOk,
    estatLastDp1Ok,
    estatLastDp2Ok,
    estatLastError,
    eActPreProcIdx,
    eActPreProcParam,
    eActProcAct,
    eiSequence,
    eiSequenceTime,
    ebForceProc,
    ebSetStatus,
    ebStartOk,
    eiDataError,
    eIpAddrType,
    esUri,
    esIp6,
    ebActiveIp,
    eipProtocol,
    ebClient,
    eipPort,
    eiTimeoutIp,
    ebBindIp,
    eiBindIpIp,
    eiBindPortIp,
    ebSendIp,
    ebSendBin,
    esSendMsg,
    eipActPreProcIdx,
    eipActPreProcParam,
    eipActProcAct,
    eipSequence,
    eipSequenceTime,
    ebForceIpPing,
    ebHttpPost,
    eiRcvdBytes,
    estatLastIpPingOk,
    estatLastDpIcmp,
    estatLastDpIp,
    ebDataEval,
    eiDataTimeOut,
    eipDataError,
    eEvalRuleIdx,
    eipForceActionProc,
    ebSetStatusActionProc,
    ebIpStartOk,
    eCount
};
const std::array<QString, eCount> EntryNames = {QStringLiteral("bActive"),
                                                QStringLiteral("sDescr"),
                                                QStringLiteral("sInfo"),
                                                QStringLiteral("ipAddr"),
                                                QStringLiteral("bActivePing"),
                                                QStringLiteral("iTimeout"),
                                                QStringLiteral("lastPing"),
                                                QStringLiteral("iCount"),
                                                QStringLiteral("iTtl"),
                                                QStringLiteral("res_successCount"),
                                                QStringLiteral("res_pingCount"),
                                                QStringLiteral("resname"),
                                                QStringLiteral("macresname"),
                                                QStringLiteral("mac"),
                                                QStringLiteral("bArp"),
                                                QStringLiteral("bResolve"),
                                                QStringLiteral("bDisableMonitor"),
                                                QStringLiteral("iMacTime"),
                                                QStringLiteral("bMonitor"),
                                                QStringLiteral("bNagiosPing"),
                                                QStringLiteral("bNagiosIp"),
                                                QStringLiteral("bNagiosDp1"),
                                                QStringLiteral("bNagiosDp2"),
                                                QStringLiteral("bNotfyIcmp"),
                                                QStringLiteral("bNotfyIp"),
                                                QStringLiteral("statLastPingOk"),
                                                QStringLiteral("statLastDp1Ok"),
                                                QStringLiteral("statLastDp2Ok"),
                                                QStringLiteral("statLastError"),
                                                QStringLiteral("ActPreProcIdx"),
                                                QStringLiteral("ActPreProcParam"),
                                                QStringLiteral("ActProcAct"),
                                                QStringLiteral("iSequence"),
                                                QStringLiteral("iSequenceTime"),
                                                QStringLiteral("bForceProc"),
                                                QStringLiteral("bSetStatus"),
                                                QStringLiteral("bStartOk"),
                                                QStringLiteral("iDataError"),
                                                QStringLiteral("IpAddrType"),
                                                QStringLiteral("sUri"),
                                                QStringLiteral("sIp6"),
                                                QStringLiteral("bActiveIp"),
                                                QStringLiteral("ipProtocol"),
                                                QStringLiteral("bClient"),
                                                QStringLiteral("ipPort"),
                                                QStringLiteral("iTimeoutIp"),
                                                QStringLiteral("bBindIp"),
                                                QStringLiteral("iBindIpIp"),
                                                QStringLiteral("iBindPortIp"),
                                                QStringLiteral("bSendIp"),
                                                QStringLiteral("bSendBin"),
                                                QStringLiteral("sSendMsg"),
                                                QStringLiteral("ipActPreProcIdx"),
                                                QStringLiteral("ipActPreProcParam"),
                                                QStringLiteral("ipActProcAct"),
                                                QStringLiteral("ipSequence"),
                                                QStringLiteral("ipSequenceTime"),
                                                QStringLiteral("bForceIpPing"),
                                                QStringLiteral("bHttpPost"),
                                                QStringLiteral("iRcvdBytes"),
                                                QStringLiteral("statLastIpPingOk"),
                                                QStringLiteral("statLastDpIcmp"),
                                                QStringLiteral("statLastDpIp"),
                                                QStringLiteral("bDataEval"),
                                                QStringLiteral("iDataTimeOut"),
                                                QStringLiteral("ipDataError"),
                                                QStringLiteral("EvalRuleIdx"),
                                                QStringLiteral("ipForceActionProc"),
                                                QStringLiteral("bSetStatusActionProc"),
                                                QStringLiteral("bIpStartOk")};

// The names as bytes (the reader's keys and the writer's tags).
template <size_t N>
std::array<std::string, N> latin1(const std::array<QString, N> &names)
{
    std::array<std::string, N> out;
    for (size_t i = 0; i < N; ++i)
        out[i] = names[i].toStdString();
    return out;
}
const std::array<std::string, gCount> &GroupNamesLatin1()
{
    static const std::array<std::string, gCount> n = latin1(GroupNames);
    return n;
}
const std::array<std::string, eCount> &EntryNamesLatin1()
{
    static const std::array<std::string, eCount> n = latin1(EntryNames);
    return n;
}

// The texts of one record's fields: the first element of each name; null = missing.
template <size_t N>
struct TFields {
    std::array<QString, N> text;
    void clear()
    {
        for (QString &s : text)
            s = QString();
    }
    const QString *get(int f) const { return text[f].isEmpty() ? nullptr : &text[f]; }
};

void takeInt(const QString *t, qint32 &v)
{
    if (!t)
        return;
    bool ok = false;
    const int x = t->toInt(&ok, 10);
    if (ok)
        v = x;
}
void takeBool(const QString *t, bool &v)
{
    qint32 x = 0;
    bool ok = false;
    if (!t)
        return;
    x = t->toInt(&ok, 10);
    if (ok)
        v = (x & 0xFF) != 0;
}
void takeStr(const QString *t, QString &v)
{
    if (t)
        v = *t;
}
void takeDate(const QString *t, TDateTime &v)
{
    if (t)
        ParseDateTimeText(*t, v);
}
template <typename E>
void takeEnum(const QString *t, E &v)
{
    qint32 x = qint32(v);
    takeInt(t, x);
    v = E(x);
}

// A processor whose idx the processor list lacks is switched off.
void checkProcessor(TDataProcessor &p)
{
    if (!FindPreProcByIdx(p.ActPreProcIdx, &ProcessorList)) {
        p.ActPreProcIdx = -1;
        p.ActProcAct = false;
        p.ActPreProcParam.clear();
    }
}

void applyGroup(TGroupListEntry &g, const TFields<gCount> &f)
{
    takeStr(f.get(gsName), g.sName);
    takeStr(f.get(gsInfo), g.sInfo);
    takeBool(f.get(gbActive), g.bActive);
    takeBool(f.get(gbExpanded), g.bExpanded);
    takeBool(f.get(gbAuto), g.bAuto);
    takeInt(f.get(giInterval), g.iInterval);
    takeBool(f.get(gbMonitor), g.bMonitor);
    takeBool(f.get(gbNagiosPing), g.bNagiosPing);
    takeBool(f.get(gbNagiosIp), g.bNagiosIp);
    takeBool(f.get(gbNagiosDp1), g.bNagiosDp1);
    takeBool(f.get(gbNagiosDp2), g.bNagiosDp2);
    TDataProcessor &p = g.DataProcessor;
    takeInt(f.get(gActPreProcIdx), p.ActPreProcIdx);
    takeStr(f.get(gActPreProcParam), p.ActPreProcParam);
    takeBool(f.get(gActProcAct), p.ActProcAct);
    takeInt(f.get(giSequence), p.iSequence);
    takeInt(f.get(giSequenceTime), p.iSequenceTime);
    takeBool(f.get(gbForceProc), p.bForceProc);
    takeBool(f.get(gbSetStatus), p.bSetStatus);
    takeBool(f.get(gbStartOk), p.bStartOk);
    takeInt(f.get(giDataError), p.iDataError);
    checkProcessor(p);
    takeBool(f.get(gbDoubleIp), g.bDoubleIp);
    takeBool(f.get(gbSeconds), g.bSeconds);
    takeBool(f.get(gbEmailIcmp), g.bEmailIcmp);
    takeBool(f.get(gbEmailIp), g.bEmailIp);
    TEmailConfig &ec = g.EmailConfig;
    takeBool(f.get(gec_bActive), ec.bActive);
    takeBool(f.get(gec_bStateOk), ec.bStateOk);
    takeBool(f.get(gec_bTimeBased), ec.bTimeBased);
    takeBool(f.get(gec_bSingleMail), ec.bSingleMail);
    takeInt(f.get(gec_accountIdx), ec.accountIdx);
    takeInt(f.get(gec_eventThresh), ec.eventThresh);
    takeInt(f.get(gec_timeThresh), ec.timeThresh);
    takeEnum(f.get(gec_iLevel), ec.iLevel);
    takeStr(f.get(gec_sSubject), ec.sSubject);
    if (const QString *t = f.get(gec_receiverList)) {
        // Lines end at LF, CR or CR LF; a last line end adds no empty line.
        QString s = *t;
        s.replace(QLatin1String("\r\n"), QLatin1String("\n"));
        s.replace(QLatin1Char('\r'), QLatin1Char('\n'));
        if (s.endsWith(QLatin1Char('\n')))
            s.chop(1);
        *ec.receiverList = s.split(QLatin1Char('\n'));
    }
}

// False for an entry that is not kept (unknown address type).
bool applyEntry(TPingListEntry &e, const TFields<eCount> &f)
{
    takeBool(f.get(ebActive), e.bActive);
    takeStr(f.get(esDescr), e.sDescr);
    takeStr(f.get(esInfo), e.sInfo);
    if (const QString *t = f.get(eipAddr))
        e.ipAddr = StrToIp(*t);
    takeBool(f.get(ebActivePing), e.bActivePing);
    takeInt(f.get(eiTimeout), e.iTimeout);
    takeDate(f.get(elastPing), e.lastPing);
    takeInt(f.get(eiCount), e.iCount);
    takeInt(f.get(eiTtl), e.iTtl);
    takeStr(f.get(eresname), e.resname);
    takeStr(f.get(emacresname), e.macresname);
    takeStr(f.get(emac), e.mac);
    takeBool(f.get(ebArp), e.bArp);
    takeBool(f.get(ebResolve), e.bResolve);
    takeBool(f.get(ebDisableMonitor), e.bDisableMonitor);
    takeDate(f.get(eiMacTime), e.iMacTime);
    takeBool(f.get(ebMonitor), e.bMonitor);
    takeBool(f.get(ebNagiosPing), e.bNagiosPing);
    takeBool(f.get(ebNagiosIp), e.bNagiosIp);
    takeBool(f.get(ebNagiosDp1), e.bNagiosDp1);
    takeBool(f.get(ebNagiosDp2), e.bNagiosDp2);
    takeBool(f.get(ebNotfyIcmp), e.bNotfyIcmp);
    takeBool(f.get(ebNotfyIp), e.bNotfyIp);
    TPingStatistics &st = e.Statistics;
    takeDate(f.get(estatLastPingOk), st.statLastPingOk);
    takeDate(f.get(estatLastDp1Ok), st.statLastDp1Ok);
    takeDate(f.get(estatLastDp2Ok), st.statLastDp2Ok);
    takeDate(f.get(estatLastError), st.statLastError);
    TDataProcessor &p = e.DataProcessor;
    takeInt(f.get(eActPreProcIdx), p.ActPreProcIdx);
    takeStr(f.get(eActPreProcParam), p.ActPreProcParam);
    takeBool(f.get(eActProcAct), p.ActProcAct);
    takeInt(f.get(eiSequence), p.iSequence);
    takeInt(f.get(eiSequenceTime), p.iSequenceTime);
    takeBool(f.get(ebForceProc), p.bForceProc);
    takeBool(f.get(ebSetStatus), p.bSetStatus);
    takeBool(f.get(ebStartOk), p.bStartOk);
    takeInt(f.get(eiDataError), p.iDataError);
    checkProcessor(p);
    qint32 addrType = e.IpAddrType;
    takeInt(f.get(eIpAddrType), addrType);
    takeStr(f.get(esUri), e.sUri);
    takeStr(f.get(esIp6), e.sIp6);
    TIpPing &ip = e.IpPing;
    takeBool(f.get(ebActiveIp), ip.bActiveIp);
    takeEnum(f.get(eipProtocol), ip.ipProtocol);
    takeBool(f.get(ebClient), ip.bClient);
    takeInt(f.get(eipPort), ip.ipPort);
    takeInt(f.get(eiTimeoutIp), ip.iTimeoutIp);
    takeBool(f.get(ebBindIp), ip.bBindIp);
    takeInt(f.get(eiBindIpIp), ip.iBindIpIp);
    takeInt(f.get(eiBindPortIp), ip.iBindPortIp);
    takeBool(f.get(ebSendIp), ip.bSendIp);
    takeBool(f.get(ebSendBin), ip.bSendBin);
    takeStr(f.get(esSendMsg), ip.sSendMsg);
    TDataProcessor &q = ip.DataProcessor;
    takeInt(f.get(eipActPreProcIdx), q.ActPreProcIdx);
    takeStr(f.get(eipActPreProcParam), q.ActPreProcParam);
    takeBool(f.get(eipActProcAct), q.ActProcAct);
    takeInt(f.get(eipSequence), q.iSequence);
    takeInt(f.get(eipSequenceTime), q.iSequenceTime);
    takeBool(f.get(ebForceIpPing), ip.bForceIpPing);
    takeBool(f.get(ebHttpPost), ip.bHttpPost);
    takeInt(f.get(eiRcvdBytes), ip.iRcvdBytes);
    takeDate(f.get(estatLastIpPingOk), st.statLastIpPingOk);
    takeDate(f.get(estatLastDpIcmp), st.statLastDpIcmp);
    takeDate(f.get(estatLastDpIp), st.statLastDpIp);
    takeBool(f.get(ebDataEval), ip.bDataEval);
    takeInt(f.get(eiDataTimeOut), ip.iDataTimeOut);
    takeInt(f.get(eipDataError), q.iDataError);
    takeInt(f.get(eEvalRuleIdx), ip.EvalRuleIdx);
    takeBool(f.get(eipForceActionProc), q.bForceProc);
    takeBool(f.get(ebSetStatusActionProc), q.bSetStatus);
    takeBool(f.get(ebIpStartOk), q.bStartOk);
    checkProcessor(q);
    if (addrType < ipt4 || addrType > iptUri)
        return false;
    e.IpAddrType = TIpAddrType(addrType);
    return true;
}

} // namespace

namespace {

// The reader's state over the element events of the file (either driver below feeds it).
// Levels: 1 root, 2 group, 3 group field or PingEntries, 4 PingEntry, 5 entry field.
class TListBuilder {
public:
    TListBuilder(qsizetype base) : m_base(base) {}
    ~TListBuilder() { dropAll(); }

    void start(std::string_view name)
    {
        ++depth;
        if (depth == 1) {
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
            field = -1;
            inEntries = false;
            if (name == "PingEntries") {
                // The first "PingEntries" counts.
                inEntries = !hasEntries;
                hasEntries = true;
            } else {
                const auto it = groupIndex().find(name);
                if (it != groupIndex().end() && gf.text[it->second].isNull()) {
                    field = it->second;
                    text.clear();
                }
            }
        } else if (depth == 4 && g && inEntries) {
            if (name == "PingEntry") {
                e = new TPingListEntry;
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
        if (depth == 5 && e && field >= 0) {
            ef.text[field] = text.isEmpty() ? QStringLiteral("") : text;
            field = -1;
        } else if (depth == 4 && e) {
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
    void chars(QStringView t) { text += t; }
    int depthNow() const { return depth; }
    QList<PGroupListEntry> take()
    {
        QList<PGroupListEntry> out = read;
        read.clear();
        return out;
    }

private:
    static const std::unordered_map<std::string_view, int> &groupIndex()
    {
        static const std::unordered_map<std::string_view, int> h = [] {
            std::unordered_map<std::string_view, int> m;
            for (int i = 0; i < gCount; ++i)
                m.emplace(GroupNamesLatin1()[i], i);
            return m;
        }();
        return h;
    }
    static const std::unordered_map<std::string_view, int> &entryIndex()
    {
        static const std::unordered_map<std::string_view, int> h = [] {
            std::unordered_map<std::string_view, int> m;
            for (int i = 0; i < eCount; ++i)
                m.emplace(EntryNamesLatin1()[i], i);
            return m;
        }();
        return h;
    }
    void dropAll()
    {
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
    PGroupListEntry g = nullptr;
    bool hasEntries = false;
    PPingListEntry e = nullptr;
    TFields<gCount> gf;
    TFields<eCount> ef;
    int field = -1;
    bool inEntries = false;
    QString text;
    QList<PGroupListEntry> read;
};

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
                if (b.wantsText() && !text(s, p))
                    return m_unusual ? TScan::Unusual : fail(error, "bad reference");
                continue;
            }
            if (end - p >= 4 && p[1] == '!' && p[2] == '-' && p[3] == '-') {
                const char *q = find(p + 4, "-->");
                if (!q)
                    return fail(error, "comment not closed");
                p = q + 3;
                continue;
            }
            if (end - p >= 2 && p[1] == '?') {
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
            if (q >= end || *q != '>')
                return TScan::Unusual; // attributes
            if (stack.empty()) {
                if (rootSeen)
                    return fail(error, "a second root element");
                rootSeen = true;
            }
            if (int(stack.size()) >= XmlMaxDepth)
                return fail(error, "elements nested too deeply");
            b.start(name);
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
        b.chars(m_buf);
        return true;
    }
    bool flush(const char *s, const char *e)
    {
        if (s >= e)
            return true;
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
            if (b.depthNow() + 1 > XmlMaxDepth) {
                r.raiseError(QStringLiteral("elements nested too deeply"));
                break;
            }
            b.start(r.name().toUtf8().toStdString());
        } else if (tt == QXmlStreamReader::EndElement) {
            b.end();
        } else if (tt == QXmlStreamReader::Characters) {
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
        TListBuilder b(List.size());
        QString err;
        switch (TPlainScan(Data, b).run(&err)) {
        case TScan::Done: List.append(b.take()); return true;
        case TScan::Error:
            if (Error)
                *Error = err;
            return false;
        case TScan::Unusual: break;
        }
    }
    TListBuilder b(List.size());
    if (!streamRead(Data, b, Error))
        return false;
    List.append(b.take());
    return true;
}

TPingListRead ReadPingListFile(const QString &FileName, QList<PGroupListEntry> &List, QString *Error)
{
    const QFileInfo fi(FileName);
    if (FileName.isEmpty() || !fi.exists())
        return TPingListRead::Missing;
    QFile f(FileName);
    if (fi.isDir() || !f.open(QIODevice::ReadOnly)) {
        if (Error)
            *Error = f.errorString();
        XmlMarkDamaged(FileName);
        return TPingListRead::Failed;
    }
    const QByteArray data = f.readAll();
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
    auto put3 = [&out](char32_t c) {
        out += char(0xE0 | (c >> 12));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    };
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = u[i];
        if (c < 0x80) {
            if (c >= 0x20) {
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
                out += "&#xd;";
            } else {
                put3(0xFFFD);
            }
        } else if (c < 0x800) {
            out += char(0xC0 | (c >> 6));
            out += char(0x80 | (c & 0x3F));
        } else if (QChar::isHighSurrogate(c) && i + 1 < n && QChar::isLowSurrogate(u[i + 1])) {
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
    char buf[24];
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    b.append(buf, qsizetype(r.ptr - buf));
}

void append2(QByteArray &b, int v)
{
    b += char('0' + v / 10);
    b += char('0' + v % 10);
}

// DateTimeText without the text routines of the date classes: "dd.mm.yyyy[ hh:nn:ss]".
void appendDate(QByteArray &b, TDateTime t)
{
    constexpr qint64 perDay = 86400000;
    const qint64 ms = qint64(std::llround(t * double(perDay)));
    qint64 days = ms / perDay, rest = ms % perDay;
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
template <size_t N>
struct TTags {
    std::array<QByteArray, N> open, close, empty;
    TTags(const std::array<std::string, N> &names, const char *indent)
    {
        for (size_t i = 0; i < N; ++i) {
            const QByteArray n = QByteArray::fromStdString(names[i]);
            open[i] = QByteArray(indent) + '<' + n + '>';
            close[i] = "</" + n + ">\n";
            empty[i] = QByteArray(indent) + '<' + n + "/>\n";
        }
    }
};

template <size_t N>
struct TOut {
    QByteArray &b;
    const TTags<N> &t;
    void str(int f, const QString &v)
    {
        if (v.isEmpty()) {
            b += t.empty[f];
            return;
        }
        b += t.open[f];
        appendEscaped(b, v);
        b += t.close[f];
    }
    void num(int f, qint64 v)
    {
        b += t.open[f];
        appendNumber(b, v);
        b += t.close[f];
    }
    void flag(int f, bool v)
    {
        b += t.open[f];
        b += v ? '1' : '0';
        b += t.close[f];
    }
    void date(int f, TDateTime v)
    {
        b += t.open[f];
        appendDate(b, v);
        b += t.close[f];
    }
    void ip(int f, qint32 v)
    {
        b += t.open[f];
        appendIp(b, v);
        b += t.close[f];
    }
};

} // namespace

QByteArray SerialisePingList(const QList<PGroupListEntry> &List, const TIsExpanded &IsExpanded)
{
    QByteArray b;
    b.reserve(4096 + List.size() * 2048);
    b += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    bool any = false;
    for (PGroupListEntry g : List)
        any = any || g;
    if (!any) {
        b += "<Zelmora_PingList/>\n";
        return b;
    }
    b += "<Zelmora_PingList>\n";
    static const TTags<gCount> gt(GroupNamesLatin1(), "    ");
    static const TTags<eCount> et(EntryNamesLatin1(), "        ");
    for (PGroupListEntry g : List) {
        if (!g)
            continue;
        b += "  <GroupEntry>\n";
        TOut<gCount> o{b, gt};
        o.str(gsName, g->sName);
        o.str(gsInfo, g->sInfo);
        o.flag(gbActive, g->bActive);
        o.flag(gbExpanded, IsExpanded ? IsExpanded(g) : g->bExpanded);
        o.flag(gbAuto, g->bAuto);
        o.num(giInterval, g->iInterval);
        o.flag(gbMonitor, g->bMonitor);
        o.flag(gbNagiosPing, g->bNagiosPing);
        o.flag(gbNagiosIp, g->bNagiosIp);
        o.flag(gbNagiosDp1, g->bNagiosDp1);
        o.flag(gbNagiosDp2, g->bNagiosDp2);
        const TDataProcessor &p = g->DataProcessor;
        o.num(gActPreProcIdx, p.ActPreProcIdx);
        o.str(gActPreProcParam, p.ActPreProcParam);
        o.flag(gActProcAct, p.ActProcAct);
        o.num(giSequence, p.iSequence);
        o.num(giSequenceTime, p.iSequenceTime);
        o.flag(gbForceProc, p.bForceProc);
        o.flag(gbSetStatus, p.bSetStatus);
        o.flag(gbStartOk, p.bStartOk);
        o.num(giDataError, p.iDataError);
        o.flag(gbDoubleIp, g->bDoubleIp);
        o.flag(gbSeconds, g->bSeconds);
        o.flag(gbEmailIcmp, g->bEmailIcmp);
        o.flag(gbEmailIp, g->bEmailIp);
        const TEmailConfig &ec = g->EmailConfig;
        o.flag(gec_bActive, ec.bActive);
        o.flag(gec_bStateOk, ec.bStateOk);
        o.flag(gec_bTimeBased, ec.bTimeBased);
        o.flag(gec_bSingleMail, ec.bSingleMail);
        o.num(gec_accountIdx, ec.accountIdx);
        o.num(gec_eventThresh, ec.eventThresh);
        o.num(gec_timeThresh, ec.timeThresh);
        o.num(gec_iLevel, ec.iLevel);
        o.str(gec_sSubject, ec.sSubject);
        QString lines;
        if (ec.receiverList)
            for (const QString &l : *ec.receiverList)
                lines += l + QLatin1Char('\n');
        o.str(gec_receiverList, lines);
        const TPingEntries *pe = g->PingEntries;
        if (!pe || pe->Count() == 0) {
            b += "    <PingEntries/>\n";
        } else {
            b += "    <PingEntries>\n";
            for (qsizetype i = 0; i < pe->Count(); ++i) {
                const PPingListEntry e = pe->Entry(i);
                if (!e)
                    continue;
                b += "      <PingEntry>\n";
                TOut<eCount> w{b, et};
                w.flag(ebActive, e->bActive);
                w.str(esDescr, e->sDescr);
                w.str(esInfo, e->sInfo);
                w.ip(eipAddr, e->ipAddr);
                w.flag(ebActivePing, e->bActivePing);
                w.num(eiTimeout, e->iTimeout);
                w.date(elastPing, e->lastPing);
                w.num(eiCount, e->iCount);
                w.num(eiTtl, e->iTtl);
                w.num(eres_successCount, e->PingResult.successCount);
                w.num(eres_pingCount, e->PingResult.pingCount);
                w.str(eresname, e->resname);
                w.str(emacresname, e->macresname);
                w.str(emac, e->mac);
                w.flag(ebArp, e->bArp);
                w.flag(ebResolve, e->bResolve);
                w.flag(ebDisableMonitor, e->bDisableMonitor);
                w.date(eiMacTime, e->iMacTime);
                w.flag(ebMonitor, e->bMonitor);
                w.flag(ebNagiosPing, e->bNagiosPing);
                w.flag(ebNagiosIp, e->bNagiosIp);
                w.flag(ebNagiosDp1, e->bNagiosDp1);
                w.flag(ebNagiosDp2, e->bNagiosDp2);
                w.flag(ebNotfyIcmp, e->bNotfyIcmp);
                w.flag(ebNotfyIp, e->bNotfyIp);
                const TPingStatistics &st = e->Statistics;
                w.date(estatLastPingOk, st.statLastPingOk);
                w.date(estatLastDp1Ok, st.statLastDp1Ok);
                w.date(estatLastDp2Ok, st.statLastDp2Ok);
                w.date(estatLastError, st.statLastError);
                const TDataProcessor &dp = e->DataProcessor;
                w.num(eActPreProcIdx, dp.ActPreProcIdx);
                w.str(eActPreProcParam, dp.ActPreProcParam);
                w.flag(eActProcAct, dp.ActProcAct);
                w.num(eiSequence, dp.iSequence);
                w.num(eiSequenceTime, dp.iSequenceTime);
                w.flag(ebForceProc, dp.bForceProc);
                w.flag(ebSetStatus, dp.bSetStatus);
                w.flag(ebStartOk, dp.bStartOk);
                w.num(eiDataError, dp.iDataError);
                w.num(eIpAddrType, e->IpAddrType);
                w.str(esUri, e->sUri);
                w.str(esIp6, e->sIp6);
                const TIpPing &ip = e->IpPing;
                w.flag(ebActiveIp, ip.bActiveIp);
                w.num(eipProtocol, ip.ipProtocol);
                w.flag(ebClient, ip.bClient);
                w.num(eipPort, ip.ipPort);
                w.num(eiTimeoutIp, ip.iTimeoutIp);
                w.flag(ebBindIp, ip.bBindIp);
                w.num(eiBindIpIp, ip.iBindIpIp);
                w.num(eiBindPortIp, ip.iBindPortIp);
                w.flag(ebSendIp, ip.bSendIp);
                w.flag(ebSendBin, ip.bSendBin);
                w.str(esSendMsg, ip.sSendMsg);
                const TDataProcessor &q = ip.DataProcessor;
                w.num(eipActPreProcIdx, q.ActPreProcIdx);
                w.str(eipActPreProcParam, q.ActPreProcParam);
                w.flag(eipActProcAct, q.ActProcAct);
                w.num(eipSequence, q.iSequence);
                w.num(eipSequenceTime, q.iSequenceTime);
                w.flag(ebForceIpPing, ip.bForceIpPing);
                w.flag(ebHttpPost, ip.bHttpPost);
                w.num(eiRcvdBytes, ip.iRcvdBytes);
                w.date(estatLastIpPingOk, st.statLastIpPingOk);
                w.date(estatLastDpIcmp, st.statLastDpIcmp);
                w.date(estatLastDpIp, st.statLastDpIp);
                w.flag(ebDataEval, ip.bDataEval);
                w.num(eiDataTimeOut, ip.iDataTimeOut);
                w.num(eipDataError, q.iDataError);
                w.num(eEvalRuleIdx, ip.EvalRuleIdx);
                w.flag(eipForceActionProc, q.bForceProc);
                w.flag(ebSetStatusActionProc, q.bSetStatus);
                w.flag(ebIpStartOk, q.bStartOk);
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
    return XmlListSaveBytes(SerialisePingList(List, IsExpanded), FileName, Error);
}

} // namespace zeltoolbox
