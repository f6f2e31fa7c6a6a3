"""zelserver's log under a burst: a peer sends 100 MiB at once with the default log settings
(traffic lines with hex and text). The daily log file keeps the peer's connect and disconnect
lines, and tells the traffic lines the log queue dropped by "<n> log lines dropped" lines whose
counts and the received bytes of the stored "rcvd" lines add up to what the peer sent (when the
writer keeps up, every byte has its "rcvd" line and no drop is told)."""
import os
import re
import sys
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from zelserverlib import BOUND, ZelServer, connect  # noqa: E402

BURST = 100 * 1024 * 1024
# The most one received block (one "rcvd" line) holds: the stream chunk of the socket layer.
CHUNK_MAX = 1 << 20
HEAD = re.compile(rb"^\d\d:\d\d:\d\d,\d\d\d \[(sys|err|wrn|inf|dbg)\] (.*)$")


def scan(server):
    """The daily files' lines as (tag, head) with only the start of each line decoded: the
    traffic lines of this burst are megabytes long."""
    out = []
    for name in sorted(server.log_files()):
        with open(name, "rb") as f:
            for raw in f.read().split(b"\r\n"):
                if not raw:
                    continue
                m = HEAD.match(raw[:300])
                out.append((m.group(1).decode(), m.group(2).decode("utf-8", "replace")) if m else (None, raw[:300]))
    return out


class LogBurst(unittest.TestCase):
    def test_burst_keeps_status_lines_and_counts_the_dropped(self):
        s = ZelServer(protocol=1)
        self.addCleanup(s.cleanup)
        s.start("-AUTO")
        s.wait_listening()
        c = connect(s.port)
        me = "127.0.0.1.%d" % c.getsockname()[1]
        block = bytes(range(32, 127)) * (BURST // 95) + b"x" * (BURST % 95)
        self.assertEqual(len(block), BURST)
        c.settimeout(BOUND * 4)
        c.sendall(block)
        c.close()
        s.wait_log(re.escape(me) + r" Socket closed$", bound=BOUND * 4)
        # Everything still queued is written when the program ends.
        self.assertEqual(s.stop(), 0, s.stderr_text())

        lines = scan(s)
        heads = [h for _, h in lines]
        rx_joined = re.compile(r"^\[\d+\]-" + re.escape(me) + r" Client joined$")
        rx_closed = re.compile(r"^\[\d+\]-" + re.escape(me) + r" Socket closed$")
        rx_rcvd = re.compile(r"^\[\d+\]-" + re.escape(me) + r" rcvd: \[(\d+)\] ")
        rx_dropped = re.compile(r"^(\d+) log lines dropped$")
        joined = [i for i, h in enumerate(heads) if rx_joined.match(h)]
        closed = [i for i, h in enumerate(heads) if rx_closed.match(h)]
        self.assertEqual(len(joined), 1, heads[:20])
        self.assertEqual(len(closed), 1, heads[-20:])
        rcvd = [(i, int(m.group(1))) for i, m in ((i, rx_rcvd.match(h)) for i, h in enumerate(heads)) if m]
        dropped = [(i, lines[i][0], int(m.group(1)))
                   for i, m in ((i, rx_dropped.match(h)) for i, h in enumerate(heads)) if m]
        # The status lines frame the traffic lines.
        self.assertTrue(all(joined[0] < i < closed[0] for i, _ in rcvd))
        self.assertTrue(all(tag == "wrn" for _, tag, _ in dropped))
        told = sum(n for _, _, n in dropped)
        stored = sum(n for _, n in rcvd)
        self.assertTrue(all(0 < n <= CHUNK_MAX for _, n in rcvd))
        # Each dropped line stood for 1 to CHUNK_MAX of the bytes missing from the stored lines.
        # Whether the queue overflows at all depends on how fast the peer's bytes come in (on a
        # busy machine the writer may keep up): then every byte has its line and none is told.
        missing = BURST - stored
        self.assertGreaterEqual(missing, 0)
        if missing == 0:
            self.assertEqual(told, 0)
        else:
            self.assertLessEqual(-(-missing // CHUNK_MAX), told)
            self.assertLessEqual(told, missing)
        # No other line was dropped: nothing but this peer's traffic went through the log.
        others = [h for h in heads if "rcvd: [" in h and not rx_rcvd.match(h)]
        self.assertEqual(others, [])


if __name__ == "__main__":
    unittest.main()
