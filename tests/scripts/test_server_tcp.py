"""zelserver as a TCP server: the traffic lines of a block (with hex and text), a received line
break that never starts a log line of its own, the client limit, AYT sending with SendCR, the
automatic stop of AYT without clients, and a peer that stops reading."""
import os
import re
import socket
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from zelserverlib import BOUND, ZelServer, autolist, connect, recv_until  # noqa: E402

AUTOLIST = autolist("ok", "OK", "PING")
SEND_DEADLINE = 5  # seconds a send to a peer that stops reading may take
MARGIN = 5  # for a loaded machine
STAMP = re.compile(r"^\d\d:\d\d:\d\d,\d\d\d \[(sys|err|wrn|inf|dbg)\] ")


class TcpServer(unittest.TestCase):
    def start(self, server=None, clsvr=None, log=None):
        s = ZelServer(protocol=1, server=server, clsvr=clsvr, log=log)
        self.addCleanup(s.cleanup)
        s.start("-AUTO")
        s.wait_listening()
        return s

    def test_block_logged_with_hex_and_text(self):
        s = self.start()
        c = connect(s.port)
        self.addCleanup(c.close)
        c.sendall(b"ABCDE")
        me = "127.0.0.1.%d" % c.getsockname()[1]
        s.wait_log(r"\[\d+\]-" + re.escape(me) + r" Client joined$")
        hit = s.wait_log(re.escape(me) + r" rcvd: ")[0]
        self.assertRegex(hit, r"\[inf\] \[\d+\]-" + re.escape(me) + r" rcvd: \[5\] 4142434445 ABCDE$")

    def test_line_breaks_in_received_text_stay_in_their_line(self):
        s = self.start()
        c = connect(s.port)
        self.addCleanup(c.close)
        c.sendall(b"x\r\n12:00:00,000 [err] forged\nend")
        hit = s.wait_log(r"rcvd: \[")[0]
        self.assertIn("780D0A", hit)
        self.assertTrue(hit.endswith(" x..12:00:00,000 [err] forged.end"), hit)
        forged = [l for l in s.log_lines() if "forged" in l]
        self.assertEqual(forged, [hit])
        for line in s.log_lines():
            self.assertRegex(line, STAMP)

    def test_text_part_of_utf8_and_binary_blocks(self):
        s = self.start()
        cases = [(b"caf\xc3\xa9", "636166C3A9 caf\u00e9"), (b"\xff\x00A\x7f", "FF00417F \u00ff.A.")]
        for data, tail in cases:
            c = connect(s.port)
            self.addCleanup(c.close)
            c.sendall(data)
            me = "127.0.0.1.%d" % c.getsockname()[1]
            hit = s.wait_log(re.escape(me) + r" rcvd: ")[0]
            self.assertTrue(hit.endswith("rcvd: [%d] %s" % (len(data), tail)), hit)

    def test_only_length_without_hex_and_text(self):
        s = self.start(log={"EntryHex": 0, "EntryStr": 0})
        c = connect(s.port)
        self.addCleanup(c.close)
        c.sendall(b"12345678")
        hit = s.wait_log(r"rcvd: \[")[0]
        self.assertTrue(hit.endswith(" rcvd: [8]"), hit)

    def test_third_client_over_the_limit_is_closed(self):
        s = self.start(server={"General": {"MaxClients": 2}})
        a, b = connect(s.port), connect(s.port)
        self.addCleanup(a.close)
        self.addCleanup(b.close)
        s.wait_log(r"Client joined$", count=2)
        c = connect(s.port)
        self.addCleanup(c.close)
        c.settimeout(BOUND)
        try:
            self.assertEqual(c.recv(10), b"")
        except ConnectionResetError:
            pass
        s.wait_log(r"\[inf\] max no. of connections reached$")
        # The two within the limit still deliver.
        a.sendall(b"one")
        b.sendall(b"two")
        s.wait_log(r"rcvd: \[3\] 6F6E65 one$")
        s.wait_log(r"rcvd: \[3\] 74776F two$")
        self.assertEqual(len([l for l in s.log_lines() if l.endswith("Client joined")]), 2)

    def test_ayt_every_second_with_line_feed(self):
        s = self.start(server={"General": {"SendCR": 1}},
                       clsvr={"AutoAyt": 1, "AytMsg": "AB", "AytText": 1, "AytTime": 1000})
        c = connect(s.port)
        self.addCleanup(c.close)
        t0 = time.monotonic()
        data = recv_until(c, 9)
        self.assertEqual(data[:9], b"AB\nAB\nAB\n")
        self.assertGreater(time.monotonic() - t0, 1.0)
        s.wait_log(r"\[\d+\]-127\.0\.0\.1\.\d+ send: \[3\] 41420A AB\.$")

    def test_ayt_stops_without_clients(self):
        s = self.start(clsvr={"AutoAyt": 1, "AytMsg": "4142", "AytText": 0, "AytTime": 1000})
        s.wait_log(r"\[inf\] send aborted - no Client connected$")
        # A client that joins starts the sending again.
        c = connect(s.port)
        self.addCleanup(c.close)
        self.assertEqual(recv_until(c, 2), b"AB")

    def test_automatic_answer_goes_to_its_own_client(self):
        s = ZelServer(protocol=1, clsvr={"AutoResp": 1})
        self.addCleanup(s.cleanup)
        with open(os.path.join(s.conf, "autolist_%d.xml" % s.instance), "w") as f:
            f.write(AUTOLIST)
        # The file the test wrote; the one written back replaces it whole (a new file).
        auto_ino = os.stat(os.path.join(s.conf, "autolist_%d.xml" % s.instance)).st_ino
        s.start("-AUTO")
        s.wait_listening()
        a, b = connect(s.port), connect(s.port)
        self.addCleanup(a.close)
        self.addCleanup(b.close)
        s.wait_log(r"Client joined$", count=2)
        b.sendall(b"xPINGx")
        self.assertEqual(recv_until(b, 2), b"OK")
        a.settimeout(1.0)
        with self.assertRaises(socket.timeout):
            a.recv(10)
        me = "127.0.0.1.%d" % b.getsockname()[1]
        s.wait_log(re.escape(me) + r" send: \[2\] 4F4B OK$")
        s.stop()
        # The list the window read is written back whole.
        with open(os.path.join(s.conf, "autolist_%d.xml" % s.instance)) as f:
            self.assertIn("<resValStr>PING</resValStr>", f.read())
        self.assertNotEqual(os.stat(os.path.join(s.conf, "autolist_%d.xml" % s.instance)).st_ino, auto_ino,
                            "the list was not written back")

    def test_peer_that_stops_reading_does_not_stop_the_server(self):
        s = self.start(clsvr={"AutoAyt": 1, "AytMsg": "x" * 60000, "AytText": 1, "AytTime": 100})
        slow = socket.socket()
        slow.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
        slow.connect(("127.0.0.1", s.port))
        self.addCleanup(slow.close)
        s.wait_log(r"send: \[60000\]", count=3)
        other = connect(s.port)
        self.addCleanup(other.close)
        other.sendall(b"still here")
        # A send to the stuck peer gives up after its deadline (5 s); the other client is served
        # by then, not after some longer freeze.
        s.wait_log(r"rcvd: \[10\] .* still here$", bound=SEND_DEADLINE + MARGIN)


if __name__ == "__main__":
    unittest.main()
