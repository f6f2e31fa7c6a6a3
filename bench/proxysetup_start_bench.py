#!/usr/bin/python3
"""Start of zelproxy_setup on a settings file with many receivers and senders. By hand:

    bench/proxysetup_start_bench.py <build dir> [entries] [rounds] [--compare <other build dir>]

Writes a settings file with <entries> receivers and as many senders (1000 by default) into a
temporary HOME, starts the build's zelproxy_setup on an Xvfb display of its own and measures,
on one monotonic clock, the time from the start until its window is viewable (xwininfo) and
from SIGTERM until the program has ended (it writes the file on the way out). Each round runs
every build once, in turn; it prints each round, the median and spread of both times per build
and, with --compare, the ratio of the medians (this build / the other). There is no other tool
that opens this file, so the peer is the other build (for example one of main). Never builds;
every process it starts is ended."""
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from benchlib import load_average, median_spread, stop_process  # noqa: E402

CAPTION = "Setup Zel-Proxy"


def settings_text(n):
    parts = ["[General]\nNoOfReceivers=%d\nNoOfSenders=%d\n" % (n, n)]
    for k in range(1, n + 1):
        parts.append("[Receiver_%d]\nIpPort=%d\n[Sender_%d]\nIpPort=%d\n" % (k, 10000 + k % 50000, k, 20000 + k % 40000))
    return "".join(parts)


class Display:
    """An Xvfb server on a display number it chooses itself."""

    def __init__(self):
        r, w = os.pipe()
        self.proc = subprocess.Popen(["Xvfb", "-displayfd", str(w), "-screen", "0", "1920x1080x24", "-nolisten", "tcp"],
                                     pass_fds=(w,), stderr=subprocess.DEVNULL)
        os.close(w)
        with os.fdopen(r) as f:
            num = f.readline().strip()
        if not num:
            stop_process(self.proc)
            raise SystemExit("Xvfb did not start")
        self.name = ":" + num

    def viewable(self, env):
        out = subprocess.run(["xwininfo", "-name", CAPTION], env=env, capture_output=True, text=True).stdout
        return "IsViewable" in out

    def close(self):
        stop_process(self.proc)


def one_start(exe, text, display, bound=300.0):
    """(seconds to the window, seconds from SIGTERM to the end) of one start."""
    home = tempfile.mkdtemp(prefix="proxysetup-bench-")
    proc = None
    try:
        d = os.path.join(home, "Karvento", "ZelProxySetup")
        os.makedirs(d)
        with open(os.path.join(d, "zelproxyset_0.ini"), "w") as f:
            f.write(text)
        run = os.path.join(home, "run")
        os.makedirs(run, mode=0o700)
        env = dict(os.environ, HOME=home, XDG_RUNTIME_DIR=run, XDG_CONFIG_HOME=os.path.join(home, ".config"),
                   DISPLAY=display.name, QT_QPA_PLATFORM="xcb")
        t0 = time.monotonic()
        proc = subprocess.Popen([exe], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        while not display.viewable(env):
            if proc.poll() is not None or time.monotonic() - t0 > bound:
                raise SystemExit("%s: no window" % exe)
            time.sleep(0.02)
        shown = time.monotonic() - t0
        t1 = time.monotonic()
        proc.terminate()
        proc.wait(bound)
        ended = time.monotonic() - t1
        return shown, ended
    finally:
        if proc is not None and proc.poll() is None:
            stop_process(proc)
        shutil.rmtree(home, ignore_errors=True)


def main():
    args = sys.argv[1:]
    other = None
    if "--compare" in args:
        i = args.index("--compare")
        other = os.path.abspath(args[i + 1])
        del args[i:i + 2]
    if not args:
        raise SystemExit(__doc__)
    builds = [os.path.abspath(args[0])] + ([other] if other else [])
    n = int(args[1]) if len(args) > 1 else 1000
    rounds = int(args[2]) if len(args) > 2 else 5
    exes = []
    for b in builds:
        exe = os.path.join(b, "bin", "zelproxy_setup")
        if not os.access(exe, os.X_OK):
            raise SystemExit("%s missing: build the tree first" % exe)
        exes.append(exe)
    text = settings_text(n)
    display = Display()
    times = {exe: ([], []) for exe in exes}
    try:
        load_average("before")
        for r in range(1, rounds + 1):
            for exe in exes:
                shown, ended = one_start(exe, text, display)
                times[exe][0].append(shown)
                times[exe][1].append(ended)
                print("round %d  %s  %d+%d entries: window %.2f s, end %.2f s" % (r, exe, n, n, shown, ended),
                      flush=True)
        for exe in exes:
            print("%s over %d rounds: window median (spread) %s s, end %s s"
                  % (exe, rounds, median_spread(times[exe][0]), median_spread(times[exe][1])))
        if other:
            a, b = (statistics.median(times[e][0]) for e in exes)
            c, d = (statistics.median(times[e][1]) for e in exes)
            print("ratio this build / compared build: window %.3f, end %.3f" % (a / b, c / d))
        load_average("after")
    finally:
        display.close()


if __name__ == "__main__":
    main()
