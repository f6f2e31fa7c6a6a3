"""zelhost as a UDP server: every datagram with its own sender, echo back to the sender
(Python sockets and socat as peers), and the listening address."""
import os
import re
import socket
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from zelhostlib import BOUND, ZelHost  # noqa: E402


def udp_peer(host="127.0.0.1"):
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    s.bind((host, 0))
    s.settimeout(BOUND)
    return s


class UdpHost(unittest.TestCase):
    def start(self, *args):
        host = ZelHost("--udp", 0, *args)
        self.addCleanup(host.stop)
        host.wait_listening()
        self.port = host.port()
        return host

    def test_two_source_ports_are_two_peers(self):
        host = self.start("--echo")
        p1, p2 = udp_peer(), udp_peer()
        self.addCleanup(p1.close)
        self.addCleanup(p2.close)
        p1.sendto(b"one", ("127.0.0.1", self.port))
        p2.sendto(b"\x00two", ("127.0.0.1", self.port))
        self.assertEqual(p1.recvfrom(100), (b"one", ("127.0.0.1", self.port)))
        self.assertEqual(p2.recvfrom(100), (b"\x00two", ("127.0.0.1", self.port)))
        host.wait(re.escape("127.0.0.1.%d rcvd: [3] 6F6E65" % p1.getsockname()[1]))
        host.wait(re.escape("127.0.0.1.%d rcvd: [4] 0074776F" % p2.getsockname()[1]))
        host.wait(re.escape("127.0.0.1.%d send: [4] 0074776F" % p2.getsockname()[1]))

    def test_socat_peer_gets_its_echo(self):
        host = self.start("--echo")
        socat = subprocess.Popen(["socat", "-", "UDP:127.0.0.1:%d" % self.port],
                                 stdin=subprocess.PIPE, stdout=subprocess.PIPE)
        self.addCleanup(socat.stdout.close)
        self.addCleanup(socat.stdin.close)
        self.addCleanup(socat.wait, BOUND)
        self.addCleanup(socat.kill)
        socat.stdin.write(b"ping")
        socat.stdin.flush()
        self.assertEqual(socat.stdout.read(4), b"ping")
        host.wait(r"^127\.0\.0\.1\.\d+ rcvd: \[4\] 70696E67$")

    def test_listens_on_loopback_unless_bound(self):
        host = self.start()
        p = udp_peer("127.0.0.2")
        self.addCleanup(p.close)
        p.sendto(b"lost", ("127.0.0.2", self.port))  # nobody listens there
        q = udp_peer()
        self.addCleanup(q.close)
        q.sendto(b"kept", ("127.0.0.1", self.port))
        host.wait(r"rcvd: \[4\] 6B657074$")
        self.assertFalse([l for l in host.snapshot() if "6C6F7374" in l])

        bound = ZelHost("--udp", 0, "--bind", "127.0.0.4")
        self.addCleanup(bound.stop)
        bound.wait_listening()
        port = bound.port()
        r = udp_peer("127.0.0.4")
        self.addCleanup(r.close)
        r.sendto(b"on4", ("127.0.0.4", port))
        bound.wait(re.escape("127.0.0.4.%d rcvd: [3] 6F6E34" % r.getsockname()[1]))


if __name__ == "__main__":
    unittest.main(verbosity=2)
