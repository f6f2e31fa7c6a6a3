// TLS for the server side of a TCP connection, on OpenSSL 3.
//
// TTlsServerContext holds the certificate, the private key (opened with its pass phrase) and,
// when given, the CA file that client certificates are checked against. It is set up once on
// one thread and then only read, so any number of sessions on other threads may use it.
// TTlsSession runs the handshake on an accepted, connected socket handle and then reads and
// writes through it; a session belongs to one thread. The socket handle stays the caller's:
// the session never closes it. Every wait is bounded by the time-out given to the call.
//
// The client side: TTlsClientContext trusts the system's authorities, or only those of the file
// named by SSL_CERT_FILE when that is set, and always verifies the peer's chain;
// TTlsSession::Connect runs the client handshake with that context and checks that the peer's
// certificate names the host it was asked for (also sent as the server name).
#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>

struct ssl_ctx_st;
struct ssl_st;

class TTlsServerContext {
public:
    TTlsServerContext();
    ~TTlsServerContext();
    TTlsServerContext(const TTlsServerContext &) = delete;
    TTlsServerContext &operator=(const TTlsServerContext &) = delete;

    // Loads the files. With verifyPeer a client certificate is asked for and, when the client
    // sends one, checked against caFile; a client without one is still accepted. False with
    // the library's error text in error when a file cannot be used.
    bool Setup(const QString &caFile, const QString &certFile, const QString &keyFile, const QByteArray &keyPassword,
               bool verifyPeer, QString *error);
    bool Ready() const { return m_ctx != nullptr && m_ready; }
    ssl_ctx_st *Handle() const { return m_ctx; }

private:
    ssl_ctx_st *m_ctx = nullptr;
    bool m_ready = false;
};

class TTlsClientContext {
public:
    TTlsClientContext();
    ~TTlsClientContext();
    TTlsClientContext(const TTlsClientContext &) = delete;
    TTlsClientContext &operator=(const TTlsClientContext &) = delete;

    // Loads the trusted authorities (SSL_CERT_FILE when set, else the system's). False with the
    // library's error text when none can be loaded.
    bool Setup(QString *error);
    bool Ready() const { return m_ctx != nullptr && m_ready; }
    ssl_ctx_st *Handle() const { return m_ctx; }

private:
    ssl_ctx_st *m_ctx = nullptr;
    bool m_ready = false;
};

class TTlsSession {
public:
    TTlsSession() = default;
    ~TTlsSession();
    TTlsSession(const TTlsSession &) = delete;
    TTlsSession &operator=(const TTlsSession &) = delete;

    // The server side of the handshake on fd (switched to non-blocking mode). False with the
    // error text on failure or when timeoutMs passes.
    bool Accept(const TTlsServerContext &ctx, int fd, int timeoutMs, QString *error);
    // The client side of the handshake on the connected fd (switched to non-blocking mode):
    // the chain is verified against ctx's authorities and the certificate must name host (a
    // name or an IPv4 address). False with the reason on failure or when timeoutMs passes.
    bool Connect(const TTlsClientContext &ctx, int fd, const QString &host, int timeoutMs, QString *error);
    // Reads up to len bytes: the count, 0 when the peer closed, -1 on an error or time-out
    // (errorCode 110 for a time-out, 104 for a reset, else a TLS failure).
    qint64 Read(char *buf, qint64 len, int timeoutMs, int *errorCode, QString *error);
    // Writes all len bytes; false on an error or when timeoutMs passes without progress.
    bool Write(const char *data, qint64 len, int timeoutMs, QString *error);
    // Orderly close notification to the peer (best effort, does not wait for the answer).
    void Shutdown();

    bool HasPeerCertificate() const;
    // The common name of the client certificate, empty without one.
    QString PeerCommonName() const;
    // Text of the library's last error of this thread.
    static QString LastErrorText();

private:
    bool waitFor(int want, int timeoutMs);
    ssl_st *m_ssl = nullptr;
    int m_fd = -1;
};
