// The answer to one HTTP request: the authorization check, the method handlers (GET of the
// root page or a file under the web root, POST into the upload directory, 501 for the rest),
// the pre-processing hook's answer, and the answer's head and body on the wire (a file by
// sendfile(2), or in pieces through TLS).
//
// Threads and ownership: runs on the pool thread that serves the connection; the answer file
// is opened once, as its path is checked against the web root, and owned by the connection
// until it is sent.
#include "server/httpconn.h"

#include "platform/errnotext.h"

#include <QFileInfo>

#include <climits>
#include <cstdio>
#include <fcntl.h>
#include <optional>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>

#include <atomic>

bool TTCPHttpThrd::checkAuthorization() const
{
    const QByteArray v = m_authorization.trimmed();
    QByteArray user, pw;
    if (v.size() > 6 && v.left(6).toLower() == "basic ") {
        const QByteArray dec = QByteArray::fromBase64(v.mid(6).trimmed());
        const qsizetype colon = dec.indexOf(':');
        if (colon >= 0) {
            user = dec.left(colon);
            pw = dec.mid(colon + 1);
        }
    }
    // Both parts are always compared, so the time taken tells nothing about which was wrong.
    const bool u = SameSecret(user, m_config.Http.sUser.toUtf8());
    const bool p = SameSecret(pw, m_config.Http.sPw.toUtf8());
    return !v.isEmpty() && u && p;
}

int TTCPHttpThrd::openBeneathRoot(const QString &path, QString *real, qint64 *size, int *fd) const
{
    // Without openat2 (before Linux 5.6) the kernel says so once; every lookup goes the long
    // way from then on.
    static std::atomic<bool> noOpenat2{false};
    const int rootFd = m_config.RootDir ? m_config.RootDir->Get() : -1;
    const QString &dir = m_config.Http.sRootDir;
    if (rootFd < 0 || noOpenat2.load(std::memory_order_relaxed) || !path.startsWith(dir))
        return -1;
    QString rel = path.mid(dir.size());
    if (!dir.endsWith(QLatin1Char('/')) && !rel.startsWith(QLatin1Char('/')))
        return -1; // a name beside the root's, not in it: the long way refuses it
    while (rel.startsWith(QLatin1Char('/')))
        rel.remove(0, 1);
    if (rel.isEmpty())
        return 0; // the root itself: no file
    const QByteArray local = rel.toLocal8Bit();
    // The kernel walks the path beneath the root's handle and refuses any step out of it (an
    // absolute link, a ".." above the root, a /proc link): those go the long way, which
    // decides by where they lead. An answer file is opened in the same step, never waiting
    // and never as a terminal (a pipe or a device node inside the root opens at once and is
    // refused as no regular file); a mere check looks the file up without opening it.
    open_how how{};
    how.flags = fd ? O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC : O_PATH | O_CLOEXEC;
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
    THttpFd file;
    file.Reset(int(::syscall(SYS_openat2, rootFd, local.constData(), &how, sizeof how)));
    if (file.Get() < 0) {
        if (errno == ENOSYS)
            noOpenat2.store(true, std::memory_order_relaxed);
        return errno == ENOENT || errno == ENOTDIR ? 0 : -1;
    }
    struct stat st {};
    if (::fstat(file.Get(), &st) != 0 || !S_ISREG(st.st_mode))
        return 0;
    if (fd)
        *fd = file.Release();
    if (real)
        *real = m_config.RealRoot + QLatin1Char('/') + rel;
    if (size)
        *size = qint64(st.st_size);
    return 1;
}

bool TTCPHttpThrd::resolveUnderRoot(const QString &path, QString *real, qint64 *size, int *fd) const
{
    if (m_config.RealRoot.isEmpty())
        return false;
    if (const int beneath = openBeneathRoot(path, real, size, fd); beneath >= 0)
        return beneath == 1;
    const QByteArray local = path.toLocal8Bit();
    char buf[PATH_MAX];
    // The path is looked up once (O_PATH: the file itself is not opened, so a device or a pipe
    // that a link points at is not touched); the kernel tells where it led, and that file is
    // the one opened. A system without /proc resolves the path by its parts (realpath).
    THttpFd at;
    at.Reset(::open(local.constData(), O_PATH | O_CLOEXEC));
    if (at.Get() < 0)
        return false;
    char link[32];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", at.Get());
    const ssize_t n = ::readlink(link, buf, sizeof buf - 1);
    if (n > 0 && n < ssize_t(sizeof buf) - 1)
        buf[n] = 0;
    else if (!::realpath(local.constData(), buf))
        return false;
    const QString r = QString::fromLocal8Bit(buf);
    const QString root = m_config.RealRoot;
    if (r != root && !r.startsWith(root.endsWith(QLatin1Char('/')) ? root : root + QLatin1Char('/')))
        return false;
    struct stat st {};
    if (::fstat(at.Get(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    if (fd) {
        // Opened through the looked-up file, so it is the one checked even if the path changed.
        *fd = ::open(link, O_RDONLY | O_CLOEXEC);
        if (*fd < 0)
            return false;
    }
    if (real)
        *real = r;
    if (size)
        *size = qint64(st.st_size);
    return true;
}

// ---- method handlers ------------------------------------------------------------------------

int TTCPHttpThrd::handleRequest(Conn &c, Head &h, const QString &method, const QString &path)
{
    m_output.clear();
    m_outputFile.clear();
    m_outputFd.Reset();
    if (method == QLatin1String("POST"))
        return handlePost(c, h);
    if (method == QLatin1String("GET"))
        return handleGet(path);
    return handleNotImplemented();
}

int TTCPHttpThrd::handleGet(const QString &path)
{
    if (path == QLatin1String("/")) {
        m_headers = {QStringLiteral("Content-type: Text/Html")};
        QString page =
            QStringLiteral("<html>\n<head></head>\n<body>\nRequest Uri: %1\n<br>\nKarvento Web-Server\n").arg(path);
        page += m_peerCert ? QStringLiteral("Client certificate received from %1\n").arg(m_peerName)
                           : QStringLiteral("No client certificate received\n");
        page += QStringLiteral("</body>\n</html>\n");
        m_output = page.toUtf8();
        if (debugLogged())
            log(QStringLiteral("output data: %1").arg(page), lvDebug);
        return 200;
    }
    QString real;
    const QString full = m_config.Http.sRootDir + path;
    qint64 size = 0;
    int fd = -1;
    if (!hasDotDotSegment(path) && resolveUnderRoot(full, &real, &size, &fd)) {
        m_outputFd.Reset(fd);
        m_headers = {QStringLiteral("Content-type: Text/Html")};
        m_outputFile = real;
        m_outputFileSize = size;
        if (debugLogged())
            log(QStringLiteral("output data load from uri: %1").arg(HttpPeerText(full)), lvDebug);
        return 200;
    }
    const QString page =
        QStringLiteral("<html><head><title>Error</title></head><body><h1>404 - not found</h1></body></html>\n");
    m_output = page.toUtf8();
    if (debugLogged())
        log(QStringLiteral("output data: %1").arg(page), lvDebug);
    m_headers.clear();
    return 404;
}

int TTCPHttpThrd::handleNotImplemented()
{
    // HEAD and every other method.
    m_headers.clear();
    return 501;
}

int TTCPHttpThrd::handlePost(Conn &c, Head &h)
{
    QString dir = m_config.Http.sUploadDir;
    // A missing directory silently skips storing.
    const bool store = m_config.Http.bUploadAct && !dir.isEmpty() && QFileInfo(dir).isDir();
    if (!dir.endsWith(QLatin1Char('/')))
        dir += QLatin1Char('/');
    std::optional<Upload> up;
    if (store)
        up.emplace(*this, dir, h.Chunked ? -1 : h.BodyLen);
    const TBody b = readBody(c, h, up ? &*up : nullptr);
    if (b != TBody::Ok)
        return bodyFailure(b, h); // an unfinished upload file goes with up
    log(QStringLiteral("POST inputdata_size: %1").arg(m_inputSize), lvInfo);
    int status = 200;
    if (m_config.Http.bUploadAct && m_inputSize > 0) {
        if (up && !up->Finish())
            status = up->Status;
        post(hncRequest, m_inputSize);
    }
    m_headers.clear();
    return status;
}

// ---- the answer -------------------------------------------------------------------------------

int TTCPHttpThrd::chooseAnswer(Conn &c, Head &h)
{
    m_output.clear();
    m_outputFile.clear();
    const qint64 maxBody = qint64(m_config.Http.iUploadSize > 0 ? m_config.Http.iUploadSize : 10) * 1024 * 1024;
    const bool tooLarge = !h.Chunked && h.BodyLen > maxBody;
    if (m_config.Http.bAuth && !checkAuthorization()) {
        // A body within the limit is read and dropped, so the peer sees the answer.
        if (!tooLarge && h.OtherCoding.isEmpty() && readBody(c, h, nullptr) == TBody::SocketError)
            return 0;
        m_headers = {QStringLiteral("WWW-Authenticate: Basic realm=\"Zelmora\"")};
        return 401;
    }
    if (tooLarge)
        return bodyFailure(TBody::TooLarge, h);
    if (!h.OtherCoding.isEmpty()) {
        log(QStringLiteral("HTTP request body in a transfer coding that is not read: %1")
                .arg(HttpPeerText(h.OtherCoding)),
            lvWarn);
        m_headers.clear();
        return 411;
    }
    int status = (!m_config.ReadyForPreProc || !m_config.ReadyForPreProc()) ? handleRequest(c, h, h.Method, h.Path)
                                                                            : preProcAnswer(c, h);
    // A body the answer did not use is read and dropped.
    if (status != 0 && !h.BodyRead) {
        const TBody b = readBody(c, h, nullptr);
        if (b != TBody::Ok)
            status = bodyFailure(b, h);
    }
    return status;
}

int TTCPHttpThrd::preProcAnswer(Conn &c, Head &h)
{
    THttpUri uri;
    uri.Text = h.Path;
    uri.Length = qint32(h.Path.size());
    uri.Processed = false;
    log(QStringLiteral("start HTTP preproc"), lvInfo);
    m_cb->PreProc(&uri);
    if (uri.Length < 1 && !uri.Processed)
        return handleRequest(c, h, h.Method, h.Path);
    if (uri.Length < 1) {
        log(QStringLiteral("HTTP preproc output empty"), lvError);
        m_headers.clear();
        return 500;
    }
    log(QStringLiteral("HTTP preproc output len: %1").arg(uri.Length), lvInfo);
    if (debugLogged())
        log(QStringLiteral("HTTP preproc output: %1").arg(uri.Text), lvDebug);
    m_headers.clear();
    if (!hasDotDotSegment(h.Path) && resolveUnderRoot(m_config.Http.sRootDir + h.Path, nullptr, nullptr))
        return handleRequest(c, h, QStringLiteral("GET"), uri.Text);
    // The hook's text is the page: its lines with LF ends, without a last empty one.
    QString out;
    const QStringList lines = uri.Text.split(QLatin1Char('\n'));
    for (qsizetype i = 0; i < lines.size(); ++i) {
        QString l = lines[i];
        if (l.endsWith(QLatin1Char('\r')))
            l.chop(1);
        if (i == lines.size() - 1 && l.isEmpty())
            break;
        out += l + QLatin1Char('\n');
    }
    m_output = out.toUtf8();
    if (debugLogged())
        log(QStringLiteral("output data: %1").arg(out), lvDebug);
    return 200;
}

TTCPHttpThrd::TEnd TTCPHttpThrd::sendAnswer(int status, Conn &c)
{
    log(QStringLiteral("HTTP Result: %1").arg(status), lvInfo);
    const qint64 bodySize = m_outputFile.isEmpty() ? m_output.size() : m_outputFileSize;
    // The answer file was opened when its path was checked.
    THttpFd file;
    if (!m_outputFile.isEmpty()) {
        file.Reset(m_outputFd.Release());
        if (file.Get() < 0) {
            const QByteArray fn = m_outputFile.toLocal8Bit();
            file.Reset(::open(fn.constData(), O_RDONLY | O_CLOEXEC));
        }
        if (file.Get() < 0) {
            const int e = errno;
            log(QStringLiteral("HTTP file read failed: %1").arg(ErrnoText(e)), lvError);
            return TEnd::Quiet;
        }
    }
    const int fileFd = file.Get();
    QByteArray head = "HTTP/1.0 " + QByteArray::number(status) + "\r\n";
    if (m_hasProtocol) {
        m_headers.append(QStringLiteral("Content-length: %1").arg(bodySize));
        m_headers.append(QStringLiteral("Connection: close"));
        m_headers.append(QStringLiteral("Date: ") + QString::fromLatin1(HttpDateText()));
        m_headers.append(QString());
        for (const QString &h : std::as_const(m_headers)) {
            head += h.toLatin1() + "\r\n";
            if (debugLogged())
                log(QStringLiteral("send headers: %1").arg(h), lvDebug);
        }
    }
    if (!c.write(head, bodySize > 0)) {
        log(QStringLiteral("socket error: %1").arg(c.ErrorText), lvError);
        return TEnd::SendFailed;
    }
    if (bodySize > 0) {
        // A long transfer: what the request logged so far is not held back for its end.
        if (bodySize > HttpLogFlushBody)
            flushLog();
        const bool ok = fileFd >= 0 ? c.sendFile(fileFd, bodySize) : c.write(m_output);
        if (!ok) {
            log(QStringLiteral("socket error: %1").arg(c.ErrorText), lvError);
            return TEnd::SendFailed;
        }
        log(QStringLiteral("output data len: %1").arg(bodySize), lvInfo);
    }
    log(QStringLiteral("thread executed"), lvInfo);
    // Counted with the lines: the window hears of the answer once they are in the log queue.
    post(hncResponse, bodySize);
    return TEnd::Ok;
}
