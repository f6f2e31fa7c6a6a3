// One HTTP connection's life and its request's parser: the head read without waiting while
// it comes in (PollHead), the TLS handshake, the request line, the header lines and the body
// (by its length or in chunks, handed to the upload as it comes or dropped), the
// connection's log lines and the window's counts handed over in one go, and the close. The
// answer is chosen and sent in server/httpanswer.cpp.
//
// Threads and ownership: a TTCPHttpThrd is used by one thread at a time (the one that holds
// its entry, see server/httpdaemon.cpp); it owns its reader (Conn) and closes its socket
// through THttpDaemonState::CloseConnection.
#include "server/httpconn.h"

#include <cctype>
#include <cstdio>

// ---- connection ---------------------------------------------------------------------------------

TTCPHttpThrd::TTCPHttpThrd(int handle, PHttpDaemonConfig config, PHttpCallbacks callbacks, PHttpDaemonState state)
    : m_handle(handle), m_configRef(std::move(config)), m_config(*m_configRef), m_cb(std::move(callbacks)),
      m_state(std::move(state)), m_conn(std::make_unique<Conn>(handle))
{
    m_headDeadline = HttpMonotonicMs() +
                     qMax(1, m_config.Http.bHttps ? m_config.HandshakeTimeoutMs : m_config.HeadTimeoutMs);
}

TTCPHttpThrd::~TTCPHttpThrd()
{
    if (m_handle >= 0)
        m_state->CloseConnection(m_handle);
    flushLog();
}

void TTCPHttpThrd::log(const QString &text, TLogLevel level)
{
    // Entries above the configured level would only be freed by the receiver: skip them here.
    if (quint32(level) > quint32(LogProps.LogLevel))
        return;
    m_logLines.append(TLogListEntry{text, level, true, HttpLocalNow()});
    if (m_logLines.size() >= HttpLogLinesMax)
        flushLog();
}

void TTCPHttpThrd::flushLog()
{
    try {
        m_cb->LogLines(m_logLines);
    } catch (const std::exception &ex) {
        std::fprintf(stderr, "HTTP log lines failed: %s\n", ex.what());
        m_logLines.clear();
    }
    // The window hears of what the lines tell once they are in the log queue.
    if (!m_counts.Empty()) {
        m_state->AddCounts(m_counts, m_config.NotifyWindow);
        m_counts = THttpCounts{};
    }
}

qint64 TTCPHttpThrd::HeadBytes() const
{
    return m_conn->Buf.size();
}

bool TTCPHttpThrd::PollHead()
{
    if (m_config.Http.bHttps) {
        // The handshake runs on a pool thread, once its first bytes are here (or the peer went).
        pollfd p{m_handle, POLLIN, 0};
        return ::poll(&p, 1, 0) > 0;
    }
    Conn &c = *m_conn;
    char tmp[16384];
    for (;;) {
        const ssize_t n = ::recv(m_handle, tmp, sizeof tmp, MSG_DONTWAIT);
        if (n > 0) {
            c.Buf.append(tmp, n);
            if (c.headComplete())
                return true;
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        // Nothing more for now; or the peer went or failed, which the parser reports.
        return !(n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK));
    }
}

void TTCPHttpThrd::post(qint32 code, qint64 param)
{
    // Counted here and handed over with the lines (flushLog), so the window gets one notice
    // for many requests.
    switch (code) {
    case hncRequest:
        ++m_counts.Requests;
        m_counts.RequestBytes += param;
        break;
    case hncResponse:
        ++m_counts.Responses;
        m_counts.ResponseBytes += param;
        break;
    case hncError: ++m_counts.Errors; break;
    case hncSendError: ++m_counts.SendErrors; break;
    default:
        if (m_config.NotifyWindow)
            PostMessage(m_config.NotifyWindow, WM_HTTP_NOTIFY, WPARAM(code), LPARAM(param));
        break;
    }
}

void TTCPHttpThrd::Execute()
{
    TEnd end = TEnd::Failed;
    Conn &c = *m_conn;
    TTlsSession tls;
    try {
        if (m_config.Http.bHttps) {
            QString err;
            const qint64 left = m_headDeadline - HttpMonotonicMs();
            if (!m_config.Tls || !m_config.Tls->Ready()) {
                log(QStringLiteral("Error while accepting SSL connection: %1")
                        .arg(m_config.TlsSetupError.isEmpty() ? QStringLiteral("no TLS context")
                                                              : m_config.TlsSetupError),
                    lvError);
                end = TEnd::Failed;
            } else if (left <= 0) {
                log(QStringLiteral("Error while accepting SSL connection: TLS handshake timed out"), lvError);
                end = TEnd::Failed;
            } else {
                // The handshake's deadline holds as a whole: the listener shuts the socket down
                // when it passes, however the peer doles out its bytes.
                m_state->SetDeadline(m_handle, m_headDeadline);
                m_deadlineListed = true;
                // The handshake may take its time: the connection is in the log before it.
                flushLog();
                if (!tls.Accept(*m_config.Tls, m_handle, int(left), &err)) {
                    log(QStringLiteral("Error while accepting SSL connection: %1").arg(err), lvError);
                    end = TEnd::Failed;
                } else {
                    c.Tls = &tls;
                    m_peerCert = tls.HasPeerCertificate();
                    m_peerName = HttpPeerText(tls.PeerCommonName());
                    m_headDeadline = HttpMonotonicMs() + qMax(1, m_config.HeadTimeoutMs);
                    m_state->SetDeadline(m_handle, m_headDeadline);
                    end = serve(c);
                }
            }
        } else {
            end = serve(c);
        }
    } catch (...) {
        log(QStringLiteral("HTTP connection general error"), lvError);
        end = TEnd::Quiet;
    }
    if (c.Tls)
        tls.Shutdown();
    m_outputFd.Reset();
    if (end == TEnd::Failed)
        post(hncError, 0);
    else if (end == TEnd::SendFailed)
        post(hncSendError, m_outputFile.isEmpty() ? m_output.size() : m_outputFileSize);
    // The request's lines, and the window's counts after them, are handed over with the
    // connection's last line when its entry goes (TTCPHttpDaemon::finishEntry), which then
    // closes the connection: the peer sees the end of its answer once they are in the log queue.
}

void TTCPHttpThrd::Close()
{
    if (m_handle < 0)
        return;
    ::shutdown(m_handle, SHUT_RDWR);
    m_state->CloseConnection(m_handle);
    m_handle = -1;
}

TTCPHttpThrd::TEnd TTCPHttpThrd::serve(Conn &c)
{
    Head h;
    c.DeadlineMs = m_headDeadline;
    if (const auto end = readRequestLine(c, h))
        return *end;
    if (const auto end = readHeaderLines(c, h))
        return *end;
    // The head is in: the body's reads have their own time-outs.
    c.DeadlineMs = 0;
    if (m_deadlineListed)
        m_state->SetDeadline(m_handle, 0);
    const int status = chooseAnswer(c, h);
    if (status == 0)
        return TEnd::Failed;
    return sendAnswer(status, c);
}

std::optional<TTCPHttpThrd::TEnd> TTCPHttpThrd::readRequestLine(Conn &c, Head &h)
{
    m_request.clear();
    QByteArray raw;
    if (!c.readLine(raw, HttpMaxLineLen)) {
        log(QStringLiteral("socket error: %1").arg(c.ErrorText), lvError);
        return TEnd::Failed;
    }
    const QString line = QString::fromLatin1(raw);
    m_request += raw + '\n';
    if (line.trimmed().isEmpty()) {
        log(QStringLiteral("empty string received"), lvDebug);
        return TEnd::Failed;
    }
    if (debugLogged())
        log(QStringLiteral("received: %1").arg(HttpPeerText(line)), lvDebug);
    post(hncRequest, raw.size());

    splitRequestLine(line, &h.Method, &h.Path, &h.Protocol);
    if (h.Method.isEmpty() || h.Path.isEmpty()) {
        log(QStringLiteral("method empty"), lvDebug);
        return TEnd::Quiet;
    }
    if (debugLogged())
        log(QStringLiteral("method received: %1").arg(HttpPeerText(h.Method)), lvDebug);
    if (debugLogged())
        log(QStringLiteral("uri received: %1").arg(HttpPeerText(h.Path)), lvDebug);
    if (h.Path.isEmpty() || h.Path == QLatin1String("/"))
        h.Path = QLatin1Char('/') + m_config.Http.sDefUri;
    log(QStringLiteral("uri: %1").arg(HttpPeerText(h.Path)), lvInfo);
    if (debugLogged())
        log(QStringLiteral("protocol received: %1").arg(HttpPeerText(h.Protocol)), lvDebug);
    return std::nullopt;
}

std::optional<TTCPHttpThrd::TEnd> TTCPHttpThrd::readHeaderLines(Conn &c, Head &h)
{
    m_headers.clear();
    m_hasProtocol = !h.Protocol.isEmpty();
    if (!m_hasProtocol)
        return std::nullopt;
    if (!h.Protocol.startsWith(QLatin1String("HTTP/"))) {
        log(QStringLiteral("protocol error: \"HTTP/\" not found"), lvError);
        return TEnd::Failed;
    }
    m_request += "<! HEADER BEGIN !>\n";
    qint64 headerBytes = 0;
    for (;;) {
        QByteArray line;
        if (!c.readLine(line, HttpMaxLineLen)) {
            log(QStringLiteral("socket error: %1").arg(c.ErrorText), lvError);
            return TEnd::Failed;
        }
        headerBytes += line.size() + 2;
        if (headerBytes > HttpMaxHeaderBytes) {
            log(QStringLiteral("socket error: header too long"), lvError);
            return TEnd::Failed;
        }
        if (line.isEmpty()) {
            m_request += '\n';
            return std::nullopt;
        }
        const QString hs = QString::fromLatin1(line);
        if (hs.startsWith(QLatin1String("Authorization"), Qt::CaseInsensitive)) {
            const qsizetype colon = line.indexOf(':');
            m_authorization = colon >= 0 ? line.mid(colon + 1) : QByteArray();
            m_request += "Authorization:\n";
            log(QStringLiteral("received: Authorization"), lvDebug);
            continue;
        }
        m_request += line + '\n';
        m_headers.append(hs);
        if (debugLogged())
            log(QStringLiteral("received: %1").arg(HttpPeerText(hs)), lvDebug);
        const QString upper = hs.toUpper();
        if (upper.startsWith(QLatin1String("CONTENT-LENGTH:"))) {
            const qsizetype blank = hs.indexOf(QLatin1Char(' '));
            bool ok = false;
            const qint64 v = blank < 0 ? -1 : hs.mid(blank + 1).trimmed().toLongLong(&ok);
            h.BodyLen = ok && v >= 0 ? v : -1;
        } else if (upper.startsWith(QLatin1String("TRANSFER-ENCODING:"))) {
            // The last coding decides: a chunked body is read chunk by chunk, any other not at all.
            const QString value = hs.mid(hs.indexOf(QLatin1Char(':')) + 1).trimmed();
            const QString last = value.split(QLatin1Char(',')).last().trimmed();
            h.Chunked = last.compare(QLatin1String("chunked"), Qt::CaseInsensitive) == 0;
            h.OtherCoding = h.Chunked ? QString() : value;
        }
    }
}

TTCPHttpThrd::TBody TTCPHttpThrd::readBody(Conn &c, Head &h, Upload *sink)
{
    if (h.BodyRead)
        return h.BodyResult;
    h.BodyRead = true;
    if (!h.Chunked && h.BodyLen < 0)
        return TBody::Ok;
    // The body may come slowly: the head's lines are not held back for it.
    flushLog();
    const qint64 maxBody = qint64(m_config.Http.iUploadSize > 0 ? m_config.Http.iUploadSize : 10) * 1024 * 1024;
    // Takes len bytes from the connection into the sink, piece by piece as they come.
    auto take = [&](qint64 len) {
        while (len > 0) {
            if (c.Pos < c.Buf.size()) {
                const qsizetype n = qsizetype(qMin<qint64>(len, c.Buf.size() - c.Pos));
                if (sink)
                    sink->Write(c.Buf.constData() + c.Pos, n);
                c.Pos += n;
                m_inputSize += n;
                len -= n;
                continue;
            }
            if (!c.fill(HttpReadTimeoutMs))
                return false;
        }
        return true;
    };
    TBody r = TBody::Ok;
    if (!h.Chunked) {
        if (!take(h.BodyLen))
            r = TBody::SocketError;
    } else {
        for (;;) {
            QByteArray line;
            if (!c.readLine(line, 1024)) {
                r = c.Error == 90 ? TBody::BadChunk : TBody::SocketError;
                break;
            }
            const qsizetype semi = line.indexOf(';');
            const QByteArray hex = (semi < 0 ? line : line.left(semi)).trimmed();
            bool ok = !hex.isEmpty() && hex.size() <= 15;
            for (const char ch : hex)
                ok = ok && std::isxdigit(uchar(ch));
            const qint64 n = ok ? hex.toLongLong(&ok, 16) : 0;
            if (!ok) {
                r = TBody::BadChunk;
                break;
            }
            if (n == 0) {
                // The trailer lines, up to the empty one, are read and dropped.
                qint64 trailer = 0;
                while (r == TBody::Ok) {
                    if (!c.readLine(line, HttpMaxLineLen))
                        r = c.Error == 90 ? TBody::BadChunk : TBody::SocketError;
                    else if (line.isEmpty())
                        break;
                    else if ((trailer += line.size() + 2) > HttpMaxHeaderBytes)
                        r = TBody::BadChunk;
                }
                break;
            }
            if (m_inputSize + n > maxBody) {
                r = TBody::TooLarge;
                break;
            }
            if (!take(n)) {
                r = TBody::SocketError;
                break;
            }
            if (!c.readLine(line, 2) || !line.isEmpty()) {
                r = c.Error == 90 || !line.isEmpty() ? TBody::BadChunk : TBody::SocketError;
                break;
            }
        }
    }
    log(QStringLiteral("input data len: %1").arg(m_inputSize), lvInfo);
    if (r == TBody::SocketError)
        log(QStringLiteral("socket error: %1").arg(c.ErrorText), lvError);
    h.BodyResult = r;
    return r;
}

int TTCPHttpThrd::bodyFailure(TBody b, const Head &h)
{
    m_output.clear();
    m_outputFile.clear();
    m_headers.clear();
    switch (b) {
    case TBody::TooLarge: {
        const qint64 maxBody = qint64(m_config.Http.iUploadSize > 0 ? m_config.Http.iUploadSize : 10) * 1024 * 1024;
        log(QStringLiteral("HTTP request body too large: %1 bytes, limit %2")
                .arg(h.Chunked ? m_inputSize : h.BodyLen)
                .arg(maxBody),
            lvWarn);
        return 413;
    }
    case TBody::BadChunk: log(QStringLiteral("HTTP request body: broken chunked coding"), lvError); return 400;
    case TBody::SocketError:
    case TBody::Ok: break;
    }
    return 0;
}
