"""zelrack's settings file and keep-alive messages from outside: "ZelRack_0.ini" after a fresh
start and close (both sections, the keys in write order, the defaults), values kept as read (a
MsgTxt with a line break read back whole), the keep-alive list written back with its numbers,
and keep-alive traffic over every kind of rack client (UDP client, TCP client, a UDP server that
sends only once a peer has sent to it, an IPC client, a hex message with a 00 byte refused for
IPC), and 100 clients at 200 ms beside one whose TCP peer never reads."""
import configparser
import os
import socket
import subprocess
import sys
import threading
import time
import unittest
import xml.etree.ElementTree as ET

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from zelserverlib import BOUND, ZelRack, bin_dir, free_port  # noqa: E402

GENERAL_ORDER = ["ShowLog", "Name", "SendTimer", "SendCycles", "SendMaxMsg", "LogStrOut", "LogHexOut", "LogLen",
                 "FltAct", "DestPort", "SelMsgTxt", "SelMsgInfo", "SelMsgCase", "RackAytTimer", "MultiProt",
                 "MaxInactClients", "LastRackIdx", "ActClientTimeOut", "ImportProcIdx", "FileManager"]
PROCTEST_ORDER = ["MsgTxt", "ParamTxt", "Msg", "Fn", "InitParamTxt"]


def read_ini(path):
    cp = configparser.ConfigParser(interpolation=None)
    cp.optionxform = str
    with open(path) as f:
        cp.read_file(f)
    return cp


def write_ayt_list(rack, entries):
    """entries: (idx, name, msg, bin, time)."""
    out = ['<?xml version="1.0" encoding="UTF-8"?>', "<AytList>"]
    for idx, name, msg, binary, ms in entries:
        out.append("<Ayt_Entry><sName>%s</sName><sMsg>%s</sMsg><bBin>%d</bBin><proc_idx>-1</proc_idx>"
                   "<proc_InitParams/><proc_ProcessParams/><iTime>%d</iTime><idx>%d</idx></Ayt_Entry>"
                   % (name, msg, binary, ms, idx))
    out.append("</AytList>")
    with open(os.path.join(rack.conf, "ayt_msg_0.xml"), "w") as f:
        f.write("\n".join(out))


class Counter:
    """Counts what a UDP or TCP listener receives, stamping each arrival."""

    def __init__(self, udp, read=True):
        self.stamps = []
        self.data = b""
        self.lock = threading.Lock()
        self.udp = udp
        self.stop = False
        self.sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM if udp else socket.SOCK_STREAM)
        self.sock.bind(("127.0.0.1", 0))
        self.port = self.sock.getsockname()[1]
        self.conns = []
        if not udp:
            self.sock.listen(16)
        self.read = read
        self.t = threading.Thread(target=self._run, daemon=True)
        self.t.start()

    def _run(self):
        self.sock.settimeout(0.2)
        while not self.stop:
            try:
                if self.udp:
                    d, _ = self.sock.recvfrom(65536)
                    self._got(d)
                else:
                    c, _ = self.sock.accept()
                    self.conns.append(c)
                    if self.read:
                        threading.Thread(target=self._reader, args=(c,), daemon=True).start()
            except socket.timeout:
                continue
            except OSError:
                return

    def _reader(self, c):
        c.settimeout(0.2)
        while not self.stop:
            try:
                d = c.recv(65536)
                if not d:
                    return
                self._got(d)
            except socket.timeout:
                continue
            except OSError:
                return

    def _got(self, d):
        with self.lock:
            self.stamps.append(time.monotonic())
            self.data += d

    def first(self, bound=BOUND):
        end = time.monotonic() + bound
        while time.monotonic() < end:
            with self.lock:
                if self.stamps:
                    return self.stamps[0]
            time.sleep(0.02)
        raise AssertionError("nothing arrived at port %d" % self.port)

    def count_between(self, t0, t1):
        with self.lock:
            return len([s for s in self.stamps if t0 <= s < t1])

    def close(self):
        self.stop = True
        for c in self.conns:
            c.close()
        self.sock.close()


class RackSettingsFile(unittest.TestCase):
    def setUp(self):
        self.rack = ZelRack()

    def tearDown(self):
        self.rack.cleanup()

    def ini(self):
        return os.path.join(self.rack.conf, "ZelRack_0.ini")

    def test_fresh_start_writes_both_sections_in_order_with_the_defaults(self):
        self.rack.start()
        self.rack.wait_started()
        self.assertEqual(self.rack.stop(), 0)
        cp = read_ini(self.ini())
        self.assertEqual(cp.sections(), ["General", "ProcTest"])
        self.assertEqual(list(cp["General"].keys()), GENERAL_ORDER)
        self.assertEqual(list(cp["ProcTest"].keys()), PROCTEST_ORDER)
        g = cp["General"]
        for key, value in [("DestPort", "30000"), ("SendTimer", "5000"), ("SendMaxMsg", "10000"),
                           ("MaxInactClients", "1000"), ("ActClientTimeOut", "60"), ("LastRackIdx", "-1"),
                           ("LogLen", "100"), ("RackAytTimer", "1"), ("FileManager", "nautilus"),
                           ("LogStrOut", "1"), ("LogHexOut", "1"), ("ShowLog", "0"), ("ImportProcIdx", "-1")]:
            self.assertEqual(g[key], value, key)
        self.assertEqual(cp["ProcTest"]["Msg"], "1")
        self.assertIn("IniMsgLibPath", self.rack.reg_xml())

    def test_values_are_kept_as_read(self):
        with open(self.ini(), "w") as f:
            f.write("[General]\nMaxInactClients=200\nRackAytTimer=1\nFileManager=pcmanfm\nDestPort=1234\n"
                    "[ProcTest]\nMsgTxt=\\esc:first\\nsecond\n")
        self.rack.start()
        self.rack.wait_started()
        self.assertEqual(self.rack.stop(), 0)
        cp = read_ini(self.ini())
        self.assertEqual(cp["General"]["MaxInactClients"], "200")
        self.assertEqual(cp["General"]["RackAytTimer"], "1")
        self.assertEqual(cp["General"]["FileManager"], "pcmanfm")
        self.assertEqual(cp["General"]["DestPort"], "1234")
        self.assertEqual(cp["ProcTest"]["MsgTxt"], "\\esc:first\\nsecond")

    def test_keep_alive_list_is_written_back_with_its_numbers(self):
        write_ayt_list(self.rack, [(5, "five", "41", 1, 1000), (2, "two", "hi", 0, 500)])
        self.rack.start()
        self.rack.wait_started()
        self.assertEqual(self.rack.stop(), 0)
        root = ET.parse(os.path.join(self.rack.conf, "ayt_msg_0.xml")).getroot()
        self.assertEqual(root.tag, "AytList")
        entries = root.findall("Ayt_Entry")
        self.assertEqual([e.find("idx").text for e in entries], ["5", "2"])
        self.assertEqual([c.tag for c in entries[0]], ["sName", "sMsg", "bBin", "proc_idx", "proc_InitParams",
                                                       "proc_ProcessParams", "iTime", "idx"])
        self.assertEqual(entries[1].find("sMsg").text, "hi")


class RackKeepAlive(unittest.TestCase):
    def setUp(self):
        self.rack = ZelRack()
        self.counters = []
        self.procs = []

    def tearDown(self):
        self.rack.cleanup()
        for c in self.counters:
            c.close()
        for p in self.procs:
            p.kill()
            p.communicate()

    def counter(self, udp, read=True):
        c = Counter(udp, read)
        self.counters.append(c)
        return c

    def test_every_kind_of_client_sends_its_keep_alive(self):
        udp = self.counter(True)
        tcp = self.counter(False)
        srv_port = free_port(udp=True)
        recv, zero = [subprocess.Popen([os.path.join(bin_dir(), "quillipc-tool"), "recv", ident],
                                       stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=self.rack.env())
                      for ident in ("zel_rack_ipc_3", "zel_rack_ipc_4")]
        self.procs += [recv, zero]
        for p in (recv, zero):  # both listen before the clients connect
            self.assertIn(b"listening", p.stderr.readline())
        write_ayt_list(self.rack, [(0, "hello", "68656C6C6F", 1, 1000), (1, "zero", "410042", 1, 1000)])
        on = {"bActive": 1, "conn_bAutoConn": 1, "ayt_act": 1, "ayt_idx": 0, "ayt_time": 1000}
        self.rack.write_rack_list([(0, "R1", [
            dict(on, ID=1, conn_destPort=udp.port),
            dict(on, ID=2, conn_ipProt=1, conn_destPort=tcp.port),
            dict(on, ID=3, clientType=1, conn_destPort=srv_port),
            dict(on, ID=4, conn_ipProt=6, conn_IpcId="zel_rack_ipc_3"),
            dict(on, ID=5, conn_ipProt=6, conn_IpcId="zel_rack_ipc_4", ayt_idx=1),
        ])])
        self.rack.start()
        t0 = udp.first()
        self.rack.wait_log(r"\[inf\] \[Rack: R1\] UDP-Client: 127\.0\.0\.1\.%d send: \[5\] 68656C6C6F hello$" % udp.port)
        time.sleep(10.0 - (time.monotonic() - t0) + 0.05)
        self.assertTrue(9 <= udp.count_between(t0, t0 + 10.0) <= 11, udp.count_between(t0, t0 + 10.0))
        self.assertGreaterEqual(tcp.data.count(b"hello"), 8)
        # The UDP server has no peer yet: nothing sent; once a peer has sent, it gets the messages.
        self.assertFalse([l for l in self.rack.log_lines() if "UDP-Server" in l and "send:" in l])
        peer = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        peer.bind(("127.0.0.1", 0))
        peer.settimeout(BOUND)
        peer.sendto(b"hi", ("127.0.0.1", srv_port))
        self.assertEqual(peer.recvfrom(100)[0], b"hello")
        peer.close()
        # The IPC client reached quillipc-tool; the message holding 00 gives its error line only.
        self.rack.wait_log(r"IPC-Client: zel_rack_ipc_4 send IPC failed")
        self.assertFalse([l for l in self.rack.log_lines() if "zel_rack_ipc_4 send: [" in l])
        self.assertEqual(self.rack.stop(), 0)
        recv.kill()
        self.assertIn(b"hello", recv.communicate()[0])

    def test_hundred_clients_keep_their_rate_beside_a_peer_that_never_reads(self):
        counters = [self.counter(True) for _ in range(100)]
        stalled = self.counter(False, read=False)
        write_ayt_list(self.rack, [(0, "hello", "68656C6C6F0A", 1, 200), (1, "big", "41" * 60000, 1, 200)])
        on = {"bActive": 1, "conn_bAutoConn": 1, "ayt_act": 1, "ayt_idx": 0, "ayt_time": 200}
        clients = [dict(on, ID=i + 1, conn_destPort=c.port) for i, c in enumerate(counters)]
        clients.append(dict(on, ID=200, conn_ipProt=1, conn_destPort=stalled.port, ayt_idx=1, ayt_time=50))
        self.rack.write_rack_list([(0, "R1", clients)])
        self.rack.start()
        t0 = max(c.first() for c in counters) + 0.5
        time.sleep(t0 + 10.0 - time.monotonic() + 0.3)
        counts = [c.count_between(t0, t0 + 10.0) for c in counters]
        self.assertTrue(all(45 <= n <= 51 for n in counts), counts)
        self.assertEqual(self.rack.stop(), 0)


if __name__ == "__main__":
    unittest.main()
