#!/usr/bin/env bash
# By hand: the message library editor opening, editing and saving a library of 100000
# messages (time to show, time of one added message with its file write, time to save,
# memory), against the general DOM list reader and writer with a QStandardItemModel tree on
# the same file, in one run. Prints both and the ratio. Goal: under 1 s to show and to save.
# usage: bench/msglib_editor_bench.sh [BUILD_DIR] [MESSAGES]
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD="${1:-build}"
COUNT="${2:-100000}"
# The benchmark's program, built with the tree (target "benches"); the script never builds.
BENCH_BIN="$BUILD/bench/msglib_editor_bench"
[ -x "$BENCH_BIN" ] || { echo "$BENCH_BIN missing: build the tree first (cmake --build $BUILD)"; exit 1; }
TMP="$(mktemp -d)"
chmod 700 "$TMP"
trap 'rm -rf "$TMP"' EXIT
echo "load average before: $(cut -d" " -f1-3 /proc/loadavg) ($(nproc) cores)"
HOME="$TMP" XDG_RUNTIME_DIR="$TMP" XDG_CONFIG_HOME="$TMP/.config" QT_QPA_PLATFORM="${QT_QPA_PLATFORM:-offscreen}" \
    "$BENCH_BIN" "$COUNT"
echo "load average after:  $(cut -d" " -f1-3 /proc/loadavg)"
