#!/usr/bin/python3
"""zelrack under many connections, measured side by side with plain asyncio in one run on this
machine (run by hand, never by ctest).

Row 1, receiving: 1000 TCP connections from a plain asyncio generator, each sending "hello\\n"
every 100 ms on staggered deadlines, COUNT times, into
    one rack TCP-server client (default log settings: hex and text of every block)
    versus a plain asyncio server that writes the same log line per block to a file.
Printed: CPU time per message of the whole process (utime + stime of /proc/<pid>/stat over the
flood) and of its main thread alone (the window and its log list), the bytes received as logged (the sum of the "rcvd: [len:<n> ..." lengths in the daily
file; the asyncio server's own count) against the bytes sent, threads and RSS at the end of the
flood, and for zelrack the largest gap of the main window's 1 s Status_Timer.

Row 2, connecting: 1000 rack TCP clients, 100 of them toward a listener that never accepts
(backlog 0) and 900 toward a listener that accepts, started together (Auto-Connect at the first
Show_Timer tick: the same connect routine the tree's Start calls for every client), versus the
asyncio generator opening 900 connections to the same accepting listener. Printed: the
seconds the accepting listener counts from its first to its 900th accepted connection (both
sides on that one clock), and the status timer's largest gap.

Goals: CPU per message at most 1.0 times the asyncio server's, nothing lost, the largest status
timer gap at most 1.5 times its interval in both rows, the connect time at most 2 times
asyncio's.

Each row runs ROUNDS times, zelrack and asyncio taking turns; every round is printed, then the
medians, the spread (min-max) and the ratios, with the load average before and after.

usage: bench/rack_bench.py [--bin DIR] [--rounds N] [--count N] [--conns N]
"""
import argparse
import glob
import os
import re
import resource
import socket
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "scripts"))
import zelserverlib  # noqa: E402
from zelserverlib import ZelRack  # noqa: E402
from benchlib import free_port, stop_process, wait_port  # noqa: E402

TICK = os.sysconf("SC_CLK_TCK")

# The generator: Conns connections to port, each sending "hello\n" every 100 ms on staggered
# deadlines, Count times. Prints "sent <bytes> <failed connections>".
GENERATOR = r"""
import asyncio, sys, time
port, conns, count = int(sys.argv[1]), int(sys.argv[2]), int(sys.argv[3])
async def one(i, start):
    try:
        r, w = await asyncio.open_connection("127.0.0.1", port)
    except OSError:
        return -1
    sent = 0
    t0 = start + 0.1 * i / conns
    for k in range(count):
        d = t0 + 0.1 * k - time.monotonic()
        if d > 0:
            await asyncio.sleep(d)
        w.write(b"hello\n")
        sent += 6
    await w.drain()
    await asyncio.sleep(1.0)
    w.close()
    return sent
async def main():
    start = time.monotonic() + 1.0
    res = await asyncio.gather(*[one(i, start) for i in range(conns)])
    print("sent", sum(r for r in res if r > 0), sum(1 for r in res if r < 0), flush=True)
asyncio.run(main())
"""

# The peer server: one log line per block, as the rack writes it, to a file. Prints its port,
# then on SIGTERM "rcvd <bytes>".
SERVER = r"""
import asyncio, datetime, signal, sys
out = open(sys.argv[1], "w")
total = 0
def line(data, peer):
    t = datetime.datetime.now().strftime("%d.%m.%Y %H:%M:%S.%f")[:-3]
    text = "".join(chr(b) if 32 <= b < 127 else "." for b in data)
    out.write("%s [inf] [Rack: ZelRack-000] TCP-Server: 127.0.0.1.%d rcvd: [len:%d client:%s:%d] %s %s\r\n"
              % (t, port, len(data), peer[0], peer[1], data.hex().upper(), text))
async def handle(r, w):
    global total
    peer = w.get_extra_info("peername")
    while True:
        d = await r.read(65536)
        if not d:
            break
        total += len(d)
        line(d, peer)
    w.close()
async def main():
    global port
    srv = await asyncio.start_server(handle, "127.0.0.1", 0, backlog=4096)
    port = srv.sockets[0].getsockname()[1]
    print(port, flush=True)
    stop = asyncio.Event()
    asyncio.get_running_loop().add_signal_handler(signal.SIGTERM, stop.set)
    await stop.wait()
    out.flush()
    print("rcvd", total, flush=True)
asyncio.run(main())
"""

# An accepting listener for row 2: prints its port, then the monotonic times of the first
# accept and of the Want-th accept ("done <first> <last>").
ACCEPTER = r"""
import socket, sys, time
want = int(sys.argv[1])
s = socket.socket(); s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
s.bind(("127.0.0.1", 0)); s.listen(4096)
print(s.getsockname()[1], flush=True)
keep = []
first = None
while len(keep) < want:
    c, _ = s.accept()
    if first is None:
        first = time.monotonic()
    keep.append(c)
print("done %.6f %.6f" % (first, time.monotonic()), flush=True)
time.sleep(3600)
"""

# The asyncio side of row 2: opens Conns connections at once; prints the seconds until all
# are open.
OPENER = r"""
import asyncio, sys, time
port, conns = int(sys.argv[1]), int(sys.argv[2])
async def main():
    t0 = time.monotonic()
    res = await asyncio.gather(*[asyncio.open_connection("127.0.0.1", port) for _ in range(conns)],
                               return_exceptions=True)
    t1 = time.monotonic()
    print("open %.6f %d" % (t1 - t0, sum(1 for r in res if isinstance(r, Exception))), flush=True)
    await asyncio.sleep(2)
asyncio.run(main())
"""


def cpu_seconds(pid):
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / TICK


def gui_cpu_seconds(pid):
    """The CPU time of the main (GUI) thread alone."""
    try:
        with open("/proc/%d/task/%d/stat" % (pid, pid)) as f:
            fields = f.read().rsplit(")", 1)[1].split()
        return (int(fields[11]) + int(fields[12])) / TICK
    except OSError:
        return 0.0


def threads_rss(pid):
    th = rss = 0
    with open("/proc/%d/status" % pid) as f:
        for l in f:
            if l.startswith("Threads:"):
                th = int(l.split()[1])
            elif l.startswith("VmRSS:"):
                rss = int(l.split()[1]) // 1024
    return th, rss


def load():
    return "%.2f %.2f %.2f" % os.getloadavg()


def py(script, *args):
    return subprocess.Popen([sys.executable, "-c", script] + [str(a) for a in args], stdout=subprocess.PIPE,
                            text=True)


def run_generator(port, conns, count):
    g = py(GENERATOR, port, conns, count)
    out = g.communicate()[0].split()
    return int(out[1]), int(out[2])


def rcvd_logged(rack):
    rx = re.compile(r"rcvd: \[len:(\d+) ")
    total = 0
    for f in rack.log_files():
        with open(f, "rb") as fh:
            for m in rx.finditer(fh.read().decode("utf-8", "replace")):
                total += int(m.group(1))
    return total


def stop_rack(rack):
    rack.stop()
    rack.stderr.seek(0)
    err = rack.stderr.read().decode("utf-8", "replace")
    m = re.search(r"status timer largest gap: (\d+) ms", err)
    return int(m.group(1)) if m else -1


def rack_receive(conns, count):
    rack = ZelRack()
    port = free_port()
    rack.write_rack_list([(0, "ZelRack-000", [dict(ID=1, clientType=1, conn_ipProt=1, conn_destPort=port,
                                                   conn_bAutoConn=1)])])
    os.environ["ZELRACK_STATUS_GAP"] = "1"
    rack.start()
    try:
        rack.wait_started()
        wait_port(port)
        c0, g0 = cpu_seconds(rack.proc.pid), gui_cpu_seconds(rack.proc.pid)
        sent, failed = run_generator(port, conns, count)
        c1, g1 = cpu_seconds(rack.proc.pid), gui_cpu_seconds(rack.proc.pid)
        th, rss = threads_rss(rack.proc.pid)
        # The log writer may still be behind: wait until the logged total stops growing.
        logged, deadline = -1, time.monotonic() + 60
        while time.monotonic() < deadline:
            now = rcvd_logged(rack)
            if now == sent or now == logged:
                break
            logged = now
            time.sleep(1.0)
        logged = rcvd_logged(rack)
    finally:
        gap = stop_rack(rack)
        rack.tmp.cleanup()
    msgs = sent // 6
    return dict(cpu_us=(c1 - c0) * 1e6 / max(msgs, 1), gui_us=(g1 - g0) * 1e6 / max(msgs, 1), sent=sent, got=logged,
                failed=failed, threads=th, rss=rss, gap=gap)


def asyncio_receive(conns, count):
    with tempfile.TemporaryDirectory(prefix="rackbench-") as d:
        srv = py(SERVER, os.path.join(d, "server.log"))
        port = int(srv.stdout.readline())
        c0 = cpu_seconds(srv.pid)
        sent, failed = run_generator(port, conns, count)
        time.sleep(0.5)
        c1 = cpu_seconds(srv.pid)
        th, rss = threads_rss(srv.pid)
        srv.terminate()
        out = srv.communicate(timeout=30)[0].split()
        got = int(out[-1]) if out and out[-2] == "rcvd" else -1
    msgs = sent // 6
    return dict(cpu_us=(c1 - c0) * 1e6 / max(msgs, 1), gui_us=0.0, sent=sent, got=got, failed=failed, threads=th,
                rss=rss, gap=0)


def never_accepting():
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    s.listen(0)
    return s


def rack_connect(total, blocked):
    hole = never_accepting()
    acc = py(ACCEPTER, total - blocked)
    port = int(acc.stdout.readline())
    rack = ZelRack()
    clients = []
    for i in range(total):
        dest = hole.getsockname()[1] if i < blocked else port
        clients.append(dict(ID=i + 1, conn_ipProt=1, conn_destPort=dest, conn_bAutoConn=1))
    rack.write_rack_list([(0, "ZelRack-000", clients)])
    os.environ["ZELRACK_STATUS_GAP"] = "1"
    rack.start()
    try:
        rack.wait_started()
        line = acc.stdout.readline().split()
        secs = float(line[2]) - float(line[1])
        time.sleep(3.0)  # the status timer keeps ticking while the blocked connects wait
    finally:
        gap = stop_rack(rack)
        rack.tmp.cleanup()
        stop_process(acc)
        hole.close()
    return dict(secs=secs, gap=gap)


def asyncio_connect(conns):
    acc = py(ACCEPTER, conns)
    port = int(acc.stdout.readline())
    o = py(OPENER, port, conns)
    line = o.stdout.readline().split()
    o.wait()
    acc_line = acc.stdout.readline().split()
    stop_process(acc)
    return dict(secs=float(line[1]), accepted=float(acc_line[2]) - float(acc_line[1]), failed=int(line[2]))


def spread(v):
    return "median %.2f  spread %.2f..%.2f" % (statistics.median(v), min(v), max(v))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--bin")
    ap.add_argument("--rounds", type=int, default=3)
    ap.add_argument("--count", type=int, default=300)
    ap.add_argument("--conns", type=int, default=1000)
    a = ap.parse_args()
    if a.bin:
        os.environ["ZEL_BIN_DIR"] = a.bin
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    resource.setrlimit(resource.RLIMIT_NOFILE, (min(hard, 65536), hard))
    print("load average before: %s" % load(), flush=True)

    print("row 1: %d connections x %d blocks of 6 bytes every 100 ms" % (a.conns, a.count), flush=True)
    zr, ar = [], []
    for r in range(a.rounds):
        z = rack_receive(a.conns, a.count)
        s = asyncio_receive(a.conns, a.count)
        zr.append(z)
        ar.append(s)
        for name, m in (("zelrack", z), ("asyncio", s)):
            print("  round %d %-8s cpu/msg %6.1f us (main thread %5.1f us)  sent %d logged %d (failed conns %d)"
                  "  threads %d  rss %d MiB  status gap %d ms"
                  % (r + 1, name, m["cpu_us"], m["gui_us"], m["sent"], m["got"], m["failed"], m["threads"], m["rss"],
                     m["gap"]), flush=True)
    zc = [m["cpu_us"] for m in zr]
    ac = [m["cpu_us"] for m in ar]
    print("  zelrack cpu/msg us: %s" % spread(zc))
    print("  asyncio cpu/msg us: %s" % spread(ac))
    print("  ratio zelrack/asyncio: %.2f (goal <= 1.0)" % (statistics.median(zc) / statistics.median(ac)))
    print("  lost: zelrack %d bytes, asyncio %d bytes (goal 0)" % (sum(m["sent"] - m["got"] for m in zr),
                                                                  sum(m["sent"] - m["got"] for m in ar)))
    print("  status gap ms: %s (goal <= 1500)" % spread([m["gap"] for m in zr]), flush=True)

    blocked = a.conns // 10
    print("row 2: %d rack TCP clients, %d toward a listener that never accepts" % (a.conns, blocked), flush=True)
    zs, as_ = [], []
    for r in range(a.rounds):
        z = rack_connect(a.conns, blocked)
        s = asyncio_connect(a.conns - blocked)
        zs.append(z)
        as_.append(s)
        print("  round %d zelrack %.3f s (status gap %d ms)   asyncio %.3f s (accepted over %.3f s, failed %d)"
              % (r + 1, z["secs"], z["gap"], s["secs"], s["accepted"], s["failed"]), flush=True)
    zt = [m["secs"] for m in zs]
    # Both sides on the same clock: the accepting listener's first to last accept.
    at = [m["accepted"] for m in as_]
    print("  zelrack connect s (accept span): %s" % spread(zt))
    print("  asyncio connect s (accept span): %s" % spread(at))
    print("  ratio zelrack/asyncio: %.2f (goal <= 2.0)" % (statistics.median(zt) / max(statistics.median(at), 1e-6)))
    print("  status gap ms: %s (goal <= 1500)" % spread([m["gap"] for m in zs]))
    print("load average after: %s" % load(), flush=True)


if __name__ == "__main__":
    main()
