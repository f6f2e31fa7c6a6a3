"""zelsniff in network namespaces of the test's own: its packet count after Ctrl-C equals
tcpdump's count of the same traffic (a veth pair and loopback, each datagram counted once),
Ctrl-C ends the run on a quiet interface, and the daily log of `-log` is written owner-only
with CR LF in a /home of the test's own (a private mount namespace)."""
import os
import re
import socket
import stat
import subprocess
import tempfile
import threading
import time
import unittest

import snifflib as sl


def setUpModule():
    sl.need_root()

PKT = re.compile(r"^\d\d:\d\d:\d\d\.\d+ ")

SINK = r"""
import socket, sys, threading
u = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
u.bind(("0.0.0.0", int(sys.argv[1])))
t = socket.socket()
t.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
t.bind(("0.0.0.0", int(sys.argv[2])))
t.listen(4)
def udp():
    while True:
        u.recv(65536)
def tcp():
    while True:
        c, _ = t.accept()
        while c.recv(65536):
            pass
        c.close()
threading.Thread(target=udp, daemon=True).start()
threading.Thread(target=tcp, daemon=True).start()
print("ready", flush=True)
sys.stdin.read()
"""

SEND = r"""
import socket, sys, time
host, uport, tport, n = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4])
s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
for i in range(n):
    s.sendto(b"datagram %d " % i * (1 + i % 7), (host, uport))
    if i % 50 == 49:
        time.sleep(0.01)
c = socket.create_connection((host, tport))
for i in range(20):
    c.sendall(b"tcp %d " % i * 40)
    time.sleep(0.005)
c.close()
time.sleep(0.2)
"""


class TcpdumpLines:
    """tcpdump printing one line per IPv4 packet; the packet lines are counted."""

    def __init__(self, ns, netns):
        self.p = ns.popen(netns, "tcpdump", "-Z", "root", "-i", "any", "-n", "-l", "--immediate-mode",
                          "-s", "256", "-B", "32768", "ip",
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        self.lines = []
        self.err = []
        threading.Thread(target=self._out, daemon=True).start()
        threading.Thread(target=self._err, daemon=True).start()

    def _out(self):
        for raw in self.p.stdout:
            self.lines.append(raw.decode("latin-1").rstrip("\n"))

    def _err(self):
        for raw in self.p.stderr:
            self.err.append(raw.decode("latin-1"))

    def packets(self, exclude=None):
        return [l for l in list(self.lines) if PKT.match(l) and not (exclude and exclude in l)]


def wait_stable(count, bound=sl.BOUND):
    """Waits until count() has not changed for a second."""
    end = time.time() + bound
    last, since = count(), time.time()
    while time.time() < end:
        time.sleep(0.1)
        now = count()
        if now != last:
            last, since = now, time.time()
        elif time.time() - since >= 1.0:
            return now
    return last


LINKS = r"""
import fcntl, os, socket, struct, subprocess, sys, time
port, dev = int(sys.argv[1]), sys.argv[2]

def ip4(src, dst, payload):
    udp = struct.pack("!HHHH", 40000, port, 8 + len(payload), 0) + payload
    return struct.pack("!BBHHHBBH4s4s", 0x45, 0, 20 + len(udp), 1, 0, 64, 17, 0,
                       socket.inet_aton(src), socket.inet_aton(dst)) + udp

if sys.argv[3] == "tun":
    # A tun device (no link header): five datagrams come in through it.
    fd = os.open("/dev/net/tun", os.O_RDWR)
    fcntl.ioctl(fd, 0x400454ca, struct.pack("16sH", b"zt0", 0x0001 | 0x1000))  # TUNSETIFF, IFF_TUN|IFF_NO_PI
    subprocess.run(["ip", "addr", "add", "10.78.0.1/24", "dev", "zt0"], check=True)
    subprocess.run(["ip", "link", "set", "zt0", "up"], check=True)
    time.sleep(0.3)
    for i in range(5):
        os.write(fd, ip4("10.78.0.2", "10.78.0.1", b"tun %d" % i))
    time.sleep(0.5)
else:
    # Ethernet frames onto the veth: a VLAN that carries IPv4, and frames that carry no IPv4
    # although their bytes behind the 14-byte header look like it.
    s = socket.socket(socket.AF_PACKET, socket.SOCK_RAW)
    s.bind((dev, 0))
    macs = b"\xff" * 6 + b"\x02\x00\x00\x00\x00\x01"
    d = ip4("10.77.0.2", "10.77.0.1", b"inside a frame")
    for frame in (macs + b"\x81\x00\x00\x07\x08\x00" + d,  # VLAN 7, IPv4
                  macs + b"\x08\x06" + d,                      # ARP
                  macs + b"\x88\xb5" + d,                      # local experimental
                  macs + b"\x81\x00\x00\x07\x08\x06" + d):  # VLAN 7, ARP
        s.send(frame.ljust(60, b"\0"))
    time.sleep(0.3)
"""


class SnifferNetns(unittest.TestCase):
    def test_link_types_and_ethertypes(self):
        # Five datagrams through a tun device are counted; of the Ethernet frames only the
        # VLAN that carries IPv4 is, and it is printed as the datagram inside.
        port = 7400
        with sl.NetNs() as ns:
            with sl.Sniffer(["-p", "3", "-pd", port], netns=ns.a) as s:
                s.wait_for("start sniffer\n\n" + "-" * 65 + "\n")
                ns.python(ns.a, LINKS, port, "-", "tun")
                ns.python(ns.b, LINKS, port, ns.dev_b, "eth")
                printed = wait_stable(lambda: len(re.findall(r"\n\d\d:\d\d:\d\d,\d\d\d \[", s.text())))
                out = s.stop()
            self.assertEqual(sl.total(out), 6, out)
            self.assertEqual(printed, 6)
            self.assertEqual(len(re.findall(r"\] : 45", out)), 6)
            sl.assert_normal_terminal(self, s)

    def test_largest_datagram_is_whole(self):
        port = 7401
        with sl.NetNs() as ns:
            with sl.Sniffer(["-p", "3", "-pd", port], netns=ns.a) as s:
                s.wait_for("start sniffer\n\n" + "-" * 65 + "\n")
                ns.python(ns.a, "import socket,sys;socket.socket(socket.AF_INET,socket.SOCK_DGRAM)"
                          ".sendto(b'z' * 65507, ('127.0.0.1', int(sys.argv[1])))", port)
                s.wait_for("] : ", 10)
                out = s.stop()
            self.assertRegex(out, r"\d\d:\d\d:\d\d,\d\d\d \[65535\] : 4500FFFF")
            self.assertEqual(sl.total(out), 1)

    def test_count_equals_tcpdump(self):
        with sl.NetNs() as ns:
            sink = ns.popen(ns.a, "/usr/bin/python3", "-c", SINK, "7001", "7002", "9999",
                            stdin=subprocess.PIPE, stdout=subprocess.PIPE)
            self.assertEqual(sink.stdout.readline().strip(), b"ready")
            td = TcpdumpLines(ns, ns.a)
            # tcpdump sees traffic for sure before the sniffer starts: probes on port 9999.
            end = time.time() + sl.BOUND
            while not td.packets() and time.time() < end:
                ns.python(ns.b, "import socket;socket.socket(socket.AF_INET,socket.SOCK_DGRAM)"
                          ".sendto(b'probe',('%s',9999))" % ns.A_IP)
                time.sleep(0.2)
            self.assertTrue(td.packets(), "".join(td.err))
            wait_stable(lambda: len(td.packets()))
            probes = len(td.packets())

            with sl.Sniffer([], netns=ns.a) as s:
                s.wait_for("start sniffer\n\n" + "-" * 65 + "\n")
                self.assertIn("filter_1: protocol=all src=0.0.0.0:0 dest=0.0.0.0:0\n", s.text())
                ns.python(ns.b, SEND, ns.A_IP, 7001, 7002, 300)   # over the veth pair
                ns.python(ns.a, SEND, "127.0.0.1", 7001, 7002, 100)  # on loopback
                seen = wait_stable(lambda: len(td.packets()))
                printed = wait_stable(lambda: len(re.findall(r"\n\d\d:\d\d:\d\d,\d\d\d \[", s.text())))
                out = s.stop()
            theirs = seen - probes
            self.assertEqual(sl.total(out), theirs, "".join(td.err))
            self.assertGreater(theirs, 200)
            self.assertEqual(printed, theirs)
            sl.assert_normal_terminal(self, s)
            sink.stdin.close()

    def test_quiet_interface_ends_on_ctrl_c(self):
        # Nothing at all flows in a fresh namespace: the capture thread still sees the stop.
        with sl.NetNs() as ns:
            with sl.Sniffer(["-p", "3"], netns=ns.b) as s:
                out = s.stop()
            self.assertIn("total packet count: 0\n", out)
            self.assertEqual(s.exit_code(), 0)
            sl.assert_normal_terminal(self, s)

    def test_log_option_writes_owner_only_daily_file(self):
        port = sl.free_port(udp=True)
        with tempfile.TemporaryDirectory(prefix="zelsniff-log-") as out_dir:
            # A /home of the test's own; the log is copied out before the namespace goes.
            prefix = ["unshare", "-m", "--propagation", "private", "sh", "-c",
                      'mount -t tmpfs none /home && "$0" "$@"; rc=$?; cp -a /home/Karvento "%s"/; exit $rc' % out_dir]
            with sl.Sniffer(["-p", "3", "-pd", port, "-log"], prefix=prefix) as s:
                s.wait_for("start sniffer\n\n" + "-" * 65 + "\n")
                inst = s.instance()
                self.assertIn("start logger: /home/Karvento/ZelSniff/log/\n", s.text())
                ns_payload = b"\x01\x02log line payload that is long enough to be cut on the console"
                tx = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
                for _ in range(3):
                    tx.sendto(ns_payload, ("127.0.0.1", port))
                tx.close()
                s.wait_for("] : ", 10)
                time.sleep(0.3)
                out = s.stop()
            self.assertGreaterEqual(inst, 1)
            logdir = os.path.join(out_dir, "Karvento", "ZelSniff", "log")
            names = os.listdir(logdir)
            self.assertEqual(len(names), 1, names)
            self.assertRegex(names[0], r"^0_\d{4}_\d\d_\d\d\.log$")  # instance 0 with -log
            path = os.path.join(logdir, names[0])
            for d in (os.path.join(out_dir, "Karvento"), os.path.join(out_dir, "Karvento", "ZelSniff"), logdir):
                self.assertEqual(stat.S_IMODE(os.stat(d).st_mode), 0o700, d)
            self.assertEqual(stat.S_IMODE(os.stat(path).st_mode), 0o600)
            with open(path, "rb") as f:
                data = f.read()
            self.assertNotIn(b"\n", data.replace(b"\r\n", b""))
            lines = data.decode("latin-1").split("\r\n")
            self.assertIn("start logger: /home/Karvento/ZelSniff/log/", lines)
            pkt = [l for l in lines if re.match(r"\d\d:\d\d:\d\d,\d\d\d \[", l)]
            self.assertEqual(len(pkt), 3)
            for l in pkt:
                self.assertTrue(l.endswith(ns_payload.hex().upper()), l)  # whole, not cut
                self.assertIn(l[:50] + "...\n", out)
            self.assertIn("total packet count: 3", lines)
            self.assertEqual(lines[-2], "Zel-Sniff Terminated - press any key")
            self.assertEqual(lines[-1], "")
            sl.assert_normal_terminal(self, s)


if __name__ == "__main__":
    unittest.main()
