#!/usr/bin/env bash
# By hand: the text list's line count of a 1 GiB file against `wc -l`, in one run. Prints both
# times (best of three, warm cache) and the ratio (goal: at most 1.5).
# usage: bench/rec_textlist_bench.sh [BUILD_DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD="${1:-build}"
cmake --build "$BUILD" --target zelcore zelplatform >/dev/null 2>&1
TMP="$(mktemp -d)"
trap 'rm -rf "$TMP"' EXIT
g++ -O2 -std=c++20 -fPIC -I. $(pkg-config --cflags Qt6Core) bench/rec_textlist_count.cpp \
    "$BUILD/core/libzelcore.a" "$BUILD/platform/libzelplatform.a" $(pkg-config --libs Qt6Core) -o "$TMP/count"
/usr/bin/python3 - "$TMP/big.txt" <<'PY'
import sys
line = b"abcdefghij klmnopqrstu vwxyz 0123456789 a line of text\n"
blk = line * ((1 << 20) // len(line) + 1)
with open(sys.argv[1], "wb") as f:
    n = 0
    while n < (1 << 30):
        f.write(blk)
        n += len(blk)
PY
best() { # best wall time of three runs, in seconds
    local b=999 t
    for _ in 1 2 3; do
        t=$( { /usr/bin/time -f %e "$@" >/dev/null; } 2>&1 )
        b=$(echo "$t $b" | awk '{print ($1 < $2) ? $1 : $2}')
    done
    echo "$b"
}
cat "$TMP/big.txt" >/dev/null # warm the cache for both
ours=$("$TMP/count" "$TMP/big.txt")
theirs=$(wc -l < "$TMP/big.txt")
[ "$ours" = "$theirs" ] || { echo "line counts differ: text list $ours, wc -l $theirs"; exit 1; }
t_ours=$(best "$TMP/count" "$TMP/big.txt")
t_wc=$(best wc -l "$TMP/big.txt")
echo "lines: $ours"
echo "text list: ${t_ours}s   wc -l: ${t_wc}s"
awk -v a="$t_ours" -v b="$t_wc" 'BEGIN { printf "ratio text list / wc -l: %.2f (goal <= 1.50)\n", (b > 0 ? a / b : 0) }'
