#!/usr/bin/python3
"""Round-trip time of 64-byte messages: zelclient to a Python echo server, against socat as the
client of the same echo server. zelclient sends its keep-alive message (64 bytes) every
--interval ms; the time from its "send: [64]" line to the following "rcvd: [64]" line (both
stamped by zelclient when the block left and when it came back, millisecond resolution) is one
round trip. socat is driven through its standard input and output (time from writing 64 bytes
to having read them back). Prints p50 and p99 of both and the ratio of the p50 values.

zelclient to zelserver: the server answers every block with 64 bytes by an automatic-response
entry without rules (its list file is written before it starts); the same log pairs give the
round trip. socat to the same zelserver is timed as against the echo server.

Run by hand: bench/client_rtt_bench.py [--count 300] [--interval 20]"""
import argparse
import os
import re
import socket
import statistics
import subprocess
import sys
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "scripts"))
from benchlib import stop_process  # noqa: E402
from zelclientlib import ZelClient  # noqa: E402
from zelserverlib import ZelServer  # noqa: E402

# One entry whose rule matches the 64 "A" that zelclient and socat send: answers with 64 bytes.
AUTOLIST = ('<?xml version="1.0" encoding="UTF-8"?>\n<AutoResponseList><Auto_entry>'
            '<sName>all</sName><sData>' + "B" * 64 + '</sData><bAckn>0</bAckn><bAndRuleList>1</bAndRuleList>'
            '<bText>1</bText><proc_idx>-1</proc_idx><RuleEntries><RuleEntry><resOP>6</resOP>'
            '<rulrType>1</rulrType><resValStr>AAAA</resValStr></RuleEntry></RuleEntries>'
            '</Auto_entry></AutoResponseList>\n')
STAMP = re.compile(r"^(\d\d):(\d\d):(\d\d),(\d\d\d) ")


def echo_server():
    srv = socket.socket()
    srv.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    srv.bind(("127.0.0.1", 0))
    srv.listen(4)

    def serve():
        while True:
            try:
                c, _ = srv.accept()
            except OSError:
                return
            c.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)

            def one(conn):
                with conn:
                    while True:
                        d = conn.recv(65536)
                        if not d:
                            return
                        conn.sendall(d)
            threading.Thread(target=one, args=(c,), daemon=True).start()
    threading.Thread(target=serve, daemon=True).start()
    return srv


def pct(v, p):
    v = sorted(v)
    return v[min(len(v) - 1, int(round(p / 100.0 * (len(v) - 1))))]


def secs(line):
    h, m, s, ms = (int(x) for x in STAMP.match(line).groups())
    return h * 3600 + m * 60 + s + ms / 1000.0


def rtts_from_log(lines):
    out = []
    sent = None
    for l in lines:
        if " send: [64]" in l:
            sent = secs(l)
        elif " rcvd: [64]" in l and sent is not None:
            d = secs(l) - sent
            if d < 0:
                d += 86400
            out.append(d * 1000.0)
            sent = None
    return out


def run_zelclient(port, count, interval, server=None):
    c = ZelClient(port=port, clsvr={"AutoAyt": 1, "AytMsg": "A" * 64, "AytText": 1, "AytTime": interval},
                  log={"EntryHex": 0, "EntryStr": 0})
    try:
        c.start("-AUTO")
        deadline = time.monotonic() + 30 + count * interval / 1000.0 * 3
        while time.monotonic() < deadline:
            if len([l for l in c.log_lines() if " rcvd: [64]" in l]) >= count:
                break
            time.sleep(0.5)
        c.stop()
        return rtts_from_log(c.log_lines())
    finally:
        c.cleanup()


def run_socat(port, count):
    p = subprocess.Popen(["socat", "-b", "65536", "-", "TCP:127.0.0.1:%d,nodelay" % port],
                         stdin=subprocess.PIPE, stdout=subprocess.PIPE, bufsize=0)
    out = []
    try:
        msg = b"A" * 64
        for _ in range(count):
            t0 = time.perf_counter()
            p.stdin.write(msg)
            got = b""
            while len(got) < 64:
                got += p.stdout.read(64 - len(got))
            out.append((time.perf_counter() - t0) * 1000.0)
    finally:
        p.stdin.close()
        stop_process(p)
    return out


def show(name, v):
    # The mean of millisecond-stamped values is close to the true mean even below 1 ms.
    print("%-34s n=%4d  p50 %7.3f ms  p99 %7.3f ms  mean %7.3f ms" % (name, len(v), pct(v, 50), pct(v, 99),
                                                                     statistics.mean(v)))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--count", type=int, default=300)
    ap.add_argument("--interval", type=int, default=20)
    ap.add_argument("--no-server", action="store_true", help="leave out zelclient to zelserver")
    a = ap.parse_args()
    srv = echo_server()
    port = srv.getsockname()[1]
    z = run_zelclient(port, a.count, a.interval)
    s = run_socat(port, a.count)
    srv.close()
    if not z:
        print("zelclient: no round trip measured")
        return 1
    show("zelclient -> Python echo", z)
    show("socat -> Python echo", s)
    print("p50 ratio zelclient/socat: %.2f (zelclient has millisecond stamps; below 1 ms it reads 0 or 1)"
          % (pct(z, 50) / max(pct(s, 50), 1e-9)))
    if not a.no_server:
        zs = ZelServer(protocol=1, clsvr={"AutoResp": 1}, log={"EntryHex": 0, "EntryStr": 0})
        with open(os.path.join(zs.conf, "autolist_%d.xml" % zs.instance), "w") as f:
            f.write(AUTOLIST)
        try:
            zs.start("-AUTO")
            zs.wait_listening()
            r = run_zelclient(zs.port, a.count, a.interval)
            rs = run_socat(zs.port, a.count)
        finally:
            zs.cleanup()
        if r:
            show("zelclient -> zelserver (auto answer)", r)
            show("socat -> zelserver (auto answer)", rs)
            print("p50 ratio zelclient/socat against zelserver: %.2f" % (pct(r, 50) / max(pct(rs, 50), 1e-9)))
        else:
            print("zelclient -> zelserver: no automatic answer came")
    return 0


if __name__ == "__main__":
    sys.exit(main())
