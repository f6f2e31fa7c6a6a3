#!/usr/bin/python3
"""zelserver receiving a TCP flood against socat, measured in one run on this machine (run by
hand, never by ctest).

  with logging (zelserver's default log settings: every block as hex and text to the daily
  file) from 1 and from 10 clients:
      zelserver -AUTO (TCP)                 versus  socat -b 262144 -u TCP-LISTEN:Q,fork,reuseaddr OPEN:/dev/null
  with recording on (raw) from 1 client, the record file compared byte for byte (logging as
  above):
      zelserver -AUTO, recording Auto/Raw   versus  socat -b 262144 -u TCP-LISTEN:Q,reuseaddr OPEN:FILE,creat,trunc

A run ends when every client has seen the server close the connection after its own close
(so the server has read everything), and, with recording, when the record file holds every
byte. Goals: at least 0.5 of socat's throughput with logging, 0.8 with recording, nothing
lost; the window's 1 s status timer keeps ticking during the flood (its largest gap is
printed). For information the three runs are repeated with traffic lines that carry the
length only (log settings EntryHex and EntryStr off).

Each kind runs ROUNDS times, zelserver and socat taking turns, so a busy machine hits both
alike; every round is printed, then the medians with their spread (lowest to highest) and
their ratio, with the load average before and after. With --compare a second zelserver build
runs in the same rounds, between the first and socat, so two builds are measured in the same
conditions.

usage: bench/server_bench.py [--bin DIR] [--compare DIR] [--mib N] [--rounds N] [--goals | --recording]
  --goals: only the three runs the goals name
  --recording: only the two recording runs (default log settings, length only)

Where the recording run loses against the one with traffic lines of the length only (a
profile of zelserver, perf record, 1 GiB per run): not in the receive path, whose thread
takes the same CPU time per byte in both runs (0.54 s per GiB, nearly all of it the kernel's
copy out of the socket) and otherwise waits in poll for the sender, nor in its user-space
part (the block is handed on uncopied; the traffic line, the recording hand-over and the
client record together stay below 1 % of its samples). Beside it, with the default log
settings, the daily file takes every block whole as hex and text, three bytes of log for
every byte received: the log file's writer thread formats them (TrafficLogAppendUtf8) and
writes them into the page cache during the flood, about as much CPU time as the receive
thread, and the recorder's writes into the page cache take a quarter longer beside it (0.66
against 0.53 s per GiB). On a busy machine that extra work takes the cores the sender and the
receive thread need, so the default run swings (rounds of half the rate) where the length-only
run does not.
"""
import argparse
import glob
import hashlib
import os
import shutil
import socket
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "scripts"))
from zelserverlib import ZelServer, free_port  # noqa: E402
from benchlib import stop_process, wait_port  # noqa: E402



def payload(total, index):
    """A block pattern of its own per client, so a record file shows any loss or reordering."""
    seed = hashlib.sha256(b"client %d" % index).digest()
    block = (seed * (65536 // len(seed) + 1))[:65536]
    reps, rest = divmod(total, len(block))
    return block, reps, rest


def flood(port, clients, mib):
    """Sends mib MiB split over the clients; returns the seconds until every connection was
    closed by the server after the client's own close."""
    per = mib * 1024 * 1024 // clients
    errors = []

    def one(i):
        try:
            s = socket.create_connection(("127.0.0.1", port), timeout=120)
            block, reps, rest = payload(per, i)
            for _ in range(reps):
                s.sendall(block)
            if rest:
                s.sendall(block[:rest])
            s.shutdown(socket.SHUT_WR)
            while s.recv(65536):
                pass
            s.close()
        except OSError as e:
            errors.append(e)

    threads = [threading.Thread(target=one, args=(i,)) for i in range(clients)]
    t0 = time.monotonic()
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    if errors:
        raise SystemExit("flood failed: %r" % errors[:3])
    return time.monotonic() - t0, per * clients


def expected_bytes(clients, per):
    out = b""
    for i in range(clients):
        block, reps, rest = payload(per, i)
        out += block * reps + block[:rest]
    return out


def wait_size(path_fn, size, bound=120.0):
    deadline = time.monotonic() + bound
    while time.monotonic() < deadline:
        p = path_fn()
        if p and os.path.getsize(p) >= size:
            return p
        time.sleep(0.01)
    return path_fn()


def run_zelserver(bin_dir, clients, mib, record, data_in_log=True):
    flag = 1 if data_in_log else 0
    s = ZelServer(protocol=1, log={"EntryHex": flag, "EntryStr": flag})
    if record:
        with open(os.path.join(s.conf, "ZelClSvr_%d.ini" % s.instance), "a") as f:
            f.write("[Recording]\nActive=1\nAuto=1\nIn=1\nOut=0\nHeader=0\nRaw=1\nLimit=0\n")
    os.environ["ZEL_BIN_DIR"] = bin_dir
    env_gap = os.environ.get("ZELSERVER_STATUS_GAP")
    os.environ["ZELSERVER_STATUS_GAP"] = "1"
    s.start("-AUTO")
    try:
        s.wait_listening()
        if record:
            s.wait_log(r"Zel-Server start record$")
        time.sleep(0.5)
        secs, total = flood(s.port, clients, mib)
        rec_ok = None
        if record:
            recs = lambda: (glob.glob(os.path.join(s.conf, "Record_%d" % s.instance, "*.rec")) or [None])[0]  # noqa: E731
            t0 = time.monotonic()
            path = wait_size(recs, total)
            secs += time.monotonic() - t0 if os.path.getsize(path) >= total else 0
            with open(path, "rb") as f:
                got = f.read()
            rec_ok = got == expected_bytes(clients, total // clients)
        time.sleep(2.5)  # the status timer ticks at least twice more after the flood
        s.stop()
        gap = None
        for line in s.stderr_text().splitlines():
            if line.startswith("status timer largest gap:"):
                gap = int(line.split(":")[1].split()[0])
        return secs, total, rec_ok, gap
    finally:
        if env_gap is None:
            os.environ.pop("ZELSERVER_STATUS_GAP", None)
        s.cleanup()


def run_socat(clients, mib, record):
    port = free_port()
    tmp = tempfile.mkdtemp(prefix="socat-bench-")
    out = os.path.join(tmp, "out.rec")
    if record:
        target = "OPEN:%s,creat,trunc" % out
        listen = "TCP-LISTEN:%d,reuseaddr" % port
    else:
        target = "OPEN:/dev/null"
        listen = "TCP-LISTEN:%d,fork,reuseaddr" % port
    proc = subprocess.Popen(["socat", "-b", "262144", "-u", listen, target],
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        if record:
            # socat without fork serves one connection: no probe, wait for the listener.
            deadline = time.monotonic() + 10
            while time.monotonic() < deadline:
                if subprocess.run(["ss", "-ltnH", "sport = :%d" % port], capture_output=True).stdout:
                    break
                time.sleep(0.02)
        else:
            wait_port(port)
            time.sleep(0.2)
        secs, total = flood(port, clients, mib)
        ok = None
        if record:
            proc.wait(30)
            with open(out, "rb") as f:
                ok = f.read() == expected_bytes(clients, total // clients)
        return secs, total, ok
    finally:
        stop_process(proc)
        shutil.rmtree(tmp, ignore_errors=True)


def median(values):
    v = sorted(values)
    return v[len(v) // 2] if len(v) % 2 else (v[len(v) // 2 - 1] + v[len(v) // 2]) / 2


def spread(values):
    return "%.1f-%.1f" % (min(values), max(values))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--bin", default=os.path.join(HERE, "..", "build", "bin"))
    ap.add_argument("--compare", default=None, help="a second zelserver build, run in the same rounds")
    ap.add_argument("--mib", type=int, default=256)
    ap.add_argument("--rounds", type=int, default=3)
    ap.add_argument("--goals", action="store_true")
    ap.add_argument("--recording", action="store_true")
    a = ap.parse_args()
    bin_dir = os.path.abspath(a.bin)
    other_dir = os.path.abspath(a.compare) if a.compare else None
    print("zelserver TCP receive, %d MiB per run, %d rounds, load average %s" %
          (a.mib, a.rounds, " ".join("%.2f" % x for x in os.getloadavg())))
    # The goals' runs (default log settings: data as hex and text), then for information the
    # same with traffic lines that carry the length only.
    kinds = [(1, False, True), (10, False, True), (1, True, True)]
    if a.recording:
        kinds = [(1, True, True), (1, True, False)]
    elif not a.goals:
        kinds += [(1, False, False), (10, False, False), (1, True, False)]
    summary = []
    for clients, record, data in kinds:
        kind = "recording (raw)" if record else "logging"
        kind += "" if data else ", length only"
        zrates, orates, srates, gaps, all_ok = [], [], [], [], True
        for r in range(a.rounds):
            zs, total, zok, gap = run_zelserver(bin_dir, clients, a.mib, record, data)
            other = ""
            if other_dir:
                os_, _, ook, _ = run_zelserver(other_dir, clients, a.mib, record, data)
                orates.append(total / os_ / 1048576)
                other = "  compared build %8.1f MiB/s" % orates[-1]
                zok = zok and ook if record else zok
            ss, _, sok = run_socat(clients, a.mib, record)
            zr = total / zs / 1048576
            sr = total / ss / 1048576
            zrates.append(zr)
            srates.append(sr)
            gaps.append(gap or 0)
            extra = ""
            if record:
                all_ok = all_ok and zok and sok
                extra = "  record file %s, socat file %s" % ("identical" if zok else "DIFFERS",
                                                            "identical" if sok else "DIFFERS")
            print("  %-29s %2d client(s) round %d: zelserver %8.1f MiB/s%s  socat %8.1f MiB/s  ratio %.2f  "
                  "status gap max %s ms%s" % (kind, clients, r + 1, zr, other, sr, zr / sr, gap if gap else "n/a",
                                              extra), flush=True)
        zm, sm = median(zrates), median(srates)
        goal = "" if not data else ("  (goal >= 0.80)" if record else "  (goal >= 0.50)")
        other = ""
        if other_dir:
            om = median(orates)
            other = "  compared build %8.1f MiB/s (%s) ratio %.2f" % (om, spread(orates), om / sm)
        summary.append("%-29s %2d client(s): median zelserver %8.1f MiB/s (%s)%s  socat %8.1f MiB/s (%s)  "
                       "ratio %.2f%s  status gap max %d ms%s" % (kind, clients, zm, spread(zrates), other, sm,
                                                                spread(srates), zm / sm, goal, max(gaps),
                                                                "" if all_ok else "  DATA DIFFERS"))
    for line in summary:
        print(line)
    print("load average after %s" % " ".join("%.2f" % x for x in os.getloadavg()))
    return 0


if __name__ == "__main__":
    sys.exit(main())
