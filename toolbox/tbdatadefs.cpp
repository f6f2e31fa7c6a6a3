/*
 * Converts, initialises and releases the records the toolbox works with. Date-times are doubles
 * counting days in local time, and the text and Qt conversions all go through the same day zero.
 * The Init functions overwrite a whole record and then fill in defaults, partly from TbSettings,
 * with the outer records calling the functions of the inner ones. Release runs the other way: a
 * group frees its entries, its entry list and its mail configuration before itself. Mail account
 * ids come from one counter that only moves upwards.
 */
#include "toolbox/tbdatadefs.h"

#include <QRegularExpression>
#include <QTimeZone>
#include <cmath>

namespace zeltoolbox {

namespace {
// Day 0 of TDateTime. The value 2.5 is 216000000 ms, which splits into 2 days and 43200000 ms: 1
// January 1900, 12:00.
const QDate kEpoch(1899, 12, 30);
constexpr qint64 kMsPerDay = 86400000;
qint32 g_nextMailAccountId = 1;

qint64 toMs(TDateTime t)
{
    // Rounded, because most times of day have no exact double; cutting off could lose a
    // millisecond and show the second before.
    return qint64(std::llround(t * double(kMsPerDay)));
}
} // namespace

TDateTime DateTimeFromQt(const QDateTime &dt)
{
    // An invalid date-time becomes 0, which is also the value of midnight on day zero, so callers
    // cannot tell the two apart.
    if (!dt.isValid())
        return 0;
    // The result holds local wall-clock time and no zone; a UTC input is converted first.
    const QDateTime local = dt.toLocalTime();
    const qint64 days = kEpoch.daysTo(local.date());
    const qint64 ms = local.time().msecsSinceStartOfDay();
    return double(days) + double(ms) / double(kMsPerDay);
}

QDateTime DateTimeToQt(TDateTime t)
{
    const qint64 ms = toMs(t);
    qint64 days = ms / kMsPerDay;
    qint64 rest = ms % kMsPerDay;
    // Division truncates towards zero, so times before day zero leave a negative rest. For -0.25
    // the rest is -21600000 ms; adding a day gives 64800000, and with days at -1 that is 29
    // December 1899, 18:00, which DateTimeFromQt turns back into -0.25.
    if (rest < 0) {
        rest += kMsPerDay;
        --days;
    }
    return QDateTime(kEpoch.addDays(days), QTime::fromMSecsSinceStartOfDay(int(rest)));
}

TDateTime NowDateTime()
{
    return DateTimeFromQt(QDateTime::currentDateTime());
}

QString DateTimeText(TDateTime t)
{
    const QDateTime d = DateTimeToQt(t);
    const QTime tm = d.time();
    // Midnight is written as the date alone, and so is any time within its first second.
    // ParseDateTimeText reads that short form back as 00:00:00.
    if (tm.hour() == 0 && tm.minute() == 0 && tm.second() == 0)
        return d.date().toString(QStringLiteral("dd.MM.yyyy"));
    return d.date().toString(QStringLiteral("dd.MM.yyyy")) + QLatin1Char(' ') +
           QTime(tm.hour(), tm.minute(), tm.second()).toString(QStringLiteral("HH:mm:ss"));
}

QString TimeText(TDateTime t)
{
    const QTime tm = DateTimeToQt(t).time();
    return QTime(tm.hour(), tm.minute(), tm.second()).toString(QStringLiteral("HH:mm:ss"));
}

// Leaves t untouched when it returns false.
bool ParseDateTimeText(const QString &s, TDateTime &t)
{
    // Day first, four-digit year. The time may be missing, but an hour needs its minutes; missing
    // seconds count as 0, so "1.2.2024 7:05" is 1 February 2024, 07:05:00.
    static const QRegularExpression rx(
        QStringLiteral("^\\s*(\\d{1,2})\\.(\\d{1,2})\\.(\\d{4})(?:\\s+(\\d{1,2}):(\\d{1,2})(?::(\\d{1,2}))?)?\\s*$"));
    const QRegularExpressionMatch m = rx.match(s);
    if (!m.hasMatch())
        return false;
    // The pattern checks digits only; a date such as 31.02.2024 is refused here.
    const QDate d(m.captured(3).toInt(), m.captured(2).toInt(), m.captured(1).toInt());
    if (!d.isValid())
        return false;
    QTime tm(0, 0, 0);
    if (m.hasCaptured(4)) {
        tm = QTime(m.captured(4).toInt(), m.captured(5).toInt(), m.hasCaptured(6) ? m.captured(6).toInt() : 0);
        if (!tm.isValid())
            return false;
    }
    t = double(kEpoch.daysTo(d)) + double(tm.msecsSinceStartOfDay()) / double(kMsPerDay);
    return true;
}

QString IpToStr(qint32 ip)
{
    const quint32 u = quint32(ip);
    return QStringLiteral("%1.%2.%3.%4").arg(u >> 24).arg((u >> 16) & 0xFF).arg((u >> 8) & 0xFF).arg(u & 0xFF);
}

qint32 StrToIp(const QString &s)
{
    const QStringList parts = s.split(QLatin1Char('.'));
    quint32 v = 0;
    for (int i = 0; i < 4; ++i) {
        quint32 n = 0;
        if (i < parts.size()) {
            bool ok = false;
            const uint x = parts[i].trimmed().toUInt(&ok, 10);
            n = ok ? x : 0;
        }
        v = v * 256 + n;
    }
    return qint32(v);
}

void InitEmailConfig(TEmailConfig &Config)
{
    // Freed before the assignment below overwrites the pointer. receiverList must therefore be
    // null or a list this record owns, never uninitialised memory.
    delete Config.receiverList;
    Config = TEmailConfig();
    Config.receiverList = new QStringList;
    Config.bSingleMail = true;
}

void FreeEmailConfig(TEmailConfig &Config)
{
    Config.sSubject.clear();
    delete Config.receiverList;
    // Set to null so that a second call, or a later InitEmailConfig, does not free the list again.
    Config.receiverList = nullptr;
}

TPingEntries::~TPingEntries()
{
    // Entries are freed by their owner's release routine first; what is left goes here.
    qDeleteAll(m_entries);
}

// Both lists grow together because index i must name the same entry in each. Duplicate keys are
// accepted; IndexOf then finds the first.
void TPingEntries::Add(const QString &Key, PPingListEntry Entry)
{
    m_keys.append(Key);
    m_entries.append(Entry);
}

qsizetype TPingEntries::IndexOf(const QString &Key) const
{
    for (qsizetype i = 0; i < m_keys.size(); ++i)
        if (m_keys[i].compare(Key, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

// Takes the pair out without freeing the entry, which is then the caller's to delete. The index
// must be valid.
void TPingEntries::Delete(qsizetype i)
{
    m_keys.removeAt(i);
    m_entries.removeAt(i);
}

void TPingEntries::Reserve(qsizetype n)
{
    m_keys.reserve(n);
    m_entries.reserve(n);
}

bool IsValidEmail(const QString &Address)
{
    const qsizetype at = Address.indexOf(QLatin1Char('@'));
    if (at < 0)
        return false;
    if (Address.contains(QLatin1String("..")) || Address.contains(QLatin1String("@@")) ||
        Address.contains(QLatin1String(".@")))
        return false;
    if (Address.startsWith(QLatin1Char('.')) || Address.startsWith(QLatin1Char('@')))
        return false;
    const QString name = Address.left(at);
    const QString server = Address.mid(at + 1);
    // The server part needs at least five characters, so "a.de" with four is refused.
    if (name.isEmpty() || server.size() < 5)
        return false;
    const qsizetype dot = server.indexOf(QLatin1Char('.'));
    // At least two characters must follow the first dot: "mail.de" has 7 - 4 - 1 = 2 and passes,
    // "host.x" has 1 and does not.
    if (dot < 0 || server.size() - dot - 1 < 2)
        return false;
    auto allowed = [](const QString &s, bool server) {
        for (const QChar c : s) {
            const char16_t u = c.unicode();
            // Letters outside ASCII are refused, so an address with an umlaut does not pass.
            const bool ok = (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '.' ||
                            u == '-' || u == '_' || u == '+' || (server && u == '@');
            if (!ok)
                return false;
        }
        return true;
    };
    // Later at signs belong to the server part; the byte rule admits only the listed characters.
    return allowed(name, false) && allowed(server, false);
}

qint32 NewMailAccountId()
{
    return g_nextMailAccountId++;
}

// Next is the id to hand out next, not the last one in use. With the counter at 5, a 3 changes
// nothing and a 9 makes the next account 9, so ids already handed out do not come back.
void RaiseMailAccountIdx(qint32 Next)
{
    if (Next > g_nextMailAccountId)
        g_nextMailAccountId = Next;
}

qint32 PeekMailAccountIdx()
{
    return g_nextMailAccountId;
}

// Answers the position in the list, not the id, so the result is valid only until the list
// changes. Null places are skipped.
qint32 FindMailAccountIdx(const QList<PMailAccount> &Accounts, qint32 Id)
{
    for (qsizetype i = 0; i < Accounts.size(); ++i)
        if (Accounts[i] && Accounts[i]->idx == Id)
            return qint32(i);
    return -1;
}

QString PingResultText(qint32 Code)
{
    switch (Code) {
    case 0: return QStringLiteral("OK");
    case 1: return QStringLiteral("e_Other");
    case 2: return QStringLiteral("e_ExTTL");
    case 3: return QStringLiteral("e_UOther");
    case 4: return QStringLiteral("e_URoute");
    case 5: return QStringLiteral("e_UAdmin");
    case 6: return QStringLiteral("e_UAddr");
    case 7: return QStringLiteral("e_UPort");
    // The -1 of a record without a result, an unresolved name or a failed socket ends here.
    default: return QStringLiteral("e_Unk");
    }
}

QString EntryKey(const TPingListEntry &Entry)
{
    switch (Entry.IpAddrType) {
    case ipt6: return Entry.sIp6;
    case iptUri: return Entry.sUri;
    // Rebuilt from the number, so different spellings of one IPv4 address give the same key.
    default: return IpToStr(Entry.ipAddr);
    }
}

} // namespace zeltoolbox

#include "toolbox/tbsettings.h"

namespace zeltoolbox {

void InitGroupEntry(TGroupListEntry *Group, qsizetype GroupCount)
{
    if (!Group)
        return;
    // The old list and mail configuration are freed first, because the assignment below would lose
    // their pointers. Both must be valid or null on entry, and entries still in the old list are
    // deleted with it.
    delete Group->PingEntries;
    FreeEmailConfig(Group->EmailConfig);
    *Group = TGroupListEntry();
    Group->bActive = true;
    Group->PingEntries = new TPingEntries;
    Group->sName = QStringLiteral("Ip-Grouup_") + QString::number(GroupCount);
    Group->bExpanded = true;
    Group->iInterval = 60;
    Group->bNagiosPing = true;
    Group->bInitStatistics = TbSettings.InitStatistics;
    InitDataProcessor(&Group->DataProcessor);
    Group->bEmailIcmp = true;
    InitEmailConfig(Group->EmailConfig);
}

void InitIpPing(TIpPing &IpPing)
{
    IpPing = TIpPing();
    // Must follow the assignment, which would otherwise overwrite the processor's defaults.
    InitDataProcessor(&IpPing.DataProcessor);
}

void InitPingResult(TPingResult &Result)
{
    Result = TPingResult();
    Result.pingTime = -1;
    Result.ttl = 128;
    Result.icmpError = -1;
    InitDataProcessor(&Result.icmpProc);
}

// Sets the link to the group but does not add the entry to the group's list. The settings are
// copied, so later changes to TbSettings do not reach entries that already exist.
void InitPingListEntry(PGroupListEntry Group, TPingListEntry *Entry)
{
    if (!Entry)
        return;
    *Entry = TPingListEntry();
    const TToolboxSettings &s = TbSettings;
    Entry->bActivePing = s.PingActive;
    InitPingResult(Entry->PingResult);
    // The worker reads this switch from the result record, not from the entry, so the two must
    // agree. It has to come after InitPingResult, which clears the record.
    Entry->PingResult.bActivePing = Entry->bActivePing;
    Entry->iTimeout = s.IniPingTimeout;
    Entry->iCount = s.IniPingCount;
    Entry->Group = Group;
    Entry->iTtl = s.IniPingTtl;
    Entry->bArp = s.IniPingSendArp;
    Entry->bResolve = s.IniPingResolveIp;
    InitIpPing(Entry->IpPing);
    Entry->bInitStatistics = s.InitStatistics;
    Entry->bNotfyIcmp = s.NotifyIcmp;
    Entry->bNotfyIp = s.NotifyIp;
    Entry->bDisableMonitor = s.DisableMonitor;
    InitDataProcessor(&Entry->DataProcessor);
    Entry->bMonitor = s.PingMonitor;
    Entry->bNagiosPing = s.PingMonitorPing;
    Entry->bNagiosIp = s.PingMonitorIp;
    Entry->bNagiosDp1 = s.PingMonitorDp1;
    Entry->bNagiosDp2 = s.PingMonitorDp2;
}

void ReleasePingListEntry(PPingListEntry Entry, TPingEntries *List, qsizetype Index)
{
    if (!Entry)
        return;
    // The row is removed only if it really holds this entry, so an outdated index cannot drop a
    // neighbour. The entry is deleted either way, so pass its current index if the list is to
    // forget it.
    if (List && Index >= 0 && Index < List->Count() && List->Entry(Index) == Entry)
        List->Delete(Index);
    delete Entry;
}

void ReleaseGroupEntry(PGroupListEntry Group, QList<PGroupListEntry> *List, qsizetype Index)
{
    if (!Group)
        return;
    if (Group->PingEntries) {
        // Always takes row 0, since each release shortens the list and moves the next entry there.
        // The entries go before the list because releasing them still uses it.
        while (Group->PingEntries->Count() > 0)
            ReleasePingListEntry(Group->PingEntries->Entry(0), Group->PingEntries, 0);
        delete Group->PingEntries;
        Group->PingEntries = nullptr;
    }
    FreeEmailConfig(Group->EmailConfig);
    // Only the range is checked here, not whether the row holds this group, so Index must be the
    // group's own position.
    if (List && Index >= 0 && Index < List->size())
        List->removeAt(Index);
    delete Group;
}

} // namespace zeltoolbox
