"""An X server of the test's own for black-box tests of real windows: Xvfb on the display
number it picks itself (-displayfd), no window manager, so a program places and moves its own
windows; the windows of a process found by their _NET_WM_PID, their geometry and properties
read with xwininfo and xprop, and the pointer driven with xdotool."""
import os
import re
import signal
import subprocess
import tempfile
import time

from zelhostlib import BOUND, bin_dir  # noqa: F401


class Xvfb:
    def __init__(self, width=1920, height=1080):
        r, w = os.pipe()
        self.proc = subprocess.Popen(["Xvfb", "-displayfd", str(w), "-screen", "0", "%dx%dx24" % (width, height),
                                      "-nolisten", "tcp", "-noreset"], pass_fds=(w,),
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(w)
        number = b""
        with os.fdopen(r, "rb") as f:
            while not number.endswith(b"\n"):
                c = f.read(1)
                if not c:
                    break
                number += c
        if not number.strip():
            self.proc.kill()
            raise RuntimeError("Xvfb did not report its display")
        self.display = ":" + number.decode().strip()

    def stop(self):
        self.proc.terminate()
        try:
            self.proc.wait(BOUND)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()

    def env(self, home):
        runtime = os.path.join(home, "runtime")
        os.makedirs(runtime, mode=0o700, exist_ok=True)
        env = dict(os.environ, HOME=home, DISPLAY=self.display, QT_QPA_PLATFORM="xcb",
                   XDG_CONFIG_HOME=os.path.join(home, ".config"), XDG_RUNTIME_DIR=runtime)
        env.pop("WAYLAND_DISPLAY", None)
        return env

    def run(self, *argv):
        return subprocess.run(list(argv), env=dict(os.environ, DISPLAY=self.display), stdout=subprocess.PIPE,
                              stderr=subprocess.DEVNULL, timeout=BOUND).stdout.decode("utf-8", "replace")

    def top_windows(self):
        out = self.run("xwininfo", "-root", "-children")
        return [int(m.group(1), 16) for m in re.finditer(r"^\s+(0x[0-9a-f]+) ", out, re.M)]

    def pid_of(self, win):
        m = re.search(r"= (\d+)", self.run("xprop", "-id", str(win), "_NET_WM_PID"))
        return int(m.group(1)) if m else None

    def mapped(self, win):
        return "IsViewable" in self.run("xwininfo", "-id", str(win))

    def windows_of(self, pid, bound=BOUND):
        """The mapped top-level windows of pid, once there is one (empty when none came)."""
        end = time.monotonic() + bound
        while time.monotonic() < end:
            wins = [w for w in self.top_windows() if self.pid_of(w) == pid and self.mapped(w)]
            if wins:
                return wins
            time.sleep(0.1)
        return []

    def geometry(self, win):
        """(x, y, width, height) of win on the screen."""
        out = self.run("xwininfo", "-id", str(win))
        v = {k: int(re.search(r"%s:\s+(-?\d+)" % k, out).group(1))
             for k in ("Absolute upper-left X", "Absolute upper-left Y", "Width", "Height")}
        return (v["Absolute upper-left X"], v["Absolute upper-left Y"], v["Width"], v["Height"])

    def title(self, win):
        m = re.search(r'= "(.*)"', self.run("xprop", "-id", str(win), "WM_NAME"))
        return m.group(1) if m else ""

    def icon_sizes(self, win):
        """The sizes of the icon images the window carries in _NET_WM_ICON (empty: none)."""
        out = self.run("xprop", "-id", str(win), "-notype", "32c", "_NET_WM_ICON")
        if "=" not in out:
            return []
        nums = [int(x) for x in re.findall(r"-?\d+", out.split("=", 1)[1])]
        sizes, i = [], 0
        while i + 2 <= len(nums):
            w, h = nums[i], nums[i + 1]
            if w <= 0 or h <= 0:
                break
            sizes.append((w, h))
            i += 2 + w * h
        return sizes

    def xdotool(self, *args):
        subprocess.run(["xdotool"] + [str(a) for a in args], env=dict(os.environ, DISPLAY=self.display),
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=BOUND, check=True)


class XProgram:
    """One program of the suite on the test's X server, in a temporary HOME; ends by SIGTERM."""

    def __init__(self, xvfb, program, *args):
        self.tmp = tempfile.TemporaryDirectory(prefix="zelx-")
        self.home = self.tmp.name
        self.stderr = tempfile.TemporaryFile()
        self.proc = subprocess.Popen([os.path.join(bin_dir(), program)] + [str(a) for a in args],
                                     stdout=subprocess.DEVNULL, stderr=self.stderr, env=xvfb.env(self.home))

    def err(self):
        self.stderr.seek(0)
        return self.stderr.read().decode("utf-8", "replace")

    def stop(self):
        if self.proc.poll() is None:
            self.proc.send_signal(signal.SIGTERM)
            try:
                self.proc.wait(BOUND)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        self.stderr.close()
        self.tmp.cleanup()
