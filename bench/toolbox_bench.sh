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
cmake --build "$BUILD" --target zeltoolbox_units >/dev/null
TMP="$(mktemp -d)"
chmod 700 "$TMP"
trap 'rm -rf "$TMP"' EXIT
QT="Qt6Widgets Qt6Gui Qt6Core Qt6Network Qt6Xml Qt6SerialPort Qt6Test"
# The vendor table resource is an object library beside the units.
RES="$(find "$BUILD/toolbox" -path '*zeltoolbox_vendor*' -name '*.o' | head -n 1)"
g++ -O2 -g -std=c++20 -fPIC -I. $(pkg-config --cflags $QT) bench/toolbox_bench.cpp ${RES:+"$RES"} \
    "$BUILD/toolbox/libzeltoolbox_units.a" \
    "$BUILD/engine/ui/libzelengine_ui.a" "$BUILD/core/ui/libzelcore_ui.a" "$BUILD/controls/libzelcontrols.a" \
    "$BUILD/engine/libzelengine.a" "$BUILD/core/libzelcore.a" "$BUILD/platform/libzelplatform.a" \
    $(pkg-config --libs $QT libcurl libarchive openssl) -ldl -lpthread -o "$TMP/toolbox_bench"
for n in 5000 20000; do
  rm -rf "$TMP/home"
  mkdir -m 700 "$TMP/home"
  echo "== $n entries"
  HOME="$TMP/home" XDG_RUNTIME_DIR="$TMP/home" XDG_CONFIG_HOME="$TMP/home/.config" \
    QT_QPA_PLATFORM="${QT_QPA_PLATFORM:-offscreen}" "$TMP/toolbox_bench" "$n" "$ROUNDS" 2>/dev/null
done
