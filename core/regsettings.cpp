#include "core/regsettings.h"

#include "core/datadefs.h"
#include "core/monitors.h"
#include "core/progprofile.h"
#include "platform/RegistryStore.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <functional>
#include <mutex>
#include <optional>
#include <pwd.h>
#include <unistd.h>
#include <vector>

#ifndef ZEL_FILE_VERSION
#define ZEL_FILE_VERSION ""
#endif

namespace {

std::mutex g_keyMutex;
QString g_instRegKey; // InstRegKey: built once per run, or set by SetRegKeyOverride
std::optional<QString> g_versionOverride;

QString withSlash(QString s)
{
    if (!s.endsWith(QLatin1Char('/')))
        s += QLatin1Char('/');
    return s;
}

QString userHome()
{
    const QString h = qEnvironmentVariable("HOME");
    if (!h.isEmpty())
        return h;
    struct passwd pw {};
    struct passwd *res = nullptr;
    std::vector<char> buf(16384);
    if (getpwuid_r(getuid(), &pw, buf.data(), buf.size(), &res) == 0 && res && res->pw_dir)
        return QString::fromLocal8Bit(res->pw_dir);
    return QDir::homePath();
}

// Opens key for reading in a fresh store object and runs fn on it; false when the key is
// empty or missing or anything failed.
bool withReadKey(const QString &key, const std::function<bool(TRegistryStore &)> &fn)
{
    if (key.isEmpty())
        return false;
    try {
        TRegistryStore reg(ProgramProfile().ProgramName);
        reg.SetRootKey(HKEY_CURRENT_USER);
        if (!reg.OpenKeyReadOnly(key))
            return false;
        const bool ok = fn(reg);
        reg.CloseKey();
        return ok;
    } catch (...) {
        return false;
    }
}

// Opens (creating) key in a fresh store object and runs fn on it.
bool withWriteKey(const QString &key, const std::function<bool(TRegistryStore &)> &fn)
{
    if (key.isEmpty())
        return false;
    try {
        TRegistryStore reg(ProgramProfile().ProgramName);
        reg.SetRootKey(HKEY_CURRENT_USER);
        if (!reg.OpenKey(key, true))
            return false;
        const bool ok = fn(reg);
        reg.CloseKey();
        return ok;
    } catch (...) {
        return false;
    }
}

QString programBase() { return QStringLiteral("SOFTWARE\\Karvento\\") + ProgramProfile().ProgramName; }

} // namespace

QString GetConfigDir()
{
    return withSlash(userHome()) + QStringLiteral("Karvento/") + ProgramProfile().ProgramName + QLatin1Char('/');
}

QString GetExeDir()
{
    QString dir;
    if (QCoreApplication::instance())
        dir = QCoreApplication::applicationDirPath();
    if (dir.isEmpty())
        dir = QFileInfo(QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath()).absolutePath();
    return withSlash(dir);
}

QString ExistingDirPath(const QString &dir)
{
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

QString GetMajorVersion() { return GetMajorVersionOf(GetFileVersion()); }

QString GetInstanceRegKey()
{
    {
        std::lock_guard<std::mutex> lk(g_keyMutex);
        if (!g_instRegKey.isEmpty())
            return g_instRegKey;
    }
    const QString major = GetMajorVersion();
    if (major.isEmpty())
        return QString();
    const QString key = programBase() + QStringLiteral("\\v") + major + QStringLiteral("\\Inst") +
                        QString::number(GetInstanceNo());
    std::lock_guard<std::mutex> lk(g_keyMutex);
    if (g_instRegKey.isEmpty())
        g_instRegKey = key;
    return g_instRegKey;
}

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
    g_instRegKey = key;
}

QString ReadRegString(const QString &key, const QString &name, const QString &def)
{
    QString v = def;
    withReadKey(key, [&](TRegistryStore &r) { return r.ReadString(name, v); });
    return v;
}

bool WriteRegString(const QString &key, const QString &name, const QString &value)
{
    return withWriteKey(key, [&](TRegistryStore &r) { return r.WriteString(name, value); });
}

qint32 ReadRegInteger(const QString &key, const QString &name, qint32 def)
{
    qint32 v = def;
    withReadKey(key, [&](TRegistryStore &r) { return r.ReadInteger(name, v); });
    return v;
}

bool WriteRegInteger(const QString &key, const QString &name, qint32 value)
{
    return withWriteKey(key, [&](TRegistryStore &r) { return r.WriteInteger(name, value); });
}

bool ReadRegBool(const QString &key, const QString &name, bool def)
{
    bool v = def;
    withReadKey(key, [&](TRegistryStore &r) { return r.ReadBool(name, v); });
    return v;
}

bool WriteRegBool(const QString &key, const QString &name, bool value)
{
    return withWriteKey(key, [&](TRegistryStore &r) { return r.WriteBool(name, value); });
}

QString ReadProgRegString(const QString &name, const QString &def) { return ReadRegString(GetProgramRegKey(), name, def); }
bool WriteProgRegString(const QString &name, const QString &value) { return WriteRegString(GetProgramRegKey(), name, value); }

QString ReadInstRegString(const QString &name, const QString &def) { return ReadRegString(GetInstanceRegKey(), name, def); }
bool WriteInstRegString(const QString &name, const QString &value) { return WriteRegString(GetInstanceRegKey(), name, value); }
qint32 ReadInstRegInteger(const QString &name, qint32 def) { return ReadRegInteger(GetInstanceRegKey(), name, def); }
bool WriteInstRegInteger(const QString &name, qint32 value) { return WriteRegInteger(GetInstanceRegKey(), name, value); }
bool ReadInstRegBool(const QString &name, bool def) { return ReadRegBool(GetInstanceRegKey(), name, def); }
bool WriteInstRegBool(const QString &name, bool value) { return WriteRegBool(GetInstanceRegKey(), name, value); }

double ReadInstRegFloat(const QString &name, double def)
{
    double v = def;
    withReadKey(GetInstanceRegKey(), [&](TRegistryStore &r) { return r.ReadFloat(name, v); });
    return v;
}

bool WriteInstRegFloat(const QString &name, double value)
{
    return withWriteKey(GetInstanceRegKey(), [&](TRegistryStore &r) { return r.WriteFloat(name, value); });
}

bool SaveFormGeometry(const QString &prefix, qint32 top, qint32 left, qint32 width, qint32 height)
{
    return withWriteKey(GetInstanceRegKey(), [&](TRegistryStore &r) {
        return r.WriteInteger(QStringLiteral("PosTop_") + prefix, top) &&
               r.WriteInteger(QStringLiteral("PosLeft_") + prefix, left) &&
               r.WriteInteger(QStringLiteral("DimWidth_") + prefix, width) &&
               r.WriteInteger(QStringLiteral("DimHeight_") + prefix, height);
    });
}

bool LoadFormGeometry(const QString &prefix, qint32 &top, qint32 &left, qint32 &width, qint32 &height)
{
    const bool all = withReadKey(GetInstanceRegKey(), [&](TRegistryStore &r) {
        return r.ReadInteger(QStringLiteral("PosTop_") + prefix, top) &&
               r.ReadInteger(QStringLiteral("PosLeft_") + prefix, left) &&
               r.ReadInteger(QStringLiteral("DimWidth_") + prefix, width) &&
               r.ReadInteger(QStringLiteral("DimHeight_") + prefix, height);
    });
    if (!all)
        return false;
    const qint32 n = GetNearestMonitorIdx(left, top);
    if (n > 0) {
        const TMonitorRect work = GetMonitorInfoByIdx(n).rcWork;
        if (qint64(top) + height > work.Bottom)
            top = work.Bottom - height;
        if (qint64(left) + width > work.Right)
            left = work.Right - width;
    }
    if (top < 0)
        top = 0;
    if (left < 0)
        left = 0;
    return true;
}

bool SaveWindowPos(const QString &prefix, qint32 left, qint32 top)
{
    return withWriteKey(GetInstanceRegKey(), [&](TRegistryStore &r) {
        return r.WriteInteger(QStringLiteral("leftPos_") + prefix, left) &&
               r.WriteInteger(QStringLiteral("topPos_") + prefix, top);
    });
}

bool LoadWindowPos(const QString &prefix, qint32 &left, qint32 &top)
{
    return withReadKey(GetInstanceRegKey(), [&](TRegistryStore &r) {
        return r.ReadInteger(QStringLiteral("leftPos_") + prefix, left) &&
               r.ReadInteger(QStringLiteral("topPos_") + prefix, top);
    });
}

bool SaveWindowSize(const QString &prefix, qint32 height, qint32 width)
{
    return withWriteKey(GetInstanceRegKey(), [&](TRegistryStore &r) {
        return r.WriteInteger(QStringLiteral("height_") + prefix, height) &&
               r.WriteInteger(QStringLiteral("width_") + prefix, width);
    });
}

bool LoadWindowSize(const QString &prefix, qint32 &height, qint32 &width)
{
    return withReadKey(GetInstanceRegKey(), [&](TRegistryStore &r) {
        return r.ReadInteger(QStringLiteral("height_") + prefix, height) &&
               r.ReadInteger(QStringLiteral("width_") + prefix, width);
    });
}
