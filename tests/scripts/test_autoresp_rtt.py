"""An automatic answer through zelhost and through zelserver, one telegram at a time: each of 20
rounds gets exactly the answer of its rule, byte for byte: a hex answer to a telegram holding 00
bytes, a text answer, and a hex answer that itself holds 00 bytes."""
import os
import socket
import sys
import tempfile
import unittest
from xml.sax.saxutils import escape

sys.path.insert(0, os.path.dirname(__file__))
from zelhostlib import BOUND, ZelHost, connect, recv_exact  # noqa: E402
from zelserverlib import ZelServer  # noqa: E402

ROUNDS = 20
RO_POS_GR0, RT_STR = 6, 1

# (rule text, answer as stored, answer is text, telegram, the bytes that must come back)
HEX = ("PING", "FF80504F4E47", False, b"\x00PING\x00\xff\x01", b"\xff\x80PONG")
TEXT = ("TEXT", "answer: ok", True, b"TEXT please", b"answer: ok")
ZERO = ("NUL", "00504F4E4700FF", False, b"NUL\x00", b"\x00PONG\x00\xff")


def autolist(*cases):
    entries = ""
    for value, data, text, _, _ in cases:
        entries += ("<Auto_entry><sName>%s</sName><sData>%s</sData><bAckn>0</bAckn>"
                    "<bAndRuleList>1</bAndRuleList><bText>%d</bText><proc_idx>-1</proc_idx><RuleEntries>"
                    "<RuleEntry><resOP>%d</resOP><rulrType>%d</rulrType><resValStr>%s</resValStr>"
                    "</RuleEntry></RuleEntries></Auto_entry>"
                    % (escape(value), escape(data), int(text), RO_POS_GR0, RT_STR, escape(value)))
    return '<?xml version="1.0" encoding="UTF-8"?>\n<AutoResponseList>%s</AutoResponseList>\n' % entries


LIST = autolist(HEX, TEXT, ZERO)


class AutoRespRoundTrip(unittest.TestCase):
    def rounds(self, port, cases):
        s = connect(port)
        self.addCleanup(s.close)
        s.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        for i in range(ROUNDS):
            _, _, _, telegram, answer = cases[i % len(cases)]
            s.sendall(telegram)
            self.assertEqual(recv_exact(s, len(answer)), answer, "round %d" % i)
        # one answer per telegram: nothing more comes
        s.settimeout(0.5)
        with self.assertRaises(socket.timeout):
            s.recv(100)

    def server(self):
        zs = ZelServer(protocol=1, clsvr={"AutoResp": 1})
        self.addCleanup(zs.cleanup)
        with open(os.path.join(zs.conf, "autolist_%d.xml" % zs.instance), "w", encoding="utf-8") as f:
            f.write(LIST)
        zs.start("-AUTO")
        zs.wait_listening()
        return zs

    def test_zelhost(self):
        d = tempfile.TemporaryDirectory(prefix="autoresp-rtt-")
        self.addCleanup(d.cleanup)
        lst = os.path.join(d.name, "autolist.xml")
        with open(lst, "w", encoding="utf-8") as f:
            f.write(LIST)
        host = ZelHost("--tcp", 0, "--autoresp", lst)
        self.addCleanup(host.stop)
        host.wait_listening()
        self.assertIn("automatic response on (3 entries)", host.stderr_text())
        self.rounds(host.port(), (HEX, TEXT, ZERO))

    def test_zelserver(self):
        zs = self.server()
        self.rounds(zs.port, (HEX, TEXT))
        # the server logged each hex answer it sent
        zs.wait_log(r"send: \[6\] FF80504F4E47", ROUNDS // 2, bound=BOUND)

    # A hex answer that holds 00 bytes (and begins with one) leaves the server whole.
    def test_zelserver_hex_answer_with_00_bytes(self):
        zs = self.server()
        s = connect(zs.port)
        self.addCleanup(s.close)
        s.settimeout(5)
        s.sendall(ZERO[3])
        self.assertEqual(recv_exact(s, len(ZERO[4])), ZERO[4])


if __name__ == "__main__":
    unittest.main()
