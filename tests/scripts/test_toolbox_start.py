"""The real zeltoolbox started as root (as CI runs) in a temporary home with a private runtime
folder: the refusals of a start without root rights (setpriv to the nobody user, and to a user
id without a passwd entry) and of a second instance, each with its message on standard error,
exit code 1 and no file made or changed; a start after a refused one works; a first start on an
empty home makes the configuration folder with PreProcessors/ and Log_0/; an unreadable settings
file ends the start with the general error and is left as it is."""
import hashlib
import os
import pwd
import shutil
import signal
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from zelserverlib import ZelToolbox  # noqa: E402

NOBODY = 65534


def free_uid():
    uid = 54321
    while True:
        try:
            pwd.getpwuid(uid)
        except KeyError:
            return uid
        uid += 1


@unittest.skipUnless(os.geteuid() == 0, "the toolbox runs as root only")
@unittest.skipUnless(shutil.which("setpriv"), "setpriv (util-linux) is missing")
class Refusals(unittest.TestCase):
    def setUp(self):
        self.tb = ZelToolbox()
        self.addCleanup(self.tb.cleanup)

    def refused_as(self, uid):
        # The home belongs to the user, so a start could make files there; the user has a
        # runtime folder of its own, as every login has.
        runtime = os.path.join(self.tb.tmp.name + "-run-%d" % uid)
        os.makedirs(runtime, mode=0o700)
        self.addCleanup(shutil.rmtree, runtime, True)
        os.chown(runtime, uid, uid)
        os.chown(self.tb.home, uid, uid)
        prefix = ["setpriv", "--reuid=%d" % uid, "--regid=%d" % uid, "--clear-groups"]
        saved = self.tb.runtime
        self.tb.runtime = runtime
        try:
            rc, err = self.tb.run_as(prefix)
        finally:
            self.tb.runtime = saved
            os.chown(self.tb.home, 0, 0)
        return rc, err

    def test_users_without_root_rights_are_refused_and_nothing_is_made(self):
        for uid, text in ((NOBODY, "This application requires root privileges - start with sudo!"),
                          (free_uid(), "Error : This application requires root privileges - start with sudo!")):
            with self.subTest(uid=uid):
                rc, err = self.refused_as(uid)
                self.assertEqual(rc, 1, err)
                self.assertIn(text, err.splitlines())
                self.assertEqual(self.tb.files(), {})
                self.assertFalse(os.path.exists(self.tb.conf))
        # The refused starts never held the lock: a start as root runs.
        self.tb.start()
        self.assertEqual(self.tb.stop(), 0, self.tb.stderr_text())

    def test_second_instance_is_refused_and_leaves_the_first_ones_files(self):
        self.tb.start()
        self.tb.wait_log(r"start application")
        before = {k: hashlib.sha256(v).hexdigest() for k, v in self.tb.files().items()}
        rc, err = self.tb.run_refused()
        self.assertEqual(rc, 1, err)
        self.assertIn("An instance of Zel-Toolbox is already running!", err.splitlines())
        after = {k: hashlib.sha256(v).hexdigest() for k, v in self.tb.files().items()}
        self.assertEqual(before, after)
        self.assertIsNone(self.tb.proc.poll())
        self.assertEqual(self.tb.stop(), 0, self.tb.stderr_text())
        # Its lock went with it: the next start runs.
        self.tb.start()
        self.assertEqual(self.tb.stop(), 0)


@unittest.skipUnless(os.geteuid() == 0, "the toolbox runs as root only")
class FirstStart(unittest.TestCase):
    def test_empty_home_gets_the_folders_and_files(self):
        tb = ZelToolbox()
        self.addCleanup(tb.cleanup)
        tb.start()
        for d in ("", "PreProcessors", "Log_0"):
            self.assertTrue(os.path.isdir(os.path.join(tb.conf, d)), d)
        self.assertEqual(tb.stop(), 0, tb.stderr_text())
        for f in ("zeltoolbox_0.ini", "ping_0.xml", "rules_0.xml"):
            self.assertTrue(os.path.isfile(os.path.join(tb.conf, f)), f)

    def test_signals_close_without_a_question_while_monitoring(self):
        for sig in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
            with self.subTest(signal=sig):
                tb = ZelToolbox(settings={"Monitoring": {"Nagios_Act": 1}, "General": {"IniPingThreads": 7}})
                self.addCleanup(tb.cleanup)
                tb.start()
                self.assertEqual(tb.stop(sig), 0, tb.stderr_text())
                self.assertTrue(os.path.isfile(tb.ping_path()))
                with open(tb.ini_path()) as f:
                    self.assertIn("IniPingThreads=7", f.read())

    def test_unreadable_settings_file_ends_the_start_and_stays(self):
        tb = ZelToolbox(settings={})
        self.addCleanup(tb.cleanup)
        # A folder in the file's place cannot be read as a settings file.
        os.remove(tb.ini_path())
        os.makedirs(os.path.join(tb.ini_path(), "keep"))
        rc, err = tb.run_refused()
        self.assertEqual(rc, 1, err)
        self.assertIn("Zel-Toolbox - general error", err.splitlines())
        self.assertTrue(os.path.isdir(os.path.join(tb.ini_path(), "keep")))
        self.assertFalse(os.path.exists(tb.ping_path()))


if __name__ == "__main__":
    unittest.main()
