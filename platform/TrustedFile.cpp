#include "platform/TrustedFile.h"

#include <QFile>
#include <QStringList>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Root-owned and writable by nobody else.
bool rootOnly(const struct stat &st)
{
    return st.st_uid == 0 && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

// A folder on the way: root-only, or root-owned with the sticky bit (as /tmp): there nobody but
// root may rename or remove an entry that root owns, and the next step must be root's.
bool rootOnlyFolder(const struct stat &st)
{
    return rootOnly(st) || (st.st_uid == 0 && (st.st_mode & S_ISVTX) != 0);
}

int refuse(QString *why, const QString &reason, int fd = -1)
{
    if (fd >= 0)
        ::close(fd);
    if (why)
        *why = reason;
    return -1;
}

} // namespace

QString FdPath(int fd)
{
    return QStringLiteral("/proc/self/fd/") + QString::number(fd);
}

int OpenRootOnlyFile(const QString &fileName, QString *canonical, QString *why)
{
    if (why)
        why->clear();
    char resolved[PATH_MAX];
    if (fileName.isEmpty() || !::realpath(QFile::encodeName(fileName).constData(), resolved))
        return refuse(why, QStringLiteral("not found"));
    const QString path = QFile::decodeName(resolved);
    const QStringList parts = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    if (parts.isEmpty())
        return refuse(why, QStringLiteral("not a regular file"));

    int dir = ::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0)
        return refuse(why, QStringLiteral("the folder / cannot be opened"));
    struct stat st {};
    if (::fstat(dir, &st) != 0 || !rootOnlyFolder(st))
        return refuse(why, QStringLiteral("the folder / is not owned by root or writable by others"), dir);
    QString walked;
    for (qsizetype i = 0; i + 1 < parts.size(); ++i) {
        walked += QLatin1Char('/') + parts[i];
        const QByteArray name = QFile::encodeName(parts[i]);
        const int next = ::openat(dir, name.constData(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        ::close(dir);
        if (next < 0)
            return refuse(why, QStringLiteral("the folder %1 changed while it was checked").arg(walked));
        dir = next;
        if (::fstat(dir, &st) != 0 || !rootOnlyFolder(st))
            return refuse(why, QStringLiteral("the folder %1 is not owned by root or writable by others").arg(walked),
                          dir);
    }
    const QByteArray leaf = QFile::encodeName(parts.last());
    // Non-blocking, so a FIFO put in its place cannot hold the caller; a link is refused.
    const int fd = ::openat(dir, leaf.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    ::close(dir);
    if (fd < 0)
        return refuse(why, errno == ELOOP ? QStringLiteral("changed while it was checked")
                                          : QStringLiteral("cannot be opened"));
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
        return refuse(why, QStringLiteral("not a regular file"), fd);
    if (!rootOnly(st))
        return refuse(why, QStringLiteral("not owned by root or writable by others"), fd);
    if (canonical)
        *canonical = path;
    return fd;
}
