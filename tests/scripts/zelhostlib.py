"""Runs tests/tools/zelhost for black-box tests and collects the lines it prints."""
import fcntl
import os
import re
import resource
import signal
import socket
import subprocess
import tempfile
import threading
import time

BOUND = 30.0  # generous bound of every wait, in seconds


def bin_dir():
    return os.environ.get("ZEL_BIN_DIR") or os.path.join(
        os.path.dirname(__file__), "..", "..", "build", "bin")


# Ports for programs that cannot open port 0 come from below the kernel's range for outgoing
# connections and port 0 (ip_local_port_range), so no connection or port-0 listener of a parallel
# test takes one in between; a counter file that every test of the suite locks (the C++ tests'
# zeltest::freePort too) hands each port out once in turn.
_PORT_FIRST = 20000


def _port_span():
    try:
        with open("/proc/sys/net/ipv4/ip_local_port_range") as f:
            low = int(f.read().split()[0])
    except (OSError, ValueError, IndexError):
        low = 32768
    return max(0, min(low, 65536) - _PORT_FIRST)


def _bindable(port):
    for kind in (socket.SOCK_STREAM, socket.SOCK_DGRAM):
        s = socket.socket(socket.AF_INET, kind)
        try:
            s.bind(("127.0.0.1", port))
        except OSError:
            return False
        finally:
            s.close()
    return True


def free_port(udp=False):
    """A port that is free for TCP and UDP on 127.0.0.1 and handed to no other test of this run.
    Only for programs that cannot open port 0 and report the port they got; zelhost can: start
    it on port 0 and ask ZelHost.port()."""
    span = _port_span()
    fd = -1
    if span >= 1000:
        path = os.path.join(tempfile.gettempdir(), "zeltest-ports-%d" % os.getuid())
        try:
            fd = os.open(path, os.O_RDWR | os.O_CREAT | os.O_NOFOLLOW, 0o600)
        except OSError:  # a link or another user's file in its place
            fd = -1
    if fd < 0:  # an unusual port range or no counter: the kernel's choice
        s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM if udp else socket.SOCK_STREAM)
        s.bind(("127.0.0.1", 0))
        port = s.getsockname()[1]
        s.close()
        return port
    try:
        fcntl.flock(fd, fcntl.LOCK_EX)
        try:
            n = int(os.pread(fd, 32, 0).decode("ascii").strip() or 0)
        except ValueError:
            n = 0
        for i in range(span):
            k = (n + i) % span
            if _bindable(_PORT_FIRST + k):
                os.ftruncate(fd, 0)
                os.pwrite(fd, b"%d\n" % ((k + 1) % span), 0)
                return _PORT_FIRST + k
        raise RuntimeError("no free port below the local port range")
    finally:
        os.close(fd)


def raise_file_limit():
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    if soft < hard:
        resource.setrlimit(resource.RLIMIT_NOFILE, (hard, hard))


class ZelHost:
    """One zelhost process; every line it prints is kept in self.lines."""

    def __init__(self, *args):
        self.home = tempfile.TemporaryDirectory(prefix="zelhost-")
        env = dict(os.environ, HOME=self.home.name, QT_QPA_PLATFORM="offscreen")
        self.stderr = tempfile.TemporaryFile()
        self.proc = subprocess.Popen([os.path.join(bin_dir(), "zelhost"), *map(str, args)],
                                     stdout=subprocess.PIPE, stderr=self.stderr, env=env)
        self.lines = []
        self._cv = threading.Condition()
        self._reader = threading.Thread(target=self._read, daemon=True)
        self._reader.start()

    def _read(self):
        for raw in self.proc.stdout:
            line = raw.decode("utf-8", "replace").rstrip("\n")
            with self._cv:
                self.lines.append(line)
                self._cv.notify_all()
        with self._cv:
            self._cv.notify_all()

    def snapshot(self):
        with self._cv:
            return list(self.lines)

    def wait(self, pred, count=1, bound=BOUND):
        """Waits until count lines match pred (a regex text or a function); returns them."""
        if isinstance(pred, str):
            rx = re.compile(pred)
            pred = lambda l: rx.search(l) is not None  # noqa: E731
        deadline = time.monotonic() + bound
        with self._cv:
            while True:
                hits = [l for l in self.lines if pred(l)]
                if len(hits) >= count:
                    return hits
                left = deadline - time.monotonic()
                if left <= 0 or self.proc.poll() is not None and not self._reader.is_alive():
                    raise AssertionError("waited in vain for %d line(s); got %d; last lines: %r"
                                         % (count, len(hits), self.lines[-15:]))
                self._cv.wait(min(left, 0.5))

    def wait_listening(self):
        self.wait(r"^Listening$")

    def port(self, bound=BOUND):
        """The port the server listens on, as zelhost reports it once open (so it may be
        started on port 0)."""
        rx = re.compile(r"^zelhost: listening on [0-9.]+:(\d+)$", re.M)
        deadline = time.monotonic() + bound
        while True:
            m = rx.search(self.stderr_text())
            if m:
                return int(m.group(1))
            if time.monotonic() > deadline or self.proc.poll() is not None:
                raise AssertionError("zelhost reported no port; stderr: %r" % self.stderr_text())
            time.sleep(0.02)

    def stderr_text(self):
        self.stderr.seek(0)
        return self.stderr.read().decode("utf-8", "replace")

    def peak_rss_kib(self):
        with open("/proc/%d/status" % self.proc.pid) as f:
            for line in f:
                if line.startswith("VmHWM:"):
                    return int(line.split()[1])
        return 0

    def stop(self):
        """Ends zelhost with SIGTERM; returns its exit code."""
        if self.proc.poll() is None:
            self.proc.send_signal(signal.SIGTERM)
        try:
            rc = self.proc.wait(BOUND)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            rc = self.proc.wait()
        self._reader.join(BOUND)
        if not self.proc.stdout.closed:
            self.proc.stdout.close()
        if not self.stderr.closed:
            self.stderr.close()
        self.home.cleanup()
        return rc


def connect(port, host="127.0.0.1"):
    s = socket.create_connection((host, port), timeout=BOUND)
    return s


def recv_exact(s, n):
    buf = b""
    while len(buf) < n:
        chunk = s.recv(n - len(buf))
        if not chunk:
            break
        buf += chunk
    return buf


def closed_by_peer(s):
    """True when the peer ends the connection within the bound."""
    s.settimeout(BOUND)
    try:
        while True:
            if not s.recv(4096):
                return True
    except ConnectionResetError:
        return True
    except socket.timeout:
        return False


def reset_close(s):
    s.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, b"\x01\x00\x00\x00\x00\x00\x00\x00")
    s.close()
