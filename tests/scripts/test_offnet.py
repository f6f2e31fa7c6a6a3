"""The suite's sending programs keep quiet while sending is off: zeltoolbox with a ping list of
hosts on other networks (IPv4 private, documentation and public ranges, IPv6, a host name;
probes, ARP, name look-ups, Nagios and mail configured) and the automatic run off, zelrack with
TCP and UDP clients and a TCP server toward such hosts and no auto-connect, zelclient whose
stored peer is such a host and which is not told to connect, and zelserver on its defaults. All
four run in a network namespace of the test's own whose only way out is a veth pair into a
second namespace that forwards nothing; a capture there sees every packet that tries to leave
loopback, name queries included (the namespace's resolver is the trap). Each program runs past
its first timer ticks and is closed with SIGTERM; the capture must be empty.

Runs as root (namespaces, the toolbox); skipped otherwise."""
import os
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from test_toolbox_files import group, pinglist  # noqa: E402
from zelclientlib import ZelClient  # noqa: E402
from zelserverlib import BOUND, ZelRack, ZelServer, ZelToolbox, write_ini  # noqa: E402

# Hosts that nothing may reach from here. 192.0.2.0/24 and 2001:db8::/32 are documentation
# ranges; the others stand for a private network and a public host.
FAR_V4 = ["10.20.30.40", "192.168.77.5", "192.0.2.10", "138.201.0.9", "172.16.9.9"]
FAR_V6 = "2001:db8::5"
FAR_NAME = "monitor.example.org"


def ip_num(text):
    a, b, c, d = (int(x) for x in text.split("."))
    return (a << 24) | (b << 16) | (c << 8) | d


def run_programs(seconds):
    """Inside the namespace: each program started, left running for seconds, closed."""
    failures = []
    # The toolbox: every kind of entry, probes, ARP and name look-ups set, the automatic run off.
    entries = []
    for i, a in enumerate(FAR_V4):
        entries.append([("ipAddr", a), ("bActive", "1"), ("bActivePing", "1"), ("bArp", "1"), ("bResolve", "1"),
                        ("bActiveIp", "1"), ("ipPort", str(80 + i)), ("ipProtocol", str(i % 3))])
    entries.append([("IpAddrType", "1"), ("sIp6", FAR_V6), ("bActive", "1"), ("bActivePing", "1")])
    entries.append([("IpAddrType", "2"), ("sUri", FAR_NAME), ("bActive", "1"), ("bActivePing", "1")])
    text = pinglist(group("far", [("bAuto", "0"), ("iInterval", "1"), ("bSeconds", "1")], entries))
    tb = ZelToolbox(settings={"General": {"PingAuto": "0"},
                              "Monitoring": {"Nagios_Act": "1", "Nagios_Url": "http://192.0.2.50/nagios/cmd"}},
                    pinglist=text)
    rack = ZelRack()
    rack.write_rack_list([(0, "far", [
        {"ID": 1, "clientType": 0, "conn_ipProt": 1, "conn_destAddr": ip_num(FAR_V4[0]), "conn_destPort": 5000},
        {"ID": 2, "clientType": 0, "conn_ipProt": 0, "conn_destAddr": ip_num(FAR_V4[2]), "conn_destPort": 5001},
        {"ID": 3, "clientType": 1, "conn_ipProt": 1, "conn_destAddr": ip_num(FAR_V4[3]), "conn_destPort": 5002},
    ])])
    client = ZelClient(protocol=1, port=5003, clsvr={"IpAddr": ip_num(FAR_V4[1])})
    server = ZelServer(protocol=1)
    programs = [("zeltoolbox", tb), ("zelrack", rack), ("zelclient", client), ("zelserver", server)]
    try:
        for name, p in programs:
            try:
                p.start()
            except Exception as e:  # a start that fails is a failure of this test, not a leak
                failures.append("%s did not start: %s" % (name, e))
        time.sleep(seconds)
        for name, p in programs:
            if p.proc is not None and p.proc.poll() is None:
                rc = p.stop()
                if rc != 0:
                    failures.append("%s ended with %s" % (name, rc))
            elif p.proc is not None:
                failures.append("%s ended by itself with %s" % (name, p.proc.returncode))
    finally:
        for _, p in programs:
            p.cleanup()
    return failures


class Namespaces:
    """The programs' namespace (10.254.97.1/30 and fd00:97::1/64, default routes via the trap)
    and the trap (10.254.97.2, fd00:97::2), which forwards nothing and answers nothing."""

    def __init__(self):
        tag = "%d" % os.getpid()
        self.run_ns, self.trap_ns = "zoffr" + tag, "zofft" + tag
        self.dev_r, self.dev_t = "zor" + tag[-8:], "zot" + tag[-8:]
        self.etc = "/etc/netns/" + self.run_ns
        self.capture = tempfile.NamedTemporaryFile(suffix=".pcap", delete=False).name
        self.dump = None
        try:
            self.sh("ip", "netns", "add", self.run_ns)
            self.sh("ip", "netns", "add", self.trap_ns)
            self.sh("ip", "link", "add", self.dev_r, "netns", self.run_ns, "type", "veth", "peer", "name", self.dev_t,
                    "netns", self.trap_ns)
            for ns, dev, v4, v6 in ((self.run_ns, self.dev_r, "10.254.97.1/30", "fd00:97::1/64"),
                                    (self.trap_ns, self.dev_t, "10.254.97.2/30", "fd00:97::2/64")):
                self.ns(ns, "sysctl", "-qw", "net.ipv6.conf.all.disable_ipv6=0")
                self.ns(ns, "ip", "link", "set", "lo", "up")
                self.ns(ns, "ip", "addr", "add", v4, "dev", dev)
                self.ns(ns, "ip", "-6", "addr", "add", v6, "dev", dev, "nodad")
                self.ns(ns, "ip", "link", "set", dev, "up")
            self.ns(self.run_ns, "ip", "route", "add", "default", "via", "10.254.97.2")
            self.ns(self.run_ns, "ip", "-6", "route", "add", "default", "via", "fd00:97::2")
            # Name look-ups go to the trap too, so a query for a list host shows in the capture.
            os.makedirs(self.etc, exist_ok=True)
            with open(os.path.join(self.etc, "resolv.conf"), "w") as f:
                f.write("nameserver 10.254.97.2\noptions timeout:1 attempts:1\n")
            with open(os.path.join(self.etc, "hosts"), "w") as f:
                f.write("127.0.0.1 localhost\n::1 localhost\n")
            # Everything the programs' end sends: not what the kernel says of itself on the link
            # (neighbour and router discovery, multicast listener reports).
            self.dump = subprocess.Popen(
                ["ip", "netns", "exec", self.trap_ns, "tcpdump", "-i", self.dev_t, "-n", "-U", "-w", self.capture,
                 "inbound and not arp and not igmp"],
                stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
            deadline = time.monotonic() + BOUND
            while time.monotonic() < deadline and b"listening" not in self._peek_stderr():
                time.sleep(0.1)
        except Exception:
            self.close()
            raise

    def _peek_stderr(self):
        os.set_blocking(self.dump.stderr.fileno(), False)
        try:
            self._err = getattr(self, "_err", b"") + (self.dump.stderr.read() or b"")
        except (BlockingIOError, TypeError):
            pass
        return getattr(self, "_err", b"")

    @staticmethod
    def sh(*cmd):
        subprocess.run(cmd, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, timeout=BOUND)

    def ns(self, ns, *cmd):
        self.sh("ip", "netns", "exec", ns, *cmd)

    def packets(self):
        """Stops the capture; every packet seen, as tcpdump prints it."""
        time.sleep(1)
        self.dump.terminate()
        self.dump.wait(BOUND)
        out = subprocess.run(["tcpdump", "-n", "-r", self.capture], capture_output=True, text=True, timeout=BOUND)
        link_talk = ("multicast listener report", "neighbor solicitation", "neighbor advertisement",
                     "router solicitation")
        return [l for l in out.stdout.splitlines() if l.strip() and not any(t in l for t in link_talk)]

    def close(self):
        if self.dump is not None and self.dump.poll() is None:
            self.dump.kill()
            self.dump.wait()
        for ns in (self.run_ns, self.trap_ns):
            subprocess.run(["ip", "netns", "del", ns], stderr=subprocess.DEVNULL)
        shutil.rmtree(self.etc, ignore_errors=True)
        try:
            os.unlink(self.capture)
        except OSError:
            pass


@unittest.skipUnless(os.geteuid() == 0 and shutil.which("tcpdump") and shutil.which("ip"),
                     "needs root, ip and tcpdump (network namespaces and a capture)")
class NothingLeavesWhileSendingIsOff(unittest.TestCase):
    def test_the_sending_programs_send_nothing_to_the_hosts_of_their_lists(self):
        nets = Namespaces()
        self.addCleanup(nets.close)
        # The programs run in the namespace: this script started again there.
        p = subprocess.run(["ip", "netns", "exec", nets.run_ns, sys.executable, os.path.abspath(__file__),
                            "--inside"], capture_output=True, text=True, timeout=BOUND * 4)
        self.assertEqual(p.returncode, 0, p.stdout + p.stderr)
        self.assertEqual(nets.packets(), [])


if __name__ == "__main__":
    if sys.argv[1:] == ["--inside"]:
        problems = run_programs(6)
        print("\n".join(problems))
        sys.exit(1 if problems else 0)
    unittest.main()
