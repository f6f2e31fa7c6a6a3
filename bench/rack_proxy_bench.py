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

With --compare DIR a second build (e.g. the one before a change; its own bench programs in
DIR/bench) runs in the same rounds, each of its runs right after the first one's, so both meet
the same load.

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

from benchlib import bench_program, load_average, stop_process

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
QT = "Qt6Widgets Qt6Gui Qt6Core Qt6Network Qt6Xml Qt6SerialPort Qt6Test"
LIBS = ["rack/libzelrack_units.a", "engine/ui/libzelengine_ui.a", "core/ui/libzelcore_ui.a",
        "controls/libzelcontrols.a", "engine/libzelengine.a", "core/libzelcore.a", "platform/libzelplatform.a"]


def build(build_dir, tmp):
    """The bench's own programs, built with the tree (the script never builds what it measures)."""
    return bench_program(build_dir, "rack_proxy_tools"), bench_program(build_dir, "rack_proxy_bench")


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
    with tempfile.TemporaryDirectory() as tmp:
        os.chmod(tmp, 0o700)
        helpers = {name: build(d, tmp) + (os.path.join(d, "bin", "libquillipc.so"),) for name, d in sides}
        load_average("before")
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
        load_average("after")


if __name__ == "__main__":
    main()
