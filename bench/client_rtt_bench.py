#!/usr/bin/python3
"""Round-trip time of 64-byte messages through zelclient's automatic response, against socat in
the same place, in one run on this machine (run by hand). Both programs are timed from the
same place with the same instruments: the peer's clock (time.perf_counter_ns) and, when tcpdump
is at hand, the kernel stamps of the packets on lo (microsecond precision), which leave the
peer's own wake-up out. Every figure is printed with the resolution of its instrument; no time
is read from a program's log (its stamps have millisecond resolution).

A program's own send-to-receive time (its keep-alive to an echo server) can only be read from its
own log stamps, while socat's could only be timed from outside: the two would not be measured
alike, so that comparison is not made.

1. zelclient and a Python peer. The peer listens, zelclient connects to it and answers every
   block by its automatic response (one entry whose rule "Pos > 0" finds "AAAA": answer 64 "B").
   The peer sends 64 "A", stamps the send, reads the 64-byte answer and stamps it: one round
   trip, through zelclient's receive thread, the automatic-response engine, the main window's
   answer dispatch, its log lines and its send. socat in the same role:
   `socat TCP:127.0.0.1:P,nodelay PIPE` (answers every block with itself, in one process, as
   zelclient does).

2. zelclient and zelserver, both answering automatically, against socat on both ends. A Python
   relay sits between them as the timing point: zelclient connects to the relay, the relay to
   zelserver. The first 64 "A" come from the relay; zelserver answers 64 "B", the relay hands
   them to zelclient, zelclient answers 64 "A", the relay hands those to zelserver, and so on.
   The relay stamps each hand-over just before its send and each answer just after its receive,
   so a leg is exactly what a peer connected straight to that program would see (the relay's
   own work between a receive and the next send is not in any leg). One round trip =
   zelserver's leg + zelclient's leg, i.e. a message of zelclient's out to zelserver and its
   answer back into zelclient up to zelclient's next message. socat on both ends: the same relay
   between `socat TCP:relay,nodelay PIPE` and `socat TCP-LISTEN:port,nodelay PIPE`.
   What the timing point itself costs (the stamps, and above all Python's wake-up after a
   receive it waited for: the longer the wait, the deeper the processor slept) is in every leg.
   tcpdump on lo records the same connections (in both parts; --no-capture leaves it out), and
   the legs are read once more from the packets' kernel stamps, which take no part of the timing
   point in: the difference per leg is printed, and the figures from packet stamps are the ones
   without it. The ratios are those of the p50 and of the p99 values.

Should the automatic-response engine (the same in both programs) work in passes (take what
has arrived, post the answers, sleep before the next pass), an answer waits for the next pass:
between 0 and one pass period, on average half of it, whatever the rest of the path costs. So
that every message meets such a pass at an arbitrary point of its period, every send is
preceded by a random pause of 1 to 11 ms. The script looks for the pass period (answer clusters
of a burst of one block per ms) and, when the answers come in clusters, prints it and, next to
p50 and p99, the mean minus half the period: the cost of zelclient's own path beyond the pass
wait (from packet stamps too, without the Python peer's own wake-up, when tcpdump is at hand).
The wait for the pass is spread evenly over the period, so that figure carries a standard error
of period / sqrt(12 n) (printed with it). Answers that come one by one show no period.

zelclient's log lines carry the hex and text forms (EntryHex, EntryStr on), as by default;
--plain-log leaves them out. Every process the script starts is ended before it returns.

usage: bench/client_rtt_bench.py [--count 400] [--plain-log] [--no-capture] [--no-server]
"""
import argparse
import math
import os
import random
import shutil
import socket
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "scripts"))
from benchlib import end_session, free_port, pct, read_exact  # noqa: E402
from zelclientlib import ZelClient  # noqa: E402
from zelserverlib import ZelServer  # noqa: E402

BLOCK = 64
A = b"A" * BLOCK
B = b"B" * BLOCK


def autolist(find, answer):
    """One entry whose rule "Pos > 0" finds the text `find` and answers `answer` as text."""
    return ('<?xml version="1.0" encoding="UTF-8"?>\n<AutoResponseList><Auto_entry>'
            '<sName>rtt</sName><sData>' + answer + '</sData><bAckn>0</bAckn><bAndRuleList>1</bAndRuleList>'
            '<bText>1</bText><proc_idx>-1</proc_idx><RuleEntries><RuleEntry><resOP>6</resOP>'
            '<rulrType>1</rulrType><resValStr>' + find + '</resValStr></RuleEntry></RuleEntries>'
            '</Auto_entry></AutoResponseList>\n')


def now_us():
    return time.perf_counter_ns() / 1000.0


def pause():
    time.sleep(random.uniform(0.001, 0.011))


def read_block(sock, n=BLOCK):
    return read_exact(sock, n)


def drain(sock):
    sock.settimeout(0.05)
    try:
        while sock.recv(65536):
            pass
    except OSError:
        pass


def leg(sock, data):
    """Sends data, reads one block back; returns (answer, microseconds) or (None, None) on timeout."""
    t0 = now_us()
    sock.sendall(data)
    try:
        got = read_block(sock)
    except socket.timeout:
        return None, None
    return got, now_us() - t0


def warm_up(sock, data, bound=30.0):
    """Sends until an answer comes (an automatic response starts just after the connection)."""
    sock.settimeout(0.5)
    deadline = time.monotonic() + bound
    while time.monotonic() < deadline:
        sock.sendall(data)
        try:
            read_block(sock)
            drain(sock)
            sock.settimeout(2.0)
            return True
        except socket.timeout:
            continue
    return False


def listener():
    srv = socket.socket()
    srv.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    srv.bind(("127.0.0.1", 0))
    srv.listen(1)
    srv.settimeout(30)
    return srv


def accept(srv):
    c, _ = srv.accept()
    c.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
    return c


def connect(port, bound=30.0):
    deadline = time.monotonic() + bound
    while True:
        try:
            s = socket.create_connection(("127.0.0.1", port), timeout=2)
            s.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
            return s
        except OSError:
            if time.monotonic() > deadline:
                raise
            time.sleep(0.05)


def spawn(argv):
    return subprocess.Popen(argv, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL, start_new_session=True)


def pass_period(sock, data):
    """The engine's pass period in microseconds: a burst of one block per ms is answered in
    clusters, one per pass; the median gap between cluster starts is the period."""
    drain(sock)
    sock.settimeout(0.002)
    arrivals = []
    buf = b""
    t_end = now_us() + 120000
    next_send = now_us()
    while now_us() < t_end + 40000:
        t = now_us()
        if t < t_end and t >= next_send:
            sock.sendall(data)
            next_send += 1000
        try:
            d = sock.recv(65536)
            if d:
                stamp = now_us()
                buf += d
                while len(buf) >= BLOCK:
                    buf = buf[BLOCK:]
                    arrivals.append(stamp)
        except socket.timeout:
            pass
    sock.settimeout(2.0)
    starts = [arrivals[0]] if arrivals else []
    for a, b in zip(arrivals, arrivals[1:]):
        if b - a > 3000:
            starts.append(b)
    gaps = [b - a for a, b in zip(starts, starts[1:])]
    # Answers that come one by one, as they were sent, show no pass: no period then.
    if len(gaps) < 5 or len(starts) * 4 > len(arrivals):
        return None
    return statistics.median(gaps)


# ---- part 1 -----------------------------------------------------------------------------------

def peer_rounds(sock, count):
    out = []
    misses = 0
    for _ in range(count):
        pause()
        got, us = leg(sock, A)
        if us is None:
            misses += 1
            drain(sock)
            sock.settimeout(2.0)
            continue
        out.append(us)
    return out, misses


def wire_turnarounds(packets, port):
    """The peer's turnarounds read from the packets' kernel stamps: from the data packet that
    leaves the listening side (port) to the next data packet that comes to it, in microseconds."""
    out = []
    t0 = None
    for t, sp, dp, n in packets:
        if n <= 0:
            continue
        if sp == port:
            t0 = t
        elif dp == port and t0 is not None:
            out.append((t - t0) * 1e6)
            t0 = None
    return out


def peer_run(count, start, capture, period=False):
    """Part 1 for one program: start(port, procs) makes it connect to the peer."""
    srv = listener()
    procs = []
    cap = None
    try:
        start(srv.getsockname()[1], procs)
        conn = accept(srv)
        with conn:
            if not warm_up(conn, A):
                return None
            p = pass_period(conn, A) if period else None
            drain(conn)
            conn.settimeout(2.0)
            if capture:
                cap = Capture([srv.getsockname()[1]])
            v, misses = peer_rounds(conn, count)
            wire = None
            if cap:
                cap.stop()
                wire = wire_turnarounds(cap.packets(), srv.getsockname()[1])
                cap = None
            return v, misses, p, wire
    finally:
        if cap:
            cap.stop()
        for stop in procs:
            stop()
        srv.close()


def start_zelclient_peer(log):
    def start(port, procs):
        c = ZelClient(port=port, clsvr={"AutoResp": 1}, log=log)
        with open(os.path.join(c.conf, "autolist_%d.xml" % c.instance), "w") as f:
            f.write(autolist("AAAA", "B" * BLOCK))
        procs.append(c.cleanup)
        c.start("-AUTO")
    return start


def start_socat_peer(port, procs):
    p = spawn(["socat", "TCP:127.0.0.1:%d,nodelay" % port, "PIPE"])
    procs.append(lambda: end_session(p))


# ---- part 2 -----------------------------------------------------------------------------------

class Relay:
    """The timing point between a client program (connected to it) and a server program."""

    def __init__(self):
        self.srv = listener()
        self.port = self.srv.getsockname()[1]
        self.to_client = None
        self.to_server = None

    def attach(self, server_port):
        self.to_client = accept(self.srv)
        self.to_server = connect(server_port)

    def warm_up(self):
        return warm_up(self.to_server, A) and warm_up(self.to_client, B)

    def rounds(self, count):
        server_legs, client_legs, rtts = [], [], []
        misses = 0
        msg = A
        for _ in range(count):
            pause()
            answer, s_us = leg(self.to_server, msg)
            if s_us is None:
                misses += 1
                msg = A
                drain(self.to_server)
                self.to_server.settimeout(2.0)
                continue
            pause()
            msg, c_us = leg(self.to_client, answer)
            if c_us is None:
                misses += 1
                msg = A
                drain(self.to_client)
                self.to_client.settimeout(2.0)
                continue
            server_legs.append(s_us)
            client_legs.append(c_us)
            rtts.append(s_us + c_us)
        return server_legs, client_legs, rtts, misses

    def close(self):
        for s in (self.to_client, self.to_server, self.srv):
            if s:
                s.close()


class Capture:
    """tcpdump on lo for the relay's two connections; legs from the packets' kernel stamps."""

    def __init__(self, ports):
        self.file = tempfile.NamedTemporaryFile(suffix=".pcap", delete=False)
        self.file.close()
        flt = " or ".join("tcp port %d" % p for p in ports)
        self.proc = subprocess.Popen(["tcpdump", "-i", "lo", "-n", "-U", "-s", "128",
                                      "--time-stamp-precision=micro", "-w", self.file.name, flt],
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, start_new_session=True)
        try:
            time.sleep(1.0)
        except BaseException:
            # Broken off before the caller holds the capture to stop it.
            end_session(self.proc)
            raise

    def stop(self):
        time.sleep(0.3)
        end_session(self.proc)

    def packets(self):
        """(seconds, source port, destination port, payload length) of every TCP packet."""
        import struct
        with open(self.file.name, "rb") as f:
            data = f.read()
        os.unlink(self.file.name)
        if len(data) < 24:
            return []
        magic = struct.unpack("<I", data[:4])[0]
        end = "<" if magic in (0xa1b2c3d4, 0xa1b23c4d) else ">"
        nano = magic in (0xa1b23c4d, 0x4d3cb2a1)
        link = struct.unpack(end + "I", data[20:24])[0]
        off = 24
        out = []
        while off + 16 <= len(data):
            sec, frac, incl, _ = struct.unpack(end + "IIII", data[off:off + 16])
            pkt = data[off + 16:off + 16 + incl]
            off += 16 + incl
            t = sec + frac / (1e9 if nano else 1e6)
            ip = pkt[14:] if link == 1 else pkt[4:] if link == 0 else pkt[16:] if link == 113 else pkt
            if len(ip) < 20 or ip[0] >> 4 != 4 or ip[9] != 6:
                continue
            ihl = (ip[0] & 15) * 4
            total = struct.unpack(">H", ip[2:4])[0]
            tcp = ip[ihl:]
            if len(tcp) < 20:
                continue
            sport, dport = struct.unpack(">HH", tcp[:4])
            doff = (tcp[12] >> 4) * 4
            out.append((t, sport, dport, total - ihl - doff))
        return out


def wire_rounds(packets, relay_port, server_port):
    """Rounds read from the packets' kernel stamps: the relay's data to zelserver (or socat), the
    answer, the relay's data to the client program, its answer; (server leg, client leg) in
    microseconds. A round whose four data packets do not come in that order is left out."""
    out = []
    state, t0, s_leg = 0, 0.0, 0.0
    for t, sp, dp, n in packets:
        if n <= 0:
            continue
        kind = 0 if dp == server_port else 1 if sp == server_port else 2 if sp == relay_port else 3
        if kind == 0:
            state, t0 = 1, t
        elif kind == state:
            if kind == 1:
                s_leg = (t - t0) * 1e6
                state = 2
            elif kind == 2:
                t0, state = t, 3
            else:
                out.append((s_leg, (t - t0) * 1e6))
                state = 0
        elif state in (2, 3) and kind == 1:
            continue  # the rest of a split answer
        else:
            state = 0
    return out


def run_pair(count, start_server, start_client, capture):
    relay = Relay()
    procs = []
    cap = None
    try:
        server_port = start_server(procs)
        start_client(procs, relay.port)
        relay.attach(server_port)
        if not relay.warm_up():
            return None
        if capture:
            cap = Capture([relay.port, server_port])
        legs = relay.rounds(count)
        wire = None
        if cap:
            cap.stop()
            wire = wire_rounds(cap.packets(), relay.port, server_port)
            cap = None
        return legs, wire
    finally:
        if cap:
            cap.stop()
        relay.close()
        for p in procs:
            p()


def zel_pair(log):
    def start_server(procs):
        zs = ZelServer(protocol=1, clsvr={"AutoResp": 1}, log=log)
        with open(os.path.join(zs.conf, "autolist_%d.xml" % zs.instance), "w") as f:
            f.write(autolist("AAAA", "B" * BLOCK))
        procs.append(zs.cleanup)
        zs.start("-AUTO")
        zs.wait_listening()
        return zs.port

    def start_client(procs, port):
        c = ZelClient(port=port, clsvr={"AutoResp": 1}, log=log)
        with open(os.path.join(c.conf, "autolist_%d.xml" % c.instance), "w") as f:
            f.write(autolist("BBBB", "A" * BLOCK))
        procs.append(c.cleanup)
        c.start("-AUTO")
    return start_server, start_client


def socat_pair():
    def start_server(procs):
        port = free_port()
        p = spawn(["socat", "TCP-LISTEN:%d,bind=127.0.0.1,reuseaddr,nodelay" % port, "PIPE"])
        procs.append(lambda: end_session(p))
        return port

    def start_client(procs, port):
        p = spawn(["socat", "TCP:127.0.0.1:%d,nodelay" % port, "PIPE"])
        procs.append(lambda: end_session(p))
    return start_server, start_client


# ---- report -------------------------------------------------------------------------------------

PEER_RES_US = time.get_clock_info("perf_counter").resolution * 1e6
WIRE_RES_US = 1.0  # tcpdump --time-stamp-precision=micro


def fmt(us, res):
    """A time in microseconds with as many decimals as the instrument resolves."""
    decimals = 0 if res >= 1 else min(3, max(0, int(math.ceil(-math.log10(res)))))
    return "%.*f" % (decimals, us)


def show(name, v, misses=0, period=None, res=None):
    if not v:
        print("%-40s no round trip measured" % name)
        return
    res = PEER_RES_US if res is None else res
    line = "%-40s n=%4d  p50 %s us  p99 %s us  mean %s us  min %s us  (resolution %s us)" % (
        name, len(v), fmt(pct(v, 50), res), fmt(pct(v, 99), res), fmt(statistics.mean(v), res), fmt(min(v), res),
        fmt(res, res))
    if misses:
        line += "  (%d unanswered)" % misses
    print(line)
    if period:
        # The wait for the pass is uniform over one period: its mean over n rounds is known only
        # to within period / sqrt(12 n), so this figure is rough unless n is large.
        print("%-40s pass period %.0f us; mean minus half of it: %.1f us (+- %.0f us)" % (
            "", period, statistics.mean(v) - period / 2.0, period / math.sqrt(12.0 * len(v))))


def ratio(name, z, s):
    if z and s:
        print("%-40s p50 ratio %.1f   p99 ratio %.1f" % (name, pct(z, 50) / pct(s, 50), pct(z, 99) / pct(s, 99)))


def load():
    return "load average %.2f %.2f %.2f" % os.getloadavg()


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--count", type=int, default=400)
    ap.add_argument("--plain-log", action="store_true", help="log lines without hex and text forms")
    ap.add_argument("--no-capture", action="store_true", help="leave tcpdump's packet stamps out")
    ap.add_argument("--no-server", action="store_true", help="leave out zelclient and zelserver")
    a = ap.parse_args()
    a.capture = not a.no_capture
    if a.capture and not shutil.which("tcpdump"):
        print("tcpdump is missing (scripts/setup installs it): only the peer's clock is used")
        a.capture = False
    log = {"EntryHex": 0, "EntryStr": 0} if a.plain_log else {"EntryHex": 1, "EntryStr": 1}
    print("start: " + load())

    zr = peer_run(a.count, start_zelclient_peer(log), a.capture, period=True)
    sr = peer_run(a.count, start_socat_peer, a.capture)
    print("1. a Python peer sends 64 bytes, the program answers 64 bytes")
    if zr is None or sr is None:
        print("   no answers came (zelclient %s, socat %s)" % (zr is not None, sr is not None))
    else:
        z, zmiss, period, zw = zr
        s, smiss, _, sw = sr
        show("zelclient (automatic response)", z, zmiss, period)
        show("socat PIPE", s, smiss)
        ratio("zelclient / socat", z, s)
        if zw and sw:
            show("zelclient, packet stamps", zw, 0, period, WIRE_RES_US)
            show("socat PIPE, packet stamps", sw, res=WIRE_RES_US)
            ratio("zelclient / socat, packet stamps", zw, sw)

    if not a.no_server:
        print("2. zelclient and zelserver answer each other through the timing point")
        zr = run_pair(a.count, *zel_pair(log), a.capture)
        sr = run_pair(a.count, *socat_pair(), a.capture)
        if zr is None or sr is None:
            print("   no answers came (zelclient/zelserver %s, socat %s)" % (zr is not None, sr is not None))
        else:
            (zs_legs, zc_legs, z_rtt, zm), zw = zr
            (ss_legs, sc_legs, s_rtt, sm), sw = sr
            show("zelserver leg", zs_legs)
            show("zelclient leg", zc_legs)
            show("round trip zelclient-zelserver", z_rtt, zm)
            show("socat server leg", ss_legs)
            show("socat client leg", sc_legs)
            show("round trip socat-socat", s_rtt, sm)
            ratio("round trip zel / socat", z_rtt, s_rtt)
            if zw and sw:
                # The timing point's own cost: relay stamps minus packet stamps, per leg.
                cost = [statistics.median(x) - statistics.median(w) for x, w in (
                    (zs_legs, [r[0] for r in zw]), (zc_legs, [r[1] for r in zw]),
                    (ss_legs, [r[0] for r in sw]), (sc_legs, [r[1] for r in sw]))]
                print("timing point's own cost per leg (median of relay stamps minus median of packet stamps):")
                print("   zelserver %.1f us, zelclient %.1f us, socat server %.1f us, socat client %.1f us" % tuple(cost))
                zw_rtt = [a + b for a, b in zw]
                sw_rtt = [a + b for a, b in sw]
                show("zelclient leg, packet stamps", [r[1] for r in zw], res=WIRE_RES_US)
                show("socat client leg, packet stamps", [r[1] for r in sw], res=WIRE_RES_US)
                show("round trip zel, packet stamps", zw_rtt, res=WIRE_RES_US)
                show("round trip socat, packet stamps", sw_rtt, res=WIRE_RES_US)
                ratio("round trip zel / socat, packet stamps", zw_rtt, sw_rtt)
    print("end: " + load())
    return 0


if __name__ == "__main__":
    sys.exit(main())
