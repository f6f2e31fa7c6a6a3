"""zelserver start-up: the instance choice and its refusals (message on standard error, no
window, exit code not 0), and the close by SIGTERM that writes the settings file (sections,
keys, defaults, owner-only mode) and the window geometry."""
import configparser
import os
import re
import signal
import stat
import sys
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from zelserverlib import ZelServer, test_instance  # noqa: E402

ALREADY = "Zel-Server could not be started - instance already running! "
INVALID = "Zel-Server could not be started - invalid instance!\nNote: instance 1..9999 allowed"


class Instances(unittest.TestCase):
    def server(self, **kw):
        s = ZelServer(**kw)
        self.addCleanup(s.cleanup)
        return s

    def test_second_start_of_a_running_instance_is_refused(self):
        s = self.server()
        s.start()
        s.wait_log(r"start application : ")
        rc, err = s.run_refused("-I", s.instance)
        self.assertNotEqual(rc, 0)
        self.assertIn(ALREADY, err)
        # The first one runs on and still holds the lock after the refused start.
        self.assertIsNone(s.proc.poll())
        rc, err = s.run_refused("-i", s.instance)
        self.assertIn(ALREADY, err)

    def test_invalid_instance_numbers(self):
        s = self.server()
        for arg in ("0", "-5", "9999", "10000"):
            with self.subTest(arg=arg):
                rc, err = s.run_refused("-I", arg)
                self.assertNotEqual(rc, 0)
                self.assertIn(INVALID, err)
        # Nothing was written for a refused start.
        self.assertFalse([f for f in os.listdir(s.conf) if f.startswith("zelserver_")])

    def test_word_after_option_chooses_automatically(self):
        s = self.server()
        s.start("-I", "abc", "-AUTO", instance_arg=False)
        hit = s.wait_log(r"start application : .*zelserver -I abc -AUTO$")
        self.assertTrue(hit)
        self.assertEqual(s.stop(), 0)
        inis = [f for f in os.listdir(s.conf) if re.fullmatch(r"zelserver_\d+\.ini", f)]
        self.assertEqual(len(inis), 1)
        self.assertGreaterEqual(int(re.search(r"\d+", inis[0]).group()), 1)
        # A new file has the sections in the order of the format.
        path = os.path.join(s.conf, inis[0])
        with open(path) as f:
            heads = [l.strip() for l in f if l.startswith("[")]
        self.assertEqual(heads, ["[General]", "[Ftp]", "[Test]", "[Serial]"])
        cp = configparser.RawConfigParser(strict=True)
        cp.optionxform = str
        cp.read(path)
        keys = list(cp["General"].keys())
        self.assertEqual(keys[:3], ["ShowClients", "ServerAutoStart", "MaxClients"])
        self.assertEqual(keys[-2:], ["TFtpPort", "TFtpRoot"])
        self.assertLess(keys.index("MaxInactClients"), keys.index("MsgDllDir"))
        self.assertEqual(list(cp["Ftp"].keys()), ["FtpDownFrom", "FtpDownTo", "FtpDownAct", "FtpDownTime"])
        self.assertEqual(list(cp["Serial"].keys())[-1], "RcvTimeOut")
        self.assertEqual(stat.S_IMODE(os.stat(path).st_mode), 0o600)


class CloseBySignal(unittest.TestCase):
    def test_sigterm_writes_settings_geometry_and_log(self):
        s = ZelServer(server={"General": {"MaxClients": 7, "SendCR": 1}, "Test": {"ConnTime": 12}})
        self.addCleanup(s.cleanup)
        os.chmod(os.path.join(s.conf, "zelserver_%d.ini" % s.instance), 0o644)
        seq = os.path.join(s.conf, "seqlist_%d.xml" % s.instance)
        seq_text = ('<?xml version="1.0" encoding="UTF-8"?>\n<sequencelist><seq_entry><sName>a</sName>'
                    '<sData>41</sData></seq_entry></sequencelist>\n')
        with open(seq, "w") as f:
            f.write(seq_text)
        # The file the test wrote; the one written back replaces it whole (a new file).
        seq_ino = os.stat(seq).st_ino
        s.start("-AUTO")
        s.wait_listening()
        seq = os.path.join(s.conf, "seqlist_%d.xml" % s.instance)
        self.assertEqual(s.stop(signal.SIGTERM), 0)
        # The message-list page read the list; the window writes it back whole.
        with open(seq) as f:
            written = f.read()
        self.assertRegex(written, r"<seq_entry>\s*<sName>a</sName>\s*<sData>41</sData>")
        self.assertEqual(written.count("<seq_entry>"), 1)
        self.assertNotEqual(os.stat(seq).st_ino, seq_ino, "the list was not written back")
        ini = os.path.join(s.conf, "zelserver_%d.ini" % s.instance)
        self.assertEqual(stat.S_IMODE(os.stat(ini).st_mode), 0o600)
        cp = s.settings()
        # A file the user had keeps its own section order; the missing sections are added.
        self.assertEqual(sorted(cp.sections()), ["Ftp", "General", "Serial", "Test"])
        g = cp["General"]
        # Stored values read back, defaults written for the rest.
        self.assertEqual(g["MaxClients"], "7")
        self.assertEqual(g["SendCR"], "1")
        self.assertEqual(cp["Test"]["ConnTime"], "12")
        defaults = {"ServerAutoStart": "0", "ShowClients": "0", "MaxInactClients": "100",
                    "ActClientTimeOut": "60", "HttpPort": "80", "HttpsPort": "443",
                    "HttpDefUri": "index.html", "FtpBoundPortMin": "11000",
                    "FtpBoundPortMax": "11050", "FtpMaxConnections": "50", "FtpAnonymLogin": "1",
                    "HttpUploadAct": "1", "HttpUploadFull": "1", "HttpUploadFiles": "100",
                    "HttpUploadSize": "10", "TFtpPort": "69", "TcpReconnectOnError": "0"}
        for k, v in defaults.items():
            self.assertEqual(g[k], v, k)
        self.assertEqual(g["FtpRoot"], os.path.join(s.conf, "FTP") + "/")
        self.assertEqual(g["HttpUploadDir"], os.path.join(s.conf, "HTTP_Upload_%d" % s.instance) + "/")
        self.assertEqual(cp["Ftp"]["FtpDownTo"], g["FtpRoot"])
        self.assertEqual(cp["Serial"]["RcvTimeOut"], "1000")
        self.assertEqual(cp["Test"]["ConnAct"], "0")
        # Geometry under the instance key, the close line in the log, the lock released.
        reg = s.reg_xml()
        for v in ("PosTop", "PosLeft", "DimWidth", "DimHeight"):
            self.assertIn('name="%s_tcpserver_main_%d"' % (v, s.instance), reg)
        self.assertIn('<key name="Inst%d">' % s.instance, reg)
        self.assertTrue([l for l in s.log_lines() if l.endswith("[inf] Zel-Server do close")])
        again = ZelServer(instance=s.instance)
        self.addCleanup(again.cleanup)
        again.start()
        again.wait_log(r"start application : ")
        self.assertEqual(again.stop(signal.SIGINT), 0)


if __name__ == "__main__":
    unittest.main()
