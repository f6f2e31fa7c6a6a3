"""The real zeltoolbox pinging loopback (as root, offscreen): an automatic group of 20 entries
every 5 s with IniPingThreads 5 (every entry answers in every run, no sample of the program's
thread count passes its idle count plus 5), IPv4, IPv6 in the compressed form and a host name
answered, the results written to the ping list at the end, and a close while 39 passes run."""
import os
import re
import sys
import time
import unittest
import xml.etree.ElementTree as ET

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from test_toolbox_files import group, pinglist  # noqa: E402
from zelserverlib import ZelToolbox  # noqa: E402

BOUND = 60.0


def threads(pid):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("Threads:"):
                return int(line.split()[1])
    return 0


def entry(addr, **fields):
    items = {"ipAddr": addr, "bActive": "1", "bActivePing": "1", "iCount": "1", "iTimeout": "2000"}
    items.update(fields)
    return list(items.items())


@unittest.skipUnless(os.geteuid() == 0, "the toolbox runs as root only (and raw ICMP needs it)")
class PingRuns(unittest.TestCase):
    def start(self, text, threads_max=50):
        tb = ZelToolbox(settings={"General": {"IniPingThreads": str(threads_max), "PingAuto": "1",
                                              "IniPingPreTime": "100"}}, pinglist=text)
        self.addCleanup(tb.cleanup)
        tb.start()
        return tb

    def runs(self, tb, count):
        return tb.wait_log(r"\] stop ping$", count=count, bound=BOUND)

    def test_automatic_group_every_5_s_within_the_thread_limit(self):
        addrs = ["127.0.2.%d" % i for i in range(1, 21)]
        text = pinglist(group("loop", [("bAuto", "1"), ("iInterval", "5"), ("bSeconds", "1")],
                              [entry(a) for a in addrs]))
        tb = self.start(text, threads_max=5)
        pid = tb.proc.pid
        self.runs(tb, 1)
        # The idle count between runs: the threads seen for a while after a run has ended (the
        # next one starts 5 s after this one began).
        idle = max(threads(pid) for _ in range(10) if time.sleep(0.05) is None)
        peak = 0
        deadline = time.monotonic() + BOUND
        while time.monotonic() < deadline:
            peak = max(peak, threads(pid))
            if len([l for l in tb.log_lines() if l.endswith("] stop ping")]) >= 3:
                break
            time.sleep(0.005)
        self.runs(tb, 3)
        self.assertLessEqual(peak, idle + 5, "idle %d, peak %d" % (idle, peak))
        lines = tb.log_lines()
        for a in addrs:
            hits = [l for l in lines if l.endswith("] ICMP-ping : %s result=1/1/0" % a)]
            self.assertGreaterEqual(len(hits), 3, "%s\n%s" % (a, "\n".join(lines[-200:])))
        starts = [l for l in lines if re.search(r"\] ping : 127\.0\.2\.\d+ : thread start$", l)]
        self.assertGreaterEqual(len(starts), 60)
        self.assertEqual(tb.stop(), 0, tb.stderr_text())
        # An entry whose pass of a fourth run had begun when the close came holds that pass's
        # counts so far; every other entry holds its last whole pass.
        lines = tb.log_lines()
        last_stop = max(i for i, l in enumerate(lines) if l.endswith("] stop ping"))
        cut = {m.group(1) for l in lines[last_stop + 1:]
               for m in [re.search(r"\] ping : (127\.0\.2\.\d+) : thread start$", l)] if m}
        root = ET.parse(tb.ping_path()).getroot()
        checked = 0
        for e in root.iter("PingEntry"):
            addr = e.findtext("ipAddr")
            if addr in cut:
                continue
            checked += 1
            self.assertEqual(e.findtext("res_successCount"), "1", addr)
            self.assertEqual(e.findtext("res_pingCount"), "1", addr)
        self.assertGreater(checked, 0)

    def test_ipv4_ipv6_and_name_entries_answer(self):
        text = pinglist(group("kinds", [("bAuto", "1"), ("iInterval", "60"), ("bSeconds", "1")], [
            entry("127.0.3.1", iCount="3"),
            entry("0.0.0.0", IpAddrType="1", sIp6="::1"),
            entry("0.0.0.0", IpAddrType="2", sUri="localhost"),
        ]))
        tb = self.start(text)
        self.runs(tb, 1)
        lines = tb.log_lines()
        for tail in ("ICMP-ping : 127.0.3.1 result=3/3/0", "ICMP-ping : ::1 result=1/1/0",
                     "ICMP-ping : localhost [127.0.0.1] result=1/1/0"):
            self.assertTrue(any(l.endswith("] " + tail) for l in lines), tail)
        self.assertEqual(tb.stop(), 0, tb.stderr_text())

    def test_close_during_a_run_ends_cleanly(self):
        text = pinglist(group("long", [("bAuto", "1"), ("iInterval", "60"), ("bSeconds", "1")],
                              [entry("127.0.5.%d" % i, iCount="20") for i in range(1, 40)]))
        tb = self.start(text, threads_max=0)
        tb.wait_log(r"\] ping : 127\.0\.5\.39 : thread start$", bound=BOUND)
        self.assertEqual(tb.stop(), 0, tb.stderr_text())
        root = ET.parse(tb.ping_path()).getroot()
        self.assertEqual(len(list(root.iter("PingEntry"))), 39)


if __name__ == "__main__":
    unittest.main()
