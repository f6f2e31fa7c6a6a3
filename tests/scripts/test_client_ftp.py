"""zelclient as FTP and TFTP client: logging in to pyftpdlib and to the real zelserver and
listing there, a wrong password giving its error line, the password never in the log (at debug
level), and the TFTP binding in the system's socket list while connected."""
import os
import random
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from zelclientlib import BOUND, ZelClient  # noqa: E402
from zelserverlib import ZelServer, free_port  # noqa: E402

PW = "Pw-secret-42"
PYFTPD = r"""
import logging, sys
from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler
from pyftpdlib.servers import FTPServer
logging.basicConfig(filename=sys.argv[2], level=logging.DEBUG)
a = DummyAuthorizer()
a.add_user("u", sys.argv[3], sys.argv[1], perm="elr")
h = FTPHandler
h.authorizer = a
s = FTPServer(("127.0.0.1", 0), h)
print(s.address[1], flush=True)
s.serve_forever()
"""
GENERAL_ERROR = "General Error : connect FTP - try to start as Admin"


def wait_until(pred, what):
    deadline = time.monotonic() + BOUND
    while not pred():
        if time.monotonic() > deadline:
            raise AssertionError("waited in vain for " + what)
        time.sleep(0.1)


class ClientFtp(unittest.TestCase):
    def pyftpd(self):
        tmp = tempfile.TemporaryDirectory(prefix="pyftpd-")
        self.addCleanup(tmp.cleanup)
        root = os.path.join(tmp.name, "root")
        os.makedirs(os.path.join(root, "sub"))
        with open(os.path.join(root, "hello.txt"), "w") as f:
            f.write("hello")
        self.ftpd_log = os.path.join(tmp.name, "ftpd.log")
        p = subprocess.Popen(["/usr/bin/python3", "-c", PYFTPD, root, self.ftpd_log, PW],
                             stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        self.addCleanup(p.stdout.close)
        self.addCleanup(p.wait)
        self.addCleanup(p.kill)
        return int(p.stdout.readline())

    def ftpd_lines(self):
        with open(self.ftpd_log, encoding="utf-8", errors="replace") as f:
            return f.read().splitlines()

    def client(self, **kw):
        c = ZelClient(log={"LogLevel": 4}, **kw)
        self.addCleanup(c.cleanup)
        return c

    def assert_no_password(self, c):
        lines = c.log_lines()
        self.assertTrue(lines)
        for l in lines:
            self.assertNotIn(PW, l)
            self.assertNotIn("wrong-" + PW, l)

    def test_login_and_listing_on_pyftpdlib(self):
        port = self.pyftpd()
        c = self.client(protocol=3, clsvr={"FtpPort": port, "FtpUser": "u", "FtpPw": PW})
        c.start("-AUTO")
        c.wait_log(r"\[inf\] FTP_active$")
        wait_until(lambda: any("-> 226" in l for l in self.ftpd_lines()), "the listing sent")
        cmds = [l.split("] <- ", 1)[1] for l in self.ftpd_lines() if "] <- " in l]
        self.assertEqual(cmds[0], "USER u")
        self.assertIn("LIST", cmds)
        self.assertTrue(any("USER 'u' logged in." in l for l in self.ftpd_lines()))
        self.assertEqual(c.stop(), 0)
        lines = c.log_lines()
        self.assertTrue(any(l.endswith("[inf] FTP_close") for l in lines), lines[-10:])
        self.assertFalse([l for l in lines if GENERAL_ERROR in l])
        self.assertTrue(any("<- QUIT" in l for l in self.ftpd_lines()))
        self.assert_no_password(c)

    def test_wrong_password_gives_the_error_line_and_never_logs_it(self):
        port = self.pyftpd()
        c = self.client(protocol=3, clsvr={"FtpPort": port, "FtpUser": "u", "FtpPw": "wrong-" + PW})
        c.start("-AUTO")
        c.wait_log(r"\[inf\] " + GENERAL_ERROR + "$")
        # The reason is in the debug line, the password nowhere.
        c.wait_log(r"\[dbg\] FTP connect failed: 530 ")
        self.assertTrue(any("-> 530" in l for l in self.ftpd_lines()))
        self.assertFalse(any("<- LIST" in l for l in self.ftpd_lines()))
        self.assertEqual(c.stop(), 0)
        self.assert_no_password(c)

    def test_refused_connection_gives_the_error_line(self):
        c = self.client(protocol=3, clsvr={"FtpPort": free_port(), "FtpUser": "u", "FtpPw": PW})
        c.start("-AUTO")
        c.wait_log(r"\[inf\] " + GENERAL_ERROR + "$")
        self.assertEqual(c.stop(), 0)


class ClientFtpOwnServer(unittest.TestCase):
    def server(self, pw):
        root = tempfile.mkdtemp(prefix="ftproot-")
        self.addCleanup(subprocess.run, ["rm", "-rf", root])
        os.makedirs(os.path.join(root, "inbox"))
        base = random.randint(20000, 59000)
        port = free_port()
        s = ZelServer(protocol=3, server={"General": {"FtpRoot": root + "/", "FtpBoundPortMin": base,
                                                      "FtpBoundPortMax": base + 40, "FtpAnonymLogin": 0}},
                      clsvr={"FtpPort": port, "FtpUser": "Tester", "FtpPw": pw})
        self.addCleanup(s.cleanup)
        s.start("-AUTO")
        s.wait_log(r"FTP_active$")
        return s, port

    def client(self, port, pw):
        c = ZelClient(protocol=3, log={"LogLevel": 4}, clsvr={"FtpPort": port, "FtpUser": "Tester", "FtpPw": pw})
        self.addCleanup(c.cleanup)
        return c

    def test_login_and_listing_on_zelserver(self):
        s, port = self.server(PW)
        c = self.client(port, PW)
        c.start("-AUTO")
        s.wait_log(r"FTP_ServerUserLogin Username: Tester$")
        s.wait_log(r"FTP_ListDirectory - CMD: ")
        s.wait_log(r"FTP number of files : ")
        self.assertEqual(c.stop(), 0)
        self.assertFalse([l for l in c.log_lines() if GENERAL_ERROR in l])
        s.wait_log(r"FTP_Disconnect$")
        for l in c.log_lines() + s.log_lines():
            self.assertNotIn(PW, l)

    def test_wrong_password_on_zelserver(self):
        s, port = self.server(PW)
        c = self.client(port, "Wrong-" + PW)
        c.start("-AUTO")
        c.wait_log(r"\[inf\] " + GENERAL_ERROR + "$")
        self.assertFalse([l for l in s.log_lines() if "FTP_ListDirectory" in l])
        self.assertEqual(c.stop(), 0)
        for l in c.log_lines():
            self.assertNotIn(PW, l)


class ClientTftp(unittest.TestCase):
    def udp_sockets_of(self, pid):
        out = subprocess.run(["ss", "-uanpH"], capture_output=True, text=True, timeout=BOUND).stdout
        return [l for l in out.splitlines() if "pid=%d," % pid in l]

    def test_binding_is_listed_while_connected(self):
        c = ZelClient(protocol=5)
        self.addCleanup(c.cleanup)
        c.start()
        c.wait_log(r"set IP-Protocol : TFTP$")
        time.sleep(0.5)
        self.assertEqual(self.udp_sockets_of(c.proc.pid), [])
        c.stop()

        c = ZelClient(protocol=5)
        self.addCleanup(c.cleanup)
        c.start("-AUTO")
        c.wait_log(r"\[inf\] TFTP active$")
        wait_until(lambda: self.udp_sockets_of(c.proc.pid), "the UDP socket of zelclient")
        self.assertEqual(len(self.udp_sockets_of(c.proc.pid)), 1)
        self.assertEqual(c.stop(), 0)
        self.assertTrue(any(l.endswith("[inf] TFTP close") for l in c.log_lines()))
        self.assertFalse([l for l in c.log_lines() if "General Error" in l])


if __name__ == "__main__":
    unittest.main()
