#!/usr/bin/env bash
# By hand, as root: 200 alarm mails sent by the toolbox's mail thread to python3-aiosmtpd
# against python3 smtplib (one connection per mail) to the same server, in one run. Prints
# median and spread of both sides, the ratio (goal >= 1.0), the mails that arrived and the
# largest gap of the 500 ms status tick.
# usage: sudo bench/toolbox_mail_bench.sh [BUILD_DIR] [ROUNDS]
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD="${1:-build}"
ROUNDS="${2:-3}"
/usr/bin/python3 -c 'import aiosmtpd' || { echo "aiosmtpd missing (Debian python3-aiosmtpd)"; exit 1; }
# The benchmark's program, built with the tree (target "benches"); the script never builds.
BENCH_BIN="$BUILD/bench/toolbox_mail_bench"
[ -x "$BENCH_BIN" ] || { echo "$BENCH_BIN missing: build the tree first (cmake --build $BUILD)"; exit 1; }
TMP="$(mktemp -d)"
chmod 700 "$TMP"
trap 'rm -rf "$TMP"' EXIT
mkdir -m 700 "$TMP/home"
echo "load average before: $(cut -d" " -f1-3 /proc/loadavg) ($(nproc) cores)"
HOME="$TMP/home" XDG_RUNTIME_DIR="$TMP/home" XDG_CONFIG_HOME="$TMP/home/.config" \
  QT_QPA_PLATFORM="${QT_QPA_PLATFORM:-offscreen}" "$BENCH_BIN" "$ROUNDS" 2>/dev/null
echo "load average after:  $(cut -d" " -f1-3 /proc/loadavg)"
