// The web server's request reader on a hostile client: one connection handler of the server
// (TTCPHttpThrd, as its pool threads run it) serves a loopback connection that sent the input
// and closed its sending side: request line, header lines, a plain or chunked body, an upload,
// then the answer. The web root holds a page and a file; uploads go to a scratch folder that
// is emptied after each run. The first byte chooses basic authentication, whole uploads,
// uploads off and the processor hook.
#include "fuzz/fuzzutil.h"
#include "server/http.h"

#include <QDir>
#include <QFileInfo>
#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

int g_listen = -1;
sockaddr_in g_addr{};
QString g_root, g_upload;

void setup()
{
    if (g_listen >= 0)
        return;
    FuzzSetup();
    g_root = FuzzDir() + QStringLiteral("/www");
    g_upload = FuzzDir() + QStringLiteral("/upload");
    QDir().mkpath(g_root + QStringLiteral("/sub"));
    QDir().mkpath(g_upload);
    FuzzWriteFile(QStringLiteral("www/index.html"), QByteArray("<html><body>zelmora</body></html>\n"));
    FuzzWriteFile(QStringLiteral("www/sub/data.txt"), QByteArray("0123456789\n"));
    FuzzWriteFile(QStringLiteral("outside.txt"), QByteArray("not served\n"));
    g_listen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    g_addr.sin_family = AF_INET;
    g_addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof g_addr;
    if (g_listen < 0 || ::bind(g_listen, reinterpret_cast<sockaddr *>(&g_addr), sizeof g_addr) != 0 ||
        ::listen(g_listen, 4) != 0 || ::getsockname(g_listen, reinterpret_cast<sockaddr *>(&g_addr), &len) != 0) {
        std::fprintf(stderr, "fuzz: listen on the loopback address failed\n");
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    setup();
    QByteArray request;
    const quint8 sel = FuzzSelector(data, size, &request);
    // The request must fit the sockets' buffers: nothing reads the answer while it is served.
    if (request.size() > 65536)
        return 0;

    auto cfg = std::make_shared<THttpDaemonConfig>();
    cfg->Port = ntohs(g_addr.sin_port);
    cfg->Http.sRootDir = g_root;
    cfg->Http.sDefUri = QStringLiteral("index.html");
    cfg->Http.sUploadDir = g_upload;
    cfg->Http.iUploadFiles = 100;
    cfg->Http.iUploadSize = 1;
    cfg->Http.bUploadAct = !(sel & 4);
    cfg->Http.bUploadFull = sel & 2;
    cfg->Http.bAuth = sel & 1;
    cfg->Http.sUser = QStringLiteral("fuzz");
    cfg->Http.sPw = QStringLiteral("secret");
    cfg->RealRoot = QFileInfo(g_root).canonicalFilePath();
    cfg->HeadTimeoutMs = 2000;
    if (sel & 8)
        cfg->ReadyForPreProc = [] { return true; };
    auto callbacks = std::make_shared<THttpCallbacks>();
    callbacks->OnLogLinesNotify = [](void *, QList<TLogListEntry> &&) {};
    callbacks->OnHttpPreProc = [](void *, THttpUri *uri) {
        if (uri->Text.endsWith(QLatin1String(".proc"))) {
            uri->Text = QStringLiteral("processed");
            uri->Length = qint32(uri->Text.size());
            uri->Processed = true;
        }
    };
    auto state = std::make_shared<THttpDaemonState>();

    const int client = FuzzConnectLoopback(ntohs(g_addr.sin_port));
    const int big = 1 << 20;
    ::setsockopt(client, SOL_SOCKET, SO_RCVBUF, &big, sizeof big);
    ::setsockopt(client, SOL_SOCKET, SO_SNDBUF, &big, sizeof big);
    const int conn = ::accept4(g_listen, nullptr, nullptr, SOCK_CLOEXEC);
    if (conn < 0) {
        std::fprintf(stderr, "fuzz: accept failed\n");
        std::abort();
    }
    qsizetype sent = 0;
    while (sent < request.size()) {
        const ssize_t n = ::send(client, request.constData() + sent, size_t(request.size() - sent), MSG_NOSIGNAL);
        if (n <= 0 && errno != EINTR)
            break;
        if (n > 0)
            sent += n;
    }
    ::shutdown(client, SHUT_WR);
    state->AddConnection(conn);
    {
        TTCPHttpThrd thrd(conn, cfg, callbacks, state);
        // The head as the accepting thread reads it, then the pool thread's part.
        thrd.PollHead();
        thrd.Execute();
        thrd.FlushLog();
        thrd.Close();
    }
    FuzzDrain(client);
    ::close(client);
    // Uploads go, so the folder's limits never fill up across runs.
    QDir up(g_upload);
    for (const QString &n : up.entryList(QDir::Files | QDir::Hidden))
        up.remove(n);
    FuzzEndRun();
    return 0;
}
