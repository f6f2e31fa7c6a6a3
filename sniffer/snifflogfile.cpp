/*
 * Writes one log file through a raw descriptor and builds the directory chain it lies in. Open
 * judges the descriptor it has just got rather than the path, so the file that passed the checks
 * is the file written later. The sink's methods share m_fd: Open sets it only after the last
 * check, Write refuses to work without it, and Close puts it back to -1. Failures come back as
 * false, with a text when the caller passed an error pointer.
 */
#include "sniffer/snifflogfile.h"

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

class TOwnerOnlyLogFile : public TSniffLogSink {
public:
    ~TOwnerOnlyLogFile() override { Close(); }

    bool Open(const QString &fileName, QString *error) override
    {
        Close();
        const QByteArray path = QFile::encodeName(fileName);
        // O_NONBLOCK keeps the open itself from hanging when the path names a FIFO, and O_APPEND
        // puts each write at the current end of the file.
        const int fd = ::open(path.constData(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK,
                              0600);
        if (fd < 0) {
            if (error)
                *error = errno == ELOOP ? QStringLiteral("is a link") : sysError(errno);
            return false;
        }
        struct stat st {};
        // The first failing check fills why and the rest are skipped. Mode 0640 gives 0640 & 077 =
        // 040, so fchmod tightens it; 0600 gives 0 and is left alone.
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
            return false;
        }
        const int fl = fcntl(fd, F_GETFL);
        if (fl >= 0)
            fcntl(fd, F_SETFL, fl & ~O_NONBLOCK);
        m_fd = fd;
        return true;
    }

    bool IsOpen() const override { return m_fd >= 0; }

    bool Write(const QByteArray &bytes, QString *error) override
    {
        if (m_fd < 0) {
            if (error)
                *error = QStringLiteral("not open");
            return false;
        }
        qsizetype off = 0;
        while (off < bytes.size()) {
            // A write may take only part of the bytes, so the loop goes on from off; a call
            // interrupted by a signal is repeated.
            const ssize_t n = ::write(m_fd, bytes.constData() + off, size_t(bytes.size() - off));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                if (error)
                    *error = n < 0 ? sysError(errno) : QStringLiteral("nothing written");
                return false;
            }
            off += n;
        }
        return true;
    }

    void Close() override
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
    }

private:
    int m_fd = -1;
};

} // namespace

std::unique_ptr<TSniffLogSink> NewSniffLogSink()
{
    return std::make_unique<TOwnerOnlyLogFile>();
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
        // EEXIST also comes back for a plain file of that name, which is why the whole path is
        // tested as a directory after the loop.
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
