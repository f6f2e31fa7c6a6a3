/*
 * Derives the program's directories, version and store keys, and reads and writes typed values
 * under those keys. The value routines pass through readValue or writeValue, or hand a lambda to
 * withReadKey or withWriteKey, and end in withKey, which uses a fresh store object per call. The
 * instance key and the version override are shared state under g_keyMutex. The instance key is
 * cached at its first use, so the program profile and the instance number must be settled before
 * that; the program key is rebuilt at each call.
 */
#include "core/regsettings.h"

#include "core/GenRout.h"
#include "core/datadefs.h"
#include "core/datadefs_log.h"
#include "core/progprofile.h"
#include "platform/RegistryStore.h"
#include "platform/UserDb.h"

#include <QFileInfo>
#include <functional>
#include <initializer_list>
#include <mutex>
#include <optional>
#include <utility>

#ifndef ZEL_FILE_VERSION
#define ZEL_FILE_VERSION ""
#endif

namespace {

std::mutex g_keyMutex;
// Empty means not built yet. Guarded by g_keyMutex, like the override below.
QString g_instRegKey; // InstRegKey: built once per run, or set by SetRegKeyOverride
// Without a value the compiled-in version counts; an override with an empty text is still an
// override.
std::optional<QString> g_versionOverride;

QString withSlash(QString s)
{
    if (!s.endsWith(QLatin1Char('/')))
        s += QLatin1Char('/');
    return s;
}

// Opens key in a fresh store object (for writing: created when missing; for reading: never
// created) and runs fn on it; false when the key is empty or missing or anything failed (a
// failure is logged with the key's name, never with a value).
bool withKey(const QString &key, bool write, const std::function<bool(TRegistryStore &)> &fn)
{
    if (key.isEmpty())
        return false;
    try {
        TRegistryStore reg(ProgramProfile().ProgramName);
        reg.SetRootKey(HKEY_CURRENT_USER);
        if (!(write ? reg.OpenKey(key, true) : reg.OpenKeyReadOnly(key)))
            return false;
        // The key is closed whether fn succeeded or not. When fn throws, CloseKey is skipped and
        // reg is destroyed on the way to the handler.
        const bool ok = fn(reg);
        reg.CloseKey();
        return ok;
    } catch (...) {
        QueueLog((write ? QStringLiteral("write store key ") : QStringLiteral("read store key ")) + key +
                     QStringLiteral(" failed"),
                 lvError);
        return false;
    }
}

bool withReadKey(const QString &key, const std::function<bool(TRegistryStore &)> &fn)
{
    return withKey(key, false, fn);
}
bool withWriteKey(const QString &key, const std::function<bool(TRegistryStore &)> &fn)
{
    return withKey(key, true, fn);
}

QString programBase()
{
    return QStringLiteral("SOFTWARE\\Karvento\\") + ProgramProfile().ProgramName;
}

// One typed value under key: the default when it cannot be read.
template <auto Read, class T>
T readValue(const QString &key, const QString &name, const T &def)
{
    // The reader gets v to fill and its result is dropped, so v still holds the default when the
    // key could not be opened.
    T v = def;
    withReadKey(key, [&](TRegistryStore &r) { return (r.*Read)(name, v); });
    return v;
}

// Write comes first because callers name it, while T is deduced from the value: WriteRegInteger
// passes WriteInteger and T becomes qint32.
template <auto Write, class T>
bool writeValue(const QString &key, const QString &name, const T &value)
{
    return withWriteKey(key, [&](TRegistryStore &r) { return (r.*Write)(name, value); });
}

} // namespace

QString GetConfigDir()
{
    return withSlash(UserHomeDir()) + QStringLiteral("Karvento/") + ProgramProfile().ProgramName + QLatin1Char('/');
}

QString GetExeDir()
{
    return GetProgramDir();
}

QString ExistingDirPath(const QString &dir)
{
    // A plain file of that name also gives the empty string; a symbolic link to a directory counts
    // as a directory.
    if (dir.isEmpty() || !QFileInfo(dir).isDir())
        return QString();
    return withSlash(dir);
}

QString GetFileVersion()
{
    std::lock_guard<std::mutex> lk(g_keyMutex);
    return g_versionOverride ? *g_versionOverride : QStringLiteral(ZEL_FILE_VERSION);
}

void SetFileVersionOverride(const QString &version)
{
    std::lock_guard<std::mutex> lk(g_keyMutex);
    g_versionOverride = version;
    // The cached key contains the major version, so one built from the old version must go. This
    // also drops a key set by SetRegKeyOverride.
    g_instRegKey.clear();
}

void ClearFileVersionOverride()
{
    std::lock_guard<std::mutex> lk(g_keyMutex);
    g_versionOverride.reset();
    g_instRegKey.clear();
}

QString GetMajorVersionOf(const QString &version)
{
    const qsizetype dot = version.indexOf(QLatin1Char('.'));
    return dot < 0 ? QString() : version.left(dot);
}

QString GetMajorVersion()
{
    return GetMajorVersionOf(GetFileVersion());
}

QString GetInstanceRegKey()
{
    {
        // The lock is released before the key is built, because GetMajorVersion takes the same
        // non-recursive mutex through GetFileVersion and would deadlock under it.
        std::lock_guard<std::mutex> lk(g_keyMutex);
        if (!g_instRegKey.isEmpty())
            return g_instRegKey;
    }
    const QString major = GetMajorVersion();
    // The empty result is not cached, so a later call tries again, for example after a version
    // override.
    if (major.isEmpty())
        return QString();
    const QString key = programBase() + QStringLiteral("\\v") + major + QStringLiteral("\\Inst") +
                        QString::number(GetInstanceNo());
    std::lock_guard<std::mutex> lk(g_keyMutex);
    // Another thread may have stored a key since the first check. That one wins, so both callers
    // get the same key.
    if (g_instRegKey.isEmpty())
        g_instRegKey = key;
    return g_instRegKey;
}

// Not cached: it follows a version override at once and is unaffected by SetRegKeyOverride.
QString GetProgramRegKey()
{
    const QString major = GetMajorVersion();
    if (major.isEmpty())
        return QString();
    return programBase() + QStringLiteral("\\v") + major;
}

void SetRegKeyOverride(const QString &key)
{
    std::lock_guard<std::mutex> lk(g_keyMutex);
    // Taken as given, without a check of its form; it replaces a key already built.
    g_instRegKey = key;
}

QString ReadRegString(const QString &key, const QString &name, const QString &def)
{
    return readValue<&TRegistryStore::ReadString>(key, name, def);
}
bool WriteRegString(const QString &key, const QString &name, const QString &value)
{
    return writeValue<&TRegistryStore::WriteString>(key, name, value);
}
qint32 ReadRegInteger(const QString &key, const QString &name, qint32 def)
{
    return readValue<&TRegistryStore::ReadInteger>(key, name, def);
}
bool WriteRegInteger(const QString &key, const QString &name, qint32 value)
{
    return writeValue<&TRegistryStore::WriteInteger>(key, name, value);
}
bool ReadRegBool(const QString &key, const QString &name, bool def)
{
    return readValue<&TRegistryStore::ReadBool>(key, name, def);
}
bool WriteRegBool(const QString &key, const QString &name, bool value)
{
    return writeValue<&TRegistryStore::WriteBool>(key, name, value);
}

QString ReadProgRegString(const QString &name, const QString &def)
{
    // An empty program key makes withKey return before it opens the store, so def comes back.
    return ReadRegString(GetProgramRegKey(), name, def);
}
bool WriteProgRegString(const QString &name, const QString &value)
{
    return WriteRegString(GetProgramRegKey(), name, value);
}

QString ReadInstRegString(const QString &name, const QString &def)
{
    return ReadRegString(GetInstanceRegKey(), name, def);
}
bool WriteInstRegString(const QString &name, const QString &value)
{
    return WriteRegString(GetInstanceRegKey(), name, value);
}
qint32 ReadInstRegInteger(const QString &name, qint32 def)
{
    return ReadRegInteger(GetInstanceRegKey(), name, def);
}
bool WriteInstRegInteger(const QString &name, qint32 value)
{
    return WriteRegInteger(GetInstanceRegKey(), name, value);
}
bool ReadInstRegBool(const QString &name, bool def)
{
    return ReadRegBool(GetInstanceRegKey(), name, def);
}
bool WriteInstRegBool(const QString &name, bool value)
{
    return WriteRegBool(GetInstanceRegKey(), name, value);
}

double ReadInstRegFloat(const QString &name, double def)
{
    return readValue<&TRegistryStore::ReadFloat>(GetInstanceRegKey(), name, def);
}
bool WriteInstRegFloat(const QString &name, double value)
{
    return writeValue<&TRegistryStore::WriteFloat>(GetInstanceRegKey(), name, value);
}

// Integers under the instance key, written in the given order.
bool WriteInstRegIntegers(std::initializer_list<std::pair<QString, qint32>> values)
{
    // The key is opened once for the whole batch. The first failing write ends it, and nothing
    // here takes back the values written before.
    return withWriteKey(GetInstanceRegKey(), [&](TRegistryStore &r) {
        for (const auto &[name, value] : values)
            if (!r.WriteInteger(name, value))
                return false;
        return true;
    });
}

// Integers under the instance key, read in the given order into the variables; stops with
// false at the first one that cannot be read (those read before it keep their new values).
bool ReadInstRegIntegers(std::initializer_list<std::pair<QString, qint32 *>> values)
{
    // There are no defaults here: callers preset the variables, which stay untouched when the key
    // cannot be opened. The pointers must not be null.
    return withReadKey(GetInstanceRegKey(), [&](TRegistryStore &r) {
        for (const auto &[name, var] : values)
            if (!r.ReadInteger(name, *var))
                return false;
        return true;
    });
}
