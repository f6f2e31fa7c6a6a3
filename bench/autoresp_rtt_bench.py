#!/usr/bin/python3
"""Round trip of one automatic answer, side by side in one run (run by hand):

  zelhost --tcp 0 --autoresp L      the engine behind the test host's receive path
  zelserver -AUTO                   the server with the same list (a temporary HOME)
  asyncio responder                 a plain Python asyncio server answering the same telegram

One telegram at a time: this script (one process, one clock: time.perf_counter_ns) sends the
telegram on a loopback TCP connection (TCP_NODELAY) and reads the whole answer back; that is
one round. The rounds of the three peers are interleaved (one round each in turn) so that a
change in the machine's load meets all of them alike, and every send is preceded by a random
pause (default 1 to 11 ms) so that each telegram finds its peer idle, at an arbitrary point of
any period it may have. The list L holds one entry whose rule "Pos > 0" finds "PING" and whose
answer is the text "PONG" padded to 64 bytes; the asyncio responder answers every received
block holding "PING" with the same 64 bytes.

Printed per peer: p50, p99, mean and minimum in microseconds, and the ratio of its p50 to the
asyncio responder's p50. The goal is a p50 of at most three times the responder's.

Every process the script starts runs in a session of its own and is ended before it returns,
also when a step fails or the script is interrupted (Ctrl-C, SIGTERM).

usage: bench/autoresp_rtt_bench.py [--build DIR] [--rounds 300] [--pause-max 11]
"""
import argparse
import os
import random
import signal
import socket
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "scripts"))
from benchlib import end_session, pct, read_exact  # noqa: E402

TELEGRAM = b"PING" + b"." * 60
ANSWER = b"PONG" + b"-" * 60

AUTOLIST = ('<?xml version="1.0" encoding="UTF-8"?>\n<AutoResponseList><Auto_entry>'
            '<sName>rtt</sName><sData>%s</sData><bAckn>0</bAckn><bAndRuleList>1</bAndRuleList>'
            '<bText>1</bText><proc_idx>-1</proc_idx><RuleEntries><RuleEntry><resOP>6</resOP>'
            '<rulrType>1</rulrType><resValStr>PING</resValStr></RuleEntry></RuleEntries>'
            '</Auto_entry></AutoResponseList>\n') % ANSWER.decode()

# The responder: one answer per received block that holds the rule's text, as the engine does.
RESPONDER = r"""
import asyncio, sys

class Peer(asyncio.Protocol):
    def connection_made(self, t):
        self.t = t
    def data_received(self, data):
        if b"PING" in data:
            self.t.write(%r)

async def main():
    loop = asyncio.get_running_loop()
    srv = await loop.create_server(Peer, "127.0.0.1", 0)
    print(srv.sockets[0].getsockname()[1], flush=True)
    await srv.serve_forever()

asyncio.run(main())
""" % ANSWER


def wait_text(path, proc, needle, bound=30.0):
    """Waits until the file holds needle; returns its text. Fails when proc ends first."""
    deadline = time.monotonic() + bound
    while True:
        with open(path, "rb") as f:
            text = f.read().decode("utf-8", "replace")
        if needle in text:
            return text
        if proc.poll() is not None or time.monotonic() > deadline:
            raise SystemExit("%s did not get ready: %r" % (proc.args[0], text[-2000:]))
        time.sleep(0.05)


class Peer:
    """A started program and the port its answers come from; stop() ends it."""

    def __init__(self, name):
        self.name = name
        self.port = None
        self.sock = None
        self._stops = []
        self.times = []

    def on_stop(self, fn):
        self._stops.append(fn)

    def stop(self):
        if self.sock:
            self.sock.close()
            self.sock = None
        while self._stops:
            try:
                self._stops.pop()()
            except OSError as e:
                print("stop %s failed: %s" % (self.name, e), file=sys.stderr)


def start_zelhost(peer, build, work):
    lst = os.path.join(work, "autolist.xml")
    with open(lst, "w") as f:
        f.write(AUTOLIST)
    home = tempfile.mkdtemp(prefix="home-", dir=work)
    err = os.path.join(work, "zelhost.err")
    with open(err, "wb") as ef:
        p = subprocess.Popen([os.path.join(build, "bin", "zelhost"), "--tcp", "0", "--autoresp", lst],
                             stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=ef,
                             env=dict(os.environ, HOME=home, QT_QPA_PLATFORM="offscreen"),
                             start_new_session=True)
    peer.on_stop(lambda: end_session(p))
    wait_text(err, p, "automatic response on")
    text = wait_text(err, p, "listening on")
    peer.port = int(text.split("listening on ", 1)[1].split()[0].rsplit(":", 1)[1])


def start_zelserver(peer, build):
    os.environ["ZEL_BIN_DIR"] = os.path.join(build, "bin")  # the zelserver of --build
    from zelserverlib import ZelServer
    zs = ZelServer(protocol=1, clsvr={"AutoResp": 1})
    peer.on_stop(zs.cleanup)
    with open(os.path.join(zs.conf, "autolist_%d.xml" % zs.instance), "w") as f:
        f.write(AUTOLIST)
    zs.start("-AUTO")
    zs.wait_listening()
    peer.port = zs.port


def start_responder(peer):
    p = subprocess.Popen([sys.executable, "-c", RESPONDER], stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                         stderr=subprocess.DEVNULL, start_new_session=True)
    peer.on_stop(lambda: end_session(p))
    line = p.stdout.readline()
    if not line.strip():
        raise SystemExit("the asyncio responder did not start")
    peer.port = int(line)


def connect(peer, bound=30.0):
    """Connects and sends until the first answer comes (an engine may start a moment after its
    listener); what came beside it is read away."""
    s = socket.create_connection(("127.0.0.1", peer.port), timeout=bound)
    s.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
    peer.sock = s
    s.settimeout(0.5)
    deadline = time.monotonic() + bound
    while True:
        s.sendall(TELEGRAM)
        try:
            if read_exact(s, len(ANSWER)) == ANSWER:
                break
        except socket.timeout:
            pass
        if time.monotonic() > deadline:
            raise SystemExit("%s never answered" % peer.name)
    s.settimeout(0.2)
    try:
        while s.recv(65536):
            pass
    except socket.timeout:
        pass
    s.settimeout(10.0)


def one_round(peer):
    t0 = time.perf_counter_ns()
    peer.sock.sendall(TELEGRAM)
    got = read_exact(peer.sock, len(ANSWER))
    us = (time.perf_counter_ns() - t0) / 1000.0
    if got != ANSWER:
        raise SystemExit("%s: wrong answer %r" % (peer.name, got))
    peer.times.append(us)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", default=os.path.join(HERE, "..", "build"))
    ap.add_argument("--rounds", type=int, default=300)
    ap.add_argument("--pause-max", type=float, default=11.0, help="longest pause before a send, ms")
    a = ap.parse_args()
    build = os.path.abspath(a.build)
    # A SIGTERM ends the run like Ctrl-C: the finally below ends every process.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(143))

    peers = [Peer("zelhost --autoresp"), Peer("zelserver -AUTO"), Peer("asyncio responder")]
    work = tempfile.TemporaryDirectory(prefix="autoresp-rtt-")
    try:
        start_zelhost(peers[0], build, work.name)
        start_zelserver(peers[1], build)
        start_responder(peers[2])
        for p in peers:
            connect(p)
        print("automatic answer round trip, %d-byte telegram, %d-byte answer, %d rounds per peer, "
              "pause 1-%.0f ms; load average %.2f" % (len(TELEGRAM), len(ANSWER), a.rounds, a.pause_max,
                                                    os.getloadavg()[0]))
        for _ in range(a.rounds):
            for p in peers:
                time.sleep(random.uniform(0.001, max(0.001, a.pause_max / 1000.0)))
                one_round(p)
    finally:
        for p in peers:
            p.stop()
        work.cleanup()

    base = pct(peers[2].times, 50)
    for p in peers:
        v = p.times
        print("%-20s p50 %9.1f us  p99 %9.1f us  mean %9.1f us  min %8.1f us  p50/asyncio %6.2f" % (
            p.name, pct(v, 50), pct(v, 99), statistics.mean(v), min(v), pct(v, 50) / base))
    worst = max(pct(p.times, 50) for p in peers[:2]) / base
    print("goal p50 <= 3 x asyncio p50: %s (worst ratio %.2f)" % ("met" if worst <= 3.0 else "NOT met", worst))
    print("load average at the end %.2f" % os.getloadavg()[0])
    return 0


if __name__ == "__main__":
    sys.exit(main())
