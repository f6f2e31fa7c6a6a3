"""zelhost with --autoresp: real peers send blocks and get the answers of an automatic-response
list file ("Pos > 0" rule, upper-case processor, a burst of 25 blocks, two matching entries,
acknowledge-only), each answer going to the client its block came from; a processor's binary
answer also through zelserver's own send path."""
import os
import re
import socket
import sys
import tempfile
import unittest
from xml.sax.saxutils import escape

sys.path.insert(0, os.path.dirname(__file__))
from zelhostlib import BOUND, ZelHost, connect, free_port, recv_exact  # noqa: E402
from zelserverlib import ZelServer  # noqa: E402

FIXTURES = os.environ.get("ZEL_FIXTURE_DIR") or os.path.join(
    os.path.dirname(__file__), "..", "..", "build", "tests", "fixtures")

# rule types and operators by ordinal, as the list file stores them
RT_STR, RT_PROC = 1, 2
RO_POS_GR0 = 6


def field(tag, value):
    if isinstance(value, bool):
        value = "1" if value else "0"
    return "<%s>%s</%s>" % (tag, escape(str(value)), tag)


def rule(res_op=RO_POS_GR0, rule_type=RT_STR, value=""):
    return "<RuleEntry>%s%s%s</RuleEntry>" % (
        field("resOP", res_op), field("rulrType", rule_type), field("resValStr", value))


def entry(name, data="", text=False, rules=(), ackn=False, and_rules=True, proc_idx=-1, proc_params=""):
    return ("<Auto_entry>" + field("sName", name) + field("sData", data) + field("bAckn", ackn)
            + field("bAndRuleList", and_rules) + field("bText", text) + field("proc_idx", proc_idx)
            + field("proc_ProcessParams", proc_params)
            + "<RuleEntries>" + "".join(rules) + "</RuleEntries></Auto_entry>")


def processor(idx, name, kind):
    path = os.path.join(FIXTURES, "plugins", "libzelproc_%s.so" % kind)
    return ("<ZelPreproc_Entry>" + field("sName", name) + field("sDllFn", path) + field("idx", idx)
            + "</ZelPreproc_Entry>")


class AutoRespHost(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory(prefix="autoresp-")
        self.addCleanup(self.dir.cleanup)

    def start(self, entries, processors=(), udp=False):
        lst = os.path.join(self.dir.name, "autolist.xml")
        with open(lst, "w", encoding="utf-8") as f:
            f.write('<?xml version="1.0" encoding="UTF-8"?>\n<AutoResponseList>%s</AutoResponseList>\n'
                    % "".join(entries))
        procs = os.path.join(self.dir.name, "procs.xml")
        with open(procs, "w", encoding="utf-8") as f:
            f.write('<?xml version="1.0" encoding="UTF-8"?>\n<ZelPreprocList>%s</ZelPreprocList>\n'
                    % "".join(processors))
        self.port = free_port(udp=udp)
        host = ZelHost("--udp" if udp else "--tcp", self.port, "--autoresp", lst, "--preproc", procs)
        self.addCleanup(host.stop)
        host.wait_listening()
        self.assertIn("automatic response on", host.stderr_text())
        return host

    def udp_peer(self):
        s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        s.bind(("127.0.0.1", 0))
        s.settimeout(BOUND)
        self.addCleanup(s.close)
        return s

    def test_pos_rule_answers_ok_to_its_own_client(self):
        host = self.start([entry("ok", "OK", text=True, rules=[rule(value="PING")])])
        a, b = connect(self.port), connect(self.port)
        self.addCleanup(a.close)
        self.addCleanup(b.close)
        a.sendall(b"no match")
        host.wait(r"rcvd: \[8\] ")
        a.sendall(b"xxPINGyy")
        self.assertEqual(recv_exact(a, 2), b"OK")
        b.sendall(b"PING")
        self.assertEqual(recv_exact(b, 2), b"OK")
        sends = host.wait(r"send: \[2\] 4F4B", 2)
        # each answer went to the client that asked, and the first block got none
        self.assertEqual(len({s.split(" ")[0] for s in sends}), 2)
        a.settimeout(0.5)
        with self.assertRaises(socket.timeout):
            a.recv(10)
        self.assertEqual(len([l for l in host.snapshot() if " send: " in l]), 2)

    def test_upper_case_processor_answer(self):
        host = self.start([entry("upper", "FFFF", proc_idx=7, proc_params="hex")],
                          [processor(7, "upper", "upper")])
        s = connect(self.port)
        self.addCleanup(s.close)
        s.sendall(b"hello")
        self.assertEqual(recv_exact(s, 5), b"HELLO")
        host.wait(re.escape("send: [5] 48454C4C4F"))

    def test_processor_text_answer_leaves_byte_for_byte(self):
        # the bytes processor hands the received block back; the text entry must send it
        # unchanged, also bytes that are no UTF-8
        host = self.start([entry("bytes", "unused", text=True, proc_idx=3)],
                          [processor(3, "bytes", "bytes")])
        s = connect(self.port)
        self.addCleanup(s.close)
        for block in (b"\xff\x00\x41\xc3\x28", b"\xc3\xa4\x00ok"):
            s.sendall(block)
            self.assertEqual(recv_exact(s, len(block)), block)
        host.wait(re.escape("send: [5] FF0041C328"))

    def test_processor_answer_leaves_the_server_byte_for_byte(self):
        # The same answer through zelserver's own send path: every byte of the processor's
        # output goes out, the 00 and the bytes that are no UTF-8 among them.
        zs = ZelServer(protocol=1, clsvr={"AutoResp": 1})
        self.addCleanup(zs.cleanup)
        with open(os.path.join(zs.conf, "autolist_%d.xml" % zs.instance), "w", encoding="utf-8") as f:
            f.write('<?xml version="1.0" encoding="UTF-8"?>\n<AutoResponseList>%s</AutoResponseList>\n'
                    % entry("bytes", "unused", text=True, proc_idx=3))
        with open(os.path.join(zs.conf, "ZelServerPreproc.xml"), "w", encoding="utf-8") as f:
            f.write('<?xml version="1.0" encoding="UTF-8"?>\n<ZelPreprocList>%s</ZelPreprocList>\n'
                    % processor(3, "bytes", "bytes"))
        zs.start("-AUTO")
        zs.wait_listening()
        s = connect(zs.port)
        self.addCleanup(s.close)
        for block in (b"\xff\x00\x41\xc3\x28", b"\xc3\xa4\x00ok"):
            s.sendall(block)
            self.assertEqual(recv_exact(s, len(block)), block)
        zs.wait_log(re.escape("send: [5] FF0041C328"), bound=BOUND)

    def test_pos_rule_finds_bytes_not_digits_across_bytes(self):
        # "A" is hex 41; the bytes 04 15 hold "41" only across their boundary
        host = self.start([entry("a", "HIT", text=True, rules=[rule(value="A")])], udp=True)
        peer = self.udp_peer()
        peer.sendto(b"\x04\x15", ("127.0.0.1", self.port))
        host.wait(r"rcvd: \[2\] 0415")
        peer.sendto(b"\x04A", ("127.0.0.1", self.port))
        self.assertEqual(peer.recvfrom(100)[0], b"HIT")
        host.wait(r"send: ", 1)
        # the first block got no answer of its own
        peer.settimeout(0.5)
        with self.assertRaises(socket.timeout):
            peer.recvfrom(100)
        self.assertEqual(len([l for l in host.snapshot() if " send: " in l]), 1)

    def test_burst_of_25_blocks_answered_25_times(self):
        host = self.start([entry("ack", "ACK", text=True)], udp=True)
        peer = self.udp_peer()
        for i in range(25):
            peer.sendto(b"block%02d" % i, ("127.0.0.1", self.port))
        got = [peer.recvfrom(100) for _ in range(25)]
        self.assertEqual([g[0] for g in got], [b"ACK"] * 25)
        host.wait(r"send: \[3\] 41434B", 25)
        peer.sendto(b"later", ("127.0.0.1", self.port))  # the engine keeps running
        self.assertEqual(peer.recvfrom(100)[0], b"ACK")

    def test_two_matching_entries_answer_once(self):
        host = self.start([entry("first", "FIRST", text=True, rules=[rule(value="X")]),
                           entry("second", "SECOND", text=True, rules=[rule(value="X")])], udp=True)
        peer = self.udp_peer()
        for block in (b"X1", b"X2"):
            peer.sendto(block, ("127.0.0.1", self.port))
        self.assertEqual([peer.recvfrom(100)[0] for _ in range(2)], [b"FIRST", b"FIRST"])
        host.wait(r"send: ", 2)
        self.assertEqual(len([l for l in host.snapshot() if " send: " in l]), 2)

    def test_acknowledge_only_entry_sends_nothing(self):
        host = self.start([entry("ackn", ackn=True, rules=[rule(value="A")]),
                           entry("other", "NO", text=True, rules=[rule(value="B")])])
        s = connect(self.port)
        self.addCleanup(s.close)
        s.sendall(b"A")
        host.wait(r"rcvd: \[1\] 41")
        s.sendall(b"B")
        self.assertEqual(recv_exact(s, 2), b"NO")
        host.wait(r"send: \[2\] 4E4F")
        self.assertEqual(len([l for l in host.snapshot() if " send: " in l]), 1)

    def test_damaged_list_is_refused(self):
        lst = os.path.join(self.dir.name, "bad.xml")
        with open(lst, "w") as f:
            f.write("<AutoResponseList><Auto_entry>")
        host = ZelHost("--tcp", free_port(), "--autoresp", lst)
        rc = host.proc.wait(BOUND)
        err = host.stderr_text()
        host.stop()
        self.assertNotEqual(rc, 0)
        self.assertIn("read automatic-response list failed", err)


if __name__ == "__main__":
    unittest.main()
