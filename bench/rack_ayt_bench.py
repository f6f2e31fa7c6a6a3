#!/usr/bin/python3
"""Keep-alive sending of zelrack against a plain asyncio generator and tsung, measured in one
run on this machine (run by hand).

Every peer sends to the same counting receiver (ayt_counter.c, a C server on epoll that stamps
every message's arrival with CLOCK_MONOTONIC): CLIENTS TCP connections, each sending the 6-byte
keep-alive 68656C6C6F0A ("hello" and LF) every INTERVAL ms, COUNT times.

  zelrack           CLIENTS rack TCP clients with keep-alive on (default log settings), plus one
                    rack client whose TCP peer never reads
  zelrack -nolog    the same with LogHexOut and LogStrOut off
  asyncio           one Python process, one coroutine per connection with staggered deadlines
  tsung             the Debian package, installed by hand for this benchmark (skipped with a note
                    when it is missing)

Printed per peer (median and spread over the rounds): CPU time per message (the whole process,
user + system), the gap between two messages of one client (p50, p99, max) and messages lost
(COUNT per client expected within the run), and the machine's load average (1 minute) at the end
of each run: on a loaded machine compare the peers' gaps within one run. zelrack's logs go to its own temporary home.
Goals: with the default log settings at most 2 times the asyncio generator's CPU per message,
with hex and text off at most 1.0 times; gap p50 at most 1.02 and p99 at most 1.05 times the
interval; nothing lost; the client with the stalled peer changes none of the others' figures.

With --compare DIR a second zelrack (another build, e.g. the one before a change) runs in the
same rounds, each of its runs right after the first one's, so both meet the same load.

With --perf DIR each zelrack run's measured window is recorded with perf record -g into DIR.
Each run also prints where lost messages went (refused sends, error lines, reconnects, holes in
a client's stream, clients short of COUNT).

usage: bench/rack_ayt_bench.py [--bin DIR] [--compare DIR] [--clients N] [--interval MS] [--count N]
                               [--rounds N] [--perf DIR]
"""
import argparse
import os
import shutil
import socket
import statistics
import subprocess
import sys
import tempfile
import textwrap
import time

from benchlib import bench_program, free_port, stop_process

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "scripts"))
from zelserverlib import ZelRack  # noqa: E402

MSG = b"hello\n"


def build_counter(build_dir):
    return bench_program(build_dir, "ayt_counter")


class Counter:
    def __init__(self, exe, tmp):
        self.out = os.path.join(tmp, "stamps_%d.txt" % time.monotonic_ns())
        self.p = subprocess.Popen([exe, "0", self.out], stdout=subprocess.PIPE)
        self.port = int(self.p.stdout.readline().split()[1])

    def finish(self):
        stop_process(self.p)
        self.p.stdout.close()
        per = {}
        with open(self.out) as f:
            for line in f:
                c, ns = line.split()
                per.setdefault(int(c), []).append(int(ns))
        return per


def cpu_of(pid):
    """User + system CPU seconds of a running process."""
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    tick = os.sysconf("SC_CLK_TCK")
    return (int(fields[11]) + int(fields[12])) / tick


def figures(per, clients, count, interval_ms, cpu):
    gaps = []
    lost = 0
    sent = 0
    for c, st in per.items():
        st = st[:count]
        sent += len(st)
        gaps += [(b - a) / 1e6 for a, b in zip(st, st[1:])]
    lost = clients * count - sent
    gaps.sort()
    q = lambda p: gaps[min(len(gaps) - 1, int(p * len(gaps)))] if gaps else float("nan")  # noqa: E731
    return {"cpu_us": cpu / max(sent, 1) * 1e6, "p50": q(0.50), "p99": q(0.99), "max": gaps[-1] if gaps else 0,
            "lost": lost, "interval": interval_ms, "load": os.getloadavg()[0]}


def loss_causes(per_all, per, args, logdir, stalled_port):
    """Where messages that did not arrive went: sends the connection layer refused and other
    error lines of zelrack's log (the stalled client's left out), connections the counter saw
    beyond one per client (a reset and a reconnect), holes (a gap of more than 1.5 intervals in
    a client's stream) and clients short of COUNT in the window; with none of the first three
    the loss is the clients' gaps being too long for the window (COUNT * INTERVAL * 1.05 + 1 s)."""
    refused = errors = 0
    stalled = ".%d " % stalled_port
    for name in os.listdir(logdir) if os.path.isdir(logdir) else []:
        with open(os.path.join(logdir, name), errors="replace") as f:
            for line in f:
                if stalled in line:
                    continue
                if "not sent" in line:
                    refused += 1
                elif "[err]" in line:
                    errors += 1
    holes = 0
    for st in per.values():
        holes += sum(1 for a, b in zip(st, st[1:]) if (b - a) / 1e6 > 1.5 * args.interval)
    short = sum(1 for st in per.values() if len(st) < args.count) + max(0, args.clients - len(per))
    return {"refused": refused, "errors": errors, "reconnects": max(0, len(per_all) - args.clients), "holes": holes,
            "short": short}


def run_rack(args, exe, tmp, log_on, bin_dir=None):
    counter = Counter(exe, tmp)
    stalled = socket.socket()
    stalled.bind(("127.0.0.1", 0))
    stalled.listen(1)
    rack = ZelRack()
    if bin_dir:
        os.environ["ZEL_BIN_DIR"] = bin_dir
    else:
        os.environ.pop("ZEL_BIN_DIR", None)
    try:
        with open(os.path.join(rack.conf, "ayt_msg_0.xml"), "w") as f:
            f.write('<?xml version="1.0" encoding="UTF-8"?><AytList>'
                    '<Ayt_Entry><sName>hello</sName><sMsg>68656C6C6F0A</sMsg><bBin>1</bBin><proc_idx>-1</proc_idx>'
                    '<iTime>%d</iTime><idx>0</idx></Ayt_Entry>'
                    '<Ayt_Entry><sName>big</sName><sMsg>%s</sMsg><bBin>1</bBin><proc_idx>-1</proc_idx>'
                    '<iTime>50</iTime><idx>1</idx></Ayt_Entry></AytList>' % (args.interval, "41" * 30000))
        if not log_on:
            with open(os.path.join(rack.conf, "ZelRack_0.ini"), "w") as f:
                f.write("[General]\nLogHexOut=0\nLogStrOut=0\n")
        on = {"bActive": 1, "conn_bAutoConn": 1, "ayt_act": 1, "ayt_idx": 0, "ayt_time": args.interval,
              "conn_ipProt": 1, "conn_destPort": counter.port}
        clients = [dict(on, ID=i + 1) for i in range(args.clients)]
        clients.append(dict(on, ID=args.clients + 10, conn_destPort=stalled.getsockname()[1], ayt_idx=1,
                            ayt_time=50))
        rack.write_rack_list([(0, "B", clients)])
        rack.start()
        rack.wait_started()
        # CPU over a window that begins once every connection is up and lasts until every client
        # had time for COUNT messages; the messages are those that arrived in the same window.
        time.sleep(2.0)
        t0, c0 = time.monotonic_ns(), cpu_of(rack.proc.pid)
        perf = None
        if args.perf:
            # perf's own work is outside zelrack's CPU time; its samples show where that goes.
            out = os.path.join(args.perf, "zelrack-%s-%d.data" % ("log" if log_on else "nolog", time.monotonic_ns()))
            perf = subprocess.Popen(["perf", "record", "-g", "-q", "-o", out, "-p", str(rack.proc.pid)],
                                    stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        time.sleep(args.count * args.interval / 1000.0 * 1.05 + 1.0)
        t1, c1 = time.monotonic_ns(), cpu_of(rack.proc.pid)
        if perf:
            perf.send_signal(2)
            perf.wait()
        rack.stop()
        per_all = counter.finish()
        per = {c: [t for t in st if t0 <= t < t1] for c, st in per_all.items()}
        got = sum(len(st) for st in per.values())
        fig = figures(per, args.clients, args.count, args.interval, 0.0)
        fig["cpu_us"] = (c1 - c0) / max(got, 1) * 1e6
        fig.update(loss_causes(per_all, per, args, rack.logdir, stalled.getsockname()[1]))
        return fig
    finally:
        rack.cleanup()
        stalled.close()


ASYNCIO_GEN = textwrap.dedent("""
    import asyncio, sys, time
    port, clients, count, interval = (int(a) for a in sys.argv[1:5])
    async def one(k, t0):
        r, w = await asyncio.open_connection("127.0.0.1", port)
        deadline = t0 + k * interval / 1000.0 / clients
        for _ in range(count):
            now = time.monotonic()
            if deadline > now:
                await asyncio.sleep(deadline - now)
            w.write(b"hello\\n")
            deadline += interval / 1000.0
        await w.drain()
        w.close()
    async def main():
        t0 = time.monotonic() + 1.0
        await asyncio.gather(*(one(k, t0) for k in range(clients)))
    asyncio.run(main())
""")


def run_asyncio(args, exe, tmp):
    counter = Counter(exe, tmp)
    p = subprocess.Popen([sys.executable, "-c", ASYNCIO_GEN, str(counter.port), str(args.clients), str(args.count),
                          str(args.interval)])
    _, _, ru = os.wait4(p.pid, 0)
    p.returncode = 0
    time.sleep(0.3)
    per = counter.finish()
    return figures(per, args.clients, args.count, args.interval, ru.ru_utime + ru.ru_stime)


def run_tsung(args, exe, tmp):
    tsung = shutil.which("tsung")
    if not tsung:
        return None
    counter = Counter(exe, tmp)
    conf = os.path.join(tmp, "tsung.xml")
    with open(conf, "w") as f:
        f.write(textwrap.dedent("""\
            <?xml version="1.0"?>
            <!DOCTYPE tsung SYSTEM "/usr/share/tsung/tsung-1.0.dtd">
            <tsung loglevel="error">
              <clients><client host="localhost" use_controller_vm="true" maxusers="%(n)d"/></clients>
              <servers><server host="127.0.0.1" port="%(port)d" type="tcp"/></servers>
              <load><arrivalphase phase="1" duration="1" unit="second">
                <users maxnumber="%(n)d" arrivalrate="%(n)d" unit="second"/></arrivalphase></load>
              <sessions><session name="ayt" probability="100" type="ts_raw">
                <for from="1" to="%(count)d" var="i">
                  <request><raw data="hello&#10;" ack="no_ack"/></request>
                  <thinktime value="%(secs)s" random="false"/>
                </for></session></sessions>
            </tsung>""" % {"n": args.clients, "port": counter.port, "count": args.count,
                           "secs": "%.3f" % (args.interval / 1000.0)}))
    p = subprocess.Popen([tsung, "-f", conf, "-l", tmp, "start"], stdout=subprocess.DEVNULL,
                         stderr=subprocess.DEVNULL, start_new_session=True)
    _, _, ru = os.wait4(p.pid, 0)
    p.returncode = 0
    per = counter.finish()
    # tsung's own processes (the Erlang VM) are its children: wait4 counts them.
    return figures(per, args.clients, args.count, args.interval, ru.ru_utime + ru.ru_stime)


def show(name, rounds):
    if not rounds:
        print("%-14s skipped" % name)
        return
    def col(key):
        v = [r[key] for r in rounds]
        return "%8.2f (±%.2f)" % (statistics.median(v), (max(v) - min(v)) / 2)
    print("%-14s cpu/msg µs %s  gap p50 ms %s  p99 %s  max %s  lost %s  load %s" % (
        name, col("cpu_us"), col("p50"), col("p99"), col("max"), col("lost"), col("load")))
    for i, r in enumerate(rounds):
        causes = "".join("  %s %d" % (k, r[k]) for k in ("refused", "errors", "reconnects", "holes", "short") if k in r)
        print("    round %d: cpu/msg µs %.2f  p50 %.2f  p99 %.2f  max %.2f  lost %d  load %.1f%s" % (
            i + 1, r["cpu_us"], r["p50"], r["p99"], r["max"], r["lost"], r["load"], causes))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--bin", help="directory of zelrack (default: the build's bin)")
    ap.add_argument("--compare", help="directory of a second zelrack run in the same rounds")
    ap.add_argument("--clients", type=int, default=1000)
    ap.add_argument("--interval", type=int, default=100)
    ap.add_argument("--count", type=int, default=300)
    ap.add_argument("--rounds", type=int, default=3)
    ap.add_argument("--perf", help="directory for a perf record -g of each zelrack run's window")
    args = ap.parse_args()
    if args.bin:
        os.environ["ZEL_BIN_DIR"] = args.bin
    main_bin = os.environ.get("ZEL_BIN_DIR")
    with tempfile.TemporaryDirectory(prefix="aytbench-") as tmp:
        exe = build_counter(os.path.dirname(os.path.abspath(main_bin)) if main_bin
                            else os.path.join(HERE, "..", "build"))
        results = {"zelrack": [], "zelrack -nolog": []}
        if args.compare:
            results.update({"compare": [], "compare -nolog": []})
        results.update({"asyncio": [], "tsung": []})
        have_tsung = shutil.which("tsung") is not None
        if not have_tsung:
            print("tsung is not installed (the Debian package 'tsung'; install it by hand for this "
                  "benchmark): its row is skipped")
        for _ in range(args.rounds):
            results["zelrack"].append(run_rack(args, exe, tmp, True, main_bin))
            if args.compare:
                results["compare"].append(run_rack(args, exe, tmp, True, args.compare))
            results["zelrack -nolog"].append(run_rack(args, exe, tmp, False, main_bin))
            if args.compare:
                results["compare -nolog"].append(run_rack(args, exe, tmp, False, args.compare))
            results["asyncio"].append(run_asyncio(args, exe, tmp))
            if have_tsung:
                results["tsung"].append(run_tsung(args, exe, tmp))
        print("%d clients, %d ms, %d messages each, %d rounds" % (args.clients, args.interval, args.count,
                                                                  args.rounds))
        for name, rounds in results.items():
            show(name, rounds)
        base = statistics.median(r["cpu_us"] for r in results["asyncio"])
        if args.compare:
            print("compare: %s" % args.compare)
        for name in [n for n in ("zelrack", "zelrack -nolog", "compare", "compare -nolog") if results.get(n)]:
            print("%-14s cpu/msg = %.2f x asyncio" % (name, statistics.median(r["cpu_us"] for r in results[name]) / base))


if __name__ == "__main__":
    main()
