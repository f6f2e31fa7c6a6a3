"""Runs the console sniffer zelsniff on a terminal (under script) for black-box tests, with
network namespaces of the test's own, a packet socket of Python's as the second witness,
and the end of every process the tests start."""
import ctypes
import os
import re
import shlex
import shutil
import signal
import socket
import struct
import subprocess
import tempfile
import threading
import time

BOUND = 30.0  # generous bound of every wait, in seconds


def need_root():
    """Packet sockets, namespaces and other users need root (as in CI)."""
    import unittest
    if os.geteuid() != 0:
        raise unittest.SkipTest("needs root")


def bin_dir():
    return os.environ.get("ZEL_BIN_DIR") or os.path.join(
        os.path.dirname(__file__), "..", "..", "build", "bin")


def zelsniff():
    return os.path.join(bin_dir(), "zelsniff")


def free_port(udp=False):
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM if udp else socket.SOCK_STREAM)
    s.bind(("127.0.0.1", 0))
    port = s.getsockname()[1]
    s.close()
    return port


def descendants(pid):
    """Every process below pid (from /proc)."""
    children = {}
    for d in os.listdir("/proc"):
        if not d.isdigit():
            continue
        try:
            with open(f"/proc/{d}/stat") as f:
                parts = f.read().rsplit(")", 1)[1].split()
            children.setdefault(int(parts[1]), []).append(int(d))
        except (OSError, IndexError, ValueError):
            pass
    out, todo = [], [pid]
    while todo:
        p = todo.pop()
        for c in children.get(p, []):
            out.append(c)
            todo.append(c)
    return out


def comm(pid):
    try:
        with open(f"/proc/{pid}/comm") as f:
            return f.read().strip()
    except OSError:
        return ""


def kill_tree(proc):
    """Ends proc and everything below it (script puts its child in a session of its own)."""
    if proc is None:
        return
    for p in reversed(descendants(proc.pid)):
        try:
            os.kill(p, signal.SIGKILL)
        except OSError:
            pass
    try:
        proc.kill()
    except OSError:
        pass
    try:
        proc.wait(timeout=BOUND)
    except subprocess.TimeoutExpired:
        pass
    for f in (proc.stdin, proc.stdout, proc.stderr):
        if f is not None:
            try:
                f.close()
            except OSError:
                pass


class Sniffer:
    """zelsniff on a terminal of its own. After the sniffer ends, the shell around it writes
    the terminal's mode ("stty -a") to self.stty_file, so tests see the mode it left behind."""

    def __init__(self, args, netns=None, env=None, prefix=None, after=None):
        self.dir = tempfile.mkdtemp(prefix="zelsniff-")
        self.stty_file = os.path.join(self.dir, "stty.txt")
        cmd = shlex.join((prefix or []) + [zelsniff(), *map(str, args)])
        cmd += "; echo \"exit:$?\"; stty -a > " + shlex.quote(self.stty_file)
        if after:
            cmd += "; " + after
        full = ["script", "-q", "-e", "-c", cmd, "/dev/null"]
        if netns:
            full = ["ip", "netns", "exec", netns] + full
        e = dict(os.environ if env is None else env)
        e.setdefault("TERM", "xterm")
        self.proc = subprocess.Popen(full, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     stderr=subprocess.STDOUT, env=e, cwd=self.dir)
        self._buf = b""
        self._cv = threading.Condition()
        self._reader = threading.Thread(target=self._read, daemon=True)
        self._reader.start()

    def _read(self):
        while True:
            b = self.proc.stdout.read1(65536)
            if not b:
                break
            with self._cv:
                self._buf += b
                self._cv.notify_all()
        with self._cv:
            self._cv.notify_all()

    def text(self):
        with self._cv:
            return self._buf.decode("latin-1").replace("\r\n", "\n")

    def wait_for(self, needle, bound=BOUND):
        end = time.time() + bound
        with self._cv:
            while needle not in self._buf.decode("latin-1").replace("\r\n", "\n"):
                left = end - time.time()
                if left <= 0:
                    raise AssertionError("no %r in:\n%s" % (needle, self.text()))
                self._cv.wait(min(left, 0.2))
        return self.text()

    def key(self, data):
        self.proc.stdin.write(data)
        self.proc.stdin.flush()

    def instance(self):
        t = self.wait_for("instance: ")
        return int(t.split("instance: ", 1)[1].split()[0])

    def sniffer_pid(self, bound=BOUND):
        end = time.time() + bound
        while time.time() < end:
            for p in descendants(self.proc.pid):
                if comm(p) == "zelsniff":
                    return p
            time.sleep(0.05)
        raise AssertionError("zelsniff not found")

    def wait_exit(self, bound=BOUND):
        self.proc.wait(timeout=bound)
        self._reader.join(bound)
        return self.text()

    def stop(self):
        """Ctrl-C, then a key (not Enter) at "press any key"; the whole output."""
        self.wait_for("start sniffer\n")
        self.key(b"\x03")
        self.wait_for("Zel-Sniff Terminated - press any key")
        self.key(b"q")
        return self.wait_exit()

    def exit_code(self):
        t = self.text()
        return int(t.rsplit("exit:", 1)[1].split()[0])

    def stty(self):
        with open(self.stty_file) as f:
            return f.read().split()

    def close(self):
        kill_tree(self.proc)
        self._reader.join(BOUND)

    def __del__(self):
        # The temporary directory (with the terminal's mode) goes with the object.
        shutil.rmtree(self.dir, ignore_errors=True)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()


def assert_normal_terminal(test, sniffer):
    """The terminal is back in line mode with echo and signal keys."""
    flags = sniffer.stty()
    for f in ("icanon", "echo", "isig", "iexten"):
        test.assertIn(f, flags, "terminal left with -%s" % f)


class NetNs:
    """Two network namespaces joined by a veth pair: a (10.77.0.1) and b (10.77.0.2), with
    loopback up in both and IPv6 off, so only the test's own IPv4 traffic flows."""

    A_IP = "10.77.0.1"
    B_IP = "10.77.0.2"

    def __init__(self):
        tag = "%d%d" % (os.getpid(), int(time.time() * 1000) % 100000)
        self.a = "zsa" + tag
        self.b = "zsb" + tag
        self.dev_a = "va" + tag[-8:]
        self.dev_b = "vb" + tag[-8:]
        self.procs = []
        try:
            for ns in (self.a, self.b):
                self.run("ip", "netns", "add", ns)
            self.run("ip", "link", "add", "va" + tag[-8:], "netns", self.a, "type", "veth",
                     "peer", "name", "vb" + tag[-8:], "netns", self.b)
            for ns, dev, ip in ((self.a, "va" + tag[-8:], self.A_IP), (self.b, "vb" + tag[-8:], self.B_IP)):
                self.exec(ns, "sysctl", "-q", "-w", "net.ipv6.conf.all.disable_ipv6=1")
                self.exec(ns, "sysctl", "-q", "-w", "net.ipv6.conf.default.disable_ipv6=1")
                self.exec(ns, "ip", "link", "set", "lo", "up")
                self.exec(ns, "ip", "addr", "add", ip + "/24", "dev", dev)
                self.exec(ns, "ip", "link", "set", dev, "up")
        except Exception:
            self.close()
            raise

    @staticmethod
    def run(*cmd):
        subprocess.run(cmd, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, timeout=BOUND)

    def exec(self, ns, *cmd):
        self.run("ip", "netns", "exec", ns, *cmd)

    def popen(self, ns, *cmd, **kw):
        p = subprocess.Popen(["ip", "netns", "exec", ns, *cmd], **kw)
        self.procs.append(p)
        return p

    def python(self, ns, code, *args):
        """Runs a piece of Python inside a namespace and waits for it."""
        return subprocess.run(["ip", "netns", "exec", ns, "/usr/bin/python3", "-c", code, *map(str, args)],
                              check=True, capture_output=True, timeout=BOUND * 4)

    def close(self):
        for p in self.procs:
            kill_tree(p)
        for ns in (self.a, self.b):
            # Whatever still runs inside goes first, then the namespace.
            try:
                out = subprocess.run(["ip", "netns", "pids", ns], capture_output=True, timeout=BOUND).stdout
                for pid in out.split():
                    try:
                        os.kill(int(pid), signal.SIGKILL)
                    except OSError:
                        pass
            except Exception:
                pass
            subprocess.run(["ip", "netns", "del", ns], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()


def attach_port_filter(sock, proto, port):
    """A kernel filter on a packet socket: only IPv4 frames (20-byte header) of the protocol
    to the destination port are queued, so other tests' traffic never crowds them out."""
    code = [
        (0x28, 0, 0, 12),        # ldh [12]      ethertype
        (0x15, 0, 7, 0x0800),    # jeq IPv4
        (0x30, 0, 0, 14),        # ldb [14]      version and header length
        (0x15, 0, 5, 0x45),
        (0x30, 0, 0, 23),        # ldb [23]      protocol
        (0x15, 0, 3, proto),
        (0x28, 0, 0, 36),        # ldh [36]      destination port
        (0x15, 0, 1, port),
        (0x06, 0, 0, 0xFFFF),    # ret all
        (0x06, 0, 0, 0),         # ret none
    ]
    buf = ctypes.create_string_buffer(b"".join(struct.pack("HBBI", *c) for c in code))
    prog = struct.pack("HL", len(code), ctypes.addressof(buf))
    sock.setsockopt(socket.SOL_SOCKET, 26, prog)  # SO_ATTACH_FILTER
    return buf


class Witness:
    """A packet socket of Python's on the same host: collects the IPv4 datagrams of protocol
    proto (6, 17) to port, each once (the loopback copy as sent is skipped)."""

    def __init__(self, proto, port):
        self.pred = lambda d: d[9] == proto and struct.unpack("!H", d[22:24])[0] == port
        self.got = []
        self.sock = socket.socket(socket.AF_PACKET, socket.SOCK_RAW, socket.htons(3))
        self._prog = attach_port_filter(self.sock, proto, port)
        # Drain what came in before the filter was in place.
        self.sock.setblocking(False)
        try:
            while True:
                self.sock.recv(65536)
        except BlockingIOError:
            pass
        self.sock.setblocking(True)
        self.sock.setsockopt(socket.SOL_SOCKET, 33, 64 * 1024 * 1024)  # SO_RCVBUFFORCE
        self.sock.settimeout(0.1)
        self.stopping = False
        self.t = threading.Thread(target=self._run, daemon=True)
        self.t.start()

    def _run(self):
        while not self.stopping:
            try:
                data, addr = self.sock.recvfrom(65536)
            except socket.timeout:
                continue
            except OSError:
                return
            # addr: (ifname, proto, pkttype, hatype, mac); PACKET_OUTGOING 4, ARPHRD_LOOPBACK 772
            if addr[2] == 4 and addr[3] == 772:
                continue
            d = data[14:]
            if len(d) > 20 and d[0] == 0x45 and self.pred(d):
                self.got.append(d)

    def close(self):
        self.stopping = True
        self.t.join(BOUND)
        self.sock.close()


def udp_dport(d):
    return struct.unpack("!H", d[22:24])[0] if d[9] == 17 and len(d) >= 28 else None


def tcp_dport(d):
    return struct.unpack("!H", d[22:24])[0] if d[9] == 6 and len(d) >= 40 else None


def tcp_sport(d):
    return struct.unpack("!H", d[20:22])[0] if d[9] == 6 and len(d) >= 40 else None


def expected_dump(counter, d):
    """The dump of one datagram, built here from its bytes."""
    proto = d[9]
    name = {1: "ICMP", 6: "TCP", 17: "UDP"}.get(proto, "unk (0x%02X)" % proto)
    src = socket.inet_ntoa(d[12:16])
    dst = socket.inet_ntoa(d[16:20])
    sp = dp = 0
    if proto in (6, 17):
        need = 20 if proto == 6 else 8
        total = struct.unpack("!H", d[2:4])[0]
        if min(total, len(d)) - 20 >= need and (struct.unpack("!H", d[6:8])[0] & 0x1FFF) == 0:
            sp, dp = struct.unpack("!HH", d[20:24])
    lines = ["=" * 78,
             "ID : %-5d      size: %-5d     type: %s        TTL: %d" % (counter, len(d), name, d[8]),
             "Src: %15s:%d          Dest: %15s:%d" % (src, sp, dst, dp),
             "-------00-01-02-03-04-05-06-07-|-08-09-0A-0B-0C-0D-0E-0F-----0123456789ABCDEF"]
    for row in range(0, len(d), 16):
        chunk = d[row:row + 16]
        s = "%06X " % row
        for i, b in enumerate(chunk):
            if i == 8:
                s += "| "
            s += "%02X " % b
        if len(chunk) < 16:
            pad = (16 - len(chunk)) * 3
            if pad > 23:
                pad += 2
            s += " " * pad
        s += "    " + "".join(chr(b) if 32 <= b <= 126 else "." for b in chunk)
        lines.append(s)
    lines.append("-" * 78)
    return "\n".join(lines) + "\n"


def console_line_tail(d):
    """The part of a packet line behind the time: "[<len>] : <hex>" (not cut)."""
    return "[%d] : %s" % (len(d), d.hex().upper())


def total(out):
    """The count after "total packet count: " (None when missing)."""
    m = re.search(r"total packet count: (\d+)\n", out)
    return int(m.group(1)) if m else None


def cut(line):
    return line[:50] + "..." if len(line) >= 51 else line
