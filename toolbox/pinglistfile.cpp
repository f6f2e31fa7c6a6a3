#include "toolbox/pinglistfile.h"

#include "platform/XmlList.h"

#include <QFile>
#include <QFileInfo>
#include <QXmlStreamReader>
#include <array>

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

template <size_t N>
QHash<QString, int> indexOf(const std::array<QString, N> &names)
{
    QHash<QString, int> h;
    for (size_t i = 0; i < N; ++i)
        h.insert(names[i], int(i));
    return h;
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

bool ReadPingListData(const QByteArray &Data, QList<PGroupListEntry> &List, QString *Error)
{
    static const QHash<QString, int> groupIndex = indexOf(GroupNames);
    static const QHash<QString, int> entryIndex = indexOf(EntryNames);
    QList<PGroupListEntry> read;
    QXmlStreamReader r(Data);
    // Levels: 1 root, 2 group, 3 group field or PingEntries, 4 PingEntry, 5 entry field.
    int depth = 0;
    bool rootOk = false;
    PGroupListEntry g = nullptr;
    bool hasEntries = false;
    PPingListEntry e = nullptr;
    TFields<gCount> gf;
    TFields<eCount> ef;
    int field = -1; // the field being collected (level 3 or 5), -1 none
    bool inEntries = false;
    QString text;
    const qsizetype base = List.size();
    auto dropAll = [&] {
        delete e;
        ReleaseGroupEntry(g, nullptr, -1);
        for (PGroupListEntry x : read)
            ReleaseGroupEntry(x, nullptr, -1);
        read.clear();
        e = nullptr;
        g = nullptr;
    };
    while (!r.atEnd()) {
        const QXmlStreamReader::TokenType tt = r.readNext();
        if (tt == QXmlStreamReader::StartElement) {
            ++depth;
            if (depth > XmlMaxDepth) {
                r.raiseError(QStringLiteral("elements nested too deeply"));
                break;
            }
            if (depth == 1) {
                rootOk = r.name() == RootTag;
            } else if (!rootOk) {
            } else if (depth == 2) {
                if (r.name() == GroupTag) {
                    g = new TGroupListEntry;
                    InitGroupEntry(g, base + read.size());
                    gf.clear();
                    hasEntries = false;
                }
            } else if (depth == 3 && g) {
                field = -1;
                inEntries = false;
                if (r.name() == EntriesTag) {
                    // The first "PingEntries" counts.
                    inEntries = !hasEntries;
                    hasEntries = true;
                } else {
                    const auto it = groupIndex.constFind(r.name().toString());
                    if (it != groupIndex.constEnd() && gf.text[it.value()].isNull()) {
                        field = it.value();
                        text.clear();
                    }
                }
            } else if (depth == 4 && g && inEntries) {
                if (r.name() == EntryTag) {
                    e = new TPingListEntry;
                    InitPingListEntry(g, e);
                    ef.clear();
                }
            } else if (depth == 5 && e) {
                field = -1;
                const auto it = entryIndex.constFind(r.name().toString());
                if (it != entryIndex.constEnd() && ef.text[it.value()].isNull()) {
                    field = it.value();
                    text.clear();
                }
            }
        } else if (tt == QXmlStreamReader::EndElement) {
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
        } else if (tt == QXmlStreamReader::Characters) {
            if (field >= 0 && ((depth == 3 && g) || (depth == 5 && e)))
                text += r.text();
        } else if (tt == QXmlStreamReader::DTD || tt == QXmlStreamReader::EntityReference) {
            r.raiseError(QStringLiteral("DTD or entity reference in the list"));
            break;
        }
    }
    if (r.hasError()) {
        if (Error)
            *Error =
                QStringLiteral("line %1, column %2: %3").arg(r.lineNumber()).arg(r.columnNumber()).arg(r.errorString());
        dropAll();
        return false;
    }
    // The empty-text marker: a field that was present but empty stays at its initial value.
    List.append(read);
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

// Text as XML holds it: "&", "<", the ">" of "]]>" and CR escaped; control characters XML 1.0
// cannot hold become U+FFFD.
void appendEscaped(QByteArray &out, const QString &s)
{
    const QByteArray u = s.toUtf8();
    const char *p = u.constData();
    const qsizetype n = u.size();
    for (qsizetype i = 0; i < n; ++i) {
        const unsigned char c = static_cast<unsigned char>(p[i]);
        if (c < 0x20) {
            if (c == 0x09 || c == 0x0A)
                out += char(c);
            else if (c == 0x0D)
                out += "&#xd;";
            else
                out += "\xEF\xBF\xBD";
        } else if (c == '&') {
            out += "&amp;";
        } else if (c == '<') {
            out += "&lt;";
        } else if (c == '>' && out.endsWith("]]")) {
            out += "&gt;";
        } else if (c == 0xEF && i + 2 < n && static_cast<unsigned char>(p[i + 1]) == 0xBF &&
                   (static_cast<unsigned char>(p[i + 2]) == 0xBE || static_cast<unsigned char>(p[i + 2]) == 0xBF)) {
            out += "\xEF\xBF\xBD";
            i += 2;
        } else {
            out += char(c);
        }
    }
}

struct TOut {
    QByteArray &b;
    const char *indent;
    void str(const QString &name, const QString &v)
    {
        b += indent;
        b += '<';
        b += name.toLatin1();
        if (v.isEmpty()) {
            b += "/>\n";
            return;
        }
        b += '>';
        appendEscaped(b, v);
        b += "</";
        b += name.toLatin1();
        b += ">\n";
    }
    void num(const QString &name, qint64 v)
    {
        b += indent;
        b += '<';
        b += name.toLatin1();
        b += '>';
        b += QByteArray::number(v);
        b += "</";
        b += name.toLatin1();
        b += ">\n";
    }
    void flag(const QString &name, bool v) { num(name, v ? 1 : 0); }
    void date(const QString &name, TDateTime v) { str(name, DateTimeText(v)); }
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
    const auto &G = GroupNames;
    const auto &E = EntryNames;
    for (PGroupListEntry g : List) {
        if (!g)
            continue;
        b += "  <GroupEntry>\n";
        TOut o{b, "    "};
        o.str(G[gsName], g->sName);
        o.str(G[gsInfo], g->sInfo);
        o.flag(G[gbActive], g->bActive);
        o.flag(G[gbExpanded], IsExpanded ? IsExpanded(g) : g->bExpanded);
        o.flag(G[gbAuto], g->bAuto);
        o.num(G[giInterval], g->iInterval);
        o.flag(G[gbMonitor], g->bMonitor);
        o.flag(G[gbNagiosPing], g->bNagiosPing);
        o.flag(G[gbNagiosIp], g->bNagiosIp);
        o.flag(G[gbNagiosDp1], g->bNagiosDp1);
        o.flag(G[gbNagiosDp2], g->bNagiosDp2);
        const TDataProcessor &p = g->DataProcessor;
        o.num(G[gActPreProcIdx], p.ActPreProcIdx);
        o.str(G[gActPreProcParam], p.ActPreProcParam);
        o.flag(G[gActProcAct], p.ActProcAct);
        o.num(G[giSequence], p.iSequence);
        o.num(G[giSequenceTime], p.iSequenceTime);
        o.flag(G[gbForceProc], p.bForceProc);
        o.flag(G[gbSetStatus], p.bSetStatus);
        o.flag(G[gbStartOk], p.bStartOk);
        o.num(G[giDataError], p.iDataError);
        o.flag(G[gbDoubleIp], g->bDoubleIp);
        o.flag(G[gbSeconds], g->bSeconds);
        o.flag(G[gbEmailIcmp], g->bEmailIcmp);
        o.flag(G[gbEmailIp], g->bEmailIp);
        const TEmailConfig &ec = g->EmailConfig;
        o.flag(G[gec_bActive], ec.bActive);
        o.flag(G[gec_bStateOk], ec.bStateOk);
        o.flag(G[gec_bTimeBased], ec.bTimeBased);
        o.flag(G[gec_bSingleMail], ec.bSingleMail);
        o.num(G[gec_accountIdx], ec.accountIdx);
        o.num(G[gec_eventThresh], ec.eventThresh);
        o.num(G[gec_timeThresh], ec.timeThresh);
        o.num(G[gec_iLevel], ec.iLevel);
        o.str(G[gec_sSubject], ec.sSubject);
        QString lines;
        if (ec.receiverList)
            for (const QString &l : *ec.receiverList)
                lines += l + QLatin1Char('\n');
        o.str(G[gec_receiverList], lines);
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
                TOut w{b, "        "};
                w.flag(E[ebActive], e->bActive);
                w.str(E[esDescr], e->sDescr);
                w.str(E[esInfo], e->sInfo);
                w.str(E[eipAddr], IpToStr(e->ipAddr));
                w.flag(E[ebActivePing], e->bActivePing);
                w.num(E[eiTimeout], e->iTimeout);
                w.date(E[elastPing], e->lastPing);
                w.num(E[eiCount], e->iCount);
                w.num(E[eiTtl], e->iTtl);
                w.num(E[eres_successCount], e->PingResult.successCount);
                w.num(E[eres_pingCount], e->PingResult.pingCount);
                w.str(E[eresname], e->resname);
                w.str(E[emacresname], e->macresname);
                w.str(E[emac], e->mac);
                w.flag(E[ebArp], e->bArp);
                w.flag(E[ebResolve], e->bResolve);
                w.flag(E[ebDisableMonitor], e->bDisableMonitor);
                w.date(E[eiMacTime], e->iMacTime);
                w.flag(E[ebMonitor], e->bMonitor);
                w.flag(E[ebNagiosPing], e->bNagiosPing);
                w.flag(E[ebNagiosIp], e->bNagiosIp);
                w.flag(E[ebNagiosDp1], e->bNagiosDp1);
                w.flag(E[ebNagiosDp2], e->bNagiosDp2);
                w.flag(E[ebNotfyIcmp], e->bNotfyIcmp);
                w.flag(E[ebNotfyIp], e->bNotfyIp);
                const TPingStatistics &st = e->Statistics;
                w.date(E[estatLastPingOk], st.statLastPingOk);
                w.date(E[estatLastDp1Ok], st.statLastDp1Ok);
                w.date(E[estatLastDp2Ok], st.statLastDp2Ok);
                w.date(E[estatLastError], st.statLastError);
                const TDataProcessor &dp = e->DataProcessor;
                w.num(E[eActPreProcIdx], dp.ActPreProcIdx);
                w.str(E[eActPreProcParam], dp.ActPreProcParam);
                w.flag(E[eActProcAct], dp.ActProcAct);
                w.num(E[eiSequence], dp.iSequence);
                w.num(E[eiSequenceTime], dp.iSequenceTime);
                w.flag(E[ebForceProc], dp.bForceProc);
                w.flag(E[ebSetStatus], dp.bSetStatus);
                w.flag(E[ebStartOk], dp.bStartOk);
                w.num(E[eiDataError], dp.iDataError);
                w.num(E[eIpAddrType], e->IpAddrType);
                w.str(E[esUri], e->sUri);
                w.str(E[esIp6], e->sIp6);
                const TIpPing &ip = e->IpPing;
                w.flag(E[ebActiveIp], ip.bActiveIp);
                w.num(E[eipProtocol], ip.ipProtocol);
                w.flag(E[ebClient], ip.bClient);
                w.num(E[eipPort], ip.ipPort);
                w.num(E[eiTimeoutIp], ip.iTimeoutIp);
                w.flag(E[ebBindIp], ip.bBindIp);
                w.num(E[eiBindIpIp], ip.iBindIpIp);
                w.num(E[eiBindPortIp], ip.iBindPortIp);
                w.flag(E[ebSendIp], ip.bSendIp);
                w.flag(E[ebSendBin], ip.bSendBin);
                w.str(E[esSendMsg], ip.sSendMsg);
                const TDataProcessor &q = ip.DataProcessor;
                w.num(E[eipActPreProcIdx], q.ActPreProcIdx);
                w.str(E[eipActPreProcParam], q.ActPreProcParam);
                w.flag(E[eipActProcAct], q.ActProcAct);
                w.num(E[eipSequence], q.iSequence);
                w.num(E[eipSequenceTime], q.iSequenceTime);
                w.flag(E[ebForceIpPing], ip.bForceIpPing);
                w.flag(E[ebHttpPost], ip.bHttpPost);
                w.num(E[eiRcvdBytes], ip.iRcvdBytes);
                w.date(E[estatLastIpPingOk], st.statLastIpPingOk);
                w.date(E[estatLastDpIcmp], st.statLastDpIcmp);
                w.date(E[estatLastDpIp], st.statLastDpIp);
                w.flag(E[ebDataEval], ip.bDataEval);
                w.num(E[eiDataTimeOut], ip.iDataTimeOut);
                w.num(E[eipDataError], q.iDataError);
                w.num(E[eEvalRuleIdx], ip.EvalRuleIdx);
                w.flag(E[eipForceActionProc], q.bForceProc);
                w.flag(E[ebSetStatusActionProc], q.bSetStatus);
                w.flag(E[ebIpStartOk], q.bStartOk);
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
