/*
 * Loads and saves the sniffer's settings file through tables of keys, shared by the sniffer and
 * its setup program. sniffKeys and filterKeys bind each key to a variable of a settings record;
 * loading runs the Read functions, while saving compares the Text results and runs Write where
 * needed. The bound functions hold references, so a table must not outlive its record. The general
 * keys are read before the filter sections, because NoOfFilters says how many sections to read.
 */
#include "core/sniffsettings.h"

#include "platform/IniFile.h"

#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <functional>
#include <vector>

const QString SniffSecGeneral = QStringLiteral("General");
const QString SniffSecLog = QStringLiteral("Log");

// Sections count from 1, list entries from 0: "Filter_1" belongs to Filters[0].
QString SniffFilterSection(qint32 n)
{
    return QStringLiteral("Filter_") + QString::number(n);
}

quint32 SniffIpToNum(const QString &text)
{
    const QStringList parts = text.trimmed().split(QLatin1Char('.'));
    quint32 ip = 0;
    for (int i = 0; i < 4; ++i) {
        quint32 v = 0;
        if (i < parts.size()) {
            bool ok = false;
            const uint n = parts.at(i).trimmed().toUInt(&ok, 10);
            if (ok && n <= 255)
                v = n;
        }
        ip = (ip << 8) | v;
    }
    return ip;
}

// The inverse of SniffIpToNum: its text converts back to the same number.
QString SniffNumToIp(quint32 ip)
{
    return QStringLiteral("%1.%2.%3.%4")
        .arg((ip >> 24) & 0xFF)
        .arg((ip >> 16) & 0xFF)
        .arg((ip >> 8) & 0xFF)
        .arg(ip & 0xFF);
}

namespace {

// One key of the file. Read takes the value (or the default of the reader) into the record;
// Write stores the record's value. SetupWrites marks the keys the setup program writes.
struct TSniffKey {
    QString Section;
    QString Key;
    bool SetupWrites = false;
    // The bound functions refer to the variable itself, so a copied TSniffKey still works on the
    // same record.
    std::function<void(const TIniFile &, TSniffSettingsUser)> Read;
    std::function<void(TIniFile &)> Write;
    std::function<QString()> Text; // the record's value as it would be written
};

// The default of a key: the sniffer's, or the setup program's where it differs.
template <typename T>
struct TDef {
    T Sniffer;
    T Setup;
    T of(TSniffSettingsUser u) const { return u == TSniffSettingsUser::Setup ? Setup : Sniffer; }
};
template <typename T>
TDef<T> same(T v)
{
    return {v, v};
}

// var is captured by reference and must outlive the key; section, name and default are copied, as
// the arguments may be temporaries.
TSniffKey intKey(const QString &sec, const QString &key, qint32 &var, TDef<qint32> def, bool setupWrites)
{
    return {sec,
            key,
            setupWrites,
            [&var, sec, key, def](const TIniFile &ini, TSniffSettingsUser u) {
                var = ini.ReadInteger(sec, key, def.of(u));
            },
            [&var, sec, key](TIniFile &ini) { ini.WriteInteger(sec, key, var); },
            [&var] { return QString::number(var); }};
}

// Text gives "1" or "0". It serves for comparing two records, while Write hands the bool itself to
// the file object.
TSniffKey boolKey(const QString &sec, const QString &key, bool &var, TDef<bool> def, bool setupWrites)
{
    return {sec,
            key,
            setupWrites,
            [&var, sec, key, def](const TIniFile &ini, TSniffSettingsUser u) {
                var = ini.ReadBool(sec, key, def.of(u));
            },
            [&var, sec, key](TIniFile &ini) { ini.WriteBool(sec, key, var); },
            [&var] { return QString::number(int(var)); }};
}

// Trimming happens on reading, so blanks around an unchanged value do not make it look changed
// when saving.
TSniffKey strKey(const QString &sec, const QString &key, QString &var, TDef<QString> def, bool setupWrites)
{
    return {sec,
            key,
            setupWrites,
            [&var, sec, key, def](const TIniFile &ini, TSniffSettingsUser u) {
                // Blanks around the value (as "key = value" writers leave them) are no part of it.
                var = ini.ReadString(sec, key, def.of(u)).trimmed();
            },
            [&var, sec, key](TIniFile &ini) { ini.WriteString(sec, key, var); },
            [&var] { return var; }};
}

// An IPv4 address kept as a number and stored as dotted text.
TSniffKey ipKey(const QString &sec, const QString &key, quint32 &var, TDef<QString> def, bool setupWrites)
{
    return {sec,
            key,
            setupWrites,
            [&var, sec, key, def](const TIniFile &ini, TSniffSettingsUser u) {
                var = SniffIpToNum(ini.ReadString(sec, key, def.of(u)));
            },
            [&var, sec, key](TIniFile &ini) { ini.WriteString(sec, key, SniffNumToIp(var)); },
            [&var] { return SniffNumToIp(var); }};
}

// The log level: a number outside the levels keeps the default.
TSniffKey levelKey(const QString &sec, const QString &key, TAtomicLogLevel &var, TLogLevel def, bool setupWrites)
{
    return {sec,
            key,
            setupWrites,
            [&var, sec, key, def](const TIniFile &ini, TSniffSettingsUser) {
                // One default serves both programs, so the user argument is not used.
                const qint32 v = ini.ReadInteger(sec, key, qint32(def));
                // A number outside the range is replaced by the default, not moved to the nearest
                // level.
                var = v >= lvSys && v <= lvDebug ? TLogLevel(v) : def;
            },
            [&var, sec, key](TIniFile &ini) { ini.WriteInteger(sec, key, qint32(var)); },
            [&var] { return QString::number(qint32(var)); }};
}

// "Log" and "General", in the order in which they are read.
std::vector<TSniffKey> sniffKeys(TSniffSettings &s)
{
    const QString &L = SniffSecLog;
    const QString &G = SniffSecGeneral;
    // p refers into s, so the entries below fill s.Log directly. EntryAct is the exception: it is
    // stored in the "Log" section but is a field of s itself.
    TLogProperties &p = s.Log;
    // The number and order of entries must not depend on the values in s: SaveSniffSettings builds
    // this table for two records and pairs the entries by index. An entry whose last argument is
    // false is read but not saved.
    return {
        strKey(L, QStringLiteral("LogPath"), p.LogPath, same(QString()), true),
        strKey(L, QStringLiteral("MirvolaPath"), p.MirvolaPath, same(QString()), false),
        levelKey(L, QStringLiteral("LogLevel"), p.LogLevel, lvInfo, true),
        intKey(L, QStringLiteral("DiskSize"), p.DiskSize, same<qint32>(1000), true),
        intKey(L, QStringLiteral("NoOfFiles"), p.NoOfFiles, same<qint32>(500), true),
        intKey(L, QStringLiteral("OldestFile"), p.OldestFile, same<qint32>(500), true),
        boolKey(L, QStringLiteral("ShowLog"), p.ShowLog, same(false), false),
        boolKey(L, QStringLiteral("FilterAct"), p.FilterAct, same(false), false),
        boolKey(L, QStringLiteral("ZipArchive"), p.ZipArchive, same(false), true),
        intKey(L, QStringLiteral("EntryLen"), p.EntryLen, same<qint32>(1000), false),
        boolKey(L, QStringLiteral("EntryHex"), p.EntryHex, same(true), false),
        boolKey(L, QStringLiteral("EntryStr"), p.EntryStr, same(false), false),
        boolKey(L, QStringLiteral("EntryAct"), s.EntryAct, same(false), false),
        boolKey(L, QStringLiteral("DateTime"), p.DateTime, same(true), false),
        boolKey(L, QStringLiteral("EntryColor"), p.EntryColor, same(false), false),
        intKey(L, QStringLiteral("NoOfEntries"), p.NoOfEntries, same<qint32>(1000), false),
        intKey(G, QStringLiteral("NoOfFilters"), s.NoOfFilters, same<qint32>(1), true),
        ipKey(G, QStringLiteral("AdapterIp"), s.AdapterIp, {QStringLiteral("0.0.0.0"), QStringLiteral("127.0.0.1")},
              true),
        intKey(G, QStringLiteral("DumpFrame"), s.DumpFrame, same<qint32>(1), true),
        intKey(G, QStringLiteral("Logging"), s.Logging, {0, 1}, true),
        boolKey(G, QStringLiteral("AddLf"), s.AddLf, same(false), true),
    };
}

// The keys of one filter section; the setup program writes all seven.
std::vector<TSniffKey> filterKeys(const QString &sec, TSniffFilterSettings &f)
{
    return {
        intKey(sec, QStringLiteral("Protocol"), f.Protocol, same<qint32>(0), true),
        ipKey(sec, QStringLiteral("DestIp"), f.DestIp, same(QStringLiteral("0.0.0.0")), true),
        ipKey(sec, QStringLiteral("SrcIp"), f.SrcIp, same(QStringLiteral("0.0.0.0")), true),
        intKey(sec, QStringLiteral("DestPort"), f.DestPort, same<qint32>(0), true),
        intKey(sec, QStringLiteral("SrcPort"), f.SrcPort, same<qint32>(0), true),
        intKey(sec, QStringLiteral("IPC"), f.Ipc, same<qint32>(0), true),
        intKey(sec, QStringLiteral("IpFrame"), f.IpFrame, same<qint32>(0), true),
    };
}

void readAll(const TIniFile &ini, TSniffSettings &s, TSniffSettingsUser user)
{
    for (const TSniffKey &k : sniffKeys(s))
        k.Read(ini, user);
    // The record may hold filters from an earlier load; without this the new ones would be added
    // after them.
    s.Filters.clear();
    // Caps the loop alone: NoOfFilters keeps the number from the file. Zero or a negative number
    // gives no filters.
    const qint32 count = qMin(s.NoOfFilters, SniffMaxFilters);
    for (qint32 n = 1; n <= count; ++n) {
        // A fresh record for each section. The keys are bound to this local, and the list gets a
        // copy once it is filled.
        TSniffFilterSettings f;
        for (const TSniffKey &k : filterKeys(SniffFilterSection(n), f))
            k.Read(ini, user);
        s.Filters.append(f);
    }
}

} // namespace

TSniffSettings DefaultSniffSettings(TSniffSettingsUser user)
{
    TSniffSettings s;
    // With no file behind the object each reader falls back to its default, so the defaults are
    // kept in one place, the key tables. Filters stays empty even though NoOfFilters comes out as
    // 1.
    const TIniFile empty(QString(), false);
    for (const TSniffKey &k : sniffKeys(s))
        k.Read(empty, user);
    return s;
}

bool LoadSniffSettings(const QString &fileName, TSniffSettings &s, TSniffSettingsUser user, QString *error)
{
    const TIniFile ini(fileName, false);
    if (ini.ReadFailed()) {
        // The whole record is replaced, so the caller has complete settings even after false.
        s = DefaultSniffSettings(user);
        if (error)
            *error = ini.LastError();
        return false;
    }
    readAll(ini, s, user);
    // The setup program's old default "zelsniff\Log" (one folder name holding a backslash).
    s.Log.LogPath = RealLogDirOf(s.Log.LogPath, QStringLiteral("zelsniff"), QStringLiteral("ZelSniff"));
    if (error)
        error->clear();
    return true;
}

bool SaveSniffSettings(const QString &fileName, const TSniffSettings &s, QString *error, const TSniffSettings *asRead)
{
    TIniFile ini(fileName, true);
    // Saving depends on the present content of the file, both to compare values and to keep the
    // other lines, so a failed read ends it before any write.
    if (ini.ReadFailed()) {
        if (error)
            *error = ini.LastError();
        return false;
    }
    // The writes below are collected, and UpdateFile stores them together.
    ini.SetCacheUpdates(true);
    // The tables need a record they can bind to and the count is adjusted, so both work on a copy
    // and s stays unchanged.
    TSniffSettings c = s;
    // The count comes from the list, whatever the caller left in the field: three filters are
    // saved as 3 even if the field says 1.
    c.NoOfFilters = qint32(c.Filters.size());
    TSniffSettings base = asRead ? *asRead : TSniffSettings();
    // Counted the same way as in c, so the comparison shows whether the list length changed: two
    // filters read and three now gives "2" against "3", and the key is written.
    base.NoOfFilters = qint32(base.Filters.size());
    // A key is written when there is nothing to compare with, when the file lacks it, or when
    // its value differs from the one read: every other line stays byte for byte.
    auto write = [&](const TSniffKey &k, const TSniffKey *old) {
        // Keys that the setup program does not own stay as they are in the file, even when their
        // values in s differ.
        if (!k.SetupWrites)
            return;
        if (old && ini.ValueExists(k.Section, k.Key) && old->Text() == k.Text())
            return;
        k.Write(ini);
    };
    const std::vector<TSniffKey> keys = sniffKeys(c);
    const std::vector<TSniffKey> oldKeys = sniffKeys(base);
    // Both tables come from sniffKeys, so equal indexes mean the same key.
    for (size_t i = 0; i < keys.size(); ++i)
        write(keys[i], asRead ? &oldKeys[i] : nullptr);
    for (qint32 n = 1; n <= qint32(c.Filters.size()); ++n) {
        // A filter beyond those read has nothing to compare with, and its section is written in
        // full. With two read and three now, sections 1 and 2 are compared and section 3 gets all
        // its keys. With fewer filters than before, the surplus sections stay in the file, and the
        // smaller NoOfFilters keeps readAll from reaching them.
        const bool known = asRead && n <= qint32(base.Filters.size());
        const std::vector<TSniffKey> fk = filterKeys(SniffFilterSection(n), c.Filters[n - 1]);
        // Empty for a new filter; the loop below then passes a null pointer and does not index it.
        const std::vector<TSniffKey> ok = known ? filterKeys(SniffFilterSection(n), base.Filters[n - 1])
                                                : std::vector<TSniffKey>();
        for (size_t i = 0; i < fk.size(); ++i)
            write(fk[i], known ? &ok[i] : nullptr);
    }
    if (!ini.UpdateFile()) {
        if (error)
            *error = ini.LastError();
        return false;
    }
    if (error)
        error->clear();
    return true;
}
