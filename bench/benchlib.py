"""Pieces shared by the hand-run comparison scripts of this folder. Free ports come from the
black-box test library (tests/scripts/zelhostlib.py), which drives the same zelhost."""
import os
import signal
import socket
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "scripts"))
from zelhostlib import free_port  # noqa: E402,F401  (used by the scripts through this module)


def stop_process(proc, bound=10):
    """Asks proc to end and kills it when it has not ended within bound seconds."""
    proc.terminate()
    try:
        proc.wait(bound)
    except subprocess.TimeoutExpired:
        proc.kill()
        proc.wait()


def wait_port(port, bound=30.0):
    """Waits until something accepts TCP connections on 127.0.0.1:port; ends the script when
    nothing does within bound seconds."""
    deadline = time.monotonic() + bound
    while time.monotonic() < deadline:
        try:
            socket.create_connection(("127.0.0.1", port), timeout=1).close()
            return
        except OSError:
            time.sleep(0.05)
    raise SystemExit("nothing listens on port %d" % port)


def end_session(proc):
    """Ends the session proc leads (children included) and reaps proc: SIGTERM to the group,
    stop_process for proc itself, then SIGKILL for what of the group is left."""
    if proc.poll() is None:
        try:
            os.killpg(proc.pid, signal.SIGTERM)
        except ProcessLookupError:
            pass
    stop_process(proc)
    try:
        os.killpg(proc.pid, signal.SIGKILL)
    except ProcessLookupError:
        pass


def read_exact(sock, n):
    """Reads exactly n bytes; ConnectionError when the peer closes first."""
    got = b""
    while len(got) < n:
        d = sock.recv(n - len(got))
        if not d:
            raise ConnectionError("peer closed")
        got += d
    return got


def pct(v, p):
    """The p-th percentile of v (nearest rank)."""
    v = sorted(v)
    return v[min(len(v) - 1, int(round(p / 100.0 * (len(v) - 1))))]


def bench_program(build_dir, name):
    """The path of one of the benchmarks' programs, built with the tree into <build>/bench/;
    ends the script when it is not there (the scripts never build what they measure)."""
    path = os.path.join(build_dir, "bench", name)
    if not os.access(path, os.X_OK):
        raise SystemExit("%s missing: build the tree first (cmake --build %s)" % (path, build_dir))
    return path


def load_average(label):
    """Prints the load average with a label ("before", "after") and the core count."""
    print("load average %s: %s (%d cores)" % (label, " ".join("%.2f" % x for x in os.getloadavg()),
                                               os.cpu_count() or 0), flush=True)


def median_spread(values):
    """'median (min .. max)' of a list of numbers, as every script prints its rounds."""
    import statistics
    if not values:
        return "-"
    return "%.3g (%.3g .. %.3g)" % (statistics.median(values), min(values), max(values))
