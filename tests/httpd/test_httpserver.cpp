// The web server engine against real clients (curl, Python's http.client and raw sockets) on
// loopback, with a web root and an upload directory in a temporary directory.
#include "server/cl_httpserver.h"

#include "../common/testutil.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <mutex>
#include <sys/resource.h>

using namespace zeltest;

namespace {

class HttpServerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        LogProps.LogLevel = lvDebug;
        root = tmp.path() + "/www";
        upload = tmp.path() + "/up/";
        QDir().mkpath(root);
        QDir().mkpath(upload);
        writeFile(root + "/index.html", "<html>index</html>\n");
        writeFile(tmp.path() + "/secret.txt", "top secret\n");
        server = std::make_unique<THttpServer>(root, 0);
        server->Port = 0;
        server->UploadDir = upload;
        server->OnLogNotify = [this](void *, PLogListEntry e) {
            std::lock_guard<std::mutex> g(logLock);
            logs << e->Text;
            FreeLogListEntry(e);
        };
    }
    void TearDown() override
    {
        server.reset();
        LogProps.LogLevel = lvInfo;
    }
    void start()
    {
        server->SetActive(true);
        ASSERT_TRUE(waitFor([&] { return server->BoundPort() != 0; }));
        port = server->BoundPort();
    }
    QString url(const QString &path, const char *scheme = "http") const
    {
        return QStringLiteral("%1://127.0.0.1:%2%3").arg(QLatin1String(scheme)).arg(port).arg(path);
    }
    // curl -si with the given arguments; the whole answer (status line, headers, body).
    QByteArray curl(const QStringList &args)
    {
        QByteArray out, err;
        runProgram("curl", QStringList{"-si", "--max-time", "60"} + args, &out, &err);
        return out;
    }
    // One raw request; everything the server sends until it closes.
    QByteArray raw(const QByteArray &request)
    {
        QTcpSocket s;
        s.connectToHost("127.0.0.1", quint16(port));
        if (!s.waitForConnected(10000))
            return "no connection";
        s.write(request);
        s.waitForBytesWritten(10000);
        QByteArray all;
        while (s.state() == QAbstractSocket::ConnectedState && s.waitForReadyRead(20000))
            all += s.readAll();
        all += s.readAll();
        return all;
    }
    bool logged(const QString &text)
    {
        std::lock_guard<std::mutex> g(logLock);
        for (const QString &l : logs)
            if (l.contains(text))
                return true;
        return false;
    }
    QStringList uploads() const { return QDir(upload).entryList(QDir::Files, QDir::Name); }

    QTemporaryDir tmp;
    QString root, upload;
    std::unique_ptr<THttpServer> server;
    int port = 0;
    std::mutex logLock;
    QStringList logs;
};

QByteArray body(const QByteArray &answer)
{
    const qsizetype i = answer.indexOf("\r\n\r\n");
    return i < 0 ? QByteArray() : answer.mid(i + 4);
}

TEST_F(HttpServerTest, ServesTheDefaultDocumentWithItsOwnHeaders)
{
    start();
    const QByteArray a = curl({url("/")});
    EXPECT_TRUE(a.startsWith("HTTP/1.0 200\r\n")) << a.constData();
    EXPECT_TRUE(a.contains("\r\nContent-type: Text/Html\r\n"));
    EXPECT_TRUE(a.contains("\r\nContent-length: 19\r\n"));
    EXPECT_TRUE(a.contains("\r\nConnection: close\r\n"));
    EXPECT_TRUE(QRegularExpression("\r\nDate: \\w{3}, \\d\\d \\w{3} \\d{4} \\d\\d:\\d\\d:\\d\\d [+-]\\d{4}\r\n")
                    .match(QString::fromLatin1(a)).hasMatch());
    EXPECT_EQ(body(a), QByteArray("<html>index</html>\n"));
    EXPECT_TRUE(logged("uri: /index.html"));
}

TEST_F(HttpServerTest, MissingAndEscapingPathsGetTheNotFoundPage)
{
    ASSERT_EQ(QFile::link(tmp.path() + "/secret.txt", root + "/link.txt"), true);
    start();
    const QByteArray page = "<html><head><title>Error</title></head><body><h1>404 - not found</h1></body></html>\n";
    for (const QString &p : {QString("/nothere.html"), QString("/../secret.txt"), QString("/link.txt"),
                             QString("/index.html?x=1"), QString("/%2e%2e/secret.txt")}) {
        const QByteArray a = curl({"--path-as-is", url(p)});
        EXPECT_TRUE(a.startsWith("HTTP/1.0 404\r\n")) << p.toStdString() << a.constData();
        EXPECT_EQ(body(a), page) << p.toStdString();
        EXPECT_FALSE(a.contains("top secret"));
        // Only the answer's own header lines: none of the request's (curl sends User-Agent).
        EXPECT_FALSE(a.contains("User-Agent"));
    }
}

TEST_F(HttpServerTest, RequestLineWithoutProtocolGetsNoHeaderLines)
{
    start();
    EXPECT_EQ(raw("GET /index.html\r\n"), QByteArray("HTTP/1.0 200\r\n<html>index</html>\n"));
}

TEST_F(HttpServerTest, BadRequestLinesGetNoAnswer)
{
    start();
    EXPECT_EQ(raw("GET\r\n"), QByteArray());
    EXPECT_TRUE(waitFor([&] { return logged("method empty"); }));
    EXPECT_EQ(raw("GET / FTP/1.0\r\n\r\n"), QByteArray());
    EXPECT_TRUE(waitFor([&] { return logged("protocol error: \"HTTP/\" not found"); }));
}

TEST_F(HttpServerTest, HeadAndUnknownMethodsAreNotImplemented)
{
    start();
    for (const char *m : {"HEAD", "PUT", "DELETE"}) {
        const QByteArray a = raw(QByteArray(m) + " /index.html HTTP/1.0\r\nX-Mine: 1\r\n\r\n");
        EXPECT_TRUE(a.startsWith("HTTP/1.0 501\r\n")) << m << a.constData();
        EXPECT_TRUE(a.endsWith("\r\n\r\n")) << m;
        EXPECT_TRUE(a.contains("Content-length: 0\r\n"));
        EXPECT_FALSE(a.contains("X-Mine"));
    }
}

TEST_F(HttpServerTest, PostBodiesAreStoredUnderUniqueNames)
{
    server->UploadAct = true;
    server->UploadFull = true;
    start();
    const QByteArray a = curl({"--data-binary", "hello", url("/x")});
    EXPECT_TRUE(a.startsWith("HTTP/1.0 200\r\n")) << a.constData();
    ASSERT_TRUE(waitFor([&] { return uploads().size() == 1; }));
    const QByteArray full = readFile(upload + uploads().first());
    EXPECT_TRUE(full.startsWith("POST /x HTTP/1.1\n<! HEADER BEGIN !>\n")) << full.constData();
    EXPECT_TRUE(full.endsWith("\n\n<! CONTENT BEGIN !>\nhello")) << full.constData();
    EXPECT_TRUE(QRegularExpression("^\\d{8}_\\d{9}$").match(uploads().first()).hasMatch());

    server->SetActive(false);
    server->UploadFull = false;
    start();
    // Many bodies at once: each gets a file of its own, none is replaced.
    QList<QByteArray> outs;
    QStringList args;
    for (int i = 0; i < 20; ++i)
        args << "--data-binary" << QStringLiteral("body%1").arg(i) << url("/y") << "--next";
    args.removeLast();
    args.prepend("--parallel");
    curl(args);
    ASSERT_TRUE(waitFor([&] { return uploads().size() == 21; })) << uploads().size();
    QSet<QByteArray> bodies;
    for (const QString &f : uploads())
        bodies.insert(readFile(upload + f));
    for (int i = 0; i < 20; ++i)
        EXPECT_TRUE(bodies.contains(QStringLiteral("body%1").arg(i).toLatin1())) << i;
}

TEST_F(HttpServerTest, UploadLimitsAreEnforced)
{
    server->UploadAct = true;
    server->UploadFull = false;
    server->UploadSize = 1; // MB
    server->UploadFiles = 2;
    start();
    // A body over the size limit is refused unread.
    const QByteArray a = raw("POST /big HTTP/1.0\r\nContent-Length: 2000000\r\n\r\nabc");
    EXPECT_TRUE(a.startsWith("HTTP/1.0 413\r\n")) << a.constData();
    EXPECT_TRUE(logged("too large"));
    EXPECT_TRUE(uploads().isEmpty());
    // The file limit: the third body is not stored.
    for (int i = 0; i < 3; ++i)
        curl({"--data-binary", "b", url("/z")});
    EXPECT_EQ(uploads().size(), 2);
    EXPECT_TRUE(logged("file limit reached"));
}

TEST_F(HttpServerTest, BasicAuthentication)
{
    server->Auth = true;
    server->User = "bob";
    server->Password = "s3cret";
    start();
    EXPECT_TRUE(logged("without HTTPS"));
    const QByteArray a = curl({url("/")});
    EXPECT_TRUE(a.startsWith("HTTP/1.0 401\r\n")) << a.constData();
    EXPECT_TRUE(a.contains("\r\nWWW-Authenticate: Basic"));
    EXPECT_TRUE(curl({"-u", "bob:wrong", url("/")}).startsWith("HTTP/1.0 401"));
    EXPECT_TRUE(curl({"-u", "bob:s3cret", url("/")}).startsWith("HTTP/1.0 200"));
    std::lock_guard<std::mutex> g(logLock);
    for (const QString &l : logs)
        EXPECT_FALSE(l.contains("Ym9iOnMzY3JldA") || l.contains("s3cret")) << l.toStdString();
}

TEST_F(HttpServerTest, HttpsWithASelfSignedPair)
{
    const QString key = tmp.path() + "/key.pem", cert = tmp.path() + "/cert.pem";
    ASSERT_EQ(runProgram("openssl", {"req", "-x509", "-newkey", "rsa:2048", "-keyout", key, "-out", cert, "-days", "2",
                                     "-subj", "/CN=localhost", "-passout", "pass:keypass9"}),
              0);
    server->Https = true;
    server->CertificateFile = cert;
    server->PrivateKeyFile = key;
    server->KeyPassword = "keypass9";
    server->DefUri = "";
    start();
    const QByteArray a = curl({"-k", url("/index.html", "https")});
    EXPECT_TRUE(a.startsWith("HTTP/1.0 200\r\n")) << a.constData();
    EXPECT_EQ(body(a), QByteArray("<html>index</html>\n"));
    // The info page tells whether a client certificate came.
    const QByteArray info = curl({"-k", url("/", "https")});
    EXPECT_TRUE(info.contains("Karvento Web-Server\nNo client certificate received\n")) << info.constData();
    EXPECT_TRUE(raw("GET / HTTP/1.0\r\n\r\n").isEmpty()); // plain HTTP to the TLS port: no answer
    std::lock_guard<std::mutex> g(logLock);
    for (const QString &l : logs)
        EXPECT_FALSE(l.contains("keypass9")) << l.toStdString();
}

TEST_F(HttpServerTest, PortInUseIsReported)
{
    start();
    THttpServer second(root, 0);
    second.Port = port;
    QStringList secondLogs;
    second.OnLogNotify = [&](void *, PLogListEntry e) {
        std::lock_guard<std::mutex> g(logLock);
        secondLogs << e->Text;
        FreeLogListEntry(e);
    };
    second.SetActive(true);
    EXPECT_TRUE(waitFor([&] {
        std::lock_guard<std::mutex> g(logLock);
        return secondLogs.contains("HTTP-Thread binding error: 98");
    }));
    EXPECT_TRUE(second.Active());
}

TEST_F(HttpServerTest, APreProcessorAnswersAPath)
{
    server->ReadyForPreProc = [] { return true; };
    server->OnHttpPreProc = [](void *, THttpUri *u) {
        if (u->Text == "/calc") {
            u->Text = "line1\nline2";
            u->Length = u->Text.size();
            u->Processed = true;
        } else if (u->Text == "/alias") {
            u->Text = "/index.html";
            u->Length = u->Text.size();
            u->Processed = true;
        }
    };
    writeFile(root + "/alias", "x");
    start();
    EXPECT_EQ(body(curl({url("/calc")})), QByteArray("line1\nline2\n"));
    EXPECT_EQ(body(curl({url("/alias")})), QByteArray("<html>index</html>\n"));
    EXPECT_EQ(body(curl({url("/index.html")})), QByteArray("<html>index</html>\n"));
}

TEST_F(HttpServerTest, PythonClientReadsTheSameAnswers)
{
    start();
    QByteArray out;
    const QString py = QStringLiteral(
        "import http.client,sys\n"
        "c=http.client.HTTPConnection('127.0.0.1',%1,timeout=30)\n"
        "c.request('GET','/index.html')\n"
        "r=c.getresponse();b=r.read()\n"
        "print(r.status,r.getheader('Content-type'),len(b))\n").arg(port);
    ASSERT_EQ(runProgram("/usr/bin/python3", {"-c", py}, &out), 0);
    EXPECT_EQ(out.trimmed(), QByteArray("200 Text/Html 19"));
}

int threadCount()
{
    const QByteArray st = readFile("/proc/self/status");
    const qsizetype i = st.indexOf("Threads:");
    return i < 0 ? -1 : st.mid(i + 8, st.indexOf('\n', i) - i - 8).trimmed().toInt();
}

TEST_F(HttpServerTest, SlowClientsCannotGrowTheThreadCount)
{
    rlimit rl{};
    getrlimit(RLIMIT_NOFILE, &rl);
    rl.rlim_cur = rl.rlim_max;
    setrlimit(RLIMIT_NOFILE, &rl);
    start();
    const int before = threadCount();
    std::vector<std::unique_ptr<QTcpSocket>> slow;
    for (int i = 0; i < 1000; ++i) {
        auto s = std::make_unique<QTcpSocket>();
        s->connectToHost("127.0.0.1", quint16(port));
        s->write("GET /index.html HTTP/1.0\r\n"); // and never the end of the header
        slow.push_back(std::move(s));
    }
    for (auto &s : slow)
        s->waitForConnected(10000);
    waitFor([&] { return server->ActiveThreads() >= MaxHttpThreads; }, 20000);
    EXPECT_LE(server->ActiveThreads(), MaxHttpThreads);
    EXPECT_LE(threadCount(), before + MaxHttpThreads + 4);
    slow.clear(); // the peers go away: the slots free and a normal request is served again
    EXPECT_TRUE(curl({url("/index.html")}).startsWith("HTTP/1.0 200"));
}

} // namespace
