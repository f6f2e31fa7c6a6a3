"""Runs the real zelclient for black-box tests: a temporary HOME with the settings files the
test writes, offscreen, and the daily log file it writes (read back line by line)."""
import configparser
import glob
import os
import re
import signal
import subprocess
import tempfile
import time

from zelserverlib import BOUND, bin_dir, free_port, test_instance, write_ini  # noqa: F401


class ZelClient:
    """One home with its settings; start() runs zelclient there."""

    def __init__(self, instance=None, protocol=1, port=None, client=None, clsvr=None, log=None, home=None):
        self.tmp = None
        if home is None:
            self.tmp = tempfile.TemporaryDirectory(prefix="zelclient-")
            home = self.tmp.name
        self.home = home
        self.instance = instance if instance is not None else test_instance()
        self.port = port if port is not None else free_port(udp=(protocol == 0))
        self.conf = os.path.join(self.home, "Karvento", "ZelClient")
        self.logdir = os.path.join(self.home, "clientlog")
        os.makedirs(self.conf, exist_ok=True)
        os.makedirs(self.logdir, exist_ok=True)
        n = self.instance
        if clsvr is not False:
            general = {"IpProtocol": protocol, "IpPort": self.port, "IpAddr": 2130706433}
            general.update(clsvr or {})
            write_ini(os.path.join(self.conf, "ZelClSvr_%d.ini" % n), {"General": general})
        logkeys = {"LogPath": self.logdir + "/", "EntryHex": 1, "EntryStr": 1, "LogLevel": 3}
        logkeys.update(log or {})
        write_ini(os.path.join(self.conf, "log_%d.ini" % n), {"General": logkeys})
        if client:
            write_ini(self.ini_path(), {"General": client})
        self.proc = None
        self.stderr = None

    def ini_path(self):
        return os.path.join(self.conf, "ZelClient_%d.ini" % self.instance)

    def env(self):
        return dict(os.environ, HOME=self.home, QT_QPA_PLATFORM="offscreen",
                    XDG_CONFIG_HOME=os.path.join(self.home, ".config"))

    def start(self, *args, instance_arg=True):
        argv = [os.path.join(bin_dir(), "zelclient")]
        if instance_arg:
            argv += ["-I", str(self.instance)]
        argv += [str(a) for a in args]
        self.stderr = tempfile.TemporaryFile()
        self.proc = subprocess.Popen(argv, stdout=subprocess.DEVNULL, stderr=self.stderr, env=self.env())
        return self

    def run_refused(self, *args):
        argv = [os.path.join(bin_dir(), "zelclient")] + [str(a) for a in args]
        p = subprocess.run(argv, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, env=self.env(),
                           timeout=BOUND)
        return p.returncode, p.stderr.decode("utf-8", "replace")

    def log_lines(self):
        lines = []
        for f in sorted(glob.glob(os.path.join(self.logdir, "*.log"))):
            with open(f, "rb") as fh:
                lines += fh.read().decode("utf-8", "replace").split("\r\n")
        return [l for l in lines if l]

    def wait_log(self, pattern, count=1, bound=BOUND):
        rx = re.compile(pattern)
        deadline = time.monotonic() + bound
        while True:
            hits = [l for l in self.log_lines() if rx.search(l)]
            if len(hits) >= count:
                return hits
            if time.monotonic() > deadline or (self.proc and self.proc.poll() is not None):
                raise AssertionError("waited in vain for %r (%d/%d); last lines: %r; stderr: %s"
                                     % (pattern, len(hits), count, self.log_lines()[-15:], self.stderr_text()))
            time.sleep(0.1)

    def stderr_text(self):
        if not self.stderr or self.stderr.closed:
            return ""
        self.stderr.seek(0)
        return self.stderr.read().decode("utf-8", "replace")

    def stop(self, sig=signal.SIGTERM):
        if not self.proc:
            return None
        if self.proc.poll() is None:
            self.proc.send_signal(sig)
        try:
            rc = self.proc.wait(BOUND * 2)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            rc = self.proc.wait()
        return rc

    def cleanup(self):
        self.stop()
        if self.stderr and not self.stderr.closed:
            self.stderr.close()
        if self.tmp:
            self.tmp.cleanup()

    def settings(self):
        cp = configparser.RawConfigParser(strict=True)
        cp.optionxform = str
        cp.read(self.ini_path())
        return cp
