"""zelsniff forwarding captured UDP datagrams over IPC to quillipc-tool recv: the payload, and
with -fr (or IpFrame) the whole datagram; a receiver started after the sniffer gets data
from the next reconnect tick; a settings file written by Python's configparser; and a
receiver that another user set up is never sent root's traffic (unless that user started
the sniffer through sudo)."""
import configparser
import fcntl
import os
import re
import shutil
import signal
import socket
import stat
import subprocess
import tempfile
import threading
import time
import unittest

import snifflib as sl


def setUpModule():
    sl.need_root()


class Receiver:
    """quillipc-tool recv <id>: the messages it prints, one per line."""

    def __init__(self, ipc_id, env, user=None):
        cmd = [os.path.join(sl.bin_dir(), "quillipc-tool"), "recv", ipc_id]
        if user is not None:
            cmd = ["setpriv", "--reuid", str(user), "--regid", str(user), "--clear-groups"] + cmd
        self.p = subprocess.Popen(cmd, stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=env)
        self.lines = []
        self.err = []
        threading.Thread(target=self._out, daemon=True).start()
        threading.Thread(target=self._err, daemon=True).start()
        end = time.time() + sl.BOUND
        while not any("listening" in l for l in self.err) and time.time() < end:
            time.sleep(0.05)
        assert any("listening" in l for l in self.err), self.err

    def _out(self):
        for raw in self.p.stdout:
            self.lines.append(raw.decode().rstrip("\n"))

    def _err(self):
        for raw in self.p.stderr:
            self.err.append(raw.decode())

    def close(self):
        sl.kill_tree(self.p)


def send_until(port, payload, done, bound=sl.BOUND):
    """Sends payload to 127.0.0.1:port every 0.2 s until done() or the bound."""
    tx = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    end = time.time() + bound
    try:
        while time.time() < end:
            tx.sendto(payload, ("127.0.0.1", port))
            time.sleep(0.2)
            if done():
                return True
        return False
    finally:
        tx.close()


class SnifferIpc(unittest.TestCase):
    def setUp(self):
        self.rt = tempfile.mkdtemp(prefix="zelsniff-rt-")
        self.env = dict(os.environ, XDG_RUNTIME_DIR=self.rt)
        self.env.pop("SUDO_UID", None)
        self.env.pop("PKEXEC_UID", None)
        self.cleanup = []

    def tearDown(self):
        for c in reversed(self.cleanup):
            c()
        shutil.rmtree(self.rt, ignore_errors=True)

    def receiver(self, ipc_id, env=None, user=None):
        r = Receiver(ipc_id, env or self.env, user)
        self.cleanup.append(r.close)
        return r

    def sniffer(self, args, env=None):
        s = sl.Sniffer(args, env=env or self.env)
        self.cleanup.append(s.close)
        return s

    def forwarded(self, frame, marker):
        port = sl.free_port(udp=True)
        w = sl.Witness(17, port)
        self.cleanup.append(w.close)
        s = self.sniffer(["-p", "3", "-pd", port, "-ipc"] + (["-fr"] if frame else []))
        inst = s.instance()
        s.wait_for("start sniffer\n")
        ipc_id = "Karvento_sniffer_ipc_%d_1" % inst
        self.assertIn("filter_1: protocol=UDP src=0.0.0.0:0 dest=0.0.0.0:%d\n IPC-ID=%s\n\n" % (port, ipc_id), s.text())
        # Started after the sniffer: reached from the next reconnect tick on.
        r = self.receiver(ipc_id)
        self.assertTrue(send_until(port, b"warm up", lambda: r.lines), s.text())
        tx = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        tx.sendto(marker, ("127.0.0.1", port))
        tx.close()
        tail = marker.hex().upper()
        # Warm-up datagrams may still be on their way: the marker is found by its bytes.
        end = time.time() + sl.BOUND
        while time.time() < end and not ([l for l in r.lines if l.endswith(tail)] and
                                         [d for d in w.got if d.endswith(marker)]):
            time.sleep(0.05)
        out = s.stop()
        self.assertEqual(s.exit_code(), 0)
        sl.assert_normal_terminal(self, s)
        lines = [l for l in r.lines if l.endswith(tail)]
        datagrams = [d for d in w.got if d.endswith(marker)]
        self.assertEqual(len(lines), 1, r.lines)
        self.assertEqual(len(datagrams), 1)
        return lines[0], datagrams[0], out

    def test_payload_is_forwarded_as_hex(self):
        marker = b"\x00\x01payload \x1b[0m\xff"
        line, _, _ = self.forwarded(False, marker)
        self.assertEqual(line, marker.hex().upper())

    def test_frame_option_forwards_the_whole_datagram(self):
        marker = b"whole datagram"
        line, datagram, _ = self.forwarded(True, marker)
        self.assertEqual(line, datagram.hex().upper())
        self.assertTrue(line.startswith("45"))
        self.assertTrue(line.endswith(marker.hex().upper()))

    def test_settings_file_filters_log_and_forwarding(self):
        p1, p2 = sl.free_port(udp=True), sl.free_port(udp=True)
        d = tempfile.mkdtemp(prefix="zelsniff-cfg-")
        self.cleanup.append(lambda: shutil.rmtree(d, ignore_errors=True))
        logdir = os.path.join(d, "logs", "sniff")  # missing, and without a final "/"
        cp = configparser.ConfigParser()
        cp.optionxform = str
        cp["General"] = {"NoOfFilters": "2", "AdapterIp": "127.0.0.1", "DumpFrame": "0",
                         "Logging": "1", "AddLf": "1"}
        cp["Log"] = {"LogPath": logdir, "LogLevel": "3", "NoOfFiles": "10", "OldestFile": "30",
                     "ZipArchive": "0"}
        cp["Filter_1"] = {"Protocol": "3", "DestIp": "127.0.0.1", "SrcIp": "0.0.0.0", "DestPort": str(p1),
                          "SrcPort": "0", "IPC": "1", "IpFrame": "0"}
        cp["Filter_2"] = {"Protocol": "3", "DestIp": "0.0.0.0", "SrcIp": "0.0.0.0", "DestPort": str(p2),
                          "SrcPort": "0", "IPC": "0", "IpFrame": "1"}
        ini = os.path.join(d, "sniff.ini")
        with open(ini, "w") as f:
            cp.write(f)
        os.chmod(ini, 0o644)
        # Options beside a file with filters have no effect.
        s = self.sniffer(["-f", ini, "-p", "2", "-ipc"])
        inst = s.instance()
        s.wait_for("start sniffer\n")
        text = s.text()
        self.assertIn("configuration file found: %s\n\n" % ini, text)
        id1 = "Karvento_sniffer_ipc_%d_1" % inst
        self.assertIn("filter_1: protocol=UDP src=0.0.0.0:0 dest=127.0.0.1:%d\n IPC-ID=%s\n" % (p1, id1), text)
        self.assertIn("filter_2: protocol=UDP src=0.0.0.0:0 dest=0.0.0.0:%d\n\n\n" % p2, text)
        self.assertIn("start logger: %s/\n" % logdir, text)
        r = self.receiver(id1)
        self.assertTrue(send_until(p1, b"to filter one", lambda: r.lines), s.text())
        tx = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        tx.sendto(b"to the second filter", ("127.0.0.1", p2))
        tx.close()
        s.wait_for("[48] : 45000030", 10)  # the datagram of filter 2
        time.sleep(0.3)
        out = s.stop()
        self.assertEqual(r.lines[0], b"to filter one".hex().upper())
        self.assertNotIn("==========", out)  # DumpFrame=0
        self.assertEqual(stat.S_IMODE(os.stat(logdir).st_mode), 0o700)
        names = os.listdir(logdir)
        self.assertEqual(len(names), 1, names)
        self.assertRegex(names[0], r"^%d_\d{4}_\d\d_\d\d\.log$" % inst)
        with open(os.path.join(logdir, names[0]), "rb") as f:
            data = f.read()
        self.assertNotIn(b"\n", data.replace(b"\r\n", b""))
        text = data.decode("latin-1")
        # AddLf: an empty line after every console line.
        self.assertIn("filter_1: protocol=UDP src=0.0.0.0:0 dest=127.0.0.1:%d\r\n\r\n IPC-ID=%s\r\n\r\n" % (p1, id1), text)
        self.assertIn("total packet count: %d\r\n\r\n" % sl.total(out), text)
        self.assertRegex(text, r"\d\d:\d\d:\d\d,\d\d\d \[48\] : 45000030[0-9A-F]+%s\r\n\r\n" % b"to the second filter".hex().upper())
        sl.assert_normal_terminal(self, s)

    def test_receiver_that_stops_reading(self):
        # A receiver that takes nothing more: the queue drops its oldest records and says so,
        # the console goes on, and Ctrl-C still ends the run.
        port = sl.free_port(udp=True)
        s = self.sniffer(["-p", "3", "-pd", port, "-ipc"])
        inst = s.instance()
        s.wait_for("start sniffer\n")
        r = self.receiver("Karvento_sniffer_ipc_%d_1" % inst)
        self.assertTrue(send_until(port, b"warm up", lambda: r.lines), s.text())
        os.kill(r.p.pid, signal.SIGSTOP)
        self.cleanup.append(lambda: os.kill(r.p.pid, signal.SIGCONT))
        tx = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        for i in range(20000):
            tx.sendto(b"%06d" % i + b"z" * 900, ("127.0.0.1", port))
            if i % 100 == 99:
                time.sleep(0.01)
        tx.close()
        s.wait_for("filter_1: IPC queue full, ")
        self.assertRegex(s.text(), r"filter_1: IPC queue full, \d+ packets not forwarded \(\d+ in all\)\n")
        out = s.stop()
        self.assertGreaterEqual(sl.total(out), 1500)
        sl.assert_normal_terminal(self, s)

    def test_receiver_of_another_user_gets_nothing(self):
        os.chown(self.rt, 65534, 65534)
        port = sl.free_port(udp=True)
        s = self.sniffer(["-p", "3", "-pd", port, "-ipc"])
        inst = s.instance()
        s.wait_for("start sniffer\n")
        ipc_id = "Karvento_sniffer_ipc_%d_1" % inst
        r = self.receiver(ipc_id, user=65534)
        s.wait_for("filter_1: IPC not sent to %s: receiver of another user (uid 65534)\n" % ipc_id)
        # Longer than a reconnect tick: still nothing arrives.
        self.assertFalse(send_until(port, b"root's traffic", lambda: r.lines, bound=7))
        s.stop()
        self.assertEqual(r.lines, [])
        sl.assert_normal_terminal(self, s)
        r.close()

        # The same user, having started the sniffer through sudo, gets it.
        env = dict(self.env, SUDO_UID="65534")
        s2 = self.sniffer(["-p", "3", "-pd", port, "-ipc"], env=env)
        inst2 = s2.instance()
        s2.wait_for("start sniffer\n")
        r2 = self.receiver("Karvento_sniffer_ipc_%d_1" % inst2, user=65534)
        self.assertTrue(send_until(port, b"own traffic", lambda: r2.lines), s2.text())
        s2.stop()
        self.assertEqual(r2.lines[0], b"own traffic".hex().upper())
        self.assertNotIn("IPC not sent", s2.text())


    def test_under_load_every_packet_is_forwarded_or_told(self):
        # A burst far beyond what the receiver takes at once: nothing goes missing without
        # being told; forwarded and not forwarded add up to the count.
        port = sl.free_port(udp=True)
        s = self.sniffer(["-p", "3", "-pd", port, "-ipc"])
        inst = s.instance()
        s.wait_for("start sniffer\n")
        r = self.receiver("Karvento_sniffer_ipc_%d_1" % inst)
        self.assertTrue(send_until(port, b"warm up", lambda: r.lines), s.text())
        tx = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        for i in range(30000):
            tx.sendto(b"load %06d" % i, ("127.0.0.1", port))
        tx.close()
        end = time.time() + sl.BOUND * 2
        last = -1
        while time.time() < end and len(r.lines) != last:
            last = len(r.lines)
            time.sleep(1.0)
        out = s.stop()
        time.sleep(0.5)
        told = sum(int(k) for k in re.findall(r"filter_1: (\d+) packets not forwarded", out))
        told += sum(int(k) for k in re.findall(r"filter_1: IPC queue full, (\d+) packets not forwarded", out))
        # Packets the loop itself fell behind on are dropped before anything is done with them,
        # and said so; packets the console did not print are forwarded all the same.
        told += sum(int(k) for k in re.findall(r"packet queue full: (\d+) packets dropped", out))
        self.assertGreaterEqual(sl.total(out), 30000)
        self.assertEqual(len(r.lines) + told, sl.total(out), out[-2000:])
        sl.assert_normal_terminal(self, s)

    def test_console_that_is_not_read(self):
        # Standard output a pipe that nobody reads once the header is in: printing stops, but
        # the receiver gets every packet, the log file every line, and the console is told
        # how many packets it missed once it is read again.
        port = sl.free_port(udp=True)
        d = tempfile.mkdtemp(prefix="zelsniff-cfg-")
        self.cleanup.append(lambda: shutil.rmtree(d, ignore_errors=True))
        logdir = os.path.join(d, "log")
        ini = os.path.join(d, "sniff.ini")
        with open(ini, "w") as f:
            f.write("[General]\nNoOfFilters=1\nLogging=1\n[Log]\nLogPath=%s\n"
                    "[Filter_1]\nProtocol=3\nDestPort=%d\nIPC=1\n" % (logdir, port))
        os.chmod(ini, 0o600)
        zs = subprocess.Popen([sl.zelsniff(), "-f", ini], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                              stderr=subprocess.DEVNULL, env=self.env)
        self.cleanup.append(lambda: sl.kill_tree(zs))
        fcntl.fcntl(zs.stdout.fileno(), 1031, 4096)  # F_SETPIPE_SZ: the smallest pipe
        head = b""
        while b"start sniffer\n" not in head:
            b = os.read(zs.stdout.fileno(), 4096)
            self.assertTrue(b, head)
            head += b
        inst = int(re.search(rb"instance: (\d+)", head).group(1))
        # From here on nobody reads the console.
        r = self.receiver("Karvento_sniffer_ipc_%d_1" % inst)
        self.assertTrue(send_until(port, b"warm up", lambda: r.lines))
        warm = len(r.lines)
        n = 20000
        tx = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        for i in range(n):
            tx.sendto(b"unread %06d" % i + b"u" * 40, ("127.0.0.1", port))
            if i % 100 == 99:
                time.sleep(0.005)
        tx.close()
        marks = lambda: [l for l in r.lines if l.startswith(b"unread ".hex().upper())]
        end = time.time() + sl.BOUND * 2
        while time.time() < end and len(marks()) < n:
            time.sleep(0.2)
        got = len(marks())
        self.assertIsNone(zs.poll())
        # Ctrl-C on standard input; the console is read again, and the run ends without a
        # key to wait for (standard input is no terminal).
        zs.stdin.write(b"\x03")
        zs.stdin.flush()
        rest = head + zs.stdout.read()
        zs.wait(sl.BOUND)
        out = rest.decode("latin-1")
        self.assertEqual(zs.returncode, 0)
        self.assertEqual(got, n, out[-2000:])
        total = sl.total(out)
        self.assertGreaterEqual(total, n + warm)
        unprinted = sum(int(k) for k in re.findall(r"console too slow: (\d+) packets not printed\n", out))
        printed = len(re.findall(r"\n\d\d:\d\d:\d\d,\d\d\d \[", out))
        self.assertGreater(unprinted, 0, out[-2000:])
        self.assertEqual(printed + unprinted, total)
        self.assertNotIn("IPC queue full", out)
        self.assertNotIn("packet queue full", out)
        names = os.listdir(logdir)
        with open(os.path.join(logdir, names[0]), "rb") as f:
            log = f.read().decode("latin-1")
        self.assertEqual(len(re.findall(r"\d\d:\d\d:\d\d,\d\d\d \[", log)), total)
        self.assertIn("total packet count: %d\r\n" % total, log)

    def test_plain_sudo_reaches_the_invoking_users_receiver(self):
        # sudo drops XDG_RUNTIME_DIR: the sniffer looks for the user's receivers where that
        # user's programs keep them, and says so while none is found.
        env = dict(self.env, SUDO_UID="65534")
        env.pop("XDG_RUNTIME_DIR")
        user_env = dict(env)
        user_env.pop("SUDO_UID")
        port = sl.free_port(udp=True)
        s = self.sniffer(["-p", "3", "-pd", port, "-ipc"], env=env)
        inst = s.instance()
        s.wait_for("start sniffer\n")
        where = "/run/user/65534/quillipc" if os.path.isdir("/run/user/65534") else "/tmp/quillipc-65534"
        self.assertIn("IPC receivers of user 65534 in %s\n" % where, s.text())
        ipc_id = "Karvento_sniffer_ipc_%d_1" % inst
        s.wait_for("filter_1: no IPC receiver %s found in %s\n" % (ipc_id, where), 12)
        r = self.receiver(ipc_id, env=user_env, user=65534)
        self.assertTrue(send_until(port, b"users traffic", lambda: r.lines), s.text())
        s.stop()
        self.assertEqual(r.lines[0], b"users traffic".hex().upper())
        sl.assert_normal_terminal(self, s)


if __name__ == "__main__":
    unittest.main()
