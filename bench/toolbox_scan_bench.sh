#!/usr/bin/env bash
# By hand, as root: finding hosts in the toolbox, side by side with peer tools in one run.
# Two network namespaces of the bench's own joined by a veth pair: the far end holds 253
# addresses (.2 ... .254) of a /24, each with a MAC of its own; the scanner's end .1. Per
# round a ping sweep (ICMP echo from python3's raw socket) fills the
# scanner's neighbour table (the toolbox's scan reads that table through "arp -n"; arp-scan and
# nmap ask the wire), then the scan window's "Scan-Time" against "arp-scan -I <if> <seg>/24"
# and "nmap -sn <seg>/24", each side's MAC / address pairs compared with "ip neigh". In the same
# run: the tree's description filter on the 5000-entry list against xmllint --xpath counting
# the same criterion (its time includes parsing), ApplyFilter and a whole-tree FindNext on
# 20000 entries, and the largest gap of the window's 500 ms status tick. Prints median and
# spread of every side, the ratios (goals: Scan-Time <= 1.0 x nmap, filter <= 0.2 x xmllint)
# and the load average before and after. Every namespace, file and process it made is removed
# at the end.
# usage: sudo bench/toolbox_scan_bench.sh [BUILD_DIR] [ROUNDS]
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD="${1:-build}"
ROUNDS="${2:-5}"
[ "$(id -u)" = 0 ] || { echo "run as root (network namespaces)"; exit 1; }
for p in arp-scan nmap xmllint ip python3; do
  command -v "$p" >/dev/null || { echo "$p missing (scripts/setup installs it)"; exit 1; }
done
[ -x /usr/sbin/arp ] || { echo "/usr/sbin/arp missing (Debian net-tools)"; exit 1; }

# The benchmark's program, built with the tree (target "benches"); the script never builds.
BENCH_BIN="$BUILD/bench/toolbox_scan_bench"
[ -x "$BENCH_BIN" ] || { echo "$BENCH_BIN missing: build the tree first (cmake --build $BUILD)"; exit 1; }
TMP="$(mktemp -d)"
chmod 700 "$TMP"
NS_S="ztbscan_s$$"
NS_T="ztbscan_t$$"
SEG="10.$((200 + $$ % 50)).$(($$ % 250))"
MADE=()
cleanup() {
  for ns in "${MADE[@]}"; do
    # Anything still running in a namespace of ours ends with it.
    for pid in $(ip netns pids "$ns" 2>/dev/null); do kill -9 "$pid" 2>/dev/null || true; done
    ip netns del "$ns" 2>/dev/null || true
  done
  rm -rf "/etc/netns/$NS_S" "$TMP"
}
trap cleanup EXIT


ip netns add "$NS_S"; MADE+=("$NS_S")
ip netns add "$NS_T"; MADE+=("$NS_T")
ip -n "$NS_S" link add vS type veth peer name vT netns "$NS_T"
ip -n "$NS_S" addr add "$SEG.1/24" dev vS
# Each far address on a macvlan of its own over vT with its own MAC 02:39:00:00:00:<octet>, so
# a pair mixed up anywhere shows; each answers ARP only for its own address.
ip netns exec "$NS_T" sysctl -qw net.ipv4.conf.all.arp_ignore=1 net.ipv4.conf.all.arp_announce=2
for i in $(seq 2 254); do
  printf 'link add link vT name m%d address 02:39:00:00:00:%02x type macvlan mode bridge\n' "$i" "$i"
  printf 'addr add %s.%d/24 dev m%d\nlink set m%d up\n' "$SEG" "$i" "$i" "$i"
done | ip -n "$NS_T" -batch -
for ns in "$NS_S" "$NS_T"; do ip -n "$ns" link set lo up; done
ip -n "$NS_S" link set vS up
ip -n "$NS_T" link set vT up
# A local network without a name server: reverse look-ups (the toolbox's and nmap's) end at once.
mkdir -p "/etc/netns/$NS_S"
printf '127.0.0.1 localhost\n' >"/etc/netns/$NS_S/hosts"
: >"/etc/netns/$NS_S/resolv.conf"
mkdir -m 700 "$TMP/home"

echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg) ($(nproc) cores)"
ip netns exec "$NS_S" env HOME="$TMP/home" XDG_RUNTIME_DIR="$TMP/home" XDG_CONFIG_HOME="$TMP/home/.config" \
  QT_QPA_PLATFORM="${QT_QPA_PLATFORM:-offscreen}" "$BENCH_BIN" "$SEG" vS "$ROUNDS" \
  2> >(grep -v -e '^qt\.' -e '^QStandardPaths' -e '^This plugin does not support' >&2)
echo "load average after:  $(cut -d' ' -f1-3 /proc/loadavg)"
