"""zelclient and zelserver never wait for the network on their window's thread: a client whose
connect hangs in a listener's full backlog closes at once on SIGTERM; a client sending a large
keep-alive to a peer that never reads closes at once too and logs what it could not send; a
server answers one client at once while another has stopped reading.

The bound FAST: a TCP connect to a listener whose backlog is full ends only by the connection's
5 s time-out (its socket's send and receive time-outs of 5000 ms), and a send into a peer's full
socket only by the 5 s send time-out. A window that waited for either would need about 5 s
more from the moment the test acts; one that waits for nothing needs only its own work (the
close writes its settings and lists and ends its threads; an answer is one pass through the
automatic responses), a fraction of a second. FAST lies between the two with room for a loaded
machine; it is not a speed the programs must reach."""
import os
import re
import signal
import socket
import sys
import threading
import time
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from zelclientlib import BOUND, ZelClient  # noqa: E402
from zelserverlib import ZelServer, autolist, connect  # noqa: E402

FAST = 2.5  # seconds; see above

SYN_SENT = "02"
KEEPALIVE = {"AutoAyt": 1, "AytMsg": "x" * 60000, "AytText": 1, "AytTime": 50}


def tcp_states(port):
    """(local port, state) of every IPv4 TCP socket of this host whose peer is 127.0.0.1:port."""
    peer = "0100007F:%04X" % port
    out = []
    with open("/proc/net/tcp") as f:
        for line in f.readlines()[1:]:
            fields = line.split()
            if fields[2] == peer:
                out.append((int(fields[1].split(":")[1], 16), fields[3]))
    return out


def wait_for(pred, what):
    deadline = time.monotonic() + BOUND
    while not pred():
        if time.monotonic() > deadline:
            raise AssertionError("waited in vain for " + what)
        time.sleep(0.02)


class NoNetworkWait(unittest.TestCase):
    def client(self, **kw):
        c = ZelClient(**kw)
        self.addCleanup(c.cleanup)
        return c

    def close_seconds(self, prog):
        """SIGTERM, then the seconds until the program has ended (bounded by BOUND)."""
        t0 = time.monotonic()
        prog.proc.send_signal(signal.SIGTERM)
        rc = prog.proc.wait(BOUND)
        self.assertEqual(rc, 0)
        return time.monotonic() - t0

    def full_backlog_listener(self):
        """A listener that never accepts, its backlog filled by non-blocking connects; returns
        it and the local ports of the fillers."""
        srv = socket.socket()
        srv.bind(("127.0.0.1", 0))
        srv.listen(0)
        self.addCleanup(srv.close)
        port = srv.getsockname()[1]
        fillers = []
        for _ in range(4):
            f = socket.socket()
            f.setblocking(False)
            f.connect_ex(("127.0.0.1", port))
            self.addCleanup(f.close)
            fillers.append(f.getsockname()[1])
        # Full once a filler stays unanswered (its SYN dropped).
        wait_for(lambda: any(p in fillers and st == SYN_SENT for p, st in tcp_states(port)), "a full backlog")
        return port, fillers

    def test_client_in_a_full_backlog_closes_without_waiting_for_the_connect(self):
        port, fillers = self.full_backlog_listener()
        c = self.client(port=port)
        c.start("-AUTO")
        c.wait_log(r"start Zel-Client$")
        # The client's own connect hangs in the backlog now.
        wait_for(lambda: any(p not in fillers and st == SYN_SENT for p, st in tcp_states(port)),
                 "the client's connect")
        took = self.close_seconds(c)
        self.assertLess(took, FAST, "the close waited for the connect")
        c.wait_log(r"Zel-Client do close$")
        self.assertFalse([l for l in c.log_lines() if "Connected" in l])

    def test_client_whose_peer_never_reads_closes_and_logs_what_was_not_sent(self):
        srv = socket.socket()
        srv.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
        srv.bind(("127.0.0.1", 0))
        srv.listen(1)
        srv.settimeout(BOUND)
        self.addCleanup(srv.close)
        c = self.client(port=srv.getsockname()[1], clsvr=KEEPALIVE)
        c.start("-AUTO")
        conn, _ = srv.accept()
        self.addCleanup(conn.close)
        # The peer reads nothing: the socket fills, then the connection's send queue.
        c.wait_log(r"\[inf\] send: \[60000\] 7878")
        refused = c.wait_log(r"send: \[60000\] not sent - send queue full$")
        # Named by the peer's address.
        me = "127.0.0.1.%d" % srv.getsockname()[1]
        self.assertRegex(refused[0], r"\[err\] (\[0\]-)?" + re.escape(me) + r" send: \[60000\] not sent")
        took = self.close_seconds(c)
        self.assertLess(took, FAST, "the close waited for the send")
        c.wait_log(r"Zel-Client do close$")

    def test_server_answers_one_client_while_another_stops_reading(self):
        s = ZelServer(protocol=1, clsvr=dict(KEEPALIVE, AutoResp=1))
        self.addCleanup(s.cleanup)
        with open(os.path.join(s.conf, "autolist_%d.xml" % s.instance), "w") as f:
            f.write(autolist("ok", "OK", "PING"))
        s.start("-AUTO")
        s.wait_listening()
        # The client that reads: everything it gets is drained; the keep-alive holds no "O", so
        # every "O" is the start of an answer.
        a = connect(s.port)
        self.addCleanup(a.close)
        answers = [0]
        cv = threading.Condition()

        def drain():
            try:
                while True:
                    chunk = a.recv(1 << 20)
                    if not chunk:
                        return
                    with cv:
                        answers[0] += chunk.count(b"O")
                        cv.notify_all()
            except OSError:
                return

        reader = threading.Thread(target=drain, daemon=True)
        reader.start()

        def ask(bound):
            with cv:
                before = answers[0]
            t0 = time.monotonic()
            a.sendall(b"xPINGx")
            with cv:
                cv.wait_for(lambda: answers[0] > before, bound)
                got = answers[0] > before
            return got, time.monotonic() - t0

        # The automatic responses run for this client once an answer came.
        deadline = time.monotonic() + BOUND
        while not ask(1.0)[0]:
            self.assertLess(time.monotonic(), deadline, "no automatic answer")
        # The client that stops reading, until its queue at the server is full.
        slow = socket.socket()
        slow.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
        slow.connect(("127.0.0.1", s.port))
        self.addCleanup(slow.close)
        slow_me = "127.0.0.1.%d" % slow.getsockname()[1]
        s.wait_log(re.escape(slow_me) + r" send: \[60000\] not sent - send queue full$")
        for _ in range(3):
            got, took = ask(BOUND)
            self.assertTrue(got, "no answer while the other client stopped reading")
            self.assertLess(took, FAST, "the answer waited for the client that does not read")
        a_me = "127.0.0.1.%d" % a.getsockname()[1]
        s.wait_log(re.escape(a_me) + r" send: \[2\] 4F4B OK$", count=4)


if __name__ == "__main__":
    unittest.main()
