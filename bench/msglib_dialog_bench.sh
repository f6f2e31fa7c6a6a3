#!/usr/bin/env bash
# By hand: the message library dialog opening and filtering a library of 100000 messages (time
# to show, time per filter keystroke, memory), against a QStandardItemModel tree under a
# recursive QSortFilterProxyModel on the same records, in one run. Prints both and the ratio.
# Goal: under 1 s to show and under 50 ms per keystroke.
# usage: bench/msglib_dialog_bench.sh [BUILD_DIR] [MESSAGES]
#   ZEL_BENCH_DETAIL=1     also prints filter, expand and paint time of each filter prefix
#   ZEL_BENCH_OURS_ONLY=1  skips the stock tree
#   ZEL_BENCH_WRAP="perf record -g"  runs the program under a profiler
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD="${1:-build}"
COUNT="${2:-100000}"
cmake --build "$BUILD" --target zelengine_ui >/dev/null
TMP="$(mktemp -d)"
trap 'rm -rf "$TMP"' EXIT
QT="Qt6Widgets Qt6Gui Qt6Core Qt6Network Qt6Xml Qt6SerialPort Qt6Test"
g++ -O2 -g -std=c++20 -fPIC -I. $(pkg-config --cflags $QT) bench/msglib_dialog_bench.cpp \
    "$BUILD/engine/ui/libzelengine_ui.a" "$BUILD/core/ui/libzelcore_ui.a" "$BUILD/controls/libzelcontrols.a" \
    "$BUILD/engine/libzelengine.a" "$BUILD/core/libzelcore.a" "$BUILD/platform/libzelplatform.a" \
    $(pkg-config --libs $QT libcurl libarchive openssl) -ldl -lpthread -o "$TMP/msglib_bench"
HOME="$TMP" QT_QPA_PLATFORM="${QT_QPA_PLATFORM:-offscreen}" ${ZEL_BENCH_WRAP:-} "$TMP/msglib_bench" "$COUNT"
