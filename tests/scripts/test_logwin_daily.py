"""zelhost with --log: the daily log file unit, without any window or display, writes every
line into the daily log file of instance 1 under the temporary HOME, with CR LF line ends; real
peers send blocks over TCP and UDP, a log INI moves the daily file to another directory, the
closing line comes last, and a new daily file hands the older ones to the upkeep pass. With --gui
the log window writes the same file."""
import datetime
import glob
import os
import re
import signal
import socket
import subprocess
import sys
import tempfile
import time
import unittest
import zipfile

sys.path.insert(0, os.path.dirname(__file__))
from zelhostlib import BOUND, bin_dir, free_port  # noqa: E402

LINE = re.compile(r"^\d\d:\d\d:\d\d,\d{3} \[inf\] (.*)$")


class LoggedHost:
    """zelhost --log in a temporary HOME prepared before the start."""

    def __init__(self, home, *args, gui=False):
        # Without --gui no display is touched: a platform that does not exist must not matter.
        env = dict(os.environ, HOME=home, QT_QPA_PLATFORM="offscreen" if gui else "zel-no-such-platform")
        env.pop("XDG_CONFIG_HOME", None)
        env.pop("DISPLAY", None)
        env.pop("WAYLAND_DISPLAY", None)
        self.err = tempfile.TemporaryFile()
        self.proc = subprocess.Popen([os.path.join(bin_dir(), "zelhost"), "--gui" if gui else "--log",
                                      *map(str, args)],
                                     stdout=subprocess.DEVNULL, stderr=self.err, env=env)

    def stop(self):
        if self.proc.poll() is None:
            self.proc.send_signal(signal.SIGTERM)
        try:
            return self.proc.wait(BOUND)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            return self.proc.wait()
        finally:
            self.err.close()


def daily_text(log_dir):
    """All daily files of instance 1 (a run may cross midnight), oldest first, as bytes."""
    files = sorted(glob.glob(os.path.join(log_dir, "1_????_??_??.log")))
    return b"".join(open(f, "rb").read() for f in files), files


def wait_for_text(log_dir, needle, count=1):
    deadline = time.monotonic() + BOUND
    while time.monotonic() < deadline:
        data, _ = daily_text(log_dir)
        if data.count(needle) >= count:
            return data
        time.sleep(0.05)
    raise AssertionError("not in the daily log within the bound: %r; have %r"
                         % (needle, daily_text(log_dir)[0][-400:]))


class DailyLogFile(unittest.TestCase):
    def setUp(self):
        self.home = tempfile.TemporaryDirectory(prefix="logwin-")
        self.addCleanup(self.home.cleanup)
        self.cfg = os.path.join(self.home.name, "Karvento", "ZelServer")

    def check_lines(self, data):
        self.assertTrue(data.endswith(b"\r\n"))
        lines = data.split(b"\r\n")[:-1]
        for raw in lines:
            self.assertNotIn(b"\n", raw)
            self.assertRegex(raw.decode("utf-8"), LINE)
        return [LINE.match(l.decode("utf-8")).group(1) for l in lines]

    def test_tcp_traffic_reaches_the_daily_file(self):
        self.run_tcp_traffic(gui=False)

    def test_log_window_writes_the_same_file(self):
        self.run_tcp_traffic(gui=True)

    def run_tcp_traffic(self, gui):
        port = free_port()
        host = LoggedHost(self.home.name, "--tcp", port, gui=gui)
        log_dir = os.path.join(self.cfg, "Log_1")
        try:
            wait_for_text(log_dir, b"Listening")
            blocks = [b"alpha", bytes(range(256)), "grüße".encode("utf-8")]
            with socket.create_connection(("127.0.0.1", port), timeout=BOUND) as a, \
                    socket.create_connection(("127.0.0.1", port), timeout=BOUND) as b:
                for i, blk in enumerate(blocks):
                    (a if i % 2 == 0 else b).sendall(blk)
                    wait_for_text(log_dir, ("rcvd: [%d] %s" % (len(blk), blk.hex().upper())).encode())
        finally:
            rc = host.stop()
        self.assertEqual(rc, 0)
        data, files = daily_text(log_dir)
        today = datetime.date.today()
        names = {"1_%s.log" % d.strftime("%Y_%m_%d") for d in (today, today - datetime.timedelta(days=1))}
        self.assertTrue(set(os.path.basename(f) for f in files) <= names, files)
        texts = self.check_lines(data)
        rcvd = [t for t in texts if "rcvd: " in t]
        self.assertEqual(len(rcvd), 3)
        self.assertTrue(all(re.match(r"^\[\d+\]-127\.0\.0\.1\.\d+ rcvd: \[\d+\] [0-9A-F]+$", t) for t in rcvd), rcvd)
        self.assertEqual(len([t for t in texts if t.endswith("Client joined")]), 2)
        self.assertEqual(texts[-1], "Zel-Server do close")

    def test_log_ini_moves_the_file_and_a_restart_appends(self):
        other = os.path.join(self.home.name, "my logs")
        os.makedirs(other)
        os.makedirs(self.cfg)
        ini = os.path.join(self.cfg, "log_1.ini")
        with open(ini, "w") as f:
            f.write("[General]\nLogPath=%s\nLogLevel=3\n" % other)
        for run in range(2):
            port = free_port(udp=True)
            host = LoggedHost(self.home.name, "--udp", port)
            try:
                wait_for_text(other, b"] Listening\r\n", run + 1)
                with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as s:
                    s.sendto(b"run%d" % run, ("127.0.0.1", port))
                    wait_for_text(other, ("rcvd: [4] %s" % (b"run%d" % run).hex().upper()).encode())
            finally:
                self.assertEqual(host.stop(), 0)
        data, _ = daily_text(other)
        texts = self.check_lines(data)
        self.assertEqual([t for t in texts if t == "Zel-Server do close"], ["Zel-Server do close"] * 2)
        self.assertLess(texts.index("Zel-Server do close"), [i for i, t in enumerate(texts) if "rcvd: [4] 72756E31" in t][0])
        # Nothing went to the default directory, and the INI is left as it was.
        self.assertEqual(daily_text(os.path.join(self.cfg, "Log_1"))[1], [])
        with open(ini) as f:
            self.assertEqual(f.read(), "[General]\nLogPath=%s\nLogLevel=3\n" % other)

    def test_new_daily_file_hands_older_ones_to_the_upkeep(self):
        log_dir = os.path.join(self.cfg, "Log_1")
        os.makedirs(log_dir)
        with open(os.path.join(self.cfg, "log_1.ini"), "w") as f:
            f.write("[General]\nZipArchive=1\n")
        old = os.path.join(log_dir, "1_2020_01_01.log")
        with open(old, "wb") as f:
            f.write(b"10:00:00,000 [inf] an old day\r\n")
        host = LoggedHost(self.home.name, "--tcp", free_port())
        try:
            wait_for_text(log_dir, b"Listening")
            zip_name = os.path.join(log_dir, "log_1_2020_01_01.zip")
            deadline = time.monotonic() + BOUND
            while time.monotonic() < deadline and (os.path.exists(old) or not os.path.exists(zip_name)):
                time.sleep(0.05)
        finally:
            self.assertEqual(host.stop(), 0)
        self.assertFalse(os.path.exists(old))
        with zipfile.ZipFile(zip_name) as z:
            self.assertEqual(z.read("1_2020_01_01.log"), b"10:00:00,000 [inf] an old day\r\n")


if __name__ == "__main__":
    unittest.main()
