// The one-request routine against Python peers on loopback: a POST echo that reports what it
// was sent, and TLS servers pinned to one protocol version.
#include "core/cl_httpget.h"

#include "../common/testutil.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace zeltest;

namespace {

// Sends requests with HttpRequestUrl and HttpGetUrl to a Python server that runs as a child
// process. Each script binds port 0, prints the port the system chose and then serves; startPython
// waits for that line and returns the number, from which the test builds its URL. The scripts
// never end by themselves, so TearDown kills the child.
class HttpGetTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        // TearDown also runs after a failed ASSERT, so the server does not outlive the test;
        // waiting lets the process end before QProcess is destroyed.
        if (server.state() != QProcess::NotRunning) {
            server.kill();
            server.waitForFinished();
        }
    }
    quint16 startPython(const QString &script)
    {
        server.start("/usr/bin/python3", {"-c", script});
        // Returns 0 when nothing is printed within 20 seconds. The scripts print after binding and
        // flush, because output to a pipe would otherwise stay in the buffer.
        if (!server.waitForReadyRead(20000))
            return 0;
        return quint16(server.readLine().trimmed().toUInt());
    }
    QTemporaryDir tmp;
    QProcess server;
};

// Answers every request with a JSON object of its method, body (hex) and headers.
const char *echoServer = "import http.server,json\n"
                         "class H(http.server.BaseHTTPRequestHandler):\n"
                         "  def answer(self):\n"
                         "    n=int(self.headers.get('Content-Length','0'))\n"
                         "    b=self.rfile.read(n)\n"
                         "    d=json.dumps({'m':self.command,'b':b.hex(),'h':{k.lower():v for k,v in "
                         "self.headers.items()}}).encode()\n"
                         "    self.send_response(200);self.send_header('Content-Length',str(len(d)));"
                         "self.end_headers();self.wfile.write(d)\n"
                         "  do_GET=answer\n"
                         "  do_POST=answer\n"
                         "  def log_message(self,*a): pass\n"
                         "s=http.server.HTTPServer(('127.0.0.1',0),H)\n"
                         "print(s.server_address[1],flush=True)\n"
                         "s.serve_forever()\n";

} // namespace

TEST_F(HttpGetTest, PostSendsItsBodyAndHeadersAndNoInjectedHeader)
{
    const quint16 port = startPython(echoServer);
    ASSERT_NE(port, 0);
    THttpRequest req;
    req.Url = QString("http://127.0.0.1:%1/report").arg(port);
    req.Method = "POST";
    // The length is given because the body holds a zero byte: without it just the three bytes a=1
    // would be sent.
    req.Body = QByteArray("a=1\0&b=2", 8);
    // Written out as it stands, the line break in the X-Bad value would start a further header
    // line. The entry must be left out whole while the request and its other headers still go
    // through.
    req.Headers = {{"User-Agent", "probe/1"},
                   {"Content-Type", "application/x-www-form-urlencoded"},
                   {"Accept", "application/json"},
                   {"X-Bad", "v\r\nX-Injected: 1"}};
    const THttpGetResult r = HttpRequestUrl(req);
    ASSERT_TRUE(r.Ok) << r.Error.toStdString();
    const QJsonObject o = QJsonDocument::fromJson(r.Body).object();
    EXPECT_EQ(o["m"].toString(), "POST");
    // Compared as hex, so the zero byte passes through JSON unchanged.
    EXPECT_EQ(o["b"].toString(), QString::fromLatin1(req.Body.toHex()));
    const QJsonObject h = o["h"].toObject();
    EXPECT_EQ(h["user-agent"].toString(), "probe/1");
    EXPECT_EQ(h["content-type"].toString(), "application/x-www-form-urlencoded");
    EXPECT_EQ(h["accept"].toString(), "application/json");
    EXPECT_FALSE(h.contains("x-bad"));
    EXPECT_FALSE(h.contains("x-injected"));

    // The plain GET still goes out as a GET without a body.
    const THttpGetResult g = HttpGetUrl(req.Url, 5000, 1 << 16);
    ASSERT_TRUE(g.Ok) << g.Error.toStdString();
    EXPECT_EQ(QJsonDocument::fromJson(g.Body).object()["m"].toString(), "GET");

    // Python's handler would answer an unknown method with an error status, so Status 0 shows that
    // no response was received.
    req.Method = "DELETE";
    const THttpGetResult d = HttpRequestUrl(req);
    EXPECT_FALSE(d.Ok);
    EXPECT_EQ(d.Status, 0);
}

TEST_F(HttpGetTest, Tls12OnlyRefusesAServerThatSpeaksOnlyTls13)
{
    const QString key = tmp.path() + "/k.pem", cert = tmp.path() + "/c.pem";
    ASSERT_EQ(runProgram("openssl", {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out", cert,
                                     "-days", "2", "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1"}),
              0);
    const quint16 port =
        startPython(QString("import http.server,ssl\n"
                            "s=http.server.ThreadingHTTPServer(('127.0.0.1',0),http.server.SimpleHTTPRequestHandler)\n"
                            "c=ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER);c.load_cert_chain('%1','%2')\n"
                            "c.minimum_version=ssl.TLSVersion.TLSv1_3\n"
                            "s.socket=c.wrap_socket(s.socket,server_side=True)\n"
                            "print(s.server_address[1],flush=True)\n"
                            "s.serve_forever()\n")
                        .arg(cert, key));
    ASSERT_NE(port, 0);
    EnvVar trust("SSL_CERT_FILE", cert.toLocal8Bit());
    THttpRequest req;
    req.Url = QString("https://127.0.0.1:%1/").arg(port);
    // Must succeed first: it shows that server, certificate and trust setting work, so the failure
    // below comes from Tls12Only alone.
    const THttpGetResult any = HttpRequestUrl(req);
    EXPECT_TRUE(any.Ok) << any.Error.toStdString();
    req.Tls12Only = true;
    const THttpGetResult pinned = HttpRequestUrl(req);
    EXPECT_FALSE(pinned.Ok);
    // The handshake fails before any HTTP is exchanged, so there is no status.
    EXPECT_EQ(pinned.Status, 0);
}
