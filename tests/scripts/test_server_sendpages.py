"""zelserver's sending pages end to end: the file sender (text lines per packet, binary packets
with the modulo delay, the pause directive, file passes), the keep-alive page, the message list
(direct and acknowledged) and the IPC receiver forwarding to the peer."""
import os
import re
import socket
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from zelserverlib import BOUND, ZelServer, autolist, bin_dir, connect, recv_until  # noqa: E402

ACKLIST = autolist("ack", "", "ACK", ackn=1)


def seqlist(entries):
    body = "".join("<seq_entry><sName>%s</sName><sData>%s</sData><bText>1</bText></seq_entry>" % (d, d)
                   for d in entries)
    return '<?xml version="1.0" encoding="UTF-8"?>\n<sequencelist>%s</sequencelist>\n' % body


def groups(sock, until, gap=0.3):
    """Receives until the time `until` (monotonic) and groups the bytes by pauses of `gap`
    seconds: a list of (start time, bytes)."""
    out = []
    last = None
    while True:
        left = until - time.monotonic()
        if left <= 0:
            return out
        sock.settimeout(min(left, 0.5))
        try:
            chunk = sock.recv(65536)
        except socket.timeout:
            continue
        if not chunk:
            return out
        now = time.monotonic()
        if last is not None and now - last < gap and out:
            out[-1] = (out[-1][0], out[-1][1] + chunk)
        else:
            out.append((now, chunk))
        last = now


class SendPages(unittest.TestCase):
    def server(self, clsvr, files=None, env=None):
        s = ZelServer(protocol=1, clsvr=clsvr, log={"EntryHex": 0, "EntryStr": 1})
        self.addCleanup(s.cleanup)
        for name, data in (files or {}).items():
            path = os.path.join(s.home, name)
            with open(path, "wb") as f:
                f.write(data)
        if env:
            base = s.env

            def with_env():
                e = base()
                e.update(env)
                return e
            s.env = with_env
        return s

    def file_server(self, name, data, extra):
        s = self.server({}, {name: data})
        clsvr = {"Manu_MsgMode": 0, "AutoFile": 1, "Manu_FileCycle": 0, "Manu_FileFdelay": 1}
        clsvr.update(extra)
        for k in ("Manu_FileNameTxt", "Manu_FileNameBin"):
            if clsvr.get(k) == "@":
                clsvr[k] = os.path.join(s.home, name)
        path = os.path.join(s.conf, "ZelClSvr_%d.ini" % s.instance)
        with open(path, "a") as f:
            for k, v in clsvr.items():
                f.write("%s=%s\n" % (k, v))
        s.start("-AUTO")
        s.wait_listening()
        c = connect(s.port)
        self.addCleanup(c.close)
        return s, c

    # ---- file sender ---------------------------------------------------------------------------

    def test_text_lines_gathered_per_packet(self):
        s, c = self.file_server("abc.txt", b"a\nb\nc\n", {
            "Manu_TextFile": 1, "Manu_FileNameTxt": "@", "Manu_Lines": 2, "Manu_FilePdelay": 1000})
        got = groups(c, time.monotonic() + 6)
        datas = [g[1] for g in got]
        pairs = [(got[i], got[i + 1]) for i in range(len(got) - 1)
                 if got[i][1] == b"a\nb\n" and got[i + 1][1] == b"c\n"]
        self.assertTrue(pairs, datas)
        for first, second in pairs:
            self.assertGreater(second[0] - first[0], 0.8)
        self.assertEqual(set(datas) - {b"a\nb\n", b"c\n"}, set(), datas)

    def test_binary_packets_with_modulo_delay(self):
        data = bytes((i * 7) & 0xFF for i in range(10000))
        s, c = self.file_server("data.bin", data, {
            "Manu_TextFile": 0, "Manu_FileNameBin": "@", "Manu_PckLen": 4096, "Manu_Modulo": 2,
            "Manu_FilePdelay": 1000})
        got = groups(c, time.monotonic() + 6)
        stream = b"".join(g[1] for g in got)
        # The passes follow each other byte for byte.
        start = stream.find(data[:64])
        self.assertGreaterEqual(start, 0)
        whole = stream[start:]
        for i in range(len(whole) // 10000):
            self.assertEqual(whole[i * 10000:(i + 1) * 10000], data)
        # Packet 0 is followed by the delay; packet 1 and the short rest go out together.
        sizes = [len(g[1]) for g in got[1:-1]]
        self.assertTrue(set(sizes) <= {4096, 5904}, sizes)
        self.assertIn(4096, sizes)
        self.assertIn(5904, sizes)
        s.wait_log(r" send: \[4096\]")
        s.wait_log(r" send: \[1808\]")

    def test_pause_directive_sends_gathered_lines_then_pauses(self):
        text = b"x\n/* <!PAUSE=1500!>\ny\n"
        s, c = self.file_server("p.txt", text, {
            "Manu_TextFile": 1, "Manu_FileNameTxt": "@", "Manu_Lines": 2, "Manu_FilePdelay": 600,
            "Manu_IgnoreComm": 1, "Manu_CommLine": "/*", "PauseMsgAct": 0, "PauseMsgLast": 0})
        got = groups(c, time.monotonic() + 7)
        datas = [g[1] for g in got]
        self.assertEqual(set(datas) - {b"x\n", b"y\n"}, set(), datas)
        pairs = [(got[i], got[i + 1]) for i in range(len(got) - 1)
                 if got[i][1] == b"x\n" and got[i + 1][1] == b"y\n"]
        self.assertTrue(pairs, datas)
        for first, second in pairs:
            self.assertGreater(second[0] - first[0], 1.2)
        s.wait_log(r"\[inf\] event: pause=1500$")
        self.assertFalse([l for l in s.log_lines() if "PAUSE" in l and "send:" in l])

    def test_last_packet_resent_during_directive_pause(self):
        s, c = self.file_server("r.txt", b"x\n/* <!PAUSE=2000!>\ny\n", {
            "Manu_TextFile": 1, "Manu_FileNameTxt": "@", "Manu_FilePdelay": 100, "Manu_IgnoreComm": 1,
            "PauseMsgLast": 1, "PauseMsgInterval": 300})
        buf = b""
        while b"y" not in buf:
            buf += recv_until(c, 1)
        # The gathered "x" goes out once as the packet, then again while the pause lasts.
        self.assertGreaterEqual(buf.count(b"x\n"), 3, buf)
        self.assertTrue(buf.startswith(b"x\n") or b"y\nx\n" in buf, buf)

    def test_three_file_passes_then_idle(self):
        # The pause at the start of each pass gives the peer time to be there.
        s, c = self.file_server("three.txt", b"/* <!PAUSE=2000!>\nL\n", {
            "Manu_TextFile": 1, "Manu_FileNameTxt": "@", "Manu_FilePdelay": 50, "Manu_FileCycle": 3,
            "Manu_IgnoreComm": 1, "PauseMsgAct": 0, "PauseMsgLast": 0})
        s.wait_log(r"event: pause=2000$", count=3)
        self.assertEqual(recv_until(c, 6), b"L\nL\nL\n")
        c.settimeout(3.0)
        with self.assertRaises(socket.timeout):
            c.recv(10)
        self.assertEqual(len(s.wait_log(r"event: pause=2000$", count=3)), 3)

    def test_stop_mid_file_ends_at_once(self):
        data = os.urandom(4096 * 50)
        s, c = self.file_server("big.bin", data, {
            "Manu_TextFile": 0, "Manu_FileNameBin": "@", "Manu_PckLen": 4096, "Manu_FilePdelay": 300})
        self.assertEqual(recv_until(c, 4096), data[:4096])
        # Ending the program stops the file send; it must not wait for the rest of the file.
        t0 = time.monotonic()
        self.assertEqual(s.stop(), 0)
        self.assertLess(time.monotonic() - t0, BOUND)

    # ---- keep-alive ------------------------------------------------------------------------------

    def test_keep_alive_every_second(self):
        s = self.server({"AutoAyt": 1, "AytMsg": "414243", "AytText": 0, "AytTime": 1000})
        s.start("-AUTO")
        s.wait_listening()
        c = connect(s.port)
        self.addCleanup(c.close)
        first = recv_until(c, 3)
        self.assertEqual(first, b"ABC")
        got = groups(c, time.monotonic() + 5.0, gap=0.05)
        n = sum(g[1].count(b"ABC") for g in got)
        self.assertTrue(4 <= n <= 6, n)

    # ---- message list ------------------------------------------------------------------------------

    def test_direct_list_two_rounds_then_stops(self):
        s = self.server({"AutoSeq": 1, "SeqTime": 200, "SeqLoop": 2, "SeqAckn": 0})
        with open(os.path.join(s.conf, "seqlist_%d.xml" % s.instance), "w") as f:
            f.write(seqlist(["m1;", "m2;", "m3;"]))
        s.start("-AUTO")
        s.wait_listening()
        c = connect(s.port)
        self.addCleanup(c.close)
        self.assertEqual(recv_until(c, 18), b"m1;m2;m3;m1;m2;m3;")
        c.settimeout(1.5)
        with self.assertRaises(socket.timeout):
            c.recv(10)
        self.assertEqual(len([l for l in s.log_lines() if re.search(r" send: \[3\]", l)]), 6)

    def test_acknowledged_list_waits_for_each_client(self):
        s = self.server({"AutoSeq": 1, "SeqTime": 1000, "SeqLoop": 0, "SeqAckn": 1, "AutoResp": 1})
        with open(os.path.join(s.conf, "seqlist_%d.xml" % s.instance), "w") as f:
            f.write(seqlist(["M1;", "M2;", "M3;"]))
        with open(os.path.join(s.conf, "autolist_%d.xml" % s.instance), "w") as f:
            f.write(ACKLIST)
        s.start("-AUTO")
        s.wait_listening()
        a = connect(s.port)
        self.addCleanup(a.close)
        s.wait_log(r"Client joined$", count=1)
        b = connect(s.port)
        self.addCleanup(b.close)
        s.wait_log(r"Client joined$", count=2)
        # Each join restarts the list; both get M1 (A perhaps twice) and nothing more unasked.
        self.assertTrue(recv_until(b, 3).endswith(b"M1;"))
        bufa = b""
        while not bufa.endswith(b"M1;"):
            bufa += recv_until(a, 1)
        a.settimeout(2.5)
        try:
            bufa += a.recv(100)
        except socket.timeout:
            pass
        self.assertEqual(bufa.replace(b"M1;", b""), b"")
        a.sendall(b"ACK")
        self.assertEqual(recv_until(a, 3), b"M2;")
        b.settimeout(2.5)
        with self.assertRaises(socket.timeout):
            b.recv(10)
        b.sendall(b"ACK")
        self.assertEqual(recv_until(b, 3), b"M2;")
        a.sendall(b"ACK")
        self.assertEqual(recv_until(a, 3), b"M3;")

    # ---- IPC receiver ------------------------------------------------------------------------------

    def test_ipc_message_forwarded_after_delay(self):
        s = self.server({"IpcClientConnect": 1, "AutoIpc": 1, "IpcDatAct": 1, "IpcDatTime": 1500, "IpcDatText": 0})
        run = os.path.join(s.home, "run")
        os.mkdir(run, 0o700)
        base = s.env
        s.env = lambda: dict(base(), XDG_RUNTIME_DIR=run)
        s.start("-AUTO")
        s.wait_listening()
        ident = "Zel_Server_IPC_%d" % s.instance
        s.wait_log(re.escape("IPC-Receiver: connected : [ID=%s]" % ident))
        c = connect(s.port)
        self.addCleanup(c.close)
        s.wait_log(r"Client joined$")
        t0 = time.monotonic()
        subprocess.run([os.path.join(bin_dir(), "quillipc-tool"), "send", ident, "414243"], check=True,
                       env=dict(os.environ, XDG_RUNTIME_DIR=run), timeout=BOUND)
        self.assertEqual(recv_until(c, 3), b"ABC")
        self.assertGreater(time.monotonic() - t0, 1.4)
        s.wait_log(r"\[inf\] IPC-Receiver: received 3 bytes$")


if __name__ == "__main__":
    unittest.main()
