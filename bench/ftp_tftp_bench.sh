#!/bin/bash
# Side by side in one run, the same client (curl) against both servers on loopback:
#  - FTP: RETR of one 1 GiB file from zelserver's FTP server and from pyftpdlib (Debian's
#    python3-pyftpdlib, which sends with sendfile) serving the same file;
#  - TFTP: get of one 64 MiB file with the default block size from zelserver's TFTP server and
#    from tftpd-hpa's in.tftpd on another port.
# Every download is checked byte-equal once (untimed), then timed RUNS times, the two servers in
# turn, each run timed by the same clock (curl's own transfer rate). For each server the median
# rate and its spread (lowest and highest run) are printed, then the ratio of the medians ours /
# theirs and the spread of the per-round ratios, each round's pair of rates, and the load average
# before and after (figures from a loaded machine say little about a quiet one). Every process
# started here is ended.
# Usage: bench/ftp_tftp_bench.sh [build/bin]   (RUNS=5 by default; ONLY=ftp leaves TFTP out)
set -euo pipefail

HERE=$(cd "$(dirname "$0")" && pwd)
BIN=${1:-$HERE/../build/bin}
BIN=$(cd "$BIN" && pwd)
RUNS=${RUNS:-5}
PY=/usr/bin/python3
WORK=$(mktemp -d /tmp/ftptftpbench.XXXXXX)
PIDS=()

cleanup() {
    for p in "${PIDS[@]}"; do
        kill "$p" 2>/dev/null || true
    done
    for p in "${PIDS[@]}"; do
        wait "$p" 2>/dev/null || true
    done
    rm -rf "$WORK"
}
trap cleanup EXIT

free_port() { # $1: tcp or udp
    $PY - "$1" <<'EOF'
import socket, sys
s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM if sys.argv[1] == "udp" else socket.SOCK_STREAM)
s.bind(("127.0.0.1", 0))
print(s.getsockname()[1])
EOF
}

wait_tcp() { # port
    for _ in $(seq 1 300); do
        if (exec 3<>/dev/tcp/127.0.0.1/"$1") 2>/dev/null; then return 0; fi
        sleep 0.1
    done
    echo "nothing listens on $1" >&2
    exit 1
}

wait_tftp() { # port file
    for _ in $(seq 1 300); do
        if curl -s --max-time 2 -o /dev/null "tftp://127.0.0.1:$1/$2"; then return 0; fi
        sleep 0.1
    done
    echo "no TFTP answer on $1" >&2
    exit 1
}

# rates in bytes/s of RUNS downloads of each of two urls, taken in turn so that the load of a
# shared machine falls on both alike; prints "<rates of 1> | <rates of 2>" (in round order)
collect_rates() {
    local a=() b=() r
    for _ in $(seq 1 "$RUNS"); do
        r=$(curl -s -S --max-time 600 -o /dev/null -w '%{speed_download}' "$1")
        a+=("${r%.*}")
        r=$(curl -s -S --max-time 600 -o /dev/null -w '%{speed_download}' "$2")
        b+=("${r%.*}")
    done
    echo "${a[*]} | ${b[*]}"
}

# one result line: label, our name, their name, the output of collect_rates
summary() {
    $PY - "$@" <<'EOF'
import statistics, sys
label, ours, theirs, rates = sys.argv[1:5]
a, b = ([float(x) for x in part.split()] for part in rates.split("|"))
def side(name, r):
    return "%s median %8.1f MB/s (%.1f-%.1f)" % (name, statistics.median(r) / 1e6, min(r) / 1e6, max(r) / 1e6)
per_round = [x / y for x, y in zip(a, b) if y]
print("%s rounds (MB/s, %s / %s): %s" % (label.strip(), ours.strip(), theirs.strip(),
      "  ".join("%.0f/%.0f" % (x / 1e6, y / 1e6) for x, y in zip(a, b))))
ratio = statistics.median(a) / statistics.median(b) if statistics.median(b) else 0
print("%s  %s   %s   ratio of medians %.2f (rounds %.2f-%.2f, %d runs each)"
      % (label, side(ours, a), side(theirs, b), ratio, min(per_round, default=0), max(per_round, default=0), len(a)))
EOF
}

check_equal() { # url file
    curl -s -S --max-time 600 "$1" | cmp -s - "$2" || { echo "download of $1 differs from $2" >&2; exit 1; }
}


loadavg() { cut -d' ' -f1-3 /proc/loadavg; }
echo "load average before: $(loadavg) ($(nproc) cores)"
mkdir -p "$WORK/root" "$WORK/home/Karvento/ZelServer" "$WORK/home/log"
echo "making the files ..."
head -c $((1024 * 1024 * 1024)) /dev/urandom > "$WORK/root/big.bin"
head -c $((64 * 1024 * 1024)) /dev/urandom > "$WORK/root/mid.bin"
echo probe > "$WORK/root/probe.txt"

USER_=bench
PW=bench-pw

# ---- FTP ------------------------------------------------------------------------------------
OUR_FTP=$(free_port tcp)
THEIR_FTP=$(free_port tcp)
OUR_TFTP=$(free_port udp)
THEIR_TFTP=$(free_port udp)
INST=$((RANDOM % 8000 + 1000))
CONF=$WORK/home/Karvento/ZelServer

start_ours() { # protocol
    cat > "$CONF/ZelClSvr_$INST.ini" <<EOF
[General]
IpProtocol=$1
FtpPort=$OUR_FTP
FtpUser=$USER_
FtpPw=$PW
EOF
    cat > "$CONF/zelserver_$INST.ini" <<EOF
[General]
FtpRoot=$WORK/root/
TFtpRoot=$WORK/root/
TFtpPort=$OUR_TFTP
FtpBoundPortMin=$((OUR_FTP + 1))
FtpBoundPortMax=$((OUR_FTP + 40))
EOF
    printf '[General]\nLogPath=%s/\nLogLevel=3\n' "$WORK/home/log" > "$CONF/log_$INST.ini"
    HOME=$WORK/home XDG_CONFIG_HOME=$WORK/home/.config QT_QPA_PLATFORM=offscreen \
        "$BIN/zelserver" -I "$INST" -AUTO >/dev/null 2>"$WORK/zelserver.err" &
    OURS=$!
    PIDS+=("$OURS")
}

stop_ours() {
    kill "$OURS" 2>/dev/null || true
    wait "$OURS" 2>/dev/null || true
}

start_ours 3
$PY -m pyftpdlib -i 127.0.0.1 -p "$THEIR_FTP" -d "$WORK/root" -u "$USER_" -P "$PW" \
    -r "$((THEIR_FTP + 1))-$((THEIR_FTP + 40))" >/dev/null 2>"$WORK/pyftpdlib.err" &
PIDS+=($!)
wait_tcp "$OUR_FTP"
wait_tcp "$THEIR_FTP"
OUR_URL="ftp://$USER_:$PW@127.0.0.1:$OUR_FTP/big.bin"
THEIR_URL="ftp://$USER_:$PW@127.0.0.1:$THEIR_FTP/big.bin"
echo "FTP: checking both downloads byte-equal ..."
check_equal "$OUR_URL" "$WORK/root/big.bin"
check_equal "$THEIR_URL" "$WORK/root/big.bin"
echo "FTP: timing $RUNS runs each ..."
FTP_RATES=$(collect_rates "$OUR_URL" "$THEIR_URL")
stop_ours
FTP_LINE=$(summary "FTP  RETR 1 GiB " zelserver pyftpdlib "$FTP_RATES")
echo "$FTP_LINE"
if [ "${ONLY:-}" = ftp ]; then
    echo "load average after: $(loadavg)"
    exit 0
fi

# ---- TFTP -----------------------------------------------------------------------------------
start_ours 5
/usr/sbin/in.tftpd -L -a "127.0.0.1:$THEIR_TFTP" -s "$WORK/root" >/dev/null 2>"$WORK/tftpd.err" &
PIDS+=($!)
wait_tftp "$OUR_TFTP" probe.txt
wait_tftp "$THEIR_TFTP" probe.txt
echo "TFTP: checking both downloads byte-equal ..."
check_equal "tftp://127.0.0.1:$OUR_TFTP/mid.bin" "$WORK/root/mid.bin"
check_equal "tftp://127.0.0.1:$THEIR_TFTP/mid.bin" "$WORK/root/mid.bin"
echo "TFTP: timing $RUNS runs each ..."
TFTP_RATES=$(collect_rates "tftp://127.0.0.1:$OUR_TFTP/mid.bin" "tftp://127.0.0.1:$THEIR_TFTP/mid.bin")
stop_ours

echo
echo "$FTP_LINE"
summary "TFTP get 64 MiB " zelserver "in.tftpd " "$TFTP_RATES"
echo "load average after: $(loadavg)"
