"""zelserver as a UDP server: datagrams from two source ports are two peers (log lines with the
address and port but no id), and AYT goes to every peer heard from."""
import os
import re
import socket
import sys
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from zelserverlib import BOUND, ZelServer  # noqa: E402


def udp_peer():
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    s.bind(("127.0.0.1", 0))
    s.settimeout(BOUND)
    return s


class UdpServer(unittest.TestCase):
    def start(self, server=None, clsvr=None):
        s = ZelServer(protocol=0, server=server, clsvr=clsvr)
        self.addCleanup(s.cleanup)
        s.start("-AUTO")
        s.wait_log(r"Zel-Server do connect$")
        return s

    def test_two_source_ports_are_two_peers(self):
        s = self.start()
        p1, p2 = udp_peer(), udp_peer()
        self.addCleanup(p1.close)
        self.addCleanup(p2.close)
        # The server's socket may still be coming up: send until the first one is logged.
        a1 = "127.0.0.1.%d" % p1.getsockname()[1]
        for _ in range(50):
            p1.sendto(b"one", ("127.0.0.1", s.port))
            try:
                s.wait_log(re.escape(a1) + r" rcvd: ", bound=0.5)
                break
            except AssertionError:
                continue
        p2.sendto(b"\x00two", ("127.0.0.1", s.port))
        hit1 = s.wait_log(re.escape(a1) + r" rcvd: ")[0]
        self.assertRegex(hit1, r"\[inf\] " + re.escape(a1) + r" rcvd: \[3\] 6F6E65 one$")
        a2 = "127.0.0.1.%d" % p2.getsockname()[1]
        hit2 = s.wait_log(re.escape(a2) + r" rcvd: ")[0]
        self.assertRegex(hit2, r"\[inf\] " + re.escape(a2) + r" rcvd: \[4\] 0074776F \.two$")
        self.assertFalse([l for l in s.log_lines() if re.search(r"\[\d+\]-127", l)])

    def test_ayt_reaches_every_peer(self):
        s = self.start(clsvr={"AutoAyt": 1, "AytMsg": "PING", "AytText": 1, "AytTime": 500},
                       server={"General": {"ForceSend_Ayt": 1}})
        p1, p2 = udp_peer(), udp_peer()
        self.addCleanup(p1.close)
        self.addCleanup(p2.close)
        for p in (p1, p2):
            a = "127.0.0.1.%d" % p.getsockname()[1]
            for _ in range(50):
                p.sendto(b"hi", ("127.0.0.1", s.port))
                try:
                    s.wait_log(re.escape(a) + r" rcvd: ", bound=0.5)
                    break
                except AssertionError:
                    continue
        self.assertEqual(p1.recvfrom(100)[0], b"PING")
        self.assertEqual(p2.recvfrom(100)[0], b"PING")


if __name__ == "__main__":
    unittest.main()
