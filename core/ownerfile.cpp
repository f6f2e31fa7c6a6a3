#include "core/ownerfile.h"

#include <QDir>
#include <QFileInfo>
#include <QStringList>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString sysError(int err)
{
    return QString::fromLocal8Bit(std::strerror(err));
}

} // namespace

int OpenOwnerOnlyAppend(const QString &fileName, QString *error)
{
    const QByteArray path = QFile::encodeName(fileName);
    // Non-blocking only for the open itself: a FIFO planted under the name must not hang us.
    const int fd = ::open(path.constData(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0600);
    if (fd < 0) {
        if (error)
            *error = errno == ELOOP ? QStringLiteral("is a link") : sysError(errno);
        return -1;
    }
    struct stat st {};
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
    const int fl = fcntl(fd, F_GETFL);
    if (fl >= 0)
        fcntl(fd, F_SETFL, fl & ~O_NONBLOCK);
    return fd;
}

bool MakeOwnerOnlyDirs(const QString &dir, QString *error)
{
    const QString abs = QDir::cleanPath(QFileInfo(dir).absoluteFilePath());
    const QStringList parts = abs.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    QString path;
    for (const QString &p : parts) {
        path += QLatin1Char('/') + p;
        const QByteArray c = QFile::encodeName(path);
        // The users' home root is the system's to make, never the sniffer's.
        if (path == QLatin1String("/home") && !QFileInfo(path).isDir()) {
            if (error)
                *error = QStringLiteral("/home does not exist");
            return false;
        }
        if (::mkdir(c.constData(), 0700) == 0 || errno == EEXIST)
            continue;
        if (error)
            *error = QStringLiteral("create %1 failed: %2").arg(path, sysError(errno));
        return false;
    }
    if (!QFileInfo(abs).isDir()) {
        if (error)
            *error = QStringLiteral("%1 is no directory").arg(abs);
        return false;
    }
    return true;
}
