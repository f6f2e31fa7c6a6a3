/*
 * Runs TLS over sockets that the caller has already connected, using OpenSSL. A context holds
 * certificates and trust settings; its Setup has to succeed before a session's Accept or Connect
 * takes it, and the handshake has to succeed before Read or Write. The session makes the
 * descriptor non-blocking, so an OpenSSL call that cannot go on returns at once; waitFor then
 * polls for the direction asked for and the call is repeated. Failure texts come mostly from
 * OpenSSL's per-thread error queue, which is cleared before new work so that old entries are not
 * blamed on it.
 */
#include "platform/TlsLayer.h"
#include "platform/errnotext.h"

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <QHostAddress>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>

namespace {

// The pass phrase is handed to OpenSSL through this callback only; it is never copied
// anywhere else or written out.
int passwordCallback(char *buf, int size, int, void *userdata)
{
    const QByteArray *pw = static_cast<const QByteArray *>(userdata);
    if (!pw || size <= 0)
        return 0;
    // One byte is kept for the closing NUL, which the returned length leaves out: with a size of
    // 16, a phrase of 20 bytes is cut to 15.
    const int n = int(qMin<qsizetype>(pw->size(), size - 1));
    memcpy(buf, pw->constData(), size_t(n));
    buf[n] = '\0';
    return n;
}

QString collectErrors()
{
    // ERR_get_error removes each entry it returns, oldest first, so the queue is empty afterwards
    // and a second call in a row gives "unknown TLS error".
    QString text;
    unsigned long e;
    while ((e = ERR_get_error()) != 0) {
        char b[256];
        ERR_error_string_n(e, b, sizeof b);
        if (!text.isEmpty())
            text += QStringLiteral("; ");
        text += QString::fromLatin1(b);
    }
    return text.isEmpty() ? QStringLiteral("unknown TLS error") : text;
}

} // namespace

TTlsServerContext::TTlsServerContext()
{
    // A constructor has no way to report failure: a null m_ctx is kept and Setup returns the
    // error.
    m_ctx = SSL_CTX_new(TLS_server_method());
    if (m_ctx)
        SSL_CTX_set_min_proto_version(m_ctx, TLS1_2_VERSION);
}

TTlsServerContext::~TTlsServerContext()
{
    if (m_ctx)
        SSL_CTX_free(m_ctx);
}

bool TTlsServerContext::Setup(const QString &caFile, const QString &certFile, const QString &keyFile,
                              const QByteArray &keyPassword, bool verifyPeer, QString *error)
{
    m_ready = false;
    ERR_clear_error();
    if (!m_ctx) {
        if (error)
            *error = collectErrors();
        return false;
    }
    QByteArray pw = keyPassword;
    SSL_CTX_set_default_passwd_cb(m_ctx, passwordCallback);
    // OpenSSL keeps this pointer to a local variable, so it has to be reset before Setup returns,
    // on failure too; a later key load would otherwise read a dead object.
    SSL_CTX_set_default_passwd_cb_userdata(m_ctx, &pw);
    const QByteArray cert = certFile.toLocal8Bit();
    const QByteArray key = keyFile.toLocal8Bit();
    // The order matters: the last check compares the private key with the certificate loaded
    // before it. The chain file holds the server's own certificate first, then the intermediates.
    bool ok = SSL_CTX_use_certificate_chain_file(m_ctx, cert.constData()) == 1 &&
              SSL_CTX_use_PrivateKey_file(m_ctx, key.constData(), SSL_FILETYPE_PEM) == 1 &&
              SSL_CTX_check_private_key(m_ctx) == 1;
    // The key is loaded: the pass phrase is not needed any more.
    SSL_CTX_set_default_passwd_cb_userdata(m_ctx, nullptr);
    pw.fill('\0');
    if (ok && !caFile.isEmpty()) {
        const QByteArray ca = caFile.toLocal8Bit();
        ok = SSL_CTX_load_verify_locations(m_ctx, ca.constData(), nullptr) == 1;
        if (ok) {
            // The same file serves twice: above as the trust store for checking client
            // certificates, here as the list of CA names sent to clients so they can pick a
            // fitting one. The context takes ownership of the list, so it is not freed here.
            if (STACK_OF(X509_NAME) *names = SSL_load_client_CA_file(ca.constData()))
                SSL_CTX_set_client_CA_list(m_ctx, names);
        }
    }
    if (!ok) {
        if (error)
            *error = collectErrors();
        return false;
    }
    // A client certificate is asked for and checked when sent; none is still accepted.
    SSL_CTX_set_verify(m_ctx, verifyPeer ? SSL_VERIFY_PEER : SSL_VERIFY_NONE, nullptr);
    // Set last, so a Setup that failed at any step leaves the context refused by Accept.
    m_ready = true;
    return true;
}

TTlsClientContext::TTlsClientContext()
{
    m_ctx = SSL_CTX_new(TLS_client_method());
    if (m_ctx)
        SSL_CTX_set_min_proto_version(m_ctx, TLS1_2_VERSION);
}

TTlsClientContext::~TTlsClientContext()
{
    if (m_ctx)
        SSL_CTX_free(m_ctx);
}

bool TTlsClientContext::Setup(QString *error)
{
    m_ready = false;
    ERR_clear_error();
    if (!m_ctx) {
        if (error)
            *error = collectErrors();
        return false;
    }
    // A non-empty variable replaces OpenSSL's default locations, and a file that cannot be loaded
    // then fails Setup instead of falling back to them.
    const QByteArray caFile = qgetenv("SSL_CERT_FILE");
    const bool ok = caFile.isEmpty() ? SSL_CTX_set_default_verify_paths(m_ctx) == 1
                                     : SSL_CTX_load_verify_locations(m_ctx, caFile.constData(), nullptr) == 1;
    if (!ok) {
        if (error)
            *error = collectErrors();
        return false;
    }
    SSL_CTX_set_verify(m_ctx, SSL_VERIFY_PEER, nullptr);
    m_ready = true;
    return true;
}

TTlsSession::~TTlsSession()
{
    // SSL_set_fd does not hand over the descriptor: this frees the TLS state and leaves the socket
    // open for its owner to close.
    if (m_ssl)
        SSL_free(m_ssl);
}

// False means a time-out or a poll error. A socket error or hang-up counts as ready, and the
// repeated OpenSSL call then finds out what happened. The limit holds for one wait, so a handshake
// of several round trips may take longer in total.
bool TTlsSession::waitFor(int want, int timeoutMs)
{
    pollfd p{m_fd, short(want == SSL_ERROR_WANT_WRITE ? POLLOUT : POLLIN), 0};
    int r;
    do {
        r = poll(&p, 1, timeoutMs);
    } while (r < 0 && errno == EINTR);
    return r > 0;
}

bool TTlsSession::Accept(const TTlsServerContext &ctx, int fd, int timeoutMs, QString *error)
{
    ERR_clear_error();
    if (!ctx.Ready()) {
        if (error)
            *error = QStringLiteral("TLS context not ready");
        return false;
    }
    m_fd = fd;
    // With a blocking descriptor SSL_accept would sit in the kernel and timeoutMs would have no
    // effect. The flag stays set after the handshake, and Read and Write depend on it.
    const int flags = fcntl(fd, F_GETFL);
    fcntl(fd, F_SETFL, flags | O_NONBLOCK);
    m_ssl = SSL_new(ctx.Handle());
    if (!m_ssl || SSL_set_fd(m_ssl, fd) != 1) {
        if (error)
            *error = collectErrors();
        return false;
    }
    for (;;) {
        const int r = SSL_accept(m_ssl);
        if (r == 1)
            return true;
        const int e = SSL_get_error(m_ssl, r);
        if ((e == SSL_ERROR_WANT_READ || e == SSL_ERROR_WANT_WRITE) && waitFor(e, timeoutMs))
            continue;
        if (error) {
            // A WANT code gets here only when waitFor gave up, hence the time-out text.
            if (e == SSL_ERROR_WANT_READ || e == SSL_ERROR_WANT_WRITE)
                *error = QStringLiteral("TLS handshake timed out");
            else if (e == SSL_ERROR_SYSCALL && ERR_peek_error() == 0)
                *error = QStringLiteral("connection closed during the TLS handshake");
            else
                *error = collectErrors();
        }
        return false;
    }
}

bool TTlsSession::Connect(const TTlsClientContext &ctx, int fd, const QString &host, int timeoutMs, QString *error)
{
    ERR_clear_error();
    if (!ctx.Ready()) {
        if (error)
            *error = QStringLiteral("TLS context not ready");
        return false;
    }
    // Without a name, a valid certificate issued for some other host would pass, so the handshake
    // is not even started.
    if (host.trimmed().isEmpty()) {
        if (error)
            *error = QStringLiteral("no host name to check the certificate against");
        return false;
    }
    m_fd = fd;
    const int flags = fcntl(fd, F_GETFL);
    fcntl(fd, F_SETFL, flags | O_NONBLOCK);
    m_ssl = SSL_new(ctx.Handle());
    if (!m_ssl || SSL_set_fd(m_ssl, fd) != 1) {
        if (error)
            *error = collectErrors();
        return false;
    }
    const QByteArray h = host.trimmed().toUtf8();
    QHostAddress numeric;
    // An address is matched against the certificate's IP entries and is not sent as server name,
    // which TLS allows for DNS names only. For a DNS name, the first call tells the server which
    // certificate is wanted and the second sets the name to be checked.
    if (numeric.setAddress(host.trimmed())) {
        X509_VERIFY_PARAM *param = SSL_get0_param(m_ssl);
        X509_VERIFY_PARAM_set1_ip_asc(param, h.constData());
    } else {
        SSL_set_tlsext_host_name(m_ssl, h.constData());
        SSL_set1_host(m_ssl, h.constData());
    }
    SSL_set_verify(m_ssl, SSL_VERIFY_PEER, nullptr);
    for (;;) {
        const int r = SSL_connect(m_ssl);
        if (r == 1) {
            // SSL_VERIFY_PEER already breaks off the handshake on a bad certificate; this keeps
            // success tied to the result even if that mode is changed.
            if (SSL_get_verify_result(m_ssl) != X509_V_OK) {
                if (error)
                    *error = QString::fromLatin1(X509_verify_cert_error_string(SSL_get_verify_result(m_ssl)));
                return false;
            }
            return true;
        }
        const int e = SSL_get_error(m_ssl, r);
        if ((e == SSL_ERROR_WANT_READ || e == SSL_ERROR_WANT_WRITE) && waitFor(e, timeoutMs))
            continue;
        if (error) {
            const long v = SSL_get_verify_result(m_ssl);
            // The certificate's result is looked at before the error queue, so the caller reads
            // the actual reason, such as an expired certificate, and not a general handshake
            // failure.
            if (e == SSL_ERROR_WANT_READ || e == SSL_ERROR_WANT_WRITE)
                *error = QStringLiteral("TLS handshake timed out");
            else if (v != X509_V_OK)
                *error = QStringLiteral("certificate verify failed: ") +
                         QString::fromLatin1(X509_verify_cert_error_string(v));
            else if (e == SSL_ERROR_SYSCALL && ERR_peek_error() == 0)
                *error = QStringLiteral("connection closed during the TLS handshake");
            else
                *error = collectErrors();
        }
        return false;
    }
}

qint64 TTlsSession::Read(char *buf, qint64 len, int timeoutMs, int *errorCode, QString *error)
{
    for (;;) {
        // SSL_get_error also looks at the queue, so a leftover entry could turn a plain "want
        // read" into a failure.
        ERR_clear_error();
        const int r = SSL_read(m_ssl, buf, int(qMin<qint64>(len, 1 << 30)));
        if (r > 0)
            return r;
        const int e = SSL_get_error(m_ssl, r);
        // The peer closed the TLS stream properly. Only this gives 0; a connection that just
        // breaks gives -1, so a cut-off stream is not taken for a complete one.
        if (e == SSL_ERROR_ZERO_RETURN)
            return 0;
        // A read may need to write first, for instance to answer a handshake message, so the wait
        // follows e.
        if (e == SSL_ERROR_WANT_READ || e == SSL_ERROR_WANT_WRITE) {
            if (waitFor(e, timeoutMs))
                continue;
            if (errorCode)
                *errorCode = 110;
            if (error)
                *error = ErrnoText(ETIMEDOUT);
            return -1;
        }
        if (e == SSL_ERROR_SYSCALL && ERR_peek_error() == 0) {
            // The peer went away without a close notification.
            if (errorCode)
                *errorCode = 104;
            if (error)
                *error = ErrnoText(ECONNRESET);
            return -1;
        }
        if (errorCode)
            *errorCode = 71; // EPROTO
        if (error)
            *error = collectErrors();
        return -1;
    }
}

bool TTlsSession::Write(const char *data, qint64 len, int timeoutMs, QString *error)
{
    qint64 done = 0;
    while (done < len) {
        ERR_clear_error();
        // At most 1 MiB goes into one call: 2.5 MiB is offered as 1, 1 and 0.5 MiB. After a wait,
        // done is unchanged, so the same pointer and length are passed again, as OpenSSL requires
        // for a repeated write.
        const int r = SSL_write(m_ssl, data + done, int(qMin<qint64>(len - done, 1 << 20)));
        if (r > 0) {
            done += r;
            continue;
        }
        const int e = SSL_get_error(m_ssl, r);
        if ((e == SSL_ERROR_WANT_READ || e == SSL_ERROR_WANT_WRITE) && waitFor(e, timeoutMs))
            continue;
        if (error)
            *error = (e == SSL_ERROR_WANT_READ || e == SSL_ERROR_WANT_WRITE) ? ErrnoText(ETIMEDOUT) : collectErrors();
        // Earlier pieces may already have gone out and their count is not returned, so the caller
        // cannot resume from here.
        return false;
    }
    return true;
}

void TTlsSession::Shutdown()
{
    // Sends the close notification without waiting for the peer's, so it has to come before the
    // socket is closed.
    if (m_ssl)
        SSL_shutdown(m_ssl);
}

bool TTlsSession::HasPeerCertificate() const
{
    if (!m_ssl)
        return false;
    // A client without a certificate passes Accept even when verification is on, so this is how to
    // tell the two apart. The call returns a reference of its own, hence the X509_free.
    X509 *c = SSL_get1_peer_certificate(m_ssl);
    if (!c)
        return false;
    X509_free(c);
    return true;
}

QString TTlsSession::PeerCommonName() const
{
    if (!m_ssl)
        return QString();
    X509 *c = SSL_get1_peer_certificate(m_ssl);
    if (!c)
        return QString();
    QString cn;
    char b[256];
    // The result is negative when the subject has no common name, which leaves cn empty; a longer
    // name is cut to 255 bytes.
    if (X509_NAME_get_text_by_NID(X509_get_subject_name(c), NID_commonName, b, sizeof b) > 0)
        cn = QString::fromUtf8(b);
    X509_free(c);
    return cn;
}

QString TTlsSession::LastErrorText()
{
    // Empties the calling thread's queue; a failure whose text was already collected leaves
    // nothing here to find.
    return collectErrors();
}
