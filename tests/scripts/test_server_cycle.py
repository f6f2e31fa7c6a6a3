"""zelserver's timers: the TCP reconnect after an error other than a reset (TcpReconnectOnError),
and the connect/disconnect test cycle (ConnAct, ConnTime)."""
import os
import socket
import sys
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from zelserverlib import ZelServer, connect  # noqa: E402


class Timers(unittest.TestCase):
    def test_reconnect_after_open_error(self):
        s = ZelServer(server={"General": {"TcpReconnectOnError": 1}})
        self.addCleanup(s.cleanup)
        blocker = socket.socket()
        blocker.bind(("127.0.0.1", s.port))
        blocker.listen(1)
        s.start("-AUTO")
        s.wait_log(r"\[inf\] Error$")
        s.wait_log(r"\[inf\] Zel-Server: TCP reconnect$", bound=60)
        blocker.close()
        # The next attempt (every 10 s while the server does not come up) opens it.
        s.wait_log(r"\[inf\] Listening$", bound=60)
        c = connect(s.port)
        self.addCleanup(c.close)
        c.sendall(b"back")
        s.wait_log(r"rcvd: \[4\] 6261636B back$")

    def test_no_reconnect_without_the_setting(self):
        s = ZelServer()
        self.addCleanup(s.cleanup)
        blocker = socket.socket()
        blocker.bind(("127.0.0.1", s.port))
        blocker.listen(1)
        self.addCleanup(blocker.close)
        s.start("-AUTO")
        s.wait_log(r"\[inf\] Error$")
        # A later status line shows the program went on; no reconnect was armed.
        s.wait_log(r"SSL initialization")
        import time
        time.sleep(7)
        self.assertFalse([l for l in s.log_lines() if "TCP reconnect" in l])

    def test_connect_disconnect_cycle(self):
        s = ZelServer(server={"Test": {"ConnAct": 1, "ConnTime": 1}})
        self.addCleanup(s.cleanup)
        s.start("-AUTO")
        s.wait_log(r"\[inf\] Zel-Server do disconnect$", count=2, bound=60)
        s.wait_log(r"\[inf\] Zel-Server do connect$", count=3, bound=60)
        s.wait_log(r"\[inf\] Listening$", count=2, bound=60)


if __name__ == "__main__":
    unittest.main()
