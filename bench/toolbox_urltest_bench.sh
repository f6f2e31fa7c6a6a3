#!/usr/bin/env bash
# By hand, as root: the toolbox settings dialog's URL test (request thread, from the click to the
# shown answer) against curl --tlsv1.2 --tls-max 1.2 of the same URL, 20 requests a round, on
# openssl s_server -tls1_2 -www on loopback; then the status tick during a test against a server
# that never answers. Prints median and spread per request of each side and the ratio (goal: at
# most 1.0), and the largest gap of the 500 ms status tick.
# usage: sudo bench/toolbox_urltest_bench.sh [BUILD_DIR] [ROUNDS]
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD="${1:-build}"
ROUNDS="${2:-5}"
command -v openssl >/dev/null || { echo "openssl missing"; exit 1; }
command -v curl >/dev/null || { echo "curl missing"; exit 1; }
# The benchmark's program, built with the tree (target "benches"); the script never builds.
BENCH_BIN="$BUILD/bench/toolbox_urltest_bench"
[ -x "$BENCH_BIN" ] || { echo "$BENCH_BIN missing: build the tree first (cmake --build $BUILD)"; exit 1; }
TMP="$(mktemp -d)"
chmod 700 "$TMP"
trap 'rm -rf "$TMP"' EXIT
openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=127.0.0.1 \
  -addext subjectAltName=IP:127.0.0.1 -keyout "$TMP/key.pem" -out "$TMP/cert.pem" 2>/dev/null
mkdir -m 700 "$TMP/home"
echo "load average before: $(cut -d" " -f1-3 /proc/loadavg) ($(nproc) cores)"
HOME="$TMP/home" XDG_RUNTIME_DIR="$TMP/home" XDG_CONFIG_HOME="$TMP/home/.config" ZEL_BENCH_TMP="$TMP" \
  QT_QPA_PLATFORM="${QT_QPA_PLATFORM:-offscreen}" "$BENCH_BIN" "$ROUNDS" 2>/dev/null
echo "load average after:  $(cut -d" " -f1-3 /proc/loadavg)"
