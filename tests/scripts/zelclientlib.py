"""Runs the real zelclient for black-box tests: a temporary HOME with the settings files the
test writes, offscreen, and the daily log file it writes (read back line by line)."""
import os
import tempfile

from zelserverlib import BOUND, ZelProgram, bin_dir, free_port, test_instance, write_ini  # noqa: F401


class ZelClient(ZelProgram):
    """One home with its settings; start() runs zelclient there."""

    PROGRAM = "zelclient"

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
        self.write_inis(protocol, clsvr, log)
        if client:
            write_ini(self.ini_path(), {"General": client})
        self.proc = None
        self.stderr = None

    def ini_path(self):
        return os.path.join(self.conf, "ZelClient_%d.ini" % self.instance)

    def start(self, *args, instance_arg=True):
        self.spawn(args, instance_arg)
        return self
