#!/usr/bin/python3
"""The client's URL list against curl, measured in one run on this machine (run by hand, never
by ctest).

Each round: --urls GET entries (one 1 KiB file each) for --loops rounds of the URL list at the
shortest interval (--interval ms), so --urls x --loops requests (10 000 by default), through the
client's HTTP page in the real client window (tests/zelurlrun, the client's log at its default
level and in its daily file), versus curl fetching the same requests in one process: with
--parallel --parallel-max 100 to /dev/null, the same saving every answer in a file of its URL
(as the client saves its result files), and one after the other; all against the same local
server (zelserver's HTTP server, log level 0, so the server costs both sides alike).

Clocks: both sides are timed on CLOCK_MONOTONIC. zelurlrun reads it at the start of the run and
once every request has ended (its process start and window set-up are outside) and prints both
readings; curl is timed by this script's time.monotonic_ns() (the same clock) around the curl
process, less the median start-and-exit time of a curl process that makes no request (measured
in the same round), so curl's process start is outside its time as well.

Three rounds (--rounds); prints every round's rate, and the median and spread (lowest to
highest) of each side, and the ratio of the medians; the load average before and after the run
(on a loaded machine the figures say little about a quiet one). The URL list is paced by its interval
timer: at 1 ms it cannot go beyond 1000 requests a second, whatever the server does (ticks
that come late are made up by the next ticks, a few requests each, so the run holds its rate
unless the machine is busier than that). Requests due while the
open-file limit's count of requests is running are not sent and count as errors; the rate
shown is the answered requests a second.

With --compare DIR (the tests folder of a second build) that build's zelurlrun runs in the
same rounds, right after the first, so two builds are measured in the same conditions.

usage: bench/http_client_bench.py [--bin DIR] [--tests DIR] [--compare DIR] [--urls 100]
                                  [--loops 100] [--interval 1] [--rounds 3]
"""
import argparse
import os
import re
import statistics
import subprocess
import tempfile
import time

from benchlib import free_port, stop_process, wait_port

HERE = os.path.dirname(os.path.abspath(__file__))


def curl_start_cost(reps=15):
    """Median seconds a curl process takes to start and end without a request."""
    times = []
    for _ in range(reps):
        t0 = time.monotonic_ns()
        subprocess.run(["curl", "-s", "-o", "/dev/null", "file:///dev/null"], check=True, timeout=60)
        times.append((time.monotonic_ns() - t0) / 1e9)
    return statistics.median(times)


def run_curl(config, parallel):
    args = ["curl", "-s", "--no-progress-meter", "-K", config]
    if parallel:
        args += ["--parallel", "--parallel-max", "100"]
    t0 = time.monotonic_ns()
    subprocess.run(args, check=True, timeout=1200, stderr=subprocess.DEVNULL)
    return (time.monotonic_ns() - t0) / 1e9


def run_client(tests, env, conf, urls, loops, interval):
    # Each round starts from an empty URL list (the page writes its list file at the close).
    for name in os.listdir(conf):
        if name.startswith("urllist_") and name.endswith(".xml"):
            os.unlink(os.path.join(conf, name))
    out = subprocess.run([os.path.join(tests, "zelurlrun"), "--interval", str(interval), "--loop", str(loops)] + urls,
                         env=env, capture_output=True, text=True, timeout=1800)
    m = re.search(r"ms=(\d+) requests=(\d+) ok=(\d+) peak_threads=(\d+) start_ns=(\d+) end_ns=(\d+)", out.stdout)
    if not m:
        raise SystemExit("zelurlrun printed: %r %r" % (out.stdout, out.stderr[-2000:]))
    bad = [l for l in out.stderr.splitlines() if "result" in l]
    _, req, ok, peak, t0, t1 = (int(x) for x in m.groups())
    return (t1 - t0) / 1e9, req, ok, peak, bad


def spread(v):
    return "median %8.0f req/s  (lowest %.0f, highest %.0f)" % (statistics.median(v), min(v), max(v))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--bin", default=os.path.join(HERE, "..", "build", "bin"))
    ap.add_argument("--tests", default=os.path.join(HERE, "..", "build", "tests"))
    ap.add_argument("--compare", default=None, help="the tests folder of a second build, run in the same rounds")
    ap.add_argument("--urls", type=int, default=100)
    ap.add_argument("--loops", type=int, default=100)
    ap.add_argument("--interval", type=int, default=1)
    ap.add_argument("--rounds", type=int, default=3)
    a = ap.parse_args()
    total = a.urls * a.loops
    if total < 10000 or a.rounds < 3:
        raise SystemExit("at least 10000 requests a round and three rounds, or the figures say nothing")

    home = tempfile.TemporaryDirectory(prefix="zelurlbench-")
    conf = os.path.join(home.name, "Karvento", "ZelServer")
    root = os.path.join(conf, "HTTP")
    os.makedirs(root)
    for i in range(a.urls):
        with open(os.path.join(root, "f%d.html" % i), "wb") as f:
            f.write(os.urandom(1024))
    port = free_port()
    with open(os.path.join(conf, "ZelClSvr_7.ini"), "w") as f:
        f.write("[General]\nIpProtocol=2\n")
    with open(os.path.join(conf, "zelserver_7.ini"), "w") as f:
        f.write("[General]\nHttpPort=%d\nHttpUploadAct=0\n" % port)
    with open(os.path.join(conf, "log_7.ini"), "w") as f:
        f.write("[General]\nLogPath=%s/\nLogLevel=0\n" % os.path.join(home.name, "log"))
    cconf = os.path.join(home.name, "Karvento", "ZelClient")
    os.makedirs(cconf)
    with open(os.path.join(cconf, "ZelClSvr_1.ini"), "w") as f:
        f.write("[General]\nIpProtocol=2\nUrlTime=%d\nUrlLoop=%d\n" % (a.interval, a.loops))
    # The client's log at its default level: only the folder is given.
    with open(os.path.join(cconf, "log_1.ini"), "w") as f:
        f.write("[General]\nLogPath=%s/\n" % os.path.join(home.name, "clog"))
    env = dict(os.environ, HOME=home.name, QT_QPA_PLATFORM="offscreen", XDG_CONFIG_HOME=os.path.join(home.name, ".config"))
    urls = ["http://127.0.0.1:%d/f%d.html" % (port, i) for i in range(a.urls)]
    config = os.path.join(home.name, "curl.cfg")
    with open(config, "w") as f:
        for _ in range(a.loops):
            for u in urls:
                f.write('url = "%s"\noutput = "/dev/null"\n' % u)
    # The same requests with every answer saved in a file of its URL, as the client saves its
    # result files (one per entry, written again each round).
    cdocs = os.path.join(home.name, "curldocs")
    os.makedirs(cdocs)
    config_files = os.path.join(home.name, "curl_files.cfg")
    with open(config_files, "w") as f:
        for _ in range(a.loops):
            for i, u in enumerate(urls):
                f.write('url = "%s"\noutput = "%s"\n' % (u, os.path.join(cdocs, "result_%d.html" % i)))
    srv = subprocess.Popen([os.path.join(a.bin, "zelserver"), "-I", "7", "-AUTO"], env=env,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    ours, par, parf, seq, other = [], [], [], [], []
    try:
        wait_port(port)
        print("%d GET requests per round (%d URLs x %d), interval %d ms, against zelserver's HTTP server"
              " (load average %.2f %.2f %.2f):" % ((total, a.urls, a.loops, a.interval) + os.getloadavg()))
        for r in range(a.rounds):
            secs, req, ok, peak, bad = run_client(a.tests, env, cconf, urls, a.loops, a.interval)
            if a.compare:
                osecs, oreq, ook, opeak, _ = run_client(a.compare, env, cconf, urls, a.loops, a.interval)
                other.append(ook / osecs if osecs > 0 else 0.0)
                print("  round %d: compared build %7.0f req/s (%d started, %d answered 200, %.0f ms, peak threads %d)"
                      % (r + 1, other[-1], oreq, ook, osecs * 1000, opeak))
            start = curl_start_cost()
            p_s = run_curl(config, True) - start
            pf_s = run_curl(config_files, True) - start
            s_s = run_curl(config, False) - start
            ours.append(ok / secs if secs > 0 else 0.0)
            par.append(total / p_s)
            parf.append(total / pf_s)
            seq.append(total / s_s)
            print("  round %d: zelclient %7.0f req/s (%d started, %d answered 200, %.0f ms, peak threads %d)"
                  "  curl --parallel %7.0f req/s  the same saving files %7.0f req/s  curl one by one %7.0f req/s"
                  "  (curl start %.1f ms)"
                  % (r + 1, ours[-1], req, ok, secs * 1000, peak, par[-1], parf[-1], seq[-1], start * 1000))
            for line in bad[:5]:
                print("    not answered 200: " + line)
        print("  zelclient URL list   " + spread(ours))
        if a.compare:
            print("  compared build       " + spread(other))
        print("  curl --parallel 100  " + spread(par))
        print("  curl --parallel 100, answers saved in files  " + spread(parf))
        print("  curl one by one      " + spread(seq))
        print("  ratio zelclient / curl --parallel  %.2f" % (statistics.median(ours) / statistics.median(par)))
        print("  ratio zelclient / curl --parallel saving files  %.2f" % (statistics.median(ours) / statistics.median(parf)))
        print("  ratio zelclient / curl one by one  %.2f" % (statistics.median(ours) / statistics.median(seq)))
        if a.compare:
            print("  ratio compared build / curl --parallel  %.2f" % (statistics.median(other) / statistics.median(par)))
        print("  load average after %.2f %.2f %.2f (%d cores)" % (os.getloadavg() + (os.cpu_count(),)))
    finally:
        stop_process(srv)
        home.cleanup()


if __name__ == "__main__":
    main()
