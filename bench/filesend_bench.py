#!/usr/bin/python3
"""zelserver's file sender against socat, in one run on this machine (run by hand, never by
ctest): a binary file of 256 MiB sent to one Python receiver over TCP on loopback.

  zelserver -AUTO, file mode binary, packet length 65408 (the largest), packet delay 0
  (which counts as 1 ms) after every 10th packet (modulo 10, the page's largest), the file
  sent over and over; the receiver connects as the server's client, finds the start of a
  pass by the file's first bytes and takes one whole file from there
      versus
  socat -b 262144 -u FILE:<file> TCP:127.0.0.1:<port>, the same receiver accepting.

Both runs are timed from the first byte of the file to its last byte at the receiver, and
both must deliver the file byte for byte (SHA-256). Goal: at least 0.5 of socat's rate.
Traffic lines carry the length only (log settings EntryHex and EntryStr off).

usage: bench/filesend_bench.py [--bin DIR] [--mib N]
"""
import argparse
import hashlib
import os
import socket
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "scripts"))
from zelserverlib import ZelServer, free_port  # noqa: E402
from benchlib import load_average, median_spread, stop_process  # noqa: E402
import statistics  # noqa: E402

MARK = 64


def make_file(path, size):
    block = os.urandom(1 << 20)
    with open(path, "wb") as f:
        left = size
        i = 0
        while left > 0:
            n = min(left, len(block))
            # Each MiB differs, so a pass start is found only at the file's start.
            f.write(hashlib.sha256(b"%d" % i).digest() + block[32:n] if n >= 32 else block[:n])
            left -= n
            i += 1
    h = hashlib.sha256()
    with open(path, "rb") as f:
        head = f.read(MARK)
        f.seek(0)
        while True:
            b = f.read(1 << 20)
            if not b:
                break
            h.update(b)
    return head, h.hexdigest()


def receive(sock, size, head=None):
    """Reads one file of size bytes (from the first occurrence of head when given);
    returns (seconds from its first to its last byte, sha256)."""
    sock.settimeout(60)
    h = hashlib.sha256()
    got = 0
    buf = b""
    t0 = None
    while got < size:
        chunk = sock.recv(1 << 20)
        if not chunk:
            break
        if t0 is None and head is not None:
            buf += chunk
            at = buf.find(head)
            if at < 0:
                buf = buf[-MARK:]
                continue
            chunk = buf[at:]
            buf = b""
        if t0 is None:
            t0 = time.monotonic()
        take = chunk[:size - got]
        h.update(take)
        got += len(take)
    return time.monotonic() - (t0 or time.monotonic()), h.hexdigest(), got


def run_socat(path, size):
    port = free_port()
    ls = socket.socket()
    ls.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    ls.bind(("127.0.0.1", port))
    ls.listen(1)
    p = subprocess.Popen(["socat", "-b", "262144", "-u", "FILE:" + path, "TCP:127.0.0.1:%d" % port])
    try:
        c, _ = ls.accept()
        secs, digest, got = receive(c, size)
        c.close()
    finally:
        stop_process(p)
        ls.close()
    return secs, digest, got


def run_zelserver(path, size, head, bindir):
    if bindir:
        os.environ["ZEL_BIN_DIR"] = bindir
    s = ZelServer(protocol=1, clsvr={"Manu_MsgMode": 0, "AutoFile": 1, "Manu_TextFile": 0,
                                     "Manu_FileNameBin": path, "Manu_PckLen": 65408, "Manu_FilePdelay": 0,
                                     "Manu_Modulo": 10, "Manu_FileCycle": 0, "Manu_FileFdelay": 1},
                  log={"EntryHex": 0, "EntryStr": 0})
    try:
        s.start("-AUTO")
        s.wait_listening()
        c = socket.create_connection(("127.0.0.1", s.port), timeout=60)
        c.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4 << 20)
        secs, digest, got = receive(c, size, head)
        c.close()
    finally:
        s.cleanup()
    return secs, digest, got


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--bin", default=None)
    ap.add_argument("--mib", type=int, default=256)
    ap.add_argument("--rounds", type=int, default=5)
    a = ap.parse_args()
    size = a.mib << 20
    load_average("before")
    zrates, srates, zequal, sequal = [], [], True, True
    with tempfile.TemporaryDirectory(prefix="filesend-bench-") as tmp:
        path = os.path.join(tmp, "send.bin")
        head, want = make_file(path, size)
        for _ in range(a.rounds):
            zs, zd, zg = run_zelserver(path, size, head, a.bin)
            ss, sd, sg = run_socat(path, size)
            zrates.append(size / zs / (1 << 20) if zs > 0 else 0.0)
            srates.append(size / ss / (1 << 20) if ss > 0 else 0.0)
            zequal = zequal and zd == want and zg == size
            sequal = sequal and sd == want and sg == size
    zr, sr = statistics.median(zrates), statistics.median(srates)
    print("file: %d MiB, %d rounds in turns; MiB/s median (min .. max)" % (a.mib, a.rounds))
    print("zelserver file sender: %s  %s" % (median_spread(zrates), "byte-equal" if zequal else "DIFFERENT"))
    print("socat:                 %s  %s" % (median_spread(srates), "byte-equal" if sequal else "DIFFERENT"))
    print("ratio zelserver/socat: %.2f (goal 0.5)" % (zr / sr if sr else 0.0))
    load_average("after")


if __name__ == "__main__":
    main()
