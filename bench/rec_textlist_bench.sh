#!/usr/bin/env bash
# By hand: the text list's line count of a 1 GiB file against `wc -l`, in one run, for a file
# with LF line ends and one with CR LF line ends. Both counters are timed by the same clock
# (Python's perf_counter around each process), in turns, for ROUNDS rounds on a warm cache;
# prints median and spread (min .. max) of each and the ratio of the medians (goal: at most 1.5
# for both line ends).
# usage: bench/rec_textlist_bench.sh [BUILD_DIR] [ROUNDS]
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD="${1:-build}"
ROUNDS="${2:-5}"
# The benchmark's program, built with the tree (target "benches"); the script never builds.
BENCH_BIN="$BUILD/bench/rec_textlist_count"
[ -x "$BENCH_BIN" ] || { echo "$BENCH_BIN missing: build the tree first (cmake --build $BUILD)"; exit 1; }
TMP="$(mktemp -d)"
trap 'rm -rf "$TMP"' EXIT
/usr/bin/python3 - "$TMP" "$ROUNDS" "$BENCH_BIN" <<'PY'
import os
import statistics
import subprocess
import sys
import time

tmp, rounds = sys.argv[1], int(sys.argv[2])
count = sys.argv[3]
print("load average %s" % " ".join("%.2f" % x for x in os.getloadavg()))


def make(path, end):
    line = b"abcdefghij klmnopqrstu vwxyz 0123456789 a line of text" + end
    blk = line * ((1 << 20) // len(line) + 1)
    with open(path, "wb") as f:
        n = 0
        while n < (1 << 30):
            f.write(blk)
            n += len(blk)


def timed(argv):
    t0 = time.perf_counter()
    out = subprocess.run(argv, check=True, stdout=subprocess.PIPE).stdout
    return time.perf_counter() - t0, int(out.split()[0])


failed = False
for name, end in (("LF", b"\n"), ("CR LF", b"\r\n")):
    path = os.path.join(tmp, "big.txt")
    make(path, end)
    with open(path, "rb") as f:  # warm the cache for both
        while f.read(1 << 24):
            pass
    ours, theirs = [], []
    for _ in range(rounds):
        t, n_ours = timed([count, path])
        ours.append(t)
        t, n_wc = timed(["wc", "-l", path])
        theirs.append(t)
        if n_ours != n_wc:
            sys.exit("%s: line counts differ: text list %d, wc -l %d" % (name, n_ours, n_wc))
    mo, mw = statistics.median(ours), statistics.median(theirs)
    ratio = mo / mw if mw > 0 else 0
    failed = failed or ratio > 1.5
    print("%-6s lines %d" % (name, n_ours))
    print("       text list median %.3fs (%.3f .. %.3f)   wc -l median %.3fs (%.3f .. %.3f)" %
          (mo, min(ours), max(ours), mw, min(theirs), max(theirs)))
    print("       ratio text list / wc -l: %.2f (goal <= 1.50)" % ratio)
    os.remove(path)
print("load average %s" % " ".join("%.2f" % x for x in os.getloadavg()))
sys.exit(1 if failed else 0)
PY
