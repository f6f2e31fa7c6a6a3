#!/usr/bin/env bash
# By hand: the toolbox's multi-set form on a generated ping list of 5000 entries (20 groups):
# every entry row selected, "Setup Parametres" with only "TTL" 64 ticked, timed until the ping
# list file is written, against `xmlstarlet ed -u '//PingEntry/iTtl' -v 64` on the same file,
# in one run. Prints median and spread of both sides, the ratio (goal <= 1.0) and whether the
# toolbox's file has every iTtl 64 and every other element unchanged (ElementTree).
# usage: bench/toolbox_multiset_bench.sh [BUILD_DIR] [ROUNDS]
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD="${1:-build}"
ROUNDS="${2:-5}"
command -v xmlstarlet >/dev/null || { echo "xmlstarlet missing (Debian xmlstarlet)"; exit 1; }
# The benchmark's program, built with the tree (target "benches"); the script never builds.
BENCH_BIN="$BUILD/bench/toolbox_multiset_bench"
[ -x "$BENCH_BIN" ] || { echo "$BENCH_BIN missing: build the tree first (cmake --build $BUILD)"; exit 1; }
TMP="$(mktemp -d)"
chmod 700 "$TMP"
trap 'rm -rf "$TMP"' EXIT
mkdir -m 700 "$TMP/home"
echo "load average before: $(cut -d" " -f1-3 /proc/loadavg) ($(nproc) cores)"
HOME="$TMP/home" XDG_RUNTIME_DIR="$TMP/home" XDG_CONFIG_HOME="$TMP/home/.config" \
  QT_QPA_PLATFORM="${QT_QPA_PLATFORM:-offscreen}" "$BENCH_BIN" 5000 "$ROUNDS" 2>/dev/null
echo "load average after:  $(cut -d" " -f1-3 /proc/loadavg)"
