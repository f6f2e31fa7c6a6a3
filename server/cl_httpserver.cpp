#include "server/cl_httpserver.h"

#include <chrono>
#include <thread>

#include "core/datadefs.h"
#include "platform/TlsLayer.h"

#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <QHostAddress>

THttpServer::THttpServer(const QString &root, HWND notifyWindow) : Root(root), m_notify(notifyWindow) {}

THttpServer::~THttpServer()
{
    try {
        stop();
        for (const auto &c : std::as_const(m_ending))
            c->WaitFor(HttpEndWaitMs);
    } catch (...) {
        qWarning("HTTP server: stop general error");
    }
}

void THttpServer::endListener()
{
    m_cb->SwitchOff();
    m_listener->Terminate();
    m_state->CloseListener();
    // Wakes the pool threads that wait in a read for an idle peer: they end now, not after
    // the read time-out, and the listener after them.
    m_state->ShutdownConnections();
    m_ending.removeIf([](const std::shared_ptr<TThreadControl> &c) { return c->Finished(); });
    m_ending.append(std::move(m_listener));
    m_listener.reset();
}

void THttpServer::SetIp(qint32 ip)
{
    const quint32 v = quint32(ip);
    // Every 32-bit number has a dotted form; 0 and the all-ones address are no host address.
    m_ip = (v == 0 || v == 0xFFFFFFFFu) ? 0x7F000001u : v;
}

void THttpServer::log(const QString &text, TLogLevel level)
{
    if (quint32(level) > quint32(LogProps.LogLevel))
        return;
    PLogListEntry e = new TLogListEntry{text, level, true, QDateTime::currentDateTime()};
    if (OnLogNotify)
        OnLogNotify(this, e);
    else
        FreeLogListEntry(e);
}

int THttpServer::BoundPort() const
{
    return m_state && m_state->Bound.load() ? m_state->BoundPort.load() : 0;
}

THttpCounts THttpServer::TakeCounts()
{
    if (!m_state)
        return {};
    const THttpCounts c = m_state->TakeCounts();
    HttpRequestCount += qint32(c.Requests);
    HttpResponseCount += qint32(c.Responses);
    HttpErrorCount += qint32(c.Errors);
    HttpSendErrorCount += qint32(c.SendErrors);
    return c;
}

int THttpServer::ActiveThreads() const
{
    return m_state ? m_state->ActiveThreads.load() : 0;
}

void THttpServer::SetActive(bool on)
{
    try {
        if (on)
            start();
        else
            stop();
    } catch (...) {
        log(QStringLiteral("HTTP server general error"), lvError);
    }
}

void THttpServer::start()
{
    if (m_listener)
        endListener();
    m_active = true;
    THttpDaemonConfig cfg;
    cfg.Ip = m_ip;
    cfg.Port = Port;
    cfg.Http.sRootDir = Root;
    cfg.Http.sDefUri = DefUri;
    cfg.Http.bHttps = Https;
    cfg.Http.sCAFile = CertCAFile;
    cfg.Http.sCertFile = CertificateFile;
    cfg.Http.sPrivKey = PrivateKeyFile;
    cfg.Http.sKeyPw = KeyPassword;
    cfg.Http.sUploadDir = UploadDir;
    cfg.Http.iUploadFiles = UploadFiles;
    cfg.Http.iUploadSize = UploadSize;
    cfg.Http.bUploadAct = UploadAct;
    cfg.Http.bUploadFull = UploadFull;
    cfg.Http.bAuth = Auth;
    cfg.Http.sUser = User;
    cfg.Http.sPw = Password;
    cfg.NotifyWindow = m_notify;
    cfg.ReadyForPreProc = ReadyForPreProc;
    const QString real = QFileInfo(Root).canonicalFilePath();
    cfg.RealRoot = QFileInfo(real).isDir() ? real : QString();
    if (!cfg.RealRoot.isEmpty()) {
        cfg.RootDir = std::make_shared<THttpFd>();
        cfg.RootDir->Reset(::open(QFile::encodeName(cfg.RealRoot).constData(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    }
    if (Https) {
        cfg.Tls = std::make_shared<TTlsServerContext>();
        QString err;
        if (!cfg.Tls->Setup(CertCAFile, CertificateFile, PrivateKeyFile, KeyPassword.toUtf8(), true, &err))
            cfg.TlsSetupError = err;
    }

    const QString ipText = QHostAddress(m_ip).toString();
    auto flag = [](bool b) { return b ? QStringLiteral("1") : QStringLiteral("0"); };
    // The key pass phrase is never written to the log.
    log(QStringLiteral("HTTP config\nip:port: %1:%2\nroot: %3\ndefuri: %4\nhttps: %5\nCertCAFile: %6\n"
                       "CertificateFile: %7\nPrivateKeyFile: %8\nupload_act: %9\nupload_dir: %10\n"
                       "upload_files: %11\nupload_size: %12")
            .arg(ipText)
            .arg(Port)
            .arg(Root, DefUri, flag(Https), CertCAFile, CertificateFile, PrivateKeyFile, flag(UploadAct))
            .arg(UploadDir)
            .arg(UploadFiles)
            .arg(UploadSize),
        lvDebug);
    if (!cfg.TlsSetupError.isEmpty())
        log(QStringLiteral("HTTPS certificate or key not usable: %1").arg(cfg.TlsSetupError), lvError);
    if (Auth && !Https)
        log(QStringLiteral(
                "HTTP basic authentication is on without HTTPS: user name and password cross the network in the clear"),
            lvWarn);

    HttpRequestCount = 0;
    HttpResponseCount = 0;
    HttpErrorCount = 0;
    HttpSendErrorCount = 0;
    m_cb = std::make_shared<THttpCallbacks>();
    m_cb->Sender = this;
    m_cb->OnLogNotify = OnLogNotify;
    m_cb->OnLogLinesNotify = OnLogLinesNotify;
    m_cb->OnHttpPreProc = OnHttpPreProc;
    m_cb->OnLogQueueFull = OnLogQueueFull;
    m_state = std::make_shared<THttpDaemonState>();
    cfg.HeadTimeoutMs = HeadTimeoutMs;
    cfg.HandshakeTimeoutMs = HandshakeTimeoutMs;
    // An HTTPS server without a usable certificate and key could not serve one request: the
    // start fails (logged above) and no listener is made.
    if (Https && !cfg.TlsSetupError.isEmpty()) {
        failStart();
        return;
    }
    // Free-on-terminate once it runs: the started listener owns itself.
    auto d = std::make_unique<TTCPHttpDaemon>(cfg, m_cb, m_state);
    d->SetFreeOnTerminate(true);
    m_listener = d->Control();
    if (!d->Start()) {
        log(QStringLiteral("HTTP-Thread  general error"), lvError);
        m_state->ThreadError.store(true);
        m_listener.reset();
    } else {
        (void)d.release();
        log(QStringLiteral("HTTP deamon created"), lvInfo);
    }
    // The binding outcome: the listener binds first thing (a local call, no network wait), so it
    // is known within a few milliseconds. The wait runs no nested event loop; a listener that
    // does not report within the bound counts as failed.
    for (int waited = 0; waited < HttpBindWaitMs && !m_state->Bound.load() && !m_state->ThreadError.load(); ++waited)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (m_state->ThreadError.load() || !m_state->Bound.load())
        failStart();
}

void THttpServer::failStart()
{
    if (m_notify && ObjectFromHandle(m_notify))
        PostMessage(m_notify, WM_HTTP_NOTIFY, hncBindError, 1);
    if (m_listener) {
        m_cb->SwitchOff();
        m_listener->Terminate();
        m_state->CloseListener();
        m_ending.append(std::move(m_listener));
    }
    m_listener.reset();
    m_active = false;
}

void THttpServer::stop()
{
    if (m_listener) {
        endListener();
        log(QStringLiteral("HTTP deamon terminated"), lvInfo);
    }
    m_active = false;
}
