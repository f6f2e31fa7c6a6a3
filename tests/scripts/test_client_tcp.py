"""zelclient against real peers on loopback: AYT "AB" with SendCR reaching a Python server, a
reply logged with its hex and a line break that never starts a log line of its own, the
reconnect cycle without a server, a UDP peer, and zelclient with the real zelserver."""
import os
import re
import socket
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from zelclientlib import BOUND, ZelClient  # noqa: E402
from zelserverlib import ZelServer, autolist, free_port, test_instance  # noqa: E402

AUTOLIST = autolist("ok", "OK", "PING")
STAMP = re.compile(r"^(\d\d):(\d\d):(\d\d),(\d\d\d) \[(sys|err|wrn|inf|dbg)\] ")


def stamp_seconds(line):
    m = STAMP.match(line)
    h, mi, s, ms = (int(x) for x in m.groups()[:4])
    return h * 3600 + mi * 60 + s + ms / 1000.0


class ClientTcp(unittest.TestCase):
    def listener(self):
        srv = socket.socket()
        srv.bind(("127.0.0.1", 0))
        srv.listen(1)
        srv.settimeout(BOUND)
        self.addCleanup(srv.close)
        return srv

    def client(self, **kw):
        c = ZelClient(**kw)
        self.addCleanup(c.cleanup)
        return c

    def test_ayt_with_sendcr_reaches_the_server_and_the_reply_is_logged(self):
        srv = self.listener()
        c = self.client(port=srv.getsockname()[1], client={"SendCR": 1},
                        clsvr={"AutoAyt": 1, "AytMsg": "AB", "AytText": 1, "AytTime": 300})
        c.start("-AUTO")
        conn, peer = srv.accept()
        self.addCleanup(conn.close)
        data = b""
        while len(data) < 3:
            data += conn.recv(16)
        self.assertEqual(data[:3], b"AB\n")
        conn.sendall(b"x\r\n12:00:00,000 [err] forged\nend")
        me = "127.0.0.1.%d" % srv.getsockname()[1]
        hit = c.wait_log(re.escape("[0]-" + me) + r" rcvd: ")[0]
        self.assertIn(" rcvd: [32] 780D0A31323A30303A30302C303030205B6572725D20666F726765640A656E64 ", hit)
        self.assertTrue(hit.endswith(" x..12:00:00,000 [err] forged.end"), hit)
        self.assertEqual([l for l in c.log_lines() if "forged" in l], [hit])
        sends = c.wait_log(r"\[inf\] send: \[3\] 41420A AB\.$")
        self.assertTrue(sends)
        for line in c.log_lines():
            self.assertRegex(line, STAMP)
        self.assertEqual(c.stop(), 0)

    def test_automatic_answer_goes_back_and_the_list_is_kept(self):
        srv = self.listener()
        c = self.client(port=srv.getsockname()[1], clsvr={"AutoResp": 1})
        listfile = os.path.join(c.conf, "autolist_%d.xml" % c.instance)
        with open(listfile, "w") as f:
            f.write(AUTOLIST)
        c.start("-AUTO")
        conn, _ = srv.accept()
        self.addCleanup(conn.close)
        # The automatic responses start right after the connection is open: a block that comes
        # before them is not answered, so the peer asks again until it is.
        conn.settimeout(0.5)
        got = b""
        deadline = time.monotonic() + BOUND
        while not got and time.monotonic() < deadline:
            conn.sendall(b"xPINGx")
            try:
                got = conn.recv(16)
            except socket.timeout:
                pass
        self.assertEqual(got[:2], b"OK")
        c.wait_log(re.escape("[0]-127.0.0.1.%d" % srv.getsockname()[1]) + r" send: \[2\] 4F4B OK$")
        # Nothing else matches.
        conn.sendall(b"other")
        c.wait_log(r"rcvd: \[5\]")
        self.assertEqual(c.stop(), 0)
        with open(listfile) as f:
            self.assertIn("<resValStr>PING</resValStr>", f.read())

    def test_lists_nobody_changed_are_not_written_over(self):
        # The URL list is written by its page only after a change: a file the page cannot
        # make sense of stays as it is.
        c = self.client()
        urls = os.path.join(c.conf, "urllist_%d.xml" % c.instance)
        with open(urls, "w") as f:
            f.write("<kept/>\n")
        c.start()
        c.wait_log(r"start Zel-Client$")
        self.assertEqual(c.stop(), 0)
        with open(urls) as f:
            self.assertEqual(f.read(), "<kept/>\n")

    def test_no_server_errors_and_reconnects_alternate_five_seconds_apart(self):
        port = free_port()
        c = self.client(port=port, client={"ReconnectTime": 5, "ClientAutoStart": 1})
        c.start()
        c.wait_log(r"Reconnect-Timer: Reconnect$", count=2, bound=60)
        lines = [l for l in c.log_lines() if " error:" in l or "Reconnect-Timer: Reconnect" in l]
        kinds = ["R" if "Reconnect-Timer" in l else "E" for l in lines]
        # The first error comes first; then a reconnect follows every error (one error per try).
        self.assertEqual(kinds[0], "E")
        self.assertIn("error:111 - ", lines[0])
        squeezed = []
        for k in kinds:
            if not squeezed or squeezed[-1] != k:
                squeezed.append(k)
        self.assertEqual(squeezed[:4], ["E", "R", "E", "R"])
        recon = [stamp_seconds(l) for l in lines if "Reconnect-Timer" in l]
        gap = recon[1] - recon[0]
        if gap < 0:
            gap += 86400
        self.assertGreater(gap, 4.0)
        self.assertLess(gap, 12.0)
        self.assertEqual(c.stop(), 0)

    def test_server_that_closes_is_told_apart_from_one_that_resets(self):
        # An orderly close (FIN) is the server closing the connection; 104 is kept for a reset.
        cases = [("close", "Connection closed by peer"), ("reset", "error:104 - Connection reset by peer")]
        for how, want in cases:
            with self.subTest(how):
                srv = self.listener()
                c = self.client(port=srv.getsockname()[1])
                c.start("-AUTO")
                conn, _ = srv.accept()
                c.wait_log(r"Client : Connected$")
                if how == "reset":
                    conn.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, b"\x01\x00\x00\x00\x00\x00\x00\x00")
                conn.close()
                me = "127.0.0.1.%d" % srv.getsockname()[1]
                hit = c.wait_log(re.escape(me) + r" (Connection closed by peer|error:\d+)")[0]
                self.assertTrue(hit.endswith(me + " " + want), hit)
                self.assertEqual(c.stop(), 0)

    def test_refused_connect_names_the_address_it_tried(self):
        # A socket bound and not listening refuses every connect to its port.
        closed = socket.socket()
        closed.bind(("127.0.0.1", 0))
        self.addCleanup(closed.close)
        port = closed.getsockname()[1]
        c = self.client(port=port)
        c.start("-AUTO")
        hit = c.wait_log(r" error:111 - ")[0]
        self.assertIn("[0]-127.0.0.1.%d error:111 - Connection refused" % port, hit)
        self.assertFalse([l for l in c.log_lines() if "0.0.0.0.0" in l])
        self.assertEqual(c.stop(), 0)

    def test_udp_peer_gets_the_message_and_the_reply_is_logged_without_address(self):
        peer = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        peer.bind(("127.0.0.1", 0))
        peer.settimeout(BOUND)
        self.addCleanup(peer.close)
        c = self.client(protocol=0, port=peer.getsockname()[1],
                        clsvr={"AutoAyt": 1, "AytMsg": "0102FF", "AytText": 0, "AytTime": 300})
        c.start("-AUTO")
        # A datagram of another test's program may reach this port when that program still sends
        # to a port it was given and the system handed the number to this peer: only the
        # client's keep-alive counts (a wrong one never comes and the wait fails).
        deadline = time.monotonic() + BOUND
        data, addr = peer.recvfrom(64)
        while data != b"\x01\x02\xff" and time.monotonic() < deadline:
            data, addr = peer.recvfrom(64)
        self.assertEqual(data, b"\x01\x02\xff")
        peer.sendto(b"OK", addr)
        hit = c.wait_log(r" rcvd: \[2\]")[0]
        self.assertIn("[0]-0.0.0.0.0 rcvd: [2] 4F4B OK", hit)
        self.assertEqual(c.stop(), 0)

    def test_with_the_real_server_on_the_defaults(self):
        # Both on their default port 50000 + n; the client has no client/server settings at all.
        # That port is fixed by n, so n is chosen where it is free now (other tests and
        # outgoing connections take ports of that range too).
        # A port free at the probe may still be taken by an outgoing connection of another test
        # before the server binds it (the range lies within the ephemeral ports): then the server
        # logs "Error" and another n is tried.
        for attempt in range(5):
            n = test_instance()
            for _ in range(50):
                probe = socket.socket()
                try:
                    probe.bind(("127.0.0.1", 50000 + n))
                    break
                except OSError:
                    n = test_instance()
                finally:
                    probe.close()
            s = ZelServer(instance=n, protocol=1, port=50000 + n)
            s.start("-AUTO")
            hit = s.wait_log(r"\[inf\] (Listening|Error)$")[0]
            if hit.endswith("Listening"):
                self.addCleanup(s.cleanup)
                break
            s.cleanup()
        else:
            self.fail("no free port of the form 50000 + n for the server")
        c = self.client(instance=n, clsvr=False)
        c.start("-AUTO")
        s.wait_log(r"\[\d+\]-127\.0\.0\.1\.\d+ Client joined$")
        c.wait_log(r"Client : Connected$")
        self.assertEqual(c.stop(), 0)
        # The client closes in order: the server logs the peer closing, not a reset.
        s.wait_log(r"127\.0\.0\.1\.\d+ Connection closed by peer$")
        self.assertFalse([l for l in s.log_lines() if "error:104" in l])


if __name__ == "__main__":
    unittest.main()
