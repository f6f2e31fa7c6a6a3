#!/usr/bin/python3
"""The server program's web server against Python's ThreadingHTTPServer serving the same
directory, measured in one run on this machine (run by hand).

  request rate: wrk, 50 connections, 4 threads, a 4 KiB file, for --seconds each
  download rate: curl fetching a --gib GiB file once (time and bytes, compared with the file)

zelserver runs offscreen with a temporary home and its default settings (HTTP on a free port;
the log at its default level 3 writes every request's lines to the daily file, which is
checked to hold them all). Goals: at least 10 times Python's request rate and 3 times its
download rate.

For the download a third sender is measured with the same curl, for reference only: a bare
loop that sends the file with sendfile(2) and does nothing else, the least any server can do.
What it reaches is the most this reader gets on this machine.

usage: bench/http_bench.py [--bin DIR] [--seconds N] [--gib N] [--loglevel N]
"""
import argparse
import os
import re
import socket
import subprocess
import sys
import tempfile
import time

from benchlib import free_port, stop_process, wait_port

HERE = os.path.dirname(os.path.abspath(__file__))



def wrk_rate(port, seconds):
    out = subprocess.run(["wrk", "-t4", "-c50", "-d%ds" % seconds, "http://127.0.0.1:%d/file4k.bin" % port],
                         capture_output=True, text=True, timeout=seconds + 60).stdout
    m = re.search(r"Requests/sec:\s+([\d.]+)", out)
    errors = re.search(r"Non-2xx or 3xx responses: (\d+)", out)
    sock = re.search(r"Socket errors: (.*)", out)
    done = re.search(r"(\d+) requests in", out)
    return (float(m.group(1)) if m else 0.0, (errors.group(1) if errors else "0"), (sock.group(1) if sock else "none"),
            int(done.group(1)) if done else 0)


def count_log_lines(logdir, text):
    n = 0
    for name in os.listdir(logdir) if os.path.isdir(logdir) else []:
        if name.endswith(".log"):
            with open(os.path.join(logdir, name), errors="replace") as f:
                n += sum(1 for line in f if text in line)
    return n


def settled_log_count(logdir, text, bound=60.0):
    """The count of lines holding text once the log file stops growing (within bound seconds)."""
    deadline = time.monotonic() + bound
    last = -1
    while time.monotonic() < deadline:
        n = count_log_lines(logdir, text)
        if n == last:
            return n
        last = n
        time.sleep(1.0)
    return last


BARE_SENDER = """
import os, socket, sys
ls = socket.socket()
ls.bind(("127.0.0.1", int(sys.argv[1])))
ls.listen(16)
while True:
    c, _ = ls.accept()
    try:
        if c.recv(65536):
            with open(sys.argv[2], "rb") as f:
                size = os.fstat(f.fileno()).st_size
                c.sendall(b"HTTP/1.0 200\\r\\nContent-length: %d\\r\\nConnection: close\\r\\n\\r\\n" % size)
                off = 0
                while off < size:
                    n = os.sendfile(c.fileno(), f.fileno(), off, size - off)
                    if n <= 0:
                        break
                    off += n
    except OSError:
        pass
    c.close()
"""


def fast_read(port, name, size):
    """The same download read by a leaner reader than curl (recv_into a 1 MiB buffer), for
    reference: it shows how much of curl's figure is curl itself."""
    s = socket.create_connection(("127.0.0.1", port), timeout=60)
    t0 = time.monotonic()
    s.sendall(b"GET /%s HTTP/1.0\r\n\r\n" % name.encode())
    buf = bytearray(1 << 20)
    mv = memoryview(buf)
    got = 0
    while True:
        n = s.recv_into(mv)
        if not n:
            break
        got += n
    dt = time.monotonic() - t0
    s.close()
    return got / dt / 1e6 if dt > 0 else 0.0, got >= size


def load_average():
    with open("/proc/loadavg") as f:
        return " ".join(f.read().split()[:3])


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
    ap.add_argument("--loglevel", type=int, default=None, help="log level (default: the program's default, 3)")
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
    ours, theirs, bare = free_port(), free_port(), free_port()
    logdir = os.path.join(home.name, "log")
    os.makedirs(logdir)
    # Only what the run needs: the protocol, the port and where the log file goes; every other
    # setting keeps the program's default.
    with open(os.path.join(conf, "ZelClSvr_%d.ini" % inst), "w") as f:
        f.write("[General]\nIpProtocol=2\nIpPort=%d\n" % ours)
    with open(os.path.join(conf, "zelserver_%d.ini" % inst), "w") as f:
        f.write("[General]\nHttpPort=%d\n" % ours)
    with open(os.path.join(conf, "log_%d.ini" % inst), "w") as f:
        f.write("[General]\nLogPath=%s/\n" % logdir)
        if a.loglevel is not None:
            f.write("LogLevel=%d\n" % a.loglevel)
    env = dict(os.environ, HOME=home.name, QT_QPA_PLATFORM="offscreen", XDG_CONFIG_HOME=os.path.join(home.name, ".config"))
    procs = []
    try:
        zel = subprocess.Popen([os.path.join(a.bin, "zelserver"), "-I", str(inst), "-AUTO"], env=env,
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        procs.append(zel)
        py = subprocess.Popen([sys.executable, "-c",
                               "import http.server,functools\n"
                               "h=functools.partial(http.server.SimpleHTTPRequestHandler,directory=%r)\n"
                               "http.server.SimpleHTTPRequestHandler.log_message=lambda *a: None\n"
                               "http.server.ThreadingHTTPServer(('127.0.0.1',%d),h).serve_forever()\n" % (root, theirs)],
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        procs.append(py)
        bs = subprocess.Popen([sys.executable, "-c", BARE_SENDER, str(bare), os.path.join(root, "big.bin")],
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        procs.append(bs)
        wait_port(ours)
        wait_port(theirs)
        wait_port(bare)
        load_before = load_average()
        before = count_log_lines(logdir, "thread executed")
        r_ours = wrk_rate(ours, a.seconds)
        logged = settled_log_count(logdir, "thread executed") - before
        r_py = wrk_rate(theirs, a.seconds)
        d_ours = download(ours, "big.bin", big)
        d_py = download(theirs, "big.bin", big)
        d_bare = download(bare, "big.bin", big)
        f_ours = fast_read(ours, "big.bin", big)
        f_py = fast_read(theirs, "big.bin", big)
        f_bare = fast_read(bare, "big.bin", big)
        print("load average before: %s, after: %s (%d CPUs)" % (load_before, load_average(), os.cpu_count()))
        print("request rate, 4 KiB file, 50 connections (wrk, %d s):" % a.seconds)
        print("  zelserver  %10.0f req/s  (non-2xx: %s, socket errors: %s, answered: %d)" % r_ours)
        print("  python     %10.0f req/s  (non-2xx: %s, socket errors: %s, answered: %d)" % r_py)
        print("  ratio      %10.2f   (goal >= 10)" % (r_ours[0] / r_py[0] if r_py[0] else 0))
        print("  zelserver's log file: %d \"thread executed\" lines for %d answers wrk counted%s"
              % (logged, r_ours[3], "" if logged >= r_ours[3] else "  (LINES MISSING)"))
        print("download of %.2f GiB (curl):" % a.gib)
        print("  zelserver  %d bytes in %.2f s = %.0f MB/s, complete: %s" % d_ours)
        print("  python     %d bytes in %.2f s = %.0f MB/s, complete: %s" % d_py)
        print("  ratio      %10.2f   (goal >= 3)" % (d_ours[2] / d_py[2] if d_py[2] else 0))
        print("  for reference, a bare sendfile loop: %.0f MB/s, complete: %s (the most this reader gets here;"
              % (d_bare[2], d_bare[3]))
        print("             %.2f times python's rate)" % (d_bare[2] / d_py[2] if d_py[2] else 0))
        print("  for reference, read by a recv_into loop instead of curl: zelserver %.0f MB/s, python %.0f MB/s"
              " (%.2f times), bare sendfile loop %.0f MB/s" % (f_ours[0], f_py[0], f_ours[0] / f_py[0] if f_py[0] else 0,
                                                             f_bare[0]))
    finally:
        for p in procs:
            stop_process(p)
        home.cleanup()


if __name__ == "__main__":
    main()
