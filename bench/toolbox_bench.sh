#!/usr/bin/env bash
# By hand, as root: the toolbox reading and showing a generated ping list (20 groups, all 70
# entry fields) and writing it at close, against xmllint --noout, xmllint --format -o and
# python3's ElementTree parse of the same file, in one run; 5000 entries, then 20000. Prints
# median and spread of each side, the ratios (goals: read+show <= 1.0 x ElementTree and
# <= 1.5 x xmllint --noout; write <= 1.0 x xmllint --format), whether the written file equals
# the read one in every field, and the largest gap of the 500 ms status tick.
# usage: sudo bench/toolbox_bench.sh [BUILD_DIR] [ROUNDS]
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD="${1:-build}"
ROUNDS="${2:-5}"
command -v xmllint >/dev/null || { echo "xmllint missing (Debian libxml2-utils)"; exit 1; }
# The benchmark's program, built with the tree (target "benches"); the script never builds.
BENCH_BIN="$BUILD/bench/toolbox_bench"
[ -x "$BENCH_BIN" ] || { echo "$BENCH_BIN missing: build the tree first (cmake --build $BUILD)"; exit 1; }
TMP="$(mktemp -d)"
chmod 700 "$TMP"
trap 'rm -rf "$TMP"' EXIT
echo "load average before: $(cut -d" " -f1-3 /proc/loadavg) ($(nproc) cores)"
for n in 5000 20000; do
  rm -rf "$TMP/home"
  mkdir -m 700 "$TMP/home"
  echo "== $n entries"
  HOME="$TMP/home" XDG_RUNTIME_DIR="$TMP/home" XDG_CONFIG_HOME="$TMP/home/.config" \
    QT_QPA_PLATFORM="${QT_QPA_PLATFORM:-offscreen}" "$BENCH_BIN" "$n" "$ROUNDS" 2>/dev/null
done
echo "load average after:  $(cut -d" " -f1-3 /proc/loadavg)"
