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
cmake --build "$BUILD" --target zelmsglib_units >/dev/null
TMP="$(mktemp -d)"
chmod 700 "$TMP"
trap 'rm -rf "$TMP"' EXIT
QT="Qt6Widgets Qt6Gui Qt6Core Qt6Network Qt6Xml Qt6SerialPort Qt6Test"
g++ -O2 -g -std=c++20 -fPIC -I. $(pkg-config --cflags $QT) bench/msglib_editor_bench.cpp \
    "$BUILD/msglib/libzelmsglib_units.a" \
    "$BUILD/engine/ui/libzelengine_ui.a" "$BUILD/core/ui/libzelcore_ui.a" "$BUILD/controls/libzelcontrols.a" \
    "$BUILD/engine/libzelengine.a" "$BUILD/core/libzelcore.a" "$BUILD/platform/libzelplatform.a" \
    $(pkg-config --libs $QT libcurl libarchive openssl) -ldl -lpthread -o "$TMP/msglib_editor_bench"
HOME="$TMP" XDG_RUNTIME_DIR="$TMP" XDG_CONFIG_HOME="$TMP/.config" QT_QPA_PLATFORM="${QT_QPA_PLATFORM:-offscreen}" \
    "$TMP/msglib_editor_bench" "$COUNT"
