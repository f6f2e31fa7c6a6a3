#!/usr/bin/python3
"""Connection layer against socat, measured in one run on this machine (run by hand).

  bulk receive throughput from 1 and from 10 clients:
      zelhost --tcp 0 --nohex   versus  socat -b 262144 -u TCP-LISTEN:0,fork,reuseaddr OPEN:/dev/null
      (and zelhost --tcp 0, whose traffic lines carry every chunk as hex text, for information)
  echo round-trip time of 64-byte blocks (p50, p99):
      zelhost --tcp 0 --echo    versus  socat -b 262144 TCP-LISTEN:0,fork,reuseaddr PIPE

socat copies with the same 256 KiB buffer as the senders' blocks (its default of 8 KiB would
make it seven times slower and the ratio flattering). Both servers open on port 0 and report
the port they got. zelhost's log lines go to /dev/null. Goals: throughput at least 0.8 of
socat's, echo p50 no worse than socat's.

usage: bench/net_bench.py [--bin DIR] [--mib N] [--rounds N]
"""
import argparse
import os
import re
import socket
import statistics
import subprocess
import threading
import time

from benchlib import load_average, stop_process

HERE = os.path.dirname(os.path.abspath(__file__))


SOCAT_BUFFER = 256 * 1024  # the senders' block size


class Server:
    """A server started on port 0; the port is read from the line rx finds on its stderr."""

    def __init__(self, argv, rx, bound=10.0):
        self.proc = subprocess.Popen(argv, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        self.port = None
        deadline = time.monotonic() + bound
        seen = []
        while self.port is None and time.monotonic() < deadline:
            line = self.proc.stderr.readline().decode("utf-8", "replace")
            if not line:
                break
            seen.append(line)
            m = re.search(rx, line)
            if m:
                self.port = int(m.group(1))
        if self.port is None:
            self.stop()
            raise SystemExit("%s reported no port: %r" % (argv[0], seen[-5:]))
        # Further lines are read and dropped, so the server never blocks on a full pipe.
        threading.Thread(target=self._drain, daemon=True).start()

    def _drain(self):
        for _ in self.proc.stderr:
            pass

    def stop(self):
        stop_process(self.proc)


def zelhost(bin_dir, echo=False, nohex=False):
    argv = [os.path.join(bin_dir, "zelhost"), "--tcp", "0"]
    argv += (["--echo"] if echo else []) + (["--nohex"] if nohex else [])
    return Server(argv, r"zelhost: listening on [0-9.]+:(\d+)")


def socat(echo=False):
    target = "PIPE" if echo else "OPEN:/dev/null"
    # -d -d: socat names the port it listens on; -u: one direction only, into /dev/null.
    argv = ["socat", "-d", "-d", "-b", str(SOCAT_BUFFER)] + ([] if echo else ["-u"])
    return Server(argv + ["TCP-LISTEN:0,fork,reuseaddr", target], r"listening on .*:(\d+)\s*$")


def bulk(port, clients, total):
    """Sends total bytes over the given number of connections; bytes per second until every
    connection was closed by the server after the sender's end."""
    per = total // clients
    chunk = b"\xa5" * (256 * 1024)
    socks = [socket.create_connection(("127.0.0.1", port)) for _ in range(clients)]
    time.sleep(0.2)
    errors = []

    def run(s):
        try:
            left = per
            while left > 0:
                n = min(left, len(chunk))
                s.sendall(chunk[:n])
                left -= n
            s.shutdown(socket.SHUT_WR)
            while s.recv(65536):
                pass
        except OSError as e:
            errors.append(e)
        finally:
            s.close()

    threads = [threading.Thread(target=run, args=(s,)) for s in socks]
    t0 = time.perf_counter()
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    dt = time.perf_counter() - t0
    if errors:
        raise SystemExit("bulk send failed: %r" % errors[0])
    return per * clients / dt


def echo_rtt(port, rounds):
    s = socket.create_connection(("127.0.0.1", port))
    s.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
    block = bytes(range(64))
    times = []
    for i in range(rounds + 200):
        t0 = time.perf_counter_ns()
        s.sendall(block)
        got = b""
        while len(got) < len(block):
            got += s.recv(len(block) - len(got))
        dt = time.perf_counter_ns() - t0
        if got != block:
            raise SystemExit("echo returned other bytes")
        if i >= 200:  # warm-up rounds are not counted
            times.append(dt / 1000.0)
    s.close()
    times.sort()
    return statistics.median(times), times[int(len(times) * 0.99) - 1]


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--bin", default=os.path.join(HERE, "..", "build", "bin"))
    ap.add_argument("--mib", type=int, default=2048, help="MiB per bulk measurement")
    ap.add_argument("--rounds", type=int, default=5000, help="echo round trips")
    ap.add_argument("--runs", type=int, default=5, help="bulk runs per side (median and spread)")
    a = ap.parse_args()
    total = a.mib * 1024 * 1024
    load_average("before")

    print("bulk receive, %d MiB per run, %d runs per side in turns (median, min .. max)" % (a.mib, a.runs))
    print("  zelhost --nohex: the layer, log lines without the data; zelhost: every chunk as hex text")
    for clients in (1, 10):
        runs = {}
        for _ in range(a.runs):
            for name, make in (("zelhost --nohex", lambda: zelhost(a.bin, nohex=True)),
                               ("zelhost", lambda: zelhost(a.bin)), ("socat", socat)):
                srv = make()
                try:
                    runs.setdefault(name, []).append(bulk(srv.port, clients, total) / 2**20)
                finally:
                    srv.stop()
        res = {k: statistics.median(v) for k, v in runs.items()}
        ratio = res["zelhost --nohex"] / res["socat"]
        print("  %2d client(s), MiB/s:" % clients)
        for name in ("zelhost --nohex", "zelhost", "socat"):
            v = runs[name]
            print("    %-16s %8.1f (%.1f .. %.1f)" % (name if name != "socat" else "socat -b 262144",
                                                    res[name], min(v), max(v)))
        print("                ratio zelhost --nohex/socat %.2f (goal >= 0.80)%s   zelhost/socat %.2f"
              % (ratio, "" if ratio >= 0.8 else "  MISSED", res["zelhost"] / res["socat"]))

    print("echo round trip, 64-byte blocks, %d rounds" % a.rounds)
    res = {}
    for name, make in (("zelhost", lambda: zelhost(a.bin, echo=True)), ("socat", lambda: socat(echo=True))):
        srv = make()
        try:
            res[name] = echo_rtt(srv.port, a.rounds)
        finally:
            srv.stop()
    for name in ("zelhost", "socat"):
        print("  %-8s p50 %7.1f us   p99 %7.1f us" % (name, res[name][0], res[name][1]))
    r50 = res["zelhost"][0] / res["socat"][0]
    r99 = res["zelhost"][1] / res["socat"][1]
    print("  ratio zelhost/socat: p50 %.2f (goal <= 1.00)%s   p99 %.2f"
          % (r50, "" if r50 <= 1.0 else "  MISSED", r99))
    load_average("after")


if __name__ == "__main__":
    main()
