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
cmake --build "$BUILD" --target zeltoolbox_units >/dev/null
TMP="$(mktemp -d)"
chmod 700 "$TMP"
trap 'rm -rf "$TMP"' EXIT
openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=127.0.0.1 \
  -addext subjectAltName=IP:127.0.0.1 -keyout "$TMP/key.pem" -out "$TMP/cert.pem" 2>/dev/null
QT="Qt6Widgets Qt6Gui Qt6Core Qt6Network Qt6Xml Qt6SerialPort Qt6Test"
RES="$(find "$BUILD/toolbox" -path '*zeltoolbox_vendor*' -name '*.o' | head -n 1)"
g++ -O2 -g -std=c++20 -fPIC -I. $(pkg-config --cflags $QT) bench/toolbox_urltest_bench.cpp ${RES:+"$RES"} \
    "$BUILD/toolbox/libzeltoolbox_units.a" \
    "$BUILD/engine/ui/libzelengine_ui.a" "$BUILD/core/ui/libzelcore_ui.a" "$BUILD/controls/libzelcontrols.a" \
    "$BUILD/engine/libzelengine.a" "$BUILD/core/libzelcore.a" "$BUILD/platform/libzelplatform.a" \
    $(pkg-config --libs $QT libcurl libarchive openssl) -ldl -lpthread -o "$TMP/urltest_bench"
mkdir -m 700 "$TMP/home"
HOME="$TMP/home" XDG_RUNTIME_DIR="$TMP/home" XDG_CONFIG_HOME="$TMP/home/.config" ZEL_BENCH_TMP="$TMP" \
  QT_QPA_PLATFORM="${QT_QPA_PLATFORM:-offscreen}" "$TMP/urltest_bench" "$ROUNDS" 2>/dev/null
