#!/usr/bin/python3
"""The road from an IPC proxy of zelrack to its rack clients, beside socat, in one run (by hand).

MESSAGES messages of 64 bytes go out as hex text (128 digits) to "proxy_ipc_0" from a small C
sender through libquillipc.so (rack_proxy_tools.c, loaded with dlopen as the programs do); the
proxy forwards them to one UDP rack client and then to two, each toward a counting listener.
Beside it, socat -b 262144 -u UNIX-RECV:<path> UDP-SENDTO:127.0.0.1:<port> is fed the same
number of 64-byte datagrams. zelrack runs in process of rack_proxy_bench.cpp (the main window
with its proxy window open) in a temporary home.

Printed per side (median and spread over the rounds): messages per second at each listener
(messages counted / time from the sender's start to the listener's last message), messages
lost (handed over but not counted), CPU per message (zelrack: its whole process; socat: its
process) and, for zelrack, the largest gap of the main window's 1 s status timer.
Goals: at each listener at least 0.5 of socat's rate, with one target and with two; nothing
lost; the status timer's largest gap at most 1.5 times its interval.

The build directory must be built (the bench builds nothing of the suite; it compiles only
its two helpers, against the build's libraries and the sources beside it). With --compare DIR
a second build (e.g. the one before a change, DIR inside its own source tree) runs in the same
rounds, each of its runs right after the first one's, so both meet the same load.

usage: bench/rack_proxy_bench.py [--build DIR] [--compare DIR] [--messages N] [--rounds N]
"""
import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

from benchlib import stop_process

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
QT = "Qt6Widgets Qt6Gui Qt6Core Qt6Network Qt6Xml Qt6SerialPort Qt6Test"
LIBS = ["rack/libzelrack_units.a", "engine/ui/libzelengine_ui.a", "core/ui/libzelcore_ui.a",
        "controls/libzelcontrols.a", "engine/libzelengine.a", "core/libzelcore.a", "platform/libzelplatform.a"]


def build(build_dir, tmp, name):
    """The helpers for one build: the sender/counter tools and the in-process host, compiled
    against that build's libraries and the source tree that holds it."""
    root = os.path.dirname(build_dir)
    if not os.path.isfile(os.path.join(root, "rack", "cl_ZelRackClient.h")):
        root = ROOT
    libs = [os.path.join(build_dir, l) for l in LIBS]
    missing = [l for l in libs + [os.path.join(build_dir, "bin", "libquillipc.so")] if not os.path.exists(l)]
    if missing:
        raise SystemExit("%s is not built (missing %s)" % (build_dir, ", ".join(missing)))
    tools = os.path.join(tmp, "rack_proxy_tools_" + name)
    subprocess.run(["cc", "-O2", "-Wall", "-o", tools, os.path.join(HERE, "rack_proxy_tools.c"), "-ldl"],
                   check=True)
    host = os.path.join(tmp, "rack_proxy_bench_" + name)
    flags = subprocess.run(["pkg-config", "--cflags", "--libs"] + QT.split() + ["libcurl", "libarchive", "openssl"],
                           check=True, capture_output=True, text=True).stdout.split()
    src = os.path.join(root, "bench", "rack_proxy_bench.cpp")
    if not os.path.isfile(src):
        src = os.path.join(HERE, "rack_proxy_bench.cpp")
    # The engine's ui units are linked whole, as zelrack does.
    cmd = (["g++", "-O2", "-g", "-std=c++20", "-fPIC", "-I" + root, src,
            libs[0], "-Wl,--whole-archive", libs[1], "-Wl,--no-whole-archive"] + libs[2:] + flags +
           ["-ldl", "-lpthread", "-o", host])
    subprocess.run(cmd, check=True)
    return tools, host


def cpu_of(pid):
    """User + system seconds of a running process."""
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


class Counter:
    def __init__(self, tools, expected):
        self.p = subprocess.Popen([tools, "count", str(expected), "3000"], stdout=subprocess.PIPE, text=True)
        self.port = int(self.p.stdout.readline().split()[1])

    def result(self):
        out = self.p.stdout.read().split()
        self.p.wait()
        return int(out[1]), float(out[5])


def sender(tools, args, env=None):
    out = subprocess.run([tools] + args, check=True, capture_output=True, text=True, env=env).stdout.split()
    return int(out[1]), float(out[3])


def run_rack(tools, host, lib, n, targets, home):
    counters = [Counter(tools, n) for _ in range(targets)]
    env = dict(os.environ, HOME=home, XDG_RUNTIME_DIR=home, XDG_CONFIG_HOME=os.path.join(home, ".config"),
               QT_QPA_PLATFORM=os.environ.get("QT_QPA_PLATFORM", "offscreen"))
    h = subprocess.Popen([host, lib] + [str(c.port) for c in counters], stdin=subprocess.PIPE,
                         stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True, env=env)
    try:
        line = h.stdout.readline()
        if line.strip() != "ready":
            raise SystemExit("zelrack side did not start")
        sent, start = sender(tools, ["ipc", lib, "proxy_ipc_0", str(n)], env)
        results = [c.result() for c in counters]
        h.stdin.write("stop\n")
        h.stdin.flush()
        cpu = float(h.stdout.readline().split()[1])
        gap = int(h.stdout.readline().split()[1])
        h.wait(30)
    finally:
        if h.poll() is None:
            stop_process(h)
        for c in counters:
            if c.p.poll() is None:
                stop_process(c.p)
    rates = [got / (last - start) if last > start else 0.0 for got, last in results]
    lost = max(sent - got for got, _ in results)
    return rates, lost, cpu / max(sent, 1) * 1e6, gap


def run_socat(tools, n, tmp):
    c = Counter(tools, n)
    path = os.path.join(tmp, "socat.sock")
    if os.path.exists(path):
        os.unlink(path)
    s = subprocess.Popen(["socat", "-b", "262144", "-u", "UNIX-RECV:" + path,
                          "UDP-SENDTO:127.0.0.1:%d" % c.port])
    try:
        deadline = time.monotonic() + 10
        while not os.path.exists(path):
            if time.monotonic() > deadline:
                raise SystemExit("socat did not start")
            time.sleep(0.01)
        sent, start = sender(tools, ["dgram", path, str(n)])
        got, last = c.result()
        cpu = cpu_of(s.pid)
    finally:
        stop_process(s)
        if c.p.poll() is None:
            stop_process(c.p)
    return (got / (last - start) if last > start else 0.0), sent - got, cpu / max(sent, 1) * 1e6


def show(name, values, unit):
    med = statistics.median(values)
    spread = (max(values) - min(values)) / med * 100 if med else 0.0
    print("  %-34s %12.1f %s  (spread %.1f%%)" % (name, med, unit, spread))
    return med


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", default=os.path.join(ROOT, "build"))
    ap.add_argument("--compare", help="a second build directory run in the same rounds")
    ap.add_argument("--messages", type=int, default=1000000)
    ap.add_argument("--rounds", type=int, default=3)
    a = ap.parse_args()
    if not shutil.which("socat"):
        raise SystemExit("socat missing (Debian package socat)")
    sides = [("zelrack", os.path.abspath(a.build))]
    if a.compare:
        sides.append(("compare", os.path.abspath(a.compare)))
    print("load average before: %.2f %.2f %.2f" % os.getloadavg(), flush=True)
    with tempfile.TemporaryDirectory() as tmp:
        os.chmod(tmp, 0o700)
        helpers = {name: build(d, tmp, name) + (os.path.join(d, "bin", "libquillipc.so"),) for name, d in sides}
        res = {(name, t): [] for name, _ in sides for t in (1, 2)}
        soc = []
        for r in range(a.rounds):
            for t in (1, 2):
                for name, _ in sides:
                    tools, host, lib = helpers[name]
                    home = tempfile.mkdtemp(dir=tmp)
                    res[(name, t)].append(run_rack(tools, host, lib, a.messages, t, home))
            soc.append(run_socat(helpers["zelrack"][0], a.messages, tmp))
            print("round %d done" % (r + 1), file=sys.stderr)
        print("%d messages of 64 bytes, %d rounds" % (a.messages, a.rounds))
        if a.compare:
            print("compare: %s" % a.compare)
        print("socat:")
        s_rate = show("messages/s", [x[0] for x in soc], "msg/s")
        show("lost", [x[1] for x in soc], "msg")
        show("CPU per message", [x[2] for x in soc], "us")
        rates = {}
        for name, _ in sides:
            for t in (1, 2):
                print("%s proxy, %d target(s):" % (name, t))
                for k in range(t):
                    rate = show("messages/s at listener %d" % (k + 1), [x[0][k] for x in res[(name, t)]], "msg/s")
                    rates[(name, t, k)] = rate
                    print("  %-34s %12.2f (goal >= 0.5)" % ("ratio to socat", rate / s_rate if s_rate else 0.0))
                show("lost", [x[1] for x in res[(name, t)]], "msg")
                show("CPU per message", [x[2] for x in res[(name, t)]], "us")
                gap = show("status timer largest gap", [x[3] for x in res[(name, t)]], "ms")
                print("  %-34s %12.2f (goal <= 1.5)" % ("gap / interval", gap / 1000.0))
        if a.compare:
            for t in (1, 2):
                for k in range(t):
                    c = rates[("compare", t, k)]
                    print("zelrack / compare, %d target(s), listener %d: %.2f" % (
                        t, k + 1, rates[("zelrack", t, k)] / c if c else 0.0))
    print("load average after: %.2f %.2f %.2f" % os.getloadavg(), flush=True)


if __name__ == "__main__":
    main()
