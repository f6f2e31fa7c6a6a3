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
cmake --build "$BUILD" --target zeltoolbox_units >/dev/null
TMP="$(mktemp -d)"
chmod 700 "$TMP"
trap 'rm -rf "$TMP"' EXIT
QT="Qt6Widgets Qt6Gui Qt6Core Qt6Network Qt6Xml Qt6SerialPort Qt6Test"
RES="$(find "$BUILD/toolbox" -path '*zeltoolbox_vendor*' -name '*.o' | head -n 1)"
g++ -O2 -g -std=c++20 -fPIC -I. $(pkg-config --cflags $QT) bench/toolbox_mail_bench.cpp ${RES:+"$RES"} \
    "$BUILD/toolbox/libzeltoolbox_units.a" \
    "$BUILD/engine/ui/libzelengine_ui.a" "$BUILD/core/ui/libzelcore_ui.a" "$BUILD/controls/libzelcontrols.a" \
    "$BUILD/engine/libzelengine.a" "$BUILD/core/libzelcore.a" "$BUILD/platform/libzelplatform.a" \
    $(pkg-config --libs $QT libcurl libarchive openssl) -ldl -lpthread -o "$TMP/toolbox_mail_bench"
mkdir -m 700 "$TMP/home"
HOME="$TMP/home" XDG_RUNTIME_DIR="$TMP/home" XDG_CONFIG_HOME="$TMP/home/.config" \
  QT_QPA_PLATFORM="${QT_QPA_PLATFORM:-offscreen}" "$TMP/toolbox_mail_bench" "$ROUNDS" 2>/dev/null
