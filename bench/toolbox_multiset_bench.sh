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
cmake --build "$BUILD" --target zeltoolbox_units >/dev/null
TMP="$(mktemp -d)"
chmod 700 "$TMP"
trap 'rm -rf "$TMP"' EXIT
QT="Qt6Widgets Qt6Gui Qt6Core Qt6Network Qt6Xml Qt6SerialPort Qt6Test"
RES="$(find "$BUILD/toolbox" -path '*zeltoolbox_vendor*' -name '*.o' | head -n 1)"
g++ -O2 -g -std=c++20 -fPIC -I. $(pkg-config --cflags $QT) bench/toolbox_multiset_bench.cpp ${RES:+"$RES"} \
    "$BUILD/toolbox/libzeltoolbox_units.a" \
    "$BUILD/engine/ui/libzelengine_ui.a" "$BUILD/core/ui/libzelcore_ui.a" "$BUILD/controls/libzelcontrols.a" \
    "$BUILD/engine/libzelengine.a" "$BUILD/core/libzelcore.a" "$BUILD/platform/libzelplatform.a" \
    $(pkg-config --libs $QT libcurl libarchive openssl) -ldl -lpthread -o "$TMP/toolbox_multiset_bench"
mkdir -m 700 "$TMP/home"
HOME="$TMP/home" XDG_RUNTIME_DIR="$TMP/home" XDG_CONFIG_HOME="$TMP/home/.config" \
  QT_QPA_PLATFORM="${QT_QPA_PLATFORM:-offscreen}" "$TMP/toolbox_multiset_bench" 5000 "$ROUNDS" 2>/dev/null
