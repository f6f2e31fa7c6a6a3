// The client's request thread against real servers on loopback (Python's http.server, scripted
// Python peers that break or stream their answers, and a Python TLS server with a self-signed
// certificate).
#include "client/thrd_httpclient.h"

#include "core/gen_datadefs.h"

#include "../common/testutil.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <curl/curl.h>

using namespace zeltest;

namespace {

// Runs the client's request thread against small Python servers on loopback and checks the
// counters, result codes and saved answer files. A test starts a server with startPython, puts a
// request into the global UrlList with addEntry, and lets run() work it off in a
// THttpClientThread. The entry's Id ties the steps together: the thread finds its request by it,
// and the answer is saved in docs as result_<Id>.html. Both the list and the server process
// outlast a single request, so TearDown clears the one and ends the other before the next test.
class HttpThreadTest : public ::testing::Test {
protected:
    // libcurl's global set-up is done once, before the first request thread exists, because it is
    // not thread-safe in every build of the library.
    static void SetUpTestSuite() { curl_global_init(CURL_GLOBAL_DEFAULT); }
    void SetUp() override
    {
        // The trailing slash matters: the tests build file names by plain joining, docs +
        // "result_...".
        docs = tmp.path() + "/docs/";
        QDir().mkpath(docs);
        QDir().mkpath(tmp.path() + "/www");
        writeFile(tmp.path() + "/www/page.html", "<p>page</p>");
    }
    void TearDown() override
    {
        ClearUrlList();
        if (server.state() != QProcess::NotRunning) {
            // The scripts serve forever, so they have to be killed; the wait then collects the
            // ended process before the QProcess object goes.
            server.kill();
            server.waitForFinished();
        }
    }
    // A Python server printing its port first; script gets the port 0 socket.
    quint16 startPython(const QString &script)
    {
        server.setWorkingDirectory(tmp.path() + "/www");
        server.start("/usr/bin/python3", {"-c", script});
        // Gives 0 when the script prints nothing within 20 seconds or its first line is no number;
        // the tests assert on that before they use the port.
        if (!server.waitForReadyRead(20000))
            return 0;
        return quint16(server.readLine().trimmed().toUInt());
    }
    quint32 addEntry(const QString &url, THttpMethod m = httpGet)
    {
        auto *e = new TUrlListEntry;
        InitUrlListEntry(e);
        e->reqUrl = url;
        e->reqMethod = m;
        // The Id is copied out before the entry joins the shared list. From then on the tests look
        // the entry up by Id, under the list's guard when they change it.
        const quint32 id = e->Id;
        TThreadList<PUrlListEntry>::Guard l(UrlList);
        l->append(e);
        return id;
    }
    // Runs one request to its end.
    TUrlListEntry run(quint32 id, int timeoutSec = 60)
    {
        // Created first and started later, so that the directory and the time-out are in place
        // before the thread begins to work.
        auto *t = new THttpClientThread(true, 0, id);
        t->DocsDir = docs;
        t->TimeoutSec = timeoutSec;
        t->SetFreeOnTerminate(true);
        // Taken before Start: the thread frees itself at its end, so t must not be touched after
        // that, and the wait goes through the control object instead.
        auto ctl = t->Control();
        t->Start();
        // Two minutes is twice the default request time-out, so the request's own limit comes
        // first.
        ctl->WaitFor(120000);
        return *FindUrlListEntry(id);
    }
    QTemporaryDir tmp;
    QString docs;
    QProcess server;
};

// Port 0 lets the system pick a free port, which the script prints. Without flush=True the line
// would stay in Python's buffer, as its output is a pipe, and startPython would wait in vain.
const char *plainServer = "import http.server,socketserver\n"
                          "s=http.server.ThreadingHTTPServer(('127.0.0.1',0),http.server.SimpleHTTPRequestHandler)\n"
                          "print(s.server_address[1],flush=True)\n"
                          "s.serve_forever()\n";

TEST_F(HttpThreadTest, GetSavesTheAnswerAndCounts)
{
    const quint16 port = startPython(plainServer);
    ASSERT_NE(port, 0);
    const quint32 ok = addEntry(QString("http://127.0.0.1:%1/page.html").arg(port));
    const TUrlListEntry e = run(ok);
    EXPECT_EQ(e.ResultCode, 200);
    EXPECT_EQ(e.Stats.ReqCount, 1);
    EXPECT_EQ(e.Stats.OkCount, 1);
    // "<p>page</p>" is 3 + 4 + 4 = 11 bytes; only the body counts, not the header.
    EXPECT_EQ(e.RespSize, 11);
    EXPECT_EQ(readFile(docs + QString("result_%1.html").arg(ok)), QByteArray("<p>page</p>"));
    const quint32 missing = addEntry(QString("http://127.0.0.1:%1/nothere").arg(port));
    const TUrlListEntry m = run(missing);
    EXPECT_EQ(m.ResultCode, 404);
    // A 404 counts as an error, yet its page is saved like any other answer.
    EXPECT_EQ(m.Stats.ErrCount, 1);
    EXPECT_TRUE(QFile::exists(docs + QString("result_%1.html").arg(missing)));
    // A second answer replaces the first; the result files are rw-r--r-- and nothing else is
    // left beside them.
    run(ok);
    EXPECT_EQ(readFile(docs + QString("result_%1.html").arg(ok)), QByteArray("<p>page</p>"));
    for (const quint32 id : {ok, missing}) {
        struct stat st {};
        ASSERT_EQ(::stat(QFile::encodeName(docs + QString("result_%1.html").arg(id)).constData(), &st), 0);
        // The mask drops the file type bits of st_mode and leaves the permissions.
        EXPECT_EQ(st.st_mode & 0777, 0644u) << id;
    }
    // Hidden files are listed too, so a leftover with a leading dot would show.
    QStringList left = QDir(docs).entryList(QDir::Files | QDir::Hidden);
    QStringList want = {QString("result_%1.html").arg(ok), QString("result_%1.html").arg(missing)};
    // Both lists are sorted as text, since Ids need not sort in creation order: result_10.html
    // comes before result_9.html.
    left.sort();
    want.sort();
    EXPECT_EQ(left, want);
}

TEST_F(HttpThreadTest, PostSendsFileAgentAndHeaderLines)
{
    // The handler answers with what it received, joined by "|": agent, content type, the two extra
    // headers and the body. One comparison of the saved file thus checks the whole request.
    const quint16 port = startPython(
        "import http.server,sys\n"
        "class H(http.server.BaseHTTPRequestHandler):\n"
        " def do_POST(s):\n"
        "  n=int(s.headers['Content-Length']);b=s.rfile.read(n)\n"
        "  "
        "out=('%s|%s|%s|%s|%s'%(s.headers['User-Agent'],s.headers['Content-Type'],s.headers['X-One'],s.headers['X-Two']"
        ",b.decode())).encode()\n"
        "  s.send_response(200);s.send_header('Content-Length',str(len(out)));s.end_headers();s.wfile.write(out)\n"
        "s=http.server.HTTPServer(('127.0.0.1',0),H)\n"
        "print(s.server_address[1],flush=True)\n"
        "s.serve_forever()\n");
    ASSERT_NE(port, 0);
    writeFile(tmp.path() + "/up.txt", "payload");
    const quint32 id = addEntry(QString("http://127.0.0.1:%1/p").arg(port), httpPost);
    {
        TThreadList<PUrlListEntry>::Guard l(UrlList);
        for (auto *e : *l)
            if (e->Id == id) {
                e->sUploadFn = tmp.path() + "/up.txt";
                e->Header.sUserAgent = "ZelAgent/1";
                e->Header.sMimeType = "text/plain";
                // Two header lines in one string, parted by CRLF and without one at the end; the
                // server must see them as two separate headers.
                e->Header.sAddLines = "X-One: 1\r\nX-Two: 2";
            }
    }
    const TUrlListEntry e = run(id);
    EXPECT_EQ(e.ResultCode, 200);
    EXPECT_EQ(readFile(docs + QString("result_%1.html").arg(id)), QByteArray("ZelAgent/1|text/plain|1|2|payload"));
}

TEST_F(HttpThreadTest, AMissingUploadFileIsAnErrorAtOnce)
{
    const quint32 id = addEntry("http://127.0.0.1:9/x", httpPost);
    {
        TThreadList<PUrlListEntry>::Guard l(UrlList);
        for (auto *e : *l)
            if (e->Id == id)
                e->sUploadFn = tmp.path() + "/none.bin";
    }
    const TUrlListEntry e = run(id);
    EXPECT_EQ(e.Stats.ErrCount, 1);
    // A request that fails still gets its response time set.
    EXPECT_TRUE(e.RespTime.isValid());
}

TEST_F(HttpThreadTest, ASilentServerEndsAtTheTimeOutAndAStopEndsAtOnce)
{
    // Accepted sockets are kept in the list c; otherwise Python would close them at once and the
    // client would see an end of connection instead of silence.
    const quint16 port = startPython("import socket,time\n"
                                     "s=socket.socket();s.bind(('127.0.0.1',0));s.listen(50)\n"
                                     "print(s.getsockname()[1],flush=True)\n"
                                     "c=[]\n"
                                     "while True: c.append(s.accept())\n");
    ASSERT_NE(port, 0);
    const quint32 id = addEntry(QString("http://127.0.0.1:%1/").arg(port));
    const TUrlListEntry e = run(id, 1);
    EXPECT_EQ(e.Stats.ErrCount, 1);
    // Built by hand because run() would block until the request's end, while here the stop must
    // come in the middle.
    auto *t = new THttpClientThread(true, 0, id);
    t->DocsDir = docs;
    t->SetFreeOnTerminate(true);
    auto ctl = t->Control();
    t->Start();
    // Gives the thread time to get into the request, so that Terminate meets a transfer that is
    // waiting.
    TThread::Sleep(200);
    ctl->Terminate();
    EXPECT_TRUE(ctl->WaitFor(20000));
}

// Peers whose transfer breaks after a "200" status line: a body shorter than its length, and a
// chunked body that ends without its last chunk.
TEST_F(HttpThreadTest, ATransferThatBreaksAfter200IsAnErrorAndWritesNoFile)
{
    // The doubled backslashes leave \r\n as text for Python, which turns it into line ends inside
    // its b'...' literal. The first answer delivers 10 of 100 announced bytes, the second lacks
    // the closing "0" chunk.
    const char *answers[] = {"HTTP/1.1 200 OK\\r\\nContent-Length: 100\\r\\n\\r\\n0123456789",
                             "HTTP/1.1 200 OK\\r\\nTransfer-Encoding: chunked\\r\\n\\r\\n5\\r\\nhello\\r\\n"};
    for (const char *answer : answers) {
        SCOPED_TRACE(answer);
        const quint16 port = startPython(QString("import socket\n"
                                                 "s=socket.socket();s.bind(('127.0.0.1',0));s.listen(5)\n"
                                                 "print(s.getsockname()[1],flush=True)\n"
                                                 "while True:\n"
                                                 " c,_=s.accept();c.recv(65536)\n"
                                                 " c.sendall(b'%1');c.close()\n")
                                             .arg(answer));
        ASSERT_NE(port, 0);
        const quint32 id = addEntry(QString("http://127.0.0.1:%1/cut").arg(port));
        const TUrlListEntry e = run(id);
        EXPECT_EQ(e.Stats.ReqCount, 1);
        EXPECT_EQ(e.Stats.OkCount, 0);
        EXPECT_EQ(e.Stats.ErrCount, 1);
        // The 200 of the status line must not remain as the result once the transfer has failed.
        EXPECT_NE(e.ResultCode, 200);
        EXPECT_FALSE(QFile::exists(docs + QString("result_%1.html").arg(id)));
        // Nothing of the broken answer is left beside the result files.
        EXPECT_TRUE(QDir(docs).entryList(QDir::Files | QDir::Hidden).isEmpty())
            << QDir(docs).entryList(QDir::Files | QDir::Hidden).join(',').toStdString();
        // The next round starts its script with the same QProcess, which can't start again while
        // it is still running.
        server.kill();
        server.waitForFinished();
    }
}

// The process's highest resident memory so far, from a line such as "VmHWM:   12345 kB", which
// gives 12345; -1 when there is no such line. The value is a peak, so a short rise between two
// readings is caught as well.
qint64 peakRssKiB()
{
    for (const QByteArray &l : readFile("/proc/self/status").split('\n'))
        if (l.startsWith("VmHWM:"))
            return l.mid(6).trimmed().split(' ').first().toLongLong();
    return -1;
}

// An answer far larger than what is kept: the whole length is counted, the file keeps its
// first KeepBytes, and the body never sits in memory.
TEST_F(HttpThreadTest, ALargeAnswerIsCountedWholeAndKeptInPart)
{
    // 314572800 bytes; total >> 20 makes this 300 pieces of 1 MiB for the script's loop, matching
    // the announced Content-Length.
    constexpr qint64 total = 300LL * 1024 * 1024;
    const quint16 port = startPython(QString("import socket\n"
                                             "s=socket.socket();s.bind(('127.0.0.1',0));s.listen(5)\n"
                                             "print(s.getsockname()[1],flush=True)\n"
                                             "b=b'z'*(1<<20)\n"
                                             "while True:\n"
                                             " c,_=s.accept();c.recv(65536)\n"
                                             " c.sendall(b'HTTP/1.0 200 OK\\r\\nContent-Length: %1\\r\\n\\r\\n')\n"
                                             " for i in range(%2): c.sendall(b)\n"
                                             " c.close()\n")
                                         .arg(total)
                                         .arg(total >> 20));
    ASSERT_NE(port, 0);
    const quint32 id = addEntry(QString("http://127.0.0.1:%1/big").arg(port));
    const qint64 before = peakRssKiB();
    const TUrlListEntry e = run(id);
    const qint64 after = peakRssKiB();
    EXPECT_EQ(e.Stats.OkCount, 1);
    EXPECT_EQ(e.ResultCode, 200);
    EXPECT_EQ(e.RespSize, total);
    EXPECT_EQ(QFileInfo(docs + QString("result_%1.html").arg(id)).size(), THttpClientThread::HttpAnswerKeepMax);
    // Both sides are in KiB, so the bound is 128 MiB. Holding the whole body would need about
    // 307200 KiB.
    EXPECT_LT(after - before, 128 * 1024) << "peak KiB before " << before << ", after " << after;
}

TEST_F(HttpThreadTest, HttpsChecksTheCertificate)
{
    const QString key = tmp.path() + "/k.pem", cert = tmp.path() + "/c.pem";
    // -nodes leaves the key without a passphrase, so Python can load it unattended. The IP entry
    // in subjectAltName is needed because the URL names the server by its address.
    ASSERT_EQ(runProgram("openssl", {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out", cert,
                                     "-days", "2", "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1"}),
              0);
    const quint16 port =
        startPython(QString("import http.server,ssl\n"
                            "s=http.server.ThreadingHTTPServer(('127.0.0.1',0),http.server.SimpleHTTPRequestHandler)\n"
                            "c=ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER);c.load_cert_chain('%1','%2')\n"
                            "s.socket=c.wrap_socket(s.socket,server_side=True)\n"
                            "print(s.server_address[1],flush=True)\n"
                            "s.serve_forever()\n")
                        .arg(cert, key));
    ASSERT_NE(port, 0);
    const quint32 id = addEntry(QString("https://127.0.0.1:%1/page.html").arg(port));
    {
        // The block ends this setting before the next one is made. The self-signed certificate is
        // not among the trusted ones here, so the request must fail.
        EnvVar none("SSL_CERT_FILE", QByteArray());
        const TUrlListEntry refused = run(id);
        EXPECT_NE(refused.ResultCode, 200);
        EXPECT_EQ(refused.Stats.ErrCount, 1);
    }
    // With the server's own certificate as the trusted one, the same entry now succeeds, which
    // shows that the refusal came from the certificate check.
    EnvVar trust("SSL_CERT_FILE", cert.toLocal8Bit());
    const TUrlListEntry ok = run(id);
    EXPECT_EQ(ok.ResultCode, 200);
    EXPECT_EQ(readFile(docs + QString("result_%1.html").arg(id)), QByteArray("<p>page</p>"));
}

} // namespace
