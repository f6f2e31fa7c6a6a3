"""zelsniff's refusals and every way it ends: not root, no free instance, a missing or
foreign-writable settings file, the help text, and signals during the capture; after each
the terminal is in its normal mode again."""
import os
import signal
import socket
import subprocess
import tempfile
import time
import unittest

import snifflib as sl


def setUpModule():
    sl.need_root()

USAGE = "\n".join([
    "usage: zelsniff [OPTIONs]",
    "",
    "optional options" + " " * 18,
    "  -h                      give this help",
    "  -f <config-file>        use configuration file",
    "  -p <protocol>           filter protocol  [0=all 1=ICMP 2=TCP 3=UDP]",
    "  -is <ip-addr>           filter source IP",
    "  -id <ip-addr>           filter destination IP",
    "  -ps <port>              filter source port",
    "  -pd <port>              filter destination port",
    "  -log                    activate logging",
    "  -dump                   dump packets",
    "  -ipc                    send data via IPC",
    "                          IPC-ID = Karvento_sniffer_ipc_<instance>_<filter>",
    "  -fr                     send entire frame via IPC, otherwise only payload is sent",
    "", ""])

# Holds the 99 instance locks: listening sockets where the instance locks live (the private
# runtime directory the test gives the holder and the sniffer alike).
HOLD = r"""
import os, socket, sys
d = os.path.join(os.environ["XDG_RUNTIME_DIR"], "simpleipc")
os.makedirs(d, mode=0o700, exist_ok=True)
held = []
for n in range(1, 100):
    s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    s.bind(os.path.join(d, "Karvento_zelsniff_%d.s" % n))
    s.listen(8)
    held.append(s)
print("held", flush=True)
sys.stdin.read()
"""


class SnifferRefusals(unittest.TestCase):
    def test_not_root(self):
        cases = [(65534, "Zel-Sniffer : This application requires root privileges - start with sudo!"),
                 (54321, "Zel-Sniffer Error : This application requires root privileges - start with sudo!")]
        for uid, text in cases:
            with self.subTest(uid=uid):
                prefix = ["setpriv", "--reuid", str(uid), "--regid", str(uid), "--clear-groups"]
                with sl.Sniffer([], prefix=prefix) as s:
                    s.wait_for(text + "\n\npress any key\n")
                    time.sleep(0.3)
                    self.assertIsNone(s.proc.poll())  # waits for a key
                    s.key(b"k")
                    out = s.wait_exit()
                self.assertNotIn("instance:", out)
                self.assertNotEqual(s.exit_code(), 0)
                sl.assert_normal_terminal(self, s)

    def test_settings_file_missing_or_writable_by_others(self):
        d = tempfile.mkdtemp(prefix="zelsniff-cfg-")
        try:
            missing = os.path.join(d, "none.ini")
            with sl.Sniffer(["-f", missing]) as s:
                out = s.wait_exit()  # no Enter needed
            self.assertIn("error: could not find configuration file [%s]\n%s" % (missing, USAGE), out)
            sl.assert_normal_terminal(self, s)
            for mode in (0o664, 0o646, 0o666):
                ini = os.path.join(d, "sniff_%o.ini" % mode)
                with open(ini, "w") as f:
                    f.write("[General]\nNoOfFilters=1\n[Filter_1]\nIPC=1\n")
                os.chmod(ini, mode)
                with self.subTest(mode=oct(mode)):
                    with sl.Sniffer(["-f", ini]) as s:
                        out = s.wait_exit()
                    self.assertIn("error: configuration file is writable by others [%s]\n" % ini, out)
                    self.assertNotIn("filter_1", out)
                    self.assertNotEqual(s.exit_code(), 0)
                    sl.assert_normal_terminal(self, s)
            # A file of a third user is that user's to change, whatever its mode says; the
            # user who started the sniffer through sudo may bring a file of their own.
            ini = os.path.join(d, "sniff_other.ini")
            with open(ini, "w") as f:
                f.write("[General]\nNoOfFilters=1\n[Filter_1]\nIPC=1\n")
            os.chmod(ini, 0o644)
            os.chown(ini, 65534, 65534)
            with self.subTest(owner="another user"):
                with sl.Sniffer(["-f", ini], env={**os.environ, "SUDO_UID": "1"}) as s:
                    out = s.wait_exit()
                self.assertIn("error: configuration file is writable by others [%s]\n" % ini, out)
                self.assertNotIn("filter_1", out)
                self.assertNotEqual(s.exit_code(), 0)
                sl.assert_normal_terminal(self, s)
            with self.subTest(owner="the invoking user"):
                with sl.Sniffer(["-f", ini], env={**os.environ, "SUDO_UID": "65534"}) as s:
                    s.wait_for("start sniffer\n")
                    self.assertIn("configuration file found: %s\n" % ini, s.text())
                    s.stop()
                sl.assert_normal_terminal(self, s)
        finally:
            subprocess.run(["rm", "-rf", d])

    def test_help_waits_for_a_key(self):
        for opt, key in (("-h", b" "), ("--help", b"\r")):
            with self.subTest(opt=opt):
                with sl.Sniffer([opt]) as s:
                    s.wait_for(USAGE)
                    time.sleep(0.3)
                    self.assertIsNone(s.proc.poll())
                    s.key(key)
                    out = s.wait_exit()
                self.assertNotIn("start sniffer", out)
                self.assertEqual(s.exit_code(), 0)
                sl.assert_normal_terminal(self, s)

    def test_no_wait_without_a_terminal(self):
        # Standard input a pipe that stays open: nobody there to press a key, so the help and
        # the end after Ctrl-C do not wait for one.
        port = sl.free_port(udp=True)
        for args, stop in ((["-h"], False), (["-p", "3", "-pd", port], True)):
            with self.subTest(args=args):
                p = subprocess.Popen([sl.zelsniff(), *map(str, args)], stdin=subprocess.PIPE,
                                     stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
                try:
                    out = b""
                    if stop:
                        while b"start sniffer\n" not in out:
                            b = os.read(p.stdout.fileno(), 65536)
                            self.assertTrue(b, out)
                            out += b
                        p.stdin.write(b"\x03")
                        p.stdin.flush()
                    # Standard input stays open: the program ends by itself.
                    self.assertEqual(p.wait(sl.BOUND), 0)
                    out += p.stdout.read()
                finally:
                    sl.kill_tree(p)
                text = out.decode("latin-1")
                self.assertIn("Zel-Sniff Terminated - press any key\n" if stop else USAGE, text)

    def test_bad_options_are_refused(self):
        # A mistyped filter must not capture everything: the option and its value are named,
        # the usage follows, nothing is captured and the exit code is not 0.
        cases = [
            (["-p", "9"], "invalid value for option -p [9]"),
            (["-p", "abc"], "invalid value for option -p [abc]"),
            (["-p"], "option -p needs a value"),
            (["-p", "-log"], "option -p needs a value"),
            (["--p="], "invalid value for option -p []"),
            (["-is", "notanip"], "invalid value for option -is [notanip]"),
            (["-is", "999.1.1.1"], "invalid value for option -is [999.1.1.1]"),
            (["--id=10.0.0"], "invalid value for option -id [10.0.0]"),
            (["-ps", "99999"], "invalid value for option -ps [99999]"),
            (["-pd", "-1"], "option -pd needs a value"),
            (["-pd", "80x"], "invalid value for option -pd [80x]"),
            (["-x"], "unknown option [-x]"),
            (["--version"], "unknown option [--version]"),
            (["-p", "3", "udp"], "unexpected argument [udp]"),
            (["--dump=1"], "option -dump takes no value [1]"),
            (["-f"], "option -f needs a value"),
        ]
        for args, text in cases:
            with self.subTest(args=args):
                with sl.Sniffer(args) as s:
                    out = s.wait_exit()  # no key needed
                self.assertIn("error: %s\n%s" % (text, USAGE), out)
                self.assertNotIn("filter_1", out)
                self.assertNotIn("start sniffer", out)
                self.assertEqual(s.exit_code(), 1)
                sl.assert_normal_terminal(self, s)

    def test_no_free_instance(self):
        # The 99 instance locks held in a runtime directory of the test's own.
        rt = tempfile.mkdtemp(prefix="zelsniff-rt-")
        os.chmod(rt, 0o700)
        self.addCleanup(subprocess.run, ["rm", "-rf", rt])
        env = dict(os.environ, XDG_RUNTIME_DIR=rt)
        with sl.NetNs() as ns:
            hold = ns.popen(ns.a, "/usr/bin/python3", "-c", HOLD, stdin=subprocess.PIPE, stdout=subprocess.PIPE, env=env)
            self.assertEqual(hold.stdout.readline().strip(), b"held")
            with sl.Sniffer([], netns=ns.a, env=env) as s:
                s.wait_for("error: wrong instance\n")
                s.key(b"\r")
                out = s.wait_exit()
            self.assertNotIn("start sniffer", out)
            sl.assert_normal_terminal(self, s)
            hold.stdin.close()

    def test_no_raw_socket(self):
        # Root without the right to packet sockets: the capture thread cannot start.
        with sl.Sniffer(["-p", "3", "-pd", "9"], prefix=["setpriv", "--bounding-set", "-net_raw"]) as s:
            s.wait_for("start sniffer failed: 2\n")
            s.key(b"\r")
            out = s.wait_exit()
        self.assertNotIn("total packet count", out)
        self.assertEqual(s.exit_code(), 0)
        sl.assert_normal_terminal(self, s)

    def test_two_at_once_get_two_instances(self):
        with sl.Sniffer(["-p", "3", "-pd", "9"]) as a, sl.Sniffer(["-p", "3", "-pd", "9"]) as b:
            ia, ib = a.instance(), b.instance()
            self.assertNotEqual(ia, ib)
            a.stop()
            b.stop()

    def test_signals_end_the_capture_and_restore_the_terminal(self):
        for sig in (signal.SIGTERM, signal.SIGHUP, signal.SIGINT, signal.SIGQUIT):
            with self.subTest(sig=sig.name):
                port = sl.free_port(udp=True)
                with sl.Sniffer(["-p", "3", "-pd", port]) as s:
                    s.wait_for("start sniffer\n\n" + "-" * 65 + "\n")
                    tx = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
                    tx.sendto(b"one", ("127.0.0.1", port))
                    tx.close()
                    s.wait_for("] : ")
                    os.kill(s.sniffer_pid(), sig)
                    out = s.wait_exit()  # no Enter needed
                self.assertEqual(sl.total(out), 1)
                self.assertEqual(s.exit_code(), 0)
                sl.assert_normal_terminal(self, s)
        # A crash takes its course, with the terminal back in its mode.
        for sig in (signal.SIGSEGV, signal.SIGABRT):
            with self.subTest(sig=sig.name):
                with sl.Sniffer(["-p", "3", "-pd", "9"]) as s:
                    s.wait_for("start sniffer\n\n" + "-" * 65 + "\n")
                    os.kill(s.sniffer_pid(), sig)
                    s.wait_exit()
                self.assertEqual(s.exit_code(), 128 + sig)
                sl.assert_normal_terminal(self, s)


if __name__ == "__main__":
    unittest.main()
