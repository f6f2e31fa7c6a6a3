"""cmake --install into a temporary prefix: the eight programs reachable under bin/ as links
into lib/zelmora/, beside them libquillipc.so, the icons and the licence files and nothing of
the tests; a menu entry with its icon for each program started from a menu (the toolbox
through pkexec and its polkit policy). Each program is started from the prefix's bin/ with a
temporary home, offscreen: it opens its own icon from the installed Icons/ (seen by inotify)
and, where it uses the IPC library, maps the installed libquillipc.so; the root-only console
sniffer tells the library's version with --help, or refuses a start without root."""
import ctypes
import os
import random
import select
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from zelhostlib import BOUND, bin_dir  # noqa: E402

BUILD = os.environ.get("ZEL_BUILD_DIR") or os.path.dirname(os.path.abspath(bin_dir()))

# program: (the icon file it loads from Icons/, uses libquillipc.so, has a menu entry)
PROGRAMS = {
    "zelserver": ("TcpServer.ico", True, True),
    "zelclient": ("ZelClient.ico", True, True),
    "zelrack": ("ZelRack.ico", True, True),
    "zeltoolbox": ("Zelmora.ico", False, True),
    "zelmsglib": ("ZelMsgLib.ico", False, True),
    "zelproxy_setup": ("ZelProxy_Setup.ico", False, True),
    "zelsniff_setup": ("ZelSniff_Setup.ico", True, True),
    "zelsniff": (None, True, False),
}
# Instance numbers: the server and the client take one of their own.
INSTANCE_ARG = {"zelserver", "zelclient"}
TEST_TOOLS = ("zelhost", "zelgallery", "quillipc-tool")
PNG_MAGIC = b"\x89PNG\r\n\x1a\n"
IN_OPEN = 0x20


def is_picture(path):
    with open(path, "rb") as f:
        head = f.read(8)
    return head == PNG_MAGIC or head[:4] == b"\0\0\1\0"


class OpenWatch:
    """The names of the files opened in one directory from now on (inotify)."""

    def __init__(self, directory):
        self.libc = ctypes.CDLL(None, use_errno=True)
        self.fd = self.libc.inotify_init1(os.O_NONBLOCK | os.O_CLOEXEC)
        if self.fd < 0:
            raise OSError(ctypes.get_errno(), "inotify_init1")
        if self.libc.inotify_add_watch(self.fd, os.fsencode(directory), IN_OPEN) < 0:
            raise OSError(ctypes.get_errno(), "inotify_add_watch")
        self.seen = set()

    def close(self):
        os.close(self.fd)

    def wait_for(self, name, alive):
        deadline = time.monotonic() + BOUND
        while name not in self.seen and time.monotonic() < deadline and alive():
            if select.select([self.fd], [], [], 0.2)[0]:
                data = os.read(self.fd, 65536)
                pos = 0
                while pos + 16 <= len(data):
                    _wd, _mask, _cookie, length = struct.unpack("iIII", data[pos:pos + 16])
                    self.seen.add(data[pos + 16:pos + 16 + length].rstrip(b"\0").decode())
                    pos += 16 + length
        return name in self.seen


class Installed(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.TemporaryDirectory(prefix="zelinstall-")
        cls.prefix = os.path.join(cls.tmp.name, "prefix")
        p = subprocess.run(["cmake", "--install", BUILD, "--prefix", cls.prefix], capture_output=True, text=True,
                           timeout=BOUND * 10)
        if p.returncode != 0:
            cls.tmp.cleanup()
            raise AssertionError("cmake --install failed: %s%s" % (p.stdout[-2000:], p.stderr[-2000:]))
        cls.lib = os.path.join(cls.prefix, "lib", "zelmora")

    @classmethod
    def tearDownClass(cls):
        cls.tmp.cleanup()

    def test_programs_library_icons_and_licences_and_no_test_tool(self):
        self.assertEqual(sorted(os.listdir(os.path.join(self.prefix, "bin"))), sorted(PROGRAMS))
        for prog in PROGRAMS:
            link = os.path.join(self.prefix, "bin", prog)
            self.assertTrue(os.path.islink(link), link)
            self.assertFalse(os.path.isabs(os.readlink(link)), "a link that moves with the prefix")
            self.assertEqual(os.path.realpath(link), os.path.realpath(os.path.join(self.lib, prog)))
            self.assertTrue(os.access(link, os.X_OK), link)
        self.assertEqual(sorted(os.listdir(self.lib)),
                         sorted(list(PROGRAMS) + ["ZelMsgLib.exe", "libquillipc.so", "Icons", "License"]))
        self.assertEqual(os.readlink(os.path.join(self.lib, "ZelMsgLib.exe")), "zelmsglib")
        for tool in TEST_TOOLS:
            self.assertEqual([], [os.path.join(d, tool) for d, _, files in os.walk(self.prefix) if tool in files])
        self.assertEqual(sorted(os.listdir(os.path.join(self.lib, "License"))),
                         ["MPL-readme.txt", "license-readme.txt"])
        for prog, (icon, _, _) in PROGRAMS.items():
            if icon:
                path = os.path.join(self.lib, "Icons", icon)
                self.assertTrue(os.path.isfile(path) and is_picture(path), "%s loads %s" % (prog, path))

    def test_menu_entries_with_their_icons(self):
        apps = os.path.join(self.prefix, "share", "applications")
        self.assertEqual(sorted(os.listdir(apps)), sorted(p + ".desktop" for p, k in PROGRAMS.items() if k[2]))
        for prog in (p for p, k in PROGRAMS.items() if k[2]):
            with self.subTest(prog=prog):
                keys = {}
                with open(os.path.join(apps, prog + ".desktop")) as f:
                    self.assertEqual(f.readline().strip(), "[Desktop Entry]")
                    for line in f:
                        if "=" in line:
                            k, v = line.rstrip("\n").split("=", 1)
                            keys[k] = v
                self.assertEqual(keys["Type"], "Application")
                self.assertTrue(keys["Name"])
                exe = keys["Exec"].split()
                if prog == "zeltoolbox":
                    # Root only: pkexec starts the real file its policy names.
                    self.assertEqual(exe, ["pkexec", os.path.join(self.lib, prog)])
                    with open(os.path.join(self.prefix, "share", "polkit-1", "actions",
                                           "com.karvento.zeltoolbox.policy")) as f:
                        policy = f.read()
                    self.assertIn('"org.freedesktop.policykit.exec.path">%s<' % exe[1], policy)
                    self.assertIn('"org.freedesktop.policykit.exec.allow_gui">true<', policy)
                else:
                    self.assertEqual(exe, [os.path.join(self.prefix, "bin", prog)])
                icons = []
                for d, _, files in os.walk(os.path.join(self.prefix, "share", "icons", "hicolor")):
                    icons += [os.path.join(d, n) for n in files if n == keys["Icon"] + ".png"]
                self.assertEqual(len(icons), 1, icons)
                with open(icons[0], "rb") as f:
                    self.assertEqual(f.read(8), PNG_MAGIC)
                size = os.path.basename(os.path.dirname(os.path.dirname(icons[0])))
                self.assertRegex(size, r"^\d+x\d+$")

    def start(self, prog, home):
        runtime = os.path.join(home, "run")
        os.makedirs(runtime, mode=0o700, exist_ok=True)
        env = dict(os.environ, HOME=home, QT_QPA_PLATFORM="offscreen", XDG_RUNTIME_DIR=runtime,
                   XDG_CONFIG_HOME=os.path.join(home, ".config"))
        argv = [os.path.join(self.prefix, "bin", prog)]
        if prog in INSTANCE_ARG:
            argv += ["-I", str(random.randint(1000, 9990))]
        err = tempfile.TemporaryFile()
        self.addCleanup(err.close)
        proc = subprocess.Popen(argv, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=err, env=env)
        self.addCleanup(self.end, proc)
        return proc, err

    @staticmethod
    def end(proc):
        if proc.poll() is None:
            proc.kill()
        proc.wait()

    def maps_library(self, proc):
        lib = os.path.realpath(os.path.join(self.lib, "libquillipc.so"))
        deadline = time.monotonic() + BOUND
        while time.monotonic() < deadline and proc.poll() is None:
            try:
                with open("/proc/%d/maps" % proc.pid) as f:
                    if any(line.rstrip("\n").endswith(" " + lib) for line in f):
                        return True
            except OSError:
                pass
            time.sleep(0.1)
        return False

    def test_every_window_program_starts_from_the_prefix_with_its_icon_and_library(self):
        for prog, (icon, ipc, _) in PROGRAMS.items():
            if not icon or (prog == "zeltoolbox" and os.geteuid() != 0):
                continue
            with self.subTest(prog=prog):
                home = tempfile.mkdtemp(prefix="home-", dir=self.tmp.name)
                watch = OpenWatch(os.path.join(self.lib, "Icons"))
                self.addCleanup(watch.close)
                proc, err = self.start(prog, home)
                opened = watch.wait_for(icon, lambda: proc.poll() is None)
                self.assertEqual(os.path.realpath("/proc/%d/exe" % proc.pid) if proc.poll() is None else None,
                                 os.path.realpath(os.path.join(self.lib, prog)))
                self.assertTrue(opened, "%s did not open %s (opened: %s)" % (prog, icon, sorted(watch.seen)))
                if ipc:
                    self.assertTrue(self.maps_library(proc), "%s did not load the installed library" % prog)
                err.seek(0)
                self.assertIsNone(proc.poll(), err.read().decode("utf-8", "replace"))
                proc.send_signal(signal.SIGTERM)
                proc.wait(BOUND * 2)

    @unittest.skipIf(os.geteuid() == 0, "run as root, the toolbox starts (see the window programs)")
    def test_the_toolbox_refuses_a_start_without_root(self):
        p = subprocess.run([os.path.join(self.prefix, "bin", "zeltoolbox")], stdin=subprocess.DEVNULL,
                           capture_output=True, timeout=BOUND,
                           env=dict(os.environ, QT_QPA_PLATFORM="offscreen", HOME=self.tmp.name))
        self.assertEqual(p.returncode, 1)
        self.assertIn(b"requires root privileges", p.stderr)

    def test_the_console_sniffer_starts_from_the_prefix(self):
        sniff = os.path.join(self.prefix, "bin", "zelsniff")
        env = dict(os.environ, HOME=self.tmp.name)
        if os.geteuid() != 0:
            p = subprocess.run([sniff], stdin=subprocess.DEVNULL, capture_output=True, timeout=BOUND, env=env)
            self.assertEqual(p.returncode, 1)
            self.assertIn(b"requires root privileges", p.stdout + p.stderr)
            return
        p = subprocess.run([sniff, "--help"], stdin=subprocess.DEVNULL, capture_output=True, timeout=BOUND, env=env)
        self.assertEqual(p.returncode, 0, p.stderr)
        # The version line comes from the library it loaded from its own directory.
        self.assertRegex(p.stdout.decode(), r"\nIPC-lib version: quillipc \d")


if __name__ == "__main__":
    unittest.main()
