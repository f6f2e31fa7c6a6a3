"""zelserver on a serial line: a socat pty pair stands in for the hardware, the device path is
typed as in the serial settings. A received burst is logged without a peer prefix, and AYT
goes out on the line."""
import os
import re
import shutil
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from zelserverlib import BOUND, ZelServer  # noqa: E402


class PtyPair:
    def __init__(self):
        self.proc = subprocess.Popen(["socat", "-d", "-d", "pty,raw,echo=0", "pty,raw,echo=0"],
                                     stderr=subprocess.PIPE, stdout=subprocess.DEVNULL)
        self.paths = []
        deadline = time.monotonic() + BOUND
        while len(self.paths) < 2 and time.monotonic() < deadline:
            line = self.proc.stderr.readline().decode()
            m = re.search(r"PTY is (\S+)", line)
            if m:
                self.paths.append(m.group(1))
        if len(self.paths) < 2:
            raise AssertionError("socat gave no pty pair")

    def close(self):
        self.proc.terminate()
        self.proc.wait(BOUND)
        self.proc.stderr.close()


@unittest.skipUnless(shutil.which("socat"), "socat missing")
class SerialLine(unittest.TestCase):
    def start(self, clsvr=None):
        self.pair = PtyPair()
        self.addCleanup(self.pair.close)
        dev, self.peer = self.pair.paths
        s = ZelServer(protocol=4, clsvr=clsvr, server={
            "Serial": {"BaudRate": 13, "DataBits": 0, "StopBits": 0, "Parity": 0, "FlowCtrl": 0,
                       "Device": dev, "LineCrLf": 0, "RcvTimeOut": 1000}})
        self.addCleanup(s.cleanup)
        s.start("-AUTO")
        s.wait_log(r"\[inf\] Serial-Port " + re.escape(dev) + r" connected$")
        return s

    def test_received_burst_is_logged_without_peer(self):
        s = self.start()
        fd = os.open(self.peer, os.O_RDWR | os.O_NOCTTY)
        self.addCleanup(os.close, fd)
        os.write(fd, b"hello")
        hit = s.wait_log(r"rcvd: \[")[0]
        self.assertRegex(hit, r"^\d\d:\d\d:\d\d,\d\d\d \[inf\] rcvd: \[5\] 68656C6C6F hello$")

    def test_ayt_goes_out_on_the_line(self):
        s = self.start(clsvr={"AutoAyt": 1, "AytMsg": "AYT", "AytText": 1, "AytTime": 500})
        fd = os.open(self.peer, os.O_RDWR | os.O_NOCTTY)
        self.addCleanup(os.close, fd)
        buf = b""
        deadline = time.monotonic() + BOUND
        while len(buf) < 6 and time.monotonic() < deadline:
            import select
            r, _, _ = select.select([fd], [], [], 1.0)
            if r:
                buf += os.read(fd, 100)
        self.assertTrue(buf.startswith(b"AYTAYT"), buf)
        s.wait_log(r"\[inf\] send: \[3\] 415954 AYT$")


if __name__ == "__main__":
    unittest.main()
