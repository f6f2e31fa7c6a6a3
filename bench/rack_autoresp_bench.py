#!/usr/bin/python3
"""zelrack's automatic responses under load, measured side by side with a plain asyncio
responder in one run on this machine (run by hand, never by ctest).

200 Python asyncio connections, each sending "PING\\n" every 100 ms on staggered deadlines for
DURATION seconds, to
    200 rack TCP-server clients (one peer each) whose automatic-response entry (index 5 of
    "resp_msg_0.xml") answers "PONG\\n",
    versus a plain asyncio responder on one port answering every line with "PONG\\n".
Each connection keeps one request outstanding at a time; its round trip is measured on the
generator's monotonic clock (both sides the same clock). Printed per round: the round trip
p50, p99 and max, the unanswered requests (no answer within 1 s after the last request), and
the CPU time per answer of the answering process (utime + stime of /proc/<pid>/stat over the
flood). Then the medians, the spread (min-max) and the ratios to the responder.

Goals: p50 at most 3 times and p99 at most 5 times the responder's round trip, every request
answered.

With --compare DIR a second zelrack (another build, e.g. the one before a change) answers in
the same rounds, each of its runs right after the first one's, so both meet the same load.

usage: bench/rack_autoresp_bench.py [--bin DIR] [--compare DIR] [--rounds N] [--duration S] [--conns N]
"""
import argparse
import os
import resource
import statistics
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "scripts"))
from zelserverlib import ZelRack  # noqa: E402
from benchlib import free_port, pct, stop_process, wait_port  # noqa: E402

TICK = os.sysconf("SC_CLK_TCK")

# The generator: one connection per port given (a port may repeat), each sending "PING\n" every
# 100 ms on staggered deadlines for Duration seconds, one request outstanding at a time. Prints
# "sent <n> answered <n>" and then one round trip in microseconds per line.
GENERATOR = r"""
import asyncio, sys, time
duration = float(sys.argv[1])
ports = [int(p) for p in sys.argv[2].split(",")]
rtts = []
sent = answered = 0
async def one(i, port, start):
    global sent, answered
    r, w = await asyncio.open_connection("127.0.0.1", port)
    t0 = start + 0.1 * i / len(ports)
    k = 0
    while True:
        d = t0 + 0.1 * k - time.monotonic()
        if t0 + 0.1 * k > start + duration:
            break
        if d > 0:
            await asyncio.sleep(d)
        t = time.monotonic()
        w.write(b"PING\n")
        sent += 1
        k += 1
        try:
            line = await asyncio.wait_for(r.readline(), 1.0)
        except asyncio.TimeoutError:
            continue
        if line == b"PONG\n":
            answered += 1
            rtts.append((time.monotonic() - t) * 1e6)
    w.close()
async def main():
    start = time.monotonic() + 1.0
    await asyncio.gather(*[one(i, p, start) for i, p in enumerate(ports)])
    print("sent", sent, "answered", answered, flush=True)
    for v in rtts:
        print("%.1f" % v)
asyncio.run(main())
"""

# The plain responder: every line is answered with "PONG\n". Prints its port.
RESPONDER = r"""
import asyncio
async def handle(r, w):
    while True:
        line = await r.readline()
        if not line:
            break
        w.write(b"PONG\n")
    w.close()
async def main():
    srv = await asyncio.start_server(handle, "127.0.0.1", 0, backlog=4096)
    print(srv.sockets[0].getsockname()[1], flush=True)
    await srv.serve_forever()
asyncio.run(main())
"""

RESP_LIST = """<?xml version="1.0" encoding="UTF-8"?>
<AutoResponseList><Auto_entry><idx>5</idx><sName>pong</sName><sData>504F4E470A</sData><bAct>1</bAct>
<bAckn>0</bAckn><bAndRuleList>1</bAndRuleList><bText>0</bText><proc_idx>-1</proc_idx><RuleEntries/>
</Auto_entry></AutoResponseList>
"""


def cpu_seconds(pid):
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / TICK


def generate(ports, duration, pid):
    c0 = cpu_seconds(pid)
    g = subprocess.Popen([sys.executable, "-c", GENERATOR, str(duration), ",".join(str(p) for p in ports)],
                         stdout=subprocess.PIPE, text=True)
    out = g.communicate()[0].split("\n")
    c1 = cpu_seconds(pid)
    head = out[0].split()
    sent, answered = int(head[1]), int(head[3])
    rtts = [float(v) for v in out[1:] if v]
    return dict(sent=sent, unanswered=sent - answered, p50=pct(rtts, 50) if rtts else -1,
                p99=pct(rtts, 99) if rtts else -1, max=max(rtts) if rtts else -1,
                cpu_us=(c1 - c0) * 1e6 / max(answered, 1))


def rack_round(conns, duration, bin_dir=None):
    if bin_dir:
        os.environ["ZEL_BIN_DIR"] = bin_dir
    else:
        os.environ.pop("ZEL_BIN_DIR", None)
    rack = ZelRack()
    ports = [free_port() for _ in range(conns)]
    rack.write_rack_list([(0, "ZelRack-000", [dict(ID=i + 1, clientType=1, conn_ipProt=1, conn_destPort=p,
                                                   conn_bAutoConn=1, resp_act=1)
                                              for i, p in enumerate(ports)])])
    path = rack.rack_list_path()
    with open(path) as f:
        text = f.read()
    with open(path, "w") as f:
        f.write(text.replace("<resp_idx_list/>", "<resp_idx_list><resp_idx>5</resp_idx></resp_idx_list>"))
    with open(os.path.join(rack.conf, "resp_msg_0.xml"), "w") as f:
        f.write(RESP_LIST)
    rack.start()
    try:
        rack.wait_started()
        for p in ports:
            try:
                wait_port(p)
            except SystemExit:
                # The ports are probed free before the start: another process may have taken
                # one meanwhile. The round is run again on new ports.
                errors = [l for l in rack.log_lines() if "rror" in l][:3]
                print("  (%s: nothing listens on port %d, the round runs again; %s)"
                      % (bin_dir or "build", p, "; ".join(errors) or "no error line"), flush=True)
                return None
        return generate(ports, duration, rack.proc.pid)
    finally:
        rack.stop()
        rack.tmp.cleanup()


def rack_round_retried(conns, duration, bin_dir):
    for _ in range(3):
        m = rack_round(conns, duration, bin_dir)
        if m is not None:
            return m
    raise SystemExit("no free ports for three starts")


def responder_round(conns, duration):
    srv = subprocess.Popen([sys.executable, "-c", RESPONDER], stdout=subprocess.PIPE, text=True)
    try:
        port = int(srv.stdout.readline())
        return generate([port] * conns, duration, srv.pid)
    finally:
        stop_process(srv)


def spread(v, fmt="%.3f"):
    return ("median " + fmt + "  spread " + fmt + ".." + fmt) % (statistics.median(v), min(v), max(v))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--bin")
    ap.add_argument("--compare", help="directory of a second zelrack run in the same rounds")
    ap.add_argument("--rounds", type=int, default=3)
    ap.add_argument("--duration", type=float, default=20.0)
    ap.add_argument("--conns", type=int, default=200)
    a = ap.parse_args()
    main_bin = a.bin or os.environ.get("ZEL_BIN_DIR")
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    resource.setrlimit(resource.RLIMIT_NOFILE, (min(hard, 65536), hard))
    print("load average before: %.2f %.2f %.2f" % os.getloadavg(), flush=True)
    print("%d connections, PING every 100 ms for %.0f s" % (a.conns, a.duration), flush=True)
    zr, cr, ar = [], [], []
    for r in range(a.rounds):
        z = rack_round_retried(a.conns, a.duration, main_bin)
        zr.append(z)
        rows = [("zelrack", z)]
        if a.compare:
            c = rack_round_retried(a.conns, a.duration, a.compare)
            cr.append(c)
            rows.append(("compare", c))
        s = responder_round(a.conns, a.duration)
        ar.append(s)
        rows.append(("asyncio", s))
        for name, m in rows:
            print("  round %d %-8s rtt p50 %.3f ms  p99 %.3f ms  max %.3f ms  unanswered %d of %d  cpu/answer %.1f us"
                  % (r + 1, name, m["p50"] / 1e3, m["p99"] / 1e3, m["max"] / 1e3, m["unanswered"], m["sent"],
                     m["cpu_us"]), flush=True)
    sides = [("zelrack", zr)] + ([("compare", cr)] if cr else []) + [("asyncio", ar)]
    for key, label in (("p50", "rtt p50 ms"), ("p99", "rtt p99 ms"), ("max", "rtt max ms")):
        for name, ms in sides:
            print("  %s %s: %s" % (name, label, spread([m[key] / 1e3 for m in ms])))
    for name, ms in sides:
        print("  %s cpu/answer us: %s" % (name, spread([m["cpu_us"] for m in ms], "%.1f")))
    if cr:
        print("  compare: %s" % a.compare)
    for name, ms in sides[:-1]:
        p50 = statistics.median([m["p50"] for m in ms]) / statistics.median([m["p50"] for m in ar])
        p99 = statistics.median([m["p99"] for m in ms]) / statistics.median([m["p99"] for m in ar])
        print("  %s ratio p50 %.2f (goal <= 3)  p99 %.2f (goal <= 5)" % (name, p50, p99))
    if cr:
        print("  zelrack / compare: rtt p50 %.2f  cpu/answer %.2f" % (
            statistics.median([m["p50"] for m in zr]) / statistics.median([m["p50"] for m in cr]),
            statistics.median([m["cpu_us"] for m in zr]) / statistics.median([m["cpu_us"] for m in cr])))
    print("  unanswered: %s (goal 0)" % ", ".join("%s %d" % (n, sum(m["unanswered"] for m in ms)) for n, ms in sides))
    print("load average after: %.2f %.2f %.2f" % os.getloadavg(), flush=True)


if __name__ == "__main__":
    main()
