#!/usr/bin/python3
"""The server program's web server against Python's ThreadingHTTPServer serving the same
directory, measured in one run on this machine (run by hand).

  request rate: wrk, 50 connections, 4 threads, a 4 KiB file, for --seconds each
  download rate: curl fetching a --gib GiB file once (time and bytes, compared with the file)

zelserver runs offscreen with a temporary home, HTTP on a free port, log level 3 (its log
lines go to the daily file). Goals: at least 10 times Python's request rate and 3 times its
download rate.

usage: bench/http_bench.py [--bin DIR] [--seconds N] [--gib N]
"""
import argparse
import os
import re
import socket
import subprocess
import sys
import tempfile
import time

from benchlib import free_port, stop_process

HERE = os.path.dirname(os.path.abspath(__file__))


def wait_port(port, bound=30.0):
    deadline = time.monotonic() + bound
    while time.monotonic() < deadline:
        try:
            socket.create_connection(("127.0.0.1", port), timeout=1).close()
            return
        except OSError:
            time.sleep(0.05)
    raise SystemExit("nothing listens on port %d" % port)


def wrk_rate(port, seconds):
    out = subprocess.run(["wrk", "-t4", "-c50", "-d%ds" % seconds, "http://127.0.0.1:%d/file4k.bin" % port],
                         capture_output=True, text=True, timeout=seconds + 60).stdout
    m = re.search(r"Requests/sec:\s+([\d.]+)", out)
    errors = re.search(r"Non-2xx or 3xx responses: (\d+)", out)
    sock = re.search(r"Socket errors: (.*)", out)
    return float(m.group(1)) if m else 0.0, (errors.group(1) if errors else "0"), (sock.group(1) if sock else "none")


def download(port, name, size):
    t0 = time.monotonic()
    p = subprocess.run(["curl", "-s", "-o", "/dev/null", "-w", "%{size_download}", "http://127.0.0.1:%d/%s" % (port, name)],
                       capture_output=True, text=True, timeout=600)
    dt = time.monotonic() - t0
    got = int(float(p.stdout or 0))
    if p.returncode != 0:
        print("  curl ended with %d: %s" % (p.returncode, p.stderr.strip()))
    return got, dt, (got / dt / 1e6 if dt > 0 else 0.0), got == size


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--bin", default=os.path.join(HERE, "..", "build", "bin"))
    ap.add_argument("--seconds", type=int, default=10)
    ap.add_argument("--gib", type=float, default=1.0)
    ap.add_argument("--loglevel", type=int, default=3)
    a = ap.parse_args()

    home = tempfile.TemporaryDirectory(prefix="zelhttpbench-")
    conf = os.path.join(home.name, "Karvento", "ZelServer")
    root = os.path.join(conf, "HTTP")
    os.makedirs(root)
    with open(os.path.join(root, "file4k.bin"), "wb") as f:
        f.write(os.urandom(4096))
    big = int(a.gib * 1024 * 1024 * 1024)
    with open(os.path.join(root, "big.bin"), "wb") as f:
        chunk = os.urandom(1 << 20)
        for _ in range(big // len(chunk)):
            f.write(chunk)
        f.write(chunk[:big % len(chunk)])
    inst = 9000 + os.getpid() % 900
    ours, theirs = free_port(), free_port()
    with open(os.path.join(conf, "ZelClSvr_%d.ini" % inst), "w") as f:
        f.write("[General]\nIpProtocol=2\nIpPort=%d\n" % ours)
    with open(os.path.join(conf, "zelserver_%d.ini" % inst), "w") as f:
        f.write("[General]\nHttpPort=%d\nHttpUploadAct=0\n" % ours)
    with open(os.path.join(conf, "log_%d.ini" % inst), "w") as f:
        f.write("[General]\nLogPath=%s/\nLogLevel=%d\n" % (os.path.join(home.name, "log"), a.loglevel))
    env = dict(os.environ, HOME=home.name, QT_QPA_PLATFORM="offscreen", XDG_CONFIG_HOME=os.path.join(home.name, ".config"))
    zel = subprocess.Popen([os.path.join(a.bin, "zelserver"), "-I", str(inst), "-AUTO"], env=env,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    py = subprocess.Popen([sys.executable, "-c",
                           "import http.server,functools\n"
                           "h=functools.partial(http.server.SimpleHTTPRequestHandler,directory=%r)\n"
                           "http.server.SimpleHTTPRequestHandler.log_message=lambda *a: None\n"
                           "http.server.ThreadingHTTPServer(('127.0.0.1',%d),h).serve_forever()\n" % (root, theirs)],
                          stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        wait_port(ours)
        wait_port(theirs)
        r_ours = wrk_rate(ours, a.seconds)
        r_py = wrk_rate(theirs, a.seconds)
        d_ours = download(ours, "big.bin", big)
        d_py = download(theirs, "big.bin", big)
        print("request rate, 4 KiB file, 50 connections (wrk, %d s):" % a.seconds)
        print("  zelserver  %10.0f req/s  (non-2xx: %s, socket errors: %s)" % r_ours)
        print("  python     %10.0f req/s  (non-2xx: %s, socket errors: %s)" % r_py)
        print("  ratio      %10.2f   (goal >= 10)" % (r_ours[0] / r_py[0] if r_py[0] else 0))
        print("download of %.2f GiB (curl):" % a.gib)
        print("  zelserver  %d bytes in %.2f s = %.0f MB/s, complete: %s" % d_ours)
        print("  python     %d bytes in %.2f s = %.0f MB/s, complete: %s" % d_py)
        print("  ratio      %10.2f   (goal >= 3)" % (d_ours[2] / d_py[2] if d_py[2] else 0))
    finally:
        stop_process(zel)
        stop_process(py)
        home.cleanup()


if __name__ == "__main__":
    main()
