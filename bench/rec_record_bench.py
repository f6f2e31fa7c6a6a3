#!/usr/bin/python3
"""Recording throughput, by hand: ten clients send as fast as they can (sendfile from a file of
random bytes) to `zelhost --tcp PORT --nohex --record DIR` and, in the same run, to
`socat -b 262144 -u TCP-LISTEN:PORT,fork,reuseaddr OPEN:FILE,creat,append` (one way: the
clients never read). zelhost runs with --nohex, so its traffic log line carries no data and
what is measured is the recorder: the receive path's queueing and the writer thread.

The time runs from the first connection to the moment the record file holds every byte sent.
Prints MB/s of both, checks that each recorded exactly the bytes sent (size and byte sum: the
clients' blocks interleave), and prints the ratio of the medians (goal: at least 0.8). The two
peers take turns for ROUNDS rounds, so a busy machine hits both alike.

usage: bench/rec_record_bench.py [BUILD_DIR] [MB_PER_CLIENT] [ROUNDS]
"""
import glob
import os
import socket
import subprocess
import sys
import tempfile
import threading
import time

from benchlib import free_port, stop_process

BUILD = sys.argv[1] if len(sys.argv) > 1 else "build"
MB = int(sys.argv[2]) if len(sys.argv) > 2 else 50
ROUNDS = int(sys.argv[3]) if len(sys.argv) > 3 else 3
CLIENTS = 10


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


def byte_sum(path):
    total = 0
    with open(path, "rb") as f:
        while True:
            chunk = f.read(1 << 22)
            if not chunk:
                return total
            total += sum(chunk)


def blast(port, data_file):
    size = os.path.getsize(data_file)

    def one():
        with socket.create_connection(("127.0.0.1", port)) as s, open(data_file, "rb") as f:
            s.sendfile(f)
    ts = [threading.Thread(target=one) for _ in range(CLIENTS)]
    [t.start() for t in ts]
    [t.join() for t in ts]
    return size * CLIENTS


def measure(name, port, proc, file_of, data_file, want_sum):
    wait_listen(port, proc)
    # The probe connection of wait_listen sent nothing; the file may not exist yet.
    t0 = time.time()
    sent = blast(port, data_file)
    deadline = time.time() + 600
    while time.time() < deadline:
        f = file_of()
        if f and os.path.exists(f) and os.path.getsize(f) >= sent:
            break
        time.sleep(0.002)
    dt = time.time() - t0
    stop_process(proc)
    f = file_of()
    got = os.path.getsize(f) if f and os.path.exists(f) else -1
    ok = got == sent and byte_sum(f) == want_sum
    rate = sent / dt / 1e6
    print("%-8s %8.1f MB/s  sent %d  recorded %d  %s" % (name, rate, sent, got, "ok" if ok else "LOST"))
    return rate, ok


def main():
    zelhost = os.path.join(BUILD, "bin", "zelhost")
    print("%d clients, %d MB each, %d rounds, load average %s" %
          (CLIENTS, MB, ROUNDS, " ".join("%.2f" % x for x in os.getloadavg())))
    with tempfile.TemporaryDirectory() as tmp:
        env = dict(os.environ, HOME=tmp, QT_QPA_PLATFORM="offscreen")
        data_file = os.path.join(tmp, "data.bin")
        with open(data_file, "wb") as f:
            for _ in range(MB):
                f.write(os.urandom(1 << 20))
        want_sum = byte_sum(data_file) * CLIENTS
        devnull = open(os.devnull, "w")
        zs, ss, all_ok = [], [], True
        for r in range(ROUNDS):
            port = free_port()
            rec = os.path.join(tmp, "rec%d" % r)
            p = subprocess.Popen([zelhost, "--tcp", str(port), "--max", "1000", "--nohex", "--record", rec],
                                 env=env, stdout=devnull, stderr=devnull)
            try:
                rate, ok = measure("zelhost", port, p, lambda: (glob.glob(rec + "/*.rec") or [None])[0], data_file,
                                   want_sum)
            finally:
                stop_process(p)  # already ended when the measurement went through
            zs.append(rate)
            all_ok = all_ok and ok
            for f in glob.glob(rec + "/*.rec"):
                os.remove(f)

            port = free_port()
            out = os.path.join(tmp, "socat%d.bin" % r)
            # A new session, so ending it ends the children it forked for each connection too.
            p = subprocess.Popen(["socat", "-b", "262144", "-u",
                                  "TCP-LISTEN:%d,bind=127.0.0.1,fork,reuseaddr" % port,
                                  "OPEN:%s,creat,append" % out], stdout=devnull, stderr=devnull,
                                 start_new_session=True)
            try:
                rate, ok = measure("socat", port, p, lambda: out, data_file, want_sum)
            finally:
                try:
                    os.killpg(p.pid, 15)
                except ProcessLookupError:
                    pass
            ss.append(rate)
            all_ok = all_ok and ok
            os.remove(out)
        zm, sm = sorted(zs)[len(zs) // 2], sorted(ss)[len(ss) // 2]
        print("load average %s" % " ".join("%.2f" % x for x in os.getloadavg()))
        print("median: zelhost %.1f MB/s, socat %.1f MB/s" % (zm, sm))
        print("ratio zelhost/socat: %.2f (goal >= 0.80)%s" % (zm / sm, "" if all_ok else "  DATA LOST"))


if __name__ == "__main__":
    main()
