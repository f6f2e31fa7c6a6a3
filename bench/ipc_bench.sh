#!/bin/sh
# Throughput and round-trip time of 64-byte messages between two processes through
# libquillipc.so, beside the same over a bare Unix socket, in one run. By hand:
#   bench/ipc_bench.sh [build dir] [messages] [round trips]
set -e
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../build}
lib=$(cd "$build/bin" && pwd)/libquillipc.so
[ -f "$lib" ] || { echo "no $lib: build first" >&2; exit 1; }
# The measuring program is built with the tree (target "benches"); this script never builds.
prog="$build/bench/ipc_bench"
[ -x "$prog" ] || { echo "no $prog: build the tree first" >&2; exit 1; }
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
echo "load average before: $(cut -d" " -f1-3 /proc/loadavg) ($(nproc) cores)"
XDG_RUNTIME_DIR="$tmp" "$prog" "$lib" "${2:-1000000}" "${3:-50000}"
echo "load average after:  $(cut -d" " -f1-3 /proc/loadavg)"
