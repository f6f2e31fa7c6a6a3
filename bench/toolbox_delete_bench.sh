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
cmake --build "$BUILD" --target zeltoolbox_units >/dev/null
TMP="$(mktemp -d)"
chmod 700 "$TMP"
trap 'rm -rf "$TMP"' EXIT
QT="Qt6Widgets Qt6Gui Qt6Core Qt6Network Qt6Xml Qt6SerialPort Qt6Test"
RES="$(find "$BUILD/toolbox" -path '*zeltoolbox_vendor*' -name '*.o' | head -n 1)"
g++ -O2 -g -std=c++20 -fPIC -I. $(pkg-config --cflags $QT) bench/toolbox_delete_bench.cpp ${RES:+"$RES"} \
    "$BUILD/toolbox/libzeltoolbox_units.a" \
    "$BUILD/engine/ui/libzelengine_ui.a" "$BUILD/core/ui/libzelcore_ui.a" "$BUILD/controls/libzelcontrols.a" \
    "$BUILD/engine/libzelengine.a" "$BUILD/core/libzelcore.a" "$BUILD/platform/libzelplatform.a" \
    $(pkg-config --libs $QT libcurl libarchive openssl) -ldl -lpthread -o "$TMP/toolbox_delete_bench"
mkdir -m 700 "$TMP/home"
HOME="$TMP/home" XDG_RUNTIME_DIR="$TMP/home" XDG_CONFIG_HOME="$TMP/home/.config" \
  QT_QPA_PLATFORM="${QT_QPA_PLATFORM:-offscreen}" "$TMP/toolbox_delete_bench" "$ROUNDS" 2>/dev/null
