#!/usr/bin/python3
"""Automatic response against a socat echo, measured in one run on this machine (run by hand).

  answer round-trip time of 64-byte blocks (p50, p99), from 1 and from 10 TCP clients:
      zelhost --tcp P --autoresp L      versus  socat TCP-LISTEN:Q,fork,reuseaddr PIPE
  highest rate answered without a drop (64-byte UDP datagrams, 1 and 10 peers):
      zelhost --udp P --autoresp L      versus  a UDP echo peer (one socket answering every
                                                  sender, in a process of its own)

socat's UDP-LISTEN with fork serves one sender per child and lets the listening socket take
the datagrams of the others meanwhile, so its figure with 10 peers says nothing about a peer
that keeps up; the echo peer answers each datagram to its sender. Every server is started in a
session of its own and the whole session is ended after each step, so no forked child stays.

The list L holds one entry without rules whose answer comes from the echo test processor, so
every block is answered with itself, through the rule walk and a plug-in call. The engine works
in passes of at most 11 blocks with a 10 ms sleep after each, so its answers wait 5 ms on
average and it answers at most about 1100 blocks a second; the goal is that nothing but that
timing costs anything. zelhost's log lines go to /dev/null.

usage: bench/autoresp_bench.py [--build DIR] [--rounds N] [--seconds S]
"""
import argparse
import os
import signal
import socket
import sys
import statistics
import subprocess
import tempfile
import threading
import time

from benchlib import free_port, load_average, stop_process

HERE = os.path.dirname(os.path.abspath(__file__))
BLOCK = 64


# The UDP echo peer: one socket, every datagram straight back to its sender.
UDP_ECHO = """
import socket, sys
s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4 << 20)
s.bind(("127.0.0.1", int(sys.argv[1])))
while True:
    data, peer = s.recvfrom(65536)
    s.sendto(data, peer)
"""


class Server:
    def __init__(self, argv, env=None):
        # A session of its own: stop() ends every process in it, forked children included.
        self.proc = subprocess.Popen(argv, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, env=env,
                                     start_new_session=True)

    def wait_ready(self, marker):
        # zelhost says on stderr when it listens and when its engine runs; socat is quick.
        if marker is None:
            time.sleep(0.5)
            return
        seen = b""
        deadline = time.monotonic() + 20
        try:
            while marker not in seen and time.monotonic() < deadline:
                line = self.proc.stderr.readline()
                if not line:
                    break
                seen += line
            if marker not in seen:
                raise SystemExit("server did not start: %r" % seen)
        except BaseException:
            # Not started, or the run was broken off: the caller holds no server to stop.
            self.stop()
            raise
        threading.Thread(target=self.proc.stderr.read, daemon=True).start()

    def stop(self):
        try:
            os.killpg(self.proc.pid, signal.SIGTERM)
        except ProcessLookupError:
            pass
        stop_process(self.proc)
        # Children that ignored the signal (or were forked while it was sent) go too.
        deadline = time.monotonic() + 10
        while time.monotonic() < deadline:
            try:
                os.killpg(self.proc.pid, 0)
            except ProcessLookupError:
                break
            time.sleep(0.05)
        else:
            try:
                os.killpg(self.proc.pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
        if self.proc.stderr:
            self.proc.stderr.close()


def block(n):
    head = b"%010d" % n
    return head + b"x" * (BLOCK - len(head))


def round_trips(port, clients, rounds):
    """Each client sends a block and waits for its answer, rounds times; all times in ms."""
    times = []
    lock = threading.Lock()

    def one(k):
        s = socket.create_connection(("127.0.0.1", port), timeout=30)
        s.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        mine = []
        for i in range(rounds):
            msg = block(k * 1000000 + i)
            t = time.perf_counter()
            s.sendall(msg)
            got = b""
            while len(got) < len(msg):
                chunk = s.recv(len(msg) - len(got))
                if not chunk:
                    raise SystemExit("connection closed")
                got += chunk
            mine.append((time.perf_counter() - t) * 1000.0)
            if got != msg:
                raise SystemExit("wrong answer")
        s.close()
        with lock:
            times.extend(mine)

    threads = [threading.Thread(target=one, args=(k,)) for k in range(clients)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    times.sort()
    return times[len(times) // 2], times[min(len(times) - 1, int(len(times) * 0.99))]


def answered_at(port, peers, rate, seconds):
    """Sends rate datagrams a second for seconds from peers sockets; True when every byte came
    back (socat's PIPE is a byte stream and may join datagrams, so bytes are counted)."""
    socks = []
    for _ in range(peers):
        s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        s.bind(("127.0.0.1", 0))
        s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4 << 20)
        s.settimeout(0.2)
        socks.append(s)
    total = int(rate * seconds)
    want = total * BLOCK
    got = [0] * peers
    done = threading.Event()

    def receive(k):
        while not done.is_set():
            try:
                got[k] += len(socks[k].recv(65536))
            except socket.timeout:
                pass

    readers = [threading.Thread(target=receive, args=(k,)) for k in range(peers)]
    for r in readers:
        r.start()
    start = time.perf_counter()
    for i in range(total):
        due = start + i / rate
        while time.perf_counter() < due:
            pass
        socks[i % peers].sendto(block(i), ("127.0.0.1", port))
    deadline = time.monotonic() + 3.0
    while sum(got) < want and time.monotonic() < deadline:
        time.sleep(0.05)
    done.set()
    for r in readers:
        r.join()
    for s in socks:
        s.close()
    return sum(got) >= want


RATES = [250, 500, 750, 900, 1000, 1050, 1100, 1150, 1200, 1500, 2000, 4000, 8000, 16000, 32000]


def highest_rate(start_server, peers, seconds):
    best = 0
    for rate in RATES:
        srv, port = start_server()
        try:
            ok = answered_at(port, peers, rate, seconds)
        finally:
            srv.stop()
        if not ok:
            break
        best = rate
    return best


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", default=os.path.join(HERE, "..", "build"))
    ap.add_argument("--rounds", type=int, default=400)
    ap.add_argument("--seconds", type=float, default=10.0)
    a = ap.parse_args()
    zelhost = os.path.join(a.build, "bin", "zelhost")
    echo = os.path.join(a.build, "tests", "fixtures", "plugins", "libzelproc_echo.so")
    work = tempfile.TemporaryDirectory(prefix="autoresp-bench-")
    procs = os.path.join(work.name, "procs.xml")
    with open(procs, "w") as f:
        f.write('<?xml version="1.0" encoding="UTF-8"?>\n<ZelPreprocList><ZelPreproc_Entry>'
                "<sName>echo</sName><sDllFn>%s</sDllFn><idx>1</idx></ZelPreproc_Entry></ZelPreprocList>\n"
                % echo)
    lst = os.path.join(work.name, "autolist.xml")
    with open(lst, "w") as f:
        f.write('<?xml version="1.0" encoding="UTF-8"?>\n<AutoResponseList><Auto_entry>'
                "<sName>echo</sName><proc_idx>1</proc_idx><RuleEntries/></Auto_entry></AutoResponseList>\n")
    env = dict(os.environ, HOME=work.name)

    def zel(proto):
        def start():
            port = free_port(proto == "udp")
            s = Server([zelhost, "--" + proto, str(port), "--autoresp", lst, "--preproc", procs], env)
            s.wait_ready(b"listening on")
            return s, port
        return start

    def socat_tcp():
        port = free_port()
        s = Server(["socat", "TCP-LISTEN:%d,fork,reuseaddr" % port, "PIPE"])
        s.wait_ready(None)
        return s, port

    def udp_echo():
        port = free_port(True)
        s = Server([sys.executable, "-c", UDP_ECHO, str(port)])
        s.wait_ready(None)
        return s, port

    load_average("before")
    print("answer round trip, %d-byte blocks, %d rounds per client" % (BLOCK, a.rounds))
    for clients in (1, 10):
        res = {}
        for name, start in (("zelhost", zel("tcp")), ("socat", socat_tcp)):
            srv, port = start()
            try:
                res[name] = round_trips(port, clients, a.rounds if clients == 1 else a.rounds // 4)
            finally:
                srv.stop()
        z, s = res["zelhost"], res["socat"]
        print("  %2d client(s): zelhost p50 %7.3f ms p99 %7.3f ms | socat p50 %7.3f ms p99 %7.3f ms"
              " | ratio p50 %.1f" % (clients, z[0], z[1], s[0], s[1], z[0] / s[0] if s[0] else 0))

    print("highest rate answered without a drop, %d-byte datagrams, %.1f s per step" % (BLOCK, a.seconds))
    for peers in (1, 10):
        z = highest_rate(zel("udp"), peers, a.seconds)
        s = highest_rate(udp_echo, peers, a.seconds)
        print("  %2d peer(s): zelhost %6d/s | echo peer %6d/s | ratio %.3f" % (peers, z, s, z / s if s else 0))
    load_average("after")


if __name__ == "__main__":
    main()
