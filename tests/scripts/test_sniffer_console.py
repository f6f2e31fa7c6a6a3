"""zelsniff on a terminal, capturing real UDP and TCP traffic on 127.0.0.1: the filter line,
the cut packet line, the dump (rebuilt here from the same datagrams seen by a packet socket
of Python's), keys, Ctrl-C with the packet count, and the terminal left in its normal mode."""
import re
import socket
import threading
import time
import unittest

import snifflib as sl


def setUpModule():
    sl.need_root()


def wait_stable(count, bound=sl.BOUND):
    """Waits until count() is not 0 and has not changed for a second."""
    end = time.time() + bound
    last, since = count(), time.time()
    while time.time() < end:
        time.sleep(0.1)
        now = count()
        if now != last or now == 0:
            last, since = now, time.time()
        elif time.time() - since >= 1.0:
            break
    return last


class SnifferConsole(unittest.TestCase):
    def test_udp_lines_and_dump(self):
        port = sl.free_port(udp=True)
        w = sl.Witness(17, port)
        try:
            with sl.Sniffer(["-p", "3", "-pd", port, "-dump"]) as s:
                s.wait_for("start sniffer\n\n" + "-" * 65 + "\n")
                text = s.text()
                self.assertIn("filter_1: protocol=UDP src=0.0.0.0:0 dest=0.0.0.0:%d\n\n\n" % port, text)
                self.assertIn("version: 1.0.0.0\n", text)
                self.assertRegex(text, r"IPC-lib version: \S+")
                payloads = [b"hello", b"\x1b[31mred\x1b[0m\x07bell", b"\x9b2J\x7f\x00\xff",
                            bytes(range(256))[:120], b""]
                tx = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
                for p in payloads:
                    tx.sendto(p, ("127.0.0.1", port))
                tx.close()
                s.key(b"x")  # any key but Ctrl-C does nothing
                s.wait_for("ID : %-5d" % (len(payloads) - 1))
                end = time.time() + sl.BOUND
                while len(w.got) < len(payloads) and time.time() < end:
                    time.sleep(0.05)
                out = s.stop()
            self.assertEqual(len(w.got), len(payloads))
            for i, d in enumerate(w.got):
                self.assertIn(sl.expected_dump(i, d), out)
                line = sl.console_line_tail(d)
                shown = sl.cut("00:00:00,000 " + line)[13:]
                self.assertRegex(out, r"\n\d\d:\d\d:\d\d,\d\d\d " + re.escape(shown) + "\n")
            # No control byte of the traffic reached the terminal.
            for bad in ("\x1b", "\x9b", "\x07", "\x7f"):
                self.assertNotIn(bad, out)
            self.assertIn("total packet count: %d\n\nZel-Sniff Terminated - press any key\n" % len(payloads), out)
            self.assertEqual(s.exit_code(), 0)
            sl.assert_normal_terminal(self, s)
        finally:
            w.close()

    def test_tcp_segments_counted_like_a_packet_socket(self):
        srv = socket.socket()
        srv.bind(("127.0.0.1", 0))
        srv.listen(4)
        port = srv.getsockname()[1]

        def serve():
            c, _ = srv.accept()
            while c.recv(4096):
                pass
            c.close()
        t = threading.Thread(target=serve, daemon=True)
        t.start()
        w = sl.Witness(6, port)
        try:
            with sl.Sniffer(["-p", "2", "-pd", port]) as s:
                s.wait_for("start sniffer\n\n" + "-" * 65 + "\n")
                self.assertIn("filter_1: protocol=TCP src=0.0.0.0:0 dest=0.0.0.0:%d\n" % port, s.text())
                c = socket.create_connection(("127.0.0.1", port))
                for i in range(5):
                    c.sendall(b"segment %d " % i * 30)
                    time.sleep(0.02)
                c.close()
                t.join(sl.BOUND)
                # The witness may be behind on a busy machine: its count settles first.
                n = wait_stable(lambda: len(w.got))
                s.wait_for("] : ", 10)
                out = s.stop()
            self.assertGreaterEqual(n, 7)  # handshake, data, close
            self.assertIn("total packet count: %d\n" % n, out)
            # Every packet line is cut at 50 characters.
            for line in out.split("\n"):
                if re.match(r"\d\d:\d\d:\d\d,\d\d\d \[", line):
                    self.assertEqual(len(line), 53, line)
                    self.assertTrue(line.endswith("..."))
            sl.assert_normal_terminal(self, s)
        finally:
            w.close()
            srv.close()

    def test_options_build_filter_one(self):
        cases = [
            (["-p", "0", "-ps", "0", "-pd", "80"], "filter_1: protocol=all src=0.0.0.0:0 dest=0.0.0.0:80"),
            (["-is", "10.1.2.3", "-ps", "65535"], "filter_1: protocol=all src=10.1.2.3:65535 dest=0.0.0.0:0"),
            (["-p", "1", "-id", "192.168.7.9"], "filter_1: protocol=ICMP src=0.0.0.0:0 dest=192.168.7.9:0"),
            (["--p=2", "--pd=443"], "filter_1: protocol=TCP src=0.0.0.0:0 dest=0.0.0.0:443"),
        ]
        for args, line in cases:
            with self.subTest(args=args):
                with sl.Sniffer(args) as s:
                    s.wait_for("start sniffer\n")
                    self.assertIn(line + "\n", s.text())
                    out = s.stop()
                    self.assertNotIn("IPC-ID", out)
                    sl.assert_normal_terminal(self, s)


if __name__ == "__main__":
    unittest.main()
