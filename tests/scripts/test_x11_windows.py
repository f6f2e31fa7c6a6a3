"""The programs' windows on an X server of the test's own (Xvfb, no window manager): every
program's window carries its icon in the sizes of its file, and the borderless server and client
main windows move when their title bar or header is dragged with the real pointer (xdotool),
and the server's compact view is its header alone."""
import os
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from xvfblib import BOUND, XProgram, Xvfb  # noqa: E402


def wait_until(pred, bound=BOUND):
    end = time.monotonic() + bound
    while time.monotonic() < end:
        v = pred()
        if v:
            return v
        time.sleep(0.05)
    return pred()


class XWindows(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.x = Xvfb()

    @classmethod
    def tearDownClass(cls):
        cls.x.stop()

    def start(self, program, *args):
        p = XProgram(self.x, program, *args)
        self.addCleanup(p.stop)
        wins = self.x.windows_of(p.proc.pid)
        self.assertTrue(wins, "%s showed no window; stderr: %s" % (program, p.err()))
        return p, wins

    def test_every_program_window_has_its_icon(self):
        cases = [("zelserver", 3), ("zelclient", 3), ("zelrack", 3), ("zeltoolbox", 3), ("zelmsglib", 3),
                 ("zelproxy_setup", 1), ("zelsniff_setup", 1)]
        if os.geteuid() != 0:
            cases.remove(("zeltoolbox", 3))  # the toolbox starts only as root
        for program, sizes in cases:
            with self.subTest(program):
                p, wins = self.start(program)
                got = self.x.icon_sizes(wins[0])
                self.assertEqual(len(got), sizes, "%s: %r" % (self.x.title(wins[0]), got))
                self.assertIn((32, 32), got)
                p.stop()

    def drag(self, start, delta, steps=10):
        """A left-button drag with the real pointer from start by delta, in steps."""
        x0, y0 = start
        self.x.xdotool("mousemove", x0, y0)
        self.x.xdotool("mousedown", 1)
        for i in range(1, steps + 1):
            self.x.xdotool("mousemove", x0 + delta[0] * i // steps, y0 + delta[1] * i // steps, "sleep", 0.03)
        # A last step after the window has followed, so it ends under the pointer.
        self.x.xdotool("sleep", 0.2, "mousemove", x0 + delta[0] + 1, y0 + delta[1], "sleep", 0.1,
                       "mousemove", x0 + delta[0], y0 + delta[1])
        self.x.xdotool("mouseup", 1)

    def test_borderless_main_windows_follow_a_drag_of_their_title_bar_and_header(self):
        # (program, where the press is: offset into the window), the title bar first, then the
        # header's field beside its labels.
        cases = [("zelserver", (150, 12)), ("zelserver", (440, 50)), ("zelclient", (150, 12)),
                 ("zelclient", (440, 50))]
        for program, (ox, oy) in cases:
            with self.subTest(program=program, at=(ox, oy)):
                p, wins = self.start(program)
                win = wins[0]
                x, y, w, h = self.x.geometry(win)
                self.assertEqual((w, h), (600, 500))
                delta = (-120, 90) if x > 300 else (120, 90)
                self.drag((x + ox, y + oy), delta)
                want = (x + delta[0], y + delta[1], w, h)
                got = wait_until(lambda: self.x.geometry(win) == want and self.x.geometry(win))
                self.assertEqual(got, want, "%s pressed at %r" % (program, (ox, oy)))
                p.stop()

    def test_compact_view_is_the_header_alone(self):
        # "_" on the server's title bar: the window shrinks to its header, with no room left
        # around it, and stays so.
        p, wins = self.start("zelserver")
        win = wins[0]
        x, y, w, h = self.x.geometry(win)
        self.x.xdotool("mousemove", x + w - 52, y + 17, "click", 1)
        got = wait_until(lambda: self.x.geometry(win)[3] < 60 and self.x.geometry(win))
        self.assertTrue(got, self.x.geometry(win))
        time.sleep(0.5)  # late answers of the X server would undo a second resize
        self.assertEqual(self.x.geometry(win), got)
        self.assertEqual(got[2], 600)


if __name__ == "__main__":
    unittest.main()
