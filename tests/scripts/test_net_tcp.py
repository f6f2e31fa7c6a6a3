"""zelhost as a TCP server: the server program's event and traffic lines, client ids and slots,
the client limit, peers that close or reset, echo, and the listening address."""
import os
import re
import select
import socket
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from zelhostlib import BOUND, ZelHost, closed_by_peer, connect, recv_exact, reset_close  # noqa: E402


def prefix(cid, sock):
    return "[%d]-127.0.0.1.%d " % (cid, sock.getsockname()[1])


class TcpHost(unittest.TestCase):
    def start(self, *args):
        host = ZelHost("--tcp", 0, *args)
        self.addCleanup(host.stop)
        host.wait_listening()
        self.port = host.port()
        return host

    def join(self, host, expect_id):
        s = connect(self.port)
        self.addCleanup(s.close)
        host.wait(re.escape(prefix(expect_id, s) + "Client joined"))
        return s

    def test_end_chunk_versus_data(self):
        host = self.start()
        a = self.join(host, 1)
        self.assertEqual(host.snapshot()[:3], ["Listening", "event : Opened new socket", prefix(1, a) + "Client joined"])
        a.sendall(b"#End#\n")
        host.wait(re.escape(prefix(1, a) + "rcvd: [6] 23456E64230A"))
        a.sendall(b"#End#")
        self.assertTrue(closed_by_peer(a))
        host.wait(r"^Disconnected$")
        mine = [l for l in host.snapshot() if l.startswith(prefix(1, a)) or l == "Disconnected"]
        self.assertEqual(mine, [prefix(1, a) + t for t in
                                ("Client joined", "rcvd: [6] 23456E64230A", "Exit code", "Socket closed")]
                         + ["Disconnected"])

    def test_middle_client_leaves_and_the_others_keep_their_ids(self):
        host = self.start()
        a = self.join(host, 1)
        b = self.join(host, 2)
        # The third client is socat, fed through a pipe.
        socat = subprocess.Popen(["socat", "-", "TCP:127.0.0.1:%d" % self.port],
                                 stdin=subprocess.PIPE, stdout=subprocess.DEVNULL)
        self.addCleanup(socat.stdin.close)
        self.addCleanup(socat.wait, BOUND)
        self.addCleanup(socat.kill)
        host.wait(r"^\[3\]-127\.0\.0\.1\.\d+ Client joined$")
        b.close()
        # An orderly close is the peer closing, not a reset.
        host.wait(r"^\[2\]-127\.0\.0\.1\.\d+ Connection closed by peer$")
        host.wait(r"^\[2\]-127\.0\.0\.1\.\d+ Socket closed$")
        socat.stdin.write(b"abc")
        socat.stdin.flush()
        host.wait(r"^\[3\]-127\.0\.0\.1\.\d+ rcvd: \[3\] 616263$")
        a.sendall(b"\x00\xff")
        host.wait(re.escape(prefix(1, a) + "rcvd: [2] 00FF"))

    def test_peer_reset(self):
        host = self.start()
        a = self.join(host, 1)
        p = prefix(1, a)
        reset_close(a)
        host.wait(re.escape(p + "error:104(Connection reset by peer)"))
        host.wait(re.escape(p + "Socket closed"))
        host.wait(r"^Disconnected$")

    def test_limit_closes_the_extra_connection_at_once(self):
        host = self.start("--max", 2)
        a = self.join(host, 1)
        self.join(host, 2)
        third = connect(self.port)
        self.addCleanup(third.close)
        self.assertTrue(closed_by_peer(third))
        self.assertEqual(len([l for l in host.snapshot() if l == "event : Opened new socket"]), 2)
        a.close()
        host.wait(r"^\[1\]-127\.0\.0\.1\.\d+ Socket closed$")
        self.join(host, 3)

    def test_echo_sends_every_block_back(self):
        host = self.start("--echo")
        a = self.join(host, 1)
        for block in (b"hello", bytes(range(256)), b"#End#\r\n"):
            a.sendall(block)
            self.assertEqual(recv_exact(a, len(block)), block)
            hexed = block.hex().upper()
            host.wait(re.escape(prefix(1, a) + "send: [%d] %s" % (len(block), hexed)))
            host.wait(re.escape(prefix(1, a) + "rcvd: [%d] %s" % (len(block), hexed)))

    def test_peer_that_stops_reading_holds_up_no_other_client_nor_the_end(self):
        host = self.start("--echo", "--nohex")
        slow = socket.socket()
        slow.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
        slow.connect(("127.0.0.1", self.port))
        self.addCleanup(slow.close)
        host.wait(re.escape(prefix(1, slow) + "Client joined"))
        quick = self.join(host, 2)
        # The slow peer sends far more than the buffers hold and never reads its echo, until
        # zelhost takes nothing more from it: its echo is stuck.
        slow.setblocking(False)
        sent = 0
        while sent < 256 * 1024 * 1024:
            if not select.select([], [slow], [], 1.0)[1]:
                break
            try:
                sent += slow.send(b"s" * 65536)
            except BlockingIOError:
                pass
        host.wait(lambda l: l.startswith(prefix(1, slow) + "rcvd: "))
        quick.sendall(b"ping")
        self.assertEqual(recv_exact(quick, 4), b"ping")
        self.assertEqual(host.stop(), 0)
        # The stuck echo was ended by the close, not by its send time-out.
        self.assertFalse([l for l in host.snapshot() if "error:110" in l], host.snapshot()[-10:])

    def test_large_chunk_is_logged_as_far_as_a_line_keeps(self):
        host = self.start()
        a = self.join(host, 1)
        block = bytes(range(256)) * 4096  # 1 MiB
        a.sendall(block)

        def received():
            return sum(int(re.search(r"rcvd: \[(\d+)\]", l).group(1))
                       for l in host.snapshot() if l.startswith(prefix(1, a) + "rcvd: "))
        host.wait(lambda l: received() == len(block))
        lines = [l for l in host.snapshot() if l.startswith(prefix(1, a) + "rcvd: ")]
        first = lines[0].split(" ")[3]
        # The line keeps the log entry length (1000 characters) of hex text, then a mark.
        self.assertTrue(block.hex().upper().startswith(first.rstrip(".")), first[:40])
        for l in lines:
            n = int(re.search(r"rcvd: \[(\d+)\]", l).group(1))
            text = l.split(" ")[3]
            self.assertEqual(len(text), 2 * n if n <= 500 else 1003, l[:80])

    def test_nohex_leaves_the_data_out_of_the_lines(self):
        host = self.start("--echo", "--nohex")
        a = self.join(host, 1)
        a.sendall(b"abc")
        self.assertEqual(recv_exact(a, 3), b"abc")
        host.wait("^" + re.escape(prefix(1, a) + "rcvd: [3]") + "$")
        host.wait("^" + re.escape(prefix(1, a) + "send: [3]") + "$")

    def test_listens_on_loopback_unless_bound(self):
        self.start()
        with self.assertRaises(OSError):
            socket.create_connection(("127.0.0.2", self.port), timeout=BOUND)
        host = ZelHost("--tcp", 0, "--bind", "127.0.0.3")
        self.addCleanup(host.stop)
        host.wait_listening()
        port = host.port()
        s = socket.create_connection(("127.0.0.3", port), timeout=BOUND)
        self.addCleanup(s.close)
        host.wait(re.escape(prefix(1, s) + "Client joined"))
        with self.assertRaises(OSError):
            socket.create_connection(("127.0.0.1", port), timeout=BOUND)

    def test_port_in_use_is_an_error(self):
        busy = socket.socket()
        busy.bind(("127.0.0.1", 0))
        busy.listen(1)
        self.addCleanup(busy.close)
        host = ZelHost("--tcp", busy.getsockname()[1])
        rc = host.proc.wait(BOUND)
        err = host.stderr_text()
        host.stop()
        self.assertEqual(rc, 1)
        self.assertEqual(host.snapshot(), ["Error"])
        self.assertIn("error:98(Address already in use)", err)

    def test_terminate_closes_every_client(self):
        host = self.start()
        clients = [self.join(host, i) for i in (1, 2, 3)]
        self.assertEqual(host.stop(), 0)
        for c in clients:
            self.assertTrue(closed_by_peer(c))
        lines = host.snapshot()
        self.assertEqual(len([l for l in lines if l.endswith(" Socket closed")]), 3)
        self.assertEqual(lines.count("Disconnected"), 4)
        self.assertFalse([l for l in lines if "error" in l])


if __name__ == "__main__":
    unittest.main(verbosity=2)
