"""The server program as HTTP and HTTPS server: curl and Python's http.client against the real
zelserver, with its web root, upload directory and settings in a temporary home."""
import glob
import http.client
import os
import re
import signal
import socket
import ssl
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(__file__))
import zelserverlib as z  # noqa: E402

# The main window's close pauses a second twice (after the connections go and after the pages).
CLOSE_PAUSES = 2.0

PAGE_404 = b"<html><head><title>Error</title></head><body><h1>404 - not found</h1></body></html>\n"


def curl(*args, check=True):
    p = subprocess.run(["curl", "-si", "--max-time", "30"] + list(args), capture_output=True, timeout=60)
    if check and p.returncode != 0:
        raise AssertionError("curl %r failed: %s" % (args, p.stderr))
    return p.stdout


def read_bytes(path):
    with open(path, "rb") as f:
        return f.read()


def body(answer):
    i = answer.find(b"\r\n\r\n")
    return answer[i + 4:] if i >= 0 else b""


def raw(port, data):
    s = socket.create_connection(("127.0.0.1", port), timeout=30)
    s.sendall(data)
    out = b""
    while True:
        c = s.recv(65536)
        if not c:
            break
        out += c
    s.close()
    return out


class HttpServerProgram(unittest.TestCase):
    def start(self, server=None, clsvr=None, log=None):
        self.port = z.free_port()
        general = {"HttpPort": self.port, "HttpsPort": self.port}
        general.update(server or {})
        self.srv = z.ZelServer(protocol=2, server={"General": general}, clsvr=clsvr, log=log)
        self.addCleanup(self.srv.cleanup)
        self.root = os.path.join(self.srv.conf, "HTTP")
        os.makedirs(self.root, exist_ok=True)
        with open(os.path.join(self.root, "index.html"), "wb") as f:
            f.write(b"<html>index page</html>\n")
        self.upload = os.path.join(self.srv.conf, "HTTP_Upload_%d" % self.srv.instance)
        self.srv.start("-AUTO")
        self.srv.wait_log(r"HTTP start listening\.$")
        # The listener binds on its own thread: wait until it answers.
        deadline = time.monotonic() + z.BOUND
        while time.monotonic() < deadline:
            try:
                socket.create_connection(("127.0.0.1", self.port), timeout=2).close()
                return
            except OSError:
                time.sleep(0.1)

    def uploads(self):
        return sorted(glob.glob(os.path.join(self.upload, "*")))

    def test_files_pages_and_methods(self):
        self.start()
        a = curl("http://127.0.0.1:%d/" % self.port)
        self.assertTrue(a.startswith(b"HTTP/1.0 200\r\n"), a)
        self.assertIn(b"\r\nContent-type: Text/Html\r\n", a)
        self.assertEqual(body(a), b"<html>index page</html>\n")
        self.srv.wait_log(r"\[inf\] uri: /index\.html$")

        a = curl("http://127.0.0.1:%d/nothere.html" % self.port)
        self.assertTrue(a.startswith(b"HTTP/1.0 404\r\n"))
        self.assertEqual(body(a), PAGE_404)

        # Out of the root: a climbing path and a link that points outside.
        os.symlink(self.srv.conf, os.path.join(self.root, "out"))
        for path in ("/../zelserver_%d.ini" % self.srv.instance, "/out/zelserver_%d.ini" % self.srv.instance,
                     "/../ZelClSvr_%d.ini" % self.srv.instance):
            a = curl("--path-as-is", "http://127.0.0.1:%d%s" % (self.port, path))
            self.assertTrue(a.startswith(b"HTTP/1.0 404\r\n"), (path, a))
            self.assertEqual(body(a), PAGE_404)

        # A request line without a protocol part gets no header lines.
        self.assertEqual(raw(self.port, b"GET /index.html\r\n"), b"HTTP/1.0 200\r\n<html>index page</html>\n")
        # HEAD is not implemented; the answer ends with the blank line (curl does not wait).
        a = curl("-I", "http://127.0.0.1:%d/index.html" % self.port)
        self.assertTrue(a.startswith(b"HTTP/1.0 501\r\n"), a)
        self.assertTrue(a.endswith(b"\r\n\r\n"))
        self.assertNotIn(b"User-Agent", a)

        # A second, independent client.
        c = http.client.HTTPConnection("127.0.0.1", self.port, timeout=30)
        c.request("GET", "/index.html")
        r = c.getresponse()
        self.assertEqual((r.status, r.getheader("Content-type"), r.read()), (200, "Text/Html", b"<html>index page</html>\n"))

    def test_a_client_that_leaves_mid_answer_does_not_end_the_server(self):
        self.start()
        with open(os.path.join(self.root, "big.bin"), "wb") as f:
            f.write(os.urandom(8 * 1024 * 1024))
        for _ in range(5):
            s = socket.create_connection(("127.0.0.1", self.port), timeout=30)
            try:
                s.sendall(b"GET /big.bin HTTP/1.0\r\n\r\n")
                s.recv(100)
            except OSError:
                pass  # how the peer's leaving shows on this side does not matter here
            s.close()
        time.sleep(1)
        self.assertIsNone(self.srv.proc.poll())
        self.assertTrue(curl("http://127.0.0.1:%d/index.html" % self.port).startswith(b"HTTP/1.0 200"))

    def test_a_burst_of_requests_keeps_every_log_line(self):
        # Far more lines than the log queue holds arrive within a short time: none is lost.
        self.start()
        n, clients = 3000, 40

        def get(_):
            c = http.client.HTTPConnection("127.0.0.1", self.port, timeout=60)
            try:
                c.request("GET", "/index.html")
                r = c.getresponse()
                return r.status == 200 and r.read() == b"<html>index page</html>\n"
            finally:
                c.close()

        import concurrent.futures
        with concurrent.futures.ThreadPoolExecutor(clients) as ex:
            ok = sum(1 for good in ex.map(get, range(n)) if good)
        self.assertEqual(ok, n)
        executed = self.srv.wait_log(r"\[inf\] thread executed$", count=n, bound=120)
        self.assertEqual(len(executed), n)
        # Every connection (the start's probe one too) has its index, logged when it was taken
        # and when it was done.
        self.srv.wait_log(r"\[inf\] HTTP thread finished idx=", count=n)
        lines = self.srv.log_lines()
        created = [l.split("idx=")[1] for l in lines if "[inf] HTTP thread created idx=" in l]
        finished = [l.split("idx=")[1] for l in lines if "[inf] HTTP thread finished idx=" in l]
        self.assertGreaterEqual(len(created), n)
        self.assertEqual(len(set(created)), len(created))
        self.assertEqual(sorted(finished), sorted(created))
        self.assertEqual(len([l for l in lines if l.endswith("[inf] uri: /index.html")]), n)

    def test_post_bodies_are_stored_under_unique_names(self):
        self.start({"HttpUploadAct": 1, "HttpUploadFull": 0, "HttpUploadSize": 1, "HttpUploadFiles": 50})
        args = []
        for i in range(10):
            args += ["--data-binary", "body%d" % i, "http://127.0.0.1:%d/up" % self.port, "--next"]
        curl("--parallel", *args[:-1])
        deadline = time.monotonic() + z.BOUND
        while len(self.uploads()) < 10 and time.monotonic() < deadline:
            time.sleep(0.1)
        got = sorted(read_bytes(f) for f in self.uploads())
        self.assertEqual(got, sorted(b"body%d" % i for i in range(10)))
        for f in self.uploads():
            self.assertRegex(os.path.basename(f), r"^\d{8}_\d{9}(_\d+)?$")
        # Over the size limit: 413, nothing stored, logged.
        a = raw(self.port, b"POST /big HTTP/1.0\r\nContent-Length: 5000000\r\n\r\nxyz")
        self.assertTrue(a.startswith(b"HTTP/1.0 413\r\n"), a)
        self.srv.wait_log(r"HTTP request body too large")
        self.assertEqual(len(self.uploads()), 10)

    def test_full_record_mode(self):
        self.start({"HttpUploadAct": 1, "HttpUploadFull": 1})
        a = curl("--data-binary", "hello", "http://127.0.0.1:%d/form" % self.port)
        self.assertTrue(a.startswith(b"HTTP/1.0 200\r\n"), a)
        self.assertTrue(a.endswith(b"\r\n\r\n"))
        deadline = time.monotonic() + z.BOUND
        while not self.uploads() and time.monotonic() < deadline:
            time.sleep(0.1)
        data = read_bytes(self.uploads()[0])
        self.assertTrue(data.startswith(b"POST /form HTTP/1.1\n<! HEADER BEGIN !>\n"), data)
        self.assertTrue(data.endswith(b"\n\n<! CONTENT BEGIN !>\nhello"), data)

    def test_basic_authentication(self):
        self.start({"HttpAuth": 1, "HttpUser": "anna", "HttpPw": "Pw-123"})
        a = curl("http://127.0.0.1:%d/" % self.port)
        self.assertTrue(a.startswith(b"HTTP/1.0 401\r\n"), a)
        self.assertRegex(a, rb"\r\nWWW-Authenticate: Basic")
        self.assertTrue(curl("-u", "anna:Pw-124", "http://127.0.0.1:%d/" % self.port).startswith(b"HTTP/1.0 401"))
        a = curl("-u", "anna:Pw-123", "http://127.0.0.1:%d/" % self.port)
        self.assertTrue(a.startswith(b"HTTP/1.0 200\r\n"), a)
        self.srv.wait_log(r"\[wrn\] HTTP basic authentication is on without HTTPS")
        self.assertFalse([l for l in self.srv.log_lines() if "Pw-123" in l])

    def test_https_with_a_self_signed_pair(self):
        d = tempfile.mkdtemp(prefix="zelcert-")
        key, cert = os.path.join(d, "key.pem"), os.path.join(d, "cert.pem")
        subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-keyout", key, "-out", cert, "-days", "2",
                        "-subj", "/CN=localhost", "-passout", "pass:Phrase-77"], check=True, capture_output=True)
        self.start({"Https": 1, "HttpCertFile": cert, "HttpPrivKey": key, "HttpKeyPw": "Phrase-77"},
                   log={"LogLevel": 4})
        a = curl("-k", "https://127.0.0.1:%d/index.html" % self.port)
        self.assertTrue(a.startswith(b"HTTP/1.0 200\r\n"), a)
        self.assertEqual(body(a), b"<html>index page</html>\n")
        ctx = ssl.create_default_context()
        ctx.check_hostname = False
        ctx.verify_mode = ssl.CERT_NONE
        c = http.client.HTTPSConnection("127.0.0.1", self.port, timeout=30, context=ctx)
        c.request("GET", "/index.html")
        self.assertEqual(c.getresponse().status, 200)
        self.assertFalse([l for l in self.srv.log_lines() if "Phrase-77" in l])

    def test_sigterm_with_idle_peers_connected_ends_within_the_close_time_outs(self):
        """Peers that connected and send nothing hold pool threads in their reads. The close
        shuts their sockets down, so the program is not held back by them: it ends within
        the close's own time-outs and writes its settings file. The bound: the window's close
        pauses, CLOSE_PAUSES (twice a second, for the connections and for the pages), plus the
        2 s a connection thread may wait for room in the log queue (HttpLogWaitMs) plus the 1 s
        of the web server's own close (the listener's pass and its pool's accept time-out).
        Held back by the idle peers, the close would wait the full 5 s (HttpEndWaitMs) for
        the web server's listener on top of the pauses."""
        self.start()
        ini = self.srv.ini_path()
        peers = [socket.create_connection(("127.0.0.1", self.port), timeout=30) for _ in range(20)]
        for p in peers:
            self.addCleanup(p.close)
        # Each one taken by a pool thread (the start's probe connection was the first).
        self.srv.wait_log(r"\[inf\] HTTP thread created idx=", count=len(peers) + 1)
        t0 = time.monotonic()
        self.srv.proc.send_signal(signal.SIGTERM)
        bound = CLOSE_PAUSES + 2.0 + 1.0
        try:
            rc = self.srv.proc.wait(bound)
        except subprocess.TimeoutExpired:
            rc = self.srv.proc.wait(z.BOUND * 2)
            self.fail("the close took %.1f s, more than its %.1f s" % (time.monotonic() - t0, bound))
        self.assertEqual(rc, 0)
        g = self.srv.settings()["General"]
        self.assertEqual(g["HttpPort"], str(self.port))
        self.assertIn("ShowClients", g)  # written by the close, not by the test

    def test_port_in_use(self):
        blocker = socket.socket()
        blocker.bind(("127.0.0.1", 0))
        blocker.listen(1)
        self.addCleanup(blocker.close)
        port = blocker.getsockname()[1]
        srv = z.ZelServer(protocol=2, server={"General": {"HttpPort": port}})
        self.addCleanup(srv.cleanup)
        os.makedirs(os.path.join(srv.conf, "HTTP"), exist_ok=True)
        srv.start("-AUTO")
        srv.wait_log(r"\[err\] HTTP-Thread binding error: Address already in use \(98\)$")
        # A start that cannot serve is a failed start: it never says it listens. The page
        # logs that line right after the start returns, so a second is far more than enough.
        time.sleep(1.0)
        self.assertFalse([l for l in srv.log_lines() if "HTTP start listening." in l])

    def test_https_without_a_usable_certificate_does_not_start(self):
        port = z.free_port()
        srv = z.ZelServer(protocol=2, server={"General": {"HttpsPort": port, "Https": 1,
                                                          "HttpCertFile": "/nonexistent/cert.pem",
                                                          "HttpPrivKey": "/nonexistent/key.pem"}})
        self.addCleanup(srv.cleanup)
        os.makedirs(os.path.join(srv.conf, "HTTP"), exist_ok=True)
        srv.start("-AUTO")
        srv.wait_log(r"\[err\] HTTPS certificate or key not usable: ")
        time.sleep(1.0)
        self.assertFalse([l for l in srv.log_lines() if "HTTP start listening." in l])
        with self.assertRaises(OSError):
            socket.create_connection(("127.0.0.1", port), timeout=5).close()

    def test_a_chunked_upload_is_stored_and_a_full_directory_refused(self):
        self.start({"HttpUploadAct": 1, "HttpUploadFull": 0, "HttpUploadFiles": 1})
        a = curl("-H", "Transfer-Encoding: chunked", "--data-binary", "chunked body", "http://127.0.0.1:%d/c" % self.port)
        self.assertTrue(a.startswith(b"HTTP/1.0 200\r\n"), a)
        self.assertEqual([read_bytes(f) for f in self.uploads()], [b"chunked body"])
        a = curl("--data-binary", "second", "http://127.0.0.1:%d/c" % self.port)
        self.assertTrue(a.startswith(b"HTTP/1.0 507\r\n"), a)
        self.srv.wait_log(r"\[wrn\] HTTP upload not stored: file limit reached \(1 files\)$")
        self.assertEqual(len(self.uploads()), 1)

    def test_missing_web_root(self):
        port = z.free_port()
        srv = z.ZelServer(protocol=2, server={"General": {"HttpPort": port, "HttpRoot": "/nonexistent/www/"}})
        self.addCleanup(srv.cleanup)
        srv.start("-AUTO")
        # The frame falls back to the program's HTTP directory; a root that still does not
        # exist is reported with its path.
        srv.wait_log(r"Web root folder \(.*\) not found\.|HTTP start listening\.")

    def test_log_level_debug_never_shows_the_pass_phrase(self):
        self.start({"HttpKeyPw": "Secret-Phrase-9"}, log={"LogLevel": 4})
        self.srv.wait_log(r"CertCAFile: ")
        for l in self.srv.log_lines():
            self.assertNotIn("Secret-Phrase-9", l)


if __name__ == "__main__":
    unittest.main()
