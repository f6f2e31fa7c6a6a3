"""Black-box tests of zelproxy_setup and zelsniff_setup: the real programs, offscreen, each
with a temporary HOME; SIGTERM, SIGINT and SIGHUP close the window as its close button does."""
import configparser
import itertools
import os
import select
import shutil
import signal
import stat
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from zelhostlib import BOUND, bin_dir  # noqa: E402

_ns_counter = itertools.count()

PROXY_SECTIONS = ["Log", "General", "Receiver_1", "Serial_R_1", "Receiver_Http_1",
                  "Sender_1", "Serial_S_1", "Sender_Http_1"]


def wait_until(pred, bound=BOUND):
    end = time.monotonic() + bound
    while time.monotonic() < end:
        if pred():
            return True
        time.sleep(0.05)
    return pred()


class Namespace:
    """A network namespace of the test's own (as root): the single-instance locks of the
    programs live there, so parallel runs on one machine never meet. Without root the
    programs run in the caller's namespace."""

    def __init__(self):
        self.name = None
        if os.geteuid() == 0 and shutil.which("ip"):
            name = "zelsetup-%d-%d" % (os.getpid(), next(_ns_counter))
            if subprocess.run(["ip", "netns", "add", name], stderr=subprocess.DEVNULL).returncode == 0:
                self.name = name

    def prefix(self):
        return ["ip", "netns", "exec", self.name] if self.name else []

    def delete(self):
        if self.name:
            subprocess.run(["ip", "netns", "delete", self.name], stderr=subprocess.DEVNULL)
            self.name = None


class XServer:
    """A private virtual X server (Xvfb on a free display number), for a start that should show
    its message box where a user could see it. display is None when there is no Xvfb."""

    def __init__(self):
        self.proc = None
        self.display = None
        xvfb = shutil.which("Xvfb")
        if not xvfb:
            return
        r, w = os.pipe()
        self.proc = subprocess.Popen([xvfb, "-displayfd", str(w), "-nolisten", "tcp", "-screen", "0", "1024x768x24"],
                                     pass_fds=(w,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(w)
        data = b""
        end = time.monotonic() + BOUND
        while not data.endswith(b"\n") and time.monotonic() < end:
            ready, _, _ = select.select([r], [], [], 0.5)
            if ready:
                chunk = os.read(r, 64)
                if not chunk:
                    break
                data += chunk
        os.close(r)
        if data.strip().isdigit():
            self.display = ":" + data.strip().decode()

    def window_names(self):
        p = subprocess.run(["xwininfo", "-root", "-tree", "-display", self.display], stdout=subprocess.PIPE,
                           stderr=subprocess.DEVNULL, timeout=BOUND)
        return p.stdout.decode("utf-8", "replace")

    def stop(self):
        if self.proc and self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(BOUND)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()


class SetupProgram:
    """One running setup program in its own HOME (and runtime directory); offscreen, or on the
    X display given."""

    def __init__(self, exe, home, lock_id, ns, display=None):
        self.home = home
        runtime = os.path.join(home, "run")
        self.lock = os.path.join(runtime, "simpleipc", lock_id + ".s")
        os.makedirs(runtime, mode=0o700, exist_ok=True)
        env = dict(os.environ, HOME=home, XDG_CONFIG_HOME=os.path.join(home, ".config"),
                   XDG_RUNTIME_DIR=runtime, QT_QPA_PLATFORM="offscreen")
        if display:
            env.update(QT_QPA_PLATFORM="xcb", DISPLAY=display)
        self.err = tempfile.TemporaryFile()
        # "ip netns exec" runs the program in place of itself, so signals reach it.
        self.proc = subprocess.Popen(ns.prefix() + [os.path.join(bin_dir(), exe)], stdout=subprocess.DEVNULL,
                                     stderr=self.err, env=env)

    def stderr_text(self):
        self.err.seek(0)
        return self.err.read().decode("utf-8", "replace")

    def wait_started(self):
        # The instance lock is taken after the signal hand-over.
        return wait_until(lambda: os.path.exists(self.lock) or self.proc.poll() is not None)

    def close(self, sig=signal.SIGTERM):
        if self.proc.poll() is None:
            self.proc.send_signal(sig)
        try:
            return self.proc.wait(BOUND)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()
            raise


def read_ini(path):
    cp = configparser.ConfigParser(interpolation=None, strict=False)
    cp.optionxform = str
    cp.read(path, encoding="utf-8")
    return cp


def mode_of(path):
    return stat.S_IMODE(os.stat(path).st_mode)


class SetupTestBase(unittest.TestCase):
    """A temporary HOME and a namespace of its own for each test of one program (EXE, its
    instance lock LOCK, its default log directory LOG_DIR and its settings file INI below
    HOME)."""

    EXE = LOCK = PREFIX = None
    LOG_DIR = ()
    INI = ()

    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory(prefix=self.PREFIX)
        self.home = self.tmp.name
        self.ini = os.path.join(self.home, *self.INI)
        self.running = []
        self.ns = Namespace()

    def tearDown(self):
        for p in self.running:
            if p.proc.poll() is None:
                p.proc.kill()
                p.proc.wait()
            p.err.close()
        self.ns.delete()
        self.tmp.cleanup()

    def launch(self, display=None):
        p = SetupProgram(self.EXE, self.home, self.LOCK, self.ns, display)
        self.running.append(p)
        return p

    def start(self):
        p = self.launch()
        self.assertTrue(p.wait_started(), p.stderr_text())
        return p

    def second_start_refused(self, msg):
        """Starts the program twice: the second start ends by itself (no box waits for an
        answer offscreen, no signal is sent) with msg on standard error and a failure code.
        Answers the first start."""
        first = self.start()
        second = self.launch()
        try:
            rc = second.proc.wait(BOUND)
        except subprocess.TimeoutExpired:
            self.fail("the refused start did not end by itself: " + second.stderr_text())
        self.assertIn(msg, second.stderr_text())
        self.assertNotEqual(rc, 0)
        return first

    def second_start_on_a_display_shows_the_box(self, msg, caption):
        """On an X display a user could see, the refused second start prints msg and waits in
        its message box (a window titled caption) for an answer; SIGTERM then ends it with a
        failure code."""
        if not shutil.which("xwininfo"):
            self.skipTest("needs xwininfo")
        x = XServer()
        self.addCleanup(x.stop)
        if not x.display:
            self.skipTest("needs Xvfb")
        first = self.start()
        second = self.launch(display=x.display)
        self.assertTrue(wait_until(lambda: '"%s"' % caption in x.window_names() or second.proc.poll() is not None),
                        second.stderr_text())
        self.assertIsNone(second.proc.poll(), second.stderr_text())
        self.assertIn(msg, second.stderr_text())
        self.assertNotEqual(second.close(), 0)
        return first


class ProxySetupTest(SetupTestBase):
    EXE = "zelproxy_setup"
    LOCK = "Karvento_ipc_zelproxysetup_0"
    LOG_DIR = ("Karvento", "ZelProxy", "Log")
    PREFIX = "zelproxyset-"
    INI = ("Karvento", "ZelProxySetup", "zelproxyset_0.ini")

    def test_first_start_writes_default_file_owner_only(self):
        p = self.start()
        self.assertEqual(p.close(), 0, p.stderr_text())
        self.assertTrue(os.path.isfile(self.ini))
        self.assertEqual(mode_of(self.ini), 0o600)
        cp = read_ini(self.ini)
        self.assertEqual(cp.sections(), PROXY_SECTIONS)
        self.assertEqual(cp["General"]["CtrlIp"], "2130706433")
        self.assertEqual(cp["General"]["CtrlPort"], "47800")
        self.assertEqual(cp["General"]["NoOfReceivers"], "1")
        self.assertEqual(cp["General"]["NoOfSenders"], "1")
        self.assertEqual(cp["Receiver_1"]["IpPort"], "12345")
        self.assertEqual(cp["Sender_1"]["IpPort"], "54321")
        self.assertNotIn("bLogDpi", cp["Sender_1"])
        self.assertEqual(cp["Serial_R_1"]["BaudRate"], "13")
        log_dir = os.path.join(self.home, *self.LOG_DIR)
        self.assertEqual(cp["Log"]["LogPath"], log_dir + "/")
        # Logging is off: no log folder is made, and no name holding a backslash anywhere.
        self.assertFalse(os.path.exists(log_dir))
        self.assertEqual([n for n in os.listdir(self.home) if "\\" in n], [])

    def test_log_folder_made_when_logging_is_on_and_old_default_read_as_it(self):
        # The old default, one folder named "zelproxy\Log" that an older setup program made.
        old = os.path.join(self.home, "zelproxy\\Log")
        os.makedirs(old)
        os.makedirs(os.path.dirname(self.ini))
        with open(self.ini, "w", encoding="utf-8") as f:
            f.write("[Log]\nLogAct=1\nLogPath=%s/\n[General]\nNoOfReceivers=1\nNoOfSenders=1\n" % old)
        p = self.start()
        self.assertEqual(p.close(), 0, p.stderr_text())
        log_dir = os.path.join(self.home, *self.LOG_DIR)
        self.assertEqual(read_ini(self.ini)["Log"]["LogPath"], log_dir + "/")
        self.assertTrue(os.path.isdir(log_dir))
        self.assertEqual(mode_of(log_dir), 0o700)

    def test_every_close_signal_writes_the_file_as_the_close_button(self):
        # A hang-up (its terminal closed) is a close like the others, not a kill.
        for sig in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
            with self.subTest(signal=sig):
                if os.path.exists(self.ini):
                    os.remove(self.ini)
                p = self.start()
                self.assertEqual(p.close(sig), 0, p.stderr_text())
                self.assertTrue(os.path.isfile(self.ini))

    def test_save_keeps_unknown_keys_packs_address_and_drops_stale_sections(self):
        os.makedirs(os.path.dirname(self.ini))
        with open(self.ini, "w", encoding="utf-8") as f:
            f.write("[Log]\nLogAct=1\nShowLog=1\nMirvolaPath=/opt/mirvola/\nEntryAct=1\n"
                    "[General]\nCtrlIp=-1062731510\nCtrlPort=4711\nCtrlAct=1\n"
                    "NoOfReceivers=1\nNoOfSenders=1\nServiceOwn=keep me\n"
                    "[Receiver_1]\nIpPort=2000\nProcParam=a=1,b=2\nVendorKey=42\n"
                    "[Receiver_Http_1]\nHttpPw=current\n"
                    "[Receiver_2]\nIpPort=3000\n[Serial_R_2]\nBaudRate=5\n"
                    "[Receiver_Http_2]\nHttpPw=old secret\nHttpKeyPw=old phrase\n"
                    "[Sender_1]\nIpPort=4000\n"
                    "[Sender_Http_1]\nHttpClientAddHeaderCnt=3\nHttpClientAddHeader_0=X-A: 1\n"
                    "HttpClientAddHeader_1=  \nHttpClientAddHeader_2=X-B: 2\n")
        os.chmod(self.ini, 0o644)
        p = self.start()
        self.assertEqual(p.close(), 0, p.stderr_text())
        self.assertEqual(mode_of(self.ini), 0o600)
        cp = read_ini(self.ini)
        # 192.168.1.10 read, shown and packed again.
        self.assertEqual(cp["General"]["CtrlIp"], "-1062731510")
        self.assertEqual(cp["General"]["CtrlPort"], "4711")
        self.assertEqual(cp["Log"]["LogAct"], "1")
        for sec, key, value in [("Log", "ShowLog", "1"), ("Log", "MirvolaPath", "/opt/mirvola/"),
                                ("Log", "EntryAct", "1"), ("General", "ServiceOwn", "keep me"),
                                ("Receiver_1", "VendorKey", "42"), ("Receiver_Http_1", "HttpPw", "current")]:
            self.assertEqual(cp[sec][key], value, (sec, key))
        self.assertEqual(cp["Receiver_1"]["IpPort"], "2000")
        self.assertEqual(cp["Receiver_1"]["ProcParam"], "a=1,b=2")
        # No section of the receiver beyond the count lingers with its secrets.
        for sec in ("Receiver_2", "Serial_R_2", "Receiver_Http_2"):
            self.assertNotIn(sec, cp.sections())
        with open(self.ini, encoding="utf-8") as f:
            self.assertNotIn("old secret", f.read())
        # Header lines: the blank one dropped, the others renumbered.
        h = cp["Sender_Http_1"]
        self.assertEqual((h["HttpClientAddHeaderCnt"], h["HttpClientAddHeader_0"], h["HttpClientAddHeader_1"]),
                         ("2", "X-A: 1", "X-B: 2"))
        self.assertNotIn("HttpClientAddHeader_2", h)
        self.assertEqual(cp.sections()[:2], ["Log", "General"])

    def test_second_start_on_a_display_shows_the_box(self):
        first = self.second_start_on_a_display_shows_the_box(
            "Zel-Proxy-Setup could not be started - instance already running!", "Setup Zel-Proxy")
        self.assertEqual(first.close(), 0, first.stderr_text())

    def test_second_start_is_refused(self):
        first = self.second_start_refused("Zel-Proxy-Setup could not be started - instance already running!")
        # The running instance goes on undisturbed and still writes its file.
        self.assertIsNone(first.proc.poll())
        self.assertEqual(first.close(), 0, first.stderr_text())
        self.assertTrue(os.path.isfile(self.ini))


class SniffSetupTest(SetupTestBase):
    EXE = "zelsniff_setup"
    LOCK = "Karvento_zelsniff_0"
    LOG_DIR = ("Karvento", "ZelSniff", "Log")
    PREFIX = "zelsniffset-"
    INI = ("Karvento", "ZelSniffSetup", "zelsniffset_0.ini")

    def test_new_file_holds_the_sniffers_defaults(self):
        p = self.start()
        self.assertEqual(p.close(), 0, p.stderr_text())
        cp = read_ini(self.ini)
        g = cp["General"]
        self.assertEqual((g["NoOfFilters"], g["AdapterIp"], g["DumpFrame"], g["Logging"], g["AddLf"]),
                         ("1", "0.0.0.0", "1", "0", "0"))
        f = cp["Filter_1"]
        self.assertEqual([f[k] for k in ("Protocol", "DestIp", "SrcIp", "DestPort", "SrcPort", "IPC", "IpFrame")],
                         ["0", "0.0.0.0", "0.0.0.0", "0", "0", "0", "0"])
        # Logging is off: no log folder is made, and no name holding a backslash anywhere.
        self.assertFalse(os.path.exists(os.path.join(self.home, *self.LOG_DIR)))
        self.assertEqual([n for n in os.listdir(self.home) if "\\" in n], [])

    def test_open_and_close_leaves_the_file_untouched(self):
        os.makedirs(os.path.dirname(self.ini))
        text = ("[General]\nAdapterIp=10.0.0.1\nNoOfFilters=2\n"
                "[Filter_1]\nProtocol=2\nDestPort=80\n[Filter_2]\nProtocol=3\nDestIp=10.1.2.3\n")
        with open(self.ini, "w", encoding="utf-8") as f:
            f.write(text)
        before = os.stat(self.ini).st_mtime_ns
        p = self.start()
        self.assertEqual(p.close(), 0, p.stderr_text())
        with open(self.ini, encoding="utf-8") as f:
            self.assertEqual(f.read(), text)
        self.assertEqual(os.stat(self.ini).st_mtime_ns, before)

    def test_second_start_on_a_display_shows_the_box(self):
        first = self.second_start_on_a_display_shows_the_box(
            "Zel-Sniffer-Setup could not be started - instance already running!", "Setup Zel-Sniffer")
        self.assertEqual(first.close(), 0, first.stderr_text())

    def test_second_start_is_refused(self):
        first = self.second_start_refused("Zel-Sniffer-Setup could not be started - instance already running!")
        self.assertEqual(first.close(), 0, first.stderr_text())


if __name__ == "__main__":
    unittest.main()
