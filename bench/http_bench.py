#!/usr/bin/python3
"""The server program's web server against nginx serving the same directory, measured in one
run on this machine, in alternating rounds (run by hand).

nginx is the Debian package (apt-get install nginx, or nginx-light), installed for this
benchmark only; the script starts its own instance with its own configuration in a temporary
directory: one worker per core (worker_processes auto), its access log on (a line per answer,
written to a file like zelserver's log), sendfile on, and keepalive_timeout 0, so that it
closes the connection after each answer as zelserver does (HTTP/1.0, "Connection: close")
and wrk measures the same work on both: a connection, a request, an answer, a close.

  request rate: wrk, 50 connections, 4 threads, a 4 KiB file, for --seconds per round
  download rate: curl fetching a --gib GiB file (time and bytes, compared with the file)

Both are timed from outside by the same tool (wrk's and this script's monotonic clock, the
same for both servers); --rounds rounds alternate the two servers, and the median and the
spread (lowest to highest) of the rounds are printed. Beside the rates, the processor time
each server used per answer (user and system time of all its threads and processes, read from
/proc, for zelserver until its log file holds the round's answers) is printed: on a busy shared
machine the rates of rounds run one after another wander with the load, the processor time per
answer much less.

zelserver runs offscreen with a temporary home and its default settings (HTTP on a free port;
the log at its default level 3 writes every request's lines to the daily file, which is
checked to hold them all). Goals: a request rate at least nginx's (1.0) and a download rate at
least 0.9 of nginx's.

For the download a third sender is measured with the same curl, for reference only: a bare
loop that sends the file with sendfile(2) and does nothing else.

With --compare DIR a second zelserver (the build in DIR, e.g. one made before a change) runs
beside the first with the same settings and its own log, and each round measures its request
rate too, between the two others, so that a change is compared with its base in the same rounds
on a machine whose load changes.

usage: bench/http_bench.py [--bin DIR] [--compare DIR] [--seconds N] [--gib N] [--rounds N] [--loglevel N]
"""
import argparse
import os
import re
import shutil
import statistics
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


def cpu_seconds(pids):
    """Processor time (user and system, every thread) the processes used so far."""
    ticks = 0
    for pid in pids:
        try:
            with open("/proc/%d/stat" % pid) as f:
                fields = f.read().rsplit(")", 1)[1].split()
            ticks += int(fields[11]) + int(fields[12])
        except (OSError, IndexError, ValueError):
            pass
    return ticks / os.sysconf("SC_CLK_TCK")


def process_tree(pid):
    """pid and its children (nginx's master and its workers)."""
    pids = [pid]
    for name in os.listdir("/proc"):
        if name.isdigit():
            try:
                with open("/proc/%s/stat" % name) as f:
                    if int(f.read().rsplit(")", 1)[1].split()[1]) == pid:
                        pids.append(int(name))
            except (OSError, IndexError, ValueError):
                pass
    return pids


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


NGINX_CONF = """
daemon off;
user %(user)s;
worker_processes auto;
pid %(dir)s/nginx.pid;
error_log %(dir)s/error.log;
events { worker_connections 4096; }
http {
    access_log %(dir)s/access.log;
    sendfile on;
    keepalive_timeout 0;
    client_body_temp_path %(dir)s/body;
    proxy_temp_path %(dir)s/proxy;
    fastcgi_temp_path %(dir)s/fastcgi;
    uwsgi_temp_path %(dir)s/uwsgi;
    scgi_temp_path %(dir)s/scgi;
    types { application/octet-stream bin; }
    server {
        listen 127.0.0.1:%(port)d;
        root %(root)s;
    }
}
"""


def summary(values):
    """Median and spread (lowest to highest) of the rounds."""
    return statistics.median(values), min(values), max(values)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--bin", default=os.path.join(HERE, "..", "build", "bin"))
    ap.add_argument("--seconds", type=int, default=10)
    ap.add_argument("--gib", type=float, default=1.0)
    ap.add_argument("--rounds", type=int, default=3)
    ap.add_argument("--loglevel", type=int, default=None, help="log level (default: the program's default, 3)")
    ap.add_argument("--compare", default=None, help="bin directory of a second zelserver measured in the same rounds")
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

    def setup_instance(n, port, logdir):
        # Only what the run needs: the protocol, the port and where the log file goes; every
        # other setting keeps the program's default.
        os.makedirs(logdir)
        with open(os.path.join(conf, "ZelClSvr_%d.ini" % n), "w") as f:
            f.write("[General]\nIpProtocol=2\nIpPort=%d\n" % port)
        with open(os.path.join(conf, "zelserver_%d.ini" % n), "w") as f:
            f.write("[General]\nHttpPort=%d\n" % port)
        with open(os.path.join(conf, "log_%d.ini" % n), "w") as f:
            f.write("[General]\nLogPath=%s/\n" % logdir)
            if a.loglevel is not None:
                f.write("LogLevel=%d\n" % a.loglevel)

    setup_instance(inst, ours, logdir)
    base = base_logdir = None
    if a.compare:
        base, base_logdir = free_port(), os.path.join(home.name, "log_base")
        setup_instance(inst + 1, base, base_logdir)
    env = dict(os.environ, HOME=home.name, QT_QPA_PLATFORM="offscreen", XDG_CONFIG_HOME=os.path.join(home.name, ".config"))
    procs = []
    try:
        zel = subprocess.Popen([os.path.join(a.bin, "zelserver"), "-I", str(inst), "-AUTO"], env=env,
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        procs.append(zel)
        if a.compare:
            procs.append(subprocess.Popen([os.path.join(a.compare, "zelserver"), "-I", str(inst + 1), "-AUTO"],
                                          env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
        nginx = shutil.which("nginx") or "/usr/sbin/nginx"
        if not os.path.exists(nginx):
            sys.exit("nginx is not installed (apt-get install nginx-light)")
        ngdir = os.path.join(home.name, "nginx")
        os.makedirs(ngdir)
        with open(os.path.join(ngdir, "nginx.conf"), "w") as f:
            f.write(NGINX_CONF % {"dir": ngdir, "port": theirs, "root": root, "user": os.environ.get("USER", "root")})
        # The home's directories must be readable by nginx's workers (they run as that user).
        ng = subprocess.Popen([nginx, "-p", ngdir, "-c", os.path.join(ngdir, "nginx.conf")],
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        procs.append(ng)
        bs = subprocess.Popen([sys.executable, "-c", BARE_SENDER, str(bare), os.path.join(root, "big.bin")],
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        procs.append(bs)
        wait_port(ours)
        wait_port(theirs)
        wait_port(bare)
        if a.compare:
            wait_port(base)
        load_before = load_average()
        rate_ours, rate_ng, rate_base, down_ours, down_ng, down_bare = [], [], [], [], [], []
        missing = missing_base = 0
        notes = []

        # Processor time per answer (the same clock for every server): on a busy machine the
        # rates of rounds run one after another wander with the load, this much less. For
        # zelserver it takes in the log's writing until its file holds every answer.
        cpu_ours, cpu_ng, cpu_base = [], [], []

        def logged_rate(port, logdir, proc, cpu):
            before = count_log_lines(logdir, "thread executed")
            c0 = cpu_seconds([proc.pid])
            r = wrk_rate(port, a.seconds)
            logged = settled_log_count(logdir, "thread executed") - before
            cpu.append((cpu_seconds([proc.pid]) - c0) / max(r[3], 1) * 1e6)
            return r, logged

        for r in range(a.rounds):
            ro, logged = logged_rate(ours, logdir, zel, cpu_ours)
            missing += max(ro[3] - logged, 0)
            if a.compare:
                rb, logged_base = logged_rate(base, base_logdir, procs[1], cpu_base)
                missing_base += max(rb[3] - logged_base, 0)
                rate_base.append(rb[0])
            c0 = cpu_seconds(process_tree(ng.pid))
            rn = wrk_rate(theirs, a.seconds)
            cpu_ng.append((cpu_seconds(process_tree(ng.pid)) - c0) / max(rn[3], 1) * 1e6)
            rate_ours.append(ro[0])
            rate_ng.append(rn[0])
            notes.append("  round %d: zelserver %.0f req/s (non-2xx %s, socket errors %s, answered %d, logged %d);"
                         " nginx %.0f req/s (non-2xx %s, socket errors %s); load average %s"
                         % (r + 1, ro[0], ro[1], ro[2], ro[3], logged, rn[0], rn[1], rn[2], load_average()))
            if a.compare:
                notes.append("           compared build %.0f req/s (non-2xx %s, socket errors %s, answered %d, logged %d)"
                             % (rb[0], rb[1], rb[2], rb[3], logged_base))
            do = download(ours, "big.bin", big)
            dn = download(theirs, "big.bin", big)
            db = download(bare, "big.bin", big)
            down_ours.append(do[2] if do[3] else 0.0)
            down_ng.append(dn[2] if dn[3] else 0.0)
            down_bare.append(db[2] if db[3] else 0.0)
        print("load average before: %s, after: %s (%d CPUs)" % (load_before, load_average(), os.cpu_count()))
        print("request rate, 4 KiB file, 50 connections, a connection per request (wrk, %d s, %d rounds):"
              % (a.seconds, a.rounds))
        for n in notes:
            print(n)
        print("  zelserver  median %8.0f req/s  (spread %.0f - %.0f)" % summary(rate_ours))
        print("  nginx      median %8.0f req/s  (spread %.0f - %.0f)" % summary(rate_ng))
        ratios = [o / n for o, n in zip(rate_ours, rate_ng) if n]
        print("  ratio      median %8.2f        (spread %.2f - %.2f; goal >= 1.0)" % summary(ratios or [0]))
        print("  zelserver's log file: %s" % ("every answer logged" if missing == 0 else
                                              "%d ANSWERS WITHOUT THEIR LINE" % missing))
        if a.compare:
            print("  compared   median %8.0f req/s  (spread %.0f - %.0f)" % summary(rate_base))
            bratios = [b / n for b, n in zip(rate_base, rate_ng) if n]
            print("  its ratio  median %8.2f        (spread %.2f - %.2f)" % summary(bratios or [0]))
            cratios = [o / b for o, b in zip(rate_ours, rate_base) if b]
            print("  zelserver / compared build: median %.2f (spread %.2f - %.2f)" % summary(cratios or [0]))
            print("  compared build's log file: %s" % ("every answer logged" if missing_base == 0 else
                                                       "%d ANSWERS WITHOUT THEIR LINE" % missing_base))
        print("processor time per answer (user and system, all threads and processes):")
        print("  zelserver  median %8.1f us    (spread %.1f - %.1f)" % summary(cpu_ours))
        print("  nginx      median %8.1f us    (spread %.1f - %.1f)" % summary(cpu_ng))
        cr = [n / o for o, n in zip(cpu_ours, cpu_ng) if o]
        print("  nginx / zelserver median %.2f (spread %.2f - %.2f; above 1.0: zelserver needs less)"
              % summary(cr or [0]))
        if a.compare:
            print("  compared   median %8.1f us    (spread %.1f - %.1f)" % summary(cpu_base))
        print("download of %.2f GiB (curl, %d rounds):" % (a.gib, a.rounds))
        print("  zelserver  median %8.0f MB/s  (spread %.0f - %.0f)" % summary(down_ours))
        print("  nginx      median %8.0f MB/s  (spread %.0f - %.0f)" % summary(down_ng))
        dratios = [o / n for o, n in zip(down_ours, down_ng) if n]
        print("  ratio      median %8.2f        (spread %.2f - %.2f; goal >= 0.9)" % summary(dratios or [0]))
        print("  for reference, a bare sendfile loop: median %.0f MB/s (spread %.0f - %.0f)" % summary(down_bare))
    finally:
        for p in procs:
            stop_process(p)
        home.cleanup()


if __name__ == "__main__":
    main()
