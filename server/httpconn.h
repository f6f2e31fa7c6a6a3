// What the units of an HTTP connection share: the socket's reader and writer
// (Conn, plain or TLS, with the read buffer the head's reader and the parser both use), the
// head of one request (Head), the upload file a POST body is written to (Upload), and the
// request line's splitting as the head's reader and the parser both see it.
//
// Threads and ownership: each object belongs to the one connection (TTCPHttpThrd) that made
// it and is used by one thread at a time: the accepting pool thread or the listener while the
// head comes in, then the pool thread that serves the connection. Conn does not own the
// socket; the connection closes it through THttpDaemonState::CloseConnection.
#pragma once

#include "server/http.h"

#include "platform/TlsLayer.h"
#include "platform/errnotext.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cerrno>
#include <cstring>
#include <poll.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <unistd.h>

// Whether debug lines reach the log at all: the per-request ones build their texts (some hold a
// whole page) only then.
inline bool debugLogged()
{
    return quint32(lvDebug) <= quint32(LogProps.LogLevel);
}

// The request line's parts as the head's reader and its parser both see them: method, then
// path, then protocol (the rest of the line), split at blanks and trimmed.
inline void splitRequestLine(const QString &line, QString *method, QString *path, QString *protocol)
{
    const QString t = line.trimmed();
    const qsizetype b1 = t.indexOf(QLatin1Char(' '));
    *method = (b1 < 0 ? t : t.left(b1)).trimmed();
    const QString rest = b1 < 0 ? QString() : t.mid(b1 + 1).trimmed();
    const qsizetype b2 = rest.indexOf(QLatin1Char(' '));
    *path = (b2 < 0 ? rest : rest.left(b2)).trimmed();
    *protocol = b2 < 0 ? QString() : rest.mid(b2 + 1).trimmed();
}

inline bool hasDotDotSegment(const QString &path)
{
    const QStringList parts = path.split(QLatin1Char('/'));
    for (const QString &p : parts)
        if (p == QLatin1String(".."))
            return true;
    return false;
}

// ---- the connection: plain or TLS, with a read buffer ----------------------------------------

class TTCPHttpThrd::Conn {
public:
    explicit Conn(int fd) : m_fd(fd) {}
    int m_fd;
    TTlsSession *Tls = nullptr;
    QByteArray Buf;
    qsizetype Pos = 0;
    int Error = 0;
    QString ErrorText;
    // While set (HttpMonotonicMs), no read waits past it: the head's whole deadline.
    qint64 DeadlineMs = 0;
    // The head's reader: where the next unscanned line starts, whether the request line was
    // seen, and the bytes of the header lines seen.
    qsizetype ScanPos = 0;
    bool ScanLineDone = false;
    qint64 ScanHeaderBytes = 0;

    // Whether Buf holds a whole head as the parser reads it (or more than its limits allow,
    // or a request line after which no header lines are read).
    bool headComplete()
    {
        for (;;) {
            const qsizetype nl = Buf.indexOf('\n', ScanPos);
            if (nl < 0)
                return Buf.size() - ScanPos > HttpMaxLineLen;
            qsizetype end = nl;
            if (end > ScanPos && Buf[end - 1] == '\r')
                --end;
            const qsizetype len = end - ScanPos;
            const QByteArray line = Buf.mid(ScanPos, len);
            ScanPos = nl + 1;
            if (!ScanLineDone) {
                ScanLineDone = true;
                QString method, path, protocol;
                splitRequestLine(QString::fromLatin1(line), &method, &path, &protocol);
                if (method.isEmpty() || path.isEmpty() || protocol.isEmpty() ||
                    !protocol.startsWith(QLatin1String("HTTP/")))
                    return true;
                continue;
            }
            if (len == 0)
                return true;
            ScanHeaderBytes += len + 2;
            if (ScanHeaderBytes > HttpMaxHeaderBytes)
                return true;
        }
    }

    bool fill(int timeoutMs)
    {
        if (Pos > 0 && Pos == Buf.size()) {
            Buf.clear();
            Pos = 0;
        }
        if (DeadlineMs > 0) {
            const qint64 left = DeadlineMs - HttpMonotonicMs();
            if (left <= 0) {
                setError(ETIMEDOUT);
                return false;
            }
            timeoutMs = int(qMin<qint64>(timeoutMs, left));
        }
        char tmp[HttpBodyChunk];
        qint64 n;
        if (Tls) {
            n = Tls->Read(tmp, sizeof tmp, timeoutMs, &Error, &ErrorText);
        } else {
            pollfd p{m_fd, POLLIN, 0};
            int r;
            do {
                r = poll(&p, 1, timeoutMs);
            } while (r < 0 && errno == EINTR);
            if (r == 0) {
                setError(ETIMEDOUT);
                return false;
            }
            do {
                n = ::recv(m_fd, tmp, sizeof tmp, 0);
            } while (n < 0 && errno == EINTR);
            if (n < 0) {
                setError(errno == EAGAIN ? ETIMEDOUT : errno);
                return false;
            }
        }
        if (n == 0) {
            setError(ECONNRESET);
            return false;
        }
        if (n < 0)
            return false;
        Buf.append(tmp, n);
        return true;
    }
    void setError(int code)
    {
        Error = code == ETIMEDOUT ? 110 : code;
        ErrorText = ErrnoText(code);
    }
    // One line without its CR LF (a bare LF ends a line too). False on an error, a time-out
    // or a line longer than maxLen.
    bool readLine(QByteArray &line, int maxLen)
    {
        for (;;) {
            const qsizetype nl = Buf.indexOf('\n', Pos);
            if (nl >= 0) {
                qsizetype end = nl;
                if (end > Pos && Buf[end - 1] == '\r')
                    --end;
                line = Buf.mid(Pos, end - Pos);
                Pos = nl + 1;
                return true;
            }
            if (Buf.size() - Pos > maxLen) {
                Error = 90; // EMSGSIZE
                ErrorText = QStringLiteral("line too long");
                return false;
            }
            if (!fill(HttpReadTimeoutMs))
                return false;
        }
    }
    bool waitWritable()
    {
        pollfd p{m_fd, POLLOUT, 0};
        int r;
        do {
            r = poll(&p, 1, HttpReadTimeoutMs);
        } while (r < 0 && errno == EINTR);
        if (r == 0) {
            setError(ETIMEDOUT);
            return false;
        }
        return true;
    }
    // After a send that failed with errno: true when it may go on (interrupted, or the socket
    // became writable again within the time-out), false with the error set.
    bool resumeSend()
    {
        if (errno == EINTR)
            return true;
        if (errno == EAGAIN || errno == EWOULDBLOCK)
            return waitWritable();
        setError(errno);
        return false;
    }
    // more: further bytes follow at once (the answer's body after its head), so the kernel
    // may put them into the same packets.
    bool write(const char *data, qint64 len, bool more = false)
    {
        if (Tls) {
            if (!Tls->Write(data, len, HttpReadTimeoutMs, &ErrorText)) {
                Error = 104;
                return false;
            }
            return true;
        }
        qint64 done = 0;
        while (done < len) {
            const ssize_t n = ::send(m_fd, data + done, size_t(len - done), MSG_NOSIGNAL | (more ? MSG_MORE : 0));
            if (n >= 0) {
                done += n;
                continue;
            }
            if (!resumeSend())
                return false;
        }
        return true;
    }
    bool write(const QByteArray &b, bool more = false) { return write(b.constData(), b.size(), more); }
    // Sends len bytes of the open file fd from its start.
    bool sendFile(int fileFd, qint64 len)
    {
        off_t off = 0;
        if (!Tls) {
            while (off < len) {
                const ssize_t n = ::sendfile(m_fd, fileFd, &off, size_t(qMin<qint64>(len - off, 1 << 30)));
                if (n > 0)
                    continue;
                if (n == 0) {
                    setError(EIO); // the file became shorter
                    return false;
                }
                if (!resumeSend())
                    return false;
            }
            return true;
        }
        QByteArray chunk(1 << 18, Qt::Uninitialized);
        while (off < len) {
            const ssize_t n = ::pread(fileFd, chunk.data(), size_t(qMin<qint64>(len - off, chunk.size())), off);
            if (n <= 0) {
                setError(n == 0 ? EIO : errno);
                return false;
            }
            if (!write(chunk.constData(), n))
                return false;
            off += n;
        }
        return true;
    }
};

// ---- the request ------------------------------------------------------------------------------

struct TTCPHttpThrd::Head {
    QString Method;
    QString Path;
    QString Protocol;
    qint64 BodyLen = -1;  // from the Content-Length line; -1 without one
    bool Chunked = false; // "Transfer-Encoding: chunked": the body comes in chunks
    QString OtherCoding;  // a transfer coding that is not read, as sent
    bool BodyRead = false;
    TBody BodyResult = TBody::Ok;
};

// One POST body on its way into the upload directory: the file is made when the first bytes
// come (after the directory's limits are checked), each piece is written as it arrives, and a
// file that is not finished is removed again. Status tells the answer: 200, or 507 when the
// limits leave no room, or 500 when the file could not be written.
class TTCPHttpThrd::Upload {
public:
    Upload(TTCPHttpThrd &t, const QString &dir, qint64 declared);
    ~Upload();
    Upload(const Upload &) = delete;
    Upload &operator=(const Upload &) = delete;

    int Status = 200;

    void Write(const char *data, qsizetype len);
    // Closes the file. True when it holds the whole body.
    bool Finish();

private:
    bool open();
    bool writeAll(const char *data, qsizetype len);
    void fail(int status);
    void unreserve();
    void writeFailed(int e);

    TTCPHttpThrd &m_t;
    QString m_dir;
    qint64 m_declared; // the body's length, -1 when it comes in chunks
    qint64 m_maxFiles = 0, m_maxBytes = 0;
    int m_fd = -1;
    QByteArray m_name;
    qint64 m_base = 0;     // the directory's bytes when the file was made
    qint64 m_written = 0;  // bytes written to the file
    qint64 m_reserved = 0; // announced bytes not yet written, counted in UploadPending
};
