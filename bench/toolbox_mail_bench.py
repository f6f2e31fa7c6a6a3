#!/usr/bin/python3
"""Alarm mail rate of the real zeltoolbox against Python's smtplib (by hand, as root; never in
ctest; builds nothing).

Each round starts the built zeltoolbox (BUILD_DIR/bin) in a fresh home with N groups whose one
loopback entry fails its TCP probe (a closed port on 127.0.0.1), so the run's end queues N alarm
mails for one account; then python3 smtplib sends N mails, one connection each, to the same
server. The SMTP server is this script's own (threads, loopback, port 0) and timestamps both
sides with one clock: a side's time runs from its first connection to the reply to its last
message. Prints median and spread of both sides, the ratio smtplib time / toolbox time (goal
>= 1.0), the mails that arrived, and the load average before and after.

usage: sudo bench/toolbox_mail_bench.py BUILD_DIR [ROUNDS (default 5)] [MAILS (default 200)]
"""
import os
import socket
import statistics
import subprocess
import sys
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "scripts"))

SMTPLIB = r"""
import smtplib, sys
port, n = int(sys.argv[1]), int(sys.argv[2])
for i in range(n):
    with smtplib.SMTP('127.0.0.1', port) as s:
        s.sendmail('alarm@example.com', ['ops%d@example.com' % i],
                   'Subject: alarm %d\r\n\r\n127.0.0.1 [] : ip = error | \r\n' % i)
"""


class Server:
    """A small SMTP server on 127.0.0.1:0 that counts messages and stamps connections and
    message ends with time.monotonic()."""

    def __init__(self):
        self.sock = socket.socket()
        self.sock.bind(("127.0.0.1", 0))
        self.sock.listen(256)
        self.port = self.sock.getsockname()[1]
        self.lock = threading.Lock()
        self.reset()
        self.running = True
        self.thread = threading.Thread(target=self.accept_loop, daemon=True)
        self.thread.start()

    def reset(self):
        with self.lock:
            self.first = None
            self.last = None
            self.count = 0

    def accept_loop(self):
        while self.running:
            try:
                c, _ = self.sock.accept()
            except OSError:
                return
            with self.lock:
                if self.first is None:
                    self.first = time.monotonic()
            threading.Thread(target=self.serve, args=(c,), daemon=True).start()

    def serve(self, conn):
        try:
            f = conn.makefile("rb")
            conn.sendall(b"220 bench ESMTP\r\n")
            while True:
                line = f.readline()
                if not line:
                    return
                up = line.strip().upper()
                if up.startswith(b"EHLO"):
                    conn.sendall(b"250-bench\r\n250 8BITMIME\r\n")
                elif up.startswith(b"HELO"):
                    conn.sendall(b"250 bench\r\n")
                elif up == b"DATA":
                    conn.sendall(b"354 go on\r\n")
                    while True:
                        body = f.readline()
                        if not body or body == b".\r\n":
                            break
                    with self.lock:
                        self.count += 1
                        self.last = time.monotonic()
                    conn.sendall(b"250 2.0.0 queued\r\n")
                elif up == b"QUIT":
                    conn.sendall(b"221 bye\r\n")
                    return
                else:
                    conn.sendall(b"250 ok\r\n")
        except OSError:
            return
        finally:
            conn.close()

    def wait(self, n, bound):
        deadline = time.monotonic() + bound
        while time.monotonic() < deadline:
            with self.lock:
                if self.count >= n:
                    return True
            time.sleep(0.01)
        return False

    def elapsed_ms(self):
        with self.lock:
            if self.first is None or self.last is None:
                return None
            return (self.last - self.first) * 1000.0

    def close(self):
        self.running = False
        self.sock.close()


def load():
    with open("/proc/loadavg") as f:
        return " ".join(f.read().split()[:3])


def toolbox_round(server, n):
    from test_toolbox_files import pinglist  # noqa: E402
    from test_toolbox_handon import accounts, closed_port, failing, mail_group  # noqa: E402
    from zelserverlib import ZelToolbox  # noqa: E402
    port = closed_port()
    groups = [mail_group("G%d" % i, [failing("127.0.%d.%d" % (1 + i // 250, 1 + i % 250), port)], 1,
                         ["ops%d@example.com" % i], "alarm %d" % i) for i in range(n)]
    settings = {"General": {"PingAuto": "1", "IniPingPreTime": "100", "InitStatistics": "0", "NotifyAct": "1"}}
    tb = ZelToolbox(settings=settings, pinglist=pinglist(*groups))
    with open(os.path.join(tb.conf, "mailaccount_0.xml"), "w") as f:
        f.write(accounts((1, server.port)))
    server.reset()
    try:
        tb.start()
        ok = server.wait(n, 300)
        elapsed = server.elapsed_ms()
        got = server.count
    finally:
        tb.stop()
        tb.cleanup()
    return (elapsed if ok else None), got


def smtplib_round(server, n):
    server.reset()
    subprocess.run(["/usr/bin/python3", "-c", SMTPLIB, str(server.port), str(n)], check=True, timeout=600)
    server.wait(n, 60)
    return server.elapsed_ms(), server.count


def text(v):
    return "%.1f ms median, spread %.1f..%.1f ms (%d rounds)" % (statistics.median(v), min(v), max(v), len(v))


def main():
    if len(sys.argv) < 2:
        raise SystemExit(__doc__)
    build = os.path.abspath(sys.argv[1])
    rounds = int(sys.argv[2]) if len(sys.argv) > 2 else 5
    n = int(sys.argv[3]) if len(sys.argv) > 3 else 200
    prog = os.path.join(build, "bin", "zeltoolbox")
    if not os.access(prog, os.X_OK):
        raise SystemExit("no zeltoolbox in %s/bin: build it first (this script builds nothing)" % build)
    if os.geteuid() != 0:
        raise SystemExit("the toolbox runs as root only")
    os.environ["ZEL_BIN_DIR"] = os.path.join(build, "bin")
    os.environ.setdefault("ZEL_FIXTURE_DIR", os.path.join(build, "tests", "fixtures"))
    print("load average before: %s" % load())
    server = Server()
    tb, py = [], []
    tb_got = py_got = 0
    try:
        for r in range(rounds):
            t, tb_got = toolbox_round(server, n)
            p, py_got = smtplib_round(server, n)
            if t is None:
                print("round %d: the toolbox delivered %d of %d mails" % (r + 1, tb_got, n))
                continue
            tb.append(t)
            py.append(p)
            print("round %d: toolbox %.1f ms, smtplib %.1f ms" % (r + 1, t, p))
    finally:
        server.close()
    print("load average after: %s" % load())
    if not tb:
        raise SystemExit("no complete toolbox round")
    print("toolbox (real program): %s, %d of %d mails in the last round" % (text(tb), tb_got, n))
    print("python smtplib        : %s, %d of %d mails in the last round" % (text(py), py_got, n))
    print("ratio (smtplib time / toolbox time, goal >= 1.0): %.2f" % (statistics.median(py) / statistics.median(tb)))
    ratios = [p / t for p, t in zip(py, tb)]
    print("per-round ratios: %s" % " ".join("%.2f" % x for x in ratios))


if __name__ == "__main__":
    main()
