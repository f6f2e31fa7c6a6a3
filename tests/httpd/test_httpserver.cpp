// The web server engine against real clients (curl, Python's http.client and raw sockets) on
// loopback, with a web root and an upload directory in a temporary directory.
#include "server/cl_httpserver.h"

#include "../common/testutil.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QLocale>
#include <QSet>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <atomic>
#include <ctime>
#include <mutex>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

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
                    .match(QString::fromLatin1(a))
                    .hasMatch());
    EXPECT_EQ(body(a), QByteArray("<html>index</html>\n"));
    EXPECT_TRUE(waitFor([&] { return logged("uri: /index.html"); }));
}

// Runs the process in the given time zone while it lives, and in its own zone again afterwards
// (the C library reads TZ anew on tzset only).
class TimeZoneScope {
public:
    explicit TimeZoneScope(const QByteArray &tz) : m_env("TZ", tz) { tzset(); }

private:
    struct Reread {
        ~Reread() { tzset(); } // after m_env has put TZ back
    } m_reread;
    EnvVar m_env;
};

TEST_F(HttpServerTest, DateLineAndLogTimesAreTheLocalTimeNow)
{
    // A zone west of UTC with a half-hour offset, so a lost sign or minute shows.
    TimeZoneScope zone(":America/St_Johns");
    std::mutex timesLock;
    QList<QDateTime> times;
    server->OnLogNotify = [&](void *, PLogListEntry e) {
        {
            std::lock_guard<std::mutex> g(timesLock);
            times << e->Time;
        }
        FreeLogListEntry(e);
    };
    start();
    const QDateTime before = QDateTime::currentDateTime();
    const QByteArray a = curl({url("/index.html")});
    server.reset(); // the log callback above goes with this test's locals
    const QDateTime after = QDateTime::currentDateTime();
    const QRegularExpressionMatch m =
        QRegularExpression("\r\nDate: (\\w{3}, \\d\\d \\w{3} \\d{4} \\d\\d:\\d\\d:\\d\\d) ([+-])(\\d\\d)(\\d\\d)\r\n")
            .match(QString::fromLatin1(a));
    ASSERT_TRUE(m.hasMatch()) << a.constData();
    const int offset = (m.captured(3).toInt() * 3600 + m.captured(4).toInt() * 60) * (m.captured(2) == "-" ? -1 : 1);
    EXPECT_EQ(offset, before.offsetFromUtc());
    const QDateTime sent = QLocale::c().toDateTime(m.captured(1), QStringLiteral("ddd, dd MMM yyyy hh:mm:ss"));
    ASSERT_TRUE(sent.isValid()) << m.captured(1).toStdString();
    // The wall-clock text of the local time, to the second.
    EXPECT_GE(sent.toString(Qt::ISODate), before.toString(Qt::ISODate).left(19));
    EXPECT_LE(sent.toString(Qt::ISODate), after.toString(Qt::ISODate).left(19));
    std::lock_guard<std::mutex> g(timesLock);
    ASSERT_FALSE(times.isEmpty());
    for (const QDateTime &t : std::as_const(times)) {
        EXPECT_EQ(t.offsetFromUtc(), before.offsetFromUtc());
        EXPECT_GE(t.toMSecsSinceEpoch(), before.toMSecsSinceEpoch() - 60000);
        EXPECT_LE(t.toMSecsSinceEpoch(), after.toMSecsSinceEpoch());
        EXPECT_EQ(t.toLocalTime().toString(QStringLiteral("HH:mm:ss,zzz")), t.toString(QStringLiteral("HH:mm:ss,zzz")));
    }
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

TEST_F(HttpServerTest, LinksInsideTheRootAreServedAndPipesAreNot)
{
    ASSERT_TRUE(QFile::link(root + "/index.html", root + "/inner.html"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(root + "/pipe.html").constData(), 0644), 0);
    start();
    const QByteArray inner = curl({url("/inner.html")});
    EXPECT_TRUE(inner.startsWith("HTTP/1.0 200\r\n")) << inner.constData();
    EXPECT_EQ(body(inner), QByteArray("<html>index</html>\n"));
    // A pipe is no regular file: it is neither opened (which would wait for a writer) nor served.
    EXPECT_TRUE(curl({url("/pipe.html")}).startsWith("HTTP/1.0 404\r\n"));
}

TEST_F(HttpServerTest, EveryKindOfLinkIsServedExactlyWhenItLeadsToAFileInTheRoot)
{
    // Relative and absolute links, to files and to folders, inside and out of the root; a
    // root named through a link of its own; a sibling folder whose name starts with the root's.
    QDir().mkpath(root + "/d/e");
    QDir().mkpath(root + "-side");
    writeFile(root + "/d/e/deep.html", "deep\n");
    writeFile(root + "-side/side.html", "side\n");
    ASSERT_EQ(::mkfifo(QFile::encodeName(root + "/d/pipe").constData(), 0644), 0);
    const struct {
        const char *link, *target;
    } links[] = {
        {"/rel.html", "index.html"},
        {"/d/up.html", "../index.html"},
        {"/d/esc.txt", "../../secret.txt"},
        {"/sub", "d/e"},
        {"/abs", ""},
        {"/out", ".."},
        {"/loop", "loop"},
        {"/d/pipe.html", "pipe"},
        {"/side", "../www-side/side.html"},
    };
    for (const auto &l : links) {
        const QString target = QString(l.target).isEmpty() ? root + "/d" : QString(l.target);
        ASSERT_EQ(::symlink(QFile::encodeName(target).constData(), QFile::encodeName(root + l.link).constData()), 0)
            << l.link;
    }
    ASSERT_EQ(::symlink(QFile::encodeName(root).constData(), QFile::encodeName(tmp.path() + "/via").constData()), 0);
    const struct {
        QString path;
        QByteArray body; // empty: not found
    } cases[] = {
        {"/rel.html", "<html>index</html>\n"},
        {"/d/up.html", "<html>index</html>\n"},
        {"/sub/deep.html", "deep\n"},
        {"/abs/e/deep.html", "deep\n"},
        {"/d/e/../e/deep.html", ""}, // ".." parts are refused before any lookup
        {"/d/esc.txt", ""},
        {"/out/secret.txt", ""},
        {"/out/www/index.html", "<html>index</html>\n"},
        {"/loop", ""},
        {"/d/pipe.html", ""},
        {"/d/pipe", ""},
        {"/side", ""},
        {"/d", ""},
    };
    for (const bool viaLink : {false, true}) {
        SCOPED_TRACE(viaLink ? "root named through a link" : "root named as it is");
        server = std::make_unique<THttpServer>(viaLink ? tmp.path() + "/via" : root, 0);
        server->Port = 0;
        start();
        for (const auto &c : cases) {
            const QByteArray a = curl({"--path-as-is", url(c.path)});
            EXPECT_TRUE(a.startsWith(c.body.isEmpty() ? "HTTP/1.0 404\r\n" : "HTTP/1.0 200\r\n"))
                << c.path.toStdString() << a.constData();
            if (!c.body.isEmpty())
                EXPECT_EQ(body(a), c.body) << c.path.toStdString();
            EXPECT_FALSE(a.contains("top secret")) << c.path.toStdString();
            EXPECT_FALSE(a.contains("side\n")) << c.path.toStdString();
        }
        server.reset();
    }
}

namespace {
// Stands in for the server's window: takes the counts on each notice, as the HTTP page does.
class CountWindow : public QObject {
public:
    THttpServer *Server = nullptr;
    int Notices = 0;
    int Others = 0;
    THttpCounts Sum;
    bool event(QEvent *e) override
    {
        TWinMessageEvent *m = AsWinMessage(e);
        if (!m)
            return QObject::event(e);
        if (m->Msg == WM_HTTP_NOTIFY && m->WParam == WPARAM(hncCounts) && Server) {
            ++Notices;
            const THttpCounts c = Server->TakeCounts();
            Sum.Requests += c.Requests;
            Sum.RequestBytes += c.RequestBytes;
            Sum.Responses += c.Responses;
            Sum.ResponseBytes += c.ResponseBytes;
            Sum.Errors += c.Errors;
            Sum.SendErrors += c.SendErrors;
        } else if (m->WParam != WPARAM(hncThreads)) {
            ++Others;
        }
        return true;
    }
};
} // namespace

TEST_F(HttpServerTest, TheWindowHearsOfManyRequestsByACountNoticeAtATime)
{
    LogProps.LogLevel = lvInfo;
    CountWindow window;
    const HWND h = RegisterWindowHandle(&window);
    server = std::make_unique<THttpServer>(root, h);
    server->Port = 0;
    server->OnLogNotify = [this](void *, PLogListEntry e) {
        std::lock_guard<std::mutex> g(logLock);
        logs << e->Text;
        FreeLogListEntry(e);
    };
    window.Server = server.get();
    start();
    // 300 requests (200 found, 100 not) and 3 with a wrong protocol, 20 at a time; the window
    // takes no notice while they run.
    const QString py =
        QStringLiteral("import concurrent.futures,socket\n"
                       "def get(line):\n"
                       "    s=socket.create_connection(('127.0.0.1',%1),timeout=60)\n"
                       "    s.sendall(line+b'\\r\\n\\r\\n')\n"
                       "    a=b''\n"
                       "    while True:\n"
                       "        d=s.recv(65536)\n"
                       "        if not d: break\n"
                       "        a+=d\n"
                       "    s.close()\n"
                       "    return a\n"
                       "lines=[b'GET /index.html HTTP/1.0']*200+[b'GET /missing.html HTTP/1.0']*100+"
                       "[b'GET / FTP/1.0']*3\n"
                       "with concurrent.futures.ThreadPoolExecutor(20) as ex:\n"
                       "    res=list(ex.map(get,lines))\n"
                       "print(sum(1 for a in res if a.startswith(b'HTTP/1.0 200')),"
                       "sum(1 for a in res if a.startswith(b'HTTP/1.0 404')),sum(1 for a in res if not a))\n")
            .arg(port);
    QByteArray out;
    ASSERT_EQ(runProgram("/usr/bin/python3", {"-c", py}, &out), 0);
    EXPECT_EQ(out.trimmed(), QByteArray("200 100 3"));
    const qint64 notFound =
        QByteArray("<html><head><title>Error</title></head><body><h1>404 - not found</h1></body></html>\n").size();
    // Every request, answer, byte and failure is counted once, and a few notices told them all.
    EXPECT_TRUE(waitFor([&] { return window.Sum.Requests == 303 && window.Sum.Errors == 3; }, 30000))
        << window.Sum.Requests << " " << window.Sum.Errors;
    EXPECT_EQ(window.Sum.Responses, 300);
    EXPECT_EQ(window.Sum.ResponseBytes, 200 * 19 + 100 * notFound);
    EXPECT_EQ(window.Sum.RequestBytes, 200 * 24 + 100 * 26 + 3 * 13);
    EXPECT_EQ(window.Sum.SendErrors, 0);
    EXPECT_EQ(server->HttpRequestCount.load(), 303);
    EXPECT_EQ(server->HttpResponseCount.load(), 300);
    EXPECT_EQ(server->HttpErrorCount.load(), 3);
    EXPECT_LT(window.Notices, 10);
    EXPECT_EQ(window.Others, 0);
    // The next request is told by a notice of its own.
    const int notices = window.Notices;
    EXPECT_TRUE(curl({url("/index.html")}).startsWith("HTTP/1.0 200"));
    EXPECT_TRUE(waitFor([&] { return window.Sum.Responses == 301; }));
    EXPECT_GT(window.Notices, notices);
    server.reset();
    UnregisterWindowHandle(h);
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
    EXPECT_TRUE(waitFor([&] { return logged("too large"); }));
    EXPECT_TRUE(uploads().isEmpty());
    // The file limit: the third body is not stored.
    for (int i = 0; i < 3; ++i)
        curl({"--data-binary", "b", url("/z")});
    EXPECT_EQ(uploads().size(), 2);
    EXPECT_TRUE(waitFor([&] { return logged("file limit reached"); }));
}

TEST_F(HttpServerTest, BasicAuthentication)
{
    server->Auth = true;
    server->User = "bob";
    server->Password = "s3cret";
    start();
    EXPECT_TRUE(waitFor([&] { return logged("without HTTPS"); }));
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

TEST_F(HttpServerTest, AStartThatCannotServeFailsAndStaysInactive)
{
    // A port in use, and HTTPS without a usable certificate and key: the error is logged and
    // the server is not active (so its page neither says it listens nor shows it connected).
    start();
    struct Case {
        const char *name;
        bool https;
        QString expected;
    };
    const Case cases[] = {
        {"port in use", false, "HTTP-Thread binding error: Address already in use (98)"},
        {"HTTPS without its files", true, "HTTPS certificate or key not usable: "},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        THttpServer second(root, 0);
        second.Port = c.https ? 0 : port;
        second.Https = c.https;
        second.CertificateFile = tmp.path() + "/none.pem";
        second.PrivateKeyFile = tmp.path() + "/none.key";
        QStringList secondLogs;
        second.OnLogNotify = [&](void *, PLogListEntry e) {
            std::lock_guard<std::mutex> g(logLock);
            secondLogs << e->Text;
            FreeLogListEntry(e);
        };
        second.SetActive(true);
        EXPECT_FALSE(second.Active());
        EXPECT_EQ(second.BoundPort(), 0);
        std::lock_guard<std::mutex> g(logLock);
        EXPECT_TRUE(std::any_of(secondLogs.begin(), secondLogs.end(), [&](const QString &l) {
            return l.startsWith(c.expected);
        })) << secondLogs.join('|').toStdString();
    }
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
    const QString py = QStringLiteral("import http.client,sys\n"
                                      "c=http.client.HTTPConnection('127.0.0.1',%1,timeout=30)\n"
                                      "c.request('GET','/index.html')\n"
                                      "r=c.getresponse();b=r.read()\n"
                                      "print(r.status,r.getheader('Content-type'),len(b))\n")
                           .arg(port);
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
    // Every one is open and waits for its head without a thread of its own.
    EXPECT_TRUE(waitFor([&] { return server->ActiveThreads() >= 1000; }, 20000)) << server->ActiveThreads();
    EXPECT_LE(threadCount(), before + HttpPoolKeep + 4);
    EXPECT_TRUE(curl({url("/index.html")}).startsWith("HTTP/1.0 200"));
    slow.clear();
    EXPECT_TRUE(waitFor([&] { return server->ActiveThreads() == 0; }, 20000));
}

TEST_F(HttpServerTest, ManyRequestsAreServedByAFewReusedThreadsAndEveryOneIsLogged)
{
    LogProps.LogLevel = lvInfo;
    start();
    const int before = threadCount();
    // 600 requests from 20 clients at a time.
    const QString py =
        QStringLiteral("import concurrent.futures,urllib.request\n"
                       "def get(i):\n"
                       "    with urllib.request.urlopen('http://127.0.0.1:%1/index.html',timeout=60) as r:\n"
                       "        return r.status,r.read()\n"
                       "with concurrent.futures.ThreadPoolExecutor(20) as ex:\n"
                       "    res=list(ex.map(get,range(600)))\n"
                       "print(sum(1 for s,b in res if s==200 and b==b'<html>index</html>\\n'))\n")
            .arg(port);
    QByteArray out;
    ASSERT_EQ(runProgram("/usr/bin/python3", {"-c", py}, &out), 0);
    EXPECT_EQ(out.trimmed(), QByteArray("600"));
    // Every connection has its own index and all of its lines, even with many at once.
    auto count = [&](const QString &start) {
        std::lock_guard<std::mutex> g(logLock);
        return int(std::count_if(logs.begin(), logs.end(), [&](const QString &l) { return l.startsWith(start); }));
    };
    EXPECT_TRUE(waitFor([&] { return count("HTTP thread finished idx=") == 600; }));
    EXPECT_EQ(count("HTTP thread created idx="), 600);
    EXPECT_EQ(count("uri: /index.html"), 600);
    EXPECT_EQ(count("thread executed"), 600);
    QSet<QString> indexes;
    {
        std::lock_guard<std::mutex> g(logLock);
        for (const QString &l : std::as_const(logs))
            if (l.startsWith("HTTP thread created idx="))
                indexes << l;
    }
    EXPECT_EQ(indexes.size(), 600);
    // The threads that served them stay for the next ones instead of one per connection.
    EXPECT_LE(threadCount(), before + 2 * 20 + HttpPoolKeep);
    EXPECT_TRUE(waitFor([&] { return server->ActiveThreads() == 0; }));
}

TEST_F(HttpServerTest, LogLinesWaitForRoomInTheLogQueueInsteadOfPushingOthersOut)
{
    std::mutex takenLock;
    QStringList taken;
    std::atomic<int> asked{0};
    auto drain = [&] {
        const QList<TLogListEntry> all = TakeLogEntries();
        std::lock_guard<std::mutex> g(takenLock);
        for (const TLogListEntry &e : all)
            taken << e.Text;
    };
    server->OnLogNotify = [](void *, PLogListEntry e) {
        QueueLogEntry(std::move(*e));
        FreeLogListEntry(e);
    };
    // The owner drains when asked, here on the asking thread.
    server->OnLogQueueFull = [&] {
        ++asked;
        drain();
    };
    start();
    // The program's log queue holds as many older status lines as leave the server no room,
    // and nobody drains them yet.
    ClearLogQueue();
    for (qsizetype i = 0; i < HttpLogQueueRoom; ++i)
        QueueLog(QStringLiteral("older line %1").arg(i), lvInfo);
    // (A status line of the server's start may still come in beside them.)
    ASSERT_GE(LogQueueCount(), HttpLogQueueRoom);
    // Read to the server's close, which comes once the request's lines are in the log queue
    // (curl would end at the body's last byte, before them).
    EXPECT_TRUE(raw("GET /index.html HTTP/1.0\r\n\r\n").startsWith("HTTP/1.0 200"));
    server.reset(); // no more lines from here on
    drain();
    EXPECT_GT(asked.load(), 0);
    std::lock_guard<std::mutex> g(takenLock);
    int older = 0;
    for (const QString &t : std::as_const(taken))
        older += t.startsWith("older line ") ? 1 : 0;
    EXPECT_EQ(older, HttpLogQueueRoom); // none of them was dropped
    EXPECT_TRUE(taken.contains("uri: /index.html"));
    EXPECT_TRUE(taken.contains("thread executed"));
    // In their order.
    EXPECT_LT(taken.indexOf("older line 0"), taken.indexOf(QStringLiteral("older line %1").arg(HttpLogQueueRoom - 1)));
}

TEST_F(HttpServerTest, AFillingLogQueueAsksForADrainBeforeLinesHaveToWait)
{
    // Between the drain mark and the room the lines go on at once, and the owner is asked for
    // a drain already; nothing of the queue is dropped. Traffic lines do not count: the queue
    // trims them by their own bounds, so a full share of them neither asks nor holds back.
    std::atomic<int> asked{0};
    server->OnLogNotify = [](void *, PLogListEntry e) {
        QueueLogEntry(std::move(*e));
        FreeLogListEntry(e);
    };
    server->OnLogQueueFull = [&] { ++asked; };
    LogProps.LogLevel = lvInfo;
    start();
    struct Case {
        qsizetype queued;
        bool traffic;
        bool asks;
    };
    const Case cases[] = {{0, false, false}, {HttpLogDrainMark + 10, false, true}, {LogQueueCap + 1, true, false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.queued);
        SCOPED_TRACE(c.traffic ? "traffic lines" : "status lines");
        ClearLogQueue();
        for (qsizetype i = 0; i < c.queued; ++i) {
            TLogListEntry e{QStringLiteral("older line %1").arg(i), lvInfo};
            e.TrafficLine = c.traffic;
            QueueLogEntry(std::move(e));
        }
        ASSERT_EQ(LogQueueCount(), c.queued);
        asked = 0;
        EXPECT_TRUE(curl({url("/index.html")}).startsWith("HTTP/1.0 200"));
        EXPECT_TRUE(waitFor([&] { return LogQueueCount() >= c.queued + 6; }));
        EXPECT_EQ(asked.load() > 0, c.asks);
        const QList<TLogListEntry> all = TakeLogEntries();
        ASSERT_GE(all.size(), c.queued);
        if (c.queued > 0)
            EXPECT_EQ(all.first().Text, QStringLiteral("older line 0"));
    }
    ClearLogQueue();
}

// A connected peer as a plain socket; -1 when the connection failed.
int connectPeer(int port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(quint16(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0)
        return fd;
    if (fd >= 0)
        ::close(fd);
    return -1;
}

// True when the server closed the connection (end of stream or a reset) within boundMs.
bool closedByServer(int fd, int boundMs)
{
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, boundMs) <= 0)
        return false;
    char b[4096];
    ssize_t n;
    while ((n = ::recv(fd, b, sizeof b, MSG_DONTWAIT)) > 0) {
    }
    return n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK);
}

TEST_F(HttpServerTest, TheStopLetsGoOfIdlePeersAtOnce)
{
    // Peers that connected and then send nothing (or stop in the middle of the head) keep
    // their pool threads in a read for up to the read time-out; the stop shuts their sockets
    // down, so the threads end and the peers see their connections closed long before that.
    struct Case {
        const char *name;
        bool https;
        QByteArray sent;
    };
    const Case cases[] = {
        {"plain, nothing sent", false, {}},
        {"plain, half a head", false, "GET /index.html HTTP/1.0\r\nHost: x\r\n"},
        {"TLS, no handshake", true, {}},
    };
    const QString key = tmp.path() + "/key.pem", cert = tmp.path() + "/cert.pem";
    ASSERT_EQ(runProgram("openssl", {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out", cert,
                                     "-days", "2", "-subj", "/CN=localhost"}),
              0);
    // A TLS handshake cut short makes OpenSSL send its alert into the shut-down socket: the
    // programs ignore SIGPIPE (InitSharedUnits), and so does this stand-in for one.
    std::signal(SIGPIPE, SIG_IGN);
    constexpr int Peers = 20;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const int before = threadCount();
        server = std::make_unique<THttpServer>(root, 0);
        server->Port = 0;
        server->Https = c.https;
        server->CertificateFile = cert;
        server->PrivateKeyFile = key;
        start();
        std::vector<int> peers;
        for (int i = 0; i < Peers; ++i) {
            const int fd = connectPeer(port);
            ASSERT_GE(fd, 0);
            if (!c.sent.isEmpty())
                ASSERT_EQ(::send(fd, c.sent.constData(), size_t(c.sent.size()), MSG_NOSIGNAL), c.sent.size());
            peers.push_back(fd);
        }
        ASSERT_TRUE(waitFor([&] { return server->ActiveThreads() == Peers; }));
        server->SetActive(false);
        // Well inside the read time-out (HttpReadTimeoutMs): the bound, for all peers
        // together, only keeps a failing run from hanging.
        const QDeadlineTimer bound(HttpReadTimeoutMs / 4);
        for (const int fd : peers) {
            EXPECT_TRUE(closedByServer(fd, int(bound.remainingTime())));
            ::close(fd);
        }
        // Its listener and pool threads are all gone once the server object is.
        server.reset();
        EXPECT_TRUE(waitFor([&] { return threadCount() <= before; })) << threadCount() << " > " << before;
    }
}

QString makeCertificate(const QString &dir)
{
    const QString key = dir + "/nkey.pem", cert = dir + "/ncert.pem";
    if (runProgram("openssl", {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out", cert, "-days",
                               "2", "-subj", "/CN=localhost"}) != 0)
        return {};
    return cert;
}

TEST_F(HttpServerTest, SilentPeersLockNobodyOut)
{
    // More silent peers than the pool has threads: a normal request is answered while they
    // all stay connected (their heads wait in the listener, not in pool threads).
    const QString cert = makeCertificate(tmp.path());
    ASSERT_FALSE(cert.isEmpty());
    std::signal(SIGPIPE, SIG_IGN);
    rlimit rl{};
    getrlimit(RLIMIT_NOFILE, &rl);
    rl.rlim_cur = rl.rlim_max;
    setrlimit(RLIMIT_NOFILE, &rl);
    constexpr int Peers = MaxHttpThreads + 44;
    for (const bool https : {false, true}) {
        SCOPED_TRACE(https ? "HTTPS" : "HTTP");
        server = std::make_unique<THttpServer>(root, 0);
        server->Port = 0;
        server->Https = https;
        server->CertificateFile = cert;
        server->PrivateKeyFile = tmp.path() + "/nkey.pem";
        start();
        std::vector<int> peers;
        for (int i = 0; i < Peers; ++i) {
            const int fd = connectPeer(port);
            ASSERT_GE(fd, 0);
            peers.push_back(fd);
        }
        ASSERT_TRUE(waitFor([&] { return server->ActiveThreads() >= Peers; }, 20000)) << server->ActiveThreads();
        const QByteArray a = curl({"-k", url("/index.html", https ? "https" : "http")});
        EXPECT_TRUE(a.startsWith("HTTP/1.0 200\r\n")) << a.constData();
        EXPECT_GE(server->ActiveThreads(), Peers); // they are all still there
        for (const int fd : peers)
            ::close(fd);
        server.reset();
    }
}

TEST_F(HttpServerTest, AHeadOrAHandshakeHasOneDeadlineAsAWhole)
{
    // Peers that send a byte now and then, never finishing the head or the handshake, are
    // closed once the deadline for the whole of it has passed, however often bytes come.
    const QString cert = makeCertificate(tmp.path());
    ASSERT_FALSE(cert.isEmpty());
    std::signal(SIGPIPE, SIG_IGN);
    struct Case {
        const char *name;
        bool https;
        QByteArray start;
        char drip;
        const char *logged;
    };
    const Case cases[] = {
        {"head", false, "GET /index.html HTTP/1.0\r\nX-Slow: ", 'a', "socket error: "},
        // A TLS record header announcing a long handshake record, then its bytes one by one.
        {"handshake", true, QByteArray("\x16\x03\x01\x40\x00", 5), '\0', "Error while accepting SSL connection: "},
    };
    constexpr int Peers = 20;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        server = std::make_unique<THttpServer>(root, 0);
        server->Port = 0;
        server->Https = c.https;
        server->CertificateFile = cert;
        server->PrivateKeyFile = tmp.path() + "/nkey.pem";
        server->HeadTimeoutMs = 1500;
        server->HandshakeTimeoutMs = 1500;
        server->OnLogNotify = [this](void *, PLogListEntry e) {
            std::lock_guard<std::mutex> g(logLock);
            logs << e->Text;
            FreeLogListEntry(e);
        };
        start();
        std::vector<int> open;
        for (int i = 0; i < Peers; ++i) {
            const int fd = connectPeer(port);
            ASSERT_GE(fd, 0);
            ASSERT_EQ(::send(fd, c.start.constData(), size_t(c.start.size()), MSG_NOSIGNAL), c.start.size());
            open.push_back(fd);
        }
        // A byte to each every 200 ms; the bound only keeps a failing run from hanging.
        const QDeadlineTimer bound(60000);
        while (!open.empty() && !bound.hasExpired()) {
            ::usleep(200000);
            for (auto it = open.begin(); it != open.end();) {
                const bool sent = ::send(*it, &c.drip, 1, MSG_NOSIGNAL) == 1;
                if (!sent || closedByServer(*it, 0)) {
                    ::close(*it);
                    it = open.erase(it);
                } else {
                    ++it;
                }
            }
        }
        EXPECT_TRUE(open.empty()) << open.size() << " peers still connected";
        for (const int fd : open)
            ::close(fd);
        EXPECT_TRUE(waitFor([&] { return logged(c.logged); }));
        server.reset();
    }
}

TEST_F(HttpServerTest, PostAnswersTellWhetherTheBodyWasStored)
{
    std::signal(SIGXFSZ, SIG_IGN);
    const QByteArray small(200 * 1024, 'p');
    const QString smallFile = tmp.path() + "/small.bin";
    writeFile(smallFile, small);
    const QByteArray big(1536 * 1024, 'q');
    const QString bigFile = tmp.path() + "/big.bin";
    writeFile(bigFile, big);
    struct Case {
        const char *name;
        int sizeMb, files;
        QByteArray present;   // a file in the upload directory before
        QStringList curlArgs; // empty: raw request below
        QByteArray rawRequest;
        int fileSizeLimit; // RLIMIT_FSIZE while the request runs, 0 for none
        const char *status;
        QByteArray stored; // the new upload file's contents, empty for none
        const char *logged;
    };
    const QStringList chunked{"-H", "Transfer-Encoding: chunked"};
    const Case cases[] = {
        {"stored", 10, 100, {}, {"--data-binary", "@" + smallFile}, {}, 0, "200", small, "POST inputdata_size: 204800"},
        {"file limit",
         10,
         1,
         "x",
         {"--data-binary", "@" + smallFile},
         {},
         0,
         "507",
         {},
         "file limit reached (1 files)"},
        {"size limit",
         1,
         100,
         QByteArray(900 * 1024, 'x'),
         {"--data-binary", "@" + smallFile},
         {},
         0,
         "507",
         {},
         "size limit reached (1 MB)"},
        {"write error",
         10,
         100,
         {},
         {"--data-binary", "@" + smallFile},
         {},
         64 * 1024,
         "500",
         {},
         "HTTP upload write failed: "},
        {"chunked",
         10,
         100,
         {},
         chunked + QStringList{"--data-binary", "@" + smallFile},
         {},
         0,
         "200",
         small,
         "input data len: 204800"},
        {"chunked over the limit",
         1,
         100,
         {},
         chunked + QStringList{"--data-binary", "@" + bigFile},
         {},
         0,
         "413",
         {},
         "HTTP request body too large"},
        {"other coding",
         10,
         100,
         {},
         {},
         "POST /x HTTP/1.1\r\nTransfer-Encoding: gzip\r\n\r\nabc",
         0,
         "411",
         {},
         "transfer coding that is not read: gzip"},
        {"broken chunks",
         10,
         100,
         {},
         {},
         "POST /x HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\nabc\r\n",
         0,
         "400",
         {},
         "broken chunked coding"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        for (const QString &f : uploads())
            QFile::remove(upload + f);
        if (!c.present.isEmpty())
            writeFile(upload + "before", c.present);
        server->SetActive(false);
        server->UploadAct = true;
        server->UploadFull = false;
        server->UploadSize = c.sizeMb;
        server->UploadFiles = c.files;
        start();
        rlimit old{};
        getrlimit(RLIMIT_FSIZE, &old);
        if (c.fileSizeLimit > 0) {
            rlimit lim = old;
            lim.rlim_cur = rlim_t(c.fileSizeLimit);
            setrlimit(RLIMIT_FSIZE, &lim);
        }
        const QByteArray a = c.curlArgs.isEmpty() ? raw(c.rawRequest) : curl(c.curlArgs + QStringList{url("/up")});
        setrlimit(RLIMIT_FSIZE, &old);
        EXPECT_TRUE(a.startsWith(QByteArray("HTTP/1.0 ") + c.status + "\r\n")) << a.left(200).constData();
        QStringList now = uploads();
        now.removeAll("before");
        if (c.stored.isEmpty()) {
            EXPECT_TRUE(now.isEmpty()) << now.join(',').toStdString();
        } else {
            ASSERT_EQ(now.size(), 1);
            EXPECT_TRUE(readFile(upload + now.first()) == c.stored);
        }
        EXPECT_TRUE(waitFor([&] { return logged(c.logged); })) << c.logged;
    }
}

long residentKb()
{
    const QByteArray st = readFile("/proc/self/status");
    const qsizetype i = st.indexOf("VmRSS:");
    return i < 0 ? -1 : st.mid(i + 6, st.indexOf('\n', i) - i - 6).trimmed().split(' ').first().toLong();
}

TEST_F(HttpServerTest, UnfinishedBodiesHoldNoMemory)
{
    // 100 POSTs that announce 10 MB each and stop after 6 MB: their bodies are not held in
    // memory (only a bounded piece per connection at a time), so the process stays small.
    LogProps.LogLevel = lvInfo;
    server->UploadSize = 10;
    start();
    std::signal(SIGPIPE, SIG_IGN);
    const long before = residentKb();
    const QByteArray head = "POST /x HTTP/1.0\r\nContent-Length: 10485760\r\n\r\n";
    const QByteArray piece(1 << 20, 'm');
    std::vector<int> peers;
    for (int i = 0; i < 100; ++i) {
        const int fd = connectPeer(port);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::send(fd, head.constData(), size_t(head.size()), MSG_NOSIGNAL), head.size());
        for (int m = 0; m < 6; ++m) {
            qsizetype done = 0;
            while (done < piece.size()) {
                const ssize_t n = ::send(fd, piece.constData() + done, size_t(piece.size() - done), MSG_NOSIGNAL);
                ASSERT_GT(n, 0);
                done += n;
            }
        }
        peers.push_back(fd);
    }
    // All sent: the server has read nearly all of it (the socket buffers hold little).
    const long grown = residentKb() - before;
    EXPECT_LT(grown, 128 * 1024) << grown << " KB more for 600 MB of unfinished bodies";
    for (const int fd : peers)
        ::close(fd);
}

TEST_F(HttpServerTest, PeerTextsReachTheLogWithControlCharactersAsDots)
{
    start();
    raw("GET /a\x1b[2Jb\rforged HTTP/1.0\r\nX-Evil: \x1b]0;title\x07\r\n\r\n");
    ASSERT_TRUE(waitFor([&] { return logged("thread executed"); }));
    EXPECT_TRUE(logged("uri: /a.[2Jb.forged"));
    EXPECT_TRUE(logged("received: X-Evil: .]0;title."));
    std::lock_guard<std::mutex> g(logLock);
    for (const QString &l : std::as_const(logs))
        for (const QChar ch : l)
            EXPECT_FALSE(ch.unicode() < 0x20 && ch != QLatin1Char('\n')) << l.toStdString();
}

} // namespace
