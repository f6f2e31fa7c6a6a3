#!/usr/bin/python3
"""Capture of small UDP datagrams by zelsniff beside tcpdump, in one run. By hand, as root:

    bench/sniff_bench.py [build dir] [seconds] [rounds]

In two network namespaces of its own (a veth pair), tcpdump (writing text to a file) and
zelsniff (console to a file, logging to its daily file, forwarding its filter over
IPC to quillipc-tool recv) capture the same 64-byte UDP datagrams side by side: first paced
at 50,000 datagrams/s, then with the sender at full speed, each for the given seconds (10 by
default). For each it prints the datagrams sent, counted and printed by each tool, forwarded
over IPC (zelsniff only) and the CPU time (user + system) of each. Goal: the same count, at
most tcpdump's CPU time, and every matching datagram forwarded at 50,000/s. best_rate()
finds the highest rate at which tcpdump drops nothing. Every process and namespace it makes
is ended."""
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
from benchlib import bench_program, load_average  # noqa: E402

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
        self.sender = bench_program(build, "sniff_send")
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

    def send(self, rate, secs=None):
        r = subprocess.run(["ip", "netns", "exec", self.ns.b, self.sender, self.ns.A_IP, str(PORT), str(rate),
                            str(secs or self.secs), str(SIZE)], check=True, capture_output=True, text=True)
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

    def tcpdump_lossless(self, rate):
        """One tcpdump trial at rate, printed; True when it captured every packet and dropped none."""
        sent, captured, dropped, _ = self.tcpdump_trial(rate)
        ok = dropped == 0 and captured == sent
        print("  tcpdump at %7d/s: sent %8d captured %8d dropped %6d %s" %
              (rate, sent, captured, dropped, "ok" if ok else "LOSS"), flush=True)
        return ok

    def best_rate(self):
        good, bad = None, None
        for rate in (5000, 10000, 20000, 40000, 80000, 160000, 320000, 640000):
            if self.tcpdump_lossless(rate):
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
            if self.tcpdump_lossless(rate):
                good = rate
            else:
                bad = rate
        return good

    def side_by_side(self, rate, secs):
        """tcpdump and zelsniff (console to a file, logging to its daily file, forwarding over IPC
        to quillipc-tool recv)
        on the same traffic: rate datagrams/s (0: the sender at full speed) for secs s."""
        logdir = os.path.join(self.tmp, "log-%d" % rate)
        ini = os.path.join(self.tmp, "sniff-%d.ini" % rate)
        with open(ini, "w") as f:
            f.write("[General]\nNoOfFilters=1\nDumpFrame=0\nLogging=1\n[Log]\nLogPath=%s\n"
                    "[Filter_1]\nProtocol=3\nDestPort=%d\nIPC=1\n" % (logdir, PORT))
        os.chmod(ini, 0o600)
        rt = tempfile.mkdtemp(prefix="rt-", dir=self.tmp)
        env = dict(os.environ, XDG_RUNTIME_DIR=rt)
        env.pop("SUDO_UID", None)
        td, err = self.start_tcpdump("td-%d" % rate)
        console = os.path.join(self.tmp, "console-%d.txt" % rate)
        with open(console, "wb") as out:
            zs = self.popen(os.path.join(self.build, "bin", "zelsniff"), "-f", ini, env=env,
                            stdin=subprocess.PIPE, stdout=out, stderr=subprocess.DEVNULL)
        pkt = re.compile(rb"^\d\d:\d\d:\d\d,\d\d\d \[", re.M)
        if not wait_file(console, b"start sniffer", 30):
            raise SystemExit("zelsniff did not start")
        with open(console, "rb") as f:
            inst = int(re.search(rb"instance: (\d+)", f.read()).group(1))
        recv_out = open(os.path.join(self.tmp, "recv-%d.txt" % rate), "wb")
        rx = self.popen(os.path.join(self.build, "bin", "quillipc-tool"), "recv",
                        "Karvento_sniffer_ipc_%d_1" % inst, env=env, stdout=recv_out,
                        stderr=subprocess.DEVNULL)
        time.sleep(6.0)  # the sniffer's next reconnect tick reaches the receiver
        sent = self.send(rate, secs)
        time.sleep(3.0)  # both hand over their last packets
        zs.stdin.write(b"\x03")
        zs.stdin.flush()
        logfile = os.path.join(logdir, os.listdir(logdir)[0])
        wait_file(logfile, b"Zel-Sniff Terminated")
        # Standard input is no terminal: the sniffer ends without waiting for a key.
        try:
            zs.stdin.close()
        except BrokenPipeError:
            pass
        zcpu = cpu_of(zs.pid)
        self.procs.remove(zs)
        with open(console, "rb") as f:
            printed = len(pkt.findall(f.read()))
        captured, dropped, tcpu = self.stop_tcpdump(td, err)
        time.sleep(0.5)
        sl.kill_tree(rx)
        self.procs.remove(rx)
        recv_out.close()
        with open(recv_out.name, "rb") as f:
            forwarded = f.read().count(b"\n")
        with open(os.path.join(self.tmp, "td-%d.txt" % rate), "rb") as f:
            td_printed = f.read().count(b"\n")
        with open(logfile, "rb") as f:
            log = f.read().decode("latin-1")
        # The daily file of a rate's log folder holds every round so far: this round is its
        # last run.
        log = log[log.rfind("start sniffer"):]
        total = int(re.search(r"total packet count: (\d+)", log).group(1))
        notes = re.findall(r"(filter_1: .*packets not forwarded.*|packet queue full.*|console too slow.*)\r\n", log)
        return {"sent": sent, "td_count": captured, "td_dropped": dropped, "td_printed": td_printed, "td_cpu": tcpu,
                "zs_count": total, "zs_printed": printed, "zs_forwarded": forwarded, "zs_cpu": zcpu,
                "notes": notes}


RATIOS = {}


def summarise():
    """Median and spread of each case's CPU ratio over the rounds."""
    import statistics
    for title, v in RATIOS.items():
        print("%s: CPU ratio zelsniff/tcpdump over %d rounds: median %.2f (%.2f .. %.2f)"
              % (title.split(":")[0], len(v), statistics.median(v), min(v), max(v)))


def report(title, r):
    if r["td_cpu"]:
        RATIOS.setdefault(title, []).append(r["zs_cpu"] / r["td_cpu"])
    print(title)
    print("  sent                      %9d" % r["sent"])
    print("  tcpdump   counted %9d  printed %9d  (kernel dropped %d)  CPU %6.2f s" %
          (r["td_count"], r["td_printed"], r["td_dropped"], r["td_cpu"]))
    print("  zelsniff  counted %9d  printed %9d  forwarded %9d      CPU %6.2f s" %
          (r["zs_count"], r["zs_printed"], r["zs_forwarded"], r["zs_cpu"]))
    print("  CPU ratio zelsniff/tcpdump: %.2f" % (r["zs_cpu"] / r["td_cpu"] if r["td_cpu"] else float("nan")))
    for n in r["notes"]:
        print("  zelsniff said: " + n)
    sys.stdout.flush()


def main():
    if os.geteuid() != 0:
        raise SystemExit("run as root (packet sockets and namespaces)")
    build = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(HERE, "..", "build"))
    secs = float(sys.argv[2]) if len(sys.argv) > 2 else 10.0
    rounds = int(sys.argv[3]) if len(sys.argv) > 3 else 3
    os.environ["ZEL_BIN_DIR"] = os.path.join(build, "bin")
    b = Bench(build, secs)
    try:
        sink = b.sink()
        sink.stdout.readline()
        load_average("before")
        for _ in range(rounds):
            report("paced: 50000 datagrams/s of %d payload bytes for %g s" % (SIZE, secs), b.side_by_side(50000, secs))
            report("full speed: the sender as fast as it goes for %g s" % secs, b.side_by_side(0, secs))
        summarise()
        load_average("after")
    finally:
        b.close()


if __name__ == "__main__":
    main()
