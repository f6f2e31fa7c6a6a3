#!/usr/bin/python3
"""The client's URL list against curl --parallel, measured in one run on this machine (run by
hand, never by ctest).

  100 GET entries (one file each) at the shortest interval, one round, through the client's
  HTTP page in the real client window (tests/zelurlrun), versus
  curl --parallel --parallel-max 100 fetching the same 100 URLs,
  both against the same local server (zelserver's HTTP server, log level 0).

Prints requests per second of each, the ratio, and the most request threads the client had
at once (the page's cap is 5000 running requests). Goal: at least 0.5 of curl's rate.

usage: bench/http_client_bench.py [--bin DIR] [--tests DIR] [--count N] [--interval MS]
"""
import argparse
import os
import re
import subprocess
import tempfile
import time

from benchlib import free_port, stop_process, wait_port

HERE = os.path.dirname(os.path.abspath(__file__))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--bin", default=os.path.join(HERE, "..", "build", "bin"))
    ap.add_argument("--tests", default=os.path.join(HERE, "..", "build", "tests"))
    ap.add_argument("--count", type=int, default=100)
    ap.add_argument("--interval", type=int, default=1)
    a = ap.parse_args()

    home = tempfile.TemporaryDirectory(prefix="zelurlbench-")
    conf = os.path.join(home.name, "Karvento", "ZelServer")
    root = os.path.join(conf, "HTTP")
    os.makedirs(root)
    for i in range(a.count):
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
        f.write("[General]\nIpProtocol=2\nUrlTime=%d\nUrlLoop=1\n" % a.interval)
    with open(os.path.join(cconf, "log_1.ini"), "w") as f:
        f.write("[General]\nLogPath=%s/\nLogLevel=0\n" % os.path.join(home.name, "clog"))
    env = dict(os.environ, HOME=home.name, QT_QPA_PLATFORM="offscreen", XDG_CONFIG_HOME=os.path.join(home.name, ".config"))
    srv = subprocess.Popen([os.path.join(a.bin, "zelserver"), "-I", "7", "-AUTO"], env=env,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        wait_port(port)
        urls = ["http://127.0.0.1:%d/f%d.html" % (port, i) for i in range(a.count)]
        out = subprocess.run([os.path.join(a.tests, "zelurlrun"), "--interval", str(a.interval), "--loop", "1"] + urls,
                             env=env, capture_output=True, text=True, timeout=600)
        m = re.search(r"ms=(\d+) requests=(\d+) ok=(\d+) peak_threads=(\d+)", out.stdout)
        for line in out.stderr.splitlines():
            if "result" in line:
                print("  not answered 200: " + line)
        if not m:
            raise SystemExit("zelurlrun printed: %r" % out.stdout)
        ms, req, ok, peak = (int(x) for x in m.groups())
        curl_args = ["curl", "-s", "--parallel", "--parallel-max", "100"]
        for u in urls:
            curl_args += ["-o", "/dev/null", u]
        t0 = time.monotonic()
        subprocess.run(curl_args, check=True, timeout=600)
        curl_s = time.monotonic() - t0
        ours = ok / (ms / 1000.0) if ms else 0.0
        theirs = a.count / curl_s
        print("%d GET requests, interval %d ms, against zelserver's HTTP server:" % (a.count, a.interval))
        print("  zelclient URL list  %8.0f req/s  (%d started, %d answered 200, %d ms, peak threads %d)" % (ours, req, ok, ms, peak))
        print("  curl --parallel     %8.0f req/s  (%.3f s)" % (theirs, curl_s))
        print("  ratio               %8.2f   (goal >= 0.5)" % (ours / theirs if theirs else 0))
    finally:
        stop_process(srv)
        home.cleanup()


if __name__ == "__main__":
    main()
