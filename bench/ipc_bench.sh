#!/bin/sh
# Throughput and round-trip time of 64-byte messages between two processes through
# libquillipc.so, beside the same over a bare Unix socket, in one run. By hand:
#   bench/ipc_bench.sh [build dir] [messages] [round trips]
set -e
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../build}
lib=$(cd "$build/bin" && pwd)/libquillipc.so
[ -f "$lib" ] || { echo "no $lib: build first" >&2; exit 1; }
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
cc -O2 -Wall -Wextra -o "$tmp/ipc_bench" "$here/ipc_bench.c" -ldl
XDG_RUNTIME_DIR="$tmp" "$tmp/ipc_bench" "$lib" "${2:-1000000}" "${3:-50000}"
