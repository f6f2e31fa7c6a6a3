/*
 * Looks up an account by user id with the reentrant getpwuid_r, and uses that entry for the home
 * directory when HOME gives none.
 */
#include "platform/UserDb.h"

#include <QDir>

#include <cerrno>
#include <pwd.h>
#include <unistd.h>
#include <vector>

std::optional<TUserEntry> GetUserEntry(uid_t uid)
{
    try {
        struct passwd pw {};
        struct passwd *res = nullptr;
        const long hint = sysconf(_SC_GETPW_R_SIZE_MAX);
        // Without a size hint the buffer starts at 16384 bytes; ERANGE doubles it until it reaches
        // 1 MiB, where a further ERANGE counts as no entry.
        std::vector<char> buf(hint > 0 ? size_t(hint) : 16384);
        int rc = 0;
        while ((rc = getpwuid_r(uid, &pw, buf.data(), buf.size(), &res)) == ERANGE && buf.size() < (1u << 20))
            buf.resize(buf.size() * 2);
        if (rc != 0 || !res || !res->pw_name)
            return std::nullopt;
        // The fields of pw point into buf, so both texts are copied out before buf goes.
        return TUserEntry{QString::fromLocal8Bit(res->pw_name),
                          res->pw_dir ? QString::fromLocal8Bit(res->pw_dir) : QString()};
    } catch (...) {
        qWarning("user database look-up failed");
        return std::nullopt;
    }
}

QString UserHomeDir()
{
    const QString h = qEnvironmentVariable("HOME");
    if (!h.isEmpty())
        return h;
    if (const auto entry = GetUserEntry(getuid()); entry && !entry->HomeDir.isEmpty())
        return entry->HomeDir;
    return QDir::homePath();
}
