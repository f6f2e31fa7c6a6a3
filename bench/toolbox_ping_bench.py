#!/usr/bin/env python3
"""Ping run of the toolbox against fping, side by side (root; run by hand):
    sudo bench/toolbox_ping_bench.py [BUILD_DIR]     (ROUNDS=n in the environment, default 5)

One group of 254 entries 127.0.1.1 .. 127.0.1.254 is pinged by the real zeltoolbox (offscreen,
in a temporary home; the group is automatic and never pinged before, so its run starts at the
first tick, as "Ping All" would) and by `fping -g 127.0.1.0/24` (Debian fping; 10 ms per target
by default). Both sides are timed on the wall clock: the toolbox from its first "thrd : " line
to "stop ping" (the log's time stamps), fping from its start to its end. Each figure is the
median of ROUNDS rounds with the spread (min .. max). Cases: one request each with
IniPingThreads 0 (no limit), then three requests each against `fping -c3 -p500`, and beside them
the default limit of 50 threads. Goal: ratio (toolbox / fping) at most 1.0 for the unlimited
cases, every entry "result=n/n/0" and all 254 "ICMP-ping" lines in the log. Peak thread count
and CPU time of both sides are printed too.

Then a sweep of a /24 of which only 40 hosts answer, inside two network namespaces of the
bench's own joined by a veth pair (the far one holds the 40 answering addresses; nothing leaves
the namespaces): 253 entries with a 1000 ms time-out, one request each, with the default limit
of 50 threads and without a limit, beside `fping -a -g` (its default retries and back-off) and
`fping -a -r0 -t1000 -i1 -g`. With the limit, a finished thread's place is filled at the 1 s
result tick, so the limited case cannot end before about (253 / 50) ticks: both cases are
printed so the cost of that refill is seen. The load average is printed before and after. Every
process and namespace started here is ended.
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


NS_TAG = "%d" % os.getpid()
NS_S, NS_T = "ztbsw_s" + NS_TAG, "ztbsw_t" + NS_TAG
SEG = "10.%d.%d" % (200 + os.getpid() % 50, os.getpid() % 250)
ANSWERING = 40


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


def toolbox_round(count, limit, addrs=ADDRS, timeout=2000):
    entries = [[("ipAddr", a), ("bActive", "1"), ("bActivePing", "1"), ("iCount", str(count)),
                ("iTimeout", str(timeout))] for a in addrs]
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


def fping_round(args, target="127.0.1.0/24"):
    ru0 = resource.getrusage(resource.RUSAGE_CHILDREN)
    t0 = time.time()
    subprocess.run(["fping", "-q"] + args + ["-g", target], stdout=subprocess.DEVNULL,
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


def sh(*cmd, stdin=None):
    subprocess.run(cmd, check=True, input=stdin, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, timeout=60)


def make_namespaces():
    """The scanner's namespace (SEG.1 on its end of the veth pair) and the far one, which holds
    SEG.2 .. SEG.(ANSWERING+1), each on a macvlan of its own; IPv6 off in both."""
    sh("ip", "netns", "add", NS_S)
    sh("ip", "netns", "add", NS_T)
    sh("ip", "-n", NS_S, "link", "add", "vS", "type", "veth", "peer", "name", "vT", "netns", NS_T)
    for ns in (NS_S, NS_T):
        sh("ip", "netns", "exec", ns, "sysctl", "-qw", "net.ipv6.conf.all.disable_ipv6=1",
           "net.ipv6.conf.default.disable_ipv6=1")
        sh("ip", "-n", ns, "link", "set", "lo", "up")
    sh("ip", "-n", NS_S, "addr", "add", SEG + ".1/24", "dev", "vS")
    sh("ip", "netns", "exec", NS_T, "sysctl", "-qw", "net.ipv4.conf.all.arp_ignore=1",
       "net.ipv4.conf.all.arp_announce=2")
    batch = "".join("link add link vT name m%d address 02:39:00:00:01:%02x type macvlan mode bridge\n"
                    "addr add %s.%d/24 dev m%d\nlink set m%d up\n" % (i, i, SEG, i, i, i)
                    for i in range(2, ANSWERING + 2))
    sh("ip", "-n", NS_T, "-batch", "-", stdin=batch.encode())
    sh("ip", "-n", NS_S, "link", "set", "vS", "up")
    sh("ip", "-n", NS_T, "link", "set", "vT", "up")


def remove_namespaces():
    for ns in (NS_S, NS_T):
        pids = subprocess.run(["ip", "netns", "pids", ns], capture_output=True, text=True).stdout.split()
        for pid in pids:
            try:
                os.kill(int(pid), 9)
            except (OSError, ValueError):
                pass
        subprocess.run(["ip", "netns", "del", ns], stderr=subprocess.DEVNULL)


def sweep():
    """Runs inside the scanner's namespace (the script started again by 'ip netns exec')."""
    addrs = ["%s.%d" % (SEG, i) for i in range(2, 255)]
    target = SEG + ".0/24"
    forms = (("fping -a -g", ["-a"]), ("fping -a -r0 -t1000 -i1 -g", ["-a", "-r0", "-t1000", "-i1"]))
    print("sweep of %s with %d answering hosts, 253 entries, 1000 ms time-out, one request each, %d rounds"
          % (target, ANSWERING, ROUNDS))
    res = {}
    for _ in range(ROUNDS):
        for limit in (50, 0):
            ms, _peak, _cpu, n, good = toolbox_round(1, limit, addrs, 1000)
            res.setdefault("toolbox, IniPingThreads %d%s" % (limit, " (default)" if limit else " (no limit)"),
                           []).append(ms)
            if n != len(addrs) or good != ANSWERING:
                print("  note: %d result lines, %d answered (expected %d and %d)" % (n, good, len(addrs), ANSWERING))
        for name, args in forms:
            res.setdefault(name, []).append(fping_round(args, target)[0])
    for name, v in res.items():
        print("  %-40s %s" % (name, summary(v)))
    for tb in [k for k in res if k.startswith("toolbox")]:
        for name, _args in forms:
            print("  ratio %-36s / %-28s %.2f" % (tb, name, statistics.median(res[tb]) / statistics.median(res[name])))


def run_sweep():
    try:
        make_namespaces()
        subprocess.run(["ip", "netns", "exec", NS_S, sys.executable, os.path.abspath(__file__), "--sweep"],
                       check=True, env=dict(os.environ, ZTB_SWEEP_SEG=SEG))
    finally:
        remove_namespaces()


def main():
    if os.geteuid() != 0:
        raise SystemExit("run as root (raw ICMP)")
    if not shutil.which("fping"):
        raise SystemExit("fping is missing (scripts/setup installs it)")
    if sys.argv[1:] and sys.argv[1] != "--sweep":
        os.environ["ZEL_BIN_DIR"] = os.path.join(os.path.abspath(sys.argv[1]), "bin")
    if sys.argv[1:] == ["--sweep"]:
        global SEG
        SEG = os.environ["ZTB_SWEEP_SEG"]
        sweep()
        return
    print("load average before: %s (%d cores)" % (" ".join("%.2f" % x for x in os.getloadavg()), os.cpu_count()))
    case("one request each, IniPingThreads 0", 1, 0, [])
    case("one request each, IniPingThreads 50 (default)", 1, 50, None)
    case("three requests each, IniPingThreads 0", 3, 0, ["-c3", "-p500"])
    case("three requests each, IniPingThreads 50 (default)", 3, 50, None)
    run_sweep()
    print("load average after:  %s" % " ".join("%.2f" % x for x in os.getloadavg()))


if __name__ == "__main__":
    main()
