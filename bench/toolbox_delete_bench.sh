#!/usr/bin/env bash
# By hand: Delete of 2500 selected entries of a 5000-entry ping tree, timed until the ping list
# file is written, against xmlstarlet ed -d (Debian xmlstarlet) and python3's ElementTree on
# the same file, in one run. Prints median and spread of each side, the ratios and whether the
# files left hold the same 2500 entries.
# usage: bench/toolbox_delete_bench.sh [BUILD_DIR] [ROUNDS]
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD="${1:-build}"
ROUNDS="${2:-5}"
# The benchmark's program, built with the tree (target "benches"); the script never builds.
BENCH_BIN="$BUILD/bench/toolbox_delete_bench"
[ -x "$BENCH_BIN" ] || { echo "$BENCH_BIN missing: build the tree first (cmake --build $BUILD)"; exit 1; }
TMP="$(mktemp -d)"
chmod 700 "$TMP"
trap 'rm -rf "$TMP"' EXIT
mkdir -m 700 "$TMP/home"
echo "load average before: $(cut -d" " -f1-3 /proc/loadavg) ($(nproc) cores)"
HOME="$TMP/home" XDG_RUNTIME_DIR="$TMP/home" XDG_CONFIG_HOME="$TMP/home/.config" \
  QT_QPA_PLATFORM="${QT_QPA_PLATFORM:-offscreen}" "$BENCH_BIN" "$ROUNDS" 2>/dev/null
echo "load average after:  $(cut -d" " -f1-3 /proc/loadavg)"
