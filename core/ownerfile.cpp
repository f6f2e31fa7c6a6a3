/*
 * Walks a path one folder at a time, opening each relative to the descriptor of the one before, so
 * the folder that was checked is the one the next step uses. OpenOwnerOnlyDir does the walk; the
 * append routine opens its file inside the descriptor it returns and then judges the opened file
 * itself, while MakeOwnerOnlyDirs keeps only the outcome. A failure closes whatever descriptor is
 * held.
 */
#include "core/ownerfile.h"
#include "platform/errnotext.h"

#include <QDir>
#include <QFileInfo>
#include <QStringList>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString sysError(int err)
{
    return ErrnoText(err);
}

bool parseUid(const char *s, uid_t &uid)
{
    if (!s || !*s)
        return false;
    char *end = nullptr;
    errno = 0;
    const unsigned long v = std::strtoul(s, &end, 10);
    // Text left after the number refuses the value, as the x in "1000x" does. The bound leaves out
    // 4294967295, which is uid_t(-1) and no user's id.
    if (errno != 0 || !end || *end || v > 0xFFFFFFFEul)
        return false;
    uid = uid_t(v);
    return true;
}

void fail(QString *error, const QString &text)
{
    if (error)
        *error = text;
}

} // namespace

uid_t OwnerOnlyInvokingUid()
{
    if (geteuid() == 0) {
        uid_t u = 0;
        // A missing or malformed SUDO_UID falls through to PKEXEC_UID; u is written only on
        // success.
        if (parseUid(std::getenv("SUDO_UID"), u) || parseUid(std::getenv("PKEXEC_UID"), u))
            return u;
    }
    return getuid();
}

int OpenOwnerOnlyDir(const QString &dir, bool create, QString *error)
{
    const QString abs = QDir::cleanPath(QFileInfo(dir).absoluteFilePath());
    const QStringList parts = abs.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    const uid_t invoking = OwnerOnlyInvokingUid();
    int fd = ::open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        fail(error, QStringLiteral("open / failed: ") + sysError(errno));
        return -1;
    }
    QString path;
    for (const QString &p : parts) {
        path += QLatin1Char('/') + p;
        const QByteArray name = QFile::encodeName(p);
        // The users' home root is the system's to make, never ours.
        const bool homeRoot = path == QLatin1String("/home");
        // EEXIST is no failure: the open and the owner check below judge whatever already has that
        // name.
        if (create && !homeRoot && ::mkdirat(fd, name.constData(), 0700) != 0 && errno != EEXIST) {
            fail(error, QStringLiteral("create %1 failed: %2").arg(path, sysError(errno)));
            ::close(fd);
            return -1;
        }
        const int next = ::openat(fd, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        const int err = errno;
        ::close(fd);
        if (next < 0) {
            struct stat ls {};
            // Linux reports ENOTDIR, not ELOOP, when O_NOFOLLOW meets a link together with
            // O_DIRECTORY. The lstat only picks the wording, since the open has already failed.
            if (err == ELOOP ||
                (err == ENOTDIR && ::lstat(QFile::encodeName(path).constData(), &ls) == 0 && S_ISLNK(ls.st_mode)))
                fail(error, QStringLiteral("%1 is a link").arg(path));
            else if (err == ENOTDIR)
                fail(error, QStringLiteral("%1 is no directory").arg(path));
            else if (err == ENOENT && homeRoot && create)
                fail(error, QStringLiteral("/home does not exist"));
            else
                fail(error, QStringLiteral("open %1 failed: %2").arg(path, sysError(err)));
            return -1;
        }
        fd = next;
        struct stat st {};
        if (::fstat(fd, &st) != 0) {
            fail(error, QStringLiteral("open %1 failed: %2").arg(path, sysError(errno)));
            ::close(fd);
            return -1;
        }
        // Under sudo from uid 1000, folders of 0 and 1000 pass and one of 1001 is refused.
        if (st.st_uid != 0 && st.st_uid != geteuid() && st.st_uid != invoking) {
            fail(error, QStringLiteral("%1 belongs to another user (uid %2)").arg(path).arg(st.st_uid));
            ::close(fd);
            return -1;
        }
    }
    return fd;
}

int OpenOwnerOnlyAppend(const QString &fileName, QString *error)
{
    const QFileInfo fi(fileName);
    const int dirFd = OpenOwnerOnlyDir(fi.absolutePath(), false, error);
    if (dirFd < 0)
        return -1;
    const QByteArray name = QFile::encodeName(fi.fileName());
    // Non-blocking only for the open itself: a FIFO planted under the name must not hang us.
    const int fd =
        ::openat(dirFd, name.constData(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0600);
    const int openErr = errno;
    ::close(dirFd);
    // The close may have changed errno, which the texts below read.
    errno = openErr;
    if (fd < 0) {
        if (error)
            *error = errno == ELOOP ? QStringLiteral("is a link") : sysError(errno);
        return -1;
    }
    struct stat st {};
    // The order matters: fchmod is reached only once the file is known to be regular, this user's
    // and without a second name. Mode 0644 has 044 in the mask and is cut to 0600.
    QString why;
    if (fstat(fd, &st) != 0)
        why = sysError(errno);
    else if (!S_ISREG(st.st_mode))
        why = QStringLiteral("not a regular file");
    else if (st.st_uid != geteuid())
        why = QStringLiteral("belongs to another user");
    else if (st.st_nlink > 1)
        why = QStringLiteral("has further links");
    else if ((st.st_mode & 077) != 0 && fchmod(fd, 0600) != 0)
        why = sysError(errno);
    if (!why.isEmpty()) {
        ::close(fd);
        if (error)
            *error = why;
        return -1;
    }
    // F_SETFL replaces the changeable flags as a whole, so the old ones are read first to keep
    // O_APPEND.
    const int fl = fcntl(fd, F_GETFL);
    if (fl >= 0)
        fcntl(fd, F_SETFL, fl & ~O_NONBLOCK);
    return fd;
}

bool MakeOwnerOnlyDirs(const QString &dir, QString *error)
{
    const int fd = OpenOwnerOnlyDir(dir, true, error);
    if (fd < 0)
        return false;
    ::close(fd);
    return true;
}
