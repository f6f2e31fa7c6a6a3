#!/usr/bin/env python3
"""Ping run of the toolbox against fping, side by side (root; run by hand).

One group of 254 entries 127.0.1.1 .. 127.0.1.254 is pinged by the real zeltoolbox (offscreen,
in a temporary home; the group is automatic and never pinged before, so its run starts at the
first tick, as "Ping All" would) and by `fping -g 127.0.1.0/24` (Debian fping; 10 ms per target
by default). Both sides are timed on the wall clock: the toolbox from its first "thrd : " line
to "stop ping" (the log's time stamps), fping from its start to its end. Each figure is the
median of ROUNDS rounds with the spread (min .. max). Cases: one request each with
IniPingThreads 0 (no limit), then three requests each against `fping -c3 -p500`, and beside them
the default limit of 50 threads. Goal: ratio (toolbox / fping) at most 1.0 for the unlimited
cases, every entry "result=n/n/0" and all 254 "ICMP-ping" lines in the log. Peak thread count
and CPU time of both sides are printed too. Every process started here is ended.
"""
import os
import re
import resource
import shutil
import statistics
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "scripts"))
from test_toolbox_files import group, pinglist  # noqa: E402
from zelserverlib import ZelToolbox  # noqa: E402

ROUNDS = int(os.environ.get("ROUNDS", "5"))
ADDRS = ["127.0.1.%d" % i for i in range(1, 255)]
STAMP = re.compile(r"^(\d\d):(\d\d):(\d\d),(\d\d\d) ")


def stamp_ms(line):
    m = STAMP.match(line)
    h, mi, s, ms = (int(x) for x in m.groups())
    return ((h * 60 + mi) * 60 + s) * 1000 + ms


def cpu_ms(pid):
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    tick = os.sysconf("SC_CLK_TCK")
    return (int(fields[11]) + int(fields[12])) * 1000.0 / tick


def threads(pid):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("Threads:"):
                return int(line.split()[1])
    return 0


def toolbox_round(count, limit):
    entries = [[("ipAddr", a), ("bActive", "1"), ("bActivePing", "1"), ("iCount", str(count)),
                ("iTimeout", "2000")] for a in ADDRS]
    text = pinglist(group("bench", [("bAuto", "1"), ("iInterval", "600"), ("bSeconds", "1")], entries))
    tb = ZelToolbox(settings={"General": {"IniPingThreads": str(limit), "PingAuto": "1", "IniPingPreTime": "500"}},
                    pinglist=text)
    try:
        tb.start()
        pid = tb.proc.pid
        cpu0 = cpu_ms(pid)
        peak = 0
        deadline = time.monotonic() + 120
        while time.monotonic() < deadline:
            peak = max(peak, threads(pid))
            if any(l.endswith("] stop ping") for l in tb.log_lines()):
                break
            time.sleep(0.002)
        cpu = cpu_ms(pid) - cpu0
        lines = tb.log_lines()
        first = next(l for l in lines if "] thrd : " in l)
        end = next(l for l in lines if l.endswith("] stop ping"))
        results = [l for l in lines if "] ICMP-ping : " in l]
        good = [l for l in results if l.endswith("result=%d/%d/0" % (count, count))]
        return stamp_ms(end) - stamp_ms(first), peak, cpu, len(results), len(good)
    finally:
        tb.stop()
        tb.cleanup()


def fping_round(args):
    ru0 = resource.getrusage(resource.RUSAGE_CHILDREN)
    t0 = time.time()
    subprocess.run(["fping", "-q"] + args + ["-g", "127.0.1.0/24"], stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL, timeout=300)
    t = (time.time() - t0) * 1000.0
    ru1 = resource.getrusage(resource.RUSAGE_CHILDREN)
    cpu = ((ru1.ru_utime - ru0.ru_utime) + (ru1.ru_stime - ru0.ru_stime)) * 1000.0
    return t, cpu


def summary(values):
    return "%8.1f ms (%.1f .. %.1f)" % (statistics.median(values), min(values), max(values))


def case(title, count, limit, fping_args):
    tb, fp, peaks, cpus, fcpus, lines_ok = [], [], [], [], [], True
    for _ in range(ROUNDS):
        ms, peak, cpu, n, good = toolbox_round(count, limit)
        tb.append(ms)
        peaks.append(peak)
        cpus.append(cpu)
        lines_ok = lines_ok and n == len(ADDRS) and good == len(ADDRS)
        if fping_args is not None:
            f, fc = fping_round(fping_args)
            fp.append(f)
            fcpus.append(fc)
    print("%s" % title)
    print("  toolbox : %s  peak threads %d  cpu %.0f ms  all 254 lines ok: %s" %
          (summary(tb), max(peaks), statistics.median(cpus), lines_ok))
    if fp:
        print("  fping   : %s  cpu %.0f ms" % (summary(fp), statistics.median(fcpus)))
        print("  ratio   : %.2f" % (statistics.median(tb) / statistics.median(fp)))


def main():
    if os.geteuid() != 0:
        raise SystemExit("run as root (raw ICMP)")
    if not shutil.which("fping"):
        raise SystemExit("fping is missing (scripts/setup installs it)")
    case("one request each, IniPingThreads 0", 1, 0, [])
    case("one request each, IniPingThreads 50 (default)", 1, 50, None)
    case("three requests each, IniPingThreads 0", 3, 0, ["-c3", "-p500"])
    case("three requests each, IniPingThreads 50 (default)", 3, 50, None)


if __name__ == "__main__":
    main()
