"""Runs the real zelserver for black-box tests: a temporary HOME with the settings files the
test writes, offscreen, and the daily log file it writes (read back line by line)."""
import configparser
import glob
import os
import random
import re
import signal
import socket
import subprocess
import tempfile
import time

# The wait bound, the folder of the built programs and free ports are the host library's.
from zelhostlib import BOUND, bin_dir, free_port  # noqa: F401


def test_instance():
    """An instance number no other test (nor a user's first instances) is likely to hold."""
    return random.randint(1000, 9990)


def write_ini(path, sections):
    with open(path, "w") as f:
        for name, keys in sections.items():
            f.write("[%s]\n" % name)
            for k, v in keys.items():
                f.write("%s=%s\n" % (k, v))
            f.write("\n")


class ZelProgram:
    """What the runners of the programs share (a subclass sets PROGRAM, home, logdir, tmp, proc
    and stderr, and answers ini_path): the environment of a start, a start that must be
    refused, the lines of the daily log files, waiting for a line, standard error, the end by a
    signal and the settings file read back."""

    PROGRAM = None

    def write_inis(self, protocol, clsvr, log):
        """ZelClSvr_<n>.ini with the connection (none for clsvr False) and log_<n>.ini with the
        log keys, both updated by the test's own."""
        n = self.instance
        if clsvr is not False:
            general = {"IpProtocol": protocol, "IpPort": self.port, "IpAddr": 2130706433}
            general.update(clsvr or {})
            write_ini(os.path.join(self.conf, "ZelClSvr_%d.ini" % n), {"General": general})
        logkeys = {"LogPath": self.logdir + "/", "EntryHex": 1, "EntryStr": 1, "LogLevel": 3}
        logkeys.update(log or {})
        write_ini(os.path.join(self.conf, "log_%d.ini" % n), {"General": logkeys})

    def spawn(self, args, instance_arg):
        """Starts the program (with its instance number when instance_arg), standard error to
        a fresh temporary file."""
        argv = [os.path.join(bin_dir(), self.PROGRAM)]
        if instance_arg:
            argv += ["-I", str(self.instance)]
        argv += [str(a) for a in args]
        if self.stderr and not self.stderr.closed:
            self.stderr.close()
        self.stderr = tempfile.TemporaryFile()
        self.proc = subprocess.Popen(argv, stdout=subprocess.DEVNULL, stderr=self.stderr, env=self.env())

    def env(self):
        return dict(os.environ, HOME=self.home, QT_QPA_PLATFORM="offscreen",
                    XDG_CONFIG_HOME=os.path.join(self.home, ".config"))

    def run_refused(self, *args):
        """Runs a start that must end by itself; returns (exit code, stderr text)."""
        argv = [os.path.join(bin_dir(), self.PROGRAM)] + [str(a) for a in args]
        p = subprocess.run(argv, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, env=self.env(),
                           timeout=BOUND)
        return p.returncode, p.stderr.decode("utf-8", "replace")

    def log_files(self):
        return glob.glob(os.path.join(self.logdir, "*.log"))

    def log_lines(self):
        lines = []
        for f in sorted(self.log_files()):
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
        """Ends the program with the signal; returns its exit code (None when not started)."""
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


class ZelServer(ZelProgram):
    """One home with its settings; start() runs zelserver there."""

    PROGRAM = "zelserver"

    def __init__(self, instance=None, protocol=1, port=None, server=None, clsvr=None, log=None):
        self.tmp = tempfile.TemporaryDirectory(prefix="zelserver-")
        self.home = self.tmp.name
        self.instance = instance if instance is not None else test_instance()
        self.port = port if port is not None else free_port(udp=(protocol == 0))
        self.conf = os.path.join(self.home, "Karvento", "ZelServer")
        self.logdir = os.path.join(self.home, "log")
        os.makedirs(self.conf)
        os.makedirs(self.logdir)
        self.write_inis(protocol, clsvr or {}, log)
        if server:
            write_ini(self.ini_path(), server)
        self.proc = None
        self.stderr = None

    PER_INSTANCE = ("ZelClSvr_%d.ini", "log_%d.ini", "zelserver_%d.ini", "autolist_%d.xml", "seqlist_%d.xml")

    def relocate(self, n):
        """Moves the per-instance files the test wrote to instance n."""
        for pattern in self.PER_INSTANCE:
            old = os.path.join(self.conf, pattern % self.instance)
            if os.path.exists(old):
                os.rename(old, os.path.join(self.conf, pattern % n))
        self.instance = n

    def start(self, *args, instance_arg=True):
        """Starts zelserver; with instance_arg its own instance, moved to another number when
        a test running beside it holds that one."""
        for _ in range(10):
            self.spawn(args, instance_arg)
            if not instance_arg:
                return self
            deadline = time.monotonic() + BOUND
            while time.monotonic() < deadline and self.proc.poll() is None:
                if [l for l in self.log_lines() if " start application : " in l]:
                    return self
                time.sleep(0.05)
            if self.proc.poll() is None or "instance already running" not in self.stderr_text():
                return self
            self.proc.wait()
            for f in glob.glob(os.path.join(self.logdir, "*.log")):
                os.remove(f)
            self.relocate(test_instance())
        return self

    def log_files(self):
        return glob.glob(os.path.join(self.logdir, "*.log")) + glob.glob(os.path.join(self.conf, "Log_*", "*.log"))

    def wait_listening(self):
        self.wait_log(r"\[inf\] Listening$")

    def ini_path(self):
        return os.path.join(self.conf, "zelserver_%d.ini" % self.instance)

    def reg_xml(self):
        with open(os.path.join(self.home, ".config", "Karvento", "ZelServer", "reg.xml")) as f:
            return f.read()


def autolist(name, data, value, ackn=0):
    """An automatic-response list of one text entry: data answers every block holding value."""
    return ('<?xml version="1.0" encoding="UTF-8"?>\n<AutoResponseList><Auto_entry>'
            '<sName>%s</sName><sData>%s</sData><bAckn>%d</bAckn><bAndRuleList>1</bAndRuleList>'
            '<bText>1</bText><proc_idx>-1</proc_idx><RuleEntries><RuleEntry><resOP>6</resOP>'
            '<rulrType>1</rulrType><resValStr>%s</resValStr></RuleEntry></RuleEntries>'
            '</Auto_entry></AutoResponseList>\n') % (name, data, ackn, value)


def connect(port, host="127.0.0.1"):
    return socket.create_connection((host, port), timeout=BOUND)


def recv_until(s, n, bound=BOUND):
    s.settimeout(bound)
    buf = b""
    while len(buf) < n:
        chunk = s.recv(65536)
        if not chunk:
            break
        buf += chunk
    return buf


class ZelRack(ZelProgram):
    """One home for zelrack (the single instance 0) with the rack list the test writes, its
    own runtime folder (the instance lock), offscreen; start() runs the program there."""

    PROGRAM = "zelrack"

    def __init__(self):
        self.tmp = tempfile.TemporaryDirectory(prefix="zelrack-")
        self.home = self.tmp.name
        self.instance = 0
        self.conf = os.path.join(self.home, "Karvento", "ZelRack")
        self.logdir = os.path.join(self.conf, "Log_0")
        self.runtime = os.path.join(self.home, "rt")
        os.makedirs(self.conf)
        os.makedirs(self.runtime, mode=0o700)
        self.proc = None
        self.stderr = None

    def env(self):
        return dict(ZelProgram.env(self), XDG_RUNTIME_DIR=self.runtime)

    def start(self, *args):
        self.spawn(args, False)
        return self

    def wait_started(self):
        self.wait_log(r"\[inf\] start Zel-Rack$")

    def rack_list_path(self):
        return os.path.join(self.conf, "ZelRackList_0.xml")

    def write_rack_list(self, racks):
        """racks: a list of (number, name, [client dict, ...]); a client dict holds the
        elements of its entry (the defaults of a new UDP client for the rest)."""
        defaults = [("clientType", 0), ("sName", "RackSlot"), ("sAddInfo", ""), ("conn_bBind", 0),
                    ("bActive", 1), ("conn_bAutoConn", 0), ("conn_ipProt", 0), ("conn_destPort", 30000),
                    ("conn_bindPort", 0), ("conn_bindAddr", 2130706433), ("conn_destAddr", 2130706433),
                    ("conn_Reconnect", 0), ("conn_ReconnectTime", 500), ("conn_IpcId", ""), ("ayt_act", 0),
                    ("ayt_idx", -1), ("ayt_time", 1000), ("resp_act", 0)]
        out = ["<?xml version=\"1.0\" encoding=\"UTF-8\"?>", "<ZelRack>"]
        for number, name, clients in racks:
            out.append("<ZelRack_Entry><ID>%d</ID><sName>%s</sName><ZelRackClients>" % (number, name))
            for c in clients:
                out.append("<ZelRackClient_Entry><ID>%d</ID>" % c["ID"])
                for k, v in defaults:
                    out.append("<%s>%s</%s>" % (k, c.get(k, v), k))
                out.append("<resp_idx_list/><UdpDiscOnErr>0</UdpDiscOnErr></ZelRackClient_Entry>")
            out.append("</ZelRackClients></ZelRack_Entry>")
        out.append("</ZelRack>")
        with open(self.rack_list_path(), "w") as f:
            f.write("\n".join(out))

    def reg_xml(self):
        with open(os.path.join(self.home, ".config", "Karvento", "ZelRack", "reg.xml")) as f:
            return f.read()


class ZelToolbox(ZelProgram):
    """One home (and a private runtime folder for the instance lock) in which start() runs the
    real zeltoolbox as the single instance 0, offscreen; the test writes the settings, log and
    list files it needs first. The end is SIGTERM (stop())."""

    PROGRAM = "zeltoolbox"

    def __init__(self, settings=None, log=None, pinglist=None):
        self.tmp = tempfile.TemporaryDirectory(prefix="zeltoolbox-")
        self.home = self.tmp.name
        self.instance = 0
        self.runtime = os.path.join(self.home, "run")
        os.makedirs(self.runtime, mode=0o700)
        self.conf = os.path.join(self.home, "Karvento", "ZelToolbox")
        self.logdir = os.path.join(self.conf, "Log_0")
        if settings is not None or log is not None or pinglist is not None:
            os.makedirs(self.conf, exist_ok=True)
        if settings is not None:
            write_ini(self.ini_path(), settings)
        if log is not None:
            write_ini(os.path.join(self.conf, "log_0.ini"), {"General": log})
        if pinglist is not None:
            with open(self.ping_path(), "wb") as f:
                f.write(pinglist if isinstance(pinglist, bytes) else pinglist.encode("utf-8"))
        self.proc = None
        self.stderr = None

    def env(self):
        return dict(os.environ, HOME=self.home, QT_QPA_PLATFORM="offscreen", XDG_RUNTIME_DIR=self.runtime,
                    XDG_CONFIG_HOME=os.path.join(self.home, ".config"))

    def start(self, *args, wait=True):
        """Starts zeltoolbox; with wait until its log holds one "start application" more."""
        rx = r"\[inf\] start application$"
        seen = len([l for l in self.log_lines() if re.search(rx, l)])
        self.spawn(args, instance_arg=False)
        if wait:
            self.wait_log(rx, count=seen + 1)
        return self

    def run_as(self, prefix, *args):
        """Runs a start under a command prefix (setpriv ...) that must end by itself; returns
        (exit code, stderr text)."""
        argv = list(prefix) + [os.path.join(bin_dir(), self.PROGRAM)] + [str(a) for a in args]
        p = subprocess.run(argv, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, env=self.env(), timeout=BOUND)
        return p.returncode, p.stderr.decode("utf-8", "replace")

    def log_files(self):
        return glob.glob(os.path.join(self.logdir, "*.log"))

    def ini_path(self):
        return os.path.join(self.conf, "zeltoolbox_0.ini")

    def ping_path(self):
        return os.path.join(self.conf, "ping_0.xml")

    def reg_xml(self):
        with open(os.path.join(self.home, ".config", "Karvento", "ZelToolbox", "reg.xml")) as f:
            return f.read()

    def files(self):
        """Every file below the home but the runtime folder, with its bytes."""
        out = {}
        for root, _dirs, names in os.walk(self.home):
            if root.startswith(self.runtime):
                continue
            for n in names:
                p = os.path.join(root, n)
                with open(p, "rb") as f:
                    out[os.path.relpath(p, self.home)] = f.read()
        return out
