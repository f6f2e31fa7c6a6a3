#!/usr/bin/python3
"""Recording throughput, by hand: ten clients send as fast as they can to
`zelhost --tcp PORT --record DIR` and, in the same run, to
`socat -u TCP-LISTEN:PORT,fork,reuseaddr OPEN:FILE,creat,append` (one way: the
clients never read). Prints MB/s of both, checks
that each recorded exactly the bytes sent, and prints the ratio (goal: at least 0.8).

usage: bench/rec_record_bench.py [BUILD_DIR] [MB_PER_CLIENT]
"""
import glob
import os
import socket
import subprocess
import sys
import tempfile
import threading
import time

from benchlib import free_port

BUILD = sys.argv[1] if len(sys.argv) > 1 else "build"
MB = int(sys.argv[2]) if len(sys.argv) > 2 else 50
CLIENTS = 10
BLOCK = 64 * 1024


def wait_listen(port, proc):
    for _ in range(600):
        try:
            socket.create_connection(("127.0.0.1", port), timeout=1).close()
            return
        except OSError:
            if proc.poll() is not None:
                sys.exit("peer ended early")
            time.sleep(0.05)
    sys.exit("peer does not listen")


def blast(port, total):
    block = os.urandom(BLOCK)
    sent = [0] * CLIENTS

    def one(k):
        s = socket.create_connection(("127.0.0.1", port))
        left = total
        while left > 0:
            n = min(left, BLOCK)
            s.sendall(block[:n])
            left -= n
            sent[k] += n
        s.close()
    ts = [threading.Thread(target=one, args=(k,)) for k in range(CLIENTS)]
    [t.start() for t in ts]
    [t.join() for t in ts]
    return sum(sent)


def measure(name, port, proc, file_of):
    wait_listen(port, proc)
    # The probe connection of wait_listen sent nothing; the file may not exist yet.
    total = MB * 1024 * 1024
    t0 = time.time()
    sent = blast(port, total)
    deadline = time.time() + 600
    while time.time() < deadline:
        f = file_of()
        if f and os.path.exists(f) and os.path.getsize(f) >= sent:
            break
        time.sleep(0.01)
    dt = time.time() - t0
    f = file_of()
    got = os.path.getsize(f) if f and os.path.exists(f) else -1
    proc.terminate()
    proc.wait(60)
    rate = sent / dt / 1e6
    print("%-8s %8.1f MB/s  sent %d  recorded %d  %s" % (name, rate, sent, got, "ok" if got == sent else "LOST"))
    return rate, got == sent


def main():
    zelhost = os.path.join(BUILD, "bin", "zelhost")
    with tempfile.TemporaryDirectory() as tmp:
        env = dict(os.environ, HOME=tmp, QT_QPA_PLATFORM="offscreen")
        port = free_port()
        rec = os.path.join(tmp, "rec")
        devnull = open(os.devnull, "w")
        p = subprocess.Popen([zelhost, "--tcp", str(port), "--max", "1000", "--record", rec],
                             env=env, stdout=devnull, stderr=devnull)
        zr, zok = measure("zelhost", port, p, lambda: (glob.glob(rec + "/*.rec") or [None])[0])
        port = free_port()
        out = os.path.join(tmp, "socat.bin")
        p = subprocess.Popen(["socat", "-u", "TCP-LISTEN:%d,bind=127.0.0.1,fork,reuseaddr" % port,
                              "OPEN:%s,creat,append" % out], stdout=devnull, stderr=devnull)
        sr, sok = measure("socat", port, p, lambda: out)
        print("ratio zelhost/socat: %.2f (goal >= 0.80)%s" % (zr / sr, "" if zok and sok else "  DATA LOST"))


if __name__ == "__main__":
    main()
