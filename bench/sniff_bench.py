#!/usr/bin/python3
"""Capture of small UDP datagrams by zelsniff beside tcpdump, in one run. By hand, as root:

    bench/sniff_bench.py [build dir] [seconds per trial]

In two network namespaces of its own (a veth pair), the script first finds the highest rate
of 64-byte UDP datagrams at which tcpdump (writing text to a file) drops nothing: every
datagram sent is captured and the kernel reports no drop. At that rate it then runs zelsniff
(console quiet, logging to its daily file) and tcpdump on the same traffic and prints both
packet counts and both CPU times (user + system), with their ratio. Goal: the same count, and
at most tcpdump's CPU time. Every process and namespace it makes is ended."""
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "scripts"))
import snifflib as sl  # noqa: E402

PORT = 7300
SIZE = 64


def cpu_of(pid):
    """Waits for a child and returns its CPU seconds (user + system)."""
    _, _, ru = os.wait4(pid, 0)
    return ru.ru_utime + ru.ru_stime


def wait_file(path, needle, bound=30):
    end = time.time() + bound
    while time.time() < end:
        try:
            with open(path, "rb") as f:
                if needle in f.read():
                    return True
        except OSError:
            pass
        time.sleep(0.05)
    return False


class Bench:
    def __init__(self, build, secs):
        self.build = build
        self.secs = secs
        self.tmp = tempfile.mkdtemp(prefix="sniff-bench-")
        self.sender = os.path.join(self.tmp, "sniff_send")
        subprocess.run(["cc", "-O2", "-Wall", "-o", self.sender, os.path.join(HERE, "sniff_send.c")], check=True)
        self.ns = sl.NetNs()
        self.procs = []

    def close(self):
        for p in self.procs:
            sl.kill_tree(p)
        self.ns.close()
        shutil.rmtree(self.tmp, ignore_errors=True)

    def popen(self, *cmd, **kw):
        p = subprocess.Popen(["ip", "netns", "exec", self.ns.a, *cmd], **kw)
        self.procs.append(p)
        return p

    def start_tcpdump(self, name):
        out = open(os.path.join(self.tmp, name + ".txt"), "wb")
        err = open(os.path.join(self.tmp, name + ".err"), "w+")
        p = self.popen("tcpdump", "-Z", "root", "-i", "any", "-n", "udp", "dst", "port", str(PORT),
                       stdout=out, stderr=err)
        out.close()
        # Ready once it listens, plus a moment for its ring to be in place.
        wait_file(err.name, b"listening on")
        time.sleep(1.0)
        return p, err

    def stop_tcpdump(self, p, err):
        p.send_signal(signal.SIGINT)
        cpu = cpu_of(p.pid)
        self.procs.remove(p)
        err.seek(0)
        text = err.read()
        err.close()
        captured = int(re.search(r"(\d+) packets? captured", text).group(1))
        dropped = int(re.search(r"(\d+) packets? dropped by kernel", text).group(1))
        return captured, dropped, cpu

    def send(self, rate):
        r = subprocess.run(["ip", "netns", "exec", self.ns.b, self.sender, self.ns.A_IP, str(PORT), str(rate),
                            str(self.secs), str(SIZE)], check=True, capture_output=True, text=True)
        return int(r.stdout.strip())

    def sink(self):
        # A bound socket that is not read: no ICMP answers, the datagrams end in its queue.
        return self.popen("/usr/bin/python3", "-c",
                          "import socket,sys;s=socket.socket(socket.AF_INET,socket.SOCK_DGRAM);"
                          "s.bind(('0.0.0.0',%d));print('ok',flush=True);sys.stdin.read()" % PORT,
                          stdin=subprocess.PIPE, stdout=subprocess.PIPE)

    def tcpdump_trial(self, rate):
        p, err = self.start_tcpdump("trial")
        sent = self.send(rate)
        time.sleep(2.0)  # tcpdump hands over its last block
        captured, dropped, cpu = self.stop_tcpdump(p, err)
        return sent, captured, dropped, cpu

    def best_rate(self):
        good, bad = None, None
        for rate in (5000, 10000, 20000, 40000, 80000, 160000, 320000, 640000):
            sent, captured, dropped, _ = self.tcpdump_trial(rate)
            ok = dropped == 0 and captured == sent
            print("  tcpdump at %7d/s: sent %8d captured %8d dropped %6d %s" %
                  (rate, sent, captured, dropped, "ok" if ok else "LOSS"), flush=True)
            if ok:
                good = rate
            else:
                bad = rate
                break
        if good is None:
            return None
        if bad is None:
            return good
        for _ in range(3):
            rate = (good + bad) // 2
            sent, captured, dropped, _ = self.tcpdump_trial(rate)
            ok = dropped == 0 and captured == sent
            print("  tcpdump at %7d/s: sent %8d captured %8d dropped %6d %s" %
                  (rate, sent, captured, dropped, "ok" if ok else "LOSS"), flush=True)
            if ok:
                good = rate
            else:
                bad = rate
        return good

    def compare(self, rate):
        logdir = os.path.join(self.tmp, "log")
        ini = os.path.join(self.tmp, "sniff.ini")
        with open(ini, "w") as f:
            f.write("[General]\nNoOfFilters=1\nDumpFrame=0\nLogging=1\n[Log]\nLogPath=%s\n"
                    "[Filter_1]\nProtocol=3\nDestPort=%d\n" % (logdir, PORT))
        os.chmod(ini, 0o600)
        td, err = self.start_tcpdump("compare")
        zs = self.popen(os.path.join(self.build, "bin", "zelsniff"), "-f", ini,
                        stdin=subprocess.PIPE, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        ok = False
        end = time.time() + 30
        while time.time() < end and not ok:
            for n in (os.listdir(logdir) if os.path.isdir(logdir) else []):
                ok = ok or wait_file(os.path.join(logdir, n), b"start sniffer\r\n", 0.1)
        if not ok:
            raise SystemExit("zelsniff did not start")
        sent = self.send(rate)
        time.sleep(2.0)
        zs.stdin.write(b"\x03")
        zs.stdin.flush()
        logfile = os.path.join(logdir, os.listdir(logdir)[0])
        wait_file(logfile, b"Zel-Sniff Terminated")
        zs.stdin.write(b"\n")
        zs.stdin.close()
        zcpu = cpu_of(zs.pid)
        self.procs.remove(zs)
        captured, dropped, tcpu = self.stop_tcpdump(td, err)
        with open(logfile, "rb") as f:
            log = f.read().decode("latin-1")
        total = int(re.search(r"total packet count: (\d+)", log).group(1))
        logged = len(re.findall(r"\r\n\d\d:\d\d:\d\d,\d\d\d \[", log))
        return sent, captured, dropped, tcpu, total, logged, zcpu


def main():
    if os.geteuid() != 0:
        raise SystemExit("run as root (packet sockets and namespaces)")
    build = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(HERE, "..", "build"))
    secs = float(sys.argv[2]) if len(sys.argv) > 2 else 3.0
    os.environ["ZEL_BIN_DIR"] = os.path.join(build, "bin")
    b = Bench(build, secs)
    try:
        sink = b.sink()
        sink.stdout.readline()
        print("finding the highest rate at which tcpdump drops nothing (%g s per trial)" % secs, flush=True)
        rate = b.best_rate()
        if rate is None:
            raise SystemExit("tcpdump dropped datagrams even at the lowest rate")
        print("rate: %d datagrams/s of %d payload bytes" % (rate, SIZE))
        sent, captured, dropped, tcpu, total, logged, zcpu = b.compare(rate)
        print("sent            %8d" % sent)
        print("tcpdump         %8d captured, %d dropped, CPU %.2f s (text to a file)" % (captured, dropped, tcpu))
        print("zelsniff        %8d counted, %d logged, CPU %.2f s (console quiet, logging on)" % (total, logged, zcpu))
        print("count ratio zelsniff/tcpdump: %.4f" % (total / captured if captured else float("nan")))
        print("CPU ratio   zelsniff/tcpdump: %.2f" % (zcpu / tcpu if tcpu else float("nan")))
    finally:
        b.close()


if __name__ == "__main__":
    main()
