#!/usr/bin/env bash
# By hand: the message library dialog opening and filtering a library of 100000 messages (time
# to show, time per filter keystroke, memory), against a QStandardItemModel tree under a
# recursive QSortFilterProxyModel on the same records, in one run. Prints both and the ratio.
# Goal: under 1 s to show and under 50 ms per keystroke.
# usage: bench/msglib_dialog_bench.sh [BUILD_DIR] [MESSAGES]
#   ZEL_BENCH_DETAIL=1     also prints filter, expand and paint time of each filter prefix
#   ZEL_BENCH_OURS_ONLY=1  skips the stock tree
#   ZEL_BENCH_WRAP="perf record -g"  runs the program under a profiler
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD="${1:-build}"
COUNT="${2:-100000}"
# The benchmark's program, built with the tree (target "benches"); the script never builds.
BENCH_BIN="$BUILD/bench/msglib_dialog_bench"
[ -x "$BENCH_BIN" ] || { echo "$BENCH_BIN missing: build the tree first (cmake --build $BUILD)"; exit 1; }
TMP="$(mktemp -d)"
trap 'rm -rf "$TMP"' EXIT
echo "load average before: $(cut -d" " -f1-3 /proc/loadavg) ($(nproc) cores)"
HOME="$TMP" QT_QPA_PLATFORM="${QT_QPA_PLATFORM:-offscreen}" ${ZEL_BENCH_WRAP:-} "$BENCH_BIN" "$COUNT"
echo "load average after:  $(cut -d" " -f1-3 /proc/loadavg)"
