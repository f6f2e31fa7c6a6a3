// A POST body written into the upload directory as it arrives (TTCPHttpThrd::Upload): the
// directory's limits (files and bytes, with the bytes other uploads announced and have not
// written yet) checked before the file is made, the file's name from the time, and a file that
// is not finished removed again.
//
// Threads and ownership: an Upload belongs to the connection that serves the POST and runs on
// its pool thread; the reservations it makes in THttpDaemonState::UploadPending are shared by
// all uploads under UploadLock and given back when it ends.
#include "server/httpconn.h"

#include "platform/errnotext.h"

#include <QDateTime>

#include <fcntl.h>

TTCPHttpThrd::Upload::Upload(TTCPHttpThrd &t, const QString &dir, qint64 declared)
    : m_t(t), m_dir(dir), m_declared(declared)
{
    m_maxFiles = t.m_config.Http.iUploadFiles > 0 ? t.m_config.Http.iUploadFiles : 1000;
    m_maxBytes = qint64(t.m_config.Http.iUploadSize > 0 ? t.m_config.Http.iUploadSize : 10) * 1024 * 1024;
}

TTCPHttpThrd::Upload::~Upload()
{
    unreserve();
    if (m_fd >= 0) {
        ::close(m_fd);
        ::unlink(m_name.constData());
    }
}

void TTCPHttpThrd::Upload::Write(const char *data, qsizetype len)
{
    if (Status != 200 || len <= 0)
        return;
    if (m_fd < 0 && !open())
        return;
    if (m_declared < 0 && m_base + m_written + len > m_maxBytes) {
        // A chunked body has no length to check first: it stops at the limit.
        fail(507);
        m_t.log(QStringLiteral("HTTP upload not stored: size limit reached (%1 MB)").arg(m_maxBytes / (1024 * 1024)),
                lvWarn);
        return;
    }
    if (!writeAll(data, len))
        return;
    if (m_reserved > 0) {
        std::lock_guard<std::mutex> g(m_t.m_state->UploadLock);
        const qint64 d = qMin<qint64>(m_reserved, len);
        m_t.m_state->UploadPending -= d;
        m_reserved -= d;
    }
}

bool TTCPHttpThrd::Upload::Finish()
{
    if (Status != 200 || m_fd < 0)
        return Status == 200;
    const int fd = m_fd;
    m_fd = -1;
    unreserve();
    if (::close(fd) != 0) {
        const int e = errno;
        ::unlink(m_name.constData());
        writeFailed(e);
        return false;
    }
    return true;
}

bool TTCPHttpThrd::Upload::open()
{
    std::lock_guard<std::mutex> g(m_t.m_state->UploadLock);
    qint64 files = 0, bytes = 0;
    CountUploadDir(m_dir, &files, &bytes);
    bytes += m_t.m_state->UploadPending;
    const QByteArray prefix = m_t.m_config.Http.bUploadFull ? m_t.m_request + "<! CONTENT BEGIN !>\n" : QByteArray();
    if (files >= m_maxFiles) {
        Status = 507;
        m_t.log(QStringLiteral("HTTP upload not stored: file limit reached (%1 files)").arg(m_maxFiles), lvWarn);
        return false;
    }
    if (bytes + prefix.size() + qMax<qint64>(m_declared, 0) > m_maxBytes) {
        Status = 507;
        m_t.log(QStringLiteral("HTTP upload not stored: size limit reached (%1 MB)").arg(m_maxBytes / (1024 * 1024)),
                lvWarn);
        return false;
    }
    const QString base = m_dir + QDateTime::currentDateTime().toString(QStringLiteral("ddMMyyyy_hhmmsszzz"));
    for (int n = 0; n < 100000; ++n) {
        const QString name = n == 0 ? base : base + QStringLiteral("_%1").arg(n);
        const QByteArray fn = name.toLocal8Bit();
        const int fd = ::open(fn.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (fd < 0) {
            if (errno == EEXIST)
                continue;
            Status = 500;
            writeFailed(errno);
            return false;
        }
        m_fd = fd;
        m_name = fn;
        m_base = bytes;
        if (m_declared > 0) {
            m_reserved = m_declared;
            m_t.m_state->UploadPending += m_reserved;
        }
        return prefix.isEmpty() || writeAll(prefix.constData(), prefix.size());
    }
    Status = 500;
    m_t.log(QStringLiteral("HTTP upload write failed: no free file name"), lvError);
    return false;
}

bool TTCPHttpThrd::Upload::writeAll(const char *data, qsizetype len)
{
    qsizetype done = 0;
    while (done < len) {
        const ssize_t w = ::write(m_fd, data + done, size_t(len - done));
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0) {
            const int e = w < 0 ? errno : ENOSPC;
            fail(500);
            writeFailed(e);
            return false;
        }
        done += w;
    }
    m_written += len;
    return true;
}

void TTCPHttpThrd::Upload::fail(int status)
{
    Status = status;
    if (m_fd >= 0) {
        ::close(m_fd);
        ::unlink(m_name.constData());
        m_fd = -1;
    }
    unreserve();
}

void TTCPHttpThrd::Upload::unreserve()
{
    if (m_reserved <= 0)
        return;
    std::lock_guard<std::mutex> g(m_t.m_state->UploadLock);
    m_t.m_state->UploadPending -= m_reserved;
    m_reserved = 0;
}

void TTCPHttpThrd::Upload::writeFailed(int e)
{
    m_t.log(QStringLiteral("HTTP upload write failed: %1").arg(ErrnoText(e)), lvError);
}
